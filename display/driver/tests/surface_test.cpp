// The surface enable's start of the queue server: the engine event the
// timestamp waits sleep on, and the 2D control word of the primary.
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/client_api.h"
#include "platform/registry/registry.h"

namespace hlxq::testing {
namespace {

constexpr char kDeviceKey[] =
    "System\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000";

using WaitEvent = DisplayDriverTest;

// One engine event is made at the first surface enable and handed to the
// miniport's DPC, unless the option (set by default) keeps the waits
// spinning; a client sees the choice in its capabilities.
TEST_F(WaitEvent, FollowsTheInterruptOption) {
    struct Case {
        const char* what;
        bool setOption;
        uint32_t value;
        bool event;
    } const cases[] = {
        {"option absent: its default spins", false, 0, false},
        {"option set: spins", true, 1, false},
        {"option cleared: sleeps on the event", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.setOption) platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kDeviceKey, "DisablePK3TSInterrupt", c.value);
        ASSERT_NO_FATAL_FAILURE(BringUp());
        rqm::RqmDevice* d = Pdev()->device;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->waitTemplate.event != 0, c.event);
        EXPECT_EQ(d->waitParams.event, d->waitTemplate.event);

        std::vector<eng::IoctlRecord> registered = Sent(kvl::IOCTL_KVL_REGISTER_INTERRUPT_EVENT);
        ASSERT_EQ(registered.size(), c.event ? 1u : 0u);
        if (c.event) {
            uint32_t record[3] = {};
            ASSERT_EQ(registered[0].input.size(), sizeof record);
            std::memcpy(record, registered[0].input.data(), sizeof record);
            EXPECT_EQ(record[0], 12u);
            EXPECT_EQ(record[1], d->waitTemplate.event);
            EXPECT_EQ(record[2], d->waitTemplate.boost);
            EXPECT_EQ(registered[0].status, 0u);
            // The event's first word names the kernel event the DPC sets.
            EXPECT_NE(*Ulong32ToPtr<uint32_t>(d->waitTemplate.event), 0u);
        }

        // The capability bits come once the server runs, from the first context.
        uint32_t create[5] = {20, kQsCreateContext, 0, 0, 0}, context = 0;
        ASSERT_EQ(static_cast<uint32_t>(Escape(kEscPrivate, create, sizeof create, &context, 4)), 0x7FFFFFFFu);
        uint32_t in[16] = {64, kQsGetCaps, 0, 0, 48};
        QsCaps caps{};
        ASSERT_EQ(static_cast<uint32_t>(Escape(kEscPrivate, in, sizeof in, &caps, sizeof caps)), 0x7FFFFFFFu);
        EXPECT_EQ(caps.word8, c.event ? 1u : 0u);

        // The last PDEV's release unregisters and deletes it.
        eng::UnloadDriver();
        if (c.event) {
            registered = Sent(kvl::IOCTL_KVL_REGISTER_INTERRUPT_EVENT);
            ASSERT_EQ(registered.size(), 2u);
            uint32_t record[3] = {};
            std::memcpy(record, registered[1].input.data(), std::min(sizeof record, registered[1].input.size()));
            EXPECT_EQ(record[1], 0u);
        }
        TearDown();
    }
}

using PrimarySurface = DisplayDriverTest;

// The control word carries the primary's format code in bits 8-11.
TEST_F(PrimarySurface, BltControlFollowsThePrimarysFormat) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_EQ(Pdev()->cBytesPerPixel, 4u);
    EXPECT_EQ(Pdev()->ulBltControl, 0x520036F0u);
    EXPECT_EQ(Pdev()->ulColorMask, 0xFFFFFFu);
}

}  // namespace
}  // namespace hlxq::testing
