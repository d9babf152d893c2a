#include "opengl/gen1/validate.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "opengl/core/draw_arrays.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/gen1/array_sources.h"
#include "opengl/gen1/dispatch_install.h"
#include "opengl/gen1/gen1.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/state_emit.h"
#include "opengl/gen1/stream_copy.h"
#include "opengl/gen1/tcl_state.h"
#include "opengl/gen1/vertex_formats.h"
#include "opengl/hw/backend.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/hw/hub_color.h"
#include "opengl/hw/install.h"
#include "opengl/hw/matrix_update.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/textures.h"

namespace {

constexpr uint32_t kTclUnits = 3;

// Bits of the first dirty word the pass reads.
constexpr uint32_t kDirtyGeneral = 0x1;
constexpr uint32_t kDirtyPixel = 0x10;
constexpr uint32_t kDirtyLighting = 0x20;
constexpr uint32_t kDirtyArrays = 0x40;
constexpr uint32_t kDirtyTransform = 0x80;
constexpr uint32_t kDirtyTexture = 0x200;
constexpr uint32_t kDirtyVertexProgram = 0x1000;
constexpr uint32_t kDirtyTexGen = 0x8000;
constexpr uint32_t kDirtyClipPlanes = 0x20000;
constexpr uint32_t kDirtyForcesGeneral = 0x7F00;
constexpr uint32_t kDirtyLightingInputs = 0x8021;
constexpr uint32_t kDirtyArraySourceInputs = 0x9A20;
// Bits of the second.
constexpr uint32_t kDirty2Textures = 0x4;
constexpr uint32_t kDirty2ForcesGeneral = 0x3C;
constexpr uint32_t kDirty2Buffers = 0x100;
// Bits of the matrix word.
constexpr uint32_t kMatrixTextureBits = 0xFFFF;

// A pass either ends the validation or asks for another (a state the pass
// found it must derive again from the start).
constexpr int kMaxPasses = 8;

constexpr float kDefaultMinLod = -1000.0f;
constexpr float kDefaultMaxLod = 1000.0f;

bool On(const GLContext* c, uint32_t bit) { return (c->gl.enables & bit) != 0; }

// Queues a group's procedure once.
void Queue(GLContext* c, uint32_t group) {
    ValidationState& v = c->validation;
    const ValidateProc proc = v.groupValidateProcs[group];
    if (!proc) return;
    for (uint32_t i = 0; i < v.pendingValidationCount && i < 32; ++i)
        if (v.pendingValidation[i] == proc) return;
    if (v.pendingValidationCount < 32) v.pendingValidation[v.pendingValidationCount++] = proc;
}

void RunPending(GLContext* c) {
    ValidationState& v = c->validation;
    for (uint32_t i = 0; i < v.pendingValidationCount && i < 32; ++i) v.pendingValidation[i](c);
    v.pendingValidationCount = 0;
}

// The end of every pass: nothing dirty, nothing queued.
void ClearAll(GLContext* c) {
    ValidationState& v = c->validation;
    v.dirtyGroups = v.dirtyGroups2 = v.transformDirty = 0;
    v.pendingEmitGroups = v.pendingEmitGroups2 = v.pendingEmitGroups3 = 0;
    v.pendingValidationCount = 0;
    v.stateChanged = 0;
    v.sub = SubDirtyWords{};
    HwValidation& h = c->hwValidation;
    h.unitsChanged = h.unitsToResolve = h.unitMask3 = 0;
    h.groupSubMasks[0] = h.groupSubMasks[1] = h.groupSubMasks[2] = h.groupSubMasks[3] = h.groupSubMasks[4] = 0;
    c->gl.rasterOpsChanged = 0;
}

uint32_t UnitCount(const GLContext* c) { return c->limits.maxTextureUnits < kTclUnits ? c->limits.maxTextureUnits : kTclUnits; }

bool UnitHasTexture(const GLContext* c, uint32_t u) { return (c->gl.en.textureEnables[u] & kTexEnableTargets) != 0; }

const TexObject* UnitTexture(const GLContext* c, uint32_t u) {
    return UnitHasTexture(c, u) ? c->textures.current[u] : nullptr;
}

bool LodDefault(const TexObject* t) {
    return t->params.minLod == kDefaultMinLod && t->params.maxLod == kDefaultMaxLod;
}

bool BorderOnOneSide(const TexObject* t) {
    return (t->params.wrapS == GL_CLAMP_TO_BORDER) != (t->params.wrapT == GL_CLAMP_TO_BORDER);
}

bool Is3D(const GLContext* c, uint32_t u) { return (c->gl.en.textureEnables[u] & kTexEnable3D) != 0; }

// The chip samples the unit's texture as the state asks. Beyond the
// hardware path's own conditions, every one the render-path selection
// tests: a state only that selection refuses (a 3D texture whose S and R
// wraps differ) would otherwise stay on the chip after a parameter change,
// which asks for no full validation, or go back to it from the host path.
bool TexturePasses(const GLContext* c, uint32_t u) {
    const TexObject* t = UnitTexture(c, u);
    if (!t) return true;
    if (Is3D(c, u) && (u != 0 || gen1Backend(const_cast<GLContext*>(c))->texture3DRestricted)) return false;
    if (c->textures.units[u].env[0].lodBias != 0.0f || !LodDefault(t)) return false;
    if (BorderOnOneSide(t)) return false;
    return !gen1TextureNeedsHostRaster(c, u);
}

// The chip samples only a texture with a copy in video memory; one the
// validation left in host memory (the chip cannot reach the draw buffer, or
// no memory was had) is sampled by the host.
bool HasStorage(const GLContext* c, uint32_t u) {
    const TexObject* t = UnitTexture(c, u);
    return !t || texResidencyState(t) != kResidencyNone;
}

// A unit with a target on samples something (its bound object or the
// default one), resolved or not.
bool AnyTexture(const GLContext* c) {
    for (uint32_t u = 0; u < UnitCount(c); ++u)
        if (UnitHasTexture(c, u)) return true;
    return false;
}

// The vertex units a blend draws with, in order.
void ListBlendUnits(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    b->blendUnitCount = 0;
    // No vertex unit can be put in a matrix-palette mode through the GL
    // state the context keeps, so no unit uses one.
    b->blendPalette = 0;
    const uint32_t mask = c->transform.vertexUnitMask;
    for (uint32_t u = 0; u < 4; ++u) {
        if (mask & (1u << u)) {
            b->blendUnits[b->blendUnitCount++] = u;
            b->tcl.vertexUnitUsage[u] |= 1;
        } else {
            b->tcl.vertexUnitUsage[u] &= ~1u;
        }
    }
    const uint32_t count = b->blendUnitCount;
    b->blendMatrixCount = (On(c, kEnableWeightSumUnity) && count) ? count - 1 : count;
    // An unlit glVertexBlendARB marks no group, yet the blend word names
    // the units and whether there are two: write it again when the word the
    // chip has says otherwise.
    const uint32_t word = b->shadow.tclControl;
    const uint32_t two = c->transform.activeVertexUnits == 2 ? 1 : 0;
    if (((word >> 18) & 0xF) != (mask & 0xF) || ((word >> 24) & 1) != two) Queue(c, VALIDATE_VERTEX_BLEND);
}

// True when a flag changed.
bool ComputeProjectiveFlags(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    uint8_t before[kTclUnits];
    std::memcpy(before, b->projectiveTexture, sizeof before);
    for (uint32_t u = 0; u < kTclUnits; ++u) {
        const MatrixStackEntry* top = c->transform.textureStacks[u].top;
        if (!top) {
            b->projectiveTexture[u] = 0;
            continue;
        }
        const float* m = top->matrix.m;
        b->projectiveTexture[u] = (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) ? 1 : 0;
    }
    return std::memcmp(before, b->projectiveTexture, sizeof before) != 0;
}

// A light the T&L unit handles only in its slower form.
bool ComputeTclLightFlag(const GLContext* c) {
    const auto* lights = static_cast<const LightRecord*>(c->blocks.lightRecords);
    uint32_t enabled = 0;
    for (uint32_t i = 0; i < c->limits.maxLights && i < 32; ++i) {
        if (!(c->gl.en.lightEnables & (1u << i))) continue;
        ++enabled;
        if (lights && lights[i].spotCutoff != 180.0f) return true;
    }
    return enabled > 4;
}

// The switch to the host path: the host entries go in and every group is
// derived again by the host pass, transform first.
void SwitchToHost(GLContext* c) {
    c->immediateTable.lockFlag = kInstallVertexPathFresh;
    gen1RemoveDispatch(c);
    ClearAll(c);
    hwInvalidateAllState(c);
    if (c->backend.validateState) c->backend.validateState(c);
}

// The sign of the fog vector follows the projection's depth direction. Only
// the T&L unit's fog output carries the vector: with the fog group derived
// on the host's terms there is nothing to send again.
void UpdateFogSign(GLContext* c) {
    if (!On(c, kEnableFog) || c->gl.fog.mode == GL_EXP2) return;
    if (c->validation.groupValidateProcs[VALIDATE_FOG] != &gen1TclEmitFog) return;
    if (!(c->validation.transformDirty & (kTransformDirtyModelview | kTransformDirtyProjection))) return;
    const MatrixStackEntry* p = c->transform.projectionStack.top;
    if (!p) return;
    Gen1Backend* b = gen1Backend(c);
    const uint8_t before = b->tcl.fogSign;
    if (p->matrix.m[10] >= 0.0f && p->matrix.m[15] == 0.0f) b->tcl.fogSign = 1;
    else if (p->matrix.m[10] < 0.0f) b->tcl.fogSign = 0;
    if (b->tcl.fogSign != before) Queue(c, VALIDATE_FOG);
}

void ColorProcShortcut(GLContext* c) {
    const float* scale = c->limits.framebufferColorRange;
    if (scale[0] != 1.0f || scale[1] != 1.0f || scale[2] != 1.0f || scale[3] != 1.0f) return;
    HwValidation& h = c->hwValidation;
    if (h.currentColorProc == &swUpdateUnlitColor) hwSetCurrentColorProc(c, &hwSyncShadowColor);
    if (h.secondaryColorProc == &swUpdateUnlitSecondaryColor) h.secondaryColorProc = &hwSyncShadowSecondaryColor;
}

void EmitDerived(GLContext* c) {
    RunPending(c);
    gen1DeriveTclOutputs(c);
    gen1FinishDerivedState(c);
    gen1EmitDirtyState(c);
}

void VertexProgramHook(GLContext* c) {
    if ((c->validation.dirtyGroups & kDirtyVertexProgram) && (c->gl.en.enableFlags2 & kEnable2VertexProgramAny) &&
        c->backend.vertexProgramHooks[7])
        c->backend.vertexProgramHooks[7](c);
}

// Step 3: only the transform group (or nothing) changed. True when done.
bool QuickPass(GLContext* c) {
    ValidationState& v = c->validation;
    if ((v.dirtyGroups & ~kDirtyTransform) || v.dirtyGroups2) return false;
    // A projection alone may turn the depth direction round: the fog
    // vector's sign follows it here too, or the quick way would keep the
    // old one until some other state asked for the whole pass.
    UpdateFogSign(c);
    if (v.transformDirty & kTransformDirtyModelview) {
        swEnsureModelviewInverse(c);
        swUpdateModelviewDerived(c);
        if (On(c, kEnableLighting)) {
            Queue(c, VALIDATE_LIGHTING);
            v.stateChanged = 1;
            RunPending(c);
            gen1DeriveTclOutputs(c);
            gen1EmitDirtyState(c);
            return true;
        }
    }
    RunPending(c);
    gen1EmitDirtyState(c);
    return true;
}

// Step 9: the full validation. True when done.
void FullPass(GLContext* c) {
    ValidationState& v = c->validation;
    v.dirtyGroups |= v.pendingEmitGroups;
    v.dirtyGroups2 |= v.pendingEmitGroups2;
    if ((v.dirtyGroups & kDirtyForcesGeneral) || (v.dirtyGroups2 & kDirty2ForcesGeneral)) v.dirtyGroups |= kDirtyGeneral;
    swComputeRasterFlags(c);
    const bool valid = c->backend.validateTextures ? c->backend.validateTextures(c) : true;
    c->hwValidation.texturesValid = valid ? 1 : 0;
    if (c->backend.pickVertexPath) c->hwValidation.useHostRaster = c->backend.pickVertexPath(c) ? 1 : 0;
    swValidateState(c);
    // The chip transforms only what it also rasterises. The check runs
    // either way, so that its flags tell why the state left the chip.
    const bool hostRaster = c->hwValidation.useHostRaster != 0;
    if (gen1CheckHardwarePath(c) || hostRaster) return SwitchToHost(c);
    ColorProcShortcut(c);
    EmitDerived(c);
    ClearAll(c);
    gen1PickHardwareVertexProcs(c);
    if (!c->compilingList) gcInstallDispatch(c, &c->immediateTable);
}

// Step 12: lighting inputs and clip planes.
void LightingInputs(GLContext* c) {
    ValidationState& v = c->validation;
    if (v.dirtyGroups & kDirtyClipPlanes) Queue(c, VALIDATE_CULL);
    if (!(v.dirtyGroups & kDirtyLightingInputs)) return;
    Gen1Backend* b = gen1Backend(c);
    const uint8_t before = b->tclLightFlag;
    HwValidation& h = c->hwValidation;
    if (On(c, kEnableLighting)) {
        b->tclLightFlag = ComputeTclLightFlag(c) ? 1 : 0;
        swValidateLights(c);
        swPickLightingProcs(c);
    } else {
        b->tclLightFlag = 0;
        if (On(c, kEnableColorMaterial)) swPickLightingProcs(c);
        else hwSetCurrentColorProc(c, &hwSyncShadowColor);
    }
    h.secondaryColorProc = &hwSyncShadowSecondaryColor;
    if (b->tclLightFlag != before) Queue(c, VALIDATE_CULL);
    if ((v.dirtyGroups & (kDirtyTexGen | kDirtyLighting)) || On(c, kEnableLighting)) Queue(c, VALIDATE_LIGHTING);
}

// Step 14: sub-image changes of bound textures. An automatic mipmap chain
// the change left stale is built again, and a resident copy with regions
// still to send (states 4 and 5) sends them now: the chip would otherwise
// sample the texels from before the change. A unit whose texture lost its
// video copy, or whose words cannot be written, needs the full pass. True:
// start again.
bool TextureImages(GLContext* c) {
    ValidationState& v = c->validation;
    if (!(v.dirtyGroups2 & kDirty2Textures)) return false;
    v.dirtyGroups2 &= ~kDirty2Textures;
    for (uint32_t u = 0; u < UnitCount(c); ++u) {
        if (!UnitTexture(c, u)) continue;
        TexObject* t = c->textures.current[u];
        texRegenerateMipmaps(c, t);
        const uint32_t state = texResidencyState(t);
        if ((state == kResidencyDirty || state == kResidencyDirtyAlt) && t->load) t->load(c, t, t->loadArgument);
        if (texResidencyState(t) == kResidencyNone) v.dirtyGroups2 |= kDirtyFullRevalidate;
        else if (c->backend.validateTextureUnit && !c->backend.validateTextureUnit(c, u))
            v.dirtyGroups2 |= kDirtyFullRevalidate;
    }
    return (v.dirtyGroups2 & kDirtyFullRevalidate) != 0;
}

// Step 15: texture state. True: start again.
bool TextureState(GLContext* c) {
    ValidationState& v = c->validation;
    if (!(v.dirtyGroups & kDirtyTexture)) return false;
    HwValidation& h = c->hwValidation;
    uint32_t mask = 0;
    // The units the texture state marked, and those a reset asks for.
    const uint32_t dirtyUnits = h.unitsToResolve | v.sub.textureUnitsDirty;
    for (uint32_t u = 0; u < UnitCount(c); ++u) {
        if (!(dirtyUnits & (1u << u))) continue;
        h.unitsToResolve &= ~(1u << u);
        texResolveUnitTexture(c, u);
        if (!TexturePasses(c, u)) {
            v.dirtyGroups |= kDirtyGeneral;
            v.dirtyGroups2 |= kDirtyFullRevalidate;
        } else {
            mask |= 1u << u;
        }
    }
    h.unitsChanged |= mask;
    const bool valid = c->backend.validateTextures ? c->backend.validateTextures(c) : true;
    c->hwValidation.texturesValid = valid ? 1 : 0;
    if (!valid) v.dirtyGroups2 |= kDirtyFullRevalidate;
    for (uint32_t u = 0; u < UnitCount(c); ++u)
        if ((mask & (1u << u)) && !HasStorage(c, u)) v.dirtyGroups2 |= kDirtyFullRevalidate;
    return (v.dirtyGroups2 & kDirtyFullRevalidate) != 0;
}

// One pass; true when another must follow.
bool Pass(GLContext* c) {
    ValidationState& v = c->validation;
    Gen1Backend* b = gen1Backend(c);
    if (!c->cb.cursor || c->cb.cursor >= c->cb.end) icdFlushCommandBuffer(c);
    hwUpdateMatrices(c);
    // A unit turning projective changes its output words even when only
    // the transform group is dirty.
    if ((v.transformDirty & kMatrixTextureBits) && ComputeProjectiveFlags(c)) gen1DeriveTclOutputs(c);
    if (QuickPass(c)) return false;
    if ((v.dirtyGroups2 & kDirty2Buffers) && c->backend.pickBufferProcs) c->backend.pickBufferProcs(c);
    if (gen1CheckHardwarePath(c)) {
        SwitchToHost(c);
        return false;
    }
    if (v.dirtyGroups & (kDirtyTexture | kDirtyTexGen)) {
        gen1DeriveTexCoordSources(c);
        if (v.dirtyGroups & kDirtyTexGen) {
            Queue(c, VALIDATE_TRANSFORM);
            v.transformDirty |= kMatrixTextureBits;
        } else if (b->tcl.resendTextureMatrices) {
            Queue(c, VALIDATE_TRANSFORM);
        }
    }
    if (On(c, kEnableVertexBlend)) ListBlendUnits(c);
    const uint8_t inputsBefore = b->noLightingInputs;
    gen1DeriveDrawFlags(c);
    gen1PickHardwareVertexProcs(c);
    if (b->noLightingInputs != inputsBefore && On(c, kEnableVertexBlend)) Queue(c, VALIDATE_VERTEX_BLEND);
    if (v.dirtyGroups2 & kDirtyFullRevalidate) {
        FullPass(c);
        return false;
    }
    // The pixel operations draw on the host even while the chip draws the
    // geometry: their tests and stores follow the state here too.
    swValidateFragmentState(c);
    if ((v.dirtyGroups & kDirtyPixel) && c->backend.validatePixelState) c->backend.validatePixelState(c);
    if (v.dirtyGroups & kDirtyArrays) {
        gen1SetupArraySources(c);
        v.dirtyGroups &= ~kDirtyArrays;
        if (!v.dirtyGroups && !v.dirtyGroups2) {
            RunPending(c);
            gen1EmitDirtyState(c);
            ClearAll(c);
            return false;
        }
    } else if (v.dirtyGroups & kDirtyArraySourceInputs) {
        gen1DeriveArraySources(c);
    }
    LightingInputs(c);
    UpdateFogSign(c);
    if (TextureImages(c) || TextureState(c)) return true;
    EmitDerived(c);
    VertexProgramHook(c);
    ClearAll(c);
    return false;
}

// The unit's coordinates, with their count: four when projective or q is generated.
bool UnitNeedsFour(const GLContext* c, uint32_t u) {
    return gen1Backend(const_cast<GLContext*>(c))->projectiveTexture[u] ||
           (c->gl.en.textureEnables[u] & (kTexEnableGenS << 3));
}

// Which attribute slots the array path reads, with their array ids.
struct ArraySource {
    uint32_t slot;
    uint32_t array;
    uint32_t arrayBit;
    uint32_t hwArray;  // the current value's array in the vertex buffer
};

void LinkRecord(AttribArrayRecord*& last, HwVertexBuffer& vb, AttribArrayRecord& r) {
    r.next = nullptr;
    if (last) last->next = &r;
    else vb.clientList = &r;
    last = &r;
}

// The words an enabled array of `type`, `size` and `stride` takes when the
// chip reads it straight from client memory: floats, and four unsigned
// bytes of colour as one word; 0 when the array must be converted first
// (the copies move whole words, so a stride must be too).
uint32_t DirectWords(uint32_t slot, GLenum type, int32_t size, int32_t stride) {
    if (stride % 4 != 0) return 0;
    if (type == GL_FLOAT) return static_cast<uint32_t>(size);
    if (slot == kHwSlotColor && type == GL_UNSIGNED_BYTE && size == 4) return 1;
    return 0;
}

// Whether the stream kind of the record copies elements of `size` words.
bool CopiesSize(const AttribArrayRecord& r, uint32_t size) {
    const auto* table = static_cast<const StreamCopyTable*>(r.copyTable);
    return table && size >= 1 && size <= 4 && table->entries[kCopyPlain + size] != nullptr;
}

}  // namespace

