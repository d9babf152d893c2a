// Tables, detection and children: not built yet; no children are reported.
#include "miniport/avlib/tables.h"

#include "miniport/avlib/context.h"

uint32_t AvStartTables(AVLibContext*) { return kAvNotStarted; }
void AVLibDetectHardware(AVLibContext*) {}
uint32_t AvDetectFromSupplied(AVLibContext*, const AvSuppliedDetection*, uint32_t* detected) {
    *detected = 0;
    return 0;
}
uint32_t AVLibGetChildDescriptor(void*, void*, uint32_t*, uint8_t*, uint32_t*) { return 1248; }
