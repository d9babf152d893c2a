// The pages' tab control lets the page's picture show through its body:
// the control fills its body only when erased, and the page's binding
// answers that erase itself.
#include <gtest/gtest.h>

#include "pages/common/page.h"
#include "pages/tests/page_sheet.h"
#include "platform/testing/test_machine.h"

namespace {

constexpr COLORREF kMarker = 0x00123456;

// The tab control's client area drawn into a 32-bit bitmap first filled
// with the marker colour, by `draw`.
template <typename Draw>
COLORREF bodyPixelAfter(HWND tab, Draw draw) {
    const RECT r = pages::testing::ClientOf(tab);
    pages::testing::MarkedBitmap picture(r.right, r.bottom, kMarker);
    draw(picture.dc());
    // The middle of the body, well below the tab row.
    return picture.At(r.right / 2, r.bottom * 2 / 3);
}

TEST(PageTab, BodyShowsThePageThroughOnlyWhenBound) {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    process.run([] {
        HWND parent = CreateWindowExA(0, "Static", "", WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
        HWND tab = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 150, parent, 0, 0,
                                   nullptr);
        ASSERT_NE(tab, 0u);
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        auto paintOnly = [&](HDC dc) { SendMessageA(tab, WM_PRINTCLIENT, static_cast<WPARAM>(dc), 0); };
        auto eraseAndPaint = [&](HDC dc) {
            SendMessageA(tab, WM_ERASEBKGND, static_cast<WPARAM>(dc), 0);
            paintOnly(dc);
        };
        // Painting draws the tabs and the frame, not the body.
        EXPECT_EQ(bodyPixelAfter(tab, paintOnly), kMarker);
        // An unbound tab control fills its body when erased.
        EXPECT_EQ(bodyPixelAfter(tab, eraseAndPaint), face);
        // Bound as the pages bind it, the erase is answered and the body left alone.
        pages::PageTabCtrl bound;
        pages::PageTabCtrlInit(&bound);
        ASSERT_TRUE(pages::SubclassControl(&bound.control, tab));
        EXPECT_EQ(SendMessageA(tab, WM_ERASEBKGND, 0, 0), TRUE);
        EXPECT_EQ(bodyPixelAfter(tab, eraseAndPaint), kMarker);
        pages::UnsubclassControl(&bound.control);
        DestroyWindow(parent);
    });
}

}  // namespace
