// The mode table: its sources (the controller object's list, registry lists
// and timings), its order, its flags, and the list the operating system gets.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

// The controller object's list with its DAC limited to 235 MHz: the 178
// built-in entries whose clock is not above it and that are not interlaced
// (an entry with flag 0x80 needs the non-standard list), each at 8, 16 and
// 32 bpp. The limit leaves the table room for the other sources.
constexpr uint32_t kDacLimit = 23500;
constexpr uint32_t kControllerModes = 178 * 3;

VslModeRecord Mode(uint32_t w, uint32_t h, uint32_t bpp, uint32_t refresh) { return {0, w, h, bpp, refresh}; }

// 1360 x 768 at 60 Hz (85.5 MHz), negative syncs.
constexpr VslCrtcTiming kWxga{0xC, 1792, 1360, 1424, 112, 795, 768, 771, 6, 8550, 0, 0, 0, 0, {0, 0}};

class ModeTableTest : public VslTest {
protected:
    void SetUp() override {
        VslTest::SetUp();
        SetDword("HCUOPTION_MaxDACFreq", kDacLimit);
    }
    void TearDown() override {
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "HCUOPTION_MaxDACFreq");
        VslTest::TearDown();
    }
    std::vector<VslModeTableEntry> Table() {
        return std::vector<VslModeTableEntry>(H().modeTable, H().modeTable + H().modeCount);
    }
    const VslModeTableEntry* Find(uint32_t w, uint32_t h, uint32_t bpp, uint32_t refresh) {
        VslModeRecord m = Mode(w, h, bpp, refresh);
        uint32_t at = 0;
        return hooks_->findMode(&H(), &m, &at) ? &H().modeTable[at] : nullptr;
    }
    // Loads the default machine with registry values set, and builds the table.
    void Build(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& values,
               const platform::board::BoardConfig& board = DefaultBoard()) {
        ASSERT_EQ(Load(board), 0u);
        for (const auto& [name, bytes] : values) SetBinary(name, bytes);
        ASSERT_EQ(Initialize(), 1u);
    }
};

TEST_F(ModeTableTest, TheControllersModesAreSortedLargestFirstWithoutRepeats) {
    Build({});
    std::vector<VslModeTableEntry> t = Table();
    ASSERT_EQ(t.size(), kControllerModes);
    auto key = [](const VslModeRecord& m) {
        return std::vector<uint32_t>{m.width, m.height, m.bitsPerPixel, m.refreshRate};
    };
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GT(key(t[i - 1].Mode), key(t[i].Mode)) << i;
    EXPECT_EQ(t.front().Mode.width, 2048u);  // 2048 x 1280 at 60 Hz, 220.25 MHz
    EXPECT_EQ(t.back().Mode.width, 320u);
    // Both controllers accepted every mode.
    for (const auto& e : t) EXPECT_EQ(e.ControllerMask, 0x3u);
    // A two-function board leaves large-desktop modes to its second function.
    EXPECT_EQ(H().stateFlags & vslstate::kLargeDesktopModes, 0u);
}

// At the default board's 350 MHz the object lists 222 non-interlaced
// entries at three depths, 666 modes: the table stops at 640, losing the 26
// listed last (2048 x 1536 at four rates, 2048 x 1280 at five but the first
// depth of 60 Hz), and the second controller, whose list is the same, is
// still marked on every entry.
TEST_F(ModeTableTest, AFullTableKeepsTheFirstModesListedForBothControllers) {
    platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "HCUOPTION_MaxDACFreq");
    Build({});
    std::vector<VslModeTableEntry> t = Table();
    ASSERT_EQ(t.size(), 640u);
    EXPECT_TRUE(t.front().Mode.width == 2048 && t.front().Mode.height == 1280 && t.front().Mode.bitsPerPixel == 8 &&
                t.front().Mode.refreshRate == 60);
    EXPECT_EQ(Find(2048, 1280, 16, 60), nullptr);
    EXPECT_EQ(Find(2048, 1280, 8, 70), nullptr);
    EXPECT_EQ(Find(2048, 1536, 8, 60), nullptr);
    EXPECT_NE(Find(2048, 1152, 32, 85), nullptr);
    for (const auto& e : t) EXPECT_EQ(e.ControllerMask, 0x3u) << e.Mode.width << "x" << e.Mode.height;
    // A full table takes nothing from the registry's lists.
    vp::Unload();
    platform::board::RemoveBoard();
    Build({{"VSLNonStandardModesBCD", {0x13, 0x60, 0x07, 0x68, 0x00, 0x00, 0x00, 0x60}},
           {"VSLDTMCRTBCD1360x768x0x60", DtmValue(kWxga)}});
    EXPECT_EQ(H().modeCount, 640u);
    EXPECT_EQ(Find(1360, 768, 32, 60), nullptr);
}

