// Texture-coordinate generation and the texture matrix on the host
// pipeline: the glTexGen entries of the generic DispatchTable, the
// per-vertex generation procs, the coordinate procs the vertex stages call
// (generation, then the unit's texture matrix) and their picker
// (texPickTexGenProcs, textures.h).
//
// Every per-vertex proc works on the context's active texture unit: the
// callers make the unit they complete active and restore it afterwards.
#pragma once

#include "include/gl_dispatch.h"

struct GLContext;
struct SwVertex;

// Generation-mode bits of a unit's normal-needed and eye-position-needed
// words, one per coordinate, the values of the unit's texgen enables.
constexpr uint32_t kTexGenBitS = 0x4;
constexpr uint32_t kTexGenBitsAll = 0x3C;

void texTexGend(GLenum coord, GLenum pname, GLdouble param);
void texTexGendv(GLenum coord, GLenum pname, const GLdouble* params);
void texTexGenf(GLenum coord, GLenum pname, GLfloat param);
void texTexGenfv(GLenum coord, GLenum pname, const GLfloat* params);
void texTexGeni(GLenum coord, GLenum pname, GLint param);
void texTexGeniv(GLenum coord, GLenum pname, const GLint* params);

// Generation procs: write the generated coordinates of the active unit.
void texGenEyeLinearSt(GLContext* context, SwVertex* vertex);
void texGenEyeLinearStrq(GLContext* context, SwVertex* vertex);
void texGenObjectLinearSt(GLContext* context, SwVertex* vertex);
void texGenObjectLinearStrq(GLContext* context, SwVertex* vertex);
void texGenSphereMapSt(GLContext* context, SwVertex* vertex);
void texGenReflectionMapStr(GLContext* context, SwVertex* vertex);
void texGenNormalMapStr(GLContext* context, SwVertex* vertex);
void texGenPerCoordinate(GLContext* context, SwVertex* vertex);

// The sphere-map pair (s, t) of the vertex's eye position and eye normal.
void texSphereMapCoords(GLContext* context, const SwVertex* vertex, float* st);

// Coordinate procs: generation (when the unit has any coordinate enabled)
// and then the unit's texture matrix unless it is the identity.
void texGenAndTransformCoord(GLContext* context, SwVertex* vertex);
void texTransformCoord(GLContext* context, SwVertex* vertex);

// What the enabled generation reads of a vertex beyond its object
// position: the eye position and eye normal data-valid bits (0x10, 0x8).
uint32_t texGenVertexInputs(const GLContext* context);

// Runs every unit's coordinate proc on a vertex, each with its unit made
// active; the active unit is restored.
void texRunCoordProcs(GLContext* context, SwVertex* vertex);
