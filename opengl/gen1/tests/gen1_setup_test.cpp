// The first generation's set-up at the first make-current: the limits an
// application reads, the feature registers it writes, the words it fills,
// and the renderer text it builds.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "include/gl_kvl.h"
#include "include/kvl_escape.h"
#include "opengl/dispatch/cell.h"
#include "opengl/gen1/gen1.h"
#include "opengl/gen1/state_emit.h"
#include "opengl/gen1/tcl_state.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/hw/begin_end.h"
#include "opengl/shell/blockcopy.h"

namespace {

using hlxtest::EscapeCall;
using hlxtest::Gen1Test;

class Gen1Setup : public Gen1Test {
protected:
    // Display values by index (others are refused), as the display driver's
    // value reads answer them.
    void AnswerDisplayValues(std::optional<uint32_t> v9A5, std::optional<uint32_t> vC94) {
        auto answer = [v9A5, vC94](const EscapeCall& call, void* out, int size) -> std::optional<int> {
            const uint32_t index = call.word(5);
            const std::optional<uint32_t> v = index == 0x9A5 ? v9A5 : (index == 0xC94 ? vC94 : std::nullopt);
            if (!v || size < 12) return 5;
            const uint32_t reply[3] = {12, index, *v};
            std::memcpy(out, reply, 12);
            return 0;
        };
        fake().setOverride(kDsReadValueA, answer);
        fake().setOverride(kDsReadValueB, answer);
    }
    // The single-register writes of the feature registers since `mark`.
    std::vector<std::pair<uint32_t, uint32_t>> FeatureWrites(const uint32_t* mark) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& w : Since(mark).writes())
            if (w.first == 0x9A5 || w.first == 0xC94 || w.first == 0xC98) out.push_back(w);
        return out;
    }
};

TEST_F(Gen1Setup, LimitsAsTheApplicationReadsThem) {
    ASSERT_TRUE(StartGen1());
    GLfloat range[2] = {};
    glGetFloatv(GL_SMOOTH_POINT_SIZE_RANGE, range);
    EXPECT_EQ(range[0], 0.5f);
    glGetFloatv(GL_SMOOTH_LINE_WIDTH_RANGE, range);
    EXPECT_EQ(range[0], 0.5f);
    EXPECT_EQ(range[1], 10.0f);
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    EXPECT_EQ(range[1], 63.0f);
    struct Row {
        GLenum name;
        GLint value;
    };
    const Row rows[] = {{GL_MAX_TEXTURE_SIZE, 2048}, {GL_MAX_TEXTURE_UNITS, 3},      {GL_MAX_VERTEX_UNITS_ARB, 4},
                        {GL_MAX_3D_TEXTURE_SIZE, 512}, {GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16}};
    for (const Row& r : rows) {
        GLint v = 0;
        glGetIntegerv(r.name, &v);
        EXPECT_EQ(v, r.value) << std::hex << r.name;
    }
    GLfloat bias = 0;
    glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS, &bias);
    EXPECT_EQ(bias, 1.0f);
    EXPECT_EQ(c()->limits.maxTextureLevels, 12u);
    // One bump unit, and it is GL_TEXTURE2 (0x84C2).
    GLint bump[2] = {-1, -1};
    auto bumpQuery =
        reinterpret_cast<void (*)(GLenum, GLint*)>(c()->currentDispatch->cells[kSlot_GetTexBumpParameterivKVL]);
    bumpQuery(GL_BUMP_NUM_TEX_UNITS_KVL, bump);
    EXPECT_EQ(bump[0], 1);
    bumpQuery(GL_BUMP_TEX_UNITS_KVL, bump);
    EXPECT_EQ(bump[0], 0x84C2);
    EXPECT_EQ(bump[1], -1) << "one unit only";
    EXPECT_EQ(c()->limits.pixelCounterBits, 32u);
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(Gen1Setup, FillsItsBackendWords) {
    ASSERT_TRUE(StartGen1());
    const BackendProcs& bp = c()->backend;
    EXPECT_EQ(bp.setupContext, &gen1SetupContext);
    EXPECT_EQ(bp.rendererString, &gen1RendererString);
    EXPECT_EQ(bp.emitDirtyState, &gen1EmitDirtyState);
    EXPECT_EQ(bp.emitFullState, &gen1EmitFullState);
    EXPECT_EQ(bp.emitStateAfterFlush, &gen1EmitStateAfterFlush);
    EXPECT_EQ(bp.validateTail, &gen1FinishDerivedState);
    EXPECT_EQ(bp.acquireDmaBuffer, &gen1AcquireDmaBuffer);
    EXPECT_EQ(bp.retireDmaBuffer, &gen1RetireDmaBuffer);
    EXPECT_EQ(c()->validation.groupValidateProcs[VALIDATE_STENCIL], &gen1DeriveStencilState);
    EXPECT_EQ(c()->validation.groupValidateProcs[VALIDATE_DEPTH], &gen1DeriveDepthState);
}

