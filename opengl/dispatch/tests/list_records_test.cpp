// Records of compiled GL calls as the compile routines write them, and their
// replays through a recording own immediate table.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "opengl/core/tests/core_fixture.h"
#include "opengl/dispatch/dlist/compile_routines.h"
#include "opengl/dispatch/dlist/record_writer.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/dispatch/dlist/replay_table.h"
#include "opengl/dispatch/tables.h"
#include "opengl/dispatch/tests/recording_own_table.h"
#include "opengl/tests/recording_display_lists.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/gl_thread.h"

namespace {

uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

// An extension command as its exported stub runs it: cell `K` of the
// thread's current table.
template <uint32_t K, typename... A>
void Ext(A... args) {
    reinterpret_cast<typename DlSlotProc<K>::type>(platform::GlThreadDispatch()->cells[K])(args...);
}

// A bare context whose gl* calls reach the compile template, with a
// recording own immediate table and the record sink open.
class ListRecords : public testing::Test {
protected:
    void SetUp() override {
        installOwnRecorders(context_->immediateTable);
        platform::SetGlThreadDispatch(&dispCompileTable);
        dlLog().clear();
        ownCalls().clear();
    }
    void TearDown() override {
        dlSink().open = false;
        platform::SetGlThreadDispatch(nullptr);
    }
    GLContext* c() { return context_.get(); }
    // The records `call` appends, in order.
    std::vector<const uint32_t*> Compile(const std::function<void()>& call, GLenum mode = GL_COMPILE) {
        DlSink& sink = dlSink();
        sink.open = true;
        sink.mode = mode;
        sink.used = 0;
        dlLog().clear();
        ownCalls().clear();
        call();
        sink.open = false;
        std::vector<const uint32_t*> out;
        for (uint32_t at = 0; at < sink.used;) {
            out.push_back(sink.words + at);
            at += Bytes(sink.words + at) / 4;
        }
        return out;
    }
    static uint32_t Bytes(const uint32_t* r) {
        return dlIsLongOpcode(r[0] & 0xFFFF) ? 8 + r[1] : 4 + (r[0] >> 16);
    }
    std::vector<uint32_t> Errors() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < dlLog().count; ++i)
            if (dlLog().records[i].op == DlOp::Error) out.push_back(dlLog().records[i].value);
        return out;
    }

    BareContext context_;
};

struct RecordRow {
    const char* name;
    std::function<void()> call;
    std::vector<uint32_t> record;      // header included
    std::vector<uint32_t> mask;        // per word; empty: every bit counts
    uint32_t replaySlot;               // 0: not replayed through the own table; error code for an error row
    std::vector<uint32_t> replayWords;
    std::vector<uint32_t> replayPointers;  // word offsets into the record
};

const GLfloat kFog[4] = {0.25f, 0.5f, 0.75f, 1.0f};
const GLfloat kSpot[3] = {0.0f, -1.0f, 0.5f};
const GLint kAttrib[4] = {-1, 2, 3, 0x7FFFFFFF};
const GLuint kNames[2] = {5, 6};
const GLclampf kPriorities[2] = {0.5f, 1.0f};
const GLdouble kPlane[4] = {1.0, 0.0, -1.0, 2.5};
uint32_t Low(double d) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(d)); }
uint32_t High(double d) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(d) >> 32); }

