// Texture objects, units and bindings: through the GL entries of a current
// context, and directly on the objects and level records.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <memory>
#include <thread>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/names.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/make_current.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"
#include "opengl/textures/texture_units.h"

namespace {

// Fixture for tests that need a current context with default textures already bound. The tests set
// state through GL entries or by writing fields directly, then compare what the queries report
// with the records under `c()->textures`.
class TextureObjects : public hlxtest::GlEntryTest {
protected:
    // The base fixture is set up first because Start() builds on it. A fatal failure here makes
    // gtest skip the test body, so tests can use `c()` without checking it.
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
    }
    // The -1 is a marker: a refused query writes nothing, so the helper then returns -1. It leaves
    // any GL error pending for the caller to read.
    GLint Int(GLenum pname) {
        GLint v = -1;
        glGetIntegerv(pname, &v);
        return v;
    }
    // Goes through the slot of the current dispatch table, so the call takes whatever entry the
    // context has installed there. The cell is untyped and has to be cast to the entry's signature
    // first.
    void ActiveTexture(GLenum unit) {
        reinterpret_cast<void (*)(GLenum)>(c()->currentDispatch->cells[kSlot_ActiveTexture])(unit);
    }
    // Takes no reference. The pointer is good only while the name space or a binding still holds
    // the object, so fetch it again after a delete or a new bind.
    TexObject* Bound(uint32_t unit, uint32_t index) { return c()->textures.units[unit].bound[index]; }
    // Gives level `level` of the object its own storage of w x h texels.
    void* Level(TexObject* t, uint32_t level, int32_t w, int32_t h, GLenum format = GL_RGBA8, int32_t border = 0) {
        // The caller gives the interior size and the border is added on both sides of all three
        // axes, depth included. A 64 x 64 request with border 1 therefore asks for 66 x 66 x 3,
        // which is why the byte count in the storage test has a factor of 3 for a 2D texture.
        return t->allocLevel(c(), t, level, format, w + 2 * border, h + 2 * border, 1 + 2 * border, border, 2);
    }
    // Returns -1 when the query is refused, since the marker is then left as it was. The
    // out-of-range level checks rely on this.
    GLint LevelInt(GLenum target, GLint level, GLenum pname) {
        GLint v = -1;
        glGetTexLevelParameteriv(target, level, pname, &v);
        return v;
    }
};

}  // namespace

// Generating a name only reserves it; the first bind creates the object, which is when glIsTexture
// turns true. Name 0 answers false even though each unit has default objects behind it.
TEST_F(TextureObjects, GeneratedNamesAreConsecutiveAndBecomeTexturesWhenBound) {
    GLuint n[3] = {};
    glGenTextures(3, n);
    EXPECT_EQ(n[1], n[0] + 1);
    EXPECT_EQ(n[2], n[0] + 2);
    EXPECT_EQ(glIsTexture(n[0]), GL_FALSE) << "a reserved name holds no object";
    glBindTexture(GL_TEXTURE_2D, n[0]);
    EXPECT_EQ(glIsTexture(n[0]), GL_TRUE);
    EXPECT_EQ(glIsTexture(0), GL_FALSE);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The 77 is a marker showing that a negative count is refused before anything is written to
    // the caller's array.
    GLuint untouched[1] = {77};
    glGenTextures(-1, untouched);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(untouched[0], 77u);
}

