/*
 * Builds and runs the per-row stage chains that move pixels between client memory and the
 * framebuffer, or from one memory layout to another. pixBuildStageChain appends stages to the
 * descriptor and chooses the span reader and writer; a pixPick function then turns the stage count
 * into a row runner, so it has to be called once the chain is complete. The runner takes scratch
 * spans, works out the zoom steps where the transfer can zoom, and passes each row through the
 * stages, which hand it on between two alternating spans. Copies whose source and destination
 * overlap run as two passes from opposite ends. The descriptor is working state throughout:
 * runners change its width, cursors and row pointers as they go.
 */
#include "opengl/textures/pixel_chain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/shell/blockcopy.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/textures/pixel_convert.h"
#include "opengl/textures/pixel_rects.h"
#include "opengl/textures/pixel_spans.h"
#include "opengl/textures/pixel_state.h"
#include "opengl/textures/pixel_transfer_stages.h"

namespace {

using Desc = PixelXferDesc;

bool IsColorFormat(GLenum f) { return pixIsColorFormat(f); }

bool IsIndexFormat(GLenum f) { return f == GL_COLOR_INDEX || f == GL_STENCIL_INDEX; }

// The class of framebuffer data a format travels as.
PixSpanClass ClassOf(const GLContext* c, GLenum format) {
    // Index, stencil and depth formats name their own class. Every other format follows the
    // framebuffer, so a colour format in an index-mode context travels as indices.
    switch (format) {
        case GL_COLOR_INDEX: return kPixSpanIndex;
        case GL_STENCIL_INDEX: return kPixSpanStencil;
        case GL_DEPTH_COMPONENT: return kPixSpanDepth;
        default: return c->formatRecord.rgbaMode ? kPixSpanRgba : kPixSpanIndex;
    }
}

struct Flags {
    bool color, index, stencil, depth;
};
Flags TransferFlags(const GLContext* c) {
    const PixelDerivedState& p = c->pixelDerived;
    return {p.colorTransfer != 0, p.indexProcessing != 0, p.stencilProcessing != 0, p.depthProcessing != 0};
}

// Tells whether the context's transfer state touches this format; a format of no known class
// answers false and so never gets a transfer stage for it.
bool FormatTransfer(const Flags& f, GLenum format) {
    if (IsColorFormat(format)) return f.color;
    switch (format) {
        case GL_COLOR_INDEX: return f.index;
        case GL_STENCIL_INDEX: return f.stencil;
        case GL_DEPTH_COMPONENT: return f.depth;
        default: return false;
    }
}

// The pairs compare in either order. A match lets a plain memory conversion leave out the expand
// and reduce stages altogether.
bool FormatsMatch(GLenum a, GLenum b) {
    if (a == b) return true;
    auto pair = [&](GLenum x, GLenum y) { return (a == x && b == y) || (a == y && b == x); };
    return pair(GL_LUMINANCE_ALPHA, kPixFormatLuminanceAlphaPair) || pair(GL_LUMINANCE, GL_RED);
}

bool Misaligned(const PixelImageSide& s) {
    if (s.type == GL_BITMAP || s.elementBytes <= 1 || !s.base) return false;
    // The rows after the first start a stride further on, so the stride counts too.
    const uintptr_t first = reinterpret_cast<uintptr_t>(s.firstPixel ? s.firstPixel : s.base);
    // For example, 2-byte elements starting on an even address with a row stride of 7 count as
    // misaligned, because the second row starts on an odd address.
    return first % s.elementBytes != 0 || (s.rowStride != kPixUnaddressable && s.rowStride % s.elementBytes != 0);
}

bool IsDirectDestType(GLenum t) {
    if (t == GL_UNSIGNED_BYTE || t <= kPixType4444) return true;
    return pixTypePairs(t) == PixelTypePairs::Rgb || pixTypePairs(t) == PixelTypePairs::Rgba;
}

struct Builder {
    GLContext* c;
    Desc* d;
    // A null stage is dropped, so the answer of a stage finder can be passed in unchecked. A full
    // list takes no more stages, which keeps the write inside the array.
    void Add(PixSpanProc p) {
        if (p && d->stageCount >= 0 && d->stageCount < static_cast<int32_t>(kPixMaxStages)) d->stages[d->stageCount++] = p;
    }
};

// The byte writers' tables for a draw: false when one cannot be had, and
// the general chain then does the work.
bool PointRgbaTables(GLContext* c, bool transfer) {
    PixelLookupTables& t = c->pixelDerived.tables;
    if (transfer) {
        // The modified tables are built on first need and kept until their valid flag is cleared.
        // The pointers are tested as well, so the current set is switched only when all four
        // tables exist.
        if (!t.rgbaTablesValid && !pixBuildRgbaModifyTables(c, &t)) return false;
        if (!t.modRed || !t.modGreen || !t.modBlue || !t.modAlpha) return false;
        t.curRed = t.modRed, t.curGreen = t.modGreen, t.curBlue = t.modBlue, t.curAlpha = t.modAlpha;
        return true;
    }
    if (!t.ubyteRed || !t.ubyteGreen || !t.ubyteBlue || !t.ubyteAlpha) return false;
    t.curRed = t.ubyteRed, t.curGreen = t.ubyteGreen, t.curBlue = t.ubyteBlue, t.curAlpha = t.ubyteAlpha;
    return true;
}

bool PointIndexTables(GLContext* c, bool rgba, bool transfer) {
    PixelLookupTables& t = c->pixelDerived.tables;
    // RGBA mode is tested first: indices then go through the index-to-colour tables whether or not
    // index transfer is on. The transfer flag only chooses between the two tables of index mode.
    if (rgba) {
        if (!t.indexRgbaValid && !pixBuildIndexToRgbaTables(c, &t)) return false;
        if (!t.indexRed || !t.indexGreen || !t.indexBlue || !t.indexAlpha) return false;
        t.curRed = t.indexRed, t.curGreen = t.indexGreen, t.curBlue = t.indexBlue, t.curAlpha = t.indexAlpha;
        return true;
    }
    if (transfer) {
        if (!t.indexTableValid && !pixBuildIndexModifyTable(c, &t)) return false;
        t.curIndex = t.modIndex;
    } else {
        t.curIndex = t.ubyteIndex;
    }
    return t.curIndex != nullptr;
}

// A draw's direct writer, replacing the stages from `start` on; null when
// the source takes the general chain.
PixSpanProc DirectDraw(GLContext* c, Desc* d, const Flags& f, bool inPlace, bool zoom, int32_t start,
                       int32_t prepared) {
    const GLenum format = d->source.format, type = d->source.type;
    const bool rgba = c->formatRecord.rgbaMode != 0;
    Builder b{c, d};
    // Byte sources rewind to `start`, dropping every stage this build has added, since the writer
    // takes the source bytes themselves. Unless the row can be used where it lies, a single
    // one-byte preparation stage goes back in front.
    auto bytes = [&](PixDirectWriter kind) {
        d->stageCount = start;
        if (!inPlace) b.Add(pixFindSourcePrepStage(PixPrepKind::Skip, 1));
        return pixFindDirectWriter(kind, zoom);
    };
    auto elements = [&](PixDirectWriter kind) {
        // The unpacker goes; the source preparation stays.
        d->stageCount = prepared;
        return pixFindDirectWriter(kind, zoom);
    };
    // A byte source either finds its writer here or takes the general chain. The table set-up
    // stands last in each condition because it changes the current tables, which should happen
    // only for a format that will use them.
    if (type == GL_UNSIGNED_BYTE) {
        if (format == GL_COLOR_INDEX && PointIndexTables(c, rgba, f.index))
            return bytes(rgba ? PixDirectWriter::IndexBytesToRgba : PixDirectWriter::IndexBytes);
        if (format == GL_STENCIL_INDEX && !f.stencil) return bytes(PixDirectWriter::StencilBytes);
        if ((format == GL_RGB || format == GL_RGBA) && PointRgbaTables(c, f.color))
            return bytes(format == GL_RGB ? PixDirectWriter::RgbBytes : PixDirectWriter::RgbaBytes);
        return nullptr;
    }
    if (d->rawValues) return nullptr;
    // The writers for wider elements look nothing up, so they serve only formats with no transfer
    // pending. Swapping, realigning and picking still happen, in the stages kept up to `prepared`.
    if (type == GL_UNSIGNED_SHORT) {
        if (format == GL_COLOR_INDEX && !f.index) return elements(PixDirectWriter::IndexShorts);
        if (format == GL_STENCIL_INDEX && !f.stencil) return elements(PixDirectWriter::StencilShorts);
        return nullptr;
    }
    if (type == GL_UNSIGNED_INT) {
        if (format == GL_COLOR_INDEX && !f.index) return elements(PixDirectWriter::IndexInts);
        if (format == GL_DEPTH_COMPONENT && !f.depth && pixDepthTakesRawInts(c))
            return elements(PixDirectWriter::DepthInts);
    }
    return nullptr;
}

// ---- scratch ---------------------------------------------------------------------

// Bytes a scratch span needs for a row: four floats a pixel (the widest
// span a stage writes) and room for a bitmap's trailing byte.
size_t SpanBytes(int64_t pixels) { return static_cast<size_t>(std::max<int64_t>(pixels, 1)) * 16 + 64; }

// The spans are either borrowed from the context or cut from the single block in `owned`; a null
// `owned` means there is nothing to free. `steps` may point into this very object, so a Scratch
// must not be copied or moved once acquired.
struct Scratch {
    uint8_t* span[3] = {};
    void* owned = nullptr;
    uint16_t stackSteps[kPixStackZoomSteps];
    uint16_t* steps = nullptr;
    void* ownedSteps = nullptr;
};

// On failure the GL error is set and nothing stays allocated, so a caller that gets false returns
// without calling Release.
bool Acquire(GLContext* c, Scratch& s, int64_t pixels) {
    if (pixels < 1) pixels = 1;
    // A row of 100 pixels needs 100 * 16 + 64 = 1664 bytes a span. The context's spans are used
    // when that fits and all three exist; otherwise all three come from one new block.
    const size_t bytes = SpanBytes(pixels);
    const bool own = bytes > kPixScratchSpanBytes || !c->blocks.pixelScratch[0] || !c->blocks.pixelScratch[1] ||
                     !c->blocks.pixelScratch[2];
    if (own) {
        s.owned = c->ws.alloc(3, bytes);
        if (!s.owned) {
            gcSetError(GL_OUT_OF_MEMORY);
            return false;
        }
        for (int i = 0; i < 3; ++i) s.span[i] = static_cast<uint8_t*>(s.owned) + i * bytes;
    } else {
        for (int i = 0; i < 3; ++i) s.span[i] = static_cast<uint8_t*>(c->blocks.pixelScratch[i]);
    }
    // The step list has room for one entry more than the row has pixels, and that extra entry
    // counts against the stack array's size too.
    if (pixels + 1 <= kPixStackZoomSteps) {
        s.steps = s.stackSteps;
    } else {
        s.ownedSteps = c->ws.alloc(static_cast<size_t>(pixels) + 1, sizeof(uint16_t));
        if (!s.ownedSteps) {
            // The spans may already have been allocated here, and the caller will not release them
            // after a failure.
            if (s.owned) c->ws.free(s.owned);
            s.owned = nullptr;
            gcSetError(GL_OUT_OF_MEMORY);
            return false;
        }
        s.steps = static_cast<uint16_t*>(s.ownedSteps);
    }
    return true;
}

// Borrowed spans stay with the context. Clearing the pointers makes a second call harmless.
void Release(GLContext* c, Scratch& s) {
    if (s.owned) c->ws.free(s.owned);
    if (s.ownedSteps) c->ws.free(s.ownedSteps);
    s.owned = s.ownedSteps = nullptr;
}

// `width` counts source pixels and `columns` the destination's. Shrinking makes the first the
// larger and enlarging the second, and the scratch has to hold either.
int64_t RowPixels(const Desc* d) { return std::max<int64_t>(d->width, d->columns); }

// Runs the stages over one row: from `in` through the spans (starting with
// span `first`), the last stage writing `finalOut` when given. Answers
// where the row ended.
template <int N>
const void* Chain(GLContext* c, Desc* d, const void* in, uint8_t* const* spans, int first, void* finalOut) {
    // A runner made for a fixed count has its loop bound known at compile time; -1 stands for the
    // count in the descriptor.
    const int32_t n = N >= 0 ? N : d->stageCount;
    const void* cur = in;
    for (int32_t i = 0; i < n; ++i) {
        // With `first` 0 the stages write spans 0, 1, 0 and so on, so none writes the span it
        // reads. A caller whose input already lies in span 0 must pass 1. With no stages the input
        // itself is answered and `finalOut` is left unwritten.
        void* out = i == n - 1 && finalOut ? finalOut : spans[(first + i) & 1];
        d->stages[i](c, d, cur, out);
        cur = out;
    }
    return cur;
}

int32_t TruncInt(float v) {
    // A NaN becomes 0, and the limits are the largest floats within the int32_t range, since
    // converting a float outside that range is undefined.
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

// The sum is done on integers, where it wraps, so a stride holding a negative step in unsigned
// form moves the pointer back.
void Advance(uint8_t*& p, size_t stride) {
    p = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + stride);
}

// Sets up the zoom steps and answers the source pixels a row holds after
// the picking (all of them unless the zoom shrinks).
void StartColumns(Desc* d, Scratch& s, int32_t shrunkWidth) {
    // The steps live in the caller's scratch, so each runner clears this pointer before it
    // releases the scratch.
    d->zoomSteps = s.steps;
    // The steps have to be built while `width` still counts the whole source row; only afterwards
    // is it cut to the picked pixels. A row of 10 at zoom 0.5 from x 0, with 5 columns of room,
    // ends with a width of 5.
    const int32_t built = pixBuildZoomSteps(d);
    if (std::fabs(d->zoomX) < 1.0f) d->width = std::max(0, std::min({shrunkWidth, built, d->columns}));
}

// Draws from client memory. The y position moves by the zoom for each source row, and a row is
// drawn only when the whole part of y changes: from 0 at zoom 0.5, the first row (0 to 0.5) is
// passed over and the second (0.5 to 1) is drawn. At larger zooms the span writer gets each row
// once, with its starting y.
template <int N>
void DrawRows(GLContext* c, Desc* d) {
    if (d->width <= 0 || d->height <= 0 || !d->spanRender) return;
    Scratch s;
    // The scratch is sized before StartColumns can cut the width, because the step builder and the
    // first stages still work from the full row.
    if (!Acquire(c, s, RowPixels(d))) return;
    StartColumns(d, s, d->columns);
    uint8_t* const spans[2] = {s.span[0], s.span[1]};
    float y = d->rasterY;
    for (int32_t row = 0; row < d->height && d->rows > 0; ++row) {
        const float next = y + d->zoomY;
        if (TruncInt(next) != TruncInt(y)) {
            // The writer takes the row's position from the descriptor, so the y from before the
            // step has to be stored first.
            d->rasterY = y;
            const void* span = Chain<N>(c, d, d->source.firstPixel, spans, 0, nullptr);
            d->spanRender(c, d, span, nullptr);
        }
        // Rows that draw nothing still use up their source row. The pointer is not moved after the
        // last row, so it never leaves the image.
        if (row + 1 < d->height) Advance(d->source.firstPixel, d->source.rowStride);
        y = next;
    }
    d->zoomSteps = nullptr;
    Release(c, s);
}

// Reading goes down a row at a time when the drawable is flipped and up otherwise, so rows reach
// the client in the same order either way.
int32_t RowStep(const GLContext* c) { return gcDrawableFlipped(c) ? -1 : 1; }

// Reads the framebuffer into client memory, without zoom: each row read fills one destination row.
template <int N>
void ReadRows(GLContext* c, Desc* d) {
    if (d->width <= 0 || d->height <= 0 || !d->spanReader) return;
    Scratch s;
    if (!Acquire(c, s, d->width)) return;
    uint8_t* const spans[2] = {s.span[0], s.span[1]};
    const float step = static_cast<float>(RowStep(c));
    const int32_t n = N >= 0 ? N : d->stageCount;
    // A layer plane's indices are read whole and from every pixel: its
    // first channel mask opens to the byte and the shared-surface test is
    // off for the rows; the mask closes again after them.
    const bool layer = N == 1 && c->layerContext;
    if (layer) {
        c->formatRecord.redMask = 0xFF;
        c->swr.rasterFlags[0] &= ~kSwRfClipRects;
    }
    for (int32_t row = 0; row < d->height; ++row) {
        // With no stages the reader writes straight into the client's row. Otherwise it fills span
        // 0, the chain starts with span 1 so as not to overwrite its input, and the last stage
        // writes the client's row.
        d->spanReader(c, d, nullptr, n == 0 ? static_cast<void*>(d->dest.firstPixel) : s.span[0]);
        if (n) Chain<N>(c, d, s.span[0], spans, 1, d->dest.firstPixel);
        d->readY += step;
        if (row + 1 < d->height) Advance(d->dest.firstPixel, d->dest.rowStride);
    }
    if (layer) c->formatRecord.redMask = 0;
    Release(c, s);
}

template <int N>
void CopyRows(GLContext* c, Desc* d) {
    if (d->width <= 0 || d->height <= 0 || !d->spanReader || !d->spanRender) return;
    // The preparation comes before the overlap test, so both ways of copying start from the
    // descriptor as it leaves it.
    pixCopyPrepare(c, d);
    if (d->overlap) return pixCopyOverlapping(c, d, N >= 0 ? N : d->stageCount);
    Scratch s;
    if (!Acquire(c, s, RowPixels(d))) return;
    // The shrunk width is worked out from the full source width, before StartColumns changes it: 9
    // pixels at zoom 0.5 give 4.
    const int32_t shrunk = TruncInt(std::fabs(d->zoomX) * static_cast<float>(d->width));
    StartColumns(d, s, shrunk);
    uint8_t* const spans[2] = {s.span[0], s.span[1]};
    const float step = static_cast<float>(RowStep(c));
    float y = d->rasterY;
    for (int32_t row = 0; row < d->height && d->rows > 0; ++row) {
        const float next = y + d->zoomY;
        if (TruncInt(next) != TruncInt(y)) {
            d->rasterY = y;
            // Only rows that will be drawn are read, but the read position below moves for every
            // source row, so the two stay in step.
            d->spanReader(c, d, nullptr, s.span[0]);
            const void* span = Chain<N>(c, d, s.span[0], spans, 1, nullptr);
            d->spanRender(c, d, span, nullptr);
        }
        d->readY += step;
        y = next;
    }
    d->zoomSteps = nullptr;
    Release(c, s);
}

// One pass of an overlapping copy: its own descriptor (reads, draw cursor
// and direction), the y it draws from, the source rows it has left, its
// delay and the span its last row was read into.
struct CopyPass {
    // A full copy, so one pass can move its read position and raster y without disturbing the
    // other. The zoom steps are shared through the copied pointer.
    Desc d;
    float y;
    float zoom;
    float readStep;
    int32_t left, delay;
    uint8_t* raw;
    // Set while `raw` holds a row that has been read and not yet drawn.
    bool pending;
};

// Reads the pass's next source row unless the pass is still waiting or the
// row lands on the rows the previous one drew.
void ReadPassRow(GLContext* c, CopyPass& p) {
    // A waiting turn uses up delay only; the rows left and both positions stay as they are.
    if (p.delay > 0) {
        --p.delay;
        return;
    }
    if (p.left <= 0) return;
    const float next = p.y + p.zoom;
    if (TruncInt(next) != TruncInt(p.y)) {
        p.d.rasterY = p.y;
        p.d.spanReader(c, &p.d, nullptr, p.raw);
        p.pending = true;
    }
    // A row that lands on no new destination row is not read, but it still counts as done and
    // moves both positions on.
    p.d.readY += p.readStep;
    p.y = next;
    --p.left;
}

void WritePassRow(GLContext* c, CopyPass& p, uint8_t* work) {
    if (!p.pending) return;
    // The first stage reads `raw` and writes `work`, and the second may write back over `raw`,
    // whose row is finished with by then. The other pass's raw span is never in this list, so a
    // row waiting there survives.
    uint8_t* const spans[2] = {work, p.raw};
    const void* span = Chain<-1>(c, &p.d, p.raw, spans, 0, nullptr);
    p.d.spanRender(c, &p.d, span, nullptr);
    p.pending = false;
}

// Converts memory to memory, the last stage writing straight into the destination row. At least
// one stage is needed, as an empty chain would write nothing; pixPickConvertRunner sends that case
// to pixConvertWhole.
template <int N>
void ConvertRows(GLContext* c, Desc* d) {
    if (d->width <= 0 || d->height <= 0) return;
    Scratch s;
    if (!Acquire(c, s, d->width)) return;
    uint8_t* const spans[2] = {s.span[0], s.span[1]};
    // A depth of 0 or 1 both mean a single image.
    const int32_t images = d->depth < 2 ? 1 : d->depth;
    for (int32_t z = 0; z < images; ++z) {
        // Rows move on local pointers, so firstPixel stays at the start of the image and the image
        // stride can be added to it.
        uint8_t* from = d->source.firstPixel;
        uint8_t* to = d->dest.firstPixel;
        for (int32_t row = 0; row < d->height; ++row) {
            Chain<N>(c, d, from, spans, 0, to);
            if (row + 1 < d->height) {
                Advance(from, d->source.rowStride);
                Advance(to, d->dest.rowStride);
            }
        }
        if (z + 1 < images) {
            Advance(d->source.firstPixel, d->source.imageStride);
            Advance(d->dest.firstPixel, d->dest.imageStride);
        }
    }
    Release(c, s);
}

// Counts 0 to 2 have a runner of their own. Any other goes to the general one, which reads the
// count from the descriptor.
PixRowRunner Pick(const Desc* d, PixRowRunner r0, PixRowRunner r1, PixRowRunner r2, PixRowRunner rn) {
    switch (d->stageCount) {
        case 0: return r0;
        case 1: return r1;
        case 2: return r2;
        default: return rn;
    }
}

}  // namespace

