// Evaluators: glMap1/2 define Bézier maps over the context's map records
// (opengl/swpipe/eval_maps.h), glMapGrid1/2 their grids, and glEvalCoord,
// glEvalPoint and glEvalMesh turn them into colours, normals, texture
// coordinates and vertices. Nothing evaluated is written into the current
// state: it is issued as glColor4fv, glNormal3fv, glTexCoord*fv and
// glVertex*fv (and the internal Begin and glEnd for meshes) through the
// context's back-end DispatchTable, so it takes the path immediate-mode
// geometry takes, and the current values are put back afterwards.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"
#include "opengl/swpipe/eval_maps.h"

struct GLContext;

constexpr int32_t kEvalMaxOrder = 30;
// Points of the previous strip or row the 2D meshes keep, by column.
constexpr uint32_t kEvalColumnCache = 1024;

// What an EvalPointRecord holds.
constexpr uint32_t kEvalPointColor = 0x1;
constexpr uint32_t kEvalPointNormal = 0x2;
constexpr uint32_t kEvalPointTexCoord1 = 0x4;
constexpr uint32_t kEvalPointVertex3 = 0x8;
constexpr uint32_t kEvalPointVertex4 = 0x10;
constexpr uint32_t kEvalPointTexCoord2 = 0x20;
constexpr uint32_t kEvalPointTexCoord3 = 0x40;
constexpr uint32_t kEvalPointTexCoord4 = 0x80;

// One evaluated point as the 2D meshes keep it for replay.
struct EvalPointRecord {
    uint32_t flags;
    float color[4];
    float normal[4];    // three used
    float texCoord[4];  // missing components 0, q 1
    float vertex[4];
};
static_assert(sizeof(EvalPointRecord) == 68);

// The Bernstein values of one map dimension, kept for one evaluation call:
// maps of equal order evaluated at the same parameter share them.
struct SwBasisCache {
    float t;
    int32_t order;  // 0: nothing cached
    uint8_t haveDeriv;
    float values[kEvalMaxOrder];
    float deriv[kEvalMaxOrder];
};

// The `order` Bernstein values at t (order 1: the single value 1).
void swBernsteinBasis(int32_t order, float t, float* values);
// The same values and, in `deriv`, the derivative values with respect to t
// without the factor order - 1.
void swBernsteinBasisDeriv(int32_t order, float t, float* values, float* deriv);

// One map at u (and v): false, with nothing written, for an empty domain.
// The derivative form also writes dP/du and dP/dv, taken with respect to the
// normalised parameters.
bool swEvalMap1(const EvalMap1Desc& map, const float* points, float u, SwBasisCache* cache, float* out);
bool swEvalMap2(const EvalMap2Desc& map, const float* points, float u, float v, SwBasisCache* cacheU,
                SwBasisCache* cacheV, float* out);
bool swEvalMap2Deriv(const EvalMap2Desc& map, const float* points, float u, float v, SwBasisCache* cacheU,
                     SwBasisCache* cacheV, float* out, float* du, float* dv);

// The evaluation procedures glEvalCoord and glEvalPoint call, with the frame
// that keeps and puts back the current normal, unit-0 coordinate and unlit
// colour; the 2D body alone, which the meshes call inside their own frame,
// stores what it issues in `record` when one is given.
void swEvalCoord1Proc(GLContext* context, float u);
void swEvalCoord2Proc(GLContext* context, float u, float v);
void swEvalCoord2Body(GLContext* context, float u, float v, EvalPointRecord* record);
// Issues a kept point again: its colour (the current colour kept and issued
// again after it), texture coordinate, normal and vertex.
void swEvalReplayPoint(GLContext* context, const EvalPointRecord* record);

// The mesh generators over the grid (arguments already checked).
void swEvalMesh1Point(GLContext* context, int32_t i1, int32_t i2);
void swEvalMesh1Line(GLContext* context, int32_t i1, int32_t i2);
void swEvalMesh2Point(GLContext* context, int32_t i1, int32_t i2, int32_t j1, int32_t j2);
void swEvalMesh2Fill(GLContext* context, int32_t i1, int32_t i2, int32_t j1, int32_t j2);
void swEvalMesh2Line(GLContext* context, int32_t i1, int32_t i2, int32_t j1, int32_t j2);

// Display-list replay of glMap1/2: the immediate entries' checks (with the
// application's strides), then the densely packed points copied whole.
void swMap1Internal(GLContext* context, GLenum target, float uStart, float uEnd, GLint stride, GLint order,
                    const float* points);
void swMap2Internal(GLContext* context, GLenum target, float uStart, float uEnd, GLint uStride, GLint uOrder,
                    float vStart, float vEnd, GLint vStride, GLint vOrder, const float* points);
// Packing of an application's control points into dense floats: per point
// `components` values, source advancing by the strides (in values).
void swCopyMapPoints1f(int32_t components, int32_t order, int32_t stride, const float* source, float* destination);
void swCopyMapPoints1d(int32_t components, int32_t order, int32_t stride, const double* source, float* destination);
void swCopyMapPoints2f(int32_t components, int32_t uOrder, int32_t vOrder, int32_t uStride, int32_t vStride,
                       const float* source, float* destination);
void swCopyMapPoints2d(int32_t components, int32_t uOrder, int32_t vOrder, int32_t uStride, int32_t vStride,
                       const double* source, float* destination);

// The back-end table's evaluator entries (glMap*, glMapGrid*, glEvalCoord*,
// glEvalMesh*, glEvalPoint*).
void swMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points);
void swMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points);
void swMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint uStride, GLint uOrder, GLdouble v1, GLdouble v2,
             GLint vStride, GLint vOrder, const GLdouble* points);
void swMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint uStride, GLint uOrder, GLfloat v1, GLfloat v2,
             GLint vStride, GLint vOrder, const GLfloat* points);
void swMapGrid1d(GLint un, GLdouble u1, GLdouble u2);
void swMapGrid1f(GLint un, GLfloat u1, GLfloat u2);
void swMapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2);
void swMapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2);
void swEvalCoord1d(GLdouble u);
void swEvalCoord1dv(const GLdouble* u);
void swEvalCoord1f(GLfloat u);
void swEvalCoord1fv(const GLfloat* u);
void swEvalCoord2d(GLdouble u, GLdouble v);
void swEvalCoord2dv(const GLdouble* u);
void swEvalCoord2f(GLfloat u, GLfloat v);
void swEvalCoord2fv(const GLfloat* u);
void swEvalMesh1(GLenum mode, GLint i1, GLint i2);
void swEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2);
void swEvalPoint1(GLint i);
void swEvalPoint2(GLint i, GLint j);

// Puts the two evaluation procedures into the context (first make-current).
void swInstallEvalProcs(GLContext* context);
// Puts glMap*, glMapGrid*, glEvalCoord*, glEvalPoint* and glEvalMesh* into a
// template DispatchTable.
void swFillEvaluatorDispatch(DispatchTable& table);
