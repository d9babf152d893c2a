// Property sheets: when pages are made, the order of the notifications, the
// pages' refusals, Apply's enabling, the modal answers and page release.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/win32.h"
#include "platform/shell/propsheet.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::testing::TestMachine;
using platform::testing::TestProcess;

// Drives property sheets with up to three pages that share one dialog procedure and one callback.
// Each page is known by the index in its lParam; it looks up its answers in the PageScript behind
// gScript and appends what it hears to that script's log. A test sets the script, opens a sheet,
// sends it messages or button presses, and compares the log gathered since the last takeLog. The
// fixture sets gScript before the test body and clears it afterwards, so a sheet must be gone
// before its test ends.
constexpr int kPages = 3;

// What each page answers; the log of what each page heard.
struct PageScript {
    // Indexed by the page's lParam, like the other arrays here. Non-zero refuses to let the page
    // be left.
    LRESULT killAnswer[kPages] = {};
    LRESULT applyAnswer[kPages] = {};
    // A message the page sends its sheet while it applies (0: none), with its wParam.
    UINT applyMessage[kPages] = {};
    WPARAM applyWParam[kPages] = {};
    // Makes pageCallback answer 0 to PSPCB_CREATE, so the page gets no window.
    bool refuseCreate[kPages] = {};
    HWND owner = 0;
    // Stays -1 until a page hears PSN_RESET while owner is set, so a reset that never came is not
    // mistaken for a disabled owner (0).
    int ownerEnabledAtReset = -1;
    // Counts rather than flags, so that a page released twice shows up as 2.
    int released[kPages] = {};
    std::vector<std::string> log;
};
// The dialog procedure and the page callback are plain functions and reach the script through this
// pointer. They use it without a null check.
PageScript* gScript = nullptr;

// A negative value means that the format takes only the page, so a value to be logged must be zero
// or more: "p%d apply %ld" with page 0 and value 1 gives "p0 apply 1".
void note(const char* format, int page, long value = -1) {
    char line[64];
    if (value < 0) {
        std::snprintf(line, sizeof line, format, page);
    } else {
        std::snprintf(line, sizeof line, format, page, value);
    }
    gScript->log.push_back(line);
}

// WM_INITDIALOG passes the page's description, whose own lParam is the index. The index is kept in
// DWLP_USER because later messages do not bring the description along.
INT_PTR recordingPage(HWND window, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        int page = static_cast<int>(reinterpret_cast<const PROPSHEETPAGEA*>(lParam)->lParam);
        SetWindowLongPtrA(window, DWLP_USER, page);
        note("p%d init", page);
        return TRUE;
    }
    if (message != WM_NOTIFY) return FALSE;
    // Only hdr may be read before the code is known: a WM_NOTIFY from a control need not carry the
    // lParam that follows it in PSHNOTIFY.
    const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
    int page = static_cast<int>(GetWindowLongPtrA(window, DWLP_USER));
    LRESULT answer = 0;
    switch (n->hdr.code) {
    case PSN_SETACTIVE:
        note("p%d setactive", page);
        break;
    case PSN_KILLACTIVE:
        note("p%d killactive", page);
        answer = gScript->killAnswer[page];
        break;
    case PSN_APPLY:
        note("p%d apply %ld", page, static_cast<long>(n->lParam));
        answer = gScript->applyAnswer[page];
        if (gScript->applyMessage[page]) {
            // Sent, not posted, so the sheet receives it while it is still waiting for this page's
            // answer to PSN_APPLY.
            SendMessageA(n->hdr.hwndFrom, gScript->applyMessage[page], gScript->applyWParam[page], 0);
        }
        break;
    case PSN_RESET:
        note("p%d reset", page);
        // The owner has to be sampled during the notification, since it is enabled again by the
        // time PropertySheetA returns.
        if (gScript->owner) gScript->ownerEnabledAtReset = IsWindowEnabled(gScript->owner) ? 1 : 0;
        break;
    default:
        return FALSE;
    }
    // The sheet takes the answer from this word; the TRUE below only says that the notification
    // was handled. Zero is written as well, so an earlier refusal cannot linger.
    SetWindowLongPtrA(window, DWLP_MSGRESULT, answer);
    return TRUE;
}

