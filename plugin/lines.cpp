// Lines and markers of a GfxWindow: object-space polylines with edge
// visibility, window polylines in an orthographic pass, and the marker
// batches of points and bitmap glyphs.
#include <GL/gl.h>

#include <vector>

#include "plugin/gfx_window.h"
#include "plugin/hit_test.h"
#include "plugin/lines.h"
#include "plugin/render_state.h"
#include "plugin/window_lines.h"

namespace {

// Marker glyphs 0-12: 16 x 16 bits, two bytes a row, bottom row first,
// leftmost pixel in the high bit.
constexpr uint8_t kMarkerGlyphs[13][32] = {
    // 0 dot
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x80, 0x01, 0x80,
     0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 1 box
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0xE0, 0x08, 0x20, 0x08, 0x20, 0x08, 0x20,
     0x08, 0x20, 0x08, 0x20, 0x0F, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 2 plus
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x1F, 0xF0,
     0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 3 asterisk
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x10, 0x09, 0x20, 0x05, 0x40, 0x03, 0x80, 0x1F, 0xF0,
     0x03, 0x80, 0x05, 0x40, 0x09, 0x20, 0x11, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 4 cross
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x10, 0x08, 0x20, 0x04, 0x40, 0x02, 0x80, 0x01, 0x00,
     0x02, 0x80, 0x04, 0x40, 0x08, 0x20, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 5 large box
    {0xFF, 0xFE, 0x80, 0x02, 0x80, 0x02, 0x80, 0x02, 0x80, 0x02, 0x80, 0x02, 0x80, 0x02, 0x80, 0x02,
     0x80, 0x02, 0x80, 0x02, 0x80, 0x02, 0x80, 0x02, 0x80, 0x02, 0x80, 0x02, 0xFF, 0xFE, 0x00, 0x00},
    // 6 circle
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x80, 0x0C, 0x50, 0x08, 0x20, 0x10, 0x10, 0x10, 0x10,
     0x10, 0x10, 0x08, 0x20, 0x0C, 0x50, 0x03, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 7 triangle
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0xF0, 0x10, 0x10, 0x08, 0x20, 0x08, 0x20, 0x04, 0x40,
     0x04, 0x40, 0x02, 0x80, 0x02, 0x80, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 8 diamond
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x80, 0x04, 0x40, 0x08, 0x20, 0x10, 0x10,
     0x08, 0x20, 0x04, 0x40, 0x02, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 9 small box
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0xC0, 0x04, 0x40, 0x04, 0x40,
     0x04, 0x40, 0x07, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 10 small circle
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x80, 0x04, 0x40, 0x08, 0x20, 0x08, 0x20,
     0x08, 0x20, 0x04, 0x40, 0x03, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 11 small triangle
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0xE0, 0x08, 0x20, 0x04, 0x40,
     0x02, 0x80, 0x02, 0x80, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // 12 small diamond
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x80, 0x04, 0x40, 0x08, 0x20,
     0x04, 0x40, 0x02, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};

// Reads the effective flags. The polyline and marker methods of the window ask this before they
// touch OpenGL, so a hit test leaves context, matrices and batches alone.
bool HitTesting(const GfxWindow* w) { return (w->effectiveFlags & kFlagHitTest) != 0; }

// The vertex source of one polyline road: object points with optional
// normals, or window points.
struct LineSource {
    // Borrowed arrays: nothing is copied, so they must outlive the drawing call. When window is
    // set the other two are never read and may be null.
    const Point3* points;
    const Point3* normals;
    const IPoint3* window;
    void Vertex(int32_t i) const {
        // Hands over x and y as a pair, so the two must be adjacent in IPoint3. The z of a window
        // point is not used, and the vertex gets z = 0.
        if (window) {
            glVertex2iv(&window[i].x);
            return;
        }
        // The normal has to come before its vertex, because glVertex takes whatever normal is
        // current. Without normals the last one set stays in force.
        if (normals) glNormal3fv(&normals[i].x);
        glVertex3fv(&points[i].x);
    }
};

// Needs its own batch, since stippling cannot be switched between glBegin and glEnd. Call it only
// while no batch is open; it leaves stippling off.
void StippledPair(const LineSource& s, int32_t a, int32_t b) {
    glEnable(GL_LINE_STIPPLE);
    glBegin(GL_LINES);
    s.Vertex(a);
    s.Vertex(b);
    glEnd();
    glDisable(GL_LINE_STIPPLE);
}

// A polyline with one visibility code per edge; the closing edge of a
// closed one runs back to point 0.
void CodedPolyline(const LineSource& s, int32_t count, bool closed, const int32_t* codes, bool edgeByEdge) {
    // Also the number of codes that are read. With count = 4 a closed polyline has edges 0 to 3,
    // the last running from 3 to 0, while an open one has edges 0 to 2.
    const int32_t edges = closed ? count : count - 1;
    auto end = [&](int32_t e) { return (e + 1) % count; };
    // One batch per edge lets solid (1) and stippled (2) edges mix; an edge with another code is
    // skipped.
    if (edgeByEdge) {
        for (int32_t e = 0; e < edges; ++e) {
            if (codes[e] == 1) {
                glBegin(GL_LINES);
                s.Vertex(e);
                s.Vertex(end(e));
                glEnd();
            } else if (codes[e] == 2) {
                StippledPair(s, e, end(e));
            }
        }
        return;
    }
    // Joins runs of visible edges into strips. Closed with count = 4 and codes 1, 1, 0, 1, it
    // draws the strip 0-1-2, leaves out 2-3 and starts a new strip 3-0. Only code 1 is visible
    // here, so a 2 leaves a gap too.
    bool open = false;
    for (int32_t e = 0; e < edges; ++e) {
        if (codes[e] != 1) {
            if (open) glEnd();
            open = false;
            continue;
        }
        if (!open) {
            glBegin(GL_LINE_STRIP);
            s.Vertex(e);
            open = true;
        }
        s.Vertex(end(e));
    }
    if (open) glEnd();
}

// GL_LINE_LOOP adds the closing edge itself, so point 0 is not sent twice.
void PlainPolyline(const LineSource& s, int32_t count, bool closed) {
    glBegin(closed ? GL_LINE_LOOP : GL_LINE_STRIP);
    for (int32_t i = 0; i < count; ++i) s.Vertex(i);
    glEnd();
}

// Points are drawn round and opaque: no blending, alpha test at 0.5.
void OpenPoints(GfxWindow* w) {
    // The state must be set before glBegin. The batch is left open: the caller ends it with glEnd
    // and then calls RestoreAfterPoints. The window's own record in alphaTestOn is not changed,
    // which is how the restore knows what to put back.
    if (BlendingOn(w)) glDisable(GL_BLEND);
    glAlphaFunc(GL_GEQUAL, 0.5f);
    if (!w->alphaTestOn) glEnable(GL_ALPHA_TEST);
    glBegin(GL_POINTS);
}

// Back to the transparency state the window has applied.
void RestoreAfterPoints(GfxWindow* w) {
    if (BlendingOn(w)) glEnable(GL_BLEND);
    // OpenPoints replaced the comparison as well as the enable, so a test that was on needs its
    // function and 0.996 reference back.
    if (w->alphaTestOn)
        glAlphaFunc(w->blendingOn ? GL_LESS : GL_GEQUAL, 0.996f);
    else
        glDisable(GL_ALPHA_TEST);
}

}  // namespace

