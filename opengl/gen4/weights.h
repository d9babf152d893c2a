// glWeightubvARB and glWeightusvARB as the generic table holds them for
// every generation: the unsigned weights normalised, then stored as the
// float form stores them.
#pragma once

#include "include/gl_dispatch.h"

void gen4WeightubvARB(GLint size, const GLubyte* weights);
void gen4WeightusvARB(GLint size, const GLushort* weights);
// Puts both into a template DispatchTable.
void gen4FillWeightDispatch(DispatchTable& table);
