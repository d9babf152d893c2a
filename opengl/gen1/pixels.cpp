#include "opengl/gen1/pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/viewport.h"
#include "opengl/gen1/blit.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/validate.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/video_memory.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/textures/pixel_state.h"
#include "opengl/textures/pixel_store.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/sw_buffers.h"
#include "platform/core/win32.h"

namespace {

constexpr uint32_t kCacheFlush = 0xC97;
constexpr uint32_t kWaitControl = 0x5C8;
// The 2D engine's copy with the surfaces in offset-pitch words.
constexpr uint32_t kBlitControlRegister = 0x51B;
constexpr uint32_t kSourcePitchOffset = 0x50A;
constexpr uint32_t kDestinationPitchOffset = 0x50B;
constexpr uint32_t kPixelBlitControl = 0x52CC30FB;
constexpr uint32_t kPixelBlitPacket = 0xC0021B00;  // source corner, destination corner, size
constexpr uint32_t kPixelBlitWords = 14;           // the cache flush, three registers, the packet
// A straight read of a 32-bit surface moves whole groups of eight pixels.
constexpr GLsizei kDirectWidthMultiple = 8;

// What a read asks of the client's memory: where its first pixel goes and
// how far apart its rows lie, by the pack modes.
struct ClientBlock {
    uint8_t* first;
    size_t stride;
    size_t extent;  // bytes from `first` the read writes
};

bool IdentityTransfer(const GLContext* c) {
    const PixelTransferState& t = c->pixelTransfer;
    const float scales[4] = {t.redScale, t.greenScale, t.blueScale, t.alphaScale};
    const float biases[4] = {t.redBias, t.greenBias, t.blueBias, t.alphaBias};
    for (int k = 0; k < 4; ++k)
        if (scales[k] != 1.0f || biases[k] != 0.0f) return false;
    return t.indexShift == 0 && t.indexOffset == 0 && !t.mapColor;
}

DrawableBuffer* ReadSurface(GLContext* c) {
    SwColorBuffer* read = c->swr.read ? c->swr.read : &c->swr.front;
    return read->head.surface;
}

// A surface the 2D engine moves pixels of for the GL: the drawable's own,
// in video memory, 32 bits.
bool ChipSurface(const DrawableBuffer* s) {
    return s && s->videoBacked && s->ownStorage && s->surfaceKind == kSurface8888;
}

// `skippedColumns` and `skippedRows`: the pixels of the request left of
// and below the surface, whose places in the client's block stay as they were.
ClientBlock Block(const GLContext* c, void* data, GLsizei requestedWidth, GLsizei width, GLsizei height,
                  size_t skippedColumns, size_t skippedRows) {
    const PixelStoreModes& p = c->textures.pack;
    const size_t rowPixels = p.rowLength > 0 ? static_cast<size_t>(p.rowLength) : static_cast<size_t>(requestedWidth);
    const size_t alignment = p.alignment > 0 ? static_cast<size_t>(p.alignment) : 4;
    const size_t stride = (rowPixels * 4 + alignment - 1) / alignment * alignment;
    auto* first = static_cast<uint8_t*>(data) + (static_cast<size_t>(p.skipRows) + skippedRows) * stride +
                  (static_cast<size_t>(p.skipPixels) + skippedColumns) * 4;
    const size_t extent = (static_cast<size_t>(height) - 1) * stride + static_cast<size_t>(width) * 4;
    return {first, stride, extent};
}

// The chip's writes land before the CPU looks: caches flushed, the buffer
// submitted and waited for. False when the wait gave up before the chip
// was done: what it was to write cannot be trusted.
bool FinishChip(GLContext* c) {
    gen1WriteRegister(c, kCacheFlush, 3);
    gen1WriteRegister(c, kWaitControl, 0x30000);
    icdFlushCommandBuffer(c);
    return icdWaitForLastSubmit(c) == 0;
}

// How a form of the read went: not taken (the next form may try), done,
// or sent to a chip that did not finish (no form can answer for it).
enum class ReadOutcome { kNotTaken, kDone, kUnfinished };

SurfaceDesc LinearTarget(uint32_t gpu, size_t stride, GLsizei width, GLsizei height) {
    SurfaceDesc t{};
    t.gpuOffset = gpu;
    t.width = width;
    t.height = height;
    t.pitchBytes = static_cast<int32_t>(stride);
    t.pitchPixels = static_cast<int32_t>(stride / 4);
    t.surfaceKind = kSurface8888;
    t.rect = RECT{0, 0, width, height};
    return t;
}

// A word at a time, so the loop vectorises: a byte swap per pixel ran at a
// tenth of the memory's speed and dominated every GL_RGBA read.
void SwapRedBlue(const ClientBlock& b, GLsizei width, GLsizei height) {
    for (GLsizei row = 0; row < height; ++row) {
        uint8_t* p = b.first + static_cast<size_t>(row) * b.stride;
        for (GLsizei i = 0; i < width; ++i, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
            std::memcpy(p, &v, 4);
        }
    }
}

// The chip writes the rectangle into the client's block itself; false when
// the block cannot be handed to it.
ReadOutcome ReadDirect(GLContext* c, SurfaceDesc* source, const ClientBlock& b, GLsizei width, GLsizei height,
                       bool reverse) {
    DrawablePrivate* d = c->drawable;
    if (width % kDirectWidthMultiple != 0) return ReadOutcome::kNotTaken;
    const auto address = reinterpret_cast<uintptr_t>(b.first);
    if (address + b.extent > (uintptr_t{1} << 32) || b.stride > 0x3FFF) return ReadOutcome::kNotTaken;
    // The chip writes: a block the process may only read is not handed over.
    if (IsBadWritePtr(b.first, b.extent)) return ReadOutcome::kNotTaken;
    ClientLockRecord lock{};
    lock.byteCount = static_cast<uint32_t>(b.extent);
    lock.clientAddress = static_cast<uint32_t>(address);
    if (!icdLockClientMemory(d, &lock)) return ReadOutcome::kNotTaken;
    SurfaceDesc target = LinearTarget(lock.gpuAddress, b.stride, width, height);
    CopyRequest r{source, &target, reverse ? gen1blit::kReverseRows : 0u, nullptr};
    gen1EmitBlit(c, &r);
    const bool finished = FinishChip(c);
    icdUnlockClientMemory(d, &lock.lockId);
    return finished ? ReadOutcome::kDone : ReadOutcome::kUnfinished;
}

// Through a temporary surface the CPU copies from; `chipReverses` asks the
// blit to put the rows in the client's order, else the copy does.
ReadOutcome ReadStaged(GLContext* c, SurfaceDesc* source, const ClientBlock& b, GLsizei width, GLsizei height,
                       bool reverse, bool chipReverses) {
    DrawablePrivate* d = c->drawable;
    TempSurface temp{};
    temp.width = static_cast<uint32_t>(width);
    temp.height = static_cast<uint32_t>(height);
    temp.surfaceKind = kSurface8888;
    if (!icdAllocSurface(d, &temp, 0) || !temp.address || temp.pitchBytes < static_cast<uint32_t>(width) * 4) {
        if (temp.blockId) {
            const SurfaceFreeRecord free{&temp, 0, 0, 0};
            icdFreeSurface(d, &free);
        }
        return ReadOutcome::kNotTaken;
    }
    SurfaceDesc target = LinearTarget(temp.gpuOffset, temp.pitchBytes, width, height);
    CopyRequest r{source, &target, reverse && chipReverses ? gen1blit::kReverseRows : 0u, nullptr};
    gen1EmitBlit(c, &r);
    if (!FinishChip(c)) {
        const SurfaceFreeRecord free{&temp, 0, 0, 0};
        icdFreeSurface(d, &free);
        return ReadOutcome::kUnfinished;
    }
    const uint8_t* rows = Ulong32ToPtr<const uint8_t>(temp.address);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (!reverse || chipReverses) {
        if (b.stride == temp.pitchBytes && b.stride == rowBytes) {
            std::memcpy(b.first, rows, b.extent);
        } else {
            for (GLsizei row = 0; row < height; ++row)
                std::memcpy(b.first + static_cast<size_t>(row) * b.stride, rows + static_cast<size_t>(row) * temp.pitchBytes,
                            rowBytes);
        }
    } else {
        for (GLsizei row = 0; row < height; ++row)
            std::memcpy(b.first + static_cast<size_t>(height - 1 - row) * b.stride,
                        rows + static_cast<size_t>(row) * temp.pitchBytes, rowBytes);
    }
    const SurfaceFreeRecord free{&temp, 0, 0, 0};
    icdFreeSurface(d, &free);
    return ReadOutcome::kDone;
}

bool ReadPixels(GLContext* c, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* data,
                uint32_t flag, bool clientBlit) {
    if (flag || c->options.fastPathsOff || type != GL_UNSIGNED_BYTE) return false;
    if (format != GL_RGBA && format != GL_BGRA) return false;
    if (!IdentityTransfer(c) || !data || width < 0 || height < 0) return false;
    DrawablePrivate* d = c->drawable;
    DrawableBuffer* surface = ReadSurface(c);
    // The chip reads only surfaces of the drawable's own in video memory,
    // in the byte order of the client's four bytes.
    if (!d || !ChipSurface(surface)) return false;
    int32_t drawableWidth = 0, drawableHeight = 0;
    gcDrawableSize(c, &drawableWidth, &drawableHeight);
    const int32_t surfaceWidth = std::min(drawableWidth, surface->width);
    const int32_t surfaceHeight = std::min(drawableHeight, surface->height);
    const GLsizei requestedWidth = width;
    // The rectangle cut to the surface; a pixel outside it keeps its place
    // in the client's block, which the cut part leaves as it was.
    const int64_t left = std::max<int64_t>(x, 0), bottom = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, surfaceWidth);
    const int64_t above = std::min<int64_t>(int64_t{y} + height, surfaceHeight);
    if (right <= left || above <= bottom) return true;
    const auto skippedColumns = static_cast<size_t>(left - x), skippedRows = static_cast<size_t>(bottom - y);
    x = static_cast<GLint>(left);
    y = static_cast<GLint>(bottom);
    width = static_cast<GLsizei>(right - left);
    height = static_cast<GLsizei>(above - bottom);
    const ClientBlock block = Block(c, data, requestedWidth, width, height, skippedColumns, skippedRows);

