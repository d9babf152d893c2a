// Kernel-service escapes: the wire form of every queue and memory request
// and the handshake that binds a KernelServiceProcs table.
#include "opengl/shell/kernel_service.h"

#include <cstring>

#include "platform/core/win32.h"

namespace {

// Largest payload sent: the 2096-byte QsClientAreas record.
constexpr uint32_t kMaxPayload = 2112;

// XOR undoes itself, so the same constant maps both ways: a raw 0x7FFFFFFE becomes status 1. The
// cast keeps the arithmetic unsigned.
uint32_t xorResult(int result) { return static_cast<uint32_t>(result) ^ kQsResultXor; }

// The record goes out and comes back through the same memory, so a reply overwrites the caller's
// fields. Null has to be refused here because icdSendPrivateEscape copies a non-empty payload
// without looking at the pointer.
uint32_t sendRecord(HDC dc, uint32_t function, void* record, uint32_t bytes) {
    if (!record) return kQsBadRecord;
    return icdSendQueueEscape(dc, function, record, bytes, record, bytes);
}

uint32_t allocBuffer(HDC dc, QsRequest* r) { return sendRecord(dc, kQsAllocBuffer, r, sizeof(*r)); }
uint32_t freeBuffer(HDC dc, QsRequest* r) { return sendRecord(dc, kQsFreeBuffer, r, sizeof(*r)); }
// The table owns nothing that needs giving back, so no escape is sent and the bound procedures
// stay in place.
uint32_t releaseTable(HDC) { return 0; }

uint32_t flushQueues(HDC dc) { return icdSendQueueEscape(dc, kQsFlushQueues, nullptr, 0, nullptr, 0); }

// The three words go out as one 12-byte payload with no reply buffer, so the status is the whole
// answer. A zero context is refused before any escape.
uint32_t waitTimestamp(HDC dc, uint32_t context, uint32_t word1, uint32_t word2) {
    if (!context) return kQsBadRecord;
    uint32_t payload[3] = {context, word1, word2};
    return icdSendQueueEscape(dc, kQsWaitTimestamp, payload, sizeof(payload), nullptr, 0);
}

// The payload is just the four bytes of the context handle, taken from the parameter itself; that
// works because ExtEscape has returned before the parameter goes out of scope.
uint32_t sendContext(HDC dc, uint32_t function, uint32_t context) {
    if (!context) return kQsBadRecord;
    return icdSendQueueEscape(dc, function, &context, 4, nullptr, 0);
}
uint32_t destroyContext(HDC dc, uint32_t context) { return sendContext(dc, kQsDestroyContext, context); }
uint32_t detachWindow(HDC dc, uint32_t context) { return sendContext(dc, kQsDetachWindow, context); }

// Both stamp waits share the payload {context, flags, low, high} and differ in the function code
// alone. The low word of the stamp travels first.
uint32_t waitStamp(HDC dc, uint32_t function, uint32_t context, uint32_t flags, uint32_t low, uint32_t high) {
    if (!context) return kQsBadRecord;
    uint32_t payload[4] = {context, flags, low, high};
    return icdSendQueueEscape(dc, function, payload, sizeof(payload), nullptr, 0);
}
uint32_t waitTimestamp2(HDC dc, uint32_t context, uint32_t flags, uint32_t low, uint32_t high) {
    return waitStamp(dc, kQsWaitTimestamp2, context, flags, low, high);
}
uint32_t waitTimestamp1(HDC dc, uint32_t context, uint32_t flags, uint32_t low, uint32_t high) {
    return waitStamp(dc, kQsWaitTimestamp1, context, flags, low, high);
}

// Besides being bound in the table, this is how icdEscSubmit finds the window that belongs to a
// context.
uint32_t queryContext(HDC dc, QsWindowRecord* record) {
    return sendRecord(dc, kQsQueryContext, record, sizeof(*record));
}

}  // namespace

int icdSendPrivateEscape(HDC dc, uint32_t function, const void* payload, uint32_t payloadBytes, void* reply,
                         uint32_t replyBytes, uint32_t headerSize, uint32_t index) {
    // Keeps the copy below inside the fixed stack buffer. Through icdSendQueueEscape the 0
    // returned here becomes 0x7FFFFFFF, a failure. Raise kMaxPayload before adding a larger
    // record.
    if (payloadBytes > kMaxPayload) return 0;
    uint8_t buffer[16 + kMaxPayload];
    // headerSize is only a value written into the first header word. The payload starts at byte 16
    // whatever it says, so a 4-byte payload gives 20 bytes of input.
    EscapeHeader header{headerSize, function, index, 0};
    std::memcpy(buffer, &header, sizeof(header));
    if (payloadBytes) std::memcpy(buffer + 16, payload, payloadBytes);
    return ExtEscape(dc, kEscPrivate, static_cast<int>(16 + payloadBytes), reinterpret_cast<LPCSTR>(buffer),
                     static_cast<int>(replyBytes), static_cast<LPSTR>(reply));
}

