// The texel-format table and the internal-format chooser.
#include "opengl/textures/texel_format.h"

#include "include/gl_kvl.h"
#include "opengl/textures/tex_average.h"
#include "opengl/textures/texel_fetch.h"
#include "opengl/shell/glcontext.h"

namespace {

// Table positions the chooser names.
enum Pos : uint8_t {
    // These values index kTexelFormats directly, so their order must follow the order of its rows.
    // Up to position 24 a position equals the row's id; after that they part.
    kL8 = 0, kA8, kI8, kLA8, kRgb565, kArgb4444, kArgb1555, kBgra8, kBgrx8, kRgba8, kRgbx8,
    kDxt1, kDxt3, kDxt5, kDudv, kDepth32, kDepth16,
    // The half-float rows come before the 16-bit integer rows, though their ids are higher:
    // kBgraF16 is position 25 and holds id 33.
    kBgraF32, kBgrxF32, kRgbaF32, kRgbxF32, kLF32, kAF32, kIF32, kLAF32,
    kBgraF16, kBgrxF16, kRgbaF16, kRgbxF16, kLF16, kAF16, kIF16, kLAF16,
    // kBgra16 is position 33 with id 25, and kBgra1010102 is position 41 with id 42. Inserting or
    // moving a row means changing this list and the table together, or the chooser would hand out
    // the wrong layout.
    kBgra16, kBgrx16, kRgba16, kRgbx16, kL16, kA16, kI16, kLA16, kBgra1010102,
    // Rows chosen by the context rather than fixed.
    kRgb32 = 100,       // BGRX 8 where the generation prefers BGRA, else RGBX 8
    // The codes from 100 up lie beyond the table's last position, so they must pass through
    // ResolveRow before they are used as an index.
    kRgba32,            // BGRA 8 or RGBA 8 by the same rule
    // The unsized codes take two steps: UnsizedRow first picks a small row or one of the 32-bit
    // codes above, and such a code is then resolved by the BGRA preference.
    kUnsizedRgb,        // by client type and desktop depth
    kUnsizedRgba,
};

}  // namespace

