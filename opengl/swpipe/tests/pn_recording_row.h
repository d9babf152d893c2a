// A chip's regular Begin/End render row as the PN evaluation rows see it,
// recording instead of drawing: each call keeps its mode, the index count,
// the sources it found, and for GL_TRIANGLES every vertex its index list
// names, read through the render sources as the chip would read them.
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/glcontext.h"

namespace hlxtest {

struct RowVertex {
    std::array<float, 4> position, color, secondary, normal, weights, streamPosition, streamNormal;
    std::array<std::array<float, 4>, 8> texture;
    float fog;
};

struct RowCall {
    uint32_t mode;        // the row entry called
    uint32_t bufferMode;  // the VertexBuffer's mode at the call
    uint32_t count;
    const uint32_t* identity;
    std::array<float*, kHwAttribArrays> sources;
    std::vector<uint32_t> indices;
    std::vector<RowVertex> vertices;  // GL_TRIANGLES: one per index
};

inline std::vector<RowCall>& rowCalls() {
    thread_local std::vector<RowCall> calls;
    return calls;
}

inline std::array<float, 4> RowEntry(const float* array, uint32_t i) {
    return {array[4 * i], array[4 * i + 1], array[4 * i + 2], array[4 * i + 3]};
}

template <uint32_t Mode>
void RecordRowEntry(GLContext* c) {
    const HwVertexBuffer& b = c->vertexBuffer;
    RowCall call{Mode, b.mode, b.count, b.identity, {}, {}, {}};
    std::memcpy(call.sources.data(), b.arrays, sizeof b.arrays);
    if (Mode == 4) {
        for (uint32_t k = 0; k < b.count; ++k) {
            const uint32_t i = b.identity[k];
            call.indices.push_back(i);
            RowVertex v{};
            v.position = RowEntry(b.arrays[kHwArrayPosition], i);
            v.color = RowEntry(b.arrays[kHwArrayColor], i);
            v.secondary = RowEntry(b.arrays[kHwArraySecondaryColor], i);
            v.normal = RowEntry(b.arrays[kHwArrayNormal], i);
            v.weights = RowEntry(b.arrays[kHwArrayWeights], i);
            v.streamPosition = RowEntry(b.arrays[kHwArrayStreamPosition], i);
            v.streamNormal = RowEntry(b.arrays[kHwArrayStreamNormal], i);
            for (uint32_t u = 0; u < 8; ++u) v.texture[u] = RowEntry(b.arrays[kHwArrayTexture0 + u], i);
            v.fog = b.arrays[kHwArrayExtraWord][i];
            call.vertices.push_back(v);
        }
    }
    rowCalls().push_back(call);
}

inline constexpr HwBatchProc kRecordingRow[kHwPrimitiveModes] = {
    &RecordRowEntry<0>, &RecordRowEntry<1>, &RecordRowEntry<2>, &RecordRowEntry<3>, &RecordRowEntry<4>,
    &RecordRowEntry<5>, &RecordRowEntry<6>, &RecordRowEntry<7>, &RecordRowEntry<8>, &RecordRowEntry<9>,
};

}  // namespace hlxtest