// Takes the index from the description and not from a window, because a page that was never shown
// is released too and has no window to ask.
UINT pageCallback(HWND, UINT message, PROPSHEETPAGEA* page) {
    int index = static_cast<int>(page->lParam);
    if (message == PSPCB_RELEASE) ++gScript->released[index];
    if (message == PSPCB_CREATE) return gScript->refuseCreate[index] ? 0 : 1;
    return 1;
}

constexpr HlxDialogItem kPageItems[] = {
    {100, "Button", "Option", 7, 7, 80, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0},
};
constexpr HlxDialogTemplate kPageTemplate =
    HLX_DIALOG_TEMPLATE(WS_CHILD | DS_CONTROL, 0, 0, 0, 200, 150, "Page", kPageItems);

struct PropertySheetTest : ::testing::Test {
    TestMachine machine;
    TestProcess process;
    PageScript script;
    PROPSHEETPAGEA pages[kPages]{};
    void SetUp() override {
        gScript = &script;
        for (int i = 0; i < kPages; ++i) {
            pages[i].dwSize = sizeof(PROPSHEETPAGEA);
            pages[i].dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK;
            pages[i].pResource = &kPageTemplate;
            pages[i].pfnDlgProc = recordingPage;
            pages[i].lParam = i;
            pages[i].pfnCallback = pageCallback;
        }
    }
    void TearDown() override { gScript = nullptr; }

