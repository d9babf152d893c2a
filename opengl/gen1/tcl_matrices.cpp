/*
 * Loads the T&L unit's matrix memory and the register words that go with it.
 * gen1EmitTransformState turns dirty bits and state needs into an index, stores it and runs the
 * emitter it selects; gen1EmitStoredTransform later replays that choice. The emitters send
 * modelview-derived matrices first, then texture matrices, either plain or composed with the
 * texture-generation planes, and finish the texture part with the coordinate source word. Commands
 * go through the context's command cursor, which is checked after space is reserved, so a null
 * cursor drops the packet.
 */
#include "opengl/gen1/tcl_matrices.h"

#include <cstring>

#include "opengl/core/matrix_math.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/gen1/gen1_state.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/shell/glcontext.h"

namespace {

// Three words of addressing and header, then sixteen floats.
constexpr uint32_t kMatrixPacketWords = 19;
constexpr uint32_t kTclUnits = 3;
// Texture-generation enable bits of a unit's enable word: S, T, R, Q.
constexpr uint32_t kGenS = 0x4, kGenT = 0x8, kGenR = 0x10, kGenAll = 0x3C;
constexpr uint32_t kCubeMapBit = 0x80;

// The order matters: the value is added to tclslot::kCombined to find the slot, giving 4, 5 and 6.
enum class Which { Combined, Inverse, Modelview };

// The result may be null when the unit's stack has no top entry; callers check before using it.
MatrixStackEntry* ModelviewTop(GLContext* context, uint32_t unit) {
    return context->transform.modelviewStacks[unit].top;
}

// The entry's matrix of that kind. A modelview change leaves the inverse
// behind until someone asks for it, and the chip transforms normals and
// eye-space features with whatever slot 5 holds: bring it up to date first.
const MatrixRecord* Pick(GLContext* context, MatrixStackEntry* e, Which which) {
    switch (which) {
    case Which::Combined: return &e->combined;
    case Which::Inverse:
        if (e->inverseStale) gcUpdateMatrixInverse(context, e);
        return &e->inverseTranspose;
    default: return &e->matrix;
    }
}

// The modelview matrices in the emitter's order: the single modelview's at
// slots 4-6, or each blended unit's at 4 + 3k.. (k counting the units the
// blend takes, in unit order) and the projection at 28.
void EmitModelviewSet(GLContext* context, const Which* order, uint32_t count) {
    const bool blending = (context->gl.enables & kEnableVertexBlend) != 0;
    if (!blending) {
        MatrixStackEntry* top = ModelviewTop(context, 0);
        if (!top) return;
        for (uint32_t i = 0; i < count; ++i)
            gen1EmitMatrix(context, Pick(context, top, order[i]),
                           tclslot::kCombined + static_cast<uint32_t>(order[i]));
        return;
    }
    const uint32_t mask = context->transform.vertexUnitMask;
    // k counts participating units, not unit numbers, so the slots stay packed: with units 0 and 2
    // in the mask, unit 0 fills slots 4-6 and unit 2 fills 7-9.
    uint32_t k = 0;
    for (uint32_t u = 0; u < kMatrixVertexUnits; ++u) {
        if (!(mask & (1u << u))) continue;
        MatrixStackEntry* top = ModelviewTop(context, u);
        if (top)
            for (uint32_t i = 0; i < count; ++i)
                gen1EmitMatrix(context, Pick(context, top, order[i]),
                               tclslot::kCombined + 3 * k + static_cast<uint32_t>(order[i]));
        // Counted even when the unit had no matrix to send, so that later units keep their slots.
        ++k;
    }
    if (const MatrixStackEntry* p = context->transform.projectionStack.top)
        gen1EmitMatrix(context, &p->matrix, tclslot::kProjection);
}

// A copy whose third row takes the fourth row's values.
void ThirdRowFromFourth(MatrixRecord* m) {
    // Storage is column-major, so a row's elements lie four apart. The change is made in place;
    // callers pass a copy to leave the matrix stack untouched.
    for (int column = 0; column < 4; ++column) m->m[4 * column + 2] = m->m[4 * column + 3];
}

const MatrixRecord* TextureMatrix(GLContext* context, uint32_t unit) {
    const MatrixStackEntry* top = context->transform.textureStacks[unit].top;
    return top ? &top->matrix : nullptr;
}

void EmitPlainTextureMatrix(GLContext* context, uint32_t unit) {
    const MatrixRecord* m = TextureMatrix(context, unit);
    if (!m) return;
    const Gen1TclUnit& f = gen1Backend(context)->tcl.unit[unit];
    // With a cube map enabled the matrix goes out unchanged, even when rFromQ is set.
    if (f.rFromQ && !(context->gl.en.textureEnables[unit] & kCubeMapBit)) {
        MatrixRecord copy = *m;
        ThirdRowFromFourth(&copy);
        gen1EmitMatrix(context, &copy, tclslot::kTexture0 + unit);
        return;
    }
    gen1EmitMatrix(context, m, tclslot::kTexture0 + unit);
}

void EmitTextureMatrices(GLContext* context, bool composed) {
    const Gen1Tcl& t = gen1Backend(context)->tcl;
    for (uint32_t u = 0; u < kTclUnits; ++u) {
        const Gen1TclUnit& f = t.unit[u];
        if (!f.sendTextureMatrix) continue;
        // Composition needs the caller's request, the unit's own flag and a texture matrix that is
        // applied on the chip; otherwise the plain matrix is sent.
        if (!composed || !f.composeTexGen || f.textureMatrixOnHost) {
            EmitPlainTextureMatrix(context, u);
            continue;
        }
        MatrixRecord m{};
        gen1ComposeTexGenMatrix(context, &m, u);
        gen1EmitMatrix(context, &m, tclslot::kTexture0 + u);
    }
    // Sent even when no unit wanted a matrix, because the word also depends on enables and
    // generation modes.
    gen1EmitTexCoordSources(context);
}

// The texture-generation mode's code on the T&L unit.
uint32_t GenModeCode(GLenum mode) {
    // GL_OBJECT_LINEAR has no case of its own and takes the default code 4.
    switch (mode) {
    case GL_NORMAL_MAP: return 6;
    case GL_REFLECTION_MAP: return 7;
    case GL_EYE_LINEAR: return 5;
    default: return 4;
    }
}

}  // namespace

