// glClear of the generic table on host-memory buffers: packed clear
// colours, refused masks and modes, write masks, the draw buffer's
// choices, and scissored clears of a buffer other windows share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/tests/neighbour_calls.h"

namespace {

using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

SurfaceShape Shape(int32_t bits, int32_t depthBits = 0, bool doubleBuffer = false) {
    SurfaceShape s;
    s.width = s.height = 8;
    s.colorBits = bits;
    s.depthBits = depthBits;
    s.doubleBuffer = doubleBuffer;
    return s;
}

void ClearColor(RasterContext& r, float red, float green, float blue, float alpha) {
    float* c = r->gl.rop.clearColor;
    c[0] = red;
    c[1] = green;
    c[2] = blue;
    c[3] = alpha;
}

// Begin-access order of the surfaces a clear touches.
thread_local std::vector<std::string> t_access;

// The back end's clears and the re-entered glClear, as they were called.
thread_local std::vector<std::pair<std::string, GLbitfield>> t_calls;
void* CombinedClear(GLContext*, GLbitfield mask) {
    t_calls.push_back({"combined", mask});
    return nullptr;
}
void* DepthStencilClear(GLContext*, GLbitfield mask) {
    t_calls.push_back({"depth-stencil", mask});
    return nullptr;
}
void ClearAgain(GLbitfield mask) { t_calls.push_back({"glClear", mask}); }
void Validate(GLContext*) { t_calls.push_back({"validate", 0}); }
void SwapHook(GLContext*) {}

// A 32 bpp front with 24-bit depth and 8-bit stencil on a drawable that
// allows the back end's combined clear, the chip's paths on.
struct ChipClears {
    ChipClears() : r(Shape(32, 24, true)) {
        r.FillDepth(0xA5000010);
        r->options.fastPathsOff = 0;
        r->backend.combinedClear = &CombinedClear;
        r->backend.clear = &DepthStencilClear;
        r.drawable_.clearMarkA = 0;
        r.drawable_.clearMarkB = 1;
        r.depth_.unclipped = 0;
        r->drawBuffer = GL_FRONT;
        r->gl.depthMask = 1;
        r->gl.stencil[0].writeMask = 0xFF;
        ClearColor(r, 1, 1, 1, 1);
        t_calls.clear();
    }
    RasterContext r;
};

}  // namespace

TEST(GlClear, ClearColourPacksForEachBuffer) {
    struct Row {
        int32_t bits;
        uint32_t packed;
    };
    const Row kRows[] = {{32, 0x00123456}, {16, 0x11AA}, {24, 0x123456}, {8, 0x05}};
    for (const Row& row : kRows) {
        RasterContext r(Shape(row.bits));
        ClearColor(r, 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0);
        r.Validate();
        swClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(gcGetError(), GLenum(GL_NO_ERROR));
        for (int32_t j = 0; j < 8; ++j)
            for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(r.Color(i, j), row.packed) << row.bits << " bits";
    }
}

TEST(GlClear, RefusedMasksAndModesClearNothing) {
    struct Row {
        const char* name;
        GLbitfield mask;
        uint32_t beginState;
        GLenum renderMode;
        GLenum error;
    };
    const Row kRows[] = {
        {"unknown bit", 0x8000, 0, GL_RENDER, GL_INVALID_VALUE},
        {"colour with an unknown bit", GL_COLOR_BUFFER_BIT | 0x1, 0, GL_RENDER, GL_INVALID_VALUE},
        {"inside glBegin", GL_COLOR_BUFFER_BIT, 1, GL_RENDER, GL_INVALID_OPERATION},
        {"selection", GL_COLOR_BUFFER_BIT, 0, GL_SELECT, GL_NO_ERROR},
        {"feedback", GL_COLOR_BUFFER_BIT, 0, GL_FEEDBACK, GL_NO_ERROR},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(Shape(32, 16));
        r.FillDepth(0x1234);
        ClearColor(r, 1, 1, 1, 1);
        r.Validate();
        r->beginState = row.beginState;
        r->gl.renderMode = row.renderMode;
        swClear(row.mask | GL_DEPTH_BUFFER_BIT);
        r->beginState = 0;
        EXPECT_EQ(gcGetError(), row.error);
        EXPECT_EQ(r.Color(3, 3), 0u);
        EXPECT_EQ(r.Depth(3, 3), 0x1234u);
    }
}

