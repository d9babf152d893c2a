// Drawable records: one per DC that got a pixel format, found by window (or
// by DC when window-less), reference-counted, with the DrawablePrivate that
// contexts and back ends see embedded in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "opengl/shell/adapter.h"
#include "opengl/shell/device.h"
#include "platform/core/types.h"

struct PixelFormatDescriptor;
struct RenderingContextRecord;
struct DrawableRecord;

// What a context and a drawable know of a pixel format.
struct PixelFormatRecord {
    uint8_t rgbaMode, colorIndexMode, doubleBuffer, stereo;
    uint8_t haveAccum, haveDepth, haveStencil, swapCopy;
    int32_t redBits, greenBits, blueBits, alphaBits;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    int32_t colorBits, colorBits2;
    int32_t accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
    int32_t depthBits, stencilBits;
    int32_t auxBuffers;
    int32_t layerCounts;
    int32_t bufferOpsMode;
    uint8_t layerCountsByte;
};
static_assert(sizeof(PixelFormatRecord) == 88);
static_assert(offsetof(PixelFormatRecord, redBits) == 8);
static_assert(offsetof(PixelFormatRecord, layerCounts) == 76);
static_assert(offsetof(PixelFormatRecord, layerCountsByte) == 84);

// DC kinds.
constexpr int32_t kDcWindow = 0;
constexpr int32_t kDcPbuffer = 1;
constexpr int32_t kDcMemory = 2;
constexpr int32_t kDcOther = 3;

// initFlags bits of the drawable's device opening.
constexpr uint32_t kDrawableAdapterDescribed = 0x1;
constexpr uint32_t kDrawableDeviceOpen = 0x4;
constexpr uint32_t kDrawableDisplayNamed = 0x8;
constexpr uint32_t kDrawableHeapOpen = 0x10;
constexpr uint32_t kDrawableRqmAttached = 0x20;
constexpr uint32_t kDrawableAllReady = 0x3D;

// The part of a drawable that contexts and back ends see.
struct DrawablePrivate {
    PixelFormatRecord* modes;
    int32_t bufferWidth, bufferHeight, bufferX, bufferY;
    uint8_t flipY;
    void* (*allocZeroed)(size_t size);
    void* (*allocArray)(size_t count, size_t size);
    void* (*realloc)(void* block, size_t size);
    void (*free)(void* block);
    bool (*validateForContext)(DrawablePrivate* drawable);
    void (*queryGeometry)(DrawablePrivate* drawable, POINT* origin, uint32_t* width, uint32_t* height);
    // Adds a swap-hint rectangle (left, bottom, width, height); false when out of memory.
    bool (*addSwapHintRect)(DrawablePrivate* drawable, int32_t x, int32_t y, int32_t width, int32_t height);
    DrawableRecord* owner;
    uint8_t geometryValid;
    uint8_t deviceReady;
    uint8_t isPbuffer, renderTexture, mipmapped, cubeMap;
    int32_t currentFace;
    int32_t swapInterval;
    uint32_t initFlags;
    char displayDeviceName[32];
    AdapterDescription adapter;
    DeviceRecord device;
    // Per-drawable options.
    int32_t skipSwap;
    int32_t throttleSleepMs;
    int32_t swapOffB;
    int32_t fsaaMode;
    int32_t swapCount;
    float maxScaledSize;
    float coordLimit;
    // Supersampling: `scale` points at the (x, y) factor pair in use;
    // `supersampled` is set when a factor exceeds 1.
    const float* scale;
    uint8_t supersampled;
    // Set when a depth range of (1, 1) may redirect commands to the side buffer.
    uint8_t deferredStreamSwitch;
    // Told the effective scissor box (left, bottom, width, height).
    void (*setClipBound)(DrawablePrivate* drawable, int32_t x, int32_t y, int32_t width, int32_t height);
};

struct DrawableRecord {
    DrawableRecord* newerLink;
    DrawableRecord* olderLink;
    RenderingContextRecord* boundContexts;
    HDC dc;
    HWND window;
    POINT origin;
    RECT windowRect;
    uint32_t width, height;
    int32_t pixelFormat;
    DrawablePrivate priv;
    uint8_t hasFocus;
    uint8_t destroyed;
    int32_t dcKind;
    int32_t refCount;
    int32_t cursorHideCount;
    uint32_t* overlayPalette;     // count word + 256 entries
    PixelFormatRecord* overlayExtra;
    uint8_t hasOverlay;
    uint8_t overlaySwap;
    int32_t displayConfigSerial;
    HANDLE fastSwapMutex;
};

// Fills a PixelFormatRecord from a descriptor (the record is cleared first).
void icdPixelFormatFromDescriptor(PixelFormatRecord* out, const PixelFormatDescriptor* pfd);

// Kind of a DC (0-3); for a window DC the window is stored in *window.
int32_t icdClassifyDC(HDC dc, HWND* window);

// The record of a window (or of a window-less DC); key -1 when only the window counts.
DrawableRecord* icdFindDrawable(HDC key, HWND window);
// Builds a record for the DC with the caller's PixelFormatRecord (copied).
DrawableRecord* icdCreateDrawable(HDC dc, HWND window, const PixelFormatRecord* format);
DrawableRecord* icdFindOrCreateDrawable(HDC dc, HWND window, const PixelFormatRecord* format);
// Drops one reference; true when that destroyed the record.
bool icdReleaseDrawable(DrawableRecord* record);
// Refreshes origin and size of a window drawable from its client area.
void icdRevalidateDrawable(DrawableRecord* record);
// Number of live drawables (tests).
uint32_t icdDrawableCount();

// Builds the record's PixelFormatRecord and its GLContext; false on failure
// (nothing kept). The GLContext's destroy procedure undoes it.
bool icdCreateBackendContext(RenderingContextRecord* record);
bool icdDestroyBackendContext(RenderingContextRecord* record);
