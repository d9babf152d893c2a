#include "opengl/core/raster_ops.h"

#include <algorithm>
#include <cmath>

#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/hw/deferred_stream.h"
#include "opengl/shell/glcontext.h"

namespace {

constexpr GLenum kGlNever = 0x0200, kGlAlways = 0x0207;
constexpr GLenum kGlZero = 0, kGlOne = 1;
constexpr GLenum kGlSrcColor = 0x0300, kGlSrcAlphaSaturate = 0x0308;
constexpr GLenum kGlConstantColor = 0x8001, kGlOneMinusConstantAlpha = 0x8004;
constexpr GLenum kGlFuncAdd = 0x8006, kGlMin = 0x8007, kGlMax = 0x8008;
constexpr GLenum kGlFuncSubtract = 0x800A, kGlFuncReverseSubtract = 0x800B;
constexpr GLenum kGlClear = 0x1500, kGlSet = 0x150F;
constexpr GLenum kGlInvert = 0x150A, kGlKeep = 0x1E00, kGlReplace = 0x1E01, kGlIncr = 0x1E02, kGlDecr = 0x1E03;
constexpr GLenum kGlIncrWrap = 0x8507, kGlDecrWrap = 0x8508;
constexpr GLenum kGlNone = 0;
constexpr GLenum kGlFrontLeft = 0x0400, kGlFrontRight = 0x0401, kGlBackLeft = 0x0402, kGlBackRight = 0x0403;
constexpr GLenum kGlFront = 0x0404, kGlBack = 0x0405, kGlLeft = 0x0406, kGlRight = 0x0407;
constexpr GLenum kGlFrontAndBack = 0x0408, kGlAux0 = 0x0409, kGlAuxLast = 0x04FF;

// Extension slots of the entry points.
constexpr uint32_t kSlotBlendEquationEXT = 546, kSlotBlendFuncSeparateEXT = 547, kSlotBlendColorEXT = 657;
constexpr uint32_t kSlotSampleCoverageARB = 663, kSlotStencilOpSeparateKVL = 664, kSlotStencilFuncSeparateKVL = 665;

bool IsGen1(const GLContext* c) { return c->generation == 1; }

bool IsCompareFunc(GLenum f) { return f >= kGlNever && f <= kGlAlways; }

bool IsBlendFactor(const GLContext* c, GLenum f, bool source) {
    if (f == kGlZero || f == kGlOne) return true;
    if (f >= kGlSrcColor && f <= kGlSrcAlphaSaturate) return source || f != kGlSrcAlphaSaturate;
    return f >= kGlConstantColor && f <= kGlOneMinusConstantAlpha && !IsGen1(c);
}

bool IsStencilOp(GLenum op) {
    switch (op) {
        case kGlZero: case kGlInvert: case kGlKeep: case kGlReplace:
        case kGlIncr: case kGlDecr: case kGlIncrWrap: case kGlDecrWrap: return true;
        default: return false;
    }
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

uint32_t StencilRange(const GLContext* c) {
    const int32_t bits = std::clamp(c->formatRecord.stencilBits, 0, 31);
    return (1u << bits) - 1;
}

void MarkStencil(GLContext* c, uint32_t change) {
    gcMarkGroup(c, VALIDATE_STENCIL);
    c->gl.rasterOpsChanged |= change;
}

// A colour component times 255, truncated into one byte.
uint32_t PackByte(float v) { return static_cast<uint32_t>(v * 255.0f) & 0xFF; }

// What glDrawBuffer resolves a mode to, or the error it records. Nothing
// changes before this has accepted the mode.
struct DrawBufferChoice {
    GLenum error;
    GLenum resolved;
};

DrawBufferChoice ResolveDrawBuffer(const GLContext* c, GLenum mode) {
    const bool doubleBuffer = c->formatRecord.doubleBuffer != 0;
    const bool swapOffB = c->drawable && c->drawable->swapOffB;
    switch (mode) {
        case kGlNone: return {0, kGlNone};
        case kGlFrontLeft:
        case kGlFront: return {0, kGlFront};
        case kGlFrontRight:
        case kGlBackRight:
        case kGlRight: return {kGlInvalidOperation, 0};  // no stereo
        case kGlBackLeft:
        case kGlBack:
            if (!doubleBuffer) return {kGlInvalidOperation, 0};
            return {0, swapOffB ? kGlFront : kGlBack};
        case kGlLeft:
        case kGlFrontAndBack:
            if (!doubleBuffer || swapOffB) return {0, kGlFront};
            return {0, kGlFrontAndBack};
        default: break;
    }
    if (mode >= kGlAux0 && mode <= kGlAuxLast) {
        const int32_t aux = c->formatRecord.auxBuffers;
        if (static_cast<int64_t>(mode - kGlAux0) < aux) return {0, mode};
        return {kGlInvalidOperation, 0};
    }
    return {kGlInvalidEnum, 0};
}

// Drawing into the front buffer ends supersampling: the viewport and the
// scissor box go back to window pixels. Multisampled drawables keep their
// mode and ignore the call. False when the call must stop here.
bool LeaveSupersampling(GLContext* c, GLenum mode) {
    DrawablePrivate* d = c->drawable;
    if (!d || !d->supersampled) return true;
    if (mode != kGlFrontLeft && mode != kGlFront && mode != kGlFrontAndBack) return true;
    if (d->fsaaMode == 3 || d->fsaaMode == 4) return false;
    if (d->fsaaMode == 1 || d->fsaaMode == 2) {
        int32_t viewport[4], scissor[4];
        gcGetViewportBox(c, viewport);
        gcGetScissorBox(c, scissor);
        auto setViewport = reinterpret_cast<Gl11Proc_Viewport>(c->immediateTable.cells[kSlot_Viewport]);
        auto setScissor = reinterpret_cast<Gl11Proc_Scissor>(c->immediateTable.cells[kSlot_Scissor]);
        if (setViewport) setViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        if (setScissor) setScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
        d->fsaaMode = 0;
    }
    return true;
}

}  // namespace

void gcInitRasterOpState(GLContext* context) {
    context->gl.rop = RasterOpState{};
    for (uint8_t& m : context->gl.rop.savedColorMask) m = 1;
}

void gcFillRasterOpDispatch(DispatchTable& table) {
    auto cell = [&table](uint32_t slot, auto proc) { table.cells[slot] = dispCell(proc); };
    cell(kSlot_AlphaFunc, &gcAlphaFunc);
    cell(kSlot_BlendFunc, &gcBlendFunc);
    cell(kSlot_LogicOp, &gcLogicOp);
    cell(kSlot_ClearColor, &gcClearColor);
    cell(kSlot_ClearIndex, &gcClearIndex);
    cell(kSlot_ClearAccum, &gcClearAccum);
    cell(kSlot_ClearDepth, &gcClearDepth);
    cell(kSlot_ClearStencil, &gcClearStencil);
    cell(kSlot_ColorMask, &gcColorMask);
    cell(kSlot_IndexMask, &gcIndexMask);
    cell(kSlot_DepthFunc, &gcDepthFunc);
    cell(kSlot_DepthMask, &gcDepthMask);
    cell(kSlot_StencilFunc, &gcStencilFunc);
    cell(kSlot_StencilOp, &gcStencilOp);
    cell(kSlot_StencilMask, &gcStencilMask);
    cell(kSlot_DrawBuffer, &gcDrawBuffer);
    cell(kSlotBlendEquationEXT, &gcBlendEquationEXT);
    cell(kSlotBlendFuncSeparateEXT, &gcBlendFuncSeparateEXT);
    cell(kSlotBlendColorEXT, &gcBlendColorEXT);
    cell(kSlotSampleCoverageARB, &gcSampleCoverageARB);
    cell(kSlotStencilOpSeparateKVL, &gcStencilOpSeparateKVL);
    cell(kSlotStencilFuncSeparateKVL, &gcStencilFuncSeparateKVL);
}

void gcAlphaFunc(GLenum func, GLclampf ref) {
    GLContext* c = gcStateContext();
    if (!c) return;
    GcState& g = c->gl;
    if (func == g.alphaFunction && ref == g.alphaReference) return;
    if (!IsCompareFunc(func)) return gcSetError(kGlInvalidEnum);
    g.alphaFunction = func;
    g.alphaReference = Clamp01(ref);
    gcMarkGroup(c, VALIDATE_ALPHA_TEST);
    g.rasterOpsChanged |= kRasterOpsAlpha;
}

void gcBlendFunc(GLenum src, GLenum dst) {
    GLContext* c = gcStateContext();
    if (!c) return;
    GcBlendState& b = c->gl.blend;
    if (b.srcRgb == src && b.srcAlpha == src && b.dstRgb == dst && b.dstAlpha == dst) return;
    if (!IsBlendFactor(c, src, true) || !IsBlendFactor(c, dst, false)) return gcSetError(kGlInvalidEnum);
    b.srcRgb = b.srcAlpha = src;
    b.dstRgb = b.dstAlpha = dst;
    gcMarkGroup(c, VALIDATE_BLEND);
}

void gcBlendFuncSeparateEXT(GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (IsGen1(c)) return gcSetError(kGlInvalidOperation);
    if (!IsBlendFactor(c, srcRgb, true) || !IsBlendFactor(c, dstRgb, false) || !IsBlendFactor(c, srcAlpha, true) ||
        !IsBlendFactor(c, dstAlpha, false))
        return gcSetError(kGlInvalidEnum);
    GcBlendState& b = c->gl.blend;
    b.srcRgb = srcRgb;
    b.dstRgb = dstRgb;
    b.srcAlpha = srcAlpha;
    b.dstAlpha = dstAlpha;
    gcMarkGroup(c, VALIDATE_BLEND);
}

void gcBlendEquationEXT(GLenum mode) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (IsGen1(c)) return gcSetError(kGlInvalidOperation);
    switch (mode) {
        case kGlFuncAdd: case kGlMin: case kGlMax: case kGlFuncSubtract: case kGlFuncReverseSubtract: break;
        default: return gcSetError(kGlInvalidEnum);
    }
    c->gl.blend.equation = mode;
    gcMarkGroup(c, VALIDATE_BLEND);
}

