// The driver's export, PDEV creation and its refusals, the mode records and
// the driver-wide floating-point buffer, through the engine stand-in.
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/queue.h"
#include "platform/board/command_processor.h"
#include "platform/registry/registry.h"

namespace hlxq::testing {
namespace {

using DriverEnable = DisplayDriverTest;

struct VersionCase {
    uint32_t engineVersion;
    bool accepted;
};
// 0x30001 lies between accepted values, so a driver that tested for a range instead of the exact
// versions would fail here.
constexpr VersionCase kVersions[] = {
    {0x30100, true}, {0x30200, true}, {0x30000, true}, {0x30001, false}, {0x20000, false},
};

// The driver is unloaded after a refused load as well as an accepted one, so each version starts
// from the same state. The version is read back only after an accepted load.
TEST_F(DriverEnable, AcceptsOnlyKnownEngineVersions) {
    for (const auto& c : kVersions) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.engineVersion);
        eng::Settings().ddiVersion = c.engineVersion;
        EXPECT_EQ(eng::LoadDriver("hlxq"), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(eng::EnableData().iDriverVersion, c.engineVersion);
        }
        eng::UnloadDriver();
    }
}

// The exact function index is pinned for rows 0 to 7 and 30 to 33. The 22 rows between them are
// checked only for a non-null entry point, so a reordering there would not show up here.
TEST_F(DriverEnable, HandsOverThe34HooksInOrder) {
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    const DRVENABLEDATA& d = eng::EnableData();
    ASSERT_EQ(d.c, 34u);
    ASSERT_NE(d.pdrvfn, nullptr);
    const uint32_t head[] = {0, 1, 2, 3, 4, 88, 41, 5};
    const uint32_t tail[] = {7, 59, 60, 61};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d.pdrvfn[i].iFunc, head[i]) << "row " << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.pdrvfn[30 + i].iFunc, tail[i]) << "row " << 30 + i;
    for (uint32_t i = 0; i < d.c; ++i) EXPECT_NE(d.pdrvfn[i].pfn, nullptr) << "row " << i;
}

// Eight bytes hold just the version and the count of a DRVENABLEDATA. The table pointer starts at
// offset 8, so writing it would run past the end of the caller's record.
TEST_F(DriverEnable, AnEightByteRecordGetsOnlyTheCount) {
    eng::Settings().enableDataBytes = 8;
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    EXPECT_EQ(eng::EnableData().c, 34u);
    EXPECT_EQ(eng::EnableData().pdrvfn, nullptr);
}

// The engine's version fixes the driver's level, which the queue server
// keeps: under the older engine its waits spin even when the option asks for
// the interrupt.
TEST_F(DriverEnable, TheEngineVersionSetsTheDriverLevel) {
    struct Case {
        uint32_t engineVersion;
        uint32_t level;
        uint32_t spinningWaits;  // 0x1000000 in the device's option word
    } const cases[] = {{0x30100, 0x510, 0}, {0x30200, 0x510, 0}, {0x30000, 0x500, 0x1000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.engineVersion);
        // SetUp and TearDown are called by hand to give each row a fresh machine and driver. They
        // come on top of the pair gtest runs around the whole test, so the fixture has to bear
        // both being called twice in a row.
        SetUp();
        eng::Settings().ddiVersion = c.engineVersion;
        // Zero asks for interrupt-driven waits in all three rows, so the spin bit in the 0x30000
        // row can come only from the engine version. The value must be written before BringUp,
        // which creates the device that holds the option word.
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE,
                                   "System\\CurrentControlSet\\Control\\Video\\"
                                   "{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000",
                                   "DisablePK3TSInterrupt", 0);
        ASSERT_NO_FATAL_FAILURE(BringUp());
        ASSERT_NE(Pdev()->device, nullptr);
        EXPECT_EQ(Pdev()->device->ddiLevel, c.level);
        EXPECT_EQ(Pdev()->device->caps & 0x1000000, c.spinningWaits);
        TearDown();
    }
}

using PdevRefusal = DisplayDriverTest;

