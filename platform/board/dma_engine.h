// The chip's bus-master DMA engines: the video engine (table register 0x7A0,
// status 0x7B0), the GUI engine (table register 0x780, status 0x790) and the
// four VIP FIFO engines (table registers 0xA20, 0xA30, 0xA40, 0xA50).
//
// Writing the physical address of a descriptor table to a table register
// starts the table. A descriptor is four words: the local side (a physical
// address: video memory, AGP or system memory), the system page's physical
// address, the byte count (bits 0-19) with the direction and last bits, and
// a reserved word. Without a direction bit the engine moves the bytes from
// the local side to the system page; 0x4000000 moves them from the engine's
// FIFO into the system page, 0x8000000 from the system page into the FIFO.
// Bit 31 ends the table.
//
// A table takes time on the board's clock (a set-up time plus its bytes at
// 512 bytes a microsecond, after the tables the engine still has): the
// engine's status register reads busy until then, and when the clock passes
// that point the engine walks the table, moves the bytes and raises its
// completion bit in the interrupt status register (0x44): video 0x80000000,
// GUI 0x40000000, FIFO engines 0x1000, 0x2000, 0x4000, 0x8000.
//
// Physical addresses resolve to the board's frame buffer, committed AGP
// pages, or system memory by the addresses MmGetPhysicalAddress reports
// (pages above 4 GiB are out of reach). A descriptor that resolves nowhere,
// or a table without a last descriptor within 1,000, stops the walk with a
// recorded fault; the completion is raised all the same.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/board/board.h"

namespace platform::board {

namespace dma {
constexpr uint32_t kEngines = 6;  // video, GUI, FIFO 1-4
constexpr uint32_t kVideo = 0, kGui = 1, kFirstFifo = 2;
// Register dword indexes.
constexpr uint32_t kTableRegister[kEngines] = {0x7A0 / 4, 0x780 / 4, 0xA20 / 4, 0xA30 / 4, 0xA40 / 4, 0xA50 / 4};
constexpr uint32_t kVideoStatus = 0x7B0 / 4;
constexpr uint32_t kGuiStatus = 0x790 / 4;
// Low five bits of the status registers.
constexpr uint32_t kVideoIdle = 8, kVideoBusy = 0x19;
constexpr uint32_t kGuiIdle = 2, kGuiBusy = 0x13;
constexpr uint32_t kCompletionBit[kEngines] = {0x80000000u, 0x40000000u, 0x1000, 0x2000, 0x4000, 0x8000};
// Descriptor control word.
constexpr uint32_t kCountMask = 0xFFFFF;
constexpr uint32_t kFromFifo = 0x4000000;
constexpr uint32_t kToFifo = 0x8000000;
constexpr uint32_t kLast = 0x80000000u;
constexpr uint32_t kMaxDescriptors = 1000;
constexpr uint64_t kSetUpMicroseconds = 2;
constexpr uint64_t kBytesPerMicrosecond = 512;
}  // namespace dma

struct DmaDescriptor {
    uint32_t local;
    uint32_t system;
    uint32_t control;
    uint32_t reserved;
};
static_assert(sizeof(DmaDescriptor) == 16);

// One table as the engine ran it.
struct DmaRun {
    uint32_t chip = 0;
    uint32_t engine = 0;                    // dma::kVideo, kGui, kFirstFifo + k
    uint32_t table = 0;                     // the physical address written
    uint64_t started = 0, finished = 0;     // board time, microseconds
    std::vector<DmaDescriptor> descriptors; // as read, the last one included
    uint64_t bytes = 0;                     // bytes moved
    std::string fault;                      // empty when every descriptor ran
};

class DmaEngine {
public:
    explicit DmaEngine(Board& board);
    DmaEngine(const DmaEngine&) = delete;
    DmaEngine& operator=(const DmaEngine&) = delete;

    // The board's hooks: a register write took effect; the clock moved on
    // (finishes the tables that are due, outside every board lock).
    void onWrite(uint32_t chip, uint32_t index, uint32_t value);
    void run(uint64_t now);

    // Tables run, oldest first, and tables not yet finished.
    std::vector<DmaRun> log() const;
    void clearLog();
    size_t inFlight() const;
    // A held engine finishes nothing (its status stays busy) until released;
    // the release finishes what is due at the board's time.
    void hold(bool held);
    // FIFO k (1-4) is VIP channel k - 1: a read takes what the channel's
    // device sends (up to its armed count) and then the bytes queued here; a
    // write hands the bytes to the channel's device (up to its armed count)
    // and keeps all of them here. A read past both delivers zeros.
    void feedFifo(uint32_t fifo, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> fifoWritten(uint32_t fifo) const;

private:
    struct Pending {
        DmaRun run;
        uint64_t due;
    };
    void walk(DmaRun& r);
    void* resolve(uint32_t chip, uint64_t physical, uint32_t length);
    uint32_t tableBytes(uint32_t chip, uint32_t table);
    void setStatus(uint32_t chip, uint32_t engine, bool busy);

    Board& board_;
    mutable std::mutex m_;
    std::vector<Pending> pending_;          // in start order
    std::map<uint64_t, uint64_t> lastDue_;  // chip << 8 | engine -> when its last table finishes
    std::vector<DmaRun> log_;
    std::vector<uint8_t> fifoIn_[4], fifoOut_[4];
    bool held_ = false;
};

// Set around the command processor's own register writes: its writes to
// 0x780 are software interrupts, never GUI table starts.
class ProcessorWriteScope {
public:
    ProcessorWriteScope();
    ~ProcessorWriteScope();
    ProcessorWriteScope(const ProcessorWriteScope&) = delete;
    ProcessorWriteScope& operator=(const ProcessorWriteScope&) = delete;
};

}  // namespace platform::board
