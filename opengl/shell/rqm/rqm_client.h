// The command-queue client library: the fourth generation's state objects,
// interned shader blobs and the command packets a bound state object becomes.
// The library keeps no process-wide state and reaches the driver only through
// the host record it is given: every allocation goes through allocHost and
// freeHost, every command word through reserveDwords and advanceDwords.
#pragma once

#include <cstddef>
#include <cstdint>

struct RqmClient;
struct RqmDevice;
struct RqmStateObject;

// Host procedures. `host` is the record's opaque host word, passed back as is.
using RqmAllocHostProc = void* (*)(void* host, uint32_t bytes);  // zeroed block or null
using RqmFreeHostProc = uint32_t (*)(void* host, void* block);   // 0
// out: CPU address, GPU address, block id. 0 or a failure code.
using RqmAllocVideoProc = uint32_t (*)(void* host, uint32_t bytes, uint32_t kind, uint32_t* out);
using RqmFreeVideoProc = uint32_t (*)(void* host, const uint32_t* allocation);
// Room for count dwords in the host's command stream (flushed first when
// short); null when the host has none.
using RqmReserveDwordsProc = uint32_t* (*)(void* host, uint32_t count);
using RqmAdvanceDwordsProc = uint32_t (*)(void* host, uint32_t count);
using RqmTestStampProc = uint32_t (*)(void* host, uint64_t stamp, uint32_t flushWhenPending);
using RqmStateCopiedProc = void (*)(void* host, RqmStateObject* target);
using RqmReturnsOneProc = uint32_t (*)(void* host, uint32_t word1, uint32_t word2);
using RqmHookProc = void (*)(void* host);

// The 16 host words the library copies (the driver's host record holds them
// after its client word).
struct RqmHostRecord {
    uint32_t version;    // copied, not read
    uint32_t family;     // copied, not read
    uint32_t subFamily;  // copied, not read
    uint32_t hostTag;    // copied, not read
    void* host;          // must not be null
    RqmAllocHostProc allocHost;  // must not be null
    RqmFreeHostProc freeHost;    // must not be null
    RqmAllocVideoProc allocVideo;  // kept, never called
    RqmFreeVideoProc freeVideo;    // kept, never called
    RqmReserveDwordsProc reserveDwords;
    RqmAdvanceDwordsProc advanceDwords;
    RqmTestStampProc testStamp;  // kept, never called
    RqmStateCopiedProc stateCopied;
    RqmReturnsOneProc returnsOne;  // kept, never called
    RqmHookProc hookA;             // must not be null; kept, never called
    RqmHookProc hookB;             // kept, never called
};
static_assert(offsetof(RqmHostRecord, host) == 16);
static_assert(offsetof(RqmHostRecord, hookB) == 16 + 11 * sizeof(void*));

// The only interface version the library speaks.
constexpr uint32_t kRqmInterfaceVersion = 7;

// Result codes.
constexpr uint32_t kRqmOk = 0;
constexpr uint32_t kRqmNullClient = 17;        // rqmDestroyClient of null
constexpr uint32_t kRqmUnknownBlob = 19;       // a blob id the store does not hold
constexpr uint32_t kRqmNullStateObject = 20;   // rqmBindStateObject, rqmSetStateField
constexpr uint32_t kRqmNullBindClient = 22;    // rqmBindStateObject of a null client
constexpr uint32_t kRqmFieldOutOfRange = 25;   // field index not below the field count
// A bind that could not build its packets or reserve their room: nothing was
// written and the object's dirty constants are kept for the next bind.
constexpr uint32_t kRqmOutOfMemory = 26;

// Number of addressable fields of a state object.
constexpr uint32_t kRqmFieldCount = 1479;

// A client with its own device when `device` is null. Null when the host
// record is null or incomplete (host, allocHost, freeHost, hookA), the
// version is not 7, or an allocation fails.
RqmClient* rqmCreateClient(RqmDevice* device, const RqmHostRecord* host, uint32_t version);
// Destroys the client's state objects, its device when it owns it, and the
// client. 17 for null.
uint32_t rqmDestroyClient(RqmClient* client);

// A new state object of `kind` with default contents, owned by the client;
// null when the client is null or an allocation fails.
RqmStateObject* rqmCreateStateObject(RqmClient* client, uint32_t kind);
// Removes the object from the client and frees it. 0; an object the client
// does not hold is left alone.
uint32_t rqmDestroyStateObject(RqmClient* client, RqmStateObject* object);
// Sets the field's bits of its value word to `value`'s bits under the field's
// mask (in place, not shifted) and marks the field's group dirty.
uint32_t rqmSetStateField(RqmStateObject* object, uint32_t field, uint32_t value);
// The field's bits of its value word, in place.
uint32_t rqmGetStateField(const RqmStateObject* object, uint32_t field, uint32_t* value);

// Interns `bytes` / 4 words; equal words share one id and count a reference.
// 0 when an argument is 0 or null or the store is out of memory.
uint32_t rqmInternBlob(RqmClient* client, const uint32_t* words, uint32_t bytes);
// Drops one reference. 0, or 19 for an id the store does not hold; 0 without
// effect for a null client.
uint32_t rqmReleaseBlob(RqmClient* client, uint32_t id);

// Writes the packets of the object's state into the host's command stream:
// 22 for a null client, 20 for a null object, else 0 (or 26, see above).
uint32_t rqmBindStateObject(RqmClient* client, RqmStateObject* object);

uint32_t rqmNoop(RqmClient* client, uint32_t word1, uint32_t word2, uint32_t word3, uint32_t word4);
