// The host transfers' CPU routines. Rows are addressed with signed pitches,
// so bottom-up bitmaps work as they are; 1-bit destinations pack their
// pixels most significant bit first and keep the bits outside the rectangle.
#include "display/driver/copy_routines.h"

#include <emmintrin.h>

#include <cstring>
#include <iterator>

namespace hlxq {

namespace {

// Reads n bytes, at most four, into the low end of a cleared value, so the unread upper bytes
// compare as zero. The memcpy also allows pixels at unaligned addresses.
uint32_t load(const uint8_t* p, uint32_t n) {
    uint32_t v = 0;
    std::memcpy(&v, p, n);
    return v;
}
void store(uint8_t* p, uint32_t v, uint32_t n) { std::memcpy(p, &v, n); }

// Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined.
constexpr uint32_t pixelMask(uint32_t n) { return n >= 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1; }

// The source is addressed relative to the rectangle's top, while dstRow takes y as it is. With top
// 10 and sy 3, destination row 12 reads source row 5.
const uint8_t* srcRow(const uint8_t* src, int32_t pitch, int32_t sy, int32_t y, int32_t top) {
    return src + ptrdiff_t(sy + (y - top)) * pitch;
}
uint8_t* dstRow(uint8_t* dst, int32_t pitch, int32_t y) { return dst + ptrdiff_t(y) * pitch; }

// Changes one bit and keeps the other seven of its byte. Pixel 10 is bit 0x20 of byte 1.
void putBit(uint8_t* row, int32_t x, bool on) {
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = static_cast<uint8_t>(on ? row[x >> 3] | bit : row[x >> 3] & ~bit);
}

// Looks each source byte up and stores the low N bytes of the entry. A byte can hold any value, so
// the table needs 256 entries. An empty rectangle writes nothing.
template <uint32_t N>
void xlate8(uint8_t* dst, const uint8_t* src, int32_t dp, int32_t sp, int32_t sx, int32_t sy, int32_t l, int32_t t,
            int32_t r, int32_t b, const uint32_t* xl) {
    for (int32_t y = t; y < b; ++y) {
        const uint8_t* s = srcRow(src, sp, sy, y, t) + sx;
        uint8_t* d = dstRow(dst, dp, y) + ptrdiff_t(l) * N;
        for (int32_t x = 0; x < r - l; ++x) store(d + ptrdiff_t(x) * N, xl[s[x]], N);
    }
}

template <uint32_t N>
void copyN(uint8_t* dst, const uint8_t* src, int32_t dp, int32_t sp, int32_t sx, int32_t sy, int32_t l, int32_t t,
           int32_t r, int32_t b, const uint32_t*) {
    // A negative width would turn into a huge size_t in the memmove below, so empty rectangles
    // leave here.
    if (r <= l) return;
    // The memmove copes with overlap inside a row only. Rows go in rising y, so within one bitmap
    // a copy must not write rows it has yet to read.
    for (int32_t y = t; y < b; ++y)
        std::memmove(dstRow(dst, dp, y) + ptrdiff_t(l) * N, srcRow(src, sp, sy, y, t) + ptrdiff_t(sx) * N,
                     size_t(r - l) * N);
}

// 1-byte sources take their bit from the table; wider ones are 1 where the
// pixel equals table entry 0.
template <uint32_t N>
void toMono(uint8_t* dst, const uint8_t* src, int32_t dp, int32_t sp, int32_t sx, int32_t sy, int32_t l, int32_t t,
            int32_t r, int32_t b, const uint32_t* xl) {
    // Pixels are loaded with their upper bytes zero, so the key is cut to the same width. For
    // 3-byte pixels an entry of 0xFF123456 has to compare as 0x123456.
    const uint32_t key = xl[0] & pixelMask(N);
    for (int32_t y = t; y < b; ++y) {
        const uint8_t* s = srcRow(src, sp, sy, y, t) + ptrdiff_t(sx) * N;
        uint8_t* d = dstRow(dst, dp, y);
        // Runs over destination coordinates, since the bit position depends on the absolute x; the
        // source offset is taken from l.
        for (int32_t x = l; x < r; ++x) {
            const uint32_t v = load(s + ptrdiff_t(x - l) * N, N);
            putBit(d, x, N == 1 ? (xl[v] & 1) != 0 : v == key);
        }
    }
}

// High nibble first: an odd source x starts in the middle of a byte.
template <uint32_t N>
void xlate4(uint8_t* dst, const uint8_t* src, int32_t dp, int32_t sp, int32_t sx, int32_t sy, int32_t l, int32_t t,
            int32_t r, int32_t b, const uint32_t* xl) {
    for (int32_t y = t; y < b; ++y) {
        const uint8_t* s = srcRow(src, sp, sy, y, t);
        uint8_t* d = dstRow(dst, dp, y) + ptrdiff_t(l) * N;
        for (int32_t i = 0; i < r - l; ++i) {
            const int32_t x = sx + i;
            // The row pointer stays at the row's start, as sx may fall on half a byte. Pixel 5 is
            // the low nibble of byte 2, and pixel 4 the high one. The table needs 16 entries.
            const uint32_t nibble = (x & 1) ? s[x >> 1] & 0xF : s[x >> 1] >> 4;
            store(d + ptrdiff_t(i) * N, xl[nibble], N);
        }
    }
}

// The vector forms run inside the engine's floating-point save on the one
// driver-wide buffer; without it they fall back on the plain forms.
class FloatBracket {
public:
    FloatBracket() {
        DriverGlobals& g = Globals();
        // Records whether the save worked, and the destructor restores only then. As the buffer is
        // shared, a second bracket inside the first would overwrite the outer state.
        saved_ = g.floatSave && EngSaveFloatingPointState(g.floatSave, g.floatSaveBytes) != 0;
    }
    ~FloatBracket() {
        if (saved_) EngRestoreFloatingPointState(Globals().floatSave);
    }
    bool saved() const { return saved_; }

private:
    bool saved_ = false;
};

// Copies each row as plain bytes, sixteen at a time with unaligned loads and stores. Ten 3-byte
// pixels are 30 bytes: one vector store and a tail of 14. Source and destination must not overlap
// here, unlike within a row of copyN.
template <uint32_t N>
void copyVector(uint8_t* dst, const uint8_t* src, int32_t dp, int32_t sp, int32_t sx, int32_t sy, int32_t l,
                int32_t t, int32_t r, int32_t b, const uint32_t* xl) {
    FloatBracket fp;
    // The bracket is an object on the stack, so this return and the one below both pass through
    // its destructor.
    if (!fp.saved()) return copyN<N>(dst, src, dp, sp, sx, sy, l, t, r, b, xl);
    if (r <= l) return;
    const size_t bytes = size_t(r - l) * N;
    for (int32_t y = t; y < b; ++y) {
        uint8_t* d = dstRow(dst, dp, y) + ptrdiff_t(l) * N;
        const uint8_t* s = srcRow(src, sp, sy, y, t) + ptrdiff_t(sx) * N;
        size_t i = 0;
        for (; i + 16 <= bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        std::memcpy(d + i, s + i, bytes - i);
    }
}

// Sixteen bytes of looked-up pixels at a time; the 3-byte form stores each
// pixel as it is looked up, inside the same bracket.
template <uint32_t N>
void xlate8Vector(uint8_t* dst, const uint8_t* src, int32_t dp, int32_t sp, int32_t sx, int32_t sy, int32_t l,
                  int32_t t, int32_t r, int32_t b, const uint32_t* xl) {
    FloatBracket fp;
    if (!fp.saved() || N == 3) return xlate8<N>(dst, src, dp, sp, sx, sy, l, t, r, b, xl);
    // Gives 16, 8 or 4 pixels for sizes 1, 2 and 4. Sixteen bytes hold no whole number of 3-byte
    // pixels, which is why that size has left above.
    constexpr int32_t kPerStore = 16 / int32_t(N);
    for (int32_t y = t; y < b; ++y) {
        const uint8_t* s = srcRow(src, sp, sy, y, t) + sx;
        uint8_t* d = dstRow(dst, dp, y) + ptrdiff_t(l) * N;
        int32_t x = 0;
        // Runs only while a full block fits, so no store reaches past the right edge; the loop
        // after it finishes the remaining pixels.
        for (; x + kPerStore <= r - l; x += kPerStore) {
            // Aligned because _mm_load_si128 requires a 16-byte boundary; the destination has no
            // such guarantee and gets the unaligned store.
            alignas(16) uint8_t block[16];
            for (int32_t k = 0; k < kPerStore; ++k) store(block + k * N, xl[s[x + k]], N);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + ptrdiff_t(x) * N),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(block)));
        }
        for (; x < r - l; ++x) store(d + ptrdiff_t(x) * N, xl[s[x]], N);
    }
}

