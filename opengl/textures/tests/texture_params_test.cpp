// glTexParameter*, glTexEnv* and the bump matrix through the GL entries of
// a current context: what each accepts and refuses, what it stores, the
// state words it writes and the generation setters and marks it makes, and
// what the environment queries read back.
#include <gtest/gtest.h>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/textures/texture_units.h"

namespace {

// Runs texture parameter and environment calls on a context started afresh for the test, then
// checks the outcome from several sides: the GL error, the value a query returns, and fields read
// straight from the context through c(). Entries such as active texture and the bump calls are
// reached through slots of the current dispatch table. State builds up within a test, so later
// rows and checks often rest on what earlier calls left. Tests of validation marks clear them just
// before the call under test, and backend hooks are replaced by small lambdas that record what
// they saw.
class TextureParams : public hlxtest::GlEntryTest {
protected:
    // The base fixture has to be set up before Start. A fatal failure here makes gtest skip the
    // test body, so the tests use c() without checking it.
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
    }
    // The slot is looked up in the current dispatch table on each call. The cast checks nothing,
    // so F must match the entry's real signature exactly.
    template <typename F>
    F Cell(uint32_t slot) {
        return reinterpret_cast<F>(c()->currentDispatch->cells[slot]);
    }
    // The result starts at -1, so a query that writes nothing is not mistaken for a stored 0. An
    // error raised by the query stays pending for the next glGetError.
    GLint Param(GLenum target, GLenum pname) {
        GLint v = -1;
        glGetTexParameteriv(target, pname, &v);
        return v;
    }
    GLint Env(GLenum pname) {
        GLint v = -1;
        glGetTexEnviv(GL_TEXTURE_ENV, pname, &v);
        return v;
    }
    // Reads index 0 of the state words whichever unit is active, so it suits only tests that
    // change unit 0.
    uint32_t Word(int k) { return c()->textures.stateWords[0][k]; }
    void ActiveTexture(GLenum unit) { Cell<void (*)(GLenum)>(kSlot_ActiveTexture)(unit); }
};

}  // namespace

// Each row: one call and the error it must raise; a refused call leaves the
// parameter as it was.
TEST_F(TextureParams, ParameterMatrix) {
    glBindTexture(GL_TEXTURE_RECTANGLE_KVL, 3);
    struct Row {
        const char* what;
        GLenum target, pname;
        GLint value;
        GLenum error;
        // -1 marks rows where no read follows, such as an unknown name or target, where the query
        // could raise an error of its own and upset the next row.
        GLint reads;  // the parameter afterwards
    };
    // The rows run in order on shared state. The first stores GL_CLAMP, so the refused GL_LINEAR
    // after it must still read GL_CLAMP; the refused GL_LESS must leave GL_LEQUAL before GL_GEQUAL
    // replaces it. 256 is non-zero but has a zero low byte, and is expected to be accepted and
    // read back as 0.
    const Row rows[] = {
        {"wrap repeat", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP, 0, GL_CLAMP},
        {"wrap, unknown", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_LINEAR, GL_INVALID_ENUM, GL_CLAMP},
        {"older mirror name", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x6080, 0, GLint(GL_MIRROR_CLAMP_KVL)},
        {"repeat on the rectangle", GL_TEXTURE_RECTANGLE_KVL, GL_TEXTURE_WRAP_S, GL_REPEAT, GL_INVALID_ENUM,
         GL_CLAMP_TO_EDGE},
        {"border clamp on the rectangle", GL_TEXTURE_RECTANGLE_KVL, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER, 0,
         GL_CLAMP_TO_BORDER},
        {"repeat on the proxy rectangle", GL_PROXY_TEXTURE_RECTANGLE_KVL, GL_TEXTURE_WRAP_S, GL_REPEAT, 0, GL_REPEAT},
        {"mipmaps on the rectangle", GL_TEXTURE_RECTANGLE_KVL, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR,
         GL_INVALID_ENUM, GL_NEAREST_MIPMAP_LINEAR},
        {"mag filter mipmapped", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR_MIPMAP_LINEAR, GL_INVALID_ENUM,
         GL_LINEAR},
        {"compare function less", GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LESS, GL_INVALID_ENUM, GL_LEQUAL},
        {"compare function gequal", GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL, 0, GL_GEQUAL},
        {"negative base level", GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, -1, GL_INVALID_VALUE, 0},
        {"base level on the rectangle", GL_TEXTURE_RECTANGLE_KVL, GL_TEXTURE_BASE_LEVEL, 1, GL_INVALID_VALUE, 0},
        {"generate mipmap 256", GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 256, 0, 0},
        {"depth mode", GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_RGBA, GL_INVALID_ENUM, -1},
        {"unknown name", GL_TEXTURE_2D, GL_TEXTURE_WIDTH, 1, GL_INVALID_ENUM, -1},
        {"unknown target", 0x1234, GL_TEXTURE_WRAP_S, GL_REPEAT, GL_INVALID_ENUM, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        glTexParameteri(r.target, r.pname, r.value);
        // Reading the error also clears it, so each row is judged on its own call.
        EXPECT_EQ(glGetError(), r.error);
        if (r.reads != -1) {
            EXPECT_EQ(Param(r.target, r.pname), r.reads);
        }
    }
    const GLfloat color[4] = {1, 1, 1, 1};
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, color[0]);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << "the scalar form takes no colour";
    // The error is read only after End, because glGetError is itself not allowed between glBegin
    // and glEnd. GL_REPEAT differs from the GL_CLAMP left by the table, so a write that slipped
    // through would show in the last check.
    Begin();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    End();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP);
}

