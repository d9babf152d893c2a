// A window's life: its thread, window class and procedure, pixel format,
// OpenGL context (shared with the first window's), the first-window probe of
// the driver, and its end.
#pragma once

#include <cstdint>

#include "include/gl_icd.h"
#include "platform/core/types.h"

class GfxWindow;

// The message the window thread posts to the host's window once the viewport
// window exists; the host thread constructing the object waits for it.
constexpr UINT kViewportReadyMessage = 0x0BD2;
constexpr const char* kWindowClassName = "OGLWindow";
// What a window's style keeps of the host's: no caption, system menu, sizing
// frame or minimise and maximise boxes.
constexpr uint32_t kViewportStyleMask = 0xFF30FFFFu;

// The score of a format for a viewport, or kNotACandidate when it cannot
// serve one (not a double-buffered RGBA window format with more than 15
// depth bits and at least 15 colour bits).
constexpr int32_t kNotACandidate = INT32_MIN;
int32_t PixelFormatScore(const PixelFormatDescriptor& pfd);
// The number of the best-scoring of formats 1..count (described[i] false:
// format i + 1 could not be described). The first of equal scores wins;
// format 1 when none scores above -32.
int32_t ChooseFormatNumber(const PixelFormatDescriptor* formats, const bool* described, int32_t count);
// Chooses (once per process) and sets the viewport format on `dc`; answers
// the chosen descriptor's flags.
uint32_t SetDCPixelFormat(HDC dc);

// Windows constructed and not yet destroyed in this process.
int32_t WindowCount();

// Window procedure of class "OGLWindow".
LRESULT GfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The destruction a constructed window owes its context, text bitmap, DC and
// the process-wide counts; run by the destructor.
void ReleaseWindowResources(GfxWindow* w);
