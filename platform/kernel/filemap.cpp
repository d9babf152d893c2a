/*
 * Implements paging-file sections on Linux memfds. CreateFileMappingA builds a Section, which owns
 * the memfd and a commit bit per page; MapViewOfFile reserves an arena range, maps the memfd over
 * it without access, then opens the pages already committed. Sections records views by base
 * address and is handed to the arena as the hook object, so a commit inside a view arrives in
 * commitPages and is spread to the section's other views. One lock guards the view table and the
 * commit bits. A view holds a reference to its section, which therefore outlives its last handle
 * while a view remains.
 */
#include "platform/kernel/filemap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/core/lowmem.h"
#include "platform/core/memory.h"

namespace platform {
namespace {

constexpr size_t kPage = lowmem::kPageSize;
// Works for any non-zero a, not just powers of two: 5000 with 4096 gives 9095 / 4096 * 4096 =
// 8192, and 4096 stays 4096.
size_t roundUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// One section: the memfd every view maps, and the commit state of its pages,
// which belongs to the section (not to a view), as on Windows.
struct Section : KObject {
    Section(int f, uint64_t bytes, bool writable, bool committedAtStart)
        : KObject(ObjectType::FileMapping), fd(f), size(bytes), writable(writable),
          committed(roundUp(bytes, kPage) / kPage, committedAtStart) {}
    ~Section() override;
    int fd;
    // The exact size asked for, not rounded; MapViewOfFile checks offsets and lengths against it.
    uint64_t size;
    bool writable;
    std::vector<bool> committed;  // per page
};

// The base address is the key in Sections::views, so it is not repeated here.
struct View {
    std::shared_ptr<Section> section;
    uint64_t offset = 0;  // into the section
    size_t bytes = 0;     // mapped bytes, page-rounded
    // What committed pages of this view get; pages not yet committed stay PROT_NONE whatever this
    // says.
    int prot = PROT_NONE;
    // The process that mapped the view: it alone may unmap it, and its exit drops the view.
    uint32_t pid = 0;
};

struct Sections : lowmem::ViewHooks {
    std::mutex lock;
    // Ordered, because FlushViewOfFile finds the view around an inner address by its neighbours.
    std::map<uintptr_t, View> views;  // by base address

