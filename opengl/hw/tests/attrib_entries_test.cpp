// The attribute entry points: bit-exact conversions, the component codes
// and the normal stride they leave for the batch formats, the shadow colour,
// the multitexture unit rules and the hand-over of a third coordinate; the
// store-only normals and vertex streams of the generic execute table.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/entry_stubs.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/attrib_entries.h"
#include "opengl/hw/install.h"
#include "opengl/hw/validate.h"

namespace {

// Comparing words instead of floats tells -0 from 0 and shows a difference of a single last bit.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Fetches an entry from the shared generic table, whatever the context's own table holds. `P` must
// be the signature of the entry in that slot, since the cell carries no type.
template <typename P>
P Generic(uint32_t slot) {
    return reinterpret_cast<P>(dispGenericTable.cells[slot]);
}

// A current context of the first generation's three texture units.
struct AttribContext : BareContext {
    // The context gets its own copy of the generic table and dispatches through that copy, so a
    // test can overwrite cells without changing `dispGenericTable` for the tests after it.
    AttribContext() {
        (*this)->limits.maxTextureUnits = 3;
        (*this)->immediateTable = dispGenericTable;
        (*this)->currentDispatch = &(*this)->immediateTable;
    }
    // Reads the batch set's record, where the entries leave their marks; the current set is a
    // separate record.
    uint32_t code(uint32_t slot) { return (*this)->vertexBuffer.records[kHwSetBatch][slot].componentCode; }
};

// Names the current value a conversion case writes, which `Read` turns into an address.
enum class Field { Color, Secondary, Normal, Unit0 };

struct ConversionCase {
    const char* call;
    void (*run)();
    Field field;
    // Raw float words. For a normal only the first three are compared, and the fourth is filler.
    uint32_t expected[4];
};

// `kOne` also serves as the default fourth component of the three-component colours and the
// shorter texture coordinates.
constexpr uint32_t kOne = 0x3F800000, kMinusOne = 0xBF800000;
// The conversion factors for 8, 16 and 32 bits. Signed colours and normals map c to (2c + 1) times
// the factor, so a signed 0 gives the factor itself, while an unsigned 0 gives plain 0.
// Multiplying is not the same as dividing: for `glColor3b(1, ...)` the product 3 * `kK255` rounds
// to 0x3C40C0C2, but 3 / 255 would round to 0x3C40C0C1.
constexpr uint32_t kK255 = 0x3B808081, kK65535 = 0x37800080, kK32 = 0x2F800004;

// Expected words: the argument times the single-precision conversion constants,
// rounded once (computed apart with exact rationals).
const ConversionCase kConversions[] = {
    {"glColor3b(-128, 127, 0)", [] { hwColor3b(-128, 127, 0); }, Field::Color, {kMinusOne, kOne, kK255, kOne}},
    {"glColor3b(1, -1, 0)", [] { hwColor3b(1, -1, 0); }, Field::Color, {0x3C40C0C2, 0xBB808081, kK255, kOne}},
    {"glColor3ub(255, 0, 128)", [] { hwColor3ub(255, 0, 128); }, Field::Color, {kOne, 0, 0x3F008081, kOne}},
    {"glColor4ubv(51, ...)",
     [] {
         // 51 / 255 is 0.2, whose nearest float is 0x3E4CCCCD. The product with `kK255` lands one
         // step higher, at 0x3E4CCCCE, which is the word expected here.
         const GLubyte v[4] = {51, 0, 255, 0};
         hwColor4ubv(v);
     },
     Field::Color, {0x3E4CCCCE, 0, kOne, 0}},
    {"glColor4ui(0xFFFFFFFF, 0, 0, 0)", [] { hwColor4ui(0xFFFFFFFFu, 0, 0, 0); }, Field::Color, {0x3F800004, 0, 0, 0}},
    {"glColor3i(INT_MIN, 0, INT_MAX)", [] { hwColor3i(INT_MIN, 0, INT_MAX); }, Field::Color,
     {0xBF800004, kK32, 0x3F800004, kOne}},
    {"glColor4s(32767, -32768, 0, 100)", [] { hwColor4s(32767, -32768, 0, 100); }, Field::Color,
     {kOne, kMinusOne, kK65535, 0x3B4900C9}},
    {"glColor3usv(65535, 1000, 0)",
     [] {
         // Unsigned shorts are scaled without the 2c + 1 step, so 65535 gives exactly 1 and 0
         // stays 0. The missing alpha becomes 1.
         const GLushort v[3] = {65535, 1000, 0};
         hwColor3usv(v);
     },
     Field::Color, {kOne, 0x3C7A00FA, 0, kOne}},
    {"glColor4d(0.1, ...)", [] { hwColor4d(0.1, -2.0, 3.0, 0.5); }, Field::Color,
     {Bits(0.1f), 0xC0000000, 0x40400000, 0x3F000000}},
    {"glSecondaryColor3ubEXT(255, 0, 51)", [] { hwSecondaryColor3ubEXT(255, 0, 51); }, Field::Secondary,
     {kOne, 0, 0x3E4CCCCE, kOne}},
    {"glSecondaryColor3uivEXT(7, ...)",
     [] {
         // 7 times the 32-bit factor is exact in single precision, while 0xFFFFFFFF ends four
         // steps above 1 because the factor is slightly too large.
         const GLuint v[3] = {7, 0xFFFFFFFFu, 0};
         hwSecondaryColor3uivEXT(v);
     },
     Field::Secondary, {0x30E00007, 0x3F800004, 0, kOne}},
    {"glNormal3s(32767, -32768, 0)", [] { hwNormal3s(32767, -32768, 0); }, Field::Normal,
     {kOne, kMinusOne, kK65535, 0}},
    {"glNormal3iv(INT_MIN, INT_MAX, 0)",
     [] {
         // 2 * `INT_MIN` + 1 is -(2^32 - 1) and 2 * `INT_MAX` + 1 is 2^32 - 1, so the two extremes
         // give the same magnitude with opposite signs. The doubled value does not fit in an int.
         const GLint v[3] = {INT_MIN, INT_MAX, 0};
         hwNormal3iv(v);
     },
     Field::Normal, {0xBF800004, 0x3F800004, kK32, 0}},
    {"glTexCoord2i(3, 4)", [] { hwTexCoord2i(3, 4); }, Field::Unit0, {0x40400000, 0x40800000, 0, kOne}},
    {"glTexCoord1sv(-7)",
     [] {
         // Integer texture coordinates are converted by value and not scaled: -7 becomes -7.0.
         // Coordinates the call omits are filled with 0, 0 and 1.
         const GLshort v[1] = {-7};
         hwTexCoord1sv(v);
     },
     Field::Unit0, {0xC0E00000, 0, 0, kOne}},
    {"glTexCoord4d(0.1, ...)", [] { hwTexCoord4d(0.1, 2.0, 3.0, -4.0); }, Field::Unit0,
     {Bits(0.1f), 0x40000000, 0x40400000, 0xC0800000}},
    {"glMultiTexCoord2sARB(unit 0, 32767, -1)", [] { hwMultiTexCoord2sARB(GL_TEXTURE0, 32767, -1); }, Field::Unit0,
     {0x46FFFE00, kMinusOne, 0, kOne}},
};

// Gives the first float of the chosen current value inside the context, so the caller can both
// clear it and read it back.
const float* Read(GLContext* c, Field f) {
    switch (f) {
    case Field::Color: return c->gl.currentColor;
    case Field::Secondary: return c->gl.currentSecondaryColor;
    case Field::Normal: return c->gl.cur.normal;
    case Field::Unit0: return c->gl.currentTexCoord[0];
    }
    // Reached only by a value outside the four enumerators.
    return nullptr;
}

}  // namespace

