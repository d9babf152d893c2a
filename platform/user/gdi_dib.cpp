// Device-independent bitmaps turned into device bitmaps (CreateDIBitmap)
// and drawn (StretchDIBits). The DIB's pixels are read into a 32-bit
// scratch bitmap, which reaches the target through the block-transfer
// path: a device bitmap or a window DC gets them from the display driver's
// hooks, converted to its format as any copy is.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/core/lasterror.h"
#include "platform/user/dib.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_draw.h"

using namespace platform;

namespace {

// DIBs larger than this are refused rather than read.
constexpr int64_t kMaxDibPixels = 64 << 20;

// How to read one DIB's pixels.
struct DibReader {
    int width = 0, height = 0;
    bool bottomUp = true;
    int bits = 0;
    uint64_t stride = 0;
    const uint8_t* pixels = nullptr;
    const RGBQUAD* table = nullptr;
    uint32_t tableSize = 0;
    uint32_t masks[3] = {};  // 16 and 32 bits: red, green, blue
};

int lowBit(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return shift;
}

// A masked channel widened to 8 bits.
uint32_t channel(uint32_t pixel, uint32_t mask) {
    if (!mask) return 0;
    const uint32_t v = (pixel & mask) >> lowBit(mask);
    const uint32_t top = mask >> lowBit(mask);
    return top == 0xFF ? v : (v * 255 + top / 2) / top;
}

// The header's format read, or false (ERROR_INVALID_PARAMETER) for a DIB
// this does not read.
bool readerOf(const BITMAPINFO* info, const void* bits, UINT usage, DibReader* r) {
    if (!info || !bits || usage != DIB_RGB_COLORS) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
    static constexpr int kBits[] = {1, 4, 8, 16, 24, 32};
    if (std::find(std::begin(kBits), std::end(kBits), h.biBitCount) == std::end(kBits)) return false;
    const bool fields = h.biCompression == BI_BITFIELDS;
    if (h.biCompression != BI_RGB && !(fields && (h.biBitCount == 16 || h.biBitCount == 32))) return false;
    const int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    if (int64_t(h.biWidth) * rows > kMaxDibPixels) return false;
    r->width = h.biWidth;
    r->height = int(rows);
    r->bottomUp = h.biHeight > 0;
    r->bits = h.biBitCount;
    r->stride = (uint64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    r->pixels = static_cast<const uint8_t*>(bits);
    const auto* after = reinterpret_cast<const uint8_t*>(info) + h.biSize;
    if (r->bits <= 8) {
        const uint32_t most = 1u << r->bits;
        r->table = reinterpret_cast<const RGBQUAD*>(after);
        r->tableSize = h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, most) : most;
    } else if (fields) {
        std::memcpy(r->masks, after, sizeof r->masks);
    } else if (r->bits == 16) {
        r->masks[0] = 0x7C00, r->masks[1] = 0x03E0, r->masks[2] = 0x001F;
    } else {
        r->masks[0] = 0xFF0000, r->masks[1] = 0x00FF00, r->masks[2] = 0x0000FF;
    }
    return true;
}

// The pixel (x, y), y counted from the picture's top, as 0x00RRGGBB.
uint32_t pixelAt(const DibReader& r, int x, int y) {
    const int row = r.bottomUp ? r.height - 1 - y : y;
    const uint8_t* p = r.pixels + uint64_t(row) * r.stride;
    uint32_t v = 0;
    switch (r.bits) {
        case 1: v = (p[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: v = (p[x / 2] >> (x % 2 ? 0 : 4)) & 0xF; break;
        case 8: v = p[x]; break;
        case 16: v = uint32_t(p[2 * x]) | uint32_t(p[2 * x + 1]) << 8; break;
        case 24: return uint32_t(p[3 * x + 2]) << 16 | uint32_t(p[3 * x + 1]) << 8 | p[3 * x];
        default: std::memcpy(&v, p + 4 * size_t(x), 4); break;
    }
    if (r.bits <= 8) {
        // An index past the table reads black.
        if (v >= r.tableSize) return 0;
        const RGBQUAD& q = r.table[v];
        return uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
    }
    return channel(v, r.masks[0]) << 16 | channel(v, r.masks[1]) << 8 | channel(v, r.masks[2]);
}

// A memory DC compatible with `dc` holding the DIB's pixels in a 32-bit
// bitmap; false when out of memory.
struct Scratch {
    HDC dc = 0;
    HBITMAP bitmap = 0;
    ~Scratch() {
        if (dc) DeleteDC(dc);
        if (bitmap) DeleteObject(bitmap);
    }
};

bool fill(HDC like, const DibReader& r, Scratch* s) {
    s->dc = CreateCompatibleDC(like);
    s->bitmap = s->dc ? CreateBitmap(r.width, r.height, 1, 32, nullptr) : 0;
    BitmapStorage storage;
    if (!s->bitmap || !SelectObject(s->dc, s->bitmap) || !GetBitmapStorage(s->bitmap, &storage)) return false;
    for (int y = 0; y < r.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(storage.bits) + size_t(y) * storage.stride);
        for (int x = 0; x < r.width; ++x) row[x] = pixelAt(r, x, y);
    }
    return true;
}

}  // namespace

extern "C" {

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
    if (!header || header->biWidth < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DibReader reader;
    if ((init & CBM_INIT) && !readerOf(info, bits, usage, &reader)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int64_t rows = header->biHeight < 0 ? -int64_t(header->biHeight) : header->biHeight;
    if (rows > INT32_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int height = int(rows);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, header->biWidth, height);
    if (!bitmap || !(init & CBM_INIT)) return bitmap;
    Scratch from;
    HDC to = CreateCompatibleDC(dc);
    const bool ok = fill(dc, reader, &from) && to && SelectObject(to, bitmap) &&
                    BitBlt(to, 0, 0, std::min(header->biWidth, reader.width), std::min(height, reader.height), from.dc,
                           0, 0, SRCCOPY);
    if (to) DeleteDC(to);
    if (!ok) {
        DeleteObject(bitmap);
        return 0;
    }
    return bitmap;
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
    DibReader reader;
    if (!readerOf(info, bits, usage, &reader)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Scratch from;
    if (!fill(dc, reader, &from)) return 0;
    // A bottom-up DIB counts its source rectangle from its bottom row.
    // A bottom-up DIB counts its source rectangle from its bottom row; a
    // rectangle counted so far past it that its top leaves the ints holds
    // none of the DIB's rows.
    const int64_t top = reader.bottomUp ? int64_t(reader.height) - sy - sh : sy;
    if (top != int(top)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!StretchBlt(dc, x, y, width, height, from.dc, sx, int(top), sw, sh, rop)) return 0;
    return int(std::min<int64_t>(sh < 0 ? -int64_t(sh) : sh, INT32_MAX));
}

}  // extern "C"