// Each pair makes one record a single byte shorter than 304 or 300 and leaves the other at full
// size, so both length checks are exercised separately.
TEST_F(PdevRefusal, ShortCapabilityRecordsAreRefusedBeforeAnyRequest) {
    ASSERT_NO_FATAL_FAILURE(StartMiniport());
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    for (auto [caps, devInfo] : {std::pair{303u, 300u}, std::pair{304u, 299u}}) {
        SCOPED_TRACE(::testing::Message() << caps << "/" << devInfo);
        // Clearing the log here drops the requests made by earlier steps, so the empty log
        // expected below speaks for this EnableDisplay alone.
        eng::ClearCallLog();
        eng::Settings().capsBytes = caps;
        eng::Settings().devInfoBytes = devInfo;
        EXPECT_FALSE(eng::EnableDisplay(0));
        EXPECT_TRUE(eng::IoctlLog().empty());
    }
}

TEST_F(PdevRefusal, AMismatchedHandshakeFailsThePdev) {
    ASSERT_NO_FATAL_FAILURE(StartMiniport());
    // One nonzero reserved word is enough to spoil the handshake. The pool allocation serves as
    // the witness below because a normal first PDEV always makes one, as the FloatBuffer tests
    // show.
    ChangeMiniportInfo([](kvl::MiniportInfo& i) { i.reserved = 1; });
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    EXPECT_FALSE(eng::EnableDisplay(0));
    EXPECT_TRUE(Sent(kvl::IOCTL_KVL_ALLOCATE_POOL).empty()) << "nothing may follow a failed handshake";
}

TEST_F(PdevRefusal, A24BitModeRestoresTheRotationAndFails) {
    // The display list is replaced before StartMiniport, so the miniport comes up with a single
    // display already in the 24-bit mode.
    machine_.config().displays = {platform::DisplayConfig{}};
    machine_.config().displays[0].bitsPerPixel = 24;
    ASSERT_NO_FATAL_FAILURE(StartMiniport());
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    EXPECT_FALSE(eng::EnableDisplay(0));
    auto rotations = Sent(kvl::IOCTL_KVL_SET_ROTATION);
    // Exactly one rotation request is allowed, with a four-byte input holding 255. The surface and
    // palette counts then show that the failure path gave back whatever had been created by then.
    ASSERT_EQ(rotations.size(), 1u);
    ASSERT_EQ(rotations[0].input.size(), 4u);
    uint32_t word;
    std::memcpy(&word, rotations[0].input.data(), 4);
    EXPECT_EQ(word, 255u);
    EXPECT_EQ(eng::LiveSurfaces(), 0u);
    EXPECT_EQ(eng::LivePalettes(), 0u) << "the half-built PDEV must be released";
}

using PdevMode = DisplayDriverTest;

TEST_F(PdevMode, TrueColourFillsTheRecords) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const eng::DisplayState* d = eng::Display(0);
    const PDEV* p = Pdev();
    EXPECT_EQ(p->iBitmapFormat, BMF_32BPP);
    EXPECT_EQ(p->flRed, 0xFF0000u);
    EXPECT_EQ(p->flGreen, 0xFF00u);
    EXPECT_EQ(p->flBlue, 0xFFu);
    EXPECT_EQ(d->gdiInfo.ulHorzSize, 338u);
    EXPECT_EQ(d->gdiInfo.ulVertSize, 270u);
    // All ones is the usual GDI answer for a mode deeper than 8 bits, where the colour count has
    // no useful value. The 8-bit test below expects 20 instead.
    EXPECT_EQ(d->gdiInfo.ulNumColors, 0xFFFFFFFFu);
    EXPECT_EQ(d->gdiInfo.ulDACRed, 8u);
    EXPECT_EQ(d->gdiInfo.ulHTOutputFormat, 7u);
    // This value is the baseline for the other hook tests. It is the sum of BITBLT, STRETCHBLT,
    // TEXTOUT, PAINT, STROKEPATH, FILLPATH, LINETO, COPYBITS, TRANSPARENTBLT, ALPHABLEND and
    // GRADIENTFILL: 0x7B + 0x500 + 0x38000.
    EXPECT_EQ(p->flHooks, 0x3857Bu);
    EXPECT_EQ(d->devInfo.flGraphicsCaps2 & 0x100, 0x100u);
    EXPECT_EQ(d->devInfo.flGraphicsCaps2 & GCAPS2_SYNCTIMER, 0u);
    EXPECT_EQ(d->devInfo.flGraphicsCaps & 0x80020, 0u);
    eng::PaletteInfo pal;
    ASSERT_TRUE(eng::QueryPalette(d->devInfo.hpalDefault, &pal));
    EXPECT_EQ(pal.mode, PAL_BITFIELDS);
    EXPECT_EQ(pal.masks[0], 0xFF0000u);
    eng::SurfaceInfo s;
    ASSERT_TRUE(eng::QuerySurface(d->surface, &s));
    // The surface must carry the same hooks as the PDEV, because the engine goes by the surface's
    // flags when it decides whether a drawing call reaches the driver.
    EXPECT_EQ(s.hooks, 0x3857Bu);
    EXPECT_EQ(s.type, STYPE_DEVICE);
    EXPECT_EQ(s.cx, 1280);
    EXPECT_EQ(p->flStatus & kStatusSurfaceEnabled, kStatusSurfaceEnabled);
}

