// The picture of the screen: what the board's first display controller
// scans out of video memory, read from its registers and memory as a monitor
// would receive it.
#include <vector>

#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/core/png_file.h"
#include "platform/engine/engine_control.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

// None leaves the switch and shares the final return with values that have no case. Without a
// default label, a compiler that warns about unhandled enumerators can point out a new format.
const char* formatName(platform::board::ScanoutFormat f) {
    using F = platform::board::ScanoutFormat;
    switch (f) {
        case F::Rgb555: return "15-bit 5:5:5 RGB";
        case F::Rgb565: return "16-bit 5:6:5 RGB";
        case F::Rgb888: return "24-bit RGB";
        case F::Xrgb8888: return "32-bit xRGB";
        case F::Indexed8: return "8-bit indexed";
        case F::None: break;
    }
    return "none";
}

// Linear takes the same way out as a value without a case, so a new layout would be reported as
// linear until it gets a case of its own.
const char* layoutName(platform::board::TileLayout l) {
    using L = platform::board::TileLayout;
    switch (l) {
        case L::Macro: return "macro-tiled";
        case L::Micro: return "micro-tiled";
        case L::MacroMicro: return "macro- and micro-tiled";
        case L::Linear: break;
    }
    return "linear";
}

}  // namespace

bool ScreenStep(StepContext& ctx) {
    platform::board::Board* board = MachineBoard(ctx);
    if (!board) return false;
    // The same picture an application's HLX_SCREENSHOT writes.
    const platform::board::MonitorPicture m = platform::board::ReadMonitorPicture(*board);
    // This refers into m and copies nothing. The scan-out details come from here, while the size
    // and bytes of the written picture come from m, which also holds the black picture.
    const platform::board::ScanoutPicture& p = m.scan;
    // The state has to be asked before UnloadDriver, or the closing line could not tell whether a
    // driver was shut down. The picture was read above, before the unload.
    const bool driverWasUp = platform::engine::DriverLoaded();
    platform::engine::UnloadDriver();
    if (p.on) {
        // The pixel clock counts hundredths of a megahertz: 10805 prints as 108.05. Without the
        // added "0" for remainders below 10 it would read 108.5.
        ctx.out << "  display controller 1 scans out " << p.width << " x " << p.height << " pixels, "
                << formatName(p.format) << ", from video memory offset " << Hex(p.offset) << " at a pitch of "
                << p.pitchBytes << " bytes\n"
                << "  the desktop lies " << layoutName(p.layout) << " in video memory\n"
                << "  its pixel clock, read back from the pixel PLL: " << p.pixelClock / 100 << "."
                << (p.pixelClock % 100 < 10 ? "0" : "") << p.pixelClock % 100 << " MHz, " << p.refresh
                << " frames a second over the CRTC's totals\n";
        ctx.facts.picture = ctx.options.screenshotPath + ": what display controller 1 scans out (" +
                            std::to_string(m.width) + " x " + std::to_string(m.height) + ")";
    } else {
        // The scan's own width and height are left out here; m gives the size of the black screen
        // and p.why the reason for it.
        ctx.out << "  display controller 1 sends no picture: " << p.why << "\n"
                << "  (nothing programs the controller's scan-out yet: the mode set is not built yet), so the\n"
                << "  picture is the black screen a monitor shows, at display 1's size " << m.width << " x " << m.height
                << "\n";
        ctx.facts.picture = ctx.options.screenshotPath + ": a black " + std::to_string(m.width) + " x " +
                            std::to_string(m.height) + " screen (display controller 1 sends no picture yet)";
    }
    // Both branches come here, so a black screen is written to a file too. WritePng receives
    // ctx.error to report a failure.
    if (!platform::WritePng(ctx.options.screenshotPath, m.width, m.height, m.rgb, &ctx.error)) return false;
    ctx.out << "  written to " << ctx.options.screenshotPath << "\n";
    if (driverWasUp) ctx.out << "  display driver shut down\n";
    return true;
}

}  // namespace hlxsim
