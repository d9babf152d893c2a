// The edit class, single line: typing, the caret and selection, the text
// limit and the change notifications.
#include <algorithm>
#include <cctype>
#include <climits>

#include "platform/user/control_internal.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_text.h"
#include "platform/user/message_loop.h"

namespace platform::user {
namespace {

// EM_LIMITTEXT 0 lifts the limit to this.
constexpr int kEditLargestLimit = 0x7FFFFFFE;

// The text itself is kept by the window, not here, so the two offsets can lie beyond a text that
// has become shorter; handlers clamp them before cutting or measuring. selStart may be greater
// than selEnd, which is why users of the range take the minimum and maximum. Equal offsets mean a
// bare caret.
struct Edit {
    // Checked in replaceSelection, so it bounds typing; WM_SETTEXT may store a longer text.
    int limit = kEditDefaultLimit;
    int selStart = 0;  // the selection; the caret is at selEnd
    int selEnd = 0;
    bool modified = false;
    bool focus = false;
};
// Never destroyed: windows may still go while the program exits.
ControlStates<Edit>& gEdits = *new ControlStates<Edit>();

std::string textOf(HWND window) {
    const int n = GetWindowTextLengthA(window);
    // One byte more than the length leaves room for the NUL, which the resize below cuts off
    // again.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(window, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

// Call this after the text and the Edit are up to date: the parent may read both while it handles
// the notifications.
void changed(HWND window) {
    InvalidateRect(window, nullptr, TRUE);
    NotifyCommand(window, EN_UPDATE);
    NotifyCommand(window, EN_CHANGE);
}

void clampSelection(Edit& e, int length) {
    e.selStart = std::clamp(e.selStart, 0, length);
    e.selEnd = std::clamp(e.selEnd, 0, length);
}

// Replaces the selection with `insert` as typing does: refused (EN_MAXTEXT)
// when the result would pass the limit.
bool replaceSelection(HWND window, Edit& e, const std::string& insert) {
    std::string text = textOf(window);
    clampSelection(e, static_cast<int>(text.size()));
    const int from = std::min(e.selStart, e.selEnd), to = std::max(e.selStart, e.selEnd);
    // The selected characters leave before the new ones count. At limit 10 with 10 characters,
    // typing one over a selection of 3 gives 8 and passes; with a bare caret it gives 11 and is
    // refused. The sum is 64-bit so that it cannot overflow an int.
    const int64_t after = int64_t(text.size()) - (to - from) + int64_t(insert.size());
    if (after > e.limit) {
        NotifyCommand(window, EN_MAXTEXT);
        return false;
    }
    text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), insert);
    SetWindowTextA(window, text.c_str());
    // The caret lands behind the inserted text: two characters put in at 2 leave it at 4.
    e.selStart = e.selEnd = from + static_cast<int>(insert.size());
    e.modified = true;
    changed(window);
    return true;
}

// Replaces the whole text for the program: a null pointer counts as empty, the caret returns to
// the start and the modified flag is cleared. The parent still gets EN_UPDATE and EN_CHANGE.
LRESULT onSetText(HWND window, Edit& e, WPARAM, LPARAM lParam) {
    SetWindowTextA(window, lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
    e.selStart = e.selEnd = 0;
    e.modified = false;
    changed(window);
    return TRUE;
}

LRESULT onChar(HWND window, Edit& e, WPARAM ch, LPARAM) {
    const DWORD style = StyleOf(window);
    if (Disabled(window) || (style & ES_READONLY)) return 0;
    if (ch == VK_BACK) {
        // With a bare caret, Backspace first selects the character before it, so one path does the
        // cutting. At position 0 nothing is selected and nothing is sent.
        if (e.selStart == e.selEnd && e.selEnd > 0) e.selStart = e.selEnd - 1;
        if (e.selStart != e.selEnd) replaceSelection(window, e, "");
        return 0;
    }
    // Drops control characters such as Tab and Enter, and codes that do not fit the one-byte text.
    if (ch < 0x20 || ch > 0xFF) return 0;
    char c = static_cast<char>(ch);
    // The cast to unsigned char is needed because the character tests are undefined for negative
    // values, which codes above 0x7F can give.
    if ((style & ES_NUMBER) && !std::isdigit(static_cast<unsigned char>(c))) return 0;
    if (style & ES_UPPERCASE) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (style & ES_LOWERCASE) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    replaceSelection(window, e, std::string(1, c));
    return 0;
}

LRESULT onKeyDown(HWND window, Edit& e, WPARAM key, LPARAM) {
    const int length = GetWindowTextLengthA(window);
    clampSelection(e, length);
    switch (key) {
    // The comparison adds 1 only for a bare caret. Caret 5 moves to 4, while a selection from 2 to
    // 5 collapses to its left end, 2. VK_RIGHT mirrors this toward the right end.
    case VK_LEFT: e.selStart = e.selEnd = std::max(0, std::min(e.selStart, e.selEnd) - (e.selStart == e.selEnd)); break;
    case VK_RIGHT: e.selStart = e.selEnd = std::min(length, std::max(e.selStart, e.selEnd) + (e.selStart == e.selEnd)); break;
    case VK_HOME: e.selStart = e.selEnd = 0; break;
    case VK_END: e.selStart = e.selEnd = length; break;
    case VK_DELETE:
        if (Disabled(window) || (StyleOf(window) & ES_READONLY)) return 0;
        // A bare caret takes in the next character; at the end of the text there is none and
        // Delete does nothing.
        if (e.selStart == e.selEnd && e.selEnd < length) e.selEnd = e.selStart + 1;
        if (e.selStart != e.selEnd) replaceSelection(window, e, "");
        // Returns without the repaint below, as replaceSelection already asks for one through
        // changed.
        return 0;
    default: return 0;
    }
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

LRESULT onLimit(HWND, Edit& e, WPARAM limit, LPARAM) {
    // The comparison is made in WPARAM, before narrowing, so a huge value becomes the largest
    // limit and not a negative int. Text already longer than the limit is left alone.
    e.limit = limit == 0 || limit > static_cast<WPARAM>(kEditLargestLimit) ? kEditLargestLimit : static_cast<int>(limit);
    return 0;
}
LRESULT onGetLimit(HWND, Edit& e, WPARAM, LPARAM) { return e.limit; }

// Start 0 with end -1 selects everything, and 2 with 100 on five characters gives 2 to 5. Start 4
// with end 1 is kept in that order, with the caret at 1. The parent is not told.
LRESULT onSetSel(HWND window, Edit& e, WPARAM start, LPARAM end) {
    const int length = GetWindowTextLengthA(window);
    const auto s = static_cast<intptr_t>(start), t = static_cast<intptr_t>(end);
    if (s == -1) {
        e.selStart = e.selEnd = std::clamp(e.selEnd, 0, length);  // -1 takes the selection away
    } else {
        e.selStart = static_cast<int>(std::clamp<intptr_t>(s, 0, length));
        e.selEnd = t < 0 ? length : static_cast<int>(std::clamp<intptr_t>(t, 0, length));
    }
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

LRESULT onGetSel(HWND window, Edit& e, WPARAM startOut, LPARAM endOut) {
    clampSelection(e, GetWindowTextLengthA(window));
    const int from = std::min(e.selStart, e.selEnd), to = std::max(e.selStart, e.selEnd);
    if (startOut) *reinterpret_cast<DWORD*>(startOut) = static_cast<DWORD>(from);
    if (endOut) *reinterpret_cast<DWORD*>(endOut) = static_cast<DWORD>(to);
    // Each half of the result holds 16 bits, so larger offsets are capped at 65535; the two
    // pointers receive the full values.
    return MAKELONG(std::min(from, 0xFFFF), std::min(to, 0xFFFF));
}

LRESULT onGetModify(HWND, Edit& e, WPARAM, LPARAM) { return e.modified; }
LRESULT onSetModify(HWND, Edit& e, WPARAM flag, LPARAM) {
    e.modified = flag != 0;
    return 0;
}
// The flag lives in the window style, where onChar, onKeyDown and paint look it up afresh each
// time.
LRESULT onSetReadOnly(HWND window, Edit&, WPARAM readOnly, LPARAM) {
    const DWORD style = StyleOf(window);
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(readOnly ? style | ES_READONLY : style & ~ES_READONLY));
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

LRESULT onButtonDown(HWND window, Edit& e, WPARAM, LPARAM) {
    if (Disabled(window)) return 0;
    SetFocus(window);
    // The click point is not looked at: the caret goes to the end and a selection is dropped.
    e.selStart = e.selEnd = GetWindowTextLengthA(window);
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

LRESULT onFocus(HWND window, Edit& e, WPARAM, LPARAM) {
    e.focus = true;
    InvalidateRect(window, nullptr, TRUE);
    NotifyCommand(window, EN_SETFOCUS);
    return 0;
}
LRESULT onKillFocus(HWND window, Edit& e, WPARAM, LPARAM) {
    // The offsets stay, so the selection is drawn again when the focus comes back.
    e.focus = false;
    InvalidateRect(window, nullptr, TRUE);
    NotifyCommand(window, EN_KILLFOCUS);
    return 0;
}

// DLGC_HASSETSEL tells a dialog that the control understands EM_SETSEL.
LRESULT onDlgCode(HWND, Edit&, WPARAM, LPARAM) { return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS; }

void paint(HWND window, HDC dc, const RECT& client, Edit& e) {
    const DWORD style = StyleOf(window);
    const bool grey = Disabled(window) || (style & ES_READONLY);
    FillBox(dc, client, grey ? FaceColour() : WindowColour());
    Edge3D(dc, client, false);
    std::string text = textOf(window);
    // Masked before anything is measured, so the caret and the selection band line up with the
    // stars and not with the hidden letters.
    if (style & ES_PASSWORD) text.assign(text.size(), '*');
    clampSelection(e, static_cast<int>(text.size()));
    const RECT inside{client.left + 2, client.top + 1, client.right - 2, client.bottom - 1};
    const int y = inside.top + (inside.bottom - inside.top - FontHeight()) / 2;
    const int from = std::min(e.selStart, e.selEnd), to = std::max(e.selStart, e.selEnd);
    const COLORREF ink = Disabled(window) ? DisabledTextColour() : TextColour();
    // The whole text is drawn in the normal ink first; the selected part is then painted over it
    // on its band.
    Text(dc, inside.left, y, text, ink, inside);
    if (e.focus && from != to) {
        const int x0 = inside.left + TextSize(dc, text.substr(0, static_cast<size_t>(from))).cx;
        const std::string picked = text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
        const RECT band{x0, y, x0 + TextSize(dc, picked).cx, y + FontHeight()};
        FillBox(dc, band, SelectionColour());
        Text(dc, x0, y, picked, SelectionTextColour(), inside);
    } else if (e.focus) {
        // The caret sits after the width of the text before it and is one pixel wide.
        const int x = inside.left + TextSize(dc, text.substr(0, static_cast<size_t>(e.selEnd))).cx;
        FillBox(dc, RECT{x, y, x + 1, y + FontHeight()}, TextColour());
    }
}

LRESULT onPaint(HWND window, Edit& e, WPARAM, LPARAM) {
    Paint(window, [&](HDC dc, const RECT& client) { paint(window, dc, client, e); });
    return 0;
}

// WM_GETTEXT and WM_GETTEXTLENGTH have no row here and go to ControlDefProc.
constexpr ControlMessage<Edit> kEditMessages[] = {
    {WM_SETTEXT, onSetText},         {WM_CHAR, onChar},    {WM_KEYDOWN, onKeyDown},
    {EM_LIMITTEXT, onLimit},         {EM_GETLIMITTEXT, onGetLimit}, {EM_SETSEL, onSetSel},
    {EM_GETSEL, onGetSel},           {EM_GETMODIFY, onGetModify},  {EM_SETMODIFY, onSetModify},
    {EM_SETREADONLY, onSetReadOnly}, {WM_LBUTTONDOWN, onButtonDown}, {WM_SETFOCUS, onFocus},
    {WM_KILLFOCUS, onKillFocus},     {WM_GETDLGCODE, onDlgCode},   {WM_PAINT, onPaint},
};

}  // namespace

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunMessageTable(kEditMessages, gEdits, window, message, wParam, lParam);
}

}  // namespace platform::user
