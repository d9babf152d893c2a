// Attribute stacks: each group restores its own state and no other, depth
// limits and the errors at both ends, allocation failures that leave the
// stack alone, the texture, transform and stipple follow-ups, the client
// stack and the context copy.
#include "opengl/core/attrib_stack.h"

#include <gtest/gtest.h>

#include <cstring>

#include "opengl/core/matrix_stack.h"
#include "opengl/core/state_query.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/textures/stipple.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

class AttribStack : public GlEntryTest {
protected:
    GLint Int(GLenum name) {
        GLint v[16] = {};
        glGetIntegerv(name, v);
        return v[0];
    }
    GLfloat Float(GLenum name, int k = 0) {
        GLfloat v[16] = {};
        glGetFloatv(name, v);
        return v[k];
    }
    GLint Depth() { return Int(0x0BB0); }  // GL_ATTRIB_STACK_DEPTH
};

// Failing allocation on demand: the number of blocks still allowed (-1: all).
int g_allocsLeft = -1;
void* (*g_realAlloc)(size_t) = nullptr;
void* LimitedAlloc(size_t size) {
    if (g_allocsLeft == 0) return nullptr;
    if (g_allocsLeft > 0) --g_allocsLeft;
    return g_realAlloc(size);
}

}  // namespace

// One row per group: a call that changes state the group saves, and the
// query that reads it. Popping the group brings the value back; popping a
// push of every group that does not carry that state leaves the change.
TEST_F(AttribStack, EachGroupRestoresItsOwnState) {
    struct Row {
        const char* group;
        GLbitfield bit;
        GLbitfield alsoCarriedBy;
        void (*change)();
        GLenum name;
        int component;
    };
    const Row rows[] = {
        {"current", 0x1, 0, [] { glColor4f(0.5f, 0.5f, 0.5f, 0.5f); }, 0x0B00, 0},
        {"point", 0x2, 0, [] { glPointSize(4); }, 0x0B11, 0},
        {"line", 0x4, 0, [] { glLineWidth(3); }, 0x0B21, 0},
        {"line stipple enable", 0x4, 0x2000, [] { glEnable(0x0B24); }, 0x0B24, 0},
        {"polygon", 0x8, 0, [] { glCullFace(0x0404); }, 0x0B45, 0},
        {"polygon offset", 0x8, 0, [] { glPolygonOffset(2, 3); }, 0x8038, 0},
        {"lighting", 0x40, 0, [] { glShadeModel(0x1D00); }, 0x0B54, 0},
        {"lighting enable", 0x40, 0x2000, [] { glEnable(0x0B50); }, 0x0B50, 0},
        {"fog", 0x80, 0, [] { glFogf(0x0B62, 0.5f); }, 0x0B62, 0},
        {"depth", 0x100, 0, [] { glDepthFunc(0x0207); }, 0x0B74, 0},
        {"accumulation", 0x200, 0, [] { glClearAccum(0.5f, 0.5f, 0.5f, 0.5f); }, 0x0B80, 0},
        {"stencil", 0x400, 0, [] { glClearStencil(5); }, 0x0B91, 0},
        {"viewport", 0x800, 0, [] { glViewport(1, 2, 30, 40); }, 0x0BA2, 2},
        {"transform", 0x1000, 0, [] { glMatrixMode(0x1701); }, 0x0BA0, 0},
        {"enable", 0x2000, 0x4000, [] { glEnable(0x0BE2); }, 0x0BE2, 0},
        {"colour buffer", 0x4000, 0, [] { glAlphaFunc(0x0201, 0.5f); }, 0x0BC1, 0},
        {"hint", 0x8000, 0, [] { glHint(0x0C54, 0x1102); }, 0x0C54, 0},
        {"scissor", 0x80000, 0, [] { glScissor(1, 2, 3, 4); }, 0x0C10, 2},
    };
    constexpr GLbitfield kAllGroups = 0x000FFFFF | kAttribMultisample;
    ASSERT_TRUE(Start());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.group);
        const GLfloat before = Float(r.name, r.component);
        glPushAttrib(r.bit);
        r.change();
        const GLfloat changed = Float(r.name, r.component);
        ASSERT_NE(changed, before) << "the row's call changes nothing";
        glPopAttrib();
        EXPECT_EQ(Float(r.name, r.component), before) << "not restored by its own group";

        glPushAttrib(kAllGroups & ~r.bit & ~r.alsoCarriedBy);
        r.change();
        glPopAttrib();
        EXPECT_EQ(Float(r.name, r.component), changed) << "restored by another group";
        ASSERT_EQ(glGetError(), 0u);
        EXPECT_EQ(Depth(), 0);
    }
}

