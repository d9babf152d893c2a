/*
 * Hands out address ranges from one block, mapped without access at first use, and records which
 * of their pages are usable. Reserving moves a range from the free map to the region map,
 * committing gives it pages, and releasing strips the pages before the range becomes free again.
 * Probes are answered from per-page bits, so they never touch the memory they are asked about. One
 * mutex guards both maps; only the change counter is read without it, which lets a CommittedCache
 * answer repeated questions without locking. A process-exit hook releases what the process still
 * owns.
 */
#include "platform/core/lowmem.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/core/current.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Users of the arena (heaps) poison what they hand back; the shadow outlives
// the pages, so a range is cleared when it leaves or rejoins the arena.
#define LOWMEM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define LOWMEM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace lowmem {
namespace {

// Below 2 GiB so that the sanitizers' shadow (which starts at 0x7FFF8000 on
// x86-64) never collides with the arena.
constexpr uintptr_t kPreferredBases[] = {0x10000000, 0x20000000, 0x08000000, 0x30000000};
constexpr size_t kDefaultArena = 0x50000000;  // 1.25 GiB of address space

// A region's map key is its start address. Both bit vectors have one entry per page of `size`, and
// committedPages must equal the number of set bits in `committed`, because Query reports it
// without counting.
struct Region {
    size_t size = 0;
    uint32_t ownerPid = 0;
    RegionKind kind = RegionKind::Private;
    std::string tag;
    ViewHooks* hooks = nullptr;
    std::vector<bool> committed;  // per page
    std::vector<bool> readOnly;   // per committed page: a read-only view's
    size_t committedPages = 0;
};

// Every byte of the arena is either in one free range or in one region. `reserved` is the sum of
// the region sizes, and `lock` must be held to touch the maps or the counters beside them.
struct Arena {
    std::mutex lock;
    uintptr_t base = 0;
    size_t size = 0;
    size_t limit = 0;
    size_t reserved = 0;
    std::map<uintptr_t, size_t> freeRanges;  // start -> length
    std::map<uintptr_t, Region> regions;     // start -> region
    // Bumped under the lock before the pages change (ChangeCount).
    std::atomic<uint64_t> changes{0};