    SurfaceDesc source{};
    icdDescribeBuffer(d, surface, &source);
    // GL rows count up from the bottom; a window's surface keeps them from the top.
    const bool flipped = gcDrawableFlipped(c);
    const LONG top = flipped ? surfaceHeight - (y + height) : y;
    source.rect = RECT{x, top, x + width, top + height};

    ReadOutcome outcome = ReadOutcome::kNotTaken;
    if (clientBlit) outcome = ReadDirect(c, &source, block, width, height, flipped);
    if (outcome == ReadOutcome::kNotTaken)
        outcome = ReadStaged(c, &source, block, width, height, flipped, clientBlit);
    if (outcome != ReadOutcome::kDone) return false;
    // The surface holds blue first.
    if (format == GL_RGBA) SwapRedBlue(block, width, height);
    return true;
}

// Every fragment reaches the colour buffer as it was read: no test, no
// blend, fog, texture or logic op, all channels written, one buffer.
bool FragmentsPassUnchanged(const GLContext* c, uint32_t allowed = 0) {
    constexpr uint32_t kChanging = kEnableAlphaTest | kEnableBlend | kEnableDepthTest | kEnableFog |
                                   kEnableStencilTest | kEnableColorLogicOp;
    if (c->gl.enables & kChanging & ~allowed) return false;
    for (uint32_t u = 0; u < kEnableTextureUnits; ++u)
        if (c->gl.en.textureEnables[u]) return false;
    const uint8_t* m = c->gl.colorMask;
    if (!m[0] || !m[1] || !m[2] || !m[3]) return false;
    const uint32_t buffers = c->swr.drawBits & (kSwBufferFront | kSwBufferBack);
    return buffers == kSwBufferFront || buffers == kSwBufferBack;
}

