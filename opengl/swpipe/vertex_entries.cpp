/*
 * Stores each glVertex call as one vertex of the context's batch, with its clip position and
 * frustum codes, and does the same over a whole run for array draws. Both paths are templates over
 * the component count and the CPU form, and the CPU forms differ mainly in how they compare a
 * coordinate with w. A picker gathers one form's entries and range table into a set and hands it
 * to Install, which writes the dispatch cells only on the host path but fills the batch's stage
 * procs on either path. The codes gathered in clipOr and clipAnd describe the whole batch, so both
 * stores must keep them in step with the flags of each vertex.
 */
#include "opengl/swpipe/vertex_entries.h"

#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/cell.h"
#include "opengl/programs/vertex_executor.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/batch.h"
#include "opengl/swpipe/begin_end.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/prim_procs.h"
#include "opengl/swpipe/raster_clip.h"
#include "opengl/swpipe/stages.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/transform.h"
#include "opengl/swpipe/vertex_blend.h"

namespace {

// Program: the entries of the programmable path, which compute no clip
// position (the program gives it at the flush).
enum class Cpu { Default, X87, Sse, Now3d, Program };

// Copying the bytes reads the representation without breaking the aliasing rules, as a pointer
// cast would.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// With w not negative, |c| > w compares as the unsigned bit patterns; the
// coordinate's sign picks the side.
uint32_t X87Codes(const float* p) {
    const uint32_t w = Bits(p[3]);
    // With the sign bit set, w as an unsigned number would exceed the magnitude of each finite
    // coordinate and no code would be set, so this case, -0.0 included, goes to the general test.
    if (w & 0x80000000u) return swFrustumCodes(p);
    constexpr uint32_t kLow[3] = {kSwClipLeft, kSwClipBottom, kSwClipNear}, kHigh[3] = {kSwClipRight, kSwClipTop, kSwClipFar};
    uint32_t code = 0;
    for (int k = 0; k < 3; ++k) {
        const uint32_t c = Bits(p[k]);
        // Example: w = 1.0 is 0x3F800000 and x = -2.0 is 0xC0000000; without its sign x is
        // 0x40000000, which is greater, and the set sign picks kSwClipLeft. Equal magnitudes set
        // no code, so a point on a plane counts as inside.
        if ((c & 0x7FFFFFFFu) > w) code |= (c & 0x80000000u) ? kLow[k] : kHigh[k];
    }
    return code;
}

// Sign masks of (w - c) and (w + c) over the x, y, z lanes index the code bits.
constexpr uint32_t SideCodes(uint32_t mask, uint32_t x, uint32_t y, uint32_t z) {
    // Bit 0 stands for x, bit 1 for y and bit 2 for z: mask 5 gives the x and z codes together.
    return ((mask & 1) ? x : 0) | ((mask & 2) ? y : 0) | ((mask & 4) ? z : 0);
}
// Filled at compile time. Bit 3, the w lane, is ignored, so entries 8 to 15 repeat 0 to 7.
template <uint32_t X, uint32_t Y, uint32_t Z>
struct SideTable {
    uint32_t codes[16];
    constexpr SideTable() : codes() {
        for (uint32_t m = 0; m < 16; ++m) codes[m] = SideCodes(m, X, Y, Z);
    }
};
constexpr SideTable<kSwClipRight, kSwClipTop, kSwClipFar> kHighSide;
constexpr SideTable<kSwClipLeft, kSwClipBottom, kSwClipNear> kLowSide;

uint32_t SseCodes(const float* p) {
    const __m128 c = _mm_loadu_ps(p);
    const __m128 w = _mm_set1_ps(p[3]);
    // A negative w - c means c > w, the high side. For p = (3, 0, 0, 2) the differences are (-1,
    // 2, 2, 0), so the mask is 1 and the table gives kSwClipRight. The & 7 drops the w lane.
    const int high = _mm_movemask_ps(_mm_sub_ps(w, c)) & 7;
    // A negative w + c means c < -w, the low side. With a negative w a lane can be set in both
    // masks, and the vertex then carries both codes of that axis.
    const int low = _mm_movemask_ps(_mm_add_ps(w, c)) & 7;
    return kHighSide.codes[high] | kLowSide.codes[low];
}

// Paired greater-than tests, each result masked with its code bit.
uint32_t Now3dCodes(const float* p) {
    const float w = p[3];
    // Negating the coordinate turns the test against -w into a second greater-than. The tests are
    // strict, so a coordinate equal to w or -w sets nothing.
    const uint32_t pair[6] = {p[0] > w ? kSwClipRight : 0u, p[1] > w ? kSwClipTop : 0u,   -p[0] > w ? kSwClipLeft : 0u,
                              -p[1] > w ? kSwClipBottom : 0u, -p[2] > w ? kSwClipNear : 0u, p[2] > w ? kSwClipFar : 0u};
    return pair[0] | pair[1] | pair[2] | pair[3] | pair[4] | pair[5];
}

// The form is settled at compile time, so the per-vertex path has no branch on the CPU.
template <Cpu K>
uint32_t Codes(const float* p) {
    if constexpr (K == Cpu::X87) return X87Codes(p);
    else if constexpr (K == Cpu::Sse) return SseCodes(p);
    else if constexpr (K == Cpu::Now3d) return Now3dCodes(p);
    else return swFrustumCodes(p);
}

// Writes one vertex of N components into the next batch slot. The flags are assigned whole, so
// nothing of the slot's earlier use survives, while the batch's clip words and transformIndex only
// accumulate here.
template <uint32_t N, Cpu K>
void Store(const GLfloat* p) {
    GLContext* c = gcCurrentContext();
    SwVertexBatch& b = c->sw.batch;
    if (!b.vertices) return;
    // A full group is flushed before the slot is chosen, because the slot comes from vertexCount
    // as the flush leaves it.
    if (b.vertexCount >= kSwBatchGroup) swFlushBatch(c);
    SwVertex& v = b.vertices[b.vertexCount];
    b.vertexCount += b.advance;
    // Sizes gather as bits 1, 2 and 4. A batch holding two- and three-component vertices ends with
    // 3, the same size-mask form that indexes the range tables.
    b.transformIndex |= N == 2 ? 1u : N == 3 ? 2u : 4u;
    // The shift binds tighter than the OR, so the size code is N - 1: 1, 2 or 3. A program vertex
    // goes without kSwValidClip, as it has no clip position yet.
    v.flags = c->gl.currentEdgeFlag | (N - 1) << kSwSizeCodeShift | (K == Cpu::Program ? 0u : kSwValidClip);
    // The x87 form copies after the position; the order changes nothing seen.
    if constexpr (K != Cpu::X87) b.copier(c, &v);
    v.object[0] = p[0];
    v.object[1] = p[1];
    v.object[2] = N >= 3 ? p[2] : 0.0f;
    v.object[3] = N == 4 ? p[3] : 1.0f;
    if constexpr (K == Cpu::X87) b.copier(c, &v);
    if constexpr (K == Cpu::Program) {
        // Taken after the copier has run, as in the other forms, so that it follows the colour the
        // vertex ends up with.
        v.faceColor = v.color;
        return;
    }
    swTransformPoint(c->transform.modelviewStacks[0].top->combined, N, v.clip, v.object);
    const uint32_t codes = Codes<K>(v.clip);
    v.flags |= codes;
    v.faceColor = v.color;
    // A bit in clipOr means at least one vertex lies beyond that plane, a bit in clipAnd that all
    // of them do. Codes left and left|top give left|top in the first and left in the second.
    b.clipOr |= codes;
    b.clipAnd &= codes;
}

// A w of exactly 1 is the three-component vertex.
template <Cpu K>
void Store4(const GLfloat* p) {
    // Besides the cheaper transform, this keeps the four-component bit out of transformIndex: (x,
    // y, z, 1) adds 2, not 4.
    if (p[3] == 1.0f) return Store<3, K>(p);
    Store<4, K>(p);
}

// The range transform of an array draw: the fetched vertices of the run,
// each as the entry of its CPU form would store it (the edge flag from the
// edge-flag array when it is enabled, else the current one).
template <uint32_t N, Cpu K>
void RangeTransform(GLContext* c, SwVertexBatch* b) {
    // Assigned and not ORed as in Store, since the run has a single size; the clip words likewise
    // start afresh, OR from 0 and AND from all ones.
    b->transformIndex = N == 2 ? 1u : N == 3 ? 2u : 4u;
    b->clipOr = b->userClipOr = 0;
    b->clipAnd = b->userClipAnd = ~0u;
    const MatrixStackEntry* top = c->transform.modelviewStacks[0].top;
    if (!top) return;
    const bool edgeArray = (c->arrays.enabledArrays & kArrayBitEdgeFlag) != 0;
    for (uint32_t i = b->destStart; i < b->destStart + b->vertexCount; ++i) {
        SwVertex& v = b->vertices[i];
        if constexpr (N < 3) v.object[2] = 0.0f;
        if constexpr (N < 4) v.object[3] = 1.0f;
        swTransformPoint(top->combined, N, v.clip, v.object);
        const uint32_t codes = Codes<K>(v.clip);
        // The fetched edge bit must be read before the next statement replaces the flags.
        const uint32_t edge = edgeArray ? (v.flags & kSwFlagEdge) : c->gl.currentEdgeFlag;
        v.flags = edge | (N - 1) << kSwSizeCodeShift | kSwValidClip | codes;
        v.faceColor = v.color;
        b->clipOr |= codes;
        b->clipAnd &= codes;
    }
}

// The programmable form: the fetched vertices as the programmable entries
// would store them (with the program's further current inputs), then the
// program over the run for their clip positions and codes.
template <uint32_t N>
void RangeTransformProgram(GLContext* c, SwVertexBatch* b) {
    b->transformIndex = N == 2 ? 1u : N == 3 ? 2u : 4u;
    b->clipOr = b->userClipOr = 0;
    b->clipAnd = b->userClipAnd = ~0u;
    SwPipeState& s = c->sw;
    // Runs once, ahead of the per-vertex captures; both hooks are optional.
    if (s.programPrepare) s.programPrepare(c);
    const bool edgeArray = (c->arrays.enabledArrays & kArrayBitEdgeFlag) != 0;
    for (uint32_t i = b->destStart; i < b->destStart + b->vertexCount; ++i) {
        SwVertex& v = b->vertices[i];
        if constexpr (N < 3) v.object[2] = 0.0f;
        if constexpr (N < 4) v.object[3] = 1.0f;
        const uint32_t edge = edgeArray ? (v.flags & kSwFlagEdge) : c->gl.currentEdgeFlag;
        v.flags = edge | (N - 1) << kSwSizeCodeShift;
        v.faceColor = v.color;
        // Called when position, flags and face colour are already in the vertex.
        if (s.programCapture) s.programCapture(c, &v);
    }
    // Marks the whole run as still to be processed before the program is run over it.
    b->firstUnprocessed = b->destStart;
    b->unprocessedCount = b->vertexCount;
    swRunVertexProgramBatch(c, b);
}

template <Cpu K>
struct RangeSet {
    // Indexed by size mask, and the highest bit decides: mask 5, two- and four-component, takes
    // the four-component form. Mask 0 names no position and has no proc.
    static constexpr SwBatchProc kTable[kSwSizeMaskCount] = {
        nullptr, &RangeTransform<2, K>, &RangeTransform<3, K>, &RangeTransform<3, K>,
        &RangeTransform<4, K>, &RangeTransform<4, K>, &RangeTransform<4, K>, &RangeTransform<4, K>};
};
template <>
struct RangeSet<Cpu::Program> {
    static constexpr SwBatchProc kTable[kSwSizeMaskCount] = {
        nullptr, &RangeTransformProgram<2>, &RangeTransformProgram<3>, &RangeTransformProgram<3>,
        &RangeTransformProgram<4>, &RangeTransformProgram<4>, &RangeTransformProgram<4>, &RangeTransformProgram<4>};
};

// The pickers fill this by position, so the order of the fields matters; what they leave out takes
// the defaults below.
struct EntrySet {
    void (*v2)(const GLfloat*);
    void (*v3)(const GLfloat*);
    void (*v4)(const GLfloat*);
    SwBatchProc window;
    const SwBatchProc* rangeTransforms;
    void (*begin)(GLenum) = &swBegin;
    void (*end)() = &swEnd;
    const SwBatchProc* eyeTransforms = nullptr;  // null: the plain ones
    SwBatchProc normalProc = nullptr;            // null: by the normalise and rescale enables
};

const SwBatchProc kEyeTransforms[3] = {&swEyeTransform2, &swEyeTransform3, &swEyeTransform4};

// Normalising is tested first, so it wins when both enables are on.
SwBatchProc NormalProc(const GLContext* c) {
    if (c->gl.enables & kEnableNormalize) return &swTransformNormalsNormalize;
    if (c->gl.enables & kEnableRescaleNormal) return &swTransformNormalsRescale;
    return &swTransformNormals;
}

// GL_LINEAR, GL_EXP, anything else GL_EXP2; by coordinate source.
SwBatchProc FogProc(const GLContext* c) {
    const bool coord = c->gl.fog.coordSource == GL_FOG_COORDINATE;
    switch (c->gl.fog.mode) {
    case GL_LINEAR: return coord ? &swFogLinearCoord : &swFogLinearDepth;
    case GL_EXP: return coord ? &swFogExpCoord : &swFogExpDepth;
    default: return coord ? &swFogExp2Coord : &swFogExp2Depth;
    }
}

// Installs one set. The choices by enables are made here and stay in the batch until the next
// install.
void Install(GLContext* c, const EntrySet& e) {
    // On the host path the context's own table is the back-end table: a
    // generation's shared array-emitter table cannot take one context's entries.
    if (swOnHostPath(c)) {
        c->backendDispatch = &c->immediateTable;
        DispatchTable& t = c->immediateTable;
        t.cells[kSlot_Begin] = t.cells[kSlot_InternalBegin] = dispCell(e.begin);
        t.cells[kSlot_End] = dispCell(e.end);
        t.cells[kSlot_Vertex2fv] = dispCell(e.v2);
        t.cells[kSlot_Vertex3fv] = dispCell(e.v3);
        t.cells[kSlot_Vertex4fv] = dispCell(e.v4);
    }
    // From here on the batch is set up whether or not the context is on the host path.
    SwPipeState& s = c->sw;
    SwVertexBatch& b = s.batch;
    s.pendingFinisher = &swFinishPendingVertices;
    c->gl.lighting.inPrimitive = &swInPrimitiveProcs;
    for (uint32_t i = 0; i < 3; ++i) b.eyeTransform[i] = e.eyeTransforms ? e.eyeTransforms[i] : kEyeTransforms[i];
    b.windowProc = e.window;
    b.userClipProc = &swUserClipCodes;
    b.normalProc = e.normalProc ? e.normalProc : NormalProc(c);
    // With fog off the earlier proc stays in place.
    if (c->gl.enables & kEnableFog) b.fogProc = FogProc(c);
    b.rangeTransformTable = e.rangeTransforms;
    b.deferredStageTable = (c->gl.enables & kEnablePnTriangles) ? swDeferredStageTablePn : swDeferredStageTable;
    swPickPrimitiveTables(c);
    swPickAttributeCopier(c, &b);
}

}  // namespace

