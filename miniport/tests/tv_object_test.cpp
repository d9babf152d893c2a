// The TV encoder object: which boards it finds an encoder on, the BIOS TV
// tables and options, the standards and their persistence, the mode rules,
// the encoder register paths, and (in tv_timing_test.cpp) the timing engine
// and the encoder programming.
#include <map>

#include "miniport/tests/tv_fixture.h"

namespace hlxqm::testing {
namespace {

TEST_F(TvObjectTest, EnableFillsTheTableForEachEncoderPath) {
    struct Case {
        const char* what;
        uint32_t family, deviceId;
        std::vector<std::pair<const char*, uint32_t>> options;
        uint32_t vipId;  // what the multimedia chip answers on the VIP bus
        uint32_t result;
        uint32_t kind, properties, exclusive, adjustments;
    };
    const Case kCases[] = {
        {"MT61 encoder core", kMt61, 0x6B21, {}, 0, 1, 7, 4, 0x50, 0x6401D7FC},
        {"MT61 offering overscan", kMt61, 0x6B21, {{"TVEnableOverscan", 1}}, 0, 1, 7, 4, 0x50, 0x6401F7FC},
        {"MT61 without the standard adjustment", kMt61, 0x6B21, {{"TVSettings", 0x10000}}, 0, 1, 7, 4, 0x50,
         0x640197FC},
        {"an MT61 board named with another family", kLt41, 0x6B21, {}, 0, 0, 0, 0, 0, 0},
        {"LT41 encoder core", kLt41, 0x1A41, {}, 0, 1, 7, 0, 0, 0x6401D7FC},
        {"KT51 with the multimedia chip on VIP", kKt51, 0x2A51, {}, 0x4D541C4E, 1, 7, 4, 0x10, 0x6401D7FC},
        {"KT51 with nothing on VIP", kKt51, 0x2A51, {}, 0, 0, 0, 0, 0, 0},
    };
    ASSERT_EQ(Load(), 0u);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ClearOptions();
        for (const auto& [name, value] : k.options) SetDword(name, value);
        Poke(33, k.vipId);
        Instance tv;
        ASSERT_EQ(Enable(Adapter(k.family, k.deviceId), &tv), k.result);
        if (k.result == 0) continue;
        EXPECT_STREQ(tv.object.DisplayObjectName, "TV_GDO");
        EXPECT_EQ(tv.object.DisplayType, dtype::kTv);
        EXPECT_EQ(tv.object.Version, 1u);
        EXPECT_EQ(tv.object.ObjectSpecific, k.kind);
        EXPECT_EQ(tv.object.DisplayProperties, k.properties);
        EXPECT_EQ(tv.object.ExclusiveDisplayTypes, k.exclusive);
        EXPECT_EQ(tv.object.DisplayAdjustmentMask, k.adjustments);
        EXPECT_EQ(tv.object.DisplayOperationMask, 0x800Bu);
    }
}

TEST_F(TvObjectTest, AForcedStandardSixIsNtscWithTheJapaneseBlackLevel) {
    ASSERT_EQ(Load(), 0u);
    SetDword("TVSettings", 1);
    SetDword("TVForceStandard", 6);
    Instance tv;
    ASSERT_EQ(Enable(Adapter(), &tv), 1u);
    EXPECT_EQ(tv.context.tv.standard, 0u);
    EXPECT_EQ(tv.context.tv.flags & 0x2000u, 0x2000u);
    EXPECT_EQ(tv.context.tv.supportedStandards1, 0x2u);
    EXPECT_EQ(tv.context.tv.supportedStandards2, 0x2u);
    AdjustmentRange r{};
    ASSERT_EQ(tv.object.ranges[34 - 17](&tv.context, &r), 1u);
    EXPECT_EQ(r.value, 0x2);
    EXPECT_EQ(r.upper, 0x2);
    // Standard 7 has no parameter set: no TV.
    SetDword("TVForceStandard", 7);
    Instance none;
    EXPECT_EQ(Enable(Adapter(), &none), 0u);
}

TEST_F(TvObjectTest, TheBiosTvTableGivesStandardsAndCrystal) {
    struct Case {
        const char* what;
        uint8_t version;
        uint16_t length;
        uint8_t crystal, standards1, standards2;
        uint32_t result, crystalIndex, offered;
    };
    const Case kCases[] = {
        {"NTSC and PAL", 1, 12, 3, 0x21, 0, 1, 3, 0x9},
        // The second byte's standards come first when it has any.
        {"NTSC-J in the second byte", 1, 12, 1, 0x21, 0x10, 1, 1, 0x2},
        {"bits 6 and 7 on an encoder core", 1, 12, 3, 0xC0, 0, 1, 3, 0x2010},
        {"PAL and its relatives", 1, 12, 3, 0x02, 0, 1, 3, 0xBE8},
        {"no standards: everything offered", 1, 12, 3, 0, 0, 1, 3, 0x3FFF},
        {"another table version: everything offered", 2, 12, 3, 0x21, 0, 1, 0, 0x3FFF},
        {"a crystal the encoder does not know", 1, 12, 5, 0x21, 0, 0, 0, 0},
        {"a table too short", 1, 11, 3, 0x21, 0, 0, 0, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        auto config = BoardWithOutputs(0x0D, 0x09);
        config.bios.tvTableVersion = k.version;
        config.bios.tvTableLength = k.length;
        config.bios.tvCrystal = k.crystal;
        config.bios.tvStandards1 = k.standards1;
        config.bios.tvStandards2 = k.standards2;
        ASSERT_EQ(Load(config), 0u);
        Instance tv;
        ASSERT_EQ(Enable(Adapter(), &tv), k.result);
        if (k.result == 1) {
            EXPECT_EQ(tv.context.tv.referenceClock, k.crystalIndex);
            AdjustmentRange r{};
            tv.object.ranges[34 - 17](&tv.context, &r);
            EXPECT_EQ(r.upper, static_cast<int32_t>(k.offered));
        }
        Unload();
    }
    // A board without a TV output has no table.
    ASSERT_EQ(Load(BoardWithOutputs(0x09, 0x09)), 0u);
    Instance tv;
    EXPECT_EQ(Enable(Adapter(), &tv), 0u);
}

TEST_F(TvObjectTest, RomTablesPastTheImageEndAreMissing) {
    auto config = BoardWithOutputs(0x0D, 0x09);
    auto image = platform::board::BuildBiosImage([&] {
        auto bios = config.bios;
        bios.lengthBlocks = 0;
        bios.hasTvTable = true;
        bios.tvsByte5 = 0x60;
        bios.tvsConfigRegister = 0x44;
        return bios;
    }());
    const uint32_t header = image.header, size = static_cast<uint32_t>(image.bytes.size());
    struct Case {
        const char* what;
        uint32_t at;
        uint16_t value;
        uint32_t result;
        uint32_t configRegister;
    };
    const Case kCases[] = {
        {"as built", header, image.read16(header), 1, 0x44},
        {"the TV table's last bytes cut off", header + 0x32, static_cast<uint16_t>(size - 8), 0, 0},
        {"the \"$TVS\" record past the end", header + 62, static_cast<uint16_t>(size - 2), 1, 0},
        {"the pointer table past the end", 0x48, static_cast<uint16_t>(size - 1), 0, 0},
    };
    ASSERT_LE(size, 0xFFFFu);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        auto patched = image;
        patched.patch16(k.at, k.value);
        config.romOverride = true;
        config.romImage = patched.bytes;
        ASSERT_EQ(Load(config), 0u);
        Instance tv;
        ASSERT_EQ(Enable(Adapter(), &tv), k.result);
        if (k.result) {
            EXPECT_EQ(tv.context.tv.biosConfigRegister, k.configRegister);
        }
        Unload();
    }
}

// The oldest boards size their encoder's FIFO from the memory clock, which
// needs the BIOS reference divider.
TEST_F(TvObjectTest, AZeroReferenceDividerLeavesTheOldestBoardsWithoutTv) {
    for (uint16_t divider : {uint16_t{12}, uint16_t{0}}) {
        SCOPED_TRACE(divider);
        auto config = BoardWithOutputs(0x0D, 0x09);
        auto image = platform::board::BuildBiosImage([&] {
            auto bios = config.bios;
            bios.lengthBlocks = 0;
            bios.hasTvTable = true;
            return bios;
        }());
        image.patch16(image.tvPllInfo + 28, divider);
        config.romOverride = true;
        config.romImage = image.bytes;
        ASSERT_EQ(Load(config), 0u);
        Poke(31, 27);  // the encoder's identification byte on the I2C data register
        Instance tv;
        EXPECT_EQ(Enable(Adapter(1, 0x1010), &tv), divider ? 1u : 0u);
        if (divider) {
            EXPECT_EQ(tv.context.tv.encoderId, 27u);
        }
        Unload();
    }
}

TEST_F(TvObjectTest, ModesAreTheTableEntriesAtFiftyOrSixtyHertz) {
    struct Case {
        const char* what;
        uint32_t family, deviceId, identification;  // I2C identification byte (external encoders)
        std::vector<std::pair<const char*, uint32_t>> options;
        VslModeRecord mode;
        uint32_t expected;
    };
    const Case kCases[] = {
        {"640x480 at 60", kMt61, 0x6B21, 0, {}, {0, 640, 480, 32, 60}, 1},
        {"640x480 at 50", kMt61, 0x6B21, 0, {}, {0, 640, 480, 32, 50}, 1},
        {"640x480 at 75", kMt61, 0x6B21, 0, {}, {0, 640, 480, 32, 75}, 0},
        {"704x480 is listed but not valid", kMt61, 0x6B21, 0, {}, {0, 704, 480, 32, 60}, 0},
        {"848x480", kMt61, 0x6B21, 0, {}, {0, 848, 480, 32, 60}, 1},
        {"1280x1024 is not a TV mode", kMt61, 0x6B21, 0, {}, {0, 1280, 1024, 32, 60}, 0},
        {"1024x768 on an encoder core", kMt61, 0x6B21, 0, {}, {0, 1024, 768, 32, 60}, 1},
        {"1024x768 disabled", kMt61, 0x6B21, 0, {{"TVDisableModes", 1}}, {0, 1024, 768, 32, 60}, 0},
        {"KT51 1024x768 without its flag", kKt51, 0x2A51, 0, {}, {0, 1024, 768, 32, 60}, 0},
        {"KT51 1024x768 with its flag", kKt51, 0x2A51, 0, {{"TVKT51Flag", 1}}, {0, 1024, 768, 32, 60}, 1},
        {"KT51 1024x768 with its flag, disabled", kKt51, 0x2A51, 0, {{"TVKT51Flag", 1}, {"TVDisableModes", 1}},
         {0, 1024, 768, 32, 60}, 0},
        {"encoder 26 720x480", 1, 0x1010, 26, {}, {0, 720, 480, 32, 60}, 0},
        {"encoder 26 848x480", 1, 0x1010, 26, {}, {0, 848, 480, 32, 60}, 0},
        {"encoder 26 640x480", 1, 0x1010, 26, {}, {0, 640, 480, 32, 60}, 1},
        {"1024x480 on an external encoder", 1, 0x1010, 26, {}, {0, 1024, 480, 32, 60}, 0},
    };
    ASSERT_EQ(Load(), 0u);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ClearOptions();
        for (const auto& [name, value] : k.options) SetDword(name, value);
        Poke(33, 0x4D541C4E);
        Poke(31, k.identification);
        Instance tv;
        ASSERT_EQ(Enable(Adapter(k.family, k.deviceId), &tv), 1u);
        EXPECT_EQ(tv.object.IsModeSupported(&tv.context, &k.mode, 0), k.expected);
    }
}

