#include <gtest/gtest.h>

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

}  // namespace
