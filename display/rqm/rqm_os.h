// The RQM library's only door to the system: engine services (memory,
// semaphores, events, driver objects, the display driver's own escape) and
// one wrapper per miniport IOCTL. The display driver's frame binds the
// services to the graphics engine; tests bind a recording fake.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"
#include "include/ddi.h"

namespace rqm {

using RqmDriverObjCallback = BOOL (*)(void* userData);

struct RqmOsServices {
    // EngDeviceIoControl: 0 on success, else a Win32 status.
    DWORD (*deviceIoControl)(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* returned);
    void* (*allocMem)(uint32_t flags, uint32_t size, uint32_t tag);  // flags bit 0: zero
    void (*freeMem)(void* p);
    uint32_t (*createSemaphore)();
    void (*acquireSemaphore)(uint32_t sem);
    void (*releaseSemaphore)(uint32_t sem);
    // EngCreateDriverObj on hdev for the calling process; 0 on failure.
    uint32_t (*createDriverObj)(void* userData, RqmDriverObjCallback callback, uint32_t hdev);
    BOOL (*deleteDriverObj)(uint32_t obj);
    BOOL (*waitEvent)(uint32_t event, const int64_t* timeout);
    BOOL (*deleteEvent)(uint32_t event);
    // The display driver's own DrvEscape (for client counting).
    int32_t (*escape)(void* pdev, uint32_t code, uint32_t inSize, void* in, uint32_t outSize, void* out);
    // EngCreateEvent: the event's 32-bit address, 0 on failure.
    uint32_t (*createEvent)();
    // Window tracking: EngCreateWnd on the PDEV's primary surface (null or
    // -1 on refusal), EngDeleteWnd, WNDOBJ_vSetConsumer, the WNDOBJ's
    // enumeration, and EngControlSprites. Null entries: no window tracking.
    WNDOBJ* (*createWnd)(void* pdev, uint32_t window, WNDOBJCHANGEPROC change, uint32_t flags);
    void (*deleteWnd)(WNDOBJ* wndobj);
    void (*setConsumer)(WNDOBJ* wndobj, void* consumer);
    uint32_t (*wndEnumStart)(WNDOBJ* wndobj, uint32_t type, uint32_t direction, uint32_t limit);
    BOOL (*wndEnum)(WNDOBJ* wndobj, uint32_t bytes, uint32_t* out);
    BOOL (*controlSprites)(WNDOBJ* wndobj, uint32_t flags);
    // The display driver's swap client of a changed window takes its clip.
    uint32_t (*updateSwapClip)(WNDOBJ* wndobj, uint32_t window);
    // The display driver's client overlay hears the region changes of the
    // windows that show it (window 0: a surface change of no tracked window).
    void (*overlayWndObjChange)(WNDOBJ* wndobj, uint32_t change, uint32_t window);
};

// Binds the services (null restores the defaults: platform memory, local
// semaphores, no miniport). Returns the previous table.
const RqmOsServices* RqmSetOsServices(const RqmOsServices* services);
const RqmOsServices& RqmOs();

// The engine's driver level (0x510 or 0x500); the library's version word.
void RqmSetDdiLevel(uint32_t level);
uint32_t RqmDdiLevel();

constexpr uint32_t kTagDard = 0x44524144;  // "DARD"

// OS services.
// A line for the debugger (the engine's debug print).
void RqmDebugPrint(const char* line);
bool RqmCreateLock(RqmMemState* state);
void RqmAcquireLock(RqmMemState* state);
void RqmReleaseLock(RqmMemState* state);
uint32_t RqmCreateEvent(uint32_t* eventHolder);
uint32_t RqmWaitEvent(uint32_t* eventHolder, int64_t timeout);
uint32_t RqmDeleteEvent(uint32_t* eventHolder);
uint32_t RqmRegisterInterruptEvent(const HANDLE* device, const uint32_t* eventHolder, uint32_t boost);
uint32_t RqmCreateDriverObj(uint32_t* object, RqmDriverObjCallback callback, RqmMemClient* client, void* userData);
void RqmCountClient(uint32_t usage, uint32_t kind, void* pdev);

// Miniport IOCTL wrappers: 1 on success, 0 on failure unless noted.
uint32_t RqmIoctl(const HANDLE* device, uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize);
uint32_t RqmFreePoolChain(const HANDLE* device);
uint32_t RqmQueryPoolDescriptor(const HANDLE* device, uint32_t* address);
uint32_t RqmMapRegisters(const HANDLE* device, uint32_t queueIndex);  // the register address, 0 on failure
// Queue 1's register window: the second chip's registers where the miniport
// maps them. On a single chip (the miniport answers 55) the second command
// fetcher is the upper half of the chip's own aperture, there when its ring
// control register does not read all ones. Answers 1 with the window, or
// with 0 when the board has neither; 0 when the mapping failed.
uint32_t RqmMapSecondQueueRegisters(const HANDLE* device, uint32_t queue0Registers, uint32_t* window);
constexpr uint32_t kNoSecondChip = 55;
constexpr uint32_t kSecondFetcherWindow = 0x8000;
constexpr uint32_t kRingControlRegister = 0x704;
uint32_t RqmProgramGart(const HANDLE* device);
uint32_t RqmPowerUpChip(const HANDLE* device);
uint32_t RqmQueryApertures(const HANDLE* device, uint32_t out[4]);
void* RqmAllocPagedBlock(const HANDLE* device, uint32_t size, bool zero);
uint32_t RqmFreePagedBlock(const HANDLE* device, void* address);
uint32_t RqmMapUserMemory(RqmAdapter* adapter, const HANDLE* device, uint32_t poolOffset, uint32_t size,
                          uint32_t reply[4]);
uint32_t RqmUnmapUserMemory(RqmAdapter* adapter, const HANDLE* device, uint32_t poolOffset, uint32_t size);
uint32_t RqmAllocGartBlock(const HANDLE* device, uint32_t size, uint32_t address, RqmRegion* out);
uint32_t RqmFreeGartBlock(const HANDLE* device, RqmRegion* region);
uint32_t RqmQueryProcessId(const HANDLE* device, uint32_t record[3]);
uint32_t RqmReadChipRegister(const HANDLE* device, uint32_t byteOffset);
uint32_t RqmQueryOption(const HANDLE* device, uint32_t index, kvl::RqmOptionRecord* out);
uint32_t RqmQueryClockDividers(const HANDLE* device, uint32_t word, uint32_t out[8]);
uint32_t RqmRestoreClockDividers(const HANDLE* device, uint32_t word);
// Hands the display controller three words {pitch, height, format code}.
uint32_t RqmControllerCommand(const HANDLE* device, const uint32_t words[3]);
// The miniport's status itself: 0 on success.
uint32_t RqmClearControllerState(const HANDLE* device);

}  // namespace rqm
