#include "opengl/core/matrix_math.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "opengl/core/power_tables.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/transform.h"
#include "opengl/core/transform_blocks.h"
#include "opengl/shell/blockcopy.h"
#include "opengl/shell/memory.h"

namespace {

MatrixRecord FromColumns(std::initializer_list<float> values, int32_t type) {
    MatrixRecord r{};
    int i = 0;
    for (float v : values) r.m[i++] = v;
    r.type = type;
    return r;
}

// Row-major text to the column order the records use.
MatrixRecord FromRows(const float (&rows)[16], int32_t type) {
    MatrixRecord r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r.m[4 * col + row] = rows[4 * row + col];
    r.type = type;
    return r;
}

void ExpectElements(const MatrixRecord& got, const float (&want)[16], float tol) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want[i], tol) << "element " << i;
}

TEST(MatrixInverse, TranslationGoesToTheBottomRow) {
    MatrixRecord t = FromColumns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, 0);
    for (int32_t type : {MATRIX_GENERAL, MATRIX_AFFINE, MATRIX_SCALE_TRANSLATE}) {
        SCOPED_TRACE(type);
        t.type = type;
        MatrixRecord inv{};
        gcInvertMatrix(&inv, &t);
        EXPECT_EQ(inv.invertible, 1);
        EXPECT_EQ(inv.type, type);
        ExpectElements(inv, {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1}, 1e-6f);
    }
}

TEST(MatrixInverse, ScaleAndSingularMatrices) {
    MatrixRecord scale = FromColumns({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1}, MATRIX_SCALE_TRANSLATE);
    MatrixRecord inv{};
    gcInvertMatrix(&inv, &scale);
    EXPECT_EQ(inv.invertible, 1);
    ExpectElements(inv, {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1}, 0);

    // A zero column: no inverse, the old elements stay, the type is already set.
    MatrixRecord singular = FromColumns({1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 6, 0, 7, 8, 9, 1}, 0);
    for (int32_t type : {MATRIX_GENERAL, MATRIX_AFFINE}) {
        SCOPED_TRACE(type);
        singular.type = type;
        MatrixRecord keep = FromColumns({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, MATRIX_IDENTITY);
        keep.invertible = 1;
        gcInvertMatrix(&keep, &singular);
        EXPECT_EQ(keep.invertible, 0);
        EXPECT_EQ(keep.type, type);
        for (float v : keep.m) EXPECT_EQ(v, 9.0f);
    }
}

TEST(MatrixInverse, ProductWithTheSourceIsTheIdentity) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-3, 3);
    for (int32_t type : {MATRIX_GENERAL, MATRIX_AFFINE}) {
        for (int n = 0; n < 20; ++n) {
            MatrixRecord src{};
            for (float& v : src.m) v = u(rng);
            if (type == MATRIX_AFFINE) src.m[3] = src.m[7] = src.m[11] = 0, src.m[15] = 1;
            src.type = type;
            MatrixRecord inv{}, invT{}, product{};
            gcInvertMatrix(&inv, &src);
            ASSERT_EQ(inv.invertible, 1);
            gcMatrixTranspose(&invT, &inv);
            invT.type = MATRIX_GENERAL;
            gcMatrixMultiply(&product, &invT, &src);  // src x inverse
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 2e-3f) << "type " << type << " element " << i;
        }
    }
}

TEST(MatrixMultiply, OrderTypeAndAliasing) {
    MatrixRecord id{}, other{};
    gcMatrixIdentity(&id);
    MatrixRecord out{};
    gcMatrixMultiply(&out, &id, &id);
    EXPECT_EQ(out.type, MATRIX_IDENTITY);
    other = id;
    other.type = MATRIX_SCALE_TRANSLATE;
    gcMatrixMultiply(&out, &id, &other);
    EXPECT_EQ(out.type, MATRIX_GENERAL);  // the caller's type rule comes after

    // dst = b x a: translate b then scale a gives b's translation unscaled.
    MatrixRecord a = FromColumns({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, 3);
    MatrixRecord b = FromColumns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}, 3);
    gcMatrixMultiply(&b, &a, &b);  // dst may be b
    ExpectElements(b, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}, 0);
}

