// Texture images through the image procedures: client images of every
// layout converted into the layouts levels keep (read back from the level's
// storage and compared with OpenGL's conversion rules), the pixel transfer
// applied on the way, every legal format, type and internal format taking
// no more client memory than the unpack modes describe, and framebuffer
// rectangles copied into levels through the software read path.
#include "opengl/textures/image_procs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/tests/host_buffers.h"
#include "opengl/textures/pixel_layout.h"
#include "opengl/textures/texel_format.h"
#include "opengl/textures/texture_objects.h"
#include "platform/opengl32/gl_exports.h"

namespace {

// A pixel as OpenGL sees it after unpacking: four channels in [0, 1].
struct Rgba {
    double c[4];
};

// The value of a channel in a field of `bits` bits: v x (2^bits - 1),
// rounded to nearest, halves up (0.5 is 128 in a byte).
int32_t Field(double v, int bits) {
    const double m = static_cast<double>((1u << bits) - 1);
    return static_cast<int32_t>(std::floor(v * m + 0.5));
}

// What a level keeps of a texel, -1 for channels its layout has no room
// for: {R, G, B, A} for colour layouts; L (or I) in R.
struct Texel {
    int32_t c[4];
    int bits[4];
};

// Decodes texel `i` of a level by the store format and type its texel
// format names.
Texel Stored(const TexLevel* r, int32_t i) {
    const auto* p = static_cast<const uint8_t*>(r->data);
    const GLenum f = r->format->storeFormat, t = r->format->storeType;
    Texel x{{-1, -1, -1, -1}, {0, 0, 0, 0}};
    auto u16 = [&](int32_t k) {
        uint16_t v;
        std::memcpy(&v, p + 2 * k, 2);
        return static_cast<int32_t>(v);
    };
    auto set = [&](int ch, int32_t v, int bits) {
        x.c[ch] = v;
        x.bits[ch] = bits;
    };
    if (t == GL_UNSIGNED_BYTE && (f == GL_RGBA || f == GL_BGRA)) {
        const uint8_t* q = p + 4 * i;
        const bool bgra = f == GL_BGRA;
        set(0, q[bgra ? 2 : 0], 8);
        set(1, q[1], 8);
        set(2, q[bgra ? 0 : 2], 8);
        set(3, q[3], 8);
    } else if (t == kPixType565) {
        const int32_t v = u16(i);
        set(0, v >> 11, 5), set(1, (v >> 5) & 63, 6), set(2, v & 31, 5);
    } else if (t == kPixType4444) {
        const int32_t v = u16(i);
        set(0, (v >> 8) & 15, 4), set(1, (v >> 4) & 15, 4), set(2, v & 15, 4), set(3, v >> 12, 4);
    } else if (t == kPixType1555) {
        const int32_t v = u16(i);
        set(0, (v >> 10) & 31, 5), set(1, (v >> 5) & 31, 5), set(2, v & 31, 5), set(3, v >> 15, 1);
    } else if (t == GL_UNSIGNED_BYTE && f == GL_RED) {
        set(0, p[i], 8);
    } else if (t == GL_UNSIGNED_BYTE && f == GL_ALPHA) {
        set(3, p[i], 8);
    } else if (t == GL_UNSIGNED_BYTE && f == kPixFormatLuminanceAlphaPair) {
        set(0, p[2 * i], 8), set(3, p[2 * i + 1], 8);
    } else {
        ADD_FAILURE() << "a layout the test does not decode: 0x" << std::hex << f << " 0x" << t;
    }
    return x;
}

// The channels an internal format keeps, by OpenGL's table of texture
// components: luminance and intensity take red, alpha takes alpha.
struct Target {
    const char* name;
    GLenum internal;
    bool keep[4];
};
constexpr Target kTargets[] = {
    {"RGBA8", GL_RGBA8, {true, true, true, true}},
    {"RGB8", GL_RGB8, {true, true, true, false}},
    {"RGB5 (5:6:5)", GL_RGB5, {true, true, true, false}},
    {"RGBA4 (4:4:4:4)", GL_RGBA4, {true, true, true, true}},
    {"RGB5_A1 (1:5:5:5)", GL_RGB5_A1, {true, true, true, true}},
    {"LUMINANCE8", GL_LUMINANCE8, {true, false, false, false}},
    {"INTENSITY8", GL_INTENSITY8, {true, false, false, false}},
    {"ALPHA8", GL_ALPHA8, {false, false, false, true}},
    {"LUMINANCE8_ALPHA8", GL_LUMINANCE8_ALPHA8, {true, false, false, true}},
};

// A 2 x 2 client image under the default unpack modes (alignment 4), in
// exactly the bytes OpenGL reads of it, and the four pixels it stands for
// (row 0 left, right, then row 1).
struct Source {
    const char* name;
    GLenum format, type;
    std::vector<uint8_t> bytes;
    Rgba pixels[4];
};

// Channel bytes whose top 4, 5 and 6 bits equal their rounded scaled
// values, so that every conversion rule gives one answer.
constexpr uint8_t kPixels[4][4] = {{255, 142, 0, 255}, {18, 255, 207, 126}, {0, 0, 0, 0}, {191, 58, 255, 142}};

template <typename T>
void Put(std::vector<uint8_t>& out, T v) {
    const size_t at = out.size();
    out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

std::vector<Source> Sources() {
    std::vector<Source> s;
    auto unit = [](uint8_t v) { return v / 255.0; };
    {
        Source x{"RGB / UNSIGNED_BYTE (rows padded to 8)", GL_RGB, GL_UNSIGNED_BYTE, {}, {}};
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k) x.bytes.push_back(kPixels[i][k]);
            if (i == 1) x.bytes.insert(x.bytes.end(), 2, 0xEE);
            x.pixels[i] = {{unit(kPixels[i][0]), unit(kPixels[i][1]), unit(kPixels[i][2]), 1.0}};
        }
        s.push_back(x);
    }
    {
        Source x{"BGRA / UNSIGNED_INT_8_8_8_8_REV", GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {}, {}};
        for (int i = 0; i < 4; ++i) {
            const uint8_t* q = kPixels[i];
            // The first component (blue) in the lowest byte of the word.
            Put<uint32_t>(x.bytes, uint32_t(q[2]) | uint32_t(q[1]) << 8 | uint32_t(q[0]) << 16 | uint32_t(q[3]) << 24);
            x.pixels[i] = {{unit(q[0]), unit(q[1]), unit(q[2]), unit(q[3])}};
        }
        s.push_back(x);
    }
    {
        Source x{"LUMINANCE_ALPHA / FLOAT", GL_LUMINANCE_ALPHA, GL_FLOAT, {}, {}};
        const float la[4][2] = {{1.0f, 1.0f}, {0.25f, 0.5f}, {0.0f, 0.0f}, {0.5f, 0.25f}};
        for (int i = 0; i < 4; ++i) {
            Put(x.bytes, la[i][0]);
            Put(x.bytes, la[i][1]);
            x.pixels[i] = {{la[i][0], la[i][0], la[i][0], la[i][1]}};
        }
        s.push_back(x);
    }
    {
        Source x{"RGB / UNSIGNED_SHORT_5_6_5", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {}, {}};
        const int f[4][3] = {{31, 32, 0}, {16, 63, 31}, {0, 0, 0}, {8, 16, 16}};
        for (int i = 0; i < 4; ++i) {
            Put<uint16_t>(x.bytes, uint16_t(f[i][0] << 11 | f[i][1] << 5 | f[i][2]));
            x.pixels[i] = {{f[i][0] / 31.0, f[i][1] / 63.0, f[i][2] / 31.0, 1.0}};
        }
        s.push_back(x);
    }
    {
        Source x{"LUMINANCE / UNSIGNED_BYTE (rows padded to 4)", GL_LUMINANCE, GL_UNSIGNED_BYTE, {}, {}};
        for (int i = 0; i < 4; ++i) {
            x.bytes.push_back(kPixels[i][0]);
            if (i == 1) x.bytes.insert(x.bytes.end(), 2, 0xEE);
            const double l = unit(kPixels[i][0]);
            x.pixels[i] = {{l, l, l, 1.0}};
        }
        s.push_back(x);
    }
    {
        Source x{"ABGR / UNSIGNED_SHORT", GL_ABGR_EXT, GL_UNSIGNED_SHORT, {}, {}};
        for (int i = 0; i < 4; ++i) {
            const uint8_t* q = kPixels[i];
            for (int k : {3, 2, 1, 0}) Put<uint16_t>(x.bytes, uint16_t(q[k] * 257));
            x.pixels[i] = {{unit(q[0]), unit(q[1]), unit(q[2]), unit(q[3])}};
        }
        s.push_back(x);
    }
    return s;
}

