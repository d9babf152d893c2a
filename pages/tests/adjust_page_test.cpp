// The adjustment library through its exports: the Display control panel
// loads it for the machine's display, and a VSL that answers from the test
// records every request the pages send.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "include/kvl_escape.h"
#include "include/vsl_escape.h"
#include "pages/tests/vsl_answers.h"
#include "platform/core/win32.h"
#include "platform/kernel/file.h"
#include "platform/registry/registry.h"
#include "platform/user/dib.h"
#include "platform/shell/control_panel.h"
#include "platform/shell/propsheet.h"
#include "platform/testing/test_machine.h"

namespace {

using namespace vslesc;
using pages::testing::VslAnswers;

constexpr char kAdjustClsid[] = "{3F6C21A2-7D44-4E19-A2B7-51C09E3D7710}";
constexpr char kAdjustKey[] = "SOFTWARE\\NORVELCO\\HLXQADJUSTMENT";
constexpr char kSettingsKey[] = "SYSTEM\\CurrentControlSet\\Services\\KVLHLXQ\\Device0\\Settings";
constexpr int kHelpBase = 2000;  // string 1 of the English library

// One channel's ramp entry as the formula gives it, in double.
int RampEntry(int i, double gamma) {
    double v = std::pow(i * 0.00392156862745098, 1.0 / gamma) * 255.0 + 0.5;
    v = std::fmin(std::fmax(v, 0.0), 255.0);
    return static_cast<int>(v);
}

DWORD FloatBits(float f) {
    DWORD bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

struct AdjustPageTest : ::testing::Test {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    VslAnswers vsl;
    platform::shell::DisplayPanel* panel = nullptr;
    HWND sheet = 0;
    HWND page = 0;

    void SetUp() override {
        // Only the adjustment library is offered, so every request seen is its own.
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, platform::shell::kDisplayHandlersKey);
        platform::RegistrySetString(HKEY_LOCAL_MACHINE, std::string(platform::shell::kDisplayHandlersKey) + "\\hlxqadj",
                                    "", kAdjustClsid);
        vsl.registryPath = kSettingsKey;
        platform::SetEscapeService(0, &vsl);
    }
    void TearDown() override {
        if (panel) process.run([&] { platform::shell::CloseDisplayPanel(panel); });
        platform::SetEscapeService(0, nullptr);
        if (!savedRoot.empty()) {
            std::filesystem::remove_all(platform::FileSystemRoot());
            platform::SetFileSystemRoot(savedRoot);
        }
    }

    // Opens the panel on the first display; the library's page is its only one.
    void Open() {
        panel = platform::shell::OpenDisplayPanel("\\\\.\\DISPLAY1", 0, &sheet);
        ASSERT_NE(panel, nullptr);
        page = static_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        ASSERT_NE(page, 0u);
    }
    void Close() {
        platform::shell::CloseDisplayPanel(panel);
        panel = nullptr;
    }
    // The help file the page looks for, in a file system of the test's own.
    std::string helpFile;
    std::string savedRoot;
    void MakeHelpFile() {
        if (savedRoot.empty()) savedRoot = platform::FileSystemRoot();
        std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("hlxqadj-help-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        platform::SetFileSystemRoot(root.string());
        helpFile = std::string(platform::kWindowsDirectory) + "\\Help\\hlxqadj.hlp";
        std::filesystem::path real = platform::MapWindowsPath(helpFile);
        std::filesystem::create_directories(real.parent_path());
        std::ofstream(real) << "help";
    }
    void RemoveHelpFile() {
        std::filesystem::remove(platform::MapWindowsPath(helpFile));
    }
    HWND Item(int id) const { return GetDlgItem(page, id); }
    std::string Text(int id) const {
        char text[128] = {};
        GetDlgItemTextA(page, id, text, sizeof text);
        return text;
    }
    int SliderPos(int id) const { return static_cast<int>(SendMessageA(Item(id), TBM_GETPOS, 0, 0)); }
    // The user drags a slider to `position`.
    void Slide(int id, int position) {
        SendMessageA(Item(id), TBM_SETPOS, TRUE, position);
        SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), static_cast<LPARAM>(Item(id)));
    }
    void Click(int id) { SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(Item(id))); }
    void Apply() { SendMessageA(sheet, PSM_APPLY, 0, 0); }
    void Cancel() { SendMessageA(sheet, WM_COMMAND, IDC_SHEET_CANCEL, 0); }
};

