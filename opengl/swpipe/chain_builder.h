// Building the span chain and the line chain: both are arrays of stage
// pairs (the plain proc, and the masked one that runs once a stage has made
// a mask), built in order when the raster state is picked.
#pragma once

#include <cstdint>

#include "opengl/swpipe/raster_state.h"

// Appends stage pairs to a chain; a full chain takes no more.
struct SwChainBuilder {
    SwSpanProc* plain;
    SwSpanProc* masked;
    uint32_t* count;
    uint32_t max;
    void add(SwSpanProc plainProc, SwSpanProc maskedProc) {
        if (*count >= max) return;
        plain[*count] = plainProc;
        masked[*count] = maskedProc;
        ++*count;
    }
};

// The colour stages spans and lines share, in order: shading (smooth or
// flat, the secondary colour too when it is used), texturing, the colour
// sum and fog (per pixel under GL_NICEST, by the vertices' factors
// otherwise). Also sets what the rasterisers interpolate as the fog value,
// so spans and lines agree.
void swAddColorSpanStages(GLContext* context, SwChainBuilder& b);
