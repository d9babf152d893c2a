// Attribute stacks: each group restores its own state and no other, depth
// limits and the errors at both ends, allocation failures that leave the
// stack alone, the texture, transform and stipple follow-ups, the client
// stack and the context copy.
#include "opengl/core/attrib_stack.h"

#include <gtest/gtest.h>

#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/lighting.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/core/state_query.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/tests/recording_swpipe.h"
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
    GLint Depth() { return Int(GL_ATTRIB_STACK_DEPTH); }
};

// Failing allocation on demand: the number of blocks still allowed (-1: all).
int g_allocsLeft = -1;
void* (*g_realAlloc)(size_t) = nullptr;
void* LimitedAlloc(size_t size) {
    if (g_allocsLeft == 0) return nullptr;
    if (g_allocsLeft > 0) --g_allocsLeft;
    return g_realAlloc(size);
}

// Calls of the context procedures the pops run, since the last Reset.
struct ProcCalls {
    int viewport, scissor, scissorBox, sync, colorMaterial, validate;
};
ProcCalls g_calls;
bool CountViewport(GLContext*, uint32_t) { return ++g_calls.viewport, true; }
bool CountScissor(GLContext*, uint32_t) { return ++g_calls.scissor, true; }
void CountScissorBox(GLContext*) { ++g_calls.scissorBox; }
void CountSync(GLContext*) { ++g_calls.sync; }
void CountColorMaterial(GLContext*) { ++g_calls.colorMaterial; }
void CountValidate(GLContext*) { ++g_calls.validate; }

// Puts the counting procedures into the context's words.
void CountProcs(GLContext* c) {
    c->backend.viewportChanged = &CountViewport;
    c->backend.scissorChanged = &CountScissor;
    c->backend.computeScissorBox = &CountScissorBox;
    c->backend.syncCurrentAttributes = &CountSync;
    c->backend.validateState = &CountValidate;
    c->gl.lighting.colorMaterialHook = &CountColorMaterial;
    g_calls = {};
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
        {"current", GL_CURRENT_BIT, 0, [] { glColor4f(0.5f, 0.5f, 0.5f, 0.5f); }, GL_CURRENT_COLOR, 0},
        {"point", GL_POINT_BIT, 0, [] { glPointSize(4); }, GL_POINT_SIZE, 0},
        {"line", GL_LINE_BIT, 0, [] { glLineWidth(3); }, GL_LINE_WIDTH, 0},
        {"line stipple enable", GL_LINE_BIT, GL_ENABLE_BIT, [] { glEnable(GL_LINE_STIPPLE); }, GL_LINE_STIPPLE, 0},
        {"polygon", GL_POLYGON_BIT, 0, [] { glCullFace(GL_FRONT); }, GL_CULL_FACE_MODE, 0},
        {"polygon offset", GL_POLYGON_BIT, 0, [] { glPolygonOffset(2, 3); }, GL_POLYGON_OFFSET_FACTOR, 0},
        {"lighting", GL_LIGHTING_BIT, 0, [] { glShadeModel(GL_FLAT); }, GL_SHADE_MODEL, 0},
        {"lighting enable", GL_LIGHTING_BIT, GL_ENABLE_BIT, [] { glEnable(GL_LIGHTING); }, GL_LIGHTING, 0},
        {"fog", GL_FOG_BIT, 0, [] { glFogf(GL_FOG_DENSITY, 0.5f); }, GL_FOG_DENSITY, 0},
        {"depth", GL_DEPTH_BUFFER_BIT, 0, [] { glDepthFunc(GL_ALWAYS); }, GL_DEPTH_FUNC, 0},
        {"accumulation", GL_ACCUM_BUFFER_BIT, 0, [] { glClearAccum(0.5f, 0.5f, 0.5f, 0.5f); }, GL_ACCUM_CLEAR_VALUE, 0},
        {"stencil", GL_STENCIL_BUFFER_BIT, 0, [] { glClearStencil(5); }, GL_STENCIL_CLEAR_VALUE, 0},
        {"viewport", GL_VIEWPORT_BIT, 0, [] { glViewport(1, 2, 30, 40); }, GL_VIEWPORT, 2},
        {"transform", GL_TRANSFORM_BIT, 0, [] { glMatrixMode(GL_PROJECTION); }, GL_MATRIX_MODE, 0},
        {"enable", GL_ENABLE_BIT, GL_COLOR_BUFFER_BIT, [] { glEnable(GL_BLEND); }, GL_BLEND, 0},
        {"colour buffer", GL_COLOR_BUFFER_BIT, 0, [] { glAlphaFunc(GL_LESS, 0.5f); }, GL_ALPHA_TEST_FUNC, 0},
        {"clear index", GL_COLOR_BUFFER_BIT, 0, [] { glClearIndex(3); }, GL_INDEX_CLEAR_VALUE, 0},
        {"pixel zoom", GL_PIXEL_MODE_BIT, 0, [] { glPixelZoom(2, -3); }, GL_ZOOM_Y, 0},
        {"read buffer", GL_PIXEL_MODE_BIT, 0, [] { glReadBuffer(GL_FRONT); }, GL_READ_BUFFER, 0},
        {"hint", GL_HINT_BIT, 0, [] { glHint(GL_FOG_HINT, GL_NICEST); }, GL_FOG_HINT, 0},
        {"scissor", GL_SCISSOR_BIT, 0, [] { glScissor(1, 2, 3, 4); }, GL_SCISSOR_BOX, 2},
    };
    constexpr GLbitfield kAllGroups = 0x000FFFFF | GL_MULTISAMPLE_BIT;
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

