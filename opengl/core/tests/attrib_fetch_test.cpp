/*
 * Checks how array elements in client formats become the floats or packed words that later stages
 * read. A conversion is looked up by table, type and size, a VertexArrayDesc built by Desc ties it
 * to a source layout, and a FetchState supplies the colour range, vertex layout and weight
 * settings that the range fetches use. The table-driven range fetches then serve as the reference
 * for the fast fetches. The program and variant tables are checked through a log of setter calls,
 * which has to be cleared before each element, and the two copy tables through the words they
 * write into a marked buffer.
 */
#include "opengl/core/attrib_fetch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "opengl/shell/blockcopy.h"
#include "opengl/tests/recording_programs.h"

namespace {

// A software vertex with the members these tests fetch into.
struct TestVertex {
    uint32_t flags;
    // Together with flags this fills 16 bytes, so the four-float members start at multiples of 16
    // and the whole vertex, which is also the stride in MakeState, is 112 bytes.
    uint32_t pad[3];
    float position[4];
    float tex0[4];
    float tex1[4];
    float color[4];
    float normal[4];
    float weights[4];
};

// The range is the full-scale value for colours: 1 leaves them in 0 to 1, while 255 asks for
// framebuffer units.
FetchState MakeState(float range = 1.0f) {
    FetchState s{};
    for (float& r : s.colorRange) r = range;
    // The vertex fetch puts this value into the flags word together with kEdgeFlagBit, which is
    // how the range test recognises it.
    s.vertexSizeFormat = 0x3;
    s.vertexStride = sizeof(TestVertex);
    s.flagsOffset = offsetof(TestVertex, flags);
    // Weight completion compares the number of active units with this limit, so the weight cases
    // below are chosen around 4.
    s.vertexUnitLimit = 4;
    return s;
}

template <typename T, size_t N>
std::vector<uint8_t> Bytes(const T (&values)[N]) {
    // Sources of different element types become plain bytes so that they can share one table of
    // cases.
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
    // Only this many leading components are checked; entries of want beyond it carry no
    // expectation.
    int compared;
};

// Signed bytes map by (2c + 1) / 255, so -128 gives -1, 127 gives 1, and 0 gives 1/255 rather than
// zero.
const int8_t kByteNormal[] = {-128, 0, 127};
const uint16_t kUshortRed[] = {65535, 0, 0};
const int16_t kShortS[] = {5};
// At a range of 255 these scale to 510, -255, 127.5 and 255, and the clamp turns the first two
// into 255 and 0.
const float kBrightColor[] = {2.0f, -1.0f, 0.5f, 1.0f};
const uint8_t kUbyteColor[] = {255, 0, 51};
const double kDoubleVertex[] = {1.5, -2.5, 3.25};
// The lowest int is written as a subtraction because 2147483648 does not fit an int, so it has no
// plain negative literal.
const int32_t kIntWeights[] = {0x7FFFFFFF, -0x7FFFFFFF - 1};
const uint32_t kUintWeights[] = {0xFFFFFFFF};
const double kFog[] = {0.75};

// Runs single conversions on one element each. Besides the value rules, the cases check the
// components a short source leaves out: a one-component texture coordinate of 5 becomes 5, 0, 0,
// 1, and a three-component colour gets a full-scale alpha, which is 255 for unsigned shorts at
// that range but 1 for bytes.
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
        // A component the conversion fails to write stays NaN, and a NaN never passes EXPECT_NEAR.
        float out[4] = {NAN, NAN, NAN, NAN};
        proc(&state, c.src.data(), out);
        // The tolerance grows with the range, to about 0.000255 at 255, because float error grows
        // with the size of the values.
        for (int i = 0; i < c.compared; ++i) EXPECT_NEAR(out[i], c.want[i], 1e-6f * std::max(1.0f, c.range)) << i;
    }
}

// A null result is how a table says that an array does not take a format. The rows also step just
// outside the valid ranges, with sizes 0 and 5 and types one below GL_BYTE and one above
// GL_DOUBLE, where a lookup without bounds checks would read a neighbouring entry.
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

