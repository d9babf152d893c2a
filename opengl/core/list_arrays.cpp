/*
 * Compiles the vertex-weight commands and three unnamed slots into display-list records. Each
 * entry point forwards to one of two templates, which appends a counted record (the count word,
 * then the elements) and then, when the list is also being executed, calls the same slot of the
 * immediate table with the caller's own arguments. The fill function puts the entry points into a
 * compile table.
 */
#include "opengl/core/list_arrays.h"

#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/dlist/record_fields.h"
#include "opengl/dispatch/dlist/record_writer.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/shell/glcontext.h"

namespace {

// The weights keep their own width; the replay hands the same entry a
// pointer to them.
template <uint32_t Slot, uint32_t Op, typename T>
void SaveWeights(GLint size, const T* weights) {
    GLContext* c = gcCurrentContext();
    const uint32_t lead = static_cast<uint32_t>(size);
    // A refused or failed append ends the call here, so the immediate entry is not run either. The
    // signed size is passed beside its unsigned copy, so the writer still sees a negative count as
    // negative.
    if (!dlAppendCountedRecord(c, Op, &lead, 1, size, sizeof(T), weights)) return;
    if (dlExecutesToo(c))
        reinterpret_cast<typename DlSlotProc<Slot>::type>(c->immediateTable.cells[Slot])(size, weights);
}

// The unnamed slots take their elements' address as a 32-bit word (platform
// memory); the count is unsigned there, so a huge one is refused by size.
template <uint32_t Slot, uint32_t Op, uint32_t Width>
void SaveSlot(GLuint count, GLuint address) {
    GLContext* c = gcCurrentContext();
    const void* values = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
    // Widening to 64 bits keeps the count positive: 0xFFFFFFFF arrives as 4294967295, not as -1.
    if (!dlAppendCountedRecord(c, Op, &count, 1, int64_t{count}, Width, values)) return;
    if (dlExecutesToo(c))
        reinterpret_cast<typename DlSlotProc<Slot>::type>(c->immediateTable.cells[Slot])(count, address);
}

}  // namespace

// The number beside each slot is the opcode stored in the record; a replay routine must be
// registered under the same one.
void gcSaveWeightbv(GLint size, const GLbyte* w) { SaveWeights<kSlot_WeightbvARB, 145>(size, w); }
void gcSaveWeightsv(GLint size, const GLshort* w) { SaveWeights<kSlot_WeightsvARB, 146>(size, w); }
void gcSaveWeightiv(GLint size, const GLint* w) { SaveWeights<kSlot_WeightivARB, 147>(size, w); }
void gcSaveWeightfv(GLint size, const GLfloat* w) { SaveWeights<kSlot_WeightfvARB, 148>(size, w); }
void gcSaveWeightdv(GLint size, const GLdouble* w) { SaveWeights<kSlot_WeightdvARB, 149>(size, w); }
void gcSaveWeightubv(GLint size, const GLubyte* w) { SaveWeights<kSlot_WeightubvARB, 150>(size, w); }
void gcSaveWeightusv(GLint size, const GLushort* w) { SaveWeights<kSlot_WeightusvARB, 151>(size, w); }
void gcSaveWeightuiv(GLint size, const GLuint* w) { SaveWeights<kSlot_WeightuivARB, 152>(size, w); }
// The last template argument is the element width in bytes, which sizes the copy.
void gcSaveSlot659(GLuint count, GLuint address) { SaveSlot<kSlot_Internal659, 186, 1>(count, address); }
void gcSaveSlot660(GLuint count, GLuint address) { SaveSlot<kSlot_Internal660, 187, 2>(count, address); }
void gcSaveSlot661(GLuint count, GLuint address) { SaveSlot<kSlot_Internal661, 188, 4>(count, address); }

// Overwrites these eleven cells and leaves the rest of the table as it was.
void gcFillCountedCompileDispatch(DispatchTable& t) {
    t.cells[kSlot_WeightbvARB] = dispCell(&gcSaveWeightbv);
    t.cells[kSlot_WeightsvARB] = dispCell(&gcSaveWeightsv);
    t.cells[kSlot_WeightivARB] = dispCell(&gcSaveWeightiv);
    t.cells[kSlot_WeightfvARB] = dispCell(&gcSaveWeightfv);
    t.cells[kSlot_WeightdvARB] = dispCell(&gcSaveWeightdv);
    t.cells[kSlot_WeightubvARB] = dispCell(&gcSaveWeightubv);
    t.cells[kSlot_WeightusvARB] = dispCell(&gcSaveWeightusv);
    t.cells[kSlot_WeightuivARB] = dispCell(&gcSaveWeightuiv);
    t.cells[kSlot_Internal659] = dispCell(&gcSaveSlot659);
    t.cells[kSlot_Internal660] = dispCell(&gcSaveSlot660);
    t.cells[kSlot_Internal661] = dispCell(&gcSaveSlot661);
}
