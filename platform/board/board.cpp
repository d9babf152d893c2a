// The board's life, its memory, its clock and interrupt line, and the access
// doors by index and by aperture address.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/board/chip.h"
#include "platform/board/command_processor.h"
#include "platform/board/dma_engine.h"
#include "platform/board/edid_builder.h"
#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/core/shared_memory.h"
#include "platform/machine/machine.h"

namespace platform::board {
namespace {

// Only chip 0's frame-buffer address is fixed here; the second chip takes its own from the
// configuration, while the register addresses below are indexed by chip number.
constexpr uint64_t kFrameBufferPhysical[1] = {0xD0000000u};
constexpr uint64_t kRegisterPhysical[2] = {0xCFFF0000u, 0xCFFE0000u};
constexpr uint64_t kAgpPhysical = 0xE0000000u;
constexpr uint32_t kVgaPortFirst = 0x3B0;
constexpr uint32_t kVgaPortEnd = 0x3E0;

// Boards alive, for decoding aperture addresses on every register access
// without a lock. A process has one board, a test a few.
constexpr size_t kMaxBoards = 64;
// A null slot is free. The Board constructor fills one and the destructor clears it, so a slot can
// be reused by a later board.
std::atomic<Board*> gBoards[kMaxBoards];
// This mark only rises, so a scan below it can meet null slots left by boards that are gone and
// has to skip them.
std::atomic<size_t> gBoardSlotsUsed{0};  // slots below this were ever used

// Claims the first free slot by swapping null for the board, then raises the used mark to cover
// it: taking slot 2 while the mark is 1 moves the mark to 3. The inner loop ends early when
// another thread has already raised the mark far enough. The slot is filled before the mark moves,
// so a reader that sees the new mark also sees what was put in the slot.
void AddBoard(Board* b) {
    for (size_t i = 0; i < kMaxBoards; ++i) {
        // A failed exchange overwrites the expected value with the slot's occupant, so it has to
        // be null again for each slot.
        Board* none = nullptr;
        if (!gBoards[i].compare_exchange_strong(none, b)) continue;
        size_t used = gBoardSlotsUsed.load();
        while (used < i + 1 && !gBoardSlotsUsed.compare_exchange_weak(used, i + 1)) {
        }
        return;
    }
    std::abort();  // more boards alive than any machine or test builds
}

void DropBoard(Board* b) {
    for (auto& slot : gBoards) {
        // Reset for each slot for the same reason as in AddBoard; otherwise a failed exchange
        // would leave another board's pointer here and the next pass could clear the wrong slot.
        Board* mine = b;
        if (slot.compare_exchange_strong(mine, nullptr)) return;
    }
}

// Guards both gCurrent and gHookAdded.
std::mutex gCurrentLock;
std::unique_ptr<Board> gCurrent;
bool gHookAdded = false;

// Null means that either step failed; a reservation whose commit fails is given back first, so the
// caller has nothing to undo.
uint8_t* ReserveCommitted(size_t bytes, const char* tag) {
    void* p = lowmem::Reserve(bytes, lowmem::RegionKind::Board, tag, kSystemPid);
    if (!p) return nullptr;
    if (!lowmem::Commit(p, bytes)) {
        lowmem::Release(p);
        return nullptr;
    }
    return static_cast<uint8_t*>(p);
}

// Width 1 gives 0xFF and width 2 gives 0xFFFF. Four and above is a case of its own because
// shifting a 32-bit value by 32 is undefined.
uint32_t WidthMask(uint32_t width) { return width >= 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1); }

}  // namespace

// Zeroed memory matters: tags of filled slots start at 1, so a slot with tag 0 counts as not yet
// written. If the allocation fails, append drops its entries and snapshot returns an empty list.
AccessLog::AccessLog() : slots_(static_cast<Slot*>(std::calloc(kLimit, sizeof(Slot)))) {}

AccessLog::~AccessLog() { std::free(slots_); }

// next_ packs two numbers: the generation in the high 32 bits and the next slot in the low 32. The
// first test keeps a full log from counting on and carrying into the generation. The second is
// still needed, because other threads can take the last slots between the test and the claim.
void AccessLog::append(const RegisterAccess& a) {
    if (!slots_ || static_cast<uint32_t>(next_.load(std::memory_order_relaxed)) >= kLimit) return;
    uint64_t claim = next_.fetch_add(1, std::memory_order_acq_rel);
    auto i = static_cast<uint32_t>(claim);
    if (i >= kLimit) return;
    slots_[i].access = a;
    // The tag goes in last, with release order, so a reader that finds it also sees the finished
    // entry.
    __atomic_store_n(&slots_[i].tag, (claim >> 32) + 1, __ATOMIC_RELEASE);
}

