/*
 * Edits two sets of anti-aliasing settings through one set of controls. The settings sit in
 * two-element arrays of the page, and page->tab picks the element that the radio buttons and the
 * slider show. Opening the dialog loads both sets from the registry; after that a handler stores
 * the user's change, marks the page changed, lets UpdateVisualControls correct dependent settings,
 * and then pushes the result to the controls with UpdateData. That order matters, because
 * UpdateVisualControls changes settings as well as windows. The registry is written in apply
 * alone, for both tabs at once.
 */
#include "pages/hlxqevi/evi_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "pages/common/framework.h"
#include "pages/common/page_help.h"
#include "pages/common/page_layout.h"
#include "pages/common/registry_client.h"

namespace pages::evi {

namespace {

// The cast holds because base is the first member of ExtendedVisualsPage; p must come from
// CreateExtendedVisualsPage.
ExtendedVisualsPage* eviOf(PropertyPage* p) { return reinterpret_cast<ExtendedVisualsPage*>(p); }

// The ids of a group follow one another, and a setting is the button's distance from the first:
// 1059 is sub-mode 1, 1063 is mode 2. The dialog template must keep these runs unbroken, since the
// message map takes them as ranges.
constexpr int kSubModeFirst = 1058;
constexpr int kModeFirst = 1061;
// The first tab hides this button, so mode[0] is 0 or 2 while mode[1] can also be 1.
constexpr int kModeEdgesOnly = 1062;  // the driver key's middle mode, on tab 1 only
constexpr int kCapabilityFirst = 1067;
constexpr DWORD kSliderStyle = 0x50010001;  // child, visible, tab stop, automatic ticks

// The driver key's "AntiAlias" text adds this to the mode when the sub-mode is 1.
constexpr int kSubModeBit = 64;
// "AntiAliasRatio" texts, by level.
constexpr const char* kRatioTexts[kLevelCount] = {"384", "443", "512", "572", "627"};

// The highest resolution a setting still renders at, by sub-mode and level.
constexpr const char* kResolutions[2][kLevelCount] = {
    {"1280x1024", "800x600", "1024x768", "800x600", "800x600"},
    {"1600x1200", "1280x1024", "1280x1024", "1024x768", "1024x768"},
};

// Defaults of A, B, C per tab; both capability flags default to 0.
constexpr int kDefaultSubMode[2] = {0, 1};
// With sub-mode 1 and level 0, the second tab's defaults are written as "65" (1 + 64) and "384".
constexpr int kDefaultMode[2] = {0, 1};
constexpr int kDefaultLevel[2] = {0, 0};

// The buffer starts zeroed, so an id without a string gives an empty text; a text of more than 255
// characters is cut.
std::string languageString(UINT id) {
    char text[256] = {};
    LoadStringA(Library().resources, id, text, sizeof text);
    return text;
}

void markChanged(ExtendedVisualsPage* page) { SetModified(&page->base, true); }

// The path is relative to HKEY_LOCAL_MACHINE. Reading and writing both take it from here, so they
// cannot drift apart.
std::string openGLKey() { return std::string(Library().driverKey) + "\\OpenGL"; }

// Runs at creation, before the registry is read, so a value missing there keeps its default; the
// Defaults button uses it again later.
void setDefaults(ExtendedVisualsPage* page) {
    for (int t = 0; t < 2; ++t) {
        page->subMode[t] = kDefaultSubMode[t];
        page->mode[t] = kDefaultMode[t];
        page->level[t] = kDefaultLevel[t];
        // This array is indexed by check box, not by tab; the loop covers it because both have two
        // entries.
        page->capability[t] = 0;
    }
}

// Looks at both tabs, as setDefaults does, so a difference on the hidden tab counts too.
bool hasDefaults(const ExtendedVisualsPage* page) {
    for (int t = 0; t < 2; ++t) {
        if (page->subMode[t] != kDefaultSubMode[t] || page->mode[t] != kDefaultMode[t] ||
            page->level[t] != kDefaultLevel[t] || page->capability[t] != 0)
            return false;
    }
    return true;
}

// A stored value the page does not offer keeps the setting's initial value
// and marks the page changed, so that Apply writes a value the page offers.
void ReadVisualSettings(ExtendedVisualsPage* page) {
    RegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.Open(openGLKey().c_str(), KEY_READ) == ERROR_SUCCESS) {
        DWORD value = 0;
        if (key.GetDword("OGLEnableFastFullSceneAA", &value)) {
            if (value <= 1) {
                page->subMode[0] = static_cast<int>(value);
            } else {
                markChanged(page);
            }
        }
        if (key.GetDword("OGLFullSceneAAScale", &value)) {
            // Zero means off, and 2 to 6 mean scaled with levels 0 to 4: a stored 4 gives mode 2
            // and level 2. The value 1 and those above 6 match no slider position.
            if (value == 0) {
                page->mode[0] = 0;
            } else if (value >= kScaleOffset && value < kScaleOffset + kLevelCount) {
                page->mode[0] = 2;
                page->level[0] = static_cast<int>(value) - kScaleOffset;
            } else {
                markChanged(page);
            }
        }
    }