TEST(MatrixMisc, TransposedProductAndFloorLog2) {
    MatrixRecord m = FromColumns({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0);
    float v[4] = {1, 0, 0, 1}, out[4];
    gcTransformPoint4(out, v, &m);  // row i of the result takes elements 4i and 4i + 3
    EXPECT_EQ(out[0], 1 + 4.0f);
    EXPECT_EQ(out[1], 5 + 8.0f);
    EXPECT_EQ(out[3], 13 + 16.0f);

    struct Row { uint32_t v; int want; };
    constexpr Row kRows[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1024, 10}, {1025, 10}, {0xFFFFFFFF, 31}};
    for (const Row& r : kRows) EXPECT_EQ(gcFloorLog2(r.v), r.want) << r.v;
}

struct NormalizeForm { const char* name; NormalizeProc proc; float tol; };
const NormalizeForm kNormalizeForms[] = {
    {"plain", gcVec3Normalize, 1e-5f},
    {"sse", gcVec3NormalizeSse, 1e-6f},
    {"3dnow", gcVec3Normalize3dnow, 1e-6f},
};

TEST(Normalize, EveryFormMeetsTheSameCases) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-100, 100);
    for (const NormalizeForm& f : kNormalizeForms) {
        SCOPED_TRACE(f.name);
        float zero[3] = {0, 0, 0}, out[3] = {7, 7, 7};
        f.proc(out, zero);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[2], 0.0f);
        float unit[3] = {1, 0, 0};
        f.proc(out, unit);
        EXPECT_EQ(std::bit_cast<uint32_t>(out[0]), 0x3F800000u);
        float v345[3] = {3, 4, 0};
        f.proc(out, v345);
        EXPECT_NEAR(out[0], 0.6f, f.tol);
        EXPECT_NEAR(out[1], 0.8f, f.tol);
        for (int n = 0; n < 200; ++n) {
            float v[3] = {u(rng), u(rng), u(rng)}, plain[3];
            f.proc(out, v);
            gcVec3Normalize(plain, v);
            EXPECT_NEAR(std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]), 1.0f, f.tol);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], plain[i], 2e-5f);
        }
    }
    EXPECT_EQ(gcSelectNormalize(0), gcVec3Normalize);
    EXPECT_EQ(gcSelectNormalize(kCpu3DNow), gcVec3Normalize3dnow);
    EXPECT_EQ(gcSelectNormalize(kCpuSse | kCpu3DNow), gcVec3NormalizeSse);
}

// A random matrix that keeps the structure its type promises.
MatrixRecord RandomOfType(std::mt19937& rng, int32_t type) {
    std::uniform_real_distribution<float> u(-4, 4);
    MatrixRecord r{};
    for (float& v : r.m) v = u(rng);
    if (type >= MATRIX_AFFINE) r.m[3] = r.m[7] = r.m[11] = 0, r.m[15] = 1;
    if (type >= MATRIX_AFFINE_XY) r.m[2] = r.m[6] = r.m[8] = r.m[9] = 0;
    if (type >= MATRIX_SCALE_TRANSLATE) r.m[1] = r.m[4] = 0;
    if (type == MATRIX_IDENTITY) gcMatrixIdentity(&r);
    r.type = type;
    return r;
}

struct Picker { const char* name; void (*pick)(MatrixRecord*); };
const Picker kPickers[] = {
    {"plain", gcPickMatrixProcs},
    {"sse", gcPickMatrixProcsSse},
    {"3dnow", gcPickMatrixProcs3dnow},
};

// The block forms' register widths this processor runs, narrowest first.
std::vector<BlockWidth> RunnableWidths() {
    std::vector<BlockWidth> widths = {BlockWidth::k128};
    if (icdWidestVectorBytes() >= 32) widths.push_back(BlockWidth::k256);
    if (icdWidestVectorBytes() >= 64) widths.push_back(BlockWidth::k512);
    return widths;
}

