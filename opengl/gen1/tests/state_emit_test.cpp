// The first generation's register shadow: the chip's codes for GL values,
// the derivations of GL state into shadow words, and the packets the dirty
// and full state emission write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/state_emit.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/drawable.h"
#include "opengl/hw/line_stipple.h"
#include "opengl/core/viewport.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Test;

struct Code {
    GLenum value;
    uint32_t code;
};

TEST(Gen1Codes, EveryGlValueHasTheChipsCode) {
    const Code compare[] = {{GL_NEVER, 0},   {GL_LESS, 1},     {GL_LEQUAL, 2},   {GL_EQUAL, 3},
                            {GL_GEQUAL, 4},  {GL_GREATER, 5},  {GL_NOTEQUAL, 6}, {GL_ALWAYS, 7}};
    for (const Code& c : compare) EXPECT_EQ(gen1CompareCode(c.value), c.code) << std::hex << c.value;
    EXPECT_EQ(gen1CompareCode(GL_ZERO), 1u) << "an unknown function compares as GL_LESS";

    const Code stencil[] = {{GL_KEEP, 0}, {GL_ZERO, 1},   {GL_REPLACE, 2},   {GL_INCR, 3},
                            {GL_DECR, 4}, {GL_INVERT, 5}, {GL_INCR_WRAP, 6}, {GL_DECR_WRAP, 7}};
    for (const Code& c : stencil) EXPECT_EQ(gen1StencilOpCode(c.value), c.code) << std::hex << c.value;

    const Code blend[] = {{GL_ZERO, 32},          {GL_ONE, 33},       {GL_SRC_COLOR, 34},
                          {GL_ONE_MINUS_SRC_COLOR, 35}, {GL_DST_COLOR, 36}, {GL_ONE_MINUS_DST_COLOR, 37},
                          {GL_SRC_ALPHA, 38},     {GL_ONE_MINUS_SRC_ALPHA, 39}, {GL_DST_ALPHA, 40},
                          {GL_ONE_MINUS_DST_ALPHA, 41}, {GL_SRC_ALPHA_SATURATE, 42}};
    for (const Code& c : blend) EXPECT_EQ(gen1BlendFactorCode(c.value), c.code) << std::hex << c.value;

    // The operation's four bits read backwards: GL_AND (1 = 0001) is 8 (1000).
    const Code logic[] = {{GL_CLEAR, 0},  {GL_AND, 8},    {GL_AND_REVERSE, 4}, {GL_COPY, 12},
                          {GL_AND_INVERTED, 2}, {GL_NOOP, 10}, {GL_XOR, 6}, {GL_OR, 14},
                          {GL_NOR, 1},    {GL_EQUIV, 9},  {GL_INVERT, 5},      {GL_OR_REVERSE, 13},
                          {GL_COPY_INVERTED, 3}, {GL_OR_INVERTED, 11}, {GL_NAND, 7}, {GL_SET, 15}};
    for (const Code& c : logic) EXPECT_EQ(gen1LogicOpCode(c.value), c.code) << std::hex << c.value;
}

class Gen1State : public Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        gen1ResetRegisterShadow(c());
    }
    static uint32_t Field(uint32_t word, uint32_t shift, uint32_t bits) { return (word >> shift) & ((1u << bits) - 1); }
};

