// State objects: the fourth generation's whole drawing state as 1,472 value
// words in 55 groups, addressed through 1,479 numbered fields, each a masked
// part of one value word; and the blob store that interns shader programs.
#pragma once

#include <cstdint>

#include "opengl/shell/rqm/containers.h"
#include "opengl/shell/rqm/rqm_client.h"

constexpr uint32_t kRqmValueWordCount = 1472;
constexpr uint32_t kRqmGroupCount = 55;
// Groups 0-18 describe register state; 19-54 hold 32 shader constants each.
constexpr uint32_t kRqmFirstConstantGroup = 19;
constexpr uint32_t kRqmRegisterStateWords = 320;
constexpr uint32_t kRqmConstantGroupWords = 32;

struct RqmFieldEntry {
    uint32_t group;      // the group whose dirty word the field marks
    uint32_t valueWord;
    uint32_t mask;       // the field's bits; values are passed in place
    uint32_t shift;      // the mask's lowest set bit
    uint32_t dirtyBit;   // 0 for the fields no validation watches
};

struct RqmStateLayout {
    uint32_t fieldCount;
    uint32_t valueWordCount;
    uint32_t groupCount;
    const RqmFieldEntry* fields;
    const uint32_t* groupStarts;  // groupCount + 1 entries, the last one the word count
};

// The one layout every state object shares.
const RqmStateLayout* rqmStateLayout();

// `kind` bits.
constexpr uint32_t kRqmKindViaDefault = 0x1;  // bound through the client's default object
constexpr uint32_t kRqmKindReplacesDefault = 0x4;  // its words replace the default object's first
constexpr uint32_t kRqmKindDefaultObject = 8;

struct RqmStateObject {
    void* host;
    uint32_t* dirtyWords;  // one per group
    uint32_t* valueWords;
    RqmAllocHostProc allocHost;
    RqmFreeHostProc freeHost;
    RqmStateCopiedProc stateCopied;
    RqmReturnsOneProc returnsOne;
    RqmHookProc hookA;
    RqmHookProc hookB;
    RqmStateLayout layout;
    uint32_t kind;
};

// A zeroed object with the defaults applied; null when an allocation fails.
RqmStateObject* rqmNewStateObject(const RqmHostRecord& host, uint32_t kind);
// Frees the words and the object; a null object is ignored.
void rqmFreeStateObject(RqmStateObject* object);
// The group's first value word, or null past the last group.
uint32_t* rqmGroupWords(RqmStateObject* object, uint32_t group);
// The group's dirty word, 0 past the last group.
uint32_t rqmGroupDirty(const RqmStateObject* object, uint32_t group);
void rqmClearGroupDirty(RqmStateObject* object, uint32_t group);
// When the source replaces the default object's words, copies its value and
// dirty words into the target; in every case tells the target's host.
void rqmCopyStateInto(const RqmStateObject* source, RqmStateObject* target);

struct RqmBlobEntry {
    uint32_t id;
    uint32_t* data;  // the store's own copy
    uint32_t wordCount;
    uint32_t refCount;
};

struct RqmBlobStore {
    RqmPool* entries;
    void* host;
    RqmAllocHostProc alloc;
    RqmFreeHostProc free;
    uint32_t nextId;
    RqmHashTable* idTable;
    RqmHashTable* contentTable;
};

RqmBlobStore* rqmBlobStoreCreate(RqmMemory memory, uint32_t blockSize);
void rqmBlobStoreDestroy(RqmBlobStore* store);
// The id of the blob holding these words (a reference more), or of a new
// blob; 0 when there are no words or memory runs out.
uint32_t rqmBlobIntern(RqmBlobStore* store, const uint32_t* words, uint32_t bytes);
// 0, or 19 when the store holds no blob with this id.
uint32_t rqmBlobRelease(RqmBlobStore* store, uint32_t id);
// The blob with this id, or null.
const RqmBlobEntry* rqmBlobFind(RqmBlobStore* store, uint32_t id);