TEST_F(AttribStack, EnableWordsComeBackOnlyWithTheirGroups) {
    ASSERT_TRUE(Start());
    glPushAttrib(0x80);  // GL_FOG_BIT
    glEnable(0x0B50);    // GL_LIGHTING
    glPopAttrib();
    EXPECT_EQ(glIsEnabled(0x0B50), 1) << "the fog group does not carry lighting";
    glPushAttrib(0x2000);  // GL_ENABLE_BIT
    glDisable(0x0B50);
    glEnable(0x0B60);
    glPopAttrib();
    EXPECT_EQ(glIsEnabled(0x0B50), 1);
    EXPECT_EQ(glIsEnabled(0x0B60), 0);
    EXPECT_TRUE(Marked(VALIDATE_TEXGEN));
    EXPECT_EQ(c()->validation.sub.clipPlanesDirty, 63u);
}

TEST_F(AttribStack, ColourBufferPopReselectsTheDrawBuffer) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(c()->formatRecord.doubleBuffer);
    glPushAttrib(0x4000);  // GL_COLOR_BUFFER_BIT
    glDrawBuffer(0x0404);  // GL_FRONT
    EXPECT_EQ(Int(0x0C01), 0x404);
    glPopAttrib();
    EXPECT_EQ(Int(0x0C01), 0x405);
    EXPECT_EQ(c()->drawBuffer, 0x405u) << "the resolved buffer follows";
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(AttribStack, DepthLimitAndEmptyStack) {
    ASSERT_TRUE(Start());
    ASSERT_EQ(c()->limits.maxAttribStackDepth, 16u);
    glLineWidth(7);
    glPopAttrib();
    EXPECT_EQ(glGetError(), 0x504u);
    EXPECT_EQ(c()->fullStateFlag, 1) << "set even by a refused pop";
    for (int i = 0; i < 16; ++i) glPushAttrib(0x4);
    EXPECT_EQ(glGetError(), 0u);
    glLineWidth(2);
    glPushAttrib(0x4);
    EXPECT_EQ(glGetError(), 0x503u);
    EXPECT_EQ(Depth(), 16);
    glPopAttrib();
    EXPECT_EQ(Float(0x0B21), 7.0f) << "the top entry is the 16th push, not the refused one";
    Begin();
    glPushAttrib(0x4);
    glPopAttrib();
    End();
    EXPECT_EQ(glGetError(), 0x502u);
    EXPECT_EQ(Depth(), 15);
}

TEST_F(AttribStack, AllocationFailureLeavesTheStack) {
    ASSERT_TRUE(Start());
    g_realAlloc = c()->ws.allocZeroed;
    c()->ws.allocZeroed = &LimitedAlloc;
    struct Row {
        GLbitfield mask;
        int allocs;  // blocks that succeed before the failing one
    };
    // A new slot needs the record first; lighting, texture and transform
    // need their blocks too.
    const Row rows[] = {{0x4, 0}, {0x40, 1}, {0x40000, 1}, {0x1000, 1}, {0x1000, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.mask << " after " << r.allocs);
        glPushAttrib(0);  // make sure the slot record exists for the block rows
        glPopAttrib();
        if (r.allocs == 0) {
            glPushAttrib(0);  // slot 0 exists now; fail on slot 1's record
        }
        const GLint depth = Depth();
        g_allocsLeft = r.allocs == 0 ? 0 : r.allocs - 1;
        glPushAttrib(r.mask);
        g_allocsLeft = -1;
        EXPECT_EQ(glGetError(), 0x505u);
        EXPECT_EQ(Depth(), depth);
        if (r.allocs == 0) glPopAttrib();
    }
    c()->ws.allocZeroed = g_realAlloc;
    glPushAttrib(0x40 | 0x40000 | 0x1000);
    glPopAttrib();
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(AttribStack, TransformPopSelectsModelviewUnitZero) {
    ASSERT_TRUE(Start());
    glMatrixMode(0x850A);  // GL_MODELVIEW1_ARB
    ASSERT_EQ(c()->transform.currentVertexUnit, 1u);
    glPushAttrib(0x1000);
    glMatrixMode(0x1701);
    glPopAttrib();
    EXPECT_EQ(Int(0x0BA0), 0x1700);
    EXPECT_EQ(c()->transform.currentStack, &c()->transform.modelviewStacks[0]);
    EXPECT_EQ(c()->transform.currentVertexUnit, 0u) << "stack and unit agree";
}

TEST_F(AttribStack, TransformRestoresClipPlanes) {
    ASSERT_TRUE(Start());
    const GLdouble plane[4] = {0, 0, 1, 0};
    const GLdouble other[4] = {1, 0, 0, 2};
    glClipPlane(0x3000, plane);
    glPushAttrib(0x1000);
    glClipPlane(0x3000, other);
    glPopAttrib();
    GLdouble back[4] = {};
    glGetClipPlane(0x3000, back);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(back[k], plane[k]) << k;
}

TEST_F(AttribStack, TextureGroupRebindsAndRestoresParameters) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(texBindTexture(c(), kTexTarget2D, 5));
    TexObject* five = texObjectForTarget(c(), 0x0DE1);
    five->params.wrapS = 0x2900;  // GL_CLAMP
    c()->textures.units[0].envMode = 0x2101;
    glPushAttrib(0x40000);  // GL_TEXTURE_BIT
    five->params.wrapS = 0x2901;
    c()->textures.units[0].envMode = 0x1E01;
    ASSERT_TRUE(texBindTexture(c(), kTexTarget2D, 9));
    EXPECT_EQ(Int(0x8069), 9);  // GL_TEXTURE_BINDING_2D
    glPopAttrib();
    EXPECT_EQ(Int(0x8069), 5);
    EXPECT_EQ(texObjectForTarget(c(), 0x0DE1), five);
    EXPECT_EQ(five->params.wrapS, 0x2900u);
    EXPECT_EQ(c()->textures.units[0].envMode, 0x2101u);
    EXPECT_TRUE(Marked(VALIDATE_TEXTURE));
}