void gen1EmitMatrix(GLContext* context, const MatrixRecord* matrix, uint32_t slot) {
    gen1ReserveCommandSpace(context, kMatrixPacketWords, 0);
    // Read after the reservation, so that the packet starts where the reserved space does.
    uint32_t* w = context->cb.cursor;
    if (!w) return;
    w[0] = gen1reg::kTclVectorSlot;
    // A slot is one matrix of four vectors, so the shift turns it into a vector index: slot 5
    // starts at vector 20. The 0x4000 flag lands at bit 16.
    w[1] = (slot | 0x4000) << 2;
    // The count field holds one less than the sixteen data words, and 0x8000 makes them all go to
    // the same data register.
    w[2] = (15u << 16) | 0x8000 | gen1reg::kTclVectorData;
    // Row by row from GL's column-major storage.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            std::memcpy(&w[3 + 4 * row + column], &matrix->m[4 * column + row], 4);
    context->cb.cursor = w + kMatrixPacketWords;
}

void gen1EmitTexCoordSources(GLContext* context) {
    Gen1Tcl& t = gen1Backend(context)->tcl;
    uint32_t word = 0, earlierEnabled = 0;
    for (uint32_t u = 0; u < kTclUnits; ++u) {
        const uint32_t enables = context->gl.en.textureEnables[u];
        const Gen1TclUnit& f = t.unit[u];
        // Any generation bit counts as long as the host does not generate the coordinates itself.
        const bool hardwareGen = (enables & kGenAll) && !f.texGenOnHost;
        const MatrixRecord* m = TextureMatrix(context, u);
        // An identity matrix changes nothing, so it does not by itself turn on the unit's bits.
        const bool matrixOnChip = m && m->type != MATRIX_IDENTITY && !f.textureMatrixOnHost;
        if (hardwareGen || matrixOnChip) word |= (1u << u) | (1u << (u + 4));
        // Without generation on the chip, a unit with anything enabled (a
        // target as much as a generation bit) takes its place among the
        // units that have: the count of such units before it.
        uint32_t field = 0;
        // The S coordinate's mode stands for the whole unit. With identity matrices, units 0 and 2
        // merely textured and unit 1 generating eye-linear on the chip, the fields are 0, 5 and 2
        // and the word is 0x2500022.
        if (hardwareGen)
            field = GenModeCode(context->textures.units[u].genMode[0]);
        else if (enables)
            field = earlierEnabled;
        word |= (field & 0xF) << (16 + 4 * u);
        if (enables) ++earlierEnabled;
    }
    // Kept before space is reserved, because gen1EmitTclState sends the stored word again in its
    // control block.
    t.texCoordSources = word;
    gen1ReserveCommandSpace(context, 2, 0);
    if (!context->cb.cursor) return;
    context->cb.cursor[0] = gen1reg::kMatrixMode;
    context->cb.cursor[1] = word;
    context->cb.cursor += 2;
}

