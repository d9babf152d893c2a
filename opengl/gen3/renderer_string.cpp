/*
 * Builds the renderer text in the buffer the context points at, choosing the model from the pipe
 * count in the drawable's display value.
 */
#include "opengl/gen3/renderer_string.h"

#include <cstring>

#include "opengl/shell/cpu_suffix.h"
#include "opengl/shell/glcontext.h"

namespace {
// Chips before this revision were never sold; their string says so.
constexpr uint32_t kFirstProductionRevision = 3;
}  // namespace

uint32_t gen3PipeCount(uint32_t configurationWord, uint32_t current) {
    // Word 0x6 gives 3, so two pipes; word 0xE gives 7, which falls through to `current`.
    const uint32_t pipes = (configurationWord >> 1) & 7;
    if (pipes <= 2) return 1;
    if (pipes <= 5) return 2;
    return current;
}

void gen3RendererString(GLContext* context) {
    char* text = context->rendererString;
    if (!text) return;
    const uint32_t configuration = context->drawable ? context->drawable->gen3DisplayValue : 0;
    const uint32_t pipes = gen3PipeCount(configuration, 1);
    // The text is built by appending, so without this a second call would add to the old string.
    text[0] = '\0';
    icdAppendText(text, kRendererStringBytes, pipes == 2 ? "Helix T3" : "Helix T2");
    if (context->device.chipRevision < kFirstProductionRevision)
        icdAppendText(text, kRendererStringBytes, " Prototype");
    icdAppendCpuSuffix(text, kRendererStringBytes, context->cpuFeatures);
}
