// The window patch list: words written in window coordinates are rewritten
// for where the window is when the buffer goes out, kind by kind; the list
// never runs past its block; a context whose list cannot be had is not built.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/state_emit.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/shell/memory.h"
#include "platform/user/window.h"

namespace {

using hlxtest::Gen1Test;

uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

uint32_t Corner(uint32_t x, uint32_t y) { return x | y << 16; }

class PatchList : public Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        ASSERT_NE(b()->patchListStart, nullptr);
        gen1ResetPatchList(c());
    }
    // The cases log words of their own, gone before the lose-current flush.
    void TearDown() override {
        if (c() && b()) gen1ResetPatchList(c());
        Gen1Test::TearDown();
    }
    // Puts the window's client origin at (x, y); the window stays 640 x 480.
    void MoveTo(int x, int y) { ASSERT_TRUE(MoveWindow(window_, x, y, 640, 480, FALSE)); }
    DrawableRecord* record() { return c()->drawable->owner; }
    size_t Logged() { return static_cast<size_t>(b()->patchListCursor - b()->patchListStart); }
};

// One logged kind and its words, before and after the main pass with the
// window's client area at (100, 40), 480 rows high, on screen.
struct KindCase {
    const char* name;
    uint32_t kind;
    std::vector<uint32_t> before, after;
};

TEST_F(PatchList, MainPassMovesEachKindByTheWindowOrigin) {
    const KindCase cases[] = {
        {"coordinate pair: x in the high half", patch::kCoordinatePair, {0x00050007}, {0x0069002F}},
        {"rectangle: both corners", patch::kRectangle, {Corner(5, 3), Corner(20, 30)},
         {Corner(105, 43), Corner(120, 70)}},
        {"viewport offsets: words 0 and 2", patch::kViewport, {Bits(1.5f), Bits(7.0f), Bits(2.0f)},
         {Bits(101.5f), Bits(7.0f), Bits(42.0f)}},
        {"clip rectangle: words 1 and 3", patch::kClipRect, {0x9B0, Corner(10, 20), 0x711, Corner(30, 50)},
         {0x9B0, Corner(110, 60), 0x711, Corner(130, 90)}},
        // x: -100 & 31; y: ((480 + 40 - 1) & 31) ^ 31. Other bits stay.
        {"stipple alignment", patch::kStipple, {0, 0xFFFF0000}, {0, 0xFFFF0000 | 28 | 24 << 8}},
        {"window offset: minus the origin, 12 bits", patch::kWindowOffset, {0x758, 0}, {0x758, Corner(0xF9C, 0xFD8)}},
        {"colour offset: not a main-pass kind", patch::kColorOffset, {0x1234}, {0x1234}},
    };
    MoveTo(100, 40);
    ASSERT_TRUE(gen1DrawableOnScreen(c()));
    for (const KindCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint32_t> words = k.before;
        gen1ResetPatchList(c());
        gen1LogPatch(c(), k.kind, words.data());
        gen1ApplyWindowPatches(c(), 1);
        EXPECT_EQ(words, k.after);
    }
}

// Off the screen (here a full-screen window, the third display flag) only
// the kinds that do not follow the window's place change in the main pass.
TEST_F(PatchList, MainPassLeavesWindowKindsOfAWindowOffTheScreen) {
    const KindCase cases[] = {
        {"rectangle", patch::kRectangle, {Corner(5, 3), Corner(20, 30)}, {Corner(5, 3), Corner(20, 30)}},
        {"viewport", patch::kViewport, {Bits(1.5f), 0, Bits(2.0f)}, {Bits(1.5f), 0, Bits(2.0f)}},
        {"clip rectangle", patch::kClipRect, {0, Corner(10, 20), 0, Corner(30, 50)},
         {0, Corner(10, 20), 0, Corner(30, 50)}},
        {"window offset", patch::kWindowOffset, {0, 7}, {0, 7}},
        // Not on screen: x 0, y = -bottom & 31 = -480 & 31 = 0.
        {"stipple alignment", patch::kStipple, {0, 0x1F1F}, {0, 0}},
        {"coordinate pair still moves", patch::kCoordinatePair, {0x00050007}, {0x0069002F}},
    };
    MoveTo(100, 40);
    record()->fullScreen = 1;
    ASSERT_FALSE(gen1DrawableOnScreen(c()));
    for (const KindCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint32_t> words = k.before;
        gen1ResetPatchList(c());
        gen1LogPatch(c(), k.kind, words.data());
        gen1ApplyWindowPatches(c(), 1);
        EXPECT_EQ(words, k.after);
    }
    record()->fullScreen = 0;
}

