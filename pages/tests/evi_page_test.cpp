// The extended visuals page through the package's registration: how it
// reads the anti-aliasing values (values it does not offer mark the page
// changed), what each tab then shows, and what Apply writes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pages/tests/page_sheet.h"
#include "platform/registry/registry_proxy.h"
#include "platform/testing/test_machine.h"
#include "platform/user/message_box.h"

namespace {

using pages::testing::kDisplay1Key;
using pages::testing::PageSheet;

constexpr char kTitle[] = "Anti-aliasing";
const std::string kOpenGLKey = std::string(kDisplay1Key) + "\\OpenGL";

// What is stored before the page opens: DWORDs in the OpenGL subkey
// ("OGL..." names) or the driver key ("VisualEnhancements_Capabilities"),
// texts in the driver key.
struct Stored {
    // The name alone decides the key: Store sends names that begin with "OGL" to the subkey and
    // the others to the driver key.
    std::map<std::string, DWORD> dwords;
    std::map<std::string, std::string> texts;
};

// Must run before the PageSheet is made, because the page reads these values when it opens.
void Store(const Stored& s) {
    for (const auto& [name, value] : s.dwords) {
        // rfind with position 0 tests for a prefix. The conditional yields a temporary string, and
        // binding it to the const reference keeps it alive for the loop pass.
        const std::string& key = name.rfind("OGL", 0) == 0 ? kOpenGLKey : std::string(kDisplay1Key);
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, name, value);
    }
    for (const auto& [name, text] : s.texts)
        platform::RegistrySetString(HKEY_LOCAL_MACHINE, kDisplay1Key, name, text);
}

