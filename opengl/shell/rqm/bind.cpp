/*
 * Turns a state object into GPU command packets and shares equal pieces of state between binds. A
 * packet set is split into records that are interned by content, and the resulting set is cached
 * under the state's register words, so a later bind with equal words can find it by lookup.
 * Emitting measures the packets, reserves exactly that much space, writes registers, microcode and
 * constants in a fixed order, then advances by what was written. The measuring and writing code
 * must therefore agree on each packet's size and on each skip condition.
 */
#include "opengl/shell/rqm/bind.h"

#include <array>
#include <cstring>

namespace {

// A run of consecutive registers at consecutive positions of a buffer.
struct RegisterRun {
    uint32_t buffer;
    uint32_t firstPosition;
    uint32_t count;
    uint32_t firstRegister;
};
// Positions not covered by a run stay 0 in the table, which means no register. In buffer 6,
// positions 21, 24 and 25 are such gaps. In buffer 5, position 4 leads to 0x0CF5, outside the
// range of its neighbours, so the buffer needs three runs.
constexpr RegisterRun kRegisterRuns[] = {
    {0, 0, 28, 0x2000},
    {1, 0, 12, 0x2080},
    {2, 0, 13, 0x2100},
    {3, 0, 5, 0x2181},
    {4, 0, 7, 0x2200},
    {5, 0, 4, 0x2281}, {5, 4, 1, 0x0CF5}, {5, 5, 18, 0x2286},
    {6, 0, 21, 0x2300}, {6, 22, 2, 0x2316}, {6, 26, 2, 0x231A},
    {7, 0, 32, 0x2380},
};

using RegisterTable = std::array<std::array<uint32_t, kRqmRegisterBufferSlots>, kRqmRegisterBufferCount>;
constexpr RegisterTable BuildRegisterTable() {
    RegisterTable table{};
    for (const RegisterRun& run : kRegisterRuns)
        for (uint32_t i = 0; i < run.count; ++i) table[run.buffer][run.firstPosition + i] = run.firstRegister + i;
    return table;
}
constexpr RegisterTable kRegisterTable = BuildRegisterTable();

// Buffer 1's registers are never written by a bind.
constexpr uint32_t kEmittedBuffers[] = {0, 2, 3, 4, 5, 6, 7};

constexpr uint32_t kFetchTable = 12;
constexpr uint32_t kAluBlockWords = 16;
constexpr uint32_t kOneRegisterDwords = 2;
constexpr uint32_t kMicrocodeLoadExtra = 3;
// One constant group is sent as two blocks, each with a header, an offset and 16 words: 2 * 18 =
// 36 dwords.
constexpr uint32_t kAluGroupDwords = 2 * (2 + kAluBlockWords);
constexpr uint32_t kFetchConstantDwords = 2 + 6;

// Records 0 to 11 have a table each, while all from 12 on share one, so equal fetch records are
// stored once whatever slot they come from.
uint32_t TableOf(uint32_t record) { return record < kFetchTable ? record : kFetchTable; }

// Word 0 of a record is its length and is not part of the hashed words. A record with a length of
// 5 takes up six words.
const uint32_t* RecordWords(const void* value, uint32_t* count) {
    const uint32_t* record = static_cast<const RqmRecordEntry*>(value)->record;
    *count = record[0];
    return record + 1;
}

const uint32_t* SetKeyWords(const void* value, uint32_t* count) {
    *count = kRqmRegisterStateWords;
    return static_cast<const RqmInternedSet*>(value)->keyWords;
}

// Releases only the record's words; the entry that points to them is left alone.
void FreeRecord(void* context, void* value) {
    auto* tables = static_cast<RqmRecordTables*>(context);
    tables->free(tables->host, static_cast<RqmRecordEntry*>(value)->record);
}

uint32_t RecordCount(const RqmRecordEntry* entry) { return entry->record[0]; }

uint32_t* WriteRecordPackets(const RqmEmitter* emitter, RqmRecordEntry* const* entries, uint32_t* out) {
    for (uint32_t b : kEmittedBuffers) {
        const uint32_t* record = entries[b]->record;
        // A record longer than the table's row is cut off at the row's end. rqmEmitSize uses the
        // same limit and the same test for register 0, and must change together with this loop.
        for (uint32_t j = 0; j < record[0] && j < kRqmRegisterBufferSlots; ++j) {
            uint32_t reg = emitter->registers[b][j];
            if (reg == 0) continue;
            *out++ = reg;  // a type-0 header with count 0 is the register number
            *out++ = record[1 + j];
        }
    }
    return out;
}

// The count field holds the dwords after the header, less one. They are the type, the length and n
// words, so n + 2 gives n + 1. For n = 10 the field is 11 and 13 dwords are written in all.
uint32_t* WriteMicrocode(const uint32_t* record, uint32_t type, uint32_t* out) {
    uint32_t n = record[0];
    *out++ = kRqmMicrocodeLoadHeader | ((n + 1) << 16);
    *out++ = type;
    *out++ = n;
    std::memcpy(out, record + 1, n * sizeof(uint32_t));
    return out + n;
}

uint32_t* WriteConstants(RqmStateObject* object, uint32_t* out) {
    for (uint32_t g = kRqmFirstConstantGroup; g < kRqmGroupCount; ++g) {
        if (rqmGroupDirty(object, g) == 0) continue;
        const uint32_t* words = rqmGroupWords(object, g);
        // Each group covers two blocks of 16 words. The first group goes to offsets 0 and 16, the
        // next to 32 and 48.
        uint32_t block = 2 * (g - kRqmFirstConstantGroup);
        for (uint32_t half = 0; half < 2; ++half) {
            *out++ = kRqmAluConstantHeader;
            *out++ = (block + half) << 4;
            std::memcpy(out, words + half * kAluBlockWords, kAluBlockWords * sizeof(uint32_t));
            out += kAluBlockWords;
        }
        // Clearing the flag means an unchanged group is not sent again. It also means the size has
        // to be worked out before this function runs.
        rqmClearGroupDirty(object, g);
    }
    return out;
}

uint32_t* WriteFetchConstants(RqmRecordEntry* const* entries, uint32_t* out) {
    for (uint32_t r = 0; r < kRqmFetchRecordCount; ++r) {
        const uint32_t* record = entries[kRqmFirstFetchRecord + r]->record;
        // The first word after the length marks whether the slot is in use; the six words after it
        // are the constant. Slot r goes to the base plus 6 * r, so skipped slots leave the others'
        // places unchanged.
        if (record[1] == 0) continue;
        *out++ = kRqmFetchConstantHeader;
        *out++ = kRqmFetchConstantBase + 6 * r;
        std::memcpy(out, record + 2, 6 * sizeof(uint32_t));
        out += 6;
    }
    return out;
}

}  // namespace

