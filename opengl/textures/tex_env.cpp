// glTexEnv*, glTexBumpParameter*KVL and glGetTexBumpParameter*KVL: the
// active unit's environment stage and bump matrix, with the state-word
// encodings the rasterisers and back ends read.
#include <algorithm>
#include <cmath>

#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/state_query.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/color_helpers.h"
#include "opengl/textures/tex_entries.h"
#include "opengl/textures/texture_params.h"

namespace {

using Arg = TexArg;

// A code inside one of the two state words.
struct Field {
    // Which of the unit's two words holds the field, its lowest bit, and its size in bits. Put
    // works on one word, so a field cannot run across both.
    uint8_t word, shift, width;
};
// Clears the field and then sets the new code, leaving neighbouring fields alone. For {0, 26, 4}
// and code 5 the mask is 0x3C000000 and the bits set are 0x14000000. Code bits beyond the width
// are cut off, so a table's codes must fit its field.
void Put(uint32_t* words, Field f, uint32_t code) {
    const uint32_t mask = ((1u << f.width) - 1) << f.shift;
    words[f.word] = (words[f.word] & ~mask) | ((code << f.shift) & mask);
}

// Pairs a GL enum with the number the state words hold for it.
struct Code {
    GLenum value;
    uint8_t code;
};
// On a miss *code is left untouched and the caller reports the error. The value is compared as
// unsigned, so a negative parameter becomes a large number rather than a small index.
bool Find(const Code* table, size_t n, int32_t value, uint8_t* code) {
    for (size_t k = 0; k < n; ++k)
        if (table[k].value == GLenum(value)) {
            *code = table[k].code;
            return true;
        }
    return false;
}
// Takes the length from the array itself, so a table can grow without its callers changing.
template <size_t N>
bool Find(const Code (&table)[N], int32_t value, uint8_t* code) {
    return Find(table, N, value, code);
}

constexpr Code kModes[] = {{GL_REPLACE, 0}, {GL_MODULATE, 1}, {GL_ADD, 2}, {GL_DECAL, 3}, {GL_BLEND, 4},
                           {GL_COMBINE, 5}};
// The EXT dot products share codes 7 and 8 with the core ones: the words do not tell them apart,
// while EnvRecord keeps the enum that was given.
constexpr Code kCombineRgb[] = {
    {GL_REPLACE, 0},     {GL_MODULATE, 1},          {GL_ADD, 2},
    {GL_ADD_SIGNED, 3},  {GL_INTERPOLATE, 4},       {GL_SUBTRACT, 5},
    {GL_BUMP_ENVMAP_KVL, 6}, {GL_DOT3_RGB, 7},      {GL_DOT3_RGBA, 8},
    {GL_DOT3_RGB_EXT, 7}, {GL_DOT3_RGBA_EXT, 8},    {GL_MODULATE_ADD_KVL, 9},
    {GL_MODULATE_SIGNED_ADD_KVL, 10}, {GL_MODULATE_SUBTRACT_KVL, 11},
};
// The numbering parts from the RGB table after 5, because alpha has no bump or dot product modes:
// GL_MODULATE_ADD_KVL is 9 there and 8 here. A code from one table must not be put in the other's
// field.
constexpr Code kCombineAlpha[] = {
    {GL_REPLACE, 0},    {GL_MODULATE, 1},    {GL_ADD, 2},
    {GL_ADD_SIGNED, 3}, {GL_INTERPOLATE, 4}, {GL_SUBTRACT, 5},
    {GL_MODULATE_ADD_KVL, 8}, {GL_MODULATE_SIGNED_ADD_KVL, 9}, {GL_MODULATE_SUBTRACT_KVL, 10},
};
// Sources; GL_TEXTURE0 + i is 4 + i, and GL_FOG only for alpha.
constexpr Code kSources[] = {{GL_TEXTURE, 0}, {GL_CONSTANT, 1}, {GL_PRIMARY_COLOR, 2}, {GL_PREVIOUS, 3},
                             {GL_ZERO, 12},   {GL_ONE, 13}};
constexpr Code kOperandsRgb[] = {{GL_SRC_COLOR, 0}, {GL_ONE_MINUS_SRC_COLOR, 1}, {GL_SRC_ALPHA, 2},
                                 {GL_ONE_MINUS_SRC_ALPHA, 3}};
// Alpha operands have two choices and so take one bit, where the RGB ones take two.
constexpr Code kOperandsAlpha[] = {{GL_SRC_ALPHA, 0}, {GL_ONE_MINUS_SRC_ALPHA, 1}};

constexpr Field kModeField{0, 1, 3};
constexpr Field kCombineRgbField{0, 7, 4};
constexpr Field kRgbScaleField{0, 11, 2};
constexpr Field kCombineAlphaField{0, 13, 4};
constexpr Field kAlphaScaleField{0, 17, 2};
// The third RGB source sits in word 1: the second ends at bit 29 of word 0, which leaves too
// little room for four more bits.
constexpr Field kSourceRgbFields[3] = {{0, 22, 4}, {0, 26, 4}, {1, 3, 4}};
constexpr Field kSourceAlphaFields[3] = {{1, 7, 4}, {1, 11, 4}, {1, 15, 4}};
constexpr Field kOperandRgbFields[3] = {{1, 19, 2}, {1, 21, 2}, {1, 23, 2}};
constexpr Field kOperandAlphaFields[3] = {{1, 25, 1}, {1, 26, 1}, {1, 27, 1}};
constexpr Field kBumpTargetField{1, 0, 3};

// Accepts GL_TEXTURE0 to GL_TEXTURE7 whatever number of units the context offers, which keeps the
// index within the three bits of the bump target field and the source codes 4 to 11.
bool TextureUnitEnum(int32_t v, uint32_t* unit) {
    if (v < int32_t(GL_TEXTURE0) || v > int32_t(GL_TEXTURE7)) return false;
    *unit = uint32_t(v) - GL_TEXTURE0;
    return true;
}

// Unit enums are tried first since they are computed, not listed; GL_TEXTURE3 gives 7. GL_FOG as
// an RGB source falls through to the table, is not found there, and is refused.
bool SourceCode(int32_t v, bool alpha, uint8_t* code) {
    uint32_t unit = 0;
    if (TextureUnitEnum(v, &unit)) {
        *code = uint8_t(4 + unit);
        return true;
    }
    if (alpha && v == GL_FOG) {
        *code = 14;
        return true;
    }
    return Find(kSources, v, code);
}

// Only exactly 1, 2 and 4 are legal scales, with codes 1, 2 and 3; code 0 is never written here.
bool ScaleCode(float v, uint8_t* code) {
    if (v == 1.0f) *code = 1;
    else if (v == 2.0f) *code = 2;
    else if (v == 4.0f) *code = 3;
    else return false;
    return true;
}

// Looks at RGB sources alone, because SetEnv takes this enum for no alpha source.
bool RoutesSecondary(const EnvRecord& e) {
    return std::find(std::begin(e.sourceRgb), std::end(e.sourceRgb), GL_SECONDARY_COLOR_KVLX) != std::end(e.sourceRgb);
}

// Keeps the colour in three forms: packed, scaled to the context's colour ranges, and as given for
// queries. A change to the ranges or to the clamping has to keep the first two in step.
void SetColor(GLContext* c, EnvRecord& e, const Arg& a) {
    float scaled[4];
    if (a.i) swScaleClampColorInt(c, scaled, a.i);
    else swScaleClampColor(c, scaled, a.f);
    float unit[4];
    swUnscaleColor(c, unit, scaled);
    e.colorPacked = texPackColor(unit);
    for (int k = 0; k < 4; ++k) e.color[k] = unit[k] * c->gl.conv.colorRange[k];
    // The query answers the value given, not one that went through the
    // colour buffer's ranges and back (which moves it by a rounding).
    for (int k = 0; k < 4; ++k) e.colorGiven[k] = std::clamp(a.i ? swIntToColor(a.i[k]) : a.f[k], 0.0f, 1.0f);
    e.colorSet = 1;
    gcMarkGroup(c, VALIDATE_TEXTURE_ENV);
    // A fragment program may read the environment colour as a constant, so with programs enabled
    // that copy has to be marked stale too.
    if (c->gl.en.enableFlags2 & kEnable2FragmentProgram) {
        gcMarkGroup(c, VALIDATE_FRAGMENT_PROGRAM);
        c->validation.sub.fragmentConstantsDirty |= kFragmentConstantEnvColor;
    }
}

// Applies one parameter to the record and, where a field exists, to the unit's state words.
// Returns 0 or the GL error to raise. Values are checked before anything is stored, so a refused
// one leaves both the record and the words unchanged.
GLenum SetEnv(GLContext* c, uint32_t unit, EnvRecord& e, GLenum pname, const Arg& a) {
    uint32_t* words = c->textures.stateWords[unit];
    uint8_t code = 0;
    // Enums sent through the float entry arrive as floats and are truncated back to integers here.
    const int32_t v = a.Int();
    switch (pname) {
    case GL_TEXTURE_ENV_MODE:
        if (!Find(kModes, v, &code)) return GL_INVALID_ENUM;
        e.mode = GLenum(v);
        Put(words, kModeField, code);
        return 0;
    case GL_TEXTURE_ENV_COLOR: SetColor(c, e, a); return 0;
    case GL_TEXTURE_LOD_BIAS: {
        const float limit = c->limits.maxLodBias;
        // An out-of-range bias is clamped, not refused: with a limit of 4, -10 is kept as -4. It
        // has no field in the state words, so the back end hears of it through its own hook.
        e.lodBias = std::clamp(a.Float(), -limit, limit);
        if (c->backend.setLodBias) c->backend.setLodBias(c, &e);
        return 0;
    }
    case GL_COMBINE_RGB:
        if (!Find(kCombineRgb, v, &code)) return GL_INVALID_ENUM;
        e.combineRgb = GLenum(v);
        Put(words, kCombineRgbField, code);
        return 0;
    case GL_COMBINE_ALPHA:
        if (!Find(kCombineAlpha, v, &code)) return GL_INVALID_ENUM;
        e.combineAlpha = GLenum(v);
        Put(words, kCombineAlphaField, code);
        return 0;
    case GL_RGB_SCALE:
    case GL_ALPHA_SCALE: {
        // Read as a float so that 1.5 is refused; truncated to an integer it would pass as 1.
        const float s = a.Float();
        if (!ScaleCode(s, &code)) return GL_INVALID_VALUE;
        (pname == GL_RGB_SCALE ? e.rgbScale : e.alphaScale) = s;
        Put(words, pname == GL_RGB_SCALE ? kRgbScaleField : kAlphaScaleField, code);
        return 0;
    }
    case GL_SOURCE0_RGB:
    case GL_SOURCE1_RGB:
    case GL_SOURCE2_RGB: {
        // The three source enums are consecutive, so the difference is the argument index 0 to 2.
        // The alpha sources and the operands below use the same step.
        const uint32_t k = pname - GL_SOURCE0_RGB;
        if (v == int32_t(GL_SECONDARY_COLOR_KVLX)) {
            // No code: the field keeps the one it had.
            e.sourceRgb[k] = GL_SECONDARY_COLOR_KVLX;
            // This source is signalled by an enable flag in place of a code, and lighting is
            // revalidated because of it. TexEnv takes the flag back once no unit uses the source.
            c->gl.en.enableFlags2 |= kEnable2TextureEnv;
            gcMarkGroup(c, VALIDATE_LIGHTING);
            return 0;
        }
        if (!SourceCode(v, false, &code)) return GL_INVALID_ENUM;
        e.sourceRgb[k] = GLenum(v);
        Put(words, kSourceRgbFields[k], code);
        return 0;
    }
    case GL_SOURCE0_ALPHA:
    case GL_SOURCE1_ALPHA:
    case GL_SOURCE2_ALPHA: {
        const uint32_t k = pname - GL_SOURCE0_ALPHA;
        if (!SourceCode(v, true, &code)) return GL_INVALID_ENUM;
        e.sourceAlpha[k] = GLenum(v);
        Put(words, kSourceAlphaFields[k], code);
        return 0;
    }
    case GL_OPERAND0_RGB:
    case GL_OPERAND1_RGB:
    case GL_OPERAND2_RGB: {
        const uint32_t k = pname - GL_OPERAND0_RGB;
        if (!Find(kOperandsRgb, v, &code)) return GL_INVALID_ENUM;
        e.operandRgb[k] = GLenum(v);
        Put(words, kOperandRgbFields[k], code);
        return 0;
    }
    case GL_OPERAND0_ALPHA:
    case GL_OPERAND1_ALPHA:
    case GL_OPERAND2_ALPHA: {
        const uint32_t k = pname - GL_OPERAND0_ALPHA;
        if (!Find(kOperandsAlpha, v, &code)) return GL_INVALID_ENUM;
        e.operandAlpha[k] = GLenum(v);
        Put(words, kOperandAlphaFields[k], code);
        return 0;
    }
    case GL_TEXTURE_OUTPUT_RGB_KVLX:
    case GL_TEXTURE_OUTPUT_ALPHA_KVLX: {
        uint32_t target = 0;
        // Zero is accepted besides the unit enums. The parsed unit is not used: the record keeps
        // the enum and the state words have no field for it.
        if (v != 0 && !TextureUnitEnum(v, &target)) return GL_INVALID_ENUM;
        (pname == GL_TEXTURE_OUTPUT_RGB_KVLX ? e.outputRgb : e.outputAlpha) = GLenum(v);
        return 0;
    }
    case GL_BUMP_TARGET_KVL: {
        uint32_t target = 0;
        if (!TextureUnitEnum(v, &target)) return GL_INVALID_ENUM;
        e.bumpTarget = GLenum(v);
        // The field holds the plain unit index, so GL_TEXTURE5 is stored as 5.
        Put(words, kBumpTargetField, target);
        return 0;
    }
    case GL_COORD_REPLACE: {
        // Any nonzero value turns it on. The float is compared directly because truncation would
        // make 0.5 count as off.
        const bool on = a.i ? a.i[0] != 0 : a.f[0] != 0.0f;
        e.coordReplace = on;
        uint32_t& mask = c->textures.coordReplaceMask;
        // One bit per unit mirrors the records' flags; unit 2 sets or clears 0x4 and leaves the
        // other units' bits.
        mask = on ? mask | (1u << unit) : mask & ~(1u << unit);
        return 0;
    }
    default: return GL_INVALID_ENUM;
    }
}

// Which pnames a target takes.
bool TargetTakes(GLenum target, GLenum pname) {
    // GL_TEXTURE_ENV lets every pname through, and SetEnv's default case refuses the ones it does
    // not know.
    switch (target) {
    case GL_TEXTURE_ENV: return true;
    case GL_TEXTURE_FILTER_CONTROL: return pname == GL_TEXTURE_LOD_BIAS;
    case GL_POINT_SPRITE: return pname == GL_COORD_REPLACE;
    default: return false;
    }
}

// Common path of the four setters. `scalar` marks the forms that carry one value: the colour needs
// four, and reading them through the address of a single parameter would run past it.
void TexEnv(GLenum target, GLenum pname, const Arg& a, bool scalar) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (!TargetTakes(target, pname) || (scalar && pname == GL_TEXTURE_ENV_COLOR)) {
        gcSetError(GL_INVALID_ENUM);
        return;
    }
    const uint32_t u = texActiveUnit(c);
    EnvRecord& e = c->textures.units[u].env[0];
    if (const GLenum error = SetEnv(c, u, e, pname, a)) {
        gcSetError(error);
        return;
    }
    texMarkUnitParameters(c, u);
    // The call may have replaced the last secondary colour source, so the units are searched
    // again. If units 0 and 3 both use it, changing unit 0 leaves the flag on; changing unit 3 as
    // well clears it and has lighting revalidated.
    if (c->gl.en.enableFlags2 & kEnable2TextureEnv) {
        const uint32_t units = std::min(c->limits.maxTextureUnits, kGcMaxTextureUnits);
        bool any = false;
        for (uint32_t k = 0; k < units && !any; ++k) any = RoutesSecondary(c->textures.units[k].env[0]);
        if (!any) {
            c->gl.en.enableFlags2 &= ~kEnable2TextureEnv;
            gcMarkGroup(c, VALIDATE_LIGHTING);
        }
    }
}