TEST_F(TvObjectTest, AStandardChangeIsPersistedAndAnsweredByTheBiosMasks) {
    ASSERT_EQ(Load(), 0u);
    Instance tv;
    ASSERT_EQ(Enable(Adapter(), &tv), 1u);
    auto set = tv.object.setters65[69 - 65];
    ASSERT_NE(set, nullptr);
    struct Step {
        const char* what;
        uint32_t bit;
        uint32_t result;
        bool written;
        uint32_t index, ntscJ, scratch;  // the registry values and the BIOS scratch byte
    };
    // The default board's BIOS offers NTSC and PAL in its first mask.
    const Step kSteps[] = {
        {"PAL", 0x8, 1, true, 1, 0, 2},
        {"PAL again: nothing changes", 0x8, 2, false, 0, 0, 2},
        {"PAL-M, not offered", 0x1000, 2, true, 2, 0, 3},
        {"NTSC-J", 0x2, 2, true, 0, 1, 5},
        {"NTSC", 0x1, 1, true, 0, 0, 1},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.what);
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "TVLastStandardSet");
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "TVNTSCJFlagStatus");
        EXPECT_EQ(set(&tv.context, static_cast<int32_t>(s.bit), 0), s.result);
        auto index = Stored("TVLastStandardSet");
        auto ntscJ = Stored("TVNTSCJFlagStatus");
        ASSERT_EQ(index.has_value(), s.written);
        ASSERT_EQ(ntscJ.has_value(), s.written);
        if (s.written) {
            EXPECT_EQ(*index, s.index);
            EXPECT_EQ(*ntscJ, s.ntscJ);
        }
        EXPECT_EQ((Reg(42 / 4) >> 16) & 0xFF, s.scratch);
    }
}

