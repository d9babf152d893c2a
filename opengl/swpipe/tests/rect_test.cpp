// glRect: the prologue's checks, the flush before drawing, and the one
// quadrilateral it issues through the context's own immediate table (whose
// winding decides what culling drops).
#include <gtest/gtest.h>

#include <vector>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/swpipe/raster_clip.h"

namespace {

using hlxtest::GlEntryTest;

struct Call {
    char what;  // 'B' begin, 'V' vertex, 'E' end, 'F' flush, 'S' validation
    // For a 'B' entry x carries the primitive mode.
    float x, y;
};
// The table cells and back-end hooks take plain functions with no room for captured state, so the
// recorders share this global log.
std::vector<Call> g_calls;

void RecordBegin(GLenum mode) { g_calls.push_back({'B', static_cast<float>(mode), 0}); }
void RecordVertex(GLfloat x, GLfloat y) { g_calls.push_back({'V', x, y}); }
void RecordEnd() { g_calls.push_back({'E', 0, 0}); }
void RecordFlush(GLContext*) { g_calls.push_back({'F', 0, 0}); }
// Marks the state valid as well as logging the call, so a caller that looks afterwards finds
// nothing pending.
void RecordValidate(GLContext* c) {
    g_calls.push_back({'S', 0, 0});
    c->beginState = kBeginOutsideValid;
}

class Rect : public GlEntryTest {
protected:
    // Has to succeed before a test draws. The recorders go in after Start() has succeeded, and the
    // log is emptied because it is global and could still hold an earlier test's calls.
    bool Ready() {
        if (!Start()) return false;
        DispatchTable& t = c()->immediateTable;
        t.cells[kSlot_InternalBegin] = dispCell(&RecordBegin);
        t.cells[kSlot_Vertex2f] = dispCell(&RecordVertex);
        t.cells[kSlot_End] = dispCell(&RecordEnd);
        c()->backend.flushToFront = &RecordFlush;
        c()->backend.validateState = &RecordValidate;
        g_calls.clear();
        return true;
    }
    // Twice the signed area of the recorded quadrilateral: positive when it
    // winds counter-clockwise.
    static float Winding() {
        std::vector<Call> v;
        for (const Call& c : g_calls)
            if (c.what == 'V') v.push_back(c);
        // The shoelace sum, with the modulo closing the loop from the last corner to the first.
        // Rectangle (0, 0, 1, 1) adds 0 + 1 + 1 + 0 = 2; (1, 0, 0, 1) adds 0 + 0 - 1 - 1 = -2.
        float area = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            const Call& a = v[i];
            const Call& b = v[(i + 1) % v.size()];
            area += a.x * b.y - b.x * a.y;
        }
        return area;
    }
};

struct RectRow {
    const char* form;
    void (*draw)();
    float xa, ya, xb, yb;
};
const GLdouble kDv[2][2] = {{1, 0}, {0, 1}};
const GLfloat kFv[2][2] = {{1, 1}, {0, 0}};
const GLint kIv[2][2] = {{-2, 3}, {4, -5}};
const GLshort kSv[2][2] = {{7, 8}, {9, 10}};
// The coordinates are all exact in float, so the double and integer forms can be compared for
// equality after conversion.
const RectRow kRects[] = {
    {"glRectd", [] { glRectd(0.5, 0.25, 2, 3); }, 0.5f, 0.25f, 2, 3},
    {"glRectdv", [] { glRectdv(kDv[0], kDv[1]); }, 1, 0, 0, 1},
    {"glRectf", [] { glRectf(0, 0, 1, 1); }, 0, 0, 1, 1},
    {"glRectfv", [] { glRectfv(kFv[0], kFv[1]); }, 1, 1, 0, 0},
    {"glRecti", [] { glRecti(3, 4, 5, 6); }, 3, 4, 5, 6},
    {"glRectiv", [] { glRectiv(kIv[0], kIv[1]); }, -2, 3, 4, -5},
    {"glRects", [] { glRects(-1, -2, 1, 2); }, -1, -2, 1, 2},
    {"glRectsv", [] { glRectsv(kSv[0], kSv[1]); }, 7, 8, 9, 10},
};

