// The words of the hub's validation pass beside the dirty words (which are
// ValidationState's): what the pass learnt about the current state, the
// colour procedures the host pipeline calls per vertex, and the buffers the
// span procedures draw into and read from.
#pragma once

#include <cstdint>

struct GLContext;

using HwContextProc = void (*)(GLContext* context);

// A colour surface as the span procedures need it: storage and pitch, both
// 0 when the drawable has no such buffer.
struct HwSurface {
    void* storage;
    uint32_t pitch;
};

// Buffer codes of the draw and read selections.
constexpr uint32_t kHwBufferFront = 1;
constexpr uint32_t kHwBufferBack = 4;
constexpr uint32_t kHwBufferBoth = 5;
// Drawable bits beyond the buffer code.
constexpr uint32_t kHwBitsDepth = 0x20;
constexpr uint32_t kHwBitsStencil = 0x40;

struct HwBufferSelection {
    // Filled by the drawable's owner: the surfaces a context may pick.
    HwSurface front, back, frontRead, backRead;
    // Chosen by hwPickBufferProcs.
    const HwSurface* drawSurface;
    const HwSurface* drawableDrawSurface;  // set only when drawBits is nonzero
    const HwSurface* readSurface;
    uint32_t drawBits;
    uint32_t bufferCode;
    uint32_t readCode;
};

struct HwValidation {
    uint8_t softwarePrimitiveActive;  // the open primitive was handed to the host pipeline
    uint8_t useHostRaster;            // the software rasteriser draws (pickVertexPath decides)
    uint8_t texturesValid;            // the last answer of validateTextures
    uint32_t vertexNeeds;
    uint32_t lightingMode[3];
    // Per-vertex procedures of the host pipeline.
    HwContextProc currentColorProc;
    HwContextProc secondaryColorProc;
    HwContextProc lightingProcs[2];
    // Sub-masks the generations' emitters read; the pass sets them full.
    uint32_t groupSubMasks[6];
    uint32_t lightSubMasks[8][2];
    uint32_t unitsChanged, unitsToResolve, unitMask3;
    HwBufferSelection buffers;
};

// Copies the current colour (or secondary colour) into its shadow copy,
// GcState's colorCopy (or currentSecondaryColorCopy).
void hwSyncShadowColor(GLContext* context);
void hwSyncShadowSecondaryColor(GLContext* context);
// Everything must be derived again: the dirty words cleared, then every
// group marked and queued once in the order the switch between the paths
// needs (transform first), every sub-mask full, the full rebuild asked for.
void hwInvalidateAllState(GLContext* context);
// The hub's depth-test picker: the host pipeline's.
void hwPickDepthTestProc(GLContext* context);
// Chooses draw and read surfaces, their codes and the context's buffer-access
// words (the named-buffers pair and the colour-buffer pair in force).
void hwPickBufferProcs(GLContext* context);
// Describes the drawable's colour surfaces to the buffer selection (their
// storage and pitch, empty while a surface has none), so that the picker
// knows which buffers the chip can draw into. The drawable's owner runs it
// whenever the surfaces may have changed: at attach and after a resize.
void hwDescribeDrawableSurfaces(GLContext* context);
// Sets the vertex buffer's position-and-colour-only flag when lighting,
// the secondary colour, texturing on units 0-2 and vertex blending are all
// off (a closing line-loop vertex then copies only those two arrays);
// clears it otherwise. Every pass runs it.
void hwUpdatePositionColorOnly(GLContext* context);
// The host pipeline's per-vertex work for the state, as data-valid bits of
// the vertex (kSwValid*, so they combine by OR), counting texture
// coordinates only on the units in the texturedUnits mask; fills the three
// lighting-mode words (front and back face words, the lit-colour word).
uint32_t hwHostVertexNeeds(const GLContext* context, uint32_t texturedUnits, uint32_t* lightingMode);
// The pickVertexPath of a context without the fast paths: the software
// rasteriser always draws (1).
uint32_t hwHostRasterOnly(GLContext* context);
// The host pipeline's lighting, colour and primitive pickers as the pass runs them.
void hwPickHostPipelineProcs(GLContext* context);
