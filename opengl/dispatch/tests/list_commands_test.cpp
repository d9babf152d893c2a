// The list commands through the gl* exports on a made-current context:
// their errors, the names glGenLists hands out, the hash table's growth,
// the records of glCallList, glCallLists and glListBase and the error
// record, the executor's walk (nesting, depth, unknown opcodes) and the
// list queries and attribute group.
#include <gtest/gtest.h>

#include <cstring>

#include "opengl/dispatch/display_lists.h"
#include "opengl/dispatch/dlist/optimizer.h"
#include "opengl/dispatch/tests/list_fixture.h"
#include "opengl/shell/attach.h"

namespace {

using hlxtest::BaseCall;
using hlxtest::baseCalls;

// Runs the list commands as an application would and reads their effects back from the context,
// the stored record words and a call log. A list built by Bases is a probe: its glListBase records
// log their value and depth when it runs, so the log shows which lists ran. While a list is open
// the exports store instead of running, so GL_COMPILE logs nothing. The log lasts for the whole
// test and is cleared before a measured call, and Error() clears the flag it reads, so the order
// of checks matters.
class ListCommands : public hlxtest::ListTest {};

TEST_F(ListCommands, RefusedCallsRaiseTheirErrorsAndOpenNothing) {
    struct Row {
        const char* what;
        void (*call)();
        GLenum error;
    };
    // The second row breaks two rules at once and expects GL_INVALID_VALUE, so the check for name
    // 0 has to come before the check of the mode.
    const Row rows[] = {
        {"list 0", [] { glNewList(0, GL_COMPILE); }, GL_INVALID_VALUE},
        {"list 0, bad mode", [] { glNewList(0, 0x1234); }, GL_INVALID_VALUE},
        {"bad mode", [] { glNewList(1, 0x1234); }, GL_INVALID_ENUM},
        {"end without a list", [] { glEndList(); }, GL_INVALID_OPERATION},
        {"negative gen", [] { EXPECT_EQ(glGenLists(-1), 0u); }, GL_INVALID_VALUE},
        {"negative delete", [] { glDeleteLists(1, -1); }, GL_INVALID_VALUE},
        {"negative call count", [] { glCallLists(-1, GL_BYTE, nullptr); }, GL_INVALID_VALUE},
        {"bad call type", [] { glCallLists(1, GL_DOUBLE, "x"); }, GL_INVALID_ENUM},
    };
    for (const Row& row : rows) {
        row.call();
        EXPECT_EQ(Error(), row.error) << row.what;
        EXPECT_EQ(c()->compilingList, nullptr) << row.what;
        EXPECT_EQ(c()->currentDispatch, &c()->immediateTable) << row.what;
    }
}

TEST_F(ListCommands, InsideBeginEndTheListCommandsAreRefused) {
    struct Row {
        const char* what;
        void (*call)();
    };
    const Row rows[] = {
        {"glNewList", [] { glNewList(1, GL_COMPILE); }},
        {"glEndList", [] { glEndList(); }},
        {"glGenLists", [] { EXPECT_EQ(glGenLists(1), 0u); }},
        {"glDeleteLists", [] { glDeleteLists(1, 1); }},
        {"glIsList", [] { EXPECT_EQ(glIsList(1), GL_FALSE); }},
        {"glListBase", [] { glListBase(4); }},
    };
    for (const Row& row : rows) {
        // Set by hand, so no primitive is really open, and put back before Error(), because
        // glGetError is itself an error between glBegin and glEnd.
        c()->beginState = kBeginInside;
        row.call();
        c()->beginState = kBeginOutsideValid;
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << row.what;
    }
    EXPECT_EQ(c()->compilingList, nullptr);
    EXPECT_EQ(c()->listBase, 0u);
    // A list already open refuses a second glNewList and stays open.
    glNewList(1, GL_COMPILE);
    DisplayList* open = c()->compilingList;
    glNewList(2, GL_COMPILE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(c()->compilingList, open);
    glEndList();
}

TEST_F(ListCommands, ANewListWritesAfterTheBlockHeadAndAnEmptyListHasNoBlocks) {
    glNewList(10, GL_COMPILE_AND_EXECUTE);
    ASSERT_NE(c()->compilingList, nullptr);
    EXPECT_EQ(c()->currentDispatch, &c()->compileTable);
    const auto* block = dlAt<ListBlock>(c()->compilingList->first);
    // The block head takes 12 bytes and the cursor starts right behind it; with 16,368 bytes of
    // payload the block comes to 16,380.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(c()->listCursor), reinterpret_cast<const uint8_t*>(block) + 12);
    EXPECT_EQ(block->capacity, 16368u);
    GLint value = -1;
    glGetIntegerv(GL_LIST_INDEX, &value);
    EXPECT_EQ(value, 10);
    glGetIntegerv(GL_LIST_MODE, &value);
    EXPECT_EQ(value, GL_COMPILE_AND_EXECUTE);
    // Until glEndList the name is not a list.
    EXPECT_EQ(Find(10), nullptr);
    glEndList();
    EXPECT_EQ(c()->currentDispatch, &c()->immediateTable);
    EXPECT_EQ(c()->compilingList, nullptr);
    glGetIntegerv(GL_LIST_INDEX, &value);
    EXPECT_EQ(value, 0);
    const DisplayList* empty = Find(10);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->first, 0u);
    EXPECT_EQ(empty->total, 0u);
    EXPECT_EQ(glIsList(10), GL_TRUE);
    glCallList(10);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // Names 1 to 9 are free, yet 11 comes back: the search looks for room behind a used range and
    // passes over the gap before the first one.
    EXPECT_EQ(glGenLists(1), 11u) << "the stored name is used";
}

TEST_F(ListCommands, GenListsReservesAfterTheUsedRanges) {
    EXPECT_EQ(glGenLists(0), 0u);
    EXPECT_EQ(glGenLists(3), 1u);
    EXPECT_EQ(glGenLists(2), 4u);
    glDeleteLists(2, 1);
    EXPECT_EQ(glIsList(2), GL_FALSE);
    EXPECT_EQ(glIsList(3), GL_TRUE);
    // In use are 1 and 3 to 5. Two names do not fit between them and become 6 and 7; the single
    // name asked for next fills 2.
    EXPECT_EQ(glGenLists(2), 6u) << "the one-name gap is too small";
    EXPECT_EQ(glGenLists(1), 2u) << "a gap that fits right after a range";
    for (GLuint name = 1; name <= 7; ++name) EXPECT_EQ(glIsList(name), GL_TRUE) << name;
    EXPECT_EQ(glIsList(8), GL_FALSE);
    // A reserved name is a list for glIsList without any contents.
    const GLuint n = glGenLists(5);
    EXPECT_EQ(glIsList(n + 4), GL_TRUE);
    EXPECT_EQ(Find(n + 4), nullptr);
    glDeleteLists(1, 100);
    for (GLuint name = 1; name <= 13; ++name) EXPECT_EQ(glIsList(name), GL_FALSE) << name;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ListCommands, GenListsNeverPassesTheLastName) {
    Bases(0xFFFFFFF0u, {1});
    EXPECT_EQ(glGenLists(32), 0u) << "0xFFFFFFF1 + 32 passes 0xFFFFFFFF";
    // The search starts behind 0xFFFFFFF0, the one used name. From 0xFFFFFFF1 fifteen names are
    // left; a sixteenth would be 0x100000000, which is 0 in 32 bits, so a wrapped end must not
    // pass as small enough.
    EXPECT_EQ(glGenLists(16), 0u) << "ends exactly past 0xFFFFFFFF";
    EXPECT_EQ(glGenLists(15), 0xFFFFFFF1u) << "the last fifteen names fit";
    EXPECT_EQ(glGenLists(1), 0u) << "nothing is handed out twice";
    EXPECT_EQ(glIsList(0xFFFFFFFFu), GL_TRUE);
    EXPECT_EQ(glIsList(1), GL_FALSE);
    // Deleting across the end of the names takes them all.
    glDeleteLists(0xFFFFFFF0u, 64);
    // 0xFFFFFFF0 + 64 wraps to 0x30, below the start, so the range has to be cut at the last name
    // for the stored list and the reserved names to go.
    EXPECT_EQ(glIsList(0xFFFFFFF0u), GL_FALSE);
    EXPECT_EQ(glIsList(0xFFFFFFFFu), GL_FALSE);
    EXPECT_EQ(Find(0xFFFFFFF0u), nullptr);
}

TEST_F(ListCommands, ANinthListInOneChainGrowsTheTableFourfold) {
    for (GLuint k = 0; k < 16; ++k) {
        // The names 1, 1025, 2049 and so on share their low ten bits, so mask 1023 puts them in
        // one chain. The ninth (k = 8) raises the mask to 4095, whose two extra bits spread all
        // sixteen over four chains of four, too short to grow again.
        Bases(1 + k * 1024, {k});
        EXPECT_EQ(c()->listNamespace->mask, k < 8 ? 1023u : 4095u) << "after list " << k + 1;
    }
    for (GLuint k = 0; k < 16; ++k) {
        baseCalls().clear();
        glCallList(1 + k * 1024);
        EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{k, 1}})) << "every list is found after the move";
    }
}

