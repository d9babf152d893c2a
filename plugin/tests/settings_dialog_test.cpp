// The "Configure OpenGL" dialog worked by the machine's user: what it shows
// from the settings, what its presets put in the controls and which
// controls they leave open, and what OK and Cancel keep.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/win32.h"
#include "plugin/build_config.h"
#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/resources.h"
#include "plugin/settings.h"
#include "plugin/tests/fresh_drive.h"
#include "plugin/tests/plugin_fixture.h"

namespace {

using plugintest::PluginWindowTest;
using namespace platform::user;

// Works the real dialog procedure with simulated mouse clicks and reads the controls, the settings
// in memory and the settings file afterwards. Preset tests open the dialog modeless and click it
// directly, pumping messages after each click. The OK and Cancel tests call Configure, which does
// not return until the dialog closes, so a timer plays the user from inside the dialog's message
// loop, guided by g_user. Everything runs on the host's thread, and the settings are read before a
// dialog opens because the dialog shows what is in memory.
constexpr const char* kSettingsFile = "C:\\3dsmax5\\hlxrogl.ini";

// Check boxes and radio buttons the presets set.
constexpr int kButtons[] = {kCtlAaLines,  kCtlFog,   kCtlWireStrips,  kCtlQuality,
                            kCtlSpeed,    kCtlCustom, kCtlHighQuality, kCtlLowQuality};
// Combo boxes, in the order of DialogState::items.
constexpr int kLists[] = {kCtlBkgSize, kCtlTexSize, kCtlDither, kCtlTexLookup, kCtlMmLookup};
// The first entry speaks for the group: Observe takes its state as the group's and expects the
// others to agree. The dithering list is left out because it also depends on Low Quality.
constexpr int kCustomOnly[] = {kCtlAaLines, kCtlFog,         kCtlWireStrips, kCtlBkgSize, kCtlTexSize,
                               kCtlHighQuality, kCtlLowQuality, kCtlTexLookup, kCtlMmLookup};
constexpr int kAlwaysOpen[] = {kCtlSwapModel, kCtlBkgMatch, kCtlTexMatch};

// The case table fills this by position, so the order of the members matters.
struct DialogState {
    std::set<int> checked;
    std::vector<int> items;  // selections of kLists
    bool custom;             // the Custom-only controls are enabled
    bool dither;             // the dithering list is enabled
};

// Besides collecting the state, this checks that the Custom-only controls agree and that the
// always-open ones are enabled, so any caller gets those checks too.
DialogState Observe(HWND d) {
    DialogState s{};
    for (int id : kButtons)
        if (IsDlgButtonChecked(d, id) == BST_CHECKED) s.checked.insert(id);
    // A list without a selection gives -1, which no expected row contains.
    for (int id : kLists) s.items.push_back(static_cast<int>(SendDlgItemMessageA(d, id, CB_GETCURSEL, 0, 0)));
    s.custom = IsWindowEnabled(GetDlgItem(d, kCustomOnly[0])) != FALSE;
    for (int id : kCustomOnly)
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, id)) != FALSE, s.custom) << "control " << id << " apart from the rest";
    for (int id : kAlwaysOpen) EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, id))) << "control " << id;
    s.dither = IsWindowEnabled(GetDlgItem(d, kCtlDither)) != FALSE;
    return s;
}

