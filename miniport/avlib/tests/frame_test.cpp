// The frame: sizes, callbacks, start-up and the areas handed over.
#include <cstdint>

#include "miniport/avlib/tests/avlib_fixture.h"

namespace avlib_testing {
namespace {

TEST(AvlibSizes, ContextAndAreasAreReported) {
    AVLibRequirements r{16, 0, 0, 0};
    AVLibGetContextSize(&r);
    EXPECT_EQ(r.callerWord, 16u);
    EXPECT_EQ(r.contextSize, sizeof(AVLibContext));
    EXPECT_EQ(r.descriptorAreaSize, 160016u);
    EXPECT_EQ(r.physicalListAreaSize, 80016u);
    AVLibGetContextSize(nullptr);  // ignored
}

TEST(AvlibCallbacks, OnlyTheGivenOutPointersAreFilled) {
    AVLibQueryInterfaceFn q = nullptr;
    AVLibNotifyStateFn n = nullptr;
    AVLibGetCallbacks(&q, nullptr, nullptr, &n, nullptr);
    EXPECT_EQ(q, &AVLibQueryInterface);
    EXPECT_EQ(n, &AVLibNotifyState);
    AVLibInterruptFn i = nullptr;
    AVLibChildDescriptorFn c = nullptr;
    AVLibPrivateRequestFn p = nullptr;
    AVLibGetCallbacks(nullptr, &i, &c, nullptr, &p);
    EXPECT_EQ(i, &AVLibInterrupt);
    EXPECT_EQ(c, &AVLibGetChildDescriptor);
    EXPECT_EQ(p, &AVLibPrivateRequest);
}

TEST_F(AvlibTest, AreasAreAlignedUpTo16WithTheirSizesReduced) {
    Load();
    AVLibContext* ctx = Start();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx->descriptorArea) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx->physicalListArea) % 16, 0u);
    auto skipped = [](const uint8_t* given, const uint8_t* used) { return static_cast<uint32_t>(used - given); };
    uint32_t d = skipped(areas_.data() + 3, ctx->descriptorArea);
    uint32_t p = skipped(areas_.data() + kAvDescriptorAreaBytes + 7, ctx->physicalListArea);
    EXPECT_LT(d, 16u);
    EXPECT_LT(p, 16u);
    EXPECT_EQ(ctx->descriptorAreaSize, 160016u - d);
    EXPECT_EQ(ctx->physicalListAreaSize, 80016u - p);
    EXPECT_EQ(ctx->started, 1u);
}

TEST(AvlibEntries, NullContextsAreRefused) {
    AVLibInitRecord init{};
    uint32_t word = 32;
    AVLibMemoryRequest request{sizeof(AVLibMemoryRequest), 1, 0, nullptr};
    EXPECT_EQ(AVLibInitialize(&init, nullptr, 0, nullptr, nullptr), kAvInvalidParameter);
    EXPECT_EQ(AVLibNegotiateMemory(&word, nullptr, &request), kAvInvalidParameter);
    EXPECT_EQ(AVLibMemoryPlaced(&word, nullptr), kAvInvalidParameter);
    EXPECT_FALSE(AVLibInterrupt(nullptr));
}

}  // namespace
}  // namespace avlib_testing
