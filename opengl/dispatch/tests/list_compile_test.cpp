// Lists compiled through the gl* exports on a real context: records read
// straight from the list's blocks, and the lists run.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/tests/list_fixture.h"
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/dispatch/dlist/record_writer.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/dispatch/dlist/replay_table.h"
#include "opengl/dispatch/tests/recording_own_table.h"
#include "platform/opengl32/gl_thread.h"

namespace {

// Compiles calls into a list, checks the stored words, then runs the list and checks what reached
// the context. Most tests go through Compile, which fills list 1 and hands back pointers to its
// records, and then call the list. Where the calls made by the run matter, RecordOwnTable first
// turns the immediate table into a recorder. Refused calls leave a single error record, whose code
// comes out as a GL error when the list runs. F gives a float's bits, so stored floats are
// compared exactly and not by value.
uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

// A command without an export of its own, as its stub runs it: cell `K` of
// the thread's current table (the compile table while a list is open).
template <uint32_t K, typename... A>
void Cell(A... args) {
    // The table is looked up at every call, so the same row of a test runs at once outside a list
    // and is stored inside one. The cast restores the slot's own signature, and the arguments
    // convert to its parameter types.
    reinterpret_cast<typename DlSlotProc<K>::type>(platform::GlThreadDispatch()->cells[K])(args...);
}

class ListCompiling : public hlxtest::GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        // A table switch (glNewList, glEndList) reaches the exports.
        record_.setProcTable = &hlxtest::FollowTable;
        ASSERT_TRUE(Start());
        ownCalls().clear();
    }
    // The records of list `name`, in order, where they lie in its blocks.
    std::vector<const uint32_t*> Records(GLuint name) {
        // The pointers lead into the list's own blocks, not to copies, so they are to be read
        // before the list is deleted or compiled again. An unknown name gives an empty vector.
        std::vector<const uint32_t*> out;
        const DisplayList* list = dlFindList(c()->listNamespace, name);
        if (!list) return out;
        for (const ListBlock* b = dlAt<ListBlock>(list->first); b; b = dlAt<ListBlock>(b->next)) {
            const uint8_t* at = dlBlockPayload(b);
            const uint8_t* end = at + b->used;
            while (at < end) {
                const auto* r = reinterpret_cast<const uint32_t*>(at);
                out.push_back(r);
                // A long record is two header words plus the byte count in the second; a short one
                // is one header word plus its high half. 0x00100006 steps 4 + 16 = 20 bytes.
                at += dlIsLongRecord(r[0]) ? 8 + r[1] : 4 + (r[0] >> 16);
            }
            EXPECT_EQ(at, end) << "the walk ends exactly at the block's used count";
        }
        return out;
    }
    static uint32_t Bytes(const uint32_t* r) {
        return dlIsLongRecord(r[0]) ? 8 + r[1] : 4 + (r[0] >> 16);
    }
    // Compiles `call` alone into list 1.
    std::vector<const uint32_t*> Compile(const std::function<void()>& call, GLenum mode = GL_COMPILE) {
        glNewList(1, mode);
        call();
        glEndList();
        return Records(1);
    }
    // Runs every cell of the own immediate table into the recorder but the
    // list call itself, which the test makes through that table.
    void RecordOwnTable() {
        // Taken out first because the recorders overwrite it. Without the real entry glCallList
        // would only be logged and no list would run. The other cells stay recorders for the rest
        // of the test, so glBegin or glNewList no longer change any state.
        const DispatchProc callList = c()->immediateTable.cells[kSlot_CallList];
        installOwnRecorders(c()->immediateTable);
        c()->immediateTable.cells[kSlot_CallList] = callList;
    }
};

const GLuint kNames[2] = {5, 6};
const GLclampf kPriorities[2] = {0.5f, 1.0f};

TEST_F(ListCompiling, LargeRecordChainsABlockFirstAndKeepsTheHeadroom) {
    static GLfloat map[256];
    glNewList(1, GL_COMPILE);
    // 960 records of 16 bytes leave 1,008 of the first block's 16,368 free:
    // more than the headroom, fewer than the map's 1,036.
    for (int i = 0; i < 960; ++i) glVertex3f(1, 2, 3);
    // The record needs 4 bytes of header, 8 for map and size and 256 x 4 for the values, 1,036 in
    // all. It is not split over two blocks, so it moves whole to a new one and the rest of the
    // first stays unused.
    glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 256, map);
    glEnd();
    glEndList();
    const DisplayList* list = dlFindList(c()->listNamespace, 1);
    ASSERT_NE(list, nullptr);
    const ListBlock* first = dlAt<ListBlock>(list->first);
    EXPECT_EQ(first->used, 960u * 16);
    const ListBlock* second = dlAt<ListBlock>(first->next);
    ASSERT_NE(second, nullptr);
    const auto* map0 = reinterpret_cast<const uint32_t*>(dlBlockPayload(second));
    EXPECT_EQ(map0[0], 0x0408005Bu) << "1,032 payload bytes, record 91";
    EXPECT_EQ(map0[2], 256u);
    // The 4 bytes after the map are glEnd's record, a header without payload.
    EXPECT_EQ(second->used, 1036u + 4);
    EXPECT_GE(second->capacity - second->used, kDlHeadroom);
}