// Ramps at 1.0, 2.0 and 0.3, one channel each, against the formula.
TEST_F(AdjustPageTest, GammaRampFollowsTheSliders) {
    process.run([&] {
        Open();
        EXPECT_EQ(vsl.Count(VSLESC_CONTROLLER_SET_GAMMA), 0u) << "nothing is sent at start";
        Slide(1048, 200);
        Slide(1049, 30);
        ASSERT_EQ(vsl.Count(VSLESC_CONTROLLER_SET_GAMMA), 2u);
        const VslAnswers::Request& r = vsl.Last(VSLESC_CONTROLLER_SET_GAMMA);
        EXPECT_EQ(r.index, 0u);
        EXPECT_EQ(r.outputSize, 0);
        ASSERT_EQ(r.payload.size(), 1032u);
        EXPECT_EQ(r.Word(0), 1032u);
        EXPECT_EQ(r.Word(1028), 0u);
        const double gammas[3] = {1.0, 2.0, 0.3};
        for (int i = 0; i < 256; ++i) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(r.payload[4 + 4 * i + c], RampEntry(i, gammas[c])) << "entry " << i << " channel " << c;
            }
            ASSERT_EQ(r.payload[4 + 4 * i + 3], 0);
        }
        EXPECT_EQ(Text(1051), "2.00");
        EXPECT_EQ(Text(1052), "0.30");
        // The sheet was told of the change.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDC_SHEET_APPLY)));
    });
}

