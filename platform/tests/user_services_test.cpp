// Message boxes answered by the machine's user, help requests, the system
// colours, clipboard formats, update regions and global memory blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"

namespace {

using platform::testing::TestMachine;
namespace pu = platform::user;

// With nothing queued a box takes its default button; a queued answer is
// used when the box has that button, and used up either way.
TEST(MessageBoxes, AnswersComeFromTheQueueOrTheDefaultButton) {
    TestMachine machine;
    struct Case {
        UINT type;
        int queued;  // 0: nothing queued
        int answer;
    };
    // Rows are read back by position further down: shown[4] is the fifth row, the Yes/No box with
    // the question icon answered No. A row put in above it moves that index.
    const Case kCases[] = {
        {MB_OK, 0, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, 0, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, 0, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON3, 0, IDYES},  // past the last button: the first
        {MB_YESNO | MB_ICONQUESTION, IDNO, IDNO},
        {MB_RETRYCANCEL, IDCANCEL, IDCANCEL},
        {MB_OK, IDYES, IDOK},  // not one of its buttons
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDIGNORE, IDIGNORE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type);
        // Zero can mean nothing queued because button ids start at 1 (IDOK).
        if (c.queued) pu::QueueMessageBoxAnswer(c.queued);
        EXPECT_EQ(MessageBoxA(0x10, "text", "caption", c.type), c.answer);
        // The count is back at zero even for the MB_OK row with IDYES queued. An answer the box
        // has no button for is dropped, so it cannot leak into the next row's box.
        EXPECT_EQ(pu::QueuedMessageBoxAnswers(), 0u);
    }
    const std::vector<pu::MessageBoxShown> shown = pu::MessageBoxesShown();
    // One record per box, in the order they were answered. The list is taken before the calls
    // below add more boxes to the log.
    ASSERT_EQ(shown.size(), std::size(kCases));
    EXPECT_EQ(shown[4].owner, 0x10u);
    EXPECT_EQ(shown[4].text, "text");
    EXPECT_EQ(shown[4].caption, "caption");
    EXPECT_EQ(shown[4].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(shown[4].answer, IDNO);

    // The low bits of the type choose the button set, and 7 is past the last one. The result 0 is
    // no button id, so a caller can tell the refusal from an answer.
    EXPECT_EQ(MessageBoxA(0, nullptr, nullptr, 7), 0) << "no such button set";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MessageBoxA(0, nullptr, nullptr, MB_OK), IDOK);
    EXPECT_EQ(pu::MessageBoxesShown().back().caption, "Error") << "Windows' caption for a null one";

    // Answers queued for one machine do not carry over to the next.
    pu::QueueMessageBoxAnswer(IDCANCEL);
    // A copy by value, taken first, so that MachineInit is not handed something belonging to the
    // machine it replaces.
    const platform::MachineConfig same = machine.config();
    platform::MachineInit(same);
    EXPECT_EQ(pu::QueuedMessageBoxAnswers(), 0u);
    EXPECT_TRUE(pu::MessageBoxesShown().empty());
}

// Each help request is kept: file, command, data, and for the id-list
// commands the (control, topic) pairs up to the closing zero.
TEST(HelpRequests, EveryRequestIsKept) {
    TestMachine machine;
    // Two (control, topic) pairs, 1057 with 6 and 1062 with 1, then the zero pair that ends the
    // list. The record keeps four numbers, not six.
    const DWORD ids[] = {1057, 6, 1062, 1, 0, 0};
    EXPECT_TRUE(WinHelpA(0x20, "C:\\WINDOWS\\Help\\hlxq.hlp", HELP_CONTEXTPOPUP, 8));
    // For this command the data is the address of the id list cast to an integer, whereas the
    // popup request above passes the topic number 8 itself.
    EXPECT_TRUE(WinHelpA(0x20, "C:\\WINDOWS\\Help\\hlxq.hlp", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(ids)));
    EXPECT_TRUE(WinHelpA(0x20, nullptr, HELP_QUIT, 0));
    // A topic request needs a file name, while HELP_QUIT does without one. The refused request
    // leaves no record: four calls, three entries.
    EXPECT_FALSE(WinHelpA(0x20, nullptr, HELP_CONTEXT, 3));
    const std::vector<pu::HelpRequest> asked = pu::HelpRequests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].file, "C:\\WINDOWS\\Help\\hlxq.hlp");
    EXPECT_EQ(asked[0].command, HELP_CONTEXTPOPUP);
    EXPECT_EQ(asked[0].data, 8u);
    EXPECT_TRUE(asked[0].ids.empty());
    EXPECT_EQ(asked[1].ids, (std::vector<DWORD>{1057, 6, 1062, 1}));
    EXPECT_EQ(asked[2].command, HELP_QUIT);
}

