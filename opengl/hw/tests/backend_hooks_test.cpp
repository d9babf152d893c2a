// The back-end base as the state code meets it: glBegin/glEnd and the begin
// state, the hooks a generation installs (pointer note, vertex-transform
// re-pick) and the depth range re-applied at make-current.
#include <gtest/gtest.h>

#include "opengl/core/errors.h"
#include "opengl/core/matrix_math.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/hw/array_paths.h"
#include "opengl/hw/begin_end.h"
#include "opengl/swpipe/transform.h"
#include "opengl/tests/recording_array_paths.h"
#include "opengl/tests/recording_swpipe.h"
#include "platform/opengl32/gl_exports.h"

namespace {

constexpr uint16_t kGen1Board = 0x4C40, kGen2Board = 0x4B51, kGen3Board = 0x6B21;

int g_validations = 0;
void CountingValidation(GLContext* c) {
    ++g_validations;
    hwValidateState(c);
}

class BackendHooks : public hlxtest::GlEntryTest {
protected:
    // The hub's entries are the chip's vertex path.
    void BeforeMakeCurrent() override { KeepTheChipsVertexPath(c()); }
    bool StartOn(uint16_t board) {
        fake().deviceId = board;
        fake().caps.deviceIdentity = board;
        return Start();
    }
    // Every state change validated, as a primitive leaves it.
    void Settle() {
        glBegin(GL_TRIANGLES);
        glEnd();
    }
    bool ArraysMarked() { return Marked(VALIDATE_ARRAYS); }
};

const float kFirst[16] = {};
const float kSecond[16] = {};

}  // namespace

// glBegin enters a primitive only from outside one, validating pending state
// first (also for a mode it then refuses); glEnd leaves only from inside. A
// refused call changes nothing else and keeps an earlier error.
TEST_F(BackendHooks, BeginAndEndFollowTheBeginState) {
    enum From { kValid, kPending, kInside };
    struct Row {
        const char* name;
        From from;
        void (*call)();
        GLenum error;
        uint32_t beginState;  // afterwards
        int validations;
    };
    const Row rows[] = {
        {"begin with state valid", kValid, [] { glBegin(GL_TRIANGLES); }, 0, kBeginInside, 0},
        {"begin with validation pending", kPending, [] { glBegin(GL_POLYGON); }, 0, kBeginInside, 1},
        {"begin inside", kInside, [] { glBegin(GL_TRIANGLES); }, GL_INVALID_OPERATION, kBeginInside, 0},
        {"begin past GL_POLYGON", kPending, [] { glBegin(GL_POLYGON + 1); }, GL_INVALID_ENUM, kBeginOutsideValid, 1},
        {"end inside", kInside, [] { glEnd(); }, 0, kBeginOutsideValid, 0},
        {"end with state valid", kValid, [] { glEnd(); }, GL_INVALID_OPERATION, kBeginOutsideValid, 0},
        {"end with validation pending", kPending, [] { glEnd(); }, GL_INVALID_OPERATION, kBeginNeedsValidation, 0},
    };
    ASSERT_TRUE(Start());
    c()->backend.validateState = &CountingValidation;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Settle();
        if (r.from == kPending) glDepthFunc(c()->gl.depthFunction == GL_ALWAYS ? GL_LESS : GL_ALWAYS);
        ASSERT_EQ(glGetError(), 0u);
        if (r.from == kInside) glBegin(GL_TRIANGLES);
        g_validations = 0;
        r.call();
        EXPECT_EQ(c()->beginState, r.beginState);
        EXPECT_EQ(g_validations, r.validations);
        if (r.validations) { EXPECT_FALSE(Marked(VALIDATE_DEPTH)) << "the pass ran to its end"; }
        if (r.error) {
            if (c()->beginState == kBeginInside) glEnd();
            glLineWidth(-1);  // a later error must not replace the first
        }
        if (c()->beginState == kBeginInside) glEnd();
        EXPECT_EQ(glGetError(), r.error);
    }
}

TEST_F(BackendHooks, GlGetErrorInsideAPrimitiveAnswersZeroAndKeepsThePendingError) {
    ASSERT_TRUE(Start());
    glLineWidth(-1);
    glBegin(GL_TRIANGLES);
    EXPECT_EQ(glGetError(), 0u);
    glEnd();
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
    glBegin(GL_TRIANGLES);
    EXPECT_EQ(glGetError(), 0u);
    glEnd();
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION) << "asking inside was itself the error";
}

// The second and later generations keep attribute records of their own and
// take the pointer note; the first re-binds. Every generation gets the hub's
// vertex-transform re-pick.
struct GenerationRow {
    uint16_t board;
    uint32_t generation;
    bool notes;
};
class HooksByGeneration : public BackendHooks, public testing::WithParamInterface<GenerationRow> {};

TEST_P(HooksByGeneration, MakeCurrentInstallsTheGenerationsHooks) {
    const GenerationRow& r = GetParam();
    ASSERT_TRUE(StartOn(r.board));
    ASSERT_EQ(c()->generation, r.generation);
    EXPECT_EQ(c()->draw.noteArrayPointer != nullptr, r.notes);
    if (r.notes) { EXPECT_EQ(c()->draw.noteArrayPointer, &gcNoteArrayPointer); }
    if (r.generation == 1) {
        // The first generation starts on its hardware path, where the chip
        // transforms; the host path (fog by coordinate) brings the re-pick.
        glEnable(GL_FOG);
        glFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
        glBegin(GL_TRIANGLES);
        glEnd();
    }
    EXPECT_EQ(c()->backend.pickVertexTransformProcs, &swPickTransformProcs);
}

