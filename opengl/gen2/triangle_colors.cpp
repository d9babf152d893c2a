#include "opengl/gen2/triangle_colors.h"

#include <GL/gl.h>

#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/transform.h"

namespace {

// The host pipeline's vertices are its own scratch: completing one in place
// is its bookkeeping, not a change the caller sees.
SwVertex* Own(const SwVertex* v) { return const_cast<SwVertex*>(v); }

}  // namespace

void gen2PrepPrimitiveColors(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c) {
    const uint32_t vertexNeeds = context->sw.vertexNeeds;
    // No face test: the front face's colours are the ones drawn.
    const uint32_t colorNeeds = context->swr.faceWords[0];
    if (context->gl.shadeModel == GL_SMOOTH) {
        for (const SwVertex* v : {a, b, c}) swComplete(context, Own(v), vertexNeeds | colorNeeds);
    } else {
        const SwVertex* p = context->sw.provoking;
        if (p != a && p != b && p != c) p = c;
        swComplete(context, Own(p), vertexNeeds | colorNeeds);
        for (const SwVertex* v : {a, b, c}) swComplete(context, Own(v), vertexNeeds);
    }
    if (context->swr.fillProc) context->swr.fillProc(context, a, b, c);
}
