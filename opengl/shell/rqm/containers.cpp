/*
 * Carves fixed-size nodes out of blocks of host memory and builds circular doubly linked lists and
 * bucketed hash tables on them. A list insert takes a node from the pool, fills it and links it
 * before a position; unlinking gives it back. A table maps a key to a bucket, which is a sorted
 * list, and its buckets draw on one shared pool. Content lookups hash the words first, then
 * compare them through the table's valueWords callback. Lookups by key or words move the list's
 * cursor, so they write shared state, and nothing here takes a lock.
 */
#include "opengl/shell/rqm/containers.h"

#include <cstring>

namespace {

uint8_t* NodeAt(const RqmPool* block, uint32_t index) { return block->nodes + size_t(index) * block->nodeSize; }

// A free node's first word is the link to the next free node.
void* NextFree(const void* node) {
    // Nodes are raw bytes that hold a link only while free, so the link is copied with memcpy
    // instead of being read through a typed pointer.
    void* next;
    std::memcpy(&next, node, sizeof(next));
    return next;
}
void SetNextFree(void* node, void* next) { std::memcpy(node, &next, sizeof(next)); }

// Builds one block for both pool creation and growth. nextBlock and index are left as the
// allocation returned them, and the chain walks need them zero, so the host procedure has to hand
// out zeroed memory.
RqmPool* NewBlock(RqmAllocHostProc alloc, RqmFreeHostProc free, void* host, uint32_t capacity, uint32_t nodeSize) {
    auto* block = static_cast<RqmPool*>(alloc(host, sizeof(RqmPool)));
    if (!block) return nullptr;
    block->alloc = alloc;
    block->free = free;
    block->host = host;
    block->nodeSize = nodeSize;
    block->capacity = capacity;
    block->nodes = static_cast<uint8_t*>(alloc(host, (capacity + 1) * nodeSize));
    if (!block->nodes) {
        free(host, block);
        return nullptr;
    }
    // Threads the free list in address order: with capacity 3 the links run 0, 1, 2, 3, null, and
    // freeCount is 3 because node 0 is only the head.
    for (uint32_t i = 0; i < capacity; ++i) SetNextFree(NodeAt(block, i), NodeAt(block, i + 1));
    SetNextFree(NodeAt(block, capacity), nullptr);
    block->freeCount = capacity;
    return block;
}

// The block whose array holds `node` at a node boundary past the head, or null.
RqmPool* OwningBlock(RqmPool* pool, const void* node) {
    auto address = reinterpret_cast<uintptr_t>(node);
    for (RqmPool* block = pool; block; block = block->nextBlock) {
        auto start = reinterpret_cast<uintptr_t>(block->nodes);
        // The upper bound is inclusive because the last node starts exactly there: with capacity
        // 10 and nodeSize 40, nodes start at offsets 40 to 400. Offset 0 is the head and offset 50
        // lies inside a node, so both are refused below.
        if (address < start || address > start + uintptr_t(block->capacity) * block->nodeSize) continue;
        uintptr_t offset = address - start;
        if (offset == 0 || offset % block->nodeSize != 0) return nullptr;
        return block;
    }
    return nullptr;
}

// Walks the block's whole free list, so each free costs time in proportion to the block's free
// nodes.
bool IsFree(const RqmPool* block, const void* node) {
    for (void* p = NextFree(block->nodes); p; p = NextFree(p))
        if (p == node) return true;
    return false;
}

// The neighbours are joined before the node goes back to the pool, which overwrites its first
// word. The value is not freed; it stays the caller's.
void Unlink(RqmList* list, RqmListNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // A cursor left here would point at a node the pool may hand out again for another key.
    if (list->cursor == node) list->cursor = &list->sentinel;
    rqmPoolFree(list->pool, node);
    --list->count;
}

RqmListNode* NewNode(RqmList* list, uint32_t key, void* value) {
    auto* node = static_cast<RqmListNode*>(rqmPoolAlloc(list->pool));
    if (!node) return nullptr;
    node->pool = list->pool;
    node->key = key;
    node->value = value;
    return node;
}

// With the sentinel as `at` this appends at the tail, since sentinel.prev is the last node. An
// empty list needs no special case because the sentinel links to itself.
void LinkBefore(RqmList* list, RqmListNode* at, RqmListNode* node) {
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
    ++list->count;
}

void InitList(RqmList* list, RqmMemory memory, RqmPool* pool, bool ownsPool) {
    list->pool = pool;
    list->host = memory.host;
    list->alloc = memory.alloc;
    list->free = memory.free;
    // The sentinel holds its own address, so a list record must not be copied or moved once
    // initialised.
    list->sentinel = RqmListNode{pool, &list->sentinel, &list->sentinel, 0, nullptr};
    list->count = 0;
    list->cursor = &list->sentinel;
    list->ownsPool = ownsPool;
}

// Drops every node (and frees the values when asked) on the way to
// destroying the list's pool: the nodes go with the pool, not one by one.
void EmptyList(RqmList* list, bool freeValues) {
    RqmListNode* node = list->sentinel.next;
    while (node != &list->sentinel) {
        RqmListNode* next = node->next;
        if (freeValues && node->value) list->free(list->host, node->value);
        node = next;
    }
    list->sentinel.next = list->sentinel.prev = &list->sentinel;
    list->count = 0;
    list->cursor = &list->sentinel;
}

// Key 250 in a table of 100 buckets lands in bucket 50. rqmHashCreate refuses a bucket count of 0,
// which would divide by zero here.
RqmList* Bucket(RqmHashTable* table, uint32_t key) { return &table->buckets[key % table->bucketCount]; }

bool SameWords(const RqmHashTable* table, const void* value, const uint32_t* words, uint32_t count) {
    uint32_t held = 0;
    const uint32_t* heldWords = table->valueWords(value, &held);
    // Lengths are compared first so memcmp never reads past the shorter run, and an empty run
    // matches without its pointer being used.
    return held == count && (count == 0 || std::memcmp(heldWords, words, count * sizeof(uint32_t)) == 0);
}

// The starting value lookup2 gives a and b.
constexpr uint32_t kGoldenRatio = 0x9E3779B9;

// Inlined: the hash of a bound state's 320 words is most of a cached bind.
[[gnu::always_inline]] inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    // The subtractions are meant to wrap modulo 2^32, and each line uses the results of the one
    // before, so neither the lines nor the shifts can be reordered without changing every key.
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
}

}  // namespace

