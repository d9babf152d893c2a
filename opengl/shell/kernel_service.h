// The client side of the display driver's kernel queue and memory service:
// every request is ExtEscape 0x7306 with an EscapeHeader on a display DC, and
// every queue or memory status arrives XOR 0x7FFFFFFF (so 0 is success and a
// failed ExtEscape, as on a stale DC, reads 0x7FFFFFFF).
#pragma once

#include <cstdint>

#include "include/kvl_escape.h"
#include "platform/core/types.h"

// Procedure words of KernelServiceProcs, bound by the handshake.
using QsRecordProc = uint32_t (*)(HDC dc, QsRequest* request);
using QsReleaseProc = uint32_t (*)(HDC dc);
using QsCapsProc = uint32_t (*)(HDC dc, QsCaps* caps);
using QsCreateContextProc = uint32_t (*)(HDC dc, uint32_t* handle);
using QsWindowProc = uint32_t (*)(HDC dc, QsWindowRecord* record);
using QsWaitProc = uint32_t (*)(HDC dc, uint32_t context, uint32_t word1, uint32_t word2);
using QsContextProc = uint32_t (*)(HDC dc, uint32_t context);
using QsWaitStampProc = uint32_t (*)(HDC dc, uint32_t context, uint32_t flags, uint32_t stampLow,
                                     uint32_t stampHigh);
using QsMemoryProc = uint32_t (*)(HDC dc, uint32_t operation, const void* request, void* reply);
using QsRecordServiceProc = uint32_t (*)(HDC dc, void* selectorRecord);

// The table through which every caller reaches the service. Its first word
// must hold kKernelServiceProcsSize; the procedure words are native pointers.
struct KernelServiceProcs {
    uint32_t size;
    uint32_t reserved1;
    QsRecordProc allocBuffer;
    QsRecordProc freeBuffer;
    QsReleaseProc release;
    QsCapsProc getCaps;
    QsCreateContextProc createContext;
    QsWindowProc attachWindow;
    QsRecordProc submitBuffer;
    QsReleaseProc flushQueues;
    QsWaitProc waitTimestamp;
    QsContextProc destroyContext;
    QsContextProc detachWindow;
    QsWaitStampProc waitTimestamp2;
    QsWaitStampProc waitTimestamp1;
    QsWindowProc queryContext;
    QsMemoryProc memoryService;
    uintptr_t reserved17;
    uintptr_t reserved18;
    QsRecordServiceProc recordService;
};
constexpr uint32_t kKernelServiceProcsSize = sizeof(KernelServiceProcs);
static_assert(offsetof(KernelServiceProcs, allocBuffer) == 8);
static_assert(offsetof(KernelServiceProcs, recordService) ==
              offsetof(KernelServiceProcs, allocBuffer) + 17 * sizeof(void*));

// Record-service selector buffer: selector word, then the record.
struct QsClientAreasSelector {
    uint32_t selector;  // 0
    QsClientAreas record;
};
struct QsClipStateSelector {
    uint32_t selector;  // 1
    QsClipState record;
};

// Checks the table size and version, runs the handshake and binds the table.
uint32_t icdInitKernelServiceProcs(HDC dc, KernelServiceProcs* table, uint32_t version);
// 0x600001{0x600300}, 0x600002, 0x600001{0x600304}, 0x600300{version}.
uint32_t icdKernelServiceHandshake(HDC dc, uint32_t version);

// One private escape: header {16 or headerSize, function, index, 0} + payload,
// reply into `reply`. Returns the raw ExtEscape result.
int icdSendPrivateEscape(HDC dc, uint32_t function, const void* payload, uint32_t payloadBytes,
                         void* reply, uint32_t replyBytes, uint32_t headerSize = 16,
                         uint32_t index = 0);
// The same for queue and memory functions: the status after the XOR.
uint32_t icdSendQueueEscape(HDC dc, uint32_t function, const void* payload, uint32_t payloadBytes,
                            void* reply, uint32_t replyBytes, uint32_t headerSize = 16);

// Table procedures with logic of their own.
uint32_t icdEscGetCaps(HDC dc, QsCaps* caps);
uint32_t icdEscCreateContext(HDC dc, uint32_t* handle);
uint32_t icdEscAttachWindow(HDC dc, QsWindowRecord* record);
uint32_t icdEscSubmit(HDC dc, QsRequest* request);
uint32_t icdEscRecordService(HDC dc, void* selectorRecord);
uint32_t icdEscMemoryService(HDC dc, uint32_t operation, const void* request, void* reply);

// kvlPS export body: one argument word, always 0.
uint32_t icdKvlPS(uint32_t argument);
