// Block copies: one contract, five ways of moving the bulk. The blocks must not
// overlap; any alignment and any count (0 included) are accepted; each returns
// the destination.
#pragma once

#include <cstddef>

using BlockCopyProc = void* (*)(void* destination, const void* source, size_t count);

void* blockCopyPlain(void* destination, const void* source, size_t count);
void* blockCopyMmx(void* destination, const void* source, size_t count);
void* blockCopy3DNow(void* destination, const void* source, size_t count);
void* blockCopySse(void* destination, const void* source, size_t count);
void* blockCopySse2(void* destination, const void* source, size_t count);

// CPU-feature word bits the choice reads.
constexpr unsigned kCpuMmx = 0x1;
constexpr unsigned kCpu3DNow = 0x2;
constexpr unsigned kCpuSse = 0x4;
constexpr unsigned kCpuSse2 = 0x10;

// The widest vector registers the processor runs and the system saves, in
// bytes: 16 (SSE), 32 (AVX) or 64 (AVX-512F). Asked of the processor at each
// call; the kernels that widen their loops ask once, at load.
unsigned icdWidestVectorBytes();

// The variant for a context's CPU-feature word: SSE2, SSE, 3DNow!, MMX, plain.
BlockCopyProc icdSelectBlockCopy(unsigned cpuFeatures);
