#include "opengl/swpipe/point_quad.h"

#include <cmath>

#include "opengl/core/enables.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/primitive_state.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/batch.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/point.h"
#include "opengl/swpipe/raster_clip.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/transform.h"
#include "opengl/swpipe/vertex_entries.h"
#include "opengl/textures/textures.h"

namespace {

constexpr uint32_t kSideCodes = kSwClipLeft | kSwClipRight | kSwClipBottom | kSwClipTop;
// What a corner takes over from the centre as already computed.
constexpr uint32_t kTakenOver = kSwValidEye | kSwValidFog | kSwValidBackColor;

// Corner k's offsets from the centre in half extents, and its sprite s, t.
constexpr float kCornerSign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

template <uint32_t N>
void PointQuad(const GLfloat* p) {
    GLContext* c = gcCurrentContext();
    const MatrixStackEntry* top = c->transform.modelviewStacks[0].top;
    if (!c->sw.batch.vertices || !top) return;
    SwVertex centre{};
    const uint32_t flags = c->gl.currentEdgeFlag | (N - 1) << kSwSizeCodeShift | kSwValidClip;
    centre.flags = flags;
    c->sw.batch.copier(c, &centre);
    centre.object[0] = p[0];
    centre.object[1] = p[1];
    centre.object[2] = N >= 3 ? p[2] : 0.0f;
    centre.object[3] = N == 4 ? p[3] : 1.0f;
    swTransformPoint(top->combined, N, centre.clip, centre.object);
    swEmitPointQuad(c, &centre, flags | kSwValidFrontColor);
}

// The corner's object position for the user-plane stage: its clip position
// taken back through the inverse of the combined matrix, so the stage sees
// where the corner lies. A singular matrix leaves the centre's.
void CornerObject(const MatrixRecord* inverse, SwVertex& v, const SwVertex& centre) {
    if (inverse) return gcTransformPoint4(v.object, v.clip, inverse);
    for (int k = 0; k < 4; ++k) v.object[k] = centre.object[k];
}

bool UserPlanesOn(const GLContext* c) { return c->gl.en.clipPlaneEnables != 0 && c->view.eyeClipPlanes != nullptr; }

// Units whose coordinates the sprite replaces on the corners.
uint32_t SpriteUnits(const GLContext* c) {
    if (!(c->gl.enables & kEnablePointSprite) || !c->textures.coordReplaceMask) return 0;
    uint32_t units = 0;
    for (uint32_t u = 0; u < swTextureUnitCount(c); ++u)
        if (c->textures.units[u].env[0].coordReplace) units |= 1u << u;
    return units;
}

}  // namespace

void swVertex2fvPointQuad(const GLfloat* v) { PointQuad<2>(v); }
void swVertex3fvPointQuad(const GLfloat* v) { PointQuad<3>(v); }
// A w of exactly 1 is the three-component point, as for the plain entries.
void swVertex4fvPointQuad(const GLfloat* v) {
    if (v[3] == 1.0f) return PointQuad<3>(v);
    PointQuad<4>(v);
}

void swEmitPointQuad(GLContext* c, SwVertex* centre, uint32_t flags) {
    const float x = centre->clip[0], y = centre->clip[1], z = centre->clip[2], w = centre->clip[3];
    // Outside the near or far plane (or not a number) nothing is drawn.
    if (!(w - z >= 0.0f) || !(w + z >= 0.0f)) return;
    centre->faceColor = centre->color;
    // The centre is lit (and fogged) before its flags claim a lit colour:
    // the corners take its results.
    centre->flags = flags & ~kSwValidFrontColor;
    SwPipeState& s = c->sw;
    swComplete(c, centre, kSwValidEye | (s.vertexNeeds & kSwValidFog) | s.lightingFaces);
    centre->flags |= flags;
    const float size = swAttenuatedPointSize(c, centre);
    // By the scales' magnitudes: corner 0 is the lower left in clip space
    // also on a drawable whose rows run down.
    const float hx = size * w * 0.5f / std::fabs(c->view.viewportScale[0]);
    const float hy = size * w * 0.5f / std::fabs(c->view.viewportScale[1]);

    MatrixRecord inverse;
    const MatrixRecord* back = nullptr;
    if (UserPlanesOn(c)) {
        const MatrixStackEntry* top = c->transform.modelviewStacks[0].top;
        inverse.invertible = 0;
        gcInvertMatrix(&inverse, &top->combined);
        // The stored form is the transpose of the inverse: read by rows it
        // applies the inverse itself.
        if (inverse.invertible) back = &inverse;
    }
    const uint32_t sprites = SpriteUnits(c);
    const uint32_t sizeBit = 1u << (swSizeCode(centre) - 1);
    SwVertexBatch& b = s.batch;
    for (uint32_t k = 0; k < 4; ++k) {
        if (b.vertexCount >= kSwBatchGroup) swFlushBatch(c);
        SwVertex& v = b.vertices[b.vertexCount];
        b.vertexCount += b.advance;
        b.transformIndex |= sizeBit;
        b.copier(c, &v);
        v.clip[0] = x + kCornerSign[k][0] * hx;
        v.clip[1] = y + kCornerSign[k][1] * hy;
        v.clip[2] = z;
        v.clip[3] = w;
        const uint32_t codes = swFrustumCodes(v.clip) & kSideCodes;
        if (back) {
            CornerObject(back, v, *centre);
        } else {
            for (int i = 0; i < 4; ++i) v.object[i] = centre->object[i];
        }
        for (int i = 0; i < 4; ++i) v.eye[i] = centre->eye[i];
        v.fog = centre->fog;
        v.fogCoord = centre->fogCoord;
        for (int i = 0; i < 4; ++i) {
            v.color[i] = centre->color[i];
            v.backColor[i] = centre->backColor[i];
            v.secondaryColor[i] = centre->secondaryColor[i];
            v.backSecondaryColor[i] = centre->backSecondaryColor[i];
        }
        // With user planes the corner's own eye position comes from its
        // object position at the flush.
        v.flags = flags | codes | (centre->flags & kTakenOver & ~(back ? kSwValidEye : 0u));
        v.faceColor = v.color;
        // Replaced coordinates bypass the texture matrix and texture
        // generation: the other units' coordinates are completed now, and
        // the sprite's then written over them.
        if (sprites) swComplete(c, &v, kSwValidTexCoords);
        for (uint32_t u = 0; sprites >> u; ++u) {
            if (!((sprites >> u) & 1u)) continue;
            v.texCoord[u][0] = kCornerSign[k][0] > 0 ? 1.0f : 0.0f;
            v.texCoord[u][1] = kCornerSign[k][1] > 0 ? 1.0f : 0.0f;
        }
        b.clipOr |= codes;
        b.clipAnd &= codes;
    }
}

