#include "opengl/shell/buffer_regions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/kvl_escape.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"
#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/pixel_format_pick.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"

namespace {

using NewRegion = GLuint (*)(GLenum);
using DeleteRegion = void (*)(GLuint);
using ReadRegion = void (*)(GLuint, GLint, GLint, GLsizei, GLsizei);
using DrawRegion = void (*)(GLuint, GLint, GLint, GLsizei, GLsizei, GLint, GLint);
using RegionEnabled = GLuint (*)();

// A context current on a window of the given client size, the five entry
// points through wglGetProcAddress, and a recording generation copy.
class BufferRegions : public testing::Test {
protected:
    struct Copy {
        SurfaceDesc source, destination;
    };
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
        wc.lpszClassName = "RegionTest";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "RegionTest", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
        dc_ = GetDC(window_);
        ASSERT_NE(platform::OpenGlLoadDriver(dc_), nullptr);
        ASSERT_TRUE(hlxtest::SetFirstDoubleBufferedRgba(dc_));
        context_ = wglCreateContext(dc_);
        ASSERT_NE(context_, HGLRC{0});
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
        newRegion = reinterpret_cast<NewRegion>(wglGetProcAddress("glNewBufferRegion"));
        deleteRegion = reinterpret_cast<DeleteRegion>(wglGetProcAddress("glDeleteBufferRegion"));
        readRegion = reinterpret_cast<ReadRegion>(wglGetProcAddress("glReadBufferRegion"));
        drawRegion = reinterpret_cast<DrawRegion>(wglGetProcAddress("glDrawBufferRegion"));
        enabled = reinterpret_cast<RegionEnabled>(wglGetProcAddress("glBufferRegionEnabled"));
        ASSERT_TRUE(newRegion && deleteRegion && readRegion && drawRegion && enabled);
        DrawablePrivate* d = drawable();
        ASSERT_NE(d, nullptr);
        copies_ = &copies;
        d->copyRect = &RecordCopy;
        d->blitRect = nullptr;
        d->depthCopyRect = nullptr;
        d->surfaceBlit = nullptr;
    }
    void TearDown() override {
        copies_ = nullptr;
        wglMakeCurrent(0, 0);
        if (context_) wglDeleteContext(context_);
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        platform::OpenGlUnloadDriver();
    }
    static GLContext* context() { return gcCurrentContext(); }
    static DrawablePrivate* drawable() { return context()->drawable; }
    std::vector<rqm::RqmAllocRequest> allocations() const {
        std::vector<rqm::RqmAllocRequest> out;
        for (const hlxtest::EscapeCall& c : fake_.calls())
            if (c.function == kQsMemAllocBlock) out.push_back(c.inputAs<rqm::RqmAllocRequest>(16));
        return out;
    }
    static bool RecordCopy(DrawablePrivate*, CopyRequest* r) {
        copies_->push_back({*r->source, *r->destination});
        return true;
    }
    static void ExpectRect(const RECT& r, LONG l, LONG t, LONG rt, LONG b) {
        EXPECT_EQ(r.left, l);
        EXPECT_EQ(r.top, t);
        EXPECT_EQ(r.right, rt);
        EXPECT_EQ(r.bottom, b);
    }

    platform::testing::TestMachine machine_;
    hlxtest::FakeEscapeService fake_;
    HWND window_ = 0;
    HDC dc_ = 0;
    HGLRC context_ = 0;
    NewRegion newRegion = nullptr;
    DeleteRegion deleteRegion = nullptr;
    ReadRegion readRegion = nullptr;
    DrawRegion drawRegion = nullptr;
    RegionEnabled enabled = nullptr;
    std::vector<Copy> copies;
    static inline std::vector<Copy>* copies_ = nullptr;
};

