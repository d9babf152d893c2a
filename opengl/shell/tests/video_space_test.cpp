#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "opengl/shell/attach.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/shared_heap.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/shell/texture_residency.h"
#include "opengl/shell/video_memory.h"
#include "opengl/textures/image_store.h"
#include "opengl/tests/recording_drawable_probe.h"

namespace {

using hlxtest::EscapeCall;

// A built context whose heap client has the shared heap open, as texture
// residency opens it at context creation.
class VideoSpace : public hlxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(Build());
        context()->options.videoMemLocalAllowed = 1;
        context()->options.videoMemAgpAllowed = 1;
        ASSERT_NE(context()->heapClient, nullptr);
        ASSERT_TRUE(icdOpenSharedHeap(&heap()));
        fake().clear();
    }
    void TearDown() override {
        icdReleaseDeferredList(context());
        icdFreeVideoMemoryList(&context()->superblocks, context());
        icdDropSharedHeapDevice(&heap());
        icdCloseSharedHeap(&heap());
        ContextTest::TearDown();
    }
    SharedHeap& heap() { return context()->heapClient->heap; }
    std::vector<EscapeCall> callsOf(uint32_t function) {
        std::vector<EscapeCall> out;
        for (const auto& c : fake().calls())
            if (c.function == function) out.push_back(c);
        return out;
    }
    size_t entries() {
        size_t n = 0;
        auto* head = reinterpret_cast<SharedHeapHead*>(heap().view);
        for (int32_t at = head->usedHead; at != kSharedHeapNone;
             at = reinterpret_cast<SharedHeapEntry*>(heap().view + at)->next)
            ++n;
        return n;
    }
};

uint32_t* FillThreeWords(DrawablePrivate*, uint32_t* block, const CommandBlockDesc*) {
    block[0] = 1;
    block[1] = 2;
    block[2] = 3;
    return block + 3;
}

}  // namespace

// Small allocations share one superblock booked in the shared heap; a large
// one gets its own; the last free gives the block and the booking back.
TEST_F(VideoSpace, SuperblocksAreBookedSharedAndReturned) {
    VideoAllocation a{}, b{}, c{};
    ASSERT_TRUE(icdAllocVideoMemory(context(), &a, 1000, 0));
    auto blocks = callsOf(kQsMemAllocBlock);
    ASSERT_EQ(blocks.size(), 1u);
    const auto request = blocks[0].inputAs<rqm::RqmAllocRequest>(16);
    EXPECT_EQ(request.flags, 0x10721u);
    EXPECT_EQ(request.type, 1u);
    EXPECT_EQ(request.bpp, 8u);
    EXPECT_EQ(request.width, 1u);
    EXPECT_EQ(request.height, 131072u);
    EXPECT_EQ(a.kind, 1u);
    EXPECT_EQ(entries(), 1u);

    fake().clear();
    ASSERT_TRUE(icdAllocVideoMemory(context(), &b, 1000, 0));
    EXPECT_TRUE(fake().calls().empty()) << "the remainder serves the second";
    EXPECT_EQ(b.superblockRef, a.superblockRef);
    EXPECT_EQ(b.address, a.address + 1000);
    EXPECT_EQ(b.gpuAddress, a.gpuAddress + 1000);

    ASSERT_TRUE(icdAllocVideoMemory(context(), &c, 200000, 0));
    EXPECT_NE(c.superblockRef, a.superblockRef);
    EXPECT_EQ(callsOf(kQsMemAllocBlock).back().inputAs<rqm::RqmAllocRequest>(16).height, 200000u);
    EXPECT_EQ(entries(), 2u);

    fake().clear();
    icdFreeVideoMemory(&a, context());
    EXPECT_EQ(a.superblockRef, nullptr);
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 0u) << "b still lives there";
    VideoAllocation again{};
    ASSERT_TRUE(icdAllocVideoMemory(context(), &again, 1000, 0));
    EXPECT_EQ(again.address, a.address) << "the freed range is found first";
    icdFreeVideoMemory(&again, context());
    icdFreeVideoMemory(&b, context());
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 1u);
    EXPECT_EQ(entries(), 1u);
    icdFreeVideoMemory(&c, context());
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(context()->superblocks, nullptr);
}

