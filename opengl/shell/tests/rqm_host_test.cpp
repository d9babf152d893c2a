// The host side of the command-queue client library: the host records of a
// fourth-generation context and drawable, their callbacks as the display
// driver sees them, and the forwarders.
#include <gtest/gtest.h>

#include <vector>

#include "include/rqm_records.h"
#include "opengl/shell/adapter.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/null_submission.h"
#include "opengl/shell/rqm_host.h"
#include "opengl/shell/tests/context_fixture.h"
#include "platform/registry/registry.h"

namespace {

// Fixture with one set of host callbacks for the test's context. A test chooses the generation,
// builds the context and then creates the interface, in that order; the tear-down releases
// whatever client is left.
class RqmHost : public hlxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        // Set before any Build(), because the host record reports it as subFamily.
        fake().caps.chipRevision = 0x13;
    }
    void TearDown() override {
        // Released before the base class tears down, since the record's host pointer is the
        // context. A test that already released its client leaves it null and skips this.
        if (host_.client) icdRqmRelease(&host_);
        // This is a global that the drawable stream test shortens; restoring it keeps the short
        // limit out of later tests.
        allocBufferRetryMs = kAllocBufferRetryMs;
        ContextTest::TearDown();
    }
    // Has to run before Build(); a context built without it is third-generation.
    void forceFourthGeneration() {
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, fake().registryPath + "\\OpenGL\\Private",
                                   kGenerationOverrideNames[2], 1);
    }
    // Returns copies, so the result stays usable after the fake's log is cleared.
    std::vector<hlxtest::EscapeCall> callsOf(uint32_t function) {
        std::vector<hlxtest::EscapeCall> out;
        for (const hlxtest::EscapeCall& c : fake().calls())
            if (c.function == function) out.push_back(c);
        return out;
    }
    RqmHostRecord& words() { return host_.record; }
    DrawablePrivate* drawable() { return &record_.drawable->priv; }

    // Zero-initialised, so the tear-down sees a null client when a test never created one.
    RqmHostCallbacks host_{};
};

template <typename T>
T PayloadOf(const hlxtest::EscapeCall& call) {
    // The payload follows the escape header, so reading starts just past it.
    return call.inputAs<T>(sizeof(EscapeHeader));
}

}  // namespace

TEST_F(RqmHost, ContextRecordOnlyOnTheFourthGeneration) {
    ASSERT_TRUE(Build());
    EXPECT_FALSE(icdCreateRqmInterface(context(), &host_)) << "a third-generation context";
    EXPECT_EQ(host_.client, nullptr);
    // The same record_ is built again below, so the first backend context has to go first.
    ASSERT_TRUE(icdDestroyBackendContext(&record_));

    forceFourthGeneration();
    ASSERT_TRUE(Build());
    ASSERT_TRUE(icdCreateRqmInterface(context(), &host_));
    EXPECT_NE(host_.client, nullptr);
    EXPECT_EQ(words().version, 7u);
    EXPECT_EQ(words().family, 50u);
    EXPECT_EQ(words().subFamily, 0x13u);
    EXPECT_EQ(words().hostTag, 6u);
    EXPECT_EQ(words().host, context());
    // The callbacks have different signatures; casting them to plain pointers lets one loop check
    // them all.
    for (const void* proc : {(const void*)words().allocHost, (const void*)words().freeHost,
                             (const void*)words().allocVideo, (const void*)words().freeVideo,
                             (const void*)words().reserveDwords, (const void*)words().advanceDwords,
                             (const void*)words().testStamp, (const void*)words().stateCopied,
                             (const void*)words().returnsOne, (const void*)words().hookA, (const void*)words().hookB})
        EXPECT_NE(proc, nullptr);
    EXPECT_EQ(words().returnsOne(context(), 5, 6), 1u);

    // The answer is the library's status, so false (zero) is the success case here. Release also
    // clears client and boundState, which is why a second call finds nothing to destroy.
    EXPECT_FALSE(icdRqmRelease(&host_)) << "the library destroyed a client";
    EXPECT_EQ(host_.client, nullptr);
    EXPECT_EQ(host_.boundState, nullptr);
    EXPECT_TRUE(icdRqmRelease(&host_)) << "no client: the library answers non-zero";
}

