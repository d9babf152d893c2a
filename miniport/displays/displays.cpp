// The display objects: stand-ins that each enable one display.
#include "miniport/displays/displays.h"

namespace hlxqm {
uint32_t CrtEnable(LibraryCell* handle, const void*, void*) { return handle ? 1 : 0; }
uint32_t LcdEnable(LibraryCell* handle, const void*, void*) { return handle ? 1 : 0; }
uint32_t TvEnable(LibraryCell* handle, const void*, void*) { return handle ? 1 : 0; }
uint32_t DfpEnable(LibraryCell* handle, const void*, void*) { return handle ? 1 : 0; }
}  // namespace hlxqm
