#include "opengl/gen1/dispatch_install.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "opengl/core/draw_arrays.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/gen1/array_draw.h"
#include "opengl/gen1/draw_batch.h"
#include "opengl/gen1/gen1.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/host_prims.h"
#include "opengl/gen1/inline_emit.h"
#include "opengl/gen1/points.h"
#include "opengl/gen1/tex_storage.h"
#include "opengl/gen1/validate.h"
#include "opengl/gen2/array_draws.h"
#include "opengl/gen2/triangle_colors.h"
#include "opengl/hw/attrib_entries.h"
#include "opengl/hw/backend.h"
#include "opengl/hw/begin_end.h"
#include "opengl/hw/gather.h"
#include "opengl/hw/install.h"
#include "opengl/hw/texgen.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/first_primitive.h"
#include "opengl/swpipe/polygon_mode.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/swpipe/vertex_entries.h"
#include "opengl/textures/textures.h"

namespace {

constexpr uint32_t kTclUnits = 3;
constexpr uint32_t kDirtyLighting = 0x20;

bool On(const GLContext* c, uint32_t bit) { return (c->gl.enables & bit) != 0; }

uint32_t UnitCount(const GLContext* c) {
    return c->limits.maxTextureUnits < kTclUnits ? c->limits.maxTextureUnits : kTclUnits;
}

bool UnitHasTexture(const GLContext* c, uint32_t u) {
    return u < UnitCount(c) && (c->gl.en.textureEnables[u] & kTexEnableTargets) != 0;
}

void NoTransformPick(GLContext*) {}

// The render row by the front face's polygon mode; a filled face by the
// two-sided flag of the format key, then flat shading with lighting (the
// format rows key their flat expansion on lighting too, so the counts they
// set and the row's procedures agree).
uint32_t RenderRow(const GLContext* c, bool twoSided) {
    switch (c->gl.polygon.frontMode) {
    case GL_POINT: return kGen1RenderPoint;
    case GL_LINE: {
        const bool masked = (On(c, kEnableLineStipple) && c->gl.line.stipplePattern != 0xFFFF) ||
                            On(c, kEnablePolygonStipple);
        return masked ? kGen1RenderLineMasked : kGen1RenderLine;
    }
    default: break;
    }
    if (twoSided) return kGen1RenderFillTwoSided;
    return (c->gl.shadeModel == GL_FLAT && On(c, kEnableLighting)) ? kGen1RenderFillFlatLit : kGen1RenderFill;
}

// glBegin and glEnd of the buffered path by their indexes: the special
// forms add the per-primitive register changes.
const DispatchProc kBeginEndTable[4] = {
    dispCell(&hwBegin), dispCell(&hwBeginSpecial), dispCell(&hwEnd), dispCell(&hwEndSpecial)};
// glDrawElements, then glDrawArrays, each plain and special.
const DispatchProc kArrayDrawTable[4] = {dispCell(&hwDrawElements), dispCell(&hwDrawElementsSpecial),
                                         dispCell(&hwDrawArrays), dispCell(&hwDrawArraysSpecial)};

bool LineStippleOn(const GLContext* c) { return On(c, kEnableLineStipple); }

// The four vertex-path cells by the derived flags.
void WriteVertexPathEntries(GLContext* c, DispatchTable& t) {
    const Gen1Backend* b = gen1Backend(c);
    const uint32_t stipples =
        (b->widePoints | b->unfilledPolygons | (LineStippleOn(c) ? 1 : 0) | (On(c, kEnablePolygonStipple) ? 1 : 0)) ? 1 : 0;
    const uint32_t endSpecial =
        (On(c, kEnablePolygonStipple) || On(c, kEnableColorMaterial) || c->gl.shadeModel == GL_FLAT) ? 1 : 0;
    t.cells[kSlot_Begin] = kBeginEndTable[stipples];
    t.cells[kSlot_End] = kBeginEndTable[2 + endSpecial];
    const uint32_t i = (stipples || c->gl.shadeModel == GL_FLAT) ? 1 : 0;
    t.cells[kSlot_DrawElements] = kArrayDrawTable[i];
    t.cells[kSlot_DrawArrays] = kArrayDrawTable[i + 2];
}

// Everything but the colour commands and the four vertex-path cells.
void WriteEntries(DispatchTable& t) {
    const DispatchProc begin = t.cells[kSlot_Begin], end = t.cells[kSlot_End];
    hwWriteBeginEndEntries(t, false);
    t.cells[kSlot_Begin] = begin;
    t.cells[kSlot_End] = end;
    t.cells[kSlot_DrawRangeElements] = dispCell(&gen2DrawRangeElementsEXT);
    // The three- and four-coordinate forms too: an open primitive can move
    // to the host pipeline when a coordinate set needs it.
    hwWriteAttributeEntries(t, true);
    hwWriteWeightStreamEntries(t);
}

constexpr HwDispatchWriter kWriter = {&WriteEntries, &hwWriteColorEntries};

// The cells the remover gives back to the host forms, which the generic
// table holds.
struct SlotRange {
    uint32_t first, last;
};
constexpr SlotRange kHostSlots[] = {
    {kSlot_Begin, kSlot_Begin},
    {kSlot_End, kSlot_End},
    {kSlot_DrawArrays, kSlot_DrawElements},
    {kSlot_DrawRangeElements, kSlot_DrawRangeElements},
    {kSlot_EdgeFlag, kSlot_EdgeFlagv},
    {kSlot_Vertex2d, kSlot_Vertex4sv},
    {kSlot_Color3b, kSlot_Color4usv},
    {kSlot_Normal3b, kSlot_Normal3sv},
    {kSlot_TexCoord1d, kSlot_TexCoord4sv},
    {kSlot_MTexCoord1dSGIS, kSlot_MTexCoord4svSGIS},
    {kSlot_SecondaryColor3bEXT, kSlot_SecondaryColor3usvEXT},
    {kSlot_WeightbvARB, kSlot_WeightuivARB},
    {kSlot_VertexStream2sKVL, kSlot_NormalStream3dvKVL},
};

// The normals texture generation needs of the vertex (sphere, normal and
// reflection maps).
bool NormalsForTexGen(const GLContext* c) {
    for (uint32_t u = 0; u < UnitCount(c); ++u) {
        const uint32_t enables = c->gl.en.textureEnables[u];
        for (uint32_t k = 0; k < 4; ++k) {
            if (!(enables & (kTexEnableGenS << k))) continue;
            const GLenum mode = c->textures.units[u].genMode[k];
            if (mode == GL_SPHERE_MAP || mode == GL_NORMAL_MAP || mode == GL_REFLECTION_MAP) return true;
        }
    }
    return false;
}

// Texture generation the chip leaves to the host, per unit.
void PickTexGen(GLContext* c) {
    const Gen1Backend* b = gen1Backend(c);
    HwGatherState& g = c->gatherState;
    g.hwGenUnits = g.hwVectorGenUnits = 0;
    bool anyHost = false;
    const bool unit0Texture3D = UnitHasTexture(c, 0) && (c->gl.en.textureEnables[0] & kTexEnable3D);
    for (uint32_t u = 0; u < kGcMaxTextureUnits; ++u) {
        c->texGen.routines[u] = nullptr;
        if (u >= kTclUnits) continue;
        const uint32_t source = b->texCoordSource[u];
        if (!(source & gen1tcs::kGenerated)) continue;
        if (b->tcl.unit[u].texGenOnHost) {
            c->texGen.routines[u] = hwPickTexGen(c, u, unit0Texture3D);
            anyHost = anyHost || c->texGen.routines[u] != nullptr;
        } else {
            g.hwGenUnits |= 1u << u;
            if (source & gen1tcs::kVectorMap) g.hwVectorGenUnits |= 1u << u;
        }
    }
    if (anyHost) hwRouteTexGen(c, c->vertexBuffer.formatRow);
}

bool FastTableAllowed(const GLContext* c) {
    const GcPointState& p = c->gl.point;
    return !c->hwValidation.useHostRaster && !(On(c, kEnableLighting) && c->gl.lightModelTwoSide) && p.size <= 1.0f &&
           !On(c, kEnablePointSmooth) && !(p.flags & kPointFlagAttenuated);
}

}  // namespace