// The first bind fixes an object's target. Name 5 is created as 1D, so binding it as 2D must fail
// without moving either binding or leaking a reference, which the unchanged count of 2 shows.
TEST_F(TextureObjects, BindingRefusalsChangeNothing) {
    glBindTexture(GL_TEXTURE_1D, 5);
    TexObject* five = Bound(0, kTexTarget1D);
    ASSERT_EQ(five->name, 5u);
    const int32_t references = five->refCount;
    EXPECT_EQ(references, 2) << "the name space's and the binding's";
    TexObject* default2D = Bound(0, kTexTarget2D);
    glBindTexture(GL_TEXTURE_2D, 5);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(Bound(0, kTexTarget2D), default2D);
    EXPECT_EQ(Bound(0, kTexTarget1D), five);
    EXPECT_EQ(five->refCount, references);

    // Proxies, single cube faces and binding-query enums are texture enums but no bind targets.
    // Name 6 must still hold no object afterwards, which shows that the target is checked before
    // an object is created.
    const GLenum notBindable[] = {GL_PROXY_TEXTURE_2D, GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_BINDING_CUBE_MAP,
                                  GL_TEXTURE_BINDING_RECTANGLE_KVL, GL_PROXY_TEXTURE_RECTANGLE_KVL, 0};
    for (GLenum target : notBindable) {
        SCOPED_TRACE(testing::Message() << std::hex << target);
        glBindTexture(target, 6);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
        EXPECT_EQ(glIsTexture(6), GL_FALSE);
    }
    // The error is read only after End(), because glGetError is itself not allowed between begin
    // and end.
    Begin();
    glBindTexture(GL_TEXTURE_2D, 6);
    End();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(glIsTexture(6), GL_FALSE);
}

// Names leave in runs: {3, 4, 5, 0, 9} deletes 3-5 and 9, never 6-8, and
// reads nothing past the last entry (the array ends exactly there).
TEST_F(TextureObjects, DeleteRemovesRunsAndRebindsTheDefault) {
    // The later checks use literal names, so the run must start at 1; the assertion stops the test
    // if it does not. Names 6, 7, 8 and 10 are never bound, yet count as used because generating
    // reserved them.
    GLuint names[10];
    glGenTextures(10, names);
    ASSERT_EQ(names[0], 1u);
    // Each bind replaces the one before, so only 5 is still bound to 2D when the delete runs.
    // Names 3 and 4 are then held by the name space alone, which covers both the bound and the
    // unbound case.
    for (GLuint name : {3u, 4u, 5u}) glBindTexture(GL_TEXTURE_2D, name);
    glBindTexture(GL_TEXTURE_3D, 9);
    auto list = std::make_unique<GLuint[]>(5);
    const GLuint values[5] = {3, 4, 5, 0, 9};
    std::copy(values, values + 5, list.get());
    glDeleteTextures(5, list.get());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (GLuint name : {3u, 4u, 5u, 9u}) EXPECT_FALSE(gcNamesIsUsed(c()->textures.nameSpace, name)) << name;
    for (GLuint name : {6u, 7u, 8u, 10u}) EXPECT_TRUE(gcNamesIsUsed(c()->textures.nameSpace, name)) << name;
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_3D), 0);
    EXPECT_EQ(Bound(0, kTexTarget3D), c()->textures.defaults[0][kTexTarget3D]);

    // Here the zero comes last, so the run holding 6 is ended by the zero and not by a gap in the
    // numbers or by the end of the list.
    auto trailing = std::make_unique<GLuint[]>(2);
    trailing[0] = 6;
    trailing[1] = 0;
    glDeleteTextures(2, trailing.get());
    EXPECT_FALSE(gcNamesIsUsed(c()->textures.nameSpace, 6));
    glDeleteTextures(-1, trailing.get());
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
}

// Deleting the texture another unit samples ends that unit's sampling and
// marks it for the validation pass.
TEST_F(TextureObjects, DeleteClearsTheUnitsThatSampleIt) {
    ActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 12);
    TexObject* twelve = Bound(1, kTexTarget2D);
    // Sets up by hand what validation would leave for a unit that is sampling: the enable bit, the
    // current object, the sampling flag and the in-use bit of the state word. The delete has to
    // undo the last three.
    c()->gl.en.textureEnables[1] |= 0x2;
    c()->textures.current[1] = twelve;
    c()->textures.samples[1] = 1;
    c()->textures.stateWords[1][0] |= kTexWordInUse;
    // Unit 0 is made active again so that the delete has to look beyond the active unit. Clearing
    // the validation marks afterwards means that those seen below come from the delete alone.
    ActiveTexture(GL_TEXTURE0);
    gcClearValidation(c());
    const GLuint name = 12;
    glDeleteTextures(1, &name);
    EXPECT_EQ(Bound(1, kTexTarget2D), c()->textures.defaults[1][kTexTarget2D]);
    EXPECT_EQ(c()->textures.current[1], nullptr);
    EXPECT_EQ(c()->textures.samples[1], 0);
    EXPECT_EQ(c()->textures.stateWords[1][0] & kTexWordInUse, 0u);
    EXPECT_TRUE(Marked(VALIDATE_TEXTURE));
    // The mask has one bit per unit, so unit 1 gives 1 << 1 = 0x2. Comparing the whole mask also
    // shows that unit 0 was not marked.
    EXPECT_EQ(c()->validation.sub.textureUnitsDirty, 0x2u);
}

