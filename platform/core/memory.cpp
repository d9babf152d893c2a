/*
 * Serves heap and virtual-memory calls from the low arena. A call on a heap block turns the handle
 * into a shared heap object, takes that heap's lock and works through helpers that expect it to be
 * held. Small blocks are cut from segments and recycled through free lists by size class, while
 * larger ones are arena regions that go back as soon as they are freed. The header in front of a
 * block is checked before the block is freed, resized or measured. The virtual calls and pointer
 * probes bypass the heaps and work on the arena's page records.
 */
#include "platform/core/memory.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/core/lowmem.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#define HEAP_IS_POISONED(p, n) (__asan_region_is_poisoned(p, n) != nullptr)
#else
// Without the sanitizer the poison steps do nothing, and blockOf has only the header's magic to
// tell a live block from a freed one.
#define HEAP_IS_POISONED(p, n) false
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

using platform::KObject;
using platform::ObjectType;

// Blocks carry a 16-byte header so that HeapFree and HeapSize can check what
// they are given. Small blocks come from power-of-two classes carved out of
// 1 MiB segments; large ones get their own region.
constexpr uint32_t kLiveMagic = 0x4B564C48;  // "HLVK"
constexpr uint32_t kFreeMagic = 0x45455246;  // "FREE"
// Lies outside the shifts 5 to 17, so it can never be mistaken for a size class.
constexpr uint32_t kLargeClass = 0xFF;
constexpr size_t kHeader = 16;
constexpr size_t kMinShift = 5;    // 32-byte blocks
constexpr size_t kMaxShift = 17;   // 128 KiB blocks
constexpr size_t kSegmentBytes = 1 << 20;

// `requested` is the caller's byte count without the header. Its size must stay 16, as user
// pointers are found by adding kHeader and have to remain 16-byte aligned.
struct BlockHeader {
    uint32_t magic;
    uint32_t sizeClass;
    uint64_t requested;
};
static_assert(sizeof(BlockHeader) == kHeader);

struct Heap : KObject {
    Heap() : KObject(ObjectType::Heap) {}
    // Runs when the last reference goes, which may be a call still in progress after the handle
    // was closed. It frees whole regions, so blocks still allocated vanish with the heap.
    ~Heap() override {
        for (void* s : segments) lowmem::Free(s);
        for (void* l : large) lowmem::Free(l);
    }
    std::mutex lock;
    std::vector<void*> segments;
    std::set<void*> large;
    // Indexed by shift: list 7 holds free 128-byte blocks. Entries below kMinShift stay empty.
    std::vector<BlockHeader*> freeLists[kMaxShift + 1];
    uint8_t* carve = nullptr;
    size_t carveLeft = 0;
    size_t maximum = 0;   // 0 = growable
    // Counts whole segments plus each large block with its header. Freeing a small block does not
    // lower it, because the segment stays with the heap.
    size_t committed = 0;
    uint32_t owner = 0;

    // Finds the arena region around p and checks that its base is one of this heap's, so a block
    // of another heap is refused.
    bool ownsSegment(const void* p) {
        lowmem::RegionInfo info;
        if (!lowmem::Query(p, &info)) return false;
        for (void* s : segments)
            if (s == info.base) return true;
        return large.count(info.base) != 0;
    }
};

// Smallest shift whose block holds total: a 100-byte request plus header is 116, which gives shift
// 7, a 128-byte block.
size_t classFor(size_t total) {
    size_t shift = kMinShift;
    while ((size_t{1} << shift) < total) ++shift;
    return shift;
}

