// The GfxWindow record, its simple slots, and the choice of drawing
// procedures by render flags.
#include "plugin/gfx_window.h"

#include <GL/gl.h>

#include <cstring>

#include "platform/core/win32.h"
#include "platform/opengl32/opengl32.h"
#include "platform/user/gdi_text.h"
#include "plugin/current_context.h"
#include "plugin/extensions.h"
#include "plugin/textures.h"
#include "plugin/transforms.h"
#include "plugin/window_thread.h"

// Answers the host's simple requests from the window's own record and forwards window-space
// drawing through procedure pointers. The constructor fills the record, maps the initial viewport,
// sets transform, camera and flags, and registers the window last. SetRenderFlags stores the flags
// and runs ApplyRenderFlags, which chooses the procedures that ClearArea and the DrawWindow slots
// call when they are set. Close gives up the context on the calling thread before it posts the
// destroy message, while Destroy ends the record itself. The hit slots share hitFound and
// hitDistance with the hit tests.
char gDriverString[256] = "";

namespace {
constexpr size_t kTextBufferBytes = 2048;
constexpr int kInitialUnitRecords = kMaxTextureUnits;
}  // namespace

void MakeCurrent(GfxWindow* w) {
    // Comparing first spares a context switch when the context is already current. The device
    // context is not compared, so a change of dc alone does not switch.
    if (wglGetCurrentContext() != w->context) MakeContextCurrent(w->dc, w->context);
}

GfxWindow::GfxWindow() {
    for (TextureUnitRecord& u : units) {
        u = {};
        u.tileU = 1;
        u.colorOp = 255;
        u.colorScale = 1;
        u.alphaOp = 255;
        u.alphaScale = 1;
    }
    // A failed allocation leaves a null pointer instead of throwing, so code that uses these
    // buffers has to allow for null. The trailing () zeroes the memory.
    textBuffer = new (std::nothrow) uint8_t[kTextBufferBytes]();
    glyphBuffer = new (std::nothrow) uint8_t[kTextBufferBytes]();
    unitTextures = new (std::nothrow) void*[kInitialUnitRecords]();
    // The mappings of the initial viewport, which the viewport cache already
    // holds, so that a software transform before the first SetViewport has
    // a window to map to.
    SetViewportMappings(this, viewportLeft, viewportTop, viewportRight - viewportLeft, viewportBottom - viewportTop);
    SetObjectTransform(Matrix3Identity());
    SetCamera(camera);
    // requestedFlags starts at 0, so kFlagWire (1) gets past the equality test in SetRenderFlags
    // and ApplyRenderFlags runs. Asking for 0 here would return early and leave the procedure
    // pointers null.
    SetRenderFlags(kFlagWire);
    SetObjectTransform(Matrix3Identity());
    RegisterWindow(this);
}

GfxWindow::~GfxWindow() {
    // A window that is only a record has no window, thread or context of its own to release.
    if (ownsWindow) ReleaseWindowResources(this);
    UnregisterWindow(this);
    delete[] textBuffer;
    delete[] glyphBuffer;
    delete[] unitTextures;
    delete[] scratch.points;
    delete[] backgroundCopy;
}

void GfxWindow::Destroy(int32_t flags) {
    // Bit 0 asks for the memory to be freed as well. Without it only the destructor runs and the
    // storage stays with the caller, who must not use or destroy the object again.
    if (flags & 1)
        delete this;
    else
        this->~GfxWindow();
}

void GfxWindow::Close() {
    // The window thread deletes the context, which it cannot while it is
    // still current on the host's thread.
    if (context && wglGetCurrentContext() == context) ReleaseCurrentContext();
    // Posting returns at once, so the window may still exist when Close returns.
    if (window) PostMessageA(window, WM_DESTROY, 0, 0);
}

int GfxWindow::GetInterfaceVersion() { return kGraphicsWindowInterfaceVersion; }

const char* GfxWindow::GetDriverString() { return gDriverString; }

int GfxWindow::QueryCapability(int32_t code) {
    // While zoom is on, buffer regions answer 0, the swap model answers 1 whatever the table
    // holds, and swap hints answer 0. Swap hints and the swap model are never both answered with
    // 1.
    switch (code) {
    case kCapBufferRegions:
        return (zoomOn || !gExtensions.bufferRegionsUsable) ? 0 : CapabilityTable[kCapBufferRegions];
    case kCapSwapModel:
        return (CapabilityTable[kCapSwapModel] || zoomOn) ? 1 : 0;
    case kCapSwapHints:
        return (CapabilityTable[kCapSwapHints] && gExtensions.swapHint && !CapabilityTable[kCapSwapModel] && !zoomOn)
                   ? 1
                   : 0;
    case kCapMaxLights:
        return lightCount;
    case kCapTextureUnitsAnswered:
        return CapabilityTable[kCapTextureUnits];
    default:
        // The range test keeps a code outside the table from reading past its ends.
        return (code >= 0 && code < kCapabilityCount) ? CapabilityTable[code] : 0;
    }
}

HWND GfxWindow::GetWindowHandle() { return window; }

void GfxWindow::SetWindowRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The size is kept even when there is no window yet; the position is only passed on to
    // MoveWindow.
    width = w;
    height = h;
    if (window) MoveWindow(window, x, y, w, h, TRUE);
}

void GfxWindow::SetHostTag(int32_t tag) { hostTag = tag; }
int GfxWindow::GetHostTag() { return hostTag; }
int GfxWindow::GetWidth() { return width; }
int GfxWindow::GetHeight() { return height; }
int GfxWindow::GetReservedWord() { return reservedWord; }
int GfxWindow::ReservedZero() { return 0; }
int GfxWindow::GetReservedWord2() { return reservedWord; }

