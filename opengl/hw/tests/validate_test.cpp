// The hub's validation pass, the back-end procedure words it starts with and
// the installation protocol, seen through a recording back end on a context
// made current by the shell.
#include <gtest/gtest.h>

#include <vector>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/imm_forwarders.h"
#include "opengl/dispatch/packed_replay.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/backend.h"
#include "opengl/hw/install.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/make_current.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/tests/recording_backend.h"
#include "opengl/textures/textures.h"

namespace {

thread_local std::vector<const DispatchTable*> t_handedOver;
void RecordHandOver(const DispatchTable* table) { t_handedOver.push_back(table); }

class HubValidation : public hlxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(Build());
        record_.setProcTable = &RecordHandOver;
        t_handedOver.clear();
        context()->options.hwVertexPathEnabled = 1;
        hlxtest::InstallRecordingBackend(context());
    }
    hlxtest::RecordingBackend& rec() { return hlxtest::recordingBackend(); }
    void Remake() {
        context()->procs.loseCurrentProc(context(), false);
        ASSERT_TRUE(MakeCurrent());
    }
    void Validate() { context()->backend.validateState(context()); }
    // Dirty words as a state call leaves them, with no proc queued.
    void ClearDirty() {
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
    EXPECT_FALSE(b.packedBuild(context(), nullptr)) << "no back end prepares packed command blocks";
}

TEST_F(HubValidation, FastPathsOffKeepsTheHostPipelinesProcedures) {
    context()->options.fastPathsOff = 1;
    ASSERT_TRUE(MakeCurrent());
    const BackendProcs& b = context()->backend;
    EXPECT_EQ(b.pickPointProcs, &swPickPointProcs);
    EXPECT_EQ(b.pickLineProcs, &swPickLineProcs);
    EXPECT_EQ(b.pickTriangleProcs, &swPickTriangleProcs);
    EXPECT_EQ(b.validatePixelState, &pixValidatePixelState);
    EXPECT_EQ(b.pickBufferProcs, &swPickDrawBuffers);
    EXPECT_EQ(b.pickDepthTestProc, &swPickDepthTestProc);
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
    context()->immediateTable.cells[kSlot_Vertex3f] = dispCell(&hlxtest::recGlVertex3f);
    Remake();
    ASSERT_EQ(rec().lockFlagAtCheck.size(), 2u);
    EXPECT_EQ(rec().lockFlagAtCheck[1], 0u);
    EXPECT_EQ(context()->immediateTable.cells[kSlot_Vertex3f], dispGenericTable.cells[kSlot_Vertex3f]);
    EXPECT_EQ(context()->compileTable.cells[kSlot_Begin], dispCompileTable.cells[kSlot_Begin]);
}

TEST_F(HubValidation, NothingDirtyRunsOnlyTheCheck) {
    ASSERT_TRUE(MakeCurrent());
    ClearDirty();
    context()->beginState = kBeginOutsideValid;
    rec().calls.clear();
    Validate();
    EXPECT_EQ(rec().calls, std::vector<std::string>{"check"});
    EXPECT_EQ(context()->beginState, kBeginOutsideValid);
}

