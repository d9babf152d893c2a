// The first generation's set-up at the first make-current: limits, feature
// registers, the back-end words it fills, the register shadow and the
// renderer text; and its DMA-buffer words.
#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/gen1/gen1.h"
#include "opengl/gen1/blit.h"
#include "opengl/gen1/clear.h"
#include "opengl/gen1/dispatch_install.h"
#include "opengl/gen1/occlusion.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/pixels.h"
#include "opengl/gen1/state_emit.h"
#include "opengl/gen1/stream_copy.h"
#include "opengl/gen1/surface_address.h"
#include "opengl/gen1/tcl_matrices.h"
#include "opengl/gen1/tcl_state.h"
#include "opengl/gen1/tex_params.h"
#include "opengl/gen1/validate.h"
#include "opengl/hw/box_test.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/hw/line_stipple.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/cpu_suffix.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/glcontext_build.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/textures/bitmap.h"

namespace {

constexpr uint32_t kDmaRequestBytes = 0x4000;
constexpr uint32_t kDmaGrowthLimit = 0x40000;

enum class Board : uint8_t { None, Corvan2100, Corvan2200, Corvan2300, Ix1, Lt44 };

// The chip variants by device identity: the board they are sold as, and the
// sets the set-up tunes by (anisotropy raised to 128, the two chip features).
struct VariantRow {
    uint32_t identity;
    Board board;
    bool anisotropy128;
    bool featureA;
    bool featureB;
};
constexpr VariantRow kVariants[] = {
    {0x4C40, Board::Corvan2100, false, true, false}, {0x4C41, Board::Corvan2100, false, true, false},
    {0x4C42, Board::Corvan2100, false, true, false}, {0x4C43, Board::Corvan2100, false, true, false},
    {0x4C44, Board::Corvan2100, false, true, false}, {0x4C45, Board::Corvan2100, false, true, false},
    {0x4C46, Board::Corvan2100, false, true, false}, {0x4C47, Board::Corvan2100, false, true, false},
    {0x4C50, Board::Corvan2200, true, false, false}, {0x4C51, Board::Corvan2200, true, false, false},
    {0x4C52, Board::Corvan2200, true, false, false}, {0x4C53, Board::Corvan2200, true, false, false},
    {0x4C54, Board::Corvan2300, false, false, true}, {0x4C55, Board::Corvan2300, false, false, true},
    {0x4C56, Board::Corvan2300, false, false, true}, {0x4C57, Board::Corvan2300, false, false, true},
    {0x4C58, Board::Ix1, false, false, false},       {0x4C59, Board::Ix1, false, false, false},
    {0x4C5A, Board::Lt44, false, false, false},      {0x4C5B, Board::Lt44, false, false, false},
};

const VariantRow* Variant(const GLContext* context) {
    for (const VariantRow& r : kVariants)
        if (r.identity == context->device.deviceIdentity) return &r;
    return nullptr;
}

// The name text of each board; the 2200 adds its edition after it.
constexpr const char* kBoardNames[] = {"", "Corvan 2100", "Corvan 2200", "Corvan 2300", " IX1", " LT44"};

const char* Edition(uint32_t revision) {
    if (revision <= 2) return " Prototype";
    if (revision == 3) return " LE";
    if (revision == 4) return "";
    return " SE";
}

void StorePointLineLimits(GLContext* context) {
    ContextLimits& l = context->limits;
    l.pointSizeMin = 0.5f;
    l.line.setWidthMin(0.5f);
    l.line.setWidthMax(10.0f);
    l.maxAnisotropy = 16;
}

void StoreRemainingLimits(GLContext* context) {
    ContextLimits& l = context->limits;
    l.maxTextureSize = l.maxTextureSize2 = 2048;
    l.maxTextureLevels = 12;
    l.maxTextureUnits = 3;
    l.maxVertexUnits = 4;
    l.maxLodBias = 1.0f;
    // One bump unit, the last of the three: GL_TEXTURE2.
    l.maxBumpUnits = 1;
    l.maxTextureSize3D = 512;
    l.pixelCounterBits = 32;
}

// The viewport words go out with the dirty state.
void gen1MarkViewport(GLContext* context) { gen1Backend(context)->registerDirty |= gen1dirty::kViewport; }

// The words the set-up fills in runs 3 and 4.
void StoreBackendWords(GLContext* context) {
    BackendProcs& b = context->backend;
    b.emitDirtyState = &gen1EmitDirtyState;
    b.emitFullState = &gen1EmitFullState;
    b.emitStateAfterFlush = &gen1EmitStateAfterFlush;
    b.validateTail = &gen1FinishDerivedState;
    b.setLineStippleMode = &hwSetLineStippleMode;
    b.resetPatchList = &gen1ResetPatchListProc;
    b.applyWindowPatches = &gen1ApplyWindowPatchesProc;
    b.releaseBackendResources = &gen1ReleaseBackendResources;
    b.checkHardwarePath = &gen1CheckHardwarePath;
    b.installDispatch = &gen1InstallDispatch;
    b.installDispatchExtensions = &gen1InstallDispatchExtensions;
    b.pickVertexEmitter = &gen1PickVertexEmitter;
    b.clear = &gen1Clear;
    b.combinedClear = &gen1ClearAllQuad;
    b.fillRect = &gen1FillDepthRect;
    b.hardwareBufferSet = &gen1HardwareBufferSet;
    b.copyBufferRect = &gen1CopyBufferRect;
    b.emitBlit = &gen1EmitBlit;
    b.emitBlitAlt = &gen1EmitTexturedBlit;
    b.flushRenderCaches = &gen1FlushRenderCaches;
    b.copyPixels = &gen1CopyPixelsFast;
    b.readPixels = &gen1ReadPixelsFast;
    b.readPixelsRect = &gen1ReadPixelsRect;
    b.drawBitmapHw = &gen1DrawBitmap;
    if (!context->options.fastPathsOff) {
        // Bitmaps go to the chip in blocks through the polygon stipple.
        b.bitmapProc = &pixBitmapDirect;
        b.bitmapRecordProc = &pixBitmapRecordForward;
    }
    // Boards that may write locked client memory read pixels straight into it.
    b.readPixelsToClient =
        (context->device.caps.flags & kCapClientBlit) ? &gen1ReadPixelsTiled : &gen1ReadPixelsLinear;
    b.pixelAddress = b.drawPixelAddress = &gen1PixelAddress;
    b.screenPixelAddress = b.screenPixelAddress2 = &gen1ScreenPixelAddress;
    b.beginOcclusionQuery = &gen1BeginOcclusionQuery;
    b.endOcclusionQuery = &gen1EndOcclusionQuery;
    b.occlusionQueryReady = &gen1IsOcclusionQueryReady;
    b.occlusionQueryResult = &gen1WaitOcclusionQueryResult;
    b.freeOcclusionQuery = &hwFreeOcclusionQuery;
    b.beginOcclusionTest = &gen1BeginOcclusionTest;
    b.endOcclusionTest = &gen1EndOcclusionTest;
    b.occlusionTestResult = &gen1GetOcclusionTestResult;
    b.collectOcclusionTest = &gen1CollectOcclusionTestResults;
    b.freeOcclusionResources = &gen1FreeOcclusionTest;
    // Without the fast paths every primitive is the host rasteriser's.
    const bool hostOnly = context->options.fastPathsOff != 0;
    b.pickVertexPath = hostOnly ? &hwHostRasterOnly : &gen1PickRenderPath;
    b.pickPointProcs = hostOnly ? &swPickPointProcs : &gen1PickPointProcs;
    b.pickLineProcs = hostOnly ? &swPickLineProcs : &gen1PickLineProcs;
    b.pickTriangleProcs = hostOnly ? &swPickTriangleProcs : &gen1PickTriangleProcs;
}

// The stream kind of each attribute slot the chip reads, in the client,
// array-path and batch record sets alike.
struct SlotCopyTable {
    uint32_t slot;
    const StreamCopyTable* table;
};
constexpr SlotCopyTable kSlotCopyTables[] = {
    {kHwSlotPosition, &hwPositionCopyTable},       {kHwSlotWeights, &hwWeightCopyTable},
    {kHwSlotNormal, &hwNormalCopyTable},           {kHwSlotColor, &hwColorCopyTable},
    {kHwSlotSecondaryColor, &hwColorCopyTable},    {kHwSlotTexture0, &hwTexCoordCopyTable},
    {kHwSlotTexture0 + 1, &hwTexCoordCopyTable},   {kHwSlotTexture0 + 2, &hwTexCoordCopyTable},
    {kHwSlotStreamPosition, &hwPositionCopyTable}, {kHwSlotStreamNormal, &hwNormalCopyTable},
};

void StoreCopyTables(GLContext* context) {
    for (uint32_t set : {kHwSetClientArrays, kHwSetArrayPaths, kHwSetBatch})
        for (const SlotCopyTable& row : kSlotCopyTables)
            context->vertexBuffer.records[set][row.slot].copyTable = row.table;
    gen1StoreShadeCopyTables(context);
}

// The batch records' preset element sizes: no component code sizes the
// normals or the secondary colour, so the format procedures keep these for
// every batch, whether the batch called the attribute or inherits the
// current value.
struct SlotPreset {
    uint32_t slot;
    uint32_t elementSize;
};
constexpr SlotPreset kBatchPresets[] = {
    {kHwSlotNormal, 3},
    {kHwSlotSecondaryColor, 3},
    {kHwSlotStreamNormal, 3},
};

void StoreFormatDefaults(GLContext* context) {
    for (const SlotPreset& row : kBatchPresets)
        context->vertexBuffer.records[kHwSetBatch][row.slot].elementSize = row.elementSize;
}

bool MaterialsEqual(const GLContext* context) {
    const GcState& g = context->gl;
    if ((g.enables & kEnableColorMaterial) && g.colorMaterialFace != GL_FRONT_AND_BACK) return false;
    return std::memcmp(&g.frontMaterial, &g.backMaterial, sizeof g.frontMaterial) == 0;
}

}  // namespace