// Global because a window procedure has no parameter through which the test could hand it a list.
// The test clears it before use.
std::vector<HWND> g_told;
LRESULT CALLBACK ColourListener(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_SYSCOLORCHANGE) g_told.push_back(w);
    return DefWindowProcA(w, m, wp, lp);
}

// The machine boots with the grey scheme; SetSysColors changes the table,
// tells every top-level window, and the colour's brush follows.
TEST(SystemColours, SetColoursReachTheTableTheWindowsAndTheBrushes) {
    TestMachine machine;
    struct Boot {
        int index;
        COLORREF colour;
    };
    // A COLORREF holds red in the low byte, then green, then blue, so 0x800000 is dark blue and
    // not dark red.
    const Boot kBoot[] = {
        {COLOR_BTNFACE, 0xC0C0C0}, {COLOR_BTNSHADOW, 0x808080}, {COLOR_BTNHIGHLIGHT, 0xFFFFFF},
        {COLOR_BTNTEXT, 0x000000}, {COLOR_WINDOW, 0xFFFFFF},    {COLOR_HIGHLIGHT, 0x800000},
    };
    for (const Boot& b : kBoot) EXPECT_EQ(GetSysColor(b.index), b.colour) << b.index;
    // Both ends of the index range are refused with 0. That is also the value of black, as
    // COLOR_BTNTEXT shows, so the result alone does not reveal a bad index.
    EXPECT_EQ(GetSysColor(-1), 0u);
    EXPECT_EQ(GetSysColor(kSysColorCount), 0u);
    const HBRUSH bootBrush = GetSysColorBrush(COLOR_BTNFACE);
    EXPECT_NE(bootBrush, 0u);
    EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), bootBrush) << "one brush per colour";

    g_told.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = ColourListener;
    wc.lpszClassName = "ColourListener";
    ASSERT_NE(RegisterClassA(&wc), 0);
    const HWND w = CreateWindowExA(0, "ColourListener", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    // Index 99 names no system colour. The call is still expected to succeed and to apply the
    // first pair.
    const INT indexes[] = {COLOR_BTNFACE, 99};
    const COLORREF colours[] = {0xFF606060, 0x123456};
    EXPECT_TRUE(SetSysColors(2, indexes, colours));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0x606060u) << "the top byte is no colour";
    // The window was created without WS_VISIBLE and hears of the change anyway, once for the whole
    // call and not once per pair.
    EXPECT_EQ(g_told, std::vector<HWND>{w});
    const HBRUSH faceBrush = GetSysColorBrush(COLOR_BTNFACE);
    // A changed colour comes with a different brush handle, so a handle fetched before
    // SetSysColors no longer stands for the current colour.
    EXPECT_NE(faceBrush, bootBrush);
    EXPECT_TRUE(DeleteObject(faceBrush));
    EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), faceBrush) << "the system's brush outlives DeleteObject";
    EXPECT_FALSE(SetSysColors(1, nullptr, colours));
    // The window goes before its class, since a class with a living window cannot be unregistered.
    DestroyWindow(w);
    UnregisterClassA("ColourListener", 0);

    const platform::MachineConfig same = machine.config();
    platform::MachineInit(same);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xC0C0C0u) << "a new machine boots with the scheme again";
}

