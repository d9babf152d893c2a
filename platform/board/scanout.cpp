/*
 * Rebuilds the picture a display controller is sending, as packed 8-bit red, green, blue rows,
 * from its registers, PLLs, lookup table and frame-buffer memory. ReadScanout decodes mode,
 * format, pitch and tiling, and gives up with a reason as soon as a check fails. It then fetches
 * each line through the surface windows, converts it by way of the table or directly, and lays the
 * overlay and then the cursor on top. ReadMonitorPicture wraps it: it first lets the command
 * processor go idle, and substitutes a black picture when nothing is scanned out.
 */
#include "platform/board/scanout.h"

#include <algorithm>
#include <cstring>
#include <shared_mutex>

#include "platform/board/command_processor.h"
#include "platform/machine/machine.h"

namespace platform::board {

namespace {

// bitsPerPixel is the colour depth, not the storage size. Users round it up to bytes with (bits +
// 7) / 8, so 15 gives 2 bytes and 24 gives 3.
struct FormatRow {
    uint32_t code;
    ScanoutFormat format;
    uint32_t bitsPerPixel;
};
// The direct-colour formats and 8-bit indexed, which goes through the
// lookup table (4-bit indexed, code 1, is not read back).
constexpr FormatRow kFormats[] = {
    {2, ScanoutFormat::Indexed8, 8},
    {3, ScanoutFormat::Rgb555, 15},
    {4, ScanoutFormat::Rgb565, 16},
    // The 16-bit variants the mode flags pick scan out as 16 bpp.
    {7, ScanoutFormat::Rgb565, 16},
    {8, ScanoutFormat::Rgb565, 16},
    {5, ScanoutFormat::Rgb888, 24},
    {6, ScanoutFormat::Xrgb8888, 32},
};

// Null means the code has no row in the table; ReadScanout turns that into an off picture naming
// the code.
const FormatRow* formatOf(uint32_t code) {
    for (const FormatRow& f : kFormats)
        if (f.code == code) return &f;
    return nullptr;
}

// Repeating the top bits in the low ones makes the range reach both ends: 0 stays 0 and 31 becomes
// 248 | 7 = 255, where a bare shift would stop at 248.
uint8_t expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// Same widening for six bits: 63 becomes 252 | 3 = 255.
uint8_t expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// One pixel of `format` at `p` (little-endian, blue in the low bits) to red, green, blue.
void toRgb(ScanoutFormat format, const uint8_t* p, uint8_t* out) {
    switch (format) {
        case ScanoutFormat::Rgb555: {
            uint32_t v = p[0] | p[1] << 8;
            out[0] = expand5((v >> 10) & 0x1F);
            out[1] = expand5((v >> 5) & 0x1F);
            out[2] = expand5(v & 0x1F);
            return;
        }
        case ScanoutFormat::Rgb565: {
            uint32_t v = p[0] | p[1] << 8;
            out[0] = expand5(v >> 11);
            out[1] = expand6((v >> 5) & 0x3F);
            out[2] = expand5(v & 0x1F);
            return;
        }
        case ScanoutFormat::Rgb888:
        case ScanoutFormat::Xrgb8888:
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            return;
        case ScanoutFormat::Indexed8:
        case ScanoutFormat::None:
            out[0] = out[1] = out[2] = 0;
            return;
    }
}

// The lookup-table index of each channel of a direct-colour pixel: the
// channel's bits at the top of the 8-bit index, as the controller addresses
// its table (a 5-bit red of 3 reads entry 24).
void channelIndexes(ScanoutFormat format, const uint8_t* p, uint32_t* out) {
    // Two bytes are read whatever the format, which holds for direct colour, where a pixel has at
    // least two. Indexed8 pixels have one byte and take their own path in ReadScanout.
    const uint32_t v = p[0] | p[1] << 8;
    switch (format) {
        case ScanoutFormat::Rgb555:
            out[0] = ((v >> 10) & 0x1F) << 3;
            out[1] = ((v >> 5) & 0x1F) << 3;
            out[2] = (v & 0x1F) << 3;
            return;
        case ScanoutFormat::Rgb565:
            out[0] = (v >> 11) << 3;
            out[1] = ((v >> 5) & 0x3F) << 2;
            out[2] = (v & 0x1F) << 3;
            return;
        case ScanoutFormat::Rgb888:
        case ScanoutFormat::Xrgb8888:
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            return;
        case ScanoutFormat::Indexed8:
        case ScanoutFormat::None:
            out[0] = out[1] = out[2] = 0;
            return;
    }
}

// A direct-colour pixel through the gamma table: each channel reads its own
// component of the entry it indexes (10 bits, top 8 shown).
void toRgbThroughTable(ScanoutFormat format, const uint8_t* p, const uint32_t* lut, uint8_t* out) {
    uint32_t index[3] = {};  // every format sets all three; the compiler cannot see it
    channelIndexes(format, p, index);
    // An entry holds red in bits 20-29, green in 10-19 and blue in 0-9. Each shift also drops the
    // component's low two bits, and the cast cuts off the neighbour above.
    out[0] = static_cast<uint8_t>(lut[index[0]] >> 22);
    out[1] = static_cast<uint8_t>(lut[index[1]] >> 12);
    out[2] = static_cast<uint8_t>(lut[index[2]] >> 2);
}

// With premultiplied set, src already carries its alpha and is added as it is. Such a sum can pass
// 255 when src exceeds a: a = 100, src = 200 over dst = 255 gives 200 + 155 = 355, which the clamp
// brings to 255.
uint8_t blend(uint32_t a, uint32_t src, uint32_t dst, bool premultiplied) {
    const uint32_t v = premultiplied ? src + (255 - a) * dst / 255 : (a * src + (255 - a) * dst) / 255;
    return static_cast<uint8_t>(std::min<uint32_t>(v, 255));
}

// One cursor pixel over the screen pixel `rgb` (red, green, blue).
void cursorPixel(uint32_t mode, const uint8_t* row, uint32_t column, uint32_t colour0, uint32_t colour1,
                 uint8_t* rgb) {
    auto put = [&](uint32_t c) {
        rgb[0] = static_cast<uint8_t>(c >> 16);
        rgb[1] = static_cast<uint8_t>(c >> 8);
        rgb[2] = static_cast<uint8_t>(c);
    };
    auto xorOnto = [&](uint32_t c) {
        rgb[0] ^= static_cast<uint8_t>(c >> 16);
        rgb[1] ^= static_cast<uint8_t>(c >> 8);
        rgb[2] ^= static_cast<uint8_t>(c);
    };
    if (mode == 0) {
        // A mode 0 row is 16 bytes, 8 of AND bits then 8 of XOR bits, with the leftmost pixel in
        // the top bit. Column 10 is bit 5 of bytes 1 and 9.
        const bool andBit = (row[column >> 3] >> (7 - (column & 7))) & 1;
        const bool xorBit = (row[8 + (column >> 3)] >> (7 - (column & 7))) & 1;
        // AND clear paints one of the two colours, AND and XOR both set inverts the screen pixel,
        // and AND set alone leaves it as it was.
        if (!andBit) put(xorBit ? colour1 : colour0);
        else if (xorBit) xorOnto(0xFFFFFF);
        return;
    }
    uint32_t p = 0;
    std::memcpy(&p, row + 4 * column, 4);
    // In mode 1 the top bit is a switch, not an alpha: set, the low 24 bits are XORed onto the
    // screen; clear, they replace it.
    if (mode == 1) {
        if (p & 0x80000000u) xorOnto(p);
        else put(p);
        return;
    }
    // The remaining modes blend by the top byte as alpha; of these just mode 3 takes its colours
    // as premultiplied.
    const uint32_t a = p >> 24;
    const bool pre = mode == 3;
    rgb[0] = blend(a, (p >> 16) & 0xFF, rgb[0], pre);
    rgb[1] = blend(a, (p >> 8) & 0xFF, rgb[1], pre);
    rgb[2] = blend(a, p & 0xFF, rgb[2], pre);
}

// Draws controller 1's hardware cursor over the picture when it is on.
void drawCursor(Board& board, uint32_t control, uint32_t offsetMask, uint64_t visible, ScanoutPicture& p) {
    if (!(control & crtc::kCursorEnable)) return;
    const uint32_t mode = (control >> crtc::kCursorModeShift) & 7;
    // Bytes per 64-pixel row: two bits a pixel make 16, four bytes a pixel make 256.
    const uint32_t pitch = mode == 0 ? 16 : 256;
    const uint32_t image = board.peekRegister(crtc::kCursorImage) & offsetMask;
    const uint32_t position = board.peekRegister(crtc::kCursorPosition);
    const uint32_t hot = board.peekRegister(crtc::kCursorHotSpot);
    const uint32_t x0 = (position >> 16) & 0x7FFF, y0 = position & 0xFFFF;
    // The horizontal hot spot cuts columns off the left of the image, while the vertical one just
    // lowers the row count and reading still starts at the image's first row. A hot spot of (5, 3)
    // draws columns 5-63 from x0 on, and rows 0-60.
    const uint32_t skipColumns = std::min<uint32_t>((hot >> 16) & 0x7FFF, 64);
    const uint32_t rows = 64 - std::min<uint32_t>(hot & 0xFFFF, 64);
    const uint8_t* memory = board.frameBuffer();
    // The full 64 rows must fit in visible memory even if fewer would be drawn; otherwise no
    // cursor appears.
    if (!memory || image + uint64_t{pitch} * 64 > visible) return;
    const uint32_t colour0 = board.peekRegister(crtc::kCursorColour0);
    const uint32_t colour1 = board.peekRegister(crtc::kCursorColour1);
    for (uint32_t r = 0; r < rows && y0 + r < p.height; ++r) {
        const uint8_t* row = memory + image + size_t{r} * pitch;
        for (uint32_t c = skipColumns; c < 64; ++c) {
            const uint32_t x = x0 + c - skipColumns;
            if (x >= p.width) break;
            cursorPixel(mode, row, c, colour0, colour1, &p.rgb[(size_t{y0 + r} * p.width + x) * 3]);
        }
    }
}

// Keeps the fields decoded so far, so a caller can still see the size, clock or format code of a
// picture that is off, but leaves no pixels.
ScanoutPicture off(ScanoutPicture p, const std::string& why) {
    p.on = false;
    p.why = why;
    p.rgb.clear();
    return p;
}

}  // namespace

// The result is in the crystal's units, and 0 means no usable clock. With a crystal of 2700,
// reference 12, feedback 240 and post code 2 (divide by 4), it is 2400 * 2700 / (12 * 4 * 10) =
// 13500.
uint32_t ScanoutPixelClock(const Board& board) {
    const uint32_t crystal = board.config().bios.clock2;
    const uint32_t control = board.pll(0x02), source = board.pll(0x08) & 3;
    if (control & 1) return 0;
    if (source == 0) return crystal;
    if (source != 3) return 0;
    static constexpr uint32_t kPost[8] = {1, 2, 4, 8, 3, 16, 6, 12};
    const uint32_t dividers = board.pll(0x07), fraction = board.pll(0x04);
    const uint32_t reference = board.config().family == Family::MT61 ? (board.pll(0x03) >> 18) & 0x3FF
                                                                     : board.pll(0x03) & 0x3FF;
    // The fraction counts when bit 23 is set, and each step is worth two tenths of the feedback
    // divider: code 3 adds 0.6. Codes above 4 add nothing. Working in tenths keeps the sum in
    // integers.
    const uint32_t fractionCode = (fraction & (1u << 23)) ? (fraction >> 19) & 7 : 0;
    const uint64_t tenths = uint64_t{dividers & 0x7FF} * 10 + (fractionCode <= 4 ? fractionCode * 2 : 0);
    const uint64_t divisor = uint64_t{reference} * kPost[(dividers >> 16) & 7] * 10;
    // Adding half the divisor rounds to nearest; a zero reference divider yields 0 instead of a
    // division by zero.
    return divisor ? static_cast<uint32_t>((tenths * crystal + divisor / 2) / divisor) : 0;
}

// The column is in bytes from the picture's left edge, whereas cornerX is in pixels and has to be
// scaled before the two are added.
uint64_t ScanoutByteOffset(const ScanoutPicture& p, uint32_t column, uint32_t y) {
    const uint32_t bytesPerPixel = (p.bitsPerPixel + 7) / 8;
    return p.offset + TiledOffset(p.layout, p.pitchBytes, p.cornerX * bytesPerPixel + column, p.cornerY + y);
}

ScanoutPicture ReadScanout(Board& board) {
    ScanoutPicture p;
    p.pixelClock = ScanoutPixelClock(board);
    const uint32_t control = board.peekRegister(crtc::kGeneralControl);
    // The field counts 8-pixel characters less one: 159 means 1280 pixels.
    p.width = (((board.peekRegister(crtc::kHorizontalTotal) >> 16) & 0x1FF) + 1) * 8;
    p.height = ((board.peekRegister(crtc::kVerticalTotal) >> 16) & 0x7FF) + 1;
    const uint64_t dots = ((board.peekRegister(crtc::kHorizontalTotal) & 0x3FF) + 1ull) * 8 *
                          ((board.peekRegister(crtc::kVerticalTotal) & 0x7FF) + 1ull);
    // Pixel clock units are 10 kHz, hence the 10000. A clock of 13500 over 1688 x 1066 dots rounds
    // to 75 Hz. Both totals have 1 added, so dots cannot be zero.
    p.refresh = static_cast<uint32_t>((uint64_t{p.pixelClock} * 10000 + dots / 2) / dots);
    const uint32_t mask = board.config().family == Family::MT61 ? crtc::kOffsetMaskMt61 : crtc::kOffsetMask;
    p.offset = board.peekRegister(crtc::kDisplayOffset) & mask;
    p.formatCode = (control >> crtc::kFormatShift) & crtc::kFormatMask;
    if (!(control & crtc::kEnable)) return off(p, "the controller is not enabled (no mode has been set on it)");
    if (!(control & crtc::kExtendedDisplay)) return off(p, "the controller shows the VGA display, not video memory");
    if (control & crtc::kRequestsOff) return off(p, "the controller's display requests are off");
    const FormatRow* f = formatOf(p.formatCode);
    if (!f) return off(p, "pixel format code " + std::to_string(p.formatCode) + " is not a format read back");
    p.format = f->format;
    p.bitsPerPixel = f->bitsPerPixel;
    const uint32_t bytesPerPixel = (f->bitsPerPixel + 7) / 8;
    p.pitchBytes = (board.peekRegister(crtc::kPitch) & crtc::kPitchMask) * 8 * bytesPerPixel;
    if (p.pitchBytes < p.width * bytesPerPixel) return off(p, "the pitch is shorter than a line");
    const uint32_t offsetControl = board.peekRegister(crtc::kOffsetControl);
    const bool macro = offsetControl & crtc::kMacroTiled, micro = offsetControl & crtc::kMicroTiled;
    p.layout = macro && micro ? TileLayout::MacroMicro
               : macro        ? TileLayout::Macro
               : micro        ? TileLayout::Micro
                              : TileLayout::Linear;
    uint32_t x0 = 0, y0 = 0;
    // Linear layouts and other families keep a corner of (0, 0), so the later corner arithmetic
    // changes nothing for them.
    if (p.layout != TileLayout::Linear && board.config().family == Family::MT61) {
        const uint32_t corner = board.peekRegister(crtc::kTileOffset);
        x0 = corner & 0xFFF;
        y0 = (corner >> 16) & 0xFFF;
    }
    p.cornerX = x0;
    p.cornerY = y0;
    if (!TilePitchFits(p.layout, p.pitchBytes)) return off(p, "the pitch is not a whole number of tiles");
    // A tiled picture occupies whole bands of rows, counted from the top of the tiled surface, so
    // the corner's row is included before rounding up. With 16-row bands, y0 = 5 and a height of
    // 1050 give 1055, rounded to 1056.
    const uint64_t rows = p.layout == TileLayout::Linear ? p.height
                                                         : (uint64_t{y0} + p.height + TileBandRows(p.layout) - 1) /
                                                               TileBandRows(p.layout) * TileBandRows(p.layout);
    // The last linear line needs just its visible bytes, not a full pitch, so a picture ending
    // exactly at the end of memory is accepted.
    const uint64_t end = p.layout == TileLayout::Linear
                             ? p.offset + static_cast<uint64_t>(p.pitchBytes) * (p.height - 1) + p.width * bytesPerPixel
                             : p.offset + static_cast<uint64_t>(p.pitchBytes) * rows;
    const uint8_t* memory = board.frameBuffer();
    const uint64_t visible = std::min(board.installedBytes(), board.config().frameBufferBarBytes);
    if (!memory || end > visible) return off(p, "the picture runs past the end of video memory");
    // The earlier pitch check ignored the corner; with it added, a line could otherwise run into
    // the next row of tiles.
    if ((x0 + p.width) * bytesPerPixel > p.pitchBytes) return off(p, "the tile offset puts the picture past the pitch");

    p.on = true;
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    uint8_t* out = p.rgb.data();
    // The controller reads through the surface registers, which hold still
    // while it reads.
    SurfaceWindows* windows = board.surfaceWindows();
    std::shared_lock<std::shared_mutex> layout(windows->lock());
    std::vector<uint8_t> line(static_cast<size_t>(p.width) * bytesPerPixel);
    const uint32_t granule = TileGranule(p.layout);
    // Gathers one line into the shared buffer and returns it; the next call overwrites those
    // bytes.
    auto readLine = [&](uint32_t y) {
        const uint64_t length = line.size(), start = uint64_t{x0} * bytesPerPixel;
        for (uint64_t at = 0; at < length;) {
            const uint64_t column = start + at;
            const uint64_t offset = ScanoutByteOffset(p, uint32_t(at), y);
            // A chunk stops at the next granule boundary because a tiled address is contiguous
            // just inside one; a granule of 0 lets the line go in one piece. With a granule of 256
            // and a start column of 40, the first chunk is 216 bytes.
            uint64_t chunk = granule ? std::min<uint64_t>(length - at, granule - column % granule) : length - at;
            const uint8_t* from = windows->at(offset, chunk);
            if (!from) {
                // When the whole chunk cannot be had at once, retry up to the next 16-byte
                // boundary, so an offset ending in 5 asks for at most 11 bytes. What still fails
                // reads as zero, and the loop moves on by the smaller chunk.
                chunk = std::min<uint64_t>(chunk, 16 - (offset & 15));
                from = windows->at(offset, chunk);
            }
            if (from) std::memcpy(line.data() + at, from, chunk);
            else std::memset(line.data() + at, 0, chunk);
            at += chunk;
        }
        return line.data();
    };
    if (p.format == ScanoutFormat::Indexed8) {
        // The table's 10-bit components, top 8 bits shown.
        uint32_t lut[kLutEntries];
        // Copying the table once up front spares a board call for each pixel.
        for (uint32_t i = 0; i < kLutEntries; ++i) lut[i] = board.lutEntry(0, i);
        for (uint32_t y = 0; y < p.height; ++y) {
            const uint8_t* row = readLine(y);
            for (uint32_t x = 0; x < p.width; ++x, out += 3) {
                uint32_t e = lut[row[x]];
                out[0] = static_cast<uint8_t>(e >> 22);
                out[1] = static_cast<uint8_t>(e >> 12);
                out[2] = static_cast<uint8_t>(e >> 2);
            }
        }
    } else if (board.lutLoaded(0)) {
        // Direct colour goes through the same table as gamma once it is loaded.
        uint32_t lut[kLutEntries];
        for (uint32_t i = 0; i < kLutEntries; ++i) lut[i] = board.lutEntry(0, i);
        for (uint32_t y = 0; y < p.height; ++y) {
            const uint8_t* row = readLine(y);
            for (uint32_t x = 0; x < p.width; ++x, out += 3)
                toRgbThroughTable(p.format, row + x * bytesPerPixel, lut, out);
        }
    } else {
        // A table nobody has loaded holds no useful ramp, and its power-on zeros would turn the
        // picture black, so the channels are widened directly instead.
        for (uint32_t y = 0; y < p.height; ++y) {
            const uint8_t* row = readLine(y);
            for (uint32_t x = 0; x < p.width; ++x, out += 3) toRgb(p.format, row + x * bytesPerPixel, out);
        }
    }
    layout.unlock();
    // The order matters: the cursor blends with or inverts what is already in rgb, so it has to
    // come after the overlay to appear above it.
    DrawOverlay(board, memory, visible, p);
    drawCursor(board, control, mask, visible, p);
    return p;
}

MonitorPicture ReadMonitorPicture(Board& board, uint32_t idleWaitMs) {
    // Drawing still queued would be absent from the picture. The outcome of the wait is not
    // examined, so the scan-out is read whatever it was.
    if (CommandProcessor* processor = CommandProcessorOf(&board)) processor->waitIdle(idleWaitMs);
    MonitorPicture m;
    m.scan = ReadScanout(board);
    if (m.scan.on) {
        m.width = m.scan.width;
        m.height = m.scan.height;
        m.rgb = m.scan.rgb;
        return m;
    }
    // A monitor on a controller that sends nothing stays black.
    const auto& displays = Machine().displays;
    // With no display configured, the black picture falls back to 1280 x 1024.
    const RECT r = displays.empty() ? RECT{0, 0, 1280, 1024} : displays[0].rect;
    m.width = static_cast<uint32_t>(r.right - r.left);
    m.height = static_cast<uint32_t>(r.bottom - r.top);
    m.rgb.assign(static_cast<size_t>(m.width) * m.height * 3, 0);
    return m;
}

}  // namespace platform::board
