// The host's graphics-window interface: one object per viewport, driven
// through 118 virtual slots in this order. The slot number is the position in
// the object's table, so nothing may be added, removed or moved. Slot 1 is a
// plain virtual Destroy(flags) standing where a deleting destructor stands in
// the host's compiler (a virtual destructor here would take two slots).
#pragma once

#include <cstdint>

#include "include/gl_kvl.h"
#include "platform/core/types.h"
#include "platform/host3d/geometry.h"
#include "platform/host3d/region.h"
#include "platform/host3d/scene.h"
#include "platform/user/dib.h"

// What the host asks of the window it wants made.
struct HostWindowSetup {
    // Stored inside the record rather than pointed to, so copying the record copies the name. As a
    // terminated string it holds at most 63 characters.
    char name[64];
    // The six fields from here on are 4 bytes each and follow the 64 bytes of name, which makes
    // the record 88 bytes with no padding. Changing their order or widths moves every later field
    // for whoever fills the record.
    uint32_t style;
    int32_t width, height;
    int32_t x, y;
    int32_t childId;
};

// The background-image argument that sets the sizes only.
inline const BITMAPINFOHEADER* const kBackgroundSizesOnly = reinterpret_cast<const BITMAPINFOHEADER*>(intptr_t{-1});

using WindowProcedureArg = void (*)(void* argument);
using MeshDoneProc = void (*)(int32_t identity);

// Slots are numbered from 0, so 118 of them end at 117. The figure is typed by hand and the class
// below does not check it, so the two have to be kept in step.
constexpr int kGraphicsWindowSlots = 118;
constexpr int kGraphicsWindowInterfaceVersion = 512;

