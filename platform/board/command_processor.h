// The chip's command processor: a thread per board that fetches command
// dwords from the ring the driver programmed (ring base, size, read and write
// index registers) and runs them: register writes, fillers, type-3 packets
// (the 2D engine's are drawn, the others kept in the log whole), one level of indirect buffers, the CP resync scratch writes and the
// software interrupt. It writes the read index (once per run of packets, to
// where the registers said as each packet ran) and the scratch registers back
// to memory, keeps the engine's busy bits up while unread dwords remain or a
// run is in progress (until its last read index is written back), and logs
// every packet decoded. GPU addresses resolve through the map the
// miniport set up (local memory, committed AGP pages, PCI GART pages, and
// contiguous system pages by their bus address); an address outside it stops
// the processor with a recorded fault.
//
// A single chip carries a second command fetcher (queue 1): its ring,
// index, mode, write-back, scratch and status registers are a second bank at
// dword 0x2000 (byte 0x8000) of the chip's aperture, so the aperture from
// byte 0x8000 on is queue 1's register window with the same offsets as
// queue 0's. Only the fetcher's own registers are banked: any other dword of
// the window (interrupt enable, engine state, GART window) is the chip's
// register, so the driver can program "queue 1's chip" as it would a second
// chip's. Its packets drive the same engine: register writes outside the
// processor's own registers reach the chip's registers, and its software
// interrupt raises the chip's. The default board has the fetcher; a board
// built without it (setSecondFetcher(false) before the drivers start) reads
// all ones in the bank and drops writes to it; a dual-chip board runs queue 1
// on the second chip instead.
//
// Tests can hold it (the ring fills while nothing is consumed) and step it one
// packet at a time on their own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/core/lowmem.h"

