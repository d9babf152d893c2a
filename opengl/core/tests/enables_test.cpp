// Enable flags: which bit and which validation groups each capability
// switches, what a repeated or refused call leaves, and the capabilities
// with follow-up steps (client arrays, texture units, programs, lighting's
// colour-entry variant, tessellation).
#include "opengl/core/enables.h"

#include <gtest/gtest.h>

#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/state_context.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/hw/begin_end.h"
#include "opengl/shell/tests/context_fixture.h"

using hlxtest::StateContext;

namespace {

// Fills the unused places of a groups list. ExpectMarks looks the list up only for group numbers 0
// to 31, so 0xFF can never match one.
constexpr uint8_t kNo = 0xFF;

// Every capability glEnable takes (client arrays and the occlusion test have their own tests).
struct CapCase {
    GLenum cap;
    // Groups that switching the capability on must mark. Their order is free, because ExpectMarks
    // searches the whole list for each group.
    uint8_t groups[3];
    // Whether the general bit must be set too. It is independent of the groups: GL_AUTO_NORMAL
    // sets it with no group at all, and GL_BLEND marks a group without it.
    bool general;
};
// Some runs of names are represented by two members, such as GL_LIGHT0 and GL_LIGHT7. A row has to
// be off in a fresh context and mark nothing when enabled twice, so GL_DITHER, which starts on,
// and GL_RESCALE_NORMAL, which marks on every call, cannot be rows here.
constexpr CapCase kCaps[] = {
    {GL_ALPHA_TEST, {VALIDATE_ALPHA_TEST, kNo, kNo}, false},
    {GL_BLEND, {VALIDATE_BLEND, kNo, kNo}, false},
    {GL_INDEX_LOGIC_OP, {kNo, kNo, kNo}, true},
    {GL_COLOR_LOGIC_OP, {VALIDATE_BLEND, kNo, kNo}, false},
    {GL_LIGHTING, {VALIDATE_LIGHTING, VALIDATE_MATERIAL, VALIDATE_TRANSFORM}, false},
    {GL_COLOR_MATERIAL, {VALIDATE_LIGHTING, kNo, kNo}, false},
    {GL_POINT_SMOOTH, {VALIDATE_POINT, kNo, kNo}, true},
    {GL_POINT_SPRITE, {VALIDATE_POINT, kNo, kNo}, true},
    {GL_LINE_SMOOTH, {VALIDATE_LINE, kNo, kNo}, true},
    {GL_LINE_STIPPLE, {VALIDATE_LINE, kNo, kNo}, false},
    {GL_POLYGON_SMOOTH, {kNo, kNo, kNo}, true},
    {GL_POLYGON_STIPPLE, {VALIDATE_POLYGON, kNo, kNo}, false},
    {GL_CULL_FACE, {VALIDATE_POLYGON, VALIDATE_CULL, kNo}, false},
    {GL_POLYGON_OFFSET_POINT, {VALIDATE_POINT, kNo, kNo}, true},
    {GL_POLYGON_OFFSET_LINE, {VALIDATE_LINE, kNo, kNo}, true},
    {GL_POLYGON_OFFSET_FILL, {VALIDATE_POLYGON, kNo, kNo}, true},
    {GL_MULTISAMPLE, {VALIDATE_MULTISAMPLE, kNo, kNo}, true},
    {GL_SAMPLE_COVERAGE, {VALIDATE_MULTISAMPLE, kNo, kNo}, true},
    {GL_DEPTH_TEST, {VALIDATE_DEPTH, kNo, kNo}, true},
    {GL_FOG, {VALIDATE_FOG, kNo, kNo}, true},
    {GL_SCISSOR_TEST, {VALIDATE_SCISSOR, kNo, kNo}, true},
    {GL_STENCIL_TEST, {VALIDATE_STENCIL, kNo, kNo}, false},
    {GL_NORMALIZE, {VALIDATE_LIGHTING, kNo, kNo}, true},
    {GL_AUTO_NORMAL, {kNo, kNo, kNo}, true},
    {GL_VERTEX_BLEND_ARB, {VALIDATE_VERTEX_BLEND, kNo, kNo}, true},
    {GL_COLOR_SUM, {VALIDATE_LIGHTING, kNo, kNo}, false},
    {GL_WEIGHT_SUM_UNITY_ARB, {VALIDATE_VERTEX_BLEND, kNo, kNo}, true},
    {GL_PN_TRIANGLES_KVL, {VALIDATE_PN_TRIANGLES, kNo, kNo}, true},
    {GL_VERTEX_PROGRAM_ARB, {VALIDATE_VERTEX_PROGRAM, kNo, kNo}, true},
    {GL_VERTEX_SHADER_EXT, {VALIDATE_VERTEX_PROGRAM, kNo, kNo}, true},
    {GL_FRAGMENT_PROGRAM_KVL, {VALIDATE_FRAGMENT_PROGRAM, kNo, kNo}, true},
    {GL_FRAGMENT_SHADER_KVL, {VALIDATE_FRAGMENT_PROGRAM, kNo, kNo}, true},
    {GL_TEXTURE_GEN_S, {VALIDATE_TEXGEN, kNo, kNo}, false},
    {GL_TEXTURE_GEN_Q, {VALIDATE_TEXGEN, kNo, kNo}, false},
    {GL_TEXTURE_1D, {VALIDATE_TEXTURE, kNo, kNo}, false},
    {GL_TEXTURE_2D, {VALIDATE_TEXTURE, kNo, kNo}, false},
    {GL_TEXTURE_3D, {VALIDATE_TEXTURE, kNo, kNo}, false},
    {GL_TEXTURE_CUBE_MAP, {VALIDATE_LIGHTING, VALIDATE_TEXTURE, kNo}, false},
    {GL_TEXTURE_RECTANGLE_KVL, {VALIDATE_TEXTURE, kNo, kNo}, false},
    {GL_MAP1_COLOR_4, {kNo, kNo, kNo}, true},
    {GL_MAP1_VERTEX_4, {kNo, kNo, kNo}, true},
    {GL_MAP2_COLOR_4, {kNo, kNo, kNo}, true},
    {GL_MAP2_VERTEX_4, {kNo, kNo, kNo}, true},
    {GL_CLIP_PLANE0, {VALIDATE_CLIP_PLANES, kNo, kNo}, true},
    {GL_CLIP_PLANE5, {VALIDATE_CLIP_PLANES, kNo, kNo}, true},
    {GL_LIGHT0, {VALIDATE_LIGHTING, kNo, kNo}, false},
    {GL_LIGHT7, {VALIDATE_LIGHTING, kNo, kNo}, false},
};

// Exactly the listed groups (and the general bit when listed) are dirty.
void ExpectMarks(StateContext& c, const uint8_t (&groups)[3], bool general) {
    // Going through all 32 numbers makes an extra mark fail as surely as a missing one. For
    // GL_CULL_FACE, VALIDATE_POLYGON and VALIDATE_CULL must be marked and the other 30 must not.
    for (uint32_t g = 0; g < 32; ++g) {
        const bool listed = std::find(std::begin(groups), std::end(groups), g) != std::end(groups);
        EXPECT_EQ(c.marked(g), listed) << "group " << g;
    }
    EXPECT_EQ(c.general(), general);
}

}  // namespace

