// The T&L unit's state beside its matrices: the control block and what
// follows it, the fog vector by mode and sign, culling by winding, user
// clip planes, the lighting block, the full state's T&L upload and the
// after-flush surface words.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <string>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/gen1/state_emit.h"
#include "opengl/gen1/tcl_state.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/lighting.h"
#include "opengl/swpipe/swpipe.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;
using hlxtest::Gen1Test;

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
std::vector<uint32_t> Floats(std::initializer_list<float> values) {
    std::vector<uint32_t> out;
    for (float f : values) out.push_back(Bits(f));
    return out;
}

class TclState : public Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        gen1ResetTclState(c());
    }
    uint32_t* Fresh() {
        icdFlushCommandBuffer(c());
        return Mark();
    }
    // The T&L memory writes of a stream, as (slot word, words).
    static std::vector<std::pair<uint32_t, std::vector<uint32_t>>> Memory(const Gen1Stream& s) {
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
        for (const Gen1Item& i : s.items)
            if (i.kind == Gen1Item::TclVector || i.kind == Gen1Item::TclScalar) out.push_back({i.slot, i.words});
        return out;
    }
};

// After a reset: the eleven control registers, the four scalars of slot
// 0x30 at 1.0, then (nothing lit, fogged or clipped) the matrices of the
// transform emitter in force, here the combined matrix at slot 4.
TEST_F(TclState, ControlBlockLeadsTheUpload) {
    b()->tcl.transformEmitter = 0;
    uint32_t* mark = Fresh();
    gen1EmitTclState(c());
    const RegisterShadow& s = shadow();
    const std::vector<uint32_t> head = {0xA0895, s.tclOutput[0], s.tclOutput[1], 0, 0, s.tclControl,
                                        b()->tcl.texCoordSources, 0, 0, 0, 0, 0,
                                        0x882, 0x10030, 0x38883, Bits(1), Bits(1), Bits(1), Bits(1),
                                        0x880, 0x10010, 0xF8881};
    ASSERT_GE(static_cast<size_t>(c()->cb.cursor - mark), head.size());
    EXPECT_EQ(std::vector<uint32_t>(mark, mark + head.size()), head);
    EXPECT_EQ(static_cast<size_t>(c()->cb.cursor - mark), head.size() + 16) << Since(mark).text();
}

TEST_F(TclState, FogVectorByModeAndSign) {
    struct Case {
        GLenum mode;
        bool sign;
        uint32_t control;
        std::vector<uint32_t> vector;
    };
    // density 0.5; linear from 1 to 5 (scale 1/4).
    const Case cases[] = {
        {GL_EXP, false, 0x100, Floats({0, 0, 0.5f, 0})},
        {GL_EXP, true, 0x100, Floats({0, 0, -0.5f, 0})},
        {GL_EXP2, false, 0x200, Floats({0, 0, -0.25f, 0})},
        {GL_EXP2, true, 0x200, Floats({0, 0, -0.25f, 0})},
        {GL_LINEAR, false, 0x300, Floats({0, 1.25f, 0.25f, 0})},
        {GL_LINEAR, true, 0x300, Floats({0, 1.25f, -0.25f, 0})},
    };
    c()->gl.enables |= kEnableFog;
    c()->gl.fog.density = 0.5f;
    c()->gl.fog.start = 1.0f;
    c()->gl.fog.end = 5.0f;
    c()->gl.fog.scale = 0.25f;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.mode) + (k.sign ? " negated" : ""));
        c()->gl.fog.mode = k.mode;
        b()->tcl.fogSign = k.sign;
        shadow().tclControl = 0x10000300;
        uint32_t* mark = Fresh();
        gen1TclEmitFog(c());
        const auto memory = Memory(Since(mark));
        ASSERT_EQ(memory.size(), 1u);
        EXPECT_EQ(memory[0].first, 0x1007Bu);
        EXPECT_EQ(memory[0].second, k.vector);
        EXPECT_EQ(shadow().tclControl, 0x10000000u | k.control);
        EXPECT_TRUE(b()->registerDirty & gen1dirty::kTclControl);
    }
    c()->gl.enables &= ~kEnableFog;
    uint32_t* mark = Fresh();
    gen1TclEmitFog(c());
    EXPECT_TRUE(Memory(Since(mark)).empty());
    EXPECT_EQ(shadow().tclControl & 0x300, 0u);
}

