// The plug-in's graphics window: one per host viewport, implementing the
// host's 118-slot interface. The record is plain; the slots are grouped by
// concern in the files beside this one (transforms, hit testing, ...).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/core/types.h"
#include "platform/host3d/graphics_window.h"
#include "plugin/capabilities.h"

class GfxWindow;

// The drawing procedures the render flags choose (window text, polylines,
// polygons, strips, clears); hit testing swaps in its own.
using ClearProc = void (*)(GfxWindow* w, const RECT* rect, int32_t withBackground);
using WindowTextProc = void (*)(GfxWindow* w, const IPoint3* at, const char* text);
using WindowPolylineProc = void (*)(GfxWindow* w, int32_t count, const IPoint3* points, const Point3* colors,
                                    int32_t closed, const int32_t* edges);
using WindowPolygonProc = void (*)(GfxWindow* w, int32_t count, const IPoint3* points, const Point3* colors,
                                   const Point3* texCoords, int32_t units);

// Render-flag bits the window acts on.
constexpr uint32_t kFlagWire = 0x1;
constexpr uint32_t kFlagLit = 0x2;
constexpr uint32_t kFlagShadeLimit1 = 0x4;
constexpr uint32_t kFlagSpecular = 0x8;
constexpr uint32_t kFlagTextured = 0x10;
constexpr uint32_t kFlagZBuffer = 0x20;
constexpr uint32_t kFlagNicest = 0x40;
constexpr uint32_t kFlagBackCull = 0x100;
constexpr uint32_t kFlagTwoSided = 0x200;
constexpr uint32_t kFlagVertexColors = 0x400;
constexpr uint32_t kFlagKeepLighting = 0x800;
constexpr uint32_t kFlagHitTest = 0x1000;
constexpr uint32_t kFlagEdgeStyles = 0x4000;
constexpr uint32_t kFlagBlendedTransparency = 0x20000;
constexpr uint32_t kFlagEmissionTracking = 0x80000;
constexpr uint32_t kFlagNoScreenDoor = 0x100000;

// Clip codes of the window transforms: the plane a clip-space point is beyond.
constexpr uint32_t kClipLeft = 0x100;    // x < -w
constexpr uint32_t kClipRight = 0x200;   // x > w
constexpr uint32_t kClipBottom = 0x400;  // y < -w
constexpr uint32_t kClipTop = 0x800;     // y > w
constexpr uint32_t kClipNear = 0x1000;   // z < -w
constexpr uint32_t kClipFar = 0x2000;    // z > w
constexpr uint32_t kClipAll = 0x3F00;

// The host posts this to its own window once a viewport's window exists.
constexpr UINT kWindowCreatedMessage = 0x0BD2;

constexpr int kLightRecords = 8;
constexpr float kDepthScale = 32767.5f;
constexpr uint32_t kNoHitDistance = 0xFFFFFFFFu;

// A clip-space point.
struct ClipPoint {
    float x, y, z, w;
};

// One light as the host last set it, with the transform current then.
struct LightRecord {
    Light host;            // as given, for placing it again after a projection change
    Point3 color;          // colour times intensity
    float attenuationEnd;  // at least start + 1
    int32_t inUse;
    Matrix3 transform;
};

// What a window remembers of one texture unit's state in OpenGL.
struct TextureUnitRecord {
    uint32_t name;
    uint8_t tileU, tileV, tileW;
    uint8_t colorOp, colorScale;
    uint8_t alphaOp, alphaScale;
};

// A fence edge's line: a x + b y + c is 0 on it. Exact for any int32
// points: a and b take 33 bits, c and the sums 65.
struct FenceLine {
    __int128 a, b, c;
};

