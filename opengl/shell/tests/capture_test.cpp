// Immediate-mode capture control: when a context starts capturing, the
// budgets, the stages, the box codes, and the segment one context in the
// whole system holds.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <thread>

#include "opengl/core/matrix_math.h"
#include "opengl/shell/capture.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/shared_heap.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/shell/texture_residency.h"
#include "platform/core/current.h"
#include "platform/core/memory.h"
#include "platform/kernel/filemap.h"

namespace {

constexpr uint32_t kMB = 1u << 20;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class Capture : public hlxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        saved_ = icdProcess();
        icdProcess().quillBufferSize = 100;
        icdProcess().quillBboxThreshold = 4096;
        icdProcess().quillFlushThreshold = 1024;
        icdProcess().featureFlags = 0;
        answerHeapInfo(200 * kMB, 64 * kMB);
        ASSERT_TRUE(Build());
        ASSERT_TRUE(MakeCurrent());
        context()->options.videoMemLocalAllowed = 1;
        context()->options.videoMemAgpAllowed = 1;
        ASSERT_NE(context()->heapClient, nullptr);
        // Capture memory is booked in the shared heap; opened here unless
        // the make-current already did.
        openedHeap_ = context()->heapClient->heap.view == nullptr;
        if (openedHeap_) {
            ASSERT_TRUE(icdOpenSharedHeap(&context()->heapClient->heap));
        }
    }
    void TearDown() override {
        if (context()) {
            icdQuillDetach(context());
            icdReleaseDeferredList(context());
            icdFreeVideoMemoryList(&context()->superblocks, context());
            if (openedHeap_) {
                icdDropSharedHeapDevice(&context()->heapClient->heap);
                icdCloseSharedHeap(&context()->heapClient->heap);
            }
        }
        icdProcess().quillBufferSize = saved_.quillBufferSize;
        icdProcess().quillBboxThreshold = saved_.quillBboxThreshold;
        icdProcess().quillFlushThreshold = saved_.quillFlushThreshold;
        icdProcess().featureFlags = saved_.featureFlags;
        ContextTest::TearDown();
    }
    // The device's heap information: free local bytes (word 3) and AGP bytes (word 6).
    void answerHeapInfo(uint32_t localFree, uint32_t agpFree) {
        fake().setOverride(kQsMemQueryHeaps, [localFree, agpFree](const hlxtest::EscapeCall&, void* out, int size)
                                                 -> std::optional<int> {
            if (size != 208 || !out) return std::nullopt;
            auto* words = static_cast<uint32_t*>(out);
            std::memset(out, 0, 208);
            words[0] = 208;
            words[3] = localFree;
            words[6] = agpFree;
            return static_cast<int>(kQsResultXor);
        });
    }
    CaptureState& q() { return context()->quill; }
    QuillSegment& segment() { return *q().quillSegment; }
    // One frame of `words` command words with `hints` clip-volume hint changes, ended by a clear.
    void frame(uint32_t words, uint32_t hints = 0) {
        q().frameWords = words;
        context()->gl.prim.clipHintChanges = hints;
        icdQuillUpdateAtClear(context());
    }
    // What the generations' writers would have captured this frame.
    void captured(uint32_t words) { q().captureWrite = q().captureStart + words; }
    // Two alike frames: capture starts at the second clear.
    void startCapture() {
        frame(200000);
        frame(200000);
        ASSERT_EQ(q().captureStage, 1u);
        ASSERT_EQ(q().captureActive, 1u);
    }

    IcdProcessState saved_{};
    bool openedHeap_ = false;
};

}  // namespace