class ImageProcs : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
    }
    TexLevel* Level0() { return c()->textures.units[0].bound[kTexTarget2D]->levels[0]; }
    // Compares texel i of level 0 with what OpenGL makes of `want`.
    void ExpectTexel(int32_t i, const Rgba& want, const bool keep[4]) {
        const Texel got = Stored(Level0(), i);
        for (int ch = 0; ch < 4; ++ch) {
            if (!keep[ch]) continue;
            ASSERT_GE(got.c[ch], 0) << "channel " << ch << " has no room in the layout";
            EXPECT_EQ(got.c[ch], Field(want.c[ch], got.bits[ch])) << "texel " << i << ", channel " << ch;
        }
    }
};

// Every source layout into every internal format family: each stored texel
// holds the source pixel's channels as OpenGL converts them, rows stepped
// by the unpack alignment.
TEST_F(ImageProcs, EveryLayoutIsConvertedIntoEveryInternalFormat) {
    for (const Source& s : Sources()) {
        for (const Target& t : kTargets) {
            SCOPED_TRACE(testing::Message() << s.name << " into " << t.name);
            // The client image in a block of exactly its own size.
            const std::vector<uint8_t> image(s.bytes);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(t.internal), 2, 2, 0, s.format, s.type, image.data());
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            ASSERT_NE(Level0()->data, nullptr);
            for (int32_t i = 0; i < 4; ++i) ExpectTexel(i, s.pixels[i], t.keep);
        }
    }
}

