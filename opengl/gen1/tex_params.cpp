/*
 * Turns GL texture parameters and texture environments into the chip's register words. The
 * parameter procs edit words kept with each texture object, except the LOD bias, which is kept per
 * unit in the backend. Deriving a unit then copies the bound texture's words into the register
 * shadow, adds the two combine words (looked up for the fixed modes, built argument by argument
 * for GL_COMBINE) and marks the unit dirty. A changed parameter therefore reaches the shadow only
 * when its unit is derived again. Validation writes a unit's control word from the shadow into the
 * command buffer, so it has to follow the derivation.
 */
#include "opengl/gen1/tex_params.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "opengl/core/enables.h"
#include "opengl/core/matrix_math.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/tex_storage.h"
#include "opengl/hw/backend.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/texture_params.h"
#include "opengl/textures/textures.h"

namespace {

using namespace gen1texctl;

// Bounds the loops and index checks over units; the shadow arrays and the fixed-mode table are
// indexed by the same number.
constexpr uint32_t kUnits = 3;
// enableControl: a unit's enable and its mipmapping form; the bump
// environment's bit and target unit.
constexpr uint32_t kUnitEnable = 0x10;
// Both this bit and the enable are shifted left by the unit number: unit 2 uses 0x40 for its
// enable and 0x4000 for mipmapping.
constexpr uint32_t kUnitMipmap = 0x1000;
constexpr uint32_t kBumpEnable = 0x4000000u;
constexpr uint32_t kBumpUnitShift = 27;
// Covers the two-bit target unit in bits 27 and 28, so that an old target is cleared before a new
// one is or'ed in.
constexpr uint32_t kBumpUnitMask = 3u << 27;
// Environment values the GL headers name only as extensions of other vendors.
constexpr GLenum kCombineModulateAdd = 0x8744;
constexpr GLenum kCombineModulateSignedAdd = 0x8745;
constexpr GLenum kCombineModulateSubtract = 0x8746;
constexpr GLenum kCombineDot3Ext = 0x8740;
constexpr GLenum kCombineDot3RgbaExt = 0x8741;
constexpr GLenum kCombineBump = 0x877B;
constexpr GLenum kSourceZeroAlpha = 0x8747;
constexpr GLenum kSourceFogAlpha = 0x0B60;
constexpr GLenum kFormatIntensityAlt = 0x8779;

// A reference taken from here writes straight into the texture's own words; the register shadow is
// untouched until a unit is derived.
uint32_t* Words(TexObject* t) { return gen1TexHw(t)->words; }

void SetField(uint32_t& word, uint32_t shift, uint32_t bits, uint32_t value) {
    // The value is masked as well as the old field, so an oversized one loses its high bits
    // instead of spilling into a neighbour: shift 4, 3 bits and value 9 store 1. `bits` must stay
    // below 32 for the shift to be defined.
    const uint32_t mask = ((1u << bits) - 1) << shift;
    word = (word & ~mask) | ((value << shift) & mask);
}

// Wraps: every wrap proc leaves bit 31 as its own mode says.
void SetWrap(TexObject* t, uint32_t shift, GLenum mode) {
    uint32_t& control = Words(t)[gen1tex::kControl];
    SetField(control, shift, 3, gen1TexWrapCode(mode));
    control = mode == GL_CLAMP_TO_BORDER ? control | kBorderWrap : control & ~kBorderWrap;
}

// A 3D texture never takes the anisotropic codes. Others do when the texture asks for it or the
// context option forces it; with a null context only the texture's own setting counts.
bool Anisotropic(const GLContext* c, const TexObject* t) {
    if (t->targetKind == int32_t(kTexTarget3D)) return false;
    return t->params.maxAnisotropyLog2 != 0 || (c && c->options.anisotropyEnabled);
}

// The layout of a combine word by function: the field (0: bits 0-4, 1:
// 5-9, 2: 10-14 of the colour word; 4-bit fields in the alpha word) each
// argument takes, -1 for none, and the fixed bits. The invert bit of field
// f is 15 + f.
struct CombineLayout {
    // The key LayoutOf searches for; each function has a single row.
    GLenum function;
    // Indexed by argument number, giving the field: {1, 0, 2} for GL_INTERPOLATE puts argument 0
    // in field 1, argument 1 in field 0 and argument 2 in field 2.
    int8_t field[3];
    uint32_t fixed;
    // Marks functions that exist in the colour word only. The bump row is marked too, which keeps
    // it out of the alpha word, and the translator excludes it again where it adds the dot
    // product's scale bit.
    bool dot3;
};
// A field no argument takes stays at code 0, which reads as zero. The add and subtract rows set
// bit 16, the invert bit of their unused field 1, so that field reads as one, just as GL_ONE is
// encoded. Changing a field order here means checking that bit as well.
constexpr CombineLayout kLayouts[] = {
    {GL_REPLACE, {2, -1, -1}, 0, false},
    {GL_MODULATE, {0, 1, -1}, 0, false},
    {GL_ADD, {0, 2, -1}, 1u << 16, false},
    {GL_ADD_SIGNED, {0, 2, -1}, 1u << 16 | 1u << 19, false},
    {GL_SUBTRACT, {0, 2, -1}, 1u << 16 | 1u << 18, false},
    {GL_INTERPOLATE, {1, 0, 2}, 1u << 18 | 1u << 19, false},
    {GL_DOT3_RGB, {0, 1, -1}, 1u << 20, true},
    {GL_DOT3_RGBA, {0, 1, -1}, 1u << 20, true},
    {kCombineDot3Ext, {0, 1, -1}, 1u << 20, true},
    {kCombineDot3RgbaExt, {0, 1, -1}, 1u << 20, true},
    {kCombineModulateAdd, {0, 2, 1}, 0, false},
    {kCombineModulateSignedAdd, {0, 2, 1}, 1u << 19, false},
    {kCombineModulateSubtract, {0, 2, 1}, 1u << 18, false},
    {kCombineBump, {-1, -1, -1}, 1u << 11, true},
};

// Null for an unknown function, and for a colour-only function asked for as alpha; BuildWord turns
// null into a word without arguments.
const CombineLayout* LayoutOf(GLenum function, bool alpha) {
    for (const CombineLayout& l : kLayouts)
        if (l.function == function) return alpha && l.dot3 ? nullptr : &l;
    return nullptr;
}

bool RgbaDot3(GLenum function) { return function == GL_DOT3_RGBA || function == kCombineDot3RgbaExt; }

uint32_t ScaleBits(float scale) {
    // Exact comparison is enough because only 2 and 4 have a bit; every other scale is treated as
    // 1.
    if (scale == 4.0f) return 1u << 22;
    if (scale == 2.0f) return 1u << 21;
    return 0;
}

uint32_t OutputBits(GLenum output) {
    // Bit 23 is set whatever the output, as it is in every entry of the fixed-mode table. An
    // output other than the three textures adds nothing to it.
    uint32_t bits = 0x800000;
    if (output == GL_TEXTURE0) bits |= 0x1000000;
    else if (output == GL_TEXTURE1) bits |= 0x2000000;
    else if (output == GL_TEXTURE2) bits |= 0x4000000;
    return bits;
}

using ArgProc = void (*)(GLenum source, GLenum operand, uint32_t unit, uint32_t* code, uint32_t* invert);

// One combine word: arguments into their fields by the layout. An operand
// the translators do not know leaves the code of the argument before it.
uint32_t BuildWord(const CombineLayout* layout, const GLenum* sources, const GLenum* operands, uint32_t unit,
                   ArgProc arg, uint32_t fieldBits, const GLenum* knownOperands, size_t knownCount) {
    // Without a layout the word holds no argument or fixed bits; the caller still adds scale and
    // output bits to it.
    if (!layout) return 0;
    uint32_t word = layout->fixed;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        if (layout->field[i] < 0) continue;
        // Only the code carries over from the previous argument. The invert flag starts at 0 each
        // time, so an unknown operand never inherits an inversion.
        uint32_t code = previous, invert = 0;
        const bool known = std::find(knownOperands, knownOperands + knownCount, operands[i]) != knownOperands + knownCount;
        if (known) arg(sources[i], operands[i], unit, &code, &invert);
        previous = code;
        const uint32_t f = uint32_t(layout->field[i]);
        // Example for GL_MODULATE on unit 0 with GL_PREVIOUS and GL_TEXTURE, both GL_SRC_COLOR:
        // code 2 goes to bits 0-4 and code 10 to bits 5-9, giving 0x142. With the output bit that
        // is 0x800142, the table's fixed GL_MODULATE entry for RGB.
        word |= (code & ((1u << fieldBits) - 1)) << (f * fieldBits);
        if (invert) word |= 1u << (15 + f);
    }
    return word;
}

