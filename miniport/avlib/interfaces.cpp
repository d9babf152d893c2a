// Interfaces by GUID: not built yet; nothing is answered.
#include "miniport/avlib/interfaces.h"

#include "miniport/avlib/context.h"

uint32_t AVLibQueryInterface(void*, void*) { return kAvInvalidParameter; }
