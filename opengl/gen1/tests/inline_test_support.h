// Host-pipeline vertices whose every word tells which vertex and which
// field it is, and the reading back of inline packets into vertex numbers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/swpipe/sw_vertex.h"

namespace hlxtest {

// Vertex i: clip (i, 100 + i, 200 + i, 1); colour (1000 + i, ...) with its
// secondary colour 2000 + i; fog 3000 + i; unit u's s, t, r, q are
// 4000 + 100 u + 10 i + (0, 1, 2, 3).
struct HostVertices {
    std::vector<SwVertex> v;
    explicit HostVertices(uint32_t n) : v(n) {
        for (uint32_t i = 0; i < n; ++i) {
            SwVertex& x = v[i];
            std::memset(&x, 0, sizeof x);
            const float f = static_cast<float>(i);
            x.clip[0] = f, x.clip[1] = 100 + f, x.clip[2] = 200 + f, x.clip[3] = 1;
            for (int k = 0; k < 4; ++k) {
                x.color[k] = 1000 + f + 0.25f * static_cast<float>(k);
                x.secondaryColor[k] = 2000 + f + 0.25f * static_cast<float>(k);
            }
            x.fog = 3000 + f;
            for (int u = 0; u < 3; ++u)
                for (int k = 0; k < 4; ++k) x.texCoord[u][k] = 4000 + 100.0f * u + 10 * f + static_cast<float>(k);
            x.faceColor = x.color;
            x.flags = kSwFlagEdge;
        }
    }
    const SwVertex* operator[](uint32_t i) const { return &v[i]; }
    SwVertex* at(uint32_t i) { return &v[i]; }
};

inline float WordFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The vertex number of each vertex of an inline packet (from its clip x),
// and of the vertex whose colour it carries.
inline std::vector<int> Positions(const Gen1Item& item, uint32_t words) {
    std::vector<int> out;
    for (size_t k = 0; k + words <= item.words.size(); k += words) out.push_back(static_cast<int>(WordFloat(item.words[k])));
    return out;
}
inline std::vector<int> Colors(const Gen1Item& item, uint32_t words) {
    std::vector<int> out;
    for (size_t k = 0; k + words <= item.words.size(); k += words)
        out.push_back(static_cast<int>(WordFloat(item.words[k + 4])) - 1000);
    return out;
}

class Gen1HostTest : public Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
    }
    // A fresh command buffer, so a test's words are never split by a flush.
    uint32_t* Fresh() {
        icdFlushCommandBuffer(c());
        return Mark();
    }
    // The inline packets of a stream, in order.
    static std::vector<Gen1Item> Inline(const Gen1Stream& s) {
        std::vector<Gen1Item> out;
        for (const Gen1Item& i : s.items)
            if (i.kind == Gen1Item::Inline) out.push_back(i);
        return out;
    }
};

}  // namespace hlxtest
