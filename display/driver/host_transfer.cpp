// Transfers between video memory and system memory that every format
// shares: the plain same-format copy, and the engine copy into the scratch
// buffer that lets the CPU read video memory without draining the queue.
#include <cstring>

#include "display/driver/draw_queue.h"
#include "display/driver/offscreen.h"

namespace hlxq {

namespace {

constexpr uint32_t kCopyHeader = 0xC0059B00;
constexpr uint32_t kRegFlushPixelCache = 0xD0B;
constexpr uint32_t kRegWaitUntil = 0x5C8;
constexpr uint32_t kWaitEngineIdle = 0x10000;
constexpr uint32_t kRegScratch4 = 0x57C;  // written back to the queue's write-back area
constexpr uint32_t kCapsFlushInsteadOfWriteBack = 0x8000;
// The write-back normally lands within microseconds; past this many polls
// the queue is drained instead.
constexpr uint32_t kWriteBackPolls = 1u << 22;

uint32_t xy(int32_t x, int32_t y) { return static_cast<uint32_t>(x) << 16 | (static_cast<uint32_t>(y) & 0xFFFF); }

}  // namespace

void vCopyNativePlain(uint32_t bytesPerPixel, uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                      uint32_t width, uint32_t height) {
    const size_t row = size_t{width} * bytesPerPixel;
    for (uint32_t y = 0; y < height; ++y)
        std::memmove(dst + ptrdiff_t(y) * dstPitch, src + ptrdiff_t(y) * srcPitch, row);
}

void vCopyToScratchSync(PDEV* pdev, uint32_t srcPitchOffset, POINTL src, RECTL scratch, uint32_t scratchPitch,
                        uint32_t control) {
    rqm::RqmQueue* q = DrawQueue(pdev);
    if (!q) return;
    const bool flushOnly = pdev->ulAdapterCaps & kCapsFlushInsteadOfWriteBack;
    uint32_t* c = pEnterQueue(pdev, flushOnly ? 18 : 20);
    if (!c) return;
    const uint32_t scratchWord = ((scratchPitch & 0x3FC0) << 16) | (pdev->ulScratchGpu >> 10);
    const uint32_t w = static_cast<uint32_t>(scratch.right - scratch.left);
    const uint32_t h = static_cast<uint32_t>(scratch.bottom - scratch.top);
    *c++ = kCopyHeader;
    *c++ = control;
    *c++ = srcPitchOffset;
    *c++ = scratchWord;
    *c++ = xy(src.x, src.y);
    *c++ = xy(scratch.left, scratch.top);
    *c++ = w << 16 | h;
    // One pixel back from the scratch to the source point: the engine
    // finishes the first copy before it can read what it wrote.
    *c++ = kCopyHeader;
    *c++ = control;
    *c++ = scratchWord;
    *c++ = srcPitchOffset;
    *c++ = xy(scratch.left, scratch.top);
    *c++ = xy(src.x, src.y);
    *c++ = 0x00010001;
    *c++ = kRegFlushPixelCache;
    *c++ = 0xF;
    *c++ = kRegWaitUntil;
    *c++ = kWaitEngineIdle;
    if (flushOnly) {
        vLeaveQueue(pdev, c);
        rqm::RqmQsFlush(nullptr, q);
        return;
    }
    volatile uint32_t* counter = q->writeBack ? &q->writeBack->scratch[0] : nullptr;
    const uint32_t value = (counter ? *counter : 0) + 1;
    *c++ = kRegScratch4;
    *c++ = value;
    vLeaveQueue(pdev, c);
    for (uint32_t i = 0; counter && *counter != value; ++i) {
        if (i == kWriteBackPolls) {
            rqm::RqmQsFlush(nullptr, q);
            break;
        }
        rqm::RqmPause();
    }
}

}  // namespace hlxq