// A superblock whose free bytes are enough but lie in pieces too small is
// passed over for the next one that has them in one piece; nothing new is
// booked.
TEST_F(VideoSpace, FragmentedSuperblockIsPassedOverForTheNext) {
    VideoAllocation older[2]{}, newer[3]{};
    ASSERT_TRUE(icdAllocVideoMemory(context(), &older[0], 1000, 0));
    ASSERT_TRUE(icdAllocVideoMemory(context(), &older[1], kSuperblockMinBytes - 1000, 0));
    ASSERT_EQ(older[1].superblockRef, older[0].superblockRef) << "the first superblock is full";
    for (auto [i, bytes] : {std::pair{0, 60000u}, {1, 11072u}, {2, 60000u}})
        ASSERT_TRUE(icdAllocVideoMemory(context(), &newer[i], bytes, 0));
    VideoSuperblock* fragmented = newer[0].superblockRef;
    ASSERT_NE(fragmented, older[0].superblockRef);
    ASSERT_EQ(newer[2].superblockRef, fragmented);
    icdFreeVideoMemory(&newer[0], context());
    icdFreeVideoMemory(&newer[2], context());
    icdFreeVideoMemory(&older[1], context());
    ASSERT_EQ(context()->superblocks, fragmented) << "searched first";
    ASSERT_EQ(fragmented->freeBytes, 120000u);

    fake().clear();
    VideoAllocation a{};
    ASSERT_TRUE(icdAllocVideoMemory(context(), &a, 100000, 0));
    EXPECT_EQ(a.superblockRef, older[0].superblockRef);
    EXPECT_EQ(a.address, older[1].address);
    EXPECT_EQ(a.gpuAddress, older[1].gpuAddress);
    EXPECT_EQ(fake().count(kQsMemAllocBlock), 0u);
    EXPECT_EQ(fragmented->freeBytes, 120000u) << "the fragmented superblock is left as it was";
    icdFreeVideoMemory(&a, context());
    icdFreeVideoMemory(&older[0], context());
    icdFreeVideoMemory(&newer[1], context());
    EXPECT_EQ(context()->superblocks, nullptr);
}

// Freeing sends the words written since the last flush, waits for the
// context's last submission and only then touches the drawable and gives
// the memory back.
TEST_F(VideoSpace, FreeFlushesWaitsAndProbesTheDrawableBeforeGivingBack) {
    ASSERT_TRUE(MakeCurrent());
    VideoAllocation a{};
    ASSERT_TRUE(icdAllocVideoMemory(context(), &a, 1000, 0));
    *context()->cb.cursor++ = 0x5E000000u;
    fake().clear();
    auto& probes = hlxtest::drawableProbes();
    probes.clear();
    icdFreeVideoMemory(&a, context());
    std::vector<uint32_t> sent;
    for (uint32_t f : fake().functions())
        if (f == kQsSubmitBuffer || f == kQsWaitTimestamp1 || f == kQsMemFreeBlock) sent.push_back(f);
    const std::vector<uint32_t> expected = {kQsSubmitBuffer, kQsWaitTimestamp1, kQsMemFreeBlock};
    EXPECT_EQ(sent, expected);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].context, context());
    EXPECT_FALSE(probes[0].unflushedWords) << "the flush comes first";

    probes.clear();
    icdFreeVideoMemory(&a, context());
    EXPECT_TRUE(probes.empty()) << "nothing held: nothing to wait for";
}

