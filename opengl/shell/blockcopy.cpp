// Block copies. The variants differ only in how the bulk moves: thresholds,
// destination alignment, block size and prefetching follow the processor
// each one was tuned for; small copies and tails take the plain path.
#include "opengl/shell/blockcopy.h"
#include "opengl/shell/blockcopy_moves.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

namespace {

// Below this many bytes the string move's start-up (tens of cycles) costs
// more than the bytes themselves; the leads and tails of the block forms
// always fall below it.
constexpr size_t kStringMoveFrom = 512;

inline void move16(uint8_t* d, const uint8_t* s) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
}

// The first and the last sizeof(Word) bytes of a count of one to two words.
template <typename Word>
inline void movePair(uint8_t* d, const uint8_t* s, size_t count) {
    Word first, last;
    std::memcpy(&first, s, sizeof first);
    std::memcpy(&last, s + count - sizeof last, sizeof last);
    std::memcpy(d, &first, sizeof first);
    std::memcpy(d + count - sizeof last, &last, sizeof last);
}

// The same bytes as the dword and byte moves, in overlapping 16-, 8- and
// 4-byte pieces: source and destination never overlap, so a byte written
// twice gets the same value both times.
inline void shortCopy(uint8_t* d, const uint8_t* s, size_t count) {
    if (count >= 16) {
        for (size_t i = 0; i + 16 < count; i += 16) move16(d + i, s + i);
        move16(d + count - 16, s + count - 16);
    } else if (count >= 8) {
        movePair<uint64_t>(d, s, count);
    } else if (count >= 4) {
        movePair<uint32_t>(d, s, count);
    } else {
        for (size_t i = 0; i < count; ++i) d[i] = s[i];
    }
}

inline void stringMove(uint8_t* d, const uint8_t* s, size_t count) {
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
}

// count/4 dwords with a string move, then the count mod 4 remaining bytes.
// One byte-wise string move of the whole count gives the same bytes; the
// processor runs it in its widest internal moves whatever the alignment,
// while the dword form slows down on a misaligned destination.
inline void plainCopy(uint8_t* d, const uint8_t* s, size_t count) {
    if (count < kStringMoveFrom) {
        shortCopy(d, s, count);
        return;
    }
    stringMove(d, s, count);
}

// One 64-byte block of the MMX-era forms. Its eight 8-byte moves go as four
// 16-byte ones: the same bytes in half the stores, which is what bounds a
// copy on a processor that retires one or two stores a cycle.
inline void move64(uint8_t* d, const uint8_t* s) {
    __m128i r[4];
    for (int i = 0; i < 4; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i));
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * i), r[i]);
}

// Eight 16-byte loads and eight aligned 16-byte stores; `alignedSource`
// chooses aligned loads, decided once before the block loop.
template <bool alignedSource>
inline void move128(uint8_t* d, const uint8_t* s) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) {
        const __m128i* p = reinterpret_cast<const __m128i*>(s + 16 * i);
        r[i] = alignedSource ? _mm_load_si128(p) : _mm_loadu_si128(p);
    }
    for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(d + 16 * i), r[i]);
}

inline void prefetchNta(const uint8_t* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_NTA); }

// Where the processor has wider moves, the block loops move the same blocks
// with them: 64-byte moves where it has them, else 32-byte ones. Fewer loads
// and stores again, and stores bound a copy that stays in the cache. Blocks
// and alignment stay as they are; the upper halves are cleared after the
// loop so that the caller's SSE code pays no transition. The named
// registers (not an array) keep the compiler from staging the block on the
// stack. Asked once at load; the feature tests also cover the system saving
// the wider registers. Before this unit's load-time start-up has run it
// reads as k16, which every x86-64 processor has.
const BlockMoves kMoves = [] {
    const unsigned bytes = icdWidestVectorBytes();
    return bytes >= 64 ? BlockMoves::k64 : bytes >= 32 ? BlockMoves::k32 : BlockMoves::k16;
}();

__attribute__((target("avx"))) inline void move64Wide(uint8_t* d, const uint8_t* s) {
    const __m256i* p = reinterpret_cast<const __m256i*>(s);
    __m256i* q = reinterpret_cast<__m256i*>(d);
    const __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
    _mm256_storeu_si256(q, a);
    _mm256_storeu_si256(q + 1, b);
}

// Aligned stores: the SSE forms align the destination to 32 bytes or more.
__attribute__((target("avx"))) inline void move128Wide(uint8_t* d, const uint8_t* s) {
    const __m256i* p = reinterpret_cast<const __m256i*>(s);
    __m256i* q = reinterpret_cast<__m256i*>(d);
    const __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
    const __m256i c = _mm256_loadu_si256(p + 2), e = _mm256_loadu_si256(p + 3);
    _mm256_store_si256(q, a);
    _mm256_store_si256(q + 1, b);
    _mm256_store_si256(q + 2, c);
    _mm256_store_si256(q + 3, e);
}