int Bits(BlockWidth w) {
    constexpr int kBits[] = {128, 256, 512};  // by BlockWidth
    return kBits[static_cast<int>(w)];
}

TEST(Transforms, EveryTypedFormMatchesTheFullProduct) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-10, 10);
    for (const Picker& p : kPickers) {
        for (int32_t type = MATRIX_GENERAL; type <= MATRIX_WINDOW_ORTHO; ++type) {
            SCOPED_TRACE(testing::Message() << p.name << " type " << type);
            for (int n = 0; n < 30; ++n) {
                MatrixRecord m = RandomOfType(rng, type);
                p.pick(&m);
                MatrixRecord inverse = m;
                gcPickInverseProcs(&inverse);
                float w = n % 3 == 0 ? 1.0f : u(rng);
                float v[4] = {u(rng), u(rng), u(rng), w};
                float full2[4], full3[4], full4[4], got[4], plain[4];
                gcTransformFull(full2, v[0], v[1], 0, 1, &m);
                gcTransformFull(full3, v[0], v[1], v[2], 1, &m);
                gcTransformFull(full4, v[0], v[1], v[2], v[3], &m);
                struct { TransformProc proc; const float* want; const char* what; } forms[] = {
                    {m.transform2, full2, "2"}, {m.transform3, full3, "3"}, {m.transform4, full4, "4"},
                    {inverse.transform3, full3, "inverse 3"}, {inverse.transform4, full4, "inverse 4"},
                };
                for (auto& f : forms) {
                    f.proc(got, v, &m);
                    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], f.want[i], 1e-4f) << f.what << " lane " << i;
                }
                // Each CPU form against the plain form of the same type.
                MatrixRecord plainRecord = m;
                gcPickMatrixProcs(&plainRecord);
                m.transform4(got, v, &m);
                plainRecord.transform4(plain, v, &plainRecord);
                for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], plain[i], 1e-4f);
            }
        }
    }
}

// The block form of every stored transform gives the per-point form's floats
// for a run of points: strided sources whose last point ends the allocation
// (no read past it), w exactly 1 and not, and coordinates of any size.
TEST(Transforms, BlockFormsEqualThePerPointForms) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-1000, 1000);
    constexpr uint32_t kDstStride = 32;
    // Nine points, and 37: two passes of the widest form and its tails.
    for (BlockWidth width : RunnableWidths())
    for (uint32_t kCount : {9u, 37u})
    for (const Picker& p : kPickers) {
        for (int32_t type = MATRIX_GENERAL; type <= MATRIX_WINDOW_ORTHO; ++type) {
            MatrixRecord m = RandomOfType(rng, type);
            p.pick(&m);
            MatrixRecord inverse = m;
            gcPickInverseProcs(&inverse);
            const TransformProc procs[] = {m.transform2, m.transform3, m.transform4, inverse.transform3,
                                           inverse.transform4};
            const int sizes[] = {2, 3, 4, 3, 4};
            for (int f = 0; f < 5; ++f) {
                SCOPED_TRACE(testing::Message() << Bits(width) << " bits, " << kCount << " points, " << p.name
                                                << " type " << type << " form " << f);
                const uint32_t srcStride = uint32_t(sizes[f]) * 4 + 4;
                std::vector<float> src((kCount - 1) * srcStride / 4 + uint32_t(sizes[f]));
                for (float& v : src) v = u(rng);
                if (sizes[f] == 4) src[3] = 1.0f;  // the first point takes the w = 1 branch
                std::vector<float> got(kCount * kDstStride / 4, -7.0f);
                TransformBlockProc block = gcTransformBlockOfWidth(procs[f], width);
                ASSERT_NE(block, nullptr);
                block(got.data(), kDstStride, src.data(), srcStride, kCount, f < 3 ? &m : &inverse);
                for (uint32_t i = 0; i < kCount; ++i) {
                    float want[4];
                    procs[f](want, &src[i * srcStride / 4], f < 3 ? &m : &inverse);
                    for (int k = 0; k < 4; ++k)
                        EXPECT_EQ(got[i * kDstStride / 4 + k], want[k]) << "point " << i << " lane " << k;
                    for (uint32_t k = 4; k < kDstStride / 4; ++k) EXPECT_EQ(got[i * kDstStride / 4 + k], -7.0f);
                }
            }
        }
    }
    EXPECT_EQ(gcTransformBlockOf(nullptr), nullptr);
}

