// The layer's registry values: what the first enable writes, the settings
// walk's order, chunk names and the default mode.
#include <optional>
#include <string>
#include <vector>

#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

// Checks how the display layer's settings reach the registry and come back from it. Enabling an
// instance writes the selection under the device key, where this helper reads it, giving nullopt
// for an absent value. Settings still marked as changed are handed out one record at a time by
// getNextSetting, which returns 0 for a record and 3 at the end. The remaining tests cover the
// naming and reading of tables split into chunks, and the choice of a default mode. The driver is
// loaded before hooks_ is used, and tests that work on the layer's state also initialize it first.
std::optional<std::vector<uint8_t>> Value(const std::string& name) {
    auto v = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), name);
    if (!v) return std::nullopt;
    return v->data;
}

// The default machine: CRT (0), TV (1, nothing attached), DFP (2).
TEST_F(VslTest, FirstEnableOnAnEmptyKeyWritesTheSelection) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    struct Expected {
        const char* name;
        size_t length;
        // Left empty where only the length is checked.
        std::optional<uint32_t> word;
    };
    // The object tables are 1536 bytes each and are stored as a 1024-byte chunk 0 and a 512-byte
    // chunk 1. The value 0x5 has bits 0 and 2 set, one for each attached display: the CRT and the
    // DFP.
    const Expected kValues[] = {
        {"VSLObjectData0", 1024, {}},       {"VSLObjectData1", 512, {}},
        {"VSLSelectObjectData0", 1024, {}}, {"VSLSelectObjectData1", 512, {}},
        {"VSLLastConnected", 4, 0x5},       {"VSLLastSelected", 4, 0x5},
        {"VSLLastTypes", 4, 0x0D},          {"VSLCurrentObjectData", 6, {}},
        {"VSLV9 CRT_MaxModeInfo", 20, {}},  {"VSLV9 DFP_MaxModeInfo", 20, {}},
    };
    for (const Expected& e : kValues) {
        SCOPED_TRACE(e.name);
        auto v = Value(e.name);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->size(), e.length);
        if (e.word) {
            EXPECT_EQ(Word(*v, 0), *e.word);
        }
    }
    // The map in force: controller 0 for instance 0, driving the CRT and the DFP.
    const std::vector<uint8_t> kCurrent = {1, 0x5, 0, 0, 0, 0};
    EXPECT_EQ(*Value("VSLCurrentObjectData"), kCurrent);
    // With nothing attached to the TV output, no largest mode is recorded for it.
    EXPECT_FALSE(Value("VSLV9 TV_MaxModeInfo").has_value());
}

TEST_F(VslTest, SettingsWalkHandsOutTheTablesInChunksThenEnds) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    ASSERT_EQ(hooks_->enableInstance(&H(), 0), 1u);
    std::vector<std::pair<std::string, uint32_t>> walked;
    vslesc::SettingRecord r{};
    uint32_t status = 0;
    // Thirteen records are expected. The limit of 40 turns a walk that never ends into a failed
    // comparison instead of a hang.
    for (int i = 0; i < 40 && (status = hooks_->getNextSetting(&H(), 0, &r)) == 0; ++i) {
        // The size describes the record itself and stays the same, while length tells how much of
        // its data is in use, here from 4 to 1024 bytes.
        EXPECT_EQ(r.size, 1288u);
        walked.emplace_back(r.name, r.length);
    }
    // The capture at the end of the selection marks both tables again; then
    // the controller adjustments, the overlay values the key did not hold
    // (alpha starts afresh with every stream and is never kept) and the run-time values.
    const std::vector<std::pair<std::string, uint32_t>> kOrder = {
        {"VSLObjectData0", 1024},     {"VSLObjectData1", 512},         {"VSLSelectObjectData0", 1024},
        {"VSLSelectObjectData1", 512}, {"VSLMT61_Index0", 16},          {"VSLMT61_Index1", 16},
        {"VSLOvlYUVBrightness", 512},  {"VSLOvlYUVContrast", 512},      {"VSLOvlYUVSaturation", 512},
        {"VSLOvlYUVHue", 512},         {"VSLOvlYUVGamma", 4},           {"VSLMT61TMDSiReducedBlanking", 4},
        {"VSLMT61TMDSiCoherentMode", 4}};
    EXPECT_EQ(walked, kOrder);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(r.length, 0u);
    // Asking again after the end gives the end again; the walk does not start over.
    EXPECT_EQ(hooks_->getNextSetting(&H(), 0, &r), 3u);
}

