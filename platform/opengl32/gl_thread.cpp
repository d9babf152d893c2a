#include "platform/opengl32/gl_thread.h"

// Initial-exec TLS without a constructor, so the driver's entry stubs read
// it with two loads and no call.
extern "C" {
__attribute__((visibility("default"))) __thread void* hlxGlContextWord = nullptr;
}

namespace platform {
namespace {
thread_local const DispatchTable* t_dispatch = nullptr;
}  // namespace

void* GlThreadContext() { return hlxGlContextWord; }
void SetGlThreadContext(void* context) { hlxGlContextWord = context; }
const DispatchTable* GlThreadDispatch() { return t_dispatch; }
void SetGlThreadDispatch(const DispatchTable* table) { t_dispatch = table; }

}  // namespace platform
