// The configuration page: its option bits, the restart decision, and the
// page as the Display control panel shows it from the package's boot
// registration (profiles listed, created, deleted and applied; the display
// of the other product line's driver).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "pages/common/framework.h"
#include "pages/hlxqcfg/config_page.h"
#include "platform/registry/registry_proxy.h"
#include "platform/shell/control_panel.h"
#include "platform/testing/test_machine.h"
#include "platform/user/escape.h"
#include "platform/user/message_box.h"
#include "include/kvl_escape.h"

namespace {

using pages::config::ProfileRecord;

// Each profile is a subkey of this key, named as the profile is. That makes a backslash in a name
// a path separator, which is why the name checks below refuse it.
constexpr char kProfiles[] = "SOFTWARE\\NORVELCO\\HLX Q\\Profiles";

// The buffer starts zeroed, so a search that writes nothing yields an empty string; callers that
// depend on the key check for that. A TestMachine must exist first, since the path comes from its
// registry.
std::string DriverKey(const char* service = pages::kPackageService) {
    char path[pages::kDriverKeyPathSize] = {};
    pages::FindDriverKey(pages::DriverKeyFormId::Config, 0, path, sizeof path, service, 0);
    return path;
}

std::string Profile(const char* name) { return std::string(kProfiles) + "\\" + name; }

// Writes the three values the tests use to describe a profile. Call it before the panel opens if
// the page is to list the profile: one written while the page is open does not join its list. A
// nonzero deleteable lets the Delete button (30) come on for the profile.
void WriteProfile(const char* name, DWORD caps, DWORD capsEx, DWORD deleteable) {
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, Profile(name), "Capabilities", caps);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, Profile(name), "CapabilitiesEx", capsEx);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, Profile(name), "Deleteable", deleteable);
}

// The two options map to their bits in opposite senses: bit12Set = 1 sets 0x1000, while bit13Clear
// = 1 clears 0x2000. For 0x3801 with bit13Clear 1 and bit12Set 0, both 0x2000 and 0x1000 go and
// 0x0801 is left. The all-ones rows show that no bit outside 0x3000 is touched.
TEST(ConfigProfiles, ApplyOptionBits) {
    struct Case {
        DWORD caps;
        int bit13Clear, bit12Set;
        DWORD want;
    };
    const Case cases[] = {
        {0x0000, 1, 0, 0x0000},
        {0x0000, 0, 0, 0x2000},
        {0x0000, 1, 1, 0x1000},
        {0x3801, 1, 0, 0x0801},  // both cleared, the rest stays
        {0xFFFFFFFF, 0, 1, 0xFFFFFFFF},
        {0xFFFFFFFF, 1, 0, 0xFFFFCFFF},
    };
    for (const Case& c : cases) {
        ProfileRecord r{};
        r.Capabilities = c.caps;
        r.bit13Clear = c.bit13Clear;
        r.bit12Set = c.bit12Set;
        pages::config::ApplyOptionBits(&r);
        EXPECT_EQ(r.Capabilities, c.want) << std::hex << c.caps;
    }
}