// The colour word can take either the colour or the alpha of a source; the alpha word below takes
// alpha only.
constexpr GLenum kColorOperands[] = {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
constexpr GLenum kAlphaOperands[] = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};

// The base-format column of the fixed-mode tables; -1 for none.
int32_t FormatColumn(GLenum format) {
    // The column order must match hwTexEnvCombineTable. The 0 that BaseFormat returns for a
    // missing level matches no case and ends as -1.
    switch (format) {
    case GL_ALPHA: return 0;
    case GL_RGB: return 1;
    case GL_RGBA: return 2;
    case GL_LUMINANCE: return 3;
    case GL_LUMINANCE_ALPHA: return 4;
    case GL_INTENSITY:
    case kFormatIntensityAlt: return 5;
    default: return -1;
    }
}

// Gives the colour row; the alpha row of the same mode lies five further down. GL_COMBINE has no
// row because DeriveUnit handles it before the lookup.
int32_t ModeRow(GLenum mode) {
    switch (mode) {
    case GL_MODULATE: return 0;
    case GL_DECAL: return 1;
    case GL_BLEND: return 2;
    case GL_REPLACE: return 3;
    case GL_ADD: return 4;
    default: return -1;
    }
}

// The base format the chip samples: the base level's.
GLenum BaseFormat(const TexObject* t) {
    const int32_t base = t->params.baseLevel;
    // A level count of 0 is treated as 1, so level 0 may still be looked at; the null check then
    // settles whether it exists. The order matters, since the index must be in range before
    // `levels` is read.
    if (!t->levels || base < 0 || base >= 12 || base >= std::max(t->levelCount, 1) || !t->levels[base]) return 0;
    return t->levels[base]->baseFormat;
}

