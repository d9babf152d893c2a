// The scene each viewport is driven through, one row of slots after
// another. The camera projects orthographically with the depth axis
// turned toward the viewer, so the scene's coordinates are the viewport's
// normalised device coordinates: a sphere lit from the front, a triangle
// with a colour at each corner in the lower left, markers along the top.
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "tools/host3d/host.h"

namespace host3d {

namespace {

// The host's render flags the script uses.
constexpr uint32_t kFlagLit = 0x2;
constexpr uint32_t kFlagZBuffer = 0x20;
constexpr uint32_t kFlagVertexColors = 0x400;
constexpr uint32_t kFlagHitTest = 0x1000;

constexpr float kClearColors[kViewports][3] = {
    {0.15f, 0.15f, 0.35f}, {0.35f, 0.15f, 0.15f}, {0.15f, 0.35f, 0.15f}, {0.3f, 0.3f, 0.3f}};
constexpr Point3 kMeshColors[kViewports] = {{0.9f, 0.6f, 0.1f}, {0.2f, 0.6f, 0.9f}, {0.9f, 0.9f, 0.9f},
                                            {0.7f, 0.2f, 0.8f}};
// The triangle batch, in front of everything else: three triangles in a
// row, red, green and blue (an unlit batch is shaded flat).
constexpr Point3 kTriangle[3] = {{-0.9f, -0.9f, 0.8f}, {-0.5f, -0.9f, 0.8f}, {-0.7f, -0.45f, 0.8f}};
constexpr float kTriangleStep = 0.45f;
constexpr Point3 kTriangleColors[3][3] = {
    {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};

constexpr int kRings = 12;     // from the back pole to the front pole
constexpr int kSegments = 24;  // around the depth axis
constexpr int32_t kMeshIdentity = 77;

// The sphere: positions and unit normals, one per vertex, and a strip of
// indices for each band between two rings.
struct Sphere {
    std::vector<float> positions, normals;
    std::vector<TabHdr*> strips;
    TabHdr* groups = nullptr;
    std::vector<FaceGroup> faceGroups;

    Sphere() {
        for (int r = 0; r <= kRings; ++r) {
            const double theta = M_PI * r / kRings;  // 0 at the back pole
            for (int s = 0; s <= kSegments; ++s) {
                const double phi = 2 * M_PI * s / kSegments;
                const float n[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)),
                                    static_cast<float>(std::sin(theta) * std::sin(phi)),
                                    static_cast<float>(-std::cos(theta))};
                normals.insert(normals.end(), n, n + 3);
                positions.push_back(kMeshCentre[0] + kMeshRadius * n[0]);
                positions.push_back(kMeshCentre[1] + kMeshRadius * n[1]);
                positions.push_back(kMeshRadius * n[2]);
            }
        }
        faceGroups.resize(kRings);
        groups = TabCreate(kRings, sizeof(FaceGroup*));
        for (int r = 0; r < kRings; ++r) {
            TabHdr* strip = TabCreate(2 * (kSegments + 1), sizeof(int32_t));
            int32_t* index = TabItems<int32_t>(strip);
            for (int s = 0; s <= kSegments; ++s) {
                index[2 * s] = (r + 1) * (kSegments + 1) + s;
                index[2 * s + 1] = r * (kSegments + 1) + s;
            }
            strips.push_back(strip);
            faceGroups[r] = {0, 0, strip, strip, nullptr};
            TabItems<FaceGroup*>(groups)[r] = &faceGroups[r];
        }
    }
    ~Sphere() {
        for (TabHdr* t : strips) TabFree(t);
        TabFree(groups);
    }
};

int32_t gMeshesDone = 0;
void MeshDone(int32_t identity) {
    if (identity == kMeshIdentity) ++gMeshesDone;
}

int Width(HostGraphicsWindow* w) { return w->GetWidth(); }
int Height(HostGraphicsWindow* w) { return w->GetHeight(); }

// A point of the scene in the viewport's pixels, y growing downwards.
POINT Pixel(HostGraphicsWindow* w, float x, float y) {
    return {static_cast<LONG>((x + 1) * 0.5f * Width(w)), static_cast<LONG>((1 - y) * 0.5f * Height(w))};
}

void SetViewport(HostGraphicsWindow* w, int, ViewportReport*) { w->SetViewport(0, 0, Width(w), Height(w)); }

void SetCameraAndProjection(HostGraphicsWindow* w, int, ViewportReport*) {
    Camera camera;
    camera.orthographic = 1;
    camera.hither = 1;
    camera.yon = 1000;
    camera.projection[2][2] = -1;  // depth toward the viewer
    w->SetCamera(camera);
    w->SetProjection(&camera.projection[0][0], Matrix3Identity(), 0, camera.hither, camera.yon);
    w->SetObjectTransform(Matrix3Identity());
}

void SetLights(HostGraphicsWindow* w, int, ViewportReport*) {
    Light ambient{};
    ambient.color = {0.2f, 0.2f, 0.2f};
    w->SetLight(-1, &ambient);
    Light front{};
    front.type = kLightDirectional;
    front.color = {1, 1, 1};
    front.intensity = 1;
    front.affectDiffuse = 1;
    front.affectSpecular = 1;
    w->SetLight(0, &front);
}

void SetRenderFlags(HostGraphicsWindow* w, int, ViewportReport*) {
    w->SetRenderFlags(kFlagLit | kFlagZBuffer);
}

void SetMaterial(HostGraphicsWindow* w, int index, ViewportReport*) {
    Material m;
    m.diffuse = kMeshColors[index];
    m.ambient = kMeshColors[index];
    m.specular = {0.3f, 0.3f, 0.3f};
    m.shininess = 0.3f;
    m.shininessStrength = 0.5f;
    m.opacity = 1;
    m.selfIllumination = 0;
    w->SetMaterial(m, 0);
}

void Clear(HostGraphicsWindow* w, int index, ViewportReport* report) {
    const float* c = kClearColors[index];
    std::memcpy(report->clearColor, c, sizeof report->clearColor);
    w->SetColor(3, c[0], c[1], c[2]);
    w->ClearArea(nullptr, 0);
}

void DrawMesh(HostGraphicsWindow* w, int index, ViewportReport* report) {
    static Sphere* sphere = new Sphere;  // the scene's one mesh, kept for the process
    Material m;
    m.diffuse = kMeshColors[index];
    m.ambient = kMeshColors[index];
    m.opacity = 1;
    m.selfIllumination = 0;
    gMeshesDone = 0;
    w->SetMeshLayout(kMeshIdentity, 0, sphere->positions.data(), 0, sphere->normals.data(), 0, 0, nullptr, 1, &m);
    w->DrawMeshArrays(kMeshIdentity, 0, sphere->groups, &MeshDone);
    report->meshesDone = gMeshesDone;
    report->meshCentre = Pixel(w, kMeshCentre[0], kMeshCentre[1]);
}

void DrawTriangleBatch(HostGraphicsWindow* w, int, ViewportReport*) {
    w->SetRenderFlags(kFlagZBuffer | kFlagVertexColors);
    w->StartTriangles();
    for (int i = 0; i < 3; ++i) {
        Point3 t[3];
        for (int k = 0; k < 3; ++k) t[k] = {kTriangle[k].x + kTriangleStep * i, kTriangle[k].y, kTriangle[k].z};
        w->DrawTriangleColored(t, kTriangleColors[i]);
    }
    w->EndTriangles();
}

void DrawMarkers(HostGraphicsWindow* w, int, ViewportReport*) {
    w->SetColor(1, 1, 1, 0);
    w->StartMarkers();
    for (int type = 0; type < 5; ++type) {
        const Point3 at = {-0.8f + 0.2f * type, 0.85f, 0.9f};
        w->DrawMarker(&at, type);
    }
    w->EndMarkers();
}

void DrawLabel(HostGraphicsWindow* w, int index, ViewportReport*) {
    static const char* const kNames[kViewports] = {"Top", "Front", "Left", "Perspective"};
    w->SetColor(2, 1, 1, 1);
    const Point3 at = {-0.95f, 0.7f, 0.9f};
    w->DrawText(&at, kNames[index]);
}

// One frame: the clear, the lit mesh, the triangle batch, the markers and
// the label.
void DrawFrame(HostGraphicsWindow* w, int index, ViewportReport* report) {
    SetRenderFlags(w, index, report);
    SetMaterial(w, index, report);
    Clear(w, index, report);
    DrawMesh(w, index, report);
    DrawTriangleBatch(w, index, report);
    DrawMarkers(w, index, report);
    DrawLabel(w, index, report);
}

// The whole window is damaged; the window's first presentation shows its
// clear colour only, so the host draws the frame again and presents it.
void Present(HostGraphicsWindow* w, int index, ViewportReport* report) {
    w->AddDamageRect(nullptr);
    report->updateScreen[0] = w->UpdateScreen();
    DrawFrame(w, index, report);
    w->AddDamageRect(nullptr);
    report->updateScreen[1] = w->UpdateScreen();
}

void Capture(HostGraphicsWindow* w, int, ViewportReport* report) {
    int32_t size = 0;
    w->CaptureScreen(nullptr, &size);
    report->captureBytes = size;
    if (size < 40) return;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(size)]());
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(buffer.get());
    report->captured = w->CaptureScreen(header, &size);
    report->capturedWidth = header->biWidth;
    report->capturedHeight = header->biHeight;
    // Rows run up from the bottom, four bytes a pixel, blue first.
    const int64_t x = report->meshCentre.x, row = int64_t{header->biHeight} - 1 - report->meshCentre.y;
    if (x < 0 || x >= header->biWidth || row < 0 || row >= header->biHeight) return;
    const uint8_t* p = buffer.get() + 40 + (row * header->biWidth + x) * 4;
    if (p + 4 > buffer.get() + size) return;
    report->capturedCentre[0] = p[2];
    report->capturedCentre[1] = p[1];
    report->capturedCentre[2] = p[0];
}

