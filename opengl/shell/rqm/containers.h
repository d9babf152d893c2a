// The library's own containers: node pools that grow in blocks, doubly linked
// keyed and sorted lists, and hash tables of sorted lists. All memory comes
// from the host procedures each container is created with.
#pragma once

#include <cstdint>

#include "opengl/shell/rqm/rqm_client.h"

// The host procedures a container allocates and frees with.
struct RqmMemory {
    void* host;
    RqmAllocHostProc alloc;
    RqmFreeHostProc free;
};

// One block of a pool; blocks chain when the pool grows. The node array holds
// capacity + 1 nodes: node 0 heads the block's free list, the others are
// handed out, and a free node's first word links to the next free one.
struct RqmPool {
    RqmAllocHostProc alloc;
    RqmFreeHostProc free;
    void* host;
    uint8_t* nodes;
    uint32_t nodeSize;  // bytes, a multiple of 8
    uint32_t capacity;
    uint32_t freeCount;
    RqmPool* nextBlock;
    // The block's place in the chain, and, kept in the first block: the free
    // nodes of all blocks, the last block and a block before which all are
    // full, so a pool of many blocks finds room without walking its chain.
    uint32_t index;
    uint32_t poolFree;
    RqmPool* lastBlock;
    RqmPool* firstWithRoom;
};

RqmPool* rqmPoolCreate(RqmMemory memory, uint32_t capacity, uint32_t nodeSize);
// A node from the first block with room; a new block is chained when none has
// any. Null when that block cannot be allocated.
void* rqmPoolAlloc(RqmPool* pool);
// 0, or 1 when no block of the pool hands out this node (a foreign pointer,
// the middle of a node, a head node or a node already free).
uint32_t rqmPoolFree(RqmPool* pool, void* node);
void rqmPoolDestroy(RqmPool* pool);

struct RqmListNode {
    RqmPool* pool;
    RqmListNode* prev;
    RqmListNode* next;
    uint32_t key;
    void* value;
};

// A keyed list (append at the tail) or a sorted list (ascending keys, equal
// keys in insertion order); the same record serves both.
struct RqmList {
    RqmPool* pool;
    void* host;
    RqmAllocHostProc alloc;
    RqmFreeHostProc free;
    RqmListNode sentinel;  // key and value 0; links to itself when empty
    uint32_t count;
    RqmListNode* cursor;   // the node of the last search, or the sentinel
    bool ownsPool;
};

// A list record of its own with a pool of `poolCapacity` nodes per block.
RqmList* rqmListCreate(RqmMemory memory, uint32_t poolCapacity);
// Destroys the list: frees every value still in it with freeHost, then the
// nodes, the pool when the list owns it, and the record.
void rqmListDestroy(RqmList* list);
// The new count; 0 when no node could be allocated.
uint32_t rqmListAppend(RqmList* list, uint32_t key, void* value);
// Value of the first node with the key, or null; the node becomes `cursor`.
void* rqmListFind(RqmList* list, uint32_t key);
// Unlinks the first node with the key and returns its value, or null.
void* rqmListRemove(RqmList* list, uint32_t key);
// Unlinks the node that holds `value`; false when none does.
bool rqmListRemoveValue(RqmList* list, const void* value);
// Inserts before the first node with a greater key; false when no node could
// be allocated.
bool rqmSortedInsert(RqmList* list, uint32_t key, void* value);

// The words a hash-table value stands for, so a content lookup can tell two
// entries whose words merely hash alike apart.
using RqmValueWordsProc = const uint32_t* (*)(const void* value, uint32_t* count);

struct RqmHashTable {
    RqmList* buckets;
    void* host;
    RqmAllocHostProc alloc;
    RqmFreeHostProc free;
    uint32_t bucketCount;
    RqmPool* nodePool;  // the nodes of every bucket
    RqmValueWordsProc valueWords;  // null for tables with plain keys
};

constexpr uint32_t kRqmBucketCount = 100;
constexpr uint32_t kRqmPoolBlock = 10;

RqmHashTable* rqmHashCreate(RqmMemory memory, uint32_t bucketCount, uint32_t poolCapacity,
                            RqmValueWordsProc valueWords);
// Frees every value still held with freeHost when `freeValues` (the values are
// host blocks), then the table.
void rqmHashDestroy(RqmHashTable* table, bool freeValues);
bool rqmHashInsert(RqmHashTable* table, uint32_t key, void* value);
void* rqmHashFind(RqmHashTable* table, uint32_t key);
void* rqmHashRemove(RqmHashTable* table, uint32_t key);
// Content forms, keyed by rqmHashWords: a value is found only when its own
// words equal the words asked for.
bool rqmHashInsertWords(RqmHashTable* table, const uint32_t* words, uint32_t count, void* value);
void* rqmHashFindWords(RqmHashTable* table, const uint32_t* words, uint32_t count);
// Removes the entry holding `value` under the content key of `words`.
bool rqmHashRemoveWords(RqmHashTable* table, const uint32_t* words, uint32_t count, const void* value);
// Calls `visit` for every value in bucket order.
void rqmHashForEach(RqmHashTable* table, void (*visit)(void* context, void* value), void* context);

// lookup2's word form with initial value 0.
uint32_t rqmHashWords(const uint32_t* words, uint32_t count);
