// The command processor's thread, its packet decoder and its view of GPU
// memory.
#include "platform/board/command_processor.h"
#include "platform/board/dma_engine.h"
#include "platform/board/engine2d.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "platform/board/board.h"
#include "platform/board/chip.h"
#include "platform/core/current.h"
#include "platform/core/debuglog.h"
#include "platform/core/lowmem.h"

namespace platform::board {
namespace {

constexpr size_t kPacketLogLimit = 65536;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kNoReadIndexWriteBack = 1u << 27;
constexpr uint32_t kStatusBitsClearedByModeWrite = 0x10200;
constexpr uint32_t kMaxChips = 2;
constexpr uint32_t kMaxQueues = 2;
constexpr uint32_t kBankDwords = kRegisterCount - cp::kSecondFetcherBank;
static_assert(cp::kSecondFetcherBank + 0x1000 <= kRegisterCount, "the bank must hold the queue-relative registers");
// A fetcher with nothing to run polls its write index this long before its
// thread sleeps: the real one polls all the time, and a producer that commits
// again within it does not pay a thread wake-up.
constexpr auto kIdlePoll = std::chrono::microseconds(50);
// Packets the thread runs under one take of its run lock before it lets a
// step() on another thread in.
constexpr uint32_t kPacketsPerRun = 64;

uint32_t RingDwords(uint32_t control) { return (1u << ((control & 0x3F) + 3)) / 4; }

// Writes (register indexes of a queue's own bank) after which the read index
// would go elsewhere, or not at all: the ring set-up and the GART window.
bool MovesWriteBack(uint32_t index) {
    switch (index) {
    case cp::kRingBase:
    case cp::kRingControl:
    case cp::kReadIndexAddress:
    case cp::kReadIndex:
    case cp::kWriteIndex:
    case cp::kRingMode:
    case cp::kGartControl:
    case cp::kGartTable:
    case cp::kGartStart:
    case cp::kGartEnd: return true;
    default: return false;
    }
}

// Writes that may turn the interrupt line on (the window reaches any register).
bool MayInterrupt(uint32_t index) {
    return index == cp::kSoftwareInterrupt || index == reg::kInterruptEnable || index == reg::kInterruptStatus ||
           index == reg::kWindowData;
}

// `regs` points at the bank: the chip's registers, or the second fetcher's.
bool RingRunning(const uint32_t* regs) {
    uint32_t control = RegLoad(regs[cp::kRingControl]);
    return (RegLoad(regs[cp::kRingMode]) >> 28) != 0 && RegLoad(regs[cp::kRingBase]) != 0 && (control & 0x3F) != 0 &&
           (control & 0x3F) <= 26;
}

bool Unread(const uint32_t* regs) {
    return RingRunning(regs) && RegLoad(regs[cp::kReadIndex]) != RegLoad(regs[cp::kWriteIndex]);
}

// System memory is addressed by its own (below 4 GiB) address on the bus.
// `committed` (null: the arena itself) says whether its pages are there.
void* SystemBusToCpu(uint64_t bus, uint32_t length, lowmem::CommittedCache* committed) {
    if (bus == 0 || bus + length > (1ull << 32)) return nullptr;
    void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(bus));
    bool ok = committed ? committed->contains(p, length) : lowmem::IsCommitted(p, length);
    return ok ? p : nullptr;
}

uint32_t LoadWord(const void* p) { return __atomic_load_n(static_cast<const uint32_t*>(p), __ATOMIC_ACQUIRE); }
void StoreWord(void* p, uint32_t v) { __atomic_store_n(static_cast<uint32_t*>(p), v, __ATOMIC_RELEASE); }

// Length in dwords of the packet that starts with `header`.
uint32_t PacketLength(uint32_t header) {
    switch (header >> 30) {
    case 0: return ((header >> 16) & 0x3FFF) + 2;
    case 1: return 3;
    case 2: return 1;
    default: return ((header >> 16) & 0x3FFF) + 2;
    }
}

class Processor final : public RegisterHooks, public CommandProcessor {
public:
    explicit Processor(Board& board) : board_(board) {
        for (const BoardRange& r : board.ranges()) {
            if (r.kind == RangeKind::FrameBuffer && r.chip < kMaxChips) {
                local_[r.chip].physical = r.physical;
                local_[r.chip].cpu = static_cast<uint8_t*>(r.virtualBase);
                local_[r.chip].length = std::min(r.length, board.installedBytes(r.chip));
            }
        }
        chips_ = std::min(board.chipCount(), kMaxChips);
        for (uint32_t c = 0; c < chips_; ++c) regs_[c] = board.registerFile(c);
        for (uint32_t q = 0; q < kMaxQueues; ++q) {
            ringFetch_[q] = Fetch{this, chipOf(q)};
            scratchFetch_[q] = Fetch{this, chipOf(q)};
        }
        dmaFetch_ = Fetch{this, chipOf(0)};
        thread_ = std::thread([this] { run(); });
    }

