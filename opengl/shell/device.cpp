// DeviceRecord open and close, and the service wrappers with their one
// stale-DC recovery.
#include "opengl/shell/device.h"

#include <cstring>

#include "opengl/shell/monitors.h"
#include "platform/core/win32.h"

namespace {

// Calls `send` on the record's primary DC; a stale answer re-creates both DCs
// and sends once more, and that second answer is final.
template <typename Send>
uint32_t withRetry(DeviceRecord* record, Send send) {
    // The DC is passed as an argument, not captured by `send`, so the second call sees the handle
    // that the re-creation stored in the record.
    uint32_t status = send(record->primaryDC);
    if (status != kQsStaleDc) return status;
    icdRecreateDeviceDCs(record);
    return send(record->primaryDC);
}

// Memory wrappers: request size word and heap handle filled, reply zeroed
// with its size word.
uint32_t memoryCall(DeviceRecord* record, uint32_t operation, void* request, uint32_t requestBytes,
                    bool setHeap, void* reply, uint32_t replyBytes) {
    // A size of 0 marks a request or reply as absent, and only then may its pointer be null.
    if (!record || (requestBytes && !request) || (replyBytes && !reply)) return kQsBadRecord;
    if (request) {
        // Word 0 of every request is its byte size and the word at offset 8 is the heap handle;
        // request layouts passed here must keep both places. With setHeap false, the bytes at
        // offset 8 stay as the caller filled them.
        std::memcpy(request, &requestBytes, 4);
        if (setHeap) std::memcpy(static_cast<uint8_t*>(request) + 8, &record->heapHandle, 4);
    }
    if (reply) {
        std::memset(reply, 0, replyBytes);
        std::memcpy(reply, &replyBytes, 4);
    }
    return withRetry(record, [&](HDC dc) { return record->serviceProcs.memoryService(dc, operation, request, reply); });
}

// Turns the raw capability bits into the record's yes/no fields. Some need two conditions: both
// attach flags also require the second-queue bit, waitForRetire also needs bit 0 of word8, and
// dualChip needs the caller's consent.
void deriveCaps(DeviceRecord* r, bool allowDualChip) {
    const uint32_t f = r->caps.flags;
    r->sleepNotNeeded = (f & kCapSleepNotNeeded) != 0;
    r->dualChip = allowDualChip && (f & kCapDualChip);
    r->attachFlagA = (f & kCapAttachA) && (f & kCapSecondQueue);
    r->attachFlagB = (f & kCapAttachB) && (f & kCapSecondQueue);
    r->retraceSyncedCopy = (f & kCapRetraceSyncedCopy) != 0;
    r->waitForRetire = (f & kCapWaitRetire) && (r->caps.word8 & 1);
    r->deviceIdentity = r->caps.deviceIdentity & 0xFFFF;
    r->chipRevision = r->caps.chipRevision;
}

// Asks the service for the shared areas and keeps their addresses in the record. It reports no
// result: on failure bit 0 of areasRegistered stays clear, the area pointers stay null, and
// opening the device still succeeds.
void registerClientAreas(DeviceRecord* r) {
    // Auto-reset and initially unsignalled. The record owns the handle once registration succeeds;
    // until then this function closes it.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "QSDRMLockEvent");
    if (!event) return;
    QsClientAreasSelector request{};
    request.selector = 0;
    request.record.size = sizeof(QsClientAreas);
    request.record.context = r->context;
    request.record.lockEvent = event;
    if (r->serviceProcs.recordService(r->primaryDC, &request) != 0) {
        CloseHandle(event);
        return;
    }
    const QsClientAreas& a = request.record;
    r->sharedControl = Ulong32ToPtr<void>(a.sharedControl);
    r->completedStamps = Ulong32ToPtr<void>(a.completedStamps);
    r->queueState = Ulong32ToPtr<void>(a.queueState);
    r->ringBase = Ulong32ToPtr<void>(a.ringBase);
    r->lockId = a.lockId;
    // Clamped because it sizes the copy into the fixed slots array on the next line.
    r->slotCount = a.slotCount < kQsMaxSlots ? a.slotCount : kQsMaxSlots;
    std::memcpy(r->slots, a.slots, sizeof(QsSlot) * r->slotCount);
    r->hwLockEvent = event;
    r->areasRegistered |= 1;
}

void releaseAreas(DeviceRecord* r) {
    // The registered bit makes a second call, or a call after a failed registration, do nothing,
    // so the event is closed once.
    if (!(r->areasRegistered & 1)) return;
    r->sharedControl = nullptr;
    r->completedStamps = nullptr;
    r->queueState = nullptr;
    r->ringBase = nullptr;
    r->lockId = 0;
    CloseHandle(r->hwLockEvent);
    r->hwLockEvent = 0;
    r->areasRegistered = 0;
}

}  // namespace