// The frames of each row, one clear after each; the stage the last clear
// leaves and the words of capture memory it took.
struct FrameRow {
    const char* what;
    std::vector<uint32_t> words;
    std::vector<uint32_t> hints;
    uint32_t stage;
    uint32_t need;
};
const FrameRow kFrameRows[] = {
    {"200,000 then 200,800 start at the second clear", {200000, 200800}, {0, 0}, 1, 200800 + 2096},
    {"the first frame alone does not start", {200000}, {0}, 0, 0},
    {"100,000-word frames are below the minimum", {100000, 100000, 100000}, {0, 0, 0}, 0, 0},
    {"131,072 words is enough", {131072, 131072}, {0, 0}, 1, 131072 + 2096},
    {"a difference of 1,025 words", {200000, 201025}, {0, 0}, 0, 0},
    {"a difference of 1,024 words, smaller frame last", {201024, 200000}, {0, 0}, 1, 201024 + 2096},
    {"four hint changes keep measuring", {200000, 200000}, {0, 4}, 0, 0},
    {"three hint changes do not", {200000, 200000}, {0, 3}, 1, 200000 + 2096},
};

TEST_F(Capture, FrameSizesDecideTheStart) {
    for (const FrameRow& r : kFrameRows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(icdQuillAttach(context()));
        for (size_t i = 0; i < r.words.size(); ++i) frame(r.words[i], r.hints[i]);
        EXPECT_EQ(q().captureStage, r.stage);
        EXPECT_EQ(q().captureActive, r.stage ? 1u : 0u);
        EXPECT_EQ(q().captureLocalWords + q().captureAgpWords, r.need);
        EXPECT_EQ(segment().holders, r.stage ? 1 : 0);
        if (r.stage) {
            EXPECT_EQ(q().captureLocalWords, r.need) << "the local budget covers it";
            EXPECT_EQ(segment().ownerThread, GetCurrentThreadId());
            EXPECT_EQ(q().segmentTable[0], PtrToUlong32(q().captureStart));
            EXPECT_EQ(q().captureWrite, q().captureStart);
            EXPECT_EQ(reinterpret_cast<uint8_t*>(q().captureEnd),
                      reinterpret_cast<uint8_t*>(q().captureStart) + r.need * 4 - 96);
            EXPECT_EQ(q().bboxCount, 1u);
            EXPECT_EQ(Bits(q().bboxRecords[0].lowX), 0x7F7FFFFFu);
            EXPECT_EQ(Bits(q().bboxRecords[0].highZ), 0xFF7FFFFFu);
        }
        EXPECT_EQ(q().frameCount, r.words.size());
        EXPECT_EQ(icdQuillDetach(context()), 1u);
    }
}

// A recorded frame of 1,000 words; later frames keep capturing down to 90%
// of it. Below, capture ends, and without the feature bit for good.
struct StageTwoRow {
    uint32_t words;
    uint32_t features;
    uint32_t stage, enabled;
};
const StageTwoRow kStageTwoRows[] = {
    {1000, 0, 2, 1},
    {900, 0, 2, 1},
    {899, 0, 0, 0},
    {890, 0, 0, 0},
    {890, kCaptureKeepsOnMismatch, 0, 1},
};

TEST_F(Capture, StageTwoStopsBelowNinetyPercentOfTheRecordedFrame) {
    for (const StageTwoRow& r : kStageTwoRows) {
        SCOPED_TRACE(testing::Message() << r.words << " words, features 0x" << std::hex << r.features);
        icdProcess().featureFlags = r.features;
        ASSERT_TRUE(icdQuillAttach(context()));
        startCapture();
        frame(5);  // nothing captured yet: the first frame is tried again
        EXPECT_EQ(q().captureStage, 1u);
        captured(1000);
        frame(200000);
        ASSERT_EQ(q().captureStage, 2u);
        EXPECT_EQ(q().recordedWords, 1000u);
        EXPECT_EQ(q().markerTable[0], kCaptureEndMarker);
        EXPECT_EQ(q().markerEnd, q().markerTable);
        EXPECT_EQ(q().captureWrite, q().captureStart) << "the next frame starts at the buffer's start";
        captured(r.words);
        frame(200000);
        EXPECT_EQ(q().captureStage, r.stage);
        EXPECT_EQ(q().captureEnabled, r.enabled);
        EXPECT_EQ(segment().holders, r.stage ? 1 : 0);
        if (!r.stage) {
            EXPECT_EQ(q().captureStart, nullptr) << "the memory went with the capture";
        }
        icdQuillDetach(context());
    }
}