// 1152 x 864 and 1280 x 960 never carry the odd-aspect flag; 1280 x 768 does.
TEST_F(ModeTableTest, OddAspectFlagFollowsTheSize) {
    Build({});
    struct Row {
        uint32_t w, h, flag;
    };
    const Row kRows[] = {{1152, 864, 0}, {1280, 960, 0}, {1280, 1024, 0}, {1280, 768, 0x8}, {1400, 1050, 0},
                         {640, 480, 0}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h);
        const VslModeTableEntry* e = Find(r.w, r.h, 16, 60);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Mode.flags & 0x8, r.flag);
    }
}

struct ListCase {
    const char* what;
    std::string value;
    std::vector<uint8_t> bytes;
};

TEST_F(ModeTableTest, RegistryListsBoundAndRestrictTheTable) {
    Build({{"VSLOPTION_MaxResBCD", {0x12, 0x80, 0x10, 0x24, 0, 0, 0, 0}}});
    for (const auto& e : Table()) {
        EXPECT_LE(e.Mode.width, 1280u);
        EXPECT_LE(e.Mode.height, 1024u);
    }
    EXPECT_NE(Find(1280, 1024, 32, 85), nullptr);  // the bound itself, at every depth and refresh
    vp::Unload();
    platform::board::RemoveBoard();

    Build({{"VSLOPTION_MinResBCD", {0x10, 0x24, 0x07, 0x68, 0x00, 0x16, 0, 0}},
           {"VSLOPTION_MaxResBCD", {0x12, 0x80, 0x10, 0x24}}});  // a bound of the wrong length is ignored
    for (const auto& e : Table()) {
        EXPECT_GE(e.Mode.width, 1024u);
        EXPECT_GE(e.Mode.bitsPerPixel, 16u);
    }
    EXPECT_NE(Find(1600, 1200, 32, 85), nullptr);
}

TEST_F(ModeTableTest, RestrictedModesAreNeverAddedAndDxModesAreTagged) {
    Build({{"VSLRestrictedModesBCD", {0x08, 0x00, 0x06, 0x00, 0, 0, 0, 0}},
           {"VSLDXModesBCD", {0x10, 0x24, 0x07, 0x68, 0x00, 0x16, 0x00, 0x60}}});
    for (const auto& e : Table()) EXPECT_FALSE(e.Mode.width == 800 && e.Mode.height == 600);
    EXPECT_EQ(Table().size(), kControllerModes - 13 * 3);  // 800 x 600 at thirteen rates
    EXPECT_EQ(Find(1024, 768, 16, 60)->Mode.flags & 0x2, 0x2u);
    EXPECT_EQ(Find(1024, 768, 16, 75)->Mode.flags & 0x2, 0u);
    EXPECT_EQ(Find(1024, 768, 32, 60)->Mode.flags & 0x2, 0u);
}

TEST_F(ModeTableTest, PlainListsServeWhenThePackedListIsEmpty) {
    // 800 x 600 as plain little-endian words.
    Build({{"VSLRestrictedModes", {0x20, 0x03, 0x58, 0x02, 0, 0, 0, 0}}});
    EXPECT_EQ(Find(800, 600, 16, 60), nullptr);
    EXPECT_NE(Find(1024, 768, 16, 60), nullptr);
}