// The record is compared with the driver key, giving 0 for nothing to apply, 1 for a change that
// needs no restart and 2 for one that does. A changed Capabilities bit gives 2 if RebootFlags
// holds it and 1 if not: 0x10 against 0x30 differs in 0x20, so flags of 0x01 give 1. A changed
// CapabilitiesEx bit outside RebootFlagsEx gives 0, not 1. Bit 11 is left out of the comparison
// and judged by bit11Shown against bit11Stored.
TEST(ConfigProfiles, RebootTestMatrix) {
    // A marker, not a flag mask: a row holding it has the registry value deleted instead of
    // written. The two rows that use it expect 2 although their capabilities match the key, so
    // absent flags count as needing a restart.
    constexpr DWORD kMissing = 0xDEADBEEF;
    struct Case {
        const char* name;
        DWORD keyCaps, keyCapsEx, flags, flagsEx;
        DWORD caps, capsEx;  // the record's, bits 12 and 13 from its options
        int bit13Clear, bit12Set;
        int bit11Shown, bit11Stored;
        int want;
    };
    const Case cases[] = {
        {"nothing differs", 0x10, 0x1, 0x10, 0x1, 0x10, 0x1, 1, 0, 0, 0, 0},
        {"only the global option", 0x10, 0x1, 0x10, 0x1, 0x10, 0x1, 1, 0, 1, 0, 1},
        {"bit 11 alone is the global option's", 0x810, 0, 0xFFFF, 0, 0x10, 0, 1, 0, 0, 0, 0},
        {"a bit outside RebootFlags", 0x10, 0, 0x01, 0, 0x30, 0, 1, 0, 0, 0, 1},
        {"a bit in RebootFlags", 0x10, 0, 0x10, 0, 0x00, 0, 1, 0, 0, 0, 2},
        {"a flagged bit set", 0x00, 0, 0x01, 0, 0x01, 0, 1, 0, 0, 0, 2},
        {"bit 12 through its option", 0x00, 0, 0x1000, 0, 0x00, 0, 1, 1, 0, 0, 2},
        {"bit 13 through its option", 0x00, 0, 0x1000, 0, 0x00, 0, 0, 0, 0, 0, 1},
        {"an extended bit in RebootFlagsEx", 0x10, 0x0, 0x10, 0x4, 0x10, 0x4, 1, 0, 0, 0, 2},
        {"an extended bit outside it counts for nothing", 0x10, 0x0, 0x10, 0x4, 0x10, 0x8, 1, 0, 0, 0, 0},
        {"no RebootFlags", 0x10, 0, kMissing, 0, 0x10, 0, 1, 0, 0, 0, 2},
        {"no RebootFlagsEx", 0x10, 0, 0x10, kMissing, 0x10, 0, 1, 0, 0, 0, 2},
    };
    // One machine serves all rows, so each row has to set or delete all four driver key values;
    // anything left alone would carry over from the row before.
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    process.run([&] {
        const std::string key = DriverKey();
        ASSERT_FALSE(key.empty());
        // RebootTest receives only the page and the record, so the driver key has to come from the
        // library's state. No panel opens the page here to fill that in, hence the path is set by
        // hand before the first row.
        std::snprintf(pages::config::ConfigLibrary().primaryKey, pages::kDriverKeyPathSize, "%s", key.c_str());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, "Capabilities", c.keyCaps);
            platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, "CapabilitiesEx", c.keyCapsEx);
            for (auto [name, value] : {std::pair{"RebootFlags", c.flags}, std::pair{"RebootFlagsEx", c.flagsEx}}) {
                if (value == kMissing) {
                    // Deleting also clears what an earlier row wrote: the last row needs
                    // RebootFlagsEx gone after the row before it stored 0.
                    platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, key, name);
                } else {
                    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, name, value);
                }
            }
            // The braces zero the page, so only the two bit 11 fields differ between rows.
            // EXPECT_EQ does not leave the lambda on failure, so the delete below is reached; an
            // ASSERT in its place would skip it.
            auto* page = new pages::config::ConfigPage{};
            page->bit11Shown = c.bit11Shown;
            page->bit11Stored = c.bit11Stored;
            ProfileRecord r{};
            r.Capabilities = c.caps;
            r.CapabilitiesEx = c.capsEx;
            r.bit13Clear = c.bit13Clear;
            r.bit12Set = c.bit12Set;
            EXPECT_EQ(pages::config::RebootTest(page, &r), c.want);
            delete page;
        }
    });
}

// An empty name would address the Profiles key itself, and a backslash would create nested keys. A
// forward slash is an ordinary character in a registry key name, so "a/b" stays valid.
TEST(ConfigProfiles, ProfileNamesThatMakeNoKeyPath) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {{"Work", true}, {"", false}, {"a\\b", false}, {"\\", false}, {"a/b", true}};
    for (const Case& c : cases) EXPECT_EQ(pages::config::IsValidProfileName(c.name), c.valid) << c.name;
}

// ---- the page in the control panel ----

HWND SelectTab(HWND sheet, const char* title) {
    // Finds the page by its tab title, since its position depends on which handlers added pages
    // before it. The title must match exactly; the result is 0 when no tab has it, which callers
    // check.
    HWND tab = static_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    for (int i = 0; i < SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0); ++i) {
        char text[64] = {};
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        if (std::string(text) == title) {
            // The selection has to come before the window is asked for: a property sheet creates a
            // page's window when the page is first shown, and PSM_GETCURRENTPAGEHWND answers for
            // the selected page only.
            SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0);
            return static_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        }
    }
    return 0;
}