// Binding queries answer for the active unit, so the same query gives 0 or the bound name
// depending on which unit is selected.
TEST_F(TextureObjects, EachUnitKeepsItsOwnBindings) {
    ActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_1D, 7);
    ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE_KVL, 8);
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_RECTANGLE_KVL), 8);
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_1D), 0);
    ActiveTexture(GL_TEXTURE1);
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_1D), 7);
    EXPECT_EQ(Int(GL_TEXTURE_BINDING_RECTANGLE_KVL), 0);
    EXPECT_EQ(Int(GL_ACTIVE_TEXTURE_ARB), GLint(GL_TEXTURE1));
    // Units count from 0, so this is the first one out of range. The refused call must leave unit
    // 1 active.
    ActiveTexture(GL_TEXTURE0 + c()->limits.maxTextureUnits);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(Int(GL_ACTIVE_TEXTURE_ARB), GLint(GL_TEXTURE1));
}

TEST_F(TextureObjects, NewObjectsReadTheGlDefaults) {
    // Makes the rectangle rows read a newly created object. Without this bind they would read the
    // unit's default rectangle object, whose wrap mode is GL_REPEAT and not GL_CLAMP_TO_EDGE, as
    // UnitDefaults checks.
    glBindTexture(GL_TEXTURE_RECTANGLE_KVL, 4);
    struct Row {
        GLenum target, pname;
        GLint value;
    };
    const Row rows[] = {
        {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT},
        {GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_REPEAT},
        {GL_TEXTURE_RECTANGLE_KVL, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
        {GL_TEXTURE_RECTANGLE_KVL, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
        {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR},
        {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR},
        {GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0},
        {GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000},
        {GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, -1000},
        {GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 1000},
        {GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL},
        {GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, 0},
        {GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0},
        {GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, 0},
        {GL_PROXY_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.target << " " << r.pname);
        GLint v = -1;
        glGetTexParameteriv(r.target, r.pname, &v);
        EXPECT_EQ(v, r.value);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // Only f[0] is overwritten by the scalar queries, so f[3] is still -1 when the border colour
    // is read. Its 0 therefore proves that the fourth component was written.
    GLfloat f[4] = {-1, -1, -1, -1};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, f);
    EXPECT_EQ(f[0], 1.0f);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, f);
    EXPECT_EQ(f[0], -1000.0f);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, f);
    EXPECT_EQ(f[3], 0.0f);
    // The null result pointer is deliberate: a bad target or name has to be refused before the
    // result is stored. GL_TEXTURE_WIDTH is a valid enum but belongs to a level, not to the
    // object.
    glGetTexParameteriv(0x1234, GL_TEXTURE_WRAP_S, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WIDTH, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));

    const GLuint name = 4;
    // Priorities are clamped to the range 0 to 1, so 2.0 is stored as 1.0 and -1.0 as 0.0.
    const GLclampf priorities[] = {2.0f, -1.0f};
    glPrioritizeTextures(1, &name, priorities);
    glGetTexParameterfv(GL_TEXTURE_RECTANGLE_KVL, GL_TEXTURE_PRIORITY, f);
    EXPECT_EQ(f[0], 1.0f);
    glPrioritizeTextures(1, &name, priorities + 1);
    glGetTexParameterfv(GL_TEXTURE_RECTANGLE_KVL, GL_TEXTURE_PRIORITY, f);
    EXPECT_EQ(f[0], 0.0f);
    glPrioritizeTextures(-1, &name, priorities);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
}

