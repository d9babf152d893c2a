// Recording stand-ins of the generations' array paths, which tests install
// through the context's own words: a back-end table whose array cells
// record what they were handed (for backendDispatch), and a pointer note
// that records its calls (for the draw state's noteArrayPointer).
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/hw/array_paths.h"

struct ArrayEmitterCall {
    uint32_t generation;
    uint32_t slot;                 // 306, 310, 311, 487 or 488
    GLenum mode;
    GLint first;                   // glDrawArrays; the element of glArrayElement
    GLsizei count;
    GLenum type;
    const void* indices;
    const GLint* firsts;           // multi-draws
    const GLsizei* counts;
    const GLvoid* const* indexLists;
    GLsizei primcount;
};

struct ArrayEmitterLog {
    uint32_t calls;
    ArrayEmitterCall last;
};
ArrayEmitterLog& hwArrayEmitterLog();

// The generic execute table with recording emitters of generation 2 or 3
// in the five array cells.
const DispatchTable* hwRecordingEmitterTable(uint32_t generation);

// What the pointer note was handed, by attribute record.
struct HwAttribPointers {
    uint32_t calls;                // every note, also those with no record
    const GLContext* context;      // of the last note
    uint32_t lastBit;
    const void* position;
    const void* normal;
    const void* color;
    const void* texCoord[8];
};
HwAttribPointers& hwAttribPointers();
void hwRecordArrayPointer(GLContext* context, const void* pointer, uint32_t arrayBit);
