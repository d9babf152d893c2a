#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/display_services.h"
#include "include/kvl_escape.h"
#include "include/rqm_records.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/icd_entry.h"
#include "opengl/shell/overlay.h"
#include "opengl/shell/tests/drawable_fixture.h"
#include "opengl/tests/overlay_window_fixture.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"

namespace {

using hlxtest::EscapeCall;

constexpr uint32_t kErrorBase = 0xC0070000u;

// A window whose format has one overlay plane, with the display driver
// offering the plane (0x400500-0x400503 answered as it does).
class OverlayPlane : public hlxtest::DrawableTest {
protected:
    void SetUp() override {
        DrawableTest::SetUp();
        fake().overlayPlane = true;
        overlayFormat_ = FirstOverlayFormat(dc_);
        ASSERT_NE(overlayFormat_, 0) << "the format list has an overlay pass on a single display";
    }
    void TearDown() override {
        for (auto& [window, dc] : extraWindows_) {
            ReleaseDC(window, dc);
            DestroyWindow(window);
        }
        DrawableTest::TearDown();
    }
    static int FirstOverlayFormat(HDC dc) {
        PixelFormatDescriptor pfd{};
        const int count = DrvDescribePixelFormat(dc, 1, sizeof pfd, &pfd);
        for (int i = 1; i <= count; ++i)
            if (DrvDescribePixelFormat(dc, i, sizeof pfd, &pfd) && pfd.bReserved == 1 &&
                (pfd.dwFlags & PFD_DOUBLEBUFFER))
                return i;
        return 0;
    }
    bool SetFormat(HDC dc, int index) { return DrvSetPixelFormat(dc, index) == TRUE; }
    HDC AnotherWindow() {
        HWND w = CreateWindowExA(0, "CtxTest", "", WS_POPUP, 100, 100, 64, 64, 0, 0, 0, nullptr);
        HDC dc = GetDC(w);
        extraWindows_.push_back({w, dc});
        return dc;
    }
    std::vector<EscapeCall> callsOf(uint32_t function) {
        std::vector<EscapeCall> out;
        for (const EscapeCall& c : fake().calls())
            if (c.function == function) out.push_back(c);
        return out;
    }
    DrawableRecord* drawable(HDC dc) { return icdFindDrawable(dc, WindowFromDC(dc)); }