// The second pass adds the origin only off the screen, wrapping within the
// fields; the stipple takes the other alignment.
TEST_F(PatchList, SecondPassMovesOnlyAWindowOffTheScreen) {
    MoveTo(100, 40);
    std::vector<uint32_t> clip = {0, Corner(10, 20), 0, Corner(2040, 30)};
    std::vector<uint32_t> stipple = {0, 0};
    gen1LogPatch(c(), patch::kClipRect, clip.data());
    gen1LogPatch(c(), patch::kStipple, stipple.data());
    gen1ApplyWindowPatches(c(), 0);
    EXPECT_EQ(clip, (std::vector<uint32_t>{0, Corner(10, 20), 0, Corner(2040, 30)})) << "on screen: unchanged";
    EXPECT_EQ(stipple[1], 0u) << "on screen: x 0, y -480 & 31";

    record()->fullScreen = 1;
    gen1ApplyWindowPatches(c(), 0);
    // 2040 + 100 wraps in 11 bits to 92; y fields gain 40.
    EXPECT_EQ(clip, (std::vector<uint32_t>{0, Corner(110, 60), 0, Corner(92, 70)}));
    // x: -100 & 31 = 28; y: -(40 + 480) & 31 = 24.
    EXPECT_EQ(stipple[1], 28u | 24u << 8);
    record()->fullScreen = 0;
}

// Scissor corners: a top-left left of the screen becomes 0; a far corner
// past the limit (the smaller of the largest window and the surface) the
// limit less one. A box with no pixel inside the limits passes none: it
// becomes the empty box, far corner before the near one, rather than a
// column or row on the edge it was held to.
TEST_F(PatchList, ClipRectanglesAreClampedToTheLimits) {
    struct Row {
        const char* name;
        int x, y;
        uint32_t topLeft, bottomRight, widthLimit, heightLimit;
        uint32_t wantTopLeft, wantBottomRight;
    };
    const uint32_t kEmptyNear = Corner(1, 1), kEmptyFar = Corner(0, 0);
    const Row rows[] = {
        {"left of the screen", -50, 40, Corner(10, 5), Corner(100, 50), 2048, 2048, Corner(0, 45), Corner(50, 90)},
        {"far corner only past it", 100, 40, Corner(10, 5), Corner(230, 50), 300, 2048, Corner(110, 45),
         Corner(299, 90)},
        {"past the width limit", 100, 40, Corner(250, 5), Corner(260, 50), 300, 2048, kEmptyNear, kEmptyFar},
        {"starting on the width limit", 100, 40, Corner(200, 5), Corner(260, 50), 300, 2048, kEmptyNear,
         kEmptyFar},
        {"wholly left of the screen", -200, 40, Corner(10, 5), Corner(100, 50), 2048, 2048, kEmptyNear, kEmptyFar},
        {"past the height limit", 100, 40, Corner(10, 200), Corner(50, 230), 2048, 200, kEmptyNear, kEmptyFar},
        {"wholly above the screen", 100, -100, Corner(10, 5), Corner(50, 60), 2048, 2048, kEmptyNear, kEmptyFar},
        {"last column kept", 100, 40, Corner(199, 5), Corner(260, 50), 300, 2048, Corner(299, 45),
         Corner(299, 90)},
        // An empty box stays empty wherever the window lies.
        {"empty box left of the screen", -50, 40, kEmptyNear, kEmptyFar, 2048, 2048, kEmptyNear, kEmptyFar},
    };
    const uint32_t saved = c()->limits.maxViewportWidth, savedHeight = c()->limits.maxViewportHeight;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MoveTo(r.x, r.y);
        c()->limits.maxViewportWidth = r.widthLimit;
        c()->limits.maxViewportHeight = r.heightLimit;
        std::vector<uint32_t> words = {0x9B0, r.topLeft, 0x711, r.bottomRight};
        gen1ResetPatchList(c());
        gen1LogPatch(c(), patch::kClipRect, words.data());
        gen1ApplyWindowPatches(c(), 1);
        EXPECT_EQ(words[1], r.wantTopLeft);
        EXPECT_EQ(words[3], r.wantBottomRight);
        EXPECT_EQ(words[0], 0x9B0u) << "the other words stay";
        EXPECT_EQ(words[2], 0x711u);
    }
    c()->limits.maxViewportWidth = saved;
    c()->limits.maxViewportHeight = savedHeight;
}