uint32_t icdSendQueueEscape(HDC dc, uint32_t function, const void* payload, uint32_t payloadBytes, void* reply,
                            uint32_t replyBytes, uint32_t headerSize) {
    return xorResult(icdSendPrivateEscape(dc, function, payload, payloadBytes, reply, replyBytes, headerSize));
}

// The first three escapes are judged by the raw ExtEscape result, where 0 lets the handshake go
// on. The last one goes through icdSendQueueEscape, so there 0 means success after the XOR. The
// first nonzero value ends the sequence and is returned.
uint32_t icdKernelServiceHandshake(HDC dc, uint32_t version) {
    uint32_t code = kQsVersionCheck;
    int r = icdSendPrivateEscape(dc, kQsSupportQuery, &code, 4, nullptr, 0);
    if (r != 0) return static_cast<uint32_t>(r);

    uint32_t serviceVersion = 0;
    r = icdSendPrivateEscape(dc, kQsInterfaceQuery, nullptr, 0, &serviceVersion, 4);
    if (r != 0) return static_cast<uint32_t>(r);
    // Only the upper 16 bits have to match: 0x00020001 and 0x00020005 both count as major 2. A
    // mismatch returns 1.
    if ((serviceVersion >> 16) != kQsServiceMajor) return 1;

    code = kQsWaitTimestamp;
    r = icdSendPrivateEscape(dc, kQsSupportQuery, &code, 4, nullptr, 0);
    if (r != 0) return static_cast<uint32_t>(r);

    return icdSendQueueEscape(dc, kQsVersionCheck, &version, 4, nullptr, 0);
}

// A wrong table size or version returns before anything in the table is touched. The size word
// must therefore be filled in by the caller first.
uint32_t icdInitKernelServiceProcs(HDC dc, KernelServiceProcs* table, uint32_t version) {
    if (!table || table->size != kKernelServiceProcsSize) return kQsBadRecord;
    if (version < kQsInterfaceVersion) return kQsVersionTooOld;
    if (version > kQsInterfaceVersion) return kQsVersionTooNew;

    // Clear the procedure words; the reserved words stay as the caller left them.
    table->allocBuffer = nullptr;
    table->freeBuffer = nullptr;
    table->release = nullptr;
    table->getCaps = nullptr;
    table->createContext = nullptr;
    table->attachWindow = nullptr;
    table->submitBuffer = nullptr;
    table->flushQueues = nullptr;
    table->waitTimestamp = nullptr;
    table->destroyContext = nullptr;
    table->detachWindow = nullptr;
    table->waitTimestamp2 = nullptr;
    table->waitTimestamp1 = nullptr;
    table->queryContext = nullptr;
    table->memoryService = nullptr;
    table->recordService = nullptr;

    // The procedure words are already null at this point, so a failed handshake leaves no binding
    // from an earlier call behind.
    uint32_t status = icdKernelServiceHandshake(dc, version);
    if (status != 0) return status;

    table->allocBuffer = allocBuffer;
    table->freeBuffer = freeBuffer;
    table->release = releaseTable;
    table->getCaps = icdEscGetCaps;
    table->createContext = icdEscCreateContext;
    table->attachWindow = icdEscAttachWindow;
    table->submitBuffer = icdEscSubmit;
    table->flushQueues = flushQueues;
    table->waitTimestamp = waitTimestamp;
    table->destroyContext = destroyContext;
    table->detachWindow = detachWindow;
    table->waitTimestamp2 = waitTimestamp2;
    table->waitTimestamp1 = waitTimestamp1;
    table->queryContext = queryContext;
    table->memoryService = icdEscMemoryService;
    table->recordService = icdEscRecordService;
    return 0;
}