// A chunk the flush's own deferred release frees is waited for and probed
// like any other, but starts no flush of its own: the other chunk still
// counts down once per flush, so it goes on the tenth flush after its
// stamp completed, not earlier.
TEST_F(VideoSpace, ReleaseInsideTheFlushProbesWithoutFlushingAgain) {
    ASSERT_TRUE(MakeCurrent());
    CommandBuffer& cb = context()->cb;
    // The completed stamp is the one the fake reports with each new block.
    context()->device.areasRegistered = 0;
    auto flush = [&] {
        *cb.cursor++ = 0x5E000000u;
        icdFlushCommandBuffer(context());
        return (uint64_t{cb.lastSubmitStampHigh} << 32) | cb.lastSubmitStampLow;
    };
    auto complete = [&](uint64_t stamp) { fake().completedStamp = stamp; };
    uint32_t address = 0, gpu = 0;
    bool full = false;
    ASSERT_GT(icdReserveVertexSpace(context(), 16, 10, &address, &gpu, &full), 0u);
    const uint64_t first = flush();
    ASSERT_GT(icdReserveVertexSpace(context(), 16, 10, &address, &gpu, &full), 0u);
    const uint64_t second = flush();
    ASSERT_EQ(cb.chunkCount, 2u) << "the first chunk was still in use";

    complete(first);
    for (int i = 0; i < 9; ++i) flush();
    complete(second);
    fake().clear();
    auto& probes = hlxtest::drawableProbes();
    probes.clear();
    flush();
    EXPECT_EQ(cb.chunkCount, 1u);
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 1u);
    ASSERT_EQ(probes.size(), 1u) << "the freed chunk's memory is waited for and probed";
    EXPECT_FALSE(probes[0].unflushedWords);
    for (int i = 0; i < 8; ++i) flush();
    EXPECT_EQ(cb.chunkCount, 1u);
    flush();
    EXPECT_EQ(cb.chunkCount, 0u);
    EXPECT_EQ(probes.size(), 2u);
}

// Kinds the context may not use are dropped; none left is a failure
// without a request.
TEST_F(VideoSpace, NoAllowedKindAsksNothing) {
    context()->options.videoMemLocalAllowed = 0;
    context()->options.videoMemAgpAllowed = 0;
    VideoAllocation a{};
    EXPECT_FALSE(icdAllocVideoMemory(context(), &a, 1000, 0));
    EXPECT_TRUE(fake().calls().empty());
}

// Vertex space: at most 2048 elements from one chunk, rounded to 32 bytes;
// an element of no size gets nothing.
TEST_F(VideoSpace, VertexReservationsAreBounded) {
    uint32_t address = 0, gpu = 0;
    bool full = false;
    EXPECT_EQ(icdReserveVertexSpace(context(), 48, 5000, &address, &gpu, &full), 2048u);
    EXPECT_TRUE(full);
    EXPECT_EQ(context()->cb.chunkCount, 1u);
    EXPECT_EQ(context()->cb.chunkBytes, kVertexChunkBytes);
    uint32_t next = 0;
    EXPECT_EQ(icdReserveVertexSpace(context(), 12, 3, &next, &gpu, &full), 3u);
    EXPECT_EQ(next, address + 48 * 2048);
    EXPECT_FALSE(full);
    EXPECT_EQ(icdReserveVertexSpace(context(), 0, 10, &next, &gpu, &full), 0u);
}

// A chunk is freed on the tenth release that finds it completed; until then
// a reservation may take it again.
TEST_F(VideoSpace, ChunksAreFreedOnTheTenthCompletedRelease) {
    uint32_t address = 0, gpu = 0;
    bool full = false;
    ASSERT_GT(icdReserveVertexSpace(context(), 16, 10, &address, &gpu, &full), 0u);
    icdReleaseDeferredChunks(context(), 5, 0);
    EXPECT_EQ(context()->cb.currentChunk, nullptr);
    for (int i = 1; i < 10; ++i) icdReleaseDeferredChunks(context(), 6, 5);
    EXPECT_EQ(context()->cb.chunkCount, 1u);
    fake().clear();
    icdReleaseDeferredChunks(context(), 6, 5);
    EXPECT_EQ(context()->cb.chunkCount, 0u);
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 1u) << "its superblock goes with it";
}

// Block sizes follow the rectangle; the fill's words are what is submitted.
TEST_F(VideoSpace, CommandBlocksAreSizedByTheRectangle) {
    ASSERT_TRUE(MakeCurrent());
    struct Row {
        RECT rect;
        uint32_t bytes;
    };
    const Row rows[] = {{{0, 0, 100, 100}, 8192}, {{0, 0, 3000, 100}, 16384}, {{0, 0, 3000, 3000}, 32768}};
    DrawablePrivate* d = context()->drawable;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        fake().clear();
        uint64_t stamp = 0;
        CommandBlockDesc desc{&row.rect, nullptr, 0, &stamp};
        EXPECT_TRUE(icdSubmitCommandBlock(d, &FillThreeWords, &desc));
        auto alloc = callsOf(kQsAllocBuffer);
        ASSERT_EQ(alloc.size(), 1u);
        EXPECT_EQ(alloc[0].inputAs<QsRequest>(16).bytes, row.bytes);
        auto submit = callsOf(kQsSubmitBuffer);
        ASSERT_EQ(submit.size(), 1u);
        EXPECT_EQ(submit[0].inputAs<QsRequest>(16).bytes, 12u);
        EXPECT_EQ(stamp, fake().lastSubmitStamp);
    }
}