// An infinite or NaN coordinate gives the block forms the per-point form's
// results too: a term the type skips never turns into a NaN there.
TEST(Transforms, BlockFormsKeepThePerPointFormsForNonFiniteCoordinates) {
    std::mt19937 rng(5);
    const float odd[] = {INFINITY, -INFINITY, NAN};
    auto same = [](float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    for (BlockWidth width : RunnableWidths())
    for (const Picker& p : kPickers) {
        for (int32_t type = MATRIX_GENERAL; type <= MATRIX_WINDOW_ORTHO; ++type) {
            MatrixRecord m = RandomOfType(rng, type);
            p.pick(&m);
            const TransformProc procs[] = {m.transform2, m.transform3, m.transform4};
            for (int size = 2; size <= 4; ++size) {
                for (int lane = 0; lane < size; ++lane) {
                    SCOPED_TRACE(testing::Message() << Bits(width) << " bits, " << p.name << " type " << type
                                                    << " size " << size << " lane " << lane);
                    // Whole passes of four registers of every width, a single
                    // register and a last point, each with one odd coordinate.
                    constexpr uint32_t kCount = 37;
                    std::vector<float> src(kCount * 4, 0.5f);
                    for (uint32_t i = 0; i < kCount; ++i) src[i * 4 + uint32_t(lane)] = odd[i % 3];
                    std::vector<float> got(kCount * 4, -7.0f);
                    gcTransformBlockOfWidth(procs[size - 2], width)(got.data(), 16, src.data(), 16, kCount, &m);
                    for (uint32_t i = 0; i < kCount; ++i) {
                        float want[4];
                        procs[size - 2](want, &src[i * 4], &m);
                        for (int k = 0; k < 4; ++k)
                            EXPECT_TRUE(same(got[i * 4 + k], want[k]))
                                << "point " << i << " lane " << k << ": " << got[i * 4 + k] << " vs " << want[k];
                    }
                }
            }
        }
    }
}

// Matrices of every kind through the block form each picker stores, over runs
// that take whole four-point passes and a tail, against the plain per-point
// form of the matrix's type. With finite coordinates the terms a type skips
// add exact zeros, so every form gives the plain form's floats.
TEST(Transforms, EveryPickersBlockFormEqualsThePlainForm) {
    struct Kind { const char* name; float rows[16]; int32_t type; };
    const Kind kKinds[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, MATRIX_IDENTITY},
        {"window ortho", {0.003125f, 0, 0, -1, 0, 0.0041666f, 0, -1, 0, 0, -1, 0, 0, 0, 0, 1}, MATRIX_WINDOW_ORTHO},
        {"scale and translate", {2, 0, 0, 5, 0, -3, 0, 7, 0, 0, 0.5f, -1, 0, 0, 0, 1}, MATRIX_SCALE_TRANSLATE},
        {"turn about z", {0.6f, -0.8f, 0, 1, 0.8f, 0.6f, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1}, MATRIX_AFFINE_XY},
        {"turn about x", {1, 0, 0, 4, 0, 0.6f, -0.8f, 5, 0, 0.8f, 0.6f, 6, 0, 0, 0, 1}, MATRIX_AFFINE},
        {"perspective", {1.5f, 0, 0.2f, 0, 0, 2, 0.1f, 0, 0, 0, -1.2f, -2.2f, 0, 0, -1, 0}, MATRIX_GENERAL},
    };
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(-100, 100);
    for (const Kind& kind : kKinds) {
        MatrixRecord plain = FromRows(kind.rows, kind.type);
        gcPickMatrixProcs(&plain);
        for (const Picker& p : kPickers) {
            MatrixRecord m = plain;
            p.pick(&m);
            for (int size = 2; size <= 4; ++size) {
                auto proc = [&](const MatrixRecord& r) {
                    return size == 2 ? r.transform2 : size == 3 ? r.transform3 : r.transform4;
                };
                for (BlockWidth width : RunnableWidths())
                for (uint32_t count : {1u, 4u, 5u, 11u, 16u, 23u}) {
                    TransformBlockProc block = gcTransformBlockOfWidth(proc(m), width);
                    ASSERT_NE(block, nullptr);
                    SCOPED_TRACE(testing::Message() << kind.name << ", " << p.name << ", size " << size << ", "
                                                    << Bits(width) << " bits, " << count << " points");
                    // Packed points: the last one ends the allocation.
                    std::vector<float> src(count * uint32_t(size));
                    for (float& v : src) v = u(rng);
                    if (size == 4)
                        for (uint32_t i = 0; i < count; i += 2) src[i * 4 + 3] = 1.0f;
                    std::vector<float> got(count * 4);
                    block(got.data(), 16, src.data(), uint32_t(size) * 4, count, &m);
                    for (uint32_t i = 0; i < count; ++i) {
                        float want[4];
                        proc(plain)(want, &src[i * uint32_t(size)], &plain);
                        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[i * 4 + k], want[k]) << "point " << i << " lane " << k;
                    }
                }
            }
        }
    }
}

