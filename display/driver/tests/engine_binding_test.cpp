// The display driver's service table as the queue code uses it: an event
// wait takes its time-out relative to now, in microseconds.
#include <gtest/gtest.h>

#include <chrono>

#include "display/driver/driver.h"
#include "display/rqm/rqm_os.h"
#include "platform/engine/engine.h"

namespace {

TEST(EngineBinding, AnEventWaitSleepsForItsRelativeTimeOutAndWakesWhenSet) {
    hlxq::BindRqmServices();
    const uint32_t level = rqm::RqmDdiLevel();
    rqm::RqmSetDdiLevel(0x510);
    uint32_t event = 0;
    ASSERT_EQ(rqm::RqmCreateEvent(&event), 1u);

    // Nobody sets it: the wait lasts its 30 ms (a loaded machine only makes
    // it longer) and answers "not satisfied".
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rqm::RqmWaitEvent(&event, 30000), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));

    EngSetEvent(Ulong32ToPtr<ENG_EVENT>(event));
    EXPECT_EQ(rqm::RqmWaitEvent(&event, 30000), 1u);

    rqm::RqmDeleteEvent(&event);
    rqm::RqmSetDdiLevel(level);
}

}  // namespace
