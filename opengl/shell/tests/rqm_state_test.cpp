/*
 * Tests the rqm client's state objects, its object list and its blob store on a recording host
 * that counts the blocks it hands out. The fixture makes one client per test and, once that client
 * is destroyed, requires that no block is left, so a test may leave objects and blobs behind.
 * Field tests compare copies of the whole value and dirty arrays, which shows a stray write as
 * well as a missing one. Tests of refused or failed creation stand outside the fixture and drive a
 * host of their own.
 */
#include <gtest/gtest.h>

#include <vector>

#include "opengl/shell/rqm/client_records.h"
#include "opengl/shell/rqm/rqm_client.h"
#include "opengl/shell/rqm/state_object.h"
#include "opengl/shell/tests/rqm_recording_host.h"
#include "opengl/shell/tests/rqm_reference_hash.h"

using hlxtest::RqmRecordingHost;

namespace {

// Each test gets a fresh host and client, so ids start over: the first object and the first blob
// of a test both have id 1.
class RqmClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = host_.record();
        client_ = rqmCreateClient(nullptr, &record_, kRqmInterfaceVersion);
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp failed, and then there is no client to
        // destroy.
        if (client_) {
            EXPECT_EQ(rqmDestroyClient(client_), kRqmOk);
        }
        // This must follow the destroy: many tests never destroy their state objects, and only the
        // client's end gives those blocks back.
        EXPECT_EQ(host_.liveBlocks(), 0u) << "every block goes back to the host";
        EXPECT_EQ(host_.badFrees(), 0u);
    }
    // Returns a copy, so a snapshot taken before a write keeps the old words to compare with.
    std::vector<uint32_t> Words(const RqmStateObject* o) {
        return std::vector<uint32_t>(o->valueWords, o->valueWords + kRqmValueWordCount);
    }
    std::vector<uint32_t> Dirty(const RqmStateObject* o) {
        return std::vector<uint32_t>(o->dirtyWords, o->dirtyWords + kRqmGroupCount);
    }

    RqmRecordingHost host_;
    RqmHostRecord record_{};
    RqmClient* client_ = nullptr;
};

}  // namespace

TEST_F(RqmClientTest, FieldsChangeOnlyTheirBitsAndMarkTheirGroup) {
    struct Row {
        uint32_t field, word, mask, group, dirty;
    };
    // From the layout's rules: the n-th field of a group marks bit n; group
    // 7's fields past the 32nd mark nothing.
    constexpr Row kRows[] = {
        {0, 0, 0xFFFFFFFF, 0, 0x1},
        {2, 2, 0x3FFF, 1, 0x1},
        {3, 2, 0x3FFF0000, 1, 0x2},
        {26, 18, 0xFFFFFFFF, 1, 0x1000000},
        {44, 29, 0x100000, 2, 0x20000},
        {57, 39, 0x40, 3, 0x1000},
        {70, 64, 0xFF0000, 5, 0x1000},
        {102, 76, 0x2, 7, 0x80000000},
        {105, 76, 0x10, 7, 0},
        {110, 76, 0x800, 7, 0},
        {118, 131, 0xFFFFFFFF, 10, 0x8},
        {125, 163, 0xFF000000, 11, 0x40},          // sampler 0's last byte
        {230, 223, 0xFF000000, 14, 0x8000000},     // sampler 15's last byte
        {326, 319, 0x3F, 18, 0x800000},            // vertex fetch 15's format
        {327, 320, 0xFFFFFFFF, 19, 0x1},
        {1478, 1471, 0xFFFFFFFF, 54, 0x80000000},
    };
    // A new object for each row keeps the marks of one row out of the next one's dirty words. For
    // field 26, group 1 starts at field 2, so the mark is bit 24, 0x1000000.
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.field);
        RqmStateObject* o = rqmCreateStateObject(client_, 0);
        ASSERT_NE(o, nullptr);
        // The expected state starts from the object's own defaults, since some words and dirty
        // bits are already set at creation.
        std::vector<uint32_t> words = Words(o), dirty = Dirty(o);
        ASSERT_EQ(rqmSetStateField(o, r.field, 0xFFFFFFFF), kRqmOk);
        words[r.word] |= r.mask;
        dirty[r.group] |= r.dirty;
        EXPECT_EQ(Words(o), words);
        EXPECT_EQ(Dirty(o), dirty);
        uint32_t read = 0;
        EXPECT_EQ(rqmGetStateField(o, r.field, &read), kRqmOk);
        // A read returns the field's bits in place, not shifted down: field 3 gives 0x3FFF0000,
        // not 0x3FFF.
        EXPECT_EQ(read, r.mask);
        // Writing 0 shows that the field is replaced rather than or-ed in, and that neighbours
        // sharing the word keep their bits.
        ASSERT_EQ(rqmSetStateField(o, r.field, 0), kRqmOk);
        words[r.word] &= ~r.mask;
        EXPECT_EQ(Words(o), words);
        EXPECT_EQ(rqmDestroyStateObject(client_, o), kRqmOk);
    }
}

