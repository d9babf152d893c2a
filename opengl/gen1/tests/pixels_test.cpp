// glReadPixels on the first generation's chip: the board's 2D engine
// copies from a test-filled surface, so what reaches client memory shows
// the clipping, the row order of a window and the byte order of the format,
// straight into a locked block or through a temporary surface.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "include/kvl_escape.h"
#include "opengl/core/viewport.h"
#include "opengl/gen1/pixels.h"
#include "opengl/gen1/tests/blit_board.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/drawable.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/textures/sw_buffers.h"
#include "platform/core/lowmem.h"
#include "platform/core/win32.h"

namespace {

constexpr uint32_t kSurfaceGpu = 0x30000000;
constexpr uint8_t kUntouched = 0x5A;

class Gen1ReadPixels : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        fake().caps.flags |= kCapClientBlit;
        ASSERT_TRUE(StartGen1());
        ASSERT_EQ(c()->backend.readPixelsToClient, &gen1ReadPixelsTiled);
        gcDrawableSize(c(), &width_, &height_);
        ASSERT_GT(height_, 16);
        SwColorBuffer* read = c()->swr.read ? c()->swr.read : &c()->swr.front;
        surface_ = read->head.surface;
        ASSERT_NE(surface_, nullptr);
        surface_->surfaceKind = kSurface8888;
        surface_->bitsPerPixel = 32;
        surface_->bytesPerPixel = 4;
        surface_->width = width_;
        surface_->height = height_;
        surface_->pitchPixels = width_;
        surface_->pitchBytes = width_ * 4;
        surface_->gpuOffset = kSurfaceGpu;
        surface_->videoBacked = 1;
        surface_->ownStorage = 1;
        surface_->tiling = 1;
        board_.FillSurface(kSurfaceGpu, width_, height_);
        board_.Attach(fake());
        client_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, kClientBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(client_, nullptr);
        std::memset(client_, kUntouched, kClientBytes);
    }
    void TearDown() override {
        if (client_) VirtualFree(client_, 0, MEM_RELEASE);
        Gen1Test::TearDown();
    }
    // The bytes the surface holds for GL pixel (x, y) of the window, in the
    // format's order.
    std::vector<uint8_t> Expected(int32_t x, int32_t y, GLenum format) const {
        const auto row = static_cast<uint8_t>(height_ - 1 - y), col = static_cast<uint8_t>(x);
        if (format == GL_RGBA) return {0x77, row, col, 0xEE};
        return {col, row, 0x77, 0xEE};
    }
    std::vector<uint8_t> Pixel(const uint8_t* p) const { return {p[0], p[1], p[2], p[3]}; }
    static constexpr uint8_t kUntouched4[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    size_t Locks() { return fake().count(kQsMemLockUserMemory); }

    static constexpr size_t kClientBytes = 3 * 4096;
    hlxtest::BlitBoard board_;
    DrawableBuffer* surface_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    uint8_t* client_ = nullptr;
};

// GL_RGBA gets red and blue back from the surface's blue-first order,
// GL_BGRA the surface's own; rows come bottom-up from the window, straight
// into the locked block, which is unlocked again.
TEST_F(Gen1ReadPixels, FormatsAndRowOrderStraightIntoClientMemory) {
    for (const GLenum format : {GLenum{GL_RGBA}, GLenum{GL_BGRA}}) {
        SCOPED_TRACE(format);
        std::memset(client_, kUntouched, kClientBytes);
        const size_t locks = Locks();
        glReadPixels(3, 5, 8, 2, format, GL_UNSIGNED_BYTE, client_);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Locks(), locks + 1) << "the chip wrote the client's block";
        EXPECT_EQ(fake().liveClientLocks(), 0u);
        for (int32_t row = 0; row < 2; ++row)
            for (int32_t i = 0; i < 8; ++i)
                ASSERT_EQ(Pixel(client_ + (row * 8 + i) * 4), Expected(3 + i, 5 + row, format)) << row << " " << i;
        EXPECT_EQ(client_[64], kUntouched) << "nothing past the rectangle";
    }
    EXPECT_EQ(board_.unresolved(), 0u);
}