TEST_F(TvObjectTest, TheContrastDefaultFollowsTheLastStandardSet) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, uint32_t>> values;
        int32_t expected;
    };
    const Case kCases[] = {
        {"nothing stored: the encoder core's default", {}, 88},
        {"PAL last", {{"TVLastStandardSet", 1}, {"TVContrastDefaultPAL", 70}, {"TVContrastDefaultNTSC", 77}}, 70},
        {"NTSC last", {{"TVLastStandardSet", 0}, {"TVContrastDefaultPAL", 70}, {"TVContrastDefaultNTSC", 77}}, 77},
        {"NTSC-J last",
         {{"TVLastStandardSet", 0}, {"TVNTSCJFlagStatus", 1}, {"TVContrastDefaultNTSCJ", 66},
          {"TVContrastDefaultNTSC", 77}},
         66},
        // PAL-M is not offered, so the current standard (NTSC) decides.
        {"PAL-M last", {{"TVLastStandardSet", 2}, {"TVContrastDefaultNTSC", 77}}, 77},
    };
    ASSERT_EQ(Load(), 0u);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ClearOptions();
        for (const auto& [name, value] : k.values) SetDword(name, value);
        Instance tv;
        ASSERT_EQ(Enable(Adapter(), &tv), 1u);
        AdjustmentRange r{};
        ASSERT_EQ(tv.object.ranges[20 - 17](&tv.context, &r), 1u);
        EXPECT_EQ(r.value, k.expected);
        EXPECT_EQ(r.lower, 20);
        EXPECT_EQ(r.upper, 100);
    }
    // A last standard other than NTSC and PAL reads no default.
    ClearOptions();
    SetDword("TVSettings", 1);
    SetDword("TVForceStandard", 4);
    SetDword("TVLastStandardSet", 4);
    SetDword("TVContrastDefaultNTSC", 77);
    SetDword("TVContrastDefaultPAL", 70);
    Instance tv;
    ASSERT_EQ(Enable(Adapter(), &tv), 1u);
    AdjustmentRange r{};
    tv.object.ranges[20 - 17](&tv.context, &r);
    EXPECT_EQ(r.value, 88);
}

