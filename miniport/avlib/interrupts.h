// AVLib's interrupt sources and their clients: 49 sources over two enable and
// status register pairs, a reference count per source that switches its
// enable bit, three DPC slots and six three-node client lists per source.
#pragma once

#include <cstdint>

#include "include/avlib.h"
#include "platform/videoport/videoport.h"

struct AVLibContext;

constexpr uint32_t kAvSourceCount = 49;
constexpr uint32_t kAvDpcSlots = 3;
constexpr uint32_t kAvClientLists = 6;
constexpr uint32_t kAvListNodes = 3;
constexpr uint32_t kAvFirstHandle = 0x544F;

// One row of the source table: id, bank, mask bit in the bank (0: none).
struct AvSourceRow {
    uint32_t sourceId;
    uint32_t bank;
    uint32_t mask;
};
extern const AvSourceRow kAvSourceTable[kAvSourceCount];

// Filled by the short-form request.
struct AvDpcSlot {
    uint32_t kind;
    AVLibInterruptCallback callback;
    uint32_t handle;
    void* userContext;
    uint32_t count;
};

struct AvClientNode {
    uint32_t kind;  // 1 interrupt routine, 2 DPC
    AVLibInterruptCallback callback;
    uint32_t handle;  // 0: free
    void* userContext;
    uint32_t count;
    uint32_t mode;
    uint32_t disabled;
    AvClientNode* previous;
    AvClientNode* next;
};

// Nodes from first up to the free node are in use, in registration order;
// a full list has no free node.
struct AvClientList {
    AvClientNode nodes[kAvListNodes];
    AvClientNode* first;
    AvClientNode* last;
    AvClientNode* free;
};

struct AvSourceRecord {
    uint32_t sourceId;
    uint32_t references;
    AvDpcSlot slots[kAvDpcSlots];
    AvClientList lists[kAvClientLists];  // 0-2 interrupt routine, 3-5 DPC; levels 3, 2, 1
    KSPIN_LOCK locks[kAvClientLists];
};

// A bank's DPC: what it was queued with.
struct AvBankDpc {
    AVLibContext* ctx;
    uint32_t bank;
    uint32_t pending;  // the bank's bits since the DPC last ran
};

struct AvInterruptState {
    // Set while the library's interrupts are on; the core's hook inverts it.
    uint32_t interruptsOn;
    uint32_t started;
    uint32_t enabledMask[2];
    uint32_t availableIds[2];
    uint32_t handleCounter;  // the next handle
    AvSourceRecord sources[kAvSourceCount];
    KSPIN_LOCK globalLock;
    uint8_t order[kAvSourceCount];
    AvBankDpc slotDpc[2];
    AvBankDpc listDpc[2];
};

// The short form, used by the core and inside the library.
struct AVLibInterruptRequest {
    uint32_t operation;  // 1 register, 2 unregister, 3/4 read a group's available ids
    uint32_t handle;     // out for 1, in for 2
    uint32_t status;
    uint32_t sourceId;   // in; out for 3 and 4
    uint32_t kind;       // bits 0-1: 1 or 2
    AVLibInterruptCallback callback;
    void* userContext;
};

// A change or a walk under a list's lock (or the global one).
struct AvLockedRequest {
    AVLibContext* ctx;
    void* argument;
    BOOLEAN (*routine)(void* argument);
    uint32_t useGlobalLock;
    AvSourceRecord* source;
    uint32_t list;         // the list whose lock is taken
    uint32_t synchronise;  // through VideoPortSynchronizeExecution (list changes)
};

// The source's index, or -1 for an invalid id.
int AvSourceIndex(uint32_t sourceId);
// Starts the source table and the client lists.
uint32_t AvStartInterrupts(AVLibContext* ctx);
// Both answer an NTSTATUS; the request's status word says what happened.
uint32_t AVLibRequestInterrupt(AVLibContext* ctx, AVLibInterruptRequest* request);
// The 48-byte registration record (AVLibInterruptRegistration), as the
// private interface hands it over.
uint32_t AVLibRegisterInterrupt(AVLibContext* ctx, void* registration);
// The service routine: true when one of the library's sources was pending.
BOOLEAN AVLibServiceInterrupt(AVLibContext* ctx);
// allOff: both enable registers to 0; else the enabled masks written back.
void AVLibMaskInterrupts(AVLibContext* ctx, uint32_t allOff);
// Runs the DMA completion sources' slot handlers as if their interrupts had fired.
void AVLibReplayDmaSources(AVLibContext* ctx);
// 1 after a direct run, the synchronised call's answer otherwise; 0 when the
// caller's IRQL is neither passive nor dispatch (nothing runs).
uint32_t AVLibRunLocked(const AvLockedRequest* request);
