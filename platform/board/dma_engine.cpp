// The bus-master DMA engines: table starts, the clock that finishes them,
// the walk that moves the bytes, and the completion bits.
#include "platform/board/dma_engine.h"

#include <algorithm>
#include <cstring>

#include "platform/board/command_processor.h"
#include "platform/videoport/vport.h"

namespace platform::board {
namespace {

// A depth count rather than a flag, so leaving a nested scope does not end the outer one. Being
// thread-local, it marks only the thread that opened the scope; a driver thread writing 0x780 at
// the same moment still starts a GUI table.
thread_local int tProcessorWrites = 0;

// Maps a dword index to its engine number, so byte address 0x780 arrives as 0x1E0 and gives 1. The
// -1 for other registers lets onWrite be called for every register write.
int EngineOf(uint32_t index) {
    for (uint32_t e = 0; e < dma::kEngines; ++e)
        if (dma::kTableRegister[e] == index) return static_cast<int>(e);
    return -1;
}

// The engine takes the low eight bits: chip 1, engine 2 gives 0x102. Widening the chip first keeps
// its high bits through the shift.
uint64_t EngineKey(uint32_t chip, uint32_t engine) { return uint64_t{chip} << 8 | engine; }

}  // namespace

ProcessorWriteScope::ProcessorWriteScope() { ++tProcessorWrites; }
ProcessorWriteScope::~ProcessorWriteScope() { --tProcessorWrites; }

// Uses the board's chip count and register access at once, so both must work before this object is
// built.
DmaEngine::DmaEngine(Board& board) : board_(board) {
    for (uint32_t c = 0; c < board.chipCount(); ++c) {
        setStatus(c, dma::kVideo, false);
        setStatus(c, dma::kGui, false);
    }
}

void DmaEngine::setStatus(uint32_t chip, uint32_t engine, bool busy) {
    uint32_t index, value;
    if (engine == dma::kVideo) {
        index = dma::kVideoStatus;
        value = busy ? dma::kVideoBusy : dma::kVideoIdle;
    } else if (engine == dma::kGui) {
        index = dma::kGuiStatus;
        value = busy ? dma::kGuiBusy : dma::kGuiIdle;
    } else {
        return;  // the FIFO engines have no status register of their own
    }
    // Only the low five bits belong to the busy state; the rest of the register is read back and
    // kept. A value of 0x119 turned idle on the video engine becomes 0x108.
    board_.pokeRegister(index, (board_.peekRegister(index, chip) & ~0x1Fu) | value, chip);
}

// Tries the chip's own frame buffer, then AGP, then system memory, and returns null when the full
// length cannot be reached. Takes no lock of this class, so it may be called with or without m_
// held.
void* DmaEngine::resolve(uint32_t chip, uint64_t physical, uint32_t length) {
    for (const BoardRange& r : board_.ranges()) {
        if (r.kind != RangeKind::FrameBuffer || r.chip != chip) continue;
        if (physical < r.physical || physical >= r.physical + r.length) continue;
        // Only the memory installed behind the aperture answers.
        const uint64_t end = std::min<uint64_t>(r.length, board_.installedBytes(chip));
        const uint64_t offset = physical - r.physical;
        // An address inside the aperture is settled here, without falling through to AGP or system
        // memory. With 64 MiB installed behind a 128 MiB aperture, 16 bytes at offset 0x3FFFFF0
        // resolve, while offset 0x4000000 gives null.
        if (r.virtualBase == nullptr || offset + length > end) return nullptr;
        return static_cast<uint8_t*>(r.virtualBase) + offset;
    }
    if (void* p = vport::AgpBusToCpu(physical, length)) return p;
    return vport::PhysicalToCpu(physical, length);
}

// Bytes a table asks for, by its count words: what its run will take.
uint32_t DmaEngine::tableBytes(uint32_t chip, uint32_t table) {
    // Summed in 64 bits because 1,000 counts of up to 0xFFFFF bytes can approach 2^30, and the
    // result is capped before narrowing. This pass sets only the duration: walk reads the
    // descriptors again when the table finishes.
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < dma::kMaxDescriptors; ++i) {
        auto* d = static_cast<const DmaDescriptor*>(resolve(chip, uint64_t{table} + 16ull * i, 16));
        if (d == nullptr) break;
        bytes += d->control & dma::kCountMask;
        if (d->control & dma::kLast) break;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

void DmaEngine::onWrite(uint32_t chip, uint32_t index, uint32_t value) {
    const int engine = EngineOf(index);
    if (engine < 0 || value == 0) return;
    // Within a ProcessorWriteScope a write to the GUI table register must leave no pending table
    // and no busy status.
    if (engine == static_cast<int>(dma::kGui) && tProcessorWrites > 0) return;
    const uint64_t now = board_.now();
    const uint32_t bytes = tableBytes(chip, value);
    std::lock_guard<std::mutex> g(m_);
    // A first table finds 0 here, so the current time decides. The entry outlives the table, which
    // is why the due time takes the later of the two.
    uint64_t& last = lastDue_[EngineKey(chip, static_cast<uint32_t>(engine))];
    Pending p;
    p.run.chip = chip;
    p.run.engine = static_cast<uint32_t>(engine);
    p.run.table = value;
    p.run.started = now;
    // The byte time rounds up. At time 100, 1025 bytes take 2 + 3 microseconds and are due at 105;
    // 512 bytes started at 101 on the same engine wait for that and are due at 108.
    p.due = std::max(now, last) + dma::kSetUpMicroseconds + (bytes + dma::kBytesPerMicrosecond - 1) / dma::kBytesPerMicrosecond;
    last = p.due;
    pending_.push_back(std::move(p));
    // Set under the same lock as the queue entry, so run cannot mark the engine idle between the
    // two steps.
    setStatus(chip, static_cast<uint32_t>(engine), true);
}

// Must be entered without m_ held, since the FIFO branches lock it themselves. A fault ends the
// walk but leaves earlier descriptors' moves in place.
void DmaEngine::walk(DmaRun& r) {
    for (uint32_t i = 0; i < dma::kMaxDescriptors; ++i) {
        auto* at = static_cast<const DmaDescriptor*>(resolve(r.chip, uint64_t{r.table} + 16ull * i, 16));
        if (at == nullptr) {
            r.fault = "descriptor " + std::to_string(i) + " out of reach";
            return;
        }
        // Works from a copy because the move below may overwrite the table's own memory; the last
        // bit is still tested as it was read.
        const DmaDescriptor d = *at;
        r.descriptors.push_back(d);
        const uint32_t count = d.control & dma::kCountMask;
        // A descriptor with count 0 resolves no page and moves nothing, yet it is recorded and may
        // carry the last bit.
        void* system = count ? resolve(r.chip, d.system, count) : nullptr;
        if (count && system == nullptr) {
            r.fault = "descriptor " + std::to_string(i) + ": system page out of reach";
            return;
        }
        if (count && (d.control & dma::kFromFifo)) {
            // Clearing first makes any shortfall read as zeros. The FIFO direction is tested
            // before the other one, so it wins if both bits are set, and d.local is not used.
            std::memset(system, 0, count);
            if (r.engine >= dma::kFirstFifo) {
                const uint32_t k = r.engine - dma::kFirstFifo;
                // The VIP channel's device answers first; what it does not
                // deliver comes from the bytes tests queued.
                VipHost* vip = board_.vip(r.chip);
                const uint32_t fromVip = vip ? vip->channelRead(k, static_cast<uint8_t*>(system), count) : 0;
                std::lock_guard<std::mutex> g(m_);
                auto& in = fifoIn_[k];
                // Queued bytes fill only what the device left. For a count of 100 with 40 from the
                // device and 80 queued, 60 are taken and 20 stay for the next read.
                const size_t have = std::min<size_t>(in.size(), count - fromVip);
                if (have) std::memcpy(static_cast<uint8_t*>(system) + fromVip, in.data(), have);
                in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(have));
            }
        } else if (count && (d.control & dma::kToFifo)) {
            if (r.engine >= dma::kFirstFifo) {
                const uint32_t k = r.engine - dma::kFirstFifo;
                // Everything written into the FIFO is kept; the VIP channel
                // passes what its armed count takes on to its device.
                if (VipHost* vip = board_.vip(r.chip)) vip->channelWrite(k, static_cast<uint8_t*>(system), count);
                std::lock_guard<std::mutex> g(m_);
                auto& out = fifoOut_[k];
                out.insert(out.end(), static_cast<uint8_t*>(system), static_cast<uint8_t*>(system) + count);
            }
        } else if (count) {
            void* local = resolve(r.chip, d.local, count);
            if (local == nullptr) {
                r.fault = "descriptor " + std::to_string(i) + ": local side out of reach";
                return;
            }
            // Both sides may resolve to overlapping memory, which memcpy does not allow.
            std::memmove(system, local, count);
        }
        // Reached only after the descriptor's work, so a faulting descriptor appears in the list
        // but adds no bytes.
        r.bytes += count;
        if (d.control & dma::kLast) return;
    }
    r.fault = "no last descriptor";
}

// Finishes due tables one at a time, looking at the queue afresh on each turn. A table started, or
// a hold set, by a service routine during the loop therefore takes effect before the next table.
void DmaEngine::run(uint64_t now) {
    for (;;) {
        Pending p;
        {
            std::lock_guard<std::mutex> g(m_);
            if (held_) return;
            // Equal due times go to the first entry found, which is the one started first.
            auto due = std::min_element(pending_.begin(), pending_.end(),
                                        [](const Pending& a, const Pending& b) { return a.due < b.due; });
            if (due == pending_.end() || due->due > now) return;
            p = std::move(*due);
            pending_.erase(due);
        }
        // Records the table's own due time, not the possibly later time at which the clock call
        // arrived.
        p.run.finished = p.due;
        // The table has left pending_ but is not in log_ yet. Its engine still reads busy, as the
        // idle state is set only after the bytes have moved.
        walk(p.run);
        const uint32_t chip = p.run.chip, engine = p.run.engine;
        {
            std::lock_guard<std::mutex> g(m_);
            // A further table queued for the same chip and engine keeps the status busy across the
            // gap between tables.
            const bool more = std::any_of(pending_.begin(), pending_.end(), [&](const Pending& q) {
                return q.run.chip == chip && q.run.engine == engine;
            });
            if (!more) setStatus(chip, engine, false);
            log_.push_back(std::move(p.run));
        }
        // The line may run the driver's service routine, which may start the
        // next table: no lock of ours is held here.
        board_.raiseStatus(dma::kCompletionBit[engine], chip);
    }
}

std::vector<DmaRun> DmaEngine::log() const {
    std::lock_guard<std::mutex> g(m_);
    return log_;
}

void DmaEngine::clearLog() {
    std::lock_guard<std::mutex> g(m_);
    log_.clear();
}

// Does not count a table that run is walking at this moment, since it leaves the queue first.
size_t DmaEngine::inFlight() const {
    std::lock_guard<std::mutex> g(m_);
    return pending_.size();
}

void DmaEngine::hold(bool held) {
    {
        std::lock_guard<std::mutex> g(m_);
        held_ = held;
    }
    // Called after the lock is released because run takes the same non-recursive mutex. Due times
    // kept advancing during the hold, so several tables may finish here.
    if (!held) run(board_.now());
}

void DmaEngine::feedFifo(uint32_t fifo, const std::vector<uint8_t>& bytes) {
    if (fifo < 1 || fifo > 4) return;
    std::lock_guard<std::mutex> g(m_);
    fifoIn_[fifo - 1].insert(fifoIn_[fifo - 1].end(), bytes.begin(), bytes.end());
}

// Returns a copy and leaves the store untouched, so repeated calls see everything written so far.
std::vector<uint8_t> DmaEngine::fifoWritten(uint32_t fifo) const {
    if (fifo < 1 || fifo > 4) return {};
    std::lock_guard<std::mutex> g(m_);
    return fifoOut_[fifo - 1];
}

}  // namespace platform::board