TEST_F(VslTest, SettingsWalkEmptiesOneDisplayBeforeTheNext) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Hvsl& h = H();
    vslesc::SettingRecord pending{};
    // Initializing leaves settings waiting. They are drained first so that the second walk shows
    // only what is marked below.
    while (hooks_->getNextSetting(&h, 0, &pending) == 0) {
    }
    // Two marks on each of two displays tell the possible orders apart: going by kind of record
    // would put both MaxModeInfo values last, going by display puts the CRT's before the DFP's
    // first record.
    h.displays[0].flags |= 0x4000 | dspflag::kRecordLargestMode;
    h.displays[2].flags |= 0x80 | dspflag::kRecordLargestMode;
    h.displays[0].largestMode = {0, 1600, 1200, 32, 85};
    std::vector<std::pair<std::string, uint32_t>> walked;
    vslesc::SettingRecord r{};
    while (hooks_->getNextSetting(&h, 0, &r) == 0) walked.emplace_back(r.name, r.length);
    const std::vector<std::pair<std::string, uint32_t>> kOrder = {
        {"VSLV9 CRT_Info", 772}, {"VSLV9 CRT_MaxModeInfo", 20}, {"VSLV9 DFP", 128}, {"VSLV9 DFP_MaxModeInfo", 20}};
    EXPECT_EQ(walked, kOrder);
}

// Gamma colours go out for the instance that asks; the power-state options
// and a changed controller adjustment take their places in the order.
TEST_F(VslTest, SettingsWalkGivesTheAskingInstanceItsGammaColours) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Hvsl& h = H();
    vslesc::SettingRecord r{};
    // Clears the records left by initialization, which would otherwise come ahead of the expected
    // ones.
    while (hooks_->getNextSetting(&h, 0, &r) == 0) {
    }
    // The three colours start at 0, 1000 and 2000, so the first word of a record shows which
    // colour it was taken from.
    for (uint32_t i = 0; i < kGammaEntries; ++i)
        h.instances[1].normalGamma[i] = {static_cast<uint16_t>(i), static_cast<uint16_t>(1000 + i),
                                         static_cast<uint16_t>(2000 + i), 0};
    // Green is left unmarked and must not appear in the walk.
    h.instances[1].flags |= instflag::kSaveGammaRed | instflag::kSaveGammaBlue;
    h.stateFlags |= vslstate::kWritePowerOptions;
    h.ecodriveOptions = 0x10001;
    h.controllers[1].flags |= ctlflag::kAdjustmentChanged;
    h.controllers[1].adjustmentValues[0] = 3;
    std::vector<std::pair<std::string, uint32_t>> walked;
    std::vector<uint32_t> firstWords;
    // Instance 0 is walked to its end first although only instance 1 has gamma marked, so the
    // records that belong to no single instance come out ahead of the gamma.
    for (uint32_t instance : {0u, 1u}) {
        while (hooks_->getNextSetting(&h, instance, &r) == 0) {
            walked.emplace_back(r.name, r.length);
            firstWords.push_back(Word(std::vector<uint8_t>(r.data, r.data + 8), 0));
        }
    }
    const std::vector<std::pair<std::string, uint32_t>> kOrder = {{"VSLMT61_Index1", 16},
                                                                  {"VSLEcodriveOptions", 4},
                                                                  {"VSLDriverGammaData_Index1Red", 512},
                                                                  {"VSLDriverGammaData_Index1Blue", 512}};
    EXPECT_EQ(walked, kOrder);
    // Red entries 0 and 1, blue entries 0 and 1.
    EXPECT_EQ(firstWords, (std::vector<uint32_t>{3, 0x10001, 0x10000, 2001u << 16 | 2000}));
    // Handing a colour out clears its mark, so the next walk does not give it again.
    EXPECT_EQ(h.instances[1].flags & (instflag::kSaveGammaRed | instflag::kSaveGammaBlue), 0u);
}

