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
