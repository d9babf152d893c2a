// The drawing helpers on real bitmaps: masks, arrow buttons and embossed text.
#include <gtest/gtest.h>

#include <vector>

#include "pages/common/drawing.h"
#include "platform/testing/test_machine.h"

namespace {

// A COLORREF (0x00BBGGRR) as a 32-bit pixel (0x00RRGGBB).
uint32_t Pixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A 32-bit memory surface to draw on.
struct Surface {
    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ old = 0;
    // Describes the bitmap's own pixels, so at() and box() see whatever has been drawn since the
    // constructor ran. It is of use only while the bitmap exists.
    platform::BitmapStorage storage;
    Surface(int width, int height, uint32_t fill) {
        dc = CreateCompatibleDC(0);
        std::vector<uint32_t> pixels(static_cast<size_t>(width * height), fill);
        bitmap = CreateBitmap(width, height, 1, 32, pixels.data());
        // The DC's previous bitmap is kept because the destructor has to select it back: GDI does
        // not delete a bitmap properly while it is still selected into a DC.
        old = SelectObject(dc, bitmap);
        platform::GetBitmapStorage(bitmap, &storage);
    }
    ~Surface() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    uint32_t at(int x, int y) const {
        // The stride is in bytes, so a row of 320 bytes is 80 pixels. The mask drops the unused
        // top byte, which lets results be compared with plain 0xRRGGBB values.
        return static_cast<const uint32_t*>(storage.bits)[y * storage.stride / 4 + x] & 0xFFFFFF;
    }
    // The bounding box of the pixels of one colour; left > right when none.
    RECT box(uint32_t colour) const {
        // Starts inside out so that the first match sets all four sides. Unlike an ordinary RECT,
        // right and bottom are the last matching pixels themselves: a single match at (3, 4) gives
        // {3, 4, 3, 4}.
        RECT r{storage.width, storage.height, -1, -1};
        for (int y = 0; y < storage.height; ++y) {
            for (int x = 0; x < storage.width; ++x) {
                if (at(x, y) != colour) continue;
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x);
                r.bottom = std::max<LONG>(r.bottom, y);
            }
        }
        return r;
    }
};

struct DrawingTest : ::testing::Test {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
};

TEST_F(DrawingTest, ColorMaskMarksTheKeyAndBlackensIt) {
    process.run([&] {
        const uint32_t yellow = 0xFFFF00, blue = 0x0000FF;
        // Two rows of four: the key stands at x 0 and 3 in the first row and at x 1 in the second,
        // so the mask rows begin with the bits 1001 and 0100.
        const uint32_t pixels[8] = {yellow, blue, blue, yellow, blue, yellow, blue, blue};
        HBITMAP picture = CreateBitmap(4, 2, 1, 32, pixels);
        HBITMAP mask = pages::CreateColorMask(picture, pages::kMaskKey);
        ASSERT_NE(mask, 0u);
        platform::BitmapStorage p, m;
        ASSERT_TRUE(platform::GetBitmapStorage(picture, &p));
        ASSERT_TRUE(platform::GetBitmapStorage(mask, &m));
        EXPECT_EQ(m.bitsPerPixel, 1);
        for (int i = 0; i < 8; ++i) {
            int x = i % 4, y = i / 4;
            bool key = pixels[i] == yellow;
            // In a 1-bit bitmap the leftmost pixel is the highest bit. For i = 5, x is 1 and y is
            // 1, so bit 6 of the second row is read.
            bool bit = (static_cast<const uint8_t*>(m.bits)[y * m.stride] >> (7 - x)) & 1;
            EXPECT_EQ(bit, key) << i;
            uint32_t now = static_cast<const uint32_t*>(p.bits)[y * p.stride / 4 + x] & 0xFFFFFF;
            // CreateColorMask changes the picture it is given: key pixels become black and the
            // others keep their colour.
            EXPECT_EQ(now, key ? 0u : blue) << i;
        }
        // No key in the picture: an empty mask, and the picture drawn opaque.
        const uint32_t plain[4] = {blue, blue, blue, blue};
        HBITMAP opaque = CreateBitmap(2, 2, 1, 32, plain);
        HBITMAP empty = pages::CreateColorMask(opaque, pages::kMaskKey);
        ASSERT_TRUE(platform::GetBitmapStorage(empty, &m));
        // Only the top two bits belong to the 2-pixel row; the rest is padding and is not
        // compared.
        EXPECT_EQ(static_cast<const uint8_t*>(m.bits)[0] & 0xC0, 0);
        EXPECT_EQ(static_cast<const uint8_t*>(m.bits)[m.stride] & 0xC0, 0);
        Surface s(4, 4, 0x123456);
        // The 2 x 2 picture covers (1, 1) to (2, 2), so both of its far corners are checked, and
        // (0, 0) outside it must keep the fill.
        pages::DrawTransparent(s.dc, opaque, empty, 1, 1, 0, 0, 2, 2);
        EXPECT_EQ(s.at(1, 1), blue);
        EXPECT_EQ(s.at(2, 2), blue);
        EXPECT_EQ(s.at(0, 0), 0x123456u);
        for (HBITMAP b : {picture, mask, opaque, empty}) DeleteObject(b);
    });
}

