// The host path's buffer records follow the drawable's storage: sizing the
// drawable's buffers makes every context drawing to it pick its buffers
// again before the next primitive, and the drawing picks the surfaces as
// they are then.
#include "opengl/core/errors.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/tests/host_path_fixture.h"

namespace hlxtest {

class DrawableStorage : public HostPathTest {
protected:
    // The context as one of the drawable's bound contexts, as
    // wglMakeCurrent leaves it.
    void Bind(RenderingContextRecord* record) {
        record->glContext = context();
        icdBindContext(record, &context()->drawable->owner->boundContexts);
    }
    void Unbind(RenderingContextRecord* record) {
        icdUnbindContext(record, &context()->drawable->owner->boundContexts);
    }
};

TEST_F(DrawableStorage, SizingTheBuffersMarksTheBoundContextsDrawSurface) {
    ASSERT_TRUE(StartHost());
    RenderingContextRecord record{};
    Bind(&record);
    const GroupBit surface = gcGroupBit(VALIDATE_DRAW_SURFACE);
    for (uint32_t begin : {kBeginOutsideValid, kBeginInside}) {
        SCOPED_TRACE(begin);
        gcClearValidation(context());
        context()->beginState = begin;
        ASSERT_TRUE(icdResizeDrawableBuffers(context()->drawable, 0, 0, 320, 240));
        const uint32_t word = surface.word == 1 ? context()->validation.dirtyGroups : context()->validation.dirtyGroups2;
        EXPECT_NE(word & surface.bit, 0u);
        EXPECT_EQ(context()->beginState, begin == kBeginInside ? kBeginInside : kBeginNeedsValidation)
            << "an open primitive stays open";
    }
    context()->beginState = kBeginOutsideValid;
    Unbind(&record);
}

}  // namespace hlxtest
