#include "opengl/core/attrib_stack.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/lighting.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/object_buffer.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/stipple.h"
#include "opengl/textures/texture_params.h"

namespace {

constexpr uint32_t kAllLightBits = 63;
constexpr uint32_t kAllSpotBits = 3;
constexpr uint32_t kAllClipPlaneBits = 63;

// How a group comes back: from the stack (hooks of the context, current
// values synced first) or from another context (wglCopyContext).
enum class From { Stack, Copy };

GLContext* Current() { return gcCurrentContext(); }

// Whose procedures a restore calls: a pop the context's own; a copy, as
// wglCopyContext runs on whatever context the thread has, that context's
// (the destination's when the thread has none).
GLContext* HookOwner(GLContext* c, From from) {
    GLContext* current = from == From::Copy ? Current() : nullptr;
    return current ? current : c;
}
const BackendProcs& Hooks(GLContext* c, From from) { return HookOwner(c, from)->backend; }

// A copy into a context that may not be the thread's leaves out what serves
// only the hardware vertex path when the destination does not use it.
bool HardwarePathFollowUps(const GLContext* c, From from) {
    return from == From::Stack || c->options.hwVertexPathEnabled;
}

bool Gen1(const GLContext* c) { return c->drawable ? c->drawable->adapter.generation == 1 : c->generation == 1; }

// The procedures that follow a change of the lighting and colour-material
// enables: buffered current values are stored first, then the colour
// material's hook sees them.
void SyncAndNotify(GLContext* c, From from) {
    GLContext* owner = HookOwner(c, from);
    if (owner->backend.syncCurrentAttributes) owner->backend.syncCurrentAttributes(c);
    if (owner->gl.lighting.colorMaterialHook) owner->gl.lighting.colorMaterialHook(c);
}

// The scissor box follows the scissor enable and the drawable; the scissor
// procedure then revalidates the binding.
void ScissorProcs(GLContext* c, From from) {
    const BackendProcs& hooks = Hooks(c, from);
    if (hooks.computeScissorBox) hooks.computeScissorBox(c);
    else gcComputeScissorBox(c);
    if (hooks.scissorChanged) hooks.scissorChanged(c, 0);
}

// The Gen1 colour form switches the back end's table and installs it on the
// thread: only for the thread's own context.
void ColorFormStep(GLContext* c, From from) {
    if (from == From::Stack || c == Current()) gcPickColorVariantForState(c);
}

void SyncCurrent(GLContext* c) {
    if (c->backend.syncCurrentAttributes) c->backend.syncCurrentAttributes(c);
}

void Copy(GLContext* c, void* destination, const void* source, size_t bytes) {
    if (c->backend.blockCopy) c->backend.blockCopy(destination, source, bytes);
    else std::memcpy(destination, source, bytes);
}

// Takes the bits of `bits` in `word` from `saved`.
void TakeBits(uint32_t& word, uint32_t saved, uint32_t bits) { word = (word & ~bits) | (saved & bits); }

void Mark(GLContext* c, std::initializer_list<uint32_t> groups) {
    for (uint32_t g : groups) gcMarkGroup(c, g);
}

uint32_t UnitCount(const GLContext* c) {
    const uint32_t units = c->limits.maxTextureUnits;
    return units == 0 || units > kGcMaxTextureUnits ? kGcMaxTextureUnits : units;
}

uint32_t AllUnitBits(const GLContext* c) { return (1u << UnitCount(c)) - 1; }

void MarkEveryLight(GLContext* c) {
    GcLightingState& l = c->gl.lighting;
    l.lightingDirty = 5;
    l.materialDirty = 31;
    const uint32_t lights = c->limits.maxLights < kGcMaxLights ? c->limits.maxLights : kGcMaxLights;
    for (uint32_t i = 0; i < lights; ++i) {
        l.lightDirty[i] = kAllLightBits;
        l.lightSpotDirty[i] = kAllSpotBits;
    }
}

size_t LightBytes(const GLContext* c) { return c->limits.maxLights * sizeof(LightRecord); }
size_t PlaneBytes(const GLContext* c) { return c->limits.maxClipPlanes * sizeof(float[4]); }

// The pixel group's transfer modes, by kind; the maps are in no group.
constexpr float PixelTransferState::* kPixelModeValues[] = {
    &PixelTransferState::redScale,   &PixelTransferState::greenScale, &PixelTransferState::blueScale,
    &PixelTransferState::alphaScale, &PixelTransferState::depthScale, &PixelTransferState::redBias,
    &PixelTransferState::greenBias,  &PixelTransferState::blueBias,   &PixelTransferState::alphaBias,
    &PixelTransferState::depthBias,  &PixelTransferState::zoomX,      &PixelTransferState::zoomY,
};
constexpr int32_t PixelTransferState::* kPixelModeCounts[] = {&PixelTransferState::indexShift,
                                                                &PixelTransferState::indexOffset};
constexpr uint8_t PixelTransferState::* kPixelModeSwitches[] = {&PixelTransferState::mapColor,
                                                                  &PixelTransferState::mapStencil};

void CopyPixelModes(PixelTransferState& to, const PixelTransferState& from) {
    for (auto m : kPixelModeValues) to.*m = from.*m;
    for (auto m : kPixelModeCounts) to.*m = from.*m;
    for (auto m : kPixelModeSwitches) to.*m = from.*m;
}

// --- Saving -------------------------------------------------------------

void SaveUnits(GLContext* c, TexUnitSave* units) {
    const TextureState& t = c->textures;
    for (uint32_t u = 0; u < UnitCount(c); ++u) {
        TexUnitSave& s = units[u];
        s.unit = t.units[u];
        for (uint32_t k = 0; k < kTexTargetCount; ++k) {
            const TexObject* o = t.units[u].bound[k];
            if (!o) continue;
            const TexLevel* base = o->levels ? o->levels[0] : nullptr;
            const bool stored = base && base->data;
            s.targets[k] = {o->name, o->params, o->priority, uint8_t(stored), stored ? base->width : 0,
                            stored ? base->height : 0, stored ? base->formatId : 0};
        }
        s.textureEnables = c->gl.en.textureEnables[u] & 0x1FF;
        s.unitEnabled[0] = c->gl.en.textureUnitEnabled[2 * u];
        s.unitEnabled[1] = c->gl.en.textureUnitEnabled[2 * u + 1];
    }
}

// Fills a record from the context. The separate blocks must already be in
// place for the groups that use them.
void Capture(GLContext* c, AttribSaveRecord& r, uint32_t mask) {
    if (mask & GL_CURRENT_BIT) SyncCurrent(c);
    r.mask = mask;
    r.gl = c->gl;
    r.drawBuffer = c->drawBuffer;
    r.readBuffer = c->readBuffer;
    r.readBufferMode = c->readBufferMode;
    CopyPixelModes(r.pixelModes, c->pixelTransfer);
    std::memcpy(r.rasterVertex, &c->rasterState.vertex, sizeof r.rasterVertex);
    std::memcpy(r.viewport, c->viewport, sizeof r.viewport);
    r.secondSelector = c->textures.secondSelector;
    r.matrixMode = c->transform.matrixMode;
    r.depthNear = c->view.depthNear;
    r.depthFar = c->view.depthFar;
    std::memcpy(r.scissor, c->view.scissor, sizeof r.scissor);
    const EvalState& e = c->eval;
    r.grid1Un = e.grid1Un;
    r.grid1[0] = e.grid1UStart, r.grid1[1] = e.grid1UEnd;
    r.grid2Un = e.grid2Un;
    r.grid2Vn = e.grid2Vn;
    r.grid2[0] = e.grid2UStart, r.grid2[1] = e.grid2UEnd, r.grid2[2] = e.grid2VStart, r.grid2[3] = e.grid2VEnd;
    r.listBase = c->listBase;
    if ((mask & GL_TRANSFORM_BIT) && r.eyeClipPlanes && c->view.eyeClipPlanes)
        Copy(c, r.eyeClipPlanes, c->view.eyeClipPlanes, PlaneBytes(c));
    if ((mask & GL_TRANSFORM_BIT) && r.clipSpacePlanes && c->view.clipSpacePlanes)
        Copy(c, r.clipSpacePlanes, c->view.clipSpacePlanes, PlaneBytes(c));
    if ((mask & GL_LIGHTING_BIT) && r.lights && c->blocks.lightRecords)
        Copy(c, r.lights, c->blocks.lightRecords, LightBytes(c));
    if ((mask & GL_TEXTURE_BIT) && r.units) SaveUnits(c, r.units);
}

// --- Restoring, one group each ------------------------------------------

void RestoreAccum(GLContext* c, const AttribSaveRecord& s) {
    std::memcpy(c->gl.rop.accumClearColor, s.gl.rop.accumClearColor, sizeof s.gl.rop.accumClearColor);
}

void RestoreColorBuffer(GLContext* c, const AttribSaveRecord& s, From from) {
    GcState& g = c->gl;
    const GcState& v = s.gl;
    g.alphaFunction = v.alphaFunction;
    g.alphaReference = v.alphaReference;
    g.blend = v.blend;
    g.logicOp = v.logicOp;
    std::memcpy(g.colorMask, v.colorMask, sizeof g.colorMask);
    g.deferredColorMask = v.deferredColorMask;
    g.indexMask = v.indexMask;
    std::memcpy(g.rop.clearColor, v.rop.clearColor, sizeof g.rop.clearColor);
    g.rop.clearIndex = v.rop.clearIndex;
    g.rop.blendColorPacked = v.rop.blendColorPacked;
    std::memcpy(g.rop.savedColorMask, v.rop.savedColorMask, sizeof g.rop.savedColorMask);
    TakeBits(g.enables, v.enables,
             kEnableAlphaTest | kEnableBlend | kEnableIndexLogicOp | kEnableColorLogicOp | kEnableDither);
    g.rasterOpsChanged |= 0x1;
    if (g.colorMask[3]) c->alphaUnwritten = 0;
    g.drawBufferRequested = v.drawBufferRequested;
    // The resolved buffer follows from the requested one and the drawable as
    // they are now; a copy takes the source's resolution as it stands.
    auto drawBuffer = reinterpret_cast<Gl11Proc_DrawBuffer>(c->immediateTable.cells[kSlot_DrawBuffer]);
    if (from == From::Stack && drawBuffer && drawBuffer != reinterpret_cast<Gl11Proc_DrawBuffer>(
                                                               dispZeroEntry(kSlot_DrawBuffer))) {
        drawBuffer(v.drawBufferRequested);
    } else {
        c->drawBuffer = s.drawBuffer;
    }
    Mark(c, {VALIDATE_ALPHA_TEST, VALIDATE_BLEND, VALIDATE_MASKS});
    // While the host pipeline draws for the hardware path, the restored
    // fragment state decides at once whether it still has to.
    if (from == From::Stack && c->draw.softwarePathNeeded && c->options.hwVertexPathEnabled &&
        c->backend.validateState)
        c->backend.validateState(c);
}

// The whole raster vertex comes back but for its pointer words, which stay
// the live vertex's.
void RestoreRasterVertex(GLContext* c, const AttribSaveRecord& s) {
    SwVertex& live = c->rasterState.vertex;
    SwVertex saved;
    std::memcpy(&saved, s.rasterVertex, sizeof saved);
    saved.faceColor = live.faceColor;
    saved.sideStorage = live.sideStorage;
    saved.sideStorageWords = live.sideStorageWords;
    saved.sideStorageBytes = live.sideStorageBytes;
    live = saved;
}

void RestoreCurrent(GLContext* c, const AttribSaveRecord& s, From from) {
    GcState& g = c->gl;
    const GcState& v = s.gl;
    if (from == From::Stack) SyncCurrent(c);
    std::memcpy(g.currentColor, v.currentColor, sizeof g.currentColor);
    g.currentIndex = v.currentIndex;
    std::memcpy(g.currentSecondaryColor, v.currentSecondaryColor, sizeof g.currentSecondaryColor);
    std::memcpy(g.currentSecondaryColorCopy, v.currentSecondaryColorCopy, sizeof g.currentSecondaryColorCopy);
    std::memcpy(g.currentTexCoord, v.currentTexCoord, sizeof g.currentTexCoord);
    std::memcpy(g.currentWeights, v.currentWeights, sizeof g.currentWeights);
    g.currentEdgeFlag = v.currentEdgeFlag;
    std::memcpy(g.colorCopy, v.colorCopy, sizeof g.colorCopy);
    g.raster = v.raster;
    RestoreRasterVertex(c, s);
    g.cur = v.cur;
    if (from == From::Stack) gcMarkGroup(c, VALIDATE_CURRENT);
}

void RestoreDepth(GLContext* c, const AttribSaveRecord& s) {
    c->gl.depthFunction = s.gl.depthFunction;
    c->gl.depthMask = s.gl.depthMask;
    c->gl.depthClear = s.gl.depthClear;
    TakeBits(c->gl.enables, s.gl.enables, kEnableDepthTest);
    gcMarkGroup(c, VALIDATE_DEPTH);
}

void DeriveLightingPath(GLContext* c) {
    const GcState& g = c->gl;
    const bool lit = g.enables & kEnableLighting;
    uint32_t& flags = c->gl.lighting.lightingPathFlags;
    flags &= ~(kLightingPathFog | kLightingPathTwoSided | kLightingPathSecondaryColor);
    if (g.enables & kEnableFog) flags |= kLightingPathFog;
    if (lit && g.lightModelTwoSide) flags |= kLightingPathTwoSided;
    if ((lit && g.lightModelSeparateSpecular) || (g.enables & kEnableColorSum)) flags |= kLightingPathSecondaryColor;
}

// Bit 0 of a unit's first word: some texture target of the unit is on. The
// second word belongs to the back end and is left alone.
void DeriveTextureUnitsEnabled(GLContext* c) {
    EnableState& en = c->gl.en;
    for (uint32_t u = 0; u < kEnableTextureUnits; ++u) {
        uint32_t& word = en.textureUnitEnabled[2 * u];
        word = (en.textureEnables[u] & kTexEnableTargets) ? (word | 1u) : (word & ~1u);
    }
}

// The fragment bits that copy the bound fragment program's property bytes
// and the bound fragment shader's flag, and the lit-colour bit they decide:
// the program's byte 0 while the program is on, else the shader's flag.
void DeriveFragmentBits(GLContext* c) {
    uint32_t& f = c->gl.en.enableFlags2;
    f &= ~(kEnable2FragmentLitColors | kEnable2FragmentProperty0 | kEnable2FragmentProperty2 |
           kEnable2FragmentProperty1 | kEnable2FragmentShaderFlag);
    if ((f & kEnable2FragmentShader) && progFragmentShaderFlag(c)) f |= kEnable2FragmentShaderFlag;
    if (f & kEnable2FragmentProgram) {
        const uint8_t* props = progFragmentProgramProperties(c);
        if (props[0]) f |= kEnable2FragmentProperty0 | kEnable2FragmentLitColors;
        if (props[2]) f |= kEnable2FragmentProperty2;
        if (props[1]) f |= kEnable2FragmentProperty1;
    } else if (f & kEnable2FragmentShaderFlag) {
        f |= kEnable2FragmentLitColors;
    }
}

// The enable word's copy of the weight array's switch, taken from the
// array switches that own it.
void DeriveWeightArrayBit(GLContext* c) {
    uint32_t& f = c->gl.en.enableFlags2;
    if (c->arrays.enabledArrays & kArrayBitWeight) f |= kEnable2WeightArray;
    else f &= ~kEnable2WeightArray;
}

void RestoreEnable(GLContext* c, const AttribSaveRecord& s, From from) {
    GcState& g = c->gl;
    const EnableState& v = s.gl.en;
    g.enables = s.gl.enables;
    g.en.enableFlags2 = v.enableFlags2;
    // The weight array's switch is a client state: the enable record does
    // not own it, so it follows the array switches as they are now.
    DeriveWeightArrayBit(c);
    std::memcpy(g.en.textureEnables, v.textureEnables, sizeof g.en.textureEnables);
    g.en.lightEnables = v.lightEnables;
    g.en.clipPlaneEnables = v.clipPlaneEnables;
    g.en.map1Enables = v.map1Enables;
    g.en.map2Enables = v.map2Enables;
    // The words derived from the enables follow the state as it is now (the
    // light model and the bound fragment program may have changed since the
    // push), so they are computed again rather than taken from the record.
    DeriveLightingPath(c);
    DeriveTextureUnitsEnabled(c);
    DeriveFragmentBits(c);
    Mark(c, {VALIDATE_LINE, VALIDATE_POLYGON, VALIDATE_POINT, VALIDATE_PIXEL, VALIDATE_LIGHTING, VALIDATE_DEPTH,
             VALIDATE_SCISSOR, VALIDATE_BLEND, VALIDATE_ALPHA_TEST, VALIDATE_STENCIL, VALIDATE_TEXTURE,
             VALIDATE_TEXGEN});
    c->validation.sub.textureUnitsDirty |= AllUnitBits(c);
    c->validation.sub.texGenDirty |= AllUnitBits(c);
    const bool hardware = HardwarePathFollowUps(c, from);
    if (hardware) {
        MarkEveryLight(c);
        c->validation.sub.clipPlanesDirty = kAllClipPlaneBits;
    }
    if (Gen1(c)) gcRecomputeFrontBackEqual(c);
    ColorFormStep(c, from);
    if (hardware) {
        Mark(c, {VALIDATE_VERTEX_BLEND, VALIDATE_VERTEX_PROGRAM, VALIDATE_FRAGMENT_PROGRAM, VALIDATE_FOG,
                 VALIDATE_CLIP_PLANES, VALIDATE_PN_TRIANGLES, VALIDATE_CULL});
        gcMarkGeneralChange(c);
        c->validation.sub.vertexProgramDirty = 15;
        g.lighting.fragmentDirty = 3;
    }
    swPickLightingProcs(c);
    SyncAndNotify(c, from);
    ScissorProcs(c, from);
}

void RestoreEval(GLContext* c, const AttribSaveRecord& s) {
    TakeBits(c->gl.enables, s.gl.enables, kEnableAutoNormal);
    c->gl.en.map1Enables = s.gl.en.map1Enables;
    c->gl.en.map2Enables = s.gl.en.map2Enables;
    EvalState& e = c->eval;
    e.grid1Un = s.grid1Un;
    e.grid1UStart = s.grid1[0], e.grid1UEnd = s.grid1[1];
    e.grid2Un = s.grid2Un;
    e.grid2Vn = s.grid2Vn;
    e.grid2UStart = s.grid2[0], e.grid2UEnd = s.grid2[1], e.grid2VStart = s.grid2[2], e.grid2VEnd = s.grid2[3];
}

void RestoreFog(GLContext* c, const AttribSaveRecord& s) {
    c->gl.fog = s.gl.fog;
    TakeBits(c->gl.enables, s.gl.enables, kEnableFog);
    TakeBits(c->gl.lighting.lightingPathFlags, s.gl.lighting.lightingPathFlags, kLightingPathFog);
    gcMarkGroup(c, VALIDATE_FOG);
}

void RestoreHint(GLContext* c, const AttribSaveRecord& s) {
    GcState& g = c->gl;
    const GcState& v = s.gl;
    g.perspectiveHint = v.perspectiveHint;
    g.pointSmoothHint = v.pointSmoothHint;
    g.lineSmoothHint = v.lineSmoothHint;
    g.polygonSmoothHint = v.polygonSmoothHint;
    g.fogHint = v.fogHint;
    g.clipVolumeHint = v.clipVolumeHint;
    g.prim.textureCompressionHint = v.prim.textureCompressionHint;
    g.prim.generateMipmapHint = v.prim.generateMipmapHint;
}

void RestoreLighting(GLContext* c, const AttribSaveRecord& s, From from) {
    GcState& g = c->gl;
    const GcState& v = s.gl;
    g.colorMaterialFace = v.colorMaterialFace;
    g.colorMaterialMode = v.colorMaterialMode;
    g.shadeModel = v.shadeModel;
    std::memcpy(g.lightModelAmbient, v.lightModelAmbient, sizeof g.lightModelAmbient);
    g.lightModelLocalViewer = v.lightModelLocalViewer;
    g.lightModelTwoSide = v.lightModelTwoSide;
    g.lightModelSeparateSpecular = v.lightModelSeparateSpecular;
    g.frontMaterial = v.frontMaterial;
    g.backMaterial = v.backMaterial;
    if (s.lights && c->blocks.lightRecords) Copy(c, c->blocks.lightRecords, s.lights, LightBytes(c));
    TakeBits(g.enables, v.enables, kEnableLighting | kEnableColorMaterial);
    g.en.lightEnables = v.en.lightEnables;
    // Colour sum is not in this group: the secondary-colour bit follows it
    // as it stands, with the restored lighting and light model.
    DeriveLightingPath(c);
    Mark(c, {VALIDATE_LIGHTING, VALIDATE_MATERIAL, VALIDATE_MASKS, VALIDATE_VERTEX_PROGRAM});
    c->validation.sub.vertexProgramDirty |= 0x2;
    if (HardwarePathFollowUps(c, from)) MarkEveryLight(c);
    if (Gen1(c)) gcRecomputeFrontBackEqual(c);
    ColorFormStep(c, from);
    SyncAndNotify(c, from);
    ScissorProcs(c, from);
}

void RestoreLine(GLContext* c, const AttribSaveRecord& s) {
    c->gl.line = s.gl.line;
    TakeBits(c->gl.enables, s.gl.enables, kEnableLineStipple | kEnableLineSmooth);
    gcMarkGroup(c, VALIDATE_LINE);
}

void RestorePixelMode(GLContext* c, const AttribSaveRecord& s) {
    c->readBuffer = s.readBuffer;
    c->readBufferMode = s.readBufferMode;
    CopyPixelModes(c->pixelTransfer, s.pixelModes);
    gcMarkGroup(c, VALIDATE_PIXEL);
}

void RestorePoint(GLContext* c, const AttribSaveRecord& s) {
    c->gl.point = s.gl.point;
    const PrimitiveExtras& v = s.gl.prim;
    c->gl.prim.pointSizeMinSnapped = v.pointSizeMinSnapped;
    c->gl.prim.pointSizeMaxSnapped = v.pointSizeMaxSnapped;
    c->gl.prim.pointSizeMinInt = v.pointSizeMinInt;
    c->gl.prim.pointSizeMaxInt = v.pointSizeMaxInt;
    TakeBits(c->gl.enables, s.gl.enables, kEnablePointSmooth);
    gcMarkGroup(c, VALIDATE_POINT);
}

void RestorePolygon(GLContext* c, const AttribSaveRecord& s) {
    GcPolygonState& p = c->gl.polygon;
    const GcPolygonState& v = s.gl.polygon;
    p.frontMode = v.frontMode;
    p.backMode = v.backMode;
    p.cullFace = v.cullFace;
    p.frontFace = v.frontFace;
    c->gl.prim.polygonOffsetFactor = s.gl.prim.polygonOffsetFactor;
    c->gl.prim.polygonOffsetUnits = s.gl.prim.polygonOffsetUnits;
    TakeBits(c->gl.enables, s.gl.enables,
             kEnablePolygonOffsetPoint | kEnablePolygonOffsetLine | kEnablePolygonOffsetFill |
                 kEnablePolygonSmooth | kEnablePolygonStipple | kEnableCullFace);
    Mark(c, {VALIDATE_POLYGON, VALIDATE_CULL});
}

void RestoreStipple(GLContext* c, const AttribSaveRecord& s) {
    std::memcpy(c->gl.polygon.stipple, s.gl.polygon.stipple, sizeof c->gl.polygon.stipple);
    TakeBits(c->gl.enables, s.gl.enables, kEnablePolygonStipple);
    gcPackPolygonStipple(c);
    gcMarkGroup(c, VALIDATE_POLYGON);
}

void RestoreScissor(GLContext* c, const AttribSaveRecord& s, From from) {
    std::memcpy(c->view.scissor, s.scissor, sizeof c->view.scissor);
    TakeBits(c->gl.enables, s.gl.enables, kEnableScissorTest);
    gcMarkGroup(c, VALIDATE_SCISSOR);
    ScissorProcs(c, from);
}

void RestoreStencil(GLContext* c, const AttribSaveRecord& s) {
    c->gl.stencil[0] = s.gl.stencil[0];
    c->gl.stencil[1] = s.gl.stencil[1];
    c->gl.rop.clearStencil = s.gl.rop.clearStencil;
    TakeBits(c->gl.enables, s.gl.enables, kEnableStencilTest);
    c->gl.rasterOpsChanged |= 0x6;
    gcMarkGroup(c, VALIDATE_STENCIL);
}

// The chip's copy of each restored parameter is derived again from the object.
void SetTextureParameters(GLContext* c, TexObject* o, const BackendProcs& b) {
    const TexParameters& p = o->params;
    if (b.setWrapS) b.setWrapS(o, p.wrapS);
    if (b.setWrapT) b.setWrapT(o, p.wrapT);
    if (b.setWrapR) b.setWrapR(o, p.wrapR);
    if (b.setMinFilter) b.setMinFilter(c, o, p.minFilter);
    if (b.setMagFilter) b.setMagFilter(c, o, p.magFilter);
    if (b.setBorderColor) b.setBorderColor(c, o);
    if (b.setLevelRange) b.setLevelRange(o);
}

void RestoreUnit(GLContext* c, uint32_t u, const TexUnitSave& s, From from) {
    // The generation and environment words come back as saved; the
    // bindings only through texBindTexture, so the objects stay consistent.
    TexUnitState& unit = c->textures.units[u];
    TexObject* bound[kTexTargetCount];
    std::memcpy(bound, unit.bound, sizeof bound);
    unit = s.unit;
    std::memcpy(unit.bound, bound, sizeof bound);
    c->gl.en.activeTexture = u;
    for (uint32_t k = 0; k < kTexTargetCount; ++k) {
        const TexTargetSave& saved = s.targets[k];
        if (!unit.bound[k] || unit.bound[k]->name != saved.name) texBindTexture(c, k, saved.name);
        TexObject* o = unit.bound[k];
        if (!o || o->name != saved.name) continue;  // the object could not be had again
        // The image changed under the saved parameters: the back end derives
        // its format fields again.
        const TexLevel* base = o->levels ? o->levels[0] : nullptr;
        if (base && base->data && (base->width != saved.width || base->height != saved.height ||
                                   base->formatId != saved.formatId)) {
            const BackendProcs& b = Hooks(c, from);
            if (b.setTextureFormatFields)
                b.setTextureFormatFields(o, uint32_t(base->log2Width), uint32_t(base->log2Height));
        }
        // What glTexParameter does for these parameters: the LOD bounds
        // sampling reads, and completeness over a moved level range.
        const bool rangeMoved =
            o->params.baseLevel != saved.params.baseLevel || o->params.maxLevel != saved.params.maxLevel;
        o->params = saved.params;
        o->priority = saved.priority;
        texStoreLodScales(o);
        if (rangeMoved) texLevelRangeMoved(c, o);
        SetTextureParameters(c, o, Hooks(c, from));
    }
    uint32_t& enables = c->gl.en.textureEnables[u];
    enables = (enables & ~0x1FFu) | (s.textureEnables & 0x1FF);
    c->gl.en.textureUnitEnabled[2 * u] = s.unitEnabled[0];
    c->gl.en.textureUnitEnabled[2 * u + 1] = s.unitEnabled[1];
}

void RestoreTexture(GLContext* c, const AttribSaveRecord& s, From from) {
    if (s.units) {
        for (uint32_t u = UnitCount(c); u-- > 0;) RestoreUnit(c, u, s.units[u], from);
    }
    c->gl.en.activeTexture = s.gl.en.activeTexture;
    c->textures.secondSelector = s.secondSelector;
    Mark(c, {VALIDATE_TEXTURE, VALIDATE_TEXGEN});
    c->validation.sub.textureMatrixDirty |= AllUnitBits(c);
    c->validation.sub.textureUnitsDirty |= AllUnitBits(c);
    c->validation.sub.texGenDirty |= AllUnitBits(c);
}

// GL_MODELVIEW does not say which vertex unit was selected; like
// glMatrixMode(GL_MODELVIEW) the restore selects unit 0, so the stack and
// the unit agree. A program-matrix mode keeps the stack it has.
void RestoreMatrixMode(GLContext* c, GLenum mode) {
    TransformState& t = c->transform;
    t.matrixMode = mode;
    switch (mode) {
        case GL_MODELVIEW:
            t.currentStack = &t.modelviewStacks[0];
            t.currentVertexUnit = 0;
            break;
        case GL_PROJECTION: t.currentStack = &t.projectionStack; break;
        case GL_TEXTURE: t.currentStack = &t.textureStacks[t.textureMatrixUnit % kMatrixTextureUnits]; break;
        default: break;
    }
}

void RestoreTransform(GLContext* c, const AttribSaveRecord& s) {
    RestoreMatrixMode(c, s.matrixMode);
    if (s.eyeClipPlanes && c->view.eyeClipPlanes) Copy(c, c->view.eyeClipPlanes, s.eyeClipPlanes, PlaneBytes(c));
    if (s.clipSpacePlanes && c->view.clipSpacePlanes)
        Copy(c, c->view.clipSpacePlanes, s.clipSpacePlanes, PlaneBytes(c));
    TakeBits(c->gl.enables, s.gl.enables, kEnableNormalize | kEnableRescaleNormal);
    c->gl.en.clipPlaneEnables = s.gl.en.clipPlaneEnables;
    c->validation.sub.clipPlanesDirty = kAllClipPlaneBits;
    gcMarkGroup(c, VALIDATE_CLIP_PLANES);
    gcMarkGeneralChange(c);
}

void RestoreViewport(GLContext* c, const AttribSaveRecord& s, From from) {
    std::memcpy(c->viewport, s.viewport, sizeof c->viewport);
    gcSetDepthRange(c, s.depthNear, s.depthFar);
    // The viewport procedure revalidates the drawable binding before the
    // transform is derived from it.
    const BackendProcs& hooks = Hooks(c, from);
    if (hooks.viewportChanged) hooks.viewportChanged(c, 0);
    gcUpdateViewportTransform(c);
    Mark(c, {VALIDATE_VIEWPORT, VALIDATE_DEPTH});
}

// The four sample enables belong to this group as well as to the enable
// group; their follow-up is the one glEnable gives them (the multisample
// mark; every pop and copy sets the general change bit).
void RestoreMultisample(GLContext* c, const AttribSaveRecord& s) {
    c->gl.sampleCoverageValue = s.gl.sampleCoverageValue;
    c->gl.rop.sampleCoverageInvert = s.gl.rop.sampleCoverageInvert;
    TakeBits(c->gl.enables, s.gl.enables,
             kEnableMultisample | kEnableSampleAlphaToCoverage | kEnableSampleAlphaToOne | kEnableSampleCoverage);
    gcMarkGroup(c, VALIDATE_MULTISAMPLE);
}

// The groups in the order a pop restores them.
void RestoreGroups(GLContext* c, const AttribSaveRecord& s, From from) {
    const uint32_t m = s.mask;
    if (m & GL_ACCUM_BUFFER_BIT) RestoreAccum(c, s);
    if (m & GL_COLOR_BUFFER_BIT) RestoreColorBuffer(c, s, from);
    if (m & GL_CURRENT_BIT) RestoreCurrent(c, s, from);
    if (m & GL_DEPTH_BUFFER_BIT) RestoreDepth(c, s);
    if (m & GL_ENABLE_BIT) RestoreEnable(c, s, from);
    if (m & GL_EVAL_BIT) RestoreEval(c, s);
    if (m & GL_FOG_BIT) RestoreFog(c, s);
    if (m & GL_HINT_BIT) RestoreHint(c, s);
    if (m & GL_LIGHTING_BIT) RestoreLighting(c, s, from);
    if (m & GL_LINE_BIT) RestoreLine(c, s);
    if (m & GL_LIST_BIT) c->listBase = s.listBase;
    if (m & GL_PIXEL_MODE_BIT) RestorePixelMode(c, s);
    if (m & GL_POINT_BIT) RestorePoint(c, s);
    if (m & GL_POLYGON_BIT) RestorePolygon(c, s);
    if (m & GL_POLYGON_STIPPLE_BIT) RestoreStipple(c, s);
    if (m & GL_SCISSOR_BIT) RestoreScissor(c, s, from);
    if (m & GL_STENCIL_BUFFER_BIT) RestoreStencil(c, s);
    if (m & GL_TEXTURE_BIT) RestoreTexture(c, s, from);
    if (m & GL_TRANSFORM_BIT) RestoreTransform(c, s);
    if (m & GL_VIEWPORT_BIT) RestoreViewport(c, s, from);
    if (m & GL_MULTISAMPLE_BIT) RestoreMultisample(c, s);
}

// --- Stack entries ---------------------------------------------------------

void FreeBlocks(GLContext* c, AttribSaveRecord& r) {
    c->ws.free(r.lights);
    c->ws.free(r.units);
    c->ws.free(r.eyeClipPlanes);
    c->ws.free(r.clipSpacePlanes);
    r.lights = nullptr;
    r.units = nullptr;
    r.eyeClipPlanes = r.clipSpacePlanes = nullptr;
}

AttribSaveRecord* SlotRecord(GLContext* c, void** slot) {
    if (!*slot) {
        void* block = c->ws.allocZeroed(sizeof(AttribSaveRecord));
        if (!block) return nullptr;
        *slot = new (block) AttribSaveRecord{};
    }
    return static_cast<AttribSaveRecord*>(*slot);
}

// The blocks a push of mask needs; false with none held when one is missing.
bool TakeBlocks(GLContext* c, AttribSaveRecord& r, uint32_t mask) {
    if (mask & GL_LIGHTING_BIT) r.lights = static_cast<LightRecord*>(c->ws.allocZeroed(LightBytes(c) + 1));
    if (mask & GL_TEXTURE_BIT)
        r.units = static_cast<TexUnitSave*>(c->ws.allocZeroed(sizeof(TexUnitSave) * UnitCount(c)));
    if (mask & GL_TRANSFORM_BIT) {
        r.eyeClipPlanes = static_cast<float(*)[4]>(c->ws.allocZeroed(PlaneBytes(c) + 1));
        r.clipSpacePlanes = static_cast<float(*)[4]>(c->ws.allocZeroed(PlaneBytes(c) + 1));
    }
    if (((mask & GL_LIGHTING_BIT) && !r.lights) || ((mask & GL_TEXTURE_BIT) && !r.units) ||
        ((mask & GL_TRANSFORM_BIT) && (!r.eyeClipPlanes || !r.clipSpacePlanes))) {
        FreeBlocks(c, r);
        return false;
    }
    return true;
}

}  // namespace