// Both rectangles of a copy in buffer rows, and whether the destination's
// rows run the other way from the source's.
struct CopyPlace {
    SurfaceDesc source, destination;
    int32_t width, height;
    bool reversed;
};

bool PlaceCopy(GLContext* c, const PixelXferDesc* d, CopyPlace* p) {
    DrawablePrivate* drawable = c->drawable;
    SwColorBuffer* read = c->swr.read ? c->swr.read : &c->swr.front;
    SwColorBuffer* draw = c->swr.draw ? c->swr.draw : &c->swr.front;
    DrawableBuffer* from = read->head.surface;
    DrawableBuffer* to = draw->head.surface;
    if (!drawable || !ChipSurface(from) || !ChipSurface(to) || d->zoomX != 1.0f) return false;
    const bool flipped = gcDrawableFlipped(c);
    const int32_t bx = c->limits.windowBiasX, by = c->limits.windowBiasY;
    const int32_t width = d->width, height = d->height;
    // The read starts at its lowest GL row, which a flipped buffer keeps
    // last; the draw's rows run up the buffer for a negative zoom, which a
    // flipped window's plain copy has.
    const bool drawsUp = d->zoomY < 0.0f;
    const int32_t readX = static_cast<int32_t>(d->readX) - bx, readY = static_cast<int32_t>(d->readY) - by;
    const int32_t sourceTop = flipped ? readY - (height - 1) : readY;
    const int32_t drawX = d->startCol - bx, drawY = d->startRow - by;
    const int32_t destinationTop = drawsUp ? drawY - (height - 1) : drawY;
    if (readX < 0 || sourceTop < 0 || drawX < 0 || destinationTop < 0 || readX + width > from->width ||
        sourceTop + height > from->height || drawX + width > to->width || destinationTop + height > to->height)
        return false;
    icdDescribeBuffer(drawable, from, &p->source);
    icdDescribeBuffer(drawable, to, &p->destination);
    p->source.rect = RECT{readX, sourceTop, readX + width, sourceTop + height};
    p->destination.rect = RECT{drawX, destinationTop, drawX + width, destinationTop + height};
    p->width = width;
    p->height = height;
    p->reversed = drawsUp != flipped;
    return true;
}