// Culling on the T&L unit by window winding (bit 29 clockwise, 30
// counter-clockwise, 28 none) beside the rasteriser's bits.
TEST_F(TclState, CullingByWinding) {
    struct Case {
        bool on;
        GLenum face, front;
        uint32_t tcl, setup;
    };
    const Case cases[] = {
        {false, GL_BACK, GL_CCW, 0x10000000, 0x0},  {true, GL_BACK, GL_CCW, 0x20000000, 0x18},
        {true, GL_FRONT, GL_CCW, 0x40000000, 0x6},  {true, GL_BACK, GL_CW, 0x40000000, 0x19},
        {true, GL_FRONT_AND_BACK, GL_CCW, 0x60000000, 0x1E},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.face) + " " + std::to_string(k.front));
        c()->gl.enables = k.on ? (c()->gl.enables | kEnableCullFace) : (c()->gl.enables & ~kEnableCullFace);
        c()->gl.polygon.cullFace = k.face;
        c()->gl.polygon.frontFace = k.front;
        shadow().tclControl = 0x70000104;
        gen1TclEmitCulling(c());
        EXPECT_EQ(shadow().tclControl, 0x104u | k.tcl);
        EXPECT_EQ(shadow().setupControl & 0x1F, k.setup);
    }
}

// Only the changed planes are touched: enabled ones are written and their
// bit set, disabled ones lose their bit; then 0x899 goes out and nothing is
// left marked.
TEST_F(TclState, UserClipPlanesWriteTheChangedOnes) {
    float planes[6][4] = {};
    for (int i = 0; i < 6; ++i) planes[i][0] = static_cast<float>(i + 1);
    c()->view.eyeClipPlanes = planes;
    c()->gl.en.clipPlaneEnables = 0x5 | 0x10;  // 0, 2 and 4; plane 4 did not change
    c()->validation.sub.clipPlanesDirty = 0x7;
    b()->tcl.clipPlanesChanged = 0;
    shadow().tclControl = 0x10000000 | (4u << 1);  // plane 1 was on
    uint32_t* mark = Fresh();
    gen1TclEmitUserClipPlanes(c());
    const Gen1Stream s = Since(mark);
    const auto memory = Memory(s);
    ASSERT_EQ(memory.size(), 2u) << s.text();
    EXPECT_EQ(memory[0].first, 0x10074u);
    EXPECT_EQ(memory[0].second, Floats({1, 0, 0, 0}));
    EXPECT_EQ(memory[1].first, 0x10076u);
    EXPECT_EQ(memory[1].second, Floats({3, 0, 0, 0}));
    EXPECT_EQ(shadow().tclControl, 0x10000000u | 0x4u | 0x10u);
    EXPECT_EQ(s.last(0x899), shadow().tclControl);
    EXPECT_EQ(c()->validation.sub.clipPlanesDirty, 0u);
    // The first emission after a reset writes every enabled plane.
    gen1ResetTclState(c());
    mark = Fresh();
    gen1TclEmitUserClipPlanes(c());
    EXPECT_EQ(Memory(Since(mark)).size(), 3u);
    c()->view.eyeClipPlanes = nullptr;
}

