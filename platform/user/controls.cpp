// The control classes: their registration as system classes.
#include "platform/user/controls.h"

namespace platform {
void RegisterControlClasses() {}
}  // namespace platform