void gcBlendColorEXT(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    GLContext* c = gcStateContext();
    if (!c) return;
    float* color = c->gl.blend.color;
    color[0] = Clamp01(red);
    color[1] = Clamp01(green);
    color[2] = Clamp01(blue);
    color[3] = Clamp01(alpha);
    c->gl.rop.blendColorPacked =
        PackByte(color[3]) << 24 | PackByte(color[0]) << 16 | PackByte(color[1]) << 8 | PackByte(color[2]);
    gcMarkGroup(c, VALIDATE_BLEND);
}

void gcLogicOp(GLenum op) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (op == c->gl.logicOp) return;
    if (op < kGlClear || op > kGlSet) return gcSetError(kGlInvalidEnum);
    c->gl.logicOp = op;
    gcMarkGroup(c, VALIDATE_BLEND);
}

void gcClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    GLContext* c = gcStateContext();
    if (!c) return;
    float* stored = c->gl.rop.clearColor;
    if (stored[0] == red && stored[1] == green && stored[2] == blue && stored[3] == alpha) return;
    stored[0] = Clamp01(red);
    stored[1] = Clamp01(green);
    stored[2] = Clamp01(blue);
    stored[3] = Clamp01(alpha);
}

void gcClearIndex(GLfloat index) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (c->layerContext) {
        c->gl.rop.clearIndex = index;
        return;
    }
    // Four fractional bits inside the index range. The clamp only keeps the
    // conversion defined; the mask is narrower than it anyway.
    const double sixteenths = std::trunc(std::clamp(static_cast<double>(index) * 16.0, -2147483648.0, 2147483647.0));
    const uint32_t mask = (c->gl.conv.indexRangeMask << 4) | 0xF;
    const uint32_t kept = static_cast<uint32_t>(static_cast<int32_t>(sixteenths)) & mask;
    c->gl.rop.clearIndex = static_cast<float>(static_cast<int32_t>(kept)) * 0.0625f;
}

void gcClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    GLContext* c = gcStateContext();
    if (!c) return;
    float* stored = c->gl.rop.accumClearColor;
    if (stored[0] == red && stored[1] == green && stored[2] == blue && stored[3] == alpha) return;
    const float in[4] = {red, green, blue, alpha};
    for (int i = 0; i < 4; ++i) stored[i] = std::clamp(in[i], -1.0f, 1.0f);
    gcMarkGeneralChange(c);
}

void gcClearDepth(GLclampd depth) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (depth == c->gl.depthClear) return;
    c->gl.depthClear = std::clamp(depth, 0.0, 1.0);
    gcMarkGeneralChange(c);
}

void gcClearStencil(GLint s) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const uint32_t masked = static_cast<uint32_t>(s) & StencilRange(c);
    if (masked == c->gl.rop.clearStencil) return;
    c->gl.rop.clearStencil = masked;
    gcMarkGeneralChange(c);
}

void gcColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const uint8_t mask[4] = {red, green, blue, alpha};
    // While nothing is drawn (draw buffer GL_NONE) the mask waits until a
    // buffer is chosen again.
    uint8_t* target = c->gl.deferredColorMask ? c->gl.rop.savedColorMask : c->gl.colorMask;
    if (!c->gl.deferredColorMask && std::equal(mask, mask + 4, target)) return;
    std::copy(mask, mask + 4, target);
    if (alpha) c->alphaUnwritten = 0;
    if (c->gl.deferredColorMask) return;
    gcMarkGeneralChange(c);
    gcMarkGroup(c, VALIDATE_MASKS);
}