    Arena() {
        for (uintptr_t b : kPreferredBases) {
            void* p = mmap(reinterpret_cast<void*>(b), kDefaultArena, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
            // A kernel that does not know MAP_FIXED_NOREPLACE treats the address as a hint and may
            // map elsewhere, so a mapping at the wrong place is given back and the next base is
            // tried.
            if (p != MAP_FAILED && reinterpret_cast<uintptr_t>(p) == b) {
                base = b;
                break;
            }
            if (p != MAP_FAILED) munmap(p, kDefaultArena);
        }
        if (base == 0) {
            // The last resort lets the kernel choose, with MAP_32BIT keeping the block in the low
            // 2 GiB so that addresses still fit 32 bits.
            void* p = mmap(nullptr, kDefaultArena, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
            if (p != MAP_FAILED) base = reinterpret_cast<uintptr_t>(p);
        }
        // With no block, base stays 0, and both reserve functions test for that and return
        // nullptr.
        if (base == 0) return;
        size = kDefaultArena;
        limit = size;
        freeRanges[base] = size;
        platform::AddProcessExitHook(platform::ExitOrder::Memory, [](uint32_t pid) { ReleaseAllOf(pid); });
    }

    // Steps back from the first region that starts after p, the only one that can hold it, then
    // checks its end. For a region at 0x10000000 of size 0x10000, address 0x1000FFFF is found and
    // 0x10010000 is not. The caller holds the lock for as long as it uses the pointer.
    Region* find(uintptr_t p, uintptr_t* start) {
        auto it = regions.upper_bound(p);
        if (it == regions.begin()) return nullptr;
        --it;
        if (p >= it->first + it->second.size) return nullptr;
        *start = it->first;
        return &it->second;
    }

    // First fit from the lowest address. Taking 0x10000 from a free range at 0x10000000 returns
    // that start and leaves the rest at 0x10010000. Zero can mean failure because the arena never
    // starts at 0.
    uintptr_t take(size_t bytes) {
        if (reserved + bytes > limit) return 0;
        for (auto it = freeRanges.begin(); it != freeRanges.end(); ++it) {
            if (it->second < bytes) continue;
            uintptr_t start = it->first;
            size_t len = it->second;
            freeRanges.erase(it);
            if (len > bytes) freeRanges[start + bytes] = len - bytes;
            reserved += bytes;
            return start;
        }
        return 0;
    }

    // Cuts a chosen range out of the free range around it, leaving up to two pieces. Taking
    // 0x10000 at 0x10020000 from a range that starts at 0x10000000 leaves 0x20000 bytes in front
    // and the remainder from 0x10030000. Any overlap with a live region fails.
    bool takeAt(uintptr_t addr, size_t bytes) {
        if (reserved + bytes > limit) return false;
        auto it = freeRanges.upper_bound(addr);
        if (it == freeRanges.begin()) return false;
        --it;
        uintptr_t start = it->first;
        size_t len = it->second;
        if (addr < start || addr + bytes > start + len) return false;
        freeRanges.erase(it);
        if (addr > start) freeRanges[start] = addr - start;
        if (addr + bytes < start + len) freeRanges[addr + bytes] = start + len - addr - bytes;
        reserved += bytes;
        return true;
    }

    // Merges the returned range with free neighbours on both sides, so that no two free ranges
    // ever touch and a large request can use space freed in small pieces.
    void give(uintptr_t start, size_t bytes) {
        // Must come first: `bytes` grows below when the following range is absorbed, and that
        // range was not counted as reserved.
        reserved -= bytes;
        auto next = freeRanges.lower_bound(start);
        if (next != freeRanges.end() && start + bytes == next->first) {
            bytes += next->second;
            freeRanges.erase(next);
        }
        auto prev = freeRanges.lower_bound(start);
        if (prev != freeRanges.begin()) {
            --prev;
            if (prev->first + prev->second == start) {
                prev->second += bytes;
                return;
            }
        }
        freeRanges[start] = bytes;
    }
};

Arena& arena() {
    static Arena* a = new Arena();  // never destroyed: regions outlive static teardown
    return *a;
}

// Rounds up to a multiple of a: 5000 with 4096 gives 8192, while 8192 stays 8192 and 0 stays 0.
size_t roundUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Mapping fresh no-access pages over the old ones drops their contents yet keeps the addresses
// occupied, so no unrelated mmap can land inside the arena.
void protectNone(uintptr_t addr, size_t bytes) {
    LOWMEM_UNPOISON(reinterpret_cast<void*>(addr), bytes);
    mmap(reinterpret_cast<void*>(addr), bytes, PROT_NONE,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

// Expects a.lock to be held. The range is widened to whole pages: 0x1000 bytes at offset 0x1800
// cover pages 1 and 2. It must end inside the region that holds addr.
bool commitLocked(Arena& a, uintptr_t addr, size_t bytes, bool viewAllowed) {
    uintptr_t start = 0;
    Region* r = a.find(addr, &start);
    if (!r || bytes == 0) return false;
    uintptr_t first = addr & ~(kPageSize - 1);
    uintptr_t last = roundUp(addr + bytes, kPageSize);
    if (last > start + r->size) return false;
    if (r->kind == RegionKind::View && !viewAllowed) return false;
    a.changes.fetch_add(1);
    // Commit runs of uncommitted pages; committed ones keep their contents.
    size_t page = (first - start) / kPageSize;
    size_t end = (last - start) / kPageSize;
    while (page < end) {
        if (r->committed[page]) {
            ++page;
            continue;
        }
        // Only gaps are mapped, because mapping over a committed page would wipe it. With pages 0
        // and 3 of four committed, a single mmap covers pages 1 and 2.
        size_t run = page;
        while (run < end && !r->committed[run]) ++run;
        void* p = mmap(reinterpret_cast<void*>(start + page * kPageSize), (run - page) * kPageSize,
                       PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        // Bits are set after a run is mapped, so runs finished before a failure stay committed and
        // correctly counted.
        if (p == MAP_FAILED) return false;
        for (size_t i = page; i < run; ++i) {
            r->committed[i] = true;
            // Decommit leaves this bit as it was, so a new writable page has to clear it.
            r->readOnly[i] = false;
        }
        r->committedPages += run - page;
        page = run;
    }
    return true;
}

}  // namespace

// Takes address space only; every page starts uncommitted. An ownerPid of UINT32_MAX means the
// calling process, while 0 is stored as given and marks a system region.
void* Reserve(size_t bytes, RegionKind kind, const char* tag, uint32_t ownerPid, ViewHooks* hooks) {
    Arena& a = arena();
    if (bytes == 0 || a.base == 0) return nullptr;
    bytes = roundUp(bytes, kGranularity);
    std::lock_guard<std::mutex> g(a.lock);
    uintptr_t start = a.take(bytes);
    if (!start) return nullptr;
    Region r;
    r.size = bytes;
    r.ownerPid = ownerPid == UINT32_MAX ? platform::CurrentPid() : ownerPid;
    r.kind = kind;
    r.tag = tag ? tag : "";
    r.hooks = hooks;
    r.committed.assign(bytes / kPageSize, false);
    r.readOnly.assign(bytes / kPageSize, false);
    a.regions.emplace(start, std::move(r));
    return reinterpret_cast<void*>(start);
}

// A misaligned address is refused rather than rounded; VirtualAlloc does the rounding before it
// calls. The region is always Private and belongs to the calling process.
void* ReserveAt(void* address, size_t bytes, const char* tag) {
    Arena& a = arena();
    uintptr_t addr = reinterpret_cast<uintptr_t>(address);
    if (bytes == 0 || a.base == 0 || addr % kGranularity) return nullptr;
    bytes = roundUp(bytes, kGranularity);
    std::lock_guard<std::mutex> g(a.lock);
    if (!a.takeAt(addr, bytes)) return nullptr;
    Region r;
    r.size = bytes;
    r.ownerPid = platform::CurrentPid();
    r.tag = tag ? tag : "";
    r.committed.assign(bytes / kPageSize, false);
    r.readOnly.assign(bytes / kPageSize, false);
    a.regions.emplace(addr, std::move(r));
    return address;
}

// Private and Board regions are committed here under the lock. For a view the lock is dropped
// before the hook runs, since the hook's owner reports pages through MarkCommitted, which takes
// the same non-recursive mutex.
bool Commit(void* addr, size_t bytes) {
    Arena& a = arena();
    uintptr_t p = reinterpret_cast<uintptr_t>(addr);
    ViewHooks* hooks = nullptr;
    uintptr_t start = 0;
    {
        std::lock_guard<std::mutex> g(a.lock);
        Region* r = a.find(p, &start);
        if (!r || bytes == 0) return false;
        if (r->kind != RegionKind::View) return commitLocked(a, p, bytes, false);
        hooks = r->hooks;
        if (!hooks || roundUp(p + bytes, kPageSize) > start + r->size) return false;
    }
    // The section owner maps its pages into every view and marks them itself.
    uintptr_t first = p & ~(kPageSize - 1);
    return hooks->commitPages(reinterpret_cast<void*>(start), first - start,
                              roundUp(p + bytes, kPageSize) - first);
}

bool Decommit(void* addr, size_t bytes) {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    uintptr_t start = 0;
    uintptr_t p = reinterpret_cast<uintptr_t>(addr);
    Region* r = a.find(p, &start);
    if (!r || r->kind == RegionKind::View) return false;
    uintptr_t first = p & ~(kPageSize - 1);
    // Zero bytes means everything from addr's page to the end of the region.
    uintptr_t last = bytes ? roundUp(p + bytes, kPageSize) : start + r->size;
    if (last > start + r->size) return false;
    a.changes.fetch_add(1);
    protectNone(first, last - first);
    for (size_t i = (first - start) / kPageSize; i < (last - start) / kPageSize; ++i) {
        // Pages that were never committed may lie in the range; only set bits lower the count.
        if (r->committed[i]) --r->committedPages;
        r->committed[i] = false;
    }
    return true;
}

void MarkCommitted(void* addr, size_t bytes, bool committed, bool writable) {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    uintptr_t start = 0;
    uintptr_t p = reinterpret_cast<uintptr_t>(addr);
    Region* r = a.find(p, &start);
    if (!r) return;
    a.changes.fetch_add(1);
    // Clamped to the region, so a length that runs past its end marks only the pages that exist.
    size_t last = std::min<size_t>((p + bytes - start + kPageSize - 1) / kPageSize, r->committed.size());
    for (size_t i = (p - start) / kPageSize; i < last; ++i) {
        // The count moves only when the bit flips, so marking the same pages twice does not count
        // them twice.
        if (r->committed[i] != committed) r->committedPages += committed ? 1 : -1;
        r->committed[i] = committed;
        r->readOnly[i] = committed && !writable;
    }
}

// Accepts only the exact start of a region; an inner address or a second release returns false.
// Access is removed before the range becomes free, so the next reservation of it starts without
// old contents.
bool Release(void* base) {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    uintptr_t b = reinterpret_cast<uintptr_t>(base);
    auto it = a.regions.find(b);
    if (it == a.regions.end()) return false;
    // Copied now because erasing the entry invalidates the iterator.
    size_t size = it->second.size;
    a.changes.fetch_add(1);
    protectNone(b, size);
    a.regions.erase(it);
    a.give(b, size);
    return true;
}

// Commits whole pages, not the whole reservation: 5000 bytes reserve 64 KiB but commit 8192. If
// the commit fails, the region is released, so nothing is left reserved.
void* Alloc(size_t bytes, const char* tag, uint32_t ownerPid) {
    void* p = Reserve(bytes, RegionKind::Private, tag, ownerPid);
    if (!p) return nullptr;
    if (!Commit(p, roundUp(bytes, kPageSize))) {
        Release(p);
        return nullptr;
    }
    return p;
}

void Free(void* base) {
    if (base) Release(base);
}

// Fills a copy, so the answer can be out of date once the lock is dropped. A null `out` just asks
// whether p lies in a region.
bool Query(const void* p, RegionInfo* out) {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    uintptr_t start = 0;
    Region* r = a.find(reinterpret_cast<uintptr_t>(p), &start);
    if (!r) return false;
    if (out) {
        out->base = reinterpret_cast<void*>(start);
        out->size = r->size;
        out->committed = r->committedPages * kPageSize;
        out->ownerPid = r->ownerPid;
        out->kind = r->kind;
        out->tag = r->tag;
    }
    return true;
}

namespace {
bool rangeCommitted(Arena& a, const void* p, size_t len, Access need, uint32_t* owner) {
    uintptr_t start = 0;
    uintptr_t q = reinterpret_cast<uintptr_t>(p);
    Region* r = a.find(q, &start);
    // Compares len with the room left instead of adding it to the address, so a huge length cannot
    // wrap around and pass.
    if (!r || len > start + r->size - q) return false;
    // A length of 0 still checks the page that holds p. Two bytes at offset 0xFFF need pages 0 and
    // 1, so `last` is 2.
    size_t last = (q + (len ? len : 1) - start + kPageSize - 1) / kPageSize;
    for (size_t i = (q - start) / kPageSize; i < last; ++i)
        if (!r->committed[i] || (need == Access::Write && r->readOnly[i])) return false;
    *owner = r->ownerPid;
    return true;
}
}  // namespace

bool IsOwnedBy(uint32_t pid, const void* p, size_t len, Access need) {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    uint32_t owner = 0;
    return rangeCommitted(a, p, len, need, &owner) && owner == pid;
}

bool IsCommitted(const void* p, size_t len, Access need) {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    uint32_t owner = 0;
    return rangeCommitted(a, p, len, need, &owner);
}

uint64_t ChangeCount() { return arena().changes.load(std::memory_order_acquire); }

// A hit needs an unchanged counter and a remembered run that covers the whole range, and takes no
// lock. Failures are not remembered, so an uncommitted range asks the arena each time.
bool CommittedCache::contains(const void* p, size_t len) {
    auto q = reinterpret_cast<uintptr_t>(p);
    uint64_t now = ChangeCount();
    if (now == count_) {
        for (const Run& run : runs_)
            if (q >= run.first && q < run.last && len <= run.last - q) return true;
    } else {
        // Any change in the arena may have touched these runs, so all are dropped; an empty run
        // matches no address.
        for (Run& run : runs_) run = Run{};
    }
    // Learn the committed pages of the range's 64 KiB granule(s) within its
    // region, so that neighbouring words need no second look.
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    uint32_t owner = 0;
    if (!rangeCommitted(a, p, len, Access::Read, &owner)) return false;
    uintptr_t start = 0;
    Region* r = a.find(q, &start);
    size_t page = (q - start) / kPageSize;
    size_t end = (q + (len ? len : 1) - start + kPageSize - 1) / kPageSize;
    // First page of the granule that holds p. For page 20 this gives 16, and a one-page range gets
    // `highest` 32, so the run can grow to pages 16 to 31.
    size_t lowest = (q - start) / kGranularity * (kGranularity / kPageSize);
    size_t highest = std::min(r->committed.size(), roundUp(end * kPageSize, kGranularity) / kPageSize);
    while (page > lowest && r->committed[page - 1]) --page;
    while (end < highest && r->committed[end]) ++end;
    // The count read before the lock: a change since then only makes the run
    // look stale sooner.
    count_ = now;
    // Slots are replaced in turn, so the oldest run makes room for the new one.
    runs_[next_] = Run{start + page * kPageSize, start + end * kPageSize};
    next_ = (next_ + 1) % kRuns;
    return true;
}

std::vector<void*> RegionsOf(uint32_t pid) {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    std::vector<void*> out;
    for (auto& [start, r] : a.regions)
        if (r.ownerPid == pid) out.push_back(reinterpret_cast<void*>(start));
    return out;
}

void ReleaseAllOf(uint32_t pid) {
    // Works on a copied list because Release takes the lock itself and erases from the map being
    // walked.
    for (void* p : RegionsOf(pid)) Release(p);
}

void SetLimit(size_t bytes) {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    // A limit below what is already reserved frees nothing; it only makes new reservations fail
    // until enough is released.
    a.limit = bytes ? std::min(bytes, a.size) : a.size;
}

size_t BytesReserved() {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.lock);
    return a.reserved;
}

uintptr_t ArenaBase() { return arena().base; }
uintptr_t ArenaEnd() { return arena().base + arena().size; }

}  // namespace lowmem