TEST_F(ListCompiling, HugeCountsRecordAnErrorAndNothingElse) {
    static GLfloat few[4];
    // Four floats back every call, so reading as many as the count claims would run far past them.
    // 0x40000001 x 4 is 4 in 32 bits and 0x40000000 x 4 is 0, sizes that would look harmless once
    // wrapped.
    const std::function<void()> calls[] = {
        [] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 0x40000001, few); },
        [] { glPixelMapusv(GL_PIXEL_MAP_R_TO_R, 65537, reinterpret_cast<const GLushort*>(few)); },
        [] { glPixelMapuiv(GL_PIXEL_MAP_R_TO_R, -1, reinterpret_cast<const GLuint*>(few)); },
        [] { glPrioritizeTextures(-1, nullptr, nullptr); },
        [] { glPrioritizeTextures(0x40000000, nullptr, nullptr); },
    };
    for (const auto& call : calls) {
        auto records = Compile(call);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0][0], 0x000400D2u);
        EXPECT_EQ(records[0][1], static_cast<uint32_t>(GL_INVALID_VALUE));
        // Drops whatever is pending after the compile, so the error read below can only come from
        // running the list.
        glGetError();
        glCallList(1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
        glDeleteLists(1, 1);
    }
}

TEST_F(ListCompiling, ActAtOnceCallsStoreNothing) {
    GLuint name = 0;
    auto records = Compile([&] {
        glGenTextures(1, &name);
        glEnd();
    });
    EXPECT_NE(name, 0u) << "the name was handed out at once";
    ASSERT_EQ(records.size(), 1u);
    // Opcode 9 without payload is glEnd. It shows that the list was open and storing, so the
    // absence of a record for glGenTextures means something.
    EXPECT_EQ(records[0][0], 0x00000009u);
}

TEST_F(ListCompiling, CompiledBadBeginRaisesAtEachRun) {
    // 10 is one past GL_POLYGON, the last primitive mode. The compile stays silent about it and
    // the error comes with each run.
    auto records = Compile([] { glBegin(10); });
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int run = 0; run < 2; ++run) {
        glCallList(1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    }
}

TEST_F(ListCompiling, DrawArraysStoresTheElementsBetweenBeginAndEnd) {
    static const GLfloat positions[] = {1, 2, 3, 4, 5, 6};
    static const GLubyte colours[] = {255, 0, 0, 255, 0, 255, 0, 255};
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // Each element is stored as colour (16 bytes, opcode 6) before vertex (12 bytes, opcode 0x15),
    // because a vertex takes the colour current when it arrives. The first record has the opcode
    // of a stored error, 0xD2, but 8 payload bytes instead of 4: it is the guard that refuses the
    // whole draw when the list runs inside glBegin.
    auto records = Compile([] { glDrawArrays(GL_LINES, 0, 2); });
    std::vector<uint32_t> headers;
    for (const uint32_t* r : records) headers.push_back(r[0]);
    EXPECT_EQ(headers, (std::vector<uint32_t>{0x000800D2, 0x00040003, 0x00100006, 0x000C0015, 0x00100006,
                                              0x000C0015, 0x00000009}));
    EXPECT_EQ(records[3][1], F(1));
    EXPECT_EQ(records[5][3], F(6));
    EXPECT_EQ(records[4][2], F(1)) << "second colour's green";
}