// Clipping: the pixels of a rectangle left of or below the surface keep
// their places in the client's block and are not written (window pixels
// 0-3 of glReadPixels(-4, 0, 8, 1) land in pixels 4-7), a rectangle running
// off the surface keeps to it, and an origin beyond the surface reads
// nothing and still succeeds.
TEST_F(Gen1ReadPixels, ClippedToTheSurface) {
    glReadPixels(-4, 0, 8, 1, GL_BGRA, GL_UNSIGNED_BYTE, client_);
    for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(Pixel(client_ + i * 4), Pixel(kUntouched4)) << i;
    for (int32_t i = 4; i < 8; ++i) ASSERT_EQ(Pixel(client_ + i * 4), Expected(i - 4, 0, GL_BGRA)) << i;

    std::memset(client_, kUntouched, kClientBytes);
    glReadPixels(-4, -2, 8, 3, GL_BGRA, GL_UNSIGNED_BYTE, client_);
    for (int32_t i = 0; i < 24; ++i) {
        const bool read = i >= 20;
        ASSERT_EQ(Pixel(client_ + i * 4), read ? Expected(i - 20, 0, GL_BGRA) : Pixel(kUntouched4)) << i;
    }
    EXPECT_EQ(client_[24 * 4], kUntouched);

    std::memset(client_, kUntouched, kClientBytes);
    glPixelStorei(GL_PACK_ROW_LENGTH, 16);
    glReadPixels(width_ - 8, height_ - 1, 16, 2, GL_BGRA, GL_UNSIGNED_BYTE, client_);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(Pixel(client_ + i * 4), Expected(width_ - 8 + i, height_ - 1, GL_BGRA));
    EXPECT_EQ(client_[8 * 4], kUntouched) << "columns beyond the surface are not written";
    EXPECT_EQ(client_[16 * 4], kUntouched) << "rows beyond the surface are not written";

    std::memset(client_, kUntouched, kClientBytes);
    const size_t blits = board_.blits();
    EXPECT_TRUE(c()->backend.readPixelsToClient(c(), width_, 0, 8, 1, GL_BGRA, GL_UNSIGNED_BYTE, client_, 0));
    EXPECT_TRUE(c()->backend.readPixelsToClient(c(), 0, height_ + 3, 8, 1, GL_BGRA, GL_UNSIGNED_BYTE, client_, 0));
    EXPECT_EQ(board_.blits(), blits);
    EXPECT_EQ(client_[0], kUntouched);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Rectangles reaching past each edge of the surface, read by the chip and
// by the general path: each pixel inside the surface lands at its place in
// the client's block, each one outside leaves its bytes as they were, and
// both paths write the same places.
TEST_F(Gen1ReadPixels, EdgesCutTheSameOnTheChipAndTheGeneralPath) {
    struct Call {
        GLint x, y;
        GLsizei width, height;
    } const calls[] = {
        {-4, 0, 8, 1}, {-4, -2, 8, 3}, {-9, 3, 16, 2}, {2, -5, 8, 7}, {width_ - 3, height_ - 2, 8, 4},
    };
    for (const Call& k : calls) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.y << " " << k.width << " x " << k.height);
        std::memset(client_, kUntouched, kClientBytes);
        glReadPixels(k.x, k.y, k.width, k.height, GL_BGRA, GL_UNSIGNED_BYTE, client_);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        for (int32_t row = 0; row < k.height; ++row)
            for (int32_t i = 0; i < k.width; ++i) {
                const int32_t x = k.x + i, y = k.y + row;
                const bool inside = x >= 0 && y >= 0 && x < width_ && y < height_;
                ASSERT_EQ(Pixel(client_ + (row * k.width + i) * 4), inside ? Expected(x, y, GL_BGRA) : Pixel(kUntouched4))
                    << row << " " << i;
            }
        const std::vector<uint8_t> chip(client_, client_ + kClientBytes);
        // The general path: no fast form, the CPU reading the drawable's
        // own copy (whose contents the board does not fill).
        c()->options.fastPathsOff = 1;
        std::memset(client_, kUntouched, kClientBytes);
        const size_t blits = board_.blits();
        glReadPixels(k.x, k.y, k.width, k.height, GL_BGRA, GL_UNSIGNED_BYTE, client_);
        c()->options.fastPathsOff = 0;
        EXPECT_EQ(board_.blits(), blits) << "the general path reads with the CPU";
        for (size_t b = 0; b < kClientBytes; b += 4)
            ASSERT_EQ(Pixel(client_ + b) == Pixel(kUntouched4), Pixel(chip.data() + b) == Pixel(kUntouched4))
                << "pixel " << b / 4;
    }
}