// The encoder state dump reads each encoder register from its dword of the
// encoder core's block (register 0x04, not in the block, is dword 4).
TEST_F(TvObjectTest, TheStateDumpReadsEachEncoderRegisterFromItsDword) {
    ASSERT_EQ(Load(), 0u);
    Instance tv;
    ASSERT_EQ(Enable(Adapter(), &tv), 1u);
    struct Row {
        uint32_t word, dword;
    };
    // Words 2-8: 0x12, 0x20, 0x21, 0x25, 0x26, 0x2B, 0x2C; 14-22: 0x71, 0x73,
    // 0x75, 0x79, 0x7A, 0x80, 0x90, 0xA0, 0x04; 23: dword 22.
    const Row kRows[] = {{2, 513},   {3, 515},   {4, 516},   {5, 520},   {6, 521},   {7, 526},  {8, 527},
                         {14, 532},  {15, 534},  {16, 536},  {17, 538},  {18, 539},  {19, 540}, {20, 546},
                         {21, 547},  {22, 4},    {23, 22}};
    for (const Row& r : kRows) Poke(r.dword, 0x00010100u * (r.word + 1) & 0x3FFFFF1Fu);
    uint8_t out[164] = {};
    EXPECT_EQ(tv.object.ObjectCommand(&tv.context, nullptr, out), 0u);
    uint32_t w[41];
    std::memcpy(w, out, sizeof w);
    EXPECT_EQ(w[0], 164u);
    EXPECT_EQ(w[1], 0u);
    for (const Row& r : kRows) EXPECT_EQ(w[r.word], 0x00010100u * (r.word + 1) & 0x3FFFFF1Fu) << r.word;
    EXPECT_EQ(w[27], 27000000u);  // the crystal
    EXPECT_EQ(w[28], 3u);         // the encoder core
    EXPECT_EQ(w[29], kMt61);
    EXPECT_EQ(w[30], 0u);         // the controller
}

