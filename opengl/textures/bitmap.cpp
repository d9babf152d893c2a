#include "opengl/textures/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/shell/drawable_callbacks.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/make_current.h"
#include "opengl/swpipe/feedback.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/textures/pixel_spans.h"
#include "opengl/textures/pixel_store.h"
#include "opengl/textures/pixel_transfer.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/stipple.h"
#include "opengl/textures/sw_buffers.h"

namespace {

// Any of these needs the fragment path: the CPU writers store the raster
// colour as it is.
constexpr uint32_t kCpuWriterBlockers = kSwRfDepth | kSwRfPolygonStipple | kSwRfStencil | kSwRfDither |
                                        kSwRfLogicOp | kSwRfBlend | kSwRfAlphaTest | kSwRfMaskedColor |
                                        kSwRfClipRects;

constexpr int32_t kBlockSide = 32;

// Window coordinates far outside any drawable stay far outside, and a NaN
// lands at 0, instead of overflowing the integer.
constexpr double kCoordinateLimit = 1073741824.0;
int64_t Trunc(double v) {
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}
int64_t Floor(double v) { return Trunc(std::floor(v)); }
int32_t Int32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t YStep(const GLContext* c) { return gcDrawableFlipped(c) ? -1 : 1; }
bool DrawsFront(const GLContext* c) { return c->drawBuffer == GL_FRONT || c->drawBuffer == GL_FRONT_AND_BACK; }

size_t RowBytes(int32_t width) { return (static_cast<size_t>(width) + 7) / 8; }

// Blocks no bigger than the process heap could ever hand out; a larger
// bitmap is refused like any failed allocation.
constexpr size_t kLargestCopy = size_t{1} << 31;
uint8_t* AllocCopy(GLContext* c, int32_t width, int32_t height) {
    const size_t row = RowBytes(width);
    if (!c->ws.alloc || static_cast<size_t>(height) > kLargestCopy / row) return nullptr;
    return static_cast<uint8_t*>(c->ws.alloc(row * static_cast<size_t>(height), 1));
}
void FreeCopy(GLContext* c, uint8_t* block) {
    if (block && c->ws.free) c->ws.free(block);
}

// The raster position moves along the drawable's rows: ymove counts up the
// window whichever way the rows run in memory.
void Advance(GLContext* c, float xmove, float ymove) {
    const float dy = static_cast<float>(YStep(c)) * ymove;
    c->rasterState.vertex.window[0] += xmove;
    c->rasterState.vertex.window[1] += dy;
    c->gl.raster.window[0] += xmove;
    c->gl.raster.window[1] += dy;
}

// Selection and feedback draw nothing; feedback reports the bitmap first.
// False in GL_RENDER.
bool OnlyMoves(GLContext* c, float xmove, float ymove) {
    const GLenum mode = c->gl.renderMode;
    if (mode == GL_RENDER) return false;
    if (mode == GL_FEEDBACK) swFeedbackBitmapToken(c, &c->rasterState.vertex);
    Advance(c, xmove, ymove);
    return true;
}

// The memory a bitmap could not be copied into: nothing is drawn, the raster
// position still moves as for an empty bitmap.
void OutOfMemory(GLContext* c, float xmove, float ymove) {
    gcSetError(GL_OUT_OF_MEMORY);
    if (!c->gl.raster.valid) return;
    if (!OnlyMoves(c, xmove, ymove)) Advance(c, xmove, ymove);
}

bool HasBits(const PixBitmapRecord* r, const GLubyte* bits) { return bits && r->width > 0 && r->height > 0; }

SwColorBuffer* DrawRecord(GLContext* c) { return c->swr.draw ? c->swr.draw : &c->swr.front; }

// The draw surface's pixel size; the pixel format's until it has storage.
int32_t DrawBytesPerPixel(GLContext* c) {
    const DrawableBuffer* s = DrawRecord(c)->head.surface;
    if (s && s->address && s->bytesPerPixel) return s->bytesPerPixel;
    return (c->formatRecord.colorBits + 7) / 8;
}

// The raster colour in the colour buffer's units, or the raster index.
void RasterFragmentColor(GLContext* c, float out[4]) {
    if (!c->formatRecord.rgbaMode) {
        out[0] = c->gl.raster.index;
        out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    float full[4];
    pixColorFullScale(c, full);
    for (int k = 0; k < 4; ++k) out[k] = c->gl.raster.color[k] * full[k];
}

// The bitmap's pixels as its rows and columns clip against the clip box:
// columns [first, end) of every row, rows [firstRow, endRow) of the data.
struct ClippedBitmap {
    int64_t x0, y0;  // window position of the first data row's first pixel
    int32_t ystep;
    int32_t first, end;
    int32_t firstRow, endRow;
};

bool ClipToBox(const GLContext* c, const PixBitmapRecord* r, ClippedBitmap* out) {
    const GcRasterPosition& raster = c->gl.raster;
    const int32_t* box = c->view.scissorRect;  // xmin, ymin, xmax, ymax
    ClippedBitmap& b = *out;
    b.ystep = YStep(c);
    b.x0 = Trunc(static_cast<double>(raster.window[0]) - r->xorig);
    b.y0 = Trunc(static_cast<double>(raster.window[1]) - static_cast<double>(b.ystep) * r->yorig);
    b.first = static_cast<int32_t>(std::clamp<int64_t>(box[0] - b.x0, 0, r->width));
    b.end = static_cast<int32_t>(std::clamp<int64_t>(box[2] - b.x0, 0, r->width));
    // Row i lies at y0 + i * ystep.
    int64_t lo, hi;
    if (b.ystep > 0) {
        lo = box[1] - b.y0;
        hi = box[3] - b.y0;
    } else {
        lo = b.y0 - box[3] + 1;
        hi = b.y0 - box[1] + 1;
    }
    b.firstRow = static_cast<int32_t>(std::clamp<int64_t>(lo, 0, r->height));
    b.endRow = static_cast<int32_t>(std::clamp<int64_t>(hi, 0, r->height));
    return b.first < b.end && b.firstRow < b.endRow;
}

bool BitSet(const GLubyte* row, int32_t i) { return (row[i >> 3] & (0x80u >> (i & 7))) != 0; }

// The bitmap as fragments of the raster colour through the context's
// fragment proc. Every pixel takes the same texel and fog, so the raster
// colour is textured and fogged once.
void DrawFragments(GLContext* c, const PixBitmapRecord* r, const GLubyte* bits) {
    if (DrawsFront(c) && c->drawable) icdResolveDrawable(c->drawable);
    SwFragment f{};
    RasterFragmentColor(c, f.color);
    pixTextureFogFragment(c, &f);
    if (c->backend.finish) c->backend.finish(c);
    const GcRasterPosition& raster = c->gl.raster;
    if (c->backend.fillRect) {
        int32_t width = 0, height = 0;
        gcDrawableSize(c, &width, &height);
        const double x = static_cast<double>(raster.window[0]) - c->windowBiasXf;
        const double y = static_cast<double>(height) - (static_cast<double>(raster.window[1]) - c->windowBiasYf) + 1.0;
        c->backend.fillRect(c, Int32(Trunc(x)), Int32(Trunc(y)), r->width, r->height);
    }
    ClippedBitmap b;
    if (!ClipToBox(c, r, &b)) return;
    const SwFragmentProc proc = c->swr.fragmentProc;
    if (!proc) return;
    SwColorBuffer* record = DrawRecord(c);
    f.z = pixFragmentDepth(c->swr.depthScale * static_cast<double>(raster.window[2]));
    if (c->swr.lockProc) c->swr.lockProc(c);
    const size_t stride = RowBytes(r->width);
    for (int32_t j = b.firstRow; j < b.endRow; ++j) {
        const GLubyte* row = bits + static_cast<size_t>(j) * stride;
        f.y = static_cast<int32_t>(b.y0 + static_cast<int64_t>(j) * b.ystep);
        for (int32_t i = b.first; i < b.end; ++i) {
            if (!BitSet(row, i)) continue;
            f.x = static_cast<int32_t>(b.x0 + i);
            proc(record, &f);
        }
    }
    if (c->swr.unlockProc) c->swr.unlockProc(c);
}

// The index byte into one colour record's surface under its write mask.
void WriteIndexBytes(GLContext* c, SwColorBuffer* record, const PixBitmapRecord* r, const GLubyte* bits,
                     const ClippedBitmap& b, uint8_t index) {
    const DrawableBuffer* s = record->head.surface;
    if (!s || !s->address || s->bytesPerPixel != 1) return;
    const auto write = static_cast<uint8_t>(record->writeMask);
    if (!write) return;
    const auto keep = static_cast<uint8_t>(~write);
    const size_t stride = RowBytes(r->width);
    for (int32_t j = b.firstRow; j < b.endRow; ++j) {
        const GLubyte* row = bits + static_cast<size_t>(j) * stride;
        const auto y = static_cast<int32_t>(b.y0 + static_cast<int64_t>(j) * b.ystep);
        for (int32_t i = b.first; i < b.end; ++i) {
            if (!BitSet(row, i)) continue;
            uint8_t* p = swPixelAddress(c, s, static_cast<int32_t>(b.x0 + i), y);
            *p = static_cast<uint8_t>((*p & keep) | (index & write));
        }
    }
}

// The bytes of one block row, the first in the top byte or, swapped, in
// the bottom one.
uint32_t GatherWord(const GLubyte* p, int32_t bytes, bool swap) {
    uint32_t word = 0;
    for (int32_t k = 0; k < bytes; ++k) word |= uint32_t{p[k]} << (swap ? 8 * k : 24 - 8 * k);
    return word;
}

}  // namespace

void pixPickBitmapProc(GLContext* context) {
    GLContext* c = context;
    c->bitmapRecordProc = nullptr;
    if (!(c->swr.rasterFlags[0] & kCpuWriterBlockers)) {
        const bool rgba = c->formatRecord.rgbaMode != 0;
        const int32_t bytes = DrawBytesPerPixel(c);
        // bitmapProc keeps what it holds: the back end's client worker
        // still packs or blocks the bitmap before the writer gets it.
        if (rgba && bytes == 2) {
            c->bitmapRecordProc = &pixBitmapRecord16;
            return;
        }
        if (!rgba && bytes == 1) {
            c->bitmapRecordProc = &pixBitmapRecordIndex8;
            return;
        }
    }
    c->bitmapProc = c->backend.bitmapProc;
    c->bitmapRecordProc = c->backend.bitmapRecordProc;
}

void pixBitmap(GLContext* context, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
               GLfloat ymove, const GLubyte* bitmap) {
    GLContext* c = context;
    icdFinishFrontOnly(c);
    const PixBitmapRecord record{width, height, xorig, yorig, xmove, ymove, {0, 0}};
    if (!c->bitmapRecordProc) return;
    if (width < 1 || height < 1 || !bitmap) return c->bitmapRecordProc(c, &record, nullptr);
    uint8_t* bits = AllocCopy(c, width, height);
    if (!bits) return OutOfMemory(c, xmove, ymove);
    gcUnpackClientImage2D(c, width, height, GL_COLOR_INDEX, GL_BITMAP, bitmap, bits);
    c->bitmapRecordProc(c, &record, bits);
    FreeCopy(c, bits);
}

void pixBitmapRecord(GLContext* context, const PixBitmapRecord* record, const GLubyte* bits) {
    GLContext* c = context;
    if (!c->gl.raster.valid) return;
    if (OnlyMoves(c, record->xmove, record->ymove)) return;
    if (HasBits(record, bits)) DrawFragments(c, record, bits);
    Advance(c, record->xmove, record->ymove);
}

void pixBitmapRecord16(GLContext* context, const PixBitmapRecord* record, const GLubyte* bits) {
    pixBitmapRecord(context, record, bits);
}

void pixBitmapRecordIndex8(GLContext* context, const PixBitmapRecord* record, const GLubyte* bits) {
    GLContext* c = context;
    if (!c->gl.raster.valid) return;
    if (OnlyMoves(c, record->xmove, record->ymove)) return;
    ClippedBitmap b;
    if (HasBits(record, bits) && ClipToBox(c, record, &b)) {
        if (DrawsFront(c) && c->drawable) icdResolveDrawable(c->drawable);
        // The index fogs as a fragment's would (colour indices take no texel).
        SwFragment f{};
        f.color[0] = static_cast<float>(Trunc(c->gl.raster.index));
        pixTextureFogFragment(c, &f);
        const auto index = static_cast<uint8_t>(static_cast<uint32_t>(Trunc(f.color[0])));
        if (c->backend.finish) c->backend.finish(c);
        SwRasterState& r = c->swr;
        swLockDrawBuffers(c);
        if (c->drawBuffer == GL_FRONT_AND_BACK && r.bothBuffers) {
            WriteIndexBytes(c, &r.front, record, bits, b, index);
            WriteIndexBytes(c, &r.back, record, bits, b, index);
        } else if (c->drawBuffer != GL_NONE) {
            WriteIndexBytes(c, DrawRecord(c), record, bits, b, index);
        }
        swUnlockDrawBuffers(c);
    }
    Advance(c, record->xmove, record->ymove);
}

void pixBitmapRecordForward(GLContext* context, const PixBitmapRecord* record, const GLubyte* bits) {
    GLContext* c = context;
    // The generic client worker would hand the record straight back here.
    if (!c->bitmapProc || c->bitmapProc == &pixBitmap) return pixBitmapRecord(c, record, bits);
    PixelStoreModes& unpack = c->textures.unpack;
    const PixelStoreModes saved = unpack;
    unpack = PixelStoreModes{0, 0, 0, 0, 0, 1, 0, 0};
    c->bitmapProc(c, record->width, record->height, record->xorig, record->yorig, record->xmove, record->ymove,
                  bits);
    unpack = saved;
}

void pixBitmapDirect(GLContext* context, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig,
                     GLfloat xmove, GLfloat ymove, const GLubyte* bitmap) {
    GLContext* c = context;
    if (!c->gl.raster.valid) return;
    if (OnlyMoves(c, xmove, ymove)) return;
    const PixBitmapBlockProc emit = c->backend.drawBitmapHw;
    if (width < 1 || height < 1 || !bitmap || !emit) return Advance(c, xmove, ymove);
    const PixelStoreModes& m = c->textures.unpack;
    const uint8_t* data;
    size_t stride;
    uint8_t* copy = nullptr;
    uint32_t msbFirst;
    if (m.skipPixels % 8 != 0) {
        // Rows that start inside a byte: a tight most-significant-first copy.
        copy = AllocCopy(c, width, height);
        if (!copy) return OutOfMemory(c, xmove, ymove);
        gcUnpackClientImage2D(c, width, height, GL_COLOR_INDEX, GL_BITMAP, bitmap, copy);
        data = copy;
        stride = RowBytes(width);
        msbFirst = 1;
    } else {
        const size_t rowPixels = static_cast<size_t>(m.rowLength > 0 ? m.rowLength : width);
        const size_t alignment = static_cast<size_t>(m.alignment > 0 ? m.alignment : 1);
        stride = (RowBytes(static_cast<int32_t>(rowPixels)) + alignment - 1) / alignment * alignment;
        data = bitmap + static_cast<size_t>(std::max(m.skipRows, 0)) * stride +
               static_cast<size_t>(std::max(m.skipPixels, 0)) / 8;
        msbFirst = m.lsbFirst ? 0 : 1;
    }
    const bool swap = m.swapBytes != 0;
    const GcRasterPosition& raster = c->gl.raster;
    const double rx = raster.window[0], ry = raster.window[1];
    const double ystep = YStep(c);
    const int32_t x = Int32(Trunc(rx - xorig));
    const int64_t yTop = Trunc(ry - ystep * yorig + 1.0);
    const int64_t left0 = Floor(rx - c->windowBiasXf - xorig);
    const int64_t bottom0 = Floor(ry - c->windowBiasYf - ystep * yorig + 1.0);
    uint32_t words[kBlockSide];
    int64_t emitted = 0;
    for (int32_t band = 0; band < height; band += kBlockSide) {
        const int32_t rows = std::min(kBlockSide, height - band);
        const int64_t bottom = bottom0 - emitted;
        const int64_t top = bottom - rows;
        const int64_t y = yTop - emitted - rows;
        for (int32_t col = 0, block = 0; col < width; col += kBlockSide, ++block) {
            const int32_t columns = std::min(kBlockSide, width - col);
            const auto bytes = static_cast<int32_t>(RowBytes(columns));
            for (int32_t i = 0; i < rows; ++i) {
                const uint8_t* p = data + static_cast<size_t>(band + i) * stride + static_cast<size_t>(col / 8);
                words[rows - 1 - i] = GatherWord(p, bytes, swap);
            }
            const int64_t left = left0 + static_cast<int64_t>(kBlockSide) * block;
            emit(c, x, Int32(y), Int32(left), Int32(left + columns), Int32(top), Int32(bottom), rows,
                 raster.window[2], words, msbFirst);
        }
        emitted += rows;
    }
    FreeCopy(c, copy);
    Advance(c, xmove, ymove);
}