// Decides first what the transfer needs, then appends the stages in data order: source
// preparation, unpacking, clamp, transfer or expansion, reduction, packing, and the destination's
// byte order. An early return means that a direct path has replaced the rest.
void pixBuildStageChain(GLContext* context, PixelXferDesc* descriptor, PixelChainRequest* request) {
    GLContext* c = context;
    Desc* d = descriptor;
    PixelChainRequest& q = *request;
    Builder b{c, d};
    if (d->stageCount < 0 || d->stageCount > static_cast<int32_t>(kPixMaxStages)) d->stageCount = 0;
    // Stages already in the list are kept and the new ones follow them. `start` marks where this
    // build began, so a direct writer rewinds no further.
    const int32_t start = d->stageCount;
    q.reader = q.writer = nullptr;
    const PixelImageSide& src = d->source;
    PixelImageSide& dst = d->dest;

    // 1-9: the decisions.
    const float z = q.destKind == kPixToFramebuffer ? d->zoomX : 1.0f;
    // A zoom of exactly 1 or -1 counts as `enlarge` but not as `zooming`: no pixel is dropped, and
    // the writer need not repeat one. Only framebuffer destinations zoom at all.
    const bool shrink = std::fabs(z) < 1.0f, enlarge = !shrink, zooming = std::fabs(z) > 1.0f;
    const bool inPlace = src.byteAligned && enlarge;
    // Bitmaps are left out because their expansion stage has a skipping form of its own.
    const bool skip = shrink && src.type != GL_BITMAP;
    const bool srcSwap = src.swapBytes && src.elementBytes > 1;
    const bool dstSwap = dst.swapBytes && dst.elementBytes > 1;
    const bool srcMisaligned = q.sourceKind == kPixFromMemory && Misaligned(src);
    const bool dstMisaligned = q.destKind == kPixToMemory && Misaligned(dst);
    const Flags f = TransferFlags(c);
    const bool transferOn = q.transfer && FormatTransfer(f, src.format);
    const bool convertOnly = q.purpose == kPixPurposeConvert;
    // Only a memory conversion between matching formats with no transfer can do without the format
    // stages. Draws, reads and copies always go through them.
    const bool formatChange = !(convertOnly && !transferOn && FormatsMatch(src.format, dst.format));
    // The stages work on floats, so a float source needs no unpacking and a float destination no
    // packing. Raw values have stages of their own.
    const bool unpack = src.type != GL_FLOAT && !d->rawValues && (convertOnly || dst.type != GL_BITMAP);
    const bool pack = dst.type != GL_FLOAT && !d->rawValues;
    bool clamp = d->clampNeeded && q.sourceKind == kPixFromMemory;
    // Unsigned sources cannot leave [0, 1] once unpacked, so clamping them would be wasted work.
    switch (src.type) {
        case GL_UNSIGNED_BYTE:
        case GL_UNSIGNED_SHORT:
        case GL_UNSIGNED_INT:
        case GL_BITMAP:
        case GL_UNSIGNED_SHORT_5_5_5_1: clamp = false; break;
        default: break;
    }
    // Indices are whole numbers, which a clamp to [0, 1] would destroy.
    if (src.format == GL_COLOR_INDEX || src.format == GL_STENCIL_INDEX || src.format == GL_DUDV_KVL) clamp = false;
    // With a transfer on, values have to reach it unclamped: 1.5 scaled by 0.5 should give 0.75,
    // while clamping first would give 0.5.
    if (src.format == GL_DEPTH_COMPONENT && f.depth) clamp = false;
    if (IsColorFormat(src.format) && f.color) clamp = false;
    const bool late = q.transfer && clamp;
    const bool indexOut = IsIndexFormat(dst.format);
    const bool scaled = d->fbScaled != 0;

    // Memory conversions straight from bytes. The direct converters read
    // and write their elements in the host's byte order.
    if (convertOnly && (src.type == GL_UNSIGNED_BYTE || src.type == GL_UNSIGNED_SHORT_5_5_5_1) &&
        IsDirectDestType(dst.type) && !skip && !transferOn && !srcSwap && !dstSwap && !srcMisaligned &&
        !dstMisaligned && !clamp) {
        // Nothing needs changing, so no stage is added; an empty chain is what makes the convert
        // runner copy the image whole.
        if (src.type == dst.type && !formatChange) return;
        // When no direct converter exists for the pair, the general chain below does the work.
        if (PixSpanProc direct = pixFindDirectConverter(src.format, src.type, dst.format, dst.type)) {
            b.Add(direct);
            return;
        }
    }

    // Stays -1 unless a first clamp is added, which also rules out the second one.
    int32_t afterClamp = -1;
    if (q.sourceKind == kPixFromFramebuffer) {
        const PixelSpanProcs& words = c->pixelDerived.spanProcs;
        const int form = shrink ? 0 : 1;
        if (IsColorFormat(dst.format) && c->formatRecord.rgbaMode) {
            q.reader = words.reader[kPixSpanRgba][form];
            if (q.transfer && f.color) {
                b.Add(pixFindReduceStage(GL_RGBA, true, false));
                b.Add(&pixTransferRGBA);
            }
        } else if (IsColorFormat(dst.format)) {
            // Colours asked of an index framebuffer are read as indices and always mapped,
            // whatever the transfer flags say, since without the maps there is no colour to give.
            q.reader = words.reader[kPixSpanIndex][form];
            b.Add(&pixTransferIndex);
        } else if (dst.format == GL_COLOR_INDEX) {
            q.reader = words.reader[kPixSpanIndex][form];
            if (q.transfer && f.index) b.Add(&pixTransferIndex);
        } else if (dst.format == GL_STENCIL_INDEX) {
            q.reader = words.reader[kPixSpanStencil][form];
            if (q.transfer && f.stencil) b.Add(&pixTransferStencil);
        } else if (dst.format == GL_DEPTH_COMPONENT) {
            q.reader = words.reader[kPixSpanDepth][form];
            if (q.transfer && f.depth) {
                b.Add(&pixTransferDepth);
            } else if (q.purpose == kPixPurposeRead && dst.type == GL_UNSIGNED_INT && !dstSwap && !dstMisaligned &&
                       pixDepthTakesRawInts(c)) {
                // The depth goes into client memory as the reader writes it, with no stage after
                // it. That is why swapped and misaligned destinations are ruled out above. The
                // descriptor's reader is set here because this return passes over the assignment
                // at the end.
                q.reader = &pixReadDepthRaw;
                d->spanReader = q.reader;
                return;
            }
        }
    } else {
        // 1. Source preparation.
        const uint32_t eb = src.elementBytes;
        // At most one preparation stage is added. When the row shrinks, its skipping form also
        // drops the pixels the zoom passes over, so the later stages handle only those that will
        // be drawn.
        if (srcSwap) b.Add(pixFindSourcePrepStage(skip ? PixPrepKind::SwapSkip : PixPrepKind::Swap, eb));
        else if (srcMisaligned) b.Add(pixFindSourcePrepStage(skip ? PixPrepKind::RealignSkip : PixPrepKind::Realign, eb));
        else if (skip) b.Add(pixFindSourcePrepStage(PixPrepKind::Skip, eb));
        // Marks the end of the preparation, where a direct writer for wider elements cuts the
        // chain.
        const int32_t prepared = d->stageCount;
        // 2. Unpack.
        if (d->rawValues) {
            b.Add(pixFindRawUnpackStage(src.type));
        } else if (unpack) {
            b.Add(IsIndexFormat(src.format) ? pixFindIndexUnpackStage(src.type) : pixFindUnpackStage(src.type));
            // A packed type fixes its own component count; an answer of 0 leaves the descriptor's
            // as it was.
            if (const uint32_t n = pixPackedComponents(src.type)) d->source.components = n;
        }
        // 3. The first clamp.
        if (clamp) {
            b.Add(&pixClampSource);
            // Remembered so that the second clamp is added only if some stage ran after this one.
            afterClamp = d->stageCount;
        }
        // 4. Bitmaps.
        if (src.type == GL_BITMAP) b.Add(enlarge ? &pixExpandBitmap : &pixExpandBitmapSkipping);
        // 5. Transfer or expansion.
        if (formatChange) {
            const GLenum sf = src.format;
            const bool flag = sf == kPixFormatLuminanceAlphaPair ? transferOn : q.transfer && FormatTransfer(f, sf);
            // The first match wins. A colour format that has no transfer stage, and intensity in
            // any case, is expanded instead.
            if (flag && sf == GL_COLOR_INDEX) b.Add(&pixTransferIndex);
            else if (flag && sf == GL_STENCIL_INDEX) b.Add(&pixTransferStencil);
            else if (flag && sf == GL_DEPTH_COMPONENT) b.Add(&pixTransferDepth);
            else if (flag && sf != GL_INTENSITY && pixFindColorTransferStage(sf)) b.Add(pixFindColorTransferStage(sf));
            else if (IsColorFormat(sf)) b.Add(pixFindExpandStage(sf, scaled));
            // Indices drawn in RGBA mode always pass the I_TO_x maps.
            else if (sf == GL_COLOR_INDEX && IsColorFormat(dst.format)) b.Add(&pixTransferIndex);
            // This stage has to follow the expansion, or the alpha written there would replace its
            // zero. Formats such as GL_RGBA and GL_ALPHA keep the alpha they carry.
            switch (sf) {
                case GL_RED:
                case GL_GREEN:
                case GL_BLUE:
                case GL_RGB:
                case GL_BGR:
                case GL_LUMINANCE:
                case GL_INTENSITY:
                    if (d->alphaZero) b.Add(&pixAlphaZero);
                    break;
                default: break;
            }
        }
        // Direct writers of a draw.
        if (q.destKind == kPixToFramebuffer && q.purpose == kPixPurposeDraw) {
            // Tried once the general stages are in the list, because the direct writer is fitted
            // by cutting that list back to `start` or `prepared`.
            if (PixSpanProc direct = DirectDraw(c, d, f, inPlace, zooming, start, prepared)) {
                q.writer = direct;
                d->spanRender = direct;
                d->spanReader = nullptr;
                return;
            }
        }
    }

    if (q.destKind == kPixToFramebuffer) {
        // Only a real enlargement takes the zooming writer. A shrunk row has had its pixels picked
        // already, so it is written like an unzoomed one.
        q.writer = c->pixelDerived.spanProcs.writer[ClassOf(c, dst.format)][zooming ? 1 : 0];
    } else {
        // 1. Reduction to the destination format.
        if (formatChange && IsColorFormat(dst.format))
            b.Add(pixFindReduceStage(dst.format, scaled, q.purpose == kPixPurposeRead));
        // 2. The second clamp, after the stages that may leave [0, 1].
        if (late && afterClamp >= 0 && d->stageCount > afterClamp) {
            // Float sources can leave the range at both ends, while signed integers never
            // normalise above 1, so they have a clamp of their own. Without a transfer request
            // there is no second clamp.
            if (src.type == GL_FLOAT) b.Add(&pixClampDestUnit);
            else if (src.type == GL_BYTE || src.type == GL_SHORT || src.type == GL_INT) b.Add(&pixClampDestRaise);
        }
        // 3. Pack.
        if (dst.type == GL_BITMAP) {
            b.Add(&pixPackBitmap);
        } else if (d->rawValues) {
            b.Add(pixFindRawPackStage(dst.type));
        } else if (pack) {
            b.Add(indexOut ? pixFindIndexPackStage(dst.type) : pixFindPackStage(dst.type));
            if (const uint32_t n = pixPackedComponents(dst.type)) dst.components = n;
        }
        // 4. The destination's own byte order and alignment.
        if (dstSwap) b.Add(pixFindDestSwapStage(dst.elementBytes));
        else if (dstMisaligned) b.Add(pixFindDestRealignStage(dst.elementBytes));
    }
    // The row runners take both procedures from the descriptor; the request gets the same pair for
    // the caller.
    d->spanReader = q.reader;
    d->spanRender = q.writer;
}