// Describes an array as if it were enabled: activeProc starts as the conversion, and a test that
// wants the disabled case switches it to currentProc. The descriptor only points at the source, so
// the source must outlive it.
VertexArrayDesc Desc(const void* pointer, GLenum type, int32_t size, int32_t stride, ConvertTable table,
                     uint32_t offset) {
    VertexArrayDesc d{};
    d.pointer = pointer;
    d.type = type;
    d.size = size;
    d.stride = stride;
    // Stride 0 means tightly packed, so two floats give 2 x 4 = 8 bytes. The size lookup is
    // indexed from GL_BYTE, so the type must be one of the GL data types.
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
    // Starting at element 1 with a 6-byte stride skips the three 9s, so the two vertices read (1,
    // 2) and (3, 4). The 0 after each pair lies inside the stride and is not fetched.
    gcFetchRangeVertex(&state, &pos, reinterpret_cast<uint8_t*>(v), 1, 2);
    EXPECT_EQ(v[0].position[0], 1.0f);
    EXPECT_EQ(v[1].position[1], 4.0f);
    EXPECT_EQ(v[1].position[3], 1.0f);
    // The vertex fetch writes the flags word as well as the position. With no edge flag array in
    // play, the edge flag bit is set.
    EXPECT_EQ(v[0].flags, 0x3u | kEdgeFlagBit);
    EXPECT_EQ(v[1].flags, 0x3u | kEdgeFlagBit);

    // A disabled array repeats the current value into every vertex.
    const float current[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    VertexArrayDesc color = Desc(nullptr, GL_FLOAT, 4, 0, kConvertColor, offsetof(TestVertex, color));
    color.currentValue = current;
    color.activeProc = color.currentProc;
    // The null pointer and the first element of 5 do not matter here, because currentProc takes
    // its values from currentValue. Checking the second vertex shows that the value is repeated.
    gcFetchRangeGeneric(&state, &color, reinterpret_cast<uint8_t*>(v), 5, 2);
    EXPECT_EQ(v[1].color[3], 0.4f);

    // Weights complete to a sum of one only while fewer units are active than the limit.
    const float weights[] = {0.25f, 0.25f, 0.5f, 0.125f};
    struct WeightCase { int32_t size; uint32_t sumUnity, active; float extra; };
    // With two weights of 0.25 and two active units the third becomes 1 - 0.5 = 0.5, and three
    // weights that already sum to 1 give 0. At four active units, or with the sum rule off, the -7
    // stays. Four weights leave no component to complete, so the last one is the source's own
    // 0.125.
    const WeightCase wc[] = {{2, 1, 2, 0.5f}, {2, 1, 4, -7.0f}, {2, 0, 2, -7.0f}, {3, 1, 3, 0.0f}, {4, 1, 3, 0.125f}};
    for (const WeightCase& c : wc) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " active " << c.active);
        state.weightSumUnity = c.sumUnity;
        state.activeVertexUnits = c.active;
        VertexArrayDesc w = Desc(weights, GL_FLOAT, c.size, 0, kConvertWeights, offsetof(TestVertex, weights));
        TestVertex out{};
        // -7 cannot come from these weights, so finding it afterwards means that the component was
        // left alone.
        for (float& f : out.weights) f = -7.0f;
        gcFetchRangeWeights(&state, &w, reinterpret_cast<uint8_t*>(&out), 0, 1);
        EXPECT_EQ(out.weights[0], 0.25f);
        if (c.size < 4) {
            // With four weights the index would run past the end of the member, hence the separate
            // branch for the last component.
            EXPECT_EQ(out.weights[c.size], c.extra);
        } else {
            EXPECT_EQ(out.weights[3], c.extra);
        }
    }
}