// Sizes round up to a multiple of 8, so 20 becomes 24 and 1 becomes 8. The pool is its own first
// block, and only that block's poolFree, lastBlock and firstWithRoom are maintained.
RqmPool* rqmPoolCreate(RqmMemory memory, uint32_t capacity, uint32_t nodeSize) {
    if (capacity == 0 || nodeSize == 0 || nodeSize > 0x10000 || capacity > 0x10000) return nullptr;
    // Every node must hold the free-list link.
    uint32_t size = (nodeSize + 7) & ~7u;
    RqmPool* pool = NewBlock(memory.alloc, memory.free, memory.host, capacity, size);
    if (pool) {
        pool->poolFree = capacity;
        pool->lastBlock = pool;
        pool->firstWithRoom = pool;
    }
    return pool;
}

void* rqmPoolAlloc(RqmPool* pool) {
    // Growing here guarantees that some block has a free node, which is what lets the search below
    // end without testing for null. If growth fails the pool is unchanged.
    if (pool->poolFree == 0) {
        RqmPool* grown = NewBlock(pool->alloc, pool->free, pool->host, pool->capacity, pool->nodeSize);
        if (!grown) return nullptr;
        grown->index = pool->lastBlock->index + 1;
        pool->lastBlock->nextBlock = grown;
        pool->lastBlock = grown;
        pool->poolFree += grown->freeCount;
    }
    RqmPool* block = pool->firstWithRoom;
    while (block->freeCount == 0) block = block->nextBlock;
    // Blocks before this one are full, so the next allocation can start its search here.
    pool->firstWithRoom = block;
    void* node = NextFree(block->nodes);
    SetNextFree(block->nodes, NextFree(node));
    --block->freeCount;
    --pool->poolFree;
    // Clears the old free-list link as well as whatever the last user left, so callers get a node
    // of zeros.
    std::memset(node, 0, block->nodeSize);
    return node;
}

