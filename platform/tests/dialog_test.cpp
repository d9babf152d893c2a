// The dialog manager: modal and modeless dialogs from a library's template,
// the keys a dialog takes, the default handling, and the calls on a
// dialog's controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;

// What the dialog procedure saw: commands (id, code).
struct Seen {
    std::vector<std::pair<int, int>> commands;
    // No test passes -1, so this value means WM_INITDIALOG has not come.
    LPARAM initParam = -1;
    HWND initFocus = 0;
    // Starts true so that a dialog which never checks its owner fails the test that expects false.
    bool ownerEnabledInside = true;
    // Set before the dialog is made; zero skips the check of the owner.
    HWND owner = 0;
    INT_PTR endWith = 0;  // nonzero: end the dialog at the first command
    LRESULT notifyResult = 0;
    bool answerNotify = false;
};
// A dialog procedure is a plain function with nowhere to capture a test's locals, so its record is
// global. SetUp gives each test a fresh one.
Seen g_seen;

// Returns TRUE for what it has handled and FALSE to leave a message to the dialog manager's
// default handling. It takes its orders from g_seen, so a test fills in `endWith`, `owner` or
// `answerNotify` before the message arrives.
INT_PTR CALLBACK RecordingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        g_seen.initParam = lParam;
        g_seen.initFocus = static_cast<HWND>(wParam);
        if (g_seen.owner) g_seen.ownerEnabledInside = IsWindowEnabled(g_seen.owner) != FALSE;
        // TRUE lets the dialog manager put the focus on the control named in wParam.
        return TRUE;
    case WM_COMMAND:
        g_seen.commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        // Modeless tests leave `endWith` at zero, so their dialogs live on through many commands.
        if (g_seen.endWith) EndDialog(dialog, g_seen.endWith);
        return TRUE;
    case WM_NOTIFY:
        if (!g_seen.answerNotify) return FALSE;
        // The procedure's own return value says just whether the message was handled; the answer
        // for the sender travels in DWLP_MSGRESULT.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, g_seen.notifyResult);
        return TRUE;
    default: return FALSE;
    }
}

class Dialogs : public testing::Test {
protected:
    void SetUp() override { g_seen = Seen{}; }

    // Runs `body` as a process with the resource library loaded.
    void Run(const std::function<void(HMODULE)>& body) {
        process_.run([&] {
            const HMODULE lib = LoadLibraryA("hlxtestres");
            // An ASSERT leaves only the lambda it stands in. A failure here skips `body`, while
            // one inside `body` still comes back to FreeLibrary.
            ASSERT_NE(lib, 0u);
            body(lib);
            FreeLibrary(lib);
        });
    }

    // Declared before the process, so it is built first and destroyed last.
    TestMachine machine_;
    TestProcess process_;
};

TEST_F(Dialogs, ModalDialogRunsItsOwnLoop) {
    Run([](HMODULE lib) {
        const HWND owner = CreateWindowExA(0, "Owner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0,
                                           0, 0, nullptr);
        ASSERT_NE(owner, 0u);
        // DialogBoxParamA does not return until the dialog has ended, so everything the procedure
        // needs is set up before the call.
        g_seen.owner = owner;
        g_seen.endWith = 7;
        // Enter, posted as the keyboard would, reaches the loop: the default
        // push button's command ends the dialog.
        struct Poster {
            static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
                // Posted and not sent, so the key waits in the queue until the modal loop runs and
                // can turn it into a command. The message then goes on to RecordingDialog, which
                // ends the dialog with 7.
                if (message == WM_INITDIALOG) PostMessageA(dialog, WM_KEYDOWN, VK_RETURN, 0);
                return RecordingDialog(dialog, message, wParam, lParam);
            }
        };
        EXPECT_EQ(DialogBoxParamA(lib, MAKEINTRESOURCEA(129), owner, Poster::Proc, 42), 7);
        EXPECT_EQ(g_seen.initParam, 42);
        EXPECT_FALSE(g_seen.ownerEnabledInside) << "the owner takes no input while the dialog runs";
        // The owner was disabled during the dialog and has to be usable again once the call
        // returns.
        EXPECT_TRUE(IsWindowEnabled(owner));
        ASSERT_EQ(g_seen.commands.size(), 1u);
        // The second number is the notification code; BN_CLICKED is 0.
        EXPECT_EQ(g_seen.commands[0], std::make_pair(IDOK, 0));
        DestroyWindow(owner);
    });
}