// The defaults, and every T&L dirty mask full: the light model 5, the
// material 31, each light's two masks 63 and 3, the six user clip planes.
TEST_F(Gen1State, ResetStoresTheRegisterDefaults) {
    HwValidation& h = c()->hwValidation;
    ASSERT_GE(c()->limits.maxLights, 1u);
    const uint32_t lights = std::min<uint32_t>(c()->limits.maxLights, 8);
    h.groupSubMasks[0] = h.groupSubMasks[1] = 0;
    for (auto& light : h.lightSubMasks) light[0] = light[1] = 0;
    c()->validation.sub.clipPlanesDirty = 0;
    gen1ResetRegisterShadow(c());
    EXPECT_EQ(h.groupSubMasks[0], 5u);
    EXPECT_EQ(h.groupSubMasks[1], 31u);
    for (uint32_t i = 0; i < lights; ++i) {
        EXPECT_EQ(h.lightSubMasks[i][0], 63u) << "light " << i;
        EXPECT_EQ(h.lightSubMasks[i][1], 3u) << "light " << i;
    }
    EXPECT_EQ(c()->validation.sub.clipPlanesDirty, 63u);
    const RegisterShadow& s = shadow();
    EXPECT_EQ(s.setupControl, 0x9B0080C0u);
    EXPECT_EQ(s.setupControl2, 0x4010000u);
    EXPECT_EQ(s.tclOutput[0], 0x80000009u);
    EXPECT_EQ(s.tclOutput[1], 0x32100001u);
    EXPECT_EQ(s.tclControl, 0x10000000u);
    EXPECT_EQ(b()->registerDirty, 0u);
}

// With no group dirty the block holds exactly the words written always,
// enableControl and colorOffset last, then fillers to a 64-byte boundary.
TEST_F(Gen1State, ACleanShadowWritesOnlyTheAlwaysWords) {
    uint32_t* mark = Mark();
    gen1EmitDirtyState(c());
    const RegisterShadow& s = shadow();
    const std::vector<uint32_t> head = {
        0x70B,   s.depthControl, 0x70F,   s.rbControl,  0x705,   s.renderControl,
        0x10718, s.unit[0][3],   s.unit[0][4],          0x1071E, s.unit[1][3],  s.unit[1][4],
        0x10724, s.unit[2][3],   s.unit[2][4],          0x713,   s.setupControl, 0x714, s.setupControl2,
        0x70E,   s.enableControl, 0x710,  s.colorOffset};
    ASSERT_GE(static_cast<size_t>(c()->cb.cursor - mark), head.size());
    EXPECT_EQ(std::vector<uint32_t>(mark, mark + head.size()), head);
    for (uint32_t* w = mark + head.size(); w < c()->cb.cursor; ++w) EXPECT_EQ(*w, 0x80000000u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c()->cb.cursor) % 64, 0u);
    EXPECT_LT(static_cast<size_t>(c()->cb.cursor - mark), head.size() + 16);
}

// Every group dirty: the registers come in the table's order and the dirty
// word is cleared.
TEST_F(Gen1State, DirtyGroupsComeInTheirOrder) {
    b()->registerDirty = 0x3FFFFFF;
    b()->alwaysPatch = 0;
    uint32_t* mark = Mark();
    gen1EmitDirtyState(c());
    auto decoded = Since(mark);
    SCOPED_TRACE(decoded.text());
    std::vector<uint32_t> order;
    for (const auto& [reg, value] : decoded.writes())
        if (order.empty() || order.back() != reg) order.push_back(reg);
    const std::vector<uint32_t> expected = {
        0x70B, 0x70F, 0x705, 0x718, 0x719, 0x71E, 0x71F, 0x724, 0x725, 0x713, 0x714,
        0x895, 0x896,                                // 0x400
        0x715, 0x716, 0x717, 0x71A, 0x750,           // 0x10000
        0x71B, 0x71C, 0x71D, 0x720, 0x751,           // 0x20000
        0x721, 0x722, 0x723, 0x726, 0x752,           // 0x40000
        0x741, 0x742, 0x743, 0x744, 0x745, 0x746,    // cube faces
        0x70E,                                       // always
        0x708, 0x760, 0x76C, 0x76D, 0x899, 0xB59, 0x75F, 0x761, 0x706,
        0x709, 0x70A, 0x70C, 0x70D, 0x712,           // 0x40
        0x749, 0x774, 0x775, 0x776, 0x777, 0x778,    // 0x80000
        0x74A, 0x780, 0x781, 0x782, 0x783, 0x784,    // 0x100000
        0x74B, 0x785, 0x786, 0x787, 0x788, 0x789,    // 0x200000
        0x734, 0x76E, 0x9B0, 0x711,
        0x766, 0x767, 0x768, 0x769, 0x76A, 0x76B,    // viewport
        0x756, 0x757,
        0x5C8, 0x731, 0x732, 0x733,                  // stipple: 32 rows to one register
        0x710};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(b()->registerDirty, 0u);
    EXPECT_EQ(decoded.errors(), 0u);
}

