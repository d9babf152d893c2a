// The first generation's texture storage: pitch alignment, the size of a
// resident copy, the tiling decision and the words behind a texture object,
// and the two uploads (the host-data blit read back through the decoder
// across flushes, the CPU write read back from the level's memory).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/gen1/tex_storage.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/proc_address.h"
#include "opengl/textures/textures.h"

namespace {

using hlxtest::Gen1Stream;

// Every command word of the buffers flushed while a test runs.
std::vector<uint32_t> gFlushed;

class Gen1TexStorage : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        glGenTextures(1, &name_);
        glBindTexture(GL_TEXTURE_2D, name_);
        gFlushed.clear();
    }
    TexObject* Bound() { return texObjectForTarget(c(), GL_TEXTURE_2D); }
    uint32_t* Words() { return gen1TexHw(Bound())->words; }
    // An RGBA image of w x h with `levels` mipmap levels.
    void Image(int w, int h, int levels = 1) {
        std::vector<uint8_t> texels(size_t(w) * size_t(h) * 4, 0x5A);
        for (int l = 0; l < levels; ++l) {
            glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    // Records every buffer the flush closes, from its start to its end.
    void TapFlushes() {
        c()->backend.flushHookB = [](GLContext* k, uint32_t* end) {
            gFlushed.insert(gFlushed.end(), k->cb.start, end);
        };
    }
    // Everything written since the tap, the current buffer included.
    Gen1Stream AllWords() {
        std::vector<uint32_t> all = gFlushed;
        all.insert(all.end(), c()->cb.start, c()->cb.cursor);
        words_ = all;
        return hlxtest::DecodeGen1(words_.data(), words_.size());
    }
    GLuint name_ = 0;
    std::vector<uint32_t> words_;
};

// A level of chosen layout, outside any object: the procedures read only
// its record.
TexLevel Level(int32_t id, int32_t bits, int32_t w, int32_t h, void* data = nullptr) {
    TexLevel r{};
    r.formatId = id;
    r.bitsPerTexel = bits;
    r.bytesPerTexel = bits / 8;
    r.width = w;
    r.height = h;
    r.depth = 1;
    r.compressed = id >= kTexelIdDxt1 && id <= kTexelIdDxt5;
    r.data = data;
    return r;
}

// The alignment table by layout and level kind.
TEST_F(Gen1TexStorage, PitchAlignmentByLayoutAndFormat) {
    struct Case {
        const char* what;
        bool micro;
        int32_t id, bits;
        uint32_t width, height;
    } const cases[] = {
        {"micro DXT1", true, kTexelIdDxt1, 4, 8, 8},
        {"micro DXT3", true, kTexelIdDxt3, 8, 4, 8},
        {"micro DXT5", true, kTexelIdDxt5, 8, 4, 8},
        {"micro 32-bit", true, 7, 32, 4, 2},
        {"micro 16-bit", true, 4, 16, 8, 2},
        {"micro 8-bit", true, 0, 8, 16, 2},
        {"linear DXT1", false, kTexelIdDxt1, 4, 4, 16},
        {"linear DXT5", false, kTexelIdDxt5, 8, 8, 4},
        {"linear 32-bit", false, 7, 32, 8, 1},
        {"linear 16-bit", false, 4, 16, 16, 1},
        {"linear 8-bit", false, 0, 8, 32, 1},
    };
    for (const Case& k : cases) {
        b()->texMicroTiling = k.micro;
        TexLevel r = Level(k.id, k.bits, 16, 16);
        uint32_t w = 0, h = 0;
        gen1TexComputePitch(Bound(), &r, &w, &h);
        EXPECT_EQ(w, k.width) << k.what;
        EXPECT_EQ(h, k.height) << k.what;
    }
}

// The copy holds the level range the filters sample, each level at least
// the alignment: an 8 x 8 RGBA chain in linear rows (alignment 8 x 1).
TEST_F(Gen1TexStorage, StorageCoversTheSampledLevelsAtTheirAlignment) {
    Image(8, 8, 4);
    ASSERT_EQ(Bound()->levels[0]->bitsPerTexel, 32);
    // Linear filter: the base level alone, 8 x 8 x 4 bytes.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    EXPECT_EQ(gen1TexComputeLevelOffset(c(), Bound()), 256u);
    // Mipmapped: 8x8 + 8x4 + 8x2 + 8x1 texels (narrow levels padded to 8 wide).
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(gen1TexComputeLevelOffset(c(), Bound()), (64u + 32u + 16u + 8u) * 4u);
    // The max level ends the range.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1);
    EXPECT_EQ(gen1TexComputeLevelOffset(c(), Bound()), (64u + 32u) * 4u);
}

// The tiling decision: with the macro option alone a 64 x 64 32-bit level
// is one tile across (32 x 64 / 2048 = 1) and stays linear; 256 x 256 is
// four across and 32 down and is macro-tiled. The offset word keeps the GPU
// offset above its five flag bits.
TEST_F(Gen1TexStorage, TilingDecisionAndTheLevelWords) {
    struct Case {
        const char* what;
        bool micro, macro;
        int size;
        uint32_t flags;
    } const cases[] = {
        {"64 x 64, macro option", false, true, 64, 0},
        {"256 x 256, macro option", false, true, 256, 4},
        {"256 x 256, no option", false, false, 256, 0},
        {"256 x 256, micro option", true, false, 256, 8},
        {"256 x 256, both options", true, true, 256, 12},
    };
    for (const Case& k : cases) {
        b()->texMicroTiling = k.micro;
        b()->texMacroTiling = k.macro;
        Image(k.size, k.size);
        Bound()->levels[0]->residentGpuAddress = 0x123450 + 0x1F;
        gen1TexBindStorage(c(), Bound(), 0);
        EXPECT_EQ(Words()[12], 0x123460u | k.flags) << k.what;
        // Format code 6 (32-bit BGRA), bits 6 and 31, log2 sizes twice.
        const uint32_t l = k.size == 64 ? 6 : 8;
        const uint32_t format = 0x80000046u | l << 8 | l << 12 | l << 16 | l << 20;
        EXPECT_EQ(Words()[24], format) << k.what;
        EXPECT_EQ(Words()[1], format) << k.what;
        EXPECT_EQ(Words()[2], Words()[12]) << k.what;
    }
}

// The base level sets the level count (levels after the base the max level
// allows); a level past 3 keeps its offset word clear of the format-field
// word, which a cube map's faces read.
TEST_F(Gen1TexStorage, LevelCountAndHighLevelsKeepTheFormatFields) {
    Image(32, 32, 6);
    gen1TexSetFormatFields(Bound(), 3, 5);
    EXPECT_EQ(Words()[16], 0x53535353u);
    for (uint32_t l = 0; l < 6; ++l) {
        Bound()->levels[l]->residentGpuAddress = 0x10000 + 0x1000 * l;
        gen1TexBindStorage(c(), Bound(), l);
    }
    EXPECT_EQ((Words()[0] >> 16) & 0xF, 5u);
    EXPECT_EQ(Words()[16], 0x53535353u);
    EXPECT_EQ(Words()[gen1TexLevelOffsetWord(4)], 0x14000u);
    EXPECT_EQ(Words()[gen1TexLevelOffsetWord(5)], 0x15000u);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 2);
    gen1TexSetLevelRange(Bound());
    EXPECT_EQ((Words()[0] >> 16) & 0xF, 2u);
    // Only the control word and the border colour are copied.
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    TexObject* copy = Bound();
    glBindTexture(GL_TEXTURE_2D, name_);
    Words()[3] = 0x11223344;
    gen1TexCopyHwState(copy, Bound());
    EXPECT_EQ(gen1TexHw(copy)->words[0], Words()[0]);
    EXPECT_EQ(gen1TexHw(copy)->words[3], 0x11223344u);
    EXPECT_NE(gen1TexHw(copy)->words[12], Words()[12]);
}

