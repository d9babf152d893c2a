/*
 * Turns the first generation's register shadow into command-buffer packets, and maps GL enums to
 * the chip's codes. A reset fills the shadow with defaults; gen1EmitStateAfterFlush then refreshes
 * its surface words, and two emitters write it out: gen1EmitDirtyState follows the bits in
 * registerDirty, while gen1EmitFullState picks packets by what is enabled. Both reserve space
 * first, write through a local Writer, and store the advanced cursor back in the context, leaving
 * at once if the reservation yields no cursor. hwSetLineStippleMode is a small emitter of its own
 * for the stipple pair.
 */
#include "opengl/gen1/state_emit.h"

#include <algorithm>
#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/validate.h"
#include "opengl/gen3/gen3.h"
#include "opengl/hw/line_stipple.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/glcontext.h"

namespace {

using namespace gen1reg;
namespace dirtyBit = gen1dirty;

// Both sizes are in bytes and are divided by 4 when reserving. In the dirty case that gives 179
// words: the packets written directly take at most 117 and the padding 15, which leaves 47 for the
// clip rectangle, viewport and stipple helpers. A new packet has to fit in this budget.
constexpr uint32_t kDirtyStateBytes = 716;
constexpr uint32_t kFullStateBytes = 600;
constexpr uint32_t kFiller = 0x80000000u;

// A writer of register packets at the command cursor.
struct Writer {
    uint32_t* at;
    // A single write uses the bare register number as its header, so it costs two words; a run
    // costs one word plus its values.
    void one(uint32_t reg, uint32_t value) {
        at[0] = reg;
        at[1] = value;
        at += 2;
    }
    // `count` consecutive registers from `first`; answers where the values start.
    uint32_t* run(uint32_t first, const uint32_t* values, uint32_t count) {
        at[0] = gen1Header(first, count);
        std::memcpy(at + 1, values, count * 4);
        uint32_t* start = at + 1;
        at += 1 + count;
        return start;
    }
    void pair(uint32_t first, uint32_t a, uint32_t b) {
        const uint32_t v[2] = {a, b};
        run(first, v, 2);
    }
};

// Enable bits of a unit in enableControl.
constexpr uint32_t kUnitEnable[3] = {0x10, 0x20, 0x40};
// Each unit's block is six registers long. For unit 0, words 0 to 2 start at 0x715, words 3 and 4
// at 0x718, and word 5 is 0x71A; the literals 0x718, 0x71E and 0x724 further down are these bases
// plus 3.
constexpr uint32_t kUnitRegisters[3] = {0x715, 0x71B, 0x721};
constexpr uint32_t kUnitExtraRegisters[3] = {kUnitExtra0, kUnitExtra1, kUnitExtra2};

// Words 3 and 4 are left out because gen1EmitDirtyState writes them for all three units whether or
// not the unit is dirty.
void EmitUnitDirty(Writer& w, const RegisterShadow& s, uint32_t u) {
    w.run(kUnitRegisters[u], s.unit[u], 3);
    w.one(kUnitRegisters[u] + 5, s.unit[u][5]);
    w.one(kUnitLod0 + u, s.unitLod[u]);
}

void EmitUnitFull(Writer& w, const RegisterShadow& s, uint32_t u) {
    w.run(kUnitRegisters[u], s.unit[u], 6);
    w.one(kUnitLod0 + u, s.unitLod[u]);
    // The border and the five extra words go out only when this flag in word 1 is set; the dirty
    // path uses the kUnitExtra0 bits for the same registers.
    if (s.unit[u][1] & 0x40000000u) {
        w.one(kUnitBorder0 + u, s.unitBorder[u]);
        w.run(kUnitExtraRegisters[u], s.unitExtra[u], 5);
    }
}

void EmitScissor(GLContext* context, Writer& w) { w.at = hwEmitClipRect(context, w.at); }

// Adds at most 15 fillers. The cursor must be word-aligned, or the loop would step past every
// 64-byte boundary without ending.
void PadTo64Bytes(Writer& w) {
    while (reinterpret_cast<uintptr_t>(w.at) & 63) *w.at++ = kFiller;
}

const DrawableBuffer* DrawSurface(const GLContext* context) {
    return context->swr.draw ? context->swr.draw->head.surface : nullptr;
}

int32_t DepthBits(const GLContext* context) {
    const DrawableBuffer* depth = context->drawable ? context->drawable->depth : nullptr;
    // A depth surface that reports zero bits counts as unknown, and the context's pixel format
    // decides instead.
    if (depth && depth->depthBits) return depth->depthBits;
    return context->formatRecord.depthBits;
}

// A new buffer carries the T&L unit's state while the chip transforms: the
// T&L path is on, its entry points are in place (the host path's removal
// marks the own table) and the chip rasterises what the state asks for (a
// colour-index drawable is the host's, whatever table is in place).
bool TclUploadWanted(const GLContext* context) {
    // The check of emitTclState also guards the call through that pointer in gen1EmitFullState.
    return context->options.hwVertexPathEnabled && context->immediateTable.lockFlag != 1 &&
           context->backend.emitTclState && gen1RasterFlagsSupported(context);
}

// The drawable lets the back end clear its depth buffer: the chip may keep
// the two fast-clear marks of the depth surface.
constexpr uint32_t kDepthFastClear = 0x10000000u | 0x80000000u;

}  // namespace

