// The first generation's T&L matrices: the 19-word matrix packet, the slots
// each emitter fills in its order, the emitter the transform group picks,
// the texture-coordinate source word and the texture-generation composition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/core/matrix_math.h"
#include "opengl/gen1/tcl_matrices.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/proc_address.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Test;

uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

class TclMatrices : public Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        ASSERT_TRUE(c()->options.hwVertexPathEnabled) << "the test board keeps the T&L path";
        b()->tcl = Gen1Tcl{};
    }
    // The slots the T&L vector writes since `mark` selected, in order.
    std::vector<uint32_t> Slots(const uint32_t* mark) {
        std::vector<uint32_t> slots;
        for (const auto& [reg, value] : Since(mark).writes())
            if (reg == 0x880) slots.push_back((value >> 2) & ~0x4000u);
        return slots;
    }
    void Settle() {
        glBegin(GL_POINTS);
        glEnd();
    }
};

// Identity projection, a translation by (1, 2, 3): the combined matrix at
// slot 4, row by row.
TEST_F(TclMatrices, OneMatrixPacketRowByRow) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    Settle();
    uint32_t* mark = Mark();
    gen1EmitTransformMatrices(c());
    const std::vector<uint32_t> expected = {
        0x880, 0x10010, 0xF8881,
        Bits(1), Bits(0), Bits(0), Bits(1),
        Bits(0), Bits(1), Bits(0), Bits(2),
        Bits(0), Bits(0), Bits(1), Bits(3),
        Bits(0), Bits(0), Bits(0), Bits(1)};
    ASSERT_EQ(c()->cb.cursor - mark, 19);
    EXPECT_EQ(std::vector<uint32_t>(mark, mark + 19), expected);
    auto decoded = Since(mark);
    ASSERT_EQ(decoded.count(Gen1Item::TclVector), 1u) << decoded.text();
}

// Each emitter's slots, without and with vertex blending (two units: the
// second unit's matrices at 7-9, then the projection at 28); the texture
// emitters send unit 0's matrix and then the source word.
TEST_F(TclMatrices, EachEmitterFillsItsSlotsInOrder) {
    struct Row {
        const char* name;
        void (*emit)(GLContext*);
        bool blending;
        std::vector<uint32_t> slots;
        bool sourceWord;
    };
    const Row rows[] = {
        {"transform", &gen1EmitTransformMatrices, false, {4}, false},
        {"transform and texture", &gen1EmitTransformAndTextureMatrices, false, {4, 0}, true},
        {"eye space", &gen1EmitEyeSpaceMatrices, false, {4, 5, 6}, false},
        {"eye space and texture", &gen1EmitEyeSpaceAndTextureMatrices, false, {5, 6, 4, 0}, true},
        {"transform and texgen", &gen1EmitTransformAndTexGenMatrices, false, {4, 0}, true},
        {"eye space and texgen", &gen1EmitEyeSpaceAndTexGenMatrices, false, {4, 6, 5, 0}, true},
        {"transform, blended", &gen1EmitTransformMatrices, true, {4, 7, 28}, false},
        {"eye space, blended", &gen1EmitEyeSpaceMatrices, true, {4, 5, 6, 7, 8, 9, 28}, false},
        {"eye space and texgen, blended", &gen1EmitEyeSpaceAndTexGenMatrices, true, {4, 6, 5, 7, 9, 8, 28, 0}, true},
    };
    b()->tcl.unit[0].sendTextureMatrix = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.blending) {
            c()->gl.enables |= kEnableVertexBlend;
            c()->transform.activeVertexUnits = 2;
            c()->transform.vertexUnitMask = 0x3;
        } else {
            c()->gl.enables &= ~kEnableVertexBlend;
            c()->transform.activeVertexUnits = 1;
            c()->transform.vertexUnitMask = 0x1;
        }
        uint32_t* mark = Mark();
        r.emit(c());
        EXPECT_EQ(Slots(mark), r.slots);
        bool found = false;
        Since(mark).last(0x89A, &found);
        EXPECT_EQ(found, r.sourceWord);
    }
    c()->gl.enables &= ~kEnableVertexBlend;
    c()->transform.activeVertexUnits = 1;
    c()->transform.vertexUnitMask = 0x1;
}

