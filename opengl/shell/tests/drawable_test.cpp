#include <gtest/gtest.h>

#include "opengl/shell/drawable.h"
#include "opengl/shell/tests/context_fixture.h"

namespace {

using DrawableCreation = hlxtest::ContextTest;

TEST_F(DrawableCreation, OpensTheDeviceHeapAndClosesItAtRelease) {
    ASSERT_TRUE(Build());
    fake().clear();
    DrawableRecord* record = icdCreateDrawable(dc_, window_, record_.pixelFormatRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->priv.initFlags, kDrawableAllReady);
    EXPECT_TRUE(record->priv.deviceReady);
    EXPECT_EQ(fake().count(kQsMemCreateHeap), 1u);
    EXPECT_EQ(record->priv.device.heapHandle, 0x4EA0u);
    fake().clear();
    EXPECT_TRUE(icdReleaseDrawable(record));
    const auto order = fake().functions();
    const auto heap = std::find(order.begin(), order.end(), kQsMemDestroyHeap);
    const auto context = std::find(order.begin(), order.end(), kQsDestroyContext);
    ASSERT_NE(heap, order.end());
    EXPECT_LT(heap, context) << "the heap closes before its device";
}

TEST_F(DrawableCreation, RefusedHeapLeavesTheDrawableWithoutHardware) {
    ASSERT_TRUE(Build());
    fake().answerNext(kQsMemCreateHeap, {101});
    DrawableRecord* record = icdCreateDrawable(dc_, window_, record_.pixelFormatRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->priv.initFlags, kDrawableAdapterDescribed | kDrawableDeviceOpen | kDrawableDisplayNamed);
    EXPECT_FALSE(record->priv.deviceReady);
    fake().clear();
    EXPECT_TRUE(icdReleaseDrawable(record));
    EXPECT_EQ(fake().count(kQsMemDestroyHeap), 0u);
}

}  // namespace