TEST_F(ListCommands, RecordsOfTheListCommands) {
    const uint8_t names[3] = {1, 2, 3};
    glNewList(1, GL_COMPILE);
    glCallList(7);
    glListBase(5);
    glCallLists(3, GL_UNSIGNED_BYTE, names);
    glCallLists(2, GL_SHORT, nullptr);  // names 0, not unwritten bytes
    glCallLists(-1, GL_BYTE, names);
    glCallLists(1, 0x1234, names);
    glCallLists(0x40000001, GL_INT, names);  // 4 x 0x40000001 bytes
    glEndList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << "compile-time errors wait for the run";
    EXPECT_EQ(c()->listBase, 0u) << "GL_COMPILE runs nothing";
    uint32_t three = 0;
    std::memcpy(&three, names, 3);
    // A short header has the payload bytes in its high half and the opcode in its low half:
    // 0x00040002 is 4 bytes for opcode 2. With bit 31 set the byte count gets its own word: 12 is
    // count, type and one word of names padded with zeros.
    const std::vector<uint32_t> expected = {
        0x00040000, 7,                         // glCallList
        0x00040002, 5,                         // glListBase
        0x80000001, 12, 3, GL_UNSIGNED_BYTE, three,
        0x80000001, 12, 2, GL_SHORT, 0,
        0x000400D2, GL_INVALID_VALUE,
        0x000400D2, GL_INVALID_ENUM,
        0x000400D2, GL_INVALID_VALUE,
    };
    EXPECT_EQ(Words(1), expected);
    EXPECT_EQ(Find(1)->total, expected.size() * 4);
}