TexObject* UnitTexture(GLContext* c, uint32_t u) {
    // The unit number is checked first because it indexes the enables. A unit with no texture
    // target enabled counts as having no texture, even if one is bound.
    if (u >= kUnits || !(c->gl.en.textureEnables[u] & kTexEnableTargets)) return nullptr;
    return c->textures.current[u];
}

void DeriveUnit(GLContext* c, uint32_t u) {
    Gen1Backend* b = gen1Backend(c);
    RegisterShadow& s = b->shadow;
    TexObject* t = UnitTexture(c, u);
    // Marked before the texture check, so that switching a unit off is recorded as a change too.
    b->registerDirty |= gen1dirty::kUnit0 << u;
    if (!t) {
        // Only the enable and mipmap bits go; the unit's other shadow words keep their last values
        // and are refilled when a texture is derived again.
        s.enableControl &= ~((kUnitEnable | kUnitMipmap) << u);
        return;
    }
    const uint32_t* w = gen1TexHw(t)->words;
    const EnvRecord& e = c->textures.units[u].env[0];
    // The six words of a unit are base offset, format, control, colour combine, alpha combine and
    // environment colour, in that order; gen1ValidateTextureUnit counts on control being word 2.
    s.unit[u][0] = w[gen1tex::kBaseOffset];
    s.unit[u][1] = w[gen1tex::kBaseFormat];
    s.unit[u][2] = w[gen1tex::kControl];
    if (e.mode == GL_COMBINE) {
        // Stores words 3 and 4 itself, and sets up the bump state when the function asks for it.
        gen1TranslateTexEnvCombine(c, u);
    } else {
        const int32_t row = ModeRow(e.mode), column = FormatColumn(BaseFormat(t));
        // Example for unit 1, GL_REPLACE and GL_RGB: row 3, column 1 gives 0x803000, code 12
        // (texture 1 colour) in field 2. Alpha row 8 gives 0x800100, code 1 (previous alpha) in
        // field 2, since an RGB texture has no alpha to replace with. An unknown mode or format
        // gives zero words.
        s.unit[u][3] = row >= 0 && column >= 0 ? hwTexEnvCombineTable[u][row][column] : 0;
        s.unit[u][4] = row >= 0 && column >= 0 ? hwTexEnvCombineTable[u][row + 5][column] : 0;
    }
    s.unit[u][5] = e.colorPacked;
    // The bias belongs to the unit and not to the texture, so it comes from the code
    // gen1TexSetLodBias left in the backend.
    s.unitLod[u] = b->lodBiasCode[u];
    s.unitBorder[u] = w[gen1tex::kBorder];
    s.enableControl |= kUnitEnable << u;
    // Written both ways, since the bit may still be set from the texture that was on this unit
    // before.
    if (texIsMipmapFilter(t->params.minFilter)) s.enableControl |= kUnitMipmap << u;
    else s.enableControl &= ~(kUnitMipmap << u);
    if (t->targetKind == int32_t(kTexTargetCube)) {
        // The first face is the base; the other five follow in the unit's
        // five further words.
        s.cubeFace[u][0] = w[gen1tex::kFormatFields];
        s.cubeFace[u][1] = w[gen1tex::kFaceOffset + 1];
        // These are the texture's face words from kFaceOffset + 2 to kFaceOffset + 6; the one at
        // kFaceOffset + 1 has just gone into the second cube word.
        for (uint32_t f = 0; f < 5; ++f) s.unitExtra[u][f] = w[gen1tex::kFaceOffset + 2 + f];
        b->registerDirty |= (gen1dirty::kCubeFace0 | gen1dirty::kUnitExtra0) << u;
    }
}

}  // namespace

