// The display-list state's lifetime in a context, and the compile routines
// the array draws' compile forms call.
// The list store, commands and executor live in dispatch/dlist/; the
// compile routines of glBegin/glEnd and the array elements still answer as
// for a list that records nothing (dispatch/interim.cpp).
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// Sets up the context's list state: compile fields, optimiser parameters and
// the list name space with its heap (while the context is built).
void dlInitListState(GLContext* context);
// Frees the context's list state (at its destruction).
void dlFreeListState(GLContext* context);

void dlBegin(GLenum mode);
void dlEnd();
// Nothing is raised at compile time; the recorded error is what the list
// raises when it runs.
void dlRecordError(GLenum code);
// Put before the records of a compiled array draw: run between glBegin and
// glEnd, the list raises GL_INVALID_OPERATION and passes over the draw's
// records through its glEnd, as glDrawArrays refuses itself there;
// elsewhere it does nothing.
void dlRecordDrawGuard();
// The compile routine of the element command in `slot` (one of the
// immediate forwarders' slots), with its leading word (unit, stream, count
// or id; 0 for a command without one) and the element's address.
void dlCompileElement(uint32_t slot, uint32_t argument, const void* address);
// A clear ends a frame for the list call cache (the lists called since the
// last clear): it moves the cache from counting to recording to replaying,
// and back to counting after a reset or a share.
void dlAdvanceCallCacheAtClear(GLContext* context);
// Frees the video-memory copies of the packed geometry of the context's lists
// (the host copies stay): their memory may not survive a suspend.
void dlDropVideoMemoryGeometry(GLContext* context);
// Uploads the packed geometry again where a list has no video-memory copy;
// answers the context whose whole hardware state must then go out again
// (the caller hands it to the re-emission), null when none.
GLContext* dlRestoreVideoMemoryGeometry(GLContext* context);