    DWORD capabilities = 0;
    bool haveCapabilities = false;
    if (key.Open(Library().driverKey, KEY_READ) == ERROR_SUCCESS) {
        std::string mode = key.GetString("AntiAlias");
        if (!mode.empty()) {
            // A text that does not start with a number gives 0 here and is then handled like a
            // stored "0".
            int value = std::atoi(mode.c_str());
            if (value >= 0 && value <= 2) {
                page->mode[1] = value;
                page->subMode[1] = 0;
            } else if (value >= kSubModeBit && value <= kSubModeBit + 2) {
                // The sub-mode is folded into the number: "66" gives sub-mode 1 and mode 2, while
                // a plain "2" gives sub-mode 0 and mode 2.
                page->subMode[1] = 1;
                page->mode[1] = value - kSubModeBit;
            } else {
                markChanged(page);
            }
        }
        std::string ratio = key.GetString("AntiAliasRatio");
        if (!ratio.empty()) {
            // The text must match an entry exactly, so "512" gives level 2; -1 remains when
            // nothing matches, and the level is then left as it was.
            int level = -1;
            for (int i = 0; i < kLevelCount; ++i) {
                if (ratio == kRatioTexts[i]) level = i;
            }
            if (level >= 0) {
                page->level[1] = level;
            } else {
                markChanged(page);
            }
        }
        haveCapabilities = key.GetDword("VisualEnhancements_Capabilities", &capabilities);
    }

    // The driver has no mode "off" without the sub-mode, and levels only for
    // the scaled mode.
    if (page->mode[1] == 0 && page->subMode[1] == 0) {
        page->subMode[1] = 1;
        markChanged(page);
    }
    // For example, "65" stored with "512" falls back to level 0, and Apply then writes "384".
    if (page->mode[1] < 2 && page->level[1] > 0) {
        page->level[1] = 0;
        markChanged(page);
    }
    // Bit 0 belongs to check box 1067 and bit 1 to 1068. Without the value both flags keep their
    // default.
    if (haveCapabilities) {
        page->capability[0] = (capabilities & 1) ? 1 : 0;
        page->capability[1] = (capabilities & 2) ? 1 : 0;
    }
}

// Writes the settings of both tabs, whichever is shown. Each block stands alone: if the driver key
// cannot be opened for one, that block is skipped and the next still runs.
void WriteVisualSettings(const ExtendedVisualsPage* page) {
    RegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.Open(Library().driverKey, KEY_ALL_ACCESS) == ERROR_SUCCESS) {
        key.SetDword("VisualEnhancements_Capabilities",
                     (page->capability[1] ? 2u : 0u) | (page->capability[0] ? 1u : 0u));
    }
    if (key.Create(openGLKey().c_str()) != 0) {
        key.SetDword("OGLEnableFastFullSceneAA", page->subMode[0] == 1 ? 1u : 0u);
        // The reverse of the reading rule: level 3 is written as 5, and mode 0 as 0 whatever the
        // level is.
        key.SetDword("OGLFullSceneAAScale",
                     page->mode[0] ? static_cast<DWORD>(page->level[0] + kScaleOffset) : 0u);
    }
    if (key.Open(Library().driverKey, KEY_ALL_ACCESS) == ERROR_SUCCESS) {
        char mode[16];
        // Mode 2 becomes "66" with the sub-mode and "2" without it.
        std::snprintf(mode, sizeof mode, "%d", page->subMode[1] ? page->mode[1] + kSubModeBit : page->mode[1]);
        key.SetString("AntiAlias", mode);
        // The level is an index into kRatioTexts, so one outside 0 to 4 writes no ratio.
        if (page->level[1] >= 0 && page->level[1] < kLevelCount)
            key.SetString("AntiAliasRatio", kRatioTexts[page->level[1]]);
    }
}