void gcPushAttrib(GLbitfield mask) {
    GLContext* c = Current();
    if (!c || gcRefuseInsideBegin(c)) return;
    void** base = c->blocks.attribStack;
    void**& top = c->gl.attribStackTop;
    if (!base || !top) return;
    if (top - base >= static_cast<ptrdiff_t>(c->limits.maxAttribStackDepth))
        return gcSetError(GL_STACK_OVERFLOW);
    AttribSaveRecord* r = SlotRecord(c, top);
    if (!r || !TakeBlocks(c, *r, mask)) return gcSetError(GL_OUT_OF_MEMORY);
    Capture(c, *r, mask);
    ++top;
}

void gcPopAttrib() {
    GLContext* c = Current();
    if (!c || gcRefuseInsideBegin(c)) return;
    c->fullStateFlag = 1;
    void** base = c->blocks.attribStack;
    void**& top = c->gl.attribStackTop;
    if (!base || !top || top == base) return gcSetError(GL_STACK_UNDERFLOW);
    --top;
    auto* r = static_cast<AttribSaveRecord*>(*top);
    RestoreGroups(c, *r, From::Stack);
    FreeBlocks(c, *r);
    r->mask = 0;
    gcMarkGeneralChange(c);
}

void gcPushClientAttrib(GLbitfield mask) {
    GLContext* c = Current();
    if (!c || gcRefuseInsideBegin(c)) return;
    void** base = c->blocks.clientAttribStack;
    void**& top = c->gl.clientAttribStackTop;
    if (!base || !top) return;
    if (top - base >= static_cast<ptrdiff_t>(c->limits.maxClientAttribStackDepth))
        return gcSetError(GL_STACK_OVERFLOW);
    if (!*top) {
        void* block = c->ws.allocZeroed(sizeof(ClientAttribSaveRecord));
        if (!block) return gcSetError(GL_OUT_OF_MEMORY);
        *top = new (block) ClientAttribSaveRecord{};
    }
    auto* r = static_cast<ClientAttribSaveRecord*>(*top);
    r->mask = mask;
    if (mask & GL_CLIENT_PIXEL_STORE_BIT) {
        r->pack = c->textures.pack;
        r->unpack = c->textures.unpack;
    }
    if (mask & GL_CLIENT_VERTEX_ARRAY_BIT) {
        r->arrays = c->arrays;
        gcRetainArrayObjects(r->arrays);
    }
    ++top;
}

