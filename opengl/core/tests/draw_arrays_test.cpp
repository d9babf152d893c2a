// Draw-call validation and array drawing: argument checks, where a draw goes
// (the generation's emitter cell, the software batch, or element by element
// through the own table), the batch draws that must fall back to emulation,
// the element order of glArrayElement and the display-list compile forms.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/draw_arrays.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/selection.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/tests/recording_array_paths.h"
#include "opengl/tests/recording_display_lists.h"
#include "opengl/tests/recording_swpipe.h"
#include "platform/opengl32/gl_exports.h"

namespace {

// What the own immediate table was asked to do: glBegin (B, mode), glArrayElement
// (E, index), glEnd (N), glDrawArrays (D, first; count in extra).
struct OwnCall {
    // glDrawElements is recorded as well, as L with its count in value. An operation that leaves
    // extra at 0 compares equal to a two-member initialiser such as {'E', 4}.
    char op;
    int64_t value;
    int64_t extra = 0;
    bool operator==(const OwnCall&) const = default;
};
std::vector<OwnCall> g_own;
int g_validations = 0;

void OwnBegin(GLenum mode) { g_own.push_back({'B', mode}); }
void OwnElement(GLint i) { g_own.push_back({'E', i}); }
void OwnEnd() { g_own.push_back({'N', 0}); }
void OwnDrawArrays(GLenum, GLint first, GLsizei count) { g_own.push_back({'D', first, count}); }
void OwnDrawElements(GLenum, GLsizei count, GLenum, const GLvoid*) { g_own.push_back({'L', count}); }
// Counts the pass and then clears the pending state as a real validation would, which is why tests
// can expect kBeginOutsideValid after a draw.
void CountValidation(GLContext* c) {
    ++g_validations;
    gcClearValidation(c);
}

// Builds the log that an element by element draw must leave: one glBegin, one glArrayElement for
// each index in the order given, and one glEnd. Emulated(GL_TRIANGLES, {2, 3, 4}) is B, E2, E3,
// E4, N.
std::vector<OwnCall> Emulated(GLenum mode, std::vector<int64_t> elements) {
    std::vector<OwnCall> v{{'B', mode}};
    for (int64_t e : elements) v.push_back({'E', e});
    v.push_back({'N', 0});
    return v;
}

// The count consecutive element numbers starting at first: Elements(50, 60) runs from 50 to 109.
std::vector<int64_t> Elements(int64_t first, int64_t count) {
    std::vector<int64_t> v;
    for (int64_t i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}

float g_positions[128 * 3];

// A bare current context with array and draw state, the recording own
// table, a recording Gen3 back-end table and a counting validation pass.
class DrawContext : public BareContext {
public:
    explicit DrawContext(uint32_t generation = 3, bool hwPath = false) {
        GLContext* c = get();
        c->ws = icdWindowSystemProcs;
        // The context gets its own copy of the generic table, so the recording cells set below do
        // not reach the shared table or another context.
        c->immediateTable = dispGenericTable;
        DispatchTable& own = c->immediateTable;
        own.cells[kSlot_Begin] = dispCell(&OwnBegin);
        own.cells[kSlot_ArrayElement] = dispCell(&OwnElement);
        own.cells[kSlot_End] = dispCell(&OwnEnd);
        own.cells[kSlot_DrawArrays] = dispCell(&OwnDrawArrays);
        own.cells[kSlot_DrawElements] = dispCell(&OwnDrawElements);
        c->limits.maxVertexUnits = 4;
        c->limits.maxTextureUnits = 8;
        for (float& r : c->limits.framebufferColorRange) r = 1.0f;
        c->gl.polygon.frontMode = c->gl.polygon.backMode = GL_FILL;
        gcInitArrayState(c);
        gcInitDrawState(c);
        c->generation = generation;
        c->options.hwVertexPathEnabled = hwPath ? 1 : 0;
        // The recording table is that of generation 3 whatever generation the context claims, so
        // the generation argument changes only the routing decision, not the table that records
        // the call.
        c->backendDispatch = hwRecordingEmitterTable(3);
        c->backend.validateState = &CountValidation;
        // All three components of a vertex equal its element number, so object[0] of a batch
        // vertex tells which element was fetched into it.
        for (int i = 0; i < 128 * 3; ++i) g_positions[i] = static_cast<float>(i / 3);
        // These logs are shared by the whole process. Clearing them here gives each DrawContext an
        // empty start, but a second one built in the same test also erases what the first
        // recorded.
        g_own.clear();
        g_validations = 0;
        hwArrayEmitterLog() = ArrayEmitterLog{};
        swRenderLog() = SwRenderLog{};
        dlLog().clear();
    }
    // Runs before the base class destructor, so the draw state is freed while the context still
    // exists and is still current.
    ~DrawContext() { gcFreeDrawState(get()); }
    // Positions x = element number, bound as validation would bind them.
    void Positions() {
        // The last call works out which arrays a draw reads from the pointers and enables set
        // before it. A test that changes an enable afterwards has to call
        // gcComputeNeededAttributes again.
        gcVertexPointer(3, GL_FLOAT, 0, g_positions);
        gcEnableClientState(GL_VERTEX_ARRAY);
        gcComputeNeededAttributes(get());
    }
    SwVertexBatch& batch() { return get()->sw.batch; }
    // Covers the three places a draw can end up: the own table, the software batch and the emitter
    // cell.
    bool NothingDrawn() { return g_own.empty() && swRenderLog().calls == 0 && hwArrayEmitterLog().calls == 0; }
};

// Picks out the index copy by its element size of four bytes and passes other requests on, so the
// batch itself can still be allocated.
void* FailIndexCopies(size_t count, size_t size) {
    return size == sizeof(uint32_t) ? nullptr : icdAlloc(count, size);
}

// Refuses any block larger than the batch's first one: the batch cannot grow.
void* FailBatchGrowth(size_t count, size_t size) {
    // The allowance is the first batch's vertices plus the alignment padding. A request of exactly
    // that size still succeeds and a larger one returns null.
    return count * size > kSwBatchInitial * sizeof(SwVertex) + kSwBatchAlignment ? nullptr : icdAlloc(count, size);
}

}  // namespace

TEST(DrawArrays, RefusedCallsDrawNothingAndKeepTheFirstError) {
    struct Row {
        const char* name;
        bool inside;  // between glBegin and glEnd
        GLenum mode;
        GLint first;
        GLsizei count;
        GLenum error;
    };
    constexpr Row kRows[] = {
        {"mode past polygon", false, GL_POLYGON + 1, 0, 3, GL_INVALID_ENUM},
        {"negative first", false, GL_TRIANGLES, -1, 5, GL_INVALID_VALUE},
        {"negative count", false, GL_TRIANGLES, 0, -1, GL_INVALID_VALUE},
        {"value before enum", false, GL_POLYGON + 1, -1, 3, GL_INVALID_VALUE},
        {"inside begin", true, GL_TRIANGLES, 0, 3, GL_INVALID_OPERATION},
        {"count zero", false, GL_TRIANGLES, 0, 0, 0},
    };
    // Each row gets a new context, so no recorded error or begin state carries over from the row
    // before it.
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        DrawContext c;
        c.Positions();
        if (r.inside) c->beginState = kBeginInside;
        gcDrawArrays(r.mode, r.first, r.count);
        // This call is itself refused, for its negative first. For the row with a bad mode the
        // recorded error must stay GL_INVALID_ENUM, not become GL_INVALID_VALUE.
        if (r.error) gcDrawArrays(GL_TRIANGLES, -2, 1);  // a second error must not replace the first
        // The error is read from outside the begin state, because glGetError is not a legal call
        // between glBegin and glEnd.
        if (r.inside) c->beginState = kBeginOutsideValid;
        EXPECT_EQ(gcGetError(), r.error);
        EXPECT_TRUE(c.NothingDrawn());
    }
}

