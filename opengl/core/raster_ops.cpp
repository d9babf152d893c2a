/*
 * Checks and stores the per-fragment and framebuffer state of the current context, and marks what
 * validation must derive again before drawing. A setter fetches the context and returns quietly if
 * there is none, refuses bad values through gcSetError before storing anything, then stores and
 * marks. Several skip values that are already set. The plain stencil calls go through the
 * separate-face forms. gcColorMask and gcDrawBuffer share the live mask, the saved mask and
 * deferredColorMask, so a change to one must be matched in the other.
 */
#include "opengl/core/raster_ops.h"

#include <algorithm>
#include <cmath>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/hw/deferred_stream.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/glcontext.h"

namespace {

// Extension slots of the entry points.
constexpr uint32_t kSlotBlendEquationEXT = 546, kSlotBlendFuncSeparateEXT = 547, kSlotBlendColorEXT = 657;
constexpr uint32_t kSlotSampleCoverageARB = 663, kSlotStencilOpSeparateKVL = 664, kSlotStencilFuncSeparateKVL = 665;

// Generation 1 is refused constant-colour blend factors, separate blend functions and blend
// equations.
bool IsGen1(const GLContext* c) { return c->generation == 1; }

// The eight comparison enums are consecutive, so a range check covers them.
bool IsCompareFunc(GLenum f) { return f >= GL_NEVER && f <= GL_ALWAYS; }

// GL_SRC_ALPHA_SATURATE passes only as a source factor, so as a destination it makes glBlendFunc
// record GL_INVALID_ENUM.
bool IsBlendFactor(const GLContext* c, GLenum f, bool source) {
    if (f == GL_ZERO || f == GL_ONE) return true;
    if (f >= GL_SRC_COLOR && f <= GL_SRC_ALPHA_SATURATE) return source || f != GL_SRC_ALPHA_SATURATE;
    return f >= GL_CONSTANT_COLOR && f <= GL_ONE_MINUS_CONSTANT_ALPHA && !IsGen1(c);
}

bool IsStencilOp(GLenum op) {
    switch (op) {
        case GL_ZERO: case GL_INVERT: case GL_KEEP: case GL_REPLACE:
        case GL_INCR: case GL_DECR: case GL_INCR_WRAP: case GL_DECR_WRAP: return true;
        default: return false;
    }
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// All-ones mask over the stencil planes: 8 bits give 0xFF, no stencil gives 0. Holding the count
// within 0 to 31 keeps the shift defined.
uint32_t StencilRange(const GLContext* c) {
    const int32_t bits = std::clamp(c->formatRecord.stencilBits, 0, 31);
    return (1u << bits) - 1;
}

// Change bits are added, not assigned, so earlier changes the software path has yet to pick up are
// kept.
void MarkStencil(GLContext* c, uint32_t change) {
    gcMarkGroup(c, VALIDATE_STENCIL);
    c->gl.rasterOpsChanged |= change;
}

// A colour component times 255, truncated into one byte.
uint32_t PackByte(float v) { return static_cast<uint32_t>(v * 255.0f) & 0xFF; }

// What glDrawBuffer resolves a mode to, or the error it records. Nothing
// changes before this has accepted the mode.
struct DrawBufferChoice {
    // Zero means the mode was accepted and `resolved` holds the buffer; otherwise `resolved` has
    // no meaning.
    GLenum error;
    GLenum resolved;
};

// The answer depends on the drawable as well as the mode: GL_BACK is an error on a single-buffered
// format, becomes GL_FRONT when swapOffB is set, and stays GL_BACK otherwise.
DrawBufferChoice ResolveDrawBuffer(const GLContext* c, GLenum mode) {
    const bool doubleBuffer = c->formatRecord.doubleBuffer != 0;
    const bool swapOffB = c->drawable && c->drawable->swapOffB;
    switch (mode) {
        case GL_NONE: return {0, GL_NONE};
        case GL_FRONT_LEFT:
        case GL_FRONT: return {0, GL_FRONT};
        case GL_FRONT_RIGHT:
        case GL_BACK_RIGHT:
        case GL_RIGHT: return {GL_INVALID_OPERATION, 0};  // no stereo
        case GL_BACK_LEFT:
        case GL_BACK:
            if (!doubleBuffer) return {GL_INVALID_OPERATION, 0};
            if (swapOffB) return {0, GL_FRONT};
            return {0, GL_BACK};
        case GL_LEFT:
        case GL_FRONT_AND_BACK:
            if (!doubleBuffer || swapOffB) return {0, GL_FRONT};
            return {0, GL_FRONT_AND_BACK};
        default: break;
    }
    if (mode >= GL_AUX0 && mode <= kGlAuxLast) {
        const int32_t aux = c->formatRecord.auxBuffers;
        // Widening makes the comparison signed, so a negative buffer count accepts nothing. With
        // two auxiliary buffers GL_AUX1 gives 1 < 2 and passes, while GL_AUX2 gives
        // GL_INVALID_OPERATION.
        if (static_cast<int64_t>(mode - GL_AUX0) < aux) return {0, mode};
        return {GL_INVALID_OPERATION, 0};
    }
    return {GL_INVALID_ENUM, 0};
}

// Drawing into the front buffer ends supersampling: the viewport and the
// scissor box go back to window pixels. Multisampled drawables keep their
// mode and ignore the call. False when the call must stop here.
bool LeaveSupersampling(GLContext* c, GLenum mode) {
    DrawablePrivate* d = c->drawable;
    if (!d || !d->supersampled) return true;
    if (mode != GL_FRONT_LEFT && mode != GL_FRONT && mode != GL_FRONT_AND_BACK) return true;
    // The caller returns at once on false, so the ignored call records no error and leaves the
    // draw buffer alone.
    if (d->fsaaMode == 3 || d->fsaaMode == 4) return false;
    if (d->fsaaMode == 1 || d->fsaaMode == 2) {
        int32_t viewport[4], scissor[4];
        // Both boxes are read before either setter runs, so setting one cannot disturb the value
        // read for the other.
        gcGetViewportBox(c, viewport);
        gcGetScissorBox(c, scissor);
        auto setViewport = reinterpret_cast<Gl11Proc_Viewport>(c->immediateTable.cells[kSlot_Viewport]);
        auto setScissor = reinterpret_cast<Gl11Proc_Scissor>(c->immediateTable.cells[kSlot_Scissor]);
        if (setViewport) setViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        if (setScissor) setScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
        // With the mode at 0 a later front-buffer call passes both tests above and leaves the
        // boxes alone.
        d->fsaaMode = 0;
    }
    return true;
}

}  // namespace

void gcInitRasterOpState(GLContext* context) {
    context->gl.rop = RasterOpState{};
    // The saved mask starts with every channel on, matching GL's default colour mask; the zeroed
    // record alone would mean nothing is written.
    for (uint8_t& m : context->gl.rop.savedColorMask) m = 1;
}

// Callers cast a cell back to the signature of its slot, so a slot and the procedure stored there
// must agree.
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
    // Testing for equality before validity works because the stored function has already passed
    // the check. The reference is compared unclamped: after 2.0 is stored as 1.0, a repeated 2.0
    // does not match and marks the group again.
    if (func == g.alphaFunction && ref == g.alphaReference) return;
    if (!IsCompareFunc(func)) return gcSetError(GL_INVALID_ENUM);
    g.alphaFunction = func;
    g.alphaReference = Clamp01(ref);
    gcMarkGroup(c, VALIDATE_ALPHA_TEST);
    g.rasterOpsChanged |= kRasterOpsAlpha;
}

