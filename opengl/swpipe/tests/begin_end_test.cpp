// glBegin and glEnd on the host path: what the option installs, the
// BeginState rules and their errors, validation before a primitive, and
// the switch back to a chip's own path for a primitive that fell back.
#include <gtest/gtest.h>

#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/begin_end.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/swpipe/vertex_entries.h"
#include "opengl/tests/recording_swpipe.h"

namespace {

int g_validations = 0;
void CountingValidation(GLContext* c) {
    ++g_validations;
    hwValidateState(c);
}

class HostBeginEnd : public hlxtest::HostPathTest {
protected:
    void Triangle() {
        GridVertex(0);
        GridVertex(1);
        GridVertex(2);
    }
};

bool IsHostVertexEntry(DispatchProc p) {
    for (auto* e : {&swVertex3fv, &swVertex3fvX87, &swVertex3fvSse, &swVertex3fv3dnow})
        if (p == reinterpret_cast<DispatchProc>(e)) return true;
    return false;
}

}  // namespace

// The private value makes the first validation install the host path's
// glBegin (also at the internal Begin) and glEnd; without it the context's
// table keeps the generic cells.
TEST_F(HostBeginEnd, TheOptionInstallsTheHostPathsBeginAndEnd) {
    ASSERT_TRUE(StartHost(true));
    const DispatchTable& t = context()->immediateTable;
    EXPECT_EQ(t.cells[kSlot_Begin], reinterpret_cast<DispatchProc>(&swBegin));
    EXPECT_EQ(t.cells[kSlot_InternalBegin], reinterpret_cast<DispatchProc>(&swBegin));
    EXPECT_EQ(t.cells[kSlot_End], reinterpret_cast<DispatchProc>(&swEnd));
    EXPECT_TRUE(IsHostVertexEntry(t.cells[kSlot_Vertex3fv]));
    EXPECT_EQ(context()->sw.savedVertexEntries[1], t.cells[kSlot_Vertex3fv]) << "glEnd's copy of the entry";
}

// Without the option, a generation that keeps the chip's vertex path keeps
// the generic cells.
TEST_F(HostBeginEnd, WithoutTheOptionTheGenericCellsStay) {
    platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, privateKey());
    ASSERT_TRUE(Build());
    KeepTheChipsVertexPath(context());
    ASSERT_TRUE(MakeCurrent());
    const DispatchTable& t = context()->immediateTable;
    EXPECT_EQ(t.cells[kSlot_Begin], dispGenericTable.cells[kSlot_Begin]);
    EXPECT_EQ(t.cells[kSlot_InternalBegin], dispGenericTable.cells[kSlot_InternalBegin]);
    EXPECT_EQ(t.cells[kSlot_End], dispGenericTable.cells[kSlot_End]);
}

// Refused calls record their error and change nothing: glBegin(10) leaves
// BeginState 0, a glEnd after it has no primitive to close, and a second
// glBegin inside leaves the open primitive to be drawn by the next glEnd.
TEST_F(HostBeginEnd, ErrorsLeaveThePrimitiveAsItWas) {
    ASSERT_TRUE(StartHost());
    Grid();
    glBegin(10);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(context()->beginState, kBeginOutsideValid);
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));

    glBegin(GL_TRIANGLES);
    GridVertex(0);
    glBegin(GL_POINTS);
    EXPECT_EQ(context()->beginState, kBeginInside);
    GridVertex(1);
    GridVertex(2);
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "the second glBegin's";
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_EQ(drawn()[0].kind, hlxtest::Drawn::kTriangle);
    EXPECT_EQ(context()->beginState, kBeginOutsideValid);
}

TEST_F(HostBeginEnd, EndWithoutVerticesDrawsNothing) {
    ASSERT_TRUE(StartHost());
    Grid();
    for (GLenum mode : {GL_POINTS, GL_LINE_LOOP, GL_POLYGON}) {
        glBegin(mode);
        glEnd();
    }
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(context()->beginState, kBeginOutsideValid);
}

// A state change is validated at the next glBegin, before the primitive opens.
TEST_F(HostBeginEnd, BeginValidatesAStateChangeFirst) {
    ASSERT_TRUE(StartHost());
    Grid();
    glBegin(GL_POINTS);
    glEnd();
    context()->backend.validateState = &CountingValidation;
    g_validations = 0;
    glShadeModel(GL_FLAT);
    ASSERT_EQ(context()->beginState, kBeginNeedsValidation);
    glBegin(GL_TRIANGLES);
    EXPECT_EQ(g_validations, 1);
    EXPECT_EQ(context()->beginState, kBeginInside);
    Record();  // validation re-picked the drawing procs
    Triangle();
    glEnd();
    EXPECT_EQ(drawn().size(), 1u);
    glBegin(GL_TRIANGLES);
    glEnd();
    EXPECT_EQ(g_validations, 1) << "nothing changed since";
}

