// What the registry holds when a machine starts: the keys the system itself
// would have written at boot (video device map, adapter device keys, base
// hives), then the configuration's own registry text.
#pragma once

#include "platform/machine/machine.h"

namespace platform {

// Empties the registry and builds it for `config`. MachineInit calls it, so
// every machine starts from a clean registry; open keys of the previous
// machine see ERROR_KEY_DELETED.
void RegistryRebuild(const MachineConfig& config);

// One group of boot-time keys. Rows run in table order, before the
// configuration's registry text, which may override any of them.
using RegistryDefaultsFn = void (*)(const MachineConfig& config);

}  // namespace platform