// What the page asks of its sheet.
struct SheetRecorder {
    // The sheet's own window procedure, to which RecordSheet passes every message. It must be
    // filled in before RecordSheet is installed.
    WNDPROC previous = nullptr;
    int restarts = 0;
};
// A window procedure has no parameter for test data, so the recorder is reached through this
// global. It must be non-null for as long as RecordSheet is installed on a sheet.
SheetRecorder* gSheet = nullptr;
LRESULT RecordSheet(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Counted and still forwarded, so the sheet behaves as it would without the recorder.
    if (message == PSM_RESTARTWINDOWS) ++gSheet->restarts;
    return CallWindowProcA(gSheet->previous, window, message, wParam, lParam);
}

int ListCount(HWND page) { return static_cast<int>(SendDlgItemMessageA(page, 27, LB_GETCOUNT, 0, 0)); }
std::string ListLine(HWND page, int i) {
    // LB_GETTEXT takes no buffer size, so this array must hold the longest list line and its
    // terminating null.
    char text[128] = {};
    SendDlgItemMessageA(page, 27, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    return text;
}
// Sends the notification straight to the page without going through the button. It therefore works
// on a disabled button too, and it does not toggle a check box; tests that need the box to change
// send BM_CLICK to the control instead.
void Click(HWND page, int id) {
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(GetDlgItem(page, id)));
}
// LB_SETCURSEL does not notify the parent, so LBN_SELCHANGE is sent by hand. Without it the list
// would show the new line while the page still worked with the old profile.
void Select(HWND page, int index) {
    SendDlgItemMessageA(page, 27, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(27, LBN_SELCHANGE), static_cast<LPARAM>(GetDlgItem(page, 27)));
}
void Apply(HWND sheet) { SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDC_SHEET_APPLY, BN_CLICKED), 0); }

// The machine is declared before the process and so outlives it, as members are destroyed in
// reverse order. Tests can set up the registry before calling WithPage. The recorder belongs to
// the test, so its restart count adds up over repeated WithPage calls.
struct ConfigOnSheet : ::testing::Test {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    SheetRecorder recorder;

    // Opens the panel on display 1 and shows the configuration page.
    void WithPage(const std::function<void(HWND sheet, HWND page)>& fn) {
        process.run([&] {
            HWND sheet = 0;
            platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel("\\\\.\\DISPLAY1", 0, &sheet);
            ASSERT_NE(panel, nullptr);
            HWND page = SelectTab(sheet, "Configuration");
            ASSERT_NE(page, 0u);
            // The order matters: the global and the saved procedure must both be in place before
            // RecordSheet is installed, as the next message to the sheet uses them.
            gSheet = &recorder;
            recorder.previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(sheet, GWLP_WNDPROC));
            SetWindowLongPtrA(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordSheet));
            fn(sheet, page);
            // The sheet's own procedure goes back before gSheet is cleared and before the panel
            // closes; otherwise the closing messages would reach RecordSheet with a null recorder.
            SetWindowLongPtrA(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recorder.previous));
            gSheet = nullptr;
            platform::shell::CloseDisplayPanel(panel);
        });
    }
};

