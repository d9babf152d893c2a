/*
 * Checks the INI-file calls, the lookup of the Windows directory and of existing files, and the
 * language reported by GetLocaleInfoA. The fixture provides a directory that serves as drive C:
 * writeReal and readReal touch the real files below drive(), while the calls under test name the
 * same files by Windows paths. A test therefore seeds a file and reads it through the API, or
 * writes through the API and compares the bytes on disk. The locale tests need no files and work
 * on a parsed machine configuration instead.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/win32.h"
#include "platform/machine/config.h"
#include "platform/testing/test_machine.h"
#include "platform/tests/drive_root_fixture.h"

namespace fs = std::filesystem;

namespace {

// The prefix goes to the shared drive fixture; the helpers drive, writeReal and readReal used
// below come from there.
class ProfileTest : public platform::testing::DriveRootTest {
protected:
    ProfileTest() : DriveRootTest("hlx-ini-") {}
};

// The exact bytes matter: blanks round a value, quotes, an empty value, mixed line ends and a
// section without keys each feed a case below, and the expected lengths are counted from this
// text.
constexpr char kIni[] =
    "; settings\r\n"
    "[Display]\r\n"
    "Gamma = 1.2 \r\n"
    "Profile=\"Default one\"\r\n"
    "Empty=\r\n"
    "\r\n"
    "[Tools]\n"  // a file edited elsewhere may mix line ends
    "Path=C:\\tools\n"
    "[Empty Section]\r\n";

// Buffer as text up to `n` bytes, NULs shown as '|'.
std::string shown(const char* b, DWORD n) {
    std::string s(b, n);
    for (char& c : s)
        if (c == '\0') c = '|';
    return s;
}

TEST_F(ProfileTest, ReadsValuesListsAndDefaultsWithTheirCuts) {
    writeReal(drive() / "cfg" / "app.ini", kIni);
    // Lists are names that each end in a NUL, plus one more NUL at the end. Gamma, Profile and
    // Empty take 6 + 8 + 6 = 20 bytes, which is the result; the closing NUL isn't counted. With
    // size 10 the list is cut to 8 bytes, leaving room for two NULs. A single value needs one NUL,
    // so size 8 leaves 7 characters. A '#' at the end of a text is a byte that must stay
    // untouched.
    const struct {
        const char* section;
        const char* key;
        const char* def;
        DWORD size;
        DWORD result;
        const char* text;  // the bytes written, NULs as '|'
    } kCases[] = {
        {"Display", "Gamma", "x", 64, 3, "1.2|"},                   // blanks trimmed
        {"DISPLAY", "gAmMa", "x", 64, 3, "1.2|"},                   // names blind to case
        {"Display", "Profile", "x", 64, 11, "Default one|"},        // quotes dropped
        {"Display", "Empty", "x", 64, 0, "|"},                      // empty, not absent
        {"Display", "Missing", "fallback", 64, 8, "fallback|"},     // default when absent
        {"Nowhere", "Gamma", " pad ", 64, 3, "pad|"},               // default trimmed too
        {"Nowhere", "Gamma", nullptr, 64, 0, "|"},                  // NULL default
        {"Tools", "Path", "x", 64, 8, "C:\\tools|"},                // bare '\n' ends a line
        {"Display", "Profile", "x", 8, 7, "Default|"},              // cut to size - 1
        {"Display", "Missing", "fallback", 4, 3, "fal|"},           // default cut the same
        {"Display", "Profile", "x", 1, 0, "|"},
        {"Display", nullptr, "x", 64, 20, "Gamma|Profile|Empty||#"},  // the keys
        {"Display", nullptr, "x", 10, 8, "Gamma|Pr||"},              // list cut to size - 2
        {"Empty Section", nullptr, "x", 64, 0, "||"},                // a section with no keys
        {"Nowhere", nullptr, "x", 64, 0, "||"},                      // missing section
        {nullptr, nullptr, "x", 64, 28, "Display|Tools|Empty Section||#"},
        {nullptr, nullptr, "x", 12, 10, "Display|To||"},
    };
    for (const auto& c : kCases) {
        // Larger than the biggest size in the table, so buffer[c.size] is always inside the array
        // and can serve as a guard byte.
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        // The file was written as cfg/app.ini, so this spelling also checks that paths are found
        // without regard to case.
        const DWORD got = GetPrivateProfileStringA(c.section, c.key, c.def, buffer, c.size, "C:\\CFG\\APP.INI");
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" + (c.key ? c.key : "(null)") + " size " +
                     std::to_string(c.size));
        EXPECT_EQ(got, c.result);
        const std::string want = c.text;
        // Compares as many bytes as the expected text has, terminators included, rather than
        // stopping at the returned length.
        std::string have = shown(buffer, static_cast<DWORD>(want.size()));
        EXPECT_EQ(have, want);
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
    }
}

TEST_F(ProfileTest, IntegersReadTheLeadingNumber) {
    writeReal(drive() / "WINDOWS" / "n.ini", "[n]\r\na=42\r\nb=-7\r\nc=0x1F\r\nd=12abc\r\ne=abc\r\nf=\r\n");
    // The default 99 is used only when the key is absent, as for zz. A key that is present but has
    // no leading number, such as e or f, gives 0. Hexadecimal is understood, so 0x1F is 31, and -7
    // comes back as its unsigned 32-bit pattern.
    const struct {
        const char* key;
        UINT value;
    } kCases[] = {{"a", 42}, {"b", static_cast<UINT>(-7)}, {"c", 31}, {"d", 12}, {"e", 0}, {"f", 0}, {"zz", 99}};
    // The bare file name is looked up in the Windows directory, and section N must match [n].
    for (const auto& c : kCases) EXPECT_EQ(GetPrivateProfileIntA("N", c.key, 99, "n.ini"), c.value) << c.key;
    EXPECT_EQ(GetPrivateProfileIntA("none", "a", 5, "n.ini"), 5u);
}

TEST_F(ProfileTest, WritesAddReplaceAndDeleteKeepingOtherLines) {
    writeReal(drive() / "cfg" / "app.ini", kIni);
    const char* file = "C:\\cfg\\app.ini";
    // The calls build on each other, so their order matters. This one replaces the whole line,
    // taking the caller's spelling of the key and dropping the blanks round the equals sign.
    EXPECT_TRUE(WritePrivateProfileStringA("display", "GAMMA", "2.0", file));      // replaced in place
    // The new key goes straight after the last entry, before the blank line that closes the
    // section. Empty is still that last entry here and is removed by the next call.
    EXPECT_TRUE(WritePrivateProfileStringA("Display", "Added", "yes", file));     // after the last entry
    EXPECT_TRUE(WritePrivateProfileStringA("Display", "Empty", nullptr, file));   // key deleted
    EXPECT_TRUE(WritePrivateProfileStringA("Display", "Missing", nullptr, file));  // nothing to delete
    EXPECT_TRUE(WritePrivateProfileStringA("tools", nullptr, nullptr, file));     // section deleted
    EXPECT_TRUE(WritePrivateProfileStringA("New", "k", "v", file));               // section appended
    // The comment line, the blank line and the untouched quotes must survive all the edits, which
    // is why the whole file is compared and not just the values.
    EXPECT_EQ(readReal(drive() / "cfg" / "app.ini"),
              "; settings\r\n"
              "[Display]\r\n"
              "GAMMA=2.0\r\n"
              "Profile=\"Default one\"\r\n"
              "Added=yes\r\n"
              "\r\n"
              "[Empty Section]\r\n"
              "[New]\r\n"
              "k=v\r\n");
    char buffer[32];
    // Reading back gives the 4 characters of the default, so the deletion is also visible through
    // the API.
    EXPECT_EQ(GetPrivateProfileStringA("Tools", "Path", "gone", buffer, sizeof buffer, file), 4u);
    EXPECT_STREQ(buffer, "gone");
}

TEST_F(ProfileTest, ABareNameLivesInTheWindowsDirectory) {
    // Deleting from a missing file succeeds and makes nothing.
    EXPECT_TRUE(WritePrivateProfileStringA("s", "k", nullptr, "hlx.ini"));
    EXPECT_TRUE(WritePrivateProfileStringA("s", nullptr, nullptr, "hlx.ini"));
    EXPECT_FALSE(fs::exists(drive() / "WINDOWS" / "hlx.ini"));

    char buffer[16];
    SetLastError(0);
    // The default is still delivered, with its length 1 as the result; only the last error tells
    // the caller that the file is missing.
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", buffer, sizeof buffer, "hlx.ini"), 1u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "v", "hlx.ini"));
    EXPECT_EQ(readReal(drive() / "WINDOWS" / "hlx.ini"), "[s]\r\nk=v\r\n");
    // Both "d" and "v" have length 1, so the result alone can't tell a found value from the
    // default; the text check after it does.
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "d", buffer, sizeof buffer, "C:\\windows\\HLX.INI"), 1u);
    EXPECT_STREQ(buffer, "v");

    EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", "hlx.ini"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A null buffer yields 0 even though a size of 16 is claimed.
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", nullptr, 16, "hlx.ini"), 0u);
}

TEST_F(ProfileTest, WindowsDirectoryAndOpenFileExist) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    const struct {
        UINT size;
        UINT result;
        bool copied;
    } kSizes[] = {{0, 11, false}, {10, 11, false}, {11, 10, true}, {32, 10, true}};
    for (const auto& c : kSizes) {
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(GetWindowsDirectoryA(buffer, c.size), c.result) << c.size;
        if (c.copied) {
            EXPECT_STREQ(buffer, "C:\\WINDOWS");
        } else {
            EXPECT_EQ(buffer[0], '#') << c.size;
        }
    }

    writeReal(drive() / "WINDOWS" / "hlx.ini", "[s]\r\n");
    writeReal(drive() / "WINDOWS" / "system32" / "hlxq.dll", "x");
    fs::create_directories(drive() / "WINDOWS" / "folder.ini");
    const struct {
        const char* name;
        HFILE result;
        const char* path;
        DWORD error;
    } kCases[] = {
        {"hlx.ini", 1, "C:\\WINDOWS\\hlx.ini", 0},
        {"HLXQ.DLL", 1, "C:\\WINDOWS\\system32\\HLXQ.DLL", 0},
        {"C:\\windows\\HLX.ini", 1, "C:\\windows\\HLX.ini", 0},
        {"missing.ini", HFILE_ERROR, "", ERROR_FILE_NOT_FOUND},
        {"folder.ini", HFILE_ERROR, "", ERROR_FILE_NOT_FOUND},  // a directory is no file
    };
    // Names without a path are found in the Windows directory and in system32.
    for (const auto& c : kCases) {
        OFSTRUCT of;
        // Filled with a pattern, so the empty path and the error code 0 expected below must really
        // have been written by the call.
        std::memset(&of, 0x5A, sizeof of);
        EXPECT_EQ(OpenFile(c.name, &of, OF_EXIST), c.result) << c.name;
        EXPECT_EQ(of.cBytes, sizeof(OFSTRUCT)) << c.name;
        EXPECT_STREQ(of.szPathName, c.path) << c.name;
        EXPECT_EQ(of.nErrCode, c.error) << c.name;
        if (c.result == HFILE_ERROR) {
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
    }
    // The full path has 3 + 130 + 6 = 139 characters, more than the 128 bytes of szPathName. The
    // file is created for real, so the refusal can come only from the length and not from a
    // missing file.
    const std::string deep = "C:\\" + std::string(130, 'd');
    fs::create_directories(drive() / std::string(130, 'd'));
    writeReal(drive() / std::string(130, 'd') / "f.ini", "");
    OFSTRUCT of;
    EXPECT_EQ(OpenFile((deep + "\\f.ini").c_str(), &of, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, ERROR_FILENAME_EXCED_RANGE);
    // hlx.ini exists, so it is the missing flag that makes this fail.
    EXPECT_EQ(OpenFile("hlx.ini", &of, 0), HFILE_ERROR);  // only OF_EXIST is offered
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(LocaleInfo, LanguageComesFromTheMachineWithSizeRules) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    std::string error;
    // The language is given in lower case and expected back as DEU, so it is put into capitals on
    // the way.
    ASSERT_TRUE(platform::ParseMachineConfig("[machine]\nlanguage = deu\n", "m.cfg", &config, &error)) << error;
    platform::testing::TestMachine machine(config);
    char buffer[8];
    // Three letters and a terminator need 4 bytes: size 0 asks for that number, size 3 is one
    // short and size 4 just fits. Cases without a text must leave the buffer untouched.
    const struct {
        LCTYPE type;
        int size;
        int result;
        DWORD error;
        const char* text;
    } kCases[] = {
        {LOCALE_SABBREVLANGNAME, 0, 4, 0, nullptr},  // the size needed, with the terminator
        {LOCALE_SABBREVLANGNAME, 3, 0, ERROR_INSUFFICIENT_BUFFER, nullptr},
        {LOCALE_SABBREVLANGNAME, 4, 4, 0, "DEU"},
        {LOCALE_SABBREVLANGNAME | LOCALE_NOUSEROVERRIDE, 8, 4, 0, "DEU"},
        {0x0002, 8, 0, ERROR_INVALID_FLAGS, nullptr},
        {LOCALE_SABBREVLANGNAME, -1, 0, ERROR_INVALID_PARAMETER, nullptr},
    };
    for (const auto& c : kCases) {
        std::memset(buffer, '#', sizeof buffer);
        // Successful cases expect 0, so the error of the previous case has to be cleared first.
        SetLastError(0);
        EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, c.type, buffer, c.size), c.result) << c.size;
        EXPECT_EQ(GetLastError(), c.error) << c.size;
        if (c.text) {
            EXPECT_STREQ(buffer, c.text);
        } else {
            EXPECT_EQ(buffer[0], '#') << c.size;
        }
    }
    // Changes the running machine rather than the config it was built from, which shows that the
    // language is looked up on each call. The system default locale must follow it as well.
    platform::MachineMutable().language = platform::DefaultMachineConfig().language;
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "ENU");
}

TEST(LocaleInfo, ConfigLanguageMustBeThreeLetters) {
    // Too short, too long, and two values of the right length with a digit or a blank in the
    // middle: counting characters is not enough, each must be a letter.
    for (const char* bad : {"EN", "ENUS", "E1U", "\"E U\""}) {
        platform::MachineConfig c;
        std::string error;
        EXPECT_FALSE(platform::ParseMachineConfig(std::string("[machine]\nlanguage = ") + bad + "\n", "m.cfg", &c,
                                                  &error))
            << bad;
        // The message has to lead the user to the spot: the language entry is on the second line
        // of the text, hence m.cfg:2.
        EXPECT_NE(error.find("m.cfg:2: language"), std::string::npos) << error;
        EXPECT_NE(error.find("is not three letters"), std::string::npos) << error;
    }
}

}  // namespace
