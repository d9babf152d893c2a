// Binding a state object: every distinct packet set and every distinct packet
// record is kept once per device, and the packets of a bind are written into
// the host's command stream in one reservation.
#pragma once

#include <cstdint>

#include "opengl/shell/rqm/containers.h"
#include "opengl/shell/rqm/packet_set.h"
#include "opengl/shell/rqm/state_object.h"

// Command packets as the command processor takes them.
constexpr uint32_t kRqmMicrocodeLoadHeader = 0xC0002B00;  // | (n + 1) << 16; type, n, n words
constexpr uint32_t kRqmAluConstantHeader = 0xC0102D00;    // block << 4, 16 words
constexpr uint32_t kRqmFetchConstantHeader = 0xC0062D00;  // 0x10000 + 6 r, d0-d5
constexpr uint32_t kRqmFetchConstantBase = 0x10000;
constexpr uint32_t kRqmVertexShader = 0, kRqmPixelShader = 1;

// One distinct record of a table.
struct RqmRecordEntry {
    uint32_t useCount;
    uint32_t reserved;
    uint32_t* record;  // count word n, then n words
};

// Tables 0-7: register buffers; 8-11: records 8-11; 12: the fetch records.
constexpr uint32_t kRqmRecordTableCount = 13;
struct RqmRecordTables {
    void* host;
    RqmAllocHostProc alloc;
    RqmFreeHostProc free;
    RqmHashTable* tables[kRqmRecordTableCount];
};

// A cached packet set: its records' entries, and the register-state words it
// was built for (the words a cache hit must match).
struct RqmInternedSet {
    RqmRecordEntry* entries[kRqmPacketRecordCount];
    uint32_t keyWords[kRqmRegisterStateWords];
};

struct RqmEmitter {
    void* host;
    RqmAllocHostProc allocHost;
    RqmFreeHostProc freeHost;
    RqmAllocVideoProc allocVideo;
    RqmFreeVideoProc freeVideo;
    RqmReserveDwordsProc reserveDwords;
    RqmAdvanceDwordsProc advanceDwords;
    RqmTestStampProc testStamp;
    // Register of each position of each buffer; 0: the value is not written.
    uint32_t registers[kRqmRegisterBufferCount][kRqmRegisterBufferSlots];
};

struct RqmBinder {
    void* host;
    RqmAllocHostProc alloc;
    RqmFreeHostProc free;
    RqmRecordTables* recordTables;
    RqmEmitter* emitter;
    RqmHashTable* setCache;  // content key of value words 0-319
};

RqmRecordTables* rqmRecordTablesCreate(RqmMemory memory);
void rqmRecordTablesDestroy(RqmRecordTables* tables);
// The entry of the table equal to `record`, which is freed when one was
// already held; else `record` gets an entry of its own. Null when out of
// memory (the record is then freed).
RqmRecordEntry* rqmInternRecord(RqmRecordTables* tables, uint32_t table, uint32_t* record);
// The cached form of the set, built for `keyWords`; the set is consumed
// (its pointer array freed, its records interned or freed). Null when out of memory.
RqmInternedSet* rqmInternSet(RqmRecordTables* tables, RqmPacketSet* set, const uint32_t* keyWords);

RqmEmitter* rqmEmitterCreate(const RqmHostRecord& host);
void rqmEmitterDestroy(RqmEmitter* emitter);
// The dwords one emission of these records and the object's dirty constants takes.
uint32_t rqmEmitSize(const RqmEmitter* emitter, RqmRecordEntry* const* entries, const RqmStateObject* object);
// Writes the packets in one reservation and clears the dirty constant groups
// it wrote; false (nothing written) when the host has no room.
bool rqmEmit(RqmEmitter* emitter, RqmRecordEntry* const* entries, RqmStateObject* object);

RqmBinder* rqmBinderCreate(RqmMemory memory, RqmRecordTables* tables, RqmEmitter* emitter);
void rqmBinderDestroy(RqmBinder* binder);
// The cached set for the object's register-state words, or null.
RqmInternedSet* rqmLookUpSet(RqmBinder* binder, const RqmStateObject* object);
// Builds the set from `source` (the object, or the default object it was
// copied into), interns it and caches it under the object's register-state
// words; null when out of memory.
RqmInternedSet* rqmCacheSet(RqmBinder* binder, const RqmStateObject* object, const RqmStateObject* source);
