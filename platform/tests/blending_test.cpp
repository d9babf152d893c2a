// The engine's blends, gradients, stretches and keyed copies, and the
// board's colour-keyed copy and stretched rectangle, on small images whose
// expected pixels are worked by hand from the forms' rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/board/engine2d.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"

namespace {

namespace eng = platform::engine;
using namespace platform::board;

struct Bitmap32 {
    Bitmap32(int32_t cx, int32_t cy, uint32_t fill) {
        h = EngCreateBitmap(cx, cy, cx * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
        so = EngLockSurface(h);
        for (int32_t y = 0; y < cy; ++y)
            for (int32_t x = 0; x < cx; ++x) set(x, y, fill);
    }
    ~Bitmap32() {
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
    uint32_t at(int32_t x, int32_t y) const {
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(so->pvScan0) + y * so->lDelta + 4 * x, 4);
        return v;
    }
    void set(int32_t x, int32_t y, uint32_t v) {
        std::memcpy(static_cast<uint8_t*>(so->pvScan0) + y * so->lDelta + 4 * x, &v, 4);
    }
    HSURF h = 0;
    SURFOBJ* so = nullptr;
};

class Blending : public ::testing::Test {
protected:
    void SetUp() override { eng::ResetSettings(); }
    platform::testing::TestMachine machine_;
};

TEST_F(Blending, AlphaBlendRoundsEachChannel) {
    struct Case {
        const char* what;
        uint32_t src, dst;
        uint8_t alpha, format;
        uint32_t expected;
    };
    const Case cases[] = {
        // (s 128 + d 127 + 127) / 255: 0xD0/0x30 -> 128, 0xE0/0x20 -> 128, 0xF0/0x10 -> 128.
        {"constant half", 0x00F0E0D0, 0x00102030, 128, 0, 0x00808080},
        // A 128: red 255 + 0; blue 0 + (255 x 127 + 127) / 255 = 127; alpha 128 + 0.
        {"per-pixel half", 0x80FF0000, 0x000000FF, 255, AC_SRC_ALPHA, 0x80FF007F},
        {"constant none", 0x00FFFFFF, 0x00123456, 0, 0, 0x00123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap32 src(2, 2, c.src), dst(2, 2, c.dst);
        RECTL d{0, 0, 2, 2}, s{0, 0, 2, 2};
        BLENDOBJ blend{{AC_SRC_OVER, 0, c.alpha, c.format}};
        ASSERT_TRUE(EngAlphaBlend(dst.so, src.so, nullptr, nullptr, &d, &s, &blend));
        EXPECT_EQ(dst.at(1, 1), c.expected);
    }
}

TEST_F(Blending, RectangleGradientsStepByTheirExtent) {
    // Red 0xFF00 at x 0 down to 0 at x 4: 0xFF00 - 0xFF00 t / 4, high byte.
    Bitmap32 dst(4, 2, 0);
    TRIVERTEX v[2] = {{4, 2, 0, 0, 0, 0}, {0, 0, 0xFF00, 0, 0, 0}};
    GRADIENT_RECT mesh{0, 1};
    ASSERT_TRUE(EngGradientFill(dst.so, nullptr, nullptr, v, 2, &mesh, 1, nullptr, nullptr, GRADIENT_FILL_RECT_H));
    const uint32_t expected[4] = {0xFF0000, 0xBF0000, 0x7F0000, 0x3F0000};
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(dst.at(x, 1), expected[x]) << x;
}

TEST_F(Blending, StretchModesOnAShrink) {
    // Four source columns onto two target columns: nearest takes columns 1
    // and 3 (the centres 0.5 x 2 and 1.5 x 2); AND, OR and the average take
    // both columns each target pixel covers.
    struct Case {
        uint32_t mode;
        uint32_t left, right;
    };
    const Case cases[] = {
        {COLORONCOLOR, 0x0000F0, 0x0000FF},
        {BLACKONWHITE, 0x000000, 0x00000F},
        {WHITEONBLACK, 0x0000F0, 0x0000FF},
        {HALFTONE, 0x000078, 0x000087},
    };
    Bitmap32 src(4, 1, 0);
    const uint32_t columns[4] = {0x00, 0xF0, 0x0F, 0xFF};
    for (int32_t x = 0; x < 4; ++x) src.set(x, 0, columns[x]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Bitmap32 dst(2, 1, 0x123456);
        RECTL d{0, 0, 2, 1}, s{0, 0, 4, 1};
        ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, c.mode));
        EXPECT_EQ(dst.at(0, 0), c.left);
        EXPECT_EQ(dst.at(1, 0), c.right);
    }
}

// ---- the board ----

constexpr uint64_t kBase = 0x100000;
constexpr uint32_t kPitch = 64;  // 16 pixels at 32 bpp
constexpr uint32_t kWord = (kPitch / 64) << 22 | uint32_t(kBase >> 10);
constexpr uint32_t kSecond = (kPitch / 64) << 22 | uint32_t((kBase + 4096) >> 10);

class BoardImage : public ::testing::Test {
protected:
    std::vector<uint8_t> image = std::vector<uint8_t>(8192);
    std::vector<uint32_t> reg = std::vector<uint32_t>(0x1000);
    Engine2dState state;
    std::string fault;
    uint32_t at(uint64_t gpu) {
        uint32_t v;
        std::memcpy(&v, image.data() + (gpu - kBase), 4);
        return v;
    }
    void set(uint64_t gpu, uint32_t v) { std::memcpy(image.data() + (gpu - kBase), &v, 4); }
    bool run(uint32_t header, std::vector<uint32_t> body) {
        LocalMemory memory = [this](uint64_t gpu, uint64_t length) -> uint8_t* {
            return gpu >= kBase && gpu + length <= kBase + image.size() ? image.data() + (gpu - kBase) : nullptr;
        };
        return Run2dPacket(header, body, state, memory, &fault, [this](uint32_t i) { return reg[i]; });
    }
};

TEST_F(BoardImage, KeyedCopyComparesUnderTheMask) {
    // Source row: key with a different top byte, key, other colour. Under
    // mask 0xFFFFFF both keyed pixels stay; under 0xFFFFFFFF the first copies.
    set(kBase + 4096, 0x77123456);
    set(kBase + 4096 + 4, 0x00123456);
    set(kBase + 4096 + 8, 0x00ABCDEF);
    for (uint32_t mask : {0xFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mask);
        for (int i = 0; i < 3; ++i) set(kBase + 4 * i, 0x11111111);
        reg[0x573] = mask;
        ASSERT_TRUE(run(0xC00A9C00, {0x02CC36FB, kSecond, kWord, 0, 0x00010010, 0x01000004, 0x00123456, 0, 0, 0,
                                     0x00030001}));
        EXPECT_TRUE(fault.empty()) << fault;
        EXPECT_EQ(at(kBase), mask == 0xFFFFFF ? 0x11111111u : 0x77123456u);
        EXPECT_EQ(at(kBase + 4), 0x11111111u);
        EXPECT_EQ(at(kBase + 8), 0x00ABCDEFu);
    }
}

TEST_F(BoardImage, ScreenCopyMovesOneRectangle) {
    set(kBase + 4096 + 4, 0xCAFE0001);
    set(kBase + 4096 + 68, 0xCAFE0002);  // row 1, pixel 1
    ASSERT_TRUE(run(0xC0059200, {0x00CC36F3, kSecond, kWord, 0x00010000, 0x00050001, 0x00010002}));
    EXPECT_TRUE(fault.empty()) << fault;
    EXPECT_EQ(at(kBase + 64 + 20), 0xCAFE0001u);
    EXPECT_EQ(at(kBase + 128 + 20), 0xCAFE0002u);
}

uint32_t F(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

TEST_F(BoardImage, StretchRectangleSamplesTheNearestTexel) {
    // A 2 x 1 texture onto 4 x 1 target pixels inside a scissor of x 1-2:
    // target x 1 reads texel 0 (centre 1.5 / 2), x 2 texel 1.
    set(kBase + 4096, 0xAAAAAAAA);
    set(kBase + 4096 + 4, 0xBBBBBBBB);
    for (int i = 0; i < 4; ++i) set(kBase + 4 * i, 0);
    reg[0x70F] = 0x1800, reg[0x710] = kBase, reg[0x711] = 0x0000000F, reg[0x712] = 16;
    reg[0x716] = 0x86, reg[0x717] = kBase + 4096, reg[0x741] = 0x00000001, reg[0x742] = kPitch - 32;
    reg[0x9BC] = 0x10000000, reg[0x736] = 1, reg[0x737] = 2;
    const std::vector<uint32_t> rect = {0x80, 0x30138, F(4), F(0), F(2), F(0), F(0), F(0), F(0), F(0),
                                        F(0), F(1), F(0), F(1)};
    ASSERT_TRUE(run(0xC00D2500, rect));
    EXPECT_TRUE(fault.empty()) << fault;
    EXPECT_EQ(at(kBase), 0u);
    EXPECT_EQ(at(kBase + 4), 0xAAAAAAAAu);
    EXPECT_EQ(at(kBase + 8), 0xBBBBBBBBu);
    EXPECT_EQ(at(kBase + 12), 0u);
    // After a short set-up's blend state the same form is only logged.
    set(kBase + 4, 0);
    reg[0x719] = 0x400;
    ASSERT_TRUE(run(0xC00D2500, rect));
    EXPECT_EQ(at(kBase + 4), 0u);
}

}  // namespace
