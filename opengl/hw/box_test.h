// Classifies an object-space box against the view volume through the
// current combined (projection x modelview) matrix. Two forms with the same
// results; a generation's CPU-path set-up stores the SSE one when the CPU
// feature word has SSE.
#pragma once

#include <cstdint>

struct GLContext;

// xmin, ymin, zmin, xmax, ymax, zmax.
struct HwBox {
    float min[3];
    float max[3];
};

constexpr uint32_t kHwBoxInside = 0;      // every corner inside all six planes
constexpr uint32_t kHwBoxOutside = 1;     // all eight corners outside one and the same plane
constexpr uint32_t kHwBoxStraddling = 2;  // anything else, also a box outside only across planes

// Clip bits of a corner; comparisons are strict.
constexpr uint32_t kHwClipLeft = 0x10000;     // x < -w
constexpr uint32_t kHwClipRight = 0x20000;    // x > w
constexpr uint32_t kHwClipBottom = 0x40000;   // y < -w
constexpr uint32_t kHwClipTop = 0x80000;      // y > w
constexpr uint32_t kHwClipNear = 0x100000;    // z < -w
constexpr uint32_t kHwClipFar = 0x200000;     // z > w
constexpr uint32_t kHwClipAll = 0x3F0000;

using HwBoxTestProc = uint32_t (*)(const GLContext* context, const HwBox* box);

uint32_t hwTestBoundingBox(const GLContext* context, const HwBox* box);
uint32_t hwTestBoundingBoxSse(const GLContext* context, const HwBox* box);
// The form for a CPU feature word.
HwBoxTestProc hwSelectBoxTest(uint32_t cpuFeatures);
