/*
 * Converts between a byte's place in a tiled surface and its column and row, and keeps ranges of
 * video memory rearranged for the CPU. The address arithmetic is built from a macro and a micro
 * step, each with its inverse, and the combined layout runs the micro step first. SurfaceWindows
 * uses the forward direction to move whole ranges when a register is programmed, and the inverse
 * to find where an engine's tiled offset now lies. Programming takes the lock exclusively because
 * bytes move. Lookups through at() rely on the caller's shared lock, which must last as long as
 * the returned pointer is used.
 */
#include "platform/board/tiling.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::board {

namespace {

constexpr uint32_t kTileBytes = 256, kTileRows = 8, kTileSize = kTileBytes * kTileRows;
constexpr uint32_t kMicroPiece = 16;

// The macro step: 256-byte by 8-row tiles; odd tile rows swap neighbouring
// tiles when a tile row holds an even number of them.
uint64_t macroAddress(uint32_t pitch, uint32_t column, uint32_t row) {
    uint64_t d = uint64_t{pitch / kTileBytes} * (row / kTileRows) + column / kTileBytes;
    // An even tile count makes d's parity that of the tile's column, so flipping the low bit stays
    // within the tile row; with an odd count the last tile would have no partner. For pitch 1024,
    // column 300, row 9: d = 4 + 1 = 5 becomes 4, and the address is 256 + 44 + 4 * 2048 = 8492.
    if (!(pitch & kTileBytes) && (row & kTileRows)) d ^= 1;
    return uint64_t{row & 7} * kTileBytes + (column & 255) + d * kTileSize;
}

void macroPosition(uint32_t pitch, uint64_t offset, uint32_t* column, uint32_t* row) {
    // At least 1, so that a pitch below one tile does not divide by zero.
    const uint32_t perRow = std::max<uint32_t>(pitch / kTileBytes, 1);
    uint64_t d = offset / kTileSize;
    const uint64_t tileRow = d / perRow;
    // The swap is its own inverse and stays in the tile row, so tileRow can be taken before it.
    // Offset 8492 at pitch 1024 gives d = 4, back to 5, hence column 300 and row 9.
    if (!(pitch & kTileBytes) && (tileRow & 1)) d ^= 1;
    *column = static_cast<uint32_t>((d % perRow) * kTileBytes + (offset & 255));
    *row = static_cast<uint32_t>(tileRow * kTileRows + ((offset / kTileBytes) & 7));
}

// The micro step: a pair of rows becomes one row of twice the pitch, in
// 16-byte pieces from the even row and the odd one in turn.
uint32_t microColumn(uint32_t column, uint32_t row) {
    // Bit 4 of the result takes the row's parity, and the column's piece number moves up one bit
    // to make room. Column 20 of an odd row gives 16 + 4 + 32 = 52.
    return ((row << 4) & 31) | (column & 15) | ((column >> 4) << 5);
}

void microPosition(uint32_t column2, uint32_t row2, uint32_t* column, uint32_t* row) {
    *column = ((column2 >> 5) << 4) | (column2 & 15);
    *row = row2 * 2 + ((column2 >> 4) & 1);
}

// The mode field (bits 16-18 of the info word) by tiling class; the modes
// for depth and for the older chips' second layouts are not modelled.
struct ModeRow {
    uint32_t tilingClass;
    uint32_t field;
    TileLayout layout;
};
// Mode field 0 names a layout in class 2, so the field alone can't tell an unused register there.
// A class without rows here, such as 1, has every info word read as linear.
constexpr ModeRow kModes[] = {
    {8, 0x10000, TileLayout::Macro}, {8, 0x20000, TileLayout::Micro}, {8, 0x30000, TileLayout::MacroMicro},
    {4, 0x10000, TileLayout::Macro}, {4, 0x20000, TileLayout::Micro}, {4, 0x30000, TileLayout::MacroMicro},
    {2, 0x00000, TileLayout::Macro},
};

}  // namespace

uint64_t TiledOffset(TileLayout layout, uint32_t pitch, uint32_t column, uint32_t row) {
    switch (layout) {
        case TileLayout::Linear: return uint64_t{row} * pitch + column;
        case TileLayout::Macro: return macroAddress(pitch, column, row);
        case TileLayout::Micro: return uint64_t{row / 2} * (2ull * pitch) + microColumn(column, row);
        // Both steps see the micro surface: twice the pitch, half the rows. The inverse must undo
        // the macro step first.
        case TileLayout::MacroMicro: return macroAddress(2 * pitch, microColumn(column, row), row / 2);
    }
    return 0;
}

void TilePosition(TileLayout layout, uint32_t pitch, uint64_t offset, uint32_t* column, uint32_t* row) {
    switch (layout) {
        case TileLayout::Linear:
            *row = pitch ? static_cast<uint32_t>(offset / pitch) : 0;
            *column = pitch ? static_cast<uint32_t>(offset % pitch) : 0;
            return;
        case TileLayout::Macro: macroPosition(pitch, offset, column, row); return;
        case TileLayout::Micro:
            // The pitch must not be zero here, unlike in the linear case; program() refuses such a
            // pitch before it stores a window.
            microPosition(static_cast<uint32_t>(offset % (2ull * pitch)), static_cast<uint32_t>(offset / (2ull * pitch)),
                          column, row);
            return;
        case TileLayout::MacroMicro: {
            uint32_t c2 = 0, r2 = 0;
            macroPosition(2 * pitch, offset, &c2, &r2);
            microPosition(c2, r2, column, row);
            return;
        }
    }
}

