// The software pipeline's single-vertex stages the raster position runs
// through (the clip test and the window mapping), the glRasterPos entry
// points, which validate pending state and hand converted floats to the
// context's raster-position procedures, and the glRect entry points, which
// draw the rectangle as an ordinary quadrilateral.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Clip-code bits of one vertex.
constexpr uint32_t kSwClipLeft = 0x10000, kSwClipRight = 0x20000;
constexpr uint32_t kSwClipBottom = 0x40000, kSwClipTop = 0x80000;
constexpr uint32_t kSwClipNear = 0x100000, kSwClipFar = 0x200000;
constexpr uint32_t kSwClipUserPlane0 = 0x400000;  // << plane

// The view-volume test of the clip coordinates and, for every enabled user
// clip plane, the eye-space test; the code is also ORed into the flags.
uint32_t swClipTestVertex(GLContext* context, SwVertex* vertex);
// window = clip / w x viewport scale + viewport centre; window w = 1 / w.
void swWindowCoordsVertex(GLContext* context, SwVertex* vertex);
// The current context, pending state validated, for an entry that runs
// outside glBegin/glEnd: null with GL_INVALID_OPERATION inside a primitive,
// null without a context.
GLContext* swOutsidePrimitiveValidated();
// Installs the two stages into the context's raster words.
void swInstallRasterStages(GLContext* context);

// Puts the 24 glRasterPos and the 8 glRect entries into a template DispatchTable.
void swFillRasterPosDispatch(DispatchTable& table);

// The rectangle as one quadrilateral (xa, ya), (xb, ya), (xb, yb), (xa, yb)
// through the context's own immediate table: internal Begin(GL_QUADS),
// glVertex2f four times, glEnd. Validates first when state is pending.
void swDrawRect(GLContext* context, float xa, float ya, float xb, float yb);

void swRasterPos2f(GLfloat x, GLfloat y);
void swRasterPos3f(GLfloat x, GLfloat y, GLfloat z);
void swRasterPos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w);
