// The BackendProcs words the hub owns: stored at a context's first
// make-current, before the chip generation's set-up replaces what it has
// its own form of.
#pragma once

struct GLContext;

// The validation pass, the buffer and depth-test pickers, the host
// pipeline's primitive, fragment and vertex-entry pickers, the packed-record replay, the colour
// procedures and the processor's bounding-box test. With the fast paths off
// the pickers are the host pipeline's.
void hwInstallHubDefaults(GLContext* context);