bool gen1RasterFlagsSupported(const GLContext* c) {
    // The chip rasterises every raster state of an RGBA drawable; colour
    // index is the host rasteriser's alone.
    return !c->formatRecord.colorIndexMode;
}

bool gen1RingIsLocal(const GLContext* c) {
    return c->dma.gpuAddress == kHwLocalDmaAddress || (c->dma.start && !c->dma.fromKernel);
}

void gen1DeriveDrawFlags(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    const GcPolygonState& p = c->gl.polygon;
    const bool sameModes = p.frontMode == p.backMode;
    b->unfilledSameBothSides =
        (sameModes && p.frontMode != GL_FILL && c->gl.shadeModel == GL_SMOOTH && !On(c, kEnableCullFace)) ? 1 : 0;
    const bool unfilled = !sameModes || p.frontMode != GL_FILL;
    b->unfilledPolygons = (unfilled && (!sameModes || !b->unfilledSameBothSides)) ? 1 : 0;
    const GcPointState& pt = c->gl.point;
    const bool attenuated = (pt.flags & kPointFlagAttenuated) && pt.size > 1.0f;
    b->widePoints = (pt.size > 1.0f || On(c, kEnablePointSmooth) || attenuated) ? 1 : 0;
    bool transformedCoords = false;
    for (uint32_t u = 0; u < UnitCount(c); ++u) {
        if (!UnitHasTexture(c, u)) continue;
        const MatrixStackEntry* top = c->transform.textureStacks[u].top;
        if ((c->gl.en.textureEnables[u] & (0xFu * kTexEnableGenS)) || (top && top->matrix.type != MATRIX_IDENTITY))
            transformedCoords = true;
    }
    b->noLightingInputs =
        (!On(c, kEnableLighting) && !On(c, kEnableColorSum) && !transformedCoords && !On(c, kEnableVertexBlend)) ? 1 : 0;
}

