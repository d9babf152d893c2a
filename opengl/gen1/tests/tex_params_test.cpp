// The first generation's texture parameters and environment through the
// gl* exports: the control word behind a texture object, the border colour
// by format, LOD-bias codes, the combine words of the fixed modes and of
// GL_COMBINE, and a textured triangle reaching the chip with its texture
// registers and its upload.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/dispatch/cell.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/gen1/tex_params.h"
#include "opengl/gen1/tex_storage.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/proc_address.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/shared_heap.h"
#include "opengl/textures/textures.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;

void ActiveTexture(GLenum unit) {
    reinterpret_cast<void (*)(GLenum)>(icdLookupProc("glActiveTextureARB"))(unit);
}

std::vector<uint32_t> gFlushed;

class Gen1TexParams : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        c()->options.lodBias = 0.0f;
        c()->options.anisotropyEnabled = 0;
        // Levels keep the layout asked for.
        c()->options.textureAutoCompress = 0;
        gFlushed.clear();
    }
    // A 4 x 4 image of `format` bound to `unit`'s 2D target and enabled.
    TexObject* Texture(GLenum unit, GLenum format, GLenum mode = GL_MODULATE) {
        ActiveTexture(unit);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const std::vector<uint8_t> texels(4 * 4 * 4, 0x80);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), 4, 4, 0, format, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(mode));
        glEnable(GL_TEXTURE_2D);
        return texObjectForTarget(c(), GL_TEXTURE_2D);
    }
    static uint32_t Control(TexObject* t) { return gen1TexHw(t)->words[0]; }
    static void Validate() {
        glBegin(GL_TRIANGLES);
        glEnd();
    }
    // The chip draws into the back buffer: its surface is described.
    void DescribeBackBuffer() {
        static uint32_t backStorage[16];
        c()->hwValidation.buffers.back = HwSurface{backStorage, 64};
        c()->backend.pickBufferProcs(c());
    }
};

TEST_F(Gen1TexParams, CodesOfWrapsFiltersAndLodBias) {
    struct Wrap {
        GLenum mode;
        uint32_t code;
    } const wraps[] = {{GL_REPEAT, 0}, {0x8370, 1}, {GL_CLAMP_TO_EDGE, 2}, {0x6081, 3}, {0x8743, 3},
                       {0x6080, 7},   {0x8742, 7}, {GL_CLAMP, 6},         {GL_CLAMP_TO_BORDER, 6}};
    for (const Wrap& w : wraps) EXPECT_EQ(gen1TexWrapCode(w.mode), w.code) << std::hex << w.mode;
    struct Filter {
        GLenum filter;
        uint32_t plain, anisotropic;
    } const filters[] = {{GL_NEAREST, 0, 8},
                         {GL_LINEAR, 1, 9},
                         {GL_NEAREST_MIPMAP_NEAREST, 2, 10},
                         {GL_LINEAR_MIPMAP_NEAREST, 3, 11},
                         {GL_NEAREST_MIPMAP_LINEAR, 6, 10},
                         {GL_LINEAR_MIPMAP_LINEAR, 7, 11}};
    for (const Filter& f : filters) {
        EXPECT_EQ(gen1TexMinFilterCode(f.filter, false), f.plain) << std::hex << f.filter;
        EXPECT_EQ(gen1TexMinFilterCode(f.filter, true), f.anisotropic) << std::hex << f.filter;
    }
    // 127 at or above 1.0, 129 at or below -1.0, else trunc(x * 127 + 1),
    // as an 8-bit two's-complement code.
    struct Lod {
        float bias;
        uint32_t code;
    } const lods[] = {{0.5f, 64},  {-2.0f, 129}, {1.0f, 127},         {3.0f, 127},
                      {-1.0f, 129}, {0.0f, 1},   {-0.5f, 194},        {std::nanf(""), 1}};
    for (const Lod& l : lods) EXPECT_EQ(gen1TexLodBiasCode(l.bias), l.code) << l.bias;
}