// The committed values as the registry holds them; unusable ones show 1.00.
TEST_F(AdjustPageTest, RegistryGammaValues) {
    struct Case {
        const char* name;
        bool present;
        DWORD bits;
        const char* shown;
    };
    const Case cases[] = {
        {"2.0", true, 0x40000000, "2.00"},   {"0.3", true, 0x3E99999A, "0.30"},
        {"4.0", true, 0x40800000, "4.00"},   {"5.0", true, 0x40A00000, "1.00"},
        {"0.29", true, FloatBits(0.29f), "1.00"}, {"NaN", true, 0x7FC00000, "1.00"},
        {"infinity", true, 0x7F800000, "1.00"},   {"missing", false, 0, "1.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, kAdjustKey);
        if (c.present) platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueR", c.bits);
        vsl.requests.clear();
        process.run([&] {
            Open();
            EXPECT_EQ(Text(1050), c.shown);
            // Moving green sends red's committed ramp along.
            Slide(1048, 150);
            ASSERT_EQ(vsl.Count(VSLESC_CONTROLLER_SET_GAMMA), 1u);
            const VslAnswers::Request& r = vsl.Last(VSLESC_CONTROLLER_SET_GAMMA);
            double red = std::strtod(c.shown, nullptr);
            for (int i : {0, 1, 64, 128, 200, 255}) EXPECT_EQ(r.payload[4 + 4 * i], RampEntry(i, red)) << i;
            Apply();
            Close();
        });
        // Apply writes every channel as single-precision bits; an unusable
        // value goes back as 1.0.
        DWORD red = std::string(c.shown) == "1.00" ? FloatBits(1.0f) : c.bits;
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueR"), red);
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueG"), FloatBits(1.5f));
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueB"), FloatBits(1.0f));
    }
}

// The second controller's values carry a "1" when the first cannot be asked.
TEST_F(AdjustPageTest, SecondControllerValueNames) {
    vsl.controllerResult[0] = 7;
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueR1", FloatBits(2.5f));
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueR", FloatBits(3.5f));
    process.run([&] {
        Open();
        EXPECT_EQ(Text(1050), "2.50");
        Slide(1049, 120);
        EXPECT_EQ(vsl.Last(VSLESC_CONTROLLER_SET_GAMMA).index, 1u);
        Apply();
    });
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueB1"), FloatBits(1.2f));
    EXPECT_FALSE(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueB").has_value());
}

// Linked channels move by the same amount and stop at the range's ends.
TEST_F(AdjustPageTest, LinkedChannelsClamp) {
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueG", FloatBits(3.8f));
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueB", FloatBits(0.5f));
    process.run([&] {
        Open();
        CheckDlgButton(page, 1057, BST_CHECKED);
        Click(1057);
        Slide(1047, 150);
        EXPECT_EQ(Text(1050), "1.50");
        EXPECT_EQ(Text(1051), "4.00");
        EXPECT_EQ(Text(1052), "1.00");
        EXPECT_EQ(SliderPos(1048), 400);
        EXPECT_EQ(SliderPos(1049), 100);
        // Down by 1.2: red to 0.3, green to 2.8, blue stops at 0.3.
        Slide(1047, 30);
        EXPECT_EQ(Text(1050), "0.30");
        EXPECT_EQ(Text(1051), "2.80");
        EXPECT_EQ(Text(1052), "0.30");
        // Linked resets put every channel back to 1.0.
        Click(1054);
        for (int id : {1050, 1051, 1052}) EXPECT_EQ(Text(id), "1.00") << id;
        for (int id : {1047, 1048, 1049}) EXPECT_EQ(SliderPos(id), 100) << id;
        const VslAnswers::Request& r = vsl.Last(VSLESC_CONTROLLER_SET_GAMMA);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(r.payload[4 + 4 * i + 1], i);
    });
}

// The sliders as the page makes them over their placeholders.
TEST_F(AdjustPageTest, SliderShape) {
    process.run([&] {
        Open();
        for (int id : {1047, 1048, 1049}) {
            SCOPED_TRACE(id);
            HWND slider = Item(id);
            char cls[64] = {};
            GetClassNameA(slider, cls, sizeof cls);
            EXPECT_STREQ(cls, TRACKBAR_CLASSA);
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(slider, GWL_STYLE)) & 0xFFFF0FFF, 0x50010001u);
            EXPECT_EQ(SendMessageA(slider, TBM_GETRANGEMIN, 0, 0), 30);
            EXPECT_EQ(SendMessageA(slider, TBM_GETRANGEMAX, 0, 0), 400);
            EXPECT_EQ(SendMessageA(slider, TBM_GETLINESIZE, 0, 0), 1);
            EXPECT_EQ(SendMessageA(slider, TBM_GETPAGESIZE, 0, 0), 30);
            EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 100);
        }
    });
}

// Each arrow moves its adjustment by its range's step, within the range.
TEST_F(AdjustPageTest, ArrowsStepWithinTheirRanges) {
    struct Case {
        int arrow;
        int slot;
        int32_t start, expected;
        bool stillEnabled;
    };
    // Ranges: default 50, 0-100, step 8.
    const Case cases[] = {
        {1058, 5, 50, 42, true},  {1059, 5, 50, 58, true}, {1060, 4, 50, 42, true},  {1061, 4, 50, 58, true},
        {1063, 7, 50, 58, true},  {1064, 7, 50, 42, true}, {1065, 6, 50, 58, true},  {1066, 6, 50, 42, true},
        {1059, 5, 96, 100, false}, {1058, 5, 5, 0, false},  {1064, 7, 3, 0, false},   {1065, 6, 99, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrow);
        for (int slot : {4, 5, 6, 7}) vsl.live.values[slot] = 50;
        vsl.live.values[c.slot] = static_cast<uint32_t>(c.start);
        vsl.requests.clear();
        process.run([&] {
            Open();
            Click(c.arrow);
            ASSERT_EQ(vsl.Count(VSLESC_DISPLAY_SET_ADJUSTMENTS), 1u);
            const VslAnswers::Request& r = vsl.Last(VSLESC_DISPLAY_SET_ADJUSTMENTS);
            ASSERT_EQ(r.payload.size(), 104u);
            EXPECT_EQ(r.Word(0), 104u);
            EXPECT_EQ(static_cast<int32_t>(r.Word(4 + 4 * c.slot)), c.expected);
            EXPECT_EQ(IsWindowEnabled(Item(c.arrow)) != 0, c.stillEnabled);
            EXPECT_TRUE(IsWindowEnabled(Item(1074)));
            Close();
        });
    }
}