RqmRecordTables* rqmRecordTablesCreate(RqmMemory memory) {
    auto* tables = static_cast<RqmRecordTables*>(memory.alloc(memory.host, sizeof(RqmRecordTables)));
    if (!tables) return nullptr;
    tables->host = memory.host;
    tables->alloc = memory.alloc;
    tables->free = memory.free;
    for (RqmHashTable*& table : tables->tables) {
        table = rqmHashCreate(memory, kRqmBucketCount, kRqmPoolBlock, RecordWords);
        if (!table) {
            rqmRecordTablesDestroy(tables);
            return nullptr;
        }
    }
    return tables;
}

void rqmRecordTablesDestroy(RqmRecordTables* tables) {
    if (!tables) return;
    for (RqmHashTable* table : tables->tables) {
        if (!table) continue;
        // The records are freed first, while the table can still be walked to reach them.
        rqmHashForEach(table, FreeRecord, tables);
        rqmHashDestroy(table, true);
    }
    tables->free(tables->host, tables);
}

// Takes ownership of the record in every case: it is freed when an equal one exists or when
// something fails, and kept by the new entry otherwise. The caller must use the returned entry's
// record afterwards.
RqmRecordEntry* rqmInternRecord(RqmRecordTables* tables, uint32_t table, uint32_t* record) {
    RqmHashTable* t = tables->tables[table];
    auto* entry = static_cast<RqmRecordEntry*>(rqmHashFindWords(t, record + 1, record[0]));
    if (entry) {
        tables->free(tables->host, record);
    } else {
        entry = static_cast<RqmRecordEntry*>(tables->alloc(tables->host, sizeof(RqmRecordEntry)));
        if (!entry || !rqmHashInsertWords(t, record + 1, record[0], entry)) {
            if (entry) tables->free(tables->host, entry);
            tables->free(tables->host, record);
            return nullptr;
        }
        entry->record = record;
    }
    ++entry->useCount;
    return entry;
}

// Consumes the packet set and all its records, even on failure. After the first failure the loop
// goes on only to free the records not yet handed over, as rqmInternRecord has dealt with the
// earlier ones.
RqmInternedSet* rqmInternSet(RqmRecordTables* tables, RqmPacketSet* set, const uint32_t* keyWords) {
    auto* interned = static_cast<RqmInternedSet*>(tables->alloc(tables->host, sizeof(RqmInternedSet)));
    bool complete = interned != nullptr;
    for (uint32_t r = 0; r < kRqmPacketRecordCount; ++r) {
        if (!complete) {
            tables->free(tables->host, set->records[r]);
            continue;
        }
        // Records interned before a failure stay in their tables: the
        // tables only grow, and a later set may share them.
        interned->entries[r] = rqmInternRecord(tables, TableOf(r), set->records[r]);
        complete = interned->entries[r] != nullptr;
    }
    tables->free(tables->host, set);
    if (!complete) {
        if (interned) tables->free(tables->host, interned);
        return nullptr;
    }
    std::memcpy(interned->keyWords, keyWords, sizeof(interned->keyWords));
    return interned;
}

