/*
 * Fills in and clips the descriptor that a pixel transfer carries, without moving a pixel itself.
 * The set-up functions write geometry, formats and store modes into the caller's PixelXferDesc,
 * and the two clip functions then shrink that rectangle in place. Order matters: store modes take
 * their default row length from the descriptor's width, and clipping adds to the skips those modes
 * wrote, so a side's modes must be set before its rectangle is clipped. Draw clipping runs one
 * routine per axis to handle zoom and mirroring, while read clipping works on unzoomed pixels and
 * depends on which way up the drawable is.
 */
#include "opengl/textures/pixel_xfer.h"

#include <cmath>

#include <algorithm>

#include "opengl/core/viewport.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/sample_grid.h"

namespace {

// Skipped images and image height shape only a three-dimensional image;
// a 2D transfer that took them would start images past the client's buffer.
void CopyModes(PixelImageSide& side, const PixelStoreModes& m, int32_t width, int32_t height, bool volume) {
    side.swapBytes = m.swapBytes;
    side.lsbFirst = m.lsbFirst;
    side.skipPixels = m.skipPixels;
    side.skipRows = m.skipRows;
    side.skipImages = volume ? m.skipImages : 0;
    side.alignment = m.alignment;
    // The fallback is the width at the time of the call. Taken after clipping, it would be the
    // reduced width, and every row after the first would start at the wrong place in the client's
    // image.
    side.rowLength = m.rowLength >= 1 ? m.rowLength : width;
    side.imageHeight = volume && m.imageHeight >= 1 ? m.imageHeight : height;
}


// Truncation toward zero held to a range every caller can add and compare
// in 64 bits: a zoom of 1e30 or a rectangle of 2^31 pixels gives a huge
// count, never an undefined conversion.
int64_t Trunc(double v) {
    // Only a NaN differs from itself. It has to go first because std::clamp would hand it through
    // to the integer conversion.
    if (!(v == v)) return 0;
    // The bound stays under 2^52, where a double still represents halves exactly, so callers can
    // add 0.5 to the result without rounding.
    return static_cast<int64_t>(std::clamp(v, -4.0e15, 4.0e15));
}

// One axis of the draw clip. lo/hi: the clip box's first and past-the-last
// pixel; origin: the raster position on the axis; size: source pixels;
// zoom: non-zero. Out: first destination pixel, the far end (one past or one
// before the last), the destination count, the skipped and remaining source
// pixels and the moved raster position. False when nothing is left.
struct AxisClip {
    int64_t start, end, count, skipped, remaining;
    float raster;
};
// Works on pixel centres: a destination pixel is drawn when its centre lies between the raster
// position and the far edge. With half taken as 0.5, a box of 0 to 100, origin -10, 50 source
// pixels and zoom 2 give skipped 5, start 0, end 90, count 90, remaining 45 and raster 0.5.
bool ClipAxis(int32_t lo, int32_t hi, float origin, int32_t size, float zoom, float half, AxisClip& out) {
    double low = static_cast<double>(lo) + 0.5, high = static_cast<double>(hi) - half;
    const double X = origin, z = zoom, w = size;
    const double endX = w * z + X;
    const double inverse = static_cast<double>(1.0f / zoom);
    if (zoom > 0.0f) {
        // The image begins inside the box, so the first centre comes from the origin instead of
        // the box edge. The skip below can still be non-zero: at a zoom under 1, leading source
        // pixels may cover no centre at all.
        if (X > low) low = static_cast<double>(Trunc(X + half)) + 0.5;
        const int64_t skipped = Trunc((low - X) * inverse);
        if (skipped >= size) return false;
        if (endX < high) high = static_cast<double>(Trunc(endX + half)) - half;
        const int64_t cut = Trunc((endX - high) * inverse);
        // The pixels cut at the far end and those skipped at the near end may together use up the
        // source, for instance when a tiny zoom falls between two centres.
        if (cut >= size - skipped) return false;
        out.start = Trunc(low);
        out.end = Trunc(high) + 1;
        out.count = out.end - out.start;
        out.skipped = skipped;
        out.remaining = size - skipped - cut;
        out.raster = static_cast<float>(static_cast<double>(skipped) * z + X + half);
    } else {
        // Mirrored axis: the image runs from the origin toward lower pixels, so high is the near
        // end and low the far one. With half as 0.5, a box of 0 to 100, origin 110, 30 source
        // pixels and zoom -2 give skipped 5, start 99, end 49, count 50 and remaining 25.
        if (X < high) high = static_cast<double>(Trunc(X + half)) - half;
        const int64_t skipped = Trunc((high - X) * inverse);
        if (skipped >= size) return false;
        if (low < endX) low = static_cast<double>(Trunc(endX + half)) + 0.5;
        const int64_t cut = Trunc((endX - low) * inverse);
        if (cut >= size - skipped) return false;
        out.start = Trunc(high);
        out.end = Trunc(low) - 1;
        out.count = out.start - Trunc(low) + 1;
        out.skipped = skipped;
        out.remaining = size - skipped - cut;
        out.raster = static_cast<float>(static_cast<double>(skipped) * z + X + half - 1.0);
    }
    return out.count > 0 && out.remaining > 0;
}

}  // namespace

