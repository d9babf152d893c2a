/*
 * Turns pixel coordinates into CPU addresses on linear and tiled surfaces, and builds the command
 * block with which the 3D engine copies a rectangle between two surfaces. Window coordinates lose
 * the context's bias first; gen1PixelAddress then applies one fixed tile layout, while
 * gen1SurfacePixelAddress picks the variant or the older layout by the drawable's device. The copy
 * obtains a block from the service, fills it with register writes and one draw, and submits it in
 * the same call.
 */
#include "opengl/gen1/surface_address.h"

#include <algorithm>
#include <bit>

#include "include/kvl_escape.h"
#include "opengl/gen1/gen1.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/device.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/hardware_lock.h"
#include "platform/core/win32.h"

namespace {

// The chip's tiles: 2048 bytes, eight rows of 256 bytes.
constexpr uint32_t kTileBytes = 2048;
constexpr uint32_t kTileRowBytes = 256;

// Bit 0 of the tiling word marks a tiled surface; directAccess overrides it, so such a surface is
// addressed row by row even with the bit set.
bool Linear(const DrawableBuffer* s) { return !(s->tiling & 1) || s->directAccess; }

// The coordinates are widened before the multiplication, so a negative x or y steps back from the
// surface's address instead of wrapping.
uint8_t* LinearAddress(const DrawableBuffer* s, int32_t x, int32_t y) {
    return s->address + static_cast<ptrdiff_t>(y) * s->pitchBytes + static_cast<ptrdiff_t>(x) * s->bytesPerPixel;
}

// Without a drawable there is no device identity to ask about, and the older layout applies.
bool VariantLayout(const DrawablePrivate* d) { return d && gen1VariantTiling(d->device.deviceIdentity); }

// The older tile layouts: 16-bit pixels in 32 x 16 blocks, 32-bit pixels
// in 16 x 16 blocks, with the blocks' halves swapped on alternate rows.
uint32_t OlderOffset16(uint32_t x, uint32_t y, uint32_t pitchPixels) {
    // g numbers the 32 x 16 block. Each shift opens gaps that the masked terms fill, so from the
    // lowest bit the pixel offset holds x bits 0-2, y bits 0-2, x bit 3, g's low two bits, y bit
    // 3, the swap bit and the rest of g. For x = 33, y = 17 and a pitch of 64, g is 3 and the swap
    // bit 1: pixel 1417, byte 2834.
    const uint32_t g = x / 32 + (y / 16) * pitchPixels / 32;
    uint32_t v = ((x ^ y) >> 4) & 1;
    v = (v << 1) | (g & ~3u);
    v = (v << 2) | (g & 3);
    v = (v << 1) | (y & 8);
    v = (v << 3) | (x & 8) | (y & 7);
    v = (v << 3) | (x & 7);
    return v << 1;
}

uint32_t OlderOffset32(uint32_t x, uint32_t y, uint32_t pitchPixels) {
    // h brings y's bit 4 down to bit 3, where it can be compared with x's bit 3 for the swap bit.
    // For x = 24, y = 20 and a pitch of 64, g is 5 and both exclusive-ors cancel: pixel 1024 + 64
    // = 1088, byte 4352.
    const uint32_t h = y >> 1;
    const uint32_t g = x / 16 + (y / 16) * pitchPixels / 16;
    uint32_t v = ((x & 8) ^ (h & 8)) >> 3;
    v = (v << 1) | (g & ~3u);
    v = (v << 2) | (g & 3);
    v = (v << 1) | (((x >> 4) & 1) ^ ((y >> 2) & 1)) | (y & 8);
    v = (v << 2) | (y & 3);
    v = (v << 3) | (x & 7);
    return v << 2;
}

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Depth format codes of the chip's depth control: 16-bit 0, 24-bit 2, 32-bit 4.
uint32_t DepthFormatCode(const DrawableBuffer* s) {
    // A surface that records no depth bits is judged by its pixel size; 24 depth bits in a 32-bit
    // pixel give code 2, not 4.
    const int32_t bits = s->depthBits ? s->depthBits : s->bitsPerPixel;
    return bits <= 16 ? 0 : (bits <= 24 ? 2 : 4);
}

uint32_t FormatWord(int32_t bitsPerPixel) {
    if (bitsPerPixel <= 16) return 0xA0000070;
    return bitsPerPixel <= 24 ? 0xA0000072 : 0xA0000074;
}

// The pitch is kept in units of 8 bytes in a ten-bit field, so the low three bits are dropped and
// 8184 is the largest value that fits.
uint32_t PitchField(const DrawableBuffer* s) { return (static_cast<uint32_t>(s->pitchBytes) >> 3 & 0x3FF) << 3; }

// Seventeen register writes of two words each, plus the draw's header and its 23 words. Adding a
// write below means raising this, since it sizes the block.
constexpr uint32_t kCopyWords = 58;
constexpr uint32_t kCopyPacket = 0xC0162500;  // 23 words: format, control, three vertices of seven
constexpr uint32_t kCopyFormat = 0x80000006;
constexpr uint32_t kCopyControl = 0x30138;
constexpr uint32_t kCacheControl = 0xC95;

// A command block from the service, asked again while it answers busy, up
// to the shell's bound on hardware waits.
uint32_t RequestBlock(DeviceRecord* device, uint32_t bytes, QsRequest* block) {
    *block = QsRequest{};
    block->bytes = bytes;
    uint32_t status = icdServiceCall(device, block);
    // The clock starts after the first request, and the unsigned difference stays right when the
    // tick count wraps. If time runs out, the caller receives the last busy status.
    const DWORD started = GetTickCount();
    while (status == kQsMemBusy && GetTickCount() - started < icdHardwareWaitMs) {
        *block = QsRequest{};
        block->bytes = bytes;
        status = icdServiceCall(device, block);
    }
    return status;
}

}  // namespace

