// Texel fetch and level averages through the texel-format rows, on small
// hand-made levels: what each layout decodes to, what lies outside a level,
// how block layouts find a slice, and the average colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/texture_params.h"
#include "opengl/textures/textures.h"

namespace {

// A level of w x h x d interior texels with `border` on every side of the
// axes it has, storage filled from `bytes` (zero past them).
struct Level {
    std::vector<uint8_t> storage;
    TexLevel record{};
    Level(int32_t id, int32_t w, int32_t h, int32_t d, int32_t border, std::vector<uint8_t> bytes,
          size_t size = 0) {
        const TexelFormat* f = texTexelFormatById(id);
        record.width = w + 2 * border;
        record.height = h + 2 * border;
        record.depth = d + 2 * border;
        record.texelsPerImage = record.width * record.height;
        record.innerWidth = w;
        record.innerHeight = h;
        record.innerDepth = d;
        record.innerWidthF = float(w);
        record.innerHeightF = float(h);
        record.innerDepthF = float(d);
        record.log2Width = w >= 4 ? (w >= 8 ? 3 : 2) : (w >= 2 ? 1 : 0);
        record.log2Height = h >= 4 ? (h >= 8 ? 3 : 2) : (h >= 2 ? 1 : 0);
        record.border = border;
        record.formatId = id;
        record.format = f;
        storage = std::move(bytes);
        storage.resize(std::max(storage.size(), size));
        record.data = storage.data();
    }
};

std::vector<uint8_t> Halves(std::initializer_list<uint16_t> v) {
    std::vector<uint8_t> out(v.size() * 2);
    std::memcpy(out.data(), std::data(v), out.size());
    return out;
}
std::vector<uint8_t> Words(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), std::data(v), out.size());
    return out;
}
std::vector<uint8_t> Floats(std::initializer_list<float> v) {
    std::vector<uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), std::data(v), out.size());
    return out;
}

constexpr float kKept = -7.0f;  // what a component the layout does not define keeps

}  // namespace

