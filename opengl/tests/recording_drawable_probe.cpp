/*
 * Keeps one process-wide list of probe calls, filled by the link-time wrapper.
 */
#include "opengl/tests/recording_drawable_probe.h"

#include "opengl/shell/glcontext.h"

namespace hlxtest {

std::vector<DrawableProbeCall>& drawableProbes() {
    static std::vector<DrawableProbeCall> calls;
    return calls;
}

}  // namespace hlxtest

// icdWaitAndProbeDrawable(GLContext*), reached through the linker's wrap.
extern "C" {
void __real__Z23icdWaitAndProbeDrawableP9GLContext(GLContext* context);

void __wrap__Z23icdWaitAndProbeDrawableP9GLContext(GLContext* context) {
    // Sampled before the real call, so the entry shows what the caller left; a null context is
    // logged as having no unflushed words.
    hlxtest::drawableProbes().push_back({context, context && context->cb.cursor != context->cb.lastFlushed});
    __real__Z23icdWaitAndProbeDrawableP9GLContext(context);
}
}
