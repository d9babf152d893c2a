#include <gtest/gtest.h>

#include <vector>

#include "opengl/shell/command_buffer.h"
#include "opengl/shell/tests/context_fixture.h"

using hlxtest::ContextTest;

namespace {

// A back end whose full-state emission writes nothing, and draws of n words.
void WriteState(GLContext*) {}
constexpr uint32_t kWordsDrawn = 5;
void Draw(GLContext* context) {
    for (uint32_t i = 0; i < kWordsDrawn; ++i) *context->cb.cursor++ = 0x5E000000u + i;
}

QsRequest SubmitOf(const hlxtest::EscapeCall& call) { return call.inputAs<QsRequest>(sizeof(EscapeHeader)); }

class Submission : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ASSERT_TRUE(Build());
        context()->backend.emitFullState = &WriteState;
        ASSERT_TRUE(MakeCurrent());
        fake().clear();
    }
    uint32_t* BlockInUse() {
        CommandBuffer& cb = context()->cb;
        return cb.shadowActive ? reinterpret_cast<uint32_t*>(cb.shadowTarget) : cb.start;
    }
};

}  // namespace

TEST_F(Submission, FinishAttachesSubmitsTakesABlockAndWaits) {
    // The window is attached only while the context draws on-screen: into
    // the screen, not into a buffer of the drawable's own.
    ASSERT_NE(context()->swr.draw, nullptr);
    DrawableBuffer* own = context()->swr.draw->head.surface;
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(own->ownStorage);
    context()->swr.draw->head.surface = context()->drawable->frontPrimary;
    ASSERT_FALSE(context()->swr.draw->head.surface->ownStorage);
    const uint32_t blockId = context()->cb.blockId;
    uint32_t* block = BlockInUse();
    // A fresh 64 KB block: ((65536 - 104) / 4 - 64) words, doubled.
    EXPECT_EQ(context()->freeSpace, 32588u);
    Draw(context());
    context()->finishProc(context());

    std::vector<uint32_t> sent;
    for (uint32_t f : fake().functions())
        if (f == kQsAttachWindow || f == kQsSubmitBuffer || f == kQsAllocBuffer || f == kQsWaitTimestamp1)
            sent.push_back(f);
    const std::vector<uint32_t> expected = {kQsAttachWindow, kQsSubmitBuffer, kQsAllocBuffer, kQsWaitTimestamp1};
    EXPECT_EQ(sent, expected);

    for (const hlxtest::EscapeCall& call : fake().calls()) {
        if (call.function == kQsAttachWindow) {
            QsWindowRecord w = call.inputAs<QsWindowRecord>(sizeof(EscapeHeader));
            EXPECT_EQ(w.size, 32u);
            EXPECT_EQ(w.flags, 0x100000u);
            EXPECT_EQ(w.context, context()->device.context);
            EXPECT_EQ(w.window, window_);
        }
        if (call.function == kQsSubmitBuffer) {
            QsRequest r = SubmitOf(call);
            EXPECT_EQ(r.size, 64u);
            EXPECT_EQ(r.context, context()->device.context);
            EXPECT_EQ(r.buffer, blockId);
            EXPECT_EQ(r.newBuffer, 0u);
            EXPECT_EQ(r.bytes, 4 * kWordsDrawn + 8);
        }
    }
    EXPECT_EQ(block[kWordsDrawn], 0xC0001000u) << "the batch ends with the NOP close";
    EXPECT_EQ(block[kWordsDrawn + 1], 0u);
    EXPECT_EQ(context()->cb.lastSubmitStampLow | context()->cb.lastSubmitStampHigh, fake().lastSubmitStamp ? 1u : 0u)
        << "the submission's stamp is kept";

    fake().clear();
    context()->finishProc(context());
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 0u) << "nothing written since the last flush";

    // Back to the drawable's own buffer: the next batch detaches the window
    // first and is sent without the attached-window flags.
    context()->swr.draw->head.surface = own;
    fake().clear();
    Draw(context());
    context()->finishProc(context());
    EXPECT_EQ(fake().count(kQsAttachWindow), 0u);
    EXPECT_EQ(fake().count(kQsDetachWindow), 1u);
    EXPECT_EQ(context()->windowAttached, 0);
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 1u);
}