// The three ways of writing the adjustments: the boxes, Restore and Defaults.
TEST_F(AdjustPageTest, WriteAdjustmentModes) {
    vsl.live.values[17] = 0;  // box 1072 checked
    vsl.live.values[18] = 1;  // box 1073 clear
    vsl.live.values[5] = 20;
    process.run([&] {
        Open();
        EXPECT_EQ(IsDlgButtonChecked(page, 1072), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(page, 1073), BST_UNCHECKED);
        EXPECT_FALSE(IsWindowEnabled(Item(1074)));
        const std::vector<uint8_t> saved = vsl.Last(VSLESC_DISPLAY_GET_ADJUSTMENTS).reply;

        // The boxes: checked means 0.
        CheckDlgButton(page, 1072, BST_UNCHECKED);
        Click(1072);
        EXPECT_EQ(vsl.Last(VSLESC_DISPLAY_SET_ADJUSTMENTS).Word(4 + 4 * 17), 1u);
        EXPECT_EQ(vsl.Last(VSLESC_DISPLAY_SET_ADJUSTMENTS).Word(4 + 4 * 18), 1u);
        EXPECT_TRUE(IsWindowEnabled(Item(1074)));

        // Defaults: the six adjustments take their ranges' defaults.
        Click(1068);
        const VslAnswers::Request& d = vsl.Last(VSLESC_DISPLAY_SET_ADJUSTMENTS);
        for (int slot : {4, 5, 6, 7}) EXPECT_EQ(d.Word(4 + 4 * slot), 50u) << slot;
        EXPECT_EQ(d.Word(4 + 4 * 17), 0u);
        EXPECT_EQ(d.Word(4 + 4 * 18), 0u);
        EXPECT_EQ(IsDlgButtonChecked(page, 1073), BST_CHECKED);
        // The slots the page does not edit go back as VSL gave them.
        EXPECT_EQ(d.Word(4 + 4 * 2), 7u);

        // Restore: exactly what was read.
        Click(1074);
        EXPECT_EQ(vsl.Last(VSLESC_DISPLAY_SET_ADJUSTMENTS).payload, saved);
        EXPECT_EQ(IsDlgButtonChecked(page, 1072), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(page, 1073), BST_UNCHECKED);
        EXPECT_FALSE(IsWindowEnabled(Item(1074)));
    });
}