// The batch's first triangle again with hit testing on: a pick at its
// centroid hits, a pick at the top right corner does not.
void HitTest(HostGraphicsWindow* w, int, ViewportReport* report) {
    const float cx = (kTriangle[0].x + kTriangle[1].x + kTriangle[2].x) / 3;
    const float cy = (kTriangle[0].y + kTriangle[1].y + kTriangle[2].y) / 3;
    const POINT picks[2] = {Pixel(w, cx, cy), Pixel(w, 0.95f, 0.95f)};
    int* answers[2] = {&report->hitOnTriangle, &report->hitOffTriangle};
    const uint32_t flags = w->GetRequestedFlags();
    for (int i = 0; i < 2; ++i) {
        HitRegion region{};
        region.type = kRegionPoint;
        region.crossing = 1;
        region.epsilon = 4;
        region.pt = {picks[i].x, picks[i].y};
        w->SetRenderFlags(flags | kFlagHitTest);
        w->SetHitRegion(&region);
        w->ResetHit();
        w->StartTriangles();
        w->DrawTriangleColored(kTriangle, kTriangleColors[0]);
        w->EndTriangles();
        *answers[i] = w->GetHit();
    }
    w->SetRenderFlags(flags);
}

constexpr SceneRow kSceneRows[] = {
    {"SetViewport: the whole window", SetViewport},
    {"SetCamera and SetProjection: orthographic, depth toward the viewer; SetObjectTransform: identity",
     SetCameraAndProjection},
    {"SetLight: ambient 0.2 and a white directional light from the viewer", SetLights},
    {"the frame: SetRenderFlags (lit, smooth, depth-buffered), SetMaterial, SetColor(3) and ClearArea in the "
     "viewport's clear colour, SetMeshLayout and DrawMeshArrays (a sphere of 12 strips), StartTriangles, "
     "DrawTriangleColored and EndTriangles (a red, a green and a blue triangle), StartMarkers, DrawMarker (types 0-4) "
     "and EndMarkers, DrawText (the viewport's name)",
     DrawFrame},
    {"AddDamageRect (the whole window) and UpdateScreen, the frame again, AddDamageRect and UpdateScreen", Present},
    {"CaptureScreen: the size, then the picture", Capture},
    {"SetHitRegion, ResetHit, the red triangle again, GetHit: on it and off it", HitTest},
};

}  // namespace

const SceneRow* SceneRows(size_t* count) {
    *count = std::size(kSceneRows);
    return kSceneRows;
}

}  // namespace host3d
