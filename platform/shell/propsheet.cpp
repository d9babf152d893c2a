/*
 * Implements property sheets: a window with a tab control, buttons and pages that are dialogs made
 * on first showing. PropertySheetA gathers the page records, buildSheet lays out the window around
 * them, and from then on the Sheet record hangs off the window's user data, where sheetProc looks
 * it up. Switching and applying go through showPage and applyAll, which ask the pages by way of
 * notifyPage and stop when one refuses. Closing just sets a flag; the record and its pages are
 * freed when the window gets WM_DESTROY, from the modal loop or from the owner of a modeless
 * sheet.
 */
#include "platform/shell/propsheet.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/core/win32.h"

// A page: the sheet's copy of its description and its window once shown.
struct PropSheetPage {
    // A shallow copy: the strings, template and parent counter it points at must stay valid while
    // the page uses them. The page's dialog gets the address of this copy as its creation
    // parameter, so the record must not move.
    PROPSHEETPAGEA desc;
    HWND window;
    bool changed;
    // Once set, the sheet owns the page and DestroyPropertySheetPage refuses it.
    bool inSheet;
};

namespace {

constexpr char kSheetClass[] = "HlxPropertySheet";
// Layout in pixels: the margin around the tab control, the tab row, the
// button row beneath.
constexpr int kMargin = 7;
constexpr int kTabRow = 22;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
// A page whose template gives no size.
constexpr int kDefaultPageWidth = 385;
constexpr int kDefaultPageHeight = 386;

struct Sheet {
    HWND window;
    HWND tab;
    HWND ok, cancel, apply;
    std::vector<PropSheetPage*> pages;
    // Index into pages, and equally the tab index; -1 while no page is current.
    int current;
    bool modeless;
    bool closed;
    // Stays set after the first successful apply, so Apply followed by Cancel still makes a modal
    // sheet return 1, unless a restart was asked for.
    bool applied;
    intptr_t restart;  // ID_PSRESTARTWINDOWS or ID_PSREBOOTSYSTEM once a page asked
    RECT pageRect;     // where the pages sit, in the sheet's client coordinates
};

Sheet* sheetOf(HWND window) { return reinterpret_cast<Sheet*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

// Undoes the parent count taken in CreatePropertySheetPageA, then lets the callback see desc once
// more, so the delete must come last. The page's window must already be gone.
void releasePage(PropSheetPage* page) {
    if (page->desc.pcRefParent && (page->desc.dwFlags & PSP_USEREFPARENT)) --*page->desc.pcRefParent;
    if ((page->desc.dwFlags & PSP_USECALLBACK) && page->desc.pfnCallback) {
        page->desc.pfnCallback(0, PSPCB_RELEASE, &page->desc);
    }
    delete page;
}

// The page's answer to one notification from the sheet.
LRESULT notifyPage(Sheet* sheet, PropSheetPage* page, UINT code, LPARAM lParam) {
    // A page that was never shown has no window, gets no notification and counts as agreeing, so
    // PSN_APPLY and PSN_RESET pass it by.
    if (!page->window) return 0;
    PSHNOTIFY note{{sheet->window, 0, code}, lParam};
    return SendMessageA(page->window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
}

bool createPageWindow(Sheet* sheet, PropSheetPage* page) {
    if (page->window) return true;
    PROPSHEETPAGEA& d = page->desc;
    // A callback answering 0 to PSPCB_CREATE vetoes the page; its window stays 0, so the next
    // attempt asks again.
    if ((d.dwFlags & PSP_USECALLBACK) && d.pfnCallback && d.pfnCallback(0, PSPCB_CREATE, &d) == 0) return false;
    HWND window = (d.dwFlags & PSP_DLGINDIRECT)
                      ? CreateDialogIndirectParamA(d.hInstance, d.pResource, sheet->window, d.pfnDlgProc,
                                                   reinterpret_cast<LPARAM>(&d))
                      : CreateDialogParamA(d.hInstance, d.pszTemplate, sheet->window, d.pfnDlgProc,
                                           reinterpret_cast<LPARAM>(&d));
    if (!window) return false;
    page->window = window;
    LONG style = GetWindowLongA(window, GWL_STYLE);
    // The template may describe a popup dialog; here it has to become a captionless child, hidden
    // until showPage reveals it. The arithmetic is done in DWORD because WS_POPUP is the top bit.
    style = static_cast<LONG>((static_cast<DWORD>(style) & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE)) | WS_CHILD);
    SetWindowLongA(window, GWL_STYLE, style);
    const RECT& r = sheet->pageRect;
    MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    return true;
}

// Leaves the current page for page `index`; false when the current page
// refuses to be left or the new one cannot be shown.
bool showPage(Sheet* sheet, int index) {
    if (index < 0 || index >= static_cast<int>(sheet->pages.size())) return false;
    if (index == sheet->current) return true;
    // Both pages are asked before the display changes, so after a refusal the old page is still
    // current and visible.
    if (sheet->current >= 0) {
        PropSheetPage* old = sheet->pages[static_cast<size_t>(sheet->current)];
        if (notifyPage(sheet, old, PSN_KILLACTIVE, 0) != 0) return false;
    }
    PropSheetPage* page = sheet->pages[static_cast<size_t>(index)];
    if (!createPageWindow(sheet, page)) return false;
    if (notifyPage(sheet, page, PSN_SETACTIVE, 0) != 0) return false;
    if (sheet->current >= 0) ShowWindow(sheet->pages[static_cast<size_t>(sheet->current)]->window, SW_HIDE);
    sheet->current = index;
    ShowWindow(page->window, SW_SHOW);
    SendMessageA(sheet->tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    return true;
}

void updateApply(Sheet* sheet) {
    bool any = false;
    for (PropSheetPage* p : sheet->pages) any = any || p->changed;
    if (sheet->apply) EnableWindow(sheet->apply, any ? TRUE : FALSE);
}

// Apply (ok false) or OK (ok true); false when a page kept the sheet open.
bool applyAll(Sheet* sheet, bool ok) {
    if (sheet->current >= 0) {
        PropSheetPage* current = sheet->pages[static_cast<size_t>(sheet->current)];
        if (notifyPage(sheet, current, PSN_KILLACTIVE, 0) != 0) return false;
    }
    // Pages apply in order until one refuses. If page 1 of pages 0 to 2 answers PSNRET_INVALID,
    // page 0 has already applied, page 2 is not asked, showPage tries to bring up page 1, and the
    // changed flags are not cleared.
    for (size_t i = 0; i < sheet->pages.size(); ++i) {
        PropSheetPage* page = sheet->pages[i];
        LRESULT answer = notifyPage(sheet, page, PSN_APPLY, ok ? TRUE : FALSE);
        if (answer == PSNRET_INVALID) {
            showPage(sheet, static_cast<int>(i));
            return false;
        }
        if (answer == PSNRET_INVALID_NOCHANGEPAGE) return false;
    }
    for (PropSheetPage* p : sheet->pages) p->changed = false;
    sheet->applied = true;
    updateApply(sheet);
    return true;
}

// Destroying the window here would delete the record while the modal loop still has to read
// restart and applied from it. A modeless sheet is hidden and waits for its owner to destroy it.
void closeSheet(Sheet* sheet) {
    sheet->closed = true;
    if (!sheet->modeless) return;
    ShowWindow(sheet->window, SW_HIDE);
}

void cancelAll(Sheet* sheet) {
    // The answers are ignored: cancelling cannot be refused.
    for (PropSheetPage* page : sheet->pages) notifyPage(sheet, page, PSN_RESET, 0);
    closeSheet(sheet);
}

void pressButton(Sheet* sheet, int id) {
    if (sheet->closed) return;
    switch (id) {
    case IDC_SHEET_OK:
        if (applyAll(sheet, true)) closeSheet(sheet);
        break;
    case IDC_SHEET_CANCEL:
        cancelAll(sheet);
        break;
    case IDC_SHEET_APPLY:
        // PSM_PRESSBUTTON gets here without a real click, so the disabled state must be checked by
        // hand.
        if (sheet->apply && IsWindowEnabled(sheet->apply)) applyAll(sheet, false);
        break;
    default:
        break;
    }
}

int pageIndexOf(Sheet* sheet, HWND window) {
    for (size_t i = 0; i < sheet->pages.size(); ++i) {
        // The test on window keeps a zero handle from matching a page that has no window yet.
        if (sheet->pages[i]->window == window && window) return static_cast<int>(i);
    }
    return -1;
}

LRESULT sheetMessage(Sheet* sheet, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        pressButton(sheet, LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        // Treated as Cancel and kept from DefWindowProcA, which would destroy the window without
        // sending PSN_RESET.
        pressButton(sheet, IDC_SHEET_CANCEL);
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header || header->hwndFrom != sheet->tab) return 0;
        if (header->code == TCN_SELCHANGING && sheet->current >= 0) {
            // A page that refuses to be left keeps the tab where it is.
            return notifyPage(sheet, sheet->pages[static_cast<size_t>(sheet->current)], PSN_KILLACTIVE, 0) != 0;
        }
        if (header->code == TCN_SELCHANGE) {
            // Going from page 0 to page 2: with current at -1, showPage skips a second
            // PSN_KILLACTIVE and sends page 2 its PSN_SETACTIVE. If page 2 refuses, the current
            // index, the visible window and the tab go back to 0.
            int index = static_cast<int>(SendMessageA(sheet->tab, TCM_GETCURSEL, 0, 0));
            int previous = sheet->current;
            // The old page already agreed to go (TCN_SELCHANGING).
            sheet->current = -1;
            if (previous >= 0) ShowWindow(sheet->pages[static_cast<size_t>(previous)]->window, SW_HIDE);
            if (!showPage(sheet, index) && previous >= 0) {
                sheet->current = previous;
                ShowWindow(sheet->pages[static_cast<size_t>(previous)]->window, SW_SHOW);
                SendMessageA(sheet->tab, TCM_SETCURSEL, static_cast<WPARAM>(previous), 0);
            }
        }
        return 0;
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
        int index = pageIndexOf(sheet, static_cast<HWND>(wParam));
        if (index < 0) return 0;
        sheet->pages[static_cast<size_t>(index)]->changed = message == PSM_CHANGED;
        updateApply(sheet);
        return 0;
    }
    case PSM_RESTARTWINDOWS:
        // A reboot outranks a restart, so the order in which pages ask does not matter.
        if (sheet->restart != ID_PSREBOOTSYSTEM) sheet->restart = ID_PSRESTARTWINDOWS;
        return 0;
    case PSM_REBOOTSYSTEM:
        sheet->restart = ID_PSREBOOTSYSTEM;
        return 0;
    case PSM_PRESSBUTTON: {
        // Posted, so a page may ask for it from inside its own notification.
        static constexpr int kButtonOf[] = {0, 0, 0, IDC_SHEET_OK, IDC_SHEET_APPLY, IDC_SHEET_CANCEL};
        // Values 0 to 2 and those past 5 have no button here and are ignored; 4, for example,
        // posts IDC_SHEET_APPLY.
        if (wParam < sizeof kButtonOf / sizeof kButtonOf[0] && kButtonOf[wParam]) {
            PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(kButtonOf[wParam]), 0);
        }
        return 0;
    }
    case PSM_APPLY:
        return applyAll(sheet, false) ? TRUE : FALSE;
    case PSM_SETCURSEL:
        return showPage(sheet, static_cast<int>(wParam)) ? TRUE : FALSE;
    case PSM_GETTABCONTROL:
        return static_cast<LRESULT>(sheet->tab);
    case PSM_GETCURRENTPAGEHWND:
        // A closed modeless sheet still has its window, so this zero is how DisplayPanelOpen
        // learns that it is finished.
        if (sheet->closed || sheet->current < 0) return 0;
        return static_cast<LRESULT>(sheet->pages[static_cast<size_t>(sheet->current)]->window);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT sheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Sheet* sheet = sheetOf(window);
    if (!sheet) return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_DESTROY) {
        // Detached first, so messages that arrive while the pages are torn down no longer reach
        // the record. Page windows go before releasePage because their dialogs may hold pointers
        // into desc.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        for (PropSheetPage* page : sheet->pages) {
            if (page->window && IsWindow(page->window)) DestroyWindow(page->window);
            page->window = 0;
            releasePage(page);
        }
        delete sheet;
        return 0;
    }
    return sheetMessage(sheet, window, message, wParam, lParam);
}

