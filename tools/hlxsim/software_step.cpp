// Software rendering: the OpenGL driver with its fast paths off (the
// private option in the display device's OpenGL\Private key) draws every
// primitive on the host. An application's window and context on the first
// display, the scene of software_scene.h, SwapBuffers; the window is then
// read back from the primary surface in video memory, as the display
// controller scans it out, and written as a PNG file.
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/core/current.h"
#include "platform/core/png_file.h"
#include "platform/engine/engine_control.h"
#include "platform/opengl32/opengl32.h"
#include "platform/registry/registry.h"
#include "platform/user/window.h"
#include "tools/hlxsim/gl_window.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/software_scene.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

constexpr char kVideoMap[] = "HARDWARE\\DEVICEMAP\\VIDEO";
constexpr char kFirstDevice[] = "\\Device\\Video0";
// The OpenGL driver's private value name of its fast-paths-off option.
constexpr char kFastPathsOff[] = "Fp8Off3Hw";
// The OpenGL driver's public option of curved-surface (PN triangle)
// tessellation, read from the display device's OpenGL key.
constexpr char kCurvedSurfaces[] = "OGLCurvexMode";

// The first display device's OpenGL\Private key, as root and path.
bool PrivateKey(StepContext& ctx, HKEY* root, std::string* path) {
    const auto key = platform::RegistryGetString(HKEY_LOCAL_MACHINE, kVideoMap, kFirstDevice);
    if (!key || !platform::RegistrySplitKernelPath(*key, root, path)) {
        ctx.error = std::string(kFirstDevice) + " has no device key in the video device map";
        return false;
    }
    *path += "\\OpenGL\\Private";
    return true;
}

// The back buffer's window-sized picture, 8-bit RGB, top row first.
void ReadBackBuffer(std::vector<uint8_t>* rgb) {
    const size_t row = static_cast<size_t>(scene::kWidth) * 3;
    std::vector<uint8_t> bottomFirst(row * scene::kHeight);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, scene::kWidth, scene::kHeight, GL_RGB, GL_UNSIGNED_BYTE, bottomFirst.data());
    rgb->resize(bottomFirst.size());
    for (int y = 0; y < scene::kHeight; ++y)
        std::copy_n(&bottomFirst[static_cast<size_t>(scene::kHeight - 1 - y) * row], row, &(*rgb)[y * row]);
}

// The application's drawing in its window: the scene, then SwapBuffers
// (with `drawn`, the back buffer read first).
bool DrawScene(StepContext& ctx, HDC dc, int format, const PixelFormatDescriptor& pfd, std::vector<uint8_t>* drawn) {
    ctx.out << "  window " << scene::kWidth << " x " << scene::kHeight << " at (" << scene::kWindowX << ", "
            << scene::kWindowY << "), pixel format " << format << ": " << int(pfd.cColorBits) << "-bit colour, "
            << int(pfd.cDepthBits) << "-bit depth, double-buffered\n";
    const bool pnOffered = scene::ContextPnTriangles() != nullptr;
    scene::Draw();
    if (drawn) ReadBackBuffer(drawn);
    if (!SwapScene(ctx, dc)) return false;
    ctx.out << "  drawn: two smooth-shaded triangles at window depths 0.25 and 0.75 (glBegin/glEnd),\n"
            << "  a quad lit by GL_LIGHT0 from per-vertex normals (glDrawArrays), a quad textured\n"
            << "  from a 128 x 128 checker (GL_GENERATE_MIPMAP, GL_LINEAR_MIPMAP_LINEAR, GL_MODULATE)\n"
            << "  under GL_EXP fog, a smooth 3-pixel line strip, a stippled line, points of sizes\n"
            << "  1, 4 and smooth 8, a back face as its edges (GL_BACK in GL_LINE), a lit bicubic\n"
            << "  patch (glMap2f, glEvalMesh2 GL_FILL, GL_AUTO_NORMAL), a GL_POLYGON_SMOOTH triangle\n"
            << "  blended by coverage, a lit triangle "
            << (pnOffered ? "under GL_PN_TRIANGLES_KVL at level " + std::to_string(scene::kPnLevel)
                          : std::string("without GL_PN_TRIANGLES_KVL (not offered)"))
            << "; SwapBuffers\n";
    return true;
}

// The window's part of the scanned-out picture, top row first.
bool ReadWindow(StepContext& ctx, std::vector<uint8_t>* rgb) {
    platform::board::Board* board = MachineBoard(ctx);
    if (!board) return false;
    const platform::board::ScanoutPicture p = platform::board::ReadScanout(*board);
    if (!p.on || p.width < scene::kWindowX + scene::kWidth || p.height < scene::kWindowY + scene::kHeight) {
        ctx.error = "the primary surface is not scanned out at a size that holds the window" +
                    (p.on ? std::string() : ": " + p.why);
        return false;
    }
    ctx.out << "  read back from the primary surface at video memory offset " << Hex(p.offset) << " (pitch "
            << p.pitchBytes << " bytes), the window's " << scene::kWidth << " x " << scene::kHeight << " pixels\n";
    rgb->resize(static_cast<size_t>(scene::kWidth) * scene::kHeight * 3);
    for (int y = 0; y < scene::kHeight; ++y) {
        const uint8_t* from = &p.rgb[(static_cast<size_t>(scene::kWindowY + y) * p.width + scene::kWindowX) * 3];
        std::copy_n(from, scene::kWidth * 3, &(*rgb)[static_cast<size_t>(y) * scene::kWidth * 3]);
    }
    return true;
}

