// The hub's validation pass, the back-end procedure words it starts with and
// the installation protocol, seen through a recording back end on a context
// made current by the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/imm_forwarders.h"
#include "opengl/dispatch/packed_replay.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/backend.h"
#include "opengl/hw/box_test.h"
#include "opengl/hw/hub_defaults.h"
#include "opengl/hw/install.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/make_current.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/vertex_entries.h"
#include "opengl/tests/recording_backend.h"
#include "opengl/textures/textures.h"

namespace {

// Collects the tables passed to setProcTable, in call order. SetUp empties it, and the tests that
// count hand-overs empty it again just before the step they measure, so tables handed over during
// make-current don't enter the count.
thread_local std::vector<const DispatchTable*> t_handedOver;
void RecordHandOver(const DispatchTable* table) { t_handedOver.push_back(table); }

// Leaves the context built but not yet current. The tests call MakeCurrent themselves, so they can
// change an option first and see its effect on what the first make-current stores.
class HubValidation : public hlxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(Build());
        record_.setProcTable = &RecordHandOver;
        t_handedOver.clear();
        // With this option on, the pass asks the back end's check which path to take. At 0 the
        // check is not asked, so the tests that read "check" or lockFlagAtCheck depend on it.
        context()->options.hwVertexPathEnabled = 1;
        // Must come before the first MakeCurrent, because that call already runs a check, and the
        // tests read the install state recorded there.
        hlxtest::InstallRecordingBackend(context());
    }
    hlxtest::RecordingBackend& rec() { return hlxtest::recordingBackend(); }
    // Takes the context through a second make-current, by losing the current proc first. The
    // assertion sits in a void helper, so a failure is recorded and ends the helper, not the
    // calling test.
    void Remake() {
        context()->procs.loseCurrentProc(context(), false);
        ASSERT_TRUE(MakeCurrent());
    }
    // Calls through the back end's word, as a caller of the hub does, so whatever make-current
    // installed there is what runs.
    void Validate() { context()->backend.validateState(context()); }
    // Dirty words as a state call leaves them, with no proc queued.
    void ClearDirty() {
        // The pending count is zeroed along with the dirty words. If it stayed above zero, procs
        // queued during make-current would still run in the next pass and show up in the recorded
        // calls.
        ValidationState& v = context()->validation;
        v.dirtyGroups = v.dirtyGroups2 = v.transformDirty = v.pendingValidationCount = 0;
    }
};

}  // namespace

TEST_F(HubValidation, FirstMakeCurrentStoresTheHubDefaults) {
    ASSERT_TRUE(MakeCurrent());
    const BackendProcs& b = context()->backend;
    EXPECT_EQ(b.validateState, &hwValidateState);
    EXPECT_EQ(b.pickBufferProcs, &hwPickBufferProcs);
    EXPECT_EQ(b.pickDepthTestProc, &hwPickDepthTestProc);
    EXPECT_EQ(b.pickPointProcs, &swPickPointProcs);
    EXPECT_EQ(b.validatePixelState, &pixValidatePixelState);
    EXPECT_EQ(b.packedDraw, &dlReplayPackedPrims);
    EXPECT_EQ(b.packedReplayIndexedRange, &dlReplayPackedIndexedRange);
    ASSERT_NE(b.packedBuild, nullptr);
    // The word is filled but the proc answers false, so callers can call it without a null test
    // and take the answer as "not prepared".
    EXPECT_FALSE(b.packedBuild(context(), nullptr)) << "no back end prepares packed command blocks";
    EXPECT_EQ(b.pickFramebufferAccessProcs, &swPickFragmentProcs);
    // SSE is tested first, so a processor reporting both SSE and 3DNow gets the SSE picker; the
    // x87 picker is left for one with neither.
    const uint32_t cpu = context()->cpuFeatures;
    EXPECT_EQ(b.pickVertexProcs, (cpu & kCpuSse)     ? &swPickVertexProcsSSE
                                 : (cpu & kCpu3DNow) ? &swPickVertexProcs3DNow
                                                     : &swPickVertexProcsX87);
    for (size_t i = 0; i < std::size(b.vertexProgramHooks); ++i)
        EXPECT_NE(b.vertexProgramHooks[i], nullptr) << "vertex-program hook " << i;
}

namespace {
// Kept at namespace scope because the replacement pickers are captureless lambdas, the sort that
// converts to the plain function pointer a procedure word holds.
int g_vertexPicks = 0, g_fragmentPicks = 0;
}  // namespace