TEST_F(Gen1State, FullStateStartsWithTheDepthAndRenderBlock) {
    uint32_t* mark = Mark();
    gen1EmitFullState(c());
    ASSERT_GE(c()->cb.cursor - mark, 12);
    EXPECT_EQ(mark[0], 0x00080705u);
    const uint32_t* s = &shadow().renderControl;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(mark[1 + i], s[i]) << "register 0x" << std::hex << 0x705 + i;
    EXPECT_EQ(mark[10], 0xB59u);
    EXPECT_EQ(mark[11], shadow().miscControl);
    auto decoded = Since(mark);
    EXPECT_EQ(decoded.last(0x713), 0x9B0080C0u) << decoded.text();
    EXPECT_EQ(decoded.last(0x710), shadow().colorOffset);
}

// A chip with the first feature reads the depth surface's two further words
// a second time at 0xC8C-0xC8D, with the window offset 0x758 cleared; a chip
// without it gets neither.
TEST_F(Gen1State, FullStateCopiesTheDepthWordsForTheFirstFeature) {
    shadow().depthExtra1 = 0x11223344;
    shadow().depthExtra2 = 0x55667788;
    for (const uint8_t feature : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(static_cast<int>(feature));
        b()->chipFeatureA = feature;
        uint32_t* mark = Mark();
        gen1EmitFullState(c());
        auto decoded = Since(mark);
        bool found = false;
        const uint32_t first = decoded.last(0xC8C, &found);
        ASSERT_EQ(found, feature != 0) << decoded.text();
        if (!feature) continue;
        EXPECT_EQ(first, 0x11223344u);
        EXPECT_EQ(decoded.last(0xC8D), 0x55667788u);
        EXPECT_EQ(decoded.last(0x758), 0u);
    }
}

// The T&L unit's state rides in the full state only while the chip
// rasterises: a colour-index drawable leaves the T&L control block out.
TEST_F(Gen1State, FullStateUploadsTheTclStateOnlyForRgba) {
    ASSERT_TRUE(c()->options.hwVertexPathEnabled);
    for (const uint8_t colorIndex : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(colorIndex));
        c()->formatRecord.colorIndexMode = colorIndex;
        uint32_t* mark = Mark();
        gen1EmitFullState(c());
        auto decoded = Since(mark);
        bool found = false;
        decoded.last(0x895, &found);
        EXPECT_EQ(found, colorIndex == 0) << decoded.text();
    }
    c()->formatRecord.colorIndexMode = 0;
}

// A line stipple of 0xFFFF draws solid lines: the full state leaves the
// stipple register out.
TEST_F(Gen1State, ASolidStippleIsLeftOutOfTheFullState) {
    glEnable(GL_LINE_STIPPLE);
    for (GLushort pattern : {GLushort(0xFFFF), GLushort(0xF0F0)}) {
        SCOPED_TRACE(pattern);
        glLineStipple(1, pattern);
        gen1DeriveLineState(c());
        uint32_t* mark = Mark();
        gen1EmitFullState(c());
        bool found = false;
        Since(mark).last(0x734, &found);
        EXPECT_EQ(found, pattern != 0xFFFF);
    }
}