// Depth and stencil clears follow their write masks and keep each other's
// share of a 24-bit element.
TEST(GlClear, DepthAndStencilUnderTheirWriteMasks) {
    struct Row {
        const char* name;
        GLbitfield mask;
        bool depthWrites;
        uint32_t stencilWriteMask;
        uint32_t element;
    };
    const Row kRows[] = {
        {"depth", GL_DEPTH_BUFFER_BIT, true, 0xFF, 0xA5FFFFFF},
        {"depth with writes off", GL_DEPTH_BUFFER_BIT, false, 0xFF, 0xA5000010},
        {"stencil", GL_STENCIL_BUFFER_BIT, true, 0xFF, 0x3C000010},
        {"stencil under mask 0x0F", GL_STENCIL_BUFFER_BIT, true, 0x0F, 0xAC000010},
        {"stencil with mask 0", GL_STENCIL_BUFFER_BIT, true, 0x00, 0xA5000010},
        {"both", GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, true, 0xFF, 0x3CFFFFFF},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(Shape(32, 24));
        r.FillDepth(0xA5000010);
        r->gl.depthClear = 1.0;
        r->gl.depthMask = row.depthWrites;
        r->gl.rop.clearStencil = 0x3C;
        r->gl.stencil[0].writeMask = row.stencilWriteMask;
        r.Validate();
        swClear(row.mask);
        EXPECT_EQ(r.Depth(5, 2), row.element);
    }
}

// GL_FRONT_AND_BACK clears the front, then the back, and leaves the draw
// buffer as it was; GL_BACK without a back buffer clears nothing.
TEST(GlClear, DrawBufferChoosesTheColourBuffers) {
    {
        RasterContext r(Shape(16, 0, true));
        auto front = [](DrawableBuffer*, DrawablePrivate*) { t_access.push_back("front"); };
        auto back = [](DrawableBuffer*, DrawablePrivate*) { t_access.push_back("back"); };
        r.front_.beginAccess = front;
        r.back_.beginAccess = back;
        r->drawBuffer = GL_FRONT_AND_BACK;
        ClearColor(r, 1, 0, 0, 0);
        r.Validate();
        t_access.clear();
        swClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(t_access, (std::vector<std::string>{"front", "back"}));
        EXPECT_EQ(r.Color(1, 1), 0xF800u);
        EXPECT_EQ(r.Color(1, 1, true), 0xF800u);
        EXPECT_EQ(r->drawBuffer, GLenum(GL_FRONT_AND_BACK));
        EXPECT_TRUE(r->swr.bothBuffers);
    }
    {
        RasterContext r(Shape(16));
        r->drawBuffer = GL_BACK;
        ClearColor(r, 1, 0, 0, 0);
        r.Validate();
        swClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(r.Color(1, 1), 0u) << "no back buffer";
    }
}

// A scissored front clear of a buffer other windows overlap changes only
// pixels inside both the scissor box and the visible rectangles.
TEST(GlClear, ScissoredClearOfASharedFrontStaysInBoth) {
    RasterContext r(Shape(32));
    r.SetClipRects({RECT{0, 0, 4, 8}, RECT{4, 5, 8, 8}});
    r.Scissor(1, 1, 6, 6);
    ClearColor(r, 0, 0, 1, 0);
    r.Validate();
    swClear(GL_COLOR_BUFFER_BIT);
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 8; ++i) {
            const bool in = (i < 4 || j >= 5) && i >= 1 && i < 7 && j >= 1 && j < 7;
            ASSERT_EQ(r.Color(i, j), in ? 0xFFu : 0u) << i << "," << j;
        }
}