TEST_F(DrawingTest, EmbossedTextLayers) {
    process.run([&] {
        const uint32_t back = 0x123456;  // none of the system colours
        Surface s(80, 30, back);
        const uint32_t light = Pixel(GetSysColor(COLOR_BTNHIGHLIGHT));
        const uint32_t shadow = Pixel(GetSysColor(COLOR_BTNSHADOW));
        const uint32_t dark = Pixel(GetSysColor(COLOR_3DDKSHADOW));
        // Opaque mode and a known text colour are set first, so the checks after the call can tell
        // whether the helper put back both.
        SetBkMode(s.dc, OPAQUE);
        COLORREF before = SetTextColor(s.dc, 0x0000FF);
        ASSERT_TRUE(pages::DrawEmbossedText(s.dc, "Hg", 10, 5, 0, 1, false));
        // Highlight above-left, shadow below-right, the face on top at (x, y).
        RECT l = s.box(light), sh = s.box(shadow), d = s.box(dark);
        // Without a single face pixel the box would be {80, 30, -1, -1}, and the comparisons below
        // would mean nothing.
        ASSERT_LE(d.left, d.right);
        // Only the outward edges are compared: top and left for the highlight, bottom and right
        // for the shadow. On the other sides the layers overlap and a later one can cover an
        // earlier one.
        EXPECT_EQ(l.left, d.left - 1);
        EXPECT_EQ(l.top, d.top - 1);
        EXPECT_EQ(sh.right, d.right + 1);
        EXPECT_EQ(sh.bottom, d.bottom + 1);
        // Transparent: the background stays between the glyphs.
        EXPECT_EQ(s.at(0, 0), back);
        // Colour and mode are given back.
        EXPECT_EQ(SetTextColor(s.dc, before), 0x0000FFu);
        // SetBkMode returns the mode it replaces, so this call reads the current mode by setting
        // it.
        EXPECT_EQ(SetBkMode(s.dc, OPAQUE), OPAQUE);

        // Depth 0 without highlight: the DC's own colour.
        Surface plain(80, 30, back);
        // Green is the middle byte in both colour layouts, so the same number serves as COLORREF
        // and as pixel without Pixel().
        SetTextColor(plain.dc, 0x00FF00);
        ASSERT_TRUE(pages::DrawEmbossedText(plain.dc, "Hg", 10, 5, 0, 0, false));
        EXPECT_LE(plain.box(0x00FF00).left, plain.box(0x00FF00).right);
        // Left greater than right is how box() reports that the colour does not occur, so no
        // highlight was drawn.
        EXPECT_GT(plain.box(light).left, plain.box(light).right);
    });
}

