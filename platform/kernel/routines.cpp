// Registered kernel routines live at 16-byte steps of one low-arena page, so
// an address is a real, unique low address that no other allocation takes.
#include "platform/kernel/routines.h"

#include <mutex>

#include "platform/core/lowmem.h"
#include "platform/core/types.h"

namespace kern {

namespace {

// Gives function pointers 32-bit addresses: KeRoutineAddress claims a slot and returns its place
// in the page, and KeCallRoutine turns that address back into the slot. The page's bytes go unused
// here, as the pointers sit in a table under one lock. The previous mode is separate, per-thread
// state.
constexpr uint32_t kStep = 16;
constexpr uint32_t kSlots = lowmem::kPageSize / kStep;

struct RoutineTable {
    std::mutex lock;
    uint8_t* page = nullptr;
    KernelRoutine slots[kSlots] = {};
};
RoutineTable& Table() {
    static auto* t = new RoutineTable();
    return *t;
}

thread_local KPROCESSOR_MODE tPreviousMode = KernelMode;

}  // namespace

uint32_t KeRoutineAddress(KernelRoutine routine) {
    if (!routine) return 0;
    RoutineTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // A failed allocation leaves `page` null, so the next registration tries again.
    if (!t.page) t.page = static_cast<uint8_t*>(lowmem::Alloc(lowmem::kPageSize, "kernel:routines", 0));
    if (!t.page) return 0;
    uint32_t free = kSlots;
    // Looks for the routine while noting the first free slot, so registering twice claims nothing
    // new.
    for (uint32_t i = 0; i < kSlots; ++i) {
        if (t.slots[i] == routine) return PtrToUlong32(t.page + i * kStep);
        if (!t.slots[i] && free == kSlots) free = i;
    }
    if (free == kSlots) return 0;
    t.slots[free] = routine;
    return PtrToUlong32(t.page + free * kStep);
}

bool KeCallRoutine(uint32_t address, void* argument, uint32_t* result) {
    RoutineTable& t = Table();
    KernelRoutine routine = nullptr;
    {
        std::lock_guard<std::mutex> g(t.lock);
        if (!t.page) return false;
        const uint32_t base = PtrToUlong32(t.page);
        // With a base of 0x10000, 0x10020 means slot 2, while 0x10024 falls between steps and is
        // refused.
        if (address < base || address - base >= lowmem::kPageSize || (address - base) % kStep) return false;
        routine = t.slots[(address - base) / kStep];
    }
    if (!routine) return false;
    // Called with the lock released, so the routine may itself register or call routines without
    // deadlock.
    const uint32_t r = routine(argument);
    if (result) *result = r;
    return true;
}

KPROCESSOR_MODE ExGetPreviousMode() { return tPreviousMode; }

// Scopes nest, each restoring the mode it found, so one must end on the thread that made it.
PreviousModeScope::PreviousModeScope(KPROCESSOR_MODE mode) : saved_(tPreviousMode) { tPreviousMode = mode; }
PreviousModeScope::~PreviousModeScope() { tPreviousMode = saved_; }

}  // namespace kern