void enable(ExtendedVisualsPage* page, int id, bool on) { EnableWindow(PageItem(&page->base, id), on ? TRUE : FALSE); }

// Both indexes are forced into the table's bounds first. Sub-mode 1 with level 2 picks
// "1280x1024", giving "Highest resolution: 1280x1024" in English. The language string serves as
// the format, so a translation must keep its single %s; a result too long for page->label is cut.
void buildLabel(ExtendedVisualsPage* page, int t) {
    const int subMode = page->subMode[t] ? 1 : 0;
    const int level = page->level[t] >= 0 && page->level[t] < kLevelCount ? page->level[t] : 0;
    std::snprintf(page->label, sizeof page->label, languageString(kStringResolutionFormat).c_str(),
                  kResolutions[subMode][level]);
}

// Brings the windows in line with the shown tab and enforces the rules between mode, sub-mode and
// level on the way. Call it before UpdateData(p, false), or the radio buttons and the scale text
// show values from before the correction. The label stays empty unless a scaled mode is set.
void UpdateVisualControls(ExtendedVisualsPage* page) {
    const int t = page->tab;
    page->label[0] = '\0';
    if (t == 1) {
        ShowWindow(PageItem(&page->base, kModeEdgesOnly), SW_SHOW);
        // The same rule as on reading: mode 0 forces sub-mode 1, and its two buttons are disabled
        // so that the user cannot choose the missing combination.
        if (page->mode[1] == 0) {
            page->level[1] = 0;
            page->subMode[1] = 1;
            EnableWindow(page->slider, FALSE);
            enable(page, kSubModeFirst, false);
            enable(page, kSubModeFirst + 1, false);
        } else if (page->mode[1] == 1) {
            // Mode 1 has no scale, so the level returns to 0 and the slider is disabled, but the
            // sub-mode stays free.
            page->level[1] = 0;
            EnableWindow(page->slider, FALSE);
            enable(page, kSubModeFirst, true);
            enable(page, kSubModeFirst + 1, true);
        } else if (page->mode[1] == 2) {
            EnableWindow(page->slider, TRUE);
            enable(page, kSubModeFirst, true);
            enable(page, kSubModeFirst + 1, true);
            buildLabel(page, 1);
        }
    } else {
        enable(page, kSubModeFirst, true);
        enable(page, kSubModeFirst + 1, true);
        ShowWindow(PageItem(&page->base, kModeEdgesOnly), SW_HIDE);
        // On this tab the sub-mode buttons stay enabled even with mode 0; just the level depends
        // on the mode.
        if (page->mode[0] != 0) {
            EnableWindow(page->slider, TRUE);
            buildLabel(page, 0);
        } else {
            page->level[0] = 0;
            EnableWindow(page->slider, FALSE);
        }
    }
    // Comes after the branches because they may have reset the level. TBM_SETPOS sends no
    // WM_HSCROLL, so this does not lead back into sliderMoved. The slider is null if its creation
    // failed.
    if (page->slider) SendMessageA(page->slider, TBM_SETPOS, TRUE, page->level[t]);
    SetDlgItemTextA(page->base.window, kResolutionLabel, page->label);
}

