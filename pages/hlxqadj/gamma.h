// The gamma half both pages of the library share: three sliders, one per
// colour channel, their values as labels, reset buttons, the link box, the
// swatches and labels the page paints, and context help.
#pragma once

#include <string>

#include "pages/common/drawing.h"
#include "pages/common/page.h"
#include "pages/common/page_help.h"

namespace pages::adjust {

// Controls of both templates.
constexpr int kTabControl = 1040;
constexpr int kModeLabel = 1042;
constexpr int kHelpArea1043 = 1043;
constexpr int kSwatchRed = 1044;    // 1045 green, 1046 blue
constexpr int kSliderRed = 1047;    // 1048 green, 1049 blue
constexpr int kValueRed = 1050;     // 1051 green, 1052 blue
constexpr int kResetRed = 1053;     // 1054 green, 1055 blue
constexpr int kLinkBox = 1057;
constexpr int kDefaults = 1068;     // adjustment page: the adjustments; gamma page: all three channels

struct GammaPageCore {
    PropertyPage base;  // first: the framework sees a PropertyPage
    PageTabCtrl tab;
    PageBackground background;
    float committed[3];  // as last applied, as the registry holds them
    float shown[3];      // on the sliders, already in the hardware
    int link;            // the channels move together
    PageHelp help;  // topics are numbered from the help base
};
inline GammaPageCore* CoreOf(PropertyPage* p) { return reinterpret_cast<GammaPageCore*>(p); }

void CoreInit(GammaPageCore* core);
void CoreFree(GammaPageCore* core);

// Dialog start common to both pages: the adapter, the registry mode, the
// committed values.
void CoreStartDialog(GammaPageCore* core);
// Its end: the help file and topics, the sliders over their placeholders,
// the gamma controls enabled and the values shown.
void CoreFinishDialog(GammaPageCore* core);
// The sliders and the value labels as the shown values say.
void CoreShowValues(GammaPageCore* core);
void CoreEnableGammaControls(GammaPageCore* core);
// The float labels; values only go to the controls (the labels cannot be edited).
void CoreExchangeValues(GammaPageCore* core, DataExchange* dx);
// Puts the committed values back; true when the hardware had to follow.
bool CoreRestoreCommitted(GammaPageCore* core);
// Commits the shown values and writes them; true when one changed.
bool CoreCommit(GammaPageCore* core);
// Sets every channel in `channels` (bits 0-2) to 1.0; true when one changed,
// the hardware then follows and the page is marked changed.
bool CoreResetChannels(GammaPageCore* core, unsigned channels);
// The help topic (before the base) at a screen point; -1 for none.
void CoreShowHelp(GammaPageCore* core, POINT screen, const HelpArea* areas, size_t count, int otherwise);
// The swatches and the labels the page paints; `labels` lists the ids.
void CorePaint(GammaPageCore* core, const int* labels, size_t count);

// Handlers both pages' maps name.
intptr_t CoreOnHScroll(PropertyPage* p, WPARAM wParam, LPARAM lParam);
intptr_t CoreOnReset(PropertyPage* p, WPARAM wParam, LPARAM lParam);
intptr_t CoreOnLink(PropertyPage* p, WPARAM wParam, LPARAM lParam);

// The window rectangle of a control in the page's client coordinates (left
// and right exchanged for a right-to-left page).
RECT ControlRect(PropertyPage* p, int id);

}  // namespace pages::adjust
