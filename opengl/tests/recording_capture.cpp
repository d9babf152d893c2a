// The capture's frame hook in the test build: each call is logged with its
// context, in order with the other neighbour calls.
#include "opengl/shell/capture.h"
#include "opengl/tests/neighbour_calls.h"

void icdQuillUpdateAtClear(GLContext* context) { neighbourCalls().add(context, "icdQuillUpdateAtClear"); }
