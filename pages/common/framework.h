// The shell-extension framework every page library is built on.
#pragma once

#include "platform/core/win32.h"

namespace pages {
}  // namespace pages
