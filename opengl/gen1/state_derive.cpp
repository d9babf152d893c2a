// The first generation's group derivations: GL state into shadow words.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/state_emit.h"
#include "opengl/shell/glcontext.h"

namespace {

using namespace gen1dirty;

uint32_t SetBits(uint32_t word, uint32_t shift, uint32_t bits, uint32_t value) {
    const uint32_t mask = ((1u << bits) - 1) << shift;
    return (word & ~mask) | ((value << shift) & mask);
}

uint32_t FloatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

RegisterShadow& Shadow(GLContext* context) { return gen1Backend(context)->shadow; }
void MarkDirty(GLContext* context, uint32_t bits) { gen1Backend(context)->registerDirty |= bits; }

bool HasDepthBuffer(const GLContext* context) { return context->formatRecord.depthBits > 0; }

// Bits of `rbControl`, `enableControl` and `setupControl` the derivations own.
constexpr uint32_t kRbDepthTest = 0x100;
constexpr uint32_t kRbStencil = 0x80;
constexpr uint32_t kRbColorMask = 0x4;
constexpr uint32_t kEnAlphaTest = 0x800000;
constexpr uint32_t kEnScissor = 0x2;
constexpr uint32_t kEnLineStipple = 0x4;
constexpr uint32_t kEnPolygonStipple = 0x1;
constexpr uint32_t kEnFog = 0x400000;
constexpr uint32_t kSetupWideLine = 0x100000;
constexpr uint32_t kDepthWrite = 0x40000000;

}  // namespace

void gen1DeriveDepthState(GLContext* context) {
    RegisterShadow& s = Shadow(context);
    if (!(context->gl.enables & kEnableDepthTest) || !HasDepthBuffer(context)) {
        s.rbControl &= ~kRbDepthTest;
        return;
    }
    const GLenum function = context->gl.depthFunction;
    s.rbControl |= kRbDepthTest;
    s.depthControl = SetBits(s.depthControl, 4, 3, gen1CompareCode(function));
    // The chip may skip writes that could not change the buffer: EQUAL, and
    // LEQUAL against a range pinned at the far plane.
    const bool pinned = context->view.depthNear == 1.0 && context->view.depthFar == 1.0;
    const bool write = context->gl.depthMask && function != GL_EQUAL && !(function == GL_LEQUAL && pinned);
    s.depthControl = write ? s.depthControl | kDepthWrite : s.depthControl & ~kDepthWrite;
}

void gen1DeriveAlphaTestState(GLContext* context) {
    RegisterShadow& s = Shadow(context);
    if (!(context->gl.enables & kEnableAlphaTest)) {
        s.enableControl &= ~kEnAlphaTest;
        return;
    }
    s.enableControl |= kEnAlphaTest;
    const float scaled = std::nearbyint(context->gl.alphaReference * 256.0f);
    const uint32_t reference = scaled >= 255.0f ? 255u : (scaled <= 0.0f ? 0u : static_cast<uint32_t>(scaled));
    s.renderControl = SetBits(s.renderControl, 8, 3, gen1CompareCode(context->gl.alphaFunction));
    s.renderControl = SetBits(s.renderControl, 0, 8, reference);
}

void gen1DeriveStencilState(GLContext* context) {
    RegisterShadow& s = Shadow(context);
    const GcStencilFace& f = context->gl.stencil[0];
    const bool on = (context->gl.enables & kEnableStencilTest) && context->formatRecord.stencilBits > 0;
    s.rbControl = on ? s.rbControl | kRbStencil : s.rbControl & ~kRbStencil;
    s.depthControl = SetBits(s.depthControl, 12, 3, gen1CompareCode(f.function));
    s.depthControl = SetBits(s.depthControl, 16, 3, gen1StencilOpCode(f.fail));
    s.depthControl = SetBits(s.depthControl, 20, 3, gen1StencilOpCode(f.depthFail));
    s.depthControl = SetBits(s.depthControl, 24, 3, gen1StencilOpCode(f.depthPass));
    s.stencilRef = (static_cast<uint32_t>(f.reference) & 0xFF) | (f.valueMask & 0xFF) << 8 | (f.writeMask & 0xFF) << 16;
    MarkDirty(context, kStencil);
}