INSTANTIATE_TEST_SUITE_P(Boards, HooksByGeneration,
                         testing::Values(GenerationRow{kGen1Board, 1, false}, GenerationRow{kGen2Board, 2, true},
                                         GenerationRow{kGen3Board, 3, true}));

// Re-pointing an array on the hardware vertex path rewrites the back end's
// attribute record and leaves validation alone; everything else re-binds.
// A recording note stands in the generation's draw word.
TEST_F(BackendHooks, PointerSettersNoteTheAddressOnTheHardwarePath) {
    struct Row {
        const char* name;
        bool hwPath;
        bool softwareNeeded;
        void (*set)(const void* pointer);
        const void* HwAttribPointers::*record;  // null: no note
        bool marks;
    };
    const Row rows[] = {
        {"vertex", true, false, [](const void* p) { glVertexPointer(3, GL_FLOAT, 0, p); },
         &HwAttribPointers::position, false},
        {"normal", true, false, [](const void* p) { glNormalPointer(GL_FLOAT, 0, p); }, &HwAttribPointers::normal,
         false},
        {"colour", true, false, [](const void* p) { glColorPointer(4, GL_FLOAT, 0, p); }, &HwAttribPointers::color,
         false},
        {"vertex in a new layout", true, false, [](const void* p) { glVertexPointer(2, GL_FLOAT, 0, p); },
         &HwAttribPointers::position, true},
        {"secondary colour has no record", true, false,
         [](const void* p) { gcSecondaryColorPointerEXT(3, GL_FLOAT, 0, p); }, nullptr, true},
        {"hardware path off", false, false, [](const void* p) { glVertexPointer(3, GL_FLOAT, 0, p); }, nullptr,
         true},
        {"software path needed", true, true, [](const void* p) { glVertexPointer(3, GL_FLOAT, 0, p); }, nullptr,
         true},
    };
    ASSERT_TRUE(StartOn(kGen3Board));
    c()->draw.noteArrayPointer = &hwRecordArrayPointer;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        c()->options.hwVertexPathEnabled = 0;
        glVertexPointer(3, GL_FLOAT, 0, kFirst);
        Settle();
        c()->options.hwVertexPathEnabled = r.hwPath ? 1 : 0;
        c()->draw.softwarePathNeeded = r.softwareNeeded ? 1 : 0;
        hwAttribPointers() = HwAttribPointers{};
        r.set(kSecond);
        EXPECT_EQ(hwAttribPointers().calls, r.record ? 1u : 0u);
        if (r.record) { EXPECT_EQ(hwAttribPointers().*r.record, kSecond); }
        EXPECT_EQ(ArraysMarked(), r.marks);
        EXPECT_EQ(c()->beginState, r.marks ? kBeginNeedsValidation : kBeginOutsideValid);
        EXPECT_EQ(glGetError(), 0u);
    }
}

TEST_F(BackendHooks, TextureCoordinateNoteTakesTheClientActiveUnit) {
    ASSERT_TRUE(StartOn(kGen3Board));
    c()->draw.noteArrayPointer = &hwRecordArrayPointer;
    c()->options.hwVertexPathEnabled = 1;
    c()->draw.softwarePathNeeded = 0;
    c()->arrays.clientActiveTexture = 2;
    hwAttribPointers() = HwAttribPointers{};
    glTexCoordPointer(4, GL_FLOAT, 0, kSecond);
    EXPECT_EQ(hwAttribPointers().lastBit, kArrayBitTexCoord);
    EXPECT_EQ(hwAttribPointers().texCoord[2], kSecond);
    EXPECT_EQ(hwAttribPointers().texCoord[0], nullptr);
}

// A matrix change reaches the vertex-transform re-pick at the next
// validation, with the combined matrix already typed.
TEST_F(BackendHooks, ValidationRepicksTheVertexTransformAfterAMatrixChange) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(c()->rasterState.clipTest[0], &swComputeClipCodes) << "make-current validated the fresh matrices";
    c()->backend.pickVertexTransformProcs = &swRecordTransformPick;
    swTransformPickLog() = TransformPickLog{};
    glRotatef(90, 0, 0, 1);
    EXPECT_EQ(swTransformPickLog().calls, 0u) << "nothing until the state is validated";
    glBegin(GL_TRIANGLES);
    glEnd();
    EXPECT_GE(swTransformPickLog().calls, 1u);
    EXPECT_EQ(swTransformPickLog().vertexUnit, 0u);
    EXPECT_EQ(swTransformPickLog().combinedType, MATRIX_AFFINE_XY);
}

// The depth range is applied again at every make-current: a (1, 1) range set
// while the drawable's switch was off starts the deferred stream once it is on.
TEST_F(BackendHooks, MakeCurrentReappliesTheDepthRange) {
    ASSERT_TRUE(Start());
    glDepthRange(1, 1);
    EXPECT_EQ(c()->deferredStreamBytes[0], 0);
    c()->drawable->deferredStreamSwitch = 1;
    ASSERT_TRUE(c()->procs.loseCurrentProc(c(), false));
    current_ = false;
    ASSERT_TRUE(MakeCurrent());
    EXPECT_EQ(c()->deferredStreamBytes[0], 1);
    double range[2] = {};
    platform::SetGlThreadDispatch(c()->currentDispatch);
    glGetDoublev(GL_DEPTH_RANGE, range);
    EXPECT_EQ(range[0], 1.0);
    EXPECT_EQ(range[1], 1.0);
}