TEST(DrawArrays, PendingValidationOnTheHardwarePathGoesToTheEmitterCell) {
    DrawContext c(3, true);
    c.Positions();
    // With validation pending and the hardware path enabled, the draw first validates once and is
    // then handed to the back end's cell with its arguments unchanged.
    c->beginState = kBeginNeedsValidation;
    gcDrawArrays(GL_TRIANGLES, 2, 3);
    EXPECT_EQ(g_validations, 1);
    // A reference to the log's latest record, so its contents change with the next draw. The
    // checks through it have to stay ahead of the gcDrawElements call below.
    const ArrayEmitterCall& e = hwArrayEmitterLog().last;
    EXPECT_EQ(hwArrayEmitterLog().calls, 1u);
    EXPECT_EQ(e.generation, 3u);
    EXPECT_EQ(e.slot, 310u);
    EXPECT_EQ(e.mode, GL_TRIANGLES);
    EXPECT_EQ(e.first, 2);
    EXPECT_EQ(e.count, 3);
    EXPECT_TRUE(g_own.empty());
    EXPECT_EQ(c->beginState, kBeginOutsideValid);

    const GLushort indices[] = {1, 2, 3};
    // The previous draw left the state valid, and a valid state would not take this route, so it
    // is made pending again.
    c->beginState = kBeginNeedsValidation;
    gcDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
    EXPECT_EQ(hwArrayEmitterLog().last.slot, 311u);
    EXPECT_EQ(hwArrayEmitterLog().last.indices, indices);

    // Once the back end asks for the software path the draw stays here.
    c->draw.softwarePathNeeded = 1;
    c->beginState = kBeginNeedsValidation;
    gcDrawArrays(GL_TRIANGLES, 2, 3);
    // The count stays at the 2 reached by the earlier draws, while the software renderer sees its
    // first call.
    EXPECT_EQ(hwArrayEmitterLog().calls, 2u);
    EXPECT_EQ(swRenderLog().calls, 1u);
}