// The budgets the first attaching process writes, worked from the buffer
// size (MB), the free local and AGP bytes and the 24 MB local reserve.
struct BudgetRow {
    uint32_t megabytes, localFree, agpFree;
    uint32_t localWords, agpWords;
};
const BudgetRow kBudgets[] = {
    {100, 20 * kMB, 256 * kMB, 0, 100 << 18},
    {100, 20 * kMB, 0x800FFF, 0, 0x800000 / 4},
    {100, 200 * kMB, 0, 100 << 18, 0},
    {100, 100 * kMB, 32 * kMB, (100 - 24) * kMB / 4, 24 * kMB / 4},
    {100, 60 * kMB, 32 * kMB, 36 * kMB / 4, 32 * kMB / 4},
    {100, 60 * kMB, 256 * kMB, 36 * kMB / 4, (100 << 18) - 36 * kMB / 4},
    {100, 0x1800FFF, 0xFFF, 0, 0},
};

TEST_F(Capture, BudgetsFromTheHeapInformation) {
    for (const BudgetRow& r : kBudgets) {
        SCOPED_TRACE(testing::Message() << std::hex << r.localFree << " " << r.agpFree);
        uint32_t local = 1, agp = 1;
        icdQuillBudgets(r.megabytes, r.localFree, r.agpFree, &local, &agp);
        EXPECT_EQ(local, r.localWords);
        EXPECT_EQ(agp, r.agpWords);
    }
    // Through attach: 20 MB of free local memory and a size of 100.
    answerHeapInfo(20 * kMB, 256 * kMB);
    ASSERT_TRUE(icdQuillAttach(context()));
    EXPECT_EQ(segment().localWords, 0u);
    EXPECT_EQ(segment().agpWords, 100u << 18);
    EXPECT_EQ(segment().holders, 0);
    // Capture then lives in AGP memory.
    startCapture();
    EXPECT_EQ(q().captureLocalWords, 0u);
    EXPECT_EQ(q().captureAgpWords, 200000u + 2096);
    EXPECT_EQ(q().captureInAgp, 1u);
}

// Video memory refused at the start of capture: the sizes shrink to what the
// heap information shows beyond the 24 MB local reserve and to the free AGP
// memory, and capture is abandoned for the frame when nothing can be had.
// Two frames of 200,000 words need 202,096 words. 0x1864000 bytes of free
// local memory leave 0x64000 bytes (102,400 words) beyond the reserve.
struct RefusalRow {
    const char* what;
    uint32_t megabytes;
    uint32_t attachLocal, attachAgp;  // heap information at attach (the budgets)
    uint32_t laterLocal, laterAgp;    // heap information re-read after a refusal
    uint32_t localLimit, agpLimit;    // the largest block the device grants, in bytes
    uint32_t localWords, agpWords;
    uint32_t inAgp;
};
constexpr uint32_t kAny = 0xFFFFFFFF;
const RefusalRow kRefusalRows[] = {
    // Budget all local; the local block is refused, the reserve's remainder
    // is granted and the rest of the need goes to AGP.
    {"local shrinks past the reserve", 100, 200 * kMB, 64 * kMB, 0x1864000, 64 * kMB, 0x80000, kAny, 102400,
     202096 - 102400, 0},
    {"local refused twice: all in AGP", 100, 200 * kMB, 64 * kMB, 0x1864000, 64 * kMB, 0, kAny, 0, 202096, 1},
    {"all in AGP, capped at its free memory", 100, 200 * kMB, 64 * kMB, 0x1864000, 0x64FFF, 0, kAny, 0, 102400,
     1},
    // 25 MB with 102,400 local words beyond the reserve: the rest of the
    // need is an AGP block, refused and asked again at the free AGP size
    // (0x32000 bytes, 51,200 words).
    {"AGP retried at the free AGP memory", 25, 0x1864000, 64 * kMB, 0x1864000, 0x32000, kAny, 0x40000, 102400,
     51200, 0},
    {"AGP refused twice: local only", 25, 0x1864000, 64 * kMB, 0x1864000, 0x32000, kAny, 0, 102400, 0, 0},
    {"nothing to be had", 100, 200 * kMB, 64 * kMB, 16 * kMB, 0, 0, 0, 0, 0, 0},
};

