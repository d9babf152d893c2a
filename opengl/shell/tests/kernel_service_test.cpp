/*
 * Checks how the kernel service calls turn into escapes: which go out, in what order, with what
 * record sizes, and how the answered status comes back to the caller. Each test scripts the fake
 * display driver's answers, makes a call on a display DC and reads the fake's log. Private escapes
 * carry a 16-byte header, so word 4 of a logged input is the first word of the payload. Besides
 * the plain round trips, the tests cover refusals that send nothing, the handshake ahead of other
 * work, and the recovery when the driver does not know a window.
 */
#include <gtest/gtest.h>

#include "opengl/shell/kernel_service.h"
#include "opengl/shell/tests/shell_fixture.h"

namespace {

using hlxtest::ShellTest;

class KernelService : public ShellTest {
protected:
    KernelService() { dc_ = CreateDCA(nullptr, "\\\\.\\DISPLAY1", nullptr, nullptr); }
    ~KernelService() override { DeleteDC(dc_); }
    HDC dc_;
};

// Guards that refuse before anything reaches the display driver.
TEST_F(KernelService, TableGuardsSendNothing) {
    KernelServiceProcs table{};
    // The size is compared before anything else is done with the table; 64 is not the size the
    // init expects.
    table.size = 64;
    EXPECT_EQ(icdInitKernelServiceProcs(dc_, &table, kQsInterfaceVersion), kQsBadRecord);
    table.size = kKernelServiceProcsSize;
    // 0x11000 and 0x11002 lie one below and one above the accepted 0x11001, so the version must
    // match exactly at this guard.
    EXPECT_EQ(icdInitKernelServiceProcs(dc_, &table, 0x11000), kQsVersionTooOld);
    EXPECT_EQ(icdInitKernelServiceProcs(dc_, &table, 0x11002), kQsVersionTooNew);
    EXPECT_EQ(icdEscMemoryService(dc_, 15, nullptr, nullptr), kQsUnknownMemOp);
    uint32_t selector[2] = {2, 0};
    EXPECT_EQ(icdEscRecordService(dc_, selector), 2u);
    EXPECT_EQ(icdEscSubmit(dc_, nullptr), kQsBadRecord);
    EXPECT_EQ(icdEscAttachWindow(dc_, nullptr), kQsBadRecord);
    EXPECT_TRUE(fake().calls().empty());
}

TEST_F(KernelService, HandshakeOrderAndBinding) {
    KernelServiceProcs table{};
    table.size = kKernelServiceProcsSize;
    table.reserved1 = 0xABCD;
    ASSERT_EQ(icdInitKernelServiceProcs(dc_, &table, kQsInterfaceVersion), 0u);
    EXPECT_EQ(table.reserved1, 0xABCDu) << "reserved words are left alone";
    auto calls = fake().calls();
    ASSERT_EQ(calls.size(), 4u);
    // Each row is a function and the first payload word expected with it; a 0 there means the word
    // is not compared, as the interface query carries no payload.
    const uint32_t expected[4][2] = {{kQsSupportQuery, 0x600300}, {kQsInterfaceQuery, 0},
                                     {kQsSupportQuery, 0x600304}, {kQsVersionCheck, 0x11001}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].code, kEscPrivate);
        EXPECT_EQ(calls[i].header().size, 16u);
        EXPECT_EQ(calls[i].function, expected[i][0]);
        EXPECT_EQ(calls[i].header().index, 0u);
        EXPECT_EQ(calls[i].header().flag, 0u);
        if (expected[i][1]) {
            EXPECT_EQ(calls[i].word(4), expected[i][1]);
        }
    }
    // The header alone goes in, and a four-byte answer comes back.
    EXPECT_EQ(calls[1].input.size(), 16u);
    EXPECT_EQ(calls[1].outputSize, 4);
    EXPECT_NE(table.submitBuffer, nullptr);
    EXPECT_NE(table.recordService, nullptr);
}