    ~Processor() override {
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
        }
        cv_.notify_all();
        {
            std::lock_guard<std::mutex> g(pause_);
            pauseArmed_.store(false, std::memory_order_release);
        }
        pauseCv_.notify_all();
        thread_.join();
    }

    // Wakes the thread if it sleeps. The caller changed what the thread
    // waits for first; `sleeping_` and `kicks_` are both sequentially
    // consistent, so either the thread sees the change before it sleeps or
    // this sees it asleep.
    void kick() {
        kicks_.fetch_add(1);
        if (sleeping_.load()) {
            { std::lock_guard<std::mutex> g(m_); }
            cv_.notify_all();
        }
    }

    // ---- RegisterHooks ----
    uint32_t onRead(uint32_t chip, uint32_t index, uint32_t value, const uint32_t* regs) override {
        uint32_t q = chip < kMaxQueues ? chip : 0;
        if (inSecondBank(chip, index)) {
            if (!secondFetcher()) return 0xFFFFFFFFu;
            index -= cp::kSecondFetcherBank;
            // Outside the fetcher's own registers the window is the chip's.
            if (!cp::IsFetcherRegister(index)) return RegLoad(regs[index]);
            regs += cp::kSecondFetcherBank;
            q = 1;
        }
        // Busy while dwords are unread, and while a run's read index has not
        // reached memory: it reaches the register first, and a reader that
        // saw the processor idle may take the one in memory. The registers
        // are read first: a reader that sees the last read index there sees
        // the flag the processor raised before it, until the write-back.
        const bool busy = Unread(regs) || inPacket_[q].load(std::memory_order_acquire);
        switch (index) {
        case cp::kEngineStatus: return busy ? value | 0x80000000u : value;
        case cp::kFetchStatus:
            if (stopped_[q].load(std::memory_order_acquire)) value |= cp::kFetchFaulted;
            return busy ? value | 0x40000000u : value;
        case cp::kBusyStatus: return busy ? value | 0x80000000u : value;
        default: return value;
        }
    }

    void onWrite(uint32_t chip, uint32_t index, uint32_t value) override {
        uint32_t q = chip < kMaxQueues ? chip : 0;
        if (inSecondBank(chip, index)) {
            if (!secondFetcher()) return;
            q = 1;
            index -= cp::kSecondFetcherBank;
            if (!cp::IsFetcherRegister(index)) {
                // The same engine behind both windows: the write takes effect
                // (interrupt enable and acknowledge included) on the chip.
                board_.writeRegister(index, value, chip);
                return;
            }
        }
        if (index >= cp::kMicrocodeFirst && index <= cp::kMicrocodeLast) {
            std::lock_guard<std::mutex> g(events_);
            microcode_.push_back({q, index, value});
        }
        if (index == cp::kRingMode) {
            uint32_t status = peek(q, cp::kEngineStatus);
            poke(q, cp::kEngineStatus, status & ~kStatusBitsClearedByModeWrite);
        }
        if (q == 0 && (index == cp::kDmaWriteIndex || index == cp::kDmaEnable)) kick();
        if (index == cp::kWriteIndex || index == cp::kRingMode || index == cp::kRingBase || index == cp::kRingControl ||
            index == cp::kReadIndex) {
            if (index != cp::kWriteIndex && index != cp::kReadIndex) stopped_[q] = false;
            kick();
        }
    }

    // ---- CommandProcessor ----
    void hold() override {
        {
            std::lock_guard<std::mutex> g(m_);
            held_ = true;
        }
        std::lock_guard<std::mutex> wait(run_);
    }

    void release() override {
        {
            std::lock_guard<std::mutex> g(m_);
            held_ = false;
        }
        kick();
        cv_.notify_all();
    }

    bool held() const override { return held_; }

    uint32_t step(uint32_t packets) override {
        std::lock_guard<std::mutex> g(run_);
        uint32_t ran = 0;
        while (ran < packets) {
            bool any = false;
            for (uint32_t c = 0; c < kMaxQueues && ran < packets; ++c) {
                if (runOne(c)) {
                    ++ran;
                    any = true;
                }
            }
            if (ran < packets && runDmaOne()) {
                ++ran;
                any = true;
            }
            if (!any) break;
        }
        endRun();
        return ran;
    }