TEST(Enables, EachCapabilitySetsItsBitAndMarksItsGroups) {
    for (const CapCase& row : kCaps) {
        SCOPED_TRACE(testing::Message() << std::hex << row.cap);
        // A new context for each row, so marks and flags left by one capability cannot satisfy or
        // spoil the checks of the next.
        StateContext c;
        // GL_PN_TRIANGLES_KVL is ignored while this option is 0, so its row would stay off without
        // it.
        c->options.optCurvexMode = 1;
        EXPECT_EQ(gcIsEnabled(row.cap), 0);
        gcEnable(row.cap);
        EXPECT_EQ(gcGetError(), 0u);
        EXPECT_EQ(gcIsEnabled(row.cap), 1);
        // Has to come before settle(), which takes away the marks being checked.
        ExpectMarks(c, row.groups, row.general);

        // Asking again for what is already on changes and marks nothing.
        c.settle();
        gcEnable(row.cap);
        // Marking a group sets stateChanged and moves beginState to kBeginNeedsValidation, so both
        // must still be at rest after a repeated call.
        EXPECT_FALSE(c->validation.stateChanged);
        EXPECT_EQ(c->beginState, kBeginOutsideValid);

        gcDisable(row.cap);
        EXPECT_EQ(gcIsEnabled(row.cap), 0);
        // The state was settled before, so this change comes from gcDisable alone. It must show
        // even for rows that list no group, such as GL_POLYGON_SMOOTH.
        EXPECT_TRUE(c->validation.stateChanged);
        EXPECT_EQ(gcGetError(), 0u);
    }
}

