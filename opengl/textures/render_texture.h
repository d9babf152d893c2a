// The generation's side of lending a pbuffer's colour buffer to a texture
// object (wglBindTexImageARB): the shell keeps the binding, the generation
// makes the texture sample the buffer. A generation's texture words carry
// the bind's parameter copy; no generation samples a buffer in place yet,
// so the shipped form serves the software path, whose samplers read a
// level's own texels: the lend copies the buffer's pixels into them.
#pragma once

#include <cstdint>

struct DrawableBuffer;
struct DrawablePrivate;
struct GLContext;
struct TexObject;

// A unit's object changes from `from` to `to`: the application's object to
// the pbuffer's image at a bind, back at the release.
void texRenderTextureBindHook(GLContext* context, TexObject* from, TexObject* to);

// Makes `level` of `face` (0 for a 1D or 2D image, 1-6 for a cube's faces)
// of `image` show `width` x `height` pixels of `source`, a colour buffer of
// the pbuffer's drawable `drawable`: rows of `pitchBytes` from `pixels`, the
// level's lower left corner, inside the buffer's storage. `moved` says the
// buffer's storage changed since the unit last saw it. Level 0 is defined
// already, in the layout the buffer's surface kind gives; a further level
// takes level 0's format. False when the level cannot be shown.
bool texRenderTextureLendBuffer(GLContext* context, TexObject* image, uint32_t face, uint32_t level,
                                DrawableBuffer* source, DrawablePrivate* drawable, const uint8_t* pixels,
                                int32_t pitchBytes, int32_t width, int32_t height, bool moved);