TEST_F(HubValidation, MovingToTheHardwarePathInvalidatesEveryGroupInOrder) {
    ASSERT_TRUE(MakeCurrent());
    rec() = {};
    rec().checkAnswer = 0;
    t_handedOver.clear();
    gcMarkGroup(context(), VALIDATE_FOG);
    Validate();
    EXPECT_EQ(rec().lockFlagAtInstall, std::vector<uint32_t>{4});
    EXPECT_EQ(rec().count("install"), 1u);
    EXPECT_EQ(rec().count("hwValidate"), 1u);
    const std::vector<uint32_t> order = {7,  0,  1,  2,  8,  10, 11, 12, 13, 14, 16, 17, 18, 9,  3,
                                         4,  6,  15, 19, 20, 22, 23, 24, 25, 26, 21, 27, 28, 29, 31};
    EXPECT_EQ(rec().groupsRun, order);
    EXPECT_EQ(rec().hwTransformDirty, 0x3FFFFu);
    EXPECT_NE(rec().hwDirtyGroups2 & 0x80000000u, 0u);
    EXPECT_EQ(rec().hwBeginState, kBeginNeedsValidation);
    EXPECT_EQ(context()->immediateTable.lockFlag, 0u);
    ASSERT_EQ(t_handedOver.size(), 1u) << "one hand-over per installation";
    EXPECT_EQ(t_handedOver[0], &context()->immediateTable);
    EXPECT_EQ(context()->immediateTable.cells[kSlot_Vertex3f], dispCell(&hlxtest::recGlVertex3f));
}

TEST_F(HubValidation, WithoutTheHardwarePathOptionTheCheckIsNeverAsked) {
    context()->options.hwVertexPathEnabled = 0;
    ASSERT_TRUE(MakeCurrent());
    gcMarkGroup(context(), VALIDATE_LINE);
    Validate();
    EXPECT_EQ(rec().count("check"), 0u);
    EXPECT_EQ(context()->draw.softwarePathNeeded, 1);
}

namespace {
void QueueFog(GLContext* c) { gcMarkGroup(c, VALIDATE_FOG); }
}  // namespace

TEST_F(HubValidation, AProcQueuedDuringTheWalkRunsInThatWalk) {
    ASSERT_TRUE(MakeCurrent());
    ClearDirty();
    rec().groupsRun.clear();
    context()->validation.groupValidateProcs[VALIDATE_LINE] = &QueueFog;
    gcMarkGroup(context(), VALIDATE_LINE);
    Validate();
    EXPECT_EQ(rec().groupsRun, std::vector<uint32_t>{VALIDATE_FOG});
    EXPECT_EQ(context()->validation.pendingValidationCount, 0u);
}

TEST_F(HubValidation, CompilingMakesNoHandOver) {
    ASSERT_TRUE(MakeCurrent());
    context()->compilingList = 1;
    t_handedOver.clear();
    gcMarkGroup(context(), VALIDATE_LIGHTING);
    Validate();
    rec().checkAnswer = 0;
    gcMarkGroup(context(), VALIDATE_LIGHTING);
    Validate();
    EXPECT_EQ(rec().count("install"), 1u);
    EXPECT_TRUE(t_handedOver.empty());
    context()->compilingList = 0;
}

