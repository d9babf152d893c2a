// The block forms of the point transforms by register width, for callers
// that must run one width whatever the processor offers. gcTransformBlockOf
// hands out the widest the processor runs (the processor is asked once, at
// load), or a narrower one where that measured faster for the transform;
// every width gives the same floats, bit for bit.
#pragma once

#include "opengl/core/transform.h"

enum class BlockWidth {
    k128,  // one point per register: any SSE2 processor
    k256,  // two points per register: needs AVX
    k512,  // four points per register: needs AVX-512F
};

// The width of the block form gcTransformBlockOf hands out for a transform on
// this processor.
BlockWidth gcTransformBlockWidthOf(TransformProc proc);
// The block form of the given width of a transform a picker stored; null for
// any other proc. Run a width only on a processor that has it.
TransformBlockProc gcTransformBlockOfWidth(TransformProc proc, BlockWidth width);
