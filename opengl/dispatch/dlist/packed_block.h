// The packed vertex block: a run of glBegin/attribute/glVertex records that
// a finished display list holds as one record with its vertices already
// interleaved in a fixed layout. The header is six words right after the
// record's byte count; the vertex data follows it.
#pragma once

#include <cstddef>
#include <cstdint>

struct PackedBlockHeader {
    uint32_t primitiveCount;  // 1 for the single-primitive kinds
    uint32_t mode;            // GL_POINTS .. GL_POLYGON, or kPackedModePerPrimitive
    uint32_t vertexCount;
    uint32_t indexCount;      // 0 for the plain kinds
    uint32_t layout;          // PackedLayout, 0-79
    uint32_t geometryLink;    // address of the ListGeometryBuffer, 0 to draw from the list
};
static_assert(sizeof(PackedBlockHeader) == 24);
static_assert(offsetof(PackedBlockHeader, mode) == 4);
static_assert(offsetof(PackedBlockHeader, layout) == 16);
static_assert(offsetof(PackedBlockHeader, geometryLink) == 20);

// The mode word of a list whose primitives have modes of their own: a mode
// array follows the other per-primitive arrays.
constexpr uint32_t kPackedModePerPrimitive = 0xFFFFFFFFu;
constexpr uint32_t kPackedLayoutCount = 80;

// PackedLayout bits: t x 16 + c x 4 + n x 2 + w.
constexpr uint32_t kPackedPosition4 = 0x1;     // x, y, z, w; else x, y, z
constexpr uint32_t kPackedNormal = 0x2;        // three floats
constexpr uint32_t kPackedColorShift = 2;      // 0 none, 1 four bytes, 2 three floats, 3 four floats
constexpr uint32_t kPackedTexCoordShift = 4;   // 0-4 floats

// Where each attribute of a layout lies inside a vertex (offsets in bytes;
// 0 for an absent attribute other than the position).
struct PackedLayoutInfo {
    uint8_t positionSize;  // 3 or 4 floats
    uint8_t normalOffset;
    uint8_t colorKind;
    uint8_t colorOffset;
    uint8_t texCoordCount;
    uint8_t texCoordOffset;
    uint8_t stride;
};

constexpr PackedLayoutInfo packedLayoutInfo(uint32_t layout) {
    const uint8_t w = layout & kPackedPosition4;
    const uint8_t n = (layout & kPackedNormal) ? 1 : 0;
    const uint8_t color = (layout >> kPackedColorShift) & 3;
    const uint8_t tex = (layout >> kPackedTexCoordShift) & 7;
    constexpr uint8_t kColorBytes[4] = {0, 4, 12, 16};
    PackedLayoutInfo info{};
    info.positionSize = static_cast<uint8_t>(3 + w);
    uint8_t at = static_cast<uint8_t>(4 * info.positionSize);
    if (n) {
        info.normalOffset = at;
        at = static_cast<uint8_t>(at + 12);
    }
    info.colorKind = color;
    if (color) {
        info.colorOffset = at;
        at = static_cast<uint8_t>(at + kColorBytes[color]);
    }
    info.texCoordCount = tex;
    if (tex) {
        info.texCoordOffset = at;
        at = static_cast<uint8_t>(at + 4 * tex);
    }
    info.stride = at;
    return info;
}
static_assert(packedLayoutInfo(0).stride == 12 && packedLayoutInfo(1).stride == 16);
static_assert(packedLayoutInfo(2).stride == 24 && packedLayoutInfo(2).normalOffset == 12);
static_assert(packedLayoutInfo(4).stride == 16 && packedLayoutInfo(4).colorOffset == 12);
static_assert(packedLayoutInfo(0x1E).stride == 44 && packedLayoutInfo(0x1E).colorOffset == 24 &&
              packedLayoutInfo(0x1E).texCoordOffset == 40);
static_assert(packedLayoutInfo(0x4F).stride == 60);

// The vertex data, right after the header.
inline const uint8_t* packedVertexData(const PackedBlockHeader* header) {
    return reinterpret_cast<const uint8_t*>(header) + sizeof(PackedBlockHeader);
}
