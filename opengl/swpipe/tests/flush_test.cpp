// glFlush through the generic table: refused inside glBegin/glEnd with
// nothing sent; outside, one submission of what the back end wrote and no
// wait; never recorded in a list.
#include <gtest/gtest.h>

#include "include/kvl_escape.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/swpipe/flush.h"

namespace {

class GenericFlush : public hlxtest::GlEntryTest {
protected:
    void Write(uint32_t words) {
        for (uint32_t i = 0; i < words; ++i) *c()->cb.cursor++ = 0x5E000000u + i;
    }
};

}  // namespace

TEST_F(GenericFlush, SubmitsOnceOutsideBeginEndAndNeverWaits) {
    ASSERT_TRUE(Start());
    fake().clear();
    Write(4);
    Begin();
    glFlush();
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 0u) << "nothing is sent inside glBegin/glEnd";
    End();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));

    fake().clear();
    glFlush();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 1u);
    EXPECT_EQ(fake().count(kQsWaitTimestamp1), 0u) << "a flush does not wait as glFinish does";
}

// The compile table holds the generic routine itself: a flush while a list
// is compiled runs at once and adds nothing to the list.
TEST(GenericFlushCells, CompileTableRunsTheGenericFlush) {
    EXPECT_EQ(dispGenericTable.cells[kSlot_Flush], dispCell(&gcFlush));
    EXPECT_EQ(dispCompileTable.cells[kSlot_Flush], dispCell(&gcFlush));
}