    bool waitIdle(uint32_t milliseconds) override {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            bool idle = true;
            for (uint32_t c = 0; c < kMaxQueues; ++c)
                if (!stopped_[c] && (pending(c) || inPacket_[c].load())) idle = false;
            if (dmaPending()) idle = false;
            if (idle) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    void pauseInFetch() override {
        std::lock_guard<std::mutex> g(pause_);
        pauseArmed_.store(true, std::memory_order_release);
    }

    bool pausedInFetch(uint32_t milliseconds) override {
        std::unique_lock<std::mutex> lk(pause_);
        return pauseCv_.wait_for(lk, std::chrono::milliseconds(milliseconds), [&] { return paused_; });
    }

    void resumeFetch() override {
        {
            std::lock_guard<std::mutex> g(pause_);
            pauseArmed_.store(false, std::memory_order_release);
            paused_ = false;
        }
        pauseCv_.notify_all();
    }

    std::vector<CpPacket> packets() const override {
        std::lock_guard<std::mutex> g(log_);
        std::vector<CpPacket> out;
        out.reserve(logCount_);
        for (size_t i = 0; i < logCount_; ++i) out.push_back(logSlots_[(logFirst_ + i) % kPacketLogLimit]);
        return out;
    }
    uint64_t packetCount() const override {
        std::lock_guard<std::mutex> g(log_);
        return packetCount_;
    }
    std::vector<CpFault> faults() const override {
        std::lock_guard<std::mutex> g(events_);
        return faults_;
    }
    std::vector<MicrocodeWrite> microcode() const override {
        std::lock_guard<std::mutex> g(events_);
        return microcode_;
    }
    void setSecondFetcher(bool present) override { secondFetcher_ = present; }
    bool secondFetcher() const override { return chips_ == 1 && secondFetcher_; }

    void clearLog() override {
        std::scoped_lock g(log_, events_);
        logFirst_ = 0;
        logCount_ = 0;
        faults_.clear();
        microcode_.clear();
        packetCount_ = 0;
    }

    // `committed` remembers which system pages are committed; the
    // processor's own fetches and write-backs pass its cache (under run_),
    // other callers none.
    void* resolve(uint32_t chip, uint64_t gpu, uint32_t length, lowmem::CommittedCache* committed = nullptr) const {
        const Local& l = local_[chip < kMaxChips ? chip : 0];
        if (l.cpu && gpu >= l.physical && gpu + length <= l.physical + l.length) return l.cpu + (gpu - l.physical);
        if (chipRegister(chip, cp::kGartControl) & 1) {
            uint64_t start = chipRegister(chip, cp::kGartStart);
            uint64_t end = chipRegister(chip, cp::kGartEnd);
            if (gpu >= start && gpu + length - 1 <= end) {
                uint64_t entryBus = chipRegister(chip, cp::kGartTable) + ((gpu - start) / kPage) * 4;
                void* entry = SystemBusToCpu(entryBus, 4, committed);
                if (entry == nullptr) return nullptr;
                uint32_t page = LoadWord(entry);
                return page ? SystemBusToCpu(uint64_t{page} + (gpu & (kPage - 1)), length, committed) : nullptr;
            }
        }
        if (void* agp = vport::AgpBusToCpu(gpu, length, committed)) return agp;
        // Contiguous system pages (common buffers) are reached by their bus address.
        return SystemBusToCpu(gpu, length, committed);
    }

private:
    struct Local {
        uint64_t physical = 0;
        uint8_t* cpu = nullptr;
        uint32_t length = 0;
    };

    // Dword accesses of one stream with a one-page translation cache. The
    // ring's and the scratch write-back's are kept for a run of packets;
    // whoever keeps one calls revalidate() before each packet, which drops
    // the page once memory was committed or released anywhere since.
    struct Fetch {
        Processor* p = nullptr;
        uint32_t chip = 0;
        uint64_t page = ~0ull;
        uint8_t* cpu = nullptr;
        uint64_t changes = 0;  // lowmem's change count before the page was resolved
        void* word(uint64_t gpu) {
            if ((gpu & ~uint64_t{kPage - 1}) != page) {
                changes = lowmem::ChangeCount();
                page = gpu & ~uint64_t{kPage - 1};
                cpu = static_cast<uint8_t*>(p->resolve(chip, page, kPage, &p->committed_));
                if (cpu == nullptr) {
                    page = ~0ull;
                    return p->resolve(chip, gpu, 4, &p->committed_);
                }
            }
            return cpu + (gpu & (kPage - 1));
        }
        bool read(uint64_t gpu, uint32_t* out) {
            void* at = word(gpu);
            if (at == nullptr) return false;
            *out = LoadWord(at);
            return true;
        }
        void revalidate() {
            if (page != ~0ull && lowmem::ChangeCount() != changes) page = ~0ull;
        }
        void forget() { page = ~0ull; }
    };

    // The translations kept for a run, dropped at its end and when a
    // packet moves the ring or the GART window.
    void forgetTranslations() {
        for (uint32_t q = 0; q < kMaxQueues; ++q) {
            ringFetch_[q].forget();
            scratchFetch_[q].forget();
        }
        dmaFetch_.forget();
    }

    // Queue q runs on chip q of a dual-chip board; on a single chip queue 1
    // is the second fetcher's bank.
    uint32_t chipOf(uint32_t q) const { return chips_ > 1 ? q : 0; }
    uint32_t bankOf(uint32_t q) const { return chips_ == 1 && q == 1 ? cp::kSecondFetcherBank : 0; }
    bool inSecondBank(uint32_t chip, uint32_t index) const {
        return chips_ == 1 && chip == 0 && index >= cp::kSecondFetcherBank &&
               index < cp::kSecondFetcherBank + kBankDwords;
    }
    bool queuePresent(uint32_t q) const { return q < chips_ || (q == 1 && secondFetcher()); }
    // The processor's own registers of a queue; others are the chip's.
    uint32_t indexOf(uint32_t q, uint32_t index) const {
        return cp::IsFetcherRegister(index) ? index + bankOf(q) : index;
    }
    // Raw register words, as the board's peekRegister and pokeRegister
    // (every index here is below kRegisterCount), without a call per word.
    uint32_t peek(uint32_t q, uint32_t index) const { return RegLoad(regs_[chipOf(q)][indexOf(q, index)]); }
    void poke(uint32_t q, uint32_t index, uint32_t v) { RegStore(regs_[chipOf(q)][indexOf(q, index)], v); }
    uint32_t chipRegister(uint32_t chip, uint32_t index) const {
        return chip < chips_ ? RegLoad(regs_[chip][index]) : board_.peekRegister(index, chip);
    }

    bool pending(uint32_t q) const {
        if (!queuePresent(q)) return false;
        uint32_t regs[4] = {peek(q, cp::kRingMode), peek(q, cp::kRingBase), peek(q, cp::kRingControl), 0};
        if ((regs[0] >> 28) == 0 || regs[1] == 0 || (regs[2] & 0x3F) == 0) return false;
        return peek(q, cp::kReadIndex) != peek(q, cp::kWriteIndex);
    }

    void fault(uint32_t q, uint64_t gpu, uint32_t offset, const char* what) {
        // The packets run before this one are written back as they ran.
        flushWriteBack(q);
        stopped_[q] = true;
        char line[160];
        std::snprintf(line, sizeof line, "command processor %u stopped: %s at GPU address 0x%llX (offset %u)\n", q,
                      what, static_cast<unsigned long long>(gpu), offset);
        OutputDebugStringA(line);
        std::lock_guard<std::mutex> g(events_);
        faults_.push_back({q, gpu, offset, what});
    }

    // The 2D engine draws what it models; a packet it cannot draw is a
    // recorded fault that leaves memory as it was and the ring running.
    void run2d(uint32_t q, uint32_t header, const std::vector<uint32_t>& body, uint64_t gpu, uint32_t offset) {
        uint32_t chip = chipOf(q);
        // Video memory is reached through the surface registers, which hold
        // still while the packet runs.
        SurfaceWindows* windows = board_.surfaceWindows(chip);
        std::shared_lock<std::shared_mutex> layout;
        if (windows) layout = std::shared_lock<std::shared_mutex>(windows->lock());
        LocalMemory memory = [this, chip, windows](uint64_t address, uint64_t length) -> uint8_t* {
            const Local& l = local_[chip < kMaxChips ? chip : 0];
            if (l.cpu && address >= l.physical && address + length <= l.physical + l.length)
                return windows ? windows->at(address - l.physical, length) : l.cpu + (address - l.physical);
            // Outside local memory a row must not cross a page.
            if ((address & (kPage - 1)) + length > kPage) return nullptr;
            return static_cast<uint8_t*>(resolve(chip, address, static_cast<uint32_t>(length), &committed_));
        };
        RegisterFile registers = [this, q](uint32_t index) { return index < kRegisterCount ? peek(q, index) : 0u; };
        std::string fault;
        Run2dPacket(header, body, engine2d_[q < 4 ? q : 0], memory, &fault, registers);
        if (fault.empty()) return;
        std::lock_guard<std::mutex> g(events_);
        faults_.push_back({q, gpu, offset, fault});
    }

    // The log's slots are kept across clearLog and overwritten once it is
    // full, so that a packet reuses the word storage of an older one. A run
    // takes the log's lock at its first packet and keeps it to its end (or
    // to a pause or an interrupt), so readers see whole packets and the
    // run pays for the lock once.
    void record(uint32_t q, bool indirect, uint32_t offset, uint32_t header, uint32_t length,
                const std::vector<uint32_t>& words) {
        if (!runLog_.owns_lock()) runLog_.lock();
        size_t at = (logFirst_ + logCount_) % kPacketLogLimit;
        if (logCount_ == kPacketLogLimit) logFirst_ = (logFirst_ + 1) % kPacketLogLimit;
        else ++logCount_;
        if (at == logSlots_.size()) logSlots_.emplace_back();
        CpPacket& p = logSlots_[at];
        p.queue = q;
        p.indirect = indirect;
        p.offset = offset;
        p.header = header;
        p.length = length;
        p.words.assign(words.begin(), words.end());
        ++packetCount_;
    }

    // Writes one register as the processor does; false when a write-back faulted.
    bool writeRegister(uint32_t q, uint32_t index, uint32_t value, bool indirect, uint32_t offset) {
        uint32_t chip = chipOf(q);
        if (index == cp::kResyncIndex) resyncIndex_[q] = value & (cp::kScratchCount - 1);
        if (index == cp::kResyncData) index = cp::kScratchFirst + resyncIndex_[q];
        const uint32_t unbanked = index >= cp::kSecondFetcherBank ? index - cp::kSecondFetcherBank : index;
        // What was run reaches memory where the registers said before they change.
        if (MovesWriteBack(unbanked)) {
            for (uint32_t other = 0; other < kMaxQueues; ++other) flushWriteBack(other);
            forgetTranslations();
        }
        // The interrupt line runs the driver's service routine, which must
        // find the log open.
        if (MayInterrupt(unbanked)) releaseLog();
        {
            ProcessorWriteScope own;
            board_.writeRegister(indexOf(q, index), value, chip);
        }
        if (index == cp::kSoftwareInterrupt) board_.raiseStatus(kStatusSoftwareInterrupt, chip);
        if (index >= cp::kScratchFirst && index < cp::kScratchFirst + cp::kScratchCount) {
            uint32_t i = index - cp::kScratchFirst;
            if (peek(q, cp::kScratchMask) & (1u << i)) {
                uint64_t gpu = uint64_t{peek(q, cp::kScratchAddress)} + 4 * i;
                Fetch& scratch = scratchFetch_[q];
                scratch.revalidate();
                void* at = scratch.word(gpu);
                if (at == nullptr) {
                    fault(q, gpu, offset, indirect ? "scratch write-back (indirect)" : "scratch write-back");
                    return false;
                }
                StoreWord(at, value);
            }
        }
        return true;
    }

    // Runs the packet at `offset` of a stream; returns its length, 0 when the
    // processor faulted. `available` bounds what may be read.
    uint32_t runPacket(uint32_t q, Fetch& fetch, uint64_t base, uint32_t offset, uint32_t wrap, bool indirect,
                       uint32_t available, bool* incomplete) {
        auto at = [&](uint32_t i) { return base + 4ull * ((offset + i) % wrap); };
        uint32_t header;
        if (!fetch.read(at(0), &header)) {
            fault(q, at(0), offset, indirect ? "indirect fetch" : "ring fetch");
            return 0;
        }
        uint32_t length = PacketLength(header);
        if (length > available) {
            *incomplete = true;
            return 0;
        }
        // A ring packet and the indirect packets it starts each have words
        // of their own, kept from packet to packet.
        std::vector<uint32_t>& words = words_[indirect ? 1 : 0];
        words.clear();
        uint32_t type = header >> 30;
        if (type == 0 || type == 1 || type == 3) {
            words.resize(length - 1);
            for (uint32_t i = 1; i < length; ++i) {
                if (!fetch.read(at(i), &words[i - 1])) {
                    fault(q, at(i), offset, indirect ? "indirect fetch" : "ring fetch");
                    return 0;
                }
            }
        }
        record(q, indirect, offset, header, length, words);
        bool ok = true;
        if (type == 0) {
            uint32_t reg = header & 0x7FFF;
            bool oneRegister = (header & 0x8000) != 0;
            bool startsIndirect = false;
            for (uint32_t i = 0; ok && i < words.size(); ++i) {
                uint32_t r = oneRegister ? reg : reg + i;
                if (r == cp::kIndirectCount) startsIndirect = true;
                ok = writeRegister(q, r, words[i], indirect, offset);
            }
            if (ok && startsIndirect) {
                if (indirect) {
                    // One level only: a nested indirect packet is a register write.
                } else {
                    ok = runIndirect(q, peek(q, cp::kIndirectAddress), peek(q, cp::kIndirectCount));
                }
            }
        } else if (type == 1) {
            ok = writeRegister(q, header & 0x7FF, words[0], indirect, offset) &&
                 writeRegister(q, (header >> 11) & 0x7FF, words[1], indirect, offset);
        } else if (type == 3) {
            // A drawing packet may take a while: what ran before it shows as
            // read meanwhile.
            flushWriteBack(q);
            run2d(q, header, words, at(0), offset);
        }
        return ok ? length : 0;
    }

    bool runIndirect(uint32_t q, uint32_t address, uint32_t count) {
        Fetch fetch{this, chipOf(q)};
        uint32_t offset = 0;
        while (offset < count) {
            bool incomplete = false;
            uint32_t n = runPacket(q, fetch, address, offset, UINT32_MAX, true, count - offset, &incomplete);
            if (incomplete) {
                fault(q, address + 4ull * offset, offset, "indirect packet runs past the buffer");
                return false;
            }
            if (n == 0) return false;
            offset += n;
        }
        return true;
    }

    // One packet of one ring; false when there was nothing to run. The
    // queue counts as busy from before its indexes are read until the run's
    // last read index is written back (endRun).
    bool runOne(uint32_t q, bool onOwnThread = false) {
        // A ring with nothing unread reads as idle without the flag, so the
        // flag is raised only for a packet to run. It is raised before the
        // read index register moves, which a release store orders.
        if (!queuePresent(q) || stopped_[q] || !pending(q)) return false;
        if (!inPacket_[q].load(std::memory_order_relaxed)) inPacket_[q].store(true, std::memory_order_release);
        return runPacketOf(q, onOwnThread);
    }

    // The end of a run of packets (the thread's, or a step()): the read
    // indexes go to memory, then the busy flags come down, then readers may
    // have the log.
    void endRun() {
        for (uint32_t q = 0; q < kMaxQueues; ++q) {
            flushWriteBack(q);
            if (inPacket_[q].load(std::memory_order_relaxed)) inPacket_[q].store(false, std::memory_order_release);
        }
        forgetTranslations();
        releaseLog();
    }

    void releaseLog() {
        if (runLog_.owns_lock()) runLog_.unlock();
    }

    // The read index reaches memory once per run rather than per packet:
    // a producer waiting on the ring shares its line with that word, and
    // every write of it would take the line away from the producer. The
    // address is checked at the run's first packet, so that one the map
    // does not reach stops the processor there, as it always did.
    void deferWriteBack(uint32_t q, uint32_t offset, uint32_t next) {
        if (peek(q, cp::kRingControl) & kNoReadIndexWriteBack) return;
        WriteBack& wb = writeBack_[q];
        if (!wb.due) {
            uint32_t gpu = peek(q, cp::kReadIndexAddress);
            if (resolve(chipOf(q), gpu, 4, &committed_) == nullptr) {
                fault(q, gpu, offset, "read-index write-back");
                return;
            }
            wb.due = true;
        }
        wb.offset = offset;
        wb.value = next;
    }

    void flushWriteBack(uint32_t q) {
        WriteBack& wb = writeBack_[q];
        if (!wb.due) return;
        wb.due = false;
        uint32_t gpu = peek(q, cp::kReadIndexAddress);
        void* at = resolve(chipOf(q), gpu, 4, &committed_);
        if (at == nullptr) {
            fault(q, gpu, wb.offset, "read-index write-back");
            return;
        }
        StoreWord(at, wb.value);
    }

    bool runPacketOf(uint32_t q, bool onOwnThread) {
        uint32_t mode = peek(q, cp::kRingMode);
        uint32_t base = peek(q, cp::kRingBase);
        uint32_t control = peek(q, cp::kRingControl);
        if ((mode >> 28) == 0 || base == 0 || (control & 0x3F) == 0 || (control & 0x3F) > 26) return false;
        uint32_t size = RingDwords(control);
        uint32_t r = peek(q, cp::kReadIndex);
        uint32_t w = peek(q, cp::kWriteIndex);
        if (r == w) return false;
        if (r >= size || w >= size) {
            fault(q, base + 4ull * std::max(r, w), r, "ring index beyond the ring");
            return true;
        }
        uint32_t available = (w + size - r) % size;
        Fetch& fetch = ringFetch_[q];
        fetch.revalidate();
        bool incomplete = false;
        uint32_t n = runPacket(q, fetch, base, r, size, false, available, &incomplete);
        if (incomplete) {
            fault(q, base + 4ull * r, r, "ring packet runs past the write index");
            return true;
        }
        if (n == 0) return true;
        uint32_t next = (r + n) % size;
        poke(q, cp::kReadIndex, next);
        if (onOwnThread && pauseArmed_.load(std::memory_order_acquire)) {
            // Memory holds the read index of the packet before this one.
            flushWriteBack(q);
            releaseLog();
            pauseHere();
        }
        deferWriteBack(q, r, next);
        return true;
    }

    // ---- the DMA command fetcher ----
    bool dmaPending() const {
        return (peek(0, cp::kDmaEnable) & 0x80000000u) && peek(0, cp::kDmaReadIndex) != peek(0, cp::kDmaWriteIndex);
    }

    // A bad ring stops the fetcher (its enable bit drops) with a fault.
    void dmaFault(uint64_t gpu, uint32_t offset, const char* what) {
        poke(0, cp::kDmaEnable, 0);
        std::lock_guard<std::mutex> g(events_);
        faults_.push_back({0, gpu, offset, what});
    }

    // One register pair (or one skipped dword) of the DMA ring.
    bool runDmaOne() {
        if (!dmaPending()) return false;
        uint32_t size = 2u << (peek(0, cp::kDmaControl) & 0x1F);
        uint64_t base = peek(0, cp::kDmaBase);
        uint32_t r = peek(0, cp::kDmaReadIndex);
        uint32_t w = peek(0, cp::kDmaWriteIndex);
        if (r >= size || w >= size) {
            dmaFault(base + 4ull * std::max(r, w), r, "DMA ring index beyond the ring");
            return true;
        }
        Fetch& fetch = dmaFetch_;
        fetch.revalidate();
        uint32_t header = 0;
        if (!fetch.read(base + 4ull * r, &header)) {
            dmaFault(base + 4ull * r, r, "DMA ring fetch");
            return true;
        }
        uint32_t next = (r + 1) % size;
        if (header & 0x80000000u) {
            if (next == w) return false;  // the value is not written yet
            uint32_t value = 0;
            if (!fetch.read(base + 4ull * next, &value)) {
                dmaFault(base + 4ull * next, next, "DMA ring fetch");
                return true;
            }
            next = (next + 1) % size;
            uint32_t index = (header & 0xFFFF) / 4;
            if (index < kRegisterCount) board_.writeRegister(index, value, chipOf(0));
        }
        poke(0, cp::kDmaReadIndex, next);
        return true;
    }

    // A test's pause inside a packet, on the processor's own thread only.
    void pauseHere() {
        std::unique_lock<std::mutex> lk(pause_);
        if (!pauseArmed_) return;
        paused_ = true;
        pauseCv_.notify_all();
        pauseCv_.wait(lk, [&] { return !paused_ || stop_; });
        paused_ = false;
    }

    void run() {
        platform::BindThread(kSystemPid);
        for (;;) {
            if (stop_) return;
            if (held_) {
                std::unique_lock<std::mutex> lk(m_);
                cv_.wait(lk, [&] { return stop_ || !held_; });
                continue;
            }
            uint64_t seen = kicks_.load();
            bool any = false;
            {
                // A hold() that came in before the lock waits for nothing
                // more; one that comes in during the run waits for the packet
                // in progress only.
                std::lock_guard<std::mutex> g(run_);
                for (uint32_t n = 0; n < kPacketsPerRun && !held_ && !stop_; ++n) {
                    bool ran = false;
                    for (uint32_t c = 0; c < kMaxQueues && !held_; ++c) ran = runOne(c, true) || ran;
                    if (!held_) ran = runDmaOne() || ran;
                    if (!ran) break;
                    any = true;
                }
                endRun();
            }
            if (any || pollForKick(seen)) continue;
            std::unique_lock<std::mutex> lk(m_);
            sleeping_.store(true);
            if (kicks_.load() == seen && !stop_ && !held_)
                cv_.wait_for(lk, std::chrono::milliseconds(2), [&] { return stop_ || held_ || kicks_.load() != seen; });
            sleeping_.store(false);
        }
    }

    // True when a register write kicked the processor within the idle poll.
    bool pollForKick(uint64_t seen) const {
        auto until = std::chrono::steady_clock::now() + kIdlePoll;
        for (uint32_t i = 1;; ++i) {
            if (kicks_.load(std::memory_order_acquire) != seen || stop_ || held_) return true;
            __builtin_ia32_pause();
            if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
        }
    }

    Board& board_;
    uint32_t chips_ = 1;
    uint32_t* regs_[kMaxChips] = {};  // the board's register words of each chip
    Local local_[kMaxChips];
    uint32_t resyncIndex_[kMaxQueues] = {};

    // The flags are read without a lock; the mutex only pairs with the
    // condition variable the thread sleeps on.
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> held_{false};
    std::atomic<bool> stopped_[kMaxQueues] = {};
    std::atomic<bool> secondFetcher_{true};  // the default single chip has it

    // A producer's kick writes this line once per commit while the thread
    // polls it; on a line of its own it does not also take away the lock
    // and the flags the thread writes for every packet.
    alignas(64) std::atomic<uint64_t> kicks_{0};
    std::atomic<bool> sleeping_{false};

    alignas(64) std::mutex run_;  // one run of packets at a time, thread or step()
    // Raised while a run has packets of the queue whose read index is not in memory yet.
    std::atomic<bool> inPacket_[kMaxQueues] = {};
    // Used only under run_: the system pages the processor found committed,
    // the words of the packet being run at each level, and each queue's read
    // index still to be written back.
    mutable lowmem::CommittedCache committed_;
    std::vector<uint32_t> words_[2];
    struct WriteBack {
        bool due = false;
        uint32_t offset = 0;  // where the last packet run started
        uint32_t value = 0;
    };
    WriteBack writeBack_[kMaxQueues];
    Fetch ringFetch_[kMaxQueues];
    Fetch scratchFetch_[kMaxQueues];
    Fetch dmaFetch_;

    // A test's pause inside a packet (pauseInFetch).
    std::mutex pause_;
    std::condition_variable pauseCv_;
    std::atomic<bool> pauseArmed_{false};  // written under pause_; the thread looks without it
    bool paused_ = false;

    mutable std::mutex log_;
    std::unique_lock<std::mutex> runLog_{log_, std::defer_lock};  // the run's hold on log_, under run_
    std::vector<CpPacket> logSlots_;  // a ring once full: logCount_ live from logFirst_
    size_t logFirst_ = 0;
    size_t logCount_ = 0;
    uint64_t packetCount_ = 0;
    mutable std::mutex events_;  // faults and microcode writes
    std::vector<CpFault> faults_;
    Engine2dState engine2d_[4];
    std::vector<MicrocodeWrite> microcode_;

    std::thread thread_;
};

}  // namespace

