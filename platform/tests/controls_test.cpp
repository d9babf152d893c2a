// The control classes: what each tells its dialog for what the user does
// (one table over every class), and what their messages answer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;

// One thing a control told its dialog: WM_COMMAND (id, code), WM_NOTIFY
// (id, code), WM_HSCROLL (id, scroll code, position) or WM_DRAWITEM (id,
// action, state).
struct Told {
    UINT message;
    int id;
    int code;
    int extra;
    // Lets gtest compare whole vectors, so the order, the count and the fields of the messages all
    // have to match.
    bool operator==(const Told&) const = default;
};
// gtest prints entries with this when a comparison fails; the message number is in hex, the form
// in which WM_ values are usually listed.
std::ostream& operator<<(std::ostream& o, const Told& t) {
    return o << "{" << std::hex << t.message << std::dec << " " << t.id << " " << t.code << " " << t.extra << "}";
}
Told Command(int id, int code) { return {WM_COMMAND, id, code, 0}; }
// Notification codes are unsigned. The dialog procedure and the tables both build their entries
// through this helper, so the cast to int is the same on either side.
Told Notify(int id, UINT code) { return {WM_NOTIFY, id, static_cast<int>(code), 0}; }
// The position stays 0 in the expected entries except for TB_THUMBTRACK and TB_THUMBPOSITION, the
// scroll codes that carry one.
Told Scroll(int id, int code, int pos = 0) { return {WM_HSCROLL, id, code, pos}; }
Told Draw(int id, UINT action, UINT state) { return {WM_DRAWITEM, id, static_cast<int>(action), static_cast<int>(state)}; }

// The log shared by the dialog procedure, which appends to it, and the tests, which clear it just
// before the action they check. It is global because a window procedure can capture nothing.
std::vector<Told> g_told;
bool g_refuseTabChange = false;

// Records what arrives and claims it as handled by returning TRUE; other messages get FALSE, which
// leaves them to the dialog manager.
INT_PTR CALLBACK Listening(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: g_told.push_back(Command(LOWORD(wParam), HIWORD(wParam))); return TRUE;
    case WM_NOTIFY: {
        const auto* h = reinterpret_cast<const NMHDR*>(lParam);
        g_told.push_back(Notify(static_cast<int>(h->idFrom), h->code));
        // A dialog procedure's return value says whether the message was handled, so the answer
        // for the tab control goes through DWLP_MSGRESULT. Nonzero for TCN_SELCHANGING forbids the
        // change; other notifications get 0.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, h->code == TCN_SELCHANGING && g_refuseTabChange);
        return TRUE;
    }
    case WM_HSCROLL:
        // WM_HSCROLL carries the trackbar's window in lParam instead of an id, so the id is looked
        // up. The position comes in the high word, and 16 bits are enough for the slider's 400.
        g_told.push_back(Scroll(GetDlgCtrlID(static_cast<HWND>(lParam)), LOWORD(wParam), HIWORD(wParam)));
        return TRUE;
    case WM_DRAWITEM: {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        g_told.push_back(Draw(static_cast<int>(d->CtlID), d->itemAction, d->itemState));
        return TRUE;
    }
    default: return FALSE;
    }
}

