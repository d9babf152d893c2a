// The ring and engine register sequences: ring base and control, read-index
// and scratch write-back, ring mode with the GART window, the scratch
// restore, the queue-state reset per chip family and the engine set-up
// dispatcher run around queue starts, stops and mode changes.
#pragma once

#include <cstdint>

#include "display/rqm/rqm.h"

namespace rqm {

// Dispatcher flags.
constexpr uint32_t kResetQueueState = 0x1;
constexpr uint32_t kResetSyncIdle = 0x2;
constexpr uint32_t kResetStartQueues = 0x4;
constexpr uint32_t kResetStopQueues = 0x8;

void RqmQsSetupRing(RqmDevice* d, RqmQueue* q, uint32_t ringGpu, uint32_t ringBytes);
void RqmQsSetReadIndexWriteBack(RqmQueue* q, uint32_t controlGpu);
void RqmQsClearReadIndexWriteBack(RqmQueue* q);
void RqmQsSetScratchWriteBack(RqmDevice* d, RqmQueue* q, uint32_t writeBackGpu, uint32_t mask);
void RqmQsClearScratchWriteBack(RqmQueue* q);
// Both write-backs (scratch registers and read index) as the options allow,
// or off: the queue's set-up, and again when a stopped queue restarts, as
// the stream that stopped it may have reprogrammed them.
void RqmQsSetWriteBacks(RqmDevice* d, RqmQueue* q);
void RqmQsSetRingMode(RqmDevice* d, RqmQueue* q, uint32_t mode);
void RqmQsRestoreScratch(RqmQueue* q);
// The engine set-up dispatcher; `client` is the calling memory client (or null).
void RqmQsResetEngine(RqmAdapter* adapter, void* client, uint32_t flags);
void RqmQsResetQueueState(RqmAdapter* adapter, void* client, RqmQueue* q);

// The controller's 2D defaults for a client's primary surface, and for the
// other controller's client when the adapter drives two.
void RqmQsSetSurfaceDefaults(RqmAdapter* adapter, RqmQueue* q, RqmMemClient* client);
void RqmQsSetOtherControllerDefaults(RqmAdapter* adapter, RqmQueue* q, RqmMemClient* client);

// The one builder of the pitch-offset word packets name a surface by:
// (((pitch & 0x3FC0) | (f << 14)) << 16) | (offset >> 10), f = tiling type - 1
// for types 1-4 (1 linear, 2 macro-tiled, 3 micro-tiled, 4 both), so bit 30
// marks a macro-tiled and bit 31 a micro-tiled surface.
uint32_t RqmPitchOffsetWord(uint32_t pitch, uint32_t tilingType, uint32_t offset);
// 8 -> 2, 15 -> 3, 16 -> 4, 32 -> 6, else 0.
uint32_t RqmColourFormatCode(uint32_t bpp);
// Ring-control fetch field from the option and the adapter's AGP rate word.
uint32_t RqmFetchField(uint32_t option, uint32_t agpRate);

}  // namespace rqm