// Work holds bits 12 and 4 (0x1010) and the driver key bits 11 and 4 (0x0810). With CurrentProfile
// naming Work, the page should select it, show its options and find a difference to apply before
// the user touches anything.
TEST_F(ConfigOnSheet, ListsProfilesAndSelectsTheCurrentOne) {
    WriteProfile("Work", 0x1010, 0, 1);
    WriteProfile("Fixed", 0x2000, 0, 0);
    const std::string key = DriverKey();
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "CurrentProfile", "Work");
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, "Capabilities", 0x0810);
    WithPage([&](HWND sheet, HWND page) {
        ASSERT_EQ(ListCount(page), 3);
        EXPECT_EQ(ListLine(page, 0), "Standard");  // the default profile's shown name
        // Only the default profile's place at the top is fixed by the test. Work is searched for,
        // so the order of the remaining profiles may change freely.
        int work = -1;
        for (int i = 0; i < 3; ++i) {
            if (ListLine(page, i) == "Work") work = i;
        }
        ASSERT_GT(work, 0);
        EXPECT_EQ(SendDlgItemMessageA(page, 27, LB_GETCURSEL, 0, 0), work);
        char caption[64] = {};
        GetDlgItemTextA(page, 33, caption, sizeof caption);
        EXPECT_STREQ(caption, "Current profile: Work");
        // Work: bit 12 set, bit 13 clear; the driver key's bit 11 is the global option.
        EXPECT_EQ(IsDlgButtonChecked(page, 1033), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(page, 1037), BST_CHECKED);
        // Checked because the driver key's 0x0810 contains 0x800. Work's own 0x1010 lacks that
        // bit, which shows that the option does not come from the profile.
        EXPECT_EQ(IsDlgButtonChecked(page, 1034), BST_CHECKED);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1033))) << "edits start off";
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 30)));
        // The driver key differs from Work (bits 12, 4 vs 4): Apply is offered at once.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDC_SHEET_APPLY)));
        // The default profile can be neither deleted nor edited.
        Select(page, 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 30)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 32)));
    });
}

// Apply may delete a key only if the page listed it and the user then dropped it. Deleting every
// key absent from the list would also take "Later", made after the page read its profiles, and the
// overlong name, which was never listed. Both must survive while "Old" goes.
TEST_F(ConfigOnSheet, ApplyDeletesOnlyProfilesThePageListedAndDropped) {
    WriteProfile("Old", 0x10, 0, 1);
    WriteProfile("Keep", 0x20, 0, 1);
    // Longer than a profile name holds: not listed, so not the page's to delete.
    const std::string longName(120, 'L');
    WriteProfile(longName.c_str(), 0x80, 0, 1);
    const std::string key = DriverKey();
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "CurrentProfile", "Old");
    WithPage([&](HWND sheet, HWND page) {
        // Someone else makes a profile key while the page is open.
        WriteProfile("Later", 0x40, 0, 1);
        // The answer is queued first because the confirmation box runs inside the Click call, and
        // the test gets no turn until it has been answered.
        platform::user::QueueMessageBoxAnswer(IDYES);
        Click(page, 30);  // delete "Old", the selection
        const auto boxes = platform::user::MessageBoxesShown();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, "Delete the profile \"Old\"?");
        // The default profile and "Keep" remain. "Later" is in the registry by now but is not
        // picked up by the open page.
        EXPECT_EQ(ListCount(page), 2);
        // Nothing is written before Apply.
        EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, Profile("Old")));
        Apply(sheet);
        EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, Profile("Old")));
        EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, Profile("Later")));
        EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, Profile(longName.c_str())));
        EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, Profile("Keep")));
        EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, Profile("Default")));
        // "Keep" took the deleted one's place and went to the driver key.
        EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, key, "CurrentProfile").value_or(""), "Keep");
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, key, "Capabilities").value_or(0), 0x20u);
        // The boot rows flag every bit as needing a restart.
        EXPECT_EQ(recorder.restarts, 1);
    });
}

// Both flag values are written explicitly, since an absent one would itself ask for a restart.
// With Capabilities at 0 the driver key already matches the default profile, so Apply starts
// disabled.
TEST_F(ConfigOnSheet, ApplyWithoutRestartAndTheDefaultProfileByName) {
    const std::string key = DriverKey();
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, "RebootFlags", 0x1);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, "RebootFlagsEx", 0x0);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, "Capabilities", 0x0);
    WithPage([&](HWND sheet, HWND page) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, IDC_SHEET_APPLY))) << "nothing to apply";
        // Only the global option changes: applied, no restart.
        SendMessageA(GetDlgItem(page, 1034), BM_CLICK, 0, 0);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDC_SHEET_APPLY)));
        Apply(sheet);
        EXPECT_EQ(recorder.restarts, 0);
        // The global option is stored as bit 11 of the driver key's value: 0 becomes 0x800.
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, key, "Capabilities").value_or(0), 0x800u);
        // The stored name is that of the registry key, "Default", not the "Standard" that the list
        // shows.
        EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, key, "CurrentProfile").value_or(""), "Default");
        // The default profile's key is never written.
        EXPECT_EQ(platform::RegistryValueNames(HKEY_LOCAL_MACHINE, Profile("Default")).size(), 3u);
    });
}