TEST_F(Submission, DiscardedBatchIsSentEmptyOnce) {
    context()->cb.discardNext = 1;
    *context()->cb.cursor++ = 0x12345678;
    icdFlushCommandBuffer(context());
    *context()->cb.cursor++ = 0x12345678;
    icdFlushCommandBuffer(context());
    std::vector<uint32_t> bytes;
    for (const hlxtest::EscapeCall& call : fake().calls())
        if (call.function == kQsSubmitBuffer) bytes.push_back(SubmitOf(call).bytes);
    ASSERT_EQ(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0u);
    EXPECT_NE(bytes[1], 0u);
    EXPECT_EQ(context()->cb.discardNext, 0u);
}

// Letting go of the command buffer gives the deferred stream's side buffer
// back and drops what it still held (the leak checker sees a miss).
TEST_F(ContextTest, ReleasingTheCommandBufferFreesTheDeferredStream) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    GLContext* c = context();
    c->deferredSideBuffer = c->ws.allocZeroed(4096);
    ASSERT_NE(c->deferredSideBuffer, nullptr);
    c->deferredStreamBytes[0] = 1;
    c->deferredStreamBytes[1] = 1;
    icdReleaseCommandBuffer(c);
    EXPECT_EQ(c->deferredSideBuffer, nullptr);
    EXPECT_EQ(c->deferredStreamBytes[0], 0);
    EXPECT_EQ(c->deferredStreamBytes[1], 0);
    ASSERT_TRUE(icdSetupCommandBuffer(c)) << "the context takes a block again";
}

TEST_F(ContextTest, HostBlockIsDroppedNotSubmitted) {
    ASSERT_TRUE(Build());
    fake().setStatus(kQsAllocBuffer, kQsUnavailable);
    ASSERT_TRUE(MakeCurrent());
    EXPECT_EQ(context()->cb.fromKernel, 0u) << "no kernel block: host memory";
    fake().clearOverrides();
    fake().clear();
    *context()->cb.cursor++ = 0x12345678;
    icdFlushCommandBuffer(context());
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 0u);
    EXPECT_EQ(fake().count(kQsAllocBuffer), 1u) << "the next block is asked of the kernel again";
    EXPECT_EQ(context()->cb.fromKernel, 1u);
    EXPECT_EQ(context()->cb.lastSubmitStampLow, 0u);
}

TEST_F(ContextTest, BusyKernelEndsInAHostBlockAfterTheBound) {
    ASSERT_TRUE(Build());
    allocBufferRetryMs = 20;
    fake().setStatus(kQsAllocBuffer, kQsOutOfMemory);
    const bool made = MakeCurrent();
    fake().clearOverrides();
    allocBufferRetryMs = kAllocBufferRetryMs;
    ASSERT_TRUE(made) << "a busy kernel must not hang the make-current";
    EXPECT_EQ(context()->cb.fromKernel, 0u);
    EXPECT_GE(fake().count(kQsAllocBuffer), 2u);
}

// Free words between cursor and end → the room promised to the emitters.
struct FreeSpaceCase {
    int32_t freeWords;
    uint32_t freeSpace;
};
constexpr FreeSpaceCase kFreeSpace[] = {
    {20000, 32764}, {16446, 32764}, {16445, 32762}, {65, 2}, {64, 0}, {10, 0}, {0, 0},
};