// A clear stores the pixels a fragment of the clear colour would: dithered
// on 16 bits (red 10.5 in buffer units takes the 4 x 4 matrix's 10s and
// 11s), under the colour write mask (green kept), on every depth.
TEST(GlClear, ClearFollowsDitherAndTheWriteMask) {
    RasterContext r(Shape(16));
    r.FillColor(0x07E0);
    r.Enable(kEnableDither);
    r->gl.colorMask[1] = 0;
    ClearColor(r, 10.5f / 31.0f, 1.0f, 0.0f, 0);
    r.Validate();
    swClear(GL_COLOR_BUFFER_BIT);
    const uint32_t kRed[4][4] = {{10, 11, 10, 11}, {11, 10, 11, 10}, {10, 11, 10, 11}, {11, 10, 11, 10}};
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 8; ++i) {
            ASSERT_EQ(r.Color(i, j) >> 11, kRed[j & 3][i & 3]) << i << "," << j;
            ASSERT_EQ(r.Color(i, j) & 0x07FF, 0x07E0u) << "green kept, blue cleared at " << i << "," << j;
        }
    struct Row {
        int32_t bits;
        uint32_t before, after;  // blue cleared, green kept, red cleared to full
    };
    const Row kDeep[] = {{32, 0x00345678, 0x00FF5600}, {24, 0x345678, 0xFF5600}, {8, 0xFF, 0xFC}};
    for (const Row& row : kDeep) {
        RasterContext d(Shape(row.bits));
        d.FillColor(row.before);
        d.Enable(kEnableDither);
        d->gl.colorMask[1] = 0;
        ClearColor(d, 1.0f, 0.0f, 0.0f, 0);
        d.Validate();
        swClear(GL_COLOR_BUFFER_BIT);
        for (int32_t j = 0; j < 8; ++j)
            for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(d.Color(i, j), row.after) << row.bits << " bits at " << i << "," << j;
    }
}