// Outside glBegin/glEnd a vertex is processed into the same slot and the
// group does not grow.
TEST_F(HostBeginEnd, AVertexOutsideAPrimitiveDoesNotGrowTheGroup) {
    ASSERT_TRUE(StartHost());
    Grid();
    GridVertex(5);
    GridVertex(6);
    EXPECT_EQ(context()->sw.batch.vertexCount, 0u);
    glBegin(GL_POINTS);
    glEnd();
    EXPECT_TRUE(drawn().empty());
}

// A primitive that fell back for its type goes back to the chip's own path
// when the drawable's generation can draw it: lines on the second
// generation; triangles with differing polygon modes stay.
TEST_F(HostBeginEnd, AFallenBackPrimitiveMayGoBack) {
    ASSERT_TRUE(StartHost());
    GLContext* c = context();
    c->drawable->adapter.generation = 2;
    c->gl.polygon.frontMode = GL_LINE;
    c->gl.polygon.backMode = GL_FILL;
    struct Row {
        GLenum mode;
        bool goesBack;
    };
    for (const Row& r : {Row{GL_LINES, true}, Row{GL_TRIANGLES, false}, Row{GL_POINTS, true}}) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode);
        c->sw.primitiveFallback = 1;
        c->backend.validateState = &CountingValidation;
        g_validations = 0;
        glBegin(r.mode);
        EXPECT_EQ(g_validations, r.goesBack ? 1 : 0);
        EXPECT_EQ(c->sw.primitiveFallback, r.goesBack ? 0 : 1);
        EXPECT_EQ(c->beginState, kBeginInside);
        glEnd();
    }
    c->sw.primitiveFallback = 0;
    c->drawable->adapter.generation = 3;
    EXPECT_FALSE(swPrimitiveMayGoBack(c, GL_LINES)) << "the third generation never goes back";
}

// On the first generation a point falls back for sprites only when some
// unit replaces its coordinates: an enabled sprite without replacement is
// an ordinary point the chip draws.
TEST_F(HostBeginEnd, AFirstGenerationPointStaysOnlyForReplacedSpriteCoordinates) {
    ASSERT_TRUE(StartHost());
    GLContext* c = context();
    ASSERT_GE(c->limits.maxTextureUnits, 2u);
    auto glActiveTexture = reinterpret_cast<void (*)(GLenum)>(icdLookupProc("glActiveTexture"));
    ASSERT_NE(glActiveTexture, nullptr);
    c->drawable->adapter.generation = 1;
    struct Row {
        const char* name;
        bool sprites;
        GLint replaceOnUnit1;
        bool goesBack;
    };
    const Row rows[] = {
        {"no sprites", false, GL_FALSE, true},
        {"sprites, no unit replaces", true, GL_FALSE, true},
        {"sprites replacing unit 1's coordinates", true, GL_TRUE, false},
        {"replacement without sprites", false, GL_TRUE, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.sprites) glEnable(GL_POINT_SPRITE);
        else glDisable(GL_POINT_SPRITE);
        glActiveTexture(GL_TEXTURE1);
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, r.replaceOnUnit1);
        glActiveTexture(GL_TEXTURE0);
        ASSERT_EQ(glGetError(), 0u);
        EXPECT_EQ(swPrimitiveMayGoBack(c, GL_POINTS), r.goesBack);
    }
    c->drawable->adapter.generation = 3;
}

// Locked arrays are fetched into the batch once and drawn from there; a
// primitive given between two draws writes its vertices into the same
// slots, so the second draw must fetch the locked range again.
TEST_F(HostBeginEnd, LockedArraysAreNotDrawnFromSlotsAPrimitiveOverwrote) {
    ASSERT_TRUE(StartHost());
    Grid();
    auto glLockArraysEXT = reinterpret_cast<void (*)(GLint, GLsizei)>(icdLookupProc("glLockArraysEXT"));
    auto glUnlockArraysEXT = reinterpret_cast<void (*)()>(icdLookupProc("glUnlockArraysEXT"));
    ASSERT_NE(glLockArraysEXT, nullptr);
    ASSERT_NE(glUnlockArraysEXT, nullptr);
    const GLfloat positions[3][2] = {{0, 0}, {0.5f, 0}, {0, 0.5f}};
    glVertexPointer(2, GL_FLOAT, 0, positions);
    glEnableClientState(GL_VERTEX_ARRAY);
    glLockArraysEXT(0, 3);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ASSERT_EQ(context()->arrays.arrayFlags & ARRAY_FLAG_LOCK_STALE, 0u) << "the first draw filled the batch";
    glBegin(GL_TRIANGLES);
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(-0.25f, -0.5f);
    glVertex2f(-0.5f, -0.25f);
    glEnd();
    const uint32_t draws = swRenderLog().calls;
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(swRenderLog().calls, draws + 1) << "drawn from the batch";
    const SwVertexBatch& b = context()->sw.batch;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.vertices[i].object[0], positions[i][0]);
        EXPECT_EQ(b.vertices[i].object[1], positions[i][1]);
    }
    glUnlockArraysEXT();
    glDisableClientState(GL_VERTEX_ARRAY);
    EXPECT_EQ(glGetError(), 0u);
}