// A surface as the 2D engine's offset-pitch word names it: pitch in units
// of 64 bytes in bits 22-29, offset in kilobytes below, tiling on top.
bool PitchOffsetWord(const SurfaceDesc& s, uint32_t* word) {
    const auto pitch = static_cast<uint32_t>(s.pitchBytes);
    if (s.pitchBytes <= 0 || pitch % 64 != 0 || pitch / 64 > 0xFF || s.gpuOffset % 1024 != 0) return false;
    *word = ((pitch >> 6) << 22 | s.gpuOffset >> 10) & 0x3FFFFFFF;
    *word |= (static_cast<uint32_t>(s.tiling) & 3) << 30;
    return true;
}

uint32_t Corner16(LONG x, LONG y) {
    return static_cast<uint32_t>(std::max<LONG>(x, 0)) << 16 | static_cast<uint32_t>(std::max<LONG>(y, 0));
}

}  // namespace

bool gen1CopyPixelsFast(GLContext* c, PixelXferDesc* d) {
    if (!c || !d || c->options.fastPathsOff || !gen1RasterFlagsSupported(c)) return false;
    if (d->dest.format == GL_DEPTH_COMPONENT || d->dest.format == GL_STENCIL_INDEX) return false;
    const PixelTransferState& t = c->pixelTransfer;
    if (t.zoomX != 1.0f || t.zoomY != 1.0f || t.indexShift != 0 || t.mapColor) return false;
    if (!FragmentsPassUnchanged(c)) return false;
    return gen1CopyPixelsRect(c, d);
}

bool gen1CopyPixelsRect(GLContext* c, PixelXferDesc* d) {
    if (!IdentityTransfer(c) || d->overlap || d->width <= 0 || d->height <= 0) return false;
    CopyPlace p{};
    if (!PlaceCopy(c, d, &p) || p.reversed) return false;
    // What the 3D engine drew reaches memory before the 2D engine reads it.
    gen1WriteRegister(c, kCacheFlush, 3);
    gen1WriteRegister(c, kWaitControl, 0x30000);
    CopyRequest r{&p.source, &p.destination, 0, nullptr};
    return gen1EmitBlit(c, &r);
}