// Fast fetch against the table-driven fetch of the same arrays.
TEST(AttribFastFetch, EveryFormMatchesTheTableFetchOnOddCounts) {
    // Seven is a multiple of neither two nor four, so a fetch that works in groups has to get its
    // leftover vertices right too. Starting at element 2 checks that the first element is
    // honoured.
    constexpr int kCount = 7, kFirst = 2, kTotal = kCount + kFirst;
    // The four arrays are interleaved at 32 bytes per element, so each is read with a stride
    // larger than its own data.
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
        // Both buffers start from the same bytes, so a member that neither fetch writes, such as
        // tex1 in set A, still compares equal with memcmp. A float comparison would fail there,
        // since 0xFF in every byte is a NaN.
        std::memset(want, 0xFF, sizeof want);
        uint8_t* w = reinterpret_cast<uint8_t*>(want);
        // This call also writes the flags, which are compared below along with the position.
        gcFetchRangeVertex(&state, &pos, w, kFirst, kCount);
        gcFetchRangeGeneric(&state, &t0, w, kFirst, kCount);
        gcFetchRangeGeneric(&state, &col, w, kFirst, kCount);
        if (setB) gcFetchRangeGeneric(&state, &t1, w, kFirst, kCount);
        // Set A has no second texture coordinate array, so its slot is null.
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
                // Positions and texture coordinates must match bit for bit, being plain floats on
                // both paths. Colours go from bytes to floats by arithmetic, which may round
                // differently, so they get a tolerance.
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[i].color[k], want[i].color[k], 1e-6f);
            }
        }
    }
    // With both flags given SSE wins. Comparing addresses works because the selection returns a
    // reference to a shared table, not a copy.
    EXPECT_EQ(&gcSelectFastFetch(kCpuSse | kCpu3DNow), &kFastFetchSse);
}

}  // namespace

// Vertex-program and variant element procs: the element's four floats by
// the raw or normalised rule, with the id, reach the variant setter.
TEST(ProgramTables, ElementsReachTheVariantSetter) {
    static const float kFloat25[1] = {2.5f};
    static const uint16_t kUshorts[2] = {65535, 65535};
    static const int8_t kBytes[3] = {-128, 0, 127};
    static const double kDoubles[4] = {-3.0, 0.25, 7.0, 2.0};
    struct Row {
        const char* what;
        GLenum type;
        int32_t size;
        bool normalised;
        const void* element;
        float expected[4];
    };
    // Components the element does not supply are filled from (0, 0, 0, 1). The normalised rule
    // also clamps floating-point input to [-1, 1], so -3 becomes -1 and 7 becomes 1, while the raw
    // rule passes them through.
    const Row rows[] = {
        {"normalised float clamped", GL_FLOAT, 1, true, kFloat25, {1.0f, 0.0f, 0.0f, 1.0f}},
        {"raw float", GL_FLOAT, 1, false, kFloat25, {2.5f, 0.0f, 0.0f, 1.0f}},
        {"normalised unsigned short", GL_UNSIGNED_SHORT, 2, true, kUshorts, {1.0f, 1.0f, 0.0f, 1.0f}},
        {"raw unsigned short", GL_UNSIGNED_SHORT, 2, false, kUshorts, {65535.0f, 65535.0f, 0.0f, 1.0f}},
        {"normalised byte", GL_BYTE, 3, true, kBytes, {-1.0f, 1.0f / 255.0f, 1.0f, 1.0f}},
        {"normalised double clamped", GL_DOUBLE, 4, true, kDoubles, {-1.0f, 0.25f, 1.0f, 1.0f}},
        {"raw double", GL_DOUBLE, 4, false, kDoubles, {-3.0f, 0.25f, 7.0f, 2.0f}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const VariantElementProc element = gcProgramElementProc(r.type, r.size, r.normalised);
        ASSERT_NE(element, nullptr);
        // The log is emptied for each row so that the count of 1 speaks for this element alone.
        progVariantLog().clear();
        element(7, r.element);
        ASSERT_EQ(progVariantLog().count, 1u);
        EXPECT_EQ(progVariantLog().calls[0].id, 7u);
        float converted[4] = {};
        // These conversions are run without a FetchState, unlike the colour conversions above,
        // which depend on its range.
        gcProgramConvertProc(r.type, r.size, r.normalised)(nullptr, r.element, converted);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(progVariantLog().calls[0].values[k], r.expected[k], 1e-6f) << k;
            // The two paths are compared exactly, without a tolerance, so they must use the same
            // arithmetic.
            EXPECT_EQ(converted[k], progVariantLog().calls[0].values[k]) << "the conversion table agrees, " << k;
        }
    }
}