// allocVideo and freeVideo as the memory service receives them; the out
// words are the reply's CPU address, GPU address and block id.
TEST_F(RqmHost, VideoMemoryCallbacks) {
    forceFourthGeneration();
    ASSERT_TRUE(Build());
    ASSERT_TRUE(icdCreateRqmInterface(context(), &host_));
    struct KindCase {
        uint32_t kind, flags;
    };
    // Kind 1 asks for flags 1, while kinds 2 and 0 both ask for 14.
    for (const KindCase& c : {KindCase{1, 1}, KindCase{2, 14}, KindCase{0, 14}}) {
        SCOPED_TRACE(c.kind);
        fake().clear();
        uint32_t out[3] = {};
        ASSERT_EQ(words().allocVideo(context(), 4096, c.kind, out), 0u);
        const std::vector<hlxtest::EscapeCall> allocs = callsOf(kQsMemAllocBlock);
        ASSERT_EQ(allocs.size(), 1u);
        const rqm::RqmAllocRequest r = PayloadOf<rqm::RqmAllocRequest>(allocs[0]);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.type, 0u);
        EXPECT_EQ(r.bpp, 8u);
        // The byte count travels as a surface one row high at 8 bits per pixel, so 4096 bytes
        // become a width of 4096.
        EXPECT_EQ(r.width, 4096u);
        EXPECT_EQ(r.height, 1u);
        EXPECT_EQ(r.heap, context()->device.heapHandle);
        // out[2] is the block id; looking it up in the fake gives the addresses that out[0] and
        // out[1] must repeat.
        const auto* block = fake().block(out[2]);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(out[0], block->reply.clientAddress);
        EXPECT_EQ(out[1], block->reply.gpu);

        // Freeing takes the same three words, and the request names the block by the id in out[2].
        ASSERT_EQ(words().freeVideo(context(), out), 0u);
        const std::vector<hlxtest::EscapeCall> frees = callsOf(kQsMemFreeBlock);
        ASSERT_EQ(frees.size(), 1u);
        const rqm::RqmBlockOp f = PayloadOf<rqm::RqmBlockOp>(frees[0]);
        EXPECT_EQ(f.flags, 4u);
        EXPECT_EQ(f.block, out[2]);
        EXPECT_EQ(fake().block(out[2]), nullptr);
    }
    uint32_t out[3] = {};
    // The service's own status does not come through: a failed allocation answers 16 and a failed
    // free 17.
    fake().setStatus(kQsMemAllocBlock, 0x105);
    EXPECT_EQ(words().allocVideo(context(), 64, 1, out), 16u);
    fake().setStatus(kQsMemFreeBlock, 0x106);
    out[2] = 0x777;
    EXPECT_EQ(words().freeVideo(context(), out), 17u);
}

// The context's stream is its command buffer: room without a flush when it
// fits, a flush first when short, nothing when even a fresh block is short.
TEST_F(RqmHost, ContextStreamIsTheCommandBuffer) {
    forceFourthGeneration();
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    ASSERT_TRUE(icdCreateRqmInterface(context(), &host_));
    CommandBuffer& cb = context()->cb;
    fake().clear();
    uint32_t* cursor = cb.cursor;
    // Reserving only checks for room and returns the cursor; the cursor moves when advanceDwords
    // commits the words, here by 3.
    EXPECT_EQ(words().reserveDwords(context(), 16), cursor);
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 0u);
    EXPECT_EQ(words().advanceDwords(context(), 3), 1u);
    EXPECT_EQ(cb.cursor, cursor + 3);

    // One dword more than what is left is the smallest request that forces a flush.
    const uint32_t left = static_cast<uint32_t>(cb.end - cb.cursor);
    uint32_t* fresh = words().reserveDwords(context(), left + 1);
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 1u) << "the three words went out first";
    EXPECT_EQ(fresh, cb.cursor);
    // After the flush the buffer is empty, so the room starts at the beginning of the block.
    EXPECT_EQ(fresh, cb.start);

    const uint32_t blockWords = static_cast<uint32_t>(cb.end - cb.start);
    // Larger than an entire block, so flushing cannot help and the answer is null.
    EXPECT_EQ(words().reserveDwords(context(), blockWords + 1), nullptr);
}

TEST_F(RqmHost, ContextStampTestFlushesWhenAskedAndPending) {
    forceFourthGeneration();
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    ASSERT_TRUE(icdCreateRqmInterface(context(), &host_));
    fake().completedStamp = 100;
    // The context keeps its own copy of the completed stamp, so both are set to 100; stamp 90 then
    // counts as done.
    context()->device.completedStampLow = 100;
    EXPECT_EQ(words().testStamp(context(), 90, 1), 1u) << "already completed";

    // Makes the kernel's wait fail, so stamp 500 stays pending. The word written next gives a
    // flush something to submit.
    fake().setStatus(kQsWaitTimestamp1, 1);
    fake().clear();
    *context()->cb.cursor++ = 0x11111111;
    // The last argument asks for the flush: with 0 nothing is submitted, with 1 the buffer goes
    // out once. The answer is 0 both times because the stamp is still pending.
    EXPECT_EQ(words().testStamp(context(), 500, 0), 0u);
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 0u);
    EXPECT_EQ(words().testStamp(context(), 500, 1), 0u);
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 1u);
}

// Every drawable gets init flag 0x20; only a fourth-generation one a client.
TEST_F(RqmHost, DrawableRecordFollowsTheGeneration) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    // The flag is set even though no client exists, so code that needs the client has to test the
    // client pointer and not this flag.
    EXPECT_TRUE(drawable()->initFlags & kDrawableRqmAttached);
    EXPECT_EQ(drawable()->rqmHost.client, nullptr);
}

