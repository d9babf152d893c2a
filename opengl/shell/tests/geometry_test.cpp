#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "opengl/core/cpu_features.h"
#include "opengl/core/names.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/geometry.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/tests/drawable_fixture.h"

namespace {

class Geometry : public hlxtest::DrawableTest {
protected:
    DrawableRecord* rec() { return record_.drawable; }
};

// A borderless, focused, uncovered window exactly on its monitor is full
// screen; losing the focus ends that at the next validation.
TEST_F(Geometry, FullScreenNeedsTheWholeMonitorAndTheFocus) {
    MoveWindow(window_, 0, 0, 1280, 1024, FALSE);
    ASSERT_NE(Create(), nullptr);
    icdValidateDrawableGeometry(rec());
    EXPECT_EQ(rec()->fullScreen, 1);
    rec()->hasFocus = 0;
    icdValidateDrawableGeometry(rec());
    EXPECT_EQ(rec()->fullScreen, 0);
}

struct CoverRow {
    const char* what;
    int x, y, width, height;
    bool fullScreen;
};

TEST_F(Geometry, FullScreenEndsWhenAnythingCoversOrTheSizeDiffers) {
    constexpr CoverRow kRows[] = {
        {"exact", 0, 0, 1280, 1024, true},
        {"one pixel short", 0, 0, 1279, 1024, false},
        {"moved", 1, 0, 1280, 1024, false},
    };
    ASSERT_NE(Create(), nullptr);
    for (const CoverRow& row : kRows) {
        SCOPED_TRACE(row.what);
        MoveWindow(window_, row.x, row.y, row.width, row.height, FALSE);
        icdValidateDrawableGeometry(rec());
        EXPECT_EQ(rec()->fullScreen, row.fullScreen ? 1 : 0);
    }
    MoveWindow(window_, 0, 0, 1280, 1024, FALSE);
    HWND cover = CreateWindowExA(WS_EX_TOPMOST, "CtxTest", "", WS_POPUP | WS_VISIBLE, 10, 10, 20, 20, 0, 0, 0,
                                 nullptr);
    icdValidateDrawableGeometry(rec());
    EXPECT_EQ(rec()->fullScreen, 0) << "covered";
    DestroyWindow(cover);
}

// A window moved without a size change keeps its image: the part of a
// screen-placed back buffer is copied from the old place to the new one,
// both rectangles cut where either leaves the buffer.
TEST_F(Geometry, MovedWindowCopiesItsScreenPlacedBackBuffer) {
    MoveWindow(window_, 100, 50, 640, 480, FALSE);
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    ASSERT_NE(d.back->memoryHandle, 0u);
    d.back->ownStorage = 0;
    hlxtest::RecordingGeneration gen(&d);
    MoveWindow(window_, 200, 80, 640, 480, FALSE);
    icdValidateDrawableGeometry(rec());
    ASSERT_FALSE(gen.copies.empty());
    const auto& c = gen.copies.front();
    EXPECT_STREQ(c.op, "copyRect");
    EXPECT_EQ(c.source.rect.left, 100);
    EXPECT_EQ(c.source.rect.top, 50);
    EXPECT_EQ(c.source.rect.right, 540);
    EXPECT_EQ(c.source.rect.bottom, 450);
    EXPECT_EQ(c.destination.rect.left, 200);
    EXPECT_EQ(c.destination.rect.top, 80);
    EXPECT_EQ(c.destination.rect.right, 640);
    EXPECT_EQ(c.destination.rect.bottom, 480);
    EXPECT_EQ(d.bufferX, 200);
    EXPECT_EQ(d.bufferY, 80);
}

TEST_F(Geometry, WindowLargerThanTheScreenIsCutToIt) {
    MoveWindow(window_, 0, 0, 1500, 1100, FALSE);
    ASSERT_NE(Create(), nullptr);
    icdValidateDrawableGeometry(rec());
    EXPECT_EQ(rec()->width, 1280u);
    EXPECT_EQ(rec()->height, 1024u);
    EXPECT_EQ(rec()->fullScreen, 0);
}

TEST_F(Geometry, DetachedDrawableThatSurvivesForgetsItsWindow) {
    ASSERT_NE(Create(), nullptr);
    icdValidateDrawableGeometry(rec());
    ++rec()->refCount;
    icdDetachWindowDrawable(rec(), window_);
    EXPECT_EQ(rec()->window, 0u);
    EXPECT_EQ(rec()->width, 0u);
    EXPECT_EQ(rec()->refCount, 1);
    EXPECT_EQ(icdFindDrawable(static_cast<HDC>(0xFFFFFFFFu), window_), nullptr);
}

TEST_F(Geometry, LostBackBufferIsFoundAndRestored) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    EXPECT_FALSE(icdCheckLostBuffers(&d, true));
    const auto lost = static_cast<uint32_t>(d.back->memoryHandle);
    fake().loseBlock(lost);
    EXPECT_TRUE(icdCheckLostBuffers(&d, true));
    EXPECT_NE(d.back->memoryHandle, 0u) << "the restore gave it storage again";
    EXPECT_FALSE(icdCheckLostBuffers(&d, true));
}

