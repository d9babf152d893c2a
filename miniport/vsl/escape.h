// The escape entry of the display abstraction layer: the display driver, the
// OpenGL driver and the control-panel pages reach the layer only through it.
#pragma once

#include <cstdint>

#include "include/vsl_escape.h"
#include "miniport/vsl/context.h"

namespace hlxqm {

// Runs one escape function on the context; the VSL status. `bytesReturned`
// (may be null) receives the size of the function's output record, also
// when a check fails; functions with no output store 0.
uint32_t VslEscape(Hvsl* h, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                   uint32_t* bytesReturned);

// A controller an instance may use: its own, or one no instance holds.
bool VslControllerAccessible(const Hvsl* h, uint32_t controller, uint32_t instance);

// The adapter's device key relative to HKEY_LOCAL_MACHINE (how clients open
// it), narrowed to 8-bit text in `out` (256 bytes).
void VslRegistryPath(LibraryCell* handle, char* out);

}  // namespace hlxqm
