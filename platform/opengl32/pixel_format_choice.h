// ChoosePixelFormat's pick among the formats a driver describes.
#pragma once

#include "include/gl_icd.h"

namespace platform {

// Request-only flags: the caller takes either answer for that property.
constexpr uint32_t PFD_DEPTH_DONTCARE = 0x20000000;
constexpr uint32_t PFD_DOUBLEBUFFER_DONTCARE = 0x40000000;
constexpr uint32_t PFD_STEREO_DONTCARE = 0x80000000;

// The 1-based index of the format closest to `request` among `formats` (in
// the driver's order), or 0 when none has the request's pixel type and every
// drawing flag it asks for. Among those that have them, a format whose
// double-buffering and stereo match the request comes first, then one that
// falls short of fewer of the bit counts asked for, then the driver's first.
int ClosestPixelFormat(const PixelFormatDescriptor* formats, int count, const PixelFormatDescriptor& request);

}  // namespace platform
