// What the pages share beyond their classes: the dialog procedure's care of
// a page's background picture, the paint helper and context help.
#include <gtest/gtest.h>

#include <iterator>

#include "pages/common/drawing.h"
#include "pages/common/page.h"
#include "pages/common/page_help.h"
#include "pages/tests/page_sheet.h"

namespace {

using pages::PropertyPage;

constexpr COLORREF kMarker = 0x00123456;
// The test library's picture is grey 14 of 15 at its top left; tinted for a
// face it is 14 * 17 * face / 192.
constexpr COLORREF kGreyForLightFace = 0x00EEEEEE;  // face 0xC0C0C0
constexpr COLORREF kGreyForDarkFace = 0x00777777;   // face 0x606060
constexpr COLORREF kLightFace = 0x00C0C0C0;
constexpr COLORREF kDarkFace = 0x00606060;

constexpr HlxDialogItem kPageControls[] = {
    {201, WC_BUTTONA, "A", 10, 10, 60, 12, WS_VISIBLE, 0},
    {202, WC_BUTTONA, "In the frame", 20, 40, 50, 10, BS_AUTOCHECKBOX | WS_VISIBLE, 0},
    {203, WC_STATICA, "", 10, 30, 120, 40, WS_VISIBLE, 0},
    {204, WC_BUTTONA, "", 10, 80, 30, 10, BS_AUTOCHECKBOX | WS_VISIBLE, 0},
    {205, WC_STATICA, "Its label", 50, 80, 40, 10, WS_VISIBLE, 0},
};
constexpr HlxDialogTemplate kPageTemplate =
    HLX_DIALOG_TEMPLATE(WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 0, 200, 120, "Page", kPageControls);

constexpr pages::PageClass kPlainPage = {1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

intptr_t eraseNothing(PropertyPage* p, WPARAM, LPARAM) {
    pages::SetMessageResult(p, TRUE);
    return TRUE;
}
constexpr pages::MessageMapEntry kOwnEraseMap[] = {{WM_ERASEBKGND, 0, 0, 0, eraseNothing}};
constexpr pages::PageClass kOwnErasePage = {1,       kOwnEraseMap, 1,       nullptr, nullptr,
                                            nullptr, nullptr,      nullptr, nullptr};

void setFace(COLORREF face) {
    const INT index = COLOR_BTNFACE;
    SetSysColors(1, &index, &face);
}

HWND makeDialog(PropertyPage* page) {
    return CreateDialogIndirectParamA(0, &kPageTemplate, 0, pages::PageDialogProc,
                                      reinterpret_cast<LPARAM>(&page->psp));
}

// What the dialog's erase leaves near the top left of a bitmap first filled
// with the marker; `answer` gets the erase's answer.
COLORREF erasedCorner(HWND dialog, LRESULT* answer) {
    const RECT r = pages::testing::ClientOf(dialog);
    pages::testing::MarkedBitmap picture(r.right, r.bottom, kMarker);
    *answer = SendMessageA(dialog, WM_ERASEBKGND, static_cast<WPARAM>(picture.dc()), 0);
    return picture.At(2, 2);
}

struct PageHandlersTest : pages::testing::MachineTest {};

// The page is made under a light face and its dialog under a dark one: the
// picture is tinted again at dialog start, a page without one is erased by
// the dialog, and a row of the page's own answers first.
TEST_F(PageHandlersTest, BackgroundErasesTheDialog) {
    struct Case {
        const char* name;
        bool picture;
        const pages::PageClass* kind;
        COLORREF corner;
    };
    const Case cases[] = {
        {"picture", true, &kPlainPage, kGreyForDarkFace},
        {"no picture", false, &kPlainPage, kDarkFace},
        {"the page's own erase", true, &kOwnErasePage, kMarker},
    };
    process.run([&] {
        HMODULE pictures = LoadLibraryA("hlxqtstpage");
        ASSERT_NE(pictures, 0u);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            setFace(kLightFace);
            PropertyPage page;
            pages::PageBackground background;
            pages::PropertyPageInit(&page, c.kind, 0);
            if (c.picture) pages::PageUseBackground(&page, &background, pictures);
            setFace(kDarkFace);
            HWND dialog = makeDialog(&page);
            ASSERT_NE(dialog, 0u);
            LRESULT answer = 0;
            EXPECT_EQ(erasedCorner(dialog, &answer), c.corner);
            EXPECT_EQ(answer, TRUE);
            DestroyWindow(dialog);
            if (c.picture) pages::PageBackgroundFree(&background);
        }
        FreeLibrary(pictures);
    });
}

// A new button face reaches the picture through the system-colour notice;
// a palette notice leaves it as it is.
TEST_F(PageHandlersTest, BackgroundFollowsTheSystemColours) {
    process.run([&] {
        HMODULE pictures = LoadLibraryA("hlxqtstpage");
        ASSERT_NE(pictures, 0u);
        setFace(kLightFace);
        PropertyPage page;
        pages::PageBackground background;
        pages::PropertyPageInit(&page, &kPlainPage, 0);
        pages::PageUseBackground(&page, &background, pictures);
        HWND dialog = makeDialog(&page);
        ASSERT_NE(dialog, 0u);
        LRESULT answer = 0;
        EXPECT_EQ(erasedCorner(dialog, &answer), kGreyForLightFace);
        setFace(kDarkFace);  // tells every top-level window
        EXPECT_EQ(erasedCorner(dialog, &answer), kGreyForDarkFace);
        SendMessageA(dialog, WM_PALETTECHANGED, 0, 0);
        EXPECT_EQ(erasedCorner(dialog, &answer), kGreyForDarkFace);
        DestroyWindow(dialog);
        pages::PageBackgroundFree(&background);
        FreeLibrary(pictures);
    });
}

int gContentsCalls = 0;
void countContents(PropertyPage*, HDC dc) { gContentsCalls += dc ? 1 : 100; }
intptr_t paintCounted(PropertyPage* p, WPARAM, LPARAM) { return pages::PaintPage(p, countContents); }

// Both paint handlers take the update region back; only one with contents draws.
TEST_F(PageHandlersTest, PaintValidatesTheUpdateRegion) {
    using Handler = intptr_t (*)(PropertyPage*, WPARAM, LPARAM);
    struct Case {
        const char* name;
        Handler handler;
        int contentsCalls;
    };
    const Case cases[] = {{"contents", paintCounted, 1}, {"nothing", pages::PageOnPaintNothing, 0}};
    process.run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const pages::MessageMapEntry map[] = {{WM_PAINT, 0, 0, 0, c.handler}};
            const pages::PageClass kind = {1, map, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
            PropertyPage page;
            pages::PropertyPageInit(&page, &kind, 0);
            HWND dialog = makeDialog(&page);
            ASSERT_NE(dialog, 0u);
            UpdateWindow(dialog);
            gContentsCalls = 0;
            InvalidateRect(dialog, nullptr, FALSE);
            UpdateWindow(dialog);
            EXPECT_EQ(gContentsCalls, c.contentsCalls);
            RECT left{};
            EXPECT_FALSE(GetUpdateRect(dialog, &left, FALSE));
            DestroyWindow(dialog);
        }
    });
}

