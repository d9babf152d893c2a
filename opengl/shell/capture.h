// Immediate-mode capture control: how many command words each frame emits,
// whether the context captures its next frame into video memory, the
// capture memory with its bookkeeping tables, and the segment that lets only
// one context in the whole system hold capture memory at a time. What the
// generations write into the capture buffer is theirs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "opengl/shell/video_memory.h"
#include "platform/core/types.h"

struct GLContext;

// The named segment shared by every process that loads the driver.
struct QuillSegment {
    volatile LONG holders;     // contexts holding capture memory (interlocked only)
    volatile uint32_t ownerThread;
    // The holder's rendering-context handle: only its own thread in its own
    // process may resolve it, through that process's context list.
    volatile uint32_t ownerContext;
    uint32_t localWords;  // capture budget in local video memory, in words
    uint32_t agpWords;    // and in AGP memory
};
static_assert(sizeof(QuillSegment) == 20);
static_assert(offsetof(QuillSegment, ownerContext) == 8);
static_assert(offsetof(QuillSegment, agpWords) == 16);

constexpr const char* kQuillSegmentName = "QUILL_SHM_SEGMENT";

// One bounding box of captured geometry per `bboxThreshold` words.
struct CaptureBox {
    float lowX, highX, lowY, highY, lowZ, highZ;
    uint32_t extra;
};
static_assert(sizeof(CaptureBox) == 28);

constexpr uint32_t kCaptureMinFrameWords = 131072;
constexpr uint32_t kCaptureNeedSlack = 2096;       // words beyond the larger frame
constexpr uint32_t kCaptureEndReserve = 96;        // bytes kept free at the buffer's end
constexpr uint32_t kCaptureLocalReserve = 0x1800000;  // local memory never given to capture
constexpr uint32_t kCaptureEndMarker = 0xDEADBEAF;
constexpr uint32_t kCaptureKeepsOnMismatch = 0x200000;  // featureFlags: a mismatch does not disable
constexpr uint32_t kCaptureForbidden = 0x8000;          // featureFlags: no capture at all

// The capture words of a GLContext. The clip-volume hint changes since the
// last clear are counted in the primitive state (`gl.prim.clipHintChanges`).
struct CaptureState {
    HANDLE quillMapping;
    QuillSegment* quillSegment;
    uint32_t quillThread;
    uint32_t captureEnabled, captureActive, captureStage, nextStage;
    uint32_t frameWords, previousFrameWords, minFrameWords;
    const uint32_t* captureMark;
    uint32_t frameCount;
    uint32_t recordedWords;
    uint32_t flushThreshold, bboxThreshold;
    VideoAllocation captureLocal, captureAgp;
    uint32_t captureLocalWords, captureAgpWords;
    uint32_t* captureStart;
    uint32_t* captureWrite;
    uint32_t* captureEnd;
    uint32_t captureInAgp;
    uint32_t spilledWords;
    uint32_t* segmentTable;
    uint32_t* markerTable;
    uint32_t* segmentNext;
    uint32_t* markerNext;
    uint32_t* markerEnd;
    CaptureBox* bboxRecords;
    CaptureBox* bboxCurrent;
    uint32_t bboxCount;
    // The writers' running words: their second marker pointer, two copies
    // of the write position, and positions and float accumulators, all
    // zeroed when a captured frame starts.
    uint32_t* writerMarker;
    uint32_t* writerPositions[2];
    uint32_t runningWords[8];
};

// Enables capture for the context (the generations' set-up); false when the
// process allows none or the segment cannot be had.
bool icdQuillAttach(GLContext* context);
// Ends capture for the context and lets go of its memory and segment. 1.
uint32_t icdQuillDetach(GLContext* context);
// The frame boundary: glClear calls it before clearing.
void icdQuillUpdateAtClear(GLContext* context);
// The flush's marks: where counting starts, and the words written since.
void icdQuillSetMark(GLContext* context, const uint32_t* position);
void icdQuillCountWords(GLContext* context, const uint32_t* position);
// glHint of the clip-volume hint.
void icdQuillBumpHintSerial(GLContext* context);
// Box {low x, high x, low y, high y, low z, high z}: 0 inside, 2 wholly
// outside one plane, 1 straddling.
uint32_t icdBoundingBoxClipCodes(GLContext* context, const float* box);

// The capture budgets (in words) the first attaching process computes from
// the buffer size option (MB) and the device's free local and AGP bytes.
void icdQuillBudgets(uint32_t bufferMegabytes, uint32_t localFree, uint32_t agpFree, uint32_t* localWords,
                     uint32_t* agpWords);
