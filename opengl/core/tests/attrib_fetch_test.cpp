#include "opengl/core/attrib_fetch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "opengl/shell/blockcopy.h"

namespace {

// A software vertex with the members these tests fetch into.
struct TestVertex {
    uint32_t flags;
    uint32_t pad[3];
    float position[4];
    float tex0[4];
    float tex1[4];
    float color[4];
    float normal[4];
    float weights[4];
};

FetchState MakeState(float range = 1.0f) {
    FetchState s{};
    for (float& r : s.colorRange) r = range;
    s.vertexSizeFormat = 0x3;
    s.vertexStride = sizeof(TestVertex);
    s.flagsOffset = offsetof(TestVertex, flags);
    s.vertexUnitLimit = 4;
    return s;
}

template <typename T, size_t N>
std::vector<uint8_t> Bytes(const T (&values)[N]) {
    std::vector<uint8_t> out(sizeof values);
    std::memcpy(out.data(), values, sizeof values);
    return out;
}

struct ConvertCase {
    const char* what;
    ConvertTable table;
    GLenum type;
    int32_t size;
    std::vector<uint8_t> src;
    float range;
    float want[4];
    int compared;
};

const int8_t kByteNormal[] = {-128, 0, 127};
const uint16_t kUshortRed[] = {65535, 0, 0};
const int16_t kShortS[] = {5};
const float kBrightColor[] = {2.0f, -1.0f, 0.5f, 1.0f};
const uint8_t kUbyteColor[] = {255, 0, 51};
const double kDoubleVertex[] = {1.5, -2.5, 3.25};
const int32_t kIntWeights[] = {0x7FFFFFFF, -0x7FFFFFFF - 1};
const uint32_t kUintWeights[] = {0xFFFFFFFF};
const double kFog[] = {0.75};

TEST(AttribConvert, RulesByTableTypeAndSize) {
    const ConvertCase cases[] = {
        {"byte normal", kConvertNormal, GL_BYTE, 3, Bytes(kByteNormal), 1, {-1.0f, 1 / 255.0f, 1.0f}, 3},
        {"ushort colour", kConvertColor, GL_UNSIGNED_SHORT, 3, Bytes(kUshortRed), 1, {1, 0, 0, 1}, 4},
        {"short texcoord", kConvertVertexTexCoord, GL_SHORT, 1, Bytes(kShortS), 1, {5, 0, 0, 1}, 4},
        {"double vertex", kConvertVertexTexCoord, GL_DOUBLE, 3, Bytes(kDoubleVertex), 1, {1.5f, -2.5f, 3.25f, 1}, 4},
        // Non-byte colours go to framebuffer units and are clamped there.
        {"float colour 255", kConvertColor, GL_FLOAT, 4, Bytes(kBrightColor), 255, {255, 0, 127.5f, 255}, 4},
        {"ushort colour 255", kConvertColor, GL_UNSIGNED_SHORT, 3, Bytes(kUshortRed), 255, {255, 0, 0, 255}, 4},
        // Byte colours are written as converted.
        {"ubyte colour 255", kConvertColor, GL_UNSIGNED_BYTE, 3, Bytes(kUbyteColor), 255, {1, 0, 0.2f, 1}, 4},
        {"int weights", kConvertWeights, GL_INT, 2, Bytes(kIntWeights), 1, {1, -1}, 2},
        {"uint weight", kConvertWeights, GL_UNSIGNED_INT, 1, Bytes(kUintWeights), 1, {1}, 1},
        {"double fog", kConvertFog, GL_DOUBLE, 1, Bytes(kFog), 1, {0.75f}, 1},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.what);
        ConvertProc proc = gcConvertProc(c.table, c.type, c.size);
        ASSERT_NE(proc, nullptr);
        FetchState state = MakeState(c.range);
        float out[4] = {NAN, NAN, NAN, NAN};
        proc(&state, c.src.data(), out);
        for (int i = 0; i < c.compared; ++i) EXPECT_NEAR(out[i], c.want[i], 1e-6f * std::max(1.0f, c.range)) << i;
    }
}