// Fills one entry for each source pixel used and answers how many there are. An answer of 0 makes
// StartColumns set an empty row when shrinking.
int32_t pixBuildZoomSteps(PixelXferDesc* descriptor) {
    Desc* d = descriptor;
    uint16_t* steps = d->zoomSteps;
    const int32_t width = d->width, columns = d->columns;
    if (!steps || width <= 0) return 0;
    const float zx = d->zoomX;
    if (zx == 1.0f || zx == -1.0f) {
        for (int32_t i = 0; i < width; ++i) steps[i] = 1;
        return width;
    }
    if (zx > -1.0f && zx < 1.0f) {
        // A source pixel is picked when the zoomed position passes a pixel
        // centre during it; entries count the source pixels to the next pick.
        int32_t picks = 0, last = -1;
        float p = d->rasterX;
        for (int32_t j = 0; j < width && picks < columns; ++j) {
            const float q = p + zx;
            if (TruncInt(q) != TruncInt(p)) {
                // An entry can be written only when the next pick is known. From x 0 at zoom 0.5
                // with 6 pixels and 3 columns, the picks fall on pixels 1, 3 and 5, which gives 2,
                // 2 and a closing 1.
                if (last >= 0) steps[picks - 1] = static_cast<uint16_t>(std::min(j - last, 65535));
                last = j;
                ++picks;
            }
            p = q;
        }
        // The last pick has no successor to measure to, so it gets a plain step of 1.
        if (picks) steps[picks - 1] = 1;
        return picks;
    }
    // Enlarging: each entry is the columns its source pixel covers; the
    // last one runs to the clipped end.
    float p = d->rasterX;
    // Counting starts at the clipped first column, so a pixel partly cut off on that side covers
    // fewer columns. From 0 at zoom 2.5, 3 pixels over 7 columns give 2, 3 and 2.
    int64_t at = d->startCol, covered = 0;
    for (int32_t i = 0; i + 1 < width; ++i) {
        p += zx;
        const int64_t next = TruncInt(p);
        // The distance is taken without its sign, so mirrored zooms count the same way, and it
        // never exceeds the columns still uncovered. Pixels past the clipped end get 0.
        const int64_t run = std::min<int64_t>(std::llabs(next - at), std::max<int64_t>(columns - covered, 0));
        steps[i] = static_cast<uint16_t>(std::min<int64_t>(run, 65535));
        covered += run;
        at = next;
    }
    // Giving the last pixel what is left makes the runs add up to `columns`, whatever the
    // fractions did on the way.
    const int64_t rest = std::max<int64_t>(columns - covered, 0);
    steps[width - 1] = static_cast<uint16_t>(std::min<int64_t>(rest, 65535));
    return width;
}

