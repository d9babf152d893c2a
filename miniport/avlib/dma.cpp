// The bus-master DMA engine: request checks, the per-channel queues, the
// descriptor tables built page by page, starting a channel, completion and
// cancellation, and where the tables live.
#include "miniport/avlib/dma.h"

#include <algorithm>
#include <cstring>

#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"

using namespace avlib;

namespace {

// The engine takes 32-bit physical addresses, so a page at or above this limit can't be written
// into a descriptor and its request is refused.
constexpr uint64_t k4GiB = uint64_t{1} << 32;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kMaxLine = 4096;
// BuildAndStart takes a local address below this as an offset into video memory, and one at or
// above it as a linear address to translate.
constexpr uintptr_t kLocalOffsetLimit = 0x10000000;
constexpr uint32_t kMemcpyBMBytes = 64;
constexpr uint32_t kRegBusMasterControl = 0x30;
constexpr uint32_t kBusMasterDisable = 0x40;
constexpr uint32_t kRegReadIndex = 0x710, kRegWriteIndex = 0x714, kRegEngineStatus = 0xE40;
constexpr uint32_t kRegGuiDmaStatus = 0x790, kRegVideoDmaStatus = 0x7B0;
constexpr uint32_t kGuiDmaIdle = 2, kVideoDmaIdle = 8;
constexpr uint32_t kRegChipIdMirror = 0xF00;
constexpr uint32_t kQuietRestartReads = 1000;
// Waits on the chip: polls 10 µs apart for at most 100 ms of machine time.
constexpr uint32_t kPollMicroseconds = 10;
constexpr uint32_t kWaitPolls = 100000 / kPollMicroseconds;

constexpr uint32_t kVideoSource = 0x8, kGuiSource = 0x20000200;
constexpr uint32_t kFifoSourceGroup = 0x20000000;

// The request kinds: channel, descriptor kind, FIFO data port and the
// direction written into the descriptors.
struct KindRow {
    // A single bit from the request. Submit also tests it against the mask of allowed kinds, so a
    // value with two bits set matches no row.
    uint32_t kind;
    uint32_t channel;
    // Unique across the rows. It travels inside the request id, and BuildAndStart uses it to find
    // the direction again without the original request.
    uint32_t descriptorKind;
    uint32_t fifoPort;
    uint32_t direction;
};
// Kind 512, for example, runs on channel 3 with descriptor kind 10 and data port 0xC08. Kind 8192
// shares that channel and port but carries the other direction bit and descriptor kind 14.
constexpr KindRow kKinds[] = {
    {kDmaToLocal, 0, 0, 0, 0},
    {kDmaFromLocal, 0, 1, 0, 0},
    {128, 1, 8, 0xC00, 0x4000000},
    {256, 2, 9, 0xC04, 0x4000000},
    {512, 3, 10, 0xC08, 0x4000000},
    {1024, 4, 11, 0xC0C, 0x4000000},
    {2048, 1, 12, 0xC00, 0x8000000},
    {4096, 2, 13, 0xC04, 0x8000000},
    {8192, 3, 14, 0xC08, 0x8000000},
    {16384, 4, 15, 0xC0C, 0x8000000},
};

const KindRow* FindKind(uint32_t kind) {
    for (const KindRow& row : kKinds)
        if (row.kind == kind) return &row;
    return nullptr;
}

bool FifoRead(uint32_t kind) { return kind >= 128 && kind <= 1024; }
bool FifoDescriptorKind(uint32_t descriptorKind) { return descriptorKind >= 8; }

// Load and Store pair up as acquire and release: a field written before a Store is visible to
// whoever Loads the new value. State and flag words are therefore stored after the fields they
// announce.
uint32_t Load(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }
void Store(uint32_t& word, uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELEASE); }
// Succeeds for one caller when several compete for the same word. `from` is a local copy, so the
// value that a failed exchange writes back is lost and the caller must Load again if it needs it.
bool Claim(uint32_t& word, uint32_t from, uint32_t to) {
    return __atomic_compare_exchange_n(&word, &from, to, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

bool UseGui(const AVLibContext* ctx) { return ctx->options.useGuiForVidDma != 0; }

// Must stay the inverse of SourceChannels, or completions reach the wrong channel. Channel 3 gives
// 0x20000000 | 4 = 0x20000004.
uint32_t ChannelSource(const AVLibContext* ctx, uint32_t channel) {
    if (channel == 0) return UseGui(ctx) ? kGuiSource : kVideoSource;
    return kFifoSourceGroup | (1u << (channel - 1));
}

// Writing a table's physical address to this register is what starts the channel. Channel 3 gives
// 0xA20 + 0x20 = 0xA40.
uint32_t ChannelRegister(const AVLibContext* ctx, uint32_t channel) {
    if (channel == 0) return UseGui(ctx) ? 0x780 : 0x7A0;
    return 0xA20 + 0x10 * (channel - 1);
}

// The channels a completion source stands for, as a mask.
uint32_t SourceChannels(const AVLibContext* ctx, uint32_t source) {
    // Channel 0 runs on one of two engines, chosen by the option. The source of the engine not
    // chosen stands for no channel.
    if (source == kVideoSource) return UseGui(ctx) ? 0 : 1;
    if (source == kGuiSource) return UseGui(ctx) ? 1 : 0;
    uint32_t mask = 0;
    // The match is exact, so a source word with two FIFO bits set yields an empty mask.
    for (uint32_t c = 1; c < kAvDmaChannels; ++c)
        if (source == (kFifoSourceGroup | (1u << (c - 1)))) mask |= 1u << c;
    return mask;
}

uint64_t Physical(const void* p) { return static_cast<uint64_t>(MmGetPhysicalAddress(const_cast<void*>(p)).QuadPart); }

// Sequence << 8 | descriptor kind << 4 | channel; the 24-bit sequence runs
// from 0x544F and comes back there when its low 24 bits reach 0.
uint32_t NewId(AvDmaState& dma, uint32_t descriptorKind, uint32_t channel) {
    uint32_t seq = Load(dma.sequence), next;
    do {
        // `next` is only what the counter moves on to; the id takes the value from before the
        // step. The first descriptor kind 1 request on channel 0 thus gets 0x544F << 8 | 1 << 4 |
        // 0 = 0x544F10. Skipping sequence 0 keeps an id from being 0, which marks a free slot or
        // table.
        next = (seq + 1) & 0xFFFFFF;
        if (next == 0) next = kAvDmaFirstSequence;
    } while (!__atomic_compare_exchange_n(&dma.sequence, &seq, next, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    return (seq & 0xFFFFFF) << 8 | descriptorKind << 4 | channel;
}

// The linear system side of a queued request: the mapped list, or the address.
uint8_t* SystemBase(void* mdl, uintptr_t system) {
    // The zero BugCheckOnFailure argument makes a failed mapping return null instead of stopping
    // the machine, so callers must be ready for null. BuildAndStart refuses the request in that
    // case.
    if (mdl) return static_cast<uint8_t*>(MmMapLockedPagesSpecifyCache(static_cast<PMDL>(mdl), KernelMode, MmCached,
                                                                        nullptr, 0, 0));
    return reinterpret_cast<uint8_t*>(system);
}

// Every page the system side touches lies below 4 GiB.
bool SystemBelow4GiB(const uint8_t* base, uint32_t byteCount, uint32_t flags, uint32_t width, uint32_t pitch) {
    // Nothing to check here. A null base passes this test and is refused later by BuildAndStart.
    if (base == nullptr || byteCount == 0) return true;
    uint64_t extent = byteCount;
    // With a pitch the range has gaps, so it reaches further than its byte count. 1500 bytes in
    // 720-byte lines at a pitch of 1024 make 3 lines and an extent of 2 * 1024 + 720 = 2768 bytes;
    // a short last line counts as a full one.
    if ((flags & kDmaSystemLines) && width && pitch > width) {
        const uint64_t lines = (byteCount + width - 1) / width;
        extent = (lines - 1) * pitch + width;
    }
    const auto first = reinterpret_cast<uintptr_t>(base) & ~uintptr_t{kPage - 1};
    for (uintptr_t page = first; page < reinterpret_cast<uintptr_t>(base) + extent; page += kPage) {
        // The first page is looked up through the buffer's own start, not the rounded-down
        // address, which lies before the buffer.
        const uint8_t* at = page < reinterpret_cast<uintptr_t>(base) ? base : reinterpret_cast<const uint8_t*>(page);
        if (Physical(at) >= k4GiB) return false;
    }
    return true;
}

// The state goes to 0 last because StartOne claims a table by its state. Whoever wins the claim
// then finds the old routines and id already cleared. The descriptor and list pointers stay, as
// they belong to the table's place in memory and not to the request.
void FreeTable(AvDmaTable& t) {
    t.start = nullptr;
    t.completion = nullptr;
    t.userContext = nullptr;
    Store(t.id, 0);
    Store(t.state, 0);
}

// Clears the whole slot except its submission number, which stays until the next request
// overwrites it.
void FreeSlot(AvDmaSlot& s) {
    AvDmaSlot empty{};
    empty.number = s.number;
    s = empty;
}

// Free tables are skipped by their state. Callers rule out id 0 first, because a table just
// claimed is no longer free but still has id 0.
AvDmaTable* TableById(AvDmaState& dma, uint32_t id) {
    for (AvDmaTable& t : dma.tables)
        if (Load(t.state) != 0 && t.id == id) return &t;
    return nullptr;
}

// Needs the queued bit, so a slot that Submit is still filling isn't found, even once its id is
// written.
AvDmaSlot* QueuedSlotById(AvDmaState& dma, uint32_t id) {
    for (AvDmaChannel& c : dma.channels)
        for (AvDmaSlot& s : c.slots)
            if ((Load(s.flags) & kDmaQueued) && s.id == id) return &s;
    return nullptr;
}

// Polls until `done` holds, for at most 100 ms of machine time.
template <typename Done>
bool WaitFor(AVLibContext* ctx, Done done) {
    for (uint32_t i = 0; i < kWaitPolls; ++i) {
        if (done()) return true;
        AvDelay(ctx, kPollMicroseconds);
    }
    // One last look after the final delay, so a condition that came true during it still counts.
    return done();
}

// Waits for two things in turn: the read index has caught up with the write index, then the busy
// bit, bit 31, is clear. Each wait has its own limit, so a stuck chip can hold the caller for
// about 200 ms.
bool CommandProcessorIdle(AVLibContext* ctx) {
    return WaitFor(ctx, [&] { return AvReadRegister(ctx, kRegReadIndex) == AvReadRegister(ctx, kRegWriteIndex); }) &&
           WaitFor(ctx, [&] { return (AvReadRegister(ctx, kRegEngineStatus) & 0x80000000u) == 0; });
}

bool EnginesIdle(AVLibContext* ctx) {
    return WaitFor(ctx, [&] {
        return (AvReadRegister(ctx, kRegGuiDmaStatus) & 0x1F) == kGuiDmaIdle &&
               (AvReadRegister(ctx, kRegVideoDmaStatus) & 0x1F) == kVideoDmaIdle;
    });
}

// The CPU's copy of "EnableMemcpyBM": the whole count from video memory to
// the system side; the engine moves only the first bytes.
void CopyByProcessor(AVLibContext* ctx, uintptr_t local, uint8_t* system, uint32_t byteCount) {
    const auto base = reinterpret_cast<uintptr_t>(ctx->frameBuffer);
    uintptr_t offset;
    // `local` may be a linear address inside the mapped frame buffer or a plain offset. Both end
    // up as an offset below the size of local memory; anything else copies nothing.
    if (ctx->frameBuffer && local >= base && local - base < ctx->localMemorySize) offset = local - base;
    else if (local < ctx->localMemorySize) offset = local;
    else return;
    // Compares with the room left instead of adding offset and count, so a large count can't wrap
    // around and pass.
    if (ctx->frameBuffer == nullptr || byteCount > ctx->localMemorySize - offset) return;
    std::memcpy(system, ctx->frameBuffer + offset, byteCount);
}

enum StartResult { kNothingStarted, kTableStarted, kStartRefused };

// Builds the table of a request that left its slot and hands it to the
// chip. False when the request cannot run (the caller frees the table).
bool BuildAndStart(AVLibContext* ctx, AvDmaTable& t, const AvDmaSlot& slot) {
    AvDmaState& dma = ctx->dma;
    // The request id alone tells the channel and descriptor kind, which is why its low 8 bits must
    // keep NewId's layout. 0x544F10 gives channel 0 and descriptor kind 1.
    const uint32_t channel = t.id & 0xF, descriptorKind = (t.id >> 4) & 0xF;
    if (channel >= kAvDmaChannels || t.descriptors == nullptr || t.physicalList == nullptr) return false;
    AvDmaChannel& ch = dma.channels[channel];
    const uint32_t flags = slot.flags;
    uint8_t* system = SystemBase(slot.mdl, slot.system);
    if (system == nullptr) return false;
    const bool localLines = flags & kDmaLocalLines, systemLines = flags & kDmaSystemLines;
    const bool lines = localLines || systemLines;
    uint32_t lineLength = kMaxLine;
    if (lines) {
        // Either line flag needs a width from 1 up to the system pitch. Lines longer than 4096
        // bytes are turned away just below.
        if (slot.lineWidth == 0 || slot.lineWidth > slot.systemPitch) return false;
        lineLength = slot.lineWidth;
    }
    if (lineLength > kMaxLine) return false;

    int32_t entries;
    // System lines force the page-by-page walk even without its flag, because a range with gaps
    // can't be one piece. With local lines the entries are cut at line ends too, so that the fill
    // step can apply the local pitch.
    if ((flags & kDmaPageByPage) || systemLines) {
        entries = AvDmaListPages(system, slot.byteCount, lines ? lineLength : 0, systemLines ? slot.systemPitch : 0,
                                 t.physicalList, kAvDmaMaxListEntries);
    } else {
        // The caller vouches for one contiguous piece.
        const uint64_t page = Physical(system);
        // The count must fit in bits 0-19 of the control word, so one piece holds at most 0xFFFFF
        // bytes, and its end may not pass 4 GiB.
        if (page + slot.byteCount > k4GiB || slot.byteCount > kAvDmaCountMask) return false;
        t.physicalList[0] = {static_cast<uint32_t>(page), slot.byteCount};
        entries = 1;
    }
    // Covers both -1 from the page walk and an empty request, which yields no entries.
    if (entries <= 0) return false;
    // The end mark always has room: the walk stops at 999 entries and the list area holds 1,000.
    t.physicalList[entries] = {0, 0};

    uint64_t local = 0;
    // FIFO kinds get the page address in the local field instead, so their `local`, the data port,
    // isn't translated.
    if (!FifoDescriptorKind(descriptorKind)) {
        local = slot.local < kLocalOffsetLimit ? ctx->frameBufferPhysical + slot.local
                                               : Physical(reinterpret_cast<const void*>(slot.local));
        if (local >= k4GiB) return false;
    }
    const KindRow* row = nullptr;
    for (const KindRow& r : kKinds)
        if (r.descriptorKind == descriptorKind) row = &r;
    AvDmaFillDescriptors(t.descriptors, t.physicalList, entries, descriptorKind, local, row ? row->direction : 0,
                         localLines ? lineLength : 0, slot.localPitch);

    if (ctx->options.memcpyBM && channel == 0) {
        AvDmaDescriptor& first = t.descriptors[0];
        // Marking the first descriptor as last makes the engine stop after at most 64 bytes.
        // Overwriting the control word loses no direction bits, as both channel 0 kinds have
        // direction 0.
        first.control = std::min(kMemcpyBMBytes, first.control & kAvDmaCountMask) | kAvDmaLast;
        CopyByProcessor(ctx, slot.local, system, slot.byteCount);
    }

    // The disable bit is cleared before the table address is written, since the engine can't fetch
    // descriptors while bus mastering is off. The other bits of the register are kept.
    AvWriteRegister(ctx, kRegBusMasterControl, AvReadRegister(ctx, kRegBusMasterControl) & ~kBusMasterDisable);
    // From here on the channel belongs to this table. A later exit that starts nothing must store
    // 1 again, as the busy path below does, or the channel never takes another request.
    if (!Claim(ch.idle, 1, 0)) return false;
    const bool fix = ctx->options.bmFixOverride && channel == 0;
    if (fix && !CommandProcessorIdle(ctx)) {
        AVLibTrace("AVLib DMA: command processor busy, table not started");
        Store(ch.idle, 1);
        return false;
    }
    // Counted before the register write: a completion that arrives at once is ignored by
    // AvDmaSourceCompleted if the count is still 0.
    __atomic_add_fetch(&dma.outstanding, 1, __ATOMIC_ACQ_REL);
    // The chip may read the descriptors from this write on, so the table has to be complete by
    // now.
    AvWriteRegister(ctx, ChannelRegister(ctx, channel), static_cast<uint32_t>(t.descriptorsPhysical));
    // The start routine gets a pointer to this copy, so it can't change the table's own id.
    uint32_t id = t.id;
    // With no table in flight this one takes the place and its start routine runs. If another id
    // still holds the place, the routine also runs now, except with the quiet restart flag: then
    // FinishChannel calls it when this table moves up.
    if (Claim(ch.inFlight, 0, id)) {
        if (t.start) t.start(t.userContext, &id);
    } else if (t.start && !(flags & kDmaQuietRestart)) {
        t.start(t.userContext, &id);
    }
    if (fix && !EnginesIdle(ctx)) AVLibTrace("AVLib DMA: engine still busy after the start");
    return true;
}

// Moves the lowest queued slot of a free channel into a free table.
StartResult StartOne(AVLibContext* ctx, uint32_t channel) {
    AvDmaState& dma = ctx->dma;
    AvDmaChannel& ch = dma.channels[channel];
    if (Load(ch.idle) == 0) return kNothingStarted;
    AvDmaSlot* slot = nullptr;
    // The choice goes by slot position, not by submission number. Submit fills the lowest free
    // slot, so a new request in slot 0 goes before an older one waiting in slot 3.
    for (AvDmaSlot& s : ch.slots)
        if (Load(s.flags) & kDmaQueued) {
            slot = &s;
            break;
        }
    if (slot == nullptr) return kNothingStarted;
    AvDmaTable* table = nullptr;
    // Tables are shared by the channels. If none is free the request stays queued, and a later
    // StartChannels call tries again.
    for (AvDmaTable& t : dma.tables)
        if (Load(t.id) == 0 && Claim(t.state, 0, kDmaRunning)) {
            table = &t;
            break;
        }
    if (table == nullptr) return kNothingStarted;
    // The copy lets the slot be freed before the table is built, so a new request can already take
    // it.
    const AvDmaSlot request = *slot;
    table->id = request.id;
    table->start = request.start;
    table->completion = request.completion;
    table->userContext = request.userContext;
    // The slot's state bits are replaced by running, while the request's own flags, such as notify
    // and quiet restart, go along for FinishChannel to read.
    Store(table->state, (request.flags & ~kDmaStateBits) | kDmaRunning);
    // Freed only after the table carries the id. State and Cancel search slots first and tables
    // second, so they can find a request that moves between the two.
    FreeSlot(*slot);
    ++ch.started;
    if (BuildAndStart(ctx, *table, request)) return kTableStarted;
    // A request that cannot run leaves nothing behind: its table and the
    // channel are free again and the next queued request may go.
    FreeTable(*table);
    return kStartRefused;
}

// Starts what the channels in `mask` have queued. One start at a time: a
// caller that finds the guard taken leaves its channels to the holder.
void StartChannels(AVLibContext* ctx, uint32_t mask) {
    AvDmaState& dma = ctx->dma;
    while (mask) {
        // The guard is open at 1 and taken at 0. It is held while start routines run, so a routine
        // that submits another request doesn't recurse: its channel is noted in startAgain and
        // picked up by the loop below.
        if (!Claim(dma.startGuard, 1, 0)) {
            __atomic_or_fetch(&dma.startAgain, mask, __ATOMIC_ACQ_REL);
            return;
        }
        uint32_t again = 0;
        // A refused request has already left its slot, so trying the channel again reaches the
        // next one. Each refusal uses up one queued request, and the retries end when the queue is
        // empty or a table starts.
        for (uint32_t c = 0; c < kAvDmaChannels; ++c)
            if ((mask & (1u << c)) && StartOne(ctx, c) == kStartRefused) again |= 1u << c;
        Store(dma.startGuard, 1);
        mask = again | __atomic_exchange_n(&dma.startAgain, 0, __ATOMIC_ACQ_REL);
    }
}

// The running table of the channel whose sequence follows `id`'s, wrapping; 0 for none.
uint32_t NextRunning(AvDmaState& dma, uint32_t channel, uint32_t id) {
    uint32_t best = 0, bestDistance = 0;
    for (AvDmaTable& t : dma.tables) {
        if (!(Load(t.state) & kDmaRunning) || (t.id & 0xF) != channel || t.id == id) continue;
        // The subtraction is cut to 24 bits so that order survives the wrap. After sequence
        // 0xFFFFFF, sequence 0x544F has distance 0x5450 and still counts as a successor.
        const uint32_t distance = ((t.id >> 8) - (id >> 8)) & 0xFFFFFF;
        if (best == 0 || distance < bestDistance) {
            best = t.id;
            bestDistance = distance;
        }
    }
    return best;
}

// The channel's table is done: the next running table becomes the one in
// flight, the done one is freed (with its routine unless it was cancelled),
// and the channel takes its next request.
void FinishChannel(AVLibContext* ctx, uint32_t channel) {
    AvDmaState& dma = ctx->dma;
    AvDmaChannel& ch = dma.channels[channel];
    const uint32_t id = Load(ch.inFlight);
    if (id != 0) {
        AvDmaTable* t = TableById(dma, id);
        // Running and cancel-requested tables are the two that can finish here. For any other
        // state, or an id without a table, the channel just forgets the id.
        if (t && (Load(t->state) & (kDmaRunning | kDmaCancelRequested))) {
            const uint32_t state = Load(t->state);
            // Marked finished before NextRunning searches. `state` keeps the earlier bits, which
            // decide below whether the table is freed and its routine called.
            Store(t->state, (state & ~kDmaStateBits) | kDmaFinished);
            const uint32_t next = NextRunning(dma, channel, id);
            Store(ch.inFlight, next);
            if (AvDmaTable* n = next ? TableById(dma, next) : nullptr; n && (Load(n->state) & kDmaQuietRestart)) {
                // The values read are dropped; the loop only spends time on the bus before the
                // delayed start routine is called.
                for (uint32_t i = 0; i < kQuietRestartReads; ++i) AvReadRegister(ctx, kRegChipIdMirror);
                uint32_t nextId = next;
                if (n->start) n->start(n->userContext, &nextId);
            }
            if (state & kDmaCancelRequested) {
                FreeTable(*t);
            } else if (t->completion && (state & kDmaNotifyCompletion)) {
                uint32_t done = id;
                t->completion(t->userContext, &done);
                // The routine may have cancelled its own id, which frees a finished table, and the
                // table may already serve another request. Only a table that still carries this id
                // is freed.
                if (t->id == id) FreeTable(*t);
            }
        } else {
            Store(ch.inFlight, 0);
        }
    }
    // Done even when no id was in flight. The channel must be idle before StartChannels, because
    // StartOne passes over a busy one.
    Store(ch.idle, 1);
    StartChannels(ctx, 1u << channel);
}

// Takes one from the count but never goes below 0. A failed exchange reloads `n`, so the loop
// decides again on the fresh value.
bool TakeOutstanding(AvDmaState& dma) {
    uint32_t n = Load(dma.outstanding);
    while (n != 0)
        if (__atomic_compare_exchange_n(&dma.outstanding, &n, n - 1, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return true;
    return false;
}

void CompletionClient(void* user, AVLibInterruptInfo* info) {
    if (user && info) AvDmaSourceCompleted(static_cast<AVLibContext*>(user), info->sourceId);
}

// The source of a channel has the engine as its client (short form, kind 2).
bool HaveCompletionSource(AVLibContext* ctx, uint32_t channel) {
    AvDmaState& dma = ctx->dma;
    // Registration happens once per channel, at its first submit. The mark is set only on success,
    // so after a failure the next submit tries again.
    if (Load(dma.sourceRegistered[channel])) return true;
    if (dma.requestInterrupt == nullptr) return false;
    AVLibInterruptRequest r{};
    r.operation = 1;
    r.sourceId = ChannelSource(ctx, channel);
    r.kind = 2;
    r.callback = &CompletionClient;
    r.userContext = ctx;
    if (dma.requestInterrupt(ctx, &r) != 0 || r.status != 0) return false;
    Store(dma.sourceRegistered[channel], 1);
    return true;
}

// The addresses a kind needs (exactly one of two where it has a choice).
bool AddressesFit(const DmaRequest& r) {
    const bool src = r.source != 0, dst = r.destination != 0, list = r.mdl != nullptr;
    // Comparing two booleans with != means exactly one is true: a request with both a source
    // address and a list is refused, and so is one with neither.
    if (r.kind == kDmaToLocal) return dst && (src != list);
    if (r.kind == kDmaFromLocal) return src && (dst != list);
    if (FifoRead(r.kind)) return dst != list;
    return src != list;
}

// Each of the three groups needs at least one flag that the capability word also has. One empty
// group is enough to refuse the request.
bool FlagGroupsFit(uint32_t flags, uint32_t capability) {
    constexpr uint32_t kGroups[] = {0xF, 0xF0, 0xF0000};
    for (uint32_t g : kGroups)
        if ((flags & g & capability) == 0) return false;
    return true;
}

// Success goes through here too. The request's status and the returned value are separate: a
// missing interrupt, for instance, returns kStatusSuccess with kDmaNoInterrupt in the status, so
// callers must look at both.
uint32_t Refuse(DmaRequest* r, uint32_t status, uint32_t result) {
    r->status = status;
    return result;
}

uint32_t Submit(AVLibContext* ctx, DmaRequest* r) {
    AvDmaState& dma = ctx->dma;
    const KindRow* row = FindKind(r->kind);
    // The state bits belong to the engine, so whatever the caller put there is dropped.
    const uint32_t flags = r->flags & ~kDmaStateBits;
    if (row == nullptr || !(dma.kinds & r->kind) || !FlagGroupsFit(flags, dma.capability) || !AddressesFit(*r))
        return Refuse(r, kDmaBadRequest, kStatusInvalidParameter);
    // The list must describe at least the bytes asked for, or the page walk would run past its
    // mapping.
    if (r->mdl && MmGetMdlByteCount(static_cast<PMDL>(r->mdl)) < r->byteCount)
        return Refuse(r, kDmaBadRequest, kStatusInvalidParameter);
    // Where the queue takes each side from.
    uintptr_t local, system;
    if (row->kind == kDmaToLocal) {
        local = r->destination;
        system = r->mdl ? 0 : r->source;
    } else if (row->kind == kDmaFromLocal) {
        local = r->source;
        system = r->mdl ? 0 : r->destination;
    } else {
        // For FIFO kinds the local side is the port from the kind table. The request's address on
        // that side isn't used.
        local = row->fifoPort;
        system = r->mdl ? 0 : (FifoRead(row->kind) ? r->destination : r->source);
    }
    // A page the engine cannot reach is refused here, before anything moves.
    if (!SystemBelow4GiB(SystemBase(r->mdl, system), r->byteCount, flags, r->lineWidth, r->systemPitch))
        return Refuse(r, kDmaBadRequest, kStatusInvalidParameter);
    if (!HaveCompletionSource(ctx, row->channel)) return Refuse(r, kDmaNoInterrupt, kStatusSuccess);

    AvDmaChannel& ch = dma.channels[row->channel];
    AvDmaSlot* slot = nullptr;
    // A slot is free when its id and flags are both 0. The claim puts a placeholder bit in the
    // flags, so that two submits can't fill the same slot.
    for (AvDmaSlot& s : ch.slots)
        if (Load(s.id) == 0 && Claim(s.flags, 0, kDmaCancelRequested)) {
            slot = &s;
            break;
        }
    if (slot == nullptr) {
        r->requestId = 0;
        return Refuse(r, kDmaNoSlot, kStatusInvalidParameter);
    }
    const uint32_t id = NewId(dma, row->descriptorKind, row->channel);
    slot->id = id;
    slot->local = local;
    slot->system = system;
    slot->mdl = r->mdl;
    slot->byteCount = r->byteCount;
    slot->start = r->start;
    slot->completion = r->completion;
    slot->userContext = r->userContext;
    slot->localPitch = r->localPitch;
    slot->lineWidth = r->lineWidth;
    slot->systemPitch = r->systemPitch;
    slot->number = ++ch.submitted;
    // The slot was claimed without the queued bit, so that no start or
    // cancel sees it half filled; the queued bit makes it visible.
    Store(slot->flags, flags | kDmaQueued);
    // Written before StartChannels, since the start routine can run inside that call and the
    // caller may need the id by then.
    r->requestId = id;
    r->flags = flags | kDmaQueued;
    r->status = kDmaDone;
    StartChannels(ctx, 1u << row->channel);
    // Success means the request was queued. It may still be waiting, or may have been dropped
    // because its table couldn't be built; its id is then no longer found.
    return kStatusSuccess;
}

uint32_t Cancel(AVLibContext* ctx, DmaRequest* r) {
    AvDmaState& dma = ctx->dma;
    // A queued request hasn't reached the chip, so emptying its slot is enough, and neither of its
    // routines is called.
    if (AvDmaSlot* s = r->requestId ? QueuedSlotById(dma, r->requestId) : nullptr) {
        FreeSlot(*s);
        return Refuse(r, kDmaDone, kStatusSuccess);
    }
    if (AvDmaTable* t = r->requestId ? TableById(dma, r->requestId) : nullptr) {
        // The engine may still be reading a running table, so it is only marked and FinishChannel
        // frees it later. The store also drops the request's flags, and the completion routine is
        // not called.
        if (Load(t->state) & kDmaFinished) FreeTable(*t);
        else Store(t->state, kDmaCancelRequested);
        return Refuse(r, kDmaDone, kStatusSuccess);
    }
    return Refuse(r, kDmaBadRequest, kDmaIdNotFound);
}

uint32_t State(AVLibContext* ctx, DmaRequest* r) {
    AvDmaState& dma = ctx->dma;
    if (r->requestId && QueuedSlotById(dma, r->requestId)) {
        r->flags = kDmaQueued;
        return Refuse(r, kDmaDone, kStatusSuccess);
    }
    if (AvDmaTable* t = r->requestId ? TableById(dma, r->requestId) : nullptr) {
        // Reports the state bits alone, without the flags the request was submitted with.
        r->flags = Load(t->state) & kDmaStateBits;
        return Refuse(r, kDmaDone, kStatusSuccess);
    }
    return Refuse(r, kDmaBadRequest, kDmaIdNotFound);
}

uint32_t Capabilities(AVLibContext* ctx, DmaRequest* r) {
    AvDmaState& dma = ctx->dma;
    uint32_t words[2] = {0, 0};
    for (uint32_t group = 0; group < 2; ++group) {
        AVLibInterruptRequest q{};
        // Operations 3 and 4 each return a mask of sources in the sourceId field.
        q.operation = 3 + group;
        if (dma.requestInterrupt == nullptr || dma.requestInterrupt(ctx, &q) != 0 || q.status != 0)
            return Refuse(r, kDmaNoInterrupt, kStatusSuccess);
        words[group] = q.sourceId;
    }
    constexpr uint32_t kFifoSources = kFifoSourceGroup | 0xF;
    // The video source must be in the first mask and all four FIFO sources in the second.
    // Otherwise the request reports no interrupt and leaves its flags and kind unchanged.
    if (!(words[0] & kVideoSource) || (words[1] & kFifoSources) != kFifoSources)
        return Refuse(r, kDmaNoInterrupt, kStatusSuccess);
    r->flags = dma.capability;
    r->kind = dma.kinds;
    return Refuse(r, kDmaDone, kStatusSuccess);
}

void Report(AVLibContext* ctx, const char* name, bool on) { AvWriteRegistryDword(ctx, "AVLIB", name, on ? 1 : 0); }

// Ten tables and ten lists on their areas.
void PlaceTables(AVLibContext* ctx, uint8_t* tables, uint64_t tablesPhysical, uint8_t* lists) {
    for (uint32_t i = 0; i < kAvDmaTables; ++i) {
        AvDmaTable& t = ctx->dma.tables[i];
        // Table 3 starts 3 * 16000 = 48000 bytes into its area and list 3 at 24000. Without an
        // area the pointers are null, and BuildAndStart then refuses requests.
        t.descriptors = tables ? reinterpret_cast<AvDmaDescriptor*>(tables + kAvDmaTableBytes * i) : nullptr;
        t.descriptorsPhysical = tables ? tablesPhysical + uint64_t{kAvDmaTableBytes} * i : 0;
        t.physicalList = lists ? reinterpret_cast<AvDmaListEntry*>(lists + kAvDmaListBytes * i) : nullptr;
    }
}

// Ten tables need 160000 bytes and ten lists 80000. A smaller area is not used at all.
bool Holds(uint32_t size, uint32_t each) { return size >= each * kAvDmaTables; }

}  // namespace

int32_t AvDmaListPages(const uint8_t* system, uint32_t byteCount, uint32_t lineWidth, uint32_t systemPitch,
                       AvDmaListEntry* list, uint32_t capacity) {
    uint32_t n = 0, inLine = 0, remaining = byteCount;
    const uint8_t* at = system;
    const uint8_t* lineStart = system;
    while (remaining) {
        // Checked before the write, so a list that fits exactly succeeds and one more piece gives
        // -1. Entries already written stay in the list after a failure.
        if (n == capacity) return -1;
        const uint64_t page = Physical(at);
        if (page >= k4GiB) return -1;
        // Bytes left in this page: at page offset 0xF00 that is 4096 - 3840 = 256. The next piece
        // then starts on a page boundary.
        uint32_t piece = std::min<uint32_t>(kPage - static_cast<uint32_t>(page & (kPage - 1)), remaining);
        if (lineWidth) piece = std::min(piece, lineWidth - inLine);
        list[n++] = {static_cast<uint32_t>(page), piece};
        remaining -= piece;
        at += piece;
        // The condition itself advances `inLine`. The pieces were cut to the rest of the line, so
        // the sum meets the width exactly and can't step over it.
        if (lineWidth && (inLine += piece) == lineWidth) {
            inLine = 0;
            // Counted from the start of the line, not its end: with width 720 and pitch 1024 the
            // second line begins at byte 1024. With pitch 0 the walk simply goes on through
            // contiguous memory.
            if (systemPitch) {
                lineStart += systemPitch;
                at = lineStart;
            }
        }
    }
    return static_cast<int32_t>(n);
}

void AvDmaFillDescriptors(AvDmaDescriptor* out, const AvDmaListEntry* list, int32_t entries, uint32_t descriptorKind,
                          uint64_t local, uint32_t direction, uint32_t localLineWidth, uint32_t localPitch) {
    const bool fifo = FifoDescriptorKind(descriptorKind);
    uint64_t lineStart = local;
    uint32_t inLine = 0;
    for (int32_t i = 0; i < entries; ++i) {
        const AvDmaListEntry& e = list[i];
        // With width 720 and local pitch 1024, entries of 256, 464 and 720 bytes go to local + 0,
        // local + 256 and local + 1024.
        const uint64_t at = localLineWidth ? lineStart + inLine : local;
        // The direction can be OR-ed in because its bits lie above the 20 count bits.
        out[i] = {fifo ? e.page : static_cast<uint32_t>(at), e.page, e.count | direction, 0};
        if (localLineWidth) {
            // A line split by a page end moves on by the pitch once, after its second part.
            inLine += e.count;
            if (inLine >= localLineWidth) {
                inLine = 0;
                lineStart += localPitch;
            }
        } else {
            local += e.count;
        }
    }
    if (entries > 0) out[entries - 1].control |= kAvDmaLast;
}

// Resets the queues and tables with plain writes and doesn't stop the chip, so it must run before
// requests are accepted and with no transfer under way.
uint32_t AvStartDma(AVLibContext* ctx) {
    AvDmaState& dma = ctx->dma;
    dma.sequence = kAvDmaFirstSequence;
    dma.capability = kDmaCapabilityWord;
    // With the FIFO feature off, Submit refuses the FIFO kinds because their bits are missing from
    // this mask.
    dma.kinds = AvFeatureOff(ctx, kAvOffVipFifoDma) ? kDmaChannel0Kinds : kDmaAllKinds;
    dma.outstanding = 0;
    dma.startGuard = 1;
    dma.startAgain = 0;
    for (AvDmaTable& t : dma.tables) FreeTable(t);
    for (AvDmaChannel& c : dma.channels) {
        c = AvDmaChannel{};
        c.idle = 1;
    }
    for (uint32_t& r : dma.sourceRegistered) r = 0;
    dma.requestInterrupt = &AVLibRequestInterrupt;
    dma.tableHome = kAvDmaTablesInSystem;
    dma.listsInAgp = 0;
    // Tables and lists are placed together here: if either system area is too small, neither is
    // used. AvDmaBuildLayouts decides on each one separately.
    const bool areas = Holds(ctx->descriptorAreaSize, kAvDmaTableBytes) && Holds(ctx->physicalListAreaSize, kAvDmaListBytes);
    PlaceTables(ctx, areas ? ctx->descriptorArea : nullptr, areas ? Physical(ctx->descriptorArea) : 0,
                areas ? ctx->physicalListArea : nullptr);
    return kAvStarted;
}

// Points the tables at new memory without looking at their state, so no transfer may be running.
// It starts from the system areas and replaces them where an option is set and the other area is
// big enough.
void AvDmaBuildLayouts(AVLibContext* ctx) {
    AvDmaState& dma = ctx->dma;
    const AvOptions& o = ctx->options;
    uint8_t* tables = Holds(ctx->descriptorAreaSize, kAvDmaTableBytes) ? ctx->descriptorArea : nullptr;
    uint64_t tablesPhysical = tables ? Physical(tables) : 0;
    dma.tableHome = kAvDmaTablesInSystem;
    // AGP memory is tried first, and video memory only if AGP isn't taken.
    if (ctx->agpDescriptorArea && o.useAgpMemForDescriptor && Holds(ctx->agpDescriptorAreaSize, kAvDmaTableBytes)) {
        tables = ctx->agpDescriptorArea;
        tablesPhysical = Physical(tables);
        dma.tableHome = kAvDmaTablesInAgp;
    } else if (o.useFrameForDescriptor && ctx->frameBuffer && ctx->localMemorySize >= kAvDmaLocalTop) {
        // The tables use the top 160000 bytes of video memory, so nothing else may be placed
        // there. With 33554432 bytes of memory they begin at offset 33394432.
        const uint32_t offset = ctx->localMemorySize - kAvDmaLocalTop;
        tables = ctx->frameBuffer + offset;
        tablesPhysical = ctx->frameBufferPhysical + offset;
        dma.tableHome = kAvDmaTablesInLocal;
    }
    uint8_t* lists = Holds(ctx->physicalListAreaSize, kAvDmaListBytes) ? ctx->physicalListArea : nullptr;
    dma.listsInAgp = 0;
    if (ctx->agpPhysicalListArea && o.useAgpMemForPhysicalList && Holds(ctx->agpPhysicalListAreaSize, kAvDmaListBytes)) {
        lists = ctx->agpPhysicalListArea;
        dma.listsInAgp = 1;
    }
    PlaceTables(ctx, tables, tablesPhysical, lists);
    if (o.outDebugRegistry) {
        Report(ctx, "ROUsingAGPMemForDescriptor", dma.tableHome == kAvDmaTablesInAgp);
        Report(ctx, "ROUsingVidMemForDescriptor", dma.tableHome == kAvDmaTablesInLocal);
        Report(ctx, "ROUsingSysMemForDescriptor", dma.tableHome == kAvDmaTablesInSystem);
        Report(ctx, "ROUsingAGPMemForPhysicalList", dma.listsInAgp != 0);
        Report(ctx, "ROUsingSysMemForPhysicalList", dma.listsInAgp == 0);
    }
}

uint32_t AVLibDmaRequest(AVLibContext* ctx, DmaRequest* request) {
    if (ctx == nullptr || request == nullptr) return kStatusInvalidParameter;
    // With the feature off the call returns success, and the refusal shows only in the request's
    // status.
    if (AvFeatureOff(ctx, kAvOffDma)) return Refuse(request, kDmaOff, kStatusSuccess);
    switch (request->operation) {
    case kDmaCapabilities: return Capabilities(ctx, request);
    case kDmaSubmit: return Submit(ctx, request);
    case kDmaCancel: return Cancel(ctx, request);
    case kDmaState: return State(ctx, request);
    default: return Refuse(request, kDmaBadRequest, kStatusInvalidParameter);
    }
}

void AvDmaSourceCompleted(AVLibContext* ctx, uint32_t sourceId) {
    // A completion with no start outstanding is ignored. The count is shared by the channels and
    // goes down by one per call.
    if (ctx == nullptr || !TakeOutstanding(ctx->dma)) return;
    const uint32_t channels = SourceChannels(ctx, sourceId);
    for (uint32_t c = 0; c < kAvDmaChannels; ++c)
        if (channels & (1u << c)) FinishChannel(ctx, c);
}

void AVLibDmaComplete(AVLibContext* ctx, uint32_t id) {
    if (ctx == nullptr || AvFeatureOff(ctx, kAvOffDma)) return;
    const uint32_t channel = id & 0xF;
    if (channel >= kAvDmaChannels) return;
    AvDmaChannel& ch = ctx->dma.channels[channel];
    AvDmaTable* t = id ? TableById(ctx->dma, id) : nullptr;
    // Only a cancelled table that is still in flight is finished here, taking its outstanding
    // count with it. For any other id the call just gives the channel a chance to start its next
    // queued request.
    if (Load(ch.inFlight) == id && t && (Load(t->state) & kDmaCancelRequested)) {
        TakeOutstanding(ctx->dma);
        FinishChannel(ctx, channel);
        return;
    }
    StartChannels(ctx, 1u << channel);
}
