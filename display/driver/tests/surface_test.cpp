// The surface enable's start of the queue server: the engine event the
// timestamp waits sleep on, and the 2D control word of the primary.
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/client_api.h"
#include "display/rqm/pool.h"
#include "display/rqm/start.h"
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

// The surface enable records the screen as the primary's allocation size and
// keeps 128 KB at the bottom of local memory as the driver's own area; the
// primary's pixels get a block of their own.
TEST_F(PrimarySurface, SizeAndTheDriversOwnAreaAtTheBottomOfLocalMemory) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    PDEV* pdev = Pdev();
    EXPECT_EQ(pdev->cxSurface, 1280u);
    EXPECT_EQ(pdev->cySurface, 1024u);
    EXPECT_EQ(pdev->cxSurface, pdev->cxScreen);
    EXPECT_EQ(pdev->cySurface, pdev->cyScreen);
    rqm::RqmRange* range = nullptr;
    rqm::RqmRegion* region = nullptr;
    ASSERT_NE(rqm::RqmPoolFindTagged(pdev->adapter, rqm::kAllocKindMask, rqm::kTagPrimary, &range, &region), 0u);
    EXPECT_EQ(rqm::Info(region)->kind, rqm::kKindLocal);
    EXPECT_EQ(range->offset, 0u);
    EXPECT_EQ(range->size, 0x20000u);
}

// The start record's placement bits are 0 or 1 each, from the accelerated
// surface bit, the board's chip feature set A and bit 1 of the second
// capability word; the engine's bitmap format follows them.
TEST_F(PrimarySurface, StartRecordCarriesThePlacementBitsAndTheFormat) {
    struct Case {
        uint32_t flStatus, adapterFlags, flCaps2, format;
        uint32_t bits[3];
    } const cases[] = {
        {0, 0, 0, BMF_8BPP, {0, 0, 0}},
        {kStatus3dAssist, 0, 0, BMF_16BPP, {1, 0, 0}},
        {0, 0x1000, 0, BMF_32BPP, {0, 1, 0}},
        {0, 0, 0x2, BMF_32BPP, {0, 0, 1}},
        {~0u, ~0u, ~0u, BMF_32BPP, {1, 1, 1}},
        {~kStatus3dAssist, ~0x1000u, ~0x2u, BMF_16BPP, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.flStatus << " " << c.adapterFlags << " " << c.flCaps2);
        PDEV pdev{};
        pdev.flStatus = c.flStatus;
        pdev.ulAdapterFlags = c.adapterFlags;
        pdev.flCaps2 = c.flCaps2;
        pdev.iBitmapFormat = c.format;
        rqm::RqmSurfaceRecord s{};
        vFillPlacementWords(&pdev, &s);
        EXPECT_EQ(s.placementBits[0], c.bits[0]);
        EXPECT_EQ(s.placementBits[1], c.bits[1]);
        EXPECT_EQ(s.placementBits[2], c.bits[2]);
        EXPECT_EQ(s.bitmapFormat, c.format);
    }
}

}  // namespace
}  // namespace hlxq::testing
