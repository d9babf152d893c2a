#include "opengl/hw/backend.h"

#include <algorithm>

#include "opengl/core/draw_arrays.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/hw/gather.h"
#include "opengl/hw/hub_color.h"
#include "opengl/hw/matrix_update.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/textures.h"

namespace {

// Bits of the first dirty word the pass tests itself.
constexpr uint32_t kDirtyLines = 0x2;
constexpr uint32_t kDirtyPolygon = 0x4;
constexpr uint32_t kDirtyPoints = 0x8;
constexpr uint32_t kDirtyPixel = 0x10;
constexpr uint32_t kDirtyLighting = 0x20;
constexpr uint32_t kDirtyArrays = 0x40;
constexpr uint32_t kDirtyVertexProgram = 0x1000;
constexpr uint32_t kDirtyForcesGeneral = 0x7F00;
constexpr uint32_t kDirtyModelviewInverse = 0x8000;
// Bits of the second.
constexpr uint32_t kDirty2Viewport = 0x1;
constexpr uint32_t kDirty2Textures = 0x4;
constexpr uint32_t kDirty2ForcesGeneral = 0x3C;
constexpr uint32_t kDirty2Buffers = 0x21;
constexpr uint32_t kDirty2SmallChange = 0x3D;
constexpr uint32_t kDirty2Rebuild = kDirtyFullRevalidate;
// Matrix bits: 0-15 texture units, the modelview, the vertex units.
constexpr uint32_t kMatrixTextureBits = 0xFFFF;
constexpr uint32_t kMatrixAll = 0x3FFFF;

// The order in which a switch to the hardware path queues every group: its
// dirty word (1 or 2), bit and group proc.
struct InvalidateRow {
    uint8_t word;
    uint32_t bit;
    uint8_t group;
};
constexpr InvalidateRow kInvalidateAll[] = {
    {1, 0x80, 7},     {1, 0x02, 0},     {1, 0x04, 1},     {1, 0x08, 2},   {1, 0x100, 8},   {1, 0x400, 10},
    {1, 0x4000, 11},  {1, 0x800, 12},   {1, 0x1000, 13},  {1, 0x2000, 14}, {1, 0x10000, 16}, {1, 0x20000, 17},
    {1, 0x40000, 18}, {1, 0x200, 9},    {1, 0x10, 3},     {1, 0x20, 4},   {1, 0x40, 6},    {1, 0x8000, 15},
    {2, 0x01, 19},    {2, 0x02, 20},    {2, 0x08, 22},    {2, 0x10, 23},  {2, 0x20, 24},   {2, 0x40, 25},
    {2, 0x80, 26},    {2, 0x04, 21},    {2, 0x100, 27},   {2, 0x200, 28}, {2, 0x400, 29},  {2, 0x1000, 31},
};

void Clear(GLContext* c) {
    ValidationState& v = c->validation;
    HwValidation& h = c->hwValidation;
    v.dirtyGroups = v.dirtyGroups2 = v.transformDirty = 0;
    v.pendingValidationCount = 0;
    v.stateChanged = 0;
    v.sub = SubDirtyWords{};
    h.unitsChanged = h.unitsToResolve = 0;
    h.groupSubMasks[0] = h.groupSubMasks[1] = 0;
    c->gl.rasterOpsChanged = 0;
}

void ClearHeld(GLContext* c) {
    ValidationState& v = c->validation;
    v.pendingEmitGroups = v.pendingEmitGroups2 = v.pendingEmitGroups3 = 0;
}

bool NothingDirty(const ValidationState& v) { return v.dirtyGroups == 0 && v.dirtyGroups2 == 0; }

void ForceGeneralRule(ValidationState& v) {
    if ((v.dirtyGroups & kDirtyForcesGeneral) || (v.dirtyGroups2 & kDirty2ForcesGeneral)) v.dirtyGroups |= kDirtyGeneral;
}

// The back end installs its entries into the context's own immediate table
// (the second and third generations' array emitters sit in a table of their
// own that the back-end pointer names), so that is the table made current.
void InstallBackendTable(GLContext* c) {
    if (!c->compilingList) gcInstallDispatch(c, &c->immediateTable);
}

// Runs the queued group procs in order; a proc may queue another, which
// then runs in this same walk.
void RunPending(GLContext* c) {
    ValidationState& v = c->validation;
    for (uint32_t i = 0; i < v.pendingValidationCount && i < 32; ++i) v.pendingValidation[i](c);
    v.pendingValidationCount = 0;
}

void VertexProgramHook(GLContext* c) {
    if ((c->validation.dirtyGroups & kDirtyVertexProgram) && (c->gl.en.enableFlags2 & kEnable2VertexProgram) &&
        c->backend.vertexProgramHooks[7])
        c->backend.vertexProgramHooks[7](c);
}

void Emit(GLContext* c, bool tail) {
    BackendProcs& b = c->backend;
    if (b.preValidateState) b.preValidateState(c);
    if (tail && b.validateTail) b.validateTail(c);
    if (b.emitDirtyState) b.emitDirtyState(c);
}

void ColorProcShortcut(GLContext* c) {
    const float* scale = c->limits.framebufferColorRange;
    if (scale[0] != 1.0f || scale[1] != 1.0f || scale[2] != 1.0f || scale[3] != 1.0f) return;
    HwValidation& h = c->hwValidation;
    if (h.currentColorProc == &swUpdateUnlitColor) hwSetCurrentColorProc(c, &hwSyncShadowColor);
    if (h.secondaryColorProc == &swUpdateUnlitSecondaryColor) h.secondaryColorProc = &hwSyncShadowSecondaryColor;
}

void StoreTextureAnswer(GLContext* c) {
    // Without a generation no texture has video memory to be given.
    const bool valid = c->backend.validateTextures ? c->backend.validateTextures(c) : true;
    c->hwValidation.texturesValid = valid ? 1 : 0;
}

void PickVertexPath(GLContext* c) {
    if (c->backend.pickVertexPath) c->hwValidation.useHostRaster = c->backend.pickVertexPath(c) ? 1 : 0;
}

}  // namespace

