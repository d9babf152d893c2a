// The controller object: a stand-in that enables itself with two controllers.
#include "miniport/hcu/hcu.h"

namespace hlxqm {
uint32_t HcuEnable(LibraryCell* handle, const void*, void*) { return handle ? 2 : 0; }
}
