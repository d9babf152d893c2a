// The block encoder as the test build links it: the driver's own unless a
// test scripts it. A scripted encoder is present or absent as the script
// says, fills the level with a marker byte and leaves the scripted measures
// in the object, so the quality grades can be driven; every call is
// counted either way. Turning levels back is counted, and is the driver's
// unless scripted.
#pragma once

#include <cstdint>

#include "opengl/textures/textures.h"

namespace hlxtest {

struct RecordingBlockCodec {
    // Script.
    bool scripted = false;  // false: the driver's encoder runs
    bool present = false;
    CompressionStats stats{};
    uint8_t marker = 0xC5;
    // Log.
    uint32_t encodes = 0;
    GLenum lastTarget = 0;     // the block format of the last encode
    uint32_t uncompresses = 0;

    void Reset() { *this = RecordingBlockCodec{}; }
};

RecordingBlockCodec& recordingBlockCodec();

}  // namespace hlxtest