TEST_F(RqmClientTest, FieldThreeKeepsOtherBitsOfItsValue) {
    RqmStateObject* o = rqmCreateStateObject(client_, 0);
    ASSERT_NE(o, nullptr);
    // Word 2's default 0x04000500 keeps its low half; the value's bits
    // outside 16-29 are dropped.
    EXPECT_EQ(rqmSetStateField(o, 3, 0xC0AB1234), kRqmOk);
    // 0xC0AB1234 & 0x3FFF0000 is 0x00AB0000. The default's 0x04000000 lies inside the field and is
    // replaced, while its 0x0500 lies outside and stays.
    EXPECT_EQ(o->valueWords[2], 0x00AB0500u);
    uint32_t read = 0;
    EXPECT_EQ(rqmGetStateField(o, 3, &read), kRqmOk);
    EXPECT_EQ(read, 0x00AB0000u);
}

TEST_F(RqmClientTest, FieldNumbersPastTheTableAreRefused) {
    RqmStateObject* o = rqmCreateStateObject(client_, 0);
    ASSERT_NE(o, nullptr);
    std::vector<uint32_t> words = Words(o), dirty = Dirty(o);
    // An arbitrary value that must survive, showing that a refused read leaves the caller's
    // variable alone.
    uint32_t read = 0x5A5A;
    // The count itself is the first number refused; the largest uint32_t would expose a bound
    // check that wraps.
    for (uint32_t field : {kRqmFieldCount, kRqmFieldCount + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(rqmSetStateField(o, field, 0xFFFFFFFF), kRqmFieldOutOfRange);
        EXPECT_EQ(rqmGetStateField(o, field, &read), kRqmFieldOutOfRange);
    }
    EXPECT_EQ(read, 0x5A5Au);
    EXPECT_EQ(Words(o), words);
    EXPECT_EQ(Dirty(o), dirty);
    // Field 3 is a valid number, so the null object is the only ground for refusal.
    EXPECT_EQ(rqmSetStateField(nullptr, 3, 1), kRqmNullStateObject);
}

TEST_F(RqmClientTest, NewObjectHoldsTheDefaults) {
    RqmStateObject* o = rqmCreateStateObject(client_, 0);
    ASSERT_NE(o, nullptr);
    uint32_t read = 0;
    EXPECT_EQ(rqmGetStateField(o, 232, &read), kRqmOk);
    EXPECT_EQ(read, 0x12345u);
    // Only the field writes mark: the program ids and vertex fetch 0.
    std::vector<uint32_t> dirty(kRqmGroupCount, 0);
    // Defaults set by other means leave their groups unmarked: word 2 holds 0x04000500 below, yet
    // group 1, which has its fields, stays 0.
    dirty[0] = 0x3;
    dirty[15] = 0x3F;
    EXPECT_EQ(Dirty(o), dirty);
    struct Word {
        uint32_t index, value;
    };
    constexpr Word kWords[] = {
        {2, 0x04000500}, {3, 0xF0020000}, {4, 0x00080604}, {20, 0x20002000}, {43, 0xFFFF},
        {51, 0x20002000}, {52, 0xFFFFFF}, {65, 0x10010104}, {72, 0x00CC0007}, {100, 14},
        {101, 16}, {114, 0xFFFFFFFF}, {224, 0}, {225, 0x12345}, {226, 0x400}, {227, 0x100},
        {228, 0x100}, {229, 6}, {230, 0}, {1471, 0},
    };
    for (const Word& w : kWords) EXPECT_EQ(o->valueWords[w.index], w.value) << "word " << w.index;
}

TEST(RqmClient, IsRefusedForAWrongVersionOrAnIncompleteHost) {
    RqmRecordingHost host;
    struct Case {
        const char* what;
        void (*spoil)(RqmHostRecord&);
        uint32_t version;
    };
    // The version cases leave the record whole and the host cases pass the accepted version 7, so
    // each case has a single reason to be refused.
    const Case cases[] = {
        {"version 6", [](RqmHostRecord&) {}, 6},
        {"version 8", [](RqmHostRecord&) {}, 8},
        {"no host", [](RqmHostRecord& r) { r.host = nullptr; }, 7},
        {"no allocHost", [](RqmHostRecord& r) { r.allocHost = nullptr; }, 7},
        {"no freeHost", [](RqmHostRecord& r) { r.freeHost = nullptr; }, 7},
        {"no hookA", [](RqmHostRecord& r) { r.hookA = nullptr; }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy each time, so that a member one case clears is present again in the next.
        RqmHostRecord record = host.record();
        c.spoil(record);
        EXPECT_EQ(rqmCreateClient(nullptr, &record, c.version), nullptr);
        EXPECT_EQ(host.liveBlocks(), 0u);
    }
    EXPECT_EQ(rqmCreateClient(nullptr, nullptr, 7), nullptr);
    EXPECT_EQ(rqmDestroyClient(nullptr), kRqmNullClient);
}

TEST(RqmClient, EveryFailedAllocationLeavesNothingBehind) {
    // Refuse the first, second, ... allocation of a client's life until one
    // succeeds whole; each refusal must unwind what was made before it.
    RqmRecordingHost host;
    RqmHostRecord record = host.record();
    // The loop has no bound of its own; it ends at the break after the first client that is made
    // whole.
    for (uint32_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        host.failFrom(n);
        RqmClient* client = rqmCreateClient(nullptr, &record, kRqmInterfaceVersion);
        host.allowAll();
        EXPECT_EQ(host.badFrees(), 0u);
        if (!client) {
            EXPECT_EQ(host.liveBlocks(), 0u);
            continue;
        }
        // Here n is the number of allocations a whole client took, as every smaller n failed.
        // Above 5 means at least six, so the loop has really tried several points of failure.
        ASSERT_GT(n, 5u) << "a client needs its device, lists, tables and store";
        // The state object's three allocations in turn.
        for (uint32_t m = 0; m < 3; ++m) {
            // The client holds blocks of its own now, so the count is compared with this one and
            // not with zero.
            size_t before = host.liveBlocks();
            host.failFrom(m);
            EXPECT_EQ(rqmCreateStateObject(client, 0), nullptr);
            host.allowAll();
            EXPECT_EQ(host.liveBlocks(), before);
        }
        // A failed creation must not stay listed, or the client's destroy would meet an object
        // that was never completed.
        EXPECT_EQ(client->objects->count, 0u);
        rqmDestroyClient(client);
        EXPECT_EQ(host.liveBlocks(), 0u);
        break;
    }
}

TEST_F(RqmClientTest, ObjectsDestroyedInAnyOrderAreFreedOnce) {
    RqmStateObject* o[5];
    for (auto& object : o) ASSERT_NE(object = rqmCreateStateObject(client_, 0), nullptr);
    EXPECT_EQ(client_->objectCount, 5u);
    EXPECT_EQ(rqmDestroyStateObject(client_, o[3]), kRqmOk);
    EXPECT_EQ(rqmDestroyStateObject(client_, o[0]), kRqmOk);
    EXPECT_EQ(client_->objects->count, 3u);
    // Ids start at 1 and follow creation, so o[1] has id 2, the destroyed o[3] had 4 and o[4] has
    // 5. Removing entries does not renumber the others.
    EXPECT_EQ(rqmListFind(client_->objects, 2), o[1]);
    EXPECT_EQ(rqmListFind(client_->objects, 4), nullptr);
    EXPECT_EQ(rqmListFind(client_->objects, 5), o[4]);
    // A second destroy of the same object, or one of another client, is ignored.
    EXPECT_EQ(rqmDestroyStateObject(client_, o[3]), kRqmOk);
    RqmRecordingHost otherHost;
    RqmHostRecord otherRecord = otherHost.record();
    RqmClient* other = rqmCreateClient(nullptr, &otherRecord, kRqmInterfaceVersion);
    ASSERT_NE(other, nullptr);
    // An ignored destroy also returns kRqmOk, so only the count of 3 on the next line shows that
    // nothing was removed.
    EXPECT_EQ(rqmDestroyStateObject(other, o[1]), kRqmOk);
    EXPECT_EQ(client_->objects->count, 3u);
    EXPECT_EQ(rqmDestroyClient(other), kRqmOk);
    EXPECT_EQ(otherHost.liveBlocks(), 0u);
    // The fixture's teardown destroys the client and finds nothing left.
}

TEST_F(RqmClientTest, BlobsAreCountedAndTheirIdsNeverReused) {
    const uint32_t program[4] = {0x11, 0x22, 0x33, 0x44};
    // The size is in bytes: 16 for the four words.
    uint32_t id = rqmInternBlob(client_, program, 16);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(rqmInternBlob(client_, program, 16), id);
    RqmBlobStore* store = client_->device->blobStore;
    ASSERT_NE(rqmBlobFind(store, id), nullptr);
    EXPECT_EQ(rqmBlobFind(store, id)->refCount, 2u);
    // Two interns need two releases: the first leaves the blob with one reference, the second
    // removes it.
    EXPECT_EQ(rqmReleaseBlob(client_, id), kRqmOk);
    ASSERT_NE(rqmBlobFind(store, id), nullptr);
    EXPECT_EQ(rqmReleaseBlob(client_, id), kRqmOk);
    EXPECT_EQ(rqmBlobFind(store, id), nullptr);
    EXPECT_EQ(rqmReleaseBlob(client_, id), kRqmUnknownBlob);
    // The same words again get a fresh id; the store kept its own copy.
    uint32_t again = rqmInternBlob(client_, program, 16);
    // With a new number, an id kept past its last release finds nothing instead of another blob.
    EXPECT_EQ(again, 2u);
    EXPECT_EQ(rqmBlobFind(store, again)->data[3], 0x44u);
    EXPECT_NE(rqmBlobFind(store, again)->data, program);
    // Bad arguments.
    EXPECT_EQ(rqmReleaseBlob(client_, 77), kRqmUnknownBlob);
    // A null client is answered with kRqmOk even though the id is in use, unlike an unknown id on
    // a real client.
    EXPECT_EQ(rqmReleaseBlob(nullptr, again), kRqmOk);
    // Id 0 means failure. An empty blob, a size that is not a whole number of words, null data and
    // a null client all give it.
    EXPECT_EQ(rqmInternBlob(client_, program, 0), 0u);
    EXPECT_EQ(rqmInternBlob(client_, program, 3), 0u);
    EXPECT_EQ(rqmInternBlob(client_, nullptr, 16), 0u);
    EXPECT_EQ(rqmInternBlob(nullptr, program, 16), 0u);
    // A blob still held when the client goes is freed with the device.
}

TEST_F(RqmClientTest, BlobsWhoseWordsHashAlikeAreKeptApart) {
    // Two words make 8 bytes, less than one 12-byte block, so the varied second word goes into b
    // in the final step. The 0 in its place is only a filler.
    auto found = hlxtest::FindCollidingWord({0, 0}, 1);
    ASSERT_TRUE(found);
    const uint32_t first[2] = {0, found->first}, second[2] = {0, found->second};
    // The pair was found with the reference hash; if the library's hash disagreed, the rest would
    // no longer test a collision.
    ASSERT_EQ(rqmHashWords(first, 2), rqmHashWords(second, 2));
    uint32_t a = rqmInternBlob(client_, first, 8), b = rqmInternBlob(client_, second, 8);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, a);
    RqmBlobStore* store = client_->device->blobStore;
    EXPECT_EQ(rqmBlobFind(store, a)->data[1], found->first);
    EXPECT_EQ(rqmBlobFind(store, b)->data[1], found->second);
    // A count of 1 shows that the second blob was not taken for another reference to the first.
    EXPECT_EQ(rqmBlobFind(store, b)->refCount, 1u);
    // Interning has to compare the words as well: a lookup by hash alone could return a here.
    EXPECT_EQ(rqmInternBlob(client_, second, 8), b);
    EXPECT_EQ(rqmReleaseBlob(client_, a), kRqmOk);
    // Removing a must leave b reachable, although both have the same hash.
    EXPECT_EQ(rqmBlobFind(store, b)->refCount, 2u);
    // The first contents are gone, so they get the next id: neither a again nor b, whose hash they
    // share.
    EXPECT_EQ(rqmInternBlob(client_, first, 8), b + 1);
}
