// The store procedures a texture object carries, which its constructor
// installs in `storeImage` and `copyImage`, and the adoption of another
// context's shared-heap client when two contexts share texture objects.
#pragma once

#include <cstdint>

struct GLContext;
struct PixelXferDesc;
struct TexObject;

// Writes the prepared client image into the level (the destination side of
// the descriptor is the level's storage).
void texStoreImageDefault(GLContext* context, PixelXferDesc* descriptor, TexObject* texture, uint32_t level);
// Writes the prepared framebuffer rectangle into the level; the object's
// default copy procedure (texCopyImageDefault).
void texStoreCopiedImage(GLContext* context, PixelXferDesc* descriptor, TexObject* texture, uint32_t level);
// Gives up the context's own shared-heap client and takes a reference to
// the source context's.
void texShareHeapRecord(GLContext* context, GLContext* source);
