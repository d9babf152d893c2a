// A current context with host-memory buffers for the software rasteriser:
// colour at 8 (3:3:2), 16 (5:6:5), 24 or 32 bits (with or without alpha),
// depth at 16, 24 (stencil in byte 3) or 32 bits, a separate 8-bit stencil
// buffer, an optional back buffer and visible-rectangle list. Window
// coordinates carry the chip's bias; memory row 0 is window row `bias`.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "opengl/core/blend_spans.h"
#include "opengl/core/enables.h"
#include "opengl/core/tests/state_context.h"
#include "opengl/core/viewport.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/swpipe/swpipe.h"

namespace hlxtest {

constexpr int32_t kBias = 6144;

struct SurfaceShape {
    int32_t width = 16, height = 16;
    int32_t colorBits = 32;        // 8, 16, 24, 32
    bool alpha = false;            // 32 bits: ARGB instead of XRGB
    int32_t depthBits = 0;         // 0, 16, 24, 32
    bool separateStencil = false;  // an 8-bit stencil buffer of its own
    bool doubleBuffer = false;
    bool flipY = false;
};

class RasterContext {
public:
    explicit RasterContext(const SurfaceShape& surface = {})
        : surface_(surface), state_(3, surface.separateStencil || surface.depthBits == 24 ? 8 : 0, surface.doubleBuffer) {
        GLContext* c = get();
        c->ws.alloc = [](size_t n, size_t size) { return std::calloc(n, size); };
        c->ws.allocZeroed = [](size_t size) { return std::calloc(1, size); };
        c->ws.free = [](void* p) { std::free(p); };
        ContextLimits& l = c->limits;
        l.windowBiasX = l.windowBiasY = kBias;
        c->windowBiasXf = c->windowBiasYf = static_cast<float>(kBias);
        for (float& r : l.framebufferColorRange) r = 1.0f;
        l.depthMax = 1.0f;
        l.maxTextureUnits = 2;
        spanColors_.assign(4 * kSwSpanMax * 4, 0.0f);
        for (int i = 0; i < 4; ++i) c->blocks.spanColors[i] = &spanColors_[i * kSwSpanMax * 4];
        mask_.assign(kSwMaskWords, 0);
        c->blocks.spanMask = mask_.data();
        SetFormat(c);
        DeriveRanges(c);
        BuildDrawable(c);
        c->drawable = &drawable_;
        c->readBuffer = c->drawBuffer;
        c->backend.pickBufferProcs = &swPickDrawBuffers;
        c->backend.pickDepthTestProc = &swPickDepthTestProc;
        c->backend.pickSpanProcs = &swPickSpanProcs;
        c->backend.pickTriangleProcs = &swPickTriangleProcs;
        c->backend.pickFramebufferAccessProcs = &swPickFragmentProcs;
        c->gl.enables = 0;  // dither off unless a test turns it on
        c->gl.renderMode = GL_RENDER;
        c->view.scissor[2] = surface.width;
        c->view.scissor[3] = surface.height;
        Viewport(0, 0, surface.width, surface.height);
        Validate();
    }
    ~RasterContext() {
        swFreeStencilTables(&get()->swr.stencil);
        gcFreeAlphaTestTable(get());
    }

    GLContext* get() { return state_.get(); }
    GLContext* operator->() { return state_.get(); }

    // glViewport's window transform, as the state core derives it.
    void Viewport(int32_t x, int32_t y, int32_t w, int32_t h) {
        GLContext* c = get();
        c->viewport[0] = x;
        c->viewport[1] = y;
        c->viewport[2] = w;
        c->viewport[3] = h;
        gcUpdateViewportTransform(c);
    }
    void Enable(uint32_t bit) { get()->gl.enables |= bit; }
    void Disable(uint32_t bit) { get()->gl.enables &= ~bit; }
    // The validation pass's part for the software rasteriser, with every group dirty.
    void Validate() {
        GLContext* c = get();
        c->validation.dirtyGroups |= kDirtyGeneral | 0x4;
        c->validation.dirtyGroups2 |= 0x1;
        swComputeRasterFlags(c);
        swValidateState(c);
        c->validation.dirtyGroups = c->validation.dirtyGroups2 = 0;
    }
    void Scissor(int32_t x, int32_t y, int32_t w, int32_t h) {
        GLContext* c = get();
        c->view.scissor[0] = x;
        c->view.scissor[1] = y;
        c->view.scissor[2] = w;
        c->view.scissor[3] = h;
        Enable(kEnableScissorTest);
    }