// The initialisers are positional: id, block size, then bits of red, green, blue, alpha,
// luminance, intensity and depth, then bits per texel, so kLA8 has 8 and 8 with a total of 16. The
// id in the first column must match the TexFetch argument in the same row, or a level would be
// read with another layout's decoder. Averaging procedures are set for ids 0 to 13 only; the
// bump-map, depth, float and 16-bit rows, and the 10-bit one, leave that pointer empty, so callers
// must test it.
const TexelFormat kTexelFormats[kTexelFormatCount] = {
    {0, 0, 0, 0, 0, 0, 8, 0, 0, 8, GL_RED, GL_UNSIGNED_BYTE, 1, &texAverageLevelSingle8,
     &TexFetch<0>::Fetch2D, &TexFetch<0>::Fetch2DBordered, &TexFetch<0>::Fetch3D,
     &TexFetch<0>::Fetch3DBordered, {}, {}},
    {1, 0, 0, 0, 0, 8, 0, 0, 0, 8, GL_ALPHA, GL_UNSIGNED_BYTE, 1, &texAverageLevelSingle8,
     &TexFetch<1>::Fetch2D, &TexFetch<1>::Fetch2DBordered, &TexFetch<1>::Fetch3D,
     &TexFetch<1>::Fetch3DBordered, {}, {}},
    {2, 0, 0, 0, 0, 0, 0, 8, 0, 8, GL_RED, GL_UNSIGNED_BYTE, 1, &texAverageLevelSingle8,
     &TexFetch<2>::Fetch2D, &TexFetch<2>::Fetch2DBordered, &TexFetch<2>::Fetch3D,
     &TexFetch<2>::Fetch3DBordered, {}, {}},
    {3, 0, 0, 0, 0, 8, 8, 0, 0, 16, kPixFormatLuminanceAlphaPair, GL_UNSIGNED_BYTE, 1, &texAverageLevelLa8,
     &TexFetch<3>::Fetch2D, &TexFetch<3>::Fetch2DBordered, &TexFetch<3>::Fetch3D,
     &TexFetch<3>::Fetch3DBordered, {}, {}},
    {4, 0, 5, 6, 5, 0, 0, 0, 0, 16, GL_RGB, kPixType565, 2, &texAverageLevel565,
     &TexFetch<4>::Fetch2D, &TexFetch<4>::Fetch2DBordered, &TexFetch<4>::Fetch3D,
     &TexFetch<4>::Fetch3DBordered, {}, {}},
    {5, 0, 4, 4, 4, 4, 0, 0, 0, 16, GL_RGBA, kPixType4444, 2, &texAverageLevel4444,
     &TexFetch<5>::Fetch2D, &TexFetch<5>::Fetch2DBordered, &TexFetch<5>::Fetch3D,
     &TexFetch<5>::Fetch3DBordered, {}, {}},
    {6, 0, 5, 5, 5, 1, 0, 0, 0, 16, GL_RGBA, kPixType1555, 2, &texAverageLevel1555,
     &TexFetch<6>::Fetch2D, &TexFetch<6>::Fetch2DBordered, &TexFetch<6>::Fetch3D,
     &TexFetch<6>::Fetch3DBordered, {}, {}},
    {7, 0, 8, 8, 8, 8, 0, 0, 0, 32, GL_BGRA, GL_UNSIGNED_BYTE, 1, &texAverageLevelBgra32,
     &TexFetch<7>::Fetch2D, &TexFetch<7>::Fetch2DBordered, &TexFetch<7>::Fetch3D,
     &TexFetch<7>::Fetch3DBordered, {}, {}},
    // Four bytes for RGB either way, but only RGBX reports its unused byte as alpha.
    {8, 0, 8, 8, 8, 0, 0, 0, 0, 32, GL_BGRA, GL_UNSIGNED_BYTE, 1, &texAverageLevelBgrx32,
     &TexFetch<8>::Fetch2D, &TexFetch<8>::Fetch2DBordered, &TexFetch<8>::Fetch3D,
     &TexFetch<8>::Fetch3DBordered, {}, {}},
    {9, 0, 8, 8, 8, 8, 0, 0, 0, 32, GL_RGBA, GL_UNSIGNED_BYTE, 1, &texAverageLevelRgba32,
     &TexFetch<9>::Fetch2D, &TexFetch<9>::Fetch2DBordered, &TexFetch<9>::Fetch3D,
     &TexFetch<9>::Fetch3DBordered, {}, {}},
    {10, 0, 8, 8, 8, 8, 0, 0, 0, 32, GL_RGBA, GL_UNSIGNED_BYTE, 1, &texAverageLevelRgbx32,
     &TexFetch<10>::Fetch2D, &TexFetch<10>::Fetch2DBordered, &TexFetch<10>::Fetch3D,
     &TexFetch<10>::Fetch3DBordered, {}, {}},
    {11, 4, 5, 6, 5, 0, 0, 0, 0, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_UNSIGNED_BYTE, 1, &texAverageLevelDxt1,
     &TexFetch<11>::Fetch2D, &TexFetch<11>::Fetch2DBordered, &TexFetch<11>::Fetch3D,
     &TexFetch<11>::Fetch3DBordered, {}, {}},
    {12, 4, 5, 6, 5, 4, 0, 0, 0, 8, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_UNSIGNED_BYTE, 1, &texAverageLevelDxt3,
     &TexFetch<12>::Fetch2D, &TexFetch<12>::Fetch2DBordered, &TexFetch<12>::Fetch3D,
     &TexFetch<12>::Fetch3DBordered, {}, {}},
    {13, 4, 5, 6, 5, 8, 0, 0, 0, 8, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_UNSIGNED_BYTE, 1, &texAverageLevelDxt5,
     &TexFetch<13>::Fetch2D, &TexFetch<13>::Fetch2DBordered, &TexFetch<13>::Fetch3D,
     &TexFetch<13>::Fetch3DBordered, {}, {}},
    {14, 0, 0, 0, 0, 0, 0, 0, 0, 16, GL_DUDV_KVL, GL_BYTE, 2, {}, {}, {}, {}, {}, {}, {}},
    {15, 0, 0, 0, 0, 0, 0, 0, 32, 32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 2, {},
     &TexFetch<15>::Fetch2D, &TexFetch<15>::Fetch2DBordered, &TexFetch<15>::Fetch3D,
     &TexFetch<15>::Fetch3DBordered, {}, {}},
    {16, 0, 0, 0, 0, 0, 0, 0, 16, 16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, {},
     &TexFetch<16>::Fetch2D, &TexFetch<16>::Fetch2DBordered, &TexFetch<16>::Fetch3D,
     &TexFetch<16>::Fetch3DBordered, {}, {}},
    // High-precision rows; their X forms report the full alpha size.
    {17, 0, 32, 32, 32, 32, 0, 0, 0, 128, GL_BGRA, GL_FLOAT, 1, {},
     &TexFetch<17>::Fetch2D, &TexFetch<17>::Fetch2DBordered, &TexFetch<17>::Fetch3D,
     &TexFetch<17>::Fetch3DBordered, {}, {}},
    {18, 0, 32, 32, 32, 32, 0, 0, 0, 128, GL_BGRA, GL_FLOAT, 1, {},
     &TexFetch<18>::Fetch2D, &TexFetch<18>::Fetch2DBordered, &TexFetch<18>::Fetch3D,
     &TexFetch<18>::Fetch3DBordered, {}, {}},
    {19, 0, 32, 32, 32, 32, 0, 0, 0, 128, GL_RGBA, GL_FLOAT, 1, {},
     &TexFetch<19>::Fetch2D, &TexFetch<19>::Fetch2DBordered, &TexFetch<19>::Fetch3D,
     &TexFetch<19>::Fetch3DBordered, {}, {}},
    {20, 0, 32, 32, 32, 32, 0, 0, 0, 128, GL_RGBA, GL_FLOAT, 1, {},
     &TexFetch<20>::Fetch2D, &TexFetch<20>::Fetch2DBordered, &TexFetch<20>::Fetch3D,
     &TexFetch<20>::Fetch3DBordered, {}, {}},
    {21, 0, 0, 0, 0, 0, 32, 0, 0, 32, GL_RED, GL_FLOAT, 1, {},
     &TexFetch<21>::Fetch2D, &TexFetch<21>::Fetch2DBordered, &TexFetch<21>::Fetch3D,
     &TexFetch<21>::Fetch3DBordered, {}, {}},
    {22, 0, 0, 0, 0, 32, 0, 0, 0, 32, GL_ALPHA, GL_FLOAT, 1, {},
     &TexFetch<22>::Fetch2D, &TexFetch<22>::Fetch2DBordered, &TexFetch<22>::Fetch3D,
     &TexFetch<22>::Fetch3DBordered, {}, {}},
    {23, 0, 0, 0, 0, 0, 0, 32, 0, 32, GL_RED, GL_FLOAT, 1, {},
     &TexFetch<23>::Fetch2D, &TexFetch<23>::Fetch2DBordered, &TexFetch<23>::Fetch3D,
     &TexFetch<23>::Fetch3DBordered, {}, {}},
    {24, 0, 0, 0, 0, 32, 32, 0, 0, 64, kPixFormatLuminanceAlphaPair, GL_FLOAT, 1, {},
     &TexFetch<24>::Fetch2D, &TexFetch<24>::Fetch2DBordered, &TexFetch<24>::Fetch3D,
     &TexFetch<24>::Fetch3DBordered, {}, {}},
    {33, 0, 16, 16, 16, 16, 0, 0, 0, 64, GL_BGRA, kPixTypeHalfFloat, 1, {},
     &TexFetch<33>::Fetch2D, &TexFetch<33>::Fetch2DBordered, &TexFetch<33>::Fetch3D,
     &TexFetch<33>::Fetch3DBordered, {}, {}},
    {34, 0, 16, 16, 16, 16, 0, 0, 0, 64, GL_BGRA, kPixTypeHalfFloat, 1, {},
     &TexFetch<34>::Fetch2D, &TexFetch<34>::Fetch2DBordered, &TexFetch<34>::Fetch3D,
     &TexFetch<34>::Fetch3DBordered, {}, {}},
    {35, 0, 16, 16, 16, 16, 0, 0, 0, 64, GL_RGBA, kPixTypeHalfFloat, 1, {},
     &TexFetch<35>::Fetch2D, &TexFetch<35>::Fetch2DBordered, &TexFetch<35>::Fetch3D,
     &TexFetch<35>::Fetch3DBordered, {}, {}},
    {36, 0, 16, 16, 16, 16, 0, 0, 0, 64, GL_RGBA, kPixTypeHalfFloat, 1, {},
     &TexFetch<36>::Fetch2D, &TexFetch<36>::Fetch2DBordered, &TexFetch<36>::Fetch3D,
     &TexFetch<36>::Fetch3DBordered, {}, {}},
    {37, 0, 0, 0, 0, 0, 16, 0, 0, 16, GL_RED, kPixTypeHalfFloat, 1, {},
     &TexFetch<37>::Fetch2D, &TexFetch<37>::Fetch2DBordered, &TexFetch<37>::Fetch3D,
     &TexFetch<37>::Fetch3DBordered, {}, {}},
    {38, 0, 0, 0, 0, 16, 0, 0, 0, 16, GL_ALPHA, kPixTypeHalfFloat, 1, {},
     &TexFetch<38>::Fetch2D, &TexFetch<38>::Fetch2DBordered, &TexFetch<38>::Fetch3D,
     &TexFetch<38>::Fetch3DBordered, {}, {}},
    {39, 0, 0, 0, 0, 0, 0, 16, 0, 16, GL_RED, kPixTypeHalfFloat, 1, {},
     &TexFetch<39>::Fetch2D, &TexFetch<39>::Fetch2DBordered, &TexFetch<39>::Fetch3D,
     &TexFetch<39>::Fetch3DBordered, {}, {}},
    {40, 0, 0, 0, 0, 16, 16, 0, 0, 32, kPixFormatLuminanceAlphaPair, kPixTypeHalfFloat, 1, {},
     &TexFetch<40>::Fetch2D, &TexFetch<40>::Fetch2DBordered, &TexFetch<40>::Fetch3D,
     &TexFetch<40>::Fetch3DBordered, {}, {}},
    {25, 0, 16, 16, 16, 16, 0, 0, 0, 64, GL_BGRA, GL_UNSIGNED_SHORT, 1, {},
     &TexFetch<25>::Fetch2D, &TexFetch<25>::Fetch2DBordered, &TexFetch<25>::Fetch3D,
     &TexFetch<25>::Fetch3DBordered, {}, {}},
    {26, 0, 16, 16, 16, 16, 0, 0, 0, 64, GL_BGRA, GL_UNSIGNED_SHORT, 1, {},
     &TexFetch<26>::Fetch2D, &TexFetch<26>::Fetch2DBordered, &TexFetch<26>::Fetch3D,
     &TexFetch<26>::Fetch3DBordered, {}, {}},
    {27, 0, 16, 16, 16, 16, 0, 0, 0, 64, GL_RGBA, GL_UNSIGNED_SHORT, 1, {},
     &TexFetch<27>::Fetch2D, &TexFetch<27>::Fetch2DBordered, &TexFetch<27>::Fetch3D,
     &TexFetch<27>::Fetch3DBordered, {}, {}},
    {28, 0, 16, 16, 16, 16, 0, 0, 0, 64, GL_RGBA, GL_UNSIGNED_SHORT, 1, {},
     &TexFetch<28>::Fetch2D, &TexFetch<28>::Fetch2DBordered, &TexFetch<28>::Fetch3D,
     &TexFetch<28>::Fetch3DBordered, {}, {}},
    {29, 0, 0, 0, 0, 0, 16, 0, 0, 16, GL_RED, GL_UNSIGNED_SHORT, 1, {},
     &TexFetch<29>::Fetch2D, &TexFetch<29>::Fetch2DBordered, &TexFetch<29>::Fetch3D,
     &TexFetch<29>::Fetch3DBordered, {}, {}},
    {30, 0, 0, 0, 0, 16, 0, 0, 0, 16, GL_ALPHA, GL_UNSIGNED_SHORT, 1, {},
     &TexFetch<30>::Fetch2D, &TexFetch<30>::Fetch2DBordered, &TexFetch<30>::Fetch3D,
     &TexFetch<30>::Fetch3DBordered, {}, {}},
    {31, 0, 0, 0, 0, 0, 0, 16, 0, 16, GL_RED, GL_UNSIGNED_SHORT, 1, {},
     &TexFetch<31>::Fetch2D, &TexFetch<31>::Fetch2DBordered, &TexFetch<31>::Fetch3D,
     &TexFetch<31>::Fetch3DBordered, {}, {}},
    {32, 0, 0, 0, 0, 16, 16, 0, 0, 32, kPixFormatLuminanceAlphaPair, GL_UNSIGNED_SHORT, 1, {},
     &TexFetch<32>::Fetch2D, &TexFetch<32>::Fetch2DBordered, &TexFetch<32>::Fetch3D,
     &TexFetch<32>::Fetch3DBordered, {}, {}},
    {42, 0, 10, 10, 10, 2, 0, 0, 0, 32, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 1, {},
     &TexFetch<42>::Fetch2D, &TexFetch<42>::Fetch2DBordered, &TexFetch<42>::Fetch3D,
     &TexFetch<42>::Fetch3DBordered, {}, {}},
};

