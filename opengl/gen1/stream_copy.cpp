#include "opengl/gen1/stream_copy.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace {

using Bytes = const uint8_t*;

// Element k of a vertex-buffer stream: 16-byte entries. The one-word
// weights reach the quad-order copy with 16-byte entries too, so no member
// reads a tighter spacing.
inline Bytes At(const void* source, uint32_t k) {
    return static_cast<Bytes>(source) + size_t{k} * kStreamEntryBytes;
}
inline Bytes Strided(const void* source, uint32_t k, uint32_t stride) {
    return static_cast<Bytes>(source) + size_t{k} * stride;
}

// One element of N words; the s, t, q form (Stq) takes words 0, 1 and 3 of
// a texture coordinate, so the chip's third coordinate is q, never r.
template <uint32_t N, bool Stq>
inline uint32_t* Put(uint32_t* d, Bytes e) {
    if constexpr (Stq) {
        std::memcpy(d, e, 2 * sizeof(uint32_t));
        std::memcpy(d + 2, e + 3 * sizeof(uint32_t), sizeof(uint32_t));
        return d + 3;
    } else {
        std::memcpy(d, e, N * sizeof(uint32_t));
        return d + N;
    }
}

template <uint32_t N, bool Stq>
inline uint32_t* PutAt(uint32_t* d, const void* s, uint32_t k) {
    return Put<N, Stq>(d, At(s, k));
}

// ---- Plain copies --------------------------------------------------------

template <uint32_t N, bool Stq>
uint32_t* PlainEach(uint32_t* d, const void* s, uint32_t count, uint32_t stride) {
    for (uint32_t k = 0; k < count; ++k) d = Put<N, Stq>(d, Strided(s, k, stride));
    return d;
}

// A packed source (stride = element size) moves as one block.
template <uint32_t N, bool Stq>
uint32_t* Plain(uint32_t* d, const void* s, uint32_t count, uint32_t stride) {
    if constexpr (!Stq && N >= 2) {
        if (stride == N * sizeof(uint32_t)) {
            std::memcpy(d, s, size_t{count} * N * sizeof(uint32_t));
            return d + size_t{count} * N;
        }
    }
    return PlainEach<N, Stq>(d, s, count, stride);
}

template <uint32_t N, bool Stq>
uint32_t* Single(uint32_t* d, const void* s, uint32_t, uint32_t) {
    return PutAt<N, Stq>(d, s, 0);
}

// ---- One quad at a time, as a strip: p0 p1 p3 p2 ------------------------

template <uint32_t N, bool Stq>
uint32_t* QuadOrder(uint32_t* d, const void* s, uint32_t count, uint32_t) {
    for (uint32_t i = 0; i < count; ++i) d = PutAt<N, Stq>(d, s, i ^ (i >> 1));
    return d;
}

// Flat: the strip's last vertex carries the quad's GL provoking vertex, p3.
template <uint32_t N, bool Stq>
uint32_t* QuadProvoking(uint32_t* d, const void* s, uint32_t, uint32_t) {
    return PutAt<N, Stq>(d, s, 3);
}

// Flat quad strip drawn as a strip: each of the chip's triangles ends on a
// vertex that must carry its quad's provoking colour (p3, p5, ...).
template <uint32_t N, bool Stq>
uint32_t* QuadStripProvokingRepeat(uint32_t* d, const void* s, uint32_t count, uint32_t) {
    if (count == 0) return d;
    if (count == 1) return PutAt<N, Stq>(d, s, 3);
    for (int i = 0; i < 4; ++i) d = PutAt<N, Stq>(d, s, 3);
    for (uint32_t k = 5; k + 1 <= count; k += 2) {
        d = PutAt<N, Stq>(d, s, k);
        d = PutAt<N, Stq>(d, s, k);
    }
    return d;
}

// ---- Expansions to independent triangles ---------------------------------
// The last vertex of every output triangle is the one GL takes the flat
// colour from; the flat tables depend on it.

template <uint32_t N, bool Stq>
uint32_t* FanTriangles(uint32_t* d, const void* s, uint32_t count, uint32_t) {
    for (uint32_t i = 0; i < count; ++i) {
        d = PutAt<N, Stq>(d, s, 0);
        d = PutAt<N, Stq>(d, s, i + 1);
        d = PutAt<N, Stq>(d, s, i + 2);
    }
    return d;
}