TEST_F(ListCommands, CallListsRunsEachNamedListAtDepthOne) {
    for (GLuint k = 11; k <= 13; ++k) Bases(k, {k * 100});
    glListBase(10);
    baseCalls().clear();
    const uint8_t names[3] = {1, 2, 3};
    // Names 1, 2, 3 over base 10 are lists 11, 12, 13. Were the base read again after list 11 sets
    // it to 1100, the second name would be 1102, which is no list.
    glCallLists(3, GL_UNSIGNED_BYTE, names);
    // Each list sets the base: the names after the first are taken over the
    // base in force when the call began.
    EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{1100, 1}, {1200, 1}, {1300, 1}}));
    EXPECT_EQ(c()->listDepth, 0u);
}

TEST_F(ListCommands, CallListsNamesEveryElementType) {
    Bases(3, {3});
    Bases(258 + 4, {262});
    Bases(0x01020304u + 4, {7});
    struct Row {
        GLenum type;
        std::vector<uint8_t> bytes;
        GLuint base;
        GLuint expected;
    };
    const float two5 = 2.5f, minus = -1.75f;
    std::vector<uint8_t> f1(4), f2(4);
    std::memcpy(f1.data(), &two5, 4);
    std::memcpy(f2.data(), &minus, 4);
    // Each base plus offset must land on one of the three lists. 0xFF is -1 as GL_BYTE, so 4 - 1 =
    // 3; as 255 over 0xFFFFFF04 it wraps to 3. {2, 1} is 258 with the low byte first, while
    // GL_2_BYTES takes the high byte first. For -1.75 the sum 3.25 is cut to 3; cutting the offset
    // first would give 4.
    const Row rows[] = {
        {GL_BYTE, {0xFF}, 4, 3},
        {GL_UNSIGNED_BYTE, {0xFF}, 0xFFFFFF04u, 3},
        {GL_SHORT, {0xFF, 0xFF}, 4, 3},
        {GL_UNSIGNED_SHORT, {2, 1}, 4, 262},
        {GL_INT, {0xFF, 0xFF, 0xFF, 0xFF}, 4, 3},
        {GL_UNSIGNED_INT, {3, 0, 0, 0}, 0, 3},
        {GL_FLOAT, f1, 1, 3},   // 1 + 2.5 truncated
        {GL_FLOAT, f2, 5, 3},   // 5 - 1.75 truncated toward zero
        {GL_2_BYTES, {1, 2}, 4, 262},
        {GL_3_BYTES, {0, 1, 2}, 4, 262},
        {GL_4_BYTES, {1, 2, 3, 4}, 4, 7},
    };
    for (const Row& row : rows) {
        glListBase(row.base);
        baseCalls().clear();
        glCallLists(1, row.type, row.bytes.data());
        ASSERT_EQ(baseCalls().size(), 1u) << std::hex << row.type;
        EXPECT_EQ(baseCalls()[0].base, row.expected) << std::hex << row.type;
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ListCommands, TheWalkSkipsMissingListsAndUnknownOpcodes) {
    glNewList(1, GL_COMPILE);
    glCallList(5);  // no such list
    glListBase(1);
    // A record of an opcode past the table, three payload words.
    uint32_t* r = dlReserveRecord(c(), 16);
    ASSERT_NE(r, nullptr);
    // The header claims 12 payload bytes, which with its own 4 fill the 16 reserved. The walk must
    // step by that size even for an opcode it does not know, or it would run r[1] and log 99.
    r[0] = (12u << 16) | 300;
    r[1] = 0x00040002;  // would read as a glListBase record if not skipped
    r[2] = 99;
    r[3] = 0;
    glListBase(2);
    glEndList();
    glCallList(1);
    EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{1, 1}, {2, 1}}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ListCommands, NestingStopsAtSixtyFourLevels) {
    glNewList(1, GL_COMPILE);
    glListBase(1);
    // The list calls itself: each level logs its depth and goes one deeper, until the call made at
    // depth 64 is refused and all levels return.
    glCallList(1);
    glEndList();
    glCallList(1);
    ASSERT_EQ(baseCalls().size(), 64u);
    EXPECT_EQ(baseCalls().front(), (BaseCall{1, 1}));
    EXPECT_EQ(baseCalls().back(), (BaseCall{1, 64}));
    EXPECT_EQ(c()->listDepth, 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << "raised once";
}

TEST_F(ListCommands, StoredErrorsAndCountsAreRaisedAtEveryRun) {
    glNewList(1, GL_COMPILE);
    glCallLists(0x40000001, GL_INT, nullptr);
    glEndList();
    glNewList(2, GL_COMPILE);
    glCallLists(1, 0x1234, nullptr);
    glCallLists(-5, GL_BYTE, nullptr);
    glEndList();
    for (int run = 0; run < 2; ++run) {
        glCallList(1);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
        glCallList(2);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM)) << "the first stays pending";
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(ListCommands, CompileAndExecuteRunsTheCommandsAsItStoresThem) {
    Bases(4, {44});
    baseCalls().clear();
    glNewList(1, GL_COMPILE_AND_EXECUTE);
    glListBase(3);
    const uint8_t one = 1;
    glCallLists(1, GL_UNSIGNED_BYTE, &one);
    glCallList(4);
    glEndList();
    // The 3 at depth 0 is glListBase run directly. It has to take effect at once, since name 1
    // reaches list 4 only over base 3; the plain glCallList then runs list 4 again.
    EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{3, 0}, {44, 1}, {44, 1}}));
    EXPECT_EQ(c()->listBase, 44u);
}