// The every-control dialog of the resource library, shown, with items in its
// list box (a b c), combo box (x y z) and tab control (One Two Three), and
// the trackbar as a gamma slider: 30-400, ticks every 25, line 1, page 30, at 100.
HWND MakeDialog(HMODULE lib) {
    const HWND d = CreateDialogParamA(lib, MAKEINTRESOURCEA(129), 0, Listening, 0);
    if (!d) return 0;
    ShowWindow(d, SW_SHOW);
    for (const char* s : {"a", "b", "c"}) SendDlgItemMessageA(d, 130, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    for (const char* s : {"x", "y", "z"}) SendDlgItemMessageA(d, 140, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    int i = 0;
    for (const char* s : {"One", "Two", "Three"}) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(s);
        SendDlgItemMessageA(d, 150, TCM_INSERTITEMA, i++, reinterpret_cast<LPARAM>(&item));
    }
    // MAKELONG puts the minimum in the low word and the maximum in the high word, so this form
    // holds 16-bit limits; larger ones need TBM_SETRANGEMIN and TBM_SETRANGEMAX.
    SendDlgItemMessageA(d, 160, TBM_SETRANGE, TRUE, MAKELONG(30, 400));
    SendDlgItemMessageA(d, 160, TBM_SETTICFREQ, 25, 0);
    SendDlgItemMessageA(d, 160, TBM_SETLINESIZE, 0, 1);
    SendDlgItemMessageA(d, 160, TBM_SETPAGESIZE, 0, 30);
    SendDlgItemMessageA(d, 160, TBM_SETPOS, TRUE, 100);
    return d;
}

LRESULT Send(HWND d, int id, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendDlgItemMessageA(d, id, m, w, l); }
// Coordinates are relative to the control's client area. The messages go straight to the control,
// so neither the cursor nor the stacking of windows plays a part.
void Click(HWND d, int id, int x, int y) {
    Send(d, id, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    Send(d, id, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}
// The release matters as much as the press: a button clicks when the space key is let go, and a
// trackbar sends TB_ENDTRACK then. Rows that want the press alone send WM_KEYDOWN themselves.
void Key(HWND d, int id, WPARAM key) {
    Send(d, id, WM_KEYDOWN, key);
    Send(d, id, WM_KEYUP, key);
}
std::string TextOf(HWND d, int id) {
    char buf[64];
    GetDlgItemTextA(d, id, buf, sizeof buf);
    return buf;
}

// The dropped list of a combo box: the visible pop-up of its class.
HWND DroppedList() {
    // Static so that the callback can reach it, since a lambda that becomes a plain function
    // pointer cannot capture. It is reset on each call, so the result is 0 when no list is open.
    static HWND found;
    found = 0;
    EnumWindows(
        [](HWND w, LPARAM) -> BOOL {
            char name[32];
            if (GetClassNameA(w, name, sizeof name) && std::string(name) == "ComboLBox" && IsWindowVisible(w)) found = w;
            return TRUE;
        },
        0);
    return found;
}

// Holds the test machine and the process that the window calls run in. A test passes its body to
// Run, which makes the resource library available around it.
class Controls : public testing::Test {
protected:
    void SetUp() override {
        g_told.clear();
        g_refuseTabChange = false;
    }
    // A failed ASSERT in the body returns from the body alone, so the library is still freed
    // afterwards.
    void Run(const std::function<void(HMODULE)>& body) {
        process_.run([&] {
            const HMODULE lib = LoadLibraryA("hlxtestres");
            ASSERT_NE(lib, 0u);
            body(lib);
            FreeLibrary(lib);
        });
    }
    // Declared before the process, so it is built first and torn down last.
    TestMachine machine_;
    TestProcess process_;
};

TEST_F(Controls, WhatEachControlTellsItsDialog) {
    // One row is an action on a fresh dialog and the exact sequence that the dialog must hear. An
    // empty list is a real expectation: the action must tell nothing.
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        std::vector<Told> told;
        std::function<void(HWND)> check;  // optional: the state afterwards
    };
    // Row heights and the thumb's place are asked of the controls, so the clicks below do not
    // depend on font or layout numbers.
    const auto itemHeight = [](HWND d) { return static_cast<int>(Send(d, 130, LB_GETITEMHEIGHT)); };
    const auto thumb = [](HWND d) {
        RECT r{};
        Send(d, 160, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&r));
        return r;
    };
    const std::vector<Case> kCases = {
        {"a click on a push button", [](HWND d) { Click(d, IDOK, 5, 5); }, {Command(IDOK, BN_CLICKED)}, nullptr},
        {"a press let go outside the button",
         [](HWND d) {
             // Pressed at 5,5 and let go at -3,-3, the button gives up the click, and the check
             // confirms that it does not stay pushed.
             Send(d, IDOK, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
             Send(d, IDOK, WM_LBUTTONUP, 0, MAKELPARAM(-3, -3));
         },
         {},
         [](HWND d) { EXPECT_EQ(Send(d, IDOK, BM_GETSTATE) & BST_PUSHED, 0); }},
        {"BM_CLICK", [](HWND d) { Send(d, IDCANCEL, BM_CLICK); }, {Command(IDCANCEL, BN_CLICKED)}, nullptr},
        {"space on a check box", [](HWND d) { Key(d, 101, VK_SPACE); }, {Command(101, BN_CLICKED)},
         [](HWND d) { EXPECT_EQ(IsDlgButtonChecked(d, 101), BST_CHECKED); }},
        {"a group box takes no click", [](HWND d) { Click(d, 100, 5, 5); }, {}, nullptr},
        {"a disabled button takes no click",
         [](HWND d) {
             // The log is cleared after the disabling, so whatever that step told is not counted.
             // The mouse and BM_CLICK both have to be ignored.
             EnableWindow(GetDlgItem(d, IDCANCEL), FALSE);
             g_told.clear();
             Click(d, IDCANCEL, 5, 5);
             Send(d, IDCANCEL, BM_CLICK);
         },
         {}, nullptr},
        {"an owner-drawn button pressed and let go",
         [](HWND d) {
             // Changing the state by message asks for two drawings and sends no click. The action
             // is ODA_SELECT both times; the state tells them apart, ODS_SELECTED going down and 0
             // coming up.
             Send(d, 104, BM_SETSTATE, TRUE);
             Send(d, 104, BM_SETSTATE, FALSE);
         },
         {Draw(104, ODA_SELECT, ODS_SELECTED), Draw(104, ODA_SELECT, 0)},
         [](HWND d) { EXPECT_EQ(Send(d, 104, BM_GETSTATE), 0); }},
        {"typing in the edit", [](HWND d) { Send(d, 120, WM_CHAR, 'x'); },
         {Command(120, EN_UPDATE), Command(120, EN_CHANGE)}, [](HWND d) { EXPECT_EQ(TextOf(d, 120), "xabc"); }},
        {"typing past the limit",
         [](HWND d) {
             // The edit already holds the three characters abc, so a limit of 3 leaves no room:
             // the dialog hears EN_MAXTEXT and neither EN_UPDATE nor EN_CHANGE.
             Send(d, 120, EM_LIMITTEXT, 3);
             Send(d, 120, WM_CHAR, 'x');
         },
         {Command(120, EN_MAXTEXT)}, [](HWND d) { EXPECT_EQ(TextOf(d, 120), "abc"); }},
        {"new text for the edit", [](HWND d) { SetDlgItemTextA(d, 120, "gamma"); },
         {Command(120, EN_UPDATE), Command(120, EN_CHANGE)}, nullptr},
        {"a click on a list item",
         [&](HWND d) { Click(d, 130, 5, itemHeight(d) + 1); },
         {Command(130, LBN_SETFOCUS), Command(130, LBN_SELCHANGE)},
         [](HWND d) { EXPECT_EQ(Send(d, 130, LB_GETCURSEL), 1); }},
        {"down a list",
         [](HWND d) {
             // Selecting by message is silent. Down moves from 0 to 1 and the first End from 1 to
             // 2; the second End has nowhere to go and tells nothing, hence two LBN_SELCHANGE for
             // three keys.
             Send(d, 130, LB_SETCURSEL, 0);
             Key(d, 130, VK_DOWN);
             Key(d, 130, VK_END);
             Key(d, 130, VK_END);
         },
         {Command(130, LBN_SELCHANGE), Command(130, LBN_SELCHANGE)},
         [](HWND d) { EXPECT_EQ(Send(d, 130, LB_GETCURSEL), 2); }},
        {"down a closed combo box",
         [](HWND d) {
             Send(d, 140, CB_SETCURSEL, 0);
             // Moves the selection from x to y without opening the list, so no CBN_DROPDOWN is
             // expected.
             Key(d, 140, VK_DOWN);
         },
         {Command(140, CBN_SELCHANGE)}, [](HWND d) { EXPECT_EQ(TextOf(d, 140), "y"); }},
        {"a pick from the dropped list",
         [&](HWND d) {
             // This click gives the combo box the focus and opens the list, which accounts for the
             // first two messages expected.
             Click(d, 140, 5, 5);
             const HWND list = DroppedList();
             ASSERT_NE(list, 0u);
             // The list is a window of its own, so the release goes to it directly. Two row
             // heights plus 1 falls in the third row, index 2. The height is that of list box 130,
             // so the two lists have to share a row height.
             SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 2 * itemHeight(d) + 1));
         },
         {Command(140, CBN_SETFOCUS), Command(140, CBN_DROPDOWN), Command(140, CBN_SELENDOK),
          Command(140, CBN_CLOSEUP), Command(140, CBN_SELCHANGE)},
         [](HWND d) {
             EXPECT_EQ(Send(d, 140, CB_GETCURSEL), 2);
             EXPECT_EQ(Send(d, 140, CB_GETDROPPEDSTATE), 0);
             EXPECT_EQ(DroppedList(), 0u);
         }},
        {"escape closes the dropped list",
         [](HWND d) {
             // Opened by message, so no CBN_SETFOCUS comes first. Escape brings CBN_SELENDCANCEL
             // in place of CBN_SELENDOK, and as nothing was selected before, the selection is
             // still -1.
             Send(d, 140, CB_SHOWDROPDOWN, TRUE);
             Send(d, 140, WM_KEYDOWN, VK_ESCAPE);
         },
         {Command(140, CBN_DROPDOWN), Command(140, CBN_SELENDCANCEL), Command(140, CBN_CLOSEUP)},
         [](HWND d) { EXPECT_EQ(Send(d, 140, CB_GETCURSEL), -1); }},
        {"a click on another tab",
         [](HWND d) {
             RECT r{};
             Send(d, 150, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
             Click(d, 150, r.left + 2, r.top + 3);
         },
         {Notify(150, TCN_SELCHANGING), Notify(150, TCN_SELCHANGE)},
         [](HWND d) { EXPECT_EQ(Send(d, 150, TCM_GETCURSEL), 1); }},
        {"a tab change the dialog refuses",
         [](HWND d) {
             // Makes the dialog refuse in its answer to TCN_SELCHANGING. The control then stays on
             // tab 0 and sends no TCN_SELCHANGE.
             g_refuseTabChange = true;
             Key(d, 150, VK_RIGHT);
         },
         {Notify(150, TCN_SELCHANGING)}, [](HWND d) { EXPECT_EQ(Send(d, 150, TCM_GETCURSEL), 0); }},
        {"setting the tab tells nothing", [](HWND d) { EXPECT_EQ(Send(d, 150, TCM_SETCURSEL, 2), 0); }, {}, nullptr},
        {"the arrow on a trackbar", [](HWND d) { Key(d, 160, VK_RIGHT); },
         {Scroll(160, TB_LINEDOWN), Scroll(160, TB_ENDTRACK)},
         [](HWND d) { EXPECT_EQ(Send(d, 160, TBM_GETPOS), 101); }},
        {"page, end and home on a trackbar",
         [](HWND d) {
             // The position runs 100, 130, 100, 70, 40 and then 400. The keys are not released, so
             // no TB_ENDTRACK is expected.
             Send(d, 160, WM_KEYDOWN, VK_NEXT);
             Send(d, 160, WM_KEYDOWN, VK_PRIOR);
             Send(d, 160, WM_KEYDOWN, VK_PRIOR);
             Send(d, 160, WM_KEYDOWN, VK_PRIOR);
             Send(d, 160, WM_KEYDOWN, VK_END);
         },
         {Scroll(160, TB_PAGEDOWN), Scroll(160, TB_PAGEUP), Scroll(160, TB_PAGEUP), Scroll(160, TB_PAGEUP),
          Scroll(160, TB_BOTTOM)},
         [](HWND d) { EXPECT_EQ(Send(d, 160, TBM_GETPOS), 400); }},
        {"pages stop at the range's end",
         [](HWND d) {
             // A page up from 45 would reach 15 and stops at 30. The left arrow then has no room,
             // and a key that moves nothing sends nothing, so two keys give one message.
             Send(d, 160, TBM_SETPOS, TRUE, 45);
             Send(d, 160, WM_KEYDOWN, VK_PRIOR);
             Send(d, 160, WM_KEYDOWN, VK_LEFT);
         },
         {Scroll(160, TB_PAGEUP)}, [](HWND d) { EXPECT_EQ(Send(d, 160, TBM_GETPOS), 30); }},
        {"dragging the thumb to the end",
         [&](HWND d) {
             const RECT t = thumb(d);
             RECT client{};
             GetClientRect(GetDlgItem(d, 160), &client);
             const int y = (t.top + t.bottom) / 2;
             // Grabs the thumb by its middle; a press beside it would page instead of starting a
             // drag.
             Send(d, 160, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((t.left + t.right) / 2, y));
             // Goes 50 pixels past the right edge, so the position stops at 400. The release at
             // the same place adds TB_THUMBPOSITION and TB_ENDTRACK after the one TB_THUMBTRACK.
             Send(d, 160, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.right + 50, y));
             Send(d, 160, WM_LBUTTONUP, 0, MAKELPARAM(client.right + 50, y));
         },
         {Scroll(160, TB_THUMBTRACK, 400), Scroll(160, TB_THUMBPOSITION, 400), Scroll(160, TB_ENDTRACK)},
         [](HWND d) { EXPECT_EQ(Send(d, 160, TBM_GETPOS), 400); }},
        {"a click beside the thumb pages towards it",
         [&](HWND d) {
             const RECT t = thumb(d);
             // Right of the thumb means towards larger values: one page of 30 takes 100 to 130,
             // and the release ends the tracking.
             Click(d, 160, t.right + 20, (t.top + t.bottom) / 2);
         },
         {Scroll(160, TB_PAGEDOWN), Scroll(160, TB_ENDTRACK)},
         [](HWND d) { EXPECT_EQ(Send(d, 160, TBM_GETPOS), 130); }},
        {"setting the position tells nothing", [](HWND d) { Send(d, 160, TBM_SETPOS, TRUE, 200); }, {}, nullptr},
    };
    Run([&](HMODULE lib) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.what);
            // A new dialog for each row keeps the selections, text and focus of one row out of the
            // next.
            const HWND d = MakeDialog(lib);
            ASSERT_NE(d, 0u);
            // Drops anything told while the dialog was being built and filled.
            g_told.clear();
            g_refuseTabChange = false;
            c.act(d);
            // Compared before the check runs, so messages that the check causes cannot add to the
            // log.
            EXPECT_EQ(g_told, c.told);
            if (c.check) c.check(d);
            DestroyWindow(d);
        }
    });
}