namespace platform::board {

// Register dword indexes the processor owns.
namespace cp {
constexpr uint32_t kRingBase = 0x1C0;        // byte 0x700: GPU address of the ring
constexpr uint32_t kRingControl = 0x1C1;     // byte 0x704: bits 0-5 log2(bytes) - 3; bit 27 no read-index write-back
constexpr uint32_t kReadIndexAddress = 0x1C3;  // byte 0x70C
constexpr uint32_t kReadIndex = 0x1C4;       // byte 0x710
constexpr uint32_t kWriteIndex = 0x1C5;      // byte 0x714
constexpr uint32_t kIndirectAddress = 0x1CE; // written with kIndirectCount by one packet
constexpr uint32_t kIndirectCount = 0x1CF;
constexpr uint32_t kRingMode = 0x1D0;        // byte 0x740: top four bits
constexpr uint32_t kScratchMask = 0x1DC;     // byte 0x770
constexpr uint32_t kScratchAddress = 0x1DD;  // byte 0x774
constexpr uint32_t kResyncIndex = 0x1DE;
constexpr uint32_t kResyncData = 0x1DF;
constexpr uint32_t kSoftwareInterrupt = 0x1E0;
constexpr uint32_t kBusyStatus = 0x1EE;      // byte 0x7B8: bit 31
constexpr uint32_t kFetchStatus = 0x1F0;     // byte 0x7C0: bit 30 busy, bit 29 faulted (kFetchFaulted)
// Bit of kFetchStatus latched when the processor stops on a packet it cannot
// run (an address outside the map, a packet past its buffer or the write
// index): nothing of that ring runs any more, however long a driver waits.
// Programming the ring again (base, size or mode) lifts it with the stop.
constexpr uint32_t kFetchFaulted = 1u << 29;
constexpr uint32_t kMicrocodeFirst = 0x1F4;  // bytes 0x7D0-0x7E0
constexpr uint32_t kMicrocodeLast = 0x1F8;
constexpr uint32_t kScratchFirst = 0x578;    // 0x578-0x57F, bytes 0x15E0-0x15FC
constexpr uint32_t kScratchCount = 8;
constexpr uint32_t kEngineStatus = 0x390;    // byte 0xE40: bit 31 busy
constexpr uint32_t kGartControl = 116;       // bit 0: PCI GART on
constexpr uint32_t kGartTable = 118;         // bus address of the page table
constexpr uint32_t kGartStart = 119;         // first GPU address of the aperture
constexpr uint32_t kGartEnd = 120;           // last GPU address
constexpr uint32_t kFiller = 0x80000000u;
constexpr uint32_t kSecondFetcherBank = 0x2000;  // dword offset of queue 1's bank on a single chip
// The DMA command fetcher of chip 0 (bytes 0x1F80-0x1FA8). Its ring holds
// register pairs: a dword with bit 31 set names a register by its byte
// offset (bits 0-15) and the next dword is the value; any other dword is
// skipped.
constexpr uint32_t kDmaEnable = 0x7E0;     // byte 0x1F80: bit 31 runs the fetcher
constexpr uint32_t kDmaDoneHigh = 0x7E1;   // byte 0x1F84
constexpr uint32_t kDmaBase = 0x7E4;       // byte 0x1F90: GPU address of the ring
constexpr uint32_t kDmaControl = 0x7E5;    // byte 0x1F94: bits 0-4 n, the ring holds 2^(n+1) dwords
constexpr uint32_t kDmaReadIndex = 0x7E7;  // byte 0x1F9C
constexpr uint32_t kDmaWriteIndex = 0x7E8; // byte 0x1FA0
constexpr uint32_t kDmaDoneLow = 0x7EA;    // byte 0x1FA8
// The processor's own registers, which the second fetcher has a copy of.
constexpr bool IsFetcherRegister(uint32_t index) {
    return (index >= kRingBase && index <= 0x1FF) || index == kEngineStatus ||
           (index >= kScratchFirst && index < kScratchFirst + kScratchCount);
}
}  // namespace cp

// One decoded packet.
struct CpPacket {
    uint32_t queue = 0;        // 0, or 1 for the second fetcher or the second chip
    bool indirect = false;     // fetched from an indirect buffer
    uint32_t offset = 0;       // dword offset in the ring or the indirect buffer
    uint32_t header = 0;
    uint32_t length = 0;       // dwords including the header
    std::vector<uint32_t> words;  // payload after the header (type 0, 1 and 3); empty for fillers
};
// One line of text: "q0 ring @12 type0 reg 0x1CE x2: 0x... 0x...".
std::string DescribePacket(const CpPacket& p);

struct CpFault {
    uint32_t queue = 0;
    uint64_t gpuAddress = 0;
    uint32_t offset = 0;       // where the processor stopped
    std::string what;
};

struct MicrocodeWrite {
    uint32_t queue;
    uint32_t index;            // register dword index
    uint32_t value;
};

class CommandProcessor {
public:
    virtual ~CommandProcessor() = default;
    // Stops consuming; returns once the packet in progress is done.
    virtual void hold() = 0;
    virtual void release() = 0;
    virtual bool held() const = 0;
    // Runs up to `packets` packets on the caller's thread (normally while held);
    // returns how many ran.
    virtual uint32_t step(uint32_t packets = 1) = 0;
    // Waits (real time) until every ring is consumed or stopped; false on time-out.
    virtual bool waitIdle(uint32_t milliseconds = 5000) = 0;
    // Stops the processor's own thread inside the next ring packet it runs:
    // the packet ran and the read index register moved, the read index is
    // not yet written back. pausedInFetch waits (real time) until it stands
    // there; resumeFetch lets it finish the packet and lifts the pause.
    // hold() and step() wait while it stands there.
    virtual void pauseInFetch() = 0;
    virtual bool pausedInFetch(uint32_t milliseconds = 5000) = 0;
    virtual void resumeFetch() = 0;

    virtual std::vector<CpPacket> packets() const = 0;     // oldest first (the most recent 65536)
    virtual uint64_t packetCount() const = 0;              // packets run since the last clearLog
    virtual std::vector<CpFault> faults() const = 0;
    virtual std::vector<MicrocodeWrite> microcode() const = 0;
    virtual void clearLog() = 0;
    // The single chip's second fetcher: present unless a test or a board
    // variant turns it off before the drivers start.
    virtual void setSecondFetcher(bool present) = 0;
    virtual bool secondFetcher() const = 0;
};

// Made by the board's constructor; the board owns it.
std::unique_ptr<RegisterHooks> MakeCommandProcessor(Board& board);
// The processor of a board (every board has one, made with it).
CommandProcessor* CommandProcessorOf(Board* board);
// The current machine's board's processor, or null.
CommandProcessor* CurrentCommandProcessor();

// CPU address behind a GPU address of one chip, through local memory, the
// PCI GART table, the AGP reservations and system memory; null when unmapped. `length` must not
// cross a page boundary.
void* ResolveGpuAddress(Board* board, uint32_t chip, uint64_t gpuAddress, uint32_t length);

}  // namespace platform::board

namespace platform::vport {
// CPU address of committed AGP memory at a bus address (the video port's
// AGP reservations); null when not committed.
void* AgpBusToCpu(uint64_t bus, uint32_t length);
// The same, asking `committed` (null: the arena) whether the pages are committed.
void* AgpBusToCpu(uint64_t bus, uint32_t length, lowmem::CommittedCache* committed);
}  // namespace platform::vport