TEST(CommandBufferSpace, FreeSpaceIsClampedBothWays) {
    std::vector<uint32_t> words(20000);
    for (const FreeSpaceCase& c : kFreeSpace) {
        SCOPED_TRACE(c.freeWords);
        const uint32_t* end = words.data() + words.size();
        EXPECT_EQ(icdComputeFreeSpace(end - c.freeWords, end), c.freeSpace);
    }
}

// A batch the kernel could not place while the front buffer was busy goes
// again once, front flag cleared, and the queues are drained after it;
// whether or not the batch was for the front buffer, and however often the
// kernel answers so.
TEST_F(Submission, FrontBufferBusyIsRetriedOnceForEveryBatch) {
    struct Row {
        const char* batch;
        GLenum drawBuffer;
        uint32_t firstFlags;
    };
    const Row rows[] = {{"back-buffer batch", GL_BACK, 0}, {"front-buffer batch", GL_FRONT, kQsReqFrontBuffer}};
    context()->device.caps.flags |= kCapFrontSubmit;
    fake().setStatus(kQsSubmitBuffer, kQsFrontBufferBusy);
    DrawableBuffer* const drawn = context()->swr.draw->head.surface;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.batch);
        context()->drawBuffer = r.drawBuffer;
        context()->swr.draw->head.surface = r.drawBuffer == GL_FRONT ? context()->drawable->front : drawn;
        // Another client used the ring since: the drain cannot wait on the
        // ring itself and asks the kernel to flush its queues.
        fake().sharedControl()[0] = 1;
        fake().clear();
        Draw(context());
        icdFlushCommandBuffer(context());
        std::vector<uint32_t> sent;
        std::vector<uint32_t> flags;
        for (const hlxtest::EscapeCall& call : fake().calls()) {
            if (call.function == kQsSubmitBuffer) flags.push_back(SubmitOf(call).flags & kQsReqFrontBuffer);
            if (call.function == kQsSubmitBuffer || call.function == kQsFlushQueues) sent.push_back(call.function);
        }
        EXPECT_EQ(sent, (std::vector<uint32_t>{kQsSubmitBuffer, kQsSubmitBuffer, kQsFlushQueues}));
        EXPECT_EQ(flags, (std::vector<uint32_t>{r.firstFlags, 0u}));
    }
    context()->swr.draw->head.surface = drawn;
}

// Whether a batch renders into the front and whether it draws on-screen
// (and so needs the window attached) follow the surface the context draws
// into, whatever its draw-buffer word says.
TEST_F(Submission, TheDrawSurfaceDecidesFrontAndOnScreen) {
    struct Row {
        const char* surface;
        DrawableBuffer* buffer;
        uint32_t frontFlag;
        uint32_t attaches;
    };
    DrawablePrivate* d = context()->drawable;
    ASSERT_FALSE(d->front->ownStorage);
    ASSERT_TRUE(d->back->ownStorage);
    const Row rows[] = {
        {"the drawable's front", d->front, kQsReqFrontBuffer, 1},
        {"a buffer of its own standing in for the front", d->back, 0, 0},
        {"none", nullptr, 0, 0},
    };
    context()->device.caps.flags |= kCapFrontSubmit;
    DrawableBuffer* const drawn = context()->swr.draw->head.surface;
    context()->drawBuffer = GL_FRONT;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.surface);
        context()->swr.draw->head.surface = r.buffer;
        if (context()->windowAttached) icdServiceNotify(&context()->device);
        context()->windowAttached = 0;
        fake().clear();
        Draw(context());
        icdFlushCommandBuffer(context());
        std::vector<uint32_t> flags;
        for (const hlxtest::EscapeCall& call : fake().calls())
            if (call.function == kQsSubmitBuffer) flags.push_back(SubmitOf(call).flags & kQsReqFrontBuffer);
        EXPECT_EQ(flags, std::vector<uint32_t>{r.frontFlag});
        EXPECT_EQ(fake().count(kQsAttachWindow), r.attaches);
    }
    context()->swr.draw->head.surface = drawn;
    context()->drawBuffer = GL_BACK;
}