RqmEmitter* rqmEmitterCreate(const RqmHostRecord& host) {
    auto* emitter = static_cast<RqmEmitter*>(host.allocHost(host.host, sizeof(RqmEmitter)));
    if (!emitter) return nullptr;
    emitter->host = host.host;
    emitter->allocHost = host.allocHost;
    emitter->freeHost = host.freeHost;
    emitter->allocVideo = host.allocVideo;
    emitter->freeVideo = host.freeVideo;
    emitter->reserveDwords = host.reserveDwords;
    emitter->advanceDwords = host.advanceDwords;
    emitter->testStamp = host.testStamp;
    // Each emitter gets its own copy of the table, which both sizing and writing read.
    for (uint32_t b = 0; b < kRqmRegisterBufferCount; ++b)
        for (uint32_t j = 0; j < kRqmRegisterBufferSlots; ++j) emitter->registers[b][j] = kRegisterTable[b][j];
    return emitter;
}

void rqmEmitterDestroy(RqmEmitter* emitter) {
    if (emitter) emitter->freeHost(emitter->host, emitter);
}

// Must be called with the same entries and dirty flags that the writers will see. Each microcode
// record adds 3 dwords to its words, each mapped register takes 2, each dirty group 36 and each
// fetch slot in use 8.
uint32_t rqmEmitSize(const RqmEmitter* emitter, RqmRecordEntry* const* entries, const RqmStateObject* object) {
    uint32_t size = RecordCount(entries[kRqmVertexMicrocodeRecord]) + RecordCount(entries[kRqmPixelMicrocodeRecord]) +
                    2 * kMicrocodeLoadExtra;
    for (uint32_t b : kEmittedBuffers) {
        uint32_t n = RecordCount(entries[b]);
        for (uint32_t j = 0; j < n && j < kRqmRegisterBufferSlots; ++j)
            if (emitter->registers[b][j] != 0) size += kOneRegisterDwords;
    }
    for (uint32_t g = kRqmFirstConstantGroup; g < kRqmGroupCount; ++g)
        if (rqmGroupDirty(object, g) != 0) size += kAluGroupDwords;
    for (uint32_t r = 0; r < kRqmFetchRecordCount; ++r)
        if (entries[kRqmFirstFetchRecord + r]->record[1] != 0) size += kFetchConstantDwords;
    return size;
}

bool rqmEmit(RqmEmitter* emitter, RqmRecordEntry* const* entries, RqmStateObject* object) {
    if (!emitter->reserveDwords || !emitter->advanceDwords) return false;
    uint32_t size = rqmEmitSize(emitter, entries, object);
    uint32_t* start = emitter->reserveDwords(emitter->host, size);
    // Both failure exits come before anything is written, so the dirty flags are intact and the
    // same state can be emitted again.
    if (!start) return false;
    uint32_t* out = WriteRecordPackets(emitter, entries, start);
    out = WriteMicrocode(entries[kRqmVertexMicrocodeRecord]->record, kRqmVertexShader, out);
    out = WriteMicrocode(entries[kRqmPixelMicrocodeRecord]->record, kRqmPixelShader, out);
    out = WriteConstants(object, out);
    out = WriteFetchConstants(entries, out);
    // Advances by the dwords really written, not by the size reserved.
    emitter->advanceDwords(emitter->host, uint32_t(out - start));
    return true;
}

// The binder keeps the tables and the emitter by pointer only. Destroying the binder leaves both
// alone, so their owner must release them.
RqmBinder* rqmBinderCreate(RqmMemory memory, RqmRecordTables* tables, RqmEmitter* emitter) {
    auto* binder = static_cast<RqmBinder*>(memory.alloc(memory.host, sizeof(RqmBinder)));
    if (!binder) return nullptr;
    binder->host = memory.host;
    binder->alloc = memory.alloc;
    binder->free = memory.free;
    binder->recordTables = tables;
    binder->emitter = emitter;
    binder->setCache = rqmHashCreate(memory, kRqmBucketCount, kRqmPoolBlock, SetKeyWords);
    if (!binder->setCache) {
        memory.free(memory.host, binder);
        return nullptr;
    }
    return binder;
}

void rqmBinderDestroy(RqmBinder* binder) {
    if (!binder) return;
    rqmHashDestroy(binder->setCache, true);
    binder->free(binder->host, binder);
}

RqmInternedSet* rqmLookUpSet(RqmBinder* binder, const RqmStateObject* object) {
    return static_cast<RqmInternedSet*>(rqmHashFindWords(binder->setCache, object->valueWords, kRqmRegisterStateWords));
}

// The packets are built from source, but the set is filed under object's register words, which are
// the words rqmLookUpSet searches by. The two objects may differ, so the caller must pass a source
// that fits that key.
RqmInternedSet* rqmCacheSet(RqmBinder* binder, const RqmStateObject* object, const RqmStateObject* source) {
    RqmMemory memory{binder->host, binder->alloc, binder->free};
    RqmPacketSet* set = rqmBuildPacketSet(memory, source);
    if (!set) return nullptr;
    RqmInternedSet* interned = rqmInternSet(binder->recordTables, set, object->valueWords);
    if (!interned) return nullptr;
    if (!rqmHashInsertWords(binder->setCache, object->valueWords, kRqmRegisterStateWords, interned)) {
        // Only the set itself is released here. Its interned records stay in the record tables,
        // where other sets may use them.
        binder->free(binder->host, interned);
        return nullptr;
    }
    return interned;
}
