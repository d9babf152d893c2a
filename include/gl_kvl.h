// The GL enumerants that <GL/gl.h> and <GL/glext.h> do not give: the names
// of the driver's own extensions, the private values it accepts, and the
// early multitexture names whose values later extensions took over. Every
// other GL name comes from those headers; these live here once, for the
// driver, its tests and its tools.
#pragma once

#include "include/gl_dispatch.h"

// The last GL_AUXi the draw and read buffer calls take: the headers name
// GL_AUX0-GL_AUX3 only; the count runs on to the end of the draw-buffer
// enumerant block (0x0400-0x04FF), and the pixel format's auxiliary-buffer
// count decides which are accepted.
constexpr GLenum kGlAuxLast = 0x04FF;

// GL_KVL_pn_triangles: the capability, its limit and its parameters.
constexpr GLenum GL_PN_TRIANGLES_KVL = 0x87F0;
constexpr GLenum GL_MAX_PN_TRIANGLES_TESSELATION_LEVEL_KVL = 0x87F1;
constexpr GLenum GL_PN_TRIANGLES_POINT_MODE_KVL = 0x87F2;
constexpr GLenum GL_PN_TRIANGLES_NORMAL_MODE_KVL = 0x87F3;
constexpr GLenum GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL = 0x87F4;
constexpr GLenum GL_PN_TRIANGLES_POINT_MODE_LINEAR_KVL = 0x87F5;
constexpr GLenum GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL = 0x87F6;
constexpr GLenum GL_PN_TRIANGLES_NORMAL_MODE_LINEAR_KVL = 0x87F7;
constexpr GLenum GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL = 0x87F8;

// GL_KVL_fragment_program takes the ARB enable's value; GL_KVL_fragment_shader
// has an enable of its own.
constexpr GLenum GL_FRAGMENT_PROGRAM_KVL = 0x8804;
constexpr GLenum GL_FRAGMENT_SHADER_KVL = 0x8920;

// Separate back-face stencil state, as glGet names it.
constexpr GLenum GL_STENCIL_BACK_FUNC_KVL = 0x8800;
constexpr GLenum GL_STENCIL_BACK_FAIL_KVL = 0x8801;
constexpr GLenum GL_STENCIL_BACK_PASS_DEPTH_FAIL_KVL = 0x8802;
constexpr GLenum GL_STENCIL_BACK_PASS_DEPTH_PASS_KVL = 0x8803;

// Arrays in array objects, and the element array.
constexpr GLenum GL_ARRAY_OBJECT_BUFFER_KVL = 0x8766;
constexpr GLenum GL_ARRAY_OBJECT_OFFSET_KVL = 0x8767;
constexpr GLenum GL_ELEMENT_ARRAY_KVL = 0x8768;
constexpr GLenum GL_ELEMENT_ARRAY_TYPE_KVL = 0x8769;
constexpr GLenum GL_ELEMENT_ARRAY_POINTER_KVL = 0x876A;

// Vertex streams: stream n is GL_VERTEX_STREAM0_KVL + n.
constexpr GLenum GL_MAX_VERTEX_STREAMS_KVL = 0x876B;
constexpr GLenum GL_VERTEX_SOURCE_KVL = 0x876C;
constexpr GLenum GL_VERTEX_STREAM0_KVL = 0x876D;
constexpr GLenum GL_VERTEX_STREAM1_KVL = 0x876E;

// The one private texture target (texel-space coordinates, level 0 only),
// its binding, proxy and size limit. No extension string names it.
constexpr GLenum GL_TEXTURE_RECTANGLE_KVL = 0x85B3;
constexpr GLenum GL_TEXTURE_BINDING_RECTANGLE_KVL = 0x85B4;
constexpr GLenum GL_PROXY_TEXTURE_RECTANGLE_KVL = 0x85B5;
constexpr GLenum GL_MAX_RECTANGLE_TEXTURE_SIZE_KVL = 0x85B6;

// The private glPointParameter name that turns point-quad mode off and on.
constexpr GLenum GL_POINT_QUAD_MODE_KVL = 0x60B3;
constexpr GLenum GL_POINT_QUAD_MODE_OFF_KVL = 0x60B4;
constexpr GLenum GL_POINT_QUAD_MODE_ON_KVL = 0x60B5;

// SGIS_multitexture's queries; later extensions reuse these values, so the
// ecosystem headers no longer carry the names.
constexpr GLenum GL_SELECTED_TEXTURE_SGIS = 0x835C;
constexpr GLenum GL_SELECTED_TEXTURE_COORD_SET_SGIS = 0x835D;
constexpr GLenum GL_SELECTED_TEXTURE_TRANSFORM_SGIS = 0x835E;
constexpr GLenum GL_MAX_TEXTURES_SGIS = 0x835F;
constexpr GLenum GL_MAX_TEXTURE_COORD_SETS_SGIS = 0x83B6;