template <uint32_t N, bool Stq>
uint32_t* StripTriangles(uint32_t* d, const void* s, uint32_t count, uint32_t) {
    uint32_t i = 0;
    for (; i + 1 < count; i += 2) {
        d = PutAt<N, Stq>(d, s, i);
        d = PutAt<N, Stq>(d, s, i + 1);
        d = PutAt<N, Stq>(d, s, i + 2);
        d = PutAt<N, Stq>(d, s, i + 2);
        d = PutAt<N, Stq>(d, s, i + 1);
        d = PutAt<N, Stq>(d, s, i + 3);
    }
    if (i < count) {
        d = PutAt<N, Stq>(d, s, i);
        d = PutAt<N, Stq>(d, s, i + 1);
        d = PutAt<N, Stq>(d, s, i + 2);
    }
    return d;
}

template <uint32_t N, bool Stq>
uint32_t* QuadTriangles(uint32_t* d, const void* s, uint32_t, uint32_t) {
    for (uint32_t k : {0u, 1u, 3u, 1u, 2u, 3u}) d = PutAt<N, Stq>(d, s, k);
    return d;
}

// One triangle per count step, alternating between a quad's two.
template <uint32_t N, bool Stq>
uint32_t* QuadStripTriangles(uint32_t* d, const void* s, uint32_t count, uint32_t) {
    uint32_t t = 0;
    for (; t + 1 < count; t += 2) {
        const uint32_t b = t;  // 2k for quad k = t / 2
        d = PutAt<N, Stq>(d, s, b);
        d = PutAt<N, Stq>(d, s, b + 1);
        d = PutAt<N, Stq>(d, s, b + 3);
        d = PutAt<N, Stq>(d, s, b + 2);
        d = PutAt<N, Stq>(d, s, b);
        d = PutAt<N, Stq>(d, s, b + 3);
    }
    if (t < count) {
        d = PutAt<N, Stq>(d, s, t);
        d = PutAt<N, Stq>(d, s, t + 1);
        d = PutAt<N, Stq>(d, s, t + 3);
    }
    return d;
}

// Flat: every vertex of quad k's two triangles carries p(2k + 3).
template <uint32_t N, bool Stq>
uint32_t* QuadStripProvokingTriangles(uint32_t* d, const void* s, uint32_t count, uint32_t) {
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t k = (t & ~1u) + 3;
        d = PutAt<N, Stq>(d, s, k);
        d = PutAt<N, Stq>(d, s, k);
        d = PutAt<N, Stq>(d, s, k);
    }
    return d;
}

template <uint32_t N, bool Stq>
uint32_t* PolygonTriangles(uint32_t* d, const void* s, uint32_t count, uint32_t) {
    for (uint32_t i = 0; i < count; ++i) {
        d = PutAt<N, Stq>(d, s, i + 1);
        d = PutAt<N, Stq>(d, s, i + 2);
        d = PutAt<N, Stq>(d, s, 0);
    }
    return d;
}

// ---- Edge lists for polygon mode GL_LINE ----------------------------------

template <uint32_t N, bool Stq>
inline uint32_t* Edge(uint32_t* d, const void* s, uint32_t a, uint32_t b) {
    d = PutAt<N, Stq>(d, s, a);
    return PutAt<N, Stq>(d, s, b);
}

template <uint32_t N, bool Stq>
uint32_t* TriangleEdges(uint32_t* d, const void* s, uint32_t count, uint32_t) {
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t a = 3 * t;
        d = Edge<N, Stq>(d, s, a, a + 1);
        d = Edge<N, Stq>(d, s, a + 1, a + 2);
        d = Edge<N, Stq>(d, s, a + 2, a);
    }
    return d;
}

// The first triangle's three edges; each later one adds the two edges to
// its new vertex.
template <uint32_t N, bool Stq>
uint32_t* StripEdges(uint32_t* d, const void* s, uint32_t count, uint32_t) {
    if (count == 0) return d;
    d = Edge<N, Stq>(d, s, 0, 1);
    d = Edge<N, Stq>(d, s, 1, 2);
    d = Edge<N, Stq>(d, s, 2, 0);
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t odd = (i & 1) ? i : i + 1, even = (i & 1) ? i + 1 : i;
        d = Edge<N, Stq>(d, s, odd, i + 2);
        d = Edge<N, Stq>(d, s, i + 2, even);
    }
    return d;
}