// A DWORD value set for the length of an application's run, then put back
// as it was (removed when it was not there).
struct HeldValue {
    HKEY root;
    std::string key;
    const char* name;
    std::optional<DWORD> before;
};

HeldValue HoldValue(HKEY root, const std::string& key, const char* name, DWORD value) {
    HeldValue held{root, key, name, platform::RegistryGetDword(root, key, name)};
    platform::RegistrySetDword(root, key, name, value);
    return held;
}

void PutBack(const HeldValue& held) {
    if (held.before) platform::RegistrySetDword(held.root, held.key, held.name, *held.before);
    else platform::RegistryDeleteValue(held.root, held.key, held.name);
}

bool RunWithOptions(StepContext& ctx, const char* image, bool curvedSurfaces, const std::function<bool()>& application) {
    if (!platform::engine::DriverLoaded() && !BringUpDisplayDriver(ctx, true)) return false;
    HKEY root;
    std::string key;
    if (!PrivateKey(ctx, &root, &key)) return false;
    std::vector<HeldValue> held = {HoldValue(root, key, kFastPathsOff, 1)};
    ctx.out << "  the fast-paths-off option (" << kFastPathsOff << ") set to 1 in the display device's OpenGL\\Private key\n";
    if (curvedSurfaces) {
        // The board's own default leaves PN triangles off; the public
        // option in the OpenGL key turns them on.
        held.push_back(HoldValue(root, key.substr(0, key.size() - std::strlen("\\Private")), kCurvedSurfaces, 1));
        ctx.out << "  the curved-surface option (" << kCurvedSurfaces << ") set to 1 in its OpenGL key\n";
    }
    bool ok;
    // The application ends as a process does: its window goes, the OpenGL
    // driver is unloaded, the process's clean-ups run.
    const uint32_t pid = platform::CreateSimProcess(image);
    {
        platform::ScopedProcess bound(pid);
        ok = application();
        platform::OpenGlUnloadDriver();
    }
    platform::EndSimProcess(pid);
    for (auto it = held.rbegin(); it != held.rend(); ++it) PutBack(*it);
    return ok;
}

}  // namespace

std::string PixelText(const std::vector<uint8_t>& rgb, int width, int height, int glX, int glY) {
    const int row = height - 1 - glY;
    const uint8_t* p = &rgb[(static_cast<size_t>(row) * width + glX) * 3];
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d, %d)", p[0], p[1], p[2]);
    return text;
}

bool RunWithFastPathsOff(StepContext& ctx, const char* image, const std::function<bool()>& application) {
    return RunWithOptions(ctx, image, false, application);
}

bool RenderSoftwareScene(StepContext& ctx, std::vector<uint8_t>* rgb, std::vector<uint8_t>* drawn) {
    const GlWindowPlace place{"HlxSoftwareScene", "software scene", scene::kWindowX, scene::kWindowY, scene::kWidth,
                              scene::kHeight};
    return RunWithOptions(ctx, "C:\\apps\\scene.exe", true, [&] {
        // The window stays until the picture is read from the screen.
        HWND window = 0;
        const bool ok = DrawInGlWindow(ctx, place, &window,
                                       [&](HDC dc, int format, const PixelFormatDescriptor& pfd, HGLRC) {
                                           return DrawScene(ctx, dc, format, pfd, drawn);
                                       }) &&
                        ReadWindow(ctx, rgb);
        if (window) DestroyWindow(window);
        return ok;
    });
}

bool SoftwareRenderingStep(StepContext& ctx) {
    std::vector<uint8_t> rgb;
    if (!RenderSoftwareScene(ctx, &rgb)) return false;
    if (!platform::WritePng(ctx.options.softwarePicturePath, scene::kWidth, scene::kHeight, rgb, &ctx.error)) return false;
    ctx.out << "  written to " << ctx.options.softwarePicturePath << "\n";
    ctx.out << "  pixels (red, green, blue), window coordinates from the bottom left:\n";
    for (const scene::Probe& probe : scene::kProbes)
        ctx.out << "    " << probe.what << " at (" << probe.x << ", " << probe.y
                << "): " << PixelText(rgb, scene::kWidth, scene::kHeight, probe.x, probe.y)
                << "\n";
    ctx.facts.ran.push_back("a scene drawn by the OpenGL driver's software renderer, in " +
                            ctx.options.softwarePicturePath);
    return true;
}

}  // namespace hlxsim
