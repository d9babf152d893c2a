/*
 * Turns field numbers into masked writes on a state object's value words, and keeps shader words
 * once each under a counted id. A field table and a table of group starts are computed at compile
 * time, and every object carries a layout pointing at them. A field write looks up its row,
 * changes the masked bits and sets a bit in the group's dirty word, which stays set until it is
 * cleared or overwritten by a state copy. The blob store holds each entry in two tables, by id and
 * by content, and both must change together.
 */
#include "opengl/shell/rqm/state_object.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t W = 0xFFFFFFFF;  // a field that is its whole value word

// One hand-written field; its shift and dirty bit are derived by the builder. The position of a
// row is its field number, so inserting a row renumbers every field after it.
struct FieldRow {
    uint32_t group;
    uint32_t valueWord;
    uint32_t mask;
};

// Fields 0-118, the register groups that are not arrays of like units.
constexpr FieldRow kRegisterFields[] = {
    // 0: the vertex and pixel program blob ids.
    {0, 0, W}, {0, 1, W},
    // 1
    {1, 2, 0x3FFF}, {1, 2, 0x3FFF0000}, {1, 3, W},
    {1, 4, 0x3}, {1, 4, 0xC}, {1, 4, 0x70}, {1, 4, 0x80}, {1, 4, 0x3F00}, {1, 4, 0x70000}, {1, 4, 0x80000},
    {1, 4, 0x100000},
    {1, 5, W},
    {1, 6, 0x3}, {1, 6, 0x3F00}, {1, 6, 0x10000}, {1, 6, 0x40000},
    {1, 9, W}, {1, 10, W}, {1, 12, W}, {1, 13, W}, {1, 14, W}, {1, 15, W}, {1, 16, W}, {1, 17, W}, {1, 18, W},
    // 2
    {2, 24, W},
    {2, 25, 0x3}, {2, 25, 0x3F00}, {2, 25, 0x70000}, {2, 25, 0x80000}, {2, 25, 0x100000},
    {2, 26, W},
    {2, 27, 0x3}, {2, 27, 0x3F00}, {2, 27, 0x70000}, {2, 27, 0x80000}, {2, 27, 0x100000},
    {2, 28, W},
    {2, 29, 0x3}, {2, 29, 0x3F00}, {2, 29, 0x70000}, {2, 29, 0x80000}, {2, 29, 0x100000},
    // 3
    {3, 30, 0x1},
    {3, 31, W}, {3, 32, W}, {3, 33, W}, {3, 34, W}, {3, 35, W}, {3, 36, W},
    {3, 37, 0x8}, {3, 37, 0x40}, {3, 38, 0x8}, {3, 38, 0x40}, {3, 39, 0x8}, {3, 39, 0x40},
    // 5
    {5, 52, 0xFFFFFF}, {5, 53, 0xFFFFFF},
    {5, 54, 0xFF}, {5, 54, 0xFF00}, {5, 54, 0xFF0000},
    {5, 55, W},
    {5, 56, 0xF}, {5, 56, 0xF0}, {5, 56, 0xF00}, {5, 56, 0xF000},
    {5, 64, 0xFF}, {5, 64, 0xFF00}, {5, 64, 0xFF0000},
    // 7: its 33rd to 40th fields lie past the 32 dirty bits.
    {7, 70, 0x1}, {7, 70, 0x2}, {7, 70, 0x4}, {7, 70, 0x70}, {7, 70, 0x80}, {7, 70, 0x700}, {7, 70, 0x3800},
    {7, 70, 0x1C000}, {7, 70, 0xE0000}, {7, 70, 0x700000}, {7, 70, 0x3800000}, {7, 70, 0x1C000000},
    {7, 70, 0xE0000000},
    {7, 71, 0x1F}, {7, 71, 0xE0}, {7, 71, 0x1F00}, {7, 71, 0x1F0000}, {7, 71, 0xE00000}, {7, 71, 0x1F000000},
    {7, 72, 0x7}, {7, 72, 0x8},
    {7, 73, 0x2}, {7, 73, 0x8}, {7, 73, 0x10}, {7, 73, 0x40}, {7, 73, 0x80},
    {7, 74, 0x10000}, {7, 74, 0x80000},
    {7, 75, 0x1}, {7, 75, 0x2},
    {7, 76, 0x1}, {7, 76, 0x2}, {7, 76, 0x4}, {7, 76, 0x8}, {7, 76, 0x10}, {7, 76, 0x20}, {7, 76, 0x100},
    {7, 76, 0x200}, {7, 76, 0x400}, {7, 76, 0x800},
    // 9, 10
    {9, 105, W}, {9, 106, W}, {9, 107, W}, {9, 108, W},
    {10, 128, W}, {10, 129, W}, {10, 130, W}, {10, 131, W},
};

