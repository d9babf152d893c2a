// Memory services: kernel pool blocks, common buffers, the PCI GART page
// table and pool, the AGP aperture, and the pool descriptor the display
// driver reads by address. Blocks handed out by IOCTL are remembered, so a
// free of anything else is refused instead of freeing a stranger's memory.
#include <algorithm>
#include <cstring>
#include <vector>

#include "miniport/core/agp.h"
#include "miniport/core/avlib_glue.h"
#include "miniport/core/detect.h"
#include "miniport/core/options.h"
#include "miniport/core/pools.h"
#include "miniport/core/second_chip.h"

namespace hlxqm {

namespace {

// Brings up and tears down the memory an adapter instance shares with its chip, and answers the
// display driver's requests for more. SetupMemoryServices starts with AGP, because the GART
// aperture is placed around the AGP range, then builds the page table, the first GART block and
// the scratch block; ReleaseMemoryServices gives them back. State lives in the extension, in the
// pool records of the descriptor, and in static lists of blocks given out. Allocation splits on
// osVersion between video port services and HAL or executive routines. For the AV library,
// ComputeAvMemoryNeeds collects a list of needs and SetAvMemoryStateIoctl later has it placed.
constexpr uint32_t kPage = 4096;
// 4097 pages of 4096 bytes are 0x1001000 bytes, the same figure allocateGartPageTable subtracts to
// find the top window. The two must change together, or ordinary GART blocks could overlap that
// window.
constexpr uint32_t kTopWindowPages = 4097;
constexpr uint32_t kAllocatePoolTag = 0x4C50584B;  // "KXPL" in memory order
constexpr uint32_t kScratchBytes = 2 * kGranularity;
constexpr uint32_t kChipIdRegister = 960;
constexpr uint64_t kPlacementWindow = 256u << 20;

// Blocks this miniport handed out through the pool IOCTLs, by kind.
enum class BlockKind : uint8_t { Pool, Paged };
// The owner is kept because the list is shared by all extensions: it decides who may free the
// block, and lets ReleaseMemoryServices reclaim what an instance still holds.
struct HandedOut {
    HwDeviceExtension* owner;
    void* block;
    BlockKind kind;
};
std::vector<HandedOut>& handedOut() {
    static std::vector<HandedOut> v;
    return v;
}

// Succeeds at most once per handed-out block, since the entry is erased before the caller frees
// the memory; a second free of the same address finds nothing. The kind must match too, so a paged
// block can't be freed through the pool request. An instance may also take a block its partner
// owns.
bool takeHandedOut(HwDeviceExtension* e, void* block, BlockKind kind) {
    auto& v = handedOut();
    auto it = std::find_if(v.begin(), v.end(), [&](const HandedOut& h) {
        return h.block == block && h.kind == kind && (h.owner == e || h.owner == e->f.partner);
    });
    if (it == v.end()) return false;
    v.erase(it);
    return true;
}

// A common buffer, cached, through the HAL on the 2000 path.
void* allocateCommonBuffer(HwDeviceExtension* e, uint32_t size, uint64_t* physical) {
    DriverState& d = Driver();
    PHYSICAL_ADDRESS pa{};
    void* p = nullptr;
    if (d.osVersion >= kOsXp) {
        if (d.services.allocateCommonBuffer && e->f.dma[0])
            p = d.services.allocateCommonBuffer(e, e->f.dma[0], size, &pa, TRUE, nullptr);
    } else if (d.services.halAllocateCommonBuffer) {
        // The HAL adapter is made on first use and kept in the driver state, because
        // freeCommonBuffer must pass the same adapter object back. If HalGetAdapter returns null,
        // the next allocation tries again.
        if (d.halAdapter == nullptr) {
            DEVICE_DESCRIPTION dd{};
            dd.Master = 1;
            dd.ScatterGather = 1;
            dd.Dma32BitAddresses = 1;
            dd.InterfaceType = kPciBusInterface;
            dd.MaximumLength = 4u << 20;
            ULONG registers = 0;
            d.halAdapter = HalGetAdapter(&dd, &registers);
        }
        if (d.halAdapter) p = d.services.halAllocateCommonBuffer(d.halAdapter, size, &pa, TRUE);
    }
    *physical = p ? static_cast<uint64_t>(pa.QuadPart) : 0;
    return p;
}

// Size, physical address and the cached flag must match the allocation, so each caller has to
// remember them. On the older path this relies on the adapter object that allocateCommonBuffer
// stored.
void freeCommonBuffer(HwDeviceExtension* e, void* p, uint32_t size, uint64_t physical) {
    if (p == nullptr) return;
    DriverState& d = Driver();
    PHYSICAL_ADDRESS pa{};
    pa.QuadPart = static_cast<LONGLONG>(physical);
    if (d.osVersion >= kOsXp) {
        if (d.services.releaseCommonBuffer) d.services.releaseCommonBuffer(e, e->f.dma[0], size, pa, p, TRUE);
    } else if (d.services.halFreeCommonBuffer) {
        d.services.halFreeCommonBuffer(d.halAdapter, size, pa, p, TRUE);
    }
}

// A common block keeps its own bookkeeping in a 256-byte head before the
// caller's bytes: {physical low, physical high, buffer start, total size}.
constexpr uint32_t kCommonBlockHead = 256;

void* allocateCommonBlock(HwDeviceExtension* e, uint32_t size, uint64_t* physical) {
    *physical = 0;
    uint32_t total = size + kCommonBlockHead;
    // Catches a size so large that adding the head wraps: 0xFFFFFF80 + 256 becomes 0x80, which is
    // less than the size asked for.
    if (total < size) return nullptr;
    uint64_t pa = 0;
    auto* buffer = static_cast<uint8_t*>(allocateCommonBuffer(e, total, &pa));
    if (buffer == nullptr) return nullptr;
    // The start and total size recorded here are those of the whole buffer, head included, because
    // that is what has to be handed back when it is freed.
    uint32_t head[4] = {static_cast<uint32_t>(pa), static_cast<uint32_t>(pa >> 32), PtrToUlong32(buffer), total};
    std::memcpy(buffer, head, sizeof(head));
    *physical = pa + kCommonBlockHead;
    return buffer + kCommonBlockHead;
}

// Takes only pointers that allocateCommonBlock returned. It steps back 256 bytes to the head and
// reads the size and physical address there, so a caller that writes below its block destroys what
// the free depends on.
void freeCommonBlock(HwDeviceExtension* e, void* block) {
    if (block == nullptr) return;
    auto* buffer = static_cast<uint8_t*>(block) - kCommonBlockHead;
    uint32_t head[4];
    std::memcpy(head, buffer, sizeof(head));
    freeCommonBuffer(e, buffer, head[3], head[0] | (uint64_t{head[1]} << 32));
}

// GART blocks that came from the pool rather than a common buffer.
std::vector<void*>& poolGartBlocks() {
    static std::vector<void*> v;
    return v;
}

// Puts a record into its "no block" state. All ones marks an address as unset, and freeGartBlock
// and ReleaseMemoryServices test for that value, so zero is not a substitute.
void resetRecord(kvl::GartBlock& r) {
    r = kvl::GartBlock{};
    r.chipAddressLow = r.chipAddressHigh = 0xFFFFFFFFu;
    r.blockChipAddress = 0xFFFFFFFFu;
    r.virtualAddress = 0xFFFFFFFFu;
    r.cached = 1;
}

// Adds up the byte sizes of a pool's first record and the records linked behind it. Links are
// 32-bit addresses in memory the display driver can reach, so the walk stops after 1024 records
// rather than spin on a chain that loops.
uint32_t chainSum(const kvl::RqmPoolDescriptor* d, uint32_t pool) {
    uint32_t sum = 0;
    const kvl::GartBlock* r = &d->pools[pool];
    for (int guard = 0; r && guard < 1024; ++guard) {
        sum += r->size;
        r = r->next ? Ulong32ToPtr<const kvl::GartBlock>(r->next) : nullptr;
    }
    return sum;
}

// Drops and raises bit 0 of register 116, the bit programGart sets to turn the GART on, and leaves
// it set. It is called once new page entries are in the table.
void flushGart(HwDeviceExtension* e) {
    WriteReg(e, 116, ReadReg(e, 116) & ~1u);
    WriteReg(e, 116, ReadReg(e, 116) | 1u);
}

void programGart(HwDeviceExtension* e) {
    GartState& g = e->f.gart;
    // The GART aperture of a pairable dual-chip board is the AGP aperture
    // itself; the leading chip reaches it through AGP and keeps its GART off.
    bool leadsPair = (e->f.adapterFlags & af::kMemoryRevision) && NamesMasterChip(ReadReg(e, kChipIdRegister));
    if (g.apertureBase == 0 || leadsPair) {
        WriteReg(e, 116, ReadReg(e, 116) & ~1u);
        return;
    }
    // The table address and the aperture bounds go in before bit 0 of register 116 is raised, so
    // the GART is not switched on with stale bounds. Register 120 takes the last address inside
    // the aperture: a 64 MB aperture at 0xE0000000 ends at 0xE3FFFFFF.
    WriteReg(e, 118, static_cast<uint32_t>(g.tablePhysical));
    WriteReg(e, 119, static_cast<uint32_t>(g.apertureBase));
    WriteReg(e, 120, static_cast<uint32_t>(g.apertureBase + g.apertureSize - 1));
    WriteReg(e, 116, ReadReg(e, 116) | 1u);
}

// Pages [index, index + pages) are inside the usable pages and all free.
bool gartRangeFree(const GartState& g, uint32_t pages, const uint32_t* index) {
    if (g.table == nullptr) return false;
    // Without an index only the number of free pages is compared, which does not prove that they
    // are adjacent. allocateGartBlock therefore calls again with the index it has picked.
    if (index == nullptr) return g.usablePages >= g.usedPages && g.usablePages - g.usedPages >= pages;
    // Subtracting from usablePages, instead of adding index and pages, keeps the test right for
    // values whose sum would wrap.
    if (*index > g.usablePages || pages > g.usablePages - *index) return false;
    const auto* entries = reinterpret_cast<const uint32_t*>(g.table);
    for (uint32_t i = 0; i < pages; ++i)
        if (entries[*index + i]) return false;
    return true;
}

// Non-paged and cache-aligned: the chip reads GART pages in whole cache lines.
void* allocateCacheAligned(HwDeviceExtension* e, uint32_t size) {
    DriverState& d = Driver();
    if (d.osVersion >= kOsXp)
        return d.services.allocatePool ? d.services.allocatePool(e, VpNonPagedPoolCacheAligned, size, e->f.poolTag)
                                       : nullptr;
    if (d.osVersion == kOs2000 && d.services.exAllocatePoolWithTag)
        return d.services.exAllocatePoolWithTag(NonPagedPoolCacheAligned, size, e->f.poolTag);
    return nullptr;
}

// Fills the record, writes the page entries and returns true, or leaves the record reset and
// returns false. A non-zero chipAddress asks for that exact place in the aperture and fails if any
// page there is in use; zero lets the function choose.
bool allocateGartBlock(HwDeviceExtension* e, kvl::GartBlock* record, uint32_t size, uint32_t chipAddress) {
    GartState& g = e->f.gart;
    resetRecord(*record);
    if (size == 0) return false;
    uint32_t pages = (size + kPage - 1) / kPage;
    uint32_t index = 0;
    const uint32_t* at = nullptr;
    if (chipAddress) {
        if (chipAddress < g.apertureBase) return false;
        index = static_cast<uint32_t>((chipAddress - g.apertureBase) / kPage);
        at = &index;
    }
    if (!gartRangeFree(g, pages, at)) return false;
    // A block without an address goes after everything the pool's chain
    // holds, placeholders of freed regions included, so it never takes a GART
    // address such a placeholder keeps. Its entries follow that address.
    uint32_t first = index;
    if (at == nullptr) {
        // The chain's total size doubles as the next free offset: with 8 MB in the chain the block
        // starts at page 2048. When the record being filled is the pool's own first record, it has
        // just been reset, so its old contents no longer count.
        first = (chainSum(e->f.descriptor, kvl::kPoolPciGart) + kPage - 1) / kPage;
        if (!gartRangeFree(g, pages, &first)) return false;
    }
    uint32_t bytes = pages * kPage;
    uint64_t physical = 0;
    // Machines with less than 2 GB take GART blocks from the pool, where a
    // block's bus address is its address.
    bool common = Driver().systemMemory >= (2ull << 30);
    void* block = common ? allocateCommonBuffer(e, bytes, &physical) : allocateCacheAligned(e, bytes);
    if (block == nullptr) return false;
    if (!common) physical = PtrToUlong32(block);
    // A page entry has 32 bits, so the whole block must end at or below 4 GiB. Two pages at
    // 0xFFFFF000 would run past it and are given back by the route they came from.
    if (physical + bytes > (1ull << 32)) {
        if (common) freeCommonBuffer(e, block, bytes, physical);
        else FreePoolBlock(e, block);
        return false;
    }
    auto* entries = reinterpret_cast<uint32_t*>(g.table);
    // Each entry holds the bus address of one page: with first = 2048 and physical = 0x01000000,
    // entry 2048 is 0x01000000 and entry 2049 is 0x01001000.
    for (uint32_t i = 0; i < pages; ++i) entries[first + i] = static_cast<uint32_t>(physical) + i * kPage;
    g.usedPages += pages;
    uint64_t chip = at ? chipAddress : g.apertureBase + uint64_t{first} * kPage;
    // In a GART record chipAddressLow and chipAddressHigh hold the bus address of the memory
    // itself, while blockChipAddress is where the block appears in the aperture. freeGartBlock
    // needs both: one to release the memory, the other to find the page entries.
    record->chipAddressLow = static_cast<uint32_t>(physical);
    record->chipAddressHigh = static_cast<uint32_t>(physical >> 32);
    record->virtualAddress = PtrToUlong32(block);
    record->size = bytes;
    record->blockChipAddress = static_cast<uint32_t>(chip);
    record->next = 0;
    record->cached = 1;
    // Noted so that freeGartBlock can tell pool memory from a common buffer; the record itself
    // does not say which allocator was used.
    if (!common) poolGartBlocks().push_back(block);
    flushGart(e);
    return true;
}

// Works from the record alone: its size gives the page count, blockChipAddress the entries to
// clear, and virtualAddress the memory to release. It also works after the page table is gone, in
// which case just the memory is returned. The record ends up reset, so a caller must copy anything
// it still needs first.
void freeGartBlock(HwDeviceExtension* e, kvl::GartBlock* record) {
    GartState& g = e->f.gart;
    uint32_t pages = record->size / kPage;
    g.usedPages = g.usedPages >= pages ? g.usedPages - pages : 0;
    if (g.table && record->blockChipAddress != 0xFFFFFFFFu && record->blockChipAddress >= g.apertureBase) {
        uint32_t index = static_cast<uint32_t>((record->blockChipAddress - g.apertureBase) / kPage);
        // Entries are cleared only when the whole block lies within the usable pages, so a record
        // with an odd address or size can't make the memset run outside the table or into the top
        // window.
        if (index <= g.usablePages && pages <= g.usablePages - index)
            std::memset(reinterpret_cast<uint32_t*>(g.table) + index, 0, pages * 4u);
    }
    uint64_t physical = record->chipAddressLow | (uint64_t{record->chipAddressHigh} << 32);
    auto& pooled = poolGartBlocks();
    auto it = std::find(pooled.begin(), pooled.end(), Ulong32ToPtr(record->virtualAddress));
    if (it != pooled.end()) {
        FreePoolBlock(e, *it);
        pooled.erase(it);
    } else if (record->virtualAddress != 0xFFFFFFFFu && physical)
        freeCommonBuffer(e, Ulong32ToPtr(record->virtualAddress), record->size, physical);
    resetRecord(*record);
}

// Handed-out GART blocks: only these may be freed by IOCTL.
std::vector<kvl::GartBlock>& gartBlocks() {
    static std::vector<kvl::GartBlock> v;
    return v;
}

// AGP needs the BIOS to have enabled it and DisableAGP to be clear. The second function of a board
// is turned away here, so it does not reserve an aperture of its own.
bool agpUsable(HwDeviceExtension* e) {
    return (e->f.adapterFlags & af::kAgpEnabledByBios) && !HasAny(e, ff::DisableAGP) &&
           !(e->f.adapterFlags & af::kSecondFunction);
}

// Asks for version 2 of the AGP interface on XP and later and falls back to version 1; older
// systems are asked for version 1 only. The structure is cleared before each attempt, so nothing
// from a refused one remains. Once obtained, the interface is kept and later calls return at once.
bool queryAgpServices(HwDeviceExtension* e) {
    AgpState& a = e->f.agp;
    if (!agpUsable(e)) return false;
    if (a.haveInterface) return true;
    bool v2 = Driver().osVersion >= kOsXp;
    for (int attempt = 0; attempt < 2; ++attempt) {
        a.iface = VIDEO_PORT_AGP_INTERFACE_2{};
        a.iface.Size = v2 ? 64 : 56;
        a.iface.Version = v2 ? 2 : 1;
        if (VideoPortQueryServices(e, VideoPortServicesAGP, &a.iface) == 0) return a.haveInterface = true;
        if (!v2) break;
        v2 = false;
    }
    return false;
}

void releaseAgp(HwDeviceExtension* e) {
    AgpState& a = e->f.agp;
    if (!a.haveInterface) return;
    void* ctx = a.iface.Context;
    // The virtual mapping goes before the physical pages it maps, and in each half the committed
    // pages are freed before the reservation is released. Both halves use committedPages, so that
    // count is cleared only afterwards.
    if (a.virtualContext) {
        a.iface.AgpFreeVirtual(ctx, a.virtualContext, a.committedPages, 0);
        a.iface.AgpReleaseVirtual(ctx, a.virtualContext);
    }
    if (a.physicalContext) {
        a.iface.AgpFreePhysical(ctx, a.physicalContext, a.committedPages, 0);
        a.iface.AgpReleasePhysical(ctx, a.physicalContext);
    }
    a.virtualContext = a.physicalContext = nullptr;
    a.committedPages = 0;
    a.apertureBase = 0;
    resetRecord(e->f.descriptor->pools[kvl::kPoolAgp]);
    e->f.descriptor->pools[kvl::kPoolAgp].size = 0;
}

// Rounds up, so 48 MB becomes 64 MB and 0 gives 1. The upper bound on p stops the shift from
// pushing the bit out and looping forever on values above 0x80000000.
uint32_t nextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// Reserves the largest AGP range it can get, halving the size after each refusal and giving up at
// 4 MB. Success fills the AGP pool record and the state releaseAgp needs; failure leaves the
// record empty.
bool reserveAgpAperture(HwDeviceExtension* e) {
    AgpState& a = e->f.agp;
    kvl::RqmPoolDescriptor* d = e->f.descriptor;
    resetRecord(d->pools[kvl::kPoolAgp]);
    d->pools[kvl::kPoolAgp].size = 0;
    a.committedPages = 0;
    a.physicalContext = a.virtualContext = nullptr;
    if (!agpUsable(e) || !a.haveInterface) return false;
    uint32_t size = GetRqmOption(e, rqm::AgpSize) << 20;
    // With no size configured, the larger of the system's limit and half of memory (at most 64 MB)
    // is taken, rounded up to 4 MB and capped at 1 GB. A machine with 256 MB and a limit of 40 MB
    // gets 64 MB; a limit of 90 MB gives 92 MB, which the power-of-two step below turns into 128
    // MB.
    if (size == 0) {
        uint64_t half = std::min<uint64_t>(Driver().systemMemory / 2, 64u << 20);
        uint64_t limit = std::max<uint64_t>(half, a.iface.AgpAllocationLimit);
        size = static_cast<uint32_t>(std::min<uint64_t>((limit + (4u << 20) - 1) & ~uint64_t{(4u << 20) - 1}, 1u << 30));
    }
    if (e->f.memoryConfigFlags & 0x40) size = std::min(size, 16u << 20);
    if (size >= (8u << 20)) size = nextPowerOfTwo(size);
    void* ctx = a.iface.Context;
    auto caching = HasAny(e, ff::DisableUswcAgp) ? VpCached : VpWriteCombined;
    for (; size > (4u << 20); size /= 2) {
        uint32_t pages = size / kPage;
        void* phys = nullptr;
        PHYSICAL_ADDRESS base = a.iface.AgpReservePhysical(ctx, pages, caching, &phys);
        uint64_t b = static_cast<uint64_t>(base.QuadPart);
        if (phys == nullptr) continue;
        // Only a base below 4 GiB aligned to the size is of use; anything
        // else is given back and the next smaller size tried.
        if (b == 0 || b >= (1ull << 32) || (b & (size - 1))) {
            a.iface.AgpReleasePhysical(ctx, phys);
            continue;
        }
        // The gap is the distance from the base to the next 4 MB boundary, and is 0 when the base
        // is already on one. The pool starts after the gap, so the bus address and the CPU address
        // must both be moved by it.
        uint32_t gap = static_cast<uint32_t>(((b + (4u << 20) - 1) & ~uint64_t{(4u << 20) - 1}) - b);
        // Only the first pages are backed by memory here, as many as the option asks for and never
        // more than the reservation has. The count goes to the display driver as
        // agpCommittedPages.
        uint32_t commit = gap >= kPage ? 1 : std::min(GetRqmOption(e, rqm::MHPcommitMultiplier), pages);
        void* virt = nullptr;
        void* va = nullptr;
        bool ok = a.iface.AgpCommitPhysical(ctx, phys, commit, 0) &&
                  (va = a.iface.AgpReserveVirtual(ctx, 0, phys, &virt)) != nullptr &&
                  a.iface.AgpCommitVirtual(ctx, virt, commit, 0) != nullptr;
        uint32_t usable = (size - gap) & ~((4u << 20) - 1);
        // A failed step undoes this attempt before the next smaller size is tried, so at most one
        // reservation is held at a time.
        if (!ok || usable == 0) {
            if (virt) a.iface.AgpReleaseVirtual(ctx, virt);
            a.iface.AgpFreePhysical(ctx, phys, commit, 0);
            a.iface.AgpReleasePhysical(ctx, phys);
            continue;
        }
        a.physicalContext = phys;
        a.virtualContext = virt;
        a.committedPages = commit;
        a.reservedSize = size;
        e->f.adapterFlags |= 0x10;
        a.apertureBase = b + gap;
        kvl::GartBlock& r = d->pools[kvl::kPoolAgp];
        r.cached = 1;
        r.size = usable;
        r.chipAddressLow = static_cast<uint32_t>(a.apertureBase);
        r.chipAddressHigh = 0;
        r.blockChipAddress = static_cast<uint32_t>(a.apertureBase);
        r.virtualAddress = PtrToUlong32(va) + gap;
        d->agpCommittedPages = commit;
        // Record 0 already starts past the reservation's alignment gap and
        // the miniport keeps none of the pool for itself: the display
        // driver's AGP heap starts at the pool's first byte.
        a.startOffset = 0;
        return true;
    }
    return false;
}

// PlaceGartAperture: above the higher of the frame buffer and the AGP
// aperture (H), else in the 256 MB below H, else in the 256 MB below the
// lower one (L).
uint64_t placeGartAperture(const HwDeviceExtension* e, uint64_t agp) {
    const GartState& g = e->f.gart;
    uint64_t fb = e->f.frameBuffer.start, fbLength = e->f.frameBuffer.length;
    uint64_t agpLength = chainSum(e->f.descriptor, kvl::kPoolAgp);
    uint64_t hStart = fb, hEnd = fb + fbLength, lStart = agp, lLength = agpLength;
    if (agp > fb) {
        hStart = agp;
        hEnd = agp + agpLength;
        lStart = fb;
        lLength = fbLength;
    }
    // Without AGP the lower range becomes an empty one at the end of the frame buffer, which the
    // window below the frame buffer can't reach, so the second choice stands.
    if (agp == 0) lStart = fb + fbLength, lLength = 0;
    uint64_t candidate = (hEnd + 0xFFFFF) & ~uint64_t{0xFFFFF};
    if (candidate < (1ull << 32) && hEnd <= 0xFFF00000u && candidate + g.apertureSize - 1 <= 0xEA0FFFFFu)
        return candidate;
    candidate = (hStart & ~uint64_t{0xFFFFF}) >= kPlacementWindow ? (hStart & ~uint64_t{0xFFFFF}) - kPlacementWindow : 0;
    bool reachesL = candidate < lStart + lLength && candidate + kPlacementWindow > lStart;
    if (reachesL) candidate = lStart >= kPlacementWindow ? (lStart & ~uint64_t{0xFFFFF}) - kPlacementWindow : 0;
    return candidate;
}

// Chooses where the GART appears on the bus and returns false when there is no place for it.
// Boards with the memory revision flag use the AGP base and so have no GART without AGP. For the
// others the rest of the 256 MB window is recorded: a 64 MB aperture leaves 192 MB in windowLeft.
bool setupGartAperture(HwDeviceExtension* e) {
    GartState& g = e->f.gart;
    uint64_t agp = HasAny(e, ff::DisableAGP) ? 0 : e->f.agp.apertureBase;
    if (e->f.adapterFlags & af::kMemoryRevision) {
        g.apertureBase = agp;
        return agp != 0;
    }
    uint64_t candidate = placeGartAperture(e, agp);
    g.windowStart = candidate;
    // An aperture larger than the window is refused before the subtraction below, which would
    // otherwise wrap.
    if (g.apertureSize > kPlacementWindow) candidate = 0;
    g.apertureBase = candidate;
    g.windowNext = candidate + g.apertureSize;
    g.windowLeft = candidate ? static_cast<uint32_t>(kPlacementWindow - g.apertureSize) : 0;
    return candidate != 0;
}

bool allocateGartPageTable(HwDeviceExtension* e) {
    GartState& g = e->f.gart;
    g.totalPages = g.apertureSize / kPage;
    // For the 64 MB aperture this gives 16384 pages in total and 12287 usable ones, with a table
    // of 65536 bytes. The top window keeps its entries in the table but is closed to
    // allocateGartBlock.
    g.usablePages = g.totalPages > kTopWindowPages ? g.totalPages - kTopWindowPages : 0;
    g.tableBytes = g.totalPages * 4;
    uint64_t physical = 0;
    g.table = static_cast<uint8_t*>(allocateCommonBuffer(e, g.tableBytes, &physical));
    if (g.table == nullptr) {
        LogError(e, kvl::MSG_MAP_RANGES_FAILED, 8);
        return false;
    }
    g.tablePhysical = physical;
    // A zero entry means a free page to gartRangeFree, so the table must be cleared before the
    // first block is placed.
    std::memset(g.table, 0, g.tableBytes);
    if (!HasAny(e, ff::DisableDMA) && g.apertureSize > 0x1000FFF) {
        g.topPresent = 1;
        // The window starts exactly where the usable pages end: 64 MB less 0x1001000 is 0x2FFF000,
        // which is page 12287. An aperture at 0xE0000000 has its top window at 0xE2FFF000.
        g.topChipAddress = static_cast<uint32_t>(g.apertureBase + g.apertureSize - 0x1001000);
        g.topPages = kTopWindowPages;
    }
    return true;
}

void freeGartPageTable(HwDeviceExtension* e) {
    GartState& g = e->f.gart;
    if (g.table) freeCommonBuffer(e, g.table, g.tableBytes, g.tablePhysical);
    g.table = nullptr;
    g.usedPages = 0;
}

// Makes the first GART block and the scratch block, each only if its record is still empty, so a
// repeated call does not replace a live block. Neither failure is reported; a record whose size
// stays 0 is the sign.
void initGartPool(HwDeviceExtension* e) {
    kvl::RqmPoolDescriptor* d = e->f.descriptor;
    d->flags |= kvl::kPoolDescriptorGartReady;
    if (d->pools[kvl::kPoolPciGart].size == 0) {
        // Halves the request until a block fits or less than a page is left. A 64 MB setting needs
        // 16384 pages, more than the 12287 usable ones, so the next try is 32 MB.
        for (uint32_t size = GetRqmOption(e, rqm::MHPinitialPCIGartPoolSize); size > 4095; size /= 2) {
            uint32_t rounded = (size + kPage - 1) & ~(kPage - 1);
            if (allocateGartBlock(e, &d->pools[kvl::kPoolPciGart], rounded, 0)) break;
        }
    }
    programGart(e);
    kvl::GartBlock& scratch = d->pools[kvl::kPoolScratch];
    if (scratch.size == 0) {
        uint64_t physical = 0;
        void* p = allocateCommonBlock(e, kScratchBytes, &physical);
        if (p) {
            scratch.chipAddressLow = static_cast<uint32_t>(physical);
            scratch.chipAddressHigh = static_cast<uint32_t>(physical >> 32);
            scratch.virtualAddress = PtrToUlong32(p);
            scratch.size = kScratchBytes;
            scratch.cached = 1;
        }
    }
}

// Reads the i-th 32-bit word of the request by memcpy, so the buffer need not be aligned. It does
// not look at the length: the input must hold at least 4 * (i + 1) bytes.
uint32_t word(const VIDEO_REQUEST_PACKET* p, uint32_t i) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(p->InputBuffer) + 4 * i, 4);
    return v;
}