// Returns the entries up to the first slot whose tag is not of the current generation, so a slot
// claimed but still being filled ends the list, even if later ones are complete. After one clear
// and three appends next_ is 0x1_00000003, which gives tag 2 and three slots to look at.
std::vector<RegisterAccess> AccessLog::snapshot() const {
    std::vector<RegisterAccess> out;
    uint64_t at = next_.load(std::memory_order_acquire);
    uint64_t tag = (at >> 32) + 1;
    // The low half can pass kLimit when several threads append to an almost full log, so it is
    // capped here; without slots the count is 0.
    uint32_t n = std::min(static_cast<uint32_t>(at), slots_ ? kLimit : 0);
    out.reserve(n);
    for (uint32_t i = 0; i < n && __atomic_load_n(&slots_[i].tag, __ATOMIC_ACQUIRE) == tag; ++i)
        out.push_back(slots_[i].access);
    return out;
}

// Starts a new generation at slot 0 in one exchange, for example 0x0_00000005 to 0x1_00000000. The
// slots are left as they are; their old tags no longer match, which is what hides them from
// snapshot.
void AccessLog::clear() {
    uint64_t at = next_.load(std::memory_order_relaxed);
    while (!next_.compare_exchange_weak(at, ((at >> 32) + 1) << 32, std::memory_order_acq_rel)) {
    }
}

// Failures do not stop the construction: they are gathered in `fine` and end up in ok_, which the
// creator has to check. The destructor tests each pointer, so a half-equipped board can still be
// destroyed.
Board::Board(const BoardConfig& config) : config_(config), s_(std::make_unique<State>()) {
    if (config_.romOverride) {
        rom_ = config_.romImage;
    } else {
        // Works on a copy, so config_.bios keeps what the caller gave. Connector items set by the
        // caller win over those derived from the outputs.
        BiosSpec bios = config_.bios;
        if (bios.connectorsFromOutputs && bios.connectorItems.empty()) {
            bios.connectorItems = ConnectorItemsFor(config_.outputsFitted);
            bios.hasConnectorTable = true;  // a board without outputs lists none
        }
        if (bios.tvFromOutputs && (config_.outputsFitted & 0x04)) bios.hasTvTable = true;
        rom_ = BuildBiosImage(bios).bytes;
    }
    uint32_t chips = config_.secondChip ? 2 : 1;
    // The size is settled here, before references into the vector are taken; the bounds checks
    // made without the lock in the methods below rely on it not changing.
    s_->chips.resize(chips);
    // A digital panel attached at power-on is seen by its transmitter's hot-plug sense.
    s_->hotPlug[0] = (config_.outputsAttached & kOutputDfp) != 0;
    s_->hotPlug[1] = (config_.outputsAttached & kOutputDfpx) != 0;
    s_->lidClosed = config_.lidClosed;
    bool fine = true;
    for (uint32_t i = 0; i < chips; ++i) {
        Chip& c = s_->chips[i];
        c.number = i;
        ChipPowerOn(c, config_, i == 1);
        c.fbBarBytes = i == 1 ? config_.secondChipFbBarBytes : config_.frameBufferBarBytes;
        c.fb = static_cast<uint8_t*>(shmem::Alloc(c.fbBarBytes, "board-fb", kSystemPid));
        // Reserved without the commit that ReserveCommitted makes: the range serves as an address
        // that DecodeRegisterAddress turns back into a chip and offset, while the register values
        // live in c.regs.
        c.registerAperture = lowmem::Reserve(kRegisterApertureBytes, lowmem::RegionKind::Board, "board-regs", kSystemPid);
        c.fbPhysical = i == 1 ? config_.secondChipFbPhysical : kFrameBufferPhysical[0];
        c.regPhysical = kRegisterPhysical[i];
        fine = fine && c.fb && c.registerAperture;
        // The windows cover the smaller of the aperture and the installed memory: 64 MB installed
        // behind a 128 MB aperture gives 64 MB.
        c.windows->setUp(c.fb, std::min(c.fbBarBytes, c.installed), c.tilingClass);
    }
    vga_ = ReserveCommitted(kVgaMemoryBytes, "board-vga");
    // At least 64 KB, so a 0x8000-byte image still gets a 0x10000-byte window; a larger image
    // widens it.
    romWindowBytes_ = std::max<uint32_t>(0x10000, static_cast<uint32_t>(rom_.size()));
    romWindow_ = ReserveCommitted(romWindowBytes_, "board-rom");
    if (romWindow_) std::memcpy(romWindow_, rom_.data(), rom_.size());
    if (config_.agpCapability && config_.agpApertureBytes)
        agp_ = static_cast<uint8_t*>(lowmem::Reserve(config_.agpApertureBytes, lowmem::RegionKind::Board, "board-agp", kSystemPid));
    // A missing AGP aperture counts as a failure only when the configuration asked for one with a
    // nonzero size.
    fine = fine && vga_ && romWindow_ && (agp_ || !config_.agpCapability || !config_.agpApertureBytes);
    BuildPciFunctions(*s_, config_, ioBase_);
    ok_ = fine;
    // Both helpers receive this board by reference, so they are made once its chips and memory are
    // set up. The register paths test them for null because accesses can come before this point.
    hooks_ = MakeCommandProcessor(*this);
    dma_ = std::make_unique<DmaEngine>(*this);
    // Comes last, so address decoding finds the board only after its apertures have been set.
    AddBoard(this);
}

