// Texture copies from the framebuffer through the GL entries of a current
// Gen3 context on a 640 x 480 window: checks after the finish, storage kept
// or made, the read rectangle clipped to the window with the destination
// moved along, the back end's blit taking over, a supersampled back buffer
// resolved and read in its place, and every copy kept inside its level.
#include "opengl/textures/tex_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/proc_address.h"
#include "opengl/textures/dxt_codec.h"
#include "opengl/textures/image_procs.h"
#include "opengl/textures/pixel_xfer.h"
#include "opengl/textures/tex_compressed.h"
#include "opengl/textures/texel_format.h"
#include "opengl/textures/texture_objects.h"
#include "platform/opengl32/gl_exports.h"

namespace {

struct ReadCall {
    PixelXferDesc descriptor;
    DrawableBuffer* readSurface;
};
std::vector<ReadCall> g_reads;
uint32_t g_finishes;
uint32_t g_blits;
bool g_fastAnswer;
std::vector<int32_t> g_fast;

void RecordRead(GLContext* c, TexObject*, PixelXferDesc* d) {
    g_reads.push_back(ReadCall{*d, c->swr.read ? c->swr.read->head.surface : nullptr});
}
void CountFinish(GLContext*) { ++g_finishes; }
bool CountBlit(DrawablePrivate*, CopyRequest*) {
    ++g_blits;
    return true;
}
bool FastCopy(GLContext*, TexObject*, PixelXferDesc*, uint32_t level, int32_t xoffset, int32_t yoffset, int32_t x,
              int32_t y, int32_t width, int32_t height) {
    g_fast = {int32_t(level), xoffset, yoffset, x, y, width, height};
    return g_fastAnswer;
}

using CopySub3D = void (*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei);

// Blocks the context allocates through `alloc` (level storage among them)
// lie between two bands of a known pattern, so that a write past a block
// shows even where no sanitizer watches; blocks made before the swap are
// freed as they were made.
constexpr size_t kGuardBytes = 256;
constexpr uint8_t kGuardPattern = 0xA5;
std::map<uint8_t*, size_t> g_guarded;  // block handed out -> its size
void* (*g_plainAlloc)(size_t, size_t);
void (*g_plainFree)(void*);

void* GuardedAlloc(size_t count, size_t size) {
    if (size && count > (SIZE_MAX - 2 * kGuardBytes) / size) return nullptr;
    const size_t bytes = count * size;
    auto* raw = static_cast<uint8_t*>(g_plainAlloc(1, bytes + 2 * kGuardBytes));
    if (!raw) return nullptr;
    std::memset(raw, kGuardPattern, kGuardBytes);
    std::memset(raw + kGuardBytes + bytes, kGuardPattern, kGuardBytes);
    g_guarded[raw + kGuardBytes] = bytes;
    return raw + kGuardBytes;
}
void GuardedFree(void* block) {
    const auto it = g_guarded.find(static_cast<uint8_t*>(block));
    if (it == g_guarded.end()) return g_plainFree(block);
    g_plainFree(it->first - kGuardBytes);
    g_guarded.erase(it);
}
// The blocks one of whose bands changed.
size_t DamagedBlocks() {
    size_t damaged = 0;
    for (const auto& [block, bytes] : g_guarded) {
        bool intact = true;
        for (size_t k = 0; k < kGuardBytes; ++k)
            intact = intact && block[-1 - ptrdiff_t(k)] == kGuardPattern && block[bytes + k] == kGuardPattern;
        damaged += intact ? 0 : 1;
    }
    return damaged;
}

class TexCopy : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        g_reads.clear();
        g_fast.clear();
        g_finishes = g_blits = 0;
        g_fastAnswer = false;
        c()->imageProcs.readFramebufferImageProc = &RecordRead;
        c()->backend.finishIfNeeded = &CountFinish;
        int32_t w = 0, h = 0;
        gcDrawableSize(c(), &w, &h);
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
    }
    TexObject* Bound(uint32_t index) { return c()->textures.units[0].bound[index]; }
    // Level storage and every other block the context allocates from here
    // on lies between guard bands.
    void GuardAllocations() {
        g_plainAlloc = c()->ws.alloc;
        g_plainFree = c()->ws.free;
        c()->ws.alloc = &GuardedAlloc;
        c()->ws.free = &GuardedFree;
    }
};

// The framebuffer reader itself, with what it was told to fill recorded.
void RecordAndRead(GLContext* c, TexObject* t, PixelXferDesc* d) {
    RecordRead(c, t, d);
    pixReadFramebufferImage(c, t, d);
}

