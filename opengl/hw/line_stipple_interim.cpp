// No generation emits the line-stipple registers yet: there is no register
// word for the mode to change.
#include "opengl/hw/line_stipple.h"

void hwSetLineStippleMode(GLContext*, uint32_t) {}