// Fixed-mode combine words, one table per unit: rows GL_MODULATE, GL_DECAL,
// GL_BLEND, GL_REPLACE, GL_ADD for colour, then the same for alpha; columns
// by base format.
const uint32_t hwTexEnvCombineTable[3][10][6] = {
    {
        {0x800800, 0x800142, 0x800142, 0x800142, 0x800142, 0x800142},
        {0x800800, 0x802800, 0x8C2D42, 0x800800, 0x800800, 0x800800},
        {0x800800, 0x8C2902, 0x8C2902, 0x8C2902, 0x8C2902, 0x8C2902},
        {0x800800, 0x802800, 0x802800, 0x802800, 0x802800, 0x802800},
        {0x800800, 0x812802, 0x812802, 0x812802, 0x812802, 0x812802},
        {0x800051, 0x800100, 0x800051, 0x800100, 0x800051, 0x800051},
        {0x800100, 0x800100, 0x800100, 0x800100, 0x800100, 0x800100},
        {0x800051, 0x800100, 0x800051, 0x800100, 0x800051, 0x8C0541},
        {0x800500, 0x800100, 0x800500, 0x800100, 0x800500, 0x800500},
        {0x800051, 0x800100, 0x800051, 0x800100, 0x800051, 0x810501},
    },
    {
        {0x800800, 0x800182, 0x800182, 0x800182, 0x800182, 0x800182},
        {0x800800, 0x803000, 0x8C3582, 0x800800, 0x800800, 0x800800},
        {0x800800, 0x8C3102, 0x8C3102, 0x8C3102, 0x8C3102, 0x8C3102},
        {0x800800, 0x803000, 0x803000, 0x803000, 0x803000, 0x803000},
        {0x800800, 0x813002, 0x813002, 0x813002, 0x813002, 0x813002},
        {0x800061, 0x800100, 0x800061, 0x800100, 0x800061, 0x800061},
        {0x800100, 0x800100, 0x800100, 0x800100, 0x800100, 0x800100},
        {0x800061, 0x800100, 0x800061, 0x800100, 0x800061, 0x8C0641},
        {0x800600, 0x800100, 0x800600, 0x800100, 0x800600, 0x800600},
        {0x800061, 0x800100, 0x800061, 0x800100, 0x800061, 0x810601},
    },
    {
        {0x800800, 0x8001C2, 0x8001C2, 0x8001C2, 0x8001C2, 0x8001C2},
        {0x800800, 0x803800, 0x8C3DC2, 0x800800, 0x800800, 0x800800},
        {0x800800, 0x8C3902, 0x8C3902, 0x8C3902, 0x8C3902, 0x8C3902},
        {0x800800, 0x803800, 0x803800, 0x803800, 0x803800, 0x803800},
        {0x800800, 0x813802, 0x813802, 0x813802, 0x813802, 0x813802},
        {0x800071, 0x800100, 0x800071, 0x800100, 0x800071, 0x800071},
        {0x800100, 0x800100, 0x800100, 0x800100, 0x800100, 0x800100},
        {0x800071, 0x800100, 0x800071, 0x800100, 0x800071, 0x8C0741},
        {0x800700, 0x800100, 0x800700, 0x800100, 0x800700, 0x800700},
        {0x800071, 0x800100, 0x800071, 0x800100, 0x800071, 0x810701},
    },
};

// The result fits the three-bit wrap field. GL_CLAMP and GL_CLAMP_TO_BORDER share code 6 and are
// told apart by the border bit in the control word, which the wrap procs set. An unknown mode is
// also encoded as 6.
uint32_t gen1TexWrapCode(GLenum mode) {
    switch (mode) {
    case GL_REPEAT: return 0;
    case 0x8370: return 1;  // mirrored repeat
    case GL_CLAMP_TO_EDGE: return 2;
    case 0x6081:
    case 0x8743: return 3;
    case 0x6080:
    case 0x8742: return 7;
    default: return 6;  // GL_CLAMP, GL_CLAMP_TO_BORDER
    }
}