template <uint32_t N, bool Stq>
uint32_t* FanEdges(uint32_t* d, const void* s, uint32_t count, uint32_t) {
    if (count == 0) return d;
    d = Edge<N, Stq>(d, s, 0, 1);
    d = Edge<N, Stq>(d, s, 1, 2);
    d = Edge<N, Stq>(d, s, 2, 0);
    for (uint32_t i = 1; i < count; ++i) {
        d = Edge<N, Stq>(d, s, i + 1, i + 2);
        d = Edge<N, Stq>(d, s, i + 2, 0);
    }
    return d;
}

// Drawn as a line strip.
template <uint32_t N, bool Stq>
uint32_t* QuadOutline(uint32_t* d, const void* s, uint32_t, uint32_t) {
    for (uint32_t k : {0u, 1u, 2u, 3u, 0u}) d = PutAt<N, Stq>(d, s, k);
    return d;
}

template <uint32_t N, bool Stq>
uint32_t* QuadStripEdges(uint32_t* d, const void* s, uint32_t count, uint32_t) {
    if (count == 0) return d;
    d = Edge<N, Stq>(d, s, 0, 1);
    d = Edge<N, Stq>(d, s, 1, 3);
    d = Edge<N, Stq>(d, s, 3, 2);
    d = Edge<N, Stq>(d, s, 2, 0);
    for (uint32_t k = 1; k < count; ++k) {
        d = Edge<N, Stq>(d, s, 2 * k + 1, 2 * k + 3);
        d = Edge<N, Stq>(d, s, 2 * k + 3, 2 * k + 2);
        d = Edge<N, Stq>(d, s, 2 * k + 2, 2 * k);
    }
    return d;
}

// Drawn as a line strip; reads at the stream's stride.
template <uint32_t N, bool Stq>
uint32_t* PolygonOutline(uint32_t* d, const void* s, uint32_t count, uint32_t stride) {
    if (count == 0) return d;
    d = PlainEach<N, Stq>(d, s, count, stride);
    return Put<N, Stq>(d, Strided(s, 0, stride));
}

// ---- Tables ---------------------------------------------------------------

// The families every kind shares at one size.
template <uint32_t N, bool Stq>
constexpr void SmoothFamilies(StreamCopyTable& t) {
    t.entries[kCopyPlain + N] = &Plain<N, Stq>;
    t.entries[kCopyQuadOrder + N] = &QuadOrder<N, Stq>;
    t.entries[kCopyQuadStripBatch + N] = &Plain<N, Stq>;
    t.entries[kCopyFanTriangles + N] = &FanTriangles<N, Stq>;
    t.entries[kCopyStripTriangles + N] = &StripTriangles<N, Stq>;
    t.entries[kCopyQuadTriangles + N] = &QuadTriangles<N, Stq>;
    t.entries[kCopyQuadStripTriangles + N] = &QuadStripTriangles<N, Stq>;
    t.entries[kCopyPolygonTriangles + N] = &PolygonTriangles<N, Stq>;
    t.entries[kCopySingle + N] = &Single<N, Stq>;
}

// Flat colour and normal: the provoking vertex's value wherever the chip's
// last-vertex rule reads it. Fans and strips need nothing: their last
// vertex already is GL's provoking one.
template <uint32_t N>
constexpr void FlatFamilies(StreamCopyTable& t) {
    SmoothFamilies<N, false>(t);
    t.entries[kCopyQuadOrder + N] = &QuadProvoking<N, false>;
    t.entries[kCopyQuadStripBatch + N] = &QuadStripProvokingRepeat<N, false>;
    t.entries[kCopyQuadTriangles + N] = &QuadProvoking<N, false>;
    t.entries[kCopyQuadStripTriangles + N] = &QuadStripProvokingTriangles<N, false>;
    t.entries[kCopyPolygonTriangles + N] = &Single<N, false>;
}

constexpr StreamCopyTable MakePosition() {
    StreamCopyTable t{};
    SmoothFamilies<2, false>(t);
    SmoothFamilies<3, false>(t);
    SmoothFamilies<4, false>(t);
    return t;
}