// Cancel puts back the committed gamma and the record read at start.
TEST_F(AdjustPageTest, CancelAfterArrowsSendsTheSavedRecord) {
    process.run([&] {
        Open();
        const std::vector<uint8_t> saved = vsl.Last(VSLESC_DISPLAY_GET_ADJUSTMENTS).reply;
        Click(1059);
        Click(1059);
        Click(1061);
        Slide(1047, 250);
        size_t sets = vsl.Count(VSLESC_DISPLAY_SET_ADJUSTMENTS);
        ASSERT_EQ(sets, 3u);
        EXPECT_NE(vsl.Last(VSLESC_DISPLAY_SET_ADJUSTMENTS).payload, saved);
        Cancel();
        ASSERT_EQ(vsl.Count(VSLESC_DISPLAY_SET_ADJUSTMENTS), sets + 1);
        EXPECT_EQ(vsl.Last(VSLESC_DISPLAY_SET_ADJUSTMENTS).payload, saved);
        const VslAnswers::Request& ramp = vsl.Last(VSLESC_CONTROLLER_SET_GAMMA);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(ramp.payload[4 + 4 * i], i) << "red back at 1.0";
        EXPECT_EQ(vsl.Count(VSLESC_ADAPTER_GET_REGISTRY_PATH), 0u);
    });
    EXPECT_FALSE(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueR").has_value());
}

// Apply makes VSL's settings persistent only when something changed; a
// setting whose record does not hold together is passed over.
TEST_F(AdjustPageTest, ApplyPersistsDriverSettings) {
    vsl.AddSetting("Alpha", {1, 2, 3, 4});
    vsl.AddSetting("TooLong", {9}, 5000);
    vsl.AddUnterminatedSetting();
    vsl.AddSetting("Beta", {7, 8});
    process.run([&] {
        Open();
        Apply();
        EXPECT_EQ(vsl.Count(VSLESC_ADAPTER_GET_REGISTRY_PATH), 0u) << "nothing changed";
        EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueR"), FloatBits(1.0f));

        Click(1063);
        Apply();
        EXPECT_EQ(vsl.Count(VSLESC_ADAPTER_GET_REGISTRY_PATH), 1u);
        EXPECT_EQ(vsl.Count(VSLESC_ADAPTER_GET_NEXT_SETTING), 5u);
        EXPECT_FALSE(IsWindowEnabled(Item(1074)));
    });
    auto value = [&](const char* name) { return platform::RegistryGetBinary(HKEY_LOCAL_MACHINE, kSettingsKey, name); };
    EXPECT_EQ(value("Alpha"), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(value("Beta"), (std::vector<uint8_t>{7, 8}));
    EXPECT_FALSE(value("TooLong").has_value());
    auto all = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, kSettingsKey, std::string(256, 'N'));
    EXPECT_FALSE(all.has_value());
}

// No key path, no settings asked for.
TEST_F(AdjustPageTest, PersistNeedsAKeyPath) {
    vsl.registryPath = "";
    vsl.AddSetting("Alpha", {1});
    process.run([&] {
        Open();
        Slide(1047, 120);
        Apply();
        EXPECT_EQ(vsl.Count(VSLESC_ADAPTER_GET_REGISTRY_PATH), 1u);
        EXPECT_EQ(vsl.Count(VSLESC_ADAPTER_GET_NEXT_SETTING), 0u);
    });
}

// Context help: the first area holding the point names the topic.
TEST_F(AdjustPageTest, HelpTopics) {
    struct Case {
        int control;
        int topic;  // -1: no help
    };
    const Case cases[] = {
        {1057, 6}, {1060, 1}, {1065, 2}, {1072, 3}, {1074, 4}, {1068, 5}, {1053, 7}, {1042, -1},
    };
    MakeHelpFile();
    RemoveHelpFile();
    process.run([&] {
        // Without the help file nothing is asked.
        Open();
        RECT r{};
        GetWindowRect(Item(1057), &r);
        SendMessageA(page, WM_CONTEXTMENU, static_cast<WPARAM>(page), MAKELPARAM(r.left + 2, r.top + 2));
        EXPECT_TRUE(platform::user::HelpRequests().empty());
        Close();
        MakeHelpFile();
        Open();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.control);
            platform::user::ClearUserLog();
            GetWindowRect(Item(c.control), &r);
            SendMessageA(page, WM_CONTEXTMENU, static_cast<WPARAM>(page), MAKELPARAM(r.left + 2, r.top + 2));
            HELPINFO info{};
            info.cbSize = sizeof info;
            info.MousePos = POINT{r.left + 2, r.top + 2};
            EXPECT_EQ(SendMessageA(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), FALSE);
            auto requests = platform::user::HelpRequests();
            if (c.topic < 0) {
                EXPECT_TRUE(requests.empty());
                continue;
            }
            ASSERT_EQ(requests.size(), 2u);
            for (const auto& q : requests) {
                EXPECT_EQ(q.command, HELP_CONTEXTPOPUP);
                EXPECT_EQ(q.data, static_cast<ULONG_PTR>(c.topic + kHelpBase));
                EXPECT_EQ(q.file, helpFile);
            }
        }
    });
}

