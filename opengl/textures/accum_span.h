// The accumulation operations for an accumulation buffer that is one of the
// drawable's surfaces: four signed 16-bit values a pixel (red, green, blue,
// alpha), rows the surface's pitch apart, reached through the back end's
// pixel address. Each works on the context's clip box under the buffer
// locks of what it touches; the accumulation owner installs them in the
// accumulation record when the platform asks for that form.
#pragma once

#include "opengl/textures/sw_buffers.h"

// Accumulation row k of the clip box goes with colour row (bottom - 1 - k),
// `bottom` being the row past the box. Products are truncated toward zero
// (GL_ADD rounds, adding 0.5 first); stores keep the low 16 bits.
struct PixAccumSpanProcSet {
    SwAccumClearOp clear;  // the accumulation clear colour over the box
    SwAccumOp accum;       // GL_ACCUM: adds colour x value
    SwAccumOp load;        // GL_LOAD: stores colour x value
    SwAccumOp ret;         // GL_RETURN: hands each row to the colour records' return store
    SwAccumOp add;         // GL_ADD: adds value to every pixel
};

extern const PixAccumSpanProcSet pixAccumSpanProcs;

// The widest piece of a row read from a colour buffer at once.
constexpr int32_t kPixAccumRowPiece = 4096;