// The point is in screen coordinates, as GetWindowRect gives them and UserClicks takes them.
POINT Centre(HWND d, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(d, id), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Empties the queue and returns instead of waiting for more. A message IsDialogMessageA has
// handled is already dispatched, so it must not go through DispatchMessageA again.
void Pump(HWND d) {
    MSG m{};
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        if (IsDialogMessageA(d, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

class ConfigureDialog : public PluginWindowTest {
protected:
    void SetUp() override {
        PluginWindowTest::SetUp();
        // A fatal failure in the base only leaves the base's SetUp, so it has to be asked for here
        // before the host is used.
        if (HasFatalFailure()) return;
        InHost([&] {
            // The dialog template is loaded from this module through gModuleInstance, so the name
            // has to match the SDK version of the build.
            module_ = LoadLibraryA(kHostSdkVersion == 5 ? "kvlom5gl.drv" : "kvlom4gl.drv");
            gModuleInstance = module_;
            // Cleared before the profile is read, because reading it gates some settings by the
            // extensions present. The tests then start from the same values on any context.
            gExtensions = {};
            gProcs = {};
            ReadProfile();  // no file: the defaults
        });
        // Checked outside the lambda: an ASSERT inside would leave only the lambda, and the test
        // would run without its module.
        ASSERT_NE(module_, 0u);
    }
    // Runs even when SetUp failed, hence the test for a module. The global is cleared before the
    // library goes, and the base comes last because InHost still needs the host.
    void TearDown() override {
        InHost([&] {
            gModuleInstance = 0;
            if (module_) FreeLibrary(module_);
        });
        PluginWindowTest::TearDown();
    }
    // The dialog as a modeless one, shown, for the user to click through.
    HWND Open() {
        // The window travels as the creation parameter, which is how the dialog procedure learns
        // whose settings it works on.
        const HWND d = CreateDialogParamA(gModuleInstance, MAKEINTRESOURCEA(kConfigureDialog), windowHandle_,
                                          &ConfigureDialogProc, reinterpret_cast<LPARAM>(w_.get()));
        if (d) {
            ShowWindow(d, SW_SHOW);
            Pump(d);
        }
        return d;
    }
    // UserClicks returns the window it hit, so a covered or misplaced control fails here and not
    // as a puzzling state later. The ASSERT leaves only this function; the caller carries on.
    void Click(HWND d, int id) {
        const POINT at = Centre(d, id);
        ASSERT_EQ(UserClicks(at.x, at.y), GetDlgItem(d, id)) << "the click missed control " << id;
        Pump(d);
    }

    plugintest::FreshDrive drive_;
    plugintest::ProcessStateGuard state_;
    HMODULE module_ = 0;
};

// Every case opens a new dialog and destroys it without OK, so each starts from the defaults.
// Dithering is open only with both Custom and Low Quality. Quality does not touch the dithering
// list: after Speed it still shows item 2, while Quality on its own shows item 0.
TEST_F(ConfigureDialog, PresetsFillTheControlsAndOpenThemOnlyInCustomMode) {
    struct Case {
        const char* name;
        std::vector<int> clicks;
        DialogState expected;
    };
    // Lists: background size (512 is item 2), texture size (256 is item 2),
    // dithering, texel lookup, mipmap lookup.
    const Case cases[] = {
        {"no file: the defaults",
         {},
         {{kCtlFog, kCtlWireStrips, kCtlCustom, kCtlHighQuality}, {2, 2, 0, 0, 0}, true, false}},
        {"Quality",
         {kCtlQuality},
         {{kCtlAaLines, kCtlFog, kCtlQuality, kCtlHighQuality}, {2, 2, 0, 1, 2}, false, false}},
        {"Speed",
         {kCtlSpeed},
         {{kCtlAaLines, kCtlWireStrips, kCtlSpeed, kCtlLowQuality}, {2, 2, 2, 0, 0}, false, false}},
        {"Speed, then Custom keeps Speed's values open for editing",
         {kCtlSpeed, kCtlCustom},
         {{kCtlAaLines, kCtlWireStrips, kCtlCustom, kCtlLowQuality}, {2, 2, 2, 0, 0}, true, true}},
        {"Low Quality opens the dithering",
         {kCtlLowQuality},
         {{kCtlFog, kCtlWireStrips, kCtlCustom, kCtlLowQuality}, {2, 2, 0, 0, 0}, true, true}},
        {"and High Quality closes it again",
         {kCtlLowQuality, kCtlHighQuality},
         {{kCtlFog, kCtlWireStrips, kCtlCustom, kCtlHighQuality}, {2, 2, 0, 0, 0}, true, false}},
        {"Quality after Speed",
         {kCtlSpeed, kCtlQuality},
         {{kCtlAaLines, kCtlFog, kCtlQuality, kCtlHighQuality}, {2, 2, 2, 1, 2}, false, false}},
    };
    InHost([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const HWND d = Open();
            ASSERT_NE(d, 0u);
            for (int id : c.clicks) Click(d, id);
            const DialogState s = Observe(d);
            EXPECT_EQ(s.checked, c.expected.checked);
            EXPECT_EQ(s.items, c.expected.items);
            EXPECT_EQ(s.custom, c.expected.custom);
            EXPECT_EQ(s.dither, c.expected.dither);
            DestroyWindow(d);
        }
    });
}

TEST_F(ConfigureDialog, ShowsTheLogo) {
    InHost([&] {
        const HWND d = Open();
        ASSERT_NE(d, 0u);
        // The static control answers 0 when it holds no bitmap.
        EXPECT_NE(SendDlgItemMessageA(d, kCtlLogo, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
        DestroyWindow(d);
    });
}

// The user of a modal dialog: each step runs from a timer of the host
// thread once the dialog is up, and clicks what it names.
struct ModalUser {
    std::vector<int> clicks;  // 0: look at the dialog first
    // May be empty, as in the Cancel test; UserStep checks before calling it.
    std::function<void(HWND)> look;
    size_t next = 0;
    // Tells a dialog that never appeared from one that was closed properly, as Configure returns
    // in both cases.
    bool sawDialog = false;
};
// A timer callback has no parameter for data of its own, so the script is reached through this
// pointer. It is null while no scripted dialog runs.
ModalUser* g_user = nullptr;

// Takes one step per tick, so the dialog handles each click before the next one comes.
void CALLBACK UserStep(HWND, UINT, UINT_PTR id, DWORD) {
    const HWND d = GetActiveWindow();
    // A tick may arrive before the dialog is up or after it has closed. The background-size
    // control identifies the dialog; without it the step waits for a later tick.
    if (!g_user || !d || !GetDlgItem(d, kCtlBkgSize)) return;
    g_user->sawDialog = true;
    if (g_user->next >= g_user->clicks.size()) {
        KillTimer(0, id);
        return;
    }
    // The position advances before the step acts, so a tick arriving during the step would go on
    // to the next one and not repeat this one.
    const int control = g_user->clicks[g_user->next++];
    if (control == 0) {
        if (g_user->look) g_user->look(d);
        return;
    }
    const POINT at = Centre(d, control);
    UserClicks(at.x, at.y);
}

// Speed switches fog off and the later click switches it on again, so Fog=1 in the file proves
// that single edits after a preset are kept. The dithering of 2 and the texture depth of 1 come
// from Speed.
TEST_F(ConfigureDialog, OkStoresTheControlsAndWritesTheFile) {
    InHost([&] {
        CreateDirectoryA("C:\\3dsmax5", nullptr);
        WritePrivateProfileStringA("Settings", "BkgSize", "300", kSettingsFile);
        WritePrivateProfileStringA("Settings", "MultiTexture", "1", kSettingsFile);
        WritePrivateProfileStringA("Settings", "DestructiveFullSwap", "1", kSettingsFile);
        WritePrivateProfileStringA("Settings", "DestructiveWinSwap", "0", kSettingsFile);
        ReadProfile();  // no GL_ARB_multitexture
        // The file asks for 1, but the extension is absent. OK later writes this gated 0 over the
        // file's 1.
        ASSERT_EQ(CapabilityTable[kCapMultiTexture], 0);
        w_->boardClass = 2;
        gExtensions.swapHint = 1;
        // Cleared so that a 1 found afterwards can only have been set by OK.
        CapabilityTable[kCapSwapHints] = 0;
        int bkgItem = -1;
        ModalUser user{{0, kCtlSpeed, kCtlCustom, kCtlFog, IDOK}, [&](HWND d) {
                           bkgItem = static_cast<int>(SendDlgItemMessageA(d, kCtlBkgSize, CB_GETCURSEL, 0, 0));
                       }};
        g_user = &user;
        // The timer has to run before Configure, which blocks until the dialog is closed.
        SetTimer(0, 0, 10, &UserStep);
        w_->Configure(windowHandle_);
        // The script is a local variable, so the pointer must not outlive it; a late tick then
        // finds null and does nothing.
        g_user = nullptr;
        ASSERT_TRUE(user.sawDialog);
        EXPECT_EQ(bkgItem, 2) << "300 shows as 512";
        const std::pair<const char*, int32_t> expected[] = {
            {"Profile", 2},     {"SwapModel", 0}, {"AALines", 1},  {"Fog", 1},          {"BkgSize", 512},
            {"TexSize", 256},   {"TexLookup", 0}, {"MMLookup", 0}, {"TextureDepth", 1}, {"Dither", 2},
            {"WireStrips", 1},  {"BkgMatch", 0},  {"TexMatch", 0}, {"MultiTexture", 0}, {"TexCompositing", 0},
        };
        for (const auto& [key, value] : expected) {
            char text[32];
            GetPrivateProfileStringA("Settings", key, "<none>", text, sizeof text, kSettingsFile);
            EXPECT_EQ(std::string(text), std::to_string(value)) << key;
        }
        // OK has to update the running process as well as the file, and the 300 read earlier has
        // become the 512 that the list showed.
        EXPECT_EQ(CapabilityTable[kCapBkgSize], 512);
        EXPECT_EQ(CapabilityTable[kCapDither], 2);
        EXPECT_EQ(gSettings.textureDepth, 1);
        EXPECT_EQ(CapabilityTable[kCapWireStripsOff], 0) << "strips on, board class 2";
        EXPECT_EQ(CapabilityTable[kCapSwapHints], 1) << "from the swap-hint extension";
        for (const char* gone : {"DestructiveFullSwap", "DestructiveWinSwap"}) {
            char text[32];
            GetPrivateProfileStringA("Settings", gone, "<none>", text, sizeof text, kSettingsFile);
            EXPECT_STREQ(text, "<none>") << gone;
        }
        EXPECT_TRUE(IsWindowEnabled(windowHandle_)) << "the owner is given back";
    });
}

// Quality is clicked first so that there is something to discard: it would switch on line
// smoothing and change the texel lookup.
TEST_F(ConfigureDialog, CancelKeepsEverything) {
    InHost([&] {
        ModalUser user{{kCtlQuality, IDCANCEL}, {}};
        g_user = &user;
        SetTimer(0, 0, 10, &UserStep);
        w_->Configure(windowHandle_);
        g_user = nullptr;
        ASSERT_TRUE(user.sawDialog);
        EXPECT_EQ(CapabilityTable[kCapProfile], 2);
        EXPECT_EQ(gSettings.aaLines, 0);
        EXPECT_EQ(gSettings.texLookup, 0);
        // The test starts without a settings file, so one that exists now was written by the
        // dialog.
        EXPECT_EQ(GetFileAttributesA(kSettingsFile), INVALID_FILE_ATTRIBUTES) << "Cancel wrote the file";
    });
}

}  // namespace
