// AVLib's video port, overlay and capture transfers (the DirectX transport):
// capture port 0, the capture interrupt clients, the overlay and video-port
// flips, and the transfers that move captured lines from video memory into
// a capture driver's buffers over DMA channel 0.
#pragma once

#include <cstdint>

#include "include/avlib.h"
#include "miniport/avlib/interrupts.h"
#include "platform/videoport/videoport.h"

struct AVLibContext;

// Capture port 0 as the private request configures it.
struct AvCapturePort {
    uint32_t flags;
    uint32_t videoCount, vbiCount;
    uint32_t config[2];
    uint32_t start;  // non-zero: the port is started
    uint32_t currentVideo, currentVbi;  // 0xFFFFFFFF: none
    uint32_t currentField;              // 0 none, 1 set
};

// Port flags.
constexpr uint32_t kAvPortSingleField = 0x10;
constexpr uint32_t kAvPortFlipFix = 0x1000;
constexpr uint32_t kAvPortFieldModes = 0x6000;
constexpr uint32_t kAvPortVideoPairs = 0x200000;
constexpr uint32_t kAvPortVbiPairs = 0x400000;
constexpr uint32_t kAvNoIndex = 0xFFFFFFFFu;

constexpr uint32_t kAvCaptureSources = 6;       // 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000
constexpr uint32_t kAvTransferQueue = 4;
constexpr uint32_t kAvTransferWaits = 2;
constexpr uint32_t kAvTransfersInDma = 4;
constexpr uint32_t kAvCopyBufferBytes = 691200;
constexpr uint32_t kAvTransferLineLimit = 10;

// A transfer waiting for its field or queued for the engine.
struct AvTransferEntry {
    uint32_t bytes;
    uint32_t id;
    void* list;           // the caller's memory descriptor list
    uint32_t source;      // local-memory offset
    uint32_t state;       // kAvTransferPending while it holds a transfer
    uint32_t sequence;
    uint32_t localPitch;
    uint32_t width;       // bytes of one line
    uint32_t systemPitch;
};

// A transfer handed to the engine.
struct AvTransferInDma {
    uint32_t dmaId;
    uint32_t id;
    uint32_t state;       // 0 free, submitting, in DMA, done, cancelled while submitting
    uint32_t sequence;
    uint8_t* copyBuffer;  // null without copy buffers
    uint8_t* destination;
    uint32_t bytes;
    uint32_t width, systemPitch;
};

constexpr uint32_t kAvTransferPending = 0x1000000;
constexpr uint32_t kAvTransferSubmitting = 0x1;
constexpr uint32_t kAvTransferInDma = 0x2000000;
constexpr uint32_t kAvTransferDone = 0x4000000;
constexpr uint32_t kAvTransferCancelled = 0x2;

struct AvCaptureState {
    AvCapturePort port;
    // The DirectX client's interrupts.
    uint32_t dxSources;
    avlib::DxIrqCallback dxCallback;
    avlib::DxIrqData* dxCallbackData;
    uint32_t vsyncHandle;                      // the client on source 0x1
    uint32_t captureHandles[kAvCaptureSources];
    // Transfers; the lock covers the three tables and the counters.
    KSPIN_LOCK lock;
    AvTransferEntry queue[kAvTransferQueue];
    AvTransferEntry waiting[kAvTransferWaits];
    AvTransferInDma inDma[kAvTransfersInDma];
    uint32_t nextSequence, nextToRun;
    uint32_t dmaAvailable;                     // 255 not asked yet, 0 or 1
    uint32_t dispatching;                      // a dispatcher runs; another asks it to look again
    uint32_t dispatchAgain;
    uint32_t earlyDone[kAvTransfersInDma];     // completions whose submit had not returned yet
    uint32_t earlyCount;
    uint8_t* copyBuffers[kAvTransfersInDma];   // null without them
    // The interrupt engine's short-form door (tests put a recorder here).
    uint32_t (*requestInterrupt)(AVLibContext* ctx, AVLibInterruptRequest* request);
};

uint32_t AvStartCapture(AVLibContext* ctx);
// The capture copy buffers in the placed memory.
void AvCaptureBuildCopyBuffers(AVLibContext* ctx);
// After a capture port command: the capture clients follow the port while
// the DirectX client has sources enabled.
void AvCapturePortChanged(AVLibContext* ctx);

// The DirectX transport's 13 operations in slot order: (device extension,
// input, output) -> 0 or 0x80004005.
uint32_t AVLibDxGetIrqInfo(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxEnableIrq(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxSkipNextField(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxBobNextField(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxSetState(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxLock(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxFlipOverlay(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxFlipVideoPort(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxGetPolarity(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxGetCurrentAutoflip(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxGetPreviousAutoflip(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxTransfer(void* hwDeviceExtension, void* input, void* output);
uint32_t AVLibDxGetTransferStatus(void* hwDeviceExtension, void* input, void* output);
