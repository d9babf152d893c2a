// The context's image procedures: the words through which the texture
// paths move a prepared transfer between client memory, a level's storage
// and the framebuffer. The first make-current fills them; tests may put
// recording procedures into the words.
//
// Each builds the stage chain of a memory or framebuffer transfer and runs
// its rows. A level's texel format may name a store stage, run last (after
// the packing into the level's layout), and a fetch stage, run first; no
// layout the driver stores needs either today, since every one is a format
// and type pair the converters pack and unpack themselves.
#pragma once

#include <cstdint>

struct GLContext;
struct PixelXferDesc;
struct TexLevel;
struct TexObject;

// `transfer`: 1 when the pixel-transfer modes apply to the image.
using PixConvertImageProc = void (*)(GLContext* context, PixelXferDesc* descriptor, int32_t transfer);
using PixConvertLevelImageProc = void (*)(GLContext* context, const TexLevel* level, PixelXferDesc* descriptor,
                                          int32_t transfer);
using PixReadFramebufferImageProc = void (*)(GLContext* context, TexObject* texture, PixelXferDesc* descriptor);

struct PixelImageProcs {
    PixConvertImageProc convertImageProc;            // client image into storage
    PixConvertLevelImageProc convertImageStoreProc;  // the same, ending with the level's store stage
    PixConvertLevelImageProc convertImageFetchProc;  // storage out, starting with the level's fetch stage
    PixReadFramebufferImageProc readFramebufferImageProc;
};

// Fills the words (at the context's first make-current).
void pixInstallImageProcs(GLContext* context);

// Moves the laid-out descriptor's source into its destination, converting
// format and type and running the pixel transfer when asked, for every one
// of its `depth` images. A pair of layouts no chain converts (a block
// format, an unknown type, depth into colour) records GL_INVALID_OPERATION
// and stores nothing; a distance no native word holds GL_OUT_OF_MEMORY.
void pixConvertImage(GLContext* context, PixelXferDesc* descriptor, int32_t transfer);
// As pixConvertImage, the destination level's store stage appended.
void pixConvertImageStore(GLContext* context, const TexLevel* level, PixelXferDesc* descriptor, int32_t transfer);
// As pixConvertImage, the source level's fetch stage put first.
void pixConvertImageFetch(GLContext* context, const TexLevel* level, PixelXferDesc* descriptor, int32_t transfer);
// Reads the descriptor's framebuffer rectangle (set up and clipped, the
// buffers synchronised and locked by the caller) into the texture's level,
// through the pixel transfer, ending with the store stage of the texture's
// texel format.
void pixReadFramebufferImage(GLContext* context, TexObject* texture, PixelXferDesc* descriptor);
