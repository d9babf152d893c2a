// The picture of the screen: what the board's first display controller
// scans out of video memory, read from its registers and memory as a monitor
// would receive it.
#include <vector>

#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/png_file.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

const char* formatName(platform::board::ScanoutFormat f) {
    using F = platform::board::ScanoutFormat;
    switch (f) {
        case F::Rgb555: return "15-bit 5:5:5 RGB";
        case F::Rgb565: return "16-bit 5:6:5 RGB";
        case F::Rgb888: return "24-bit RGB";
        case F::Xrgb8888: return "32-bit xRGB";
        case F::None: break;
    }
    return "none";
}

}  // namespace

bool ScreenStep(StepContext& ctx) {
    platform::board::Board* board = MachineBoard(ctx);
    if (!board) return false;
    platform::board::ScanoutPicture p = platform::board::ReadScanout(*board);
    const bool driverWasUp = platform::engine::DriverLoaded();
    platform::engine::UnloadDriver();
    uint32_t width = p.width, height = p.height;
    std::vector<uint8_t> rgb = p.rgb;
    if (p.on) {
        ctx.out << "  display controller 1 scans out " << p.width << " x " << p.height << " pixels, "
                << formatName(p.format) << ", from video memory offset " << Hex(p.offset) << " at a pitch of "
                << p.pitchBytes << " bytes\n";
        ctx.facts.picture = ctx.options.screenshotPath + ": what display controller 1 scans out (" +
                            std::to_string(width) + " x " + std::to_string(height) + ")";
    } else {
        // A monitor on a controller that sends nothing stays black.
        const RECT& r = platform::Machine().displays.at(0).rect;
        width = static_cast<uint32_t>(r.right - r.left);
        height = static_cast<uint32_t>(r.bottom - r.top);
        rgb.assign(static_cast<size_t>(width) * height * 3, 0);
        ctx.out << "  display controller 1 sends no picture: " << p.why << "\n"
                << "  (nothing programs the controller's scan-out yet: the mode set is not built yet), so the\n"
                << "  picture is the black screen a monitor shows, at display 1's size " << width << " x " << height
                << "\n";
        ctx.facts.picture = ctx.options.screenshotPath + ": a black " + std::to_string(width) + " x " +
                            std::to_string(height) + " screen (display controller 1 sends no picture yet)";
    }
    if (!WritePng(ctx.options.screenshotPath, width, height, rgb, &ctx.error)) return false;
    ctx.out << "  written to " << ctx.options.screenshotPath << "\n";
    if (driverWasUp) ctx.out << "  display driver shut down\n";
    return true;
}

}  // namespace hlxsim
