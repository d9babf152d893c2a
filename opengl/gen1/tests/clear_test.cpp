// glClear on a first-generation context, read back through the decoder: the
// fast depth clear's block fill when the whole buffer is cleared, the quad
// clears with their overridden registers and the words put back after
// them, the combined clear's packed colour, and the depth fill.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <bit>
#include <vector>

#include "opengl/dispatch/cell.h"
#include "opengl/gen1/clear.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/drawable.h"
#include "opengl/swpipe/swpipe.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;

float Float(uint32_t w) { return std::bit_cast<float>(w); }

std::vector<const Gen1Item*> Of(const Gen1Stream& s, Gen1Item::Kind kind) {
    std::vector<const Gen1Item*> out;
    for (const Gen1Item& i : s.items)
        if (i.kind == kind) out.push_back(&i);
    return out;
}

// The registers a quad clear overrides, and the viewport's six words.
constexpr uint32_t kSaved[] = {0x70B, 0x70E, 0x70F, 0x713, 0x75F};
constexpr uint32_t kViewport = 0x766;

class Gen1Clears : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        d_ = c()->drawable;
        ASSERT_TRUE(d_ && d_->depth);
        // Storage for the depth buffer (24 bits with the stencil byte on
        // top), so that glClear finds a buffer to hand to the chip.
        icdInitHostBuffer(d_->depth, 32);
        d_->depth->depthBits = c()->formatRecord.depthBits;
        ASSERT_TRUE(icdAllocHostBuffer(d_->depth, 640, 480, d_));
        // The shipped glClear in place of the recording one the test build links.
        c()->immediateTable.cells[kSlot_Clear] = dispCell(&swClear);
        // Settle the state so that the clears below write only themselves.
        glViewport(0, 0, 640, 480);
        glFlush();
    }
    // The drawable lets the back end clear depth and stencil, and colour
    // with them.
    void AllowChipClears() {
        d_->clearFlags = kDrawableBackendClearsDepth | kDrawableBackendClearsStencil;
        d_->clearMarkA = 0;
        d_->clearMarkB = 1;
        d_->depth->unclipped = 0;
    }
    // Runs `clear` once to validate, then again with the stream read back.
    Gen1Stream Clear(GLbitfield mask) {
        glClear(mask);
        const uint32_t* mark = Mark();
        glClear(mask);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return Since(mark);
    }
    static size_t BlockFills(const Gen1Stream& s) {
        size_t n = 0;
        for (const Gen1Item* p : Of(s, Gen1Item::Packet)) n += p->value == 0x32;
        return n;
    }
    // After the quad the stream ends with the shadow's words and the
    // context's viewport again.
    void ExpectPutBack(const Gen1Stream& s, uint32_t lastReg, bool stencilWord = true) {
        for (uint32_t reg : kSaved) {
            if (reg == 0x75F && !stencilWord) continue;
            bool found = false;
            const uint32_t v = s.last(reg, &found);
            EXPECT_TRUE(found) << std::hex << reg;
            EXPECT_EQ(v, ShadowWord(reg)) << std::hex << reg << "\n" << s.text();
        }
        EXPECT_EQ(s.last(lastReg), ShadowWord(lastReg)) << std::hex << lastReg;
        const ViewportState& v = c()->view;
        const float expected[6] = {v.viewportScale[0], v.viewportCenterUnbiased[0], v.viewportScale[1],
                                   v.viewportCenterUnbiased[1], v.viewportScale[2], v.viewportCenter[2]};
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(Float(s.last(kViewport + k)), expected[k]) << k;
    }
    // The values written between the override and the quad.
    static uint32_t BeforeQuad(const Gen1Stream& s, uint32_t reg) {
        uint32_t value = 0;
        for (const Gen1Item& i : s.items) {
            if (i.kind == Gen1Item::Inline) break;
            if (i.kind == Gen1Item::Write && i.reg == reg) value = i.value;
        }
        return value;
    }
    uint32_t ShadowWord(uint32_t reg) {
        const RegisterShadow& r = shadow();
        switch (reg) {
        case 0x70B: return r.depthControl;
        case 0x70E: return r.enableControl;
        case 0x70F: return r.rbControl;
        case 0x713: return r.setupControl;
        case 0x75F: return r.stencilRef;
        case 0x761: return r.colorWriteMask;
        case 0x707: return r.misc707;
        default: return 0xDEADBEEF;
        }
    }
    DrawablePrivate* d_ = nullptr;
};

