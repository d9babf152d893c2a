// Generic glVertex forms reach the back end's float-vector entry with their
// arguments converted; the edge flag takes the vertex records' bit form.
#include <gtest/gtest.h>

#include <cstring>

#include "opengl/core/attrib_fetch.h"
#include "opengl/core/errors.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/vertex_entries.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/begin_end.h"
#include "platform/opengl32/gl_exports.h"

namespace {

// What reached the back end: which float-vector form and its floats.
struct Reached {
    // A size of 0 means that no float-vector form was called.
    int size = 0;
    float v[4] = {};
};
// Global because the recorders sit in the dispatch table as plain functions and have no object to
// write to.
Reached g_reached;

// Copies just N floats, since the caller's array need not hold more; the rest keep the zeros of
// the reset.
template <int N>
void RecordVertex(const GLfloat* v) {
    g_reached.size = N;
    std::memcpy(g_reached.v, v, N * sizeof(float));
}

// A bare context whose own table holds the generic entries, with recording
// float-vector forms standing in for the back end's.
class VertexContext : public BareContext {
public:
    VertexContext() {
        table_ = dispGenericTable;
        table_.cells[kSlot_Vertex2fv] = dispCell(&RecordVertex<2>);
        table_.cells[kSlot_Vertex3fv] = dispCell(&RecordVertex<3>);
        table_.cells[kSlot_Vertex4fv] = dispCell(&RecordVertex<4>);
        get()->currentDispatch = &table_;
        get()->backendDispatch = &table_;
        // The thread's earlier table is saved before this one goes in, so the destructor can put
        // it back.
        previous_ = platform::GlThreadDispatch();
        platform::SetGlThreadDispatch(&table_);
    }
    // table_ is destroyed with this object, so the thread must stop pointing at it first.
    ~VertexContext() { platform::SetGlThreadDispatch(previous_); }

private:
    DispatchTable table_;
    const DispatchTable* previous_;
};

TEST(VertexEntries, EveryFormConvertsAndCallsTheFloatVectorForm) {
    struct Row {
        const char* call;
        void (*run)();
        int size;
        float expected[4];
    };
    // Picked for the narrowing to float: 3e38 still fits, 1e-50 underflows to 0, and the int
    // 0x7FFFFFFF below rounds up to 2147483648 because a float keeps 24 significant bits.
    static const GLdouble d[4] = {0.1, -2.5, 3e38, 1e-50};
    static const GLint i[4] = {-7, 0x7FFFFFFF, 3, 4};
    static const GLshort s[4] = {-1, 2, -32768, 32767};
    // Some rows call the exported gl functions, which go through the thread's table, and others
    // the gc entries directly. Both must end in the recorder of their size.
    const Row rows[] = {
        {"2s", [] { glVertex2s(-1, 2); }, 2, {-1, 2}},
        {"2d", [] { glVertex2d(0.1, -2.5); }, 2, {0.1f, -2.5f}},
        {"2dv", [] { gcVertex2dv(d); }, 2, {0.1f, -2.5f}},
        {"2f", [] { glVertex2f(1.5f, -0.0f); }, 2, {1.5f, -0.0f}},
        {"2i", [] { gcVertex2i(-7, 9); }, 2, {-7, 9}},
        {"2iv", [] { glVertex2iv(i); }, 2, {-7, 2147483648.0f}},
        {"2sv", [] { gcVertex2sv(s); }, 2, {-1, 2}},
        {"3d", [] { gcVertex3d(1, 2, 3); }, 3, {1, 2, 3}},
        {"3dv", [] { glVertex3dv(d); }, 3, {0.1f, -2.5f, 3e38f}},
        {"3f", [] { gcVertex3f(4, 5, 6); }, 3, {4, 5, 6}},
        {"3i", [] { glVertex3i(-1, 0, 1); }, 3, {-1, 0, 1}},
        {"3iv", [] { gcVertex3iv(i); }, 3, {-7, 2147483648.0f, 3}},
        {"3s", [] { gcVertex3s(-32768, 0, 32767); }, 3, {-32768, 0, 32767}},
        {"3sv", [] { glVertex3sv(s); }, 3, {-1, 2, -32768}},
        {"4d", [] { glVertex4d(1, 2, 3, 4); }, 4, {1, 2, 3, 4}},
        {"4dv", [] { gcVertex4dv(d); }, 4, {0.1f, -2.5f, 3e38f, 0}},
        {"4f", [] { gcVertex4f(1, 2, 3, 0.5f); }, 4, {1, 2, 3, 0.5f}},
        {"4i", [] { gcVertex4i(1, -2, 3, -4); }, 4, {1, -2, 3, -4}},
        {"4iv", [] { glVertex4iv(i); }, 4, {-7, 2147483648.0f, 3, 4}},
        {"4s", [] { glVertex4s(1, 2, 3, 4); }, 4, {1, 2, 3, 4}},
        {"4sv", [] { gcVertex4sv(s); }, 4, {-1, 2, -32768, 32767}},
    };
    VertexContext context;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        // Reset for each row, so a form that calls nothing fails on its size instead of passing on
        // the last row's values.
        g_reached = Reached{};
        r.run();
        ASSERT_EQ(g_reached.size, r.size);
        for (int k = 0; k < r.size; ++k) EXPECT_EQ(g_reached.v[k], r.expected[k]) << k;
    }
}

TEST(VertexEntries, EveryFormIsInTheGenericTable) {
    // The float-vector forms belong to the back ends; all the others are generic.
    for (uint32_t slot = kSlot_Vertex2d; slot <= kSlot_Vertex4sv; ++slot) {
        SCOPED_TRACE(slot);
        const bool floatVector = slot == kSlot_Vertex2fv || slot == kSlot_Vertex3fv || slot == kSlot_Vertex4fv;
        // Checks both directions: the three float-vector slots must hold the zero entry and every
        // other slot must not.
        EXPECT_EQ(dispGenericTable.cells[slot] == dispZeroEntry(slot), floatVector);
    }
}

TEST(VertexEntries, EdgeFlagTakesTheVertexFlagsBitAndIsLegalInsideBegin) {
    VertexContext context;
    glBegin(GL_POINTS);
    glEdgeFlag(0);
    EXPECT_EQ(context->gl.currentEdgeFlag, 0u);
    glEdgeFlag(1);
    // The flag is stored as the bit the vertex records use, so later code can merge it without
    // converting a boolean.
    EXPECT_EQ(context->gl.currentEdgeFlag, kEdgeFlagBit);
    const GLboolean off = 0, odd = 0x80;
    gcEdgeFlagv(&off);
    EXPECT_EQ(context->gl.currentEdgeFlag, 0u);
    glEdgeFlagv(&odd);
    EXPECT_EQ(context->gl.currentEdgeFlag, kEdgeFlagBit) << "any non-zero low byte";
    glEnd();
    // Both edge flag forms ran between glBegin and glEnd, so an empty pending error shows they are
    // allowed there.
    EXPECT_EQ(context->pendingError, 0u);
}

}  // namespace
