// Plain client images into blocks. A tightly packed 8-bit RGB, RGBA, BGR or
// BGRA image without pixel transfer is encoded straight from client
// memory; any other image is first converted by the pixel path into a
// temporary image of four bytes a texel.
#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/shell/blockcopy.h"  // kCpuSse2
#include "opengl/shell/glcontext.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/tex_average.h"
#include "opengl/textures/tex_image.h"
#include "opengl/textures/texture_objects.h"

namespace {

struct EncoderSource {
    GLenum format;
    uint32_t bytes;
};
constexpr EncoderSource kEncoderSources[] = {{GL_RGB, 3}, {GL_RGBA, 4}, {GL_BGR, 3}, {GL_BGRA, 4}};

uint32_t EncoderTexelBytes(GLenum format) {
    for (const EncoderSource& s : kEncoderSources)
        if (s.format == format) return s.bytes;
    return 0;
}

// Whether the client image can be read in place: 8-bit texels of an
// encoder layout, no pixel transfer, and rows and slices that follow each
// other without a gap.
bool ReadableInPlace(const GLContext* c, GLenum format, GLenum type, int32_t width, int32_t depth, bool volume) {
    const PixelStoreModes& u = c->textures.unpack;
    const uint32_t bytes = EncoderTexelBytes(format);
    if (type != GL_UNSIGNED_BYTE || !bytes || c->pixelDerived.colorTransfer) return false;
    if (u.swapBytes || u.lsbFirst || u.rowLength || u.skipPixels || u.skipRows) return false;
    if (bytes == 3 ? u.alignment >= 4 : u.alignment >= 8) return false;
    // An odd width of three-byte texels pads its rows at alignment 2.
    if (u.alignment > 1 && (uint64_t(width) * bytes) % uint64_t(u.alignment) != 0) return false;
    // A 2D image has no skipped images; a volume's slices must start at the
    // client's first byte and follow each other.
    return !volume || (u.skipImages == 0 && (depth <= 1 || u.imageHeight == 0));
}

// The average of an image the encoder reads, by its layout: three-byte
// layouts are opaque; four-byte ones keep their alpha only for a target
// that has alpha.
struct SourceAverage {
    GLenum format;
    void (*opaque)(TexLevel* level);
    void (*withAlpha)(TexLevel* level);
};
constexpr SourceAverage kSourceAverages[] = {
    {GL_RGB, &texAverageLevelRgb24, &texAverageLevelRgb24},
    {GL_RGBA, &texAverageLevelRgbx32, &texAverageLevelRgba32},
    {GL_BGR, &texAverageLevelBgr24, &texAverageLevelBgr24},
    {GL_BGRA, &texAverageLevelBgrx32, &texAverageLevelBgra32},
};

// The level's average colour, taken from the image about to be encoded
// (the blocks would only give back an approximation of it) when averages
// are kept, the image is one slice covering the whole level and the level
// has no border; otherwise it is unknown. A sub-rectangle's average is not
// the level's.
void AverageFromSource(GLContext* c, TexObject* t, uint32_t level, const uint8_t* image, GLenum format,
                       int32_t width, int32_t height, int32_t depth, GLenum targetFormat) {
    TexLevel* r = texLevelOf(c, t, int32_t(level));
    if (!r) return;
    r->averageValid = 0;
    if (!c->textures.levelAverages || depth != 1 || r->border != 0) return;
    if (width != r->innerWidth || height != r->innerHeight) return;
    const bool alpha = targetFormat != GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    for (const SourceAverage& a : kSourceAverages) {
        if (a.format != format) continue;
        TexLevel view = *r;
        view.data = const_cast<uint8_t*>(image);
        (alpha ? a.withAlpha : a.opaque)(&view);
        std::memcpy(r->average, view.average, sizeof r->average);
        r->averageValid = view.averageValid;
        return;
    }
}

// The client image converted by the pixel path into `texels`, tightly
// packed in `format` (the client's own encoder layout when it has one, so
// that only the transfer changes it, else RGBA).
bool ConvertClientImage(GLContext* c, TexObject* t, uint32_t level, int32_t width, int32_t height, int32_t depth,
                        GLenum clientFormat, GLenum clientType, const void* source, uint8_t* texels, GLenum format) {
    if (!t->storeImage) return false;
    PixelXferDesc d{};
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.zoomX = d.zoomY = 1.0f;
    d.source.format = clientFormat;
    d.source.type = clientType;
    d.source.base = static_cast<uint8_t*>(const_cast<void*>(source));
    d.volume = t->dimensions >= 3;
    pixSetupUnpack(c, &d, false);
    d.dest.format = format;
    d.dest.type = GL_UNSIGNED_BYTE;
    d.dest.base = texels;
    d.dest.rowLength = width;
    d.dest.imageHeight = height;
    d.dest.alignment = 1;
    pixStoreAddress(&d);
    pixDestAddress(&d);
    t->storeImage(c, &d, t, level);
    return true;
}

}  // namespace

bool texBlockEncoderPresent() { return true; }

bool texEncodeClientImage(TexObject* texture, GLContext* context, uint32_t level, int32_t width, int32_t height,
                          int32_t depth, GLenum targetFormat, GLenum clientFormat, GLenum clientType,
                          const void* source, void* destination, int32_t quality) {
    GLContext* c = context;
    TexObject* t = texture;
    if (!c || !t || !source || !destination || width <= 0 || height <= 0 || depth <= 0 || !texBlockBytes(targetFormat))
        return false;
    const uint64_t slices = uint64_t(depth);
    const uint64_t sliceOut = texCompressedImageBytes(targetFormat, width, height, 1);

    const uint8_t* image = static_cast<const uint8_t*>(source);
    uint8_t* converted = nullptr;
    GLenum format = clientFormat;
    if (!ReadableInPlace(c, clientFormat, clientType, width, depth, t->dimensions >= 3)) {
        if (clientType != GL_UNSIGNED_BYTE || !EncoderTexelBytes(clientFormat) || c->pixelDerived.colorTransfer)
            format = GL_RGBA;
        const uint64_t bytes = uint64_t(width) * uint64_t(height) * slices * EncoderTexelBytes(format);
        converted = bytes <= SIZE_MAX ? static_cast<uint8_t*>(c->ws.alloc(1, size_t(bytes))) : nullptr;
        if (!converted) {
            gcSetError(GL_OUT_OF_MEMORY);
            return false;
        }
        if (!ConvertClientImage(c, t, level, width, height, depth, clientFormat, clientType, source, converted,
                                format)) {
            c->ws.free(converted);
            return false;
        }
        image = converted;
    }
    AverageFromSource(c, t, level, image, format, width, height, depth, targetFormat);

    const uint64_t sliceIn = uint64_t(width) * uint64_t(height) * EncoderTexelBytes(format);
    auto* out = static_cast<uint8_t*>(destination);
    const bool sse2 = (c->cpuFeatures & kCpuSse2) != 0;
    // Only level 0 of a graded (or always) compression is measured first.
    const bool preTest = level == 0 && quality != 0;
    bool stored = true;
    for (uint64_t z = 0; z < slices && stored; ++z) {
        if (targetFormat == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT)
            texEncodeDxt1Alpha(image + z * sliceIn, width, height, format, targetFormat, out + z * sliceOut);
        else
            stored = texEncodeS3tcImage(&t->compressionStats, image + z * sliceIn, out + z * sliceOut, width, height,
                                        format, targetFormat, sse2, preTest, quality) != 0;
    }
    if (converted) c->ws.free(converted);
    return stored;
}
