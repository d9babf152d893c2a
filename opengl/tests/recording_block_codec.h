// The block encoder and decoders as the test build links them: absent, as
// in the driver, until a test scripts an encoder. A scripted encoder fills
// the level with a marker byte and leaves the scripted measures in the
// object, so the quality grades can be driven; every call is counted.
#pragma once

#include <cstdint>

#include "opengl/textures/textures.h"

namespace hlxtest {

struct RecordingBlockCodec {
    // Script.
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