// One row per layout rule: the decoded texel of element 0 of a 1 x 1 level,
// starting from kKept in every component.
TEST(TexelFetch, LayoutsDecodeTheirFields) {
    BareContext c;
    TexObject texture{};
    struct Row {
        const char* what;
        int32_t id;
        std::vector<uint8_t> bytes;
        float expect[4];
    };
    const Row rows[] = {
        {"5:6:5 white leaves alpha", 4, Halves({0xFFFF}), {1.0f, 1.0f, 1.0f, kKept}},
        {"5:6:5 red field", 4, Halves({0xF800}), {1.0f, 0.0f, 0.0f, kKept}},
        {"1:5:5:5 top bit is alpha", 6, Halves({0x8000}), {0.0f, 0.0f, 0.0f, 1.0f}},
        {"1:5:5:5 all colour, no alpha", 6, Halves({0x7FFF}), {1.0f, 1.0f, 1.0f, 0.0f}},
        {"4:4:4:4 alpha on top", 5, Halves({0xF000}), {0.0f, 0.0f, 0.0f, 1.0f}},
        {"10:10:10:2 alpha bits", 42, Words({0xC0000000u}), {0.0f, 0.0f, 0.0f, 1.0f}},
        {"10:10:10:2 red bits", 42, Words({0x3FF00000u}), {1.0f, 0.0f, 0.0f, 0.0f}},
        {"half 1.0 luminance", 37, Halves({0x3C00}), {1.0f, 1.0f, 1.0f, kKept}},
        {"half -2.0 luminance", 37, Halves({0xC000}), {-2.0f, -2.0f, -2.0f, kKept}},
        {"half zero", 37, Halves({0x0000}), {0.0f, 0.0f, 0.0f, kKept}},
        {"float 2.5 stays unclamped", 21, Floats({2.5f}), {2.5f, 2.5f, 2.5f, kKept}},
        {"BGRA bytes", 7, {0x00, 0x00, 0xFF, 0x00}, {1.0f, 0.0f, 0.0f, 0.0f}},
        {"BGRX ignores its fourth byte", 8, {0xFF, 0x00, 0x00, 0xFF}, {0.0f, 0.0f, 1.0f, kKept}},
        {"RGBA bytes", 9, {0xFF, 0x00, 0x00, 0xFF}, {1.0f, 0.0f, 0.0f, 1.0f}},
        {"alpha byte only", 1, {0xFF}, {kKept, kKept, kKept, 1.0f}},
        {"intensity fills all four", 2, {0xFF}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"luminance-alpha bytes", 3, {0xFF, 0x00}, {1.0f, 1.0f, 1.0f, 0.0f}},
        {"RGBA 16-bit", 27, Halves({0xFFFF, 0, 0, 0xFFFF}), {1.0f, 0.0f, 0.0f, 1.0f}},
        {"BGRA half floats swap red and blue", 33, Halves({0x3C00, 0, 0xC000, 0x3C00}), {-2.0f, 0.0f, 1.0f, 1.0f}},
        {"luminance-alpha floats", 24, Floats({0.25f, 3.0f}), {0.25f, 0.25f, 0.25f, 3.0f}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Level L(r.id, 1, 1, 1, 0, r.bytes);
        ASSERT_NE(L.record.format->fetch2D, nullptr);
        float texel[4] = {kKept, kKept, kKept, kKept};
        L.record.format->fetch2D(c.get(), &L.record, &texture, 0, 0, 0, texel);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(texel[k], r.expect[k]) << "component " << k;
    }
}

// Outside an unbordered level the border colour comes through the layout's
// own component pattern; a bordered level reads its stored border texels,
// and indices far outside stay on them.
TEST(TexelFetch, OutsideTheLevel) {
    BareContext c;
    TexObject texture{};
    const float border[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    std::memcpy(texture.params.borderColor, border, sizeof border);
    float texel[4];
    auto reset = [&] { texel[0] = texel[1] = texel[2] = texel[3] = kKept; };

    Level rgba(9, 2, 1, 1, 0, {10, 20, 30, 40, 50, 60, 70, 80});
    reset();
    rgba.record.format->fetch2D(c.get(), &rgba.record, &texture, 0, 0, -1, texel);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(texel[k], border[k]);
    reset();
    rgba.record.format->fetch2D(c.get(), &rgba.record, &texture, 0, 1, 0, texel);
    EXPECT_FLOAT_EQ(texel[0], border[0]) << "row past the level";

    Level luminance(0, 2, 2, 1, 0, {1, 2, 3, 4});
    reset();
    luminance.record.format->fetch2D(c.get(), &luminance.record, &texture, 0, 0, 2, texel);
    EXPECT_FLOAT_EQ(texel[0], 0.25f);
    EXPECT_FLOAT_EQ(texel[1], 0.25f);
    EXPECT_FLOAT_EQ(texel[2], 0.25f);
    EXPECT_FLOAT_EQ(texel[3], kKept) << "luminance leaves alpha alone";

    Level alpha(1, 2, 2, 1, 0, {1, 2, 3, 4});
    reset();
    alpha.record.format->fetch2D(c.get(), &alpha.record, &texture, 0, -1, 0, texel);
    EXPECT_FLOAT_EQ(texel[0], kKept);
    EXPECT_FLOAT_EQ(texel[3], 0.125f);

    // 2 x 2 interior with a one-texel border: a 4 x 4 grid whose element
    // value is its index, so the element read is visible.
    std::vector<uint8_t> grid(16 * 3);
    for (int k = 0; k < 16 * 3; ++k) grid[k] = uint8_t(k);
    Level bordered(2, 2, 2, 1, 1, grid);
    struct Probe {
        int32_t s, t;
        int element;
    };
    const Probe probes[] = {{-1, 0, 4}, {0, 0, 5}, {2, 1, 11}, {1000, 0, 7}, {-1000, -1000, 0}, {5, 1000, 15}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "s " << p.s << " t " << p.t);
        reset();
        bordered.record.format->fetch2DBordered(c.get(), &bordered.record, &texture, 0, p.t, p.s, texel);
        EXPECT_FLOAT_EQ(texel[0], float(p.element) / 255.0f);
    }
    // The volume forms: slice 1 of a 1 x 1 x 2 level, and past its last slice.
    Level volume(2, 1, 1, 2, 0, {10, 20});
    reset();
    volume.record.format->fetch3D(c.get(), &volume.record, &texture, 1, 0, 0, texel);
    EXPECT_FLOAT_EQ(texel[0], 20.0f / 255.0f);
    reset();
    volume.record.format->fetch3D(c.get(), &volume.record, &texture, 2, 0, 0, texel);
    EXPECT_FLOAT_EQ(texel[3], border[0]) << "intensity takes the border's red";
    Level borderedVolume(2, 1, 1, 1, 1, grid, 27);
    reset();
    borderedVolume.record.format->fetch3DBordered(c.get(), &borderedVolume.record, &texture, 0, 0, 0, texel);
    EXPECT_FLOAT_EQ(texel[0], 13.0f / 255.0f) << "centre of a 3 x 3 x 3 block";
    reset();
    borderedVolume.record.format->fetch3DBordered(c.get(), &borderedVolume.record, &texture, 99, 99, 99, texel);
    EXPECT_FLOAT_EQ(texel[0], 26.0f / 255.0f) << "held to the last border texel";
}

// Block layouts step to slice r before decoding: an 8 x 8 x 2 level whose
// slice 0 is blue blocks and slice 1 red ones reads red at (5, 6) of slice
// 1, and only if the slice starts 32 (DXT1) or 64 (DXT5) bytes in.
TEST(TexelFetch, BlockLayoutsFindTheirSlice) {
    BareContext c;
    TexObject texture{};
    auto block = [](int32_t id, uint16_t colour) {
        std::vector<uint8_t> b(id == 11 ? 8 : 16, 0);
        const size_t at = id == 11 ? 0 : 8;
        if (id != 11) b[0] = b[1] = 0xFF;  // alpha endpoints 255, indices 0
        std::memcpy(&b[at], &colour, 2);
        std::memcpy(&b[at + 2], &colour, 2);
        return b;
    };
    for (int32_t id : {11, 13}) {
        SCOPED_TRACE(id);
        std::vector<uint8_t> bytes;
        for (int slice = 0; slice < 2; ++slice)
            for (int k = 0; k < 4; ++k) {
                const std::vector<uint8_t> b = block(id, slice ? 0xF800 : 0x001F);
                bytes.insert(bytes.end(), b.begin(), b.end());
            }
        ASSERT_EQ(bytes.size(), id == 11 ? 64u : 128u);
        Level L(id, 8, 8, 2, 0, bytes);
        float texel[4] = {};
        L.record.format->fetch3D(c.get(), &L.record, &texture, 1, 6, 5, texel);
        EXPECT_FLOAT_EQ(texel[0], 1.0f);
        EXPECT_FLOAT_EQ(texel[2], 0.0f);
        EXPECT_FLOAT_EQ(texel[3], 1.0f);
        L.record.format->fetch3D(c.get(), &L.record, &texture, 0, 6, 5, texel);
        EXPECT_FLOAT_EQ(texel[2], 1.0f) << "slice 0 is blue";
    }
}

// Each colour row decodes its own layout through all four of its forms: a
// texel whose components all differ (a block whose texels are all colour 0
// for the block rows) read through the plain and bordered 2D and 3D forms
// of levels filled with it gives the layout's own components, and leaves
// the ones it does not define alone. A row carrying another layout's
// procedures (blue-first for red-first, an X form for an A form, another
// width) reads other values. A depth row writes its depth into all four;
// the bump-map row has no fetch, and only the 8-bit, 16-bit, 32-bit and
// block rows an average.
TEST(TexelFetch, EveryColourRowCarriesFourForms) {
    BareContext c;
    TexObject texture{};
    constexpr float K = kKept;
    constexpr float third = 1.0f / 3.0f;
    // A DXT colour block whose colour 0 is magenta (colour 1 black, so four
    // colours) with every index 0, after `alpha` bytes of an alpha block.
    auto block = [](std::vector<uint8_t> alpha) {
        const uint8_t colour[8] = {0x1F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        alpha.insert(alpha.end(), colour, colour + 8);
        return alpha;
    };
    struct Row {
        const char* what;
        int32_t id;
        std::vector<uint8_t> element;  // one texel, or one block for the block rows
        float expect[4];
    };
    const Row rows[] = {
        {"L8", 0, {0x33}, {0.2f, 0.2f, 0.2f, K}},
        {"A8", 1, {0x33}, {K, K, K, 0.2f}},
        {"I8", 2, {0x33}, {0.2f, 0.2f, 0.2f, 0.2f}},
        {"LA8", 3, {0x33, 0x66}, {0.2f, 0.2f, 0.2f, 0.4f}},
        {"RGB 5:6:5", 4, Halves({(1 << 11) | (2 << 5) | 3}), {1 / 31.0f, 2 / 63.0f, 3 / 31.0f, K}},
        {"ARGB 4:4:4:4", 5, Halves({0x1234}), {2 / 15.0f, 3 / 15.0f, 4 / 15.0f, 1 / 15.0f}},
        {"ARGB 1:5:5:5", 6, Halves({0x8000 | (1 << 10) | (2 << 5) | 3}), {1 / 31.0f, 2 / 31.0f, 3 / 31.0f, 1.0f}},
        {"BGRA 8", 7, {0x33, 0x66, 0x99, 0xCC}, {0.6f, 0.4f, 0.2f, 0.8f}},
        {"BGRX 8", 8, {0x33, 0x66, 0x99, 0xCC}, {0.6f, 0.4f, 0.2f, K}},
        {"RGBA 8", 9, {0x33, 0x66, 0x99, 0xCC}, {0.2f, 0.4f, 0.6f, 0.8f}},
        {"RGBX 8", 10, {0x33, 0x66, 0x99, 0xCC}, {0.2f, 0.4f, 0.6f, K}},
        {"DXT1", 11, block({}), {1.0f, 0.0f, 1.0f, 1.0f}},
        {"DXT3, alpha 5 of 15", 12, block({0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}), {1.0f, 0.0f, 1.0f, third}},
        {"DXT5, alpha endpoint 0", 13, block({0x66, 0x33, 0, 0, 0, 0, 0, 0}), {1.0f, 0.0f, 1.0f, 0.4f}},
        {"depth 32", 15, Words({0x33333333u}), {0.2f, 0.2f, 0.2f, 0.2f}},
        {"depth 16", 16, Halves({0x3333}), {0.2f, 0.2f, 0.2f, 0.2f}},
        {"BGRA float32", 17, Floats({0.25f, 0.5f, 2.0f, -1.0f}), {2.0f, 0.5f, 0.25f, -1.0f}},
        {"BGRX float32", 18, Floats({0.25f, 0.5f, 2.0f, -1.0f}), {2.0f, 0.5f, 0.25f, K}},
        {"RGBA float32", 19, Floats({0.25f, 0.5f, 2.0f, -1.0f}), {0.25f, 0.5f, 2.0f, -1.0f}},
        {"RGBX float32", 20, Floats({0.25f, 0.5f, 2.0f, -1.0f}), {0.25f, 0.5f, 2.0f, K}},
        {"L float32", 21, Floats({2.5f}), {2.5f, 2.5f, 2.5f, K}},
        {"A float32", 22, Floats({2.5f}), {K, K, K, 2.5f}},
        {"I float32", 23, Floats({2.5f}), {2.5f, 2.5f, 2.5f, 2.5f}},
        {"LA float32", 24, Floats({0.25f, 3.0f}), {0.25f, 0.25f, 0.25f, 3.0f}},
        {"BGRA 16", 25, Halves({0x3333, 0x6666, 0x9999, 0xCCCC}), {0.6f, 0.4f, 0.2f, 0.8f}},
        {"BGRX 16", 26, Halves({0x3333, 0x6666, 0x9999, 0xCCCC}), {0.6f, 0.4f, 0.2f, K}},
        {"RGBA 16", 27, Halves({0x3333, 0x6666, 0x9999, 0xCCCC}), {0.2f, 0.4f, 0.6f, 0.8f}},
        {"RGBX 16", 28, Halves({0x3333, 0x6666, 0x9999, 0xCCCC}), {0.2f, 0.4f, 0.6f, K}},
        {"L16", 29, Halves({0x3333}), {0.2f, 0.2f, 0.2f, K}},
        {"A16", 30, Halves({0x3333}), {K, K, K, 0.2f}},
        {"I16", 31, Halves({0x3333}), {0.2f, 0.2f, 0.2f, 0.2f}},
        {"LA16", 32, Halves({0x3333, 0x6666}), {0.2f, 0.2f, 0.2f, 0.4f}},
        // Halves 0.25, 0.5, 2.0 and -1.0; 2.5 and 3.0.
        {"BGRA float16", 33, Halves({0x3400, 0x3800, 0x4000, 0xBC00}), {2.0f, 0.5f, 0.25f, -1.0f}},
        {"BGRX float16", 34, Halves({0x3400, 0x3800, 0x4000, 0xBC00}), {2.0f, 0.5f, 0.25f, K}},
        {"RGBA float16", 35, Halves({0x3400, 0x3800, 0x4000, 0xBC00}), {0.25f, 0.5f, 2.0f, -1.0f}},
        {"RGBX float16", 36, Halves({0x3400, 0x3800, 0x4000, 0xBC00}), {0.25f, 0.5f, 2.0f, K}},
        {"L float16", 37, Halves({0x4100}), {2.5f, 2.5f, 2.5f, K}},
        {"A float16", 38, Halves({0x4100}), {K, K, K, 2.5f}},
        {"I float16", 39, Halves({0x4100}), {2.5f, 2.5f, 2.5f, 2.5f}},
        {"LA float16", 40, Halves({0x3400, 0x4200}), {0.25f, 0.25f, 0.25f, 3.0f}},
        {"BGRA 10:10:10:2", 42, Words({(2u << 30) | (341u << 20) | (682u << 10) | 1023u}),
         {third, 2 * third, 1.0f, 2 * third}},
    };
    using Fetch = void (*)(GLContext*, const TexLevel*, const TexObject*, int32_t, int32_t, int32_t, float*);
    std::vector<int32_t> covered;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        covered.push_back(row.id);
        const TexelFormat* f = texTexelFormatById(row.id);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->average != nullptr, row.id <= 13) << "only the 8-bit, 16-bit, 32-bit and block rows";
        // Every element of each level is the row's texel (block): 4 x 4 x 1
        // unbordered, and a 2 x 2 x 1 interior inside a border for blocks
        // (4 x 4 x 3 stored), 1 x 1 x 1 inside a border for the others.
        const int32_t inner = f->blockSize ? 2 : 1;
        std::vector<uint8_t> bytes;
        for (int k = 0; k < 64; ++k) bytes.insert(bytes.end(), row.element.begin(), row.element.end());
        Level plain(row.id, 4, 4, 1, 0, bytes);
        Level bordered(row.id, inner, inner, 1, 1, bytes);
        const struct {
            const char* form;
            Fetch fetch;
            const Level* level;
        } forms[] = {{"2D", f->fetch2D, &plain},
                     {"bordered 2D", f->fetch2DBordered, &bordered},
                     {"3D", f->fetch3D, &plain},
                     {"bordered 3D", f->fetch3DBordered, &bordered}};
        for (const auto& form : forms) {
            SCOPED_TRACE(form.form);
            ASSERT_NE(form.fetch, nullptr);
            float texel[4] = {K, K, K, K};
            form.fetch(c.get(), &form.level->record, &texture, 0, 1, 1, texel);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(texel[k], row.expect[k], 1e-6f) << "component " << k;
        }
    }
    for (const TexelFormat& row : kTexelFormats) {
        SCOPED_TRACE(row.id);
        const bool colour = row.id != 14;
        EXPECT_EQ(std::count(covered.begin(), covered.end(), row.id), colour ? 1 : 0) << "one case a fetched row";
        if (colour) continue;
        EXPECT_EQ(row.fetch2D, nullptr);
        EXPECT_EQ(row.fetch2DBordered, nullptr);
        EXPECT_EQ(row.fetch3D, nullptr);
        EXPECT_EQ(row.fetch3DBordered, nullptr);
        EXPECT_EQ(row.average, nullptr);
    }
}