// The high-precision layouts (with the float-texture capability): the
// level's texel i as four values in [0, 1], NaN for channels the layout
// has no room for, and the most a stored value may differ from the exact
// one (half of the layout's step; halves keep 10 mantissa bits).
struct Wide {
    double c[4];
    double tolerance[4];
};
double Half(uint16_t h) {
    const int exponent = (h >> 10) & 31, mantissa = h & 1023;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    if (exponent == 0) return sign * std::ldexp(mantissa, -24);
    return sign * std::ldexp(1024 + mantissa, exponent - 25);
}
Wide StoredWide(const TexLevel* r, int32_t i) {
    const auto* p = static_cast<const uint8_t*>(r->data);
    const GLenum f = r->format->storeFormat, t = r->format->storeType;
    Wide w;
    for (int k = 0; k < 4; ++k) w.c[k] = std::nan(""), w.tolerance[k] = 0.0;
    if (t == GL_UNSIGNED_INT_2_10_10_10_REV) {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        // The first component (blue) in the lowest bits.
        const double fields[4] = {double((v >> 20) & 1023), double((v >> 10) & 1023), double(v & 1023),
                                  double(v >> 30)};
        for (int k = 0; k < 4; ++k) {
            const double m = k == 3 ? 3.0 : 1023.0;
            w.c[k] = fields[k] / m;
            w.tolerance[k] = 0.5 / m + 1e-9;
        }
        return w;
    }
    // Where each stored component goes, in order.
    std::vector<int> channels;
    if (f == GL_RGBA) channels = {0, 1, 2, 3};
    else if (f == GL_BGRA) channels = {2, 1, 0, 3};
    else if (f == GL_RED) channels = {0};
    else if (f == GL_ALPHA) channels = {3};
    else if (f == kPixFormatLuminanceAlphaPair) channels = {0, 3};
    const size_t n = channels.size();
    for (size_t k = 0; k < n; ++k) {
        const int ch = channels[k];
        if (t == GL_FLOAT) {
            float v;
            std::memcpy(&v, p + 4 * (n * i + k), 4);
            w.c[ch] = v, w.tolerance[ch] = 1e-6;
        } else if (t == kPixTypeHalfFloat) {
            uint16_t v;
            std::memcpy(&v, p + 2 * (n * i + k), 2);
            w.c[ch] = Half(v), w.tolerance[ch] = 1.0 / 1024;
        } else if (t == GL_UNSIGNED_SHORT) {
            uint16_t v;
            std::memcpy(&v, p + 2 * (n * i + k), 2);
            w.c[ch] = v / 65535.0, w.tolerance[ch] = 0.5 / 65535 + 1e-9;
        } else {
            ADD_FAILURE() << "a layout the test does not decode: 0x" << std::hex << f << " 0x" << t;
        }
    }
    return w;
}

// With the float-texture capability the 16-bit, 10:10:10:2, half-float and
// float layouts take every source as OpenGL converts it.
TEST_F(ImageProcs, HighPrecisionLayoutsKeepTheConvertedValues) {
    c()->limits.floatTexturesSupported = 1;
    struct WideTarget {
        const char* name;
        GLenum internal;
        bool keep[4];
    };
    const WideTarget targets[] = {
        {"RGBA16", GL_RGBA16, {true, true, true, true}},
        {"RGB10_A2", GL_RGB10_A2, {true, true, true, true}},
        {"RGBA float 32", GL_RGBA_FLOAT32_KVL, {true, true, true, true}},
        {"RGBA float 16", GL_RGBA_FLOAT16_KVL, {true, true, true, true}},
        {"luminance-alpha float 32", GL_LUMINANCE_ALPHA_FLOAT32_KVL, {true, false, false, true}},
        {"intensity float 16", GL_INTENSITY_FLOAT16_KVL, {true, false, false, false}},
        {"ALPHA16", GL_ALPHA16, {false, false, false, true}},
    };
    for (const Source& s : Sources()) {
        for (const WideTarget& t : targets) {
            SCOPED_TRACE(testing::Message() << s.name << " into " << t.name);
            const std::vector<uint8_t> image(s.bytes);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(t.internal), 2, 2, 0, s.format, s.type, image.data());
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            ASSERT_NE(Level0()->data, nullptr);
            for (int32_t i = 0; i < 4; ++i) {
                const Wide got = StoredWide(Level0(), i);
                for (int ch = 0; ch < 4; ++ch) {
                    if (!t.keep[ch]) continue;
                    EXPECT_NEAR(got.c[ch], s.pixels[i].c[ch], got.tolerance[ch])
                        << "texel " << i << ", channel " << ch;
                }
            }
        }
    }
}