// An older board pair reads its encoder bus inverted; a 32-bit register is
// read byte by byte in the order D + 2, D + 3, D + 1, D.
TEST_F(TvObjectTest, I2cReadsTakeTheBytesInOrderAndUndoTheInversion) {
    ASSERT_EQ(Load(), 0u);
    constexpr uint32_t kAddress = 50, kData = 51;
    board_->forceBits(kData, 0xFFFFFFFF, 0x1B ^ 0x81);
    SetDword("TVSettings", 1);  // no BIOS tables of that line on this board
    Instance tv;
    ASSERT_EQ(Enable(Adapter(kKt51, 0x2A58), &tv), 1u);
    EXPECT_EQ(tv.context.tv.encoderId, 27u);
    EXPECT_EQ(tv.object.ObjectSpecific, 2u);
    board_->clearLog();
    uint8_t out[164] = {};
    tv.object.ObjectCommand(&tv.context, nullptr, out);
    uint32_t first = 0;
    std::memcpy(&first, out + 8, 4);
    EXPECT_EQ(first, 0x1B1B1B1Bu);
    std::vector<uint32_t> addresses;
    for (const auto& a : board_->writeLog())
        if (a.index == kAddress && addresses.size() < 5) addresses.push_back(a.value & 0xFF);
    const uint32_t select = tv.context.tv.image.i2cSelect, d = tv.context.tv.image.i2cData;
    EXPECT_EQ(addresses, (std::vector<uint32_t>{select, d + 2, d + 3, d + 1, d}));
}

// A VIP port that never leaves busy fails each access after 100 ms of
// board time instead of hanging the enable.
TEST_F(TvObjectTest, ABusyVipPortGivesUpInBoundedTime) {
    ASSERT_EQ(Load(), 0u);
    Poke(33, 0x4D541C4E);
    board_->forceBits(784, 0, 0x2000);
    const uint64_t before = board_->now();
    Instance tv;
    EXPECT_EQ(Enable(Adapter(kKt51, 0x2A51), &tv), 0u);
    const uint64_t waited = board_->now() - before;
    // Four slots probed, each giving up after 100 ms.
    EXPECT_GE(waited, 4 * 100000u);
    EXPECT_LT(waited, 4 * 110000u);
}

// Family 39's encoder takes its DAC control at the start of a vertical
// blank: power-on and load sensing wait for the blank bit (bit 11 of dword
// 262, bit 0 while dword 297 bit 9 is clear) to clear and then set, at most
// 50,000 reads each, and only then write register 0xA0 (through the index
// pair, dwords 285 and 295). Family 38 writes at once.
TEST_F(TvObjectTest, FamilyThirtyNineWritesItsDacControlAtTheBlank) {
    enum Op { kPowerOn, kDetect };
    struct Case {
        const char* what;
        uint32_t family;  // before the object renames it (10 -> 39, 9 -> 38)
        Op op;
        uint32_t select;                 // dword 297
        uint32_t blink, setReads, clearReads;  // the blank bit as the board shows it
        uint32_t held;                   // or bits held set
        size_t reads;                    // reads of dword 262 before the write
        uint32_t written;                // register 0xA0's new value
    };
    // Blinking 3 set then 5 clear: 4 reads to see it clear (the fourth), 5
    // more until it sets again (the ninth read). A bit that never moves
    // costs one bound: 50,000 reads plus the one that passes the other wait.
    // Power-on writes 0xA0 & ~8 (0x1F -> index pair reads 0x0C -> 0x04);
    // sensing writes 275.
    const Case kCases[] = {
        {"bit 11 blinking", 10, kPowerOn, 0x200, 0x800, 3, 5, 0, 9, 0x04},
        {"bit 0 blinking, select clear", 10, kPowerOn, 0, 0x1, 3, 5, 0, 9, 0x04},
        {"bit 11 blinking but bit 0 selected", 10, kPowerOn, 0, 0x800, 3, 5, 0, 50001, 0x04},
        {"bit 11 stuck set", 10, kPowerOn, 0x200, 0, 0, 0, 0x800, 50001, 0x04},
        {"sensing, bit 11 blinking", 10, kDetect, 0x200, 0x800, 3, 5, 0, 9, 275},
        {"family 38 does not wait", 9, kPowerOn, 0x200, 0x800, 3, 5, 0, 0, 0x04},
    };
    ASSERT_EQ(Load(), 0u);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ClearOptions();
        SetDword("TVSettings", 1);
        Instance tv;
        ASSERT_EQ(Enable(Adapter(k.family, 0x5A10), &tv), 1u);
        ASSERT_EQ(tv.context.tv.family, k.family == 10 ? 39u : 38u);
        Poke(297, k.select);
        Poke(295, 0x1F);
        board_->forceBits(262, 0, k.held);
        board_->blinkBits(262, k.blink, k.setReads, k.clearReads);
        board_->clearLog();
        if (k.op == kPowerOn) tv.object.SetPowerState(&tv.context, 1);
        else tv.object.DetectDisplay(&tv.context);
        board_->forceBits(262, 0, 0);
        board_->blinkBits(262, 0, 0, 0);
        const auto log = board_->accessLog();
        size_t reads = 0, lastRead = 0;
        for (size_t i = 0; i < log.size(); ++i)
            if (!log[i].write && log[i].index == 262) ++reads, lastRead = i;
        EXPECT_EQ(reads, k.reads);
        // The DAC control is the first data write after the waits, to index 0xA0.
        size_t i = reads ? lastRead + 1 : 0;
        uint32_t index = 0;
        for (; i < log.size(); ++i) {
            if (log[i].write && log[i].index == 285) index = log[i].value & 0xFF;
            if (log[i].write && log[i].index == 295 && index == 0xA0 && (reads || log[i].value == k.written)) break;
        }
        ASSERT_LT(i, log.size());
        EXPECT_EQ(log[i].value, k.written);
    }
}

