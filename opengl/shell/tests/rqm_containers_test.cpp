/*
 * Exercises the node pool, the keyed and sorted lists, the hash table and the word hash through
 * their public calls. Apart from the word-hash test, each test builds a recording host, takes an
 * allocator from its record, fills one container and destroys it at the end. Counting the host's
 * live blocks after the destroy shows whether the container gave everything back. Many checks read
 * the structures directly (block chain, sentinel, cursor, buckets), so they pin the layout as well
 * as the answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "opengl/shell/rqm/containers.h"
#include "opengl/shell/tests/rqm_recording_host.h"
#include "opengl/shell/tests/rqm_reference_hash.h"

using hlxtest::RqmRecordingHost;

namespace {

// The returned record carries the address of host, so the host has to outlive every container
// built on it; the tests declare it first for that reason.
RqmMemory MemoryOf(RqmRecordingHost& host) {
    RqmHostRecord r = host.record();
    return RqmMemory{r.host, r.allocHost, r.freeHost};
}

bool InArray(const RqmPool* block, const void* p) {
    auto* b = static_cast<const uint8_t*>(p);
    // The first slot of nodes holds the free-list head, so nodes start one nodeSize in. With
    // capacity 10 and nodeSize 16 they sit at offsets 16 to 160, which is why the lower bound is
    // exclusive and the upper one inclusive.
    return b > block->nodes && b <= block->nodes + size_t(block->capacity) * block->nodeSize;
}

std::vector<uint32_t> Keys(const RqmList* list) {
    std::vector<uint32_t> keys;
    // The list is a ring closed by the sentinel, so the walk ends on the sentinel's address and
    // never meets null.
    for (const RqmListNode* n = list->sentinel.next; n != &list->sentinel; n = n->next) keys.push_back(n->key);
    return keys;
}

std::vector<int> Values(const RqmList* list) {
    std::vector<int> values;
    for (const RqmListNode* n = list->sentinel.next; n != &list->sentinel; n = n->next)
        values.push_back(*static_cast<const int*>(n->value));
    return values;
}

}  // namespace

TEST(RqmPool, GrowsByABlockAndRefillsTheFirstBlockFirst) {
    RqmRecordingHost host;
    RqmPool* pool = rqmPoolCreate(MemoryOf(host), 10, 12);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->nodeSize, 16u);  // rounded up to a multiple of 8
    std::vector<void*> nodes;
    for (int i = 0; i < 10; ++i) nodes.push_back(rqmPoolAlloc(pool));
    for (void* n : nodes) EXPECT_TRUE(InArray(pool, n));
    EXPECT_EQ(pool->freeCount, 0u);
    EXPECT_EQ(pool->nextBlock, nullptr);

    // All ten nodes are out, so this call links a second block and takes one of its ten, leaving 9
    // free.
    void* eleventh = rqmPoolAlloc(pool);
    ASSERT_NE(pool->nextBlock, nullptr);
    EXPECT_TRUE(InArray(pool->nextBlock, eleventh));
    EXPECT_EQ(pool->nextBlock->freeCount, 9u);

    EXPECT_EQ(rqmPoolFree(pool, nodes[3]), 0u);
    EXPECT_EQ(rqmPoolAlloc(pool), nodes[3]);
    // The free goes through the first block although the node belongs to the second; the pool
    // finds the owner along the chain. The emptied block stays linked, with 10 free, until the
    // pool is destroyed.
    EXPECT_EQ(rqmPoolFree(pool, eleventh), 0u);
    EXPECT_EQ(pool->nextBlock->freeCount, 10u);
    rqmPoolDestroy(pool);
    EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST(RqmPool, TheFirstBlockWithRoomServesFirst) {
    RqmRecordingHost host;
    RqmPool* pool = rqmPoolCreate(MemoryOf(host), 10, 8);
    ASSERT_NE(pool, nullptr);
    std::vector<void*> nodes;
    for (int i = 0; i < 35; ++i) nodes.push_back(rqmPoolAlloc(pool));  // blocks 0-3, block 3 half full
    // With ten nodes to a block, index 25 falls in block 2 and index 4 in block 0.
    RqmPool* third = pool->nextBlock->nextBlock;
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(InArray(third, nodes[25]));
    EXPECT_EQ(rqmPoolFree(pool, nodes[25]), 0u);  // block 2
    EXPECT_EQ(rqmPoolFree(pool, nodes[4]), 0u);   // block 0
    // Block 0 is searched first and has one gap, then block 2 has one. With both refilled, the
    // third request reaches the five free nodes of block 3.
    EXPECT_EQ(rqmPoolAlloc(pool), nodes[4]);
    EXPECT_EQ(rqmPoolAlloc(pool), nodes[25]);
    void* next = rqmPoolAlloc(pool);
    EXPECT_TRUE(InArray(third->nextBlock, next));
    // The refills brought the count back to 35 and the last request made it 36; these four fill
    // block 3 at 40 without adding a block.
    for (int i = 0; i < 4; ++i) rqmPoolAlloc(pool);
    EXPECT_EQ(third->nextBlock->nextBlock, nullptr);
    rqmPoolAlloc(pool);  // the 41st node takes a fifth block
    ASSERT_NE(third->nextBlock->nextBlock, nullptr);
    rqmPoolDestroy(pool);
    EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST(RqmPool, NodesItDidNotHandOutAreNotFreed) {
    RqmRecordingHost host;
    RqmPool* pool = rqmPoolCreate(MemoryOf(host), 10, 16);
    ASSERT_NE(pool, nullptr);
    void* a = rqmPoolAlloc(pool);
    void* b = rqmPoolAlloc(pool);
    int outside = 0;
    struct Case {
        const char* what;
        void* pointer;
    };
    // Each row fails a different test: the range, the node boundary (8 bytes into a 16-byte node),
    // the reserved first slot, and a slot that is in range and aligned but still free.
    const Case cases[] = {
        {"a pointer no block holds", &outside},
        {"the middle of a node", static_cast<uint8_t*>(a) + 8},
        {"a block's free-list head", pool->nodes},
        {"a node never handed out", pool->nodes + 10 * 16},
        {"null", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rqmPoolFree(pool, c.pointer), 1u);
        // Ten nodes less a and b; a refused free must leave the count alone.
        EXPECT_EQ(pool->freeCount, 8u);
    }
    EXPECT_EQ(rqmPoolFree(pool, a), 0u);
    EXPECT_EQ(rqmPoolFree(pool, a), 1u) << "a second free would link the free list into a cycle";
    EXPECT_EQ(pool->freeCount, 9u);
    // The pool still hands out ten distinct nodes.
    std::vector<void*> all{b};
    // b plus nine more makes ten. After sorting, a node handed out twice would sit next to itself,
    // and the null nextBlock shows that one block served them all.
    for (int i = 0; i < 9; ++i) all.push_back(rqmPoolAlloc(pool));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(pool->nextBlock, nullptr);
    rqmPoolDestroy(pool);
}

TEST(RqmList, KeyedListAppendsAtTheTailAndRemovesByKey) {
    RqmRecordingHost host;
    RqmMemory memory = MemoryOf(host);
    RqmList* list = rqmListCreate(memory, 10);
    ASSERT_NE(list, nullptr);
    int* v[12];
    for (uint32_t i = 0; i < 12; ++i) {
        // The values come from the host's allocator because destroying the list frees them through
        // it.
        v[i] = static_cast<int*>(memory.alloc(memory.host, sizeof(int)));
        *v[i] = int(i);
        // Keys fall as i rises, so v[i] has key 12 - i and key 5 belongs to v[7]. The answer is
        // the new length.
        EXPECT_EQ(rqmListAppend(list, 12 - i, v[i]), i + 1);
    }
    EXPECT_EQ(Keys(list), (std::vector<uint32_t>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(rqmListFind(list, 5), v[7]);
    EXPECT_EQ(list->cursor->key, 5u);

    // A miss changes nothing but the cursor, which ends on the sentinel after the full walk.
    EXPECT_EQ(rqmListRemove(list, 99), nullptr);
    EXPECT_EQ(list->count, 12u);
    EXPECT_EQ(list->cursor, &list->sentinel);
    EXPECT_EQ(rqmListRemove(list, 5), v[7]);
    EXPECT_EQ(list->count, 11u);
    EXPECT_EQ(rqmListFind(list, 5), nullptr);
    // Removing hands the value back to the caller without freeing it; left alone, it would show up
    // as a live block at the end.
    memory.free(memory.host, v[7]);
    // Destroying the list frees the values it still holds.
    rqmListDestroy(list);
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_EQ(host.badFrees(), 0u);
}

TEST(RqmList, SortedListKeepsEqualKeysInInsertionOrder) {
    RqmRecordingHost host;
    RqmList* list = rqmListCreate(MemoryOf(host), 10);
    ASSERT_NE(list, nullptr);
    int values[] = {0, 1, 2, 3};
    const uint32_t keys[] = {5, 3, 5, 1};
    // Key 3 goes before the first 5, the second 5 after it, and 1 to the front, so the values read
    // 3, 1, 0, 2.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(rqmSortedInsert(list, keys[i], &values[i]));
    EXPECT_EQ(Keys(list), (std::vector<uint32_t>{1, 3, 5, 5}));
    EXPECT_EQ(Values(list), (std::vector<int>{3, 1, 0, 2}));
    // Among equal keys, find and remove both take the earliest inserted, so values[2] only
    // surfaces once values[0] is gone.
    EXPECT_EQ(rqmListFind(list, 5), &values[0]);
    EXPECT_EQ(rqmListRemove(list, 5), &values[0]);
    EXPECT_EQ(rqmListFind(list, 5), &values[2]);
    while (list->count) rqmListRemove(list, list->sentinel.next->key);  // the values are not host blocks
    rqmListDestroy(list);
    EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST(RqmHashTable, KeysShareABucketModuloTheBucketCount) {
    RqmRecordingHost host;
    RqmHashTable* table = rqmHashCreate(MemoryOf(host), kRqmBucketCount, kRqmPoolBlock, nullptr);
    ASSERT_NE(table, nullptr);
    int values[4] = {};
    const uint32_t keys[] = {207, 7, 107, 0xFFFFFFFF};  // 2^32 - 1 = 95 mod 100
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(rqmHashInsert(table, keys[i], &values[i]));
    // Inserted as 207, 7, 107, the bucket still reads in ascending order.
    EXPECT_EQ(Keys(&table->buckets[7]), (std::vector<uint32_t>{7, 107, 207}));
    EXPECT_EQ(Keys(&table->buckets[95]), (std::vector<uint32_t>{0xFFFFFFFF}));
    EXPECT_EQ(rqmHashFind(table, 107), &values[2]);
    // 307 also lands in bucket 7, so only comparing the full key makes this a miss.
    EXPECT_EQ(rqmHashFind(table, 307), nullptr);
    EXPECT_EQ(rqmHashRemove(table, 7), &values[1]);
    EXPECT_EQ(rqmHashFind(table, 7), nullptr);
    rqmHashDestroy(table, false);
    EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST(RqmHashWords, AgreesWithLookup2OverTheSameBytes) {
    // Counts around the three-word blocks: tails of none, one and two words.
    std::vector<uint32_t> words;
    uint32_t seed = 0x12345678;
    for (uint32_t count = 0; count <= 13; ++count) {
        SCOPED_TRACE(count);
        // Each word is appended after the check, so words holds exactly count entries here,
        // starting with none.
        EXPECT_EQ(rqmHashWords(words.data(), count), hlxtest::Lookup2::Words(words));
        seed = seed * 1664525 + 1013904223;
        words.push_back(seed);
    }
    // A long, almost empty array: 320 words are 106 blocks of three and a tail of two.
    std::vector<uint32_t> state(320, 0);
    state[2] = 0x04000500;
    EXPECT_EQ(rqmHashWords(state.data(), 320), hlxtest::Lookup2::Words(state));
}

TEST(RqmHashTable, ContentLookupComparesTheWordsNotOnlyTheHash) {
    auto found = hlxtest::FindCollidingWord({0}, 0);
    ASSERT_TRUE(found);
    const uint32_t first[] = {found->first}, second[] = {found->second};
    // Confirms the collision with the library's own hash; without it the lookups below would prove
    // nothing.
    ASSERT_EQ(rqmHashWords(first, 1), rqmHashWords(second, 1));

    RqmRecordingHost host;
    struct Value {
        uint32_t word;
    };
    // The callback gives the table a stored value's words, which is what it compares once the
    // hashes agree.
    RqmHashTable* table = rqmHashCreate(MemoryOf(host), kRqmBucketCount, kRqmPoolBlock,
                                        [](const void* v, uint32_t* count) -> const uint32_t* {
                                            *count = 1;
                                            return &static_cast<const Value*>(v)->word;
                                        });
    ASSERT_NE(table, nullptr);
    Value a{found->first}, b{found->second};
    ASSERT_TRUE(rqmHashInsertWords(table, first, 1, &a));
    // Only a is stored and its hash matches, so a lookup that trusted the hash would wrongly
    // return it.
    EXPECT_EQ(rqmHashFindWords(table, second, 1), nullptr);
    ASSERT_TRUE(rqmHashInsertWords(table, second, 1, &b));
    EXPECT_EQ(rqmHashFindWords(table, first, 1), &a);
    EXPECT_EQ(rqmHashFindWords(table, second, 1), &b);
    // Both entries share a hash, so the removal has to pick out a and leave b findable.
    EXPECT_TRUE(rqmHashRemoveWords(table, first, 1, &a));
    EXPECT_EQ(rqmHashFindWords(table, first, 1), nullptr);
    EXPECT_EQ(rqmHashFindWords(table, second, 1), &b);
    rqmHashDestroy(table, false);
}