// On NT 4 a first-generation board drains the hardware after each command
// block; other systems and other boards do not.
TEST_F(VideoSpace, CommandBlocksDrainOnlyFirstGenerationBoardsOnNt4) {
    ASSERT_TRUE(MakeCurrent());
    struct Row {
        uint32_t osClass;
        uint32_t identity;
        size_t drains;
    };
    const Row rows[] = {
        {16, 0x4C40, 1}, {16, 0x4C51, 1}, {16, 0x6A21, 0}, {16, 0x4B51, 0}, {17, 0x4C40, 0}, {18, 0x4C41, 0},
    };
    DrawablePrivate* d = context()->drawable;
    const uint32_t keptClass = icdProcess().osClass;
    const uint32_t keptIdentity = d->device.deviceIdentity;
    // Without the shared areas the drain is the flush escape, which the fake sees.
    const auto keptAreas = d->device.areasRegistered;
    d->device.areasRegistered = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.osClass << " " << std::hex << row.identity);
        icdProcess().osClass = row.osClass;
        d->device.deviceIdentity = row.identity;
        fake().clear();
        RECT rect{0, 0, 10, 10};
        CommandBlockDesc desc{&rect, nullptr, 0, nullptr};
        EXPECT_TRUE(icdSubmitCommandBlock(d, &FillThreeWords, &desc));
        EXPECT_EQ(fake().count(kQsFlushQueues), row.drains);
        if (row.drains) {
            const auto& calls = fake().calls();
            const auto submit = std::find_if(calls.begin(), calls.end(),
                                             [](const EscapeCall& c) { return c.function == kQsSubmitBuffer; });
            const auto drain = std::find_if(calls.begin(), calls.end(),
                                            [](const EscapeCall& c) { return c.function == kQsFlushQueues; });
            EXPECT_LT(submit - calls.begin(), drain - calls.begin()) << "the drain follows the submission";
        }
    }
    icdProcess().osClass = keptClass;
    d->device.deviceIdentity = keptIdentity;
    d->device.areasRegistered = keptAreas;
}

// No kernel memory for the block: the copy is reported as not done (the
// caller's copy form draws), never as done.
TEST_F(VideoSpace, UnavailableCommandBlockIsAFailure) {
    ASSERT_TRUE(MakeCurrent());
    fake().setStatus(kQsAllocBuffer, kQsUnavailable);
    fake().clear();
    RECT rect{0, 0, 10, 10};
    uint64_t stamp = 77;
    CommandBlockDesc desc{&rect, nullptr, 0, &stamp};
    EXPECT_FALSE(icdSubmitCommandBlock(context()->drawable, &FillThreeWords, &desc));
    EXPECT_EQ(stamp, 0u);
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 0u);
}

// The disc texture: full coverage inside, none at the corners, and the
// samples on the circle count as outside.
TEST_F(VideoSpace, DiscTextureHoldsCoverage) {
    ASSERT_TRUE(icdInitDiscTexture(context()));
    ASSERT_NE(context()->discTexture, nullptr);
    const auto* texels = Ulong32ToPtr<const uint8_t>(context()->discTexture->cpuAddress);
    struct Row {
        int r, c;
        uint8_t value;
    };
    const Row rows[] = {{32, 32, 255}, {0, 0, 0}, {63, 63, 0}, {0, 63, 0}, {0, 32, 224}, {32, 63, 255}};
    for (const Row& row : rows) EXPECT_EQ(texels[row.r * 64 + row.c], row.value) << row.r << "," << row.c;
    fake().clear();
    EXPECT_TRUE(icdInitDiscTexture(context()));
    EXPECT_TRUE(fake().calls().empty()) << "made once";
    icdFreeDiscTexture(context());
    EXPECT_EQ(context()->discTexture, nullptr);
    EXPECT_EQ(fake().count(kQsMemFreeBlock), 1u);
}