// The external encoder's FIFO: 320 x 200 on encoder 26 outside PAL takes
// the fixed watermarks 0x17171717 in both registers (0x50, 0x51) and 2 in
// bits 8-10 of register 0x34; PAL and the other modes are computed. The
// encoder sits on the I2C bus (address dword 30, data dword 31): a register
// write is the select address with the register number, then its four bytes
// at the data addresses D to D + 3.
TEST_F(TvObjectTest, EncoderTwentySixShowsItsSmallestModeWithFixedWatermarks) {
    struct Case {
        const char* what;
        uint32_t forcedStandard;  // TVForceStandard
        uint32_t width, height;
        bool fixed;
    };
    const Case kCases[] = {
        {"NTSC 320x200", 0, 320, 200, true},
        {"PAL-M 320x200", 2, 320, 200, true},
        {"PAL 320x200", 1, 320, 200, false},
        {"NTSC 640x480", 0, 640, 480, false},
    };
    ASSERT_EQ(Load(), 0u);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        ClearOptions();
        SetDword("TVSettings", 1);
        SetDword("TVForceStandard", k.forcedStandard);
        Poke(33, 0x4D541C4E);
        Poke(31, 26);
        Instance tv;
        ASSERT_EQ(Enable(Adapter(1, 0x1010), &tv), 1u);
        ASSERT_EQ(tv.context.tv.encoderId, 26u);
        ASSERT_TRUE(tv.context.tv.flags & 0x80000);  // the external path, with its FIFO
        board_->clearLog();
        TimingRequests asked;
        const VslModeRecord mode{0, k.width, k.height, 32, 60};
        ASSERT_EQ(tv.object.SetDisplayMode(&tv.context, &mode, 0, &RecordTiming, &asked), 1u);
        // The last value written to each encoder register, from the bus traffic.
        const uint32_t select = tv.context.tv.image.i2cSelect, d = tv.context.tv.image.i2cData;
        uint32_t address = 0, reg = 0, bytes[4] = {};
        std::map<uint32_t, uint32_t> last;
        for (const auto& a : board_->writeLog()) {
            if (a.index == 30) address = a.value & 0xFF;
            if (a.index != 31) continue;
            if (address == select) reg = a.value & 0xFF;
            if (address < d || address > d + 3) continue;
            bytes[address - d] = a.value & 0xFF;
            if (address == d + 3) last[reg] = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
        }
        ASSERT_TRUE(last.count(0x50) && last.count(0x51) && last.count(0x34));
        EXPECT_EQ(last[0x50] == 0x17171717u && last[0x51] == 0x17171717u, k.fixed)
            << std::hex << last[0x50] << " " << last[0x51];
        if (k.fixed) {
            EXPECT_EQ(last[0x34] >> 8 & 7, 2u);
        }
        Unload();
        ASSERT_EQ(Load(), 0u);
    }
}

// After the mode set the external encoder's FIFO is sized from the pixel PLL
// the encoder holds (register 0x31: reference in bits 0-7, feedback in bits
// 8-16), and the context keeps those dividers: the state record's pixel
// divider word is reference | feedback << 16. The encoder here answers 0x1A
// in every byte, so reference 0x1A and feedback 0x1A.
TEST_F(TvObjectTest, TheFifoKeepsThePixelPllTheEncoderHolds) {
    ASSERT_EQ(Load(), 0u);
    ClearOptions();
    SetDword("TVSettings", 1);
    Poke(33, 0x4D541C4E);
    board_->forceBits(31, 0xFFFFFFFF, 26);  // the I2C data register: every byte read is 26
    Instance tv;
    ASSERT_EQ(Enable(Adapter(1, 0x1010), &tv), 1u);
    ASSERT_EQ(tv.context.tv.encoderId, 26u);
    TimingRequests asked;
    const VslModeRecord mode{0, 640, 480, 32, 60};
    ASSERT_EQ(tv.object.SetDisplayMode(&tv.context, &mode, 0, &RecordTiming, &asked), 1u);
    uint32_t record[41] = {};
    tv.object.ObjectCommand(&tv.context, nullptr, record);
    EXPECT_EQ(record[26], 0x1Au | 0x1Au << 16);  // after dword 22, the route word and the encoder PLL
    board_->forceBits(31, 0, 0);
}