// A compiled array draw run between glBegin and glEnd is refused whole: none
// of its records reach the open primitive (its glEnd would close it), and
// the list goes on after it.
TEST_F(ListCompiling, ArrayDrawRunInsideBeginIsPassedOverThroughItsEnd) {
    static const GLfloat positions[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glEnableClientState(GL_VERTEX_ARRAY);
    Compile([] {
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glListBase(7);
    });
    RecordOwnTable();  // glGetError records too: the pending error is read from the context
    c()->pendingError = 0;
    // Written directly, because glBegin is a recorder by now and would not open a primitive.
    c()->beginState = kBeginInside;
    glCallList(1);
    c()->beginState = kBeginOutsideValid;
    EXPECT_EQ(c()->pendingError, static_cast<GLenum>(GL_INVALID_OPERATION));
    // The list base is the marker behind the draw: it alone arriving shows that the walk skipped
    // through the draw's glEnd and then went on.
    ASSERT_EQ(ownCalls().size(), 1u);
    EXPECT_EQ(ownCalls()[0].slot, static_cast<uint32_t>(kSlot_ListBase));
    ownCalls().clear();
    c()->pendingError = 0;
    glCallList(1);
    EXPECT_EQ(c()->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(ownCalls().size(), 6u) << "begin, three vertices, end, list base";
    EXPECT_EQ(ownCalls()[0].slot, static_cast<uint32_t>(kSlot_Begin));
    EXPECT_EQ(ownCalls()[4].slot, static_cast<uint32_t>(kSlot_End));

    // Compiled and run at once inside glBegin/glEnd: refused, stored whole.
    dlNewList(2, GL_COMPILE_AND_EXECUTE);  // glNewList's own cell records now
    // Points the exports at the compile table, so that the glDrawArrays below is compiled and not
    // just logged by a recorder of the immediate table.
    platform::SetGlThreadDispatch(&c()->compileTable);
    ownCalls().clear();
    c()->pendingError = 0;
    c()->beginState = kBeginInside;
    glDrawArrays(GL_TRIANGLES, 0, 3);
    c()->beginState = kBeginOutsideValid;
    glEndList();
    EXPECT_EQ(c()->pendingError, static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_TRUE(ownCalls().empty()) << "nothing reached the open primitive";
    EXPECT_EQ(Records(2).size(), 6u) << "guard, begin, three vertices, end";
}

TEST_F(ListCompiling, WalkSkipsUnknownOpcodesAndStepsOverLongRecords) {
    glNewList(1, GL_COMPILE);
    glPrioritizeTextures(2, kNames, kPriorities);
    // Here the size argument is the payload alone, 8 bytes for r[1] and r[2]. The glEnd behind it
    // is reached only if the walk steps over both this record and the one before by their exact
    // sizes.
    if (uint32_t* r = dlAppendRecord(c(), 300, 8)) r[1] = r[2] = 0;
    glEnd();
    glEndList();
    RecordOwnTable();
    ownCalls().clear();
    glCallList(1);
    ASSERT_EQ(ownCalls().size(), 2u);
    EXPECT_EQ(ownCalls()[0].slot, static_cast<uint32_t>(kSlot_PrioritizeTextures));
    EXPECT_EQ(ownCalls()[0].words, std::vector<uint32_t>{2});
    EXPECT_EQ(ownCalls()[1].slot, static_cast<uint32_t>(kSlot_End));
}

TEST_F(ListCompiling, CompileAndExecuteSetsTheStoredColour) {
    // Signed bytes map by (2c + 1) / 255: 0 gives 1/255, 127 gives 1 and -128 gives -1. Scaling by
    // 1/127 would turn the first into 0.
    auto records = Compile([] { glColor3b(0, 127, -128); }, GL_COMPILE_AND_EXECUTE);
    ASSERT_EQ(records.size(), 1u);
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(F(colour[0]), records[0][1]) << "not zero: the stored 1/255";
    EXPECT_EQ(F(colour[1]), records[0][2]);
    EXPECT_EQ(F(colour[2]), records[0][3]);
}

// Sizes worked from the caller's numbers at the 32- and 64-bit limits: the
// immediate call refuses each without reading, and the compiled call records
// that same error and nothing else (it neither reserves a wrapped record nor
// copies). The client memory is what a correct call of the command covers.
struct RefusedRow {
    const char* name;
    std::function<void()> call;
};
alignas(8) const GLfloat kPoints[4] = {1, 2, 3, 4};
alignas(8) const GLdouble kPointsD[4] = {1, 2, 3, 4};
alignas(8) const GLubyte kTexels[16] = {};
const RefusedRow kRefusedAlike[] = {
    {"Map2f orders 2^31 - 1, strides 0",
     [] { glMap2f(GL_MAP2_VERTEX_4, 0, 1, 0, 0x7FFFFFFF, 0, 1, 0, 0x7FFFFFFF, kPoints); }},
    {"Map2d orders 2^31 - 1, strides 0",
     [] { glMap2d(GL_MAP2_VERTEX_4, 0, 1, 0, 0x7FFFFFFF, 0, 1, 0, 0x7FFFFFFF, kPointsD); }},
    {"Map2f orders 2^16: 2^32 points, 4 x 2^34 bytes",
     [] { glMap2f(GL_MAP2_VERTEX_4, 0, 1, 0, 0x10000, 0, 1, 0, 0x10000, kPoints); }},
    {"Map2f one order past the evaluator's", [] { glMap2f(GL_MAP2_INDEX, 0, 1, 1, 31, 0, 1, 1, 1, kPoints); }},
    {"Map2f v stride below the components", [] { glMap2f(GL_MAP2_VERTEX_4, 0, 1, 4, 1, 0, 1, -4, 1, kPoints); }},
    {"Map2f empty v domain", [] { glMap2f(GL_MAP2_VERTEX_4, 0, 1, 4, 1, 1, 1, 4, 1, kPoints); }},
    {"Map1f order 2^31 - 1", [] { glMap1f(GL_MAP1_VERTEX_4, 0, 1, 0, 0x7FFFFFFF, kPoints); }},
    {"Map1d stride 2^31 below zero", [] { glMap1d(GL_MAP1_VERTEX_4, 0, 1, -0x7FFFFFFF - 1, 1, kPointsD); }},
    {"TexImage3D wrapping 64 bits to 32 bytes",
     [] {
         // At 16 bytes a texel, 631832658 x 1824726041 is 2^60 + 2 texels or 2^64 + 32 bytes, so a
         // 64-bit product keeps only 32. That would pass for two texels.
         Cell<kSlot_TexImage3D>(GLenum{GL_TEXTURE_3D}, 0, GLint{GL_RGBA}, 1, 631832658, 1824726041, 0,
                                GLenum{GL_RGBA}, GLenum{GL_FLOAT}, static_cast<const void*>(kTexels));
     }},
    {"TexImage2D of exactly 2^64 bytes",
     [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1 << 30, 1 << 30, 0, GL_RGBA, GL_FLOAT, kTexels); }},
    {"TexImage2D of 2^64 - 2^34 bytes",
     [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1 << 30, (1 << 30) - 1, 0, GL_RGBA, GL_FLOAT, kTexels); }},
    {"TexImage1D of 2^31 - 1 texels", [] { glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 0x7FFFFFFF, 0, GL_RGBA, GL_FLOAT, kTexels); }},
    {"TexSubImage2D wrapping 64 bits",
     [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 631832658, 1824726041, GL_RGBA, GL_FLOAT, kTexels); }},
    {"TexSubImage3D of 2^32 texels in a 2^16 square",
     [] {
         // 0x10000 x 0x10000 is 2^32 texels, which a 32-bit count turns into 0.
         Cell<kSlot_TexSubImage3D>(GLenum{GL_TEXTURE_3D}, 0, 0, 0, 0, 0x10000, 0x10000, 1, GLenum{GL_RGBA},
                                   GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(kTexels));
     }},
};

