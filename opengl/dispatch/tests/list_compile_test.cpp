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

namespace {

uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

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
        std::vector<const uint32_t*> out;
        const DisplayList* list = dlFindList(c()->listNamespace, name);
        if (!list) return out;
        for (const ListBlock* b = dlAt<ListBlock>(list->first); b; b = dlAt<ListBlock>(b->next)) {
            const uint8_t* at = dlBlockPayload(b);
            const uint8_t* end = at + b->used;
            while (at < end) {
                const auto* r = reinterpret_cast<const uint32_t*>(at);
                out.push_back(r);
                at += dlIsLongOpcode(r[0] & 0xFFFF) ? 8 + r[1] : 4 + (r[0] >> 16);
            }
            EXPECT_EQ(at, end) << "the walk ends exactly at the block's used count";
        }
        return out;
    }
    static uint32_t Bytes(const uint32_t* r) {
        return dlIsLongOpcode(r[0] & 0xFFFF) ? 8 + r[1] : 4 + (r[0] >> 16);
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
    EXPECT_EQ(second->used, 1036u + 4);
    EXPECT_GE(second->capacity - second->used, kDlHeadroom);
}

TEST_F(ListCompiling, HugeCountsRecordAnErrorAndNothingElse) {
    static GLfloat few[4];
    const std::function<void()> calls[] = {
        [] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 0x40000001, few); },
        [] { glPixelMapusv(GL_PIXEL_MAP_R_TO_R, 16377, reinterpret_cast<const GLushort*>(few)); },
        [] { glPixelMapuiv(GL_PIXEL_MAP_R_TO_R, -1, reinterpret_cast<const GLuint*>(few)); },
        [] { glPrioritizeTextures(-1, nullptr, nullptr); },
        [] { glPrioritizeTextures(0x40000000, nullptr, nullptr); },
    };
    for (const auto& call : calls) {
        auto records = Compile(call);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0][0], 0x000400D2u);
        EXPECT_EQ(records[0][1], static_cast<uint32_t>(GL_INVALID_VALUE));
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
    EXPECT_EQ(records[0][0], 0x00000009u);
}

TEST_F(ListCompiling, CompiledBadBeginRaisesAtEachRun) {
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
    auto records = Compile([] { glDrawArrays(GL_LINES, 0, 2); });
    std::vector<uint32_t> headers;
    for (const uint32_t* r : records) headers.push_back(r[0]);
    EXPECT_EQ(headers, (std::vector<uint32_t>{0x00040003, 0x00100006, 0x000C0015, 0x00100006, 0x000C0015,
                                              0x00000009}));
    EXPECT_EQ(records[2][1], F(1));
    EXPECT_EQ(records[4][3], F(6));
    EXPECT_EQ(records[3][2], F(1)) << "second colour's green";
}

TEST_F(ListCompiling, WalkSkipsUnknownOpcodesAndStepsOverLongRecords) {
    glNewList(1, GL_COMPILE);
    glPrioritizeTextures(2, kNames, kPriorities);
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
    auto records = Compile([] { glColor3b(0, 127, -128); }, GL_COMPILE_AND_EXECUTE);
    ASSERT_EQ(records.size(), 1u);
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(F(colour[0]), records[0][1]) << "not zero: the stored 1/255";
    EXPECT_EQ(F(colour[1]), records[0][2]);
    EXPECT_EQ(F(colour[2]), records[0][3]);
}

}  // namespace