void gen1DeriveMaskState(GLContext* context) {
    RegisterShadow& s = Shadow(context);
    const PixelFormatRecord& f = context->formatRecord;
    const uint8_t* m = context->gl.colorMask;
    uint32_t mask = 0;
    if (m[0]) mask |= f.redMask;
    if (m[1]) mask |= f.greenMask;
    if (m[2]) mask |= f.blueMask;
    if (m[3]) mask |= f.alphaMask;
    // A 16-bit buffer is written two pixels to a word.
    if (f.colorBits <= 16) mask = (mask & 0xFFFF) | (mask & 0xFFFF) << 16;
    s.colorWriteMask = mask;
    const uint32_t all = f.colorBits <= 16 ? 0xFFFFFFFFu : (f.redMask | f.greenMask | f.blueMask | f.alphaMask);
    s.rbControl = (mask & all) != all ? s.rbControl | kRbColorMask : s.rbControl & ~kRbColorMask;
    s.setupControl = (s.setupControl & ~0x3F00u) | (context->gl.shadeModel == GL_FLAT ? 0x1500u : 0x2A00u);
    MarkDirty(context, kColorMask);
}

void gen1DeriveScissorState(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    RegisterShadow& s = b->shadow;
    const DrawableBuffer* surface = context->swr.draw ? context->swr.draw->head.surface : nullptr;
    const DrawableRecord* record = context->drawable ? context->drawable->owner : nullptr;
    const bool window = record && record->dcKind == kDcWindow;
    if (b->hiddenDrawable) {
        s.scissorMin = 1 | 1u << 16;
        s.scissorMax = 0;
        s.enableControl |= kEnScissor;
        MarkDirty(context, kScissor);
        return;
    }
    // The effective box without the bias. The core keeps it in the rows of
    // the drawable's storage (counted from the top on a drawable stored
    // top-down), which are the rows the chip addresses: no flip here.
    const int32_t* r = context->view.scissorRect;
    const int32_t bx = context->limits.windowBiasX, by = context->limits.windowBiasY;
    const int32_t left = r[0] - bx, right = r[2] - bx;
    int32_t height = 0, width = 0;
    gcDrawableSize(context, &width, &height);
    const int32_t top = r[1] - by, bottom = r[3] - by;
    const int32_t surfaceWidth = surface ? surface->width : width, surfaceHeight = surface ? surface->height : height;
    // The chip's box is inclusive: a box with no pixel on the surface (an
    // empty glScissor, or one wholly off the surface) has no inclusive
    // form inside it and is written as the hidden drawable's, the far
    // corner before the near one, which nothing passes.
    const int32_t x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int32_t x1 = std::min(surfaceWidth, right) - 1, y1 = std::min(surfaceHeight, bottom) - 1;
    if (x1 < x0 || y1 < y0) {
        s.scissorMin = 1 | 1u << 16;
        s.scissorMax = 0;
    } else {
        s.scissorMin = (static_cast<uint32_t>(x0) & 0x7FF) | (static_cast<uint32_t>(y0) & 0x7FF) << 16;
        s.scissorMax = (static_cast<uint32_t>(x1) & 0x7FF) | (static_cast<uint32_t>(y1) & 0x7FF) << 16;
    }
    const bool test = (context->gl.enables & kEnableScissorTest) || !window;
    s.enableControl = test ? s.enableControl | kEnScissor : s.enableControl & ~kEnScissor;
    MarkDirty(context, kScissor);
}

