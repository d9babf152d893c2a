// Texture-coordinate generation on the host path through the gl* exports:
// glTexGen's checks and what it stores, the proc a unit's modes choose, and
// the coordinates a point reports in feedback (GL_3D_COLOR_TEXTURE).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/textures/texgen.h"

namespace hlxtest {
namespace {

class TexGen : public HostPathTest {
protected:
    // A complete 1 x 1 texture on unit 0, so the unit samples and its
    // coordinates are generated.
    bool Ready() {
        if (!StartHost()) return false;
        const GLubyte texel[4] = {255, 255, 255, 255};
        glBindTexture(GL_TEXTURE_2D, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glEnable(GL_TEXTURE_2D);
        return glGetError() == GL_NO_ERROR;
    }
    void Modes(GLenum s, GLenum t, GLenum r = 0, GLenum q = 0) {
        const GLenum modes[4] = {s, t, r, q};
        for (int k = 0; k < 4; ++k) {
            if (!modes[k]) continue;
            glTexGeni(GL_S + k, GL_TEXTURE_GEN_MODE, static_cast<GLint>(modes[k]));
            glEnable(GL_TEXTURE_GEN_S + k);
        }
    }
    // s, t, r, q of one point at object (x, y, z) with a normal, as feedback reports them.
    std::vector<float> PointCoords(const float* p, const float* n = nullptr) {
        GLfloat buffer[32] = {};
        glFeedbackBuffer(32, GL_3D_COLOR_TEXTURE, buffer);
        glRenderMode(GL_FEEDBACK);
        glBegin(GL_POINTS);
        if (n) glNormal3fv(n);
        glTexCoord4f(0.125f, 0.25f, 0.375f, 1.0f);
        glVertex3fv(p);
        glEnd();
        const GLint count = glRenderMode(GL_RENDER);
        EXPECT_EQ(count, 12) << "one point record";
        if (count != 12) return {};
        return {buffer[8], buffer[9], buffer[10], buffer[11]};
    }
};

// The mode table and the checks' order: each call alone on a fresh
// coordinate, the state left as it was on an error.
TEST_F(TexGen, ModeTableAndErrors) {
    struct Row {
        const char* name;
        void (*call)();
        GLenum error;
    };
    const Row rows[] = {
        {"Q sphere map", [] { glTexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, GL_INVALID_ENUM},
        {"R sphere map", [] { glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, GL_INVALID_ENUM},
        {"T sphere map", [] { glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, GL_NO_ERROR},
        {"Q normal map", [] { glTexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP); }, GL_INVALID_ENUM},
        {"Q reflection map", [] { glTexGenf(GL_Q, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP); }, GL_INVALID_ENUM},
        {"R reflection map", [] { glTexGend(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP); }, GL_NO_ERROR},
        {"Q object linear", [] { glTexGenf(GL_Q, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); }, GL_NO_ERROR},
        {"mode GL_LINEAR", [] { glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_LINEAR); }, GL_INVALID_ENUM},
        {"mode NaN", [] { glTexGenf(GL_S, GL_TEXTURE_GEN_MODE, std::nanf("")); }, GL_INVALID_ENUM},
        {"coordinate past Q", [] { glTexGeni(GL_Q + 1, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR); }, GL_INVALID_ENUM},
        {"scalar eye plane", [] { glTexGenf(GL_S, GL_EYE_PLANE, 1.0f); }, GL_INVALID_ENUM},
        {"scalar object plane", [] { glTexGeni(GL_T, GL_OBJECT_PLANE, 1); }, GL_INVALID_ENUM},
        {"array form, unknown name", [] {
             const GLfloat p[4] = {1, 2, 3, 4};
             glTexGenfv(GL_S, GL_TEXTURE_ENV_MODE, p);
         }, GL_INVALID_ENUM},
        {"inside glBegin/glEnd", [] {
             glBegin(GL_POINTS);
             glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
             glEnd();
         }, GL_INVALID_OPERATION},
        {"scalar eye plane inside glBegin/glEnd", [] {
             glBegin(GL_POINTS);
             glTexGenf(GL_S, GL_EYE_PLANE, 1.0f);
             glEnd();
         }, GL_INVALID_OPERATION},
    };
    ASSERT_TRUE(StartHost());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (int k = 0; k < 4; ++k) glTexGeni(GL_S + k, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glGetError();
        const TexUnitState before = context()->textures.units[0];
        r.call();
        EXPECT_EQ(glGetError(), r.error);
        if (r.error == GL_NO_ERROR) continue;
        const TexUnitState& after = context()->textures.units[0];
        for (int k = 0; k < 4; ++k) EXPECT_EQ(after.genMode[k], before.genMode[k]);
        EXPECT_EQ(after.eyeCoordMask, before.eyeCoordMask);
        EXPECT_EQ(after.normalCoordMask, before.normalCoordMask);
    }
}

// Setting the mode a coordinate has marks nothing; a new mode marks the
// texgen group and the unit, and sets the needed-input words.
TEST_F(TexGen, OnlyAChangedModeMarks) {
    ASSERT_TRUE(StartHost());
    const auto activeTexture = reinterpret_cast<void(APIENTRY*)(GLenum)>(icdLookupProc("glActiveTextureARB"));
    ASSERT_NE(activeTexture, nullptr);
    activeTexture(GL_TEXTURE1);
    gcClearValidation(context());
    context()->beginState = kBeginOutsideValid;
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);  // the default
    EXPECT_FALSE(Marked(VALIDATE_TEXGEN));
    EXPECT_EQ(context()->validation.sub.texGenDirty, 0u);
    EXPECT_EQ(context()->beginState, kBeginOutsideValid);

    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    EXPECT_TRUE(Marked(VALIDATE_TEXGEN));
    EXPECT_EQ(context()->validation.sub.texGenDirty, 0x2u) << "unit 1's bit";
    EXPECT_EQ(context()->beginState, kBeginNeedsValidation);
    const TexUnitState& u = context()->textures.units[1];
    EXPECT_EQ(u.normalCoordMask, 0x8u);
    EXPECT_EQ(u.eyeCoordMask & 0x8u, 0x8u);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    EXPECT_EQ(u.normalCoordMask & 0x8u, 0u);
    EXPECT_EQ(u.eyeCoordMask & 0x8u, 0u);
    EXPECT_EQ(context()->textures.units[0].genMode[1], static_cast<GLenum>(GL_EYE_LINEAR)) << "unit 0 untouched";
}

// The unit's proc by its enabled coordinates and their modes.
TEST_F(TexGen, ModesChooseTheGenerationProc) {
    using Proc = void (*)(GLContext*, SwVertex*);
    struct Row {
        const char* name;
        GLenum s, t, r, q;
        Proc proc;
    };
    const Row rows[] = {
        {"S,T eye linear", GL_EYE_LINEAR, GL_EYE_LINEAR, 0, 0, &texGenEyeLinearSt},
        {"S,T object linear", GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, 0, 0, &texGenObjectLinearSt},
        {"S,T sphere map", GL_SPHERE_MAP, GL_SPHERE_MAP, 0, 0, &texGenSphereMapSt},
        {"S,T,R normal map", GL_NORMAL_MAP, GL_NORMAL_MAP, GL_NORMAL_MAP, 0, &texGenNormalMapStr},
        {"S,T,R reflection map", GL_REFLECTION_MAP, GL_REFLECTION_MAP, GL_REFLECTION_MAP, 0, &texGenReflectionMapStr},
        {"S,T,R,Q eye linear", GL_EYE_LINEAR, GL_EYE_LINEAR, GL_EYE_LINEAR, GL_EYE_LINEAR, &texGenEyeLinearStrq},
        {"S,T,R,Q object linear", GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR,
         &texGenObjectLinearStrq},
        {"S eye, T object linear", GL_EYE_LINEAR, GL_OBJECT_LINEAR, 0, 0, &texGenPerCoordinate},
        {"S,T,R sphere, sphere, reflection", GL_SPHERE_MAP, GL_SPHERE_MAP, GL_REFLECTION_MAP, 0, &texGenPerCoordinate},
        {"S alone", GL_EYE_LINEAR, 0, 0, 0, &texGenPerCoordinate},
    };
    ASSERT_TRUE(Ready());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (int k = 0; k < 4; ++k) glDisable(GL_TEXTURE_GEN_S + k);
        Modes(r.s, r.t, r.r, r.q);
        const float p[3] = {0, 0, 0};
        PointCoords(p);  // validates
        EXPECT_EQ(context()->textures.texGenProcs[0], r.proc);
        EXPECT_EQ(context()->rasterState.texCoordProcs[0], &texGenAndTransformCoord);
    }
    for (int k = 0; k < 4; ++k) glDisable(GL_TEXTURE_GEN_S + k);
    const float p[3] = {0, 0, 0};
    PointCoords(p);
    EXPECT_EQ(context()->textures.texGenProcs[0], nullptr);
    EXPECT_EQ(context()->rasterState.texCoordProcs[0], &texTransformCoord);
}

// Generated coordinates of one point, against OpenGL's formulas.
TEST_F(TexGen, GeneratedCoordinates) {
    struct Row {
        const char* name;
        GLenum s, t, r;
        float position[3], normal[3];
        float expected[4];  // unset coordinates keep the current (0.125, 0.25, 0.375, 1)
    };
    const Row rows[] = {
        // Eye (0, 0, -1) reflected about (0, 0, 1) is (0, 0, 1): m = 4.
        {"sphere map, eye on the axis", GL_SPHERE_MAP, GL_SPHERE_MAP, 0, {0, 0, -1}, {0, 0, 1},
         {0.5f, 0.5f, 0.375f, 1}},
        // A zero eye position normalises to zero: no reflection, m = 2.
        {"sphere map, eye at the origin", GL_SPHERE_MAP, GL_SPHERE_MAP, 0, {0, 0, 0}, {0, 0, 1},
         {0.5f, 0.5f, 0.375f, 1}},
        // u = (0.6, 0, -0.8), n = (0, 0, 1): r = (0.6, 0, 0.8), m = 2 sqrt(0.36 + 3.24) = 3.7947.
        {"sphere map, eye off the axis", GL_SPHERE_MAP, GL_SPHERE_MAP, 0, {0.3f, 0, -0.4f}, {0, 0, 1},
         {0.5f + 0.6f / 3.7947332f, 0.5f, 0.375f, 1}},
        {"reflection map", GL_REFLECTION_MAP, GL_REFLECTION_MAP, GL_REFLECTION_MAP, {0.3f, 0, -0.4f}, {0, 0, 1},
         {0.6f, 0, 0.8f, 1}},
        {"normal map", GL_NORMAL_MAP, GL_NORMAL_MAP, GL_NORMAL_MAP, {0.5f, 0.5f, 0}, {0, 0.6f, 0.8f},
         {0, 0.6f, 0.8f, 1}},
        // The default object planes pick x and y.
        {"object linear", GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, 0, {0.25f, -0.5f, 0}, {0, 0, 1},
         {0.25f, -0.5f, 0.375f, 1}},
        // Sphere map on S with reflection on R: one of each per vertex.
        {"S sphere, T object linear, R reflection", GL_SPHERE_MAP, GL_OBJECT_LINEAR, GL_REFLECTION_MAP,
         {0.3f, 0.2f, -0.4f}, {0, 0, 1}, {0, 0.2f, 0, 1}},
    };
    ASSERT_TRUE(Ready());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (int k = 0; k < 4; ++k) glDisable(GL_TEXTURE_GEN_S + k);
        Modes(r.s, r.t, r.r);
        float expected[4] = {r.expected[0], r.expected[1], r.expected[2], r.expected[3]};
        if (r.s == GL_SPHERE_MAP && r.r == GL_REFLECTION_MAP) {
            // u = (0.3, 0.2, -0.4) / |.|, reflected: (ux, uy, -uz).
            const float len = std::sqrt(0.09f + 0.04f + 0.16f);
            const float ux = 0.3f / len, uy = 0.2f / len, uz = 0.4f / len;
            expected[0] = ux / (2.0f * std::sqrt(ux * ux + uy * uy + (uz + 1) * (uz + 1))) + 0.5f;
            expected[2] = uz;
        }
        const std::vector<float> st = PointCoords(r.position, r.normal);
        ASSERT_EQ(st.size(), 4u);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(st[k], expected[k], 1e-4f) << "coordinate " << k;
    }
}

// An eye plane is stored through the inverse of the modelview in force at
// the call, and later modelview changes leave it; with S eye linear and T
// object linear each coordinate follows its own plane.
TEST_F(TexGen, EyePlaneKeepsTheModelviewOfItsCall) {
    ASSERT_TRUE(Ready());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(2.0f, 0.0f, 0.0f);
    const GLfloat sPlane[4] = {1, 0, 0, 0}, tPlane[4] = {0, 1, 0, 0.5f};
    glTexGenfv(GL_S, GL_EYE_PLANE, sPlane);
    EXPECT_NEAR(context()->textures.units[0].eyePlane[0][3], -2.0f, 1e-6f) << "(1, 0, 0, 0) times the inverse";
    glTexGenfv(GL_T, GL_OBJECT_PLANE, tPlane);
    Modes(GL_EYE_LINEAR, GL_OBJECT_LINEAR);
    glLoadIdentity();
    glTranslatef(0.0f, 0.5f, 0.0f);
    // Object (0.5, 0.25, 0) is eye (0.5, 0.75, 0): s = 0.5 - 2, t = 0.25 + 0.5.
    const float p[3] = {0.5f, 0.25f, 0};
    const std::vector<float> st = PointCoords(p);
    ASSERT_EQ(st.size(), 4u);
    EXPECT_NEAR(st[0], -1.5f, 1e-6f);
    EXPECT_NEAR(st[1], 0.75f, 1e-6f);
    EXPECT_EQ(context()->textures.texGenProcs[0], &texGenPerCoordinate);
}

// The texture matrix applies to given and generated coordinates alike.
TEST_F(TexGen, TextureMatrixFollowsGeneration) {
    ASSERT_TRUE(Ready());
    glMatrixMode(GL_TEXTURE);
    glTranslatef(0.5f, 0.0f, 0.0f);
    glScalef(2.0f, 1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    const float p[3] = {0.25f, -0.5f, 0};
    std::vector<float> st = PointCoords(p);
    ASSERT_EQ(st.size(), 4u);
    EXPECT_NEAR(st[0], 2 * 0.125f + 0.5f, 1e-6f) << "the current coordinate, transformed";
    EXPECT_NEAR(st[1], 0.25f, 1e-6f);
    Modes(GL_OBJECT_LINEAR, GL_OBJECT_LINEAR);
    st = PointCoords(p);
    ASSERT_EQ(st.size(), 4u);
    EXPECT_NEAR(st[0], 2 * 0.25f + 0.5f, 1e-6f) << "the generated coordinate, transformed";
    EXPECT_NEAR(st[1], -0.5f, 1e-6f);
}

// Feedback reports generated coordinates also while no unit samples a
// texture (the pipeline then computes no eye position of its own).
TEST_F(TexGen, FeedbackOfAnUntexturedUnitGeneratesFromEyeSpace) {
    ASSERT_TRUE(StartHost());
    const GLfloat sPlane[4] = {1, 0, 0, 0};
    glTexGenfv(GL_S, GL_EYE_PLANE, sPlane);  // under the identity
    Modes(GL_EYE_LINEAR, 0);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.5f, 0.0f, 0.0f);
    const float p[3] = {0.25f, 0, 0};
    const std::vector<float> st = PointCoords(p);
    ASSERT_EQ(st.size(), 4u);
    EXPECT_NEAR(st[0], 0.75f, 1e-6f) << "eye x of object x 0.25";
}

// glRasterPos generates its coordinates too, from its own eye position
// and eye normal.
TEST_F(TexGen, RasterPositionGeneratesFromEyeSpace) {
    ASSERT_TRUE(Ready());
    const GLfloat sPlane[4] = {1, 0, 0, 0};
    glTexGenfv(GL_S, GL_EYE_PLANE, sPlane);  // under the identity
    Modes(GL_EYE_LINEAR, 0);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.5f, 0.0f, 0.0f);
    glRasterPos2f(0.25f, 0.0f);
    GLboolean valid = GL_FALSE;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    ASSERT_EQ(valid, GL_TRUE);
    GLfloat st[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_TEXTURE_COORDS, st);
    EXPECT_NEAR(st[0], 0.75f, 1e-6f) << "eye x of object x 0.25";

    // A quarter turn about x takes the normal (0, 0, 1) to (0, -1, 0).
    glDisable(GL_TEXTURE_GEN_S);
    Modes(GL_NORMAL_MAP, GL_NORMAL_MAP, GL_NORMAL_MAP);
    glLoadIdentity();
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glRasterPos3f(0.0f, 0.0f, 0.0f);
    glGetFloatv(GL_CURRENT_RASTER_TEXTURE_COORDS, st);
    EXPECT_NEAR(st[0], 0.0f, 1e-6f);
    EXPECT_NEAR(st[1], -1.0f, 1e-6f);
    EXPECT_NEAR(st[2], 0.0f, 1e-6f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace hlxtest