// Copies a reply out and reports its length. The output buffer's size is not looked at here, so it
// must already hold the given number of bytes.
void answer(VIDEO_REQUEST_PACKET* p, const void* data, uint32_t bytes) {
    std::memcpy(p->OutputBuffer, data, bytes);
    p->StatusBlock->Information = bytes;
}

}  // namespace

void* AllocatePoolTagged(HwDeviceExtension* e, uint32_t size, uint32_t tag) {
    DriverState& d = Driver();
    if (d.osVersion >= kOsXp) return d.services.allocatePool ? d.services.allocatePool(e, VpNonPagedPool, size, tag) : nullptr;
    return d.services.exAllocatePoolWithTag ? d.services.exAllocatePoolWithTag(NonPagedPool, size, tag) : nullptr;
}

void FreePoolBlock(HwDeviceExtension* e, void* block) {
    if (block == nullptr) return;
    DriverState& d = Driver();
    if (d.osVersion >= kOsXp) {
        if (d.services.freePool) d.services.freePool(e, block);
    } else if (d.services.exFreePool) {
        d.services.exFreePool(block);
    }
}

// On Windows 2000 the block comes cache-aligned from paged pool; systems before that get null.
// Being paged, the memory must not be touched at raised IRQL.
void* AllocatePagedBlock(HwDeviceExtension* e, uint32_t size) {
    DriverState& d = Driver();
    if (d.osVersion >= kOsXp) return d.services.allocatePool ? d.services.allocatePool(e, VpPagedPool, size, e->f.poolTag) : nullptr;
    if (d.osVersion == kOs2000 && d.services.exAllocatePoolWithTag)
        return d.services.exAllocatePoolWithTag(PagedPoolCacheAligned, size, e->f.poolTag);
    return nullptr;
}