namespace {

// The width the chip draws: the GL's, held to the range the context
// answers for the kind of line (GL_LINE_WIDTH_RANGE for smooth lines,
// GL_ALIASED_LINE_WIDTH_RANGE otherwise). The word keeps 4 fraction bits
// in 10: an unclamped 64 would wrap to 0.
float ChipLineWidth(const GLContext* context) {
    const LineLimits& l = context->limits.line;
    const bool smooth = (context->gl.enables & kEnableLineSmooth) != 0;
    const float low = smooth ? l.widthMin() : l.aliasedMin(), high = smooth ? l.widthMax() : l.aliasedMax();
    const float width = context->gl.line.width;
    if (!(width > low)) return low;
    return width < high ? width : high;
}

}  // namespace

void gen1DeriveLineState(GLContext* context) {
    RegisterShadow& s = Shadow(context);
    const GcLineState& l = context->gl.line;
    const float width = ChipLineWidth(context);
    if (width != 1.0f) {
        s.setupControl |= kSetupWideLine;
        s.lineWidthWord = std::min(static_cast<uint32_t>(width * 16.0f), 0x3FFu);
    } else {
        s.setupControl &= ~kSetupWideLine;
    }
    const bool stipple = (context->gl.enables & kEnableLineStipple) != 0;
    s.enableControl = stipple ? s.enableControl | kEnLineStipple : s.enableControl & ~kEnLineStipple;
    s.lineStipple = l.stipplePattern | (static_cast<uint32_t>(l.stippleRepeat) & 0xFF) << 16 | 0x20000000u;
    MarkDirty(context, kLineWidth | kLineStipple);
}

void gen1DerivePolygonState(GLContext* context) {
    RegisterShadow& s = Shadow(context);
    const uint32_t enables = context->gl.enables;
    const bool stipple = (enables & kEnablePolygonStipple) != 0;
    s.enableControl = stipple ? s.enableControl | kEnPolygonStipple : s.enableControl & ~kEnPolygonStipple;
    s.stippleControl[1] &= ~0x1Fu;
    // The chip's first stipple word is the pattern's last row, bytes in
    // reading order.
    const uint8_t* rows = context->gl.polygon.stipple;
    for (uint32_t i = 0; i < 32; ++i) {
        const uint8_t* row = rows + 4 * (31 - i);
        s.stippleRows[i] = uint32_t{row[0]} << 24 | uint32_t{row[1]} << 16 | uint32_t{row[2]} << 8 | row[3];
    }
    uint32_t modes = 0;
    if (enables & kEnablePolygonOffsetFill) modes |= 0x10000;
    if (enables & kEnablePolygonOffsetLine) modes |= 0x20000;
    if (enables & kEnablePolygonOffsetPoint) modes |= 0x40000;
    s.setupControl = (s.setupControl & ~0x70000u) | modes;
    // One unit is the smallest step the depth buffer resolves; at 24 bits
    // the chip takes it as a share of the depth range in use.
    const int32_t bits = context->formatRecord.depthBits;
    const double range = context->view.depthFar - context->view.depthNear;
    const double scale =
        bits <= 16 ? 1.0 / 65535.0 : (bits <= 24 ? std::ldexp(1.0, -24) * range : std::ldexp(1.0, -27));
    s.polygonOffset[0] = FloatBits(context->gl.prim.polygonOffsetFactor);
    s.polygonOffset[1] = FloatBits(static_cast<float>(context->gl.prim.polygonOffsetUnits * scale));
    MarkDirty(context, kPolygonOffset | kPolygonOffsetWord | kPolygonStipple);
}

void gen1DeriveCullState(GLContext* context) {
    RegisterShadow& s = Shadow(context);
    uint32_t bits = 0;
    if (context->gl.enables & kEnableCullFace) {
        switch (context->gl.polygon.cullFace) {
        case GL_FRONT: bits = 0x6; break;
        case GL_BACK: bits = 0x18; break;
        case GL_FRONT_AND_BACK: bits = 0x1E; break;
        default: break;
        }
    }
    if (context->gl.polygon.frontFace == GL_CW) bits |= 1;
    s.setupControl = (s.setupControl & ~0x1Fu) | bits;
}

