// Draw-call validation and array drawing: the generic glArrayElement,
// glDrawArrays, glDrawElements, glDrawRangeElements, the multi-draws and the
// element-array draws, in execute and display-list compile forms; and the
// two validation steps that prepare arrays for drawing (which attributes the
// state needs, and where each one comes from).
//
// A draw settles deferred validation, then goes one of three ways: to the
// chip generation's own entry in the back-end table, through the software
// pipeline's vertex batch, or element by element through the own immediate
// table (glBegin, glArrayElement..., glEnd). A draw that cannot be done
// safely through the batch (an index outside what the batch holds, a batch
// that cannot grow, an index copy that cannot be allocated) still draws, by
// that last way.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/core/attrib_fetch.h"

struct ClientArrayState;
struct GLContext;
struct SwVertexBatch;

// Fills batch vertices [dest, dest + count) from elements first...
using ArrayFetchRangeProc = void (*)(GLContext* context, uint32_t dest, int32_t first, int32_t count);

struct GcDrawState {
    uint8_t softwarePathNeeded;       // set by the back end's hardware-path check during validation
    uint32_t neededAttribMask;        // one bit per array id
    uint8_t neededAttribs[24];        // array ids in fetch order
    uint32_t neededCount;
    ArrayFetchRangeProc arrayFetchRange;
    FetchState fetch;
    // Back-end words: the batch hook (Gen2) and the pointer note (Gen2-4).
    void (*arrayDrawHook)(GLContext* context, SwVertexBatch* batch);
    void (*noteArrayPointer)(GLContext* context, const void* pointer, uint32_t arrayBit);
};

// The argument checks of glDrawArrays and glDrawElements, in the order the
// draws make them: the error the arguments give, or 0.
GLenum gcDrawArraysError(GLenum mode, GLint first, GLsizei count);
GLenum gcDrawElementsError(GLenum mode, GLsizei count, GLenum type);

// Execute forms (errors through gcSetError).
void gcArrayElement(GLint index);
// Elements first to end - 1 of the given array state, each as glArrayElement
// issues it; nothing when first is not below end. Called between glBegin and
// glEnd, by the chip generations' array draws that fall back to elements.
void gcArrayElementRange(const ClientArrayState* arrays, GLint first, GLint end);
void gcDrawArrays(GLenum mode, GLint first, GLsizei count);
void gcDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices);
void gcDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid* indices);
void gcDrawElementArrayKVL(GLenum mode, GLsizei count);
void gcDrawRangeElementArrayKVL(GLenum mode, GLuint start, GLuint end, GLsizei count);
void gcMultiDrawArraysEXT(GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount);
void gcMultiDrawElementsEXT(GLenum mode, const GLsizei* count, GLenum type, const GLvoid* const* indices,
                            GLsizei primcount);

// Display-list compile forms: read the arrays now, record immediate calls.
void dlArrayElement(GLint index);
void dlDrawArrays(GLenum mode, GLint first, GLsizei count);
void dlDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices);
void dlDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid* indices);
void dlDrawElementArrayKVL(GLenum mode, GLsizei count);
void dlDrawRangeElementArrayKVL(GLenum mode, GLuint start, GLuint end, GLsizei count);
void dlMultiDrawArraysEXT(GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount);
void dlMultiDrawElementsEXT(GLenum mode, const GLsizei* count, GLenum type, const GLvoid* const* indices,
                            GLsizei primcount);

// Validation steps. gcComputeNeededAttributes is the default pickArrayProcs
// and ends by running the binder.
void gcComputeNeededAttributes(GLContext* context);
void gcBindArraySources(GLContext* context);
void gcBindArraySourcesBlend(GLContext* context);
void gcArrayFlagsFixup(GLContext* context);
// The default arrayFetchRange: every needed array in list order.
void gcFetchArrayRange(GLContext* context, uint32_t dest, int32_t first, int32_t count);

// Creation defaults of the draw state and its vertex batch, and their release
// (with the context's generic state).
void gcInitDrawState(GLContext* context);
void gcFreeDrawState(GLContext* context);

// Puts the execute forms into the generic table and the compile forms into
// the compile table, at their slots.
void gcFillDrawDispatch(DispatchTable& table);
void gcFillDrawCompileDispatch(DispatchTable& table);
