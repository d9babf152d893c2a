// Memory-controller sequences, pattern tests, probing and the sizing variants.
#pragma once

#include "miniport/bil/bil.h"

constexpr ULONG BIL_SEQUENCE_LENGTH = 100;

// 0 ran to its end; 1 when the ready wait kept timing out (bounded restarts).
ULONG BilRunMemorySequence(BilRecord* r, volatile ULONG* base, const UCHAR* sequence);
// 1 when the init sequence after the size entries at T is found and usable.
ULONG BilFindMemorySequence(BilRecord* r, ULONG t, UCHAR* sequence);
ULONG BilWaitMemoryReady(BilRecord* r, volatile ULONG* base);
ULONG BilQuickMemoryTest(BilRecord* r, volatile ULONG* base, ULONG pattern);
ULONG BilTestMemoryWidth(BilRecord* r, volatile ULONG* base, ULONG pattern);
ULONG BilTestMemorySize(BilRecord* r, volatile ULONG* base, ULONG size, ULONG config, ULONG shift, ULONG pattern,
                        const UCHAR* sequence);
ULONG BilProbeMemorySize(BilRecord* r, volatile ULONG* base, ULONG shift, ULONG pattern, ULONG t);
ULONG BilSizeFromStraps(BilRecord* r, volatile ULONG* base, ULONG t, ULONG* a, ULONG* b);
ULONG BilSizeFromStrapsWide(BilRecord* r, volatile ULONG* base, ULONG t, ULONG channels[4]);

// Window access to frame-buffer addresses.
void BilWriteFrameBuffer(BilRecord* r, volatile ULONG* base, ULONG address, ULONG value);
ULONG BilReadFrameBuffer(BilRecord* r, volatile ULONG* base, ULONG address);

// The sizing variants; each returns the size in bytes (0: none found).
ULONG BilSizeMemoryClass127(BilRecord* r, volatile ULONG* base, const UCHAR* table, ULONG frameBufferStart);
ULONG BilSizeMemoryClass8(BilRecord* r, volatile ULONG* base, const UCHAR* table, ULONG frameBufferStart);
ULONG BilSizeMemoryDefault(BilRecord* r, volatile ULONG* base, const UCHAR* table, ULONG frameBufferStart);
ULONG BilSizeMemoryKind2(BilRecord* r, volatile ULONG* base, const UCHAR* table, ULONG frameBufferStart);
ULONG BilReadMemorySize(BilRecord* r, volatile ULONG* base);
