// Extension entry points: the name table, the stubs behind it and the way an
// application reaches them through wglGetProcAddress.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "include/gl_proc_names.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/entry_stubs.h"
#include "opengl/dispatch/tables.h"
#include "opengl/shell/proc_address.h"
#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/wgl_window_fixture.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"

namespace {

// Compared with GetLastError as a whole value, so the high bits count too; the low word 6 is the
// Win32 ERROR_INVALID_HANDLE.
constexpr uint32_t kNoContextError = 0xC0070006;

// A table whose cell k records k, so a call through a stub shows the slot it reached.
thread_local int t_reachedSlot = -1;
template <size_t K>
void RecordSlot() { t_reachedSlot = static_cast<int>(K); }
// Through a list rather than a fold over 680 assignments, which nests past
// clang's limit on expression depth.
template <size_t... K>
void FillRecording(DispatchTable& t, std::index_sequence<K...>) {
    // K runs from 0 upward, so element k of the list is the recorder for slot k and the copy keeps
    // that index. The sequence must not be longer than t.cells, because the copy checks no bound.
    static constexpr DispatchProc kRecorders[] = {&RecordSlot<K>...};
    std::copy(std::begin(kRecorders), std::end(kRecorders), t.cells);
}

struct SlotName {
    uint32_t slot;
    const char* name;
};
// The rows keep the order of the name list, which lets the table test compare icdProcTable with
// this array index by index.
constexpr SlotName kNames[] = {
#define HLX_NAME_ROW(k, name) {k, name},
    HLX_GL_PROC_NAMES(HLX_NAME_ROW)
#undef HLX_NAME_ROW
};

}  // namespace