// The control word as glTexParameter leaves it.
TEST_F(Gen1TexParams, ControlWordFollowsTheParameters) {
    TexObject* t = Texture(GL_TEXTURE0, GL_RGBA);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4.0f);
    // Anisotropic trilinear: code 11, the texture's degree 2 (log2 of 4).
    EXPECT_EQ((Control(t) >> 1) & 0xF, 11u);
    EXPECT_EQ((Control(t) >> 5) & 0x7, 2u);
    EXPECT_EQ(Control(t) & 1, 1u);
    // Bit 31 follows the last wrap set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    EXPECT_EQ((Control(t) >> 23) & 7, 6u);
    EXPECT_NE(Control(t) & 0x80000000u, 0u);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    EXPECT_EQ((Control(t) >> 27) & 7, 0u);
    EXPECT_EQ(Control(t) & 0x80000000u, 0u);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, 0x8370);
    EXPECT_EQ(gen1TexHw(t)->words[134], 1u);
    // The forced-anisotropy option stands in for a texture without a degree.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
    c()->options.anisotropyEnabled = 1;
    c()->options.maxAnisotropy = 8.0f;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    EXPECT_EQ((Control(t) >> 1) & 0xF, 8u);
    EXPECT_EQ((Control(t) >> 5) & 0x7, 3u);
    c()->options.anisotropyEnabled = 0;
    // A cube map takes the texel filter of its mipmap filter alone.
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ((Control(texObjectForTarget(c(), GL_TEXTURE_CUBE_MAP)) >> 1) & 0xF, 1u);
}

// A new texture object's control word is rebuilt from the defaults:
// linear magnification (bit 0), GL_NEAREST_MIPMAP_LINEAR (code 6 in bits
// 1-4), repeating wraps, no border bit; drawing into a pbuffer adds bit 8.
TEST_F(Gen1TexParams, NewTexturesStartFromTheDefaultControlWord) {
    GLuint names[2] = {};
    glGenTextures(2, names);
    glBindTexture(GL_TEXTURE_2D, names[0]);
    EXPECT_EQ(Control(texObjectForTarget(c(), GL_TEXTURE_2D)), 0xDu);
    ASSERT_NE(c()->drawable, nullptr);
    ASSERT_NE(c()->drawable->owner, nullptr);
    const int32_t kind = c()->drawable->owner->dcKind;
    c()->drawable->owner->dcKind = kDcPbuffer;
    glBindTexture(GL_TEXTURE_2D, names[1]);
    EXPECT_EQ(Control(texObjectForTarget(c(), GL_TEXTURE_2D)), 0x10Du);
    c()->drawable->owner->dcKind = kind;
}

// Word 3 by the base level's TexelFormat id, from border (0.75, 0.25, 0.125,
// 0.5): packed 0x7FBF3F1F.
TEST_F(Gen1TexParams, BorderColourByFormat) {
    TexObject* t = Texture(GL_TEXTURE0, GL_RGBA);
    const GLfloat border[4] = {0.75f, 0.25f, 0.125f, 0.5f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    const uint32_t packed = t->params.borderColorPacked;
    ASSERT_EQ(packed, 0x7FBF3F1Fu);
    struct Case {
        int32_t id;
        uint32_t word;
    } const cases[] = {
        {0, 0xFFBFBFBF},  // luminance: opaque, R everywhere
        {1, 0x7F000000},  // alpha alone
        {2, 0xBFBFBFBF},  // intensity: R in all four
        {3, 0x7FBFBFBF},  // luminance-alpha
        {4, 0xFFBF3F1F},  // opaque
        {8, 0xFFBF3F1F},
        {11, 0xFFBF3F1F},
        {14, 0x00BF3F00},  // the two middle bytes
        {5, 0x7FBF3F1F},   // as it is
        {7, 0x7FBF3F1F},
    };
    for (const Case& k : cases) {
        t->levels[0]->formatId = k.id;
        gen1TexSetBorderColor(packed, t);
        EXPECT_EQ(gen1TexHw(t)->words[3], k.word) << "id " << k.id;
    }
}

// A unit's LOD bias: the context's and the unit's, coded per unit.
TEST_F(Gen1TexParams, LodBiasCodePerUnit) {
    ActiveTexture(GL_TEXTURE1);
    glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 0.5f);
    EXPECT_EQ(b()->lodBiasCode[1], 64u);
    EXPECT_EQ(b()->lodBiasCode[0], 1u) << "no bias: trunc(1.0)";
    glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, -2.0f);
    EXPECT_EQ(b()->lodBiasCode[1], 129u);
    c()->options.lodBias = 0.75f;
    glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 0.25f);
    EXPECT_EQ(b()->lodBiasCode[1], 127u);
}