void gcBlendFunc(GLenum src, GLenum dst) {
    GLContext* c = gcStateContext();
    if (!c) return;
    GcBlendState& b = c->gl.blend;
    // All four factors are compared because gcBlendFuncSeparateEXT may have given alpha different
    // ones; matching RGB alone is not enough to skip.
    if (b.srcRgb == src && b.srcAlpha == src && b.dstRgb == dst && b.dstAlpha == dst) return;
    if (!IsBlendFactor(c, src, true) || !IsBlendFactor(c, dst, false)) return gcSetError(GL_INVALID_ENUM);
    b.srcRgb = b.srcAlpha = src;
    b.dstRgb = b.dstAlpha = dst;
    gcMarkGroup(c, VALIDATE_BLEND);
}

void gcBlendFuncSeparateEXT(GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // The generation is tested before the enums, so generation 1 reports GL_INVALID_OPERATION even
    // for a bad factor.
    if (IsGen1(c)) return gcSetError(GL_INVALID_OPERATION);
    if (!IsBlendFactor(c, srcRgb, true) || !IsBlendFactor(c, dstRgb, false) || !IsBlendFactor(c, srcAlpha, true) ||
        !IsBlendFactor(c, dstAlpha, false))
        return gcSetError(GL_INVALID_ENUM);
    // Storing starts only after all four factors have passed, so a refused call leaves the old set
    // whole.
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
    if (IsGen1(c)) return gcSetError(GL_INVALID_OPERATION);
    switch (mode) {
        case GL_FUNC_ADD: case GL_MIN: case GL_MAX: case GL_FUNC_SUBTRACT: case GL_FUNC_REVERSE_SUBTRACT: break;
        default: return gcSetError(GL_INVALID_ENUM);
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
    // Packed from the clamped components with alpha on top: red 1.0, green 0.5, blue 0 and alpha
    // 1.0 give 0xFFFF7F00, since 127.5 truncates to 0x7F.
    c->gl.rop.blendColorPacked =
        PackByte(color[3]) << 24 | PackByte(color[0]) << 16 | PackByte(color[1]) << 8 | PackByte(color[2]);
    gcMarkGroup(c, VALIDATE_BLEND);
}

void gcLogicOp(GLenum op) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (op == c->gl.logicOp) return;
    // The sixteen logic operations are consecutive from GL_CLEAR to GL_SET. The logic op has no
    // group of its own here and is validated with blending.
    if (op < GL_CLEAR || op > GL_SET) return gcSetError(GL_INVALID_ENUM);
    c->gl.logicOp = op;
    gcMarkGroup(c, VALIDATE_BLEND);
}

void gcClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    GLContext* c = gcStateContext();
    if (!c) return;
    float* stored = c->gl.rop.clearColor;
    // Unlike the accumulation, depth and stencil clear values, a new clear colour marks nothing
    // for validation.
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
        // A layer context keeps the index exactly as given, with neither the range mask nor the
        // cut to sixteenths.
        c->gl.rop.clearIndex = index;
        return;
    }
    // Four fractional bits inside the index range. The clamp only keeps the
    // conversion defined; the mask is narrower than it anyway. A pixel format
    // without an index range (an RGBA main plane) still keeps the clear index
    // as state: only the fraction is cut.
    const double sixteenths = std::trunc(std::clamp(static_cast<double>(index) * 16.0, -2147483648.0, 2147483647.0));
    const uint32_t range = c->gl.conv.indexRangeMask;
    // The range mask is moved up to make room for the four fractional bits. With range 0xFF, index
    // 300.7 becomes 4811 sixteenths, the mask 0xFFF leaves 715, and 44.6875 is stored.
    const uint32_t mask = range ? (range << 4) | 0xF : ~0u;
    const uint32_t kept = static_cast<uint32_t>(static_cast<int32_t>(sixteenths)) & mask;
    // Going back through a signed integer keeps negative indices when no range applies: -1.5
    // becomes -24 sixteenths and returns as -1.5.
    c->gl.rop.clearIndex = static_cast<float>(static_cast<int32_t>(kept)) * 0.0625f;
}

void gcClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    GLContext* c = gcStateContext();
    if (!c) return;
    float* stored = c->gl.rop.accumClearColor;
    if (stored[0] == red && stored[1] == green && stored[2] == blue && stored[3] == alpha) return;
    const float in[4] = {red, green, blue, alpha};
    // The accumulation buffer holds signed values, hence the lower limit of -1 where the other
    // clear colours stop at 0.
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
    // Masking comes before the comparison, so with 8 stencil bits 0x1FF after 0xFF counts as
    // unchanged, and -1 is stored as 0xFF.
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
    // Only the live mask can be skipped as unchanged. A deferred one is copied without marking
    // anything, because gcDrawBuffer marks the groups when it puts that mask back.
    if (!c->gl.deferredColorMask && std::equal(mask, mask + 4, target)) return;
    std::copy(mask, mask + 4, target);
    // This happens for a deferred mask too, before the early return below.
    if (alpha) c->alphaUnwritten = 0;
    if (c->gl.deferredColorMask) return;
    gcMarkGeneralChange(c);
    gcMarkGroup(c, VALIDATE_MASKS);
}

void gcIndexMask(GLuint mask) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // Without an index range (an RGBA main plane) the mask is kept as given:
    // it is state whatever the pixel format.
    const uint32_t range = c->gl.conv.indexRangeMask;
    // With range 0xFF a mask of 0x1FF is kept as 0xFF.
    c->gl.indexMask = range ? mask & range : mask;
    gcMarkGroup(c, VALIDATE_MASKS);
}

void gcDepthFunc(GLenum func) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (func == c->gl.depthFunction) return;
    if (!IsCompareFunc(func)) return gcSetError(GL_INVALID_ENUM);
    c->gl.depthFunction = func;
    gcMarkGroup(c, VALIDATE_DEPTH);
}