uint32_t rqmPoolFree(RqmPool* pool, void* node) {
    RqmPool* block = node ? OwningBlock(pool, node) : nullptr;
    // A second free of a node would link the free list into a cycle.
    if (!block || IsFree(block, node)) return 1;
    SetNextFree(node, NextFree(block->nodes));
    SetNextFree(block->nodes, node);
    ++block->freeCount;
    ++pool->poolFree;
    // Keeps the rule that blocks before firstWithRoom are full: if allocation had moved on to
    // block 2 and a node of block 0 comes back, the search must restart at block 0.
    if (block->index < pool->firstWithRoom->index) pool->firstWithRoom = block;
    return 0;
}

void rqmPoolDestroy(RqmPool* pool) {
    while (pool) {
        // The link, procedure and host are copied out first because they live in the block about
        // to be freed.
        RqmPool* next = pool->nextBlock;
        RqmFreeHostProc free = pool->free;
        void* host = pool->host;
        free(host, pool->nodes);
        free(host, pool);
        pool = next;
    }
}

RqmList* rqmListCreate(RqmMemory memory, uint32_t poolCapacity) {
    auto* list = static_cast<RqmList*>(memory.alloc(memory.host, sizeof(RqmList)));
    if (!list) return nullptr;
    RqmPool* pool = rqmPoolCreate(memory, poolCapacity, sizeof(RqmListNode));
    if (!pool) {
        memory.free(memory.host, list);
        return nullptr;
    }
    InitList(list, memory, pool, true);
    return list;
}

void rqmListDestroy(RqmList* list) {
    if (!list) return;
    EmptyList(list, true);
    if (list->ownsPool) rqmPoolDestroy(list->pool);
    list->free(list->host, list);
}

// Neither order nor duplicates are checked; of two nodes with one key, rqmListFind reaches only
// the earlier.
uint32_t rqmListAppend(RqmList* list, uint32_t key, void* value) {
    RqmListNode* node = NewNode(list, key, value);
    if (!node) return 0;
    LinkBefore(list, &list->sentinel, node);
    return list->count;
}

void* rqmListFind(RqmList* list, uint32_t key) {
    for (RqmListNode* node = list->sentinel.next; node != &list->sentinel; node = node->next) {
        if (node->key == key) {
            list->cursor = node;
            return node->value;
        }
    }
    list->cursor = &list->sentinel;
    return nullptr;
}

void* rqmListRemove(RqmList* list, uint32_t key) {
    if (!rqmListFind(list, key)) return nullptr;
    // The find above left the cursor on the matching node, which saves a second search. The value
    // has to be read before Unlink hands the node back.
    RqmListNode* node = list->cursor;
    void* value = node->value;
    Unlink(list, node);
    return value;
}

// Compares pointers, not contents, and removes the first match only.
bool rqmListRemoveValue(RqmList* list, const void* value) {
    for (RqmListNode* node = list->sentinel.next; node != &list->sentinel; node = node->next) {
        if (node->value == value) {
            Unlink(list, node);
            return true;
        }
    }
    return false;
}

// Passing over equal keys keeps them in insertion order: a new 5 in 3, 5, 5, 9 goes just before 9.
// Pool growth adds a block without moving nodes, so the position found before allocating stays
// valid.
bool rqmSortedInsert(RqmList* list, uint32_t key, void* value) {
    RqmListNode* at = list->sentinel.next;
    while (at != &list->sentinel && at->key <= key) at = at->next;
    RqmListNode* node = NewNode(list, key, value);
    if (!node) return false;
    LinkBefore(list, at, node);
    return true;
}

RqmHashTable* rqmHashCreate(RqmMemory memory, uint32_t bucketCount, uint32_t poolCapacity,
                            RqmValueWordsProc valueWords) {
    if (bucketCount == 0) return nullptr;
    auto* table = static_cast<RqmHashTable*>(memory.alloc(memory.host, sizeof(RqmHashTable)));
    if (!table) return nullptr;
    table->host = memory.host;
    table->alloc = memory.alloc;
    table->free = memory.free;
    table->bucketCount = bucketCount;
    table->valueWords = valueWords;
    // One pool for all buckets: a hundred pools of their own would hold a
    // thousand idle nodes per table.
    table->nodePool = rqmPoolCreate(memory, poolCapacity, sizeof(RqmListNode));
    table->buckets = static_cast<RqmList*>(memory.alloc(memory.host, bucketCount * uint32_t(sizeof(RqmList))));
    // Both allocations are tried before this one check, so either may be null and each is released
    // only if it was made.
    if (!table->nodePool || !table->buckets) {
        if (table->nodePool) rqmPoolDestroy(table->nodePool);
        if (table->buckets) memory.free(memory.host, table->buckets);
        memory.free(memory.host, table);
        return nullptr;
    }
    // The buckets do not own the pool, so it is destroyed once, by rqmHashDestroy.
    for (uint32_t i = 0; i < bucketCount; ++i) InitList(&table->buckets[i], memory, table->nodePool, false);
    return table;
}

