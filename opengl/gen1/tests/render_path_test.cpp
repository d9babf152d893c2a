// The first generation's two drawing paths: which state the chip draws
// itself, the entries each path puts into the context's own table, the
// words the validation pass derives for the T&L unit and the array path,
// and the hand-over of a buffered primitive to the host pipeline.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

#include "opengl/dispatch/cell.h"
#include "opengl/gen1/array_draw.h"
#include "opengl/gen1/dispatch_install.h"
#include "opengl/core/enables.h"
#include "opengl/gen1/host_path.h"
#include "opengl/gen1/host_prims.h"
#include "opengl/gen1/tcl_state.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/gen1/validate.h"
#include "opengl/hw/begin_end.h"
#include "opengl/hw/dma_buffer.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/begin_end.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/textures.h"

namespace {

using hlxtest::Gen1Test;

// The extension entries through the driver's procedure lookup.
void ActiveTexture(GLenum unit) {
    // The lookup returns an untyped procedure, so the cast has to spell out the GL prototype
    // exactly. The entry is looked up again on each call, so no pointer is kept between tests.
    reinterpret_cast<void (*)(GLenum)>(icdLookupProc("glActiveTextureARB"))(unit);
}
void TexImage3D(const void* texel) {
    // Level 0 is a single 1x1x1 RGBA8 texel, so `texel` must point at four readable bytes.
    reinterpret_cast<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)>(
        icdLookupProc("glTexImage3D"))(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
}

// Fixture for the path tests. A test changes GL state, runs Validate() or calls one derivation
// function directly, and then reads the context's own fields and dispatch cells. Most tests undo
// their state themselves, because a table row has to start from the state the row before it left.
class Gen1Path : public Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
    }
    // Reads the context's own immediate table, which the path choice rewrites. Comparing a cell
    // with dispCell() of an entry therefore shows which implementation the next gl* call would
    // reach.
    DispatchProc Cell(uint32_t slot) { return c()->immediateTable.cells[slot]; }
    // Runs the validation a draw would run (triangles: wide points alone
    // would open on the host pipeline).
    void Validate() {
        // The pair sends no vertex, so the tests can read the chosen cells without any geometry
        // being drawn.
        glBegin(GL_TRIANGLES);
        glEnd();
    }
    void BindTexture(GLenum target, GLenum wrapS, GLenum wrapT) {
        // One texel at level 0 is a complete mipmap chain, so the default minification filter,
        // which uses mipmaps, does not make the texture incomplete.
        const uint8_t texel[4] = {255, 255, 255, 255};
        glBindTexture(target, 1);
        if (target == GL_TEXTURE_3D) TexImage3D(texel);
        else glTexImage2D(target, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        // R is not set here and keeps the GL default, GL_REPEAT. A new 3D texture given GL_REPEAT
        // on S therefore starts with matching S and R wraps.
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(wrapS));
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(wrapT));
        // The enable belongs to the active unit, so a caller has to select the unit before this
        // call and have it selected again when it disables the target.
        glEnable(target);
    }
    // Either form of the chip's glBegin counts, since stipples and wide points swap in the special
    // one without leaving the chip. Only the Begin cell is looked at; tests that care about End or
    // the array entries check those themselves.
    bool OnHardwarePath() {
        return Cell(kSlot_Begin) == dispCell(&hwBegin) || Cell(kSlot_Begin) == dispCell(&hwBeginSpecial);
    }
};

// The test issues no draw of its own, so these are the choices that context start-up alone must
// leave in place.
TEST_F(Gen1Path, ContextStartsOnTheHardwarePath) {
    EXPECT_EQ(c()->backend.validateState, &gen1ValidateState);
    EXPECT_EQ(c()->backend.pickVertexProcs, &gen1PickHardwareVertexProcs);
    EXPECT_EQ(Cell(kSlot_Begin), dispCell(&hwBegin));
    EXPECT_EQ(Cell(kSlot_End), dispCell(&hwEnd));
    EXPECT_EQ(Cell(kSlot_Vertex3f), dispCell(&hwVertex3f));
    EXPECT_EQ(Cell(kSlot_EdgeFlag), dispCell(&hwEdgeFlag));
    EXPECT_EQ(Cell(kSlot_DrawArrays), dispCell(&hwDrawArrays));
    EXPECT_EQ(Cell(kSlot_DrawElements), dispCell(&hwDrawElements));
    EXPECT_EQ(b()->hostPathReason, 0);
    EXPECT_EQ(c()->draw.softwarePathNeeded, 0);
    EXPECT_EQ(c()->immediateTable.lockFlag, 0u);
}