TEST_F(ListCompiling, HugeSizesAreRefusedAsTheImmediateCallRefusesThem) {
    // A texture of each kind, so that a sub-image has a level to go into.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
    // Without a level to write to, the sub-image rows could be refused for that reason, and their
    // sizes would go untested.
    Cell<kSlot_TexImage3D>(GLenum{GL_TEXTURE_3D}, 0, GLint{GL_RGBA}, 1, 1, 1, 0, GLenum{GL_RGBA},
                           GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(kTexels));
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (const RefusedRow& row : kRefusedAlike) {
        SCOPED_TRACE(row.name);
        row.call();
        // The immediate error serves as the expected value for the compiled call, so the table
        // needs no error column and the two paths cannot drift apart unnoticed. Reading it also
        // clears the flag before the compile.
        const GLenum immediate = glGetError();
        EXPECT_NE(immediate, static_cast<GLenum>(GL_NO_ERROR)) << "the immediate call refuses it";
        auto records = Compile(row.call);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the compile raises nothing at once";
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0][0], 0x000400D2u);
        EXPECT_EQ(records[0][1], static_cast<uint32_t>(immediate));
        glDeleteLists(1, 1);
    }
}

// What a list cannot hold although the immediate call may take it (no GL
// limit bounds a pixel rectangle, a bitmap or a list of names): refused as
// a value past what a record holds, never wrapped into a small record.
const RefusedRow kPastARecord[] = {
    {"DrawPixels wrapping 64 bits to 32 bytes",
     [] { glDrawPixels(631832658, 1824726041, GL_RGBA, GL_FLOAT, kTexels); }},
    {"DrawPixels of 2^31 bytes", [] { glDrawPixels(0x8000, 0x4000, GL_RGBA, GL_UNSIGNED_BYTE, kTexels); }},
    {"Bitmap of 2^31 - 1 square", [] { glBitmap(0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0, 0, kTexels); }},
    {"CallLists of 2^31 - 1 four-byte names", [] { glCallLists(0x7FFFFFFF, GL_4_BYTES, kTexels); }},
    {"CallLists of 2^31 - 1 bytes", [] { glCallLists(0x7FFFFFFF, GL_UNSIGNED_BYTE, kTexels); }},
    {"PixelMapfv one entry past the table", [] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 65537, kPoints); }},
    {"PixelMapusv of 2^31 - 1 entries",
     [] { glPixelMapusv(GL_PIXEL_MAP_R_TO_R, 0x7FFFFFFF, reinterpret_cast<const GLushort*>(kTexels)); }},
    {"WeightfvARB of 2^30 weights: 2^32 bytes",
     [] { Cell<kSlot_WeightfvARB>(0x40000000, kPoints); }},
    {"WeightdvARB of 2^29 weights: 2^32 bytes",
     [] { Cell<kSlot_WeightdvARB>(0x20000000, kPointsD); }},
    {"WeightubvARB of 2^31 - 1 weights", [] { Cell<kSlot_WeightubvARB>(0x7FFFFFFF, kTexels); }},
    {"slot 661 of 2^30 words: 2^32 bytes", [] { Cell<kSlot_Internal661>(0x40000000u, 0u); }},
    {"slot 661 of 2^32 - 1 words", [] { Cell<kSlot_Internal661>(0xFFFFFFFFu, 0u); }},
};

