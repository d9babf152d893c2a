// The chip's line-stipple mode: whether the stipple pattern starts again
// with each segment (GL_LINES) or runs on along a strip or loop.
#pragma once

#include <cstdint>

struct GLContext;

// Sets the pattern's restart for a line primitive of `mode` (GL_LINES,
// GL_LINE_LOOP or GL_LINE_STRIP) when line stipple is on. The special
// glBegin calls it directly for every line primitive; a generation may also
// store it in its setLineStippleMode word. The stipple registers belong to
// the first generation's state emission (gen1/state_emit.cpp); on the
// others it does nothing.
void hwSetLineStippleMode(GLContext* context, uint32_t mode);