// The order matters: the command processor and the DMA engine go first, while the board they refer
// to is still whole, and the board leaves the decoding table before its register apertures are
// released, so a later lookup cannot match a range that may already belong to something else.
Board::~Board() {
    hooks_.reset();
    dma_.reset();
    DropBoard(this);
    for (auto& c : s_->chips) {
        if (c.fb) shmem::Free(c.fb);
        if (c.registerAperture) lowmem::Release(c.registerAperture);
    }
    if (vga_) lowmem::Release(vga_);
    if (romWindow_) lowmem::Release(romWindow_);
    if (agp_) lowmem::Release(agp_);
}

VipHost* Board::vip(uint32_t chip) { return chip < s_->chips.size() ? s_->chips[chip].vip.get() : nullptr; }

uint32_t Board::chipCount() const { return static_cast<uint32_t>(s_->chips.size()); }

// The handler is copied under lineLock and called after the lock is dropped, so it may itself
// replace the line. Callers must not hold s_->lock either, since a handler that touches a locked
// register would wait for itself.
void Board::deliverInterrupt(bool fire) {
    if (!fire) return;
    InterruptLine line;
    {
        std::lock_guard<std::mutex> g(s_->lineLock);
        line = s_->line;
    }
    if (line) line();
}

uint32_t Board::readRegister(uint32_t index, uint32_t chip) { return readRegisterBytes(index * 4, 4, chip); }

void Board::writeRegister(uint32_t index, uint32_t value, uint32_t chip) { writeRegisterBytes(index * 4, value, 4, chip); }

// Plain registers go without the lock, so a driver and the command processor
// polling and kicking each other never wait for one another; the registers
// whose side effects span several words take the lock.
uint32_t Board::readRegisterBytes(uint32_t byteOffset, uint32_t width, uint32_t chip) {
    // An absent chip reads as all ones and the access is not logged.
    if (chip >= s_->chips.size()) return 0xFFFFFFFFu;
    Chip& c = s_->chips[chip];
    uint32_t index = byteOffset / 4;
    // The whole dword is read and the wanted bytes are cut out at the end: offset 0x0E with width
    // 1 gives index 3 and shift 16, so bits 16 to 23 are returned.
    uint32_t shift = 8 * (byteOffset & 3);
    uint32_t v;
    if (VipHost::Owns(byteOffset)) {
        v = c.vip->read(c.regs.data(), byteOffset, width);
        // The flag spares the lock on VIP reads as long as no register of this chip has forced or
        // blinking bits.
        if (__atomic_load_n(&c.anyForced, __ATOMIC_ACQUIRE)) {
            std::lock_guard<std::mutex> g(s_->lock);
            v = ChipBlink(c, index, ChipForced(c, index, v));
        }
    } else if (ChipNeedsLock(c, index, false)) {
        // ChipBlink gets the value ChipForced returns, so blinking is applied on top of forcing.
        // The branch below without the lock applies neither.
        std::lock_guard<std::mutex> g(s_->lock);
        v = ChipBlink(c, index, ChipForced(c, index, ChipRead(*s_, c, index)));
    } else {
        v = ChipRead(*s_, c, index);
    }
    // The command processor may replace the value. It sees the full dword, and the log records its
    // answer, before the bytes are cut out for narrow reads.
    if (hooks_ && index < kRegisterCount) v = hooks_->onRead(chip, index, v, c.regs.data());
    s_->log.append({chip, index, v, false});
    return (v >> shift) & WidthMask(width);
}