// A generation that stores its own vertex-entry or fragment picker has it
// run where the host pipeline picks: at the end of every transform pick
// and in the raster validation.
TEST_F(HubValidation, ReplacedPickersAreCalledThroughTheirWords) {
    ASSERT_TRUE(MakeCurrent());
    BackendProcs& b = context()->backend;
    // Stored after make-current, which fills these words with the defaults itself. The counters
    // are reset only after both words are replaced, so they start from zero for the two calls
    // below.
    b.pickVertexProcs = [](GLContext*) { ++g_vertexPicks; };
    b.pickFramebufferAccessProcs = [](GLContext*) { ++g_fragmentPicks; };
    g_vertexPicks = g_fragmentPicks = 0;
    ASSERT_NE(b.pickVertexTransformProcs, nullptr);
    b.pickVertexTransformProcs(context());
    EXPECT_EQ(g_vertexPicks, 1);
    context()->validation.dirtyGroups |= 0x1;  // the general group: everything raster
    // Called directly, not through validateState, so the count belongs to the host pipeline's own
    // raster validation and the hub's path choice plays no part.
    swValidateState(context());
    EXPECT_EQ(g_fragmentPicks, 1);
}

TEST_F(HubValidation, FastPathsOffKeepsTheHostPipelinesProcedures) {
    // Set before the first make-current, which reads it when filling the words. Compared with the
    // default case, the buffer and depth-test pickers change from the hub's to the host
    // pipeline's, while the point picker and the pixel validation are the same in both.
    context()->options.fastPathsOff = 1;
    ASSERT_TRUE(MakeCurrent());
    const BackendProcs& b = context()->backend;
    EXPECT_EQ(b.pickPointProcs, &swPickPointProcs);
    EXPECT_EQ(b.pickLineProcs, &swPickLineProcs);
    EXPECT_EQ(b.pickTriangleProcs, &swPickTriangleProcs);
    EXPECT_EQ(b.validatePixelState, &pixValidatePixelState);
    EXPECT_EQ(b.pickBufferProcs, &swPickDrawBuffers);
    EXPECT_EQ(b.pickDepthTestProc, &swPickDepthTestProc);
    // One procedure serves all three words here: flush to front, finish if needed and finish.
    EXPECT_EQ(b.flushToFront, &icdFinishFrontOnly);
    EXPECT_EQ(b.finishIfNeeded, &icdFinishFrontOnly);
    EXPECT_EQ(b.finish, &icdFinishFrontOnly);
}

// The first make-current asks for a full installation; a later one starts
// again from the templates.
TEST_F(HubValidation, CheckSeesTheInstallStateOfEachMakeCurrent) {
    ASSERT_TRUE(MakeCurrent());
    ASSERT_EQ(rec().lockFlagAtCheck.size(), 1u);
    EXPECT_EQ(rec().lockFlagAtCheck[0], 4u);
    // Plants a foreign entry in the live table. Finding the generic template's cell there after
    // the second make-current shows that the table was refilled and not merely kept.
    context()->immediateTable.cells[kSlot_Vertex3f] = dispCell(&hlxtest::recGlVertex3f);
    Remake();
    ASSERT_EQ(rec().lockFlagAtCheck.size(), 2u);
    // The state was 4 at the first check and is 0 here: only the first make-current requests the
    // full installation.
    EXPECT_EQ(rec().lockFlagAtCheck[1], 0u);
    EXPECT_EQ(context()->immediateTable.cells[kSlot_Vertex3f], dispGenericTable.cells[kSlot_Vertex3f]);
    EXPECT_EQ(context()->compileTable.cells[kSlot_Begin], dispCompileTable.cells[kSlot_Begin]);
}

TEST_F(HubValidation, NothingDirtyRunsOnlyTheCheck) {
    ASSERT_TRUE(MakeCurrent());
    ClearDirty();
    // Set by hand to a value the pass would have to overwrite if it asked for validation at the
    // next begin, so the last expectation can detect such a write.
    context()->beginState = kBeginOutsideValid;
    rec().calls.clear();
    Validate();
    EXPECT_EQ(rec().calls, std::vector<std::string>{"check"});
    EXPECT_EQ(context()->beginState, kBeginOutsideValid);
}

