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

// At 8 bits per pixel the surface loads all 256 colour registers from the
// default palette; a miniport that refuses them fails the surface, whatever
// its status.
TEST_F(PrimarySurface, EightBitsLoadsTheDefaultPaletteOrFails) {
    struct Case {
        const char* what;
        bool scripted;
        uint32_t status;
        bool enabled;
    } const cases[] = {
        {"the miniport's own answer", false, 0, true},
        {"refused as not supported", true, 1, false},
        {"refused as a bad parameter", true, 87, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        machine_.config().displays = {platform::DisplayConfig{}};
        machine_.config().displays[0].bitsPerPixel = 8;
        if (c.scripted)
            Script(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, [s = c.status](auto...) { return Status(s); });
        else
            Unscript(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS);
        ASSERT_NO_FATAL_FAILURE(StartMiniport());
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
        EXPECT_EQ(eng::EnableDisplay(0), c.enabled) << LogText();
        std::vector<eng::IoctlRecord> sent = Sent(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].input.size(), 1032u);
        EXPECT_EQ(sent[0].status, c.status);
        uint32_t words[3] = {};
        std::memcpy(words, sent[0].input.data(), sizeof words);
        EXPECT_EQ(words[0], 256u) << "256 entries from entry 0";
        EXPECT_EQ(words[1], 0u);
        EXPECT_EQ(words[2], 0x000080u) << "entry 1 without its flags byte";
        TearDown();
    }
}

// Once the queues run, each queue record takes its ring's base and size; the
// second queue is given up when it has no ring or the start's reply says so
// in its word 46.
TEST_F(PrimarySurface, HeapCapsCopyTheRingsAndJudgeTheSecondQueue) {
    struct Case {
        const char* what;
        bool secondRing;
        uint32_t word46;
        bool givenUp;
    } const cases[] = {
        {"both rings", true, 0, false},
        {"word 46 other than 2", true, 1, false},
        {"word 46 is 2", true, 2, true},
        {"no second ring", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t ring0[16] = {}, ring1[16] = {};
        rqm::RqmQueue q0{}, q1{};
        q0.ringBase = ring0;
        q0.ringDwords = 0x40000;
        q1.ringBase = c.secondRing ? ring1 : nullptr;
        q1.ringDwords = c.secondRing ? 0x20000 : 0;
        PDEV pdev{};
        pdev.rqmQueues[0] = &q0;
        pdev.rqmQueues[1] = &q1;
        uint32_t areas[52] = {};
        areas[46] = c.word46;
        vReadHeapCaps(&pdev, areas);
        EXPECT_EQ(pdev.queueRecord[0].ringAddress, PtrToUlong32(ring0));
        EXPECT_EQ(pdev.queueRecord[0].ringDwords, 0x40000u);
        EXPECT_EQ(pdev.queueRecord[1].ringDwords, c.secondRing ? 0x20000u : 0u);
        EXPECT_EQ((pdev.flCaps2 & 0x20000) != 0, c.givenUp);
    }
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

namespace hlxq::testing {
namespace {

using StartValues = DisplayDriverTest;

// The bus flags of the start record: the miniport's PCI word, with AGP and
// PCI GART added by a pending bus test's mode word. The PDEV keeps them as
// they are; the record gets exactly 0x9 (both pools) when neither is named.
TEST_F(StartValues, BusFlagsOfTheStartRecord) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    struct Case {
        const char* what;
        bool pciAnswers;
        uint32_t pciWord;
        bool capsAnswer;
        uint32_t pending, modeBits;
        uint32_t kept, record;
    } const cases[] = {
        {"no pool named: both, and no other bit", true, 0x12, false, 0, 0, 0x12, 0x9},
        {"nothing at all", true, 0, false, 0, 0, 0, 0x9},
        {"the PCI query fails", false, 0x12, false, 0, 0, 0, 0x9},
        {"a pending test adds AGP", true, 0x10, true, 1, 0x2, 0x11, 0x11},
        {"a pending test adds PCI GART", true, 0x12, true, 1, 0x1, 0x1A, 0x1A},
        {"no test pending: the mode word is not read", true, 0x8, true, 0, 0x3, 0x8, 0x8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script(kvl::IOCTL_KVL_QUERY_PCI_IDS, [c](auto...) {
            return c.pciAnswers ? Words({0, 0, c.pciWord, 0, 0, 0}) : Status(ERROR_INVALID_FUNCTION);
        });
        Script(kvl::IOCTL_KVL_QUERY_BUS_CAPS, [c](auto...) {
            std::vector<uint32_t> reply(24, 0);
            reply[0] = 96;
            reply[1] = 3;
            reply[2] = c.pending;
            reply[3] = c.modeBits;
            return c.capsAnswer ? Words(reply) : Status(ERROR_INVALID_FUNCTION);
        });
        rqm::RqmSurfaceRecord s{};
        vQueryStartValues(Pdev(), &s);
        EXPECT_EQ(Pdev()->ulBusFlags, c.kept);
        EXPECT_EQ(s.availability, c.record);
    }
}

// The start places the rings: the shared record then names queue 0's ring
// for the miniport (its crash record reads it), and the start's requests to
// the miniport that failed are remembered without stopping it.
TEST_F(StartValues, RingWordsAndFailedRequestsAfterTheStart) {
    Script(kvl::IOCTL_KVL_SET_AV_MEMORY_STATE, [](auto...) { return Status(0); });
    Script(kvl::IOCTL_KVL_SET_CLIENT_WORD, [](auto...) { return Status(0); });
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const rqm::RqmQueue* q = Pdev()->rqmQueues[0];
    ASSERT_NE(q, nullptr);
    ASSERT_NE(Pdev()->pShared, nullptr);
    EXPECT_NE(Pdev()->pShared->ringBase, 0u);
    EXPECT_EQ(Pdev()->pShared->ringBase, PtrToUlong32(q->ringBase));
    EXPECT_EQ(Pdev()->pShared->ringLength, q->ringDwords);
    EXPECT_EQ(Pdev()->flStartFailures, 0u);
    eng::UnloadDriver();

    Script(kvl::IOCTL_KVL_SET_AV_MEMORY_STATE, [](auto...) { return Status(ERROR_INVALID_PARAMETER); });
    Script(kvl::IOCTL_KVL_SET_CLIENT_WORD, [](auto...) { return Status(ERROR_INVALID_PARAMETER); });
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    ASSERT_TRUE(eng::EnableDisplay(0)) << LogText();
    EXPECT_TRUE(Pdev()->flStatus & kStatusSurfaceEnabled);
    EXPECT_EQ(Pdev()->flStartFailures, kStartFailedAvMemory | kStartFailedClientWord);
}

}  // namespace
}  // namespace hlxq::testing
