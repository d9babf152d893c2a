// Object-space drawing slots. While hit testing they feed the software
// roads of hit_test.cpp. Triangle batches, polygons, strips and segment
// batches draw through OpenGL; object polylines, markers, text and meshes
// do not draw yet and answer as a window that draws nothing.
#include <algorithm>
#include <cstring>

#include <GL/gl.h>

#include "plugin/build_config.h"
#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/gfx_window.h"
#include "plugin/hit_test.h"
#include "plugin/render_state.h"

namespace {
// Sends the host's segments, triangles, polygons and meshes to OpenGL, or hands their points to
// the hit-test and polyline routines where a slot checks for hit testing. StartSegments and
// StartTriangles set the shading state and leave glBegin open; the draw calls that follow put
// vertices into that batch, and it must be closed before other OpenGL state changes. A styled edge
// therefore closes the batch, draws on its own and opens it again. Drawing choices read
// appliedFlags, what OpenGL has been given, while the hit-test check reads effectiveFlags. The
// mesh slots open and close their own drawing and report through a callback.
bool HitTesting(const GfxWindow* w) { return (w->effectiveFlags & kFlagHitTest) != 0; }
}  // namespace

// Lighting and texturing go off before glBegin, since OpenGL rejects such switches inside a batch.
// The batch stays open until EndSegments.
void GfxWindow::StartSegments() {
    if (HitTesting(this)) return;
    MakeCurrent(this);
    SetShadingState(this, 0, 0);
    glBegin(GL_LINES);
}

// Code 1 draws a solid line into the open batch. Code 2 draws a stippled one, but only while edge
// styles are applied; otherwise it draws nothing, as do other codes. In hit testing a two-point
// open line has a single edge, so the address of code serves as its edge list.
void GfxWindow::DrawSegment(const Point3* points, int32_t code) {
    if (!points) return;
    if (HitTesting(this)) {
        DrawPolyline(2, points, nullptr, 0, &code);
        return;
    }
    MakeCurrent(this);
    if (code == 1) {
        glVertex3fv(&points[0].x);
        glVertex3fv(&points[1].x);
    } else if (code == 2 && (appliedFlags & kFlagEdgeStyles)) {
        // A stippled edge leaves the batch for its own stippled pair.
        glEnd();
        glEnable(GL_LINE_STIPPLE);
        glBegin(GL_LINES);
        glVertex3fv(&points[0].x);
        glVertex3fv(&points[1].x);
        glEnd();
        glDisable(GL_LINE_STIPPLE);
        glBegin(GL_LINES);
    }
}

void GfxWindow::EndSegments() {
    if (HitTesting(this)) return;
    MakeCurrent(this);
    glEnd();
}

namespace {

// Texture coordinates go only where the host gave them and texturing is
// applied; several units take one each when multitexturing is on.
void SendTexCoords(const GfxWindow* w, const Point3* tex, int32_t units, int32_t vertexCount, int32_t v) {
    if (!tex || !(w->appliedFlags & kFlagTextured)) return;
    if (units > 1 && CapabilityTable[kCapMultiTexture] && gProcs.multiTexCoord2fv) {
        // The coordinates lie unit after unit, vertexCount entries each: for a triangle, vertex 2
        // of unit 1 is tex[1 * 3 + 2], entry 5. Two floats of each Point3 are read.
        for (int32_t k = 0; k < units && k < kMaxTextureUnits; ++k)
            gProcs.multiTexCoord2fv(GL_TEXTURE0 + static_cast<uint32_t>(k), &tex[k * vertexCount + v].x);
    } else {
        glTexCoord2fv(&tex[v].x);
    }
}

// The three-component call sets alpha to 1, so the window's opacity has to be sent explicitly when
// it matters.
void SendColor(const GfxWindow* w, const Point3& c) {
    if (kTriangleColorsWithOpacity && w->opacity < 0.95f)
        glColor4f(c.x, c.y, c.z, w->opacity);
    else
        glColor3fv(&c.x);
}

// One vertex of a batch: texture coordinates, normal, colour, position.
void SendVertex(const GfxWindow* w, const Point3* points, const Point3* normals, const Point3* colors,
                const Point3* tex, int32_t units, int32_t vertexCount, int32_t v) {
    // The position goes last because glVertex emits the vertex with whatever coordinates, normal
    // and colour are current at that moment.
    SendTexCoords(w, tex, units, vertexCount, v);
    if (normals) glNormal3fv(&normals[v].x);
    if (colors) SendColor(w, colors[v]);
    glVertex3fv(&points[v].x);
}

// Needs a batch already opened by StartTriangles. The 3 passed as vertex count is also the stride
// between the texture units' coordinates.
void BatchTriangle(GfxWindow* w, const Point3* points, const Point3* normals, const Point3* colors, const Point3* tex,
                   int32_t units) {
    MakeCurrent(w);
    for (int32_t v = 0; v < 3; ++v) SendVertex(w, points, normals, colors, tex, units, 3, v);
}

}  // namespace

