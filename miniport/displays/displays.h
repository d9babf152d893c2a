// The display objects' enable functions (one display each).
#pragma once

#include <cstdint>

#include "miniport/core/extension.h"

namespace hlxqm {
uint32_t CrtEnable(LibraryCell* handle, const void* adapterRecord, void* block);
uint32_t LcdEnable(LibraryCell* handle, const void* adapterRecord, void* block);
uint32_t TvEnable(LibraryCell* handle, const void* adapterRecord, void* block);
uint32_t DfpEnable(LibraryCell* handle, const void* adapterRecord, void* block);
}  // namespace hlxqm
