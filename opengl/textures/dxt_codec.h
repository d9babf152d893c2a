// The S3TC block codec as the image paths use it: storing an image into a
// level held as DXT1, DXT3 or DXT5 blocks, and turning automatically
// compressed levels back into plain texels.
//
// Storing data that arrives already in blocks is a copy (dxt_store.cpp).
// The encoder and the decoders are not built yet: the interims
// (textures/codec_interim.cpp) report no encoder, store nothing and convert
// nothing, so no image is ever compressed automatically.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct TexObject;

// Bytes of one 4 x 4 block of a compressed format: 8 for the DXT1 kinds,
// 16 for DXT3 and DXT5; 0 for any other format.
uint32_t texBlockBytes(GLenum compressedFormat);
// Bytes of a compressed image: max(w, 4) x max(h, 4) per slice for 16-byte
// blocks, half that for 8-byte ones; 64-bit, 0 for negative sizes.
uint64_t texCompressedImageBytes(GLenum compressedFormat, int32_t width, int32_t height, int32_t depth);
// Whether client data of this format is already in blocks.
bool texIsCompressedClientFormat(GLenum format);

// Stores an image of width x height x depth into `destination`, blocks of
// `targetFormat`, at most `destinationBytes` of them: block data is copied,
// any other client image encoded at `quality` (0: no quality test). False
// when nothing was stored.
bool texStoreCompressedImage(TexObject* texture, GLContext* context, uint32_t level, int32_t width, int32_t height,
                             int32_t depth, GLenum targetFormat, GLenum clientFormat, GLenum clientType,
                             const void* source, void* destination, uint64_t destinationBytes, int32_t quality);

// Whether an encoder is there to compress plain images into blocks.
bool texBlockEncoderPresent();
// The encoder: a client image (read with the unpack modes) into blocks;
// false when it cannot. It leaves its measures of the image in the
// object's `compressionStats`.
bool texEncodeClientImage(TexObject* texture, GLContext* context, uint32_t level, int32_t width, int32_t height,
                          int32_t depth, GLenum targetFormat, GLenum clientFormat, GLenum clientType,
                          const void* source, void* destination, int32_t quality);
// Turns every DXT1 and DXT5 level of the object's current array back into
// plain texels; the caller clears `autoCompressed`.
void texUncompressBlockLevels(GLContext* context, TexObject* texture);