int GfxWindow::GetTextExtent(const char* text, SIZE* size) {
    if (!text || !size) return 0;
    return GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), size);
}

void GfxWindow::SetHostMode(int32_t mode) { hostMode = mode; }
int GfxWindow::GetHostMode() { return hostMode; }

int GfxWindow::SetBufferFlag(int32_t index, int32_t value) {
    // Other indexes are ignored, yet the answer is 1 for them too.
    if (index == 0 || index == 1) bufferFlags[index] = value;
    return 1;
}

int GfxWindow::GetBufferFlag(int32_t index) { return (index == 0 || index == 1) ? bufferFlags[index] : 0; }

int GfxWindow::QueryBufferFlag(int32_t index, int32_t* out) {
    // A zero flag or a bad index answers 0 and leaves *out untouched.
    if ((index != 0 && index != 1) || !bufferFlags[index]) return 0;
    if (out) *out = 10;
    return 10;
}

int GfxWindow::GetMatchSetting(int32_t forBackground) {
    return forBackground ? gSettings.bkgMatch : gSettings.texMatch;
}

int GfxWindow::GetTextureEdge(int32_t forBackground) {
    return forBackground ? CapabilityTable[kCapBkgSize] : CapabilityTable[kCapTexSize];
}

void GfxWindow::NoOperation() {}

void GfxWindow::ClearArea(const RECT* rect, int32_t withBackground) {
    if (clearProc) clearProc(this, rect, withBackground);
}

void GfxWindow::SetHostOption(int32_t option) { hostOption = option; }
int GfxWindow::GetHostOption() { return hostOption; }
uint32_t GfxWindow::GetLineSmoothing() { return lineSmoothingRequested; }

void GfxWindow::SetRenderFlags(uint32_t flags) {
    // Both words must match, because the effective flags can differ from the requested ones. With
    // 0x11 requested and 0x01 in effect, asking for 0x11 again has to go through to restore the
    // lost bit.
    if (flags == requestedFlags && flags == effectiveFlags) return;
    requestedFlags = flags;
    effectiveFlags = flags;
    ApplyRenderFlags(this);
}

uint32_t GfxWindow::GetRequestedFlags() { return requestedFlags; }
uint32_t GfxWindow::GetRenderFlags() { return effectiveFlags; }
int GfxWindow::GetLightCount() { return lightCount; }
void GfxWindow::SetLightMask(uint32_t mask) { lightsOffMask = mask; }
// The pointer leads into the window's record, so it dies with the window, and a write through it
// bypasses SetMaterial.
Material* GfxWindow::GetMaterial() { return &material; }
int GfxWindow::GetTextureUnitCount() { return CapabilityTable[kCapTextureUnits]; }

void GfxWindow::DrawWindowText(const IPoint3* at, const char* text) {
    if (windowTextProc) windowTextProc(this, at, text);
}

void GfxWindow::DrawWindowPolyline(int32_t count, const IPoint3* points, const Point3* colors, int32_t closed,
                                   const int32_t* edges) {
    if (windowPolylineProc) windowPolylineProc(this, count, points, colors, closed, edges);
}

void GfxWindow::DrawWindowPolygon(int32_t count, const IPoint3* points, const Point3* colors,
                                  const Point3* texCoords, int32_t units) {
    if (windowPolygonProc) windowPolygonProc(this, count, points, colors, texCoords, units);
}

void GfxWindow::DrawWindowStrip(int32_t count, const IPoint3* points, const Point3* colors, const Point3* texCoords,
                                int32_t units) {
    if (windowStripProc) windowStripProc(this, count, points, colors, texCoords, units);
}

void GfxWindow::NoOperation5(int32_t, const IPoint3*, const Point3*, const Point3*, int32_t) {}

void GfxWindow::DrawPlainPolygon(int32_t count, const Point3* points, const Point3*, const Point3* texCoords,
                                 int32_t units) {
    // The third argument is dropped and null normals are passed on.
    DrawPolygon(count, points, nullptr, texCoords, units);
}

void GfxWindow::DrawPlainStrip(int32_t count, const Point3* points, const Point3*, const Point3* texCoords,
                               int32_t units) {
    DrawTriangleStrip(count, points, nullptr, texCoords, units);
}

// Triangle batches end exactly as segment batches do, so a change to EndSegments affects both.
void GfxWindow::EndTriangles() { EndSegments(); }

void GfxWindow::SetMeshLayout(int32_t identity, int32_t word2, const float* positions, int32_t word4,
                              const float* normals, int32_t word6, int32_t word7, const float* texCoords,
                              int32_t materialCount, Material* materials) {
    // The arrays are kept by pointer and not copied, so they must stay valid for as long as meshes
    // are drawn from this layout.
    meshIdentity = identity;
    meshWord2 = word2;
    meshPositions = positions;
    meshWord4 = word4;
    meshNormals = normals;
    meshWord6 = word6;
    meshWord7 = word7;
    meshTexCoords = texCoords;
    meshMaterialCount = materialCount;
    meshMaterials = materials;
}

void GfxWindow::ResetHit() {
    hitFound = 0;
    // The largest uint32 value, so the first distance a hit test finds is smaller and replaces it.
    hitDistance = kNoHitDistance;
}

int GfxWindow::GetHit() { return hitFound; }
void GfxWindow::SetHit(int32_t value) { hitFound = value; }
uint32_t GfxWindow::GetHitDistance() { return hitDistance; }
void GfxWindow::SetHitDistance(uint32_t value) { hitDistance = value; }

void GfxWindow::RunInContext(WindowProcedureArg procedure, void* argument) {
    // A null procedure returns before the context is touched; otherwise the window's context stays
    // current after the call.
    if (!procedure) return;
    MakeCurrent(this);
    procedure(argument);
}
