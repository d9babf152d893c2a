/*
 * Turns a texture's level records into the register words the chip reads and moves texel data into
 * the storage those words describe. Per-texture state lives in the word array behind hwState:
 * binding a level writes its offset word (address plus tiling flags) and format word, and the base
 * level's pair is copied into the base words. Uploads read tiling back from the level's offset
 * word, so a level must have its resident addresses and be bound before its texels are sent.
 * Texels travel either as host-data blits in the command buffer or by direct CPU writes that
 * reproduce the tiling. The 3D and cube mappers drive this sequence for each slice or face, and
 * the last function installs the entry points in the context's backend table.
 */
#include "opengl/gen1/tex_storage.h"

#include <algorithm>
#include <cstring>

#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/tex_fast.h"
#include "opengl/gen1/tex_params.h"
#include "opengl/hw/backend.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/shared_heap.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/texture_params.h"
#include "opengl/textures/textures.h"

namespace {

using namespace gen1tex;

// Bounds level indices before they reach the level arrays and the per-level words.
constexpr uint32_t kMaxLevels = 12;

// Host-data blit words.
constexpr uint32_t kBlitControlRegister = 0x51B;
// Bits 8-11 are clear here, so the upload can OR in the code from BlitFormat: code 6 gives
// 0x53CC36FF.
constexpr uint32_t kBlitControl = 0x53CC30FFu;
constexpr uint32_t kBlitDestinationHeader = 0x10501;  // offset and pitch
constexpr uint32_t kBlitTilingRegister = 0x5C0;
constexpr uint32_t kBlitSizeHeader = 0x30590;         // 0, width, 0, height
constexpr uint32_t kBlitRectHeader = 0x1050E;         // origin, extent
constexpr uint32_t kHostDataPort = 0x85F0;            // bit 15: every word to 0x5F0
// Must equal the number of words in the header array of gen1TexUploadImage, host-data port word
// included, because the texel data starts right after it.
constexpr uint32_t kBlitHeaderWords = 16;
// The port word carries the data word count less one from bit 16 up. At this limit that is 16383,
// which fits in 14 bits.
constexpr uint32_t kChunkWordLimit = 16384;
constexpr uint32_t kCacheFlushRegister = 0xD0B;
constexpr uint32_t kWaitRegister = 0x5C8;

bool IsDxt1(int32_t id) { return id == kTexelIdDxt1; }
bool IsDxt35(int32_t id) { return id == kTexelIdDxt3 || id == kTexelIdDxt5; }
bool IsCompressed(int32_t id) { return IsDxt1(id) || IsDxt35(id); }

bool IsCube(const TexObject* t) { return t->targetKind == int32_t(kTexTargetCube); }
bool IsRectangle(const TexObject* t) { return t->targetKind == int32_t(kTexTargetRectangle); }

// Never returns 0, since callers divide by it and multiply row sizes with it.
uint32_t BytesPerTexel(const TexLevel* r) { return std::max<uint32_t>(uint32_t(r->bitsPerTexel) / 8, 1); }

// Rounds up to a power of two: 2560 gives 4096, an exact power stays as it is, and 0 gives 1.
uint32_t NextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Doublings from 1 to reach n.
uint32_t Doublings(int32_t n) {
    // This is the base-two logarithm rounded up, so 640 gives 10 and 512 gives 9; sizes of 1 or
    // less give 0.
    uint32_t d = 0;
    while ((1 << d) < n) ++d;
    return d;
}

// Both members are switches, 0 or 1. Macro only permits macro tiling; OffsetFlags still decides by
// level size.
struct Tiling {
    uint8_t micro, macro;
};

// The driver's tiling options (micro, macro), as the owner context keeps them.
Tiling Options(const TexObject* t) {
    // A texture without an owner context is laid out linearly.
    if (!t->owner) return {0, 0};
    const Gen1Backend* b = gen1Backend(t->owner);
    return {b->texMicroTiling, b->texMacroTiling};
}

// The offset flags of a level of this size under the given tiling.
uint32_t OffsetFlags(const TexLevel* r, Tiling tiling) {
    // Measures the level in macro tiles of 2048 bytes. Linear tiles are 256 bytes (2048 bits) by 8
    // rows; micro tiling puts two rows side by side, so the same tile covers 128 bytes by 16 rows.
    // Compressed levels count rows of 4x4 blocks, at 64 bits a block for DXT1 and 128 for DXT3 and
    // DXT5.
    const int32_t id = r->formatId;
    const uint32_t w = uint32_t(std::max(r->width, 0)), h = uint32_t(std::max(r->height, 0));
    const uint32_t bits = uint32_t(std::max(r->bitsPerTexel, 0));
    uint32_t flags = 0, rows, across;
    if (tiling.micro) {
        flags = kOffsetMicroTiled;
        if (IsDxt1(id)) {
            rows = h / 64;
            across = (w / 4 * 64) / 1024;
        } else if (IsDxt35(id)) {
            rows = h / 64;
            across = (w / 2 * 64) / 1024;
        } else {
            rows = h / 16;
            across = bits * w / 1024;
        }
    } else if (IsDxt1(id)) {
        rows = (h / 4) / 8;
        across = (w / 4 * 64) / 2048;
    } else if (IsDxt35(id)) {
        rows = (h / 4) / 8;
        across = (w / 2 * 64) / 2048;
    } else {
        rows = h / 8;
        across = bits * w / 2048;
    }
    // Macro tiling needs at least two tiles across and no fewer tile rows than that. A linear
    // 256x256 level at 32 bits has 32 rows and 4 across and qualifies; at 256x16 it has only 2
    // rows and stays untiled. Small mip levels therefore drop the flag while larger ones of the
    // same texture keep it.
    if (tiling.macro && across > 1 && rows >= across) flags |= kOffsetMacroTiled;
    return flags;
}

TexLevel* LevelOf(const TexObject* t, uint32_t level) {
    // The count is taken as at least 1, so level 0 can be reached even while levelCount is still
    // 0. The entry itself may be null, and callers test for that.
    if (!t->levels || level >= kMaxLevels || int32_t(level) >= std::max(t->levelCount, 1)) return nullptr;
    return t->levels[level];
}

// The level array whose words the texture's base words describe: the first
// face's for a cube map.
TexLevel** BaseArray(const TexObject* t) { return IsCube(t) && t->faceCount > 1 ? t->faceLevels[1] : t->levels; }

// The field holds how many levels follow the base, not a count: 9 levels with base 0 and maxLevel
// 1000 give 8. An inverted range gives 0, and the mask keeps the value inside its four bits.
uint32_t LevelCountField(const TexObject* t) {
    const int32_t n = std::min(t->levelCount - 1, t->params.maxLevel - t->params.baseLevel);
    return uint32_t(std::max(0, n)) & 0xF;
}

// Rectangles store their size rounded up to powers of two and return before the second pair of
// size fields: 640x480 adds 0x9A00. Other textures store the same logarithms twice, so 256x64 adds
// 0x686800.
uint32_t FormatWord(const TexObject* t, const TexLevel* r) {
    uint32_t word = (gen1TexHwFormatCode(r->formatId) & 0x1F) | kFormatAlways;
    if (IsCube(t)) word |= kFormatCube;
    if (IsRectangle(t)) return word | kFormatRectangle | Doublings(r->width) << 8 | Doublings(r->height) << 12;
    const uint32_t lw = uint32_t(r->log2Width) & 0xF, lh = uint32_t(r->log2Height) & 0xF;
    return word | lw << 8 | lh << 12 | lw << 16 | lh << 20;
}

// The low five bits of an offset word are flags, so the address must be 32-byte aligned; lower
// address bits are dropped.
uint32_t WithOffset(uint32_t word, uint32_t gpu) { return (gpu & ~31u) | (word & 31u); }

// Row bytes of a level (whole width), block rows for the compressed layouts.
uint32_t LevelRowBytes(const TexLevel* r) {
    // A 4x4 block takes 8 bytes in DXT1 and 16 in DXT3 and DXT5, and a level narrower than a block
    // still has one. A 64-texel row gives 128 and 256 bytes.
    if (IsDxt1(r->formatId)) return std::max<uint32_t>(uint32_t(r->width) / 4, 1) * 8;
    if (IsDxt35(r->formatId)) return std::max<uint32_t>(uint32_t(r->width) / 2, 2) * 8;
    return uint32_t(r->width) * BytesPerTexel(r);
}

uint32_t LevelRows(const TexLevel* r) {
    if (IsCompressed(r->formatId)) return std::max<uint32_t>(uint32_t(r->height) / 4, 1);
    return uint32_t(r->height);
}

// Compressed rows are sent as four-byte units under code 6, which matches the upload's unit count
// of rowBytes / 4.
uint32_t BlitFormat(const TexLevel* r) {
    if (IsCompressed(r->formatId)) return 6;
    switch (BytesPerTexel(r)) {
    case 1: return 2;
    case 2: return 4;
    case 7: return 7;
    default: return 6;
    }
}

// Bytes one level of the copy takes, at the texture's alignment.
uint64_t StoredLevelBytes(TexObject* t, const TexLevel* r) {
    // Pads both sides to the alignment before multiplying in 64 bits. A linear 4x4 level at 32
    // bits is widened to 8 texels and takes 128 bytes. The const_cast only fits the pitch
    // function's signature; that function just reads the level.
    uint32_t wa = 1, ha = 1;
    gen1TexComputePitch(t, const_cast<TexLevel*>(r), &wa, &ha);
    return uint64_t(std::max(r->bitsPerTexel, 0)) * std::max<uint32_t>(uint32_t(r->height), ha) *
           std::max<uint32_t>(uint32_t(r->width), wa) / 8;
}

// Uses the context's block copy when one is installed; a null context is allowed.
void CopyBytes(uint8_t* to, const uint8_t* from, size_t n, GLContext* c) {
    if (c && c->backend.blockCopy) c->backend.blockCopy(to, from, n);
    else std::memcpy(to, from, n);
}

}  // namespace

