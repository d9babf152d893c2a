// Element-by-element emission as the own immediate table receives it: the
// nineteen range procs by set index (which arrays, in which order, with
// which leading word and element address), the three indexed procs, and
// arrays that have no storage or sit misaligned.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/array_emulation.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/imm_forwarders.h"
#include "opengl/dispatch/tables.h"

namespace {

// One call into the own table: the slot, its leading word (0 for the
// address-only forms) and the element address.
struct Call {
    uint32_t slot;
    uint32_t argument;
    const void* address;
    bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;

template <uint32_t Slot, typename T>
void Rec(const T* v) {
    g_calls.push_back({Slot, 0, v});
}
template <uint32_t Slot, typename A, typename T>
void RecWith(A argument, const T* v) {
    g_calls.push_back({Slot, static_cast<uint32_t>(argument), v});
}
void RecBegin(GLenum mode) { g_calls.push_back({kSlot_Begin, mode, nullptr}); }
void RecEnd() { g_calls.push_back({kSlot_End, 0, nullptr}); }

constexpr uint32_t kVertex3fv = 137, kColor4fv = 30, kEdgeFlagv = 42, kFogCoordfv = 350, kMTexCoord2fv = 366;
constexpr uint32_t kVertexStream3fv = 410, kNormalStream3fv = 428, kSecondaryColor3fv = 440, kWeightfv = 480;
constexpr uint32_t kVariantfv = 519;
constexpr uint32_t kVariant = 3, kVariantId = 0x1234;

alignas(16) float g_pool[4096];

// Every array of the general order enabled, each with a stride of its own;
// the own table records what reaches it.
class EmulationContext : public BareContext {
public:
    EmulationContext() {
        GLContext* c = get();
        c->immediateTable = dispGenericTable;
        c->limits.maxTextureUnits = 4;
        gcInitArrayState(c);
        DispatchTable& t = c->immediateTable;
        t.cells[kSlot_Begin] = dispCell(&RecBegin);
        t.cells[kSlot_End] = dispCell(&RecEnd);
        t.cells[kVertex3fv] = dispCell(&Rec<kVertex3fv, GLfloat>);
        t.cells[kColor4fv] = dispCell(&Rec<kColor4fv, GLfloat>);
        t.cells[kEdgeFlagv] = dispCell(&Rec<kEdgeFlagv, GLboolean>);
        t.cells[kFogCoordfv] = dispCell(&Rec<kFogCoordfv, GLfloat>);
        t.cells[kSecondaryColor3fv] = dispCell(&Rec<kSecondaryColor3fv, GLfloat>);
        t.cells[kMTexCoord2fv] = dispCell(&RecWith<kMTexCoord2fv, GLenum, GLfloat>);
        t.cells[kVertexStream3fv] = dispCell(&RecWith<kVertexStream3fv, GLenum, GLfloat>);
        t.cells[kNormalStream3fv] = dispCell(&RecWith<kNormalStream3fv, GLenum, GLfloat>);
        t.cells[kWeightfv] = dispCell(&RecWith<kWeightfv, GLint, GLfloat>);
        t.cells[kVariantfv] = dispCell(&RecWith<kVariantfv, GLuint, GLfloat>);
        for (int i = 0; i < 4096; ++i) g_pool[i] = static_cast<float>(i);
        Bind(kArrayVertex0, kArrayBitVertex, 3);
        Bind(kArrayVertex1, kArrayBitVertex << 1, 3);
        Bind(kArrayNormal0, kArrayBitNormal, 3);
        Bind(kArrayNormal1, kArrayBitNormal << 1, 3);
        Bind(kArrayColor, kArrayBitColor, 4);
        Bind(kArrayTexCoord0, kArrayBitTexCoord, 2);
        Bind(kArrayTexCoord0 + 2, kArrayBitTexCoord << 2, 2);
        Bind(kArraySecondaryColor, kArrayBitSecondaryColor, 3);
        Bind(kArrayFogCoord, kArrayBitFogCoord, 1);
        Bind(kArrayWeights, kArrayBitWeight, 3);
        Bind(kArrayEdgeFlag, kArrayBitEdgeFlag, 1, GL_UNSIGNED_BYTE);
        Bind(kArrayVariant0 + kVariant, 0, 4);
        c->arrays.arrayDescs[kArrayVariant0 + kVariant].variantId = kVariantId;
        c->arrays.enabledVariantArrays = 1u << kVariant;
        g_calls.clear();
    }
    // Array `id` at its own place in the pool, with a stride of its own.
    void Bind(uint32_t id, uint32_t bit, int32_t size, GLenum type = GL_FLOAT) {
        VertexArrayDesc& d = get()->arrays.arrayDescs[id];
        d.pointer = g_pool + id * 48;
        d.size = size;
        d.type = type;
        d.effectiveStride = static_cast<int32_t>((size + id % 3) * sizeof(float));
        d.elementProc = dispImmElementProc(id, type, size);
        get()->arrays.enabledArrays |= bit;
    }
    const void* At(uint32_t id, int32_t i) {
        const VertexArrayDesc& d = get()->arrays.arrayDescs[id];
        return static_cast<const uint8_t*>(d.pointer) + i * d.effectiveStride;
    }
    const VertexArrayDesc* descs() { return get()->arrays.arrayDescs; }
};

// One call of an element: slot, leading word, array id.
struct Sent {
    uint32_t slot;
    uint32_t argument;
    uint32_t array;
};
using Element = std::vector<Sent>;

const Sent kV{kVertex3fv, 0, kArrayVertex0};
const Sent kC{kColor4fv, 0, kArrayColor};
const Sent kN{kNormalStream3fv, GL_VERTEX_STREAM0_KVL, kArrayNormal0};
const Sent kT{kMTexCoord2fv, GL_TEXTURE0, kArrayTexCoord0};

// The general order: normals of both streams, colour, the units below the
// count, secondary colour, fog, weights (with their count), the stream-1
// vertex, the variant (with its id), the vertex; never the edge flag.
const Element kGeneral = {
    kN,
    {kNormalStream3fv, GL_VERTEX_STREAM1_KVL, kArrayNormal1},
    kC,
    kT,
    {kMTexCoord2fv, GL_TEXTURE2, kArrayTexCoord0 + 2},
    {kSecondaryColor3fv, 0, kArraySecondaryColor},
    {kFogCoordfv, 0, kArrayFogCoord},
    {kWeightfv, 3, kArrayWeights},
    {kVertexStream3fv, GL_VERTEX_STREAM1_KVL, kArrayVertex1},
    {kVariantfv, kVariantId, kArrayVariant0 + kVariant},
    kV,
};

std::vector<Call> Expected(EmulationContext& c, const Element& element, int32_t first, int32_t end) {
    std::vector<Call> v;
    for (int32_t i = first; i < end; ++i)
        for (const Sent& s : element) v.push_back({s.slot, s.argument, c.At(s.array, i)});
    return v;
}

}  // namespace

TEST(ArrayEmulation, EachSetIndexSendsItsArraysInOrder) {
    // Sets 0-7 send only their own arrays (colour, normal, unit 0, vertex),
    // whatever else is enabled; 8-18 send every enabled array.
    const Element kSets[8] = {{kV}, {kC, kV}, {kN, kV}, {kC, kN, kV}, {kT, kV}, {kC, kT, kV}, {kN, kT, kV},
                              {kC, kN, kT, kV}};
    EmulationContext c;
    for (uint32_t set = 0; set < kEmitRangeSetCount; ++set) {
        SCOPED_TRACE(testing::Message() << "set " << set);
        const Element& element = set < 8 ? kSets[set] : kGeneral;
        g_calls.clear();
        gcEmitRangeTable[set](c.descs(), 2, 5);
        EXPECT_EQ(g_calls, Expected(c, element, 2, 5));
        g_calls.clear();
        gcEmitRangeTable[set](c.descs(), 4, 4);
        gcEmitRangeTable[set](c.descs(), 5, 4);
        EXPECT_TRUE(g_calls.empty()) << "an empty range sends nothing";
    }
}

TEST(ArrayEmulation, IndexedProcsBracketTheIndicesByType) {
    EmulationContext c;
    const uint8_t ubytes[3] = {7, 0, 2};
    const uint16_t ushorts[3] = {7, 0, 2};
    const uint32_t uints[3] = {7, 0, 2};
    const struct {
        GLenum type;
        const void* indices;
    } rows[] = {{GL_UNSIGNED_BYTE, ubytes}, {GL_UNSIGNED_SHORT, ushorts}, {GL_UNSIGNED_INT, uints}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.type);
        const EmitIndexedProc proc = gcEmitIndexedTable[r.type - GL_UNSIGNED_BYTE];
        ASSERT_NE(proc, nullptr);
        g_calls.clear();
        proc(GL_LINE_STRIP, 3, r.indices);
        std::vector<Call> expected{{kSlot_Begin, GL_LINE_STRIP, nullptr}};
        for (int32_t index : {7, 0, 2})
            for (const Call& call : Expected(c, kGeneral, index, index + 1)) expected.push_back(call);
        expected.push_back({kSlot_End, 0, nullptr});
        EXPECT_EQ(g_calls, expected);
        g_calls.clear();
        proc(GL_POINTS, 0, r.indices);
        EXPECT_EQ(g_calls, (std::vector<Call>{{kSlot_Begin, GL_POINTS, nullptr}, {kSlot_End, 0, nullptr}}));
    }
    EXPECT_EQ(gcEmitIndexedTable[1], nullptr);
    EXPECT_EQ(gcEmitIndexedTable[3], nullptr);
}