std::vector<RecordRow> Rows() {
    const uint32_t k255 = 0x3B808081;
    return {
        {"Color3ub", [] { glColor3ub(255, 0, 0); }, {0x000C0005, F(1), 0, 0}, {}, kSlot_Color3fv, {}, {1}},
        {"Color3b zero is not zero", [] { glColor3b(0, 0, 0); }, {0x000C0005, k255, k255, k255}, {},
         kSlot_Color3fv, {}, {1}},
        {"Color3b extremes", [] { glColor3b(-128, 127, 0); }, {0x000C0005, F(-1), F(1), k255}, {}, 0, {}, {}},
        {"Color4ui full", [] { glColor4ui(0xFFFFFFFF, 0, 0, 0); }, {0x00100006, 0x3F800004, 0, 0, 0}, {},
         kSlot_Color4fv, {}, {1}},
        {"Color3i extremes", [] { glColor3i(2147483647, -2147483647 - 1, 0); },
         {0x000C0005, 0x3F800004, 0xBF800004, 0x2F800004}, {},
         0, {}, {}},
        {"Color3us full", [] { glColor3us(65535, 0, 0); }, {0x000C0005, F(1), 0, 0}, {}, 0, {}, {}},
        {"Indexub unscaled", [] { glIndexub(200); }, {0x0004000A, F(200)}, {}, kSlot_Indexfv, {}, {1}},
        {"Vertex2s unscaled", [] { glVertex2s(-3, 7); }, {0x00080014, F(-3), F(7)}, {}, kSlot_Vertex2fv, {}, {1}},
        {"Vertex3d rounded", [] { glVertex3d(0.1, 2, 3); }, {0x000C0015, F(0.1f), F(2), F(3)}, {},
         kSlot_Vertex3fv, {}, {1}},
        {"MultiTexCoord unit 1", [] { Ext<kSlot_MTexCoord2fSGIS>(GLenum{GL_TEXTURE1}, 0.5f, 0.25f); },
         {0x000C007A, 0x84C1, F(0.5f), F(0.25f)}, {}, kSlot_MTexCoord2fvSGIS, {0x84C1}, {2}},
        {"MultiTexCoord unit 0", [] { Ext<kSlot_MTexCoord2fSGIS>(GLenum{GL_TEXTURE0}, 0.5f, 0.25f); },
         {0x00080011, F(0.5f), F(0.25f)}, {}, kSlot_TexCoord2fv, {}, {1}},
        {"Rect corners", [] { glRecti(1, 2, 3, 4); }, {0x0010000F, F(1), F(2), F(3), F(4)}, {}, kSlot_Rectfv, {},
         {1, 3}},
        {"End", [] { glEnd(); }, {0x00000009}, {}, kSlot_End, {}, {}},
        {"Begin keeps a bad mode", [] { glBegin(10); }, {0x00040003, 10}, {}, kSlot_Begin, {10}, {}},
        {"Rotated to floats", [] { glRotated(90, 0, 0, 1); }, {0x0010006A, F(90), 0, 0, F(1)}, {}, kSlot_Rotatef,
         {F(90), 0, 0, F(1)}, {}},
        {"PixelTransferi to float", [] { glPixelTransferi(GL_INDEX_SHIFT, 3); }, {0x0008005A, GL_INDEX_SHIFT, F(3)},
         {}, kSlot_PixelTransferf, {GL_INDEX_SHIFT, F(3)}, {}},
        {"StencilFunc plain", [] { glStencilFunc(GL_EQUAL, 3, 0xFF); }, {0x000C0056, GL_EQUAL, 3, 0xFF}, {},
         kSlot_StencilFunc, {GL_EQUAL, 3, 0xFF}, {}},
        {"ClearDepth double", [] { glClearDepth(0.5); }, {0x0008003F, Low(0.5), High(0.5)}, {}, kSlot_ClearDepth,
         {Low(0.5), High(0.5)}, {}},
        {"ColorMask bytes", [] { glColorMask(1, 0, 1, 0); }, {0x00040041, 0x00010001}, {}, kSlot_ColorMask,
         {1, 0, 1, 0}, {}},
        {"LineStipple pattern", [] { glLineStipple(3, 0xAAAA); }, {0x00080022, 3, 0xAAAA}, {~0u, ~0u, 0xFFFF},
         kSlot_LineStipple, {3, 0xAAAA}, {}},
        {"Fogfv colour", [] { glFogfv(GL_FOG_COLOR, kFog); },
         {0x0014001A, GL_FOG_COLOR, F(0.25f), F(0.5f), F(0.75f), F(1)}, {}, kSlot_Fogfv, {GL_FOG_COLOR}, {2}},
        {"Lightfv spot direction", [] { glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, kSpot); },
         {0x0014001E, GL_LIGHT0, GL_SPOT_DIRECTION, 0, F(-1), F(0.5f)}, {}, kSlot_Lightfv,
         {GL_LIGHT0, GL_SPOT_DIRECTION}, {3}},
        {"TexParameteri", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); },
         {0x000C002C, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR}, {}, kSlot_TexParameteriv,
         {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER}, {3}},
        {"PointParameteriNV", [] { Ext<kSlot_PointParameteriNV>(0x8126u, 2); }, {0x0008009C, 0x8126, 2}, {},
         kSlot_PointParameterivNV, {0x8126}, {2}},
        {"Material scalar takes shininess only", [] { glMaterialf(GL_FRONT, GL_DIFFUSE, 1); },
         {}, {}, GL_INVALID_ENUM, {}, {}},
        {"LightModelfv ambient refused", [] { glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kFog); }, {}, {},
         GL_INVALID_ENUM, {}, {}},
        {"VertexAttrib4Niv", [] { Ext<kSlot_VertexAttrib4NivARB>(1u, kAttrib); },
         {0x001400B1, 1, 0xFFFFFFFF, 2, 3, 0x7FFFFFFF}, {}, kSlot_VertexAttrib4NivARB, {1}, {2}},
        {"PrioritizeTextures none", [] { glPrioritizeTextures(0, nullptr, nullptr); }, {0x80000074, 4, 0}, {},
         kSlot_PrioritizeTextures, {0}, {3, 3}},
        {"PrioritizeTextures two", [] { glPrioritizeTextures(2, kNames, kPriorities); },
         {0x80000074, 20, 2, 5, 6, F(0.5f), F(1)}, {}, kSlot_PrioritizeTextures, {2}, {3, 5}},
        {"ClipPlane", [] { glClipPlane(GL_CLIP_PLANE0, kPlane); },
         {0x00280017, GL_CLIP_PLANE0, 0, Low(1.0), High(1.0), 0, 0, Low(-1.0), High(-1.0), Low(2.5), High(2.5)},
         {~0u, ~0u, 0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}, kSlot_ClipPlane, {GL_CLIP_PLANE0}, {3}},
    };
}

