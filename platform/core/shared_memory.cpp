#include "platform/core/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/lowmem.h"

namespace shmem {

namespace {

constexpr size_t kPage = lowmem::kPageSize;
// The memfd is sparse: only pages someone touched take memory, so its size is
// just the room the bump allocator of backing offsets may use.
constexpr off_t kFileBytes = off_t{1} << 40;

size_t roundUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Ranges of the memfd that backings gave back, by offset, for the next
// backings to reuse: a long run that builds boards and loads the miniport
// over and over would otherwise use the file's room up.
struct FreeRanges {
    std::mutex lock;
    std::map<uint64_t, uint64_t> ranges;  // offset -> bytes
};
FreeRanges& freeRanges() {
    static FreeRanges* f = new FreeRanges();
    return *f;
}

}  // namespace

struct Backing {
    int fd;
    uint64_t at;  // first byte in the memfd
    size_t bytes;
    ~Backing() {
        fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), static_cast<off_t>(bytes));
        FreeRanges& f = freeRanges();
        std::lock_guard<std::mutex> g(f.lock);
        uint64_t from = at, size = roundUp(bytes, lowmem::kGranularity);
        // Joined with free neighbours, so a larger backing can use them later.
        auto next = f.ranges.find(from + size);
        if (next != f.ranges.end()) {
            size += next->second;
            f.ranges.erase(next);
        }
        auto after = f.ranges.lower_bound(from);
        if (after != f.ranges.begin()) {
            auto before = std::prev(after);
            if (before->first + before->second == from) {
                from = before->first;
                size += before->second;
                f.ranges.erase(before);
            }
        }
        f.ranges[from] = size;
    }
};

namespace {

struct Region {
    BackingRef backing;
    size_t offset;  // of the region's first page in the backing
    size_t bytes;   // mapped, page-rounded
    uint32_t pid;
    std::vector<bool> open;  // per page
};

struct Store : lowmem::ViewHooks {
    std::mutex lock;
    int fd = -1;
    uint64_t next = 0;
    std::map<uintptr_t, Region> regions;  // by base

    Store() {
        fd = memfd_create("hlx-shared", MFD_CLOEXEC);
        if (fd >= 0 && ftruncate(fd, kFileBytes) != 0) {
            close(fd);
            fd = -1;
        }
        // Before the arena releases the process's regions, so no record
        // outlives its address range.
        platform::AddProcessExitHook(static_cast<platform::ExitOrder>(static_cast<int>(platform::ExitOrder::Memory) - 2),
                                     [this](uint32_t pid) { dropAllOf(pid); });
    }

    bool commitPages(void* regionBase, size_t offset, size_t bytes) override {
        return setOpen(static_cast<uint8_t*>(regionBase) + offset, bytes, true);
    }

    // The region holding [p, p+bytes), with its base; nullptr when none.
    Region* find(const void* p, size_t bytes, uintptr_t* base) {
        auto a = reinterpret_cast<uintptr_t>(p);
        auto it = regions.upper_bound(a);
        if (it == regions.begin()) return nullptr;
        --it;
        if (a < it->first || bytes > it->second.bytes || a - it->first > it->second.bytes - bytes) return nullptr;
        *base = it->first;
        return &it->second;
    }

    void* mapLocked(const BackingRef& b, size_t offset, size_t bytes, uint32_t pid, const char* tag) {
        size_t mapped = roundUp(bytes, kPage);
        if (!b || offset % kPage || offset > b->bytes || mapped > b->bytes - offset) return nullptr;
        void* base = lowmem::Reserve(mapped, lowmem::RegionKind::View, tag, pid, this);
        if (base == nullptr) return nullptr;
        if (mmap(base, mapped, PROT_NONE, MAP_SHARED | MAP_FIXED, b->fd, static_cast<off_t>(b->at + offset)) ==
            MAP_FAILED) {
            lowmem::Release(base);
            return nullptr;
        }
        regions[reinterpret_cast<uintptr_t>(base)] = Region{b, offset, mapped, pid, std::vector<bool>(mapped / kPage)};
        return base;
    }

    bool setOpen(void* p, size_t bytes, bool open) {
        std::lock_guard<std::mutex> g(lock);
        return setOpenLocked(p, bytes, open);
    }

    bool setOpenLocked(void* p, size_t bytes, bool open) {
        auto a = reinterpret_cast<uintptr_t>(p);
        uintptr_t first = a & ~(kPage - 1);
        size_t span = roundUp(a + bytes, kPage) - first;
        uintptr_t base = 0;
        Region* r = bytes ? find(reinterpret_cast<void*>(first), span, &base) : nullptr;
        if (r == nullptr) return false;
        if (mprotect(reinterpret_cast<void*>(first), span, open ? PROT_READ | PROT_WRITE : PROT_NONE) != 0) return false;
        lowmem::MarkCommitted(reinterpret_cast<void*>(first), span, open);
        for (size_t i = (first - base) / kPage; i < (first - base + span) / kPage; ++i) r->open[i] = open;
        return true;
    }

    BackingRef dropLocked(std::map<uintptr_t, Region>::iterator it) {
        BackingRef b = std::move(it->second.backing);
        lowmem::Release(reinterpret_cast<void*>(it->first));
        regions.erase(it);
        return b;
    }