TEST_F(Gen1State, StencilCodesGoToTheirFields) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, 3, 0xFF);
    glStencilOp(GL_ZERO, GL_INVERT, GL_DECR_WRAP);
    gen1DeriveStencilState(c());
    const uint32_t d = shadow().depthControl;
    EXPECT_EQ(Field(d, 12, 3), 6u);
    EXPECT_EQ(Field(d, 16, 3), 1u);
    EXPECT_EQ(Field(d, 20, 3), 5u);
    EXPECT_EQ(Field(d, 24, 3), 7u);
    EXPECT_TRUE(b()->registerDirty & gen1dirty::kStencil);
}

// The depth function's code, the test bit and the write bit, which the chip
// drops where a write could not change the buffer.
TEST_F(Gen1State, DepthFunctionTestAndWriteBits) {
    ASSERT_GT(c()->formatRecord.depthBits, 0) << "the first double-buffered format has depth";
    struct Row {
        const char* name;
        GLenum function;
        bool mask;
        double nearValue, farValue;
        uint32_t code;
        bool write;
    };
    const Row rows[] = {
        {"LEQUAL", GL_LEQUAL, true, 0.0, 1.0, 2, true},
        {"EQUAL drops the write", GL_EQUAL, true, 0.0, 1.0, 3, false},
        {"LEQUAL at the far plane drops it", GL_LEQUAL, true, 1.0, 1.0, 2, false},
        {"LESS at the far plane keeps it", GL_LESS, true, 1.0, 1.0, 1, true},
        {"ALWAYS with the mask off still tests", GL_ALWAYS, false, 0.0, 1.0, 7, false},
    };
    glEnable(GL_DEPTH_TEST);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glDepthFunc(r.function);
        glDepthMask(r.mask ? GL_TRUE : GL_FALSE);
        glDepthRange(r.nearValue, r.farValue);
        gen1DeriveDepthState(c());
        EXPECT_EQ(Field(shadow().depthControl, 4, 3), r.code);
        EXPECT_EQ((shadow().depthControl & 0x40000000u) != 0, r.write);
        EXPECT_TRUE(shadow().rbControl & 0x100);
    }
    glDisable(GL_DEPTH_TEST);
    gen1DeriveDepthState(c());
    EXPECT_FALSE(shadow().rbControl & 0x100);
}

TEST_F(Gen1State, AlphaTestCodeAndReference) {
    struct Row {
        GLenum function;
        float reference;
        uint32_t code, low;
    };
    // The reference scaled by 256, rounded and held to 255.
    const Row rows[] = {{GL_GREATER, 0.5f, 5, 128}, {GL_ALWAYS, 1.0f, 7, 255}, {GL_LESS, 0.0f, 1, 0}};
    glEnable(GL_ALPHA_TEST);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reference);
        glAlphaFunc(r.function, r.reference);
        gen1DeriveAlphaTestState(c());
        EXPECT_EQ(Field(shadow().renderControl, 8, 3), r.code);
        EXPECT_EQ(Field(shadow().renderControl, 0, 8), r.low);
        EXPECT_TRUE(shadow().enableControl & 0x800000);
    }
    glDisable(GL_ALPHA_TEST);
    gen1DeriveAlphaTestState(c());
    EXPECT_FALSE(shadow().enableControl & 0x800000);
}

TEST_F(Gen1State, CullingBitsByFace) {
    struct Row {
        bool on;
        GLenum face, front;
        uint32_t bits;
    };
    const Row rows[] = {{true, GL_FRONT, GL_CCW, 0x6},           {true, GL_BACK, GL_CCW, 0x18},
                        {true, GL_FRONT_AND_BACK, GL_CCW, 0x1E}, {false, GL_BACK, GL_CCW, 0},
                        {true, GL_BACK, GL_CW, 0x19}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.face << " " << r.front);
        r.on ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        glCullFace(r.face);
        glFrontFace(r.front);
        gen1DeriveCullState(c());
        EXPECT_EQ(shadow().setupControl & 0x1F, r.bits);
    }
}