void gcPopClientAttrib() {
    GLContext* c = Current();
    if (!c || gcRefuseInsideBegin(c)) return;
    void** base = c->blocks.clientAttribStack;
    void**& top = c->gl.clientAttribStackTop;
    if (!base || !top || top == base) return gcSetError(GL_STACK_UNDERFLOW);
    --top;
    auto* r = static_cast<ClientAttribSaveRecord*>(*top);
    if (r->mask & GL_CLIENT_PIXEL_STORE_BIT) {
        c->textures.pack = r->pack;
        c->textures.unpack = r->unpack;
    }
    if (r->mask & GL_CLIENT_VERTEX_ARRAY_BIT) {
        // The live descriptors give their references up; the saved ones
        // bring theirs along. The client selectors and the derived masks
        // stay as they are.
        ClientArrayState& a = c->arrays;
        gcReleaseArrayObjects(c);
        Copy(c, a.arrayDescs, r->arrays.arrayDescs, sizeof a.arrayDescs);
        a.index = r->arrays.index;
        a.enabledArrays = r->arrays.enabledArrays;
        a.enabledVariantArrays = r->arrays.enabledVariantArrays;
        DeriveWeightArrayBit(c);
    }
    r->mask = 0;
    gcMarkGeneralChange(c);
}

bool gcCopyContextState(GLContext* destination, GLContext* source, uint32_t mask) {
    if (!destination || !source) return false;
    if (!destination->backend.blockCopy) destination->backend.blockCopy = source->backend.blockCopy;
    void* block = destination->ws.allocZeroed(sizeof(AttribSaveRecord));
    if (!block) return false;
    auto* r = new (block) AttribSaveRecord{};
    TexUnitSave units[kGcMaxTextureUnits]{};
    r->units = units;
    // No sync of the source's current values: the copy takes them as stored.
    Capture(source, *r, mask & ~GL_CURRENT_BIT);
    r->mask = mask;
    // The source's lights are read in place.
    if (destination->limits.maxLights == source->limits.maxLights)
        r->lights = static_cast<LightRecord*>(source->blocks.lightRecords);
    if (destination->limits.maxClipPlanes == source->limits.maxClipPlanes) {
        r->eyeClipPlanes = source->view.eyeClipPlanes;
        r->clipSpacePlanes = source->view.clipSpacePlanes;
    }
    RestoreGroups(destination, *r, From::Copy);
    gcMarkGeneralChange(destination);
    destination->ws.free(r);
    return true;
}