bool AllBytes(const TexLevel* r, uint8_t value) {
    const auto* p = static_cast<const uint8_t*>(r->data);
    for (uint64_t k = 0; k < r->storageBytes; ++k)
        if (p[k] != value) return false;
    return true;
}

}  // namespace

// The checks come after the finish, in order; proxies and bare component
// counts are refused even where glTexImage2D takes them, and a cube face
// is square as there.
TEST_F(TexCopy, ChecksFollowTheFinish) {
    struct Row {
        const char* name;
        GLenum target;
        GLint level;
        GLenum internal;
        GLsizei w, h;
        GLint border;
        GLenum error;
    };
    const Row rows[] = {
        {"internal format 3", GL_TEXTURE_2D, 0, 3, 8, 8, 0, GL_INVALID_ENUM},
        {"proxy target", GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_INVALID_ENUM},
        {"level before the proxy test", GL_PROXY_TEXTURE_2D, 12, GL_RGBA8, 8, 8, 0, GL_INVALID_VALUE},
        {"height 6", GL_TEXTURE_2D, 0, GL_RGBA8, 8, 6, 0, GL_INVALID_VALUE},
        {"border 1 with 10 x 10", GL_TEXTURE_2D, 0, GL_RGBA8, 10, 10, 1, GL_NO_ERROR},
        {"rectangle 100 x 60", GL_TEXTURE_RECTANGLE_KVL, 0, GL_RGBA8, 100, 60, 0, GL_NO_ERROR},
        {"rectangle of DXT1 blocks", GL_TEXTURE_RECTANGLE_KVL, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 6, 6, 0,
         GL_INVALID_ENUM},
        {"rectangle of generic compressed RGBA", GL_TEXTURE_RECTANGLE_KVL, 0, GL_COMPRESSED_RGBA_ARB, 8, 8, 0,
         GL_INVALID_ENUM},
        {"depth on 2D", GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 8, 8, 0, GL_NO_ERROR},
        {"depth on a cube face", GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_DEPTH_COMPONENT24, 8, 8, 0,
         GL_INVALID_OPERATION},
        {"cube face 16 x 8", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_RGBA8, 16, 8, 0, GL_INVALID_VALUE},
        {"cube face 8 x 8", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_RGBA8, 8, 8, 0, GL_NO_ERROR},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const uint32_t before = g_finishes;
        glCopyTexImage2D(r.target, r.level, r.internal, 0, 0, r.w, r.h, r.border);
        EXPECT_EQ(glGetError(), r.error);
        EXPECT_EQ(g_finishes, before + 1);
    }
    Begin();
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 8, 8, 0);
    End();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
}

// A second copy of the same size and format keeps the level's storage; the
// read goes from the window rectangle into the level's texel layout.
TEST_F(TexCopy, CopyImageReadsIntoTheLevel) {
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 10, 20, 16, 8, 0);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const TexLevel* r = Bound(kTexTarget2D)->levels[0];
    void* storage = r->data;
    ASSERT_NE(storage, nullptr);
    ASSERT_EQ(g_reads.size(), 1u);
    const PixelXferDesc& d = g_reads[0].descriptor;
    EXPECT_EQ(d.width, 16);
    EXPECT_EQ(d.height, 8);
    EXPECT_EQ(d.source.type, GLenum(GL_FLOAT));
    EXPECT_EQ(d.dest.format, GLenum(GL_BGRA));
    EXPECT_EQ(d.dest.firstPixel, static_cast<uint8_t*>(storage));
    EXPECT_EQ(d.dest.rowStride, 16u * 4);
    EXPECT_EQ(Bound(kTexTarget2D)->clientType, GLenum(GL_FLOAT));

    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 16, 8, 0);
    EXPECT_EQ(Bound(kTexTarget2D)->levels[0]->data, storage) << "same size and format: the storage stays";
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 16, 16, 0);
    EXPECT_EQ(Bound(kTexTarget2D)->levels[0]->height, 16);

    glCopyTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 0, 0, 6, 1);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const TexLevel* line = Bound(kTexTarget1D)->levels[0];
    EXPECT_EQ(line->width, 6);
    EXPECT_EQ(g_reads.back().descriptor.dest.firstPixel, static_cast<uint8_t*>(line->data) + 6 * 4)
        << "a 1D image is the border row";
}