void registerSheetClass() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = sheetProc;
    wc.lpszClassName = kSheetClass;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClassA(&wc);  // already registered in this process: kept
}

// The page's template: its own record, or its module's dialog resource.
const HlxDialogTemplate* pageTemplate(const PROPSHEETPAGEA& d) {
    if (d.dwFlags & PSP_DLGINDIRECT) return d.pResource;
    HRSRC found = FindResourceA(d.hInstance, d.pszTemplate, RT_DIALOG);
    HGLOBAL data = found ? LoadResource(d.hInstance, found) : 0;
    const auto* t = static_cast<const HlxDialogTemplate*>(data ? LockResource(data) : nullptr);
    return t && SizeofResource(d.hInstance, found) >= sizeof *t && t->signature == kHlxDialogSignature ? t : nullptr;
}

// The page's size in pixels, from its template in dialog units.
SIZE pageSize(const PROPSHEETPAGEA& d) {
    const HlxDialogTemplate* t = pageTemplate(d);
    if (!t) return SIZE{kDefaultPageWidth, kDefaultPageHeight};
    LONG units = GetDialogBaseUnits();
    // Four horizontal or eight vertical dialog units make one base unit: with a base of 8 by 16, a
    // template of 200 by 100 gives 400 by 200 pixels.
    return SIZE{t->cx * LOWORD(units) / 4, t->cy * HIWORD(units) / 8};
}