void toMono16Vector(uint8_t* dst, const uint8_t* src, int32_t dp, int32_t sp, int32_t sx, int32_t sy, int32_t l,
                    int32_t t, int32_t r, int32_t b, const uint32_t* xl) {
    FloatBracket fp;
    if (!fp.saved()) return toMono<2>(dst, src, dp, sp, sx, sy, l, t, r, b, xl);
    // Cut to 16 bits, like the key in toMono<2>, so both forms give the same bits.
    const uint16_t key = static_cast<uint16_t>(xl[0]);
    const __m128i keys = _mm_set1_epi16(static_cast<short>(key));
    for (int32_t y = t; y < b; ++y) {
        const uint8_t* s = srcRow(src, sp, sy, y, t) + ptrdiff_t(sx) * 2;
        uint8_t* d = dstRow(dst, dp, y);
        int32_t x = l;
        for (; x + 8 <= r; x += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + ptrdiff_t(x - l) * 2));
            // The byte mask holds two equal bits per 16-bit pixel, so pixel k is read at bit 2k.
            // Matches in pixels 0 and 2 alone give 0x33.
            const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, keys));
            for (int k = 0; k < 8; ++k) putBit(d, x + k, (mask >> (2 * k)) & 1);
        }
        for (; x < r; ++x) putBit(d, x, load(s + ptrdiff_t(x - l) * 2, 2) == key);
    }
}