void pixCopyOverlapping(GLContext* c, PixelXferDesc* d, int32_t stageCount) {
    if (d->width <= 0 || d->height <= 0 || !d->spanReader || !d->spanRender) return;
    Scratch s;
    if (!Acquire(c, s, RowPixels(d))) return;
    const int32_t shrunk = TruncInt(std::fabs(d->zoomX) * static_cast<float>(d->width));
    StartColumns(d, s, shrunk);
    // The count and the zoom steps must be settled before the descriptor is copied into the two
    // passes, which read them from their own copies.
    d->stageCount = std::clamp(stageCount, 0, static_cast<int32_t>(kPixMaxStages));
    const float step = static_cast<float>(RowStep(c));
    // The start pass goes forwards through the source and the destination
    // from startReadY and startDrawY, the end pass backwards from endReadY
    // and endDrawY with the y zoom negated. Each iteration reads a row of
    // each pass before either writes, so neither overwrites a row the other
    // still has to read.
    CopyPass start{*d, d->startDrawY, d->zoomY, step, d->rowsFromStart, d->startDelay, s.span[0], false};
    start.d.readY = static_cast<float>(d->startReadY);
    if (d->startDrawY != d->rasterY) start.d.startRow = TruncInt(d->startDrawY);
    CopyPass end{*d, d->endDrawY, -d->zoomY, -step, d->rowsFromEnd, d->endDelay, s.span[1], false};
    end.d.readY = static_cast<float>(d->endReadY);
    // The span writer reads the zoom and row step from the descriptor, so they are reversed here
    // as well as in the pass's own y step.
    end.d.zoomY = -d->zoomY;
    end.d.yStep = -d->yStep;
    end.d.startRow = TruncInt(d->endDrawY);
    // One work span serves both passes, because each write finishes its row before the other
    // begins.
    uint8_t* work = s.span[2];
    while (start.left > 0 && end.left > 0) {
        ReadPassRow(c, start);
        ReadPassRow(c, end);
        WritePassRow(c, start, work);
        WritePassRow(c, end, work);
    }
    // Once either pass runs out of rows there is nothing left for it to protect, so the other
    // finishes alone, reading and writing row by row and using up any delay it still has.
    for (CopyPass* p : {&start, &end}) {
        while (p->left > 0 || p->pending) {
            ReadPassRow(c, *p);
            WritePassRow(c, *p, work);
        }
    }
    d->zoomSteps = nullptr;
    Release(c, s);
}

