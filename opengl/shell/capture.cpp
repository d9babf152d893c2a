/*
 * Decides at each clear whether a context should capture its command words into video memory, and
 * owns that memory while it does. The command-buffer flush adds the words it wrote to a per-frame
 * count; the clear handler closes the frame, runs the procedure of the current stage (measure,
 * first captured frame, steady capture) and then either rewinds the buffer and tables or frees
 * them. A named shared-memory segment carries the budgets and a holder count, so a context has to
 * win that count before it allocates. Attach must come first, since the clear handler returns at
 * once without a segment. The bounding-box test at the end is independent of this state.
 */
#include "opengl/shell/capture.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/device.h"
#include "opengl/shell/glcontext.h"
#include "platform/core/win32.h"

namespace {

// Both limits serve MeasureStage: frames may differ by up to and including 1024 words, while the
// hint must have changed fewer than four times.
constexpr uint32_t kMaxFrameDifference = 1024;
constexpr uint32_t kMaxHintChanges = 4;
constexpr uint32_t kLocalKind = 1;
constexpr uint32_t kAgpKind = 2;
constexpr uint32_t kHeapInfoLocalFree = 3;
constexpr uint32_t kHeapInfoAgpFree = 6;
// Frustum bits of a corner outside each plane, user planes from bit 22 on.
constexpr uint32_t kOutsideLeft = 0x10000, kOutsideRight = 0x20000;
constexpr uint32_t kOutsideBottom = 0x40000, kOutsideTop = 0x80000;
constexpr uint32_t kOutsideNear = 0x100000, kOutsideFar = 0x200000;
constexpr uint32_t kFirstUserPlaneBit = 0x400000;
// Bits 16 to 21, the six frustum planes; kAllCodes extends this to bit 27, leaving room for six
// user planes.
constexpr uint32_t kFrustumCodes = 0x3F0000;
constexpr uint32_t kAllCodes = 0xFFF0000;

CaptureState& Q(GLContext* context) { return context->quill; }

// Takes bytes, returns words, rounded down to whole 4096-byte units: 10000 bytes free gives 8192 /
// 4 = 2048 words.
uint32_t AgpLimitWords(uint32_t agpFree) { return agpFree < 4096 ? 0 : (agpFree & ~4095u) / 4; }

// Bytes in, words out. With 32 MB free, 8 MB lie beyond the 24 MB reserve, giving 2097152 words;
// at or below the reserve the result is 0.
uint32_t LocalBeyondReserve(uint32_t localFree) {
    const uint32_t rounded = localFree & ~4095u;
    return rounded > kCaptureLocalReserve ? (rounded - kCaptureLocalReserve) / 4 : 0;
}

void ReadHeapInfo(GLContext* context, uint32_t* localFree, uint32_t* agpFree) {
    MemHeapInfo info{};
    icdMemServiceHeapInfo(&context->device, &info);
    *localFree = info.words[kHeapInfoLocalFree];
    *agpFree = info.words[kHeapInfoAgpFree];
}

void FreeTables(GLContext* context) {
    CaptureState& q = Q(context);
    context->ws.free(q.markerTable);
    context->ws.free(q.segmentTable);
    context->ws.free(q.bboxRecords);
    q.markerTable = q.segmentTable = nullptr;
    q.bboxRecords = q.bboxCurrent = nullptr;
    q.segmentNext = q.markerNext = q.markerEnd = nullptr;
    q.bboxCount = 0;
}

void FreeVideo(GLContext* context, VideoAllocation* allocation) {
    // A nonzero superblockRef marks a live allocation. Clearing the record afterwards makes a
    // second call do nothing.
    if (allocation->superblockRef) icdFreeVideoMemory(allocation, context);
    *allocation = VideoAllocation{};
}

// Lets go of the capture memory; the segment learns that this context no
// longer holds any.
void FreeCapture(GLContext* context) {
    CaptureState& q = Q(context);
    FreeVideo(context, &q.captureLocal);
    FreeVideo(context, &q.captureAgp);
    q.captureLocalWords = q.captureAgpWords = 0;
    // captureStart doubles as the sign that this context is counted in `holders`, so the count
    // drops once however often this runs. StartCapture's failure path has no captureStart yet and
    // undoes its own increment.
    if (q.captureStart) {
        FreeTables(context);
        q.captureStart = q.captureWrite = q.captureEnd = nullptr;
        if (QuillSegment* s = q.quillSegment) {
            s->ownerThread = 0;
            s->ownerContext = 0;
            InterlockedDecrement(&s->holders);
        }
    }
    q.captureStage = 0;
    q.previousFrameWords = 0;
}

// The context that holds the capture memory, when it is one of this
// process's contexts on the calling context's own thread. The segment's word
// is only a handle: another process, or a context since destroyed, names
// nothing here and reads as a busy owner.
GLContext* ResolveOwner(GLContext* context) {
    const QuillSegment* s = Q(context).quillSegment;
    // The owner must have been attached on the thread that is running now; otherwise its state
    // could be in use elsewhere while it is freed here.
    if (s->ownerThread != Q(context).quillThread || s->ownerThread != GetCurrentThreadId()) return nullptr;
    RenderingContextRecord* record = s->ownerContext ? icdFindContext(s->ownerContext) : nullptr;
    GLContext* owner = record ? record->glContext : nullptr;
    if (!owner || Q(owner).quillSegment == nullptr || Q(owner).quillThread != s->ownerThread) return nullptr;
    return owner;
}

// The buffer the writers fill: the local one when there is one.
void PointAtBuffer(CaptureState& q) {
    const bool local = q.captureLocalWords != 0 && q.captureLocal.superblockRef;
    const VideoAllocation& a = local ? q.captureLocal : q.captureAgp;
    const uint32_t words = local ? q.captureLocalWords : q.captureAgpWords;
    q.captureStart = Ulong32ToPtr<uint32_t>(a.address);
    // The end pointer stops 96 bytes short of the real end: a buffer of 1000 words ends for the
    // writers at byte 3904, word 976.
    q.captureEnd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(q.captureStart) + words * 4 -
                                               kCaptureEndReserve);
    q.captureInAgp = local ? 0 : 1;
}

