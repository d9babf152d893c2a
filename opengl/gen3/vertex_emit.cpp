/*
 * Appends one vertex to the command buffer; memcpy moves the floats as raw bits, so nothing is
 * converted.
 */
#include "opengl/gen3/vertex_emit.h"

#include <cstring>

#include "opengl/shell/glcontext.h"

void gen3EmitPositionColor(GLContext* context, const SwVertex* vertex, const float* color) {
    uint32_t* out = context->cb.cursor;
    std::memcpy(out, vertex->clip, 4 * sizeof(uint32_t));
    std::memcpy(out + 4, color, 4 * sizeof(uint32_t));
    context->cb.cursor = out + 8;
}