// Finds the page's slider by its window class and returns 0 if there is none. The search ends at
// the first trackbar, so it relies on the page having a single one.
HWND SliderOf(HWND page) {
    HWND found = 0;
    EnumChildWindows(
        page,
        [](HWND child, LPARAM data) -> BOOL {
            char name[64] = {};
            GetClassNameA(child, name, sizeof name);
            if (std::string(name) != TRACKBAR_CLASSA) return TRUE;
            *reinterpret_cast<HWND*>(data) = child;
            // Returning FALSE ends the enumeration, which keeps the first match from being
            // replaced by a later one.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Switches tabs as a user would. TCM_SETCURSEL changes the selection without notifying the parent,
// so the TCN_SELCHANGE that makes the page refill its controls is sent by hand.
void ShowTab(const PageSheet& sheet, int tab) {
    HWND tabs = GetDlgItem(sheet.page(), 1055);
    SendMessageA(tabs, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    NMHDR header{tabs, 1055, TCN_SELCHANGE};
    SendMessageA(sheet.page(), WM_NOTIFY, 1055, reinterpret_cast<LPARAM>(&header));
}

// TBM_SETPOS moves the thumb without telling the parent, so the WM_HSCROLL is sent as well, with
// the position in the high word and the slider's handle in lParam. Without it the page would not
// learn of the move.
void MoveSlider(const PageSheet& sheet, int position) {
    HWND slider = SliderOf(sheet.page());
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    SendMessageA(sheet.page(), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                 static_cast<LPARAM>(slider));
}

// What one tab shows.
struct TabView {
    // Both tabs share the same controls, so a view holds good only while its tab is shown.
    // ExpectTab therefore switches to the tab before it compares.
    int subMode;  // the checked one of 1058, 1059
    int mode;     // of 1061, 1062, 1063
    const char* scale;
    const char* label;
    bool sliderEnabled;
};

void ExpectTab(const PageSheet& sheet, int tab, const TabView& v) {
    SCOPED_TRACE(testing::Message() << "tab " << tab);
    ShowTab(sheet, tab);
    // Compares each button with the wanted id, so a second checked button in the group fails as
    // well as a missing one.
    for (int id : {1058, 1059}) EXPECT_EQ(sheet.Checked(id), id == v.subMode) << id;
    for (int id : {1061, 1062, 1063}) EXPECT_EQ(sheet.Checked(id), id == v.mode) << id;
    EXPECT_EQ(sheet.Text(1065), v.scale);
    EXPECT_EQ(sheet.Text(1066), v.label);
    EXPECT_EQ(IsWindowEnabled(SliderOf(sheet.page())) != FALSE, v.sliderEnabled);
    EXPECT_EQ(IsWindowVisible(GetDlgItem(sheet.page(), 1062)) != FALSE, tab == 1) << "edges only: tab 1's";
}

struct EviPageTest : ::testing::Test {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
};

// Opens the page once for each stored state, compares both tabs, and then uses OK to learn whether
// the page counted itself as changed. Looking at the tabs must not count as a change, or the rows
// with false would fail.
TEST_F(EviPageTest, ReadRules) {
    struct Case {
        const char* name;
        Stored stored;
        TabView tab0, tab1;
        bool changed;  // OK then writes what the page holds
    };
    // With nothing stored, the first tab is off (1061) and the second is at edges only (1062) with
    // the sub-mode 1059. In neither case is the slider in use, so the label is empty and the scale
    // rests at 2X.
    const TabView kTab0Default = {1058, 1061, "2X", "", false};
    const TabView kTab1Default = {1059, 1062, "2X", "", false};
    // The AntiAlias text is a mode of 0, 1 or 2 for 1061, 1062 or 1063, plus 64 when the sub-mode
    // 1059 is on. So "66" is 64 + 2 and checks 1059 and 1063, while "2" checks 1058 and 1063. A
    // ratio picks the scale, such as 572 for 5X and 627 for 6X. A value that is not offered falls
    // back to a default and marks the page changed, but an OpenGL scale of 0 simply means off.
    const Case kCases[] = {
        {"nothing stored", {}, kTab0Default, kTab1Default, false},
        {"scale 4", {{{"OGLFullSceneAAScale", 4}}, {}},
         {1058, 1063, "4X", "Highest resolution: 1024x768", true}, kTab1Default, false},
        {"fast scale 6", {{{"OGLFullSceneAAScale", 6}, {"OGLEnableFastFullSceneAA", 1}}, {}},
         {1059, 1063, "6X", "Highest resolution: 1024x768", true}, kTab1Default, false},
        {"scale 0", {{{"OGLFullSceneAAScale", 0}}, {}}, kTab0Default, kTab1Default, false},
        {"scale 7 is not offered", {{{"OGLFullSceneAAScale", 7}}, {}}, kTab0Default, kTab1Default, true},
        {"scale 1 is not offered", {{{"OGLFullSceneAAScale", 1}}, {}}, kTab0Default, kTab1Default, true},
        {"fast 2 is not offered", {{{"OGLEnableFastFullSceneAA", 2}}, {}}, kTab0Default, kTab1Default, true},
        {"mode 65", {{}, {{"AntiAlias", "65"}}}, kTab0Default, {1059, 1062, "2X", "", false}, false},
        {"mode 0 needs the sub-mode", {{}, {{"AntiAlias", "0"}}}, kTab0Default, {1059, 1061, "2X", "", false},
         true},
        {"mode 64", {{}, {{"AntiAlias", "64"}}}, kTab0Default, {1059, 1061, "2X", "", false}, false},
        {"mode 2 at ratio 572", {{}, {{"AntiAlias", "2"}, {"AntiAliasRatio", "572"}}}, kTab0Default,
         {1058, 1063, "5X", "Highest resolution: 800x600", true}, false},
        {"mode 66 at ratio 627", {{}, {{"AntiAlias", "66"}, {"AntiAliasRatio", "627"}}}, kTab0Default,
         {1059, 1063, "6X", "Highest resolution: 1024x768", true}, false},
        {"a ratio without the scaled mode", {{}, {{"AntiAlias", "1"}, {"AntiAliasRatio", "443"}}}, kTab0Default,
         {1058, 1062, "2X", "", false}, true},
        {"mode 3 is not offered", {{}, {{"AntiAlias", "3"}}}, kTab0Default, kTab1Default, true},
        {"mode 67 is not offered", {{}, {{"AntiAlias", "67"}}}, kTab0Default, kTab1Default, true},
        {"ratio 500 is not offered", {{}, {{"AntiAlias", "66"}, {"AntiAliasRatio", "500"}}}, kTab0Default,
         {1059, 1063, "2X", "Highest resolution: 1600x1200", true}, true},
        {"empty texts are not read", {{}, {{"AntiAlias", ""}, {"AntiAliasRatio", ""}}}, kTab0Default,
         kTab1Default, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new machine for each row, so that nothing written by the last one is read by the next.
        platform::testing::TestMachine fresh;
        Store(c.stored);
        process.run([&] {
            PageSheet sheet(kTitle);
            ASSERT_NE(sheet.page(), 0u);
            ASSERT_NE(SliderOf(sheet.page()), 0u);
            ExpectTab(sheet, 0, c.tab0);
            ExpectTab(sheet, 1, c.tab1);
            // A value read but not offered marks the page changed while it
            // starts, before the sheet knows its window: the sheet's Apply
            // button stays as it was, and OK writes.
            platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, kDisplay1Key, "AntiAlias");
            // The AntiAlias text was removed after the page had read it, so finding it again after
            // OK proves that the page wrote, even in rows that had stored it.
            sheet.Ok();
            EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, kDisplay1Key, "AntiAlias").has_value(),
                      c.changed);
        });
    }
}

TEST_F(EviPageTest, CapabilityBits) {
    // Bit 0 belongs to box 1067 and bit 1 to box 1068. The value 7 has one bit more, which must
    // neither disturb the boxes nor mark the page changed.
    const std::pair<DWORD, std::pair<bool, bool>> kCases[] = {
        {0, {false, false}}, {1, {true, false}}, {2, {false, true}}, {7, {true, true}}};
    for (const auto& row : kCases) {
        const DWORD bits = row.first;
        // A named variable and not a structured binding, since the lambda below captures it and
        // C++17 does not allow a lambda to capture bindings.
        const std::pair<bool, bool> boxes = row.second;
        SCOPED_TRACE(bits);
        platform::testing::TestMachine fresh;
        Store({{{"VisualEnhancements_Capabilities", bits}}, {}});
        process.run([&] {
            PageSheet sheet(kTitle);
            ASSERT_NE(sheet.page(), 0u);
            EXPECT_EQ(sheet.Checked(1067), boxes.first);
            EXPECT_EQ(sheet.Checked(1068), boxes.second);
            EXPECT_FALSE(sheet.ApplyEnabled());
        });
    }
}

// One user action on the page.
struct Action {
    enum Kind { kTab, kClick, kSlider } kind;
    // The tab's index, the control's id or the slider's position, depending on the kind.
    int argument;
};

// Plays a list of user actions, closes the sheet with OK and compares the five stored values. They
// are written together or not at all: a change to one box also stores the defaults of both tabs.
TEST_F(EviPageTest, ApplyWritesTheThreeSteps) {
    // The values expected after a write. The mode and the ratio are texts in the registry, the
    // other three are DWORDs.
    struct Written {
        DWORD capabilities, fast, scale;
        const char* mode;
        const char* ratio;
    };
    struct Case {
        const char* name;
        Stored stored;
        std::vector<Action> actions;
        std::optional<Written> written;  // none: Apply writes nothing
    };
    // Mode "65" is 64 + 1, which is edges only with the sub-mode, and "384" is the ratio of the
    // lowest slider position.
    const Written kDefaults = {0, 0, 0, "65", "384"};
    // Slider position p stands for scale p + 2. In the fast scale 5 row, 1063 turns scaling on,
    // position 3 gives 5 and 1059 sets fast to 1, while the untouched second tab stores "65" and
    // "384". Where the second tab is switched off, a stored "2" becomes "64", because off is kept
    // with the sub-mode, and the ratio returns to 384. Both capability boxes give 1 + 2 = 3.
    const Case kCases[] = {
        {"no change", {}, {}, std::nullopt},
        {"defaults while all are defaults", {}, {{Action::kClick, 1056}}, std::nullopt},
        {"an unoffered scale is written as off", {{{"OGLFullSceneAAScale", 7}}, {}}, {}, kDefaults},
        {"mode 0 is written with the sub-mode", {{}, {{"AntiAlias", "0"}}}, {}, Written{0, 0, 0, "64", "384"}},
        {"OpenGL tab: fast scale 5",
         {},
         {{Action::kClick, 1063}, {Action::kSlider, 3}, {Action::kClick, 1059}},
         Written{0, 1, 5, "65", "384"}},
        {"second tab: scaled at ratio 627 without the sub-mode",
         {},
         {{Action::kTab, 1}, {Action::kClick, 1063}, {Action::kSlider, 4}, {Action::kClick, 1058}},
         Written{0, 0, 0, "2", "627"}},
        {"second tab: off forces the sub-mode",
         {{}, {{"AntiAlias", "2"}, {"AntiAliasRatio", "512"}}},
         {{Action::kTab, 1}, {Action::kClick, 1061}},
         Written{0, 0, 0, "64", "384"}},
        {"mode 65 is written back as read",
         {{}, {{"AntiAlias", "65"}}},
         {{Action::kClick, 1068}},
         Written{2, 0, 0, "65", "384"}},
        {"the OpenGL scale off drops its level",
         {{{"OGLFullSceneAAScale", 6}}, {}},
         {{Action::kClick, 1061}},
         Written{0, 0, 0, "65", "384"}},
        {"both capability boxes", {}, {{Action::kClick, 1067}, {Action::kClick, 1068}}, Written{3, 0, 0, "65", "384"}},
        {"defaults after stored settings",
         {{{"OGLFullSceneAAScale", 4}, {"OGLEnableFastFullSceneAA", 1}, {"VisualEnhancements_Capabilities", 3}},
          {{"AntiAlias", "2"}, {"AntiAliasRatio", "627"}}},
         {{Action::kClick, 1056}},
         kDefaults},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::testing::TestMachine fresh;
        Store(c.stored);
        process.run([&] {
            PageSheet sheet(kTitle);
            ASSERT_NE(sheet.page(), 0u);
            // The order matters: a tab must be shown before its controls are used, since the same
            // control ids serve both tabs.
            for (const Action& a : c.actions) {
                switch (a.kind) {
                case Action::kTab: ShowTab(sheet, a.argument); break;
                case Action::kClick: sheet.Click(a.argument); break;
                case Action::kSlider: MoveSlider(sheet, a.argument); break;
                }
            }
            sheet.Ok();
        });
        // Both helpers return an optional, so in the comparisons below a missing value fails the
        // test and is not taken for 0 or an empty text.
        auto dword = [](const std::string& key, const char* name) {
            return platform::RegistryGetDword(HKEY_LOCAL_MACHINE, key, name);
        };
        auto text = [](const char* name) {
            return platform::RegistryGetString(HKEY_LOCAL_MACHINE, kDisplay1Key, name);
        };
        // Neither of these rows stores anything beforehand, so anything found here was written by
        // the page. Even an empty OpenGL subkey would count as a write.
        if (!c.written) {
            EXPECT_FALSE(dword(kDisplay1Key, "VisualEnhancements_Capabilities").has_value());
            EXPECT_FALSE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, kOpenGLKey));
            EXPECT_FALSE(text("AntiAlias").has_value());
            EXPECT_FALSE(text("AntiAliasRatio").has_value());
            continue;
        }
        EXPECT_EQ(dword(kDisplay1Key, "VisualEnhancements_Capabilities"), c.written->capabilities);
        EXPECT_EQ(dword(kOpenGLKey, "OGLEnableFastFullSceneAA"), c.written->fast);
        EXPECT_EQ(dword(kOpenGLKey, "OGLFullSceneAAScale"), c.written->scale);
        EXPECT_EQ(text("AntiAlias"), c.written->mode);
        EXPECT_EQ(text("AntiAliasRatio"), c.written->ratio);
        // Looks at the raw value, because a comparison of texts would not show a wrong type or a
        // missing terminator. Each ratio in the table has three digits, which with the zero makes
        // 4 bytes.
        auto stored = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, kDisplay1Key, "AntiAliasRatio");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(stored->data.size(), 4u) << "the text with its zero";
    }
}