// hwState must already point to a Gen1TextureHwState, since the functions below use the result
// without a null check.
Gen1TextureHwState* gen1TexHw(TexObject* texture) { return static_cast<Gen1TextureHwState*>(texture->hwState); }
const Gen1TextureHwState* gen1TexHw(const TexObject* texture) {
    return static_cast<const Gen1TextureHwState*>(texture->hwState);
}

// Ids outside the table also give 0, the code of ids 0 to 2, so the result cannot tell whether a
// format is supported. gen1TexHasHwFormat answers that.
uint32_t gen1TexHwFormatCode(int32_t id) {
    struct Row {
        int32_t id;
        uint32_t code;
    };
    constexpr Row kCodes[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1},   {4, 4},   {5, 5},   {6, 3},
                              {7, 6}, {8, 6}, {11, 12}, {12, 14}, {13, 15}, {14, 20}};
    for (const Row& r : kCodes)
        if (r.id == id) return r.code;
    return 0;
}

// Judges the base level alone: it must lie in range, exist, have a format set and carry an id from
// one of the two accepted ranges.
bool gen1TexHasHwFormat(const TexObject* texture) {
    const int32_t base = texture->params.baseLevel;
    if (!texture->levels || base < 0 || uint32_t(base) >= kMaxLevels || base >= std::max(texture->levelCount, 1))
        return false;
    const TexLevel* r = texture->levels[base];
    if (!r || !r->format) return false;
    const int32_t id = r->formatId;
    return (id >= 0 && id <= 8) || (id >= kTexelIdDxt1 && id <= 14);
}