// Plain functions, because the dispatch cells take addresses of one fixed signature. The
// four-component entries go through Store4, so w = 1 is caught in each form.
void swVertex2fv(const GLfloat* v) { Store<2, Cpu::Default>(v); }
void swVertex3fv(const GLfloat* v) { Store<3, Cpu::Default>(v); }
void swVertex4fv(const GLfloat* v) { Store4<Cpu::Default>(v); }
void swVertex2fvX87(const GLfloat* v) { Store<2, Cpu::X87>(v); }
void swVertex3fvX87(const GLfloat* v) { Store<3, Cpu::X87>(v); }
void swVertex4fvX87(const GLfloat* v) { Store4<Cpu::X87>(v); }
void swVertex2fvSse(const GLfloat* v) { Store<2, Cpu::Sse>(v); }
void swVertex3fvSse(const GLfloat* v) { Store<3, Cpu::Sse>(v); }
void swVertex4fvSse(const GLfloat* v) { Store4<Cpu::Sse>(v); }
void swVertex2fv3dnow(const GLfloat* v) { Store<2, Cpu::Now3d>(v); }
void swVertex3fv3dnow(const GLfloat* v) { Store<3, Cpu::Now3d>(v); }
void swVertex4fv3dnow(const GLfloat* v) { Store4<Cpu::Now3d>(v); }
void swVertex2fvProgram(const GLfloat* v) { Store<2, Cpu::Program>(v); }
void swVertex3fvProgram(const GLfloat* v) { Store<3, Cpu::Program>(v); }
void swVertex4fvProgram(const GLfloat* v) { Store4<Cpu::Program>(v); }