bool gen1TextureNeedsHostRaster(const GLContext* c, uint32_t u) {
    if (!UnitHasTexture(c, u)) return false;
    const TexObject* t = c->textures.current[u];
    if (!t) return false;
    if (!gen1TexHasHwFormat(t)) return true;
    if (t->hasBorder) return true;
    const TexParameters& p = t->params;
    const bool is3D = (c->gl.en.textureEnables[u] & kTexEnable3D) != 0;
    if (is3D) {
        if (u != 0 || gen1Backend(const_cast<GLContext*>(c))->texture3DRestricted) return true;
        const bool mipMin = p.minFilter != GL_NEAREST && p.minFilter != GL_LINEAR;
        const bool mipMag = p.magFilter != GL_NEAREST && p.magFilter != GL_LINEAR;
        if (mipMin && mipMag) return true;
        if (p.wrapS != p.wrapR) return true;
    }
    if (p.minLod != -1000.0f || p.maxLod != 1000.0f) return true;
    return (p.wrapS == GL_CLAMP_TO_BORDER) != (p.wrapT == GL_CLAMP_TO_BORDER);
}

Gen1FormatKey gen1CurrentFormatKey(const GLContext* c) {
    const bool lighting = On(c, kEnableLighting);
    const bool texGenNormals = NormalsForTexGen(c);
    Gen1FormatKey key{};
    key.blend = On(c, kEnableVertexBlend);
    key.secondary = !lighting && (On(c, kEnableColorSum) || (c->gl.en.enableFlags2 & kEnable2TextureEnv));
    key.colorWithNormals = (!lighting && texGenNormals) || (lighting && On(c, kEnableColorMaterial));
    key.normals = lighting || texGenNormals;
    key.twoSided = lighting && c->gl.lightModelTwoSide && c->swLight.materialsEqual;
    bool other = false;
    for (uint32_t u = 1; u < UnitCount(c); ++u) other = other || UnitHasTexture(c, u);
    key.textureStreams = other ? 2 : UnitHasTexture(c, 0) ? 1 : 0;
    return key;
}