// Averages in the layout's own units.
TEST(TexelFetch, LevelAverages) {
    struct Row {
        const char* what;
        int32_t id, w, h;
        std::vector<uint8_t> texel;  // repeated over the level (a block for block rows)
        uint8_t expect[4];
    };
    std::vector<uint8_t> dxt3(16, 0xFF);
    std::vector<uint8_t> dxt5(16, 0xFF);
    dxt5[0] = 200;
    dxt5[1] = 100;
    std::vector<uint8_t> dxt1(8, 0xFF);
    const Row rows[] = {
        {"5:6:5 white", 4, 4, 4, Halves({0xFFFF}), {31, 63, 31, 255}},
        {"4:4:4:4", 5, 4, 2, Halves({0x8421}), {4, 2, 1, 8}},
        {"1:5:5:5 opaque", 6, 2, 2, Halves({0x8000 | (3 << 10)}), {3, 0, 0, 1}},
        {"BGRA bytes", 7, 2, 2, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {"RGBX opaque", 10, 2, 2, {1, 2, 3, 4}, {1, 2, 3, 255}},
        {"luminance in red", 0, 4, 4, {9}, {9, 0, 0, 0}},
        {"luminance-alpha", 3, 2, 4, {9, 7}, {9, 0, 0, 7}},
        {"DXT1 endpoints", 11, 4, 4, dxt1, {31, 63, 31, 255}},
        {"DXT3 sixteen alphas", 12, 8, 8, dxt3, {31, 63, 31, 15}},
        {"DXT5 alpha endpoints", 13, 4, 4, dxt5, {31, 63, 31, 150}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const TexelFormat* f = texTexelFormatById(r.id);
        const size_t copies = f->blockSize ? size_t(std::max(r.w / 4, 1) * std::max(r.h / 4, 1)) : size_t(r.w * r.h);
        std::vector<uint8_t> bytes;
        for (size_t k = 0; k < copies; ++k) bytes.insert(bytes.end(), r.texel.begin(), r.texel.end());
        Level L(r.id, r.w, r.h, 1, 0, bytes);
        ASSERT_NE(f->average, nullptr);
        f->average(&L.record);
        EXPECT_EQ(L.record.averageValid, 1);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(L.record.average[k], r.expect[k]) << "component " << k;
    }
}

namespace {

class LevelAverageImages : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        c()->textures.levelAverages = 1;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows of 2 and 1 bytes, tightly packed
    }
    void Image(GLint level, int32_t size, uint8_t red) {
        std::vector<uint8_t> texels(size_t(size * size), 0);
        for (size_t k = 0; k < texels.size(); ++k) texels[k] = red;
        glTexImage2D(GL_TEXTURE_2D, level, GL_LUMINANCE8, size, size, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     texels.data());
    }
};

}  // namespace

// With the level-average option on, each stored image gets its average, and
// the completeness check compares neighbouring levels: the first mipmap
// level may differ by 7 but not by 8.
TEST_F(LevelAverageImages, CompletenessComparesStoredAverages) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    struct Row {
        uint8_t level1;
        int32_t consistent;
    };
    for (const Row r : {Row{207, 1}, Row{208, 0}, Row{193, 1}, Row{192, 0}}) {
        SCOPED_TRACE(int(r.level1));
        Image(0, 4, 200);
        Image(1, 2, r.level1);
        Image(2, 1, r.level1);
        TexObject* t = texObjectForTarget(c(), GL_TEXTURE_2D);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->levels[0]->average[0], 200);
        EXPECT_EQ(t->levels[0]->averageValid, 1);
        ASSERT_TRUE(texCheckComplete(c(), t));
        EXPECT_EQ(t->mipColoursConsistent, r.consistent);
    }
}
