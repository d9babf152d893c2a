// DeviceRecord: the driver's open connection to the kernel command-queue
// service of one display device, and the wrappers through which the rest of
// the driver calls the service. Each wrapper fills in the context or heap
// handle and recovers once from a stale DC by re-creating both display DCs.
#pragma once

#include <cstdint>

#include "include/kvl_escape.h"
#include "opengl/shell/kernel_service.h"
#include "platform/core/types.h"

struct RingWriterRequest;

struct DeviceRecord {
    KernelServiceProcs serviceProcs;
    QsCaps caps;
    HDC primaryDC;
    HDC secondaryDC;
    uint32_t context;
    uint32_t heapHandle;
    uint32_t completedStampLow;
    uint32_t completedStampHigh;
    uint32_t deviceIdentity;
    uint32_t chipRevision;
    uint32_t heapInfo[3];
    uint8_t sleepNotNeeded;
    uint8_t dualChip;
    uint8_t attachFlagA;
    uint8_t attachFlagB;
    uint8_t retraceSyncedCopy;
    uint8_t waitForRetire;
    // The vertex ring asks for large buffers; its retire asks for the
    // retire code with 0x200. No path sets them yet.
    uint8_t largeDmaBuffers;
    uint8_t dmaRetireFlag;
    uint32_t areasRegistered;  // bit 0: 0x6003F0 accepted the lock event
    uint32_t lockId;
    uint32_t clipCountA;
    RECT clipRectsA[50];
    uint32_t clipCountB;
    RECT clipRectsB[50];
    HANDLE hwLockEvent;
    uint32_t slotCount;
    QsSlot slots[kQsMaxSlots];
    // The generation's direct-ring writer; true when the batch is in the ring.
    bool (*ringWriter)(DeviceRecord* device, RingWriterRequest* request);
    void* sharedControl;
    void* completedStamps;
    void* queueState;
    void* ringBase;
    uint32_t ringFree, ringSize, ringAlignMask, lastRingWord;
};

// Opens the record on the display device that shows the DC's window, then
// arranges primaryDC on the primary display and secondaryDC on the other.
uint32_t icdOpenDevice(HDC dc, bool allowDualChip, DeviceRecord* record);
// The open proper on a named display device ("\\.\DISPLAY1"). 0 on success, 1 on failure.
uint32_t icdInitDeviceRecord(const char* deviceName, bool allowDualChip, DeviceRecord* record);
uint32_t icdCloseDevice(DeviceRecord* record);
uint32_t icdOpenDeviceHeap(DeviceRecord* record);
uint32_t icdCloseDeviceHeap(DeviceRecord* record);
// Context teardown of the device: detach the window when attached (state 1 →
// 0), close the heap and the device.
void icdReleaseContextDevice(DeviceRecord* record, uint32_t* windowAttached);

// Service wrappers (statuses after the XOR; 0x7FFFFFFF = still stale after one retry).
uint32_t icdServiceCall(DeviceRecord* record, QsRequest* request);     // allocBuffer
uint32_t icdServiceCallAlt(DeviceRecord* record, QsRequest* request);  // freeBuffer
uint32_t icdSubmitToKernel(DeviceRecord* record, QsRequest* request);  // submitBuffer, no retry
uint32_t icdWaitForTimestamp(DeviceRecord* record, uint32_t flags, uint64_t stamp);
uint32_t icdServiceQuery32(DeviceRecord* record, QsWindowRecord* window);  // attachWindow
uint32_t icdServiceNotify(DeviceRecord* record);                           // detachWindow
uint32_t icdQueryCaps(DeviceRecord* record, QsCaps* caps);
// Reads the device's capabilities again into the record; kept when the query fails.
void icdRefreshDeviceCaps(DeviceRecord* record);
bool icdPingService(DeviceRecord* record);
uint32_t icdMemServiceAlloc(DeviceRecord* record, void* request80, void* reply144);
uint32_t icdMemServiceFree(DeviceRecord* record, void* request48);
uint32_t icdMemServiceQuery(DeviceRecord* record, void* request48, void* reply144);
uint32_t icdMemServiceRequest6(DeviceRecord* record, void* request48, void* reply144);
uint32_t icdMemServiceRestore(DeviceRecord* record, void* request48, void* reply144);
uint32_t icdMemServiceBeginAccess(DeviceRecord* record, void* request48);
uint32_t icdMemServiceEndAccess(DeviceRecord* record, void* request48);
void icdMemServiceHeapInfo(DeviceRecord* record, MemHeapInfo* reply);
uint32_t icdMemServiceLock(DeviceRecord* record, void* request32, void* reply32);
uint32_t icdMemServiceUnlock(DeviceRecord* record, void* request32);

// Stale-DC recovery shared with the submission paths: deletes both DCs and
// creates new ones on "\\.\display1" and "\\.\display2".
void icdRecreateDeviceDCs(DeviceRecord* record);

// Fast-swap hooks the submission wrapper calls (implemented by the fast-swap layer).
uint32_t icdFastSwapCurrentState();
void icdFastSwapApplyState(uint32_t state);