// The emitter by what changed: texture matrices (bit 0), eye space (bit 1),
// texgen composition (bit 2).
TEST_F(TclMatrices, TheTransformGroupPicksItsEmitter) {
    struct Row {
        uint32_t dirty;
        uint8_t resend, eyeSpace, composition;
        uint32_t index;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 0},       {0x1, 0, 0, 0, 1},       {0, 1, 0, 0, 1},       {0x10000, 0, 0, 0, 2},
        {0x20000, 0, 0, 0, 2}, {0, 0, 1, 0, 2},         {0x4, 0, 1, 0, 3},     {0, 0, 0, 1, 4},
        {0x2, 0, 0, 1, 5},     {0x20000, 0, 0, 1, 6},   {0x20001, 0, 0, 1, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.dirty << " " << int(r.resend) << int(r.eyeSpace)
                                        << int(r.composition));
        c()->validation.transformDirty = r.dirty;
        b()->tcl.resendTextureMatrices = r.resend;
        b()->tcl.eyeSpace = r.eyeSpace;
        b()->tcl.texGenComposition = r.composition;
        gen1EmitTransformState(c());
        EXPECT_EQ(b()->tcl.transformEmitter, r.index);
    }
}

// Unit 0 generates on the chip (eye linear), unit 1 generates on the host
// (the count of earlier generating units), unit 2 has a scaled texture
// matrix the chip applies.
TEST_F(TclMatrices, TextureCoordinateSourceWord) {
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    // Units 1 and 2 as their entry points leave them.
    c()->gl.en.textureEnables[1] |= kTexEnableGenS << 1;
    b()->tcl.unit[1].texGenOnHost = 1;
    MatrixRecord& scaled = c()->transform.textureStacks[2].top->matrix;
    scaled.m[0] = scaled.m[5] = 2.0f;
    scaled.type = MATRIX_GENERAL;
    uint32_t* mark = Mark();
    gen1EmitTexCoordSources(c());
    const uint32_t expected = (0x1 | 0x10) | 5u << 16  // unit 0
                              | 1u << 20               // unit 1: one earlier unit generates
                              | (0x4 | 0x40);          // unit 2
    EXPECT_EQ(Since(mark).last(0x89A), expected);
    EXPECT_EQ(b()->tcl.texCoordSources, expected);
}

// GL_NORMAL_MAP and GL_REFLECTION_MAP take codes 6 and 7, any other mode 4.
TEST_F(TclMatrices, TextureGenerationModeCodes) {
    struct Row {
        GLint mode;
        uint32_t code;
    };
    const Row rows[] = {{GL_NORMAL_MAP, 6}, {GL_REFLECTION_MAP, 7}, {GL_EYE_LINEAR, 5}, {GL_OBJECT_LINEAR, 4},
                        {GL_SPHERE_MAP, 4}};
    glEnable(GL_TEXTURE_GEN_S);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, r.mode);
        gen1EmitTexCoordSources(c());
        EXPECT_EQ((b()->tcl.texCoordSources >> 16) & 0xF, r.code);
    }
}

// The unit's S eye plane and T object plane as the first two rows, the
// texture matrix after them; with r-from-q the texture matrix's third row
// is its fourth.
TEST_F(TclMatrices, TexGenPlanesComposeWithTheTextureMatrix) {
    const GLfloat s[4] = {1, 2, 3, 4}, t[4] = {5, 6, 7, 8};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGenfv(GL_S, GL_EYE_PLANE, s);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    MatrixRecord m{};
    gen1ComposeTexGenMatrix(c(), &m, 0);
    // Eye planes are stored through the modelview's inverse; it is the identity here.
    for (int column = 0; column < 4; ++column) {
        EXPECT_FLOAT_EQ(m.m[4 * column + 0], s[column]);
        EXPECT_FLOAT_EQ(m.m[4 * column + 1], t[column]);
        EXPECT_FLOAT_EQ(m.m[4 * column + 2], column == 2 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(m.m[4 * column + 3], column == 3 ? 1.0f : 0.0f);
    }

    // A texture matrix with a distinct fourth row, sent with r-from-q.
    glMatrixMode(GL_TEXTURE);
    const GLfloat q[16] = {1, 0, 0, 9, 0, 1, 0, 8, 0, 0, 1, 7, 0, 0, 0, 6};
    glLoadMatrixf(q);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    b()->tcl.unit[0].sendTextureMatrix = 1;
    b()->tcl.unit[0].rFromQ = 1;
    uint32_t* mark = Mark();
    gen1EmitTransformAndTextureMatrices(c());
    auto decoded = Since(mark);
    const Gen1Item* texture = nullptr;
    for (const Gen1Item& i : decoded.items)
        if (i.kind == Gen1Item::TclVector && ((i.slot >> 2) & ~0x4000u) == 0) texture = &i;
    ASSERT_NE(texture, nullptr) << decoded.text();
    // Rows 2 and 3 of the packet: both the fourth row (9, 8, 7, 6).
    for (int row : {2, 3})
        EXPECT_EQ(std::vector<uint32_t>(texture->words.begin() + 4 * row, texture->words.begin() + 4 * row + 4),
                  (std::vector<uint32_t>{Bits(9), Bits(8), Bits(7), Bits(6)}));
}

}  // namespace