uint32_t gen1CheckHardwarePath(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    gen1DeriveDrawFlags(c);
    bool ok = c->gl.renderMode == GL_RENDER && gen1RasterFlagsSupported(c);
    // A texture the chip cannot be given (no video memory for it) is
    // sampled by the host.
    if (ok && AnyTexture(c) && !c->hwValidation.texturesValid) ok = false;
    for (uint32_t u = 0; ok && u < UnitCount(c); ++u) ok = TexturePasses(c, u) && HasStorage(c, u);
    if (ok && On(c, kEnableLighting) && c->gl.lightModelTwoSide && !c->swLight.materialsEqual) ok = false;
    if (ok && On(c, kEnableFog) && c->gl.fog.coordSource != GL_FRAGMENT_DEPTH) ok = false;
    // The chip generates neither r nor q.
    constexpr uint32_t kGenRQ = (kTexEnableGenS << 2) | (kTexEnableGenS << 3);
    if (ok && ((c->gl.en.textureEnables[0] | c->gl.en.textureEnables[1]) & kGenRQ)) ok = false;
    if (ok && (On(c, kEnablePnTriangles) || (c->gl.en.enableFlags2 & kEnable2VertexProgramAny))) ok = false;
    // A ring in host memory is no address the chip could fetch from.
    if (ok && gen1RingIsLocal(c)) ok = false;
    // Attributes no batch format holds (a secondary colour beside normals)
    // would leave the batches without a format procedure to draw them.
    if (ok && gen1BatchFormatRow(gen1CurrentFormatKey(c)) == kGen1NoFormatRow) ok = false;
    // The batch just handed over finishes on the host; the check after it
    // may return to the chip.
    if (b->batchMovedToHost) {
        b->batchMovedToHost = 0;
        ok = false;
    }
    b->hostPathReason = ok ? 0 : 1;
    c->draw.softwarePathNeeded = ok ? 0 : 1;
    return ok ? 0 : 1;
}