TEST_F(Gen1State, AWideLineSetsItsBitAndSixteenthsOfAPixel) {
    glLineWidth(2.5f);
    gen1DeriveLineState(c());
    EXPECT_TRUE(shadow().setupControl & 0x100000);
    uint32_t* mark = Mark();
    gen1EmitDirtyState(c());
    EXPECT_EQ(Since(mark).last(0x76E), 40u);
    glLineWidth(1.0f);
    gen1DeriveLineState(c());
    EXPECT_FALSE(shadow().setupControl & 0x100000);
}

// The width word holds what the context answers for: glLineWidth stores
// any positive width, the chip draws it held to the aliased range (1 to
// 63) or, for smooth lines, to the smooth one (0.5 to 10).
TEST_F(Gen1State, LineWidthIsHeldToTheAdvertisedRange) {
    GLfloat aliased[2] = {}, smooth[2] = {};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, aliased);
    glGetFloatv(GL_LINE_WIDTH_RANGE, smooth);
    ASSERT_EQ(aliased[1], 63.0f);
    ASSERT_EQ(smooth[1], 10.0f);
    struct Row {
        float width;
        bool smooth;
        bool wide;
        uint32_t word;
    } const rows[] = {
        {64.0f, false, true, 63 * 16}, {100.0f, false, true, 63 * 16}, {63.0f, false, true, 63 * 16},
        {2.5f, false, true, 40},       {0.25f, false, false, 0},       {100.0f, true, true, 10 * 16},
        {0.25f, true, true, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.width << (r.smooth ? " smooth" : ""));
        r.smooth ? glEnable(GL_LINE_SMOOTH) : glDisable(GL_LINE_SMOOTH);
        glLineWidth(r.width);
        gen1DeriveLineState(c());
        EXPECT_EQ((shadow().setupControl & 0x100000) != 0, r.wide);
        if (r.wide) {
            EXPECT_EQ(shadow().lineWidthWord, r.word);
        }
    }
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
}

// The scissor test and the line stipple each own a bit of enableControl
// (2 and 4): switching one, in either order of derivation, leaves the
// other's bit as it was. The drawable is a window, so only the scissor
// test sets the scissor bit.
TEST_F(Gen1State, ScissorAndLineStippleKeepTheirOwnEnableBits) {
    ASSERT_TRUE(c()->drawable && c()->drawable->owner);
    c()->drawable->owner->dcKind = kDcWindow;
    b()->hiddenDrawable = 0;
    struct Row {
        bool scissor, stipple;
        uint32_t bits;
    };
    const Row rows[] = {{false, false, 0x0}, {true, false, 0x2}, {false, true, 0x4}, {true, true, 0x6}};
    for (const bool lineFirst : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << "scissor " << r.scissor << " stipple " << r.stipple
                                              << (lineFirst ? " line first" : " scissor first"));
            r.scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
            r.stipple ? glEnable(GL_LINE_STIPPLE) : glDisable(GL_LINE_STIPPLE);
            if (lineFirst) gen1DeriveLineState(c());
            gen1DeriveScissorState(c());
            if (!lineFirst) gen1DeriveLineState(c());
            EXPECT_EQ(shadow().enableControl & 0x6u, r.bits);
        }
    }
}

// The polygon stipple reaches the chip last row first, each row's bytes in
// reading order; the alignment field of the second control word is cleared
// for the patch list.
TEST_F(Gen1State, PolygonStippleRowsGoInReverse) {
    GLubyte pattern[128];
    for (int i = 0; i < 128; ++i) pattern[i] = static_cast<GLubyte>(i);
    glPolygonStipple(pattern);
    shadow().stippleControl[1] = 0xFFFF;
    gen1DerivePolygonState(c());
    EXPECT_EQ(shadow().stippleRows[0], 0x7C7D7E7Fu);
    EXPECT_EQ(shadow().stippleRows[31], 0x00010203u);
    EXPECT_EQ(shadow().stippleControl[1], 0xFFE0u);
}