bool gen1CopyPixelsBlit(GLContext* c, const SurfaceDesc* source, const SurfaceDesc* destination) {
    if (!c || !source || !destination) return false;
    uint32_t sourceWord = 0, destinationWord = 0;
    if (!PitchOffsetWord(*source, &sourceWord) || !PitchOffsetWord(*destination, &destinationWord)) return false;
    const RECT& from = source->rect;
    const RECT& to = destination->rect;
    const LONG width = std::min(from.right - from.left, to.right - to.left);
    const LONG height = std::min(from.bottom - from.top, to.bottom - to.top);
    if (width <= 0 || height <= 0) return true;
    gen1ReserveCommandSpace(c, kPixelBlitWords, 0);
    if (!c->cb.cursor) return true;
    uint32_t* out = c->cb.cursor;
    // What the 3D engine drew reaches memory before the 2D engine reads it.
    out = gen1Write(out, kCacheFlush, 3);
    out = gen1Write(out, kWaitControl, 0x30000);
    out = gen1Write(out, kBlitControlRegister, kPixelBlitControl | (gen1BlitFormatCode(source->surfaceKind) & 15) << 8);
    out = gen1Write(out, kSourcePitchOffset, sourceWord);
    out = gen1Write(out, kDestinationPitchOffset, destinationWord);
    *out++ = kPixelBlitPacket;
    uint32_t* corners = out;
    *out++ = Corner16(from.left, from.top);
    *out++ = Corner16(to.left, to.top);
    *out++ = static_cast<uint32_t>(width) << 16 | static_cast<uint32_t>(height);
    // A surface the window shares with the screen is addressed from the
    // screen's corner: the window's place is added when the buffer goes.
    if (source->screenRelative) gen1LogPatch(c, patch::kCoordinatePair, corners);
    if (destination->screenRelative) gen1LogPatch(c, patch::kCoordinatePair, corners + 1);
    c->cb.cursor = out;
    return true;
}

void gen1ReadPixelsRect(GLContext* c, void* sourceWord, void* destinationWord, GLsizei width, GLsizei height) {
    if (!c || !sourceWord || !destinationWord || width <= 0 || height == 0) return;
    SurfaceDesc source = *static_cast<const SurfaceDesc*>(sourceWord);
    SurfaceDesc destination = *static_cast<const SurfaceDesc*>(destinationWord);
    const LONG rows = height < 0 ? -static_cast<LONG>(height) : height;
    source.rect.right = source.rect.left + width;
    source.rect.bottom = source.rect.top + rows;
    destination.rect.right = destination.rect.left + width;
    destination.rect.bottom = destination.rect.top + rows;
    CopyRequest r{&source, &destination, gen1blit::kRestoreState | (height < 0 ? gen1blit::kReverseRows : 0u),
                  nullptr};
    gen1EmitTexturedBlit(c, nullptr, &r);
}

bool gen1ReadPixelsFast(GLContext* c, const void* request) {
    const auto* d = static_cast<const PixelXferDesc*>(request);
    if (!c || !d || c->options.fastPathsOff) return false;
    if ((c->gl.enables & kEnableColorLogicOp) && c->gl.logicOp != GL_COPY) return false;
    if (d->dest.format != GL_RGBA || !gen1RasterFlagsSupported(c)) return false;
    const PixelTransferState& t = c->pixelTransfer;
    constexpr uint32_t kTests = kEnableAlphaTest | kEnableBlend | kEnableStencilTest | kEnableDepthTest;
    if ((c->gl.enables & kTests) || t.zoomX != 1.0f || (t.zoomY != 1.0f && t.zoomY != -1.0f)) return false;
    // Beyond those, whatever else would change a pixel between the buffers
    // is the general path's: the copy must give what it gives.
    if (!IdentityTransfer(c) || d->overlap || d->width <= 0 || d->height <= 0) return false;
    if (!FragmentsPassUnchanged(c, kEnableColorLogicOp)) return false;
    CopyPlace p{};
    if (!PlaceCopy(c, d, &p)) return false;
    if (!p.reversed) return gen1CopyPixelsBlit(c, &p.source, &p.destination);
    if (!c->backend.readPixelsRect) return false;
    c->backend.readPixelsRect(c, &p.source, &p.destination, p.width, -p.height);
    icdFlushCommandBuffer(c);
    return true;
}

bool gen1ReadPixelsTiled(GLContext* c, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                         void* data, uint32_t flag) {
    return ReadPixels(c, x, y, width, height, format, type, data, flag, true);
}

bool gen1ReadPixelsLinear(GLContext* c, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                          void* data, uint32_t flag) {
    return ReadPixels(c, x, y, width, height, format, type, data, flag, false);
}

