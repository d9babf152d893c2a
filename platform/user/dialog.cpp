// The dialog manager: dialogs from templates, the modal loop, the default
// dialog handling and the calls on a dialog's controls.
#include "platform/user/dialog.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/core/lasterror.h"
#include "platform/user/control_internal.h"
#include "platform/user/controls.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_text.h"
#include "platform/user/input.h"
#include "platform/user/message_loop.h"
#include "platform/user/paint.h"
#include "platform/user/resources.h"
#include "platform/user/user_internal.h"

namespace platform {
namespace user {
namespace {

// What a dialog keeps beside its window words.
struct Dialog {
    // Tells EndDialog that a loop in runModal may be waiting and needs a message to wake it.
    bool modal = false;
    // Set by EndDialog and not cleared again. The modal loop stops on it, and createDialog does
    // not show a dialog that was ended during WM_INITDIALOG.
    bool ended = false;
    // The value given to EndDialog. runModal copies it out before it destroys the window, because
    // this record goes with the window.
    INT_PTR result = 0;
    int defaultId = 0;  // 0: the first BS_DEFPUSHBUTTON decides
    // Only remembered for WM_GETFONT; layout uses the system font's units whatever is set here.
    HFONT font = 0;
    std::string fontName;
    WORD pointSize = 0;
};

// The lock guards the map and the records in it. It is not recursive, so a call that may send
// messages must not be made under it: dialog code run by that call would come back for the same
// lock.
struct Dialogs {
    std::mutex lock;
    std::map<HWND, Dialog> dialogs;
};
// The object is never deleted, so it stays usable for windows destroyed while the process exits.
Dialogs& D() {
    static Dialogs* d = new Dialogs();
    return *d;
}

// Drops the record when its window is destroyed, so a stale handle simply has no record.
[[maybe_unused]] const int kDialogCleanup = AddWindowDestroyHook([](HWND window, WindowDestroyCause) {
    std::lock_guard<std::mutex> g(D().lock);
    D().dialogs.erase(window);
});

bool isDialog(HWND window) {
    std::lock_guard<std::mutex> g(D().lock);
    return D().dialogs.count(window) != 0;
}

// Runs f with the lock held, so f should only copy fields in or out. For a window without a record
// f is not called, and the caller's variables keep the values they started with.
template <typename F>
void withDialog(HWND window, F f) {
    std::lock_guard<std::mutex> g(D().lock);
    auto it = D().dialogs.find(window);
    if (it != D().dialogs.end()) f(it->second);
}

// The system font's base units, measured once: the font never changes.
SIZE baseUnits() {
    static const SIZE units = [] {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        const HDC dc = CreateCompatibleDC(0);
        SIZE s{0, 0};
        // A total width of 390, for example, gives 390 / 26 = 15 and then (15 + 1) / 2 = 8, the
        // average of 7.5 rounded up.
        GetTextExtentPoint32A(dc, kAlphabet, 52, &s);
        DeleteDC(dc);
        // The average of the 52 letters, rounded.
        const LONG width = s.cx > 0 ? (s.cx / 26 + 1) / 2 : 6;
        return SIZE{width, s.cy > 0 ? s.cy : 16};
    }();
    return units;
}

// Rounds halves away from zero, for a positive den: 3 * 6 / 4 = 4.5 gives 5, and -3 gives -5. The
// 64-bit product keeps large coordinates from overflowing before the division.
int mulDiv(int value, int num, int den) {
    const int64_t p = int64_t(value) * num;
    return static_cast<int>(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
}

// Position and size are scaled separately, so equal template sizes give equal pixel sizes wherever
// a control stands. With a base width of 7, x 5 maps to 9 and cx 50 to 88, so right is 97; scaling
// the edge 55 directly would give 96.
RECT mapRect(short x, short y, short cx, short cy) {
    const SIZE b = baseUnits();
    RECT r{mulDiv(x, b.cx, 4), mulDiv(y, b.cy, 8), 0, 0};
    r.right = r.left + mulDiv(cx, b.cx, 4);
    r.bottom = r.top + mulDiv(cy, b.cy, 8);
    return r;
}

DLGPROC procOf(HWND dialog) { return reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC)); }

// The messages whose dialog procedure answer is the message's result itself.
bool answersDirectly(UINT message) {
    switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG: return true;
    default: return false;
    }
}

// GetClassNameA returns 0 on failure, which ends the test before the unfilled buffer is compared.
bool isClass(HWND window, const char* name) {
    char buf[64];
    return GetClassNameA(window, buf, sizeof buf) && SameName(buf, name);
}

// A window that is not a button gives ~0u. That equals no button type, as types lie between 0 and
// 0xF, so callers can compare the result without checking the class first.
DWORD buttonType(HWND window) { return isClass(window, WC_BUTTONA) ? StyleOf(window) & BS_TYPEMASK : ~0u; }
bool isPushButton(HWND window) {
    const DWORD t = buttonType(window);
    return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON;
}

bool takesTab(HWND window) {
    const DWORD s = StyleOf(window);
    return (s & WS_TABSTOP) && (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

// The dialog itself counts as inside, and so do children of its children. A popup does not, even
// if the dialog owns it, because the walk stops at a window without WS_CHILD.
bool withinDialog(HWND dialog, HWND window) {
    for (HWND w = window; w; w = (StyleOf(w) & WS_CHILD) ? GetParent(w) : 0)
        if (w == dialog) return true;
    return false;
}

// The default push button's id: the one DM_SETDEFID set, else the first
// BS_DEFPUSHBUTTON, else 0.
int defaultIdOf(HWND dialog) {
    int id = 0;
    withDialog(dialog, [&](Dialog& d) { id = d.defaultId; });
    if (id) return id;
    for (HWND c : ChildrenOf(dialog))
        if (buttonType(c) == BS_DEFPUSHBUTTON) return IdOf(c);
    return 0;
}

void setDefaultId(HWND dialog, int id) {
    // Read before the new id is stored; afterwards defaultIdOf would return the new id and the old
    // button would keep its default look.
    const int old = defaultIdOf(dialog);
    withDialog(dialog, [&](Dialog& d) { d.defaultId = id; });
    // The buttons show which one Enter presses.
    if (HWND o = GetDlgItem(dialog, old); o && old != id && buttonType(o) == BS_DEFPUSHBUTTON)
        SendMessageA(o, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    // Only a plain push button is restyled. An id that names another kind of control, or none, is
    // still stored as the default.
    if (HWND n = GetDlgItem(dialog, id); n && buttonType(n) == BS_PUSHBUTTON)
        SendMessageA(n, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// Sends the click whether or not a control has the id, so Escape gives IDCANCEL with a zero handle
// in a dialog that has no such button.
void command(HWND dialog, int id) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void fillBackground(HWND dialog, HDC dc) {
    RECT client{};
    GetClientRect(dialog, &client);
    FillBox(dc, client, FaceColour());
}

// Makes the controls of a template; false when one could not be made.
bool createControls(HWND dialog, HINSTANCE instance, const HlxDialogTemplate& t) {
    for (WORD i = 0; i < t.itemCount; ++i) {
        const HlxDialogItem& item = t.items[i];
        if (!item.className) return false;
        const RECT r = mapRect(item.x, item.y, item.cx, item.cy);
        // These bits mean a static's type only on a static: 0x3 is SS_ICON there but
        // BS_AUTOCHECKBOX on a button. That is why the class is tested as well.
        const DWORD kind = item.style & SS_TYPEMASK;
        const bool picture = SameName(item.className, WC_STATICA) && (kind == SS_BITMAP || kind == SS_ICON);
        const char* text = item.text ? item.text : "";
        // A picture is created with an empty text, so a resource name such as "#101" does not
        // become its caption. WS_CHILD and WS_POPUP exclude each other, so the second is masked
        // out, and for a child window the menu argument carries the control id.
        const HWND c = CreateWindowExA(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className, picture ? "" : text,
                                       (item.style | WS_CHILD) & ~WS_POPUP, r.left, r.top, r.right - r.left,
                                       r.bottom - r.top, dialog, static_cast<HMENU>(item.id), instance, nullptr);
        if (!c) return false;
        // A picture's text names its resource in the dialog's module.
        if (picture && text[0] == '#') {
            const LPCSTR name = MAKEINTRESOURCEA(std::atoi(text + 1));
            if (kind == SS_BITMAP) {
                // A picture that fails to load leaves the control empty and does not fail the
                // dialog.
                if (HBITMAP b = LoadBitmapA(instance, name)) SendMessageA(c, STM_SETIMAGE, IMAGE_BITMAP, b);
            } else if (HICON icon = LoadIconA(instance, name)) {
                SendMessageA(c, STM_SETIMAGE, IMAGE_ICON, icon);
            }
        }
    }
    return true;
}

// The dialog's window rectangle: in its parent's client area for a child,
// else on the screen, from the owner's client origin unless DS_ABSALIGN;
// DS_CENTER centres it over the owner (the primary work area without one).
RECT placeDialog(const HlxDialogTemplate& t, HWND parent, DWORD style) {
    // The template gives the client area. AdjustWindowRectEx grows a rectangle at 0, 0 outwards,
    // so its left and top become zero or negative and, added to x and y at the end, keep the
    // client area where the template put it. With a 3 pixel border and x 100, the window starts at
    // 97.
    RECT client = mapRect(t.x, t.y, t.cx, t.cy);
    RECT r{0, 0, client.right - client.left, client.bottom - client.top};
    AdjustWindowRectEx(&r, style, FALSE, t.exStyle);
    int x = client.left, y = client.top;
    if (!(style & WS_CHILD)) {
        // Used for centring only if no owner is given and no monitor matches the primary display.
        RECT area{0, 0, 640, 480};
        if (parent && IsWindow(parent)) {
            GetWindowRect(parent, &area);
            POINT origin{0, 0};
            ClientToScreen(parent, &origin);
            if (!(style & DS_ABSALIGN)) x += origin.x, y += origin.y;
        } else {
            const int primary = PrimaryDisplay();
            const std::vector<MonitorView> monitors = Monitors();
            for (const MonitorView& m : monitors)
                if (static_cast<int>(m.display) == primary) area = m.work;
        }
        if (style & DS_CENTER) {
            // Here x and y are the window's own corner, not the client's, so the frame offsets are
            // not added. A window 400 wide in an area from 0 to 1280 starts at 440.
            x = area.left + (area.right - area.left - (r.right - r.left)) / 2;
            y = area.top + (area.bottom - area.top - (r.bottom - r.top)) / 2;
            return RECT{x, y, x + r.right - r.left, y + r.bottom - r.top};
        }
    }
    return RECT{x + r.left, y + r.top, x + r.right, y + r.bottom};
}

HWND firstTabStop(HWND dialog) {
    for (HWND c : ChildrenOf(dialog))
        if (takesTab(c)) return c;
    return 0;
}

// Works in a fixed order: check the template, create the hidden window, add its record, set the
// procedure, make the controls, send WM_INITDIALOG, then set the focus and show. Returns 0 on
// failure, and also when the procedure destroys the dialog while it is being initialised.
HWND createDialog(HINSTANCE instance, const HlxDialogTemplate* t, HWND parent, DLGPROC proc, LPARAM param, bool modal) {
    if (!t || t->signature != kHlxDialogSignature || (t->itemCount && !t->items)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RegisterControlClasses();
    // The window starts hidden, so that it appears only once its controls exist and WM_INITDIALOG
    // has been handled.
    DWORD style = t->style & ~WS_VISIBLE;
    // A modal dialog is a popup whatever the template says, since its owner gets disabled and a
    // child would be disabled with it.
    if (modal) style = (style & ~WS_CHILD) | WS_POPUP;
    if ((style & WS_CHILD) && !parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return 0;
    }
    const RECT r = placeDialog(*t, parent, style);
    const HWND dialog = CreateWindowExA(t->exStyle | WS_EX_CONTROLPARENT, WC_DIALOG, t->caption ? t->caption : "", style,
                                        r.left, r.top, r.right - r.left, r.bottom - r.top, parent, 0, instance, nullptr);
    if (!dialog) return 0;
    {
        // The record has to exist before WM_INITDIALOG, or an EndDialog call made there would find
        // no dialog.
        std::lock_guard<std::mutex> g(D().lock);
        Dialog& d = D().dialogs[dialog];
        d.modal = modal;
        d.fontName = t->fontName ? t->fontName : "";
        d.pointSize = t->pointSize;
    }
    // Messages sent during CreateWindowExA arrive before this, so the dialog procedure does not
    // see them.
    SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    if (!createControls(dialog, instance, *t)) {
        // Destroying the dialog takes the controls already made with it. The error is set
        // afterwards so that the cleanup cannot overwrite it.
        DestroyWindow(dialog);
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return 0;
    }
    const HWND first = firstTabStop(dialog);
    const LRESULT focus = SendMessageA(dialog, WM_INITDIALOG, static_cast<WPARAM>(first), param);
    // The procedure may have destroyed or ended the dialog already.
    if (!IsWindow(dialog)) return 0;
    // A nonzero answer accepts the proposed first control; zero means the procedure has dealt with
    // the focus itself. The control is checked again because the procedure may have destroyed it.
    if (focus && first && IsWindow(first)) SetFocus(first);
    bool ended = false;
    withDialog(dialog, [&](Dialog& d) { ended = d.ended; });
    // A modal dialog is shown even if its template lacks WS_VISIBLE. An ended one stays hidden but
    // is still returned, so runModal can collect its result.
    if ((t->style & WS_VISIBLE || modal) && !ended) ShowWindow(dialog, SW_SHOW);
    return dialog;
}

const HlxDialogTemplate* templateOf(HINSTANCE instance, LPCSTR name) {
    const HRSRC r = name ? FindResourceA(instance, name, RT_DIALOG) : 0;
    if (!r) return nullptr;
    const auto* t = static_cast<const HlxDialogTemplate*>(LockResource(LoadResource(instance, r)));
    // The size is tested before the signature, so no header field is read from a resource too
    // small to hold the header.
    if (!t || SizeofResource(instance, r) < sizeof(HlxDialogTemplate) || t->signature != kHlxDialogSignature) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return t;
}

// The owner is disabled while a modal dialog runs.
bool disableOwner(HWND owner) {
    // Returns true only if this call did the disabling. An owner that was disabled beforehand, say
    // by an outer modal dialog, is then left disabled when the inner one closes.
    if (!owner || !IsWindow(owner) || !IsWindowEnabled(owner)) return false;
    EnableWindow(owner, FALSE);
    return true;
}
void enableOwner(HWND owner) {
    if (owner && IsWindow(owner)) EnableWindow(owner, TRUE);
}

INT_PTR runModal(HINSTANCE instance, const HlxDialogTemplate* t, HWND owner, DLGPROC proc, LPARAM param) {
    // A child window cannot own a dialog: its top-level window does.
    while (owner && (StyleOf(owner) & WS_CHILD)) owner = GetParent(owner);
    const bool disabled = disableOwner(owner);
    const HWND dialog = createDialog(instance, t, owner, proc, param, true);
    if (!dialog) {
        // The owner must be usable again on this path too, since no loop will run to restore it.
        if (disabled) enableOwner(owner);
        return -1;
    }
    INT_PTR result = 0;
    for (;;) {
        bool ended = false;
        // The state is read before each wait, so a dialog ended during WM_INITDIALOG returns
        // without waiting for a message.
        withDialog(dialog, [&](Dialog& d) {
            ended = d.ended;
            result = d.result;
        });
        if (ended || !IsWindow(dialog)) break;
        MSG msg{};
        if (!GetMessageA(&msg, 0, 0, 0)) {
            // The quit is the caller's loop's to see.
            PostQuitMessage(static_cast<int>(msg.wParam));
            result = 0;
            break;
        }
        // The loop takes messages for the whole thread; those meant for windows outside the dialog
        // are dispatched here.
        if (!IsDialogMessageA(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // The owner is enabled before the dialog is destroyed, because a disabled window cannot take
    // over the activation that the dialog gives up.
    if (disabled) enableOwner(owner);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

// The control after (or before) `from` among the dialog's children that
// `accept` takes, wrapping around; `from` itself when no other is taken.
template <typename Accept>
HWND nextChild(HWND dialog, HWND from, bool previous, Accept accept) {
    std::vector<HWND> children = ChildrenOf(dialog);
    if (children.empty()) return 0;
    if (previous) std::reverse(children.begin(), children.end());
    auto at = std::find(children.begin(), children.end(), from);
    // If from is not a child, the start is the last place, so that the first one looked at is
    // index 0. Going backwards the list is already reversed, which makes that the last child.
    const size_t start = at == children.end() ? children.size() - 1 : static_cast<size_t>(at - children.begin());
    // The steps run from 1 to the size, so from itself is tried last. With A, B, C and from C, the
    // order is A, B, C.
    for (size_t i = 1; i <= children.size(); ++i) {
        const HWND c = children[(start + i) % children.size()];
        if (accept(c)) return c;
    }
    return from;
}

// The keys a dialog takes from its controls.
bool dialogKey(HWND dialog, const MSG& msg) {
    const HWND focus = GetFocus();
    // The focus decides which control is asked; the message's own window is used only when the
    // focus lies outside the dialog.
    const HWND target = withinDialog(dialog, focus) ? focus : msg.hwnd;
    const LRESULT code = target && target != dialog ? SendMessageA(target, WM_GETDLGCODE, msg.wParam, 0) : 0;
    // The control claims the key for itself; returning false lets IsDialogMessageA dispatch it as
    // usual.
    if (code & DLGC_WANTMESSAGE) return false;
    switch (msg.wParam) {
    case VK_RETURN: {
        // Enter presses the focused push button if there is one, then the default button, and
        // falls back to IDOK.
        int id = target && target != dialog && isPushButton(target) ? IdOf(target) : defaultIdOf(dialog);
        if (!id) id = IDOK;
        HWND button = GetDlgItem(dialog, id);
        // The key is used up without effect when the chosen button is disabled.
        if (button && (StyleOf(button) & WS_DISABLED)) return true;
        command(dialog, id);
        return true;
    }
    case VK_ESCAPE: command(dialog, IDCANCEL); return true;
    case VK_TAB: {
        if (code & DLGC_WANTTAB) return false;
        const HWND next = GetNextDlgTabItem(dialog, target, FALSE);
        if (next) SetFocus(next);
        return true;
    }
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        if (code & DLGC_WANTARROWS) return false;
        const bool back = msg.wParam == VK_LEFT || msg.wParam == VK_UP;
        const HWND next = GetNextDlgGroupItem(dialog, target, back ? TRUE : FALSE);
        // A control alone in its group gets itself back, and the focus then stays; the key still
        // counts as handled.
        if (next && next != target) {
            SetFocus(next);
            // Moving onto an automatic radio button picks it.
            if (buttonType(next) == BS_AUTORADIOBUTTON) SendMessageA(next, BM_CLICK, 0, 0);
        }
        return true;
    }
    default: return false;
    }
}

}  // namespace

void RegisterDialogClass() {
    static std::once_flag once;
    // DLGWINDOWEXTRA reserves the extra window bytes that hold the DWLP_ values, among them the
    // dialog procedure and the message result.
    std::call_once(once, [] { RegisterSystemClass(WC_DIALOG, 0, DefDlgProcA, DLGWINDOWEXTRA); });
}

namespace {
// Dialogs and controls are there before any program asks for one.
[[maybe_unused]] const bool kClassesRegistered = (RegisterDialogClass(), RegisterControlClasses(), true);
}  // namespace

}  // namespace user

SIZE DialogBaseUnits(HWND) { return user::baseUnits(); }

}  // namespace platform

using namespace platform;
using namespace platform::user;

// Returns -1 when the template cannot be found or the dialog cannot be made, so a procedure that
// ends with -1 looks the same to the caller.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    const HlxDialogTemplate* t = templateOf(instance, templateName);
    return t ? runModal(instance, t, owner, proc, param) : -1;
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param) {
    return runModal(instance, dialogTemplate, owner, proc, param);
}

// Returns as soon as the dialog is set up. The caller's own message loop has to pass messages
// through IsDialogMessageA for Tab, Enter and the arrows to work.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
    const HlxDialogTemplate* t = templateOf(instance, templateName);
    return t ? createDialog(instance, t, parent, proc, param, false) : 0;
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
    return createDialog(instance, dialogTemplate, parent, proc, param, false);
}

// Only marks and hides the dialog. runModal destroys a modal one after its loop stops; a modeless
// one remains until its program destroys it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    bool found = false, modal = false;
    withDialog(dialog, [&](Dialog& d) {
        found = true;
        modal = d.modal;
        d.ended = true;
        d.result = result;
    });
    if (!found) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Called after the lock is released, since hiding sends messages whose handlers may need the
    // dialog's record.
    ShowWindow(dialog, SW_HIDE);
    // Wakes the modal loop should it be waiting for a message.
    if (modal) PostMessageA(dialog, WM_NULL, 0, 0);
    return TRUE;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DLGPROC proc = procOf(dialog)) {
        const INT_PTR answer = proc(dialog, message, wParam, lParam);
        // A nonzero answer means handled, and the result is then what the procedure stored in
        // DWLP_MSGRESULT, except for messages where the answer itself is the result. Zero goes on
        // to the default handling below.
        if (answer) return answersDirectly(message) ? answer : GetWindowLongPtrA(dialog, DWLP_MSGRESULT);
    }
    switch (message) {
    case WM_INITDIALOG: return 0;
    case WM_ERASEBKGND: {
        fillBackground(dialog, static_cast<HDC>(wParam));
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        // The background is filled here only if BeginPaint reports that it still needs erasing.
        // EndPaint is called in either case to close the paint cycle.
        if (const HDC dc = BeginPaint(dialog, &ps); dc && ps.fErase) fillBackground(dialog, dc);
        EndPaint(dialog, &ps);
        return 0;
    }
    case WM_CLOSE: command(dialog, IDCANCEL); return 0;
    case DM_GETDEFID: {
        const int id = defaultIdOf(dialog);
        return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: setDefaultId(dialog, static_cast<int>(wParam)); return TRUE;
    case WM_NEXTDLGCTL: {
        // With lParam set, wParam is the handle to focus; without it, wParam only chooses the
        // direction, nonzero meaning backwards.
        const HWND next = lParam ? static_cast<HWND>(wParam) : GetNextDlgTabItem(dialog, GetFocus(), wParam ? TRUE : FALSE);
        if (next) SetFocus(next);
        return 0;
    }
    case WM_SETFONT: withDialog(dialog, [&](Dialog& d) { d.font = static_cast<HFONT>(wParam); }); return 0;
    case WM_GETFONT: {
        HFONT font = 0;
        withDialog(dialog, [&](Dialog& d) { font = d.font; });
        return font;
    }
    case WM_SETTEXT: SetWindowTextA(dialog, reinterpret_cast<LPCSTR>(lParam)); return TRUE;
    case WM_GETTEXT: return GetWindowTextA(dialog, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: return GetWindowTextLengthA(dialog);
    default: return DefWindowProcA(dialog, message, wParam, lParam);
    }
}

BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
    if (!msg || !dialog || !withinDialog(dialog, msg->hwnd)) return FALSE;
    // A key the dialog takes is not translated, so Tab or Enter does not also reach a control as a
    // WM_CHAR.
    if (msg->message == WM_KEYDOWN && dialogKey(dialog, *msg)) return TRUE;
    // Everything else for the dialog is dispatched here, as the caller will not.
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

// Looks at direct children only and returns the first match when several share an id.
HWND GetDlgItem(HWND dialog, int id) {
    if (!IsWindow(dialog)) return 0;
    for (HWND c : ChildrenOf(dialog))
        if (IdOf(c) == id) return c;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return 0;
}

int GetDlgCtrlID(HWND window) { return IsWindow(window) ? IdOf(window) : 0; }

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    const HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    // Controls hear of their new text; other windows just take it.
    if (!SendMessageA(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""))) SetWindowTextA(c, text);
    return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    // Emptied first, so that the early returns leave a valid empty string behind.
    if (buffer && size > 0) buffer[0] = '\0';
    const HWND c = GetDlgItem(dialog, id);
    if (!c || !buffer || size <= 0) return 0;
    LRESULT n = SendMessageA(c, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer));
    // An empty answer may come from a window that does not handle WM_GETTEXT, so its window text
    // is read directly.
    if (n == 0 && buffer[0] == '\0') n = GetWindowTextA(c, buffer, size);
    return static_cast<UINT>(n);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char text[16];
    if (isSigned)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    else
        std::snprintf(text, sizeof text, "%u", value);
    return SetDlgItemTextA(dialog, id, text);
}

// Accepts blanks, an optional minus when isSigned is set, digits and trailing blanks, and nothing
// else. A failure returns 0 just as the text "0" does; only translated tells them apart.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    char text[64];
    const HWND c = GetDlgItem(dialog, id);
    if (!c) return 0;
    GetDlgItemTextA(dialog, id, text, sizeof text);
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' && isSigned) {
        negative = true;
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    uint64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + static_cast<uint64_t>(*p++ - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however many digits
        // follow.
        if (v > 0xFFFFFFFFull) return 0;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) return 0;
    // The negative side reaches one further: 2147483648 is accepted after a minus but not without
    // it.
    if (isSigned && (negative ? v > uint64_t(INT_MAX) + 1 : v > uint64_t(INT_MAX))) return 0;
    if (translated) *translated = TRUE;
    // Negating in 64 bits keeps -2147483648 in range; "-5" comes back as 4294967291, which is -5
    // when cast to int.
    return negative ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    const HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    const HWND c = GetDlgItem(dialog, id);
    // A missing control reads as BST_UNCHECKED.
    return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    if (!IsWindow(dialog)) return FALSE;
    for (HWND c : ChildrenOf(dialog)) {
        const int id = IdOf(c);
        // Goes by id and not by WS_GROUP, with both ends included. With 10 to 12 and check 11,
        // only 11 is set; a check outside the range clears them all.
        if (id >= first && id <= last) SendMessageA(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageA(c, message, wParam, lParam) : 0;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    if (!rect || !isDialog(dialog)) {
        SetLastError(rect ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The four edges are scaled one by one, so for a rectangle away from the origin the width can
    // differ by a pixel from the one mapRect gives.
    const SIZE b = baseUnits();
    *rect = RECT{mulDiv(rect->left, b.cx, 4), mulDiv(rect->top, b.cy, 8), mulDiv(rect->right, b.cx, 4),
                 mulDiv(rect->bottom, b.cy, 8)};
    return TRUE;
}

LONG GetDialogBaseUnits() {
    const SIZE b = baseUnits();
    // Width goes in the low word and height in the high one: 7 by 16 gives 0x00100007.
    return MAKELONG(b.cx, b.cy);
}

// Returns control itself when no other child takes Tab, even if control does not take it either.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) return 0;
    return nextChild(dialog, control, previous != FALSE, takesTab);
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog) || !control) return 0;
    const std::vector<HWND> group = GroupOf(control);
    // nextChild walks all the children and the filter skips those outside the group, which makes
    // the search wrap within it. In A to E with the group B, C, D, going on from D passes E and A
    // and lands on B.
    return nextChild(dialog, control, previous != FALSE, [&](HWND c) {
        const DWORD s = StyleOf(c);
        return std::find(group.begin(), group.end(), c) != group.end() && (s & WS_VISIBLE) && !(s & WS_DISABLED);
    });
}
