/*
 * Records program text, invariant values and variant values into the display list being compiled,
 * then runs the command at once if the list mode also executes. Each handler copies the caller's
 * data into a record, because the caller's memory may change before the list is replayed. The
 * immediate run goes through the context's immediate table.
 */
#include "opengl/programs/program_lists.h"

#include <cstring>

#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/display_lists.h"
#include "opengl/dispatch/dlist/record_fields.h"
#include "opengl/dispatch/dlist/record_writer.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/programs/programs.h"
#include "opengl/shell/glcontext.h"

namespace {

// Calls through immediateTable rather than the compile cells filled below, so running a command
// does not record it a second time. The arguments must match the slot's procedure type, to which
// the cell is cast.
template <uint32_t Slot, typename... A>
void Execute(GLContext* c, A... args) {
    if (dlExecutesToo(c)) reinterpret_cast<typename DlSlotProc<Slot>::type>(c->immediateTable.cells[Slot])(args...);
}

// An unknown type gives 0, which progSaveSetInvariant turns into a record without elements.
uint32_t TypeWidth(GLenum type) {
    switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT: case GL_UNSIGNED_SHORT: return 2;
    case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT: return 4;
    case GL_DOUBLE: return 8;
    default: return 0;
    }
}

// A symbol the front end does not know keeps no elements: the replayed
// entry raises the error the immediate call would.
template <uint32_t Slot, uint32_t Op, typename T>
void SaveVariant(GLuint id, const T* values) {
    // The id is the one lead word, followed by as many values of T as the symbol has elements. If
    // the record cannot be appended, the command is not run either.
    GLContext* c = gcCurrentContext();
    if (!dlAppendCountedRecord(c, Op, &id, 1, progSymbolElementCount(c, id), sizeof(T), values)) return;
    Execute<Slot>(c, id, values);
}

}  // namespace

// The text is kept whole in a long record: target, format, length, text.
// An empty text is neither kept nor run. The immediate call that follows in
// GL_COMPILE_AND_EXECUTE reads the record's copy, as a replay would.
void progSaveProgramString(GLenum target, GLenum format, GLsizei length, const GLvoid* string) {
    GLContext* c = gcCurrentContext();
    if (length <= 0) return;
    // The 12 bytes are the three words for target, format and length. The sum is taken in 64 bits
    // so it cannot overflow; the longest text accepted is 2147483620 bytes.
    if (12 + int64_t{length} > 0x7FFFFFF0) return dlRecordError(GL_INVALID_VALUE);
    const auto bytes = static_cast<uint32_t>(length);
    const GLvoid* text = string;
    if (uint32_t* record = dlAppendLongRecord(c, kDlProgramString, 12 + dlRound4(bytes))) {
        record[2] = target;
        record[3] = format;
        record[4] = bytes;
        // Clearing the whole rounded span first leaves zeros in any padding after the text, and in
        // place of the text when string is null.
        std::memset(record + 5, 0, dlRound4(bytes));
        if (string) std::memcpy(record + 5, string, bytes);
        text = record + 5;
    }
    // If no record could be made, text is still the caller's pointer and the command can run
    // regardless, unlike the variants.
    Execute<kSlot_ProgramStringARB>(c, target, format, length, text);
}

void progSaveSetInvariant(GLuint id, GLenum type, const GLvoid* address) {
    GLContext* c = gcCurrentContext();
    const uint32_t lead[2] = {id, type};
    const uint32_t width = TypeWidth(type);
    // A type of width 0 skips the symbol lookup.
    const int64_t count = width ? progSymbolElementCount(c, id) : 0;
    if (!dlAppendCountedRecord(c, kDlSetInvariant, lead, 2, count, width, address)) return;
    Execute<kSlot_SetInvariantEXT>(c, id, type, address);
}

// Slot, record code and element type belong together in these wrappers: the type sets the bytes
// kept per element, 1 here and 8 for GLdouble.
void progSaveVariantbv(GLuint id, const GLbyte* v) { SaveVariant<kSlot_VariantbvEXT, 161>(id, v); }
void progSaveVariantsv(GLuint id, const GLshort* v) { SaveVariant<kSlot_VariantsvEXT, 162>(id, v); }
void progSaveVariantiv(GLuint id, const GLint* v) { SaveVariant<kSlot_VariantivEXT, 163>(id, v); }
void progSaveVariantfv(GLuint id, const GLfloat* v) { SaveVariant<kSlot_VariantfvEXT, 164>(id, v); }
void progSaveVariantdv(GLuint id, const GLdouble* v) { SaveVariant<kSlot_VariantdvEXT, 165>(id, v); }
void progSaveVariantubv(GLuint id, const GLubyte* v) { SaveVariant<kSlot_VariantubvEXT, 166>(id, v); }
void progSaveVariantusv(GLuint id, const GLushort* v) { SaveVariant<kSlot_VariantusvEXT, 167>(id, v); }
void progSaveVariantuiv(GLuint id, const GLuint* v) { SaveVariant<kSlot_VariantuivEXT, 168>(id, v); }

void progFillCompileDispatch(DispatchTable& t) {
    t.cells[kSlot_ProgramStringARB] = dispCell(&progSaveProgramString);
    t.cells[kSlot_SetInvariantEXT] = dispCell(&progSaveSetInvariant);
    t.cells[kSlot_VariantbvEXT] = dispCell(&progSaveVariantbv);
    t.cells[kSlot_VariantsvEXT] = dispCell(&progSaveVariantsv);
    t.cells[kSlot_VariantivEXT] = dispCell(&progSaveVariantiv);
    t.cells[kSlot_VariantfvEXT] = dispCell(&progSaveVariantfv);
    t.cells[kSlot_VariantdvEXT] = dispCell(&progSaveVariantdv);
    t.cells[kSlot_VariantubvEXT] = dispCell(&progSaveVariantubv);
    t.cells[kSlot_VariantusvEXT] = dispCell(&progSaveVariantusv);
    t.cells[kSlot_VariantuivEXT] = dispCell(&progSaveVariantuiv);
}