__attribute__((target("avx512f"))) inline void move64Widest(uint8_t* d, const uint8_t* s) {
    _mm512_storeu_si512(d, _mm512_loadu_si512(s));
}

// Unaligned-form stores, given only destinations on a cache line (see
// sseBlocksAt), where they cost the same as aligned ones.
__attribute__((target("avx512f"))) inline void move128Widest(uint8_t* d, const uint8_t* s) {
    const __m512i a = _mm512_loadu_si512(s), b = _mm512_loadu_si512(s + 64);
    _mm512_storeu_si512(d, a);
    _mm512_storeu_si512(d + 64, b);
}

// The prefetches inside the block loops name the next block's 32-byte lines.
// A cache line here holds 64 bytes, so of two prefetches 32 bytes apart the
// second asks for a line already asked for and only takes a load slot from
// the block's own moves: one prefetch per 64 bytes still reaches every line
// of the next block (with a skewed source, in turn from block to block).
constexpr int kCacheLine = 64;

template <int linesPerBlock>
inline void prefetchNextBlock(const uint8_t* s) {
    constexpr int step = 128 / linesPerBlock > kCacheLine ? 128 / linesPerBlock : kCacheLine;
    for (int offset = 0; offset < 128; offset += step) prefetchNta(s + 128 + offset);
}

template <bool prefetch>
inline void prefetchNextLine(const uint8_t* s) {
    if (prefetch) _mm_prefetch(reinterpret_cast<const char*>(s + 64), _MM_HINT_T0);
}

template <int linesPerBlock>
__attribute__((target("avx"), noinline)) void sseBlocksWide(uint8_t* d, const uint8_t* s, size_t blocks) {
    for (size_t b = 0; b < blocks; ++b) {
        prefetchNextBlock<linesPerBlock>(s);
        move128Wide(d, s);
        d += 128;
        s += 128;
    }
    _mm256_zeroupper();
}

template <int linesPerBlock>
__attribute__((target("avx512f"), noinline)) void sseBlocksWidest(uint8_t* d, const uint8_t* s, size_t blocks) {
    for (size_t b = 0; b < blocks; ++b) {
        prefetchNextBlock<linesPerBlock>(s);
        move128Widest(d, s);
        d += 128;
        s += 128;
    }
    _mm256_zeroupper();
}

template <bool prefetch>
__attribute__((target("avx"), noinline)) void mmxBlocksWide(uint8_t* d, const uint8_t* s, size_t blocks) {
    for (size_t b = 0; b < blocks; ++b) {
        prefetchNextLine<prefetch>(s);
        move64Wide(d, s);
        d += 64;
        s += 64;
    }
    _mm256_zeroupper();
}

template <bool prefetch>
__attribute__((target("avx512f"), noinline)) void mmxBlocksWidest(uint8_t* d, const uint8_t* s, size_t blocks) {
    for (size_t b = 0; b < blocks; ++b) {
        prefetchNextLine<prefetch>(s);
        move64Widest(d, s);
        d += 64;
        s += 64;
    }
    _mm256_zeroupper();
}

template <bool alignedSource, int linesPerBlock>
void sseBlocks(uint8_t* d, const uint8_t* s, size_t blocks) {
    for (size_t b = 0; b < blocks; ++b) {
        prefetchNextBlock<linesPerBlock>(s);
        move128<alignedSource>(d, s);
        d += 128;
        s += 128;
    }
}

// With 64-byte moves, a destination that the SSE form's 32-byte alignment
// leaves half a line off takes the 32-byte loop: there every 64-byte store
// would span two cache lines, and those split stores made a 4 KiB copy (in
// the first-level cache) a quarter to nearly half slower than 32-byte moves,
// 64 KiB a few percent slower, 1 MiB level. On a line the 64-byte stores stay:
// a sixth faster at 4 KiB, level beyond. Decided once from the destination,
// as the 16-byte loop decides its loads from the source; the SSE2 form's
// destination is always on a line.
template <BlockMoves moves, int linesPerBlock>
void sseBlocksAt(uint8_t* d, const uint8_t* s, size_t blocks) {
    if constexpr (moves == BlockMoves::k64) {
        if ((reinterpret_cast<uintptr_t>(d) & (kCacheLine - 1)) == 0)
            sseBlocksWidest<linesPerBlock>(d, s, blocks);
        else
            sseBlocksWide<linesPerBlock>(d, s, blocks);
    } else if constexpr (moves == BlockMoves::k32) {
        sseBlocksWide<linesPerBlock>(d, s, blocks);
    } else if ((reinterpret_cast<uintptr_t>(s) & 15) == 0) {
        sseBlocks<true, linesPerBlock>(d, s, blocks);
    } else {
        sseBlocks<false, linesPerBlock>(d, s, blocks);
    }
}

