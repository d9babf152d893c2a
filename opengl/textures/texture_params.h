// Texture parameters, environment and completeness.
#pragma once

#include "opengl/textures/textures.h"

// The GL defaults of a parameter block, with the given wrap mode.
void texDefaultParameters(TexParameters* params, GLenum wrap);
// The GL defaults of an environment stage.
void texDefaultEnvRecord(EnvRecord* record);
// A unit's two state words with the default environment encoded; the
// base-format code and the spare top bits keep their values.
void texResetStateWords(uint32_t* words);
// Whether the object's current level array can be sampled: sets or clears
// its two completeness bytes. Raises no error.
bool texCheckComplete(GLContext* context, TexObject* texture);
// The same over the six cube faces, leaving the current array on the face
// that failed, or on face 6.
bool texCheckCubeComplete(GLContext* context, TexObject* texture);