// The writes of the blit of one chunk, from its control word on.
std::vector<std::pair<uint32_t, uint32_t>> BlitFrom(const std::vector<std::pair<uint32_t, uint32_t>>& w, size_t at) {
    return {w.begin() + ptrdiff_t(at), w.begin() + ptrdiff_t(std::min(w.size(), at + 16))};
}

// A DXT1 level of 2 x 2 texels is one 8-byte block: two data words, a
// destination of 4 x 4, then the cache flush and the wait.
TEST_F(Gen1TexStorage, CompressedLevelUploadsWholeBlocks) {
    const uint32_t block[2] = {0xAABBCCDD, 0x11223344};
    TexLevel r = Level(kTexelIdDxt1, 4, 2, 2, const_cast<uint32_t*>(block));
    r.residentGpuAddress = 0x40000;
    TapFlushes();
    ASSERT_TRUE(gen1TexUploadImage(c(), Bound(), &r, 0, 0, 0, 2, 2));
    const Gen1Stream s = AllWords();
    ASSERT_EQ(s.errors(), 0u) << s.text();
    const auto w = s.writes();
    size_t at = 0;
    while (at < w.size() && w[at].first != 0x51B) ++at;
    ASSERT_LT(at, w.size()) << s.text();
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x51B, 0x53CC36FF}, {0x501, 0x40000}, {0x502, 32},     {0x5C0, 0},       {0x590, 0},
        {0x591, 4},          {0x592, 0},       {0x593, 4},      {0x50E, 0},       {0x50F, 0x10002},
        {0x5F0, 0xAABBCCDD}, {0x5F0, 0x11223344}, {0xD0B, 0xF}, {0x5C8, 0x10000},
    };
    EXPECT_EQ(BlitFrom(w, at), expected) << s.text();
}