constexpr uint32_t kSamplerCount = 16, kSamplerWords = 4, kSamplerGroup = 11, kSamplerWord = 160;
constexpr uint32_t kFetchCount = 16, kFetchFields = 6, kFetchGroup = 15, kFetchWord = 224;
constexpr uint32_t kUnitsPerGroup = 4;
constexpr uint32_t kFetchMasks[kFetchFields] = {0x1, 0x3FFFFFF, W, 0xFFFFFF, 0x1FFF, 0x3F};
constexpr uint32_t kSamplerByteMasks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};

// 0x3FFF0000 gives 16 and a whole-word mask gives 0. The bound of 31 keeps the shift in range and
// ends the loop for a zero mask.
constexpr uint32_t LowestBit(uint32_t mask) {
    uint32_t shift = 0;
    while (shift < 31 && !(mask & (1u << shift))) ++shift;
    return shift;
}

// Numbers fields in the order they are added. The fields of a group must be added in one run:
// inGroup restarts whenever the group changes, so coming back to a group would hand out its dirty
// bits twice.
struct FieldTableBuilder {
    std::array<RqmFieldEntry, kRqmFieldCount> fields{};
    uint32_t next = 0;
    uint32_t group = ~0u;
    uint32_t inGroup = 0;

    // The n-th field of a group marks dirty bit n; later ones mark none.
    constexpr void add(uint32_t g, uint32_t word, uint32_t mask) {
        if (g != group) {
            group = g;
            inGroup = 0;
        }
        // A shift by 32 is undefined, hence the test. Writing a field whose dirty bit is 0 changes
        // the value word but leaves no mark on the group.
        uint32_t dirty = inGroup < 32 ? 1u << inGroup : 0;
        fields[next++] = RqmFieldEntry{g, word, mask, LowestBit(mask), dirty};
        ++inGroup;
    }
};

// Fields 119-230 are the samplers, 7 each; 231-326 the fetches, 6 each; 327-1478 the constants,
// one per word. Sampler 5, for example, has fields 154-160 in group 12, starting at value word
// 180.
constexpr std::array<RqmFieldEntry, kRqmFieldCount> BuildFieldTable() {
    FieldTableBuilder b;
    for (const FieldRow& row : kRegisterFields) b.add(row.group, row.valueWord, row.mask);
    for (uint32_t s = 0; s < kSamplerCount; ++s) {
        uint32_t group = kSamplerGroup + s / kUnitsPerGroup, word = kSamplerWord + kSamplerWords * s;
        for (uint32_t i = 0; i < 3; ++i) b.add(group, word + i, W);
        for (uint32_t mask : kSamplerByteMasks) b.add(group, word + 3, mask);
    }
    for (uint32_t v = 0; v < kFetchCount; ++v) {
        uint32_t group = kFetchGroup + v / kUnitsPerGroup, word = kFetchWord + kFetchFields * v;
        for (uint32_t i = 0; i < kFetchFields; ++i) b.add(group, word + i, kFetchMasks[i]);
    }
    for (uint32_t k = 0; k < kRqmValueWordCount - kRqmRegisterStateWords; ++k)
        b.add(kRqmFirstConstantGroup + k / kRqmConstantGroupWords, kRqmRegisterStateWords + k, W);
    // A miscount returns a zeroed table, whose last valueWord is 0 instead of 1471, so the
    // static_assert below stops the build.
    return b.next == kRqmFieldCount ? b.fields : std::array<RqmFieldEntry, kRqmFieldCount>{};
}

