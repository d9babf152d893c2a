// Indirect-buffer submission: the buffer runs once, or once per clip pass,
// followed by its timestamps; unless kept, the buffer is freed when its
// timestamp passes.
#pragma once

#include <cstdint>

#include "display/rqm/client_api.h"

namespace rqm {

// Function 0x600303 and escape 0xF005; answers the raw code.
uint32_t RqmQsSubmitBuffer(RqmAdapter* adapter, void* client, QsRequest* request);

// Clip-register description words (the device's parameter set).
enum RqmClipWord : uint32_t {
    kClipHeader = 0,
    kClipVisible = 1,
    kClipMulti = 2,
    kClipSubtractive = 3,
    kClipOff = 4,
    kClipFirstRegister = 5,
    kClipMask = 6,
    kClipShift = 7,
    kClipOffset = 8,
    kClipPerMulti = 9,
    kClipPerSubtractive = 10,
    kClipSyncRegister = 11,
};

// Request bits that choose how a submission is clipped.
constexpr uint32_t kQsReqMultiClip = kQsReqWindowAttachedA;        // the chip's multiple clip rectangles
constexpr uint32_t kQsReqSubtractiveClip = kQsReqWindowAttachedB;  // the subtractive list
constexpr uint32_t kQsReqClipSync = 0x4000000;                     // wait for the engine before the passes

constexpr uint32_t kScissorHeader = 0xC0011E00;
constexpr uint32_t kFullScissor = 0x1FFF1FFF;
constexpr uint32_t kIndirectHeader = 0x000101CE;

}  // namespace rqm