// Destination pitch and tiling flag of a 16-bit level 8 texels wide
// (16-byte rows): 32 linear, 16 with flag 2 micro-tiled.
TEST_F(Gen1TexStorage, DestinationPitchByTiling) {
    std::vector<uint16_t> texels(8 * 4, 0x1234);
    for (bool micro : {false, true}) {
        TexLevel r = Level(4, 16, 8, 4, texels.data());
        Words()[12] = micro ? 8 : 0;
        gFlushed.clear();
        TapFlushes();
        ASSERT_TRUE(gen1TexUploadImage(c(), Bound(), &r, 0, 0, 0, 8, 4));
        const Gen1Stream s = AllWords();
        bool found = false;
        EXPECT_EQ(s.last(0x502, &found), micro ? 16u : 32u);
        EXPECT_TRUE(found);
        EXPECT_EQ(s.last(0x5C0), micro ? 2u : 0u);
        EXPECT_EQ(s.last(0x51B), 0x53CC34FFu) << "2-byte texels: blit format 4";
    }
}

// A level larger than the buffer goes in chunks: narrow rows in multiples
// of 16, each chunk's origin where the last ended, every texel sent once.
TEST_F(Gen1TexStorage, LargeLevelsGoInChunksOfWholeRows) {
    constexpr int32_t kRows = 5000;
    std::vector<uint32_t> texels(size_t(kRows) * 4);  // 16-byte rows
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint32_t(i) * 2654435761u;
    TexLevel r = Level(7, 32, 4, kRows, texels.data());
    TapFlushes();
    ASSERT_TRUE(gen1TexUploadImage(c(), Bound(), &r, 0, 0, 0, 4, kRows));
    const Gen1Stream s = AllWords();
    ASSERT_EQ(s.errors(), 0u);
    std::vector<uint32_t> rows, origins, data;
    for (const auto& [reg, value] : s.writes()) {
        if (reg == 0x50E) origins.push_back(value);
        if (reg == 0x50F) rows.push_back(value >> 16);
        if (reg == 0x5F0) data.push_back(value);
    }
    ASSERT_GE(rows.size(), 2u) << "5000 16-byte rows do not fit one buffer";
    uint32_t sent = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (k + 1 < rows.size()) {
            EXPECT_EQ(rows[k] % 16, 0u) << "chunk " << k;
        }
        EXPECT_EQ(origins[k], sent << 16) << "chunk " << k;
        sent += rows[k];
    }
    EXPECT_EQ(sent, uint32_t(kRows));
    EXPECT_EQ(data, texels);
}

