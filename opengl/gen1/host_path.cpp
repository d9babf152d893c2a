#include "opengl/gen1/host_path.h"

#include <algorithm>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_math.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/dispatch/tables.h"
#include "opengl/gen1/dispatch_install.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/begin_end.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/swpipe/transform.h"
#include "opengl/swpipe/vertex_blend.h"

namespace {

constexpr uint32_t kDirtyPrimitiveGroups = 0x2 | 0x4 | 0x8;  // lines, polygons, points

constexpr uint32_t kFlatPolygonBits = 0xC0;
constexpr uint32_t kTclUnits = 3;

// Which attributes the open batch buffered: the others are the current values.
bool Buffered(const HwVertexBuffer& vb, uint32_t slot) {
    for (const AttribArrayRecord* r = vb.activeList; r; r = r->next)
        if (r->slot == slot) return true;
    return false;
}

const float* Entry(const HwVertexBuffer& vb, uint32_t array, uint32_t i) { return vb.arrays[array] + 4 * i; }

struct Sources {
    bool color, secondary, normal, texture[kTclUnits];
};

void Convert(GLContext* c, const HwVertexBuffer& vb, const Sources& s, const MatrixRecord& mvp, uint32_t i,
             SwVertex& v) {
    const float* p = Entry(vb, kHwArrayPosition, i);
    std::memcpy(v.object, p, sizeof v.object);
    const float* color = s.color ? Entry(vb, kHwArrayColor, i) : c->gl.currentColor;
    std::memcpy(v.color, color, sizeof v.color);
    std::memcpy(v.backColor, color, sizeof v.backColor);
    const float* secondary = s.secondary ? Entry(vb, kHwArraySecondaryColor, i) : c->gl.currentSecondaryColor;
    std::memcpy(v.secondaryColor, secondary, sizeof v.secondaryColor);
    std::memcpy(v.backSecondaryColor, secondary, sizeof v.backSecondaryColor);
    const float* normal = s.normal ? Entry(vb, kHwArrayNormal, i) : c->gl.cur.normal;
    std::memcpy(v.normal, normal, 3 * sizeof(float));
    for (uint32_t u = 0; u < kTclUnits; ++u) {
        const float* t = s.texture[u] ? Entry(vb, kHwArrayTexture0 + u, i) : c->gl.currentTexCoord[u];
        std::memcpy(v.texCoord[u], t, sizeof v.texCoord[u]);
    }
    v.fogCoord = c->gl.cur.fogCoord;
    // w = 1 is the common case: the three-component transform.
    const uint32_t n = p[3] == 1.0f ? 3 : 4;
    swTransformPoint(mvp, n, v.clip, v.object);
    const uint32_t codes = swFrustumCodes(v.clip);
    // A buffered vertex carries the edge flag set: the first one cleared
    // is what hands the batch over.
    v.flags = kSwFlagEdge | (n - 1) << kSwSizeCodeShift | kSwValidClip | codes;
    v.faceColor = v.color;
}

// The buffered vertices become the open host primitive's first ones.
void MoveBufferedVertices(GLContext* c) {
    HwVertexBuffer& vb = c->vertexBuffer;
    SwVertexBatch& b = c->sw.batch;
    const MatrixStackEntry* modelview = c->transform.modelviewStacks[0].top;
    const MatrixStackEntry* projection = c->transform.projectionStack.top;
    if (!b.vertices || !modelview || !projection) return;
    MatrixRecord mvp{};
    gcMatrixMultiply(&mvp, &modelview->matrix, &projection->matrix);
    Sources s{};
    s.color = Buffered(vb, kHwSlotColor);
    s.secondary = Buffered(vb, kHwSlotSecondaryColor);
    s.normal = vb.records[kHwSetBatch][kHwSlotNormal].hwStride != 0 || Buffered(vb, kHwSlotNormal);
    for (uint32_t u = 0; u < kTclUnits; ++u) s.texture[u] = Buffered(vb, kHwSlotTexture0 + u);
    const uint32_t count = std::min(vb.count, b.capacity);
    for (uint32_t i = 0; i < count; ++i) {
        SwVertex& v = b.vertices[b.vertexCount];
        Convert(c, vb, s, mvp, i, v);
        b.transformIndex |= swSizeCode(&v) == 1 ? 1u : swSizeCode(&v) == 2 ? 2u : 4u;
        b.clipOr |= v.flags & kSwClipCodeMask;
        b.clipAnd &= v.flags & kSwClipCodeMask;
        b.vertexCount += 1;
    }
    vb.count = 0;
}

void WriteSetupControl(GLContext* c) {
    HwImmediateWords& w = c->immediate;
    if ((w.setupControl & kFlatPolygonBits) == kFlatPolygonBits) return;
    w.setupControl |= kFlatPolygonBits;
    gen1ReserveCommandSpace(c, 2, 0);
    if (!c->cb.cursor) return;
    c->cb.cursor[0] = gen1reg::kSetupControl;
    c->cb.cursor[1] = w.setupControl;
    c->cb.cursor += 2;
}

}  // namespace

void hwMoveVerticesToSoftwarePipeline(GLContext* c) {
    // Only a first-generation record has the host-path switch: any other
    // context's next primitive simply opens on the host path.
    if (c->generation != 1) {
        c->immediateTable.cells[kSlot_Begin] = dispGenericTable.cells[kSlot_Begin];
        return;
    }
    Gen1Backend* b = gen1Backend(c);
    b->vertexPathDirty = 1;
    b->batchMovedToHost = 1;
    WriteSetupControl(c);
    const bool open = c->beginState == kBeginInside;
    gen1RemoveDispatch(c);
    if (open) {
        // The host primitive opens in the batch's mode and takes the
        // buffered vertices before the rest of the primitive arrives.
        c->beginState = kBeginOutsideValid;
        c->sw.beginReentry = 1;
        swBegin(c->vertexBuffer.mode);
    }
    if (c->gl.enables & kEnableVertexBlend) swPickVertexProcsBlend(c);
    else if (c->backend.pickVertexProcs) c->backend.pickVertexProcs(c);
    if (open) MoveBufferedVertices(c);
    // The chip takes this kind of primitive again once its state allows.
    c->sw.primitiveFallback = 1;
    c->validation.dirtyGroups2 |= kDirtyFullRevalidate;
    // The hardware passes consumed the primitive groups without the host
    // pipeline seeing them: its point, line and triangle procedures would
    // still be those of the state it last drew (a face now unfilled would
    // be filled).
    c->validation.dirtyGroups |= kDirtyPrimitiveGroups;
    c->validation.stateChanged = 1;
    if (c->backend.validateState) c->backend.validateState(c);
    if (open) c->beginState = kBeginInside;
}