// GL_COMBINE state into the unit's two words (arguments, inverts, fixed and
// scale bits; the output bits checked once).
TEST_F(Gen1TexParams, CombineTranslation) {
    struct Arg {
        GLenum source, operand;
    };
    struct Case {
        const char* what;
        GLenum unit, format, function;
        Arg args[3];
        float scale;
        uint32_t color;  // bits 0-22
    } const cases[] = {
        {"modulate texture by previous on unit 1", GL_TEXTURE1, GL_RGB, GL_MODULATE,
         {{GL_TEXTURE, GL_SRC_COLOR}, {GL_PREVIOUS, GL_SRC_COLOR}, {GL_PREVIOUS, GL_SRC_COLOR}}, 1.0f, 12 | 2 << 5},
        {"an alpha texture has no colour", GL_TEXTURE0, GL_ALPHA, GL_MODULATE,
         {{GL_TEXTURE, GL_SRC_COLOR}, {GL_PRIMARY_COLOR, GL_SRC_COLOR}, {GL_PREVIOUS, GL_SRC_COLOR}}, 1.0f, 4 << 5},
        {"replace by one minus the constant's alpha", GL_TEXTURE0, GL_RGB, GL_REPLACE,
         {{GL_CONSTANT, GL_ONE_MINUS_SRC_ALPHA}, {GL_PREVIOUS, GL_SRC_COLOR}, {GL_PREVIOUS, GL_SRC_COLOR}}, 2.0f,
         9 << 10 | 1 << 17 | 1 << 21},
        {"interpolate", GL_TEXTURE0, GL_RGB, GL_INTERPOLATE,
         {{GL_TEXTURE0, GL_SRC_COLOR}, {GL_PREVIOUS, GL_SRC_COLOR}, {GL_PRIMARY_COLOR, GL_SRC_COLOR}}, 4.0f,
         10 << 5 | 2 | 4 << 10 | 1 << 18 | 1 << 19 | 1 << 22},
        {"add one: the invert flips", GL_TEXTURE0, GL_RGB, GL_ADD,
         {{GL_TEXTURE0, GL_SRC_COLOR}, {GL_ONE, GL_SRC_COLOR}, {GL_PREVIOUS, GL_SRC_COLOR}}, 1.0f,
         10 | 1 << 17 | 1 << 16},
        {"dot3 on unit 2 reads unit 2's texture", GL_TEXTURE2, GL_RGB, GL_DOT3_RGB,
         {{GL_TEXTURE, GL_SRC_COLOR}, {GL_TEXTURE1, GL_ONE_MINUS_SRC_COLOR}, {GL_PREVIOUS, GL_SRC_COLOR}}, 1.0f,
         14 | 12 << 5 | 1 << 16 | 1 << 20 | 1 << 22},
        {"modulate-signed-add puts its third argument in the middle field", GL_TEXTURE0, GL_RGB,
         GL_MODULATE_SIGNED_ADD_KVL,
         {{GL_TEXTURE, GL_SRC_ALPHA}, {GL_PRIMARY_COLOR, GL_ONE_MINUS_SRC_COLOR}, {GL_CONSTANT, GL_SRC_COLOR}}, 1.0f,
         11 | 4 << 10 | 1 << 17 | 8 << 5 | 1 << 19},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Texture(k.unit, k.format, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(k.function));
        constexpr GLenum kSources[3] = {GL_SOURCE0_RGB, GL_SOURCE1_RGB, GL_SOURCE2_RGB};
        constexpr GLenum kOperands[3] = {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB};
        for (int i = 0; i < 3; ++i) {
            glTexEnvi(GL_TEXTURE_ENV, kSources[i], GLint(k.args[i].source));
            glTexEnvi(GL_TEXTURE_ENV, kOperands[i], GLint(k.args[i].operand));
        }
        glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, k.scale);
        const uint32_t u = k.unit - GL_TEXTURE0;
        Validate();
        EXPECT_EQ(shadow().unit[u][3] & 0x7FFFFF, k.color);
        EXPECT_EQ(shadow().unit[u][3] & 0x7800000, 0x800000u);
        glDisable(GL_TEXTURE_2D);
    }
    // A luminance texture has no alpha: the field reads zero inverted (one).
    Texture(GL_TEXTURE0, GL_LUMINANCE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1);
    Validate();
    EXPECT_EQ(shadow().unit[0][4] & 0x7FFFFF, 1u << 17);
    // GL_DOT3_RGBA marks the alpha word too.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGBA);
    Validate();
    EXPECT_EQ(shadow().unit[0][4] & (1u << 22 | 1u << 12), 1u << 22 | 1u << 12);
}

