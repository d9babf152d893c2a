// The two private draws the 3D-host plug-in fetches by name: a primitive
// whose positions, normals and texture coordinates each have their own
// index list, and an indexed triangle list drawn as wireframe with edges
// chosen per face. Both draw through the context's own immediate table,
// check nothing and record nothing (inside glNewList they draw at once);
// a generation's own entries check the arguments and fall back on these.
#pragma once

#include "include/gl_dispatch.h"

// Positions, normals (stream 0) and unit-0 texture coordinates are 12-byte
// float triples from the arrays' pointers, whatever their stride and type;
// a list is read only while its array is enabled (the vertex list always).
void gcDrawElementsHLX(GLenum mode, GLsizei count, const GLint* vertexIndices, const GLint* normalIndices,
                       const GLint* texCoordIndices);
// Both polygon modes GL_LINE, GL_TRIANGLES with each vertex's edge flag from
// its face, faces with the skip bit left out, then both modes GL_FILL
// whatever they were. The vertex count is not used.
void gcDrawWireTrianglesHLX(GLsizei faceCount, const WireFace* faces, GLsizei vertexCount, const GLfloat* vertices);

// Both entries at their slots; the compile table takes the same cells.
void gcFillPrivateDrawDispatch(DispatchTable& table);