    // The header points into the fixture's pages array, so count must not exceed kPages.
    // nStartPage stays zero, which opens the sheet on page 0.
    PROPSHEETHEADERA header(DWORD flags, UINT count = kPages) {
        PROPSHEETHEADERA h{};
        h.dwSize = sizeof h;
        h.dwFlags = PSH_PROPSHEETPAGE | flags;
        h.pszCaption = "Sheet";
        h.nPages = count;
        h.ppsp = pages;
        return h;
    }
    // The caller has to destroy the window, even after OK or Cancel has closed the sheet.
    HWND openModeless() {
        PROPSHEETHEADERA h = header(PSH_MODELESS);
        return static_cast<HWND>(PropertySheetA(&h));
    }
    static HWND currentPage(HWND sheet) { return static_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
    // Sends the sheet what a click would send, without going through the button, so it reaches the
    // sheet even when the button is disabled.
    static void press(HWND sheet, int button) { SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0); }
    static void pump() {
        MSG msg;
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    std::vector<std::string> takeLog() {
        std::vector<std::string> log = std::move(script.log);
        // A moved-from vector is valid but its contents are unspecified; clearing it makes the
        // next log start empty.
        script.log.clear();
        return log;
    }
};

using Log = std::vector<std::string>;

TEST_F(PropertySheetTest, PagesAreMadeWhenShownAndNotifiedInOrder) {
    process.run([&] {
        HWND sheet = openModeless();
        ASSERT_NE(sheet, 0u);
        // Only the start page has a window.
        EXPECT_EQ(takeLog(), (Log{"p0 init", "p0 setactive"}));
        HWND first = currentPage(sheet);
        ASSERT_NE(first, 0u);
        EXPECT_EQ(GetParent(first), sheet);

        ASSERT_TRUE(SendMessageA(sheet, PSM_SETCURSEL, 2, 0));
        // The old page is asked before the new page's window is made. Page 1 is passed over and
        // hears nothing.
        EXPECT_EQ(takeLog(), (Log{"p0 killactive", "p2 init", "p2 setactive"}));
        // The page that was left is hidden, not destroyed, which is why it still takes part in the
        // Apply below.
        EXPECT_FALSE(IsWindowVisible(first));

        // Apply: the current page is left first, then every page with a window applies.
        SendMessageA(sheet, PSM_CHANGED, static_cast<WPARAM>(currentPage(sheet)), 0);
        press(sheet, IDC_SHEET_APPLY);
        EXPECT_EQ(takeLog(), (Log{"p2 killactive", "p0 apply 0", "p2 apply 0"}));
        EXPECT_NE(currentPage(sheet), 0u);

        press(sheet, IDC_SHEET_OK);
        // Nothing has changed since the Apply, yet OK applies every page with a window again, now
        // with lParam 1.
        EXPECT_EQ(takeLog(), (Log{"p2 killactive", "p0 apply 1", "p2 apply 1"}));
        EXPECT_EQ(currentPage(sheet), 0u);  // closed: its owner destroys it
        DestroyWindow(sheet);
        // Page 1 never had a window, but its release is expected as well.
        for (int i = 0; i < kPages; ++i) EXPECT_EQ(script.released[i], 1) << i;
    });
}

// The sheet keeps a change mark for each page, and Apply stays enabled while at least one mark is
// left.
TEST_F(PropertySheetTest, ApplyFollowsThePagesChanges) {
    process.run([&] {
        HWND sheet = openModeless();
        HWND apply = GetDlgItem(sheet, IDC_SHEET_APPLY);
        ASSERT_NE(apply, 0u);
        EXPECT_FALSE(IsWindowEnabled(apply));
        HWND page0 = currentPage(sheet);
        SendMessageA(sheet, PSM_CHANGED, static_cast<WPARAM>(page0), 0);
        EXPECT_TRUE(IsWindowEnabled(apply));
        SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
        HWND page1 = currentPage(sheet);
        SendMessageA(sheet, PSM_CHANGED, static_cast<WPARAM>(page1), 0);
        // Still one page with changes.
        SendMessageA(sheet, PSM_UNCHANGED, static_cast<WPARAM>(page0), 0);
        EXPECT_TRUE(IsWindowEnabled(apply));
        SendMessageA(sheet, PSM_UNCHANGED, static_cast<WPARAM>(page1), 0);
        EXPECT_FALSE(IsWindowEnabled(apply));
        // A disabled Apply does nothing.
        takeLog();
        // The command arrives although the button is disabled, so the sheet itself has to ignore
        // it.
        press(sheet, IDC_SHEET_APPLY);
        EXPECT_TRUE(takeLog().empty());
        // A successful Apply leaves nothing to apply.
        SendMessageA(sheet, PSM_CHANGED, static_cast<WPARAM>(page1), 0);
        press(sheet, IDC_SHEET_APPLY);
        EXPECT_FALSE(IsWindowEnabled(apply));
        DestroyWindow(sheet);
    });
}

// OK is pressed with page 1 current and page 0 already built, so the full order is page 1
// killactive, page 0 apply, page 1 apply. Each case cuts that sequence at a different point.
TEST_F(PropertySheetTest, PagesThatRefuse) {
    struct Case {
        const char* name;
        int refusingPage;
        LRESULT killAnswer, applyAnswer;
        Log expected;
        bool open;        // the sheet stays open after OK
        int currentAfter;  // the page shown afterwards
    };
    // In the second case page 1 hears killactive twice: once before the applying starts and once
    // when the sheet moves to page 0. Page 0 has its window already, so it logs setactive without
    // init.
    const Case cases[] = {
        {"kill refused keeps the page and stops OK", 1, TRUE, 0, {"p1 killactive"}, true, 1},
        {"invalid shows the refusing page", 0, 0, PSNRET_INVALID, {"p1 killactive", "p0 apply 1", "p1 killactive",
                                                                    "p0 setactive"}, true, 0},
        {"invalid, no page change", 0, 0, PSNRET_INVALID_NOCHANGEPAGE, {"p1 killactive", "p0 apply 1"}, true, 1},
        {"all agree", 0, 0, PSNRET_NOERROR, {"p1 killactive", "p0 apply 1", "p1 apply 1"}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the answers and log of the previous case; gScript still points at the same object.
        script = PageScript{};
        script.killAnswer[c.refusingPage] = c.killAnswer;
        script.applyAnswer[c.refusingPage] = c.applyAnswer;
        process.run([&] {
            HWND sheet = openModeless();
            SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
            HWND pageWindows[2] = {0, currentPage(sheet)};
            takeLog();
            press(sheet, IDC_SHEET_OK);
            EXPECT_EQ(takeLog(), c.expected);
            HWND current = currentPage(sheet);
            EXPECT_EQ(current != 0, c.open);
            if (c.currentAfter == 1) {
                EXPECT_EQ(current, pageWindows[1]);
            } else if (c.currentAfter == 0) {
                // Page 0's window is not recorded, so being open on some window other than page
                // 1's has to stand for it.
                EXPECT_NE(current, pageWindows[1]);
            }
            DestroyWindow(sheet);
        });
    }
}

// Page 1 has no window and is left out. No killactive is logged either, so unlike OK, Cancel does
// not ask the current page.
TEST_F(PropertySheetTest, CancelResetsOnlyPagesWithWindows) {
    process.run([&] {
        HWND sheet = openModeless();
        SendMessageA(sheet, PSM_SETCURSEL, 2, 0);
        takeLog();
        press(sheet, IDC_SHEET_CANCEL);
        EXPECT_EQ(takeLog(), (Log{"p0 reset", "p2 reset"}));
        EXPECT_EQ(currentPage(sheet), 0u);
        DestroyWindow(sheet);
    });
}

// Plays the tab control's part by hand: TCN_SELCHANGING asks the current page whether it may be
// left, and TCN_SELCHANGE shows the page now selected.
TEST_F(PropertySheetTest, TabSelectionAsksTheOldPage) {
    script.killAnswer[0] = TRUE;
    process.run([&] {
        HWND sheet = openModeless();
        HWND tab = static_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
        ASSERT_NE(tab, 0u);
        EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), kPages);
        takeLog();
        NMHDR changing{tab, IDC_SHEET_TAB, TCN_SELCHANGING};
        // The page refuses to go: the tab stays.
        EXPECT_NE(SendMessageA(sheet, WM_NOTIFY, IDC_SHEET_TAB, reinterpret_cast<LPARAM>(&changing)), 0);
        script.killAnswer[0] = FALSE;
        EXPECT_EQ(SendMessageA(sheet, WM_NOTIFY, IDC_SHEET_TAB, reinterpret_cast<LPARAM>(&changing)), 0);
        // TCM_SETCURSEL sends no notifications of its own, hence the hand-made one below. The
        // selection must move first, because an NMHDR carries no tab index.
        SendMessageA(tab, TCM_SETCURSEL, 1, 0);
        NMHDR changed{tab, IDC_SHEET_TAB, TCN_SELCHANGE};
        SendMessageA(sheet, WM_NOTIFY, IDC_SHEET_TAB, reinterpret_cast<LPARAM>(&changed));
        // The two killactive lines come from the two TCN_SELCHANGING messages; TCN_SELCHANGE does
        // not ask page 0 again.
        EXPECT_EQ(takeLog(), (Log{"p0 killactive", "p0 killactive", "p1 init", "p1 setactive"}));
        DestroyWindow(sheet);
    });
}