TEST_F(HubValidation, MovingToTheHardwarePathInvalidatesEveryGroupInOrder) {
    ASSERT_TRUE(MakeCurrent());
    rec() = {};
    // An answer of 0 sends the pass on to the hardware path. The whole recorder is reset first,
    // since make-current has already left entries in it.
    rec().checkAnswer = 0;
    t_handedOver.clear();
    // One group is marked, yet the list below expects thirty to run: changing the path invalidates
    // the rest.
    gcMarkGroup(context(), VALIDATE_FOG);
    Validate();
    // The full-installation request of 4 from the first make-current is still pending here,
    // because no installation has used it up; once this one is done the word reads 0.
    EXPECT_EQ(rec().lockFlagAtInstall, std::vector<uint32_t>{4});
    EXPECT_EQ(rec().count("install"), 1u);
    EXPECT_EQ(rec().count("hwValidate"), 1u);
    // The walk isn't in numeric order: 7 comes before 0, 9 follows 18 and 21 follows 26. Numbers 5
    // and 30 don't occur. Comparing the whole vector also catches a group that runs twice.
    const std::vector<uint32_t> order = {7,  0,  1,  2,  8,  10, 11, 12, 13, 14, 16, 17, 18, 9,  3,
                                         4,  6,  15, 19, 20, 22, 23, 24, 25, 26, 21, 27, 28, 29, 31};
    EXPECT_EQ(rec().groupsRun, order);
    // All eighteen low bits are set, so every transform stage counts as dirty when the back end
    // validates. For the second group word just the top bit is tested, leaving the others open.
    EXPECT_EQ(rec().hwTransformDirty, 0x3FFFFu);
    EXPECT_NE(rec().hwDirtyGroups2 & 0x80000000u, 0u);
    EXPECT_EQ(rec().hwBeginState, kBeginNeedsValidation);
    EXPECT_EQ(context()->immediateTable.lockFlag, 0u);
    ASSERT_EQ(t_handedOver.size(), 1u) << "one hand-over per installation";
    EXPECT_EQ(t_handedOver[0], &context()->immediateTable);
    EXPECT_EQ(context()->immediateTable.cells[kSlot_Vertex3f], dispCell(&hlxtest::recGlVertex3f));
}

TEST_F(HubValidation, WithoutTheHardwarePathOptionTheCheckIsNeverAsked) {
    // Turned off before make-current, so the zero count below covers the check make-current would
    // have run as well as the one in the explicit pass.
    context()->options.hwVertexPathEnabled = 0;
    ASSERT_TRUE(MakeCurrent());
    gcMarkGroup(context(), VALIDATE_LINE);
    Validate();
    EXPECT_EQ(rec().count("check"), 0u);
    EXPECT_EQ(context()->draw.softwarePathNeeded, 1);
}

namespace {
// Stands in for a group's validation proc and marks another group while the walk is in progress.
void QueueFog(GLContext* c) { gcMarkGroup(c, VALIDATE_FOG); }
}  // namespace

TEST_F(HubValidation, AProcQueuedDuringTheWalkRunsInThatWalk) {
    ASSERT_TRUE(MakeCurrent());
    ClearDirty();
    rec().groupsRun.clear();
    // Replaces the recorder's proc for the line group, so that group leaves no entry of its own.
    // Marking line runs QueueFog, which queues fog; fog is then the one group recorded.
    context()->validation.groupValidateProcs[VALIDATE_LINE] = &QueueFog;
    gcMarkGroup(context(), VALIDATE_LINE);
    Validate();
    EXPECT_EQ(rec().groupsRun, std::vector<uint32_t>{VALIDATE_FOG});
    // Zero shows that the late entry was used up in this pass and not left over for the next one.
    EXPECT_EQ(context()->validation.pendingValidationCount, 0u);
}

TEST_F(HubValidation, CompilingMakesNoHandOver) {
    ASSERT_TRUE(MakeCurrent());
    DisplayList open{};
    // Points at a local object, so it must be set back to null before the test returns. The checks
    // in between are EXPECTs, which don't leave the function early, so the reset at the end is
    // reached.
    context()->compilingList = &open;
    t_handedOver.clear();
    gcMarkGroup(context(), VALIDATE_LIGHTING);
    Validate();
    // The first pass ran with the recorder's default answer; this one moves to the hardware path.
    // The installation itself still happens once while the list is open, and only the hand-over is
    // withheld.
    rec().checkAnswer = 0;
    gcMarkGroup(context(), VALIDATE_LIGHTING);
    Validate();
    EXPECT_EQ(rec().count("install"), 1u);
    EXPECT_TRUE(t_handedOver.empty());
    context()->compilingList = nullptr;
}

TEST_F(HubValidation, UnitScalesAndNoLightingTakeThePlainColourCopy) {
    ASSERT_TRUE(MakeCurrent());
    // The plain copy is valid only when every scale is 1, since scaling would then change nothing,
    // and when lighting doesn't compute the colour.
    for (float& s : context()->limits.framebufferColorRange) s = 1.0f;
    context()->gl.enables &= ~kEnableLighting;
    // Starts from the other colour procs, so the pass has to replace them for the pointer checks
    // to hold. With unit scales a value check alone couldn't tell a copy from a scaled update.
    context()->hwValidation.currentColorProc = &swUpdateUnlitColor;
    context()->hwValidation.secondaryColorProc = &swUpdateUnlitSecondaryColor;
    gcMarkGroup(context(), VALIDATE_LIGHTING);
    Validate();
    EXPECT_EQ(context()->hwValidation.currentColorProc, &hwSyncShadowColor);
    EXPECT_EQ(context()->hwValidation.secondaryColorProc, &hwSyncShadowSecondaryColor);
    context()->gl.currentColor[0] = 0.25f;
    context()->hwValidation.currentColorProc(context());
    EXPECT_EQ(context()->gl.colorCopy[0], 0.25f);
}