TEST_F(TextureParams, BorderColourIsClampedAndPacked) {
    // Static because a lambda without captures can still reach it, and only such a lambda converts
    // to a plain function pointer.
    static uint32_t packed;
    // The hook takes the packed colour from the object, so the setter must have stored it before
    // calling the hook.
    c()->backend.setBorderColor = [](GLContext*, TexObject* t) { packed = t->params.borderColorPacked; };
    const GLfloat color[4] = {2.0f, 0.5f, -1.0f, 0.25f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, color);
    GLfloat back[4] = {};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, back);
    const GLfloat expected[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(back[k], expected[k]) << k;
    // The bytes are alpha, red, green, blue from the top, and fractions are cut off: 0.25 * 255 =
    // 63.75 gives 0x3F and 0.5 * 255 = 127.5 gives 0x7F. Red 2.0 is held to 1.0 (0xFF) and blue
    // -1.0 to 0.
    EXPECT_EQ(packed, 0x3FFF7F00u);
    c()->backend.setBorderColor = nullptr;
}

TEST_F(TextureParams, LevelRangeMarksOnlyAChange) {
    static int calls;
    // A static outlives one run of the test, so the count is reset in case the test is repeated in
    // the same process.
    calls = 0;
    c()->backend.setLevelRange = [](TexObject*) { ++calls; };
    c()->gl.en.textureEnables[0] |= 0x2;
    // Cleared after the enable bit is set, so that marks found later come from the parameter calls
    // alone.
    gcClearValidation(c());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(c()->validation.dirtyGroups, 0u) << "an unchanged base level marks nothing";
    TexObject* t = c()->textures.units[0].bound[kTexTarget2D];
    // Both are set by hand so that the fall to 0 can be seen; the sum checked below is 0 only when
    // both were cleared.
    t->baseComplete = t->mipmapComplete = 1;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 2);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Marked(VALIDATE_TEXTURE));
    EXPECT_EQ(c()->validation.sub.textureParamsDirty, 0x1u);
    EXPECT_EQ(t->baseComplete + t->mipmapComplete, 0) << "the range the bytes described moved";
    c()->backend.setLevelRange = nullptr;
}

