#include "opengl/hw/hub_defaults.h"

#include <cstddef>

#include "opengl/dispatch/packed_replay.h"
#include "opengl/hw/backend.h"
#include "opengl/hw/box_test.h"
#include "opengl/hw/hub_color.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/vertex_entries.h"
#include "opengl/textures/bitmap.h"
#include "opengl/textures/textures.h"

// The state-group procedures and reserveRingSpace close the procedure runs,
// after the vertex-program hooks.
static_assert(offsetof(GLContext, validation) > offsetof(GLContext, backend) + offsetof(BackendProcs, vertexProgramHooks));
static_assert(sizeof(ValidationState::groupValidateProcs) / sizeof(void*) == 32);
static_assert(offsetof(GLContext, reserveRingSpace) >= offsetof(GLContext, validation) + sizeof(ValidationState));

void hwInstallHubDefaults(GLContext* context) {
    BackendProcs& b = context->backend;
    const bool hostOnly = context->options.fastPathsOff != 0;
    b.validateState = &hwValidateState;
    // A generation's set-up (which runs first) may have stored pickers of
    // its own primitives; the host rasteriser's are the default.
    if (!b.pickPointProcs) b.pickPointProcs = &swPickPointProcs;
    if (!b.pickLineProcs) b.pickLineProcs = &swPickLineProcs;
    if (!b.pickTriangleProcs) b.pickTriangleProcs = &swPickTriangleProcs;
    b.pickBitmapProc = &pixPickBitmapProc;
    // A generation without bitmap workers of its own draws bitmaps as
    // fragments. The context holds the back end's pair from the start: the
    // pick's CPU writers replace only the record worker.
    if (!b.bitmapProc) b.bitmapProc = &pixBitmap;
    if (!b.bitmapRecordProc) b.bitmapRecordProc = &pixBitmapRecord;
    context->bitmapProc = b.bitmapProc;
    context->bitmapRecordProc = b.bitmapRecordProc;
    b.validatePixelState = &pixValidatePixelState;
    b.pickSpanProcs = &swPickSpanProcs;
    b.pickFramebufferAccessProcs = &swPickFragmentProcs;
    // The host pipeline's vertex entries in the processor's form; the end of
    // every transform pick calls this word, so a generation's own entries
    // replace it here.
    b.pickVertexProcs = swSelectVertexPicker(context->cpuFeatures);
    b.pickBufferProcs = hostOnly ? &swPickDrawBuffers : &hwPickBufferProcs;
    b.pickDepthTestProc = hostOnly ? &swPickDepthTestProc : &hwPickDepthTestProc;
    // Without the fast paths the chip rasterises nothing: every pass
    // derives the software rasteriser's state, whatever the generation
    // stored. A generation that stored no choice of its own has no chip
    // rasteriser to hand the host pipeline's primitives to either: the
    // pickers the pass installs are the software rasteriser's, so it draws
    // them, and the pass must derive its state as for the option.
    if (hostOnly || !b.pickVertexPath) b.pickVertexPath = &hwHostRasterOnly;
    // No generation keeps packed records in video memory yet: every packed
    // record is replayed through the immediate entries.
    dlInstallPackedReplay(context);
    // A generation's processor set-up may store its own; until then the
    // hub's choice by the feature word stands.
    b.testBoundingBox = hwSelectBoxTest(context->cpuFeatures);
    HwValidation& h = context->hwValidation;
    h.secondaryColorProc = &hwSyncShadowSecondaryColor;
    h.lightingProcs[0] = h.lightingProcs[1] = &swNoOp1;
    // Every current-colour change (glColor, the colour-material enables and
    // glColorMaterial) reaches the pass's colour proc: with colour material
    // it moves the current colour into the material before the next
    // vertex, unlit it scales the colour the vertices copy, or copies it
    // into the shadow colour. While the copy is the proc, the own table's
    // glColor cells make it themselves (hwPickColorEntries).
    context->gl.lighting.colorMaterialHook = &hwColorMaterialHook;
    hwSetCurrentColorProc(context, &hwSyncShadowColor);
}
