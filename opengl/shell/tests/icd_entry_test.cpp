#include <gtest/gtest.h>

#include "opengl/shell/icd_entry.h"
#include "opengl/shell/tests/shell_fixture.h"

using hlxtest::ShellTest;

TEST_F(ShellTest, DeleteAfterProcessDetachSucceedsWithoutWork) {
    ASSERT_TRUE(attach());
    ASSERT_TRUE(detach());
    EXPECT_TRUE(DrvDeleteContext(0x10000));
    EXPECT_TRUE(DrvDeleteContext(0x12345));
}

TEST_F(ShellTest, MakeContextCurrentCellsWorkWithoutAContext) {
    ASSERT_TRUE(attach());
    EXPECT_EQ(icdGetCurrentReadDC(), 0u) << "no read DC before a two-DC make-current";
    EXPECT_FALSE(icdMakeContextCurrent(0, 0, 0x10000));
}