// The mode label, and a display the adapter cannot adjust.
TEST_F(AdjustPageTest, ModeLabel) {
    process.run([&] {
        Open();
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &mode));
        char want[96];
        std::snprintf(want, sizeof want, "Current mode: %ux%u %uHz", unsigned(mode.dmPelsWidth),
                      unsigned(mode.dmPelsHeight), unsigned(mode.dmDisplayFrequency));
        EXPECT_EQ(Text(1042), want);
        EXPECT_TRUE(IsWindowEnabled(Item(1068)));
    });
}

// A new mode reads the adjustments again; a display change that keeps the
// mode does not.
TEST_F(AdjustPageTest, DisplayChangeRereadsOnANewMode) {
    process.run([&] {
        Open();
        ASSERT_EQ(vsl.Count(VSLESC_DISPLAY_GET_ADJUSTMENT_CAPS), 1u);
        SendMessageA(page, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
        EXPECT_EQ(vsl.Count(VSLESC_DISPLAY_GET_ADJUSTMENT_CAPS), 1u);
        machine.config().displays[0].frequency = 60;
        vsl.live.values[5] = 100;  // horizontal position now at its upper bound
        SendMessageA(page, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
        EXPECT_EQ(vsl.Count(VSLESC_DISPLAY_GET_ADJUSTMENT_CAPS), 2u);
        EXPECT_NE(Text(1042).find(" 60Hz"), std::string::npos) << Text(1042);
        EXPECT_FALSE(IsWindowEnabled(Item(1059)));
        EXPECT_TRUE(IsWindowEnabled(Item(1058)));
    });
}

// A failed capability read keeps the page from adjusting anything.
TEST_F(AdjustPageTest, NoCapabilitiesNoArrows) {
    vsl.capsResult = 2;
    process.run([&] {
        Open();
        // Ranges all 0 and values all 0: no arrow can move.
        for (int id : {1058, 1059, 1060, 1061, 1063, 1064, 1065, 1066, 1072, 1073, 1074, 1068}) {
            EXPECT_FALSE(IsWindowEnabled(Item(id))) << id;
        }
        EXPECT_EQ(vsl.Count(VSLESC_DISPLAY_GET_ADJUSTMENTS), 0u);
    });
}

// "GammaOnly" offers the gamma page: the gamma half alone.
TEST_F(AdjustPageTest, GammaOnlySelectsTheGammaPage) {
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "GammaOnly", 1);
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueB", FloatBits(2.0f));
    process.run([&] {
        Open();
        EXPECT_NE(Item(1047), 0u);
        EXPECT_EQ(Item(1058), 0u) << "no adjustments";
        EXPECT_EQ(Item(1042), 0u) << "no mode label";
        EXPECT_EQ(vsl.Count(VSLESC_DISPLAY_GET_ADJUSTMENT_CAPS), 0u);
        EXPECT_EQ(Text(1052), "2.00");
        // Reset all: only blue differs from 1.0.
        Click(1068);
        ASSERT_EQ(vsl.Count(VSLESC_CONTROLLER_SET_GAMMA), 1u);
        for (int id : {1050, 1051, 1052}) EXPECT_EQ(Text(id), "1.00") << id;
        // Again: nothing differs, nothing is sent.
        Click(1068);
        EXPECT_EQ(vsl.Count(VSLESC_CONTROLLER_SET_GAMMA), 1u);
        // Apply after a change persists; help outside the link box is topic 7.
        Apply();
        EXPECT_EQ(vsl.Count(VSLESC_ADAPTER_GET_REGISTRY_PATH), 1u);
        Apply();
        EXPECT_EQ(vsl.Count(VSLESC_ADAPTER_GET_REGISTRY_PATH), 1u);
    });
    EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueB"), FloatBits(1.0f));
}

TEST_F(AdjustPageTest, GammaPageHelp) {
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "GammaOnly", 1);
    MakeHelpFile();
    process.run([&] {
        Open();
        for (auto [control, topic] : {std::pair{1057, 6}, std::pair{1053, 7}, std::pair{1068, 7}}) {
            SCOPED_TRACE(control);
            platform::user::ClearUserLog();
            RECT r{};
            GetWindowRect(Item(control), &r);
            SendMessageA(page, WM_CONTEXTMENU, static_cast<WPARAM>(page), MAKELPARAM(r.left + 2, r.top + 2));
            auto requests = platform::user::HelpRequests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].data, static_cast<ULONG_PTR>(topic + kHelpBase));
        }
    });
}