TEST_F(Controls, TrackbarRangeAndSizes) {
    Run([](HMODULE lib) {
        const HWND d = MakeDialog(lib);
        ASSERT_NE(d, 0u);
        EXPECT_EQ(Send(d, 160, TBM_GETRANGEMIN), 30);
        EXPECT_EQ(Send(d, 160, TBM_GETRANGEMAX), 400);
        // Both ends and every 25 from the start in between: 55, 80, ..., 380.
        EXPECT_EQ(Send(d, 160, TBM_GETNUMTICS), 2 + 14);
        EXPECT_EQ(Send(d, 160, TBM_SETLINESIZE, 0, 5), 1) << "answers the previous size";
        EXPECT_EQ(Send(d, 160, TBM_GETLINESIZE), 5);
        EXPECT_EQ(Send(d, 160, TBM_SETPAGESIZE, 0, 10), 30);
        EXPECT_EQ(Send(d, 160, TBM_GETPAGESIZE), 10);
        struct Case {
            int pos;
            int expected;
        };
        // The first three values lie outside 30 to 400 and are pulled to the nearer end; 250 is
        // kept as it is.
        for (const Case& c : {Case{29, 30}, Case{401, 400}, Case{-5, 30}, Case{250, 250}}) {
            Send(d, 160, TBM_SETPOS, TRUE, c.pos);
            EXPECT_EQ(Send(d, 160, TBM_GETPOS), c.expected) << c.pos;
        }
        // A narrower range pulls the position in.
        Send(d, 160, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
        EXPECT_EQ(Send(d, 160, TBM_GETPOS), 100);
        // The thumb sits further right for a larger position.
        RECT low{}, high{};
        Send(d, 160, TBM_SETPOS, TRUE, 10);
        Send(d, 160, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&low));
        Send(d, 160, TBM_SETPOS, TRUE, 90);
        Send(d, 160, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&high));
        EXPECT_LT(low.left, high.left);
        // Sizes and ranges at the ends of int move and stop without overflowing.
        Send(d, 160, TBM_SETPAGESIZE, 0, INT32_MAX);
        // 100 plus INT32_MAX does not fit in an int; the move still has to stop at 100, the end of
        // the range.
        Send(d, 160, WM_KEYDOWN, VK_NEXT);
        EXPECT_EQ(Send(d, 160, TBM_GETPOS), 100);
        // The range now covers the whole of int. Page down from 100 overshoots again and stops at
        // INT32_MAX.
        Send(d, 160, TBM_SETRANGEMIN, TRUE, INT32_MIN);
        Send(d, 160, TBM_SETRANGEMAX, TRUE, INT32_MAX);
        Send(d, 160, WM_KEYDOWN, VK_NEXT);
        EXPECT_EQ(Send(d, 160, TBM_GETPOS), INT32_MAX);
        // A negative page turns page down into a move backwards. INT32_MAX plus INT32_MIN is -1,
        // which fits; the next step, -1 plus INT32_MIN, lies one below the smallest int and stops
        // at INT32_MIN.
        Send(d, 160, TBM_SETPAGESIZE, 0, INT32_MIN);
        Send(d, 160, WM_KEYDOWN, VK_NEXT);
        EXPECT_EQ(Send(d, 160, TBM_GETPOS), -1);
        Send(d, 160, WM_KEYDOWN, VK_NEXT);
        EXPECT_EQ(Send(d, 160, TBM_GETPOS), INT32_MIN);
        // One tick per position over this range would be about four billion, so the count has to
        // stay within 4096 ticks plus the two ends.
        Send(d, 160, TBM_SETTICFREQ, 1, 0);
        EXPECT_LE(Send(d, 160, TBM_GETNUMTICS), 4096 + 2) << "a tick per position would never end";
        const RECT t = [&] {
            RECT r{};
            Send(d, 160, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&r));
            return r;
        }();
        // The position is INT32_MIN here, so the thumb sits at the low end. No mouse move is sent:
        // the release far to the right has to set the position by itself.
        Send(d, 160, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((t.left + t.right) / 2, (t.top + t.bottom) / 2));
        Send(d, 160, WM_LBUTTONUP, 0, MAKELPARAM(5000, (t.top + t.bottom) / 2));
        EXPECT_EQ(Send(d, 160, TBM_GETPOS), INT32_MAX);
        DestroyWindow(d);
    });
}