// The version check is repeated on each call, and its failure is returned without asking for the
// caps. The caller's structure is sent as the payload too, so its contents reach the driver before
// the reply replaces them.
uint32_t icdEscGetCaps(HDC dc, QsCaps* caps) {
    if (!caps) return kQsBadRecord;
    uint32_t version = kQsInterfaceVersion;
    uint32_t status = icdSendQueueEscape(dc, kQsVersionCheck, &version, 4, nullptr, 0);
    if (status != 0) return status;
    return icdSendQueueEscape(dc, kQsGetCaps, caps, sizeof(*caps), caps, sizeof(*caps));
}

uint32_t icdEscCreateContext(HDC dc, uint32_t* handle) {
    if (!handle) return kQsBadRecord;
    uint32_t version = kQsInterfaceVersion;
    // Whatever status the version check gives is folded into one code, which tells the caller that
    // creation itself was not attempted.
    if (icdSendQueueEscape(dc, kQsVersionCheck, &version, 4, nullptr, 0) != 0) return kQsCreateVersionFailed;
    uint32_t zero = 0, reply = 0;
    uint32_t status = icdSendQueueEscape(dc, kQsCreateContext, &zero, 4, &reply, 4);
    // On failure the caller's handle keeps its old value.
    if (status == 0) *handle = reply;
    return status;
}

uint32_t icdEscAttachWindow(HDC dc, QsWindowRecord* record) {
    if (!record) return kQsBadRecord;
    // The flag is set in the caller's own record and is still there after the return.
    record->flags |= kQsAttachAlways;
    uint32_t status = sendRecord(dc, kQsAttachWindow, record, sizeof(*record));
    if (status == 0) return 0;
    // The display driver does not know the window yet: register it for
    // clipping and attach once more.
    uint32_t window = record->window;
    // The result of the registration is ignored; the status of the second attach decides, and
    // there is no third try.
    ExtEscape(dc, kEscTrackWindow, 4, reinterpret_cast<LPCSTR>(&window), 0, nullptr);
    return sendRecord(dc, kQsAttachWindow, record, sizeof(*record));
}

uint32_t icdEscSubmit(HDC dc, QsRequest* request) {
    if (!request) return kQsBadRecord;
    uint32_t status = sendRecord(dc, kQsSubmitBuffer, request, sizeof(*request));
    // Only an unknown window leads to the recovery below. Success and other failures go straight
    // back to the caller.
    if (status != kQsWindowUnknown) return status;
    QsWindowRecord query{};
    query.size = sizeof(query);
    query.flags = kQsQueryWindow;
    // The driver is asked which window goes with the request's context. That window is registered
    // for clipping and the same request is sent once more. If the query fails, its status is
    // returned in place of the submit status.
    query.context = request->context;
    uint32_t queried = queryContext(dc, &query);
    if (queried != 0) return queried;
    uint32_t window = query.queryWindow;
    ExtEscape(dc, kEscTrackWindow, 4, reinterpret_cast<LPCSTR>(&window), 0, nullptr);
    return sendRecord(dc, kQsSubmitBuffer, request, sizeof(*request));
}

uint32_t icdEscRecordService(HDC dc, void* selectorRecord) {
    if (!selectorRecord) return kQsBadRecord;
    uint32_t selector;
    // The copy reads the selector without assuming alignment. The record follows directly, 4 bytes
    // in, as QsClientAreasSelector and QsClipStateSelector lay it out.
    std::memcpy(&selector, selectorRecord, 4);
    uint8_t* record = static_cast<uint8_t*>(selectorRecord) + 4;
    switch (selector) {
    case 0:
        // For the record functions the first header word carries the record's size instead of the
        // default 16.
        return icdSendQueueEscape(dc, kQsClientAreasFn, record, sizeof(QsClientAreas), record,
                                  sizeof(QsClientAreas), sizeof(QsClientAreas));
    case 1:
        return icdSendQueueEscape(dc, kQsClipStateFn, record, sizeof(QsClipState), record, sizeof(QsClipState),
                                  sizeof(QsClipState));
    default:
        // An unknown selector sends nothing.
        return 2;
    }
}

uint32_t icdEscMemoryService(HDC dc, uint32_t operation, const void* request, void* reply) {
    for (const MemOpRow& row : kMemOps) {
        if (row.operation != operation) continue;
        // A null pointer is refused only where the row moves bytes in that direction, so a row
        // with replyBytes 0 accepts a null reply.
        if ((row.payloadBytes && !request) || (row.replyBytes && !reply)) return kQsBadRecord;
        return icdSendQueueEscape(dc, row.function, request, row.payloadBytes, reply, row.replyBytes);
    }
    return kQsUnknownMemOp;
}

uint32_t icdKvlPS(uint32_t) { return 0; }