// Null for types outside 0 to 12, including 13 and 14, which DrawMarker draws as points. The 32
// bytes are static, so the caller must not free them.
const uint8_t* MarkerGlyph(int32_t type) { return (type >= 0 && type <= 12) ? kMarkerGlyphs[type] : nullptr; }

void GfxWindow::DrawPolyline(int32_t count, const Point3* points, const Point3*, int32_t closed,
                             const int32_t* edges) {
    // The shaded road makes the same check and passes the points on to the hit test, which takes
    // no normals.
    if (HitTesting(this)) return DrawShadedPolyline(count, points, nullptr, closed, edges);
    if (!points || count <= 0) return;
    MakeCurrent(this);
    SetShadingState(this, 0, 0);
    const LineSource s{points, nullptr, nullptr};
    // Only the low byte of closed says whether the line closes: 0x100 is an open polyline, though
    // as a plain integer it would count as true.
    if (edges)
        CodedPolyline(s, count, closed & 0xFF, edges, (appliedFlags & kFlagEdgeStyles) != 0);
    else
        PlainPolyline(s, count, closed & 0xFF);
}

void GfxWindow::DrawShadedPolyline(int32_t count, const Point3* points, const Point3* normals, int32_t closed,
                                   const int32_t* edges) {
    if (HitTesting(this)) return HitTestPolyline(this, count, points, closed, edges);
    if (!points || count <= 0) return;
    MakeCurrent(this);
    SetShadingState(this, 1, 0);
    const LineSource s{points, normals, nullptr};
    if (edges)
        CodedPolyline(s, count, closed & 0xFF, edges, (appliedFlags & kFlagEdgeStyles) != 0);
    else
        PlainPolyline(s, count, closed & 0xFF);
}