// Every transfer mode of the pixel group comes back with it and with no
// other group; the pixel maps belong to no group and stay as set.
TEST_F(AttribStack, PixelModeGroupRestoresEveryTransferMode) {
    struct Row {
        GLenum pname;
        GLfloat value;
        GLfloat initial;
    };
    const Row rows[] = {
        {GL_MAP_COLOR, 1, 0},       {GL_MAP_STENCIL, 1, 0},     {GL_INDEX_SHIFT, 3, 0},
        {GL_INDEX_OFFSET, -2, 0},   {GL_RED_SCALE, 0.5f, 1},    {GL_RED_BIAS, 0.25f, 0},
        {GL_GREEN_SCALE, 2, 1},     {GL_GREEN_BIAS, -0.5f, 0},  {GL_BLUE_SCALE, 0.75f, 1},
        {GL_BLUE_BIAS, 0.125f, 0},  {GL_ALPHA_SCALE, 3, 1},     {GL_ALPHA_BIAS, -0.25f, 0},
        {GL_DEPTH_SCALE, 0.5f, 1},  {GL_DEPTH_BIAS, 0.75f, 0},
    };
    auto setAll = [&] {
        for (const Row& r : rows) glPixelTransferf(r.pname, r.value);
        glPixelZoom(2, -3);
    };
    constexpr GLbitfield kAllGroups = 0x000FFFFF | GL_MULTISAMPLE_BIT;
    ASSERT_TRUE(Start());

    glPushAttrib(GL_PIXEL_MODE_BIT);
    setAll();
    for (const Row& r : rows) ASSERT_EQ(Float(r.pname), r.value) << std::hex << r.pname << " not set";
    glPopAttrib();
    for (const Row& r : rows) EXPECT_EQ(Float(r.pname), r.initial) << std::hex << r.pname;
    EXPECT_EQ(Float(GL_ZOOM_X), 1.0f);
    EXPECT_EQ(Float(GL_ZOOM_Y), 1.0f);

    glPushAttrib(kAllGroups & ~GL_PIXEL_MODE_BIT);
    setAll();
    glPopAttrib();
    for (const Row& r : rows) EXPECT_EQ(Float(r.pname), r.value) << std::hex << r.pname << " taken by another group";
    EXPECT_EQ(Float(GL_ZOOM_X), 2.0f);

    const GLfloat ramp[2] = {0.5f, 1};
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, ramp);
    glPopAttrib();
    EXPECT_EQ(Int(GL_PIXEL_MAP_R_TO_R_SIZE), 2);
    GLfloat map[2] = {};
    glGetPixelMapfv(GL_PIXEL_MAP_R_TO_R, map);
    EXPECT_EQ(map[1], 1.0f);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(Depth(), 0);
}