namespace {

// True when the bytes lie inside a block the display driver still holds.
bool InLiveBlock(const hlxtest::FakeEscapeService& fake, uint32_t address, uint32_t bytes) {
    for (uint32_t id = 1; id < 0x10000; ++id) {
        const auto* b = fake.block(id);
        if (!b) continue;
        const uint32_t start = b->reply.clientAddress;
        const uint32_t size = b->request.width * b->request.height * b->request.bpp / 8;
        if (address >= start && address + bytes <= start + size) return true;
    }
    return false;
}

}  // namespace

// A context that joins another's heap client (contexts sharing textures)
// keeps its superblocks: what it hands out afterwards, vertex space
// included, lies in blocks the display driver still holds (its heap
// destroy frees every block allocated through it), and the superblocks go
// back through the client they came from.
TEST_F(VideoSpace, JoiningAnotherHeapClientKeepsTheSuperblocks) {
    ASSERT_TRUE(MakeCurrent());
    const size_t baseBlocks = fake().liveBlocks();
    VideoAllocation before{};
    ASSERT_TRUE(icdAllocVideoMemory(context(), &before, 1000, 0));
    uint32_t address = 0, gpu = 0;
    bool full = false;
    ASSERT_GT(icdReserveVertexSpace(context(), 32, 10, &address, &gpu, &full), 0u);
    const size_t heldBlocks = fake().liveBlocks();
    ASSERT_GT(heldBlocks, baseBlocks);

    auto other = std::make_unique<GLContext>();
    other->ws = context()->ws;
    ASSERT_TRUE(icdOpenSharedHeapClient(other.get()));
    texShareHeapRecord(context(), other.get());
    ASSERT_EQ(context()->heapClient, other->heapClient);
    EXPECT_EQ(fake().liveBlocks(), heldBlocks) << "no superblock was freed";

    VideoAllocation after{};
    ASSERT_TRUE(icdAllocVideoMemory(context(), &after, 1000, 0));
    EXPECT_EQ(after.superblockRef, before.superblockRef);
    EXPECT_TRUE(InLiveBlock(fake(), after.address, after.bytes));
    const uint32_t n = icdReserveVertexSpace(context(), 32, 10, &address, &gpu, &full);
    ASSERT_GT(n, 0u);
    EXPECT_TRUE(InLiveBlock(fake(), address, 32 * n));

    icdFreeVideoMemory(&after, context());
    icdFreeVideoMemory(&before, context());
    icdReleaseDeferredList(context());
    EXPECT_EQ(context()->superblocks, nullptr);
    EXPECT_EQ(fake().liveBlocks(), baseBlocks) << "each superblock's block went back";
    EXPECT_EQ(entries(), 0u) << "and its booking";
    icdTextureFreeShared(other.get());
}

namespace {

// A texture as the residency calls see it: its booking and its evictions.
struct Texture {
    SharedHeapEntry* entry = nullptr;
    int evicted = 0;
};
void TextureEvicted(void* t) { ++static_cast<Texture*>(t)->evicted; }
void TextureEntry(void* t, SharedHeapEntry* e) { static_cast<Texture*>(t)->entry = e; }
constexpr ResidencyCallbacks kTextureCallbacks = {nullptr, &TextureEvicted, &TextureEntry};

}  // namespace

