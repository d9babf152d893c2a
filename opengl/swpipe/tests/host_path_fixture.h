// A context on the host path (the fast-paths-off option set in the
// device's private key), made current on a 640 x 480 window with its own
// table handed to the gl* exports, and recording point, line and triangle
// procs in the context's words: every primitive the per-primitive procs
// form arrives here with its vertices' window positions and edge flags.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/options.h"
#include "opengl/swpipe/clip.h"
#include "opengl/swpipe/sw_vertex.h"
#include "platform/registry/registry.h"

namespace hlxtest {

struct DrawnVertex {
    float x, y, z;
    bool edge;
};
struct Drawn {
    enum Kind { kPoint, kLine, kTriangle, kClippedTriangle } kind;
    std::vector<DrawnVertex> v;
    const SwVertex* provoking;
    const SwVertex* first;  // the first vertex handed over, to tell which one provokes
    uint32_t orFlags;       // clipped triangles
    std::vector<const SwVertex*> vertices;
};

inline std::vector<Drawn>& drawnLog() {
    thread_local std::vector<Drawn> log;
    return log;
}

// Whether crossing triangles reach the recorder rather than the clipper.
inline bool& recordClippedTriangles() {
    thread_local bool on = true;
    return on;
}

inline DrawnVertex Seen(const SwVertex* v) {
    return {v->window[0], v->window[1], v->window[2], (v->flags & kSwFlagEdge) != 0};
}

inline void RecordPoint(GLContext* c, const SwVertex* a) {
    drawnLog().push_back({Drawn::kPoint, {Seen(a)}, c->sw.provoking, a, 0, {a}});
}
inline void RecordLine(GLContext* c, const SwVertex* a, const SwVertex* b) {
    drawnLog().push_back({Drawn::kLine, {Seen(a), Seen(b)}, c->sw.provoking, a, 0, {a, b}});
}
inline void RecordTriangle(GLContext* c, const SwVertex* a, const SwVertex* b, const SwVertex* d) {
    drawnLog().push_back({Drawn::kTriangle, {Seen(a), Seen(b), Seen(d)}, c->sw.provoking, a, 0, {a, b, d}});
}
inline void RecordClippedTriangle(GLContext* c, SwVertex* a, SwVertex* b, SwVertex* d, uint32_t orFlags) {
    drawnLog().push_back({Drawn::kClippedTriangle, {Seen(a), Seen(b), Seen(d)}, c->sw.provoking, a, orFlags, {a, b, d}});
}

class HostPathTest : public GlEntryTest {
protected:
    std::string privateKey() { return fake().registryPath + "\\OpenGL\\Private"; }
    // Builds with the option set, makes current, hands the table to the
    // exports and puts the recorders in place.
    bool StartHost(bool fastPathsOff = true) {
        platform::RegistryDeleteTree(HKEY_LOCAL_MACHINE, privateKey());
        if (fastPathsOff) platform::RegistrySetDword(HKEY_LOCAL_MACHINE, privateKey(), optname::kFastPathsOff, 1);
        if (!Build() || !MakeCurrent()) return false;
        platform::SetGlThreadDispatch(context()->currentDispatch);
        Record();
        drawnLog().clear();
        return true;
    }
    void Record() {
        SwPipeState& s = context()->sw;
        s.pointProc = s.firstPointProc = &RecordPoint;
        s.lineProc = s.firstLineProc = &RecordLine;
        s.triangleProc = s.firstTriangleProc = &RecordTriangle;
        s.clippedTriangleProc = &RecordClippedTriangle;
        recordClippedTriangles() = true;
        // The validation pass re-picks the drawing procs, the clipped-triangle
        // proc with the shade model; in GL_RENDER the recorders go back in
        // after the real pickers ran.
        BackendProcs& b = context()->backend;
        b.pickPointProcs = [](GLContext* c) {
            swPickPointProcs(c);
            if (c->gl.renderMode == GL_RENDER) c->sw.pointProc = c->sw.firstPointProc = &RecordPoint;
        };
        b.pickLineProcs = [](GLContext* c) {
            swPickLineProcs(c);
            if (c->gl.renderMode == GL_RENDER) c->sw.lineProc = c->sw.firstLineProc = &RecordLine;
        };
        b.pickTriangleProcs = [](GLContext* c) {
            swPickTriangleProcs(c);
            if (c->gl.renderMode != GL_RENDER) return;
            c->sw.triangleProc = c->sw.firstTriangleProc = &RecordTriangle;
            if (recordClippedTriangles()) c->sw.clippedTriangleProc = &RecordClippedTriangle;
        };
    }
    // Crossing triangles go through the real clipper from here on.
    void ClipTriangles() {
        recordClippedTriangles() = false;
        context()->sw.clippedTriangleProc = &swClipTriangle;
    }
    // A 128 x 128 viewport with identity matrices: object x = i / 64 - 1
    // lands on window x = i + the viewport's left, exactly.
    void Grid() {
        glViewport(0, 0, 128, 128);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
    }
    static float GridX(int i) { return static_cast<float>(i) / 64.0f - 1.0f; }
    // The vertex number a grid vertex's window x stands for.
    int Index(const DrawnVertex& v) { return static_cast<int>(std::lround(v.x - context()->view.viewportCenter[0] + 64.0f)); }
    void GridVertex(int i) { glVertex2f(GridX(i), GridX((i * 37) % 128)); }
    std::vector<Drawn>& drawn() { return drawnLog(); }
};

}  // namespace hlxtest