// The controls follow the mode of the tab shown.
TEST_F(EviPageTest, ControlsFollowTheMode) {
    process.run([&] {
        PageSheet sheet(kTitle);
        ASSERT_NE(sheet.page(), 0u);
        HWND slider = SliderOf(sheet.page());
        ASSERT_NE(slider, 0u);
        // Positions 0 to 4 are the five scales from 2X to 6X.
        EXPECT_EQ(SendMessageA(slider, TBM_GETRANGEMIN, 0, 0), 0);
        EXPECT_EQ(SendMessageA(slider, TBM_GETRANGEMAX, 0, 0), 4);
        // The placeholder is taken in the page's client coordinates but GetWindowRect answers in
        // screen coordinates, so the slider's corner is converted before the two are compared.
        RECT placeholder = sheet.Place(1064), made{};
        GetWindowRect(slider, &made);
        POINT corner{made.left, made.top};
        ScreenToClient(sheet.page(), &corner);
        EXPECT_EQ(corner.x, placeholder.left) << "the slider lies over its placeholder";
        EXPECT_EQ(corner.y, placeholder.top);

        ShowTab(sheet, 1);
        // Changing tabs only alters what is shown, so it must leave Apply disabled.
        EXPECT_FALSE(sheet.ApplyEnabled());
        sheet.Click(1061);  // off: the sub-mode and the slider are not the user's to choose
        EXPECT_TRUE(sheet.ApplyEnabled());
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet.page(), 1058)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet.page(), 1059)));
        // Off on the second tab keeps 1059 checked while both sub-mode buttons are disabled, in
        // line with the "64" that is stored for it.
        EXPECT_TRUE(sheet.Checked(1059));
        sheet.Click(1063);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet.page(), 1058)));
        EXPECT_TRUE(IsWindowEnabled(slider));
        MoveSlider(sheet, 2);
        // Position 2 is scale 4, and the label gives the highest resolution for that scale.
        EXPECT_EQ(sheet.Text(1065), "4X");
        EXPECT_EQ(sheet.Text(1066), "Highest resolution: 1280x1024");
        ShowTab(sheet, 0);
        // The first tab is off too, yet its sub-mode stays open to the user. Only the second tab
        // ties the sub-mode to the mode.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet.page(), 1058)));
        EXPECT_FALSE(IsWindowEnabled(slider));
        // The one slider serves both tabs, so the page has to load the level of the tab it shows:
        // 0 here, although the thumb was just moved to 2 on the other tab.
        EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 0);
        ShowTab(sheet, 1);
        EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 2) << "each tab keeps its level";
        sheet.Apply();
        EXPECT_FALSE(sheet.ApplyEnabled());
        // 512 is the ratio of position 2. Apply leaves the sheet open, so this is read while the
        // page is still running.
        EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, kDisplay1Key, "AntiAliasRatio"), "512");
    });
}

