// What the Drv* entry points offer the rest of the driver.
#pragma once

#include "include/gl_icd.h"

// wglMakeContextCurrentARB and wglGetCurrentReadDCARB (DispatchTable cells 470, 471).
BOOL icdMakeContextCurrent(HDC draw, HDC read, DHGLRC handle);
// Returns one DC, the read side of the pair that icdMakeContextCurrent takes.
HDC icdGetCurrentReadDC();

extern "C" {
// C linkage keeps these names unmangled, so opengl32 can find the Drv* exports by name.
BOOL DrvValidateVersion(ULONG version);
DHGLRC DrvCreateLayerContext(HDC dc, int layer);
DHGLRC DrvCreateContext(HDC dc);
BOOL DrvDeleteContext(DHGLRC handle);
// Returns the table opengl32 dispatches GL calls through. The callback has the shape
// icdSetProcTable uses to hand over another table later.
const DispatchTable* DrvSetContext(HDC dc, DHGLRC handle, SetProcTableCallback setProcTable);
BOOL DrvReleaseContext(DHGLRC handle);
BOOL DrvShareLists(DHGLRC first, DHGLRC second);
// The mask takes the attribute group bits of glPushAttrib.
BOOL DrvCopyContext(DHGLRC source, DHGLRC destination, UINT mask);
LONG DrvDescribePixelFormat(HDC dc, LONG index, ULONG bytes, PixelFormatDescriptor* descriptor);
BOOL DrvSetPixelFormat(HDC dc, LONG index);
BOOL DrvSwapBuffers(HDC dc);
BOOL DrvSwapLayerBuffers(HDC dc, UINT planes);
BOOL DrvDescribeLayerPlane(HDC dc, int pixelFormat, int layer, UINT bytes, LayerPlaneDescriptor* descriptor);
int DrvSetLayerPaletteEntries(HDC dc, int layer, int start, int count, const uint32_t* colours);
int DrvGetLayerPaletteEntries(HDC dc, int layer, int start, int count, uint32_t* colours);
BOOL DrvRealizeLayerPalette(HDC dc, int layer, BOOL realize);
}
