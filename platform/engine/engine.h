// The graphics-engine services a display driver calls (Eng*), declared with
// the engine's names. Engine objects (surfaces, palettes, semaphores, driver
// objects) are named by 32-bit handles; engine memory and event records lie
// below 4 GiB so their addresses fit record words. Every call is logged
// (see engine_control.h).
#pragma once

#include <cstdint>

#include "include/ddi.h"
#include "platform/core/types.h"

using HSURF = uint32_t;
using HDEV = uint32_t;
using HSEMAPHORE = uint32_t;
using HDRVOBJ = uint32_t;
using HENGPALETTE = uint32_t;

// EngAllocMem flags.
constexpr uint32_t FL_ZERO_MEMORY = 0x1;

// EngQuerySystemAttribute.
enum ENG_SYSTEM_ATTRIBUTE : uint32_t {
    EngProcessorFeature = 1,
    EngNumberOfProcessors = 2,
};

// An engine event. Its first word is the 32-bit address of the kernel event
// cell behind it, which the miniport can be handed and set from its DPC.
struct ENG_EVENT {
    uint32_t kernelEvent;
    uint32_t handle;  // the engine's own handle of the event object
    uint32_t flags;   // bit 0: mapped from a client's handle
};
using PEVENT_ENG = ENG_EVENT*;

// A per-process object: its callback runs when the process ends.
struct DRIVEROBJ;
using FREEOBJPROC = BOOL (*)(DRIVEROBJ* obj);
struct DRIVEROBJ {
    void* pvObj;
    FREEOBJPROC pFreeProc;
    HDEV hdev;
    void* dhpdev;
};

extern "C" {

// ---- memory ----
void* EngAllocMem(uint32_t flags, uint32_t bytes, uint32_t tag);
void EngFreeMem(void* p);
// Locks a range against change; a non-zero handle on success.
HANDLE EngSecureMem(void* address, uint32_t length);
void EngUnsecureMem(HANDLE secure);

// ---- semaphores (recursive for their owner) ----
HSEMAPHORE EngCreateSemaphore();
void EngAcquireSemaphore(HSEMAPHORE sem);
void EngReleaseSemaphore(HSEMAPHORE sem);
void EngDeleteSemaphore(HSEMAPHORE sem);

// ---- processor ----
// A null buffer (or a short one) answers the size the state needs; else the
// state is saved and TRUE returned.
uint32_t EngSaveFloatingPointState(void* buffer, uint32_t bytes);
BOOL EngRestoreFloatingPointState(void* buffer);
BOOL EngQuerySystemAttribute(ENG_SYSTEM_ATTRIBUTE attribute, DWORD* value);
void EngQueryPerformanceCounter(LONGLONG* count);
void EngQueryPerformanceFrequency(LONGLONG* frequency);

// ---- miniport ----
// Buffered like the video port: one system buffer of the larger size; the
// bytes returned are the miniport's information count; the result is its status.
DWORD EngDeviceIoControl(HANDLE device, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                         DWORD* bytesReturned);

// ---- events ----
BOOL EngCreateEvent(PEVENT_ENG* event);
// Wraps a client process's event handle; null when it names no event.
PEVENT_ENG EngMapEvent(HDEV hdev, HANDLE userEvent, void* reserved1, void* reserved2, void* reserved3);
BOOL EngUnmapEvent(PEVENT_ENG event);
BOOL EngDeleteEvent(PEVENT_ENG event);
LONG EngSetEvent(PEVENT_ENG event);
// Relative time-outs are negative, in 100 ns units; null waits forever.
BOOL EngWaitForSingleObject(PEVENT_ENG event, LARGE_INTEGER* timeout);

// ---- driver objects (tied to the calling process) ----
HDRVOBJ EngCreateDriverObj(void* pvObj, FREEOBJPROC freeProc, HDEV hdev);
BOOL EngDeleteDriverObj(HDRVOBJ obj, BOOL callBack, BOOL locked);
DRIVEROBJ* EngLockDriverObj(HDRVOBJ obj);
BOOL EngUnlockDriverObj(HDRVOBJ obj);

// ---- surfaces ----
HSURF EngCreateDeviceSurface(void* dhsurf, int32_t cx, int32_t cy, uint32_t format);
HSURF EngCreateBitmap(int32_t cx, int32_t cy, int32_t widthBytes, uint32_t format, uint32_t flags, void* bits);
// A device bitmap: a surface of the driver's own (dhsurf) that the engine
// names as a bitmap; it has no bits of its own.
HSURF EngCreateDeviceBitmap(void* dhsurf, int32_t cx, int32_t cy, uint32_t format);
BOOL EngAssociateSurface(HSURF surface, HDEV hdev, uint32_t hooks);
SURFOBJ* EngLockSurface(HSURF surface);
void EngUnlockSurface(SURFOBJ* surface);
BOOL EngDeleteSurface(HSURF surface);

// ---- palettes ----
HENGPALETTE EngCreatePalette(uint32_t mode, uint32_t count, const uint32_t* colors, uint32_t red, uint32_t green,
                             uint32_t blue);
BOOL EngDeletePalette(HENGPALETTE palette);
// Copies up to cColors entries from iStart of the palette a PALOBJ names
// (its ulReserved word is the palette's handle); answers how many it copied.
uint32_t PALOBJ_cGetColors(PALOBJ* ppalo, uint32_t iStart, uint32_t cColors, uint32_t* pulColors);

// ---- clip regions, colour translations, brushes ----
CLIPOBJ* EngCreateClip();
void EngDeleteClip(CLIPOBJ* pco);
// Starts an enumeration in `iDirection` (CD_*); answers the rectangle count
// when it is at most `cLimit`, else 0xFFFFFFFF. Only CT_RECTANGLES is known.
uint32_t CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, uint32_t iType, uint32_t iDirection, uint32_t cLimit);
// Fills an ENUMRECTS of `cj` bytes with as many of the next rectangles as it
// holds; TRUE while more remain.
BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, uint32_t cj, uint32_t* pul);
// A source colour in the target's format.
uint32_t XLATEOBJ_iXlate(XLATEOBJ* pxlo, uint32_t iColor);
// Room for the driver's realization, kept with the brush (from DrvRealizeBrush).
void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, uint32_t cj);
// The realization, made by the target device's DrvRealizeBrush when the
// brush has none yet; null when the driver cannot realize it.
void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);