// The raster position belongs to the current group whole: its clip w, its
// texture coordinates, colour, validity and distance come back exactly as
// pushed, and the raster vertex the pixel paths read agrees with them.
TEST_F(AttribStack, CurrentGroupRestoresTheWholeRasterPosition) {
    ASSERT_TRUE(Start());
    glViewport(0, 0, 640, 480);
    glRasterPos2i(0, 0);
    struct Raster {
        GLfloat position[4], texCoords[4], colour[4], distance;
        GLboolean valid;
    };
    auto read = [] {
        Raster r{};
        glGetFloatv(GL_CURRENT_RASTER_POSITION, r.position);
        glGetFloatv(GL_CURRENT_RASTER_TEXTURE_COORDS, r.texCoords);
        glGetFloatv(GL_CURRENT_RASTER_COLOR, r.colour);
        glGetFloatv(GL_CURRENT_RASTER_DISTANCE, &r.distance);
        glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &r.valid);
        return r;
    };
    const Raster pushed = read();
    ASSERT_EQ(pushed.position[3], 1.0f);
    ASSERT_EQ(pushed.texCoords[3], 1.0f);
    ASSERT_EQ(pushed.valid, GL_TRUE);

    glPushAttrib(GL_CURRENT_BIT);
    glColor4f(0.5f, 0.25f, 0, 1);
    glTexCoord4f(0.25f, 0.5f, 0.75f, 2);
    glRasterPos4i(1, 1, 0, 2);
    c()->rasterState.vertex.eyeDistance = 5;  // as the lighting and fog procedures write it
    const Raster changed = read();
    ASSERT_EQ(changed.position[3], 2.0f);
    ASSERT_EQ(changed.texCoords[3], 2.0f);
    ASSERT_EQ(changed.distance, 5.0f);
    glPopAttrib();
    const Raster popped = read();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(popped.position[k], pushed.position[k]);
        EXPECT_EQ(popped.texCoords[k], pushed.texCoords[k]);
        EXPECT_EQ(popped.colour[k], pushed.colour[k]);
        EXPECT_EQ(c()->rasterState.vertex.window[k], c()->gl.raster.window[k]);
    }
    EXPECT_EQ(popped.distance, pushed.distance);

    // An invalid position pushed over a valid one: the pop makes it valid again.
    glPushAttrib(GL_CURRENT_BIT);
    glRasterPos3f(0, 0, 2);
    ASSERT_EQ(read().valid, GL_FALSE);
    glPopAttrib();
    EXPECT_EQ(read().valid, GL_TRUE);
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(AttribStack, EnableWordsComeBackOnlyWithTheirGroups) {
    ASSERT_TRUE(Start());
    glPushAttrib(GL_FOG_BIT);
    glEnable(GL_LIGHTING);
    glPopAttrib();
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), 1) << "the fog group does not carry lighting";
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_FOG);
    glPopAttrib();
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), 1);
    EXPECT_EQ(glIsEnabled(GL_FOG), 0);
    EXPECT_TRUE(Marked(VALIDATE_TEXGEN));
    EXPECT_EQ(c()->validation.sub.clipPlanesDirty, 63u);
}