    // A vertex at window (x, y, z) before the bias, with colour (r, g, b, a) in GL units.
    static SwVertex Vertex(float x, float y, float z = 0.5f, float r = 1, float g = 1, float b = 1, float a = 1) {
        SwVertex v{};
        v.window[0] = x + kBias;
        v.window[1] = y + kBias;
        v.window[2] = z;
        v.window[3] = 1.0f;
        v.color[0] = r;
        v.color[1] = g;
        v.color[2] = b;
        v.color[3] = a;
        return v;
    }
    void Triangle(const SwVertex& a, const SwVertex& b, const SwVertex& c) {
        ASSERT_NE(get()->sw.triangleProc, nullptr);
        get()->sw.triangleProc(get(), &a, &b, &c);
    }
    // Two triangles covering [x0, x1) x [y0, y1), wound counter-clockwise.
    void Rect(float x0, float y0, float x1, float y1, float z, float r = 1, float g = 1, float b = 1, float a = 1) {
        const SwVertex p = Vertex(x0, y0, z, r, g, b, a), q = Vertex(x1, y0, z, r, g, b, a);
        const SwVertex s = Vertex(x1, y1, z, r, g, b, a), t = Vertex(x0, y1, z, r, g, b, a);
        Triangle(p, q, s);
        Triangle(p, s, t);
    }

