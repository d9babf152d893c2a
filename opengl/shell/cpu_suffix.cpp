#include "opengl/shell/cpu_suffix.h"

#include <cstring>

#include "opengl/shell/blockcopy.h"

namespace {
struct CpuSuffixRow {
    uint32_t feature;
    const char* suffix;
};
// In order of preference: the first feature the word holds names the processor.
constexpr CpuSuffixRow kCpuSuffixes[] = {
    {kCpu3DNow, " Athlon (3DNow!)"},
    {kCpuSse2, " Pentium 4 (SSE2)"},
    {kCpuSse, " Pentium III (SSE)"},
};
}  // namespace

void icdAppendText(char* text, size_t capacity, const char* tail) {
    if (!text || !tail || capacity == 0) return;
    size_t used = strnlen(text, capacity);
    if (used >= capacity) return;  // not terminated within the buffer: leave it
    size_t room = capacity - 1 - used;
    size_t n = std::strlen(tail);
    if (n > room) n = room;
    std::memcpy(text + used, tail, n);
    text[used + n] = '\0';
}

void icdAppendCpuSuffix(char* text, size_t capacity, uint32_t cpuFeatures) {
    for (const CpuSuffixRow& row : kCpuSuffixes) {
        if (cpuFeatures & row.feature) {
            icdAppendText(text, capacity, row.suffix);
            return;
        }
    }
}