// A framebuffer end: four floats a pixel in RGBA mode, one otherwise, no
// image address, no swapping.
void pixFramebufferSide(const GLContext* context, PixelImageSide& side) {
    // The reset also zeroes row length and image height, so callers set those after this call, not
    // before.
    side = PixelImageSide{};
    const bool rgba = context->formatRecord.rgbaMode != 0;
    side.format = rgba ? GL_RGBA : GL_COLOR_INDEX;
    side.type = GL_FLOAT;
    side.elementBytes = 4;
    side.components = rgba ? 4 : 1;
    side.pixelBytes = side.elementBytes * side.components;
    side.alignment = 1;
}

void pixSetupDrawPixels(GLContext* context, PixelXferDesc* descriptor, GLsizei width, GLsizei height, GLenum format,
                        GLenum type, const GLvoid* pixels) {
    PixelXferDesc& d = *descriptor;
    const GcRasterPosition& raster = context->gl.raster;
    d.rasterX = raster.window[0];
    d.rasterY = raster.window[1];
    const double z = static_cast<double>(raster.window[2]) * context->swr.depthScale;
    // The unsigned depth keeps its bits in a signed field, so depths above 2^31 - 1 read back as
    // negative numbers.
    d.fragmentZ = static_cast<int32_t>(pixFragmentDepth(z));
    const float zoomX = context->pixelTransfer.zoomX;
    d.xStep = zoomX > 0.0f ? 1 : -1;
    // Magnitudes below 1 are raised to a whole step with the sign kept: 0.25 becomes 1, -0.5
    // becomes -1 and 2.5 stays. A zoom of 0 becomes -1 here, but pixClipDrawRect rejects it
    // through zoomX.
    d.zoomXStep = zoomX > 0.0f && zoomX < 1.0f ? 1.0f : zoomX > -1.0f && zoomX <= 0.0f ? -1.0f : zoomX;
    d.zoomX = zoomX;
    float zoomY = context->pixelTransfer.zoomY;
    if (gcDrawableFlipped(context)) zoomY = -zoomY;
    else d.rasterY += context->windowEpsilon;
    d.yStep = zoomY > 0.0f ? 1 : -1;
    d.zoomY = zoomY;
    d.width = width;
    d.height = height;
    d.volume = 0;
    // Colour indices drawn in RGBA mode arrive as RGBA, so the two ends differ in format;
    // otherwise the destination keeps the client's format.
    d.dest.format = format == GL_COLOR_INDEX && context->formatRecord.rgbaMode ? GL_RGBA : format;
    d.source.format = format;
    d.source.type = type;
    d.source.base = static_cast<uint8_t*>(const_cast<GLvoid*>(pixels));
    d.dest.type = GL_FLOAT;
    d.dest.elementBytes = 4;
    d.dest.swapBytes = 0;
    d.dest.base = nullptr;
}