uint32_t gen1TexMinFilterCode(GLenum filter, bool anisotropic) {
    struct Row {
        GLenum filter;
        uint32_t plain, anisotropic;
    };
    // The anisotropic codes make no difference between nearest and linear mipmap selection:
    // GL_LINEAR_MIPMAP_NEAREST and GL_LINEAR_MIPMAP_LINEAR are 3 and 7 when plain, but both are 11
    // with anisotropy.
    constexpr Row kRows[] = {
        {GL_NEAREST, 0, 8},
        {GL_LINEAR, 1, 9},
        {GL_NEAREST_MIPMAP_NEAREST, 2, 10},
        {GL_LINEAR_MIPMAP_NEAREST, 3, 11},
        {GL_NEAREST_MIPMAP_LINEAR, 6, 10},
        {GL_LINEAR_MIPMAP_LINEAR, 7, 11},
    };
    for (const Row& r : kRows)
        if (r.filter == filter) return anisotropic ? r.anisotropic : r.plain;
    // An unknown filter gets the plain GL_NEAREST code, even when anisotropy is on.
    return 0;
}

uint32_t gen1TexLodBiasCode(float x) {
    // A bias that is no number counts as none.
    if (std::isnan(x)) x = 0.0f;
    // The result is a signed eight-bit number, and 129 stands for -127. Without this limit a bias
    // of 1.0 would come out as 128, which reads as a negative value in eight bits.
    if (x >= 1.0f) return 127;
    if (x <= -1.0f) return 129;
    // Truncation is toward zero after adding one: 0.5 gives 64.5 and so 64, while -0.5 gives
    // -62.5, then -62, stored as 194.
    return uint32_t(int32_t(std::trunc(x * 127.0f + 1.0f))) & 0xFF;
}

void gen1TexSetMinFilter(GLContext* context, TexObject* texture, GLenum mode) {
    uint32_t& control = Words(texture)[gen1tex::kControl];
    // Both the filter code and the degree depend on the anisotropy settings, so this proc has to
    // run again when they change, not only when the filter does.
    const bool anisotropic = Anisotropic(context, texture);
    uint32_t code = gen1TexMinFilterCode(mode, anisotropic);
    // A cube map samples no chain: the texel filter of the mode alone.
    if (texture->targetKind == int32_t(kTexTargetCube)) code = (anisotropic ? 8 : 0) | (mode & 1);
    // For a cube map the code rests on the low bit of the GL enum, which is 0 for nearest texels
    // and 1 for linear ones: GL_LINEAR_MIPMAP_LINEAR (0x2703) gives 1, or 9 with anisotropy.
    SetField(control, kMinShift, 4, code);
    uint32_t degree = uint32_t(std::max(texture->params.maxAnisotropyLog2, 0));
    // The texture's own degree wins; the option fills in only when the texture has none. A maximum
    // of 8 becomes degree 3. The test against 1.0 keeps zero and negative values away from the
    // logarithm.
    if (degree == 0 && context && context->options.anisotropyEnabled && context->options.maxAnisotropy >= 1.0f)
        degree = uint32_t(gcFloorLog2(uint32_t(context->options.maxAnisotropy)));
    SetField(control, kAnisotropyShift, 3, degree);
}

void gen1TexSetMagFilter(GLContext*, TexObject* texture, GLenum mode) {
    uint32_t& control = Words(texture)[gen1tex::kControl];
    // Anything but GL_LINEAR selects nearest.
    control = mode == GL_LINEAR ? control | kMagLinear : control & ~kMagLinear;
}

void gen1TexSetWrapS(TexObject* texture, GLenum mode) { SetWrap(texture, kWrapSShift, mode); }
void gen1TexSetWrapT(TexObject* texture, GLenum mode) { SetWrap(texture, kWrapTShift, mode); }

void gen1TexSetWrapR(TexObject* texture, GLenum mode) {
    uint32_t* w = Words(texture);
    // The R code has a word to itself and replaces it whole, while its border flag still goes into
    // the control word shared with S and T.
    w[gen1tex::kWrapR] = gen1TexWrapCode(mode);
    w[gen1tex::kControl] = mode == GL_CLAMP_TO_BORDER ? w[gen1tex::kControl] | kBorderWrap
                                                       : w[gen1tex::kControl] & ~kBorderWrap;
}