void gen1ValidateState(GLContext* c) {
    for (int pass = 0; pass < kMaxPasses; ++pass)
        if (!Pass(c)) return;
    FullPass(c);
}

void gen1DeriveTexCoordSources(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    b->texCoordUnitsNeeded = 0;
    for (uint32_t u = 0; u < kTclUnits; ++u) {
        uint32_t word = 0;
        if (u < UnitCount(c) && UnitHasTexture(c, u)) {
            const uint32_t enables = c->gl.en.textureEnables[u];
            const TexUnitState& unit = c->textures.units[u];
            word |= gen1tcs::kNeeded;
            b->texCoordUnitsNeeded |= 1u << u;
            for (uint32_t k = 0; k < 4; ++k) {
                if (!(enables & (kTexEnableGenS << k))) continue;
                word |= gen1tcs::kGenerated;
                const GLenum mode = unit.genMode[k];
                if (mode == GL_SPHERE_MAP && k == 0) word |= gen1tcs::kSphereS;
                if (mode == GL_SPHERE_MAP && k == 1) word |= gen1tcs::kSphereT;
                if (mode == GL_NORMAL_MAP || mode == GL_REFLECTION_MAP) word |= gen1tcs::kVectorMap;
            }
            const bool array = (c->arrays.enabledArrays & (kArrayBitTexCoord << u)) != 0;
            word |= array ? gen1tcs::kFromArray : gen1tcs::kCurrent;
        }
        b->texCoordSource[u] = word;
    }
    gen1DeriveTexCoordOutputs(c, b->texCoordSource);
}