// One row per pixel size. The braced values fill CopyTable in its field order, so reordering those
// fields means reordering every row.
struct TableRow {
    uint32_t bytes;
    CopyTable plain;
    CopyTable vector;  // null slots keep the plain routine
};
constexpr TableRow kTables[] = {
    {1, {vXlate8To8, vCopy8, vXlate8To8, vCopy8, vToMono8, vXlate4To8}, {vXlate8To8Mmx, vCopy8Mmx, nullptr, nullptr, nullptr, nullptr}},
    {2, {vXlate8To16, vCopy16, vXlate8To16, vCopy16, vToMono16, vXlate4To16},
     {vXlate8To16Mmx, vCopy16Mmx, nullptr, nullptr, vToMono16Mmx, nullptr}},
    {3, {vXlate8To24, vCopy24, vXlate8To24, vCopy24, vToMono24, vXlate4To24}, {vXlate8To24Mmx, vCopy24Mmx, nullptr, nullptr, nullptr, nullptr}},
    {4, {vXlate8To32, vCopy32, vXlate8To32, vCopy32, vToMono32, vXlate4To32}, {vXlate8To32Mmx, vCopy32Mmx, nullptr, nullptr, nullptr, nullptr}},
};

}  // namespace

// Gives each template instance a plain function with the common signature, whose address can go
// into the tables and be compared in pfnHostCopy.
#define HLX_COPY_ROUTINE(name, body)                                                                               \
    void name(uint8_t* d, const uint8_t* s, int32_t dp, int32_t sp, int32_t sx, int32_t sy, int32_t l, int32_t t, \
              int32_t r, int32_t b, const uint32_t* xl) {                                                          \
        body(d, s, dp, sp, sx, sy, l, t, r, b, xl);                                                                \
    }
