/*
 * Holds the gamma half shared by the property pages: three sliders, their values, reset buttons
 * and the link box. The core keeps two sets of gamma values, shown for what the user sees and the
 * driver has been sent, and committed for what the registry read or last commit gave. Slider and
 * reset handlers change the shown set and send it to the driver at once; commit copies it to the
 * other set and the registry, and restore copies the other way. CoreStartDialog must run before
 * CoreFinishDialog, which builds the sliders from the values read.
 */
#include "pages/hlxqadj/gamma.h"

#include <cmath>
#include <cstdlib>

#include "pages/common/framework.h"
#include "pages/common/page_layout.h"
#include "pages/common/registry_client.h"
#include "pages/hlxqadj/adapter.h"

namespace pages::adjust {

namespace {

// Child, visible, tab stop, ticks at the tick frequency.
constexpr DWORD kSliderStyle = 0x50010001;
// The limits are kGammaMin and kGammaMax times kGammaScale: 0.3 gives 30 and 4.0 gives 400. They
// have to change together.
constexpr int kSliderLow = 30, kSliderHigh = 400, kSliderTicks = 25, kSliderLine = 1, kSliderPage = 30;
// A COLORREF keeps red in its lowest byte, so 0x0000FF is red and 0xFF0000 blue.
constexpr COLORREF kSwatchColours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
// The help file's name (string 8) and the topics' base (string 1).
constexpr UINT kHelpFileString = 8;
constexpr UINT kHelpBaseString = 1;

// Rounded, not cut: a stored gamma of 1.299 stands at 130, where a plain cast would give 129.
int sliderPosition(float gamma) { return static_cast<int>(std::lround(gamma * kGammaScale)); }

// Setting the position by message sends no WM_HSCROLL back, so linked sliders can be moved from
// the scroll handler without calling it again.
void setSlider(GammaPageCore* core, int channel) {
    SendMessageA(PageItem(&core->base, kSliderRed + channel), TBM_SETPOS, TRUE,
                 sliderPosition(core->shown[channel]));
}

void makeSlider(GammaPageCore* core, int id) {
    HWND window = core->base.window;
    HWND placeholder = GetDlgItem(window, id);
    if (!placeholder) return;
    // Taken while the placeholder still exists; afterwards its id leads to no window until the
    // slider is made.
    RECT r = ControlRect(&core->base, id);
    if (r.left > r.right) std::swap(r.left, r.right);
    // The slider takes the placeholder's place and id.
    DestroyWindow(placeholder);
    HWND slider = CreateWindowExA(0, TRACKBAR_CLASSA, "", kSliderStyle, r.left, r.top, r.right - r.left,
                                  r.bottom - r.top, window, static_cast<HMENU>(id), Library().module, nullptr);
    if (!slider) return;
    // The range has to be set before the first position, since a trackbar limits positions to its
    // range and starts with 0 to 100.
    SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(kSliderLow, kSliderHigh));
    SendMessageA(slider, TBM_SETTICFREQ, kSliderTicks, 0);
    SendMessageA(slider, TBM_SETLINESIZE, 0, kSliderLine);
    SendMessageA(slider, TBM_SETPAGESIZE, 0, kSliderPage);
}

// Common end of every user change: labels, then driver, then the Apply button. The registry is not
// touched until CoreCommit.
void gammaChanged(GammaPageCore* core) {
    UpdateData(&core->base, false);
    SendGammaRamp(core->shown);
    SetModified(&core->base, true);
}

}  // namespace

RECT ControlRect(PropertyPage* p, int id) { return ControlClientRect(p->window, id); }

void CoreInit(GammaPageCore* core) {
    PageTabCtrlInit(&core->tab);
    PageUseBackground(&core->base, &core->background, Library().module);
    for (int c = 0; c < 3; ++c) core->committed[c] = core->shown[c] = kGammaDefault;
    core->link = 0;
    core->help = PageHelp{};
}

// Releases what the core holds but not the core itself, which DestroyPage deletes afterwards.
void CoreFree(GammaPageCore* core) {
    UnsubclassControl(&core->tab.control);
    PageBackgroundFree(&core->background);
}

void CoreStartDialog(GammaPageCore* core) {
    // Must precede the registry read, because the names of the values depend on the gamma
    // controller it picks.
    QueryAdapterState();
    DecideRegistryProxyMode();
    ReadGammaValues(core->committed);
    for (int c = 0; c < 3; ++c) core->shown[c] = core->committed[c];
}

void CoreFinishDialog(GammaPageCore* core) {
    PageHelpInit(&core->help, Library().resources, kHelpFileString, kHelpBaseString);
    for (int c = 0; c < 3; ++c) {
        makeSlider(core, kSliderRed + c);
        setSlider(core, c);
    }
    CoreEnableGammaControls(core);
    UpdateData(&core->base, false);
}

void CoreShowValues(GammaPageCore* core) {
    for (int c = 0; c < 3; ++c) setSlider(core, c);
    UpdateData(&core->base, false);
}

