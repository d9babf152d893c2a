// The stubs of slots 0-335, which the deliverable also exports under their
// GL names (one address per slot, whichever name reached it). The test build
// links the same stubs without the names (tests/gl11_stubs.cpp): its gl*
// functions would stand in for the system library's own.
#include "opengl/dispatch/stub_asm.h"

HLX_STUB_BLOCK(hlxGl11StubBlock, HLX_GL11_FUNCTIONS(HLX_ASM_GL11_EXPORT_STUB_ROW))
