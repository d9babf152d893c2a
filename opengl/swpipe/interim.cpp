// The array draws' procedures of the shipped driver.
#include "opengl/swpipe/swpipe.h"

#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/array_draw.h"
#include "opengl/swpipe/sw_vertex.h"

void swPickBatchProcs(GLContext* context) {
    SwPipeState& s = context->sw;
    // The range transform sets the batch's size mask itself, whatever the
    // last glBegin/glEnd left in it.
    for (uint32_t i = 0; i < 5; ++i) {
        s.transformProcs[i] = &swClipTransformRange;
        s.userClipProcs[i] = &swUserClipRangeLater;
    }
    for (uint32_t m = 0; m < kSwModeCount; ++m) {
        s.renderArrayProcs[m][0] = s.renderArrayProcs[m][1] = swRenderArrayProcs[m];
        s.renderIndexedProcs[m][0] = s.renderIndexedProcs[m][1] = swRenderIndexedProcs[m];
    }
}

void swFillPipelineDispatch(DispatchTable& table) {
    table.cells[kSlot_Clear] = dispCell(&swClear);
}