void rqmHashDestroy(RqmHashTable* table, bool freeValues) {
    if (!table) return;
    for (uint32_t i = 0; i < table->bucketCount; ++i) EmptyList(&table->buckets[i], freeValues);
    // The pool goes after the buckets are emptied, because finding the values to free means
    // walking its nodes.
    rqmPoolDestroy(table->nodePool);
    table->free(table->host, table->buckets);
    table->free(table->host, table);
}

// An equal key is not replaced: both entries stay, and rqmHashFind returns the older.
bool rqmHashInsert(RqmHashTable* table, uint32_t key, void* value) {
    return rqmSortedInsert(Bucket(table, key), key, value);
}

void* rqmHashFind(RqmHashTable* table, uint32_t key) { return rqmListFind(Bucket(table, key), key); }

void* rqmHashRemove(RqmHashTable* table, uint32_t key) { return rqmListRemove(Bucket(table, key), key); }

// The words are hashed but not stored. Lookups ask the value for them again, so a value must keep
// its words unchanged while it is in the table.
bool rqmHashInsertWords(RqmHashTable* table, const uint32_t* words, uint32_t count, void* value) {
    return rqmHashInsert(table, rqmHashWords(words, count), value);
}

void* rqmHashFindWords(RqmHashTable* table, const uint32_t* words, uint32_t count) {
    uint32_t key = rqmHashWords(words, count);
    RqmList* list = Bucket(table, key);
    // Keys ascend within a bucket, so the first greater key ends the search.
    for (RqmListNode* node = list->sentinel.next; node != &list->sentinel && node->key <= key; node = node->next) {
        if (node->key == key && SameWords(table, node->value, words, count)) {
            list->cursor = node;
            return node->value;
        }
    }
    list->cursor = &list->sentinel;
    return nullptr;
}

// Matches by pointer, so of two entries with equal words only the given one goes. The words must
// be those it was inserted under, or the wrong key is searched.
bool rqmHashRemoveWords(RqmHashTable* table, const uint32_t* words, uint32_t count, const void* value) {
    uint32_t key = rqmHashWords(words, count);
    RqmList* list = Bucket(table, key);
    for (RqmListNode* node = list->sentinel.next; node != &list->sentinel; node = node->next) {
        if (node->key == key && node->value == value) {
            Unlink(list, node);
            return true;
        }
    }
    return false;
}

void rqmHashForEach(RqmHashTable* table, void (*visit)(void* context, void* value), void* context) {
    for (uint32_t i = 0; i < table->bucketCount; ++i) {
        RqmList* list = &table->buckets[i];
        // The next link is read after the callback returns, so a callback that removed the visited
        // entry would leave the walk on a node already back in the pool.
        for (RqmListNode* node = list->sentinel.next; node != &list->sentinel; node = node->next)
            visit(context, node->value);
    }
}

uint32_t rqmHashWords(const uint32_t* words, uint32_t count) {
    uint32_t a = kGoldenRatio, b = kGoldenRatio, c = 0;
    uint32_t left = count;
    for (; left >= 3; left -= 3, words += 3) {
        a += words[0];
        b += words[1];
        c += words[2];
        Mix(a, b, c);
    }
    // Mixing in the length in bytes separates runs that differ only by trailing zeros, such as {1}
    // and {1, 0}. For 320 words, 106 rounds take 318, c gains 1280 and the last two words go into
    // a and b.
    c += 4 * count;
    if (left >= 1) a += words[0];
    if (left == 2) b += words[1];
    Mix(a, b, c);
    return c;
}