// Needs h.lock. Returns nullptr without setting the last error, which is left to the callers.
void* heapAllocLocked(Heap& h, DWORD flags, size_t bytes) {
    size_t total = bytes + kHeader;
    if (bytes > (size_t{1} << 31)) return nullptr;
    BlockHeader* b = nullptr;
    // The header counts towards the limit, so the largest request served from a class is 131056
    // bytes.
    if (total > (size_t{1} << kMaxShift)) {
        if (h.maximum && h.committed + total > h.maximum) return nullptr;
        void* region = lowmem::Alloc(total, "heap", h.owner);
        if (!region) return nullptr;
        h.large.insert(region);
        h.committed += total;
        b = static_cast<BlockHeader*>(region);
        b->sizeClass = kLargeClass;
    } else {
        size_t cls = classFor(total);
        size_t blockBytes = size_t{1} << cls;
        auto& list = h.freeLists[cls];
        if (!list.empty()) {
            // Takes the block freed last. It was poisoned whole on free, so it must be opened
            // before the header is written.
            b = list.back();
            list.pop_back();
            HEAP_UNPOISON(b, blockBytes);
        } else {
            if (h.carveLeft < blockBytes) {
                if (h.maximum && h.committed + kSegmentBytes > h.maximum) return nullptr;
                void* seg = lowmem::Alloc(kSegmentBytes, "heap", h.owner);
                if (!seg) return nullptr;
                h.segments.push_back(seg);
                h.committed += kSegmentBytes;
                h.carve = static_cast<uint8_t*>(seg);
                h.carveLeft = kSegmentBytes;
                // The uncarved part stays poisoned, and each block is opened only when it is cut
                // off.
                HEAP_POISON(seg, kSegmentBytes);
            }
            b = reinterpret_cast<BlockHeader*>(h.carve);
            h.carve += blockBytes;
            h.carveLeft -= blockBytes;
            HEAP_UNPOISON(b, blockBytes);
        }
        b->sizeClass = static_cast<uint32_t>(cls);
    }
    b->magic = kLiveMagic;
    b->requested = bytes;
    uint8_t* user = reinterpret_cast<uint8_t*>(b) + kHeader;
    // Recycled blocks are not zero; fresh pages are.
    if (flags & HEAP_ZERO_MEMORY) std::memset(user, 0, bytes);
    // Poisons the unused tail to catch overruns: 100 bytes in a 128-byte block leave 12.
    if (b->sizeClass != kLargeClass) HEAP_POISON(user + bytes, (size_t{1} << b->sizeClass) - kHeader - bytes);
    return user;
}

// Turns a user pointer into its header, or nullptr. Ownership is settled from the arena's records
// first, so a pointer outside this heap's regions is refused without being read.
BlockHeader* blockOf(Heap& h, LPCVOID mem) {
    if (!mem || reinterpret_cast<uintptr_t>(mem) % 16) return nullptr;
    auto* b = reinterpret_cast<BlockHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(mem)) - kHeader);
    if (!h.ownsSegment(b)) return nullptr;
    // A freed block is poisoned whole; reading its header would be the fault we refuse.
    if (HEAP_IS_POISONED(b, kHeader) || b->magic != kLiveMagic) return nullptr;
    return b;
}

void heapFreeLocked(Heap& h, BlockHeader* b) {
    b->magic = kFreeMagic;
    if (b->sizeClass == kLargeClass) {
        // Matches the amount added on allocation, because a large block's `requested` never
        // changes in place.
        size_t total = b->requested + kHeader;
        h.large.erase(b);
        h.committed -= total;
        lowmem::Free(b);
        return;
    }
    h.freeLists[b->sizeClass].push_back(b);
    // Comes last, since the header is still written and read above.
    HEAP_POISON(b, size_t{1} << b->sizeClass);
}

// The returned reference keeps the heap alive while a call uses it, even if another thread closes
// the handle. Callers declare it before their lock guard, so the mutex is unlocked before the heap
// can be destroyed.
std::shared_ptr<Heap> heapOf(HANDLE h) {
    auto heap = platform::HandleGet<Heap>(h, ObjectType::Heap);
    if (!heap) SetLastError(ERROR_INVALID_HANDLE);
    return heap;
}

struct ProcessHeaps {
    std::mutex lock;
    std::map<uint32_t, HANDLE> byPid;
    ProcessHeaps() {
        // Forgets the entry at process exit, so a later process with the same pid does not inherit
        // a dead handle.
        platform::AddProcessExitHook(platform::ExitOrder::Handles, [this](uint32_t pid) {
            std::lock_guard<std::mutex> g(lock);
            byPid.erase(pid);
        });
    }
};
ProcessHeaps& processHeaps() {
    static ProcessHeaps* p = new ProcessHeaps();
    return *p;
}

}  // namespace

