// Kernel-mode call-backs and the caller's mode. A driver that hands another
// a routine in a record passes it as a 32-bit word, so a routine is
// registered once and gets an address in the low arena; the receiver calls
// it through that address. ExGetPreviousMode tells a kernel service whether
// its request came from a user process (the engine's ExtEscape path) or
// from kernel code.
#pragma once

#include <cstdint>

namespace kern {

// A routine taking one pointer argument; its result is the routine's own.
using KernelRoutine = uint32_t (*)(void* argument);

// The routine's address (the same for every registration of one routine);
// 0 when the table is full.
uint32_t KeRoutineAddress(KernelRoutine routine);
// Calls the routine registered at `address`; false, and nothing called,
// when no routine lives there.
bool KeCallRoutine(uint32_t address, void* argument, uint32_t* result = nullptr);

enum KPROCESSOR_MODE : uint8_t { KernelMode = 0, UserMode = 1 };

// The mode of the request the calling thread serves; kernel unless a
// PreviousModeScope says otherwise.
KPROCESSOR_MODE ExGetPreviousMode();

// Marks the calling thread's requests as coming from `mode` while it lives.
class PreviousModeScope {
public:
    explicit PreviousModeScope(KPROCESSOR_MODE mode);
    ~PreviousModeScope();
    PreviousModeScope(const PreviousModeScope&) = delete;
    PreviousModeScope& operator=(const PreviousModeScope&) = delete;

private:
    KPROCESSOR_MODE saved_;
};

}  // namespace kern