TEST_F(AttribStack, ColourBufferPopReselectsTheDrawBuffer) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(c()->formatRecord.doubleBuffer);
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glDrawBuffer(GL_FRONT);
    EXPECT_EQ(Int(GL_DRAW_BUFFER), GL_FRONT);
    glPopAttrib();
    EXPECT_EQ(Int(GL_DRAW_BUFFER), GL_BACK);
    EXPECT_EQ(c()->drawBuffer, GL_BACK) << "the resolved buffer follows";
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(AttribStack, DepthLimitAndEmptyStack) {
    ASSERT_TRUE(Start());
    ASSERT_EQ(c()->limits.maxAttribStackDepth, 16u);
    glLineWidth(7);
    glPopAttrib();
    EXPECT_EQ(glGetError(), GL_STACK_UNDERFLOW);
    EXPECT_EQ(c()->fullStateFlag, 1) << "set even by a refused pop";
    for (int i = 0; i < 16; ++i) glPushAttrib(GL_LINE_BIT);
    EXPECT_EQ(glGetError(), 0u);
    glLineWidth(2);
    glPushAttrib(GL_LINE_BIT);
    EXPECT_EQ(glGetError(), GL_STACK_OVERFLOW);
    EXPECT_EQ(Depth(), 16);
    glPopAttrib();
    EXPECT_EQ(Float(GL_LINE_WIDTH), 7.0f) << "the top entry is the 16th push, not the refused one";
    Begin();
    glPushAttrib(GL_LINE_BIT);
    glPopAttrib();
    End();
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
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
    const Row rows[] = {
        {GL_LINE_BIT, 0}, {GL_LIGHTING_BIT, 1}, {GL_TEXTURE_BIT, 1}, {GL_TRANSFORM_BIT, 1}, {GL_TRANSFORM_BIT, 2}};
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
        EXPECT_EQ(glGetError(), GL_OUT_OF_MEMORY);
        EXPECT_EQ(Depth(), depth);
        if (r.allocs == 0) glPopAttrib();
    }
    c()->ws.allocZeroed = g_realAlloc;
    glPushAttrib(GL_LIGHTING_BIT | GL_TEXTURE_BIT | GL_TRANSFORM_BIT);
    glPopAttrib();
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(AttribStack, TransformPopSelectsModelviewUnitZero) {
    ASSERT_TRUE(Start());
    glMatrixMode(GL_MODELVIEW1_ARB);
    ASSERT_EQ(c()->transform.currentVertexUnit, 1u);
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_PROJECTION);
    glPopAttrib();
    EXPECT_EQ(Int(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(c()->transform.currentStack, &c()->transform.modelviewStacks[0]);
    EXPECT_EQ(c()->transform.currentVertexUnit, 0u) << "stack and unit agree";
}

TEST_F(AttribStack, TransformRestoresClipPlanes) {
    ASSERT_TRUE(Start());
    const GLdouble plane[4] = {0, 0, 1, 0};
    const GLdouble other[4] = {1, 0, 0, 2};
    glClipPlane(GL_CLIP_PLANE0, plane);
    glPushAttrib(GL_TRANSFORM_BIT);
    glClipPlane(GL_CLIP_PLANE0, other);
    glPopAttrib();
    GLdouble back[4] = {};
    glGetClipPlane(GL_CLIP_PLANE0, back);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(back[k], plane[k]) << k;
}

TEST_F(AttribStack, TextureGroupRebindsAndRestoresParameters) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(texBindTexture(c(), kTexTarget2D, 5));
    TexObject* five = texObjectForTarget(c(), GL_TEXTURE_2D);
    five->params.wrapS = GL_CLAMP;
    c()->textures.units[0].env[0].mode = GL_DECAL;
    glPushAttrib(GL_TEXTURE_BIT);
    five->params.wrapS = GL_REPEAT;
    c()->textures.units[0].env[0].mode = GL_REPLACE;
    ASSERT_TRUE(texBindTexture(c(), kTexTarget2D, 9));
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_2D), 9);
    glPopAttrib();
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_2D), 5);
    EXPECT_EQ(texObjectForTarget(c(), GL_TEXTURE_2D), five);
    EXPECT_EQ(five->params.wrapS, GL_CLAMP);
    EXPECT_EQ(c()->textures.units[0].env[0].mode, GL_DECAL);
    EXPECT_TRUE(Marked(VALIDATE_TEXTURE));
}

TEST_F(AttribStack, StipplePopRepacksTheWords) {
    ASSERT_TRUE(Start());
    GcPolygonState& p = c()->gl.polygon;
    for (int i = 0; i < 128; ++i) p.stipple[i] = static_cast<uint8_t>(i);
    gcPackPolygonStipple(c());
    EXPECT_EQ(p.stipplePacked[1], 0x04050607u) << "first byte in the top bits";
    glPushAttrib(GL_POLYGON_STIPPLE_BIT);
    std::memset(p.stipple, 0, sizeof p.stipple);
    std::memset(p.stipplePacked, 0, sizeof p.stipplePacked);
    glPopAttrib();
    EXPECT_EQ(p.stipple[5], 5);
    EXPECT_EQ(p.stipplePacked[31], 0x7C7D7E7Fu);
}

TEST_F(AttribStack, ClientStackRestoresPointersButNotTheSelectors) {
    ASSERT_TRUE(Start());
    static const float earlier[8] = {}, q[8] = {};
    glVertexPointer(2, GL_FLOAT, 0, earlier);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glVertexPointer(3, GL_FLOAT, 12, q);
    glEnableClientState(GL_VERTEX_ARRAY);
    c()->arrays.clientActiveTexture = 1;
    glPopClientAttrib();
    GLvoid* p = nullptr;
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &p);
    EXPECT_EQ(p, earlier);
    EXPECT_EQ(Int(GL_VERTEX_ARRAY_SIZE), 2);
    EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), 0);
    EXPECT_EQ(c()->arrays.clientActiveTexture, 1u);

    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    c()->textures.unpack.alignment = 1;
    c()->textures.pack.lsbFirst = 1;
    glPopClientAttrib();
    EXPECT_EQ(Int(GL_UNPACK_ALIGNMENT), 4);
    EXPECT_EQ(Int(GL_PACK_LSB_FIRST), 0);

    glPopClientAttrib();
    EXPECT_EQ(glGetError(), GL_STACK_UNDERFLOW);
    constexpr GLbitfield kBoth = GL_CLIENT_PIXEL_STORE_BIT | GL_CLIENT_VERTEX_ARRAY_BIT;
    for (uint32_t i = 0; i < c()->limits.maxClientAttribStackDepth; ++i) glPushClientAttrib(kBoth);
    EXPECT_EQ(glGetError(), 0u);
    glPushClientAttrib(kBoth);
    EXPECT_EQ(glGetError(), GL_STACK_OVERFLOW);
    EXPECT_EQ(Int(GL_CLIENT_ATTRIB_STACK_DEPTH), static_cast<GLint>(c()->limits.maxClientAttribStackDepth));
}