void pixSetupReadPixels(GLContext* context, PixelXferDesc* descriptor, GLint x, GLint y, GLsizei width,
                        GLsizei height, GLenum format, GLenum type, GLvoid* pixels) {
    PixelXferDesc& d = *descriptor;
    int32_t drawableWidth, drawableHeight;
    gcDrawableSize(context, &drawableWidth, &drawableHeight);
    if (gcDrawableSupersampled(context)) {
        // The conversions write back into their own inputs. Depth moves x and y and leaves the
        // drawable size alone; other formats move the size, which the flip below uses, and leave x
        // and y alone.
        const DrawablePrivate* drawable = context->drawable;
        // Depth lives on the sample grid; colour is read from the resolved buffer.
        if (format == GL_DEPTH_COMPONENT) icdScaleToSampleGrid(drawable, x, y, &x, &y, 1, drawable->scale);
        else icdScaleToSampleGrid(drawable, drawableWidth, drawableHeight, &drawableWidth, &drawableHeight, 0,
                                  drawable->scale);
    }
    const float ox = context->windowBiasXf, oy = context->windowBiasYf;
    d.readX = static_cast<float>(x) + ox;
    // On a flipped drawable window row 0 is the last buffer row: with a height of 100 and no bias,
    // y = 0 reads row 99 and y = 10 reads row 89.
    d.readY = gcDrawableFlipped(context) ? oy - static_cast<float>(y) + static_cast<float>(drawableHeight) - 1.0f
                                         : static_cast<float>(y) + oy;
    d.width = width;
    d.height = height;
    d.volume = 0;
    d.dest.format = format;
    d.dest.type = type;
    d.dest.base = static_cast<uint8_t*>(pixels);
    d.zoomX = 1.0f;
    d.rasterX = 0.0f;
    // Needs width, height and volume already stored, since the pack modes fall back on them.
    pixSetupPack(context, descriptor);
    pixFramebufferSide(context, d.source);
    d.source.rowLength = width;
    d.source.imageHeight = height;
}

bool pixClipDrawRect(GLContext* context, PixelXferDesc* descriptor) {
    PixelXferDesc& d = *descriptor;
    if (d.zoomX == 0.0f || d.zoomY == 0.0f || d.width <= 0 || d.height <= 0) return false;
    const float half = context->gl.conv.windowHalfMinusEpsilon;
    const int32_t* box = context->view.scissorRect;
    AxisClip cx{}, cy{};
    if (!ClipAxis(box[0], box[2], d.rasterX, d.width, d.zoomX, half, cx)) return false;
    if (!ClipAxis(box[1], box[3], d.rasterY, d.height, d.zoomY, half, cy)) return false;
    // Both axes have passed before anything is written, so a rejected rectangle leaves the
    // descriptor unchanged.
    d.startCol = static_cast<int32_t>(cx.start);
    d.endCol = static_cast<int32_t>(cx.end);
    d.columns = static_cast<int32_t>(cx.count);
    // Added to the client's own skip, so pixSetupUnpack has to run earlier; it assigns the skips
    // and would wipe this out.
    d.source.skipPixels += static_cast<int32_t>(cx.skipped);
    d.rasterX = cx.raster;
    d.startRow = static_cast<int32_t>(cy.start);
    d.rows = static_cast<int32_t>(cy.count);
    d.source.skipRows += static_cast<int32_t>(cy.skipped);
    d.rasterY = cy.raster;
    d.width = static_cast<int32_t>(cx.remaining);
    d.height = static_cast<int32_t>(cy.remaining);
    return true;
}