// Codes by GL value: each table's key is the GL enum's offset from its first.
uint32_t gen1CompareCode(GLenum function) {
    constexpr uint32_t kCodes[8] = {0, 1, 3, 2, 5, 6, 4, 7};  // NEVER LESS EQUAL LEQUAL GREATER NOTEQUAL GEQUAL ALWAYS
    // GL_LEQUAL is at offset 3 and gives 2. A value outside the range gets 1, the same code as
    // GL_LESS.
    return function >= GL_NEVER && function <= GL_ALWAYS ? kCodes[function - GL_NEVER] : 1;
}

uint32_t gen1StencilOpCode(GLenum operation) {
    struct Row {
        GLenum op;
        uint32_t code;
    };
    // These enums are scattered over the GL number space, so the rows are searched rather than
    // indexed. An unlisted operation ends up as 0, the same as GL_KEEP.
    constexpr Row kRows[] = {{GL_KEEP, 0},   {GL_ZERO, 1},   {GL_REPLACE, 2},      {GL_INCR, 3},
                             {GL_DECR, 4},   {GL_INVERT, 5}, {GL_INCR_WRAP, 6},    {GL_DECR_WRAP, 7}};
    for (const Row& r : kRows)
        if (r.op == operation) return r.code;
    return 0;
}

uint32_t gen1BlendFactorCode(GLenum factor) {
    struct Row {
        GLenum factor;
        uint32_t code;
    };
    constexpr Row kRows[] = {
        {GL_ZERO, 32},          {GL_ONE, 33},
        {GL_SRC_COLOR, 34},     {GL_ONE_MINUS_SRC_COLOR, 35},
        {GL_DST_COLOR, 36},     {GL_ONE_MINUS_DST_COLOR, 37},
        {GL_SRC_ALPHA, 38},     {GL_ONE_MINUS_SRC_ALPHA, 39},
        {GL_DST_ALPHA, 40},     {GL_ONE_MINUS_DST_ALPHA, 41},
        {GL_SRC_ALPHA_SATURATE, 42},
    };
    for (const Row& r : kRows)
        if (r.factor == factor) return r.code;
    // Valid codes run from 32 to 42, so 0 cannot be mistaken for GL_ZERO, which is 32.
    return 0;
}