// The first area holding the point names the topic: the check box before
// the frame around it; a label counts only where labels join.
TEST_F(PageHandlersTest, HelpTopicOfThePoint) {
    constexpr pages::HelpArea kAreas[] = {{201, 1}, {202, 2}, {203, 3}, {204, 4, 205}};
    process.run([&] {
        PropertyPage page;
        pages::PropertyPageInit(&page, &kPlainPage, 0);
        HWND dialog = makeDialog(&page);
        ASSERT_NE(dialog, 0u);
        auto centre = [&](int id) {
            RECT r{};
            GetWindowRect(GetDlgItem(dialog, id), &r);
            return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        };
        RECT frame{};
        GetWindowRect(GetDlgItem(dialog, 203), &frame);
        RECT whole{};
        GetWindowRect(dialog, &whole);
        struct Case {
            const char* name;
            POINT at;
            int plain, joined;  // topics without and with joined labels
        };
        const Case cases[] = {
            {"button", centre(201), 1, 1},
            {"check box in the frame", centre(202), 2, 2},
            {"the frame alone", POINT{frame.right - 2, frame.bottom - 2}, 3, 3},
            {"label", centre(205), 9, 4},
            {"nothing", POINT{whole.right - 2, whole.bottom - 2}, 9, 9},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(pages::HelpTopicAt(dialog, c.at, kAreas, std::size(kAreas), 9, false), c.plain);
            EXPECT_EQ(pages::HelpTopicAt(dialog, c.at, kAreas, std::size(kAreas), 9, true), c.joined);
        }
        DestroyWindow(dialog);
    });
}

// The help file is the Windows directory's, when it is there; the topic's
// pop-up adds the base and is left out for no topic or no file.
TEST_F(PageHandlersTest, HelpFileBaseAndPopUp) {
    process.run([&] {
        HMODULE strings = LoadLibraryA("hlxqtstpage");
        ASSERT_NE(strings, 0u);
        HWND window = CreateWindowExA(0, WC_STATICA, "", WS_VISIBLE, 0, 0, 50, 50, 0, 0, 0, nullptr);
        pages::PageHelp help;
        pages::PageHelpInit(&help, strings, 8, 1);
        EXPECT_STREQ(help.file, "");
        EXPECT_EQ(help.base, 40);
        platform::user::ClearUserLog();
        pages::ShowHelpTopic(window, help, 3);
        EXPECT_TRUE(platform::user::HelpRequests().empty());

        pages::testing::HelpFile file("pagetest.hlp");
        pages::PageHelpInit(&help, strings, 8, 0);
        EXPECT_EQ(help.file, file.path());
        EXPECT_EQ(help.base, 0);
        pages::PageHelpInit(&help, strings, 8, 1);
        struct Case {
            int topic;
            bool asked;
        };
        for (const Case& c : {Case{3, true}, Case{0, true}, Case{-1, false}}) {
            SCOPED_TRACE(c.topic);
            platform::user::ClearUserLog();
            pages::ShowHelpTopic(window, help, c.topic);
            const auto requests = platform::user::HelpRequests();
            ASSERT_EQ(requests.size(), c.asked ? 1u : 0u);
            if (!c.asked) continue;
            EXPECT_EQ(requests[0].window, window);
            EXPECT_EQ(requests[0].file, file.path());
            EXPECT_EQ(requests[0].command, HELP_CONTEXTPOPUP);
            EXPECT_EQ(requests[0].data, static_cast<ULONG_PTR>(40 + c.topic));
        }
        DestroyWindow(window);
        FreeLibrary(strings);
    });
}

}  // namespace
