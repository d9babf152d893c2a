// VIP host bus: not built yet; requests find no bus.
#include "miniport/avlib/vip.h"

#include "include/avlib.h"
#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"

uint32_t AvStartVip(AVLibContext*) { return kAvNotStarted; }
void AvVipBuildSpdifBuffers(AVLibContext*) {}
uint32_t AVLibVipDirectory(AVLibContext*, void*) { return avlib::kStatusUnsuccessful; }
uint32_t AVLibVipTransport(AVLibContext*, void*) { return avlib::kStatusUnsuccessful; }
bool AvVipPresent(const AVLibContext* ctx) {
    return ctx->tables.vipKind == kAvBusVip && (AvReadRegister(ctx, 0xE4) & (1u << 13)) != 0;
}
uint32_t AVLibVipOpen(AVLibContext*, void*) { return avlib::kStatusInvalidParameter; }
uint32_t AVLibVipLock(AVLibContext*, void*) { return avlib::kStatusInvalidParameter; }