// The polygon is lit whether or not normals came with it; without them the current normal applies.
// The vertex count doubles as the stride of texCoords, which must hold count entries for each unit
// sent.
void GfxWindow::DrawPolygon(int32_t count, const Point3* points, const Point3* normals, const Point3* texCoords,
                            int32_t units) {
    if (!points || count <= 0) return;
    if (HitTesting(this)) {
        HitTestPolygon(this, count, points);
        return;
    }
    MakeCurrent(this);
    SetShadingState(this, 1, texCoords && (appliedFlags & kFlagTextured));
    glBegin(GL_POLYGON);
    for (int32_t v = 0; v < count; ++v) SendVertex(this, points, normals, nullptr, texCoords, units, count, v);
    glEnd();
}

void GfxWindow::DrawTriangleStrip(int32_t count, const Point3* points, const Point3* normals,
                                  const Point3* texCoords, int32_t units) {
    if (!points || count <= 0) return;
    MakeCurrent(this);
    // Without normals the strip is drawn unlit, since lighting would use a stale normal left by
    // earlier drawing.
    SetShadingState(this, normals ? 1 : 0, texCoords && (appliedFlags & kFlagTextured));
    glBegin(GL_TRIANGLE_STRIP);
    for (int32_t v = 0; v < count; ++v) SendVertex(this, points, normals, nullptr, texCoords, units, count, v);
    glEnd();
}

// Vertex colours replace lighting unless kFlagKeepLighting is applied. Turning lighting off
// directly leaves the shade model as SetShadingState set it, so a lit window still blends colours
// smoothly across a triangle. Clearing lightingOn keeps the cached state true, and the next lit
// call then turns lighting back on.
void GfxWindow::StartTriangles() {
    if (HitTesting(this)) return;
    MakeCurrent(this);
    SetShadingState(this, appliedFlags & kFlagLit, appliedFlags & kFlagTextured);
    if (appliedFlags & kFlagVertexColors) {
        if (kTriangleColorsWithOpacity) glColor4f(1, 1, 1, opacity);
        if (!(appliedFlags & kFlagKeepLighting)) {
            glDisable(GL_LIGHTING);
            lightingOn = 0;
        }
    }
    glBegin(GL_TRIANGLES);
}

void GfxWindow::DrawTriangleColored(const Point3* points, const Point3* colors) {
    if (!points) return;
    // Hit testing needs the positions alone, so colours, normals and texture coordinates are
    // dropped here and in the other triangle slots.
    if (HitTesting(this)) return DrawPlainPolygon(3, points, nullptr, nullptr, 1);
    BatchTriangle(this, points, nullptr, colors, nullptr, 1);
}

void GfxWindow::DrawTriangleTextured(const Point3* points, const Point3* normals, const Point3* texCoords,
                                     int32_t units) {
    if (!points) return;
    if (HitTesting(this)) return DrawPlainPolygon(3, points, nullptr, nullptr, 1);
    BatchTriangle(this, points, normals, nullptr, texCoords, units);
}

void GfxWindow::DrawTriangleShaded(const Point3* points, const Point3* normals, const Point3* colors) {
    if (!points) return;
    if (HitTesting(this)) return DrawPlainPolygon(3, points, nullptr, nullptr, 1);
    BatchTriangle(this, points, normals, colors, nullptr, 1);
}

void GfxWindow::DrawTriangleFull(const Point3* points, const Point3* normals, const Point3* colors,
                                 const Point3* texCoords, int32_t units) {
    if (!points) return;
    if (HitTesting(this)) return DrawPlainPolygon(3, points, nullptr, nullptr, 1);
    BatchTriangle(this, points, normals, colors, texCoords, units);
}