// A block the process may only read is never handed to the chip: the
// temporary surface's copy fills it, within the pack state's extent only.
// A width the straight form cannot move goes the same way.
TEST_F(Gen1ReadPixels, ReadOnlyOrOddBlocksGoThroughATemporarySurface) {
    lowmem::MarkCommitted(client_, 4096, true, false);
    glPixelStorei(GL_PACK_ROW_LENGTH, 12);
    glPixelStorei(GL_PACK_SKIP_ROWS, 1);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 2);
    const size_t locks = Locks();
    glReadPixels(0, 0, 8, 3, GL_RGBA, GL_UNSIGNED_BYTE, client_);
    EXPECT_EQ(Locks(), locks) << "read-only memory stays the CPU's";
    const size_t stride = 12 * 4, first = stride + 2 * 4;
    for (size_t k = 0; k < kClientBytes; ++k) {
        const size_t from = k >= first ? k - first : SIZE_MAX;
        const bool inside = from != SIZE_MAX && from / stride < 3 && from % stride < 8 * 4;
        if (!inside) {
            ASSERT_EQ(client_[k], kUntouched) << "byte " << k << " lies outside the pack extent";
            continue;
        }
        const auto row = static_cast<int32_t>(from / stride), col = static_cast<int32_t>(from % stride / 4);
        ASSERT_EQ(client_[k], Expected(col, row, GL_RGBA)[from % 4]) << row << " " << col;
    }
    lowmem::MarkCommitted(client_, 4096, true, true);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);

    std::memset(client_, kUntouched, kClientBytes);
    glReadPixels(1, 2, 5, 2, GL_BGRA, GL_UNSIGNED_BYTE, client_);
    EXPECT_EQ(Locks(), locks);
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(Pixel(client_ + (row * 5 + i) * 4), Expected(1 + i, 2 + row, GL_BGRA));
    EXPECT_EQ(client_[40], kUntouched);
    EXPECT_EQ(fake().liveBlocks(), 0u) << "the temporary surfaces are freed";
}

// A chip that does not finish within the wait's bound answers for no
// bytes: every form leaves the read to the general path, hands back the
// client's block and the temporary surface, and copies nothing out of a
// surface the chip may not have written. Only one form is tried.
TEST_F(Gen1ReadPixels, UnfinishedChipLeavesTheReadToTheGeneralPath) {
    struct Case {
        const char* name;
        bool linear;
        GLsizei width;
        bool stagedCopy;  // the CPU would copy out of a temporary surface
    } const cases[] = {
        {"straight into the client's block", false, 8, false},
        {"through a temporary surface (odd width)", false, 5, true},
        {"linear form", true, 8, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c()->backend.readPixelsToClient = k.linear ? &gen1ReadPixelsLinear : &gen1ReadPixelsTiled;
        std::memset(client_, kUntouched, kClientBytes);
        glFinish();
        const size_t waits = fake().count(kQsWaitTimestamp1);
        fake().answerNext(kQsWaitTimestamp1, {kQsUnavailable});
        EXPECT_FALSE(c()->backend.readPixelsToClient(c(), 0, 0, k.width, 2, GL_RGBA, GL_UNSIGNED_BYTE, client_, 0));
        EXPECT_EQ(fake().count(kQsWaitTimestamp1), waits + 1);
        EXPECT_EQ(fake().liveClientLocks(), 0u);
        EXPECT_EQ(fake().liveBlocks(), 0u);
        if (k.stagedCopy) {
            for (size_t i = 0; i < kClientBytes; ++i) ASSERT_EQ(client_[i], kUntouched) << i;
        }
    }
    // A chip that finishes again serves the next read.
    c()->backend.readPixelsToClient = &gen1ReadPixelsTiled;
    EXPECT_TRUE(c()->backend.readPixelsToClient(c(), 0, 0, 8, 1, GL_BGRA, GL_UNSIGNED_BYTE, client_, 0));
    EXPECT_EQ(Pixel(client_), Expected(0, 0, GL_BGRA));
}

// Without the capability the staged form serves every block, the
// process's own heap memory included.
TEST_F(Gen1ReadPixels, LinearFormReadsIntoAnyClientMemory) {
    c()->backend.readPixelsToClient = &gen1ReadPixelsLinear;
    std::vector<uint8_t> heap(16 * 4, kUntouched);
    glReadPixels(8, 9, 8, 2, GL_RGBA, GL_UNSIGNED_BYTE, heap.data());
    EXPECT_EQ(Locks(), 0u);
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t i = 0; i < 8; ++i)
            ASSERT_EQ(Pixel(&heap[static_cast<size_t>(row * 8 + i) * 4]), Expected(8 + i, 9 + row, GL_RGBA));
}