TEST_F(VslTest, ChunkNamesHaveNoLeadingZeros) {
    ASSERT_EQ(Load(), 0u);
    struct Case {
        uint32_t number;
        const char* name;
    };
    // Only leading zeros are dropped: 0 still gives one digit, and the zeros inside 1005 stay.
    const Case kCases[] = {{0, "VSLObjectData0"}, {1, "VSLObjectData1"}, {10, "VSLObjectData10"},
                           {1005, "VSLObjectData1005"}, {9999, "VSLObjectData9999"}};
    for (const Case& c : kCases) {
        char name[64];
        hooks_->makeIndexedName("VSLObjectData", c.number, name, sizeof(name));
        EXPECT_STREQ(name, c.name);
    }
    // Six bytes hold five characters and the terminator, so the name is cut inside the prefix and
    // the number is lost. A buffer must fit both, or different chunks end up with the same name.
    char small[6];
    hooks_->makeIndexedName("VSLObjectData", 7, small, sizeof(small));
    EXPECT_STREQ(small, "VSLOb");
}

TEST_F(VslTest, ChunkedTableReadsWholeOnlyWithBothChunks) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    std::vector<uint8_t> first(1024, 0x11), second(512, 0x22);
    SetBinary("VSLTestTable0", first);
    std::vector<uint8_t> buffer(1536, 0);
    // With chunk 1 absent the result is the 1024 bytes found, not 0, so a caller has to compare it
    // with the full size to know that the table is complete.
    EXPECT_EQ(hooks_->readChunkedValue(&H(), "VSLTestTable", buffer.data(), 1536), 1024u);
    EXPECT_EQ(buffer[1024], 0u);
    SetBinary("VSLTestTable1", second);
    EXPECT_EQ(hooks_->readChunkedValue(&H(), "VSLTestTable", buffer.data(), 1536), 1536u);
    // The last byte of each chunk shows that the second was placed directly behind the first.
    EXPECT_EQ(buffer[1023], 0x11);
    EXPECT_EQ(buffer[1535], 0x22);
}

TEST_F(VslTest, DefaultModeComesFromTheBcdValueWhenTheTableHasIt) {
    struct Case {
        std::vector<uint8_t> bcd;
        VslModeRecord expected;
    };
    // Each pair of bytes is four decimal digits, high byte first: 0x10 0x24 reads as 1024, 0x07
    // 0x68 as 768, 0x00 0x32 as 32 bits and 0x00 0x85 as 85 Hz. Changing one digit gives a width
    // of 1023, which no mode has.
    const Case kCases[] = {
        {{0x10, 0x24, 0x07, 0x68, 0x00, 0x32, 0x00, 0x85}, {0, 1024, 768, 32, 85}},
        // A mode the table lacks gives the analog default.
        {{0x10, 0x23, 0x07, 0x68, 0x00, 0x32, 0x00, 0x85}, {0, 640, 480, 16, 60}},
        // A short value is no value.
        {{0x10, 0x24, 0x07, 0x68, 0x00, 0x32}, {0, 640, 480, 16, 60}},
    };
    ASSERT_EQ(Load(), 0u);
    for (const Case& c : kCases) {
        SetBinary("VSLDefaultModeBCD", c.bcd);
        ASSERT_EQ(Initialize(), 1u);
        Hvsl& h = H();
        h.instances[0].flags = 0x10;
        // Builds the map by hand with bit masks: instance 0 uses controller 0, which drives
        // display 0.
        h.instanceControllers[0] = 0x1;
        h.controllers[0].displays = 0x1;  // the CRT alone
        hooks_->computeDefaultModes(&h);
        const VslModeRecord& m = h.instances[0].defaultMode;
        EXPECT_EQ(h.instances[0].defaultModeSet, 1u);
        EXPECT_EQ(m.width, c.expected.width);
        EXPECT_EQ(m.height, c.expected.height);
        EXPECT_EQ(m.bitsPerPixel, c.expected.bitsPerPixel);
        EXPECT_EQ(m.refreshRate, c.expected.refreshRate);
    }
}

TEST_F(VslTest, DefaultModeOfAPanelIsItsLargestMode) {
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    Hvsl& h = H();
    h.instances[0].flags = 0x10;
    h.instanceControllers[0] = 0x1;
    h.controllers[0].displays = 0x5;  // CRT and DFP: the panel decides
    h.displays[2].largestMode = {0, 1280, 1024, 32, 60};
    hooks_->computeDefaultModes(&h);
    const VslModeRecord& m = h.instances[0].defaultMode;
    EXPECT_EQ(m.width, 1280u);
    EXPECT_EQ(m.height, 1024u);
    // The panel supplies the size and refresh rate but not the depth: its largest mode has 32 bits
    // per pixel and the default still comes out at 16.
    EXPECT_EQ(m.bitsPerPixel, 16u);
    EXPECT_EQ(m.refreshRate, 60u);
}

}  // namespace
}  // namespace hlxqm::testing