// Ids are searched for, not used as an index, because they differ from positions: id 25 is kBgra16
// at position 33, while position 25 holds the half-float row with id 33. The result points into
// the constant table and needs no release.
const TexelFormat* texTexelFormatById(int32_t id) {
    for (const TexelFormat& row : kTexelFormats)
        if (row.id == id) return &row;
    // Reached for ids that no row carries, such as 41, so the caller has to handle null.
    return nullptr;
}

namespace {

// When a chooser row takes its second row instead of its first.
enum class Switch : uint8_t { Never, FloatTextures, S3tc };

// One accepted internal format and where it leads. Both row fields hold Pos values, codes from 100
// included, so either one may still need resolving.
struct ChooseRow {
    GLenum internalFormat;
    // Handed back to the caller unchanged whichever of the two rows is taken, so a fallback in
    // storage does not alter the base format.
    GLenum baseFormat;
    uint8_t row;        // a table position or one of the context-chosen codes
    Switch when;
    uint8_t otherRow;   // taken while `when` holds
};

// Searched from the top by exact match. The bare numbers 1 to 4 are the component counts that
// OpenGL accepts as internal formats. Where the switch is Never, the closing 0 is only a filler
// and is not read, although 0 is also the position of kL8. In the other rows the first position is
// the fallback: GL_RGBA16 is stored as kRgba16 with float texture support and as a 32-bit row
// without it. The block formats fall back to the unsized codes, and so on to the client type and
// desktop depth.
constexpr ChooseRow kChooser[] = {
    {1, GL_LUMINANCE, kL8, Switch::Never, 0},
    {GL_LUMINANCE, GL_LUMINANCE, kL8, Switch::Never, 0},
    {GL_LUMINANCE4, GL_LUMINANCE, kL8, Switch::Never, 0},
    {GL_LUMINANCE8, GL_LUMINANCE, kL8, Switch::Never, 0},
    {GL_COMPRESSED_LUMINANCE, GL_LUMINANCE, kL8, Switch::Never, 0},
    {2, GL_LUMINANCE_ALPHA, kLA8, Switch::Never, 0},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, kLA8, Switch::Never, 0},
    {GL_LUMINANCE4_ALPHA4, GL_LUMINANCE_ALPHA, kLA8, Switch::Never, 0},
    {GL_LUMINANCE6_ALPHA2, GL_LUMINANCE_ALPHA, kLA8, Switch::Never, 0},
    {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, kLA8, Switch::Never, 0},
    {GL_COMPRESSED_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, kLA8, Switch::Never, 0},
    {GL_ALPHA, GL_ALPHA, kA8, Switch::Never, 0},
    {GL_ALPHA4, GL_ALPHA, kA8, Switch::Never, 0},
    {GL_ALPHA8, GL_ALPHA, kA8, Switch::Never, 0},
    {GL_COMPRESSED_ALPHA, GL_ALPHA, kA8, Switch::Never, 0},
    {GL_INTENSITY, GL_INTENSITY, kI8, Switch::Never, 0},
    {GL_INTENSITY4, GL_INTENSITY, kI8, Switch::Never, 0},
    {GL_INTENSITY8, GL_INTENSITY, kI8, Switch::Never, 0},
    {GL_COMPRESSED_INTENSITY, GL_INTENSITY, kI8, Switch::Never, 0},
    {3, GL_RGB, kUnsizedRgb, Switch::Never, 0},
    {GL_RGB, GL_RGB, kUnsizedRgb, Switch::Never, 0},
    {4, GL_RGBA, kUnsizedRgba, Switch::Never, 0},
    {GL_RGBA, GL_RGBA, kUnsizedRgba, Switch::Never, 0},
    {GL_R3_G3_B2, GL_RGB, kRgb565, Switch::Never, 0},
    {GL_RGB4, GL_RGB, kRgb565, Switch::Never, 0},
    {GL_RGB5, GL_RGB, kRgb565, Switch::Never, 0},
    {GL_RGB8, GL_RGB, kRgb32, Switch::Never, 0},
    {GL_RGB10, GL_RGB, kRgb32, Switch::FloatTextures, kBgra1010102},
    {GL_RGB12, GL_RGB, kRgb32, Switch::FloatTextures, kRgbx16},
    {GL_RGB16, GL_RGB, kRgb32, Switch::FloatTextures, kRgbx16},
    {GL_RGBA2, GL_RGBA, kArgb4444, Switch::Never, 0},
    {GL_RGBA4, GL_RGBA, kArgb4444, Switch::Never, 0},
    {GL_RGB5_A1, GL_RGBA, kArgb1555, Switch::Never, 0},
    {GL_RGBA8, GL_RGBA, kRgba32, Switch::Never, 0},
    {GL_RGB10_A2, GL_RGBA, kRgba32, Switch::FloatTextures, kBgra1010102},
    {GL_RGBA12, GL_RGBA, kRgba32, Switch::FloatTextures, kRgba16},
    {GL_RGBA16, GL_RGBA, kRgba32, Switch::FloatTextures, kRgba16},
    {GL_ALPHA12, GL_ALPHA, kA8, Switch::FloatTextures, kA16},
    {GL_ALPHA16, GL_ALPHA, kA8, Switch::FloatTextures, kA16},
    {GL_LUMINANCE12, GL_LUMINANCE, kL8, Switch::FloatTextures, kL16},
    {GL_LUMINANCE16, GL_LUMINANCE, kL8, Switch::FloatTextures, kL16},
    {GL_LUMINANCE12_ALPHA4, GL_LUMINANCE_ALPHA, kLA8, Switch::FloatTextures, kLA16},
    {GL_LUMINANCE12_ALPHA12, GL_LUMINANCE_ALPHA, kLA8, Switch::FloatTextures, kLA16},
    {GL_LUMINANCE16_ALPHA16, GL_LUMINANCE_ALPHA, kLA8, Switch::FloatTextures, kLA16},
    {GL_INTENSITY12, GL_INTENSITY, kI8, Switch::FloatTextures, kI16},
    {GL_INTENSITY16, GL_INTENSITY, kI8, Switch::FloatTextures, kI16},
    {GL_BGR, GL_RGB, kBgrx8, Switch::Never, 0},
    {GL_BGRA, GL_RGBA, kBgra8, Switch::Never, 0},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, kDepth16, Switch::Never, 0},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, kDepth16, Switch::Never, 0},
    {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, kDepth32, Switch::Never, 0},
    {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, kDepth32, Switch::Never, 0},
    // The S3 names are block formats whatever the compression option says;
    // the image entries decide whether they take them.
    {GL_RGB_S3TC, GL_RGB, kDxt1, Switch::Never, 0},
    {GL_RGB4_S3TC, GL_RGB, kDxt1, Switch::Never, 0},
    {GL_RGBA_S3TC, GL_RGBA, kDxt5, Switch::Never, 0},
    {GL_RGBA4_S3TC, GL_RGBA, kDxt3, Switch::Never, 0},
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB, kUnsizedRgb, Switch::S3tc, kDxt1},
    {GL_COMPRESSED_RGB, GL_RGB, kUnsizedRgb, Switch::S3tc, kDxt1},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, kUnsizedRgba, Switch::S3tc, kDxt1},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, kUnsizedRgba, Switch::S3tc, kDxt3},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, kUnsizedRgba, Switch::S3tc, kDxt5},
    {GL_COMPRESSED_RGBA, GL_RGBA, kUnsizedRgba, Switch::S3tc, kDxt5},
    {GL_DUDV_KVL, GL_DUDV_KVL, kDudv, Switch::Never, 0},
    {GL_DU8DV8_KVL, GL_DUDV_KVL, kDudv, Switch::Never, 0},
    {GL_RGBA_FLOAT32_KVL, GL_RGBA, kRgba32, Switch::FloatTextures, kRgbaF32},
    {GL_RGB_FLOAT32_KVL, GL_RGB, kRgb32, Switch::FloatTextures, kRgbxF32},
    {GL_ALPHA_FLOAT32_KVL, GL_ALPHA, kA8, Switch::FloatTextures, kAF32},
    {GL_INTENSITY_FLOAT32_KVL, GL_INTENSITY, kI8, Switch::FloatTextures, kIF32},
    {GL_LUMINANCE_FLOAT32_KVL, GL_LUMINANCE, kL8, Switch::FloatTextures, kLF32},
    {GL_LUMINANCE_ALPHA_FLOAT32_KVL, GL_LUMINANCE_ALPHA, kLA8, Switch::FloatTextures, kLAF32},
    {GL_RGBA_FLOAT16_KVL, GL_RGBA, kRgba32, Switch::FloatTextures, kRgbaF16},
    {GL_RGB_FLOAT16_KVL, GL_RGB, kRgb32, Switch::FloatTextures, kRgbxF16},
    {GL_ALPHA_FLOAT16_KVL, GL_ALPHA, kA8, Switch::FloatTextures, kAF16},
    {GL_INTENSITY_FLOAT16_KVL, GL_INTENSITY, kI8, Switch::FloatTextures, kIF16},
    {GL_LUMINANCE_FLOAT16_KVL, GL_LUMINANCE, kL8, Switch::FloatTextures, kLF16},
    {GL_LUMINANCE_ALPHA_FLOAT16_KVL, GL_LUMINANCE_ALPHA, kLA8, Switch::FloatTextures, kLAF16},
};

