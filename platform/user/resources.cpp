// Strings, bitmaps and icons from a module's resource table.
#include "platform/user/resources.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/core/lasterror.h"
#include "platform/user/dib.h"
#include "platform/user/gdi.h"

namespace platform {
namespace {

// Pictures larger than this are taken for damaged headers.
constexpr int64_t kLargestDibSide = 16384;
// Icon handles carry this tag so that another handle is not taken for one.
constexpr uint32_t kIconTag = 0x7D000000;
// The low 24 bits hold a one-based index and the top byte the tag, so the third icon loaded is
// 0x7D000003.
constexpr uint32_t kIconIndexMask = 0x00FFFFFF;

// The two containers mirror each other and change together under the lock. Entries are never
// removed, which keeps each index in a handle valid.
struct Icons {
    std::mutex lock;
    std::deque<HRSRC> resources;  // icon handle index - 1 -> its resource
    std::map<HRSRC, HICON> byResource;
};
Icons& I() {
    // Allocated on first use and never freed, so icon calls made during static destruction still
    // find the table.
    static Icons* i = new Icons();
    return *i;
}

// The resource's bytes, or null with the loader's error set.
const uint8_t* resourceBytes(HINSTANCE instance, LPCSTR name, LPCSTR type, DWORD* size) {
    const HRSRC r = FindResourceA(instance, name, type);
    if (!r) return nullptr;
    *size = SizeofResource(instance, r);
    // Points into the resource data itself, so callers only read it and have nothing to free.
    return static_cast<const uint8_t*>(LockResource(LoadResource(instance, r)));
}

HBITMAP bitmapFromDib(const uint8_t* dib, DWORD size) {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    if (!DecodePackedDib(dib, size, &width, &height, &pixels)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return CreateBitmap(width, height, 1, 32, pixels.data());
}

// Packed pixels start at the high end of a byte: with 4 bits, the byte 0xA3 gives 0xA for x = 0
// and 3 for x = 1. The 24-bit case joins blue, green and red into 0x00RRGGBB.
uint32_t readBits(const uint8_t* row, int x, int bits) {
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 24: return uint32_t(row[x * 3]) | uint32_t(row[x * 3 + 1]) << 8 | uint32_t(row[x * 3 + 2]) << 16;
    default: {
        // Reached for 32 bits only, as DecodePackedDib rejects other depths. memcpy copes with a
        // row that is not aligned for a uint32_t, and the mask drops the unused top byte.
        uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        return v & 0x00FFFFFF;
    }
    }
}

}  // namespace

// Every check comes before the first write to an output, so the caller's values are untouched when
// the answer is false.
bool DecodePackedDib(const void* data, size_t size, int* width, int* height, std::vector<uint32_t>* pixels) {
    if (!data || size < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER h;
    std::memcpy(&h, data, sizeof h);
    const int bits = h.biBitCount;
    const bool known = bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
    // A header longer than BITMAPINFOHEADER is accepted; its extra fields are skipped because the
    // colour table is located by biSize.
    if (h.biSize < sizeof h || h.biSize > size || h.biPlanes != 1 || !known || h.biCompression != BI_RGB) return false;
    const int64_t w = h.biWidth;
    // Widened before the sign is changed, since negating the smallest 32-bit height would
    // overflow.
    const int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    if (w <= 0 || rows <= 0 || w > kLargestDibSide || rows > kLargestDibSide) return false;
    uint64_t colours = 0;
    // Zero stands for a full table, so 4 bits mean 16 entries or 64 bytes. Above 8 bits the count
    // stays 0 and biClrUsed is ignored.
    if (bits <= 8) colours = h.biClrUsed ? h.biClrUsed : (1u << bits);
    if (colours > 256) return false;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 * 4 = 32
    // bytes.
    const uint64_t stride = (uint64_t(w) * bits + 31) / 32 * 4;
    const uint64_t tableEnd = h.biSize + colours * 4;
    // Bounds all later reads of table and rows. A 10 x 2 picture of 24 bits with a 40-byte header
    // needs 40 + 0 + 64 = 104 bytes.
    if (tableEnd + stride * uint64_t(rows) > size) return false;
    const auto* base = static_cast<const uint8_t*>(data);
    const uint8_t* table = base + h.biSize;
    const uint8_t* bitsStart = base + tableEnd;
    pixels->assign(size_t(w * rows), 0);
    for (int64_t y = 0; y < rows; ++y) {
        // Rows run bottom-up unless the height is negative.
        const int64_t source = h.biHeight < 0 ? y : rows - 1 - y;
        // For a bottom-up picture of 3 rows, output row 0 is read from stored row 2.
        const uint8_t* row = bitsStart + uint64_t(source) * stride;
        for (int64_t x = 0; x < w; ++x) {
            uint32_t v = readBits(row, int(x), bits);
            if (bits <= 8) {
                // An index past a short table reads black.
                v = v < colours ? uint32_t(table[v * 4]) | uint32_t(table[v * 4 + 1]) << 8 |
                                      uint32_t(table[v * 4 + 2]) << 16
                                : 0;
            }
            (*pixels)[size_t(y * w + x)] = v;
        }
    }
    *width = int(w);
    *height = int(rows);
    return true;
}

HBITMAP IconBitmap(HICON icon) {
    HRSRC r = 0;
    {
        std::lock_guard<std::mutex> g(I().lock);
        const uint32_t index = icon & kIconIndexMask;
        // Index 0 is never given out, so a bare tag is refused along with foreign and out-of-range
        // handles.
        if ((icon & ~kIconIndexMask) != kIconTag || index == 0 || index > I().resources.size()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        r = I().resources[index - 1];
    }
    // Decoding runs after the lock is released, so a large picture does not hold up other icon
    // calls.
    const auto* bytes = static_cast<const uint8_t*>(LockResource(r));
    return bytes ? bitmapFromDib(bytes, SizeofResource(0, r)) : 0;
}

}  // namespace platform

using namespace platform;

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
    // A resource number passed through MAKEINTRESOURCEA has only 16 bits; a larger id would be cut
    // to a different one.
    if (!buffer || size < 0 || id > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD bytes = 0;
    const auto* text = reinterpret_cast<const char*>(resourceBytes(instance, MAKEINTRESOURCEA(id), RT_STRING, &bytes));
    if (!text) {
        if (size > 0) buffer[0] = '\0';
        return 0;
    }
    // The row's size counts the terminator; a row without one ends at its size.
    const int length = int(strnlen(text, bytes));
    if (size == 0) {
        // Here the buffer is storage for a pointer and must have room for one, though size says 0.
        // memcpy avoids assuming its alignment.
        std::memcpy(buffer, &text, sizeof text);
        return length;
    }
    // With size 5, "Options" is cut to "Opti" plus the terminator; size 1 gives an empty string.
    const int n = std::min(length, size - 1);
    std::memcpy(buffer, text, size_t(n));
    buffer[n] = '\0';
    return n;
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
    DWORD size = 0;
    const uint8_t* dib = name ? resourceBytes(instance, name, RT_BITMAP, &size) : nullptr;
    if (!dib) return 0;
    return bitmapFromDib(dib, size);
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    const HRSRC r = name ? FindResourceA(instance, name, RT_GROUP_ICON) : 0;
    if (!r) return 0;
    // Held over both the search and the insertion, so two threads loading the same icon get the
    // same handle.
    std::lock_guard<std::mutex> g(I().lock);
    auto it = I().byResource.find(r);
    if (it != I().byResource.end()) return it->second;
    // Tested before adding, so the new index still fits in 24 bits and cannot spill into the tag.
    if (I().resources.size() >= kIconIndexMask) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    I().resources.push_back(r);
    // Taken after the push, so the size is the new entry's one-based index: the first icon is
    // 0x7D000001.
    const HICON icon = kIconTag | uint32_t(I().resources.size());
    I().byResource[r] = icon;
    return icon;
}
