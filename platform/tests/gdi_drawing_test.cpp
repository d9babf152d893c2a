// GDI drawing without a display driver: memory DCs draw through the engine's
// rasteriser, converting between their pixel formats; a display DC needs
// its display up.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "platform/user/gdi.h"

namespace {

namespace eng = platform::engine;

uint32_t At(HBITMAP bitmap, int x, int y) {
    platform::BitmapStorage s;
    EXPECT_TRUE(platform::GetBitmapStorage(bitmap, &s));
    if (!s.bits) return 0xDEAD;
    const uint8_t* row = static_cast<const uint8_t*>(s.bits) + y * s.stride;
    if (s.bitsPerPixel == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
    uint32_t v = 0;
    std::memcpy(&v, row + x * s.bitsPerPixel / 8, s.bitsPerPixel / 8);
    return v;
}

TEST(GdiDrawing, MemoryDCsDrawAndConvertBetweenFormats) {
    platform::testing::TestMachine machine;
    eng::ResetSettings();
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC mono = CreateCompatibleDC(0), deep = CreateCompatibleDC(screen);
    HBITMAP monoBitmap = CreateCompatibleBitmap(mono, 16, 4);   // takes the stock bitmap's 1 bit
    HBITMAP deepBitmap = CreateCompatibleBitmap(screen, 16, 4);  // the display's 32 bits
    SelectObject(mono, monoBitmap);
    SelectObject(deep, deepBitmap);

    EXPECT_TRUE(PatBlt(mono, 0, 0, 16, 4, WHITENESS));
    EXPECT_TRUE(PatBlt(mono, 4, 0, 4, 4, BLACKNESS));
    EXPECT_TRUE(PatBlt(deep, 0, 0, 16, 4, WHITENESS));
    SelectObject(deep, CreateSolidBrush(0x00030201));
    EXPECT_TRUE(PatBlt(deep, 0, 0, 2, 4, PATCOPY));
    EXPECT_EQ(At(deepBitmap, 1, 3), 0x00010203u) << "COLORREF is blue-green-red";
    EXPECT_EQ(At(deepBitmap, 2, 3), 0xFFFFFFFFu) << "WHITENESS sets every bit";

    // Mono to 32 bits: 1 white, 0 black; only what the source holds.
    EXPECT_TRUE(BitBlt(deep, 2, 0, 20, 4, mono, 0, 0, SRCCOPY));
    EXPECT_EQ(At(deepBitmap, 5, 0), 0x00FFFFFFu);
    EXPECT_EQ(At(deepBitmap, 6, 0), 0u);
    EXPECT_EQ(At(deepBitmap, 9, 0), 0u);
    EXPECT_EQ(At(deepBitmap, 10, 0), 0x00FFFFFFu);
    EXPECT_EQ(At(deepBitmap, 1, 0), 0x00010203u) << "left of the target";

    // Negative sizes run the other way; DSTINVERT needs no source.
    EXPECT_TRUE(PatBlt(deep, 16, 4, -1, -1, DSTINVERT));
    EXPECT_EQ(At(deepBitmap, 15, 3), 0xFF000000u);

    EXPECT_FALSE(PatBlt(screen, 0, 0, 4, 4, PATCOPY)) << "no display driver is up";
    DeleteDC(mono);
    DeleteDC(deep);
    DeleteDC(screen);
}

}  // namespace