TEST_F(TextureParams, ParametersWithStateWordsAndDerivedValues) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // In word 0, bit 19 follows the compare mode, bit 20 the fail value and bits 4 to 6 the depth
    // mode, where intensity is 5.
    EXPECT_NE(Word(0) & (1u << 19), 0u);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, 0.5f);
    EXPECT_NE(Word(0) & (1u << 20), 0u);
    glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
    EXPECT_EQ((Word(0) >> 4) & 0x7, 5u);
    TexObject* t = c()->textures.units[0].bound[kTexTarget2D];
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 2.0f);
    EXPECT_EQ(t->minLodScale, 16.0f);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, -64.0f);
    // This is the lowest finite float, expected here in place of a value worked out from -64.
    EXPECT_EQ(t->maxLodScale, -3.4028235e38f);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, -0.7f);
    // An integer query of -0.7 gives 0; rounding to nearest would give -1.
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD), 0) << "truncated";
    struct Row {
        float value;
        int32_t log2;
    };
    // The limit is fixed at 8 so the rows don't depend on the context's own. 0.5 counts as 1 and
    // gives log2 0, 16 is held to 8 and gives 3, and 4 gives 2.
    c()->limits.maxAnisotropy = 8;
    for (const Row& r : {Row{0.5f, 0}, Row{16.0f, 3}, Row{4.0f, 2}}) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, r.value);
        EXPECT_EQ(t->params.maxAnisotropyLog2, r.log2) << r.value;
    }
}

TEST_F(TextureParams, EnvironmentMatrix) {
    struct Row {
        const char* what;
        GLenum target, pname;
        GLfloat value;
        GLenum error;
    };
    // Enum values travel as floats here, which is exact because they are far below 2^24. The
    // accepted rows leave the state that the checks after the loop read: decal mode, RGB scale 4,
    // fog as alpha source 1 and coordinate replacement on unit 0.
    const Row rows[] = {
        {"decal", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL, 0},
        {"rgb scale 3", GL_TEXTURE_ENV, GL_RGB_SCALE, 3.0f, GL_INVALID_VALUE},
        {"rgb scale 4", GL_TEXTURE_ENV, GL_RGB_SCALE, 4.0f, 0},
        {"mode on the filter control", GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_ENV_MODE, GL_DECAL, GL_INVALID_ENUM},
        {"bias on the filter control", GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 0.5f, 0},
        {"replace on the sprite", GL_POINT_SPRITE, GL_COORD_REPLACE, 1.0f, 0},
        {"mode on the sprite", GL_POINT_SPRITE, GL_TEXTURE_ENV_MODE, GL_DECAL, GL_INVALID_ENUM},
        {"alpha combine dot3", GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_DOT3_RGB, GL_INVALID_ENUM},
        {"alpha source fog", GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_FOG, 0},
        {"rgb source fog", GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_FOG, GL_INVALID_ENUM},
        {"unknown target", 0x1234, GL_TEXTURE_ENV_MODE, GL_DECAL, GL_INVALID_ENUM},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        glTexEnvf(r.target, r.pname, r.value);
        EXPECT_EQ(glGetError(), r.error);
    }
    EXPECT_EQ(Env(GL_TEXTURE_ENV_MODE), GL_DECAL);
    // Word 0 keeps the mode in bits 1 to 3 and the RGB scale code in bits 11 and 12; word 1 keeps
    // alpha source 1 in bits 11 to 14.
    EXPECT_EQ((Word(0) >> 1) & 0x7, 3u) << "DECAL";
    EXPECT_EQ((Word(0) >> 11) & 0x3, 3u) << "scale 4";
    EXPECT_EQ(Env(GL_RGB_SCALE), 4);
    EXPECT_EQ((Word(1) >> 11) & 0xF, 14u) << "alpha source 1 fog";
    EXPECT_EQ(c()->textures.coordReplaceMask, 0x1u);
    const GLfloat color[4] = {1, 1, 1, 1};
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color[0]);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}

TEST_F(TextureParams, BiasIsClampedToTheGenerationsLimit) {
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_LOD_BIAS, 100.0f);
    GLfloat bias = 0;
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_LOD_BIAS, &bias);
    // The first check ties the clamp to the context's limit, the next pins that limit to 16. The
    // negative bias is then set through the filter control and read through GL_TEXTURE_ENV, so
    // both targets must reach one value.
    EXPECT_EQ(bias, c()->limits.maxLodBias);
    EXPECT_EQ(bias, 16.0f) << "Gen3";
    glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, -100.0f);
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_LOD_BIAS, &bias);
    EXPECT_EQ(bias, -16.0f);
}