// Replaces only the DCs. The service context and the procedure table stay in the record, so a
// retried call still names the same context.
void icdRecreateDeviceDCs(DeviceRecord* record) {
    if (record->primaryDC) DeleteDC(record->primaryDC);
    if (record->secondaryDC) DeleteDC(record->secondaryDC);
    record->primaryDC = CreateDCA(nullptr, "\\\\.\\display1", nullptr, nullptr);
    record->secondaryDC = CreateDCA(nullptr, "\\\\.\\display2", nullptr, nullptr);
}

// Brings the record up in dependent steps: DC, service binding, context, caps, then shared areas.
// Returns 0 on success and 1 on failure, in which case a non-null record ends up zeroed.
uint32_t icdInitDeviceRecord(const char* deviceName, bool allowDualChip, DeviceRecord* r) {
    if (!r) return 1;
    std::memset(r, 0, sizeof(*r));
    HDC dc = 0;
    if (!icdCreateDisplayDC(deviceName, &dc)) return 1;
    r->primaryDC = dc;
    r->serviceProcs.size = kKernelServiceProcsSize;
    bool bound = false, created = false;
    // Undoes the completed steps in reverse order. The two flags tell how far the setup got, and
    // the DC goes last because the service calls before it still need it.
    auto fail = [&]() -> uint32_t {
        releaseAreas(r);
        if (created) r->serviceProcs.destroyContext(r->primaryDC, r->context);
        if (bound) r->serviceProcs.release(r->primaryDC);
        DeleteDC(dc);
        std::memset(r, 0, sizeof(*r));
        return 1;
    };
    if (icdInitKernelServiceProcs(dc, &r->serviceProcs, kQsInterfaceVersion) != 0) return fail();
    bound = true;
    if (r->serviceProcs.createContext(dc, &r->context) != 0) return fail();
    created = true;
    // The size word must be set before the query, as the record was zeroed above.
    r->caps.size = sizeof(QsCaps);
    if (r->serviceProcs.getCaps(dc, &r->caps) != 0) return fail();
    deriveCaps(r, allowDualChip);
    registerClientAreas(r);
    return 0;
}

// Opens the device that shows `dc` and, for a window on a system with two or more monitors, also
// opens a DC on the neighbouring display. The status covers the first open only; finding no second
// display is not an error.
uint32_t icdOpenDevice(HDC dc, bool allowDualChip, DeviceRecord* record) {
    char name[32];
    uint32_t status = icdDisplayDeviceOfDC(dc, name) ? icdInitDeviceRecord(name, allowDualChip, record) : 1;
    HWND window = WindowFromDC(dc);
    if (status == 0 && window && icdGetSystemMetrics(SM_CMONITORS) >= 2) {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        MONITORINFOEXA info{};
        info.cbSize = sizeof(info);
        // A client origin that lies on no monitor gives null here, and the record keeps its single
        // DC.
        HMONITOR monitor = icdMonitorFromPoint(origin, MONITOR_DEFAULTTONULL);
        if (monitor && icdGetMonitorInfo(monitor, &info)) {
            char other[32];
            std::memcpy(other, info.szDevice, sizeof(other));
            other[31] = 0;
            size_t n = std::strlen(other);
            // Flips the last digit of the device name: \\.\DISPLAY1 leads to \\.\DISPLAY2 and
            // back. A name ending in another digit gets no second DC.
            if (n > 0 && (other[n - 1] == '1' || other[n - 1] == '2')) {
                other[n - 1] = other[n - 1] == '1' ? '2' : '1';
                HDC otherDC = CreateDCA(nullptr, other, nullptr, nullptr);
                // Keeps primaryDC on the system's primary monitor: if the window is on the other
                // one, the DC opened first moves to secondaryDC.
                if (info.dwFlags & MONITORINFOF_PRIMARY) {
                    record->secondaryDC = otherDC;
                } else {
                    record->secondaryDC = record->primaryDC;
                    record->primaryDC = otherDC;
                }
            }
        }
    }
    return status;
}

