// The main job's software-rendering scene, as an application draws it with
// the current context: two overlapping triangles with per-vertex colours at
// different depths through glBegin/glEnd, a lit quad with per-vertex
// normals through glDrawArrays, then, each in a corner of its own, a
// textured, mipmapped and fogged quad, a smooth 3-pixel line strip, a
// stippled line, points of sizes 1, 4 and smooth 8, and a back-facing
// triangle drawn as its edges; then a lit bicubic patch evaluated from its
// control points, an antialiased triangle blended by its coverage, and a
// lit triangle drawn under GL_PN_TRIANGLES_KVL at level 3 where the context
// offers it. The step and its test draw it from here, so
// both draw the same thing. Header-only: the test build of the OpenGL
// driver and the main job each compile it against the gl* exports; the
// comparison tool hands it another OpenGL's calls.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "include/gl_kvl.h"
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
    {"textured quad, in a checker cell", 520, 120},
    {"smooth line strip, its level segment", 150, 60},
    {"stippled line, its first dash", 330, 40},
    {"point of size 1", 30, 150},
    {"point of size 4", 30, 250},
    {"smooth point of size 8", 40, 350},
    {"back face's bottom edge", 330, 410},
    {"lit bicubic patch's top", 57, 438},
    {"antialiased triangle's inside", 520, 70},
    {"PN triangle's centre", 160, 435},
};

// The primitives after the lit quad, where they lie (window coordinates),
// so that none of them overlaps another or the first three.
// The textured quad: a 128 x 128 texture of 32 x 32 checker cells, its
// levels made by GL_GENERATE_MIPMAP, repeated twice over 128 x 128 pixels,
// so that each pixel spans two texels of level 0 (level of detail 1: level
// 1 alone, one texel a pixel, cells of 16 pixels); GL_MODULATE on white,
// then GL_EXP fog at eye depth kQuadDepth.
constexpr int kTextureSize = 128, kCheckerCell = 32;
constexpr uint8_t kCheckerColors[2][3] = {{250, 160, 40}, {60, 120, 240}};
constexpr float kQuadX0 = 480, kQuadY0 = 96, kQuadSide = 128, kQuadRepeats = 2;
constexpr float kQuadDepth = -0.6f;
constexpr float kFogDensity = 1.0f;
constexpr float kFogColor[4] = {0.7f, 0.75f, 0.8f, 1.0f};
// The smooth line strip (3 pixels wide, blended by coverage) and the
// stippled line (pattern 0x00FF, factor 3: 24 pixels on, 24 off) along the
// bottom; vertices on pixel centres.
constexpr float kStrip[4][2] = {{20.5f, 20.5f}, {100.5f, 60.5f}, {200.5f, 60.5f}, {280.5f, 20.5f}};
constexpr float kStripColor[3] = {1.0f, 0.9f, 0.2f};
constexpr float kStipple[2][2] = {{320.5f, 40.5f}, {620.5f, 40.5f}};
constexpr int kStippleFactor = 3;
constexpr uint16_t kStipplePattern = 0x00FF;
constexpr float kStippleColor[3] = {0.2f, 0.9f, 0.9f};
// The points down the left side: size, smooth, centre, colour.
struct ScenePoint {
    float size;
    bool smooth;
    float x, y;
    float rgb[3];
};
constexpr ScenePoint kPoints[] = {
    {1, false, 30.5f, 150.5f, {1.0f, 0.3f, 0.3f}},
    {4, false, 30.0f, 250.0f, {0.3f, 1.0f, 0.3f}},
    {8, true, 40.0f, 350.0f, {0.4f, 0.6f, 1.0f}},
};
// The back face along the top, clockwise in the window (the front faces are
// counter-clockwise), drawn as its edges under glPolygonMode(GL_BACK,
// GL_LINE).
constexpr float kBackFace[3][2] = {{240.5f, 410.5f}, {330.5f, 470.5f}, {420.5f, 410.5f}};
constexpr float kBackFaceColor[3] = {1.0f, 0.3f, 1.0f};