    Sections();
    bool commitPages(void* regionBase, size_t offset, size_t bytes) override;
    // Makes [secOffset, secOffset+bytes) of `s` accessible in every view of it.
    void applyCommit(const Section& s, uint64_t secOffset, size_t bytes);
    // The caller holds the lock and should let go of the returned reference after unlocking, as it
    // may be the section's last.
    std::shared_ptr<Section> unmapLocked(std::map<uintptr_t, View>::iterator it);
};

// Never destroyed: arena regions keep a pointer to it as their hooks.
Sections& sections() {
    static Sections* s = new Sections();
    return *s;
}

Section::~Section() { close(fd); }

Sections::Sections() {
    // Views go before the arena's own clean-up releases the process's regions,
    // so the section bookkeeping never holds a released range.
    AddProcessExitHook(static_cast<ExitOrder>(static_cast<int>(ExitOrder::Memory) - 1), [](uint32_t pid) {
        Sections& all = sections();
        std::vector<std::shared_ptr<Section>> dropped;  // die after the lock is released
        // Declared after dropped and so destroyed before it: the lock is gone by the time a last
        // reference closes a memfd.
        std::lock_guard<std::mutex> g(all.lock);
        for (auto it = all.views.begin(); it != all.views.end();) {
            // Taken first, since unmapLocked erases the element and invalidates its iterator.
            auto next = std::next(it);
            if (it->second.pid == pid) dropped.push_back(all.unmapLocked(it));
            it = next;
        }
    });
}

// Runs under the lock. Cuts the committed range down to what each view of the section covers:
// committing section bytes 61440 to 69632 touches the first 4096 bytes of a view that starts at
// 65536, since lo is 65536 and hi 69632. Each view gets its own protection, so a read-only view
// stays read-only.
void Sections::applyCommit(const Section& s, uint64_t secOffset, size_t bytes) {
    uint64_t end = secOffset + bytes;
    for (auto& [base, v] : views) {
        if (v.section.get() != &s) continue;
        uint64_t lo = std::max(secOffset, v.offset);
        uint64_t hi = std::min<uint64_t>(end, v.offset + v.bytes);
        if (lo >= hi) continue;
        auto* p = reinterpret_cast<char*>(base) + (lo - v.offset);
        mprotect(p, hi - lo, v.prot);
        lowmem::MarkCommitted(p, hi - lo, true, (v.prot & PROT_WRITE) != 0);
    }
}

// The region base must be a view's exact base, and offset and bytes whole pages, because the loop
// divides down. With 4096-byte pages, offset 8192 in a view at section offset 65536 is section
// offset 73728, so 4096 bytes mark page 18.
bool Sections::commitPages(void* regionBase, size_t offset, size_t bytes) {
    std::lock_guard<std::mutex> g(lock);
    auto it = views.find(reinterpret_cast<uintptr_t>(regionBase));
    if (it == views.end() || offset + bytes > it->second.bytes) return false;
    Section& s = *it->second.section;
    uint64_t secOffset = it->second.offset + offset;
    // The bits serve views mapped later, applyCommit those that exist now. Both happen under one
    // lock, so a view being mapped meanwhile cannot miss the commit.
    for (size_t i = secOffset / kPage; i < (secOffset + bytes) / kPage; ++i) s.committed[i] = true;
    applyCommit(s, secOffset, bytes);
    return true;
}

std::shared_ptr<Section> Sections::unmapLocked(std::map<uintptr_t, View>::iterator it) {
    // Moved out before the erase, which would otherwise drop the reference, and perhaps destroy
    // the section, under the lock.
    std::shared_ptr<Section> section = std::move(it->second.section);
    lowmem::Release(reinterpret_cast<void*>(it->first));  // puts an inaccessible mapping back
    views.erase(it);
    return section;
}

// Looks at the low byte alone, so SEC_ bits don't disturb it: 0x04000004 (SEC_RESERVE with
// PAGE_READWRITE) is judged as 0x04. On false, *writable is left as it was.
bool validProtect(DWORD protect, bool* writable) {
    switch (protect & 0xFF) {
    case PAGE_READONLY: *writable = false; return true;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READWRITE: *writable = true; return true;
    default: return false;
    }
}

}  // namespace
}  // namespace platform

using platform::Section;
using platform::sections;