// Polygon-offset units by depth width: 1/65535 each at 16 bits, 2^-24 of
// the depth range at 24 bits, 2^-27 beyond; the factor goes as given.
TEST_F(Gen1State, PolygonOffsetUnitsByDepthWidth) {
    struct Row {
        int32_t depthBits;
        double nearValue, farValue;
        float units;
    };
    const Row rows[] = {
        {16, 0.0, 1.0, static_cast<float>(4.0 / 65535.0)},
        {24, 0.0, 1.0, 0x1p-22f},   // 4 * 2^-24
        {24, 0.25, 0.75, 0x1p-23f}, // 4 * 2^-24 * 0.5
        {32, 0.25, 0.75, 0x1p-25f}, // 4 * 2^-27, whatever the range
    };
    const int32_t saved = c()->formatRecord.depthBits;
    glPolygonOffset(2.0f, 4.0f);
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.depthBits << " bits, range " << r.nearValue << "-" << r.farValue);
        c()->formatRecord.depthBits = r.depthBits;
        glDepthRange(r.nearValue, r.farValue);
        gen1DerivePolygonState(c());
        float factor = 0.0f, units = 0.0f;
        std::memcpy(&factor, &shadow().polygonOffset[0], 4);
        std::memcpy(&units, &shadow().polygonOffset[1], 4);
        EXPECT_EQ(factor, 2.0f);
        EXPECT_EQ(units, r.units);
    }
    c()->formatRecord.depthBits = saved;
    glDepthRange(0.0, 1.0);
}

// The stipple restart: once per segment for GL_LINES, running on along a
// strip; nothing is written for a solid pattern or a disabled stipple.
TEST_F(Gen1State, LineStippleModeByPrimitive) {
    struct Row {
        const char* name;
        bool on;
        GLushort pattern;
        GLenum mode;
        bool written;
        bool restart;
    };
    const Row rows[] = {
        {"lines restart", true, 0xF0F0, GL_LINES, true, true},
        {"strips run on", true, 0xF0F0, GL_LINE_STRIP, true, false},
        {"loops run on", true, 0xF0F0, GL_LINE_LOOP, true, false},
        {"solid pattern", true, 0xFFFF, GL_LINES, false, false},
        {"stipple off", false, 0xF0F0, GL_LINES, false, false},
        {"not a line", true, 0xF0F0, GL_TRIANGLES, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.on ? glEnable(GL_LINE_STIPPLE) : glDisable(GL_LINE_STIPPLE);
        glLineStipple(1, r.pattern);
        gen1DeriveLineState(c());
        shadow().lineStipple2 = 0xFF;
        uint32_t* mark = Mark();
        hwSetLineStippleMode(c(), r.mode);
        ASSERT_EQ(c()->cb.cursor - mark, r.written ? 3 : 0);
        if (!r.written) continue;
        EXPECT_EQ(mark[0], 0x10734u);
        EXPECT_EQ((mark[1] & 0x20000000u) != 0, r.restart);
        EXPECT_EQ(mark[2], 0xF0u);
    }
}

// The clear value: the largest depth of the buffer's width times the clear
// depth, its integer part.
TEST_F(Gen1State, DepthClearValueByBufferWidth) {
    DrawableBuffer* depth = c()->drawable->depth;
    ASSERT_NE(depth, nullptr);
    const int32_t saved = depth->depthBits;
    struct Row {
        int32_t bits;
        double clear;
        uint32_t value;
    };
    const Row rows[] = {{16, 1.0, 0xFFFF}, {16, 0.5, 32767}, {24, 0.5, 8388607}, {32, 1.0, 0xFFFFFFFF}, {24, 0.0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bits << " bits, clear " << r.clear);
        depth->depthBits = r.bits;
        glClearDepth(r.clear);
        EXPECT_EQ(hwComputeDepthClearValue(c()), r.value);
    }
    depth->depthBits = saved;
}

}  // namespace

