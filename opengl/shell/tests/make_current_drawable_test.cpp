#include <gtest/gtest.h>

#include "opengl/core/viewport.h"
#include "opengl/shell/tests/drawable_fixture.h"

namespace {

class MakeCurrentDrawable : public hlxtest::DrawableTest {};

// The biased viewport inside the drawable, then partly left of it: the
// revalidation notices and asks for validation.
TEST_F(MakeCurrentDrawable, ViewportInsideFollowsTheViewport) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    icdRevalidateContext(c);
    EXPECT_EQ(c->viewportInside, 1);
    gcViewport(-10, 0, 640, 480);
    icdRevalidateContext(c);
    EXPECT_EQ(c->viewportInside, 0);
    gcViewport(0, 0, 640, 480);
    icdRevalidateContext(c);
    EXPECT_EQ(c->viewportInside, 1);
}

TEST_F(MakeCurrentDrawable, AccessNestingTellsInnerBrackets) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    ASSERT_EQ(c->enterNesting, &icdEnterNesting);
    EXPECT_FALSE(c->enterNesting(c)) << "the outer begin";
    EXPECT_TRUE(c->enterNesting(c)) << "an inner begin";
    EXPECT_TRUE(c->leaveNesting(c)) << "the outer one is still open";
    EXPECT_FALSE(c->leaveNesting(c)) << "the last end";
    EXPECT_FALSE(c->leaveNesting(c)) << "an end without a begin";
    EXPECT_EQ(c->accessNesting, 0);
}

}  // namespace