TEST_F(PdevMode, TheBridgeWorkaroundAddsTheSynchronizeHook) {
    Script(kvl::IOCTL_KVL_ADJUST_AGP_BRIDGE, [](auto...) { return Words({1}); });
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // The difference from the plain 0x3857B is 0x1000, which is HOOK_SYNCHRONIZE. The second
    // capability word gains 0x80 beside the 0x100 that is set without the workaround.
    EXPECT_EQ(Pdev()->flHooks, 0x3957Bu);
    EXPECT_EQ(eng::Display(0)->devInfo.flGraphicsCaps2 & 0x180, 0x180u);
}

TEST_F(PdevMode, ABridgeAnswerShorterThanAWordIsIgnored) {
    // The buffer still holds the word 1, but the returned count says that only two bytes are
    // valid. The driver must go by the count, so the hooks stay at the value they have without the
    // workaround.
    Script(kvl::IOCTL_KVL_ADJUST_AGP_BRIDGE, [](auto...) {
        Answer a = Words({1});
        a.returned = 2;
        return a;
    });
    ASSERT_NO_FATAL_FAILURE(BringUp());
    EXPECT_EQ(Pdev()->flHooks, 0x3857Bu);
}

TEST_F(PdevMode, EightBitsGetsAnIndexedPaletteAndFewerHooks) {
    machine_.config().displays = {platform::DisplayConfig{}};
    machine_.config().displays[0].bitsPerPixel = 8;
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const eng::DisplayState* d = eng::Display(0);
    // The mask 0x30002 takes out ALPHABLEND, GRADIENTFILL and STRETCHBLT, which leaves 0x8579.
    EXPECT_EQ(Pdev()->flHooks, 0x3857Bu & ~0x30002u);
    EXPECT_EQ(d->gdiInfo.ulNumColors, 20u);
    EXPECT_EQ(d->gdiInfo.ulNumPalReg, 256u);
    EXPECT_EQ(d->devInfo.flGraphicsCaps & 0x80020, 0x80020u);
    eng::PaletteInfo pal;
    ASSERT_TRUE(eng::QueryPalette(d->devInfo.hpalDefault, &pal));
    EXPECT_EQ(pal.mode, PAL_INDEXED);
    ASSERT_EQ(pal.colors.size(), 256u);
    // The 20 colours reported above are the system ones, ten at each end of the 256 entries.
    // Indices 9 and 10, and 245 and 246, straddle the borders, with black between them. Colours
    // are stored with red in the low byte, so 0x000080 is dark red.
    EXPECT_EQ(pal.colors[1], 0x000080u);
    EXPECT_EQ(pal.colors[9], 0xF0CAA6u);
    EXPECT_EQ(pal.colors[10], 0u);
    EXPECT_EQ(pal.colors[245], 0u);
    EXPECT_EQ(pal.colors[246], 0xF0FBFFu);
    EXPECT_EQ(pal.colors[255], 0xFFFFFFu);
}

