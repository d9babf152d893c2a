// The matrix step of the validation passes, which the hub's pass and a
// generation's own pass share.
#pragma once

struct GLContext;

// The combined matrices of the vertex units (each typed from its own
// modelview) when the modelview or projection changed, and the types of
// the changed texture matrices.
void hwUpdateMatrices(GLContext* context);