// The base value and its numbered continuations fill one list; a missing
// "1" ends it even when "2" is there.
TEST_F(ModeTableTest, ListContinuationsStopAtTheFirstMissingNumber) {
    Build({{"VSLRestrictedModesBCD", {0x06, 0x40, 0x04, 0x80, 0, 0, 0, 0}},
           {"VSLRestrictedModesBCD2", {0x08, 0x00, 0x06, 0x00, 0, 0, 0, 0}}});
    EXPECT_EQ(Find(640, 480, 8, 60), nullptr);
    EXPECT_NE(Find(800, 600, 8, 60), nullptr);
    vp::Unload();
    platform::board::RemoveBoard();
    platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VSLRestrictedModesBCD2");
    Build({{"VSLRestrictedModesBCD", {0x06, 0x40, 0x04, 0x80, 0, 0, 0, 0}},
           {"VSLRestrictedModesBCD1", {0x08, 0x00, 0x06, 0x00, 0, 0, 0, 0}}});
    EXPECT_EQ(Find(640, 480, 8, 60), nullptr);
    EXPECT_EQ(Find(800, 600, 8, 60), nullptr);
}

TEST_F(ModeTableTest, NonStandardModesNeedAValidTimingValue) {
    const std::vector<uint8_t> kList = {0x13, 0x60, 0x07, 0x68, 0x00, 0x00, 0x00, 0x60};
    for (bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "one checksum bit wrong" : "valid");
        Build({{"VSLNonStandardModesBCD", kList}, {"VSLDTMCRTBCD1360x768x0x60", DtmValue(kWxga, corrupt)}});
        // The object takes no 24 bpp mode.
        EXPECT_EQ(Find(1360, 768, 24, 60), nullptr);
        for (uint32_t depth : {8u, 16u, 32u}) {
            const VslModeTableEntry* e = Find(1360, 768, depth, 60);
            if (corrupt) {
                EXPECT_EQ(e, nullptr) << depth;
                continue;
            }
            ASSERT_NE(e, nullptr) << depth;
            EXPECT_EQ(e->Mode.flags, 0x1080u) << depth;  // wide, timed
        }
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

// A mode that comes with its own timing is weighed with that timing; a
// listed mode with the built-in one. With 200 MB/s free: 1360 x 768 on its
// registry timing (1792 pixels a line at 85.5 MHz, d = 169, t = 223) needs
// (169 x bpp / 64 x 8 + 36) / 223 x 8550 / 100: 273.0 at 32 bpp, 143.4 at
// 16; 1024 x 768 at 60 (d = 127, t = 167, 65 MHz) 211.7 at 32, 112.9 at 16.
TEST_F(ModeTableTest, ATimedModeIsWeighedWithItsOwnTiming) {
    Build({{"VSLNonStandardModesBCD", {0x13, 0x60, 0x07, 0x68, 0x00, 0x00, 0x00, 0x60}},
           {"VSLDTMCRTBCD1360x768x0x60", DtmValue(kWxga)}});
    ASSERT_NE(Find(1360, 768, 32, 60), nullptr);
    for (uint32_t c = 0; c < H().controllerCount; ++c) H().controllers[c].ops->AvailableBandwidth = HcuFixed{200, 0};
    hooks_->buildModeTable(&H());
    struct Row {
        uint32_t w, h, bpp;
        bool kept;
    };
    const Row kRows[] = {{1360, 768, 32, false}, {1360, 768, 16, true}, {1360, 768, 8, true},
                         {1024, 768, 32, false}, {1024, 768, 16, true}};
    for (const Row& r : kRows)
        EXPECT_EQ(Find(r.w, r.h, r.bpp, 60) != nullptr, r.kept) << r.w << "x" << r.h << " at " << r.bpp;
}

TEST_F(ModeTableTest, EightBitModesCanBeLeftOut) {
    ASSERT_EQ(Load(), 0u);
    SetDword("VSLRULE_RESTRICTALL8BPPMODES", 1);
    ASSERT_EQ(Initialize(), 1u);
    EXPECT_EQ(H().modeCount, kControllerModes / 3 * 2);
    for (const auto& e : Table()) EXPECT_NE(e.Mode.bitsPerPixel, 8u);
}

TEST_F(ModeTableTest, DesktopListsAddTaggedModesAndViewOnlyTagsExistingOnes) {
    auto board = platform::board::BoardBuilder().with([](auto& c) {
        c.bios.lengthBlocks = 16;
        c.secondFunction = false;
        c.multiFunction = false;
    }).config();
    Build({{"VSLLargeDesktopModesBCD", {0x25, 0x60, 0x10, 0x24, 0x00, 0x32, 0x00, 0x60}},
           {"VSLVirtualDesktopModesBCD", {0x20, 0x48, 0x15, 0x36, 0x00, 0x16, 0x00, 0x60}},
           {"VSLViewOnlyModesBCD", {0x06, 0x40, 0x04, 0x80, 0x00, 0x00, 0x00, 0x75}}},
          board);
    // The controller object accepts a desktop at any size without a timing;
    // a large desktop belongs to the first controller alone.
    const VslModeTableEntry* large = Find(2560, 1024, 32, 60);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->Mode.flags, 0x4u | 0x8u);
    EXPECT_EQ(large->ControllerMask, 0x1u);
    const VslModeTableEntry* virtualDesktop = Find(2048, 1536, 16, 60);
    ASSERT_NE(virtualDesktop, nullptr);
    EXPECT_EQ(virtualDesktop->Mode.flags, 0x20000u);
    EXPECT_EQ(H().stateFlags & vslstate::kLargeDesktopModes, vslstate::kLargeDesktopModes);
    for (uint32_t depth : {8u, 16u, 32u}) {
        EXPECT_EQ(Find(640, 480, depth, 75)->TimingFlags & 0x40000000, 0x40000000u) << depth;
        EXPECT_EQ(Find(640, 480, depth, 60)->TimingFlags & 0x40000000, 0u) << depth;
    }
}