const SwBatchProc* const swRangeTransformsX87 = RangeSet<Cpu::X87>::kTable;
const SwBatchProc* const swRangeTransformsSse = RangeSet<Cpu::Sse>::kTable;
const SwBatchProc* const swRangeTransforms3dnow = RangeSet<Cpu::Now3d>::kTable;
const SwBatchProc* const swRangeTransformsProgram = RangeSet<Cpu::Program>::kTable;

void swPickVertexProcsX87(GLContext* c) {
    Install(c, {&swVertex2fvX87, &swVertex3fvX87, &swVertex4fvX87, &swWindowCoords, swRangeTransformsX87});
}
// The one set here with a window proc of its own; the others share swWindowCoords.
void swPickVertexProcsSSE(GLContext* c) {
    Install(c, {&swVertex2fvSse, &swVertex3fvSse, &swVertex4fvSse, &swWindowCoordsSse, swRangeTransformsSse});
}
void swPickVertexProcs3DNow(GLContext* c) {
    Install(c, {&swVertex2fv3dnow, &swVertex3fv3dnow, &swVertex4fv3dnow, &swWindowCoords, swRangeTransforms3dnow});
}

// The program's state is fetched for the host run first (the front end's
// hook; empty until a back end fills it).
void swPickVertexProcsProgram(GLContext* c) {
    if (BackendProc fetch = c->backend.vertexProgramHooks[kVertexProgramFetchBoundState]) fetch(c);
    Install(c, {&swVertex2fvProgram, &swVertex3fvProgram, &swVertex4fvProgram, &swWindowCoords,
                swRangeTransformsProgram, &swBeginProgram, &swEndProgram});
}

// The higher bit is tested first: a feature word of 0x6 has both and gets SSE, and 0 gets x87.
SwPickerProc swSelectVertexPicker(uint32_t cpuFeatures) {
    if (cpuFeatures & 0x4) return &swPickVertexProcsSSE;
    if (cpuFeatures & 0x2) return &swPickVertexProcs3DNow;
    return &swPickVertexProcsX87;
}

// A null eyeTransforms or normalProc in the set falls back to the plain choice in Install.
void swInstallVertexProcs(GLContext* c, const SwVertexProcSet& set) {
    Install(c, {set.v2, set.v3, set.v4, set.window, set.rangeTransforms, &swBegin, &swEnd, set.eyeTransforms,
                set.normalProc});
}

void swPickVertexProcs(GLContext* c) {
    if (swVertexProgramOn(c)) return swPickVertexProcsProgram(c);
    if (c->gl.enables & kEnableVertexBlend) return swPickVertexProcsBlend(c);
    // Without a back-end picker nothing is installed, and the procs already there stay.
    if (c->backend.pickVertexProcs) c->backend.pickVertexProcs(c);
}

bool swOnHostPath(const GLContext* c) { return !c->options.hwVertexPathEnabled || c->draw.softwarePathNeeded; }
