// Decoding DXT1, DXT3 and DXT5 blocks: one texel for the software sampler,
// whole images for read-back, and whole levels turned back into plain
// texels when an automatically compressed texture must be edited.
//
// Endpoints widen to 8 bits by bit replication and every interpolation
// divides truncating, so a texel decodes to the same bytes whichever of
// these paths reads it.
#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/core/state_entry.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"

namespace {

// The single-precision value nearest 1/255.
constexpr float kByteToFloat = 0.003921569f;

// Assembled byte by byte with the low byte first, so neither the pointer's alignment nor the
// host's byte order matters: bytes 0x34, 0x12 give 0x1234.
uint32_t Load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Load32(const uint8_t* p) { return Load16(p) | Load16(p + 2) << 16; }

struct Colour {
    uint32_t r, g, b;
};

// The top bits of each field are added again below it, so both ends of the range are reached: red
// 31 becomes 248 + 7 = 255, red 16 becomes 128 + 4 = 132, and green 63 becomes 252 + 3 = 255.
Colour Expand565(uint32_t c) {
    const uint32_t r = c >> 11 & 0x1F, g = c >> 5 & 0x3F, b = c & 0x1F;
    return {r * 8 + r / 4, g * 4 + g / 16, b * 8 + b / 4};
}

// Code `code` of a colour block. `threeColourAllowed` is DXT1's: there
// colour0 <= colour1 selects the mode with the midpoint and transparent
// black; DXT3 and DXT5 always decode the four colours.
void DecodeColour(const uint8_t* block, uint32_t code, bool threeColourAllowed, uint8_t out[4]) {
    const uint32_t c0 = Load16(block), c1 = Load16(block + 2);
    const Colour p0 = Expand565(c0), p1 = Expand565(c1);
    // The packed 16-bit values are compared, not the widened colours. Equal endpoints count as
    // three-colour mode in DXT1, so code 3 is transparent there.
    const bool fourColour = !threeColourAllowed || c0 > c1;
    Colour v{};
    // Opaque unless the three-colour case below clears it. For DXT3 and DXT5 this is a placeholder
    // that DecodeTexel overwrites.
    out[3] = 255;
    switch (code) {
    case 0: v = p0; break;
    case 1: v = p1; break;
    case 2:
        // With reds 255 and 0, the four-colour mode gives 510 / 3 = 170 here and 255 / 3 = 85 for
        // code 3, while the midpoint mode gives 255 / 2 = 127.
        v = fourColour ? Colour{(2 * p0.r + p1.r) / 3, (2 * p0.g + p1.g) / 3, (2 * p0.b + p1.b) / 3}
                       : Colour{(p0.r + p1.r) / 2, (p0.g + p1.g) / 2, (p0.b + p1.b) / 2};
        break;
    default:
        if (fourColour) {
            v = Colour{(p0.r + 2 * p1.r) / 3, (p0.g + 2 * p1.g) / 3, (p0.b + 2 * p1.b) / 3};
        } else {
            v = Colour{0, 0, 0};
            out[3] = 0;
        }
        break;
    }
    out[0] = uint8_t(v.r);
    out[1] = uint8_t(v.g);
    out[2] = uint8_t(v.b);
}

// The codes follow the two endpoints as 32 bits, two per texel with texel 0 lowest. Texel 5, the
// second of the second row, takes bits 10 and 11.
uint32_t ColourCode(const uint8_t* colourBlock, uint32_t texel) { return Load32(colourBlock + 4) >> (2 * texel) & 3; }

// Two texels share a byte, the even one in the low half: texel 5 is the high half of byte 2.
// Multiplying by 17 spreads 0-15 over the whole byte range, so 8 gives 136 and 15 gives 255.
uint8_t Dxt3Alpha(const uint8_t* block, uint32_t texel) {
    const uint32_t a = block[texel / 2] >> (4 * (texel % 2)) & 0xF;
    return uint8_t(a * 17);
}

uint8_t Dxt5Alpha(const uint8_t* block, uint32_t texel) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint64_t bits = 0;
    // The sixteen 3-bit codes fill bytes 2-7 and can straddle bytes (texel 5 takes bits 15-17), so
    // all 48 bits are joined first. Going from the last byte down leaves byte 2 lowest, where
    // texel 0 starts.
    for (int i = 5; i >= 0; --i) bits = bits << 8 | block[2 + i];
    const uint32_t code = uint32_t(bits >> (3 * texel) & 7);
    if (code == 0) return uint8_t(a0);
    if (code == 1) return uint8_t(a1);
    // Codes 2-7 walk from a0 towards a1 in sevenths: with 200 and 100, code 2 gives (6 * 200 +
    // 100) / 7 = 185.
    if (a0 > a1) return uint8_t(((8 - code) * a0 + (code - 1) * a1) / 7);
    // With a0 <= a1 only codes 2-5 interpolate, in fifths: with 100 and 200, code 2 gives (4 * 100
    // + 200) / 5 = 120. Codes 6 and 7 must leave before that formula, because the unsigned 6 -
    // code would wrap at 7.
    if (code == 6) return 0;
    if (code == 7) return 255;
    return uint8_t(((6 - code) * a0 + (code - 1) * a1) / 5);
}