TEST_F(Dialogs, ModalDialogFailures) {
    Run([](HMODULE lib) {
        // The two ways of making a dialog fail differently: the modal call gives -1, as 0 can be a
        // dialog's result, and the modeless call gives a null window.
        EXPECT_EQ(DialogBoxParamA(lib, MAKEINTRESOURCEA(999), 0, RecordingDialog, 0), -1);
        EXPECT_EQ(DialogBoxParamA(lib, MAKEINTRESOURCEA(10), 0, RecordingDialog, 0), -1) << "a string is no template";
        EXPECT_EQ(CreateDialogParamA(lib, MAKEINTRESOURCEA(999), 0, RecordingDialog, 0), 0u);
        // A quit met by the modal loop ends it and stays for the caller's loop.
        struct Quitter {
            static INT_PTR CALLBACK Proc(HWND, UINT message, WPARAM, LPARAM) {
                if (message == WM_INITDIALOG) PostQuitMessage(3);
                return FALSE;
            }
        };
        // 0 and not -1: the dialog was made, but a quit ended it before any EndDialog gave a
        // result.
        EXPECT_EQ(DialogBoxParamA(lib, MAKEINTRESOURCEA(129), 0, Quitter::Proc, 0), 0);
        // A dialog ended while it starts never shows and never waits for input.
        struct Refuser {
            static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM, LPARAM) {
                if (message == WM_INITDIALOG) EndDialog(dialog, 9);
                if (message == WM_SHOWWINDOW) ADD_FAILURE() << "shown";
                return FALSE;
            }
        };
        // Runs with Quitter's WM_QUIT still queued. The result is 9 and the quit is there
        // afterwards, so this dialog took nothing from the queue.
        EXPECT_EQ(DialogBoxParamA(lib, MAKEINTRESOURCEA(129), 0, Refuser::Proc, 0), 9);
        MSG msg{};
        // Takes the quit posted by Quitter out of the queue; its exit code 3 comes back in wParam.
        ASSERT_TRUE(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(msg.wParam, 3u);
    });
}

