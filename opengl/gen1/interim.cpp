// The first generation's render-path selection until it is built: with no
// host pipeline to take buffered vertices, the hand-over only restores the
// generic glBegin.
#include "opengl/dispatch/tables.h"
#include "opengl/gen1/render_path.h"
#include "opengl/shell/glcontext.h"

void hwMoveVerticesToSoftwarePipeline(GLContext* context) {
    context->immediateTable.cells[kSlot_Begin] = dispGenericTable.cells[kSlot_Begin];
}
