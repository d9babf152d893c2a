// Escapes from 0x140000 up: shared hardware units, stream bandwidth, video
// BIOS blocks, run-time checks, frame CRCs, controller figures, register
// access and the video window. VslEscape hands these codes over whole.
#pragma once

#include <cstdint>

namespace hlxqm {

struct Hvsl;

uint32_t VslEscapeExtended(Hvsl* h, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                           uint32_t* bytesReturned);

}  // namespace hlxqm