TEST_F(ListCommands, RedefiningReplacesTheListAtEndList) {
    Bases(1, {1});
    glNewList(1, GL_COMPILE);
    glListBase(2);
    baseCalls().clear();
    // Goes to the executor directly, because glCallList would be stored in the open list instead
    // of run.
    dlExecCallList(1);  // the old list runs while the new one compiles
    EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{1, 1}}));
    glEndList();
    baseCalls().clear();
    glCallList(1);
    EXPECT_EQ(baseCalls(), (std::vector<BaseCall>{{2, 1}}));
}

// Past 250,000 units of packed-draw work the outermost list's end submits
// what was gathered and starts counting again; nested lists never do.
TEST_F(ListCommands, HeavyDrawWorkFinishesAfterTheOutermostList) {
    static int finishes;
    static uint32_t depthAtFinish;
    c()->backend.finish = [](GLContext* k) {
        ++finishes;
        depthAtFinish = k->listDepth;
    };
    Bases(2, {2});
    glNewList(1, GL_COMPILE);
    glCallList(2);
    glCallList(2);
    glEndList();
    struct Row {
        uint32_t work;
        int finishes;
        uint32_t after;
    };
    // The limit is exclusive: 250,000 stays, 250,001 submits and drops to 0. These lists draw
    // nothing, so the counter holds just the row's value, and one finish for three list ends shows
    // that the two nested ones did not submit.
    for (const Row& row : {Row{250000, 0, 250000}, Row{250001, 1, 0}}) {
        finishes = 0;
        c()->listDrawWork = row.work;
        glCallList(1);
        EXPECT_EQ(finishes, row.finishes) << row.work;
        EXPECT_EQ(c()->listDrawWork, row.after) << row.work;
        if (finishes) {
            EXPECT_EQ(depthAtFinish, 0u);
        }
    }
}

