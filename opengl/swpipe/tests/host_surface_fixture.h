// A host-path context drawing through the gl* exports into host-memory
// back and depth buffers (32 bpp, the window's size), with an orthographic
// projection that puts object (x, y) at window (x, y). Lines are recorded
// (with the colour their first vertex carries for its face) rather than
// drawn; points and triangles go to the real rasterisers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/clip.h"
#include "opengl/swpipe/first_primitive.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/tests/host_buffers.h"

namespace hlxtest {

struct SeenLine {
    float a[3], b[3];
    float color[4];  // the first end's current-face colour, GL units
    SwVertex *va, *vb;
};

inline std::vector<SeenLine>& seenLines() {
    thread_local std::vector<SeenLine> log;
    return log;
}

inline void RecordFaceLine(GLContext*, const SwVertex* a, const SwVertex* b) {
    SeenLine l{};
    for (int k = 0; k < 3; ++k) {
        l.a[k] = a->window[k];
        l.b[k] = b->window[k];
    }
    const float* color = a->faceColor ? a->faceColor : a->color;
    for (int k = 0; k < 4; ++k) l.color[k] = color[k];
    l.va = const_cast<SwVertex*>(a);
    l.vb = const_cast<SwVertex*>(b);
    seenLines().push_back(l);
}

class HostSurfaceTest : public HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
        GLContext* k = context();
        BackendProcs& b = k->backend;
        b.pickPointProcs = &swPickPointProcs;
        b.pickTriangleProcs = &swPickTriangleProcs;
        b.pickLineProcs = [](GLContext* c) {
            swPickLineProcs(c);
            if (c->gl.renderMode == GL_RENDER) c->swPicked.line = &RecordFaceLine;
        };
        swResetPrimitiveEntries(k);
        ClipTriangles();
        gcDrawableSize(k, &width_, &height_);
        ASSERT_GT(width_, 128);
        ASSERT_GT(height_, 128);
        ASSERT_TRUE(UseHostBuffers(k, 32, width_, height_));
        glViewport(0, 0, width_, height_);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width_, 0, height_, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DITHER);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        seenLines().clear();
    }
    // Back-buffer pixel (x, y) as 0xRRGGBB, y counted up the window.
    uint32_t Pixel(int32_t x, int32_t y) { return Element(context()->drawable->back, x, y) & 0xFFFFFF; }
    uint32_t Depth(int32_t x, int32_t y) { return Element(context()->drawable->depth, x, y); }
    // The pixels that are not black, as (x, y) pairs in row order.
    std::vector<std::pair<int32_t, int32_t>> Lit() {
        std::vector<std::pair<int32_t, int32_t>> lit;
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x)
                if (Pixel(x, y)) lit.emplace_back(x, y);
        return lit;
    }
    static std::vector<std::pair<int32_t, int32_t>> Square(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        std::vector<std::pair<int32_t, int32_t>> s;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) s.emplace_back(x, y);
        return s;
    }
    // Where object (x, y) lands in the driver's window coordinates: biased,
    // and counted down from the top on a top-down drawable.
    float WindowX(float x) { return context()->windowBiasXf + x; }
    float WindowY(float y) {
        return context()->windowBiasYf + (gcDrawableFlipped(context()) ? static_cast<float>(height_) - y : y);
    }
    int32_t width_ = 0, height_ = 0;

private:
    uint32_t Element(const DrawableBuffer* b, int32_t x, int32_t y) {
        const int32_t row = gcDrawableFlipped(context()) ? height_ - 1 - y : y;
        uint32_t v;
        std::memcpy(&v, b->address + (static_cast<size_t>(row) * b->pitchPixels + x) * 4, 4);
        return v;
    }
};

}  // namespace hlxtest