// Both calls come before any validation pass. A queue count of 1 shows that the second added no
// entry, and a pending total of 1 that no other group's proc was queued along with blend's.
TEST(Enables, RepeatedBlendQueuesItsProcOnceAndNeverTheGeneralBit) {
    StateContext c;
    gcEnable(GL_BLEND);
    gcEnable(GL_BLEND);
    EXPECT_EQ(c.queued<VALIDATE_BLEND>(), 1u);
    EXPECT_EQ(c->validation.pendingValidationCount, 1u);
    EXPECT_FALSE(c.general());
}

// The exception to the rule that a repeated enable marks nothing: after settle() the flag is
// already on, yet the second call must mark lighting again.
TEST(Enables, RescaleNormalMarksEveryTime) {
    StateContext c;
    gcEnable(GL_RESCALE_NORMAL);
    c.settle();
    gcEnable(GL_RESCALE_NORMAL);
    EXPECT_TRUE(c.marked(VALIDATE_LIGHTING));
}

// Compares the whole GcState byte for byte with a copy taken beforehand, so a stray write to any
// field of it is caught. The refused names include the first ones past the ranges: there are eight
// lights and six clip planes, so GL_LIGHT0 + 8 and GL_CLIP_PLANE0 + 6 are both one too far.
TEST(Enables, RefusedCallsChangeNothingAndKeepTheFirstError) {
    StateContext c;
    std::vector<uint8_t> before(sizeof(GcState));
    std::memcpy(before.data(), &c->gl, sizeof(GcState));
    gcEnable(0x1234);
    gcDisable(GL_LIGHT0 + 8);
    gcEnable(GL_CLIP_PLANE0 + 6);
    EXPECT_EQ(gcIsEnabled(0x1234), 0);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
    EXPECT_EQ(std::memcmp(before.data(), &c->gl, sizeof(GcState)), 0);
    EXPECT_EQ(c->validation.dirtyGroups, 0u);

    // Sets the flag directly, so that blending really is on when gcIsEnabled answers 0 between
    // hwBegin and hwEnd.
    c->gl.enables |= kEnableBlend;
    hwBegin(GL_POINTS);
    gcDisable(GL_BLEND);
    gcEnable(GL_LIGHTING);
    EXPECT_EQ(gcIsEnabled(GL_BLEND), 0) << "inside glBegin/glEnd the answer is GL_FALSE";
    hwEnd();
    // Read only after hwEnd, since gcGetError inside the pair returns 0 and leaves the error
    // pending.
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    // Dithering is on from the start. Blend surviving shows that gcDisable was refused, and the
    // absence of lighting that gcEnable was.
    EXPECT_EQ(c->gl.enables, kEnableDither | kEnableBlend);
}