// On a board with two displays of this driver the second display's key
// gets the same values as the shown one.
TEST(ConfigDualHead, SecondDisplayKeyFollows) {
    // Two displays side by side, the second starting at x = 1024. The machine must be built from
    // this configuration before WriteProfile, since the profile goes into that machine's registry.
    platform::MachineConfig config = platform::DefaultMachineConfig();
    platform::DisplayConfig first, second;
    first.rect = RECT{0, 0, 1024, 768};
    second.rect = RECT{1024, 0, 2048, 768};
    config.displays = {first, second};
    platform::testing::TestMachine machine(config);
    WriteProfile("Work", 0x1010, 0x7, 1);
    platform::testing::TestProcess process;
    process.run([&] {
        char secondKey[pages::kDriverKeyPathSize] = {};
        // The search is run with -1 and 1 where DriverKey passes 0 and 0. It must return 1 and
        // give a different path; the check that the keys differ keeps the loop below from testing
        // one key twice.
        ASSERT_EQ(pages::FindDriverKey(pages::DriverKeyFormId::Config, -1, secondKey, sizeof secondKey,
                                       pages::kPackageService, 1),
                  1);
        const std::string firstKey = DriverKey();
        ASSERT_NE(firstKey, secondKey);
        HWND sheet = 0;
        platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel("\\\\.\\DISPLAY1", 0, &sheet);
        ASSERT_NE(panel, nullptr);
        HWND page = SelectTab(sheet, "Configuration");
        ASSERT_NE(page, 0u);
        Select(page, 1);
        SendMessageA(GetDlgItem(page, 1034), BM_CLICK, 0, 0);
        Apply(sheet);
        for (const std::string& key : {firstKey, std::string(secondKey)}) {
            SCOPED_TRACE(key);
            // Work's 0x1010 plus the global option's 0x800 gives 0x1810, expected in both keys
            // although the panel was opened on the first display only.
            EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, key, "Capabilities").value_or(0), 0x1810u);
            EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, key, "CapabilitiesEx").value_or(0), 0x7u);
            EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, key, "CurrentProfile").value_or(""), "Work");
        }
        platform::shell::CloseDisplayPanel(panel);
    });
}

// A user who may not write the machine hive: the page's reads, writes and
// its deletion of a dropped profile go through the registry-proxy service.
TEST(ConfigProxyMode, ApplyThroughTheRegistryService) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    // This setting makes the difference from the fixture's tests. The list, the deletion and the
    // driver key values are expected to come out as they do for an administrator.
    config.userIsAdmin = false;
    platform::testing::TestMachine machine(config);
    WriteProfile("Old", 0x10, 0, 1);
    WriteProfile("Keep", 0x20, 0x3, 1);
    const std::string key = DriverKey();
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "CurrentProfile", "Old");
    // The service has to run before the panel opens, because the page reads its profiles then, and
    // must stay up until Apply has written. It is stopped only after the process is done.
    ASSERT_TRUE(platform::RegistryProxyStart());
    platform::testing::TestProcess process;
    process.run([&] {
        HWND sheet = 0;
        platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel("\\\\.\\DISPLAY1", 0, &sheet);
        ASSERT_NE(panel, nullptr);
        HWND page = SelectTab(sheet, "Configuration");
        ASSERT_NE(page, 0u);
        ASSERT_EQ(ListCount(page), 3);
        platform::user::QueueMessageBoxAnswer(IDYES);
        Click(page, 30);
        Apply(sheet);
        platform::shell::CloseDisplayPanel(panel);
    });
    platform::RegistryProxyStop();
    EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, Profile("Old")));
    EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, Profile("Keep")));
    EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, key, "CurrentProfile").value_or(""), "Keep");
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, key, "CapabilitiesEx").value_or(0), 0x3u);
}

// Drives the new-profile dialog from inside its modal loop.
struct NewProfileUser {
    std::vector<std::string> names;  // typed and confirmed in turn
    std::vector<bool> stillOpen;     // after each
    // Set when typing begins, not when it ends, so that a second timer call during the typing
    // returns at once.
    bool done = false;
};
// A timer callback carries no test data, so the script is reached through this global. It must
// point to a live NewProfileUser while the timer can still fire.
NewProfileUser* gUser = nullptr;