namespace {

constexpr uint32_t kBitmapPacket = 0xC01D2500;     // format, control, four vertices of seven words
constexpr uint32_t kBitmapFogPacket = 0xC0212500;  // ... of eight, the fog word last
constexpr uint32_t kBitmapFormat = 0x80000006;
constexpr uint32_t kBitmapFogFormat = 0x80000026;
constexpr uint32_t kBitmapControl = 0x40176;
constexpr uint32_t kStippleWait = 0x8000;
constexpr uint32_t kBitmapWords = 53;  // 49 beside the rows, 4 more without fog
// The GL polygon stipple sent again after a block: the wait, the two
// control words and the 32 rows.
constexpr uint32_t kStippleRestoreWords = 2 + 36;

uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// The stipple unit takes a row's leftmost pixel in bit 31.
uint32_t StippleRow(uint32_t word, bool msbFirst) {
    if (msbFirst) return word;
    uint32_t out = 0;
    for (int byte = 0; byte < 4; ++byte) {
        uint32_t b = (word >> (8 * byte)) & 0xFF;
        uint32_t r = 0;
        for (int bit = 0; bit < 8; ++bit) r |= ((b >> bit) & 1) << (7 - bit);
        out |= r << (8 * byte);
    }
    return out;
}

uint32_t* Pair(uint32_t* out, uint32_t reg, uint32_t value) {
    out[0] = reg;
    out[1] = value;
    return out + 2;
}

}  // namespace

void gen1DrawBitmap(GLContext* c, int32_t, int32_t, int32_t left, int32_t right, int32_t top, int32_t bottom,
                    int32_t rows, float rasterZ, const uint32_t* rowWords, uint32_t msbFirst) {
    if (!c || !rowWords || rows < 1 || rows > 32 || right <= left) return;
    const auto a = static_cast<uint32_t>(rows);
    gen1ReserveCommandSpace(c, kBitmapWords + a + kStippleRestoreWords, 0);
    if (!c->cb.cursor) return;
    const RegisterShadow& s = gen1Backend(c)->shadow;
    const bool fog = (c->gl.enables & kEnableFog) != 0;
    uint32_t* out = c->cb.cursor;
    // No face culled, the stipple on, nothing but the stipple and the
    // colour-buffer bits of the enables kept.
    out = Pair(out, gen1reg::kEnableControl, (s.enableControl & 0x400002u) | 1);
    out = Pair(out, gen1reg::kSetupControl, (s.setupControl & ~0x3040000u) | 0x1E);
    out = Pair(out, gen1reg::kSetupControl2, s.setupControl2 | 3);
    out = Pair(out, kWaitControl, kStippleWait);
    // The pattern starts at the block's corner.
    out[0] = gen1Header(gen1reg::kStippleControl, 2);
    out[1] = s.stippleControl[0];
    out[2] = (s.stippleControl[1] & ~0x1F1Fu) | (static_cast<uint32_t>(-left) & 31) |
             (static_cast<uint32_t>(-top) & 31) << 8;
    out += 3;
    *out++ = (a - 1) << 16 | 0x8000 | gen1reg::kStippleRows;
    for (uint32_t i = 0; i < a; ++i) *out++ = StippleRow(rowWords[i], msbFirst != 0);
    *out++ = fog ? kBitmapFogPacket : kBitmapPacket;
    *out++ = fog ? kBitmapFogFormat : kBitmapFormat;
    *out++ = kBitmapControl;
    const float xa = static_cast<float>(left), xb = static_cast<float>(right);
    const float ya = static_cast<float>(top), yb = static_cast<float>(bottom);
    const float corners[4][2] = {{xa, ya}, {xa, yb}, {xb, ya}, {xb, yb}};
    const float* color = c->gl.raster.color;
    for (const auto& p : corners) {
        *out++ = FloatBits(p[0]);
        *out++ = FloatBits(p[1]);
        *out++ = FloatBits(rasterZ);
        for (int k = 0; k < 4; ++k) *out++ = FloatBits(color[k]);
        if (fog) *out++ = FloatBits(c->gl.raster.window[3]);
    }
    out = Pair(out, gen1reg::kEnableControl, s.enableControl);
    out = Pair(out, gen1reg::kSetupControl, s.setupControl);
    out = Pair(out, gen1reg::kSetupControl2, s.setupControl2);
    // The block left its rows and alignment in the polygon-stipple unit. A
    // stippled polygon may follow in this very buffer: the GL pattern goes
    // back now. Off, it goes back with the state that turns it on.
    if (c->gl.enables & kEnablePolygonStipple) {
        out = Pair(out, kWaitControl, kStippleWait);
        out = hwEmitPolygonStipple(c, out);
    } else {
        gen1Backend(c)->registerDirty |= gen1dirty::kPolygonStipple;
    }
    c->cb.cursor = out;
}
