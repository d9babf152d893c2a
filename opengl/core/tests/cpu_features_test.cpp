/*
 * Runs the processor probe against scripted CPUs and the glFinish path against invented caller
 * addresses, so no result depends on the machine the tests run on. A ScopedCpuScript supplies the
 * processor that gcProbeCpuFeatures sees, while gcDetectCpuFeatures stores the probed bits in a
 * context. The finish tests use a BareContext, which makes itself current, because
 * gcFinishWithSwapDetection receives only the caller's address and no context. The probe result
 * and the finish counters outlive a single test, so the tests that use them reset them first.
 */
#include "opengl/core/cpu_features.h"

#include <gtest/gtest.h>

#include "opengl/core/errors.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/hw/begin_end.h"
#include "opengl/tests/process_state.h"
#include "platform/core/cpu.h"

using platform::CpuPreset;

TEST(CpuProbe, FeatureBitsPerProcessorAndOs) {
    struct Row { CpuPreset cpu; uint32_t osClass; uint32_t bits; };
    // The OS class can take SSE away from a processor that has it. IntelSse2 keeps both SSE bits
    // at 16 and 18 but loses them at 0, while the AMD processor with SSE2 already loses them at 16
    // and still reports 3DNow.
    constexpr Row kRows[] = {
        {CpuPreset::NoCpuid, 17, 0},
        {CpuPreset::MmxOnly, 17, kCpuIntel | kCpuMmx | kCpuCmov},
        {CpuPreset::IntelSse, 17, kCpuIntel | kCpuMmx | kCpuCmov | kCpuSse},
        {CpuPreset::IntelSse2, 18, kCpuIntel | kCpuMmx | kCpuCmov | kCpuSse | kCpuSse2},
        {CpuPreset::IntelSse2, 0, kCpuIntel | kCpuMmx | kCpuCmov},  // Windows 95 never
        {CpuPreset::IntelSse2, 16, kCpuIntel | kCpuMmx | kCpuCmov | kCpuSse | kCpuSse2},
        {CpuPreset::AmdSse2With3DNow, 17,
         kCpuAmd | kCpuMmx | kCpuCmov | kCpu3DNow | kCpuSse | kCpuSse2},
        {CpuPreset::AmdSse2With3DNow, 16, kCpuAmd | kCpuMmx | kCpuCmov | kCpu3DNow},  // NT 4 + AMD
        {CpuPreset::Amd3DNowOnly, 17, kCpuAmd | kCpuMmx | kCpuCmov | kCpu3DNow},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(r.cpu) << " os " << r.osClass);
        platform::ScopedCpuScript cpu(r.cpu);
        EXPECT_EQ(gcProbeCpuFeatures(r.osClass), r.bits);
    }
}

TEST(CpuProbe, ExtendedLeafIsReadOnlyAboveItsBase) {
    platform::CpuScript s = platform::CpuPresetScript(CpuPreset::Amd3DNowOnly);
    // The same preset yields kCpu3DNow on OS class 17 in the table above, so the missing bit here
    // can only come from this changed leaf.
    s.leaves[0x80000000].eax = 0x80000000;  // no leaf 0x80000001 behind it
    platform::ScopedCpuScript cpu(s);
    EXPECT_EQ(gcProbeCpuFeatures(17) & kCpu3DNow, 0u);
}

TEST(CpuProbe, LeavesMxcsrAsFound) {
    // All six bits of 0x1F80 must be set for SSE to be reported. 0x9F80 has them plus one higher
    // bit and passes; 0x1F00 lacks 0x80 and fails.
    for (uint32_t mxcsr : {0x1F80u, 0x1F80u | 0x8000u, 0x1F00u}) {
        SCOPED_TRACE(mxcsr);
        platform::CpuScript s = platform::CpuPresetScript(CpuPreset::IntelSse2);
        s.mxcsr = mxcsr;
        platform::ScopedCpuScript cpu(s);
        uint32_t bits = gcProbeCpuFeatures(17);
        EXPECT_EQ(platform::CpuScriptedMxcsr(), mxcsr);
        // An unmasked exception (0x1F00 leaves one bit clear) keeps SSE off.
        EXPECT_EQ((bits & (kCpuSse | kCpuSse2)) != 0, (mxcsr & 0x1F80) == 0x1F80);
    }
}