// Plain functions for each fixed stage count, so that a runner can be held in a PixRowRunner
// pointer.
void pixDrawRows0(GLContext* c, PixelXferDesc* d) { DrawRows<0>(c, d); }
void pixDrawRows1(GLContext* c, PixelXferDesc* d) { DrawRows<1>(c, d); }
void pixDrawRows2(GLContext* c, PixelXferDesc* d) { DrawRows<2>(c, d); }
void pixDrawRowsN(GLContext* c, PixelXferDesc* d) { DrawRows<-1>(c, d); }
void pixReadRows0(GLContext* c, PixelXferDesc* d) { ReadRows<0>(c, d); }
void pixReadRows1(GLContext* c, PixelXferDesc* d) { ReadRows<1>(c, d); }
void pixReadRows2(GLContext* c, PixelXferDesc* d) { ReadRows<2>(c, d); }
void pixReadRowsN(GLContext* c, PixelXferDesc* d) { ReadRows<-1>(c, d); }
void pixCopyRows0(GLContext* c, PixelXferDesc* d) { CopyRows<0>(c, d); }
void pixCopyRows1(GLContext* c, PixelXferDesc* d) { CopyRows<1>(c, d); }
void pixCopyRows2(GLContext* c, PixelXferDesc* d) { CopyRows<2>(c, d); }
void pixCopyRowsN(GLContext* c, PixelXferDesc* d) { CopyRows<-1>(c, d); }
void pixConvertRows1(GLContext* c, PixelXferDesc* d) { ConvertRows<1>(c, d); }
void pixConvertRows2(GLContext* c, PixelXferDesc* d) { ConvertRows<2>(c, d); }
void pixConvertRowsN(GLContext* c, PixelXferDesc* d) { ConvertRows<-1>(c, d); }