// Every colour change reaches the hub's hook: the shadow copy is made in
// place, any other colour proc is called, and without one nothing happens.
TEST_F(HubValidation, ColourHookCopiesForTheShadowProcAndCallsAnyOther) {
    ASSERT_TRUE(MakeCurrent());
    const LightingHook hook = context()->gl.lighting.colorMaterialHook;
    ASSERT_NE(hook, nullptr);
    // Static, so the captureless lambda in the table can count without capturing it.
    static int calls;
    struct Row { const char* name; HwContextProc proc; bool copied; int calls; };
    const Row rows[] = {
        {"shadow copy", &hwSyncShadowColor, true, 0},
        {"another proc", [](GLContext*) { ++calls; }, false, 1},
        {"none", nullptr, false, 0},
    };
    // Four different values show up swapped components, and each is exact in binary, so comparing
    // with EXPECT_EQ is sound.
    const float colour[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        calls = 0;
        // The value -1 isn't in the test colour, so a component nobody wrote is recognisable. In
        // the "another proc" row the copy must stay at -1 in all four places while the call count
        // reaches 1.
        std::fill(std::begin(context()->gl.colorCopy), std::end(context()->gl.colorCopy), -1.0f);
        std::copy(std::begin(colour), std::end(colour), context()->gl.currentColor);
        context()->hwValidation.currentColorProc = r.proc;
        hook(context());
        for (int k = 0; k < 4; ++k) EXPECT_EQ(context()->gl.colorCopy[k], r.copied ? colour[k] : -1.0f) << k;
        EXPECT_EQ(calls, r.calls);
    }
}

// The installation protocol by install-state word.
TEST_F(HubValidation, SelectionsKeepTheirEntriesFullInstallationsWriteEverything) {
    ASSERT_TRUE(MakeCurrent());
    DispatchTable& t = context()->immediateTable;
    // Known procedures used as markers: the test compares the cells by address, so it doesn't
    // matter that they don't fit the slots' real roles.
    const HwVertexPathEntries entries = {dispCell(&hlxtest::recGlVertex3f), dispCell(&hlxtest::recColor3fvPlain),
                                         dispCell(&hlxtest::recColor3fvMaterial), dispCell(&hwValidateState)};
    // From 0, selecting a path raises the word to 1 for the duration of the installation, which
    // limits it to the selected entries. Starting from 4 it becomes 5, and the full table is
    // written.
    t.lockFlag = 0;
    t_handedOver.clear();
    rec().colorFormsWritten.clear();
    hwSelectVertexPath(context(), entries);
    EXPECT_EQ(t.cells[kSlot_Begin], entries.begin);
    EXPECT_EQ(t.cells[kSlot_DrawElements], entries.drawElements);
    EXPECT_EQ(t.cells[kSlot_Vertex3f], dispGenericTable.cells[kSlot_Vertex3f]) << "nothing more written";
    EXPECT_TRUE(rec().colorFormsWritten.empty());
    EXPECT_EQ(rec().lockFlagAtInstall.back(), 1u);
    EXPECT_EQ(t.lockFlag, 0u);
    EXPECT_EQ(t_handedOver.size(), 1u);

    // Neither the table nor the hand-over list is cleared between the two halves, so the vertex
    // cell must change from the generic entry and the hand-over count is cumulative, reaching 2.
    t.lockFlag = 4;
    hwSelectVertexPath(context(), entries);
    EXPECT_EQ(rec().lockFlagAtInstall.back(), 5u);
    EXPECT_EQ(t.cells[kSlot_Vertex3f], dispCell(&hlxtest::recGlVertex3f)) << "5 installs everything";
    EXPECT_EQ(rec().colorFormsWritten, std::vector<uint32_t>{0});
    EXPECT_EQ(t.lockFlag, 0u);
    EXPECT_EQ(t_handedOver.size(), 2u);
}

