// Tables, detection and children: not built yet; no children are reported.
#include "miniport/avlib/tables.h"

#include "miniport/avlib/context.h"

uint32_t AvStartTables(AVLibContext*) { return kAvNotStarted; }
void AVLibDetectHardware(AVLibContext*) {}
uint32_t AVLibGetChildDescriptor(void*, void*, uint32_t*, uint8_t*, uint32_t*) { return 1248; }