// Object buffers of a context drawing into the drawable: each reports
// lost (as one outside local memory does) but only sets the context's flag
// when `g_objectsLose` is on, and the restore brings it back.
bool g_objectsLose = false;
int g_objectRestores = 0;
int ReportObjectLost(GLContext* c, NamedObject*) {
    if (g_objectsLose) c->bufferMemoryLost = 1;
    return 1;
}
void RestoreObject(GLContext*, NamedObject*) {
    ++g_objectRestores;
    g_objectsLose = false;
}
void KeepObject(GLContext*, NamedObject*) {}

TEST_F(Geometry, ContextObjectBuffersThatLostMemoryAreFoundAndRestored) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    icdBindContext(&record_, &rec()->boundContexts);
    GLContext* c = context();
    NameSpace* own = c->bufferNameSpace;
    static const NameTypeDesc kType{kNameTypeObjectBuffer, 0,           sizeof(NamedObject), &KeepObject, 0,
                                    &ReportObjectLost,     &RestoreObject};
    c->bufferNameSpace = gcNewNameSpaceOf(c, &kType);
    ASSERT_NE(c->bufferNameSpace, nullptr);
    NamedObject object{0};
    ASSERT_TRUE(gcNamesInsert(c, c->bufferNameSpace, 7, &object));
    g_objectsLose = false;
    g_objectRestores = 0;
    EXPECT_FALSE(icdCheckLostBuffers(&d, false)) << "a report without the flag is no loss";
    g_objectsLose = true;
    EXPECT_FALSE(icdCheckLostBuffers(&d, true)) << "the quick check looks at the drawable's buffers only";
    EXPECT_TRUE(icdCheckLostBuffers(&d, false));
    icdRestoreLostBuffers(&d);
    EXPECT_EQ(g_objectRestores, 1);
    EXPECT_FALSE(icdCheckLostBuffers(&d, false));
    icdRestoreLostBuffers(&d);
    EXPECT_EQ(g_objectRestores, 1) << "nothing lost, nothing restored";
    gcFreeNameSpace(c, c->bufferNameSpace);
    c->bufferNameSpace = own;
    icdUnbindContext(&record_, &rec()->boundContexts);
}

}  // namespace

namespace {

// A host buffer of 256 x 16 pixels of `bytes` each, pitch 256 pixels.
struct HostBuffer {
    std::vector<uint8_t> memory;
    DrawableBuffer b{};
    HostBuffer(int32_t bytes, int32_t tiling) : memory(static_cast<size_t>(256) * 16 * bytes + 64, 0) {
        b.address = memory.data();
        b.width = 256;
        b.height = 16;
        b.bytesPerPixel = bytes;
        b.pitchPixels = 256;
        b.pitchBytes = 256 * bytes;
        b.tiling = tiling;
    }
};

// First-generation tile layouts, by the byte offset where one copied pixel
// lands (pitch 1024 bytes, so 4 tiles per row): linear (5, 3) at 3 x 1024 +
// 20; micro (5, 3) interleaves rows 2 and 3 in 16-byte columns: 2048 + 16 +
// 32 + 4; macro (70, 9) is in tile 5 of the second band, which swaps with
// tile 4: 4 x 2048 + 1 x 256 + 24.
TEST(CopyTiledRect, FirstGenerationPixelsLandByTheTileRules) {
    struct Row {
        int32_t tiling;
        LONG x, y;
        size_t offset;
    };
    constexpr Row kRows[] = {{0, 5, 3, 3092}, {0x2, 5, 3, 2100}, {0x1, 70, 9, 8472}};
    DrawablePrivate d{};
    d.adapter.generation = 1;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.tiling);
        HostBuffer from(4, 0), to(4, row.tiling);
        const uint32_t pixel = 0xA1B2C3D4;
        std::memcpy(from.memory.data() + 4 * (row.y * 256 + row.x), &pixel, 4);
        icdCopyTiledRect(&d, &from.b, POINT{row.x, row.y}, &to.b, RECT{row.x, row.y, row.x + 1, row.y + 1});
        uint32_t landed = 0;
        std::memcpy(&landed, to.memory.data() + row.offset, 4);
        EXPECT_EQ(landed, pixel);
        size_t written = 0;
        for (uint8_t byte : to.memory) written += byte != 0;
        EXPECT_EQ(written, 4u) << "one pixel, nothing else";
    }
}

