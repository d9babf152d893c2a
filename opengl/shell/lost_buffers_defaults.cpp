// Until the geometry and recovery layer is in, a drawable reports no lost
// memory, so a refused submission is retried as a taken-in window change.
// That layer's own definition replaces this one at link time.
#include "opengl/shell/drawable.h"

__attribute__((weak)) bool icdCheckLostBuffers(DrawablePrivate*, bool) { return false; }
