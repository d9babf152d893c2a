// The first generation's clears: a fast depth clear of the whole buffer by
// the chip's block fill, and quad clears drawn in window coordinates with
// the raster registers overridden and put back afterwards.
#pragma once

#include <cstdint>

#include <GL/gl.h>

struct GLContext;

// The clear word: depth and stencil of the mask, by the fast clear when the
// whole buffer is cleared and the stencil allows it, else by a quad.
void* gen1Clear(GLContext* context, GLbitfield mask);
// One quad over the clear box writing the mask's depth and stencil values.
void gen1ClearDepthStencilQuad(GLContext* context, GLbitfield mask);
// The combined clear: colour with depth and stencil in one quad.
void* gen1ClearAllQuad(GLContext* context, GLbitfield mask);
// Depth 0 over (x, y, width, height), y counted from the drawable's bottom;
// nothing unless the context allows hardware fills and the chip draws the
// current raster state.
void gen1FillDepthRect(GLContext* context, int32_t x, int32_t y, int32_t width, int32_t height);
// The buffers the chip draws into itself: front, back, depth and stencil.
uint32_t gen1HardwareBufferSet(GLContext* context);
// A clear colour as the chip's colour register takes it: A, R, G, B bytes
// from the high byte down, each rounded to the nearest of 255 steps.
uint32_t gen1PackClearColor(const float color[4]);