// Display masks: which displays can show a mode on each controller.
TEST_F(ModeTableTest, DisplayMasksFollowEachDisplaysLimits) {
    Build({{"VSL_DFPRestrictedModesBCD", {0x10, 0x24, 0x07, 0x68, 0, 0, 0, 0}}});
    struct Row {
        uint32_t w, h, refresh;
        uint32_t mask;  // CRT 0x1, TV 0x2, DFP 0x4
    };
    const Row kRows[] = {
        {640, 480, 60, 0x7},    {1280, 1024, 60, 0x5}, {1280, 1024, 85, 0x1},  // the panel stops at 75 Hz
        {1600, 1200, 60, 0x1},  {1024, 768, 60, 0x3},                         // restricted on the panel
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h << "@" << r.refresh);
        const VslModeTableEntry* e = Find(r.w, r.h, 32, r.refresh);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->DisplayMask0, r.mask);
        EXPECT_EQ(e->DisplayMask1, r.mask);
    }
    // The largest mode each display accepted (the CRT takes every mode of the table).
    EXPECT_EQ(H().displays[0].largestMode.width, 2048u);
    EXPECT_EQ(H().displays[0].largestMode.height, 2400u);
    EXPECT_EQ(H().displays[0].largestMode.refreshRate, 200u);  // 640 x 480 at 200 Hz, among others
    // The DFP's transmitter limit (108 MHz) admits 1360 x 768 at 60 Hz.
    EXPECT_EQ(H().displays[2].largestMode.width, 1360u);
}