// The page over its picture at the classic button face and at a darker one:
// the picture's greys follow the face, the arrows show through their masks.
TEST_F(AdjustPageTest, PictureAtTwoButtonFaces) {
    process.run([&] {
        Open();
        HMODULE library = GetModuleHandleA("hlxqadj");
        ASSERT_NE(library, 0u);
        HRSRC found = FindResourceA(library, MAKEINTRESOURCEA(136), RT_BITMAP);
        ASSERT_NE(found, 0u);
        const auto* dib = static_cast<const uint8_t*>(LockResource(LoadResource(library, found)));
        BITMAPINFOHEADER header;
        std::memcpy(&header, dib, sizeof header);
        ASSERT_EQ(header.biBitCount, 4);
        ASSERT_EQ(header.biWidth, 385);
        ASSERT_EQ(header.biHeight, 386);
        // The top-left pixel: the first of the last row of a bottom-up picture.
        const uint8_t* bits = dib + header.biSize + 16 * 4;
        int stride = ((header.biWidth * 4 + 31) / 32) * 4;
        int index = bits[(header.biHeight - 1) * stride] >> 4;
        const uint8_t* entry = dib + header.biSize + 4 * index;
        ASSERT_TRUE(entry[0] == entry[1] && entry[1] == entry[2]) << "the corner is one of the greys";
        int grey = entry[0];

        const int faceIndex = COLOR_BTNFACE;
        const COLORREF oldFace = GetSysColor(COLOR_BTNFACE);
        for (COLORREF face : {COLORREF(0xC0C0C0), COLORREF(0x606060)}) {
            SCOPED_TRACE(face);
            ASSERT_TRUE(SetSysColors(1, &faceIndex, &face));
            SendMessageA(page, WM_SYSCOLORCHANGE, 0, 0);
            RECT client{};
            GetClientRect(page, &client);
            HDC dc = CreateCompatibleDC(0);
            HBITMAP surface = CreateBitmap(client.right, client.bottom, 1, 32, nullptr);
            HGDIOBJ old = SelectObject(dc, surface);
            EXPECT_EQ(SendMessageA(page, WM_ERASEBKGND, static_cast<WPARAM>(dc), 0), TRUE);
            platform::BitmapStorage s;
            ASSERT_TRUE(platform::GetBitmapStorage(surface, &s));
            uint32_t corner = static_cast<const uint32_t*>(s.bits)[0] & 0xFFFFFF;
            int tinted = grey * static_cast<int>(face & 0xFF) / 192;
            EXPECT_EQ(corner, static_cast<uint32_t>(tinted * 0x010101)) << "grey " << grey;
            SelectObject(dc, old);
            DeleteObject(surface);

            // The right arrow: its 25 dark pixels inside the frame, no key colour anywhere.
            HWND arrow = Item(1059);
            RECT r{};
            GetClientRect(arrow, &r);
            surface = CreateBitmap(r.right, r.bottom, 1, 32, nullptr);
            old = SelectObject(dc, surface);
            DRAWITEMSTRUCT item{};
            item.CtlType = ODT_BUTTON;
            item.CtlID = 1059;
            item.itemAction = ODA_DRAWENTIRE;
            item.hwndItem = arrow;
            item.hDC = dc;
            item.rcItem = r;
            EXPECT_EQ(SendMessageA(page, WM_DRAWITEM, 1059, reinterpret_cast<LPARAM>(&item)), TRUE);
            ASSERT_TRUE(platform::GetBitmapStorage(surface, &s));
            int dark = 0, key = 0, faceSeen = 0;
            for (int y = 0; y < r.bottom; ++y) {
                for (int x = 0; x < r.right; ++x) {
                    uint32_t v = static_cast<const uint32_t*>(s.bits)[y * s.stride / 4 + x] & 0xFFFFFF;
                    key += v == 0xFFFF00;
                    faceSeen += v == (face & 0xFFFFFF);
                    if (x >= 1 && y >= 1 && x < r.right - 2 && y < r.bottom - 2) dark += v == 0;
                }
            }
            EXPECT_EQ(dark, 25);
            EXPECT_EQ(key, 0);
            EXPECT_GT(faceSeen, 0);
            SelectObject(dc, old);
            DeleteObject(surface);
            DeleteDC(dc);
        }
        SetSysColors(1, &faceIndex, &oldFace);
    });
}