void gen1TexSetBorderColor(uint32_t packed, TexObject* texture) {
    const int32_t base = texture->params.baseLevel;
    // Without a usable base level the old border word stays, so the colour must be set again once
    // that level is defined.
    if (!texture->levels || base < 0 || base >= 12 || base >= std::max(texture->levelCount, 1)) return;
    const TexLevel* r = texture->levels[base];
    if (!r || !r->format) return;
    const uint32_t a = packed & 0xFF000000u, red = (packed >> 16) & 0xFF;
    // Formats without separate colour channels take red as their single value, repeated in all
    // three colour bytes.
    const uint32_t grey = red << 16 | red << 8 | red;
    uint32_t word = packed;
    // The border has to look like a texel of the base level's format. With 0x80402010 packed, red
    // is 0x40 and the cases give 0xFF404040 for 0, 0x80000000 for 1, 0x40404040 for 2, 0x80404040
    // for 3, 0xFF402010 for the group from 4, and 0x00402000 for 14. Other formats keep the packed
    // colour.
    switch (r->formatId) {
    case 0: word = 0xFF000000u | grey; break;
    case 1: word = a; break;
    case 2: word = red << 24 | grey; break;
    case 3: word = a | grey; break;
    case 4:
    case 8:
    case 10:
    case 11: word = packed | 0xFF000000u; break;
    case 14: word = packed & 0x00FFFF00u; break;
    default: break;
    }
    Words(texture)[gen1tex::kBorder] = word;
}

void gen1TexSetLodBias(GLContext* context, EnvRecord* record) {
    for (uint32_t u = 0; u < kUnits; ++u) {
        // The unit is found by the address of its record, so a record that is not the first
        // environment of one of the three units changes nothing.
        if (&context->textures.units[u].env[0] != record) continue;
        // The context's option is added before the conversion, so the sum is what gets limited to
        // the range from -1 to 1.
        gen1Backend(context)->lodBiasCode[u] = gen1TexLodBiasCode(context->options.lodBias + record->lodBias);
    }
}

void gen1TexResetParameters(GLContext* context, TexObject* texture) {
    uint32_t* w = Words(texture);
    const TexParameters& p = texture->params;
    // Cleared first because the procs below replace only their own bits. Doing this later would
    // wipe what they wrote.
    w[gen1tex::kControl] = 0;
    gen1TexSetMagFilter(context, texture, p.magFilter);
    gen1TexSetMinFilter(context, texture, p.minFilter);
    gen1TexSetWrapS(texture, p.wrapS);
    gen1TexSetWrapT(texture, p.wrapT);
    gen1TexSetWrapR(texture, p.wrapR);
    const DrawablePrivate* d = context ? context->drawable : nullptr;
    // The clear above removed this flag as well, so it is worked out again from the kind of the
    // current drawable's owner.
    if (d && d->owner && d->owner->dcKind == kDcPbuffer) w[gen1tex::kControl] |= kPbuffer;
    gen1TexSetLevelRange(texture);
}

void gen1ColorCombineArg(GLenum source, GLenum operand, uint32_t unit, uint32_t* code, uint32_t* invert) {
    const bool alpha = operand == GL_SRC_ALPHA || operand == GL_ONE_MINUS_SRC_ALPHA;
    const bool oneMinus = operand == GL_ONE_MINUS_SRC_COLOR || operand == GL_ONE_MINUS_SRC_ALPHA;
    // GL_TEXTURE means the unit's own texture, so it becomes the numbered name before the switch:
    // on unit 1 with GL_ONE_MINUS_SRC_ALPHA it ends as code 13, inverted.
    if (source == GL_TEXTURE) source = GL_TEXTURE0 + unit;
    uint32_t c = 0;
    uint32_t inv = oneMinus ? 1 : 0;
    switch (source) {
    // Codes come in pairs, the even one for a source's colour and the next odd one for its alpha.
    case GL_PREVIOUS: c = alpha ? 3 : 2; break;
    case GL_PRIMARY_COLOR: c = alpha ? 5 : 4; break;
    case kSourceZeroAlpha:
        c = alpha ? 0 : 6;
        // The alpha of this source reads as one: code 0 is zero, so the plain operand needs the
        // inversion and the one-minus operand does not.
        if (alpha) inv = operand == GL_SRC_ALPHA ? 1 : 0;
        break;
    case GL_CONSTANT: c = alpha ? 9 : 8; break;
    case GL_TEXTURE0: c = alpha ? 11 : 10; break;
    case GL_TEXTURE1: c = alpha ? 13 : 12; break;
    case GL_TEXTURE2: c = alpha ? 15 : 14; break;
    // One is encoded as zero inverted. Flipping the flag instead of setting it makes one-minus of
    // GL_ONE come out as zero.
    case GL_ONE: inv ^= 1; break;
    default: break;  // GL_ZERO
    }
    *code = c;
    *invert = inv;
}