uint32_t icdCloseDevice(DeviceRecord* r) {
    // A zero primaryDC marks a closed or never opened record, so closing twice is harmless. The
    // release and destroy calls below take that DC, hence it is deleted after them.
    if (!r || !r->primaryDC) return 0;
    releaseAreas(r);
    if (r->serviceProcs.destroyContext && r->context) r->serviceProcs.destroyContext(r->primaryDC, r->context);
    if (r->serviceProcs.release) r->serviceProcs.release(r->primaryDC);
    DeleteDC(r->primaryDC);
    if (r->secondaryDC) DeleteDC(r->secondaryDC);
    r->primaryDC = r->secondaryDC = 0;
    r->context = 0;
    return 0;
}

// Returns 1 without calling the service when the device lacks the heap capability; otherwise
// returns the open status.
uint32_t icdOpenDeviceHeap(DeviceRecord* r) {
    if (!(r->caps.flags & kCapHeap)) return 1;
    std::memset(r->heapInfo, 0, sizeof(r->heapInfo));
    MemHeapRequest request{};
    request.flags = kMemHeapOpenFlags;
    MemHeapRequest reply{};
    // Sent without a heap handle, because the handle is what this call returns.
    uint32_t status = memoryCall(r, 1, &request, sizeof(request), false, &reply, sizeof(reply));
    if (status != 0) return status;
    r->heapHandle = reply.heap;
    MemHeapInfo info{};
    // The heap details are optional: if this query fails, heapInfo stays zero and the open still
    // counts as successful.
    if (memoryCall(r, 10, nullptr, 0, false, &info, sizeof(info)) == 0) {
        r->heapInfo[0] = info.words[35];
        r->heapInfo[1] = info.words[2];
        r->heapInfo[2] = info.words[5];
    }
    return 0;
}

uint32_t icdCloseDeviceHeap(DeviceRecord* r) {
    MemHeapRequest request{};
    return memoryCall(r, 2, &request, sizeof(request), true, nullptr, 0);
}

// Goes from the outside in: window detach, heap, then device, since the first two still need the
// DC and context that icdCloseDevice gives up. A heapHandle of 0 means no heap was opened.
void icdReleaseContextDevice(DeviceRecord* record, uint32_t* windowAttached) {
    if (windowAttached && *windowAttached == 1) {
        icdServiceNotify(record);
        *windowAttached = 0;
    }
    if (record->heapHandle) icdCloseDeviceHeap(record);
    icdCloseDevice(record);
}

uint32_t icdServiceCall(DeviceRecord* record, QsRequest* request) {
    if (!record || !request) return kQsBadRecord;
    request->size = sizeof(QsRequest);
    request->context = record->context;
    uint32_t status = withRetry(record, [&](HDC dc) { return record->serviceProcs.allocBuffer(dc, request); });
    if (status == 0) {
        // Caches the stamp the service returned, which lets icdWaitForTimestamp answer for older
        // work without a kernel call.
        record->completedStampLow = request->stampLow;
        record->completedStampHigh = request->stampHigh;
    }
    return status;
}

uint32_t icdServiceCallAlt(DeviceRecord* record, QsRequest* request) {
    if (!record || !request) return kQsBadRecord;
    request->size = sizeof(QsRequest);
    request->context = record->context;
    uint32_t status = withRetry(record, [&](HDC dc) { return record->serviceProcs.freeBuffer(dc, request); });
    if (status == kQsUnavailable) {
        // Sends the request once more with the return bits cleared. It works on a copy so the
        // caller's flags survive, and the caller still receives kQsUnavailable, not the outcome of
        // this second call.
        QsRequest copy = *request;
        copy.flags &= ~kQsReqReturnMask;
        record->serviceProcs.freeBuffer(record->primaryDC, &copy);
    }
    return status;
}

uint32_t icdSubmitToKernel(DeviceRecord* record, QsRequest* request) {
    if (!record || !request) return kQsBadRecord;
    request->fastSwapState = icdFastSwapCurrentState();
    request->context = record->context;
    request->size = sizeof(QsRequest);
    // Goes out without withRetry, so a stale-DC answer reaches the caller and the buffer is not
    // submitted a second time from here.
    uint32_t status = record->serviceProcs.submitBuffer(record->primaryDC, request);
    if (status == kQsUnavailable) {
        QsRequest copy = *request;
        copy.flags &= ~kQsReqReturnMask;
        record->serviceProcs.freeBuffer(record->primaryDC, &copy);
    }
    // Runs whatever the status was, with the value the request holds after the call.
    icdFastSwapApplyState(request->fastSwapState);
    return status;
}

