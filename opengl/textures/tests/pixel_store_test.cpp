// glPixelStorei and glPixelStoref through the exports: what each mode
// stores, the float rounding rules, the refusals that change nothing, the
// pixel group they mark, and their cells in the compile table.
#include "opengl/textures/pixel_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/tests/wgl_window_fixture.h"
#include "platform/opengl32/gl_exports.h"

namespace {

class PixelStore : public hlxtest::GlEntryTest {
protected:
    GLint Get(GLenum pname) {
        // An unlikely starting value, so that a query which stores nothing does not pass for a
        // real answer.
        GLint v = -12345;
        glGetIntegerv(pname, &v);
        return v;
    }
    bool SameModes(const PixelStoreModes& a, const PixelStoreModes& b) {
        // Comparing the whole record also catches a change to a mode that the failing call did not
        // name.
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};

}  // namespace

TEST_F(PixelStore, EachModeStoresIntoItsOwnSet) {
    ASSERT_TRUE(Start());
    struct Row {
        GLenum pname;
        GLint param;
        GLint stored;
    };
    // The rows run in order on one context, and the last two overwrite earlier ones: the unpack
    // alignment goes from 2 to 1, and the pack byte swap from 1 back to 0. For the boolean modes
    // any nonzero parameter is stored as 1.
    const Row rows[] = {
        {GL_PACK_SWAP_BYTES, 7, 1},      {GL_PACK_LSB_FIRST, -1, 1},     {GL_PACK_ROW_LENGTH, 11, 11},
        {GL_PACK_SKIP_ROWS, 12, 12},     {GL_PACK_SKIP_PIXELS, 13, 13},  {GL_PACK_ALIGNMENT, 8, 8},
        {GL_PACK_IMAGE_HEIGHT, 14, 14},  {GL_PACK_SKIP_IMAGES, 15, 15},  {GL_UNPACK_SWAP_BYTES, 2, 1},
        {GL_UNPACK_LSB_FIRST, 1, 1},     {GL_UNPACK_ROW_LENGTH, 21, 21}, {GL_UNPACK_SKIP_ROWS, 22, 22},
        {GL_UNPACK_SKIP_PIXELS, 23, 23}, {GL_UNPACK_ALIGNMENT, 2, 2},    {GL_UNPACK_IMAGE_HEIGHT, 24, 24},
        {GL_UNPACK_SKIP_IMAGES, 0, 0},   {GL_UNPACK_ALIGNMENT, 1, 1},    {GL_PACK_SWAP_BYTES, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.pname << " " << std::dec << r.param);
        glPixelStorei(r.pname, r.param);
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
        EXPECT_EQ(Get(r.pname), r.stored);
    }
    // The records are read directly as well, because a setter and a query that mixed up the two
    // sets in the same way would still agree with each other. Pack and unpack were given different
    // row lengths, 11 and 21, to show this.
    const PixelStoreModes& pack = c()->textures.pack;
    const PixelStoreModes& unpack = c()->textures.unpack;
    EXPECT_EQ(pack.rowLength, 11);
    EXPECT_EQ(pack.skipImages, 15);
    EXPECT_EQ(unpack.rowLength, 21);
    EXPECT_EQ(unpack.imageHeight, 24);
    // Still 1 from its own row, although the last row cleared the pack counterpart.
    EXPECT_EQ(unpack.swapBytes, 1);
}

TEST_F(PixelStore, RefusalsKeepEveryModeAndTheFirstError) {
    ASSERT_TRUE(Start());
    // A value other than the default, so the check at the end can tell a refusal that keeps the
    // mode from one that resets it.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 9);
    ASSERT_EQ(glGetError(), GL_NO_ERROR);
    struct Row {
        const char* name;
        void (*call)();
        GLenum error;
    };
    const Row rows[] = {
        {"alignment 3", [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 3); }, GL_INVALID_VALUE},
        {"alignment 0", [] { glPixelStorei(GL_PACK_ALIGNMENT, 0); }, GL_INVALID_VALUE},
        {"alignment 16", [] { glPixelStorei(GL_PACK_ALIGNMENT, 16); }, GL_INVALID_VALUE},
        {"negative row length", [] { glPixelStorei(GL_UNPACK_ROW_LENGTH, -1); }, GL_INVALID_VALUE},
        {"negative skip images", [] { glPixelStorei(GL_PACK_SKIP_IMAGES, -5); }, GL_INVALID_VALUE},
        {"unknown name", [] { glPixelStorei(GL_PIXEL_MAP_I_TO_I, 1); }, GL_INVALID_ENUM},
        {"unknown name as float", [] { glPixelStoref(0x0D06, 1.0f); }, GL_INVALID_ENUM},
        {"alignment 2.5 rounds to 3", [] { glPixelStoref(GL_UNPACK_ALIGNMENT, 2.5f); }, GL_INVALID_VALUE},
        {"row length -0.6 rounds to -1", [] { glPixelStoref(GL_UNPACK_ROW_LENGTH, -0.6f); }, GL_INVALID_VALUE},
        {"row length beyond 32 bits", [] { glPixelStoref(GL_UNPACK_ROW_LENGTH, 3e9f); }, GL_INVALID_VALUE},
        {"skip rows NaN", [] { glPixelStoref(GL_PACK_SKIP_ROWS, std::nanf("")); }, GL_INVALID_VALUE},
        {"image height -1.5 truncates to -1", [] { glPixelStoref(GL_PACK_IMAGE_HEIGHT, -1.5f); },
         GL_INVALID_VALUE},
        {"inside glBegin/glEnd", [] {
             // Alignment 1 is accepted outside a primitive, so the error can only come from the
             // open glBegin. glEnd closes it again before the loop goes on to its own calls.
             glBegin(GL_POINTS);
             glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
             glEnd();
         },
         GL_INVALID_OPERATION},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Copies rather than references, since they must hold the state from before the call.
        const PixelStoreModes pack = c()->textures.pack, unpack = c()->textures.unpack;
        // Marks left by the accepted call above or by an earlier row would make the check on the
        // pixel group fail, so each row starts with validation cleared.
        gcClearValidation(c());
        c()->beginState = kBeginOutsideValid;
        r.call();
        // This raises GL_INVALID_VALUE, so in the rows that expect another error a replaced first
        // error would show.
        glPixelStorei(GL_PACK_ALIGNMENT, 5);  // a later error must not replace the first
        EXPECT_EQ(glGetError(), r.error);
        // Reading the error clears it, and the second refusal must not have been queued behind the
        // first.
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
        EXPECT_TRUE(SameModes(pack, c()->textures.pack));
        EXPECT_TRUE(SameModes(unpack, c()->textures.unpack));
        EXPECT_FALSE(Marked(VALIDATE_PIXEL));
    }
    EXPECT_EQ(Get(GL_UNPACK_ALIGNMENT), 4) << "the default stays";
    EXPECT_EQ(Get(GL_UNPACK_ROW_LENGTH), 9);
}