namespace {

// The blend bits of register 0x899: 16, 17 and 23 on, 24 for exactly two
// units, 18-21 the units' usage, 22 the sum-unity weight; off clears all but
// the usage bits. Bits outside them stay.
TEST_F(TclMatrices, VertexBlendBits) {
    struct Row {
        const char* name;
        bool on, sumUnity;
        uint32_t units;
        uint32_t usage[4];
        uint32_t before, after;
    };
    const Row rows[] = {
        {"two units", true, false, 2, {1, 1, 0, 0}, 0x10000000, 0x10000000 | 0x30000 | 0x800000 | 0x1000000 | 0xC0000},
        {"three units, sum unity", true, true, 3, {1, 1, 1, 0}, 0x4, 0x4 | 0x30000 | 0x800000 | 0x1C0000 | 0x400000},
        {"usage bit 0 only", true, false, 4, {3, 2, 1, 1}, 0, 0x30000 | 0x800000 | 0x340000},
        {"off keeps the usage bits", false, true, 2, {0, 0, 0, 0}, 0x1FF0004, 0x03C0004},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.on ? (c()->gl.enables |= kEnableVertexBlend) : (c()->gl.enables &= ~kEnableVertexBlend);
        r.sumUnity ? (c()->gl.enables |= kEnableWeightSumUnity) : (c()->gl.enables &= ~kEnableWeightSumUnity);
        c()->transform.activeVertexUnits = r.units;
        for (int u = 0; u < 4; ++u) b()->tcl.vertexUnitUsage[u] = r.usage[u];
        shadow().tclControl = r.before;
        uint32_t* mark = Mark();
        gen1EmitVertexBlend(c());
        EXPECT_EQ(shadow().tclControl, r.after);
        ASSERT_EQ(c()->cb.cursor - mark, 2);
        EXPECT_EQ(mark[0], 0x899u);
        EXPECT_EQ(mark[1], r.after);
    }
    c()->gl.enables &= ~(kEnableVertexBlend | kEnableWeightSumUnity);
    c()->transform.activeVertexUnits = 1;
}

}  // namespace

namespace {

// The 16 floats of the last packet at `slot` since `mark`, row by row.
std::vector<float> LastAt(const hlxtest::Gen1Stream& s, uint32_t slot) {
    std::vector<float> out;
    for (const Gen1Item& i : s.items)
        if (i.kind == Gen1Item::TclVector && ((i.slot >> 2) & ~0x4000u) == slot && i.words.size() == 16) {
            out.clear();
            for (uint32_t w : i.words) {
                float f;
                std::memcpy(&f, &w, 4);
                out.push_back(f);
            }
        }
    return out;
}

// A modelview change with an eye-space feature on and no lighting: slot 5
// must hold the new modelview's inverse record, not the one from before.
// For translate (1, 2, 3) then scale (2, 4, 8) the inverse scales by 1/2,
// 1/4, 1/8 and translates by -(1/2, 2/4, 3/8); the record holds it
// transposed, so the translation arrives as the packet's last row.
TEST_F(TclMatrices, EyeSpaceSendsTheInverseOfTheNewModelview) {
    struct Row {
        const char* name;
        GLenum feature;
    };
    const Row rows[] = {{"fog", GL_FOG}, {"user clip plane", GL_CLIP_PLANE0}};
    const std::vector<float> inverse = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(r.feature);
        Settle();
        glTranslatef(1, 2, 3);
        glScalef(2, 4, 8);
        uint32_t* mark = Mark();
        glBegin(GL_TRIANGLES);
        glVertex3f(0, 0, 0);
        glVertex3f(1, 0, 0);
        glVertex3f(0, 1, 0);
        glEnd();
        const auto decoded = Since(mark);
        const std::vector<float> sent = LastAt(decoded, 5);
        ASSERT_EQ(sent.size(), 16u) << decoded.text();
        for (int e = 0; e < 16; ++e) EXPECT_FLOAT_EQ(sent[e], inverse[e]) << "element " << e;
        glDisable(r.feature);
    }
}

// Vertex units 0 and 2 blended: unit 2 is the second unit the blend takes,
// so its matrices go to slots 7-9; unit 1's are never sent.
TEST_F(TclMatrices, BlendedUnitsAreCountedByTheMask) {
    c()->gl.enables |= kEnableVertexBlend;
    c()->transform.activeVertexUnits = 2;
    c()->transform.vertexUnitMask = 0x5;
    c()->transform.modelviewStacks[1].top->matrix.m[0] = 5.0f;
    c()->transform.modelviewStacks[2].top->matrix.m[0] = 3.0f;
    uint32_t* mark = Mark();
    gen1EmitEyeSpaceMatrices(c());
    EXPECT_EQ(Slots(mark), (std::vector<uint32_t>{4, 5, 6, 7, 8, 9, 28}));
    const std::vector<float> modelview = LastAt(Since(mark), 9);
    ASSERT_EQ(modelview.size(), 16u);
    EXPECT_EQ(modelview[0], 3.0f);
    c()->gl.enables &= ~kEnableVertexBlend;
}

