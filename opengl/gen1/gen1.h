// The first chip generation's context layout and initialisation (shared by
// the second generation's layout sizes).
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;

size_t gen1ContextSize();
size_t gen1TextureHwStateSize();
// First stage: chip limits, float-texture support, the validation procs and
// the window patch list; false when the list could not be allocated.
bool gen1InitContext(GLContext* context);
// Second stage, after the command buffer state exists: the chip features.
void gen1InitChipFeatures(GLContext* context);
// The first make-current's set-up (the setupContext word).
void gen1SetupContext(GLContext* context);
// Resets the vertex-path words and picks the processor's procedures.
void gen1InitCpuPaths(GLContext* context);
// Whether the chip of `deviceIdentity` lays tiled surfaces out in the
// variant layout (the boards with the first chip feature).
bool gen1VariantTiling(uint32_t deviceIdentity);
// Raises the anisotropy option of the variants that take 128.
void gen1TuneChipVariant(GLContext* context);
// The two feature registers and the C98 word, unless the fast paths are off.
void gen1WriteFeatureRegisters(GLContext* context);
// The state-group procedures for the transform-and-lighting flag, or for
// one of its two settings alone.
void gen1SelectTclProcs(GLContext* context);
void gen1SelectTclProcsOn(GLContext* context);
void gen1SelectTclProcsOff(GLContext* context);
// The copy tables of the colour, secondary-colour and normal streams for
// the shade model (render-path selection keeps them current).
void gen1StoreShadeCopyTables(GLContext* context);
// The DMA-buffer words: 16 KB asked, growing to 256 KB; an unused buffer is kept.
void gen1AcquireDmaBuffer(GLContext* context);
void gen1RetireDmaBuffer(GLContext* context);
void gen1ReleaseBackendResources(GLContext* context);
// The renderer text: board, edition, memory, dual head, processor.
void gen1RendererString(GLContext* context);
