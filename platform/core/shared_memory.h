// Shareable memory in the low arena: pages that more than one region can map,
// so that a process sees the board's frame buffer, the AGP pages or a kernel
// buffer at its own address while the kernel keeps using its address. All
// backing pages live in one sparse memfd; every region that maps them is a
// view, and the pages go back to the system when the last view of them ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace shmem {

// A run of backing pages with no address of its own (AGP physical memory):
// regions map it with MapBacking. The pages live while the reference or any
// region mapping them does.
struct Backing;
using BackingRef = std::shared_ptr<Backing>;
BackingRef NewBacking(size_t bytes);
size_t BackingBytes(const BackingRef& backing);
// Maps [offset, offset+bytes) of the backing (page-aligned) as a new region
// owned by `ownerPid`, every page closed.
void* MapBacking(const BackingRef& backing, size_t offset, size_t bytes, uint32_t ownerPid, const char* tag);

// Reserves and commits `bytes` (page-rounded) of zeroed shareable memory.
void* Alloc(size_t bytes, const char* tag, uint32_t ownerPid);
// Reserves shareable backing with every page closed; OpenPages commits them.
void* Reserve(size_t bytes, const char* tag, uint32_t ownerPid);
// Ends a region that Alloc, Reserve or MapSecondView made. False for any
// other address.
bool Free(void* base);

// Maps the backing behind [source, source+bytes) again, as a new region owned
// by `ownerPid`; pages closed in the source start closed unless `openAll`.
// Returns the address matching `source` (the region base plus the source's
// offset in its page), or nullptr when the range is not shareable memory.
void* MapSecondView(const void* source, size_t bytes, uint32_t ownerPid, const char* tag, bool openAll);

// Commits or decommits pages of one region. Decommitting only closes the
// region's pages; the backing keeps its contents for the other views.
bool OpenPages(void* address, size_t bytes);
bool ClosePages(void* address, size_t bytes);
// Zeroes [offset, offset+bytes) of the backing in every view.
bool DiscardBacking(const BackingRef& backing, size_t offset, size_t bytes);

// True when [p, p+bytes) lies in one shareable region.
bool IsShareable(const void* p, size_t bytes);
// The region's base and owner; false when p is in no shareable region.
bool RegionOf(const void* p, void** base, uint32_t* ownerPid);
// Live regions owned by a process (tests and clean-up).
size_t RegionCount(uint32_t ownerPid);

}  // namespace shmem
