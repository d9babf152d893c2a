// The system OpenGL library's gl* exports: each calls cell k of the thread's
// DispatchTable with its arguments, and answers 0 without a table.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "include/gl_dispatch.h"
#include "platform/core/cpu.h"
#include "platform/opengl32/gl_thread.h"

extern "C" {
void glColor3ub(GLubyte r, GLubyte g, GLubyte b);
void glFinish();
GLuint glGenLists(GLsizei range);
void glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*);
const GLubyte* glGetString(GLenum name);
void glPushClientAttrib(GLbitfield mask);
}

namespace {

struct Seen {
    int slot = -1;
    uint32_t a = 0, b = 0, c = 0;
} g_seen;

void Color3ub(GLubyte r, GLubyte g, GLubyte b) { g_seen = {19, r, g, b}; }
GLuint GenLists(GLsizei range) { g_seen = {5, uint32_t(range), 0, 0}; return 77; }
void TexImage2D(GLenum target, GLint, GLint, GLsizei width, GLsizei height, GLint, GLenum,
                GLenum, const GLvoid*) {
    g_seen = {183, target, uint32_t(width), uint32_t(height)};
}
const GLubyte* GetString(GLenum) { return reinterpret_cast<const GLubyte*>("x"); }
void PushClientAttrib(GLbitfield mask) { g_seen = {335, mask, 0, 0}; }
int g_finishes = 0;
// Every cell of a full table that the test does not watch: glFinish counts.
void CountFinish() { ++g_finishes; }

// A table whose cells are all null except the ones under test.
struct TableFixture : testing::Test {
    DispatchTable table{};
    void SetUp() override {
        table.count = 336;
        table.cells[kSlot_Color3ub] = reinterpret_cast<DispatchProc>(&Color3ub);
        table.cells[kSlot_GenLists] = reinterpret_cast<DispatchProc>(&GenLists);
        table.cells[kSlot_TexImage2D] = reinterpret_cast<DispatchProc>(&TexImage2D);
        table.cells[kSlot_GetString] = reinterpret_cast<DispatchProc>(&GetString);
        table.cells[kSlot_PushClientAttrib] = reinterpret_cast<DispatchProc>(&PushClientAttrib);
        platform::SetGlThreadDispatch(&table);
        g_seen = {};
    }
    void TearDown() override { platform::SetGlThreadDispatch(nullptr); }
};

}  // namespace

TEST_F(TableFixture, ExportsCallTheirSlotWithTheirArguments) {
    glColor3ub(1, 2, 3);
    EXPECT_EQ(g_seen.slot, 19);
    EXPECT_EQ(g_seen.a + g_seen.b * 10 + g_seen.c * 100, 321u);
    EXPECT_EQ(glGenLists(9), 77u);
    EXPECT_EQ(g_seen.a, 9u);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(g_seen.slot, 183);
    EXPECT_EQ(g_seen.b, 64u);
    EXPECT_EQ(g_seen.c, 32u);
    glPushClientAttrib(0xFFFF);
    EXPECT_EQ(g_seen.slot, 335);
}

TEST_F(TableFixture, ShortCountOrNullCellAnswersZero) {
    glFinish();  // null cell: nothing happens
    table.count = kSlot_GenLists;  // the table stops just before slot 5
    EXPECT_EQ(glGenLists(1), 0u);
    EXPECT_EQ(g_seen.slot, -1);
    EXPECT_EQ(glGetString(GL_VENDOR), nullptr);
}

// A table with all 336 cells set is called straight; handing over a short
// table, a table with an empty cell or none afterwards brings the checks back,
// and a full table handed over again is called straight again.
TEST(GlExports, EachHandOverDecidesHowTheTableIsCalled) {
    static DispatchTable full{};
    full.count = kGl11SlotCount;
    for (DispatchProc& cell : full.cells) cell = reinterpret_cast<DispatchProc>(&CountFinish);
    full.cells[kSlot_GenLists] = reinterpret_cast<DispatchProc>(&GenLists);
    full.cells[kSlot_Color3ub] = reinterpret_cast<DispatchProc>(&Color3ub);
    DispatchTable holed = full;
    holed.cells[kSlot_Finish] = nullptr;
    DispatchTable shortTable = full;
    shortTable.count = kSlot_GenLists;
    struct Step {
        const char* what;
        const DispatchTable* table;
        GLuint lists;  // what glGenLists answers
    };
    const Step steps[] = {
        {"full", &full, 77}, {"short", &shortTable, 0}, {"full again", &full, 77},
        {"an empty cell", &holed, 77}, {"none", nullptr, 0}, {"full after none", &full, 77},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        platform::SetGlThreadDispatch(s.table);
        EXPECT_EQ(platform::GlThreadDispatch(), s.table);
        g_seen = {};
        EXPECT_EQ(glGenLists(4), s.lists);
        EXPECT_EQ(g_seen.slot, s.lists ? 5 : -1);
        glFinish();  // the empty cell answers nothing, a set one reaches its routine
        EXPECT_EQ(g_finishes, s.table == &full ? 1 : 0);
        g_finishes = 0;
        glColor3ub(1, 2, 3);
        EXPECT_EQ(g_seen.slot, s.table && s.table != &shortTable ? 19 : (s.lists ? 5 : -1));
    }
    platform::SetGlThreadDispatch(nullptr);
}

TEST(GlThreadWords, EachThreadHasItsOwn) {
    DispatchTable table{};
    int marker = 0;
    platform::SetGlThreadDispatch(&table);
    platform::SetGlThreadContext(&marker);
    std::thread other([] {
        EXPECT_EQ(platform::GlThreadDispatch(), nullptr);
        EXPECT_EQ(platform::GlThreadContext(), nullptr);
        EXPECT_EQ(glGenLists(3), 0u);
    });
    other.join();
    EXPECT_EQ(platform::GlThreadContext(), &marker);
    platform::SetGlThreadDispatch(nullptr);
    platform::SetGlThreadContext(nullptr);
}

TEST(CpuProbeSeam, ScriptAnswersAndRestores) {
    uint32_t before = platform::CpuHasCpuid();
    {
        platform::ScopedCpuScript cpu(platform::CpuPreset::AmdSse2With3DNow);
        platform::CpuidRegs leaf0 = platform::CpuCpuid(0);
        char vendor[13] = {};
        std::memcpy(vendor, &leaf0.ebx, 4);
        std::memcpy(vendor + 4, &leaf0.edx, 4);
        std::memcpy(vendor + 8, &leaf0.ecx, 4);
        EXPECT_STREQ(vendor, "AuthenticAMD");
        EXPECT_EQ(platform::CpuCpuid(0x12345).edx, 0u);
        platform::CpuWriteMxcsr(0x9F80);
        EXPECT_EQ(platform::CpuReadMxcsr(), 0x9F80u);
    }
    {
        platform::ScopedCpuScript none(platform::CpuPreset::NoCpuid);
        EXPECT_FALSE(platform::CpuHasCpuid());
    }
    EXPECT_EQ(platform::CpuHasCpuid(), before);
}
