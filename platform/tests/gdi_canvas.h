// A 32-bit memory DC to draw on and read back, for the GDI tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/core/win32.h"
#include "platform/user/gdi.h"

namespace platform::testing {

// Draws into an off-screen bitmap and lets a test read the pixels back. The constructor pairs a
// memory DC with a bitmap and fills it, so unpainted pixels have a known value; GDI calls then
// draw through dc(). The queries read the bitmap's storage directly instead of asking GDI for
// pixels. Copying is deleted because the destructor frees both handles.
class GdiCanvas {
public:
    GdiCanvas(int w, int h, COLORREF fill = 0x00FFFFFF, int bits = 32) : w_(w), h_(h), bits_(bits) {
        HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        dc_ = CreateCompatibleDC(screen);
        DeleteDC(screen);
        bitmap_ = CreateBitmap(w, h, 1, UINT(bits), nullptr);
        SelectObject(dc_, bitmap_);
        HBRUSH brush = CreateSolidBrush(fill);
        HGDIOBJ old = SelectObject(dc_, brush);
        PatBlt(dc_, 0, 0, w, h, PATCOPY);
        // The old brush goes back first, so the temporary one is no longer selected when it is
        // deleted.
        SelectObject(dc_, old);
        DeleteObject(brush);
    }
    ~GdiCanvas() {
        // The DC goes first, so the bitmap is not selected in it when deleted.
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    GdiCanvas(const GdiCanvas&) = delete;
    GdiCanvas& operator=(const GdiCanvas&) = delete;
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    int width() const { return w_; }
    int height() const { return h_; }
    // 0x00RRGGBB for 32 bits; 0 or 1 for 1 bit.
    uint32_t at(int x, int y) const {
        platform::BitmapStorage s;
        EXPECT_TRUE(platform::GetBitmapStorage(bitmap_, &s));
        const uint8_t* row = static_cast<const uint8_t*>(s.bits) + y * s.stride;
        // The leftmost pixel is the byte's top bit: x = 10 reads byte 1, bit 5.
        if (bits_ == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
        uint32_t v = 0;
        std::memcpy(&v, row + x * 4, 4);
        // The top byte is not colour, yet WHITENESS sets it too, so it is dropped before
        // comparing.
        return v & 0x00FFFFFF;
    }
    void set(int x, int y, uint32_t rgb) {
        platform::BitmapStorage s;
        ASSERT_TRUE(platform::GetBitmapStorage(bitmap_, &s));
        std::memcpy(static_cast<uint8_t*>(s.bits) + y * s.stride + x * 4, &rgb, 4);
    }
    int count(uint32_t rgb) const {
        int n = 0;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) n += at(x, y) == rgb;
        return n;
    }
    // The canvas as rows of characters: '#' where the pixel is `ink`, '.' elsewhere.
    std::string picture(uint32_t ink) const {
        std::string out;
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) out += at(x, y) == ink ? '#' : '.';
            out += '\n';
        }
        return out;
    }
    // The smallest rectangle holding every pixel that is not `background`
    // (empty: none).
    RECT inkBounds(uint32_t background) const {
        // Starts inside out, so the first hit sets all four sides: a lone pixel at (3, 2) gives
        // {3, 2, 4, 3}.
        RECT r{w_, h_, 0, 0};
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (at(x, y) != background) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }

private:
    int w_, h_, bits_;
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
};

}  // namespace platform::testing