// The combined clear takes colour with depth or stencil only when every
// buffer it would touch is written in full (it knows no write masks);
// otherwise each buffer is cleared on its own under its mask.
TEST(GlClear, CombinedClearOnlyForBuffersWrittenInFull) {
    constexpr GLbitfield kAll = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    struct Row {
        const char* name;
        GLbitfield mask;
        void (*change)(ChipClears&);
        bool combined;
    };
    const Row kRows[] = {
        {"all written, front", kAll, [](ChipClears&) {}, true},
        {"colour and depth", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, [](ChipClears&) {}, true},
        {"back with the chip's paths on", kAll, [](ChipClears& f) { f.r->drawBuffer = GL_BACK; }, true},
        {"colour alone", GL_COLOR_BUFFER_BIT, [](ChipClears&) {}, false},
        {"green masked", kAll, [](ChipClears& f) { f.r->gl.colorMask[1] = 0; }, false},
        {"depth writes off", kAll, [](ChipClears& f) { f.r->gl.depthMask = 0; }, false},
        {"stencil write mask 0x0F", kAll, [](ChipClears& f) { f.r->gl.stencil[0].writeMask = 0x0F; }, false},
        {"back with the fast paths off", kAll,
         [](ChipClears& f) {
             f.r->drawBuffer = GL_BACK;
             f.r->options.fastPathsOff = 1;
         },
         false},
        {"both buffers", kAll, [](ChipClears& f) { f.r->drawBuffer = GL_FRONT_AND_BACK; }, false},
        {"first byte set", kAll, [](ChipClears& f) { f.r.drawable_.clearMarkA = 1; }, false},
        {"second byte clear", kAll, [](ChipClears& f) { f.r.drawable_.clearMarkB = 0; }, false},
        {"depth surface unclipped", kAll, [](ChipClears& f) { f.r.depth_.unclipped = 1; }, false},
        {"no combined clear", kAll, [](ChipClears& f) { f.r->backend.combinedClear = nullptr; }, false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ChipClears f;
        row.change(f);
        f.r.Validate();
        swClear(row.mask);
        const bool combined = !t_calls.empty() && t_calls[0].first == "combined";
        EXPECT_EQ(combined, row.combined);
        if (combined) {
            EXPECT_EQ(t_calls[0].second, row.mask);
            EXPECT_EQ(t_calls.size(), 1u) << "nothing left for the later steps";
            EXPECT_EQ(f.r.Color(2, 2), 0u) << "colour left to the back end";
            EXPECT_EQ(f.r.Depth(2, 2), 0xA5000010u) << "depth left to the back end";
        } else if (row.mask & GL_COLOR_BUFFER_BIT && f.r->gl.colorMask[1] && f.r->drawBuffer == GL_FRONT) {
            EXPECT_EQ(f.r.Color(2, 2), 0xFFFFFFu) << "the front cleared in software";
        }
    }
}

// With the combined clear taking colour, depth and stencil only the
// accumulation bit is left; the back end's depth-stencil clear runs only for
// buffers the drawable says it clears.
TEST(GlClear, BackEndDepthStencilClearFollowsTheDrawable) {
    {
        ChipClears f;
        f.r->formatRecord.haveAccum = 1;
        f.r.Validate();
        swClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT);
        ASSERT_EQ(t_calls.size(), 1u);
        EXPECT_EQ(t_calls[0].first, "combined");
    }
    struct Row {
        const char* name;
        uint32_t drawableBits;
        GLbitfield mask;
        bool byBackEnd;
    };
    const Row kRows[] = {
        {"depth the back end clears", kDrawableBackendClearsDepth, GL_DEPTH_BUFFER_BIT, true},
        {"stencil the back end clears", kDrawableBackendClearsStencil, GL_STENCIL_BUFFER_BIT, true},
        {"depth, only stencil by the back end", kDrawableBackendClearsStencil, GL_DEPTH_BUFFER_BIT, false},
        {"neither", 0, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ChipClears f;
        f.r.drawable_.clearFlags = row.drawableBits;
        f.r->gl.depthClear = 1.0;
        f.r.Validate();
        swClear(row.mask);
        EXPECT_EQ(!t_calls.empty() && t_calls[0].first == "depth-stencil", row.byBackEnd);
        EXPECT_EQ(f.r.Depth(2, 2) == 0xA5000010u, row.byBackEnd) << "software clears what the back end does not";
    }
    // Without the combined clear, the back end is handed the whole mask
    // that is left, the colour bit too.
    ChipClears f;
    f.r.drawable_.clearFlags = kDrawableBackendClearsDepth;
    f.r.drawable_.clearMarkB = 0;
    f.r.Validate();
    swClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ASSERT_EQ(t_calls.size(), 1u);
    EXPECT_EQ(t_calls[0].first, "depth-stencil");
    EXPECT_EQ(t_calls[0].second, GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
}

// A drawable whose back buffer is the one shown clears its front record for
// GL_BACK and GL_FRONT_AND_BACK.
TEST(GlClear, BackBufferThatIsTheFrontClearsTheFrontRecord) {
    for (GLenum draw : {GL_BACK, GL_FRONT_AND_BACK}) {
        RasterContext r(Shape(16, 0, true));
        r.drawable_.backIsFront = 1;
        r->drawBuffer = draw;
        ClearColor(r, 1, 0, 0, 0);
        r.Validate();
        swClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(r.Color(1, 1), 0xF800u) << std::hex << draw;
        EXPECT_EQ(r.Color(1, 1, true), 0u) << std::hex << draw;
    }
}

// The frame hooks run for every clear in GL_RENDER, capture first, also
// when the ignore-clears option then stops it; never in selection or
// feedback.
TEST(GlClear, FrameHooksRunInRenderModeOnly) {
    struct Row {
        GLenum renderMode;
        int32_t ignoreClears;
        bool hooks, cleared;
    };
    const Row kRows[] = {
        {GL_RENDER, 0, true, true}, {GL_RENDER, 1, true, false}, {GL_SELECT, 0, false, false}, {GL_FEEDBACK, 0, false, false}};
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.renderMode << " ignore " << row.ignoreClears);
        RasterContext r(Shape(32));
        r->options.clearOption = row.ignoreClears;
        ClearColor(r, 0, 0, 1, 0);
        r.Validate();
        r->gl.renderMode = row.renderMode;
        neighbourCalls().clear();
        swClear(GL_COLOR_BUFFER_BIT);
        const std::vector<const char*> expected =
            row.hooks ? std::vector<const char*>{"icdQuillUpdateAtClear", "dlAdvanceCallCacheAtClear"} : std::vector<const char*>{};
        const std::vector<const char*> calls = neighbourCalls().of(r.get());
        ASSERT_EQ(calls.size(), expected.size());
        for (size_t i = 0; i < calls.size(); ++i) EXPECT_STREQ(calls[i], expected[i]);
        EXPECT_EQ(r.Color(0, 0), row.cleared ? 0xFFu : 0u);
    }
}