// The alignments are in texels and describe the smallest stored piece. Linear rows take 32 bytes,
// which is 8 texels at 32 bits; micro tiling takes 16 bytes by 2 rows. For DXT1 the linear piece
// is 4x16 texels, four 8-byte blocks or again 32 bytes. A null level counts as one byte a texel,
// and either output pointer may be null.
void gen1TexComputePitch(TexObject* texture, TexLevel* level, uint32_t* widthAlignment, uint32_t* heightAlignment) {
    const int32_t id = level ? level->formatId : -1;
    const bool micro = Options(texture).micro != 0;
    uint32_t w, h;
    if (IsDxt1(id)) {
        w = micro ? 8 : 4;
        h = micro ? 8 : 16;
    } else if (IsDxt35(id)) {
        w = micro ? 4 : 8;
        h = micro ? 8 : 4;
    } else {
        const uint32_t bytes = level ? BytesPerTexel(level) : 1;
        w = (micro ? 16 : 32) / bytes;
        h = micro ? 2 : 1;
    }
    if (widthAlignment) *widthAlignment = std::max<uint32_t>(w, 1);
    if (heightAlignment) *heightAlignment = h;
}

// Returns the bytes the whole texture needs from its base level on, not the offset of one level,
// and 0 when there is no base level. Each level is padded to the alignment before summing: a
// linear 4x4 mipmapped texture at 32 bits counts 32, 16 and 8 texels, 224 bytes in all.
uint32_t gen1TexComputeLevelOffset(GLContext* context, TexObject* texture) {
    const TexParameters& p = texture->params;
    const uint32_t base = uint32_t(std::max(p.baseLevel, 0));
    TexLevel* first = LevelOf(texture, base);
    if (!first) return 0;
    // Without a mipmap filter only the base level is stored, so the sum stops there.
    uint32_t last = base;
    if (p.minFilter != GL_NEAREST && p.minFilter != GL_LINEAR)
        last = uint32_t(std::max<int32_t>(std::min(p.maxLevel, texture->levelCount - 1), int32_t(base)));
    const uint32_t limit = context && context->limits.maxTextureLevels ? context->limits.maxTextureLevels : kMaxLevels;
    last = std::min(last, limit - 1);
    uint32_t wa = 1, ha = 1;
    gen1TexComputePitch(texture, first, &wa, &ha);
    const uint64_t bits = uint64_t(std::max(first->bitsPerTexel, 0));
    // A 3D texture stores the slices of one level only, which is how gen1TexMapLevel lays them
    // out.
    if (texture->dimensions == 3 && first->depth > 1) {
        const uint64_t bytes = std::max<uint64_t>(uint32_t(first->height), ha) * bits *
                               std::max<uint64_t>(uint32_t(first->width), wa) * uint64_t(first->depth) / 8;
        // Saturates instead of wrapping, so an oversized texture cannot appear to need little
        // storage.
        return uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
    }
    uint64_t texels = 0;
    uint64_t w = uint32_t(std::max(first->width, 1)), h = uint32_t(std::max(first->height, 1));
    for (uint32_t l = base; l <= last; ++l) {
        texels += std::max<uint64_t>(w, wa) * std::max<uint64_t>(h, ha);
        // Sizes halve rounding up, so 5 goes to 3, 2 and then 1, and a side never reaches 0.
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    uint64_t bytes = texels * bits / 8;
    if (IsCube(texture)) bytes *= 6;
    return uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
}

// The level's residentGpuAddress must be set first, because it goes into the offset word. Tiling
// flags are worked out afresh from the owner's options, unlike in gen1TexSetLevelOffset, which
// keeps them.
void gen1TexBindStorage(GLContext*, TexObject* texture, uint32_t level) {
    // A cube map's words follow its first face only.
    if (IsCube(texture) && texture->levels != BaseArray(texture)) return;
    TexLevel* r = LevelOf(texture, level);
    if (!r) return;
    uint32_t* w = gen1TexHw(texture)->words;
    const uint32_t at = gen1TexLevelOffsetWord(level);
    w[at] = WithOffset(OffsetFlags(r, Options(texture)), r->residentGpuAddress);
    w[kLevelFormat + level] = FormatWord(texture, r);
    if (IsRectangle(texture)) {
        // Both sides are stored less one in 11-bit fields: 640x480 becomes 0x01DF027F.
        w[kRectSize] = ((uint32_t(r->width) - 1) & 0x7FF) | (((uint32_t(r->height) - 1) & 0x7FF) << 16);
        const bool micro = (w[at] & kOffsetMicroTiled) != 0;
        const uint32_t a = micro ? 16 : 32, s = micro ? 4 : 5;
        const uint32_t pitch = LevelRowBytes(r);
        // The pitch field counts steps beyond the minimum pitch, 32 bytes each when linear and 16
        // when micro tiled. A linear row of 2560 bytes gives 79, stored from bit 5 as 0x9E0.
        w[kRectPitch] = (((std::max(pitch, a) - a) >> s) & 0x1FF) << 5;
    }
    // The base words are copies of the base level's words, so binding that level has to refresh
    // them together with the level count.
    if (int32_t(level) == texture->params.baseLevel) {
        w[kControl] = (w[kControl] & ~kLevelCountMask) | LevelCountField(texture) << kLevelCountShift;
        w[kBaseFormat] = w[kLevelFormat + level];
        w[kBaseOffset] = w[at];
    }
    // The border word depends on the base level's texel format, so it is rebuilt whenever a level
    // is bound.
    gen1TexSetBorderColor(texture->params.borderColorPacked, texture);
}

void gen1TexPlaceLevel(TexObject* texture, uint32_t level) { gen1TexBindStorage(texture->owner, texture, level); }

// For storage that moved without changing its layout: only the address part is replaced. A cube
// map's base word follows level 0 whatever the base level is.
void gen1TexSetLevelOffset(TexObject* texture, uint32_t level) {
    const TexLevel* r = LevelOf(texture, level);
    if (!r) return;
    uint32_t* w = gen1TexHw(texture)->words;
    const uint32_t at = gen1TexLevelOffsetWord(level);
    w[at] = WithOffset(w[at], r->residentGpuAddress);
    if (IsCube(texture)) w[kBaseOffset] = w[gen1TexLevelOffsetWord(0)];
    else if (int32_t(level) == texture->params.baseLevel) w[kBaseOffset] = w[at];
}

// Does nothing for a face without a first level. The low five bits of the face's word are kept.
void gen1TexSetFaceOffset(TexObject* texture, uint32_t face) {
    if (face >= kTexMaxFaces || !texture->faceLevels[face] || !texture->faceLevels[face][0]) return;
    uint32_t* w = gen1TexHw(texture)->words;
    w[kFaceOffset + face] = WithOffset(w[kFaceOffset + face], texture->faceLevels[face][0]->residentGpuAddress);
}

// Copies words that binding wrote earlier, so the new base level should be bound already. A base
// level past the limit updates the level count only.
void gen1TexSetLevelRange(TexObject* texture) {
    uint32_t* w = gen1TexHw(texture)->words;
    w[kControl] = (w[kControl] & ~kLevelCountMask) | LevelCountField(texture) << kLevelCountShift;
    const uint32_t base = uint32_t(std::max(texture->params.baseLevel, 0));
    if (base >= kMaxLevels) return;
    w[kBaseFormat] = w[kLevelFormat + base];
    w[kBaseOffset] = w[gen1TexLevelOffsetWord(base)];
}

void gen1TexSetFormatFields(TexObject* texture, uint32_t a, uint32_t b) {
    uint32_t word = 0;
    // Repeats one byte four times, a in the low half and b in the high half. The cube path passes
    // width and height logarithms, so 8 and 6 give 0x68686868.
    for (uint32_t i = 0; i < 4; ++i) word |= (a & 0xF) << (8 * i) | (b & 0xF) << (8 * i + 4);
    gen1TexHw(texture)->words[kFormatFields] = word;
}

void gen1TexSetTilingFlags(TexObject* texture, uint32_t flags) {
    // Bit 0 asks for macro and bit 1 for micro tiling, the reverse of the member order in Tiling.
    // gen1TexBlitDestination reports tiling with the same bits.
    const Tiling tiling{uint8_t((flags >> 1) & 1), uint8_t(flags & 1)};
    uint32_t* w = gen1TexHw(texture)->words;
    for (uint32_t l = 0; l < kMaxLevels; ++l) {
        const TexLevel* r = LevelOf(texture, l);
        // Levels are expected without gaps; those after a missing one keep their flags.
        if (!r) break;
        const uint32_t at = gen1TexLevelOffsetWord(l);
        w[at] = (w[at] & ~31u) | OffsetFlags(r, tiling);
    }
    // The base offset word still holds the old flags until it is copied again.
    gen1TexSetLevelRange(texture);
}

// Copies only the control and border words. Offsets and formats belong to each texture's own
// storage and stay untouched, but the level count inside the control word does come from the
// source.
void gen1TexCopyHwState(TexObject* texture, const TexObject* source) {
    uint32_t* to = gen1TexHw(texture)->words;
    const uint32_t* from = gen1TexHw(source)->words;
    to[kControl] = from[kControl];
    to[kBorder] = from[kBorder];
}

// Tiling is read from the level's offset word, not from the options, so the CPU writes match what
// the chip was told. The level must be bound first.
Gen1TexLayout gen1TexCpuLayout(const TexObject* texture, const TexLevel* record, uint32_t level) {
    const uint32_t offsetWord = gen1TexHw(texture)->words[gen1TexLevelOffsetWord(level)];
    Gen1TexLayout layout{};
    layout.micro = (offsetWord & kOffsetMicroTiled) != 0;
    layout.macro = (offsetWord & kOffsetMacroTiled) != 0;
    // Micro tiles hold two rows side by side.
    const uint32_t rowBytes = LevelRowBytes(record);
    // A micro-tiled pitch spans two texel rows, hence the doubling; gen1TexTiledOffset halves the
    // row number to match.
    layout.pitch = layout.micro ? std::max(2 * rowBytes, 32u) : std::max(rowBytes, 32u);
    if (IsRectangle(texture)) layout.pitch = NextPowerOfTwo(layout.pitch);
    return layout;
}

size_t gen1TexTiledOffset(const Gen1TexLayout& layout, uint32_t byte, uint32_t row) {
    uint32_t s = byte, g = row;
    if (layout.micro) {
        // Each 16-byte piece of an even row is followed by the same piece of the odd row below it.
        // Byte 20 of row 1 lands at 32 + 16 + 4 = 52.
        s = ((s & ~15u) * 2) + (row & 1) * 16 + (s & 15);
        g = row / 2;
    }
    if (!layout.macro) return size_t(g) * layout.pitch + s;
    // Tiles of 8 rows x 256 bytes; on an even number of tiles a row, every
    // second band of tiles swaps neighbours.
    const uint32_t tilesPerRow = std::max<uint32_t>(layout.pitch / 256, 1);
    uint32_t tile = (g / 8) * tilesPerRow + s / 256;
    // With pitch 1024 there are 4 tiles a row: byte 300 of row 9 falls in tile 5, which swaps to
    // 4, giving 4 * 2048 + 256 + 44 = 8492. With an odd number of tiles the swap would reach into
    // a neighbouring band, so it is left out.
    if ((tilesPerRow & 1) == 0 && (g & 8)) tile ^= 1;
    return size_t(tile) * 2048 + (g & 7) * 256 + (s & 255);
}

void gen1TexBlitDestination(const TexObject* texture, const TexLevel* record, uint32_t level, uint32_t* pitch,
                            uint32_t* tiling) {
    const uint32_t offsetWord = gen1TexHw(texture)->words[gen1TexLevelOffsetWord(level)];
    const bool micro = (offsetWord & kOffsetMicroTiled) != 0;
    const uint32_t rowBytes = LevelRowBytes(record);
    // This pitch covers a single row even when micro tiled, unlike the CPU layout's pitch, which
    // covers two.
    uint32_t p = micro ? std::max(rowBytes, 16u) : std::max(rowBytes, 32u);
    if (IsRectangle(texture) && !IsCompressed(record->formatId)) p = NextPowerOfTwo(p);
    *pitch = p;
    *tiling = (micro ? 2u : 0u) | ((offsetWord & kOffsetMacroTiled) ? 1u : 0u);
}

// Returns false for missing data, an empty or out-of-range region, or when the command buffer
// cannot take a chunk; in that last case earlier chunks may already have been queued.
bool gen1TexUploadImage(GLContext* context, TexObject* texture, TexLevel* record, uint32_t level, int32_t x,
                        int32_t y, int32_t width, int32_t height) {
    if (!context || !record || !record->data || width <= 0 || height <= 0) return false;
    CommandBuffer& cb = context->cb;
    if (!cb.cursor) icdFlushCommandBuffer(context);
    const Gen1Backend* b = gen1Backend(context);
    // Textures in residency pool 1 are written by the CPU unless the drawable asks for blits. The
    // backend's texCpuUpload switch forces the CPU path in either case.
    const bool cpuVisible = texture->residency && texture->residency->pool == 1;
    const bool drawableAllows = !(context->drawable && context->drawable->blitTextureUploads);
    if ((cpuVisible && drawableAllows) || b->texCpuUpload)
        return gen1TexUploadImageCpu(context, texture, record, level, x, y, width, height);

    // What is sent: a region of texels, or the whole level of blocks.
    const bool compressed = IsCompressed(record->formatId);
    const uint32_t levelRowBytes = LevelRowBytes(record);
    const uint8_t* source = static_cast<const uint8_t*>(record->data);
    uint32_t rowBytes, rows, units, destWidth = uint32_t(record->width), destHeight = uint32_t(record->height);
    uint32_t originX = 0, originY = 0;
    // Compressed levels are sent whole, so the region arguments only have to be non-empty. The
    // destination is at least one 4x4 block, even for a 1x1 level.
    if (compressed) {
        rowBytes = levelRowBytes;
        rows = LevelRows(record);
        units = rowBytes / 4;
        destWidth = std::max(destWidth, 4u);
        destHeight = std::max(destHeight, 4u);
    } else {
        const uint32_t bpt = BytesPerTexel(record);
        // The sign tests are needed beside the unsigned sums: x = -1 with width 1 adds up to 0 and
        // would pass the first test.
        if (uint32_t(x) + uint32_t(width) > uint32_t(record->width) ||
            uint32_t(y) + uint32_t(height) > uint32_t(record->height) || x < 0 || y < 0)
            return false;
        rowBytes = uint32_t(width) * bpt;
        rows = uint32_t(height);
        units = uint32_t(width);
        source += size_t(x) * bpt + size_t(y) * levelRowBytes;
        originX = uint32_t(x);
        originY = uint32_t(y);
    }
    uint32_t pitch = 0, tiling = 0;
    gen1TexBlitDestination(texture, record, level, &pitch, &tiling);
    const bool wholeRows = rowBytes == levelRowBytes;

    icdFlushCommandBuffer(context);
    uint32_t sent = 0;
    bool flushedOnce = false;
    while (sent < rows) {
        const uint32_t left = rows - sent;
        const uint32_t free = cb.cursor ? uint32_t(std::max<ptrdiff_t>(cb.end - cb.cursor, 0)) : 0;
        // Counts the whole rows that fit after the header, with data capped at 65536 bytes:
        // 1024-byte rows go at most 64 at a time. The result is 0 when not even one row fits.
        uint32_t chunk = free > kBlitHeaderWords ? 4 * std::min(free - kBlitHeaderWords, kChunkWordLimit) / rowBytes : 0;
        // Short rows go in multiples of 16 except in the final chunk, so 100 rows become 96.
        // Sixteen rows always make whole words, so such a chunk needs no padding in mid-image.
        if (rowBytes < 64 && chunk < left) chunk &= ~15u;
        if (chunk == 0) {
            // Not even the smallest chunk fits an empty buffer: nothing can be sent.
            if (flushedOnce) return false;
            icdFlushCommandBuffer(context);
            flushedOnce = true;
            continue;
        }
        // Progress was made, so a later full buffer may be flushed again. Only two flushes in a
        // row without a chunk end the loop.
        flushedOnce = false;
        chunk = std::min(chunk, left);
        const uint32_t bytes = chunk * rowBytes;
        const uint32_t dataWords = (bytes + 3) / 4;
        uint32_t* out = cb.cursor;
        // The size words describe the whole level, while the rectangle covers this chunk only: its
        // origin moves down by the rows already sent.
        const uint32_t header[kBlitHeaderWords] = {
            kBlitControlRegister, kBlitControl | BlitFormat(record) << 8,
            kBlitDestinationHeader, record->residentGpuAddress, pitch,
            kBlitTilingRegister, tiling,
            kBlitSizeHeader, 0, destWidth, 0, destHeight,
            kBlitRectHeader, (originY + sent) << 16 | originX, chunk << 16 | units,
            (dataWords - 1) << 16 | kHostDataPort,
        };
        std::memcpy(out, header, sizeof header);
        uint8_t* data = reinterpret_cast<uint8_t*>(out + kBlitHeaderWords);
        // Must come before the copy, which then overwrites the bytes in use. For 10 data bytes
        // there are 3 words, and the last 2 bytes stay zero.
        out[kBlitHeaderWords + dataWords - 1] = 0;  // the pad bytes of the last word
        const uint8_t* from = source + size_t(sent) * levelRowBytes;
        if (wholeRows) {
            CopyBytes(data, from, bytes, context);
        } else {
            // A partial region is packed without gaps between rows; only the end of the chunk is
            // padded to a word. Rows under 256 bytes skip the backend's block copy.
            for (uint32_t r = 0; r < chunk; ++r) {
                if (rowBytes < 256) std::memcpy(data + size_t(r) * rowBytes, from + size_t(r) * levelRowBytes, rowBytes);
                else CopyBytes(data + size_t(r) * rowBytes, from + size_t(r) * levelRowBytes, rowBytes, context);
            }
        }
        cb.cursor = out + kBlitHeaderWords + dataWords;
        sent += chunk;
    }
    // The cache flush and wait are queued once, behind the data of every chunk. The reserved 4
    // words must match what is written below.
    gen1ReserveCommandSpace(context, 4, 0);
    if (!cb.cursor) return false;
    uint32_t* out = cb.cursor;
    out[0] = kCacheFlushRegister;
    out[1] = 0xF;
    out[2] = kWaitRegister;
    out[3] = 0x10000;
    cb.cursor = out + 4;
    return true;
}

bool gen1TexUploadImageCpu(GLContext* context, TexObject* texture, TexLevel* record, uint32_t level, int32_t x,
                           int32_t y, int32_t width, int32_t height) {
    if (!record || !record->data || !record->residentCpuAddress || width <= 0 || height <= 0) return false;
    // CPU writes are not ordered with queued commands, so a dirty texture is finished before its
    // storage is overwritten.
    if (texResidencyState(texture) == kResidencyDirty && context && context->backend.finish)
        context->backend.finish(context);
    const bool compressed = IsCompressed(record->formatId);
    const uint32_t levelRowBytes = LevelRowBytes(record);
    const Gen1TexLayout layout = gen1TexCpuLayout(texture, record, level);
    const uint32_t pitch = layout.pitch;
    const uint8_t* source = static_cast<const uint8_t*>(record->data);
    uint32_t rowBytes, rows, column, row0;
    if (compressed) {
        rowBytes = levelRowBytes;
        rows = LevelRows(record);
        column = row0 = 0;
    } else {
        const uint32_t bpt = BytesPerTexel(record);
        if (x < 0 || y < 0 || uint32_t(x) + uint32_t(width) > uint32_t(record->width) ||
            uint32_t(y) + uint32_t(height) > uint32_t(record->height))
            return false;
        rowBytes = uint32_t(width) * bpt;
        rows = uint32_t(height);
        // The column is a byte offset, used for both the source start and the destination.
        column = uint32_t(x) * bpt;
        row0 = uint32_t(y);
        source += column + size_t(row0) * levelRowBytes;
    }
    uint8_t* base = record->residentCpuAddress;
    if (!layout.micro && !layout.macro) {
        for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(base + size_t(row0 + r) * pitch + column, source + size_t(r) * levelRowBytes, rowBytes);
        return true;
    }
    // Swizzled: each byte's place by its column and row.
    auto address = [&](uint32_t c, uint32_t r) { return gen1TexTiledOffset(layout, c, r); };
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* from = source + size_t(r) * levelRowBytes;
        uint32_t c = 0;
        while (c < rowBytes) {
            const uint32_t at = column + c;
            // A whole 16-byte group lies together in every layout.
            if ((at & 15) == 0 && c + 16 <= rowBytes) {
                std::memcpy(base + address(at, row0 + r), from + c, 16);
                c += 16;
            } else {
                base[address(at, row0 + r)] = from[c];
                ++c;
            }
        }
    }
    return true;
}

