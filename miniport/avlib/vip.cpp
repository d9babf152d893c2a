// VIP host bus: not built yet; requests find no bus.
#include "miniport/avlib/vip.h"

#include "include/avlib.h"
#include "miniport/avlib/context.h"

uint32_t AvStartVip(AVLibContext*) { return kAvNotStarted; }
void AvVipBuildSpdifBuffers(AVLibContext*) {}
uint32_t AVLibVipDirectory(AVLibContext*, void*) { return avlib::kStatusUnsuccessful; }
uint32_t AVLibVipTransport(AVLibContext*, void*) { return avlib::kStatusUnsuccessful; }