// Returns false and leaves the extension as it was when there is no memory. The record starts
// zeroed except for the two timing words, which start as all ones.
bool AllocateSharedState(HwDeviceExtension* e) {
    auto* s = static_cast<kvl::SharedStateRecord*>(AllocatePoolTagged(e, sizeof(kvl::SharedStateRecord), e->f.poolTag));
    if (s == nullptr) return false;
    std::memset(s, 0, sizeof(*s));
    s->timing[0] = s->timing[1] = 0xFFFFFFFFu;
    e->f.shared = s;
    return true;
}

void FreeSharedState(HwDeviceExtension* e) {
    // The second function merely forgets its pointer; the record is freed by the instance without
    // that flag, so it is not freed twice.
    if (e->f.shared && !(e->f.adapterFlags & af::kSecondFunction)) FreePoolBlock(e, e->f.shared);
    e->f.shared = nullptr;
}

void FlushGart(HwDeviceExtension* e) { flushGart(e); }

void SetupMemoryServices(HwDeviceExtension* e) {
    kvl::RqmPoolDescriptor* d = e->f.descriptor;
    // The records must be in their empty state before anything is set up: initGartPool takes a
    // non-zero size to mean that a block already exists.
    for (auto& r : d->pools) resetRecord(r), r.size = 0;
    // Each step needs the one before; any failure leaves AGP off.
    if (!queryAgpServices(e) || !ProgramAgpBridge(e) || !reserveAgpAperture(e)) Set(e, ff::DisableAGP);
    ConfigureAgpRate(e);
    if (HasAny(e, ff::DisableAGP)) {
        // Without AGP the two features that depend on it are turned off as well, and releaseAgp
        // clears whatever an earlier step left behind.
        Set(e, ff::DisableAGPDFB);
        Set(e, ff::DisableAGPTexture);
        releaseAgp(e);
    }
    GartState& g = e->f.gart;
    g = GartState{};
    g.apertureSize = 64u << 20;
    // The table is tried only when the aperture has a place. initGartPool runs even after a
    // failure: with no table no GART block is made, but the scratch block, which does not need the
    // GART, still is.
    if (!setupGartAperture(e) || !allocateGartPageTable(e)) Set(e, ff::DisableDMA);
    initGartPool(e);
    EnableBridgeWrites(e);
}