void gen1InstallDispatch(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    gen1SelectTclProcsOn(c);
    if (b->vertexPathDirty) {
        // Cleared first: the picker may run the installer again.
        b->vertexPathDirty = b->vertexPathDirty2 = 0;
        gen1PickHardwareVertexProcs(c);
    }
    b->batchMovedToHost = 0;
    DispatchTable& t = c->immediateTable;
    const bool fresh = t.lockFlag == kInstallVertexPathFresh;
    BackendProcs& procs = c->backend;
    if (!fresh) {
        WriteVertexPathEntries(c, t);
        procs.validateState = &gen1ValidateState;
        procs.pickVertexProcs = &gen1PickHardwareVertexProcs;
        procs.pickVertexTransformProcs = &NoTransformPick;
    }
    hwInstallDispatch(c, kWriter);
}

void gen1InstallDispatchExtensions(GLContext* c, uint32_t install) { hwInstallColorEntries(c, kWriter, install); }

void gen1RemoveDispatch(GLContext* c) {
    gen1SelectTclProcsOff(c);
    DispatchTable& t = c->immediateTable;
    for (const SlotRange& r : kHostSlots)
        for (uint32_t k = r.first; k <= r.last; ++k) t.cells[k] = dispGenericTable.cells[k];
    BackendProcs& procs = c->backend;
    procs.validateState = &hwValidateState;
    procs.pickVertexProcs = swSelectVertexPicker(c->cpuFeatures);
    procs.pickVertexTransformProcs = &swPickTransformProcs;
    c->draw.softwarePathNeeded = 1;
}