// Bytes that end where an inaccessible page begins: a read or a write past
// the last byte faults, whatever the build's instrumentation sees.
class GuardedBytes {
  public:
    explicit GuardedBytes(size_t size) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        span_ = (size + page - 1) / page * page + page;
        void* base = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(base);
        if (mprotect(base_ + span_ - page, page, PROT_NONE) == 0) data_ = base_ + span_ - page - size;
    }
    ~GuardedBytes() {
        if (base_) munmap(base_, span_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    uint8_t* data() const { return data_; }

  private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t span_ = 0;
};

// gcTransformBlockOf hands out a wide form wherever the processor runs one,
// and never a form wider than it runs.
TEST(Transforms, BlockFormsAreWideWhereTheProcessorRunsThem) {
    const std::vector<BlockWidth> widths = RunnableWidths();
    std::mt19937 rng(3);
    for (const Picker& p : kPickers) {
        for (int32_t type = MATRIX_GENERAL; type <= MATRIX_WINDOW_ORTHO; ++type) {
            MatrixRecord m = RandomOfType(rng, type);
            p.pick(&m);
            for (TransformProc proc : {m.transform2, m.transform3, m.transform4}) {
                SCOPED_TRACE(testing::Message() << p.name << " type " << type);
                const BlockWidth width = gcTransformBlockWidthOf(proc);
                EXPECT_LE(width, widths.back());
                EXPECT_EQ(width > BlockWidth::k128, widths.size() > 1);
                EXPECT_EQ(gcTransformBlockOf(proc), gcTransformBlockOfWidth(proc, width));
            }
        }
    }
    EXPECT_EQ(gcTransformBlockOfWidth(nullptr, BlockWidth::k256), nullptr);
}

// Every register width gives the four-lane form's bytes exactly: the same
// products and sums, the same cleared lanes, the same -0 and NaN results,
// and nothing written between the results. Runs of every count from none to
// past two passes of the widest form, with byte strides that align nothing,
// and coordinates that include infinities, NaNs, -0 and unit w. The points
// and the results end at an inaccessible page, so no form reads past the
// last point's components or writes past its result.
TEST(Transforms, EveryBlockWidthGivesTheFourLaneFormsBits) {
    struct Run { uint32_t count, srcPad, dstStride; };
    const Run kRuns[] = {{0, 0, 16},  {1, 0, 16},  {2, 1, 17},  {3, 4, 20},   {5, 0, 16},  {7, 3, 19},
                         {8, 0, 16},  {9, 2, 33},  {13, 1, 16}, {16, 0, 16},  {17, 5, 21}, {21, 0, 16},
                         {32, 4, 16}, {33, 1, 18}, {35, 0, 24}, {47, 6, 16}};
    const float kOdd[] = {INFINITY, -INFINITY, NAN, -0.0f, 1.0f};
    const std::vector<BlockWidth> widths = RunnableWidths();
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-100, 100);
    auto same = [](float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    for (const Picker& p : kPickers) {
        for (int32_t type = MATRIX_GENERAL; type <= MATRIX_WINDOW_ORTHO; ++type) {
            MatrixRecord m = RandomOfType(rng, type);
            p.pick(&m);
            const TransformProc procs[] = {m.transform2, m.transform3, m.transform4};
            for (int size = 2; size <= 4; ++size) {
                for (const Run& run : kRuns) {
                    SCOPED_TRACE(testing::Message() << p.name << " type " << type << " size " << size << ", "
                                                    << run.count << " points");
                    const uint32_t pointBytes = uint32_t(size) * 4, srcStride = pointBytes + run.srcPad;
                    const size_t srcBytes = run.count ? (run.count - 1) * size_t(srcStride) + pointBytes : 0;
                    const size_t dstBytes = run.count ? (run.count - 1) * size_t(run.dstStride) + 16 : 0;
                    GuardedBytes src(srcBytes);
                    ASSERT_NE(src.data(), nullptr);
                    for (uint32_t i = 0; i < run.count; ++i) {
                        for (int c = 0; c < size; ++c) {
                            const float v = rng() % 4 == 0 ? kOdd[rng() % 5] : u(rng);
                            std::memcpy(src.data() + i * srcStride + 4 * c, &v, 4);
                        }
                    }
                    GuardedBytes want(dstBytes);
                    ASSERT_NE(want.data(), nullptr);
                    std::memset(want.data(), 0xA5, dstBytes);
                    auto run4 = gcTransformBlockOfWidth(procs[size - 2], BlockWidth::k128);
                    run4(reinterpret_cast<float*>(want.data()), run.dstStride,
                         reinterpret_cast<const float*>(src.data()), srcStride, run.count, &m);
                    // The four-lane form against the per-point form, and the
                    // bytes between results untouched.
                    for (uint32_t i = 0; i < run.count; ++i) {
                        float point[4] = {}, plain[4], got[4];
                        std::memcpy(point, src.data() + i * srcStride, pointBytes);
                        procs[size - 2](plain, point, &m);
                        std::memcpy(got, want.data() + i * run.dstStride, 16);
                        for (int k = 0; k < 4; ++k)
                            EXPECT_TRUE(same(got[k], plain[k])) << "point " << i << " lane " << k;
                        for (uint32_t b = 16; b < run.dstStride && i + 1 < run.count; ++b)
                            EXPECT_EQ(want.data()[i * run.dstStride + b], 0xA5) << "point " << i << " byte " << b;
                    }
                    for (BlockWidth width : widths) {
                        GuardedBytes got(dstBytes);
                        ASSERT_NE(got.data(), nullptr);
                        std::memset(got.data(), 0xA5, dstBytes);
                        gcTransformBlockOfWidth(procs[size - 2], width)(reinterpret_cast<float*>(got.data()),
                                                                        run.dstStride,
                                                                        reinterpret_cast<const float*>(src.data()),
                                                                        srcStride, run.count, &m);
                        EXPECT_EQ(std::memcmp(got.data(), want.data(), dstBytes), 0) << Bits(width) << " bits";
                    }
                }
            }
        }
    }
}

TEST(Transforms, AffineXyScalesTheTranslationByW) {
    MatrixRecord m = FromColumns({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1}, MATRIX_AFFINE_XY);
    gcPickMatrixProcs(&m);
    float v[4] = {1, 1, 1, 2}, out[4];
    m.transform4(out, v, &m);
    EXPECT_EQ(out[0], 22.0f);
    EXPECT_EQ(out[1], 43.0f);
    EXPECT_EQ(out[2], 64.0f);
    EXPECT_EQ(out[3], 2.0f);
    EXPECT_EQ(gcSelectMatrixPicker(0), gcPickMatrixProcs);
    EXPECT_EQ(gcSelectMatrixPicker(kCpu3DNow), gcPickMatrixProcs3dnow);
    EXPECT_EQ(gcSelectMatrixPicker(kCpuSse), gcPickMatrixProcsSse);
}

// The matrices as the OpenGL 1.x definitions write them, row by row.
TEST(MatrixBuilders, FrustumOrthoAndRotateFollowTheGlDefinitions) {
    MatrixRecord a{};
    ASSERT_TRUE(gcFrustumMatrix(&a, -2, 1, -1, 3, 2, 5));
    EXPECT_EQ(a.type, MATRIX_GENERAL);
    const double l = -2, r = 1, b = -1, t = 3, n = 2, f = 5;
    const MatrixRecord frustum = FromRows({float(2 * n / (r - l)), 0, float((r + l) / (r - l)), 0,
                                           0, float(2 * n / (t - b)), float((t + b) / (t - b)), 0,
                                           0, 0, float(-(f + n) / (f - n)), float(-2 * f * n / (f - n)),
                                           0, 0, -1, 0}, 0);
    ExpectElements(a, frustum.m, 1e-6f);

    ASSERT_TRUE(gcOrthoMatrix(&a, -2, 1, -1, 3, 2, 5, 640, 480));
    const MatrixRecord ortho = FromRows({float(2 / (r - l)), 0, 0, float(-(r + l) / (r - l)),
                                         0, float(2 / (t - b)), 0, float(-(t + b) / (t - b)),
                                         0, 0, float(-2 / (f - n)), float(-(f + n) / (f - n)),
                                         0, 0, 0, 1}, 0);
    ExpectElements(a, ortho.m, 1e-6f);
    EXPECT_EQ(a.type, MATRIX_SCALE_TRANSLATE);
    ASSERT_TRUE(gcOrthoMatrix(&a, 0, 640, 0, 480, -1, 1, 640, 480));
    EXPECT_EQ(a.type, MATRIX_WINDOW_ORTHO);
    EXPECT_EQ(a.orthoWidth, 640);
    EXPECT_EQ(a.orthoHeight, 480);
    ASSERT_TRUE(gcOrthoMatrix(&a, 0, 640, 0, 480, 1, 2, 640, 480));
    EXPECT_EQ(a.type, MATRIX_SCALE_TRANSLATE);

    gcRotationMatrix(&a, gcVec3Normalize, 90, 0, 0, 1);
    ExpectElements(a, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f);
    EXPECT_EQ(a.type, MATRIX_AFFINE_XY);

    // R = u u^T + cos(I - u u^T) + sin S for the unit axis u.
    const double axis[3] = {1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)};
    const double angle = 30 * 3.14159265358979 / 180, c = std::cos(angle), s = std::sin(angle);
    const double S[9] = {0, -axis[2], axis[1], axis[2], 0, -axis[0], -axis[1], axis[0], 0};
    float rows[16] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rows[4 * i + j] = float(axis[i] * axis[j] + c * ((i == j) - axis[i] * axis[j]) + s * S[3 * i + j]);
    rows[15] = 1;
    gcRotationMatrix(&a, gcVec3Normalize, 30, 1, 2, 3);
    ExpectElements(a, FromRows(rows, 0).m, 2e-5f);
    EXPECT_EQ(a.type, MATRIX_AFFINE);
}

