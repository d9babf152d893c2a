/*
 * Answers size and format questions about block-compressed images and stores client data into a
 * level's blocks. Data already in blocks is copied, cut to the room available, and the level's
 * average colour is then recomputed or marked unknown. Plain data goes to the encoder, but only if
 * the whole encoded result fits. Both routes take their size from the target format.
 */
#include <cstring>

#include "opengl/shell/glcontext.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/texture_objects.h"

namespace {

struct BlockRow {
    GLenum format;
    uint32_t bytes;
};
constexpr BlockRow kBlockFormats[] = {
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8}, {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8}, {GL_RGB_S3TC, 8},
    {GL_RGB4_S3TC, 8},                    {GL_COMPRESSED_RGB_ARB, 8},            {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16}, {GL_RGBA_S3TC, 16},                  {GL_RGBA4_S3TC, 16},
    {GL_COMPRESSED_RGBA_ARB, 16},
};

}  // namespace

uint32_t texBlockBytes(GLenum compressedFormat) {
    for (const BlockRow& r : kBlockFormats)
        if (r.format == compressedFormat) return r.bytes;
    return 0;
}

uint64_t texCompressedImageBytes(GLenum compressedFormat, int32_t width, int32_t height, int32_t depth) {
    // An empty image has no blocks at all: its data is zero bytes long.
    if (width <= 0 || height <= 0 || depth <= 0) return 0;
    // Partial blocks count as whole ones: 5 x 5 needs 2 * 2 = 4 blocks, 32 bytes in DXT1 and 64 in
    // DXT5. Widening before adding 3 keeps the largest widths from overflowing.
    const uint64_t blocks = (uint64_t(width) + 3) / 4 * ((uint64_t(height) + 3) / 4);
    return blocks * (texBlockBytes(compressedFormat) == 8 ? 8 : 16) * uint64_t(depth);
}

bool texIsCompressedClientFormat(GLenum format) {
    // Tests by range, so it also accepts generic formats such as GL_COMPRESSED_ALPHA, for which
    // texBlockBytes gives 0.
    return (format >= GL_RGB_S3TC && format <= GL_RGBA4_S3TC) ||
           (format >= GL_COMPRESSED_RGB_S3TC_DXT1_EXT && format <= GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) ||
           (format >= GL_COMPRESSED_ALPHA && format <= GL_COMPRESSED_RGBA);
}

bool texStoreCompressedImage(TexObject* texture, GLContext* context, uint32_t level, int32_t width, int32_t height,
                             int32_t depth, GLenum targetFormat, GLenum clientFormat, GLenum clientType,
                             const void* source, void* destination, uint64_t destinationBytes, int32_t quality) {
    if (!source || !destination) return false;
    if (!texIsCompressedClientFormat(clientFormat)) {
        // The blocks an encoding writes must fit where they go.
        if (texCompressedImageBytes(targetFormat, width, height, depth) > destinationBytes) return false;
        return texEncodeClientImage(texture, context, level, width, height, depth, targetFormat, clientFormat,
                                    clientType, source, destination, quality);
    }
    // The source must hold as many bytes as are copied, a count worked out from targetFormat and
    // not from clientFormat.
    uint64_t bytes = texCompressedImageBytes(targetFormat, width, height, depth);
    if (bytes > destinationBytes) bytes = destinationBytes;
    std::memcpy(destination, source, size_t(bytes));
    TexLevel* r = texLevelOf(context, texture, int32_t(level));
    if (!r) return true;
    const TexelFormat* f = texture->texelFormat;
    // An average kept from the previous image would be stale, so it is either taken anew or marked
    // invalid.
    if (context->textures.levelAverages && f && f->average) f->average(r);
    else r->averageValid = 0;
    return true;
}