constexpr std::array<RqmFieldEntry, kRqmFieldCount> kFieldTable = BuildFieldTable();
static_assert(kFieldTable[kRqmFieldCount - 1].valueWord == kRqmValueWordCount - 1, "every field placed");

// Groups 0-18 have irregular sizes and are listed; the loop fills in the rest, such as group 20 at
// 320 + 32 = 352. The extra last entry, 320 + 32 * 36 = 1472, lets the length of any group be
// found as the next start minus its own.
constexpr std::array<uint32_t, kRqmGroupCount + 1> BuildGroupStarts() {
    std::array<uint32_t, kRqmGroupCount + 1> starts{0,   2,   21,  30,  40,  52,  65,  70,  77, 100,
                                                    128, 160, 176, 192, 208, 224, 248, 272, 296};
    for (uint32_t g = kRqmFirstConstantGroup; g <= kRqmGroupCount; ++g)
        starts[g] = kRqmRegisterStateWords + kRqmConstantGroupWords * (g - kRqmFirstConstantGroup);
    return starts;
}
constexpr std::array<uint32_t, kRqmGroupCount + 1> kGroupStarts = BuildGroupStarts();
static_assert(kGroupStarts[kRqmGroupCount] == kRqmValueWordCount);

constexpr RqmStateLayout kLayout = {kRqmFieldCount, kRqmValueWordCount, kRqmGroupCount, kFieldTable.data(),
                                    kGroupStarts.data()};

struct WordDefault {
    uint32_t word;
    uint32_t value;
};
// Words the hardware wants non-zero that no default field write covers.
constexpr WordDefault kWordDefaults[] = {
    {2, 0x04000500},  {3, 0xF0020000},  {4, 0x00080604},  {20, 0x20002000},
    {42, 0x20002000}, {45, 0x20002000}, {47, 0x20002000}, {49, 0x20002000}, {51, 0x20002000},
    {43, 0x0000FFFF}, {52, 0x00FFFFFF}, {56, 0x0000000F}, {65, 0x10010104}, {67, 0x0000FFFF},
    {71, 0x40014001}, {72, 0x00CC0007}, {74, 0x00010000}, {100, 14},        {101, 16},
    {113, 0xFFFFFFFF}, {114, 0xFFFFFFFF},
};

struct FieldDefault {
    uint32_t field;
    uint32_t value;
};
// Written through the fields, so they mark their groups dirty: no programs,
// and vertex fetch 0 reading a placeholder address with a 1 KB stride.
constexpr FieldDefault kFieldDefaults[] = {
    {0, 0}, {1, 0}, {232, 0x12345}, {231, 0}, {233, 0x400}, {234, 0x100}, {235, 0x100}, {236, 6},
};

// The word defaults mark nothing dirty. The field defaults leave group 0 with dirty word 0x3 and
// group 15 with 0x3F (fields 231-236 are its first six); the other groups start at 0.
void ApplyDefaults(RqmStateObject* object) {
    for (const WordDefault& d : kWordDefaults) object->valueWords[d.word] = d.value;
    for (const FieldDefault& d : kFieldDefaults) rqmSetStateField(object, d.field, d.value);
}

// Lets the content table get from a stored entry to the words it stands for.
const uint32_t* BlobWords(const void* value, uint32_t* count) {
    const auto* entry = static_cast<const RqmBlobEntry*>(value);
    *count = entry->wordCount;
    return entry->data;
}

// The entry leaves both tables while its words still exist, since removal by content needs them.
// The pool slot goes last because it holds the data pointer.
void DropBlob(RqmBlobStore* store, RqmBlobEntry* entry) {
    rqmHashRemove(store->idTable, entry->id);
    rqmHashRemoveWords(store->contentTable, entry->data, entry->wordCount, entry);
    store->free(store->host, entry->data);
    rqmPoolFree(store->entries, entry);
}

void FreeBlobData(void* context, void* value) {
    auto* store = static_cast<RqmBlobStore*>(context);
    store->free(store->host, static_cast<RqmBlobEntry*>(value)->data);
}

}  // namespace

const RqmStateLayout* rqmStateLayout() { return &kLayout; }

