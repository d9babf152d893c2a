// Records of compiled GL calls as the compile routines write them, and their
// replays through a recording own immediate table.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "opengl/core/tests/core_fixture.h"
#include "opengl/dispatch/dlist/compile_routines.h"
#include "opengl/dispatch/dlist/record_writer.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/dispatch/dlist/replay_table.h"
#include "opengl/dispatch/tables.h"
#include "opengl/dispatch/tests/recording_own_table.h"
#include "opengl/textures/pixel_store.h"
#include "opengl/tests/recording_display_lists.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/gl_thread.h"

namespace {

// Words are compared by float bits, not by value, which tells 1.0 (0x3F800000) from the 0x3F800004
// that a full-scale 32-bit integer converts to.
uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

// An extension command as its exported stub runs it: cell `K` of the
// thread's current table.
template <uint32_t K, typename... A>
void Ext(A... args) {
    // A cell holds an untyped address, so the call goes through the slot's own function type. The
    // arguments convert to that type's parameters here, which lets the tests pass plain literals.
    reinterpret_cast<typename DlSlotProc<K>::type>(platform::GlThreadDispatch()->cells[K])(args...);
}

// A bare context whose gl* calls reach the compile template, with a
// recording own immediate table and the record sink open.
class ListRecords : public testing::Test {
protected:
    void SetUp() override {
        context_->limits.maxPixelMapTable = 65536;  // as every context advertises it
        // Recorders go into the context's own immediate table, while the thread's current table
        // becomes the compile template. So a gl* call appends a record, and its replay or its
        // immediate half ends in ownCalls().
        installOwnRecorders(context_->immediateTable);
        platform::SetGlThreadDispatch(&dispCompileTable);
        dlLog().clear();
        ownCalls().clear();
    }
    // The sink and the thread's table outlive the fixture, so both are reset, or a later test's
    // gl* calls would still reach the compile template.
    void TearDown() override {
        dlSink().open = false;
        platform::SetGlThreadDispatch(nullptr);
    }
    GLContext* c() { return context_.get(); }
    // The records `call` appends, in order.
    std::vector<const uint32_t*> Compile(const std::function<void()>& call, GLenum mode = GL_COMPILE) {
        // Each run starts the sink at word 0 again, so the returned pointers into `sink.words`
        // hold only until the next Compile. The logs are cleared as well, so Errors() and
        // ownCalls() speak for this call alone.
        DlSink& sink = dlSink();
        sink.open = true;
        sink.mode = mode;
        sink.used = 0;
        dlLog().clear();
        ownCalls().clear();
        call();
        sink.open = false;
        std::vector<const uint32_t*> out;
        // `used` counts words while Bytes() counts bytes, hence the division by 4. A record with a
        // wrong length would shift the start of the ones after it.
        for (uint32_t at = 0; at < sink.used;) {
            out.push_back(sink.words + at);
            at += Bytes(sink.words + at) / 4;
        }
        return out;
    }
    // A short header has the opcode in its low half and the payload bytes in its high half:
    // 0x000C0005 is 4 + 12 = 16 bytes. A long record has the payload size in its second word, so
    // {0x80000074, 20, ...} is 8 + 20 = 28.
    static uint32_t Bytes(const uint32_t* r) {
        return dlIsLongRecord(r[0]) ? 8 + r[1] : 4 + (r[0] >> 16);
    }
    std::vector<uint32_t> Errors() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < dlLog().count; ++i)
            if (dlLog().records[i].op == DlOp::Error) out.push_back(dlLog().records[i].value);
        return out;
    }

    BareContext context_;
};

// One call and what it should leave behind. An empty `record` marks a call that must be refused,
// and the replay fields then go unused apart from the error code. A slot of 0 beside a record
// checks the stored words alone.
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
// A double fills two record words, low half first: 0.5 is 0x3FE0000000000000, so Low gives 0 and
// High 0x3FE00000.
uint32_t Low(double d) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(d)); }
uint32_t High(double d) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(d) >> 32); }

