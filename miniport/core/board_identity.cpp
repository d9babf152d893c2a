#include "miniport/core/board_identity.h"

#include <cstring>

#include "include/kvl_ioctl.h"

namespace hlxqm {

uint32_t QueryPciIds(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    kvl::PciIdRecord r{};
    r.hostVendor = e->f.hostBridgeVendor;
    r.hostDevice = e->f.hostBridgeDevice;
    r.agpVendor = e->f.agpBridgeVendor;
    r.agpDevice = e->f.agpBridgeDevice;
    r.busState = e->f.busCaps.state;
    r.subsystemId = e->f.subSystemId;
    r.subsystemVendor = e->f.subVendorId;
    r.agpWord20 = e->f.memoryClock;
    r.agpWord22 = e->f.engineClock;
    std::memcpy(p->OutputBuffer, &r, sizeof r);
    p->StatusBlock->Information = sizeof r;
    return 0;
}

}  // namespace hlxqm