// The colour form follows the enables; the forwarder reaches the form
// installed last.
TEST_F(HubValidation, ColourFormFollowsLightingAndColourMaterial) {
    ASSERT_TRUE(MakeCurrent());
    // As on the first generation, whose back-end table is the own one.
    context()->backendDispatch = &context()->immediateTable;
    rec().checkAnswer = 0;
    gcMarkGroup(context(), VALIDATE_LIGHTING);
    Validate();
    const GLfloat rgb[3] = {1, 0, 0};
    // Cleared after validation, so the record holds only what the forwarder reached.
    rec().calls.clear();
    dispImmColor3fv(rgb);
    EXPECT_EQ(rec().calls, std::vector<std::string>{"color plain"});

    auto enable = reinterpret_cast<Gl11Proc_Enable>(context()->immediateTable.cells[kSlot_Enable]);
    auto disable = reinterpret_cast<Gl11Proc_Disable>(context()->immediateTable.cells[kSlot_Disable]);
    // No validation pass is run between these calls and the next colour call, so the new colour
    // form has to be installed by the enable entries themselves.
    enable(GL_LIGHTING);
    enable(GL_COLOR_MATERIAL);
    rec().calls.clear();
    dispImmColor3fv(rgb);
    EXPECT_EQ(rec().calls, std::vector<std::string>{"color material"});
    rec().calls.clear();
    // Two state calls leave the lit, colour-material case, but the form may be written once only:
    // a rewrite on each call would make the count 2.
    disable(GL_LIGHTING);
    disable(GL_COLOR_MATERIAL);
    EXPECT_EQ(rec().count("colors"), 1u) << "the plain form comes back once";
    rec().calls.clear();
    dispImmColor3fv(rgb);
    EXPECT_EQ(rec().calls, std::vector<std::string>{"color plain"});
}

// Buffer selection by draw buffer, read buffer and the drawable's buffers.
TEST_F(HubValidation, BufferProcsFollowTheDrawAndReadBuffers) {
    // Only the addresses matter: they give the front and back surfaces distinct, non-null memory.
    static int storage[4];
    HwBufferSelection& s = context()->hwValidation.buffers;
    s.front = {&storage[0], 256};
    s.back = {&storage[1], 256};
    PixelFormatRecord& f = context()->formatRecord;
    struct Case {
        GLenum draw;
        uint8_t doubleBuffered, depth, stencil;
        const HwSurface* surface;
        uint8_t both;
        // The code is 1 for front, 4 for back and 5 for both. The bits add 0x20 for depth and 0x40
        // for stencil: both buffers with depth and stencil give 5 + 0x20 + 0x40 = 0x65, and back
        // with depth gives 4 + 0x20 = 0x24. On a single-buffered format, back and front-and-back
        // both fall to the front buffer, code 1.
        uint32_t code, bits;
        HwContextProc beginColor, endColor;
    };
    const Case cases[] = {
        {GL_FRONT_AND_BACK, 1, 0, 0, &s.back, 1, 5, 0x5, &icdBeginColorBuffersAccess, &icdEndColorBuffersAccess},
        {GL_FRONT_AND_BACK, 1, 1, 1, &s.back, 1, 5, 0x65, &icdBeginColorBuffersAccess, &icdEndColorBuffersAccess},
        {GL_FRONT_AND_BACK, 0, 0, 0, &s.front, 0, 1, 0x1, &icdBeginDrawBufferAccess, &icdEndDrawBufferAccess},
        {GL_FRONT, 1, 0, 0, &s.front, 0, 1, 0x1, &icdBeginDrawBufferAccess, &icdEndDrawBufferAccess},
        {GL_BACK, 1, 1, 0, &s.back, 0, 4, 0x24, &icdBeginDrawAndDepthAccess, &icdEndDrawAndDepthAccess},
        {GL_BACK, 0, 0, 0, &s.front, 0, 1, 0x1, &icdBeginDrawBufferAccess, &icdEndDrawBufferAccess},
    };
    GLContext* ctx = context();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.draw << " double " << int(c.doubleBuffered));
        context()->drawBuffer = c.draw;
        context()->readBuffer = GL_BACK;
        f.doubleBuffer = c.doubleBuffered;
        f.haveDepth = c.depth;
        f.haveStencil = c.stencil;
        // The pick installs all four bracket words, whatever held them.
        ctx->beginBuffersProc = ctx->endBuffersProc = nullptr;
        ctx->beginAccessProc = ctx->endAccessProc = nullptr;
        hwPickBufferProcs(context());
        EXPECT_EQ(s.drawSurface, c.surface);
        EXPECT_EQ(context()->drawsBothBuffers, c.both);
        EXPECT_EQ(s.bufferCode, c.code);
        EXPECT_EQ(s.drawBits, c.bits);
        EXPECT_EQ(ctx->beginAccessProc, c.beginColor);
        EXPECT_EQ(ctx->endAccessProc, c.endColor);
        EXPECT_EQ(ctx->beginBuffersProc, &icdBeginBufferAccess);
        EXPECT_EQ(ctx->endBuffersProc, &icdEndBufferAccess);
        EXPECT_EQ(s.drawableDrawSurface, c.surface);
        // Reading from the back gives 4 in every row, including the single-buffered ones where
        // drawing falls to the front.
        EXPECT_EQ(s.readCode, 4u);
    }
    // The loop left a read code of 4 behind, so an unsupported read buffer must actively clear
    // both the code and the surface.
    context()->readBuffer = GL_AUX0;
    hwPickBufferProcs(context());
    EXPECT_EQ(s.readCode, 0u);
    EXPECT_EQ(s.readSurface, nullptr);
}