// The index is (normalised x 4 + size - 1) x 8 + column, double in column 7;
// the GL_n_BYTES types have no entry.
TEST(ProgramTables, IndexLayout) {
    // Worked through, raw GL_SHORT of size 3 is (0 + 3 - 1) x 8 + 2 = 18 and normalised GL_FLOAT
    // of size 4 is (4 + 4 - 1) x 8 + 6 = 62. GL_DOUBLE lies ten past GL_BYTE, so its column 7 has
    // to be mapped specially.
    EXPECT_EQ(gcProgramTableIndex(GL_BYTE, 1, false), 0u);
    EXPECT_EQ(gcProgramTableIndex(GL_DOUBLE, 1, false), 7u);
    EXPECT_EQ(gcProgramTableIndex(GL_SHORT, 3, false), 2u * 8 + 2);
    EXPECT_EQ(gcProgramTableIndex(GL_FLOAT, 4, true), 7u * 8 + 6);
    // All bits set marks a type without a column, and the proc lookups answer null for such a
    // type.
    EXPECT_EQ(gcProgramTableIndex(GL_2_BYTES, 1, false), ~0u);
    EXPECT_EQ(gcProgramElementProc(GL_3_BYTES, 2, true), nullptr);
    EXPECT_EQ(gcProgramConvertProc(GL_FLOAT, 5, false), nullptr);
}

// Rows by data kind and rule: a scalar fetches one component, a vector and
// a matrix column four; the GL_n_BYTES columns are empty.
TEST(ProgramTables, VariantRowsReuseTheProgramConversions) {
    struct Row {
        VariantKind kind;
        int32_t size;
    };
    for (const Row& r : {Row{kVariantScalar, 1}, Row{kVariantVector, 4}, Row{kVariantMatrix, 4}}) {
        for (bool normalised : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.kind << " " << normalised);
            // The procs themselves are compared, so a variant row has to share the program
            // conversion, not merely give equal results.
            for (GLenum type : {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT,
                                GL_FLOAT, GL_DOUBLE})
                EXPECT_EQ(gcVariantConvertProc(r.kind, normalised, type),
                          gcProgramConvertProc(type, r.size, normalised)) << type;
            for (GLenum type : {GL_2_BYTES, GL_3_BYTES, GL_4_BYTES})
                EXPECT_EQ(gcVariantConvertProc(r.kind, normalised, type), nullptr) << type;
        }
    }
}