// Every 16-bit name, and a listed name with a high bit set: glIsEnabled
// takes exactly the capabilities of the enable table and the query-only
// ones, and refuses the rest with GL_INVALID_ENUM.
TEST(Enables, ExactlyTheListedNamesAreAccepted) {
    // A stretch of consecutive names: {GL_LIGHT0, 8} accepts GL_LIGHT0 to GL_LIGHT0 + 7, and
    // {GL_TEXTURE_1D, 2} takes in GL_TEXTURE_2D as well.
    struct Run { GLenum first; uint32_t count; };
    constexpr Run kAccepted[] = {
        {GL_ALPHA_TEST, 1}, {GL_BLEND, 1}, {GL_INDEX_LOGIC_OP, 1}, {GL_COLOR_LOGIC_OP, 1}, {GL_DITHER, 1},
        {GL_LIGHTING, 1}, {GL_COLOR_MATERIAL, 1}, {GL_POINT_SMOOTH, 1}, {GL_POINT_SPRITE, 1}, {GL_LINE_SMOOTH, 1},
        {GL_LINE_STIPPLE, 1}, {GL_POLYGON_SMOOTH, 1}, {GL_POLYGON_STIPPLE, 1}, {GL_CULL_FACE, 1},
        {GL_POLYGON_OFFSET_POINT, 1}, {GL_POLYGON_OFFSET_LINE, 1}, {GL_POLYGON_OFFSET_FILL, 1},
        {GL_MULTISAMPLE, 4}, {GL_DEPTH_TEST, 1}, {GL_FOG, 1}, {GL_SCISSOR_TEST, 1}, {GL_STENCIL_TEST, 1},
        {GL_NORMALIZE, 1}, {GL_AUTO_NORMAL, 1}, {GL_VERTEX_BLEND_ARB, 1}, {GL_COLOR_SUM, 1}, {GL_RESCALE_NORMAL, 1},
        {GL_WEIGHT_SUM_UNITY_ARB, 1}, {GL_PN_TRIANGLES_KVL, 1}, {GL_VERTEX_PROGRAM_ARB, 1},
        {GL_VERTEX_SHADER_EXT, 1}, {GL_FRAGMENT_PROGRAM_KVL, 1}, {GL_FRAGMENT_SHADER_KVL, 1},
        {GL_TEXTURE_GEN_S, 4}, {GL_TEXTURE_1D, 2}, {GL_TEXTURE_3D, 1}, {GL_TEXTURE_CUBE_MAP, 1},
        {GL_TEXTURE_RECTANGLE_KVL, 1}, {GL_MAP1_COLOR_4, 9}, {GL_MAP2_COLOR_4, 9}, {GL_CLIP_PLANE0, 6},
        {GL_LIGHT0, 8}, {GL_OCCLUSION_TEST_HP, 1}, {GL_VERTEX_ARRAY, 6}, {GL_FOG_COORDINATE_ARRAY_EXT, 1},
        {GL_SECONDARY_COLOR_ARRAY_EXT, 1}, {GL_ELEMENT_ARRAY_KVL, 1}, {GL_WEIGHT_ARRAY_ARB, 1},
    };
    // One flag for each 16-bit name, all false until a run sets it, so a name missing from
    // kAccepted is expected to be refused.
    std::vector<bool> listed(0x10000);
    for (const Run& r : kAccepted)
        for (uint32_t i = 0; i < r.count; ++i) listed[r.first + i] = true;
    StateContext c;
    // Reading the error in each round also clears it. Otherwise the first refused name would make
    // every later one look refused.
    for (GLenum name = 0; name < 0x10000; ++name) {
        gcIsEnabled(name);
        if ((gcGetError() == 0) != listed[name]) ADD_FAILURE() << std::hex << "name 0x" << name;
    }
    // Blend's name with bit 16 set. A lookup that cut names to 16 bits would take it for GL_BLEND,
    // which is why the last line also checks that blending stayed off.
    gcIsEnabled(0x10000 | GL_BLEND);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
    gcEnable(0x10000 | GL_BLEND);
    EXPECT_EQ(gcGetError(), GL_INVALID_ENUM);
    EXPECT_EQ(gcIsEnabled(GL_BLEND), 0);
}