TEST_F(Dialogs, ModelessDialogMakesEveryControl) {
    Run([](HMODULE lib) {
        // Returns as soon as the window is made and runs no loop, so the checks below look at the
        // dialog from outside.
        const HWND dialog = CreateDialogParamA(lib, MAKEINTRESOURCEA(129), 0, RecordingDialog, 5);
        ASSERT_NE(dialog, 0u);
        EXPECT_FALSE(IsWindowVisible(dialog)) << "the template has no WS_VISIBLE";
        char name[32];
        ASSERT_TRUE(GetClassNameA(dialog, name, sizeof name));
        EXPECT_STREQ(name, WC_DIALOG);
        struct Row {
            int id;
            const char* cls;
            const char* text;
        };
        // One row per control checked: its id, the window class it must have and the text the
        // template gives it.
        const Row kRows[] = {
            {IDOK, "Button", "OK"},        {IDCANCEL, "Button", "Cancel"}, {101, "Button", "Check"},
            {104, "Button", ""},           {110, "Static", "Label"},       {111, "Static", ""},
            {120, "Edit", "abc"},          {130, "ListBox", ""},           {140, "ComboBox", ""},
            {150, WC_TABCONTROLA, ""},     {160, TRACKBAR_CLASSA, ""},
        };
        for (const Row& r : kRows) {
            SCOPED_TRACE(r.id);
            const HWND c = GetDlgItem(dialog, r.id);
            ASSERT_NE(c, 0u);
            EXPECT_EQ(GetDlgCtrlID(c), r.id);
            EXPECT_EQ(GetParent(c), dialog);
            ASSERT_TRUE(GetClassNameA(c, name, sizeof name));
            EXPECT_STREQ(name, r.cls);
            char text[32];
            GetDlgItemTextA(dialog, r.id, text, sizeof text);
            EXPECT_STREQ(text, r.text);
        }
        // A control's place and size are each dialog units through the
        // font's base units (the size is not the difference of mapped edges).
        RECT place{150, 5, 50, 14};
        // Each member is scaled by itself, left and right by the horizontal base unit over 4, top
        // and bottom by the vertical one over 8. That is why the width 50 and height 14 can stand
        // in the places of right and bottom.
        ASSERT_TRUE(MapDialogRect(dialog, &place));
        RECT ok{};
        GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
        POINT origin{0, 0};
        ClientToScreen(dialog, &origin);
        // GetWindowRect gives screen coordinates, so the dialog's client origin is taken off
        // before comparing with the template's place.
        EXPECT_EQ(ok.left - origin.x, place.left);
        EXPECT_EQ(ok.top - origin.y, place.top);
        EXPECT_EQ(ok.right - ok.left, place.right);
        EXPECT_EQ(ok.bottom - ok.top, place.bottom);
        // The picture static took bitmap 2 of the library and its 2 x 2 size.
        const HWND picture = GetDlgItem(dialog, 111);
        // The static keeps ownership of this handle. The test holds it just to see, after the
        // dialog is destroyed, that the bitmap is gone too.
        const auto loaded = static_cast<HBITMAP>(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
        EXPECT_EQ(GetObjectType(loaded), OBJ_BITMAP);
        RECT pr{};
        GetClientRect(picture, &pr);
        EXPECT_EQ(pr.right, 2);
        EXPECT_EQ(pr.bottom, 2);
        EXPECT_EQ(g_seen.initParam, 5);
        EXPECT_EQ(g_seen.initFocus, GetDlgItem(dialog, IDOK)) << "the first tab stop";
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDOK));
        EXPECT_EQ(GetDlgItem(dialog, 4242), 0u);
        EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
        // Ending a modeless dialog hides it; its owner destroys it.
        EXPECT_TRUE(ShowWindow(dialog, SW_SHOW) == FALSE);
        // The dialog was made visible just before, so the hidden state checked below is
        // EndDialog's doing.
        EXPECT_TRUE(EndDialog(dialog, 1));
        EXPECT_TRUE(IsWindow(dialog));
        EXPECT_FALSE(IsWindowVisible(dialog));
        DestroyWindow(dialog);
        // The window no longer exists, so there is no dialog to end.
        EXPECT_FALSE(EndDialog(dialog, 1));
        EXPECT_EQ(GetObjectType(loaded), 0u) << "the picture the static loaded went with it";
    });
}

TEST_F(Dialogs, ChildTemplateMakesAChildDialog) {
    Run([](HMODULE) {
        static constexpr HlxDialogItem kItems[] = {{7, WC_STATICA, "x", 0, 0, 10, 10, WS_VISIBLE, 0}};
        static constexpr HlxDialogTemplate kChild =
            HLX_DIALOG_TEMPLATE(WS_CHILD | WS_VISIBLE | DS_CONTROL, 0, 4, 8, 40, 40, "", kItems);
        // A WS_POPUP window without border or caption has its client origin at its own corner,
        // (100, 100), from which the child's expected place is counted.
        const HWND parent =
            CreateWindowExA(0, "Parent", "p", WS_POPUP | WS_VISIBLE, 100, 100, 300, 300, 0, 0, 0, nullptr);
        // The template comes from memory, so no library is needed and the module is 0.
        const HWND page = CreateDialogIndirectParamA(0, &kChild, parent, RecordingDialog, 0);
        ASSERT_NE(page, 0u);
        EXPECT_EQ(GetParent(page), parent);
        // Nobody called ShowWindow: WS_VISIBLE in the template is enough for a dialog.
        EXPECT_TRUE(IsWindowVisible(page));
        RECT r{};
        GetWindowRect(page, &r);
        const LONG units = GetDialogBaseUnits();
        EXPECT_EQ(r.left, 100 + LOWORD(units));  // 4 horizontal units = one average character
        EXPECT_EQ(r.top, 100 + HIWORD(units));   // 8 vertical units = one character height
        EXPECT_EQ(CreateDialogIndirectParamA(0, &kChild, 0, RecordingDialog, 0), 0u) << "a child needs a parent";
        // Only the signature differs from the template that has just worked, so the refusal must
        // come from it.
        HlxDialogTemplate damaged = kChild;
        damaged.signature = 0;
        EXPECT_EQ(CreateDialogIndirectParamA(0, &damaged, parent, RecordingDialog, 0), 0u);
        DestroyWindow(parent);
        // A child window is destroyed with its parent, so the page needs no call of its own.
        EXPECT_FALSE(IsWindow(page));
    });
}

