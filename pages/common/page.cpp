/*
 * Gives a property page its dialog behaviour. PropertyPageInit puts the page's address into the
 * sheet description, PageDialogProc moves it into the window at WM_INITDIALOG, and later messages
 * find the page through it; the message map is asked first, then the default handling of
 * notifications and background. UpdateData carries values between controls and page through the
 * Ddx calls, which do nothing after a failure. Bound controls pass their messages through
 * boundProc, which finds their record in one locked list.
 */
#include "pages/common/page.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "pages/common/drawing.h"
#include "pages/common/framework.h"

namespace pages {

namespace {

// For WM_COMMAND and WM_NOTIFY the notification code must be equal and the control id must lie
// within the row's inclusive range; for other messages the number alone decides, and the row's
// code and ids are ignored.
bool rowMatches(const MessageMapEntry& row, UINT message, WPARAM wParam, LPARAM lParam) {
    if (row.message != message) return false;
    if (message == WM_COMMAND) {
        UINT id = LOWORD(wParam);
        return HIWORD(wParam) == row.code && id >= row.idFirst && id <= row.idLast;
    }
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header) return false;
        UINT id = static_cast<UINT>(header->idFrom);
        return header->code == row.code && id >= row.idFirst && id <= row.idLast;
    }
    return true;
}

const MessageMapEntry* findRow(const PageClass* kind, UINT message, WPARAM wParam, LPARAM lParam) {
    // The first matching row wins, so a row for one id has to stand before a row whose range
    // covers it.
    for (size_t i = 0; i < kind->messageCount; ++i) {
        if (rowMatches(kind->messageMap[i], message, wParam, lParam)) return &kind->messageMap[i];
    }
    return nullptr;
}

