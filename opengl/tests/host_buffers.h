// Drawing through the shipped host path into host memory: the current
// context's drawable gets host-memory back and depth buffers, and the
// shipped glClear, transform and array draws replace the recording ones the
// test build links. Shared by the software scene's test and the host
// pipeline benchmark.
#pragma once

#include <cstdint>
#include <initializer_list>

struct DrawableBuffer;
struct GLContext;

namespace hlxtest {

// A back buffer of `bits` per pixel and a 32-bit depth buffer (the format's
// depth bits) of `width` x `height`; false when the memory cannot be had.
bool UseHostBuffers(GLContext* c, int bits, int width, int height);

// The drawable's size in `width` x `height`, and UseHostBuffers at 32 bits
// over it; each surface in `tiled` (its storage already in place) in the
// chip's tiled layout, so that the host reaches it only through the back
// end's addressing; then window coordinates as GL coordinates (viewport and
// orthographic projection over the whole window, identity modelview) and
// dithering off. False when the memory cannot be had.
bool UseTiledHostBuffers(GLContext* c, std::initializer_list<DrawableBuffer*> tiled, int32_t* width, int32_t* height);

}  // namespace hlxtest