TEST_F(Dialogs, KeysGiveCommands) {
    Run([](HMODULE lib) {
        const HWND dialog = CreateDialogParamA(lib, MAKEINTRESOURCEA(129), 0, RecordingDialog, 0);
        ASSERT_NE(dialog, 0u);
        ShowWindow(dialog, SW_SHOW);
        // One key press: the control with the focus, the control the message names, and the
        // command expected. The two ids differ in the last row, to show that the message's window
        // decides who gets the key.
        struct Case {
            const char* what;
            int focusId;
            int keyFor;  // the control the key message is for
            WPARAM key;
            int defaultId;  // DM_SETDEFID first when nonzero
            int command;    // 0: none
        };
        const Case kCases[] = {
            {"enter in the edit presses the default button", 120, 120, VK_RETURN, 0, IDOK},
            {"enter on a push button presses that one", IDCANCEL, IDCANCEL, VK_RETURN, 0, IDCANCEL},
            {"escape cancels", 120, 120, VK_ESCAPE, 0, IDCANCEL},
            {"a new default button", 120, 120, VK_RETURN, IDCANCEL, IDCANCEL},
            {"the trackbar keeps its arrows", 160, 160, VK_RIGHT, 0, 0},
            {"a key for the trackbar is the trackbar's wherever the focus is", IDOK, 160, VK_RIGHT, 0, 0},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.what);
            // The rows share one dialog, so the default button set by the fourth row stays for the
            // rest and is still IDCANCEL after the loop.
            if (c.defaultId) SendMessageA(dialog, DM_SETDEFID, c.defaultId, 0);
            SetFocus(GetDlgItem(dialog, c.focusId));
            g_seen.commands.clear();  // the focus moves tell the edit's EN_SETFOCUS and EN_KILLFOCUS
            // Built by hand and never queued, which lets a row name a window other than the one
            // with the focus.
            MSG msg{GetDlgItem(dialog, c.keyFor), WM_KEYDOWN, c.key, 0, 0, {0, 0}};
            // TRUE means that the call has dealt with the message, also when it passed the key on
            // to a control, so a message loop must not dispatch it again.
            EXPECT_TRUE(IsDialogMessageA(dialog, &msg));
            std::vector<std::pair<int, int>> expected;
            if (c.command) expected.emplace_back(c.command, BN_CLICKED);
            // The trackbar itself tells its parent nothing by WM_COMMAND.
            EXPECT_EQ(g_seen.commands, expected);
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, c.focusId)) << "no key here moves the focus";
        }
        // Each of the two VK_RIGHT rows moves the thumb one step: 0 to 1 to 2.
        EXPECT_EQ(SendDlgItemMessageA(dialog, 160, TBM_GETPOS, 0, 0), 2) << "both arrows reached the trackbar";
        // The low word is the default button's id and the high word says that there is one.
        EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDCANCEL, DC_HASDEFID));
        // Closing the dialog is cancelling it.
        g_seen.commands.clear();
        // `endWith` is zero here, so the cancel command is recorded and the dialog stays open for
        // the Tab check.
        SendMessageA(dialog, WM_CLOSE, 0, 0);
        EXPECT_EQ(g_seen.commands, (std::vector<std::pair<int, int>>{{IDCANCEL, BN_CLICKED}}));
        // Tab walks the tab stops; a message for another window is not the dialog's.
        SetFocus(GetDlgItem(dialog, IDOK));
        MSG tab{GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
        EXPECT_TRUE(IsDialogMessageA(dialog, &tab));
        // IDCANCEL is the tab stop after IDOK.
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDCANCEL));
        MSG other{GetDesktopWindow(), WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
        // FALSE leaves the message to the caller, who would then dispatch it in the usual way.
        EXPECT_FALSE(IsDialogMessageA(dialog, &other));
        DestroyWindow(dialog);
    });
}