TEST_F(Gen1Clears, CombinedClearPacksTheColourAndPutsTheRegistersBack) {
    AllowChipClears();
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClearDepth(0.25);
    const uint32_t setupBefore = shadow().setupControl;
    const Gen1Stream s = Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    EXPECT_EQ(BeforeQuad(s, 0x707), 0xFFFF8000u) << s.text();
    // Colour written: bit 1 of 0x70F clear, depth write on; constant colour
    // (bits 8-11 of 0x713 clear) and the set-up bits of the override.
    const uint32_t rb = BeforeQuad(s, 0x70F);
    EXPECT_EQ(rb & 0x2, 0u);
    EXPECT_NE(rb & 0x100, 0u);
    EXPECT_EQ(BeforeQuad(s, 0x713), ((setupBefore & ~0x40000u) | 0x300001Eu) & ~0xF00u);
    EXPECT_EQ((BeforeQuad(s, 0x70B) >> 4) & 7, 7u) << "depth test passes everything";
    // The quad over the window at the clear depth.
    const auto quads = Of(s, Gen1Item::Inline);
    ASSERT_EQ(quads.size(), 1u) << s.text();
    EXPECT_EQ(quads[0]->format, 0x80000001u);
    EXPECT_EQ(quads[0]->control, 0x40136u);
    const float corners[4][2] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
    ASSERT_EQ(quads[0]->words.size(), 16u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Float(quads[0]->words[4 * k]), corners[k][0]) << k;
        EXPECT_EQ(Float(quads[0]->words[4 * k + 1]), corners[k][1]) << k;
        EXPECT_EQ(Float(quads[0]->words[4 * k + 2]), 0.25f) << k;
        EXPECT_EQ(Float(quads[0]->words[4 * k + 3]), 1.0f) << k;
    }
    ExpectPutBack(s, 0x707);
    // Between override and quad the viewport is the identity.
    for (uint32_t k = 0; k < 6; ++k) {
        float v = 0;
        for (const Gen1Item& i : s.items) {
            if (i.kind == Gen1Item::Inline) break;
            if (i.kind == Gen1Item::Write && i.reg == kViewport + k) v = Float(i.value);
        }
        EXPECT_EQ(v, k % 2 == 0 ? 1.0f : 0.0f) << k;
    }
}

TEST(Gen1ClearColor, PacksEachComponentRounded) {
    struct Case {
        float rgba[4];
        uint32_t word;
    } const cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, 0xFFFF8000},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0x00000000},
        {{0.2f, 0.4f, 0.6f, 0.8f}, 0xCC336699},  // 51, 102, 153, 204 exactly
        {{0.001f, 0.002f, 0.003f, 0.5f}, 0x80000101},  // 0.255, 0.51, 0.765 rounded; 127.5
    };
    for (const Case& k : cases) EXPECT_EQ(gen1PackClearColor(k.rgba), k.word) << std::hex << k.word;
}