void gcDepthMask(GLboolean flag) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (flag == c->gl.depthMask) return;
    // The flush must come before the store, so deferred work goes out while depthMask still holds
    // the value it had before this call. Turning depth writes on does not flush.
    if (!flag) hwFlushDeferredStream(c);
    c->gl.depthMask = flag;
    gcMarkGroup(c, VALIDATE_DEPTH);
}

void gcStencilFunc(GLenum func, GLint ref, GLuint mask) { gcStencilFuncSeparateKVL(func, func, ref, mask); }

void gcStencilFuncSeparateKVL(GLenum frontFunc, GLenum backFunc, GLint ref, GLuint mask) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (!IsCompareFunc(frontFunc) || !IsCompareFunc(backFunc)) return gcSetError(GL_INVALID_ENUM);
    const uint32_t range = StencilRange(c);
    // Face 0 is the front and face 1 the back, the same order gcStencilOpSeparateKVL relies on.
    const GLenum funcs[2] = {frontFunc, backFunc};
    for (int face = 0; face < 2; ++face) {
        GcStencilFace& s = c->gl.stencil[face];
        s.function = funcs[face];
        // The reference is clamped, not masked like the value mask: with 8 bits 300 becomes 255
        // and -5 becomes 0. The 64-bit type holds a negative reference and the unsigned range in
        // one comparison.
        s.reference = std::clamp<int64_t>(ref, 0, range);
        s.valueMask = mask & range;
    }
    MarkStencil(c, kRasterOpsStencilFunc);
}

void gcStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    gcStencilOpSeparateKVL(GL_FRONT_AND_BACK, fail, zfail, zpass);
}

void gcStencilOpSeparateKVL(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) return gcSetError(GL_INVALID_ENUM);
    if (!IsStencilOp(fail) || !IsStencilOp(zfail) || !IsStencilOp(zpass)) return gcSetError(GL_INVALID_ENUM);
    for (int i = 0; i < 2; ++i) {
        // Skips the face that was not named; GL_FRONT_AND_BACK skips neither.
        if ((i == 0 && face == GL_BACK) || (i == 1 && face == GL_FRONT)) continue;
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
    // The write mask has no change bit of its own and is reported to the software path under the
    // function bit.
    MarkStencil(c, kRasterOpsStencilFunc);
}

// The mode is checked before anything else happens, so a refused mode leaves
// supersampling, the colour mask and the buffers as they were.
void gcDrawBuffer(GLenum mode) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const DrawBufferChoice choice = ResolveDrawBuffer(c, mode);
    if (choice.error) return gcSetError(choice.error);
    // This runs before the unchanged test below, so naming the front buffer again still ends
    // supersampling.
    if (!LeaveSupersampling(c, mode)) return;
    // drawBuffer holds the resolved mode, so an alias such as GL_FRONT_LEFT does not match the
    // stored GL_FRONT and takes the full path again.
    if (mode == c->drawBuffer) return;
    // The optional hook runs while the old draw buffer and colour mask are still in place.
    if (c->finishProc) c->finishProc(c);
    GcState& g = c->gl;
    // Leaving GL_NONE makes the waiting mask live. A glColorMask(1, 0, 0, 1) issued while nothing
    // was drawn takes effect here.
    if (c->drawBuffer == GL_NONE) {
        std::copy(g.rop.savedColorMask, g.rop.savedColorMask + 4, g.colorMask);
        g.deferredColorMask = 0;
        gcMarkGeneralChange(c);
        gcMarkGroup(c, VALIDATE_MASKS);
    }
    if (choice.resolved == GL_NONE) {
        // The live mask is saved before it is zeroed; the other order would save zeros and leave
        // every channel off when a buffer is chosen again.
        std::copy(g.colorMask, g.colorMask + 4, g.rop.savedColorMask);
        std::fill(g.colorMask, g.colorMask + 4, uint8_t{0});
        g.deferredColorMask = 1;
        gcMarkGeneralChange(c);
        gcMarkGroup(c, VALIDATE_MASKS);
    }
    c->drawBuffer = choice.resolved;
    // Front drawing of an off-screen front needs its colour storage now.
    if ((choice.resolved == GL_FRONT || choice.resolved == GL_FRONT_AND_BACK) && c->drawable &&
        icdEnsureDrawableBuffers(c->drawable) != 0)
        c->frontBuffer = c->drawable->front;
    gcMarkGeneralChange(c);
    // Keeps the name the application passed, such as GL_FRONT_LEFT, beside the resolved buffer in
    // drawBuffer.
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