TEST_F(Gen1TexParams, BumpMatrixRows) {
    struct Case {
        float x, y;
        uint32_t word;
    } const cases[] = {
        {0.0f, 0.0f, 0x8000000},
        {1.0f, 0.0f, 0x09000000},    // 512 overflows 9 bits: exponent 1, 256
        {-0.5f, 0.25f, 0x05000080},  // exponent -1, then 0 after the halving; x negative
        {0.75f, 0.0f, 0x01800000},   // 384 fits: exponent 0
        {INFINITY, std::nanf(""), 0x8000000},  // no finite value: as zero
    };
    for (const Case& k : cases) EXPECT_EQ(gen1PackBumpMatrixRow(k.x, k.y), k.word) << k.x << ", " << k.y;
}

// GL_COMBINE alpha state into the unit's alpha word: 4-bit argument fields,
// the same invert and fixed bits as the colour word, its own scale and
// output selector.
TEST_F(Gen1TexParams, AlphaCombineTranslation) {
    struct Arg {
        GLenum source, operand;
    };
    struct Case {
        const char* what;
        GLenum unit, function;
        Arg args[3];
        float scale;
        GLenum output;
        uint32_t alpha;
    } const cases[] = {
        {"modulate primary by one: the invert flips", GL_TEXTURE0, GL_MODULATE,
         {{GL_PRIMARY_COLOR, GL_SRC_ALPHA}, {GL_ONE, GL_SRC_ALPHA}, {GL_PREVIOUS, GL_SRC_ALPHA}}, 2.0f, 0,
         0x800000 | 2 | 1 << 16 | 1 << 21},
        {"interpolate on unit 1, its own texture in the middle field", GL_TEXTURE1, GL_INTERPOLATE,
         {{GL_TEXTURE, GL_SRC_ALPHA}, {GL_CONSTANT, GL_ONE_MINUS_SRC_ALPHA}, {GL_PREVIOUS, GL_SRC_ALPHA}}, 4.0f,
         GL_TEXTURE2, 0x4800000 | 6 << 4 | 4 | 1 << 15 | 1 << 8 | 1 << 18 | 1 << 19 | 1 << 22},
        {"subtract the third unit from fog", GL_TEXTURE0, GL_SUBTRACT,
         {{GL_FOG, GL_SRC_ALPHA}, {GL_TEXTURE2, GL_SRC_ALPHA}, {GL_PREVIOUS, GL_SRC_ALPHA}}, 1.0f, GL_TEXTURE0,
         0x1800000 | 3 | 7 << 8 | 1 << 16 | 1 << 18},
        {"modulate-add: third argument in the middle field", GL_TEXTURE0, GL_MODULATE_ADD_KVL,
         {{GL_PRIMARY_COLOR, GL_SRC_ALPHA}, {GL_TEXTURE0, GL_SRC_ALPHA}, {GL_CONSTANT, GL_ONE_MINUS_SRC_ALPHA}}, 1.0f,
         0, 0x800000 | 2 | 5 << 8 | 4 << 4 | 1 << 16},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Texture(k.unit, GL_RGBA, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GLint(k.function));
        constexpr GLenum kSources[3] = {GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA, GL_SOURCE2_ALPHA};
        constexpr GLenum kOperands[3] = {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA};
        for (int i = 0; i < 3; ++i) {
            glTexEnvi(GL_TEXTURE_ENV, kSources[i], GLint(k.args[i].source));
            glTexEnvi(GL_TEXTURE_ENV, kOperands[i], GLint(k.args[i].operand));
        }
        glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, k.scale);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_OUTPUT_ALPHA_KVLX, GLint(k.output));
        ASSERT_EQ(glGetError(), 0u);
        Validate();
        EXPECT_EQ(shadow().unit[k.unit - GL_TEXTURE0][4], k.alpha);
        glDisable(GL_TEXTURE_2D);
    }
}