// ---- the software rasteriser (engine bitmaps only) ----
BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL EngCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, POINTL* pptlSrc);
// Fills a path of lines with the brush and mix: a pixel (x, y) is inside when
// the point (x, y) lies left of or on an edge crossing row y, by the rule of
// flOptions (FP_WINDINGMODE, else alternate). Curves are not flattened
// (FALSE).
BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 uint32_t flOptions);
// Strokes a path's lines with the solid brush's colour by the shared line
// rule (platform/core/line.h); a record that closes its figure draws the
// segment back to the figure's first point. Curve points are joined as
// lines. FALSE for a brush that is not solid.
BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix);
// One segment from (x1, y1) to (x2, y2) by the same rule.
BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               RECTL* prclBounds, MIX mix);
// Fills the clip region with the brush and mix.
BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);

// Blends, gradients, stretches and colour-keyed copies between engine
// bitmaps (platform/engine/blending.cpp gives their rules).
BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
                   BLENDOBJ* pBlendObj);
BOOL EngGradientFill(SURFOBJ* psoTrg, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, uint32_t nVertex, void* pMesh,
                     uint32_t nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, uint32_t ulMode);
BOOL EngStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                   uint32_t iMode);
BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, uint32_t iTransColor, uint32_t ulReserved);

// ---- text ----
// Restarts the string's enumeration.
void STROBJ_vEnumStart(STROBJ* pstro);
// The next batch of glyph positions (*pc of them at *ppgpos); TRUE while
// more remain.
BOOL STROBJ_bEnum(STROBJ* pstro, uint32_t* pc, GLYPHPOS** ppgpos);
// Draws a string: the opaque rectangle (when given) with the opaque brush,
// then each glyph's set pixels with the foreground brush's colour by the
// mix's foreground ROP, then the extra rectangles (up to an all-zero one);
// all inside the clip. A glyph lies at its position plus its image's
// origin; with a fixed advance (ulCharInc) every glyph after the first lies
// that far right of the one before. FALSE for a foreground brush that is
// not solid.
BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// ---- paths ----
// Restarts the path's enumeration.
void PATHOBJ_vEnumStart(PATHOBJ* ppo);
// The next record of points (one figure per record); TRUE while more remain.
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);

// ---- window tracking ----
// Tracks `hwnd` for the driver of `pso`: the window object's coClient follows
// the window's visible client region, and `pfn` hears each change (flags
// WO_*, the reasons it wants). Null when the window is unknown or the engine
// cannot make the object; -1 when the window already has an object for
// another pixel format.
WNDOBJ* EngCreateWnd(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, uint32_t fl, int iPixelFormat);
// Ends the tracking; the change procedure hears WOC_DELETE first.
void EngDeleteWnd(WNDOBJ* pwo);
void WNDOBJ_vSetConsumer(WNDOBJ* pwo, void* pvConsumer);
// The enumeration of coClient (as CLIPOBJ_cEnumStart / CLIPOBJ_bEnum).
uint32_t WNDOBJ_cEnumStart(WNDOBJ* pwo, uint32_t iType, uint32_t iDirection, uint32_t cLimit);
BOOL WNDOBJ_bEnum(WNDOBJ* pwo, uint32_t cj, uint32_t* pul);

// ---- sprites: recorded only ----
BOOL EngControlSprites(void* window, uint32_t flags);

// ---- images (kernel modules loaded by name) ----
// Loads the image of that name; 0 when no image answers to it. Each load is
// one reference.
HANDLE EngLoadImage(const char16_t* name);
// An entry point or variable of a loaded image by name; null when absent.
void* EngFindImageProcAddress(HANDLE image, const char* name);
// Drops one reference; the last unloads the image.
void EngUnloadImage(HANDLE image);

// ---- the calling process's loader list, as kernel code reads it in the
// process's memory: a header marked initialised and a chain of entries, each
// with the module's full path (UTF-16, its length in bytes). Null outside a
// simulated process.
struct LDR_ENTRY {
    uint32_t next;  // the next entry's address, 0 after the last
    uint16_t length;
    uint16_t maximumLength;
    uint32_t fullPath;  // address of the path's characters
};
struct LDR_DATA {
    uint32_t initialized;
    uint32_t first;
};
LDR_DATA* PsGetCurrentProcessLoaderData();

// ---- registers: the kernel's bus accessors, not engine calls (not logged) ----
// A register range the miniport mapped for the driver has no memory behind
// it: a read or write reaches the chip, with its side effects, only through
// these. An address no register range decodes reads all ones and drops the
// write, as on the bus.
ULONG READ_REGISTER_ULONG(volatile ULONG* address);
void WRITE_REGISTER_ULONG(volatile ULONG* address, ULONG value);

}  // extern "C"

namespace platform::engine {

// The processor's control registers as the platform reports them (kernel
// drivers read them while probing for SSE).
struct ControlRegisters {
    uint32_t cr0, cr2, cr3, cr4;
};
ControlRegisters ReadControlRegisters();

}  // namespace platform::engine
