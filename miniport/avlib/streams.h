// AVLib's capture stream interface: one stream on capture port 0 that a
// capture driver opens, asks for buffer and VBI event routines on, and feeds
// with channel-0 transfers of its own.
#pragma once

#include <cstdint>

#include "include/avlib.h"

struct AVLibContext;

constexpr uint32_t kAvStreamFirstCounter = 0x696A;
constexpr uint32_t kAvStreamWrapHandle = 0x696B;

// The video event sources in the order the record keeps their handles, and
// the VBI pair.
constexpr uint32_t kAvStreamVideoSources[4] = {0x4000, 0x100, 0x200, 0x400};
constexpr uint32_t kAvStreamVbiSources[2] = {0x1000, 0x2000};

struct AvStreamState {
    uint32_t handleCounter;
    uint32_t handle;  // 0: closed
    uint32_t videoHandles[4];  // by kAvStreamVideoSources
    AVLibStreamEventRoutine videoRoutine;
    void* videoContext;
    uint32_t vbiHandles[2];  // by kAvStreamVbiSources
    AVLibStreamEventRoutine vbiRoutine;
    void* vbiContext;
    uint32_t base;  // no operation sets it
};

uint32_t AvStartStreams(AVLibContext* ctx);

// Private interface D007's operations: NTSTATUS.
uint32_t AVLibStreamOpen(AVLibContext* ctx, void* request);
uint32_t AVLibStreamControl(AVLibContext* ctx, void* request);

// The stream's interrupt client (DPC level): builds the event for the
// source and calls the video or the VBI routine.
void AvStreamInterruptClient(void* context, AVLibInterruptInfo* info);