// The version check answers newer: the init returns it and binds nothing.
TEST_F(KernelService, RefusedVersionLeavesTableEmpty) {
    fake().setStatus(kQsVersionCheck, kQsVersionTooNew);
    KernelServiceProcs table{};
    table.size = kKernelServiceProcsSize;
    // A non-null dummy pointer: finding null afterwards shows that the init clears the entry
    // rather than leaving it as it was.
    table.allocBuffer = reinterpret_cast<QsRecordProc>(1);
    EXPECT_EQ(icdInitKernelServiceProcs(dc_, &table, kQsInterfaceVersion), kQsVersionTooNew);
    EXPECT_EQ(table.allocBuffer, nullptr);
    EXPECT_EQ(table.getCaps, nullptr);
    EXPECT_EQ(table.recordService, nullptr);
}

TEST_F(KernelService, HandshakeRefusesAnotherMajorVersion) {
    // The high half differs, 2 against the 1 of 0x11001, so the handshake stops after the
    // interface query and the version check is not sent.
    fake().interfaceVersion = 0x20000;
    EXPECT_EQ(icdKernelServiceHandshake(dc_, kQsInterfaceVersion), 1u);
    EXPECT_EQ(fake().count(kQsVersionCheck), 0u);
}

// Statuses cross XOR 0x7FFFFFFF; an ExtEscape failure (result 0) reads 0x7FFFFFFF.
TEST_F(KernelService, QueueStatusesAreXored) {
    // Success crosses as 0x7FFFFFFF and status 1 as 0x7FFFFFFE, which leaves a raw 0 free to mean
    // that the escape itself failed.
    for (uint32_t status : {0u, 1u, kQsOutOfMemory, kQsUnavailable, kQsBadSize}) {
        SCOPED_TRACE(status);
        fake().setStatus(kQsFlushQueues, status);
        EXPECT_EQ(icdSendQueueEscape(dc_, kQsFlushQueues, nullptr, 0, nullptr, 0), status);
    }
    // The last status set in the loop would otherwise still be in force for the failing call.
    fake().clearOverrides();
    fake().failNext(kQsFlushQueues);
    EXPECT_EQ(icdSendQueueEscape(dc_, kQsFlushQueues, nullptr, 0, nullptr, 0), kQsStaleDc);
}

TEST_F(KernelService, SubmitReRegistersAnUnknownWindowOnce) {
    uint32_t context = 0;
    ASSERT_EQ(icdEscCreateContext(dc_, &context), 0u);
    QsWindowRecord attach{32, 0, context, 0x4242, {0, 0}, 0, 0};
    ASSERT_EQ(icdEscAttachWindow(dc_, &attach), 0u);
    // The attach writes this flag into the caller's own record, which was passed in with flags 0.
    EXPECT_EQ(attach.flags & kQsAttachAlways, kQsAttachAlways);

    int submits = 0;
    // An override returns the raw escape result, so the statuses are XORed by hand: window unknown
    // for the first submit, success for later ones.
    fake().setOverride(kQsSubmitBuffer, [&](const hlxtest::EscapeCall&, void*, int) -> std::optional<int> {
        if (submits++ == 0) return static_cast<int>(kQsWindowUnknown ^ kQsResultXor);
        return static_cast<int>(0 ^ kQsResultXor);
    });
    fake().clear();
    QsRequest request{};
    request.size = 64;
    request.context = context;
    EXPECT_EQ(icdEscSubmit(dc_, &request), 0u);
    auto calls = fake().calls();
    // Submit, query the context for its window, track that window, submit again. The request names
    // only the context, so the window has to come from the query's answer.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].function, kQsSubmitBuffer);
    EXPECT_EQ(calls[1].function, kQsQueryContext);
    EXPECT_EQ(calls[1].word(4), 32u);
    EXPECT_EQ(calls[1].word(5), 0x8000u);
    EXPECT_EQ(calls[1].word(6), context);
    // Tracking uses its own escape code without the 16-byte header, so the window is word 0 rather
    // than word 4.
    EXPECT_EQ(calls[2].code, kEscTrackWindow);
    EXPECT_EQ(calls[2].word(0), 0x4242u) << "the window the query answered";
    EXPECT_EQ(calls[3].function, kQsSubmitBuffer);
}