// Client types whose own precision decides an unsized format's row whatever
// the desktop depth.
struct UnsizedType {
    // Compared with the type of the pixels the application passes in, not with a type from the
    // format table.
    GLenum type;
    // The rows for an unsized format without and with alpha, in that order.
    uint8_t rgbRow, rgbaRow;
};
// The RGB row is 565 throughout; only the RGBA row varies. The 5551 and 1555 types go to
// kArgb1555, which keeps their five colour bits and single alpha bit, while the 332 types, which
// have no alpha, share kArgb4444 with the 4444 ones.
constexpr UnsizedType kUnsizedTypes[] = {
    {GL_UNSIGNED_BYTE_3_3_2, kRgb565, kArgb4444},
    {GL_UNSIGNED_BYTE_2_3_3_REV, kRgb565, kArgb4444},
    {GL_UNSIGNED_SHORT_4_4_4_4, kRgb565, kArgb4444},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, kRgb565, kArgb4444},
    {GL_UNSIGNED_SHORT_5_5_5_1, kRgb565, kArgb1555},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, kRgb565, kArgb1555},
};

// The tests run in order of priority: client type, then desktop depth, then the keepTextures32
// option. GL_RGBA with GL_UNSIGNED_BYTE on a 32-bit desktop gives kRgba32 with the option on and
// kArgb4444 with it off. The result may thus be a code and not a position, so the caller must
// resolve it.
uint8_t UnsizedRow(const GLContext* c, bool alpha, GLenum clientType) {
    for (const UnsizedType& t : kUnsizedTypes)
        if (t.type == clientType) return alpha ? t.rgbaRow : t.rgbRow;
    const uint8_t small = alpha ? kArgb4444 : kRgb565;
    // Only a depth of exactly 16 forces the small row here; other depths leave the choice to the
    // option below.
    if (c->formatRecord.colorBits == 16) return small;
    if (!c->options.keepTextures32) return small;
    return alpha ? kRgba32 : kRgb32;
}