// The sheet's notifications a page answers by default.
intptr_t defaultNotify(PropertyPage* page, const NMHDR* header) {
    const PageClass* kind = page->kind;
    switch (header->code) {
    case PSN_SETACTIVE: {
        BOOL shown = kind->onSetActive ? kind->onSetActive(page) : TRUE;
        SetMessageResult(page, shown ? 0 : -1);
        return TRUE;
    }
    case PSN_KILLACTIVE: {
        // A result of TRUE keeps the page in front. By default that happens when UpdateData fails,
        // as when DdxFloatText cannot read a number.
        BOOL leave = kind->onKillActive ? kind->onKillActive(page) : UpdateData(page, true);
        SetMessageResult(page, leave ? FALSE : TRUE);
        return TRUE;
    }
    case PSN_APPLY: {
        BOOL accepted = kind->onApply ? kind->onApply(page) : TRUE;
        if (accepted) page->modified = false;
        SetMessageResult(page, accepted ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE);
        return TRUE;
    }
    case PSN_RESET:
        if (kind->onReset) kind->onReset(page);
        page->modified = false;
        SetMessageResult(page, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// The messages of the page's background picture, for a page that has one.
intptr_t defaultBackground(PropertyPage* page, UINT message, WPARAM wParam) {
    switch (message) {
    case WM_ERASEBKGND:
        PaintPageBackground(page, static_cast<HDC>(wParam));
        SetMessageResult(page, TRUE);
        return TRUE;
    case WM_SYSCOLORCHANGE:
        // The picture's greys follow the new button face; the controls are
        // still told by the dialog's default procedure.
        PageBackgroundRebuildPalette(page->background);
        return FALSE;
    case WM_PALETTECHANGED:
        PageBackgroundPaletteChanged(page->background, page->window);
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

// Clears the whole object, so it must run before other fields are set and not while a window uses
// the page. The page's address goes into lParam, so the page must stay where it is for as long as
// the sheet may use it.
void PropertyPageInit(PropertyPage* page, const PageClass* kind, HINSTANCE resources) {
    *page = PropertyPage{};
    page->kind = kind;
    page->psp.dwSize = sizeof(PROPSHEETPAGEA);
    page->psp.dwFlags = PSP_DEFAULT;
    page->psp.hInstance = resources;
    page->psp.pszTemplate = MAKEINTRESOURCEA(kind->templateId);
    page->psp.pfnDlgProc = PageDialogProc;
    page->psp.lParam = reinterpret_cast<LPARAM>(page);
}

PropertyPage* PageOfWindow(HWND window) {
    return reinterpret_cast<PropertyPage*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

intptr_t PageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PropertyPage* page = nullptr;
    if (message == WM_INITDIALOG) {
        // The sheet hands its copy of the page description; its lParam is the page.
        const auto* psp = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
        page = psp ? reinterpret_cast<PropertyPage*>(psp->lParam) : nullptr;
        if (!page) return FALSE;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
        page->window = window;
        page->modified = false;
        UpdateData(page, false);
        intptr_t answer = TRUE;
        if (const MessageMapEntry* row = findRow(page->kind, message, wParam, lParam)) {
            answer = row->handler(page, wParam, lParam);
        } else if (page->kind->onInitDialog) {
            answer = page->kind->onInitDialog(page);
        }
        // Last: the system colours may have changed since the page was made.
        if (page->background) PageBackgroundRebuildPalette(page->background);
        return answer;
    }
    page = PageOfWindow(window);
    if (!page) return FALSE;
    intptr_t answer = FALSE;
    if (const MessageMapEntry* row = findRow(page->kind, message, wParam, lParam)) {
        answer = row->handler(page, wParam, lParam);
    } else if (message == WM_NOTIFY && lParam) {
        answer = defaultNotify(page, reinterpret_cast<const NMHDR*>(lParam));
    } else if (page->background) {
        answer = defaultBackground(page, message, wParam);
    }
    // The page object outlives its window: the next sheet makes a new one.
    if (message == WM_DESTROY) {
        // Cleared after the handler has run, which may still need page->window. A later message
        // then finds no page and gets FALSE.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        page->window = 0;
    }
    return answer;
}

// Returns false without a window. Ddx calls made before the failing one have already stored their
// values, so a failed save can leave the page partly updated.
bool UpdateData(PropertyPage* page, bool save) {
    if (!page || !page->window) return false;
    DataExchange dx{page, save, false, 0};
    if (page->kind->doDataExchange) page->kind->doDataExchange(page, &dx);
    return !dx.failed;
}

void SetModified(PropertyPage* page, bool changed) {
    if (!page || !page->window) return;
    page->modified = changed;
    HWND sheet = GetParent(page->window);
    SendMessageA(sheet, changed ? PSM_CHANGED : PSM_UNCHANGED, static_cast<WPARAM>(page->window), 0);
}

void SetMessageResult(PropertyPage* page, LRESULT result) {
    if (page && page->window) SetWindowLongPtrA(page->window, DWLP_MSGRESULT, result);
}

HWND PageItem(const PropertyPage* page, int id) { return page && page->window ? GetDlgItem(page->window, id) : 0; }

// ---- shared handlers ----

intptr_t PageAnswerZero(PropertyPage* page, WPARAM, LPARAM) {
    SetMessageResult(page, 0);
    return TRUE;
}

// BeginPaint and EndPaint are called even without contents, because they mark the area as painted;
// otherwise Windows would keep sending WM_PAINT.
intptr_t PaintPage(PropertyPage* page, void (*contents)(PropertyPage* page, HDC dc)) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(page->window, &ps);
    if (dc && contents) contents(page, dc);
    EndPaint(page->window, &ps);
    return TRUE;
}

intptr_t PageOnPaintNothing(PropertyPage* page, WPARAM, LPARAM) { return PaintPage(page, nullptr); }

// ---- data exchange ----

void DdxCheck(DataExchange* dx, int id, int* value) {
    if (dx->failed) return;
    if (dx->save) {
        *value = static_cast<int>(IsDlgButtonChecked(dx->page->window, id));
    } else {
        CheckDlgButton(dx->page->window, id, static_cast<UINT>(*value));
    }
}

// The buttons must have consecutive ids. With firstId 1000 and count 3, a value of 1 checks 1001
// and clears 1000 and 1002; saving gives -1 when none is checked, and loading -1 clears them all.
void DdxRadio(DataExchange* dx, int firstId, int count, int* value) {
    if (dx->failed) return;
    HWND window = dx->page->window;
    if (dx->save) {
        *value = -1;
        for (int i = 0; i < count; ++i) {
            if (IsDlgButtonChecked(window, firstId + i) == BST_CHECKED) {
                *value = i;
                break;
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            CheckDlgButton(window, firstId + i, i == *value ? BST_CHECKED : BST_UNCHECKED);
        }
    }
}

void DdxFloatText(DataExchange* dx, int id, float* value, int decimals) {
    if (dx->failed) return;
    HWND window = dx->page->window;
    char text[64];
    if (!dx->save) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(*value));
        SetDlgItemTextA(window, id, text);
        return;
    }
    GetDlgItemTextA(window, id, text, sizeof text);
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // "2.5 " is accepted, while "2.5x" and an empty field are refused. strtod also reads "inf" and
    // "nan", hence the isfinite test. On failure the old value stays and failedControl names the
    // field.
    if (end == text || !end || *end || errno == ERANGE || !std::isfinite(parsed)) {
        dx->failed = true;
        dx->failedControl = id;
        return;
    }
    *value = static_cast<float>(parsed);
}

// ---- bound controls ----

namespace {

// Which bound control a subclassed window belongs to. The controls live in
// their page, which outlives its windows.
std::mutex gBoundLock;
std::vector<BoundControl*> gBound;

BoundControl* boundOf(HWND window) {
    std::lock_guard<std::mutex> g(gBoundLock);
    for (BoundControl* c : gBound) {
        if (c->window == window) return c;
    }
    return nullptr;
}

// The filter sees a message first, and its result counts only if it sets handled. A filter must
// let WM_DESTROY through: that is where the control is unbound, so that the record can take a new
// window on the next sheet. The previous procedure still gets WM_DESTROY afterwards.
LRESULT boundProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    BoundControl* control = boundOf(window);
    if (!control) return DefWindowProcA(window, message, wParam, lParam);
    bool handled = false;
    LRESULT result = control->filter ? control->filter(control, message, wParam, lParam, &handled) : 0;
    if (handled) return result;
    WNDPROC previous = control->previous;
    if (message == WM_DESTROY) UnsubclassControl(control);
    return previous ? CallWindowProcA(previous, window, message, wParam, lParam)
                    : DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool SubclassControl(BoundControl* control, HWND window) {
    if (!control || !window || !IsWindow(window) || boundOf(window)) return false;
    control->window = window;
    control->previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    {
        // The record joins the list before boundProc is installed; in the other order a message
        // could find no record and go to DefWindowProc instead of the control's own procedure.
        std::lock_guard<std::mutex> g(gBoundLock);
        gBound.push_back(control);
    }
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&boundProc));
    return true;
}

void UnsubclassControl(BoundControl* control) {
    if (!control || !control->window) return;
    {
        std::lock_guard<std::mutex> g(gBoundLock);
        for (size_t i = 0; i < gBound.size(); ++i) {
            if (gBound[i] == control) {
                gBound.erase(gBound.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    if (IsWindow(control->window)) {
        SetWindowLongPtrA(control->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(control->previous));
    }
    // A window of 0 marks the control as unbound, which makes a second call do nothing and lets
    // DdxControl bind it again.
    control->window = 0;
}

LRESULT CallControlProc(BoundControl* control, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!control || !control->window) return 0;
    return control->previous ? CallWindowProcA(control->previous, control->window, message, wParam, lParam)
                             : DefWindowProcA(control->window, message, wParam, lParam);
}

// Binds in either direction, on the first exchange that finds the control; later exchanges return
// early. A missing control does not set failed.
void DdxControl(DataExchange* dx, int id, BoundControl* control) {
    if (dx->failed || control->window) return;
    SubclassControl(control, GetDlgItem(dx->page->window, id));
}

namespace {

LRESULT tabFilter(BoundControl*, UINT message, WPARAM, LPARAM, bool* handled) {
    if (message != WM_ERASEBKGND) return 0;
    *handled = true;
    return TRUE;
}

}  // namespace

// To be called only while the control is unbound: it zeroes window and previous, which boundOf and
// the restoring of the procedure depend on.
void PageTabCtrlInit(PageTabCtrl* tab) { tab->control = BoundControl{0, nullptr, tabFilter}; }

}  // namespace pages