template <BlockMoves moves, bool prefetch>
void mmxBlocksAt(uint8_t* d, const uint8_t* s, size_t blocks) {
    if constexpr (moves == BlockMoves::k64) {
        mmxBlocksWidest<prefetch>(d, s, blocks);
    } else if constexpr (moves == BlockMoves::k32) {
        mmxBlocksWide<prefetch>(d, s, blocks);
    } else {
        for (size_t b = 0; b < blocks; ++b) {
            prefetchNextLine<prefetch>(s + 64 * b);
            move64(d + 64 * b, s + 64 * b);
        }
    }
}

// Shared by the two SSE forms: align the destination to `align` bytes, then
// 128-byte blocks, then the tail. `linesPerBlock` prefetches per block (1 or 4).
template <BlockMoves moves, size_t align, int linesPerBlock>
void* sseCopy(void* destination, const void* source, size_t count) {
    auto* d = static_cast<uint8_t*>(destination);
    auto* s = static_cast<const uint8_t*>(source);
    if (count == 0) return destination;
    prefetchNta(s);
    if (count < 256) {
        plainCopy(d, s, count);
        return destination;
    }
    size_t lead = (align - (reinterpret_cast<uintptr_t>(d) & (align - 1))) & (align - 1);
    plainCopy(d, s, lead);
    d += lead;
    s += lead;
    count -= lead;

    size_t blocks = count / 128;
    if (linesPerBlock == 4)
        for (int line = 1; line < 4; ++line) prefetchNta(s + 32 * line);
    sseBlocksAt<moves, linesPerBlock>(d, s, blocks);
    plainCopy(d + 128 * blocks, s + 128 * blocks, count % 128);
    return destination;
}

// Shared by the MMX and 3DNow! forms: 64-byte blocks with no alignment.
template <BlockMoves moves, bool prefetch>
void* mmxCopy(void* destination, const void* source, size_t count) {
    auto* d = static_cast<uint8_t*>(destination);
    auto* s = static_cast<const uint8_t*>(source);
    if (count == 0) return destination;
    if (prefetch) _mm_prefetch(reinterpret_cast<const char*>(s), _MM_HINT_T0);
    if (count < 64) {
        plainCopy(d, s, count);
        return destination;
    }
    size_t blocks = count / 64;
    if (prefetch) _mm_prefetch(reinterpret_cast<const char*>(s + 32), _MM_HINT_T0);
    mmxBlocksAt<moves, prefetch>(d, s, blocks);
    plainCopy(d + 64 * blocks, s + 64 * blocks, count % 64);
    return destination;
}

template <BlockMoves moves>
constexpr BlockCopyProcs procsAt() {
    return {blockCopyPlain, mmxCopy<moves, false>, mmxCopy<moves, true>, sseCopy<moves, 32, 4>, sseCopy<moves, 64, 1>};
}

// One row per width, in the order of BlockMoves. The shipped procedures run
// the row of the widest moves this processor has; the narrower rows are the
// same loops a processor without the wider moves ships with.
constexpr BlockCopyProcs kProcsAt[] = {procsAt<BlockMoves::k16>(), procsAt<BlockMoves::k32>(),
                                       procsAt<BlockMoves::k64>()};

const BlockCopyProcs& shipped() { return kProcsAt[static_cast<int>(kMoves)]; }

}  // namespace

void* blockCopyPlain(void* destination, const void* source, size_t count) {
    plainCopy(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), count);
    return destination;
}

void* blockCopyMmx(void* destination, const void* source, size_t count) {
    return shipped().mmx(destination, source, count);
}

void* blockCopy3DNow(void* destination, const void* source, size_t count) {
    return shipped().threeDNow(destination, source, count);
}

void* blockCopySse(void* destination, const void* source, size_t count) {
    return shipped().sse(destination, source, count);
}

void* blockCopySse2(void* destination, const void* source, size_t count) {
    return shipped().sse2(destination, source, count);
}

const BlockCopyProcs& blockCopyAt(BlockMoves moves) { return kProcsAt[static_cast<int>(moves)]; }

BlockMoves blockCopyWidestMoves() { return kMoves; }

unsigned icdWidestVectorBytes() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 64;
    return __builtin_cpu_supports("avx") ? 32 : 16;
}

BlockCopyProc icdSelectBlockCopy(unsigned cpuFeatures) {
    struct Row {
        unsigned feature;
        BlockCopyProc proc;
    };
    static constexpr Row kRows[] = {
        {kCpuSse2, blockCopySse2},
        {kCpuSse, blockCopySse},
        {kCpu3DNow, blockCopy3DNow},
        {kCpuMmx, blockCopyMmx},
    };
    for (const Row& row : kRows)
        if (cpuFeatures & row.feature) return row.proc;
    return blockCopyPlain;
}