// The shell names a display that is not on the desktop: the page takes the
// adapter's attached display in its place, as its second display, and works
// on the other controller; it is offered only when the adapter drives one
// display of each group.
TEST(AdjustSecondDisplay, TakesTheOtherController) {
    struct Case {
        const char* name;
        uint32_t secondMask;
        bool offered;
    };
    const Case cases[] = {{"a display of each group", 0x8, true}, {"one group only", 0x4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MachineConfig config = platform::DefaultMachineConfig();
        platform::DisplayConfig first, second;
        first.rect = RECT{0, 0, 1024, 768};
        second.rect = RECT{1024, 0, 2048, 768};
        second.attached = false;
        config.displays = {first, second};
        platform::testing::TestMachine machine(config);
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, platform::shell::kDisplayHandlersKey);
        platform::RegistrySetString(HKEY_LOCAL_MACHINE, std::string(platform::shell::kDisplayHandlersKey) + "\\hlxqadj",
                                    "", kAdjustClsid);
        VslAnswers vsl;
        vsl.displays[1] = c.secondMask;
        vsl.refresh[1] = 85;
        platform::SetEscapeService(0, &vsl);
        platform::testing::TestProcess process;
        process.run([&] {
            HWND sheet = 0;
            platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel("\\\\.\\DISPLAY2", 0, &sheet);
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(platform::shell::DisplayPanelHandlers(panel)[0].stage == platform::shell::HandlerStage::Added,
                      c.offered);
            if (c.offered) {
                HWND page = static_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
                ASSERT_NE(page, 0u);
                EXPECT_EQ(vsl.Last(VSLESC_DISPLAY_GET_ADJUSTMENT_CAPS).index, 1u);
                HWND slider = GetDlgItem(page, 1047);
                SendMessageA(slider, TBM_SETPOS, TRUE, 300);
                SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 300), static_cast<LPARAM>(slider));
                EXPECT_EQ(vsl.Last(VSLESC_CONTROLLER_SET_GAMMA).index, 1u);
                // The second display's own rate, not the desktop's.
                char text[96] = {};
                GetDlgItemTextA(page, 1042, text, sizeof text);
                EXPECT_STREQ(text, "Current mode: 1024x768 85Hz");
                SendMessageA(sheet, PSM_APPLY, 0, 0);
            }
            platform::shell::CloseDisplayPanel(panel);
        });
        platform::SetEscapeService(0, nullptr);
        if (c.offered) {
            // The value names of the display taken in the other's place carry no suffix.
            EXPECT_EQ(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueR"), FloatBits(3.0f));
            EXPECT_FALSE(platform::RegistryGetDword(HKEY_LOCAL_MACHINE, kAdjustKey, "DisplayGammaValueR1").has_value());
        }
    }
}

}  // namespace
