// Reading a PCI function's configuration space: the capability list walk
// shared by adapter detection and the AGP bridge search.
#pragma once

#include <cstdint>

namespace hlxqm {

// Reads `length` bytes at `offset` of one function's configuration space;
// returns the bytes read. `function` is the reader's own handle.
using ConfigRead = uint32_t (*)(void* function, uint32_t offset, void* buffer, uint32_t length);

// Offset of capability `id` in the function's capability list, or 0 when the
// list lacks it or its `size`-byte record would run past configuration space.
// A list that loops or points into the header ends the walk.
uint32_t FindCapability(ConfigRead read, void* function, uint8_t id, uint32_t size);

}  // namespace hlxqm
