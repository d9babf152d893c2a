// What the scripted display abstraction layer answers until a test changes
// it: every answer comes from a view of the board, at first the fixed view
// below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "include/vsl_escape.h"
#include "miniport/core/extension.h"
#include "miniport/vsl/vsl.h"

namespace hlxqm {

// One mode-table entry as VSL exchanges it: {0, width, height, depth, refresh}.
struct VslMode {
    uint32_t zero, width, height, depth, refresh;
};
static_assert(sizeof(VslMode) == 20);

// What one controller shows.
struct VslControllerView {
    uint32_t width, height, refresh;
    uint32_t displays;  // display mask
};

// A setting VSL hands out for the registry: data longer than the record's
// 1,024 bytes reports its full length and sends the first 1,024.
struct VslSetting {
    const char* name;
    const uint8_t* data;
    uint32_t length;
};

struct VslBoardView {
    uint32_t controllerCount;
    uint32_t displayCount;
    // Controller masks of instances 0 and 1; controllers on neither are free.
    uint32_t instanceControllers[2];
    VslControllerView controllers[2];
    const VslMode* modes;  // the modes the layer accepts, in table order
    uint32_t modeCount;
    uint32_t currentMode[5];  // all zero: no mode set
    const VslSetting* settings;
    uint32_t settingCount;
    // What each controller drives after a display switch, whatever display
    // mask VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP asks about.
    uint32_t savedDisplayMap[2];
};

// Five sizes at 8, 16 and 32 bpp, each at 60 and 75 Hz.
inline constexpr auto kDesktopModes = [] {
    constexpr uint32_t kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    constexpr uint32_t kDepths[] = {8, 16, 32};
    constexpr uint32_t kRefreshes[] = {60, 75};
    std::array<VslMode, std::size(kSizes) * std::size(kDepths) * std::size(kRefreshes)> modes{};
    size_t n = 0;
    for (uint32_t depth : kDepths)
        for (const auto& wh : kSizes)
            for (uint32_t refresh : kRefreshes) modes[n++] = {0, wh[0], wh[1], depth, refresh};
    return modes;
}();

// Two controllers, the first on instance 0 showing 1280x1024 on one display,
// four displays, the desktop modes, no mode set yet, no settings to keep, and
// the first display saved for the first controller.
inline constexpr VslBoardView kFixedBoardView{
    2, 4, {0x1, 0x0}, {{1280, 1024, 60, 0x1}, {0, 0, 0, 0}},
    kDesktopModes.data(), kDesktopModes.size(), {}, nullptr, 0,
    {0x1, 0x0},
};

// The fixed-size entries that follow the header of VSLESC_CONTROLLER_TRY_DISPLAYS
// and SET_CONFIG: how many whole ones the request carries, and entry `i`.
template <class Entry>
uint32_t EscapeEntryCount(uint32_t requestLength) {
    if (requestLength < sizeof(vslesc::VslEscapeHeader)) return 0;
    return static_cast<uint32_t>((requestLength - sizeof(vslesc::VslEscapeHeader)) / sizeof(Entry));
}
template <class Entry>
Entry EscapeEntry(const void* request, uint32_t i) {
    Entry e;
    std::memcpy(&e, static_cast<const uint8_t*>(request) + sizeof(vslesc::VslEscapeHeader) + i * sizeof(Entry),
                sizeof(Entry));
    return e;
}

// The library handle the layer behind `hvsl` works through; each layer
// that uses these answers defines it for its own context.
LibraryCell* BoardAnswerHandle(const void* hvsl);

// The stand-in's share of each entry point.
uint32_t BoardAnswerContextSize(uint32_t* hvslSize, VslMemoryRequirements* list);
uint32_t BoardAnswerInitialize(const VslInitArgs* args);
uint32_t BoardAnswerEnableController(void* hvsl);
uint32_t BoardAnswerGetCurrentMode(const VslBoardView& view, uint32_t mode[5]);
uint32_t BoardAnswerValidateMode(const VslBoardView& view, void* hvsl, const uint32_t mode[5]);
// Programs the first controller's scan-out for the mode and returns the
// instance's controllers; 0 for a mode the view does not hold.
uint32_t BoardAnswerSetModeEx(const VslBoardView& view, void* hvsl, const uint32_t mode[5], uint32_t surfaceBase,
                              uint32_t pitch);
uint32_t BoardAnswerGetModeCount(const VslBoardView& view, void* hvsl);
uint32_t BoardAnswerGetModeTable(const VslBoardView& view, void* hvsl, void* table, uint32_t room);
uint32_t BoardAnswerSetDpmsState(void* hvsl, uint32_t state);
uint32_t BoardAnswerEscape(const VslBoardView& view, void* hvsl, const void* request, uint32_t requestLength, void* reply,
                       uint32_t replyLength, uint32_t* replyLengthOut);
// The context a stand-in layer keeps in the HVSL.
struct StandInHvsl {
    LibraryCell* handle;
};
// Which of the adapter's two VSL instances `hvsl` is: 0 or 1.
uint32_t BoardAnswerInstance(const void* hvsl);

}  // namespace hlxqm
