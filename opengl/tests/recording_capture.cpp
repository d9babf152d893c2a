// The capture's frame hook in the test build: each call is logged with its
// context, in order with the other neighbour calls, then runs the capture.
#include "opengl/shell/capture.h"
#include "opengl/tests/neighbour_calls.h"

extern "C" {
void __real__Z21icdQuillUpdateAtClearP9GLContext(GLContext* context);
void __wrap__Z21icdQuillUpdateAtClearP9GLContext(GLContext* context) {
    neighbourCalls().add(context, "icdQuillUpdateAtClear");
    __real__Z21icdQuillUpdateAtClearP9GLContext(context);
}
}
