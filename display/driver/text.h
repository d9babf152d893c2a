// Text: glyph strings drawn by mono colour expansion in the 2D engine, with
// a per-font cache of glyph bits trimmed to their ink and packed without
// row padding.
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

// Type-3 opcodes of text.
constexpr uint32_t kOpGlyph = 0x19;
constexpr uint32_t kOpScissor = 0x1E;
constexpr uint32_t kTextSetUpHeader = 0xC0059400;
constexpr uint32_t kScissorPacketHeader = 0xC0011E00;

constexpr uint32_t kGlyphBuckets = 256;
constexpr uint32_t kGlyphChunkBytes = 8100;
constexpr HGLYPH kGlyphSentinel = 0xFFFFFFFF;
// Glyphs wider or taller than this are sent from the engine's images.
constexpr int32_t kMaxCachedGlyphPixels = 64;

// A cached glyph: this head, then its bits. Links are 32-bit addresses:
// driver memory lies below 4 GiB.
struct GlyphEntry {
    uint32_t next;
    HGLYPH hg;
    int32_t x, y;    // glyph origin plus the ink box's left and top
    int32_t cx, cy;  // the ink box
    uint32_t sizeWord;
    uint32_t dwords;  // (cx x cy + 31) / 32
    uint32_t* bits() { return reinterpret_cast<uint32_t*>(this + 1); }
};
static_assert(sizeof(GlyphEntry) == 32);
static_assert(offsetof(GlyphEntry, sizeWord) == 24);
// What one entry takes of its chunk.
constexpr uint32_t ulGlyphEntryBytes(uint32_t dwords) { return 36 + 4 * dwords; }

// A chunk of entries: the PDEV, the next chunk, then the entries.
struct GlyphChunk {
    uint32_t pdev;
    uint32_t next;
};
static_assert(sizeof(GlyphChunk) == 8);

struct GlyphCache {
    PDEV* pdev;
    GlyphChunk* chunks;  // the newest first
    uint8_t* cursor;     // the next entry's place in the newest chunk
    GlyphEntry* buckets[kGlyphBuckets];
    GlyphEntry sentinel;
    uint32_t bytesLeft;  // in the newest chunk
};

// `pCreateGlyphCache`: an empty cache (every bucket at the sentinel, no
// chunk); null when out of memory.
GlyphCache* pCreateGlyphCache(PDEV* pdev);
// `bFreeGlyphCache`: every chunk, then the record.
void vFreeGlyphCache(GlyphCache* cache);
// The entry of a glyph handle, or null when it is not cached.
GlyphEntry* pFindGlyph(GlyphCache* cache, HGLYPH hg);
// `pCacheGlyph`: the glyph of `gp` trimmed, packed (turned on a rotated
// display) and added; null when it has no image or no chunk can be had.
GlyphEntry* pCacheGlyph(PDEV* pdev, GlyphCache* cache, const GLYPHPOS* gp);
// `vGlyphInkBox`: the rows and columns of the image that hold set bits, as
// a rectangle of the image; empty for an image without ink.
RECTL rclGlyphInkBox(const GLYPHBITS* pgb);

}  // namespace hlxq

extern "C" {
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
void DrvDestroyFont(FONTOBJ* pfo);
}