// Turns a Pos value into a real table position. The recursion is at most one level deep, because
// UnsizedRow returns small rows or the two 32-bit codes, never an unsized code. With BGRA
// preferred, kUnsizedRgba can go to kRgba32 and from there to kBgra8, position 7.
uint8_t ResolveRow(const GLContext* c, uint8_t row, GLenum clientType) {
    const bool bgra = c->limits.textureBgraPreferred != 0;
    switch (row) {
    case kRgb32: return bgra ? kBgrx8 : kRgbx8;
    case kRgba32: return bgra ? kBgra8 : kRgba8;
    // Resolved a second time because UnsizedRow may answer with kRgb32, which is 100 and would
    // index past the table.
    case kUnsizedRgb: return ResolveRow(c, UnsizedRow(c, false, clientType), clientType);
    case kUnsizedRgba: return ResolveRow(c, UnsizedRow(c, true, clientType), clientType);
    // Real positions pass through unchanged, so ResolveRow can be applied to a chooser row without
    // checking its kind first.
    default: return row;
    }
}

}  // namespace

// Needs both the user's compression option and the support reported in the limits. The chooser
// asks this only for rows marked S3tc; the GL_RGB_S3TC family gets its block rows regardless.
bool texS3tcEnabled(const GLContext* context) {
    return context->options.optTextureCompression != 0 && context->limits.s3tcSupported != 0;
}