// The default format keeps its stencil bits in the depth element: a depth
// clear takes the fast path until the stencil buffer was once cleared.
TEST_F(Gen1Clears, FastDepthClearOnlyUntilTheStencilWasCleared) {
    AllowChipClears();
    ASSERT_GT(c()->formatRecord.stencilBits, 0);
    ASSERT_EQ(c()->formatRecord.depthBits, 24);
    glClearDepth(1.0);
    // A 640-pixel row of 32-bit elements, not tiled: 2560 bytes.
    d_->depth->pitchBytes = 2560;
    d_->depth->tiling = 0;
    const Gen1Stream fast = Clear(GL_DEPTH_BUFFER_BIT);
    ASSERT_EQ(fast.errors(), 0u) << fast.text();
    ASSERT_EQ(BlockFills(fast), 1u) << fast.text();
    EXPECT_EQ(fast.count(Gen1Item::Inline), 0u);
    // 480 rows: 2560 x 480 / 64 = 19200 units, (9600 + 3) rounded down to 4.
    const uint32_t* w = c()->cb.cursor - 12;
    const std::vector<uint32_t> words(w, w + 12);
    const std::vector<uint32_t> expected = {0x709,      shadow().depthOffset, 0xC95, 5, 0xC0002600, 0x11111111,
                                            0xC0023200, d_->depth->gpuOffset, 9600,  0, 0x70C,      0x00FFFFFF};
    EXPECT_EQ(words, expected) << fast.text();

    const Gen1Stream stencil = Clear(GL_STENCIL_BUFFER_BIT);
    EXPECT_EQ(BlockFills(stencil), 0u) << "depth is kept: a quad clears the stencil";
    const Gen1Stream after = Clear(GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(BlockFills(after), 0u) << after.text();
    EXPECT_EQ(after.count(Gen1Item::Inline), 1u);
    const Gen1Stream both = Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    EXPECT_EQ(BlockFills(both), 1u) << "both cleared together may take it again";
}

// Eight-row depth blocks count 8-byte units and name 0xC8C for the value.
TEST_F(Gen1Clears, TiledDepthBufferCountsEightRowBlocks) {
    AllowChipClears();
    glClearDepth(0.5);
    glClearStencil(0x5A);
    d_->depth->pitchBytes = 2560;
    d_->depth->tiling = 1;
    const Gen1Stream s = Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    ASSERT_EQ(BlockFills(s), 1u) << s.text();
    const uint32_t* w = c()->cb.cursor - 12;
    // 2560 x 480 / 8 = 153600 units, (153600 + 31) / 32 = 4800 blocks;
    // half of 0xFFFFFF is 0x7FFFFF, the stencil value in the top byte.
    EXPECT_EQ(w[8], 4800u);
    EXPECT_EQ(w[10], 0xC8Cu);
    EXPECT_EQ(w[11], 0x5A7FFFFFu);
}

TEST_F(Gen1Clears, ScissoredClearDrawsAQuadOverTheBox) {
    AllowChipClears();
    glClearDepth(0.75);
    glClearStencil(0x33);
    glStencilMask(0x0F);
    glEnable(GL_SCISSOR_TEST);
    struct Case {
        const char* what;
        GLint box[4];
        bool fast;
        float corners[4];  // left, top, right, bottom; rows from the top
    } const cases[] = {
        {"inside", {2, 3, 10, 20}, false, {2, 457, 12, 477}},
        // Unscissored, yet the block fill would write the four stencil bits
        // the mask keeps: the quad clears the whole drawable.
        {"the whole drawable under a partial stencil mask", {0, 0, 640, 480}, false, {0, 0, 640, 480}},
        {"beyond the right edge", {600, 0, 100, 10}, false, {600, 470, 640, 480}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        glScissor(k.box[0], k.box[1], k.box[2], k.box[3]);
        const Gen1Stream s = Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        EXPECT_EQ(BlockFills(s), k.fast ? 1u : 0u) << s.text();
        if (k.fast) continue;
        const auto quads = Of(s, Gen1Item::Inline);
        ASSERT_EQ(quads.size(), 1u) << s.text();
        const float* r = k.corners;
        const float expected[4][2] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(Float(quads[0]->words[4 * v]), expected[v][0]) << v;
            EXPECT_EQ(Float(quads[0]->words[4 * v + 1]), expected[v][1]) << v;
            EXPECT_EQ(Float(quads[0]->words[4 * v + 2]), 0.75f) << v;
        }
        // Depth and stencil both written, the stencil word as the clear asks.
        const uint32_t rb = BeforeQuad(s, 0x70F);
        EXPECT_EQ(rb & 0x1C3, 0x182u) << std::hex << rb;
        EXPECT_EQ(BeforeQuad(s, 0x75F), 0x0FFF0033u);
        EXPECT_EQ(BeforeQuad(s, 0x70B) & 0x707000, 0x207000u);
        EXPECT_EQ(BeforeQuad(s, 0x761), 0u);
        ExpectPutBack(s, 0x761);
    }
}

// The block fill writes whole depth elements, stencil byte included: a
// write mask that keeps any of those bits sends the clear to the quad,
// whose registers keep them.
TEST_F(Gen1Clears, FastDepthClearOnlyWhereTheMasksWriteEveryBit) {
    AllowChipClears();
    d_->depth->pitchBytes = 2560;
    d_->depth->tiling = 0;
    glClearStencil(0x5A);
    struct Case {
        const char* what;
        GLboolean depthMask;
        GLuint stencilMask;
        bool fast;
        bool depthWrite;       // bit 30 of 0x70B before the quad
        uint32_t stencilWord;  // 0x75F before the quad
    } const cases[] = {
        {"depth writes off", GL_FALSE, 0xFF, false, false, 0xFFFF005Au},
        {"stencil writes off", GL_TRUE, 0x00, false, true, 0x00FF005Au},
        {"low stencil bits only", GL_TRUE, 0x0F, false, true, 0x0FFF005Au},
        {"every bit written", GL_TRUE, 0xFF, true, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        glDepthMask(k.depthMask);
        glStencilMask(k.stencilMask);
        const Gen1Stream s = Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        EXPECT_EQ(BlockFills(s), k.fast ? 1u : 0u) << s.text();
        if (k.fast) {
            EXPECT_EQ(s.count(Gen1Item::Inline), 0u);
            continue;
        }
        ASSERT_EQ(s.count(Gen1Item::Inline), 1u) << s.text();
        EXPECT_EQ((BeforeQuad(s, 0x70B) & 0x40000000u) != 0, k.depthWrite);
        EXPECT_EQ(BeforeQuad(s, 0x75F), k.stencilWord);
        ExpectPutBack(s, 0x761);
    }
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
}

// A depth-only quad leaves the stencil write off; glDepthMask(GL_FALSE)
// keeps the glClear of depth in software and never reaches the chip.
TEST_F(Gen1Clears, DepthOnlyQuadLeavesTheStencilAlone) {
    AllowChipClears();
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 1, 5, 5);
    const Gen1Stream s = Clear(GL_DEPTH_BUFFER_BIT);
    ASSERT_EQ(s.count(Gen1Item::Inline), 1u) << s.text();
    const uint32_t rb = BeforeQuad(s, 0x70F);
    EXPECT_EQ(rb & 0x180, 0x100u);
    EXPECT_NE(BeforeQuad(s, 0x70B) & 0x40000000u, 0u) << "depth write follows the mask";
    ExpectPutBack(s, 0x761);
}

thread_local int t_finishes = 0;

TEST_F(Gen1Clears, DepthFillNeedsTheContextsPermission) {
    // The fill ends with the context's finish; counted here so that the
    // words stay in the buffer to be read.
    c()->finishProc = [](GLContext*) { ++t_finishes; };
    t_finishes = 0;
    const uint32_t* mark = Mark();
    c()->backend.fillRect(c(), 10, 20, 30, 40);
    EXPECT_EQ(Since(mark).items.size(), 0u) << "no hardware fills allowed";
    b()->hardwareFill = 1;
    mark = Mark();
    c()->backend.fillRect(c(), 10, 20, 30, 40);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    const auto quads = Of(s, Gen1Item::Inline);
    ASSERT_EQ(quads.size(), 1u) << s.text();
    // y from the bottom of a 480-row drawable: rows 420 to 460.
    const float expected[4][2] = {{10, 420}, {40, 420}, {40, 460}, {10, 460}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(Float(quads[0]->words[4 * v]), expected[v][0]) << v;
        EXPECT_EQ(Float(quads[0]->words[4 * v + 1]), expected[v][1]) << v;
        EXPECT_EQ(Float(quads[0]->words[4 * v + 2]), 0.0f) << v;
    }
    EXPECT_EQ(BeforeQuad(s, 0x70E), 0u);
    EXPECT_EQ(BeforeQuad(s, 0x70B), (shadow().depthControl & 0xAFFFFFFFu) | 0x20000070u);
    EXPECT_EQ(BeforeQuad(s, 0x70F), (shadow().rbControl & ~0xC1u) | 0x102u);
    ExpectPutBack(s, 0x761, false);
    EXPECT_EQ(t_finishes, 1);
}

TEST_F(Gen1Clears, ChipDrawsEveryBufferItself) {
    ASSERT_NE(c()->backend.hardwareBufferSet, nullptr);
    EXPECT_EQ(c()->backend.hardwareBufferSet(c()), 0x65u);
}

}  // namespace
