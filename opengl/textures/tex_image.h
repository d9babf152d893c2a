// Texture images: glTexImage1D, glTexImage2D and glTexImage3D,
// their forms for display-list replay, and the argument checks the image,
// sub-image and copy paths share.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/textures/pixel_layout.h"

struct GLContext;
struct TexLevel;
struct TexObject;

// The object a 1D, 2D or 3D image call names when its target, pixel type
// and format, level, internal format and border are acceptable; null after
// recording the first error, in that order.
TexObject* texCheckImageArgs(GLContext* context, GLenum target, GLint level, GLint internalFormat, GLint border,
                             GLenum format, GLenum type, int32_t dimensions);
// The same for a 2D image with its sizes: a cube face must be square
// (checked before anything else), sizes less the border powers of two
// (any size on the rectangle target, which takes level 0 and no border or
// colour index only).
TexObject* texCheckImage2DArgs(GLContext* context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                               GLsizei height, GLint border, GLenum format, GLenum type);
// size - 2 x border is at least 0 and, but on the rectangle target, a power
// of two; false after GL_INVALID_VALUE.
bool texCheckSizePowerOfTwo(GLsizei size, GLint border, GLenum target);
// The error a pixel type gives with a pixel format: GL_INVALID_ENUM for an
// unknown type or GL_BITMAP without colour index, GL_INVALID_OPERATION for a
// packed type with formats of another component count, else 0.
GLenum texPixelTypeError(GLenum type, GLenum format);

// Targets as the image paths tell them apart.
bool texIsCubeFace(GLenum target);
bool texIsRectangleTarget(GLenum target);
// The level array a target writes: 1-6 for the cube faces, else 0.
uint32_t texFaceIndex(GLenum target);

// The entry gate of the image calls: false with GL_INVALID_OPERATION inside
// glBegin/glEnd; otherwise pending validation runs once. When it ran and
// the context's own immediate table holds another routine for the slot,
// that routine takes the call (the answer is then false too); the caller
// runs its body on true. A routine that finds itself in the cell runs its
// body at once rather than entering itself again.
template <typename Proc, typename... Args>
bool texEnterImageCall(GLContext* context, uint32_t slot, Proc self, Args... args);

// Image-changed and sub-image marks for the active unit, made only while
// it has a target enabled.
void texMarkImageChanged(GLContext* context);
void texMarkSubImageChanged(GLContext* context);

// Moves a client image into a level at (x, y, z) of its storage (border
// texels counted): the source read with the unpack modes, or tight ones,
// the destination the level's (texBeginLevelDest), written by the object's
// store-image procedure.
void texStoreClientImage(GLContext* context, TexObject* texture, uint32_t level, int32_t width, int32_t height,
                         int32_t depth, GLenum format, GLenum type, const void* pixels, int32_t x, int32_t y,
                         int32_t z, bool tight);
// Where the pixels of a width x height x depth rectangle bound for a level
// at (x, y, z) of its storage (border texels counted) go. A level of plain
// texels takes them itself: the side is its storage laid out by its texel
// format (row length and image height its stored sizes). A level held as
// 4 x 4 blocks has no texel rows, so a side laid out by its texel format
// would run past its blocks: the side is a tight RGBA staging image of the
// rectangle instead, which texFinishLevelDest encodes into the blocks. The
// caller lays the side out.
struct TexLevelDest {
    PixelImageSide side;
    uint8_t* staging;  // null for a level of plain texels
    int32_t x, y, z, width, height, depth;
};
// False (GL_OUT_OF_MEMORY recorded) when no staging image could be made.
bool texBeginLevelDest(GLContext* context, const TexLevel* level, int32_t x, int32_t y, int32_t z, int32_t width,
                       int32_t height, int32_t depth, TexLevelDest* dest);
// Ends the transfer: a staging image that was `written` is encoded into the
// level's blocks (the whole level, or a 2D rectangle on block boundaries)
// and freed. A rectangle the blocks cannot take or a failed encode leaves
// the blocks as they were. True when the level holds the pixels.
bool texFinishLevelDest(GLContext* context, TexObject* texture, TexLevel* level, uint32_t index, TexLevelDest* dest,
                        bool written);
// The unit's before-modify hook, when the object has one: the object to
// change (null: nothing to change).
TexObject* texObjectToModify(GLContext* context, TexObject* texture);

// The generic entries.
void texTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border, GLenum format,
                   GLenum type, const GLvoid* pixels);
void texTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                   GLenum format, GLenum type, const GLvoid* pixels);
void texTexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth,
                   GLint border, GLenum format, GLenum type, const GLvoid* pixels);
// The same for display-list replay: no re-dispatch; the list's player sets
// the unpack modes.
void texImage1DInternal(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                        GLenum format, GLenum type, const GLvoid* pixels);
void texImage2DInternal(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                        GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void texImage3DInternal(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                        GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels);
// The glTexImage2D work once the gate has passed.
void texImage2DBody(GLContext* context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                    GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels);

#include "opengl/core/render_mode.h"
#include "opengl/shell/glcontext.h"

template <typename Proc, typename... Args>
bool texEnterImageCall(GLContext* context, uint32_t slot, Proc self, Args... args) {
    bool validated = false;
    if (!gcMakeRasterStateValid(context, &validated)) return false;
    if (!validated) return true;
    const auto again = reinterpret_cast<Proc>(context->immediateTable.cells[slot]);
    if (!again || again == self) return true;
    again(args...);
    return false;
}