void gcFreeAttribStack(GLContext* context) {
    GenericStateBlocks& b = context->blocks;
    if (b.attribStack) {
        for (uint32_t i = 0; i <= context->limits.maxAttribStackDepth && b.attribStack[i]; ++i) {
            auto* r = static_cast<AttribSaveRecord*>(b.attribStack[i]);
            FreeBlocks(context, *r);
            context->ws.free(r);
            b.attribStack[i] = nullptr;
        }
    }
    if (b.clientAttribStack) {
        for (uint32_t i = 0; i <= context->limits.maxClientAttribStackDepth && b.clientAttribStack[i]; ++i) {
            auto* r = static_cast<ClientAttribSaveRecord*>(b.clientAttribStack[i]);
            if (r->mask & GL_CLIENT_VERTEX_ARRAY_BIT) {
                for (VertexArrayDesc& d : r->arrays.arrayDescs) gcObjectBufferUnref(context, d.buffer);
                gcObjectBufferUnref(context, r->arrays.index.buffer);
            }
            context->ws.free(r);
            b.clientAttribStack[i] = nullptr;
        }
    }
    context->gl.attribStackTop = b.attribStack;
    context->gl.clientAttribStackTop = b.clientAttribStack;
}

void gcFillAttribDispatch(DispatchTable& t) {
    t.cells[kSlot_PushAttrib] = dispCell(&gcPushAttrib);
    t.cells[kSlot_PopAttrib] = dispCell(&gcPopAttrib);
    t.cells[kSlot_PushClientAttrib] = dispCell(&gcPushClientAttrib);
    t.cells[kSlot_PopClientAttrib] = dispCell(&gcPopClientAttrib);
}