    int overlayFormat_ = 0;
    std::vector<std::pair<HWND, HDC>> extraWindows_;
};

// The plane is the process's: one allocation and three describes for the
// first overlay drawable, in the order the display driver's reply lists
// them first, third, second (the shown surface, client buffer 1, client
// buffer 2); a second drawable finds it set up; the last drawable's
// release gives it back once.
TEST_F(OverlayPlane, FirstOverlayDrawableSetsUpThePlaneAndTheLastGivesItBack) {
    HDC second = AnotherWindow();
    fake().clear();
    ASSERT_TRUE(SetFormat(dc_, overlayFormat_));
    EXPECT_EQ(callsOf(kDsOverlaySurfaces).size(), 1u);
    const uint32_t surface = fake().overlayBlock(0), client1 = fake().overlayBlock(1), client2 = fake().overlayBlock(2);
    std::vector<uint32_t> described;
    for (const EscapeCall& c : callsOf(kQsMemQueryBlock)) {
        const uint32_t block = c.inputAs<rqm::RqmBlockOp>(16).block;
        if (block == surface || block == client1 || block == client2) described.push_back(block);
    }
    EXPECT_EQ(described, (std::vector<uint32_t>{surface, client1, client2}));
    ASSERT_NE(drawable(dc_), nullptr);
    EXPECT_EQ(drawable(dc_)->hasOverlay, 1);
    const OverlayPlaneBuffers* plane = icdOverlayPlaneBuffers();
    EXPECT_EQ(plane->setUpWord, surface);
    EXPECT_EQ(plane->buffers[kOverlaySurface].surfaceKind, 4) << "the shown surface is 5:6:5";
    EXPECT_EQ(plane->buffers[kOverlaySurface].bitsPerPixel, 16);
    EXPECT_EQ(plane->buffers[kOverlayFront].memoryHandle, client2) << "the reply's second record is the front";
    EXPECT_EQ(plane->buffers[kOverlayBack].memoryHandle, client1);
    EXPECT_EQ(plane->buffers[kOverlayBack].bitsPerPixel, 8);

    ASSERT_TRUE(SetFormat(second, overlayFormat_));
    EXPECT_EQ(callsOf(kDsOverlaySurfaces).size(), 1u) << "the second drawable finds the plane set up";
    EXPECT_EQ(drawable(second)->hasOverlay, 1);

    fake().clear();
    EXPECT_TRUE(icdReleaseDrawable(drawable(second)));
    EXPECT_EQ(callsOf(kDsReleaseOverlay).size(), 0u) << "another drawable still lives";
    EXPECT_TRUE(icdReleaseDrawable(drawable(dc_)));
    EXPECT_EQ(callsOf(kDsReleaseOverlay).size(), 1u);
    EXPECT_EQ(fake().overlayReferences(), 0u);
    EXPECT_EQ(plane->setUpWord, 0u);
    EXPECT_EQ(fake().block(surface), nullptr);
}

TEST_F(OverlayPlane, AnOverlayFormatIsRefusedWhenTheDisplayHasNoPlane) {
    fake().overlayPlane = false;
    EXPECT_FALSE(SetFormat(dc_, overlayFormat_));
    EXPECT_EQ(icdOverlayPlaneBuffers()->setUpWord, 0u);
    EXPECT_EQ(drawable(dc_), nullptr) << "the drawable made for the refused format went with it";
    EXPECT_EQ(callsOf(kDsReleaseOverlay).size(), 0u) << "a plane never set up is not given back";
}

// A window whose overlay format was refused is free for another format:
// the refused one is not left set, and the drawable made for it goes, so
// the next format's drawable is made for that format.
TEST_F(OverlayPlane, ARefusedOverlayFormatLeavesTheWindowFreeForAnother) {
    fake().overlayPlane = false;
    int plain = 0;
    PixelFormatDescriptor pfd{};
    for (int i = 1; !plain && DrvDescribePixelFormat(dc_, i, sizeof pfd, &pfd); ++i)
        if (pfd.bReserved == 0 && (pfd.dwFlags & PFD_DOUBLEBUFFER) && pfd.iPixelType == PFD_TYPE_RGBA) plain = i;
    ASSERT_NE(plain, 0);
    EXPECT_FALSE(SetFormat(dc_, overlayFormat_));
    EXPECT_TRUE(SetFormat(dc_, plain));
    ASSERT_NE(drawable(dc_), nullptr);
    EXPECT_EQ(drawable(dc_)->pixelFormat, plain);
    EXPECT_EQ(drawable(dc_)->priv.modes->layerCountsByte, 0) << "the drawable is the plain format's";
    EXPECT_FALSE(icdIsLayeredDrawable(drawable(dc_)));
    EXPECT_FALSE(SetFormat(dc_, plain)) << "a format once set stays";
}

// The plane is filled only when all three of its surfaces were described:
// a surface the display driver no longer has (answer 1) refuses the
// format, another failing answer leaves the plane unfilled; neither fills
// a buffer from a reply that never came.
TEST_F(OverlayPlane, APlaneSurfaceNotDescribedFillsNothing) {
    struct Row {
        int failing;  // the plane's block whose describe fails
        uint32_t answer;
        bool formatSet;
    };
    const Row kRows[] = {
        {0, 1, false},  // the shown surface, described first, gone
        {1, 1, false},  // the front, described last
        {0, 5, true},
        {2, 5, true},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << "block " << r.failing << " answer " << r.answer);
        HDC dc = AnotherWindow();
        fake().setOverride(kQsMemQueryBlock, [this, r](const EscapeCall& c, void*, int) -> std::optional<int> {
            const auto op = c.inputAs<rqm::RqmBlockOp>(16);
            if (op.block == 0 || op.block != fake().overlayBlock(r.failing)) return std::nullopt;
            return static_cast<int>(r.answer ^ kQsResultXor);
        });
        EXPECT_EQ(SetFormat(dc, overlayFormat_), r.formatSet);
        fake().setOverride(kQsMemQueryBlock, [](const EscapeCall&, void*, int) -> std::optional<int> { return std::nullopt; });
        const OverlayPlaneBuffers* plane = icdOverlayPlaneBuffers();
        EXPECT_EQ(plane->setUpWord, 0u);
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(plane->buffers[b].address2, nullptr) << b;
            EXPECT_EQ(plane->buffers[b].present, 0) << b;
        }
        if (DrawableRecord* d = drawable(dc)) icdReleaseDrawable(d);
    }
}