// Does nothing for the second function or before a descriptor exists. GART blocks go before the
// page table, because freeing them clears their entries in it, and pool blocks the display driver
// never returned are freed last.
void ReleaseMemoryServices(HwDeviceExtension* e) {
    if (e->f.descriptor == nullptr || (e->f.adapterFlags & af::kSecondFunction)) return;
    kvl::RqmPoolDescriptor* d = e->f.descriptor;
    releaseAgp(e);
    if (d->pools[kvl::kPoolPciGart].size) freeGartBlock(e, &d->pools[kvl::kPoolPciGart]);
    for (auto& b : gartBlocks()) freeGartBlock(e, &b);
    gartBlocks().clear();
    kvl::GartBlock& scratch = d->pools[kvl::kPoolScratch];
    if (scratch.size && scratch.virtualAddress != 0xFFFFFFFFu) freeCommonBlock(e, Ulong32ToPtr(scratch.virtualAddress));
    resetRecord(scratch);
    scratch.size = 0;
    freeGartPageTable(e);
    auto& v = handedOut();
    for (auto it = v.begin(); it != v.end();) {
        if (it->owner == e) {
            FreePoolBlock(e, it->block);
            it = v.erase(it);
        } else {
            ++it;
        }
    }
}

void RecordLocalPool(HwDeviceExtension* e) {
    kvl::GartBlock& r = e->f.descriptor->pools[kvl::kPoolLocal];
    uint64_t start = e->f.frameBuffer.start;
    // These chips report where their memory sits in the chip's own address
    // space, in 64 KB units.
    if (e->f.chipFamily == family::IX1 || e->f.chipFamily == family::LT44) start = ReadReg(e, 82) << 16;
    r.chipAddressLow = static_cast<uint32_t>(start);
    r.chipAddressHigh = static_cast<uint32_t>(start >> 32);
    r.virtualAddress = PtrToUlong32(e->f.fbMapped);
    r.size = e->f.memorySize;
    r.blockChipAddress = static_cast<uint32_t>(start);
}

