/*
 * Opens a pop-up window with an OpenGL context, lets a callback draw in it, then undoes each step
 * in reverse. RunGlApplication wraps DrawInGlWindow, which calls OpenGlWindow for the DC and
 * MakeCurrentInFormat for the context. Failures travel as a false or 0 result with the reason in
 * ctx.error.
 */
#include "tools/hlxsim/gl_window.h"

#include "platform/opengl32/opengl32.h"
#include "platform/user/gdi.h"
#include "platform/user/window.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/software_scene.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

// A 0 result can still leave a window in *window, as when no driver loads; the DC is released
// here, but the window stays the caller's to destroy.
HDC OpenGlWindow(StepContext& ctx, const char* className, const char* title, int x, int y, int width, int height,
                 HWND* window) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    *window = CreateWindowExA(0, className, title, WS_POPUP, x, y, width, height, 0, 0, 0, nullptr);
    HDC dc = *window ? GetDC(*window) : 0;
    if (!dc) {
        ctx.error = "the window could not be created";
        return 0;
    }
    if (!platform::OpenGlLoadDriver(dc)) {
        ctx.error = "the system OpenGL library found no OpenGL driver for the display";
        ReleaseDC(*window, dc);
        return 0;
    }
    return dc;
}

// On false, *context may still be non-zero, created but not made current, so the caller deletes it
// either way.
bool MakeCurrentInFormat(StepContext& ctx, HDC dc, int format, PixelFormatDescriptor* pfd, HGLRC* context) {
    DescribePixelFormat(dc, format, sizeof *pfd, pfd);
    *context = SetPixelFormat(dc, format, pfd) ? wglCreateContext(dc) : 0;
    if (*context && wglMakeCurrent(dc, *context)) return true;
    ctx.error = "no context could be made current on the window";
    return false;
}

bool DrawInGlWindow(StepContext& ctx, const GlWindowPlace& place, HWND* window, const GlWindowDraw& draw) {
    HDC dc = OpenGlWindow(ctx, place.className, place.title, place.x, place.y, place.width, place.height, window);
    if (!dc) return false;
    bool ok = false;
    if (const int format = scene::PixelFormat(dc); !format) {
        ctx.error = "the OpenGL driver offers no double-buffered 32-bit format with depth";
    } else {
        PixelFormatDescriptor pfd{};
        HGLRC context = 0;
        if (MakeCurrentInFormat(ctx, dc, format, &pfd, &context)) {
            ok = draw(dc, format, pfd, context);
            // The draw callback's result is already kept in ok; the context is unbound before it
            // is deleted and before its DC is released.
            wglMakeCurrent(0, 0);
        }
        if (context) wglDeleteContext(context);
    }
    ReleaseDC(*window, dc);
    return ok;
}

bool SwapScene(StepContext& ctx, HDC dc) {
    // Read before the swap, so an error found here comes from the scene's calls and not from
    // SwapBuffers.
    const GLenum error = glGetError();
    bool ok = SwapBuffers(dc) != 0;
    if (!ok) ctx.error = "SwapBuffers failed";
    // Checked last so that its message replaces the swap's when both fail.
    if (error != GL_NO_ERROR) {
        ctx.error = "the scene's GL calls recorded error " + Hex(error);
        ok = false;
    }
    return ok;
}

bool RunGlApplication(StepContext& ctx, const char* image, const GlWindowPlace& place, const GlWindowDraw& draw) {
    return RunWithFastPathsOff(ctx, image, [&] {
        HWND window = 0;
        const bool ok = DrawInGlWindow(ctx, place, &window, draw);
        if (window) DestroyWindow(window);
        return ok;
    });
}

}  // namespace hlxsim