// A 3D image's slices lie the image height apart, after the skipped ones.
TEST_F(ImageProcs, SlicesOfA3DImageFollowTheImageHeightAndSkips) {
    using TexImage3D = void(APIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                       const GLvoid*);
    const auto image3D = reinterpret_cast<TexImage3D>(icdLookupProc("glTexImage3D"));
    ASSERT_NE(image3D, nullptr);
    // Slices of 3 rows of 2 RGB pixels (rows padded to 8 bytes); the image
    // starts at slice 1 and has two slices of two rows each.
    constexpr int32_t kRowBytes = 8, kSliceBytes = 3 * kRowBytes;
    std::vector<uint8_t> image(kSliceBytes * 2 + kRowBytes + 6);
    for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<uint8_t>(k);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 3);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 1);
    image3D(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, image.data());
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const TexLevel* r = c()->textures.units[0].bound[kTexTarget3D]->levels[0];
    ASSERT_NE(r->data, nullptr);
    for (int32_t z = 0; z < 2; ++z)
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x) {
                const size_t at = size_t(kSliceBytes) * (1 + z) + size_t(kRowBytes) * y + 3 * x;
                const Texel t = Stored(r, (z * 2 + y) * 2 + x);
                EXPECT_EQ(t.c[0], image[at]) << x << ", " << y << ", " << z;
                EXPECT_EQ(t.c[1], image[at + 1]);
                EXPECT_EQ(t.c[2], image[at + 2]);
                EXPECT_EQ(t.c[3], 255);
            }
}

// Scale and bias apply to a texture image as they do to drawn pixels: after
// the expansion to RGBA, before the clamp to [0, 1].
TEST_F(ImageProcs, PixelTransferAppliesToTextureImages) {
    const uint8_t image[2][4] = {{51, 128, 255, 0}, {200, 0, 18, 255}};
    glPixelTransferf(GL_RED_SCALE, 2.0f);
    glPixelTransferf(GL_GREEN_BIAS, 0.25f);
    glPixelTransferf(GL_ALPHA_BIAS, 0.5f);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const bool all[4] = {true, true, true, true};
    ExpectTexel(0, {{102 / 255.0, 128 / 255.0 + 0.25, 1.0, 0.5}}, all);
    ExpectTexel(1, {{1.0, 0.25, 18 / 255.0, 1.0}}, all);
    // A luminance image takes the red scale and the green bias into its
    // three colour channels; the luminance texture keeps red.
    const uint8_t grey[2] = {51, 100};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 2, 1, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, grey);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const bool red[4] = {true, false, false, false};
    ExpectTexel(0, {{102 / 255.0, 0, 0, 0}}, red);
    ExpectTexel(1, {{200 / 255.0, 0, 0, 0}}, red);
    glPixelTransferf(GL_RED_SCALE, 1.0f);
    glPixelTransferf(GL_GREEN_BIAS, 0.0f);
    glPixelTransferf(GL_ALPHA_BIAS, 0.0f);
}

// Bytes OpenGL reads of a width x height image under the unpack modes: the
// skipped rows and pixels, whole rows to the last one, which ends at its
// last pixel (or bit).
size_t ClientBytes(GLenum format, GLenum type, int32_t width, int32_t height, int32_t rowLength, int32_t skipPixels,
                   int32_t skipRows, int32_t alignment) {
    const uint32_t components = pixComponentsPerFormat(format, type), element = pixBytesPerType(type);
    const int32_t length = rowLength ? rowLength : width;
    if (type == GL_BITMAP) {
        const size_t stride = (size_t(length) + 8 * size_t(alignment) - 1) / (8 * size_t(alignment)) * alignment;
        return stride * size_t(skipRows + height - 1) + (size_t(skipPixels) + width + 7) / 8;
    }
    const size_t pixel = size_t(components) * element;
    size_t stride = size_t(length) * pixel;
    if (element < size_t(alignment)) stride = (stride + alignment - 1) / alignment * alignment;
    return stride * size_t(skipRows + height - 1) + (size_t(skipPixels) + width) * pixel;
}