TEST_F(Dialogs, NotificationAnswersComeFromTheMessageResult) {
    Run([](HMODULE lib) {
        const HWND dialog = CreateDialogParamA(lib, MAKEINTRESOURCEA(129), 0, RecordingDialog, 0);
        ASSERT_NE(dialog, 0u);
        // SendMessageA returns only after the procedure is done, so a header on the stack lives
        // long enough.
        NMHDR header{dialog, 0, 0};
        g_seen.answerNotify = true;
        g_seen.notifyResult = 77;
        EXPECT_EQ(SendMessageA(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)), 77);
        g_seen.answerNotify = false;
        // `notifyResult` is still 77, but the procedure returns FALSE before it stores it, so the
        // sender gets the default 0.
        EXPECT_EQ(SendMessageA(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)), 0);
        EXPECT_EQ(GetWindowLongPtrA(dialog, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&RecordingDialog));
        SetWindowLongPtrA(dialog, DWLP_USER, 0x1234);
        EXPECT_EQ(GetWindowLongPtrA(dialog, DWLP_USER), 0x1234);
        DestroyWindow(dialog);
    });
}

TEST_F(Dialogs, ItemNumbers) {
    Run([](HMODULE lib) {
        const HWND dialog = CreateDialogParamA(lib, MAKEINTRESOURCEA(129), 0, RecordingDialog, 0);
        ASSERT_NE(dialog, 0u);
        // `value` is unsigned for signed rows too: -45 is compared by its bits, as 4294967251.
        struct Case {
            const char* text;
            BOOL isSigned;
            UINT value;
            BOOL translated;
        };
        // The rows stand on both sides of the limits: 4294967295 is the largest unsigned number,
        // 2147483647 the largest signed and -2147483648 the smallest. A text that does not convert
        // gives 0, the same number as a real "0", so only the flag tells them apart.
        const Case kCases[] = {
            {"123", FALSE, 123, TRUE},
            {" -45 ", TRUE, static_cast<UINT>(-45), TRUE},
            {"-45", FALSE, 0, FALSE},
            {"4294967295", FALSE, 4294967295u, TRUE},
            {"4294967296", FALSE, 0, FALSE},
            {"2147483647", TRUE, 2147483647u, TRUE},
            {"2147483648", TRUE, 0, FALSE},
            {"-2147483648", TRUE, 0x80000000u, TRUE},
            {"12a", FALSE, 0, FALSE},
            {"", FALSE, 0, FALSE},
            {"-", TRUE, 0, FALSE},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.text);
            ASSERT_TRUE(SetDlgItemTextA(dialog, 120, c.text));
            // 2 is neither TRUE nor FALSE, so a call that leaves the flag alone fails the check.
            BOOL translated = 2;
            EXPECT_EQ(GetDlgItemInt(dialog, 120, &translated, c.isSigned), c.value);
            EXPECT_EQ(translated, c.translated);
        }
        char text[16];
        SetDlgItemInt(dialog, 120, static_cast<UINT>(-5), TRUE);
        GetDlgItemTextA(dialog, 120, text, sizeof text);
        EXPECT_STREQ(text, "-5");
        // The same 32 bits without a sign: 4294967296 - 5 = 4294967291.
        SetDlgItemInt(dialog, 120, static_cast<UINT>(-5), FALSE);
        GetDlgItemTextA(dialog, 120, text, sizeof text);
        EXPECT_STREQ(text, "4294967291");
        // A short buffer gets a terminated cut.
        EXPECT_EQ(GetDlgItemTextA(dialog, 120, text, 4), 3u);
        EXPECT_STREQ(text, "429");
        // Starts as TRUE, so a missing control has to clear it.
        BOOL translated = TRUE;
        EXPECT_EQ(GetDlgItemInt(dialog, 4242, &translated, FALSE), 0u);
        EXPECT_FALSE(translated);
        DestroyWindow(dialog);
    });
}