void gcIndexMask(GLuint mask) {
    GLContext* c = gcStateContext();
    if (!c) return;
    c->gl.indexMask = mask & c->gl.conv.indexRangeMask;
    gcMarkGroup(c, VALIDATE_MASKS);
}

void gcDepthFunc(GLenum func) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (func == c->gl.depthFunction) return;
    if (!IsCompareFunc(func)) return gcSetError(kGlInvalidEnum);
    c->gl.depthFunction = func;
    gcMarkGroup(c, VALIDATE_DEPTH);
}

void gcDepthMask(GLboolean flag) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (flag == c->gl.depthMask) return;
    if (!flag) hwFlushDeferredStream(c);
    c->gl.depthMask = flag;
    gcMarkGroup(c, VALIDATE_DEPTH);
}

void gcStencilFunc(GLenum func, GLint ref, GLuint mask) { gcStencilFuncSeparateKVL(func, func, ref, mask); }

void gcStencilFuncSeparateKVL(GLenum frontFunc, GLenum backFunc, GLint ref, GLuint mask) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (!IsCompareFunc(frontFunc) || !IsCompareFunc(backFunc)) return gcSetError(kGlInvalidEnum);
    const uint32_t range = StencilRange(c);
    const GLenum funcs[2] = {frontFunc, backFunc};
    for (int face = 0; face < 2; ++face) {
        GcStencilFace& s = c->gl.stencil[face];
        s.function = funcs[face];
        s.reference = std::clamp<int64_t>(ref, 0, range);
        s.valueMask = mask & range;
    }
    MarkStencil(c, kRasterOpsStencilFunc);
}

void gcStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    gcStencilOpSeparateKVL(kGlFrontAndBack, fail, zfail, zpass);
}

void gcStencilOpSeparateKVL(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (face != kGlFront && face != kGlBack && face != kGlFrontAndBack) return gcSetError(kGlInvalidEnum);
    if (!IsStencilOp(fail) || !IsStencilOp(zfail) || !IsStencilOp(zpass)) return gcSetError(kGlInvalidEnum);
    for (int i = 0; i < 2; ++i) {
        if ((i == 0 && face == kGlBack) || (i == 1 && face == kGlFront)) continue;
        GcStencilFace& s = c->gl.stencil[i];
        s.fail = fail;
        s.depthFail = zfail;
        s.depthPass = zpass;
    }
    MarkStencil(c, kRasterOpsStencilOp);
}

void gcStencilMask(GLuint mask) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const uint32_t masked = mask & StencilRange(c);
    for (GcStencilFace& s : c->gl.stencil) s.writeMask = masked;
    MarkStencil(c, kRasterOpsStencilFunc);
}

// The mode is checked before anything else happens, so a refused mode leaves
// supersampling, the colour mask and the buffers as they were.
void gcDrawBuffer(GLenum mode) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const DrawBufferChoice choice = ResolveDrawBuffer(c, mode);
    if (choice.error) return gcSetError(choice.error);
    if (!LeaveSupersampling(c, mode)) return;
    if (mode == c->drawBuffer) return;
    if (c->finishProc) c->finishProc(c);
    GcState& g = c->gl;
    if (c->drawBuffer == kGlNone) {
        std::copy(g.rop.savedColorMask, g.rop.savedColorMask + 4, g.colorMask);
        g.deferredColorMask = 0;
        gcMarkGeneralChange(c);
        gcMarkGroup(c, VALIDATE_MASKS);
    }
    if (choice.resolved == kGlNone) {
        std::copy(g.colorMask, g.colorMask + 4, g.rop.savedColorMask);
        std::fill(g.colorMask, g.colorMask + 4, uint8_t{0});
        g.deferredColorMask = 1;
        gcMarkGeneralChange(c);
        gcMarkGroup(c, VALIDATE_MASKS);
    }
    c->drawBuffer = choice.resolved;
    gcMarkGeneralChange(c);
    g.drawBufferRequested = mode;
    gcMarkGroup(c, VALIDATE_BUFFERS);
    gcMarkGroup(c, VALIDATE_VIEWPORT);
    gcMarkGroup(c, VALIDATE_DRAW_SURFACE);
}

void gcSampleCoverageARB(GLclampf value, GLboolean invert) {
    GLContext* c = gcStateContext();
    if (!c) return;
    c->gl.sampleCoverageValue = Clamp01(value);
    c->gl.rop.sampleCoverageInvert = invert;
    gcMarkGroup(c, VALIDATE_MULTISAMPLE);
}