// Returning FALSE ends the enumeration at the first window with this title. If there is none, the
// handle behind out keeps the 0 its caller put there.
BOOL CALLBACK FindNewProfile(HWND window, LPARAM out) {
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    if (std::string(title) != "New Profile") return TRUE;
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
}

void CALLBACK TypeNames(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = 0;
    EnumWindows(FindNewProfile, reinterpret_cast<LPARAM>(&dialog));
    // The timer may fire before the dialog is up; returning without killing it means another try
    // at the next tick.
    if (!dialog || gUser->done) return;
    // The timer is stopped and done is set before any name is confirmed: a refused name can raise
    // a message box, whose own message loop could otherwise deliver this timer again and start the
    // list over.
    KillTimer(0, id);
    gUser->done = true;
    for (const std::string& name : gUser->names) {
        SetDlgItemTextA(dialog, 34, name.c_str());
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // Both tests are needed. A dialog that has been ended is hidden at once, but its window
        // can exist until its modal loop regains control, which happens only after this callback
        // returns.
        gUser->stillOpen.push_back(IsWindow(dialog) && IsWindowVisible(dialog));
    }
}

TEST_F(ConfigOnSheet, NewProfileRefusesEmptyNestedAndKnownNames) {
    WithPage([&](HWND sheet, HWND page) {
        NewProfileUser user;
        user.names = {"a\\b", "", "Default", "default", "Standard", "Fresh"};
        gUser = &user;
        // Must be set before the click, which does not return until the dialog has closed. With no
        // window given, the system picks the timer's id, and TypeNames uses the id it receives to
        // kill it.
        SetTimer(0, 0, 10, TypeNames);
        // Empties the log so that the boxes counted below come from this dialog alone.
        platform::user::ClearUserLog();
        Click(page, 29);
        gUser = nullptr;
        ASSERT_EQ(user.stillOpen.size(), 6u);
        EXPECT_EQ(user.stillOpen, (std::vector<bool>{true, true, true, true, true, false}));
        // The known names, "default" (the Default key in another case)
        // included, were told apart with the duplicate message.
        const auto boxes = platform::user::MessageBoxesShown();
        // Six names, five refusals, three boxes: "Default", "default" and "Standard" each bring
        // one, while "a\\b" and the empty name are refused without any. Both the default profile's
        // key name and its shown name count as taken.
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[0].caption, "New Profile");
        EXPECT_EQ(boxes[0].type, MB_ICONERROR);
        ASSERT_EQ(ListCount(page), 2);
        EXPECT_EQ(ListLine(page, 1), "Fresh");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 30)));
        Apply(sheet);
        EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, Profile("Fresh")));
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, Profile("Fresh"), "Deleteable").value_or(0), 1u);
        // Had "a\\b" been accepted, its key path would have created "a" with a subkey "b".
        EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, Profile("a")));
        EXPECT_EQ(platform::RegistrySubkeys(HKEY_LOCAL_MACHINE, kProfiles).size(), 2u);
        // Deleting it leaves the default alone: Delete and Edit go off, and
        // the key the page wrote goes at the next Apply.
        platform::user::QueueMessageBoxAnswer(IDYES);
        Click(page, 30);
        EXPECT_EQ(ListCount(page), 1);
        EXPECT_EQ(SendDlgItemMessageA(page, 27, LB_GETCURSEL, 0, 0), 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 30)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 32)));
        Apply(sheet);
        EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, Profile("Fresh")));
    });
}