RqmStateObject* rqmNewStateObject(const RqmHostRecord& host, uint32_t kind) {
    auto* object = static_cast<RqmStateObject*>(host.allocHost(host.host, sizeof(RqmStateObject)));
    if (!object) return nullptr;
    object->host = host.host;
    object->allocHost = host.allocHost;
    object->freeHost = host.freeHost;
    object->stateCopied = host.stateCopied;
    object->returnsOne = host.returnsOne;
    object->hookA = host.hookA;
    object->hookB = host.hookB;
    object->layout = kLayout;
    object->kind = kind;
    // Host blocks arrive zeroed, so no group is dirty and each value word is 0 until ApplyDefaults
    // runs.
    object->dirtyWords = static_cast<uint32_t*>(host.allocHost(host.host, kRqmGroupCount * sizeof(uint32_t)));
    object->valueWords = static_cast<uint32_t*>(host.allocHost(host.host, kRqmValueWordCount * sizeof(uint32_t)));
    if (!object->dirtyWords || !object->valueWords) {
        rqmFreeStateObject(object);
        return nullptr;
    }
    ApplyDefaults(object);
    return object;
}

// Also takes a half-built object from rqmNewStateObject, in which either array may be null. The
// object goes last because it holds the pointers to the arrays.
void rqmFreeStateObject(RqmStateObject* object) {
    if (!object) return;
    RqmFreeHostProc free = object->freeHost;
    void* host = object->host;
    // A host that refuses a release keeps what follows, so nothing is freed
    // that might still be reached through what it kept.
    if (object->valueWords && free(host, object->valueWords) != 0) return;
    if (object->dirtyWords && free(host, object->dirtyWords) != 0) return;
    free(host, object);
}

uint32_t rqmSetStateField(RqmStateObject* object, uint32_t field, uint32_t value) {
    if (!object) return kRqmNullStateObject;
    if (field >= object->layout.fieldCount) return kRqmFieldOutOfRange;
    const RqmFieldEntry& f = object->layout.fields[field];
    uint32_t& word = object->valueWords[f.valueWord];
    // With field 3 (word 2, mask 0x3FFF0000), value 0x00050000 turns the default 0x04000500 into
    // 0x00050500. A plain 5 would clear the field, since it has no bits under the mask. The group
    // is marked dirty even when the word does not change.
    word = (word & ~f.mask) | (value & f.mask);
    object->dirtyWords[f.group] |= f.dirtyBit;
    return kRqmOk;
}

// The result is masked but not shifted, so it can go straight back into rqmSetStateField. A null
// `value` gives the same code as a null object, and on failure nothing is written.
uint32_t rqmGetStateField(const RqmStateObject* object, uint32_t field, uint32_t* value) {
    if (!object || !value) return kRqmNullStateObject;
    if (field >= object->layout.fieldCount) return kRqmFieldOutOfRange;
    const RqmFieldEntry& f = object->layout.fields[field];
    *value = object->valueWords[f.valueWord] & f.mask;
    return kRqmOk;
}

// Writes through this pointer mark nothing dirty, unlike rqmSetStateField. The caller must stop at
// the start of the next group.
uint32_t* rqmGroupWords(RqmStateObject* object, uint32_t group) {
    if (group >= object->layout.groupCount) return nullptr;
    return object->valueWords + object->layout.groupStarts[group];
}

uint32_t rqmGroupDirty(const RqmStateObject* object, uint32_t group) {
    return group < object->layout.groupCount ? object->dirtyWords[group] : 0;
}

void rqmClearGroupDirty(RqmStateObject* object, uint32_t group) {
    if (group < object->layout.groupCount) object->dirtyWords[group] = 0;
}

void rqmCopyStateInto(const RqmStateObject* source, RqmStateObject* target) {
    // The target keeps its own host procedures: a source bound through
    // another client's default object would otherwise have that object
    // released later to the wrong host.
    if (source->kind & kRqmKindReplacesDefault) {
        std::memcpy(target->valueWords, source->valueWords, kRqmValueWordCount * sizeof(uint32_t));
        // The target's dirty words are replaced, not merged, so marks it had before are lost. The
        // source keeps its own marks.
        std::memcpy(target->dirtyWords, source->dirtyWords, kRqmGroupCount * sizeof(uint32_t));
    }
    if (target->stateCopied) target->stateCopied(target->host, target);
}