// ---- the controller timing handed back to VSL ----

// A controller's CRTC registers as the TV object reads them: totals (total
// in the low field, display end in the high one), syncs (start low, width
// from bit 16), borders.
struct CrtcImage {
    uint32_t hTotal, hSync, vTotal, vSync, hBorder, vBorder;
};
// 640 x 480: 100 characters by 525 lines, vertical sync at line 490 for 2
// lines; the other image moves it to line 500, and the horizontal sync from
// character 83 to 87.
constexpr CrtcImage kCrtc = {99 | 79u << 16, 83 << 3 | 12u << 16, 524 | 479u << 16, 490 | 2u << 16, 0, 0};
constexpr CrtcImage kMovedCrtc = {99 | 79u << 16, 87 << 3 | 12u << 16, 524 | 479u << 16, 500 | 2u << 16, 0, 0};

class TvCrtcTest : public TvObjectTest {
protected:
    void PokeCrtc(uint32_t totals, uint32_t borders, const CrtcImage& c) {
        Poke(totals, c.hTotal);
        Poke(totals + 1, c.hSync);
        Poke(totals + 2, c.vTotal);
        Poke(totals + 3, c.vSync);
        Poke(borders, c.hBorder);
        Poke(borders + 1, c.vBorder);
    }
    // Both places a family may keep controller 0's registers, then a mode
    // set as VSL makes it (the commit programs the on-die encoders); the
    // last timing record the object handed back.
    TimingAdjustmentRecord ModeSet(Instance& tv, const CrtcImage& first, const CrtcImage& indirect,
                                   uint32_t width = 640, uint32_t height = 480) {
        PokeCrtc(128, 141, first);
        PokeCrtc(256, 273, indirect);
        TimingRequests asked;
        const VslModeRecord mode{0, width, height, 32, 60};
        tv.object.SetDisplayMode(&tv.context, &mode, 0, &RecordTiming, &asked);
        tv.object.AfterSetMode(&tv.context, 0);
        tv.object.CommitAdjustments(&tv.context);
        EXPECT_FALSE(asked.records.empty());
        return asked.records.empty() ? TimingAdjustmentRecord{} : asked.records.back();
    }
    // A board of the family with the object enabled on it.
    struct Board {
        const char* what;
        uint32_t family, deviceId;
        uint32_t vipId;    // what the multimedia chip answers on the VIP bus
        uint32_t encoder;  // what the external encoder answers on its bus
    };
    bool Up(const Board& b, Instance* tv) {
        ClearOptions();
        SetDword("TVSettings", 1);
        Poke(33, b.vipId);
        Poke(31, b.encoder);
        return Enable(Adapter(b.family, b.deviceId), tv) == 1u;
    }
    void Next() {
        Unload();
        ASSERT_EQ(Load(), 0u);
    }
};

constexpr uint32_t kVip = 0x4D541C4E;

// Each family's record follows its own registers and ignores the other
// place: the on-die families and KT51 read dwords 128-131, 141 and 142, the
// other external-encoder families too, and the indirect families (38, 39),
// like any family outside both groups, the bank at 256-259, 273 and 274.
TEST_F(TvCrtcTest, EachFamilyTimesTheControllerFromItsOwnRegisters) {
    struct Case {
        Board board;
        uint32_t family;  // after the object's renaming
        bool indirectBank;
    };
    const Case kCases[] = {
        {{"MT61", kMt61, 0x6B21, 0, 0}, kMt61, false},
        {{"LT41", kLt41, 0x1A41, 0, 0}, kLt41, false},
        {{"family 4", 4, 0x4C42, 0, 0}, 4, false},
        {{"KT51", kKt51, 0x2A51, kVip, 0}, kKt51, false},
        {{"family 1, encoder 26", 1, 0x1010, kVip, 26}, 1, false},
        {{"family 38", 9, 0x5A10, 0, 0}, 38, true},
        {{"family 39", 10, 0x5A10, 0, 0}, 39, true},
    };
    ASSERT_EQ(Load(), 0u);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.board.what);
        Instance tv;
        ASSERT_TRUE(Up(k.board, &tv));
        ASSERT_EQ(tv.context.tv.family, k.family);
        const TimingAdjustmentRecord base = ModeSet(tv, kCrtc, kCrtc);
        const TimingAdjustmentRecord moved = k.indirectBank ? ModeSet(tv, kCrtc, kMovedCrtc) : ModeSet(tv, kMovedCrtc, kCrtc);
        const TimingAdjustmentRecord ignored = k.indirectBank ? ModeSet(tv, kMovedCrtc, kCrtc) : ModeSet(tv, kCrtc, kMovedCrtc);
        EXPECT_NE(moved.vSyncStart, base.vSyncStart) << "its own registers were not read";
        EXPECT_EQ(ignored.vSyncStart, base.vSyncStart) << "another family's registers were read";
        EXPECT_EQ(ignored.hSyncStart, base.hSyncStart);
        Next();
    }
}