// A refused batch (invalid, window changed, stale DC) goes exactly once
// more, after the drawable found no lost memory: with the same bytes and
// the flag that says the change was taken in. Once the display
// configuration changed under the process every batch goes empty.
TEST_F(Submission, RefusedBatchesAreRetriedOnceAndADisplayChangeEmptiesThem) {
    struct Row {
        const char* name;
        bool displayChanged;
        uint32_t answer;
        size_t submits;
        bool emptied;
    };
    const Row rows[] = {
        {"invalid", false, kQsInvalid, 2, false},
        {"window changed", false, kQsWindowChanged, 2, false},
        {"after a display change", true, 0, 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        hlxtest::ResetDisplayConfigChanged();
        if (r.displayChanged) icdDisplayConfigChanged = 1;
        fake().clear();
        if (r.answer) fake().answerNext(kQsSubmitBuffer, {r.answer});
        Draw(context());
        icdFlushCommandBuffer(context());
        std::vector<QsRequest> sent;
        for (const hlxtest::EscapeCall& call : fake().calls())
            if (call.function == kQsSubmitBuffer) sent.push_back(SubmitOf(call));
        ASSERT_EQ(sent.size(), r.submits);
        EXPECT_EQ(sent[0].bytes == 0, r.emptied);
        EXPECT_EQ(sent[0].flags & kQsReqAcceptsWindowChange, 0u);
        if (r.submits == 2) {
            EXPECT_EQ(sent[1].bytes, sent[0].bytes);
            EXPECT_EQ(sent[1].flags & kQsReqAcceptsWindowChange, kQsReqAcceptsWindowChange);
        }
    }
    hlxtest::ResetDisplayConfigChanged();
}

namespace {
// The front buffer's bracket as the retry runs it, with the number of
// submissions the kernel had seen at each end of it.
std::vector<std::pair<const char*, size_t>> t_bracket;
hlxtest::FakeEscapeService* t_service = nullptr;
void NoteBegin(DrawableBuffer*, DrawablePrivate*) { t_bracket.push_back({"begin", t_service->count(kQsSubmitBuffer)}); }
void NoteEnd(DrawableBuffer*, DrawablePrivate*) { t_bracket.push_back({"end", t_service->count(kQsSubmitBuffer)}); }
}  // namespace

// The retry of a batch refused while the front buffer was in use runs inside
// the front buffer's own access bracket; the screen's bracket describes the
// screen and hides the cursor only while it lasts.
TEST_F(Submission, FrontBufferBusyRetryRunsInsideTheFrontBuffersBracket) {
    DrawableBuffer* front = context()->drawable->front;
    ASSERT_NE(front, nullptr);
    ASSERT_NE(front->beginAccess, nullptr);
    fake().answerNext(kQsSubmitBuffer, {kQsFrontBufferBusy});
    Draw(context());
    icdFlushCommandBuffer(context());
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 2u);
    EXPECT_EQ(fake().count(kQsMemQueryBlock), 1u) << "the screen described once, for the retry";
    EXPECT_EQ(context()->drawable->owner->cursorHideCount, 0) << "the cursor is back";

    auto begin = front->beginAccess;
    auto end = front->endAccess;
    front->beginAccess = &NoteBegin;
    front->endAccess = &NoteEnd;
    t_service = &fake();
    t_bracket.clear();
    fake().clear();
    fake().answerNext(kQsSubmitBuffer, {kQsFrontBufferBusy});
    Draw(context());
    icdFlushCommandBuffer(context());
    const std::vector<std::pair<const char*, size_t>> expected = {{"begin", 1}, {"end", 2}};
    ASSERT_EQ(t_bracket.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(t_bracket[i].first, expected[i].first);
        EXPECT_EQ(t_bracket[i].second, expected[i].second);
    }
    front->beginAccess = begin;
    front->endAccess = end;
    t_service = nullptr;
}
