/*
 * Creates, fills, rescales and frees the generic GL state of a context. gcCreateContextState
 * allocates the blocks and brings up the texture, program, draw, list and buffer-object state,
 * handing a partial result to gcFreeContextState on failure. gcInitContextState then writes the GL
 * defaults into those blocks, so it needs a successful creation first. It derives the conversion
 * tables before the values that depend on them. gcRescaleStateColors turns the unit-range defaults
 * into framebuffer units. The short-string flag is shared by the whole process, so one context's
 * start-up can affect the extension strings of later ones.
 */
#include "opengl/core/context_state.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/attrib_fetch.h"
#include "opengl/core/draw_arrays.h"
#include "opengl/core/attrib_stack.h"
#include "opengl/core/blend_spans.h"
#include "opengl/core/errors.h"
#include "opengl/core/get_string.h"
#include "opengl/core/hub_defaults.h"
#include "opengl/core/names.h"
#include "opengl/core/object_buffer.h"
#include "opengl/core/power_tables.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/display_lists.h"
#include "opengl/gen3/gen3.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/texture_residency.h"
#include "opengl/shell/wgl_extensions.h"
#include "opengl/swpipe/pn_tess.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/image_procs.h"
#include "opengl/textures/pixel_chain.h"
#include "platform/kernel/module.h"

