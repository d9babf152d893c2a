// Ordinary programs' stretches and per-pixel blends on the default machine
// (the miniport's own feature flags, family 44): the driver leaves them to
// the engine, which reaches the device bitmap and the screen through the
// driver's copies; the pixels are the engine's rules worked by hand.
#include <cstring>
#include <string>
#include <vector>

#include "display/driver/tests/draw_fixture.h"
#include "platform/user/gdi.h"

namespace hlxq::testing {
namespace {

class DefaultMachineDrawing : public DrawTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        Unscript(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS);
        ASSERT_NO_FATAL_FAILURE(BringUp());
        clip_ = EngCreateClip();
        Seed();
    }
    // Whether the driver kept the last compatible bitmap (a small one it
    // leaves to the engine would not show the fault).
    static bool DriverMadeTheBitmap(int w, int h) {
        const std::string call = "DrvCreateDeviceBitmap(display 0, " + std::to_string(w) + " x " + std::to_string(h);
        bool made = false;
        for (const std::string& line : eng::CallLog())
            if (line.rfind(call, 0) == 0) made = line.find("= 0x0") == std::string::npos;
        return made;
    }
    uint32_t ScreenHooks() {
        eng::SurfaceInfo info{};
        EXPECT_TRUE(eng::QuerySurface(Screen()->hsurf, &info));
        return info.hooks;
    }
    // In a client: a device bitmap compatible with the screen, `w` x `h`,
    // filled by a block transfer from `pixels` (rows top-down), selected into
    // a new memory DC.
    static HDC DeviceBitmapDC(HDC screen, int w, int h, const std::vector<uint32_t>& pixels, HBITMAP* made) {
        HDC memory = CreateCompatibleDC(screen);
        *made = CreateCompatibleBitmap(screen, w, h);
        EXPECT_NE(SelectObject(memory, *made), HGDIOBJ(0));
        HDC host = CreateCompatibleDC(screen);
        HBITMAP bits = CreateBitmap(w, h, 1, 32, pixels.data());
        EXPECT_NE(SelectObject(host, bits), HGDIOBJ(0));
        EXPECT_TRUE(BitBlt(memory, 0, 0, w, h, host, 0, 0, SRCCOPY));
        DeleteDC(host);
        DeleteObject(bits);
        return memory;
    }
};

TEST_F(DefaultMachineDrawing, StretchFromADeviceBitmapToTheScreen) {
    ASSERT_EQ(Pdev()->ulFamily, 44u);
    ASSERT_TRUE(Pdev()->flCaps & 0x20) << "the miniport's default leaves stretches to the engine";
    ASSERT_FALSE(ScreenHooks() & HOOK_STRETCHBLT);
    std::vector<uint32_t> source(24);
    for (size_t i = 0; i < source.size(); ++i) source[i] = 0x00010203u * uint32_t(i + 1) ^ 0x00804020u;
    const std::unique_ptr<ScreenCopy> before = Snapshot();
    BOOL stretched = FALSE;
    client_.run([&] {
        HDC screen = GetDC(0);
        HBITMAP bitmap = 0;
        HDC memory = DeviceBitmapDC(screen, 12, 2, source, &bitmap);
        SetStretchBltMode(screen, COLORONCOLOR);
        // 12 x 2 onto 24 x 6: each source pixel covers 2 x 3 target pixels.
        stretched = StretchBlt(screen, 100, 200, 24, 6, memory, 0, 0, 12, 2, SRCCOPY);
        DeleteDC(memory);
        DeleteObject(bitmap);
        ReleaseDC(0, screen);
    });
    ASSERT_TRUE(DriverMadeTheBitmap(12, 2));
    ASSERT_TRUE(stretched);
    for (int32_t y = 199; y <= 206; ++y)
        for (int32_t x = 99; x <= 124; ++x) {
            const bool inside = x >= 100 && x < 124 && y >= 200 && y < 206;
            const uint32_t want = inside ? source[size_t((y - 200) / 3) * 12 + size_t((x - 100) / 2)] : before->pixel(x, y);
            EXPECT_EQ(ScreenPixel(x, y), want) << "at (" << x << ", " << y << ")";
        }
}

uint32_t Div255(uint32_t v) { return (v + 127) / 255; }

TEST_F(DefaultMachineDrawing, PerPixelBlendFromADeviceBitmapToTheScreen) {
    ASSERT_EQ(Pdev()->ulFamily, 44u);
    // Premultiplied pixels: opaque, transparent, half and a quarter covered.
    const uint32_t kinds[] = {0xFF204060, 0x00000000, 0x80402010, 0x40101010,
                              0x80808080, 0xFF0000FF, 0x20102010, 0xC0C00000};
    std::vector<uint32_t> source(24);
    for (size_t i = 0; i < source.size(); ++i) source[i] = kinds[(i * 5) % 8];
    struct Case {
        const char* name;
        uint8_t constant;
        int32_t x;
    };
    const Case cases[] = {{"opaque constant", 255, 300}, {"constant 128", 128, 330}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<ScreenCopy> before = Snapshot();
        BOOL blended = FALSE;
        client_.run([&] {
            HDC screen = GetDC(0);
            HBITMAP bitmap = 0;
            HDC memory = DeviceBitmapDC(screen, 12, 2, source, &bitmap);
            blended = AlphaBlend(screen, c.x, 400, 12, 2, memory, 0, 0, 12, 2, {AC_SRC_OVER, 0, c.constant, AC_SRC_ALPHA});
            DeleteDC(memory);
            DeleteObject(bitmap);
            ReleaseDC(0, screen);
        });
        ASSERT_TRUE(DriverMadeTheBitmap(12, 2));
        ASSERT_TRUE(blended);
        // Each channel: s C / 255 + d (255 - A C / 255) / 255, each quotient rounded.
        for (int32_t y = 399; y <= 402; ++y)
            for (int32_t x = c.x - 1; x <= c.x + 12; ++x) {
                const uint32_t d = before->pixel(x, y);
                uint32_t want = d;
                if (x >= c.x && x < c.x + 12 && y >= 400 && y < 402) {
                    const uint32_t s = source[size_t(y - 400) * 12 + size_t(x - c.x)];
                    const uint32_t a = Div255((s >> 24) * c.constant);
                    want = 0;
                    for (uint32_t shift = 0; shift < 32; shift += 8) {
                        const uint32_t v = Div255(((s >> shift) & 0xFF) * c.constant) + Div255(((d >> shift) & 0xFF) * (255 - a));
                        want |= std::min(v, 255u) << shift;
                    }
                }
                EXPECT_EQ(ScreenPixel(x, y), want) << "at (" << x << ", " << y << ")";
            }
    }
}

}  // namespace
}  // namespace hlxq::testing
