// The RQM library reaches the system only through its service table; the
// frame binds that table to the graphics engine.
#include "display/driver/driver.h"
#include "display/driver/swap_clients.h"
#include "display/driver/offscreen.h"
#include "display/rqm/block.h"
#include "display/rqm/rqm_os.h"

#include <cstdint>

namespace hlxq {

uint32_t Ioctl(HANDLE device, uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
               uint32_t* returned) {
    DWORD got = 0;
    uint32_t status = EngDeviceIoControl(device, code, in, inSize, out, outSize, &got);
    if (returned) *returned = got;
    return status;
}

namespace {

DWORD deviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                      DWORD* returned) {
    return EngDeviceIoControl(device, code, in, inSize, out, outSize, returned);
}

void* allocMem(uint32_t flags, uint32_t size, uint32_t tag) {
    return EngAllocMem(flags & 1 ? FL_ZERO_MEMORY : 0, size, tag);
}

// A driver object carries the library's callback and its data; the engine's
// callback unpacks them.
struct DriverObjBinding {
    rqm::RqmDriverObjCallback callback;
    void* userData;
};

BOOL driverObjTrampoline(DRIVEROBJ* obj) {
    auto* binding = static_cast<DriverObjBinding*>(obj->pvObj);
    if (!binding) return TRUE;
    BOOL ok = binding->callback ? binding->callback(binding->userData) : TRUE;
    EngFreeMem(binding);
    return ok;
}

uint32_t createDriverObj(void* userData, rqm::RqmDriverObjCallback callback, uint32_t hdev) {
    auto* binding = static_cast<DriverObjBinding*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(DriverObjBinding), 0));
    if (!binding) return 0;
    *binding = {callback, userData};
    HDRVOBJ h = EngCreateDriverObj(binding, driverObjTrampoline, hdev);
    if (!h) EngFreeMem(binding);
    return h;
}

BOOL deleteDriverObj(uint32_t obj) {
    // Deleting without the callback must still release the binding.
    DRIVEROBJ* d = EngLockDriverObj(obj);
    void* binding = d ? d->pvObj : nullptr;
    if (d) EngUnlockDriverObj(obj);
    BOOL ok = EngDeleteDriverObj(obj, FALSE, FALSE);
    if (ok && binding) EngFreeMem(binding);
    return ok;
}

// The queue's waits hand over a time-out relative to now, in microseconds;
// the engine counts 100-ns units and reads a positive value as a point in
// time (long past), so a slice passed as it stands would never sleep.
BOOL waitEvent(uint32_t event, const int64_t* timeout) {
    constexpr int64_t kLongest = INT64_MAX / 10;
    LARGE_INTEGER t{};
    const bool bounded = timeout && *timeout < kLongest;
    if (bounded) t.QuadPart = -(*timeout > 0 ? *timeout * 10 : 0);
    return EngWaitForSingleObject(Ulong32ToPtr<ENG_EVENT>(event), bounded ? &t : nullptr);
}

BOOL deleteEvent(uint32_t event) { return EngDeleteEvent(Ulong32ToPtr<ENG_EVENT>(event)); }

uint32_t createEvent() {
    PEVENT_ENG event = nullptr;
    return EngCreateEvent(&event) ? PtrToUlong32(event) : 0;
}

int32_t escape(void* pdev, uint32_t code, uint32_t inSize, void* in, uint32_t outSize, void* out) {
    SURFOBJ so{};
    so.dhpdev = pdev;
    return static_cast<int32_t>(DrvEscape(&so, code, inSize, in, outSize, out));
}

// Windows are tracked on the PDEV's primary surface.
WNDOBJ* createWnd(void* pdev, uint32_t window, WNDOBJCHANGEPROC change, uint32_t flags) {
    auto* p = static_cast<PDEV*>(pdev);
    SURFOBJ* so = p && p->hsurfPrimary ? EngLockSurface(p->hsurfPrimary) : nullptr;
    if (!so) return nullptr;
    WNDOBJ* w = EngCreateWnd(so, window, change, flags, 0);
    EngUnlockSurface(so);
    return w;
}

BOOL controlSprites(WNDOBJ* wndobj, uint32_t flags) { return EngControlSprites(wndobj, flags); }

constexpr rqm::RqmOsServices kEngineServices = {
    deviceIoControl, allocMem,        EngFreeMem, EngCreateSemaphore, EngAcquireSemaphore, EngReleaseSemaphore,
    createDriverObj, deleteDriverObj, waitEvent,  deleteEvent,        escape,              createEvent,
    createWnd,       EngDeleteWnd,    WNDOBJ_vSetConsumer, WNDOBJ_cEnumStart, WNDOBJ_bEnum, controlSprites,
    vUpdateSwapClientClip, vOverlayWndObjChange,
};

}  // namespace

namespace {
// The memory manager's eviction pass reaches each active client's PDEV.
int32_t evictDeviceBitmaps(void* pdev) { return bEvictDeviceBitmaps(static_cast<PDEV*>(pdev)) ? TRUE : FALSE; }
}  // namespace

void BindRqmServices() {
    rqm::RqmSetOsServices(&kEngineServices);
    rqm::RqmSetEvictionPass(evictDeviceBitmaps);
}

}  // namespace hlxq