void swEnterPointQuadMode(GLContext* c) {
    GcPointState& p = c->gl.point;
    SwVertexBatch& b = c->sw.batch;
    if (!(p.flags & kPointFlagPrivateMode) || b.mode != GL_POINTS) return;
    DispatchTable& t = c->immediateTable;
    t.cells[kSlot_Vertex2fv] = dispCell(&swVertex2fvPointQuad);
    t.cells[kSlot_Vertex3fv] = dispCell(&swVertex3fvPointQuad);
    t.cells[kSlot_Vertex4fv] = dispCell(&swVertex4fvPointQuad);
    p.flags |= kPointFlagQuadActive;
    SwPipeState& s = c->sw;
    s.savedSequentialTable[0] = s.savedSequentialTable[1] = nullptr;
    // The mode's switch marks no validation, so the smooth proc is chosen
    // here from the state of this glBegin: smooth discs only when
    // rendering, feedback and selection see the quads.
    const bool smooth = (c->gl.enables & kEnablePointSmooth) && c->gl.renderMode == GL_RENDER;
    // A back end whose chip draws the smooth squares left its procedure
    // here when it picked the point procedures.
    const bool chipQuads = s.pointQuadProc && s.pointQuadProc != &swPointQuadSmooth;
    s.pointQuadProc = smooth ? (chipQuads ? s.pointQuadProc : &swPointQuadSmooth) : nullptr;
    if (s.pointQuadProc) {
        for (int k = 0; k < 2; ++k) {
            const SwBatchProc* table = b.sequentialTable[k];
            for (uint32_t m = 0; m < kSwModeCount; ++m) s.pointQuadTables[k][m] = table ? table[m] : nullptr;
            s.pointQuadTables[k][GL_QUADS] = s.pointQuadProc;
            s.savedSequentialTable[k] = table;
            b.sequentialTable[k] = s.pointQuadTables[k];
        }
    }
    b.mode = GL_QUADS;
}

void swLeavePointQuadMode(GLContext* c) {
    GcPointState& p = c->gl.point;
    if (!(p.flags & kPointFlagQuadActive)) return;
    SwPipeState& s = c->sw;
    DispatchTable& t = c->immediateTable;
    // Before any pick of the transform procs the generic entries stand there.
    t.cells[kSlot_Vertex2fv] = s.savedVertexEntries[0] ? s.savedVertexEntries[0] : dispCell(&swVertex2fv);
    t.cells[kSlot_Vertex3fv] = s.savedVertexEntries[1] ? s.savedVertexEntries[1] : dispCell(&swVertex3fv);
    t.cells[kSlot_Vertex4fv] = s.savedVertexEntries[2] ? s.savedVertexEntries[2] : dispCell(&swVertex4fv);
    SwVertexBatch& b = s.batch;
    for (int k = 0; k < 2; ++k) {
        if (b.sequentialTable[k] == s.pointQuadTables[k]) b.sequentialTable[k] = s.savedSequentialTable[k];
        s.savedSequentialTable[k] = nullptr;
    }
    p.flags &= ~kPointFlagQuadActive;
}
