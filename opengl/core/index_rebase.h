// Index rebasing for the chip generations' indexed draws: 8-, 16- or 32-bit
// indices turned into 16-bit offsets from the first vertex the draw loaded,
// two to a 32-bit word (the earlier in the low half), written straight into
// a command stream.
#pragma once

#include <cstdint>

struct BackendProcs;

// Writes ceil(count / 2) words: the low 16 bits of (index - base) for each
// index in order. The plain forms put 0 in the high half of an odd last word.
using RebaseIndicesProc = void (*)(void* destination, const void* source, uint32_t count, uint32_t base);

void gcRebaseIndicesUbyte(void* destination, const void* source, uint32_t count, uint32_t base);
void gcRebaseIndicesUshort(void* destination, const void* source, uint32_t count, uint32_t base);
void gcRebaseIndicesUint(void* destination, const void* source, uint32_t count, uint32_t base);
// The SSE forms: for a 16-byte aligned destination they bypass the cache
// (the command memory is not read back) and end with a store fence; any
// other destination goes to the plain form. The high half of an odd last
// word is not promised.
void gcRebaseIndicesUshortMmx(void* destination, const void* source, uint32_t count, uint32_t base);
void gcRebaseIndicesUintMmx(void* destination, const void* source, uint32_t count, uint32_t base);

// Fills the hub's three rebase words for the CPU-feature word: the SSE
// forms for shorts and ints when it has SSE.
void gcSelectRebaseProcs(BackendProcs& procs, uint32_t cpuFeatures);
