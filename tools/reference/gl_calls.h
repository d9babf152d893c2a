// The gl* calls a drawing scene makes, as a table: the same scene then runs
// through this system's exports or through another OpenGL loaded beside it
// (whose gl* names cannot be linked into the same program).
#pragma once

#include <GL/gl.h>

namespace hlxref {

struct GlCalls {
    void (*Begin)(GLenum);
    void (*End)();
    void (*Vertex2f)(GLfloat, GLfloat);
    void (*Vertex3f)(GLfloat, GLfloat, GLfloat);
    void (*Color3f)(GLfloat, GLfloat, GLfloat);
    void (*Normal3f)(GLfloat, GLfloat, GLfloat);
    void (*Enable)(GLenum);
    void (*Disable)(GLenum);
    void (*ShadeModel)(GLenum);
    void (*DepthFunc)(GLenum);
    void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
    void (*MatrixMode)(GLenum);
    void (*LoadIdentity)();
    void (*Ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
    void (*Rotatef)(GLfloat, GLfloat, GLfloat, GLfloat);
    void (*ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    void (*ClearDepth)(GLdouble);
    void (*Clear)(GLbitfield);
    void (*Lightfv)(GLenum, GLenum, const GLfloat*);
    void (*EnableClientState)(GLenum);
    void (*DisableClientState)(GLenum);
    void (*VertexPointer)(GLint, GLenum, GLsizei, const void*);
    void (*NormalPointer)(GLenum, GLsizei, const void*);
    void (*DrawArrays)(GLenum, GLint, GLsizei);
    void (*Finish)();
    GLenum (*GetError)();
};

// The names a table holds, in its order, for filling one from a loader.
#define HLXREF_GL_CALLS(X)                                                                                          \
    X(Begin) X(End) X(Vertex2f) X(Vertex3f) X(Color3f) X(Normal3f) X(Enable) X(Disable) X(ShadeModel) X(DepthFunc) \
    X(Viewport) X(MatrixMode) X(LoadIdentity) X(Ortho) X(Rotatef) X(ClearColor) X(ClearDepth) X(Clear) X(Lightfv)  \
    X(EnableClientState) X(DisableClientState) X(VertexPointer) X(NormalPointer) X(DrawArrays) X(Finish) X(GetError)

// The program's own gl* functions: in this system's programs, the system
// library's exports, which reach the current context.
inline const GlCalls& ExportCalls() {
    static const GlCalls calls = {
#define HLXREF_EXPORT(name) &gl##name,
        HLXREF_GL_CALLS(HLXREF_EXPORT)
#undef HLXREF_EXPORT
    };
    return calls;
}

}  // namespace hlxref