void ResetBox(CaptureBox* box) {
    // An inverted box: the first vertex merged by minimum and maximum replaces both bounds, so no
    // separate empty flag is needed.
    box->lowX = box->lowY = box->lowZ = FLT_MAX;
    box->highX = box->highY = box->highZ = -FLT_MAX;
    box->extra = 0;
}

bool AllocLocal(GLContext* context, uint32_t words) {
    // Zero words counts as failure without asking the allocator.
    return words && icdAllocVideoMemory(context, &Q(context).captureLocal, words * 4, kLocalKind);
}
bool AllocAgp(GLContext* context, uint32_t words) {
    return words && icdAllocVideoMemory(context, &Q(context).captureAgp, words * 4, kAgpKind);
}

// The capture memory for `need` words within the segment's budgets, shrunk
// to what the heap shows when refused.
void AllocCaptureMemory(GLContext* context, uint32_t need) {
    CaptureState& q = Q(context);
    const QuillSegment& s = *q.quillSegment;
    // The sum is made in 64 bits so that it cannot wrap before being capped. With budgets of
    // 150000 local and 100000 AGP words, a need of 200000 becomes 202096: 150000 local and 52096
    // AGP.
    need = std::min<uint64_t>(uint64_t{need} + kCaptureNeedSlack, uint64_t{s.localWords} + s.agpWords);
    q.captureLocalWords = std::min(need, s.localWords);
    q.captureAgpWords = need - q.captureLocalWords;
    if (q.captureLocalWords && !AllocLocal(context, q.captureLocalWords)) {
        uint32_t localFree, agpFree;
        ReadHeapInfo(context, &localFree, &agpFree);
        // The refusal shows the segment's budget no longer fits, so the split is redone from what
        // is free now. A second refusal drops local memory and leaves the need to AGP.
        q.captureLocalWords = std::min(LocalBeyondReserve(localFree), need);
        q.captureAgpWords = std::min(need - q.captureLocalWords, AgpLimitWords(agpFree));
        if (q.captureLocalWords && !AllocLocal(context, q.captureLocalWords)) {
            q.captureLocalWords = 0;
            q.captureAgpWords = std::min(need, AgpLimitWords(agpFree));
        }
    }
    if (q.captureAgpWords && !AllocAgp(context, q.captureAgpWords)) {
        uint32_t localFree, agpFree;
        ReadHeapInfo(context, &localFree, &agpFree);
        q.captureAgpWords = AgpLimitWords(agpFree);
        if (q.captureAgpWords && !AllocAgp(context, q.captureAgpWords)) q.captureAgpWords = 0;
    }
}

