/*
 * Reads and writes single pixels in a packed row, with one get and put pair for each supported
 * size. PixelAccessOf finds the pair for a bit depth in a constant table, and callers then go
 * through its function pointers. No accessor checks x against the row's length, so the caller must
 * keep it in range.
 */
#include "platform/core/pixels.h"

#include <cstring>

namespace platform {

namespace {

// Pixel 10 lies in byte 1; 10 & 7 is 2, so the shift is 5.
uint32_t get1(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
void put1(uint8_t* row, int32_t x, uint32_t v) {
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = static_cast<uint8_t>((v & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
}
uint32_t get4(const uint8_t* row, int32_t x) { return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; }
void put4(uint8_t* row, int32_t x, uint32_t v) {
    const int shift = (x & 1) ? 0 : 4;
    // Clears only this pixel's nibble before inserting the new one, so the neighbour in the same
    // byte survives.
    row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xF << shift)) | ((v & 0xF) << shift));
}
uint32_t get8(const uint8_t* row, int32_t x) { return row[x]; }
void put8(uint8_t* row, int32_t x, uint32_t v) { row[x] = static_cast<uint8_t>(v); }
uint32_t get16(const uint8_t* row, int32_t x) {
    uint16_t v;
    // memcpy because row + 2 * x need not be aligned for a uint16_t.
    std::memcpy(&v, row + 2 * x, 2);
    return v;
}
void put16(uint8_t* row, int32_t x, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(row + 2 * x, &w, 2);
}
uint32_t get24(const uint8_t* row, int32_t x) {
    const uint8_t* p = row + 3 * x;
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}
void put24(uint8_t* row, int32_t x, uint32_t v) {
    uint8_t* p = row + 3 * x;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
uint32_t get32(const uint8_t* row, int32_t x) {
    uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    return v;
}
void put32(uint8_t* row, int32_t x, uint32_t v) { std::memcpy(row + 4 * x, &v, 4); }

constexpr PixelAccess kAccess[] = {
    {1, get1, put1}, {4, get4, put4}, {8, get8, put8}, {16, get16, put16}, {24, get24, put24}, {32, get32, put32},
};

}  // namespace

const PixelAccess* PixelAccessOf(uint32_t bits) {
    for (const PixelAccess& a : kAccess)
        if (a.bits == bits) return &a;
    return nullptr;
}

}  // namespace platform