TEST_F(Dialogs, ChecksAndRadioGroups) {
    Run([](HMODULE lib) {
        const HWND dialog = CreateDialogParamA(lib, MAKEINTRESOURCEA(129), 0, RecordingDialog, 0);
        ASSERT_NE(dialog, 0u);
        EXPECT_TRUE(CheckDlgButton(dialog, 101, BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(dialog, 101), BST_CHECKED);
        CheckDlgButton(dialog, IDOK, BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDOK), 0u) << "a push button has no check";
        // Checks 103 and clears the other buttons from 102 to 103. The range is given by ids, and
        // 101 lies outside it.
        EXPECT_TRUE(CheckRadioButton(dialog, 102, 103, 103));
        EXPECT_EQ(IsDlgButtonChecked(dialog, 102), 0u);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 103), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 101), BST_CHECKED) << "outside the range";
        // Clicking an automatic radio button clears the rest of its group only.
        SendDlgItemMessageA(dialog, 102, BM_CLICK, 0, 0);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 102), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 103), 0u);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 101), BST_CHECKED);
        // An automatic check box flips at each click.
        SendDlgItemMessageA(dialog, 101, BM_CLICK, 0, 0);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 101), 0u);
        // Two clicks, two commands: setting checks through CheckDlgButton and CheckRadioButton
        // tells the dialog nothing.
        EXPECT_EQ(g_seen.commands, (std::vector<std::pair<int, int>>{{102, BN_CLICKED}, {101, BN_CLICKED}}));
        DestroyWindow(dialog);
    });
}

TEST_F(Dialogs, DialogUnitsFollowTheFont) {
    Run([](HMODULE lib) {
        const HWND dialog = CreateDialogParamA(lib, MAKEINTRESOURCEA(129), 0, RecordingDialog, 0);
        ASSERT_NE(dialog, 0u);
        const LONG units = GetDialogBaseUnits();
        // The low word is the horizontal base unit, the high word the vertical one.
        const int bx = LOWORD(units), by = HIWORD(units);
        EXPECT_GT(bx, 3);
        EXPECT_GT(by, 8);
        // 4 horizontal or 8 vertical dialog units make one base unit, so this maps to {bx, by, 2 *
        // bx, 2 * by}.
        RECT r{4, 8, 8, 16};
        ASSERT_TRUE(MapDialogRect(dialog, &r));
        EXPECT_EQ(r.left, bx);
        EXPECT_EQ(r.top, by);
        EXPECT_EQ(r.right, 2 * bx);
        EXPECT_EQ(r.bottom, 2 * by);
        // The client area is the template's size.
        RECT client{};
        GetClientRect(dialog, &client);
        // The template's width and height in dialog units. With left and top at 0, right and
        // bottom map straight to the size in pixels.
        RECT size{0, 0, 215, 135};
        MapDialogRect(dialog, &size);
        EXPECT_EQ(client.right, size.right);
        EXPECT_EQ(client.bottom, size.bottom);
        RECT notDialog{1, 1, 1, 1};
        // A button has no dialog font to measure by, so the call refuses it.
        EXPECT_FALSE(MapDialogRect(GetDlgItem(dialog, IDOK), &notDialog));
        DestroyWindow(dialog);
    });
}

