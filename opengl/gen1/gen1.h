// The first chip generation's context layout and initialisation (shared by
// the second generation's layout sizes).
#pragma once

#include <cstddef>

struct GLContext;

size_t gen1ContextSize();
size_t gen1TextureHwStateSize();
// First stage: chip limits, float-texture support, the validation procs and
// the window patch list; false when the list could not be allocated.
bool gen1InitContext(GLContext* context);
// Second stage, after the command buffer state exists.
void gen1InitChipFeatures(GLContext* context);