void gen1DeriveTexCoordOutputs(GLContext* c, uint32_t* sources) {
    Gen1Backend* b = gen1Backend(c);
    Gen1Tcl& t = b->tcl;
    t.texGenComposition = 0;
    for (uint32_t u = 0; u < kTclUnits; ++u) {
        Gen1TclUnit& f = t.unit[u];
        const uint32_t s = sources[u];
        const MatrixStackEntry* top = c->transform.textureStacks[u].top;
        const bool matrix = top && top->matrix.type != MATRIX_IDENTITY;
        const bool generated = (s & gen1tcs::kGenerated) != 0;
        // A sphere map on only one of s and t is no form the T&L unit has.
        const bool sphere = (s & (gen1tcs::kSphereS | gen1tcs::kSphereT)) != 0;
        const bool oneSphere = sphere && (s & (gen1tcs::kSphereS | gen1tcs::kSphereT)) !=
                                             (gen1tcs::kSphereS | gen1tcs::kSphereT);
        f.texGenOnHost = (generated && oneSphere) ? 1 : 0;
        f.textureMatrixOnHost = 0;
        const uint8_t sentBefore = f.sendTextureMatrix;
        f.sendTextureMatrix = ((s & gen1tcs::kNeeded) && (matrix || generated)) ? 1 : 0;
        // A matrix the chip did not need was never sent, however long ago it
        // changed: the unit that now needs it has it sent again.
        if (f.sendTextureMatrix && !sentBefore) t.resendTextureMatrices = 1;
        f.composeTexGen = (generated && !sphere && !(s & gen1tcs::kVectorMap) && !f.texGenOnHost) ? 1 : 0;
        f.rFromQ = (generated && (s & gen1tcs::kVectorMap)) ? 0 : (b->projectiveTexture[u] ? 1 : 0);
        if (f.composeTexGen) t.texGenComposition = 1;
    }
    t.eyeSpace = (On(c, kEnableLighting) || (On(c, kEnableFog) && c->gl.fog.coordSource == GL_FRAGMENT_DEPTH) ||
                  c->gl.en.clipPlaneEnables != 0)
                     ? 1
                     : 0;
    for (uint32_t u = 0; u < kTclUnits; ++u)
        if (sources[u] & (gen1tcs::kSphereS | gen1tcs::kSphereT | gen1tcs::kVectorMap)) t.eyeSpace = 1;
}

