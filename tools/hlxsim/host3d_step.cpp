// The 3D host: the host stand-in runs as its own process (its executable
// in "C:\3dsmax5") with the OpenGL driver's fast paths off, its 3dsmax.ini
// naming the package's plug-in kvlom5gl.drv. The plug-in checks the
// renderer, gives each of the host's four viewports a window, a thread and
// a context, and the host draws one frame in each and presents it twice;
// the host's window is then read back from the primary surface and written
// as a PNG file. With a renderer that is not the package's, the plug-in
// hands the host over to its stock driver, and the step says so.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/core/png_file.h"
#include "platform/core/win32.h"
#include "platform/kernel/version.h"
#include "tools/hlxsim/host3d_window.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/steps.h"
#include "tools/host3d/host.h"

namespace hlxsim {

namespace {

constexpr int kHostX = host3dwindow::kX;
constexpr int kHostY = host3dwindow::kY;
constexpr int kHostWidth = host3dwindow::kWidth;
constexpr int kHostHeight = host3dwindow::kHeight;

// The host's executable, as the setup tools find it.
void RegisterHostExecutable() {
    platform::FileVersionInfo info;
    info.fileVersion[0] = info.productVersion[0] = 5;
    info.fileVersionText = info.productVersionText = "5.0.0.0";
    info.fileDescription = "3D host";
    info.productName = "3D host";
    info.internalName = "3dsmax";
    info.originalFilename = "3dsmax.exe";
    platform::RegisterFileVersion(host3d::kHostImage, info);
}

std::string Rgb(const std::vector<uint8_t>& rgb, int width, int x, int y) {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d, %d)", p[0], p[1], p[2]);
    return text;
}

}  // namespace

bool Host3dStep(StepContext& ctx) {
    platform::board::Board* board = MachineBoard(ctx);
    if (!board) return false;
    RegisterHostExecutable();
    CreateDirectoryA("C:\\3dsmax5", nullptr);
    WritePrivateProfileStringA("WindowState", "GFXDevice", "kvlom5gl.drv", host3d::kHostIni);
    host3d::HostReport report;
    std::vector<uint8_t> rgb;
    std::string readError;
    host3d::HostOptions options;
    options.x = kHostX;
    options.y = kHostY;
    options.width = kHostWidth;
    options.height = kHostHeight;
    options.whileShown = [&](HWND, const host3d::HostReport&) {
        const platform::board::ScanoutPicture p = platform::board::ReadScanout(*board);
        if (!p.on || p.width < kHostX + kHostWidth || p.height < kHostY + kHostHeight) {
            readError = "the primary surface is not scanned out at a size that holds the host's window" +
                        (p.on ? std::string() : ": " + p.why);
            return;
        }
        rgb.resize(static_cast<size_t>(kHostWidth) * kHostHeight * 3);
        for (int y = 0; y < kHostHeight; ++y)
            std::copy_n(&p.rgb[(static_cast<size_t>(kHostY + y) * p.width + kHostX) * 3], kHostWidth * 3,
                        &rgb[static_cast<size_t>(y) * kHostWidth * 3]);
    };
    std::string hostError;
    const bool ran = RunWithFastPathsOff(ctx, host3d::kHostImage, [&] {
        return host3d::RunHost(options, &report, &hostError);
    });
    if (!ran) {
        if (ctx.error.empty()) ctx.error = "the 3D host failed: " + hostError;
        return false;
    }
    host3d::PrintReport(ctx.out, report);
    if (report.handedOver) {
        ctx.facts.ran.push_back("the 3D host, handed over to its stock driver by the plug-in");
        return true;
    }
    if (!readError.empty()) {
        ctx.error = readError;
        return false;
    }
    size_t rows = 0;
    const host3d::SceneRow* script = host3d::SceneRows(&rows);
    ctx.out << "  each viewport, in order:";
    for (size_t i = 0; i < rows; ++i) ctx.out << (i ? "; " : " ") << script[i].what;
    ctx.out << "\n";
    if (!platform::WritePng(ctx.options.pluginPicturePath, kHostWidth, kHostHeight, rgb, &ctx.error)) return false;
    ctx.out << "  the host's " << kHostWidth << " x " << kHostHeight << " window at (" << kHostX << ", " << kHostY
            << "), read back from the primary surface, written to " << ctx.options.pluginPicturePath << "\n";
    ctx.out << "  pixels (red, green, blue) at each mesh's centre, host window coordinates from the top left:\n";
    for (const host3d::ViewportReport& v : report.viewports)
        ctx.out << "    " << v.name << " at (" << v.meshCentre.x << ", " << v.meshCentre.y
                << "): " << Rgb(rgb, kHostWidth, v.meshCentre.x, v.meshCentre.y) << "; in the viewport's capture: ("
                << int(v.capturedCentre[0]) << ", " << int(v.capturedCentre[1]) << ", " << int(v.capturedCentre[2])
                << ")\n";
    ctx.facts.ran.push_back("the 3D host's four viewports through the plug-in kvlom5gl, in " +
                            ctx.options.pluginPicturePath);
    return true;
}

}  // namespace hlxsim
