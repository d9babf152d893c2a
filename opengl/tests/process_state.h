// The driver's process-wide state put back as a fresh process image has it,
// for the tests, which run many machines and contexts in one process
// against one static copy of the driver.
#pragma once

#include <cstdint>

#include "opengl/core/cpu_features.h"
#include "opengl/shell/command_buffer.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/pixel_format.h"
#include "opengl/shell/swap.h"

namespace hlxtest {

// The processor is probed again at the next context.
inline void ResetCpuProbe() {
    cpuFeaturesProbed = 0;
    CpuFeatureWord = 0;
}

// No display configuration has changed under the process yet (the driver
// itself never clears the flag; every batch after it is sent empty).
inline void ResetDisplayConfigChanged() { icdDisplayConfigChanged = 0; }

// The next describe builds the list again, for the desktop of the machine in force.
inline void ResetPixelFormats() {
    icdFree(pixelFormats);
    pixelFormats = nullptr;
    pixelFormatCount = 0;
    pixelFormatsStale = true;
    lastDesktopDepth = 0;
}

// No context and no handle slot.
inline void ResetContextList() {
    contextListHead.next = nullptr;
    for (HandleSlot* slot = handleSlots; slot;) {
        HandleSlot* next = slot->next;
        icdFree(slot);
        slot = next;
    }
    handleSlots = nullptr;
    freeHandleHint = nullptr;
    liveContextCount = 0;
}

inline void SetSlotReuseCount(uint32_t index, uint32_t reuseCount) {
    for (HandleSlot* slot = handleSlots; slot; slot = slot->next)
        if (slot->index == index) slot->reuseCount = reuseCount;
}

}  // namespace hlxtest