// One light, colour material on the diffuse colour: the twelve-word
// material block, the control word, the scene and ambient vectors, the
// light's 23 words (its own diffuse where the vertex colour stands for the
// material's, products elsewhere) and its five scalars.
TEST_F(TclState, LightingBlockOfOneTrackedLight) {
    const GLfloat diffuse[4] = {0.75f, 0.5f, 0.25f, 1};
    const GLfloat specular[4] = {1, 0.5f, 0.25f, 1};
    const GLfloat shiny[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT1, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, shiny);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 8);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHT1);
    glEnable(GL_LIGHTING);
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    swValidateLights(c());
    uint32_t* mark = Fresh();
    gen1TclEmitLighting(c());
    const Gen1Stream s = Since(mark);
    std::vector<uint32_t> material;
    for (const Gen1Item& i : s.items)
        if (i.kind == Gen1Item::Write && i.reg >= 0x884 && i.reg <= 0x88F) material.push_back(i.reg);
    ASSERT_EQ(material.size(), 12u) << s.text();
    EXPECT_EQ(material.front(), 0x884u);
    EXPECT_EQ(s.last(0x894), 0x220u);  // diffuse tracked (2 << 4), light 1 (bit 9)

    const auto memory = Memory(s);
    ASSERT_EQ(memory.size(), 4u) << s.text();
    EXPECT_EQ(memory[0].first, 0x1007Cu);
    EXPECT_EQ(memory[1].first, 0x1007Au);
    const std::vector<uint32_t> colour = Floats({0.25f, 0.5f, 0.75f, 1});
    EXPECT_EQ(memory[1].second, colour);
    EXPECT_EQ(memory[2].first, 0x80041u);
    ASSERT_EQ(memory[2].second.size(), 23u);
    EXPECT_EQ(std::vector<uint32_t>(memory[2].second.begin() + 4, memory[2].second.begin() + 8),
              Floats({0.75f, 0.5f, 0.25f, 1}));
    EXPECT_EQ(std::vector<uint32_t>(memory[2].second.begin() + 8, memory[2].second.begin() + 11),
              Floats({0.5f, 0.25f, 0.125f}));
    EXPECT_EQ(memory[3].first, 0x80009u);
    ASSERT_EQ(memory[3].second.size(), 5u);
    EXPECT_EQ(memory[3].second[1], Bits(-1.0f)) << "no spot";
    EXPECT_EQ(memory[3].second[2], Bits(8.0f));
    EXPECT_EQ(memory[3].second[3], 0x7F7FFFFFu);
}

// A new buffer carries the T&L state ahead of colorOffset while the T&L
// path's entry points are in place, and leaves the dirty words as they were.
TEST_F(TclState, FullStateCarriesTheTclUpload) {
    c()->options.hwVertexPathEnabled = 1;
    c()->immediateTable.lockFlag = 0;
    c()->validation.dirtyGroups = 0x1234;
    c()->validation.dirtyGroups2 = 0x5;
    uint32_t* mark = Fresh();
    gen1EmitFullState(c());
    Gen1Stream s = Since(mark);
    size_t control = 0, offset = 0;
    for (size_t i = 0; i < s.items.size(); ++i) {
        if (s.items[i].kind == Gen1Item::Write && s.items[i].reg == 0x895 && !control) control = i;
        if (s.items[i].kind == Gen1Item::Write && s.items[i].reg == 0x710) offset = i;
    }
    EXPECT_GT(control, 0u) << s.text();
    EXPECT_LT(control, offset);
    EXPECT_EQ(c()->validation.dirtyGroups, 0x1234u);
    EXPECT_EQ(c()->validation.dirtyGroups2, 0x5u);

    c()->immediateTable.lockFlag = 1;  // the host path's entry points
    mark = Fresh();
    gen1EmitFullState(c());
    bool found = true;
    Since(mark).last(0x895, &found);
    EXPECT_FALSE(found);
}

TEST_F(TclState, AfterFlushKeepsFastClearMarksAndTheOrigin) {
    ASSERT_TRUE(c()->drawable);
    c()->drawable->clearFlags |= kDrawableBackendClearsDepth;
    gen1EmitStateAfterFlush(c());
    EXPECT_EQ(shadow().depthControl & 0x90000000u, 0x90000000u);
    c()->drawable->clearFlags &= ~kDrawableBackendClearsDepth;
    gen1EmitStateAfterFlush(c());
    EXPECT_EQ(shadow().depthControl & 0x90000000u, 0u);
    if (DrawableRecord* r = c()->drawable->owner) {
        r->origin = POINT{100, 40};
        gen1EmitStateAfterFlush(c());
        EXPECT_EQ(b()->windowOrigin[0], 100.0f);
        EXPECT_EQ(b()->windowOrigin[1], 40.0f);
    }
}

}  // namespace