bool AllocTables(GLContext* context, uint32_t total) {
    CaptureState& q = Q(context);
    // A threshold of 0 would divide by zero, so it counts as 1. For 200000 words and a threshold
    // of 1000 there are 201 boxes, the extra one covering the remainder. On failure the tables
    // already obtained stay in place for the caller to free.
    const uint32_t threshold = q.bboxThreshold ? q.bboxThreshold : 1;
    q.bboxRecords = static_cast<CaptureBox*>(context->ws.alloc(total / threshold + 1, sizeof(CaptureBox)));
    q.segmentTable = static_cast<uint32_t*>(context->ws.alloc(total, 2));
    q.markerTable = static_cast<uint32_t*>(context->ws.alloc(total, 2));
    return q.bboxRecords && q.segmentTable && q.markerTable;
}

// Measuring: a frame like the one before it, large enough, with a steady
// clip-volume hint starts capture, when this context can hold the memory.
void StartCapture(GLContext* context) {
    CaptureState& q = Q(context);
    QuillSegment* s = q.quillSegment;
    // Read before FreeCapture, which zeroes previousFrameWords.
    const uint32_t need = std::max(q.frameWords, q.previousFrameWords);
    // Set up front so that each early return leaves the context measuring and inactive.
    q.nextStage = 0;
    q.captureActive = 0;
    q.recordedWords = 0;
    FreeCapture(context);
    // The increment is the claim itself: a result of 1 means no one else holds memory. This
    // context's own earlier share was given back just above, so it cannot block itself.
    if (InterlockedIncrement(&s->holders) > 1) {
        GLContext* owner = ResolveOwner(context);
        // An owner that cannot be resolved, or is still capturing, keeps its memory; the claim is
        // withdrawn and a later frame may try again.
        if (!owner || Q(owner).captureActive) {
            InterlockedDecrement(&s->holders);
            return;
        }
        // The same thread's idle context gives its memory up.
        FreeCapture(owner);
    }
    // Written after the old owner is freed, because FreeCapture clears both owner words.
    s->ownerThread = q.quillThread;
    s->ownerContext = icdFindContextHandle(context);
    AllocCaptureMemory(context, need);
    const uint32_t total = q.captureLocalWords + q.captureAgpWords;
    // Either kind of memory alone is enough; only a total of zero or a missing table gives up. The
    // holder count must be returned here, or every later claim would find the memory taken.
    if (total == 0 || !AllocTables(context, total)) {
        FreeVideo(context, &q.captureLocal);
        FreeVideo(context, &q.captureAgp);
        q.captureLocalWords = q.captureAgpWords = 0;
        FreeTables(context);
        q.captureStage = 0;
        q.previousFrameWords = 0;
        s->ownerThread = 0;
        s->ownerContext = 0;
        InterlockedDecrement(&s->holders);
        return;
    }
    PointAtBuffer(q);
    // Entry 0 holds the buffer's start as a 32-bit address, so further segments are added from
    // entry 1.
    q.segmentTable[0] = PtrToUlong32(q.captureStart);
    q.segmentNext = q.segmentTable + 1;
    q.captureWrite = q.captureStart;
    q.bboxCurrent = q.bboxRecords;
    ResetBox(q.bboxCurrent);
    // The box being filled is already counted.
    q.bboxCount = 1;
    q.nextStage = q.captureStage = 1;
    // Set only once memory and tables exist; PrepareFrame reads it to choose between rewinding
    // them and freeing them.
    q.captureActive = 1;
}

