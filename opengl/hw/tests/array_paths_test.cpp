// The Gen2 and Gen3 back-end tables as the shipped driver has them before
// the generations' vertex buffers exist: their array cells stand where the
// generic draws forward to before checking, and where a hardware dispatch
// sends an application's draws directly, so each cell keeps the draw's own
// rules (the glBegin/glEnd rule, then count, mode and type) and then draws
// nothing.
#include <gtest/gtest.h>

#include "opengl/core/errors.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/gen2/gen2_arrays.h"
#include "opengl/gen3/gen3_arrays.h"

namespace {

// These two are bare indexes into `cells`, with no `kSlot_` name to tie them to the table. If the
// table's layout shifts they must move with it, or the casts below call some other entry with the
// wrong signature.
constexpr uint32_t kSlotMultiDrawArrays = 487, kSlotMultiDrawElements = 488;

// Two primitives of three vertices, starting at 0 and 3. The arrays hold two entries each, so 2 is
// the largest `primcount` a row may pass.
const GLint kFirsts[] = {0, 3};
const GLsizei kCounts[] = {3, 3};
const GLubyte kIndices[] = {0, 1, 2};
// Both primitives share the same three index bytes. That is enough for every `type` the rows pass,
// wider ones included, because the cells under test draw nothing and so fetch no indices.
const GLvoid* const kIndexLists[] = {kIndices, kIndices};

// Calls through a back-end table's array cells.
void DrawArrays(const DispatchTable& t, GLenum mode, GLint first, GLsizei count) {
    // Cells are stored untyped, so the cast has to name the entry's exact signature. Calling the
    // cell straight from `t` leaves the context's own dispatch out of the test.
    reinterpret_cast<Gl11Proc_DrawArrays>(t.cells[kSlot_DrawArrays])(mode, first, count);
}
void DrawElements(const DispatchTable& t, GLenum mode, GLsizei count, GLenum type) {
    reinterpret_cast<Gl11Proc_DrawElements>(t.cells[kSlot_DrawElements])(mode, count, type, kIndices);
}
void ArrayElement(const DispatchTable& t, GLint i) {
    reinterpret_cast<Gl11Proc_ArrayElement>(t.cells[kSlot_ArrayElement])(i);
}
void MultiDrawArrays(const DispatchTable& t, GLenum mode, GLsizei primcount) {
    using Proc = void (*)(GLenum, const GLint*, const GLsizei*, GLsizei);
    reinterpret_cast<Proc>(t.cells[kSlotMultiDrawArrays])(mode, kFirsts, kCounts, primcount);
}
// `type` comes before `primcount` here, while the GL entry takes the index lists between them.
void MultiDrawElements(const DispatchTable& t, GLenum mode, GLenum type, GLsizei primcount) {
    using Proc = void (*)(GLenum, const GLsizei*, GLenum, const GLvoid* const*, GLsizei);
    reinterpret_cast<Proc>(t.cells[kSlotMultiDrawElements])(mode, kCounts, type, kIndexLists, primcount);
}

using Call = void (*)(const DispatchTable& t);

}  // namespace

TEST(InterimArrayEmitters, CheckTheDrawsArgumentsAndKeepTheBeginRule) {
    struct Row {
        const char* name;
        bool inside;  // between glBegin and glEnd
        // A plain function pointer, so the lambdas in the rows must capture nothing and get the
        // table as their argument.
        Call call;
        // The one error the call should leave, 0 for none.
        GLenum error;
    };
    // Rows with two bad arguments pin the order of the checks. Mode `GL_POLYGON + 1` with count -1
    // must give `GL_INVALID_VALUE`; checking mode first would give `GL_INVALID_ENUM`.
    const Row rows[] = {
        {"arrays", false, [](const DispatchTable& t) { DrawArrays(t, GL_TRIANGLES, 0, 3); }, 0},
        {"arrays, negative first", false, [](const DispatchTable& t) { DrawArrays(t, GL_TRIANGLES, -1, 3); },
         GL_INVALID_VALUE},
        {"arrays, negative count", false, [](const DispatchTable& t) { DrawArrays(t, GL_TRIANGLES, 0, -1); },
         GL_INVALID_VALUE},
        {"arrays, mode past GL_POLYGON", false, [](const DispatchTable& t) { DrawArrays(t, GL_POLYGON + 1, 0, 3); },
         GL_INVALID_ENUM},
        {"arrays, count before mode", false, [](const DispatchTable& t) { DrawArrays(t, GL_POLYGON + 1, 0, -1); },
         GL_INVALID_VALUE},
        {"arrays inside", true, [](const DispatchTable& t) { DrawArrays(t, GL_TRIANGLES, 0, 3); }, GL_INVALID_OPERATION},
        {"elements of every index type", false,
         [](const DispatchTable& t) {
             // One row makes three draws before the error is read, so all three types must be
             // accepted for it to pass.
             for (GLenum type : {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT}) DrawElements(t, GL_POLYGON, 3, type);
         },
         0},
        {"elements of floats", false, [](const DispatchTable& t) { DrawElements(t, GL_TRIANGLES, 3, GL_FLOAT); },
         GL_INVALID_ENUM},
        {"elements, count before type", false, [](const DispatchTable& t) { DrawElements(t, GL_TRIANGLES, -3, GL_FLOAT); },
         GL_INVALID_VALUE},
        {"elements inside", true, [](const DispatchTable& t) { DrawElements(t, GL_TRIANGLES, 3, GL_UNSIGNED_BYTE); },
         GL_INVALID_OPERATION},
        {"an element inside", true, [](const DispatchTable& t) { ArrayElement(t, 2); }, 0},
        {"multi-arrays", false, [](const DispatchTable& t) { MultiDrawArrays(t, GL_TRIANGLES, 2); }, 0},
        {"multi-arrays, negative primitive count", false,
         [](const DispatchTable& t) { MultiDrawArrays(t, GL_TRIANGLES, -1); }, GL_INVALID_VALUE},
        {"multi-arrays, mode past GL_POLYGON", false,
         [](const DispatchTable& t) { MultiDrawArrays(t, GL_POLYGON + 1, 2); }, GL_INVALID_ENUM},
        {"multi-elements", false, [](const DispatchTable& t) { MultiDrawElements(t, GL_TRIANGLES, GL_UNSIGNED_BYTE, 2); },
         0},
        {"multi-elements of floats", false,
         [](const DispatchTable& t) { MultiDrawElements(t, GL_TRIANGLES, GL_FLOAT, 2); }, GL_INVALID_ENUM},
        {"multi-elements inside", true,
         [](const DispatchTable& t) { MultiDrawElements(t, GL_TRIANGLES, GL_UNSIGNED_BYTE, 2); }, GL_INVALID_OPERATION},
    };
    struct Generation {
        uint32_t number;
        const DispatchTable* table;
    };
    // Both generations must pass the same rows, so a rule changed in one back end has to change in
    // the other.
    for (const Generation& g : {Generation{2, gen2BackendDispatch()}, Generation{3, gen3BackendDispatch()}}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "Gen" << g.number << ": " << r.name);
            // A new context for each row keeps an error or state left by one row out of the next.
            BareContext c;
            // The state is set by hand, so no glBegin has to run through a table first.
            c->beginState = r.inside ? kBeginInside : kBeginOutsideValid;
            r.call(*g.table);
            // This must come before the error is read, because glGetError is itself illegal
            // between glBegin and glEnd and would not report the draw's error.
            c->beginState = kBeginOutsideValid;
            EXPECT_EQ(gcGetError(), r.error);
        }
    }
}