// A mask clears bits that are not to be compared: LineStipple checks the low 16 bits of its
// pattern word, and ClipPlane leaves out the word between the plane and its doubles. Pointer
// offsets count from the header, so Rect's {1, 3} are its two corners within one record.
std::vector<RecordRow> Rows() {
    // Signed bytes convert as (2c + 1) / 255, so 0 becomes 1/255, whose bits these are, while -128
    // and 127 reach exactly -1 and 1.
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
        // This has to hold before the loop, which reads as many words as the row lists and would
        // otherwise run past a shorter record.
        ASSERT_EQ(Bytes(r), row.record.size() * 4);
        for (size_t i = 0; i < row.record.size(); ++i) {
            const uint32_t mask = row.mask.empty() ? ~0u : row.mask[i];
            EXPECT_EQ(r[i] & mask, row.record[i] & mask) << "word " << i;
        }
        if (!row.replaySlot) continue;
        ownCalls().clear();
        // The low 16 bits pick the replay routine for both kinds of header: 0x80000074 loses its
        // long-record bit and gives 0x74.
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
    // Stream 0 (0x876D) needs no stream word: its vertex becomes the plain Vertex3 record of 12
    // payload bytes. The next stream keeps the word and takes 16.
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
    // The pairs are half-open ranges of words that must be 0, past the fields that come first.
    // Fogfv's {2, 6} skips the header and the parameter name; PrioritizeTextures with one texture
    // has its name at word 3 and its priority at 4.
    const std::vector<std::pair<uint32_t, uint32_t>> zeroWords = {{1, 4}, {2, 6}, {3, 6}, {3, 5}};
    for (size_t i = 0; i < records.size(); ++i)
        for (uint32_t w = zeroWords[i].first; w < zeroWords[i].second; ++w)
            EXPECT_EQ(records[i][w], 0u) << "record " << i << " word " << w;
}

TEST_F(ListRecords, HugeCountsRecordAnErrorAndNothingElse) {
    // Only four floats exist, so a huge count has to be refused before anything is copied.
    // 0x40000001 floats are 0x100000004 bytes, which in 32 bits shrinks to 4 and would pass for
    // one float; 0x40000000 names shrink to 0.
    static GLfloat few[4];
    const std::function<void()> calls[] = {
        [] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 0x40000001, few); },
        [] { glPixelMapusv(GL_PIXEL_MAP_R_TO_R, 65537, reinterpret_cast<const GLushort*>(few)); },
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
    // The colour is converted once, into the record, and the immediate call is given that copy. So
    // 128 cannot come out differently when the list is replayed.
    auto records = Compile([] { glColor3ub(255, 128, 0); }, GL_COMPILE_AND_EXECUTE);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(ownCalls().size(), 1u);
    EXPECT_EQ(ownCalls()[0].slot, static_cast<uint32_t>(kSlot_Color3fv));
    EXPECT_EQ(ownCalls()[0].pointers[0], records[0] + 1) << "the immediate call reads the record";
}

TEST_F(ListRecords, ImagesAreStoredPackedAndReplayedUnderNeutralUnpackModes) {
    // Two rows of three 16-bit pixels, each row padded to 8 bytes, swapped.
    static const GLushort image[8] = {0x0102, 0x0304, 0x0506, 0xFFFF, 0x0708, 0x090A, 0x0B0C, 0xFFFF};
    // The modes are set before compiling because they apply while the image is copied into the
    // record. Each row has 6 bytes of pixels in a stride of 8, so the 0xFFFF entries are padding
    // that must not arrive.
    glPixelStorei(GL_UNPACK_SWAP_BYTES, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    auto records = Compile([] {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, image);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, image);
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, nullptr);
    });
    // The mismatched format raises its error on the context while compiling, so it is read with
    // glGetError and not from the log.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "a packed type against the format, at once";
    ASSERT_EQ(records.size(), 1u) << "neither the refused call nor the proxy is stored";
    const uint32_t* r = records[0];
    EXPECT_EQ(r[0], 0x8000002Eu);
    // Words 2 to 10 are the 36 bytes of fixed fields, and the 12 bytes behind them are 2 rows of 3
    // pixels at 2 bytes, with the row padding gone.
    EXPECT_EQ(r[1], 36u + 12);
    EXPECT_EQ(r[10], 0u) << "pixels were given";
    const auto* texels = reinterpret_cast<const GLushort*>(r + 11);
    const GLushort expected[6] = {0x0201, 0x0403, 0x0605, 0x0807, 0x0A09, 0x0C0B};
    EXPECT_EQ(std::memcmp(texels, expected, sizeof expected), 0);

    ownCalls().clear();
    kDlReplayTable[46](c(), r);
    ASSERT_EQ(ownCalls().size(), 1u);
    EXPECT_EQ(ownCalls()[0].pointers[0], r + 11);
    // The replay has to change the unpack modes, since swapping or row padding applied again would
    // spoil the packed texels; the values 1 and 8 show that it put them back.
    EXPECT_EQ(c()->textures.unpack.swapBytes, 1) << "the application's modes are back after the replay";
    EXPECT_EQ(c()->textures.unpack.alignment, 8);
}

