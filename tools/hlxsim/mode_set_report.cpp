// What the controller object made of the board: the modes VSL offers, the
// clock limits, and for each display's mode set the CRTC timing the
// registers hold, the pixel clock the PLL makes and the memory bandwidth the
// mode takes of what is available.
#include <cstring>
#include <iomanip>
#include <sstream>

#include "include/kvl_ioctl.h"
#include "include/vsl_escape.h"
#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/videoport/vport.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

namespace vp = platform::vport;

// One VSL escape through the miniport's pass-through; false when refused.
bool vslEscape(uint32_t code, uint32_t index, void* out, uint32_t outSize) {
    const uint32_t head[4] = {16, code, index, 0};
    vp::IoctlResult r = vp::SendIoctl(0, kvl::IOCTL_KVL_VSL_ESCAPE, head, sizeof head, outSize);
    if (r.status != 0 || r.bytes.size() < outSize) return false;
    std::memcpy(out, r.bytes.data(), outSize);
    return true;
}

// 10 kHz units as MHz with two decimals.
std::string megahertz(uint32_t clock) {
    std::ostringstream o;
    o << clock / 100 << "." << std::setw(2) << std::setfill('0') << clock % 100 << " MHz";
    return o.str();
}

// A fixed-point figure {whole, 1/256 parts} in MB/s.
std::string megabytes(const uint32_t figure[2]) {
    std::ostringstream o;
    o << figure[0] << "." << std::setw(2) << std::setfill('0') << (figure[1] * 100 + 128) / 256 << " MB/s";
    return o.str();
}

}  // namespace

void PrintModesAndClocks(std::ostream& out) {
    uint32_t modes[2] = {};
    vp::IoctlResult r = vp::SendIoctl(0, kvl::IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, sizeof modes);
    if (r.status == 0 && r.bytes.size() >= sizeof modes) {
        std::memcpy(modes, r.bytes.data(), sizeof modes);
        out << "  modes offered: " << modes[0] << "\n";
    }
    vslesc::ClockInfo k{};
    if (vslEscape(vslesc::VSLESC_ADAPTER_GET_CLOCK_INFO, 0, &k, sizeof k))
        out << "  clocks: memory " << megahertz(k.memoryClock[1]) << " (" << megahertz(k.memoryClock[3]) << " to "
            << megahertz(k.memoryClock[2]) << "), engine " << megahertz(k.engineClock[1]) << " ("
            << megahertz(k.engineClock[3]) << " to " << megahertz(k.engineClock[2]) << ")\n";
}

void PrintModeSet(std::ostream& out, platform::board::Board& board, uint32_t controller) {
    // The second CRTC's timing registers lie 0x100 bytes above the first's.
    const uint32_t base = (controller ? 0x300u : 0x200u) / 4;
    const uint32_t h = board.peekRegister(base), hs = board.peekRegister(base + 1);
    const uint32_t v = board.peekRegister(base + 2), vs = board.peekRegister(base + 3);
    out << "    mode set on controller " << controller + 1 << ": h total " << ((h & 0x3FF) + 1) * 8 << ", display "
        << (((h >> 16) & 0x1FF) + 1) * 8 << ", sync " << ((hs >> 3) & 0x3FF) * 8 << " + " << ((hs >> 16) & 0x3F) * 8
        << "; v total " << (v & 0x7FF) + 1 << ", display " << ((v >> 16) & 0x7FF) + 1 << ", sync "
        << (vs & 0xFFF) + 1 << " + " << ((vs >> 16) & 0x1F) << "\n";
    vslesc::ControllerFigures f{};
    const bool figures = vslEscape(vslesc::VSLESC_EXT_GET_CONTROLLER_FIGURES, controller, &f, sizeof f);
    // A controller locked to the TV runs at the encoder's clock, which the
    // board's pixel PLL does not show.
    const bool tv = figures && PrintTvModeSet(out, f.displayTypes, ((h & 0x3FF) + 1) * 8, (v & 0x7FF) + 1);
    if (!tv && controller == 0) {
        const uint32_t clock = platform::board::ScanoutPixelClock(board);
        const uint32_t frame = ((h & 0x3FF) + 1) * 8 * ((v & 0x7FF) + 1);
        out << "    pixel clock read back from the PLL: " << megahertz(clock);
        if (frame) out << " (" << (uint64_t{clock} * 10000 + frame / 2) / frame << " Hz)";
        out << "\n";
    }
    if (figures)
        out << "    bandwidth: the mode takes " << megabytes(f.modeBandwidth) << " of " << megabytes(f.available)
            << " available\n";
}

}  // namespace hlxsim
