// The poll timer: a one-shot kernel timer whose DPC flips the overlay to its
// other buffer set on the next frame, for a display driver that cannot wait
// for the frame itself.
#include <cstring>

#include "miniport/core/interrupt.h"
#include "miniport/core/poll_timer.h"

namespace hlxqm {

namespace {

// Status word bits.
constexpr uint32_t kSkipped = 1u << 24;
constexpr uint32_t kArmed = 1u << 25;
constexpr uint32_t kFlipped = 1u << 28;
constexpr uint32_t kNothingDone = 1u << 29;
constexpr uint32_t kFrameBits = 0x1FFFFF;

// Parameter word 0 bits.
constexpr uint32_t kParamSkipWithoutToggle = 1u << 25;
constexpr uint32_t kParamBackward = 1u << 28;
constexpr uint32_t kParamForward = 1u << 29;

// Registers (dword indexes).
constexpr uint32_t kFlipControl = 23;     // bit 0: frame wait off; bit 1: update done
constexpr uint32_t kFrameCounter = 133;
constexpr uint32_t kOverlayLock = 260;    // bit 0 request, bit 3 granted
constexpr uint32_t kOverlayMode = 264;    // bit 12: toggle mode
constexpr uint32_t kFirstSetBases = 272;  // 272-274, pitch 280
constexpr uint32_t kSecondSetBases = 275; // 275-277, pitch 281
constexpr uint32_t kFirstPitch = 280, kSecondPitch = 281;
constexpr uint32_t kOverlayControl = 284; // bits 0-2 active set, bit 6 flip, bit 16 field

// Every wait of the DPC is bounded: a stalled chip must not hold the
// processor at dispatch level. The budget covers a few frames at 60 Hz.
constexpr uint32_t kPollStepMicroseconds = 10;
constexpr uint32_t kPollSteps = 10000;

struct PollTimer {
    KTIMER timer;
    KDPC dpc;
    uint32_t params[8];
    uint32_t status;
    HwDeviceExtension* owner;
};
PollTimer& timer() {
    static PollTimer t{};
    return t;
}

uint32_t inputWord(const VIDEO_REQUEST_PACKET* p, uint32_t i) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(p->InputBuffer) + 4 * i, 4);
    return v;
}
void answer(VIDEO_REQUEST_PACKET* p, uint32_t value) {
    std::memcpy(p->OutputBuffer, &value, 4);
    p->StatusBlock->Information = 4;
}

// The frame counter can tear while it increments: two equal reads are a value.
bool readFrame(HwDeviceExtension* e, uint32_t* frame) {
    for (uint32_t i = 0; i < kPollSteps; ++i) {
        uint32_t a = ReadReg(e, kFrameCounter), b = ReadReg(e, kFrameCounter);
        if (a == b) {
            *frame = a;
            return true;
        }
    }
    return false;
}

bool waitForNewFrame(HwDeviceExtension* e, uint32_t* frameWord) {
    for (uint32_t i = 0; i < kPollSteps; ++i) {
        uint32_t frame = 0;
        if (!readFrame(e, &frame)) return false;
        if (frame != *frameWord || (ReadReg(e, kFlipControl) & 1)) {
            *frameWord = frame;
            return true;
        }
        VideoPortStallExecution(kPollStepMicroseconds);
    }
    return false;
}

enum class Lock { Held, Busy, TimedOut };

void unlock(HwDeviceExtension* e) {
    WriteReg(e, kOverlayLock, ReadReg(e, kOverlayLock) & ~1u);
    WriteReg(e, kFlipControl, ReadReg(e, kFlipControl) | 2u);
}

Lock lockOverlay(HwDeviceExtension* e) {
    uint32_t v = ReadReg(e, kOverlayLock);
    if (v & 1) return Lock::Busy;
    WriteReg(e, kOverlayLock, v | 1);
    for (uint32_t i = 0; i < kPollSteps; ++i) {
        if (ReadReg(e, kOverlayLock) & 8) return Lock::Held;
        VideoPortStallExecution(kPollStepMicroseconds);
    }
    unlock(e);
    return Lock::TimedOut;
}