// Exactly one of f and i is non-null. Integers are converted as colour components are, not as
// plain numbers, which is why the query below hands the matrix over as QUERY_NORMALIZED.
void TexBump(GLenum pname, const GLfloat* f, const GLint* i) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (pname != GL_BUMP_ROT_MATRIX_KVL) {
        gcSetError(GL_INVALID_ENUM);
        return;
    }
    float* m = c->textures.units[texActiveUnit(c)].bumpMatrix;
    for (int k = 0; k < 4; ++k) m[k] = i ? swIntToColor(i[k]) : f[k];
    gcMarkGeneralChange(c);
}

void GetTexBump(GLenum pname, void* out, QueryType type) {
    GLContext* c = gcStateContext();
    if (!c) return;
    const float* m = c->textures.units[texActiveUnit(c)].bumpMatrix;
    // Sized for the longest answer, the unit list, whose count is held to kGcMaxTextureUnits
    // before it is filled.
    int32_t ints[kGcMaxTextureUnits];
    switch (pname) {
    case GL_BUMP_ROT_MATRIX_KVL: gcConvertQueryValues(c, QUERY_NORMALIZED, m, type, out, 4); return;
    case GL_BUMP_ROT_MATRIX_SIZE_KVL: ints[0] = 4; gcConvertQueryValues(c, QUERY_INT, ints, type, out, 1); return;
    case GL_BUMP_NUM_TEX_UNITS_KVL:
        ints[0] = int32_t(c->limits.maxBumpUnits);
        gcConvertQueryValues(c, QUERY_INT, ints, type, out, 1);
        return;
    case GL_BUMP_TEX_UNITS_KVL: {
        // The bump units are the last units of the chip: all eight of a
        // board that bumps on every unit, the third of a three-unit one.
        const uint32_t units = std::min(c->limits.maxTextureUnits, kGcMaxTextureUnits);
        const uint32_t n = std::min(c->limits.maxBumpUnits, units);
        // With eight units of which two bump, the list is GL_TEXTURE6 and GL_TEXTURE7. Taking the
        // smaller count above keeps units - n from wrapping below zero.
        for (uint32_t k = 0; k < n; ++k) ints[k] = int32_t(GL_TEXTURE0 + units - n + k);
        gcConvertQueryValues(c, QUERY_INT, ints, type, out, n);
        return;
    }
    default: gcSetError(GL_INVALID_ENUM);
    }
}

}  // namespace

void texTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
    TexEnv(target, pname, Arg{params, nullptr}, false);
}
void texTexEnviv(GLenum target, GLenum pname, const GLint* params) {
    TexEnv(target, pname, Arg{nullptr, params}, false);
}
// The address of the parameter itself serves as a one-element array, valid until the call returns,
// so TexEnv must not keep the pointer.
void texTexEnvf(GLenum target, GLenum pname, GLfloat param) { TexEnv(target, pname, Arg{&param, nullptr}, true); }
void texTexEnvi(GLenum target, GLenum pname, GLint param) { TexEnv(target, pname, Arg{nullptr, &param}, true); }
void texTexBumpParameterfv(GLenum pname, const GLfloat* params) { TexBump(pname, params, nullptr); }
void texTexBumpParameteriv(GLenum pname, const GLint* params) { TexBump(pname, nullptr, params); }
void texGetTexBumpParameterfv(GLenum pname, GLfloat* params) { GetTexBump(pname, params, kQueryTypeFloat); }
void texGetTexBumpParameteriv(GLenum pname, GLint* params) { GetTexBump(pname, params, kQueryTypeInt); }
