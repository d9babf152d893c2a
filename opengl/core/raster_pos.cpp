/*
 * Sets the current raster position, either by running a position through transform, clip test and
 * lighting or by placing it directly in window coordinates. The working result is a complete
 * software vertex in rasterState, and Mirror copies its window position and colour to the public
 * record after each accepted position. Transformed positions are built on a trial vertex,
 * committed only when the clip test passes, and then completed in a fixed order of steps.
 * gcInitRasterState works the other way and seeds the vertex from the public record.
 */
#include "opengl/core/raster_pos.h"

#include <algorithm>
#include <cstring>

#include "opengl/core/matrix_stack.h"
#include "opengl/core/selection.h"
#include "opengl/core/vertex_blend.h"
#include "opengl/core/viewport.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/textures/texgen.h"

namespace {

constexpr uint32_t kLightMaskTwoSided = 0x4;
constexpr uint32_t kLightMaskRaster = 0x99;
constexpr uint32_t kRasterFlags[3] = {kRasterFlags2, kRasterFlags3, kRasterFlags4};

// Must run before the current normal, colour, texture coordinates or fog coordinate are read, so
// that a backend with the hook can bring them up to date first.
void SyncCurrent(GLContext* c) {
    if (c->backend.syncCurrentAttributes) c->backend.syncCurrentAttributes(c);
}

// Capped at kGcMaxTextureUnits, whatever the context's limit says.
uint32_t TextureUnits(const GLContext* c) { return std::min(c->limits.maxTextureUnits, kGcMaxTextureUnits); }

// The public raster record follows the vertex.
void Mirror(GLContext* c) {
    const SwVertex& v = c->rasterState.vertex;
    GcRasterPosition& r = c->gl.raster;
    std::memcpy(r.window, v.window, sizeof r.window);
    std::memcpy(r.color, v.color, sizeof r.color);
    // In index mode CaptureColor puts the current index into the first colour component, which is
    // why it is read from there.
    r.index = v.color[0];
}

void CaptureColor(GLContext* c, bool rgba) {
    SwVertex& v = c->rasterState.vertex;
    if (rgba) std::memcpy(v.color, c->gl.currentColor, sizeof v.color);
    else v.color[0] = c->gl.currentIndex;
}

void RasterVertexSteps(GLContext* c, RasterState& rs, int cls);

void RasterPos(GLContext* c, const float* in, int n) {
    RasterState& rs = c->rasterState;
    // Worked on a copy: an invalid position leaves the last valid one whole.
    SwVertex trial = rs.vertex;
    SwVertex& v = trial;
    // Two, three or four components give class 0, 1 or 2, which picks the transform, flags, clip
    // test and light procedure alike.
    const int cls = n - 2;
    v.object[0] = in[0];
    v.object[1] = in[1];
    v.object[2] = n >= 3 ? in[2] : 0.0f;
    v.object[3] = n == 4 ? in[3] : 1.0f;
    if (gcVertexBlendOn(c)) {
        // The eye-space work (clip planes, texture generation, lighting)
        // blends this vertex as it would any other.
        swCopyVertexWeights(c, &v);
        using BlendedProc = void (*)(GLContext*, float*, const float*);
        constexpr BlendedProc kBlended[3] = {&gcBlendedTransform2, &gcBlendedTransform3, &gcBlendedTransform4};
        kBlended[cls](c, v.clip, v.object);
    } else {
        const MatrixRecord& combined = c->transform.modelviewStacks[0].top->combined;
        const TransformProc transform[3] = {combined.transform2, combined.transform3, combined.transform4};
        // A matrix without a procedure for this class falls back on the full transform, which
        // takes z and w with their defaults of 0 and 1 filled in.
        if (transform[cls]) transform[cls](v.clip, v.object, &combined);
        else gcTransformFull(v.clip, v.object[0], v.object[1], v.object[2], v.object[3], &combined);
    }
    v.flags = kRasterFlags[cls];
    // Without a clip test for the class the code is 0 and the position counts as valid.
    const uint32_t code = rs.clipTest[cls] ? rs.clipTest[cls](c, &v) : 0;
    if (code & kRasterClipOutside) {
        // Only the valid flag changes: the vertex and the rest of the public record keep their
        // last accepted contents.
        c->gl.raster.valid = 0;
        return;
    }
    c->gl.raster.valid = 1;
    rs.vertex = trial;
    RasterVertexSteps(c, rs, cls);
}

// Steps of a valid position, on the committed raster vertex.
void RasterVertexSteps(GLContext* c, RasterState& rs, int cls) {
    SwVertex& v = rs.vertex;
    SyncCurrent(c);
    std::memcpy(v.normal, c->gl.cur.normal, sizeof v.normal);
    if (rs.windowCoords) rs.windowCoords(c, &v);
    CaptureColor(c, c->formatRecord.rgbaMode || c->layerContext);
    for (uint32_t u = 0; u < TextureUnits(c); ++u)
        std::memcpy(v.texCoord[u], c->gl.currentTexCoord[u], sizeof v.texCoord[u]);
    // Generation from the eye position or the normal reads them in eye
    // space, which the raster position does not otherwise compute.
    if (const uint32_t inputs = texGenVertexInputs(c)) {
        // The bits are cleared so these inputs count as not yet computed; the completion procedure
        // for the vertex's size is then asked for just them.
        v.flags &= ~inputs;
        if (const SwCompletionProc complete = c->sw.completionProcs[swSizeCode(&v)]) complete(c, &v, inputs);
    }
    // Runs after the completion above because generation may read its eye-space results, and after
    // the copy of the current coordinates it works on.
    texRunCoordProcs(c, &v);
    v.fogCoord = c->gl.cur.fogCoord;
    // The raster colour is lit with the front face even under two-sided lighting.
    if (rs.lightVertex[cls]) {
        // The shared lighting procedure is swapped only for this call and put back, so later
        // vertices are lit as before.
        const SwLightVertexProc saved = rs.lightingProc;
        rs.lightingProc = rs.lightingProcOneSided;
        rs.lightVertex[cls](c, &v, (rs.vertexProcessingMask & ~kLightMaskTwoSided) | kLightMaskRaster);
        rs.lightingProc = saved;
    }
    // Must follow lighting, or the public record would show the unlit current colour.
    Mirror(c);
    if (c->gl.renderMode == GL_SELECT) gcSelectPoint(c, &v);
}

void WindowPos(GLContext* c, const float* in, int n) {
    SwVertex& v = c->rasterState.vertex;
    POINT origin{};
    uint32_t width = 0, height = 0;
    DrawablePrivate* d = c->drawable;
    // Only the height is used, for the flip below; it stays 0 without a drawable or a geometry
    // query.
    if (d && d->queryGeometry) d->queryGeometry(d, &origin, &width, &height);
    const float biasX = static_cast<float>(c->limits.windowBiasX);
    const float biasY = static_cast<float>(c->limits.windowBiasY);
    v.window[0] = biasX + in[0];
    // Window y counts upwards in GL, so a flipped drawable measures from the height: with bias 0
    // and height 480, y 10 becomes 470.
    v.window[1] = d && d->flipY ? biasY - in[1] + static_cast<float>(height) : biasY + in[1];
    v.window[2] = n == 3 ? in[2] : 0.0f;  // as given, not through the depth range
    v.window[3] = 1.0f;
    // No transform or clip test takes part, so a position outside the window is valid too.
    c->gl.raster.valid = 1;
    SyncCurrent(c);
    std::memcpy(v.normal, c->gl.cur.normal, sizeof v.normal);
    CaptureColor(c, c->formatRecord.rgbaMode);
    for (uint32_t u = 0; u < TextureUnits(c); ++u)
        std::memcpy(v.texCoord[u], c->gl.currentTexCoord[u], sizeof v.texCoord[u]);
    v.fogCoord = c->gl.cur.fogCoord;
    Mirror(c);
}

}  // namespace