// Two images of one 2 x 1 RGBA row each, back to back: skip images 1 moves
// a three-dimensional command to the second; the others read the first.
TEST_F(ListRecords, SkipImagesMoveOnlyThreeDimensionalImages) {
    static const GLubyte images[16] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};
    c()->textures.unpack = PixelStoreModes{};
    c()->textures.unpack.alignment = 1;
    // An image here is 2 x 1 pixels of 4 bytes, so skipping one means 8 bytes: images + 8, the
    // values 11 to 18.
    c()->textures.unpack.skipImages = 1;
    struct Row {
        const char* name;
        std::function<void()> call;
        const GLubyte* stored;
    };
    const Row rows[] = {
        {"TexImage1D", [] { glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, images); },
         images},
        {"TexImage2D", [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, images); },
         images},
        {"TexSubImage1D", [] { glTexSubImage1D(GL_TEXTURE_1D, 0, 0, 2, GL_RGBA, GL_UNSIGNED_BYTE, images); }, images},
        {"TexSubImage2D", [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, images); },
         images},
        {"DrawPixels", [] { glDrawPixels(2, 1, GL_RGBA, GL_UNSIGNED_BYTE, images); }, images},
        {"TexImage3D",
         [] {
             Ext<kSlot_TexImage3D>(GLenum{GL_TEXTURE_3D}, 0, GLint{GL_RGBA}, 2, 1, 1, 0, GLenum{GL_RGBA},
                                   GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(images));
         },
         images + 8},
        {"TexSubImage3D",
         [] {
             Ext<kSlot_TexSubImage3D>(GLenum{GL_TEXTURE_3D}, 0, 0, 0, 0, 2, 1, 1, GLenum{GL_RGBA},
                                      GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(images));
         },
         images + 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto records = Compile(row.call);
        ASSERT_EQ(records.size(), 1u);
        const uint32_t* r = records[0];
        // Fixed fields differ in length from command to command, so the image is found from the
        // end: payload start plus payload size minus its 8 bytes. Those 8 bytes need no padding to
        // a word, which would shift the result.
        const auto* data = reinterpret_cast<const GLubyte*>(r + 2) + r[1] - 8;  // the image ends the record
        EXPECT_EQ(std::vector<GLubyte>(data, data + 8), std::vector<GLubyte>(row.stored, row.stored + 8));
    }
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
    // The 2 bitmap bytes are padded to 4 so that the next record starts on a word; likewise the 5
    // compressed bytes below take 8, while the stored imageSize stays 5.
    EXPECT_EQ(records[0][1], 24u + 4);
    // Only the two low bytes hold bitmap rows. The first row is the lowest byte, so 0xA5, 0x5A
    // reads as 0x5AA5.
    EXPECT_EQ(records[0][8] & 0xFFFF, 0x5AA5u);
    EXPECT_EQ(Errors(), std::vector<uint32_t>{GL_INVALID_VALUE}) << "the negative width";
    EXPECT_EQ(records[1][0], 0x8000008Cu);
    EXPECT_EQ(records[1][1], 28u + 8);
    EXPECT_EQ(records[1][8], 5u) << "imageSize";
    EXPECT_EQ(std::memcmp(records[1] + 9, blob, 5), 0);
}

// Every fixed-size compile routine, called with scalars 1 and pointers to
// zeros: the record it appends and the entry its replay calls, by the
// command's name.
alignas(8) uint8_t g_zeros[256] = {};  // only ever read

template <typename T>
T OneOrZeros() {
    // Pointer parameters share one block of zeros, whose 8-byte alignment suits doubles and whose
    // 256 bytes exceed the 128 of a double matrix.
    if constexpr (std::is_pointer_v<T>) return reinterpret_cast<T>(g_zeros);
    else return static_cast<T>(1);
}
// The default argument fetches the slot's function type, and the specialization below splits it
// into result and parameters. That way one Run can build a matching argument list for each
// signature.
template <uint32_t K, typename F = typename DlSlotProc<K>::type>
struct CompileCall;
template <uint32_t K, typename R, typename... P>
struct CompileCall<K, R (*)(P...)> {
    // The routine is taken straight from the compile template, not from the thread's table, and
    // the pack makes one value for each parameter type.
    static void Run() { reinterpret_cast<R (*)(P...)>(dispCompileTable.cells[K])(OneOrZeros<P>()...); }
};

