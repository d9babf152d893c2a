// Integer attribute components to floats, as the immediate-mode entry points
// and the display-list compile routines convert them: one multiplication
// (and one addition for signed types) by single-precision constants, carried
// out in extended precision and rounded to float once. The 32-bit constants
// lie a little above 1/(2^32 - 1) and 2/(2^32 - 1), so the extreme ints map
// just beyond +-1.0 (0x3F800004); the byte and short extremes give exactly
// +-1.0. Texture coordinates and positions are never scaled.
#pragma once

#include <bit>
#include <cstdint>

#include "include/gl_dispatch.h"

namespace hwconv {

constexpr long double Constant(uint32_t bits) { return std::bit_cast<float>(bits); }

constexpr long double kK255 = Constant(0x3B808081);      // 1/255
constexpr long double k2K255 = Constant(0x3C008081);     // 2/255
constexpr long double kK65535 = Constant(0x37800080);    // 1/65535
constexpr long double k2K65535 = Constant(0x38000080);   // 2/65535
constexpr long double kK32 = Constant(0x2F800004);       // about 1/(2^32 - 1)
constexpr long double k2K32 = Constant(0x30000004);      // about 2/(2^32 - 1)

}  // namespace hwconv

// Colour, secondary colour and normal components.
inline float hwToColor(GLubyte c) { return static_cast<float>(c * hwconv::kK255); }
inline float hwToColor(GLbyte c) { return static_cast<float>(c * hwconv::k2K255 + hwconv::kK255); }
inline float hwToColor(GLushort c) { return static_cast<float>(c * hwconv::kK65535); }
inline float hwToColor(GLshort c) { return static_cast<float>(c * hwconv::k2K65535 + hwconv::kK65535); }
inline float hwToColor(GLuint c) { return static_cast<float>(c * hwconv::kK32); }
inline float hwToColor(GLint c) { return static_cast<float>(c * hwconv::k2K32 + hwconv::kK32); }
inline float hwToColor(GLfloat c) { return c; }
inline float hwToColor(GLdouble c) { return static_cast<float>(c); }

// Texture-coordinate components: the value itself.
inline float hwToCoord(GLshort c) { return static_cast<float>(c); }
inline float hwToCoord(GLint c) { return static_cast<float>(c); }
inline float hwToCoord(GLfloat c) { return c; }
inline float hwToCoord(GLdouble c) { return static_cast<float>(c); }
