// An application that draws the main job's software-rendering scene in a
// window placed and sized as the step's, then ends: what HLX_SCREENSHOT
// writes at its end is compared with hlxsim's picture of the same drawing.
#include "platform/core/win32.h"
#include "tools/hlxsim/software_scene.h"

namespace scene = hlxsim::scene;

int main() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "SceneApp";
    if (!RegisterClassA(&wc)) return 1;
    const HWND window = CreateWindowExA(0, "SceneApp", "scene", WS_POPUP, scene::kWindowX, scene::kWindowY,
                                        scene::kWidth, scene::kHeight, 0, 0, 0, nullptr);
    const HDC dc = window ? GetDC(window) : 0;
    if (!dc) return 1;
    PixelFormatDescriptor pfd{};
    const int format = scene::PixelFormat(dc);
    if (!format || !DescribePixelFormat(dc, format, sizeof pfd, &pfd) || !SetPixelFormat(dc, format, &pfd)) return 1;
    const HGLRC context = wglCreateContext(dc);
    if (!context || !wglMakeCurrent(dc, context)) return 1;
    scene::Draw();
    const bool swapped = SwapBuffers(dc) != 0;
    wglMakeCurrent(0, 0);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return swapped ? 0 : 1;
}