// A failed allocation still returns status 0, with an address of 0 in the reply, so the caller has
// to check the address. Only a block that exists enters the list.
uint32_t AllocatePoolIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    void* block = AllocatePoolTagged(e, word(p, 0), kAllocatePoolTag);
    if (block) handedOut().push_back({e, block, BlockKind::Pool});
    uint32_t address = PtrToUlong32(block);
    answer(p, &address, 4);
    return 0;
}

// A null address counts as already freed and succeeds, unlike in FreePagedBlockIoctl, where null
// matches no entry and is refused.
uint32_t FreePoolIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    void* block = Ulong32ToPtr(word(p, 0));
    if (block == nullptr) return 0;
    if (!takeHandedOut(e, block, BlockKind::Pool)) return ERROR_INVALID_PARAMETER;
    FreePoolBlock(e, block);
    return 0;
}

uint32_t AllocatePagedBlockIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    void* block = AllocatePagedBlock(e, word(p, 0));
    if (block) handedOut().push_back({e, block, BlockKind::Paged});
    uint32_t address = PtrToUlong32(block);
    answer(p, &address, 4);
    return 0;
}

uint32_t FreePagedBlockIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    void* block = Ulong32ToPtr(word(p, 0));
    if (!takeHandedOut(e, block, BlockKind::Paged)) return ERROR_INVALID_PARAMETER;
    FreePoolBlock(e, block);
    return 0;
}

