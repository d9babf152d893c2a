// The OpenGL window an application of the software-rendering steps draws
// in: opened on the first display, in the scene's pixel format, with a
// context of its own current while it draws.
#pragma once

#include <functional>

#include "platform/opengl32/opengl32.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

// Where the window goes and what it is called.
struct GlWindowPlace {
    const char* className;
    const char* title;
    int x, y, width, height;
};

// What the application does with its context current on the window's DC.
using GlWindowDraw = std::function<bool(HDC dc, int format, const PixelFormatDescriptor& pfd, HGLRC context)>;

// Opens the window (OpenGlWindow), sets the scene's pixel format on its DC,
// makes a new context current and runs `draw`; after it no context is
// current and the context and the DC are given back. The window stays for
// the caller to destroy (0 when none was made). False with the reason in
// ctx.error.
bool DrawInGlWindow(StepContext& ctx, const GlWindowPlace& place, HWND* window, const GlWindowDraw& draw);

// DrawInGlWindow as an application process of its own with the OpenGL
// driver's fast paths off (RunWithFastPathsOff), its window destroyed after.
bool RunGlApplication(StepContext& ctx, const char* image, const GlWindowPlace& place, const GlWindowDraw& draw);

// The end of a scene: the error its GL calls left, then SwapBuffers on
// `dc`; false with the reason in ctx.error (the GL error first).
bool SwapScene(StepContext& ctx, HDC dc);

// An OpenGL extension entry point as an application finds it (null when
// the driver has none of the name).
template <typename F>
F GlProc(const char* name) {
    return reinterpret_cast<F>(wglGetProcAddress(name));
}

}  // namespace hlxsim