// A region of a level: the source starts at its texel, the rectangle
// carries its origin and size.
TEST_F(Gen1TexStorage, RegionUploadSendsOnlyTheRegion) {
    std::vector<uint32_t> texels(16 * 8);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint32_t(i);
    TexLevel r = Level(7, 32, 16, 8, texels.data());
    TapFlushes();
    ASSERT_TRUE(gen1TexUploadImage(c(), Bound(), &r, 0, 3, 2, 2, 3));
    const Gen1Stream s = AllWords();
    EXPECT_EQ(s.last(0x50E), (2u << 16) | 3u);
    EXPECT_EQ(s.last(0x50F), (3u << 16) | 2u);
    std::vector<uint32_t> data;
    for (const auto& [reg, value] : s.writes()) {
        if (reg == 0x5F0) data.push_back(value);
    }
    EXPECT_EQ(data, (std::vector<uint32_t>{35, 36, 51, 52, 67, 68}));
}

// The CPU write: micro-tiled rows pair up in 16-byte pieces; macro tiles
// are 8 rows of 256 bytes, every other row of tiles flipped in pairs.
TEST_F(Gen1TexStorage, CpuUploadSwizzlesTiles) {
    b()->texCpuUpload = 1;
    {
        // 16-bit, 8 wide: 16-byte rows, pitch 32; row r's bytes land at
        // (r / 2) x 32 + (r AND 1) x 16.
        std::vector<uint8_t> texels(16 * 4);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i);
        std::vector<uint8_t> video(256, 0xEE);
        TexLevel r = Level(4, 16, 8, 4, texels.data());
        r.residentCpuAddress = video.data();
        Words()[12] = 8;
        ASSERT_TRUE(gen1TexUploadImage(c(), Bound(), &r, 0, 0, 0, 8, 4));
        for (uint32_t row = 0; row < 4; ++row)
            for (uint32_t col = 0; col < 16; ++col)
                EXPECT_EQ(video[(row / 2) * 32 + (row & 1) * 16 + col], texels[row * 16 + col]) << row << "," << col;
    }
    {
        // 32-bit, 256 wide, macro-tiled: pitch 1024, four tiles a row.
        constexpr uint32_t kWidthBytes = 1024, kRows = 16;
        std::vector<uint8_t> texels(kWidthBytes * kRows);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 7 + i / 1024);
        std::vector<uint8_t> video(kWidthBytes * kRows, 0);
        TexLevel r = Level(7, 32, 256, kRows, texels.data());
        r.residentCpuAddress = video.data();
        Words()[12] = 4;
        ASSERT_TRUE(gen1TexUploadImage(c(), Bound(), &r, 0, 0, 0, 256, kRows));
        struct Point {
            uint32_t column, row, address;
        } const points[] = {
            {0, 0, 0},          // tile 0
            {300, 3, 2860},     // tile 1: 2048 + 3 x 256 + 44
            {0, 8, 10240},      // tile 4, flipped to 5
            {256, 9, 8448},     // tile 5, flipped to 4: 8192 + 256
            {1023, 15, 14335},  // tile 7, flipped to 6: 12288 + 7 x 256 + 255
        };
        for (const Point& p : points)
            EXPECT_EQ(video[p.address], texels[p.row * kWidthBytes + p.column]) << p.column << "," << p.row;
    }
}

}  // namespace

