// The board's identity under the device key: every value the display
// properties read, on the default board and on ROM images and board ids
// that take the other branches.
#include <string>

#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

// Compares the device values a loaded miniport leaves in the registry, byte for byte, with the
// ones a given board should produce. Most checks follow one path: load the driver, edit the live
// adapter record or the board, have an export of the test module write the values again, then read
// them back through the device key. The edition test skips the registry and calls the name search
// directly. Tests that edit the record copy it first and put it back at the end. Text is expected
// as UTF-16 with the low byte first, and its two zero bytes are optional because the revision is
// stored without them.
std::vector<uint8_t> Wide(const std::u16string& text, bool terminator = true) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminator) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}
// Registry dwords are compared as four bytes, low byte first: 350 is 0x15E and becomes 5E 01 00
// 00.
std::vector<uint8_t> Dword(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

class HardwareInformationTest : public MiniportTest {
protected:
    // An absent value comes back as an empty optional, so a test can tell "not written" from
    // "written empty". Instance 0 is the adapter's own key and 1 its partner's.
    std::optional<std::vector<uint8_t>> Value(const std::string& name, size_t instance = 0) {
        return platform::RegistryGetBinary(HKEY_LOCAL_MACHINE, DeviceKey(instance), name);
    }
    // The test build's export that writes the values again.
    static void Rewrite(HwDeviceExtension* e) {
        platform::ScopedProcess sp(platform::kSystemPid);
        // The export is found by name and cast by hand, so the compiler can't check the signature;
        // a change to the export's parameters must be repeated here.
        auto fn = reinterpret_cast<void (*)(void*)>(
            GetProcAddress(GetModuleHandleA("hlxqm_test"), "HlxqmWriteHardwareInformation"));
        // A failed ASSERT returns from this helper alone; the calling test records the failure and
        // runs on.
        ASSERT_NE(fn, nullptr);
        fn(e);
    }
    // Deletes under instance 0 only; a check on the partner's key has to clear that key itself.
    void Forget(const std::string& name) {
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), name);
    }
};

// The default board (0x6B21 revision 0x80, subsystem 0x300, 128 MB, stepping
// strap 2, the BIOS builder's clock block: pixel PLL up to 35000, engine
// 30000, memory 27500 in 10 kHz units) and its partner's key.
TEST_F(HardwareInformationTest, DefaultBoardWritesEveryValueToBothKeys) {
    ASSERT_EQ(Load(), 0u);
    // Speeds are stored in whole MHz: 35000 units of 10 kHz give 350, 27500 give 275. The revision
    // is three characters without a terminator, so six bytes.
    const std::pair<const char*, std::vector<uint8_t>> kExpected[] = {
        {"HardwareInformation.ChipType", Wide(u"HLX 5300")},
        {"HardwareInformation.DacType", Wide(u"Internal DAC (350 MHz)")},
        {"HardwareInformation.MemorySize", Dword(128u << 20)},
        {"HardwareInformation.MemoryType", Wide(u"DDR SDRAM")},
        {"HardwareInformation.CurrentDacSpeed", Dword(350)},
        {"HardwareInformation.RevisionID", Wide(u"A13", false)},
        {"HardwareInformation.CurrentChipClockSpeed", Dword(300)},
        {"HardwareInformation.CurrentMemoryClockSpeed", Dword(275)},
        {"HardwareInformation.BiosString", Wide(u"Unknown Video BIOS")},
    };
    ASSERT_GE(vp::InstanceCount(), 2u);
    for (size_t instance = 0; instance < 2; ++instance)
        for (const auto& [name, bytes] : kExpected) {
            SCOPED_TRACE(::testing::Message() << name << " of instance " << instance);
            EXPECT_EQ(Value(name, instance), bytes);
        }
    // 22 characters and the zero, two bytes each, make 46. The size matters again below, where a
    // shorter text is stored at the same length.
    EXPECT_EQ(Value("HardwareInformation.DacType")->size(), 46u);
    EXPECT_EQ(Value("HardwareInformation.BiosString")->size(), 38u);
    EXPECT_TRUE(Value("HLX.AGP_Speed").has_value());
    EXPECT_TRUE(Value("HLX.AGP_FastWrite").has_value());
    // Subsystem 0x300 has no marketing name; no one writes the bus type.
    EXPECT_FALSE(Value("HardwareInformation.AdapterString").has_value());
    EXPECT_FALSE(Value("HardwareInformation.BusType").has_value());
}