namespace {
thread_local int t_bufferPicks;
void CountBufferPick(GLContext*) { ++t_bufferPicks; }
}  // namespace

// A depth-range change alone takes the short way: buffers picked again, the
// queued proc run, then the back end's tail and emission.
TEST_F(HubValidation, ASmallChangePicksBuffersAndEmits) {
    ASSERT_TRUE(MakeCurrent());
    ClearDirty();
    // Replaced after make-current has stored the default. The counting proc isn't part of the
    // recorder, so the pick is checked by its own counter and doesn't appear in the call list.
    context()->backend.pickBufferProcs = &CountBufferPick;
    t_bufferPicks = 0;
    rec().calls.clear();
    gcMarkGroup(context(), VALIDATE_DEPTH);
    Validate();
    EXPECT_EQ(t_bufferPicks, 1);
    // The exact list also rules things out: no "install" and no "hwValidate" may appear, as they
    // do when the path changes.
    EXPECT_EQ(rec().calls, (std::vector<std::string>{"check", "group 19", "preValidate", "tail", "emit"}));
    // The pass empties the dirty word but keeps the bit in the pending-emission word, so the later
    // full emission still learns of the change.
    EXPECT_EQ(context()->validation.dirtyGroups2, 0u);
    EXPECT_EQ(context()->validation.pendingEmitGroups2 & 0x1u, 0x1u) << "held until a full emission";
}

namespace {
// Turns one piece of state on or off as its state call does.
using StateSwitch = void (*)(GLContext* c, bool on);
// One pointer type serves both entries, since enable and disable each take a single GLenum. The
// cell is looked up on every call, so the switch follows whatever the table holds after an
// installation.
void Cap(GLContext* c, GLenum cap, bool on) {
    auto enable = reinterpret_cast<Gl11Proc_Enable>(c->immediateTable.cells[on ? kSlot_Enable : kSlot_Disable]);
    enable(cap);
}
// Writes the unit's enable word directly, because the GL enable call reaches just the active unit.
// The group must then be marked by hand, or the next pass wouldn't look at the change.
void TextureOnUnit(GLContext* c, uint32_t unit, bool on) {
    uint32_t& word = c->gl.en.textureEnables[unit];
    word = on ? word | kTexEnable2D : word & ~kTexEnable2D;
    gcMarkGroup(c, VALIDATE_TEXTURE);
}
void SecondaryThroughTheEnvironment(GLContext* c, bool on) {
    uint32_t& word = c->gl.en.enableFlags2;
    word = on ? word | kEnable2TextureEnv : word & ~kEnable2TextureEnv;
    gcMarkGroup(c, VALIDATE_LIGHTING);
}
}  // namespace

// Only position and colour reach the vertex buffer while lighting, the
// secondary colour, texturing on units 0-2 and vertex blending are all off;
// each of them alone clears the flag, and turning it off sets it again.
// Texturing alone takes the small-change way through the pass.
TEST_F(HubValidation, PositionAndColourOnlyFollowsWhatTheBatchNeeds) {
    struct Row {
        const char* name;
        StateSwitch flip;
        // Expected flag while the state is on. The rows for units 2 and 3 mark the boundary: unit
        // 2 clears the flag, unit 3 leaves it at 1, and so does fog.
        uint8_t flagWhileOn;
    };
    const Row rows[] = {
        {"lighting", [](GLContext* c, bool on) { Cap(c, GL_LIGHTING, on); }, 0},
        {"colour sum", [](GLContext* c, bool on) { Cap(c, GL_COLOR_SUM_EXT, on); }, 0},
        {"secondary colour through the environment", &SecondaryThroughTheEnvironment, 0},
        {"texturing on unit 0", [](GLContext* c, bool on) { Cap(c, GL_TEXTURE_2D, on); }, 0},
        {"texturing on unit 2", [](GLContext* c, bool on) { TextureOnUnit(c, 2, on); }, 0},
        {"texturing on unit 3", [](GLContext* c, bool on) { TextureOnUnit(c, 3, on); }, 1},
        {"vertex blending", [](GLContext* c, bool on) { Cap(c, GL_VERTEX_BLEND_ARB, on); }, 0},
        {"fog", [](GLContext* c, bool on) { Cap(c, GL_FOG, on); }, 1},
    };
    ASSERT_TRUE(MakeCurrent());
    // Four units make unit 3 a real one, so its row tests the limit of units 0-2 and not an
    // out-of-range unit.
    context()->limits.maxTextureUnits = 4;
    // Starting from 0 proves that the pass writes the 1. That baseline is asserted, since the rows
    // below mean nothing without it.
    context()->vertexBuffer.positionColorOnly = 0;
    gcMarkGroup(context(), VALIDATE_LINE);
    Validate();
    ASSERT_EQ(context()->vertexBuffer.positionColorOnly, 1u);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.flip(context(), true);
        Validate();
        EXPECT_EQ(context()->vertexBuffer.positionColorOnly, r.flagWhileOn);
        // Switching off brings the flag back to 1, so each row starts from the same state and
        // doesn't depend on the one before.
        r.flip(context(), false);
        Validate();
        EXPECT_EQ(context()->vertexBuffer.positionColorOnly, 1u);
    }
}

