// The generations' array paths until their vertex buffers exist. An emitter
// keeps the rules of the draw it stands for (the glBegin/glEnd rule and the
// argument checks, which the generic draws leave to the emitter when they
// forward) and then draws nothing; there is no attribute record for the
// pointer note to rewrite and nothing for the batch hook to look at.
#include "opengl/hw/array_paths.h"

#include "opengl/core/draw_arrays.h"
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"

namespace {

void Refuse(GLenum error) {
    if (gcStateContext() && error) gcSetError(error);
}

// glArrayElement is legal inside glBegin/glEnd and has no argument to check.
void ArrayElement(GLint) {}
void DrawArrays(GLenum mode, GLint first, GLsizei count) { Refuse(gcDrawArraysError(mode, first, count)); }
void DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid*) {
    Refuse(gcDrawElementsError(mode, count, type));
}
void MultiDrawArrays(GLenum mode, const GLint*, const GLsizei*, GLsizei primcount) {
    Refuse(primcount < 0 ? GL_INVALID_VALUE : gcDrawArraysError(mode, 0, 0));
}
void MultiDrawElements(GLenum mode, const GLsizei*, GLenum type, const GLvoid* const*, GLsizei primcount) {
    Refuse(primcount < 0 ? GL_INVALID_VALUE : gcDrawElementsError(mode, 0, type));
}

struct EmitterCell {
    uint32_t slot;
    DispatchProc proc;
};
const EmitterCell kEmitters[] = {
    {kSlot_ArrayElement, dispCell(&ArrayElement)},
    {kSlot_DrawArrays, dispCell(&DrawArrays)},
    {kSlot_DrawElements, dispCell(&DrawElements)},
    {487, dispCell(&MultiDrawArrays)},    // glMultiDrawArraysSUN
    {488, dispCell(&MultiDrawElements)},  // glMultiDrawElementsSUN
};

}  // namespace

DispatchTable hwBuildArrayEmitterTable(uint32_t) {
    DispatchTable t = dispGenericTable;
    for (const EmitterCell& e : kEmitters) t.cells[e.slot] = e.proc;
    return t;
}

void hwArrayDrawHook(GLContext*, SwVertexBatch*) {}

void gcNoteArrayPointer(GLContext*, const void*, uint32_t) {}