// An enabled array that never got storage sends nothing (no address is
// formed from null); one that starts off its type's alignment still sends
// its values, copied out.
TEST(ArrayEmulation, ArraysWithoutStorageOrAlignmentSendWhatTheyHold) {
    static std::vector<std::vector<float>> colours;
    colours.clear();
    EmulationContext c;
    c->immediateTable.cells[kColor4fv] =
        dispCell(+[](const GLfloat* v) { colours.push_back({v[0], v[1], v[2], v[3]}); });
    VertexArrayDesc& colour = c->arrays.arrayDescs[kArrayColor];
    alignas(4) uint8_t bytes[1 + 2 * sizeof(float[4])];
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(bytes + 1, values, sizeof values);
    colour.pointer = bytes + 1;
    colour.effectiveStride = sizeof(float[4]);
    for (uint32_t set : {1u, 8u}) {
        SCOPED_TRACE(testing::Message() << "set " << set);
        colours.clear();
        gcEmitRangeTable[set](c.descs(), 0, 2);
        EXPECT_EQ(colours, (std::vector<std::vector<float>>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    }
    colour.pointer = nullptr;
    for (uint32_t set : {1u, 8u}) {
        SCOPED_TRACE(testing::Message() << "set " << set);
        colours.clear();
        g_calls.clear();
        gcEmitRangeTable[set](c.descs(), 0, 2);
        EXPECT_TRUE(colours.empty());
        EXPECT_EQ(g_calls.size(), set == 1 ? 2u : 2u * (kGeneral.size() - 1)) << "the other arrays still go";
    }
}
