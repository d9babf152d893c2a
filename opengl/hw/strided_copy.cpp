/*
 * Packs strided elements into consecutive words, with one template instance per element size and
 * no conversion of values.
 */
#include "opengl/hw/strided_copy.h"

#include <cstring>

namespace {

// Client arrays need not be word-aligned: each element is copied bytewise.
template <uint32_t Words>
void CopyStrided(void* destination, const void* source, uint32_t count, uint32_t stride) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    // Three-word elements at stride 16 are read from bytes 0, 16, 32 and written at 0, 12, 24.
    // Stride 0 repeats the first element, and count 0 copies nothing.
    for (uint32_t i = 0; i < count; ++i, in += stride, out += Words * 4) std::memcpy(out, in, Words * 4);
}

}  // namespace

void hwCopyStrided32(void* d, const void* s, uint32_t count, uint32_t stride) { CopyStrided<1>(d, s, count, stride); }
void hwCopyStrided64(void* d, const void* s, uint32_t count, uint32_t stride) { CopyStrided<2>(d, s, count, stride); }
void hwCopyStrided96(void* d, const void* s, uint32_t count, uint32_t stride) { CopyStrided<3>(d, s, count, stride); }
void hwCopyStrided128(void* d, const void* s, uint32_t count, uint32_t stride) {
    CopyStrided<4>(d, s, count, stride);
}