// Gamma stays available even where the picture cannot be adjusted, so there is no condition here.
void CoreEnableGammaControls(GammaPageCore* core) {
    for (int c = 0; c < 3; ++c) {
        EnableWindow(PageItem(&core->base, kSliderRed + c), TRUE);
        EnableWindow(PageItem(&core->base, kResetRed + c), TRUE);
    }
}

void CoreExchangeValues(GammaPageCore* core, DataExchange* dx) {
    // The value labels are output only; the shown values change through the handlers, never from
    // text in the dialog.
    if (dx->save) return;
    for (int c = 0; c < 3; ++c) DdxFloatText(dx, kValueRed + c, &core->shown[c], 2);
    // The labels are painted by the page: their old text must go.
    for (int c = 0; c < 3; ++c) {
        RECT r = ControlRect(&core->base, kValueRed + c);
        InvalidateRect(core->base.window, &r, TRUE);
    }
}

// Sends a ramp only if a value differs, but sets the sliders in any case. The value labels are
// left to the caller's UpdateData.
bool CoreRestoreCommitted(GammaPageCore* core) {
    bool differs = false;
    for (int c = 0; c < 3; ++c) differs |= core->shown[c] != core->committed[c];
    if (differs) {
        for (int c = 0; c < 3; ++c) core->shown[c] = core->committed[c];
        SendGammaRamp(core->shown);
    }
    for (int c = 0; c < 3; ++c) setSlider(core, c);
    return differs;
}

// Writes to the registry even when nothing changed; the result only tells the caller whether a
// value differed.
bool CoreCommit(GammaPageCore* core) {
    bool changed = false;
    for (int c = 0; c < 3; ++c) {
        changed |= core->shown[c] != core->committed[c];
        core->committed[c] = core->shown[c];
    }
    WriteGammaValues(core->committed);
    return changed;
}

// Bit c of the mask selects channel c, so 5 means red and blue. Channels already at the default
// are skipped, and if none is left there is no ramp and no Apply.
bool CoreResetChannels(GammaPageCore* core, unsigned channels) {
    bool changed = false;
    for (int c = 0; c < 3; ++c) {
        if (!(channels & (1u << c)) || core->shown[c] == kGammaDefault) continue;
        core->shown[c] = kGammaDefault;
        setSlider(core, c);
        changed = true;
    }
    if (changed) gammaChanged(core);
    return changed;
}

void CoreShowHelp(GammaPageCore* core, POINT screen, const HelpArea* areas, size_t count, int otherwise) {
    HWND window = core->base.window;
    ShowHelpTopic(window, core->help, HelpTopicAt(window, screen, areas, count, otherwise, false));
}

void CorePaint(GammaPageCore* core, const int* labels, size_t count) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(core->base.window, &ps);
    if (!dc) return;
    for (int c = 0; c < 3; ++c) {
        RECT r = ControlRect(&core->base, kSwatchRed + c);
        if (r.left > r.right) std::swap(r.left, r.right);
        HBRUSH brush = CreateSolidBrush(kSwatchColours[c]);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    for (size_t i = 0; i < count; ++i) DrawControlLabel(&core->base, dc, labels[i], false, true);
    EndPaint(core->base.window, &ps);
}

intptr_t CoreOnHScroll(PropertyPage* p, WPARAM, LPARAM lParam) {
    GammaPageCore* core = CoreOf(p);
    int id = GetDlgCtrlID(static_cast<HWND>(lParam));
    if (id < kSliderRed || id > kSliderRed + 2) return FALSE;
    int channel = id - kSliderRed;
    // Asked from the slider itself, as wParam carries a position only for the thumb codes, not for
    // keys or page clicks.
    LRESULT position = SendMessageA(static_cast<HWND>(lParam), TBM_GETPOS, 0, 0);
    float value = ClampGamma(position * 0.01);
    if (core->link) {
        // Linked channels move by the same amount, not to the same value. Red going from 1.00 to
        // 1.50 takes green from 2.00 to 2.50, but blue from 3.80 only to the limit 4.00; moving
        // red back then leaves blue at 3.50.
        double delta = static_cast<double>(value) - core->shown[channel];
        for (int c = 0; c < 3; ++c) {
            if (c == channel) continue;
            core->shown[c] = ClampGamma(core->shown[c] + delta);
            setSlider(core, c);
        }
    }
    // Stored only after the loop, because the difference above needs the old value.
    core->shown[channel] = value;
    gammaChanged(core);
    return TRUE;
}

intptr_t CoreOnReset(PropertyPage* p, WPARAM wParam, LPARAM) {
    GammaPageCore* core = CoreOf(p);
    int channel = LOWORD(wParam) - kResetRed;
    // With the link on, 7 selects all three channels; otherwise green, channel 1, gives the mask
    // 2.
    CoreResetChannels(core, core->link ? 7u : 1u << channel);
    return TRUE;
}

// Only stores the new state of the box; the colours keep their values until the next slider move
// or reset.
intptr_t CoreOnLink(PropertyPage* p, WPARAM, LPARAM) {
    UpdateData(p, true);
    return TRUE;
}

}  // namespace pages::adjust
