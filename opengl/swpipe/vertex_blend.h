// Vertex blending on the host path: while GL_VERTEX_BLEND_ARB is on (and no
// vertex program or shader is), every vertex is transformed by the weighted
// sum over the vertex units that take part in it. A unit takes part when
// its bit is in the unit mask and the vertex's weight for it is not 0; it
// reads the position and normal of its own vertex stream.
#pragma once

#include "include/gl_dispatch.h"
#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Installs the blend entries, eye transforms, normal proc and range
// transforms with everything else as the CPU pickers install it.
void swPickVertexProcsBlend(GLContext* context);

// glVertex2fv, 3fv and 4fv: the clip position is the blended one; a vertex
// no unit takes part in gets clip (0, 0, 0, 0) and no code.
void swVertex2fvBlend(const GLfloat* v);
void swVertex3fvBlend(const GLfloat* v);
void swVertex4fvBlend(const GLfloat* v);

// The batch stages: blended eye positions of 2-, 3- and 4-component
// vertices, and the blended eye normals.
void swBlendEyeTransform2(GLContext* context, SwVertexBatch* batch);
void swBlendEyeTransform3(GLContext* context, SwVertexBatch* batch);
void swBlendEyeTransform4(GLContext* context, SwVertexBatch* batch);
void swBlendNormals(GLContext* context, SwVertexBatch* batch);

// The range transforms of array draws.
void swBlendClipTransformRangeXy(GLContext* context, SwVertexBatch* batch);
void swBlendClipTransformRangeXyz(GLContext* context, SwVertexBatch* batch);
void swBlendClipTransformRangeXyzw(GLContext* context, SwVertexBatch* batch);
extern const SwBatchProc swBlendRangeTransforms[kSwSizeMaskCount];