// The second input word, the wanted aperture address, is read only when the input is exactly 8
// bytes long; otherwise the place is chosen for the caller. The record is stored as well as
// returned, because FreeGartBlockIoctl compares against the stored copy.
uint32_t AllocateGartBlockIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t size = word(p, 0), chip = p->InputBufferLength == 8 ? word(p, 1) : 0;
    kvl::GartBlock record{};
    if (!allocateGartBlock(e, &record, size, chip)) return ERROR_INVALID_PARAMETER;
    gartBlocks().push_back(record);
    answer(p, &record, sizeof(record));
    return 0;
}

uint32_t FreeGartBlockIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    kvl::GartBlock record{};
    std::memcpy(&record, p->InputBuffer, sizeof(record));
    auto& v = gartBlocks();
    // The whole record must match byte for byte, so the caller has to give it back exactly as
    // received; changing even one field, such as next, makes the free fail.
    auto it = std::find_if(v.begin(), v.end(), [&](const kvl::GartBlock& b) { return std::memcmp(&b, &record, sizeof(b)) == 0; });
    if (it == v.end()) return ERROR_INVALID_PARAMETER;
    freeGartBlock(e, &*it);
    v.erase(it);
    return 0;
}

// Index 2 releases the PCI GART pool together with its page table, index 0 releases AGP, and other
// values are refused. Once the table is gone, gartRangeFree turns down every new GART block.
uint32_t ReleasePoolIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t index = word(p, 0);
    kvl::RqmPoolDescriptor* d = e->f.descriptor;
    if (index == 2) {
        if (d->pools[kvl::kPoolPciGart].size) freeGartBlock(e, &d->pools[kvl::kPoolPciGart]);
        freeGartPageTable(e);
        resetRecord(d->pools[kvl::kPoolPciGart]);
        d->pools[kvl::kPoolPciGart].size = 0;
        return 0;
    }
    if (index == 0) {
        releaseAgp(e);
        return 0;
    }
    return ERROR_INSUFFICIENT_BUFFER;
}

