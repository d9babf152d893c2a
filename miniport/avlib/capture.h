// AVLib's video port, overlay and capture transfers (the DirectX transport).
#pragma once

#include <cstdint>

struct AVLibContext;

// Capture port 0 as the private request configures it.
struct AvCapturePort {
    uint32_t flags;
    uint32_t videoCount, vbiCount;
    uint32_t config[2];
    uint32_t start;  // non-zero: the port is started
    uint32_t currentVideo, currentVbi;
};

struct AvCaptureState {
    AvCapturePort port;
};

uint32_t AvStartCapture(AVLibContext* ctx);
// The capture copy buffers in the placed memory.
void AvCaptureBuildCopyBuffers(AVLibContext* ctx);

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