// A context joins another heap client while a superblock holds its first
// one open; a texture it booked before stays booked through the first. An
// eviction run for the second client frees that texture through the first
// client's device, which granted it; when the superblock goes, the first
// client closes and the texture's booking goes with it, the texture told.
TEST_F(VideoSpace, EvictionsFreeATextureThroughTheClientItWasBookedThrough) {
    const size_t baseBlocks = fake().liveBlocks();
    VideoAllocation held{};
    ASSERT_TRUE(icdAllocVideoMemory(context(), &held, 1000, 0));
    Texture mine;
    ASSERT_TRUE(icdTextureMakeResident(context(), &kTextureCallbacks, 4096, true, false, &mine, &mine.entry));
    const uint32_t mineBlock = mine.entry->block;
    ASSERT_NE(context()->heapClient->heap.device, nullptr);
    const HDC firstDevice = context()->heapClient->heap.device->primaryDC;

    auto other = std::make_unique<GLContext>();
    other->ws = context()->ws;
    ASSERT_TRUE(icdOpenSharedHeapClient(other.get()));
    texShareHeapRecord(context(), other.get());
    ASSERT_EQ(context()->heapClient, other->heapClient);
    ASSERT_NE(mine.entry, nullptr) << "still booked through the first client";

    Texture theirs;
    fake().clear();
    fake().answerNext(kQsMemAllocBlock, {1});
    ASSERT_TRUE(icdTextureMakeResident(other.get(), &kTextureCallbacks, 4096, true, false, &theirs, &theirs.entry));
    const auto frees = callsOf(kQsMemFreeBlock);
    ASSERT_EQ(frees.size(), 1u) << "the idle pass freed the first client's texture";
    EXPECT_EQ(frees[0].inputAs<rqm::RqmBlockOp>(16).block, mineBlock);
    EXPECT_EQ(frees[0].dc, firstDevice) << "through the device that granted it";
    EXPECT_EQ(mine.evicted, 1);
    ASSERT_NE(theirs.entry, nullptr);
    const auto allocs = callsOf(kQsMemAllocBlock);
    ASSERT_FALSE(allocs.empty());
    EXPECT_NE(allocs.back().dc, firstDevice) << "booked through the second client's device";

    icdFreeVideoMemory(&held, context());
    EXPECT_EQ(mine.entry, nullptr) << "its booking went with the first client";
    icdTextureRelease(context(), theirs.entry);
    icdSharedHeapRemoveEntry(&context()->heapClient->heap, theirs.entry);
    EXPECT_EQ(theirs.entry, nullptr);
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(fake().liveBlocks(), baseBlocks);
    icdTextureFreeShared(other.get());
}

// A superblock with enough free bytes in ranges too small passes the
// request on: to the next superblock with a range that fits, else to a new one.
TEST_F(VideoSpace, FragmentedSuperblockPassesTheRequestOn) {
    constexpr uint32_t kLocal = 1, kAgp = 2, kEither = 0;
    VideoAllocation room{}, head{}, pin{}, tail{};
    ASSERT_TRUE(icdAllocVideoMemory(context(), &room, 1000, kAgp));
    ASSERT_TRUE(icdAllocVideoMemory(context(), &head, 60000, kLocal));
    ASSERT_TRUE(icdAllocVideoMemory(context(), &pin, 1000, kLocal));
    ASSERT_TRUE(icdAllocVideoMemory(context(), &tail, 131072 - 61000, kLocal));
    VideoSuperblock* fragmented = head.superblockRef;
    ASSERT_EQ(context()->superblocks, fragmented) << "searched first";
    ASSERT_EQ(tail.superblockRef, fragmented);
    icdFreeVideoMemory(&head, context());
    icdFreeVideoMemory(&tail, context());
    ASSERT_EQ(fragmented->freeBytes, 130072u) << "free, but as 60000 and 70072";

    fake().clear();
    VideoAllocation passed{};
    ASSERT_TRUE(icdAllocVideoMemory(context(), &passed, 100000, kEither));
    EXPECT_EQ(passed.superblockRef, room.superblockRef) << "the next superblock with a range";
    EXPECT_EQ(fake().count(kQsMemAllocBlock), 0u);
    VideoAllocation fresh{};
    ASSERT_TRUE(icdAllocVideoMemory(context(), &fresh, 100000, kEither));
    EXPECT_NE(fresh.superblockRef, fragmented);
    EXPECT_NE(fresh.superblockRef, room.superblockRef);
    EXPECT_EQ(fake().count(kQsMemAllocBlock), 1u) << "none has a range: a new superblock";
    EXPECT_TRUE(InLiveBlock(fake(), fresh.address, fresh.bytes));
    for (VideoAllocation* a : {&room, &pin, &passed, &fresh}) icdFreeVideoMemory(a, context());
    EXPECT_EQ(context()->superblocks, nullptr);
}