// Registered formats share the registered messages' ids and names.
TEST(ClipboardFormats, OneIdPerNameSharedWithRegisteredMessages) {
    TestMachine machine;
    const UINT format = RegisterClipboardFormatA("Display Device");
    // Registered ids start at 0xC000, which keeps them clear of the predefined formats and of
    // ordinary message numbers.
    EXPECT_GE(format, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("DISPLAY DEVICE"), format);
    EXPECT_EQ(RegisterWindowMessageA("display device"), format);
    EXPECT_NE(RegisterClipboardFormatA("Other Format"), format);
    // Eight bytes hold seven characters and the terminating zero, so "Display Device" is cut to
    // "Display". The returned 7 does not count the zero.
    char name[8];
    EXPECT_EQ(GetClipboardFormatNameA(format, name, sizeof name), 7);
    EXPECT_STREQ(name, "Display");
    // CF_TEXT is a predefined format and has no registered name to return.
    EXPECT_EQ(GetClipboardFormatNameA(CF_TEXT, name, sizeof name), 0);
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    EXPECT_EQ(RegisterClipboardFormatA(nullptr), 0u);
}

// The update area is a region: validating part of it leaves the rest, and
// WM_PAINT waits while anything is left.
TEST(UpdateRegions, ValidatingPartLeavesTheRest) {
    TestMachine machine;
    // A pop-up without a frame: the client area is the full 100 x 100, and the rectangles below
    // need no offset.
    const HWND w = CreateWindowExA(0, "Plain", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0, nullptr);
    ASSERT_NE(w, 0u);
    struct Case {
        std::vector<RECT> invalid, valid;
        bool pending;
        RECT bounds;
    };
    // The bounds enclose what is left and can be larger than it. In the fourth row the squares
    // (0,0)-(20,20) and (10,10)-(30,30) overlap; validating the first leaves an L shape, whose
    // bounds are still (10,10)-(30,30).
    const Case kCases[] = {
        {{{10, 10, 50, 50}}, {{10, 10, 30, 50}}, true, {30, 10, 50, 50}},
        {{{10, 10, 50, 50}}, {{10, 10, 30, 50}, {30, 10, 50, 50}}, false, {}},
        {{{0, 0, 20, 20}, {80, 80, 100, 100}}, {{0, 0, 20, 20}}, true, {80, 80, 100, 100}},
        {{{0, 0, 20, 20}, {10, 10, 30, 30}}, {{0, 0, 20, 20}}, true, {10, 10, 30, 30}},
        {{{90, 90, 200, 200}}, {}, true, {90, 90, 100, 100}},  // cut to the client area
        {{{200, 200, 300, 300}}, {}, false, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "case with " << c.invalid.size() << " invalidations");
        // A null rectangle validates the whole client area, so neither the row before nor the
        // window's first paint counts in this one.
        ValidateRect(w, nullptr);
        for (const RECT& r : c.invalid) InvalidateRect(w, &r, FALSE);
        for (const RECT& r : c.valid) ValidateRect(w, &r);
        // Filled with ones so that the all-zero rectangle expected when nothing is pending must
        // have been written by the call.
        RECT bounds{1, 1, 1, 1};
        EXPECT_EQ(GetUpdateRect(w, &bounds, FALSE), c.pending ? TRUE : FALSE);
        EXPECT_EQ(std::memcmp(&bounds, &c.bounds, sizeof bounds), 0)
            << bounds.left << "," << bounds.top << "," << bounds.right << "," << bounds.bottom;
        MSG msg{};
        // WM_PAINT is made from the update area when the queue is asked, so peeking without
        // removing it shows whether an area is left.
        EXPECT_EQ(PeekMessageA(&msg, w, WM_PAINT, WM_PAINT, PM_NOREMOVE), c.pending ? TRUE : FALSE);
    }

    // The region itself, and a region's worth invalidated and validated.
    ValidateRect(w, nullptr);
    const RECT a{0, 0, 10, 10}, b{50, 50, 60, 60};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    const HRGN region = CreateRectRgn(0, 0, 0, 0);
    // Two squares that do not touch cannot be one rectangle, hence COMPLEXREGION.
    EXPECT_EQ(GetUpdateRgn(w, region, FALSE), COMPLEXREGION);
    std::vector<RECT> rects;
    ASSERT_TRUE(pu::RegionRects(region, &rects));
    EXPECT_EQ(rects.size(), 2u);
    EXPECT_TRUE(ValidateRgn(w, region));
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
    // Validating did not use up the caller's region: the same handle brings both squares back.
    EXPECT_TRUE(InvalidateRgn(w, region, FALSE));
    EXPECT_EQ(GetUpdateRgn(w, region, FALSE), COMPLEXREGION);
    PAINTSTRUCT ps{};
    ASSERT_NE(BeginPaint(w, &ps), 0u);
    // rcPaint is the box around both squares, (0,0)-(60,60). BeginPaint also validates the area,
    // which is why the region is empty afterwards.
    EXPECT_EQ(ps.rcPaint.right, 60);
    EndPaint(w, &ps);
    EXPECT_EQ(GetUpdateRgn(w, region, FALSE), NULLREGION);
    DeleteObject(region);
    DestroyWindow(w);
}

