// The image procedures until the pixel path's converters and framebuffer
// readers exist: a transfer between two sides of one format and type, both
// byte-aligned, is a copy of rows; nothing else can be converted yet. A
// copy from the framebuffer has no reader to take pixels from and leaves
// the destination rectangle zero-filled.
#include "opengl/textures/image_procs.h"

#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/pixel_xfer.h"

namespace {

bool SameLayout(const PixelImageSide& a, const PixelImageSide& b) {
    return a.format == b.format && a.type == b.type && a.type != GL_BITMAP && a.pixelBytes == b.pixelBytes &&
           a.pixelBytes != 0 && a.byteAligned && b.byteAligned;
}

// Whether every row of the block has an address: strides that saturated
// cannot be stepped over.
bool Addressable(const PixelImageSide& s, int32_t rows, int32_t images, size_t rowBytes) {
    if (rowBytes == kPixUnaddressable) return false;
    if (rows > 1 && s.rowStride == kPixUnaddressable) return false;
    return images <= 1 || s.imageStride != kPixUnaddressable;
}

// Runs `row` over every row of the descriptor's block, destination side.
template <typename Row>
void EachRow(const PixelXferDesc& d, Row row) {
    const int32_t images = d.depth > 1 ? d.depth : 1;
    for (int32_t z = 0; z < images; ++z)
        for (int32_t y = 0; y < d.height; ++y) row(z, y);
}

}  // namespace

void pixInstallImageProcs(GLContext* context) {
    PixelImageProcs& p = context->imageProcs;
    p.convertImageProc = &pixConvertImage;
    p.readFramebufferImageProc = &pixReadFramebufferImage;
    // No level has a store or fetch stage until texel fetch exists.
    p.convertImageStoreProc = nullptr;
    p.convertImageFetchProc = nullptr;
}

void pixConvertImage(GLContext*, PixelXferDesc* descriptor, int32_t) {
    const PixelXferDesc& d = *descriptor;
    if (d.width <= 0 || d.height <= 0) return;
    if (!SameLayout(d.source, d.dest)) {
        gcSetError(GL_INVALID_OPERATION);
        return;
    }
    const size_t bytes = pixRowBytes(d.source, d.width);
    const int32_t images = d.depth > 1 ? d.depth : 1;
    if (!Addressable(d.source, d.height, images, bytes) || !Addressable(d.dest, d.height, images, bytes)) {
        gcSetError(GL_OUT_OF_MEMORY);
        return;
    }
    EachRow(d, [&](int32_t z, int32_t y) {
        const size_t from = z * d.source.imageStride + y * d.source.rowStride;
        const size_t to = z * d.dest.imageStride + y * d.dest.rowStride;
        std::memcpy(d.dest.firstPixel + to, d.source.firstPixel + from, bytes);
    });
}

void pixReadFramebufferImage(GLContext*, TexObject*, PixelXferDesc* descriptor) {
    const PixelXferDesc& d = *descriptor;
    if (d.width <= 0 || d.height <= 0 || !d.dest.firstPixel) return;
    const size_t bytes = pixRowBytes(d.dest, d.width);
    if (!Addressable(d.dest, d.height, d.depth, bytes)) return;
    EachRow(d, [&](int32_t z, int32_t y) {
        std::memset(d.dest.firstPixel + z * d.dest.imageStride + y * d.dest.rowStride, 0, bytes);
    });
}
