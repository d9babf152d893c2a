// Software sampling read against the texture rules: the wrap of each mode at
// the level samplers, the level-of-detail measures, the choice between
// magnification and minification and of the mip level, and the chain the
// picker installs for a unit.
#include "opengl/textures/tex_sample.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/sw_vertex.h"

namespace {

// A texture object over hand-made RGBA8 levels (level i of size
// sizes[i]), bound as unit 0's current texture.
struct Texture {
    BareContext c;
    TexObject object{};
    std::vector<std::vector<uint8_t>> storage;
    std::vector<TexLevel> records;
    std::vector<TexLevel*> pointers;

    Texture(std::vector<int32_t> widths, int32_t height, int32_t depth, int32_t id = 9, int32_t border = 0) {
        const TexelFormat* f = texTexelFormatById(id);
        const int32_t bytes = f->bitsPerTexel / 8;
        records.resize(widths.size());
        storage.resize(widths.size());
        for (size_t i = 0; i < widths.size(); ++i) {
            const int32_t w = widths[i], h = std::max(height >> i, 1), d = std::max(depth >> i, 1);
            TexLevel& r = records[i];
            r.width = w + 2 * border;
            r.height = h + 2 * border;
            r.depth = depth > 1 ? d + 2 * border : 1;
            r.texelsPerImage = r.width * r.height;
            r.innerWidth = w, r.innerHeight = h, r.innerDepth = d;
            r.innerWidthF = float(w), r.innerHeightF = float(h), r.innerDepthF = float(d);
            r.border = border;
            r.format = f;
            r.formatId = id;
            r.baseFormat = GL_RGBA;
            storage[i].assign(size_t(r.texelsPerImage) * size_t(r.depth) * size_t(bytes), 0);
            r.data = storage[i].data();
            if (depth > 1) r.fetch = border ? f->fetch3DBordered : f->fetch3D;
            else r.fetch = border ? f->fetch2DBordered : f->fetch2D;
        }
        for (TexLevel& r : records) pointers.push_back(&r);
        object.levels = pointers.data();
        object.dimensions = depth > 1 ? 3 : 2;
        object.baseFormat = GL_RGBA;
        object.params.wrapS = object.params.wrapT = object.params.wrapR = GL_REPEAT;
        object.params.maxLevel = 1000;
        object.minLodScale = -FLT_MAX;
        object.maxLodScale = FLT_MAX;
        object.switchOver = 1.0f;
        object.levelSampleNearest = depth > 1 ? &texSampleNearest3D : &texSampleNearest2D;
        object.levelSampleLinear = depth > 1 ? &texSampleLinear3D : &texSampleLinear2D;
        c->textures.current[0] = &object;
        c->limits.maxTextureLevels = 12;
    }
    // Texel i of the level's first row gets red i x 10 (RGBA8 storage).
    void Ramp(size_t level = 0) {
        for (int32_t i = 0; i < records[level].width; ++i) storage[level][size_t(i) * 4] = uint8_t(i * 10);
    }
    void Solid(size_t level, uint8_t red) {
        for (size_t k = 0; k < storage[level].size(); k += 4) storage[level][k] = red, storage[level][k + 3] = 255;
    }
    float Red(TexLevelSampleProc proc, float s, float t = 0.5f, float r = 0.5f, size_t level = 0) {
        float texel[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        proc(c.get(), &object, &records[level], s, t, r, texel);
        return texel[0] * 255.0f;
    }
};

}  // namespace

// Each row: one wrap mode and texel-space coordinate on a row of 8 texels
// whose red is 0, 10, ... 70; the border colour's red is 200.
TEST(TexSample, WrapModesAtTheLevelSamplers) {
    struct Row {
        const char* what;
        GLenum wrap;
        bool linear;
        float s;
        float red;
    };
    const Row rows[] = {
        {"repeat: just below zero is the last texel", GL_REPEAT, false, -0.5f, 70.0f},
        {"repeat: one period down", GL_REPEAT, false, -7.5f, 0.0f},
        {"repeat wraps past the end", GL_REPEAT, false, 8.7f, 0.0f},
        {"repeat, linear across the seam", GL_REPEAT, true, 0.25f, 0.25f * 70.0f + 0.75f * 0.0f},
        {"repeat, linear between texels", GL_REPEAT, true, 2.0f, 15.0f},
        {"clamp, linear half border", GL_CLAMP, true, 0.0f, 0.5f * 200.0f + 0.5f * 0.0f},
        {"clamp, linear at the far edge", GL_CLAMP, true, 8.0f, 0.5f * 70.0f + 0.5f * 200.0f},
        {"clamp to edge, linear", GL_CLAMP_TO_EDGE, true, 0.0f, 0.0f},
        {"clamp to edge, far outside", GL_CLAMP_TO_EDGE, false, 1.0e9f, 70.0f},
        {"mirrored repeat, odd period", GL_MIRRORED_REPEAT, false, 9.5f, 60.0f},
        {"mirrored repeat, even period", GL_MIRRORED_REPEAT, false, 17.5f, 10.0f},
        {"mirror clamp", GL_MIRROR_CLAMP_KVL, false, -3.2f, 30.0f},
        {"mirror clamp, older name", GL_MIRROR_CLAMP_KVL_OLD, false, -3.2f, 30.0f},
        {"mirror clamp, linear keeps the far tap", GL_MIRROR_CLAMP_KVL, true, 8.0f, 0.5f * 70.0f + 0.5f * 200.0f},
        {"mirror clamp to edge, linear", GL_MIRROR_CLAMP_TO_EDGE_KVL, true, -8.0f, 70.0f},
        {"mirror clamp to edge, older name", GL_MIRROR_CLAMP_TO_EDGE_KVL_OLD, true, -8.0f, 70.0f},
        {"border clamp reads the border colour", GL_CLAMP_TO_BORDER, false, 1000.0f, 200.0f},
        {"border clamp, linear", GL_CLAMP_TO_BORDER, true, -1000.0f, 200.0f},
        {"border clamp inside", GL_CLAMP_TO_BORDER, false, 3.5f, 30.0f},
        {"border clamp, half a texel below is the border", GL_CLAMP_TO_BORDER, false, -0.5f, 200.0f},
        {"border clamp, just below zero is the border", GL_CLAMP_TO_BORDER, false, -0.01f, 200.0f},
        {"border clamp, first texel", GL_CLAMP_TO_BORDER, false, 0.0f, 0.0f},
        {"border clamp, half a texel past the end", GL_CLAMP_TO_BORDER, false, 8.5f, 200.0f},
        {"border clamp, linear half border", GL_CLAMP_TO_BORDER, true, 0.0f, 0.5f * 200.0f + 0.5f * 0.0f},
        {"border clamp, linear at the far edge", GL_CLAMP_TO_BORDER, true, 8.0f, 0.5f * 70.0f + 0.5f * 200.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Texture tex({8}, 1, 1);
        tex.Ramp();
        tex.object.params.wrapS = r.wrap;
        tex.object.params.wrapT = GL_CLAMP_TO_EDGE;
        tex.object.params.borderColor[0] = 200.0f / 255.0f;
        EXPECT_NEAR(tex.Red(r.linear ? &texSampleLinear2D : &texSampleNearest2D, r.s), r.red, 1e-3f);
    }
}

// The R coordinate of a volume wraps as S and T do: slices 0..3 of a
// 2 x 2 x 4 level hold red 0, 10, 20, 30; the border colour's red is 200.
TEST(TexSample, VolumeWrapsItsDepth) {
    struct Row {
        const char* what;
        GLenum wrap;
        float r;
        float red;
    };
    const Row rows[] = {
        {"repeat: just below zero is the last slice", GL_REPEAT, -0.5f, 30.0f},
        {"repeat past the end", GL_REPEAT, 5.5f, 10.0f},
        {"border clamp below", GL_CLAMP_TO_BORDER, -0.5f, 200.0f},
        {"border clamp past the end", GL_CLAMP_TO_BORDER, 4.25f, 200.0f},
        {"border clamp inside", GL_CLAMP_TO_BORDER, 2.5f, 20.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Texture tex({2}, 2, 4);
        for (size_t k = 0; k < 4; ++k) tex.storage[0][k * 4 * 4] = uint8_t(k * 10);
        tex.object.params.wrapS = tex.object.params.wrapT = GL_CLAMP_TO_EDGE;
        tex.object.params.wrapR = row.wrap;
        tex.object.params.borderColor[0] = 200.0f / 255.0f;
        EXPECT_NEAR(tex.Red(&texSampleNearest3D, 0.5f, 0.5f, row.r), row.red, 1e-3f);
    }
}

// A 4 x 4 level with a border under GL_CLAMP_TO_BORDER: coordinates far
// outside read the stored border texel and never leave the storage.
TEST(TexSample, BorderClampOnABorderedLevelStaysOnTheBorder) {
    Texture tex({4}, 4, 1, 9, 1);
    tex.object.params.wrapS = tex.object.params.wrapT = GL_CLAMP_TO_BORDER;
    // Stored border column on the right (x = 5) red 222, elsewhere 0.
    for (int32_t y = 0; y < 6; ++y) tex.storage[0][size_t(y * 6 + 5) * 4] = 222;
    for (float s : {1000.0f, 4.5f, 3.0e38f}) {
        SCOPED_TRACE(s);
        EXPECT_FLOAT_EQ(tex.Red(&texSampleNearest2D, s, 2.5f), 222.0f);
        EXPECT_NEAR(tex.Red(&texSampleLinear2D, s, 2.5f), 222.0f, 1e-3f);
    }
    EXPECT_FLOAT_EQ(tex.Red(&texSampleNearest2D, -1000.0f, 2.5f), 0.0f) << "left border column";
}

// Linear filtering of a 3D intensity texture writes its value in red, as
// the 1D and 2D forms do.
TEST(TexSample, VolumeLinearFiltersIntensity) {
    Texture tex({2}, 2, 2, 2);
    for (auto& level : tex.storage) std::fill(level.begin(), level.end(), uint8_t(0x80));
    tex.object.baseFormat = GL_INTENSITY;
    for (TexLevel& r : tex.records) r.baseFormat = GL_INTENSITY;
    EXPECT_NEAR(tex.Red(&texSampleLinear3D, 0.7f, 1.2f, 0.9f), 128.0f, 1e-3f);
    EXPECT_NEAR(tex.Red(&texSampleLinear3D, 1.0f, 1.0f, 1.0f), 128.0f, 1e-3f);
}

// Linear filtering writes only the base format's components.
TEST(TexSample, LinearWritesOnlyBaseFormatComponents) {
    Texture tex({2}, 2, 1);
    for (auto& level : tex.storage) std::fill(level.begin(), level.end(), uint8_t(0xFF));
    struct Row {
        GLenum base;
        bool written[4];
    };
    const Row rows[] = {
        {GL_ALPHA, {false, false, false, true}},       {GL_RGB, {true, true, true, false}},
        {GL_LUMINANCE, {true, false, false, false}},   {GL_LUMINANCE_ALPHA, {true, false, false, true}},
        {GL_INTENSITY, {true, false, false, false}},   {GL_RGBA, {true, true, true, true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.base);
        tex.object.baseFormat = r.base;
        float texel[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        texSampleLinear2D(tex.c.get(), &tex.object, &tex.records[0], 1.0f, 1.0f, 0.0f, texel);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(texel[k], r.written[k] ? 1.0f : -1.0f) << k;
    }
}

namespace {

// Filters that record what the object sample procs hand them.
struct Seen {
    int mag = 0, min = 0;
    float lambda = -1.0f;
};
Seen& seen() {
    static Seen s;
    return s;
}
void RecordMag(GLContext*, const TexObject*, float lambda, float, float, float, float*) {
    ++seen().mag;
    seen().lambda = lambda;
}
void RecordMin(GLContext*, const TexObject*, float lambda, float, float, float, float*) {
    ++seen().min;
    seen().lambda = lambda;
}
// The environment the tests give a unit: the texel replaces the colour.
void Replace(GLContext*, float* color, const float* texel) { std::memcpy(color, texel, 16); }

}  // namespace

// rho2 against the switch-over value and the LOD clamp, and lambda as the
// piecewise-linear log2 of rho.
TEST(TexSample, MagnifyOrMinifyAndLambda) {
    struct Row {
        const char* what;
        TexSampleProc proc;
        float switchOver, minLodScale;
        float rho2;
        bool minify;
        float lambda;
    };
    const Row rows[] = {
        {"at the switch-over magnifies", &texSampleMipmapped, 2.0f, -FLT_MAX, 2.0f, false, 0.0f},
        {"just above minifies", &texSampleMipmapped, 2.0f, -FLT_MAX, 2.01f, true, 0.5025f},
        {"power of two is exact", &texSampleMipmapped, 1.0f, -FLT_MAX, 16.0f, true, 2.0f},
        {"between powers is linear", &texSampleMipmapped, 1.0f, -FLT_MAX, 12.0f, true, 1.75f},
        {"min LOD 1 lifts rho2 to 4", &texSampleMipmapped, 1.0f, 4.0f, 0.25f, true, 1.0f},
        {"a NaN rho2 takes the lower bound", &texSampleMipmapped, 1.0f, -FLT_MAX, NAN, false, 0.0f},
        {"min/mag, minifying runs lambda 0", &texSampleMinMag, 1.0f, -FLT_MAX, 16.0f, true, 0.0f},
        {"min/mag, magnifying", &texSampleMinMag, 1.0f, -FLT_MAX, 1.0f, false, 0.0f},
        {"same filter ignores rho2", &texSampleSameFilter, 1.0f, -FLT_MAX, 1000.0f, false, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Texture tex({8}, 8, 1);
        tex.object.magFilterProc = &RecordMag;
        tex.object.minFilterProc = &RecordMin;
        tex.object.envOp = &Replace;
        tex.object.switchOver = r.switchOver;
        tex.object.minLodScale = r.minLodScale;
        seen() = Seen{};
        float color[4] = {};
        r.proc(tex.c.get(), color, 0.5f, 0.5f, 0.0f, r.rho2);
        EXPECT_EQ(seen().min, r.minify ? 1 : 0);
        EXPECT_EQ(seen().mag, r.minify ? 0 : 1);
        EXPECT_NEAR(seen().lambda, r.lambda, 1e-5f);
    }
}

// The mip level each mipmap filter reads, on a chain whose level i is a
// solid red of 10 x (i + 1).
TEST(TexSample, MipmapFiltersChooseLevels) {
    struct Row {
        const char* what;
        TexFilterProc filter;
        int32_t base;
        float q, lambda;
        float red;
    };
    const Row rows[] = {
        {"nearest-nearest, lambda 1.4", &texFilterNearestMipmapNearest, 0, 4.0f, 1.4f, 20.0f},
        {"nearest-nearest, lambda 1.6", &texFilterNearestMipmapNearest, 0, 4.0f, 1.6f, 30.0f},
        {"nearest-nearest, base 2, lambda 0.5", &texFilterNearestMipmapNearest, 2, 4.0f, 0.5f, 30.0f},
        {"nearest-nearest, past the last level", &texFilterNearestMipmapNearest, 0, 2.0f, 3.0f, 30.0f},
        {"linear-nearest, lambda 1.6", &texFilterLinearMipmapNearest, 0, 4.0f, 1.6f, 30.0f},
        {"linear-linear, q 3, lambda 3.2 alone", &texFilterLinearMipmapLinear, 0, 3.0f, 3.2f, 40.0f},
        {"linear-linear, halfway", &texFilterLinearMipmapLinear, 0, 4.0f, 0.5f, 15.0f},
        {"nearest-linear, a quarter", &texFilterNearestMipmapLinear, 1, 4.0f, 1.25f, 32.5f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Texture tex({16, 8, 4, 2, 1}, 16, 1);
        for (size_t i = 0; i < 5; ++i) tex.Solid(i, uint8_t(10 * (i + 1)));
        tex.object.params.baseLevel = r.base;
        tex.object.lodClampMax = r.q;
        float texel[4] = {};
        r.filter(tex.c.get(), &tex.object, r.lambda, 0.3f, 0.6f, 0.0f, texel);
        EXPECT_NEAR(texel[0] * 255.0f, r.red, 1e-3f);
    }
}

namespace {

float seenS, seenT;
void RecordOwnSpace(GLContext*, float*, float s, float t, float, float) { seenS = s, seenT = t; }

}  // namespace

// A rectangle unit's normalised word scales by the base level's sizes.
TEST(TexSample, RectangleFromNormalisedCoordinates) {
    Texture tex({64}, 16, 1);
    tex.c->textures.sampling[0].sample = &RecordOwnSpace;
    float color[4] = {};
    texSampleRect(tex.c.get(), color, 0.5f, 0.5f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(seenS, 32.0f);
    EXPECT_FLOAT_EQ(seenT, 8.0f);
}

// One texel per pixel is rho2 1; the projective form works on s/q, and a
// rectangle unit's coordinates are texels already.
TEST(TexSample, LevelOfDetailMeasures) {
    Texture tex({8}, 8, 1);
    struct Row {
        const char* what;
        float q;
        TexLodGradients g;
        bool rectangle;
        float rho2;
    };
    const Row rows[] = {
        {"one texel per pixel in x", 1.0f, {{1.0f / 8, 0, 0, 0}, {0, 0, 0, 0}}, false, 1.0f},
        {"two texels per pixel in y wins", 1.0f, {{1.0f / 8, 0, 0, 0}, {0, 2.0f / 8, 0, 0}}, false, 4.0f},
        {"divided by q", 2.0f, {{2.0f / 8, 0, 0, 0}, {0, 0, 0, 0}}, false, 1.0f},
        {"rectangle, texel units", 1.0f, {{1.0f, 0, 0, 0}, {0, 0, 0, 0}}, true, 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        tex.c->swr.rasterFlags[0] = r.rectangle ? 0x1000008u : 0x8u;
        EXPECT_NEAR(texComputeLodProjective(tex.c.get(), 0, &r.g, 0.3f * r.q, 0.4f * r.q, 0.0f, r.q), r.rho2, 1e-4f);
    }
    EXPECT_EQ(texComputeLodProjective(tex.c.get(), 1, &rows[0].g, 0.3f, 0.4f, 0.0f, 1.0f), 0.0f) << "no texture";

    // A line 8 pixels long whose s runs over the whole 8-texel width: at its
    // first end one texel per pixel.
    SwVertex a{}, b{};
    b.window[0] = 8.0f;
    b.texCoord[0][0] = 1.0f;
    tex.c->textures.lodLine[0] = &a;
    tex.c->textures.lodLine[1] = &b;
    EXPECT_NEAR(texComputeLod(tex.c.get(), 0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 1e-5f);
    b.window[0] = 0.0f;
    EXPECT_EQ(texComputeLod(tex.c.get(), 0.0f, 0.0f, 0.0f, 1.0f), 0.0f) << "a line of no length";
}
