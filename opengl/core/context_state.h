// Lifetime of the generic GL state inside a GLContext: the allocations made
// while the context is built, the defaults written at its first
// make-current, and the release at destruction.
#pragma once

struct GLContext;

// Allocates the per-context arrays and installs the default procedures.
// False when an allocation fails; what was allocated is freed again.
bool gcCreateContextState(GLContext* context);
// Placeholder strings, the extension string and the GL defaults.
void gcInitContextState(GLContext* context);
// The per-application cap: when the process's executable is one that keeps
// the extension string in a fixed buffer, sets the process's short-string
// flag and cuts `extensionString` to that application's cap.
void gcApplyApplicationCap(char* extensionString);
// Puts the stored colours into framebuffer units (lit and raster colours,
// light and light-model colours, material emission).
void gcRescaleStateColors(GLContext* context);
// Frees what gcCreateContextState allocated; safe on a partly built state.
void gcFreeContextState(GLContext* context);