// The modal sheet's answer: posted presses play the user.
TEST_F(PropertySheetTest, ModalAnswers) {
    struct Case {
        const char* name;
        UINT firstMessage;  // posted to the sheet once it is built
        WPARAM firstWParam;
        UINT applyMessage;  // page 0 sends it while applying
        WPARAM applyWParam;
        // 1 once an Apply or OK went through, 0 if none did, or the restart code when a page asked
        // for it.
        intptr_t result;
        Log expected;
    };
    // The last case closes through Cancel and still answers 1, because its Apply had already
    // succeeded.
    const Case cases[] = {
        {"OK", PSM_PRESSBUTTON, PSBTN_OK, 0, 0, 1, {"p0 init", "p0 setactive", "p0 killactive", "p0 apply 1"}},
        {"Cancel", PSM_PRESSBUTTON, PSBTN_CANCEL, 0, 0, 0, {"p0 init", "p0 setactive", "p0 reset"}},
        {"restart asked while applying", PSM_PRESSBUTTON, PSBTN_OK, PSM_RESTARTWINDOWS, 0, ID_PSRESTARTWINDOWS,
         {"p0 init", "p0 setactive", "p0 killactive", "p0 apply 1"}},
        // A page may press Cancel from inside its own Apply: the press waits
        // until the Apply is over.
        {"cancel pressed while applying", PSM_APPLY, 0, PSM_PRESSBUTTON, PSBTN_CANCEL, 1,
         {"p0 init", "p0 setactive", "p0 killactive", "p0 apply 0", "p0 reset"}},
    };
    // The sheet callback is a plain function pointer, so its lambda cannot capture the case; a
    // static is reachable without a capture.
    static const Case* gCase;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = PageScript{};
        script.applyMessage[0] = c.applyMessage;
        script.applyWParam[0] = c.applyWParam;
        gCase = &c;
        process.run([&] {
            PROPSHEETHEADERA h = header(PSH_USECALLBACK, 1);
            h.pfnCallback = [](HWND sheet, UINT message, LPARAM) {
                // Posted, so that the press waits in the queue until the modal sheet runs its
                // message loop.
                if (message == PSCB_INITIALIZED) PostMessageA(sheet, gCase->firstMessage, gCase->firstWParam, 0);
                return 0;
            };
            EXPECT_EQ(PropertySheetA(&h), c.result);
            EXPECT_EQ(takeLog(), c.expected);
            // No DestroyWindow is needed here: the modal sheet has released its page by the time
            // it returns.
            EXPECT_EQ(script.released[0], 1);
        });
    }
}