namespace {

// Runs entry t x 5 + size of a copy table over two elements `stride` bytes
// apart and returns the words written.
std::vector<uint32_t> CopyTwo(const ArrayCopyProc* table, GLenum type, int32_t size, const void* source,
                              uint32_t stride) {
    // Five slots per type leave one for size 0, so the size can be added without subtracting one:
    // GL_UNSIGNED_BYTE of size 3 is entry 1 x 5 + 3 = 8.
    const ArrayCopyProc copy = table[(type - GL_BYTE) * 5 + uint32_t(size)];
    if (!copy) return {};
    // The buffer is filled with a marker and the untouched tail is trimmed afterwards, so the
    // length of the result also shows how much was written. Two elements need at most eight of the
    // sixteen words, which leaves room to notice a copy that writes too much.
    std::vector<uint32_t> words(16, 0xDEADBEEF);
    copy(words.data(), source, 2, stride);
    while (!words.empty() && words.back() == 0xDEADBEEF) words.pop_back();
    return words;
}

// Copying the bytes gives the bit pattern without breaking the aliasing rules, so float results
// can be listed as words next to the packed ones.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

// Table A keeps values raw: small integers packed into words with a
// missing w of 1, the rest as floats. Table B normalises: unsigned bytes
// packed with a missing alpha of 0xFF, unsigned shorts with a w of 0xFFFF,
// the signed forms to floats. The second element comes from `stride` on.
TEST(ArrayCopyTables, PackAndConvertByTypeAndSize) {
    // The 9s fill the gap that the stride must step over; they turn up only in the four-component
    // case, where they are real data.
    static const uint8_t kUbytes[8] = {1, 2, 3, 9, 4, 5, 6, 9};
    static const int16_t kShorts[8] = {1, 2, 3, 9, 4, 5, 6, 9};
    static const int8_t kBytes[2] = {-128, 0};
    static const uint32_t kUints[2] = {0, 0xFFFFFFFF};
    static const float kFloats[6] = {1.5f, 2.5f, 9.0f, 3.5f, 4.5f, 9.0f};
    struct Row {
        const char* what;
        bool tableB;
        GLenum type;
        int32_t size;
        const void* source;
        uint32_t stride;
        std::vector<uint32_t> words;
    };
    // The words are little-endian: bytes 1, 2, 3 with a fourth of 1 read 0x01030201. Three shorts
    // take two words, with the filled w in the upper half of the second, while a single short
    // takes one word with a zero upper half and no w.
    const Row rows[] = {
        {"A ubyte 3", false, GL_UNSIGNED_BYTE, 3, kUbytes, 4, {0x01030201, 0x01060504}},
        {"B ubyte 3", true, GL_UNSIGNED_BYTE, 3, kUbytes, 4, {0xFF030201, 0xFF060504}},
        {"A byte 1", false, GL_BYTE, 1, kUbytes, 4, {0x01000001, 0x01000004}},
        {"A ubyte 4 copied", false, GL_UNSIGNED_BYTE, 4, kUbytes, 4, {0x09030201, 0x09060504}},
        {"A short 3", false, GL_SHORT, 3, kShorts, 8, {0x00020001, 0x00010003, 0x00050004, 0x00010006}},
        {"A short 1", false, GL_SHORT, 1, kShorts, 8, {0x00000001, 0x00000004}},
        {"A short 2 copied", false, GL_SHORT, 2, kShorts, 8, {0x00020001, 0x00050004}},
        {"B ushort 3", true, GL_UNSIGNED_SHORT, 3, kShorts, 8, {0x00020001, 0xFFFF0003, 0x00050004, 0xFFFF0006}},
        {"B byte 1", true, GL_BYTE, 1, kBytes, 1, {Bits(-1.0f), Bits(0.003921569f)}},
        {"A uint 1", false, GL_UNSIGNED_INT, 1, kUints, 4, {Bits(0.0f), Bits(4294967295.0f)}},
        {"A float 2 copied", false, GL_FLOAT, 2, kFloats, 12, {Bits(1.5f), Bits(2.5f), Bits(3.5f), Bits(4.5f)}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const ArrayCopyProc* table = r.tableB ? gcArrayCopyTableB() : gcArrayCopyTableA();
        EXPECT_EQ(CopyTwo(table, r.type, r.size, r.source, r.stride), r.words);
    }
}

// Neither table has a size-0 entry or a GL_n_BYTES row; every other type
// and size has a copy in both.
TEST(ArrayCopyTables, EveryArrayFormatHasACopy) {
    for (const ArrayCopyProc* table : {gcArrayCopyTableA(), gcArrayCopyTableB()}) {
        for (uint32_t t = 0; t < kFetchTypeCount; ++t) {
            for (uint32_t size = 0; size < 5; ++size) {
                // Types 0 to 6 run from GL_BYTE to GL_FLOAT and 10 is GL_DOUBLE; 7 to 9 are the
                // GL_n_BYTES types.
                const bool expected = size > 0 && (t <= 6 || t == 10);
                EXPECT_EQ(table[t * 5 + size] != nullptr, expected) << t << " " << size;
            }
        }
    }
}