TEST(MatrixBuilders, DegenerateFrustumAndOrthoLeaveTheMatrix) {
    struct Case { double l, r, b, t, n, f; bool frustum, ortho; };
    const Case cases[] = {
        {-1, 1, -1, 1, 0, 10, false, true},    // near 0
        {-1, 1, -1, 1, -1, 10, false, true},   // near below 0
        {-1, 1, -1, 1, 1, 0, false, true},     // far 0
        {1, 1, -1, 1, 1, 10, false, false},    // no width
        {-1, 1, 2, 2, 1, 10, false, false},    // no height
        {-1, 1, -1, 1, 3, 3, false, false},    // no depth
        {-1, 1, -1, 1, 1, 1 + 1e-9, false, true},  // no depth in single precision only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << " " << c.r << " " << c.b << " " << c.t << " " << c.n << " " << c.f);
        MatrixRecord a{};
        a.m[0] = 42;
        EXPECT_EQ(gcFrustumMatrix(&a, c.l, c.r, c.b, c.t, c.n, c.f), c.frustum);
        EXPECT_EQ(a.m[0], 42.0f);
        a.m[0] = 42;
        EXPECT_EQ(gcOrthoMatrix(&a, c.l, c.r, c.b, c.t, c.n, c.f, 1, 1), c.ortho);
        if (!c.ortho) {
            EXPECT_EQ(a.m[0], 42.0f);
        }
    }
}

