/*
 * Stands in for the array-drawing entry points: a call stores its arguments in one global log and
 * draws nothing. A table built here is a copy of the generic one with five cells pointed at one
 * generation's recorders. Each recorded call overwrites the one before, so earlier calls survive
 * only in the count.
 */
#include "opengl/hw/array_emitter_log.h"

#include "opengl/dispatch/tables.h"
#include "opengl/swpipe/sw_vertex.h"

namespace {

ArrayEmitterLog g_log;

void Record(const ArrayEmitterCall& call) {
    g_log.last = call;
    ++g_log.calls;
}

// The generation is a template argument because a dispatch cell holds a bare function pointer,
// which cannot carry it along.
template <uint32_t Gen>
struct Emitters {
    static void ArrayElement(GLint i) {
        // Zeroed first, so fields this call has no argument for read 0 or null in the log.
        ArrayEmitterCall c{};
        c.generation = Gen;
        c.slot = kSlot_ArrayElement;
        c.first = i;
        Record(c);
    }
    static void DrawArrays(GLenum mode, GLint first, GLsizei count) {
        ArrayEmitterCall c{};
        c.generation = Gen;
        c.slot = kSlot_DrawArrays;
        c.mode = mode;
        c.first = first;
        c.count = count;
        Record(c);
    }
    static void DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
        ArrayEmitterCall c{};
        c.generation = Gen;
        c.slot = kSlot_DrawElements;
        c.mode = mode;
        c.count = count;
        c.type = type;
        c.indices = indices;
        Record(c);
    }
    static void MultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount) {
        ArrayEmitterCall c{};
        c.generation = Gen;
        c.slot = 487;
        c.mode = mode;
        // Keeps the address, not the contents, so the log can be followed only while the caller's
        // array lives.
        c.firsts = first;
        c.counts = count;
        c.primcount = primcount;
        Record(c);
    }
    static void MultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const GLvoid* const* indices,
                                  GLsizei primcount) {
        ArrayEmitterCall c{};
        c.generation = Gen;
        c.slot = 488;
        c.mode = mode;
        c.counts = count;
        c.type = type;
        c.indexLists = indices;
        c.primcount = primcount;
        Record(c);
    }
    static void Fill(DispatchTable& t) {
        t.cells[kSlot_ArrayElement] = reinterpret_cast<DispatchProc>(&ArrayElement);
        t.cells[kSlot_DrawArrays] = reinterpret_cast<DispatchProc>(&DrawArrays);
        t.cells[kSlot_DrawElements] = reinterpret_cast<DispatchProc>(&DrawElements);
        t.cells[487] = reinterpret_cast<DispatchProc>(&MultiDrawArrays);
        t.cells[488] = reinterpret_cast<DispatchProc>(&MultiDrawElements);
    }
};

}  // namespace

ArrayEmitterLog& hwArrayEmitterLog() { return g_log; }

void hwRecordArrayDrawHook(GLContext*, SwVertexBatch* batch) {
    // Batches have their own counter; the emitters' count and last call stay untouched.
    ++g_log.batchHooks;
    g_log.batchHookVertices = batch->vertexCount;
}

DispatchTable hwBuildArrayEmitterTable(uint32_t generation) {
    DispatchTable t = dispGenericTable;
    // Any value other than 2, even 0, gets the recorders that report generation 3.
    if (generation == 2) Emitters<2>::Fill(t);
    else Emitters<3>::Fill(t);
    return t;
}