namespace {

// Wire triangles inside a batch: edge flags carry the visibility, so the
// edges show as lines in wireframe polygon mode.
void WireTriangle(GfxWindow* w, const Point3* points, const Point3* normals, const int32_t* edges, bool shaded) {
    MakeCurrent(w);
    // With edge styles the edge codes go to a polyline, which draws outside this batch; it is
    // closed first and reopened after. The copies have a fourth slot because closing the polyline
    // writes the first point there.
    if (edges && (w->appliedFlags & kFlagEdgeStyles)) {
        glEnd();
        Point3 pointCopy[4] = {points[0], points[1], points[2], points[0]};
        Point3 normalCopy[4] = {};
        if (normals) std::copy(normals, normals + 3, normalCopy);
        if (shaded)
            w->DrawShadedPolyline(3, pointCopy, normals ? normalCopy : nullptr, 1, edges);
        else
            w->DrawPolyline(3, pointCopy, nullptr, 1, edges);
        glBegin(GL_TRIANGLES);
        return;
    }
    for (int32_t v = 0; v < 3; ++v) {
        // The flag set before a vertex governs the edge that starts at it. Codes {1, 0, 1} show
        // the edges 0-1 and 2-0 and hide 1-2; a code of 2 hides its edge as well.
        if (edges) glEdgeFlag(edges[v] == 1 ? GL_TRUE : GL_FALSE);
        if (normals) glNormal3fv(&normals[v].x);
        glVertex3fv(&points[v].x);
    }
    // The edge flag is lasting OpenGL state, so it returns to true before later triangles inherit
    // a hidden edge.
    if (edges) glEdgeFlag(GL_TRUE);
}

}  // namespace

void GfxWindow::DrawWireTriangle(const Point3* points, const int32_t* edges) {
    if (!points) return;
    if (HitTesting(this)) return DrawPolyline(3, points, nullptr, 1, edges);
    WireTriangle(this, points, nullptr, edges, false);
}

void GfxWindow::DrawWireTriangleShaded(const Point3* points, const Point3* normals, const int32_t* edges) {
    if (!points) return;
    if (HitTesting(this)) {
        // A closed polyline writes its first point behind the last: copies with room for it.
        Point3 pointCopy[4] = {points[0], points[1], points[2], points[0]};
        Point3 normalCopy[4] = {};
        if (normals) std::copy(normals, normals + 3, normalCopy);
        DrawShadedPolyline(3, pointCopy, normals ? normalCopy : nullptr, 1, edges);
        return;
    }
    WireTriangle(this, points, normals, edges, true);
}