// Right after a state change glClear validates and calls itself again
// through the context's table; a drawable whose swap takes over the colour
// clear (mode 3 or 4 with its companion byte, draw-buffer state changed,
// a swap hook, the chip's paths on) loses GL_COLOR_BUFFER_BIT on the way.
TEST(GlClear, ValidationFirstAndTheSwapModeTakesTheColourClear) {
    constexpr GLbitfield kMask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    struct Row {
        const char* name;
        void (*change)(RasterContext&);
        GLbitfield again;
    };
    const Row kRows[] = {
        {"mode 3", [](RasterContext&) {}, GL_DEPTH_BUFFER_BIT},
        {"mode 4", [](RasterContext& r) { r.drawable_.swapMode = 4; }, GL_DEPTH_BUFFER_BIT},
        {"mode 2", [](RasterContext& r) { r.drawable_.swapMode = 2; }, kMask},
        {"no companion byte", [](RasterContext& r) { r.drawable_.swapModeCompanion = 0; }, kMask},
        {"draw-buffer state unchanged", [](RasterContext& r) { r->validation.dirtyGroups2 &= ~0x800u; }, kMask},
        {"no swap hook", [](RasterContext& r) { r->backend.swapHook = nullptr; }, kMask},
        {"fast paths off", [](RasterContext& r) { r->options.fastPathsOff = 1; }, kMask},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(Shape(32, 16));
        r->options.fastPathsOff = 0;
        r.drawable_.swapMode = 3;
        r.drawable_.swapModeCompanion = 1;
        r->backend.swapHook = &SwapHook;
        r->backend.validateState = &Validate;
        r->immediateTable.cells[kSlot_Clear] = reinterpret_cast<DispatchProc>(&ClearAgain);
        r->validation.dirtyGroups2 |= 0x800;
        row.change(r);
        r->beginState = kBeginNeedsValidation;
        t_calls.clear();
        swClear(kMask);
        ASSERT_EQ(t_calls.size(), 2u);
        EXPECT_EQ(t_calls[0].first, "validate");
        EXPECT_EQ(t_calls[1].first, "glClear");
        EXPECT_EQ(t_calls[1].second, row.again);
        EXPECT_EQ(r->beginState, kBeginOutsideValid);
        EXPECT_EQ(r.Color(0, 0), 0u) << "nothing cleared by the first call";
    }
}

// A surface with a fill operation that no other window overlaps, on a chip
// that draws every buffer itself, is cleared by one fill of the packed clear
// colour, repeated across the word for
// narrow pixels, under the complement of the keep mask; a layer plane fills
// with its index clear value.
TEST(GlClear, DeviceFillOfAnUnsharedSurface) {
    struct Fill {
        uint32_t value, mask;
        int32_t left, top, width, height;
    };
    static thread_local std::vector<Fill> fills;
    struct Row {
        const char* name;
        int32_t bits;
        bool layer;
        uint32_t value, mask;
    };
    const Row kRows[] = {
        {"32 bits", 32, false, 0x00123456, ~0u},
        {"16 bits, repeated", 16, false, 0x11AA11AA, ~0u},
        {"16 bits, green kept", 16, false, 0x11AA11AA, ~0x07E0u},
        {"layer plane index", 8, true, 0x05050505, ~0u},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(Shape(row.bits));
        r->options.fastPathsOff = 0;
        r->backend.hardwareBufferSet = [](GLContext*) { return 0x1u | 0x4u | 0x20u | 0x40u; };
        r->layerContext = row.layer;
        r->gl.indexMask = ~0u;
        r->gl.rop.clearIndex = 5.0f;
        if (row.mask != ~0u) r->gl.colorMask[1] = 0;
        r.front_.fill = [](DrawableBuffer* b, DrawablePrivate*, uint32_t value, int32_t left, int32_t top, int32_t width,
                           int32_t height) { fills.push_back({value, b->fillMask, left, top, width, height}); };
        ClearColor(r, 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0);
        r.Scissor(1, 2, 5, 4);
        r.Validate();
        fills.clear();
        swClear(GL_COLOR_BUFFER_BIT);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].value, row.value);
        if (row.bits == 16) {
            EXPECT_EQ(fills[0].mask & 0xFFFF, row.mask & 0xFFFF);
        }
        EXPECT_EQ(fills[0].left, 1);
        EXPECT_EQ(fills[0].width, 5);
        EXPECT_EQ(fills[0].height, 4);
        EXPECT_EQ(r.front_.fillMask, ~0u) << "the fill mask is put back";
        EXPECT_EQ(r.Color(2, 3), 0u) << "nothing stored pixel by pixel";
    }
}

