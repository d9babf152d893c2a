// The machine configuration file: INI-style [machine] and [display N]
// sections, plus registry sections in registry text (registry_text.h).
// docs/machine-config.md describes every key.
#pragma once

#include <string>

#include "platform/machine/machine.h"

namespace platform {

// Parses configuration text over `base` (null: the built-in default). On
// failure `error` reads "<fileName>:<line>: <what>" and `out` is left as it was.
bool ParseMachineConfig(const std::string& text, const std::string& fileName, MachineConfig* out,
                        std::string* error, const MachineConfig* base = nullptr);
// Reads and parses a file; a directory or an unreadable file is an error naming it.
bool LoadMachineConfigFile(const std::string& path, MachineConfig* out, std::string* error,
                           const MachineConfig* base = nullptr);

}  // namespace platform