// The display driver keeps the plane's blocks in a heap of its own, so the
// drawable's heap answers "no such block" (103). The plane's buffer then
// takes the display driver's record, placed in the process where the
// screen's place puts it: the screen's address moved by the difference of
// the two GPU offsets, both inside the local video memory the heap reports.
// Where that cannot be shown, the buffer gets no place.
TEST_F(OverlayPlane, APlaneBlockOfTheDisplayDriversHeapIsPlacedThroughTheScreen) {
    constexpr uint32_t kShift = 0x3000;  // the screen lies this far below the block
    struct Row {
        const char* what;
        bool screenDescribed;
        uint32_t localLowBelow;  // local memory starts this far below the block
        uint32_t localBytes;
        bool placed;
    };
    const Row kRows[] = {
        {"both in local memory", true, kShift, 0x4000000, true},
        {"the block past the local memory's end", true, kShift, kShift + 0x10, false},
        {"the screen below the local memory", true, kShift - 0x10, 0x4000000, false},
        {"the screen not described", false, kShift, 0x4000000, false},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        HDC dc = AnotherWindow();
        // The plane's front (the display driver's second client buffer) is
        // the one its own heap holds; the others describe as usual.
        fake().setOverride(kQsMemQueryBlock, [this, r](const EscapeCall& c, void* out, int) -> std::optional<int> {
            const auto op = c.inputAs<rqm::RqmBlockOp>(16);
            const auto* front = fake().block(fake().overlayBlock(2));
            if (op.block == fake().overlayBlock(2) && front) return static_cast<int>(103 ^ kQsResultXor);
            if (op.block != 0 || !front) return std::nullopt;
            if (!r.screenDescribed) return static_cast<int>(5 ^ kQsResultXor);
            auto* screen = static_cast<rqm::RqmBlockDescription*>(out);
            *screen = rqm::RqmBlockDescription{};
            screen->size = sizeof *screen;
            screen->flags = 0x1;
            screen->width = 1280;
            screen->height = 1024;
            screen->bpp = 32;
            screen->pitch = 5120;
            screen->gpu = front->reply.gpu - kShift;
            screen->clientAddress = front->reply.clientAddress - kShift;
            return static_cast<int>(kQsResultXor);
        });
        fake().setOverride(kQsMemQueryHeaps, [this, r](const EscapeCall&, void* out, int size) -> std::optional<int> {
            const auto* front = fake().block(fake().overlayBlock(2));
            if (size != 208 || !out || !front) return std::nullopt;
            rqm::RqmPoolDescription pools{};
            pools.size = 208;
            pools.localGpu = front->reply.gpu - r.localLowBelow;
            pools.localTotal = r.localBytes;
            std::memcpy(out, &pools, sizeof pools);
            return static_cast<int>(kQsResultXor);
        });
        EXPECT_TRUE(SetFormat(dc, overlayFormat_));
        fake().clearOverrides();
        const OverlayPlaneBuffers* plane = icdOverlayPlaneBuffers();
        const auto* front = fake().block(fake().overlayBlock(2));
        ASSERT_NE(front, nullptr);
        const DrawableBuffer& b = plane->buffers[kOverlayFront];
        if (r.placed) {
            EXPECT_NE(plane->setUpWord, 0u);
            EXPECT_EQ(b.address2, Ulong32ToPtr<uint8_t>(front->reply.clientAddress));
            EXPECT_EQ(b.memoryHandle, fake().overlayBlock(2));
            EXPECT_EQ(b.gpuOffset, front->reply.gpu);
            EXPECT_EQ(b.present, 1);
        } else {
            EXPECT_EQ(plane->setUpWord, 0u);
            EXPECT_EQ(b.address2, nullptr);
            EXPECT_EQ(b.present, 0);
        }
        if (DrawableRecord* d = drawable(dc)) icdReleaseDrawable(d);
    }
}