void gen1PickHardwareVertexProcs(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    HwVertexBuffer& vb = c->vertexBuffer;
    hwListEnabledUnits(c);
    const Gen1FormatKey key = gen1CurrentFormatKey(c);
    const int32_t row = gen1BatchFormatRow(key);
    b->formatRow = row;
    vb.formatRow = row == kGen1NoFormatRow ? nullptr : gen1BatchFormatTable[row];
    vb.renderRow = row == kGen1NoFormatRow ? nullptr : gen1BatchRenderTable[RenderRow(c, key.twoSided)];
    gen1StoreShadeCopyTables(c);
    PickTexGen(c);
    const uint32_t index = hwGatherIndex(c);
    if (hwGatherTable[index]) vb.gather = hwGatherTable[index];
    hwLinkBatchList(c, index);
    c->hwBatch.batchVertexFormat = (b->blendMatrixCount & 7) << 15;
    // What the chip's primitives cannot draw goes to the host pipeline at
    // glBegin (or, for edge flags, at the first flag cleared): wide points,
    // faces unfilled differently, and outlines and points whose edges the
    // flags hide (the chip's edge lists draw every edge).
    HwImmediateWords& w = c->immediate;
    const GcPolygonState& p = c->gl.polygon;
    w.pointsToHost = b->widePoints;
    w.trianglesToHost = p.frontMode != p.backMode ? 1 : 0;
    w.edgesToHost = (p.frontMode != GL_FILL || p.backMode != GL_FILL) ? 1 : 0;
    DispatchTable& t = c->immediateTable;
    if (t.lockFlag != kInstallVertexPathFresh) WriteVertexPathEntries(c, t);
    if (t.lockFlag == kInstallFullPending && c->backend.installDispatch) c->backend.installDispatch(c);
    if ((c->validation.dirtyGroups & kDirtyLighting) && c->hwValidation.currentColorProc)
        c->hwValidation.currentColorProc(c);
}

uint32_t gen1PickRenderPath(GLContext* c) {
    const bool before = c->hwValidation.useHostRaster != 0;
    bool host = c->options.fastPathsOff || c->gl.renderMode != GL_RENDER || !gen1RasterFlagsSupported(c);
    for (uint32_t u = 0; !host && u < kTclUnits; ++u) host = gen1TextureNeedsHostRaster(c, u);
    if (!host) return 0;
    // The chip's last primitives are finished over the whole drawable
    // before the host rasteriser takes over.
    if (!before && c->backend.fillRect) c->backend.fillRect(c, 0, 0, c->drawableWidth, c->drawableHeight);
    return 1;
}

uint64_t gen1PickVertexEmitter(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    const GcPolygonState& p = c->gl.polygon;
    uint32_t set = kGen1TablesFirst;
    if (On(c, kEnablePnTriangles)) set = kGen1TablesSecond;
    else if (p.frontMode != GL_FILL || p.backMode != GL_FILL) set = kGen1TablesThird;
    else if (FastTableAllowed(c)) set = kGen1TablesFast;
    uint32_t index = 0;
    b->emitterHalf = nullptr;
    const bool lighting = On(c, kEnableLighting);
    if ((lighting && c->gl.lightModelSeparateSpecular) || On(c, kEnableColorSum) ||
        (c->gl.en.enableFlags2 & kEnable2TextureEnv))
        index |= 0x1;
    if (On(c, kEnableFog)) index |= 0x2;
    if (UnitHasTexture(c, 0) && (c->gl.en.textureEnables[0] & kTexEnable3D)) {
        index |= UnitHasTexture(c, 1) ? 0x1C : 0x14;
        // Unit 0's third and fourth coordinates ride in the unit-2 slot.
        b->emitterHalf = &gen1VertexEmitterTable[kGen1AlternativeHalf];
    } else {
        for (uint32_t u = 0; u < kTclUnits; ++u)
            if (UnitHasTexture(c, u)) index |= 0x4u << u;
    }
    // A cube map's third coordinate is r; any other unit sends q there.
    for (uint32_t u = 0; u < kTclUnits; ++u)
        b->texThirdCoord[u] = (c->gl.en.textureEnables[u] & kTexEnableCubeMap) ? 2 : 3;
    b->emitterTableSet = set;
    b->emitterIndex = index;
    return (uint64_t{set} << 32) | index;
}