// One row per answer of the kernel to the drawable's block request.
struct DrawableReserveCase {
    const char* what;
    std::vector<uint32_t> answers;  // allocBuffer statuses, then the default answer
    bool busyForever;
    // At most one of these is true; with both false the reservation must return null.
    bool kernelBlock, hostBlock;
};

TEST_F(RqmHost, DrawableStreamBlocks) {
    forceFourthGeneration();
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    DrawablePrivate* d = drawable();
    ASSERT_TRUE(d->initFlags & kDrawableRqmAttached);
    ASSERT_NE(d->rqmHost.client, nullptr);
    RqmHostRecord& w = d->rqmHost.record;
    EXPECT_EQ(w.host, d);
    // Keeps the row that stays busy short, since the retries only end when this limit runs out.
    allocBufferRetryMs = 30;
    const DrawableReserveCase cases[] = {
        {"a kernel block", {}, false, true, false},
        {"busy twice, then a kernel block", {kQsBusy, kQsBusy}, false, true, false},
        {"no kernel command memory", {kQsUnavailable}, false, false, true},
        {"any other answer", {1}, false, false, false},
        {"busy without end", {}, true, false, false},
    };
    for (const DrawableReserveCase& c : cases) {
        SCOPED_TRACE(c.what);
        fake().clear();
        // Answers left from the previous row would otherwise be served to this one.
        fake().clearOverrides();
        // These are used up one per request, whereas the status set on the next line stands until
        // it is cleared.
        for (uint32_t a : c.answers) fake().answerNext(kQsAllocBuffer, {a});
        if (c.busyForever) fake().setStatus(kQsAllocBuffer, kQsBusy);
        // Clears the previous row's block, so the pointers checked below can only come from this
        // reservation.
        d->rqmStreamStart = d->rqmStreamWrite = d->rqmStreamEnd = nullptr;
        uint32_t* block = w.reserveDwords(d, 40);
        const std::vector<hlxtest::EscapeCall> asks = callsOf(kQsAllocBuffer);
        ASSERT_FALSE(asks.empty());
        // 40 dwords of 4 bytes each.
        EXPECT_EQ(PayloadOf<QsRequest>(asks[0]).bytes, 160u);
        EXPECT_EQ(PayloadOf<QsRequest>(asks[0]).context, d->device.context);
        if (!c.kernelBlock && !c.hostBlock) {
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(d->rqmStreamStart, nullptr);
            if (c.busyForever) {
                // The number of retries depends on timing, so the check only asks for more than
                // one.
                EXPECT_GT(asks.size(), 1u);
            }
            continue;
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(d->rqmStreamStart, block);
        EXPECT_EQ(d->rqmStreamWrite, block);
        EXPECT_EQ(d->rqmStreamEnd, block + 40);
        if (c.kernelBlock) {
            // Each busy answer costs one request and the block one more: two busy answers make
            // three.
            EXPECT_EQ(asks.size(), c.answers.size() + 1);
            // A kernel block is known by its handle and a host block by its pointer; the other
            // field must be zero or null, so the two kinds can be told apart.
            EXPECT_NE(d->rqmStreamHandle, 0u);
            EXPECT_EQ(d->rqmStreamHost, nullptr);
        } else {
            EXPECT_EQ(d->rqmStreamHandle, 0u);
            EXPECT_EQ(d->rqmStreamHost, block);
        }
        EXPECT_EQ(w.advanceDwords(d, 7), 1u);
        EXPECT_EQ(d->rqmStreamWrite, block + 7);
        block[39] = 0xFEEDu;  // the whole reservation is writable
    }
    // The last row leaves the allocation permanently busy; this restores the default answers
    // before the tear-down.
    fake().clearOverrides();
}

// The forwarders put the record's client in front and hand back the
// library's answer.
TEST_F(RqmHost, ForwardersReachTheClient) {
    forceFourthGeneration();
    ASSERT_TRUE(Build());
    ASSERT_TRUE(icdCreateRqmInterface(context(), &host_));
    const uint32_t program[4] = {1, 2, 3, 4};
    const uint32_t id = icdRqmInternBlob(&host_, program, sizeof program);
    EXPECT_NE(id, 0u);
    // Interning equal words returns the existing id and adds a reference, so two releases answer 0
    // and the third finds nothing.
    EXPECT_EQ(icdRqmInternBlob(&host_, program, sizeof program), id) << "the same words, the same blob";
    EXPECT_EQ(icdRqmReleaseBlob(&host_, id), 0u);
    EXPECT_EQ(icdRqmReleaseBlob(&host_, id), 0u);
    EXPECT_EQ(icdRqmReleaseBlob(&host_, id), 19u) << "both references are gone";
    RqmStateObject* object = icdRqmCreateStateObject(&host_, 1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(icdRqmDestroyStateObject(&host_, object), 0u);
    EXPECT_EQ(icdRqmNoop(&host_, 1, 2, 3, 4), 0u);

    // Starts non-zero so that the clearing shows.
    uint32_t head = 0xABCD;
    icdClearListHead(&head);
    EXPECT_EQ(head, 0u);
}