void gen1DeriveTclOutputs(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    // Position and colour always leave the T&L unit; the second word's top
    // field routes the fourth coordinate set, which nothing here uses.
    uint32_t first = 0x9, second = 0x30000001;
    if (On(c, kEnableNormalize)) first |= 0x80000000u;
    const bool lighting = On(c, kEnableLighting);
    if (lighting) {
        second |= 0x2;
        if (c->gl.lightModelTwoSide) {
            second |= 0x4 | 0x10;
            first |= 0x40;
        }
    } else if (On(c, kEnableColorSum)) {
        second |= 0x10;
    }
    if (lighting && c->gl.lightModelSeparateSpecular) second |= 0x10;
    if (On(c, kEnableFog)) {
        second |= 0x10;
        if (c->gl.fog.coordSource != GL_FRAGMENT_DEPTH) first |= 0x20;
    }
    constexpr uint32_t kOutput[kTclUnits] = {0x80, 0x100, 0x400};
    constexpr uint32_t kProjective[kTclUnits] = {0x4000, 0x200, 0x800};
    for (uint32_t u = 0; u < kTclUnits; ++u) {
        const bool needed = u < UnitCount(c) && UnitHasTexture(c, u);
        const bool four = needed && UnitNeedsFour(c, u);
        if (needed) first |= kOutput[u];
        if (needed && (b->projectiveTexture[u] || (c->gl.en.textureEnables[u] & (0xFu * kTexEnableGenS))))
            first |= kProjective[u];
        second |= (u | (four ? 8u : 0u)) << (16 + 4 * u);
    }
    b->shadow.tclOutput[0] = first;
    b->shadow.tclOutput[1] = second;
    b->registerDirty |= gen1dirty::kTclOutput;
}

