// Until the third generation's hardware vertex submission is built: no
// format key to record, and the regular row stays in place (nothing selects
// the PN rows).
#include "opengl/gen3/pn_path.h"

void gen3EmitVertexFormatBits(GLContext*) {}
void gen3SelectRenderPath(GLContext*) {}