// The machine's user works a modal dialog: the input reaches its controls
// through the dialog's own loop.
TEST_F(Dialogs, TheUserWorksAModalDialog) {
    // Plays the user from inside the dialog as a chain of posted messages: WM_APP presses on the
    // trackbar's thumb, WM_APP + 2 drags and lets go, WM_APP + 3 clicks the edit, and WM_APP + 1
    // types. The numbers do not follow the order of the steps. Each step queues its input before
    // the next message, so the modal loop delivers that input first.
    struct User {
        // In screen coordinates, as the pointer functions take them.
        static POINT Centre(HWND d, int id) {
            RECT r{};
            GetWindowRect(GetDlgItem(d, id), &r);
            return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        }
        // Steps of the chain return at once, while WM_INITDIALOG and WM_COMMAND break out of the
        // switch and go on to RecordingDialog, so they are recorded as in the other tests.
        static INT_PTR CALLBACK Proc(HWND d, UINT m, WPARAM w, LPARAM l) {
            using namespace platform::user;
            switch (m) {
            // Posted, so the first step waits until the modal loop is running.
            case WM_INITDIALOG: PostMessageA(d, WM_APP, 0, 0); break;
            case WM_APP: {
                // Shown by now. Each step posts its input; the next step
                // comes after it, as keys go where the focus is then.
                RECT thumb{};
                // The rectangle is in the trackbar's client coordinates, so the point is converted
                // to the screen before the pointer goes there.
                SendDlgItemMessageA(d, 160, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
                POINT at{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
                ClientToScreen(GetDlgItem(d, 160), &at);
                UserMovesPointer(at.x, at.y);
                UserPressesButton();
                // The procedure keeps no state between steps, so the press position travels in
                // wParam and lParam, and the drag is measured from it.
                PostMessageA(d, WM_APP + 2, at.x, at.y);
                return TRUE;
            }
            case WM_APP + 2: {
                // The trackbar holds the mouse now: the drag goes on past its end.
                UserMovesPointer(static_cast<int>(w) + 400, static_cast<int>(l));
                UserReleasesButton();
                PostMessageA(d, WM_APP + 3, 0, 0);
                return TRUE;
            }
            case WM_APP + 3: {
                // Released: the click goes where the pointer is again.
                const POINT edit = Centre(d, 120);
                // Moves the focus to the edit, which reports EN_SETFOCUS. The typed letter must
                // then land after the "abc" from the template.
                UserClicks(edit.x, edit.y);
                PostMessageA(d, WM_APP + 1, 0, 0);
                return TRUE;
            }
            case WM_APP + 1:
                UserTypes("z");
                // Enter in the edit presses the default button, so the IDOK command comes after
                // the edit's change notifications.
                UserPressesKey(VK_RETURN);
                return TRUE;
            // Scroll codes are stored negated so that they cannot be taken for control ids; the
            // second number is the thumb position.
            case WM_HSCROLL: g_seen.commands.emplace_back(-LOWORD(w), HIWORD(w)); return TRUE;
            case WM_COMMAND:
                // The edit's own notifications arrive as WM_COMMAND as well and must not end the
                // dialog.
                if (LOWORD(w) == IDOK) {
                    char text[16];
                    GetDlgItemTextA(d, 120, text, sizeof text);
                    // The text is read while the edit still exists, and the result carries the
                    // verdict out: 100 for "abcz", 1 for anything else. EndDialog does not destroy
                    // the window on the spot, so the command still reaches RecordingDialog below
                    // and is recorded.
                    EndDialog(d, std::string(text) == "abcz" ? 100 : 1);
                }
                break;
            default: break;
            }
            return RecordingDialog(d, m, w, l);
        }
    };
    Run([](HMODULE lib) {
        EXPECT_EQ(DialogBoxParamA(lib, MAKEINTRESOURCEA(129), 0, User::Proc, 0), 100) << "the typing reached the edit";
        // Enter's character and key-up were still queued when the dialog
        // ended; they were for its windows, which are gone.
        MSG left{};
        while (PeekMessageA(&left, 0, 0, 0, PM_REMOVE)) EXPECT_FALSE(IsWindow(left.hwnd)) << left.message;
        // The whole history in order: the drag, the focus, the two notifications for one typed
        // letter, then the button. A repeated or misplaced message fails the comparison as surely
        // as a lost one.
        const std::vector<std::pair<int, int>> expected = {
            {-TB_THUMBTRACK, 100}, {-TB_THUMBPOSITION, 100}, {-TB_ENDTRACK, 0},  // dragged to the end of 0-100
            {120, EN_SETFOCUS},    {120, EN_UPDATE},         {120, EN_CHANGE},   {IDOK, BN_CLICKED},
        };
        EXPECT_EQ(g_seen.commands, expected);
    });
}

TEST_F(Dialogs, User32ExportsTheDialogCalls) {
    Run([](HMODULE) {
        const HMODULE user32 = GetModuleHandleA("user32");
        ASSERT_NE(user32, 0u);
        struct Row {
            const char* name;
            void* proc;
        };
        // The expected address is the function this test itself calls, so a name bound to a
        // different function fails as well as a missing one.
        const Row kRows[] = {
            {"DialogBoxParamA", reinterpret_cast<void*>(&DialogBoxParamA)},
            {"CreateDialogIndirectParamA", reinterpret_cast<void*>(&CreateDialogIndirectParamA)},
            {"DefDlgProcA", reinterpret_cast<void*>(&DefDlgProcA)},
            {"SendDlgItemMessageA", reinterpret_cast<void*>(&SendDlgItemMessageA)},
            {"LoadStringA", reinterpret_cast<void*>(&LoadStringA)},
            {"LoadBitmapA", reinterpret_cast<void*>(&LoadBitmapA)},
        };
        for (const Row& r : kRows)
            EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(user32, r.name)), r.proc) << r.name;
    });
}

}  // namespace