TEST(DrawArrays, MultiDrawsGoToTheEmitterOnEveryGeneration) {
    const GLint firsts[] = {0, 5, 9};
    const GLsizei counts[] = {3, 0, 4};
    const GLushort idx[] = {0, 1, 2};
    const GLvoid* lists[] = {idx, idx, idx};
    for (uint32_t generation : {1u, 2u, 3u}) {
        SCOPED_TRACE(generation);
        // The hardware path is off here, yet a multi-draw with validation pending still goes to
        // the emitter. The single draws above were tested with that option on.
        DrawContext c(generation, false);
        c->beginState = kBeginNeedsValidation;
        gcMultiDrawArraysEXT(GL_TRIANGLES, firsts, counts, 3);
        EXPECT_EQ(hwArrayEmitterLog().last.slot, 487u);
        EXPECT_EQ(hwArrayEmitterLog().last.firsts, firsts);
        c->beginState = kBeginNeedsValidation;
        gcMultiDrawElementsEXT(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, 3);
        EXPECT_EQ(hwArrayEmitterLog().last.slot, 488u);
        // One validation for each multi-draw, not one for each primitive in it.
        EXPECT_EQ(g_validations, 2);
        EXPECT_TRUE(g_own.empty());
    }
    // With state valid each non-empty primitive is one own-table draw.
    DrawContext c;
    gcMultiDrawArraysEXT(GL_TRIANGLES, firsts, counts, 3);
    gcMultiDrawElementsEXT(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, 3);
    // The middle primitive has a count of 0 and is skipped, so the two calls leave four draws. The
    // second glDrawArrays starts at 9, the third entry of firsts, which shows that skipping does
    // not shift the pairing of firsts and counts.
    const std::vector<OwnCall> expected = {{'D', 0, 3}, {'D', 9, 4}, {'L', 3}, {'L', 4}};
    EXPECT_EQ(g_own, expected);
    // A negative primitive count is a value error, whereas a signed index type is an enum error.
    // Reading the error after each call clears it for the next check.
    gcMultiDrawArraysEXT(GL_TRIANGLES, firsts, counts, -1);
    EXPECT_EQ(gcGetError(), GL_INVALID_VALUE);
    gcMultiDrawElementsEXT(GL_TRIANGLES, counts, GL_SHORT, lists, 3);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
}

TEST(DrawArrays, FirstGenerationHardwarePathIsEmulated) {
    DrawContext c(1, true);
    c.Positions();
    // The state is already valid, so the draw reaches the generic code, which issues count
    // elements starting at first: 2, 3 and 4.
    gcDrawArrays(GL_TRIANGLES, 2, 3);
    EXPECT_EQ(g_own, Emulated(GL_TRIANGLES, {2, 3, 4}));
    EXPECT_EQ(swRenderLog().calls, 0u);
}