// Allocates no segment yet; the first small allocation does. The first two arguments are ignored,
// and a maximum of 0 lets the heap grow.
extern "C" HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T maximumSize) {
    auto heap = std::make_shared<Heap>();
    heap->maximum = maximumSize;
    heap->owner = platform::CurrentPid();
    HANDLE h = platform::HandleCreate(heap);
    if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

extern "C" HANDLE GetProcessHeap() {
    ProcessHeaps& ph = processHeaps();
    uint32_t pid = platform::CurrentPid();
    // Held across the creation, so two threads asking first at the same time get the same heap.
    std::lock_guard<std::mutex> g(ph.lock);
    auto it = ph.byPid.find(pid);
    if (it != ph.byPid.end()) return it->second;
    HANDLE h = HeapCreate(0, 0, 0);
    ph.byPid[pid] = h;
    return h;
}

extern "C" BOOL HeapDestroy(HANDLE h) {
    if (!heapOf(h)) return FALSE;
    {
        ProcessHeaps& ph = processHeaps();
        std::lock_guard<std::mutex> g(ph.lock);
        auto it = ph.byPid.find(platform::CurrentPid());
        if (it != ph.byPid.end() && it->second == h) {
            SetLastError(ERROR_INVALID_PARAMETER);  // the process heap lives as long as the process
            return FALSE;
        }
    }
    // Drops the table's reference; the memory goes back once no running call holds the heap.
    return platform::HandleClose(h);
}

// A request for 0 bytes succeeds with a real pointer: the header alone takes a 32-byte block.
extern "C" LPVOID HeapAlloc(HANDLE h, DWORD flags, SIZE_T bytes) {
    auto heap = heapOf(h);
    if (!heap) return nullptr;
    std::lock_guard<std::mutex> g(heap->lock);
    void* p = heapAllocLocked(*heap, flags, bytes);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

extern "C" BOOL HeapFree(HANDLE h, DWORD, LPVOID mem) {
    if (!mem) return TRUE;
    auto heap = heapOf(h);
    if (!heap) return FALSE;
    std::lock_guard<std::mutex> g(heap->lock);
    BlockHeader* b = blockOf(*heap, mem);
    if (!b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    heapFreeLocked(*heap, b);
    return TRUE;
}

// Resizes in place while the size class has room, otherwise moves. A 100-byte block can grow to
// 112 bytes where it is, but 120 needs a 256-byte block. Large blocks are never resized in place.
extern "C" LPVOID HeapReAlloc(HANDLE h, DWORD flags, LPVOID mem, SIZE_T bytes) {
    auto heap = heapOf(h);
    if (!heap) return nullptr;
    std::lock_guard<std::mutex> g(heap->lock);
    BlockHeader* b = blockOf(*heap, mem);
    if (!b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t old = b->requested;
    size_t capacity = b->sizeClass == kLargeClass ? old : (size_t{1} << b->sizeClass) - kHeader;
    if (bytes <= capacity && b->sizeClass != kLargeClass) {
        // The old tail is poisoned, so it has to be opened before it is zeroed or handed out; the
        // new tail is poisoned again below.
        HEAP_UNPOISON(static_cast<uint8_t*>(mem), capacity);
        if ((flags & HEAP_ZERO_MEMORY) && bytes > old) std::memset(static_cast<uint8_t*>(mem) + old, 0, bytes - old);
        b->requested = bytes;
        HEAP_POISON(static_cast<uint8_t*>(mem) + bytes, capacity - bytes);
        return mem;
    }
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* n = heapAllocLocked(*heap, flags, bytes);
    if (!n) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;  // the old block stays valid
    }
    // Copies the smaller of both sizes, and before the free, which poisons or unmaps the source.
    std::memcpy(n, mem, old < bytes ? old : bytes);
    heapFreeLocked(*heap, b);
    return n;
}

extern "C" SIZE_T HeapSize(HANDLE h, DWORD, LPCVOID mem) {
    auto heap = heapOf(h);
    // Failure is -1 because 0 is a valid size.
    if (!heap) return static_cast<SIZE_T>(-1);
    std::lock_guard<std::mutex> g(heap->lock);
    BlockHeader* b = blockOf(*heap, mem);
    if (!b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<SIZE_T>(-1);
    }
    return b->requested;
}

extern "C" BOOL HeapValidate(HANDLE h, DWORD, LPCVOID mem) {
    auto heap = heapOf(h);
    if (!heap) return FALSE;
    // Without a block only the handle is checked; the heap's contents are not walked.
    if (!mem) return TRUE;
    std::lock_guard<std::mutex> g(heap->lock);
    return blockOf(*heap, mem) ? TRUE : FALSE;
}

// Reserves, commits or does both; the protection argument is ignored. The result is the rounded
// base, which can lie below the requested address.
extern "C" LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD) {
    if (size == 0 || !(type & (MEM_RESERVE | MEM_COMMIT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* base = address;
    if (type & MEM_RESERVE) {
        if (address) {
            // Rounds down to 64 KiB and widens the size to still cover the request: 0x2000 bytes
            // at 0x20001000 become 0x3000 at 0x20000000.
            uintptr_t a = reinterpret_cast<uintptr_t>(address) & ~(lowmem::kGranularity - 1);
            size += reinterpret_cast<uintptr_t>(address) - a;
            base = lowmem::ReserveAt(reinterpret_cast<void*>(a), size, "virtual");
        } else {
            base = lowmem::Reserve(size, lowmem::RegionKind::Private, "virtual");
        }
        if (!base) {
            SetLastError(address ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (!(type & MEM_COMMIT)) return base;
        if (!lowmem::Commit(base, size)) {
            // Undoes the reservation so that a failed call leaves nothing behind.
            lowmem::Release(base);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return base;
    }
    // Commit alone needs an address inside a live region; in a view it goes through the view's
    // hook.
    if (!address || !lowmem::Commit(address, size)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(lowmem::kPageSize - 1));
}

// Works on Private regions only; views and board ranges are refused. A release must name the exact
// base with size 0, while a decommit may cover part of the region.
extern "C" BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    lowmem::RegionInfo info;
    if (!address || !lowmem::Query(address, &info) || info.kind != lowmem::RegionKind::Private) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    if (type == MEM_RELEASE) {
        if (size != 0 || address != info.base) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return lowmem::Release(address) ? TRUE : FALSE;
    }
    if (type == MEM_DECOMMIT) return lowmem::Decommit(address, size) ? TRUE : FALSE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

extern "C" SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* out, SIZE_T length) {
    if (!out || length < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    lowmem::RegionInfo info;
    std::memset(out, 0, sizeof(*out));
    uintptr_t page = reinterpret_cast<uintptr_t>(address) & ~(lowmem::kPageSize - 1);
    out->BaseAddress = reinterpret_cast<void*>(page);
    if (!lowmem::Query(address, &info)) {
        out->State = MEM_FREE;
        out->Protect = PAGE_NOACCESS;
        // Free space is reported one page at a time, so a caller walking addresses moves on by
        // 4096.
        out->RegionSize = lowmem::kPageSize;
        return sizeof(*out);
    }
    bool committed = lowmem::IsCommitted(reinterpret_cast<void*>(page), lowmem::kPageSize);
    out->AllocationBase = info.base;
    out->AllocationProtect = PAGE_READWRITE;
    out->State = committed ? MEM_COMMIT : MEM_RESERVE;
    out->Protect = committed ? PAGE_READWRITE : PAGE_NOACCESS;
    out->Type = info.kind == lowmem::RegionKind::View ? MEM_MAPPED : MEM_PRIVATE;
    // The run of pages with the same state.
    uintptr_t end = reinterpret_cast<uintptr_t>(info.base) + info.size;
    // Extends page by page while the committed state matches. From page 1 of a 16-page region with
    // pages 0 to 3 committed, RegionSize is three pages.
    uintptr_t q = page + lowmem::kPageSize;
    while (q < end && lowmem::IsCommitted(reinterpret_cast<void*>(q), lowmem::kPageSize) == committed)
        q += lowmem::kPageSize;
    out->RegionSize = q - page;
    return sizeof(*out);
}

extern "C" BOOL IsBadReadPtr(LPCVOID p, uintptr_t bytes) {
    if (bytes == 0) return FALSE;
    // Being committed is not enough: the region must belong to the calling process, so another
    // process's memory counts as bad.
    return lowmem::IsOwnedBy(platform::CurrentPid(), p, bytes) ? FALSE : TRUE;
}

// Pages the process's map holds read-only are bad for writing.
extern "C" BOOL IsBadWritePtr(LPVOID p, uintptr_t bytes) {
    if (bytes == 0) return FALSE;
    return lowmem::IsOwnedBy(platform::CurrentPid(), p, bytes, lowmem::Access::Write) ? FALSE : TRUE;
}