// Every format and type glTexImage2D takes, into every texel-format family
// a level may be kept in (blocks included), under skips, a row length,
// alignment 8 and swapped bytes, with and without the pixel transfer and
// its maps: a legal combination stores without an error and reads only the
// client bytes the modes describe (the image is a block of exactly that
// size, so a read past it shows under the sanitizer).
TEST_F(ImageProcs, EveryLegalCombinationStaysInsideTheClientImage) {
    constexpr GLenum kFormats[] = {GL_COLOR_INDEX, GL_RED,       GL_GREEN, GL_BLUE, GL_ALPHA,
                                   GL_RGB,         GL_RGBA,      GL_LUMINANCE, GL_LUMINANCE_ALPHA,
                                   GL_ABGR_EXT,    GL_BGR,       GL_BGRA,  GL_DEPTH_COMPONENT};
    constexpr GLenum kTypes[] = {GL_BYTE,
                                 GL_UNSIGNED_BYTE,
                                 GL_SHORT,
                                 GL_UNSIGNED_SHORT,
                                 GL_INT,
                                 GL_UNSIGNED_INT,
                                 GL_FLOAT,
                                 GL_BITMAP,
                                 GL_UNSIGNED_BYTE_3_3_2,
                                 GL_UNSIGNED_BYTE_2_3_3_REV,
                                 GL_UNSIGNED_SHORT_5_6_5,
                                 GL_UNSIGNED_SHORT_5_6_5_REV,
                                 GL_UNSIGNED_SHORT_4_4_4_4,
                                 GL_UNSIGNED_SHORT_4_4_4_4_REV,
                                 GL_UNSIGNED_SHORT_5_5_5_1,
                                 GL_UNSIGNED_SHORT_1_5_5_5_REV,
                                 GL_UNSIGNED_INT_8_8_8_8,
                                 GL_UNSIGNED_INT_8_8_8_8_REV,
                                 GL_UNSIGNED_INT_10_10_10_2,
                                 GL_UNSIGNED_INT_2_10_10_10_REV};
    constexpr GLenum kInternal[] = {GL_ALPHA8,        GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8, GL_INTENSITY8,
                                    GL_RGB5,          GL_RGBA4,      GL_RGB5_A1,           GL_RGB8,
                                    GL_RGBA8,         GL_RGBA16,     GL_LUMINANCE16,
                                    GL_COMPRESSED_RGBA, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24};
    auto packed = [](GLenum type) { return pixTypePairs(type); };
    constexpr int32_t kW = 5, kH = 3, kRowLength = 7, kSkipPixels = 2, kSkipRows = 1, kAlignment = 8;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, kRowLength);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, kSkipPixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, kSkipRows);
    glPixelStorei(GL_UNPACK_ALIGNMENT, kAlignment);
    // The pixel transfer off, scale and bias, then the colour and index maps
    // and an index shift as well.
    const GLfloat map[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    for (GLenum m = GL_PIXEL_MAP_I_TO_I; m <= GL_PIXEL_MAP_A_TO_A; ++m) glPixelMapfv(m, 4, map);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    uint32_t stored = 0;
    for (const int transfer : {0, 1, 2}) {
        glPixelTransferf(GL_RED_SCALE, transfer ? 3.0f : 1.0f);
        glPixelTransferf(GL_ALPHA_BIAS, transfer ? -0.5f : 0.0f);
        glPixelTransferi(GL_MAP_COLOR, transfer == 2);
        glPixelTransferi(GL_INDEX_SHIFT, transfer == 2 ? 2 : 0);
        for (const GLint swap : {0, 1}) {
            glPixelStorei(GL_UNPACK_SWAP_BYTES, swap);
            for (const GLenum format : kFormats) {
                for (const GLenum type : kTypes) {
                    for (const GLenum internal : kInternal) {
                        SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << format << ", type 0x" << type
                                                        << ", internal 0x" << internal << ", swap " << swap
                                                        << ", transfer " << transfer);
                        const PixelTypePairs pairs = packed(type);
                        const bool depthFormat = format == GL_DEPTH_COMPONENT;
                        const bool depthInternal = internal == GL_DEPTH_COMPONENT16 || internal == GL_DEPTH_COMPONENT24;
                        GLenum expected = GL_NO_ERROR;
                        if (pairs == PixelTypePairs::ColorIndex && format != GL_COLOR_INDEX) expected = GL_INVALID_ENUM;
                        else if ((pairs == PixelTypePairs::Rgb || pairs == PixelTypePairs::Rgba) &&
                                 !pixTypeTakesFormat(pairs, format))
                            expected = GL_INVALID_OPERATION;
                        else if (depthFormat != depthInternal) expected = GL_INVALID_OPERATION;
                        const size_t bytes =
                            ClientBytes(format, type, kW, kH, kRowLength, kSkipPixels, kSkipRows, kAlignment);
                        std::vector<uint8_t> image(bytes);
                        for (size_t k = 0; k < bytes; ++k) image[k] = static_cast<uint8_t>(k * 37 + 11);
                        // Only the legal calls read the image; the refused ones are told apart by their error.
                        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), 8, 4, 0, format, type, nullptr);
                        glGetError();
                        glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, kW, kH, format, type, image.data());
                        const GLenum subError = glGetError();
                        // A level kept as blocks takes only sub-images on block boundaries.
                        if (expected == GL_NO_ERROR && internal != GL_COMPRESSED_RGBA) {
                            EXPECT_EQ(subError, GLenum(GL_NO_ERROR)) << "sub-image";
                        }
                        std::vector<uint8_t> whole(ClientBytes(format, type, 8, 4, kRowLength, kSkipPixels, kSkipRows,
                                                               kAlignment));
                        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), 8, 4, 0, format, type, whole.data());
                        ASSERT_EQ(glGetError(), expected);
                        stored += expected == GL_NO_ERROR;
                    }
                }
            }
        }
    }
    glPixelTransferf(GL_RED_SCALE, 1.0f);
    glPixelTransferf(GL_ALPHA_BIAS, 0.0f);
    glPixelTransferi(GL_MAP_COLOR, 0);
    glPixelTransferi(GL_INDEX_SHIFT, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
    EXPECT_GT(stored, 3000u);
}