std::unique_ptr<RegisterHooks> MakeCommandProcessor(Board& board) { return std::make_unique<Processor>(board); }

CommandProcessor* CommandProcessorOf(Board* board) {
    if (board == nullptr) return nullptr;
    return dynamic_cast<Processor*>(board->registerHooks());
}

CommandProcessor* CurrentCommandProcessor() { return CommandProcessorOf(CurrentBoard()); }

void* ResolveGpuAddress(Board* board, uint32_t chip, uint64_t gpuAddress, uint32_t length) {
    auto* p = board ? dynamic_cast<Processor*>(board->registerHooks()) : nullptr;
    return p ? p->resolve(chip, gpuAddress, length) : nullptr;
}

std::string DescribePacket(const CpPacket& p) {
    char line[160];
    uint32_t type = p.header >> 30;
    int n = std::snprintf(line, sizeof line, "q%u %s @%u ", p.queue, p.indirect ? "ib" : "ring", p.offset);
    std::string s(line, static_cast<size_t>(n));
    if (type == 2) return s + "filler";
    if (type == 3) {
        std::snprintf(line, sizeof line, "type3 op 0x%02X skip %u", (p.header >> 8) & 0xFF, p.length - 1);
        return s + line;
    }
    if (type == 1) {
        std::snprintf(line, sizeof line, "type1 reg 0x%X, 0x%X", p.header & 0x7FF, (p.header >> 11) & 0x7FF);
        s += line;
    } else {
        std::snprintf(line, sizeof line, "type0 reg 0x%X%s x%zu", p.header & 0x7FFF,
                      (p.header & 0x8000) ? " (one register)" : "", p.words.size());
        s += line;
    }
    s += ":";
    for (uint32_t w : p.words) {
        std::snprintf(line, sizeof line, " 0x%X", w);
        s += line;
    }
    return s;
}

}  // namespace platform::board