TEST_F(EviPageTest, HelpTopic) {
    process.run([&] {
        for (bool withFile : {true, false}) {
            SCOPED_TRACE(withFile);
            // Declared before the sheet, so the file is there when the page opens and outlives it.
            // It lasts for one loop pass, and the second pass makes none.
            std::optional<pages::testing::HelpFile> file;
            if (withFile) file.emplace("hlxqevi.hlp");
            PageSheet sheet(kTitle);
            ASSERT_NE(sheet.page(), 0u);
            // Clears whatever was logged while the sheet opened, so that only the two messages
            // below are counted.
            platform::user::ClearUserLog();
            HELPINFO info{};
            info.cbSize = sizeof info;
            SendMessageA(sheet.page(), WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
            // The second way to ask for help. It names the page's window, with the point (5, 5) in
            // lParam.
            SendMessageA(sheet.page(), WM_CONTEXTMENU, static_cast<WPARAM>(sheet.page()), MAKELPARAM(5, 5));
            auto requests = platform::user::HelpRequests();
            // One request for each message when the help file exists, and none at all when it does
            // not.
            ASSERT_EQ(requests.size(), withFile ? 2u : 0u);
            for (const auto& r : requests) {
                EXPECT_EQ(r.command, HELP_CONTEXTPOPUP);
                EXPECT_EQ(r.data, 12u);
                EXPECT_EQ(r.file, "C:\\WINDOWS\\Help\\hlxqevi.hlp");
            }
        }
    });
}

}  // namespace