// Rectangles reaching past either buffer copy only what lies in both;
// buffers of different pixel sizes copy nothing.
TEST(CopyTiledRect, CopiesOnlyInsideBothBuffersOfOnePixelSize) {
    DrawablePrivate d{};
    d.adapter.generation = 1;
    HostBuffer from(4, 0), to(4, 0);
    std::fill(from.memory.begin(), from.memory.end() - 64, uint8_t{0x5A});
    icdCopyTiledRect(&d, &from.b, POINT{0, 10}, &to.b, RECT{250, 0, 300, 40});
    size_t written = 0;
    for (uint8_t byte : to.memory) written += byte != 0;
    EXPECT_EQ(written, size_t{6} * 6 * 4) << "columns 250-255 of rows 0-5 have a source inside the buffer";
    HostBuffer small(2, 0), big(4, 0);
    icdCopyTiledRect(&d, &small.b, POINT{0, 0}, &big.b, RECT{0, 0, 16, 16});
    for (uint8_t byte : big.memory) ASSERT_EQ(byte, 0);
}

// A rectangle copies the same bytes as its pixels copied one at a time (each
// a one-pixel rectangle, whose landing place the tile rules above pin down),
// across layouts on both sides, odd rectangles and source points that cut
// tile spans anywhere, and pixel sizes that straddle a span's end.
TEST(CopyTiledRect, RectangleCopiesAsItsPixelsOneByOne) {
    constexpr int32_t kTilings[] = {0, 0x1, 0x2, 0x3};
    constexpr int32_t kPixelSizes[] = {2, 3, 4};
    struct Rect {
        POINT at;
        RECT rect;
    };
    constexpr Rect kRects[] = {
        {{0, 0}, {0, 0, 256, 16}},     // both whole, aligned
        {{7, 2}, {3, 1, 250, 13}},     // odd edges, source shifted right and down
        {{190, 0}, {61, 5, 67, 9}},    // narrow, source well to the right
        {{0, 3}, {129, 0, 256, 16}},   // source to the left, clipped at the bottom
        {{5, 5}, {100, 7, 101, 8}},    // one pixel
    };
    constexpr int32_t kGenerations[] = {1, 3};
    for (int32_t generation : kGenerations)
        for (int32_t bytes : kPixelSizes)
            for (int32_t fromTiling : kTilings)
                for (int32_t toTiling : kTilings)
                    for (const Rect& r : kRects) {
                        SCOPED_TRACE(testing::Message()
                                     << "generation " << generation << " bytes " << bytes << " tiling " << fromTiling
                                     << " -> " << toTiling << " rect " << r.rect.left << "," << r.rect.top << " at "
                                     << r.at.x << "," << r.at.y);
                        DrawablePrivate d{};
                        d.adapter.generation = generation;
                        HostBuffer from(bytes, fromTiling), whole(bytes, toTiling), byPixel(bytes, toTiling);
                        for (size_t i = 0; i < from.memory.size(); ++i)
                            from.memory[i] = static_cast<uint8_t>(i * 7 + i / 251);
                        std::fill(whole.memory.begin(), whole.memory.end(), uint8_t{0xEE});
                        std::fill(byPixel.memory.begin(), byPixel.memory.end(), uint8_t{0xEE});
                        icdCopyTiledRect(&d, &from.b, r.at, &whole.b, r.rect);
                        for (LONG y = r.rect.top; y < r.rect.bottom; ++y)
                            for (LONG x = r.rect.left; x < r.rect.right; ++x)
                                icdCopyTiledRect(&d, &from.b, POINT{r.at.x + x - r.rect.left, r.at.y + y - r.rect.top},
                                                 &byPixel.b, RECT{x, y, x + 1, y + 1});
                        ASSERT_EQ(whole.memory, byPixel.memory);
                    }
}

