// The capture is not built yet: it is never on, so a frame boundary has
// nothing to update.
#include "opengl/shell/capture.h"

void icdQuillUpdateAtClear(GLContext*) {}
