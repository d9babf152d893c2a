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
    // The pixel rectangles, bitmaps, blending and textures.
    void (*Color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
    void (*TexCoord2f)(GLfloat, GLfloat);
    void (*RasterPos2i)(GLint, GLint);
    void (*PixelZoom)(GLfloat, GLfloat);
    void (*PixelStorei)(GLenum, GLint);
    void (*PixelTransferf)(GLenum, GLfloat);
    void (*DrawPixels)(GLsizei, GLsizei, GLenum, GLenum, const void*);
    void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    void (*CopyPixels)(GLint, GLint, GLsizei, GLsizei, GLenum);
    void (*Bitmap)(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*);
    void (*BlendFunc)(GLenum, GLenum);
    void (*BindTexture)(GLenum, GLuint);
    void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    void (*TexParameteri)(GLenum, GLenum, GLint);
    void (*TexEnvi)(GLenum, GLenum, GLint);
    // Lines, points, polygon modes, fog and texture coordinate generation.
    void (*LineWidth)(GLfloat);
    void (*LineStipple)(GLint, GLushort);
    void (*PointSize)(GLfloat);
    void (*PolygonMode)(GLenum, GLenum);
    void (*Hint)(GLenum, GLenum);
    void (*Fogi)(GLenum, GLint);
    void (*Fogf)(GLenum, GLfloat);
    void (*Fogfv)(GLenum, const GLfloat*);
    void (*TexGeni)(GLenum, GLenum, GLint);
    void (*TexGenfv)(GLenum, GLenum, const GLfloat*);
    void (*TexCoord3f)(GLfloat, GLfloat, GLfloat);
    // Evaluators.
    void (*Map2f)(GLenum, GLfloat, GLfloat, GLint, GLint, GLfloat, GLfloat, GLint, GLint, const GLfloat*);
    void (*MapGrid2f)(GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat);
    void (*EvalMesh2)(GLenum, GLint, GLint, GLint, GLint);
    // Display lists.
    GLuint (*GenLists)(GLsizei);
    void (*NewList)(GLuint, GLenum);
    void (*EndList)();
    void (*CallList)(GLuint);
    void (*CallLists)(GLsizei, GLenum, const void*);
    void (*ListBase)(GLuint);
    GLboolean (*IsList)(GLuint);
    void (*DeleteLists)(GLuint, GLsizei);
};

// The names a table holds, in its order, for filling one from a loader.
#define HLXREF_GL_CALLS(X)                                                                                          \
    X(Begin) X(End) X(Vertex2f) X(Vertex3f) X(Color3f) X(Normal3f) X(Enable) X(Disable) X(ShadeModel) X(DepthFunc) \
    X(Viewport) X(MatrixMode) X(LoadIdentity) X(Ortho) X(Rotatef) X(ClearColor) X(ClearDepth) X(Clear) X(Lightfv)  \
    X(EnableClientState) X(DisableClientState) X(VertexPointer) X(NormalPointer) X(DrawArrays) X(Finish) X(GetError) \
    X(Color4f) X(TexCoord2f) X(RasterPos2i) X(PixelZoom) X(PixelStorei) X(PixelTransferf) X(DrawPixels)            \
    X(ReadPixels) X(CopyPixels) X(Bitmap) X(BlendFunc) X(BindTexture) X(TexImage2D) X(TexParameteri) X(TexEnvi)   \
    X(LineWidth) X(LineStipple) X(PointSize) X(PolygonMode) X(Hint) X(Fogi) X(Fogf) X(Fogfv) X(TexGeni) X(TexGenfv) \
    X(TexCoord3f) X(Map2f) X(MapGrid2f) X(EvalMesh2) X(GenLists) X(NewList) X(EndList) X(CallList) X(CallLists) \
    X(ListBase) X(IsList) X(DeleteLists)

// Window coordinates over a `width` x `height` viewport, one unit a pixel,
// eye z from -1 to 1 at window depths 1 to 0.
inline void WindowOrtho(const GlCalls& gl, int width, int height) {
    gl.Viewport(0, 0, width, height);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(0, width, 0, height, -1, 1);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
}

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