struct NamedSlot {
    uint32_t slot;
    const char* name;
    void (*compile)();
};
// Each command becomes one initializer with its own trailing comma, so that the two lists can
// follow each other in one array. `ret`, `params` and `args` go unused; `#name` turns the command
// name into the text that the tables below match.
#define HLX_NAMED_SLOT(k, ret, name, params, args) {k, #name, &CompileCall<k>::Run},
const NamedSlot kNamedSlots[] = {HLX_GL11_FUNCTIONS(HLX_NAMED_SLOT) HLX_GL_EXTENSION_FUNCTIONS(HLX_NAMED_SLOT)};
#undef HLX_NAMED_SLOT

// An unknown slot gives "?", which no expected name equals, so the comparison fails with readable
// text.
std::string SlotName(uint32_t slot) {
    for (const NamedSlot& s : kNamedSlots)
        if (s.slot == slot) return s.name;
    return "?";
}

// The commands whose record is their arguments, one word each (a double two).
struct PlainRecord {
    const char* name;
    // `bytes` is the payload without the header word, as in the high half of a short header:
    // Begin's 3 and 4 make 0x00040003.
    uint32_t opcode, bytes;
};
// ColorMask departs from one word per argument: its four flags are packed into a single word,
// hence 4 bytes. ClearDepth's 8 and Frustum's 48 are one and six doubles.
constexpr PlainRecord kPlainRecords[] = {
    {"Begin", 3, 4}, {"End", 9, 0}, {"ColorMaterial", 24, 8}, {"CullFace", 25, 4}, {"FrontFace", 28, 4},
    {"Hint", 29, 8}, {"LineStipple", 34, 8}, {"LineWidth", 35, 4}, {"PointSize", 38, 4}, {"PolygonMode", 39, 8},
    {"Scissor", 41, 16}, {"ShadeModel", 42, 4}, {"InitNames", 52, 0}, {"LoadName", 53, 4}, {"PassThrough", 54, 4},
    {"PopName", 55, 0}, {"PushName", 56, 4}, {"DrawBuffer", 57, 4}, {"Clear", 58, 4}, {"ClearAccum", 59, 16},
    {"ClearIndex", 60, 4}, {"ClearColor", 61, 16}, {"ClearStencil", 62, 4}, {"ClearDepth", 63, 8},
    {"StencilMask", 64, 4}, {"ColorMask", 65, 4}, {"DepthMask", 66, 4}, {"IndexMask", 67, 4}, {"Accum", 68, 8},
    {"Disable", 69, 4}, {"Enable", 70, 4}, {"PopAttrib", 71, 0}, {"PushAttrib", 72, 4}, {"EvalMesh1", 79, 12},
    {"EvalPoint1", 80, 4}, {"EvalMesh2", 81, 20}, {"EvalPoint2", 82, 8}, {"AlphaFunc", 83, 8}, {"BlendFunc", 84, 8},
    {"LogicOp", 85, 4}, {"StencilFunc", 86, 12}, {"StencilOp", 87, 12}, {"DepthFunc", 88, 4}, {"PixelZoom", 89, 8},
    {"ReadBuffer", 94, 4}, {"CopyPixels", 95, 20}, {"DepthRange", 97, 16}, {"Frustum", 98, 48},
    {"LoadIdentity", 99, 0}, {"MatrixMode", 101, 4}, {"Ortho", 103, 48}, {"PopMatrix", 104, 0},
    {"PushMatrix", 105, 0}, {"Viewport", 109, 16}, {"BindTexture", 110, 8}, {"PolygonOffset", 111, 8},
    {"CopyTexImage1D", 112, 28}, {"CopyTexImage2D", 113, 32}, {"CopyTexSubImage1D", 114, 24},
    {"CopyTexSubImage2D", 115, 32}, {"ActiveTexture", 120, 4}, {"SelectTextureSGIS", 125, 4},
    {"SelectTextureTransformSGIS", 126, 4}, {"CopyTexSubImage3D", 138, 36}, {"VertexBlendARB", 153, 4},
    {"BindVertexShaderEXT", 159, 4}, {"BlendEquationEXT", 169, 4}, {"BlendFuncSeparateEXT", 170, 16},
    {"BindProgramARB", 180, 8}, {"BindFragmentShaderKVL", 183, 4}, {"BlendColorEXT", 184, 16},
    {"Internal658", 185, 4}, {"SampleCoverage", 189, 8}, {"StencilOpSeparateKVL", 190, 16},
    {"StencilFuncSeparateKVL", 191, 16}, {"BeginOcclusionQueryNV", 192, 4}, {"EndOcclusionQueryNV", 193, 0},
};