// The names ending in Mmx wrap the bracketed forms, which work on 128-bit SSE2 registers.
HLX_COPY_ROUTINE(vXlate8To8, xlate8<1>)
HLX_COPY_ROUTINE(vXlate8To16, xlate8<2>)
HLX_COPY_ROUTINE(vXlate8To24, xlate8<3>)
HLX_COPY_ROUTINE(vXlate8To32, xlate8<4>)
HLX_COPY_ROUTINE(vCopy8, copyN<1>)
HLX_COPY_ROUTINE(vCopy16, copyN<2>)
HLX_COPY_ROUTINE(vCopy24, copyN<3>)
HLX_COPY_ROUTINE(vCopy32, copyN<4>)
HLX_COPY_ROUTINE(vToMono8, toMono<1>)
HLX_COPY_ROUTINE(vToMono16, toMono<2>)
HLX_COPY_ROUTINE(vToMono24, toMono<3>)
HLX_COPY_ROUTINE(vToMono32, toMono<4>)
HLX_COPY_ROUTINE(vXlate4To8, xlate4<1>)
HLX_COPY_ROUTINE(vXlate4To16, xlate4<2>)
HLX_COPY_ROUTINE(vXlate4To24, xlate4<3>)
HLX_COPY_ROUTINE(vXlate4To32, xlate4<4>)
HLX_COPY_ROUTINE(vXlate8To8Mmx, xlate8Vector<1>)
HLX_COPY_ROUTINE(vXlate8To16Mmx, xlate8Vector<2>)
HLX_COPY_ROUTINE(vXlate8To24Mmx, xlate8Vector<3>)
HLX_COPY_ROUTINE(vXlate8To32Mmx, xlate8Vector<4>)
HLX_COPY_ROUTINE(vCopy8Mmx, copyVector<1>)
HLX_COPY_ROUTINE(vCopy16Mmx, copyVector<2>)
HLX_COPY_ROUTINE(vCopy24Mmx, copyVector<3>)
HLX_COPY_ROUTINE(vCopy32Mmx, copyVector<4>)
HLX_COPY_ROUTINE(vToMono16Mmx, toMono16Vector)
#undef HLX_COPY_ROUTINE

void vFillCopyTable(PDEV* pdev) {
    // Cleared first, so a pixel size without a row leaves an empty table instead of old routines.
    pdev->copy = {};
    for (const TableRow& row : kTables) {
        if (row.bytes != pdev->cBytesPerPixel) continue;
        pdev->copy = row.plain;
        // With this flag the plain routines already copied stay in place, and no floating-point
        // save is needed.
        if (pdev->flCaps & kCapsDisableMmx) return;
        // Members by pointer let one loop lay the vector routines over the plain ones; a null slot
        // leaves its plain routine.
        CopyRoutine CopyTable::*const slots[] = {&CopyTable::pfnXlate8Large, &CopyTable::pfnCopyNative,
                                                 &CopyTable::pfnXlate8Small, &CopyTable::pfnCopyNativePlain,
                                                 &CopyTable::pfnToMono, &CopyTable::pfnXlate4};
        for (auto slot : slots)
            if (row.vector.*slot) pdev->copy.*slot = row.vector.*slot;
        return;
    }
}

// Replaces the 4-byte vector copy by its plain form, recognised by address. Other sizes get the
// routine in the table, vector form included.
CopyRoutine pfnHostCopy(const PDEV* pdev) {
    return pdev->copy.pfnCopyNative == vCopy32Mmx ? vCopy32 : pdev->copy.pfnCopyNative;
}

}  // namespace hlxq
