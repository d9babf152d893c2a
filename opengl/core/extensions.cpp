/*
 * Builds the space-separated extension list from a fixed table, shortens a finished list to a
 * length limit, and writes generic vendor, renderer and version strings. A table row reaches the
 * list when its gate holds for the caller's ExtensionInputs, the short-string rule does not drop
 * it, and it still fits the buffer. Shortening edits the text in place, so it has to run after the
 * list is built.
 */
#include <cstring>
#include <iterator>

#include "opengl/core/cpu_features.h"
#include "opengl/core/get_string.h"
#include "opengl/shell/glcontext.h"

namespace {

// Conditions a table row can ask for, evaluated by Holds. A new value needs a case there, or the
// rows using it are silently left out.
enum class Gate : uint8_t {
    Always, Gen3, Multitexture, PointParamsGen23, TextureCompression, GenNot1,
    FragmentProgramGen3, Gen234, CurvexGen2Plus, FloatTextures, Gen123, PointParams,
    GenNot4, TwoUnits,
};

struct ExtensionName {
    uint8_t number;  // position in the list; 19-77 form the block a short string drops
    const char* name;
    Gate gate;
};

// Row order is output order. The short-string test reads the stored number, not the array index,
// so inserting a row means renumbering those after it and adjusting the 19-77 range in
// gcBuildExtensionString.
constexpr ExtensionName kExtensions[] = {
    {1, "GL_ARB_depth_texture", Gate::Gen3},
    {2, "GL_ARB_multitexture", Gate::Multitexture},
    {3, "GL_ARB_point_parameters", Gate::PointParamsGen23},
    {4, "GL_ARB_shadow", Gate::Gen3},
    {5, "GL_ARB_shadow_ambient", Gate::Gen3},
    {6, "GL_ARB_texture_border_clamp", Gate::Always},
    {7, "GL_ARB_texture_compression", Gate::TextureCompression},
    {8, "GL_ARB_texture_cube_map", Gate::Always},
    {9, "GL_ARB_texture_env_add", Gate::Always},
    {10, "GL_ARB_texture_env_combine", Gate::Always},
    {11, "GL_ARB_texture_env_crossbar", Gate::Always},
    {12, "GL_ARB_texture_env_dot3", Gate::Always},
    {13, "GL_ARB_texture_mirrored_repeat", Gate::Always},
    {14, "GL_ARB_transpose_matrix", Gate::Always},
    {15, "GL_ARB_vertex_blend", Gate::Always},
    {16, "GL_ARB_vertex_program", Gate::Gen3},
    {17, "GL_ARB_window_pos", Gate::Always},
    {18, "GL_S3_s3tc", Gate::TextureCompression},
    {19, "GL_KVL_element_array", Gate::GenNot1},
    {20, "GL_KVL_envmap_bumpmap", Gate::Always},
    {21, "GL_KVL_fragment_program", Gate::FragmentProgramGen3},
    {22, "GL_KVL_fragment_shader", Gate::Gen234},
    {23, "GL_KVL_map_object_buffer", Gate::Always},
    {24, "GL_KVL_pn_triangles", Gate::CurvexGen2Plus},
    {25, "GL_KVL_separate_stencil", Gate::Gen3},
    {26, "GL_KVL_texture_float", Gate::FloatTextures},
    {27, "GL_KVL_texture_mirror_once", Gate::Always},
    {28, "GL_KVL_vertex_array_object", Gate::Always},
    {29, "GL_KVL_vertex_streams", Gate::Always},
    {30, "GL_KVLX_texture_env_combine3", Gate::Gen123},
    {31, "GL_KVLX_texture_env_route", Gate::Gen123},
    {32, "GL_KVLX_vertex_shader_output_point_size", Gate::Always},
    {33, "GL_EXT_abgr", Gate::Always},
    {34, "GL_EXT_bgra", Gate::Always},
    {35, "GL_EXT_blend_color", Gate::GenNot1},
    {36, "GL_EXT_blend_func_separate", Gate::GenNot1},
    {37, "GL_EXT_blend_minmax", Gate::GenNot1},
    {38, "GL_EXT_blend_subtract", Gate::GenNot1},
    {39, "GL_EXT_clip_volume_hint", Gate::Always},
    {40, "GL_EXT_compiled_vertex_array", Gate::Always},
    {41, "GL_EXT_draw_range_elements", Gate::Always},
    {42, "GL_EXT_fog_coord", Gate::Always},
    {43, "GL_EXT_multi_draw_arrays", Gate::Always},
    {44, "GL_EXT_packed_pixels", Gate::Always},
    {45, "GL_EXT_point_parameters", Gate::PointParams},
    {46, "GL_EXT_rescale_normal", Gate::Always},
    {47, "GL_EXT_polygon_offset", Gate::Always},
    {48, "GL_EXT_secondary_color", Gate::Always},
    {49, "GL_EXT_separate_specular_color", Gate::Always},
    {50, "GL_EXT_stencil_wrap", Gate::Always},
    {51, "GL_EXT_texgen_reflection", Gate::Always},
    {52, "GL_EXT_texture_env_add", Gate::Always},
    {53, "GL_EXT_texture3D", Gate::Always},
    {54, "GL_EXT_texture_compression_s3tc", Gate::TextureCompression},
    {55, "GL_EXT_texture_cube_map", Gate::Always},
    {56, "GL_EXT_texture_edge_clamp", Gate::Always},
    {57, "GL_EXT_texture_env_combine", Gate::Always},
    {58, "GL_EXT_texture_env_dot3", Gate::Always},
    {59, "GL_EXT_texture_filter_anisotropic", Gate::Always},
    {60, "GL_EXT_texture_lod_bias", Gate::GenNot4},
    {61, "GL_EXT_texture_object", Gate::Always},
    {62, "GL_EXT_vertex_array", Gate::Always},
    {63, "GL_EXT_vertex_shader", Gate::Gen234},
    {64, "GL_HP_occlusion_test", Gate::Always},
    {65, "GL_KTX_buffer_region", Gate::Always},
    {66, "GL_NV_texgen_reflection", Gate::Always},
    {67, "GL_NV_blend_square", Gate::Always},
    {68, "GL_SGI_texture_edge_clamp", Gate::Always},
    {69, "GL_SGIS_texture_border_clamp", Gate::Always},
    {70, "GL_SGIS_texture_lod", Gate::Always},
    {71, "GL_SGIS_generate_mipmap", Gate::Always},
    {72, "GL_SGIS_multitexture", Gate::TwoUnits},
    {73, "GL_SUN_multi_draw_arrays", Gate::Always},
    {74, "GL_WIN_swap_hint", Gate::Always},
    {75, "WGL_EXT_extensions_string", Gate::Always},
    {76, "WGL_EXT_swap_control", Gate::Always},
    {77, "GL_ARB_multisample", Gate::Gen3},
    {78, "GL_KVL_texture_env_combine3", Gate::Gen123},
};
// Catches a lost or extra row, but does not check that the numbers are consecutive.
static_assert(std::size(kExtensions) == 78);

// Tests one gate against the inputs. For generation 4, GenNot1 and Gen234 hold while Gen3, Gen123
// and GenNot4 fail.
bool Holds(Gate gate, const ExtensionInputs& in) {
    const uint32_t gen = in.generation;
    switch (gate) {
    case Gate::Always: return true;
    case Gate::Gen3: return gen == 3;
    case Gate::Multitexture: return in.maxTextureUnits >= 2 && in.optMultitexture;
    case Gate::PointParamsGen23: return (gen == 2 || gen == 3) && in.optPointParameters;
    case Gate::TextureCompression: return in.optTextureCompression != 0;
    case Gate::GenNot1: return gen != 1;
    case Gate::FragmentProgramGen3: return in.optFragmentProgram && gen == 3;
    case Gate::Gen234: return gen >= 2 && gen <= 4;
    // Has no upper generation bound, and needs the mode to be exactly 1; another nonzero value
    // does not count.
    case Gate::CurvexGen2Plus: return gen >= 2 && in.optCurvexMode == 1;
    case Gate::FloatTextures: return in.floatTexturesSupported;
    case Gate::Gen123: return gen >= 1 && gen <= 3;
    case Gate::PointParams: return in.optPointParameters != 0;
    case Gate::GenNot4: return gen != 4;
    case Gate::TwoUnits: return in.maxTextureUnits >= 2;
    }
    // Reached for a value without a case, which counts as unsupported.
    return false;
}

}  // namespace

