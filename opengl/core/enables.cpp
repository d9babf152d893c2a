/*
 * Turns OpenGL capabilities on and off and reports whether they are on. A name is looked up in a
 * hash built at compile time from one table, whose row says which state word holds its bit, which
 * validation groups a change makes stale and what kind of extra work it needs. A switch drops
 * redundant changes, stores the bit, marks the groups and then runs the extra work, so the helpers
 * for lighting, programs and textures already see the new bit. Client arrays and the occlusion
 * test leave that path early because they have no bit in these words. Queries share the lookup but
 * answer client arrays from the array state.
 */
#include "opengl/core/enables.h"

#include <algorithm>
#include <iterator>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/hw/deferred_stream.h"
#include "opengl/programs/programs.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/swpipe.h"

namespace {

// The low eighteen bits, ORed into transformDirty as a whole when lighting comes on.
constexpr uint32_t kAllTransforms = 0x3FFFF;
// Fills the unused places in a row's marks; Switch tests for it, so it is not passed to
// gcMarkGroup as a group number.
constexpr uint8_t kNoGroup = 0xFF;

// Which word a capability's bit lives in.
enum class Word : uint8_t { Flags, Flags2, Texture, Light, ClipPlane, Map1, Map2, None };

// What a switch does beyond its bit and its groups.
enum class Kind : uint8_t {
    // Plain rows need nothing beyond the stored bit, the marks and the general flag, so Switch
    // lets them fall to its default case.
    Plain, Lighting, ColorMaterial, Fog, DepthTest, Scissor, TexGen, TexTarget, ClipPlane, RescaleNormal,
    ColorSum, VertexBlend, PnTriangles, VertexProgram, VertexShader, FragmentProgram, FragmentShader,
    Occlusion, ClientArray,
};

// One row per capability, or per run of `count` consecutive capabilities
// whose bits follow on from `shift`. Groups are marked in the order given;
// `general` sets the general change bit at the end.
struct CapRow {
    GLenum cap;
    uint8_t count;
    Word word;
    // Bit of the first name in the run; later names take the following bits. GL_TEXTURE_GEN_S has
    // shift 2 and count 4, so GL_TEXTURE_GEN_R, at index 2, uses bit 4.
    uint8_t shift;
    uint8_t marks[2];
    bool general;
    Kind kind;
};

// A name may appear once only, counting the names inside runs: a duplicate would collide with
// itself under every multiplier and stop the build at the static_assert. Row order does not affect
// lookup, but row numbers and run positions must fit the uint8_t fields of CapSlot. Rows that
// share a word must not overlap in bits, or switching one capability would change another.
constexpr CapRow kCaps[] = {
    {GL_ALPHA_TEST, 1, Word::Flags, 0, {VALIDATE_ALPHA_TEST, kNoGroup}, false, Kind::Plain},
    {GL_BLEND, 1, Word::Flags, 1, {VALIDATE_BLEND, kNoGroup}, false, Kind::Plain},
    {GL_INDEX_LOGIC_OP, 1, Word::Flags, 2, {kNoGroup, kNoGroup}, true, Kind::Plain},
    {GL_COLOR_LOGIC_OP, 1, Word::Flags, 3, {VALIDATE_BLEND, kNoGroup}, false, Kind::Plain},
    {GL_DITHER, 1, Word::Flags, 4, {VALIDATE_BLEND, kNoGroup}, true, Kind::Plain},
    {GL_LIGHTING, 1, Word::Flags, 5, {kNoGroup, kNoGroup}, false, Kind::Lighting},
    {GL_COLOR_MATERIAL, 1, Word::Flags, 6, {VALIDATE_LIGHTING, kNoGroup}, false, Kind::ColorMaterial},
    {GL_POINT_SMOOTH, 1, Word::Flags, 7, {VALIDATE_POINT, kNoGroup}, true, Kind::Plain},
    {GL_POINT_SPRITE_NV, 1, Word::Flags, 8, {VALIDATE_POINT, kNoGroup}, true, Kind::Plain},
    {GL_LINE_SMOOTH, 1, Word::Flags, 9, {VALIDATE_LINE, kNoGroup}, true, Kind::Plain},
    {GL_LINE_STIPPLE, 1, Word::Flags, 10, {VALIDATE_LINE, kNoGroup}, false, Kind::Plain},
    {GL_POLYGON_SMOOTH, 1, Word::Flags, 11, {kNoGroup, kNoGroup}, true, Kind::Plain},
    {GL_POLYGON_STIPPLE, 1, Word::Flags, 12, {VALIDATE_POLYGON, kNoGroup}, false, Kind::Plain},
    {GL_CULL_FACE, 1, Word::Flags, 13, {VALIDATE_POLYGON, VALIDATE_CULL}, false, Kind::Plain},
    {GL_POLYGON_OFFSET_POINT, 1, Word::Flags, 14, {VALIDATE_POINT, kNoGroup}, true, Kind::Plain},
    {GL_POLYGON_OFFSET_LINE, 1, Word::Flags, 15, {VALIDATE_LINE, kNoGroup}, true, Kind::Plain},
    {GL_POLYGON_OFFSET_FILL, 1, Word::Flags, 16, {VALIDATE_POLYGON, kNoGroup}, true, Kind::Plain},
    // GL_MULTISAMPLE_ARB to GL_SAMPLE_COVERAGE_ARB
    {GL_MULTISAMPLE_ARB, 4, Word::Flags, 17, {VALIDATE_MULTISAMPLE, kNoGroup}, true, Kind::Plain},
    {GL_DEPTH_TEST, 1, Word::Flags, 21, {VALIDATE_DEPTH, kNoGroup}, true, Kind::DepthTest},
    {GL_FOG, 1, Word::Flags, 22, {VALIDATE_FOG, kNoGroup}, true, Kind::Fog},
    {GL_SCISSOR_TEST, 1, Word::Flags, 23, {VALIDATE_SCISSOR, kNoGroup}, true, Kind::Scissor},
    {GL_STENCIL_TEST, 1, Word::Flags, 24, {VALIDATE_STENCIL, kNoGroup}, false, Kind::Plain},
    {GL_NORMALIZE, 1, Word::Flags, 25, {VALIDATE_LIGHTING, kNoGroup}, true, Kind::Plain},
    {GL_AUTO_NORMAL, 1, Word::Flags, 26, {kNoGroup, kNoGroup}, true, Kind::Plain},
    {GL_VERTEX_BLEND_ARB, 1, Word::Flags, 27, {VALIDATE_VERTEX_BLEND, kNoGroup}, true, Kind::VertexBlend},
    {GL_COLOR_SUM_EXT, 1, Word::Flags, 28, {VALIDATE_LIGHTING, kNoGroup}, false, Kind::ColorSum},
    {GL_RESCALE_NORMAL, 1, Word::Flags, 29, {VALIDATE_LIGHTING, kNoGroup}, false, Kind::RescaleNormal},
    {GL_WEIGHT_SUM_UNITY_ARB, 1, Word::Flags, 30, {VALIDATE_VERTEX_BLEND, kNoGroup}, true, Kind::Plain},
    {GL_PN_TRIANGLES_KVL, 1, Word::Flags, 31, {VALIDATE_PN_TRIANGLES, kNoGroup}, true, Kind::PnTriangles},
    {GL_VERTEX_PROGRAM_ARB, 1, Word::Flags2, 3, {kNoGroup, kNoGroup}, true, Kind::VertexProgram},
    {GL_VERTEX_SHADER_EXT, 1, Word::Flags2, 4, {kNoGroup, kNoGroup}, true, Kind::VertexShader},
    {GL_FRAGMENT_PROGRAM_KVL, 1, Word::Flags2, 7, {kNoGroup, kNoGroup}, true, Kind::FragmentProgram},
    {GL_FRAGMENT_SHADER_KVL, 1, Word::Flags2, 11, {kNoGroup, kNoGroup}, true, Kind::FragmentShader},
    {GL_TEXTURE_GEN_S, 4, Word::Texture, 2, {VALIDATE_TEXGEN, kNoGroup}, false, Kind::TexGen},  // to GL_TEXTURE_GEN_Q
    {GL_TEXTURE_1D, 2, Word::Texture, 0, {VALIDATE_TEXTURE, kNoGroup}, false, Kind::TexTarget},  // and GL_TEXTURE_2D
    {GL_TEXTURE_3D, 1, Word::Texture, 6, {VALIDATE_TEXTURE, kNoGroup}, false, Kind::TexTarget},
    {GL_TEXTURE_CUBE_MAP, 1, Word::Texture, 7, {VALIDATE_LIGHTING, VALIDATE_TEXTURE}, false, Kind::TexTarget},
    {GL_TEXTURE_RECTANGLE_KVL, 1, Word::Texture, 8, {VALIDATE_TEXTURE, kNoGroup}, false, Kind::TexTarget},
    {GL_MAP1_COLOR_4, 9, Word::Map1, 0, {kNoGroup, kNoGroup}, true, Kind::Plain},  // to GL_MAP1_VERTEX_4
    {GL_MAP2_COLOR_4, 9, Word::Map2, 0, {kNoGroup, kNoGroup}, true, Kind::Plain},  // to GL_MAP2_VERTEX_4
    // Eight lights and six planes whatever the chip's counts say.
    {GL_CLIP_PLANE0, 6, Word::ClipPlane, 0, {VALIDATE_CLIP_PLANES, kNoGroup}, true, Kind::ClipPlane},
    {GL_LIGHT0, 8, Word::Light, 0, {VALIDATE_LIGHTING, kNoGroup}, false, Kind::Plain},
    {GL_OCCLUSION_TEST_HP, 1, Word::None, 0, {kNoGroup, kNoGroup}, false, Kind::Occlusion},
    {GL_VERTEX_ARRAY, 6, Word::None, 0, {kNoGroup, kNoGroup}, false, Kind::ClientArray},  // to GL_EDGE_FLAG_ARRAY
};

struct CapRef {
    const CapRow* row;
    uint32_t index;  // position inside a run
    // Mask inside the row's word, already shifted for the position in the run.
    uint32_t bit;
};

// Every capability name maps to its row by a perfect hash built at compile
// time: one multiply, one shift and one compare on every glEnable, glDisable
// and glIsEnabled, whatever the row.
struct CapSlot {
    uint16_t cap;  // 0: empty; every capability name fits 16 bits
    uint8_t row;
    uint8_t index;
};
// About 90 names: 2048 slots leave a collision-free multiplier a few tries away.
constexpr uint32_t kCapHashBits = 11;
// The product wraps at 32 bits and its top 11 bits are the slot, so the result stays in 0 to 2047
// for whatever name an application passes. With the first multiplier tried, GL_BLEND (0x0BE2)
// gives 255068482 after wrapping, which shifted right by 21 is slot 121.
constexpr uint32_t CapHash(GLenum cap, uint32_t multiplier) { return (cap * multiplier) >> (32 - kCapHashBits); }

struct CapHashTable {
    // Zero means that no working multiplier was found.
    uint32_t multiplier = 0;
    CapSlot slots[1u << kCapHashBits] = {};
};

// Places every name of every run with the current multiplier and gives up at the first collision.
// The slots are cleared first because a failed try leaves some of them filled.
constexpr bool TryFill(CapHashTable& t) {
    for (CapSlot& slot : t.slots) slot = CapSlot{};
    for (uint8_t r = 0; r < std::size(kCaps); ++r) {
        for (uint8_t i = 0; i < kCaps[r].count; ++i) {
            const GLenum cap = kCaps[r].cap + i;
            CapSlot& slot = t.slots[CapHash(cap, t.multiplier)];
            // A name above 16 bits would be cut short by the cast below, so it fails the try; as
            // it fails for each multiplier, the build stops.
            if (slot.cap != 0 || cap > 0xFFFF) return false;
            slot = {static_cast<uint16_t>(cap), r, i};
        }
    }
    return true;
}

constexpr CapHashTable BuildCapHash() {
    CapHashTable t;
    // Odd multipliers from the golden ratio on, until one spreads every name
    // to a slot of its own.
    for (uint32_t k = 0; k < 256; ++k) {
        // Adding an even step to an odd start keeps the multiplier odd: 0x9E3779B1, then
        // 0x9E3779B3, then 0x9E3779B5.
        t.multiplier = 0x9E3779B1u + 2 * k;
        if (TryFill(t)) return t;
    }
    // None of the 256 tries can equal zero, so zero is free to signal failure to the
    // static_assert.
    t.multiplier = 0;
    return t;
}
constexpr CapHashTable kCapHash = BuildCapHash();
static_assert(kCapHash.multiplier != 0, "no collision-free multiplier for the capability names");

// Gives the row, run position and bit of a name, or returns false and leaves the output untouched.
// For GL_LIGHT3 the index is 3 and the shift 0, so the bit is 8.
bool FindCap(GLenum cap, CapRef* out) {
    const CapSlot& slot = kCapHash.slots[CapHash(cap, kCapHash.multiplier)];
    // The hash sends unknown names to some slot too, so the stored name must match in full. Empty
    // slots hold 0, hence the separate test: without it, name 0 could match an empty slot and be
    // taken for the first row.
    if (slot.cap != cap || cap == 0) return false;
    const CapRow& row = kCaps[slot.row];
    out->row = &row;
    out->index = slot.index;
    out->bit = 1u << (row.shift + slot.index);
    return true;
}

// Server-side active texture unit, clamped so that it can index the per-unit enable words; a
// higher selection works on the last unit.
uint32_t ActiveUnit(const GLContext* c) { return std::min(c->gl.en.activeTexture, kEnableTextureUnits - 1); }

// Reads the word a row refers to. Texture bits are kept per unit, so the answer depends on the
// active texture. Word::None gives 0, which makes every bit read as off.
uint32_t WordValue(const GLContext* c, Word word) {
    const EnableState& en = c->gl.en;
    switch (word) {
        case Word::Flags: return c->gl.enables;
        case Word::Flags2: return en.enableFlags2;
        case Word::Texture: return en.textureEnables[ActiveUnit(c)];
        case Word::Light: return en.lightEnables;
        case Word::ClipPlane: return en.clipPlaneEnables;
        case Word::Map1: return en.map1Enables;
        case Word::Map2: return en.map2Enables;
        case Word::None: break;
    }
    return 0;
}

void SetBits(uint32_t& word, uint32_t bits, bool on) { word = on ? (word | bits) : (word & ~bits); }
// Overload for the enable words that are 16 bits wide, which cannot bind to the uint32_t reference
// above.
void SetBits(uint16_t& word, uint32_t bits, bool on) {
    word = static_cast<uint16_t>(on ? (word | bits) : (word & ~bits));
}

// Changes the stored bit and nothing else; marking groups and updating derived state is left to
// Switch, which must therefore do both after calling this.
void StoreBit(GLContext* c, Word word, uint32_t bit, bool on) {
    EnableState& en = c->gl.en;
    switch (word) {
        case Word::Flags: SetBits(c->gl.enables, bit, on); break;
        case Word::Flags2: SetBits(en.enableFlags2, bit, on); break;
        case Word::Texture: SetBits(en.textureEnables[ActiveUnit(c)], bit, on); break;
        case Word::Light: SetBits(en.lightEnables, bit, on); break;
        case Word::ClipPlane: SetBits(en.clipPlaneEnables, bit, on); break;
        case Word::Map1: SetBits(en.map1Enables, bit, on); break;
        case Word::Map2: SetBits(en.map2Enables, bit, on); break;
        case Word::None: break;
    }
}

// softwarePathNeeded is set during validation, so between validations this reflects the outcome of
// the last one.
bool HwVertexPath(const GLContext* c) { return c->options.hwVertexPathEnabled && !c->draw.softwarePathNeeded; }

// The chip generation of the board the current drawable is on; the
// context's own without a drawable.
int64_t DrawableGeneration(const GLContext* c) {
    return c->drawable ? static_cast<int64_t>(c->drawable->adapter.generation) : static_cast<int64_t>(c->generation);
}

bool Gen1Drawable(const GLContext* c) { return DrawableGeneration(c) == 1; }

// Both hooks are optional. Current attributes are synchronised before the colour-material hook is
// called.
void SyncAndNotify(GLContext* c) {
    if (c->backend.syncCurrentAttributes) c->backend.syncCurrentAttributes(c);
    if (c->gl.lighting.colorMaterialHook) c->gl.lighting.colorMaterialHook(c);
}

// Colour material changes which material words follow the current colour:
// every light's products and the scene colour are stale.
void TouchMaterials(GLContext* c) {
    GcLightingState& l = c->gl.lighting;
    l.lightingDirty |= kLightingDirtySceneColor;
    l.materialDirty = kMaterialDirtyAll;
    // The chip's light limit is capped at kGcMaxLights, which bounds the index into lightDirty.
    const uint32_t lights = std::min(c->limits.maxLights, kGcMaxLights);
    for (uint32_t i = 0; i < lights; ++i)
        l.lightDirty[i] |= kLightDirtyAmbient | kLightDirtyDiffuse | kLightDirtySpecular;
}

// Compares the materials only when colour material drives both faces; for a single face the answer
// is 0 without a comparison.
uint8_t MaterialsEqualForFace(const GLContext* c) {
    return c->gl.colorMaterialFace == GL_FRONT_AND_BACK ? gcMaterialsEqual(c) : 0;
}

// Gen1 has two sets of glColor entries in its table: the plain set writes
// the colour into the stream, the other keeps it for lighting and colour
// material. Switch sets when one of the two comes on or both go off.
void PickColorVariant(GLContext* c, bool on) {
    // Nothing is switched while vertices take the software path; gcPickColorVariantForState can
    // settle the variant later from the stored bits.
    if (!c->options.hwVertexPathEnabled || c->draw.softwarePathNeeded) return;
    if (!c->backend.installDispatchExtensions || !c->backendDispatch) return;
    // The back end owns its table; the context only keeps a read-only view of it.
    auto* table = const_cast<DispatchTable*>(c->backendDispatch);
    // Variant 1 is needed as soon as either capability is on, and an unchanged variant skips the
    // reinstall.
    if (on) {
        if (table->colorVariant == 1) return;
        table->colorVariant = 1;
    } else {
        // Relies on the new bit being stored already. If both are on and lighting goes off, the
        // colour-material bit is still set here, so variant 1 stays; switching that off too brings
        // back variant 0.
        if (c->gl.enables & (kEnableLighting | kEnableColorMaterial)) return;
        if (table->colorVariant == 0) return;
        table->colorVariant = 0;
    }
    c->backend.installDispatchExtensions(c, 1);
}

// Follow-up work for GL_LIGHTING and GL_COLOR_MATERIAL, run after the new bit is stored. It
// updates the path flags, picks the software lighting procs, marks lighting and material state
// dirty, and ends by choosing the colour entry set.
void LightingSwitched(GLContext* c, GLenum cap, bool on) {
    GcLightingState& l = c->gl.lighting;
    const uint32_t flags = c->gl.enables;
    const bool twoSide = c->gl.lightModelTwoSide != 0;
    if (cap == GL_LIGHTING) {
        if (on) {
            if (c->gl.lightModelSeparateSpecular) l.lightingPathFlags |= kLightingPathSecondaryColor;
            if (twoSide) l.lightingPathFlags |= kLightingPathTwoSided;
        } else {
            l.lightingPathFlags &= ~kLightingPathTwoSided;
            // Colour sum needs the secondary colour on its own account, so the flag goes only when
            // that is off as well. The ColorSum case in Switch makes the matching check against
            // lighting.
            if (!(flags & kEnableColorSum)) l.lightingPathFlags &= ~kLightingPathSecondaryColor;
        }
    }
    // Covers lighting in both directions and colour material coming on; the else branch is
    // therefore colour material going off.
    if (cap == GL_LIGHTING || on) {
        swPickLightingProcs(c);
        SyncAndNotify(c);
        l.lightingDirty |= kLightingDirtySetup;
        if (cap == GL_COLOR_MATERIAL) TouchMaterials(c);
    } else {
        // Here the sync and the hook run before swPickLightingProcs, the reverse of the branch
        // above, and only on the hardware vertex path.
        if (HwVertexPath(c)) {
            SyncAndNotify(c);
            gcMarkGroup(c, VALIDATE_MATERIAL);
        }
        swPickLightingProcs(c);
        TouchMaterials(c);
    }
    // Gen1 keeps a cached answer to whether front and back materials match, which has to follow
    // both switches.
    if (Gen1Drawable(c)) {
        const bool lit = flags & kEnableLighting;
        if (cap == GL_LIGHTING && !on) {
            l.frontBackMaterialsEqual = 0;
        } else if (cap == GL_LIGHTING && twoSide) {
            l.frontBackMaterialsEqual = MaterialsEqualForFace(c);
        } else if (cap == GL_COLOR_MATERIAL && lit && twoSide) {
            if (on) {
                l.frontBackMaterialsEqual = MaterialsEqualForFace(c);
            } else {
                // With colour material off, no tracked face limits the comparison, so the
                // materials are compared directly.
                l.frontBackMaterialsEqual = gcMaterialsEqual(c);
                l.lightingDirty |= kLightingDirtySetup;
            }
        }
        if ((on || cap == GL_COLOR_MATERIAL) && !c->options.hwVertexPathEnabled) return;
    }
    PickColorVariant(c, on);
}

// The two vertex program capabilities share one active program and one "any" bit.
// GL_VERTEX_PROGRAM_ARB wins when both are on.
void VertexProgramSwitched(GLContext* c, Kind kind, bool on) {
    EnableState& en = c->gl.en;
    const ProgramState& p = c->programs;
    const bool arb = kind == Kind::VertexProgram;
    const uint32_t other = arb ? kEnable2VertexShader : kEnable2VertexProgram;
    // Only the switched capability's own bit has changed so far, so this still tells whether the
    // other one is on.
    const bool otherOn = en.enableFlags2 & other;
    if (on) {
        en.enableFlags2 |= kEnable2VertexProgramAny;
        if (arb) en.activeVertexProgram = p.boundVertexProgram;
        else if (!otherOn) en.activeVertexProgram = p.boundVertexShader;
    } else {
        SetBits(en.enableFlags2, kEnable2VertexProgramAny, otherOn);
        // Hands over to the capability still on: with both on, disabling the program makes the
        // bound vertex shader active. With neither on, activeVertexProgram keeps its old value.
        if (otherOn) en.activeVertexProgram = arb ? p.boundVertexShader : p.boundVertexProgram;
    }
    gcMarkGroup(c, VALIDATE_VERTEX_PROGRAM);
    c->validation.sub.vertexProgramDirty |= 0xF;
}

void MarkFragmentProgram(GLContext* c) {
    gcMarkGroup(c, VALIDATE_FRAGMENT_PROGRAM);
    c->gl.lighting.fragmentDirty |= 0x3;
}

// Copies three properties of the current fragment program into flag bits on enable and takes them
// out on disable. The lit-colours bit is shared with the fragment shader, and the program decides
// it for as long as it is on.
void FragmentProgramSwitched(GLContext* c, bool on) {
    uint32_t& f = c->gl.en.enableFlags2;
    if (on) {
        f |= kEnable2FragmentAny;
        MarkFragmentProgram(c);
        const uint8_t* props = progFragmentProgramProperties(c);
        if (props[2]) {
            f |= kEnable2FragmentProperty2;
            gcMarkGroup(c, VALIDATE_DEPTH);
        }
        if (props[1]) f |= kEnable2FragmentProperty1;
        if (props[0]) {
            f |= kEnable2FragmentProperty0;
            if (!(f & kEnable2FragmentLitColors)) {
                f |= kEnable2FragmentLitColors;
                gcMarkGroup(c, VALIDATE_LIGHTING);
            }
        } else if (f & kEnable2FragmentLitColors) {
            f &= ~kEnable2FragmentLitColors;
            gcMarkGroup(c, VALIDATE_LIGHTING);
        }
        return;
    }
    // The "any" bit survives if the fragment shader is still enabled.
    SetBits(f, kEnable2FragmentAny, f & kEnable2FragmentShader);
    MarkFragmentProgram(c);
    if (f & kEnable2FragmentProperty2) {
        f &= ~kEnable2FragmentProperty2;
        gcMarkGroup(c, VALIDATE_DEPTH);
    }
    f &= ~kEnable2FragmentProperty1;
    if (f & kEnable2FragmentProperty0) {
        f &= ~kEnable2FragmentProperty0;
        // The program had asked for lit colours; they stay on if the fragment shader's flag asks
        // for them as well.
        if (!(f & kEnable2FragmentShaderFlag)) {
            f &= ~kEnable2FragmentLitColors;
            gcMarkGroup(c, VALIDATE_LIGHTING);
        }
    } else if (f & kEnable2FragmentShaderFlag) {
        // The program did not ask for lit colours and so suppressed the shader's request. A
        // flagged shader turned on first sets the bit, a program with property 0 clear then
        // removes it, and disabling that program restores it here.
        f |= kEnable2FragmentLitColors;
        gcMarkGroup(c, VALIDATE_LIGHTING);
    }
}

// Works in the shadow of the fragment program: while that is on, only the "any" bit and the
// shader's own flag are updated. The flag is what FragmentProgramSwitched consults when the
// program goes off.
void FragmentShaderSwitched(GLContext* c, bool on) {
    uint32_t& f = c->gl.en.enableFlags2;
    const bool programOn = f & kEnable2FragmentProgram;
    if (on) {
        f |= kEnable2FragmentAny;
        if (!programOn) MarkFragmentProgram(c);
        if (progFragmentShaderFlag(c)) {
            f |= kEnable2FragmentShaderFlag;
            // Lit colours belong to the program while it is on, so they are left alone.
            if (!programOn) {
                f |= kEnable2FragmentLitColors;
                gcMarkGroup(c, VALIDATE_LIGHTING);
            }
        }
        return;
    }
    SetBits(f, kEnable2FragmentAny, programOn);
    if (!programOn) MarkFragmentProgram(c);
    if (f & kEnable2FragmentShaderFlag) {
        f &= ~kEnable2FragmentShaderFlag;
        if (!programOn) {
            f &= ~kEnable2FragmentLitColors;
            gcMarkGroup(c, VALIDATE_LIGHTING);
        }
    }
}

// Keeps the per-unit summary in step with the target bits. Bit 0 of the unit's word means that at
// least one texture target is enabled on the unit.
void TextureTargetSwitched(GLContext* c, bool on) {
    EnableState& en = c->gl.en;
    const uint32_t unit = ActiveUnit(c);
    c->validation.sub.textureUnitsDirty |= 1u << unit;
    uint32_t& unitWord = en.textureUnitEnabled[2 * unit];
    if (on) {
        unitWord |= 1;
        // One past the highest unit enabled so far: enabling a target on unit 2 raises it to at
        // least 3. Disabling does not lower it here.
        en.textureUnitsInUse = std::max(en.textureUnitsInUse, unit + 1);
    } else if (!(en.textureEnables[unit] & kTexEnableTargets)) {
        // Reached only when the last target on the unit goes off; with GL_TEXTURE_1D and
        // GL_TEXTURE_2D both on, disabling one leaves the bit set.
        unitWord &= ~1u;
    }
}

// The client arrays go through the context's own table, as a call of
// glEnableClientState would.
void ForwardClientState(GLContext* c, GLenum cap, bool on) {
    const uint32_t slot = on ? kSlot_EnableClientState : kSlot_DisableClientState;
    // Enable and disable entries take the same single argument, so one pointer type serves both
    // slots. An empty cell makes the call do nothing.
    auto proc = reinterpret_cast<Gl11Proc_EnableClientState>(c->immediateTable.cells[slot]);
    if (proc) proc(cap);
}

// occlusionTestOpen filters out repeated switches, so begin is not asked for twice in a row while
// a test is open. Without the back-end hook the call is ignored, with no error.
void SwitchOcclusionTest(GLContext* c, bool on) {
    if (on) {
        if (!c->occlusionTestOpen && c->backend.beginOcclusionTest) c->backend.beginOcclusionTest(c);
    } else if (c->occlusionTestOpen && c->backend.endOcclusionTest) {
        c->backend.endOcclusionTest(c);
    }
}

// Common body of glEnable and glDisable. The glBegin check comes before the name lookup, so an
// unknown name between glBegin and glEnd reports GL_INVALID_OPERATION rather than GL_INVALID_ENUM.
void Switch(GLenum cap, bool on) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return;
    }
    CapRef ref{};
    if (!FindCap(cap, &ref)) {
        gcSetError(GL_INVALID_ENUM);
        return;
    }
    const CapRow& row = *ref.row;
    // These two kinds must leave before the redundancy test below: their word is None, which reads
    // as off, so a disable would be dropped as redundant.
    if (row.kind == Kind::ClientArray) return ForwardClientState(c, cap, on);
    if (row.kind == Kind::Occlusion) return SwitchOcclusionTest(c, on);
    // Tessellation needs a chip that has it and the option that allows it.
    if (row.kind == Kind::PnTriangles && on && (DrawableGeneration(c) <= 1 || c->options.optCurvexMode == 0))
        return;
    const bool isOn = (WordValue(c, row.word) & ref.bit) != 0;
    // A repeated switch costs no validation. GL_RESCALE_NORMAL is the exception and marks lighting
    // again even when its bit does not change.
    if (isOn == on && row.kind != Kind::RescaleNormal) return;

    // Has to precede StoreBit, so that the deferred stream is flushed while the depth-test bit is
    // still set.
    if (row.kind == Kind::DepthTest && !on) hwFlushDeferredStream(c);
    StoreBit(c, row.word, ref.bit, on);
    if (row.kind == Kind::Lighting) {
        // Lighting marks its groups here because the set depends on the direction: one group when
        // it goes off, three when it comes on, more than a row's two marks could hold.
        gcMarkGroup(c, VALIDATE_LIGHTING);
        if (on) {
            gcMarkGroup(c, VALIDATE_MATERIAL);
            gcMarkGroup(c, VALIDATE_TRANSFORM);
            c->validation.transformDirty |= kAllTransforms;
        }
    }
    for (uint8_t group : row.marks)
        if (group != kNoGroup) gcMarkGroup(c, group);

    // Read after StoreBit, so the cases below see the new state.
    const uint32_t flags = c->gl.enables;
    GcLightingState& l = c->gl.lighting;
    switch (row.kind) {
        case Kind::Lighting:
        case Kind::ColorMaterial: LightingSwitched(c, cap, on); break;
        case Kind::Fog:
            // Fog makes lighting stale only if one of these features is active.
            if ((flags & (kEnableColorSum | kEnableLighting)) ||
                (c->gl.en.enableFlags2 & (kEnable2TextureEnv | kEnable2FragmentLitColors)))
                gcMarkGroup(c, VALIDATE_LIGHTING);
            SetBits(l.lightingPathFlags, kLightingPathFog, on);
            break;
        case Kind::Scissor:
            // The box is recomputed before the back end is told that the scissor changed.
            gcComputeScissorBox(c);
            if (c->backend.scissorChanged) c->backend.scissorChanged(c, 0);
            break;
        case Kind::TexGen: c->validation.sub.texGenDirty |= 1u << ActiveUnit(c); break;
        case Kind::TexTarget: TextureTargetSwitched(c, on); break;
        // Clip-plane rows start at shift 0, so the enable bit doubles as the dirty bit:
        // GL_CLIP_PLANE2 gives 4 in both words.
        case Kind::ClipPlane: c->validation.sub.clipPlanesDirty |= ref.bit; break;
        case Kind::ColorSum:
            if (on) {
                l.lightingPathFlags |= kLightingPathSecondaryColor;
            } else if (!((flags & kEnableLighting) && c->gl.lightModelSeparateSpecular)) {
                l.lightingPathFlags &= ~kLightingPathSecondaryColor;
            }
            break;
        case Kind::VertexBlend:
            if (flags & kEnableLighting) gcMarkGroup(c, VALIDATE_LIGHTING);
            break;
        case Kind::VertexProgram:
        case Kind::VertexShader: VertexProgramSwitched(c, row.kind, on); break;
        case Kind::FragmentProgram: FragmentProgramSwitched(c, on); break;
        case Kind::FragmentShader: FragmentShaderSwitched(c, on); break;
        default: break;
    }
    if (row.general) gcMarkGeneralChange(c);
}

}  // namespace