// The converted families, by the start of the command's name (the first
// match counts): the record of the float form and the entry it replays
// through. The unit and stream arguments are 1, never unit or stream 0.
struct FamilyRecord {
    const char* prefix;
    uint32_t opcode, bytes;
    const char* replay;
};
// VertexAttrib4Niv and VertexAttrib4Nuiv must stand before VertexAttrib4, which would otherwise
// claim them. Sizes include a leading selector word where there is one: MTexCoord2 has 12 bytes,
// TexCoord2 has 8.
constexpr FamilyRecord kFamilies[] = {
    {"Color3", 5, 12, "Color3fv"}, {"Color4", 6, 16, "Color4fv"}, {"EdgeFlag", 8, 4, "EdgeFlagv"},
    {"Index", 10, 4, "Indexfv"}, {"Normal3", 11, 12, "Normal3fv"}, {"RasterPos2", 12, 8, "RasterPos2fv"},
    {"RasterPos3", 13, 12, "RasterPos3fv"}, {"RasterPos4", 14, 16, "RasterPos4fv"}, {"Rect", 15, 16, "Rectfv"},
    {"TexCoord1", 16, 4, "TexCoord1fv"}, {"TexCoord2", 17, 8, "TexCoord2fv"}, {"TexCoord3", 18, 12, "TexCoord3fv"},
    {"TexCoord4", 19, 16, "TexCoord4fv"}, {"Vertex2", 20, 8, "Vertex2fv"}, {"Vertex3", 21, 12, "Vertex3fv"},
    {"Vertex4", 22, 16, "Vertex4fv"}, {"EvalCoord1", 77, 4, "EvalCoord1fv"}, {"EvalCoord2", 78, 8, "EvalCoord2fv"},
    {"FogCoord", 119, 4, "FogCoordfvEXT"}, {"MTexCoord1", 121, 8, "MTexCoord1fvSGIS"},
    {"MTexCoord2", 122, 12, "MTexCoord2fvSGIS"}, {"MTexCoord3", 123, 16, "MTexCoord3fvSGIS"},
    {"MTexCoord4", 124, 20, "MTexCoord4fvSGIS"}, {"VertexStream2", 128, 12, "VertexStream2fvKVL"},
    {"VertexStream3", 129, 16, "VertexStream3fvKVL"}, {"VertexStream4", 130, 20, "VertexStream4fvKVL"},
    {"NormalStream3", 131, 16, "NormalStream3fvKVL"}, {"SecondaryColor3", 132, 12, "SecondaryColor3fvEXT"},
    {"WindowPos2", 171, 8, "WindowPos2fvARB"}, {"WindowPos3", 172, 12, "WindowPos3fvARB"},
    {"VertexAttrib1", 173, 8, "VertexAttrib1fvARB"}, {"VertexAttrib2", 174, 12, "VertexAttrib2fvARB"},
    {"VertexAttrib3", 175, 16, "VertexAttrib3fvARB"}, {"VertexAttrib4Niv", 177, 20, "VertexAttrib4NivARB"},
    {"VertexAttrib4Nuiv", 178, 20, "VertexAttrib4NuivARB"}, {"VertexAttrib4", 176, 20, "VertexAttrib4fvARB"},
    {"ProgramEnvParameter4", 181, 24, "ProgramEnvParameter4fvARB"},
    {"ProgramLocalParameter4", 182, 24, "ProgramLocalParameter4fvARB"}, {"LoadMatrix", 100, 64, "LoadMatrixf"},
    {"MultMatrix", 102, 64, "MultMatrixf"}, {"LoadTransposeMatrix", 134, 64, "LoadTransposeMatrixf"},
    {"MultTransposeMatrix", 135, 64, "MultTransposeMatrixf"}, {"MapGrid1", 75, 12, "MapGrid1f"},
    {"MapGrid2", 76, 24, "MapGrid2f"}, {"PixelTransfer", 90, 8, "PixelTransferf"},
    {"VertexBlendEnv", 127, 8, "VertexBlendEnvfKVL"}, {"PNTriangles", 154, 8, "PNTrianglesfKVL"},
    {"Rotate", 106, 16, "Rotatef"}, {"Scale", 107, 12, "Scalef"}, {"Translate", 108, 12, "Translatef"},
};