TEST_F(ListRecords, EachFamilyStoresItsRecordAndReplaysThroughTheOwnTable) {
    for (const RecordRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        const std::vector<const uint32_t*> records = Compile(row.call);
        if (row.record.empty()) {
            EXPECT_TRUE(records.empty()) << "a refused call stores only its error";
            EXPECT_EQ(Errors(), std::vector<uint32_t>{row.replaySlot});
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        const uint32_t* r = records[0];
        ASSERT_EQ(Bytes(r), row.record.size() * 4);
        for (size_t i = 0; i < row.record.size(); ++i) {
            const uint32_t mask = row.mask.empty() ? ~0u : row.mask[i];
            EXPECT_EQ(r[i] & mask, row.record[i] & mask) << "word " << i;
        }
        if (!row.replaySlot) continue;
        ownCalls().clear();
        kDlReplayTable[r[0] & 0xFFFF](c(), r);
        ASSERT_EQ(ownCalls().size(), 1u);
        const OwnCall& call = ownCalls()[0];
        EXPECT_EQ(call.slot, row.replaySlot);
        EXPECT_EQ(call.words, row.replayWords);
        ASSERT_EQ(call.pointers.size(), row.replayPointers.size());
        for (size_t i = 0; i < call.pointers.size(); ++i)
            EXPECT_EQ(call.pointers[i], r + row.replayPointers[i]) << "the replay reads the record in place";
    }
}

TEST_F(ListRecords, StreamZeroAndOtherStreams) {
    auto records = Compile([] {
        Ext<kSlot_VertexStream3fKVL>(0x876Du, 1.0f, 2.0f, 3.0f);
        Ext<kSlot_VertexStream3fKVL>(0x876Eu, 1.0f, 2.0f, 3.0f);
        Ext<kSlot_NormalStream3bKVL>(0x876Du, GLbyte{0}, GLbyte{0}, GLbyte{0});
    });
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0][0], 0x000C0015u);
    EXPECT_EQ(records[1][0], 0x00100081u);
    EXPECT_EQ(records[1][1], 0x876Eu);
    EXPECT_EQ(records[2][0], 0x000C000Bu) << "a normal on stream 0 is the plain normal record";
    EXPECT_EQ(records[2][1], 0x3B808081u);
}

TEST_F(ListRecords, NullValuePointersStoreZeros) {
    auto records = Compile([] {
        glColor3fv(nullptr);
        glFogfv(GL_FOG_COLOR, nullptr);
        glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 3, nullptr);
        glPrioritizeTextures(1, nullptr, nullptr);
    });
    ASSERT_EQ(records.size(), 4u);
    const std::vector<std::pair<uint32_t, uint32_t>> zeroWords = {{1, 4}, {2, 6}, {3, 6}, {3, 5}};
    for (size_t i = 0; i < records.size(); ++i)
        for (uint32_t w = zeroWords[i].first; w < zeroWords[i].second; ++w)
            EXPECT_EQ(records[i][w], 0u) << "record " << i << " word " << w;
}

TEST_F(ListRecords, HugeCountsRecordAnErrorAndNothingElse) {
    static GLfloat few[4];
    const std::function<void()> calls[] = {
        [] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 0x40000001, few); },
        [] { glPixelMapusv(GL_PIXEL_MAP_R_TO_R, 16377, reinterpret_cast<const GLushort*>(few)); },
        [] { glPixelMapuiv(GL_PIXEL_MAP_R_TO_R, -1, reinterpret_cast<const GLuint*>(few)); },
        [] { glPrioritizeTextures(-1, nullptr, nullptr); },
        [] { glPrioritizeTextures(0x40000000, nullptr, nullptr); },
    };
    for (const auto& call : calls) {
        EXPECT_TRUE(Compile(call).empty());
        EXPECT_EQ(Errors(), std::vector<uint32_t>{GL_INVALID_VALUE});
    }
}

TEST_F(ListRecords, CompileAndExecuteRunsTheStoredValues) {
    auto records = Compile([] { glColor3ub(255, 128, 0); }, GL_COMPILE_AND_EXECUTE);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(ownCalls().size(), 1u);
    EXPECT_EQ(ownCalls()[0].slot, static_cast<uint32_t>(kSlot_Color3fv));
    EXPECT_EQ(ownCalls()[0].pointers[0], records[0] + 1) << "the immediate call reads the record";
}

