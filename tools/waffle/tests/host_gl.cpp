// Stands in for the host's libGL: the same gl* names, each counting its
// calls. The test program loads it before the workstation's libraries, as
// the test suite's programs load the host's libGL, so that any gl* call
// bound by name in the global scope lands here and is seen.
#include <cstdint>
#include <type_traits>

template <typename T>
T Zero() {
    if constexpr (!std::is_void_v<T>) return T{};
}

extern "C" {
__attribute__((visibility("default"))) int hostGlCalls = 0;

#define HOST_GL(ret, name, params) \
    __attribute__((visibility("default"))) ret name params { ++hostGlCalls; return Zero<ret>(); }
HOST_GL(void, glFinish, ())
HOST_GL(void, glFlush, ())
HOST_GL(void, glClear, (uint32_t))
HOST_GL(void, glClearColor, (float, float, float, float))
HOST_GL(void, glViewport, (int32_t, int32_t, int32_t, int32_t))
HOST_GL(void, glReadPixels, (int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, void*))
HOST_GL(const unsigned char*, glGetString, (uint32_t))
HOST_GL(void, glGetIntegerv, (uint32_t, int32_t*))
#undef HOST_GL
}