// The context's bounding-box test is the SSE form exactly when the
// processor has SSE; the first make-current stores it.
TEST_F(HubValidation, TheBoxTestFollowsTheProcessor) {
    ASSERT_TRUE(MakeCurrent());
    const BackendProcs& b = context()->backend;
    EXPECT_EQ(b.testBoundingBox, (context()->cpuFeatures & kCpuSse) ? &hwTestBoundingBoxSse : &hwTestBoundingBox);
    const uint32_t saved = context()->cpuFeatures;
    // Sets without SSE, including MMX with 3DNow, must give the plain form; SSE alone or with SSE2
    // must give the SSE form. The features are overwritten in the context, so both forms are
    // covered on any processor.
    for (uint32_t features : {0u, kCpuMmx, kCpuSse, kCpuSse | kCpuSse2, kCpuMmx | kCpu3DNow}) {
        SCOPED_TRACE(features);
        context()->cpuFeatures = features;
        hwInstallHubDefaults(context());
        EXPECT_EQ(b.testBoundingBox, (features & kCpuSse) ? &hwTestBoundingBoxSse : &hwTestBoundingBox);
    }
    // Restoring the word isn't enough: the defaults must be installed again, or the procedures
    // picked for the last made-up feature set would stay in place.
    context()->cpuFeatures = saved;
    hwInstallHubDefaults(context());
}

namespace {
// Turns on lighting with light 0 alone, the base for the lighting rows.
void Lit(GLContext* c) {
    c->gl.enables |= kEnableLighting;
    c->gl.en.lightEnables |= 1;
}
// A fourth position component of 1 makes the light positional. Light 1 isn't enabled here, so the
// row using this alone must still need no more than a directional light does.
void Light1Positional(GLContext* c) { static_cast<LightRecord*>(c->blocks.lightRecords)[1].position[3] = 1.0f; }
// Generation on a unit whose texture resolves.
void GenerateOn(GLContext* c, uint32_t unit, GLenum mode) {
    // Sets up all that generation needs: the unit's enable, a 2D texture, two adjacent generation
    // bits and a non-zero sample entry. A row that wants an unresolved texture clears the sample
    // entry after this call.
    c->gl.en.textureUnitEnabled[2 * unit] |= 1;
    c->gl.en.textureEnables[unit] |= kTexEnable2D | kTexEnableGenS | (kTexEnableGenS << 1);
    for (GLenum& m : c->textures.units[unit].genMode) m = mode;
    c->textures.samples[unit] = 1;
}
}  // namespace