namespace {

// The block is later indexed as an array of LightRecord, so this must not be smaller than that
// type.
constexpr size_t kLightRecordBytes = 116;
constexpr size_t kDerivedLightBytes = 272;
constexpr size_t kSpanEntries = 2048;
constexpr size_t kSpanEntryBytes = 16;
// 64 words of 32 bits make 2048 bits, one for each of the kSpanEntries.
constexpr size_t kSpanMaskWords = 64;
constexpr size_t kPixelScratchBytes = kPixScratchSpanBytes;
constexpr size_t kStringBytes = 128;
constexpr uint32_t kShortExtensionString = 0x4000;

// The smallest power of two that still changes the window bias in single
// precision. volatile keeps every step in a 32-bit float, so no wider
// register can hide the rounding.
float WindowEpsilon(float bias) {
    // Halves the candidate until adding it no longer changes the bias, and returns the last one
    // that did. For a bias of 1024 that is 2^-13: adding 2^-14 is a tie that rounds back to 1024.
    // A bias so large that even 1.0 is lost returns 1.0.
    volatile float candidate = 1.0f;
    volatile float result = 1.0f;
    for (;;) {
        volatile float sum = bias + candidate;
        // With a bias of zero the loop still ends, once the candidate itself underflows to zero.
        if (sum == bias) break;
        result = candidate;
        candidate = candidate * 0.5f;
    }
    return result;
}

// The generation is passed in because the caller prefers the drawable's adapter to the context's
// own value.
ExtensionInputs InputsOf(const GLContext* context, uint32_t generation) {
    ExtensionInputs in{};
    in.generation = generation;
    in.maxTextureUnits = context->limits.maxTextureUnits;
    in.optMultitexture = static_cast<uint32_t>(context->options.optMultitexture);
    in.optPointParameters = static_cast<uint32_t>(context->options.optPointParameters);
    in.optTextureCompression = static_cast<uint32_t>(context->options.optTextureCompression);
    in.optFragmentProgram = static_cast<uint32_t>(context->options.optFragmentProgram);
    in.optCurvexMode = static_cast<uint32_t>(context->options.optCurvexMode);
    in.floatTexturesSupported = context->limits.floatTexturesSupported != 0;
    // Sees the flag as earlier contexts left it. The context that first matches an entry is built
    // without it and is cut afterwards.
    in.shortString = (icdProcess().featureFlags & kShortExtensionString) != 0;
    return in;
}

// Executables that copy the extension string into a fixed buffer: a match
// sets the short-string flag for the rest of the process and cuts this
// context's string to the entry's cap. The names are kept bit-inverted so
// that the binary does not carry them as text.
struct AppCap {
    char name[256];
    uint32_t cap;
};

// Runs at compile time. The loop stops before the literal's terminator, so the zero fill of AppCap
// ends the name; an inverted ASCII character is never zero and cannot end it early.
template <size_t N>
constexpr AppCap Scrambled(const char (&text)[N], uint32_t cap) {
    static_assert(N <= sizeof(AppCap::name));
    AppCap entry{};
    for (size_t i = 0; i + 1 < N; ++i) entry.name[i] = static_cast<char>(~text[i]);
    entry.cap = cap;
    return entry;
}

// Searched in order up to the empty name, so new entries belong above that last row.
constexpr AppCap kAppCaps[] = {
    Scrambled("skyfight.exe", 1364),
    Scrambled("tunnelrace.exe", 265),
    Scrambled("cadview32.exe", 987),
    Scrambled("polybench.exe", 294),
    {{}, 2048},  // the cap once the flag is already set
};

// The output needs room for sizeof entry.name characters, as the terminator can land on the last
// one.
void Unscramble(const AppCap& entry, char* out) {
    size_t i = 0;
    for (; i + 1 < sizeof entry.name && entry.name[i]; ++i) out[i] = static_cast<char>(~entry.name[i]);
    out[i] = '\0';
}

// The colour buffer's component maxima, as the colour-buffer set-up derives
// them from the format's masks, when nothing has stored them yet.
void DefaultColorRange(const PixelFormatRecord& f, float* range) {
    const uint32_t masks[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
    for (int i = 0; i < 4; ++i) {
        // Shifting out the low zero bits leaves the component's maximum: a mask of 0xF800 becomes
        // 0x1F, a range of 31.
        uint32_t m = masks[i];
        while (m && !(m & 1)) m >>= 1;
        range[i] = static_cast<float>(m);
    }
    // A format without alpha bits has a zero mask; 255 keeps the later divisions by the range
    // finite.
    if (range[3] == 0.0f) range[3] = 255.0f;
    for (int i = 0; i < 3; ++i)
        if (range[i] == 0.0f) range[i] = 255.0f;
}

// The order matters: the colour range and the table size have to be settled before the scale,
// inverses and quotients are taken from them.
void DeriveConversions(GLContext* context) {
    GcConversions& c = context->gl.conv;
    for (int i = 0; i < 256; ++i) {
        c.ubyteToFloat[i] = static_cast<float>(i) / 255.0f;
        // Entry i stands for the signed byte i - 128, which gives (2b + 1) / 255: -128 maps to -1
        // and 127 to 1.
        c.byteToFloat[i] = static_cast<float>(2 * i - 255) / 255.0f;
    }
    // Lets a signed byte index the table directly, negative values included.
    c.byteToFloatCenter = &c.byteToFloat[128];
    bool rangeKnown = false;
    // One nonzero component is enough to count the range as stored; it is then kept whole.
    for (float r : c.colorRange) rangeKnown = rangeKnown || r != 0.0f;
    if (!rangeKnown) DefaultColorRange(context->formatRecord, c.colorRange);
    if (c.alphaTableSize == 0) c.alphaTableSize = 256;
    // Maps the largest alpha to the last entry: 256 entries and a range of 31 give 255 / 31, so
    // alpha 31 lands on entry 255.
    c.alphaTableScale = static_cast<float>(c.alphaTableSize - 1) / c.colorRange[3];
    // Read here and divided by, so the limits must already hold nonzero framebuffer ranges.
    const float* fb = context->limits.framebufferColorRange;
    for (int i = 0; i < 4; ++i) {
        c.colorRangeInverse[i] = 1.0f / c.colorRange[i];
        c.framebufferRangeInverse[i] = 1.0f / fb[i];
        c.rangeQuotient[i] = c.colorRange[i] / fb[i];
    }
    // Comes after the loop because it replaces the RGB quotients computed there; the alpha
    // quotient stays.
    if (context->layerContext) {
        // An overlay layer is palettised: its index range is a byte.
        for (int i = 0; i < 3; ++i) c.rangeQuotient[i] = 255.0f;
        c.indexRangeMask = c.indexRangeMaskCopy = 0xFF;
    }
    // Uses the float bias that gcCreateContextState stored, and is itself needed by the raster
    // position in WriteCurrentValues.
    context->windowEpsilon = WindowEpsilon(context->windowBiasXf);
    c.windowHalfMinusEpsilon = 0.5f - context->windowEpsilon;
}

void Set4(float* out, float a, float b, float c, float d) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

void WriteCurrentValues(GLContext* context) {
    GcState& g = context->gl;
    const bool rgba = !context->formatRecord.colorIndexMode;
    Set4(g.currentColor, 1, 1, 1, 1);
    g.currentIndex = 1.0f;
    Set4(g.currentSecondaryColor, 0, 0, 0, 0);
    Set4(g.currentSecondaryColorCopy, 0, 0, 0, 0);
    // The limit is clamped so that a larger reported unit count cannot write past currentTexCoord.
    const uint32_t units = std::min(context->limits.maxTextureUnits, kGcMaxTextureUnits);
    for (uint32_t u = 0; u < units; ++u) Set4(g.currentTexCoord[u], 0, 0, 0, 1);
    g.currentWeights[0] = 1.0f;
    for (uint32_t s = 0; s < kGcMaxVertexStreams; ++s) {
        Set4(g.streamPositions[s], 0, 0, 0, 1);
        g.streamNormals[s][0] = g.streamNormals[s][1] = 0.0f;
        g.streamNormals[s][2] = 1.0f;
    }
    g.currentEdgeFlag = kEdgeFlagBit;
    // In colour-index mode the first component of colorCopy carries the index, so
    // gcRescaleStateColors has to leave it unscaled.
    if (rgba) {
        Set4(g.colorCopy, 1, 1, 1, 1);
    } else {
        g.colorCopy[0] = g.currentIndex;
    }

    GcRasterPosition& r = g.raster;
    r.valid = 1;
    r.window[3] = 1.0f;
    // Window coordinates are stored with the bias added, so the GL origin is the bias itself and
    // not zero.
    r.window[0] = context->windowBiasXf;
    r.window[1] = context->windowBiasYf;
    // A context may have no drawable yet; the unflipped origin then stands.
    const DrawablePrivate* d = context->drawable;
    if (d && d->flipY) {
        // Rows run top-down: the origin is the bottom row, just inside it.
        r.window[1] = static_cast<float>(d->bufferHeight) - context->windowEpsilon + context->windowBiasYf;
    }
    // Stored as unit-range values; gcRescaleStateColors brings them to framebuffer units.
    if (rgba) {
        Set4(r.color, 1, 1, 1, 1);
    } else {
        r.index = 1.0f;
    }
}

void WriteLightingDefaults(GLContext* context) {
    GcState& g = context->gl;
    Set4(g.lightModelAmbient, 0.2f, 0.2f, 0.2f, 1.0f);
    // Each record is reset first, so fields not named below do not keep values from earlier use.
    for (MaterialRecord* m : {&g.frontMaterial, &g.backMaterial}) {
        *m = MaterialRecord{};
        Set4(m->ambient, 0.2f, 0.2f, 0.2f, 1.0f);
        Set4(m->diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
        Set4(m->specular, 0, 0, 0, 1);
        Set4(m->emission, 0, 0, 0, 1);
        m->lighting[2] = 1.0f;
        m->diffuseIndex = m->specularIndex = 1.0f;
    }
    auto* lights = static_cast<LightRecord*>(context->blocks.lightRecords);
    for (uint32_t i = 0; lights && i < context->limits.maxLights; ++i) {
        LightRecord& l = lights[i];
        l = LightRecord{};
        // GL gives light 0 a white diffuse and specular colour and the other lights black ones.
        const float on = i == 0 ? 1.0f : 0.0f;
        Set4(l.ambient, 0, 0, 0, 1);
        Set4(l.diffuse, on, on, on, 1);
        Set4(l.specular, on, on, on, 1);
        // A w of zero makes the light directional, shining from +z.
        Set4(l.position, 0, 0, 1, 0);
        Set4(l.eyePosition, 0, 0, 1, 0);
        Set4(l.spotDirection, 0, 0, -1, 1);
        // 180 degrees is GL's special value for a light without a spot cone.
        l.spotCutoff = 180.0f;
        l.constantAttenuation = 1.0f;
    }
    g.colorMaterialFace = GL_FRONT_AND_BACK;
    g.colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
    g.shadeModel = GL_SMOOTH;
    g.perspectiveHint = g.pointSmoothHint = g.lineSmoothHint = g.polygonSmoothHint = g.fogHint =
        g.clipVolumeHint = GL_DONT_CARE;
    g.fog = GcFogState{};
    g.fog.mode = GL_EXP;
    g.fog.density = 1.0f;
    g.fog.end = 1.0f;
    g.fog.scale = 1.0f;
    g.fog.coordSource = GL_FRAGMENT_DEPTH;
}

void WriteRasterisationDefaults(GLContext* context) {
    GcState& g = context->gl;
    g.point = GcPointState{};
    g.point.size = g.point.smoothSize = 1.0f;
    g.point.aliasedSize = 1;
    g.point.spriteRMode = GL_ZERO;
    g.point.sizeMax = context->limits.pointSizeMax;
    g.point.fadeThreshold = 1.0f;
    g.point.distanceAttenuation[0] = 1.0f;
    g.line = GcLineState{1.0f, 0xFFFF, 1};
    g.polygon.frontMode = g.polygon.backMode = GL_FILL;
    g.polygon.cullFace = GL_BACK;
    g.polygon.frontFace = GL_CCW;
    // With all bits set, polygon stippling draws solid until the application loads a pattern.
    std::memset(g.polygon.stipple, 0xFF, sizeof g.polygon.stipple);
    std::memset(g.polygon.stipplePacked, 0xFF, sizeof g.polygon.stipplePacked);
    g.pnPointMode = GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL;
    g.pnNormalMode = GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL;
    g.pnTessellationLevel = 1.0f;
}

void WriteFragmentDefaults(GLContext* context) {
    GcState& g = context->gl;
    // The clamp to 31 keeps the shift below the width of the type. Eight stencil bits give a mask
    // of 255, none gives 0.
    const int32_t bits = std::clamp(context->formatRecord.stencilBits, 0, 31);
    const uint32_t stencilMask = (1u << bits) - 1;
    for (GcStencilFace& face : g.stencil)
        face = GcStencilFace{GL_ALWAYS, 0, stencilMask, stencilMask, GL_KEEP, GL_KEEP, GL_KEEP};
    g.depthMask = 1;
    g.depthFunction = GL_LESS;
    g.depthClear = 1.0;
    g.renderMode = GL_RENDER;
    g.alphaFunction = GL_ALWAYS;
    g.alphaReference = 0.0f;
    // Source times one plus destination times zero: if blending is enabled with these,
    // gcPickBlendProcs can skip the destination fetch.
    g.blend = GcBlendState{GL_ONE, GL_ONE, GL_ZERO, GL_ZERO, GL_FUNC_ADD, {0, 0, 0, 0}};
    g.logicOp = GL_COPY;
    for (uint8_t& m : g.colorMask) m = 1;
    g.deferredColorMask = 0;
    g.indexMask = ~0u;
}

void WriteBufferDefaults(GLContext* context) {
    GcState& g = context->gl;
    // Without a drawable this is false, and the pixel format alone decides between back and front.
    const bool swapOffB = context->drawable && context->drawable->swapOffB;
    context->drawBuffer = context->formatRecord.doubleBuffer && !swapOffB ? GL_BACK : GL_FRONT;
    g.drawBufferRequested = context->drawBuffer;
    context->readBuffer = context->drawBuffer;
    g.sampleCoverageValue = 1.0f;
    g.feedbackType = GL_2D;
    g.feedbackByte = 0;
    // An empty name stack has its top at the base, so the block must have been allocated before
    // this runs.
    g.nameStackTop = context->blocks.nameStack;
}

}  // namespace

// Every block is requested before the first check, so on failure the pointers hold either memory
// or null and a single cleanup path serves.
bool gcCreateContextState(GLContext* context) {
    ContextLimits& limits = context->limits;
    GenericStateBlocks& b = context->blocks;
    WindowSystemProcs& ws = context->ws;
    context->windowBiasXf = static_cast<float>(limits.windowBiasX);
    context->windowBiasYf = static_cast<float>(limits.windowBiasY);
    context->procs.copyContextProc = &gcCopyContextState;

    // Asks for at least one record, so that a null from a zero-sized request cannot pass for a
    // failure.
    b.lightRecords = ws.alloc(limits.maxLights ? limits.maxLights : 1, kLightRecordBytes);
    // The 32 spare bytes leave room to round the start up to a 32-byte boundary: 0x1008 becomes
    // 0x1020. The raw pointer is kept because that is the one to free.
    b.derivedLightsRaw = ws.allocZeroed(limits.maxLights * kDerivedLightBytes + 32);
    if (b.derivedLightsRaw) {
        auto a = (reinterpret_cast<uintptr_t>(b.derivedLightsRaw) + 31) & ~uintptr_t{31};
        b.derivedLights = reinterpret_cast<void*>(a);
    }
    b.attribStack = static_cast<void**>(ws.alloc(limits.maxAttribStackDepth + 1, sizeof(void*)));
    b.clientAttribStack = static_cast<void**>(ws.alloc(limits.maxClientAttribStackDepth + 1, sizeof(void*)));
    b.nameStack = static_cast<uint32_t*>(ws.alloc(limits.maxNameStackDepth + 1, sizeof(uint32_t)));
    for (void*& span : b.spanColors) span = ws.alloc(kSpanEntries, kSpanEntryBytes);
    b.spanMask = static_cast<uint32_t*>(ws.alloc(kSpanMaskWords, sizeof(uint32_t)));
    for (void*& scratch : b.pixelScratch) scratch = ws.allocZeroed(kPixelScratchBytes);
    context->rendererString = static_cast<char*>(ws.allocZeroed(kStringBytes));
    context->versionString = static_cast<char*>(ws.allocZeroed(kStringBytes));

    bool complete = b.lightRecords && b.derivedLightsRaw && b.attribStack && b.clientAttribStack &&
                    b.nameStack && b.spanMask && context->rendererString && context->versionString;
    for (void* p : b.spanColors) complete = complete && p;
    for (void* p : b.pixelScratch) complete = complete && p;
    // The call stands on the left of && so that it runs even when an earlier allocation failed.
    complete = gcCreateGeometryState(context) && complete;
    // Not needed to make the context: without it PN triangles stay untessellated.
    swPnAllocTessScratch(context);
    // The heap client is needed; the heap itself is not: without it (no
    // mapping, or its cross-process lock not granted in time) textures and
    // vertex memory simply stay out of shared residency.
    if (complete) {
        icdOpenSharedHeapClient(context);
        complete = context->heapClient != nullptr;
    }
    // The cleanup meets null blocks and parts that were not set up, so whatever gcFreeContextState
    // calls must accept both.
    if (!complete) {
        gcFreeContextState(context);
        return false;
    }
    if (!texInitTextureState(context)) {
        gcFreeContextState(context);
        return false;
    }
    if (!progInitProgramState(context)) {
        gcFreeContextState(context);
        return false;
    }
    // From here on nothing can fail the creation; a new step that can fail belongs above, with its
    // own cleanup.
    gcInitDrawState(context);
    dlInitListState(context);
    gcInitObjectBufferState(context);
    return true;
}

void gcInitContextState(GLContext* context) {
    gcWritePlaceholderStrings(context);
    uint32_t generation = context->drawable ? static_cast<uint32_t>(context->drawable->adapter.generation)
                                            : context->generation;
    // Built before gcApplyApplicationCap, which cuts this same buffer in place.
    gcBuildExtensionString(InputsOf(context, generation), context->extensionString);
    icdBuildWglExtensionString(context);
    gcApplyApplicationCap(context->extensionString);
    // Has to precede WriteCurrentValues, which needs windowEpsilon for a flipped drawable.
    DeriveConversions(context);

    gen3InvalidateAllState(context);
    context->gl.attribStackTop = context->blocks.attribStack;
    context->gl.clientAttribStackTop = context->blocks.clientAttribStack;
    context->validation.stateChanged = 1;
    // Sets the alpha bit among the others, so the first gcBuildAlphaTestTable call does not rely
    // on what the table was built from before.
    context->gl.rasterOpsChanged = ~0u;
    context->validation.dirtyGroups2 |= kDirtyFullRevalidate;

    WriteCurrentValues(context);
    gcInitCurrentExtras(context);
    WriteLightingDefaults(context);
    gcInitLightingState(context);
    WriteRasterisationDefaults(context);
    gcInitPrimitiveState(context);
    WriteFragmentDefaults(context);
    gcInitRasterOpState(context);
    WriteBufferDefaults(context);
    gcInitEnableState(context);
    // A plain assignment, so it replaces whatever gcInitEnableState left in this word; the
    // multisample bit must be added after it.
    context->gl.enables = kEnableDither;
    if (context->drawable && context->drawable->fsaaMode == 4) context->gl.enables |= kEnableMultisample;
    swInitEvalMaps(context);
    texInitUnitDefaults(context);
    gcInitGeometryState(context);
    pixInitPixelTransfer(context);
    pixInstallImageProcs(context);
    gcInitPowerTables(context, &context->blocks.powerTableCache);
    progInitVertexShaderState(context);
    progBeginFragmentShader(context);
    context->beginState = kBeginNeedsValidation;
}

// Compares the running executable's file name with the table. At most one entry applies, and the
// flag it sets makes later calls return at once.
void gcApplyApplicationCap(char* extensionString) {
    uint32_t& flags = icdProcess().featureFlags;
    if (flags & kShortExtensionString) return;  // the terminator's cap: nothing to cut
    char path[MAX_PATH] = {};
    // If the path cannot be had, the name is empty and matches no entry, so the string stays
    // whole.
    if (!GetModuleFileNameA(0, path, sizeof path)) path[0] = '\0';
    const char* slash = std::strrchr(path, '\\');
    // Without a backslash the whole path is taken as the name.
    const char* exe = slash ? slash + 1 : path;
    for (const AppCap& entry : kAppCaps) {
        if (entry.name[0] == '\0') break;
        char name[sizeof entry.name];
        Unscramble(entry, name);
        // The whole name must match, but case is ignored, as Windows does for file names.
        if (strcasecmp(name, exe) != 0) continue;
        flags |= kShortExtensionString;
        gcCapExtensionString(extensionString, entry.cap);
        return;
    }
}

// Multiplies in place, so a second call on the same values would scale them twice. With a range of
// 255 the default ambient of 0.2 becomes 51.
void gcRescaleStateColors(GLContext* context) {
    GcState& g = context->gl;
    const float* range = context->limits.framebufferColorRange;
    auto scale = [range](float* c) {
        for (int i = 0; i < 4; ++i) c[i] *= range[i];
    };
    // In index mode these fields do not hold RGBA colours, and scaling would corrupt the stored
    // index.
    if (context->formatRecord.rgbaMode) {
        scale(g.raster.color);
        scale(g.colorCopy);
    }
    scale(g.lightModelAmbient);
    auto* lights = static_cast<LightRecord*>(context->blocks.lightRecords);
    for (uint32_t i = 0; lights && i < context->limits.maxLights; ++i) {
        scale(lights[i].ambient);
        scale(lights[i].diffuse);
        scale(lights[i].specular);
    }
    // Emission enters the lighting sum on its own and needs the range. The other material colours
    // multiply light colours that are already scaled, so scaling them too would count the range
    // twice.
    scale(g.frontMaterial.emission);
    scale(g.backMaterial.emission);
}

// Serves both normal teardown and a creation that failed halfway.
void gcFreeContextState(GLContext* context) {
    // The stack block holds pointers to saved records, so those must go before the block itself is
    // released below.
    gcFreeAttribStack(context);
    swFreeLightState(context);
    GenericStateBlocks& b = context->blocks;
    void (*release)(void*) = context->ws.free;
    release(b.attribStack);
    release(b.clientAttribStack);
    release(b.lightRecords);
    // Frees the raw pointer; derivedLights is an aligned address inside the same block and must
    // not be freed.
    release(b.derivedLightsRaw);
    release(b.nameStack);
    for (void* span : b.spanColors) release(span);
    release(b.spanMask);
    for (void* scratch : b.pixelScratch) release(scratch);
    release(context->rendererString);
    release(context->versionString);
    gcFreeGeometryState(context);
    swFreeEvalMaps(context);
    swPnFreeTessScratch(context);
    pixFreePixelMaps(context);
    gcFreeArrayState(context);
    progFreeVertexShaderState(context);
    progEndFragmentShader(context);
    progFreeProgramState(context);
    dlFreeListState(context);
    texFreeTextureState(context);
    icdTextureFreeShared(context);
    gcFreeTimestamps(context);
    // The arrays gave their buffer references up above, so the spaces hold
    // the last ones.
    for (NameSpace** space : {&context->bufferNameSpace, &context->queryNameSpace}) {
        if (*space) gcFreeNameSpace(context, *space);
        *space = nullptr;
    }
    // The cache pointer lives in the blocks, so this must come before they are reset.
    gcFreePowerTables(context, &b.powerTableCache);
    gcFreeAlphaTestTable(context);
    gcFreeDrawState(context);
    // Clears the freed pointers, so a later call does not release the same memory again.
    b = GenericStateBlocks{};
    context->rendererString = nullptr;
    context->versionString = nullptr;
}