// ---- copies from the framebuffer -------------------------------------------------

// A current context on the host path whose back buffer (the read buffer) is
// 32 bpp host memory holding a pattern: window pixel (x, y) is
// R = 3x + y, G = 5y, B = x + 7y, A = 11x + 2y (each mod 256).
class CopyFromFramebuffer : public hlxtest::HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
        GLContext* k = context();
        int32_t w = 0, h = 0;
        gcDrawableSize(k, &w, &h);
        width_ = w, height_ = h;
        ASSERT_GT(w, 16);
        ASSERT_TRUE(hlxtest::UseHostBuffers(k, 32, w, h));
        // The buffers' extent, as the drawable's resize records it.
        k->drawable->bufferWidth = w;
        k->drawable->bufferHeight = h;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) Paint(x, y, AlphaByte(x, y) << 24 | Pattern(x, y));
        glReadBuffer(GL_BACK);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    static uint32_t Pattern(int32_t x, int32_t y) {
        return uint32_t((3 * x + y) & 255) << 16 | uint32_t((5 * y) & 255) << 8 | uint32_t((x + 7 * y) & 255);
    }
    // The alpha byte painted above the pattern.
    static uint32_t AlphaByte(int32_t x, int32_t y) { return uint32_t((11 * x + 2 * y) & 255); }
    // What a read of (x, y) gives as ARGB: the buffer's alpha where it has
    // alpha bits, else full.
    uint32_t Read(int32_t x, int32_t y) {
        const uint32_t a = context()->formatRecord.alphaMask ? AlphaByte(x, y) : 0xFFu;
        return a << 24 | Pattern(x, y);
    }
    // Window pixel (x, y), y counted upwards, as xRGB.
    void Paint(int32_t x, int32_t y, uint32_t xrgb) {
        const DrawableBuffer* b = context()->drawable->back;
        const int32_t row = gcDrawableFlipped(context()) ? height_ - 1 - y : y;
        std::memcpy(b->address + (static_cast<size_t>(row) * b->pitchPixels + x) * 4, &xrgb, 4);
    }
    TexLevel* Level0() { return context()->textures.units[0].bound[kTexTarget2D]->levels[0]; }
    // Texel i of level 0 as xRGB with its alpha byte above, for 8-bit layouts.
    uint32_t Texel8(int32_t i) {
        const Texel t = Stored(Level0(), i);
        return uint32_t(t.c[3]) << 24 | uint32_t(t.c[0]) << 16 | uint32_t(t.c[1]) << 8 | uint32_t(t.c[2]);
    }
    int32_t width_ = 0, height_ = 0;
};

