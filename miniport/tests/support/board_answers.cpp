// The stand-in layer: builds no display state of its own; it takes the
// enable lists and the adapter record from the miniport's services as the
// real layer does, and answers what the core asks from a view of the board.
#include "miniport/tests/support/board_answers.h"

#include <algorithm>
#include <cstring>

#include "include/vsl_escape.h"
#include "miniport/core/services.h"
#include "miniport/vsl/escape.h"

namespace hlxqm {

namespace {

// Answers the display layer's calls from a board view the caller passes in and from a context
// block that holds just the library handle. BoardAnswerInitialize has to run first, because it
// stores the handle through which mode setting, escapes and the instance lookup work. The view is
// read but not changed, so a mode that BoardAnswerSetModeEx puts into the registers does not reach
// BoardAnswerGetCurrentMode unless the caller updates the view. Escapes copy the request's header
// out and check its instance before branching on the code. The assertion keeps the context within
// the HVSL block it is laid over.
static_assert(sizeof(StandInHvsl) <= kHvslSize);

constexpr uint32_t kDpmsOn = 1, kDpmsShutdown = 6;  // the video port's power states

// The view has room for two controllers, so the caller must have checked that `c` is 0 or 1.
void controllerDisplayInfo(const VslBoardView& view, uint32_t c, vslesc::ControllerDisplayInfo* out) {
    const VslControllerView& v = view.controllers[c];
    *out = {};
    out->size = sizeof(*out);
    out->controller = c;
    out->width = v.width;
    out->height = v.height;
    out->displays = v.displays;
    out->refresh = v.refresh;
}

// The stand-in shows a mode the way the scan-out reads it: size, depth,
// start and pitch (in pixels), and the enable bits of the first CRTC.
bool programScanout(LibraryCell* handle, const VslModeRecord& mode, uint32_t offset, uint32_t pitch) {
    struct DepthRow {
        uint32_t depth, format;
    };
    // A depth outside this table leaves the pointer null, and the mode is then refused before a
    // register is touched.
    static constexpr DepthRow kDepths[] = {{8, 2}, {15, 3}, {16, 4}, {24, 5}, {32, 6}};
    const DepthRow* depth = nullptr;
    for (const DepthRow& d : kDepths)
        if (d.depth == mode.bitsPerPixel) depth = &d;
    // A width under 8 or a height of 0 would wrap below zero in the minus-one fields further down.
    // Testing everything first means a refused mode leaves the registers as they were.
    if (handle == nullptr || depth == nullptr || mode.width < 8 || mode.height == 0) return false;
    // Masking with 0 and then setting the bits replaces the whole register. Offsets are in bytes
    // and the services take a register index, so 0x200 becomes 0x80.
    auto write = [&](uint32_t byteOffset, uint32_t value) {
        RegisterAndMask(handle, byteOffset / 4, 0);
        RegisterOrMask(handle, byteOffset / 4, value);
    };
    // The width counts units of 8 pixels, less one: 1280 gives 159 (0x9F), written as 0x009F0000.
    // The height is in lines, less one: 1024 gives 0x03FF0000.
    write(0x200, ((mode.width / 8 - 1) & 0x1FF) << 16);
    write(0x208, ((mode.height - 1) & 0x7FF) << 16);
    // The pitch is in pixels and is stored in units of 8, so 1280 becomes 160.
    write(0x22C, (pitch / 8) & 0x7FF);
    write(0x224, offset);
    // This register is changed in part: bits 8 to 11 and bit 26 are cleared and the rest is kept.
    // For 32 bpp the next step then sets 6 << 8 and bits 24 and 25, together 0x03000600.
    RegisterAndMask(handle, 0x050 / 4, ~(0xFu << 8 | 1u << 26));
    RegisterOrMask(handle, 0x050 / 4, depth->format << 8 | 3u << 24);
    return true;
}

// The first word is not compared, and a refresh of 0 matches any rate: {0, 1024, 768, 16, 0} fits
// both the 60 and the 75 Hz entry.
bool sameMode(const VslMode& m, const uint32_t mode[5]) {
    return m.width == mode[1] && m.height == mode[2] && m.depth == mode[3] && (mode[4] == 0 || m.refresh == mode[4]);
}

}  // namespace

// Either pointer may be null. The list puts the controller blocks before the display blocks, and
// its entries must have room for both kinds; the return value is the HVSL plus all of those
// blocks.
uint32_t BoardAnswerContextSize(uint32_t* hvslSize, VslMemoryRequirements* list) {
    if (hvslSize) *hvslSize = kHvslSize;
    if (list) {
        list->count = kControllerBlocks + kDisplayBlocks;
        for (uint32_t i = 0; i < list->count; ++i)
            list->entries[i].size = i < kControllerBlocks ? kVslControllerBlock : kVslDisplayBlock;
    }
    return kHvslSize + kControllerBlocks * kVslControllerBlock + kDisplayBlocks * kVslDisplayBlock;
}

// The stand-in enables no object: it answers from its view of the board.
uint32_t BoardAnswerInitialize(const VslInitArgs* args) {
    if (args == nullptr || args->hvsl == nullptr) return 0;
    auto* h = static_cast<StandInHvsl*>(args->hvsl);
    // Clearing has to come before the handle is stored, or it would wipe the handle.
    std::memset(h, 0, kHvslSize);
    h->handle = static_cast<LibraryCell*>(args->deviceHandle);
    uint32_t controllers = 0, displays = 0;
    // Initialization succeeds only if both lists exist and hold at least one entry. The handle
    // stays in the context even when this check fails.
    const HcuEnableFn* hcu = GetHcuEnableList(h->handle, &controllers);
    const DisplayEnableFn* list = GetDisplayObjectEnableList(h->handle, &displays);
    return hcu != nullptr && controllers != 0 && list != nullptr && displays != 0;
}

// A null context gives 4 here, not the 0 that the other entry points return, so a caller cannot
// test this result against zero.
uint32_t BoardAnswerEnableController(void* hvsl) { return hvsl ? 1 : 4; }

uint32_t BoardAnswerGetCurrentMode(const VslBoardView& view, uint32_t mode[5]) {
    // The size comes from the view's array, since the parameter `mode` is really a pointer. An
    // all-zero mode is copied out and reported as success too.
    std::memcpy(mode, view.currentMode, sizeof(view.currentMode));
    return 1;
}

uint32_t BoardAnswerValidateMode(const VslBoardView& view, void* hvsl, const uint32_t mode[5]) {
    if (hvsl == nullptr || mode == nullptr) return 0;
    // A view without modes accepts none.
    return std::any_of(view.modes, view.modes + view.modeCount, [&](const VslMode& m) { return sameMode(m, mode); });
}

uint32_t BoardAnswerSetModeEx(const VslBoardView& view, void* hvsl, const uint32_t mode[5], uint32_t surfaceBase,
                              uint32_t pitch) {
    if (hvsl == nullptr || mode == nullptr || !BoardAnswerValidateMode(view, hvsl, mode)) return 0;
    VslModeRecord m{mode[0], mode[1], mode[2], mode[3], mode[4]};
    if (!programScanout(BoardAnswerHandle(hvsl), m, surfaceBase, pitch)) return 0;
    // The mask is returned as the success value, so an instance that has no controllers answers 1;
    // its mask of 0 would read as a failure.
    uint32_t controllers = view.instanceControllers[BoardAnswerInstance(hvsl)];
    return controllers ? controllers : 1;
}

uint32_t BoardAnswerGetModeCount(const VslBoardView& view, void* hvsl) { return hvsl ? view.modeCount : 0; }

uint32_t BoardAnswerGetModeTable(const VslBoardView& view, void* hvsl, void* table, uint32_t room) {
    // The room is counted in entries, not bytes, and the table is sent whole or not at all: 30
    // modes with room for 29 copy nothing and return 0.
    if (hvsl == nullptr || table == nullptr || room < view.modeCount) return 0;
    std::memcpy(table, view.modes, view.modeCount * sizeof(VslMode));
    return view.modeCount;
}

uint32_t BoardAnswerSetDpmsState(void* hvsl, uint32_t state) {
    return hvsl != nullptr && state >= kDpmsOn && state <= kDpmsShutdown;
}

// The second instance works through the adapter's second library cell.
uint32_t BoardAnswerInstance(const void* hvsl) {
    LibraryCell* handle = hvsl ? BoardAnswerHandle(hvsl) : nullptr;
    const HwDeviceExtension* e = handle ? handle->extension : nullptr;
    // The handle's address tells the instances apart. A null context, handle or extension counts
    // as instance 0.
    return e && handle == &e->f.cells[1] ? 1 : 0;
}

uint32_t BoardAnswerEscape(const VslBoardView& view, void* hvsl, const void* request, uint32_t requestLength, void* reply,
                       uint32_t replyLength, uint32_t* replyLengthOut) {
    using namespace vslesc;
    if (hvsl == nullptr || request == nullptr || requestLength < sizeof(VslEscapeHeader)) return kVslShortInput;
    LibraryCell* handle = BoardAnswerHandle(hvsl);
    VslEscapeHeader head{};
    std::memcpy(&head, request, sizeof(head));
    // This check protects the later lookups by instance, which index arrays of two.
    if (head.instance >= 2) return kVslBadIndex;
    // A failed size check still reports the record's size.
    auto answer = [&](const void* data, uint32_t size) {
        if (replyLengthOut) *replyLengthOut = size;
        if (reply == nullptr || replyLength < size) return kVslShortOutput;
        std::memcpy(reply, data, size);
        return kVslOk;
    };
    // The same size check without the copy, for cases that fill the reply field by field or must
    // test the room before something else.
    auto roomFor = [&](uint32_t size) {
        if (replyLengthOut) *replyLengthOut = size;
        return reply != nullptr && replyLength >= size;
    };
    switch (head.code) {
        case VSLESC_ADAPTER_GET_VERSION: {
            VersionReply v{sizeof(VersionReply), kVslEscapeVersion};
            return answer(&v, sizeof(v));
        }
        case VSLESC_ADAPTER_GET_INFO: {
            AdapterInfo info{32, PtrToUlong32(hvsl), view.controllerCount, view.displayCount, 1, 3, {}};
            return answer(&info, sizeof(info));
        }
        case VSLESC_ADAPTER_GET_INSTANCE_CONTROLLERS: {
            // Shifting a 32-bit value by 32 is undefined, hence the separate case. With two
            // controllers the mask is 3; in the fixed view instance 0 holds 1 and instance 1 holds
            // 0, which leaves 2 as the free controller.
            uint32_t all = view.controllerCount >= 32 ? ~0u : (1u << view.controllerCount) - 1;
            InstanceControllers ic{sizeof(ic), view.instanceControllers[head.instance],
                                   all & ~(view.instanceControllers[0] | view.instanceControllers[1])};
            return answer(&ic, sizeof(ic));
        }
        case VSLESC_ADAPTER_GET_REGISTRY_PATH: {
            if (!roomFor(sizeof(SettingRecord))) return kVslShortOutput;
            // Only the size word and the name are VSL's; length and data stay as sent.
            auto* out = static_cast<uint8_t*>(reply);
            uint32_t size = sizeof(SettingRecord);
            // The name is copied at its full 256 bytes, so zeroing it first keeps stack contents
            // out of the reply.
            char name[256] = {};
            VslRegistryPath(handle, name);
            std::memcpy(out, &size, 4);
            std::memcpy(out + offsetof(SettingRecord, name), name, sizeof(name));
            return kVslOk;
        }
        case VSLESC_ADAPTER_GET_CLOCK_INFO: {
            if (!roomFor(sizeof(ClockInfo))) return kVslShortOutput;
            const HwDeviceExtension* e = handle ? handle->extension : nullptr;
            uint32_t memory = e ? e->f.memoryClock : 0, engine = e ? e->f.engineClock : 0;
            // Fields are written one at a time so that the rest of the caller's record keeps what
            // it held. Without an extension both clocks read 0.
            auto* out = static_cast<uint8_t*>(reply);
            const uint32_t relation = 0;
            std::memcpy(out + offsetof(ClockInfo, sourceRelation), &relation, 4);
            for (uint32_t i = 0; i < 4; ++i) {
                std::memcpy(out + offsetof(ClockInfo, memoryClock) + 4 * i, &memory, 4);
                std::memcpy(out + offsetof(ClockInfo, engineClock) + 4 * i, &engine, 4);
            }
            return kVslOk;
        }
        case VSLESC_DISPLAY_GET_INFO: {
            if (head.index >= view.displayCount) return kVslBadIndex;
            DisplayInfo info{32, head.index, 1280, 1024, 0, 0, 0, 0};
            return answer(&info, sizeof(info));
        }
        case VSLESC_CONTROLLER_GET_DISPLAY_INFO: {
            // The second test is needed because a view may claim more controllers than its array
            // of two describes.
            if (head.index >= view.controllerCount || head.index >= 2) {
                if (replyLengthOut) *replyLengthOut = sizeof(ControllerDisplayInfo);
                return kVslBadIndex;
            }
            // Flipping the low bit gives the other instance. A free controller passes: in the
            // fixed view instance 1 is refused controller 0 but may ask about controller 1.
            uint32_t other = view.instanceControllers[head.instance ^ 1];
            if (other & (1u << head.index)) return kVslBadIndex;  // the other instance's controller
            ControllerDisplayInfo info{};
            controllerDisplayInfo(view, head.index, &info);
            return answer(&info, sizeof(info));
        }
        case VSLESC_ADAPTER_GET_DISPLAY_SELECTION: {
            uint32_t words[2] = {8, 1};
            return answer(words, sizeof(words));
        }
        case VSLESC_ADAPTER_GET_NEXT_SETTING: {
            // A caller walks the settings by raising the index until it gets this status.
            if (head.index >= view.settingCount) return kVslOutOfRange;  // no setting left
            const VslSetting& setting = view.settings[head.index];
            SettingRecord r{};
            r.size = sizeof(r);
            // At most one byte less than the field is copied, so the zeroed record leaves a
            // terminator after a long name.
            std::memcpy(r.name, setting.name, std::min(strnlen(setting.name, sizeof(r.name)), sizeof(r.name) - 1));
            r.length = setting.length;
            if (setting.length) std::memcpy(r.data, setting.data, std::min<size_t>(setting.length, sizeof(r.data)));
            return answer(&r, sizeof(r));
        }
        case VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP: {
            if (requestLength < sizeof(SavedDisplayMapRequest)) return kVslShortInput;
            // The room is tested before the index, so a short reply buffer hides a bad index.
            if (!roomFor(sizeof(SavedDisplayMapReply))) return kVslShortOutput;
            if (head.index >= view.controllerCount || head.index >= 2) return kVslBadIndex;
            SavedDisplayMapReply r{sizeof(r), view.savedDisplayMap[head.index]};
            return answer(&r, sizeof(r));
        }
        case VSLESC_CONTROLLER_TRY_DISPLAYS: {
            if (requestLength < sizeof(VslEscapeHeader) + sizeof(DisplayAssignEntry)) return kVslShortInput;
            if (!roomFor(4 + sizeof(DisplayAssignResult))) return kVslShortOutput;
            uint32_t entries = EscapeEntryCount<DisplayAssignEntry>(requestLength);
            // Every entry is checked before the first result is written, so a bad controller
            // leaves the reply untouched.
            for (uint32_t i = 0; i < entries; ++i)
                if (EscapeEntry<DisplayAssignEntry>(request, i).controller >= view.controllerCount) return kVslBadIndex;
            // The mode each controller would show: the stand-in keeps its current one.
            uint32_t results = std::min<uint32_t>(entries, (replyLength - 4) / sizeof(DisplayAssignResult));
            auto* out = static_cast<uint8_t*>(reply);
            for (uint32_t i = 0; i < results; ++i) {
                uint32_t c = EscapeEntry<DisplayAssignEntry>(request, i).controller;
                // The mask keeps the lookup inside the array of two; if the view counts three
                // controllers, controller 2 shows the mode of controller 0.
                const VslControllerView& v = view.controllers[c & 1];
                DisplayAssignResult r{sizeof(r), c, v.width, v.height, v.refresh, 0};
                std::memcpy(out + 4 + i * sizeof(r), &r, sizeof(r));
            }
            // Both the leading word and the reported length cover the results written, not the
            // entries sent.
            uint32_t size = 4 + results * sizeof(DisplayAssignResult);
            std::memcpy(out, &size, 4);
            if (replyLengthOut) *replyLengthOut = size;
            return kVslOk;
        }
        case VSLESC_CONTROLLER_SET_CONFIG: {
            if (requestLength < sizeof(VslEscapeHeader) + sizeof(VslConfigEntry)) return kVslShortInput;
            // The entries are not looked at here; the reply is the instance's present controller
            // mask.
            SetConfigReply r{sizeof(r), view.instanceControllers[head.instance]};
            return answer(&r, sizeof(r));
        }
        default:
            return kVslUnsupported;
    }
}

}  // namespace hlxqm
