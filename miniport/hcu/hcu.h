// The controller object's enable function (one object, two controllers).
#pragma once

#include <cstdint>

#include "miniport/core/extension.h"

namespace hlxqm {
uint32_t HcuEnable(LibraryCell* handle, const void* adapterRecord, void* block);
}