void* gen1PixelAddress(GLContext* c, const void* surfaceWord, int32_t wx, int32_t wy) {
    const auto* s = static_cast<const DrawableBuffer*>(surfaceWord);
    const int32_t x = wx - c->limits.windowBiasX, y = wy - c->limits.windowBiasY;
    // Pixel sizes other than 16 and 32 bits have no tiled form here and are addressed linearly
    // even when the surface is marked tiled.
    if (Linear(s) || (s->bitsPerPixel != 16 && s->bitsPerPixel != 32))
        return s->address + (static_cast<ptrdiff_t>(y) * s->pitchPixels + x) * s->bytesPerPixel;
    const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    // A 256-byte tile row holds 128 pixels of 16 bits or 64 of 32 bits; "wide" refers to that
    // pixel count.
    const bool wide = s->bitsPerPixel == 16;
    const uint32_t tileWidth = wide ? 128 : 64;
    uint8_t* start = s->address + (wide ? (ux & 127) * 2 : (ux & 63) * 4);
    const uint32_t tilesPerRow = static_cast<uint32_t>(s->pitchPixels) / tileWidth;
    // For 16-bit pixels, a pitch of 1024, x = 130 and y = 9, there are 8 tiles a row and the tile
    // is 8 + 1 = 9, swapped to 8 below. The byte offset is 4 + 256 + 8 * 2048 = 16644.
    uint32_t tile = tilesPerRow * (uy / 8) + ux / tileWidth;
    // With an even number of tiles a row, alternate tile rows swap their
    // pairs so that vertical neighbours fall in different banks.
    if (tilesPerRow % 2 == 0 && (uy & 8)) tile ^= 1;
    return start + (uy & 7) * kTileRowBytes + static_cast<size_t>(tile) * kTileBytes;
}

void* gen1ScreenPixelAddress(GLContext* c, const void* surface, int32_t x, int32_t y) {
    return gen1SurfacePixelAddress(c->drawable, static_cast<const DrawableBuffer*>(surface), x - c->limits.windowBiasX,
                                   y - c->limits.windowBiasY);
}

uint32_t gen1MicroTileColumn(uint32_t column, uint32_t row) {
    // The row's lowest bit is inserted as bit 4, and the column bits from 4 upwards move up one to
    // make room. Column 20 in row 3 becomes 16 + 4 + 32 = 52.
    return ((row << 4) & 31) | (column & 15) | ((column >> 4) << 5);
}

uint8_t* gen1MacroTileAddress(uint8_t* base, uint32_t pitch, uint32_t column, uint32_t row) {
    uint32_t d = (pitch / kTileRowBytes) * (row / 8) + column / kTileRowBytes;
    // A clear 0x100 bit in the pitch means an even number of 256-byte tiles a row, the case in
    // which the pairs swap.
    if (!(pitch & 0x100) && (row & 8)) d ^= 1;
    return base + (row & 7) * kTileRowBytes + (column & 255) + static_cast<size_t>(d) * kTileBytes;
}

uint8_t* gen1SurfacePixelAddress(DrawablePrivate* d, const DrawableBuffer* s, int32_t x, int32_t y) {
    if (!s) return nullptr;
    if (Linear(s)) return LinearAddress(s, x, y);
    const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const auto bytes = static_cast<uint32_t>(s->bytesPerPixel);
    if (VariantLayout(d)) {
        uint32_t column = ux * bytes, row = uy, pitch = bytes * static_cast<uint32_t>(s->pitchPixels);
        // Two pixel rows share one row of the doubled pitch, in alternating 16-byte runs. The
        // column step needs the undivided y, because its lowest bit chooses the run.
        if (s->tiling & 2) {
            column = gen1MicroTileColumn(column, uy);
            row = uy / 2;
            pitch *= 2;
        }
        return gen1MacroTileAddress(s->address, pitch, column, row);
    }
    const auto pitchPixels = static_cast<uint32_t>(s->pitchPixels);
    // Any size other than two bytes takes the 32-bit layout.
    const uint32_t offset = bytes == 2 ? OlderOffset16(ux, uy, pitchPixels) : OlderOffset32(ux, uy, pitchPixels);
    return s->address + offset;
}