TEST_F(ModeTableTest, TheOperatingSystemsListRunsFromTheSmallestMode) {
    Build({});
    uint32_t n = H().modeCount;
    std::vector<VideoModeInformation> list(n + 1);
    std::memset(list.data(), 0xEE, list.size() * sizeof(list[0]));
    EXPECT_EQ(hooks_->getVideoModeList(&H(), 0, list.data(), n - 1), 0u);
    EXPECT_EQ(list[0].Length, 0xEEEEEEEEu);  // nothing written
    ASSERT_EQ(hooks_->getVideoModeList(&H(), 0, list.data(), n), n);
    EXPECT_EQ(list[n].Length, 0xEEEEEEEEu);
    for (uint32_t k = 0; k < n; ++k) {
        const VideoModeInformation& v = list[k];
        const VslModeTableEntry& e = H().modeTable[v.ModeIndex];
        SCOPED_TRACE(k);
        EXPECT_EQ(v.ModeIndex, n - 1 - k);
        EXPECT_EQ(v.Length, 80u);
        EXPECT_EQ(v.VisScreenWidth, e.Mode.width);
        EXPECT_EQ(v.VideoMemoryBitmapHeight, e.Mode.height);
        EXPECT_EQ(v.BitsPerPlane, e.Mode.bitsPerPixel);
        EXPECT_EQ(v.Frequency, e.Mode.refreshRate);
        EXPECT_EQ(v.NumberOfPlanes, 1u);
        EXPECT_EQ(v.ScreenStride, 0u);
        EXPECT_EQ(v.XMillimeter, 320u);
        EXPECT_EQ(v.YMillimeter, 240u);
        EXPECT_EQ(v.AttributeFlags, e.Mode.bitsPerPixel == 8 ? 0xFu : 0x3u);
    }
    EXPECT_EQ(list[0].VisScreenWidth, 320u);
    EXPECT_EQ(list[0].BitsPerPlane, 8u);
    struct Masks {
        uint32_t depth, bits[3], masks[3];
    };
    const Masks kMasks[] = {{8, {6, 6, 6}, {0, 0, 0}},
                            {16, {5, 6, 5}, {0xF800, 0x7E0, 0x1F}},
                            {32, {8, 8, 8}, {0xFF0000, 0xFF00, 0xFF}}};
    for (const Masks& m : kMasks) {
        SCOPED_TRACE(m.depth);
        const VideoModeInformation* v = nullptr;
        for (const auto& x : list)
            if (x.BitsPerPlane == m.depth && x.Length == 80) v = &x;
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->NumberRedBits, m.bits[0]);
        EXPECT_EQ(v->NumberGreenBits, m.bits[1]);
        EXPECT_EQ(v->NumberBlueBits, m.bits[2]);
        EXPECT_EQ(v->RedMask, m.masks[0]);
        EXPECT_EQ(v->GreenMask, m.masks[1]);
        EXPECT_EQ(v->BlueMask, m.masks[2]);
    }
}

// A registry timing is searched once per mode and display kind; a miss is remembered.
TEST_F(ModeTableTest, RegistryTimingsAreReadOnceAndMissesRemembered) {
    Build({{"VSLDTMCRTBCD1024x768x0x60", DtmValue(kWxga)}});
    VslModeRecord m = Mode(1024, 768, 32, 60), other = Mode(800, 600, 32, 60), lcd = m;
    VslCrtcTiming t{};
    ASSERT_EQ(hooks_->getRegistryTiming(&H(), dtype::kCrt, &m, &t), 1u);
    EXPECT_EQ(std::memcmp(&t, &kWxga, sizeof(t)), 0);
    EXPECT_EQ(Find(1024, 768, 32, 60)->TimingFlags & 0x3, 0x3u);
    EXPECT_EQ(H().timingCache[0].width, 1024u);
    EXPECT_EQ(H().timingCache[0].flags, 0x2u);
    EXPECT_EQ(hooks_->getRegistryTiming(&H(), dtype::kDfp, &m, &t), 0u);  // no DFP value
    EXPECT_EQ(Find(1024, 768, 32, 60)->TimingFlags & 0xC, 0x4u);

    EXPECT_EQ(hooks_->getRegistryTiming(&H(), dtype::kCrt, &other, &t), 0u);
    SetBinary("VSLDTMCRTBCD800x600x0x60", DtmValue(kWxga));
    EXPECT_EQ(hooks_->getRegistryTiming(&H(), dtype::kCrt, &other, &t), 0u);  // searched before, not found
    EXPECT_EQ(hooks_->getRegistryTiming(&H(), dtype::kLcd, &lcd, &t), 0u);
    VslModeRecord absent = Mode(1360, 768, 32, 60);
    EXPECT_EQ(hooks_->getRegistryTiming(&H(), dtype::kCrt, &absent, &t), 0u);
}

TEST_F(ModeTableTest, NativeModesOfTheIdentificationBlocksJoinWithTheirRule) {
    ASSERT_EQ(Load(), 0u);
    SetDword("VSLRULE_ADDNATIVEMODESTOMODETABLE", 1);
    ASSERT_EQ(Initialize(), 1u);
    // The CRT's detailed timing is 1280 x 1024 at 75 Hz, the panel's at 60 Hz:
    // sizes the controller lists at 8, 16 and 32 bpp; a timing without a
    // depth is tried at every depth on each controller in turn, and the
    // object refuses 24 bpp. No variant is new, so none needs each display's
    // timing confirmed.
    EXPECT_EQ(H().modeCount, kControllerModes);
    for (uint32_t refresh : {60u, 75u}) {
        SCOPED_TRACE(refresh);
        EXPECT_EQ(Find(1280, 1024, 24, refresh), nullptr);
        for (uint32_t depth : {8u, 16u, 32u})
            EXPECT_EQ(Find(1280, 1024, depth, refresh)->TimingFlags & 0x80000000u, 0u) << depth;
    }
    // A depth no controller newly added in that call stays unconfirmed.
    EXPECT_EQ(Find(1280, 1024, 32, 85)->TimingFlags & 0x80000000u, 0u);
}