// The streams whose copies differ under flat shading: the chip colours a
// triangle by its last vertex, so their flat copies put the GL provoking
// vertex's value where the chip looks (a quad's fourth vertex, a polygon's
// first), and the one element the format gives a forced-constant stream is
// all they write.
void gen1StoreShadeCopyTables(GLContext* context) {
    struct ShadeRow {
        uint32_t slot;
        const StreamCopyTable* smooth;
        const StreamCopyTable* flat;
    };
    static constexpr ShadeRow kShadeRows[] = {
        {kHwSlotColor, &hwColorCopyTable, &hwColorFlatCopyTable},
        {kHwSlotSecondaryColor, &hwColorCopyTable, &hwColorFlatCopyTable},
        {kHwSlotNormal, &hwNormalCopyTable, &hwNormalFlatCopyTable},
        {kHwSlotStreamNormal, &hwNormalCopyTable, &hwNormalFlatCopyTable},
    };
    const bool flat = context->gl.shadeModel == GL_FLAT;
    for (uint32_t set : {kHwSetClientArrays, kHwSetArrayPaths, kHwSetBatch})
        for (const ShadeRow& row : kShadeRows)
            context->vertexBuffer.records[set][row.slot].copyTable = flat ? row.flat : row.smooth;
}

// Separate specular: the chip adds the second colour after texturing.
void gen1DeriveSpecularState(GLContext* context) {
    RegisterShadow& s = gen1Backend(context)->shadow;
    const bool lit = (context->gl.enables & kEnableLighting) && context->gl.lightModelSeparateSpecular;
    const bool on = lit || (context->gl.enables & kEnableColorSum);
    s.enableControl = on ? s.enableControl | 0x200000u : s.enableControl & ~0x200000u;
}