// The bias is read back under the filter-control target the setter takes
// as well as under GL_TEXTURE_ENV, in both forms (the integer one truncated
// like the scales), from each unit's own record; no other name is read
// under the filter control.
TEST_F(TextureParams, LodBiasReadsBackThroughBothTargetsAndForms) {
    struct Row {
        uint32_t unit;
        GLenum setTarget;
        GLfloat bias;
    };
    // The two units end with their biases swapped: 2.0 and -1.5 after two rows, -1.5 and 2.0 after
    // four. A record shared between units, or kept apart for each target, would fail along the
    // way.
    const Row rows[] = {
        {0, GL_TEXTURE_FILTER_CONTROL_EXT, 2.0f},
        {1, GL_TEXTURE_FILTER_CONTROL_EXT, -1.5f},
        {0, GL_TEXTURE_ENV, -1.5f},
        {1, GL_TEXTURE_ENV, 2.0f},
    };
    GLfloat held[2] = {0.0f, 0.0f};  // each unit's bias so far
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "unit " << r.unit << " set to " << r.bias << " through 0x" << std::hex
                                        << r.setTarget);
        ActiveTexture(GL_TEXTURE0 + r.unit);
        glTexEnvf(r.setTarget, GL_TEXTURE_LOD_BIAS_EXT, r.bias);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        held[r.unit] = r.bias;
        // Both units are read after each write, so a write that leaks into the other unit is
        // caught at once.
        for (uint32_t unit : {0u, 1u}) {
            ActiveTexture(GL_TEXTURE0 + unit);
            for (GLenum target : {GLenum(GL_TEXTURE_FILTER_CONTROL_EXT), GLenum(GL_TEXTURE_ENV)}) {
                SCOPED_TRACE(testing::Message() << "unit " << unit << " read through 0x" << std::hex << target);
                GLfloat f = 99.0f;
                GLint i = 99;
                glGetTexEnvfv(target, GL_TEXTURE_LOD_BIAS_EXT, &f);
                EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
                glGetTexEnviv(target, GL_TEXTURE_LOD_BIAS_EXT, &i);
                EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
                EXPECT_EQ(f, held[unit]);
                // -1.5 must read as -1, where rounding down would give -2.
                EXPECT_EQ(i, GLint(held[unit])) << "truncated toward zero";
            }
        }
    }
    ActiveTexture(GL_TEXTURE0);
    // GL_TEXTURE_ENV takes the first two names, yet the filter control must refuse them. The 99
    // start values show whether a refused query still wrote its result.
    for (GLenum pname : {GLenum(GL_TEXTURE_ENV_MODE), GLenum(GL_RGB_SCALE), GLenum(GL_COORD_REPLACE_NV)}) {
        SCOPED_TRACE(testing::Message() << "pname 0x" << std::hex << pname);
        GLfloat f = 99.0f;
        GLint i = 99;
        glGetTexEnvfv(GL_TEXTURE_FILTER_CONTROL_EXT, pname, &f);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
        glGetTexEnviv(GL_TEXTURE_FILTER_CONTROL_EXT, pname, &i);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
        EXPECT_EQ(f, 99.0f) << "nothing written";
        EXPECT_EQ(i, 99);
    }
}

