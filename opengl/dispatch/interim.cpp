// The display-list compile routines until the list machinery exists. No list
// can be opened (glNewList is not built), so a compile routine is only ever
// reached outside a compile and records nothing, as the compile path expects; a
// context has no list state to set up or free.
#include "opengl/dispatch/display_lists.h"

void dlInitListState(GLContext*) {}
void dlFreeListState(GLContext*) {}
void dlRecordError(GLenum) {}
void dlAdvanceCallCacheAtClear(GLContext*) {}
void dlDropVideoMemoryGeometry(GLContext*) {}
// With nothing uploaded the context itself re-emits its state.
GLContext* dlRestoreVideoMemoryGeometry(GLContext* context) { return context; }
