#include "opengl/core/index_rebase.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "opengl/hw/backend.h"
#include "opengl/shell/blockcopy.h"

namespace {

// The indices come from client memory and the words go to a command
// stream at any 4-byte position: both are moved as bytes, which the
// compiler turns into plain loads and stores.
template <typename Index>
uint32_t Offset(const uint8_t* source, uint32_t k, uint32_t base) {
    Index index;
    std::memcpy(&index, source + size_t{k} * sizeof(Index), sizeof index);
    return (uint32_t{index} - base) & 0xFFFFu;
}

void Store(uint8_t* destination, uint32_t word, uint32_t value) {
    std::memcpy(destination + size_t{word} * sizeof(uint32_t), &value, sizeof value);
}

template <typename Index>
void RebasePlain(void* destination, const void* source, uint32_t count, uint32_t base) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    uint32_t k = 0;
    for (; k + 8 <= count; k += 8)
        for (uint32_t j = 0; j < 8; j += 2)
            Store(out, (k + j) / 2, Offset<Index>(in, k + j, base) | Offset<Index>(in, k + j + 1, base) << 16);
    for (; k + 2 <= count; k += 2)
        Store(out, k / 2, Offset<Index>(in, k, base) | Offset<Index>(in, k + 1, base) << 16);
    if (k < count) Store(out, k / 2, Offset<Index>(in, k, base));
}

constexpr uint32_t kIndicesPerStep = 16;  // 32 bytes of output

// Sixteen 16-bit offsets from sixteen shorts: a 16-bit subtraction keeps
// exactly the low 16 bits of (index - base).
inline void ShortStep(__m128i* out, const uint8_t* in, __m128i base) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    _mm_stream_si128(out, _mm_sub_epi16(a, base));
    _mm_stream_si128(out + 1, _mm_sub_epi16(b, base));
}

// Eight 32-bit differences to eight 16-bit values: each is sign-extended
// from its low half first, so the saturating pack keeps the low halves
// exactly.
inline __m128i PackLowHalves(__m128i a, __m128i b) {
    a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
    b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
    return _mm_packs_epi32(a, b);
}

inline void IntStep(__m128i* out, const uint8_t* in, __m128i base) {
    __m128i v[4];
    for (int j = 0; j < 4; ++j)
        v[j] = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j)), base);
    _mm_stream_si128(out, PackLowHalves(v[0], v[1]));
    _mm_stream_si128(out + 1, PackLowHalves(v[2], v[3]));
}

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

}  // namespace

void gcRebaseIndicesUbyte(void* destination, const void* source, uint32_t count, uint32_t base) {
    RebasePlain<uint8_t>(destination, source, count, base);
}

void gcRebaseIndicesUshort(void* destination, const void* source, uint32_t count, uint32_t base) {
    RebasePlain<uint16_t>(destination, source, count, base);
}

void gcRebaseIndicesUint(void* destination, const void* source, uint32_t count, uint32_t base) {
    RebasePlain<uint32_t>(destination, source, count, base);
}

void gcRebaseIndicesUshortMmx(void* destination, const void* source, uint32_t count, uint32_t base) {
    if (!Aligned16(destination)) return gcRebaseIndicesUshort(destination, source, count, base);
    auto* out = static_cast<__m128i*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    const __m128i b = _mm_set1_epi16(static_cast<short>(base & 0xFFFFu));
    uint32_t k = 0;
    for (; k + kIndicesPerStep <= count; k += kIndicesPerStep, out += 2) ShortStep(out, in + size_t{k} * 2, b);
    _mm_sfence();
    gcRebaseIndicesUshort(out, in + size_t{k} * 2, count - k, base);
}

void gcRebaseIndicesUintMmx(void* destination, const void* source, uint32_t count, uint32_t base) {
    if (!Aligned16(destination)) return gcRebaseIndicesUint(destination, source, count, base);
    auto* out = static_cast<__m128i*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    const __m128i b = _mm_set1_epi32(static_cast<int>(base));
    uint32_t k = 0;
    for (; k + kIndicesPerStep <= count; k += kIndicesPerStep, out += 2) IntStep(out, in + size_t{k} * 4, b);
    _mm_sfence();
    gcRebaseIndicesUint(out, in + size_t{k} * 4, count - k, base);
}

void gcSelectRebaseProcs(BackendProcs& procs, uint32_t cpuFeatures) {
    const bool sse = (cpuFeatures & kCpuSse) != 0;
    procs.rebaseIndicesUbyte = &gcRebaseIndicesUbyte;
    procs.rebaseIndicesUshort = sse ? &gcRebaseIndicesUshortMmx : &gcRebaseIndicesUshort;
    procs.rebaseIndicesUint = sse ? &gcRebaseIndicesUintMmx : &gcRebaseIndicesUint;
}

// The three words sit two apart, so a back end indexes them by
// type - GL_UNSIGNED_BYTE (the words between are not rebase procs).
static_assert(offsetof(BackendProcs, rebaseIndicesUshort) - offsetof(BackendProcs, rebaseIndicesUbyte) ==
              (GL_UNSIGNED_SHORT - GL_UNSIGNED_BYTE) * sizeof(void*));
static_assert(offsetof(BackendProcs, rebaseIndicesUint) - offsetof(BackendProcs, rebaseIndicesUbyte) ==
              (GL_UNSIGNED_INT - GL_UNSIGNED_BYTE) * sizeof(void*));