TEST(DrawArrays, SoftwarePathFillsTheBatchFromTheFirstElement) {
    DrawContext c;
    c.Positions();
    // The batch is filled from position 0 with elements 7 to 12, so batch vertex 5 holds element
    // 12 and drawing starts at vertex 0. The arrays give three components, and the fourth is
    // filled in as 1.
    gcDrawArrays(GL_TRIANGLES, 7, 6);
    ASSERT_EQ(swRenderLog().calls, 1u);
    EXPECT_EQ(swRenderLog().last.firstVertex, 0u);
    EXPECT_EQ(swRenderLog().last.drawCount, 6u);
    EXPECT_EQ(c.batch().vertices[0].object[0], 7.0f);
    EXPECT_EQ(c.batch().vertices[5].object[0], 12.0f);
    EXPECT_EQ(c.batch().vertices[5].object[3], 1.0f);
    EXPECT_TRUE(g_own.empty());

    // With the vertex array off nothing is fetched: every element still
    // goes through the own table so the current attributes change.
    gcDisableClientState(GL_VERTEX_ARRAY);
    gcComputeNeededAttributes(c.get());
    // The software renderer is not involved this time; the own table gets elements 0 and 1 between
    // glBegin and glEnd.
    gcDrawArrays(GL_TRIANGLES, 0, 2);
    EXPECT_EQ(g_own, Emulated(GL_TRIANGLES, {0, 1}));
}

// glBegin/glEnd share the batch and leave in its transform index the OR of
// every vertex size they stored (2 | 4 after glVertex3f and glVertex4f); an
// array draw that follows without a new validation transforms by the
// array's own size.
TEST(DrawArrays, BatchTakesTheArraysSizeAfterMixedImmediateVertices) {
    DrawContext c;
    c.Positions();
    // Sets up the leftover value 6. The draw has to replace it with 2, since merging the array's
    // size into it would leave 6.
    c.batch().transformIndex = 2 | 4;
    gcDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(swRenderLog().calls, 1u);
    EXPECT_EQ(c.batch().transformIndex, 2u) << "three components";
}

TEST(DrawArrays, LockedArraysDrawFromTheBatchOnlyInsideTheLock) {
    DrawContext c;
    c.Positions();
    // Locks elements 0 to 99. A draw of 60 starting at 50 needs elements up to 109, so it cannot
    // be served from the batch and is emulated.
    gcLockArraysEXT(0, 100);
    c->arrays.arrayFlags |= ARRAY_FLAG_LOCK_STALE;
    gcDrawArrays(GL_TRIANGLES, 50, 60);
    EXPECT_EQ(g_own, Emulated(GL_TRIANGLES, Elements(50, 60)));
    EXPECT_EQ(swRenderLog().calls, 0u);

    g_own.clear();
    // Elements 50 to 99 just fit the lock. The stale flag makes this draw load all 100 locked
    // elements and not only its own 50, so batch positions equal element numbers and drawing
    // starts at vertex 50. Loading clears the flag.
    gcDrawArrays(GL_TRIANGLES, 50, 50);
    ASSERT_EQ(swRenderLog().calls, 1u);
    EXPECT_EQ(swRenderLog().last.firstVertex, 50u);
    EXPECT_EQ(swRenderLog().last.drawCount, 50u);
    EXPECT_EQ(c.batch().vertexCount, 100u);
    EXPECT_EQ(c.batch().vertices[50].object[0], 50.0f);
    EXPECT_FALSE(c->arrays.arrayFlags & ARRAY_FLAG_LOCK_STALE);
    // Drawn again from the same batch, not fetched again.
    const uint32_t transforms = swRenderLog().transforms;
    // The elements differ from those of the previous draw but are inside the lock. With the flag
    // clear, the transformed vertices are used again and the transform count does not move.
    gcDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(swRenderLog().transforms, transforms);
    EXPECT_TRUE(g_own.empty());
}

