// Texture parameters, environment and completeness.
#pragma once

#include "opengl/textures/textures.h"

// The active unit, as an index into the unit arrays.
uint32_t texActiveUnit(const GLContext* context);
// Whether a minification filter reads mipmap levels.
bool texIsMipmapFilter(GLenum filter);
// The GL defaults of a parameter block, with the given wrap mode.
void texDefaultParameters(TexParameters* params, GLenum wrap);
// A colour of [0, 1] components as A << 24 | R << 16 | G << 8 | B, each
// x 255 truncated.
uint32_t texPackColor(const float rgba[4]);
// Puts the object's base-format code into the active unit's first state word.
void texStoreUnitBaseFormat(GLContext* context, const TexObject* texture);
// Marks a unit's parameters for the validation pass when it has a target
// enabled (a disabled unit is looked at again when it is enabled).
void texMarkUnitParameters(GLContext* context, uint32_t unit);
// The GL defaults of an environment stage.
void texDefaultEnvRecord(EnvRecord* record);
// A unit's two state words with the default environment encoded; the
// base-format code and the spare top bits keep their values.
void texResetStateWords(uint32_t* words);
// Whether the object's current level array can be sampled: sets or clears
// its two completeness bytes. Raises no error.
bool texCheckComplete(GLContext* context, TexObject* texture);
// The same over the six cube faces, whose base levels must also be square
// and of one size, border and internal format; the current array is kept.
bool texCheckCubeComplete(GLContext* context, TexObject* texture);
// The squared LOD bounds sampling clamps rho^2 to, from the object's
// minimum and maximum LOD (beyond +-63 they stand for no bound).
void texStoreLodScales(TexObject* texture);
// The base or max level moved: the completeness bytes describe another
// range, and a resident copy holds other levels.
void texLevelRangeMoved(GLContext* context, TexObject* texture);