TEST_F(Capture, RefusedVideoMemoryShrinksTheCapture) {
    for (const RefusalRow& r : kRefusalRows) {
        SCOPED_TRACE(r.what);
        icdProcess().quillBufferSize = r.megabytes;
        answerHeapInfo(r.attachLocal, r.attachAgp);
        ASSERT_TRUE(icdQuillAttach(context()));
        ASSERT_EQ(segment().holders, 0) << "a fresh segment for each row";
        answerHeapInfo(r.laterLocal, r.laterAgp);
        fake().setOverride(kQsMemAllocBlock, [&r](const hlxtest::EscapeCall& c, void*, int) -> std::optional<int> {
            const auto request = c.inputAs<rqm::RqmAllocRequest>(16);
            const uint32_t bytes = request.width * request.height;
            const uint32_t limit = (request.flags & kMemBlockLocal) ? r.localLimit : r.agpLimit;
            if (bytes <= limit) return std::nullopt;
            return static_cast<int>(kQsMemNoFreeSurface ^ kQsResultXor);
        });
        frame(200000);
        frame(200000);
        const bool started = r.localWords + r.agpWords != 0;
        EXPECT_EQ(q().captureLocalWords, r.localWords);
        EXPECT_EQ(q().captureAgpWords, r.agpWords);
        EXPECT_EQ(q().captureStage, started ? 1u : 0u);
        EXPECT_EQ(q().captureActive, started ? 1u : 0u);
        EXPECT_EQ(segment().holders, started ? 1 : 0);
        if (started) {
            EXPECT_EQ(q().captureInAgp, r.inAgp);
            const uint32_t bufferWords = r.inAgp ? r.agpWords : r.localWords;
            EXPECT_EQ(reinterpret_cast<uint8_t*>(q().captureEnd),
                      reinterpret_cast<uint8_t*>(q().captureStart) + bufferWords * 4 - 96);
        } else {
            EXPECT_EQ(q().captureStart, nullptr);
            EXPECT_EQ(segment().ownerThread, 0u);
        }
        fake().setOverride(kQsMemAllocBlock,
                           [](const hlxtest::EscapeCall&, void*, int) -> std::optional<int> { return std::nullopt; });
        icdQuillDetach(context());
        // The next row's blocks come from the device, not from memory this one freed.
        icdReleaseDeferredList(context());
        icdFreeVideoMemoryList(&context()->superblocks, context());
    }
}

TEST_F(Capture, AttachIsRefusedWithoutABufferSizeOrWithTheFeatureBit) {
    icdProcess().quillBufferSize = 0;
    EXPECT_FALSE(icdQuillAttach(context()));
    EXPECT_EQ(q().quillMapping, 0u);
    icdProcess().quillBufferSize = 100;
    icdProcess().featureFlags = kCaptureForbidden;
    EXPECT_FALSE(icdQuillAttach(context()));
    icdProcess().featureFlags = 0;
    EXPECT_TRUE(icdQuillAttach(context()));
    EXPECT_EQ(q().captureEnabled, 1u);
    EXPECT_EQ(q().minFrameWords, 131072u);
    EXPECT_EQ(q().bboxThreshold, 4096u);
    EXPECT_EQ(q().flushThreshold, 1024u);
}

// The flush counts what each batch wrote from the mark, and marks again.
TEST_F(Capture, FlushesCountTheFrameWords) {
    ASSERT_TRUE(icdQuillAttach(context()));
    for (int i = 0; i < 7; ++i) *context()->cb.cursor++ = 0x1000 + i;
    icdFlushCommandBuffer(context());
    EXPECT_EQ(q().frameWords, 7u + 2) << "with the batch's closing packet";
    EXPECT_EQ(q().captureMark, context()->cb.cursor);
    for (int i = 0; i < 3; ++i) *context()->cb.cursor++ = 0x2000 + i;
    icdFlushCommandBuffer(context());
    EXPECT_EQ(q().frameWords, 9u + 5);
    icdQuillCountWords(context(), q().captureMark - 4);
    EXPECT_EQ(q().frameWords, 14u) << "a position before the mark counts nothing";
}