// Writes the inactive buffer set from the active one moved by the delta.
void flipBufferSets(HwDeviceExtension* e, const uint32_t* params) {
    uint32_t control = ReadReg(e, kOverlayControl);
    bool secondActive = (control & 7) != 0;
    uint32_t from = secondActive ? kSecondSetBases : kFirstSetBases;
    uint32_t to = secondActive ? kFirstSetBases : kSecondSetBases;
    uint32_t delta = params[1];
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t base = ReadReg(e, from + i) & ~1u;
        if (params[0] & kParamBackward) base -= delta;
        else if (params[0] & kParamForward) base += delta;
        // The second set's bases carry bit 0.
        WriteReg(e, to + i, secondActive ? base : base | 1u);
    }
    WriteReg(e, secondActive ? kFirstPitch : kSecondPitch, ReadReg(e, secondActive ? kSecondPitch : kFirstPitch));
    WriteReg(e, kOverlayControl, ((control & ~7u) | (secondActive ? 0u : 3u)) ^ 0x40u);
}

void pollTimerDpc(PVOID, PVOID context, PVOID, PVOID) {
    PollTimer& t = timer();
    auto* e = static_cast<HwDeviceExtension*>(context);
    uint32_t& status = t.status;
    status &= ~kArmed;
    if (!waitForNewFrame(e, &t.params[5])) {
        status |= kNothingDone;
        return;
    }
    if (lockOverlay(e) != Lock::Held) {
        status |= kNothingDone;
        return;
    }
    if (ReadReg(e, kOverlayMode) & (1u << 12)) {
        uint32_t v = ReadReg(e, kOverlayControl);
        v = (t.params[0] & kParamBackward) ? (v | 0x10000u) : (v & ~0x10000u);
        WriteReg(e, kOverlayControl, v ^ 0x40u);
        unlock(e);
        status |= kFlipped;
        return;
    }
    if (t.params[0] & kParamSkipWithoutToggle) {
        // Nothing to flip: give the lock back rather than leave the overlay frozen.
        unlock(e);
        status |= kSkipped;
        return;
    }
    flipBufferSets(e, t.params);
    unlock(e);
    status |= kFlipped;
}

}  // namespace

uint32_t StartPollTimer(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    PollTimer& t = timer();
    if (t.status & kArmed) {
        answer(p, 0);
        return 0;
    }
    auto* block = static_cast<const uint8_t*>(Ulong32ToPtr(inputWord(p, 2)));
    if (!MmIsAddressValid(const_cast<uint8_t*>(block)) || !MmIsAddressValid(const_cast<uint8_t*>(block + 31)))
        return ERROR_INVALID_PARAMETER;
    std::memcpy(t.params, block, sizeof(t.params));
    t.owner = e;
    KeInitializeTimer(&t.timer);
    KeInitializeDpc(&t.dpc, &pollTimerDpc, e);
    t.status = (t.status & ~(kFlipped | kNothingDone)) | kArmed;
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(inputWord(p, 0)) * 10000;
    KeSetTimer(&t.timer, due, &t.dpc);
    answer(p, 1);
    return 0;
}

uint32_t StopPollTimer(HwDeviceExtension*, VIDEO_REQUEST_PACKET*) {
    PollTimer& t = timer();
    if (t.status & kArmed) {
        KeCancelTimer(&t.timer);
        t.status &= ~kArmed;
    }
    return 0;
}

uint32_t QueryStateWord(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    const PollTimer& t = timer();
    answer(p, (t.params[5] & kFrameBits) | t.status);
    return 0;
}

void CancelPollTimer(HwDeviceExtension* e) {
    PollTimer& t = timer();
    if (e != nullptr && t.owner != e) return;
    if (t.status & kArmed) KeCancelTimer(&t.timer);
    t = PollTimer{};
}

}  // namespace hlxqm