void gen1InitCpuPaths(GLContext* context) {
    HwValidation& h = context->hwValidation;
    h.groupSubMasks[0] = 5;
    h.groupSubMasks[1] = 31;
    for (auto& light : h.lightSubMasks) {
        light[0] = 63;
        light[1] = 3;
    }
    if (context->options.hwVertexPathEnabled)
        context->backend.testBoundingBox = (context->cpuFeatures & kCpuSse) ? &hwTestBoundingBoxSse : &hwTestBoundingBox;
}

bool gen1VariantTiling(uint32_t deviceIdentity) {
    for (const VariantRow& r : kVariants)
        if (r.identity == deviceIdentity) return r.featureA;
    return false;
}

void gen1InitChipFeatures(GLContext* context) {
    // Gen1 writes colours straight into the command stream; nothing to catch up.
    context->backend.syncCurrentAttributes = nullptr;
    Gen1Backend* b = gen1Backend(context);
    const VariantRow* v = Variant(context);
    b->chipFeatureA = v && v->featureA;
    b->chipFeatureB = v && v->featureB;
    // With the feature option the display driver's 0xC9A value is read as
    // well; nothing here uses the answer.
    if (context->options.gen12InitPair[0]) {
        uint32_t value = 0;
        icdQueryDisplayValue(context->drawable, 0xC9A, &value);
    }
}

