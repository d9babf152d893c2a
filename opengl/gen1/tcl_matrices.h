// The first generation's transform-and-lighting matrices: the matrix memory
// is loaded through registers 0x880 (the slot) and 0x881 (the words), and
// register 0x89A says where each texture unit's coordinates come from.
#pragma once

#include <cstdint>

struct GLContext;
struct MatrixRecord;

// Matrix slots of the T&L unit.
namespace tclslot {
constexpr uint32_t kTexture0 = 0;      // units 0-2 at 0, 1, 2
constexpr uint32_t kCombined = 4;      // + 3k for the k-th blended vertex unit
constexpr uint32_t kInverse = 5;
constexpr uint32_t kModelview = 6;
constexpr uint32_t kProjection = 28;   // vertex blending only
}  // namespace tclslot

// The transform group's procedure: picks one of the six emitters by what
// changed and what the state needs.
void gen1EmitTransformState(GLContext* context);
// The emitter the transform group picked last, again (a full T&L upload).
void gen1EmitStoredTransform(GLContext* context);
// The six emitters.
void gen1EmitTransformMatrices(GLContext* context);
void gen1EmitTransformAndTextureMatrices(GLContext* context);
void gen1EmitEyeSpaceMatrices(GLContext* context);
void gen1EmitEyeSpaceAndTextureMatrices(GLContext* context);
void gen1EmitTransformAndTexGenMatrices(GLContext* context);
void gen1EmitEyeSpaceAndTexGenMatrices(GLContext* context);
// One 19-word matrix packet: the slot, then the 16 floats row by row.
void gen1EmitMatrix(GLContext* context, const MatrixRecord* matrix, uint32_t slot);
// Computes and writes the texture-coordinate source word (register 0x89A).
void gen1EmitTexCoordSources(GLContext* context);
// The vertex-blend group's procedure: the blend bits of register 0x899.
void gen1EmitVertexBlend(GLContext* context);
// The unit's texture-generation planes composed with its texture matrix.
void gen1ComposeTexGenMatrix(GLContext* context, MatrixRecord* result, uint32_t unit);