void Board::writeRegisterBytes(uint32_t byteOffset, uint32_t value, uint32_t width, uint32_t chip) {
    if (chip >= s_->chips.size()) return;
    Chip& c = s_->chips[chip];
    uint32_t index = byteOffset / 4;
    // Moves the value into its byte lanes: 0xAB written to offset 6 with width 1 gives index 1,
    // shift 16, mask 0x00FF0000 and v 0x00AB0000.
    uint32_t shift = 8 * (byteOffset & 3);
    uint32_t mask = WidthMask(width) << shift;
    uint32_t v = (value << shift) & mask;
    // Logged before the write takes effect, so it stands ahead of accesses that the interrupt
    // handler or the hooks make in response. The entry holds only the written lanes, not the
    // merged register.
    s_->log.append({chip, index, v, true});
    bool fire;
    {
        // The lock is taken only if ChipNeedsLock asks for it, and this block ends before the
        // interrupt and the hooks run, so they can access registers without blocking on it.
        std::unique_lock<std::mutex> g(s_->lock, std::defer_lock);
        if (ChipNeedsLock(c, index, true)) g.lock();
        if (VipHost::Owns(byteOffset)) {
            c.vip->write(c.regs.data(), byteOffset, v, mask);
            fire = false;
        } else {
            fire = ChipWrite(*s_, c, index, v, mask);
        }
    }
    // The hooks get the register as it stands after the write, with the untouched bytes merged in,
    // rather than the value written. An index past the register file gives 0.
    uint32_t stored = index < kRegisterCount ? RegLoad(c.regs[index]) : 0;
    deliverInterrupt(fire);
    if (hooks_) hooks_->onWrite(chip, index, stored);
    if (dma_) dma_->onWrite(chip, index, stored);
}

// The index wraps to 64 entries, so 0x41 reads entry 1; an absent chip gives 0.
uint32_t Board::pll(uint32_t index, uint32_t chip) const {
    std::lock_guard<std::mutex> g(s_->lock);
    return chip < s_->chips.size() ? s_->chips[chip].pll[index & 0x3F] : 0;
}

uint32_t Board::mc(uint32_t index, uint32_t chip) const {
    std::lock_guard<std::mutex> g(s_->lock);
    return chip < s_->chips.size() ? s_->chips[chip].mc[index & 0xFF] : 0;
}

// Changes the stored value directly, without a log entry, a hook call or an interrupt.
void Board::setPll(uint32_t index, uint32_t value, uint32_t chip) {
    std::lock_guard<std::mutex> g(s_->lock);
    if (chip < s_->chips.size()) s_->chips[chip].pll[index & 0x3F] = value;
}

void Board::holdPllUpdate(bool hold, uint32_t chip) {
    std::lock_guard<std::mutex> g(s_->lock);
    if (chip < s_->chips.size()) s_->chips[chip].pllUpdateHeld = hold;
}

uint32_t Board::lutEntry(uint32_t table, uint32_t index, uint32_t chip) const {
    std::lock_guard<std::mutex> g(s_->lock);
    return chip < s_->chips.size() ? s_->chips[chip].lut[table & 1][index & 0xFF] : 0;
}

bool Board::lutLoaded(uint32_t table, uint32_t chip) const {
    std::lock_guard<std::mutex> g(s_->lock);
    return chip < s_->chips.size() && s_->chips[chip].lutLoaded[table & 1];
}

void Board::setMc(uint32_t index, uint32_t value, uint32_t chip) {
    std::lock_guard<std::mutex> g(s_->lock);
    if (chip < s_->chips.size()) s_->chips[chip].mc[index & 0xFF] = value;
}

// Returns the raw stored value: no log entry, no hook, and no forced or blinking bits, so it can
// differ from what readRegister gives.
uint32_t Board::peekRegister(uint32_t index, uint32_t chip) const {
    if (chip >= s_->chips.size() || index >= kRegisterCount) return 0;
    return RegLoad(s_->chips[chip].regs[index]);
}

// Stores without the side effects of writeRegister: nothing is logged, no interrupt fires and
// neither the command processor nor the DMA engine is told.
void Board::pokeRegister(uint32_t index, uint32_t value, uint32_t chip) {
    if (chip < s_->chips.size() && index < kRegisterCount) RegStore(s_->chips[chip].regs[index], value);
}

// The pointer refers to the board's own storage and ends with the board; accesses through it
// bypass the log and the hooks.
uint32_t* Board::registerFile(uint32_t chip) {
    return chip < s_->chips.size() ? s_->chips[chip].regs.data() : nullptr;
}