void gen1TuneChipVariant(GLContext* context) {
    const VariantRow* v = Variant(context);
    if (v && v->anisotropy128 && context->options.maxAnisotropy == 16.0f) context->options.maxAnisotropy = 128.0f;
}

void gen1WriteFeatureRegisters(GLContext* context) {
    const ContextOptions& o = context->options;
    if (o.fastPathsOff) return;
    if (o.gen12InitPair[0]) {
        // A value the display driver cannot answer is left as it is.
        uint32_t value = 0;
        if (icdQueryDisplayValue(context->drawable, 0x9A5, &value)) gen1WriteRegister(context, 0x9A5, value | 0x20);
        if (icdQueryDisplayValue(context->drawable, 0xC94, &value)) gen1WriteRegister(context, 0xC94, value | 0x2000000);
    }
    gen1WriteRegister(context, 0xC98, o.gen12InitPair[1] ? 1 : 0);
}

void gen1SelectTclProcsOn(GLContext* context) {
    ValidateProc* p = context->validation.groupValidateProcs;
    p[VALIDATE_FOG] = &gen1TclEmitFog;
    p[VALIDATE_LIGHTING] = &gen1TclEmitLighting;
    p[VALIDATE_CULL] = &gen1TclEmitCulling;
    p[VALIDATE_CLIP_PLANES] = &gen1TclEmitUserClipPlanes;
    p[VALIDATE_VERTEX_BLEND] = &gen1EmitVertexBlend;
    p[VALIDATE_TRANSFORM] = &gen1EmitTransformState;
}

void gen1SelectTclProcsOff(GLContext* context) {
    ValidateProc* p = context->validation.groupValidateProcs;
    p[VALIDATE_FOG] = &gen1DeriveFogState;
    p[VALIDATE_LIGHTING] = &gen1DeriveSpecularState;
    p[VALIDATE_CULL] = &gen1DeriveCullState;
    p[VALIDATE_VERTEX_BLEND] = p[VALIDATE_TRANSFORM] = p[VALIDATE_CLIP_PLANES] = nullptr;
}

