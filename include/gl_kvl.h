// The GL enumerants that <GL/gl.h> and <GL/glext.h> do not give: the names
// of the driver's own extensions, the private values it accepts, and the
// early multitexture names whose values later extensions took over, and the
// WGL attribute names. Every other GL name comes from those headers; these
// live here once, for the driver, its tests and its tools.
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

// Object buffers: usages, update modes and the buffer queries.
constexpr GLenum GL_STATIC_KVL = 0x8760;
constexpr GLenum GL_DYNAMIC_KVL = 0x8761;
constexpr GLenum GL_PRESERVE_KVL = 0x8762;
constexpr GLenum GL_DISCARD_KVL = 0x8763;
constexpr GLenum GL_OBJECT_BUFFER_SIZE_KVL = 0x8764;
constexpr GLenum GL_OBJECT_BUFFER_USAGE_KVL = 0x8765;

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

// Texture formats of the driver's own extensions: the bump-map offset pair
// and the high-precision formats (stored as such only while the generation
// keeps float textures on).
constexpr GLenum GL_DUDV_KVL = 0x8779;
constexpr GLenum GL_DU8DV8_KVL = 0x877A;
constexpr GLenum GL_RGBA_FLOAT32_KVL = 0x8814;
constexpr GLenum GL_RGB_FLOAT32_KVL = 0x8815;
constexpr GLenum GL_ALPHA_FLOAT32_KVL = 0x8816;
constexpr GLenum GL_INTENSITY_FLOAT32_KVL = 0x8817;
constexpr GLenum GL_LUMINANCE_FLOAT32_KVL = 0x8818;
constexpr GLenum GL_LUMINANCE_ALPHA_FLOAT32_KVL = 0x8819;
constexpr GLenum GL_RGBA_FLOAT16_KVL = 0x881A;
constexpr GLenum GL_RGB_FLOAT16_KVL = 0x881B;
constexpr GLenum GL_ALPHA_FLOAT16_KVL = 0x881C;
constexpr GLenum GL_INTENSITY_FLOAT16_KVL = 0x881D;
constexpr GLenum GL_LUMINANCE_FLOAT16_KVL = 0x881E;
constexpr GLenum GL_LUMINANCE_ALPHA_FLOAT16_KVL = 0x881F;

// Texture environment names of the driver's own extensions: mirrored wraps,
// the extra combine functions, the secondary-colour source and output
// routes, and bump mapping. 0x6080 and 0x6081 are older names of the two
// mirrored wraps.
constexpr GLenum GL_MIRROR_CLAMP_KVL = 0x8742;
constexpr GLenum GL_MIRROR_CLAMP_TO_EDGE_KVL = 0x8743;
constexpr GLenum GL_MIRROR_CLAMP_KVL_OLD = 0x6080;
constexpr GLenum GL_MIRROR_CLAMP_TO_EDGE_KVL_OLD = 0x6081;
constexpr GLenum GL_MODULATE_ADD_KVL = 0x8744;
constexpr GLenum GL_MODULATE_SIGNED_ADD_KVL = 0x8745;
constexpr GLenum GL_MODULATE_SUBTRACT_KVL = 0x8746;
constexpr GLenum GL_SECONDARY_COLOR_KVLX = 0x8747;
constexpr GLenum GL_TEXTURE_OUTPUT_RGB_KVLX = 0x8748;
constexpr GLenum GL_TEXTURE_OUTPUT_ALPHA_KVLX = 0x8749;
constexpr GLenum GL_BUMP_ROT_MATRIX_KVL = 0x8775;
constexpr GLenum GL_BUMP_ROT_MATRIX_SIZE_KVL = 0x8776;
constexpr GLenum GL_BUMP_NUM_TEX_UNITS_KVL = 0x8777;
constexpr GLenum GL_BUMP_TEX_UNITS_KVL = 0x8778;
constexpr GLenum GL_BUMP_ENVMAP_KVL = 0x877B;
constexpr GLenum GL_BUMP_TARGET_KVL = 0x877C;

