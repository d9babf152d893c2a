// The GL side of PN triangles: the level and the two modes with their
// entries, and the derived record's life with the context.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/swpipe/pn_triangles.h"

struct GLContext;

// Per level L: samples (n + 1)(n + 2)/2, sub-triangles n², indices 3n².
extern const int32_t kPnSampleCounts[kPnLevelCount];
extern const int32_t kPnTriangleCounts[kPnLevelCount];
extern const int32_t kPnIndexCounts[kPnLevelCount];

// The defaults of a new context: level 0, cubic points, quadratic normals,
// no tables.
void swPnInitState(GLContext* context);
// Frees every table through the context's free callback and clears the pointers.
void swPnFreeLevelTables(GLContext* context);
// glPNTriangles*KVL's work: checks and stores one parameter and marks the
// PN state group and its PnDirtyBits bit.
void swPnTrianglesParameter(GLContext* context, GLenum pname, GLfloat value);

// The entries of slots 491 and 492.
void gcPNTrianglesiKVL(GLenum pname, GLint param);
void gcPNTrianglesfKVL(GLenum pname, GLfloat param);
// Puts them into a template DispatchTable.
void swFillPnDispatch(DispatchTable& table);