// One texel of a block of texel-format id `id` as R, G, B, A bytes.
void DecodeTexel(int32_t id, const uint8_t* block, uint32_t texel, uint8_t out[4]) {
    if (id == kTexelIdDxt1) return DecodeColour(block, ColourCode(block, texel), true, out);
    // The alpha half comes first in a 16-byte block and the colour half at byte 8. The colour is
    // decoded first because DecodeColour also writes out[3], which the next line replaces.
    DecodeColour(block + 8, ColourCode(block + 8, texel), false, out);
    // Any id other than DXT1 and DXT3 is read as DXT5 here, so callers have to settle the id
    // beforehand.
    out[3] = id == kTexelIdDxt3 ? Dxt3Alpha(block, texel) : Dxt5Alpha(block, texel);
}

uint32_t BlockBytesOfId(int32_t id) { return id == kTexelIdDxt1 ? 8 : 16; }

// The block holding texel (x, y) of a level `width` texels wide.
const uint8_t* BlockOf(int32_t id, int32_t x, int32_t y, int32_t width, const void* blocks) {
    const uint64_t perRow = width / 4 > 1 ? uint64_t(width / 4) : 1;
    const uint64_t index = uint64_t(y / 4) * perRow + uint64_t(x / 4);
    return static_cast<const uint8_t*>(blocks) + index * BlockBytesOfId(id);
}

void Fetch(int32_t id, int32_t x, int32_t y, int32_t width, const void* blocks, DxtTexel* texel) {
    uint8_t v[4];
    // The position inside the block counts row by row: texel (6, 5) is column 2 of row 1, hence 1
    // * 4 + 2 = 6. Both coordinates must be non-negative and inside the level.
    DecodeTexel(id, BlockOf(id, x, y, width, blocks), uint32_t(y % 4 * 4 + x % 4), v);
    texel->red = float(v[0]) * kByteToFloat;
    texel->green = float(v[1]) * kByteToFloat;
    texel->blue = float(v[2]) * kByteToFloat;
    texel->alpha = float(v[3]) * kByteToFloat;
}

using FetchProc = void (*)(int32_t, int32_t, int32_t, int32_t, const void*, DxtTexel*);
struct FetchRow {
    int32_t id;
    FetchProc fetch;
};
constexpr FetchRow kFetchProcs[] = {
    {kTexelIdDxt1, &texFetchDxt1Texel},
    {kTexelIdDxt3, &texFetchDxt3Texel},
    {kTexelIdDxt5, &texFetchDxt5Texel},
};

// The plain row a level of blocks turns into.
struct BackRow {
    int32_t id;
    GLenum internalFormat;
};
// DXT3 has no row, so UncompressLevel refuses such a level without raising an error.
constexpr BackRow kBackRows[] = {{kTexelIdDxt1, GL_RGB8}, {kTexelIdDxt5, GL_RGBA8}};