extern "C" HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                                     LPCSTR name) {
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(file == 0 ? ERROR_INVALID_HANDLE : ERROR_NOT_SUPPORTED);
        return 0;
    }
    bool writable = false;
    // Reserve and commit exclude each other; with neither, the section starts committed.
    if (!platform::validProtect(protect, &writable) || ((protect & SEC_RESERVE) && (protect & SEC_COMMIT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
    // There is no file to take a length from, so the size must be given.
    if (size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A section no view could ever hold is refused up front.
    if (size > lowmem::ArenaEnd() - lowmem::ArenaBase()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Called directly for an unnamed section and handed to NamedObjectCreate for a named one. The
    // memfd is grown to whole pages, which read as zeros until written.
    auto make = [&]() -> platform::KObjectRef {
        int fd = memfd_create("hlx-section", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(platform::roundUp(size, platform::kPage))) != 0) {
            // No Section owns the descriptor yet, so it is closed by hand.
            if (fd >= 0) close(fd);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return std::make_shared<Section>(fd, size, writable, !(protect & SEC_RESERVE));
    };
    // Sections share the one namespace of named kernel objects; opening an
    // existing one keeps its size and commit state.
    bool existed = false;
    platform::KObjectRef section =
        (name && *name) ? platform::NamedObjectCreate(name, platform::ObjectType::FileMapping, make, &existed) : make();
    if (!section) return 0;
    HANDLE h = platform::HandleCreate(section);
    // Success clears the last error too, so a caller can tell a new section from an existing one.
    if (h) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// The access and inherit arguments are ignored; write access is judged against the section when a
// view is mapped.
extern "C" HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    platform::KObjectRef section = platform::NamedObjectOpen(name, platform::ObjectType::FileMapping);
    return section ? platform::HandleCreate(section) : 0;
}

// Holds the lock from the reservation until the pages are opened, so no commit can slip in between
// reading the commit bits and applying them.
extern "C" LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto section = platform::HandleGet<Section>(mapping, platform::ObjectType::FileMapping);
    if (!section) return nullptr;
    // FILE_MAP_COPY alone asks for copy-on-write, which is not offered; as a
    // bit of FILE_MAP_ALL_ACCESS it is just the query right.
    bool wantWrite = access & FILE_MAP_WRITE;
    if (!(access & (FILE_MAP_READ | FILE_MAP_WRITE)) || access == FILE_MAP_COPY ||
        (wantWrite && !section->writable)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    if (offset % lowmem::kGranularity) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // Subtracts instead of adding, so a huge length cannot wrap around; the first test ensures the
    // subtraction does not go below zero.
    if (offset >= section->size || (bytes && bytes > section->size - offset)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // With size 100000 and offset 65536 this gives 34464 bytes, which map as 36864, nine pages of
    // 4096.
    if (bytes == 0) bytes = section->size - offset;
    size_t mapped = platform::roundUp(bytes, platform::kPage);

    platform::Sections& all = sections();
    std::lock_guard<std::mutex> g(all.lock);
    std::string tag = "view:" + section->name;
    void* base = lowmem::Reserve(mapped, lowmem::RegionKind::View, tag.c_str(), platform::CurrentPid(), &all);
    if (!base) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    int prot = PROT_READ | (wantWrite ? PROT_WRITE : 0);
    // MAP_FIXED replaces the reservation in place, and MAP_SHARED is what lets views see each
    // other's writes. PROT_NONE keeps uncommitted pages faulting.
    if (mmap(base, mapped, PROT_NONE, MAP_SHARED | MAP_FIXED, section->fd, static_cast<off_t>(offset)) == MAP_FAILED) {
        lowmem::Release(base);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    all.views[reinterpret_cast<uintptr_t>(base)] =
        platform::View{section, offset, mapped, prot, platform::CurrentPid()};
    // Open up the pages the section has committed, run by run.
    size_t first = offset / platform::kPage, count = mapped / platform::kPage;
    for (size_t i = 0; i < count;) {
        if (!section->committed[first + i]) {
            ++i;
            continue;
        }
        // Neighbouring committed pages share one mprotect call: bits 1, 1, 0, 1 give a run of
        // pages 0 and 1, then one of page 3.
        size_t run = i;
        while (run < count && section->committed[first + run]) ++run;
        auto* p = static_cast<char*>(base) + i * platform::kPage;
        mprotect(p, (run - i) * platform::kPage, prot);
        lowmem::MarkCommitted(p, (run - i) * platform::kPage, true, wantWrite);
        i = run;
    }
    return base;
}

// Needs the exact base address; an address inside the view, or a view of another process, is
// refused.
extern "C" BOOL UnmapViewOfFile(LPCVOID base) {
    platform::Sections& all = sections();
    std::shared_ptr<Section> dropped;  // dies after the lock is released
    std::lock_guard<std::mutex> g(all.lock);
    auto it = all.views.find(reinterpret_cast<uintptr_t>(base));
    if (it == all.views.end() || it->second.pid != platform::CurrentPid()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    dropped = all.unmapLocked(it);
    return TRUE;
}

// Has nothing to write back and just checks that the range lies inside one view of the caller. The
// view before upper_bound is the last one starting at or below the address. In a view at 0x10000
// of 0x3000 bytes, address 0x12000 accepts up to 0x1000 bytes.
extern "C" BOOL FlushViewOfFile(LPCVOID address, SIZE_T bytes) {
    platform::Sections& all = sections();
    std::lock_guard<std::mutex> g(all.lock);
    auto p = reinterpret_cast<uintptr_t>(address);
    auto it = all.views.upper_bound(p);
    if (it != all.views.begin()) {
        --it;
        const platform::View& v = it->second;
        // The backing is shared memory: every view already sees every write.
        if (v.pid == platform::CurrentPid() && p < it->first + v.bytes && bytes <= it->first + v.bytes - p)
            return TRUE;
    }
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
}
