// The external Direct3D/DirectDraw image: loading and binding it, the
// service table it calls back through, and the forwarders the driver's
// DirectDraw hooks and 2D code call into it. Every forwarder tolerates a
// missing binding or entry (it does nothing and answers 0).
#pragma once

#include <cstdint>

#include "display/driver/driver.h"
#include "include/hal_image.h"

namespace hlxq {

constexpr uint32_t kHalBindingTag = 0x8000;
constexpr uint32_t kHalAllocTag = 0x100000;  // the image's allocations through the table

// flStatus bits of the DirectDraw side.
constexpr uint32_t kStatusDdPending = 0x400;
constexpr uint32_t kStatusDdImage = 0x10000000;  // the image's DirectDraw side is enabled
// flCaps bits.
constexpr uint32_t kCapsDirectDrawOff = 0x2000;
constexpr uint32_t kCapsImageRefused = 0xA000;  // DirectDraw off from now on
constexpr uint32_t kCapsNoOverlay = 0x4000;
constexpr uint32_t kCaps3DdEvicted = 0x200;
constexpr uint32_t kObDirectDrawPrimary = 0x10000;  // the primary block's flag while DirectDraw is on

// The binding record's entries after the image handle, in its order.
enum HalEntry : uint32_t {
    kHalInitDD,
    kHalEnableDD,
    kHalSetDDCallBacks,
    kHalDisableDD,
    kHalExitDD,
    kHalDeriveSurface,
    kHalZero1,
    kHalVideoMemoryAlloc,
    kHalVideoMemoryFree,
    kHalQueryDeviceObject,
    kHalQueryCIInfo,
    kHalQueryRegistryValue,
    kHalEscape,
    kHalUpdatePdev,
    kHalVpeAccess,
    kHalResetDxObj,
    kHalStretchBlt,
    kHalAlphaBlt,
    kHalGradientFill,
    kHalAATextOut,
    kHalZero2,
    kHalEntries,
};

// The binding record (96 bytes in the 32-bit layout): size, PDEV, image
// handle, then the entries.
struct HalBinding {
    uint32_t cjSize;  // 96
    PDEV* pdev;
    HANDLE hImage;
    uintptr_t entry[kHalEntries];
};
constexpr uint32_t kHalBindingBytes = 96;

// Loads the image for the PDEV's chip family when none is loaded; TRUE when
// an image is loaded.
bool bLoadHalImage(HalBinding* binding);
// Escape 0xD0001: binds the image to the PDEV.
bool bBindHalImage(PDEV* pdev);
// Escape 0xD0000's last step: unloads the image and frees the binding
// record; false without a binding record.
bool vUnloadHalImage(PDEV* pdev);
// Escape 0xD0000: 1 when an image was unloaded, else 0. Refused (0, nothing
// unloaded) while any PDEV has the image's DirectDraw side enabled.
uint32_t ulUnloadImageEscape(PDEV* pdev);
// Binds and initialises the image's DirectDraw side.
bool bHalInitDD(PDEV* pdev, rqm::RqmDevice* device, HANDLE hDriver, void** context, DD_HALINFO* info,
                uint32_t* fourCCCount, uint32_t* fourCC);

// Forwarders.
bool bHalEnableDD(PDEV* pdev, void* context);
void vHalSetDDCallBacks(PDEV* pdev, void* context, DD_CALLBACKS* callbacks, DD_SURFACECALLBACKS* surfaces);
void vHalDisableDD(PDEV* pdev, void* context);
void vHalExitDD(PDEV* pdev, void* context);
// The image's block query for a DirectDraw surface, or null.
const void* pHalDeriveSurface(PDEV* pdev, void* directDraw, void* surface);
void* pHalQueryDeviceObject(PDEV* pdev, uint32_t kind);
// Function 0x140016: the image's video-port access; 5 when it is missing.
uint32_t ulHalVpeAccess(PDEV* pdev, uint32_t inSize, void* in, uint32_t outSize, void* out);
void vHalUpdatePdev(PDEV* pdev, void* object, void* context);
void vHalResetDxObj(PDEV* oldPdev, PDEV* newPdev);
// Whether the image provides the drawing entry and has its context for the
// PDEV: the image draws for a PDEV only once its DirectDraw side is set up.
bool bHalDraws(const PDEV* pdev, HalEntry entry);
// The blend and gradient entries (chip family 44): 0 when the image did not draw.
uint32_t ulHalAlphaBlt(PDEV* pdev, void* request);
uint32_t ulHalGradientFill(PDEV* pdev, void* request);

// The service table as the binding hands it over.
void vBuildServiceTable(hal::HalServiceTable* table);
// The memory function an index of the memory-service entry names; 0 for
// none (indexes other than 1-14).
uint32_t ulHalMemoryFunction(uint32_t index);
// The memory-service entry of queue interface B (index 1-14).
uint32_t ulHalMemoryService(void* pdev, uint32_t index, uint32_t inSize, void* in, uint32_t outSize, void* out);
uint32_t ulGetQueueInterfaceA(void* record, uint32_t version);
uint32_t ulGetQueueInterfaceA1(void* record, uint32_t version);
uint32_t ulGetQueueInterfaceB(void* pdev, void* record, uint32_t version);

// DirectDraw's map-memory call-back, and whether the calling process has
// the system OpenGL library loaded.
uint32_t ulDdMapMemory(DD_MAPMEMORYDATA* data);
bool bCallerLoadsOpenGL();

// The PDEV's lifecycle steps of the image: DrvDisablePDEV's exit and unload,
// DrvResetPDEV's hand-over before and after the RQM move.
void vHalDisablePdev(PDEV* pdev);
void vHalResetBefore(PDEV* oldPdev, PDEV* newPdev);
void vHalResetAfter(PDEV* oldPdev, PDEV* newPdev);

}  // namespace hlxq

extern "C" {
BOOL DrvGetDirectDrawInfo(void* dhpdev, DD_HALINFO* info, uint32_t* heapCount, void* heaps, uint32_t* fourCCCount,
                          uint32_t* fourCC);
BOOL DrvEnableDirectDraw(void* dhpdev, DD_CALLBACKS* callbacks, DD_SURFACECALLBACKS* surfaces,
                         DD_PALETTECALLBACKS* palettes);
void DrvDisableDirectDraw(void* dhpdev);
}