// Texels of the current face's `level` turned into four bytes each.
bool UncompressLevel(GLContext* c, TexObject* t, uint32_t level, int32_t id) {
    TexLevel* r = texLevelOf(c, t, int32_t(level));
    if (!r || !r->data || r->formatId != id) return false;
    GLenum internal = 0;
    for (const BackRow& b : kBackRows)
        if (b.id == id) internal = b.internalFormat;
    if (!internal) return false;
    GLenum base = 0;
    const TexelFormat* row = texChooseTexelFormat(c, internal, GL_UNSIGNED_BYTE, &base);
    if (!row) return false;

    const int32_t w = r->width > 0 ? r->width : 0, h = r->height > 0 ? r->height : 0;
    const int32_t d = r->depth > 0 ? r->depth : 1;
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * uint64_t(d) * 4;
    // The 64-bit size is checked before the cast because a 32-bit size_t would cut it short and
    // the loops below would write past the buffer. Nothing in the level has changed yet, so a
    // failure here can simply return.
    auto* texels = bytes && bytes <= SIZE_MAX ? static_cast<uint8_t*>(c->ws.alloc(1, size_t(bytes))) : nullptr;
    if (!texels) {
        gcSetError(GL_OUT_OF_MEMORY);
        return false;
    }
    // Red and blue trade places when the row keeps its texels as B, G, R, A.
    const bool bgra = row->storeFormat == GL_BGRA;
    const uint32_t blockBytes = BlockBytesOfId(id);
    const int32_t blocksX = w / 4 > 1 ? w / 4 : 1, blocksY = h / 4 > 1 ? h / 4 : 1;
    const uint64_t sliceBlocks = uint64_t(blocksX) * uint64_t(blocksY);
    const auto* blocks = static_cast<const uint8_t*>(r->data);
    // Never past the blocks the level holds, whatever its sizes say.
    const uint64_t available = r->storageBytes / blockBytes;
    for (int32_t z = 0; z < d; ++z)
        for (int32_t by = 0; by < blocksY; ++by)
            for (int32_t bx = 0; bx < blocksX; ++bx) {
                const uint64_t index = uint64_t(z) * sliceBlocks + uint64_t(by) * uint64_t(blocksX) + uint64_t(bx);
                if (index >= available) continue;
                uint8_t block[16][4];
                texDecodeDxtBlock(id, blocks + index * blockBytes, block);
                for (int32_t i = 0; i < 16; ++i) {
                    const int32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // A block is decoded whole even when the level is smaller than it, and texels
                    // outside are dropped: a 2 x 2 level keeps only entries 0, 1, 4 and 5.
                    if (x >= w || y >= h) continue;
                    uint8_t* out = texels + ((uint64_t(z) * uint64_t(h) + uint64_t(y)) * uint64_t(w) + uint64_t(x)) * 4;
                    out[0] = block[i][bgra ? 2 : 0];
                    out[1] = block[i][1];
                    out[2] = block[i][bgra ? 0 : 2];
                    out[3] = block[i][3];
                }
            }

    // The blocks can go only now, since the loops above read them through `blocks`. From here the
    // level owns the new texels.
    c->ws.free(r->data);
    r->data = texels;
    // The fields that describe the data change together with it. One left behind would have later
    // readers take plain texels for blocks, or the reverse.
    r->internalFormat = internal;
    r->baseFormat = base;
    r->formatId = row->id;
    r->format = row;
    r->redBits = row->redBits;
    r->greenBits = row->greenBits;
    r->blueBits = row->blueBits;
    r->alphaBits = row->alphaBits;
    r->luminanceBits = row->luminanceBits;
    r->intensityBits = row->intensityBits;
    r->storageBytes = bytes;
    r->upload = c->backend.uploadTextureImage;
    r->bitsPerTexel = row->bitsPerTexel;
    r->bytesPerTexel = row->bitsPerTexel / 8;
    r->compressed = 0;
    // Every byte of the level is new, so the region spans all of it rather than an earlier edit.
    r->uploadRegion = TexRegion{0, 0, 0, uint32_t(r->width), uint32_t(r->height), uint32_t(r->depth)};
    if (t->dimensions > 2) r->fetch = r->border ? row->fetch3DBordered : row->fetch3D;
    else r->fetch = r->border ? row->fetch2DBordered : row->fetch2D;
    // The object's own format must follow as well: texStoreCompressedImage, for one, picks its
    // averaging routine from it.
    t->texelFormat = row;

    // The resident copy holds blocks: the next draw lays the texels out anew.
    texGiveBackResidentCopy(c, t);
    // An object without an owner falls back to the calling context. The dirty bit names the
    // owner's active unit, which need not be the caller's.
    GLContext* owner = t->owner ? t->owner : c;
    gcMarkGroupInline(owner, VALIDATE_TEXTURE);
    owner->validation.sub.textureUnitsDirty |= 1u << texActiveUnit(owner);
    if (owner->backend.textureLevelAllocated) owner->backend.textureLevelAllocated(owner, t, 0);
    return true;
}

}  // namespace

