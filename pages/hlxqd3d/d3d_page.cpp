/*
 * Lets the user edit six Direct3D options kept as text values under the driver's registry key. One
 * table, kSettings, drives loading, saving and the exchange with the dialog controls, and its
 * order is the index into page->settings. That array holds state indexes, not the stored numbers,
 * and is the working copy: opening the dialog fills it from the registry, each option click
 * refreshes it from the controls, and applying writes it back.
 */
#include "pages/hlxqd3d/d3d_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "pages/common/framework.h"
#include "pages/common/page_help.h"
#include "pages/common/registry_client.h"

namespace pages::d3d {

namespace {

// The cast holds only while `base` sits at the very start of Direct3DPage, since
// CreateDirect3DPage hands out its address.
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
    // An index, not the stored number: ZFormats has default 1, which is saved as "7".
    int defaultState;
    const char* const* texts;
};
// Radio states are consecutive control ids from the first, so ZFormats takes 1045 to 1047. A new
// option's ids also need a click range in kMessageMap.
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
    // With texts the number is matched against each one: for ZFormats 15 gives state 2, while 3
    // gives -1.
    if (!s.texts) return number >= 0 && number < s.states ? number : -1;
    for (int i = 0; i < s.states; ++i) {
        if (std::atoi(s.texts[i]) == number) return i;
    }
    return -1;
}

void setDefaults(Direct3DPage* page) {
    for (int i = 0; i < kD3DSettingCount; ++i) page->settings[i] = kSettings[i].defaultState;
}

// Defaults go in first, so a key that fails to open, an empty value or a number not on offer
// leaves that default standing. Text that is no number counts as 0: state 0 for a plain option,
// rejected for ZFormats.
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
            // The state indexes s.texts, so one out of range is skipped and its registry value
            // stays as it was.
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
    PageHelpInit(&page->help, Library().resources, kStringHelpFile, 0);
    ReadD3DSettings(page);
    // Must follow ReadD3DSettings, or the controls would show the defaults set at creation instead
    // of the stored choices.
    UpdateData(p, false);
    return TRUE;
}

// Pulls in the whole page on each click, which is why apply can write page->settings without
// reading the controls again.
intptr_t optionChanged(PropertyPage* p, WPARAM, LPARAM) {
    UpdateData(p, true);
    SetModified(p, true);
    return TRUE;
}

// Only the working copy and the controls change here; the registry waits for apply. The page is
// marked modified only if some state differs from before, and an earlier mark is left alone.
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
    // An untouched page writes nothing, so defaults shown for absent values are not stored just by
    // opening it.
    if (p->modified) WriteD3DSettings(d3dOf(p));
    return TRUE;
}

// Help topics by the control under the point; the first that holds it wins
// (the check boxes lie inside their group's frame).
constexpr HelpArea kHelpAreas[] = {
    {1041, 1}, {1042, 3}, {1043, 2}, {1044, 4}, {31, 5}, {1050, 6}, {kDefaultsButton, 7},
};

void helpAt(PropertyPage* p, POINT screen) {
    const int topic = HelpTopicAt(p->window, screen, kHelpAreas, std::size(kHelpAreas), -1, false);
    ShowHelpTopic(p->window, d3dOf(p)->help, topic);
}

intptr_t contextMenu(PropertyPage* p, WPARAM, LPARAM lParam) {
    helpAt(p, ContextMenuPoint(lParam));
    return TRUE;
}

intptr_t help(PropertyPage* p, WPARAM, LPARAM lParam) {
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    if (info) helpAt(p, info->MousePos);
    SetMessageResult(p, TRUE);
    return TRUE;
}

constexpr MessageMapEntry kMessageMap[] = {
    {WM_NOTIFY, PSN_SETACTIVE, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_KILLACTIVE, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_RESET, 0, 0xFFFF, PageAnswerZero},
    {WM_PAINT, 0, 0, 0, PageOnPaintNothing},
    {WM_CONTEXTMENU, 0, 0, 0, contextMenu},
    {WM_HELP, 0, 0, 0, help},
    {WM_COMMAND, BN_CLICKED, 1041, 1047, optionChanged},
    {WM_COMMAND, BN_CLICKED, 1051, 1053, optionChanged},
    {WM_COMMAND, BN_CLICKED, kDefaultsButton, kDefaultsButton, defaults},
};

constexpr PageClass kDirect3DPageClass = {kD3DTemplate, kMessageMap, std::size(kMessageMap), exchange, initDialog,
                                          nullptr,      nullptr,     apply,                   nullptr};

}  // namespace

// Returns null when memory runs out. The caller must release the page through DestroyDirect3DPage,
// as the allocation is the larger Direct3DPage.
PropertyPage* CreateDirect3DPage() {
    auto* page = new (std::nothrow) Direct3DPage{};
    if (!page) return nullptr;
    PropertyPageInit(&page->base, &kDirect3DPageClass, Library().resources);
    setDefaults(page);
    PageTabCtrlInit(&page->tab);
    PageUseBackground(&page->base, &page->background, Library().module);
    return &page->base;
}

void DestroyDirect3DPage(PropertyPage* p) {
    Direct3DPage* page = d3dOf(p);
    // The control's record lives inside the page, so the subclassing is undone before the memory
    // goes.
    UnsubclassControl(&page->tab.control);
    PageBackgroundFree(&page->background);
    delete page;
}

}  // namespace pages::d3d