// Swapping the overlay plane never flips pages: the plane's back goes to
// the shown 16-bit surface (blitRectAlt), then into the plane's front
// (copyRect), both over the window's place on the screen.
TEST_F(OverlayPlane, OverlaySwapCopiesThePlaneAndDoesNotFlip) {
    MoveWindow(window_, 16, 8, 64, 32, FALSE);
    ASSERT_TRUE(SetFormat(dc_, overlayFormat_));
    record_.drawable = drawable(dc_);
    ASSERT_NE(record_.drawable, nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& p = priv();
    ASSERT_EQ(p.overlayBuffers[1].present, 1) << "the plane's back shows through the drawable";
    EXPECT_EQ(p.overlayBuffers[1].surfaceKind, 9);
    EXPECT_EQ(p.overlayBuffers[1].memoryHandle, icdOverlayPlaneBuffers()->buffers[kOverlayBack].memoryHandle);

    hlxtest::RecordingGeneration gen(&p, true);
    p.flipNext = p.flipEnabled = 1;
    EXPECT_EQ(DrvSwapLayerBuffers(dc_, 0x2), TRUE);
    EXPECT_EQ(gen.flips, 0);
    ASSERT_EQ(gen.copies.size(), 2u);
    const auto& shown = icdOverlayPlaneBuffers()->buffers[kOverlaySurface];
    EXPECT_STREQ(gen.copies[0].op, "blitRectAlt");
    EXPECT_EQ(gen.copies[0].source.gpuOffset, p.overlayBuffers[1].gpuOffset);
    EXPECT_EQ(gen.copies[0].destination.gpuOffset, shown.gpuOffset);
    EXPECT_EQ(gen.copies[0].flags, 0u);
    const RECT window{16, 8, 80, 40};
    for (const auto& c : gen.copies) {
        EXPECT_EQ(c.source.rect.left, window.left);
        EXPECT_EQ(c.source.rect.bottom, window.bottom);
    }
    EXPECT_EQ(gen.copies[0].destination.rect.right, window.right);
    EXPECT_STREQ(gen.copies[1].op, "copyRect");
    EXPECT_EQ(gen.copies[1].destination.gpuOffset, p.overlayBuffers[0].gpuOffset);
    EXPECT_EQ(record_.drawable->overlaySwap, 0) << "the swap's own overlay mark is taken back";
}

// A generation's copy emitter as the flush calls it: what it was asked to
// copy, and two words of its own in the batch.
struct RecordedCopy {
    SurfaceDesc source, destination;
};
std::vector<RecordedCopy> g_emitted;
constexpr uint32_t kEmittedWord = 0xB1170000u;
uint32_t* RecordCopy(DrawablePrivate*, uint32_t* cursor, const SurfaceDesc* source, const SurfaceDesc* destination) {
    g_emitted.push_back({*source, *destination});
    *cursor++ = kEmittedWord;
    *cursor++ = kEmittedWord + 1;
    return cursor;
}

// A layer context drawing into the plane's front ends each batch with the
// copy of the plane's front into the shown surface over the window; its
// back, the main plane's contexts and a drawable not swapping its overlay
// add nothing.
TEST_F(OverlayPlane, ALayerContextsFrontBatchEndsWithThePlanesCopy) {
    MoveWindow(window_, 16, 8, 64, 32, FALSE);
    ASSERT_TRUE(SetFormat(dc_, overlayFormat_));
    record_.drawable = drawable(dc_);
    ASSERT_NE(record_.drawable, nullptr);
    ASSERT_TRUE(Size());
    ASSERT_TRUE(Build());
    context()->backend.emitFullState = [](GLContext*) {};
    ASSERT_TRUE(MakeCurrent());
    DrawablePrivate& p = priv();
    ASSERT_EQ(p.overlayBuffers[0].present, 1);
    p.blitEmitter = &RecordCopy;
    const DrawableBuffer& shown = icdOverlayPlaneBuffers()->buffers[kOverlaySurface];

    struct Row {
        const char* name;
        uint8_t layer, overlaySwap;
        GLenum drawBuffer;
        bool copies;
    };
    const Row kRows[] = {
        {"layer context, front", 1, 1, GL_FRONT, true},
        {"layer context, front and back", 1, 1, GL_FRONT_AND_BACK, true},
        {"layer context, back", 1, 1, GL_BACK, false},
        {"main plane context, front", 0, 1, GL_FRONT, false},
        {"drawable not swapping its overlay", 1, 0, GL_FRONT, false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        context()->layerContext = row.layer;
        record_.drawable->overlaySwap = row.overlaySwap;
        context()->drawBuffer = row.drawBuffer;
        g_emitted.clear();
        fake().clear();
        *context()->cb.cursor++ = 0x5E000000u;
        icdFlushCommandBuffer(context());
        std::vector<uint32_t> bytes;
        for (const EscapeCall& c : fake().calls())
            if (c.function == kQsSubmitBuffer) bytes.push_back(c.inputAs<QsRequest>(sizeof(EscapeHeader)).bytes);
        // One word drawn, the copy's two when there is one, and the two-word close.
        EXPECT_EQ(bytes, std::vector<uint32_t>{4u * (row.copies ? 3 : 1) + 8});
        ASSERT_EQ(g_emitted.size(), row.copies ? 1u : 0u);
        if (!row.copies) continue;
        const RecordedCopy& c = g_emitted[0];
        EXPECT_EQ(c.source.gpuOffset, p.overlayBuffers[0].gpuOffset);
        EXPECT_EQ(c.destination.gpuOffset, shown.gpuOffset);
        const RECT window{16, 8, 80, 40};
        for (const RECT& r : {c.source.rect, c.destination.rect}) {
            EXPECT_EQ(r.left, window.left);
            EXPECT_EQ(r.top, window.top);
            EXPECT_EQ(r.right, window.right);
            EXPECT_EQ(r.bottom, window.bottom);
        }
    }
    context()->layerContext = 0;
    context()->drawBuffer = GL_BACK;
    p.blitEmitter = nullptr;
}

// The display driver keys the plane to the window: a resize sends the
// window's rectangle with the update flags 0x5000.
TEST_F(OverlayPlane, AResizeSendsTheWindowRectangle) {
    MoveWindow(window_, 16, 8, 64, 32, FALSE);
    ASSERT_TRUE(SetFormat(dc_, overlayFormat_));
    record_.drawable = drawable(dc_);
    fake().clear();
    ASSERT_TRUE(Size());
    auto updates = callsOf(kDsOverlayWindow);
    ASSERT_EQ(updates.size(), 1u);
    const auto request = updates[0].inputAs<dsvc::OverlayUpdateRequest>(16);
    EXPECT_EQ(request.size, 32u);
    EXPECT_EQ(request.flags, 0x5000u);
    EXPECT_EQ(request.left, 16);
    EXPECT_EQ(request.top, 8);
    EXPECT_EQ(request.right, 80);
    EXPECT_EQ(request.bottom, 40);

    fake().clear();
    ASSERT_TRUE(Size());
    EXPECT_TRUE(callsOf(kDsOverlayWindow).empty()) << "an unchanged window sends nothing";
}

// The layer entry points as an application reaches them: the driver loaded
// behind the system library, the window's format one with an overlay plane.
class LayerContext : public hlxtest::OverlayWindowTest {
protected:
    hlxtest::FakeEscapeService& fake() { return fake_; }
    size_t palettesSent() {
        size_t n = 0;
        for (const EscapeCall& c : fake_.calls()) n += c.code == kEscOpenGLCommand && c.function == kGlCmdLayerPalette;
        return n;
    }
    // Every byte the main plane could show for the window: its place on the
    // screen and the private back buffer's storage.
    std::vector<uint32_t> mainPlane() {
        std::vector<uint32_t> out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) out.push_back(screenPixel(kLeft + x, kTop + y));
        for (uint32_t id = 1; id < 0x10000; ++id) {
            const auto* b = fake_.block(id);
            if (!b || id == fake_.overlayBlock(1) || id == fake_.overlayBlock(2) || b->request.width != kWidth) continue;
            const uint8_t* base = Ulong32ToPtr<uint8_t>(b->reply.clientAddress);
            for (uint32_t i = 0; i < b->reply.pitch * b->request.height; i += 4) {
                uint32_t v = 0;
                std::memcpy(&v, base + i, 4);
                out.push_back(v);
            }
        }
        return out;
    }
};

// A layer-1 context of a window whose drawable has no overlay plane (here:
// the window's last context took the drawable with it) fails with the
// window system's bare error.
TEST_F(LayerContext, WithoutTheDrawablesPlaneFails) {
    const HGLRC main = wglCreateContext(dc_);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(wglDeleteContext(main));
    SetLastError(0);
    EXPECT_EQ(wglCreateLayerContext(dc_, 1), 0u);
    EXPECT_EQ(GetLastError(), kErrorBase);
}

// The layer's description replaces the main plane's colour: the context is
// colour index with 8 bits, and the plane's palette starts as black and
// white, realised (sent) once, between the transparent key entries.
TEST_F(LayerContext, IsColourIndexWithTheRealisedDefaultPalette) {
    fake().clear();
    const HGLRC layer = wglCreateLayerContext(dc_, 1);
    ASSERT_NE(layer, 0u);

    uint32_t entries[4] = {};
    EXPECT_EQ(platform::OpenGlCurrentDriver()->getLayerPaletteEntries(dc_, 1, 0, 4, entries), 4);
    const uint32_t expected[4] = {0x00FF00FF, 0x000000, 0xFFFFFF, 0x00FF00FF};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(entries[i], expected[i]) << i;
    EXPECT_EQ(palettesSent(), 1u);

    ASSERT_TRUE(wglMakeCurrent(dc_, layer));
    GLboolean indexMode = GL_FALSE, rgbaMode = GL_TRUE;
    GLint indexBits = 0;
    glGetBooleanv(GL_INDEX_MODE, &indexMode);
    glGetBooleanv(GL_RGBA_MODE, &rgbaMode);
    glGetIntegerv(GL_INDEX_BITS, &indexBits);
    EXPECT_EQ(indexMode, GL_TRUE);
    EXPECT_EQ(rgbaMode, GL_FALSE);
    EXPECT_EQ(indexBits, 8);

    // A second layer context finds the palette set: nothing is sent again.
    fake().clear();
    const HGLRC again = wglCreateLayerContext(dc_, 1);
    EXPECT_NE(again, 0u);
    EXPECT_EQ(palettesSent(), 0u);
    wglMakeCurrent(0, 0);
    wglDeleteContext(again);
    wglDeleteContext(layer);
}

// A layer context draws into the overlay plane: its back buffer (the
// display driver's first client buffer) and its front (the second), at the
// window's place on the screen; the main plane's screen and back buffer
// keep what the main context drew.
TEST_F(LayerContext, DrawsIntoTheOverlayPlaneAndLeavesTheMainPlaneAlone) {
    const HGLRC main = wglCreateContext(dc_);
    const HGLRC layer = wglCreateLayerContext(dc_, 1);
    ASSERT_NE(main, 0u);
    ASSERT_NE(layer, 0u);
    ASSERT_TRUE(wglMakeCurrent(dc_, main));
    glClearColor(0.0f, 0.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawBuffer(GL_FRONT);
    glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    ASSERT_TRUE(wglMakeCurrent(0, 0));
    const std::vector<uint32_t> before = mainPlane();

    ASSERT_TRUE(wglMakeCurrent(dc_, layer));
    glDisable(GL_DITHER);
    glClearIndex(5.0f);
    glClear(GL_COLOR_BUFFER_BIT);  // the double-buffered plane draws into its back
    // A triangle over the window's lower left half, in index 9.
    glIndexi(9);
    glBegin(GL_TRIANGLES);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glDrawBuffer(GL_FRONT);
    glClearIndex(7.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    ASSERT_TRUE(wglMakeCurrent(0, 0));

    constexpr int kBack = 1, kFront = 2;
    // Window rows run down from the top: the lower left corner is the last row.
    EXPECT_EQ(overlayPixel(kBack, kLeft + 2, kTop + kHeight - 3), 9u) << "under the triangle";
    EXPECT_EQ(overlayPixel(kBack, kLeft + kWidth - 3, kTop + 2), 5u) << "the clear, above the triangle";
    EXPECT_EQ(overlayPixel(kFront, kLeft + 2, kTop + kHeight - 3), 7u);
    EXPECT_EQ(overlayPixel(kFront, kLeft + kWidth - 1, kTop), 7u);
    // Outside the window the plane is untouched.
    EXPECT_EQ(overlayPixel(kBack, kLeft - 1, kTop), 0u);
    EXPECT_EQ(overlayPixel(kFront, kLeft + kWidth, kTop + kHeight - 1), 0u);
    EXPECT_EQ(overlayPixel(kFront, kLeft, kTop + kHeight), 0u);
    EXPECT_TRUE(mainPlane() == before) << "the main plane keeps what its context drew";
    wglDeleteContext(layer);
    wglDeleteContext(main);
}

}  // namespace

namespace {

// The display driver hands out the plane but none of its blocks can be
// described (an answer that neither is "gone" nor succeeds: the set-up
// stays true with the buffers unfilled), so a layer context's buffers have
// no storage. Everything it draws is dropped and everything it reads is 0.
class LayerContextWithoutStorage : public hlxtest::OverlayWindowTest {
protected:
    void SetUp() override {
        fake_.setOverride(kQsMemQueryBlock, [this](const EscapeCall& c, void*, int) -> std::optional<int> {
            const auto op = c.inputAs<rqm::RqmBlockOp>(16);
            for (int i = 0; i < 3; ++i)
                if (op.block != 0 && op.block == fake_.overlayBlock(i)) return static_cast<int>(5 ^ kQsResultXor);
            return std::nullopt;
        });
        OverlayWindowTest::SetUp();
    }
};

TEST_F(LayerContextWithoutStorage, ReadsZeroAndDrawsNothingInEitherBuffer) {
    ASSERT_EQ(icdOverlayPlaneBuffers()->setUpWord, 0u);
    const HGLRC layer = wglCreateLayerContext(dc_, 1);
    ASSERT_NE(layer, 0u);
    ASSERT_TRUE(wglMakeCurrent(dc_, layer));
    struct Row {
        const char* what;
        GLenum buffer, format, type;
        size_t bytes;  // a pixel
    };
    const Row kRows[] = {
        {"back, index bytes", GL_BACK, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, 1},
        {"front, index bytes", GL_FRONT, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, 1},
        {"front, index ints", GL_FRONT, GL_COLOR_INDEX, GL_UNSIGNED_INT, 4},
        {"back, index floats", GL_BACK, GL_COLOR_INDEX, GL_FLOAT, 4},
        {"back, colour through the maps", GL_BACK, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    };
    constexpr int kSide = 8;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        glDrawBuffer(r.buffer);
        glReadBuffer(r.buffer);
        glClearIndex(5.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glIndexi(9);
        glBegin(GL_TRIANGLES);
        glVertex2f(-1.0f, -1.0f);
        glVertex2f(1.0f, -1.0f);
        glVertex2f(-1.0f, 1.0f);
        glEnd();
        const GLubyte image[kSide * kSide] = {3, 3, 3};
        glRasterPos2f(-1.0f, -1.0f);
        glDrawPixels(kSide, kSide, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, image);
        glCopyPixels(0, 0, kSide, kSide, GL_COLOR);
        std::vector<uint8_t> out(kSide * kSide * r.bytes, 0xA5);
        glReadPixels(0, 0, kSide, kSide, r.format, r.type, out.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        size_t nonZero = 0;
        for (size_t i = 0; i < out.size(); ++i) nonZero += out[i] != 0 && !(r.format == GL_RGBA && i % 4 == 3);
        EXPECT_EQ(nonZero, 0u) << "every pixel of a buffer without storage reads 0";
    }
    wglMakeCurrent(0, 0);
    wglDeleteContext(layer);
}

}  // namespace
