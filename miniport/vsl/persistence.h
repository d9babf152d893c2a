// VSL's registry values: chunked values, value names, the settings walk that
// hands out what is pending, and the default mode of each instance.
#pragma once

#include <cstdint>

#include "include/vsl_escape.h"
#include "miniport/vsl/context.h"

namespace hlxqm {

constexpr uint32_t kChunkBytes = 1024;

// Reads chunks 0, 1, ... of `base` into `buffer` until `length` is filled, a
// chunk is missing, or ten were read; the bytes read.
uint32_t VslReadChunkedValue(Hvsl* h, const char* base, void* buffer, uint32_t length);
// Writes `data` as chunks of 1,024 bytes; 1 when every chunk was written.
uint32_t VslWriteChunkedValue(Hvsl* h, const char* base, const void* data, uint32_t length);
// Chunk `*counter` of `data`: its name and bytes; the byte count, 0 past the end or when it does not fit.
uint32_t VslNextChunk(const char* base, uint32_t* counter, const void* data, uint32_t length, char* name,
                      uint32_t nameSize, uint8_t* chunk, uint32_t chunkSize);
// `base` followed by `number` in decimal (at most four digits, "0" for 0).
void VslMakeIndexedName(const char* base, uint32_t number, char* buffer, uint32_t size);
// "VSLDriverGammaData_Index" + instance digit + "Red", "Green" or "Blue" (colour 0-2).
void VslMakeGammaValueName(uint32_t instance, char* buffer, uint32_t size, uint32_t colour);
// "VSL" + the display object's name + `suffix`.
void VslDisplayValueName(const VslDisplayRecord* d, const char* suffix, char* buffer, uint32_t size);
// The mode part of a value name: width "x" height "x0x" refresh.
void VslModeNamePart(const VslModeRecord* mode, char* buffer, uint32_t size);
// The default mode of every enabled instance.
void VslComputeDefaultModes(Hvsl* h);
// The next pending value: 0 with `out` filled, 3 when nothing is pending (length 0).
uint32_t VslGetNextSetting(Hvsl* h, uint32_t instance, vslesc::SettingRecord* out);

}  // namespace hlxqm