// A fence as the window tests it: its own copy of the region's points (edge
// i runs from point i to point i + 1, the last back to the first), and the
// edges sorted into bands of rows, so that a test looks only at the edges
// that reach its rows. An edge is listed in every band it reaches; the band
// height is chosen so that the lists hold at most four entries per edge.
struct FenceIndex {
    std::vector<IPoint2> points;
    int64_t left = 0, right = -1, top = 0, bottom = -1;  // bounding box, inclusive
    int64_t bandRows = 1;
    std::vector<size_t> bandStart;      // one entry more than there are bands
    std::vector<uint32_t> bandEdges;    // edge numbers, band by band
};

// A window point list that grows to the longest list it has been given.
struct PointScratch {
    IPoint3* points = nullptr;
    int32_t capacity = 0;
};

class GfxWindow final : public HostGraphicsWindow {
public:
    GfxWindow();
    // A viewport of the host: its window on a thread of its own and its
    // context, made as the host's window set-up asks.
    GfxWindow(HWND parent, HostWindowSetup* setup);
    ~GfxWindow();
    GfxWindow(const GfxWindow&) = delete;
    GfxWindow& operator=(const GfxWindow&) = delete;

    // --- the host interface, in slot order ---
    void Destroy(int32_t flags) override;
    void FinishCreation(int32_t a, int32_t b) override;
    void Close() override;
    int GetInterfaceVersion() override;
    const char* GetDriverString() override;
    void Configure(HWND owner) override;
    int QueryCapability(int32_t code) override;
    HWND GetWindowHandle() override;
    void SetWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void SetHostTag(int32_t tag) override;
    int GetHostTag() override;
    int GetWidth() override;
    int GetHeight() override;
    int GetReservedWord() override;
    int ReservedZero() override;
    int GetReservedWord2() override;
    int GetTextExtent(const char* text, SIZE* size) override;
    void SetHostMode(int32_t mode) override;
    int GetHostMode() override;
    void ResetDamage() override;
    void AddDamageRect(const RECT* rect) override;
    int GetDamageRect(RECT* rect) override;
    int UpdateScreen() override;
    int SetBufferFlag(int32_t index, int32_t value) override;
    int GetBufferFlag(int32_t index) override;
    int QueryBufferFlag(int32_t index, int32_t* out) override;
    int SaveBuffer(int32_t which, int32_t a, int32_t b) override;
    int RestoreBuffer(int32_t which, int32_t a, int32_t b, const RECT* rect) override;
    int CaptureScreen(BITMAPINFOHEADER* bitmap, int32_t* size) override;
    int SetBackgroundImage(int32_t width, int32_t height, const BITMAPINFOHEADER* bitmap) override;
    void SetBackgroundOffset(int32_t x, int32_t y) override;
    int GetMatchSetting(int32_t forBackground) override;
    int GetTextureEdge(int32_t forBackground) override;
    void* CreateTexture(const BITMAPINFOHEADER* bitmap) override;
    void FreeTexture(void* handle) override;
    int SelectTexture(void* handle, int32_t unit) override;
    void SetColorCombine(int32_t unit, int32_t op, int32_t arg, int32_t scale) override;
    void SetAlphaCombine(int32_t unit, int32_t op, int32_t arg, int32_t scale) override;
    int SetTextureTiling(int32_t u, int32_t v, int32_t w, int32_t unit) override;
    int GetTextureTiling(int32_t index, int32_t unused) override;
    void UpdateSceneFog() override;
    void NoOperation() override;
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void SetZoomParams(float scale, float centreX, float centreY) override;
    void EnableZoom(int32_t on) override;
    void ClearArea(const RECT* rect, int32_t withBackground) override;
    void SetObjectTransform(const Matrix3& m) override;
    Matrix3* GetObjectTransform(Matrix3* out) override;
    void SetDepthOffset(int32_t kind, int32_t on, int32_t unused) override;
    void SetTransparency(uint32_t flags) override;
    void SetTextureTransform(const Matrix3& m, int32_t unit) override;
    int IsMirrored() override;
    void SetHostOption(int32_t option) override;
    int GetHostOption() override;
    void SetLineSmoothing(uint32_t flags) override;
    uint32_t GetLineSmoothing() override;
    void SetRenderFlags(uint32_t flags) override;
    uint32_t GetRequestedFlags() override;
    uint32_t GetRenderFlags() override;
    int GetLightCount() override;
    void SetLight(int32_t index, const Light* light) override;
    void SetLightMask(uint32_t mask) override;
    void SetCamera(const Camera& camera) override;
    void SetProjection(const float* projection, const Matrix3& view, int32_t perspective, float hither,
                       float yon) override;
    void GetProjection(float* projection, Matrix3* view, int32_t* perspective, float* hither, float* yon) override;
    void SetColor(int32_t kind, float r, float g, float b) override;
    void SetMaterial(const Material& material, int32_t unused) override;
    Material* GetMaterial() override;
    int GetTextureUnitCount() override;
    uint32_t TransformToWindow(const Point3& p, IPoint3* out) override;
    uint32_t TransformToWindowFlipped(const Point3& p, IPoint3* out) override;
    uint32_t TransformToWindowFloat(const Point3& p, Point3* out) override;
    void LightVertex(const Point3& position, const Point3& normal, Point3* out) override;
    void DrawWindowText(const IPoint3* at, const char* text) override;
    void DrawWindowMarker(const IPoint3* at, int32_t type) override;
    void DrawWindowPolyline(int32_t count, const IPoint3* points, const Point3* colors, int32_t closed,
                            const int32_t* edges) override;
    void DrawWindowPolygon(int32_t count, const IPoint3* points, const Point3* colors, const Point3* texCoords,
                           int32_t units) override;
    void DrawWindowStrip(int32_t count, const IPoint3* points, const Point3* colors, const Point3* texCoords,
                         int32_t units) override;
    void DrawHostText(const IPoint3* at, const char* text) override;
    void DrawHostMarker(const IPoint3* at, int32_t type) override;
    void DrawHostPolyline(int32_t count, const IPoint3* points, const Point3* colors, int32_t closed,
                          const int32_t* edges) override;
    void DrawHostPolygon(int32_t count, const IPoint3* points, const Point3* colors, const Point3* texCoords,
                         int32_t units) override;
    void NoOperation5(int32_t count, const IPoint3* points, const Point3* colors, const Point3* texCoords,
                      int32_t units) override;
    void DrawText(const Point3* at, const char* text) override;
    void StartMarkers() override;
    void DrawMarker(const Point3* at, int32_t type) override;
    void EndMarkers() override;
    void DrawPolyline(int32_t count, const Point3* points, const Point3* unused, int32_t closed,
                      const int32_t* edges) override;
    void DrawShadedPolyline(int32_t count, const Point3* points, const Point3* normals, int32_t closed,
                            const int32_t* edges) override;
    void StartSegments() override;
    void DrawSegment(const Point3* points, int32_t code) override;
    void EndSegments() override;
    void DrawPlainPolygon(int32_t count, const Point3* points, const Point3* unused, const Point3* texCoords,
                          int32_t units) override;
    void DrawPolygon(int32_t count, const Point3* points, const Point3* normals, const Point3* texCoords,
                     int32_t units) override;
    void DrawPlainStrip(int32_t count, const Point3* points, const Point3* unused, const Point3* texCoords,
                        int32_t units) override;
    void DrawTriangleStrip(int32_t count, const Point3* points, const Point3* normals, const Point3* texCoords,
                           int32_t units) override;
    void StartTriangles() override;
    void DrawTriangleColored(const Point3* points, const Point3* colors) override;
    void DrawTriangleTextured(const Point3* points, const Point3* normals, const Point3* texCoords,
                              int32_t units) override;
    void DrawTriangleShaded(const Point3* points, const Point3* normals, const Point3* colors) override;
    void DrawTriangleFull(const Point3* points, const Point3* normals, const Point3* colors, const Point3* texCoords,
                          int32_t units) override;
    void DrawWireTriangle(const Point3* points, const int32_t* edges) override;
    void DrawWireTriangleShaded(const Point3* points, const Point3* normals, const int32_t* edges) override;
    void EndTriangles() override;
    void SetMeshLayout(int32_t identity, int32_t word2, const float* positions, int32_t word4, const float* normals,
                       int32_t word6, int32_t word7, const float* texCoords, int32_t materialCount,
                       Material* materials) override;
    void DrawMeshArrays(int32_t identity, int32_t unused, TabHdr* faceGroups, MeshDoneProc done) override;
    void DrawWireMesh(int32_t vertexCount, const Point3* vertices, int32_t faceCount, const WireFace* faces,
                      uint32_t displayFlags, const BitArray* faceSelection, const BitArray* edgeSelection,
                      int32_t unused1, int32_t unused2, MeshDoneProc done) override;
    void SetHitRegion(HitRegion* region) override;
    void ResetHit() override;
    int GetHit() override;
    void SetHit(int32_t value) override;
    uint32_t GetHitDistance() override;
    void SetHitDistance(uint32_t value) override;
    int IsPerspective() override;
    float InterpolateDepth(const Point3& p0, const Point3& p1, float t, Point3* out) override;
    void RunInContext(WindowProcedureArg procedure, void* argument) override;