// What the fast path leaves to the general one.
TEST_F(Gen1ReadPixels, RefusesWhatOnlyTheGeneralPathDoes) {
    struct Case {
        const char* name;
        GLenum format, type;
        uint32_t flag;
        float redScale;
    } const cases[] = {
        {"float type", GL_RGBA, GL_FLOAT, 0, 1.0f},
        {"three components", GL_RGB, GL_UNSIGNED_BYTE, 0, 1.0f},
        {"flag argument", GL_RGBA, GL_UNSIGNED_BYTE, 1, 1.0f},
        {"red scale", GL_RGBA, GL_UNSIGNED_BYTE, 0, 0.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c()->pixelTransfer.redScale = k.redScale;
        EXPECT_FALSE(c()->backend.readPixelsToClient(c(), 0, 0, 8, 1, k.format, k.type, client_, k.flag));
        c()->pixelTransfer.redScale = 1.0f;
    }
    surface_->surfaceKind = kSurface565;
    EXPECT_FALSE(c()->backend.readPixelsToClient(c(), 0, 0, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, client_, 0));
    surface_->surfaceKind = kSurface8888;
    c()->options.fastPathsOff = 1;
    EXPECT_FALSE(c()->backend.readPixelsToClient(c(), 0, 0, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, client_, 0));
    c()->options.fastPathsOff = 0;
    EXPECT_EQ(board_.blits(), 0u);
}

}  // namespace

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;

uint32_t Pair16(int32_t high, int32_t low) {
    return static_cast<uint32_t>(high) << 16 | static_cast<uint32_t>(low);
}