// glCopyTexImage2D stores the framebuffer's pixels (alpha full where the
// buffer has no alpha bits); a 5:6:5 level keeps their top bits; a
// luminance level keeps red (not the sum a glReadPixels would give).
TEST_F(CopyFromFramebuffer, ACopiedImageEqualsThePixels) {
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 3, 5, 4, 2, 0);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(Texel8(j * 4 + i), Read(3 + i, 5 + j)) << i << ", " << j;

    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5, 10, 20, 2, 2, 0);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (int32_t k = 0; k < 4; ++k) {
        const uint32_t p = Pattern(10 + k % 2, 20 + k / 2);
        const Texel t = Stored(Level0(), k);
        EXPECT_EQ(t.c[0], Field((p >> 16) / 255.0, 5)) << k;
        EXPECT_EQ(t.c[1], Field(((p >> 8) & 255) / 255.0, 6)) << k;
        EXPECT_EQ(t.c[2], Field((p & 255) / 255.0, 5)) << k;
    }

    // A 1D level with a border: the image is its middle row, past the border texel.
    glCopyTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 7, 9, 6, 1);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const TexLevel* row = context()->textures.units[0].bound[kTexTarget1D]->levels[0];
    ASSERT_EQ(row->width, 6);
    ASSERT_EQ(row->height, 3);
    for (int32_t i = 0; i < 6; ++i) {
        const Texel t = Stored(row, 6 + i);
        const uint32_t got = uint32_t(t.c[3]) << 24 | uint32_t(t.c[0]) << 16 | uint32_t(t.c[1]) << 8 | uint32_t(t.c[2]);
        EXPECT_EQ(got, Read(7 + i, 9)) << i;
    }

    Paint(0, 0, 0x808080);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 0, 0, 1, 1, 0);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(Stored(Level0(), 0).c[0], 0x80) << "half-scale grey is 0.5 in a luminance texture";
}

// glCopyTexSubImage2D writes its rectangle at the offset and nothing else;
// a rectangle sticking out of the drawable writes only the texels whose
// pixels exist, in their places; the pixel zoom never applies to a copy,
// the pixel transfer does.
TEST_F(CopyFromFramebuffer, SubImagesLandAtTheirOffsetAndOnlyReadPixelsThatExist) {
    std::vector<uint8_t> fill(8 * 8 * 4, 0x5A);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, fill.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    auto expectLevel = [&](auto expected) {
        for (int32_t j = 0; j < 8; ++j)
            for (int32_t i = 0; i < 8; ++i)
                ASSERT_EQ(Texel8(j * 8 + i), expected(i, j)) << "texel " << i << ", " << j;
    };
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 30, 40, 3, 2);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    auto inside = [](int32_t i, int32_t j, int32_t x0, int32_t y0, int32_t w, int32_t h) {
        return i >= x0 && i < x0 + w && j >= y0 && j < y0 + h;
    };
    expectLevel([&](int32_t i, int32_t j) {
        return inside(i, j, 2, 1, 3, 2) ? Read(30 + i - 2, 40 + j - 1) : 0x5A5A5A5Au;
    });

    // From two columns left of the window and one row above its top: the
    // texels of those pixels keep what they held.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, fill.data());
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, -2, height_ - 3, 5, 4);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expectLevel([&](int32_t i, int32_t j) {
        const int32_t x = -2 + i - 1, y = height_ - 3 + j - 2;
        const bool copied = inside(i, j, 1, 2, 5, 4) && x >= 0 && y < height_;
        return copied ? Read(x, y) : 0x5A5A5A5Au;
    });

    // Zoomed and with the red channel halved: the zoom leaves the copy
    // alone, the scale halves red.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, fill.data());
    // Even reds, so that halving them is exact.
    auto evenRed = [&](int32_t i, int32_t j) {
        return (Read(100 + i, 50 + j) & 0xFF00FFFFu) | uint32_t(2 * (i + 8 * j)) << 16;
    };
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 8; ++i)
            Paint(100 + i, 50 + j, (AlphaByte(100 + i, 50 + j) << 24) | (evenRed(i, j) & 0xFFFFFFu));
    glPixelZoom(2.0f, -3.0f);
    glPixelTransferf(GL_RED_SCALE, 0.5f);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 100, 50, 8, 8);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glPixelZoom(1.0f, 1.0f);
    glPixelTransferf(GL_RED_SCALE, 1.0f);
    expectLevel([&](int32_t i, int32_t j) {
        return (evenRed(i, j) & 0xFF00FFFFu) | uint32_t(i + 8 * j) << 16;
    });
}

// A depth level copies the depth buffer: a cleared depth d is stored as
// d x 65535 rounded in a 16-bit depth texture.
TEST_F(CopyFromFramebuffer, ADepthLevelCopiesTheDepthBuffer) {
    for (const double depth : {0.25, 1.0, 0.0}) {
        SCOPED_TRACE(depth);
        glClearDepth(depth);
        glClear(GL_DEPTH_BUFFER_BIT);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 5, 6, 4, 2, 0);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const TexLevel* r = Level0();
        ASSERT_EQ(r->format->storeType, GLenum(GL_UNSIGNED_SHORT));
        for (int32_t i = 0; i < 8; ++i) {
            uint16_t v;
            std::memcpy(&v, static_cast<const uint8_t*>(r->data) + 2 * i, 2);
            EXPECT_EQ(v, Field(depth, 16)) << i;
        }
    }
}