RqmBlobStore* rqmBlobStoreCreate(RqmMemory memory, uint32_t blockSize) {
    auto* store = static_cast<RqmBlobStore*>(memory.alloc(memory.host, sizeof(RqmBlobStore)));
    if (!store) return nullptr;
    store->host = memory.host;
    store->alloc = memory.alloc;
    store->free = memory.free;
    // Ids begin at 1 because rqmBlobIntern returns 0 for failure.
    store->nextId = 1;
    store->entries = rqmPoolCreate(memory, blockSize, sizeof(RqmBlobEntry));
    store->idTable = rqmHashCreate(memory, kRqmBucketCount, kRqmPoolBlock, nullptr);
    store->contentTable = rqmHashCreate(memory, kRqmBucketCount, kRqmPoolBlock, BlobWords);
    if (!store->entries || !store->idTable || !store->contentTable) {
        rqmBlobStoreDestroy(store);
        return nullptr;
    }
    return store;
}

// Also cleans up after a failed create, when a table or the pool may be null. Walking the id table
// alone frees each copy once, as every entry is in both tables. The pool must outlive that walk,
// which reads the entries.
void rqmBlobStoreDestroy(RqmBlobStore* store) {
    if (!store) return;
    // The entries live in the pool; only their copies of the words are
    // host blocks of their own.
    if (store->idTable) rqmHashForEach(store->idTable, FreeBlobData, store);
    rqmHashDestroy(store->idTable, false);
    rqmHashDestroy(store->contentTable, false);
    if (store->entries) rqmPoolDestroy(store->entries);
    store->free(store->host, store);
}

uint32_t rqmBlobIntern(RqmBlobStore* store, const uint32_t* words, uint32_t bytes) {
    // A trailing part of a word is dropped: 10 bytes intern 2 words, and 3 bytes intern none and
    // return 0.
    uint32_t count = bytes / 4;
    if (!words || count == 0) return 0;
    // Looked up before the id check below, so known words still gain a reference when no new ids
    // are left.
    if (auto* held = static_cast<RqmBlobEntry*>(rqmHashFindWords(store->contentTable, words, count))) {
        ++held->refCount;
        return held->id;
    }
    // Ids are never reused; a store that has handed out every one takes no more.
    if (store->nextId == 0) return 0;
    auto* entry = static_cast<RqmBlobEntry*>(rqmPoolAlloc(store->entries));
    if (!entry) return 0;
    entry->data = static_cast<uint32_t*>(store->alloc(store->host, count * 4));
    if (!entry->data) {
        rqmPoolFree(store->entries, entry);
        return 0;
    }
    std::memcpy(entry->data, words, count * 4);
    entry->wordCount = count;
    entry->refCount = 1;
    entry->id = store->nextId;
    if (!rqmHashInsert(store->idTable, entry->id, entry)) {
        store->free(store->host, entry->data);
        rqmPoolFree(store->entries, entry);
        return 0;
    }
    // The key is the store's own copy, so the caller may free or change its words after the call.
    // A failure here must also undo the id table insert.
    if (!rqmHashInsertWords(store->contentTable, entry->data, count, entry)) {
        rqmHashRemove(store->idTable, entry->id);
        store->free(store->host, entry->data);
        rqmPoolFree(store->entries, entry);
        return 0;
    }
    // Advanced only after both inserts, so a failed intern uses up no id. After id 0xFFFFFFFF the
    // counter wraps to 0, which the check above takes as exhausted.
    ++store->nextId;
    return entry->id;
}

uint32_t rqmBlobRelease(RqmBlobStore* store, uint32_t id) {
    auto* entry = static_cast<RqmBlobEntry*>(rqmHashFind(store->idTable, id));
    if (!entry) return kRqmUnknownBlob;
    // The last release frees the words, and the same words interned later get a new id.
    if (--entry->refCount == 0) DropBlob(store, entry);
    return kRqmOk;
}

// Takes no reference: the pointer is good only until the blob's last reference is released.
const RqmBlobEntry* rqmBlobFind(RqmBlobStore* store, uint32_t id) {
    return static_cast<const RqmBlobEntry*>(rqmHashFind(store->idTable, id));
}