// Two zero masks remove the entry for this register; other masks replace the earlier pair instead
// of adding to it.
void Board::forceBits(uint32_t index, uint32_t clearMask, uint32_t setMask, uint32_t chip) {
    std::lock_guard<std::mutex> g(s_->lock);
    if (chip >= s_->chips.size()) return;
    Chip& c = s_->chips[chip];
    if (!clearMask && !setMask) {
        c.forced.erase(index);
    } else {
        __atomic_store_n(&c.anyForced, true, __ATOMIC_RELEASE);
        c.forced[index] = {clearMask, setMask};
    }
    // anyForced is shared with blinkBits, so it may drop only when both maps are empty; clearing
    // it sooner would make VIP reads skip the bits still in force.
    if (c.forced.empty() && c.blinking.empty()) __atomic_store_n(&c.anyForced, false, __ATOMIC_RELEASE);
}

// An empty mask, or both read counts at zero, removes the entry. Setting it again replaces it and
// starts its last field from 0.
void Board::blinkBits(uint32_t index, uint32_t mask, uint32_t setReads, uint32_t clearReads, uint32_t chip) {
    std::lock_guard<std::mutex> g(s_->lock);
    if (chip >= s_->chips.size()) return;
    Chip& c = s_->chips[chip];
    if (!mask || setReads + clearReads == 0) {
        c.blinking.erase(index);
    } else {
        __atomic_store_n(&c.anyForced, true, __ATOMIC_RELEASE);
        c.blinking[index] = {mask, setReads, clearReads, 0};
    }
    if (c.forced.empty() && c.blinking.empty()) __atomic_store_n(&c.anyForced, false, __ATOMIC_RELEASE);
}

std::vector<RegisterAccess> Board::accessLog() const { return s_->log.snapshot(); }

std::vector<RegisterAccess> Board::writeLog() const {
    std::vector<RegisterAccess> out;
    for (const auto& a : s_->log.snapshot())
        if (a.write) out.push_back(a);
    return out;
}

// The values are the written lanes in place, so a byte write of 0xAB to offset 6 appears under
// index 1 as 0x00AB0000.
std::vector<uint32_t> Board::writesTo(uint32_t index, uint32_t chip) const {
    std::vector<uint32_t> out;
    for (const auto& a : s_->log.snapshot())
        if (a.write && a.index == index && a.chip == chip) out.push_back(a.value);
    return out;
}

void Board::clearLog() { s_->log.clear(); }

std::vector<std::vector<uint8_t>> Board::i2cLog(uint32_t chip) const {
    std::lock_guard<std::mutex> g(s_->lock);
    // Returned by value: the copy is finished before the guard lets go, so the caller can read it
    // while the board runs on.
    return chip < s_->chips.size() ? s_->chips[chip].i2cLog : std::vector<std::vector<uint8_t>>{};
}

std::vector<I2cLineSample> Board::i2cLineLog(uint32_t chip) const {
    std::lock_guard<std::mutex> g(s_->lock);
    return chip < s_->chips.size() ? s_->chips[chip].multimedia.lines.log() : std::vector<I2cLineSample>{};
}

// An absent chip and an address where no slave answers both give an empty list.
std::vector<uint8_t> Board::i2cSlaveRegisters(uint8_t address, uint32_t chip) const {
    std::lock_guard<std::mutex> g(s_->lock);
    if (chip >= s_->chips.size()) return {};
    const I2cSlave* slave = s_->chips[chip].multimedia.bus.slave(address);
    return slave ? slave->registers : std::vector<uint8_t>{};
}

void Board::holdI2cEngine(bool hold, uint32_t chip) {
    std::lock_guard<std::mutex> g(s_->lock);
    if (chip < s_->chips.size()) s_->chips[chip].multimedia.engineHeld = hold;
}

// Ports count from 1, so port 2 is ddc[1]; port 0 and those above kDdcPortCount give an empty
// list.
std::vector<DdcEvent> Board::ddcLog(uint32_t port, uint32_t chip) const {
    std::lock_guard<std::mutex> g(s_->lock);
    if (chip >= s_->chips.size() || port < 1 || port > kDdcPortCount) return {};
    return s_->chips[chip].ddc[port - 1].log();
}

void Board::clearDdcLog(uint32_t chip) {
    std::lock_guard<std::mutex> g(s_->lock);
    if (chip < s_->chips.size())
        for (DdcBus& bus : s_->chips[chip].ddc) bus.clearLog();
}

void Board::holdDdcLines(uint32_t port, bool data, bool clock, uint32_t chip) {
    std::lock_guard<std::mutex> g(s_->lock);
    if (chip < s_->chips.size() && port >= 1 && port <= kDdcPortCount) s_->chips[chip].ddc[port - 1].hold(data, clock);
}