// The lit bicubic patch in the top left corner: a dome of 4 x 4 control
// points, x linear in u and y linear in v, the four inner points raised to
// eye z kPatchHeight (in the deeper eye volume of kDeepZ), evaluated on an
// 8 x 8 grid with GL_AUTO_NORMAL (and GL_NORMALIZE, as the derived normals
// are not unit long). Its top, at u = v = 0.5, lies on a pixel centre.
constexpr float kPatchX0 = 20.5f, kPatchX1 = 94.5f, kPatchY0 = 405.5f, kPatchY1 = 471.5f;
constexpr float kPatchHeight = 30.0f;
constexpr int kPatchGrid = 8;
// The antialiased triangle in the bottom right gap, its left edge vertical
// through the centres of column 460 (half of each of its pixels covered),
// drawn under GL_POLYGON_SMOOTH with GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA.
constexpr float kSmoothTriangle[3][2] = {{460.5f, 48.0f}, {620.0f, 70.0f}, {460.5f, 92.0f}};
constexpr float kSmoothColor[3] = {1.0f, 0.5f, 0.0f};
constexpr int kSmoothEdgeX = 460, kSmoothEdgeY = 70;
// The PN triangle beside the patch: equilateral about a pixel centre, each
// corner's normal leaning away from the centre (z kPnNormalZ, the rest
// outward), tessellated at level kPnLevel under the default cubic points
// and quadratic normals.
constexpr float kPnCentre[2] = {160.5f, 435.5f};
constexpr float kPnRadius = 40.0f;
constexpr float kPnNormalZ = 0.6f;
constexpr int kPnLevel = 3;
// Corner k at 90 + 120k degrees about the centre: counter-clockwise.
constexpr float kPnDirections[3][2] = {{0.0f, 1.0f}, {-0.8660254f, -0.5f}, {0.8660254f, -0.5f}};

// The eye z range of the last two: curved surfaces this size rise tens of
// units above their base plane, far past the -1 to 1 of the rest; x and y,
// and so the lighting, stay as for the rest.
constexpr float kDeepZ = 100.0f;

using PnTrianglesi = void (*)(GLenum, GLint);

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

// The checker image of the textured quad, RGB bytes, row 0 first.
inline const std::vector<uint8_t>& CheckerImage() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> rgb(static_cast<size_t>(kTextureSize) * kTextureSize * 3);
        for (int t = 0; t < kTextureSize; ++t)
            for (int s = 0; s < kTextureSize; ++s) {
                const uint8_t* c = kCheckerColors[(s / kCheckerCell + t / kCheckerCell) % 2];
                uint8_t* p = &rgb[(static_cast<size_t>(t) * kTextureSize + s) * 3];
                p[0] = c[0], p[1] = c[1], p[2] = c[2];
            }
        return rgb;
    }();
    return image;
}

inline void TexturedFoggedQuad(const hlxref::GlCalls& gl) {
    gl.BindTexture(GL_TEXTURE_2D, 1);
    gl.TexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, kTextureSize, kTextureSize, 0, GL_RGB, GL_UNSIGNED_BYTE,
                  CheckerImage().data());
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Enable(GL_TEXTURE_2D);
    gl.Fogi(GL_FOG_MODE, GL_EXP);
    gl.Fogf(GL_FOG_DENSITY, kFogDensity);
    gl.Fogfv(GL_FOG_COLOR, kFogColor);
    gl.Enable(GL_FOG);
    const float x1 = kQuadX0 + kQuadSide, y1 = kQuadY0 + kQuadSide;
    gl.Color3f(1, 1, 1);
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(0, 0);
    gl.Vertex3f(kQuadX0, kQuadY0, kQuadDepth);
    gl.TexCoord2f(kQuadRepeats, 0);
    gl.Vertex3f(x1, kQuadY0, kQuadDepth);
    gl.TexCoord2f(kQuadRepeats, kQuadRepeats);
    gl.Vertex3f(x1, y1, kQuadDepth);
    gl.TexCoord2f(0, kQuadRepeats);
    gl.Vertex3f(kQuadX0, y1, kQuadDepth);
    gl.End();
    gl.Disable(GL_FOG);
    gl.Disable(GL_TEXTURE_2D);
}

inline void Lines(const hlxref::GlCalls& gl) {
    gl.Enable(GL_LINE_SMOOTH);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.LineWidth(3);
    gl.Color3f(kStripColor[0], kStripColor[1], kStripColor[2]);
    gl.Begin(GL_LINE_STRIP);
    for (const auto& v : kStrip) gl.Vertex2f(v[0], v[1]);
    gl.End();
    gl.Disable(GL_BLEND);
    gl.Disable(GL_LINE_SMOOTH);
    gl.LineWidth(1);

    gl.Enable(GL_LINE_STIPPLE);
    gl.LineStipple(kStippleFactor, kStipplePattern);
    gl.Color3f(kStippleColor[0], kStippleColor[1], kStippleColor[2]);
    gl.Begin(GL_LINES);
    for (const auto& v : kStipple) gl.Vertex2f(v[0], v[1]);
    gl.End();
    gl.Disable(GL_LINE_STIPPLE);
}

inline void Points(const hlxref::GlCalls& gl) {
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const ScenePoint& p : kPoints) {
        if (p.smooth) gl.Enable(GL_POINT_SMOOTH), gl.Enable(GL_BLEND);
        gl.PointSize(p.size);
        gl.Color3f(p.rgb[0], p.rgb[1], p.rgb[2]);
        gl.Begin(GL_POINTS);
        gl.Vertex2f(p.x, p.y);
        gl.End();
        if (p.smooth) gl.Disable(GL_POINT_SMOOTH), gl.Disable(GL_BLEND);
    }
    gl.PointSize(1);
}