TEST(AttribConvert, TablesRefuseFormatsTheArrayDoesNotTake) {
    struct Row { ConvertTable table; GLenum type; int32_t size; bool filled; };
    const Row rows[] = {
        {kConvertVertexTexCoord, GL_BYTE, 3, false},        // no byte vertices
        {kConvertVertexTexCoord, GL_UNSIGNED_SHORT, 2, false},
        {kConvertVertexTexCoord, GL_INT, 1, true},
        {kConvertNormal, GL_FLOAT, 2, false},              // normals have three components
        {kConvertNormal, GL_UNSIGNED_BYTE, 3, false},
        {kConvertColor, GL_UNSIGNED_INT, 2, false},
        {kConvertColor, GL_2_BYTES, 4, false},  // never filled
        {kConvertFog, GL_INT, 1, false},
        {kConvertFog, GL_FLOAT, 2, false},
        {kConvertWeights, GL_BYTE, 4, true},
        {kConvertWeights, GL_FLOAT, 5, false},
        {kConvertWeights, GL_FLOAT, 0, false},
        {kConvertColor, GL_DOUBLE + 1, 3, false},
        {kConvertColor, GL_BYTE - 1, 3, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(gcConvertProc(r.table, r.type, r.size) != nullptr, r.filled)
            << r.table << " " << std::hex << r.type << " " << r.size;
}

VertexArrayDesc Desc(const void* pointer, GLenum type, int32_t size, int32_t stride, ConvertTable table,
                     uint32_t offset) {
    VertexArrayDesc d{};
    d.pointer = pointer;
    d.type = type;
    d.size = size;
    d.stride = stride;
    d.effectiveStride = stride ? stride : size * kBytesPerType[type - GL_BYTE];
    d.convertProc = gcConvertProc(table, type, size);
    d.currentProc = gcCopyCurrent4;
    d.activeProc = d.convertProc;
    d.vertexOffset = offset;
    return d;
}

TEST(AttribRangeFetch, StridesFlagsCurrentValuesAndWeights) {
    FetchState state = MakeState();
    // Positions of 2 shorts inside a 6-byte stride, starting at element 1.
    const int16_t positions[] = {9, 9, 9, 1, 2, 0, 3, 4, 0};
    VertexArrayDesc pos = Desc(positions, GL_SHORT, 2, 6, kConvertVertexTexCoord, offsetof(TestVertex, position));
    TestVertex v[2] = {};
    gcFetchRangeVertex(&state, &pos, reinterpret_cast<uint8_t*>(v), 1, 2);
    EXPECT_EQ(v[0].position[0], 1.0f);
    EXPECT_EQ(v[1].position[1], 4.0f);
    EXPECT_EQ(v[1].position[3], 1.0f);
    EXPECT_EQ(v[0].flags, 0x3u | kEdgeFlagBit);
    EXPECT_EQ(v[1].flags, 0x3u | kEdgeFlagBit);

    // A disabled array repeats the current value into every vertex.
    const float current[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    VertexArrayDesc color = Desc(nullptr, GL_FLOAT, 4, 0, kConvertColor, offsetof(TestVertex, color));
    color.currentValue = current;
    color.activeProc = color.currentProc;
    gcFetchRangeGeneric(&state, &color, reinterpret_cast<uint8_t*>(v), 5, 2);
    EXPECT_EQ(v[1].color[3], 0.4f);

    // Weights complete to a sum of one only while fewer units are active than the limit.
    const float weights[] = {0.25f, 0.25f, 0.5f, 0.125f};
    struct WeightCase { int32_t size; uint32_t sumUnity, active; float extra; };
    const WeightCase wc[] = {{2, 1, 2, 0.5f}, {2, 1, 4, -7.0f}, {2, 0, 2, -7.0f}, {3, 1, 3, 0.0f}, {4, 1, 3, 0.125f}};
    for (const WeightCase& c : wc) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " active " << c.active);
        state.weightSumUnity = c.sumUnity;
        state.activeVertexUnits = c.active;
        VertexArrayDesc w = Desc(weights, GL_FLOAT, c.size, 0, kConvertWeights, offsetof(TestVertex, weights));
        TestVertex out{};
        for (float& f : out.weights) f = -7.0f;
        gcFetchRangeWeights(&state, &w, reinterpret_cast<uint8_t*>(&out), 0, 1);
        EXPECT_EQ(out.weights[0], 0.25f);
        if (c.size < 4) {
            EXPECT_EQ(out.weights[c.size], c.extra);
        } else {
            EXPECT_EQ(out.weights[3], c.extra);
        }
    }
}

// Fast fetch against the table-driven fetch of the same arrays.
TEST(AttribFastFetch, EveryFormMatchesTheTableFetchOnOddCounts) {
    constexpr int kCount = 7, kFirst = 2, kTotal = kCount + kFirst;
    struct Source { float pos[3]; float t0[2]; uint8_t col[4]; float t1[2]; };
    Source src[kTotal];
    for (int i = 0; i < kTotal; ++i)
        src[i] = {{float(i), float(2 * i), float(-i)}, {0.5f * i, 1.5f}, {uint8_t(i * 30), 255, 0, uint8_t(i)}, {3.0f, float(i)}};
    const int32_t stride = sizeof(Source);
    VertexArrayDesc pos = Desc(&src[0].pos, GL_FLOAT, 3, stride, kConvertVertexTexCoord, offsetof(TestVertex, position));
    VertexArrayDesc t0 = Desc(&src[0].t0, GL_FLOAT, 2, stride, kConvertVertexTexCoord, offsetof(TestVertex, tex0));
    VertexArrayDesc col = Desc(&src[0].col, GL_UNSIGNED_BYTE, 4, stride, kConvertColor, offsetof(TestVertex, color));
    VertexArrayDesc t1 = Desc(&src[0].t1, GL_FLOAT, 2, stride, kConvertVertexTexCoord, offsetof(TestVertex, tex1));
    FetchState state = MakeState(255);  // byte colours are not scaled either way

    for (bool setB : {false, true}) {
        TestVertex want[kCount];
        std::memset(want, 0xFF, sizeof want);
        uint8_t* w = reinterpret_cast<uint8_t*>(want);
        gcFetchRangeVertex(&state, &pos, w, kFirst, kCount);
        gcFetchRangeGeneric(&state, &t0, w, kFirst, kCount);
        gcFetchRangeGeneric(&state, &col, w, kFirst, kCount);
        if (setB) gcFetchRangeGeneric(&state, &t1, w, kFirst, kCount);
        FastFetchArrays arrays{&pos, &t0, &col, setB ? &t1 : nullptr};
        for (uint32_t cpu : {0u, unsigned(kCpu3DNow), unsigned(kCpuSse)}) {
            SCOPED_TRACE(testing::Message() << "set " << (setB ? "B" : "A") << " cpu " << cpu);
            const FastFetchProcs& procs = gcSelectFastFetch(cpu);
            TestVertex got[kCount];
            std::memset(got, 0xFF, sizeof got);  // NaN everywhere a fetch forgets
            (setB ? procs.setB : procs.setA)(&state, &arrays, reinterpret_cast<uint8_t*>(got), kFirst, kCount);
            for (int i = 0; i < kCount; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(got[i].position[3], 1.0f);
                EXPECT_EQ(got[i].flags, want[i].flags);
                EXPECT_EQ(std::memcmp(got[i].position, want[i].position, sizeof got[i].position), 0);
                EXPECT_EQ(std::memcmp(got[i].tex0, want[i].tex0, sizeof got[i].tex0), 0);
                EXPECT_EQ(std::memcmp(got[i].tex1, want[i].tex1, sizeof got[i].tex1), 0);
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[i].color[k], want[i].color[k], 1e-6f);
            }
        }
    }
    EXPECT_EQ(&gcSelectFastFetch(kCpuSse | kCpu3DNow), &kFastFetchSse);
}

}  // namespace
