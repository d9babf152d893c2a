// Tiled layouts of video memory and the chip's surface registers.
//
// A surface in video memory lies linear (row after row) or tiled. The macro
// layout cuts it into tiles of 256 bytes by 8 rows (2,048 bytes each), tile
// rows one after the other; where a tile row holds an even number of tiles,
// the odd tile rows swap each pair of neighbouring tiles. The micro layout
// interleaves each pair of rows in 16-byte pieces (32 bytes: 16 of the even
// row, then 16 of the odd one), which makes a surface of half the rows and
// twice the pitch; with both, that surface is then macro-tiled. The engines
// and the scan-out address tiled memory by these rules; the OpenGL driver's
// CPU addressing of its tiled buffers follows the same ones.
//
// Surface registers (eight per chip, 16 bytes apart from byte offset 0xB04:
// lower bound, upper bound, info) declare a range of video memory tiled for
// the CPU: through the frame-buffer aperture it reads and writes that range
// as if it were linear. The board keeps video memory as the CPU sees it, so
// that CPU accesses stay plain loads and stores at full speed: binding a
// register rearranges its range into the linear view at once, releasing it
// puts the tiled arrangement back, and the engines and the scan-out find a
// byte of a bound range where the linear view keeps it. The cost is one pass
// over the range at each bind and release, paid where the drivers bracket a
// block for CPU access, not on every access.
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>

namespace platform::board {

enum class TileLayout : uint8_t { Linear, Macro, Micro, MacroMicro };

// The byte at `column` (bytes from the row's start) of `row` of a surface of
// `pitch` bytes a row: its offset from the surface's start.
uint64_t TiledOffset(TileLayout layout, uint32_t pitch, uint32_t column, uint32_t row);
// The inverse: the column and row whose byte lies at `offset`.
void TilePosition(TileLayout layout, uint32_t pitch, uint64_t offset, uint32_t* column, uint32_t* row);
// Bytes of a row that stay together in memory, from a multiple of it on.
uint32_t TileGranule(TileLayout layout);
// Rows that a whole number of tiles spans: a surface's tiled part is made of
// bands of this many rows.
uint32_t TileBandRows(TileLayout layout);
// Whether `pitch` suits the layout (whole tiles, or whole 16-byte pieces).
bool TilePitchFits(TileLayout layout, uint32_t pitch);

// Surface registers by byte offset.
namespace surfreg {
constexpr uint32_t kFirst = 0xB04;  // lower bound; upper bound +4; info +8
constexpr uint32_t kStride = 16;
constexpr uint32_t kCount = 8;
}  // namespace surfreg

// One chip's surface registers as they are applied to its video memory.
class SurfaceWindows {
public:
    struct Window {
        uint32_t lower = 0;   // byte offset in video memory
        uint64_t span = 0;    // bytes kept in the linear view (whole bands); 0: not applied
        uint32_t pitch = 0;
        TileLayout layout = TileLayout::Linear;
    };

    // `tilingClass` by chip family: 2, 4 or 8 (the chips with surface
    // registers), else 1 (none modelled).
    void setUp(uint8_t* memory, uint64_t bytes, uint32_t tilingClass);
    // Register i's three words were written (the info word last): the range
    // it held goes back to its tiled arrangement and the new one, when it
    // names a layout the board models, is rearranged into the linear view.
    void program(uint32_t i, uint32_t lower, uint32_t upper, uint32_t info);
    // The layout register i's info word names (Linear for none modelled).
    TileLayout layoutOf(uint32_t info, uint32_t* pitch) const;

    // The bytes behind video-memory offset [offset, offset + length) as the
    // engines address it, or null when the range leaves memory or is not
    // contiguous in the view (it crosses a piece of a bound range). The
    // caller holds lock() shared.
    uint8_t* at(uint64_t offset, uint64_t length) const;
    std::shared_mutex& lock() { return lock_; }
    Window window(uint32_t i) const { return i < surfreg::kCount ? windows_[i] : Window{}; }

private:
    void rearrange(const Window& w, bool toView);
    uint8_t* memory_ = nullptr;
    uint64_t bytes_ = 0;
    uint32_t tilingClass_ = 1;
    Window windows_[surfreg::kCount];
    std::atomic<uint32_t> applied_{0};  // windows with a span
    mutable std::shared_mutex lock_;
};

}  // namespace platform::board