TEST(CpuProbe, ProbesOncePerProcessAndOrsIntoEveryContext) {
    // The probe's result is kept for the whole process, so it is dropped here to get a fresh probe
    // and again at the end to keep the scripted processor out of later tests.
    hlxtest::ResetCpuProbe();
    BareContext first, second;
    {
        platform::ScopedCpuScript cpu(CpuPreset::MmxOnly);
        gcDetectCpuFeatures(first.get());
    }
    platform::ScopedCpuScript later(CpuPreset::AmdSse2With3DNow);
    // A bit already present in the context must survive, which tells an OR from an assignment.
    second->cpuFeatures = 0x100;
    gcDetectCpuFeatures(second.get());
    EXPECT_EQ(first->cpuFeatures, kCpuIntel | kCpuMmx | kCpuCmov);
    EXPECT_EQ(second->cpuFeatures, 0x100 | kCpuIntel | kCpuMmx | kCpuCmov);
    hlxtest::ResetCpuProbe();
}

namespace {
int g_plain = 0, g_swap = 0;
void PlainFinish(GLContext*) { ++g_plain; }
void SwapFinish(GLContext*) { ++g_swap; }
}  // namespace

TEST(GlFinish, CallerNearASwapEntryIsASwapTimeFinish) {
    BareContext ctx;
    ctx->finishProc = &PlainFinish;
    ctx->swapFinishProc = &SwapFinish;
    // A caller counts as a swap when it lies less than 256 bytes from either entry, on either
    // side: a distance of 255 matches and 256 does not.
    ctx->swapBuffersAddress = 0x40001000;
    ctx->swapLayerBuffersAddress = 0x40002000;
    struct Row { uintptr_t caller; bool swap; };
    constexpr Row kRows[] = {
        {0x40001000 + 255, true}, {0x40001000 - 255, true}, {0x40002000 + 40, true},
        {0x40001000 + 256, false}, {0x40001000 - 256, false}, {0x50000000, false},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.caller);
        g_plain = g_swap = 0;
        ctx->finishedForSwap = 0;
        gcFinishWithSwapDetection(r.caller);
        EXPECT_EQ(g_swap, r.swap ? 1 : 0);
        EXPECT_EQ(g_plain, r.swap ? 0 : 1);
        EXPECT_EQ(ctx->finishedForSwap, r.swap ? 1u : 0u);
    }
}

TEST(GlFinish, InsideBeginRecordsInvalidOperationAndFinishesNothing) {
    BareContext ctx;
    ctx->finishProc = &PlainFinish;
    ctx->swapBuffersAddress = 0x40001000;
    hwBegin(GL_POINTS);
    g_plain = 0;
    gcFinishWithSwapDetection(0x40001000);
    EXPECT_EQ(g_plain, 0);
    hwEnd();
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
}

TEST(GlFinish, SwapTimeFinishNotesAnUnwrittenAlpha) {
    BareContext ctx;
    ctx->swapBuffersAddress = 0x40001000;
    ctx->alphaWriteMask = 0;
    // The caller is 16 bytes past the swap entry, well inside the window. The note follows the
    // mask at each swap-time finish, so the second call clears it again.
    gcFinishWithSwapDetection(0x40001010);
    EXPECT_EQ(ctx->alphaUnwritten, 1);
    ctx->alphaWriteMask = 1;
    gcFinishWithSwapDetection(0x40001010);
    EXPECT_EQ(ctx->alphaUnwritten, 0);
}