// Both conditions are needed: generation 1 fails with the option set, and generation 2 fails
// without it. The unavailable rows must also leave the group unmarked, so an ignored call costs no
// validation.
TEST(Enables, TessellationNeedsALaterChipAndTheOption) {
    struct Row { uint32_t generation; int32_t curvex; bool on; };
    constexpr Row rows[] = {{1, 1, false}, {2, 0, false}, {2, 1, true}, {3, 1, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "gen " << r.generation << " option " << r.curvex);
        StateContext c(r.generation);
        c->options.optCurvexMode = r.curvex;
        gcEnable(GL_PN_TRIANGLES_KVL);
        EXPECT_EQ(gcGetError(), 0u) << "an unavailable capability is ignored, not refused";
        EXPECT_EQ(gcIsEnabled(GL_PN_TRIANGLES_KVL), r.on);
        EXPECT_EQ(c.marked(VALIDATE_PN_TRIANGLES), r.on);
        // Switching off has no condition.
        c->gl.enables |= kEnablePnTriangles;
        // The flag was set by hand just above, so there is something to switch off even in the
        // rows where gcEnable was ignored.
        gcDisable(GL_PN_TRIANGLES_KVL);
        EXPECT_EQ(gcIsEnabled(GL_PN_TRIANGLES_KVL), 0);
    }
}

TEST(Enables, ClientArraysGoThroughTheClientStateEntries) {
    StateContext c;
    gcEnable(GL_VERTEX_ARRAY);
    gcEnable(GL_TEXTURE_COORD_ARRAY);
    // Client arrays have their bits in arrays.enabledArrays, which gcEnable must reach just as
    // gcEnableClientState does.
    EXPECT_EQ(c->arrays.enabledArrays, kArrayBitVertex | kArrayBitTexCoord);
    EXPECT_EQ(gcIsEnabled(GL_VERTEX_ARRAY), 1);
    gcDisable(GL_VERTEX_ARRAY);
    EXPECT_EQ(gcIsEnabled(GL_VERTEX_ARRAY), 0);
    EXPECT_EQ(gcIsEnabled(GL_TEXTURE_COORD_ARRAY), 1);

    // The same effect as glEnableClientState itself.
    StateContext d;
    // These calls act on d, the context made last, while c keeps the result of the gcEnable route
    // for the comparison below.
    gcEnableClientState(GL_VERTEX_ARRAY);
    gcEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gcDisableClientState(GL_VERTEX_ARRAY);
    EXPECT_EQ(c->arrays.enabledArrays, d->arrays.enabledArrays);
    EXPECT_EQ(gcGetError(), 0u);

    // glIsEnabled reads the selected stream and texture unit.
    d->arrays.clientActiveVertexStream = 1;
    // The vertex array's bit is shifted by the selected stream. Only the bit of stream 1 is set
    // here, so an answer of 1 proves that the selection was used.
    d->arrays.enabledArrays = kArrayBitVertex << 1;
    EXPECT_EQ(gcIsEnabled(GL_VERTEX_ARRAY), 1);
    d->arrays.clientActiveTexture = 2;
    EXPECT_EQ(gcIsEnabled(GL_TEXTURE_COORD_ARRAY), 0);
}

