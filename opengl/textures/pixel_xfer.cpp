#include "opengl/textures/pixel_xfer.h"

#include <cmath>

#include "opengl/core/viewport.h"
#include "opengl/shell/glcontext.h"

namespace {

void CopyModes(PixelImageSide& side, const PixelStoreModes& m, int32_t width, int32_t height) {
    side.swapBytes = m.swapBytes;
    side.lsbFirst = m.lsbFirst;
    side.skipPixels = m.skipPixels;
    side.skipRows = m.skipRows;
    side.skipImages = m.skipImages;
    side.alignment = m.alignment;
    side.rowLength = m.rowLength >= 1 ? m.rowLength : width;
    side.imageHeight = m.imageHeight >= 1 ? m.imageHeight : height;
}

}  // namespace

int32_t pixSetupUnpack(GLContext* context, PixelXferDesc* descriptor, bool packed) {
    PixelImageSide& s = descriptor->source;
    if (packed) {
        CopyModes(s, PixelStoreModes{0, 0, 0, 0, 0, 1, 0, 0}, descriptor->width, descriptor->height);
    } else {
        CopyModes(s, context->textures.unpack, descriptor->width, descriptor->height);
    }
    return s.rowLength;
}

void pixSetupPack(GLContext* context, PixelXferDesc* descriptor) {
    CopyModes(descriptor->dest, context->textures.pack, descriptor->width, descriptor->height);
}

void pixSetupFramebufferSource(GLContext* context, PixelXferDesc* descriptor, int32_t x, int32_t y, int32_t width,
                               int32_t height) {
    PixelXferDesc& d = *descriptor;
    int32_t drawableWidth, drawableHeight;
    gcDrawableSize(context, &drawableWidth, &drawableHeight);
    const float ox = context->windowBiasXf, oy = context->windowBiasYf;
    d.readX = static_cast<float>(x) + ox;
    d.readY = gcDrawableFlipped(context) ? oy - static_cast<float>(y) + static_cast<float>(drawableHeight) - 1.0f
                               : static_cast<float>(y) + oy;
    d.width = width;
    d.height = height;
    // Framebuffer spans: four floats a pixel in RGBA mode, one otherwise.
    PixelImageSide& s = d.source;
    s = PixelImageSide{};
    const bool rgba = context->formatRecord.rgbaMode != 0;
    s.format = rgba ? GL_RGBA : GL_COLOR_INDEX;
    s.type = GL_FLOAT;
    s.elementBytes = 4;
    s.components = rgba ? 4 : 1;
    s.pixelBytes = s.elementBytes * s.components;
    s.rowLength = width;
    s.imageHeight = height;
    s.alignment = 1;
    // The pixel-transfer zoom is not built yet: copies run unzoomed.
    d.zoomX = d.zoomY = 1.0f;
    d.rasterX = 0.0f;
}

bool pixClipReadRect(GLContext* context, PixelXferDesc* descriptor) {
    PixelXferDesc& d = *descriptor;
    const int64_t ox = context->limits.windowBiasX, oy = context->limits.windowBiasY;
    int32_t drawableWidth, drawableHeight;
    gcDrawableSize(context, &drawableWidth, &drawableHeight);
    const int64_t w = drawableWidth, h = drawableHeight;
    int64_t x = static_cast<int64_t>(std::trunc(d.readX)), y = static_cast<int64_t>(std::trunc(d.readY));
    int64_t width = d.width, height = d.height;

    if (x < ox) {
        if (width < ox - x) return false;
        d.dest.skipPixels += static_cast<int32_t>(ox - x);
        d.readX = static_cast<float>(ox);
        width -= ox - x;
        x = ox;
    }
    if (const int64_t excess = x + width - (ox + w); excess > 0) {
        if (width < excess) return false;
        width -= excess;
    }
    if (!gcDrawableFlipped(context)) {
        if (y < oy) {
            if (height < oy - y) return false;
            d.readY = static_cast<float>(oy);
            d.dest.skipRows += static_cast<int32_t>(oy - y);
            height -= oy - y;
            y = oy;
        }
        if (const int64_t excess = y + height - (oy + h); excess > 0) {
            if (height < excess) return false;
            height -= excess;
        }
    } else {
        if (y >= oy + h) {
            const int64_t r = y - (oy + h) + 1;
            if (height < r) return false;
            d.dest.skipRows += static_cast<int32_t>(r);
            d.readY = static_cast<float>(oy + h - 1);
            height -= r;
            y = oy + h - 1;
        }
        if (const int64_t excess = (oy - 1) - (y - height); excess > 0) {
            if (height < excess) return false;
            height -= excess;
        }
    }
    d.width = static_cast<int32_t>(width);
    d.height = static_cast<int32_t>(height);
    return true;
}