namespace {

// A user who may not write the machine's registry: the page reads and
// writes through the registry pipe, the OpenGL subkey included.
TEST(EviPageProxy, WritesThroughTheRegistryPipe) {
    // The access right is part of the machine's configuration, so it must be set before the
    // machine is built.
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.userIsAdmin = false;
    platform::testing::TestMachine machine(config);
    // The pipe has to be running before the page opens, since the page reads through it. If it
    // does not start, the test ends here with nothing left to stop.
    ASSERT_TRUE(platform::RegistryProxyStart());
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kDisplay1Key, "AntiAlias", "66");
    platform::testing::TestProcess process;
    process.run([&] {
        PageSheet sheet(kTitle);
        ASSERT_NE(sheet.page(), 0u);
        ShowTab(sheet, 1);
        // "66" is 64 + 2, so 1063 is checked. The default for this tab is 1062, so the stored text
        // must have been read.
        EXPECT_TRUE(sheet.Checked(1063)) << "read through the pipe";
        ShowTab(sheet, 0);
        sheet.Click(1063);
        // Position 1 is scale 3, the value expected in the OpenGL subkey below.
        MoveSlider(sheet, 1);
        sheet.Apply();
    });
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kOpenGLKey, "OGLFullSceneAAScale"), 3u);
    // The second tab was only looked at, so its mode goes back as it was read. The capabilities
    // are written as 0 although no box was touched, because Apply stores all values together.
    EXPECT_EQ(platform::RegistryGetString(HKEY_LOCAL_MACHINE, kDisplay1Key, "AntiAlias"), "66");
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kDisplay1Key, "VisualEnhancements_Capabilities"), 0u);
    // Reached even if the ASSERT in the lambda fails, as that leaves only the lambda. The proxy is
    // stopped while the machine it serves still exists.
    platform::RegistryProxyStop();
}

}  // namespace