// The four multisample enables belong to the multisample group as well as
// to the enable group: a pop of either brings them back, on or off; the
// multisample group's pop marks the multisample state for validation. The
// coverage value and its invert flag come back with that group only.
TEST_F(AttribStack, SampleEnablesComeBackWithTheMultisampleAndEnableGroups) {
    ASSERT_TRUE(Start());
    auto sampleCoverage =
        reinterpret_cast<void (*)(GLclampf, GLboolean)>(c()->currentDispatch->cells[kSlot_SampleCoverage]);
    constexpr GLenum kSampleEnables[] = {GL_MULTISAMPLE, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE,
                                         GL_SAMPLE_COVERAGE};
    const auto setAll = [&](bool on) {
        for (GLenum cap : kSampleEnables) on ? glEnable(cap) : glDisable(cap);
    };
    struct Row {
        const char* group;
        GLbitfield mask;
        bool multisampleGroup;
    };
    const Row rows[] = {
        {"multisample", GL_MULTISAMPLE_BIT, true},
        {"enable", GL_ENABLE_BIT, false},
        {"all", GL_ALL_ATTRIB_BITS, true},
    };
    for (const Row& r : rows) {
        for (const bool pushedOn : {true, false}) {
            SCOPED_TRACE(testing::Message() << r.group << (pushedOn ? ", pushed on" : ", pushed off"));
            setAll(pushedOn);
            sampleCoverage(0.25f, GL_TRUE);
            glPushAttrib(r.mask);
            setAll(!pushedOn);
            sampleCoverage(0.75f, GL_FALSE);
            gcClearValidation(c());
            glPopAttrib();
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            for (GLenum cap : kSampleEnables)
                EXPECT_EQ(glIsEnabled(cap), pushedOn ? GL_TRUE : GL_FALSE) << "0x" << std::hex << cap;
            if (r.multisampleGroup) {
                EXPECT_TRUE(Marked(VALIDATE_MULTISAMPLE));
            }
            EXPECT_EQ(Float(GL_SAMPLE_COVERAGE_VALUE), r.multisampleGroup ? 0.25f : 0.75f);
            EXPECT_EQ(Int(GL_SAMPLE_COVERAGE_INVERT), r.multisampleGroup ? GL_TRUE : GL_FALSE);
        }
    }
}

TEST_F(AttribStack, CopyContextTakesTheGroupsOfTheMask) {
    ASSERT_TRUE(Start());
    auto source = std::make_unique<GLContext>(*c());
    source->gl.fog.density = 0.25f;
    source->gl.line.width = 4.0f;
    source->gl.enables |= kEnableFog;
    gcClearValidation(c());
    ASSERT_TRUE(c()->procs.copyContextProc(c(), source.get(), GL_FOG_BIT));
    EXPECT_EQ(Float(GL_FOG_DENSITY), 0.25f);
    EXPECT_EQ(Float(GL_LINE_WIDTH), 1.0f) << "the line group was not asked for";
    EXPECT_EQ(glIsEnabled(GL_FOG), 1);
    EXPECT_TRUE(Marked(VALIDATE_FOG));
}