// Without generation on the chip a unit's field counts the units before it
// with anything enabled, a texture target as much as a generation bit:
// unit 0 a 2D target, unit 1 T generated on the host, unit 2 a 2D target.
TEST_F(TclMatrices, CoordinateSetCountsEveryEnabledUnit) {
    c()->gl.en.textureEnables[0] = kTexEnable2D;
    c()->gl.en.textureEnables[1] = kTexEnableGenS << 1;
    c()->gl.en.textureEnables[2] = kTexEnable2D;
    b()->tcl.unit[1].texGenOnHost = 1;
    gen1EmitTexCoordSources(c());
    EXPECT_EQ(b()->tcl.texCoordSources, 1u << 20 | 2u << 24);
    for (uint32_t& e : c()->gl.en.textureEnables) e = 0;
}

// The validation pass lists the blended units by the mask, and the blend
// word's usage bits follow: units 0 and 2 set bits 18 and 20, not 19.
TEST_F(TclMatrices, BlendWordNamesTheMaskedUnits) {
    c()->transform.activeVertexUnits = 2;
    c()->transform.vertexUnitMask = 0x5;
    glEnable(GL_VERTEX_BLEND_ARB);
    uint32_t* mark = Mark();
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, 0);
    glVertex3f(1, 0, 0);
    glVertex3f(0, 1, 0);
    glEnd();
    const auto decoded = Since(mark);
    bool found = false;
    const uint32_t word = decoded.last(0x899, &found);
    ASSERT_TRUE(found) << decoded.text();
    EXPECT_EQ(word & 0x3C0000, 0x140000u) << std::hex << word;
    glDisable(GL_VERTEX_BLEND_ARB);
}

// Unlit, a new blend count marks no state group of its own; the next draw
// still brings the blend word's unit bits up to date: two units, then
// three (bit 24 off, bit 20 on).
TEST_F(TclMatrices, BlendWordFollowsANewUnitCountUnlit) {
    const auto blendCount = reinterpret_cast<void (*)(GLint)>(icdLookupProc("glVertexBlendARB"));
    ASSERT_NE(blendCount, nullptr);
    glDisable(GL_LIGHTING);
    glEnable(GL_VERTEX_BLEND_ARB);
    struct Row {
        GLint units;
        uint32_t bits;  // 18-21 and 24
    };
    const Row rows[] = {{2, 0x10C0000}, {3, 0x01C0000}, {2, 0x10C0000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.units);
        blendCount(r.units);
        uint32_t* mark = Mark();
        glBegin(GL_TRIANGLES);
        glVertex3f(0, 0, 0);
        glVertex3f(1, 0, 0);
        glVertex3f(0, 1, 0);
        glEnd();
        EXPECT_EQ(shadow().tclControl & 0x13C0000, r.bits) << Since(mark).text();
    }
    glDisable(GL_VERTEX_BLEND_ARB);
}

// A texture matrix changed while its unit samples nothing is not sent
// then; when the unit starts sampling, the transform group sends it,
// though the matrix did not change again.
TEST_F(TclMatrices, AUnitThatStartsSamplingHasItsMatrixSent) {
    static uint32_t backStorage[16];
    c()->hwValidation.buffers.back = HwSurface{backStorage, 64};
    c()->backend.pickBufferProcs(c());
    static const GLubyte texels[2 * 2 * 4] = {};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Sampled once, so that the texture is resident (its upload is done).
    glEnable(GL_TEXTURE_2D);
    Settle();
    glDisable(GL_TEXTURE_2D);
    Settle();
    glMatrixMode(GL_TEXTURE);
    glScalef(2, 2, 2);
    glMatrixMode(GL_MODELVIEW);
    uint32_t* mark = Mark();
    Settle();
    for (uint32_t slot : Slots(mark)) EXPECT_NE(slot, tclslot::kTexture0) << "unit 0 samples nothing yet";

    glEnable(GL_TEXTURE_2D);
    mark = Mark();
    Settle();
    const std::vector<uint32_t> slots = Slots(mark);
    EXPECT_NE(std::find(slots.begin(), slots.end(), tclslot::kTexture0), slots.end()) << Since(mark).text();

    // Sent once: another state change leaves the matrix alone.
    glColor3f(0.5f, 0.5f, 0.5f);
    glDisable(GL_DITHER);
    mark = Mark();
    Settle();
    for (uint32_t slot : Slots(mark)) EXPECT_NE(slot, tclslot::kTexture0);
}

}  // namespace