TEST_F(Controls, ComboAndListItems) {
    Run([](HMODULE lib) {
        const HWND d = MakeDialog(lib);
        ASSERT_NE(d, 0u);
        // The same item calls on both classes.
        struct Codes {
            int id;
            // Slots for message numbers, so that one sequence of calls runs on both classes. The
            // numbers differ between list box and combo box, but the answers have to be alike.
            UINT add, insert, remove, count, setSel, getSel, getText, getLen, findExact, setData, getData;
            LRESULT err;
        };
        const Codes kClasses[] = {
            {130, LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_GETCOUNT, LB_SETCURSEL, LB_GETCURSEL, LB_GETTEXT,
             LB_GETTEXTLEN, LB_FINDSTRINGEXACT, LB_SETITEMDATA, LB_GETITEMDATA, LB_ERR},
            {140, CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_GETCOUNT, CB_SETCURSEL, CB_GETCURSEL, CB_GETLBTEXT,
             CB_GETLBTEXTLEN, CB_FINDSTRINGEXACT, CB_SETITEMDATA, CB_GETITEMDATA, CB_ERR},
        };
        for (const Codes& k : kClasses) {
            SCOPED_TRACE(k.id);
            const auto text = [&](int i) {
                // Starts as a question mark, so that a read which writes nothing shows up as a
                // wrong text.
                char buf[32] = "?";
                Send(d, k.id, k.getText, i, reinterpret_cast<LPARAM>(buf));
                return std::string(buf);
            };
            // Three at the start. The first insert gives a, Mid, b, c in the list box; the insert
            // at 8 lies past the end and is refused; the add then lands at index 4, which is n +
            // 1.
            const int n = static_cast<int>(Send(d, k.id, k.count));
            EXPECT_EQ(Send(d, k.id, k.insert, 1, reinterpret_cast<LPARAM>("Mid")), 1);
            EXPECT_EQ(Send(d, k.id, k.insert, n + 5, reinterpret_cast<LPARAM>("late")), k.err);
            EXPECT_EQ(Send(d, k.id, k.add, 0, reinterpret_cast<LPARAM>("end")), n + 1);
            EXPECT_EQ(text(1), "Mid");
            EXPECT_EQ(Send(d, k.id, k.getLen, 1), 3);
            EXPECT_EQ(Send(d, k.id, k.getLen, 99), k.err);
            // A start of -1 searches from the top. The match ignores case but needs the whole
            // string, so MID finds Mid and Mi finds nothing.
            EXPECT_EQ(Send(d, k.id, k.findExact, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("MID")), 1);
            EXPECT_EQ(Send(d, k.id, k.findExact, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Mi")), -1);
            // The selection follows its item through deletions before it.
            EXPECT_EQ(Send(d, k.id, k.setSel, 2), 2);
            // Five items are there and item 2 is selected. Removing item 0 leaves four, which is n
            // + 1, and moves the selected item to 1. Removing that item leaves three and no
            // selection.
            EXPECT_EQ(Send(d, k.id, k.remove, 0), n + 1) << "answers the count left";
            EXPECT_EQ(Send(d, k.id, k.getSel), 1);
            EXPECT_EQ(Send(d, k.id, k.remove, 1), n);
            EXPECT_EQ(Send(d, k.id, k.getSel), -1);
            // An index out of range is refused, and the selection stays at -1.
            EXPECT_EQ(Send(d, k.id, k.setSel, 50), k.err);
            EXPECT_EQ(Send(d, k.id, k.getSel), -1);
            EXPECT_EQ(Send(d, k.id, k.setData, 0, 0x55), 0);
            EXPECT_EQ(Send(d, k.id, k.getData, 0), 0x55);
            EXPECT_EQ(Send(d, k.id, k.getData, 77), k.err);
            EXPECT_EQ(Send(d, k.id, k.remove, 99), k.err);
        }
        // A drop-down list's text is its selection's.
        Send(d, 140, CB_SETCURSEL, 0);
        char first[8];
        Send(d, 140, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
        // After the deletions above, item 0 is Mid. The box's text is compared with the item as
        // read back, not with a literal.
        EXPECT_EQ(TextOf(d, 140), first);
        DestroyWindow(d);
    });
}

TEST_F(Controls, SortedListBoxes) {
    Run([](HMODULE) {
        const HWND parent = CreateWindowExA(0, "P", "", WS_POPUP, 0, 0, 200, 200, 0, 0, 0, nullptr);
        const HWND list = CreateWindowExA(0, WC_LISTBOXA, "", WS_CHILD | LBS_SORT, 0, 0, 100, 100, parent,
                                          static_cast<HMENU>(9), 0, nullptr);
        ASSERT_NE(list, 0u);
        // Added out of order, so that LBS_SORT has to place each string; without the style,
        // LB_ADDSTRING appends.
        for (const char* s : {"delta", "Alpha", "charlie", "bravo"})
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        std::vector<std::string> order;
        for (int i = 0; i < 4; ++i) {
            char buf[16];
            SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
            order.push_back(buf);
        }
        EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta"}));
        // Unlike the exact search, LB_FINDSTRING matches a prefix. It ignores case as well, so CH
        // finds charlie at 2.
        EXPECT_EQ(SendMessageA(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("CH")), 2);
        // The search begins after item 2: delta does not match, and it goes on from the top to
        // find Alpha at 0.
        EXPECT_EQ(SendMessageA(list, LB_FINDSTRING, 2, reinterpret_cast<LPARAM>("a")), 0) << "the search wraps";
        DestroyWindow(parent);
    });
}

TEST_F(Controls, TabItems) {
    Run([](HMODULE lib) {
        const HWND d = MakeDialog(lib);
        ASSERT_NE(d, 0u);
        EXPECT_EQ(Send(d, 150, TCM_GETITEMCOUNT), 3);
        EXPECT_EQ(Send(d, 150, TCM_GETCURSEL), 0) << "the first tab inserted is selected";
        // Inserting before the selected tab keeps that tab selected.
        Send(d, 150, TCM_SETCURSEL, 1);
        TCITEMA item{};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = const_cast<char*>("Zero");
        item.lParam = 99;
        EXPECT_EQ(Send(d, 150, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), 0);
        EXPECT_EQ(Send(d, 150, TCM_GETCURSEL), 2);
        // Four tabs exist by now, so the tab asked for at 50 gets index 4.
        EXPECT_EQ(Send(d, 150, TCM_INSERTITEMA, 50, reinterpret_cast<LPARAM>(&item)), 4) << "past the end: appended";
        EXPECT_EQ(Send(d, 150, TCM_SETCURSEL, 9), -1);
        EXPECT_EQ(Send(d, 150, TCM_GETCURSEL), 2);
        // Text comes back cut to the caller's buffer.
        char buf[3] = {'x', 'x', 'x'};
        TCITEMA out{};
        out.mask = TCIF_TEXT | TCIF_PARAM;
        out.pszText = buf;
        // The size counts the terminator: 3 leaves room for two characters of Zero and the null.
        out.cchTextMax = 3;
        EXPECT_TRUE(Send(d, 150, TCM_GETITEMA, 0, reinterpret_cast<LPARAM>(&out)));
        EXPECT_STREQ(buf, "Ze");
        EXPECT_EQ(out.lParam, 99);
        EXPECT_FALSE(Send(d, 150, TCM_GETITEMA, 7, reinterpret_cast<LPARAM>(&out)));
        // The display area and back.
        RECT window{10, 20, 310, 220};
        RECT r = window;
        // FALSE goes from the window rectangle to the area that the tabs leave free, and TRUE
        // below goes back. The round trip has to give the starting rectangle exactly, so both
        // directions must use the same margins.
        Send(d, 150, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
        EXPECT_GT(r.top, window.top);
        EXPECT_GT(r.left, window.left);
        EXPECT_LT(r.right, window.right);
        Send(d, 150, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        EXPECT_EQ(r.left, window.left);
        EXPECT_EQ(r.top, window.top);
        EXPECT_EQ(r.right, window.right);
        EXPECT_EQ(r.bottom, window.bottom);
        // Index 2 is the selected tab. Removing it does not pass the selection on to a neighbour.
        EXPECT_TRUE(Send(d, 150, TCM_DELETEITEM, 2));
        EXPECT_EQ(Send(d, 150, TCM_GETCURSEL), -1) << "the selected tab went";
        EXPECT_TRUE(Send(d, 150, TCM_DELETEALLITEMS));
        EXPECT_EQ(Send(d, 150, TCM_GETITEMCOUNT), 0);
        DestroyWindow(d);
    });
}

TEST_F(Controls, EditTyping) {
    Run([](HMODULE lib) {
        const HWND d = MakeDialog(lib);
        ASSERT_NE(d, 0u);
        const HWND edit = GetDlgItem(d, 120);
        EXPECT_EQ(Send(d, 120, EM_GETLIMITTEXT), kEditDefaultLimit);
        // 0 and -1 select the whole text, here the three characters abc. The 9s below would still
        // be there if the control wrote no answer.
        Send(d, 120, EM_SETSEL, 0, -1);
        DWORD from = 9, to = 9;
        Send(d, 120, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        EXPECT_EQ(from, 0u);
        EXPECT_EQ(to, 3u);
        // Typing replaces the selection; backspace and delete take one character.
        Send(d, 120, WM_CHAR, 'q');
        EXPECT_EQ(TextOf(d, 120), "q");
        Send(d, 120, WM_CHAR, 'r');
        // The field holds qr. Home puts the caret before the q, so Delete takes the q and leaves
        // the r.
        Send(d, 120, WM_KEYDOWN, VK_HOME);
        Send(d, 120, WM_KEYDOWN, VK_DELETE);
        EXPECT_EQ(TextOf(d, 120), "r");
        Send(d, 120, WM_KEYDOWN, VK_END);
        // Backspace arrives as a character in WM_CHAR, while Delete, which makes no character, is
        // handled as a key press.
        Send(d, 120, WM_CHAR, VK_BACK);
        EXPECT_EQ(TextOf(d, 120), "");
        EXPECT_TRUE(Send(d, 120, EM_GETMODIFY));
        // A number field refuses other characters; a read-only one everything.
        SetWindowLongA(edit, GWL_STYLE, GetWindowLongA(edit, GWL_STYLE) | ES_NUMBER);
        // The letter and the minus sign are dropped and the digits kept. The cast keeps a char
        // above 127 from being sign-extended in wParam.
        for (char c : std::string("4a2-")) Send(d, 120, WM_CHAR, static_cast<unsigned char>(c));
        EXPECT_EQ(TextOf(d, 120), "42");
        Send(d, 120, EM_SETREADONLY, TRUE);
        Send(d, 120, WM_CHAR, '7');
        EXPECT_EQ(TextOf(d, 120), "42");
        // Lowering the limit keeps longer text; typing then stops.
        Send(d, 120, EM_SETREADONLY, FALSE);
        // The field holds two characters and the limit is now 1: the text is not cut back, but
        // nothing more can be typed.
        Send(d, 120, EM_LIMITTEXT, 1);
        Send(d, 120, WM_CHAR, '7');
        EXPECT_EQ(TextOf(d, 120), "42");
        // A limit of 0 asks for the largest the control allows, not for an empty field.
        Send(d, 120, EM_LIMITTEXT, 0);
        EXPECT_GT(Send(d, 120, EM_GETLIMITTEXT), 0x7FFF0000);
        DestroyWindow(d);
    });
}

TEST_F(Controls, StaticImages) {
    Run([](HMODULE lib) {
        const HWND d = MakeDialog(lib);
        ASSERT_NE(d, 0u);
        const HBITMAP b = LoadBitmapA(lib, MAKEINTRESOURCEA(1));
        ASSERT_NE(b, 0u);
        // The picture the static shows from the start. Swapping it out hands it back to the
        // caller, so the handle is kept and deleted at the end along with b.
        const LRESULT old = Send(d, 111, STM_GETIMAGE, IMAGE_BITMAP);
        EXPECT_NE(old, 0);
        EXPECT_EQ(Send(d, 111, STM_SETIMAGE, IMAGE_BITMAP, b), old) << "answers the previous picture";
        EXPECT_EQ(Send(d, 111, STM_GETIMAGE, IMAGE_BITMAP), static_cast<LRESULT>(b));
        RECT r{};
        GetClientRect(GetDlgItem(d, 111), &r);
        EXPECT_EQ(r.right, 3);
        EXPECT_EQ(r.bottom, 2);
        EXPECT_EQ(Send(d, 111, STM_SETIMAGE, IMAGE_ICON, 5), 0) << "a bitmap static takes no icon";
        EXPECT_EQ(Send(d, 110, STM_SETIMAGE, IMAGE_BITMAP, b), 0) << "a text static takes no picture";
        EXPECT_EQ(Send(d, 110, STM_GETIMAGE, IMAGE_BITMAP), 0);
        // The window goes first, so that the control no longer uses either bitmap when it is
        // deleted.
        DestroyWindow(d);
        DeleteObject(b);
        DeleteObject(static_cast<HBITMAP>(old));
    });
}

}  // namespace

namespace {

// A control painted into a 32-bit memory bitmap through WM_PRINTCLIENT.
class Picture {
public:
    // Paints once, at construction. Later changes to the control do not show, so a comparison of
    // before and after needs two of these.
    explicit Picture(HWND control) {
        RECT r{};
        GetClientRect(control, &r);
        dc_ = CreateCompatibleDC(0);
        // At reads four bytes for each pixel and relies on this depth of 32 bits.
        bitmap_ = CreateBitmap(r.right, r.bottom, 1, 32, nullptr);
        old_ = SelectObject(dc_, bitmap_);
        SendMessageA(control, WM_PRINTCLIENT, static_cast<WPARAM>(dc_), 0);
        // Describes the pixels of bitmap_, so At may use it as long as that bitmap exists.
        platform::GetBitmapStorage(bitmap_, &storage_);
    }
    // The old bitmap is selected back first, because GDI does not delete a bitmap that is still
    // selected into a device context.
    ~Picture() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    // The pixel as a COLORREF (0x00BBGGRR).
    COLORREF At(int x, int y) const {
        // A COLORREF has a top byte of zero, so this answer cannot be mistaken for a colour. It
        // covers points outside the picture as well as absent storage.
        if (!storage_.bits || x < 0 || y < 0 || x >= storage_.width || y >= storage_.height) return 0xFFFFFFFF;
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(storage_.bits) + size_t(y) * storage_.stride + size_t(x) * 4, 4);
        // The stored pixel has red in bits 16 to 23 and blue lowest, the reverse of a COLORREF, so
        // the two change places: 0x102030 becomes 0x302010.
        return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    }

private:
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ old_ = 0;
    platform::BitmapStorage storage_;
};

TEST_F(Controls, PaintWithTheSystemColours) {
    Run([](HMODULE lib) {
        const HWND d = MakeDialog(lib);
        ASSERT_NE(d, 0u);
        CheckDlgButton(d, 101, BST_CHECKED);
        Send(d, 130, LB_SETCURSEL, 0);
        const int faceIndex = COLOR_BTNFACE;
        // The system colours are not part of the dialog and outlast it, so the face colour is kept
        // and put back at the end.
        const COLORREF oldFace = GetSysColor(COLOR_BTNFACE);
        // A light and a dark face: passing with both shows that the controls follow a change of
        // the colour and do not stay with an earlier one.
        for (const COLORREF face : {COLORREF(0xC0C0C0), COLORREF(0x606060)}) {
            SCOPED_TRACE(face);
            ASSERT_TRUE(SetSysColors(1, &faceIndex, &face));
            const COLORREF text = GetSysColor(COLOR_BTNTEXT);
            const COLORREF window = GetSysColor(COLOR_WINDOW);
            const COLORREF selection = GetSysColor(COLOR_HIGHLIGHT);
            // One pixel of each control that shows which colour it paints with.
            struct Case {
                int id;
                // A negative y is a code, not a row: -1 stands for the middle and -2 for two rows
                // up from the bottom edge. It is resolved against the control's height when the
                // row is checked.
                int x, y;
                COLORREF colour;
            };
            // The picture's colour is the one written as a number: it comes from the bitmap's own
            // pixels and must not follow the system colours.
            const Case kCases[] = {
                {IDCANCEL, 4, 3, face},     // inside a push button's edges
                {100, 2, 30, face},         // inside a group box
                {101, 6, -1, text},         // the mark of a checked box (row: the middle)
                {101, 2, -1, window},       // the box around the mark
                {110, 39, 1, face},         // past a label's text
                {111, 0, 0, 0x302010},      // the picture: bitmap 2's top-left (RGB 10 20 30)
                {120, 60, -1, window},      // an edit's field past its text
                {130, 40, 2, selection},    // the selected list row
                {130, 40, -2, window},      // the list below its rows
                {160, 1, 1, face},          // the trackbar's ground
            };
            for (const Case& c : kCases) {
                SCOPED_TRACE(c.id);
                const HWND control = GetDlgItem(d, c.id);
                RECT r{};
                GetClientRect(control, &r);
                const Picture p(control);
                // With a height of 20, -1 gives row 10 and -2 gives row 18.
                const int y = c.y == -1 ? r.bottom / 2 : c.y == -2 ? r.bottom - 2 : c.y;
                EXPECT_EQ(p.At(c.x, y), c.colour) << c.x << "," << y;
            }
            // The trackbar's thumb moves with the position.
            const Picture before(GetDlgItem(d, 160));
            RECT thumb{};
            // Measured at position 100, before the thumb moves to 400. The same pixel then shows
            // the thumb in the first picture and what lay behind it in the second.
            Send(d, 160, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
            Send(d, 160, TBM_SETPOS, TRUE, 400);
            const Picture after(GetDlgItem(d, 160));
            EXPECT_NE(before.At(thumb.left, thumb.top), after.At(thumb.left, thumb.top));
            // Back to 100, so that the pass with the second face colour starts from the same
            // place.
            Send(d, 160, TBM_SETPOS, TRUE, 100);
        }
        SetSysColors(1, &faceIndex, &oldFace);
        DestroyWindow(d);
    });
}

}  // namespace