// The bump environment on the board's bump unit: the enable word names the
// unit it perturbs, the matrix goes in two packed rows, and leaving the
// environment clears the enable bits.
TEST_F(Gen1TexParams, BumpEnvironmentMarksTheEnableWordAndPacksTheMatrix) {
    auto bumpMatrix =
        reinterpret_cast<void (*)(GLenum, const GLfloat*)>(c()->currentDispatch->cells[kSlot_TexBumpParameterfvKVL]);
    Texture(GL_TEXTURE2, GL_RGB, GL_COMBINE);
    const GLfloat m[4] = {1.0f, 0.0f, -0.5f, 0.25f};
    bumpMatrix(GL_BUMP_ROT_MATRIX_KVL, m);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(GL_BUMP_ENVMAP_KVL));
    glTexEnvi(GL_TEXTURE_ENV, GL_BUMP_TARGET_KVL, GL_TEXTURE1);
    ASSERT_EQ(glGetError(), 0u);
    Validate();
    // Bit 26, and unit 1 in bits 27-28.
    EXPECT_EQ(shadow().enableControl & 0x1C000000u, 0x4000000u | 1u << 27);
    // Only the function's fixed bit: no arguments, no dot-product scale.
    EXPECT_EQ(shadow().unit[2][3], 0x800000u | 1u << 11);
    // Rows (1, 0) and (-0.5, 0.25), worked as in BumpMatrixRows.
    EXPECT_EQ(b()->bumpMatrixWords[0], 0x09000000u);
    EXPECT_EQ(b()->bumpMatrixWords[1], 0x05000080u);
    EXPECT_EQ(b()->bumpStateDirty, 1u);
    glTexEnvi(GL_TEXTURE_ENV, GL_BUMP_TARGET_KVL, GL_TEXTURE2);
    Validate();
    EXPECT_EQ(shadow().enableControl & 0x1C000000u, 0x4000000u | 2u << 27);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    Validate();
    EXPECT_EQ(shadow().enableControl & 0x1C000000u, 0u);
}

// The fixed environment modes take the unit's words from its table, by
// mode row (alpha five rows below) and base-format column; the unit's
// enable bit carries the mipmapping form when the filter samples a chain,
// and a unit turned off clears both.
TEST_F(Gen1TexParams, FixedModesTakeTheUnitsTableRow) {
    struct Case {
        GLenum unit, internal, format, mode;
        uint32_t color, alpha;
    } const cases[] = {
        {GL_TEXTURE0, GL_ALPHA, GL_ALPHA, GL_MODULATE, 0x800800, 0x800051},
        {GL_TEXTURE2, GL_RGBA, GL_RGBA, GL_DECAL, 0x8C3DC2, 0x800100},
        {GL_TEXTURE0, GL_INTENSITY, GL_LUMINANCE, GL_BLEND, 0x8C2902, 0x8C0541},
        {GL_TEXTURE1, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_ADD, 0x813002, 0x800061},
        {GL_TEXTURE2, GL_LUMINANCE, GL_LUMINANCE, GL_REPLACE, 0x803800, 0x800100},
        {GL_TEXTURE1, GL_RGB, GL_RGB, GL_BLEND, 0x8C3102, 0x800100},
    };
    const std::vector<uint8_t> texels(4 * 4 * 4, 0x80);
    for (const Case& k : cases) {
        const uint32_t u = k.unit - GL_TEXTURE0;
        SCOPED_TRACE(testing::Message() << "unit " << u << " mode 0x" << std::hex << k.mode << " internal 0x"
                                        << k.internal);
        TexObject* t = Texture(k.unit, GL_RGBA, k.mode);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(k.internal), 4, 4, 0, k.format, GL_UNSIGNED_BYTE, texels.data());
        ASSERT_EQ(glGetError(), 0u);
        Validate();
        EXPECT_EQ(shadow().unit[u][3], k.color);
        EXPECT_EQ(shadow().unit[u][4], k.alpha);
        EXPECT_EQ(shadow().enableControl & (0x1010u << u), 0x10u << u) << "linear filter: no chain";
        // A complete chain under a mipmap filter.
        glTexImage2D(GL_TEXTURE_2D, 1, GLint(k.internal), 2, 2, 0, k.format, GL_UNSIGNED_BYTE, texels.data());
        glTexImage2D(GL_TEXTURE_2D, 2, GLint(k.internal), 1, 1, 0, k.format, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        Validate();
        EXPECT_EQ(shadow().enableControl & (0x1010u << u), 0x1010u << u);
        EXPECT_EQ(shadow().unit[u][2], gen1TexHw(t)->words[0]);
        glDisable(GL_TEXTURE_2D);
        Validate();
        EXPECT_EQ(shadow().enableControl & (0x1010u << u), 0u);
    }
}