    void dropAllOf(uint32_t pid) {
        std::vector<BackingRef> dropped;  // punched after the lock is released
        std::lock_guard<std::mutex> g(lock);
        for (auto it = regions.begin(); it != regions.end();) {
            auto next = std::next(it);
            if (it->second.pid == pid) dropped.push_back(dropLocked(it));
            it = next;
        }
    }
};

// Never destroyed: arena regions keep a pointer to it as their hooks.
Store& store() {
    static Store* s = new Store();
    return *s;
}

}  // namespace

BackingRef NewBacking(size_t bytes) {
    Store& s = store();
    if (bytes == 0 || s.fd < 0) return nullptr;
    bytes = roundUp(bytes, kPage);
    const uint64_t room = roundUp(bytes, lowmem::kGranularity);
    {
        FreeRanges& f = freeRanges();
        std::lock_guard<std::mutex> g(f.lock);
        for (auto it = f.ranges.begin(); it != f.ranges.end(); ++it) {
            if (it->second < room) continue;
            const uint64_t at = it->first, rest = it->second - room;
            f.ranges.erase(it);
            if (rest) f.ranges[at + room] = rest;
            return BackingRef(new Backing{s.fd, at, bytes});
        }
    }
    std::lock_guard<std::mutex> g(s.lock);
    if (bytes > static_cast<uint64_t>(kFileBytes) - s.next) return nullptr;
    // Made in place: a temporary's end would give its range back at once.
    BackingRef b(new Backing{s.fd, s.next, bytes});
    s.next += room;
    return b;
}

size_t BackingBytes(const BackingRef& backing) { return backing ? backing->bytes : 0; }

void* MapBacking(const BackingRef& backing, size_t offset, size_t bytes, uint32_t ownerPid, const char* tag) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    return s.mapLocked(backing, offset, bytes, ownerPid, tag);
}

void* Reserve(size_t bytes, const char* tag, uint32_t ownerPid) {
    BackingRef b = NewBacking(bytes);
    return b ? MapBacking(b, 0, bytes, ownerPid, tag) : nullptr;
}

void* Alloc(size_t bytes, const char* tag, uint32_t ownerPid) {
    void* p = Reserve(bytes, tag, ownerPid);
    if (p && !OpenPages(p, bytes)) {
        Free(p);
        return nullptr;
    }
    return p;
}

bool Free(void* base) {
    Store& s = store();
    BackingRef dropped;
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.regions.find(reinterpret_cast<uintptr_t>(base));
    if (it == s.regions.end()) return false;
    dropped = s.dropLocked(it);
    return true;
}

void* MapSecondView(const void* source, size_t bytes, uint32_t ownerPid, const char* tag, bool openAll) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    auto a = reinterpret_cast<uintptr_t>(source);
    uintptr_t first = a & ~(kPage - 1);
    size_t span = roundUp(a + (bytes ? bytes : 1), kPage) - first;
    uintptr_t base = 0;
    Region* r = s.find(reinterpret_cast<void*>(first), span, &base);
    if (r == nullptr) return nullptr;
    size_t firstPage = (first - base) / kPage;
    std::vector<bool> open(r->open.begin() + static_cast<long>(firstPage),
                           r->open.begin() + static_cast<long>(firstPage + span / kPage));
    BackingRef backing = r->backing;  // `r` may move when the new region is added
    void* view = s.mapLocked(backing, r->offset + (first - base), span, ownerPid, tag);
    if (view == nullptr) return nullptr;
    // One protection change per run of open pages: a view of the board's
    // memory spans tens of thousands of pages, and a call per page made
    // every process's first context cost a large share of a second.
    for (size_t i = 0; i < open.size();) {
        if (!openAll && !open[i]) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < open.size() && (openAll || open[end])) ++end;
        s.setOpenLocked(static_cast<uint8_t*>(view) + i * kPage, (end - i) * kPage, true);
        i = end;
    }
    return static_cast<uint8_t*>(view) + (a - first);
}

bool OpenPages(void* address, size_t bytes) { return store().setOpen(address, bytes, true); }
bool ClosePages(void* address, size_t bytes) { return store().setOpen(address, bytes, false); }

bool DiscardBacking(const BackingRef& backing, size_t offset, size_t bytes) {
    if (!backing || offset > backing->bytes || bytes > backing->bytes - offset) return false;
    return fallocate(backing->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(backing->at + offset),
                     static_cast<off_t>(bytes)) == 0;
}

bool IsShareable(const void* p, size_t bytes) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    uintptr_t base = 0;
    return s.find(p, bytes, &base) != nullptr;
}

bool RegionOf(const void* p, void** base, uint32_t* ownerPid) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    uintptr_t b = 0;
    Region* r = s.find(p, 1, &b);
    if (r == nullptr) return false;
    if (base) *base = reinterpret_cast<void*>(b);
    if (ownerPid) *ownerPid = r->pid;
    return true;
}

size_t RegionCount(uint32_t ownerPid) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    size_t n = 0;
    for (auto& [base, r] : s.regions) n += r.pid == ownerPid;
    return n;
}

}  // namespace shmem