namespace {

// The chip's fill serves a colour clear only when the chip owns every
// buffer the host path draws into: the drawing-buffers word (front 1, depth
// 0x20 here) must lie in the back end's hardware set; without a set the
// clear stays on the host.
thread_local uint32_t t_chipSet;
uint32_t ChipSet(GLContext*) { return t_chipSet; }

TEST(GlClear, DeviceFillOnlyWhenTheChipOwnsEveryDrawnBuffer) {
    struct Row {
        const char* name;
        int32_t depthBits;
        bool setExposed;
        uint32_t set;
        bool filled;
    };
    const Row kRows[] = {
        {"no set exposed", 0, false, 0, false}, {"front in the set", 0, true, 0x1, true},
        {"back only", 0, true, 0x4, false},     {"front, depth outside", 16, true, 0x1, false},
        {"front and depth", 16, true, 0x21, true},
    };
    static thread_local int fills;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RasterContext r(Shape(32, row.depthBits));
        r->options.fastPathsOff = 0;
        r.front_.fill = [](DrawableBuffer*, DrawablePrivate*, uint32_t, int32_t, int32_t, int32_t, int32_t) {
            ++fills;
        };
        t_chipSet = row.set;
        r->backend.hardwareBufferSet = row.setExposed ? &ChipSet : nullptr;
        ClearColor(r, 1, 0, 0, 0);
        r.Validate();
        ASSERT_EQ(r->swr.drawBits, row.depthBits ? 0x21u : 0x1u);
        fills = 0;
        swClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(fills, row.filled ? 1 : 0);
        EXPECT_EQ(r.Color(3, 3), row.filled ? 0u : 0x00FF0000u) << "a host clear stores every pixel";
    }
}

// A host colour clear runs inside the drawable lock and the surface's
// access bracket, with the context's bracket words inside those.
thread_local std::vector<std::string> t_bracket;

TEST(GlClear, HostClearRunsInsideTheLockAndEveryAccessHook) {
    RasterContext r(Shape(32));
    r.drawable_.lock = [](GLContext*) { t_bracket.push_back("lock"); };
    r.drawable_.unlock = [](GLContext*) { t_bracket.push_back("unlock"); };
    r.front_.beginAccess = [](DrawableBuffer*, DrawablePrivate*) { t_bracket.push_back("begin"); };
    r.front_.endAccess = [](DrawableBuffer*, DrawablePrivate*) { t_bracket.push_back("end"); };
    r->enterNesting = [](GLContext*) {
        t_bracket.push_back("enter");
        return false;
    };
    r->leaveNesting = [](GLContext*) {
        t_bracket.push_back("leave");
        return false;
    };
    ClearColor(r, 0, 1, 0, 0);
    r.Validate();
    t_bracket.clear();
    r->swr.front.clear(&r->swr.front);
    EXPECT_EQ(t_bracket, (std::vector<std::string>{"lock", "begin", "enter", "leave", "end", "unlock"}));
    EXPECT_EQ(r.Color(2, 2), 0x0000FF00u);
}

}  // namespace
