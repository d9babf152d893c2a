// The front-buffer bracket and the hardware-lock drain until the drawable
// buffers and the direct ring exist: no buffer needs preparing, and with no
// shared areas registered the drain is the kernel's flush of the queues.
#include "opengl/shell/front_buffer.h"
#include "opengl/shell/hardware_lock.h"

#include "opengl/shell/device.h"

void icdFrontBufferBeginAccess(DrawablePrivate*) {}
void icdFrontBufferEndAccess(DrawablePrivate*) {}

uint32_t icdReleaseHardwareLock(DeviceRecord* device) {
    if (!device || !device->serviceProcs.flushQueues) return kQsBadRecord;
    return device->serviceProcs.flushQueues(device->primaryDC);
}