TEST_F(PropertySheetTest, ModalSheetDisablesItsOwner) {
    process.run([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "SheetOwner";
        RegisterClassA(&wc);
        script.owner = CreateWindowExA(0, "SheetOwner", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
        PROPSHEETHEADERA h = header(PSH_USECALLBACK, 1);
        h.hwndParent = script.owner;
        h.pfnCallback = [](HWND sheet, UINT message, LPARAM) {
            if (message == PSCB_INITIALIZED) PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
            return 0;
        };
        EXPECT_EQ(PropertySheetA(&h), 0);
        // 0 means the owner was found disabled while the sheet was still up.
        EXPECT_EQ(script.ownerEnabledAtReset, 0);
        EXPECT_TRUE(IsWindowEnabled(script.owner));
        DestroyWindow(script.owner);
    });
}

TEST_F(PropertySheetTest, PageHandlesAndTheirRelease) {
    script.refuseCreate[0] = true;
    process.run([&] {
        HPROPSHEETPAGE handles[kPages];
        UINT parentCount = 0;
        for (int i = 0; i < kPages; ++i) {
            // The counter follows the living pages: 3 after creation, 2 once the unused page is
            // destroyed, 0 when the sheet is gone.
            pages[i].dwFlags |= PSP_USEREFPARENT;
            pages[i].pcRefParent = &parentCount;
            handles[i] = CreatePropertySheetPageA(&pages[i]);
            ASSERT_NE(handles[i], nullptr);
        }
        EXPECT_EQ(parentCount, 3u);
        // A short description is refused.
        PROPSHEETPAGEA shortPage = pages[0];
        // 8 bytes cover only dwSize and dwFlags.
        shortPage.dwSize = 8;
        EXPECT_EQ(CreatePropertySheetPageA(&shortPage), nullptr);
        EXPECT_EQ(CreatePropertySheetPageA(nullptr), nullptr);

        // A page nobody took goes with its release call.
        EXPECT_TRUE(DestroyPropertySheetPage(handles[2]));
        EXPECT_EQ(script.released[2], 1);
        EXPECT_EQ(parentCount, 2u);

        PROPSHEETHEADERA h{};
        h.dwSize = sizeof h;
        // Without PSH_PROPSHEETPAGE the sheet reads phpage, an array of handles. nPages is 2
        // because the third handle is already destroyed.
        h.dwFlags = PSH_MODELESS;
        h.nPages = 2;
        h.phpage = handles;
        HWND sheet = static_cast<HWND>(PropertySheetA(&h));
        ASSERT_NE(sheet, 0u);
        // The start page refused its window: the next one shows.
        EXPECT_EQ(takeLog(), (Log{"p1 init", "p1 setactive"}));
        // The sheet owns its pages now.
        EXPECT_FALSE(DestroyPropertySheetPage(handles[0]));
        DestroyWindow(sheet);
        // Page 0 never got a window and is still released exactly once; the refused destroy call
        // above added nothing.
        EXPECT_EQ(script.released[0], 1);
        EXPECT_EQ(script.released[1], 1);
        EXPECT_EQ(parentCount, 0u);
    });
}

}  // namespace