// Each region kind asks for window-sized storage of its own allocation kind;
// an unknown kind is GL_INVALID_ENUM and no region.
TEST_F(BufferRegions, KindsAllocateWindowSizedStorageOfTheirFlags) {
    struct Row {
        GLenum type;
        uint32_t flags;
    };
    const Row rows[] = {{0, 0x621}, {1, 0xC21}, {2, 0x821}, {3, 0x821}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        fake_.clear();
        const GLuint region = newRegion(row.type);
        ASSERT_NE(region, 0u);
        readRegion(region, 10, 20, 30, 40);
        const auto asked = allocations();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].flags, row.flags);
        EXPECT_EQ(asked[0].width, 100u);
        EXPECT_EQ(asked[0].height, 100u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    EXPECT_EQ(newRegion(4), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

// The handle is a token of the context, not an address: a deleted or made-up
// handle is ignored, and a fresh region never gets the handle of a live one.
TEST_F(BufferRegions, HandlesAreTokensCheckedAgainstTheList) {
    const GLuint a = newRegion(0), b = newRegion(1);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    deleteRegion(a);
    fake_.clear();
    readRegion(a, 0, 0, 10, 10);
    drawRegion(a, 0, 0, 10, 10, 0, 0);
    readRegion(0xDEAD, 0, 0, 10, 10);
    deleteRegion(0xDEAD);
    EXPECT_EQ(fake_.count(kQsMemAllocBlock), 0u);
    EXPECT_TRUE(copies.empty());
    const GLuint c = newRegion(2);
    EXPECT_NE(c, b);
    readRegion(b, 0, 0, 10, 10);
    EXPECT_EQ(fake_.count(kQsMemAllocBlock), 1u) << "b is still live";
}

// A read of the same size keeps the storage; another size replaces it.
TEST_F(BufferRegions, StorageIsReusedForTheSameSizeAndReplacedForAnother) {
    const GLuint region = newRegion(1);
    fake_.clear();
    readRegion(region, 0, 0, 20, 20);
    readRegion(region, 5, 5, 20, 20);
    EXPECT_EQ(fake_.count(kQsMemAllocBlock), 1u);
    EXPECT_EQ(fake_.count(kQsMemFreeBlock), 0u);
    readRegion(region, 0, 0, 30, 20);
    EXPECT_EQ(fake_.count(kQsMemAllocBlock), 2u);
    EXPECT_EQ(fake_.count(kQsMemFreeBlock), 1u);
    readRegion(region, 0, 0, 0, 20);
    EXPECT_EQ(fake_.count(kQsMemAllocBlock), 2u) << "an empty read changes nothing";
}

// 100 x 100 window: a read of (0, 0, 200, 200) keeps the window's part; a draw
// of 50 x 50 at (90, 90) reaches only the 10 x 10 corner, with the storage
// rows that hold the region's bottom ten rows.
TEST_F(BufferRegions, CopiesAreClippedToStorageAndWindow) {
    DrawablePrivate* d = drawable();
    const DrawableBuffer* back = context()->swr.back.head.surface;
    ASSERT_NE(back, nullptr);
    const LONG ox = back->ownStorage ? 0 : d->bufferX, oy = back->ownStorage ? 0 : d->bufferY;
    const GLuint region = newRegion(1);
    readRegion(region, 0, 0, 200, 200);
    ASSERT_EQ(copies.size(), 1u);
    ExpectRect(copies[0].source.rect, ox, oy, ox + 100, oy + 100);
    ExpectRect(copies[0].destination.rect, 0, 0, 100, 100);

    // Window rectangle (90, -40, 140, 10); storage (0, 50, 50, 100).
    drawRegion(region, 0, 0, 50, 50, 90, 90);
    ASSERT_EQ(copies.size(), 2u);
    ExpectRect(copies[1].source.rect, 0, 90, 10, 100);
    ExpectRect(copies[1].destination.rect, ox + 90, oy, ox + 100, oy + 10);

    // A draw larger than what was saved is refused, as one starting at the window's edge.
    drawRegion(region, 0, 0, 101, 10, 0, 0);
    drawRegion(region, 0, 0, 10, 10, 100, 0);
    EXPECT_EQ(copies.size(), 2u);
    drawRegion(region, 0, 0, 10, 10, 99, 0);
    EXPECT_EQ(copies.size(), 3u);
}

// A read whose new storage cannot be had (twice, with the texture drop in
// between) leaves the region without storage: its draws do nothing.
TEST_F(BufferRegions, RegionWithoutStorageIgnoresDraws) {
    const GLuint region = newRegion(1);
    readRegion(region, 0, 0, 20, 20);
    ASSERT_EQ(copies.size(), 1u);
    fake_.clear();
    fake_.answerNext(kQsMemAllocBlock, {kQsMemFailed, kQsMemFailed});
    readRegion(region, 0, 0, 30, 30);
    EXPECT_EQ(fake_.count(kQsMemAllocBlock), 2u) << "one retry";
    EXPECT_EQ(fake_.count(kQsMemFreeBlock), 1u) << "the old storage went";
    drawRegion(region, 0, 0, 20, 20, 0, 0);
    EXPECT_EQ(copies.size(), 1u);
}

// Storage described for the generation: 32 bits as BGRA bytes, 16 as 5:6:5,
// and the storage's layout code turned back into tiling bits.
TEST(BufferRegionStorage, DescriptionFollowsBitsAndLayout) {
    struct Row {
        uint32_t bpp, accessMode;
        int32_t surfaceKind, tiling, pitchPixels;
        GLenum format, type;
    };
    const Row rows[] = {
        {32, 2, 6, 0x1, 64, GL_BGRA, GL_UNSIGNED_BYTE},         {16, 3, 4, 0x2, 128, GL_BGR, GL_UNSIGNED_SHORT_5_6_5},
        {32, 4, 6, 0x3, 64, GL_BGRA, GL_UNSIGNED_BYTE},         {32, 7, 6, 0x4, 64, GL_BGRA, GL_UNSIGNED_BYTE},
        {16, 8, 4, 0x5, 128, GL_BGR, GL_UNSIGNED_SHORT_5_6_5},  {32, 1, 6, 0, 64, GL_BGRA, GL_UNSIGNED_BYTE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.accessMode);
        rqm::RqmBlockDescription storage{};
        storage.bpp = row.bpp;
        storage.accessMode = row.accessMode;
        storage.pitch = 256;
        storage.width = 40, storage.height = 30, storage.gpu = 0x123000;
        BufferRegion region{};
        region.storage = &storage;
        SurfaceDesc out{};
        icdDescribeRegionStorage(&region, &out);
        EXPECT_EQ(out.surfaceKind, row.surfaceKind);
        EXPECT_EQ(out.tiling, row.tiling);
        EXPECT_EQ(out.pitchPixels, row.pitchPixels);
        EXPECT_EQ(out.glFormat, row.format);
        EXPECT_EQ(out.glType, row.type);
        EXPECT_EQ(out.gpuOffset, 0x123000u);
    }
    // The storage request's layout code for the buffer's tiling bits.
    const uint32_t modes[8] = {1, 2, 3, 4, 7, 8, 3, 4};
    for (int32_t bits = 0; bits < 8; ++bits) EXPECT_EQ(icdRegionTilingMode(bits), modes[bits]) << bits;
}

// A stencil draw by the CPU keeps the depth's low 24 bits; freeing a region
// that never had storage reports false.
TEST(BufferRegionStorage, StencilDrawKeepsTheDepthBits) {
    DrawableRecord record{};
    record.width = record.height = 4;
    DrawablePrivate& d = record.priv;
    d.owner = &record;
    auto* pixels = static_cast<uint32_t*>(icdAllocZeroed(16 * 4));
    auto* saved = static_cast<uint32_t*>(icdAllocZeroed(16 * 4));
    ASSERT_TRUE(pixels && saved);
    DrawableBuffer stencil{};
    stencil.width = stencil.height = 4;
    stencil.bitsPerPixel = 8;
    stencil.bytesPerPixel = 4;
    stencil.pitchBytes = 16;
    stencil.ownStorage = 1;
    stencil.address = reinterpret_cast<uint8_t*>(pixels);
    rqm::RqmBlockDescription storage{};
    storage.bpp = 32, storage.width = storage.height = 4, storage.pitch = 16;
    storage.clientAddress = PtrToUlong32(saved);
    BufferRegion region{};
    region.storage = &storage;
    for (int i = 0; i < 16; ++i) saved[i] = 0x7F000000u | static_cast<uint32_t>(i);
    for (int i = 0; i < 16; ++i) pixels[i] = 0x01ABCDEFu;
    const RECT rect{1, 1, 3, 3};
    EXPECT_TRUE(icdDrawStencilRegion(&d, &region, &rect, &stencil, &rect));
    for (int i = 0; i < 16; ++i) {
        const int x = i % 4, y = i / 4;
        const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
        EXPECT_EQ(pixels[i], inside ? 0x7FABCDEFu : 0x01ABCDEFu) << i;
    }
    BufferRegion empty{};
    EXPECT_FALSE(icdFreeRegionStorage(&empty, &d));
    EXPECT_FALSE(icdDrawStencilRegion(&d, &empty, &rect, &stencil, &rect));
    icdFree(pixels);
    icdFree(saved);
}

}  // namespace