// The tab's text: the page's title, else its template's caption.
std::string pageTitle(const PROPSHEETPAGEA& d) {
    if ((d.dwFlags & PSP_USETITLE) && d.pszTitle) {
        if (!IS_INTRESOURCE(d.pszTitle)) return d.pszTitle;
        char text[256] = {};
        LoadStringA(d.hInstance, static_cast<UINT>(reinterpret_cast<uintptr_t>(d.pszTitle)), text, sizeof text);
        return text;
    }
    const HlxDialogTemplate* t = pageTemplate(d);
    return t && t->caption ? t->caption : "";
}

HWND makeButton(HWND sheet, const char* text, int id, int x, int y) {
    return CreateWindowExA(0, "Button", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y, kButtonWidth,
                           kButtonHeight, sheet, static_cast<HMENU>(id), 0, nullptr);
}

// Builds the sheet's window, tab and buttons around its pages; null when
// no window could be made (the pages are then released).
Sheet* buildSheet(const PROPSHEETHEADERA* h, std::vector<PropSheetPage*> pages) {
    registerSheetClass();
    auto* sheet = new (std::nothrow) Sheet{};
    if (!sheet) {
        for (PropSheetPage* p : pages) releasePage(p);
        return nullptr;
    }
    sheet->pages = std::move(pages);
    sheet->current = -1;
    sheet->modeless = (h->dwFlags & PSH_MODELESS) != 0;
    int width = 0, height = 0;
    for (PropSheetPage* p : sheet->pages) {
        // Width and height are maximised separately: pages of 300 by 200 and 200 by 400 give 300
        // by 400.
        SIZE s = pageSize(p->desc);
        width = std::max<int>(width, s.cx);
        height = std::max<int>(height, s.cy);
    }
    if (sheet->pages.empty()) {
        width = kDefaultPageWidth;
        height = kDefaultPageHeight;
    }
    // For the default page of 385 by 386, the tab control is 399 by 422, the client area 413 by
    // 466, and the page rectangle runs from 14,36 to 399,422.
    int tabWidth = width + 2 * kMargin;
    int tabHeight = height + kTabRow + 2 * kMargin;
    int clientWidth = tabWidth + 2 * kMargin;
    int clientHeight = tabHeight + 3 * kMargin + kButtonHeight;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT insets = platform::NonClientInsets(style, 0);
    std::string caption = h->pszCaption && !IS_INTRESOURCE(h->pszCaption) ? h->pszCaption : "";
    if ((h->dwFlags & PSH_PROPTITLE) && !caption.empty()) caption = "Properties for " + caption;
    HWND window = CreateWindowExA(0, kSheetClass, caption.c_str(), style, 0, 0,
                                  clientWidth + insets.left + insets.right, clientHeight + insets.top + insets.bottom,
                                  h->hwndParent, 0, h->hInstance, nullptr);
    // The record is not yet attached to a window here, so sheetProc cannot have freed it and both
    // pages and record are released by hand.
    if (!window) {
        for (PropSheetPage* p : sheet->pages) releasePage(p);
        delete sheet;
        return nullptr;
    }
    sheet->window = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sheet));
    // WS_CLIPSIBLINGS keeps the tab control from painting over the pages, which are its siblings
    // under the sheet's window.
    sheet->tab = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, kMargin, kMargin,
                                 tabWidth, tabHeight, window, static_cast<HMENU>(IDC_SHEET_TAB), 0, nullptr);
    sheet->pageRect = RECT{2 * kMargin, kMargin + kTabRow + kMargin, 2 * kMargin + width,
                           kMargin + kTabRow + kMargin + height};
    for (size_t i = 0; i < sheet->pages.size(); ++i) {
        std::string title = pageTitle(sheet->pages[i]->desc);
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = title.data();
        // Inserting at i keeps tab index and page index equal, which showPage and the
        // TCN_SELCHANGE case rely on.
        SendMessageA(sheet->tab, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    int y = kMargin + tabHeight + 2 * kMargin;
    int x = clientWidth - kMargin - kButtonWidth;
    // Buttons are placed from the right edge: in a client width of 413, Apply sits at 331, Cancel
    // at 250 and OK at 169. Without Apply the other two move one place to the right.
    if (!(h->dwFlags & PSH_NOAPPLYNOW)) {
        sheet->apply = makeButton(window, "&Apply", IDC_SHEET_APPLY, x, y);
        EnableWindow(sheet->apply, FALSE);
        x -= kButtonWidth + kButtonGap;
    }
    sheet->cancel = makeButton(window, "Cancel", IDC_SHEET_CANCEL, x, y);
    x -= kButtonWidth + kButtonGap;
    sheet->ok = makeButton(window, "OK", IDC_SHEET_OK, x, y);
    return sheet;
}

}  // namespace

