// The S3TC block codec as the image paths use it: storing an image into a
// level held as DXT1, DXT3 or DXT5 blocks, and turning automatically
// compressed levels back into plain texels.
//
// Storing data that arrives already in blocks is a copy (dxt_store.cpp);
// a plain client image is encoded (dxt_encode.cpp): DXT1 with one-bit alpha
// by a clustering encoder (dxt1_alpha.cpp), every other block format by the
// line-fit encoder with its quality measures (s3tc_encoder.cpp). The
// decoders (dxt_decode.cpp) serve texel fetch, whole-image reads and the
// turning back of automatically compressed levels.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;
struct TexObject;
struct CompressionStats;

// One decoded texel: red, green, blue, alpha, each the 8-bit value times
// the single-precision value nearest 1/255.
struct DxtTexel {
    float red, green, blue, alpha;
};
static_assert(sizeof(DxtTexel) == 16);

// Texel (x, y) of a level of blocks `width` texels wide (the height is not
// needed to find a block).
void texFetchDxt1Texel(int32_t x, int32_t y, int32_t width, int32_t height, const void* blocks, DxtTexel* texel);
void texFetchDxt3Texel(int32_t x, int32_t y, int32_t width, int32_t height, const void* blocks, DxtTexel* texel);
void texFetchDxt5Texel(int32_t x, int32_t y, int32_t width, int32_t height, const void* blocks, DxtTexel* texel);
// Every texel of a width x height level of texel-format id 11, 12 or 13,
// row by row; nothing for another id.
void texDecodeDxtImage(int32_t formatId, int32_t width, int32_t height, const void* blocks, DxtTexel* texels);
// A 4 x 4 block of texel-format id 11, 12 or 13 as 16 texels of R, G, B, A
// bytes, row by row.
void texDecodeDxtBlock(int32_t formatId, const void* block, uint8_t texels[16][4]);

// A DXT1 (or DXT5) level of the object's current face turned into plain
// texels of four bytes (the GL_RGB8 or GL_RGBA8 row the chooser gives),
// its resident copy given back and the owner context told. False, with
// GL_OUT_OF_MEMORY and the level left as it was, when the texels cannot be
// had; false without an error for a level of another kind.
bool texUncompressDxt1Level(GLContext* context, TexObject* texture, uint32_t level);
bool texUncompressDxt5Level(GLContext* context, TexObject* texture, uint32_t level);

// DXT1 blocks with one-bit alpha (or opaque, for another target) from a
// tightly packed image of GL_RGB, GL_RGBA, GL_BGR or GL_BGRA bytes. An
// image narrower or lower than a block repeats over it.
void texEncodeDxt1Alpha(const void* source, int32_t width, int32_t height, GLenum sourceFormat, GLenum targetFormat,
                        void* destination);

// The block encoder of every other target: a tightly packed image of
// GL_RGB, GL_RGBA, GL_BGR or GL_BGRA bytes into blocks of targetFormat,
// its measures in `stats`. With `preTest` the smoothness of the image is
// measured first and a quality level of 1-3 whose limit it exceeds (or a
// level above 3) refuses the image: 0, nothing written. Else 1.
int32_t texEncodeS3tcImage(CompressionStats* stats, const void* source, void* destination, int32_t width,
                           int32_t height, GLenum sourceFormat, GLenum targetFormat, bool sse2, bool preTest,
                           int32_t quality);
// One colour block from 16 texels (blue bits 0-7, green 8-15, red 16-23,
// alpha 24-31), row by row, into 8 bytes: the packed single-precision form
// and the extended-precision form.
void texEncodeColorBlockSse(CompressionStats* stats, const uint32_t texels[16], uint8_t* destination);
void texEncodeColorBlockX87(CompressionStats* stats, const uint32_t texels[16], uint8_t* destination);
// The two-pass integer forward DCT of an 8 x 8 block, row by row, in place;
// the DC term comes out as the sum of the samples.
void texForwardDct8x8(int32_t block[64]);
// The share of 8 x 8 blocks that are smooth, not dark and visibly graded,
// in stats->smoothPercent (untouched for images below 8 x 8).
// `channelOrder` 0 reads B, G, R bytes, 2 reads R, G, B.
void texMeasureSmoothBlocks(CompressionStats* stats, const void* image, int32_t width, int32_t height,
                            int32_t bytesPerTexel, int32_t channelOrder);

// Bytes of one 4 x 4 block of a compressed format: 8 for the DXT1 kinds,
// 16 for DXT3 and DXT5; 0 for any other format.
uint32_t texBlockBytes(GLenum compressedFormat);
// Bytes of a compressed image: the whole 4 x 4 blocks that cover each
// slice; 64-bit, 0 when a size is 0 or negative.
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

// Whether an encoder is there to compress plain images into blocks (the
// driver always has one; the test build can take it away).
bool texBlockEncoderPresent();
// The encoder: a client image (read with the unpack modes) into blocks;
// false when it cannot. It leaves its measures of the image in the
// object's `compressionStats`.
bool texEncodeClientImage(TexObject* texture, GLContext* context, uint32_t level, int32_t width, int32_t height,
                          int32_t depth, GLenum targetFormat, GLenum clientFormat, GLenum clientType,
                          const void* source, void* destination, int32_t quality);
// Turns every DXT1 and DXT5 level of the object back into plain texels;
// the caller clears `autoCompressed`.
void texUncompressBlockLevels(GLContext* context, TexObject* texture);
