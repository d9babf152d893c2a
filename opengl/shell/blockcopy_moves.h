// The block copies with their block loops at a chosen width of moves. The
// shipped procedures of blockcopy.h are these at the widest width the
// processor has, chosen once at load; the narrower ones run on any processor
// that has the wider, so each of them can be checked on one machine.
#pragma once

#include "opengl/shell/blockcopy.h"

// Bytes per load and store in the block loops: SSE, AVX, AVX-512.
enum class BlockMoves { k16, k32, k64 };

// The five variants at one width. The plain one has no block loop and is the
// same procedure at every width.
struct BlockCopyProcs {
    BlockCopyProc plain, mmx, threeDNow, sse, sse2;
};

// The variants whose block loops use `moves`. Only widths up to
// blockCopyWidestMoves() may be called: wider moves fault where the
// processor (or the system, which must save the wider registers) lacks them.
const BlockCopyProcs& blockCopyAt(BlockMoves moves);

// The widest moves this processor has, asked once at load.
BlockMoves blockCopyWidestMoves();
