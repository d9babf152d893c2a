// Client vertex-array state: setter checks and their order, what a refused
// call leaves alone, glInterleavedArrays, locking and the client switches.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "include/gl_kvl.h"
#include "opengl/core/attrib_fetch.h"
#include "opengl/core/errors.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/begin_end.h"

namespace {

// A bare current context with fresh array state and the generic entries in its own table.
class ArrayContext : public BareContext {
public:
    // The gc entry points take no context argument and act on the current one, so each test builds
    // its own ArrayContext before calling them. The limit of four vertex units is what the weight
    // row with size 5 runs into.
    ArrayContext() {
        std::memcpy(&get()->immediateTable, &dispGenericTable, sizeof(DispatchTable));
        get()->limits.maxVertexUnits = 4;
        gcInitArrayState(get());
    }
    ClientArrayState& arrays() { return get()->arrays; }
    // Returns the live descriptor, so a reference held across calls shows what they change. Take a
    // copy for a before-and-after comparison.
    VertexArrayDesc& desc(uint32_t id) { return get()->arrays.arrayDescs[id]; }
};

// The addresses are only stored and compared in these tests. p lives at namespace scope so that
// the lambdas in the table below can use it without a capture.
const float kData[64] = {};
const void* const p = kData;

// Compares whole descriptors as bytes, so a change to a field that no test names is noticed too.
bool SameDesc(const VertexArrayDesc& a, const VertexArrayDesc& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(VertexArrays, RefusedPointersKeepTheDescriptorAndTheFirstError) {
    struct Row {
        const char* call;
        // A plain function pointer, so the lambdas in the rows must not capture anything.
        void (*run)();
        uint32_t id;
        GLenum error;
    };
    // The two rows with size 9 and type 0x1234 belong together and prove the order of the checks.
    // With a good stride the bad type wins over the bad size, so with stride -1 the
    // GL_INVALID_VALUE can only come from the stride. Weights differ from the other arrays: a size
    // beyond the units is GL_INVALID_ENUM, not GL_INVALID_VALUE.
    const Row rows[] = {
        {"vertex stride -4", [] { gcVertexPointer(3, GL_FLOAT, -4, p); }, kArrayVertex0, GL_INVALID_VALUE},
        {"vertex byte", [] { gcVertexPointer(2, GL_BYTE, 0, p); }, kArrayVertex0, GL_INVALID_ENUM},
        {"vertex size 5", [] { gcVertexPointer(5, GL_FLOAT, 0, p); }, kArrayVertex0, GL_INVALID_VALUE},
        {"vertex 3 bytes type", [] { gcVertexPointer(3, GL_3_BYTES, 0, p); }, kArrayVertex0, GL_INVALID_ENUM},
        {"vertex stride before type", [] { gcVertexPointer(9, 0x1234, -1, p); }, kArrayVertex0, GL_INVALID_VALUE},
        {"vertex type before size", [] { gcVertexPointer(9, 0x1234, 0, p); }, kArrayVertex0, GL_INVALID_ENUM},
        {"normal size-less unsigned", [] { gcNormalPointer(GL_UNSIGNED_BYTE, 0, p); }, kArrayNormal0, GL_INVALID_ENUM},
        {"colour size 2", [] { gcColorPointer(2, GL_FLOAT, 0, p); }, kArrayColor, GL_INVALID_VALUE},
        {"texcoord byte", [] { gcTexCoordPointer(2, GL_BYTE, 0, p); }, kArrayTexCoord0, GL_INVALID_ENUM},
        {"fog int", [] { gcFogCoordPointerEXT(GL_INT, 0, p); }, kArrayFogCoord, GL_INVALID_ENUM},
        {"edge flag stride", [] { gcEdgeFlagPointer(-1, p); }, kArrayEdgeFlag, GL_INVALID_VALUE},
        {"weights size 5 of 4 units", [] { gcWeightPointerARB(5, GL_FLOAT, 0, p); }, kArrayWeights, GL_INVALID_ENUM},
        {"element signed", [] { gcElementPointerKVL(GL_SHORT, p); }, kArrayElement, GL_INVALID_ENUM},
        {"EXT count", [] { gcVertexPointerEXT(3, GL_FLOAT, 0, -1, p); }, kArrayVertex0, GL_INVALID_VALUE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        // A new context for each row, so neither an error nor a descriptor carries over from the
        // row before.
        ArrayContext c;
        const VertexArrayDesc before = c.desc(r.id);
        r.run();
        // This call always fails with GL_INVALID_VALUE, so a replaced error would show in the rows
        // that expect GL_INVALID_ENUM. The second gcGetError then shows that it was not queued
        // behind the first either.
        gcVertexPointer(3, GL_FLOAT, -1, p);  // a second error must not replace the first
        EXPECT_EQ(gcGetError(), r.error);
        EXPECT_EQ(gcGetError(), 0u);
        EXPECT_TRUE(SameDesc(before, c.desc(r.id)));
    }
}

// The index array has its own descriptor in arrays().index, apart from the arrayDescs table.
TEST(VertexArrays, IndexPointerTypes) {
    ArrayContext c;
    gcIndexPointer(GL_SHORT, 6, p);
    EXPECT_EQ(gcGetError(), 0u);
    // The refused call differs from the accepted one in pointer, type and stride, so a partial
    // write of any of the three would be caught below.
    gcIndexPointer(GL_UNSIGNED_SHORT, 0, kData + 4);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
    EXPECT_EQ(c.arrays().index.pointer, p);
    EXPECT_EQ(c.arrays().index.type, GL_SHORT);
    EXPECT_EQ(c.arrays().index.stride, 6);
}

TEST(VertexArrays, InsideBeginEveryEntryIsRefusedExceptTheStreamSelector) {
    ArrayContext c;
    // Each call up to hwEnd would be valid outside Begin, so the refusal can only come from being
    // inside. The error is read once the primitive is closed, and the state checks then show that
    // none of the calls took effect.
    hwBegin(GL_POINTS);
    gcLockArraysEXT(0, 4);
    gcColorPointer(4, GL_FLOAT, 0, p);
    gcEnableClientState(GL_VERTEX_ARRAY);
    gcInterleavedArrays(GL_C4UB_V3F, 0, p);
    hwEnd();
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(c.arrays().arrayFlags & ARRAY_FLAG_LOCKED, 0u);
    EXPECT_EQ(c.desc(kArrayColor).pointer, nullptr);
    EXPECT_EQ(c.arrays().enabledArrays, 0u);
    hwBegin(GL_POINTS);
    // The selector does take effect between Begin and End, so it must not be given the same check
    // as the other client calls.
    gcClientActiveVertexStreamKVL(GL_VERTEX_STREAM0_KVL + 1);
    EXPECT_EQ(c.arrays().clientActiveVertexStream, 1u);
}

TEST(VertexArrays, AcceptedPointerFillsTheDescriptor) {
    ArrayContext c;
    gcColorPointer(4, GL_UNSIGNED_BYTE, 0, p);
    // A reference, so after the second gcColorPointer the same d shows the new values.
    const VertexArrayDesc& d = c.desc(kArrayColor);
    EXPECT_EQ(d.pointer, p);
    EXPECT_EQ(d.size, 4);
    EXPECT_EQ(d.type, GL_UNSIGNED_BYTE);
    // A stride of 0 means tightly packed, so the effective stride is worked out from the format:
    // four components of one byte each make 4.
    EXPECT_EQ(d.effectiveStride, 4);
    EXPECT_EQ(d.needsConversion, 0u) << "bytes are a colour's native form";
    EXPECT_NE(d.convertProc, nullptr);
    EXPECT_TRUE(c.arrays().fastFormatArrays & kArrayBitColor);
    // Three shorts take 6 bytes, but an explicit stride of 10 is used as given. Shorts are not a
    // native colour form, so the array now needs conversion and must lose its fast-format bit. A
    // bit left over from the byte format would be wrong here.
    gcColorPointer(3, GL_SHORT, 10, p);
    EXPECT_EQ(d.effectiveStride, 10);
    EXPECT_EQ(d.needsConversion, 1u);
    EXPECT_FALSE(c.arrays().fastFormatArrays & kArrayBitColor);

    gcSecondaryColorPointerEXT(4, GL_FLOAT, 0, p);
    EXPECT_EQ(gcGetError(), 0u) << "size 4 is accepted";
    EXPECT_EQ(c.desc(kArraySecondaryColor).size, 4);

    // An edge flag is a single byte, so its tight stride is 1.
    gcEdgeFlagPointer(0, p);
    EXPECT_EQ(c.desc(kArrayEdgeFlag).effectiveStride, 1);
}

TEST(VertexArrays, ExtFormsKeepTheCountAnOrdinarySetterClearsIt) {
    ArrayContext c;
    gcVertexPointerEXT(3, GL_FLOAT, 0, 7, p);
    EXPECT_EQ(c.desc(kArrayVertex0).elementCount, 7);
    // Size 5 is refused, and the count of 9 that came with it must not be stored: the earlier 7
    // stays.
    gcVertexPointerEXT(5, GL_FLOAT, 0, 9, p);
    EXPECT_EQ(gcGetError(), GL_INVALID_VALUE);
    EXPECT_EQ(c.desc(kArrayVertex0).elementCount, 7);
    // The plain setter has no count argument, so it must reset the count to 0 and not leave the
    // one from the EXT call behind.
    gcVertexPointer(3, GL_FLOAT, 0, p);
    EXPECT_EQ(c.desc(kArrayVertex0).elementCount, 0);
    gcIndexPointerEXT(GL_INT, 0, 3, p);
    EXPECT_EQ(c.arrays().index.count, 3);
}

TEST(VertexArrays, InterleavedC4ubV3f) {
    ArrayContext c;
    // Two arrays that the format does not contain are switched on first. The exact comparison of
    // enabledArrays at the end proves that the call switched them off.
    gcEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gcEnableClientState(GL_EDGE_FLAG_ARRAY);
    const auto* base = static_cast<const uint8_t*>(p);
    gcInterleavedArrays(GL_C4UB_V3F, 0, p);
    EXPECT_EQ(gcGetError(), 0u);
    const VertexArrayDesc& colour = c.desc(kArrayColor);
    const VertexArrayDesc& vertex = c.desc(kArrayVertex0);
    EXPECT_EQ(colour.size, 4);
    EXPECT_EQ(colour.type, GL_UNSIGNED_BYTE);
    // Four colour bytes and three floats make 4 + 12 = 16, and both arrays step by the whole
    // vertex. The position starts right after the colour, at byte 4.
    EXPECT_EQ(colour.stride, 16);
    EXPECT_EQ(colour.pointer, base);
    EXPECT_EQ(vertex.size, 3);
    EXPECT_EQ(vertex.stride, 16);
    EXPECT_EQ(vertex.pointer, base + 4);
    EXPECT_EQ(c.arrays().enabledArrays, kArrayBitColor | kArrayBitVertex);
}

// Every glInterleavedArrays format against the OpenGL 1.1 format table: which
// arrays it enables (et, ec, en), their sizes (st, sc, sv), the colour type
// (tc), the byte offsets (pc, pn, pv) and the tight stride (s). Texture
// coordinates sit at the pointer itself. f is one float; c is four unsigned
// bytes rounded up to a whole number of floats.
TEST(VertexArrays, InterleavedFormatTable) {
    constexpr int32_t f = sizeof(GLfloat);
    // Rounds up to a multiple of f: (4 + 3) / 4 * 4 = 4, so with 4-byte floats the colour takes
    // the room of one float.
    constexpr int32_t c = (4 * sizeof(GLubyte) + f - 1) / f * f;
    struct Row {
        GLenum format;
        bool et, ec, en;
        int32_t st, sc, sv;
        GLenum tc;
        int32_t pc, pn, pv, s;
    };
    // Offsets and strides are in bytes. For GL_T2F_C4UB_V3F the texture coordinates take 8 bytes,
    // the colour starts at 8, the position at 8 + 4 = 12, and the stride is 12 + 12 = 24. Zeros
    // stand in the columns of arrays that a format leaves out, and those are not compared.
    constexpr Row rows[] = {
        {GL_V2F, false, false, false, 0, 0, 2, 0, 0, 0, 0, 2 * f},
        {GL_V3F, false, false, false, 0, 0, 3, 0, 0, 0, 0, 3 * f},
        {GL_C4UB_V2F, false, true, false, 0, 4, 2, GL_UNSIGNED_BYTE, 0, 0, c, c + 2 * f},
        {GL_C4UB_V3F, false, true, false, 0, 4, 3, GL_UNSIGNED_BYTE, 0, 0, c, c + 3 * f},
        {GL_C3F_V3F, false, true, false, 0, 3, 3, GL_FLOAT, 0, 0, 3 * f, 6 * f},
        {GL_N3F_V3F, false, false, true, 0, 0, 3, 0, 0, 0, 3 * f, 6 * f},
        {GL_C4F_N3F_V3F, false, true, true, 0, 4, 3, GL_FLOAT, 0, 4 * f, 7 * f, 10 * f},
        {GL_T2F_V3F, true, false, false, 2, 0, 3, 0, 0, 0, 2 * f, 5 * f},
        {GL_T4F_V4F, true, false, false, 4, 0, 4, 0, 0, 0, 4 * f, 8 * f},
        {GL_T2F_C4UB_V3F, true, true, false, 2, 4, 3, GL_UNSIGNED_BYTE, 2 * f, 0, c + 2 * f, c + 5 * f},
        {GL_T2F_C3F_V3F, true, true, false, 2, 3, 3, GL_FLOAT, 2 * f, 0, 5 * f, 8 * f},
        {GL_T2F_N3F_V3F, true, false, true, 2, 0, 3, 0, 0, 2 * f, 5 * f, 8 * f},
        {GL_T2F_C4F_N3F_V3F, true, true, true, 2, 4, 3, GL_FLOAT, 2 * f, 6 * f, 9 * f, 12 * f},
        {GL_T4F_C4F_N3F_V4F, true, true, true, 4, 4, 4, GL_FLOAT, 4 * f, 8 * f, 11 * f, 15 * f},
    };
    static_assert(std::size(rows) == 14, "the OpenGL 1.1 table has fourteen formats");
    const auto* base = static_cast<const uint8_t*>(p);
    for (const Row& r : rows) {
        // Stride 0 must give the tight stride from the table, and 100 must be used as it is. The
        // offsets within a vertex are the same in both cases.
        for (GLsizei stride : {0, 100}) {
            SCOPED_TRACE(testing::Message() << std::hex << r.format << std::dec << " stride " << stride);
            ArrayContext ctx;
            // What the format leaves out is switched off, whatever was on before.
            for (GLenum on : {GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_EDGE_FLAG_ARRAY,
                              GL_INDEX_ARRAY})
                gcEnableClientState(on);
            gcInterleavedArrays(r.format, stride, p);
            ASSERT_EQ(gcGetError(), GL_NO_ERROR);
            const int32_t s = stride ? stride : r.s;
            // Compared for equality below, so a leftover array, such as the edge flags enabled
            // above, fails as surely as a missing one.
            const uint32_t want = kArrayBitVertex | (r.et ? kArrayBitTexCoord : 0) | (r.ec ? kArrayBitColor : 0) |
                                  (r.en ? kArrayBitNormal : 0);
            EXPECT_EQ(ctx.arrays().enabledArrays, want);
            // The colour-index array has its own enable flag outside the enabledArrays bits, so it
            // needs a separate check.
            EXPECT_EQ(ctx.arrays().index.enabled, 0u);
            const VertexArrayDesc& v = ctx.desc(kArrayVertex0);
            EXPECT_EQ(v.size, r.sv);
            EXPECT_EQ(v.type, GL_FLOAT);
            EXPECT_EQ(v.stride, s);
            EXPECT_EQ(v.pointer, base + r.pv);
            if (r.et) {
                const VertexArrayDesc& t = ctx.desc(kArrayTexCoord0);
                EXPECT_EQ(t.size, r.st);
                EXPECT_EQ(t.type, GL_FLOAT);
                EXPECT_EQ(t.stride, s);
                EXPECT_EQ(t.pointer, base);
            }
            if (r.ec) {
                const VertexArrayDesc& col = ctx.desc(kArrayColor);
                EXPECT_EQ(col.size, r.sc);
                EXPECT_EQ(col.type, r.tc);
                EXPECT_EQ(col.stride, s);
                EXPECT_EQ(col.pointer, base + r.pc);
            }
            // No size is compared for normals: they always have three components, and
            // gcNormalPointer takes no size.
            if (r.en) {
                const VertexArrayDesc& n = ctx.desc(kArrayNormal0);
                EXPECT_EQ(n.type, GL_FLOAT);
                EXPECT_EQ(n.stride, s);
                EXPECT_EQ(n.pointer, base + r.pn);
            }
        }
    }
    ArrayContext ctx;
    // The format enums are consecutive, so the values just past the last and just before the first
    // test both ends of the range check.
    gcInterleavedArrays(GL_T4F_C4F_N3F_V4F + 1, 0, p);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
    gcInterleavedArrays(GL_V2F - 1, 0, p);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
    gcInterleavedArrays(GL_V2F, -1, p);
    EXPECT_EQ(gcGetError(), GL_INVALID_VALUE);
    // None of the three refused calls may have switched on even the vertex array.
    EXPECT_EQ(ctx.arrays().enabledArrays, 0u);
}

TEST(VertexArrays, LockAndUnlock) {
    ArrayContext c;
    gcUnlockArraysEXT();
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    // Enabled before the lock because the lock records which arrays are on at that moment. That is
    // why lockedArrays holds just the vertex bit afterwards.
    gcEnableClientState(GL_VERTEX_ARRAY);
    gcLockArraysEXT(-1, 4);
    EXPECT_EQ(gcGetError(), GL_INVALID_VALUE);
    gcLockArraysEXT(2, 10);
    EXPECT_EQ(gcGetError(), 0u);
    EXPECT_EQ(c.arrays().lockFirst, 2);
    EXPECT_EQ(c.arrays().lockCount, 10);
    EXPECT_EQ(c.arrays().lockedArrays, kArrayBitVertex);
    // Locks do not nest. The second call is refused and the first range, starting at 2, stays in
    // force.
    gcLockArraysEXT(0, 1);
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(c.arrays().lockFirst, 2);
    gcVertexPointer(3, GL_FLOAT, 0, p);
    EXPECT_EQ(c.arrays().lockedArrays, 0u) << "re-pointing the vertex array drops it from the lock";
    // Unlocking still succeeds though no array is left in the lock: being locked is a flag of its
    // own, independent of lockedArrays. Unlocking clears that flag and the count, and leaves the
    // stale flag set.
    gcUnlockArraysEXT();
    EXPECT_EQ(gcGetError(), 0u);
    EXPECT_EQ(c.arrays().arrayFlags & (ARRAY_FLAG_LOCKED | ARRAY_FLAG_LOCK_STALE), ARRAY_FLAG_LOCK_STALE);
    EXPECT_EQ(c.arrays().lockCount, 0);
}

TEST(VertexArrays, ClientSwitchesFollowTheActiveStreamAndUnit) {
    ArrayContext c;
    // Streams 0 and 1 are accepted, and 2 is refused as a bad enum.
    gcClientActiveVertexStreamKVL(GL_VERTEX_STREAM0_KVL + 2);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
    gcClientActiveVertexStreamKVL(GL_VERTEX_STREAM0_KVL + 1);
    gcEnableClientState(GL_VERTEX_ARRAY);
    gcEnableClientState(GL_NORMAL_ARRAY);
    gcVertexPointer(2, GL_SHORT, 0, p);
    // The bits of stream 1 lie one place above those of stream 0, for vertices and normals alike.
    // Pointers follow the same selector, so the GL_SHORT format lands in kArrayVertex1 while
    // kArrayVertex0 keeps its initial GL_FLOAT.
    EXPECT_EQ(c.arrays().enabledArrays, (kArrayBitVertex | kArrayBitNormal) << 1);
    EXPECT_EQ(c.desc(kArrayVertex1).type, GL_SHORT);
    EXPECT_EQ(c.desc(kArrayVertex0).type, GL_FLOAT);
    c.arrays().clientActiveTexture = 3;
    gcEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Texture coordinate arrays are chosen by the client texture unit and not by the vertex
    // stream: unit 3 moves the bit three places.
    EXPECT_TRUE(c.arrays().enabledArrays & (kArrayBitTexCoord << 3));
    gcEnableClientState(GL_INDEX_ARRAY);
    EXPECT_EQ(c.arrays().index.enabled, 1u);
    // Stream 1 is still selected, so this clears the shifted normal bit.
    gcDisableClientState(GL_NORMAL_ARRAY);
    EXPECT_EQ(c.arrays().enabledArrays & (kArrayBitNormal << 1), 0u);
    gcEnableClientState(0x1234);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
}

TEST(VertexArrays, ChangesMarkArrayValidation) {
    ArrayContext c;
    const GroupBit arrays = gcGroupBit(VALIDATE_ARRAYS);
    // Groups are spread over two dirty words, and the group's own word number says which one to
    // look in. The words are read again on each call, so the lambda reflects the state at that
    // moment.
    auto marked = [&] {
        const uint32_t word = arrays.word == 1 ? c->validation.dirtyGroups : c->validation.dirtyGroups2;
        return (word & arrays.bit) != 0;
    };
    gcEnableClientState(GL_COLOR_ARRAY);
    EXPECT_TRUE(marked());
    // Starts again with nothing marked, so the next check sees only what the repeated enable does.
    // It marks nothing, which means that the mark found at the end comes from the refused pointer
    // call alone.
    gcClearValidation(c.get());
    gcEnableClientState(GL_COLOR_ARRAY);
    EXPECT_FALSE(marked()) << "no change, nothing to validate";
    // A refused call may therefore still cause a validation, even though it records an error.
    // Don't take a clear mark as a sign that no setter was called.
    gcVertexPointer(2, GL_BYTE, 0, p);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
    EXPECT_TRUE(marked()) << "the vertex setter compares before its last check";
}