// All slots but 0 and 18 are pure, so a concrete window has to define the other 116. Each slot
// also has a name of its own. That matters because Microsoft's compiler puts overloads of one name
// side by side in the table, so giving two slots the same name could move them away from their
// numbers.
class HostGraphicsWindow {
public:
    // The base version answers 0 for every code and neither reads nor writes data, so a caller
    // that gets 0 from it must not expect data to be filled.
    virtual int ReservedQuery(int32_t code, void* data);                                    // 0
    virtual void Destroy(int32_t flags) = 0;                                                 // 1
    virtual void FinishCreation(int32_t a, int32_t b) = 0;                                   // 2
    virtual void Close() = 0;                                                                // 3
    virtual int GetInterfaceVersion() = 0;                                                   // 4
    virtual const char* GetDriverString() = 0;                                               // 5
    virtual void Configure(HWND owner) = 0;                                                  // 6
    virtual int QueryCapability(int32_t code) = 0;                                           // 7
    virtual HWND GetWindowHandle() = 0;                                                      // 8
    // Takes a position and a size, while the slots that pass a RECT give edges. An x of 10 with a
    // width of 100 is the same span as a RECT with left 10 and right 110, so right and bottom
    // cannot be passed here as they are.
    virtual void SetWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;    // 9
    virtual void SetHostTag(int32_t tag) = 0;                                                // 10
    virtual int GetHostTag() = 0;                                                            // 11
    virtual int GetWidth() = 0;                                                              // 12
    virtual int GetHeight() = 0;                                                             // 13
    virtual int GetReservedWord() = 0;                                                       // 14
    virtual int ReservedZero() = 0;                                                          // 15
    virtual int GetReservedWord2() = 0;                                                      // 16
    virtual int GetTextExtent(const char* text, SIZE* size) = 0;                             // 17
    // Not pure: a window that leaves it alone answers 100.
    virtual int ReservedConstant();                                                          // 18
    virtual void SetHostMode(int32_t mode) = 0;                                              // 19
    virtual int GetHostMode() = 0;                                                           // 20
    virtual void ResetDamage() = 0;                                                          // 21
    virtual void AddDamageRect(const RECT* rect) = 0;                                        // 22
    virtual int GetDamageRect(RECT* rect) = 0;                                               // 23
    virtual int UpdateScreen() = 0;                                                          // 24
    virtual int SetBufferFlag(int32_t index, int32_t value) = 0;                             // 25
    virtual int GetBufferFlag(int32_t index) = 0;                                            // 26
    // Has two results, the returned int and the one behind out, where slot 26 has only its
    // returned int to answer with.
    virtual int QueryBufferFlag(int32_t index, int32_t* out) = 0;                            // 27
    virtual int SaveBuffer(int32_t which, int32_t a, int32_t b) = 0;                         // 28
    virtual int RestoreBuffer(int32_t which, int32_t a, int32_t b, const RECT* rect) = 0;   // 29
    virtual int CaptureScreen(BITMAPINFOHEADER* bitmap, int32_t* size) = 0;                  // 30
    // bitmap can be kBackgroundSizesOnly, a pointer with every bit set. It is not null and points
    // at no header, so an implementation has to compare against it before reading through bitmap;
    // a null check alone would let it through.
    virtual int SetBackgroundImage(int32_t width, int32_t height, const BITMAPINFOHEADER* bitmap) = 0;  // 31
    virtual void SetBackgroundOffset(int32_t x, int32_t y) = 0;                              // 32
    virtual int GetMatchSetting(int32_t forBackground) = 0;                                  // 33
    virtual int GetTextureEdge(int32_t forBackground) = 0;                                   // 34
    // The handle is an untyped pointer that comes back in slots 36 and 37. The compiler cannot
    // tell it from any other pointer, so it is up to the caller to pass only what this slot
    // returned.
    virtual void* CreateTexture(const BITMAPINFOHEADER* bitmap) = 0;                         // 35
    virtual void FreeTexture(void* handle) = 0;                                              // 36
    virtual int SelectTexture(void* handle, int32_t unit) = 0;                               // 37
    virtual void SetColorCombine(int32_t unit, int32_t op, int32_t arg, int32_t scale) = 0;  // 38
    virtual void SetAlphaCombine(int32_t unit, int32_t op, int32_t arg, int32_t scale) = 0;  // 39
    // unit comes last here but first in slots 38 and 39. All these parameters are int32_t, so
    // arguments given in the wrong order still compile.
    virtual int SetTextureTiling(int32_t u, int32_t v, int32_t w, int32_t unit) = 0;         // 40
    virtual int GetTextureTiling(int32_t index, int32_t unused) = 0;                         // 41
    virtual void UpdateSceneFog() = 0;                                                       // 42
    virtual void NoOperation() = 0;                                                          // 43
    virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;      // 44
    virtual void SetZoomParams(float scale, float centreX, float centreY) = 0;               // 45
    virtual void EnableZoom(int32_t on) = 0;                                                 // 46
    virtual void ClearArea(const RECT* rect, int32_t withBackground) = 0;                    // 47
    // Matrices apply to row vectors, so the transform used first stands on the left: an object
    // transform followed by a view is Multiply(object, view), not the reverse. The reference is
    // only sure to be valid during the call, so a window that needs the matrix later has to copy
    // it.
    virtual void SetObjectTransform(const Matrix3& m) = 0;                                   // 48
    virtual Matrix3* GetObjectTransform(Matrix3* out) = 0;                                   // 49
    virtual void SetDepthOffset(int32_t kind, int32_t on, int32_t unused) = 0;               // 50
    virtual void SetTransparency(uint32_t flags) = 0;                                        // 51
    virtual void SetTextureTransform(const Matrix3& m, int32_t unit) = 0;                    // 52
    // A transform mirrors when the determinant of its axis rows is negative. Scaling by (-1, 1, 1)
    // gives -1 and reverses the winding of triangles; scaling by (-1, -1, 1) gives +1 and is only
    // a half turn.
    virtual int IsMirrored() = 0;                                                            // 53
    virtual void SetHostOption(int32_t option) = 0;                                          // 54
    virtual int GetHostOption() = 0;                                                         // 55
    virtual void SetLineSmoothing(uint32_t flags) = 0;                                       // 56
    virtual uint32_t GetLineSmoothing() = 0;                                                 // 57
    // One setter faces two getters, slots 59 and 60, so a window can report the flags it was asked
    // for separately from those it uses.
    virtual void SetRenderFlags(uint32_t flags) = 0;                                         // 58
    virtual uint32_t GetRequestedFlags() = 0;                                                // 59
    virtual uint32_t GetRenderFlags() = 0;                                                   // 60
    virtual int GetLightCount() = 0;                                                         // 61
    // The light comes by pointer and so may be null as far as the type goes, unlike the camera in
    // slot 64, which is a reference.
    virtual void SetLight(int32_t index, const Light* light) = 0;                            // 62
    virtual void SetLightMask(uint32_t mask) = 0;                                            // 63
    virtual void SetCamera(const Camera& camera) = 0;                                        // 64
    // The projection is a bare float array because a Matrix3 has no fourth column and so cannot
    // express a perspective divide; the view is affine and fits one. The array's length is not
    // passed, so both sides have to agree on it. hither and yon are the near and far clipping
    // distances.
    virtual void SetProjection(const float* projection, const Matrix3& view, int32_t perspective, float hither,
                               float yon) = 0;                                               // 65
    // Hands back the five values of slot 65 in the same order, through storage the caller
    // provides. The projection array has to be as long as the one that slot takes.
    virtual void GetProjection(float* projection, Matrix3* view, int32_t* perspective, float* hither,
                               float* yon) = 0;                                              // 66
    virtual void SetColor(int32_t kind, float r, float g, float b) = 0;                      // 67
    virtual void SetMaterial(const Material& material, int32_t unused) = 0;                  // 68
    // The pointer is not const, so a write through it changes the material it points at without
    // passing through SetMaterial.
    virtual Material* GetMaterial() = 0;                                                     // 69
    virtual int GetTextureUnitCount() = 0;                                                   // 70
    virtual uint32_t TransformToWindow(const Point3& p, IPoint3* out) = 0;                   // 71
    virtual uint32_t TransformToWindowFlipped(const Point3& p, IPoint3* out) = 0;            // 72
    // Gives floats, where slots 71 and 72 give integers, so a fraction of a pixel can survive
    // here.
    virtual uint32_t TransformToWindowFloat(const Point3& p, Point3* out) = 0;               // 73
    virtual void LightVertex(const Point3& position, const Point3& normal, Point3* out) = 0; // 74
    // Slots 75 to 84 take positions as IPoint3, and the drawing slots from 85 on take Point3. Both
    // records are 12 bytes, so a cast between them keeps the size but not the meaning: the bits of
    // 1.0f read as the integer 1065353216.
    virtual void DrawWindowText(const IPoint3* at, const char* text) = 0;                    // 75
    virtual void DrawWindowMarker(const IPoint3* at, int32_t type) = 0;                      // 76
    // An open line through 4 points has 3 segments and a closed one has 4. edges has no length of
    // its own, so its extent has to follow from count and closed.
    virtual void DrawWindowPolyline(int32_t count, const IPoint3* points, const Point3* colors, int32_t closed,
                                    const int32_t* edges) = 0;                               // 77
    virtual void DrawWindowPolygon(int32_t count, const IPoint3* points, const Point3* colors,
                                   const Point3* texCoords, int32_t units) = 0;              // 78
    virtual void DrawWindowStrip(int32_t count, const IPoint3* points, const Point3* colors,
                                 const Point3* texCoords, int32_t units) = 0;                // 79
    // Slots 80 to 84 repeat the parameter lists of 75 to 79 one for one, so the compiler cannot
    // catch an implementation that mixes up the two groups.
    virtual void DrawHostText(const IPoint3* at, const char* text) = 0;                      // 80
    virtual void DrawHostMarker(const IPoint3* at, int32_t type) = 0;                        // 81
    virtual void DrawHostPolyline(int32_t count, const IPoint3* points, const Point3* colors, int32_t closed,
                                  const int32_t* edges) = 0;                                 // 82
    virtual void DrawHostPolygon(int32_t count, const IPoint3* points, const Point3* colors,
                                 const Point3* texCoords, int32_t units) = 0;                // 83
    // The five parameters matter even if nothing reads them. In 32-bit Microsoft member calls the
    // callee removes its arguments, so an empty list would leave the stack 20 bytes out after each
    // call. The same holds for the parameters named unused in other slots.
    virtual void NoOperation5(int32_t count, const IPoint3* points, const Point3* colors, const Point3* texCoords,
                              int32_t units) = 0;                                            // 84
    virtual void DrawText(const Point3* at, const char* text) = 0;                           // 85
    virtual void StartMarkers() = 0;                                                         // 86
    virtual void DrawMarker(const Point3* at, int32_t type) = 0;                             // 87
    virtual void EndMarkers() = 0;                                                           // 88
    virtual void DrawPolyline(int32_t count, const Point3* points, const Point3* unused, int32_t closed,
                              const int32_t* edges) = 0;                                     // 89
    // Has the same parameter types as slot 89, but the third array carries normals here and is
    // named unused there.
    virtual void DrawShadedPolyline(int32_t count, const Point3* points, const Point3* normals, int32_t closed,
                                    const int32_t* edges) = 0;                               // 90
    virtual void StartSegments() = 0;                                                        // 91
    // There is no count: a segment has two ends, so points has to supply two Point3, 24 bytes.
    virtual void DrawSegment(const Point3* points, int32_t code) = 0;                        // 92
    virtual void EndSegments() = 0;                                                          // 93
    virtual void DrawPlainPolygon(int32_t count, const Point3* points, const Point3* unused,
                                  const Point3* texCoords, int32_t units) = 0;               // 94
    virtual void DrawPolygon(int32_t count, const Point3* points, const Point3* normals, const Point3* texCoords,
                             int32_t units) = 0;                                             // 95
    virtual void DrawPlainStrip(int32_t count, const Point3* points, const Point3* unused, const Point3* texCoords,
                                int32_t units) = 0;                                          // 96
    // Each point after the second adds a triangle that shares an edge with the one before, so 5
    // points make 3 triangles: 0-1-2, 2-1-3 and 2-3-4. Every second one swaps its first two
    // corners to keep the winding the same.
    virtual void DrawTriangleStrip(int32_t count, const Point3* points, const Point3* normals,
                                   const Point3* texCoords, int32_t units) = 0;              // 97
    // Slots 99 to 104 each bring one triangle and belong between this call and EndTriangles.
    virtual void StartTriangles() = 0;                                                       // 98
    // One triangle per call and no count, so an array with one entry per corner is three Point3,
    // 36 bytes.
    virtual void DrawTriangleColored(const Point3* points, const Point3* colors) = 0;        // 99
    virtual void DrawTriangleTextured(const Point3* points, const Point3* normals, const Point3* texCoords,
                                      int32_t units) = 0;                                    // 100
    // Normals come second and colors third, while slot 99 has colors second. Both are const Point3
    // pointers, so a swap compiles and shows only in the picture.
    virtual void DrawTriangleShaded(const Point3* points, const Point3* normals, const Point3* colors) = 0;  // 101
    virtual void DrawTriangleFull(const Point3* points, const Point3* normals, const Point3* colors,
                                  const Point3* texCoords, int32_t units) = 0;               // 102
    virtual void DrawWireTriangle(const Point3* points, const int32_t* edges) = 0;           // 103
    virtual void DrawWireTriangleShaded(const Point3* points, const Point3* normals, const int32_t* edges) = 0;  // 104
    virtual void EndTriangles() = 0;                                                         // 105
    // Words 3, 5, 8 and 10 are the host's arrays; the others are kept as given.
    virtual void SetMeshLayout(int32_t identity, int32_t word2, const float* positions, int32_t word4,
                               const float* normals, int32_t word6, int32_t word7, const float* texCoords,
                               int32_t materialCount, Material* materials) = 0;              // 106
    // faceGroups may be null, which stands for an empty table, so it is best read through TabCount
    // and TabItems. done receives nothing but an identity, so a callback has to find its own state
    // from that number.
    virtual void DrawMeshArrays(int32_t identity, int32_t unused, TabHdr* faceGroups, MeshDoneProc done) = 0;  // 107
    // A selection may have fewer bits than there are faces or edges: in a BitArray of size 10,
    // index 12 reads 0, the same as not selected.
    virtual void DrawWireMesh(int32_t vertexCount, const Point3* vertices, int32_t faceCount,
                              const WireFace* faces, uint32_t displayFlags, const BitArray* faceSelection,
                              const BitArray* edgeSelection, int32_t unused1, int32_t unused2,
                              MeshDoneProc done) = 0;                                        // 108
    virtual void SetHitRegion(HitRegion* region) = 0;                                        // 109
    virtual void ResetHit() = 0;                                                             // 110
    virtual int GetHit() = 0;                                                                // 111
    virtual void SetHit(int32_t value) = 0;                                                  // 112
    // Distances are unsigned. Comparing them as signed numbers would put values from 0x80000000 up
    // below zero and so ahead of nearer ones.
    virtual uint32_t GetHitDistance() = 0;                                                   // 113
    virtual void SetHitDistance(uint32_t value) = 0;                                         // 114
    virtual int IsPerspective() = 0;                                                         // 115
    // Under perspective, halfway on the screen is not halfway in depth. Between depths 1 and 3 the
    // screen midpoint lies at 1.5, since 1/depth is what varies evenly there, which is a quarter
    // of the way along the line in space.
    virtual float InterpolateDepth(const Point3& p0, const Point3& p1, float t, Point3* out) = 0;  // 116
    // WindowProcedureArg is a plain function pointer, so a lambda with captures does not convert
    // to it; whatever state the procedure needs has to travel through argument.
    virtual void RunInContext(WindowProcedureArg procedure, void* argument) = 0;            // 117

protected:
    // Objects end through Destroy (slot 1), never through delete on this type.
    ~HostGraphicsWindow() = default;
};
