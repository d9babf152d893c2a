/*
 * Checks how an error is held until it is read, how marking a group queues its proc and sets its
 * dirty bit, and which dispatch installs notify the context's owner. Each test that needs a
 * context makes its own BareContext, which the calls without a context argument then act on. The
 * recording callbacks write to file globals, so a test that reads one must reset it first.
 */
#include "opengl/core/errors.h"

#include <gtest/gtest.h>

#include <vector>

#include "opengl/core/tests/core_fixture.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/begin_end.h"
#include "opengl/shell/context_list.h"

TEST(ErrorSink, FirstErrorSticksUntilRead) {
    BareContext ctx;
    gcSetError(GL_INVALID_ENUM);
    gcSetError(GL_INVALID_VALUE);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
    EXPECT_EQ(gcGetError(), 0u);
}

// Inside the pair the call returns 0 both times. A pending error survives it unchanged, and
// GL_INVALID_OPERATION is recorded only when there was none.
TEST(ErrorSink, GetErrorInsideBeginKeepsThePendingError) {
    BareContext ctx;
    gcSetError(GL_INVALID_VALUE);
    hwBegin(GL_POINTS);
    EXPECT_EQ(gcGetError(), 0u);
    hwEnd();
    EXPECT_EQ(gcGetError(), GL_INVALID_VALUE);

    // With nothing pending, the call inside glBegin/glEnd is itself the error.
    hwBegin(GL_POINTS);
    EXPECT_EQ(gcGetError(), 0u);
    hwEnd();
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
}

namespace {
std::vector<int> g_ran;
void ProcFog(GLContext*) { g_ran.push_back(8); }
void ProcDepth(GLContext*) { g_ran.push_back(19); }
}  // namespace

TEST(Validation, GroupProcIsListedOnceUntilThePass) {
    BareContext ctx;
    ctx->validation.groupValidateProcs[VALIDATE_FOG] = &ProcFog;
    ctx->validation.groupValidateProcs[VALIDATE_DEPTH] = &ProcDepth;
    gcMarkGroup(ctx.get(), VALIDATE_FOG);
    gcMarkGroup(ctx.get(), VALIDATE_FOG);
    gcMarkGroup(ctx.get(), VALIDATE_DEPTH);
    EXPECT_EQ(ctx->validation.pendingValidationCount, 2u);
    // Fog and depth have their bits in different words: 0x100 in dirtyGroups and 0x1 in
    // dirtyGroups2.
    EXPECT_EQ(ctx->validation.dirtyGroups, 0x100u);
    EXPECT_EQ(ctx->validation.dirtyGroups2, 0x1u);
    EXPECT_EQ(ctx->beginState, kBeginNeedsValidation);
    EXPECT_EQ(ctx->validation.stateChanged, 1);

    gcClearValidation(ctx.get());
    gcMarkGroup(ctx.get(), VALIDATE_FOG);
    // Fog can be queued again once the validation state is cleared, and the count restarts from
    // zero.
    EXPECT_EQ(ctx->validation.pendingValidationCount, 1u);
}

TEST(Validation, GroupBitsFollowTheirOwnOrder) {
    // Groups 11-14 do not take consecutive bits; group 5 has none.
    struct Row { uint32_t group; uint8_t word; uint32_t bit; };
    // Word 1 is dirtyGroups and word 2 is dirtyGroups2. Word 0 with bit 0 means that the group has
    // no bit.
    constexpr Row kRows[] = {
        {VALIDATE_LINE, 1, 0x2},       {VALIDATE_UNMARKED5, 0, 0},
        {VALIDATE_CULL, 1, 0x4000},    {VALIDATE_VERTEX_BLEND, 1, 0x800},
        {VALIDATE_VERTEX_PROGRAM, 1, 0x1000}, {VALIDATE_FRAGMENT_PROGRAM, 1, 0x2000},
        {VALIDATE_TEXGEN, 1, 0x8000},  {VALIDATE_PN_TRIANGLES, 1, 0x40000},
        {VALIDATE_DEPTH, 2, 0x1},      {VALIDATE_MULTISAMPLE, 2, 0x1000},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.group);
        GroupBit gb = gcGroupBit(r.group);
        EXPECT_EQ(gb.word, r.word);
        EXPECT_EQ(gb.bit, r.bit);
    }
    BareContext ctx;
    gcMarkGroup(ctx.get(), VALIDATE_UNMARKED5);
    EXPECT_EQ(ctx->validation.stateChanged, 0) << "a group without a bit marks nothing";
}

namespace {
const DispatchTable* g_handedOver = nullptr;
void RecordProcTable(const DispatchTable* table) { g_handedOver = table; }
}  // namespace

TEST(DispatchInstall, InstallCallsTheCallbackButNoContextInstallDoesNot) {
    // The callback is reached through ws.owner, so the record must be attached before the install.
    BareContext ctx;
    RenderingContextRecord owner{};
    owner.setProcTable = &RecordProcTable;
    ctx->ws.owner = &owner;
    g_handedOver = nullptr;

    gcInstallDispatch(ctx.get(), &dispGenericTable);
    EXPECT_EQ(g_handedOver, &dispGenericTable);
    EXPECT_EQ(gcCurrentDispatch(), &dispGenericTable);

    gcInstallNoContextDispatch(ctx.get());
    EXPECT_EQ(gcCurrentDispatch(), &dispNoContextTable);
    // The current table has changed, but the callback's record still holds the generic one, so it
    // was not called again.
    EXPECT_EQ(g_handedOver, &dispGenericTable);
}