TEST_F(ListRecords, ImagesAreStoredPackedAndReplayedUnderNeutralUnpackModes) {
    // Two rows of three 16-bit pixels, each row padded to 8 bytes, swapped.
    static const GLushort image[8] = {0x0102, 0x0304, 0x0506, 0xFFFF, 0x0708, 0x090A, 0x0B0C, 0xFFFF};
    glPixelStorei(GL_UNPACK_SWAP_BYTES, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    auto records = Compile([] {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, image);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, image);
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, nullptr);
    });
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "a packed type against the format, at once";
    ASSERT_EQ(records.size(), 1u) << "neither the refused call nor the proxy is stored";
    const uint32_t* r = records[0];
    EXPECT_EQ(r[0], 0x8000002Eu);
    EXPECT_EQ(r[1], 36u + 12);
    EXPECT_EQ(r[10], 0u) << "pixels were given";
    const auto* texels = reinterpret_cast<const GLushort*>(r + 11);
    const GLushort expected[6] = {0x0201, 0x0403, 0x0605, 0x0807, 0x0A09, 0x0C0B};
    EXPECT_EQ(std::memcmp(texels, expected, sizeof expected), 0);

    ownCalls().clear();
    kDlReplayTable[46](c(), r);
    ASSERT_EQ(ownCalls().size(), 1u);
    EXPECT_EQ(ownCalls()[0].pointers[0], r + 11);
    EXPECT_EQ(c()->textures.unpack.swapBytes, 1) << "the application's modes are back after the replay";
    EXPECT_EQ(c()->textures.unpack.alignment, 8);
}

TEST_F(ListRecords, BitmapAndCompressedRecords) {
    static const GLubyte bits[2] = {0xA5, 0x5A};
    static const GLubyte blob[5] = {1, 2, 3, 4, 5};
    auto records = Compile([] {
        glBitmap(8, 2, 0, 0, 8, 0, bits);
        glBitmap(-1, 8, 0, 0, 0, 0, bits);
        Ext<kSlot_CompressedTexImage2D>(GLenum{GL_TEXTURE_2D}, 0, GLenum{0x83F1}, 4, 4, 0, 5, blob);
    });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][0], 0x80000004u);
    EXPECT_EQ(records[0][1], 24u + 4);
    EXPECT_EQ(records[0][8] & 0xFFFF, 0x5AA5u);
    EXPECT_EQ(Errors(), std::vector<uint32_t>{GL_INVALID_VALUE}) << "the negative width";
    EXPECT_EQ(records[1][0], 0x8000008Cu);
    EXPECT_EQ(records[1][1], 28u + 8);
    EXPECT_EQ(records[1][8], 5u) << "imageSize";
    EXPECT_EQ(std::memcmp(records[1] + 9, blob, 5), 0);
}

}  // namespace

TEST(ListConversions, IntegerComponentsAtTheirExtremes) {
    struct Row {
        const char* name;
        float value;
        uint32_t bits;
    };
    const Row rows[] = {
        {"byte 0", dlNormalizeByte(0), 0x3B808081},
        {"byte -128", dlNormalizeByte(-128), 0xBF800000},
        {"byte 127", dlNormalizeByte(127), 0x3F800000},
        {"ubyte 255", dlNormalizeUbyte(255), 0x3F800000},
        {"ushort 65535", dlNormalizeUshort(65535), 0x3F800000},
        {"short -32768", dlNormalizeShort(-32768), 0xBF800000},
        {"int max", dlNormalizeInt(2147483647), 0x3F800004},
        {"int min", dlNormalizeInt(-2147483647 - 1), 0xBF800004},
        {"uint max", dlNormalizeUint(0xFFFFFFFF), 0x3F800004},
        {"uint 0", dlNormalizeUint(0), 0},
    };
    for (const Row& r : rows) EXPECT_EQ(std::bit_cast<uint32_t>(r.value), r.bits) << r.name;
}

TEST(ListCompileTable, RoutinesAndActAtOnceCellsNeverOverlap) {
    uint32_t routines = 0;
    for (uint32_t k = 0; k < kDispatchCellCount; ++k) {
        if (!dlHasFixedCompileRoutine(k)) continue;
        ++routines;
        EXPECT_FALSE(dispActsAtOnceWhileCompiling(k)) << k;
        EXPECT_NE(dispCompileTable.cells[k], dispGenericTable.cells[k]) << k;
    }
    EXPECT_EQ(routines, 397u);
    for (uint32_t k : {kSlot_CallList, kSlot_ListBase})
        EXPECT_NE(dispCompileTable.cells[k], dispGenericTable.cells[k]) << "the list commands' compile forms";
}
