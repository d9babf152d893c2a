/*
 * Tests the pipe count decoded from the chip configuration word and the renderer text that depends
 * on it. One table feeds the decoding function directly; the other sets display value, chip
 * revision and CPU features on a context and compares the whole string. The fixture owns the
 * context, its drawable and the text buffer, and the last test checks that initialising the
 * generation installs this routine as its hook.
 */
#include "opengl/gen3/renderer_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "opengl/core/cpu_features.h"
#include "opengl/gen3/gen3.h"
#include "opengl/shell/cpu_suffix.h"
#include "opengl/shell/glcontext.h"

namespace {

// Key: bits 1-3 of the chip configuration word, then the count they leave
// when the context held `current` before.
struct PipeCase {
    uint32_t word;
    // Differs from the expected count in each row where the word decides, so a function that
    // merely returned it would fail there.
    uint32_t current;
    uint32_t expected;
};
constexpr PipeCase kPipes[] = {
    {0x0, 2, 1},      {0x2, 2, 1},      {0x4, 2, 1},  {0x6, 1, 2},  {0x8, 1, 2},
    {0xA, 1, 2},      {0xC, 1, 1},      {0xC, 2, 2},  {0xE, 2, 2},  {0x1, 2, 1},
    {0x10017, 1, 2},  // bit 0 and bits above 3 do not count
    {0xFFFFFFF3, 2, 1},
};

TEST(Gen3PipeCount, FollowsBitsOneToThree) {
    for (const PipeCase& c : kPipes) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " from " << c.current);
        EXPECT_EQ(gen3PipeCount(c.word, c.current), c.expected);
    }
}

// Key: configuration word, chip revision, feature word.
struct RendererCase {
    uint32_t configuration;
    uint32_t revision;
    uint32_t features;
    const char* expected;
};
// The second row sets both 3DNow! and SSE2 and expects Athlon, so 3DNow! takes precedence in the
// suffix. MMX alone adds no suffix.
constexpr RendererCase kRenderers[] = {
    {0x6, 2, kCpuSse | kCpuSse2, "Helix T3 Prototype Pentium 4 (SSE2)"},
    {0x2, 3, kCpu3DNow | kCpuSse2, "Helix T2 Athlon (3DNow!)"},
    {0xA, 0x80, 0, "Helix T3"},
    {0x4, 0, kCpuSse, "Helix T2 Prototype Pentium III (SSE)"},
    {0x8, 3, kCpuMmx, "Helix T3"},
    {0xE, 2, 0, "Helix T2 Prototype"},  // no pipe value: the one-pipe model
};

class Gen3Renderer : public testing::Test {
protected:
    void SetUp() override {
        context_->rendererString = text_;
        // Leftover text must be replaced, not extended; the exact comparison would show any
        // remainder.
        std::strcpy(text_, "Generic/MMX/K3D");
        context_->drawable = drawable_.get();
    }
    std::unique_ptr<GLContext> context_{new GLContext{}};
    std::unique_ptr<DrawablePrivate> drawable_{new DrawablePrivate{}};
    char text_[kRendererStringBytes];
};

TEST_F(Gen3Renderer, ModelPrototypeMarkAndProcessor) {
    for (const RendererCase& c : kRenderers) {
        SCOPED_TRACE(c.expected);
        drawable_->gen3DisplayValue = c.configuration;
        context_->device.chipRevision = c.revision;
        context_->cpuFeatures = c.features;
        gen3RendererString(context_.get());
        EXPECT_STREQ(text_, c.expected);
    }
}

TEST_F(Gen3Renderer, WithoutADrawableNamesTheOnePipeModel) {
    context_->drawable = nullptr;
    context_->device.chipRevision = 3;
    context_->cpuFeatures = kCpuSse2;
    gen3RendererString(context_.get());
    EXPECT_STREQ(text_, "Helix T2 Pentium 4 (SSE2)");
}

TEST_F(Gen3Renderer, IsTheGenerationsRendererWord) {
    gen3InitContext(context_.get());
    EXPECT_EQ(context_->backend.rendererString, &gen3RendererString);
}

}  // namespace