void gen1SelectTclProcs(GLContext* context) {
    ValidateProc* p = context->validation.groupValidateProcs;
    for (uint32_t g = 0; g < 32; ++g) p[g] = nullptr;
    if (context->options.hwVertexPathEnabled)
        gen1SelectTclProcsOn(context);
    else
        gen1SelectTclProcsOff(context);
    p[VALIDATE_LINE] = &gen1DeriveLineState;
    p[VALIDATE_POLYGON] = &gen1DerivePolygonState;
    p[VALIDATE_VIEWPORT] = &gen1MarkViewport;
    p[VALIDATE_DEPTH] = &gen1DeriveDepthState;
    p[VALIDATE_SCISSOR] = &gen1DeriveScissorState;
    p[VALIDATE_BLEND] = &gen1DeriveBlendState;
    p[VALIDATE_ALPHA_TEST] = &gen1DeriveAlphaTestState;
    p[VALIDATE_STENCIL] = &gen1DeriveStencilState;
    p[VALIDATE_MASKS] = &gen1DeriveMaskState;
    p[VALIDATE_DRAW_SURFACE] = &gen1DeriveDrawableState;
    p[VALIDATE_TEXTURE] = p[VALIDATE_TEXTURE_ENV] = p[VALIDATE_TEXTURE_IMAGE] = &gen1DeriveTextureState;
}

void gen1SetupContext(GLContext* context) {
    gen1WriteFeatureRegisters(context);
    StorePointLineLimits(context);
    gen1SelectTclProcs(context);
    StoreRemainingLimits(context);
    StoreBackendWords(context);
    gen1ResetRegisterShadow(context);
    // Texture levels reach video memory by blits the chip runs unless the
    // CPU writes them.
    if (context->drawable) context->drawable->blitTextureUploads = gen1Backend(context)->texCpuUpload ? 0 : 1;
    if (context->options.hwVertexPathEnabled) {
        if (gen1RasterFlagsSupported(context)) gen1InstallDispatch(context);
        hwInitVertexBuffer(context);
        StoreCopyTables(context);
        context->vertexBuffer.trims[GL_LINE_LOOP] = &hwCloseLineLoop;
        context->reserveRingSpace = &hwReserveRingSpace;
        StoreFormatDefaults(context);
        if ((context->gl.enables & kEnableLighting) && context->gl.lightModelTwoSide)
            context->swLight.materialsEqual = MaterialsEqual(context) ? 1 : 0;
    } else {
        if (!context->compilingList) gcInstallDispatch(context, &context->immediateTable);
        context->immediateTable.lockFlag = 0;
    }
    // The back end's two host-path bytes start clear: no primitive was
    // handed to the host pipeline and the host rasteriser was not chosen. A
    // set byte would keep the hub's validation off the chip's path.
    context->hwValidation.softwarePrimitiveActive = 0;
    context->hwValidation.useHostRaster = 0;
    context->validation.stateChanged = 1;
}

void gen1AcquireDmaBuffer(GLContext* context) {
    // A request the ring reservation grew stays grown: the next block must
    // hold the reservation that asked for it.
    if (context->dma.requestedSize < kDmaRequestBytes) context->dma.requestedSize = kDmaRequestBytes;
    context->dma.sizeLimit = kDmaGrowthLimit;
    hwAcquireDmaBuffer(context);
}

void gen1RetireDmaBuffer(GLContext* context) {
    DmaBufferRecord& d = context->dma;
    // A buffer nothing was written into since it came is kept for the next batch.
    if (d.start && d.cursor == d.start && d.size == d.requestedSize) return;
    hwRetireDmaBuffer(context);
    gen1AcquireDmaBuffer(context);
}

void gen1ReleaseBackendResources(GLContext*) {}

void gen1RendererString(GLContext* context) {
    char* text = context->rendererString;
    if (!text) return;
    text[0] = '\0';
    if (const VariantRow* v = Variant(context)) {
        icdAppendText(text, kRendererStringBytes, kBoardNames[static_cast<int>(v->board)]);
        if (v->board == Board::Corvan2200)
            icdAppendText(text, kRendererStringBytes, Edition(context->device.chipRevision));
    }
    const AdapterDescription* adapter = context->drawable ? &context->drawable->adapter : nullptr;
    icdAppendText(text, kRendererStringBytes, adapter && adapter->ddrMemory ? " DDR" : " SDR");
    if (adapter && adapter->hasSecondController) icdAppendText(text, kRendererStringBytes, " Dual");
    icdAppendCpuSuffix(text, kRendererStringBytes, context->cpuFeatures);
}