// Where pixel (x, y) of a first- or second-generation buffer lies, written
// out from the tile rules: micro tiling interleaves row pairs in 16-byte
// columns, macro tiling lays 2 KB tiles of 8 rows x 256 bytes, every other
// band swapping neighbouring tiles when a row holds an even count of them.
size_t TiledOffset(int32_t tiling, int64_t pitch, int64_t bytes, int64_t x, int64_t y) {
    int64_t column = x * bytes, row = y;
    if (tiling & 0x2) {
        column = ((row & 1) << 4) | ((column & ~int64_t{0xF}) << 1) | (column & 0xF);
        row >>= 1;
        pitch *= 2;
    }
    if (tiling & 0x1) {
        int64_t tile = (row / 8) * (pitch >> 8) + (column >> 8);
        if (((pitch >> 8) & 1) == 0 && (row & 0x8)) tile ^= 1;
        return static_cast<size_t>(tile * 2048 + (row & 7) * 256 + (column & 0xFF));
    }
    return static_cast<size_t>(row * pitch + column);
}

// Every layout into every layout, at 16, 24 and 32 bits, through every
// block-copy variant: the bytes land where copying the rectangle's pixels
// one by one, row by row, says, for rectangles at odd places and of odd
// sizes, partly outside either buffer, with rows of odd and even tile counts.
TEST(CopyTiledRect, RectanglesLandWhereThePixelsOneByOneDo) {
    constexpr int32_t kWidth = 200, kHeight = 40, kPitchPixels = 320;
    constexpr int32_t kTilings[] = {0, 0x1, 0x2, 0x3};
    constexpr int32_t kPixelSizes[] = {2, 3, 4};
    constexpr unsigned kVariants[] = {0, kCpuMmx, kCpu3DNow, kCpuSse, kCpuSse2};
    struct Rect {
        POINT at;
        RECT rect;
    };
    constexpr Rect kRects[] = {
        {{0, 0}, {0, 0, kWidth, kHeight}},    // both whole
        {{7, 3}, {3, 1, 191, 37}},            // odd edges, source right and down
        {{131, 9}, {17, 5, 40, 30}},          // narrow, source far right
        {{0, 2}, {61, 0, 250, 60}},           // source left, past both buffers' ends
        {{199, 39}, {0, 0, 1, 1}},            // one pixel, from the last
    };
    struct Buffer {
        std::vector<uint8_t> memory;
        DrawableBuffer b{};
        Buffer(int32_t bytes, int32_t tiling, uint8_t fill) : memory(size_t{1} << 17, fill) {
            b.address = memory.data();
            b.width = kWidth;
            b.height = kHeight;
            b.bytesPerPixel = bytes;
            b.pitchPixels = kPitchPixels;
            b.pitchBytes = kPitchPixels * bytes;
            b.tiling = tiling;
        }
    };
    // The variant follows the process's feature word when no context is bound.
    const uint32_t savedWord = CpuFeatureWord, savedProbed = cpuFeaturesProbed;
    cpuFeaturesProbed = 1;
    for (unsigned variant : kVariants)
        for (int32_t bytes : kPixelSizes)
            for (int32_t fromTiling : kTilings)
                for (int32_t toTiling : kTilings)
                    for (const Rect& r : kRects) {
                        SCOPED_TRACE(testing::Message() << "variant " << variant << " bytes " << bytes << " tiling "
                                                        << fromTiling << " -> " << toTiling << " rect " << r.rect.left
                                                        << "," << r.rect.top << " at " << r.at.x << "," << r.at.y);
                        CpuFeatureWord = variant;
                        DrawablePrivate d{};
                        d.adapter.generation = 1;
                        Buffer from(bytes, fromTiling, 0), copied(bytes, toTiling, 0xEE), expected(bytes, toTiling, 0xEE);
                        for (size_t i = 0; i < from.memory.size(); ++i)
                            from.memory[i] = static_cast<uint8_t>(i * 7 + i / 251);
                        icdCopyTiledRect(&d, &from.b, r.at, &copied.b, r.rect);
                        const int64_t pitch = int64_t{kPitchPixels} * bytes;
                        for (LONG y = r.rect.top; y < r.rect.bottom; ++y)
                            for (LONG x = r.rect.left; x < r.rect.right; ++x) {
                                const LONG sx = r.at.x + x - r.rect.left, sy = r.at.y + y - r.rect.top;
                                if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || sx < 0 || sy < 0 || sx >= kWidth ||
                                    sy >= kHeight)
                                    continue;
                                std::memcpy(expected.memory.data() + TiledOffset(toTiling, pitch, bytes, x, y),
                                            from.memory.data() + TiledOffset(fromTiling, pitch, bytes, sx, sy),
                                            static_cast<size_t>(bytes));
                            }
                        ASSERT_EQ(copied.memory, expected.memory);
                    }
    CpuFeatureWord = savedWord;
    cpuFeaturesProbed = savedProbed;
}

}  // namespace
