#include "opengl/gen1/clear.h"

#include <algorithm>
#include <bit>

#include "opengl/core/viewport.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/state_emit.h"
#include "opengl/gen1/validate.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/textures/sw_buffers.h"

namespace {

using namespace gen1reg;

constexpr uint32_t kCacheControl = 0xC95;
constexpr uint32_t kCacheFlushAll = 5;
constexpr uint32_t kDepthClearValue = 0x70C;
constexpr uint32_t kDepthClearValueBlocks = 0xC8C;  // with 8-row depth blocks
constexpr uint32_t kQuadPacket = 0xC0112500;        // 18 words: format, control, four x, y, z, w
constexpr uint32_t kQuadFormat = 0x80000001;
constexpr uint32_t kQuadControl = 0x40136;
constexpr uint32_t kFillMaskPacket = 0xC0002600;
constexpr uint32_t kFillMaskAll = 0x11111111;
constexpr uint32_t kBlockFillPacket = 0xC0023200;  // base, block count, 0
constexpr uint32_t kQuadClearWords = 55;
constexpr uint32_t kFastClearWords = 12;
constexpr uint32_t kFillRectWords = 57;

constexpr uint32_t kBufferFront = 0x1, kBufferBack = 0x4, kBufferDepth = 0x20, kBufferStencil = 0x40;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// A quad clear's rectangle, in drawable pixels with rows from the top.
struct ClearBox {
    float left, top, right, bottom;
};

// The registers a quad clear overrides; the shadow keeps the values to
// put back.
struct QuadWords {
    uint32_t depthControl;
    uint32_t enableControl, rbControl;
    uint32_t setupControl;
    uint32_t stencilRef;
    uint32_t lastReg, lastValue;  // 0x761, or 0x707 for the colour clear
};

// Scale 1 and offsets 0: the quad's corners are window coordinates already.
struct SavedViewport {
    float scale[3], center2, centerUnbiased[2];
};

SavedViewport IdentityViewport(GLContext* c) {
    ViewportState& v = c->view;
    const SavedViewport saved{{v.viewportScale[0], v.viewportScale[1], v.viewportScale[2]},
                              v.viewportCenter[2],
                              {v.viewportCenterUnbiased[0], v.viewportCenterUnbiased[1]}};
    v.viewportScale[0] = v.viewportScale[1] = v.viewportScale[2] = 1.0f;
    v.viewportCenter[2] = 0.0f;
    v.viewportCenterUnbiased[0] = v.viewportCenterUnbiased[1] = 0.0f;
    return saved;
}

void RestoreViewport(GLContext* c, const SavedViewport& saved) {
    ViewportState& v = c->view;
    for (int k = 0; k < 3; ++k) v.viewportScale[k] = saved.scale[k];
    v.viewportCenter[2] = saved.center2;
    v.viewportCenterUnbiased[0] = saved.centerUnbiased[0];
    v.viewportCenterUnbiased[1] = saved.centerUnbiased[1];
}

// Corners (left, top), (right, top), (right, bottom), (left, bottom).
uint32_t* WriteQuad(uint32_t* out, const ClearBox& box, float z) {
    const float corners[4][2] = {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
    *out++ = kQuadPacket;
    *out++ = kQuadFormat;
    *out++ = kQuadControl;
    for (const auto& p : corners) {
        *out++ = Bits(p[0]);
        *out++ = Bits(p[1]);
        *out++ = Bits(z);
        *out++ = Bits(1.0f);
    }
    return out;
}

bool HasDepth(const GLContext* c) { return c->drawable && c->drawable->depth && c->formatRecord.depthBits > 0; }
bool HasStencil(const GLContext* c) { return c->formatRecord.stencilBits > 0; }

// The context's clear box (scissor or window) without the bias, in the
// chip's window space, which the viewport gives rows from the top on a
// top-down drawable; the far edges lowered to the drawable's extent.
ClearBox ClearRectangle(const GLContext* c) {
    const int32_t* r = c->view.scissorRect;
    const int32_t bx = c->limits.windowBiasX, by = c->limits.windowBiasY;
    int32_t width = 0, height = 0;
    gcDrawableSize(c, &width, &height);
    return {static_cast<float>(r[0] - bx), static_cast<float>(r[1] - by), static_cast<float>(std::min(r[2] - bx, width)),
            static_cast<float>(std::min(r[3] - by, height))};
}

// The overrides both quad clears share: constant raster set-up, no
// culling or texturing, depth and stencil written as the mask asks.
QuadWords QuadOverrides(const GLContext* c, GLbitfield mask) {
    const RegisterShadow& s = gen1Backend(const_cast<GLContext*>(c))->shadow;
    QuadWords q{s.depthControl, s.enableControl & 2, (s.rbControl & ~0x41u) | 2, (s.setupControl & ~0x40000u) | 0x300001E,
                s.stencilRef, kColorWriteMask, 0};
    if ((mask & GL_DEPTH_BUFFER_BIT) && HasDepth(c)) {
        q.rbControl |= 0x100;
        q.depthControl = ((s.depthControl | 0x70) & ~0x40000000u) | (c->gl.depthMask ? 0x40000000u : 0);
    } else {
        q.rbControl &= ~0x100u;
    }
    if ((mask & GL_STENCIL_BUFFER_BIT) && HasStencil(c)) {
        q.rbControl |= 0x80;
        q.depthControl = (q.depthControl & ~0x500000u) | 0x207000;
        q.stencilRef = (c->gl.rop.clearStencil & 0xFF) | 0xFF0000 | ((c->gl.stencil[0].writeMask & 0xFF) << 24);
    } else {
        q.rbControl &= ~0x80u;
    }
    return q;
}

uint32_t* WriteQuadWords(uint32_t* out, const QuadWords& q) {
    out = gen1Write(out, kDepthControl, q.depthControl);
    out = gen1WritePair(out, kEnableControl, q.enableControl, q.rbControl);
    out = gen1Write(out, kSetupControl, q.setupControl);
    out = gen1Write(out, kStencilRef, q.stencilRef);
    return gen1Write(out, q.lastReg, q.lastValue);
}

QuadWords ShadowWords(const RegisterShadow& s, uint32_t lastReg) {
    return {s.depthControl, s.enableControl, s.rbControl, s.setupControl, s.stencilRef, lastReg,
            lastReg == kMisc707 ? s.misc707 : s.colorWriteMask};
}

// The overridden words, the identity viewport, the quad, then the shadow's
// words and the context's viewport again.
void WriteQuadClear(GLContext* c, const QuadWords& q, const ClearBox& box, float z) {
    gen1ReserveCommandSpace(c, kQuadClearWords, 2);
    if (!c->cb.cursor) return;
    uint32_t* out = WriteQuadWords(c->cb.cursor, q);
    const SavedViewport saved = IdentityViewport(c);
    out = hwEmitViewport(c, out);
    RestoreViewport(c, saved);
    out = WriteQuad(out, box, z);
    out = WriteQuadWords(out, ShadowWords(gen1Backend(c)->shadow, q.lastReg));
    c->cb.cursor = hwEmitViewport(c, out);
}

bool Unscissored(GLContext* c) {
    if (!(c->gl.enables & kEnableScissorTest)) return true;
    int32_t width = 0, height = 0;
    gcDrawableSize(c, &width, &height);
    const int32_t* s = c->view.scissor;
    return s[0] == 0 && s[1] == 0 && s[2] == width && s[3] == height;
}

// The block fill writes every bit of every depth element, the stencil
// byte of a 24-bit element with them: it may run only where the clear
// writes exactly that, the depth write mask on and every stencil bit
// written. A stencil buffer never cleared yet holds nothing to keep.
bool FastClearPossible(GLContext* c, GLbitfield mask, bool unscissored) {
    const DrawablePrivate* d = c->drawable;
    if (c->options.fastPathsOff || !unscissored || !d || !d->depth) return false;
    if (!(d->clearFlags & kDrawableBackendClearsDepth)) return false;
    if (HasDepth(c) && (!(mask & GL_DEPTH_BUFFER_BIT) || !c->gl.depthMask)) return false;
    if (!HasStencil(c)) return true;
    if (!(mask & GL_STENCIL_BUFFER_BIT)) return !gen1Backend(c)->stencilCleared;
    const int32_t bits = c->formatRecord.stencilBits;
    const uint32_t all = bits >= 32 ? ~0u : (1u << bits) - 1;
    return swStencilInDepth(d) && (c->gl.stencil[0].writeMask & all) == all;
}

void FastDepthClear(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    const DrawableBuffer* depth = c->drawable->depth;
    uint32_t value = hwComputeDepthClearValue(c);
    if (HasStencil(c) && swStencilInDepth(c->drawable)) value = (value & 0xFFFFFF) | (c->gl.rop.clearStencil << 24);
    b->depthClearValue = value;
    int32_t width = 0, height = 0;
    gcDrawableSize(c, &width, &height);
    // Tiled depth buffers are laid out in blocks of eight rows.
    const bool rowBlocks = (depth->tiling & 1) != 0;
    const uint32_t rows = (static_cast<uint32_t>(std::max(height, 0)) + 15) & ~15u;
    const uint32_t units = static_cast<uint32_t>(depth->pitchBytes) * rows / (rowBlocks ? 8 : 64);
    const uint32_t count = rowBlocks ? (units + 31) / 32 : ((units + 1) / 2 + 3) & ~3u;
    gen1ReserveCommandSpace(c, kFastClearWords, 0);
    if (!c->cb.cursor) return;
    uint32_t* out = c->cb.cursor;
    out = gen1Write(out, kDepthOffset, b->shadow.depthOffset);
    out = gen1Write(out, kCacheControl, kCacheFlushAll);
    *out++ = kFillMaskPacket;
    *out++ = kFillMaskAll;
    *out++ = kBlockFillPacket;
    *out++ = depth->gpuOffset;
    *out++ = count;
    *out++ = 0;
    c->cb.cursor = gen1Write(out, rowBlocks ? kDepthClearValueBlocks : kDepthClearValue, value);
}

}  // namespace

uint32_t gen1PackClearColor(const float color[4]) {
    auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f + 0.5f)) & 0xFF; };
    return byte(color[3]) << 24 | byte(color[0]) << 16 | byte(color[1]) << 8 | byte(color[2]);
}