uint32_t gen1LogicOpCode(GLenum operation) {
    // The chip reads the 4-bit operation with its bits reversed.
    constexpr uint32_t kCodes[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    // GL_COPY is at offset 3, binary 0011, and becomes 1100, or 12. An unknown operation yields 0,
    // as GL_CLEAR does.
    return operation >= GL_CLEAR && operation <= GL_SET ? kCodes[operation - GL_CLEAR] : 0;
}

uint32_t gen1ResetRegisterShadow(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    std::memset(&b->shadow, 0, sizeof b->shadow);
    b->registerDirty = 0;
    ValidationState& v = context->validation;
    // The pending words are zeroed before gen3InvalidateAllState runs; clearing them afterwards
    // would drop any marks it leaves there.
    v.dirtyGroups = v.dirtyGroups2 = 0;
    v.pendingEmitGroups3 = 0;
    v.pendingValidationCount = 0;
    RegisterShadow& s = b->shadow;
    s.setupControl = context->options.emissionPair[0] ? kGen1SetupControlOption : kGen1SetupControlDefault;
    s.setupControl2 = kGen1SetupControl2Default;
    s.tclOutput[0] = kGen1TclOutputDefault[0];
    s.tclOutput[1] = kGen1TclOutputDefault[1];
    s.tclControl = kGen1TclControlDefault;
    s.colorWriteMask = 0xFFFFFFFFu;
    // The immediate-mode copies must start out equal to the shadow. enableControl is still 0 here
    // from the memset.
    context->immediate.setupControl = s.setupControl;
    context->immediate.enableControl = s.enableControl;
    gen3InvalidateAllState(context);
    // Everything the T&L emitters keep is stale too: the light model and
    // material, every light's words and every user clip plane.
    HwValidation& h = context->hwValidation;
    h.groupSubMasks[0] = 5;
    h.groupSubMasks[1] = 31;
    // At most eight lights are marked, even when the context's limit is higher.
    const uint32_t lights = std::min<uint32_t>(context->limits.maxLights, 8);
    for (uint32_t i = 0; i < lights; ++i) {
        h.lightSubMasks[i][0] = 63;
        h.lightSubMasks[i][1] = 3;
    }
    v.sub.clipPlanesDirty = 63;
    return 0;
}

void gen1EmitDirtyState(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    // The worst case, and a record for every patched word it may log.
    gen1ReserveCommandSpace(context, kDirtyStateBytes / 4, 4);
    // Leaving here keeps registerDirty intact, so the same groups are still pending at the next
    // call.
    if (!context->cb.cursor) return;
    const RegisterShadow& s = b->shadow;
    const uint32_t dirty = b->registerDirty;
    Writer w{context->cb.cursor};
    w.one(kDepthControl, s.depthControl);
    w.one(kRbControl, s.rbControl);
    w.one(kRenderControl, s.renderControl);
    // Words 3 and 4 of every unit go out on each call, which is why EmitUnitDirty can skip them.
    w.pair(0x718, s.unit[0][3], s.unit[0][4]);
    w.pair(0x71E, s.unit[1][3], s.unit[1][4]);
    w.pair(0x724, s.unit[2][3], s.unit[2][4]);
    w.one(kSetupControl, s.setupControl);
    w.one(kSetupControl2, s.setupControl2);
    if (dirty & dirtyBit::kTclOutput) w.pair(kTclOutput, s.tclOutput[0], s.tclOutput[1]);
    for (uint32_t u = 0; u < 3; ++u)
        if (dirty & (dirtyBit::kUnit0 << u)) EmitUnitDirty(w, s, u);
    // Each unit owns two consecutive registers, so unit 2 writes at kCubeFace0 + 4.
    for (uint32_t u = 0; u < 3; ++u)
        if (dirty & (dirtyBit::kCubeFace0 << u)) w.pair(kCubeFace0 + 2 * u, s.cubeFace[u][0], s.cubeFace[u][1]);
    w.one(kEnableControl, s.enableControl);
    if (dirty & dirtyBit::kPolygonOffsetWord) {
        w.one(kMisc708, s.misc708);
        w.one(kPolygonOffsetWord, s.polygonOffsetWord);
    }
    if (dirty & dirtyBit::kPolygonOffset) w.pair(kPolygonOffsetFactor, s.polygonOffset[0], s.polygonOffset[1]);
    if (dirty & dirtyBit::kTclControl) w.one(kTclControl, s.tclControl);
    if (dirty & dirtyBit::kMisc) w.one(kMiscControl, s.miscControl);
    if (dirty & dirtyBit::kStencil) w.one(kStencilRef, s.stencilRef);
    if (dirty & dirtyBit::kColorMask) w.one(kColorWriteMask, s.colorWriteMask);
    if (dirty & dirtyBit::kFog) w.one(kFogColor, s.fogColor);
    // colorOffset belongs to the surface too, but it is written unconditionally at the end, so it
    // needs no dirty bit.
    if (dirty & dirtyBit::kSurface) {
        w.pair(kDepthOffset, s.depthOffset, s.depthPitch);
        w.pair(kDepthExtra1, s.depthExtra1, s.depthExtra2);
        w.one(kColorPitch, s.colorPitch);
    }
    for (uint32_t u = 0; u < 3; ++u)
        if (dirty & (dirtyBit::kUnitExtra0 << u)) {
            w.one(kUnitBorder0 + u, s.unitBorder[u]);
            w.run(kUnitExtraRegisters[u], s.unitExtra[u], 5);
        }
    if (dirty & dirtyBit::kLineStipple) w.one(kLineStipple, s.lineStipple);
    if (dirty & dirtyBit::kLineWidth) w.one(kLineWidth, s.lineWidthWord);
    if (dirty & dirtyBit::kScissor) EmitScissor(context, w);
    if (dirty & dirtyBit::kViewport) w.at = hwEmitViewport(context, w.at);
    if (dirty & dirtyBit::kExtra756) w.pair(kExtra756, s.extra756[0], s.extra756[1]);
    if (dirty & dirtyBit::kPolygonStipple) {
        w.one(kWaitControl, 0x8000);
        w.at = hwEmitPolygonStipple(context, w.at);
    }
    w.one(kColorOffset, s.colorOffset);
    PadTo64Bytes(w);
    context->cb.cursor = w.at;
    // Cleared only once the packets are in place and the cursor has moved past them.
    b->registerDirty = 0;
}

void gen1EmitFullState(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    gen1ReserveCommandSpace(context, kFullStateBytes / 4, 4);
    if (!context->cb.cursor) return;
    const RegisterShadow& s = b->shadow;
    const uint32_t enables = context->gl.enables;
    Writer w{context->cb.cursor};
    // Reads nine consecutive words of the shadow starting at renderControl. The member order in
    // RegisterShadow must therefore match the register order; the two three-word runs below depend
    // on the same rule.
    w.run(kRenderControl, &s.renderControl, 9);
    w.one(kMiscControl, s.miscControl);
    b->fullStateSent = 1;
    if (b->chipFeatureA) {
        // This chip reads the depth surface's two further words from a
        // second place as well.
        w.pair(kDepthExtraCopy, s.depthExtra1, s.depthExtra2);
        w.one(kWindowOffset, 0);
    }
    w.run(kEnableControl, &s.enableControl, 3);
    w.run(kColorPitch, &s.colorPitch, 3);
    for (uint32_t u = 0; u < 3; ++u) {
        if (!(s.enableControl & kUnitEnable[u])) continue;
        EmitUnitFull(w, s, u);
        // Unit 0 may drive unit 2's block for a two-pass combine.
        if (u == 0 && (s.enableControl & 0x20000000u)) {
            w.run(kUnitRegisters[2], s.unit[2], 6);
            w.one(kUnitLod0 + 2, s.unitLod[2]);
        }
    }
    if (b->secondColorBuffer) {
        w.pair(0x71E, s.unit[1][3], s.unit[1][4]);
        w.pair(0x724, s.unit[2][3], s.unit[2][4]);
    }
    // A pattern of 0xFFFF draws solid lines, so its register can stay unwritten.
    if ((enables & kEnableLineStipple) && context->gl.line.stipplePattern != 0xFFFF) w.one(kLineStipple, s.lineStipple);
    if ((enables & kEnableStencilTest) && context->formatRecord.stencilBits > 0) w.one(kStencilRef, s.stencilRef);
    const uint32_t offsetModes = kEnablePolygonOffsetPoint | kEnablePolygonOffsetLine | kEnablePolygonOffsetFill;
    if (enables & kEnablePolygonOffsetFill) w.one(kPolygonOffsetWord, s.polygonOffsetWord);
    if (s.rbControl & 0x4) w.one(kColorWriteMask, s.colorWriteMask);
    if (s.setupControl & 0x100000) w.one(kLineWidth, s.lineWidthWord);
    if (enables & offsetModes) w.pair(kPolygonOffsetFactor, s.polygonOffset[0], s.polygonOffset[1]);
    if (s.rbControl & 0x200) w.at = hwEmitWindowOffset(context, w.at);
    EmitScissor(context, w);
    w.at = hwEmitViewport(context, w.at);
    if (s.enableControl & 0x4000000u) {
        w.one(kEnableControl, s.enableControl);
        w.pair(kExtra756, s.extra756[0], s.extra756[1]);
    }
    if (TclUploadWanted(context)) {
        // The T&L upload marks nothing for the next validation.
        context->cb.cursor = w.at;
        ValidationState& v = context->validation;
        // Saved and put back around the upload, so groups already waiting for validation stay
        // marked and no new ones appear.
        const uint32_t dirty = v.dirtyGroups, dirty2 = v.dirtyGroups2;
        context->backend.emitTclState(context);
        v.dirtyGroups = dirty;
        v.dirtyGroups2 = dirty2;
        if (!context->cb.cursor) return;
        w.at = context->cb.cursor;
    }
    w.one(kColorOffset, s.colorOffset);
    if (context->occlusionTestOpen) w.one(kPixelCounter, 0);
    // registerDirty is not cleared here, so groups that were dirty before this call are written
    // again by the next gen1EmitDirtyState.
    context->cb.cursor = w.at;
}

// Only the shadow changes. Marking kSurface is enough, because the other words touched here,
// rbControl, colorOffset and depthControl, are written by every gen1EmitDirtyState. Without a draw
// or depth surface, the words for that surface keep their earlier values.
void gen1EmitStateAfterFlush(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    RegisterShadow& s = b->shadow;
    if (const DrawableBuffer* color = DrawSurface(context)) {
        const uint32_t format = static_cast<uint32_t>(color->surfaceKind) & 0xF;
        // The surface kind goes into bits 10 to 13, so kind 6 becomes 0x1800. Bit 0x8000 is
        // cleared along with them, because the next line sets it only for 16 bits per pixel or
        // fewer.
        s.rbControl = (s.rbControl & ~(0xFu << 10) & ~0x8000u) | (format << 10);
        if (color->bitsPerPixel <= 16) s.rbControl |= 0x8000;
        // The low four bits of the register are kept from the shadow and the address supplies the
        // rest: offset 0x12340 with low bits 5 gives 0x12345.
        s.colorOffset = (color->gpuOffset & ~0xFu) | (s.colorOffset & 0xF);
        // The pitch occupies bits 3 to 12 in bytes, so 2560 is stored as 0xA00. It has to be a
        // multiple of 8 below 8192 to fit the field.
        s.colorPitch = (s.colorPitch & ~(0x3FFu << 3)) | ((static_cast<uint32_t>(color->pitchBytes) >> 3 & 0x3FF) << 3);
    }
    if (const DrawableBuffer* depth = context->drawable ? context->drawable->depth : nullptr) {
        s.depthOffset = depth->gpuOffset;
        uint32_t pitch = (static_cast<uint32_t>(depth->pitchBytes) >> 3 & 0x3FF) << 3;
        if (b->chipFeatureA) pitch |= (static_cast<uint32_t>(depth->tiling) & 3) << 16;
        s.depthPitch = pitch;
        const int32_t bits = DepthBits(context);
        // Depths up to 16 bits give 0, up to 24 give 2, and deeper ones 4. DepthBits is used so
        // that a surface without its own depth count still gets a format.
        const uint32_t format = bits <= 16 ? 0 : (bits <= 24 ? 2 : 4);
        s.depthControl = (s.depthControl & ~0xFu) | format;
    }
    const bool fastClear = context->drawable && (context->drawable->clearFlags & kDrawableBackendClearsDepth);
    s.depthControl = fastClear ? s.depthControl | kDepthFastClear : s.depthControl & ~kDepthFastClear;
    const DrawableRecord* record = context->drawable ? context->drawable->owner : nullptr;
    b->windowOrigin[0] = record ? static_cast<float>(record->origin.x) : 0.0f;
    b->windowOrigin[1] = record ? static_cast<float>(record->origin.y) : 0.0f;
    b->registerDirty |= dirtyBit::kSurface;
}

uint32_t hwComputeDepthClearValue(GLContext* context) {
    const int32_t bits = DepthBits(context);
    const double max = bits <= 16 ? 65535.0 : (bits <= 24 ? 16777215.0 : 4294967295.0);
    // With a 32-bit maximum the product needs more significant bits than single precision holds,
    // so the multiplication stays between the precision change and its restore.
    const uint16_t saved = icdSetFpuPrecision(3);
    const double value = max * context->gl.depthClear;
    icdRestoreFpuControl(saved);
    // The fraction is cut off, not rounded: a clear depth of 0.5 at 16 bits is 32767.5 and becomes
    // 32767. Negative values give 0; the upper end relies on depthClear being at most 1.0.
    return value <= 0 ? 0 : static_cast<uint32_t>(value);
}

void hwSetLineStippleMode(GLContext* context, uint32_t mode) {
    // Only the first generation keeps these stipple words in its shadow.
    if (context->generation != 1) return;
    if (!(context->gl.enables & kEnableLineStipple) || context->gl.line.stipplePattern == 0xFFFF) return;
    // The accepted range is GL_LINES, GL_LINE_LOOP and GL_LINE_STRIP, whose values are 1 to 3.
    if (mode < GL_LINES || mode > GL_LINE_STRIP) return;
    RegisterShadow& s = gen1Backend(context)->shadow;
    // GL restarts the pattern at each segment of GL_LINES but carries it along loops and strips;
    // this bit is set for the first case only.
    s.lineStipple = (s.lineStipple & ~0x20000000u) | (mode == GL_LINES ? 0x20000000u : 0);
    s.lineStipple2 &= ~0xFu;
    gen1ReserveCommandSpace(context, 3, 0);
    // The shadow already holds the new mode at this point, even if no packet can be written.
    if (!context->cb.cursor) return;
    Writer w{context->cb.cursor};
    w.pair(kLineStipple, s.lineStipple, s.lineStipple2);
    context->cb.cursor = w.at;
}