void gen1ComposeTexGenMatrix(GLContext* context, MatrixRecord* result, uint32_t unit) {
    MatrixRecord planes{};
    // Starting from identity lets coordinates without a generated row pass through unchanged.
    gcMatrixIdentity(&planes);
    const uint32_t enables = context->gl.en.textureEnables[unit];
    const TexUnitState& u = context->textures.units[unit];
    auto setRow = [&](int row, const float* v) {
        for (int column = 0; column < 4; ++column) planes.m[4 * column + row] = v[column];
    };
    auto plane = [&](int coordinate) {
        // Only GL_EYE_LINEAR reads the eye plane; every other mode falls back to the object plane.
        return u.genMode[coordinate] == GL_EYE_LINEAR ? u.eyePlane[coordinate] : u.objectPlane[coordinate];
    };
    // When the host generates the coordinates the planes stay identity, so they are not generated
    // a second time.
    if (!gen1Backend(context)->tcl.unit[unit].texGenOnHost) {
        if (enables & kGenS) setRow(0, plane(0));
        if (enables & kGenT) {
            setRow(1, plane(1));
        } else if (enables & 0x1) {
            // This row makes t take the value of q, whatever t came in.
            const float w[4] = {0, 0, 0, 1};
            setRow(1, w);
        }
    }
    // The rows were written by hand after the identity was set, so the type has to be changed by
    // hand too.
    planes.type = MATRIX_GENERAL;
    const MatrixRecord* texture = TextureMatrix(context, unit);
    MatrixRecord adjusted{};
    if (texture) adjusted = *texture;
    else gcMatrixIdentity(&adjusted);
    const GLenum r = u.genMode[2];
    // The stack's matrix was copied into adjusted, so this rewrite affects only the composed
    // result.
    if ((enables & kGenR) && (r == GL_NORMAL_MAP || r == GL_REFLECTION_MAP) && !gen1Backend(context)->tcl.rAdjust)
        ThirdRowFromFourth(&adjusted);
    gcMatrixMultiply(result, &planes, &adjusted);
}

void gen1EmitTransformMatrices(GLContext* context) {
    const Which order[] = {Which::Combined};
    EmitModelviewSet(context, order, 1);
}

void gen1EmitTransformAndTextureMatrices(GLContext* context) {
    gen1EmitTransformMatrices(context);
    EmitTextureMatrices(context, false);
}

void gen1EmitEyeSpaceMatrices(GLContext* context) {
    const Which order[] = {Which::Combined, Which::Inverse, Which::Modelview};
    EmitModelviewSet(context, order, 3);
}