void texFetchDxt1Texel(int32_t x, int32_t y, int32_t width, int32_t, const void* blocks, DxtTexel* texel) {
    Fetch(kTexelIdDxt1, x, y, width, blocks, texel);
}

void texFetchDxt3Texel(int32_t x, int32_t y, int32_t width, int32_t, const void* blocks, DxtTexel* texel) {
    Fetch(kTexelIdDxt3, x, y, width, blocks, texel);
}

void texFetchDxt5Texel(int32_t x, int32_t y, int32_t width, int32_t, const void* blocks, DxtTexel* texel) {
    Fetch(kTexelIdDxt5, x, y, width, blocks, texel);
}

void texDecodeDxtImage(int32_t formatId, int32_t width, int32_t height, const void* blocks, DxtTexel* texels) {
    FetchProc fetch = nullptr;
    for (const FetchRow& r : kFetchProcs)
        if (r.id == formatId) fetch = r.fetch;
    // An unknown id or a null pointer ends the call before anything is written.
    if (!fetch || !blocks || !texels) return;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) fetch(x, y, width, height, blocks, texels++);
}

void texDecodeDxtBlock(int32_t formatId, const void* block, uint8_t texels[16][4]) {
    for (uint32_t i = 0; i < 16; ++i) DecodeTexel(formatId, static_cast<const uint8_t*>(block), i, texels[i]);
}

bool texUncompressDxt1Level(GLContext* context, TexObject* texture, uint32_t level) {
    return UncompressLevel(context, texture, level, kTexelIdDxt1);
}

bool texUncompressDxt5Level(GLContext* context, TexObject* texture, uint32_t level) {
    return UncompressLevel(context, texture, level, kTexelIdDxt5);
}

// The level converters work on the current face only, so `levels` is pointed at each face in turn.
// Levels of other formats, DXT3 among them, are passed over.
void texUncompressBlockLevels(GLContext* context, TexObject* texture) {
    if (!context || !texture) return;
    TexLevel** current = texture->levels;
    for (int32_t f = 0; f < texture->faceCount && f < int32_t(kTexMaxFaces); ++f) {
        if (!texture->faceLevels[f]) continue;
        texture->levels = texture->faceLevels[f];
        for (uint32_t l = 0; l < context->limits.maxTextureLevels; ++l) {
            const TexLevel* r = texLevelOf(context, texture, int32_t(l));
            if (!r || !r->data) continue;
            if (r->formatId == kTexelIdDxt1) texUncompressDxt1Level(context, texture, l);
            else if (r->formatId == kTexelIdDxt5) texUncompressDxt5Level(context, texture, l);
        }
    }
    // Without this the object would stay on the last face visited.
    texture->levels = current;
}