uint32_t Board::readPort(uint32_t port, uint32_t width) {
    // Ports in the I/O range map straight onto register byte offsets. They are passed on before
    // the lock below is taken, because readRegisterBytes may take the same non-recursive lock.
    if (port >= ioBase_ && port < ioBase_ + kIoPortCount)
        return readRegisterBytes(port - ioBase_, width);
    std::lock_guard<std::mutex> g(s_->lock);
    uint32_t v = 0;
    // The value is gathered byte by byte, and bytes outside the VGA range read as 0xFF: a 2-byte
    // read at 0x3DF has the stored port in its low byte and 0xFF in its high byte.
    for (uint32_t i = 0; i < width && i < 4; ++i) {
        uint32_t p = port + i;
        uint32_t b = (p >= kVgaPortFirst && p < kVgaPortEnd) ? s_->vgaPorts[p - kVgaPortFirst] : 0xFF;
        v |= b << (8 * i);
    }
    return v;
}

void Board::writePort(uint32_t port, uint32_t value, uint32_t width) {
    if (port >= ioBase_ && port < ioBase_ + kIoPortCount) {
        writeRegisterBytes(port - ioBase_, value, width);
        return;
    }
    std::lock_guard<std::mutex> g(s_->lock);
    // Each byte goes to its own port, lowest first; those outside the VGA range are dropped.
    for (uint32_t i = 0; i < width && i < 4; ++i) {
        uint32_t p = port + i;
        if (p >= kVgaPortFirst && p < kVgaPortEnd) s_->vgaPorts[p - kVgaPortFirst] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The list is rebuilt on each call. Port ranges carry a null base, because they are reached
// through readPort and writePort and not through memory.
std::vector<BoardRange> Board::ranges() const {
    std::vector<BoardRange> out;
    for (const auto& c : s_->chips) {
        out.push_back({RangeKind::FrameBuffer, c.number, c.fbPhysical, c.fbBarBytes, false, c.fb});
        out.push_back({RangeKind::Registers, c.number, c.regPhysical, kRegisterApertureBytes, false, c.registerAperture});
    }
    out.push_back({RangeKind::Io, 0, ioBase_, kIoPortCount, true, nullptr});
    out.push_back({RangeKind::VgaMemory, 0, kVgaMemoryPhysical, kVgaMemoryBytes, false, vga_});
    out.push_back({RangeKind::VgaPorts, 0, kVgaPortFirst, kVgaPortEnd - kVgaPortFirst, true, nullptr});
    // This range and the next share one block of memory, so both addresses show the same ROM
    // bytes.
    out.push_back({RangeKind::LegacyRom, 0, kLegacyRomPhysical, romWindowBytes_, false, romWindow_});
    out.push_back({RangeKind::Rom, 0, 0xCFE00000u, romWindowBytes_, false, romWindow_});
    if (agp_) out.push_back({RangeKind::AgpAperture, 0, kAgpPhysical, config_.agpApertureBytes, false, agp_});
    return out;
}

// The whole span has to lie in one range of the right space: 0x100 past the start of the frame
// buffer gives its base plus 0x100, but a span that runs over the end gives null. For a port range
// the result is null too, yet `kind` has been set; without a match `kind` is left alone.
void* Board::translate(uint64_t physical, uint32_t length, bool io, RangeKind* kind) {
    for (const auto& r : ranges()) {
        if (r.io != io || physical < r.physical || physical + length > r.physical + r.length) continue;
        if (kind) *kind = r.kind;
        if (!r.virtualBase) return nullptr;
        return static_cast<uint8_t*>(r.virtualBase) + (physical - r.physical);
    }
    return nullptr;
}

uint8_t* Board::frameBuffer(uint32_t chip) { return chip < s_->chips.size() ? s_->chips[chip].fb : nullptr; }

SurfaceWindows* Board::surfaceWindows(uint32_t chip) {
    return chip < s_->chips.size() ? s_->chips[chip].windows.get() : nullptr;
}

void* Board::registerAperture(uint32_t chip) {
    return chip < s_->chips.size() ? s_->chips[chip].registerAperture : nullptr;
}

uint32_t Board::installedBytes(uint32_t chip) const {
    return chip < s_->chips.size() ? s_->chips[chip].installed : 0;
}

void Board::setInterruptLine(InterruptLine line) {
    std::lock_guard<std::mutex> g(s_->lineLock);
    s_->line = std::move(line);
}

// ChipRaiseStatus decides whether the line fires; this method holds no lock while the handler
// runs.
void Board::raiseStatus(uint32_t bits, uint32_t chip) {
    if (chip >= s_->chips.size()) return;
    deliverInterrupt(ChipRaiseStatus(s_->chips[chip], bits));
}

void Board::raiseStatus1(uint32_t bits, uint32_t chip) {
    if (chip >= s_->chips.size()) return;
    deliverInterrupt(ChipRaiseStatus(s_->chips[chip], bits, 1));
}

bool Board::interruptPending(uint32_t chip) const {
    return chip < s_->chips.size() && ChipInterruptPending(s_->chips[chip]);
}

// False selects the sense that the constructor sets from the DFP, true the one it sets from the
// DFPx.
void Board::setHotPlug(bool gpioSense, bool present) {
    std::lock_guard<std::mutex> g(s_->lock);
    s_->hotPlug[gpioSense ? 1 : 0] = present;
}

// Only records the state; refreshLid is what copies it into the lid register of each chip.
void Board::setLid(bool closed) {
    std::lock_guard<std::mutex> g(s_->lock);
    s_->lidClosed = closed;
}

void Board::refreshLid() {
    std::lock_guard<std::mutex> g(s_->lock);
    for (Chip& c : s_->chips) RegMerge(c.regs[kLidRegister], s_->lidClosed ? kLidClosedBit : 0, kLidClosedBit);
}

void Board::setEngineBusy(bool busy) { s_->engineBusy.store(busy, std::memory_order_release); }

void Board::advance(uint64_t microseconds) {
    uint64_t now;
    {
        std::lock_guard<std::mutex> g(s_->lock);
        now = s_->now += microseconds;
    }
    // Runs after the lock is dropped, so the engine can use register methods that take it. It is
    // given the new absolute time, not the step.
    if (dma_) dma_->run(now);
}

uint64_t Board::now() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->now;
}

// A new machine drops the board; the caller holds gCurrentLock.
static void EnsureMachineHook() {
    if (gHookAdded) return;
    gHookAdded = true;
    // RemoveBoard takes gCurrentLock itself, so this hook must not run on a thread that already
    // holds it.
    AddMachineInitHook([](const MachineConfig&) { RemoveBoard(); });
}

// Changes only the configuration, so it has to run before the Board is constructed, which is when
// the ROM image is built from it.
void FitMultimedia(BoardConfig& config) {
    BiosSpec& b = config.bios;
    // The hardware table sits where the information block was: its byte 2
    // is read there as the information flags, so it keeps the profile's.
    b.hasHardwareTable = true;
    // The flags are copied at this moment; a later change to infoFlags would not reach the table.
    b.hardwareTable = {0x02, 0x34, b.infoFlags, 0x02};  // I2C engine, -, flags, VIP bus
    b.hasMultimediaTable = true;
    b.multimediaTable = {0x06, 0x18, 0x06, 0x80, 0x29, 0x66, 0x02, 0x01, 0x00, 0x06, 0x00, 0x07};
    b.hasReferenceClock = true;
    config.vip.devices[0] = kVipDecoder;
    I2cSlave decoder;
    decoder.address = kMultimediaDecoderI2c;
    decoder.registers[0] = 0x4D;  // its identification byte
    config.multimediaI2c.slaves.push_back(decoder);
}

// The board is built on the first call, under the lock, so callers arriving together share one. A
// failure returns null and stores nothing, so the next call tries again. gCurrent keeps ownership,
// and the pointer ends with InstallBoard, RemoveBoard or a new machine.
Board* CurrentBoard() {
    std::lock_guard<std::mutex> g(gCurrentLock);
    EnsureMachineHook();
    if (!gCurrent) {
        BoardConfig config;
        if (!ProfileByName(Machine().board, &config)) return nullptr;
        const MachineConfig& m = Machine();
        if (m.tvConnectors) {
            config.tvConnectors = m.tvConnectors;
            config.outputsAttached |= 0x04;
        }
        // The Off mask is applied last and wins: fitted 0x01 with On 0x10 and Off 0x01 gives 0x10.
        // The attached outputs below follow the same rule.
        config.outputsFitted = (config.outputsFitted | m.outputsFittedOn) & ~m.outputsFittedOff;
        config.outputsAttached = (config.outputsAttached | m.outputsAttachedOn) & ~m.outputsAttachedOff;
        config.lidClosed = m.lidClosed;
        if (m.multimedia) FitMultimedia(config);
        // A display taken away takes its identification with it (the DFP on
        // DDC port 1, the CRT on port 2); one attached to the second
        // connector brings its own (the second CRT on port 3, the external
        // DFP on port 4, as the connector table wires them).
        if (m.outputsAttachedOff & kOutputDfp) config.ddc.port[0] = DdcMonitor{};
        if (m.outputsAttachedOff & 0x01) config.ddc.port[1] = DdcMonitor{};
        // On comes before Off for this port and for the external one, so a display named in both
        // ends up without identification, in step with the masks above.
        if (m.outputsAttachedOn & 0x10) config.ddc.port[2].eepromA0 = AnalogMonitorEdid();
        if (m.outputsAttachedOff & 0x10) config.ddc.port[2] = DdcMonitor{};
        if (m.outputsAttachedOn & kOutputDfpx) config.ddc.port[3].eepromA0 = DigitalPanelEdid();
        if (m.outputsAttachedOff & kOutputDfpx) config.ddc.port[3] = DdcMonitor{};
        auto b = std::make_unique<Board>(config);
        if (!b->ok()) return nullptr;
        gCurrent = std::move(b);
    }
    return gCurrent.get();
}

Board* InstallBoard(const BoardConfig& config) {
    std::lock_guard<std::mutex> g(gCurrentLock);
    EnsureMachineHook();
    // The old board goes before the new one is built, so its memory and address ranges are free
    // for reuse. If the new one fails, no board is installed and the next CurrentBoard call builds
    // one from the machine's profile.
    gCurrent.reset();
    auto b = std::make_unique<Board>(config);
    if (!b->ok()) return nullptr;
    gCurrent = std::move(b);
    return gCurrent.get();
}

void RemoveBoard() {
    // Declared outside the locked block so that the board is destroyed after gCurrentLock is
    // released; its teardown then does not hold up, or wait on, users of that lock.
    std::unique_ptr<Board> old;
    {
        std::lock_guard<std::mutex> g(gCurrentLock);
        old = std::move(gCurrent);
    }
}

// Searches the registered boards for the aperture holding the address; an address 0x0E past a
// chip's base gives byte offset 0x0E. Each output pointer may be null, and none is written when
// nothing matches.
bool DecodeRegisterAddress(const volatile void* address, Board** board, uint32_t* chip, uint32_t* byteOffset) {
    auto a = reinterpret_cast<uintptr_t>(address);
    size_t used = gBoardSlotsUsed.load(std::memory_order_acquire);
    for (size_t i = 0; i < used; ++i) {
        Board* b = gBoards[i].load(std::memory_order_acquire);
        if (!b) continue;
        for (uint32_t c = 0; c < b->chipCount(); ++c) {
            auto base = reinterpret_cast<uintptr_t>(b->registerAperture(c));
            // The null test keeps a chip whose reservation failed from claiming low addresses.
            if (base && a >= base && a < base + kRegisterApertureBytes) {
                if (board) *board = b;
                if (chip) *chip = c;
                if (byteOffset) *byteOffset = static_cast<uint32_t>(a - base);
                return true;
            }
        }
    }
    return false;
}

uint32_t ReadRegisterAt(const volatile void* address, uint32_t width) {
    Board* b;
    uint32_t chip, off;
    // An address outside the apertures reads as all ones at the given width, 0xFFFF for two bytes;
    // WriteRegisterAt drops such writes.
    if (!DecodeRegisterAddress(address, &b, &chip, &off)) return WidthMask(width);
    return b->readRegisterBytes(off, width, chip);
}

void WriteRegisterAt(volatile void* address, uint32_t value, uint32_t width) {
    Board* b;
    uint32_t chip, off;
    if (DecodeRegisterAddress(address, &b, &chip, &off)) b->writeRegisterBytes(off, value, width, chip);
}

}  // namespace platform::board

using platform::board::Board;

// These plain functions accept a null board: reads then give all ones and writes do nothing.
uint32_t BoardReadRegister(Board* board, uint32_t index) { return board ? board->readRegister(index) : 0xFFFFFFFFu; }
void BoardWriteRegister(Board* board, uint32_t index, uint32_t value) {
    if (board) board->writeRegister(index, value);
}
uint8_t BoardReadRegisterUchar(Board* board, uint32_t byteOffset) {
    return board ? static_cast<uint8_t>(board->readRegisterBytes(byteOffset, 1)) : 0xFF;
}
void BoardWriteRegisterUchar(Board* board, uint32_t byteOffset, uint8_t value) {
    if (board) board->writeRegisterBytes(byteOffset, value, 1);
}
uint32_t BoardReadPort(Board* board, uint32_t port, uint32_t width) {
    // Without a board all 32 bits are set whatever the width, whereas readPort fills only the
    // bytes asked for.
    return board ? board->readPort(port, width) : 0xFFFFFFFFu;
}
void BoardWritePort(Board* board, uint32_t port, uint32_t value, uint32_t width) {
    if (board) board->writePort(port, value, width);
}