// A button class of the test's own that records what reaches it.
std::vector<UINT> gButtonMessages;
// The recorded range holds just the left button's down, up and double-click messages, whose
// numbers are consecutive. The list is global because a window procedure gets no pointer to the
// test.
LRESULT recordingButton(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_LBUTTONDOWN && message <= WM_LBUTTONDBLCLK) gButtonMessages.push_back(message);
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(DrawingTest, DoubleClickIsASecondPress) {
    process.run([&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = recordingButton;
        wc.lpszClassName = "RecordingButton";
        RegisterClassA(&wc);
        HWND window = CreateWindowExA(0, "RecordingButton", "", WS_POPUP, 0, 0, 20, 20, 0, 0, 0, nullptr);
        pages::BitmapButton button;
        pages::BitmapButtonInit(&button);
        // From here messages pass through the subclass first, so the list shows what it hands on
        // to the window's own procedure.
        ASSERT_TRUE(pages::SubclassControl(&button.control, window));
        gButtonMessages.clear();
        SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
        SendMessageA(window, WM_LBUTTONUP, 0, 0);
        // Sent directly, so the class does not need CS_DBLCLKS. It must arrive in the list as a
        // second WM_LBUTTONDOWN.
        SendMessageA(window, WM_LBUTTONDBLCLK, 0, 0);
        SendMessageA(window, WM_LBUTTONUP, 0, 0);
        EXPECT_EQ(gButtonMessages, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
        DestroyWindow(window);
        // Destroying the window must detach the button, so the button has to outlive the window.
        EXPECT_EQ(button.control.window, 0u);
    });
}

TEST_F(DrawingTest, ArrowButtonFrameAndPicture) {
    process.run([&] {
        HMODULE module = LoadLibraryA("hlxqtstpage");
        ASSERT_NE(module, 0u);
        const uint32_t face = Pixel(GetSysColor(COLOR_BTNFACE));
        const uint32_t light = Pixel(GetSysColor(COLOR_BTNHIGHLIGHT));
        const uint32_t shadow = Pixel(GetSysColor(COLOR_BTNSHADOW));
        const uint32_t dark = Pixel(GetSysColor(COLOR_3DDKSHADOW));
        struct Case {
            const char* name;
            WORD disabledId;  // 999: no such picture
            UINT state;
            uint32_t top, left, bottom, right;  // outer frame
            bool picture;
            int shift;  // the picture's offset
        };
        // Only the pressed state darkens the top and left edges and moves the picture, by one
        // pixel each way. In the last row the state is 0, yet a missing disabled picture still
        // leaves the button without any picture.
        const Case cases[] = {
            {"up", 136, 0, light, light, dark, dark, true, 0},
            {"pressed", 136, ODS_SELECTED, dark, dark, dark, dark, true, 1},
            {"disabled", 136, ODS_DISABLED, light, light, dark, dark, true, 0},
            {"no disabled picture: frame only", 999, 0, light, light, dark, dark, false, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            pages::BitmapButton button;
            pages::BitmapButtonInit(&button);
            pages::BitmapButtonLoad(&button, module, pages::kBackgroundBitmap, c.disabledId);
            Surface s(40, 30, 0x123456);
            DRAWITEMSTRUCT item{};
            item.CtlType = ODT_BUTTON;
            item.itemState = c.state;
            item.hDC = s.dc;
            item.rcItem = RECT{0, 0, 40, 30};
            pages::BitmapButtonDrawItem(&button, &item);
            // The samples lie near the middle of each side, away from the corners where two frame
            // colours meet.
            EXPECT_EQ(s.at(20, 0), c.top);
            EXPECT_EQ(s.at(0, 15), c.left);
            EXPECT_EQ(s.at(20, 29), c.bottom);
            EXPECT_EQ(s.at(39, 15), c.right);
            EXPECT_EQ(s.at(20, 28), shadow);  // inner frame, bottom
            // The 24 x 16 picture centred in {2, 2, 38, 28}; its top-left
            // pixel is grey 14 (the upper half's left).
            int x = 2 + (38 - 24 - 2) / 2 + c.shift, y = 2 + (28 - 16 - 2) / 2 + c.shift;
            // The formula gives x = 2 + 12 / 2 = 8 and y = 2 + 10 / 2 = 7, or (9, 8) when pressed.
            // The pixel to the left must still be the face, which pins the picture's edge exactly.
            if (c.picture) {
                EXPECT_EQ(s.at(x, y), 0xEEEEEEu);
                EXPECT_EQ(s.at(x - 1, y), face);
            } else {
                EXPECT_EQ(s.at(x, y), face);
                // (20, 15) is well inside the area the picture would cover, so face colour here as
                // well shows that none was drawn.
                EXPECT_EQ(s.at(20, 15), face);
            }
            pages::BitmapButtonFree(&button);
        }
        FreeLibrary(module);
    });
}

}  // namespace