TEST_F(ListCommands, TheListGroupRestoresTheBase) {
    glListBase(7);
    glPushAttrib(GL_LIST_BIT);
    glListBase(9);
    GLint base = 0;
    glGetIntegerv(GL_LIST_BASE, &base);
    EXPECT_EQ(base, 9);
    glPopAttrib();
    glGetIntegerv(GL_LIST_BASE, &base);
    EXPECT_EQ(base, 7);
    // Another group leaves the base alone.
    glPushAttrib(GL_FOG_BIT);
    glListBase(3);
    glPopAttrib();
    EXPECT_EQ(c()->listBase, 3u);
}

// Every context gets the optimizer's limits; the pass mask is what the
// feature flags leave of passes 0-8, less pass 2 on a family 2 chip.
TEST_F(ListCommands, EachContextGetsTheOptimizersLimits) {
    struct Row {
        uint32_t featureFlags;
        uint32_t identity;  // 0x4C40 family 1, 0x4B51 family 2
        uint32_t passMask;
    };
    // Bits 0 to 8 make 0x1FF. On family 2 bit 2 goes, 0x1FF - 4 = 0x1FB, and flag 0x100 takes bit
    // 8 as well, leaving 0x0FB.
    const Row rows[] = {
        {0, 0x4C40, 0x1FF},
        {0x801, 0x4C40, 0x1FE},  // 0x800 is no pass
        {0, 0x4B51, 0x1FB},
        {0x100, 0x4B51, 0x0FB},
        {0xFFFFFFFF, 0x4C40, 0},
    };
    // The flags belong to the process and outlive this test. The loop checks with EXPECT, which
    // does not return early, so the restore below is reached.
    const uint32_t keepFlags = icdProcess().featureFlags;
    const uint32_t keepIdentity = c()->device.deviceIdentity;
    for (const Row& row : rows) {
        icdProcess().featureFlags = row.featureFlags;
        c()->device.deviceIdentity = row.identity;
        c()->listOptimizer = ListOptimizerParams{};
        dlInitOptimizer(c());
        EXPECT_EQ(c()->listOptimizer.passMask, row.passMask) << std::hex << row.featureFlags << " " << row.identity;
    }
    icdProcess().featureFlags = keepFlags;
    c()->device.deviceIdentity = keepIdentity;
    const ListOptimizerParams& p = c()->listOptimizer;
    EXPECT_EQ(p.groupThreshold, 200u);
    EXPECT_EQ(p.regionSize, 576u);
    EXPECT_EQ(p.shortRunLimit, 2u);
    EXPECT_EQ(p.cullTreeThreshold, 1000u);
    EXPECT_EQ(p.treeDepthLimit, 14u);
    EXPECT_EQ(p.videoMemoryThreshold, 24u);
    EXPECT_EQ(p.guardFactor, 1.0f);
}

}  // namespace