void hwInvalidateAllState(GLContext* c) {
    ValidationState& v = c->validation;
    HwValidation& h = c->hwValidation;
    v.dirtyGroups2 = v.transformDirty = v.pendingValidationCount = 0;
    v.dirtyGroups = kDirtyGeneral;
    v.stateChanged = 1;
    c->beginState = kBeginNeedsValidation;
    for (const InvalidateRow& r : kInvalidateAll) {
        uint32_t& word = r.word == 1 ? v.dirtyGroups : v.dirtyGroups2;
        if (!(word & r.bit) && v.groupValidateProcs[r.group] && v.pendingValidationCount < 32)
            v.pendingValidation[v.pendingValidationCount++] = v.groupValidateProcs[r.group];
        word |= r.bit;
    }
    v.transformDirty = kMatrixAll;
    c->pnDirtyBits = kPnDirtyAll;
    h.groupSubMasks[0] = 5;
    h.groupSubMasks[1] = 0x1F;
    for (uint32_t i = 0; i < c->limits.maxLights && i < 8; ++i) {
        h.lightSubMasks[i][0] = 0x3F;
        h.lightSubMasks[i][1] = 3;
    }
    h.groupSubMasks[2] = 0xF;
    h.groupSubMasks[3] = 3;
    const uint32_t units = std::min(c->limits.maxTextureUnits, 16u);
    h.unitsChanged = h.unitsToResolve = h.unitMask3 = (1u << units) - 1;
    h.groupSubMasks[4] = 7;
    v.dirtyGroups2 |= kDirty2Rebuild;
}