void gen1AlphaCombineArg(GLenum source, GLenum operand, uint32_t unit, uint32_t* code, uint32_t* invert) {
    if (source == GL_TEXTURE) source = GL_TEXTURE0 + unit;
    uint32_t c = 0;
    // Alpha sources need no colour and alpha pairs, so their codes run from 1 to 7 and fit
    // four-bit fields. GL_ZERO and unknown sources stay at 0.
    uint32_t inv = operand == GL_ONE_MINUS_SRC_ALPHA ? 1 : 0;
    switch (source) {
    case GL_PREVIOUS: c = 1; break;
    case GL_PRIMARY_COLOR: c = 2; break;
    case kSourceFogAlpha: c = 3; break;
    case GL_CONSTANT: c = 4; break;
    case GL_TEXTURE0: c = 5; break;
    case GL_TEXTURE1: c = 6; break;
    case GL_TEXTURE2: c = 7; break;
    case GL_ONE: inv ^= 1; break;
    default: break;
    }
    *code = c;
    *invert = inv;
}

uint32_t gen1PackBumpMatrixRow(float x, float y) {
    // The chip's rows hold finite values only: anything else counts as 0.
    if (!std::isfinite(x)) x = 0.0f;
    if (!std::isfinite(y)) y = 0.0f;
    // Zero has no logarithm, so a row of two zeros gets a fixed word with empty mantissas.
    if (x == 0.0f && y == 0.0f) return 0x8000000;
    auto exponent = [](float v) { return v == 0.0f ? -8 : int32_t(std::ceil(std::log2(std::fabs(v)))); };
    // Both values share one exponent, that of the larger, and it is never below -8. A zero asks
    // for -8, so it does not influence the other value's exponent.
    int32_t e = std::max({exponent(x), exponent(y), -8});
    uint32_t mx = uint32_t(std::trunc(std::fabs(x) * std::ldexp(1.0f, 9 - e)));
    uint32_t my = uint32_t(std::trunc(std::fabs(y) * std::ldexp(1.0f, 9 - e)));
    // An exact power of two scales to 512, one more than nine bits hold, so both mantissas are
    // halved and the exponent goes up by one. For x = 1 and y = 0.5, 512 and 256 at exponent 0
    // become 256 and 128 at exponent 1.
    if ((mx | my) & 0x200) {
        e = (e + 1) & 31;
        mx = (mx >> 1) & 0xFFFF;
        my >>= 1;
    }
    const uint32_t sx = std::signbit(x) ? 1 : 0, sy = std::signbit(y) ? 1 : 0;
    // Each half holds a mantissa with its sign in bit 10, y low and x high, and the shared
    // exponent fills the top five bits. The row (1, 0.5) packs to 0x09000080, and (0.75, -0.25) to
    // 0x01800480.
    return my | sy << 10 | ((mx | (uint32_t(e) & 31) << 11 | sx << 10) << 16);
}