// Works on unit 3. Units in use becomes 3 + 1 = 4, the dirty mask becomes 1 << 3 = 8, and the
// unit's enabled word is at index 6, twice its number. Bit 0 of that word stands for any target
// being on, so it clears only when the last one goes off.
TEST(Enables, TextureTargetsKeepTheUnitWords) {
    StateContext c;
    c->gl.en.activeTexture = 3;
    gcEnable(GL_TEXTURE_2D);
    EXPECT_EQ(c->gl.en.textureUnitsInUse, 4u);
    EXPECT_EQ(c->gl.en.textureUnitEnabled[6] & 1, 1u);
    EXPECT_EQ(c->validation.sub.textureUnitsDirty, 1u << 3);
    gcEnable(GL_TEXTURE_CUBE_MAP);
    gcDisable(GL_TEXTURE_2D);
    EXPECT_EQ(c->gl.en.textureUnitEnabled[6] & 1, 1u) << "the cube map is still on";
    gcDisable(GL_TEXTURE_CUBE_MAP);
    EXPECT_EQ(c->gl.en.textureUnitEnabled[6] & 1, 0u);
    EXPECT_EQ(c->gl.en.textureUnitsInUse, 4u) << "units in use never shrink";
    // Unit 0 was never touched, so it must still read as off: target enables belong to the unit
    // that was active when they were set.
    c->gl.en.activeTexture = 0;
    EXPECT_EQ(gcIsEnabled(GL_TEXTURE_2D), 0);
    EXPECT_EQ(c->gl.en.textureEnables[0], 0u);
}

// The shader is switched on first and the program second, so the program has to take over while
// both are on. Switching the program off gives the active place back to the shader, and
// kEnable2VertexProgramAny clears only when both are off.
TEST(Enables, VertexProgramAndShaderHandOverTheActiveProgram) {
    StateContext c;
    const ProgramState& p = c->programs;
    gcEnable(GL_VERTEX_SHADER_EXT);
    EXPECT_EQ(c->gl.en.activeVertexProgram, p.boundVertexShader);
    gcEnable(GL_VERTEX_PROGRAM_ARB);
    EXPECT_EQ(c->gl.en.activeVertexProgram, p.boundVertexProgram);
    EXPECT_EQ(c->validation.sub.vertexProgramDirty, 0xFu);
    gcDisable(GL_VERTEX_PROGRAM_ARB);
    EXPECT_EQ(c->gl.en.activeVertexProgram, p.boundVertexShader);
    EXPECT_TRUE(c->gl.en.enableFlags2 & kEnable2VertexProgramAny);
    gcDisable(GL_VERTEX_SHADER_EXT);
    EXPECT_FALSE(c->gl.en.enableFlags2 & kEnable2VertexProgramAny);
}

TEST(Enables, FragmentProgramCopiesItsPropertyBytes) {
    StateContext c;
    ProgramObject program{};
    program.properties[0] = 1;  // reads the lit colours
    program.properties[2] = 1;  // depth
    // Must be bound before the enable, which is the step that copies the property bytes into
    // enableFlags2.
    c->programs.boundFragmentProgram = &program;
    gcEnable(GL_FRAGMENT_PROGRAM_KVL);
    const uint32_t f = c->gl.en.enableFlags2;
    // The mask covers bits 5 to 11, so the comparison also fails if a bit is set for a property
    // whose byte is zero.
    EXPECT_EQ(f & 0xFE0u, kEnable2FragmentAny | kEnable2FragmentProgram | kEnable2FragmentProperty0 |
                              kEnable2FragmentProperty2 | kEnable2FragmentLitColors);
    EXPECT_TRUE(c.marked(VALIDATE_DEPTH));
    EXPECT_TRUE(c.marked(VALIDATE_LIGHTING));
    EXPECT_EQ(c->gl.lighting.fragmentDirty & 3, 3u);

    // A fragment shader that reads the lit colours keeps bit 6 once the program goes.
    ProgramObject shader{};
    shader.shaderFlag = 1;
    c->programs.boundFragmentShader = &shader;
    gcEnable(GL_FRAGMENT_SHADER_KVL);
    // Drops the marks of both enables, so the checks that follow see only what the disable marks.
    c.settle();
    gcDisable(GL_FRAGMENT_PROGRAM_KVL);
    EXPECT_EQ(c->gl.en.enableFlags2 & 0x1FE0u,
              kEnable2FragmentAny | kEnable2FragmentShader | kEnable2FragmentShaderFlag | kEnable2FragmentLitColors);
    EXPECT_TRUE(c.marked(VALIDATE_DEPTH));
    // The lit colours bit stays set because of the shader, so lighting has nothing to redo. Its
    // mark comes with the next disable, when that bit finally clears.
    EXPECT_FALSE(c.marked(VALIDATE_LIGHTING));
    gcDisable(GL_FRAGMENT_SHADER_KVL);
    EXPECT_EQ(c->gl.en.enableFlags2 & 0x1FE0u, 0u);
    EXPECT_TRUE(c.marked(VALIDATE_LIGHTING));
}

