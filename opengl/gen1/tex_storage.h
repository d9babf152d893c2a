// The first generation's texture storage: the hardware words kept behind
// each texture object, the pitch and size rules of a resident copy, the
// tiling decision, and the two ways a level reaches video memory (a
// host-data blit through the command stream, or a CPU write with the
// tiles swizzled).
#pragma once

#include <cstddef>
#include <cstdint>

#include <GL/gl.h>

struct GLContext;
struct TexObject;
struct TexLevel;

// The words behind a TexObject (its hwState), by index.
struct Gen1TextureHwState {
    uint32_t words[135];
};
static_assert(sizeof(Gen1TextureHwState) == 540);

namespace gen1tex {
constexpr uint32_t kControl = 0;       // filters, anisotropy, level count, wraps, border bit
constexpr uint32_t kBaseFormat = 1;    // format word of the level that starts the range
constexpr uint32_t kBaseOffset = 2;    // its offset word
constexpr uint32_t kBorder = 3;        // border colour
constexpr uint32_t kFaceOffset = 5;    // + face
constexpr uint32_t kLevelOffset = 12;  // + level, levels 0-3 (see gen1TexLevelOffsetWord)
constexpr uint32_t kFormatFields = 16;
constexpr uint32_t kLevelFormat = 24;  // + level
constexpr uint32_t kRectSize = 132;
constexpr uint32_t kRectPitch = 133;
constexpr uint32_t kWrapR = 134;
// Flags in the low five bits of an offset word.
constexpr uint32_t kOffsetMacroTiled = 0x4;
constexpr uint32_t kOffsetMicroTiled = 0x8;
// Level format word bits.
constexpr uint32_t kFormatAlways = 0x80000040u;
constexpr uint32_t kFormatCube = 0x40000000u;
constexpr uint32_t kFormatRectangle = 0x80;
// The level count field of the control word.
constexpr uint32_t kLevelCountShift = 16;
constexpr uint32_t kLevelCountMask = 0xFu << 16;
}  // namespace gen1tex

// The index of level i's offset word. Levels 0-3 sit at 12 + i; from level
// 4 on, 12 + i would be the format-field word and the level formats, so
// those levels keep their offset words past the level formats (36 + i).
constexpr uint32_t gen1TexLevelOffsetWord(uint32_t level) {
    return level < 4 ? gen1tex::kLevelOffset + level : gen1tex::kLevelFormat + 12 + level;
}

Gen1TextureHwState* gen1TexHw(TexObject* texture);
const Gen1TextureHwState* gen1TexHw(const TexObject* texture);

// The chip's format code of a TexelFormat id; 0 for ids the chip never sees.
uint32_t gen1TexHwFormatCode(int32_t formatId);
// Whether the chip can sample the texture's base level format.
bool gen1TexHasHwFormat(const TexObject* texture);

// Width and height alignment (texels) of a resident level.
void gen1TexComputePitch(TexObject* texture, TexLevel* level, uint32_t* widthAlignment, uint32_t* heightAlignment);
// Bytes of storage for the level range the filters sample.
uint32_t gen1TexComputeLevelOffset(GLContext* context, TexObject* texture);
// Level i's offset and format words, the tiling decision, and (for the base
// level) the level count and the base words.
void gen1TexBindStorage(GLContext* context, TexObject* texture, uint32_t level);
// The words a level placed in a new resident copy needs (placeTextureLevel).
void gen1TexPlaceLevel(TexObject* texture, uint32_t level);
void gen1TexSetLevelOffset(TexObject* texture, uint32_t level);
void gen1TexSetFaceOffset(TexObject* texture, uint32_t face);
void gen1TexSetLevelRange(TexObject* texture);
void gen1TexSetFormatFields(TexObject* texture, uint32_t a, uint32_t b);
// Flags bit 0 macro tiling, bit 1 micro tiling: every laid-out level's
// offset flags follow them.
void gen1TexSetTilingFlags(TexObject* texture, uint32_t flags);
void gen1TexCopyHwState(TexObject* texture, const TexObject* source);

// Where a level's texels lie in its resident copy as the CPU sees it: the
// row pitch in bytes and the two tilings of the level's offset word.
struct Gen1TexLayout {
    uint32_t pitch;
    bool micro, macro;
};
Gen1TexLayout gen1TexCpuLayout(const TexObject* texture, const TexLevel* record, uint32_t level);
// The place in the resident copy of byte `byte` of the level's row `row`.
size_t gen1TexTiledOffset(const Gen1TexLayout& layout, uint32_t byte, uint32_t row);
// The level as the 2D engine writes it: its pitch and tiling words.
void gen1TexBlitDestination(const TexObject* texture, const TexLevel* record, uint32_t level, uint32_t* pitch,
                            uint32_t* tiling);

// uploadTextureImage: the host-data blit (or the CPU write where the copy
// is CPU-visible and the drawable allows it).
bool gen1TexUploadImage(GLContext* context, TexObject* texture, TexLevel* record, uint32_t level, int32_t x,
                        int32_t y, int32_t width, int32_t height);
bool gen1TexUploadImageCpu(GLContext* context, TexObject* texture, TexLevel* record, uint32_t level, int32_t x,
                           int32_t y, int32_t width, int32_t height);
// A 3D texture's pending slices, and a cube map's faces, into a new copy.
void gen1TexMapLevel(TexObject* texture, uint8_t* cpuBase, uint32_t gpuBase);
void gen1TexUploadCubeFaces(TexObject* texture, uint8_t* cpuBase, uint32_t gpuBase);

// Fills the BackendProcs texture words of a first-generation context.
void gen1InstallTextureProcs(GLContext* context);
