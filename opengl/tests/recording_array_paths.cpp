/*
 * Stands in for the array-drawing back ends by writing down arguments instead of drawing. Emitter
 * functions, one set per generation, are placed in a copy of the generic dispatch table and all
 * report to one log, which keeps a running count and the last call. Pointer notes go to a second
 * record. Both records are process-wide and unlocked, and nothing here resets them, so a test
 * clears them through the returned references.
 */
#include "opengl/tests/recording_array_paths.h"

#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/tables.h"
#include "opengl/shell/glcontext.h"

namespace {

ArrayEmitterLog g_log;
HwAttribPointers g_pointers;

void Record(const ArrayEmitterCall& call) {
    g_log.last = call;
    ++g_log.calls;
}

// The dispatched functions receive no context or generation, so the template argument gives each
// generation its own functions that know theirs.
template <uint32_t Gen>
struct Emitters {
    static ArrayEmitterCall Call(uint32_t slot) {
        // Zeroed first, so arguments that an entry point does not take read as 0 or null in the
        // log.
        ArrayEmitterCall c{};
        c.generation = Gen;
        c.slot = slot;
        return c;
    }
    static void ArrayElement(GLint i) {
        ArrayEmitterCall c = Call(kSlot_ArrayElement);
        c.first = i;
        Record(c);
    }
    static void DrawArrays(GLenum mode, GLint first, GLsizei count) {
        ArrayEmitterCall c = Call(kSlot_DrawArrays);
        c.mode = mode, c.first = first, c.count = count;
        Record(c);
    }
    static void DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
        ArrayEmitterCall c = Call(kSlot_DrawElements);
        c.mode = mode, c.count = count, c.type = type, c.indices = indices;
        Record(c);
    }
    static void MultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount) {
        ArrayEmitterCall c = Call(487);
        // Only the list addresses are kept, so the caller's arrays must still exist when a test
        // looks through them.
        c.mode = mode, c.firsts = first, c.counts = count, c.primcount = primcount;
        Record(c);
    }
    static void MultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const GLvoid* const* indices,
                                  GLsizei primcount) {
        ArrayEmitterCall c = Call(488);
        c.mode = mode, c.counts = count, c.type = type, c.indexLists = indices, c.primcount = primcount;
        Record(c);
    }
    static DispatchTable Table() {
        // Starts from the generic table, so every cell outside the five below behaves as it does
        // there.
        DispatchTable t = dispGenericTable;
        // The cast drops the signature, so each function must match the GL entry its cell is
        // called as.
        t.cells[kSlot_ArrayElement] = reinterpret_cast<DispatchProc>(&ArrayElement);
        t.cells[kSlot_DrawArrays] = reinterpret_cast<DispatchProc>(&DrawArrays);
        t.cells[kSlot_DrawElements] = reinterpret_cast<DispatchProc>(&DrawElements);
        t.cells[487] = reinterpret_cast<DispatchProc>(&MultiDrawArrays);
        t.cells[488] = reinterpret_cast<DispatchProc>(&MultiDrawElements);
        return t;
    }
};

}  // namespace

ArrayEmitterLog& hwArrayEmitterLog() { return g_log; }
HwAttribPointers& hwAttribPointers() { return g_pointers; }

const DispatchTable* hwRecordingEmitterTable(uint32_t generation) {
    // Built on first use: the generic table it copies is complete by then.
    static const DispatchTable kGen2 = Emitters<2>::Table();
    static const DispatchTable kGen3 = Emitters<3>::Table();
    // Any value other than 2 gets the generation 3 table. Both tables are static, so the pointer
    // stays good after the call.
    return generation == 2 ? &kGen2 : &kGen3;
}

void hwRecordArrayPointer(GLContext* context, const void* pointer, uint32_t arrayBit) {
    HwAttribPointers& p = g_pointers;
    // Counted before the switch, so a bit without a record still shows in calls and lastBit.
    ++p.calls;
    p.context = context;
    p.lastBit = arrayBit;
    switch (arrayBit) {
    case kArrayBitVertex: p.position = pointer; break;
    case kArrayBitNormal: p.normal = pointer; break;
    case kArrayBitColor: p.color = pointer; break;
    case kArrayBitTexCoord: {
        const uint32_t unit = context->arrays.clientActiveTexture;
        // texCoord has eight entries; a note for unit 8 or above is counted but its pointer is not
        // stored.
        if (unit < 8) p.texCoord[unit] = pointer;
        break;
    }
    default: break;
    }
}