TEST(AttributeEntries, ConvertBitExactly) {
    AttribContext c;
    c->gl.en.textureEnables[0] = kTexEnableCubeMap;  // keeps the third coordinate on the chip
    for (const ConversionCase& k : kConversions) {
        SCOPED_TRACE(k.call);
        float* out = const_cast<float*>(Read(c.get(), k.field));
        // Clears what the previous case left, so a value carried over from it cannot pass for this
        // call's result.
        std::memset(out, 0, 4 * sizeof(float));
        k.run();
        const uint32_t words = k.field == Field::Normal ? 3 : 4;
        for (uint32_t w = 0; w < words; ++w) EXPECT_EQ(Bits(out[w]), k.expected[w]) << std::hex << "word " << w;
    }
    EXPECT_EQ(c->pendingError, 0u);
}

TEST(AttributeEntries, MarkTheCallFormsForTheBatch) {
    AttribContext c;
    c->gl.en.textureEnables[0] = kTexEnableCubeMap;
    hwColor3f(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(c.code(kHwSlotColor), kHwCodeThree);
    // The earlier three-component call's bit stays set beside the new one, so the batch formats
    // can see that both forms were used.
    hwColor4fNoShadow(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(c.code(kHwSlotColor), kHwCodeThree | kHwCodeFour) << "codes accumulate over the batch";

    hwSecondaryColor3bEXT(1, 2, 3);
    EXPECT_EQ(c.code(kHwSlotSecondaryColor), kHwCodeThree);

    hwTexCoord2f(1.0f, 2.0f);
    // On a texture slot the code names do not count the call's coordinates: two leave
    // `kHwCodeThree`, while three and four both leave `kHwCodeFour`.
    EXPECT_EQ(c.code(kHwSlotTexture0), kHwCodeThree);
    EXPECT_EQ(c->hwVertex.texRCoord, 0) << "two coordinates need no r";
    hwTexCoord4s(1, 2, 3, 4);
    EXPECT_EQ(c.code(kHwSlotTexture0), kHwCodeThree | kHwCodeFour) << "four coordinates are coded as three";
    EXPECT_EQ(c->hwVertex.texRCoord, 1);

    // A fresh context has no normal stride, so the value after the call can only come from the
    // normal entry.
    EXPECT_EQ(c->vertexBuffer.records[kHwSetBatch][kHwSlotNormal].hwStride, 0u);
    hwNormal3b(1, 2, 3);
    EXPECT_EQ(c->vertexBuffer.records[kHwSetBatch][kHwSlotNormal].hwStride, kHwNormalStride);
    for (uint32_t slot : {kHwSlotColor, kHwSlotTexture0})
        EXPECT_EQ(c->vertexBuffer.records[kHwSetCurrent][slot].componentCode, 0u) << "only the batch set is marked";
}

TEST(AttributeEntries, OnlyTheShadowFormWritesTheShadowColour) {
    AttribContext c;
    // Sets the shadow copy to red first. The two calls that follow use other values for red, so a
    // write to the copy by either would show.
    hwColor3ub(255, 0, 0);
    EXPECT_EQ(c->gl.colorCopy[0], 1.0f);
    EXPECT_EQ(c->gl.colorCopy[3], 1.0f);
    hwColor4fvNoShadow(std::array<GLfloat, 4>{0.25f, 0.5f, 0.75f, 0.0f}.data());
    EXPECT_EQ(c->gl.currentColor[0], 0.25f);
    EXPECT_EQ(c->gl.colorCopy[0], 1.0f) << "the no-shadow form leaves the copy to validation";
    hwColor4dvPlain(std::array<GLdouble, 4>{0.5, 0.5, 0.5, 0.5}.data());
    EXPECT_EQ(c->gl.currentColor[0], 0.5f);
    EXPECT_EQ(c->gl.colorCopy[0], 1.0f);
    EXPECT_EQ(c.code(kHwSlotColor), kHwCodeThree | kHwCodeFour) << "the store-only form marks nothing";
}

TEST(AttributeEntries, SecondaryColourRunsTheSyncHook) {
    AttribContext c;
    // The hook is installed by hand, as nothing in this test runs validation. The copy must then
    // hold the values of this very call.
    c->hwValidation.secondaryColorProc = &hwSyncShadowSecondaryColor;
    hwSecondaryColor3fEXT(0.5f, 0.25f, 2.0f);
    EXPECT_EQ(c->gl.currentSecondaryColorCopy[1], 0.25f);
    EXPECT_EQ(c->gl.currentSecondaryColorCopy[2], 2.0f) << "no clamping on the shadow copy";
    EXPECT_EQ(c->gl.currentSecondaryColorCopy[3], 1.0f);
}

// The unit is the target's distance from the base of its range: 0x83C8 - 0x83C6 gives 2. A target
// past its range's end or at the context's limit of three units is refused with `GL_INVALID_ENUM`.
// 0x8360 would also be 2 from its base, yet it is refused because that range has only two targets.
TEST(MultiTexture, UnitsByTheThreeTargetRanges) {
    AttribContext c;
    // Cube maps on all three units let the chip use the third coordinate, so no call here leads to
    // the hand-over that the next test covers.
    for (uint32_t u = 0; u < 3; ++u) c->gl.en.textureEnables[u] = kTexEnableCubeMap;
    struct TargetCase {
        GLenum target;
        int32_t unit;
    };
    constexpr TargetCase kTargets[] = {
        {GL_TEXTURE0, 0}, {GL_TEXTURE2, 2}, {GL_TEXTURE3, -1}, {0x835E, 0}, {0x835F, 1},
        {0x8360, -1},     {0x83C6, 0},      {0x83C8, 2},       {0x83C9, -1}, {0, -1},
    };
    for (const TargetCase& t : kTargets) {
        SCOPED_TRACE(testing::Message() << std::hex << t.target);
        std::memset(c->gl.currentTexCoord, 0, sizeof c->gl.currentTexCoord);
        // The error has to be cleared for each target, or one refused target would make the next
        // accepted one look wrong.
        c->pendingError = 0;
        hwMultiTexCoord3fARB(t.target, 5.0f, 6.0f, 7.0f);
        if (t.unit < 0) {
            EXPECT_EQ(c->pendingError, static_cast<GLenum>(GL_INVALID_ENUM));
            // Looks at all eight stored units, beyond the limit of three, so a refused target that
            // still wrote to a higher unit is caught too.
            for (uint32_t u = 0; u < 8; ++u) EXPECT_EQ(c->gl.currentTexCoord[u][0], 0.0f) << "unit " << u;
            continue;
        }
        EXPECT_EQ(c->pendingError, 0u);
        const float* tc = c->gl.currentTexCoord[t.unit];
        EXPECT_EQ(tc[0], 5.0f);
        EXPECT_EQ(tc[2], 7.0f);
        EXPECT_EQ(tc[3], 1.0f);
        EXPECT_EQ(c.code(kHwSlotTexture0 + t.unit), kHwCodeFour);
    }
    const uint32_t codes = c.code(kHwSlotTexture0) | c.code(kHwSlotTexture0 + 1) | c.code(kHwSlotTexture0 + 2);
    EXPECT_EQ(codes, kHwCodeFour) << "a refused target marks no unit";
}

namespace {
// Only its address matters: placed in the Begin cell, it shows whether a call put the generic
// entry back.
void MarkerBegin(GLenum) {}
}  // namespace

TEST(MultiTexture, AThirdCoordinateTheChipCannotUseGoesToTheHostPipeline) {
    AttribContext c;
    struct UnitCase {
        const char* what;
        uint32_t enables;
        bool handsOver;
    };
    // The chip cannot use a third coordinate on a plain 2D texture unless R is generated. Shifting
    // the S generation bit left by two gives the bit for R.
    constexpr UnitCase kUnits[] = {
        {"2D texture, no generation", kTexEnable2D, true},
        {"cube map", kTexEnableCubeMap, false},
        {"2D texture, R generated", kTexEnable2D | (kTexEnableGenS << 2), false},
    };
    for (const UnitCase& k : kUnits) {
        SCOPED_TRACE(k.what);
        c->gl.en.textureEnables[1] = k.enables;
        c->immediateTable.cells[kSlot_Begin] = dispCell(&MarkerBegin);
        // Reset for each case, so the check below proves that this call set the flag, whether or
        // not it handed over.
        c->hwVertex.texRCoord = 0;
        hwMultiTexCoord3fARB(GL_TEXTURE1, 1.0f, 2.0f, 3.0f);
        EXPECT_EQ(c->immediateTable.cells[kSlot_Begin] == dispGenericTable.cells[kSlot_Begin], k.handsOver);
        EXPECT_EQ(c->hwVertex.texRCoord, 1);

        // The marker goes back in because the three-coordinate call may have replaced it.
        // `texRCoord` is still 1 from that call, so the check also shows that the flag alone does
        // not cause a hand-over.
        c->immediateTable.cells[kSlot_Begin] = dispCell(&MarkerBegin);
        hwMultiTexCoord2fARB(GL_TEXTURE1, 1.0f, 2.0f);
        EXPECT_EQ(c->immediateTable.cells[kSlot_Begin], dispCell(&MarkerBegin)) << "two coordinates stay";
    }
}

namespace {

// Fixes the second argument to true, so the three- and four-coordinate texture forms are written
// as well, and gives the function the signature the writer needs.
void WriteAll(DispatchTable& t) { hwWriteAttributeEntries(t, true); }
// The first function fills in all attribute cells for a full install; the second rewrites just the
// colour cells.
constexpr HwDispatchWriter kWriter = {&WriteAll, &hwWriteColorEntries};

}  // namespace

TEST(AttributeEntries, InstalledByTheProtocolAndReachedThroughTheStubs) {
    AttribContext c;
    // The pending flag and the colour variant are set before the install, which reads them and
    // leaves the flag at 0 once the table is written.
    c->immediateTable.lockFlag = kInstallFullPending;
    c->immediateTable.colorVariant = 0;
    hwInstallDispatch(c.get(), kWriter);
    EXPECT_EQ(c->immediateTable.lockFlag, 0u);
    EXPECT_EQ(c->currentDispatch, &c->immediateTable);

    reinterpret_cast<Gl11Proc_Color3ub>(dispEntryStub(kSlot_Color3ub))(0, 255, 0);
    // Green is set and red left at 0 in the shadow copy; the check after the switch to colour form
    // 1 relies on that red.
    EXPECT_EQ(c->gl.colorCopy[1], 1.0f) << "colour form 0: the shadow form";
    reinterpret_cast<Gl11Proc_Normal3s>(dispEntryStub(kSlot_Normal3s))(0, 32767, 0);
    EXPECT_EQ(c->gl.cur.normal[1], 1.0f);
    EXPECT_EQ(c->vertexBuffer.records[kHwSetBatch][kHwSlotNormal].hwStride, kHwNormalStride);

    // Colour material switched on: only the colour cells change.
    c->immediateTable.colorVariant = 1;
    // The variant passed here matches the one just stored in the table.
    hwInstallColorEntries(c.get(), kWriter, 1);
    reinterpret_cast<Gl11Proc_Color3ub>(dispEntryStub(kSlot_Color3ub))(255, 0, 0);
    EXPECT_EQ(c->gl.currentColor[0], 1.0f);
    // Red is now 1 in the current colour but still 0 in the copy from the first call, which shows
    // that the colour cell was exchanged.
    EXPECT_EQ(c->gl.colorCopy[0], 0.0f) << "colour form 1: the no-shadow form";

    // One extension stub serves the ARB and SGIS names.
    reinterpret_cast<GlExtProc_MTexCoord2fSGIS>(dispEntryStub(kSlot_MTexCoord2fSGIS))(0x835F, 8.0f, 9.0f);
    // 0x835F is the second target of its range, so the values go to unit 1.
    EXPECT_EQ(c->gl.currentTexCoord[1][1], 9.0f);
    EXPECT_EQ(c.code(kHwSlotTexture0 + 1), kHwCodeThree);
}

TEST(AttributeEntries, WithoutThreeAndFourTheGenericTextureFormsStay) {
    // Works on a local copy and calls none of the cells, so no context is needed and the shared
    // table stays as it was.
    DispatchTable t = dispGenericTable;
    hwWriteAttributeEntries(t, false);
    EXPECT_EQ(t.cells[kSlot_TexCoord2f], dispCell(&hwTexCoord2f));
    EXPECT_EQ(t.cells[kSlot_MTexCoord1svSGIS], dispCell(&hwMultiTexCoord1svARB));
    EXPECT_EQ(t.cells[kSlot_TexCoord3f], dispGenericTable.cells[kSlot_TexCoord3f]);
    EXPECT_EQ(t.cells[kSlot_MTexCoord4dvSGIS], dispGenericTable.cells[kSlot_MTexCoord4dvSGIS]);
    // Writing again over the same table with true adds the forms the first call left out.
    hwWriteAttributeEntries(t, true);
    EXPECT_EQ(t.cells[kSlot_MTexCoord4dvSGIS], dispCell(&hwMultiTexCoord4dvARB));
    EXPECT_EQ(t.cells[kSlot_SecondaryColor3usvEXT], dispCell(&hwSecondaryColor3usvEXT));
}

// Calls the generic cells directly, with no install. For bytes, -128 gives (2 * -128 + 1) / 255 =
// -1 and 127 gives 255 / 255 = 1.
TEST(StoreOnlyNormals, SignedFormsMapTheExtremesToMinusOneAndOne) {
    BareContext c;
    Generic<Gl11Proc_Normal3b>(kSlot_Normal3b)(-128, 127, 0);
    EXPECT_EQ(c->gl.cur.normal[0], -1.0f);
    EXPECT_EQ(c->gl.cur.normal[1], 1.0f);
    EXPECT_EQ(Bits(c->gl.cur.normal[2]), Bits(1.0f / 255.0f)) << "(2 * 0 + 1) / 255";

    // The 32-bit constants lie just above 1/(2^32 - 1): the int extremes
    // land one step beyond +-1, as the other immediate entries store them.
    const GLint ints[3] = {INT32_MIN, INT32_MAX, 0};
    Generic<Gl11Proc_Normal3iv>(kSlot_Normal3iv)(ints);
    EXPECT_EQ(Bits(c->gl.cur.normal[0]), 0xBF800004u);
    EXPECT_EQ(Bits(c->gl.cur.normal[1]), 0x3F800004u);
    EXPECT_EQ(Bits(c->gl.cur.normal[2]), 0x2F800004u);

    // Doubles are only narrowed to float: 2.0 is neither scaled nor clamped.
    Generic<Gl11Proc_Normal3d>(kSlot_Normal3d)(0.25, -0.5, 2.0);
    EXPECT_EQ(c->gl.cur.normal[0], 0.25f);
    EXPECT_EQ(c->gl.cur.normal[2], 2.0f);
    // The extremes sit in the second and third places, where the call before left -0.5 and 2.0, so
    // a component that was not stored would show.
    const GLbyte bytes[3] = {0, -128, 127};
    Generic<Gl11Proc_Normal3bv>(kSlot_Normal3bv)(bytes);
    EXPECT_EQ(c->gl.cur.normal[1], -1.0f);
    EXPECT_EQ(c->gl.cur.normal[2], 1.0f);
    EXPECT_EQ(c->vertexBuffer.records[kHwSetBatch][kHwSlotNormal].hwStride, 0u) << "store-only: nothing marked";
    EXPECT_EQ(c->pendingError, 0u);
}

namespace {
// Filled by the function that stands in the vertex cell; the count shows whether a stream call
// produced a vertex at all.
thread_local float t_vertex[2];
thread_local int t_vertexCalls;
void RecordVertex2fv(const GLfloat* v) {
    t_vertex[0] = v[0];
    t_vertex[1] = v[1];
    ++t_vertexCalls;
}
}  // namespace

TEST(VertexStreams, StreamZeroIsTheVertexOthersAreStored) {
    BareContext c;
    // With two streams, 0x876D and 0x876E are the only targets accepted.
    c->hwVertex.streamCount = 2;
    c->immediateTable = dispGenericTable;
    // The stream entry is called from the generic table, but for stream 0 it issues its vertex
    // through the context's own table, which is why the recorder goes into this copy.
    c->immediateTable.cells[kSlot_Vertex2fv] = dispCell(&RecordVertex2fv);
    t_vertexCalls = 0;

    Generic<GlExtProc_VertexStream2fKVL>(kSlot_VertexStream2fKVL)(0x876D, 3.0f, 4.0f);
    EXPECT_EQ(t_vertexCalls, 1);
    EXPECT_EQ(t_vertex[0], 3.0f);
    EXPECT_EQ(t_vertex[1], 4.0f);

    Generic<GlExtProc_VertexStream2iKVL>(kSlot_VertexStream2iKVL)(0x876E, -7, 9);
    // The count has not moved: stream 1 is stored in `streamPositions` and draws no vertex. The
    // coordinates the call omits become 0 and 1.
    EXPECT_EQ(t_vertexCalls, 1);
    const float* s1 = c->gl.streamPositions[1];
    EXPECT_EQ(s1[0], -7.0f) << "integers are not normalised";
    EXPECT_EQ(s1[1], 9.0f);
    EXPECT_EQ(s1[2], 0.0f);
    EXPECT_EQ(s1[3], 1.0f);

    // One target just below stream 0, and one that would be stream 2 when the count is 2.
    for (GLenum bad : {0x876Cu, 0x876Fu}) {
        c->pendingError = 0;
        Generic<GlExtProc_VertexStream2sKVL>(kSlot_VertexStream2sKVL)(bad, 1, 2);
        EXPECT_EQ(c->pendingError, static_cast<GLenum>(GL_INVALID_ENUM)) << std::hex << bad;
    }
    // Neither refused target reached the vertex cell.
    EXPECT_EQ(t_vertexCalls, 1);
}