TEST_F(Gen1Path, SpecialFormsFollowTheState) {
    struct Row {
        const char* name;
        // Plain function pointers, so the lambdas in the rows cannot capture anything and work on
        // the current context.
        void (*set)();
        void (*reset)();
        // Begin, End and the two array entries are chosen separately. Flat shading swaps End and
        // both array entries but keeps the plain Begin, while colour material swaps End alone.
        bool specialBegin, specialEnd, specialArrays;
    };
    const Row rows[] = {
        {"line stipple", [] { glEnable(GL_LINE_STIPPLE); }, [] { glDisable(GL_LINE_STIPPLE); }, true, false, true},
        {"polygon stipple", [] { glEnable(GL_POLYGON_STIPPLE); }, [] { glDisable(GL_POLYGON_STIPPLE); }, true, true,
         true},
        {"flat shading", [] { glShadeModel(GL_FLAT); }, [] { glShadeModel(GL_SMOOTH); }, false, true, true},
        {"colour material", [] { glEnable(GL_COLOR_MATERIAL); }, [] { glDisable(GL_COLOR_MATERIAL); }, false, true,
         false},
        {"wide points", [] { glPointSize(3.0f); }, [] { glPointSize(1.0f); }, true, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.set();
        // Validation runs with triangles, so the wide-point row shows the special Begin being
        // installed. Opening GL_POINTS in that state goes to the host pipeline instead, as
        // WidePointsOpenOnTheHostPipeline checks.
        Validate();
        EXPECT_EQ(Cell(kSlot_Begin), r.specialBegin ? dispCell(&hwBeginSpecial) : dispCell(&hwBegin));
        EXPECT_EQ(Cell(kSlot_End), r.specialEnd ? dispCell(&hwEndSpecial) : dispCell(&hwEnd));
        EXPECT_EQ(Cell(kSlot_DrawArrays), r.specialArrays ? dispCell(&hwDrawArraysSpecial) : dispCell(&hwDrawArrays));
        EXPECT_EQ(Cell(kSlot_DrawElements),
                  r.specialArrays ? dispCell(&hwDrawElementsSpecial) : dispCell(&hwDrawElements));
        // Undoing the state must bring back the plain entries. This also keeps one row's special
        // forms from satisfying the checks of the next.
        r.reset();
        Validate();
        EXPECT_EQ(Cell(kSlot_Begin), dispCell(&hwBegin));
        EXPECT_EQ(Cell(kSlot_End), dispCell(&hwEnd));
        EXPECT_EQ(Cell(kSlot_DrawArrays), dispCell(&hwDrawArrays));
    }
}

TEST_F(Gen1Path, StateTheChipCannotDrawTakesTheHostPath) {
    // Each row leaves the hardware path; undoing it brings the chip back.
    struct Row {
        const char* name;
        void (*set)();
        void (*reset)();
    };
    const Row rows[] = {
        {"selection", [] { glRenderMode(GL_SELECT); }, [] { glRenderMode(GL_RENDER); }},
        {"feedback", [] { glRenderMode(GL_FEEDBACK); }, [] { glRenderMode(GL_RENDER); }},
        {"fog by coordinate",
         [] {
             // Fog alone stays on the chip, as the fog vector test further down relies on; it is
             // the coordinate source that makes this row a host case.
             glEnable(GL_FOG);
             glFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
         },
         [] {
             glFogi(GL_FOG_COORDINATE_SOURCE, GL_FRAGMENT_DEPTH);
             glDisable(GL_FOG);
         }},
        {"two-sided lighting, faces differ",
         [] {
             // Only the back diffuse colour changes, which is enough to make the faces differ. The
             // reset turns off lighting and leaves this material and the two-side flag set, so the
             // return to the chip also shows that neither counts while unlit.
             const GLfloat red[4] = {1, 0, 0, 1};
             glMaterialfv(GL_BACK, GL_DIFFUSE, red);
             glEnable(GL_LIGHTING);
             glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
         },
         [] { glDisable(GL_LIGHTING); }},
        // Unlit colour sum beside normals for sphere-map generation: no
        // batch format holds both.
        {"colour sum with sphere-map normals",
         [] {
             glEnable(GL_COLOR_SUM_EXT);
             glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
             glEnable(GL_TEXTURE_GEN_S);
         },
         [] {
             // GL_EYE_LINEAR is the GL default for the generation mode, so S generation is left as
             // a new context has it.
             glDisable(GL_TEXTURE_GEN_S);
             glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
             glDisable(GL_COLOR_SUM_EXT);
         }},
        {"q generated on unit 1",
         [] {
             ActiveTexture(GL_TEXTURE1);
             // No texture target is enabled on unit 1, so the Q generation enable by itself has to
             // move the drawing to the host.
             glEnable(GL_TEXTURE_GEN_Q);
             // The active unit is put back because the enables of later rows act on whichever unit
             // is current.
             ActiveTexture(GL_TEXTURE0);
         },
         [] {
             ActiveTexture(GL_TEXTURE1);
             glDisable(GL_TEXTURE_GEN_Q);
             ActiveTexture(GL_TEXTURE0);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.set();
        Validate();
        // A single validation must both notice the state and replace the entries, so the checks
        // follow one Validate() with no second draw in between.
        EXPECT_EQ(Cell(kSlot_Begin), dispCell(&swBegin));
        EXPECT_EQ(Cell(kSlot_End), dispCell(&swEnd));
        EXPECT_EQ(b()->hostPathReason, 1);
        EXPECT_EQ(c()->draw.softwarePathNeeded, 1);
        // The validation procedure changes along with the entries. The next Validate(), after the
        // reset, therefore starts from the host path's procedure, and that has to find the way
        // back to gen1ValidateState.
        EXPECT_EQ(c()->backend.validateState, &hwValidateState);
        r.reset();
        Validate();
        EXPECT_TRUE(OnHardwarePath());
        EXPECT_EQ(b()->hostPathReason, 0);
        EXPECT_EQ(c()->backend.validateState, &gen1ValidateState);
    }
}

// No material is set, so front and back keep GL's equal defaults. This is the counterpart of the
// two-sided row above, where a red back diffuse colour is what forces the host path.
TEST_F(Gen1Path, EqualFacesKeepTwoSidedLightingOnTheChip) {
    glEnable(GL_LIGHTING);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    Validate();
    EXPECT_TRUE(OnHardwarePath());
}

TEST_F(Gen1Path, TexturesTheChipCannotSampleDrawOnTheHostPath) {
    // A border on S alone, and a 3D texture past unit 0, are beyond the
    // chip; a border on both S and T, and a 3D texture on unit 0, are not.
    struct Row {
        const char* name;
        GLenum unit, target, wrapS, wrapT;
        bool host;
    };
    // The rows come in pairs: a texture the host must draw, then a close variant the chip can
    // take. That shows the deciding property is the wrap pair or the unit, not the target itself.
    const Row rows[] = {
        {"border on S only", GL_TEXTURE0, GL_TEXTURE_2D, GL_CLAMP_TO_BORDER, GL_REPEAT, true},
        {"border on S and T", GL_TEXTURE0, GL_TEXTURE_2D, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER, false},
        {"3D texture on unit 1", GL_TEXTURE1, GL_TEXTURE_3D, GL_REPEAT, GL_REPEAT, true},
        {"3D texture on unit 0", GL_TEXTURE0, GL_TEXTURE_3D, GL_REPEAT, GL_REPEAT, false},
    };
    // The chip draws into the back buffer, so the textures get video memory.
    static uint32_t backStorage[16];
    c()->hwValidation.buffers.back = HwSurface{backStorage, 64};
    // The surface was written straight into the context, so the procedures that depend on the
    // buffers have to be picked again by hand before anything validates.
    c()->backend.pickBufferProcs(c());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ActiveTexture(r.unit);
        BindTexture(r.target, r.wrapS, r.wrapT);
        Validate();
        if (r.host) {
            // The switch marks the table: the host entries stay until the
            // chip takes over again.
            EXPECT_EQ(c()->immediateTable.lockFlag, 1u);
            EXPECT_EQ(Cell(kSlot_Begin), dispCell(&swBegin));
            EXPECT_EQ(Cell(kSlot_End), dispCell(&swEnd));
            // An unsuitable texture shows up in useHostRaster, whereas the state rows of the
            // previous path test are checked through hostPathReason.
            EXPECT_EQ(c()->hwValidation.useHostRaster, 1);
        } else {
            EXPECT_TRUE(OnHardwarePath());
            EXPECT_EQ(c()->hwValidation.useHostRaster, 0);
        }
        // The target has to be disabled while the row's unit is still active, since texture
        // enables are kept per unit. Unit 0 is selected only afterwards, for the next row.
        glDisable(r.target);
        ActiveTexture(GL_TEXTURE0);
        Validate();
        // Coming back matters here because the host switch set the table's lock flag: the chip
        // entries must replace the host ones once the texture is gone.
        EXPECT_TRUE(OnHardwarePath());
        EXPECT_EQ(c()->hwValidation.useHostRaster, 0);
    }
}

// A 3D texture on unit 0 whose S and R wraps differ is the host's: a wrap
// change alone (no full validation asked for) moves the drawing there, and
// the matching wrap brings it back.
TEST_F(Gen1Path, ThreeDWrapChangeMovesThePath) {
    static uint32_t backStorage[16];
    c()->hwValidation.buffers.back = HwSurface{backStorage, 64};
    c()->backend.pickBufferProcs(c());
    ActiveTexture(GL_TEXTURE0);
    BindTexture(GL_TEXTURE_3D, GL_REPEAT, GL_REPEAT);
    Validate();
    // The steps below only mean something if the starting point, S and R both repeating, is drawn
    // by the chip.
    ASSERT_TRUE(OnHardwarePath());
    // The steps build on each other. As (S, R) they give (repeat, clamp) host, (clamp, clamp)
    // chip, (repeat, clamp) host and (repeat, repeat) chip. T repeats throughout, so the second
    // step also shows that T may differ from S without leaving the chip.
    struct Step {
        const char* name;
        GLenum pname, wrap;
        bool host;
    } const steps[] = {
        {"R clamped", GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE, true},
        {"S clamped too", GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE, false},
        {"S repeats again", GL_TEXTURE_WRAP_S, GL_REPEAT, true},
        {"R repeats again", GL_TEXTURE_WRAP_R, GL_REPEAT, false},
    };
    for (const Step& k : steps) {
        SCOPED_TRACE(k.name);
        glTexParameteri(GL_TEXTURE_3D, k.pname, GLint(k.wrap));
        Validate();
        EXPECT_EQ(OnHardwarePath(), !k.host);
        EXPECT_EQ(c()->hwValidation.useHostRaster, k.host ? 1 : 0);
        if (k.host) {
            EXPECT_EQ(Cell(kSlot_Begin), dispCell(&swBegin));
        }
    }
    glDisable(GL_TEXTURE_3D);
}

// A sub-image of a resident texture leaves regions to send; the pass
// that sees the change sends them before the chip draws with the texture.
TEST_F(Gen1Path, SubImageOfAResidentTextureIsSentBeforeTheDraw) {
    static uint32_t backStorage[16];
    c()->hwValidation.buffers.back = HwSurface{backStorage, 64};
    c()->backend.pickBufferProcs(c());
    ActiveTexture(GL_TEXTURE0);
    BindTexture(GL_TEXTURE_2D, GL_REPEAT, GL_REPEAT);
    Validate();
    ASSERT_TRUE(OnHardwarePath());
    const TexObject* t = c()->textures.current[0];
    ASSERT_NE(t, nullptr);
    // The texture must already be resident, otherwise the upload below would be a first load
    // rather than an update of changed regions.
    ASSERT_EQ(texResidencyState(t), kResidencyResident);
    const uint8_t texel[4] = {1, 2, 3, 4};
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // glTexSubImage2D only marks the object dirty; the residency state changes back during the
    // validation that follows.
    ASSERT_EQ(texResidencyState(t), kResidencyDirty);
    Validate();
    EXPECT_EQ(texResidencyState(t), kResidencyResident) << "the changed texels were not sent";
    EXPECT_TRUE(OnHardwarePath());
    glDisable(GL_TEXTURE_2D);
}

// The fog vector's sign follows the projection's depth direction: a
// projection turning it round sends the T&L fog again with the sign flipped.
TEST_F(Gen1Path, ProjectionFlipSendsTheFogVectorAgain) {
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogi(GL_FOG_COORDINATE_SOURCE_EXT, GL_FRAGMENT_DEPTH_EXT);
    Validate();
    ASSERT_TRUE(OnHardwarePath());
    // The fog group must already point at the T&L emitter, since that is the procedure the
    // projection change has to run again.
    ASSERT_EQ(c()->validation.groupValidateProcs[VALIDATE_FOG], &gen1TclEmitFog);
    // The starting sign is read rather than assumed, and the matrix is chosen from it so that the
    // depth direction turns round either way.
    const uint8_t before = b()->tcl.fogSign;
    // A perspective projection (m[10] < 0) and one with m[10] >= 0 and m[15] = 0.
    const GLfloat flipped[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, before ? -1.0f : 1.0f, before ? 0.0f : -1.0f,
                                 0, 0, before ? 0.0f : 1.0f, before ? 1.0f : 0.0f};
    // The array is column-major. If the sign was set, m[10] is -1 and m[15] is 1, so depth is
    // negated and w stays 1. If it was clear, m[10] is 1, m[11] is -1 and m[15] is 0, so w becomes
    // -z.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(flipped);
    glMatrixMode(GL_MODELVIEW);
    Validate();
    // No fog call was made since the last validation, so a changed sign can only come from the
    // projection.
    EXPECT_NE(b()->tcl.fogSign, before);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_FOG);
}

TEST_F(Gen1Path, LocalRingNeverReachesTheChip) {
    // Both fields are changed together and put back together, so the test fixes the result for the
    // pair and does not say which one decides.
    c()->dma.fromKernel = 0;
    c()->dma.gpuAddress = kHwLocalDmaAddress;
    // A result of 1 means the host has to draw and 0 that the chip may. The call also records its
    // answer in hostPathReason, so no draw is needed to see it.
    EXPECT_EQ(gen1CheckHardwarePath(c()), 1u);
    EXPECT_EQ(b()->hostPathReason, 1);
    c()->dma.fromKernel = 1;
    c()->dma.gpuAddress = 0x10000;
    EXPECT_EQ(gen1CheckHardwarePath(c()), 0u);
}

TEST_F(Gen1Path, SwitchToHostQueuesTheTransformGroupFirst) {
    std::vector<int>* order = new std::vector<int>;
    // The group procedures are plain function pointers and their lambdas cannot capture, so they
    // reach the vector through this static pointer.
    static std::vector<int>* s_order;
    s_order = order;
    ValidationState& v = c()->validation;
    // With the other procedures null, only the three groups below can be recorded. It also
    // requires null entries to stay out of the queue, since the loop below calls each queued
    // pointer unchecked.
    for (auto& p : v.groupValidateProcs) p = nullptr;
    // The transform procedure is installed last of the three on purpose; it still has to come out
    // first, ahead of line and depth.
    v.groupValidateProcs[VALIDATE_LINE] = [](GLContext*) { s_order->push_back(VALIDATE_LINE); };
    v.groupValidateProcs[VALIDATE_DEPTH] = [](GLContext*) { s_order->push_back(VALIDATE_DEPTH); };
    v.groupValidateProcs[VALIDATE_TRANSFORM] = [](GLContext*) { s_order->push_back(VALIDATE_TRANSFORM); };
    hwInvalidateAllState(c());
    // Runs the queue by hand in queued order, so the recorded list is exactly the order in which a
    // validation would call the groups.
    for (uint32_t i = 0; i < v.pendingValidationCount; ++i) v.pendingValidation[i](c());
    EXPECT_EQ(*order, (std::vector<int>{VALIDATE_TRANSFORM, VALIDATE_LINE, VALIDATE_DEPTH}));
    EXPECT_EQ(v.dirtyGroups2 & kDirtyFullRevalidate, kDirtyFullRevalidate);
    // The next glBegin must validate before it accepts vertices, or it would draw with the state
    // of the path just left.
    EXPECT_EQ(c()->beginState, kBeginNeedsValidation);
    delete order;
    // The queue still holds lambdas that write through s_order, and the vector behind it is gone,
    // so the queue is emptied.
    v.pendingValidationCount = 0;
}

TEST_F(Gen1Path, OutputWordsOfTheTransformUnit) {
    // Bits by hand from the output rules: position and colour (0x9) always,
    // the unit fields 0, 1, 2 and the fourth set's 3 in the second word.
    struct Row {
        const char* name;
        void (*set)();
        // Copied into the context by hand, so the rows can test the projective case without
        // loading a texture matrix.
        uint8_t projective0;
        uint32_t first, second;
    };
    // Each row adds bits to the defaults, 0x9 and 0x32100001. Enabling unit 0 adds 0x80 to the
    // first word, giving 0x89. Making it projective adds 0x4000 there and 0x80000 in the second,
    // giving 0x4089 and 0x32180001. Depth fog changes only the second word, by 0x10, and fog by
    // coordinate also adds 0x20 to the first.
    const Row rows[] = {
        {"defaults", [] {}, 0, 0x9, 0x32100001},
        {"normalise", [] { glEnable(GL_NORMALIZE); }, 0, 0x80000009, 0x32100001},
        {"two-sided lighting",
         [] {
             glEnable(GL_LIGHTING);
             glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
         },
         0, 0x49, 0x32100017},
        {"fog from depth", [] { glEnable(GL_FOG); }, 0, 0x9, 0x32100011},
        {"fog by coordinate",
         [] {
             glEnable(GL_FOG);
             glFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
         },
         0, 0x29, 0x32100011},
        {"unit 0", [] { glEnable(GL_TEXTURE_2D); }, 0, 0x89, 0x32100001},
        {"unit 0 projective", [] { glEnable(GL_TEXTURE_2D); }, 1, 0x4089, 0x32180001},
        {"unit 1 generated",
         [] {
             ActiveTexture(GL_TEXTURE1);
             glEnable(GL_TEXTURE_2D);
             glEnable(GL_TEXTURE_GEN_S);
         },
         0, 0x309, 0x32100001},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Saves the GL state so that each row starts from the defaults. The context's private
        // fields are not covered by this, which is why projectiveTexture and registerDirty are set
        // again for each row.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        r.set();
        b()->projectiveTexture[0] = r.projective0;
        // Cleared so that the equality check below proves the derivation marks the T&L output
        // words and no other register group, even in the defaults row.
        b()->registerDirty = 0;
        gen1DeriveTclOutputs(c());
        EXPECT_EQ(shadow().tclOutput[0], r.first) << std::hex << shadow().tclOutput[0];
        EXPECT_EQ(shadow().tclOutput[1], r.second) << std::hex << shadow().tclOutput[1];
        EXPECT_EQ(b()->registerDirty, gen1dirty::kTclOutput);
        glPopAttrib();
        ActiveTexture(GL_TEXTURE0);
    }
}

TEST_F(Gen1Path, ProjectiveTextureMatrixIsSeenByThePass) {
    glMatrixMode(GL_TEXTURE);
    // In column-major order the 0.5 at index 11 lies in the last row, so the transformed q is 0.5
    // r + q and no longer constant.
    const GLfloat projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 1};
    glLoadMatrixf(projective);
    Validate();
    EXPECT_EQ(b()->projectiveTexture[0], 1);
    // Only the last row counts: a translation is no projection.
    glLoadIdentity();
    // The offsets land in m[12] and m[13], which leaves the last row at (0, 0, 0, 1), so the flag
    // set by the first matrix has to be cleared again.
    glTranslatef(0.5f, 0.25f, 0);
    Validate();
    EXPECT_EQ(b()->projectiveTexture[0], 0);
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(Gen1Path, ArraySourcesGiveTheArrayFormatWord) {
    // Static for two reasons: the lambdas can use the arrays without capturing them, and the
    // client array state keeps the pointers after the lambda returns.
    static const GLfloat v[9] = {};
    static const GLfloat col[9] = {};
    static const GLubyte bytes[12] = {};
    static const GLshort shorts[9] = {};
    struct Row {
        const char* name;
        void (*set)();
        // `words` is the vertex size in 32-bit words. Three position floats and three colour
        // floats make 6, a constant colour counts as four floats and makes 7, and two position
        // floats with a packed byte colour make 3.
        uint32_t format, words;
        // Set for rows whose position cannot be read directly as floats: a null pointer or short
        // components. The short position still counts as three words, so its vertex is 3 + 4 = 7
        // words, like the constant-colour row.
        uint8_t indirect;
    };
    const Row rows[] = {
        {"float position and colour",
         [] {
             glVertexPointer(3, GL_FLOAT, 0, v);
             glColorPointer(3, GL_FLOAT, 0, col);
             glEnableClientState(GL_COLOR_ARRAY);
         },
         0x80000002, 6, 0},
        {"constant colour", [] { glVertexPointer(3, GL_FLOAT, 0, v); }, 0x80000006, 7, 0},
        {"position without storage", [] { glVertexPointer(3, GL_FLOAT, 0, nullptr); }, 0x80000006, 7, 1},
        {"two-component position, byte colour",
         [] {
             glVertexPointer(2, GL_FLOAT, 0, v);
             glColorPointer(4, GL_UNSIGNED_BYTE, 0, bytes);
             glEnableClientState(GL_COLOR_ARRAY);
         },
         0x8, 3, 0},
        {"short position",
         [] {
             glVertexPointer(3, GL_SHORT, 0, shorts);
             glColorPointer(4, GL_FLOAT, 0, col);
             glEnableClientState(GL_COLOR_ARRAY);
         },
         0x80000006, 7, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glEnableClientState(GL_VERTEX_ARRAY);
        r.set();
        // Called directly, so no draw ever reads the arrays; this is what lets the row with a null
        // position pointer run.
        gen1DeriveArraySources(c());
        EXPECT_EQ(b()->arrays.format, r.format) << std::hex << b()->arrays.format;
        EXPECT_EQ(b()->arrays.vertexSize, r.words);
        EXPECT_EQ(b()->arrays.fastPath, r.indirect ? 0 : 1);
        // The list starts at the position and ends at the colour.
        const AttribArrayRecord* first = c()->vertexBuffer.clientList;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->slot, kHwSlotPosition);
        ASSERT_NE(first->next, nullptr);
        // The colour record is in the list even when the colour array is disabled, so the constant
        // colour takes the same place as an array would.
        EXPECT_EQ(first->next->slot, kHwSlotColor);
        EXPECT_EQ(first->next->next, nullptr);
        // Both arrays are switched off so that a row which does not enable the colour array really
        // tests the constant colour.
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
}

TEST_F(Gen1Path, EmitterChoiceOfTheHostPrimitives) {
    struct Row {
        const char* name;
        void (*set)();
        uint32_t set_, index;
    };
    // The expected index is built from bits. A 3D texture on unit 0 alone gives 0x14, and enabling
    // unit 1 as well gives 0x1C, so unit 1 adds 0x8. Outlines, two-sided lighting and smooth
    // points leave the fast set and expect index 0.
    const Row rows[] = {
        {"defaults", [] {}, kGen1TablesFast, 0},
        {"fog and unit 0", [] {
             glEnable(GL_FOG);
             glEnable(GL_TEXTURE_2D);
         }, kGen1TablesFast, 0x6},
        {"colour sum, units 0 and 2", [] {
             glEnable(GL_COLOR_SUM_EXT);
             glEnable(GL_TEXTURE_2D);
             ActiveTexture(GL_TEXTURE2);
             glEnable(GL_TEXTURE_2D);
             ActiveTexture(GL_TEXTURE0);
         }, kGen1TablesFast, 0x15},
        {"3D on unit 0 with unit 1", [] {
             glEnable(GL_TEXTURE_3D);
             ActiveTexture(GL_TEXTURE1);
             glEnable(GL_TEXTURE_2D);
             ActiveTexture(GL_TEXTURE0);
         }, kGen1TablesFast, 0x1C},
        {"3D on unit 0 alone", [] { glEnable(GL_TEXTURE_3D); }, kGen1TablesFast, 0x14},
        {"outlines", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, kGen1TablesThird, 0},
        {"two-sided lighting", [] {
             glEnable(GL_LIGHTING);
             glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
         }, kGen1TablesFirst, 0},
        {"smooth points", [] { glEnable(GL_POINT_SMOOTH); }, kGen1TablesFirst, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        r.set();
        // This is a context field that glPopAttrib does not restore, so it is cleared for each row
        // to keep the choice dependent on the GL state alone.
        c()->hwValidation.useHostRaster = 0;
        // The result packs two values: the table set in the upper 32 bits and the index within the
        // set in the lower 32.
        const uint64_t word = gen1PickVertexEmitter(c());
        EXPECT_EQ(word >> 32, r.set_);
        EXPECT_EQ(word & 0xFFFFFFFFu, r.index);
        glPopAttrib();
    }
}

// The fast set goes in by each primitive picker; with a vertex program
// only its in-order table does.
TEST_F(Gen1Path, FastSetTablesWithAndWithoutAVertexProgram) {
    for (const bool program : {false, true}) {
        SCOPED_TRACE(program);
        c()->hwValidation.useHostRaster = 0;
        // The set is written directly instead of being picked from state, so the test covers only
        // how the tables are installed.
        b()->emitterTableSet = kGen1TablesFast;
        // A reference, so the assignment below changes the context's real enable word. Setting the
        // bit by hand avoids having to load a program.
        uint32_t& flags = c()->gl.en.enableFlags2;
        flags = program ? flags | kEnable2VertexProgramAny : flags & ~kEnable2VertexProgramAny;
        // Both entries are cleared so that a table left by the previous pass cannot pass for one
        // installed in this pass.
        c()->sw.batch.sequentialTable[0] = nullptr;
        c()->sw.batch.indexedTable[0] = nullptr;
        gen1PickLineProcs(c());
        EXPECT_EQ(c()->sw.batch.sequentialTable[0], gen1SwDrawProcs);
        // With a vertex program the indexed entry only has to differ from the fast table; what it
        // holds instead is not fixed here.
        EXPECT_EQ(c()->sw.batch.indexedTable[0] == gen1SwDrawIndexedProcs, !program);
    }
    c()->gl.en.enableFlags2 &= ~kEnable2VertexProgramAny;
}

TEST_F(Gen1Path, ClearedEdgeFlagHandsTheBatchToTheHostPipeline) {
    // Outlines are needed because GL uses edge flags only when polygons are drawn as lines or
    // points.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    glBegin(GL_TRIANGLES);
    // The primitive must open on the chip, otherwise there would be no buffered vertices to hand
    // over.
    EXPECT_EQ(Cell(kSlot_Begin), dispCell(&hwBegin));
    glColor3f(0.25f, 0.5f, 0.75f);
    glVertex3f(1, 1, 0);
    glVertex3f(-1, 0, 0.5f);
    // The switch happens in the middle of the primitive, with two vertices already given under an
    // edge flag of true.
    glEdgeFlag(GL_FALSE);
    // Two buffered vertices are the host primitive's first, transformed by
    // the translation (identity projection): clip = object + (1, 2, 3).
    const SwVertexBatch& batch = c()->sw.batch;
    // Asserted rather than expected, because the checks below index the first two vertices.
    ASSERT_EQ(batch.vertexCount, 2u);
    EXPECT_EQ(batch.mode, uint32_t{GL_TRIANGLES});
    const float clip0[4] = {2, 3, 3, 1}, clip1[4] = {0, 2, 3.5f, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(batch.vertices[0].clip[k], clip0[k]) << k;
        EXPECT_FLOAT_EQ(batch.vertices[1].clip[k], clip1[k]) << k;
    }
    EXPECT_FLOAT_EQ(batch.vertices[1].color[2], 0.75f);
    // The first vertex was given before the change, so the hand-over must carry over its own flag
    // and not the new current one.
    EXPECT_NE(batch.vertices[0].flags & kSwFlagEdge, 0u);
    // The primitive stays open across the switch. The application goes on with glVertex and glEnd
    // and never issues a second glBegin, so End must already be the host's entry.
    EXPECT_EQ(c()->beginState, kBeginInside);
    EXPECT_EQ(Cell(kSlot_End), dispCell(&swEnd));
    glVertex3f(0, -1, 0);
    EXPECT_EQ(batch.vertexCount, 3u);
    // The third vertex comes after the change and goes straight into the host batch, so it is the
    // first with the edge flag clear.
    EXPECT_EQ(batch.vertices[2].flags & kSwFlagEdge, 0u);
    glEnd();
    EXPECT_EQ(glGetError(), 0u);
    // The next primitive may go back to the chip.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBegin(GL_TRIANGLES);
    glEnd();
    EXPECT_TRUE(OnHardwarePath());
}

TEST_F(Gen1Path, WidePointsOpenOnTheHostPipeline) {
    glPointSize(4.0f);
    glBegin(GL_POINTS);
    EXPECT_EQ(c()->beginState, kBeginInside);
    // The host entries are installed from inside glBegin itself, because only there is the
    // primitive type known; the same point size with triangles keeps the chip's special Begin.
    EXPECT_EQ(Cell(kSlot_Begin), dispCell(&swBegin));
    glVertex2f(0, 0);
    // The vertex lands directly in the host batch, so this primitive involves no hand-over of
    // buffered vertices, unlike the edge flag case.
    EXPECT_EQ(c()->sw.batch.vertexCount, 1u);
    glEnd();
    EXPECT_EQ(glGetError(), 0u);
}

}  // namespace