// Runs for both directions of UpdateData. The radio groups are tied to the shown tab's elements,
// so page->tab must be right before the call; the two check boxes are shared by the tabs.
void exchange(PropertyPage* p, DataExchange* dx) {
    ExtendedVisualsPage* page = eviOf(p);
    const int t = page->tab;
    DdxControl(dx, kFrameTab, &page->frameTab.control);
    DdxControl(dx, kModeTabs, &page->modeTabs.control);
    DdxRadio(dx, kSubModeFirst, 2, &page->subMode[t]);
    DdxRadio(dx, kModeFirst, 3, &page->mode[t]);
    DdxCheck(dx, kCapabilityFirst, &page->capability[0]);
    DdxCheck(dx, kCapabilityFirst + 1, &page->capability[1]);
    if (dx->failed) return;
    char scale[16];
    // Levels 0 to 4 read as "2X" to "6X".
    std::snprintf(scale, sizeof scale, "%dX", page->level[t] + kScaleOffset);
    SetDlgItemTextA(p->window, kScaleText, scale);
    // The page paints this label itself, so new text appears only after its area is invalidated.
    // The edges are swapped if needed because a rectangle with left beyond right counts as empty.
    RECT label = ControlClientRect(p->window, kResolutionLabel);
    if (label.left > label.right) std::swap(label.left, label.right);
    InvalidateRect(p->window, &label, TRUE);
}

// The placeholder gives the slider its place and its id. On failure page->slider stays null, which
// sliderMoved and UpdateVisualControls test for.
void createSlider(ExtendedVisualsPage* page) {
    RECT r = ControlClientRect(page->base.window, kSlider);
    const int left = r.left < r.right ? r.left : r.right;
    const int width = r.left < r.right ? r.right - r.left : r.left - r.right;
    page->slider = CreateWindowExA(0, TRACKBAR_CLASSA, "", kSliderStyle, left, r.top, width, r.bottom - r.top,
                                   page->base.window, static_cast<HMENU>(kSlider), Library().module, nullptr);
    if (!page->slider) return;
    // Slider positions equal levels, 0 to 4, with one tick per level and steps of one for both the
    // arrow and the page keys.
    SendMessageA(page->slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, kLevelCount - 1));
    SendMessageA(page->slider, TBM_SETTICFREQ, 1, 0);
    SendMessageA(page->slider, TBM_SETLINESIZE, 0, 1);
    SendMessageA(page->slider, TBM_SETPAGESIZE, 0, 1);
}