constexpr StreamCopyTable MakeWeights() {
    StreamCopyTable t = MakePosition();
    SmoothFamilies<1, false>(t);
    return t;
}

// A packed colour (one word) only ever takes the plain copies.
constexpr StreamCopyTable MakeColor() {
    StreamCopyTable t{};
    SmoothFamilies<3, false>(t);
    SmoothFamilies<4, false>(t);
    t.entries[kCopyPlain + 1] = &Plain<1, false>;
    t.entries[kCopyQuadStripBatch + 1] = &Plain<1, false>;
    return t;
}

constexpr StreamCopyTable MakeColorFlat() {
    StreamCopyTable t{};
    FlatFamilies<3>(t);
    FlatFamilies<4>(t);
    t.entries[kCopyPlain + 1] = &Plain<1, false>;
    t.entries[kCopyQuadStripBatch + 1] = &QuadStripProvokingRepeat<1, false>;
    return t;
}

constexpr StreamCopyTable MakeNormal() {
    StreamCopyTable t{};
    SmoothFamilies<3, false>(t);
    return t;
}

constexpr StreamCopyTable MakeNormalFlat() {
    StreamCopyTable t{};
    FlatFamilies<3>(t);
    return t;
}

// Size 3 is s, t, q.
constexpr StreamCopyTable MakeTexCoord() {
    StreamCopyTable t{};
    SmoothFamilies<2, false>(t);
    t.entries[kCopyPlain + 3] = &Plain<3, true>;
    t.entries[kCopyQuadOrder + 3] = &QuadOrder<3, true>;
    t.entries[kCopyQuadStripBatch + 3] = &Plain<3, true>;
    t.entries[kCopyFanTriangles + 3] = &FanTriangles<3, true>;
    t.entries[kCopyStripTriangles + 3] = &StripTriangles<3, true>;
    t.entries[kCopyQuadTriangles + 3] = &QuadTriangles<3, true>;
    t.entries[kCopyQuadStripTriangles + 3] = &QuadStripTriangles<3, true>;
    t.entries[kCopyPolygonTriangles + 3] = &PolygonTriangles<3, true>;
    t.entries[kCopySingle + 3] = &Single<3, true>;
    return t;
}

// Rows of a polygon-mode table from one per-vertex family.
#define HLX_POLYGON_MODE_ROWS(Family)                                                            \
    {                                                                                            \
        {nullptr, &Family<1, false>, &Family<2, false>, &Family<3, false>, &Family<4, false>},   \
            {nullptr, &Single<1, false>, &Single<2, false>, &Single<3, false>, &Single<4, false>}, \
            {nullptr, nullptr, &Family<2, false>, &Family<3, true>, nullptr},                    \
            {nullptr, nullptr, &Single<2, false>, &Single<3, true>, nullptr},                    \
    }

// The point table's per-vertex rows: every vertex once, element by element.
template <uint32_t N, bool Stq>
uint32_t* PointCopy(uint32_t* d, const void* s, uint32_t count, uint32_t stride) {
    return PlainEach<N, Stq>(d, s, count, stride);
}

}  // namespace

const StreamCopyTable hwPositionCopyTable = MakePosition();
const StreamCopyTable hwWeightCopyTable = MakeWeights();
const StreamCopyTable hwColorCopyTable = MakeColor();
const StreamCopyTable hwColorFlatCopyTable = MakeColorFlat();
const StreamCopyTable hwNormalCopyTable = MakeNormal();
const StreamCopyTable hwNormalFlatCopyTable = MakeNormalFlat();
const StreamCopyTable hwTexCoordCopyTable = MakeTexCoord();

const PolygonModeCopyRows hwEdgeCopyTable[6] = {
    HLX_POLYGON_MODE_ROWS(TriangleEdges),  HLX_POLYGON_MODE_ROWS(StripEdges),
    HLX_POLYGON_MODE_ROWS(FanEdges),       HLX_POLYGON_MODE_ROWS(QuadOutline),
    HLX_POLYGON_MODE_ROWS(QuadStripEdges), HLX_POLYGON_MODE_ROWS(PolygonOutline),
};

const PolygonModeCopyRows hwPointCopyTable = HLX_POLYGON_MODE_ROWS(PointCopy);

#undef HLX_POLYGON_MODE_ROWS
