#include "opengl/gen1/array_sources.h"

#include "opengl/core/draw_arrays.h"
#include "opengl/core/enables.h"
#include "opengl/gen1/validate.h"
#include "opengl/shell/glcontext.h"

void gen1SetupArraySources(GLContext* c) {
    gen1DeriveArraySources(c);
    // The host form's element procedures too: a draw the array emitter
    // refuses goes through them.
    if (c->gl.enables & kEnableVertexBlend) gcBindArraySourcesBlend(c);
    else gcBindArraySources(c);
}
