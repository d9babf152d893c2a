// What the rest of the driver may ask of the first generation's host-path
// switch.
#pragma once

struct GLContext;

// Hands the vertices buffered for the open primitive to the host vertex
// pipeline and puts the host entry points in place for the rest of it.
void hwMoveVerticesToSoftwarePipeline(GLContext* context);
