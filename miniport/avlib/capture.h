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
