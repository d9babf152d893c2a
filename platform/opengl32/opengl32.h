// The system OpenGL library stand-in ("opengl32" in the system directory).
// It finds the display's OpenGL driver (escape 0x1101, then the
// OpenGLDrivers registry entry), loads it, and drives its Drv* entry points
// behind the wgl* calls and the pixel-format functions. The 336 gl*
// functions call the thread's DispatchTable (gl_exports.cpp). When it finds
// no usable driver it says why on standard error, once per reason and process.
#pragma once

#include <string>

#include "include/gl_icd.h"
#include "platform/core/types.h"

using PROC = void (*)();

extern "C" {
int GetPixelFormat(HDC dc);
// Fills format `index` and returns the number of formats; 0 with no driver
// or no formats (both said once on standard error).
int DescribePixelFormat(HDC dc, int index, UINT bytes, PixelFormatDescriptor* descriptor);
// The driver's format closest to the request (rules in pixel_format_choice.h),
// or 0 with the reason said once on standard error.
int ChoosePixelFormat(HDC dc, const PixelFormatDescriptor* request);
// Sets the window's (or window-less DC's) format once; a second set fails.
BOOL SetPixelFormat(HDC dc, int index, const PixelFormatDescriptor* descriptor);
BOOL SwapBuffers(HDC dc);

HGLRC wglCreateContext(HDC dc);
HGLRC wglCreateLayerContext(HDC dc, int layer);
BOOL wglDeleteContext(HGLRC context);
BOOL wglMakeCurrent(HDC dc, HGLRC context);
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
BOOL wglShareLists(HGLRC first, HGLRC second);
BOOL wglCopyContext(HGLRC source, HGLRC destination, UINT mask);
PROC wglGetProcAddress(LPCSTR name);
BOOL wglSwapBuffers(HDC dc);
BOOL wglSwapLayerBuffers(HDC dc, UINT planes);
}

namespace platform {

// The driver's entry points as the library bound them.
struct OpenGlDriver {
    HMODULE module = 0;
    std::string name;  // registration name from the display driver
    DrvValidateVersionProc validateVersion = nullptr;
    DrvGetProcAddressProc getProcAddress = nullptr;
    DrvCreateContextProc createContext = nullptr;
    DrvCreateLayerContextProc createLayerContext = nullptr;
    DrvDeleteContextProc deleteContext = nullptr;
    DrvSetContextProc setContext = nullptr;
    DrvReleaseContextProc releaseContext = nullptr;
    DrvShareListsProc shareLists = nullptr;
    DrvCopyContextProc copyContext = nullptr;
    DrvDescribePixelFormatProc describePixelFormat = nullptr;
    DrvSetPixelFormatProc setPixelFormat = nullptr;
    DrvSwapBuffersProc swapBuffers = nullptr;
    DrvDescribeLayerPlaneProc describeLayerPlane = nullptr;
    DrvSetLayerPaletteEntriesProc setLayerPaletteEntries = nullptr;
    DrvGetLayerPaletteEntriesProc getLayerPaletteEntries = nullptr;
    DrvRealizeLayerPaletteProc realizeLayerPalette = nullptr;
    DrvSwapLayerBuffersProc swapLayerBuffers = nullptr;
};

// Loads the driver of the DC's display for the calling process (once);
// null when there is none, it does not load, or it refuses version 1.
const OpenGlDriver* OpenGlLoadDriver(HDC dc);
// The calling process's loaded driver, or null.
const OpenGlDriver* OpenGlCurrentDriver();
// Unloads the calling process's driver (FreeLibrary); contexts are the caller's to delete first.
void OpenGlUnloadDriver();

// Called after every wglSwapBuffers (SwapBuffers included), on the caller's
// thread, with the DC and what the swap answered; null removes it. The
// application library counts frames and takes pictures with it.
using SwapBuffersObserver = void (*)(HDC dc, BOOL swapped);
void SetSwapBuffersObserver(SwapBuffersObserver observer);

}  // namespace platform
