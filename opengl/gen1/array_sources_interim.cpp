// Until render-path selection derives the array sources, the array words
// keep what they hold (the fast-path flag starts clear), so every array
// draw takes the immediate path.
#include "opengl/gen1/array_sources.h"

void gen1SetupArraySources(GLContext*) {}