// Converts when source and destination hold the same bytes, so rows are only copied. Any stages in
// the list are discarded.
void pixConvertWhole(GLContext* c, PixelXferDesc* d) {
    if (d->width <= 0 || d->height <= 0) return;
    d->stageCount = 0;
    if (c->cpuFeatures & kCpuSse) {
        d->stages[d->stageCount++] = &pixCopyRowSse;
        return pixConvertRows1(c, d);
    }
    const PixelImageSide& s = d->source;
    const size_t row = pixRowBytes(s, d->width);
    // One block copy is right only when rows follow each other without gaps on both sides. RGBA
    // bytes 4 wide with a stride of 16 qualify, and 8 rows move as 128 bytes; RGB bytes 5 wide
    // padded from 15 to 16 go row by row, which leaves the destination's padding alone.
    if (s.type != GL_BITMAP && row != kPixUnaddressable && s.rowStride == d->dest.rowStride && s.rowStride == row) {
        const BlockCopyProc copy = icdSelectBlockCopy(c->cpuFeatures);
        const int32_t images = d->depth < 2 ? 1 : d->depth;
        for (int32_t z = 0; z < images; ++z) {
            // Each image is copied separately, so a gap between images is passed over and not
            // written.
            copy(d->dest.firstPixel + z * d->dest.imageStride, s.firstPixel + z * s.imageStride,
                 row * static_cast<size_t>(d->height));
        }
        return;
    }
    d->stages[d->stageCount++] = &pixCopyRow;
    pixConvertRows1(c, d);
}