namespace {

// Step 1: true when the pass handed over to the hardware path's validateState.
bool SwitchedToHardware(GLContext* c) {
    ValidationState& v = c->validation;
    if (!c->options.hwVertexPathEnabled || c->hwValidation.softwarePrimitiveActive) {
        c->draw.softwarePathNeeded = 1;
        return false;
    }
    // A generation's check sets the host-pipeline flag with its answer; a
    // generation without one has no hardware path the chip could take, so
    // the host pipeline draws, and every entry point must know it (a clear
    // flag sends glBegin/glEnd and the draws right after a validation to
    // the chip's vertex path, the other draws to the host pipeline).
    if (!c->backend.checkHardwarePath) {
        c->draw.softwarePathNeeded = 1;
        return false;
    }
    if (c->backend.checkHardwarePath(c) != 0) return false;
    c->immediateTable.lockFlag = 4;
    v.dirtyGroups = v.dirtyGroups2 = v.transformDirty = 0;
    v.pendingValidationCount = 0;
    v.stateChanged = 0;
    if (c->backend.installDispatch) c->backend.installDispatch(c);
    hwInvalidateAllState(c);
    c->beginState = kBeginNeedsValidation;
    if (c->backend.validateState) c->backend.validateState(c);
    return true;
}

// Steps 2-4: the combined matrices of the vertex units (each typed from its
// own modelview), the texture matrices and the modelview's derived words.
// True when nothing else is dirty and the pass is done.
bool Matrices(GLContext* c) {
    ValidationState& v = c->validation;
    if (!c->transform.projectionStack.top) return false;
    hwUpdateMatrices(c);
    const bool modelview = (v.transformDirty & kTransformDirtyModelview) != 0;
    if (modelview || (v.dirtyGroups & kDirtyModelviewInverse)) swEnsureModelviewInverse(c);
    if (!modelview) return false;
    swUpdateModelviewDerived(c);
    if (!(v.dirtyGroups & kDirtyArrays)) gcArrayFlagsFixup(c);
    v.transformDirty &= ~kTransformDirtyModelview;
    if (!NothingDirty(v)) return false;
    InstallBackendTable(c);
    return true;
}

}  // namespace

void hwUpdateMatrices(GLContext* c) {
    ValidationState& v = c->validation;
    TransformState& x = c->transform;
    if (!x.projectionStack.top) return;
    if (v.transformDirty & (kTransformDirtyModelview | kTransformDirtyProjection)) {
        const MatrixStackEntry* projection = x.projectionStack.top;
        // Unit 0 carries every unblended vertex, so a count of 0 still
        // refreshes it.
        const uint32_t units = std::min(std::max(x.activeVertexUnits, 1u), gcVertexUnitLimit(c));
        const uint32_t saved = x.currentVertexUnit;
        for (uint32_t i = 0; i < units; ++i) {
            MatrixStackEntry* top = x.modelviewStacks[i].top;
            if (!top) continue;
            gcMatrixMultiply(&top->combined, &top->matrix, &projection->matrix);
            gcPickMatrix(c, &top->matrix);
            x.currentVertexUnit = i;
            gcUpdateCombinedMatrix(c, &top->combined);
        }
        x.currentVertexUnit = saved;
    }
    if (v.transformDirty & kMatrixTextureBits) {
        for (uint32_t u = 0; u < kMatrixTextureBits && u < c->limits.maxTextureUnits && u < 16; ++u) {
            MatrixStackEntry* top = c->transform.textureStacks[u].top;
            if ((v.transformDirty & (1u << u)) && top) gcPickMatrix(c, &top->matrix);
        }
        if (c->backend.pickVertexTransformProcs) c->backend.pickVertexTransformProcs(c);
    }
}

