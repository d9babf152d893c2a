// Drawing through the shipped host path into host memory: the current
// context's drawable gets host-memory back and depth buffers, and the
// shipped glClear, transform and array draws replace the recording ones the
// test build links. Shared by the software scene's test and the host
// pipeline benchmark.
#pragma once

struct GLContext;

namespace hlxtest {

// A back buffer of `bits` per pixel and a 32-bit depth buffer (the format's
// depth bits) of `width` x `height`; false when the memory cannot be had.
bool UseHostBuffers(GLContext* c, int bits, int width, int height);

}  // namespace hlxtest