// Draws the mesh last handed to the window. An identity that does not match returns at once,
// without calling done. Each face group may select a material, then names its vertices, normals
// and texture coordinates through separate index tables.
void GfxWindow::DrawMeshArrays(int32_t identity, int32_t, TabHdr* faceGroups, MeshDoneProc done) {
    if (identity != meshIdentity) return;
    MakeCurrent(this);
    glVertexPointer(3, GL_FLOAT, 0, meshPositions);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, meshNormals);
    const bool textured = (appliedFlags & kFlagTextured) != 0;
    if (textured) {
        SetShadingState(this, 1, 1);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, meshTexCoords);
        if (CapabilityTable[kCapMultiTexture] && gProcs.clientActiveTexture) gProcs.clientActiveTexture(GL_TEXTURE0);
    } else {
        SetShadingState(this, 1, 0);
    }
    const int32_t groups = TabCount(faceGroups);
    FaceGroup** list = TabItems<FaceGroup*>(faceGroups);
    int32_t previous = -1;
    // Without the driver's separate-index entry point no group is drawn, yet the arrays are still
    // disabled and done is still called.
    for (int32_t g = 0; g < groups && gProcs.drawElements; ++g) {
        const FaceGroup* group = list[g];
        if (!group) continue;
        // Without a material count the index cannot be reduced: the group
        // draws with the material already set.
        if (meshMaterialCount > 0 && meshMaterials) {
            // The low 16 bits are never negative. A number past the end wraps round: 7 with three
            // materials selects material 1.
            int32_t m = static_cast<int32_t>(group->materialWord & 0xFFFF);
            if (m >= meshMaterialCount) m %= meshMaterialCount;
            // Neighbouring groups with the same material skip the costly change. Starting previous
            // at -1 makes the first group set its own.
            if (m != previous) SetMaterial(meshMaterials[m], 0);
            previous = m;
        }
        const int32_t n = TabCount(group->vertexIndices);
        if (n <= 0) continue;
        // Index tables shorter than the vertex list would be read past their end.
        const int32_t* normals =
            TabCount(group->normalIndices) >= n ? TabItems<int32_t>(group->normalIndices) : nullptr;
        const int32_t* tex =
            TabCount(group->texCoordIndices) >= n ? TabItems<int32_t>(group->texCoordIndices) : nullptr;
        // The comparison reads texturingOn afresh for each group because SetMaterial may have
        // changed it. A group without usable texture indices is drawn untextured, and texturing
        // returns for the next group that has them.
        if (textured && (tex != nullptr) != (texturingOn != 0)) {
            SetShadingState(this, lightingOn, tex ? 1 : 0);
            if (tex)
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            else
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        // Exactly three indices make a single triangle; any other count is taken as a strip.
        gProcs.drawElements(n == 3 ? GL_TRIANGLES : GL_TRIANGLE_STRIP, n, TabItems<int32_t>(group->vertexIndices),
                            normals, tex);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    if (done) done(identity);
}

namespace {

bool FaceInRange(const WireFace& f, int32_t vertexCount) {
    return f.vertexA >= 0 && f.vertexA < vertexCount && f.vertexB >= 0 && f.vertexB < vertexCount && f.vertexC >= 0 &&
           f.vertexC < vertexCount;
}

// One wire face: edge k is drawn when `edges` has bit k.
void WireFaceVertices(const WireFace& f, const Point3* v, uint32_t edges) {
    // Each flag covers the edge from its vertex to the next, and C closes back to A. A mask of 5
    // shows A-B and C-A but hides B-C.
    glEdgeFlag((edges & 1) ? GL_TRUE : GL_FALSE);
    glVertex3fv(&v[f.vertexA].x);
    glEdgeFlag((edges & 2) ? GL_TRUE : GL_FALSE);
    glVertex3fv(&v[f.vertexB].x);
    glEdgeFlag((edges & 4) ? GL_TRUE : GL_FALSE);
    glVertex3fv(&v[f.vertexC].x);
}

constexpr uint32_t kShowSelection = 0x100;
constexpr uint32_t kSelectionKinds = 0x3800;
// These are two of the three bits of kSelectionKinds, so 0x1000 alone leads to the edge display,
// while 0x3000 goes to the face display.
constexpr uint32_t kFaceSelection = 0x2800;

// Draws faces in runs of equal selection and breaks the batch only where the state changes. A null
// fsel leaves all faces in the normal colour; otherwise it needs a bit for each face. Selected
// faces use the line offset that DrawWireMesh has set, so they win over unselected lines at the
// same depth.
void FaceSelectionDisplay(int32_t fcount, const WireFace* faces, const Point3* v, int32_t vcount,
                          const BitArray* fsel, const Point3& normal, const Point3& selected) {
    glBegin(GL_TRIANGLES);
    int state = -1;  // neither colour yet
    for (int32_t f = 0; f < fcount; ++f) {
        const WireFace& face = faces[f];
        if ((face.flags & kWireFaceSkip) || !FaceInRange(face, vcount)) continue;
        const int want = (fsel && (*fsel)[f]) ? 1 : 0;
        if (want != state) {
            glEnd();
            if (want)
                glEnable(GL_POLYGON_OFFSET_LINE);
            else
                glDisable(GL_POLYGON_OFFSET_LINE);
            glBegin(GL_TRIANGLES);
            glColor3fv(want ? &selected.x : &normal.x);
            state = want;
        }
        WireFaceVertices(face, v, face.flags & 7);
    }
    glEnd();
}

// Splits each face by edge, with bit 3 * f + k of esel standing for edge k of face f. Edges that
// are hidden but selected still appear, stippled in the selection colour. A null esel selects
// nothing.
void EdgeSelectionDisplay(int32_t fcount, const WireFace* faces, const Point3* v, int32_t vcount,
                          const BitArray* esel, const Point3& normal, const Point3& selected) {
    glBegin(GL_TRIANGLES);
    int colour = -1, stipple = 0;
    auto send = [&](const WireFace& face, uint32_t edges, int wantColour, int wantStipple) {
        // An empty mask returns before any state changes, which avoids needless batch breaks.
        if (!edges) return;
        if (wantStipple != stipple) {
            // The stipple switches outside glBegin/glEnd.
            glEnd();
            if (wantStipple)
                glEnable(GL_LINE_STIPPLE);
            else
                glDisable(GL_LINE_STIPPLE);
            glBegin(GL_TRIANGLES);
            stipple = wantStipple;
        }
        // Unlike the stipple, the colour may change between vertices inside the batch.
        if (wantColour != colour) {
            glColor3fv(wantColour ? &selected.x : &normal.x);
            colour = wantColour;
        }
        WireFaceVertices(face, v, edges);
    };
    for (int32_t f = 0; f < fcount; ++f) {
        const WireFace& face = faces[f];
        if ((face.flags & kWireFaceSkip) || !FaceInRange(face, vcount)) continue;
        const uint32_t visible = face.flags & 7;
        uint32_t chosen = 0;
        for (int32_t k = 0; k < 3; ++k)
            if (esel && (*esel)[3 * f + k]) chosen |= 1u << k;
        // With visible at 3 and chosen at 6, edge 0 is sent in the normal colour, edge 1 selected
        // and solid, and edge 2 selected and stippled. The three masks never overlap.
        send(face, visible & ~chosen, 0, 0);
        send(face, visible & chosen, 1, 0);
        send(face, ~visible & chosen & 7, 1, 1);
    }
    glEnd();
    // The last edge sent may have left the stipple on.
    glDisable(GL_LINE_STIPPLE);
}

}  // namespace

void GfxWindow::DrawWireMesh(int32_t vcount, const Point3* verts, int32_t fcount, const WireFace* faces,
                             uint32_t dflags, const BitArray* fsel, const BitArray* esel, int32_t, int32_t,
                             MeshDoneProc done) {
    MakeCurrent(this);
    SetShadingState(this, 0, 0);
    // alphaTestOn is left alone, so it tells the end of the method whether to turn the test back
    // on.
    if (alphaTestOn) glDisable(GL_ALPHA_TEST);
    // Missing arrays are treated as an empty mesh, so the state is still restored and done is
    // still called.
    if (!verts || !faces) fcount = 0;
    bool allInRange = true;
    // One bad face rules out the driver's call below, which takes the whole list at once; the
    // other paths check face by face.
    for (int32_t f = 0; f < fcount && allInRange; ++f) allInRange = FaceInRange(faces[f], vcount);
    if ((dflags & kShowSelection) && (dflags & kSelectionKinds)) {
        CoreInterface* c = core ? core : GetCOREInterface();
        const Point3 normal = c->GetUIColor(0), selected = c->GetUIColor(1);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        // A negative offset pulls lines towards the viewer. It takes effect only where
        // GL_POLYGON_OFFSET_LINE is enabled, as the face display does for selected faces.
        glPolygonOffset(-2, -1);
        if (dflags & kFaceSelection)
            FaceSelectionDisplay(fcount, faces, verts, vcount, fsel, normal, selected);
        else
            EdgeSelectionDisplay(fcount, faces, verts, vcount, esel, normal, selected);
        glPolygonOffset(1, 1);
        // The face display may end on a selected face with the offset still enabled.
        glDisable(GL_POLYGON_OFFSET_LINE);
    } else if (gProcs.drawWireTriangles && allInRange) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        gProcs.drawWireTriangles(fcount, faces, vcount, &verts[0].x);
    } else {
        // Faces naming vertices outside the list are left out here.
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glBegin(GL_TRIANGLES);
        for (int32_t f = 0; f < fcount; ++f)
            if (!(faces[f].flags & kWireFaceSkip) && FaceInRange(faces[f], vcount))
                WireFaceVertices(faces[f], verts, faces[f].flags & 7);
        glEnd();
    }
    if (alphaTestOn) glEnable(GL_ALPHA_TEST);
    // Back to the applied wireframe flag, and the cache with it: a background
    // drawn since may have left it at fill, and a later change of flags must
    // find OpenGL as the cache says.
    polygonModeLine = (appliedFlags & kFlagWire) ? 1 : 0;
    glPolygonMode(GL_FRONT_AND_BACK, polygonModeLine ? GL_LINE : GL_FILL);
    if (done) done(0);
}