struct Expected {
    uint32_t opcode, bytes;
    std::string replay;
};
bool ExpectedFor(const std::string& name, Expected* out) {
    // Exact names are tried before prefixes, because IndexMask would otherwise be taken for a
    // member of the Index family. When neither table knows the name, `out` stays untouched.
    for (const PlainRecord& p : kPlainRecords)
        if (name == p.name) {
            *out = {p.opcode, p.bytes, name};
            return true;
        }
    for (const FamilyRecord& f : kFamilies)
        if (name.rfind(f.prefix, 0) == 0) {
            *out = {f.opcode, f.bytes, f.replay};
            return true;
        }
    return false;
}

TEST_F(ListRecords, EveryFixedSizeRoutineAppendsItsRecordAndReplaysThroughItsEntry) {
    uint32_t checked = 0;
    for (const NamedSlot& s : kNamedSlots) {
        // The named list also holds commands without a fixed-size routine, and those are never
        // called with these made-up arguments.
        if (!dlHasFixedCompileRoutine(s.slot)) continue;
        SCOPED_TRACE(s.name);
        Expected want;
        ASSERT_TRUE(ExpectedFor(s.name, &want)) << "a compile routine for a command no record takes";
        const std::vector<const uint32_t*> records = Compile(s.compile);
        EXPECT_TRUE(ownCalls().empty()) << "GL_COMPILE performs nothing";
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0][0], dlShortHeader(want.opcode, want.bytes));
        ownCalls().clear();
        kDlReplayTable[records[0][0] & 0xFFFF](c(), records[0]);
        ASSERT_EQ(ownCalls().size(), 1u);
        // For a family the replay goes to one entry however the command was spelled: Color3ub and
        // Color3b both end in Color3fv.
        EXPECT_EQ(SlotName(ownCalls()[0].slot), want.replay);
        ++checked;
    }
    // The count keeps the loop from passing by skipping. It equals the total that the
    // compile-table test takes over the whole dispatch table, so no cell has a routine that the
    // named list lacks.
    EXPECT_EQ(checked, 397u);
}

}  // namespace

TEST(ListConversions, IntegerComponentsAtTheirExtremes) {
    struct Row {
        const char* name;
        float value;
        uint32_t bits;
    };
    // Signed values convert as (2c + 1) / (2^n - 1) and unsigned ones as c / (2^n - 1), so
    // unsigned 0 stays 0 while signed 0 does not. For 32 bits the expected full-scale result is
    // four float steps above 1.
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
    // EXPECT_FLOAT_EQ accepts values up to four steps apart and would take 0x3F800004 for 1.0, so
    // the bits are compared instead.
    for (const Row& r : rows) EXPECT_EQ(std::bit_cast<uint32_t>(r.value), r.bits) << r.name;
}

TEST(ListCompileTable, RoutinesAndActAtOnceCellsNeverOverlap) {
    uint32_t routines = 0;
    for (uint32_t k = 0; k < kDispatchCellCount; ++k) {
        if (!dlHasFixedCompileRoutine(k)) continue;
        ++routines;
        // A command is either stored for the replay or performed at once, so a cell found in both
        // sets would contradict itself.
        EXPECT_FALSE(dispActsAtOnceWhileCompiling(k)) << k;
        EXPECT_NE(dispCompileTable.cells[k], dispGenericTable.cells[k]) << k;
    }
    EXPECT_EQ(routines, 397u);
    // These two are checked by name because the loop above covers only the fixed-size routines,
    // and ExpectedFor has no entry for either.
    for (uint32_t k : {kSlot_CallList, kSlot_ListBase})
        EXPECT_NE(dispCompileTable.cells[k], dispGenericTable.cells[k]) << "the list commands' compile forms";
}