// Rows are counted upwards from the window's bottom whichever way the
// drawable's memory runs: the same copy from a drawable stored the other
// way up gives the same texels, the clipped edge included.
TEST_F(CopyFromFramebuffer, BothRowOrdersGiveTheSameTexels) {
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "rows stored top-down" : "rows stored bottom-up");
        context()->drawable->flipY = flip;
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < 8; ++x) Paint(x, y, AlphaByte(x, y) << 24 | Pattern(x, y));
        std::vector<uint8_t> fill(4 * 4 * 4, 0x5A);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, fill.data());
        // Rows height - 2 and height - 1 exist, the two above do not.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, height_ - 2, 4, 4);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i < 4; ++i)
                EXPECT_EQ(Texel8(j * 4 + i), j < 2 ? Read(2 + i, height_ - 2 + j) : 0x5A5A5A5Au) << i << ", " << j;
    }
}

// Blocks cover whole 4 x 4 tiles and have no room for a border: a generic
// compressed request with a border is kept as plain texels of its base
// format, so every texel of a 6 x 6 bordered copy of a white framebuffer
// reads back white, through each entry that specifies a level. (Held as
// blocks, 20 of the 36 texels read back black.)
TEST_F(CopyFromFramebuffer, GenericCompressedLevelsWithABorderKeepEveryTexel) {
    context()->options.optTextureCompression = 1;
    ASSERT_TRUE(texS3tcEnabled(context())) << "a generic request would not be held as blocks anyway";
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) Paint(x, y, 0xFFFFFFFFu);
    glReadBuffer(GL_BACK);
    using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    static const std::vector<uint8_t> white(6 * 6 * 6 * 4, 0xFF);
    struct Case {
        const char* what;
        void (*specify)(GLenum internal);
        GLenum target;
        GLsizei texels;  // what glGetTexImage gives: the image with its border (a 1D level's one row)
    };
    const Case cases[] = {
        {"glCopyTexImage2D", [](GLenum f) { glCopyTexImage2D(GL_TEXTURE_2D, 0, f, 0, 0, 6, 6, 1); }, GL_TEXTURE_2D,
         36},
        {"glCopyTexImage1D", [](GLenum f) { glCopyTexImage1D(GL_TEXTURE_1D, 0, f, 0, 0, 6, 1); }, GL_TEXTURE_1D, 6},
        {"glTexImage2D",
         [](GLenum f) { glTexImage2D(GL_TEXTURE_2D, 0, GLint(f), 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, white.data()); },
         GL_TEXTURE_2D, 36},
        {"glTexImage1D",
         [](GLenum f) { glTexImage1D(GL_TEXTURE_1D, 0, GLint(f), 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, white.data()); },
         GL_TEXTURE_1D, 6},
        {"glTexImage3D",
         [](GLenum f) {
             reinterpret_cast<TexImage3D>(icdLookupProc("glTexImage3D"))(GL_TEXTURE_3D, 0, GLint(f), 6, 6, 6, 1,
                                                                         GL_RGBA, GL_UNSIGNED_BYTE, white.data());
         },
         GL_TEXTURE_3D, 216},
    };
    for (const Case& k : cases) {
        for (const GLenum internal : {GLenum(GL_COMPRESSED_RGB), GLenum(GL_COMPRESSED_RGBA)}) {
            SCOPED_TRACE(testing::Message() << k.what << ", internal 0x" << std::hex << internal);
            k.specify(internal);
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            GLint compressed = -1, format = 0;
            glGetTexLevelParameteriv(k.target, 0, GL_TEXTURE_COMPRESSED, &compressed);
            glGetTexLevelParameteriv(k.target, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
            EXPECT_EQ(compressed, 0);
            EXPECT_EQ(GLenum(format), internal == GL_COMPRESSED_RGB ? GLenum(GL_RGB) : GLenum(GL_RGBA))
                << "the base format, as GL has it for an image no compressed format can hold";
            std::vector<uint8_t> texels(size_t(k.texels) * 4 + 4, 0x11);
            glGetTexImage(k.target, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            int32_t notWhite = 0;
            for (GLsizei i = 0; i < k.texels * 4; ++i) notWhite += texels[size_t(i)] != 0xFF;
            EXPECT_EQ(notWhite, 0) << "components of the " << k.texels << " texels that are not white";
            EXPECT_EQ(texels[size_t(k.texels) * 4], 0x11) << "nothing past the image";
        }
    }
}

}  // namespace