TEST_F(Gen1TexParams, ValidateTextureUnitWritesTheFilterWordAlone) {
    for (uint32_t u = 0; u < 3; ++u) {
        shadow().unit[u][2] = 0xA0 + u;
        const uint32_t* mark = Mark();
        EXPECT_EQ(gen1ValidateTextureUnit(c(), u), 1u);
        const auto w = Since(mark).writes();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0], (std::pair<uint32_t, uint32_t>{0x717 + 6 * u, 0xA0 + u}));
    }
}

// Two textured units through the exports: the triangle stays on the chip,
// the levels go by blit, and the state block carries each unit's words.
TEST_F(Gen1TexParams, TexturedTriangleReachesTheChip) {
    c()->backend.flushHookB = [](GLContext* k, uint32_t* end) { gFlushed.insert(gFlushed.end(), k->cb.start, end); };
    DescribeBackBuffer();
    TexObject* rgb = Texture(GL_TEXTURE0, GL_RGB, GL_MODULATE);
    TexObject* rgba = Texture(GL_TEXTURE1, GL_RGBA, GL_REPLACE);
    ActiveTexture(GL_TEXTURE0);
    const uint32_t* mark = Mark();
    const size_t flushedBefore = gFlushed.size();
    glBegin(GL_TRIANGLES);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, 0);
    glEnd();
    EXPECT_EQ(b()->hostPathReason, 0);
    EXPECT_EQ(c()->hwValidation.useHostRaster, 0);
    std::vector<uint32_t> words;
    if (gFlushed.size() > flushedBefore) {
        words.assign(gFlushed.begin() + ptrdiff_t(flushedBefore), gFlushed.end());
        words.insert(words.end(), c()->cb.start, c()->cb.cursor);
    } else {
        words.assign(mark, const_cast<const uint32_t*>(c()->cb.cursor));
    }
    const Gen1Stream s = hlxtest::DecodeGen1(words.data(), words.size());
    // Unit 0 RGB in GL_MODULATE, unit 1 RGBA in GL_REPLACE.
    EXPECT_EQ(s.last(0x718), 0x800142u) << s.text();
    EXPECT_EQ(s.last(0x719), 0x800100u);
    EXPECT_EQ(s.last(0x71E), 0x803000u);
    EXPECT_EQ(s.last(0x71F), 0x800600u);
    EXPECT_EQ(s.last(0x70E) & 0x30, 0x30u);
    // Each unit's format and filter words from its texture's words.
    EXPECT_EQ(s.last(0x716), gen1TexHw(rgb)->words[1]);
    EXPECT_EQ(s.last(0x716) & 0x800000FFu, 0x80000046u);
    EXPECT_EQ(s.last(0x71C), gen1TexHw(rgba)->words[1]);
    EXPECT_EQ(s.last(0x717), gen1TexHw(rgb)->words[0]);
    // Both 4 x 4 levels were sent by blit.
    size_t blits = 0;
    for (const auto& [reg, value] : s.writes()) blits += reg == 0x51B && (value & ~0xF00u) == 0x53CC30FFu;
    EXPECT_EQ(blits, 2u);
    EXPECT_GE(s.count(Gen1Item::Inline) + s.count(Gen1Item::Draw), 1u);
}

}  // namespace

namespace {

// A texture left without video memory (here: the chip cannot reach the
// draw buffer, so the validation gives it none) is never handed to the
// chip with empty words: the draw takes the host path.
TEST_F(Gen1TexParams, TextureWithoutVideoMemoryDrawsOnTheHost) {
    TexObject* t = Texture(GL_TEXTURE0, GL_RGBA, GL_MODULATE);
    Validate();
    ASSERT_EQ(t->residency ? t->residency->contentState : 0u, 0u);
    EXPECT_EQ(b()->hostPathReason, 1);
    DescribeBackBuffer();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_2D);
    Validate();
    EXPECT_NE(t->residency ? t->residency->contentState : 0u, 0u);
    // The host pass gave the copy; the next change finds the chip's road.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_2D);
    Validate();
    EXPECT_EQ(b()->hostPathReason, 0);
}

}  // namespace