TEST_F(HubValidation, UnitScalesAndNoLightingTakeThePlainColourCopy) {
    ASSERT_TRUE(MakeCurrent());
    for (float& s : context()->limits.framebufferColorRange) s = 1.0f;
    context()->gl.enables &= ~kEnableLighting;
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

// The installation protocol by install-state word.
TEST_F(HubValidation, SelectionsKeepTheirEntriesFullInstallationsWriteEverything) {
    ASSERT_TRUE(MakeCurrent());
    DispatchTable& t = context()->immediateTable;
    const HwVertexPathEntries entries = {dispCell(&hlxtest::recGlVertex3f), dispCell(&hlxtest::recColor3fvPlain),
                                         dispCell(&hlxtest::recColor3fvMaterial), dispCell(&hwValidateState)};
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
    rec().calls.clear();
    dispImmColor3fv(rgb);
    EXPECT_EQ(rec().calls, std::vector<std::string>{"color plain"});

    auto enable = reinterpret_cast<Gl11Proc_Enable>(context()->immediateTable.cells[kSlot_Enable]);
    auto disable = reinterpret_cast<Gl11Proc_Disable>(context()->immediateTable.cells[kSlot_Disable]);
    enable(GL_LIGHTING);
    enable(GL_COLOR_MATERIAL);
    rec().calls.clear();
    dispImmColor3fv(rgb);
    EXPECT_EQ(rec().calls, std::vector<std::string>{"color material"});
    rec().calls.clear();
    disable(GL_LIGHTING);
    disable(GL_COLOR_MATERIAL);
    EXPECT_EQ(rec().count("colors"), 1u) << "the plain form comes back once";
    rec().calls.clear();
    dispImmColor3fv(rgb);
    EXPECT_EQ(rec().calls, std::vector<std::string>{"color plain"});
}

// Buffer selection by draw buffer, read buffer and the drawable's buffers.
TEST_F(HubValidation, BufferProcsFollowTheDrawAndReadBuffers) {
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
        uint32_t code, bits;
        HwContextProc beginColor;
    };
    const Case cases[] = {
        {GL_FRONT_AND_BACK, 1, 0, 0, &s.back, 1, 5, 0x5, &icdBeginColorBuffersAccess},
        {GL_FRONT_AND_BACK, 1, 1, 1, &s.back, 1, 5, 0x65, &icdBeginColorBuffersAccess},
        {GL_FRONT_AND_BACK, 0, 0, 0, &s.front, 0, 1, 0x1, &icdBeginDrawBufferAccess},
        {GL_FRONT, 1, 0, 0, &s.front, 0, 1, 0x1, &icdBeginDrawBufferAccess},
        {GL_BACK, 1, 1, 0, &s.back, 0, 4, 0x24, &icdBeginDrawAndDepthAccess},
        {GL_BACK, 0, 0, 0, &s.front, 0, 1, 0x1, &icdBeginDrawBufferAccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.draw << " double " << int(c.doubleBuffered));
        context()->drawBuffer = c.draw;
        context()->readBuffer = GL_BACK;
        f.doubleBuffer = c.doubleBuffered;
        f.haveDepth = c.depth;
        f.haveStencil = c.stencil;
        hwPickBufferProcs(context());
        EXPECT_EQ(s.drawSurface, c.surface);
        EXPECT_EQ(context()->drawsBothBuffers, c.both);
        EXPECT_EQ(s.bufferCode, c.code);
        EXPECT_EQ(s.drawBits, c.bits);
        EXPECT_EQ(s.beginColorAccess, c.beginColor);
        EXPECT_EQ(s.drawableDrawSurface, c.surface);
        EXPECT_EQ(s.readCode, 4u);
    }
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
    context()->backend.pickBufferProcs = &CountBufferPick;
    t_bufferPicks = 0;
    rec().calls.clear();
    gcMarkGroup(context(), VALIDATE_DEPTH);
    Validate();
    EXPECT_EQ(t_bufferPicks, 1);
    EXPECT_EQ(rec().calls, (std::vector<std::string>{"check", "group 19", "preValidate", "tail", "emit"}));
    EXPECT_EQ(context()->validation.dirtyGroups2, 0u);
    EXPECT_EQ(context()->validation.pendingEmitGroups2 & 0x1u, 0x1u) << "held until a full emission";
}

namespace {
// Turns one piece of state on or off as its state call does.
using StateSwitch = void (*)(GLContext* c, bool on);
void Cap(GLContext* c, GLenum cap, bool on) {
    auto enable = reinterpret_cast<Gl11Proc_Enable>(c->immediateTable.cells[on ? kSlot_Enable : kSlot_Disable]);
    enable(cap);
}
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
    context()->limits.maxTextureUnits = 4;
    context()->vertexBuffer.positionColorOnly = 0;
    gcMarkGroup(context(), VALIDATE_LINE);
    Validate();
    ASSERT_EQ(context()->vertexBuffer.positionColorOnly, 1u);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.flip(context(), true);
        Validate();
        EXPECT_EQ(context()->vertexBuffer.positionColorOnly, r.flagWhileOn);
        r.flip(context(), false);
        Validate();
        EXPECT_EQ(context()->vertexBuffer.positionColorOnly, 1u);
    }
}