TEST_F(KernelService, SubmitIsNotResentWhenTheQueryFails) {
    // This status stays in force, so a resend would show up as a second submit. The caller gets
    // the query's status, not the window-unknown one that led to it.
    fake().setStatus(kQsSubmitBuffer, kQsWindowUnknown);
    fake().setStatus(kQsQueryContext, kQsInvalid);
    QsRequest request{};
    request.size = 64;
    request.context = 7;
    EXPECT_EQ(icdEscSubmit(dc_, &request), kQsInvalid);
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 1u);
    EXPECT_EQ(fake().count(kEscTrackWindow), 0u);
}

TEST_F(KernelService, AttachRetriesAfterTrackingTheWindow) {
    // Only the first attach fails; the window is then tracked and the second attach succeeds, so
    // the caller sees 0.
    fake().failNext(kQsAttachWindow);
    uint32_t context = 0;
    ASSERT_EQ(icdEscCreateContext(dc_, &context), 0u);
    QsWindowRecord attach{32, 0, context, 0x77, {0, 0}, 0, 0};
    EXPECT_EQ(icdEscAttachWindow(dc_, &attach), 0u);
    EXPECT_EQ(fake().count(kQsAttachWindow), 2u);
    EXPECT_EQ(fake().trackedWindows(), std::vector<uint32_t>{0x77});
}

// Each memory operation goes out with its function code and record sizes.
// The requests name no heap: those functions that act in a named heap are
// refused for it.
TEST_F(KernelService, MemoryOperationsUseTheirTable) {
    uint8_t request[80] = {}, reply[208] = {};
    for (const MemOpRow& row : kMemOps) {
        SCOPED_TRACE(row.operation);
        fake().clear();
        // A request begins with its own size in bytes, taken here from the table row.
        std::memcpy(request, &row.payloadBytes, 4);
        // Refused or not, each operation is expected to reach the driver exactly once, so the heap
        // check is the driver's answer and not a guard ahead of the escape.
        const bool inNamedHeap = (row.function >= kQsMemDestroyHeap && row.function <= kQsMemBlockRequest406) ||
                                 row.function == kQsMemBlockRequest40D;
        EXPECT_EQ(icdEscMemoryService(dc_, row.operation, request, reply), inNamedHeap ? kQsMemNoHeap : 0u);
        auto calls = fake().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].function, row.function);
        EXPECT_EQ(calls[0].input.size(), 16 + row.payloadBytes);
        EXPECT_EQ(calls[0].outputSize, static_cast<int>(row.replyBytes));
    }
}

TEST_F(KernelService, CreateContextNeedsTheVersionFirst) {
    fake().setStatus(kQsVersionCheck, kQsNotRunning);
    // A marker value: the handle must stay untouched when the create fails.
    uint32_t handle = 0x55;
    EXPECT_EQ(icdEscCreateContext(dc_, &handle), kQsCreateVersionFailed);
    EXPECT_EQ(handle, 0x55u);
    EXPECT_EQ(fake().count(kQsCreateContext), 0u);
    QsCaps caps{};
    caps.size = 48;
    // The caps call hands back the version check's own status, while the create call above
    // replaces it with kQsCreateVersionFailed.
    EXPECT_EQ(icdEscGetCaps(dc_, &caps), kQsNotRunning);
    EXPECT_EQ(fake().count(kQsGetCaps), 0u);
}

TEST_F(KernelService, KvlPSAnswersZero) { EXPECT_EQ(icdKvlPS(7), 0u); }

}  // namespace
