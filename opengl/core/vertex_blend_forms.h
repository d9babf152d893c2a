// The weight and vertex-stream entries over a family's own conversions: the
// check of the weight count and the unity sum, the stream an enum names, and
// stream 0 closing a vertex through the own table's glVertex. The generic
// entries are one instance; a back end whose entries differ only in how a
// component converts and in what it marks after a store makes its own, and
// its entries check and store exactly as the generic ones do.
//
// A family F supplies:
//   template <typename T> static float Color(T);  weight and normal components
//   static uint32_t StreamLimit(const GLContext*); streams it offers
//   static void WeightsStored(GLContext*);
//   static void PositionStored(GLContext*, int components);  a stream past 0
//   static void NormalStored(GLContext*, uint32_t stream);
#pragma once

#include <cstdint>

#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/gl_state.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/shell/glcontext.h"

namespace gcblend {

// Positions are never scaled.
inline float Coord(GLshort c) { return static_cast<float>(c); }
inline float Coord(GLint c) { return static_cast<float>(c); }
inline float Coord(GLfloat c) { return c; }
inline float Coord(GLdouble c) { return static_cast<float>(c); }

template <typename F>
struct Forms {
    template <typename T>
    static void Weights(GLint size, const T* weights) {
        GLContext* c = gcCurrentContext();
        if (!c) return;
        const uint32_t limit = gcVertexUnitLimit(c);
        if (size < 0 || static_cast<uint32_t>(size) > limit) return gcSetError(GL_INVALID_VALUE);
        // Summing to unity leaves the last weight to the implementation, so a
        // full set cannot be given.
        const bool sumUnity = (c->gl.enables & kEnableWeightSumUnity) != 0;
        if (sumUnity && static_cast<uint32_t>(size) == limit) return gcSetError(GL_INVALID_VALUE);
        if (size > 0 && !weights) return;
        float* current = c->gl.currentWeights;
        float sum = 0.0f;
        for (GLint i = 0; i < size; ++i) {
            current[i] = F::Color(weights[i]);
            sum += current[i];
        }
        if (sumUnity) current[size] = 1.0f - sum;
        F::WeightsStored(c);
    }

    // The stream index an enum names, or -1 (GL_INVALID_ENUM recorded).
    static int32_t StreamIndex(GLContext* c, GLenum stream) {
        const uint32_t s = stream - GL_VERTEX_STREAM0_KVL;
        if (stream < GL_VERTEX_STREAM0_KVL || s >= F::StreamLimit(c) || s >= kGcMaxVertexStreams) {
            gcSetError(GL_INVALID_ENUM);
            return -1;
        }
        return static_cast<int32_t>(s);
    }

    // Stream 0's position closes a vertex: it goes through the own table's
    // glVertex entry of the same shape, so it is emitted exactly as that call
    // would be.
    template <typename Proc, uint32_t Slot, typename... A>
    static void StreamVertex(GLenum stream, A... args) {
        GLContext* c = gcCurrentContext();
        if (!c) return;
        const int32_t s = StreamIndex(c, stream);
        if (s < 0) return;
        if (s == 0) {
            if (const DispatchProc proc = c->immediateTable.cells[Slot]) reinterpret_cast<Proc>(proc)(args...);
            return;
        }
        const float in[] = {Coord(args)...};
        constexpr int n = sizeof...(A);
        Store(c, s, in, n);
    }

    template <typename Proc, uint32_t Slot, int N, typename T>
    static void StreamVertexV(GLenum stream, const T* v) {
        GLContext* c = gcCurrentContext();
        if (!c) return;
        const int32_t s = StreamIndex(c, stream);
        if (s < 0 || !v) return;
        if (s == 0) {
            if (const DispatchProc proc = c->immediateTable.cells[Slot]) reinterpret_cast<Proc>(proc)(v);
            return;
        }
        float in[N];
        for (int k = 0; k < N; ++k) in[k] = Coord(v[k]);
        Store(c, s, in, N);
    }

    // Stream 0's normal is the ordinary current normal, stored here directly
    // rather than through glNormal.
    template <typename T>
    static void StreamNormal(GLenum stream, T x, T y, T z) {
        GLContext* c = gcCurrentContext();
        if (!c) return;
        const int32_t s = StreamIndex(c, stream);
        if (s < 0) return;
        float* out = s == 0 ? c->gl.cur.normal : c->gl.streamNormals[s];
        out[0] = F::Color(x);
        out[1] = F::Color(y);
        out[2] = F::Color(z);
        F::NormalStored(c, static_cast<uint32_t>(s));
    }

    template <typename T>
    static void StreamNormalV(GLenum stream, const T* v) {
        if (!v) {
            if (GLContext* c = gcCurrentContext()) StreamIndex(c, stream);
            return;
        }
        StreamNormal(stream, v[0], v[1], v[2]);
    }

private:
    // A position of n components (2 to 4), filled out to (x, y, 0, 1).
    static void Store(GLContext* c, int32_t s, const float* in, int n) {
        float* out = c->gl.streamPositions[s];
        for (int k = 0; k < 4; ++k) out[k] = k < n ? in[k] : k == 3 ? 1.0f : 0.0f;
        F::PositionStored(c, n);
    }
};

}  // namespace gcblend
