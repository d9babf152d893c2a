// An application that draws the main job's software-rendering scene in a
// window placed and sized as the step's, then ends: what HLX_SCREENSHOT
// writes at its end is compared with hlxsim's picture of the same drawing.
#include <strings.h>

#include <string>

#include "platform/core/win32.h"
#include "tools/hlxsim/software_scene.h"

namespace scene = hlxsim::scene;

// hlxsim's step turns the driver's curved-surface option (OGLCurvexMode) on
// in the first display device's OpenGL key before it draws; this
// application does the same, as an installer would, so that both draw the
// scene's PN triangle alike.
bool CurvedSurfacesOn() {
    HKEY map = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\VIDEO", 0, KEY_READ, &map) != ERROR_SUCCESS) return false;
    char device[512] = {};
    DWORD type = 0, bytes = sizeof device - 1;
    const LONG rc = RegQueryValueExA(map, "\\Device\\Video0", nullptr, &type, reinterpret_cast<LPBYTE>(device), &bytes);
    RegCloseKey(map);
    constexpr char kMachine[] = "\\REGISTRY\\MACHINE\\";
    if (rc != ERROR_SUCCESS || type != REG_SZ || strncasecmp(device, kMachine, sizeof kMachine - 1) != 0) return false;
    const std::string path = std::string(device + sizeof kMachine - 1) + "\\OpenGL";
    HKEY key = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD one = 1;
    const bool set = RegSetValueExA(key, "OGLCurvexMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) ==
                     ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

int main() {
    if (!CurvedSurfacesOn()) return 1;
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