uint32_t gen1CopySurfaceRect(DrawablePrivate* d, const DrawableBuffer* source, const DrawableBuffer* destination,
                             const RECT* rect) {
    // A missing argument returns 0, the same value as success, and submits nothing.
    if (!d || !source || !destination || !rect) return 0;
    // The far edges held to the drawable's last coordinate.
    const LONG width = d->bufferWidth > 0 ? d->bufferWidth : destination->width;
    const LONG height = d->bufferHeight > 0 ? d->bufferHeight : destination->height;
    const LONG right = std::min<LONG>(rect->right, width), bottom = std::min<LONG>(rect->bottom, height);
    const float left = static_cast<float>(rect->left), top = static_cast<float>(rect->top);
    const float r = static_cast<float>(right), b = static_cast<float>(bottom);
    const bool variant = VariantLayout(d);
    uint32_t pitchWord = PitchField(destination);
    if (variant) pitchWord |= (static_cast<uint32_t>(destination->tiling) & 1 ? 0x10000u : 0) |
                              (static_cast<uint32_t>(destination->tiling) & 2 ? 0x20000u : 0);
    uint32_t sourceFormat = (DepthFormatCode(source) & 15) << 10;
    uint32_t windowOffset = 0;
    if (source->screenFormat == destination->screenFormat) {
        // This constant and the 770 below stay under 1024, so the addition cannot carry into the
        // depth code at bits 10-13. A 24-bit source gives 2048 + 258 = 2306.
        sourceFormat += 258;
    } else {
        sourceFormat += 770;
        const DrawableRecord* owner = d->owner;
        const uint32_t wx = owner ? static_cast<uint32_t>(owner->origin.x) : 0;
        const uint32_t wy = owner ? static_cast<uint32_t>(owner->origin.y) : 0;
        // The drawable's origin is negated in two 12-bit fields, y above x: an origin of (100, 50)
        // gives 3996 and 4046.
        windowOffset = ((0u - wy) & 0xFFF) << 16 | ((0u - wx) & 0xFFF);
    }
    QsRequest block{};
    const uint32_t status = RequestBlock(&d->device, kCopyWords * 4 + 16, &block);
    if (status != 0) return status;
    uint32_t* const start = Ulong32ToPtr<uint32_t>(block.address);
    uint32_t* out = start;
    // A destination outside video memory gets no draw, but the two closing writes and the
    // submission still happen.
    if (destination->videoBacked) {
        out = gen1Write(out, 0x709, destination->gpuOffset);
        out = gen1Write(out, 0x70A, pitchWord);
        out = gen1Write(out, 0x70B, FormatWord(destination->bitsPerPixel));
        out = gen1Write(out, 0x70C, PitchField(destination));
        out = gen1Write(out, 0x70D, windowOffset);
        out = gen1Write(out, 0x758, source->gpuOffset);
        out = gen1Write(out, 0x70E, 0);
        out = gen1Write(out, 0x70F, sourceFormat);
        out = gen1Write(out, 0x710, PitchField(source));
        // Eleven bits each for height and width; 1024 x 768 gives 0x3000400.
        out = gen1Write(out, 0x711, ((static_cast<uint32_t>(source->height) << 16) & 0x7FFFFFF) |
                                    (static_cast<uint32_t>(source->width) & 0x7FF));
        out = gen1Write(out, 0x712, (source->tiling & 1) ? 0x10000u : 0);
        out = gen1Write(out, 0x713, 0x1800001E);
        out = gen1Write(out, 0x714, 0x4010000);
        out = gen1Write(out, 0x761, 0);
        out = gen1Write(out, kCacheControl, 5);
        *out++ = kCopyPacket;
        *out++ = kCopyFormat;
        *out++ = kCopyControl;
        // Three corners describe the rectangle; the fourth, (r, b), is never sent.
        const float corners[3][2] = {{left, b}, {left, top}, {r, top}};
        for (const auto& p : corners) {
            *out++ = Bits(p[0]);
            *out++ = Bits(p[1]);
            *out++ = Bits(0.0f);
            for (int k = 0; k < 3; ++k) *out++ = Bits(0.5f);
            *out++ = Bits(1.0f);
        }
    }
    out = gen1Write(out, 0x709, destination->gpuOffset);
    out = gen1Write(out, kCacheControl, 5);
    QsRequest submit{};
    submit.size = sizeof submit;
    submit.buffer = block.newBuffer;
    // Only the words actually written are submitted, not the size that was requested.
    submit.bytes = static_cast<uint32_t>(out - start) * 4;
    return icdSubmitRequestLocked(&d->device, d, &submit);
}

void gen1ScreenCopyRect(DrawablePrivate* d, const RECT* rect) {
    if (!d || !d->depth) return;
    // Source and destination are the same surface, so their formats match and the window offset
    // stays zero.
    gen1CopySurfaceRect(d, d->depth, d->depth, rect);
}