// Frees a list whose first 32-bit word in each block is the address of the next. That link is
// saved before the block is freed, since it lives inside it. The walk ends at a block that is not
// on the handed-out list, so a chain that loops back to a freed block stops there, and the head is
// cleared in every case.
uint32_t FreePoolChainIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET*) {
    kvl::RqmPoolDescriptor* d = e->f.descriptor;
    for (int guard = 0; d->chainHead && guard < 65536; ++guard) {
        void* block = Ulong32ToPtr(d->chainHead);
        uint32_t next = 0;
        std::memcpy(&next, block, 4);
        if (!takeHandedOut(e, block, BlockKind::Pool)) break;
        FreePoolBlock(e, block);
        d->chainHead = next;
    }
    d->chainHead = 0;
    return 0;
}

uint32_t ProgramGartIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET*) {
    programGart(e);
    return 0;
}

// The walk runs in HwStartIO with the port held, and its count is the
// caller's: up to four billion steps. A step that finds no valid address
// leaves the walk where it was, so every later step repeats it, and a walk
// back at its start repeats itself: either ends it with its answer known.
// What remains is bounded by one step per page of the 4 GiB space; past that
// the answer stays 0, since address 0 is never valid.
constexpr uint32_t kMaxAddressWalkSteps = 1u << 20;

uint32_t CheckAddressRangeIoctl(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    // Words 0, 2 and 4 of the input are used. The start address itself is not probed, and a count
    // of 0 or 1 takes no step. Addition wraps at 32 bits: from 0xFFFFE000 with a stride of 0x1000
    // the second step lands on 0.
    const uint32_t start = word(p, 0), stride = word(p, 2), count = word(p, 4);
    uint32_t address = start;
    for (uint32_t i = 1; i < count && i <= kMaxAddressWalkSteps; ++i) {
        uint32_t next = address + stride;
        if (!MmIsAddressValid(Ulong32ToPtr(next))) break;
        address = next;
        if (address == 0) return 0xFFFFFFFFu;
        if (address == start) break;
    }
    return 0;
}

uint32_t QueryPoolDescriptorIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    // The rate is copied into the descriptor at the time of the query, so the display driver sees
    // the current value through the address it receives.
    e->f.descriptor->agpRate = e->f.agpRate;
    uint32_t address = PtrToUlong32(e->f.descriptor);
    answer(p, &address, 4);
    return 0;
}

uint32_t QueryInstanceIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    // The controller index is reported counting from 1.
    uint32_t out[2] = {PtrToUlong32(e->f.descriptor), e->f.controllerIndex + 1};
    answer(p, out, 8);
    return 0;
}

uint32_t QueryAperturesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    const GartState& g = e->f.gart;
    uint32_t out[4] = {0, g.topPresent, g.topChipAddress, g.topPages};
    answer(p, out, 16);
    return 0;
}

uint32_t QueryApertureAlignmentIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    answer(p, &e->f.granularity, 4);
    return 0;
}

uint32_t QueryMemorySizesIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    if (HasAny(e, ff::DisableAGP)) return ERROR_INSUFFICIENT_BUFFER;
    uint32_t start = e->f.agp.startOffset;
    // The fourth word is the size of the AGP pool's whole chain less the start offset, so it grows
    // as records are linked to the chain.
    uint32_t out[5] = {start, 0, 0, chainSum(e->f.descriptor, kvl::kPoolAgp) - start, 0};
    answer(p, out, 20);
    return 0;
}

uint32_t GetAvMemoryStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    answer(p, &e->f.avMemory, sizeof(kvl::AVMemoryState));
    return 0;
}

// Gives a plain common buffer without the 256-byte head, so the caller must keep the size and
// physical address and pass both to FreeAvCommonBuffer.
void* AllocateAvCommonBuffer(HwDeviceExtension* e, uint32_t size, uint64_t* physical) {
    return allocateCommonBuffer(e, size, physical);
}

void FreeAvCommonBuffer(HwDeviceExtension* e, void* p, uint32_t size, uint64_t physical) {
    freeCommonBuffer(e, p, size, physical);
}