TEST_F(TextureParams, EnvironmentColourAndSecondaryRoute) {
    gcClearValidation(c());
    const GLfloat color[4] = {0.5f, 2.0f, -1.0f, 0.25f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    EXPECT_EQ(c()->validation.dirtyGroups2 & 0x400, 0x400u);
    GLfloat back[4] = {};
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, back);
    const GLfloat expected[4] = {0.5f, 1.0f, 0.0f, 0.25f};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(back[k], expected[k]) << k;
    // Same packing as the border colour: alpha 0x3F, red 0.5 as 0x7F, green held to 0xFF, blue to
    // 0.
    EXPECT_EQ(c()->textures.units[0].env[0].colorPacked, 0x3F7FFF00u);
    EXPECT_EQ(c()->validation.dirtyGroups & 0x2000, 0u) << "no fragment program on";
    EXPECT_EQ(c()->validation.sub.fragmentConstantsDirty, 0u);

    // A fragment program reads the colour as one of its constants.
    c()->gl.en.enableFlags2 |= kEnable2FragmentProgram;
    // Cleared after the program flag is switched on, so the marks come from the colour call. The
    // same colour is sent again and must still mark, unlike an unchanged base level.
    gcClearValidation(c());
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    EXPECT_EQ(c()->validation.dirtyGroups2 & 0x400, 0x400u);
    EXPECT_EQ(c()->validation.dirtyGroups & 0x2000, 0x2000u);
    EXPECT_EQ(c()->validation.sub.fragmentConstantsDirty & 0x2, 0x2u);
    c()->gl.en.enableFlags2 &= ~kEnable2FragmentProgram;

    // The route is the second enable word's bit 0x2, which the colour sum
    // and the fragment path read.
    gcClearValidation(c());
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_SECONDARY_COLOR_KVLX);
    EXPECT_EQ(c()->gl.en.enableFlags2 & 0x2, 0x2u);
    EXPECT_EQ(c()->validation.dirtyGroups & 0x20, 0x20u);
    // Bits 3 to 6 of word 1 hold RGB source 2. The secondary colour shows only in the enable bit,
    // so this field alone can't tell it from CONSTANT.
    EXPECT_EQ((Word(1) >> 3) & 0xF, 1u) << "the field keeps CONSTANT";
    gcClearValidation(c());
    // Choosing another source must clear the enable bit and mark its group again, or the readers
    // of that bit would keep the old route.
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_TEXTURE3);
    EXPECT_EQ(c()->gl.en.enableFlags2 & 0x2, 0u);
    EXPECT_EQ(c()->validation.dirtyGroups & 0x20, 0x20u);
    EXPECT_EQ((Word(1) >> 3) & 0xF, 7u);
}

// Each unit keeps its own environment colour and answers exactly the value
// it was given (held to [0, 1]), whatever the colour buffer's ranges would
// round it to on the way to the samplers.
TEST_F(TextureParams, EnvironmentColourIsPerUnitAndReadsBackExactly) {
    // An exact match rules out a value rebuilt from eight bits: 0.383 * 255 is 97.665, which no
    // byte can hold.
    const GLfloat colors[4][4] = {{0.383f, 0.886f, 0.777f, 0.915f},
                                  {0.1f, 0.2f, 0.3f, 0.7f},
                                  {1.0f / 3.0f, 0.0f, 0.999f, 0.001f},
                                  {0.6f, 0.4f, 0.2f, 0.05f}};
    // The four units are written before one is read, so a colour shared between units would answer
    // with the last one set.
    for (int u = 0; u < 4; ++u) {
        ActiveTexture(GLenum(GL_TEXTURE0 + u));
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colors[u]);
    }
    for (int u = 0; u < 4; ++u) {
        SCOPED_TRACE(u);
        ActiveTexture(GLenum(GL_TEXTURE0 + u));
        GLfloat back[4] = {};
        glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, back);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(back[k], colors[u][k]) << k;
    }
    ActiveTexture(GL_TEXTURE0);
}

TEST_F(TextureParams, BumpMatrixReadsBackNormalised) {
    auto set = Cell<void (*)(GLenum, const GLfloat*)>(kSlot_TexBumpParameterfvKVL);
    auto get = Cell<void (*)(GLenum, GLint*)>(kSlot_GetTexBumpParameterivKVL);
    const GLfloat m[4] = {0.5f, -0.5f, 0.25f, 1.0f};
    gcClearValidation(c());
    set(GL_BUMP_ROT_MATRIX_KVL, m);
    EXPECT_EQ(c()->validation.dirtyGroups & 0x1, 0x1u);
    GLint back[4] = {};
    get(GL_BUMP_ROT_MATRIX_KVL, back);
    // The integers are the floats times 2147482496, a little under 2^31, so 1.0 still fits a
    // signed 32-bit value: 0.5 gives 1073741248 and 0.25 gives 536870624.
    const GLint expected[4] = {1073741248, -1073741248, 536870624, 2147482496};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(back[k], expected[k]) << k;
    // Needs room for eight, since the unit list query fills one entry per bump unit while the
    // count query is read from the first entry only.
    GLint units[8] = {};
    get(GL_BUMP_NUM_TEX_UNITS_KVL, units);
    EXPECT_EQ(units[0], 8);
    get(GL_BUMP_TEX_UNITS_KVL, units);
    EXPECT_EQ(units[7], GLint(GL_TEXTURE7));
    set(GL_BUMP_ROT_MATRIX_SIZE_KVL, m);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}