int32_t pixSetupUnpack(GLContext* context, PixelXferDesc* descriptor, bool packed) {
    PixelImageSide& s = descriptor->source;
    if (packed) {
        // Row length 0 in these modes makes CopyModes use the descriptor's width, which gives
        // tightly packed rows.
        CopyModes(s, PixelStoreModes{0, 0, 0, 0, 0, 1, 0, 0}, descriptor->width, descriptor->height, false);
    } else {
        CopyModes(s, context->textures.unpack, descriptor->width, descriptor->height, descriptor->volume != 0);
    }
    return s.rowLength;
}

void pixSetupPack(GLContext* context, PixelXferDesc* descriptor) {
    CopyModes(descriptor->dest, context->textures.pack, descriptor->width, descriptor->height,
              descriptor->volume != 0);
}

void pixSetupFramebufferSource(GLContext* context, PixelXferDesc* descriptor, int32_t x, int32_t y, int32_t width,
                               int32_t height) {
    // Leaves the destination side and the volume flag untouched; those remain the caller's to
    // fill.
    PixelXferDesc& d = *descriptor;
    int32_t drawableWidth, drawableHeight;
    gcDrawableSize(context, &drawableWidth, &drawableHeight);
    const float ox = context->windowBiasXf, oy = context->windowBiasYf;
    d.readX = static_cast<float>(x) + ox;
    d.readY = gcDrawableFlipped(context) ? oy - static_cast<float>(y) + static_cast<float>(drawableHeight) - 1.0f
                               : static_cast<float>(y) + oy;
    d.width = width;
    d.height = height;
    PixelImageSide& s = d.source;
    pixFramebufferSide(context, s);
    s.rowLength = width;
    s.imageHeight = height;
    // The context's zoom rides along; a copy into memory never applies it.
    d.zoomX = context->pixelTransfer.zoomX;
    d.zoomY = context->pixelTransfer.zoomY;
    d.rasterX = 0.0f;
}

bool pixClipReadRect(GLContext* context, PixelXferDesc* descriptor) {
    PixelXferDesc& d = *descriptor;
    const int64_t ox = context->limits.windowBiasX, oy = context->limits.windowBiasY;
    int32_t drawableWidth, drawableHeight;
    gcDrawableSize(context, &drawableWidth, &drawableHeight);
    const int64_t w = drawableWidth, h = drawableHeight;
    // Held in 64 bits so that adding the width or height to a far-off position cannot overflow.
    int64_t x = static_cast<int64_t>(std::trunc(d.readX)), y = static_cast<int64_t>(std::trunc(d.readY));
    int64_t width = d.width, height = d.height;

    if (x < ox) {
        if (width < ox - x) return false;
        // Pixels left of the drawable are stepped over in client memory: x = -5 with width 20 and
        // no bias adds 5 to the skip and leaves 15 pixels to read from column 0.
        d.dest.skipPixels += static_cast<int32_t>(ox - x);
        d.readX = static_cast<float>(ox);
        width -= ox - x;
        x = ox;
    }
    // Excess on the right only shortens the row. No skip is needed, because the pixels already
    // kept do not move.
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
        // Flipped, the image's first row is the highest buffer row and reading goes downward, so
        // rows past the buffer's end are the leading ones. With a height of 100 and no bias, y =
        // 102 skips 3 rows and starts at 99.
        if (y >= oy + h) {
            const int64_t r = y - (oy + h) + 1;
            if (height < r) return false;
            d.dest.skipRows += static_cast<int32_t>(r);
            d.readY = static_cast<float>(oy + h - 1);
            height -= r;
            y = oy + h - 1;
        }
        // The last row read is y - height + 1 and may not fall below the bias: y = 4 with 10 rows
        // and no bias gives an excess of 5, leaving rows 4 to 0.
        if (const int64_t excess = (oy - 1) - (y - height); excess > 0) {
            if (height < excess) return false;
            height -= excess;
        }
    }
    d.width = static_cast<int32_t>(width);
    d.height = static_cast<int32_t>(height);
    return true;
}