TEST(SphereMap, ReflectionOfTheViewDirection) {
    float eye[3] = {0, 0, -2}, normal[3] = {0, 0, 1}, st[2];
    gcSphereMapCoords(gcVec3Normalize, eye, normal, st);  // reflects straight back
    EXPECT_FLOAT_EQ(st[0], 0.5f);
    EXPECT_FLOAT_EQ(st[1], 0.5f);
    float side[3] = {1, 0, 0};
    float eye2[3] = {0, 0, -1};
    gcSphereMapCoords(gcVec3Normalize, eye2, side, st);  // r = (0, 0, -1): the degenerate pole
    EXPECT_EQ(st[0], 0.5f);
    EXPECT_EQ(st[1], 0.5f);
}

class PowerTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx->ws = icdWindowSystemProcs;
        ASSERT_TRUE(gcInitPowerTables(ctx.get(), &cache));
    }
    void TearDown() override { gcFreePowerTables(ctx.get(), &cache); }
    BareContext ctx;
    PowerTableCache* cache = nullptr;
};

TEST_F(PowerTablesTest, OneTablePerExponentSharedByReference) {
    PowerTable* a = gcFindPowerTable(ctx.get(), &cache, 10.0f);
    PowerTable* b = gcFindPowerTable(ctx.get(), &cache, 10.0f);
    ASSERT_EQ(a, b);
    EXPECT_EQ(a->refCount, 3);
    EXPECT_FLOAT_EQ(a->entries[255], 1.0f);
    EXPECT_NEAR(a->entries[0], 0.0007f, 1e-6f);
    // Entry i samples (e + i / g)^n.
    EXPECT_NEAR(a->entries[128], std::pow(a->e + 128 / a->g, 10.0f), 1e-6f);
    gcReleasePowerTable(ctx.get(), a);
    gcReleasePowerTable(ctx.get(), b);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(cache->count, 1);
    gcReleasePowerTable(ctx.get(), nullptr);
}

TEST_F(PowerTablesTest, KeepsThirtyTwoUnusedTablesSorted) {
    PowerTable* held = gcFindPowerTable(ctx.get(), &cache, 0.5f);  // lowest exponent, still in use
    for (int i = 1; i <= 40; ++i) gcReleasePowerTable(ctx.get(), gcFindPowerTable(ctx.get(), &cache, float(i)));
    EXPECT_EQ(cache->count, kPowerTablesKept);  // the one in use counts too
    const PowerTableEntry* e = cache->entries();
    EXPECT_EQ(e[0].table, held);  // in use: never dropped
    for (int i = 1; i < cache->count; ++i) EXPECT_LT(e[i - 1].exponent, e[i].exponent);
    EXPECT_EQ(e[cache->count - 1].exponent, 40.0f);
    gcReleasePowerTable(ctx.get(), held);
}

}  // namespace
