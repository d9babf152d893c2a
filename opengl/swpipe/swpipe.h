// The software pipeline's services as the core and the hub call them: the
// derived light record the core writes the eye-space spot direction into,
// the in-primitive procedure record, the lighting and vertex-transform
// pickers, the material-product recompute, the procedures the vertex batch
// runs, and the pipeline's cell of the generic DispatchTable (glClear;
// glFlush is swpipe/flush.h).
//
// The transform, lighting and rasterising stages behind these are in
// place, and the evaluator maps get their defaults (swpipe/eval_maps.cpp).
// The test build reaches a few of them (the lighting picker, the material
// products, the evaluator maps' set-up and release) through recording
// wrappers first.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/swpipe/lighting.h"

struct GLContext;

// The procedures a primitive in progress needs; installed by the vertex-proc
// pickers while the software pipeline owns the primitive.
struct SwInPrimitiveProcs {
    void (*material)(GLContext* context, GLenum face, GLenum pname, const GLfloat* params);
};

// Material-product bits of swUpdateMaterialProducts (not the core's materialDirty order).
constexpr uint32_t kSwProductAmbient = 0x1;
constexpr uint32_t kSwProductDiffuse = 0x2;
constexpr uint32_t kSwProductSpecular = 0x4;
constexpr uint32_t kSwProductEmission = 0x8;
constexpr uint32_t kSwProductShininess = 0x10;
constexpr uint32_t kSwProductIndexes = 0x20;

constexpr uint32_t kSwFaceFront = 0;
constexpr uint32_t kSwFaceBack = 1;

// The derived record of light i (null before the state is created).
SwDerivedLight* swDerivedLight(GLContext* context, uint32_t light);
// Evaluator state: the default maps, domains and grids, and the release of
// every map's control points (the pointers cleared).
void swInitEvalMaps(GLContext* context);
void swFreeEvalMaps(GLContext* context);
// Re-picks the colour procedures (unlit or lit, colour-material face and mode).
void swPickLightingProcs(GLContext* context);
// Recomputes the front (kSwFaceFront) or back material-light products for the changed bits.
void swUpdateMaterialProducts(GLContext* context, uint32_t face, uint32_t changed);
// The pickVertexTransformProcs hub default: chooses the vertex transform
// procedures again after a combined matrix changed type or procedures (and
// on the host path the vertex entries, glBegin and glEnd).
void swPickTransformProcs(GLContext* context);
// Fills the vertex batch's transform, user-clip and render procedure words
// (at the batch's creation).
void swPickBatchProcs(GLContext* context);
// Puts the pipeline's glClear into a template DispatchTable.
void swFillPipelineDispatch(DispatchTable& table);
// glClear of the generic table: clears the requested buffers of the
// current context through the back end or the software buffer records.
void swClear(GLbitfield mask);

// What the hub's validation pass asks of the pipeline: the derived words
// (raster flags, vertex needs, lights) and the pickers that fill the
// context's proc words from them.
void swEnsureModelviewInverse(GLContext* context);
void swUpdateModelviewDerived(GLContext* context);
void swComputeRasterFlags(GLContext* context);
void swValidateState(GLContext* context);
// The part of it the host's fragments read (raster flags, blend, colour
// stores, stencil and alpha tables, fragment and depth-test procedures),
// picked again when the groups they follow are marked: for a back end
// whose own pass keeps the chip's path and still draws pixels on the host.
void swValidateFragmentState(GLContext* context);
void swValidateLights(GLContext* context);
void swPickFogProcs(GLContext* context);
void swPickShadeModelProcs(GLContext* context);
void swPickClipInterpolateProcs(GLContext* context);
void swPickSpanProcs(GLContext* context);
void swPickDrawBuffers(GLContext* context);
void swPickDepthTestProc(GLContext* context);
// The unlit colour procedures: clamp the current (secondary) colour and
// scale it to the framebuffer's ranges.
void swUpdateUnlitColor(GLContext* context);
void swUpdateUnlitSecondaryColor(GLContext* context);
// The procedure that does nothing, for lighting words of an unlit state.
void swNoOp1(GLContext* context);