TEST_F(PixelStore, FloatsRoundHalfAwayFromZeroOrTruncateByMode) {
    ASSERT_TRUE(Start());
    struct Row {
        GLenum pname;
        GLfloat param;
        GLint stored;
    };
    // Alignment, row length, skip rows and skip pixels round; image height and skip images
    // truncate, so 2.9 gives 2 and -0.9 gives an acceptable 0. The booleans test for nonzero,
    // which makes 0.25 and NaN 1 but -0.0 0. The entry 0.49999997 guards against rounding by
    // adding 0.5 in single precision: that sum rounds to 1.0 and would store 1.
    const Row rows[] = {
        {GL_UNPACK_ALIGNMENT, 2.4f, 2},      {GL_PACK_ALIGNMENT, 7.5f, 8},
        {GL_UNPACK_ALIGNMENT, 0.5f, 1},      {GL_UNPACK_ROW_LENGTH, -0.4f, 0},
        {GL_UNPACK_ROW_LENGTH, 2.5f, 3},     {GL_PACK_SKIP_ROWS, 6.49f, 6},
        {GL_PACK_SKIP_PIXELS, 0.5f, 1},      {GL_UNPACK_SKIP_PIXELS, 0.49999997f, 0},
        {GL_UNPACK_IMAGE_HEIGHT, 2.9f, 2},   {GL_PACK_SKIP_IMAGES, 3.99f, 3},
        {GL_UNPACK_SKIP_IMAGES, -0.9f, 0},   {GL_UNPACK_SWAP_BYTES, 0.25f, 1},
        {GL_PACK_LSB_FIRST, -0.0f, 0},       {GL_PACK_SWAP_BYTES, std::nanf(""), 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.pname << " " << r.param);
        glPixelStoref(r.pname, r.param);
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
        EXPECT_EQ(Get(r.pname), r.stored);
    }
}

TEST_F(PixelStore, AnAcceptedChangeMarksThePixelGroupForValidation) {
    ASSERT_TRUE(Start());
    uint32_t runs = 0;
    // The procedure slot takes a plain function, so the lambda cannot capture the local count and
    // reaches it through a static instead. The pointer is assigned separately because a static
    // initialiser runs only once, and a repeated run of the test would keep the address of a dead
    // local.
    static uint32_t* counter;
    counter = &runs;
    ValidationState& v = c()->validation;
    // Installed before the mode changes, so that the entry they list as pending is this counting
    // procedure.
    v.groupValidateProcs[VALIDATE_PIXEL] = [](GLContext*) { ++*counter; };
    gcClearValidation(c());
    c()->beginState = kBeginOutsideValid;
    // Two accepted changes, one through each entry point, must share a single pending entry.
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    glPixelStoref(GL_PACK_SKIP_ROWS, 1.0f);
    EXPECT_TRUE(Marked(VALIDATE_PIXEL));
    EXPECT_EQ(c()->beginState, kBeginNeedsValidation);
    EXPECT_EQ(v.stateChanged, 1);
    ASSERT_EQ(v.pendingValidationCount, 1u) << "the group's procedure is listed once";
    // Calling the listed entry by hand shows that it is the pixel group's procedure and not that
    // of another group.
    v.pendingValidation[0](c());
    EXPECT_EQ(runs, 1u);
}

TEST(PixelStoreCells, TheCompileTableActsAtOnce) {
    struct Row {
        uint32_t slot;
        DispatchProc entry;
    };
    const Row rows[] = {
        {kSlot_PixelStoref, dispCell(&pixPixelStoref)},
        {kSlot_PixelStorei, dispCell(&pixPixelStorei)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slot);
        // Both tables must hold the same function, so a call made while a list compiles takes the
        // same path as one made outside it.
        EXPECT_EQ(dispGenericTable.cells[r.slot], r.entry);
        EXPECT_EQ(dispCompileTable.cells[r.slot], r.entry) << "stored while a list compiles, never recorded";
        EXPECT_TRUE(dispActsAtOnceWhileCompiling(r.slot));
    }
}

// The shipped driver, as an application loads it.
class ShippedPixelStore : public hlxtest::WglWindowTest {};

TEST_F(ShippedPixelStore, AlignmentThreeIsRefused) {
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 3);
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
    // 0 is not a legal alignment, so a 4 afterwards must come from the query.
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
    // Rounding gives 2 where truncation would give 1. Both are legal alignments, so only the value
    // read back, not the error, tells them apart.
    glPixelStoref(GL_UNPACK_ALIGNMENT, 1.6f);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    EXPECT_EQ(alignment, 2);
}
