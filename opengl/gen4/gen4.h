// The fourth chip generation: context layout sizes, first initialisation
// stage and the empty procedure.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;

size_t gen4ContextSize();
size_t gen4AuxRecordSize();
void gen4InitContext(GLContext* context);
// setupContext of the generation (every make-current): installs its array hooks.
void gen4SetupContext(GLContext* context);
// The empty procedure: answers its argument.
uintptr_t gen4NullProc(uintptr_t argument);