TEST_F(ListCompiling, SizesPastARecordAreRefusedWithoutACopy) {
    // These rows are only compiled, never run at once: the immediate call might accept the size
    // and read far beyond the few bytes given. 0x8000 x 0x4000 x 4 is 2^31 bytes, one more than a
    // signed 32-bit size can hold, and 2^30 weights of 4 bytes wrap to 0.
    for (const RefusedRow& row : kPastARecord) {
        SCOPED_TRACE(row.name);
        auto records = Compile(row.call);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0][0], 0x000400D2u);
        EXPECT_EQ(records[0][1], static_cast<uint32_t>(GL_INVALID_VALUE));
        glDeleteLists(1, 1);
    }
}

TEST_F(ListCompiling, PixelMapsUpToTheAdvertisedTableAreKept) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_PIXEL_MAP_TABLE, &largest);
    ASSERT_EQ(largest, 65536);
    std::vector<GLfloat> values(65536);
    // The last entry of each tested size is not zero (65535 gives 0.535, 8187 gives 0.187), so the
    // check of back() below notices a tail that was not copied.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 1000) / 1000.0f;
    std::vector<GLushort> shorts(65536);
    for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = static_cast<GLushort>(i * 7);
    struct Row {
        const char* name;
        GLsizei size;
        std::function<void(GLsizei)> call;
    };
    // 8,188 floats with the 8 bytes of map and size make 32,760 payload bytes, which fit below bit
    // 31 of a short header. 8,192 floats make 32,776 and would set that bit, the mark of a long
    // record.
    const Row rows[] = {
        {"fv, a short record's last", 8188, [&](GLsizei n) { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, n, values.data()); }},
        {"fv, one past it", 8192, [&](GLsizei n) { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, n, values.data()); }},
        {"fv, the advertised table", 65536,
         [&](GLsizei n) { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, n, values.data()); }},
        {"usv, the advertised table", 65536,
         [&](GLsizei n) { glPixelMapusv(GL_PIXEL_MAP_R_TO_R, n, shorts.data()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto records = Compile([&] { row.call(row.size); });
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records[0][0] & 0xFFFF, static_cast<uint32_t>(kDlError));
        // Shrinks the map to one entry first, so the size read after the run can only come from
        // the list.
        glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 1, values.data());
        glCallList(1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        GLint size = 0;
        glGetIntegerv(GL_PIXEL_MAP_R_TO_R_SIZE, &size);
        EXPECT_EQ(size, row.size);
        // The table as the immediate call of the same values leaves it.
        std::vector<GLfloat> replayed(static_cast<size_t>(row.size)), immediate(replayed.size());
        glGetPixelMapfv(GL_PIXEL_MAP_R_TO_R, replayed.data());
        // Compared with what the immediate call leaves rather than with the source array, since
        // the map may hold converted values, as it does for the shorts read back as floats.
        row.call(row.size);
        glGetPixelMapfv(GL_PIXEL_MAP_R_TO_R, immediate.data());
        EXPECT_EQ(replayed, immediate);
        EXPECT_NE(replayed.back(), 0.0f);
        glDeleteLists(1, 1);
    }
}

}  // namespace
