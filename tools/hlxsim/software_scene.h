// The main job's software-rendering scene, as an application draws it with
// the current context: two overlapping triangles with per-vertex colours at
// different depths through glBegin/glEnd, then a lit quad with per-vertex
// normals through glDrawArrays. The step and its test draw it from here, so
// both draw the same thing. Header-only: the test build of the OpenGL
// driver and the main job each compile it against the gl* exports; the
// comparison tool hands it another OpenGL's calls.
#pragma once

#include <GL/gl.h>

#include "platform/opengl32/opengl32.h"
#include "tools/reference/gl_calls.h"

namespace hlxsim::scene {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Where the step's window sits on the screen: away from the corner, so that
// the read-back has to find it.
constexpr int kWindowX = 100, kWindowY = 80;

// Where the step reports the picture, in GL window coordinates (origin at
// the bottom left).
struct Probe {
    const char* what;
    int x, y;
};
constexpr Probe kProbes[] = {
    {"near triangle's centre", 200, 213},
    {"far triangle's centre", 320, 173},
    {"overlap of the two (the near triangle)", 260, 200},
    {"lit quad's centre", 545, 350},
};

// The first double-buffered RGBA format of 32 colour bits with a depth
// buffer that draws to a window: its index, or 0.
inline int PixelFormat(HDC dc) {
    PixelFormatDescriptor pfd{};
    const int count = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
    const uint32_t wanted = PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    for (int i = 1; i <= count; ++i) {
        if (!DescribePixelFormat(dc, i, sizeof pfd, &pfd)) continue;
        if ((pfd.dwFlags & wanted) == wanted && pfd.iPixelType == PFD_TYPE_RGBA && pfd.cColorBits == 32 &&
            pfd.cDepthBits > 0)
            return i;
    }
    return 0;
}

struct ColoredVertex {
    float r, g, b;
    float x, y, z;
};

inline void Triangle(const hlxref::GlCalls& gl, const ColoredVertex (&v)[3]) {
    gl.Begin(GL_TRIANGLES);
    for (const ColoredVertex& p : v) {
        gl.Color3f(p.r, p.g, p.b);
        gl.Vertex3f(p.x, p.y, p.z);
    }
    gl.End();
}

// Draws the scene into the current context's back buffer; the caller swaps.
inline void Draw(const hlxref::GlCalls& gl = hlxref::ExportCalls()) {
    // Eye z 0.5 lands at window depth 0.25, eye z -0.5 at 0.75.
    hlxref::WindowOrtho(gl, kWidth, kHeight);
    gl.ClearColor(0.1f, 0.1f, 0.2f, 0.0f);
    gl.ClearDepth(1.0);
    gl.Enable(GL_DEPTH_TEST);
    gl.ShadeModel(GL_SMOOTH);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The near triangle first: the far one drawn after it stays behind it.
    Triangle(gl, {{1, 0, 0, 80, 120, 0.5f}, {0, 1, 0, 320, 120, 0.5f}, {0, 0, 1, 200, 400, 0.5f}});
    Triangle(gl, {{1, 1, 0, 200, 80, -0.5f}, {0, 1, 1, 440, 80, -0.5f}, {1, 0, 1, 320, 360, -0.5f}});

    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_LIGHT0);
    static const GLfloat kQuad[4][3] = {{470, 250, 0}, {620, 250, 0}, {620, 450, 0}, {470, 450, 0}};
    static const GLfloat kNormals[4][3] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 0.8f, 0.6f}, {-0.6f, 0, 0.8f}};
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_NORMAL_ARRAY);
    gl.VertexPointer(3, GL_FLOAT, 0, kQuad);
    gl.NormalPointer(GL_FLOAT, 0, kNormals);
    gl.DrawArrays(GL_QUADS, 0, 4);
    gl.DisableClientState(GL_NORMAL_ARRAY);
    gl.DisableClientState(GL_VERTEX_ARRAY);
    gl.Disable(GL_LIGHTING);
}

}  // namespace hlxsim::scene