uint32_t icdWaitForTimestamp(DeviceRecord* record, uint32_t flags, uint64_t stamp) {
    const int32_t high = static_cast<int32_t>(stamp >> 32);
    const uint32_t low = static_cast<uint32_t>(stamp);
    const int32_t doneHigh = static_cast<int32_t>(record->completedStampHigh);
    // Compares the high words first and the low words only on a tie. With 1:5 completed, a wait
    // for 0:0xFFFFFFFF returns at once, while a wait for 1:6 goes to the kernel. The high word is
    // compared as signed, the low word as unsigned.
    if (doneHigh > high || (doneHigh == high && record->completedStampLow >= low)) return 0;
    return withRetry(record, [&](HDC dc) {
        return record->serviceProcs.waitTimestamp1(dc, record->context, flags, low, static_cast<uint32_t>(high));
    });
}

// Attaches the window described by the record; the size and context words are filled here, so
// callers need not set them. icdServiceNotify is the matching detach and works per context.
uint32_t icdServiceQuery32(DeviceRecord* record, QsWindowRecord* window) {
    if (!record || !window) return kQsBadRecord;
    window->size = sizeof(QsWindowRecord);
    window->context = record->context;
    return withRetry(record, [&](HDC dc) { return record->serviceProcs.attachWindow(dc, window); });
}

uint32_t icdServiceNotify(DeviceRecord* record) {
    if (!record) return kQsBadRecord;
    return withRetry(record, [&](HDC dc) { return record->serviceProcs.detachWindow(dc, record->context); });
}

uint32_t icdQueryCaps(DeviceRecord* record, QsCaps* caps) {
    if (!record || !caps) return kQsBadRecord;
    return withRetry(record, [&](HDC dc) { return record->serviceProcs.getCaps(dc, caps); });
}

// Queries into a local so that a failed call leaves the old caps in place. The fields deriveCaps
// computed at open are not recomputed here.
void icdRefreshDeviceCaps(DeviceRecord* record) {
    QsCaps caps{};
    caps.size = sizeof caps;
    if (icdQueryCaps(record, &caps) == 0) record->caps = caps;
}

// The answer is thrown away and the result is true even on failure. What remains is the side
// effect of withRetry: a stale DC is replaced before the next real call.
bool icdPingService(DeviceRecord* record) {
    QsCaps scratch{};
    scratch.size = sizeof(scratch);
    icdQueryCaps(record, &scratch);
    return true;
}

// The literal sizes here and in the wrappers below are a contract with the caller: memoryCall
// writes the size word into the request and clears the whole reply, so each buffer must be at
// least that large.
uint32_t icdMemServiceAlloc(DeviceRecord* r, void* request, void* reply) {
    return memoryCall(r, 3, request, 80, true, reply, 144);
}
uint32_t icdMemServiceFree(DeviceRecord* r, void* request) { return memoryCall(r, 4, request, 48, true, nullptr, 0); }
uint32_t icdMemServiceQuery(DeviceRecord* r, void* request, void* reply) {
    return memoryCall(r, 5, request, 48, true, reply, 144);
}
uint32_t icdMemServiceRequest6(DeviceRecord* r, void* request, void* reply) {
    return memoryCall(r, 6, request, 48, true, reply, 144);
}
uint32_t icdMemServiceRestore(DeviceRecord* r, void* request, void* reply) {
    return memoryCall(r, 7, request, 48, true, reply, 144);
}
// Unlike its neighbours, this call and icdMemServiceEndAccess do not stamp the heap handle, so the
// word at offset 8 is the caller's to fill.
uint32_t icdMemServiceBeginAccess(DeviceRecord* r, void* request) {
    return memoryCall(r, 8, request, 48, false, nullptr, 0);
}
uint32_t icdMemServiceEndAccess(DeviceRecord* r, void* request) {
    return memoryCall(r, 9, request, 48, false, nullptr, 0);
}
// The status is dropped, so callers get only the reply block, which memoryCall clears before the
// query.
void icdMemServiceHeapInfo(DeviceRecord* r, MemHeapInfo* reply) { memoryCall(r, 10, nullptr, 0, false, reply, 208); }
uint32_t icdMemServiceLock(DeviceRecord* r, void* request, void* reply) {
    return memoryCall(r, 13, request, 32, true, reply, 32);
}
uint32_t icdMemServiceUnlock(DeviceRecord* r, void* request) { return memoryCall(r, 14, request, 32, true, nullptr, 0); }
