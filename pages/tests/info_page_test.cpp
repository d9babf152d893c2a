// The information page through the package's registration: what it shows
// for the values the miniport, the driver's service and the page's own key
// hold, where the hidden rows leave their places, and how it paints.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "pages/tests/page_sheet.h"
#include "platform/kernel/version.h"
#include "platform/testing/test_machine.h"

namespace {

using pages::testing::kDisplay1Key;
using pages::testing::PageSheet;
using pages::testing::Wide;

// Checks the information page by writing registry values and a file version first, then opening
// the page in a property sheet and reading its controls. The page is found by its title, and its
// controls are addressed by number for their text, their place or their painted pixels. Most loops
// build a fresh machine for each row, so values written for one row do not reach the next. The
// order is fixed: the values have to be written before the sheet is created, since the tests
// change nothing afterwards and expect the page to show them.
constexpr char kTitle[] = "Information";
constexpr char kInfoKey[] = "SOFTWARE\\NORVELCO\\HLXQINFO";
constexpr char kDriverFile[] = "C:\\WINDOWS\\system32\\drivers\\hlxqm.sys";
constexpr char kNa[] = "Not available";

// Stores the text as a binary value of wide characters and not as a registry string, which is the
// form the page has to read.
void SetWide(const char* name, const std::string& text) {
    platform::RegistrySetBinary(HKEY_LOCAL_MACHINE, kDisplay1Key, name, Wide(text));
}
void SetDword(const char* name, DWORD value) {
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kDisplay1Key, name, value);
}

// Every value the miniport writes for a 64 MByte AGP board.
void FullHardwareInformation() {
    SetWide("HardwareInformation.AdapterString", "HLX Q 4000");
    SetWide("HardwareInformation.BusType", "AGP");
    SetWide("HardwareInformation.ChipType", "PZ3");
    SetWide("HardwareInformation.RevisionID", "A2");
    SetWide("HardwareInformation.MemoryType", "DDR SDRAM");
    SetWide("HardwareInformation.BiosString", "HLX BIOS VR1.02 2003");
    // 0x4000000 is 67108864 bytes, or 64 * 1048576, which the page shows as 64 MByte.
    SetDword("HardwareInformation.MemorySize", 0x4000000);
    SetDword("HardwareInformation.CurrentChipClockSpeed", 250);
    SetDword("HardwareInformation.CurrentMemoryClockSpeed", 300);
    SetDword("HardwareInformation.CurrentDacSpeed", 400);
    SetDword("HLX.AGP_Speed", 4);
    // Bit 0 shows the chip clock row and bit 1 the memory clock row, so 3 shows both. Rows that
    // want something else must write their own value after this function ran.
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kInfoKey, "Visibility", 3);
}

struct InfoPageTest : ::testing::Test {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    // DriverVersion registers a version for this file. Removing it here keeps it away from the
    // tests that follow.
    void TearDown() override { platform::UnregisterFileVersion(kDriverFile); }
};

// One row per registry fixture: the texts the page's controls then hold.
TEST_F(InfoPageTest, RowsFromTheRegistry) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*setUp)();
        // Only the controls listed are compared; a row names those its fixture is about.
        std::map<int, std::string> texts;
    };
    // 0x8FFFFFF is one byte short of 144 MByte and shows as 143, so the size is cut and not
    // rounded. Without a bus type the adapter text keeps the blank that would have separated the
    // two.
    const Case kCases[] = {
        {"nothing written yet: every row is not available, clock rows and bus caption empty",
         [] {},
         {{1019, kNa}, {1020, kNa}, {1021, kNa}, {1029, kNa}, {1022, kNa}, {1027, kNa}, {1024, kNa},
          {1025, kNa}, {1037, ""}, {1036, ""}, {1023, ""}, {1016, ""}, {1034, ""}}},
        {"all values of an AGP board",
         FullHardwareInformation,
         {{1019, "KVL HLX Q 4000 AGP"}, {1020, "PZ3"}, {1021, "A2"}, {1029, "DDR SDRAM"}, {1022, "64 MByte"},
          {1037, "250 MHz"}, {1023, "300 MHz"}, {1027, "400 MHz"}, {1035, "AGP 4x"}, {1024, "1.02"},
          {1025, kNa}}},
        {"a PCI board",
         [] { FullHardwareInformation(), SetDword("HLX.AGP_Speed", 3); },
         {{1035, "PCI"}}},
        {"bus rate 0 leaves the bus row without caption",
         [] { FullHardwareInformation(), SetDword("HLX.AGP_Speed", 0); },
         {{1034, ""}, {1035, ""}}},
        {"an adapter text without the bus type",
         [] { SetWide("HardwareInformation.AdapterString", "HLX Q 2000"); },
         {{1019, "KVL HLX Q 2000 "}}},
        {"memory size in whole MBytes",
         [] { SetDword("HardwareInformation.MemorySize", 0x8FFFFFF); },
         {{1022, "143 MByte"}}},
        {"only the chip clock row shown",
         [] {
             FullHardwareInformation();
             // Replaces the 3 that FullHardwareInformation has just written, so it must come
             // second.
             platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kInfoKey, "Visibility", 1);
         },
         {{1037, "250 MHz"}, {1023, ""}, {1016, ""}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Hides the fixture's machine for this row and starts with none of the values of the row
        // before.
        platform::testing::TestMachine fresh;
        c.setUp();
        process.run([&] {
            PageSheet sheet(kTitle);
            ASSERT_NE(sheet.page(), 0u);
            for (const auto& [id, text] : c.texts) EXPECT_EQ(sheet.Text(id), text) << id;
        });
    }
}