namespace {
std::vector<uint32_t> g_installs;
void RecordInstall(GLContext* context, uint32_t install) {
    // Packs the variant in force at the time of the call and the install argument into one number:
    // variant 1 with install 1 gives 11, variant 0 with install 1 gives 1.
    g_installs.push_back(context->backendDispatch->colorVariant * 10 + install);
}
}  // namespace

// Gen1 on the hardware vertex path swaps its glColor entries while lighting
// or colour material is on, and only when that changes.
TEST(Enables, LightingPicksGen1ColourEntries) {
    StateContext c(1);
    DispatchTable backendTable{};
    // A zeroed table of the test's own, so the variant starts at 0 and the first switch to 1
    // counts as a change.
    c->backendDispatch = &backendTable;
    c->backend.installDispatchExtensions = &RecordInstall;
    c->options.hwVertexPathEnabled = 1;
    c->gl.lightModelTwoSide = 1;
    c->gl.lightModelSeparateSpecular = 1;
    g_installs.clear();

    gcEnable(GL_LIGHTING);
    EXPECT_EQ(c->gl.lighting.lightingPathFlags, kLightingPathTwoSided | kLightingPathSecondaryColor);
    EXPECT_EQ(c->validation.transformDirty, 0x3FFFFu);
    // Lighting has already selected variant 1, so this must install nothing. Likewise, switching
    // lighting off below keeps the variant, because colour material is still on.
    gcEnable(GL_COLOR_MATERIAL);
    EXPECT_EQ(c->gl.lighting.materialDirty, kMaterialDirtyAll);
    EXPECT_EQ(c->gl.lighting.lightDirty[7] & 7, 7u);
    gcDisable(GL_LIGHTING);
    EXPECT_EQ(c->gl.lighting.lightingPathFlags, 0u);
    EXPECT_EQ(c->gl.lighting.frontBackMaterialsEqual, 0);
    gcDisable(GL_COLOR_MATERIAL);
    EXPECT_EQ(g_installs, (std::vector<uint32_t>{11, 1})) << "variant 1 once, back to 0 once";
    EXPECT_EQ(backendTable.colorVariant, 0u);

    // Off the hardware path the table is left alone.
    c->options.hwVertexPathEnabled = 0;
    gcEnable(GL_LIGHTING);
    // Still the two installs from before: enabling lighting added none.
    EXPECT_EQ(g_installs.size(), 2u);
}

// A fresh context through the driver: only dithering is on.
class EnablesOnContext : public hlxtest::ContextTest {};

TEST_F(EnablesOnContext, FreshContextHasOnlyDitherOn) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    ASSERT_NE(context()->drawable->fsaaMode, 4);
    for (const CapCase& row : kCaps)
        EXPECT_EQ(gcIsEnabled(row.cap), 0) << std::hex << row.cap;
    // Client arrays and the occlusion test have no rows in kCaps, so they are asked for here.
    for (GLenum cap : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY, GL_TEXTURE_COORD_ARRAY,
                       GL_EDGE_FLAG_ARRAY, GL_WEIGHT_ARRAY_ARB, GL_OCCLUSION_TEST_HP})
        EXPECT_EQ(gcIsEnabled(cap), 0) << std::hex << cap;
    EXPECT_EQ(gcIsEnabled(GL_DITHER), 1);
    // A refused name also answers 0, so the checks above could not tell it from one that is off.
    // The first error sticks, so this single read covers all the calls.
    EXPECT_EQ(gcGetError(), 0u);
}