// Lays out the slices of one level back to back. The record is pointed at each slice in turn so
// that the ordinary 2D upload can be used, and is restored to the whole level afterwards.
void gen1TexMapLevel(TexObject* texture, uint8_t* cpuBase, uint32_t gpuBase) {
    GLContext* c = texture->owner;
    const uint32_t level = texIsMipmapFilter(texture->params.minFilter) ? uint32_t(std::max(texture->params.baseLevel, 0)) : 0;
    TexLevel* r = LevelOf(texture, level);
    if (!r || !r->data) return;
    uint32_t wa = 1, ha = 1;
    gen1TexComputePitch(texture, r, &wa, &ha);
    const size_t stored = size_t(StoredLevelBytes(texture, r));
    // Slices are tightly packed in host memory but padded in texture storage, so the two sides
    // advance by different strides.
    const size_t hostSlice = size_t(std::max(r->texelsPerImage, 0)) * size_t(std::max(r->bitsPerTexel, 0)) / 8;
    void* data = r->data;
    uint8_t* cpu = cpuBase;
    uint32_t gpu = gpuBase;
    const uint32_t depth = uint32_t(std::max(r->depth, 1));
    // Clamps the dirty range to the level: a region at z 2 with depth 3 uploads slices 2 to 4.
    // Slices before it only advance the addresses.
    const uint32_t first = std::min(r->uploadRegion.z, depth);
    const uint32_t end = std::min(first + r->uploadRegion.depth, depth);
    for (uint32_t z = 0; z < end; ++z) {
        if (z >= first) {
            r->data = static_cast<uint8_t*>(data) + z * hostSlice;
            r->residentCpuAddress = cpu;
            r->residentGpuAddress = gpu;
            // The slice must be bound before its upload, which reads the tiling from the offset
            // word.
            gen1TexBindStorage(c, texture, level);
            r->uploadRegion = TexRegion{0, 0, 0, uint32_t(r->width), uint32_t(r->height), 1};
            if (r->upload && c) r->upload(c, texture, r, level, 0, 0, r->width, r->height);
        }
        cpu += stored;
        gpu += uint32_t(stored);
    }
    // Puts the host pointer and first-slice addresses back, then binds again so that the words do
    // not keep pointing at the last uploaded slice.
    r->data = data;
    r->residentCpuAddress = cpuBase;
    r->residentGpuAddress = gpuBase;
    gen1TexBindStorage(c, texture, level);
    r->uploadRegion = TexRegion{0, 0, 0, uint32_t(r->width), uint32_t(r->height), depth};
    texture->laidOutLevels = 1;
}