// The video BIOS names its version after "VR"; the minor keeps its digits.
TEST_F(InfoPageTest, BiosVersion) {
    // Without VR directly followed by the number the whole text is shown, as for V R1.5. After VR
    // a missing part reads as 0: VR2 gives 2.0 and a bare VR gives 0.0, while the 00 of 12.00 is
    // kept as written.
    const std::pair<const char*, const char*> kCases[] = {
        {"HLX BIOS VR1.02 2003", "1.02"},
        {"VR3.7", "3.7"},
        {"BIOS VR12.00", "12.00"},
        {"BIOS VR2", "2.0"},
        {"BIOS VR", "0.0"},
        {"BIOS V R1.5", "BIOS V R1.5"},
        {"Release 4", "Release 4"},
    };
    for (const auto& row : kCases) {
        // Named variables instead of a structured binding, which a lambda cannot capture before
        // C++20.
        const auto stored = row.first;
        const auto shown = row.second;
        SCOPED_TRACE(stored);
        platform::testing::TestMachine fresh;
        SetWide("HardwareInformation.BiosString", stored);
        process.run([&] {
            PageSheet sheet(kTitle);
            ASSERT_NE(sheet.page(), 0u);
            EXPECT_EQ(sheet.Text(1024), shown);
        });
    }
}