TEST(ProcTable, EveryNameIsUniqueAndItsStubReachesItsSlot) {
    BareContext context;
    DispatchTable table{};
    table.count = kGl11SlotCount;
    FillRecording(table, std::make_index_sequence<kDispatchCellCount>{});
    context->currentDispatch = &table;

    std::set<std::string> names;
    std::set<DispatchProc> stubs;
    // Fatal on a mismatch, because the loop uses one index for both tables and could run past the
    // end of kNames.
    ASSERT_EQ(std::size(kNames), kProcNameCount);
    for (size_t i = 0; i < kProcNameCount; ++i) {
        const ProcEntry& e = icdProcTable[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(e.name, kNames[i].name);
        EXPECT_TRUE(names.insert(e.name).second) << "duplicate name";
        ASSERT_NE(e.entry, nullptr);
        EXPECT_EQ(e.entry, dispEntryStub(kNames[i].slot));
        stubs.insert(e.entry);
        // Aliases share a slot, so a value left by an earlier name could match by chance. After
        // the reset, a stub that reaches no recorder leaves -1 and fails.
        t_reachedSlot = -1;
        e.entry();
        EXPECT_EQ(t_reachedSlot, static_cast<int>(kNames[i].slot));
    }
    // The set folds names that share a stub into one element, so this counts distinct entries, not
    // names.
    EXPECT_EQ(stubs.size(), kProcEntryCount);
}

TEST(ProcTable, SlotsWithoutAStub) {
    // 658 to 662 form a gap inside the table and 679 is the last of its 680 cells. 680 is the
    // first index outside, and 0xFFFFFFFF must be turned away rather than wrap.
    for (uint32_t slot : {658u, 659u, 660u, 661u, 662u, 679u, 680u, 0xFFFFFFFFu}) {
        EXPECT_EQ(dispEntryStub(slot), nullptr) << slot;
    }
    // The slots next to the gap, 657 and 663, and the outermost ones, 0 and 678, do have stubs, so
    // a bound that is off by one in either direction fails.
    EXPECT_NE(dispEntryStub(0), nullptr);
    EXPECT_NE(dispEntryStub(657), nullptr);
    EXPECT_NE(dispEntryStub(663), nullptr);
    EXPECT_NE(dispEntryStub(678), nullptr);
}

// Arguments in every integer and vector argument register, plus some on the
// stack, arrive exactly as the caller passed them, and the result comes back.
namespace {
struct Seen {
    int a, b, c, d, e, f, g;
    double x0, x1, x2, x3, x4, x5, x6, x7, x8;
};
thread_local Seen t_seen;
// With six integer and eight vector argument registers, g and x8 are the arguments that spill to
// the stack. The result needs 37 bits, so a stub that kept the low 32 alone would return
// 0x3456789A.
long ManyArgs(int a, int b, int c, int d, int e, int f, int g, double x0, double x1, double x2, double x3,
              double x4, double x5, double x6, double x7, double x8) {
    t_seen = {a, b, c, d, e, f, g, x0, x1, x2, x3, x4, x5, x6, x7, x8};
    return 0x123456789AL;
}
using ManyArgsProc = decltype(&ManyArgs);
}  // namespace

TEST(EntryStub, PassesArgumentsAndResultUntouched) {
    BareContext context;
    DispatchTable table{};
    // The table's count stays 0, so the stub has to reach the cell without consulting it. The cell
    // has the common type, and the stub is cast back to ManyArgsProc so that caller and callee
    // agree on the signature.
    table.cells[365] = dispCell(&ManyArgs);
    context->currentDispatch = &table;
    auto stub = reinterpret_cast<ManyArgsProc>(dispEntryStub(365));
    EXPECT_EQ(stub(1, -2, 3, 4, 5, 6, 7, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5), 0x123456789AL);
    EXPECT_EQ(t_seen.a, 1);
    EXPECT_EQ(t_seen.b, -2);
    // f and g, like x7 and x8 below, are the last register argument and the first stack argument
    // of their class.
    EXPECT_EQ(t_seen.f, 6);
    EXPECT_EQ(t_seen.g, 7);
    EXPECT_EQ(t_seen.x0, 0.5);
    EXPECT_EQ(t_seen.x7, 7.5);
    EXPECT_EQ(t_seen.x8, 8.5);
}

TEST(EntryStub, AnEmptyContextWordGoesToTheNoContextTable) {
    // The context word belongs to the thread and outlives this test, so it is put back at the end
    // for the tests that follow.
    void* saved = platform::GlThreadContext();
    platform::SetGlThreadContext(nullptr);
    using GetString = const GLubyte* (*)(GLenum);
    auto exported = reinterpret_cast<GetString>(dispEntryStub(kSlot_GetString));
    EXPECT_EQ(exported(GL_VENDOR), nullptr);
    // An extension slot with a result: its no-context routine returns 0 in
    // the slot's own result type.
    using Map = GLvoid* (*)(GLuint);
    EXPECT_EQ(reinterpret_cast<Map>(dispEntryStub(579))(3), nullptr);
    platform::SetGlThreadContext(saved);
}

TEST(EntryStub, ATableSwitchTakesEffectAtTheNextCall) {
    BareContext context;
    DispatchTable first{}, second{};
    FillRecording(first, std::make_index_sequence<kDispatchCellCount>{});
    // Slot 493 of the second table holds the recorder for slot 0, so the recorded number tells
    // which table served the call: 493 for the first, 0 for the second.
    second.cells[493] = &RecordSlot<0>;
    context->currentDispatch = &first;
    // Fetched once, before the switch, so the stub itself has to read currentDispatch again at the
    // second call.
    DispatchProc stub = dispEntryStub(493);
    stub();
    EXPECT_EQ(t_reachedSlot, 493);
    context->currentDispatch = &second;
    stub();
    EXPECT_EQ(t_reachedSlot, 0);
}

// The driver loaded by the system library, a context made current with wglMakeCurrent.
using WglProcAddress = hlxtest::WglWindowTest;

TEST_F(WglProcAddress, AliasesShareOneEntryAndUnknownNamesKeepTheError) {
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    PROC multiTex = wglGetProcAddress("glMultiTexCoord2fARB");
    ASSERT_NE(multiTex, nullptr);
    for (const char* alias : {"glMultiTexCoord2f", "glMultiTexCoord2fSGIS", "glMTexCoord2fSGIS"}) {
        EXPECT_EQ(wglGetProcAddress(alias), multiTex) << alias;
    }
    EXPECT_EQ(reinterpret_cast<void*>(wglGetProcAddress("glBindTextureEXT")),
              reinterpret_cast<void*>(GetProcAddress(driver_->module, "glBindTexture")))
        << "the EXT name is the driver's exported glBindTexture";

    // 1234 is a marker that a failed lookup must leave alone. The names try a core function, a
    // spelling that differs in case, the empty string and a known name with one letter added, so a
    // match has to be exact and complete.
    SetLastError(1234);
    for (const char* unknown : {"glBegin", "glMultiTexCoord2FARB", "", "glMultiTexCoord2fARBX"}) {
        EXPECT_EQ(wglGetProcAddress(unknown), nullptr) << unknown;
    }
    EXPECT_EQ(GetLastError(), 1234u);

    std::set<PROC> distinct;
    for (const SlotName& n : kNames) {
        PROC p = wglGetProcAddress(n.name);
        EXPECT_NE(p, nullptr) << n.name;
        distinct.insert(p);
    }
    // Aliases return equal pointers and collapse in the set, so the total is lower than the number
    // of names.
    EXPECT_EQ(distinct.size(), 344u);
}

TEST_F(WglProcAddress, NoContextFailsWithInvalidHandle) {
    // The fixture's context exists but is not current yet, and the last error is cleared so that
    // the code read below comes from this lookup.
    SetLastError(0);
    EXPECT_EQ(wglGetProcAddress("glLockArraysEXT"), nullptr);
    EXPECT_EQ(GetLastError(), kNoContextError);

    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    EXPECT_NE(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
    // Releasing the context brings the failure back for a name that was found a moment ago, so an
    // earlier success must not be remembered.
    ASSERT_TRUE(wglMakeCurrent(0, 0));
    SetLastError(0);
    EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr) << "even a known name";
    EXPECT_EQ(GetLastError(), kNoContextError);
}

TEST_F(WglProcAddress, APointerFollowsTheThreadsCurrentTable) {
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    using GetString = const GLubyte* (*)(GLenum);
    auto exported = reinterpret_cast<GetString>(GetProcAddress(driver_->module, "glGetString"));
    ASSERT_NE(exported, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(exported(GL_VENDOR)), "KVL Systems Inc.");
    ASSERT_TRUE(wglMakeCurrent(0, 0));
    // The same pointer is called before and after the release; what changes is the table behind
    // it.
    EXPECT_EQ(exported(GL_VENDOR), nullptr) << "released: the no-context table answers 0";
}

// The array entries as an application reaches them: exported and extension
// pointers into the context's own table, errors read back with glGetError.
TEST_F(WglProcAddress, ArrayEntriesThroughTheSystemLibrary) {
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    const float data[8] = {};
    // glGetError clears the error it returns, so each check sees what happened since the one
    // before. Here the negative stride is at fault, and below it is a type that glIndexPointer
    // does not accept.
    glVertexPointer(3, GL_FLOAT, -4, data);
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
    glIndexPointer(GL_UNSIGNED_SHORT, 0, data);
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    using Lock = void (*)(GLint, GLsizei);
    using Unlock = void (*)();
    auto lock = reinterpret_cast<Lock>(wglGetProcAddress("glLockArraysEXT"));
    auto unlock = reinterpret_cast<Unlock>(wglGetProcAddress("glUnlockArraysEXT"));
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(unlock, nullptr);
    lock(0, 4);
    EXPECT_EQ(glGetError(), 0u);
    lock(0, 4);
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION) << "already locked";
    // The first unlock ends the lock taken above and the second finds nothing to release.
    unlock();
    unlock();
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION) << "not locked";
}

// The extension-string slot works without a context: a pointer taken while
// current still answers after the release.
TEST_F(WglProcAddress, ExtensionStringPointerOutlivesTheContext) {
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    using GetExtensions = const char* (*)(HDC);
    auto get = reinterpret_cast<GetExtensions>(wglGetProcAddress("wglGetExtensionsStringARB"));
    ASSERT_NE(get, nullptr);
    const char* current = get(dc_);
    ASSERT_NE(current, nullptr);
    EXPECT_NE(std::strstr(current, "WGL_ARB_extensions_string"), nullptr);
    ASSERT_TRUE(wglMakeCurrent(0, 0));
    const char* released = get(dc_);
    ASSERT_NE(released, nullptr);
    EXPECT_NE(std::strstr(released, "WGL_ARB_extensions_string"), nullptr);
    // The slot does without a context but not without a valid DC.
    EXPECT_EQ(get(0x12345), nullptr) << "not a DC";
}
