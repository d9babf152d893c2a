// The low arena: every byte of memory that the platform hands out (heaps,
// VirtualAlloc, file-mapping views, engine and video-port allocations, board
// apertures) comes from one region reserved below 2 GiB, so any of its addresses
// fits a 32-bit record word. The arena is page-granular; reservations are
// aligned to 64 KiB as on Windows. Running out is an ordinary failure (nullptr).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lowmem {

constexpr size_t kPageSize = 4096;
constexpr size_t kGranularity = 64 * 1024;

enum class RegionKind : uint8_t { Private, View, Board };

// A view region lets the file-mapping owner keep committed pages consistent
// across every view of one section.
struct ViewHooks {
    // Called for a commit inside a view; returns false to refuse it.
    virtual bool commitPages(void* regionBase, size_t offset, size_t bytes) = 0;
    virtual ~ViewHooks() = default;
};

struct RegionInfo {
    void* base = nullptr;
    size_t size = 0;          // reserved bytes
    size_t committed = 0;     // committed bytes
    uint32_t ownerPid = 0;    // simulated process that owns it; 0 = system
    RegionKind kind = RegionKind::Private;
    std::string tag;
};

// Reserves `bytes` (rounded up to the granularity) with no access. Owner is
// the calling thread's simulated process unless `ownerPid` is given.
void* Reserve(size_t bytes, RegionKind kind = RegionKind::Private, const char* tag = "",
              uint32_t ownerPid = UINT32_MAX, ViewHooks* hooks = nullptr);
// Reserves at a caller-chosen granular address inside the arena.
void* ReserveAt(void* address, size_t bytes, const char* tag = "");
// Makes the pages of [addr, addr+bytes) readable and writable. Pages that were
// not committed yet read as zero; committed pages keep their contents.
bool Commit(void* addr, size_t bytes);
// Drops the pages' contents and access.
bool Decommit(void* addr, size_t bytes);
// Releases a whole region given its base.
bool Release(void* base);

// Reserve + commit, zeroed; the general allocation of the platform stand-ins.
void* Alloc(size_t bytes, const char* tag = "", uint32_t ownerPid = UINT32_MAX);
void Free(void* base);

// For view regions: the owner maps its backing over the region's pages itself
// (mmap with MAP_FIXED) and tells the arena which pages are committed, and
// whether they may be written (a read-only view's may not).
void MarkCommitted(void* addr, size_t bytes, bool committed, bool writable = true);

// Region lookup: any address inside a live region.
bool Query(const void* p, RegionInfo* out);
// What a probe asks of the pages: that they can be read, or also written.
enum class Access : uint8_t { Read, Write };
// True when [p, p+len) lies wholly in committed pages of one region owned by
// pid (writable ones for Access::Write).
bool IsOwnedBy(uint32_t pid, const void* p, size_t len, Access need = Access::Read);
// True when [p, p+len) lies wholly in committed pages of one live region
// (writable ones for Access::Write).
bool IsCommitted(const void* p, size_t len, Access need = Access::Read);
// Counts every change to the arena's commitments (commit, decommit, view
// marks, release); it moves before the pages change. A fact learned about the
// pages at one count still holds while the count reads the same.
uint64_t ChangeCount();

// IsCommitted (Access::Read) for one caller that asks about the same few
// ranges again and again (a device fetching from its rings): it remembers
// committed runs and asks the arena, under its lock, only when the range is
// new to it or the arena changed since. One owner; not thread-safe.
class CommittedCache {
public:
    bool contains(const void* p, size_t len);

private:
    static constexpr unsigned kRuns = 4;
    struct Run {
        uintptr_t first = 0, last = 0;  // [first, last): committed at `count_`
    };
    uint64_t count_ = ~uint64_t{0};
    Run runs_[kRuns];
    unsigned next_ = 0;
};

// Every region of a process (for clean-up at process end).
std::vector<void*> RegionsOf(uint32_t pid);
void ReleaseAllOf(uint32_t pid);

// Arena size limit in bytes (tests lower it to exhaust memory); 0 restores the default.
void SetLimit(size_t bytes);
size_t BytesReserved();
uintptr_t ArenaBase();
uintptr_t ArenaEnd();

}  // namespace lowmem
