// The conversions of the generic glColor entry points and the 32 forms built
// on them, around a store that receives the converted components. The
// generic entries are one instance; a back end whose colour routine differs
// only in what follows the store makes its own instance, and its entries
// convert exactly as the generic ones do.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/swpipe/color_helpers.h"

namespace gccolor {

// Each conversion is one multiplication by a constant, never a division.
constexpr float kUbyteScale = 1.0f / 255.0f;
constexpr float kUshortScale = 1.0f / 65535.0f;
constexpr double kUintScale = 1.0 / 4294967295.0;

inline float ToColor(GLubyte c) { return static_cast<float>(c) * kUbyteScale; }
inline float ToColor(GLbyte c) { return static_cast<float>(2 * c + 1) * kUbyteScale; }
inline float ToColor(GLushort c) { return static_cast<float>(c) * kUshortScale; }
inline float ToColor(GLshort c) { return static_cast<float>(2 * c + 1) * kUshortScale; }
inline float ToColor(GLuint c) { return static_cast<float>(static_cast<double>(c) * kUintScale); }
inline float ToColor(GLint c) { return swIntToColor(c); }
inline float ToColor(GLfloat c) { return c; }
inline float ToColor(GLdouble c) { return static_cast<float>(c); }

// Receives r, g, b, a already converted (a is 1.0 for the three-component
// forms).
using Store = void (*)(float r, float g, float b, float a);

template <Store S>
struct Forms {
    template <typename T>
    static void Three(T r, T g, T b) {
        S(ToColor(r), ToColor(g), ToColor(b), 1.0f);
    }
    template <typename T>
    static void ThreeV(const T* v) {
        S(ToColor(v[0]), ToColor(v[1]), ToColor(v[2]), 1.0f);
    }
    template <typename T>
    static void Four(T r, T g, T b, T a) {
        S(ToColor(r), ToColor(g), ToColor(b), ToColor(a));
    }
    template <typename T>
    static void FourV(const T* v) {
        S(ToColor(v[0]), ToColor(v[1]), ToColor(v[2]), ToColor(v[3]));
    }
};

}  // namespace gccolor

// (suffix, GL type) of the eight colour types, in slot order.
#define HLX_GC_COLOR_TYPES(X) \
    X(b, GLbyte) X(d, GLdouble) X(f, GLfloat) X(i, GLint) X(s, GLshort) X(ub, GLubyte) X(ui, GLuint) X(us, GLushort)