// Fixed blocks are their own address; moveable ones are reached through
// GlobalLock, which counts; a freed or made-up handle is refused.
TEST(GlobalMemory, BlocksLockCountAndFree) {
    TestMachine machine;
    struct Case {
        UINT flags;
        SIZE_T bytes;
        bool moveable;
    };
    // GPTR is a fixed block and GHND a moveable one, both zero-filled. The last row asks for no
    // bytes and must still lock to a non-null pointer.
    const Case kCases[] = {
        {GMEM_FIXED, 16, false}, {GPTR, 300, false}, {GHND, 1000, true}, {GMEM_MOVEABLE, 0, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << std::dec << c.bytes);
        const HGLOBAL h = GlobalAlloc(c.flags, c.bytes);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(GlobalSize(h), c.bytes);
        auto* p = static_cast<uint8_t*>(GlobalLock(h));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(PtrToUlong32(p) == h, !c.moveable);
        // Handles are 32 bits wide, so a fixed block can be its own handle only if its address
        // lies below 4 GB.
        EXPECT_LT(reinterpret_cast<uintptr_t>(p), uintptr_t{1} << 32);
        // The zero fill has to be checked before the memset below overwrites the block.
        if (c.flags & GMEM_ZEROINIT) {
            for (SIZE_T i = 0; i < c.bytes; ++i) ASSERT_EQ(p[i], 0) << i;
        }
        if (c.bytes) std::memset(p, 0xAB, c.bytes);
        EXPECT_EQ(GlobalHandle(p), h);
        // The first lock was taken above, so this one makes the count 2. The first unlock leaves 1
        // and returns TRUE; the second reaches 0 and returns FALSE with ERROR_SUCCESS, which is
        // how a caller tells it from a failure.
        if (c.moveable) {
            EXPECT_EQ(GlobalLock(h), p);
            EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
            EXPECT_TRUE(GlobalUnlock(h));
            EXPECT_FALSE(GlobalUnlock(h));
            EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "unlocked now";
        }
        // One unlock too many for a moveable block. A fixed block gets the same answer at its
        // first unlock, since its GlobalLock is not counted.
        EXPECT_FALSE(GlobalUnlock(h));
        EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
        // GlobalFree returns 0 on success and the handle itself on failure.
        EXPECT_EQ(GlobalFree(h), 0u);
        EXPECT_EQ(GlobalFree(h), h) << "already freed";
        EXPECT_EQ(GlobalLock(h), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GlobalSize(h), 0u);
        EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
    }
    EXPECT_EQ(GlobalAlloc(0x8000, 10), 0u) << "unknown flags";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GlobalLock(0x1234), nullptr);
}

}  // namespace