// `out` must have room for kExtensionStringBytes bytes. Each name is followed by a space, so a
// non-empty list ends in one.
void gcBuildExtensionString(const ExtensionInputs& in, char* out) {
    size_t length = 0;
    out[0] = '\0';
    for (const ExtensionName& e : kExtensions) {
        // Number 18 stays and 19 goes; 78 lies past the block, so it stays too, if its gate holds.
        if (in.shortString && e.number >= 19 && e.number <= 77) continue;
        if (!Holds(e.gate, in)) continue;
        size_t n = std::strlen(e.name);
        // The 2 covers the space and the terminator. With 100 bytes and 80 used, a 17-character
        // name fits (99) and an 18-character one is skipped (100). Skipping rather than stopping
        // lets a later, shorter name still get in.
        if (length + n + 2 >= kExtensionStringBytes) continue;
        std::memcpy(out + length, e.name, n);
        length += n;
        out[length++] = ' ';
        // Terminating after each name keeps `out` a valid string wherever the remaining rows are
        // skipped.
        out[length] = '\0';
    }
}

// Shortens `text` at a name boundary when it is longer than `cap`; text of exactly `cap`
// characters is left alone. For example, "GL_EXT_abgr GL_EXT_bgra " has 24 characters: with a cap
// of 20 it is cut to "GL_EXT_abgr GL_EXT_b", goes back to "GL_EXT_abgr", and ends as "GL_EXT_abgr
// ...".
void gcCapExtensionString(char* text, size_t cap) {
    size_t length = std::strlen(text);
    if (length <= cap) return;
    size_t cut = cap < kExtensionStringBytes - 1 ? cap : kExtensionStringBytes - 1;
    text[cut] = '\0';
    // Drops the name the cut may have split, so no partial name is advertised. A name that ends
    // right at the cut goes as well, since its trailing space was cut off. Without a space the cut
    // text stays as it is.
    if (char* space = std::strrchr(text, ' ')) *space = '\0';
    size_t limit = (cap < kExtensionStringBytes ? cap : kExtensionStringBytes) - 1;
    // The marker is 4 characters and is added whole or not at all. With 11 characters left, a cap
    // of 16 gives a limit of 15 and takes it; a cap of 15 does not.
    if (std::strlen(text) + 4 <= limit) std::strcat(text, " ...");
}

void gcWritePlaceholderStrings(GLContext* context) {
    // Points at a literal, so it must not be written through or freed, unlike the two strings
    // below, which are copied into buffers the context already has.
    context->vendorString = "Generic";
    if (context->rendererString) {
        // The buffer needs 16 bytes for the longer text and its terminator. The 3DNow bit alone
        // chooses between the two.
        std::strcpy(context->rendererString,
                    (context->cpuFeatures & kCpu3DNow) ? "Generic/MMX/K3D" : "Generic");
    }
    // Needs 14 bytes; a null buffer is skipped.
    if (context->versionString) std::strcpy(context->versionString, "1.1.3 Generic");
}
