// The first generation's register shadow: derivation of the changed GL state
// into it, and its emission as register-write packets.
#pragma once

#include <cstdint>

#include <GL/gl.h>

struct GLContext;

// Clears the shadow and the dirty words, stores the register defaults and
// marks every state group for validation.
uint32_t gen1ResetRegisterShadow(GLContext* context);
// The dirty register groups (and the words written always), padded with
// fillers to a 64-byte boundary.
void gen1EmitDirtyState(GLContext* context);
// The whole shadow, at the start of a command buffer and at make-current.
void gen1EmitFullState(GLContext* context);
// Surface words from the current draw and depth surfaces; writes nothing.
void gen1EmitStateAfterFlush(GLContext* context);
// The integer depth-buffer value that clears to the context's clear depth.
uint32_t hwComputeDepthClearValue(GLContext* context);

// Group derivations (StateGroupProcs): each turns its GL state into shadow
// words and marks the register groups to write.
void gen1DeriveDepthState(GLContext* context);
void gen1DeriveAlphaTestState(GLContext* context);
void gen1DeriveStencilState(GLContext* context);
void gen1DeriveMaskState(GLContext* context);
void gen1DeriveScissorState(GLContext* context);
void gen1DeriveLineState(GLContext* context);
void gen1DerivePolygonState(GLContext* context);
void gen1DeriveCullState(GLContext* context);
void gen1DeriveFogState(GLContext* context);
// Separate specular or the colour sum: the chip adds the second colour.
void gen1DeriveSpecularState(GLContext* context);
void gen1DeriveDrawableState(GLContext* context);
void gen1DeriveBlendState(GLContext* context);
// After the groups (the validateTail word): the chip's alternate blend mode
// where the state allows it.
void gen1FinishDerivedState(GLContext* context);

// The chip's codes for GL values; 0 for a value the chip has no code for.
uint32_t gen1CompareCode(GLenum function);
uint32_t gen1StencilOpCode(GLenum operation);
uint32_t gen1BlendFactorCode(GLenum factor);
uint32_t gen1LogicOpCode(GLenum operation);