uint32_t TileGranule(TileLayout layout) {
    switch (layout) {
        // Zero means no limit on a run. It must not reach rearrange(), whose loop would not
        // advance, or the divisions in at(); program() stores no linear window.
        case TileLayout::Linear: return 0;
        case TileLayout::Macro: return kTileBytes;
        default: return kMicroPiece;
    }
}

uint32_t TileBandRows(TileLayout layout) {
    switch (layout) {
        case TileLayout::Linear: return 1;
        case TileLayout::Macro: return kTileRows;
        case TileLayout::Micro: return 2;
        // Eight rows of the micro surface are sixteen rows of the picture.
        case TileLayout::MacroMicro: return 2 * kTileRows;
    }
    return 1;
}

bool TilePitchFits(TileLayout layout, uint32_t pitch) {
    switch (layout) {
        case TileLayout::Linear: return true;
        case TileLayout::Macro: return pitch && pitch % kTileBytes == 0;
        case TileLayout::Micro: return pitch && pitch % kMicroPiece == 0;
        // The doubled pitch has to fill whole tiles, so multiples of 128 bytes are enough.
        case TileLayout::MacroMicro: return pitch && (2 * pitch) % kTileBytes == 0;
    }
    return false;
}

void SurfaceWindows::setUp(uint8_t* memory, uint64_t bytes, uint32_t tilingClass) {
    std::unique_lock<std::shared_mutex> g(lock_);
    memory_ = memory;
    bytes_ = bytes;
    tilingClass_ = tilingClass;
    // Windows are forgotten without putting their ranges back into tiled order.
    for (Window& w : windows_) w = {};
    applied_.store(0, std::memory_order_release);
}

TileLayout SurfaceWindows::layoutOf(uint32_t info, uint32_t* pitch) const {
    *pitch = (info & 0xFFFF) * (tilingClass_ == 8 ? 8 : 16);
    // Tested before the table, because a cleared register would otherwise match class 2's macro
    // row.
    if (info == 0) return TileLayout::Linear;
    for (const ModeRow& m : kModes)
        if (m.tilingClass == tilingClass_ && m.field == (info & 0x70000)) return m.layout;
    return TileLayout::Linear;
}

void SurfaceWindows::rearrange(const Window& w, bool toView) {
    // The pieces are permuted within the range, so moving them in place would overwrite some not
    // yet read. Whole bands keep every tiled offset inside this copy.
    std::vector<uint8_t> copy(memory_ + w.lower, memory_ + w.lower + w.span);
    const uint32_t g = TileGranule(w.layout);
    const auto rows = static_cast<uint32_t>(w.span / w.pitch);
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t column = 0; column < w.pitch; column += g) {
            uint8_t* view = memory_ + w.lower + uint64_t{row} * w.pitch + column;
            const uint64_t tiled = TiledOffset(w.layout, w.pitch, column, row);
            if (toView) std::memcpy(view, copy.data() + tiled, g);
            else std::memcpy(memory_ + w.lower + tiled, copy.data() + (view - memory_ - w.lower), g);
        }
}

void SurfaceWindows::program(uint32_t i, uint32_t lower, uint32_t upper, uint32_t info) {
    if (i >= surfreg::kCount) return;
    std::unique_lock<std::shared_mutex> g(lock_);
    Window& w = windows_[i];
    // The old range is released before the new words are judged, so a write that names no usable
    // window still unbinds the register.
    if (w.span) {
        rearrange(w, false);
        applied_.fetch_sub(1, std::memory_order_acq_rel);
    }
    w = {};
    uint32_t pitch = 0;
    const TileLayout layout = layoutOf(info, &pitch);
    if (!memory_ || layout == TileLayout::Linear || !TilePitchFits(layout, pitch) || upper < lower ||
        upper >= bytes_)
        return;
    const uint64_t band = uint64_t{pitch} * TileBandRows(layout);
    // The upper bound is inclusive, and a partial band at the end stays as it lies. Macro at pitch
    // 1024 has bands of 8192 bytes, so bounds 0 to 20479 give a span of 16384.
    const uint64_t span = (uint64_t{upper} - lower + 1) / band * band;
    if (!span) return;
    w = {lower, span, pitch, layout};
    rearrange(w, true);
    applied_.fetch_add(1, std::memory_order_acq_rel);
}

uint8_t* SurfaceWindows::at(uint64_t offset, uint64_t length) const {
    // The second comparison catches a sum that wraps round 64 bits.
    if (!memory_ || offset + length > bytes_ || offset + length < offset) return nullptr;
    if (applied_.load(std::memory_order_acquire) == 0) return memory_ + offset;
    for (const Window& w : windows_) {
        if (!w.span || offset + length <= w.lower || offset >= w.lower + w.span) continue;
        const uint64_t inside = offset - w.lower;
        const uint32_t g = TileGranule(w.layout);
        // Testing the start first matters, since inside has wrapped when offset lies below the
        // window. A range running past the window's end also fails, as the span is a whole number
        // of pieces. With 256-byte pieces, 10 bytes from inside = 250 touch pieces 0 and 1 and
        // give null.
        if (offset < w.lower || inside / g != (inside + length - 1) / g) return nullptr;
        uint32_t column = 0, row = 0;
        TilePosition(w.layout, w.pitch, inside, &column, &row);
        return memory_ + w.lower + uint64_t{row} * w.pitch + column;
    }
    return memory_ + offset;
}

}  // namespace platform::board