    // Element (i, j) of a buffer: column i of memory row j.
    uint32_t Color(int32_t i, int32_t j, bool back = false) const {
        const DrawableBuffer& b = back ? back_ : front_;
        const uint8_t* p = ColorAddress(b, i, j);
        switch (surface_.colorBits) {
        case 8: return p[0];
        case 16: return p[0] | (p[1] << 8);
        case 24: return p[0] | (p[1] << 8) | (p[2] << 16);
        default: return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }
    }
    void SetColor(int32_t i, int32_t j, uint32_t v, bool back = false) {
        DrawableBuffer& b = back ? back_ : front_;
        uint8_t* p = const_cast<uint8_t*>(ColorAddress(b, i, j));
        const int bytes = surface_.colorBits / 8;
        for (int k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
    }
    void FillColor(uint32_t v, bool back = false) {
        for (int32_t j = 0; j < surface_.height; ++j)
            for (int32_t i = 0; i < surface_.width; ++i) SetColor(i, j, v, back);
    }
    uint32_t Depth(int32_t i, int32_t j) const {
        const uint8_t* p = depth_.address + (j * depth_.pitchPixels + i) * depth_.bytesPerPixel;
        uint32_t v = 0;
        std::memcpy(&v, p, depth_.bytesPerPixel);
        return v;
    }
    void FillDepth(uint32_t v) {
        for (int32_t j = 0; j < surface_.height; ++j)
            for (int32_t i = 0; i < surface_.width; ++i)
                std::memcpy(depth_.address + (j * depth_.pitchPixels + i) * depth_.bytesPerPixel, &v,
                            depth_.bytesPerPixel);
    }
    uint8_t Stencil(int32_t i, int32_t j) const {
        if (surface_.separateStencil) return stencil_.address[j * stencil_.pitchPixels + i];
        return static_cast<uint8_t>(Depth(i, j) >> 24);
    }
    void FillStencil(uint8_t v) {
        for (int32_t j = 0; j < surface_.height; ++j)
            for (int32_t i = 0; i < surface_.width; ++i) {
                if (surface_.separateStencil) {
                    stencil_.address[j * stencil_.pitchPixels + i] = v;
                } else {
                    const uint32_t d = (Depth(i, j) & 0xFFFFFF) | (static_cast<uint32_t>(v) << 24);
                    std::memcpy(depth_.address + (j * depth_.pitchPixels + i) * 4, &d, 4);
                }
            }
    }
    // Visible rectangles {left, top, right, bottom} in drawable rows; the
    // front surface then counts as shared with other windows.
    void SetClipRects(std::vector<RECT> rects) {
        clipRects_ = std::move(rects);
        drawable_.clipRects = clipRects_.data();
        drawable_.clipCount = static_cast<int32_t>(clipRects_.size());
        front_.unclipped = back_.unclipped = 0;
    }
    // The stencil ops (fail, depth fail, depth pass) with GL_ALWAYS: GL_INCR
    // on depth pass counts how often each pixel was drawn.
    void StencilCounting() {
        GLContext* c = get();
        Enable(kEnableStencilTest);
        c->gl.stencil[0] = GcStencilFace{GL_ALWAYS, 0, 0xFF, 0xFF, GL_KEEP, GL_KEEP, GL_INCR};
    }

    const SurfaceShape surface_;
    // The front and back side by side: they are also the drawable's two
    // overlay-plane buffers, which a layer context draws into.
    DrawableBuffer colour_[2]{};
    DrawableBuffer& front_ = colour_[0];
    DrawableBuffer& back_ = colour_[1];
    DrawableBuffer depth_{}, stencil_{};
    DrawablePrivate drawable_{};

private:
    const uint8_t* ColorAddress(const DrawableBuffer& b, int32_t i, int32_t j) const {
        if (surface_.colorBits == 24) return b.address + j * ((surface_.width * 3 + 3) & ~3) + i * 3;
        return b.address + (j * b.pitchPixels + i) * b.bytesPerPixel;
    }
    // The colour ranges and the alpha-table scale, as context creation
    // derives them from the format: each component's mask shifted down,
    // 255 for a missing alpha.
    static void DeriveRanges(GLContext* c) {
        const PixelFormatRecord& f = c->formatRecord;
        const uint32_t masks[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
        GcConversions& v = c->gl.conv;
        for (int k = 0; k < 4; ++k) {
            uint32_t m = masks[k];
            while (m && !(m & 1)) m >>= 1;
            v.colorRange[k] = m ? static_cast<float>(m) : 255.0f;
            v.colorRangeInverse[k] = 1.0f / v.colorRange[k];
        }
        v.alphaTableSize = 256;
        v.alphaTableScale = 255.0f / v.colorRange[3];
    }
    void SetFormat(GLContext* c) {
        PixelFormatRecord& f = c->formatRecord;
        f.rgbaMode = 1;
        f.doubleBuffer = surface_.doubleBuffer;
        f.colorBits = surface_.colorBits;
        switch (surface_.colorBits) {
        case 8: f.redMask = 0xE0, f.greenMask = 0x1C, f.blueMask = 0x03; break;
        case 16: f.redMask = 0xF800, f.greenMask = 0x07E0, f.blueMask = 0x001F; break;
        default: f.redMask = 0xFF0000, f.greenMask = 0xFF00, f.blueMask = 0xFF; break;
        }
        f.alphaMask = surface_.alpha && surface_.colorBits == 32 ? 0xFF000000u : 0;
        f.depthBits = surface_.depthBits;
        f.stencilBits = surface_.separateStencil || surface_.depthBits == 24 ? 8 : 0;
    }
    // Rows padded by a few elements, so a write past a row's end lands in
    // memory ASan watches only at the buffer's end.
    void Surface(DrawableBuffer& b, std::vector<uint8_t>& storage, int32_t bytes) {
        b.width = surface_.width;
        b.height = surface_.height;
        b.bytesPerPixel = bytes;
        b.bitsPerPixel = bytes * 8;
        b.pitchPixels = surface_.width + 3;
        b.pitchBytes = b.pitchPixels * bytes;
        b.fillMask = ~0u;
        b.unclipped = 1;
        storage.assign(static_cast<size_t>(b.pitchBytes) * surface_.height, 0);
        b.address = b.address2 = storage.data();
        b.beginAccess = [](DrawableBuffer*, DrawablePrivate*) {};
        b.endAccess = [](DrawableBuffer*, DrawablePrivate*) {};
    }
    void ColorSurface(DrawableBuffer& b, std::vector<uint8_t>& storage) {
        Surface(b, storage, surface_.colorBits / 8);
        if (surface_.colorBits != 24) return;
        // 24-bit rows are (3 x width + 3) & ~3 bytes.
        storage.assign(static_cast<size_t>((surface_.width * 3 + 3) & ~3) * surface_.height, 0);
        b.address = b.address2 = storage.data();
    }
    void BuildDrawable(GLContext*) {
        ColorSurface(front_, frontMemory_);
        drawable_.front = &front_;
        drawable_.overlayBuffers = colour_;
        if (surface_.doubleBuffer) {
            ColorSurface(back_, backMemory_);
            drawable_.back = &back_;
        }
        if (surface_.depthBits) {
            Surface(depth_, depthMemory_, surface_.depthBits == 16 ? 2 : 4);
            depth_.depthBits = surface_.depthBits;
            depth_.depthShift = 32 - surface_.depthBits;
            drawable_.depth = &depth_;
        }
        if (surface_.separateStencil) {
            Surface(stencil_, stencilMemory_, 1);
            drawable_.stencil = &stencil_;
        }
        drawable_.bufferWidth = surface_.width;
        drawable_.bufferHeight = surface_.height;
        drawable_.flipY = surface_.flipY;
    }

    StateContext state_;
    std::vector<float> spanColors_;
    std::vector<uint32_t> mask_;
    std::vector<uint8_t> frontMemory_, backMemory_, depthMemory_, stencilMemory_;
    std::vector<RECT> clipRects_;
};

}  // namespace hlxtest