// The words the enable pop derives follow the state of the pop, not the
// record: the light model and the bound fragment program changed after the
// push, and the texture-unit word was left stale by the back end.
TEST_F(AttribStack, EnablePopDerivesItsWordsFromTheStateOfThePop) {
    ASSERT_TRUE(Start());
    ProgramObject lit{};
    lit.properties[0] = 1;
    lit.properties[2] = 1;
    ProgramObject plain{};
    c()->programs.boundFragmentProgram = &lit;
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glEnable(GL_LIGHTING);
    glEnable(GL_FOG);
    glEnable(GL_FRAGMENT_PROGRAM_KVL);
    glEnable(GL_TEXTURE_2D);
    const uint32_t fragmentBits = kEnable2FragmentLitColors | kEnable2FragmentProperty0 |
                                  kEnable2FragmentProperty2 | kEnable2FragmentProperty1 | kEnable2FragmentShaderFlag;
    ASSERT_EQ(c()->gl.lighting.lightingPathFlags & kLightingPathTwoSided, kLightingPathTwoSided);
    ASSERT_EQ(c()->gl.en.enableFlags2 & fragmentBits,
              kEnable2FragmentLitColors | kEnable2FragmentProperty0 | kEnable2FragmentProperty2);
    glPushAttrib(GL_ENABLE_BIT);

    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL_EXT, GL_SEPARATE_SPECULAR_COLOR_EXT);
    c()->programs.boundFragmentProgram = &plain;
    c()->gl.en.textureUnitEnabled[0] = 0;  // stale, as no enable call leaves it
    c()->gl.en.textureUnitEnabled[1] = 0x55;
    glPopAttrib();

    EXPECT_EQ(c()->gl.lighting.lightingPathFlags & (kLightingPathFog | kLightingPathTwoSided | kLightingPathSecondaryColor),
              kLightingPathFog | kLightingPathSecondaryColor);
    EXPECT_EQ(c()->gl.en.enableFlags2 & fragmentBits, 0u) << "the program bound now has no property bytes";
    EXPECT_EQ(c()->gl.en.enableFlags2 & kEnable2FragmentProgram, kEnable2FragmentProgram);
    EXPECT_EQ(c()->gl.en.textureUnitEnabled[0] & 1u, 1u) << "GL_TEXTURE_2D is on for unit 0";
    EXPECT_EQ(c()->gl.en.textureUnitEnabled[1], 0x55u) << "the back end's word is its own";
    EXPECT_EQ(glGetError(), 0u);
}

// The client pop copies the arrays back and sets the general change bit;
// the masks derived from the pointers and the format words stay as the
// setters left them.
TEST_F(AttribStack, ClientPopCopiesNoDerivedMasks) {
    ASSERT_TRUE(Start());
    static const float positions[9] = {};
    static const GLshort shorts[9] = {};
    glVertexPointer(3, GL_FLOAT, 0, positions);
    ASSERT_TRUE(c()->arrays.fastFormatArrays & kArrayBitVertex);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glVertexPointer(3, GL_SHORT, 0, shorts);
    ASSERT_FALSE(c()->arrays.fastFormatArrays & kArrayBitVertex);
    c()->arrays.bufferFetchArrays = 0x4;
    c()->arrays.vertexFormatDirty = c()->arrays.arrayLayoutDirty = 0;
    gcClearValidation(c());
    glPopClientAttrib();
    GLvoid* p = nullptr;
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &p);
    EXPECT_EQ(p, positions);
    EXPECT_FALSE(c()->arrays.fastFormatArrays & kArrayBitVertex);
    EXPECT_EQ(c()->arrays.bufferFetchArrays, 0x4u);
    EXPECT_EQ(c()->arrays.vertexFormatDirty, 0);
    EXPECT_EQ(c()->arrays.arrayLayoutDirty, 0);
    EXPECT_EQ(c()->validation.dirtyGroups, kDirtyGeneral);
    EXPECT_EQ(c()->validation.dirtyGroups2, 0u);
    EXPECT_EQ(glGetError(), 0u);
}

// The viewport pop hands the restored box to the context's viewport
// procedure and derives the transform from it; no other group calls it.
TEST_F(AttribStack, ViewportPopCallsTheViewportProcedure) {
    ASSERT_TRUE(Start());
    glViewport(10, 20, 30, 40);
    CountProcs(c());
    glPushAttrib(GL_VIEWPORT_BIT);
    glViewport(1, 2, 3, 4);
    g_calls = {};
    glPopAttrib();
    EXPECT_EQ(g_calls.viewport, 1);
    EXPECT_EQ(c()->view.viewportRect[0], 10 + c()->limits.windowBiasX) << "left edge of the restored box";
    EXPECT_EQ(c()->view.viewportScale[0], 15.0f);

    glPushAttrib(GL_ALL_ATTRIB_BITS & ~GL_VIEWPORT_BIT);
    g_calls = {};
    glPopAttrib();
    EXPECT_EQ(g_calls.viewport, 0);
    EXPECT_EQ(glGetError(), 0u);
}

