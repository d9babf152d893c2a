/*
 * Runs the property page that edits gamma together with the picture's position, size and two
 * settings. Opening the dialog reads the driver's ranges and current values into the page; the
 * live set is what the controls change and the saved set is what Restore and Cancel return to. An
 * arrow, check box or button handler changes the live set, sends it whole to the driver at once
 * and marks the page as pending. Apply then has the driver settings persisted. Gamma work is
 * passed on to the Core functions, and the message map at the end ties window messages to the
 * handlers.
 */
#include "pages/hlxqadj/adjust_page.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "pages/common/driver_settings.h"
#include "pages/common/framework.h"
#include "pages/hlxqadj/adapter.h"

namespace pages::adjust {

using namespace vslesc;

namespace {

constexpr UINT kModeFormatString = 11;

// Works only while the PropertyPage is the very first thing in AdjustPage, through core and its
// base; a member placed before them would break this cast.
AdjustPage* adjOf(PropertyPage* p) { return reinterpret_cast<AdjustPage*>(p); }

// Reads the stored word as signed, so that a negative adjustment compares correctly with its lower
// and upper bound.
int32_t& value(VslAdjustmentSet& set, int slot) { return reinterpret_cast<int32_t&>(set.values[slot]); }
const EscapeRange& range(const AdjustPage* page, int slot) { return page->caps.ranges[slot]; }

// The six adjustments the page edits.
constexpr int kUsedSlots[6] = {kSlotVerticalPosition, kSlotHorizontalPosition, kSlotVerticalSize,
                               kSlotHorizontalSize,   kSlotSettingA,           kSlotSettingB};

// The boxes are inverted: checked stands for the value 0. StoreChecks in writeAdjustments does the
// reverse, and the two must stay in step.
void checksFollowValues(AdjustPage* page) {
    page->checkA = value(page->live, kSlotSettingA) == 0;
    page->checkB = value(page->live, kSlotSettingB) == 0;
}

// Needs the controller choice of QueryAdapterState. Without a DC or capabilities it returns false
// and leaves the page's ranges, values and checks as they were.
bool readAdjustments(AdjustPage* page) {
    HDC dc = CreateDCA(nullptr, Library().deviceName, nullptr, nullptr);
    if (!dc) return false;
    uint32_t controller = Adapter().adjustController;
    // Read into a local first, so that a failed request cannot damage the ranges the page already
    // holds.
    VslAdjustmentCaps caps{};
    if (SendDisplayEscape(dc, VSLESC_DISPLAY_GET_ADJUSTMENT_CAPS, controller, 0, nullptr, sizeof caps, &caps) != 0) {
        DeleteDC(dc);
        return false;
    }
    page->caps = caps;
    SendDisplayEscape(dc, VSLESC_DISPLAY_GET_ADJUSTMENTS, controller, 0, nullptr, sizeof page->live, &page->live);
    DeleteDC(dc);
    // Every successful read sets a new baseline: Restore and Cancel go back to these values.
    page->saved = page->live;
    checksFollowValues(page);
    return true;
}

// Brings the live set up to date as the mode asks, then sends all of it. StoreChecks takes the
// boxes from checkA and checkB, not from the dialog, so a caller answering a click on a box must
// run UpdateData first. Without a DC neither the live set nor the pending flag changes.
bool writeAdjustments(AdjustPage* page, AdjustmentWrite mode) {
    HDC dc = CreateDCA(nullptr, Library().deviceName, nullptr, nullptr);
    if (!dc) return false;
    switch (mode) {
    case AdjustmentWrite::StoreChecks:
        value(page->live, kSlotSettingA) = page->checkA ? 0 : 1;
        value(page->live, kSlotSettingB) = page->checkB ? 0 : 1;
        break;
    case AdjustmentWrite::Restore:
        page->live = page->saved;
        checksFollowValues(page);
        break;
    case AdjustmentWrite::Defaults:
        // The default comes from the driver's own range record. Slots outside the six keep the
        // value last read.
        for (int slot : kUsedSlots) value(page->live, slot) = range(page, slot).value;
        checksFollowValues(page);
        break;
    }
    page->live.size = sizeof page->live;
    int result = SendDisplayEscape(dc, VSLESC_DISPLAY_SET_ADJUSTMENTS, Adapter().adjustController,
                                   sizeof page->live, &page->live, 0, nullptr);
    DeleteDC(dc);
    // Set for every mode, Restore included, so callers that restore must clear it after this call,
    // not before.
    page->pending = true;
    return result == 0;
}

// Whether an arrow can still move its value its way.
bool arrowCanMove(const AdjustPage* page, const ArrowRow& arrow) {
    int32_t v = static_cast<int32_t>(page->live.values[arrow.slot]);
    const EscapeRange& r = range(page, arrow.slot);
    return arrow.direction > 0 ? v < r.upper : v > r.lower;
}

void enable(PropertyPage* p, int id, bool on) { EnableWindow(PageItem(p, id), on ? TRUE : FALSE); }

// Sets the mode label and decides which controls can be used. It reads modeText, pending, the
// ranges and the live values, so these must be current before the call.
void updateAdjustmentControls(AdjustPage* page) {
    PropertyPage* p = &page->core.base;
    std::string format = ResourceString(kModeFormatString);
    size_t at = format.find("%s");
    // The mark is replaced by hand, never used as a printf format: "Current mode: %s" with
    // "1024x768 85Hz" gives "Current mode: 1024x768 85Hz". A string without the mark gets the text
    // at its end.
    std::string label = at == std::string::npos ? format + page->modeText
                                                 : format.substr(0, at) + page->modeText + format.substr(at + 2);
    SetDlgItemTextA(p->window, kModeLabel, label.c_str());
    const int kSettings[] = {kBoxSettingA, kBoxSettingB, kRestore, kDefaults};
    if (!HasDualControllerDisplays()) {
        for (const ArrowRow& arrow : kArrows) enable(p, arrow.id, false);
        for (int id : kSettings) enable(p, id, false);
        return;
    }
    enable(p, kBoxSettingA, true);
    enable(p, kBoxSettingB, true);
    enable(p, kDefaults, true);
    enable(p, kRestore, page->pending);
    bool anyArrow = false;
    for (const ArrowRow& arrow : kArrows) {
        bool on = arrowCanMove(page, arrow);
        enable(p, arrow.id, on);
        anyArrow |= on;
    }
    // If no arrow can move, the boxes and both buttons are disabled too, overriding what was
    // enabled above.
    if (!anyArrow) {
        for (int id : kSettings) enable(p, id, false);
    } else if (!GetFocus()) {
        SetFocus(PageItem(p, kTabControl));
    }
}

// Used in both directions: UpdateData with true copies the boxes into the fields, with false the
// fields into the boxes. The gamma values only go out to the dialog.
void exchange(PropertyPage* p, DataExchange* dx) {
    AdjustPage* page = adjOf(p);
    DdxCheck(dx, kBoxSettingA, &page->checkA);
    DdxCheck(dx, kBoxSettingB, &page->checkB);
    DdxCheck(dx, kLinkBox, &page->core.link);
    DdxControl(dx, kTabControl, &page->core.tab.control);
    for (size_t i = 0; i < std::size(kArrows); ++i) DdxControl(dx, kArrows[i].id, &page->arrows[i].control);
    CoreExchangeValues(&page->core, dx);
}

BOOL initDialog(PropertyPage* p) {
    AdjustPage* page = adjOf(p);
    // Comes first because it queries the adapter, and readAdjustments and BuildModeText depend on
    // the controllers chosen there.
    CoreStartDialog(&page->core);
    readAdjustments(page);
    page->modeText = BuildModeText();
    updateAdjustmentControls(page);
    // Creates the sliders and ends with UpdateData, which also shows the check states that
    // readAdjustments has set.
    CoreFinishDialog(&page->core);
    for (size_t i = 0; i < std::size(kArrows); ++i) {
        // The page object outlives its dialogs: the last one's pictures go first.
        BitmapButtonFree(&page->arrows[i]);
        BitmapButtonLoad(&page->arrows[i], Library().module, kArrows[i].normal, kArrows[i].disabled);
    }
    return TRUE;
}

void showActive(AdjustPage* page) {
    SetFocus(PageItem(&page->core.base, kTabControl));
    page->modeText = BuildModeText();
    updateAdjustmentControls(page);
    CoreEnableGammaControls(&page->core);
}

intptr_t onSetActive(PropertyPage* p, WPARAM, LPARAM) {
    // The page may have been away while displays changed, so the controllers are chosen again
    // before the text and controls are rebuilt from them.
    QueryAdapterState();
    showActive(adjOf(p));
    SetMessageResult(p, 0);
    return TRUE;
}

intptr_t onTabChange(PropertyPage* p, WPARAM, LPARAM) {
    showActive(adjOf(p));
    SetMessageResult(p, 0);
    return TRUE;
}

intptr_t onApply(PropertyPage* p, WPARAM, LPARAM) {
    AdjustPage* page = adjOf(p);
    // Kept apart from the test below, so that the gamma values are committed whether or not
    // adjustments are pending.
    bool changed = CoreCommit(&page->core);
    if (changed || page->pending) PersistDriverSettings(Library().deviceName);
    page->pending = false;
    enable(p, kRestore, false);
    p->modified = false;
    SetMessageResult(p, PSNRET_NOERROR);
    return TRUE;
}

// Cancel: the gamma ramp goes back to the committed values, and the picture to the saved set if
// anything was sent. Pending is cleared before the controls are updated, as it decides whether
// Restore is enabled.
intptr_t onReset(PropertyPage* p, WPARAM, LPARAM) {
    AdjustPage* page = adjOf(p);
    CoreRestoreCommitted(&page->core);
    if (page->pending) writeAdjustments(page, AdjustmentWrite::Restore);
    page->pending = false;
    updateAdjustmentControls(page);
    UpdateData(p, false);
    p->modified = false;
    SetMessageResult(p, 0);
    return TRUE;
}

intptr_t onDisplayChange(PropertyPage* p, WPARAM, LPARAM) {
    AdjustPage* page = adjOf(p);
    std::string text = BuildModeText();
    // The text holds size and refresh rate, so an equal text is taken as an unchanged mode and the
    // driver's ranges are not read again.
    if (text != page->modeText) {
        page->modeText = text;
        readAdjustments(page);
        updateAdjustmentControls(page);
    }
    CoreEnableGammaControls(&page->core);
    return 0;
}

intptr_t onArrow(PropertyPage* p, WPARAM wParam, LPARAM) {
    AdjustPage* page = adjOf(p);
    int id = LOWORD(wParam);
    const ArrowRow* arrow = nullptr;
    for (const ArrowRow& row : kArrows) {
        if (row.id == id) arrow = &row;
    }
    // The message map passes every id from 1058 to 1066, but 1062 is no arrow, so an id without a
    // row is refused here.
    if (!arrow) return FALSE;
    const EscapeRange& r = range(page, arrow->slot);
    // In 64 bits: a step near the ends of the 32-bit range cannot wrap.
    int64_t moved = static_cast<int64_t>(value(page->live, arrow->slot)) + int64_t{arrow->direction} * r.step;
    // A step that would pass the end stops on it: value 9, step 4 and upper bound 10 give 13,
    // stored as 10.
    moved = std::min<int64_t>(std::max<int64_t>(moved, r.lower), r.upper);
    value(page->live, arrow->slot) = static_cast<int32_t>(moved);
    writeAdjustments(page, AdjustmentWrite::StoreChecks);
    updateAdjustmentControls(page);
    SetModified(p, true);
    return TRUE;
}

intptr_t onSettingBox(PropertyPage* p, WPARAM, LPARAM) {
    AdjustPage* page = adjOf(p);
    // Must come before the write, which takes its values from checkA and checkB.
    UpdateData(p, true);
    writeAdjustments(page, AdjustmentWrite::StoreChecks);
    enable(p, kRestore, true);
    SetModified(p, true);
    return TRUE;
}

intptr_t onDefaults(PropertyPage* p, WPARAM, LPARAM) {
    AdjustPage* page = adjOf(p);
    writeAdjustments(page, AdjustmentWrite::Defaults);
    updateAdjustmentControls(page);
    // Repeated after the update, which disables Restore when no arrow can move; the defaults can
    // thus still be undone.
    enable(p, kRestore, true);
    SetModified(p, true);
    UpdateData(p, false);
    return TRUE;
}

intptr_t onRestore(PropertyPage* p, WPARAM, LPARAM) {
    AdjustPage* page = adjOf(p);
    writeAdjustments(page, AdjustmentWrite::Restore);
    // The write has just set this flag. Clearing it before the update greys Restore, as nothing is
    // left to take back.
    page->pending = false;
    updateAdjustmentControls(page);
    SetModified(p, true);
    UpdateData(p, false);
    return TRUE;
}

// The arrows are owner-drawn, so each redraw arrives here. The index in kArrows is also the index
// of the button's pictures in the page.
intptr_t onDrawItem(PropertyPage* p, WPARAM, LPARAM lParam) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (!item) return FALSE;
    for (size_t i = 0; i < std::size(kArrows); ++i) {
        if (static_cast<int>(item->CtlID) != kArrows[i].id) continue;
        BitmapButtonDrawItem(&adjOf(p)->arrows[i], item);
        return TRUE;
    }
    return FALSE;
}

// Headings, colour names and the three gamma values. Their controls are created invisible and only
// lend text and place to the painting.
constexpr int kPaintedLabels[] = {1069, 1070, 1075, 1076, 1056, 1077, 1078, 1050, 1051, 1052};

intptr_t onPaint(PropertyPage* p, WPARAM, LPARAM) {
    CorePaint(CoreOf(p), kPaintedLabels, std::size(kPaintedLabels));
    return TRUE;
}

// Pairs of control id and help topic. 1062, 1067 and 1071 are invisible areas around a group of
// controls, so one topic covers the whole group.
constexpr HelpArea kHelpAreas[] = {
    {kLinkBox, 6}, {1062, 1}, {1067, 2}, {1071, 3}, {kRestore, 4}, {kDefaults, 5}, {kHelpArea1043, 7},
};

intptr_t onContextMenu(PropertyPage* p, WPARAM, LPARAM lParam) {
    CoreShowHelp(CoreOf(p), ContextMenuPoint(lParam), kHelpAreas, std::size(kHelpAreas), -1);
    return TRUE;
}

intptr_t onHelp(PropertyPage* p, WPARAM, LPARAM lParam) {
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    if (info) CoreShowHelp(CoreOf(p), info->MousePos, kHelpAreas, std::size(kHelpAreas), -1);
    return FALSE;
}

// Each row gives message, notification code, first and last control id, and handler. Ranges let
// one handler serve neighbouring ids, so renumbering the arrows, boxes or reset buttons affects
// these rows as well.
constexpr MessageMapEntry kMessageMap[] = {
    {WM_NOTIFY, PSN_SETACTIVE, 0, 0xFFFF, onSetActive},
    {WM_NOTIFY, PSN_KILLACTIVE, 0, 0xFFFF, PageAnswerZero},
    {WM_NOTIFY, PSN_APPLY, 0, 0xFFFF, onApply},
    {WM_NOTIFY, PSN_RESET, 0, 0xFFFF, onReset},
    {WM_PAINT, 0, 0, 0, onPaint},
    {WM_DISPLAYCHANGE, 0, 0, 0, onDisplayChange},
    {WM_DRAWITEM, 0, 0, 0, onDrawItem},
    {WM_NOTIFY, TCN_SELCHANGE, kTabControl, kTabControl, onTabChange},
    {WM_CONTEXTMENU, 0, 0, 0, onContextMenu},
    {WM_HELP, 0, 0, 0, onHelp},
    {WM_COMMAND, BN_CLICKED, kResetRed, kResetRed + 2, CoreOnReset},
    {WM_COMMAND, BN_CLICKED, kLinkBox, kLinkBox, CoreOnLink},
    {WM_COMMAND, BN_CLICKED, kBoxSettingA, kBoxSettingB, onSettingBox},
    {WM_COMMAND, BN_CLICKED, kArrowFirst, kArrowLast, onArrow},
    {WM_COMMAND, BN_CLICKED, kDefaults, kDefaults, onDefaults},
    {WM_COMMAND, BN_CLICKED, kRestore, kRestore, onRestore},
    {WM_HSCROLL, 0, 0, 0, CoreOnHScroll},
};

// The address of this object also marks the page's type: DestroyPage compares it with the page's
// kind.
constexpr PageClass kAdjustPageClass = {kAdjustTemplate, kMessageMap, std::size(kMessageMap), exchange, initDialog,
                                        nullptr,         nullptr,     nullptr,                nullptr};

}  // namespace

// Returns null when memory runs out. The page must be released through DestroyPage, which knows
// its real type.
PropertyPage* CreateAdjustPage() {
    auto* page = new (std::nothrow) AdjustPage{};
    if (!page) return nullptr;
    PropertyPageInit(&page->core.base, &kAdjustPageClass, Library().resources);
    CoreInit(&page->core);
    for (BitmapButton& arrow : page->arrows) BitmapButtonInit(&arrow);
    return &page->core.base;
}

// PropertyPage alone does not tell which object to delete, so the kind decides. Any page of
// another kind is treated as a plain GammaPageCore. The arrows are unsubclassed before their
// pictures are freed.
void DestroyPage(PropertyPage* p) {
    if (!p) return;
    if (p->kind == &kAdjustPageClass) {
        AdjustPage* page = adjOf(p);
        for (BitmapButton& arrow : page->arrows) {
            UnsubclassControl(&arrow.control);
            BitmapButtonFree(&arrow);
        }
        CoreFree(&page->core);
        delete page;
        return;
    }
    GammaPageCore* core = CoreOf(p);
    CoreFree(core);
    delete core;
}

}  // namespace pages::adjust