// Checks what the constructor works out from the kind alone: dimensions, face count and the level
// allocator. Cube kinds have seven face slots, and kind 10, which is no target, still yields an
// object, with 0 dimensions and no allocator.
TEST_F(TextureObjects, ConstructorDerivesFromTheKind) {
    struct Row {
        uint32_t kind;
        int32_t dimensions, faces;
        TexAllocLevelProc allocLevel;
    };
    const Row rows[] = {
        {kTexTarget1D, 1, 1, &texAllocLevel},           {kTexTarget2D, 2, 1, &texAllocLevel},
        {kTexTargetProxy1D, 1, 1, &texProxyLevel},      {kTexTargetProxy2D, 2, 1, &texProxyLevel},
        {kTexTarget3D, 3, 1, &texAllocLevel},           {kTexTargetProxy3D, 3, 1, &texProxyLevel},
        {kTexTargetCube, 2, 7, &texAllocLevel},         {kTexTargetProxyCube, 2, 7, &texProxyCubeLevel},
        {kTexTargetRectangle, 2, 1, &texAllocLevel},    {kTexTargetProxyRectangle, 2, 1, &texProxyLevel},
        {10, 0, 1, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        TexObject* t = texCreateObject(c(), 40, r.kind);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->refCount, 1);
        EXPECT_EQ(t->dimensions, r.dimensions);
        EXPECT_EQ(t->faceCount, r.faces);
        EXPECT_EQ(t->allocLevel, r.allocLevel);
        EXPECT_EQ(t->name, 40u);
        EXPECT_EQ(t->nameCopy, 40u);
        EXPECT_EQ(t->minLodScale, -FLT_MAX);
        EXPECT_EQ(t->maxLodScale, FLT_MAX);
        EXPECT_EQ(t->params.depthMode, GLenum(GL_LUMINANCE));
        // The hardware state begins directly after the record, so its address depends on
        // sizeof(TexObject) and moves whenever the record grows.
        EXPECT_EQ(t->hwState, reinterpret_cast<uint8_t*>(t) + sizeof(TexObject));
        for (int32_t f = 0; f < r.faces; ++f)
            for (uint32_t l = 0; l < c()->limits.maxTextureLevels; ++l)
                EXPECT_EQ(t->faceLevels[f][l]->internalFormat, 1u);
        // Looks at the slot after the last face, which must be null. With seven faces there is no
        // such slot, so the index stays at 6 and the pointer must be set: 1 face reads slot 1, 7
        // faces read slot 6.
        EXPECT_EQ(t->faceLevels[r.faces < 7 ? r.faces : 6] == nullptr, r.faces < 7);
        // A new object starts with one reference, the creator's. These objects are made directly,
        // without a bind, so the test has to release them itself.
        t->release(c(), t);
    }
}

