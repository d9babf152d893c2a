// The selection and feedback buffers of a context, kept in GcState; the
// entries that use them are in selection.h and render_mode.h.
#pragma once

#include <cstdint>

// Selection and feedback buffers of a context (the name stack itself is the
// context's nameStack block, its top GcState::nameStackTop).
struct GcSelectState {
    uint32_t* selectBuffer;
    int32_t selectSize;        // words
    uint32_t* selectPos;
    uint8_t selectOverflow;
    uint8_t hitPending;        // a record is open; further hits widen its depth range
    int32_t hitCount;
    uint32_t* hitDepthReset;   // the open record's (lowest, highest) pair
    float* feedbackBuffer;
    int32_t feedbackSize;
    float* feedbackPos;
    uint8_t feedbackOverflow;
};
