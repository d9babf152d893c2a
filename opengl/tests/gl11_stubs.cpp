// The stubs of slots 0-335 as the test build links them: the deliverable's
// (dispatch/exported_stubs.cpp) without their exported GL names, which in a
// test program would take the place of the system library's gl* functions.
#include "opengl/dispatch/stub_asm.h"

HLX_STUB_BLOCK(hlxGl11StubBlock, HLX_GL11_FUNCTIONS(HLX_ASM_GL11_STUB_ROW))