// Help for the control under the pointer, as a pop-up topic: the topic
// plus the language library's base; nothing without the help file.
TEST_F(ConfigOnSheet, ContextHelpTopics) {
    WithPage([&](HWND, HWND page) {
        // Sends the request as the system does for a control, with the point at the control's
        // centre in screen coordinates. The log is cleared just before, so the returned list holds
        // only what this call caused.
        const auto helpAt = [&](int id) {
            RECT r{};
            GetWindowRect(GetDlgItem(page, id), &r);
            HELPINFO info{};
            info.cbSize = sizeof info;
            info.iContextType = HELPINFO_WINDOW;
            info.MousePos = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            platform::user::ClearUserLog();
            SendMessageA(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
            return platform::user::HelpRequests();
        };
        // The page looked for its help file when it opened: there was none.
        EXPECT_TRUE(helpAt(29).empty());
    });
    // The file is made between two openings of the panel because the page looks for it when it
    // opens. An empty file will do: the test reads the logged request, not a shown topic.
    process.run([] {
        CreateDirectoryA("C:\\WINDOWS", nullptr);
        CreateDirectoryA("C:\\WINDOWS\\Help", nullptr);
        HANDLE file = CreateFileA("C:\\WINDOWS\\Help\\hlxqcfg.hlp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    });
    WithPage([&](HWND, HWND page) {
        struct Case {
            int id;
            ULONG_PTR topic;  // 0: no help
        };
        const Case cases[] = {{27, 101},   {29, 102},   {30, 103},   {32, 104},
                              {1037, 105}, {1033, 106}, {1034, 107}, {33, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            RECT r{};
            GetWindowRect(GetDlgItem(page, c.id), &r);
            platform::user::ClearUserLog();
            // The context menu's point is the click, in screen coordinates.
            SendMessageA(page, WM_CONTEXTMENU, static_cast<WPARAM>(page),
                         MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            const auto asked = platform::user::HelpRequests();
            if (!c.topic) {
                EXPECT_TRUE(asked.empty());
                continue;
            }
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].command, HELP_CONTEXTPOPUP);
            EXPECT_EQ(asked[0].data, c.topic);
            EXPECT_EQ(asked[0].file, "C:\\WINDOWS\\Help\\hlxqcfg.hlp");
        }
    });
    // The first half of this test depends on the file being absent, so it is removed again.
    process.run([] { DeleteFileA("C:\\WINDOWS\\Help\\hlxqcfg.hlp"); });
}

// ---- the other product line's display ----

constexpr char kOtherDriverText[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KVL2MTAG\\Device0]\n"
    "\"drv\"=\"kvl2mtag\"\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000]\n"
    "\"drv\"=\"kvl2mtag\"\n";

// The display driver's board-class answer, as the test sets it; every
// request is kept.
struct BoardClassAnswer : platform::EscapeService {
    // What the escape call returns. The cases accept the display with 0 and decline it with 2.
    int result = 0;
    uint32_t classBits = 1;
    std::vector<std::vector<uint8_t>> requests;
    int escape(uint32_t, HDC, int code, int inSize, const void* in, int outSize, void* out) override {
        if (code != kEscPrivate) return 0;
        // The request is copied because the caller's buffer is only known to be valid during the
        // call, while the test examines it after the panel has closed.
        requests.emplace_back(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize);
        // The reply is three 32-bit words, 12 bytes, written only if they fit. It is filled in
        // even when result reports a refusal, so the refusing case proves that the return value
        // alone is enough to decline.
        if (out && outSize >= 12) {
            const uint32_t reply[3] = {static_cast<uint32_t>(outSize), 1, classBits};
            std::memcpy(out, reply, sizeof reply);
        }
        return result;
    }
};

TEST(ConfigIdentification, TheOtherProductLinesDisplay) {
    struct Case {
        const char* name;
        bool otherDriver;
        int escapeResult;
        uint32_t classBits;
        bool openGlRegistered;
        platform::shell::HandlerStage stage;
    };
    using platform::shell::HandlerStage;
    // The three declined rows each change one field of the accepted row above them: the class
    // bits, the escape's result or the OpenGL registration. Each condition is thus shown to be
    // necessary by itself.
    const Case cases[] = {
        {"this driver's display", false, 0, 1, true, HandlerStage::Added},
        {"the other driver hosting our OpenGL driver", true, 0, 1, true, HandlerStage::Added},
        {"the other driver on another board class", true, 0, 2, true, HandlerStage::Declined},
        {"the other driver refusing the escape", true, 2, 1, true, HandlerStage::Declined},
        {"the other driver without our OpenGL driver", true, 0, 1, false, HandlerStage::Declined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds its own machine, because the other driver's registry text is taken in at
        // construction and a deleted OpenGL key must not carry over to the next row.
        platform::MachineConfig config = platform::DefaultMachineConfig();
        if (c.otherDriver) config.registryText = kOtherDriverText;
        platform::testing::TestMachine machine(config);
        if (!c.openGlRegistered) {
            platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE,
                                         "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers\\KVLHLXWS");
        }
        BoardClassAnswer answer;
        answer.result = c.escapeResult;
        answer.classBits = c.classBits;
        platform::SetEscapeService(0, &answer);
        platform::testing::TestProcess process;
        process.run([&] {
            HWND sheet = 0;
            platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel("\\\\.\\DISPLAY1", 0, &sheet);
            ASSERT_NE(panel, nullptr);
            // The boot registration brings more than one handler, so the report is picked by its
            // module name, not by position.
            for (const auto& report : platform::shell::DisplayPanelHandlers(panel)) {
                if (report.module == "hlxqcfg.dll") {
                    EXPECT_EQ(report.stage, c.stage);
                }
            }
            HWND page = c.stage == HandlerStage::Added ? SelectTab(sheet, "Configuration") : 0;
            EXPECT_EQ(page != 0, c.stage == HandlerStage::Added);
            if (page) {
                // Skinned: the check boxes' captions moved to labels.
                EXPECT_EQ(GetDlgItem(page, 1043) != 0, c.otherDriver);
                char text[64] = {};
                GetDlgItemTextA(page, 1034, text, sizeof text);
                EXPECT_EQ(text[0] == 0, c.otherDriver);
            }
            platform::shell::CloseDisplayPanel(panel);
        });
        // The service holds a pointer to answer, a local of this loop body, so it is detached
        // before answer is destroyed.
        platform::SetEscapeService(0, nullptr);
        // The other driver's display is asked once, with 96 bytes whose first word is 96.
        if (c.otherDriver) {
            ASSERT_GE(answer.requests.size(), 1u);
            const std::vector<uint8_t>& r = answer.requests[0];
            // A 16-byte header followed by the 96-byte buffer. The header's size field covers
            // both, hence 112, while the buffer's first word gives its own 96.
            ASSERT_EQ(r.size(), 16u + 96u);
            EscapeHeader header;
            std::memcpy(&header, r.data(), sizeof header);
            EXPECT_EQ(header.size, 112u);
            EXPECT_EQ(header.function, kDsBoardClass);
            EXPECT_EQ(header.index, 0u);
            uint32_t first = 0;
            std::memcpy(&first, r.data() + 16, 4);
            EXPECT_EQ(first, 96u);
        }
    }
}

// In the skinned look the toggles' pressed state is the option: toggling
// the global option's toggle and applying writes bit 11 to the other
// driver's key.
TEST(ConfigIdentification, SkinnedTogglesCarryTheOptions) {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.registryText = kOtherDriverText;
    platform::testing::TestMachine machine(config);
    BoardClassAnswer answer;
    platform::SetEscapeService(0, &answer);
    platform::testing::TestProcess process;
    process.run([&] {
        // The other driver's display keeps its settings under its own service, so the default
        // argument would name the wrong key here.
        const std::string key = DriverKey(pages::config::kOtherService);
        ASSERT_FALSE(key.empty());
        HWND sheet = 0;
        platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel("\\\\.\\DISPLAY1", 0, &sheet);
        ASSERT_NE(panel, nullptr);
        HWND page = SelectTab(sheet, "Configuration");
        ASSERT_NE(page, 0u);
        HWND toggle = GetDlgItem(page, 1034);
        EXPECT_EQ(SendMessageA(toggle, BM_GETSTATE, 0, 0), 0);
        // Toggled as the keyboard would: a click reaches the page.
        SendMessageA(toggle, BM_SETSTATE, 1, 0);
        MSG msg{};
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        // 4 is BST_PUSHED: the skinned toggle shows its option as the pressed state, not as a
        // check mark. The queue had to be emptied first so that the page could react to the click.
        EXPECT_EQ(SendMessageA(toggle, BM_GETSTATE, 0, 0), 4);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDC_SHEET_APPLY)));
        Apply(sheet);
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, key, "Capabilities").value_or(0), 0x800u);
        EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, key, "CurrentProfile").value_or(""), "Default");
        // The toggle kept its state through the page's data exchange.
        EXPECT_EQ(SendMessageA(toggle, BM_GETSTATE, 0, 0), 4);
        platform::shell::CloseDisplayPanel(panel);
    });
    platform::SetEscapeService(0, nullptr);
}

}  // namespace