// The rectangle is clipped to the window and the destination moves with
// it; a rectangle wholly outside reads nothing and leaves the texels.
TEST_F(TexCopy, ReadRectangleIsClippedToTheWindow) {
    uint8_t texels[8 * 8 * 4];
    std::memset(texels, 0x5A, sizeof texels);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    const TexLevel* r = Bound(kTexTarget2D)->levels[0];
    auto* base = static_cast<uint8_t*>(r->data);

    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, -3, 0, 8, 4);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(g_reads.size(), 1u);
    EXPECT_EQ(g_reads[0].descriptor.width, 5);
    EXPECT_EQ(g_reads[0].descriptor.dest.firstPixel, base + 3 * 4) << "the first three columns are not read";

    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 700, 0, 8, 4);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, -100, -100, 8, 8, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(g_reads.size(), 1u) << "nothing readable, nothing read";
    EXPECT_EQ(Bound(kTexTarget2D)->levels[0]->data, base);
    EXPECT_EQ(base[0], 0x5A);
    EXPECT_EQ(c()->readBuffer, c()->drawBuffer);
}

// Sub-image copies: storage first, then the range rule with the border;
// the destination is the offset plus the border on the image's slice.
TEST_F(TexCopy, SubImageCopiesCheckAndPlace) {
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "no storage";
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 10, 10, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 9, 0, 0, 0, 0, 4);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "empty at width - border";
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 10, 0, 0, 0, 0, 4);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    glCopyTexSubImage2D(GL_PROXY_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_TRUE(g_reads.empty());

    glEnable(GL_TEXTURE_2D);
    gcClearValidation(c());
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 3, 0, 0, 4, 2);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(g_reads.size(), 1u);
    const TexLevel* r = Bound(kTexTarget2D)->levels[0];
    EXPECT_EQ(g_reads[0].descriptor.dest.firstPixel, static_cast<uint8_t*>(r->data) + (4 * 10 + 3) * 4);
    EXPECT_EQ(c()->validation.dirtyGroups2 & 0x4u, 0x4u);

    // The back end's blit takes the copy whole: nothing read, nothing marked.
    c()->backend.texImageFast = &FastCopy;
    g_fastAnswer = true;
    gcClearValidation(c());
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 30, 40, 4, 2);
    EXPECT_EQ(g_reads.size(), 1u);
    EXPECT_EQ(g_fast, (std::vector<int32_t>{0, 1, 2, 30, 40, 4, 2}));
    EXPECT_EQ(c()->validation.dirtyGroups2 & 0x4u, 0u);
    g_fastAnswer = false;
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 30, 40, 4, 2);
    EXPECT_EQ(g_reads.size(), 2u) << "a blit that declines leaves the software read";
    c()->backend.texImageFast = nullptr;

    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glCopyTexSubImage1D(GL_TEXTURE_1D, 0, 6, 0, 0, 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(g_reads.back().descriptor.dest.firstPixel,
              static_cast<uint8_t*>(Bound(kTexTarget1D)->levels[0]->data) + 6 * 4);
    glCopyTexSubImage1D(GL_TEXTURE_1D, 0, 7, 0, 0, 2);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));

    auto copy3D = reinterpret_cast<CopySub3D>(icdLookupProc("glCopyTexSubImage3D"));
    ASSERT_NE(copy3D, nullptr);
    using TexImage3D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    reinterpret_cast<TexImage3D>(icdLookupProc("glTexImage3D"))(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA,
                                                                GL_UNSIGNED_BYTE, nullptr);
    copy3D(GL_TEXTURE_3D, 0, 0, 0, 2, 0, 0, 4, 4);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(g_reads.back().descriptor.dest.firstPixel,
              static_cast<uint8_t*>(Bound(kTexTarget3D)->levels[0]->data) + 2 * 4 * 4 * 4);
    copy3D(GL_TEXTURE_3D, 0, 0, 0, 4, 0, 0, 4, 4);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
}

// Copies never write plain texels into a level held as blocks.
TEST_F(TexCopy, BlockLevelsRefuseSubImageCopies) {
    uint8_t blocks[128] = {};
    using Compressed2D = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
    reinterpret_cast<Compressed2D>(icdLookupProc("glCompressedTexImage2DARB"))(
        GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 16, 16, 0, 128, blocks);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_TRUE(g_reads.empty());
}