void DrawWindowPolylineGL(GfxWindow* w, int32_t count, const IPoint3* points, const Point3*, int32_t closed,
                          const int32_t* edges) {
    if (!points || count <= 0) return;
    MakeCurrent(w);
    SetShadingState(w, 0, 0);
    // The modelview matrix is expected to be the current one here. Both matrices are saved so that
    // window points can bypass the object transform and the view.
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel, with y = 0 at the lower edge. The vertices have z = 0, which is the
    // near plane, so the line lies at the front of the depth range. depthScale must not be 0, or
    // glOrtho rejects the call.
    glOrtho(0, w->viewportRight, 0, w->viewportBottom, 0, 2.0 * w->depthScale);
    const LineSource s{nullptr, nullptr, points};
    // A single segment ignores closed and reads only edges[0]. Code 2 is stippled here even when
    // edge styles are off.
    if (count == 2) {
        const int32_t code = edges ? edges[0] : 1;
        if (code == 1) {
            glBegin(GL_LINES);
            s.Vertex(0);
            s.Vertex(1);
            glEnd();
        } else if (code == 2) {
            StippledPair(s, 0, 1);
        }
    } else if (edges) {
        // The second byte of closed asks for separate edges: 0x101 is closed and drawn edge by
        // edge, 0x001 is closed and drawn in strips unless the edge style flag is on.
        const bool edgeByEdge = ((closed >> 8) & 0xFF) != 0 || (w->effectiveFlags & kFlagEdgeStyles);
        CodedPolyline(s, count, (closed & 0xFF) != 0, edges, edgeByEdge);
    } else {
        PlainPolyline(s, count, (closed & 0xFF) != 0);
    }
    // The projection is still the current matrix, so it is popped before the mode changes; in the
    // other order each pop would hit the wrong stack.
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void GfxWindow::StartMarkers() {
    if (HitTesting(this)) return;
    MakeCurrent(this);
    SetShadingState(this, 0, 0);
    OpenPoints(this);
    // 1 means a points batch is open, -1 that a glyph interrupted it, 0 that there is none. While
    // it is 1, other drawing must wait for EndMarkers.
    markerBatch = 1;
}

void GfxWindow::DrawMarker(const Point3* at, int32_t type) {
    if (!at) return;
    if (HitTesting(this)) {
        IPoint3 q = {0, 0, 0};
        if (TransformToWindow(*at, &q) == 0) DrawWindowMarker(&q, type);
        return;
    }
    MakeCurrent(this);
    // Lighting and texturing off, as every drawing starts; an open batch
    // (already started so) must not change state between glBegin and glEnd.
    if (markerBatch != 1) SetShadingState(this, 0, 0);
    if (type >= 0 && type <= 12) {
        // A bitmap cannot go inside a points batch: the batch is interrupted.
        if (markerBatch == 1) {
            // The points state is undone before the glyph is drawn, and -1 lets the next point
            // marker reopen the batch.
            glEnd();
            RestoreAfterPoints(this);
            markerBatch = -1;
        }
        // If this position is clipped, OpenGL marks it invalid and the whole glyph is dropped,
        // even where part of it would be in view.
        glRasterPos3fv(&at->x);
        // The origin (7, 7) puts that pixel of the glyph on the point. Rows are two bytes long, so
        // the unpack alignment must be 1 or 2.
        glBitmap(16, 16, 7, 7, 0, 0, kMarkerGlyphs[type]);
        return;
    }
    if (type != 13 && type != 14) return;
    const int32_t size = type == 13 ? 6 : 4;
    // The size cannot change inside a batch, so an open one is ended and begun again. The blending
    // and alpha state from OpenPoints still holds, so a bare glBegin is enough.
    if (size != pointSize) {
        if (markerBatch == 1) glEnd();
        glPointSize(static_cast<float>(size));
        if (markerBatch == 1) glBegin(GL_POINTS);
        pointSize = size;
    }
    // After a glyph (-1) the batch reopens and stays open for later points. Outside any batch (0)
    // the value stays 0, so this one point is closed and the state restored below.
    if (markerBatch != 1) {
        OpenPoints(this);
        if (markerBatch == -1) markerBatch = 1;
    }
    glVertex3fv(&at->x);
    if (markerBatch == 0) {
        glEnd();
        RestoreAfterPoints(this);
    }
}

void GfxWindow::EndMarkers() {
    if (HitTesting(this)) return;
    MakeCurrent(this);
    // At -1 the glyph has already ended the batch and restored the state, so only the marker state
    // is reset.
    if (markerBatch == 1) {
        glEnd();
        RestoreAfterPoints(this);
    }
    markerBatch = 0;
}