// The driver version comes from the miniport file's version resource, in
// either string table, with a note when 3D acceleration is switched off.
TEST_F(InfoPageTest, DriverVersion) {
    struct Case {
        const char* name;
        WORD codePage;          // 0: the file has no version resource
        const char* version;
        // A stored 0 brings the note, a stored 5 does not, and neither does a value that is
        // absent.
        int disable3DFlags;     // -1: absent
        const char* shown;
    };
    // The note is appended to whatever the version row holds, so it also follows Not available. A
    // file with the 0x04E2 table alone counts as having no version.
    const Case kCases[] = {
        {"Windows-1252 table", 0x04E4, "6.14.10.0100", -1, "6.14.10.0100"},
        {"Unicode table", 0x04B0, "6.14.10.0200", -1, "6.14.10.0200"},
        {"another table only", 0x04E2, "6.14.10.0300", -1, kNa},
        {"an empty version keeps not available", 0x04E4, "", -1, kNa},
        {"3D acceleration off", 0x04E4, "6.14.10.0100", 0, "6.14.10.0100 (3D acceleration off)"},
        {"3D flags set", 0x04B0, "6.14.10.0200", 5, "6.14.10.0200"},
        {"no version resource, 3D off", 0, "", 0, "Not available (3D acceleration off)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::testing::TestMachine fresh;
        // Drops what the previous row registered, so that code page 0 really leaves the file
        // without a version resource.
        platform::UnregisterFileVersion(kDriverFile);
        if (c.codePage) {
            platform::FileVersionInfo info;
            info.codePage = c.codePage;
            info.fileVersionText = c.version;
            info.companyName = "KVL Systems Inc.";
            platform::RegisterFileVersion(kDriverFile, info);
        }
        // Tested while still signed: as a DWORD the -1 for absent would be stored as 0xFFFFFFFF.
        if (c.disable3DFlags >= 0) SetDword("Disable3DFlags", static_cast<DWORD>(c.disable3DFlags));
        process.run([&] {
            PageSheet sheet(kTitle);
            ASSERT_NE(sheet.page(), 0u);
            EXPECT_EQ(sheet.Text(1025), c.shown);
        });
    }
}

// A hidden clock row leaves no gap: the rows below take the places above.
TEST_F(InfoPageTest, HiddenRowsMoveUp) {
    constexpr int kMoved[] = {1026, 1027, 1028, 1029, 1015, 1022, 1016, 1023, 1034, 1035};
    // The places with both clock rows shown, which serve as the yardstick for all the cases below.
    std::map<int, RECT> original;
    FullHardwareInformation();
    process.run([&] {
        PageSheet sheet(kTitle);
        ASSERT_NE(sheet.page(), 0u);
        for (int id : kMoved) original[id] = sheet.Place(id);
        // The chip clock row's caption and value. They are needed as places for other rows to move
        // into.
        for (int id : {1036, 1037}) original[id] = sheet.Place(id);
    });
    // The cases below mean something only if the chip clock row lies above the row that is to take
    // its place.
    ASSERT_LT(original[1037].top, original[1027].top);
    struct Case {
        DWORD visibility;
        std::map<int, int> placeOf;  // control -> the control whose place it has
    };
    // From top to bottom the value controls are 1037, 1027, 1029, 1022, 1023 and 1035. Hiding the
    // first (2) moves all the others up one place; hiding 1023 (1) moves 1035 alone; hiding both
    // (0) moves 1035 up two places, to where 1022 was.
    const Case kCases[] = {
        {2, {{1026, 1036}, {1027, 1037}, {1029, 1027}, {1022, 1029}, {1023, 1022}, {1035, 1023}}},
        {1, {{1027, 1027}, {1029, 1029}, {1022, 1022}, {1034, 1016}, {1035, 1023}}},
        {0, {{1027, 1037}, {1029, 1027}, {1015, 1028}, {1022, 1029}, {1035, 1022}, {1034, 1015}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.visibility);
        platform::testing::TestMachine fresh;
        FullHardwareInformation();
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kInfoKey, "Visibility", c.visibility);
        process.run([&] {
            PageSheet sheet(kTitle);
            ASSERT_NE(sheet.page(), 0u);
            for (const auto& [id, place] : c.placeOf) {
                RECT r = sheet.Place(id);
                // The place is compared by top, left and width; the height is left out.
                EXPECT_EQ(r.top, original[place].top) << id;
                EXPECT_EQ(r.left, original[place].left) << id;
                EXPECT_EQ(r.right - r.left, original[place].right - original[place].left) << id;
            }
        });
    }
}

// The logo shows its picture inside its outline and the button face around
// it, for any face; the bus row of a PCI board is painted red.
TEST_F(InfoPageTest, Painting) {
    // The button face is a system colour and would outlast the round, so it is kept here and put
    // back after each one.
    const COLORREF oldFace = GetSysColor(COLOR_BTNFACE);
    for (COLORREF face : {COLORREF(0xC0C0C0), COLORREF(0x606060)}) {
        SCOPED_TRACE(face);
        platform::testing::TestMachine fresh;
        FullHardwareInformation();
        // Overrides the AGP rate written one line above, which turns the board into a PCI one.
        SetDword("HLX.AGP_Speed", 3);
        process.run([&] {
            const INT index = COLOR_BTNFACE;
            SetSysColors(1, &index, &face);
            PageSheet sheet(kTitle);
            ASSERT_NE(sheet.page(), 0u);
            pages::testing::WindowPicture picture(sheet.page());
            RECT anchor = sheet.Place(1007);
            // The logo has no control of its own to ask for its place. It is found from control
            // 1007, starting at its left edge and one pixel below its bottom.
            const int x = anchor.left, y = anchor.bottom + 1;
            EXPECT_EQ(picture.At(x, y), face) << "a corner of the logo's rectangle, outside its outline";
            EXPECT_EQ(picture.At(x + 95, y + 23), face);
            // A COLORREF holds blue, green, red from the high byte down, so 0x993219 is a dark
            // blue and 0x28C8F0 below it a yellow.
            EXPECT_EQ(picture.At(x + 47, y + 4), COLORREF(0x993219)) << "the logo's body";
            EXPECT_EQ(picture.At(x + 47, y + 7), COLORREF(0x28C8F0)) << "its wave";
            const COLORREF red = COLORREF(0x0000FF);
            EXPECT_GT(picture.Count(sheet.Place(1035), red), 0) << "PCI in red";
            EXPECT_GT(picture.Count(sheet.Place(1034), red), 0) << "its caption too";
            // The chip type row must hold no red pixel, which shows that the red does not spill
            // over to ordinary rows.
            EXPECT_EQ(picture.Count(sheet.Place(1020), red), 0);
        });
        // Outside the lambda on purpose: a failing ASSERT leaves just the lambda, so the colour is
        // restored even then.
        SetSysColors(1, std::array<INT, 1>{COLOR_BTNFACE}.data(), &oldFace);
    }
}

}  // namespace