TEST(DrawRangeElements, FillsTheRangeAndDrawsRebasedIndices) {
    DrawContext c;
    c.Positions();
    const GLushort indices[] = {10, 15, 20};
    // Both ends of the range count, so 10 to 20 loads 11 vertices. Each index is then reduced by
    // start to give its batch position: 10, 15 and 20 become 0, 5 and 10.
    gcDrawRangeElements(GL_TRIANGLES, 10, 20, 3, GL_UNSIGNED_SHORT, indices);
    EXPECT_EQ(gcGetError(), 0u);
    ASSERT_EQ(swRenderLog().calls, 1u);
    EXPECT_EQ(c.batch().vertexCount, 11u);
    EXPECT_EQ(c.batch().vertices[0].object[0], 10.0f);
    EXPECT_EQ(c.batch().vertices[10].object[0], 20.0f);
    EXPECT_EQ(swRenderLog().last.indexCount, 3u);
    EXPECT_EQ(swRenderLog().last.indices[0], 0u);
    EXPECT_EQ(swRenderLog().last.indices[1], 5u);
    EXPECT_EQ(swRenderLog().last.indices[2], 10u);
    EXPECT_TRUE(g_own.empty());
}

// A batch draw that could read outside what the batch holds, or that cannot
// get its memory, still draws: element by element from the caller's indices.
TEST(DrawRangeElements, UnsafeBatchDrawsAreEmulated) {
    // The setUp function runs after the arrays are bound, so a replaced allocator affects only
    // what the draw itself requests.
    struct Row {
        const char* name;
        GLuint start, end;
        std::vector<GLuint> indices;
        void (*setUp)(DrawContext&);
    };
    // Index 25 would be batch position 15 of only 11 vertices, and 9 - 10 would wrap to a huge
    // unsigned position. For the full range, end - start + 1 is 2^32, which is 0 in 32 bits. The
    // range 10 to 100 needs 91 vertices, more than the refusing allocator lets the batch hold. The
    // lock covers 0 to 39, so index 50 is outside it.
    const Row rows[] = {
        {"index past end", 10, 20, {10, 25, 20}, [](DrawContext&) {}},
        {"index before start", 10, 20, {9, 10, 11}, [](DrawContext&) {}},
        {"range of 2^32 elements", 0, 0xFFFFFFFFu, {0, 1, 2}, [](DrawContext&) {}},
        {"batch cannot grow", 10, 100, {10, 11, 12}, [](DrawContext& c) { c->ws.alloc = &FailBatchGrowth; }},
        {"index copy not allocated", 10, 20, {10, 11, 12}, [](DrawContext& c) { c->ws.alloc = &FailIndexCopies; }},
        {"locked, index outside the lock", 10, 20, {10, 50, 12},
         [](DrawContext&) { gcLockArraysEXT(0, 40); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DrawContext c;
        c.Positions();
        r.setUp(c);
        gcDrawRangeElements(GL_TRIANGLES, r.start, r.end, 3, GL_UNSIGNED_INT, r.indices.data());
        // Falling back is not an error for the caller: the triangle is still issued, with the
        // original indices and not the rebased ones.
        EXPECT_EQ(gcGetError(), 0u);
        EXPECT_EQ(swRenderLog().calls, 0u);
        EXPECT_EQ(g_own, Emulated(GL_TRIANGLES, {r.indices[0], r.indices[1], r.indices[2]}));
    }
}

TEST(DrawElements, ChecksThenEmulatesOrDrawsTheLockedBatch) {
    DrawContext c;
    c.Positions();
    const GLushort indices[] = {3, 1, 2};
    // The bad type is recorded first, so the negative count of the next call cannot replace it.
    // The third call has both faults at once and therefore shows the order of the checks.
    gcDrawElements(GL_TRIANGLES, 3, GL_SHORT, indices);
    gcDrawElements(GL_TRIANGLES, -1, GL_UNSIGNED_SHORT, indices);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
    gcDrawElements(GL_TRIANGLES, -1, GL_SHORT, indices);
    EXPECT_EQ(gcGetError(), GL_INVALID_VALUE) << "count is checked before the type";
    EXPECT_TRUE(c.NothingDrawn());

    gcDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
    EXPECT_EQ(g_own, Emulated(GL_TRIANGLES, {3, 1, 2})) << "not locked: through the own table";

    g_own.clear();
    // The lock covers elements 1 to 10, so the batch starts at element 1. Indices 3, 1 and 2
    // become positions 2, 0 and 1.
    gcLockArraysEXT(1, 10);
    c->arrays.arrayFlags |= ARRAY_FLAG_LOCK_STALE;
    gcDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
    ASSERT_EQ(swRenderLog().calls, 1u);
    EXPECT_EQ(swRenderLog().last.indices[0], 2u) << "batch position index - lockFirst";
    EXPECT_EQ(swRenderLog().last.indices[1], 0u);
    EXPECT_EQ(c.batch().vertices[0].object[0], 1.0f);
    EXPECT_TRUE(g_own.empty());
}

TEST(DrawElements, ElementArrayDraws) {
    DrawContext c;
    c.Positions();
    // With the element array disabled the two entry points differ: this one raises
    // GL_INVALID_OPERATION, while the range form below falls back to glDrawArrays. Its range of 0
    // to 5 plays no part in that fallback.
    gcDrawElementArrayKVL(GL_TRIANGLES, 3);
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    gcDrawRangeElementArrayKVL(GL_TRIANGLES, 0, 5, 3);
    const std::vector<OwnCall> drawArrays = {{'D', 0, 3}};
    EXPECT_EQ(g_own, drawArrays) << "disabled: glDrawArrays(mode, 0, count)";

    g_own.clear();
    const GLubyte indices[] = {4, 0, 6};
    // Once a pointer is set and the array enabled, the indices come from the element array. With
    // no lock they are emulated in the order stored: 4, 0, 6.
    gcElementPointerKVL(GL_UNSIGNED_BYTE, indices);
    gcEnableClientState(GL_ELEMENT_ARRAY_KVL);
    gcDrawElementArrayKVL(GL_TRIANGLES, 3);
    EXPECT_EQ(gcGetError(), 0u);
    EXPECT_EQ(g_own, Emulated(GL_TRIANGLES, {4, 0, 6}));
}

TEST(ArrayElement, EachEnabledArrayReachesTheOwnTableInOrder) {
    // Static so that the lambdas below can reach it without a capture; only a captureless lambda
    // converts to the function pointer that a cell takes.
    static std::vector<std::pair<uint32_t, const void*>> calls;
    calls.clear();
    DrawContext c;
    DispatchTable& own = c->immediateTable;
    // The normal array is expected at this cell as a vertex stream call, not at a normal call.
    own.cells[428] = dispCell(+[](GLenum stream, const GLfloat* v) { calls.push_back({stream, v}); });
    own.cells[36] = dispCell(+[](const GLubyte* v) { calls.push_back({36, v}); });
    own.cells[366] = dispCell(+[](GLenum unit, const GLfloat* v) { calls.push_back({unit, v}); });
    own.cells[137] = dispCell(+[](const GLfloat* v) { calls.push_back({137, v}); });
    const float normals[12] = {};
    const GLubyte colours[16] = {};
    const float tex[8] = {};
    gcVertexPointer(3, GL_FLOAT, 0, g_positions);
    gcNormalPointer(GL_FLOAT, 0, normals);
    gcColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    // Must come before gcTexCoordPointer and before the texture array is enabled, since both act
    // on the client's active unit. It is why the expected call names GL_TEXTURE1.
    c->arrays.clientActiveTexture = 1;
    gcTexCoordPointer(2, GL_FLOAT, 0, tex);
    for (GLenum a : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY})
        gcEnableClientState(a);
    // Each address is the array's start plus two tightly packed elements: 2 * 3 floats for normals
    // and positions, 2 * 4 bytes for colours and 2 * 2 floats for texture coordinates. The
    // position comes last because it completes the vertex and takes the attributes sent before it.
    gcArrayElement(2);
    const std::vector<std::pair<uint32_t, const void*>> expected = {
        {GL_VERTEX_STREAM0_KVL, normals + 6}, {36, colours + 8}, {GL_TEXTURE1, tex + 4}, {137, g_positions + 6}};
    EXPECT_EQ(calls, expected);
}

// Key: the range asked for; the elements issued, each as its colour and
// then its position (the position completes the vertex).
struct ElementRangeCase {
    // The end is exclusive, so 2 to 5 issues elements 2, 3 and 4. A range whose end equals or
    // precedes its first element issues nothing.
    GLint first, end;
    std::vector<int> elements;
};

TEST(ArrayElementRange, IssuesEachElementOfTheRangeInOrder) {
    static std::vector<std::pair<uint32_t, const void*>> calls;
    DrawContext c;
    DispatchTable& own = c->immediateTable;
    own.cells[36] = dispCell(+[](const GLubyte* v) { calls.push_back({36, v}); });
    own.cells[137] = dispCell(+[](const GLfloat* v) { calls.push_back({137, v}); });
    const GLubyte colours[8 * 4] = {};
    gcVertexPointer(3, GL_FLOAT, 0, g_positions);
    gcColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    gcEnableClientState(GL_VERTEX_ARRAY);
    gcEnableClientState(GL_COLOR_ARRAY);
    const ElementRangeCase cases[] = {
        {0, 1, {0}}, {2, 5, {2, 3, 4}}, {3, 3, {}}, {5, 2, {}},
    };
    for (const ElementRangeCase& k : cases) {
        SCOPED_TRACE(testing::Message() << k.first << ".." << k.end);
        calls.clear();
        // Takes the array state directly and sends no glBegin or glEnd, so the caller has to
        // supply them.
        gcArrayElementRange(&c->arrays, k.first, k.end);
        std::vector<std::pair<uint32_t, const void*>> expected;
        for (int e : k.elements) {
            expected.push_back({36, colours + 4 * e});
            expected.push_back({137, g_positions + 3 * e});
        }
        EXPECT_EQ(calls, expected);
    }
}

TEST(DisplayList, CompileFormsRecordImmediateCallsAndDeferErrors) {
    DrawContext c;
    c.Positions();
    // Records four entries: begin, the positions of elements 1 and 2, and end. The two refused
    // calls after it add one error record each and no begin or end, which makes six in total.
    dlDrawArrays(GL_TRIANGLES, 1, 2);
    dlDrawArrays(GL_TRIANGLES, -1, 2);
    dlDrawElements(GL_POLYGON + 1, 1, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(gcGetError(), 0u) << "nothing is raised while compiling";
    const DlLog& log = dlLog();
    ASSERT_EQ(log.count, 6u);
    EXPECT_EQ(log.records[0].op, DlOp::Begin);
    EXPECT_EQ(log.records[0].value, GL_TRIANGLES);
    EXPECT_EQ(log.records[1].op, DlOp::Element);
    EXPECT_EQ(log.records[1].value, 137u) << "glVertex3fv";
    // The record keeps the address inside the caller's array. Element 1 lies three floats from its
    // start and element 2 lies six.
    EXPECT_EQ(log.records[1].address, g_positions + 3);
    EXPECT_EQ(log.records[2].address, g_positions + 6);
    EXPECT_EQ(log.records[3].op, DlOp::End);
    EXPECT_EQ(log.records[4].op, DlOp::Error);
    EXPECT_EQ(log.records[4].value, GL_INVALID_VALUE);
    EXPECT_EQ(log.records[5].value, GL_INVALID_ENUM);
}

TEST(NeededAttributes, StateDecidesTheAttributesAndEmulation) {
    struct Row {
        const char* name;
        void (*setUp)(GLContext*);
        uint32_t mask;
        bool emulate;
    };
    // The masks are relative to the plain case. Lighting replaces 0x10000 with 0x4, and texture
    // unit n adds 0x10 << n, so unit 2 gives 0x40 and all eight units give 0xFF0. Colour material
    // needs the same attributes as plain lighting and differs only in asking for emulation. The
    // edge flag row likewise keeps the plain mask.
    const Row rows[] = {
        {"plain", [](GLContext*) {}, 0x1 | 0x10000, false},
        {"lit", [](GLContext* c) { c->gl.enables |= kEnableLighting; }, 0x1 | 0x4, false},
        {"colour material", [](GLContext* c) { c->gl.enables |= kEnableLighting | kEnableColorMaterial; }, 0x5, true},
        {"texture unit 2", [](GLContext* c) { c->gl.en.textureEnables[2] = kTexEnable2D; }, 0x1 | 0x10000 | 0x40,
         false},
        {"feedback takes every unit", [](GLContext* c) { c->gl.renderMode = GL_FEEDBACK; },
         0x1 | 0x4 | 0x10000 | 0xFF0, false},
        {"lines with edge flags", [](GLContext* c) {
             c->gl.polygon.frontMode = GL_LINE;
             c->arrays.enabledArrays |= kArrayBitEdgeFlag;
         }, 0x1 | 0x10000, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DrawContext c;
        // Runs on top of DrawContext's defaults: filled polygons and limits of four vertex units
        // and eight texture units.
        r.setUp(c.get());
        gcComputeNeededAttributes(c.get());
        EXPECT_EQ(c->draw.neededAttribMask, r.mask);
        EXPECT_EQ((c->arrays.arrayFlags & ARRAY_FLAG_EMULATE) != 0, r.emulate);
        EXPECT_TRUE(c->arrays.arrayFlags & ARRAY_FLAG_LOCK_STALE) << "bound again";
    }
}

// The same checks as an application meets them, through the exports.
class DrawEntries : public hlxtest::GlEntryTest {};

// Each glGetError returns and clears the error of the draw before it, so the final 0 shows that an
// empty draw raises nothing.
TEST_F(DrawEntries, ErrorsThroughTheSystemLibrary) {
    ASSERT_TRUE(Start());
    glDrawArrays(GL_POLYGON + 1, 0, 3);
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    glDrawArrays(GL_TRIANGLES, -1, 5);
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
    glDrawArrays(GL_TRIANGLES, 0, 0);
    EXPECT_EQ(glGetError(), 0u);
}

// The first draw after a state change goes to the generation's cell before
// the generic type step; the shipped entry behind it makes the same checks,
// so the bad type is reported on that draw and not only on the next.
TEST_F(DrawEntries, BadTypeOnTheFirstDrawAfterAStateChangeIsRefused) {
    ASSERT_TRUE(Start());
    // Generation 1 emulates its draws on the hardware path, so the route under test needs at least
    // generation 2.
    ASSERT_GE(c()->drawable->adapter.generation, 2);
    c()->options.hwVertexPathEnabled = 1;
    static const GLuint indices[3] = {0, 1, 2};
    for (int draw = 0; draw < 2; ++draw) {
        SCOPED_TRACE(draw == 0 ? "first draw after the change" : "second draw");
        // Only the first pass changes state. Its draw validates even though it is refused, so the
        // second pass finds the state valid and takes the generic route to the same error.
        if (draw == 0) glEnable(GL_DEPTH_TEST);
        ASSERT_EQ(c()->beginState, draw == 0 ? kBeginNeedsValidation : kBeginOutsideValid);
        glDrawElements(GL_TRIANGLES, 3, GL_FLOAT, indices);
        EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    }
}

// An array enabled with a null pointer reads nothing: the draw neither
// faults nor reports an error, whichever array lacks storage.
TEST_F(DrawEntries, EnabledArrayWithoutStorageIsNotRead) {
    ASSERT_TRUE(Start());
    static const GLfloat positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Every pass sets all three pointers again, so the null from the previous pass is replaced and
    // just one array lacks storage at a time.
    for (GLenum lacking : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY}) {
        SCOPED_TRACE(lacking);
        glVertexPointer(3, GL_FLOAT, 0, lacking == GL_VERTEX_ARRAY ? nullptr : positions);
        glColorPointer(3, GL_FLOAT, 0, lacking == GL_COLOR_ARRAY ? nullptr : positions);
        glNormalPointer(GL_FLOAT, 0, lacking == GL_NORMAL_ARRAY ? nullptr : positions);
        for (GLenum array : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY}) glEnableClientState(array);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDrawArrays(GL_TRIANGLES, 1000, 3);
        EXPECT_EQ(glGetError(), 0u);
    }
}

TEST(DrawElements, ElementArrayWithoutIndicesIsRefused) {
    DrawContext c;
    c.Positions();
    // Enabled without any gcElementPointerKVL call, so there are no indices to read. Unlike the
    // disabled case, the range form does not fall back to glDrawArrays here; both forms are
    // refused.
    gcEnableClientState(GL_ELEMENT_ARRAY_KVL);
    gcDrawElementArrayKVL(GL_TRIANGLES, 3);
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    gcDrawRangeElementArrayKVL(GL_TRIANGLES, 0, 5, 3);
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    EXPECT_TRUE(c.NothingDrawn());
}
