// The scripted display abstraction layer the test build of the miniport
// links instead of the interim one: its answers start as the fixed board
// answers and tests change them, make calls fail, and read what the layer was asked.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "miniport/tests/support/board_answers.h"

namespace hlxqm {

struct VslScript {
    std::deque<uint32_t> enableResults;  // next VslEnableController answers; 1 when empty
    std::set<uint32_t> failingEscapes;   // escape codes that answer 1
    uint32_t controllerCount = kFixedBoardView.controllerCount;
    uint32_t displayCount = kFixedBoardView.displayCount;
    bool initializeFails = false;
    uint32_t currentMode[5] = {};
    // Modes the layer accepts, in table order.
    std::vector<VslMode> modes =
        std::vector<VslMode>(kFixedBoardView.modes, kFixedBoardView.modes + kFixedBoardView.modeCount);
    // When set, every escape answers this VSL status before any check.
    std::optional<uint32_t> escapeStatus;
    uint32_t instanceControllers[2] = {kFixedBoardView.instanceControllers[0],
                                       kFixedBoardView.instanceControllers[1]};
    VslControllerView controllers[2] = {kFixedBoardView.controllers[0], kFixedBoardView.controllers[1]};
    bool dpmsFails = false;
    uint32_t dpmsState[2] = {1, 1};  // last DPMS state set, per VSL instance
    uint32_t dpmsCalls = 0;
    // Settings VSL hands out one by one, {name, data}.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> settings;
    // VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP: what each controller drives,
    // whatever display mask is asked; the questions, {controller, mask}.
    uint32_t savedDisplayMap[2] = {kFixedBoardView.savedDisplayMap[0], kFixedBoardView.savedDisplayMap[1]};
    std::vector<std::pair<uint32_t, uint32_t>> savedMapQueries;
    // What the last VSLESC_CONTROLLER_TRY_DISPLAYS and SET_CONFIG carried.
    std::vector<vslesc::DisplayAssignEntry> lastAssignment;
    std::vector<vslesc::VslConfigEntry> lastConfig;
    uint32_t setConfigCalls = 0;
    // Gamma and palette, per VSL instance: the table last set (2,048 bytes),
    // the driver instance each call named, game gamma, the palette calls.
    std::vector<uint8_t> gammaTable[2] = {std::vector<uint8_t>(2048), std::vector<uint8_t>(2048)};
    std::vector<uint32_t> gammaInstances;
    uint32_t gameGamma[2] = {};
    std::vector<uint32_t> gameGammaCalls;  // the values asked for, in order
    struct PaletteCall {
        uint32_t vsl, instance, first, count;
        std::vector<uint8_t> entries;
    };
    std::vector<PaletteCall> paletteCalls;
    bool paletteFails = false;
    // VslHandleVideoParameters: the answer, the calls (VSL instance) and the dwFlags it writes.
    int32_t videoParametersResult = 1;
    std::vector<uint32_t> videoParametersCalls;
    uint32_t videoParametersFlags = 0;
    // What VslInitialize saw.
    std::vector<const void*> displayList;
    uint32_t initializeCalls = 0;
    // Mode sets by table index, {VSL instance (0 first, 1 second), driver instance, ModeIndex}.
    struct SetModeCall {
        uint32_t vsl, instance, index;
    };
    std::vector<SetModeCall> setModeCalls;
    // Resets, by VSL instance.
    uint32_t resetCalls[2] = {};
    // What VslGetControllerTiming answers for each controller (0: nothing shown).
    uint32_t timingAnswer[2] = {1, 0};
    uint32_t timing[2][13] = {};
    // The room the last mode-list request offered.
    uint32_t lastListRoom = 0;
    // The overlay stream of controller 0 and the instances' exclusive mode.
    uint32_t reserveOverlayResult = 1;
    std::vector<std::vector<uint32_t>> overlayRequests;  // {controller, bytes per line, lines, format}
    bool overlayReserved = false;
    uint32_t exclusive[2] = {};
    // The tilings asked for, {instance, tiling}, and what VSL answers.
    std::vector<std::vector<uint32_t>> tilingRequests;
    uint32_t tilingResult = 1;
    uint32_t saveMappingCalls = 0;
    // VSLESC_ADAPTER_GET_DISPLAY_SELECTION's display mask, when set.
    std::optional<uint32_t> displaySelection;
    bool currentModeFails = false;  // VslGetCurrentMode answers 0
    // Re-detections after a resume {VSL instance, instances counted}, looks
    // after full-screen text mode and second-instance notices {VSL instance,
    // driver instance or controller}.
    std::vector<std::pair<uint32_t, uint32_t>> redetectCalls;
    std::vector<std::pair<uint32_t, uint32_t>> fullScreenDetectCalls;
    std::vector<std::pair<uint32_t, uint32_t>> secondInstanceNotices;
    // Whether a display-child switch may happen now, and the instances asked.
    uint32_t childSwitchAllowed = 1;
    std::vector<uint32_t> childStateQuestions;
    // Reservation calls {VSL instance, operation (0 add, 1 remove, 2 change,
    // 3 largest), controller, value, key}; what they answer.
    std::vector<std::vector<uint32_t>> reservationCalls;
    uint32_t reservationResult = 1;
    uint32_t reservationKey = 7;  // the key an add hands back
    uint32_t largestReservation = 0;
    // Where the last escape's request lay and what it held, as VSL read it.
    const void* lastEscapeRequest = nullptr;
    std::vector<uint8_t> lastEscapeBytes;
};
VslScript& Script();

}  // namespace hlxqm