// A bit in word 0 of the feature reply takes one hook away. For example, 0x8 removes HOOK_LINETO,
// 0x100, and turns 0x3857B into 0x3847B.
struct HookCapsCase {
    uint32_t capsBit;
    uint32_t hookRemoved;
};
constexpr HookCapsCase kHookCaps[] = {
    {0x20, HOOK_STRETCHBLT},      {0x10, HOOK_PAINT},        {0x8, HOOK_LINETO},
    {0x200, HOOK_TRANSPARENTBLT}, {0x800, HOOK_ALPHABLEND}, {0x400, HOOK_GRADIENTFILL},
};

TEST_F(PdevMode, CapabilityBitsRemoveTheirHooks) {
    ASSERT_NO_FATAL_FAILURE(StartMiniport());
    for (const auto& c : kHookCaps) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.capsBit);
        // The miniport keeps running through the loop, while the driver is loaded anew for each
        // row, so its hooks are worked out afresh from the answer scripted here.
        Script(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, [bit = c.capsBit](auto...) { return Words({bit, 0, 0, 0}); });
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
        ASSERT_TRUE(eng::EnableDisplay(0));
        EXPECT_EQ(Pdev()->flHooks, 0x3857Bu & ~c.hookRemoved);
        eng::UnloadDriver();
    }
}

TEST_F(PdevMode, SixteenBitsFollowsTheFiveFiveFiveCapability) {
    machine_.config().displays = {platform::DisplayConfig{}};
    machine_.config().displays[0].bitsPerPixel = 16;
    // Bit 0x200000 of feature word 1 selects the 5-5-5 layout, with red mask 0x7C00 and 5 green
    // bits. Without it the layout is 5-6-5, with 0xF800 and 6. The bitmap format is the same for
    // both, so only the masks and DAC widths tell them apart.
    for (auto [caps2, red, greenDac] : {std::tuple{0u, 0xF800u, 6u}, std::tuple{0x200000u, 0x7C00u, 5u}}) {
        SCOPED_TRACE(caps2);
        // The value goes in through an init-capture because a C++17 lambda cannot capture a
        // structured binding by name.
        Script(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, [c = caps2](auto...) { return Words({0, c, 0, 0}); });
        // Only the first pass starts the miniport. The second reuses it and reloads just the
        // driver.
        if (!vp::Loaded()) StartMiniport();
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
        ASSERT_TRUE(eng::EnableDisplay(0));
        EXPECT_EQ(Pdev()->flRed, red);
        EXPECT_EQ(eng::Display(0)->gdiInfo.ulDACGreen, greenDac);
        EXPECT_EQ(Pdev()->iBitmapFormat, BMF_16BPP);
        eng::UnloadDriver();
    }
}

TEST_F(PdevMode, AnInvalidModeFallsBackToTheCurrentOne) {
    Script(kvl::IOCTL_KVL_VSL_VALIDATE_MODE, [](auto...) { return Status(87); });
    // After the leading word the reply holds width, height, bits per pixel and refresh rate. The
    // size and the rate checked below therefore come from this answer and not from the refused
    // request.
    Script(kvl::IOCTL_KVL_VSL_GET_CURRENT_MODE, [](auto...) { return Words({0, 1024, 768, 32, 60}); });
    ASSERT_NO_FATAL_FAILURE(BringUp());
    EXPECT_EQ(Pdev()->cxScreen, 1024u);
    EXPECT_EQ(eng::Display(0)->gdiInfo.ulVRefresh, 60u);
    eng::UnloadDriver();

    // The refusal scripted for the validation request is still in force, so this second attempt
    // again depends on the current mode alone.
    Script(kvl::IOCTL_KVL_VSL_GET_CURRENT_MODE, [](auto...) { return Words({0, 0, 0, 0, 0}); });
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    EXPECT_FALSE(eng::EnableDisplay(0)) << "an all-zero current mode is no mode";
}

// The miniport refuses the requested 1280 x 1024 and names a current mode of
// another size, so any write of the chosen mode before the refusal would show.
struct RefusedModeCase {
    const char* what;
    uint32_t bits;
    bool rotationOff;  // flCaps' rotation switch
};
// The 8-bit row appears only with rotation left on, since an 8-bit mode can be accepted, as the
// indexed palette test shows. The 24-bit depth is refused under either setting.
constexpr RefusedModeCase kRefusedModes[] = {
    {"24 bits", 24, true},
    {"4 bits", 4, true},
    {"8 bits with rotation", 8, false},
    {"24 bits with rotation", 24, false},
};

