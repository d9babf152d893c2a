// Until the second generation's render path is built: no tessellator state
// to emit, and the regular row stays in place (nothing selects the PN rows).
#include "opengl/gen2/pn_path.h"

void gen2PnStateGroupProc(GLContext*) {}
void gen2SelectRenderPath(GLContext*) {}