// The ROM's marks and clock block, the board ids and the memory size: each
// row changes the adapter's record, writes the values again and reads one.
TEST_F(HardwareInformationTest, RomMarksBoardIdsAndMemoryChooseTheValues) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    // The copy holds the ROM pointer, not the image, so restoring it points the record back at the
    // board's own ROM.
    const FixedPart saved = e->f;
    const std::vector<uint8_t> original(saved.romImage, saved.romImage + saved.romLength);
    ASSERT_GE(original.size(), 2048u);

    // Plants a mark and a version behind it. Offsets count from the end of the mark: "BIOS P/N "
    // at 1024 ends at 1033, so the digits land at 1045, 1048 and 1049. The expected text is
    // "7.42": the 'x' is not carried over, and a dot stands in its place.
    auto withMark = [&](const char* mark, uint32_t at) {
        std::vector<uint8_t> rom = original;
        std::memcpy(rom.data() + at, mark, std::strlen(mark));
        const uint32_t p = at + static_cast<uint32_t>(std::strlen(mark));
        rom[p + 12] = '7', rom[p + 13] = 'x', rom[p + 15] = '4', rom[p + 16] = '2';
        return rom;
    };
    std::vector<uint8_t> farClockBlock = original;
    // The two bytes, low one first, make the clock block's offset 0xFFF0. With no clock to read,
    // the DAC speed is expected to be 400 instead of the default board's 350.
    farClockBlock[saved.biosTable + 0x30] = 0xF0;
    farClockBlock[saved.biosTable + 0x31] = 0xFF;

    struct Case {
        const char* what;
        std::vector<uint8_t> rom;  // empty: the board's own
        uint16_t deviceId, subsystemId;
        uint32_t memorySize;
        const char* value;
        // An empty optional means the value must be absent after the rewrite.
        std::optional<std::vector<uint8_t>> expected;
    } const kCases[] = {
        {"part number mark at 2 is before the search", withMark("BIOS P/N ", 2), 0x6B21, 0x300, 128u << 20,
         "HardwareInformation.BiosString", Wide(u"Unknown Video BIOS")},
        {"part number mark at 1024", withMark("BIOS P/N ", 1024), 0x6B21, 0x300, 128u << 20,
         "HardwareInformation.BiosString", Wide(u"7.42")},
        {"maker's mark", withMark("KVL Systems Inc. ", 3), 0x6B21, 0x300, 128u << 20,
         "HardwareInformation.BiosString", Wide(u"7.42")},
        {"clock block outside the image: no speed", farClockBlock, 0x6B21, 0x300, 128u << 20,
         "HardwareInformation.CurrentDacSpeed", Dword(400)},
        {"subsystem 0x152 doubles the memory", {}, 0x6B21, 0x152, 64u << 20, "HardwareInformation.MemorySize",
         Dword(128u << 20)},
        {"0x6B21, subsystem 0x152", {}, 0x6B21, 0x152, 64u << 20, "HardwareInformation.AdapterString",
         Wide(u"Helix T3")},
        {"0x6B21, subsystem 0x172", {}, 0x6B21, 0x172, 64u << 20, "HardwareInformation.AdapterString",
         Wide(u"Helix T3")},
        {"0x6A21, subsystem 0x172", {}, 0x6A21, 0x172, 64u << 20, "HardwareInformation.AdapterString",
         Wide(u"Helix T2")},
        {"0x6A21, subsystem 0x10A", {}, 0x6A21, 0x10A, 64u << 20, "HardwareInformation.AdapterString",
         Wide(u"Helix T2")},
        {"0x6A21, another subsystem", {}, 0x6A21, 0x153, 64u << 20, "HardwareInformation.AdapterString",
         std::nullopt},
        {"0x7D14 with 64 MB", {}, 0x7D14, 0x300, 64u << 20, "HardwareInformation.AdapterString",
         Wide(u"Helix 4100")},
        {"0x7D14 with 128 MB", {}, 0x7D14, 0x300, 128u << 20, "HardwareInformation.AdapterString",
         Wide(u"Helix 4200")},
        {"a device the list does not name", {}, 0x7D14, 0x300, 128u << 20, "HardwareInformation.ChipType",
         Wide(u"Unknown KVL Accelerator")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Without this, a value from an earlier row could satisfy the check. The "another
        // subsystem" row expects no name, yet the row before it has just written "Helix T2".
        Forget(c.value);
        // The record borrows the row's bytes, which live as long as kCases. The patched images
        // keep the original size, so romLength still fits.
        e->f.romImage = c.rom.empty() ? saved.romImage : c.rom.data();
        e->f.deviceId = c.deviceId;
        e->f.subSystemId = c.subsystemId;
        e->f.memorySize = c.memorySize;
        Rewrite(e);
        EXPECT_EQ(Value(c.value), c.expected);
    }
    // Without a ROM image: no speed and no part number.
    e->f.romImage = nullptr;
    Rewrite(e);
    EXPECT_EQ(Value("HardwareInformation.BiosString"), Wide(u"Unknown Video BIOS"));
    auto dac = Value("HardwareInformation.DacType");
    ASSERT_TRUE(dac.has_value());
    EXPECT_EQ(dac->size(), 46u);
    // "Internal DAC" and its zero take 13 x 2 = 26 bytes of the 46; what the other 20 hold is not
    // checked.
    EXPECT_EQ(std::vector<uint8_t>(dac->begin(), dac->begin() + 26), Wide(u"Internal DAC"));
    // Also drops the null ROM pointer and the last row's ids before teardown.
    e->f = saved;
}