// Colour sum is not in the lighting group: the pop derives the secondary-
// colour bit from it as it stands, and the two-sided bit from the restored
// light model.
TEST_F(AttribStack, LightingPopDerivesThePathFlags) {
    ASSERT_TRUE(Start());
    glEnable(GL_LIGHTING);
    glPushAttrib(GL_LIGHTING_BIT);
    glEnable(GL_COLOR_SUM_EXT);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    ASSERT_EQ(c()->gl.lighting.lightingPathFlags & (kLightingPathTwoSided | kLightingPathSecondaryColor),
              kLightingPathTwoSided | kLightingPathSecondaryColor);
    glPopAttrib();
    EXPECT_EQ(c()->gl.lighting.lightingPathFlags & (kLightingPathTwoSided | kLightingPathSecondaryColor),
              kLightingPathSecondaryColor);
    EXPECT_EQ(glGetError(), 0u);
}

// Which procedures a pop of one group runs, and how often: the enable and
// lighting pops store buffered current values, tell colour material and
// run both scissor procedures; only the enable pop re-picks the software
// lighting procedures; the scissor pop runs the scissor procedures alone.
TEST_F(AttribStack, PopsRunTheFollowUpProcedures) {
    struct Row {
        const char* group;
        GLbitfield bit;
        uint32_t picks;
        int sync, colorMaterial, scissorBox, scissor;
    };
    const Row rows[] = {
        {"enable", GL_ENABLE_BIT, 1, 1, 1, 1, 1},
        {"lighting", GL_LIGHTING_BIT, 0, 1, 1, 1, 1},
        {"scissor", GL_SCISSOR_BIT, 0, 0, 0, 1, 1},
        {"fog", GL_FOG_BIT, 0, 0, 0, 0, 0},
    };
    ASSERT_TRUE(Start());
    CountProcs(c());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.group);
        glPushAttrib(r.bit);
        swLightingLog().clear();
        g_calls = {};
        glPopAttrib();
        EXPECT_EQ(swLightingLog().count, r.picks);
        EXPECT_EQ(g_calls.sync, r.sync);
        EXPECT_EQ(g_calls.colorMaterial, r.colorMaterial);
        EXPECT_EQ(g_calls.scissorBox, r.scissorBox);
        EXPECT_EQ(g_calls.scissor, r.scissor);
    }
    EXPECT_EQ(glGetError(), 0u);
}

// Gen1 two-sided lighting: a pop that brings lighting back compares the
// materials again, as enabling lighting does.
TEST_F(AttribStack, Gen1PopsRecomputeFrontBackMaterialsEqual) {
    ASSERT_TRUE(Start());
    const uint32_t generation = c()->generation;
    const int32_t drawableGeneration = c()->drawable->adapter.generation;
    c()->generation = 1;
    c()->drawable->adapter.generation = 1;
    c()->options.hwVertexPathEnabled = 1;
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glEnable(GL_LIGHTING);
    ASSERT_EQ(c()->gl.lighting.frontBackMaterialsEqual, 1) << "fresh materials are equal";
    for (GLbitfield bit : {GL_ENABLE_BIT, GL_LIGHTING_BIT}) {
        SCOPED_TRACE(bit);
        glPushAttrib(bit);
        glDisable(GL_LIGHTING);
        ASSERT_EQ(c()->gl.lighting.frontBackMaterialsEqual, 0);
        glPopAttrib();
        EXPECT_EQ(glIsEnabled(GL_LIGHTING), 1);
        EXPECT_EQ(c()->gl.lighting.frontBackMaterialsEqual, 1);
    }
    c()->generation = generation;
    c()->drawable->adapter.generation = drawableGeneration;
}

// On the hardware vertex path the back end's glColor cells follow lighting
// and colour material; a pop that switches them off brings the plain form
// back with one installation.
TEST_F(AttribStack, PopsRunTheColourFormStep) {
    ASSERT_TRUE(Start());
    static int installs;
    c()->options.hwVertexPathEnabled = 1;
    c()->draw.softwarePathNeeded = 0;
    c()->backend.installDispatchExtensions = [](GLContext*, uint32_t) { ++installs; };
    for (GLbitfield bit : {GL_ENABLE_BIT, GL_LIGHTING_BIT}) {
        SCOPED_TRACE(bit);
        installs = 0;
        glPushAttrib(bit);
        glEnable(GL_LIGHTING);
        ASSERT_EQ(c()->backendDispatch->colorVariant, 1u);
        glPopAttrib();
        EXPECT_EQ(c()->backendDispatch->colorVariant, 0u);
        EXPECT_EQ(installs, 2);
    }
    c()->backend.installDispatchExtensions = nullptr;
}