// The slider has to exist and the settings have to be read before UpdateVisualControls, which
// positions one by the other. UpdateData comes last, to show the corrected settings.
BOOL initDialog(PropertyPage* p) {
    ExtendedVisualsPage* page = eviOf(p);
    DecideRegistryProxyMode();
    PageHelpInit(&page->help, Library().resources, kStringHelpFile, 0);
    HWND tabs = PageItem(p, kModeTabs);
    const UINT captions[2] = {kStringOpenGLTab, kStringOtherTab};
    for (int i = 0; i < 2; ++i) {
        std::string caption = languageString(captions[i]);
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        // The tab control copies the text, so the local string may end with the loop pass.
        item.pszText = caption.data();
        SendMessageA(tabs, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    // Selecting by message sends no TCN_SELCHANGE, so tabChanged does not run during setup.
    SendMessageA(tabs, TCM_SETCURSEL, static_cast<WPARAM>(page->tab), 0);
    createSlider(page);
    ReadVisualSettings(page);
    UpdateVisualControls(page);
    UpdateData(p, false);
    return TRUE;
}

// ---- handlers ----

intptr_t tabChanged(PropertyPage* p, WPARAM, LPARAM) {
    ExtendedVisualsPage* page = eviOf(p);
    HWND tabs = PageItem(p, kModeTabs);
    SetFocus(tabs);
    int selected = static_cast<int>(SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
    // No UpdateData(p, true) goes before or after this: the old tab's choices were stored at each
    // click, and reading the controls now would put them into the new tab's elements. No selection
    // (-1) counts as the first tab.
    page->tab = selected == 1 ? 1 : 0;
    UpdateVisualControls(page);
    UpdateData(p, false);
    SetMessageResult(p, 0);
    return TRUE;
}

// Stores the click first, then shows its consequences: "Off" on the second tab also moves the
// sub-mode button to 1059.
intptr_t radioClicked(PropertyPage* p, WPARAM, LPARAM) {
    UpdateData(p, true);
    markChanged(eviOf(p));
    UpdateVisualControls(eviOf(p));
    UpdateData(p, false);
    return TRUE;
}

// The check boxes influence no other control, so nothing is refreshed.
intptr_t capabilityClicked(PropertyPage* p, WPARAM, LPARAM) {
    UpdateData(p, true);
    markChanged(eviOf(p));
    return TRUE;
}

intptr_t sliderMoved(PropertyPage* p, WPARAM, LPARAM) {
    ExtendedVisualsPage* page = eviOf(p);
    if (!page->slider) return FALSE;
    // The position is asked from the slider because the message carries it for thumb movements
    // only. It is limited to 0 to 4, as the level indexes tables.
    int position = static_cast<int>(SendMessageA(page->slider, TBM_GETPOS, 0, 0));
    page->level[page->tab] = position < 0 ? 0 : position >= kLevelCount ? kLevelCount - 1 : position;
    markChanged(page);
    UpdateVisualControls(page);
    UpdateData(p, false);
    return TRUE;
}

intptr_t defaults(PropertyPage* p, WPARAM, LPARAM) {
    ExtendedVisualsPage* page = eviOf(p);
    // Leaves before marking, so pressing the button on default settings does not make the page
    // count as changed.
    if (hasDefaults(page)) return TRUE;
    setDefaults(page);
    markChanged(page);
    UpdateVisualControls(page);
    UpdateData(p, false);
    return TRUE;
}

// Answers TRUE whether or not there was anything to write.
BOOL apply(PropertyPage* p) {
    if (p->modified) WriteVisualSettings(eviOf(p));
    return TRUE;
}

intptr_t help(PropertyPage* p, WPARAM, LPARAM) {
    ShowHelpTopic(p->window, eviOf(p)->help, kHelpTopic);
    SetMessageResult(p, TRUE);
    return TRUE;
}

// Control 1066 is created without WS_VISIBLE, so its text is seen only through this drawing.
void paintContents(PropertyPage* p, HDC dc) { DrawControlLabel(p, dc, kResolutionLabel, false, true); }

intptr_t paint(PropertyPage* p, WPARAM, LPARAM) { return PaintPage(p, paintContents); }

constexpr MessageMapEntry kMessageMap[] = {
    {WM_NOTIFY, PSN_SETACTIVE, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_KILLACTIVE, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_RESET, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, TCN_SELCHANGE, kModeTabs, kModeTabs, tabChanged},
    {WM_PAINT, 0, 0, 0, paint},
    {WM_CONTEXTMENU, 0, 0, 0, help},
    {WM_HELP, 0, 0, 0, help},
    {WM_HSCROLL, 0, 0, 0, sliderMoved},
    {WM_COMMAND, BN_CLICKED, kSubModeFirst, kSubModeFirst + 1, radioClicked},
    {WM_COMMAND, BN_CLICKED, kModeFirst, kModeFirst + 2, radioClicked},
    {WM_COMMAND, BN_CLICKED, kCapabilityFirst, kCapabilityFirst + 1, capabilityClicked},
    {WM_COMMAND, BN_CLICKED, kDefaultsButton, kDefaultsButton, defaults},
};

constexpr PageClass kExtendedVisualsPageClass = {kEviTemplate, kMessageMap, std::size(kMessageMap), exchange,
                                                 initDialog,   nullptr,     nullptr,                apply,
                                                 nullptr};

}  // namespace

// Returns null when memory runs out. The braces zero the page, so it starts on the first tab with
// no slider. The page must be given back to DestroyExtendedVisualsPage.
PropertyPage* CreateExtendedVisualsPage() {
    auto* page = new (std::nothrow) ExtendedVisualsPage{};
    if (!page) return nullptr;
    PropertyPageInit(&page->base, &kExtendedVisualsPageClass, Library().resources);
    setDefaults(page);
    PageTabCtrlInit(&page->frameTab);
    PageTabCtrlInit(&page->modeTabs);
    PageUseBackground(&page->base, &page->background, Library().module);
    return &page->base;
}

// The tab controls and the background are parts of the page, so they are released before it. The
// delete needs the full type, hence the cast first.
void DestroyExtendedVisualsPage(PropertyPage* p) {
    ExtendedVisualsPage* page = eviOf(p);
    UnsubclassControl(&page->frameTab.control);
    UnsubclassControl(&page->modeTabs.control);
    PageBackgroundFree(&page->background);
    delete page;
}

}  // namespace pages::evi