// MT61's record at 640 x 480 NTSC, where the vertical sync start is the one
// field worked out from the controller's registers. The search gives V = 600
// lines (H = 760); from the 12-bit fields F = 490, w = 2, J = 479, T = 524
// and borders f = g = 0: K = T - f - F - w = 32, n = F - J - g = 11, so
// q = 0 and r = 11; M = (V - 1) - J - f - g - w = 118, and
// N = J + g + M q + (M r + (K + M) / 2 + 1) / (K + M) = 479 + 1374 / 150 = 488.
// The on-die encoder carries no horizontal sync start.
TEST_F(TvCrtcTest, Mt61PlacesTheVerticalSyncInTheNewBlanking) {
    ASSERT_EQ(Load(), 0u);
    Instance tv;
    ASSERT_TRUE(Up({"MT61", kMt61, 0x6B21, 0, 0}, &tv));
    const TimingAdjustmentRecord r = ModeSet(tv, kCrtc, kMovedCrtc);
    EXPECT_EQ(r.vTotal, 599u);
    EXPECT_EQ(r.hTotal, 760u / 8 - 1);
    EXPECT_EQ(r.vSyncStart, 488u);
    EXPECT_EQ(r.hSyncStart, 0u);
}

// On the external-encoder families without overscan, a controller in
// pixel format 2 (dword 20 bits 8-10; 8-11 on LT40 and KT51) gets its
// horizontal sync start at 352.
TEST_F(TvCrtcTest, AnEightBitControllerWithoutOverscanSyncsAt352) {
    struct Case {
        Board board;
        uint32_t dword20;
        bool at352;
    };
    const Case kCases[] = {
        {{"family 1, format 2", 1, 0x1010, kVip, 26}, 2u << 8, true},
        {{"family 1, format 2 under bit 11", 1, 0x1010, kVip, 26}, 0xAu << 8, true},
        {{"family 1, format 3", 1, 0x1010, kVip, 26}, 3u << 8, false},
        {{"KT51, format 2", kKt51, 0x2A51, kVip, 0}, 2u << 8, true},
        {{"KT51, format 10", kKt51, 0x2A51, kVip, 0}, 0xAu << 8, false},
        {{"MT61, format 2: on-die, no sync start", kMt61, 0x6B21, 0, 0}, 2u << 8, false},
    };
    ASSERT_EQ(Load(), 0u);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.board.what);
        Instance tv;
        ASSERT_TRUE(Up(k.board, &tv));
        Poke(20, k.dword20);
        const TimingAdjustmentRecord r = ModeSet(tv, kCrtc, kCrtc);
        ASSERT_EQ(tv.context.tv.mode.overscan, 0u);
        EXPECT_EQ(r.hSyncStart == 352, k.at352) << r.hSyncStart;
        Next();
    }
}

// The pixel-clock word is 1 on every family with the on-die encoder, family
// 4 among them; elsewhere 1 below 800 pixels and 0 from there.
TEST_F(TvCrtcTest, OnDieEncodersTakeTheFirstPixelClockAtEveryWidth) {
    struct Case {
        Board board;
        uint32_t width, height;
        uint32_t word;
    };
    const Case kCases[] = {
        {{"family 4", 4, 0x4C42, 0, 0}, 800, 600, 1},
        {{"family 4", 4, 0x4C42, 0, 0}, 640, 480, 1},
        {{"MT61", kMt61, 0x6B21, 0, 0}, 800, 600, 1},
        {{"family 1", 1, 0x1010, kVip, 26}, 800, 600, 0},
        {{"family 1", 1, 0x1010, kVip, 26}, 640, 480, 1},
    };
    ASSERT_EQ(Load(), 0u);
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << k.board.what << " at " << k.width);
        Instance tv;
        ASSERT_TRUE(Up(k.board, &tv));
        ModeSet(tv, kCrtc, kCrtc, k.width, k.height);
        EXPECT_EQ(tv.context.tv.mode.pixelClockWord, k.word);
        Next();
    }
}

}  // namespace
}  // namespace hlxqm::testing