TEST_F(Rect, EachFormFlushesThenDrawsOneQuadrilateral) {
    ASSERT_TRUE(Ready());
    for (const RectRow& r : kRects) {
        SCOPED_TRACE(r.form);
        g_calls.clear();
        r.draw();
        // One flush, one begin, four vertices and one end make seven; stopping here on a mismatch
        // also keeps the fixed indices below in range.
        ASSERT_EQ(g_calls.size(), 7u);
        EXPECT_EQ(g_calls[0].what, 'F') << "pending drawing is flushed first";
        EXPECT_EQ(g_calls[1].what, 'B');
        EXPECT_EQ(g_calls[1].x, static_cast<float>(GL_QUADS));
        // x changes first, then y, and the corners are not sorted: glRectiv's (-2, 3) and (4, -5)
        // must give (-2, 3), (4, 3), (4, -5), (-2, -5).
        const float corners[4][2] = {{r.xa, r.ya}, {r.xb, r.ya}, {r.xb, r.yb}, {r.xa, r.yb}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g_calls[2 + i].what, 'V');
            EXPECT_EQ(g_calls[2 + i].x, corners[i][0]) << i;
            EXPECT_EQ(g_calls[2 + i].y, corners[i][1]) << i;
        }
        EXPECT_EQ(g_calls[6].what, 'E');
    }
    EXPECT_EQ(glGetError(), 0u);
}

// With identity transforms (0, 0, 1, 1) and (1, 1, 0, 0) wind counter-
// clockwise, so culling GL_FRONT drops them; (1, 0, 0, 1) winds clockwise.
TEST_F(Rect, CornerOrderGivesTheWinding) {
    ASSERT_TRUE(Ready());
    const struct {
        float xa, ya, xb, yb;
        bool counterClockwise;
    } rows[] = {{0, 0, 1, 1, true}, {1, 1, 0, 0, true}, {1, 0, 0, 1, false}};
    for (const auto& r : rows) {
        g_calls.clear();
        glRectf(r.xa, r.ya, r.xb, r.yb);
        EXPECT_EQ(Winding() > 0, r.counterClockwise) << r.xa << "," << r.ya << " " << r.xb << "," << r.yb;
    }
}

TEST_F(Rect, InsideBeginIsRefusedAndPendingStateIsValidatedFirst) {
    ASSERT_TRUE(Ready());
    c()->beginState = kBeginInside;
    glRecti(0, 0, 1, 1);
    // Restored before glGetError, which is itself not allowed between glBegin and glEnd.
    c()->beginState = kBeginOutsideValid;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_TRUE(g_calls.empty()) << "nothing flushed, nothing drawn";

    c()->beginState = kBeginNeedsValidation;
    glRecti(0, 0, 1, 1);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls[0].what, 'S');
    EXPECT_EQ(g_calls[1].what, 'F');
    // RecordValidate sets this value itself; the next test uses a validation that does not, to see
    // whether the drawing code does.
    EXPECT_EQ(c()->beginState, kBeginOutsideValid);
}

// The rectangle proc called with state to validate validates once and
// leaves the state marked valid, so the Begin it issues sees nothing to
// validate. The validation here does not touch the begin state itself.
int g_validations;
uint32_t g_stateAtBegin;
void CountValidation(GLContext*) { ++g_validations; }
void BeginSeesState(GLenum) { g_stateAtBegin = gcCurrentContext()->beginState; }

TEST_F(Rect, TheRectangleProcLeavesTheStateValidated) {
    ASSERT_TRUE(Ready());
    // Set after Ready(), since these replace two of the recorders it installs.
    c()->backend.validateState = &CountValidation;
    c()->immediateTable.cells[kSlot_InternalBegin] = dispCell(&BeginSeesState);
    struct Row {
        uint32_t before;
        int validations;
    };
    for (const Row& r : {Row{kBeginNeedsValidation, 1}, Row{kBeginOutsideValid, 0}}) {
        SCOPED_TRACE(r.before);
        g_validations = 0;
        // Reset for each row, so a Begin that did not run cannot pass on the previous row's value.
        g_stateAtBegin = 0xFFFF;
        c()->beginState = r.before;
        // Called directly and not through a glRect entry point, so the validation counted is the
        // procedure's own: one for a pending state, none for a valid one.
        swDrawRect(c(), 0, 0, 1, 1);
        EXPECT_EQ(g_validations, r.validations);
        EXPECT_EQ(g_stateAtBegin, kBeginOutsideValid);
        EXPECT_EQ(c()->beginState, kBeginOutsideValid);
    }
}

}  // namespace
