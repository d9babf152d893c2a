/*
 * Finds the span of vertices an index array touches by reading each index once, and forwards
 * ranged element draws to the current context's own glDrawElements entry.
 */
#include "opengl/gen2/array_draws.h"

#include <cstdint>
#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"

namespace {

template <typename Index>
void ScanRange(const void* indices, GLsizei count, GLuint* outFirst, GLuint* outCount) {
    // Seeded inverted so the first index replaces both; with no indices the span would come out as
    // 0 - 0xFFFFFFFF + 1 = 2, so the caller must rule out an empty array.
    uint32_t smallest = 0xFFFFFFFFu, largest = 0;
    const auto* bytes = static_cast<const uint8_t*>(indices);
    for (GLsizei i = 0; i < count; ++i) {
        // Client index arrays need not be aligned to their type.
        Index value;
        std::memcpy(&value, bytes + static_cast<size_t>(i) * sizeof(Index), sizeof(Index));
        const uint32_t v = value;
        // Two separate tests, since the first index may have to set both bounds: 5, 3, 9 gives
        // first 3 and count 7.
        if (v > largest) largest = v;
        if (v < smallest) smallest = v;
    }
    *outFirst = smallest;
    *outCount = largest - smallest + 1;  // 32-bit arithmetic: the full range of ints wraps to 0
}

}  // namespace

void gen2ScanIndexRange(const void* indices, GLsizei count, GLenum type, GLuint* outFirst, GLuint* outCount) {
    if (!outFirst || !outCount) return;
    if (!indices || count < 1) {
        *outFirst = *outCount = 0;
        return;
    }
    switch (type) {
    case GL_UNSIGNED_BYTE: return ScanRange<uint8_t>(indices, count, outFirst, outCount);
    case GL_UNSIGNED_SHORT: return ScanRange<uint16_t>(indices, count, outFirst, outCount);
    case GL_UNSIGNED_INT: return ScanRange<uint32_t>(indices, count, outFirst, outCount);
    default: *outFirst = *outCount = 0; return;
    }
}

void gen2DrawRangeElementsEXT(GLenum mode, GLuint, GLuint, GLsizei count, GLenum type, const GLvoid* indices) {
    GLContext* c = gcCurrentContext();
    if (!c || !c->currentDispatch) return;
    // Looked up on every call, so the draw follows whichever dispatch table is current.
    auto draw = reinterpret_cast<Gl11Proc_DrawElements>(c->currentDispatch->cells[kSlot_DrawElements]);
    if (draw) draw(mode, count, type, indices);
}