    // --- the record ---
    int32_t lightCount = 8;  // GL_MAX_LIGHTS of this window's context

    // Applied OpenGL state.
    int32_t appliedUnused = 0;
    int32_t lightingOn = 0;
    int32_t texturingOn = 0;
    int32_t polygonModeLine = 0;
    int32_t blendingOn = 0;
    int32_t alphaTestOn = 0;
    int32_t depthWritesOn = 1;
    int32_t fillOffsetRequested = 0;
    int32_t pointSize = 6;
    int32_t polygonStippleOn = 0;
    int32_t smoothLinesOn = 0;

    // Text bitmap.
    uint8_t* textBuffer = nullptr;
    uint8_t* glyphBuffer = nullptr;
    HDC memoryDc = 0;
    HBITMAP textBitmap = 0;
    HGDIOBJ replacedObject = 0;

    // Buffer regions.
    uint32_t backRegion = 0;
    uint32_t depthRegion = 0;

    // Background image.
    int32_t backgroundOffsetX = 0, backgroundOffsetY = 0;
    uint32_t backgroundTexture = 0;
    bool backgroundMipmapped = false;  // its levels go down to 1 x 1
    uint8_t* backgroundCopy = nullptr;
    int32_t backgroundCopyHeight = 0;
    size_t backgroundCopyBytes = 0;
    int32_t backgroundWidth = 0, backgroundHeight = 0;