namespace {

// Step 5: the array sources. True when nothing else is dirty.
bool Arrays(GLContext* c) {
    ValidationState& v = c->validation;
    if (!(v.dirtyGroups & kDirtyArrays)) return false;
    if (c->gl.enables & kEnableVertexBlend) gcBindArraySourcesBlend(c);
    else gcBindArraySources(c);
    v.dirtyGroups &= ~kDirtyArrays;
    return NothingDirty(v);
}

// Step 6: each unit's resolved texture is checked for residency: a resident
// copy too short for a mipmap filter is given up, a dirty one sent again;
// one without video memory needs the full rebuild (which asks
// validateTextures), the others their unit's hardware words. True when
// nothing else is dirty.
bool TextureObjects(GLContext* c) {
    ValidationState& v = c->validation;
    if (!(v.dirtyGroups2 & kDirty2Textures)) return false;
    for (uint32_t u = 0; u < c->limits.maxTextureUnits && u < kGcMaxTextureUnits; ++u) {
        TexObject* t = c->textures.current[u];
        if (!t) continue;
        texDropShortLayout(c, t);
        const uint32_t state = texResidencyState(t);
        if (state == kResidencyDirty || state == kResidencyDirtyAlt) t->load(c, t, t->loadArgument);
        if (texResidencyState(t) == kResidencyNone) v.dirtyGroups2 |= kDirty2Rebuild;
        else if (c->backend.validateTextureUnit) c->backend.validateTextureUnit(c, u);
    }
    v.dirtyGroups2 &= ~kDirty2Textures;
    return NothingDirty(v);
}

void Rebuild(GLContext* c) {
    ValidationState& v = c->validation;
    v.dirtyGroups |= v.pendingEmitGroups;
    v.dirtyGroups2 |= v.pendingEmitGroups2;
    v.dirtyGroups2 &= ~kDirty2Rebuild;
    ForceGeneralRule(v);
    swComputeRasterFlags(c);
    StoreTextureAnswer(c);
    PickVertexPath(c);
    swValidateState(c);
    if (!c->hwValidation.useHostRaster) {
        ColorProcShortcut(c);
        VertexProgramHook(c);
        RunPending(c);
        Emit(c, false);
    }
    Clear(c);
    ClearHeld(c);
    InstallBackendTable(c);
}

// Step 9: only groups the emitters handle changed. False when the loop must
// run again.
bool SmallChange(GLContext* c) {
    ValidationState& v = c->validation;
    HwValidation& h = c->hwValidation;
    const bool pickBuffers = (v.dirtyGroups2 & kDirty2Buffers) != 0;
    for (uint32_t u = 0; u < 32 && h.unitsToResolve; ++u) {
        if (!(h.unitsToResolve & (1u << u))) continue;
        h.unitsToResolve &= ~(1u << u);
        texResolveUnitTexture(c, u);
        v.dirtyGroups |= kDirtyGeneral;
        h.unitsChanged |= 1u << u;
    }
    StoreTextureAnswer(c);
    if (!h.texturesValid) v.dirtyGroups2 |= kDirty2Rebuild;
    if ((v.dirtyGroups & kDirtyGeneral) || (v.dirtyGroups2 & kDirty2Rebuild)) return false;
    if (pickBuffers && c->backend.pickBufferProcs) c->backend.pickBufferProcs(c);
    VertexProgramHook(c);
    RunPending(c);
    Emit(c, true);
    Clear(c);
    return true;
}

void LargerChange(GLContext* c) {
    ValidationState& v = c->validation;
    ForceGeneralRule(v);
    swComputeRasterFlags(c);
    StoreTextureAnswer(c);
    PickVertexPath(c);
    if (c->hwValidation.useHostRaster) {
        v.dirtyGroups |= v.pendingEmitGroups;
        v.dirtyGroups2 |= v.pendingEmitGroups2;
        ForceGeneralRule(v);
        swValidateState(c);
        VertexProgramHook(c);
        RunPending(c);
        if (c->backend.validateTail) c->backend.validateTail(c);
        if (c->backend.emitDirtyState) c->backend.emitDirtyState(c);
        ClearHeld(c);
    } else {
        hwPickHostPipelineProcs(c);
        ColorProcShortcut(c);
        VertexProgramHook(c);
        RunPending(c);
        Emit(c, true);
    }
    Clear(c);
    InstallBackendTable(c);
}

// A light needs eye-space positions and normals when it is local (w not
// 0) or a spot light (cutoff not 180); the first such enabled light decides.
bool AnyLocalOrSpotLight(const GLContext* c) {
    const auto* lights = static_cast<const LightRecord*>(c->blocks.lightRecords);
    if (!lights) return false;
    for (uint32_t i = 0; i < c->limits.maxLights && i < 32; ++i) {
        if (!(c->gl.en.lightEnables & (1u << i))) continue;
        if (lights[i].position[3] != 0.0f || lights[i].spotCutoff != 180.0f) return true;
    }
    return false;
}

// What a unit's generated coordinates need of the vertex: the normal for
// sphere, normal and reflection maps, the eye position for eye-linear,
// sphere and reflection maps.
uint32_t TexGenNeeds(const GLContext* c, uint32_t unit) {
    uint32_t needs = kSwValidTexCoords;
    const uint32_t coords = (c->gl.en.textureEnables[unit] / kTexEnableGenS) & 0xF;
    for (uint32_t k = 0; k < 4; ++k) {
        if (!(coords & (1u << k))) continue;
        switch (c->textures.units[unit].genMode[k]) {
        case GL_EYE_LINEAR: needs |= kSwValidEye; break;
        case GL_SPHERE_MAP:
        case GL_REFLECTION_MAP: needs |= kSwValidEye | kSwValidEyeNormal; break;
        case GL_NORMAL_MAP: needs |= kSwValidEyeNormal; break;
        default: break;
        }
    }
    return needs;
}

}  // namespace

