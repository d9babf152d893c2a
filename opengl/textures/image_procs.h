// The context's image procedures: the words through which the texture
// paths move a prepared transfer into a level (converting a client image,
// or reading the framebuffer). The first make-current fills them.
//
// The pixel path's converters and framebuffer readers are not built yet:
// the interims (textures/image_interim.cpp, in every build) copy rows whose
// two layouts are the same and leave copied levels zero-filled. Tests put
// recording procedures into the words.
#pragma once

#include <cstdint>

struct GLContext;
struct PixelXferDesc;
struct TexObject;

using PixConvertImageProc = void (*)(GLContext* context, PixelXferDesc* descriptor, int32_t option);
using PixReadFramebufferImageProc = void (*)(GLContext* context, TexObject* texture, PixelXferDesc* descriptor);

struct PixelImageProcs {
    PixConvertImageProc convertImageProc;       // client image into storage
    PixConvertImageProc convertImageStoreProc;  // the same, ending with the level's store stage
    PixConvertImageProc convertImageFetchProc;  // storage out, starting with the level's fetch stage
    PixReadFramebufferImageProc readFramebufferImageProc;
};

// Fills the words (at the context's first make-current).
void pixInstallImageProcs(GLContext* context);
// Moves the descriptor's source into its destination; a layout it cannot
// convert records GL_INVALID_OPERATION and stores nothing, a distance no
// native word holds GL_OUT_OF_MEMORY.
void pixConvertImage(GLContext* context, PixelXferDesc* descriptor, int32_t option);
// Reads the descriptor's framebuffer rectangle into the texture's level.
void pixReadFramebufferImage(GLContext* context, TexObject* texture, PixelXferDesc* descriptor);