    int32_t ready = 0;  // construction finished

    // Zoom.
    int32_t zoomOn = 0;
    float zoomScale = 0;
    float zoomCentreX = 0;
    float zoomCentreY = 0;

    // Window.
    uintptr_t thread = 0;
    HWND window = 0;
    HDC dc = 0;
    HGLRC context = 0;
    int32_t windowIndex = 0;
    HWND parentWindow = 0;

    int32_t reservedWord = 0;  // answered by slots 14 and 16; nothing sets it

    float depthScale = kDepthScale;

    // Colours.
    float clearColor[3] = {0.5f, 0.5f, 0.5f};
    float lineColor[4] = {1, 1, 1, 1};
    float fillColor[4] = {0, 0.9f, 0, 1};
    float textColor[3] = {1, 1, 0};
    float opacity = 1.0f;

    int32_t scissorCache[4] = {-1, -1, -1, -1};

    // Host words.
    int32_t hostMode = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t hostTag = -1;

    // Drawing procedures, chosen by the render flags.
    ClearProc clearProc = nullptr;
    WindowTextProc windowTextProc = nullptr;
    WindowPolylineProc windowPolylineProc = nullptr;
    WindowPolygonProc windowPolygonProc = nullptr;
    WindowPolygonProc windowStripProc = nullptr;

    // Viewport (window pixels) and the rectangle last applied.
    int32_t viewportLeft = 0, viewportTop = 0, viewportRight = 10, viewportBottom = 10;
    int32_t viewportCache[4] = {0, 0, 10, 10};

