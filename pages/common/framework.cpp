#include "pages/common/framework.h"

namespace pages {
}  // namespace pages