TEST_F(PdevMode, ARefusedModeLeavesTheDevmodeAndThePdevAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    Script(kvl::IOCTL_KVL_VSL_VALIDATE_MODE, [](auto...) { return Status(87); });
    for (const RefusedModeCase& c : kRefusedModes) {
        SCOPED_TRACE(c.what);
        Script(kvl::IOCTL_KVL_VSL_GET_CURRENT_MODE,
               [bits = c.bits](auto...) { return Words({0, 1024, 768, bits, 75}); });
        // bInitMemory works on a byte copy of the live PDEV, so the running display is not
        // disturbed and a stray write to any field shows in the comparison. The reference copy is
        // taken after the rotation switch is set, so that edit does not count as a difference.
        std::vector<uint8_t> pdev(sizeof(PDEV));
        std::memcpy(pdev.data(), Pdev(), sizeof(PDEV));
        auto* p = reinterpret_cast<PDEV*>(pdev.data());
        p->flCaps = c.rotationOff ? p->flCaps | kCapsNoRotation : p->flCaps & ~kCapsNoRotation;
        const std::vector<uint8_t> pdevBefore = pdev;
        DEVMODEW dm{};
        dm.dmPelsWidth = 1280;
        dm.dmPelsHeight = 1024;
        // The depth is the same in the request and the current mode, so an early write would show
        // in the size, 1280 x 1024 against 1024 x 768, or in the rate, 60 against 75.
        dm.dmBitsPerPel = c.bits;
        dm.dmDisplayFrequency = 60;
        const DEVMODEW dmBefore = dm;
        GDIINFO gdi{};
        DEVINFO devInfo{};
        EXPECT_FALSE(bInitMemory(p, &gdi, &devInfo, &dm));
        EXPECT_EQ(std::memcmp(&dm, &dmBefore, sizeof(dm)), 0) << "the DEVMODE was written";
        EXPECT_TRUE(pdev == pdevBefore) << "the PDEV was written";
    }
}

using FloatBuffer = DisplayDriverTest;

TEST_F(FloatBuffer, LivesFromTheFirstPdevToTheLast) {
    ASSERT_NO_FATAL_FAILURE(StartMiniport());
    if (vp::InstanceCount() < 2) GTEST_SKIP() << "the board has one function";
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    ASSERT_TRUE(eng::EnableDisplay(0));
    EXPECT_EQ(eng::IoctlCount(kvl::IOCTL_KVL_ALLOCATE_POOL), 1u);
    ASSERT_TRUE(eng::EnableDisplay(1));
    EXPECT_EQ(eng::IoctlCount(kvl::IOCTL_KVL_ALLOCATE_POOL), 1u) << "a second PDEV shares the buffer";
    // The PDEV that caused the allocation goes first, which shows that the buffer belongs to the
    // driver as a whole. Only the release of the last PDEV may free it.
    eng::DisableDisplay(0);
    EXPECT_EQ(eng::IoctlCount(kvl::IOCTL_KVL_FREE_POOL), 0u);
    eng::DisableDisplay(1);
    EXPECT_EQ(eng::IoctlCount(kvl::IOCTL_KVL_FREE_POOL), 1u);
    ASSERT_TRUE(eng::EnableDisplay(0));
    EXPECT_EQ(eng::IoctlCount(kvl::IOCTL_KVL_ALLOCATE_POOL), 2u) << "the next first PDEV allocates again";
}

TEST_F(FloatBuffer, AFailedAllocationLeavesMmxOff) {
    // The failed allocation must not stop the PDEV from being created: BringUp still has to
    // succeed, with only the feature word changed.
    Script(kvl::IOCTL_KVL_ALLOCATE_POOL, [](auto...) { return Status(8); });
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // Without the save buffer the feature words mark MMX as unusable.
    EXPECT_EQ(Pdev()->flCaps & 0x2000000, 0x2000000u);
}

}  // namespace
}  // namespace hlxq::testing