TEST_F(AttribStack, StipplePopRepacksTheWords) {
    ASSERT_TRUE(Start());
    GcPolygonState& p = c()->gl.polygon;
    for (int i = 0; i < 128; ++i) p.stipple[i] = static_cast<uint8_t>(i);
    gcPackPolygonStipple(c());
    EXPECT_EQ(p.stipplePacked[1], 0x04050607u) << "first byte in the top bits";
    glPushAttrib(0x10);  // GL_POLYGON_STIPPLE_BIT
    std::memset(p.stipple, 0, sizeof p.stipple);
    std::memset(p.stipplePacked, 0, sizeof p.stipplePacked);
    glPopAttrib();
    EXPECT_EQ(p.stipple[5], 5);
    EXPECT_EQ(p.stipplePacked[31], 0x7C7D7E7Fu);
}

TEST_F(AttribStack, ClientStackRestoresPointersButNotTheSelectors) {
    ASSERT_TRUE(Start());
    static const float earlier[8] = {}, q[8] = {};
    glVertexPointer(2, 0x1406, 0, earlier);
    glPushClientAttrib(0x2);  // GL_CLIENT_VERTEX_ARRAY_BIT
    glVertexPointer(3, 0x1406, 12, q);
    glEnableClientState(0x8074);
    c()->arrays.clientActiveTexture = 1;
    glPopClientAttrib();
    GLvoid* p = nullptr;
    glGetPointerv(0x808E, &p);
    EXPECT_EQ(p, earlier);
    EXPECT_EQ(Int(0x807A), 2);
    EXPECT_EQ(glIsEnabled(0x8074), 0);
    EXPECT_EQ(c()->arrays.clientActiveTexture, 1u);

    glPushClientAttrib(0x1);  // GL_CLIENT_PIXEL_STORE_BIT
    c()->textures.unpack.alignment = 1;
    c()->textures.pack.lsbFirst = 1;
    glPopClientAttrib();
    EXPECT_EQ(Int(0x0CF5), 4);
    EXPECT_EQ(Int(0x0D01), 0);

    glPopClientAttrib();
    EXPECT_EQ(glGetError(), 0x504u);
    for (uint32_t i = 0; i < c()->limits.maxClientAttribStackDepth; ++i) glPushClientAttrib(0x3);
    EXPECT_EQ(glGetError(), 0u);
    glPushClientAttrib(0x3);
    EXPECT_EQ(glGetError(), 0x503u);
    EXPECT_EQ(Int(0x0BB1), static_cast<GLint>(c()->limits.maxClientAttribStackDepth));
}

TEST_F(AttribStack, CopyContextTakesTheGroupsOfTheMask) {
    ASSERT_TRUE(Start());
    auto source = std::make_unique<GLContext>(*c());
    source->gl.fog.density = 0.25f;
    source->gl.line.width = 4.0f;
    source->gl.enables |= kEnableFog;
    gcClearValidation(c());
    ASSERT_TRUE(c()->procs.copyContextProc(c(), source.get(), 0x80));  // GL_FOG_BIT
    EXPECT_EQ(Float(0x0B62), 0.25f);
    EXPECT_EQ(Float(0x0B21), 1.0f) << "the line group was not asked for";
    EXPECT_EQ(glIsEnabled(0x0B60), 1);
    EXPECT_TRUE(Marked(VALIDATE_FOG));
}