// glCopyPixels and glBitmap on a window whose buffers the chip draws: the
// raster position in window pixels through an orthographic projection.
class Gen1PixelDraws : public Gen1ReadPixels {
protected:
    void SetUp() override {
        Gen1ReadPixels::SetUp();
        if (HasFatalFailure()) return;
        SwColorBuffer* draw = c()->swr.draw ? c()->swr.draw : &c()->swr.front;
        ASSERT_EQ(draw->head.surface, surface_) << "reads and draws go to the back buffer";
        glViewport(0, 0, width_, height_);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width_, 0, height_, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    std::vector<const Gen1Item*> Packets(const Gen1Stream& s, uint32_t opcode) {
        std::vector<const Gen1Item*> out;
        for (const Gen1Item& i : s.items)
            if (i.kind == Gen1Item::Packet && i.value == opcode) out.push_back(&i);
        return out;
    }
};

// A plain colour copy is one blit between the rows of the window, GL rows
// counted from the bottom; anything that changes a fragment leaves it to
// the general path.
TEST_F(Gen1PixelDraws, CopyPixelsIsOneBlitUnlessFragmentsChange) {
    ASSERT_EQ(c()->backend.copyPixels, &gen1CopyPixelsFast);
    glRasterPos2i(40, 50);
    glFinish();
    size_t mark = board_.submitted();
    glCopyPixels(2, 3, 16, 4, GL_COLOR);
    glFinish();
    Gen1Stream s = board_.SubmittedSince(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    auto blits = Packets(s, 0x1B);
    ASSERT_EQ(blits.size(), 1u) << s.text();
    EXPECT_EQ(blits[0]->words, (std::vector<uint32_t>{Pair16(2, height_ - 7), Pair16(40, height_ - 54), Pair16(16, 4)}));
    EXPECT_EQ(s.last(0x56B), kSurfaceGpu);
    EXPECT_EQ(s.last(0x501), kSurfaceGpu);
    // The board moved the pixels: GL pixel (2 + i, 3 + r) now also at (40 + i, 50 + r).
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t i = 0; i < 16; ++i) {
            const uint8_t* p = board_.Pixel(40 + i, height_ - 1 - (50 + r));
            ASSERT_EQ(p[0], static_cast<uint8_t>(2 + i));
            ASSERT_EQ(p[1], static_cast<uint8_t>(height_ - 1 - (3 + r)));
        }

    struct Case {
        const char* name;
        void (*set)();
        void (*reset)();
    } const cases[] = {
        {"blending", [] { glEnable(GL_BLEND); }, [] { glDisable(GL_BLEND); }},
        {"depth test", [] { glEnable(GL_DEPTH_TEST); }, [] { glDisable(GL_DEPTH_TEST); }},
        {"zoom", [] { glPixelZoom(2.0f, 1.0f); }, [] { glPixelZoom(1.0f, 1.0f); }},
        {"red scale", [] { glPixelTransferf(GL_RED_SCALE, 0.5f); }, [] { glPixelTransferf(GL_RED_SCALE, 1.0f); }},
        {"colour mask", [] { glColorMask(1, 1, 0, 1); }, [] { glColorMask(1, 1, 1, 1); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.set();
        glRasterPos2i(40, 50);
        glFinish();
        const size_t blitsBefore = board_.blits();
        glCopyPixels(2, 3, 16, 4, GL_COLOR);
        glFinish();
        EXPECT_EQ(board_.blits(), blitsBefore);
        k.reset();
    }
}

// A bitmap block: the enables cut to the stipple, no culling, the rows in
// the stipple register, one quad over the block's corners in the raster
// colour, then the three registers as they were.
TEST_F(Gen1PixelDraws, BitmapDrawsTheBlockThroughTheStipple) {
    ASSERT_EQ(c()->backend.drawBitmapHw, &gen1DrawBitmap);
    const GLubyte bits[2] = {0xF0, 0x81};  // two rows of 8 pixels, rows of one byte
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const bool fog : {false, true}) {
        SCOPED_TRACE(fog ? "fog" : "no fog");
        if (fog) glEnable(GL_FOG);
        glColor4f(1.0f, 0.5f, 0.25f, 1.0f);
        glRasterPos2i(10, 20);
        glFinish();
        const RegisterShadow before = shadow();
        const size_t mark = board_.submitted();
        glBitmap(8, 2, 0, 0, 0, 0, bits);
        glFinish();
        const Gen1Stream s = board_.SubmittedSince(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        std::vector<uint32_t> enables, rows;
        for (const auto& [reg, value] : s.writes()) {
            if (reg == 0x70E) enables.push_back(value);
            if (reg == 0x733) rows.push_back(value);
        }
        // The state the draw validated may go out first; the block's pair is last.
        ASSERT_GE(enables.size(), 2u) << s.text();
        EXPECT_EQ(enables[enables.size() - 2], (before.enableControl & 0x400002u) | 1);
        EXPECT_EQ(enables.back(), before.enableControl);
        EXPECT_EQ(s.last(0x713), before.setupControl);
        EXPECT_EQ(s.last(0x714), before.setupControl2);
        // The last data row first, each byte's leftmost pixel at the top.
        EXPECT_EQ(rows, (std::vector<uint32_t>{0x81000000u, 0xF0000000u}));
        const Gen1Item* quad = nullptr;
        for (const Gen1Item& i : s.items)
            if (i.kind == Gen1Item::Inline) quad = &i;
        ASSERT_NE(quad, nullptr);
        EXPECT_EQ(quad->format, fog ? 0x80000026u : 0x80000006u);
        EXPECT_EQ(quad->control, 0x40176u);
        const size_t per = fog ? 8 : 7;
        ASSERT_EQ(quad->words.size(), 4 * per);
        // GL rows 20 and 21 are the window's rows height - 22 and height - 21.
        const float xa = 10, xb = 18, ya = static_cast<float>(height_ - 22), yb = static_cast<float>(height_ - 20);
        const float corners[4][2] = {{xa, ya}, {xa, yb}, {xb, ya}, {xb, yb}};
        for (size_t v = 0; v < 4; ++v) {
            EXPECT_EQ(std::bit_cast<float>(quad->words[v * per]), corners[v][0]) << v;
            EXPECT_EQ(std::bit_cast<float>(quad->words[v * per + 1]), corners[v][1]) << v;
            EXPECT_EQ(std::bit_cast<float>(quad->words[v * per + 3]), 1.0f) << v;
            EXPECT_EQ(std::bit_cast<float>(quad->words[v * per + 4]), 0.5f) << v;
        }
        if (fog) glDisable(GL_FOG);
    }
}

// The bitmap borrows the polygon-stipple unit. A stippled polygon drawn
// after it, in the same buffer, is stippled with the GL pattern at the
// window's alignment, whether the stipple was on during the bitmap or is
// turned on after it.
TEST_F(Gen1PixelDraws, PolygonStippleSurvivesABitmap) {
    // Row r of the pattern (bottom row first): r, 0xA5, 0x3C, r ^ 0xFF.
    GLubyte pattern[128];
    for (uint32_t r = 0; r < 32; ++r) {
        pattern[4 * r] = static_cast<GLubyte>(r);
        pattern[4 * r + 1] = 0xA5;
        pattern[4 * r + 2] = 0x3C;
        pattern[4 * r + 3] = static_cast<GLubyte>(r ^ 0xFF);
    }
    // The chip takes the top row first, its bytes from the left.
    std::vector<uint32_t> chipRows;
    for (uint32_t i = 0; i < 32; ++i) {
        const uint32_t r = 31 - i;
        chipRows.push_back(r << 24 | 0xA5u << 16 | 0x3Cu << 8 | (r ^ 0xFF));
    }
    const GLubyte bits[2] = {0xFF, 0xFF};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPolygonStipple(pattern);
    glRasterPos2i(13, 21);  // an alignment of the bitmap's own: 19 and 11 from the corner
    glFinish();
    // The unit's rows and control words as each draw finds them.
    struct Unit {
        std::vector<uint32_t> rows;
        uint32_t control[2] = {};
    };
    uint32_t windowControl = 0;  // the second control word before any bitmap
    for (const bool onDuringBitmap : {true, false}) {
        SCOPED_TRACE(onDuringBitmap ? "stipple on during the bitmap" : "stipple turned on after it");
        const size_t mark = board_.submitted();
        if (onDuringBitmap) glEnable(GL_POLYGON_STIPPLE);
        glRecti(0, 0, 1, 1);
        glBitmap(8, 2, 0, 0, 0, 0, bits);
        if (!onDuringBitmap) glEnable(GL_POLYGON_STIPPLE);
        glRecti(20, 20, 60, 60);
        glFinish();
        glDisable(GL_POLYGON_STIPPLE);
        // (The rectangles' vertices lie in streams this decode does not
        // map; only the state each draw finds matters here.)
        const Gen1Stream s = board_.SubmittedSince(mark);
        Unit unit;
        std::vector<Unit> before, after;
        bool bitmapSeen = false;
        for (const Gen1Item& i : s.items) {
            if (i.kind == Gen1Item::Write) {
                if (i.reg == 0x733) {
                    unit.rows.push_back(i.value);
                    if (unit.rows.size() > 32) unit.rows.erase(unit.rows.begin());
                }
                if (i.reg == 0x731 || i.reg == 0x732) unit.control[i.reg - 0x731] = i.value;
                continue;
            }
            if (i.kind != Gen1Item::Draw && i.kind != Gen1Item::Inline) continue;
            if (i.kind == Gen1Item::Inline && i.control == 0x40176u) {
                bitmapSeen = true;
                continue;
            }
            (bitmapSeen ? after : before).push_back(unit);
        }
        ASSERT_TRUE(bitmapSeen) << s.text();
        ASSERT_FALSE(after.empty()) << s.text();
        if (onDuringBitmap) {
            ASSERT_FALSE(before.empty()) << s.text();
            EXPECT_EQ(before.back().rows, chipRows) << s.text();
            windowControl = before.back().control[1];
        }
        EXPECT_EQ(after.back().rows, chipRows) << s.text();
        EXPECT_EQ(after.back().control[1], windowControl) << "the window's alignment, not the bitmap's";
    }
}

}  // namespace

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;

// glCopyPixels that the copy word leaves to the read-buffer copy (here: a
// logic op of GL_COPY, which changes no pixel) on a linear surface whose
// memory is the board's.
class Gen1CopyFromReadBuffer : public Gen1PixelDraws {
protected:
    void SetUp() override {
        Gen1PixelDraws::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(c()->backend.readPixels, &gen1ReadPixelsFast);
        ASSERT_EQ(c()->backend.readPixelsRect, &gen1ReadPixelsRect);
        surface_->tiling = 0;
        Refill();
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_COPY);
    }
    void Refill() {
        board_.FillSurface(kSurfaceGpu, width_, height_);
    }
    // The surface's bytes with GL rectangle (sx, sy, w, h) copied to (dx, dy).
    std::vector<uint8_t> Copied(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
        Refill();
        const std::vector<uint8_t> fill = board_.Snapshot();
        std::vector<uint8_t> image = fill;
        const size_t pitch = static_cast<size_t>(width_) * 4;
        for (int32_t r = 0; r < h; ++r)
            for (int32_t i = 0; i < w; ++i) {
                const size_t from = static_cast<size_t>(height_ - 1 - (sy + r)) * pitch + static_cast<size_t>(sx + i) * 4;
                const size_t to = static_cast<size_t>(height_ - 1 - (dy + r)) * pitch + static_cast<size_t>(dx + i) * 4;
                std::memcpy(&image[to], &fill[from], 4);
            }
        return image;
    }
    static uint32_t Pair16(int32_t high, int32_t low) {
        return static_cast<uint32_t>(high) << 16 | static_cast<uint32_t>(low);
    }
};

// One blit of the offset-pitch form per copy moves exactly the clipped
// rectangle, whatever the clipping at the window's edges or the window's
// place on the screen (640 x 480 here). Expected rectangles by hand: a
// source starting at (-3, -2) loses 3 columns and 2 rows and its
// destination moves by as much; one at (632, 478) keeps 8 x 2; a raster
// position of (634, 477) keeps 6 x 3 of the destination.
TEST_F(Gen1CopyFromReadBuffer, OneBlitMovesTheClippedRectangle) {
    ASSERT_EQ(width_, 640);
    ASSERT_EQ(height_, 480);
    struct Case {
        const char* name;
        int32_t rasterX, rasterY, x, y;
        int windowX, windowY;
        int32_t sx, sy, dx, dy, w, h;  // what is copied, in GL coordinates
    } const cases[] = {
        {"inside the window", 40, 50, 2, 3, 0, 0, 2, 3, 40, 50, 16, 4},
        {"source over the left and bottom edges", 40, 50, -3, -2, 0, 0, 0, 0, 43, 52, 13, 2},
        {"source over the right and top edges", 10, 10, 632, 478, 0, 0, 632, 478, 10, 10, 8, 2},
        {"destination over the right and top edges", 634, 477, 2, 3, 0, 0, 2, 3, 634, 477, 6, 3},
        {"window partly off the screen", 40, 50, 2, 3, -100, -60, 2, 3, 40, 50, 16, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(MoveWindow(window_, k.windowX, k.windowY, 640, 480, FALSE));
        const std::vector<uint8_t> expected = Copied(k.sx, k.sy, k.dx, k.dy, k.w, k.h);
        Refill();
        glRasterPos2i(k.rasterX, k.rasterY);
        glFinish();
        const size_t blits = board_.blits();
        glCopyPixels(k.x, k.y, 16, 4, GL_COLOR);
        glFinish();
        EXPECT_EQ(board_.blits(), blits + 1);
        const std::vector<uint8_t> got = board_.Snapshot();
        ASSERT_EQ(got.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < got.size(); ++i) differing += got[i] != expected[i];
        EXPECT_EQ(differing, 0u);
    }
    ASSERT_TRUE(MoveWindow(window_, 0, 0, 640, 480, FALSE));
    EXPECT_EQ(board_.unresolved(), 0u);
}

// The blit's words for a copy inside the window: the source's format code
// 6 in the control, both surfaces as offset-pitch words (2,560-byte rows:
// 40 units; offset 0x30000000: 0xC0000 kilobytes), GL rows 3-6 as window
// rows height - 7 onwards and the raster row 50 as height - 54.
TEST_F(Gen1CopyFromReadBuffer, BlitWordsNameBothSurfacesByOffsetAndPitch) {
    glRasterPos2i(40, 50);
    glFinish();
    const size_t mark = board_.submitted();
    glCopyPixels(2, 3, 16, 4, GL_COLOR);
    glFinish();
    const Gen1Stream s = board_.SubmittedSince(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    EXPECT_EQ(s.last(0x51B), 0x52CC36FBu);
    EXPECT_EQ(s.last(0x50A), 0x0A0C0000u);
    EXPECT_EQ(s.last(0x50B), 0x0A0C0000u);
    const auto blits = Packets(s, 0x1B);
    ASSERT_EQ(blits.size(), 1u) << s.text();
    EXPECT_EQ(blits[0]->words, (std::vector<uint32_t>{Pair16(2, height_ - 7), Pair16(40, height_ - 54), Pair16(16, 4)}));
}

// What would change a pixel between the buffers, or what the offset-pitch
// words cannot name, stays with the general path: no blit goes out.
TEST_F(Gen1CopyFromReadBuffer, WhatTheBlitCannotDoStaysWithTheGeneralPath) {
    struct Case {
        const char* name;
        void (*set)(DrawableBuffer* surface);
        void (*reset)(DrawableBuffer* surface);
    } const cases[] = {
        {"logic op other than copy", [](DrawableBuffer*) { glLogicOp(GL_XOR); },
         [](DrawableBuffer*) { glLogicOp(GL_COPY); }},
        {"blending", [](DrawableBuffer*) { glEnable(GL_BLEND); }, [](DrawableBuffer*) { glDisable(GL_BLEND); }},
        {"alpha test", [](DrawableBuffer*) { glEnable(GL_ALPHA_TEST); },
         [](DrawableBuffer*) { glDisable(GL_ALPHA_TEST); }},
        {"depth test", [](DrawableBuffer*) { glEnable(GL_DEPTH_TEST); },
         [](DrawableBuffer*) { glDisable(GL_DEPTH_TEST); }},
        {"stencil test", [](DrawableBuffer*) { glEnable(GL_STENCIL_TEST); },
         [](DrawableBuffer*) { glDisable(GL_STENCIL_TEST); }},
        {"zoom 2", [](DrawableBuffer*) { glPixelZoom(2.0f, 1.0f); },
         [](DrawableBuffer*) { glPixelZoom(1.0f, 1.0f); }},
        {"pitch not in 64-byte units", [](DrawableBuffer* s) { s->pitchBytes += 32; },
         [](DrawableBuffer* s) { s->pitchBytes -= 32; }},
        {"offset not in kilobytes", [](DrawableBuffer* s) { s->gpuOffset += 256; },
         [](DrawableBuffer* s) { s->gpuOffset -= 256; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.set(surface_);
        glRasterPos2i(40, 50);
        glFinish();
        const size_t mark = board_.submitted();
        glCopyPixels(2, 3, 16, 4, GL_COLOR);
        glFinish();
        const Gen1Stream s = board_.SubmittedSince(mark);
        EXPECT_TRUE(Packets(s, 0x1B).empty()) << s.text();
        k.reset(surface_);
    }
    // Rectangles that overlap in one buffer.
    glRasterPos2i(4, 4);
    glFinish();
    const size_t blits = board_.blits();
    glCopyPixels(2, 3, 16, 4, GL_COLOR);
    glFinish();
    EXPECT_EQ(board_.blits(), blits);
}

// Rows a zoom of -1 turns over go as the textured copy of the read-buffer
// rectangle: GL rows 3-6 (window rows height - 7 to height - 4) land on GL
// rows 49 down to 46 (window rows height - 50 to height - 47), the source
// sampled bottom-up; the registers it changed are put back and the buffer
// goes out at once.
TEST_F(Gen1CopyFromReadBuffer, TurnedOverRowsGoAsTheTexturedCopy) {
    glPixelZoom(1.0f, -1.0f);
    glRasterPos2i(40, 50);
    glFinish();
    const RegisterShadow before = shadow();
    const size_t mark = board_.submitted();
    const size_t submits = fake().count(kQsSubmitBuffer);
    glCopyPixels(2, 3, 16, 4, GL_COLOR);
    EXPECT_GT(fake().count(kQsSubmitBuffer), submits) << "flushed by the copy itself";
    glFinish();
    glPixelZoom(1.0f, 1.0f);
    const Gen1Stream s = board_.SubmittedSince(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    EXPECT_TRUE(Packets(s, 0x1B).empty());
    std::vector<uint32_t> unitWord1;
    for (const auto& [reg, value] : s.writes())
        if (reg == 0x715) unitWord1.push_back(value);
    ASSERT_GE(unitWord1.size(), 2u) << s.text();
    EXPECT_EQ(unitWord1[unitWord1.size() - 2], 0x19000003u) << "sampled flipped";
    EXPECT_EQ(unitWord1.back(), before.unit[0][0]);
    EXPECT_EQ(s.last(0x70E), before.enableControl);
    const Gen1Item* quad = nullptr;
    for (const Gen1Item& i : s.items)
        if (i.kind == Gen1Item::Inline && i.format == 0x80000080u) quad = &i;
    ASSERT_NE(quad, nullptr) << s.text();
    EXPECT_EQ(quad->control, 0x40136u);
    ASSERT_EQ(quad->words.size(), 20u);
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    const float x0 = 40, x1 = 56, y0 = h - 50, y1 = h - 46;
    const float s0 = 2 / w, s1 = 18 / w, t0 = (h - 3) / h, t1 = (h - 7) / h;
    const float corners[4][4] = {{x0, y0, s0, t0}, {x1, y0, s1, t0}, {x1, y1, s1, t1}, {x0, y1, s0, t1}};
    for (size_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(std::bit_cast<float>(quad->words[v * 5]), corners[v][0]);
        EXPECT_EQ(std::bit_cast<float>(quad->words[v * 5 + 1]), corners[v][1]);
        EXPECT_FLOAT_EQ(std::bit_cast<float>(quad->words[v * 5 + 3]), corners[v][2]);
        EXPECT_FLOAT_EQ(std::bit_cast<float>(quad->words[v * 5 + 4]), corners[v][3]);
    }
}

}  // namespace
