// Answers of the VSL stand-in that tests can script (reached only through
// the test build's hook, never through the shipped library's exports).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "include/vsl_escape.h"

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

// The default table: five sizes at 8, 16 and 32 bpp, 60 and 75 Hz.
inline std::vector<VslMode> DefaultModes() {
    std::vector<VslMode> modes;
    const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    for (uint32_t depth : {8u, 16u, 32u})
        for (const auto& wh : sizes)
            for (uint32_t refresh : {60u, 75u}) modes.push_back({0, wh[0], wh[1], depth, refresh});
    return modes;
}

struct VslScript {
    std::deque<uint32_t> enableResults;  // next VslEnableController answers; 1 when empty
    std::set<uint32_t> failingEscapes;   // escape codes that answer 1
    uint32_t controllerCount = 2;
    uint32_t displayCount = 4;
    bool initializeFails = false;
    uint32_t currentMode[5] = {};
    // Modes the layer accepts, in table order.
    std::vector<VslMode> modes = DefaultModes();
    // When set, every escape answers this VSL status before any check.
    std::optional<uint32_t> escapeStatus;
    // Controller masks of instances 0 and 1; controllers on neither are free.
    uint32_t instanceControllers[2] = {0x1, 0x0};
    VslControllerView controllers[2] = {{1280, 1024, 60, 0x1}, {0, 0, 0, 0}};
    bool dpmsFails = false;
    uint32_t dpmsState[2] = {1, 1};  // last DPMS state set, per VSL instance
    uint32_t dpmsCalls = 0;
    // Settings VSL hands out one by one, {name, data}; data longer than the
    // record's 1,024 bytes reports its full length and sends the first 1,024.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> settings;
    // VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP: what each controller drives,
    // whatever display mask is asked; the questions, {controller, mask}.
    uint32_t savedDisplayMap[2] = {0x1, 0x0};
    std::vector<std::pair<uint32_t, uint32_t>> savedMapQueries;
    // What the last VSLESC_CONTROLLER_SET_DISPLAYS and SET_CONFIG carried.
    std::vector<vslesc::DisplayAssignEntry> lastAssignment;
    std::vector<vslesc::VslConfigEntry> lastConfig;
    uint32_t setConfigCalls = 0;
    // What VslInitialize saw.
    std::vector<const void*> displayList;
    uint32_t initializeCalls = 0;
};
VslScript& Script();

}  // namespace hlxqm
