// The first generation's texture parameters and texture environment: the
// control word and border colour behind each texture object, the LOD-bias
// code of a unit, the combine words of each unit (from the fixed-mode
// tables or translated from GL_COMBINE state), and the texture-unit
// register words the validation derives from them.
#pragma once

#include <cstdint>

#include <GL/gl.h>

struct GLContext;
struct TexObject;
struct EnvRecord;

// Texture control word fields.
namespace gen1texctl {
constexpr uint32_t kMagLinear = 0x1;
constexpr uint32_t kMinShift = 1;        // bits 1-4
constexpr uint32_t kAnisotropyShift = 5; // bits 5-7
constexpr uint32_t kPbuffer = 0x100;
constexpr uint32_t kWrapSShift = 23;     // bits 23-25
constexpr uint32_t kWrapTShift = 27;     // bits 27-29
constexpr uint32_t kBorderWrap = 0x80000000u;
}  // namespace gen1texctl

// Codes the chip reads for GL values.
uint32_t gen1TexWrapCode(GLenum mode);
uint32_t gen1TexMinFilterCode(GLenum filter, bool anisotropic);
// The LOD-bias code of a summed bias.
uint32_t gen1TexLodBiasCode(float bias);

void gen1TexSetMinFilter(GLContext* context, TexObject* texture, GLenum mode);
void gen1TexSetMagFilter(GLContext* context, TexObject* texture, GLenum mode);
void gen1TexSetWrapS(TexObject* texture, GLenum mode);
void gen1TexSetWrapT(TexObject* texture, GLenum mode);
void gen1TexSetWrapR(TexObject* texture, GLenum mode);
// Word 3 from the packed colour (A in bits 24-31, R in 16-23) by the base
// level's TexelFormat id; nothing without a base level.
void gen1TexSetBorderColor(uint32_t packed, TexObject* texture);
// The unit of `record`: its LOD-bias code from the context's and the unit's bias.
void gen1TexSetLodBias(GLContext* context, EnvRecord* record);
void gen1TexResetParameters(GLContext* context, TexObject* texture);

// GL_COMBINE state of a unit into its two combine words.
void gen1TranslateTexEnvCombine(GLContext* context, uint32_t unit);
void gen1ColorCombineArg(GLenum source, GLenum operand, uint32_t unit, uint32_t* code, uint32_t* invert);
void gen1AlphaCombineArg(GLenum source, GLenum operand, uint32_t unit, uint32_t* code, uint32_t* invert);
uint32_t gen1PackBumpMatrixRow(float x, float y);

// The fixed-mode combine words: [unit][row][base-format column]; the
// colour word is row m, the alpha word row m + 5.
extern const uint32_t hwTexEnvCombineTable[3][10][6];

// The texture group derivation (every unit), and one unit's.
void gen1DeriveTextureState(GLContext* context);
void gen1DeriveTextureUnit0(GLContext* context);
void gen1DeriveTextureUnit1(GLContext* context);
void gen1DeriveTextureUnit2(GLContext* context);
// Writes the unit's filter word alone (validateTextureUnit); 0 when there
// was no room.
uint32_t gen1ValidateTextureUnit(GLContext* context, uint32_t unit);

// The texture parameter and environment words of BackendProcs.
void gen1InstallTextureParameterProcs(GLContext* context);
