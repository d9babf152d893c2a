// Vertex blending: the current weights, the count of blended modelview
// units, the vertex streams past the ordinary vertex and which stream each
// unit blends, and the blended forms of the point and plane transforms that
// the state calls (light positions, clip planes, eye planes, the raster
// position) use while GL_VERTEX_BLEND_ARB is on.
#pragma once

#include "include/gl_dispatch.h"

struct GLContext;

// Puts the weight, blend-count, stream and blend-environment entries into a
// template DispatchTable. The five two-component stream forms a back end's
// base owns are left to it.
void gcFillVertexBlendDispatch(DispatchTable& table);

// True while GL_VERTEX_BLEND_ARB is on: the state calls then take the
// blended transforms below instead of unit 0's matrices.
bool gcVertexBlendOn(const GLContext* context);

// Each writes dst = sum over the blended units i (below the unit limit, bit i
// of vertexUnitMask set, current weight w_i not 0) of w_i times a transform
// of v; dst is (0, 0, 0, 0) when no unit takes part.
// Unit i's modelview top `matrix`, four components (eye space).
void gcBlendedModelviewTransform(GLContext* context, float* dst, const float* v);
// Unit i's top `combined` matrix, v of 2, 3 or 4 components (clip space).
void gcBlendedTransform2(GLContext* context, float* dst, const float* v);
void gcBlendedTransform3(GLContext* context, float* dst, const float* v);
void gcBlendedTransform4(GLContext* context, float* dst, const float* v);
// Unit i's top inverse transpose (planes and directions), brought up to
// date first where it is stale.
void gcBlendedInverseTransform(GLContext* context, float* dst, const float* v);

void gcWeightbvARB(GLint size, const GLbyte* weights);
void gcWeightsvARB(GLint size, const GLshort* weights);
void gcWeightivARB(GLint size, const GLint* weights);
void gcWeightfvARB(GLint size, const GLfloat* weights);
void gcWeightdvARB(GLint size, const GLdouble* weights);
void gcWeightuivARB(GLint size, const GLuint* weights);
void gcVertexBlendARB(GLint count);

void gcVertexBlendEnviKVL(GLenum pname, GLint param);
void gcVertexBlendEnvfKVL(GLenum pname, GLfloat param);

// The generic stream forms: stream 0 goes to the own table's glVertex of the
// same type, every other stream stores its current position.
void gcVertexStream2ivKVL(GLenum stream, const GLint* v);
void gcVertexStream2fvKVL(GLenum stream, const GLfloat* v);
void gcVertexStream2dKVL(GLenum stream, GLdouble x, GLdouble y);
void gcVertexStream3sKVL(GLenum stream, GLshort x, GLshort y, GLshort z);
void gcVertexStream3svKVL(GLenum stream, const GLshort* v);
void gcVertexStream3iKVL(GLenum stream, GLint x, GLint y, GLint z);
void gcVertexStream3ivKVL(GLenum stream, const GLint* v);
void gcVertexStream3fKVL(GLenum stream, GLfloat x, GLfloat y, GLfloat z);
void gcVertexStream3fvKVL(GLenum stream, const GLfloat* v);
void gcVertexStream3dKVL(GLenum stream, GLdouble x, GLdouble y, GLdouble z);
void gcVertexStream3dvKVL(GLenum stream, const GLdouble* v);
void gcVertexStream4sKVL(GLenum stream, GLshort x, GLshort y, GLshort z, GLshort w);
void gcVertexStream4svKVL(GLenum stream, const GLshort* v);
void gcVertexStream4iKVL(GLenum stream, GLint x, GLint y, GLint z, GLint w);
void gcVertexStream4ivKVL(GLenum stream, const GLint* v);
void gcVertexStream4fKVL(GLenum stream, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void gcVertexStream4fvKVL(GLenum stream, const GLfloat* v);
void gcVertexStream4dKVL(GLenum stream, GLdouble x, GLdouble y, GLdouble z, GLdouble w);
void gcVertexStream4dvKVL(GLenum stream, const GLdouble* v);

void gcNormalStream3bKVL(GLenum stream, GLbyte x, GLbyte y, GLbyte z);
void gcNormalStream3bvKVL(GLenum stream, const GLbyte* v);
void gcNormalStream3sKVL(GLenum stream, GLshort x, GLshort y, GLshort z);
void gcNormalStream3svKVL(GLenum stream, const GLshort* v);
void gcNormalStream3iKVL(GLenum stream, GLint x, GLint y, GLint z);
void gcNormalStream3ivKVL(GLenum stream, const GLint* v);
void gcNormalStream3fKVL(GLenum stream, GLfloat x, GLfloat y, GLfloat z);
void gcNormalStream3fvKVL(GLenum stream, const GLfloat* v);
void gcNormalStream3dKVL(GLenum stream, GLdouble x, GLdouble y, GLdouble z);
void gcNormalStream3dvKVL(GLenum stream, const GLdouble* v);