// Looks up the internal format, decides between the row's two choices from the context, and
// resolves the result to a table entry. clientType matters only when the choice ends at an unsized
// code. The returned row is shared constant data, so two levels of the same layout get the same
// pointer.
const TexelFormat* texChooseTexelFormat(GLContext* context, GLenum internalFormat, GLenum clientType,
                                        GLenum* baseFormat) {
    for (const ChooseRow& r : kChooser) {
        if (r.internalFormat != internalFormat) continue;
        // Stays false for Switch::Never, which keeps the filler otherRow from being used.
        bool other = false;
        if (r.when == Switch::FloatTextures) other = context->limits.floatTexturesSupported != 0;
        if (r.when == Switch::S3tc) other = texS3tcEnabled(context);
        // The base format is optional and is written only on a match; on a null return the
        // caller's variable keeps its old value. A GL_RGB_FLOAT16_KVL image reports GL_RGB even
        // when it is stored in eight bits per component.
        if (baseFormat) *baseFormat = r.baseFormat;
        return &kTexelFormats[ResolveRow(context, other ? r.otherRow : r.row, clientType)];
    }
    // The internal format is not in the chooser. The caller decides what that means; no GL error
    // is recorded here.
    return nullptr;
}

// The storage size of one level over all its slices. The sum is done in 64 bits, as a large volume
// in a 16-byte layout can exceed 32.
uint64_t texLevelBytes(const TexelFormat* row, int32_t width, int32_t height, int32_t depth) {
    // Negative sizes count as zero; converted straight to unsigned they would become enormous.
    // With a zero size a linear row gives 1 and a block row with no width or height gives 0.
    const uint64_t w = width > 0 ? uint64_t(width) : 0, h = height > 0 ? uint64_t(height) : 0;
    const uint64_t d = depth > 0 ? uint64_t(depth) : 0;
    if (row->blockSize) {
        // Whole 4 x 4 blocks: a size that is not a multiple of four still
        // fetches from the last block's full extent.
        uint64_t bytes = ((w + 3) & ~uint64_t(3)) * ((h + 3) & ~uint64_t(3)) / 2;
        // Blocks are flat, so depth is not rounded to four and each slice adds its full size. A
        // depth of 0 is counted as one slice here, unlike in the linear case below.
        if (d > 1) bytes *= d;
        // Alpha bits tell the block sizes apart: DXT1 has none and takes 8 bytes a block, DXT3 and
        // DXT5 take 16. A 5 x 5 level rounds up to 8 x 8, which is 32 bytes for DXT1 and 64 for
        // DXT5.
        return row->alphaBits ? bytes * 2 : bytes;
    }
    // Bits are rounded up to whole bytes per texel, and the result is one byte more than the
    // texels fill, so it is never zero. A 4 x 4 level of kRgba8 gives 4 * 4 * 4 + 1 = 65.
    return w * uint64_t((row->bitsPerTexel + 7) / 8) * h * d + 1;
}

// Maps a base format to a small code; depthMode is looked at only for depth levels and may hold
// anything otherwise.
int32_t texBaseFormatCode(GLenum baseFormat, GLenum depthMode) {
    switch (baseFormat) {
    case GL_ALPHA: return 0;
    case GL_RGB: return 1;
    case GL_RGBA: return 2;
    case GL_LUMINANCE: return 3;
    case GL_LUMINANCE_ALPHA: return 4;
    case GL_INTENSITY: return 5;
    // A depth level takes the code of the format its depth mode imitates: 5 for intensity, 0 for
    // alpha. Every other mode, luminance included, shares code 1 with GL_RGB and not code 3 with
    // GL_LUMINANCE.
    case GL_DEPTH_COMPONENT: return depthMode == GL_INTENSITY ? 5 : depthMode == GL_ALPHA ? 0 : 1;
    // Shares its value with GL_ALPHA, so 0 does not prove an alpha format. Of the base formats the
    // chooser hands out, only GL_DUDV_KVL ends here.
    default: return 0;
    }
}
