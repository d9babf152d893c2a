// What the rest of the driver may ask of the immediate-mode capture (the
// per-frame capture of a context's commands into the shared capture
// segment). The capture itself is not built yet: the shipped driver's
// interim (capture_interim.cpp) answers as a capture that is never on.
#pragma once

struct GLContext;

// A clear marks a frame boundary for the capture; nothing when it is off.
void icdQuillUpdateAtClear(GLContext* context);