// The words that follow the draw surface rather than the window: the
// second pass rewrites them from the surface whatever the window's place;
// and the rectangle's far corner stops at the surface's own width and
// height. Surface: offset 0x00123458, 640 pixels of 4 bytes (2,560-byte
// pitch), the first tiling flag, 700 x 500.
TEST_F(PatchList, SurfaceWordsAndRectangleCornersFollowTheSurface) {
    DrawableBuffer* surface = c()->swr.draw ? c()->swr.draw->head.surface : nullptr;
    ASSERT_NE(surface, nullptr);
    const DrawableBuffer saved = *surface;
    surface->gpuOffset = 0x00123458;
    surface->pitchPixels = 640;
    surface->bytesPerPixel = 4;
    surface->pitchBytes = 2560;
    surface->tiling = 1;
    surface->width = 700;
    surface->height = 500;
    MoveTo(100, 40);
    ASSERT_TRUE(gen1DrawableOnScreen(c()));

    const KindCase secondPass[] = {
        // The offset's low 4 bits are the word's own.
        {"colour offset", patch::kColorOffset, {0xFFFFFFF7}, {0x00123457}},
        // Bits 3-12 from the pitch (0xA00), bit 16 from the first tiling
        // flag, bit 17 from the second; the rest stay.
        {"colour pitch", patch::kColorPitch, {0x8002FFFF}, {0x8001EA07}},
        // Word 1's low 14 bits: 640 x 4.
        {"blit destination", patch::kBlitDestination, {0, 0xFFFFFFFF}, {0x00123458, 0xFFFFCA00}},
    };
    for (const KindCase& k : secondPass) {
        SCOPED_TRACE(k.name);
        std::vector<uint32_t> words = k.before;
        gen1ResetPatchList(c());
        gen1LogPatch(c(), k.kind, words.data());
        gen1ApplyWindowPatches(c(), 0);
        EXPECT_EQ(words, k.after);
    }

    // On screen at (-50, 40), main pass: first corner (10 - 50 -> 0,
    // 3 + 40), far corner (760 - 50, 470 + 40) past the surface: (700, 500).
    MoveTo(-50, 40);
    ASSERT_TRUE(gen1DrawableOnScreen(c()));
    std::vector<uint32_t> rect = {Corner(10, 3), Corner(760, 470)};
    gen1ResetPatchList(c());
    gen1LogPatch(c(), patch::kRectangle, rect.data());
    gen1ApplyWindowPatches(c(), 1);
    EXPECT_EQ(rect, (std::vector<uint32_t>{Corner(0, 43), Corner(700, 500)}));

    *surface = saved;
}

// The second generation's position words: floats moved by the origin, the
// two 5-bit fields (bits 0-4 and 5-9) reduced by it. On screen in the main
// pass; off the screen in the second pass, the same arithmetic.
TEST_F(PatchList, Gen2PositionWordsMoveFloatsAndReduceFields) {
    MoveTo(100, 40);
    // Fields 5 and 7: (5 - 100) & 31 = 1, (7 - 40) & 31 = 31.
    const std::vector<uint32_t> before = {0, Bits(1.5f), 0, Bits(2.5f), 0, 5u | 7u << 5};
    const std::vector<uint32_t> after = {0, Bits(101.5f), 0, Bits(42.5f), 0, 1u | 31u << 5};
    struct Pass {
        const char* name;
        uint32_t mode;
        bool fullScreen;
        bool moves;
    };
    const Pass passes[] = {{"main, on screen", 1, false, true},
                           {"main, off screen", 1, true, false},
                           {"second, on screen", 0, false, false},
                           {"second, off screen", 0, true, true}};
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.name);
        record()->fullScreen = p.fullScreen ? 1 : 0;
        std::vector<uint32_t> words = before;
        gen1ResetPatchList(c());
        gen1LogPatch(c(), patch::kGen2Position, words.data());
        gen1ApplyWindowPatches(c(), p.mode);
        EXPECT_EQ(words, p.moves ? after : before);
    }
    record()->fullScreen = 0;
}