void* gen1Clear(GLContext* c, GLbitfield mask) {
    const bool unscissored = Unscissored(c);
    // The drawable's whole-clear byte: once set, glClear may hand colour
    // with depth and stencil to the combined quad clear.
    if (unscissored && c->drawable) c->drawable->clearMarkB = 1;
    if (FastClearPossible(c, mask, unscissored))
        FastDepthClear(c);
    else
        gen1ClearDepthStencilQuad(c, mask);
    if (mask & GL_STENCIL_BUFFER_BIT) gen1Backend(c)->stencilCleared = 1;
    return nullptr;
}

void gen1ClearDepthStencilQuad(GLContext* c, GLbitfield mask) {
    const ClearBox box = ClearRectangle(c);
    swSyncDepthFunc(&c->swr.depth);
    WriteQuadClear(c, QuadOverrides(c, mask), box, static_cast<float>(c->gl.depthClear));
}

void* gen1ClearAllQuad(GLContext* c, GLbitfield mask) {
    const ClearBox box = ClearRectangle(c);
    swSyncDepthFunc(&c->swr.depth);
    QuadWords q = QuadOverrides(c, mask);
    q.rbControl &= ~2u;
    q.setupControl &= ~0xF00u;
    q.lastReg = kMisc707;
    q.lastValue = gen1PackClearColor(c->gl.rop.clearColor);
    WriteQuadClear(c, q, box, static_cast<float>(c->gl.depthClear));
    if (mask & GL_STENCIL_BUFFER_BIT) gen1Backend(c)->stencilCleared = 1;
    return nullptr;
}

