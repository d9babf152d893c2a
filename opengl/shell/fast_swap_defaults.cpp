// Until the fast-swap layer is in, submissions carry fast-swap state 0 and the
// state the display driver returns changes nothing. That layer's own
// definitions replace these at link time.
#include "opengl/shell/device.h"

__attribute__((weak)) uint32_t icdFastSwapCurrentState() { return 0; }
__attribute__((weak)) void icdFastSwapApplyState(uint32_t) {}
