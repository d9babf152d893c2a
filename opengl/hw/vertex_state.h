// Current values of the hardware back-end base that the generic state does
// not keep. The streams' positions and normals are the generic state's
// (GcState::streamPositions, streamNormals).
#pragma once

#include <cstdint>

// Streams the extension can name; a generation offers fewer.
constexpr uint32_t kMaxVertexStreams = 8;
// The first stream enum, GL_VERTEX_STREAM0_KVL.
constexpr uint32_t kVertexStream0 = 0x876D;

struct HwVertexState {
    uint32_t streamCount;                       // streams the generation offers (2 on the first)
    uint32_t streamSizeBits;                    // 0x1 a stream vertex had z, 0x2 one had w
    uint32_t normalChange[kMaxVertexStreams];   // 3 once a stream's normal was given
    uint8_t texRCoord;  // a texture call gave a third coordinate: vertex formats carry r
};