void gen1FillDepthRect(GLContext* c, int32_t x, int32_t y, int32_t width, int32_t height) {
    Gen1Backend* b = gen1Backend(c);
    if (c->options.fastPathsOff || !b->hardwareFill || !gen1RasterFlagsSupported(c)) return;
    int32_t dw = 0, dh = 0;
    gcDrawableSize(c, &dw, &dh);
    const bool topDown = gcDrawableFlipped(c);
    const int32_t y0 = topDown ? dh - (y + height) : y, y1 = topDown ? dh - y : y + height;
    const ClearBox box{static_cast<float>(x), static_cast<float>(y0), static_cast<float>(x + width),
                       static_cast<float>(y1)};
    const RegisterShadow& s = b->shadow;
    gen1ReserveCommandSpace(c, kFillRectWords, 2);
    if (!c->cb.cursor) return;
    uint32_t* out = c->cb.cursor;
    out = gen1Write(out, kDepthControl, (s.depthControl & 0xAFFFFFFF) | 0x20000070);
    out = gen1WritePair(out, kEnableControl, 0, (s.rbControl & ~0xC1u) | 0x102);
    out = gen1Write(out, kSetupControl, (s.setupControl & ~0x40000u) | 0x300001E);
    out = gen1Write(out, kColorWriteMask, 0);
    const SavedViewport saved = IdentityViewport(c);
    out = hwEmitViewport(c, out);
    RestoreViewport(c, saved);
    out = gen1Write(out, kCacheControl, kCacheFlushAll);
    out = WriteQuad(out, box, 0.0f);
    out = gen1Write(out, kDepthOffset, s.depthOffset);
    out = gen1Write(out, kCacheControl, kCacheFlushAll);
    out = gen1Write(out, kDepthControl, s.depthControl);
    out = gen1WritePair(out, kEnableControl, s.enableControl, s.rbControl);
    out = gen1Write(out, kSetupControl, s.setupControl);
    out = gen1Write(out, kColorWriteMask, s.colorWriteMask);
    c->cb.cursor = hwEmitViewport(c, out);
    if (c->finishProc) c->finishProc(c);
}

uint32_t gen1HardwareBufferSet(GLContext*) { return kBufferFront | kBufferBack | kBufferDepth | kBufferStencil; }
