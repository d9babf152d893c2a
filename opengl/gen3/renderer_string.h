// The third generation's GL_RENDERER text.
#pragma once

#include <cstdint>

struct GLContext;

// The pipe count a chip configuration word describes: bits 1-3 give 0-2 for
// one pipe and 3-5 for two; any other value keeps `current`.
uint32_t gen3PipeCount(uint32_t configurationWord, uint32_t current);
// rendererString of the generation: the model by its pipe count, the
// prototype mark for early chip revisions, then the processor.
void gen3RendererString(GLContext* context);