namespace {

uint32_t roundToGranularity(const HwDeviceExtension* e, uint32_t bytes) {
    uint32_t g = e->f.granularity ? e->f.granularity : kGranularity;
    // Division is used instead of a mask, so the granularity need not be a power of two. With
    // 65536, a request of 70000 bytes becomes 131072.
    return (bytes + g - 1) / g * g;
}

// The CPU address of an AGP address the display driver handed over: inside
// the AGP pool's committed range, else none.
uint8_t* agpCpuAddress(const HwDeviceExtension* e, uint32_t chipAddress) {
    const kvl::GartBlock& agp = e->f.descriptor->pools[kvl::kPoolAgp];
    // Both 0 and all ones count as "not mapped". The lower bound is tested before the subtraction,
    // which would wrap for an address below the pool.
    if (agp.virtualAddress == 0 || agp.virtualAddress == 0xFFFFFFFFu || chipAddress < agp.chipAddressLow || chipAddress - agp.chipAddressLow >= agp.size)
        return nullptr;
    return Ulong32ToPtr<uint8_t>(agp.virtualAddress + (chipAddress - agp.chipAddressLow));
}

// Also serves when no block exists, because freeCommonBuffer ignores null. The address in avMemory
// is cleared with it, so the state the display driver reads no longer names freed memory.
void freeAvCommonBlock(HwDeviceExtension* e) {
    auto& m = e->avlibMemory;
    freeCommonBuffer(e, m.commonBlock, m.commonBytes, m.commonPhysical);
    m.commonBlock = nullptr;
    m.commonPhysical = 0;
    m.commonBytes = 0;
    e->f.avMemory.commonBlock = 0;
}

// Places every listed entry, hands the list back and lets the library lay
// its memory out when it accepts.
void applyAvMemoryReservation(HwDeviceExtension* e) {
    kvl::AVMemoryState& s = e->f.avMemory;
    auto& m = e->avlibMemory;
    if (!AvlibRunning(e) || (s.agpPlaced && s.commonPlaced)) return;
    if (!s.commonPlaced) {
        // A sum of zero gives the block back; otherwise it is allocated once and kept on later
        // passes. If the allocation fails, commonBytes stays 0 and each common entry below gets a
        // null address.
        if (s.commonSum == 0) {
            freeAvCommonBlock(e);
        } else if (m.commonBlock == nullptr) {
            m.commonBlock = static_cast<uint8_t*>(allocateCommonBuffer(e, s.commonSum, &m.commonPhysical));
            m.commonBytes = m.commonBlock ? s.commonSum : 0;
            s.commonBlock = PtrToUlong32(m.commonBlock);
        }
    }
    bool agpUsable = !HasAny(e, ff::DisableAGP) && e->f.busCaps.dmaCopy != 1 && s.agpBase && s.agpSum;
    uint32_t agpTotal = 0, commonTotal = 0;
    for (AVLibMemoryDescriptor* d = m.list; d; d = d->next) {
        uint32_t bytes = roundToGranularity(e, d->byteCount);
        // Entries are packed one after another in list order, each rounded up as in
        // ComputeAvMemoryNeeds, so the totals agree with the sums reserved there. An entry that
        // allows several places is narrowed to one, AGP first, then common buffer, then local
        // memory. A null address tells the library that no memory was found.
        if (d->placement & kAvPlaceAgp) {
            d->placement = kAvPlaceAgp;
            d->address = agpUsable ? agpCpuAddress(e, s.agpBase + agpTotal) : nullptr;
            agpTotal += bytes;
        } else if (d->placement & kAvPlaceCommonBuffer) {
            d->placement = kAvPlaceCommonBuffer;
            d->address = m.commonBlock && commonTotal + bytes <= m.commonBytes ? m.commonBlock + commonTotal : nullptr;
            commonTotal += bytes;
        } else {
            d->placement = kAvPlaceLocal;
            d->address = nullptr;
        }
    }
    const uint32_t reserved = 32;
    AVLibMemoryRequest request{sizeof(AVLibMemoryRequest), kAvMemAcceptPlacements, m.listCount, m.list};
    if (AVLibNegotiateMemory(&reserved, m.context, &request) == kAvOk) AVLibMemoryPlaced(&reserved, m.context);
    // While a bus change is pending both flags stay 0, so the next SetAvMemoryStateIoctl places
    // everything again; otherwise the placement is final and later calls return early.
    bool placed = e->f.busCaps.pending == 0;
    s.agpPlaced = placed;
    s.commonPlaced = placed;
}

}  // namespace

// Asks the library for its list of needs and sums them by kind. The list is kept, not copied, and
// applyAvMemoryReservation later writes addresses into the same entries. If the library refuses,
// the list is empty and all sums are 0. The initial sums are stored separately so that a pending
// bus change can restore them.
void ComputeAvMemoryNeeds(HwDeviceExtension* e) {
    kvl::AVMemoryState& s = e->f.avMemory;
    auto& m = e->avlibMemory;
    const uint32_t reserved = 32;
    AVLibMemoryRequest request{sizeof(AVLibMemoryRequest), kAvMemListRequirements, 0, nullptr};
    m.list = nullptr;
    m.listCount = 0;
    if (AVLibNegotiateMemory(&reserved, m.context, &request) == kAvOk) {
        m.list = request.first;
        m.listCount = request.count;
    }
    uint32_t agp = 0, common = 0, other = 0;
    for (const AVLibMemoryDescriptor* d = m.list; d; d = d->next) {
        uint32_t bytes = roundToGranularity(e, d->byteCount);
        if (d->placement & kAvPlaceAgp) {
            // With AGP off these entries add nothing to any sum; they are not moved to the common
            // buffer.
            if (!HasAny(e, ff::DisableAGP)) agp += bytes;
        } else if (d->placement & kAvPlaceCommonBuffer) {
            common += bytes;
        } else {
            other += bytes;
        }
    }
    s.agpSumInitial = s.agpSum = agp;
    s.commonSumInitial = s.commonSum = common;
    s.otherSumInitial = s.otherSum = other;
    s.agpPlaced = s.commonPlaced = 0;
    s.agpBase = 0;
}

void ReleaseAvMemoryReservation(HwDeviceExtension* e) { freeAvCommonBlock(e); }

// The request has no output (its size rule wants 0 bytes), so it returns no
// bytes either.
uint32_t SetAvMemoryStateIoctl(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    kvl::AVMemoryState& m = e->f.avMemory;
    if (m.agpPlaced && m.commonPlaced) return 0;
    m.agpBase = word(p, 3);
    const BusCapsWords& b = e->f.busCaps;
    // While pending, both sums return to their initial values and both kinds are placed anew.
    // Otherwise the applied bits decide: bit 1 keeps AGP and bit 0 keeps the common buffer. With
    // applied = 0x2 the AGP sum stays and the common sum becomes 0, which makes
    // applyAvMemoryReservation free the common block; with applied = 0x1 it is the other way
    // round.
    if (b.pending) {
        m.agpSum = m.agpSumInitial;
        m.commonSum = m.commonSumInitial;
        m.agpPlaced = 0;
    } else {
        if (!(b.applied & 0x2)) m.agpPlaced = 0, m.agpSum = 0;
        if (b.applied & 0x1) {
            applyAvMemoryReservation(e);
            return 0;
        }
        m.commonSum = 0;
    }
    m.commonPlaced = 0;
    applyAvMemoryReservation(e);
    return 0;
}

}  // namespace hlxqm
