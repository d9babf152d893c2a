// The layer's entry points in the test build: the stand-in answering from
// the script's view, with the script's failures and a record of the calls.
#include <cstring>

#include "include/kvl_ioctl.h"
#include "include/vsl_escape.h"
#include "miniport/core/services.h"
#include "miniport/tests/support/vsl_script.h"

namespace hlxqm {

// Implements the layer's entry points on top of one script object shared by the whole process. A
// call typically notes its arguments in the script, returns a failure if the script asks for one,
// and otherwise takes its answer from the script's own fields or from the BoardAnswer functions,
// which get a view rebuilt from the script for that call. Changes a test makes therefore show at
// the next call, and state lasts from one test to the next until something resets it.
// VslInitialize must succeed in storing the handle before calls that tell the two instances apart
// by their context.
VslScript& Script() {
    static VslScript s;
    return s;
}

namespace {

// The script as a board view; `settings` holds the rows the view points to.
VslBoardView viewOf(const VslScript& s, std::vector<VslSetting>* settings) {
    // The rows point into the script's own strings and data, so the view is good only until the
    // script's settings or this vector change.
    settings->clear();
    for (const auto& [name, data] : s.settings)
        settings->push_back({name.c_str(), data.data(), static_cast<uint32_t>(data.size())});
    // The values are matched by position and must follow the field order of VslBoardView. The
    // current mode is an array, which cannot be initialized from another array, so it starts empty
    // and is copied below.
    VslBoardView v{s.controllerCount, s.displayCount, {s.instanceControllers[0], s.instanceControllers[1]},
                   {s.controllers[0], s.controllers[1]}, s.modes.data(), static_cast<uint32_t>(s.modes.size()),
                   {}, settings->data(), static_cast<uint32_t>(settings->size()),
                   {s.savedDisplayMap[0], s.savedDisplayMap[1]}};
    std::memcpy(v.currentMode, s.currentMode, sizeof(v.currentMode));
    return v;
}

VslBoardView view() {
    // The rows are static so that they outlive this function. The next call clears and refills
    // them, so a view must be used at once and not kept.
    static std::vector<VslSetting> settings;
    return viewOf(Script(), &settings);
}

template <class Entry>
std::vector<Entry> entriesOf(const void* request, uint32_t requestLength) {
    // Bytes left over after the last whole entry are ignored.
    std::vector<Entry> entries(EscapeEntryCount<Entry>(requestLength));
    for (uint32_t i = 0; i < entries.size(); ++i) entries[i] = EscapeEntry<Entry>(request, i);
    return entries;
}

// Keeps what an answered display configuration request carried.
void recordAnswered(VslScript& s, const vslesc::VslEscapeHeader& head, const void* request, uint32_t requestLength) {
    using namespace vslesc;
    switch (head.code) {
        case VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP: {
            SavedDisplayMapRequest q{};
            std::memcpy(&q, request, sizeof(q));
            s.savedMapQueries.push_back({head.index, q.displays});
            break;
        }
        case VSLESC_CONTROLLER_TRY_DISPLAYS:
            s.lastAssignment = entriesOf<DisplayAssignEntry>(request, requestLength);
            break;
        case VSLESC_CONTROLLER_SET_CONFIG:
            s.lastConfig = entriesOf<VslConfigEntry>(request, requestLength);
            s.setConfigCalls++;
            break;
        default:
            break;
    }
}

}  // namespace

// The context must not be null; BoardAnswerInstance tests for that before it calls this.
LibraryCell* BoardAnswerHandle(const void* hvsl) { return static_cast<const StandInHvsl*>(hvsl)->handle; }

uint32_t VslGetLibraryVersion() { return 1; }

uint32_t VslGetContextSize(uint32_t* hvslSize, VslMemoryRequirements* list) {
    return BoardAnswerContextSize(hvslSize, list);
}

uint32_t VslInitialize(const VslInitArgs* args) {
    VslScript& s = Script();
    // Counted before the outcome is known, so failed attempts are included.
    s.initializeCalls++;
    if (s.initializeFails || BoardAnswerInitialize(args) == 0) return 0;
    uint32_t displays = 0;
    const DisplayEnableFn* list = GetDisplayObjectEnableList(static_cast<LibraryCell*>(args->deviceHandle), &displays);
    s.displayList.clear();
    for (uint32_t i = 0; i < displays && i < 7; ++i) s.displayList.push_back(reinterpret_cast<const void*>(list[i]));
    return 1;
}

uint32_t VslEnableController(void* hvsl, uint32_t) {
    VslScript& s = Script();
    if (hvsl == nullptr || s.enableResults.empty()) return BoardAnswerEnableController(hvsl);
    uint32_t r = s.enableResults.front();
    s.enableResults.pop_front();
    return r;
}

void VslDisableController(void*, uint32_t, uint32_t) {}

uint32_t VslGetCurrentMode(void*, uint32_t, uint32_t mode[5]) {
    if (Script().currentModeFails) return 0;
    return BoardAnswerGetCurrentMode(view(), mode);
}

uint32_t VslSetModeTable(void*, const void*, uint32_t) { return 1; }

uint32_t VslValidateMode(void* hvsl, uint32_t, const uint32_t mode[5], uint32_t) {
    return BoardAnswerValidateMode(view(), hvsl, mode);
}

uint32_t VslSetModeEx(void* hvsl, uint32_t, const uint32_t mode[5], uint32_t surfaceBase, uint32_t pitch, uint32_t) {
    return BoardAnswerSetModeEx(view(), hvsl, mode, surfaceBase, pitch);
}

uint32_t VslGetModeCount(void* hvsl) { return BoardAnswerGetModeCount(view(), hvsl); }

uint32_t VslGetModeList(void* hvsl, uint32_t, void* table, uint32_t room) {
    // Noted before the check, so a test sees the room offered even when the table is refused.
    Script().lastListRoom = room;
    return BoardAnswerGetModeTable(view(), hvsl, table, room);
}

// The script's modes as the operating system takes them: ModeIndex is the position.
uint32_t VslGetVideoModeList(void* hvsl, uint32_t, void* out, uint32_t room) {
    VslScript& s = Script();
    s.lastListRoom = room;
    // The room is a number of records, not bytes, and a list that does not fit whole is not
    // written at all.
    if (hvsl == nullptr || out == nullptr || room < s.modes.size()) return 0;
    for (uint32_t i = 0; i < s.modes.size(); ++i) {
        const VslMode& m = s.modes[i];
        // Each record is 80 bytes, twenty words with the last twelve zero. The fifth word is the
        // line length in bytes with the depth rounded up to whole bytes: 1024 pixels at 15 bpp
        // take 2 bytes each, so 2048.
        uint32_t record[20] = {80, i, m.width, m.height, m.width * ((m.depth + 7) / 8), 1, m.depth, m.refresh};
        std::memcpy(static_cast<uint8_t*>(out) + 80 * i, record, sizeof(record));
    }
    return static_cast<uint32_t>(s.modes.size());
}

uint32_t VslGetCurrentVideoModeInformation(void* hvsl, void* out, uint32_t) {
    VslScript& s = Script();
    // A width of 0 stands for no mode set.
    if (hvsl == nullptr || out == nullptr || s.currentMode[1] == 0) return 0;
    // The mode index starts at 0 and stays so if the current mode is not in the script's table. If
    // the table holds duplicates, the last match gives the index.
    uint32_t record[20] = {80, 0, s.currentMode[1], s.currentMode[2], 0, 1, s.currentMode[3], s.currentMode[4]};
    for (uint32_t i = 0; i < s.modes.size(); ++i)
        if (s.modes[i].width == s.currentMode[1] && s.modes[i].height == s.currentMode[2] &&
            s.modes[i].depth == s.currentMode[3] && s.modes[i].refresh == s.currentMode[4])
            record[1] = i;
    std::memcpy(out, record, sizeof(record));
    return 1;
}

uint32_t VslSetMode(void* hvsl, uint32_t instance, const void* request, uint32_t) {
    VslScript& s = Script();
    if (hvsl == nullptr || request == nullptr) return 0;
    uint32_t index = 0;
    // The mode index is the second word of the request, copied out bytewise so that alignment does
    // not matter.
    std::memcpy(&index, static_cast<const uint8_t*>(request) + 4, 4);
    // The call is recorded before the range check, so a refused index can be seen by the test.
    s.setModeCalls.push_back({BoardAnswerInstance(hvsl), instance, index});
    if (index >= s.modes.size()) return 0;
    const VslMode& m = s.modes[index];
    uint32_t mode[5] = {0, m.width, m.height, m.depth, m.refresh};
    // Storing the mode makes the current-mode queries report it from now on. VslSetModeEx programs
    // the registers and leaves this field alone.
    std::memcpy(s.currentMode, mode, sizeof(mode));
    uint32_t controllers = s.instanceControllers[instance & 1];
    // An instance without controllers returns 1, since 0 means failure.
    return controllers ? controllers : 1;
}

uint32_t VslGetControllerTiming(void* hvsl, void* out, uint32_t controller) {
    VslScript& s = Script();
    // The controller is range-checked before it indexes the script's arrays, and a timing is given
    // only where the script has switched it on.
    if (hvsl == nullptr || controller > 1 || !s.timingAnswer[controller]) return 0;
    std::memcpy(out, s.timing[controller], sizeof(s.timing[controller]));
    return 1;
}

void VslResetInstance(void* hvsl, uint32_t) {
    // Without this test a null context would count as a reset of instance 0.
    if (hvsl) Script().resetCalls[BoardAnswerInstance(hvsl)]++;
}

uint32_t VslSetDpmsState(void* hvsl, uint32_t state) {
    VslScript& s = Script();
    // A refused state, one outside 1 to 6, is not counted and leaves the last accepted state in
    // place.
    if (s.dpmsFails || BoardAnswerSetDpmsState(hvsl, state) == 0) return 0;
    s.dpmsCalls++;
    s.dpmsState[BoardAnswerInstance(hvsl)] = state;
    return 1;
}

uint32_t VslGetDpmsState(void* hvsl) { return Script().dpmsState[BoardAnswerInstance(hvsl)]; }

uint32_t VslSetPalette(void* hvsl, uint32_t instance, const void* clut, uint32_t first, uint32_t count) {
    VslScript& s = Script();
    if (s.paletteFails || first + count > 256) return 0;
    const auto* bytes = static_cast<const uint8_t*>(clut);
    // The colours are copied at 4 bytes an entry, so the record outlives the caller's buffer: 16
    // entries make 64 bytes. They are read from the start of the buffer, whatever `first` is.
    s.paletteCalls.push_back({BoardAnswerInstance(hvsl), instance, first, count,
                              std::vector<uint8_t>(bytes, bytes + 4 * count)});
    return 1;
}

uint32_t VslGetGammaTable(void* hvsl, uint32_t instance, void* table) {
    VslScript& s = Script();
    // The four gamma calls share this list, which keeps the instance argument in call order. The
    // table itself is picked by the context's instance, so a test can tell the two apart.
    s.gammaInstances.push_back(instance);
    std::memcpy(table, s.gammaTable[BoardAnswerInstance(hvsl)].data(), 2048);
    return 1;
}

uint32_t VslSetGammaTable(void* hvsl, uint32_t instance, const void* table) {
    VslScript& s = Script();
    s.gammaInstances.push_back(instance);
    // Both directions move 2048 bytes of the same table, so what is set here is what
    // VslGetGammaTable returns next.
    std::memcpy(s.gammaTable[BoardAnswerInstance(hvsl)].data(), table, 2048);
    return 1;
}

uint32_t VslQueryGameGamma(void* hvsl, uint32_t instance) {
    VslScript& s = Script();
    s.gammaInstances.push_back(instance);
    return s.gameGamma[BoardAnswerInstance(hvsl)];
}

uint32_t VslSetGameGamma(void* hvsl, uint32_t instance, uint32_t on) {
    VslScript& s = Script();
    s.gammaInstances.push_back(instance);
    s.gameGammaCalls.push_back(on);
    // A value above 1 is recorded but changes nothing, and the call still returns 1.
    if (on <= 1) s.gameGamma[BoardAnswerInstance(hvsl)] = on;
    return 1;
}

int32_t VslHandleVideoParameters(void* hvsl, uint32_t, void* parameters) {
    VslScript& s = Script();
    s.videoParametersCalls.push_back(BoardAnswerInstance(hvsl));
    // The flags are written at byte 24 of the caller's block whatever result the script returns.
    std::memcpy(static_cast<uint8_t*>(parameters) + 24, &s.videoParametersFlags, 4);
    return s.videoParametersResult;
}

uint32_t VslEscape(void* hvsl, const void* request, uint32_t requestLength, void* reply, uint32_t replyLength,
                   uint32_t* replyLengthOut) {
    VslScript& s = Script();
    s.lastEscapeRequest = request;
    const auto* bytes = static_cast<const uint8_t*>(request);
    // A null request gives an empty range, which clears the bytes kept from the call before.
    s.lastEscapeBytes.assign(bytes, bytes ? bytes + requestLength : bytes);
    vslesc::VslEscapeHeader head{};
    if (hvsl != nullptr && request != nullptr && requestLength >= sizeof(head)) {
        std::memcpy(&head, request, sizeof(head));
        if (s.escapeStatus) return *s.escapeStatus;
        if (head.instance < 2 && s.failingEscapes.count(head.code)) return 1;
        if (head.code == vslesc::VSLESC_ADAPTER_GET_DISPLAY_SELECTION && s.displaySelection && replyLength >= 8) {
            const uint32_t words[2] = {8, *s.displaySelection};
            std::memcpy(reply, words, sizeof(words));
            if (replyLengthOut) *replyLengthOut = sizeof(words);
            return vslesc::kVslOk;
        }
    }
    uint32_t status = BoardAnswerEscape(view(), hvsl, request, requestLength, reply, replyLength, replyLengthOut);
    if (status == vslesc::kVslOk) recordAnswered(s, head, request, requestLength);
    return status;
}

uint32_t VslReserveOverlay(void*, uint32_t controller, uint32_t bytesPerLine, uint32_t lines, uint32_t format) {
    VslScript& s = Script();
    s.overlayRequests.push_back({controller, bytesPerLine, lines, format});
    // A refused request leaves an earlier reservation standing; VslReleaseOverlay is what ends it.
    if (s.reserveOverlayResult) s.overlayReserved = true;
    return s.reserveOverlayResult;
}

void VslReleaseOverlay(void*, uint32_t) { Script().overlayReserved = false; }

uint32_t VslIsOverlayReserved(void*, uint32_t) { return Script().overlayReserved ? 1 : 0; }

void VslSetControllerEventFlag(void*, uint32_t instance) { Script().exclusive[instance & 1] = 1; }

void VslClearControllerEventFlag(void*, uint32_t instance) { Script().exclusive[instance & 1] = 0; }

uint32_t VslSetInstancePowerFlag(void*, uint32_t instance, uint32_t tiling) {
    Script().tilingRequests.push_back({instance, tiling});
    return Script().tilingResult;
}

void VslSaveDisplayMapping(void*, uint32_t) { Script().saveMappingCalls++; }

uint32_t VslAddReservation(void* hvsl, uint32_t controller, uint32_t value, uint32_t* key) {
    VslScript& s = Script();
    s.reservationCalls.push_back({BoardAnswerInstance(hvsl), kvl::kReservationAdd, controller, value, 0});
    // A failed reservation hands back key 0, so the caller does not keep a stale one.
    if (key) *key = s.reservationResult ? s.reservationKey : 0;
    return s.reservationResult;
}

uint32_t VslRemoveReservation(void* hvsl, uint32_t controller, uint32_t key) {
    VslScript& s = Script();
    s.reservationCalls.push_back({BoardAnswerInstance(hvsl), kvl::kReservationRemove, controller, 0, key});
    return s.reservationResult;
}

uint32_t VslChangeReservation(void* hvsl, uint32_t controller, uint32_t key, uint32_t value) {
    VslScript& s = Script();
    s.reservationCalls.push_back({BoardAnswerInstance(hvsl), kvl::kReservationChange, controller, value, key});
    return s.reservationResult;
}

uint32_t VslGetLargestReservation(void* hvsl, uint32_t controller) {
    VslScript& s = Script();
    // Queries go into the same list as the changes, which preserves their order relative to each
    // other; the unused value and key are 0.
    s.reservationCalls.push_back({BoardAnswerInstance(hvsl), 3, controller, 0, 0});
    return s.largestReservation;
}

uint32_t VslValidateChildState(void*, uint32_t instance) {
    VslScript& s = Script();
    // The question is recorded whether or not the script allows the switch.
    s.childStateQuestions.push_back(instance);
    return s.childSwitchAllowed;
}

uint32_t VslRedetectDisplays(void* hvsl, uint32_t instances) {
    // The context's instance and the argument are kept side by side, so a test can check which
    // context was used for which instances.
    Script().redetectCalls.push_back({BoardAnswerInstance(hvsl), instances});
    return 0;
}

void VslDetectAfterFullScreen(void* hvsl, uint32_t instance) {
    Script().fullScreenDetectCalls.push_back({BoardAnswerInstance(hvsl), instance});
}

void VslNotifySecondInstance(void* hvsl, uint32_t controller) {
    Script().secondInstanceNotices.push_back({BoardAnswerInstance(hvsl), controller});
}

}  // namespace hlxqm
