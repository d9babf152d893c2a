// The gamma page (template 130): the gamma half of the adjustment page alone,
// for machines whose owner wants no picture adjustments offered.
#include <iterator>
#include <new>

#include "pages/common/driver_settings.h"
#include "pages/common/framework.h"
#include "pages/hlxqadj/adapter.h"
#include "pages/hlxqadj/adjust_page.h"

namespace pages::adjust {

namespace {

// The exchange runs both ways for the link box and the tab control, while the channel values are
// only sent to their labels, never read back from them.
void exchange(PropertyPage* p, DataExchange* dx) {
    GammaPageCore* core = CoreOf(p);
    DdxCheck(dx, kLinkBox, &core->link);
    DdxControl(dx, kTabControl, &core->tab.control);
    CoreExchangeValues(core, dx);
}

BOOL initDialog(PropertyPage* p) {
    GammaPageCore* core = CoreOf(p);
    // The start comes first because it reads the committed values that the finish then shows on
    // the sliders and labels.
    CoreStartDialog(core);
    CoreFinishDialog(core);
    return TRUE;
}

intptr_t onSetActive(PropertyPage* p, WPARAM, LPARAM) {
    QueryAdapterState();
    SetFocus(PageItem(p, kTabControl));
    CoreEnableGammaControls(CoreOf(p));
    SetMessageResult(p, 0);
    return TRUE;
}

intptr_t onTabChange(PropertyPage* p, WPARAM, LPARAM) {
    SetFocus(PageItem(p, kTabControl));
    CoreEnableGammaControls(CoreOf(p));
    SetMessageResult(p, 0);
    return TRUE;
}

intptr_t onApply(PropertyPage* p, WPARAM, LPARAM) {
    // The driver settings are persisted only when the commit reports a changed channel, so
    // applying an untouched page skips that step.
    if (CoreCommit(CoreOf(p))) PersistDriverSettings(Library().deviceName);
    p->modified = false;
    SetMessageResult(p, PSNRET_NOERROR);
    return TRUE;
}

intptr_t onReset(PropertyPage* p, WPARAM, LPARAM) {
    // The result is not needed, since the labels are refreshed and the modified mark is cleared
    // whether or not the hardware had to follow.
    CoreRestoreCommitted(CoreOf(p));
    UpdateData(p, false);
    p->modified = false;
    SetMessageResult(p, 0);
    return TRUE;
}

intptr_t onDisplayChange(PropertyPage* p, WPARAM, LPARAM) {
    CoreEnableGammaControls(CoreOf(p));
    return 0;
}

intptr_t onResetAll(PropertyPage* p, WPARAM, LPARAM) {
    // 7 is binary 111, so bits 0, 1 and 2 select red, green and blue together.
    CoreResetChannels(CoreOf(p), 7u);
    return TRUE;
}

// The last three ids are the channel value labels, kValueRed to kValueRed + 2.
constexpr int kPaintedLabels[] = {1056, 1077, 1078, 1050, 1051, 1052};

intptr_t onPaint(PropertyPage* p, WPARAM, LPARAM) {
    CorePaint(CoreOf(p), kPaintedLabels, std::size(kPaintedLabels));
    return TRUE;
}

// The link box has its own topic; anywhere else the page's.
constexpr HelpArea kHelpAreas[] = {{kLinkBox, 6}};
constexpr int kPageTopic = 7;

intptr_t onContextMenu(PropertyPage* p, WPARAM, LPARAM lParam) {
    CoreShowHelp(CoreOf(p), ContextMenuPoint(lParam), kHelpAreas, std::size(kHelpAreas), kPageTopic);
    return TRUE;
}

intptr_t onHelp(PropertyPage* p, WPARAM, LPARAM lParam) {
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    if (info) CoreShowHelp(CoreOf(p), info->MousePos, kHelpAreas, std::size(kHelpAreas), kPageTopic);
    return FALSE;
}

// The three reset buttons, 1053 to 1055, share one handler through an id range. The property sheet
// notifications accept ids 0 to 0xFFFF, so the sender's id does not matter.
constexpr MessageMapEntry kMessageMap[] = {
    {WM_NOTIFY, PSN_SETACTIVE, 0, 0xFFFF, onSetActive},
    {WM_NOTIFY, PSN_KILLACTIVE, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_APPLY, 0, 0xFFFF, onApply},
    {WM_NOTIFY, PSN_RESET, 0, 0xFFFF, onReset},
    {WM_PAINT, 0, 0, 0, onPaint},
    {WM_DISPLAYCHANGE, 0, 0, 0, onDisplayChange},
    {WM_NOTIFY, TCN_SELCHANGE, kTabControl, kTabControl, onTabChange},
    {WM_CONTEXTMENU, 0, 0, 0, onContextMenu},
    {WM_HELP, 0, 0, 0, onHelp},
    {WM_COMMAND, BN_CLICKED, kResetRed, kResetRed + 2, CoreOnReset},
    {WM_COMMAND, BN_CLICKED, kDefaults, kDefaults, onResetAll},
    {WM_COMMAND, BN_CLICKED, kLinkBox, kLinkBox, CoreOnLink},
    {WM_HSCROLL, 0, 0, 0, CoreOnHScroll},
};

constexpr PageClass kGammaPageClass = {kGammaTemplate, kMessageMap, std::size(kMessageMap), exchange, initDialog,
                                       nullptr,        nullptr,     nullptr,                nullptr};

}  // namespace

// Returns null when memory runs out. The caller gets the address of the first member, which is
// what lets CoreOf cast it back to the whole page.
PropertyPage* CreateGammaPage() {
    auto* core = new (std::nothrow) GammaPageCore{};
    if (!core) return nullptr;
    PropertyPageInit(&core->base, &kGammaPageClass, Library().resources);
    CoreInit(core);
    return &core->base;
}

}  // namespace pages::adjust
