/*
 * Hands out the chip's surface registers to blocks and keeps a software copy of what they hold. A
 * bind or release goes through program(), which changes the stored entry, the set's taken masks
 * and the block's own masks together before writeRegister() copies the entry to the chip.
 * RqmInitBlockAccess must run first, because the register count, tiling class and beyond-count
 * bits it sets steer the other functions. The begin and end escapes copy the caller's record, look
 * the block up among that process's heaps, then bind or release. A count in the block lets nested
 * accesses of one mode share a register.
 */
#include "display/rqm/block_access.h"

#include <cstring>

#include "display/rqm/block.h"
#include "display/rqm/engine_setup.h"
#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/queue.h"
#include "display/rqm/views.h"

namespace rqm {

namespace {

constexpr uint32_t kRegTileConfig = 0x4018;
constexpr uint32_t kRegSurfaceFirst = 0xB04;  // lower bound; upper +4, info +8; 16 bytes per register
constexpr uint32_t kRegSurfaceControl = 0xB00;
// Selects maskA and registerMasks[1]; without it the work is done on maskB and registerMasks[0].
constexpr uint32_t kFlagSecondClass = 0x4;
constexpr uint32_t kFlagBothClasses = 0x1;
constexpr uint32_t kBlockSecondSet = 1u << 20;
// A block with this bit does not nest: a further bind takes a register instead of raising the
// count, and one release ends the access whatever the count is.
constexpr uint32_t kBlockReleaseAtEnd = 1u << 28;
constexpr uint32_t kModeLinear = 1;

// A family that is not in the table keeps the defaults of RqmInitBlockAccess: class 1 and four
// registers.
struct FamilyRow {
    uint32_t family;
    uint32_t tilingClass;
    uint32_t registers;
};
constexpr FamilyRow kFamilies[] = {
    {5, 2, 8},  {6, 2, 8},  {7, 2, 8},  {22, 2, 8}, {23, 2, 8}, {24, 2, 8}, {42, 2, 8},
    {43, 2, 8}, {8, 4, 8},  {47, 4, 8}, {48, 4, 8}, {44, 8, 8}, {45, 8, 8},
};

// Mode field of a register's info word by tiling class (1, 2, 4, 8) and
// access mode 2-8.
uint32_t modeField(uint32_t tilingClass, uint32_t mode) {
    // The tables are indexed by mode - 2, so class 8 with mode 7 reads element 5 and gives
    // 0x60000.
    static constexpr uint32_t kClass2[7] = {0, 0x10000, 0x10000, 0x30000, 0x20000, 0, 0};
    static constexpr uint32_t kClass4[7] = {0x10000, 0x20000, 0x30000, 0x50000, 0x40000, 0, 0};
    static constexpr uint32_t kClass8[7] = {0x10000, 0x20000, 0x30000, 0, 0, 0x60000, 0x70000};
    if (mode < 2 || mode > 8) return 0;
    switch (tilingClass) {
        case 2: return kClass2[mode - 2];
        case 4: return kClass4[mode - 2];
        case 8: return kClass8[mode - 2];
        default: return 0;
    }
}

// The pitch is counted in 16-byte units for classes 2 and 4 and in 8-byte units for class 8: a
// pitch of 4096 gives 256 or 512. Other classes give 0.
uint32_t pitchField(uint32_t tilingClass, uint32_t pitch) {
    if (tilingClass == 2 || tilingClass == 4) return pitch / 16;
    if (tilingClass == 8) return pitch / 8;
    return 0;
}

uint32_t setOf(const RqmMemBlock* b) { return (b->flags & kBlockSecondSet) ? 1 : 0; }

void writeRegister(RqmMemState* state, uint32_t set, uint32_t i) {
    volatile uint32_t* window = state->registerWindows[set];
    // A set without a window keeps its stored entry; only the write to the chip is skipped.
    if (!window) return;
    const uint32_t* e = state->registerSets[set].entries[i];
    // Register 3 starts at 0xB04 + 48 = 0xB34. The entry holds info, lower, upper, while the chip
    // takes lower, upper, info, so the bounds are in place before the info word is written.
    uint32_t base = kRegSurfaceFirst + 16 * i;
    RqmWriteRegister(window, base, e[1]);
    RqmWriteRegister(window, base + 4, e[2]);
    RqmWriteRegister(window, base + 8, e[0]);
    RqmWriteRegister(window, kRegSurfaceControl, RqmReadRegister(window, kRegSurfaceControl) & ~0x100u);
}

// Changes one register's bookkeeping and hardware in step. A mode other than linear claims it,
// linear gives it up. The flags choose which of the two classes is touched, so one class can let
// go while the other still holds the register.
void program(RqmMemState* state, RqmMemBlock* b, uint32_t i, uint32_t mode, uint32_t pitch, uint32_t lower,
             uint32_t upper, uint32_t flags) {
    uint32_t set = setOf(b);
    auto& s = state->registerSets[set];
    const uint32_t bit = 1u << i;
    if (mode != kModeLinear) {
        uint32_t tiling = state->tilingClass & 0xFF;
        uint32_t info = pitchField(tiling, pitch) | modeField(tiling, mode);
        if (flags & kFlagSecondClass) {
            s.maskA |= bit;
            b->registerMasks[1] |= bit;
        } else {
            s.maskB |= bit;
            b->registerMasks[0] |= bit;
        }
        if (flags & kFlagBothClasses) {
            s.maskA |= bit;
            b->registerMasks[1] |= bit;
        }
        if (!(flags & kFlagSecondClass)) {
            s.entries[i][0] = info;
            s.entries[i][1] = lower;
            s.entries[i][2] = upper;
            s.entries[i][3] = 0;
        }
    } else {
        // Giving up the second class leaves the entry alone, since the first class may still be
        // using the range stored in it.
        if (flags & kFlagSecondClass) {
            s.maskA &= ~bit;
            b->registerMasks[1] &= ~bit;
        } else {
            std::memset(s.entries[i], 0, sizeof(s.entries[i]));
            s.maskB &= ~bit;
            b->registerMasks[0] &= ~bit;
        }
        if (flags & kFlagBothClasses) {
            s.maskA &= ~bit;
            b->registerMasks[1] &= ~bit;
        }
    }
    writeRegister(state, set, i);
}

// A block of one of the caller's own heaps; never a search of other
// processes' heaps.
RqmMemBlock* callerBlock(RqmAdapter* adapter, RqmMemClient* client, uint32_t handle) {
    RqmMemState* state = MemState(adapter);
    uint32_t process = RqmCallerProcess(client);
    // The walk ends at the first heap whose magic is wrong, so that heap's next pointer is not
    // followed.
    for (RqmHeap* h = state->heaps; h && h->magic == kHeapMagic; h = h->next)
        if (h->process == process)
            if (RqmMemBlock* b = RqmFindBlock(h, handle)) return b;
    return nullptr;
}

uint32_t takeAccess(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize, RqmAccessRequest* r,
                    RqmMemBlock** b) {
    if (!in || inSize != sizeof(RqmAccessRequest)) return kMemBadInput;
    // The record is copied before its fields are checked, so later steps use the same values that
    // were checked here.
    std::memcpy(r, in, sizeof(*r));
    if (r->size != sizeof(RqmAccessRequest)) return kMemBadInput;
    if (!client || !MemState(adapter)) return kMemNoClient;
    *b = callerBlock(adapter, client, r->block);
    if (!*b) return kMemNoBlock;
    // Lost, moved and alias blocks each get their own error, so what passes is a block that still
    // has its own place.
    if ((*b)->flags & kBlockLost) return kMemBlockLost;
    if ((*b)->flags & kBlockMoved) return kMemBlockMoved;
    if (((*b)->sharing & kSharingKindMask) == kSharingAlias) return kMemInUse;
    return kMemOk;
}

}  // namespace

void RqmInitBlockAccess(RqmMemState* state, RqmDevice* device, uint32_t chipFamily) {
    // The class occupies the low byte only; the upper 24 bits of the field are kept.
    state->tilingClass = (state->tilingClass & ~0xFFu) | 1;
    state->registerCount = 4;
    for (const FamilyRow& r : kFamilies) {
        if (r.family != chipFamily) continue;
        state->tilingClass = (state->tilingClass & ~0xFFu) | r.tilingClass;
        state->registerCount = r.registers;
    }
    // With 8 registers this is 0xFFFFFF00. Starting both masks with these bits marks the indexes
    // beyond the count as taken.
    state->beyondCountMask = ~((1u << state->registerCount) - 1);
    for (uint32_t set = 0; set < 2; ++set) {
        auto& s = state->registerSets[set];
        std::memset(&s, 0, sizeof(s));
        s.maskA = s.maskB = state->beyondCountMask;
        for (uint32_t i = 0; i < state->registerCount; ++i) writeRegister(state, set, i);
    }
    // The tile memory's size: large above 0x1FFFF or with bits 1-3 equal to 3.
    if (device && state->registerWindows[0]) {
        uint32_t v = RqmReadRegister(state->registerWindows[0], kRegTileConfig);
        // For example v = 6 gives (6 >> 1) & 7 = 3 and counts as large, although it is far below
        // 0x1FFFF.
        device->largeTileMemory = v > 0x1FFFF || ((v >> 1) & 7) == 3;
    }
}

void RqmReloadSurfaceRegisters(RqmAdapter* adapter) {
    RqmMemState* state = MemState(adapter);
    if (!state) return;
    // One chip serves both queues when they share a window: its registers hold set 0.
    uint32_t sets = state->registerWindows[1] == state->registerWindows[0] ? 1 : 2;
    for (uint32_t set = 0; set < sets; ++set)
        for (uint32_t i = 0; i < state->registerCount; ++i) writeRegister(state, set, i);
}

uint32_t RqmSurfaceRegistersReady(RqmAdapter* adapter, uint32_t set) {
    RqmMemState* state = MemState(adapter);
    if (!state || set > 1) return 0;
    return (state->registerSets[set].maskB & state->beyondCountMask) == state->beyondCountMask ? 1 : 0;
}

uint32_t RqmBindSurfaceRegister(RqmAdapter* adapter, RqmMemClient*, RqmMemBlock* b, uint32_t flags, uint32_t mode,
                                uint32_t pitch, uint32_t height, uint32_t gpu) {
    RqmMemState* state = MemState(adapter);
    if ((b->flags & 0xF) != 1) return kMemNoRegister;
    const RqmRegion& local = adapter->pools[kKindLocal];
    if (gpu < local.blockChipAddress) return kMemOutsideLocal;
    // The range is worked out in 64 bits so pitch times height cannot wrap, and upper is made
    // inclusive: offset 0x100000 with pitch 4096 and height 256 ends at 0x1FFFFF. An empty range
    // keeps upper equal to lower.
    uint64_t lower = gpu - local.blockChipAddress;
    uint64_t upper = lower + uint64_t(pitch) * height;
    if (upper > lower) --upper;
    if (upper > local.size) return kMemOutsideLocal;
    // A nested access joins the register already bound if its mode is the same; the range of the
    // first bind stays in force.
    if (b->accessCount && !(b->flags & kBlockReleaseAtEnd)) {
        if (b->accessMode != mode) return kMemOtherMode;
        ++b->accessCount;
        return kMemOk;
    }
    auto& s = state->registerSets[setOf(b)];
    const bool second = flags & kFlagSecondClass;
    uint32_t taken = second ? s.maskA : s.maskB;
    // An end of access with flag bit 2 gives up only the second class: the
    // register stays programmed and in the block's mask. The block's next
    // access takes that register again, or every such round would hold one
    // more until the device has none left.
    const uint32_t own = second ? b->registerMasks[1] : b->registerMasks[0];
    // Reuse applies only when no access is open, and the beyond-count bits are masked off so the
    // search below stays within real registers.
    const uint32_t held = b->accessCount ? 0 : own & ~state->beyondCountMask;
    uint32_t i = 0;
    if (held) {
        while (!(held & (1u << i))) ++i;
    } else {
        while (i < state->registerCount && (taken & (1u << i))) ++i;
        // With 8 registers and a taken mask of 0xFFFFFF07 the search stops at 3; with all bits set
        // it reaches 8 and fails.
        if (i >= state->registerCount) return kMemNoRegister;
    }
    program(state, b, i, mode, pitch, uint32_t(lower), uint32_t(upper), flags);
    b->flags |= kBlockRegister;
    b->accessCount = 1;
    return kMemOk;
}

uint32_t RqmReleaseSurfaceRegisters(RqmAdapter* adapter, RqmMemClient*, RqmMemBlock* b, uint32_t flags) {
    RqmMemState* state = MemState(adapter);
    // Taken as a copy because program() clears bits in the block's masks while the loop below
    // runs.
    uint32_t candidates = b->registerMasks[0];
    if (flags & kFlagSecondClass) candidates |= b->registerMasks[1] & ~b->registerMasks[0];
    if (b->flags & kBlockReleaseAtEnd) {
        b->accessCount = 0;
    } else if (b->accessCount) {
        // An outer access is still open, so the register stays programmed and the call counts as a
        // success.
        if (--b->accessCount) return 1;
    }
    b->flags &= ~kBlockRegister;
    for (uint32_t i = 0; i < state->registerCount; ++i)
        if (candidates & (1u << i)) program(state, b, i, kModeLinear, 0, 0, 0, flags);
    return 1;
}

uint32_t RqmBeginBlockAccess(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize) {
    RqmAccessRequest r;
    RqmMemBlock* b = nullptr;
    if (uint32_t e = takeAccess(adapter, client, in, inSize, &r, &b)) return e;
    // Zero in a request field means the block's own value, so a record with only size and handle
    // covers the whole block in its current mode.
    uint32_t mode = r.mode ? r.mode : b->accessMode;
    uint32_t pitch = r.pitch ? r.pitch : b->pitch;
    uint32_t height = r.height ? r.height : b->alignedHeight;
    uint32_t gpu = r.gpu ? r.gpu : b->gpu;
    // The caller's range must lie inside the block.
    if (uint64_t(gpu) < b->gpu || uint64_t(gpu) + uint64_t(pitch) * height > uint64_t(b->gpu) + b->size)
        return kMemOutsideLocal;
    // Linear access needs no register, so it skips the bind and its count.
    if (mode != kModeLinear)
        if (uint32_t e = RqmBindSurfaceRegister(adapter, client, b, r.flags, mode, pitch, height, gpu)) return e;
    if (mode == b->accessMode) return kMemOk;
    b->accessMode = static_cast<uint16_t>(mode);
    // The queues' surface defaults depend on the primary, so a new mode for it is passed on to the
    // queues that have registers.
    if (client->primaryBlock == b)
        if (RqmDevice* d = Device(adapter))
            for (RqmQueue* q : d->queues)
                if (q && q->registers) RqmQsSetSurfaceDefaults(adapter, q, client);
    return kMemOk;
}

uint32_t RqmEndBlockAccess(RqmAdapter* adapter, RqmMemClient* client, const void* in, uint32_t inSize) {
    RqmAccessRequest r;
    RqmMemBlock* b = nullptr;
    if (uint32_t e = takeAccess(adapter, client, in, inSize, &r, &b)) return e;
    // Only the flags of the record matter here. The block keeps its accessMode, which a later
    // begin with mode 0 picks up again.
    return RqmReleaseSurfaceRegisters(adapter, client, b, r.flags) ? kMemOk : kMemFailed;
}

}  // namespace rqm
