// The IRQL each kind of routine runs at, and spin locks raising to
// dispatch level and back.
#include <gtest/gtest.h>

#include <vector>

#include "platform/videoport/videoport.h"
#include "platform/videoport/vport.h"

namespace {

// Both callbacks append the level they run at, so the vector holds the order as well as the
// levels.
std::vector<KIRQL> g_seen;
void RecordDpc(PVOID, PVOID) { g_seen.push_back(KeGetCurrentIrql()); }
BOOLEAN RecordSynchronised(PVOID) {
    g_seen.push_back(KeGetCurrentIrql());
    return TRUE;
}

TEST(Irql, EachRoutineRunsAtItsLevelAndTheCallerGetsItsOwnBack) {
    g_seen.clear();
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_TRUE(VideoPortSynchronizeExecution(nullptr, 1, &RecordSynchronised, nullptr));
    int marker = 0;
    ASSERT_TRUE(VideoPortQueueDpc(nullptr, &RecordDpc, &marker));
    // The check of g_seen has to come after this call, which gives the queued DPC its turn.
    platform::vport::RunDpcs();
    EXPECT_EQ(g_seen, (std::vector<KIRQL>{kDeviceIrql, DISPATCH_LEVEL}));
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(Irql, SpinLocksRaiseToDispatchAndNest) {
    KSPIN_LOCK a, b;
    KeInitializeSpinLock(&a);
    KeInitializeSpinLock(&b);
    // PASSIVE_LEVEL is zero, so a different start value shows that the acquire stored the old
    // level.
    KIRQL old = 0xFF;
    KeAcquireSpinLock(&a, &old);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_NE(a, 0u);
    // This form leaves the IRQL alone and needs dispatch level beforehand. Releasing the inner
    // lock therefore stays at dispatch; the outer release lowers it to the saved level.
    KeAcquireSpinLockAtDpcLevel(&b);
    EXPECT_NE(b, 0u);
    KeReleaseSpinLockFromDpcLevel(&b);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeReleaseSpinLock(&a, old);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

}  // namespace
