// The processor part of every generation's renderer string.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the context's renderer-string buffer, terminator included.
constexpr size_t kRendererStringBytes = 128;

// Appends the processor name the feature word earns: 3DNow! wins over SSE2,
// which wins over SSE; a word with none of them appends nothing. The text is
// cut to fit `capacity` bytes, terminator included.
void icdAppendCpuSuffix(char* text, size_t capacity, uint32_t cpuFeatures);
// Appends `tail` to `text` within `capacity` bytes; the renderer builders
// share it for their model and board words.
void icdAppendText(char* text, size_t capacity, const char* tail);