// Recomputing the display masks takes the saved display-map tables back when
// all of their chunks are present, and never over changes not yet written.
TEST_F(ModeTableTest, RecomputingTheMasksReloadsSavedMapTables) {
    Build({});
    constexpr uint8_t kObject = 0x5A, kSelect = 0xA5, kInMemory = 0x11;
    struct Case {
        const char* what;
        bool secondChunk;
        uint32_t pending;  // stateFlags: 0x02 object maps, 0x08 select maps to write
        uint8_t object, select;
    };
    const Case kCases[] = {
        {"both chunks", true, 0, kObject, kSelect},
        {"second chunk missing", false, 0, kInMemory, kInMemory},
        {"object maps not yet written", true, 0x02, kInMemory, kSelect},
        {"select maps not yet written", true, 0x08, kObject, kInMemory},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        for (const char* base : {"VSLObjectData", "VSLSelectObjectData"}) {
            const uint8_t fill = base[3] == 'O' ? kObject : kSelect;
            SetBinary(std::string(base) + "0", std::vector<uint8_t>(1024, fill));
            if (c.secondChunk) SetBinary(std::string(base) + "1", std::vector<uint8_t>(512, fill));
            else platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), std::string(base) + "1");
        }
        std::memset(H().objectData, kInMemory, sizeof(H().objectData));
        std::memset(H().selectObjectData, kInMemory, sizeof(H().selectObjectData));
        H().stateFlags = (H().stateFlags & ~0x0Au) | c.pending;
        hooks_->buildModeTable(&H());
        const uint8_t* object = H().objectData[0][0].bytes;
        const uint8_t* select = H().selectObjectData[0][0].bytes;
        EXPECT_EQ(object[0], c.object);
        EXPECT_EQ(object[1535], c.object);
        EXPECT_EQ(select[0], c.select);
        EXPECT_EQ(select[1535], c.select);
    }
}

// The second instance borrows the table only from what the building
// instance handed out; anything else changes nothing.
TEST_F(ModeTableTest, ASharedTableComesOnlyFromTheInstanceThatBuiltIt) {
    Build({});
    auto second = std::make_unique<Hvsl>();
    const VslModeTableShare& handed = H().modeShare;
    ASSERT_EQ(handed.owner, &H());
    const VslModeTableShare stray{nullptr, H().modeTable};
    const VslModeTableShare copy = handed;  // not the owner's own record
    struct Case {
        const char* what;
        Hvsl* into;
        const void* table;
    };
    const Case kRefused[] = {
        {"no context", nullptr, &handed},
        {"no table", second.get(), nullptr},
        {"no owner", second.get(), &stray},
        {"a copy of the record", second.get(), &copy},
        {"the builder itself", &H(), &handed},
    };
    const uint32_t builderFlags = H().stateFlags;
    for (const Case& c : kRefused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hooks_->setModeTableShared(c.into, c.table, 0x5), 0u);
        EXPECT_EQ(second->stateFlags, 0u);
        EXPECT_EQ(second->modeTable, nullptr);
        EXPECT_EQ(H().stateFlags, builderFlags);
    }
    ASSERT_EQ(hooks_->setModeTableShared(second.get(), &handed, 0x5), 1u);
    EXPECT_EQ(second->connectedMask, 0x5u);
    const uint32_t n = H().modeCount;
    std::vector<VideoModeInformation> list(n);
    ASSERT_EQ(hooks_->getVideoModeList(second.get(), 0, list.data(), n), n);
    EXPECT_EQ(list[0].VisScreenWidth, 320u);
    // A borrowed table is not handed on.
    auto third = std::make_unique<Hvsl>();
    second->modeShare = VslModeTableShare{second.get(), second->modeTable};
    EXPECT_EQ(hooks_->setModeTableShared(third.get(), &second->modeShare, 0x5), 0u);
}

}  // namespace
}  // namespace hlxqm::testing