uint32_t CapturedWords(const CaptureState& q) {
    // Pointer difference, hence words rather than bytes. Without a buffer both pointers are null
    // and this part is 0.
    const uint32_t written = q.captureWrite > q.captureStart ? static_cast<uint32_t>(q.captureWrite - q.captureStart) : 0;
    return written + q.spilledWords;
}

void MeasureStage(GLContext* context) {
    CaptureState& q = Q(context);
    // Signed 64-bit, since the frame may have shrunk. Frames of 149200 and then 150000 words
    // differ by 800 and pass; 148000 and then 150000 do not.
    const int64_t difference = int64_t{q.frameWords} - int64_t{q.previousFrameWords};
    const bool start = (difference < 0 ? -difference : difference) <= kMaxFrameDifference &&
                       q.frameWords >= q.minFrameWords && context->gl.prim.clipHintChanges < kMaxHintChanges;
    q.captureActive = start ? 1 : 0;
    // StartCapture clears captureActive again when it cannot get the memory.
    if (start) StartCapture(context);
}

void FirstFrameStage(GLContext* context) {
    CaptureState& q = Q(context);
    q.captureActive = 1;
    if (CapturedWords(q) == 0) {
        // An empty frame gives nothing to compare against, so the next one is treated as the first
        // again.
        q.nextStage = 1;
        q.recordedWords = 0;
        return;
    }
    // This count becomes the reference CapturingStage measures later frames against. It and the
    // end marker must be taken before PrepareFrame rewinds the pointers.
    q.recordedWords = CapturedWords(q);
    q.markerEnd = q.markerNext;
    if (q.markerNext) *q.markerNext = kCaptureEndMarker;
    q.nextStage = 2;
}

void CapturingStage(GLContext* context) {
    CaptureState& q = Q(context);
    const uint32_t words = CapturedWords(q);
    // Only shrinking counts as a mismatch. With 100000 recorded words, a frame of 89000 ends
    // capture while 91000, or any larger frame, goes on.
    if (static_cast<double>(q.recordedWords) * 0.9 > static_cast<double>(words)) {
        // Once captureEnabled is 0 the clear handler returns early until icdQuillAttach sets it
        // again. With the flag set, the context goes back to measuring instead.
        if (!(icdProcess().featureFlags & kCaptureKeepsOnMismatch)) q.captureEnabled = 0;
        q.nextStage = 0;
        q.captureActive = 0;
        q.recordedWords = 0;
        return;
    }
    q.nextStage = 2;
    q.captureActive = 1;
}

using StageProc = void (*)(GLContext* context);
// Indexed by captureStage, so the order must match the numbers the stages store in nextStage.
constexpr StageProc kStages[] = {&MeasureStage, &FirstFrameStage, &CapturingStage};

void PrepareFrame(GLContext* context) {
    CaptureState& q = Q(context);
    if (!q.captureActive) {
        FreeCapture(context);
        return;
    }
    q.markerNext = q.writerMarker = q.markerTable;
    q.segmentNext = q.segmentTable + 1;
    std::memset(q.runningWords, 0, sizeof q.runningWords);
    q.spilledWords = 0;
    PointAtBuffer(q);
    q.segmentTable[0] = PtrToUlong32(q.captureStart);
    q.captureWrite = q.writerPositions[0] = q.writerPositions[1] = q.captureStart;
}

bool OpenSegment(GLContext* context) {
    CaptureState& q = Q(context);
    // Succeeds whether the segment is new or was made by another process. SEC_RESERVE only
    // reserves the pages, so they must be committed below before the first access.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0,
                                        sizeof(QuillSegment), kQuillSegmentName);
    if (!mapping) return false;
    // Must be read before another system call replaces the last error.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(QuillSegment));
    if (!view) {
        CloseHandle(mapping);
        return false;
    }
    if (!VirtualAlloc(view, sizeof(QuillSegment), MEM_COMMIT, PAGE_READWRITE)) {
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return false;
    }
    // Stored only when every step has succeeded, because attach and detach take a nonzero mapping
    // to mean a usable segment.
    q.quillMapping = mapping;
    q.quillSegment = static_cast<QuillSegment*>(view);
    if (!existed) {
        QuillSegment* s = q.quillSegment;
        std::memset(view, 0, sizeof(QuillSegment));
        // Held while the budgets are written, so no one starts on a half-filled segment.
        InterlockedIncrement(&s->holders);
        uint32_t localFree, agpFree;
        ReadHeapInfo(context, &localFree, &agpFree);
        icdQuillBudgets(icdProcess().quillBufferSize, localFree, agpFree, &s->localWords, &s->agpWords);
        InterlockedDecrement(&s->holders);
    }
    return true;
}

}  // namespace