// The feature option reads two display values and writes them back with
// their bits; the second option decides 0xC98. A value that cannot be read
// is not written; with the fast paths off nothing is.
TEST_F(Gen1Setup, FeatureRegistersFromTheDisplayValues) {
    ASSERT_TRUE(StartGen1());
    using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Row {
        const char* name;
        int32_t first, second, fastPathsOff;
        std::optional<uint32_t> v9A5, vC94;
        Writes writes;
    };
    const Row rows[] = {
        {"both options", 1, 1, 0, 0x11, 0x1, {{0x9A5, 0x31}, {0xC94, 0x2000001}, {0xC98, 1}}},
        {"second option off", 1, 0, 0, 0x11, 0x1, {{0x9A5, 0x31}, {0xC94, 0x2000001}, {0xC98, 0}}},
        {"first option off", 0, 1, 0, 0x11, 0x1, {{0xC98, 1}}},
        {"a value refused", 1, 1, 0, std::nullopt, 0x1, {{0xC94, 0x2000001}, {0xC98, 1}}},
        {"fast paths off", 1, 1, 1, 0x11, 0x1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        c()->options.gen12InitPair[0] = r.first;
        c()->options.gen12InitPair[1] = r.second;
        c()->options.fastPathsOff = r.fastPathsOff;
        AnswerDisplayValues(r.v9A5, r.vC94);
        uint32_t* mark = Mark();
        gen1WriteFeatureRegisters(c());
        EXPECT_EQ(FeatureWrites(mark), r.writes);
    }
    c()->options.fastPathsOff = 0;
}

// The feature option also reads display value 0xC9A at the chip-feature
// stage, and writes nothing for it.
TEST_F(Gen1Setup, ChipFeaturesReadTheC9AValueWithTheFeatureOption) {
    ASSERT_TRUE(StartGen1());
    std::vector<uint32_t> asked;
    auto record = [&asked](const EscapeCall& call, void*, int) -> std::optional<int> {
        asked.push_back(call.word(5));
        return 5;
    };
    fake().setOverride(kDsReadValueA, record);
    fake().setOverride(kDsReadValueB, record);
    for (int32_t option : {0, 1}) {
        SCOPED_TRACE(option);
        asked.clear();
        c()->options.gen12InitPair[0] = option;
        uint32_t* mark = Mark();
        gen1InitChipFeatures(c());
        EXPECT_EQ(asked, option ? std::vector<uint32_t>{0xC9A} : std::vector<uint32_t>{});
        EXPECT_EQ(c()->cb.cursor, mark);
    }
}

// The T&L words a new context starts with: the four control scalars at 1.0
// and every user clip plane marked, with the upload installed. The first
// validation already uploaded the planes, so the reset is asked again.
TEST_F(Gen1Setup, NewContextsStartTheTclWordsAtRest) {
    ASSERT_TRUE(StartGen1());
    EXPECT_EQ(c()->backend.emitTclState, &gen1EmitTclState);
    const Gen1Tcl& t = b()->tcl;
    const float one = 1.0f;
    uint32_t oneBits;
    std::memcpy(&oneBits, &one, 4);
    for (uint32_t s : t.scalars) EXPECT_EQ(s, oneBits);
    b()->tcl.clipPlanesChanged = 0;
    gen1ResetTclState(c());
    EXPECT_EQ(t.clipPlanesChanged, 0x3Fu);
}

// The set-up clears the back end's two host-path bytes, whatever the
// record held before the first make-current: the context starts on the
// chip's path with its hardware entries.
class Gen1SetupFromADirtyRecord : public Gen1Setup {
protected:
    void BeforeMakeCurrent() override {
        context()->hwValidation.softwarePrimitiveActive = 1;
        context()->hwValidation.useHostRaster = 1;
    }
};

TEST_F(Gen1SetupFromADirtyRecord, HostPathBytesStartClear) {
    ASSERT_TRUE(StartGen1());
    EXPECT_EQ(c()->hwValidation.softwarePrimitiveActive, 0);
    EXPECT_EQ(c()->hwValidation.useHostRaster, 0);
    glBegin(GL_TRIANGLES);
    glEnd();
    const DispatchProc begin = c()->immediateTable.cells[kSlot_Begin];
    EXPECT_TRUE(begin == dispCell(&hwBegin) || begin == dispCell(&hwBeginSpecial)) << "still on the chip's path";
}

// Board name by variant, the 2200's edition by revision, then memory, dual
// head and the processor, in that order.
TEST_F(Gen1Setup, RendererTextByVariantRevisionAndBoard) {
    ASSERT_TRUE(StartGen1());
    struct Row {
        uint32_t identity, revision;
        bool ddr, dual;
        uint32_t cpu;
        const char* text;
    };
    const Row rows[] = {
        {0x4C51, 3, true, true, kCpuSse | kCpuSse2, "Corvan 2200 LE DDR Dual Pentium 4 (SSE2)"},
        {0x4C50, 2, false, false, 0, "Corvan 2200 Prototype SDR"},
        {0x4C50, 4, true, false, kCpuSse, "Corvan 2200 DDR Pentium III (SSE)"},
        {0x4C52, 7, true, false, kCpu3DNow | kCpuSse2, "Corvan 2200 SE DDR Athlon (3DNow!)"},
        {0x4C41, 1, false, true, 0, "Corvan 2100 SDR Dual"},
        {0x4C56, 1, true, false, 0, "Corvan 2300 DDR"},
        {0x4C58, 3, true, false, 0, " IX1 DDR"},
        {0x4C5B, 3, true, false, 0, " LT44 DDR"},
        {0x1234, 3, true, false, 0, " DDR"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        c()->device.deviceIdentity = r.identity;
        c()->device.chipRevision = r.revision;
        c()->drawable->adapter.ddrMemory = r.ddr;
        c()->drawable->adapter.hasSecondController = r.dual;
        c()->cpuFeatures = r.cpu;
        gen1RendererString(c());
        EXPECT_STREQ(c()->rendererString, r.text);
    }
}

// An anisotropy option of exactly 16 becomes 128 on the variants that take
// it, and nowhere else.
TEST_F(Gen1Setup, AnisotropyRaisedOnlyOnItsVariants) {
    ASSERT_TRUE(StartGen1());
    struct Row {
        uint32_t identity;
        float option, after;
    };
    const Row rows[] = {{0x4C50, 16.0f, 128.0f}, {0x4C50, 8.0f, 8.0f}, {0x4C41, 16.0f, 16.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.identity << " " << r.option);
        c()->device.deviceIdentity = r.identity;
        c()->options.maxAnisotropy = r.option;
        gen1TuneChipVariant(c());
        EXPECT_EQ(c()->options.maxAnisotropy, r.after);
    }
}

TEST_F(Gen1Setup, DmaBufferAsksSixteenKilobytesGrowingToAQuarterMegabyte) {
    ASSERT_TRUE(StartGen1());
    gen1AcquireDmaBuffer(c());
    EXPECT_EQ(c()->dma.sizeLimit, 0x40000u);
    ASSERT_EQ(c()->dma.size, 0x4000u);
    // Nothing written since: the same buffer stays; once written, a new one comes.
    uint32_t* start = c()->dma.start;
    const uint32_t handle = c()->dma.handle;
    c()->dma.cursor = c()->dma.start;
    gen1RetireDmaBuffer(c());
    EXPECT_EQ(c()->dma.start, start);
    EXPECT_EQ(c()->dma.handle, handle);
    c()->dma.cursor = c()->dma.start + 16;
    gen1RetireDmaBuffer(c());
    EXPECT_EQ(c()->dma.cursor, c()->dma.start) << "a fresh buffer";
    EXPECT_EQ(c()->dma.sizeLimit, 0x40000u);
}

}  // namespace