inline void BackFaceEdges(const hlxref::GlCalls& gl) {
    gl.PolygonMode(GL_BACK, GL_LINE);
    gl.Color3f(kBackFaceColor[0], kBackFaceColor[1], kBackFaceColor[2]);
    gl.Begin(GL_TRIANGLES);
    for (const auto& v : kBackFace) gl.Vertex2f(v[0], v[1]);
    gl.End();
    gl.PolygonMode(GL_BACK, GL_FILL);
}

inline void DeepOrtho(const hlxref::GlCalls& gl) {
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(0, kWidth, 0, kHeight, -kDeepZ, kDeepZ);
    gl.MatrixMode(GL_MODELVIEW);
}

inline void LitPatch(const hlxref::GlCalls& gl) {
    DeepOrtho(gl);
    GLfloat points[4][4][3];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            points[j][i][0] = kPatchX0 + (kPatchX1 - kPatchX0) * i / 3;
            points[j][i][1] = kPatchY0 + (kPatchY1 - kPatchY0) * j / 3;
            points[j][i][2] = (i == 1 || i == 2) && (j == 1 || j == 2) ? kPatchHeight : 0.0f;
        }
    gl.Map2f(GL_MAP2_VERTEX_3, 0, 1, 3, 4, 0, 1, 12, 4, &points[0][0][0]);
    gl.Enable(GL_MAP2_VERTEX_3);
    gl.Enable(GL_AUTO_NORMAL);
    gl.Enable(GL_NORMALIZE);
    gl.Enable(GL_LIGHTING);
    gl.MapGrid2f(kPatchGrid, 0, 1, kPatchGrid, 0, 1);
    gl.EvalMesh2(GL_FILL, 0, kPatchGrid, 0, kPatchGrid);
    gl.Disable(GL_LIGHTING);
    gl.Disable(GL_NORMALIZE);
    gl.Disable(GL_AUTO_NORMAL);
    gl.Disable(GL_MAP2_VERTEX_3);
    hlxref::WindowOrtho(gl, kWidth, kHeight);
}

inline void SmoothTriangle(const hlxref::GlCalls& gl) {
    gl.Enable(GL_POLYGON_SMOOTH);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Color3f(kSmoothColor[0], kSmoothColor[1], kSmoothColor[2]);
    gl.Begin(GL_TRIANGLES);
    for (const auto& v : kSmoothTriangle) gl.Vertex2f(v[0], v[1]);
    gl.End();
    gl.Disable(GL_BLEND);
    gl.Disable(GL_POLYGON_SMOOTH);
}

// `pn` is the context's glPNTrianglesiKVL, or null where it has none: the
// triangle is then drawn without the extension.
inline void PnTriangle(const hlxref::GlCalls& gl, PnTrianglesi pn) {
    DeepOrtho(gl);
    if (pn) {
        gl.Enable(GL_PN_TRIANGLES_KVL);
        pn(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, kPnLevel);
    }
    gl.Enable(GL_LIGHTING);
    const float lean = 0.8f;  // sqrt(1 - kPnNormalZ^2)
    gl.Begin(GL_TRIANGLES);
    for (const auto& d : kPnDirections) {
        gl.Normal3f(lean * d[0], lean * d[1], kPnNormalZ);
        gl.Vertex3f(kPnCentre[0] + kPnRadius * d[0], kPnCentre[1] + kPnRadius * d[1], 0.0f);
    }
    gl.End();
    gl.Disable(GL_LIGHTING);
    if (pn) gl.Disable(GL_PN_TRIANGLES_KVL);
    hlxref::WindowOrtho(gl, kWidth, kHeight);
}

// The current context's glPNTrianglesiKVL, when it offers the extension.
inline PnTrianglesi ContextPnTriangles() {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensions || !std::strstr(extensions, "GL_KVL_pn_triangles")) return nullptr;
    return reinterpret_cast<PnTrianglesi>(wglGetProcAddress("glPNTrianglesiKVL"));
}

// Draws the scene into the current context's back buffer; the caller swaps.
inline void Draw(const hlxref::GlCalls& gl, PnTrianglesi pn) {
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

    TexturedFoggedQuad(gl);
    Lines(gl);
    Points(gl);
    BackFaceEdges(gl);
    LitPatch(gl);
    SmoothTriangle(gl);
    PnTriangle(gl, pn);
}

// The scene through this system's exports, with the context's own PN entry.
inline void Draw() { Draw(hlxref::ExportCalls(), ContextPnTriangles()); }

}  // namespace hlxsim::scene