void gen1EmitEyeSpaceAndTextureMatrices(GLContext* context) {
    // The array sets only the order of the packets. Each matrix still lands in the slot its
    // enumerator names, so the inverse goes to slot 5 although it is sent first.
    const Which order[] = {Which::Inverse, Which::Modelview, Which::Combined};
    EmitModelviewSet(context, order, 3);
    EmitTextureMatrices(context, false);
}

void gen1EmitTransformAndTexGenMatrices(GLContext* context) {
    gen1EmitTransformMatrices(context);
    EmitTextureMatrices(context, true);
}

void gen1EmitEyeSpaceAndTexGenMatrices(GLContext* context) {
    const Which order[] = {Which::Combined, Which::Modelview, Which::Inverse};
    EmitModelviewSet(context, order, 3);
    EmitTextureMatrices(context, true);
}

namespace {

using Emitter = void (*)(GLContext*);
// Key: bit 0 texture matrices, bit 1 eye space, bit 2 texgen composition.
constexpr Emitter kEmitters[8] = {
    &gen1EmitTransformMatrices,         &gen1EmitTransformAndTextureMatrices,
    &gen1EmitEyeSpaceMatrices,          &gen1EmitEyeSpaceAndTextureMatrices,
    &gen1EmitTransformAndTexGenMatrices, &gen1EmitTransformAndTexGenMatrices,
    &gen1EmitEyeSpaceAndTexGenMatrices, &gen1EmitEyeSpaceAndTexGenMatrices,
};

}  // namespace

// Uses the stored index without looking at dirty bits, so the same set of matrices is sent with
// their current values. The mask keeps the index within the eight entries.
void gen1EmitStoredTransform(GLContext* context) { kEmitters[gen1Backend(context)->tcl.transformEmitter & 7](context); }

void gen1EmitTransformState(GLContext* context) {
    Gen1Tcl& t = gen1Backend(context)->tcl;
    const uint32_t dirty = context->validation.transformDirty;
    uint32_t index = 0;
    // Bit 2 already brings the texture matrices along, so indices 4 and 5 share an emitter, as do
    // 6 and 7. With eyeSpace and texGenComposition set and nothing dirty, the index is 6.
    if ((dirty & 0xFFFF) || t.resendTextureMatrices) index |= 1;
    if ((dirty & (kTransformDirtyModelview | kTransformDirtyProjection)) || t.eyeSpace) index |= 2;
    if (t.texGenComposition) index |= 4;
    t.transformEmitter = index;
    kEmitters[index](context);
    // The resend request lasts for one emission; eyeSpace and texGenComposition stay set.
    t.resendTextureMatrices = 0;
}

void gen1EmitVertexBlend(GLContext* context) {
    Gen1Backend* b = gen1Backend(context);
    // A reference to the shadow word that the fog, culling and clip-plane code also edits. The
    // whole register is written, so bits outside the blend group must be preserved.
    uint32_t& word = b->shadow.tclControl;
    if (context->gl.enables & kEnableVertexBlend) {
        word |= (1u << 16) | (1u << 17) | (1u << 23);
        word = context->transform.activeVertexUnits == 2 ? word | (1u << 24) : word & ~(1u << 24);
        // Bits 18-21 follow the lowest usage bit of each unit. Two active units with usage 1, 1,
        // 0, 0 and no unity sum set 0x18F0000 in all.
        for (uint32_t u = 0; u < 4; ++u)
            word = (b->tcl.vertexUnitUsage[u] & 1) ? word | (1u << (18 + u)) : word & ~(1u << (18 + u));
        word = (context->gl.enables & kEnableWeightSumUnity) ? word | (1u << 22) : word & ~(1u << 22);
    } else {
        // The per-unit bits 18-21 keep their last values while blending is off; enabling it
        // rewrites them.
        word &= ~((1u << 16) | (1u << 17) | (1u << 22) | (1u << 23) | (1u << 24));
    }
    gen1ReserveCommandSpace(context, 2, 0);
    if (!context->cb.cursor) return;
    context->cb.cursor[0] = gen1reg::kTclControl;
    context->cb.cursor[1] = word;
    context->cb.cursor += 2;
}