// Written with the window at (0, 0), moved to (100, 40) before the flush
// rewrites: the stipple, viewport and scissor words the dirty state logged
// follow the window.
TEST_F(PatchList, DirtyStateWordsFollowAWindowMovedBeforeSubmission) {
    EXPECT_EQ(c()->backend.applyWindowPatches, &gen1ApplyWindowPatchesProc);
    EXPECT_EQ(c()->backend.resetPatchList, &gen1ResetPatchListProc);
    MoveTo(0, 0);
    // The scissor box is held to the drawn surface: give it the drawable's
    // size, or the box would have no pixel (and nothing to move).
    int32_t width = 0, height = 0;
    gcDrawableSize(c(), &width, &height);
    if (c()->swr.draw && c()->swr.draw->head.surface) {
        c()->swr.draw->head.surface->width = width;
        c()->swr.draw->head.surface->height = height;
    }
    glEnable(GL_POLYGON_STIPPLE);
    gen1DerivePolygonState(c());
    gen1DeriveScissorState(c());
    b()->registerDirty |= gen1dirty::kPolygonStipple | gen1dirty::kViewport | gen1dirty::kScissor;
    gen1ResetPatchList(c());
    uint32_t* mark = Mark();
    gen1EmitDirtyState(c());
    const std::vector<uint32_t> written(mark, c()->cb.cursor);
    ASSERT_EQ(Logged(), 3u);

    MoveTo(100, 40);
    gen1ApplyWindowPatches(c(), 1);
    auto after = Since(mark);
    auto before = hlxtest::DecodeGen1(written.data(), written.size());
    SCOPED_TRACE(after.text());
    const uint32_t stipple = after.last(0x732);
    EXPECT_EQ(stipple & 31, 28u);
    EXPECT_EQ((stipple >> 8) & 31, 24u);
    float x0, x1, y0, y1;
    const uint32_t bx0 = before.last(0x767), bx1 = after.last(0x767);
    const uint32_t by0 = before.last(0x769), by1 = after.last(0x769);
    std::memcpy(&x0, &bx0, 4);
    std::memcpy(&x1, &bx1, 4);
    std::memcpy(&y0, &by0, 4);
    std::memcpy(&y1, &by1, 4);
    EXPECT_FLOAT_EQ(x1 - x0, 100.0f);
    EXPECT_FLOAT_EQ(y1 - y0, 40.0f);
    EXPECT_EQ(after.last(0x9B0) & 0x7FF, (before.last(0x9B0) & 0x7FF) + 100);
}

// A writer that finds the list nearly full flushes the buffer first: the
// list never holds more than its 8,192 records, and every record points
// into the buffer being filled.
TEST_F(PatchList, AWriterFlushesBeforeTheListRunsOut) {
    for (int i = 0; i < 20000; ++i) {
        gen1ReserveCommandSpace(c(), 4, 1);
        c()->cb.cursor = hwEmitClipRect(c(), c()->cb.cursor);
        ASSERT_LE(Logged(), size_t{kPatchListRecords}) << "after write " << i;
    }
    b()->patchListCursor = b()->patchListStart + kPatchListRecords - 1;
    b()->registerDirty |= gen1dirty::kPolygonStipple | gen1dirty::kViewport | gen1dirty::kScissor;
    gen1EmitDirtyState(c());
    ASSERT_LE(Logged(), size_t{kPatchListRecords});
    for (const WindowPatchRecord* r = b()->patchListStart; r < b()->patchListCursor; ++r) {
        EXPECT_GE(r->word, c()->cb.start);
        EXPECT_LT(r->word, c()->cb.cursor);
    }
}

// The allocator's refusal of the list's block fails the construction, and
// nothing it had taken stays behind.
struct RefusingAllocator {
    static inline int outstanding = 0;
    static void* Zeroed(size_t bytes) {
        if (bytes == kPatchListRecords * sizeof(WindowPatchRecord)) return nullptr;
        void* p = icdAllocZeroed(bytes);
        if (p) ++outstanding;
        return p;
    }
    static void* Array(size_t count, size_t size) {
        void* p = icdAlloc(count, size);
        if (p) ++outstanding;
        return p;
    }
    static void Free(void* p) {
        if (p) --outstanding;
        icdFree(p);
    }
};

TEST_F(PatchList, ARefusedListFailsTheContextCleanly) {
    PixelFormatRecord format{};
    icdPixelFormatFromDescriptor(&format, &record_.pfd);
    WindowSystemProcs table = icdWindowSystemProcs;
    table.allocZeroed = &RefusingAllocator::Zeroed;
    table.alloc = &RefusingAllocator::Array;
    table.free = &RefusingAllocator::Free;
    table.owner = &record_;
    const uint32_t contexts = fake().liveContexts();
    RefusingAllocator::outstanding = 0;
    EXPECT_EQ(icdCreateGLContext(&table, &format), nullptr);
    EXPECT_EQ(RefusingAllocator::outstanding, 0) << "a failed construction leaked a block";
    EXPECT_EQ(fake().liveContexts(), contexts) << "a failed construction left its device open";
}

}  // namespace
