#include "pages/hlxqd3d/d3d_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "pages/common/framework.h"
#include "pages/common/page_layout.h"
#include "pages/common/registry_client.h"

namespace pages::d3d {

namespace {

Direct3DPage* d3dOf(PropertyPage* p) { return reinterpret_cast<Direct3DPage*>(p); }

// The depth formats are kept as the bit set of the formats offered; the
// page offers three sets.
constexpr const char* kZFormatTexts[] = {"1", "7", "15"};

// One option: its registry value, its control (the first of a radio
// group), how many states it has, its default and, for options kept as one
// of a few numbers, the text of each state (else the state as "%d").
struct D3DSetting {
    const char* value;
    int control;
    bool radio;
    int states;
    int defaultState;
    const char* const* texts;
};
constexpr D3DSetting kSettings[kD3DSettingCount] = {
    {"VSync", 1041, false, 2, 1, nullptr},
    {"ExportCompressedTex", 1042, false, 2, 1, nullptr},
    {"ExportWBuffer", 1043, false, 2, 0, nullptr},
    {"PixelCenter", 1044, false, 2, 0, nullptr},
    {"ZFormats", 1045, true, 3, 1, kZFormatTexts},
    {"DitherAlpha", 1051, true, 3, 0, nullptr},
};

// The state a stored number stands for, or -1 when it is not one the page offers.
int stateOf(const D3DSetting& s, int number) {
    if (!s.texts) return number >= 0 && number < s.states ? number : -1;
    for (int i = 0; i < s.states; ++i) {
        if (std::atoi(s.texts[i]) == number) return i;
    }
    return -1;
}

void setDefaults(Direct3DPage* page) {
    for (int i = 0; i < kD3DSettingCount; ++i) page->settings[i] = kSettings[i].defaultState;
}

void ReadD3DSettings(Direct3DPage* page) {
    setDefaults(page);
    RegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.Open(Library().driverKey, KEY_READ) != ERROR_SUCCESS) return;
    for (int i = 0; i < kD3DSettingCount; ++i) {
        std::string text = key.GetString(kSettings[i].value);
        if (text.empty()) continue;
        int state = stateOf(kSettings[i], std::atoi(text.c_str()));
        if (state >= 0) page->settings[i] = state;
    }
}

void WriteD3DSettings(const Direct3DPage* page) {
    RegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.Open(Library().driverKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
    for (int i = 0; i < kD3DSettingCount; ++i) {
        const D3DSetting& s = kSettings[i];
        const int state = page->settings[i];
        char text[16];
        if (s.texts) {
            if (state < 0 || state >= s.states) continue;
            std::snprintf(text, sizeof text, "%s", s.texts[state]);
        } else {
            std::snprintf(text, sizeof text, "%d", state);
        }
        key.SetString(s.value, text);
    }
}

void exchange(PropertyPage* p, DataExchange* dx) {
    Direct3DPage* page = d3dOf(p);
    DdxControl(dx, kTabControl, &page->tab.control);
    for (int i = 0; i < kD3DSettingCount; ++i) {
        const D3DSetting& s = kSettings[i];
        if (s.radio) {
            DdxRadio(dx, s.control, s.states, &page->settings[i]);
        } else {
            DdxCheck(dx, s.control, &page->settings[i]);
        }
    }
}

BOOL initDialog(PropertyPage* p) {
    Direct3DPage* page = d3dOf(p);
    DecideRegistryProxyMode();
    PageHelpFile(Library().resources, kStringHelpFile, page->helpFile, sizeof page->helpFile);
    ReadD3DSettings(page);
    UpdateData(p, false);
    PageBackgroundRebuildPalette(&page->background);
    return TRUE;
}

intptr_t optionChanged(PropertyPage* p, WPARAM, LPARAM) {
    UpdateData(p, true);
    SetModified(p, true);
    return TRUE;
}

intptr_t defaults(PropertyPage* p, WPARAM, LPARAM) {
    Direct3DPage* page = d3dOf(p);
    int before[kD3DSettingCount];
    std::memcpy(before, page->settings, sizeof before);
    setDefaults(page);
    UpdateData(p, false);
    if (std::memcmp(before, page->settings, sizeof before) != 0) SetModified(p, true);
    return TRUE;
}

BOOL apply(PropertyPage* p) {
    if (p->modified) WriteD3DSettings(d3dOf(p));
    return TRUE;
}

// Help topics by the control under the point; the first that holds it wins
// (the check boxes lie inside their group's frame).
struct HelpTopic {
    int control;
    ULONG_PTR topic;
};
constexpr HelpTopic kHelpTopics[] = {
    {1041, 1}, {1042, 3}, {1043, 2}, {1044, 4}, {31, 5}, {1050, 6}, {kDefaultsButton, 7},
};

void helpAt(Direct3DPage* page, POINT screen) {
    if (!page->helpFile[0]) return;
    for (const HelpTopic& t : kHelpTopics) {
        RECT r{};
        HWND control = GetDlgItem(page->base.window, t.control);
        if (!control || !GetWindowRect(control, &r)) continue;
        if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
        WinHelpA(page->base.window, page->helpFile, HELP_CONTEXTPOPUP, t.topic);
        return;
    }
}

intptr_t contextMenu(PropertyPage* p, WPARAM, LPARAM lParam) {
    POINT at{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
    helpAt(d3dOf(p), at);
    return TRUE;
}

intptr_t help(PropertyPage* p, WPARAM, LPARAM lParam) {
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    if (info) helpAt(d3dOf(p), info->MousePos);
    SetMessageResult(p, TRUE);
    return TRUE;
}

// The page draws nothing over its background.
intptr_t paint(PropertyPage* p, WPARAM, LPARAM) {
    PAINTSTRUCT ps{};
    BeginPaint(p->window, &ps);
    EndPaint(p->window, &ps);
    return TRUE;
}

intptr_t eraseBackground(PropertyPage* p, WPARAM wParam, LPARAM) {
    RECT client{};
    GetClientRect(p->window, &client);
    PageBackgroundPaint(&d3dOf(p)->background, static_cast<HDC>(wParam), client);
    SetMessageResult(p, TRUE);
    return TRUE;
}

intptr_t systemColoursChanged(PropertyPage* p, WPARAM, LPARAM) {
    PageBackgroundRebuildPalette(&d3dOf(p)->background);
    return FALSE;
}

intptr_t paletteChanged(PropertyPage* p, WPARAM, LPARAM) {
    PageBackgroundPaletteChanged(&d3dOf(p)->background, p->window);
    return FALSE;
}

intptr_t answerZero(PropertyPage* p, WPARAM, LPARAM) {
    SetMessageResult(p, 0);
    return TRUE;
}

// Left to the dialog's default procedure.
intptr_t passOn(PropertyPage*, WPARAM, LPARAM) { return FALSE; }

constexpr MessageMapEntry kMessageMap[] = {
    {WM_NOTIFY, PSN_SETACTIVE, 0, 0xFFFF, answerZero},
    {WM_NOTIFY, PSN_KILLACTIVE, 0, 0xFFFF, answerZero},
    {WM_NOTIFY, PSN_RESET, 0, 0xFFFF, answerZero},
    {WM_PAINT, 0, 0, 0, paint},
    {WM_ERASEBKGND, 0, 0, 0, eraseBackground},
    {WM_SYSCOLORCHANGE, 0, 0, 0, systemColoursChanged},
    {WM_PALETTECHANGED, 0, 0, 0, paletteChanged},
    {WM_SETFOCUS, 0, 0, 0, passOn},
    {WM_KILLFOCUS, 0, 0, 0, passOn},
    {WM_CONTEXTMENU, 0, 0, 0, contextMenu},
    {WM_HELP, 0, 0, 0, help},
    {WM_COMMAND, BN_CLICKED, 1041, 1047, optionChanged},
    {WM_COMMAND, BN_CLICKED, 1051, 1053, optionChanged},
    {WM_COMMAND, BN_CLICKED, kDefaultsButton, kDefaultsButton, defaults},
};

constexpr PageClass kDirect3DPageClass = {kD3DTemplate, kMessageMap, std::size(kMessageMap), exchange, initDialog,
                                          nullptr,      nullptr,     apply,                   nullptr};

}  // namespace

PropertyPage* CreateDirect3DPage() {
    auto* page = new (std::nothrow) Direct3DPage{};
    if (!page) return nullptr;
    PropertyPageInit(&page->base, &kDirect3DPageClass, Library().resources);
    setDefaults(page);
    PageTabCtrlInit(&page->tab);
    PageBackgroundInit(&page->background, Library().module);
    return &page->base;
}

void DestroyDirect3DPage(PropertyPage* p) {
    Direct3DPage* page = d3dOf(p);
    UnsubclassControl(&page->tab.control);
    PageBackgroundFree(&page->background);
    delete page;
}

}  // namespace pages::d3d