// The colour-buffer pop runs the validation pass at once only while the
// hardware vertex path has handed drawing to the host pipeline.
TEST_F(AttribStack, ColourBufferPopValidatesWhileTheHostPipelineDraws) {
    struct Row {
        uint8_t softwarePathNeeded;
        int32_t hwVertexPath;
        int validations;
    };
    const Row rows[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}};
    ASSERT_TRUE(Start());
    CountProcs(c());
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.softwarePathNeeded) << " " << r.hwVertexPath);
        c()->options.hwVertexPathEnabled = r.hwVertexPath;
        glPushAttrib(GL_COLOR_BUFFER_BIT);
        c()->draw.softwarePathNeeded = r.softwarePathNeeded;
        g_calls = {};
        glPopAttrib();
        EXPECT_EQ(g_calls.validate, r.validations);
    }
}

// The texture pop hands every restored parameter of an object to the back
// end's setters, which derive the chip's copy from the object.
TEST_F(AttribStack, TexturePopCallsTheParameterSetters) {
    ASSERT_TRUE(Start());
    static TexObject* watched;
    static uint32_t seen;  // one bit per setter that saw the watched object
    static GLenum wrapS, minFilter;
    ASSERT_TRUE(texBindTexture(c(), kTexTarget2D, 5));
    watched = texObjectForTarget(c(), GL_TEXTURE_2D);
    watched->params.wrapS = GL_CLAMP;
    watched->params.minFilter = GL_NEAREST;
    BackendProcs& b = c()->backend;
    b.setWrapS = [](TexObject* o, GLenum v) { if (o == watched) seen |= 0x1, wrapS = v; };
    b.setWrapT = [](TexObject* o, GLenum) { if (o == watched) seen |= 0x2; };
    b.setWrapR = [](TexObject* o, GLenum) { if (o == watched) seen |= 0x4; };
    b.setMinFilter = [](GLContext*, TexObject* o, GLenum v) { if (o == watched) seen |= 0x8, minFilter = v; };
    b.setMagFilter = [](GLContext*, TexObject* o, GLenum) { if (o == watched) seen |= 0x10; };
    b.setBorderColor = [](GLContext*, TexObject* o) { if (o == watched) seen |= 0x20; };
    b.setLevelRange = [](TexObject* o) { if (o == watched) seen |= 0x40; };
    glPushAttrib(GL_TEXTURE_BIT);
    watched->params.wrapS = GL_REPEAT;
    watched->params.minFilter = GL_LINEAR;
    seen = 0;
    glPopAttrib();
    EXPECT_EQ(seen, 0x7Fu);
    EXPECT_EQ(wrapS, static_cast<GLenum>(GL_CLAMP)) << "the setters see the restored values";
    EXPECT_EQ(minFilter, static_cast<GLenum>(GL_NEAREST));
    b.setWrapS = nullptr;
    b.setWrapT = b.setWrapR = nullptr;
    b.setMinFilter = b.setMagFilter = nullptr;
    b.setBorderColor = nullptr;
    b.setLevelRange = nullptr;
}

// A copy into a context off the hardware vertex path leaves out the light,
// clip-plane and program follow-ups of the enable group.
TEST_F(AttribStack, CopyKeepsHardwarePathFollowUpsToHardwarePathContexts) {
    ASSERT_TRUE(Start());
    auto source = std::make_unique<GLContext>(*c());
    for (int32_t hwPath : {0, 1}) {
        SCOPED_TRACE(hwPath);
        c()->options.hwVertexPathEnabled = hwPath;
        gcClearValidation(c());
        c()->gl.lighting.lightDirty[0] = 0;
        c()->validation.sub.clipPlanesDirty = 0;
        ASSERT_TRUE(c()->procs.copyContextProc(c(), source.get(), GL_ENABLE_BIT));
        EXPECT_TRUE(Marked(VALIDATE_TEXGEN));
        EXPECT_EQ(Marked(VALIDATE_VERTEX_BLEND), hwPath != 0);
        EXPECT_EQ(c()->gl.lighting.lightDirty[0], hwPath ? 63u : 0u);
        EXPECT_EQ(c()->validation.sub.clipPlanesDirty, hwPath ? 63u : 0u);
    }
}