// GL_BACK of a supersampled drawable: the resolve runs first, the read sees
// the resolved buffer, and the read record is given back afterwards.
TEST_F(TexCopy, SupersampledBackBufferIsResolvedFirst) {
    DrawablePrivate* d = c()->drawable;
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->back, nullptr);
    DrawableBuffer resolved = *d->back;
    DrawableBuffer* const savedResolve = d->resolve;
    const int32_t savedMode = d->fsaaMode;
    const uint8_t savedSupersampled = d->supersampled;
    CopyRectProc savedBlit = d->blitRect;
    SwColorBuffer* savedRead = c()->swr.read;
    c()->swr.read = &c()->swr.back;
    DrawableBuffer* readSurface = c()->swr.back.head.surface;
    d->resolve = &resolved;
    d->fsaaMode = 3;
    d->supersampled = 1;
    d->blitRect = &CountBlit;
    c()->readBuffer = GL_BACK;

    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 8, 8, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(g_blits, 1u);
    ASSERT_EQ(g_reads.size(), 1u);
    EXPECT_EQ(g_reads[0].readSurface, &resolved);
    EXPECT_EQ(c()->swr.back.head.surface, readSurface);

    c()->readBuffer = GL_FRONT;
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 8, 8, 0);
    EXPECT_EQ(g_blits, 1u) << "the front buffer is never resolved";

    d->resolve = savedResolve;
    d->fsaaMode = savedMode;
    d->supersampled = savedSupersampled;
    d->blitRect = savedBlit;
    c()->swr.read = savedRead;
}

// Every internal format a copy takes, into GL_TEXTURE_2D and every cube
// face, at sizes with and without a border, then a copy into a part of the
// level: each is refused as GL rules it or writes only its own level's
// storage (the framebuffer reader fills the rectangle it is given), never
// a byte of the neighbouring blocks.
TEST_F(TexCopy, CopiesWriteOnlyTheLevelTheyFill) {
    c()->imageProcs.readFramebufferImageProc = &pixReadFramebufferImage;
    GuardAllocations();
    struct Range {
        GLenum first, last;
    };
    constexpr Range kInternalFormats[] = {
        {GL_ALPHA, GL_LUMINANCE_ALPHA},
        {GL_R3_G3_B2, GL_R3_G3_B2},
        {GL_ALPHA4, GL_INTENSITY16},
        {GL_RGB4, GL_RGBA16},
        {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT},
        {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32},
        {GL_RGB_S3TC, GL_RGBA4_S3TC},
        {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
        {GL_COMPRESSED_ALPHA, GL_COMPRESSED_RGBA},
        {GL_DUDV_KVL, GL_DU8DV8_KVL},
        {GL_RGBA_FLOAT32_KVL, GL_LUMINANCE_ALPHA_FLOAT16_KVL},
    };
    struct Size {
        GLsizei w, h;
    };
    // 3 x 3, 6 x 6 and 18 x 18 are the bordered sizes (2^n + 2) a cube face takes.
    constexpr Size kSizes[] = {{1, 1}, {3, 5}, {16, 16}, {33, 17}, {3, 3}, {6, 6}, {18, 18}};
    constexpr GLenum kTargets[] = {GL_TEXTURE_2D,
                                   GL_TEXTURE_CUBE_MAP_POSITIVE_X,
                                   GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                   GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
                                   GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                                   GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                                   GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};
    const auto powerOfTwo = [](GLsizei v) { return v >= 0 && (v & (v - 1)) == 0; };
    // Formats that name a block layout, which has no room for a border.
    const auto explicitBlocks = [&](GLenum internal) {
        return (internal >= GL_RGB_S3TC && internal <= GL_RGBA4_S3TC) ||
               (internal >= GL_COMPRESSED_RGB_S3TC_DXT1_EXT && internal <= GL_COMPRESSED_RGBA_S3TC_DXT5_EXT &&
                texS3tcEnabled(c()));
    };
    uint32_t copied = 0, bordered = 0;
    for (const Range& range : kInternalFormats) {
        for (GLenum internal = range.first; internal <= range.last; ++internal) {
            if (internal == 0x804E) continue;  // between GL_INTENSITY16 and GL_RGB4: no format
            const bool depth = internal == GL_DEPTH_COMPONENT ||
                               (internal >= GL_DEPTH_COMPONENT16 && internal <= GL_DEPTH_COMPONENT32);
            for (const GLenum target : kTargets) {
                const bool face = target != GL_TEXTURE_2D;
                for (const Size& size : kSizes) {
                    for (const GLint border : {0, 1}) {
                        SCOPED_TRACE(testing::Message() << "internal 0x" << std::hex << internal << ", target 0x"
                                                        << target << std::dec << ", " << size.w << " x " << size.h
                                                        << ", border " << border);
                        const GLsizei iw = size.w - 2 * border, ih = size.h - 2 * border;
                        GLenum expected = GL_NO_ERROR;
                        if (face && depth) expected = GL_INVALID_OPERATION;
                        else if (!powerOfTwo(iw) || !powerOfTwo(ih) || (face && size.w != size.h))
                            expected = GL_INVALID_VALUE;
                        else if (border && explicitBlocks(internal)) expected = GL_INVALID_OPERATION;
                        glCopyTexImage2D(target, 0, internal, 0, 0, size.w, size.h, border);
                        ASSERT_EQ(glGetError(), expected);
                        ASSERT_EQ(DamagedBlocks(), 0u) << "the copy wrote past its level";
                        if (expected != GL_NO_ERROR) continue;
                        ++copied;
                        bordered += border;
                        GLint compressed = -1;
                        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_COMPRESSED, &compressed);
                        glCopyTexSubImage2D(target, 0, iw / 2, ih / 2, 0, 0, iw - iw / 2 + border,
                                            ih - ih / 2 + border);
                        // Sub-image copies never write texels into a level held as blocks.
                        EXPECT_EQ(glGetError(), compressed ? GLenum(GL_INVALID_OPERATION) : GLenum(GL_NO_ERROR));
                        ASSERT_EQ(DamagedBlocks(), 0u) << "the sub-image copy wrote past its level";
                    }
                }
            }
        }
    }
    EXPECT_GT(copied, 0u);
    EXPECT_GT(bordered, 0u);
}