// The host pipeline's per-vertex work combines by OR: the eye normal and
// position for local and spot lights, what each generating unit's modes
// need, the fog value, and the eye position for user clip planes whether or
// not fog is on.
TEST_F(HubValidation, HostVertexNeedsFollowLightsTexGenFogAndClipPlanes) {
    struct Row {
        const char* name;
        void (*set)(GLContext* c);
        // The rows show the bits adding up: 0x1 for lighting, 0x4 for texture generation, 0x8 for
        // the eye normal, 0x10 for the eye position, 0x40 for fog. Sphere mapping gives 0x4 + 0x8
        // + 0x10 = 0x1C, normal mapping 0x4 + 0x8 = 0xC. Lighting both sides drops 0x1 here, but
        // the lighting mode keeps it and adds 0x2, giving 0x1B.
        uint32_t needs;
        uint32_t lightingMode2;
    };
    const Row rows[] = {
        {"directional light", &Lit, 0x1, 0x1},
        {"normalize", [](GLContext* c) { Lit(c), c->gl.enables |= kEnableNormalize; }, 0x9, 0x9},
        {"positional light", [](GLContext* c) {
             Lit(c);
             static_cast<LightRecord*>(c->blocks.lightRecords)[0].position[3] = 1.0f;
         }, 0x19, 0x19},
        {"spot light", [](GLContext* c) {
             Lit(c);
             static_cast<LightRecord*>(c->blocks.lightRecords)[0].spotCutoff = 45.0f;
         }, 0x19, 0x19},
        {"positional light switched off", [](GLContext* c) { Lit(c), Light1Positional(c); }, 0x1, 0x1},
        {"positional light switched on", [](GLContext* c) {
             Lit(c), Light1Positional(c);
             c->gl.en.lightEnables |= 2;
         }, 0x19, 0x19},
        {"local viewer", [](GLContext* c) { Lit(c), c->gl.lightModelLocalViewer = 1; }, 0x19, 0x19},
        {"two-sided, local viewer", [](GLContext* c) {
             Lit(c), c->gl.lightModelLocalViewer = 1;
             c->gl.lightModelTwoSide = 1;
         }, 0x18, 0x1B},
        {"object linear on two units", [](GLContext* c) {
             // Two units with the same need still give 0x4, which adding instead of OR-ing would
             // turn into 0x8.
             GenerateOn(c, 0, GL_OBJECT_LINEAR), GenerateOn(c, 1, GL_OBJECT_LINEAR);
         }, 0x4, 0},
        {"eye linear", [](GLContext* c) { GenerateOn(c, 0, GL_EYE_LINEAR); }, 0x14, 0},
        {"sphere map", [](GLContext* c) { GenerateOn(c, 1, GL_SPHERE_MAP); }, 0x1C, 0},
        {"normal map", [](GLContext* c) { GenerateOn(c, 0, GL_NORMAL_MAP); }, 0xC, 0},
        {"eye linear on a unit whose texture does not resolve", [](GLContext* c) {
             GenerateOn(c, 0, GL_EYE_LINEAR);
             c->textures.samples[0] = 0;
         }, 0, 0},
        {"a clip plane without fog", [](GLContext* c) { c->gl.en.clipPlaneEnables = 0x4; }, 0x10, 0},
        {"fog from depth and a clip plane", [](GLContext* c) {
             c->gl.enables |= kEnableFog;
             c->gl.fog.coordSource = GL_FRAGMENT_DEPTH;
             c->gl.en.clipPlaneEnables = 0x1;
         }, 0x50, 0},
        {"fog coordinate", [](GLContext* c) {
             c->gl.enables |= kEnableFog;
             c->gl.fog.coordSource = GL_FOG_COORDINATE;
         }, 0x40, 0},
    };
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    ASSERT_GE(c->limits.maxLights, 2u);
    ASSERT_GE(c->limits.maxTextureUnits, 2u);
    // The light records lie behind a pointer in another block, so copying the GL state doesn't
    // cover them and they are saved separately.
    const GcState saved = c->gl;
    std::vector<LightRecord> lights(static_cast<LightRecord*>(c->blocks.lightRecords),
                                    static_cast<LightRecord*>(c->blocks.lightRecords) + c->limits.maxLights);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        c->gl = saved;
        std::copy(lights.begin(), lights.end(), static_cast<LightRecord*>(c->blocks.lightRecords));
        // Clears what the rows switch on, so the expected bits come from the row alone and not
        // from state that make-current left.
        c->gl.enables &= ~(kEnableLighting | kEnableFog | kEnableNormalize | kEnableRescaleNormal);
        c->gl.en.lightEnables = c->gl.en.clipPlaneEnables = 0;
        for (uint32_t u = 0; u < 2; ++u) {
            c->gl.en.textureUnitEnabled[2 * u] = c->gl.en.textureEnables[u] = 0;
            c->textures.samples[u] = 0;
        }
        c->gl.lightModelLocalViewer = c->gl.lightModelTwoSide = 0;
        r.set(c);
        // Marks the general group so that the picker, called directly without a validation pass,
        // works out the needs afresh for each row.
        c->validation.dirtyGroups = kDirtyGeneral;
        hwPickHostPipelineProcs(c);
        // The window-position bit is the triangle picker's, added whenever
        // triangles are filled; the rows are about the transform stages.
        EXPECT_EQ(c->hwValidation.vertexNeeds & ~kSwValidWindow, r.needs);
        EXPECT_EQ(c->hwValidation.lightingMode[2], r.lightingMode2);
    }
    // The rows edit the state in place, so both saved copies go back, and the dirty mark set for
    // the picker is dropped too.
    c->gl = saved;
    std::copy(lights.begin(), lights.end(), static_cast<LightRecord*>(c->blocks.lightRecords));
    c->validation.dirtyGroups = 0;
}