void gcInitRasterState(GLContext* context) {
    SwVertex& v = context->rasterState.vertex;
    v = SwVertex{};
    const GcRasterPosition& r = context->gl.raster;
    std::memcpy(v.window, r.window, sizeof v.window);
    std::memcpy(v.color, r.color, sizeof v.color);
    if (!context->formatRecord.rgbaMode) v.color[0] = r.index;
    // Gives gcCurrentRasterPosition a w of 1 before any position has been set.
    v.clip[3] = 1.0f;
    v.flags = kRasterFlags4;
}

void gcRasterPosProc2(GLContext* context, const float* v) { RasterPos(context, v, 2); }
void gcRasterPosProc3(GLContext* context, const float* v) { RasterPos(context, v, 3); }
void gcRasterPosProc4(GLContext* context, const float* v) { RasterPos(context, v, 4); }
void gcWindowPosProc2(GLContext* context, const float* v) { WindowPos(context, v, 2); }
void gcWindowPosProc3(GLContext* context, const float* v) { WindowPos(context, v, 3); }

// The stored x and y carry the window bias and any flip, so they are converted back to drawable
// coordinates; z is returned as stored, and w comes from the vertex because it is read from the
// clip coordinates.
void gcCurrentRasterPosition(const GLContext* context, float out[4]) {
    const GcRasterPosition& r = context->gl.raster;
    out[0] = gcWindowToDrawableX(context, r.window[0]);
    out[1] = gcWindowToDrawableY(context, r.window[1]);
    out[2] = r.window[2];
    out[3] = context->rasterState.vertex.clip[3];
}