extern "C" HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* desc) {
    if (!desc || desc->dwSize < sizeof(PROPSHEETPAGEA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* page = new (std::nothrow) PropSheetPage{*desc, 0, false, false};
    if (!page) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Counted once the page exists, so a failed creation leaves the counter alone; releasePage
    // takes it back.
    if (desc->pcRefParent && (desc->dwFlags & PSP_USEREFPARENT)) ++*desc->pcRefParent;
    return page;
}

extern "C" BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!page || page->inSheet) return FALSE;
    if (page->window && IsWindow(page->window)) DestroyWindow(page->window);
    releasePage(page);
    return TRUE;
}

extern "C" intptr_t PropertySheetA(const PROPSHEETHEADERA* h) {
    if (!h || h->dwSize < sizeof(PROPSHEETHEADERA)) return -1;
    std::vector<PropSheetPage*> pages;
    for (UINT i = 0; i < h->nPages; ++i) {
        PropSheetPage* page = (h->dwFlags & PSH_PROPSHEETPAGE) ? CreatePropertySheetPageA(&h->ppsp[i]) : h->phpage[i];
        if (!page) continue;
        // From here the sheet owns the page. The caller must not use or destroy the handle even
        // when buildSheet fails and -1 comes back, as the page has then been released.
        page->inSheet = true;
        pages.push_back(page);
    }
    Sheet* sheet = buildSheet(h, std::move(pages));
    if (!sheet) return -1;
    HWND window = sheet->window;
    if ((h->dwFlags & PSH_USECALLBACK) && h->pfnCallback) h->pfnCallback(window, PSCB_INITIALIZED, 0);
    int start = static_cast<int>(h->nStartPage);
    if (!showPage(sheet, start < static_cast<int>(sheet->pages.size()) ? start : 0)) {
        // A start page that will not show gives way to the first that does.
        for (int i = 0; i < static_cast<int>(sheet->pages.size()) && sheet->current < 0; ++i) showPage(sheet, i);
    }
    ShowWindow(window, SW_SHOW);
    // The caller now owns the window: it has to run the message loop, and must destroy the window
    // to free the sheet and its pages.
    if (sheet->modeless) return static_cast<intptr_t>(window);

    // The owner takes no input while its modal sheet is up.
    bool ownerWasEnabled = h->hwndParent && IsWindowEnabled(h->hwndParent);
    // An owner that was already disabled is left that way, both here and after the loop.
    if (ownerWasEnabled) EnableWindow(h->hwndParent, FALSE);

    MSG msg;
    intptr_t result = 0;
    // The sheet record goes with its window, should anyone destroy it first.
    while (Sheet* live = sheetOf(window)) {
        if (live->closed) {
            // Read before DestroyWindow, which frees the record. A restart request outranks
            // applied; with neither the answer is 0, as it is when someone else destroys the
            // window.
            result = live->restart ? live->restart : (live->applied ? 1 : 0);
            DestroyWindow(window);
            break;
        }
        // Zero is WM_QUIT and a negative value an error; both cancel, and the next turn of the
        // loop sees closed and destroys the window.
        if (GetMessageA(&msg, 0, 0, 0) <= 0) {
            // WM_QUIT ends the sheet as Cancel would, and stays for the caller's loop.
            cancelAll(live);
            PostQuitMessage(static_cast<int>(msg.wParam));
        } else {
            DispatchMessageA(&msg);
        }
    }
    if (ownerWasEnabled) EnableWindow(h->hwndParent, TRUE);
    return result;
}