// Faces are numbered from 1 and stored in that order, level 0 only. Without a first face nothing
// is laid out.
void gen1TexUploadCubeFaces(TexObject* texture, uint8_t* cpuBase, uint32_t gpuBase) {
    GLContext* c = texture->owner;
    TexLevel** firstFace = texture->faceCount > 1 ? texture->faceLevels[1] : nullptr;
    if (!firstFace || !firstFace[0]) return;
    gen1TexSetFormatFields(texture, uint32_t(firstFace[0]->log2Width), uint32_t(firstFace[0]->log2Height));
    TexLevel** current = texture->levels;
    uint8_t* cpu = cpuBase;
    uint32_t gpu = gpuBase;
    for (int32_t f = 1; f < texture->faceCount; ++f) {
        TexLevel* r = texture->faceLevels[f] ? texture->faceLevels[f][0] : nullptr;
        if (!r) continue;
        r->residentCpuAddress = cpu;
        r->residentGpuAddress = gpu;
        // The first face's words are the texture's base words; every face
        // has its own offset word.
        texture->levels = texture->faceLevels[f];
        // The levels pointer has to be switched first, because gen1TexBindStorage ignores a cube
        // map unless it points at the first face.
        if (f == 1) gen1TexBindStorage(c, texture, 0);
        gen1TexSetFaceOffset(texture, uint32_t(f));
        const TexRegion& u = r->uploadRegion;
        // A face with an empty region or no host data is not uploaded, yet it still gets its
        // address and takes up its space.
        if (r->upload && r->data && c && u.width && u.height)
            r->upload(c, texture, r, 0, int32_t(u.x), int32_t(u.y), int32_t(u.width), int32_t(u.height));
        r->uploadRegion = TexRegion{0, 0, 0, uint32_t(r->width), uint32_t(r->height), uint32_t(r->depth)};
        const size_t bytes = size_t(StoredLevelBytes(texture, r));
        cpu += bytes;
        gpu += uint32_t(bytes);
    }
    // The loop borrowed the levels pointer for each face, so the caller's current face is put
    // back.
    texture->levels = current;
    texture->laidOutLevels = 1;
}

// The CPU upload gets no entry of its own because gen1TexUploadImage selects it. The setFaceFormat
// entry receives the function that writes a face's offset word.
void gen1InstallTextureProcs(GLContext* context) {
    BackendProcs& b = context->backend;
    b.uploadTextureImage = &gen1TexUploadImage;
    b.computeTexturePitch = &gen1TexComputePitch;
    b.computeTextureLevelOffset = &gen1TexComputeLevelOffset;
    b.bindTextureStorage = &gen1TexBindStorage;
    b.placeTextureLevel = &gen1TexPlaceLevel;
    b.setLevelRange = &gen1TexSetLevelRange;
    b.setTextureFlags = &gen1TexSetTilingFlags;
    b.setTextureFormatFields = &gen1TexSetFormatFields;
    b.setFaceFormat = &gen1TexSetFaceOffset;
    b.copyTextureHwState = &gen1TexCopyHwState;
    b.mapCubeTextureLevels = &gen1TexUploadCubeFaces;
    b.mapTexture3DLevels = &gen1TexMapLevel;
    gen1InstallTextureParameterProcs(context);
    gen1InstallTextureFastPaths(context);
}