namespace {

// A cube map's words follow its first face: the other faces' level arrays
// leave them alone.
TEST_F(Gen1TexStorage, CubeMapWordsFollowTheFirstFaceOnly) {
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    std::vector<uint8_t> texels(16 * 16 * 4, 1);
    for (GLenum f = GL_TEXTURE_CUBE_MAP_POSITIVE_X; f <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++f)
        glTexImage2D(f, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    TexObject* t = texObjectForTarget(c(), GL_TEXTURE_CUBE_MAP);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->faceCount, 7);
    uint32_t* w = gen1TexHw(t)->words;
    std::memset(w, 0, sizeof(Gen1TextureHwState));
    TexLevel** current = t->levels;
    t->levels = t->faceLevels[3];
    t->levels[0]->residentGpuAddress = 0x8000;
    gen1TexBindStorage(c(), t, 0);
    EXPECT_EQ(w[24], 0u);
    EXPECT_EQ(w[12], 0u);
    t->levels = t->faceLevels[1];
    t->levels[0]->residentGpuAddress = 0x4000;
    gen1TexBindStorage(c(), t, 0);
    // Code 6, bits 6, 30 and 31, log2 16 in all four fields.
    EXPECT_EQ(w[24], 0xC0444446u);
    EXPECT_EQ(w[2], 0x4000u);
    t->levels = current;
}

// A rectangle texture: the format word counts doublings in place of log2
// sizes, words 132 and 133 hold the size and the pitch field, and the
// blit's destination pitch is a power of two.
TEST_F(Gen1TexStorage, RectangleWordsAndPitch) {
    GLuint rect = 0;
    glGenTextures(1, &rect);
    glBindTexture(GL_TEXTURE_RECTANGLE_KVL, rect);
    std::vector<uint8_t> texels(20 * 6 * 4, 0x33);
    glTexImage2D(GL_TEXTURE_RECTANGLE_KVL, 0, GL_RGBA, 20, 6, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    TexObject* t = texObjectForTarget(c(), GL_TEXTURE_RECTANGLE_KVL);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->targetKind, int32_t(kTexTargetRectangle));
    uint32_t* w = gen1TexHw(t)->words;
    b()->texMacroTiling = 0;
    for (bool micro : {true, false}) {
        b()->texMicroTiling = micro;
        t->levels[0]->residentGpuAddress = 0x20000;
        gen1TexBindStorage(c(), t, 0);
        // Code 6, bits 6, 7 and 31; 20 wide is 5 doublings (32), 6 high 3 (8).
        EXPECT_EQ(w[24], 0x800035C6u) << micro;
        EXPECT_EQ(w[132], 19u | 5u << 16) << micro;
        // 80-byte rows: (80 - 16) >> 4 = 4 micro-tiled, (80 - 32) >> 5 = 1
        // linear, shifted left by 5.
        EXPECT_EQ(w[133], micro ? 4u << 5 : 1u << 5) << micro;
    }
    TapFlushes();
    ASSERT_TRUE(gen1TexUploadImage(c(), t, t->levels[0], 0, 0, 0, 20, 6));
    const Gen1Stream s = AllWords();
    EXPECT_EQ(s.last(0x502), 128u) << "80-byte rows in a 128-byte pitch";
    EXPECT_EQ(s.last(0x501), 0x20000u);
}

// What the level's store procedure was handed for each slice of a 3D
// texture.
struct SliceStore {
    const void* data;
    const uint8_t* cpu;
    uint32_t gpu;
    TexRegion region;
};
std::vector<SliceStore> gSlices;

bool RecordSlice(GLContext*, TexObject*, TexLevel* r, uint32_t, int32_t, int32_t, int32_t, int32_t) {
    gSlices.push_back({r->data, r->residentCpuAddress, r->residentGpuAddress, r->uploadRegion});
    return true;
}

// Only the pending slices (here 1 and 2 of 4) of a 3D texture are stored, each at its place in
// the copy (a 4 x 4 RGBA slice takes 4 rows of 8 aligned texels, 128
// bytes; on the host it is 64 bytes); afterwards the level is whole again.
TEST_F(Gen1TexStorage, ThreeDimensionalLevelsStoreThePendingSlices) {
    GLuint volume = 0;
    glGenTextures(1, &volume);
    glBindTexture(GL_TEXTURE_3D, volume);
    std::vector<uint8_t> texels(4 * 4 * 4 * 4, 0x44);
    reinterpret_cast<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)>(
        icdLookupProc("glTexImage3D"))(GL_TEXTURE_3D, 0, GL_RGBA, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    TexObject* t = texObjectForTarget(c(), GL_TEXTURE_3D);
    ASSERT_NE(t, nullptr);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    TexLevel* r = t->levels[0];
    ASSERT_EQ(r->bitsPerTexel, 32);
    const TexUploadProc store = r->upload;
    r->upload = &RecordSlice;
    r->uploadRegion = TexRegion{0, 0, 1, 4, 4, 2};
    const auto* host = static_cast<const uint8_t*>(r->data);
    std::vector<uint8_t> copy(4 * 128);
    gSlices.clear();
    gen1TexMapLevel(t, copy.data(), 0x100000);
    ASSERT_EQ(gSlices.size(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t z = k + 1;
        EXPECT_EQ(gSlices[k].data, host + 64 * z) << z;
        EXPECT_EQ(gSlices[k].cpu, copy.data() + 128 * z) << z;
        EXPECT_EQ(gSlices[k].gpu, 0x100000u + 128 * z) << z;
        EXPECT_EQ(gSlices[k].region.width, 4u);
        EXPECT_EQ(gSlices[k].region.height, 4u);
    }
    EXPECT_EQ(r->data, host);
    EXPECT_EQ(r->residentCpuAddress, copy.data());
    EXPECT_EQ(r->residentGpuAddress, 0x100000u);
    EXPECT_EQ(r->uploadRegion.z, 0u);
    EXPECT_EQ(r->uploadRegion.depth, 4u);
    EXPECT_EQ(gen1TexHw(t)->words[12] & ~31u, 0x100000u);
    r->upload = store;
}

// A cube map's faces lie one after another in the copy (an 8 x 8 RGBA face
// takes 256 bytes): each face's offset word points at its own, the first
// face's words are the texture's base words, and every face is stored.
TEST_F(Gen1TexStorage, CubeFacesAreStoredOneAfterAnother) {
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    std::vector<uint8_t> texels(8 * 8 * 4, 2);
    for (GLenum f = GL_TEXTURE_CUBE_MAP_POSITIVE_X; f <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++f)
        glTexImage2D(f, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    TexObject* t = texObjectForTarget(c(), GL_TEXTURE_CUBE_MAP);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->faceCount, 7);
    TexUploadProc stores[7] = {};
    for (int f = 1; f < 7; ++f) {
        stores[f] = t->faceLevels[f][0]->upload;
        t->faceLevels[f][0]->upload = &RecordSlice;
        t->faceLevels[f][0]->uploadRegion = TexRegion{0, 0, 0, 8, 8, 1};
    }
    TexLevel** current = t->levels;
    std::vector<uint8_t> copy(6 * 256);
    gSlices.clear();
    gen1TexUploadCubeFaces(t, copy.data(), 0x200000);
    EXPECT_EQ(t->levels, current);
    const uint32_t* w = gen1TexHw(t)->words;
    EXPECT_EQ(w[gen1tex::kFormatFields], 0x33333333u) << "log2 8 in every field";
    // Code 6, bits 6, 30 and 31, log2 8 in all four fields.
    EXPECT_EQ(w[24], 0xC0333346u);
    EXPECT_EQ(w[1], 0xC0333346u);
    EXPECT_EQ(w[2], 0x200000u);
    ASSERT_EQ(gSlices.size(), 6u);
    for (uint32_t f = 1; f < 7; ++f) {
        const uint32_t at = 0x200000 + 256 * (f - 1);
        EXPECT_EQ(w[5 + f], at) << "face " << f;
        EXPECT_EQ(gSlices[f - 1].gpu, at) << "face " << f;
        EXPECT_EQ(gSlices[f - 1].cpu, copy.data() + 256 * (f - 1)) << "face " << f;
        EXPECT_EQ(gSlices[f - 1].data, t->faceLevels[f][0]->data) << "face " << f;
    }
    for (int f = 1; f < 7; ++f) t->faceLevels[f][0]->upload = stores[f];
}

// glPopAttrib over an image that changed size since the push: the back
// end derives the format fields of the image bound now, from its log2
// width and height (16 x 4: 4 and 2 in each byte's two halves).
TEST_F(Gen1TexStorage, PopAttribRederivesTheFormatFieldsOfANewImage) {
    Image(8, 8);
    glPushAttrib(GL_TEXTURE_BIT);
    Image(16, 4);
    Words()[gen1tex::kFormatFields] = 0;
    glPopAttrib();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(Words()[gen1tex::kFormatFields], 0x24242424u);
}

}  // namespace