// The capture segment's owner word is a rendering-context handle: one that
// names none of this process's contexts (another process's, or a context
// since destroyed) reads as a busy owner, never as an address.
TEST_F(Capture, AForeignOwnerHandleMeansBusy) {
    ASSERT_TRUE(icdQuillAttach(context()));
    struct OwnerRow {
        const char* what;
        bool sameThread;
        uint32_t handle;
    };
    const OwnerRow rows[] = {
        {"a handle of no context here, on this thread", true, 0x7FFF1234},
        {"this process's handle value, but another thread", false, 0},
    };
    ASSERT_TRUE(icdAddContext(&record_));
    for (const OwnerRow& r : rows) {
        SCOPED_TRACE(r.what);
        InterlockedIncrement(&segment().holders);
        segment().ownerThread = r.sameThread ? GetCurrentThreadId() : GetCurrentThreadId() + 1;
        segment().ownerContext = r.handle ? r.handle : record_.handle;
        frame(200000);
        frame(200000);
        EXPECT_EQ(q().captureActive, 0u);
        EXPECT_EQ(q().captureStage, 0u);
        EXPECT_EQ(segment().holders, 1) << "the owner keeps its count";
        EXPECT_EQ(segment().ownerContext, r.handle ? r.handle : record_.handle);
        segment().ownerThread = 0;
        segment().ownerContext = 0;
        InterlockedDecrement(&segment().holders);
    }
    frame(200000);
    EXPECT_EQ(q().captureStage, 1u) << "with the owner gone it starts";
    EXPECT_EQ(segment().ownerContext, record_.handle);
    icdRemoveContext(&record_);
}

// A second context on the same thread takes the memory over from an owner
// that is not capturing at that moment, and not from one that is.
TEST_F(Capture, TheSameThreadsIdleOwnerGivesItsMemoryUp) {
    ASSERT_TRUE(icdAddContext(&record_));
    RenderingContextRecord other{};
    other.dc = record_.dc;
    other.window = record_.window;
    other.pfd = record_.pfd;
    other.ownerThread = -1;
    ASSERT_TRUE(icdCreateBackendContext(&other));
    ASSERT_TRUE(icdAddContext(&other));
    GLContext* second = other.glContext;
    second->options.videoMemLocalAllowed = second->options.videoMemAgpAllowed = 1;
    const bool openedSecond = second->heapClient->heap.view == nullptr;
    if (openedSecond) {
        ASSERT_TRUE(icdOpenSharedHeap(&second->heapClient->heap));
    }
    ASSERT_TRUE(icdQuillAttach(context()));
    ASSERT_TRUE(icdQuillAttach(second));
    startCapture();

    CaptureState& s = second->quill;
    auto secondFrame = [&] {
        s.frameWords = 200000;
        icdQuillUpdateAtClear(second);
    };
    secondFrame();
    secondFrame();
    EXPECT_EQ(s.captureActive, 0u) << "the owner is capturing";
    EXPECT_EQ(segment().ownerContext, record_.handle);

    q().captureActive = 0;  // the owner's frame stopped capturing
    secondFrame();
    EXPECT_EQ(s.captureStage, 1u);
    EXPECT_EQ(q().captureStart, nullptr) << "the idle owner's memory went";
    EXPECT_EQ(segment().ownerContext, other.handle);
    EXPECT_EQ(segment().holders, 1);

    icdQuillDetach(second);
    EXPECT_EQ(segment().holders, 0);
    icdReleaseDeferredList(second);
    icdFreeVideoMemoryList(&second->superblocks, second);
    if (openedSecond) {
        icdDropSharedHeapDevice(&second->heapClient->heap);
        icdCloseSharedHeap(&second->heapClient->heap);
    }
    icdRemoveContext(&other);
    icdDestroyBackendContext(&other);
    icdRemoveContext(&record_);
}

