// The generation's side of lending a pbuffer's colour buffer to a texture
// object (wglBindTexImageARB): the shell keeps the binding, the generation
// makes the texture sample the buffer. The generations do not provide it
// yet; the shipped form serves the software path, whose samplers read a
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

// Makes level 0 of `face` (0 for a 1D or 2D image, 1-6 for a cube's faces)
// of `image` show the pixels of `source`, a colour buffer of the pbuffer's
// drawable `drawable`, its lower left `width` x `height` pixels; `moved`
// says the buffer's storage changed since the unit last saw it. The level
// is defined already, in the layout the buffer's surface kind gives. False
// when the buffer has no storage to lend.
bool texRenderTextureLendBuffer(GLContext* context, TexObject* image, uint32_t face, DrawableBuffer* source,
                                DrawablePrivate* drawable, int32_t width, int32_t height, bool moved);