namespace {

// Blend factors into the blend word's two fields with the enable bit; a
// replacing blend is no blend; a logic operation wins over blending.
TEST_F(Gen1State, BlendFactorsAndLogicOperation) {
    struct Row {
        const char* name;
        bool blend, logic;
        GLenum src, dst, op;
        uint32_t rbBits;  // bits 0, 1 and 0x40 of rbControl
        uint32_t src6, dst6, op4;
    };
    const Row rows[] = {
        {"alpha blend", true, false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_COPY, 0x2, 38, 39, 0},
        {"additive", true, false, GL_ONE, GL_ONE, GL_COPY, 0x2, 33, 33, 0},
        {"replace is no blend", true, false, GL_ONE, GL_ZERO, GL_COPY, 0x0, 0, 0, 0},
        {"blend off", false, false, GL_SRC_ALPHA, GL_ONE, GL_COPY, 0x0, 0, 0, 0},
        {"logic operation instead", true, true, GL_ONE, GL_ZERO, GL_AND, 0x40, 0, 0, 8},
        {"logic operation over blending", true, true, GL_SRC_ALPHA, GL_ONE, GL_NAND, 0x40, 0, 0, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        shadow().rbControl = 0x1;  // bit 0 goes whenever the blend is derived
        shadow().setupControl2 = 0;
        r.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        r.logic ? glEnable(GL_COLOR_LOGIC_OP) : glDisable(GL_COLOR_LOGIC_OP);
        glBlendFunc(r.src, r.dst);
        glLogicOp(r.op);
        gen1DeriveBlendState(c());
        EXPECT_EQ(shadow().rbControl & 0x43, r.rbBits);
        EXPECT_EQ(Field(shadow().setupControl2, 16, 6), r.src6);
        EXPECT_EQ(Field(shadow().setupControl2, 24, 6), r.dst6);
        EXPECT_EQ(Field(shadow().setupControl2, 8, 4), r.op4);
    }
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_LOGIC_OP);
}

// The alternate blend mode: plain alpha blending with nothing else testing
// takes it (0x800000 on, 0x500 on and 0x200 off in renderControl, low byte
// 0 or 6 by the back-end flag); any other state copies the alpha-test enable.
TEST_F(Gen1State, AlternateBlendModeForPlainAlphaBlending) {
    struct Row {
        const char* name;
        GLenum src, dst;
        bool depthTest, alphaTest;
        uint8_t flag;
        bool alternate;
        uint32_t low;
    };
    const Row rows[] = {
        {"alpha blend", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false, false, 0, true, 0},
        {"alpha blend, flag", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false, false, 1, true, 6},
        {"additive without the feature", GL_ONE, GL_ONE, false, false, 0, false, 0},
        {"alpha test on", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false, true, 0, false, 0},
    };
    glEnable(GL_BLEND);
    glDepthMask(GL_TRUE);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glBlendFunc(r.src, r.dst);
        r.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        r.alphaTest ? glEnable(GL_ALPHA_TEST) : glDisable(GL_ALPHA_TEST);
        glAlphaFunc(GL_ALWAYS, 0.0f);
        b()->alternateBlendFlag = r.flag;
        shadow().renderControl = 0x200 | 0xAB;
        shadow().enableControl = 0;
        gen1DeriveBlendState(c());
        gen1FinishDerivedState(c());
        const uint32_t rc = shadow().renderControl;
        if (r.alternate) {
            EXPECT_TRUE(shadow().enableControl & 0x800000);
            EXPECT_EQ(rc & 0x700, 0x500u);
            EXPECT_EQ(rc & 0xFF, r.low);
        } else {
            EXPECT_EQ((shadow().enableControl & 0x800000) != 0, r.alphaTest);
            EXPECT_EQ(rc, 0x200u | 0xAB) << "renderControl is left as it was";
        }
        EXPECT_EQ(c()->immediate.enableControl, shadow().enableControl) << "the hub's copy follows";
    }
    b()->alternateBlendFlag = 0;
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
}

}  // namespace