// A level held as 4 x 4 blocks has no rows of texels: a copy into it reads
// the rectangle into RGBA texels of the rectangle's own extent, which the
// block encoder turns into blocks, and never writes past the blocks. (The
// framebuffer read here gives black, whose DXT1 blocks are all zero.) An
// automatically compressed level goes back to texels before a sub-image is
// copied into it.
TEST_F(TexCopy, BlockLevelsAreReadThroughRgbaTexelsOfTheRectangle) {
    c()->imageProcs.readFramebufferImageProc = &RecordAndRead;
    GuardAllocations();
    const auto readIntoTexels = [&](GLsizei width, GLsizei height, const TexLevel* r) {
        ASSERT_FALSE(g_reads.empty());
        const PixelImageSide& dest = g_reads.back().descriptor.dest;
        EXPECT_EQ(dest.format, GLenum(GL_RGBA));
        EXPECT_EQ(dest.type, GLenum(GL_UNSIGNED_BYTE));
        EXPECT_EQ(dest.rowLength, width);
        EXPECT_EQ(dest.imageHeight, height);
        EXPECT_NE(dest.base, static_cast<uint8_t*>(r->data)) << "not the blocks themselves";
    };
    {
        // Blocks tile 2D images only: a generic compressed 1D request is
        // kept as plain texels, copied or given.
        SCOPED_TRACE("a 1D copy and a 1D image with a generic compressed format");
        glCopyTexImage1D(GL_TEXTURE_1D, 0, GL_COMPRESSED_RGB, 0, 0, 16, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        GLint compressed = 1;
        glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_COMPRESSED, &compressed);
        EXPECT_EQ(compressed, 0);
        EXPECT_FALSE(texIsBlockLevel(Bound(kTexTarget1D)->levels[0]));
        const std::vector<uint8_t> pixels(16 * 4, 0x7F);
        glTexImage1D(GL_TEXTURE_1D, 0, GL_COMPRESSED_RGB, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_FALSE(texIsBlockLevel(Bound(kTexTarget1D)->levels[0]));
        uint8_t back[16 * 4] = {};
        glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
        for (int k = 0; k < 16; ++k)
            for (int i = 0; i < 3; ++i) EXPECT_EQ(back[4 * k + i], 0x7F) << "texel " << k;
    }
    TexLevel* level = nullptr;
    {
        SCOPED_TRACE("a 2D copy, made and then kept");
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, 16, 16, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        level = Bound(kTexTarget2D)->levels[0];
        ASSERT_EQ(level->storageBytes, 128u);
        readIntoTexels(16, 16, level);
        EXPECT_EQ(DamagedBlocks(), 0u);
        EXPECT_TRUE(AllBytes(level, 0));
        std::memset(level->data, 0x3C, size_t(level->storageBytes));
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, 16, 16, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        ASSERT_EQ(Bound(kTexTarget2D)->levels[0], level);
        EXPECT_EQ(DamagedBlocks(), 0u);
        EXPECT_TRUE(AllBytes(level, 0)) << "the copy's black blocks replace the ones it held";
    }
    {
        SCOPED_TRACE("a sub-image copy into an automatically compressed level");
        Bound(kTexTarget2D)->autoCompressed = 1;
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 4, 4, 0, 0, 8, 8);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(DamagedBlocks(), 0u);
        GLint compressed = 1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
        EXPECT_EQ(compressed, 0) << "back to texels, then copied into";
    }
}
