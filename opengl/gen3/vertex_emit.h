// The position-and-colour vertex emitter the chip generations share for
// host-pipeline vertices written inline into a draw packet.
#pragma once

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Writes the vertex's clip-space x, y, z, w and the colour record's red,
// green, blue, alpha (8 words, copied unchanged) at the command buffer's
// cursor and advances it. The caller has made the room.
void gen3EmitPositionColor(GLContext* context, const SwVertex* vertex, const float* color);