// The chip's scissor counts rows the way the drawable stores them: a
// window (stored top-down) sees glScissor's box counted from its top, a
// render-texture drawable (stored bottom-up) sees it as given.
TEST_F(Gen1State, ScissorRowsFollowTheDrawablesStorage) {
    ASSERT_TRUE(c()->drawable);
    b()->hiddenDrawable = 0;
    int32_t width = 0, height = 0;
    gcDrawableSize(c(), &width, &height);
    ASSERT_GE(height, 30);
    // The far edges are held to the drawn surface: give it the drawable's size.
    if (c()->swr.draw && c()->swr.draw->head.surface) {
        c()->swr.draw->head.surface->width = width;
        c()->swr.draw->head.surface->height = height;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(2, 3, 10, 20);
    struct Row {
        uint32_t flipY;
        uint32_t firstRow, lastRow;
    } const rows[] = {
        {1, static_cast<uint32_t>(height - 23), static_cast<uint32_t>(height - 4)},
        {0, 3, 22},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "flipY " << r.flipY);
        c()->drawable->flipY = r.flipY;
        gcComputeScissorBox(c());
        gen1DeriveScissorState(c());
        EXPECT_EQ(shadow().scissorMin, 2u | r.firstRow << 16);
        EXPECT_EQ(shadow().scissorMax, 11u | r.lastRow << 16);
    }
}

// The chip's box is inclusive: an empty glScissor box, or one with no
// pixel on the surface, must still pass nothing, on a drawable stored
// bottom-up (pbuffers, render textures) as on a window.
TEST_F(Gen1State, ScissorBoxWithoutPixelsPassesNothing) {
    ASSERT_TRUE(c()->drawable);
    b()->hiddenDrawable = 0;
    int32_t width = 0, height = 0;
    gcDrawableSize(c(), &width, &height);
    if (c()->swr.draw && c()->swr.draw->head.surface) {
        c()->swr.draw->head.surface->width = width;
        c()->swr.draw->head.surface->height = height;
    }
    glEnable(GL_SCISSOR_TEST);
    struct Box {
        GLint x, y;
        GLsizei w, h;
    } const boxes[] = {
        {0, 0, 0, 0}, {5, 5, 0, 3}, {5, 5, 3, 0}, {-20, -20, 10, 10}, {width, 0, 10, 10}, {0, height, 5, 5},
    };
    for (uint32_t flipY : {0u, 1u}) {
        c()->drawable->flipY = flipY;
        for (const Box& k : boxes) {
            SCOPED_TRACE(::testing::Message() << "flipY " << flipY << " box " << k.x << ", " << k.y << " " << k.w
                                              << " x " << k.h);
            glScissor(k.x, k.y, k.w, k.h);
            gcComputeScissorBox(c());
            gen1DeriveScissorState(c());
            const uint32_t lo = shadow().scissorMin, hi = shadow().scissorMax;
            const bool empty = (hi & 0x7FF) < (lo & 0x7FF) || ((hi >> 16) & 0x7FF) < ((lo >> 16) & 0x7FF);
            EXPECT_TRUE(empty) << std::hex << lo << " " << hi;
            EXPECT_NE(shadow().enableControl & 0x2, 0u);
        }
        // A box of one pixel keeps it.
        glScissor(4, 6, 1, 1);
        gcComputeScissorBox(c());
        gen1DeriveScissorState(c());
        const uint32_t row = flipY ? static_cast<uint32_t>(height - 7) : 6u;
        EXPECT_EQ(shadow().scissorMin, 4u | row << 16);
        EXPECT_EQ(shadow().scissorMax, 4u | row << 16);
    }
    c()->drawable->flipY = 0;
    glDisable(GL_SCISSOR_TEST);
}