// The professional edition: a KT52 row whose strap in register 57 (bit 29)
// is clear, unless the device is 0x6C21 or 0x6C29. The search runs over a
// list of the test's, since the shipped list names no KT52 board.
TEST_F(HardwareInformationTest, KT52StrapMarksTheProfessionalEdition) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    const FixedPart saved = e->f;
    platform::ScopedProcess sp(platform::kSystemPid);
    using NameFrom = const char16_t* (*)(void*, const SupportedDeviceEntry*, size_t, uint32_t*, bool*);
    auto nameFrom = reinterpret_cast<NameFrom>(GetProcAddress(GetModuleHandleA("hlxqm_test"), "HlxqmBoardNameFrom"));
    ASSERT_NE(nameFrom, nullptr);
    // Each name has eight characters, so one expected size, 8 x 2 + 2 = 18 bytes, serves every
    // row.
    const SupportedDeviceEntry kRows[] = {
        {family::KT52, 0x6C20, kAnyRevision, u"HLX 4700"},
        {family::KT52, 0x6C21, kAnyRevision, u"HLX 4710"},
        {family::KT52, 0x6C29, kAnyRevision, u"HLX 4790"},
        {family::KT51, 0x5A20, kAnyRevision, u"HLX 4500"},
    };
    struct Case {
        const char* what;
        uint16_t deviceId;
        uint32_t register57;
        bool pro;
    } const kCases[] = {
        {"KT52, strap clear", 0x6C20, 0, true},
        {"KT52, strap set", 0x6C20, 1u << 29, false},
        {"KT52 0x6C21, strap clear", 0x6C21, 0, false},
        {"KT52 0x6C29, strap clear", 0x6C29, 0, false},
        {"KT51, strap clear", 0x5A20, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        e->f.deviceId = c.deviceId;
        // The number is a register index, not a byte offset; index 57 is byte offset 0xE4.
        board_->pokeRegister(57, c.register57);
        uint32_t bytes = 0;
        // Starts as the opposite of the expected answer, so a search that never writes the flag
        // fails.
        bool pro = !c.pro;
        const char16_t* name = nameFrom(e, kRows, std::size(kRows), &bytes, &pro);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(bytes, 18u) << "eight characters and the zero";
        EXPECT_EQ(pro, c.pro);
    }
    e->f = saved;
}

// HLX.AGP_Speed is 3 whenever DisableAGP is set; HLX.AGP_FastWrite is bit 4
// of the adapter's configuration word 0x60; the revision's third character
// is the stepping digit; the 0x7D14 board's name stays with the instance.
TEST_F(HardwareInformationTest, AgpRevisionAndInstanceOnlyValues) {
    // Set before Load, because the two speed checks below read what loading wrote, with no rewrite
    // between.
    SetDword("DisableAGP", 1);
    ASSERT_EQ(Load(), 0u);
    ASSERT_GE(vp::InstanceCount(), 2u);
    HwDeviceExtension* e = Extension();
    const FixedPart saved = e->f;
    EXPECT_EQ(Value("HLX.AGP_Speed"), Dword(3));
    EXPECT_EQ(Value("HLX.AGP_Speed", 1), Dword(3));

    uint32_t word60 = 0;
    ASSERT_EQ(board_->pciRead(board_->config().adapterBus, e->f.slot, 0x60, &word60, 4), 4u);
    // Both states are written, so the check doesn't depend on how the board starts; the other bits
    // of the word are kept.
    for (uint32_t fastWrite : {1u, 0u}) {
        SCOPED_TRACE(fastWrite);
        const uint32_t v = fastWrite ? (word60 | 0x10) : (word60 & ~0x10u);
        ASSERT_EQ(board_->pciWrite(board_->config().adapterBus, e->f.slot, 0x60, &v, 4), 4u);
        Rewrite(e);
        EXPECT_EQ(Value("HLX.AGP_FastWrite"), Dword(fastWrite));
    }

    for (uint8_t stepping = 1; stepping <= 4; ++stepping) {
        e->f.stepping = stepping;
        Rewrite(e);
        // Stepping 3 gives "A13", the default board's revision.
        const std::u16string revision = {u'A', u'1', static_cast<char16_t>(u'0' + stepping)};
        // The cast prints the stepping as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(Value("HardwareInformation.RevisionID"), Wide(revision, false)) << int(stepping);
    }

    e->f.deviceId = 0x7D14;
    // Cleared under both keys, so a name found afterwards comes from the rewrite.
    for (size_t instance = 0; instance < 2; ++instance)
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(instance), "HardwareInformation.AdapterString");
    Rewrite(e);
    EXPECT_EQ(Value("HardwareInformation.AdapterString"), Wide(u"Helix 4200"));
    EXPECT_FALSE(Value("HardwareInformation.AdapterString", 1).has_value());
    // Shows that the rewrite did reach the partner's key, so the missing name there is not just a
    // skipped key.
    EXPECT_EQ(Value("HardwareInformation.ChipType", 1), Wide(u"Unknown KVL Accelerator")) << "both keys";
    e->f = saved;
}

}  // namespace
}  // namespace hlxqm::testing