// Another process sees the same five words: its holder keeps this process's
// context from capturing until it lets go.
TEST_F(Capture, TwoProcessesShareTheSegment) {
    ASSERT_TRUE(icdQuillAttach(context()));
    const uint32_t budget = segment().localWords;
    const uint32_t pid = platform::CreateSimProcess("C:\\app\\second.exe");
    HANDLE mapping = 0;
    QuillSegment* view = nullptr;
    DWORD otherThread = 0;
    std::thread([&] {
        platform::ScopedProcess as(pid);
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0, 20,
                                     "QUILL_SHM_SEGMENT");
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        view = static_cast<QuillSegment*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 20));
        ASSERT_NE(view, nullptr);
        EXPECT_NE(view, q().quillSegment) << "a view of its own";
        EXPECT_EQ(view->localWords, budget);
        otherThread = GetCurrentThreadId();
        InterlockedIncrement(&view->holders);
        view->ownerThread = otherThread;
        view->ownerContext = 0x10001;
    }).join();
    frame(200000);
    frame(200000);
    EXPECT_EQ(q().captureActive, 0u);
    EXPECT_EQ(segment().ownerThread, otherThread);
    std::thread([&] {
        platform::ScopedProcess as(pid);
        view->ownerThread = 0;
        view->ownerContext = 0;
        InterlockedDecrement(&view->holders);
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    }).join();
    frame(200000);
    EXPECT_EQ(q().captureStage, 1u);
    EXPECT_EQ(segment().holders, 1);
}

// The box codes with the identity as modelview and projection, so clip
// coordinates are the box's own.
struct BoxRow {
    const char* what;
    float box[6];
    GLenum hint;
    uint32_t planes;
    uint32_t code;
};
const BoxRow kBoxes[] = {
    {"inside", {-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f}, GL_DONT_CARE, 0, 0},
    {"beyond the far plane", {-0.5f, 0.5f, -0.5f, 0.5f, 2.0f, 3.0f}, GL_DONT_CARE, 0, 2},
    {"right of the frustum", {1.5f, 2.0f, -0.5f, 0.5f, -0.5f, 0.5f}, GL_DONT_CARE, 0, 2},
    {"crossing the left plane", {-2.0f, 0.0f, -0.5f, 0.5f, -0.5f, 0.5f}, GL_DONT_CARE, 0, 1},
    {"left of one plane, right of another corner by corner", {-2.0f, 2.0f, -0.5f, 0.5f, -0.5f, 0.5f}, GL_NICEST, 0, 1},
    {"GL_FASTEST without planes: outside reads 0", {-0.5f, 0.5f, -0.5f, 0.5f, 2.0f, 3.0f}, GL_FASTEST, 0, 0},
    {"behind user plane 0 wholly", {-0.9f, -0.2f, -0.5f, 0.5f, -0.5f, 0.5f}, GL_FASTEST, 1, 2},
    {"across user plane 0", {-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f}, GL_DONT_CARE, 1, 1},
    {"in front of user plane 0", {0.1f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f}, GL_DONT_CARE, 1, 0},
};

TEST_F(Capture, BoundingBoxClipCodes) {
    MatrixStackEntry* top = context()->transform.modelviewStacks[0].top;
    ASSERT_NE(top, nullptr);
    for (MatrixRecord* m : {&top->matrix, &top->combined}) {
        std::memset(m->m, 0, sizeof m->m);
        m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
    }
    ASSERT_NE(context()->view.eyeClipPlanes, nullptr);
    const float keepPositiveX[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(context()->view.eyeClipPlanes[0], keepPositiveX, sizeof keepPositiveX);
    for (const BoxRow& r : kBoxes) {
        SCOPED_TRACE(r.what);
        context()->gl.clipVolumeHint = r.hint;
        context()->gl.en.clipPlaneEnables = r.planes;
        EXPECT_EQ(icdBoundingBoxClipCodes(context(), r.box), r.code);
    }
    // A translation moves the box out: the combined matrix is what counts.
    top->combined.m[12] = 5.0f;
    context()->gl.en.clipPlaneEnables = 0;
    context()->gl.clipVolumeHint = GL_DONT_CARE;
    EXPECT_EQ(icdBoundingBoxClipCodes(context(), kBoxes[0].box), 2u);
}