GLContext* gen1DeriveArraySources(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    HwVertexBuffer& vb = c->vertexBuffer;
    AttribArrayRecord* set = vb.records[kHwSetArrayPaths];
    const bool lighting = On(c, kEnableLighting);
    bool normalsNeeded = lighting;
    for (uint32_t u = 0; u < kTclUnits; ++u)
        if (b->texCoordSource[u] & (gen1tcs::kSphereS | gen1tcs::kSphereT | gen1tcs::kVectorMap)) normalsNeeded = true;
    ArraySource sources[8];
    uint32_t n = 0;
    sources[n++] = {kHwSlotPosition, kArrayVertex0, kArrayBitVertex, kHwArrayPosition};
    if (On(c, kEnableVertexBlend)) sources[n++] = {kHwSlotWeights, kArrayWeights, kArrayBitWeight, kHwArrayWeights};
    if (normalsNeeded) sources[n++] = {kHwSlotNormal, kArrayNormal0, kArrayBitNormal, kHwArrayNormal};
    sources[n++] = {kHwSlotColor, kArrayColor, kArrayBitColor, kHwArrayColor};
    if (!lighting && hwSecondaryColorInUse(c))
        sources[n++] = {kHwSlotSecondaryColor, kArraySecondaryColor, kArrayBitSecondaryColor, kHwArraySecondaryColor};
    for (uint32_t u = 0; u < UnitCount(c); ++u)
        if (UnitHasTexture(c, u))
            sources[n++] = {kHwSlotTexture0 + u, kArrayTexCoord0 + u, kArrayBitTexCoord << u, kHwArrayTexture0 + u};
    AttribArrayRecord* last = nullptr;
    vb.clientList = nullptr;
    Gen1ArrayWords& a = b->arrays;
    uint32_t format = (b->blendMatrixCount & 7) << 15;
    uint32_t words = 0;
    // The array emitter takes the arrays only when the position comes from
    // an array and every stream is copied as it lies.
    bool direct = (c->arrays.enabledArrays & kArrayBitVertex) != 0;
    for (uint32_t i = 0; i < n; ++i) {
        const ArraySource& s = sources[i];
        AttribArrayRecord& r = set[s.slot];
        const VertexArrayDesc& d = c->arrays.arrayDescs[s.array];
        r.slot = s.slot;
        r.formatWord6 = 0;
        r.bufferFence = nullptr;
        uint32_t width;
        if (c->arrays.enabledArrays & s.arrayBit) {
            width = DirectWords(s.slot, d.type, d.size, d.effectiveStride);
            // The converted copy (floats) is the host path's; the chip's
            // streams never convert.
            if (!width) {
                direct = false;
                width = static_cast<uint32_t>(d.size);
            }
            // An enabled array without storage: the element path decides
            // what such a vertex is, the ring copy would read address 0.
            if (!d.pointer) direct = false;
            r.data = const_cast<void*>(d.pointer);
            r.sourceStride = static_cast<uint32_t>(d.effectiveStride);
            r.elementSize = width;
            r.elementCount = 0;  // the draw's range
            r.hwStride = width;
            r.currentValue = 0;
        } else {
            // The current value, once for every vertex.
            const AttribArrayRecord& current = vb.records[kHwSetCurrent][s.slot];
            width = 0;
            r.data = current.data;
            r.sourceStride = current.sourceStride;
            r.elementSize = current.elementSize;
            r.elementCount = 1;
            r.hwStride = 0;
            r.currentValue = 1;
        }
        if (!CopiesSize(r, r.elementSize)) direct = false;
        format |= hwFormatBitTable[s.slot][width > 4 ? 4 : width];
        words += r.elementSize;
        LinkRecord(last, vb, r);
    }
    a.format = format;
    a.vertexSize = words;
    a.fastPath = direct ? 1 : 0;
    return c;
}
