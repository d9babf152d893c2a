// The first generation's texture fast paths: copies of the read buffer into
// a resident texture by the 2D engine (glCopyTexImage2D and
// glCopyTexSubImage2D), the host image of a level sent by blits, and the
// way back: the video copy the chip changed read into the host image before
// the CPU looks at it. Each copy answers false when the general path must
// do the work; none reports an error.
#pragma once

#include <cstdint>

struct GLContext;
struct PixelXferDesc;
struct SurfaceDesc;
struct TexObject;

// The texImageFast word: the clipped read rectangle of `descriptor` into
// the level at its destination skips. On success the video copy is ahead of
// the host image (residency state 7).
bool gen1TexImageFast(GLContext* context, TexObject* texture, PixelXferDesc* descriptor, uint32_t level,
                      int32_t xoffset, int32_t yoffset, int32_t x, int32_t y, int32_t width, int32_t height);
// The texSubImageFast word: the same into slice `zoffset`, the level's
// image pointer moved to the slice while the copy runs.
bool gen1TexSubImageFast(GLContext* context, TexObject* texture, PixelXferDesc* descriptor, uint32_t level,
                         int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t x, int32_t y, int32_t width,
                         int32_t height);
// The copyTextureImage word: the host images of the levels from the base
// level up to `level` sent to the video copy by blits through temporary
// surfaces. Cube maps are refused.
bool gen1CopyTextureImageFast(GLContext* context, TexObject* texture, uint32_t level);

// One blit of `source` (its rect) into the level's resident copy with the
// rectangle's top-left at (left, top); `flags` as a blit request's. False,
// with nothing written, for a texture kind, level or texel size the 2D
// engine does not take.
bool gen1BlitTextureImage(GLContext* context, TexObject* texture, uint32_t level, SurfaceDesc* source, int32_t left,
                          int32_t top, uint32_t flags);

// The prepareTextureLevels word: after the chip has finished, every laid
// out level and cube face is read from the video copy into the host image,
// which then matches it again.
void gen1TileTextureLevels(GLContext* context, TexObject* texture);

// Fills the four BackendProcs words above.
void gen1InstallTextureFastPaths(GLContext* context);