uint32_t hwHostVertexNeeds(const GLContext* c, uint32_t texturedUnits, uint32_t* lightingMode) {
    const uint32_t enables = c->gl.enables;
    uint32_t needs = 0;
    lightingMode[0] = lightingMode[1] = lightingMode[2] = 0;
    if (enables & kEnableLighting) {
        // A blended vertex is lit in eye space (its object normal belongs to no one modelview).
        if (enables & (kEnableNormalize | kEnableRescaleNormal | kEnableVertexBlend)) needs |= kSwValidEyeNormal;
        if (c->gl.lightModelLocalViewer || AnyLocalOrSpotLight(c)) needs |= kSwValidEyeNormal | kSwValidEye;
        if (c->gl.lightModelTwoSide) {
            lightingMode[0] = 1;
            lightingMode[1] = 2;
            lightingMode[2] = needs | kSwValidFrontColor | kSwValidBackColor;
        } else {
            lightingMode[2] = needs | kSwValidFrontColor;
            needs |= kSwValidFrontColor;
        }
    }
    for (uint32_t u = 0; u < kEnableTextureUnits; ++u) {
        if (!(texturedUnits & (1u << u))) continue;
        constexpr uint32_t kTexGenAny = 0xFu * kTexEnableGenS;
        const MatrixStackEntry* top = c->transform.textureStacks[u].top;
        if (c->gl.en.textureEnables[u] & kTexGenAny) needs |= TexGenNeeds(c, u);
        else if (top && top->matrix.type != MATRIX_IDENTITY) needs |= kSwValidTexCoords;
    }
    if (enables & kEnableFog) {
        needs |= kSwValidFog;
        if (c->gl.fog.coordSource != GL_FOG_COORDINATE) needs |= kSwValidEye;
    }
    // User clip codes are computed from the eye position, fog or not.
    if (c->gl.en.clipPlaneEnables) needs |= kSwValidEye;
    return needs;
}

void hwValidateState(GLContext* context) {
    ValidationState& v = context->validation;
    // First, so that a pass that hands over to the hardware path's
    // validateState leaves the flag right for that path's buffer too; a
    // texture enable alone takes the small-change way, which never reaches
    // the host pipeline's pickers.
    hwUpdatePositionColorOnly(context);
    // Each turn either returns or starts again after a small change found
    // that the state needs the general step after all.
    for (int turn = 0; turn < 8; ++turn) {
        if (SwitchedToHardware(context)) return;
        if (Matrices(context) || Arrays(context) || TextureObjects(context)) return;
        if (v.dirtyGroups2 & kDirty2Rebuild) return Rebuild(context);
        if (NothingDirty(v)) return Clear(context);
        v.pendingEmitGroups |= v.dirtyGroups;
        v.pendingEmitGroups2 |= v.dirtyGroups2;
        const bool small = !context->hwValidation.useHostRaster && !(v.dirtyGroups & ~kDirtyForcesGeneral) &&
                           !(v.dirtyGroups2 & ~kDirty2SmallChange);
        if (!small) return LargerChange(context);
        if (SmallChange(context)) return;
    }
    LargerChange(context);
}

