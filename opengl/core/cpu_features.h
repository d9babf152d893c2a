// Processor feature detection, once per process, and the generic glFinish,
// which recognises the system library's swap functions by its caller address.
#pragma once

#include <cstdint>

#include "opengl/shell/blockcopy.h"  // kCpuMmx, kCpu3DNow, kCpuSse, kCpuSse2

struct GLContext;

constexpr uint32_t kCpuCmov = 0x8;
constexpr uint32_t kCpuAmd = 0x40000000;
constexpr uint32_t kCpuIntel = 0x80000000;

// Probes the processor for an OS class; no caching. Leaves MXCSR as found.
uint32_t gcProbeCpuFeatures(uint32_t osClass);
// The process's feature word, probed at the first call.
uint32_t gcProcessCpuFeatures();
// Probes once per process and ORs the bits into the context's cpuFeatures.
void gcDetectCpuFeatures(GLContext* context);
// The process-wide probe: its feature word, and whether it was taken.
extern uint32_t CpuFeatureWord;
extern uint32_t cpuFeaturesProbed;

// The generic glFinish (slot 216); reads its caller's address.
void gcFinish();
// The body of glFinish for a given caller address.
void gcFinishWithSwapDetection(uintptr_t callerAddress);
