// Point, line, polygon, shading and hint state: the derived sizes the
// rasterisers read, the point parameters with their unusual error codes, the
// order of checks in glHint and glPolygonMode, and what a refused call keeps.
#include "opengl/core/primitive_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "opengl/core/tests/state_context.h"
#include "opengl/hw/begin_end.h"
#include "opengl/shell/tests/context_fixture.h"
#include "platform/opengl32/gl_exports.h"

using hlxtest::StateContext;

namespace {

constexpr GLenum kGlFront = 0x0404, kGlBack = 0x0405, kGlFrontAndBack = 0x0408;
constexpr GLenum kGlPoint = 0x1B00, kGlLine = 0x1B01, kGlFill = 0x1B02;
constexpr GLenum kGlNicest = 0x1102, kGlFastest = 0x1101;
constexpr GLenum kGlFogHint = 0x0C54, kGlLineSmoothHint = 0x0C52, kGlClipVolumeHint = 0x80F0;
constexpr GLenum kGlPointSizeMin = 0x8126, kGlPointSizeMax = 0x8127, kGlFadeThreshold = 0x8128;
constexpr GLenum kGlDistanceAttenuation = 0x8129, kGlSpriteRMode = 0x8863, kGlR = 0x2002;

std::vector<uint8_t> Snapshot(GLContext* c) {
    std::vector<uint8_t> bytes(sizeof(GcState));
    std::memcpy(bytes.data(), &c->gl, sizeof(GcState));
    return bytes;
}

struct ErrorRow {
    const char* call;
    void (*run)();
    GLenum error;
    int8_t stillMarked;  // a group the refused call still marks, -1 for none
};

const float kOne[3] = {1, 0, 0};
const ErrorRow kRefused[] = {
    {"point size 0", [] { gcPointSize(0); }, kGlInvalidValue, -1},
    {"point size NaN", [] { gcPointSize(std::nanf("")); }, kGlInvalidValue, -1},
    {"line width -1", [] { gcLineWidth(-1); }, kGlInvalidValue, -1},
    {"scalar distance attenuation", [] { gcPointParameterfEXT(kGlDistanceAttenuation, 1); }, kGlInvalidValue, -1},
    {"unknown vector name", [] { gcPointParameterfvEXT(0x1234, kOne); }, kGlInvalidValue, -1},
    {"negative smallest size", [] { gcPointParameterfEXT(kGlPointSizeMin, -1); }, kGlInvalidValue, -1},
    {"negative largest size", [] { gcPointParameteriNV(kGlPointSizeMax, -2); }, kGlInvalidValue, -1},
    {"negative fade threshold", [] { gcPointParameterfEXT(kGlFadeThreshold, -0.5f); }, kGlInvalidValue, -1},
    {"null vector", [] { gcPointParameterfvEXT(kGlPointSizeMin, nullptr); }, kGlInvalidValue, -1},
    {"private mode value", [] { gcPointParameteriNV(kGlPrivatePointMode, 0x60B6); }, kGlInvalidValue, -1},
    {"sprite r mode", [] { gcPointParameteriNV(kGlSpriteRMode, 0x2001); }, kGlInvalidValue, VALIDATE_POINT},
    {"hint mode first", [] { gcHint(0x1234, 0x1234); }, kGlInvalidEnum, -1},
    {"hint mode", [] { gcHint(kGlFogHint, 0x1234); }, kGlInvalidEnum, -1},
    {"hint target", [] { gcHint(0x1234, kGlNicest); }, kGlInvalidEnum, -1},
    {"polygon mode face", [] { gcPolygonMode(0x1234, kGlLine); }, kGlInvalidEnum, VALIDATE_LINE},
    {"polygon mode", [] { gcPolygonMode(kGlFront, 0x1B03); }, kGlInvalidEnum, -1},
    {"cull face", [] { gcCullFace(0x0406); }, kGlInvalidEnum, -1},
    {"front face", [] { gcFrontFace(0x0902); }, kGlInvalidEnum, -1},
    {"shade model", [] { gcShadeModel(0x1D02); }, kGlInvalidEnum, -1},
};

}  // namespace

TEST(PrimitiveState, RefusedCallsChangeNothingAndKeepTheFirstError) {
    for (const ErrorRow& r : kRefused) {
        SCOPED_TRACE(r.call);
        StateContext c;
        const std::vector<uint8_t> before = Snapshot(c.get());
        r.run();
        gcCullFace(0x1234);  // a second error must not replace the first
        EXPECT_EQ(gcGetError(), r.error);
        EXPECT_EQ(gcGetError(), 0u);
        EXPECT_EQ(Snapshot(c.get()), before);
        for (uint32_t g = 0; g < 32; ++g) EXPECT_EQ(c.marked(g), static_cast<int>(g) == r.stillMarked) << g;
    }
}