// Resets the words in gl.en. The main flag word, gl.enables, lies outside that struct and is not
// touched here.
void gcInitEnableState(GLContext* context) {
    context->gl.en = EnableState{};
}

void gcFillEnableDispatch(DispatchTable& table) {
    table.cells[kSlot_Enable] = dispCell(&gcEnable);
    table.cells[kSlot_Disable] = dispCell(&gcDisable);
    table.cells[kSlot_IsEnabled] = dispCell(&gcIsEnabled);
}

// Answers a query without recording errors or checking for glBegin, which gcIsEnabled does around
// it. Returns false for an unknown name and leaves the value untouched. It also knows array names
// that kCaps lacks, such as GL_FOG_COORDINATE_ARRAY_EXT, which glEnable rejects.
bool gcIsEnabledState(const GLContext* context, GLenum cap, bool* value) {
    const ClientArrayState& a = context->arrays;
    // Stays 0 for names that are not kept in the enabledArrays mask.
    uint32_t arrayBit = 0;
    switch (cap) {
        case GL_VERTEX_ARRAY: arrayBit = kArrayBitVertex << a.clientActiveVertexStream; break;
        case GL_NORMAL_ARRAY: arrayBit = kArrayBitNormal << a.clientActiveVertexStream; break;
        case GL_COLOR_ARRAY: arrayBit = kArrayBitColor; break;
        // Uses the client-side active texture, not the server-side one: with unit 2 selected the
        // bit tested is kArrayBitTexCoord shifted left by 2.
        case GL_TEXTURE_COORD_ARRAY: arrayBit = kArrayBitTexCoord << a.clientActiveTexture; break;
        case GL_EDGE_FLAG_ARRAY: arrayBit = kArrayBitEdgeFlag; break;
        case GL_FOG_COORDINATE_ARRAY_EXT: arrayBit = kArrayBitFogCoord; break;
        case GL_SECONDARY_COLOR_ARRAY_EXT: arrayBit = kArrayBitSecondaryColor; break;
        case GL_ELEMENT_ARRAY_KVL: arrayBit = kArrayBitElement; break;
        // Index and weight arrays have their enables outside enabledArrays, so they answer
        // directly.
        case GL_INDEX_ARRAY: *value = a.index.enabled != 0; return true;
        case GL_WEIGHT_ARRAY_ARB: *value = (context->gl.en.enableFlags2 & kEnable2WeightArray) != 0; return true;
        case GL_OCCLUSION_TEST_HP: *value = context->occlusionTestOpen != 0; return true;
        default: break;
    }
    if (arrayBit) {
        *value = (a.enabledArrays & arrayBit) != 0;
        return true;
    }
    CapRef ref{};
    if (!FindCap(cap, &ref)) return false;
    *value = (WordValue(context, ref.row->word) & ref.bit) != 0;
    return true;
}

// Brings the colour entry set in line with the stored bits without a switch taking place; nothing
// is reinstalled if the variant already fits.
void gcPickColorVariantForState(GLContext* context) {
    PickColorVariant(context, (context->gl.enables & (kEnableLighting | kEnableColorMaterial)) != 0);
}

void gcEnable(GLenum cap) { Switch(cap, true); }

void gcDisable(GLenum cap) { Switch(cap, false); }

// Returns 0 on an error as well as for a disabled capability; only the recorded error tells the
// two apart. Without a current context it returns 0 and records nothing.
GLboolean gcIsEnabled(GLenum cap) {
    GLContext* c = gcCurrentContext();
    if (!c) return 0;
    if (c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return 0;
    }
    bool value = false;
    if (!gcIsEnabledState(c, cap, &value)) {
        gcSetError(GL_INVALID_ENUM);
        return 0;
    }
    return value ? 1 : 0;
}