// Out of memory at construction: no object and no error; a bind that needs
// one reports GL_OUT_OF_MEMORY and keeps the last good binding.
TEST_F(TextureObjects, ConstructionFailureKeepsTheLastBinding) {
    glBindTexture(GL_TEXTURE_1D, 3);
    // Static, because the hook is a plain function pointer: a lambda that captures would not
    // convert to one, while statics can be used without capture.
    static int allowed;
    static void* (*real)(size_t);
    real = c()->ws.allocZeroed;
    c()->ws.allocZeroed = [](size_t size) -> void* { return allowed-- > 0 ? real(size) : nullptr; };
    for (int budget : {0, 1}) {
        SCOPED_TRACE(budget);
        allowed = budget;  // the record, then the level block
        EXPECT_EQ(texCreateObject(c(), 9, kTexTarget2D), nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The call above has used up the budget and left it at -1, so it must be set again. Budget
        // 0 fails the record; budget 1 lets the record through and fails the level block. The
        // names 1000 and 1001 are new, so the bind has to construct an object.
        allowed = budget;
        glBindTexture(GL_TEXTURE_1D, 1000 + budget);
        EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
        EXPECT_EQ(Int(GL_TEXTURE_BINDING_1D), 3);
    }
    // The checks above are EXPECT and not ASSERT, so even a failing one reaches this line and the
    // context gets its allocator back.
    c()->ws.allocZeroed = real;
}

// Level storage in 64 bits, refusals that change nothing, and the level
// count bounded by the level limit.
TEST_F(TextureObjects, LevelStorageChecksBeforeItChanges) {
    TexObject* t = Bound(0, kTexTarget2D);
    // DXT1 stores each 4 x 4 block in 8 bytes: 16 x 16 texels are 16 blocks, or 128 bytes. DXT5
    // takes 16 bytes a block, and the 2 x 2 level below still needs one whole block.
    ASSERT_NE(Level(t, 0, 16, 16, GL_COMPRESSED_RGB_S3TC_DXT1_EXT), nullptr);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 128);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED), 1);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GLint(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
    ASSERT_NE(Level(t, 0, 2, 2, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT), nullptr);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 16);
    ASSERT_NE(Level(t, 0, 16, 16, GL_COMPRESSED_RGBA), nullptr);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GLint(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT))
        << "a generic compressed request reads as the format it is stored in";

    ASSERT_NE(Level(t, 0, 64, 64, GL_RGBA8, 1), nullptr);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 66);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 66);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH), 1);
    EXPECT_EQ(LevelInt(GL_TEXTURE_2D, 0, GL_TEXTURE_BORDER), 1);
    // The stored size is the texel bytes plus one. Here that is 66 * 4 * 66 * 3 + 1 = 52273, and
    // for the 3 x 5 rectangle below 3 * 4 * 5 + 1 = 61.
    EXPECT_EQ(t->levels[0]->storageBytes, 66u * 4 * 66 * 3 + 1);
    EXPECT_EQ(t->hasBorder, 1);

    glBindTexture(GL_TEXTURE_RECTANGLE_KVL, 2);
    TexObject* rect = Bound(0, kTexTargetRectangle);
    ASSERT_NE(Level(rect, 0, 3, 5, GL_RGBA8), nullptr);
    EXPECT_EQ(rect->levels[0]->storageBytes, 61u);
    EXPECT_EQ(Level(rect, 0, 2049, 5), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(rect->levels[0]->width, 3) << "a refusal changes nothing";

    // A full chain, then a level that implies a base past the limit.
    for (uint32_t l = 0; l < 12; ++l) ASSERT_NE(Level(t, l, 2048 >> l, 2048 >> l), nullptr) << l;
    EXPECT_EQ(t->levelCount, 12);
    void* before = t->levels[11]->data;
    // A size of 2048 at level 11 implies a base of 2048 << 11, far over the limit. The format
    // differs from the chain's, so the checks below would show a record that was changed before
    // the refusal.
    EXPECT_EQ(Level(t, 11, 2048, 2048, GL_LUMINANCE8), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(t->levelCount, 12);
    EXPECT_EQ(t->levels[11]->data, before);
    EXPECT_EQ(t->levels[11]->formatId, t->levels[0]->formatId);
    // 12 is the first level past the limit. As unsigned, -1 becomes the largest 32-bit value, so
    // it is out of range at the upper end too.
    for (int32_t level : {12, -1}) {
        EXPECT_EQ(Level(t, uint32_t(level), 1, 1), nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
        EXPECT_EQ(LevelInt(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), -1);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    }
    EXPECT_EQ(Level(t, 0, 0, 4), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));

    // With the limit at 256, 64 x 64 is fine at level 0, but at level 3 it implies 64 << 3 = 512
    // and is refused.
    c()->limits.maxTextureSize = 256;
    ASSERT_NE(Level(t, 0, 64, 64), nullptr);
    const int32_t count = t->levelCount;
    EXPECT_EQ(Level(t, 3, 64, 64), nullptr) << "64 at level 3 implies 512";
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(t->levelCount, count);
    c()->limits.maxTextureSize = 2048;

    static void* (*real)(size_t, size_t);
    real = c()->ws.alloc;
    // Texel storage comes from this two-argument allocator, not from the zeroing one that object
    // construction uses, so each failure can be provoked separately.
    c()->ws.alloc = [](size_t, size_t) -> void* { return nullptr; };
    EXPECT_EQ(Level(t, 0, 8, 8), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(t->levels[0]->data, nullptr) << "the old storage went first";
    c()->ws.alloc = real;
}

// A proxy allocation returns null even when the size is acceptable, so callers must read the
// recorded level to learn the answer. A size over the limit, such as 4096, clears the width and
// format to 0 and raises no error.
TEST_F(TextureObjects, ProxyLevelsRecordWithoutStorageOrError) {
    TexObject* proxy = Bound(0, kTexTargetProxy2D);
    EXPECT_EQ(Level(proxy, 0, 64, 32), nullptr);
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GLint(GL_RGBA8));
    EXPECT_EQ(proxy->levels[0]->data, nullptr);
    Level(proxy, 0, 4096, 32);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(LevelInt(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), 0);
}

// glAreTexturesResident answers by completeness and the levels held; the
// walk includes the max level and never reads past the level limit.
TEST_F(TextureObjects, ResidentAnswersByCompleteness) {
    glBindTexture(GL_TEXTURE_2D, 1);
    TexObject* t = Bound(0, kTexTarget2D);
    // Builds 8, 4 and 2 but leaves out the 1 x 1 level. With the default max level of 1000 the
    // chain is then incomplete.
    for (uint32_t l = 0; l < 3; ++l) Level(t, l, 8 >> l, 8 >> l);
    const GLuint name = 1;
    // 7 is neither GL_TRUE nor GL_FALSE, so an answer that was never written can be told apart
    // from either.
    GLboolean answer = 7;
    EXPECT_EQ(glAreTexturesResident(1, &name, &answer), GL_FALSE) << "no 1 x 1 level";
    EXPECT_EQ(answer, GL_FALSE);
    t->params.maxLevel = 2;
    EXPECT_TRUE(texCheckComplete(c(), t)) << "8-4-2 is complete up to max level 2";
    t->params.maxLevel = 3;
    EXPECT_FALSE(texCheckComplete(c(), t)) << "level 3 is sampled, so it is examined";
    t->params.maxLevel = 1000;
    Level(t, 3, 1, 1);
    EXPECT_EQ(glAreTexturesResident(1, &name, &answer), GL_TRUE);
    EXPECT_EQ(answer, GL_TRUE);
    EXPECT_EQ(t->mipmapComplete, 1);

    // Base levels outside the 12 that exist, above and below, must give a plain "not resident"
    // without being used as an index.
    for (int32_t base : {12, 1000, -1}) {
        t->params.baseLevel = base;
        EXPECT_EQ(glAreTexturesResident(1, &name, &answer), GL_FALSE) << base;
    }
    t->params.baseLevel = 0;

    // The same complete texture changes its answer with the environment: in colour index mode the
    // default GL_MODULATE rules it out, and GL_REPLACE lets it in again.
    c()->formatRecord.rgbaMode = 0;
    EXPECT_EQ(glAreTexturesResident(1, &name, &answer), GL_FALSE) << "colour index cannot modulate";
    c()->textures.units[0].env[0].mode = GL_REPLACE;
    EXPECT_EQ(glAreTexturesResident(1, &name, &answer), GL_TRUE);
    c()->formatRecord.rgbaMode = 1;

    const GLuint withZero[2] = {1, 0};
    GLboolean two[2] = {7, 7};
    EXPECT_EQ(glAreTexturesResident(2, withZero, two), GL_FALSE);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(two[0], GL_TRUE) << "entries before the bad one stay written";
    EXPECT_EQ(two[1], 7);
}

// The unit defaults of the first make-current: environment, state words,
// generation planes and the default objects' parameters.
TEST_F(TextureObjects, UnitDefaults) {
    // Checks the defaults twice over, in the API-side environment record and in the packed state
    // words derived from it, so that the two cannot drift apart.
    const TextureState& s = c()->textures;
    const EnvRecord& e = s.units[0].env[0];
    EXPECT_EQ(e.mode, GLenum(GL_MODULATE));
    EXPECT_EQ(e.sourceRgb[2], GLenum(GL_CONSTANT));
    EXPECT_EQ(e.operandRgb[2], GLenum(GL_SRC_ALPHA));
    EXPECT_EQ(e.rgbScale, 1.0f);
    // The mask 0x0E picks bits 1 to 3, so a mode value of 1 appears as 1 << 1. The checks below
    // shift first and then mask, and so compare the bare field values.
    EXPECT_EQ(s.stateWords[0][0] & 0x0E, 1u << 1) << "mode MODULATE";
    EXPECT_EQ((s.stateWords[0][0] >> 26) & 0xF, 3u) << "RGB source 1 PREVIOUS";
    EXPECT_EQ((s.stateWords[0][1] >> 23) & 0x3, 2u) << "RGB operand 2 SRC_ALPHA";
    EXPECT_EQ(s.units[0].eyeCoordMask, 0x3Cu);
    EXPECT_EQ(s.units[0].eyePlane[1][1], 1.0f);
    EXPECT_EQ(s.units[0].bumpMatrix[3], 1.0f);
    EXPECT_EQ(s.defaults[0][kTexTargetRectangle]->params.wrapS, GLenum(GL_REPEAT))
        << "the unit's records seed its default objects";
    EXPECT_EQ(s.texturesUsable, 1u);
    // Runs to the compile-time maximum, not to the context's unit limit: units that the device
    // does not offer have default objects as well.
    for (uint32_t u = 0; u < kGcMaxTextureUnits; ++u)
        for (uint32_t k = 0; k < kTexTargetCount; ++k) {
            ASSERT_NE(s.defaults[u][k], nullptr);
            EXPECT_EQ(s.defaults[u][k]->targetKind, int32_t(k));
            EXPECT_EQ(s.defaults[u][k]->name, 0u);
        }
}

// The generations' limits, and their texel preferences reaching the chooser.
namespace {

// Expected values for one device. `lodBias` is checked both as the stored limit and as the query
// result, and `rgb8Alpha` is the alpha size read back from a GL_RGB8 level.
struct LimitRow {
    uint16_t deviceId;
    uint32_t units;
    float lodBias;
    int32_t size3D;
    int32_t rgb8Alpha;
};

// Does not start the context in SetUp, because the device identity has to be chosen first. Check()
// does both in that order and can start only one device per test.
class TextureLimits : public hlxtest::GlEntryTest {
protected:
    void Check(const LimitRow& r) {
        fake().deviceId = r.deviceId;
        fake().caps.deviceIdentity = r.deviceId;
        ASSERT_TRUE(Start());
        EXPECT_EQ(c()->limits.maxTextureUnits, r.units);
        EXPECT_EQ(c()->limits.maxLodBias, r.lodBias);
        EXPECT_EQ(c()->limits.floatTexturesSupported, 0);
        EXPECT_EQ(c()->limits.s3tcSupported, 1);
        EXPECT_EQ(c()->backend.validateTextures, &texValidateBoundTextures)
            << "the generation's check before drawing is the texture code's";
        GLint v = 0;
        glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &v);
        EXPECT_EQ(v, r.size3D);
        glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_KVL, &v);
        EXPECT_EQ(v, 2048);
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &v);
        EXPECT_EQ(v, 2048);
        GLfloat f = 0;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &f);
        EXPECT_EQ(f, 16.0f);
        glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS, &f);
        EXPECT_EQ(f, r.lodBias);
        TexObject* t = c()->textures.units[0].bound[kTexTarget2D];
        // Calls the object's allocator directly, so the format chooser runs without any texel
        // upload. The alpha size read next shows which layout it picked for GL_RGB8: 8 for the
        // second generation's row, 0 for the other two.
        ASSERT_NE(t->allocLevel(c(), t, 0, GL_RGB8, 4, 4, 1, 0, 2), nullptr);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &v);
        EXPECT_EQ(v, r.rgb8Alpha) << "RGBX reports its fourth byte as alpha, BGRX does not";
    }
};

}  // namespace