TEST(PrimitiveState, InsideBeginEveryEntryIsRefused) {
    void (*const calls[])() = {
        [] { gcPointSize(3); },
        [] { gcPointParameterfEXT(kGlPointSizeMin, 2); },
        [] { gcPointParameterfvEXT(kGlDistanceAttenuation, kOne); },
        [] { gcPointParameteriNV(kGlPrivatePointMode, kGlPrivatePointModeOn); },
        [] { gcPointParameterivNV(kGlSpriteRMode, nullptr); },
        [] { gcLineWidth(3); },
        [] { gcLineStipple(2, 0xF0F0); },
        [] { gcPolygonMode(kGlFront, kGlLine); },
        [] { gcPolygonOffset(1, 1); },
        [] { gcCullFace(kGlFront); },
        [] { gcFrontFace(0x0900); },
        [] { gcShadeModel(0x1D00); },
        [] { gcHint(kGlFogHint, kGlNicest); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        StateContext c;
        const std::vector<uint8_t> before = Snapshot(c.get());
        hwBegin(kGlPoints);
        calls[i]();
        hwEnd();
        EXPECT_EQ(gcGetError(), kGlInvalidOperation);
        EXPECT_EQ(Snapshot(c.get()), before);
    }
}

TEST(PrimitiveState, PointAndLineSizes) {
    struct Row {
        float size;
        int32_t aliasedPoint;
        float smoothPoint;
        int32_t aliasedLine;
        float smoothLine;
    };
    // Limits: smooth points 1-64, lines 1-10 (granularity 1/8), aliased lines 1-10.
    constexpr Row rows[] = {
        {0.4f, 1, 1.0f, 1, 1.0f},
        {2.5f, 3, 2.5f, 3, 2.5f},
        {2.56f, 3, 2.5f, 3, 2.5f},
        {2.57f, 3, 2.625f, 3, 2.625f},
        {100.0f, 100, 64.0f, 10, 10.0f},  // no upper clamp on the aliased point
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        StateContext c;
        gcPointSize(r.size);
        gcLineWidth(r.size);
        EXPECT_EQ(c->gl.point.size, r.size);
        EXPECT_EQ(c->gl.point.aliasedSize, r.aliasedPoint);
        EXPECT_FLOAT_EQ(c->gl.point.smoothSize, r.smoothPoint);
        EXPECT_EQ(c->gl.line.width, r.size);
        EXPECT_EQ(c->gl.line.aliasedWidth, r.aliasedLine);
        EXPECT_FLOAT_EQ(c->gl.line.smoothWidth, r.smoothLine);
        EXPECT_TRUE(c.marked(VALIDATE_POINT));
        EXPECT_TRUE(c.marked(VALIDATE_LINE));
    }
    StateContext c;
    gcPointSize(1.0f);
    EXPECT_FALSE(c->validation.stateChanged) << "the stored size again";
}

TEST(PrimitiveState, LineStippleClampsTheRepeat) {
    StateContext c;
    gcLineStipple(1000, 0xF0F0);
    EXPECT_EQ(c->gl.line.stippleRepeat, 256);
    EXPECT_EQ(c->gl.line.stipplePattern, 0xF0F0);
    gcLineStipple(0, 0xF0F0);
    EXPECT_EQ(c->gl.line.stippleRepeat, 1);
    c.settle();
    gcLineStipple(1, 0xF0F0);
    EXPECT_FALSE(c->validation.stateChanged);
    gcLineStipple(0x10001, 0xF0F0);  // the same 16-bit factor
    EXPECT_FALSE(c->validation.stateChanged);
}

TEST(PrimitiveState, PointParameters) {
    StateContext c;
    const GcPointState& p = c->gl.point;
    gcPointParameterfEXT(kGlPointSizeMax, 10.4f);
    EXPECT_FLOAT_EQ(p.sizeMax, 10.4f);
    EXPECT_EQ(c->gl.prim.pointSizeMaxInt, 10);
    EXPECT_EQ(c->gl.prim.pointSizeMaxSnapped, 10.0f);
    gcPointParameterfEXT(kGlPointSizeMin, 20.0f);
    EXPECT_EQ(p.sizeMin, 10.0f) << "at most the snapped largest size";
    gcPointParameterfEXT(kGlPointSizeMin, 0.25f);
    EXPECT_EQ(p.sizeMin, 1.0f) << "at least the smallest aliased point";
    gcPointParameteriNV(kGlPointSizeMax, 500);
    EXPECT_EQ(p.sizeMax, 64.0f) << "at most the largest aliased point";
    EXPECT_TRUE(c.marked(VALIDATE_POINT));

    const float attenuation[3] = {1, 0.5f, 0};
    gcPointParameterfvEXT(kGlDistanceAttenuation, attenuation);
    EXPECT_EQ(p.flags & kPointFlagAttenuated, kPointFlagAttenuated);
    const GLint plain[3] = {1, 0, 0};
    gcPointParameterivNV(kGlDistanceAttenuation, plain);
    EXPECT_EQ(p.flags & kPointFlagAttenuated, 0u);
    gcPointParameteriNV(kGlSpriteRMode, kGlR);
    EXPECT_EQ(p.spriteRMode, kGlR);

    // The private mode sets its flag without marking the point group.
    c.settle();
    gcPointParameteriNV(kGlPrivatePointMode, kGlPrivatePointModeOn);
    EXPECT_EQ(p.flags & kPointFlagPrivateMode, kPointFlagPrivateMode);
    EXPECT_FALSE(c.marked(VALIDATE_POINT));
    gcPointParameterfEXT(kGlPrivatePointMode, static_cast<float>(kGlPrivatePointModeOff));
    EXPECT_EQ(p.flags & kPointFlagPrivateMode, 0u);
    EXPECT_EQ(gcGetError(), 0u);
}

TEST(PrimitiveState, PolygonModeAndFaces) {
    StateContext c;
    gcPolygonMode(kGlBack, kGlPoint);
    EXPECT_EQ(c->gl.polygon.backMode, kGlPoint);
    EXPECT_EQ(c->gl.polygon.frontMode, kGlFill);
    EXPECT_TRUE(c.marked(VALIDATE_POINT));
    EXPECT_TRUE(c.marked(VALIDATE_POLYGON));
    gcPolygonMode(kGlFrontAndBack, kGlLine);
    EXPECT_EQ(c->gl.polygon.frontMode, kGlLine);
    EXPECT_EQ(c->gl.polygon.backMode, kGlLine);

    c.settle();
    gcCullFace(kGlBack);
    gcFrontFace(0x0901);
    gcShadeModel(0x1D01);
    EXPECT_FALSE(c->validation.stateChanged) << "the stored values again";
    gcCullFace(kGlFrontAndBack);
    EXPECT_TRUE(c.marked(VALIDATE_CULL));
    gcShadeModel(0x1D00);
    EXPECT_TRUE(c.marked(VALIDATE_MASKS));
    EXPECT_TRUE(c.general());
    gcPolygonOffset(-2.5f, 0);
    EXPECT_EQ(c->gl.prim.polygonOffsetFactor, -2.5f);
    EXPECT_EQ(gcGetError(), 0u);
}

TEST(PrimitiveState, HintsStoreTheirModeAndMarkTheirGroup) {
    struct Row {
        GLenum target;
        GLenum (*read)(const GcState&);
        int8_t group;
    };
    const Row rows[] = {
        {0x0C50, [](const GcState& g) { return g.perspectiveHint; }, -1},
        {0x0C51, [](const GcState& g) { return g.pointSmoothHint; }, VALIDATE_POINT},
        {kGlLineSmoothHint, [](const GcState& g) { return g.lineSmoothHint; }, VALIDATE_LINE},
        {0x0C53, [](const GcState& g) { return g.polygonSmoothHint; }, VALIDATE_POLYGON},
        {kGlFogHint, [](const GcState& g) { return g.fogHint; }, -1},
        {kGlClipVolumeHint, [](const GcState& g) { return g.clipVolumeHint; }, -1},
        {0x84EF, [](const GcState& g) { return g.prim.textureCompressionHint; }, -1},
        {0x8192, [](const GcState& g) { return g.prim.generateMipmapHint; }, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.target);
        StateContext c;
        gcHint(r.target, kGlFastest);
        EXPECT_EQ(r.read(c->gl), kGlFastest);
        for (uint32_t g = 0; g < 32; ++g) EXPECT_EQ(c.marked(g), static_cast<int>(g) == r.group) << g;
        EXPECT_EQ(c->gl.prim.clipHintChanges, r.target == kGlClipVolumeHint ? 1u : 0u);
    }
}

// The entries as an application reaches them: the exported 1.1 functions
// and the extension pointers of wglGetProcAddress, on a context made current
// inside the driver.
class PrimitiveStateOnContext : public hlxtest::ContextTest {};

TEST_F(PrimitiveStateOnContext, ThroughTheContextsOwnTable) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    const DispatchTable& t = context()->immediateTable;
    auto pointParameteri = reinterpret_cast<void (*)(GLenum, GLint)>(t.cells[495]);
    auto pointParameterf = reinterpret_cast<void (*)(GLenum, GLfloat)>(t.cells[493]);
    auto hint = reinterpret_cast<Gl11Proc_Hint>(t.cells[kSlot_Hint]);
    auto lineWidth = reinterpret_cast<Gl11Proc_LineWidth>(t.cells[kSlot_LineWidth]);
    auto getIntegerv = reinterpret_cast<Gl11Proc_GetIntegerv>(t.cells[kSlot_GetIntegerv]);
    GLint value = 0;
    pointParameteri(kGlPrivatePointMode, kGlPrivatePointModeOn);
    getIntegerv(kGlPrivatePointMode, &value);
    EXPECT_EQ(value, static_cast<GLint>(kGlPrivatePointModeOn));
    pointParameterf(kGlDistanceAttenuation, 1);
    hint(kGlFogHint, 0x1234);
    EXPECT_EQ(gcGetError(), kGlInvalidValue);
    lineWidth(2.5f);
    getIntegerv(0x0B21, &value);  // GL_LINE_WIDTH, rounded to the nearest integer
    EXPECT_EQ(value, 3);
    EXPECT_EQ(gcGetError(), 0u);
}
