#include "platform/opengl32/opengl32.h"
#include "platform/user/gdi.h"
#include "platform/user/window.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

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

bool MakeCurrentInFormat(StepContext& ctx, HDC dc, int format, PixelFormatDescriptor* pfd, HGLRC* context) {
    DescribePixelFormat(dc, format, sizeof *pfd, pfd);
    *context = SetPixelFormat(dc, format, pfd) ? wglCreateContext(dc) : 0;
    if (*context && wglMakeCurrent(dc, *context)) return true;
    ctx.error = "no context could be made current on the window";
    return false;
}

}  // namespace hlxsim