void gen1DeriveFogState(GLContext* context) {
    RegisterShadow& s = Shadow(context);
    const float* c = context->gl.fog.color;
    auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    s.fogColor = (s.fogColor & 0x1000000u) | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
    const bool fog = (context->gl.enables & kEnableFog) != 0;
    s.enableControl = fog ? s.enableControl | kEnFog : s.enableControl & ~kEnFog;
    MarkDirty(context, kFog);
}

void gen1DeriveDrawableState(GLContext* context) {
    gen1EmitStateAfterFlush(context);
    gen1DeriveScissorState(context);
    MarkDirty(context, kSurface);
}

// The blend word is setupControl2: a logic operation's code in bits 8-11,
// the blend factors' codes in bits 16-21 (source) and 24-29 (destination).
void gen1DeriveBlendState(GLContext* context) {
    RegisterShadow& s = Shadow(context);
    const GcState& g = context->gl;
    s.rbControl &= ~(0x3u | 0x40u);
    if (g.enables & kEnableColorLogicOp) {
        s.rbControl |= 0x40;
        s.setupControl2 = SetBits(s.setupControl2, 8, 4, gen1LogicOpCode(g.logicOp));
        return;
    }
    const bool replace = g.blend.srcRgb == GL_ONE && g.blend.dstRgb == GL_ZERO;
    if (!(g.enables & kEnableBlend) || replace) return;
    s.rbControl |= 0x2;
    s.setupControl2 = SetBits(s.setupControl2, 16, 6, gen1BlendFactorCode(g.blend.srcRgb));
    s.setupControl2 = SetBits(s.setupControl2, 24, 6, gen1BlendFactorCode(g.blend.dstRgb));
}

void gen1FinishDerivedState(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    RegisterShadow& s = b->shadow;
    const GcState& g = context->gl;
    const GLenum src = g.blend.srcRgb, dst = g.blend.dstRgb;
    const bool depthQuiet = !(g.enables & kEnableDepthTest) || !g.depthMask;
    const bool candidate = (s.rbControl & 0x2) && depthQuiet && !(g.enables & kEnableStencilTest) &&
                           !(g.enables & kEnableAlphaTest);
    const bool normal = src == GL_SRC_ALPHA && dst == GL_ONE_MINUS_SRC_ALPHA;
    const bool specialPair = (src == GL_ZERO && dst == GL_ONE_MINUS_SRC_COLOR) || (src == GL_ONE && dst == GL_ONE) ||
                             (src == GL_DST_COLOR && dst == GL_ONE);
    const bool special = !normal && b->chipFeatureB && specialPair && b->alternateBlendSpecial[0] &&
                         b->alternateBlendSpecial[1] && context->view.depthNear != context->view.depthFar;
    if (candidate && (normal || special)) {
        s.enableControl |= kEnAlphaTest;
        s.renderControl = (s.renderControl & ~0x200u) | 0x500u;
        s.renderControl = SetBits(s.renderControl, 0, 8, special ? 2 : (b->alternateBlendFlag ? 6 : 0));
        if (special) {
            s.unit[0][3] |= 0x1000000u;
            s.enableControl |= 0x6000u;
            s.unit[1][3] = 0x900002;
            s.unit[1][4] = 0x1000;
            s.unit[2][3] = 0x2800;
            s.unit[2][4] = 0x98401;
            s.unit[2][5] = FloatBits(2.0f);
        }
    } else {
        const bool alpha = (g.enables & kEnableAlphaTest) != 0;
        s.enableControl = alpha ? s.enableControl | kEnAlphaTest : s.enableControl & ~kEnAlphaTest;
        if (b->alternateBlendFlag) s.unit[1][3] = (s.unit[1][3] & ~0x741Bu) | 0x804u;
    }
    // The hub's special glBegin edits its own copies of these two registers.
    context->immediate.setupControl = s.setupControl;
    context->immediate.enableControl = s.enableControl;
}