    int32_t hostOption = 1;
    uint32_t lineSmoothingRequested = 1;
    uint32_t lineSmoothingApplied = 1;

    // Render flags: as asked, as adjusted by the material, as OpenGL has them.
    uint32_t requestedFlags = 0;
    uint32_t effectiveFlags = 0;
    uint32_t appliedFlags = 0;

    // Texture units.
    void** unitTextures = nullptr;  // the handle bound on each unit
    int32_t activeUnit = 0;
    int32_t reservedMinusOne = -1;

    // Damage.
    int32_t damageState = 0;  // -1 whole window, 0 none, 1 the rectangle
    RECT damageRect = {0, 0, 0, 0};

    int32_t bufferFlags[2] = {1, 1};

    // Hit testing.
    int32_t hitFound = 0;
    uint32_t hitDistance = kNoHitDistance;
    HitRegion* hitRegion = nullptr;
    // The fence of the window's last SetHitRegion: its edge lines and its
    // band index. Kept per window, so a fence set on another window never
    // indexes past this one's points.
    FenceIndex fence;
    std::vector<FenceLine> fenceLines;

    int32_t markerBatch = 0;  // 0 none, 1 inside a points batch, -1 interrupted

    // Lights.
    int32_t lightsInUse = 0;
    uint32_t lightsOffMask = 0;
    LightRecord lights[kLightRecords] = {};
    Point3 eyePosition = {0, 0, 0};
    float ambientLight[3] = {0.3f, 0.3f, 0.3f};

    Material material;
    Matrix3 textureTransform = Matrix3Identity();
    int32_t lastTiling[3] = {1, 1, 1};

    // Camera, projection and the software transform.
    Camera camera;
    Matrix3 objectTransform = Matrix3Identity();
    int32_t mirrored = 0;
    int32_t frontFaceMirrored = 0;  // the front face last given to OpenGL is GL_CW
    int32_t perspective = 0;
    float hither = 1.0f, yon = 1000.0f;
    float depthRangeInverse = 1.0f / 999.0f;
    Matrix3 view = Matrix3Identity();
    Matrix3 viewInverse = Matrix3Identity();
    float projection[16] = {};
    int32_t transformStale = 1;
    float combined[16] = {};
    float mappingA[16] = {};
    float mappingB[16] = {};

    PointScratch scratch;  // window points converted from host lists

    // Mesh layout (slot 106): the ten host words.
    int32_t meshIdentity = 0, meshWord2 = 0, meshWord4 = 0, meshWord6 = 0, meshWord7 = 0;
    const float* meshPositions = nullptr;
    const float* meshNormals = nullptr;
    const float* meshTexCoords = nullptr;
    int32_t meshMaterialCount = 0;
    Material* meshMaterials = nullptr;

    CoreInterface* core = nullptr;

    // Fog.
    int32_t fogOn = 0;
    int32_t fogAffectsBackground = 0;
    float fogColor[3] = {1, 1, 1};
    float fogAmount1 = 0, fogAmount2 = 1.0f;

    int32_t reservedZeroWord = 0;

    TextureUnitRecord units[kMaxTextureUnits] = {};
    int32_t normalizeOn = 0;
    int32_t lightEnabled[kLightRecords] = {};
    int32_t localViewer = 1;
    int32_t clearOnSwap = 1;
    int32_t boardClass = 0;

    // Made by the viewport constructor (window, thread, context of its own),
    // not only the record.
    int32_t ownsWindow = 0;
    // Set once this window's context creation has finished, whatever it
    // found; the first window's FinishCreation waits for it.
    std::atomic<int32_t> contextReady{0};
};

// Makes the window's context current on the calling thread unless it is.
void MakeCurrent(GfxWindow* w);
// Chooses the drawing procedures and brings OpenGL to the effective flags.
void ApplyRenderFlags(GfxWindow* w);
// The driver string of the process ("" until the second window's probe).
extern char gDriverString[256];
