// The button class: push, default push, check boxes, radio buttons, group
// boxes and owner-drawn buttons.
#include "platform/user/control_internal.h"
#include "platform/user/gdi.h"
#include "platform/user/input.h"
#include "platform/user/gdi_text.h"
#include "platform/user/message_loop.h"
#include "platform/user/paint.h"

namespace platform::user {
namespace {

// State of one button window. pushed is how it looks and held is the mouse press behind it:
// sliding off the button clears pushed but leaves held, so sliding back pushes it again.
struct Button {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focus = false;
    bool held = false;  // the left button went down on it and is not up yet
    HGDIOBJ image = 0;
};
// Never destroyed: windows may still go while the program exits.
ControlStates<Button>& gButtons = *new ControlStates<Button>();

// Read from the window style on each call and not cached, so a type set by BM_SETSTYLE counts from
// the next message on.
DWORD typeOf(HWND window) { return StyleOf(window) & BS_TYPEMASK; }

enum class Kind { Push, Check, Radio, Group, Owner };
Kind kindOf(DWORD type) {
    switch (type) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: return Kind::Check;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return Kind::Radio;
    case BS_GROUPBOX: return Kind::Group;
    case BS_OWNERDRAW: return Kind::Owner;
    // Plain and default push buttons land here, and so does a type value not listed above.
    default: return Kind::Push;
    }
}
bool checkable(DWORD type) { return kindOf(type) == Kind::Check || kindOf(type) == Kind::Radio; }

UINT stateOf(const Button& b) {
    // The check value takes the two low bits and the flags lie above them: checked with the focus
    // is 1 | 8 = 9.
    return b.check | (b.pushed ? BST_PUSHED : 0) | (b.focus ? BST_FOCUS : 0);
}

// Owner-drawn buttons are drawn by the parent, at once, as each change happens.
void drawItem(HWND window, HDC dc, const Button& b, UINT action) {
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_BUTTON;
    d.CtlID = static_cast<UINT>(IdOf(window));
    d.itemAction = action;
    d.itemState = (b.pushed ? ODS_SELECTED : 0) | (b.focus ? ODS_FOCUS : 0) | (Disabled(window) ? ODS_DISABLED : 0);
    d.hwndItem = window;
    d.hDC = dc;
    GetClientRect(window, &d.rcItem);
    // The send returns only after the parent has handled it, so passing the address of a local is
    // fine.
    SendMessageA(GetParent(window), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
}

// Owner-drawn buttons are drawn before this returns, with ownerAction telling the parent why; the
// other types are only invalidated and drawn at the next WM_PAINT, where ownerAction plays no
// part.
void redraw(HWND window, const Button& b, UINT ownerAction) {
    if (typeOf(window) == BS_OWNERDRAW) {
        if (!IsWindowVisible(window)) return;
        const HDC dc = GetDC(window);
        if (dc) drawItem(window, dc, b, ownerAction);
        ReleaseDC(window, dc);
        return;
    }
    InvalidateRect(window, nullptr, TRUE);
}

// The mark of a check box or radio button, left of its text.
void paintMark(HDC dc, const RECT& box, const Button& b, Kind kind, bool disabled) {
    FillBox(dc, box, b.pushed || disabled ? FaceColour() : WindowColour());
    Edge3D(dc, box, false);
    if (b.check == BST_UNCHECKED) return;
    const COLORREF ink = b.check == BST_INDETERMINATE || disabled ? ShadowColour() : TextColour();
    // In the 13-pixel box an inset of 3 leaves a 7 x 7 mark for a check box, and 4 leaves 5 x 5
    // for a radio button.
    const int inset = kind == Kind::Radio ? 4 : 3;
    FillBox(dc, RECT{box.left + inset, box.top + inset, box.right - inset, box.bottom - inset}, ink);
}

void paint(HWND window, HDC dc, const RECT& client, const Button& b) {
    const DWORD type = typeOf(window);
    const Kind kind = kindOf(type);
    const bool disabled = Disabled(window);
    const COLORREF ink = disabled ? DisabledTextColour() : TextColour();
    const std::string text = [&] {
        // Longer text is cut to 255 characters and the terminator.
        char buf[256];
        GetWindowTextA(window, buf, sizeof buf);
        return std::string(buf);
    }();
    switch (kind) {
    case Kind::Owner:
        drawItem(window, dc, b, ODA_DRAWENTIRE);
        return;
    case Kind::Group: {
        FillBox(dc, client, FaceColour());
        // The frame starts half a line down so that its top edge runs through the middle of the
        // caption. The label box is filled after the frame to break that edge, with 2 pixels to
        // spare on each side of the text.
        const int half = FontHeight() / 2;
        FrameBox(dc, RECT{client.left, client.top + half, client.right, client.bottom}, ShadowColour());
        if (!text.empty()) {
            const SIZE s = TextSize(dc, text);
            const RECT label{client.left + 6, client.top, client.left + 10 + s.cx, client.top + s.cy};
            FillBox(dc, label, FaceColour());
            Text(dc, label.left + 2, label.top, text, ink, client);
        }
        return;
    }
    case Kind::Check:
    case Kind::Radio: {
        FillBox(dc, client, FaceColour());
        constexpr int kMark = 13;
        // Centres the mark vertically: a client area 21 high puts it (21 - 13) / 2 = 4 pixels
        // down.
        const int top = client.top + (client.bottom - client.top - kMark) / 2;
        const bool left = !(StyleOf(window) & BS_LEFTTEXT);
        const RECT box = left ? RECT{client.left, top, client.left + kMark, top + kMark}
                              : RECT{client.right - kMark, top, client.right, top + kMark};
        paintMark(dc, box, b, kind, disabled);
        const RECT label = left ? RECT{box.right + 4, client.top, client.right, client.bottom}
                                : RECT{client.left, client.top, box.left - 4, client.bottom};
        TextIn(dc, label, text, ink, 0);
        if (b.focus) FocusFrame(dc, label);
        return;
    }
    case Kind::Push: {
        FillBox(dc, client, FaceColour());
        RECT edge = client;
        if (type == BS_DEFPUSHBUTTON) {
            FrameBox(dc, edge, TextColour());
            // The dark frame of a default button takes the outermost pixel, so the 3D edge moves
            // in by one.
            edge = RECT{edge.left + 1, edge.top + 1, edge.right - 1, edge.bottom - 1};
        }
        Edge3D(dc, edge, !b.pushed);
        RECT label = client;
        if (b.pushed) label = RECT{label.left + 1, label.top + 1, label.right + 1, label.bottom + 1};
        TextIn(dc, label, text, ink, 1);
        if (b.focus) FocusFrame(dc, RECT{client.left + 3, client.top + 3, client.right - 3, client.bottom - 3});
        return;
    }
    }
}

void setPushed(HWND window, Button& b, bool pushed) {
    // Mouse moves call this again and again while the button is held; stopping here keeps them
    // from redrawing, or from sending an owner's parent WM_DRAWITEM, when nothing changed.
    if (b.pushed == pushed) return;
    b.pushed = pushed;
    redraw(window, b, ODA_SELECT);
}

void setCheck(HWND window, Button& b, UINT check) {
    if (!checkable(typeOf(window))) return;
    const DWORD type = typeOf(window);
    // Only the two three-state types can be indeterminate. For the others 2 becomes checked, as
    // does a value above 2 for every checkable type.
    if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) check = BST_CHECKED;
    if (check > BST_INDETERMINATE) check = BST_CHECKED;
    if (b.check == check) return;
    b.check = check;
    redraw(window, b, ODA_DRAWENTIRE);
}

// What a completed click does before the parent hears BN_CLICKED.
void click(HWND window, Button& b) {
    switch (typeOf(window)) {
    case BS_AUTOCHECKBOX: setCheck(window, b, b.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
    // Goes round unchecked, checked, indeterminate: 0, 1, 2 and back to 0.
    case BS_AUTO3STATE: setCheck(window, b, (b.check + 1) % 3); break;
    case BS_AUTORADIOBUTTON:
        setCheck(window, b, BST_CHECKED);
        // The others are cleared by message because each keeps its own state. BM_SETCHECK does not
        // notify the parent, so one click gives one BN_CLICKED.
        for (HWND other : GroupOf(window))
            if (other != window && typeOf(other) == BS_AUTORADIOBUTTON) SendMessageA(other, BM_SETCHECK, BST_UNCHECKED, 0);
        break;
    default: break;
    }
    // Sent last, so a parent that asks for the check state in its handler gets the new one. Types
    // without AUTO change nothing themselves and leave the check to the parent.
    NotifyCommand(window, BN_CLICKED);
}

LRESULT onButtonDown(HWND window, Button& b, WPARAM, LPARAM) {
    if (Disabled(window) || typeOf(window) == BS_GROUPBOX) return 0;
    SetFocus(window);
    // Capture brings the moves and the release here even when the pointer has left the button;
    // onButtonUp relies on that to end the press.
    SetCapture(window);
    b.held = true;
    setPushed(window, b, true);
    return 0;
}

LRESULT onButtonUp(HWND window, Button& b, WPARAM, LPARAM lParam) {
    // A release without a press on this button, or after the focus was lost during it, is no
    // click.
    if (!b.held) return 0;
    b.held = false;
    if (GetCapture() == window) ReleaseCapture();
    setPushed(window, b, false);
    RECT client{};
    GetClientRect(window, &client);
    const POINT p = PointOf(lParam);
    // The place of the release decides, not the pushed look, which is already cleared here.
    // Letting go outside the button cancels the click.
    if (p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom) click(window, b);
    return 0;
}

// A move while held shows the button pushed only while the pointer is on it.
LRESULT onMouseMove(HWND window, Button& b, WPARAM, LPARAM lParam) {
    if (!b.held) return 0;
    RECT client{};
    GetClientRect(window, &client);
    const POINT p = PointOf(lParam);
    setPushed(window, b, p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom);
    return 0;
}

LRESULT onKeyDown(HWND window, Button& b, WPARAM key, LPARAM) {
    if (key != VK_SPACE || Disabled(window)) return 0;
    setPushed(window, b, true);
    return 0;
}

LRESULT onKeyUp(HWND window, Button& b, WPARAM key, LPARAM) {
    // pushed links this to the key press: losing the focus clears it, so moving away with the
    // space bar down cancels the click.
    if (key != VK_SPACE || !b.pushed) return 0;
    setPushed(window, b, false);
    click(window, b);
    return 0;
}

LRESULT onClick(HWND window, Button& b, WPARAM, LPARAM) {
    if (Disabled(window) || typeOf(window) == BS_GROUPBOX) return 0;
    // Pushes and releases in one go, so an owner-drawn button that is visible and not yet pushed
    // is drawn in both states before the click.
    setPushed(window, b, true);
    setPushed(window, b, false);
    click(window, b);
    return 0;
}

LRESULT onGetCheck(HWND window, Button& b, WPARAM, LPARAM) { return checkable(typeOf(window)) ? b.check : 0; }
LRESULT onSetCheck(HWND window, Button& b, WPARAM check, LPARAM) {
    setCheck(window, b, static_cast<UINT>(check));
    return 0;
}
LRESULT onGetState(HWND, Button& b, WPARAM, LPARAM) { return stateOf(b); }
LRESULT onSetState(HWND window, Button& b, WPARAM pushed, LPARAM) {
    setPushed(window, b, pushed != 0);
    return 0;
}

LRESULT onSetStyle(HWND window, Button& b, WPARAM style, LPARAM repaint) {
    const DWORD old = StyleOf(window);
    // Button styles fill the low word and the general window styles the high word, which must
    // survive: 0x50010000 with style 1 becomes 0x50010001.
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>((old & ~0xFFFFu) | (style & 0xFFFF)));
    if (repaint) redraw(window, b, ODA_DRAWENTIRE);
    return 0;
}

LRESULT onSetImage(HWND window, Button& b, WPARAM, LPARAM image) {
    const HGDIOBJ previous = b.image;
    b.image = static_cast<HGDIOBJ>(image);
    redraw(window, b, ODA_DRAWENTIRE);
    return previous;
}
LRESULT onGetImage(HWND, Button& b, WPARAM, LPARAM) { return b.image; }

LRESULT onFocus(HWND window, Button& b, WPARAM, LPARAM) {
    b.focus = true;
    redraw(window, b, ODA_FOCUS);
    if (StyleOf(window) & BS_NOTIFY) NotifyCommand(window, BN_SETFOCUS);
    return 0;
}
LRESULT onKillFocus(HWND window, Button& b, WPARAM, LPARAM) {
    b.focus = false;
    // Clearing held and pushed abandons a press in progress, so the mouse or key release that
    // follows finds nothing to complete.
    b.held = false;
    if (b.pushed) setPushed(window, b, false);
    redraw(window, b, ODA_FOCUS);
    if (StyleOf(window) & BS_NOTIFY) NotifyCommand(window, BN_KILLFOCUS);
    return 0;
}

LRESULT onDlgCode(HWND window, Button&, WPARAM, LPARAM) {
    switch (kindOf(typeOf(window))) {
    // Tells the dialog code which push button is the default one and which could become it.
    case Kind::Push: return DLGC_BUTTON | (typeOf(window) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case Kind::Radio: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case Kind::Group: return DLGC_STATIC;
    default: return DLGC_BUTTON;
    }
}

LRESULT onPaint(HWND window, Button& b, WPARAM, LPARAM) {
    Paint(window, [&](HDC dc, const RECT& client) { paint(window, dc, client, b); });
    return 0;
}

// A double click arrives in place of the second button-down message, so it shares that handler;
// otherwise every second click of a fast pair would be lost.
constexpr ControlMessage<Button> kButtonMessages[] = {
    {WM_LBUTTONDOWN, onButtonDown}, {WM_LBUTTONDBLCLK, onButtonDown}, {WM_LBUTTONUP, onButtonUp},
    {WM_MOUSEMOVE, onMouseMove},    {WM_KEYDOWN, onKeyDown},          {WM_KEYUP, onKeyUp},
    {BM_CLICK, onClick},            {BM_GETCHECK, onGetCheck},        {BM_SETCHECK, onSetCheck},
    {BM_GETSTATE, onGetState},      {BM_SETSTATE, onSetState},        {BM_SETSTYLE, onSetStyle},
    {BM_SETIMAGE, onSetImage},      {BM_GETIMAGE, onGetImage},        {WM_SETFOCUS, onFocus},
    {WM_KILLFOCUS, onKillFocus},    {WM_GETDLGCODE, onDlgCode},       {WM_PAINT, onPaint},
};

}  // namespace

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunMessageTable(kButtonMessages, gButtons, window, message, wParam, lParam);
}

}  // namespace platform::user