void gen1TranslateTexEnvCombine(GLContext* context, uint32_t u) {
    if (u >= kUnits) return;
    Gen1Backend* b = gen1Backend(context);
    RegisterShadow& s = b->shadow;
    // Cleared up front, so that an environment which no longer uses bump mapping leaves no old
    // enable or target behind.
    s.enableControl &= ~(kBumpEnable | kBumpUnitMask);
    const EnvRecord& e = context->textures.units[u].env[0];
    const CombineLayout* rgb = LayoutOf(e.combineRgb, false);
    const CombineLayout* alpha = LayoutOf(e.combineAlpha, true);
    uint32_t color = BuildWord(rgb, e.sourceRgb, e.operandRgb, u, &gen1ColorCombineArg, 5, kColorOperands,
                               std::size(kColorOperands));
    uint32_t alphaWord = BuildWord(alpha, e.sourceAlpha, e.operandAlpha, u, &gen1AlphaCombineArg, 4,
                                   kAlphaOperands, std::size(kAlphaOperands));
    // Bit 22 is also the bit ScaleBits gives for a scale of 4. GL's dot product has a factor of 4
    // in its definition, so the bit is added whatever scale the application chose.
    const bool dot3 = rgb && rgb->dot3 && e.combineRgb != kCombineBump;
    color |= ScaleBits(e.rgbScale) | (dot3 ? 1u << 22 : 0) | OutputBits(e.outputRgb);
    alphaWord |= ScaleBits(e.alphaScale) | OutputBits(e.outputAlpha);
    // The RGBA dot products write their result to alpha too. Bit 12 lies just above the three
    // four-bit argument fields, so it disturbs none of them.
    if (RgbaDot3(e.combineRgb)) alphaWord |= 1u << 22 | 1u << 12;
    // What the texture lacks reads as zero: an alpha texture has no colour,
    // a luminance texture no alpha (which reads as one).
    const TexObject* t = UnitTexture(context, u);
    if (t && BaseFormat(t) == GL_ALPHA) {
        for (uint32_t f = 0; f < 3; ++f) {
            const uint32_t code = (color >> (5 * f)) & 0x1F;
            // These are the colour codes of the three textures; the alpha codes 11, 13 and 15
            // stay. Only the code is zeroed, not the invert bit, so a one-minus operand still
            // gives one.
            if (code == 10 || code == 12 || code == 14) color &= ~(0x1Fu << (5 * f));
        }
    } else if (t && BaseFormat(t) == GL_LUMINANCE) {
        for (uint32_t f = 0; f < 3; ++f) {
            const uint32_t code = (alphaWord >> (4 * f)) & 0xF;
            // Code 0 with the invert bit of the field set is the encoding of one, the same as for
            // GL_ONE.
            if (code >= 5 && code <= 7) alphaWord = (alphaWord & ~(0xFu << (4 * f))) | 1u << (15 + f);
        }
    }
    if (e.combineRgb == kCombineBump) {
        // Any target other than texture 1 or 2 means unit 0. Target 2 together with the enable
        // gives 0x14000000.
        uint32_t target = 0;
        if (e.bumpTarget == GL_TEXTURE1) target = 1;
        else if (e.bumpTarget == GL_TEXTURE2) target = 2;
        s.enableControl |= kBumpEnable | target << kBumpUnitShift;
        const float* m = context->textures.units[u].bumpMatrix;
        // Each word takes one row of the 2x2 matrix, stored row by row in the environment.
        b->bumpMatrixWords[0] = gen1PackBumpMatrixRow(m[0], m[1]);
        b->bumpMatrixWords[1] = gen1PackBumpMatrixRow(m[2], m[3]);
        b->bumpStateDirty = 1;
    }
    // Stored last, once the format corrections are done, so the shadow never holds a
    // half-corrected word.
    s.unit[u][3] = color;
    s.unit[u][4] = alphaWord;
}

void gen1DeriveTextureUnit0(GLContext* context) { DeriveUnit(context, 0); }
void gen1DeriveTextureUnit1(GLContext* context) { DeriveUnit(context, 1); }
void gen1DeriveTextureUnit2(GLContext* context) { DeriveUnit(context, 2); }

void gen1DeriveTextureState(GLContext* context) {
    gen1DeriveTextureUnit0(context);
    gen1DeriveTextureUnit1(context);
    gen1DeriveTextureUnit2(context);
}

// Returns 1 after writing two words, and 0 with nothing written for a bad unit or when the
// reservation leaves no cursor.
uint32_t gen1ValidateTextureUnit(GLContext* context, uint32_t unit) {
    if (unit >= kUnits) return 0;
    gen1ReserveCommandSpace(context, 2, 0);
    uint32_t* out = context->cb.cursor;
    if (!out) return 0;
    // Each unit has six registers in a row and control is the third: unit 1 gives kUnitWords0 + 8.
    out[0] = gen1reg::kUnitWords0 + 6 * unit + 2;
    out[1] = gen1Backend(context)->shadow.unit[unit][2];
    // The cursor moves on only after both words are in place.
    context->cb.cursor = out + 2;
    return 1;
}

namespace {

// Adapts the procs table's argument order to gen1TexSetBorderColor and supplies the packed colour
// stored in the texture's parameters.
void SetBorderColorWord(GLContext*, TexObject* texture) {
    gen1TexSetBorderColor(texture->params.borderColorPacked, texture);
}

}  // namespace

// Needs only the context's procs table; no texture or register word is touched until one of the
// procs is called.
void gen1InstallTextureParameterProcs(GLContext* context) {
    BackendProcs& b = context->backend;
    b.setMinFilter = &gen1TexSetMinFilter;
    b.setMagFilter = &gen1TexSetMagFilter;
    b.setWrapS = &gen1TexSetWrapS;
    b.setWrapT = &gen1TexSetWrapT;
    b.setWrapR = &gen1TexSetWrapR;
    b.setBorderColor = &SetBorderColorWord;
    b.setLodBias = &gen1TexSetLodBias;
    b.resetTextureParameters = &gen1TexResetParameters;
    b.validateTextureUnit = &gen1ValidateTextureUnit;
}
