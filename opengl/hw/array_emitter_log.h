// What the chip generations' array emitters were handed. The Gen2 and Gen3
// back-end tables carry recording emitters in their glArrayElement,
// glDrawArrays, glDrawElements and multi-draw cells until the real emitters
// exist; the generic draws forward to those cells after validation.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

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
    uint32_t batchHooks;           // arrayDrawHook calls (Gen2 inspects every software batch)
    uint32_t batchHookVertices;    // vertex count of the last batch it saw
};
ArrayEmitterLog& hwArrayEmitterLog();

struct GLContext;
struct SwVertexBatch;
// The recording arrayDrawHook the second generation installs.
void hwRecordArrayDrawHook(GLContext* context, SwVertexBatch* batch);

// A copy of the generic execute table with the generation's recording
// emitters in the five array cells.
DispatchTable hwBuildArrayEmitterTable(uint32_t generation);