void icdQuillBudgets(uint32_t bufferMegabytes, uint32_t localFree, uint32_t agpFree, uint32_t* localWords,
                     uint32_t* agpWords) {
    // One megabyte is 2^18 words of four bytes.
    const uint64_t budget = uint64_t{bufferMegabytes} << 18;
    if (localFree > (uint64_t{bufferMegabytes} << 20)) {
        *localWords = static_cast<uint32_t>(budget);
        *agpWords = 0;
        return;
    }
    *localWords = LocalBeyondReserve(localFree);
    // AGP makes up what local memory lacks. A 32 MB buffer with 28 MB local free gets 4 MB local
    // (1048576 words) and asks AGP for the other 7340032, limited by what is free there.
    const uint64_t agp = budget > *localWords ? budget - *localWords : 0;
    *agpWords = static_cast<uint32_t>(std::min<uint64_t>(agp, AgpLimitWords(agpFree)));
}

bool icdQuillAttach(GLContext* context) {
    const IcdProcessState& process = icdProcess();
    if (!context || process.quillBufferSize == 0 || (process.featureFlags & kCaptureForbidden)) return false;
    CaptureState& q = Q(context);
    // Runs once per mapping; a repeated attach skips to the lines below, which restart the count
    // and enable capture again.
    if (!q.quillMapping) {
        if (!OpenSegment(context)) return false;
        q.captureLocalWords = q.captureAgpWords = 0;
        q.frameCount = 0;
        q.captureStart = nullptr;
        q.recordedWords = q.nextStage = q.captureStage = 0;
        q.flushThreshold = process.quillFlushThreshold;
        q.bboxThreshold = process.quillBboxThreshold;
        if (context->backend.installImmediateCache) context->backend.installImmediateCache(context);
        q.captureActive = 0;
        q.previousFrameWords = 0;
        q.minFrameWords = kCaptureMinFrameWords;
        // ResolveOwner compares this with the segment's owner thread.
        q.quillThread = GetCurrentThreadId();
    }
    // Counting starts at the current cursor, so words already in the block are not charged to the
    // first frame.
    q.captureMark = context->cb.cursor;
    q.frameWords = 0;
    context->gl.prim.clipHintChanges = 0;
    q.captureEnabled = 1;
    return true;
}

uint32_t icdQuillDetach(GLContext* context) {
    CaptureState& q = Q(context);
    // Must precede the unmapping, as it writes to the segment's holder count.
    FreeCapture(context);
    q.captureActive = q.captureEnabled = 0;
    if (q.quillMapping) {
        UnmapViewOfFile(q.quillSegment);
        CloseHandle(q.quillMapping);
        q.quillMapping = 0;
        q.quillSegment = nullptr;
    }
    gcMarkGeneralChange(context);
    return 1;
}

void icdQuillUpdateAtClear(GLContext* context) {
    CaptureState& q = Q(context);
    if (!q.captureEnabled || !q.quillSegment) return;
    // A clear with nothing captured since the last one, such as two clears in a row, is not a
    // frame boundary: stage and counts stay as they are.
    if (q.captureActive && q.captureStage != 0 && q.captureWrite <= q.captureStart && q.spilledWords == 0) {
        q.nextStage = q.captureStage;
        return;
    }
    // The flush adds the pending words to frameWords; without it the stage would judge an
    // incomplete frame.
    if (context->cb.lastFlushed != context->cb.cursor) icdFlushCommandBuffer(context);
    // The order matters: the stage reads the write pointers that PrepareFrame rewinds, and
    // PrepareFrame may reach FreeCapture, which zeroes captureStage and previousFrameWords. Both
    // are therefore assigned afterwards.
    if (q.captureStage < std::size(kStages)) kStages[q.captureStage](context);
    PrepareFrame(context);
    q.captureStage = q.nextStage;
    // Read again because the flush may have moved the cursor to another block.
    q.captureMark = context->cb.cursor;
    q.previousFrameWords = q.frameWords;
    q.frameWords = 0;
    context->gl.prim.clipHintChanges = 0;
    ++q.frameCount;
    q.runningWords[0] = q.runningWords[1] = 0;
    gcMarkGeneralChange(context);
}