namespace hlxq::testing {
namespace {

using MainJob = DisplayDriverTest;

// The summary must name the same hook set as the true-colour test. The full text is printed on a
// failure, since a missing substring alone says little.
TEST_F(MainJob, SummaryBringsUpEachDisplay) {
    ASSERT_NO_FATAL_FAILURE(StartMiniport());
    bool ok = false;
    std::string text = eng::BringUpSummary(&ok);
    EXPECT_TRUE(ok) << text;
    EXPECT_NE(text.find("34 hooks"), std::string::npos) << text;
    EXPECT_NE(text.find("display 1: 1280 x 1024 at 32 bpp"), std::string::npos) << text;
    EXPECT_NE(text.find("hooks 0x3857b"), std::string::npos) << text;
}

}  // namespace
}  // namespace hlxq::testing

namespace hlxq::testing {
namespace {

using SecondQueue = DisplayDriverTest;

// The second queue runs on the board's second command fetcher: the single
// chip's own (the upper half of its register aperture, since the miniport
// maps a second register set only on a dual-chip board) or the second chip's.
// A board without either, or the second chip's use switched off, leaves the
// device on queue 0, and a client's capabilities say so.
TEST_F(SecondQueue, FollowsTheBoardsCommandFetchers) {
    // The first two constants share the value 0x20000 but belong to different words: one goes into
    // word 1 of the feature reply, the other is read from the flags of a client's capabilities.
    constexpr uint32_t kDisableBorealis = 0x20000, kQsCapsSecondQueue = 0x20000, kQueue1Off = 0x400;
    struct Case {
        const char* board;
        bool secondFetcher;
        uint32_t featureWord1;
        // The two answers are kept apart because a board without the second fetcher is still asked
        // for a second register set and ends up with one queue, whereas the switched-off case must
        // not even ask.
        bool mapAsked, secondQueue;
        uint32_t windowOffset;  // queue 1's registers from the aperture
    } const cases[] = {
        {"single chip with the second fetcher", true, 0, true, true, 0x8000},
        {"single chip without it", false, 0, true, false, 0},
        {"second chip's use switched off", true, kDisableBorealis, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        SetUp();
        uint32_t word1 = c.featureWord1;
        Script(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, [word1](auto...) { return Words({0, word1, 0, 0}); });
        // The board's own answer: 55 on a single chip.
        Unscript(kvl::IOCTL_KVL_MAP_REGISTERS);
        ASSERT_NO_FATAL_FAILURE(StartMiniport());
        // The fetcher is set once the miniport runs and before the driver loads, so the board is
        // already in its final shape when EnableDisplay decides on the second queue.
        platform::board::CommandProcessorOf(platform::board::CurrentBoard())->setSecondFetcher(c.secondFetcher);
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
        ASSERT_TRUE(eng::EnableDisplay(0)) << LogText();

        EXPECT_EQ(Sent(kvl::IOCTL_KVL_MAP_REGISTERS).size(), c.mapAsked ? 1u : 0u);
        ASSERT_NE(Pdev(), nullptr);
        EXPECT_NE(Pdev()->rqmQueues[0], nullptr);
        // This check has to stop the test on a mismatch, because the branch below dereferences
        // queue 1.
        ASSERT_EQ(Pdev()->rqmQueues[1] != nullptr, c.secondQueue);
        if (c.secondQueue) {
            EXPECT_EQ(PtrToUlong32(const_cast<uint32_t*>(Pdev()->rqmQueues[1]->registers)),
                      RegisterAperture() + c.windowOffset);
        }

        // The capability bits come once the server runs, from the first context.
        uint32_t create[5] = {20, kQsCreateContext, 0, 0, 0}, context = 0;
        // Word 0 of each private request is its own length in bytes, 20 for five words here and 64
        // for sixteen below. A reply of 0x7FFFFFFF means success.
        ASSERT_EQ(static_cast<uint32_t>(Escape(kEscPrivate, create, sizeof create, &context, 4)), 0x7FFFFFFFu);
        uint32_t in[16] = {64, kQsGetCaps, 0, 0, 48};
        QsCaps caps{};
        ASSERT_EQ(static_cast<uint32_t>(Escape(kEscPrivate, in, sizeof in, &caps, sizeof caps)), 0x7FFFFFFFu);
        EXPECT_EQ(caps.flags & kQsCapsSecondQueue, c.secondQueue ? kQsCapsSecondQueue : 0u);
        EXPECT_EQ(caps.flags & kQueue1Off, c.secondQueue ? kQueue1Off : 0u);
        TearDown();
    }
}

// On the default board queue 1 starts on its own ring, programmed into the
// second fetcher's registers apart from queue 0's.
TEST_F(SecondQueue, RunsOnTheSingleChipsSecondFetcher) {
    Unscript(kvl::IOCTL_KVL_MAP_REGISTERS);
    ASSERT_NO_FATAL_FAILURE(StartMiniport());
    platform::board::CurrentCommandProcessor()->setSecondFetcher(true);
    ASSERT_TRUE(eng::LoadDriver("hlxq"));
    ASSERT_TRUE(eng::EnableDisplay(0)) << LogText();
    rqm::RqmQueue* q0 = Pdev()->rqmQueues[0];
    rqm::RqmQueue* q1 = Pdev()->rqmQueues[1];
    ASSERT_NE(q1, nullptr);
    ASSERT_NE(q1->ringBase, nullptr);
    EXPECT_NE(q1->ringBase, q0->ringBase);
    auto* cp = platform::board::CurrentCommandProcessor();
    // The fetcher has to be idle before its registers are read. Otherwise the read index could
    // still be moving, and the comparison with the write index at the end would depend on timing.
    ASSERT_TRUE(cp->waitIdle());
    auto* board = platform::board::CurrentBoard();
    namespace pcp = platform::board::cp;
    // The second fetcher's registers sit at the same offsets as the first's, moved up by this
    // bank. The ring base is therefore read once with it and once without to show that the two
    // rings differ.
    uint32_t bank = pcp::kSecondFetcherBank;
    EXPECT_NE(board->peekRegister(bank + pcp::kRingBase), 0u);
    EXPECT_NE(board->peekRegister(bank + pcp::kRingBase), board->peekRegister(pcp::kRingBase));
    EXPECT_NE(board->peekRegister(bank + pcp::kRingMode) >> 28, 0u) << "queue 1 is started";

    EXPECT_TRUE(cp->faults().empty());
    // Equal indices mean the second fetcher has consumed everything queue 1 put on its ring, so
    // the queue was not just programmed but has also run dry.
    EXPECT_EQ(board->peekRegister(bank + pcp::kReadIndex), board->peekRegister(bank + pcp::kWriteIndex));
}

}  // namespace
}  // namespace hlxq::testing

namespace hlxq::testing {
namespace {

using PdevCompletion = DisplayDriverTest;

// The engine device handed at completion is the one the memory client makes
// its per-process objects on: a client heap mapped into the process gets its
// clean-up object on the latest handle.
TEST_F(PdevCompletion, TheMemoryClientTakesTheEngineDevice) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_NE(Pdev()->rqmClient, nullptr);
    constexpr uint32_t kOtherDevice = 0x5A5A0;
    auto complete = reinterpret_cast<PFN_DrvCompletePDEV>(eng::Hook(INDEX_DrvCompletePDEV));
    // The hook is called directly with a handle of the test's own, which the memory client must
    // use from now on.
    complete(Pdev(), kOtherDevice);
    // The log is cleared after the completion call, so the handle found below can have been logged
    // only while the heap was being created.
    eng::ClearCallLog();
    uint32_t reply[8] = {};
    // The exclusive-or gives zero exactly when the reply is the success value 0x7FFFFFFF. The
    // leading 32 is the request's length, eight words.
    ASSERT_EQ(Private(kQsMemCreateHeap, {32, 0x270, 0, 0, 0, 0, 0, 0}, reply, sizeof reply) ^ 0x7FFFFFFF, 0)
        << LogText();
    EXPECT_TRUE(eng::CallLogHas("hdev=0x5A5A0")) << LogText();
}

}  // namespace
}  // namespace hlxq::testing