namespace {

// The host rasteriser's procedures, and the chip's primitive flag off.
// With the chip's, the fast set draws unclipped groups whole; every vertex
// picker puts the host tables back, so each primitive picker (which runs
// after them) puts the fast set in again.
bool HostRaster(GLContext* c) {
    Gen1Backend* b = gen1Backend(c);
    if (!c->hwValidation.useHostRaster) {
        b->hardwarePrimitives = 1;
        if (b->emitterTableSet == kGen1TablesFast) {
            c->sw.batch.sequentialTable[0] = gen1SwDrawProcs;
            // A vertex program writes its own outputs into the vertices the
            // host pipeline walks in order; its indexed walk keeps the host
            // table, which finishes each vertex first.
            if (!(c->gl.en.enableFlags2 & kEnable2VertexProgramAny))
                c->sw.batch.indexedTable[0] = gen1SwDrawIndexedProcs;
        }
        return false;
    }
    b->hardwarePrimitives = 0;
    return true;
}

// A primitive the chip draws needs no wait for the chip first: the entry
// is the procedure itself, not the host rasteriser's first-use wrapper.
void ChipPoint(GLContext* c, SwPointProc proc) {
    swSetPickedPointProc(c, proc);
    c->sw.pointProc = c->sw.firstPointProc = proc;
}
void ChipLine(GLContext* c, SwLineProc proc) {
    swSetPickedLineProc(c, proc);
    c->sw.lineProc = c->sw.firstLineProc = proc;
}
void ChipTriangle(GLContext* c, SwTriangleProc proc) {
    swSetPickedTriangleProc(c, proc);
    c->sw.triangleProc = c->sw.firstTriangleProc = proc;
}

// The slots an unfilled face hands its triangle to. The host triangle
// picker refills them, so every picker of the chip's puts them back.
void PolygonModeSlots(GLContext* c) {
    if (On(c, kEnablePolygonOffsetPoint) && swPolygonOffsetActive(c, kEnablePolygonOffsetPoint))
        c->sw.trianglePointsProc = &swTrianglePointsOffset;
    else
        c->sw.trianglePointsProc = &gen1TrianglePoints;
    const bool stippled = On(c, kEnableLineStipple) && c->gl.line.stipplePattern != 0xFFFF;
    c->sw.triangleLinesProc = stippled ? &gen1TriangleEdgePairs : &gen1TriangleEdgesGrouped;
}

}  // namespace

void gen1PickPointProcs(GLContext* c) {
    // The host pipeline's choice first: it stands while the host rasterises.
    swPickPointProcs(c);
    if (HostRaster(c)) return;
    const Gen1PointProc wide = gen1Backend(c)->widePoints ? gen1PointProcFor(c) : nullptr;
    ChipPoint(c, wide ? wide : &gen1OnePixelPoint);
    // Points the host pipeline expands to squares: smooth ones as the
    // chip's coverage grids (whether the square mode is on is seen at glBegin).
    c->sw.pointQuadProc = On(c, kEnablePointSmooth) ? &gen1DrawSmoothSpriteQuads : nullptr;
    PolygonModeSlots(c);
}

void gen1PickLineProcs(GLContext* c) {
    swPickLineProcs(c);
    if (HostRaster(c)) return;
    ChipLine(c, &gen1DrawHostLine);
    PolygonModeSlots(c);
}

void gen1PickTriangleProcs(GLContext* c) {
    swPickTriangleProcs(c);
    if (HostRaster(c)) return;
    // Both faces culled: the host picker's empty procedure stands.
    if (!swComputeFaceState(c)) return;
    const GcPolygonState& p = c->gl.polygon;
    // An unfilled face goes through the host pipeline's completion, which
    // hands it on to the point and outline slots picked above.
    const SwTriangleProc picked = (p.frontMode == GL_FILL && p.backMode == GL_FILL) ? &gen2PrepPrimitiveColors
                                                                                    : &swTriangleByPolygonMode;
    c->swr.fillProc = &gen1DrawHostTriangle;
    ChipTriangle(c, picked);
    PolygonModeSlots(c);
}