TEST_F(TextureLimits, Gen1) { Check({0x4C40, 3, 1.0f, 512, 0}); }
TEST_F(TextureLimits, Gen2) { Check({0x4B61, 4, 16.0f, 2048, 8}); }
TEST_F(TextureLimits, Gen3) { Check({0x6B21, 8, 16.0f, 2048, 0}); }

// Contexts that share names: B sees A's objects, the space counts both, and
// objects shared across threads are released exactly once.
TEST_F(TextureObjects, SharedNamesAcrossThreadsReleaseOnce) {
    GLContext* a = c();
    // The copy would otherwise point at the first context's objects and name space. Its texture
    // state is therefore reset and built afresh before the two are made to share.
    auto b = std::make_unique<GLContext>(*a);
    b->textures = TextureState{};
    b->textures.nameSpace = nullptr;
    ASSERT_TRUE(texInitTextureState(b.get()));
    glBindTexture(GL_TEXTURE_2D, 50);
    // The second argument's name space is the one kept: `b` gives up its own and joins that of
    // `a`, raising the count to 2.
    ASSERT_TRUE(icdShareLists(b.get(), a));
    EXPECT_EQ(b->textures.nameSpace, a->textures.nameSpace);
    EXPECT_EQ(a->textures.nameSpace->refCount, 2);

    static std::atomic<int> created, released;
    // Statics outlive the test body, so the counters are reset in case the test is repeated in one
    // process.
    created = released = 0;
    static TexCreateProc realCreate;
    realCreate = a->textures.createTextureObject;
    static TexReleaseProc realRelease;
    realRelease = &texReleaseObject;
    // Wraps creation to count objects and swaps in a counting release before the object is
    // returned, so no other thread can see it with the plain one. Objects made earlier, the
    // defaults and name 50, appear in neither count.
    auto counting = [](GLContext* context, GLuint name, uint32_t kind) -> TexObject* {
        TexObject* t = realCreate(context, name, kind);
        if (t) {
            ++created;
            t->release = [](GLContext* cx, TexObject* o) {
                ++released;
                realRelease(cx, o);
            };
        }
        return t;
    };
    a->textures.createTextureObject = b->textures.createTextureObject = counting;

    auto worker = [](GLContext* context, uint32_t seed) {
        // The current context belongs to the thread and the texture entries take no context
        // argument, so each worker must set its own first.
        platform::SetGlThreadContext(context);
        uint32_t x = seed;
        for (int i = 0; i < 20000; ++i) {
            // A linear congruential step that wraps at 32 bits, giving each seed a repeatable
            // sequence. Its lowest bits repeat quickly, so the shifts skip them. Seed 1 first
            // gives x = 1015568748: the name is 100 + 3967065 % 1000 = 165, and bit 4 is 0, so it
            // is deleted.
            x = x * 1664525u + 1013904223u;
            const GLuint name = 100 + (x >> 8) % 1000;
            if ((x >> 4) & 1) {
                texGlBindTexture(GL_TEXTURE_2D, name);
            } else {
                texDeleteTextures(1, &name);
            }
        }
        // Drops the context's last named binding; otherwise that reference would keep an object
        // alive and the final counts would differ.
        texGlBindTexture(GL_TEXTURE_2D, 0);
        platform::SetGlThreadContext(nullptr);
    };
    std::thread one(worker, a, 1u), two(worker, b.get(), 2u);
    one.join();
    two.join();
    platform::SetGlThreadContext(a);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Must come after both joins, since the worker used this state. It gives back the second
    // context's share of the name space, leaving one holder.
    texFreeTextureState(b.get());
    EXPECT_EQ(a->textures.nameSpace->refCount, 1);
    // The workers used names 100 to 1099, so deleting 1 to 1100 covers them all, and name 50 as
    // well. Names that hold no object are skipped silently.
    GLuint all[1100];
    for (GLuint i = 0; i < 1100; ++i) all[i] = i + 1;
    glDeleteTextures(1100, all);
    EXPECT_EQ(released.load(), created.load()) << "every object went exactly once";
    a->textures.createTextureObject = realCreate;
}