// The private glPointParameter name that turns point-quad mode off and on.
constexpr GLenum GL_POINT_QUAD_MODE_KVL = 0x60B3;
constexpr GLenum GL_POINT_QUAD_MODE_OFF_KVL = 0x60B4;
constexpr GLenum GL_POINT_QUAD_MODE_ON_KVL = 0x60B5;

// One face of glDrawWireTrianglesHLX, as the 3D-host plug-in lays out its
// wire meshes: three indices into the vertex triples and the edge flags.
constexpr uint32_t kWireFaceEdge0 = 0x1;  // the edge from vertexA is drawn
constexpr uint32_t kWireFaceEdge1 = 0x2;  // from vertexB
constexpr uint32_t kWireFaceEdge2 = 0x4;  // from vertexC
constexpr uint32_t kWireFaceSkip = 0x8;   // the face is left out
struct WireFace {
    GLint vertexA;
    GLint vertexB;
    GLint vertexC;
    uint32_t flags;
};
static_assert(sizeof(WireFace) == 16);
static_assert(offsetof(WireFace, vertexC) == 8 && offsetof(WireFace, flags) == 12);

// SGIS_multitexture's queries; later extensions reuse these values, so the
// ecosystem headers no longer carry the names.
constexpr GLenum GL_SELECTED_TEXTURE_SGIS = 0x835C;
constexpr GLenum GL_SELECTED_TEXTURE_COORD_SET_SGIS = 0x835D;
constexpr GLenum GL_SELECTED_TEXTURE_TRANSFORM_SGIS = 0x835E;
constexpr GLenum GL_MAX_TEXTURES_SGIS = 0x835F;
constexpr GLenum GL_MAX_TEXTURE_COORD_SETS_SGIS = 0x83B6;

