// Texel formats and level records: the 42 layouts a host copy of a texture
// level is stored in, the chooser that maps an application's internal
// format to one of them, and the record of one mip level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/textures/pixel_layout.h"  // the private format and type codes

struct GLContext;
struct TexObject;
struct TexLevel;
struct PixelXferDesc;

// Texel-format ids of the three block layouts (4 x 4 texels per block).
constexpr int32_t kTexelIdDxt1 = 11;
constexpr int32_t kTexelIdDxt3 = 12;
constexpr int32_t kTexelIdDxt5 = 13;
constexpr int32_t kTexelIdDepth32 = 15;
constexpr int32_t kTexelIdDepth16 = 16;

// Reads texel (s, t, r) of a level into four floats; writes only the
// components the layout defines.
using TexelFetchProc = void (*)(GLContext* context, const TexLevel* level, const TexObject* texture, int32_t r,
                                int32_t t, int32_t s, float* texel);
// Fills a level's average colour and its valid flag.
using TexelAverageProc = void (*)(TexLevel* level);
// A span stage of the read transfer (images copied from the framebuffer).
using TexelSpanProc = void (*)(GLContext* context, PixelXferDesc* descriptor, const void* in, void* out);
// Sends a region of a level to the resident copy at the level's resident
// addresses; `owner` is the context that last changed the resident copy.
using TexUploadProc = bool (*)(GLContext* owner, TexObject* texture, TexLevel* record, uint32_t level, int32_t x,
                               int32_t y, int32_t width, int32_t height);

// One row of the texel-format table. The depth rows have no average; the
// bump-map row leaves its average and fetch words empty: the host cannot
// sample it, so a unit bound to one leaves the fragment's colour as it is.
struct TexelFormat {
    int32_t id;            // 0-40 or 42; copied into every level
    int32_t blockSize;     // 4 for the block layouts, else 0
    int32_t redBits, greenBits, blueBits, alphaBits;
    int32_t luminanceBits, intensityBits, depthBits;
    int32_t bitsPerTexel;  // of the stored layout; block layouts averaged over a block
    GLenum storeFormat;    // what the pixel-transfer path writes, or kPixFormatLuminanceAlphaPair
    GLenum storeType;      // a GL type or one of the kPixType codes
    int32_t rowAlignment;  // 1 or 2; rows are tightly packed either way
    TexelAverageProc average;
    TexelFetchProc fetch2D, fetch2DBordered, fetch3D, fetch3DBordered;
    TexelSpanProc readConvert;
    void (*spare[3])();
};

constexpr uint32_t kTexelFormatCount = 42;
// The table, in its fixed order (position is not the id).
extern const TexelFormat kTexelFormats[kTexelFormatCount];
// The row of an id, or null.
const TexelFormat* texTexelFormatById(int32_t id);

// A part of a level: origin and extent on each axis.
struct TexRegion {
    uint32_t x, y, z;
    uint32_t width, height, depth;
};

// One mip level (one face of a cube map). The object's constructor makes the
// records, internal format 1 and all else zero; the level allocator fills
// them.
struct TexLevel {
    void* data;                      // texel storage this record owns; null for proxies
    int32_t width, height, depth;    // including the border
    int32_t texelsPerImage;          // width x height: the slice pitch
    int32_t innerWidth, innerHeight, innerDepth;
    float innerWidthF, innerHeightF, innerDepthF;
    int32_t log2Width, log2Height, log2Depth;
    int32_t border;
    GLenum internalFormat;           // as the application gave it
    GLenum baseFormat;               // as the chooser reported it
    int32_t formatId;
    const TexelFormat* format;
    int32_t redBits, greenBits, blueBits, alphaBits, luminanceBits, intensityBits, depthBits;
    uint64_t storageBytes;
    uint8_t average[4];              // R, G, B, A in the layout's own units
    uint8_t averageValid;
    TexelFetchProc fetch;
    // Upload bookkeeping of the resident copy.
    uint8_t* residentCpuAddress;
    uint32_t residentGpuAddress;
    int32_t bitsPerTexel, bytesPerTexel;
    TexUploadProc upload;
    TexRegion uploadRegion;          // still to be sent to the resident copy
    TexRegion allocRegion;           // the back end's own
    uint32_t backendFormat;
    uint8_t compressed;              // ids 11-13
};

// The row that stores internalFormat given the client's pixel type, with
// the base format through baseFormat; null for a format it does not know.
const TexelFormat* texChooseTexelFormat(GLContext* context, GLenum internalFormat, GLenum clientType,
                                        GLenum* baseFormat);

// Whether S3TC blocks may be stored: the option on a chip that samples them.
bool texS3tcEnabled(const GLContext* context);

// Bytes a level of this row takes for the given sizes (border included):
// 64-bit, with the one spare byte uncompressed rows carry.
uint64_t texLevelBytes(const TexelFormat* row, int32_t width, int32_t height, int32_t depth);

// The base-format code units and objects carry: 0 alpha, 1 RGB, 2 RGBA,
// 3 luminance, 4 luminance-alpha, 5 intensity; a depth texture takes its
// depth texture mode's code.
int32_t texBaseFormatCode(GLenum baseFormat, GLenum depthMode);