void hwPickHostPipelineProcs(GLContext* c) {
    ValidationState& v = c->validation;
    HwValidation& h = c->hwValidation;
    BackendProcs& b = c->backend;
    const uint32_t enables = c->gl.enables;
    if (v.dirtyGroups & (kDirtyModelviewInverse | kDirtyLighting | kDirtyGeneral)) {
        const bool lighting = (enables & kEnableLighting) != 0;
        h.vertexNeeds = hwHostVertexNeeds(c, swUnitsInUse(c), h.lightingMode);
        c->sw.firstFace = h.lightingMode[0];  // the line clipper's completion request
        if (lighting) {
            swValidateLights(c);
            swPickLightingProcs(c);
        } else {
            h.lightingProcs[0] = h.lightingProcs[1] = &swNoOp1;
            if (enables & kEnableColorMaterial) swPickLightingProcs(c);
            else hwSetCurrentColorProc(c, &hwSyncShadowColor);
        }
        h.secondaryColorProc = &hwSyncShadowSecondaryColor;
        texPickTexGenProcs(c);
        swPickFogProcs(c);
        swPickClipInterpolateProcs(c);
        swPickShadeModelProcs(c);
        if (b.computeScissorBox) b.computeScissorBox(c);
    }
    if (b.pickVertexEmitter) b.pickVertexEmitter(c);
    auto call = [c](BackendProc p) {
        if (p) p(c);
    };
    if (v.dirtyGroups & (kDirtyLighting | kDirtyGeneral)) {
        call(b.pickVertexTransformProcs);
        call(b.pickTriangleProcs);
        call(b.pickPointProcs);
        call(b.pickLineProcs);
        pixValidatePixelState(c);
        call(b.pickArrayProcs);
        return;
    }
    if ((v.dirtyGroups & kDirtyPolygon) || (v.dirtyGroups2 & kDirty2Viewport)) {
        call(b.pickVertexTransformProcs);
        call(b.pickTriangleProcs);
    }
    if (v.dirtyGroups & kDirtyPoints) call(b.pickPointProcs);
    if ((v.dirtyGroups & kDirtyLines) || (v.dirtyGroups2 & kDirty2Viewport)) call(b.pickLineProcs);
    if (v.dirtyGroups & kDirtyPixel) pixValidatePixelState(c);
}

void hwUpdatePositionColorOnly(GLContext* c) {
    const uint32_t on = c->gl.enables;
    const bool secondary = hwSecondaryColorInUse(c);
    bool textured = false;
    for (uint32_t u = 0; u < 3 && u < c->limits.maxTextureUnits && u < kEnableTextureUnits; ++u)
        if (c->gl.en.textureEnables[u] & kTexEnableTargets) textured = true;
    const bool only = !(on & (kEnableLighting | kEnableVertexBlend)) && !secondary && !textured;
    c->vertexBuffer.positionColorOnly = only ? 1 : 0;
}

uint32_t hwHostRasterOnly(GLContext*) { return 1; }

void hwSyncShadowColor(GLContext* c) {
    for (int k = 0; k < 4; ++k) c->gl.colorCopy[k] = c->gl.currentColor[k];
}

void hwSyncShadowSecondaryColor(GLContext* c) {
    for (int k = 0; k < 4; ++k) c->gl.currentSecondaryColorCopy[k] = c->gl.currentSecondaryColor[k];
}

void hwPickDepthTestProc(GLContext* c) { swPickDepthTestProc(c); }

void hwResetPatchListNone(GLContext*, uint32_t) {}
void hwApplyWindowPatchesNone(GLContext*, uint32_t, uint32_t, uint32_t) {}