// WGL_ARB_pixel_format, WGL_ARB_pbuffer, WGL_ARB_multisample and
// WGL_ARB_render_texture: attribute names and values, with the registry's
// numbers (no system header here carries WGL names).
constexpr int WGL_NUMBER_PIXEL_FORMATS_ARB = 0x2000;
constexpr int WGL_DRAW_TO_WINDOW_ARB = 0x2001;
constexpr int WGL_DRAW_TO_BITMAP_ARB = 0x2002;
constexpr int WGL_ACCELERATION_ARB = 0x2003;
constexpr int WGL_NEED_PALETTE_ARB = 0x2004;
constexpr int WGL_NEED_SYSTEM_PALETTE_ARB = 0x2005;
constexpr int WGL_SWAP_LAYER_BUFFERS_ARB = 0x2006;
constexpr int WGL_SWAP_METHOD_ARB = 0x2007;
constexpr int WGL_NUMBER_OVERLAYS_ARB = 0x2008;
constexpr int WGL_NUMBER_UNDERLAYS_ARB = 0x2009;
constexpr int WGL_TRANSPARENT_ARB = 0x200A;
constexpr int WGL_SHARE_DEPTH_ARB = 0x200C;
constexpr int WGL_SHARE_STENCIL_ARB = 0x200D;
constexpr int WGL_SHARE_ACCUM_ARB = 0x200E;
constexpr int WGL_SUPPORT_GDI_ARB = 0x200F;
constexpr int WGL_SUPPORT_OPENGL_ARB = 0x2010;
constexpr int WGL_DOUBLE_BUFFER_ARB = 0x2011;
constexpr int WGL_STEREO_ARB = 0x2012;
constexpr int WGL_PIXEL_TYPE_ARB = 0x2013;
constexpr int WGL_COLOR_BITS_ARB = 0x2014;
constexpr int WGL_RED_BITS_ARB = 0x2015;
constexpr int WGL_RED_SHIFT_ARB = 0x2016;
constexpr int WGL_GREEN_BITS_ARB = 0x2017;
constexpr int WGL_GREEN_SHIFT_ARB = 0x2018;
constexpr int WGL_BLUE_BITS_ARB = 0x2019;
constexpr int WGL_BLUE_SHIFT_ARB = 0x201A;
constexpr int WGL_ALPHA_BITS_ARB = 0x201B;
constexpr int WGL_ALPHA_SHIFT_ARB = 0x201C;
constexpr int WGL_ACCUM_BITS_ARB = 0x201D;
constexpr int WGL_ACCUM_RED_BITS_ARB = 0x201E;
constexpr int WGL_ACCUM_GREEN_BITS_ARB = 0x201F;
constexpr int WGL_ACCUM_BLUE_BITS_ARB = 0x2020;
constexpr int WGL_ACCUM_ALPHA_BITS_ARB = 0x2021;
constexpr int WGL_DEPTH_BITS_ARB = 0x2022;
constexpr int WGL_STENCIL_BITS_ARB = 0x2023;
constexpr int WGL_AUX_BUFFERS_ARB = 0x2024;
constexpr int WGL_NO_ACCELERATION_ARB = 0x2025;
constexpr int WGL_GENERIC_ACCELERATION_ARB = 0x2026;
constexpr int WGL_FULL_ACCELERATION_ARB = 0x2027;
constexpr int WGL_SWAP_EXCHANGE_ARB = 0x2028;
constexpr int WGL_SWAP_COPY_ARB = 0x2029;
constexpr int WGL_SWAP_UNDEFINED_ARB = 0x202A;
constexpr int WGL_TYPE_RGBA_ARB = 0x202B;
constexpr int WGL_TYPE_COLORINDEX_ARB = 0x202C;
constexpr int WGL_DRAW_TO_PBUFFER_ARB = 0x202D;
constexpr int WGL_MAX_PBUFFER_PIXELS_ARB = 0x202E;
constexpr int WGL_MAX_PBUFFER_WIDTH_ARB = 0x202F;
constexpr int WGL_MAX_PBUFFER_HEIGHT_ARB = 0x2030;
constexpr int WGL_PBUFFER_LARGEST_ARB = 0x2033;
constexpr int WGL_PBUFFER_WIDTH_ARB = 0x2034;
constexpr int WGL_PBUFFER_HEIGHT_ARB = 0x2035;
constexpr int WGL_PBUFFER_LOST_ARB = 0x2036;
constexpr int WGL_TRANSPARENT_RED_VALUE_ARB = 0x2037;
constexpr int WGL_TRANSPARENT_GREEN_VALUE_ARB = 0x2038;
constexpr int WGL_TRANSPARENT_BLUE_VALUE_ARB = 0x2039;
constexpr int WGL_TRANSPARENT_ALPHA_VALUE_ARB = 0x203A;
constexpr int WGL_TRANSPARENT_INDEX_VALUE_ARB = 0x203B;
constexpr int WGL_SAMPLE_BUFFERS_ARB = 0x2041;
constexpr int WGL_SAMPLES_ARB = 0x2042;
constexpr int WGL_BIND_TO_TEXTURE_RGB_ARB = 0x2070;
constexpr int WGL_BIND_TO_TEXTURE_RGBA_ARB = 0x2071;
constexpr int WGL_TEXTURE_FORMAT_ARB = 0x2072;
constexpr int WGL_TEXTURE_RGB_ARB = 0x2075;
constexpr int WGL_TEXTURE_RGBA_ARB = 0x2076;
constexpr int WGL_TEXTURE_TARGET_ARB = 0x2073;
constexpr int WGL_MIPMAP_TEXTURE_ARB = 0x2074;
constexpr int WGL_NO_TEXTURE_ARB = 0x2077;
constexpr int WGL_TEXTURE_CUBE_MAP_ARB = 0x2078;
constexpr int WGL_TEXTURE_1D_ARB = 0x2079;
constexpr int WGL_TEXTURE_2D_ARB = 0x207A;
constexpr int WGL_MIPMAP_LEVEL_ARB = 0x207B;
constexpr int WGL_CUBE_MAP_FACE_ARB = 0x207C;
constexpr int WGL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB = 0x207D;
constexpr int WGL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB = 0x2082;
constexpr int WGL_FRONT_LEFT_ARB = 0x2083;
constexpr int WGL_FRONT_RIGHT_ARB = 0x2084;
constexpr int WGL_BACK_LEFT_ARB = 0x2085;
constexpr int WGL_BACK_RIGHT_ARB = 0x2086;