void icdQuillSetMark(GLContext* context, const uint32_t* position) { Q(context).captureMark = position; }

void icdQuillCountWords(GLContext* context, const uint32_t* position) {
    CaptureState& q = Q(context);
    // A position before the mark is another block's: nothing to count.
    if (position && q.captureMark && position >= q.captureMark)
        q.frameWords += static_cast<uint32_t>(position - q.captureMark);
}

void icdQuillBumpHintSerial(GLContext* context) { ++context->gl.prim.clipHintChanges; }

uint32_t icdBoundingBoxClipCodes(GLContext* context, const float* box) {
    const MatrixStackEntry* top = context->transform.modelviewStacks[0].top;
    // Without a matrix or box the answer is straddling, which claims neither that clipping can be
    // skipped nor that the geometry is invisible.
    if (!top || !box) return 1;
    const float* clip = top->combined.m;
    const float* eye = top->matrix.m;
    const uint32_t planes = context->gl.en.clipPlaneEnables;
    // With GL_FASTEST and no user planes the box is reported inside without being tested.
    if (!planes && context->gl.clipVolumeHint == GL_FASTEST) return 0;
    uint32_t orCodes = 0;
    // Starts with every relevant bit set, so that the AND over the corners keeps only planes all
    // eight lie outside.
    uint32_t andCodes = planes ? kAllCodes : kFrustumCodes;
    for (uint32_t i = 0; i < 8; ++i) {
        // The bits of i pick low or high per axis: i = 5 takes box[1], box[2] and box[5], that is
        // high x, low y, high z.
        const float v[4] = {box[i & 1], box[2 + ((i >> 1) & 1)], box[4 + ((i >> 2) & 1)], 1.0f};
        float c[4];
        // Matrices are stored by column, so row r of column k is element 4k + r.
        for (int r = 0; r < 4; ++r) c[r] = clip[r] * v[0] + clip[4 + r] * v[1] + clip[8 + r] * v[2] + clip[12 + r] * v[3];
        uint32_t code = 0;
        // A corner is inside while each coordinate lies between -w and w; one exactly on a plane
        // counts as inside.
        if (c[0] > c[3]) code |= kOutsideRight;
        if (c[0] < -c[3]) code |= kOutsideLeft;
        if (c[1] > c[3]) code |= kOutsideTop;
        if (c[1] < -c[3]) code |= kOutsideBottom;
        if (c[2] > c[3]) code |= kOutsideFar;
        if (c[2] < -c[3]) code |= kOutsideNear;
        if (planes) {
            float e[4];
            // User planes are kept in eye coordinates, so they need the modelview result rather
            // than the clip-space one.
            for (int r = 0; r < 4; ++r) e[r] = eye[r] * v[0] + eye[4 + r] * v[1] + eye[8 + r] * v[2] + eye[12 + r] * v[3];
            // Stops once no higher plane is enabled. Plane 0 sets 0x400000 and plane 5 sets
            // 0x8000000.
            for (uint32_t j = 0; j < 32 && (planes >> j); ++j) {
                if (!(planes & (1u << j))) continue;
                const float* p = context->view.eyeClipPlanes[j];
                if (p[0] * e[0] + p[1] * e[1] + p[2] * e[2] + p[3] * e[3] < 0.0f) code |= kFirstUserPlaneBit << j;
            }
        }
        orCodes |= code;
        andCodes &= code;
    }
    if (orCodes == 0) return 0;
    // Corners outside different planes share no bit and give 1, even if the box misses the volume
    // entirely; 2 is returned only when one plane excludes them all.
    return andCodes ? 2 : 1;
}
