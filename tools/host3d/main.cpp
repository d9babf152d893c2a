// host3d_run: the 3D host on the built-in machine. It names the graphics
// driver given (default kvlom5gl.drv) in its 3dsmax.ini, runs the host's
// four viewports and prints what it saw.
#include <iostream>
#include <string>

#include "platform/core/current.h"
#include "platform/core/win32.h"
#include "platform/engine/engine_control.h"
#include "platform/opengl32/opengl32.h"
#include "tools/host3d/host.h"

int main(int argc, char** argv) {
    const std::string device = argc > 1 ? argv[1] : "kvlom5gl.drv";
    if (argc > 2 || device == "--help") {
        std::cerr << "usage: host3d_run [GRAPHICS-DRIVER]   (default kvlom5gl.drv)\n";
        return 2;
    }
    bool up = false;
    const std::string summary = platform::engine::BringUpSummary(&up);
    if (!up) {
        std::cerr << "host3d_run: the display driver did not come up:\n" << summary;
        return 1;
    }
    CreateDirectoryA("C:\\3dsmax5", nullptr);
    WritePrivateProfileStringA("WindowState", "GFXDevice", device.c_str(), host3d::kHostIni);
    const uint32_t pid = platform::CreateSimProcess(host3d::kHostImage);
    host3d::HostReport report;
    std::string error;
    bool ok;
    {
        platform::ScopedProcess bound(pid);
        ok = host3d::RunHost({}, &report, &error);
        platform::OpenGlUnloadDriver();
    }
    platform::EndSimProcess(pid);
    host3d::PrintReport(std::cout, report);
    if (!ok) std::cerr << "host3d_run: " << error << "\n";
    platform::engine::UnloadDriver();
    return ok ? 0 : 1;
}
