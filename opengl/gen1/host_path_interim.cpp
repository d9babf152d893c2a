// Until the first generation's host-path switch is built: no vertex is
// converted, but the back-end table's glBegin becomes the generic one, as the
// switch leaves it, so the next primitive opens on the host path.
#include "opengl/gen1/host_path.h"

#include "opengl/dispatch/tables.h"
#include "opengl/shell/glcontext.h"

void hwMoveVerticesToSoftwarePipeline(GLContext* context) {
    context->immediateTable.cells[kSlot_Begin] = dispGenericTable.cells[kSlot_Begin];
}