// The choice rests on the stage count at this moment. The runners for 0, 1 and 2 never look at the
// count again, so no stage may be added afterwards.
PixRowRunner pixPickDrawRunner(const PixelXferDesc* d) {
    return Pick(d, &pixDrawRows0, &pixDrawRows1, &pixDrawRows2, &pixDrawRowsN);
}
PixRowRunner pixPickReadRunner(const PixelXferDesc* d) {
    return Pick(d, &pixReadRows0, &pixReadRows1, &pixReadRows2, &pixReadRowsN);
}
PixRowRunner pixPickCopyRunner(const PixelXferDesc* d) {
    return Pick(d, &pixCopyRows0, &pixCopyRows1, &pixCopyRows2, &pixCopyRowsN);
}
// An empty chain means a plain copy here, not a row loop without stages, which would leave the
// destination unwritten.
PixRowRunner pixPickConvertRunner(const PixelXferDesc* d) {
    return Pick(d, &pixConvertWhole, &pixConvertRows1, &pixConvertRows2, &pixConvertRowsN);
}

// Index, stencil and depth formats answer false, as does any value not listed. A new colour format
// has to be added here before the chain will expand, reduce or transfer it as colour.
bool pixIsColorFormat(GLenum f) {
    switch (f) {
        case GL_RED:
        case GL_GREEN:
        case GL_BLUE:
        case GL_ALPHA:
        case GL_RGB:
        case GL_RGBA:
        case GL_LUMINANCE:
        case GL_LUMINANCE_ALPHA:
        case GL_INTENSITY:
        case GL_BGR:
        case GL_BGRA:
        case GL_ABGR_EXT:
        case kPixFormatLuminanceAlphaPair:
        case GL_DUDV_KVL: return true;
        default: return false;
    }
}
