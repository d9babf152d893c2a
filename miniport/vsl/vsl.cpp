// The VSL stand-in: builds no display state of its own; it takes the enable
// lists and the adapter record from the miniport's services as the real
// layer does, and answers what the core asks.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "include/vsl_escape.h"
#include "miniport/core/services.h"
#include "miniport/vsl/script.h"
#include "miniport/vsl/vsl.h"

namespace hlxqm {

// Answers the VSL entry points from a script a test fills in beforehand, and records what the core
// did so the test can check it afterwards. Script() holds the one shared VslScript, built on first
// use and kept for the life of the program, so scripted results, call counts and recorded requests
// carry over between calls and between both instances. VslInitialize lays an Hvsl over the
// caller's buffer and has to run before VslSetDpmsState and VslEscape, which read the library
// handle back from it. VslEscape dispatches on the request's code and answers mostly from the
// script, partly from the device extension.
VslScript& Script() {
    static VslScript s;
    return s;
}

namespace {

// The part of the HVSL the stand-in uses.
struct Hvsl {
    // Kept for the later calls: instanceOf, registryPath and the clock escape all reach the device
    // through it.
    LibraryCell* handle;
    AdapterResourceRecord adapter;
    uint32_t displays;
};
// VslInitialize places this struct in a caller's buffer of kHvslSize bytes, so it may grow only up
// to that size.
static_assert(sizeof(Hvsl) <= kHvslSize);

// Which of the adapter's two VSL instances this is: the second works
// through the second library cell.
uint32_t instanceOf(const Hvsl* h) {
    // A context without a handle or an extension counts as instance 0.
    const HwDeviceExtension* e = h->handle ? h->handle->extension : nullptr;
    return e && h->handle == &e->f.cells[1] ? 1 : 0;
}

}  // namespace

uint32_t VslGetLibraryVersion() { return 1; }

uint32_t VslGetContextSize(uint32_t* hvslSize, VslMemoryRequirements* list) {
    if (hvslSize) *hvslSize = kHvslSize;
    // Fills in only the count and the entry sizes, the two controller blocks first and then the
    // seven display blocks; the list's own size and the entry addresses stay as the caller left
    // them.
    if (list) {
        list->count = 9;
        for (uint32_t i = 0; i < 9; ++i) list->entries[i].size = i < 2 ? kVslControllerBlock : kVslDisplayBlock;
    }
    // The total comes to 62524 + 2 * 9216 + 7 * 2048 = 95292 bytes.
    return kHvslSize + 2 * kVslControllerBlock + 7 * kVslDisplayBlock;
}

uint32_t VslInitialize(const VslInitArgs* args) {
    VslScript& s = Script();
    // Counted ahead of the checks, so failed attempts show up in the count too.
    s.initializeCalls++;
    if (args == nullptr || args->hvsl == nullptr || s.initializeFails) return 0;
    auto* h = static_cast<Hvsl*>(args->hvsl);
    // Clears the caller's whole kHvslSize bytes, not just the Hvsl at the front; the display sum
    // built below relies on starting from zero.
    std::memset(h, 0, kHvslSize);
    h->handle = static_cast<LibraryCell*>(args->deviceHandle);
    GetAdapterResourceInfo(h->handle, &h->adapter);
    uint32_t controllers = 0, displays = 0;
    const ObjectEnable* hcu = GetHcuEnableList(h->handle, &controllers);
    const ObjectEnable* list = GetDisplayObjectEnableList(h->handle, &displays);
    // An empty or absent list of either kind fails the call before any enable routine has run.
    if (hcu == nullptr || controllers == 0 || list == nullptr || displays == 0) return 0;
    // Only the first controller routine is called, and a zero from it ends the call with the
    // displayList of an earlier initialization still in place.
    if (hcu[0](h->handle, &h->adapter, nullptr) == 0) return 0;
    s.displayList.clear();
    // At most seven entries are taken, as many as there are display blocks in VslGetContextSize.
    // Each routine's address is recorded in list order before it is called.
    for (uint32_t i = 0; i < displays && i < 7; ++i) {
        s.displayList.push_back(reinterpret_cast<const void*>(list[i]));
        h->displays += list[i](h->handle, &h->adapter, nullptr);
    }
    return 1;
}

uint32_t VslEnableController(void* hvsl, uint32_t) {
    VslScript& s = Script();
    // A null context fails without using up a scripted result.
    if (hvsl == nullptr) return 4;
    // Each call takes one result from the front of the queue, and an empty queue means success.
    // With 2 and 1 queued, the first call returns 2 and the second and later ones return 1.
    if (s.enableResults.empty()) return 1;
    uint32_t r = s.enableResults.front();
    s.enableResults.pop_front();
    return r;
}

void VslDisableController(void*, uint32_t, uint32_t) {}

uint32_t VslGetCurrentMode(void*, uint32_t, uint32_t mode[5]) {
    // The size comes from the script's array because `mode` is a pointer here, despite its [5],
    // and sizeof on it would give the pointer's size.
    std::memcpy(mode, Script().currentMode, sizeof(Script().currentMode));
    return 1;
}

uint32_t VslSetModeTable(void*, const void*, uint32_t) { return 1; }

uint32_t VslValidateMode(void* hvsl, uint32_t, const uint32_t mode[5]) {
    if (hvsl == nullptr || mode == nullptr) return 0;
    // mode[0] is not compared, and a refresh of 0 accepts any rate: {0, 1024, 768, 32, 0} matches
    // a scripted 1024 x 768 x 32 mode at whatever refresh it has.
    for (const VslMode& m : Script().modes)
        if (m.width == mode[1] && m.height == mode[2] && m.depth == mode[3] &&
            (mode[4] == 0 || m.refresh == mode[4]))
            return 1;
    return 0;
}

uint32_t VslGetModeCount(void* hvsl, uint32_t) {
    return hvsl ? static_cast<uint32_t>(Script().modes.size()) : 0;
}

uint32_t VslGetModeTable(void* hvsl, uint32_t, void* table, uint32_t room) {
    const auto& modes = Script().modes;
    // `room` counts entries, not bytes. When it is too small nothing is written, and the 0
    // returned is also what an empty mode list gives.
    if (hvsl == nullptr || table == nullptr || room < modes.size()) return 0;
    std::memcpy(table, modes.data(), modes.size() * sizeof(VslMode));
    return static_cast<uint32_t>(modes.size());
}

uint32_t VslSetDpmsState(void* hvsl, uint32_t, uint32_t state) {
    VslScript& s = Script();
    // A refused call changes neither the count nor the recorded state.
    if (hvsl == nullptr || s.dpmsFails || state < 1 || state > 4) return 0;
    s.dpmsCalls++;
    // Stored per instance, so the two contexts do not overwrite each other's state.
    s.dpmsState[instanceOf(static_cast<Hvsl*>(hvsl))] = state;
    return 1;
}

namespace {

// The device key relative to HKEY_LOCAL_MACHINE, which is how clients open it.
void registryPath(Hvsl* h, char* out) {
    char full[256] = {};
    GetDeviceRegistryPath(h->handle, full);
    static constexpr char kMachine[] = "\\Registry\\Machine\\";
    // The prefix is compared without regard to case, and a path that lacks it is passed on whole.
    // With it, the first 18 characters are dropped, so \Registry\Machine\System\X becomes
    // System\X.
    size_t skip = strncasecmp(full, kMachine, sizeof(kMachine) - 1) == 0 ? sizeof(kMachine) - 1 : 0;
    size_t n = strnlen(full + skip, 255);
    std::memcpy(out, full + skip, n);
    // With up to 255 characters copied before this terminator, `out` needs room for 256 bytes.
    out[n] = '\0';
}

uint32_t controllerDisplayInfo(uint32_t c, vslesc::ControllerDisplayInfo* out) {
    // The caller has to check `c` first; it indexes the script's views directly.
    const VslControllerView& v = Script().controllers[c];
    *out = {};
    out->size = sizeof(*out);
    out->controller = c;
    out->width = v.width;
    out->height = v.height;
    out->displays = v.displays;
    out->refresh = v.refresh;
    return vslesc::kVslOk;
}

}  // namespace

uint32_t VslEscape(void* hvsl, const void* request, uint32_t requestLength, void* reply, uint32_t replyLength,
                   uint32_t* replyLengthOut) {
    using namespace vslesc;
    // Comes first because the header copy below reads that many bytes from the request.
    if (hvsl == nullptr || request == nullptr || requestLength < sizeof(VslEscapeHeader)) return kVslShortInput;
    auto* h = static_cast<Hvsl*>(hvsl);
    VslEscapeHeader head{};
    std::memcpy(&head, request, sizeof(head));
    VslScript& s = Script();
    // A scripted status overrides everything after the header check, including the instance and
    // code checks.
    if (s.escapeStatus) return *s.escapeStatus;
    // Protects the later uses of head.instance as an index into the two-entry instanceControllers,
    // and of its partner head.instance ^ 1.
    if (head.instance >= 2) return kVslBadIndex;
    if (s.failingEscapes.count(head.code)) return 1;
    // A failed size check still reports the record's size.
    auto answer = [&](const void* data, uint32_t size) {
        if (replyLengthOut) *replyLengthOut = size;
        if (reply == nullptr || replyLength < size) return kVslShortOutput;
        std::memcpy(reply, data, size);
        return kVslOk;
    };
    // The same test as in `answer`, for replies that are written piece by piece or whose size is
    // not fixed.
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
            AdapterInfo info{32, PtrToUlong32(hvsl), s.controllerCount, s.displayCount, 1, 3, {}};
            return answer(&info, sizeof(info));
        }
        case VSLESC_ADAPTER_GET_INSTANCE_CONTROLLERS: {
            // Shifting a 32-bit value by 32 is undefined, so 32 or more controllers take the full
            // mask directly. With two controllers and instance masks 1 and 0, `all` is 3 and the
            // last field, the controllers no instance holds, is 2.
            uint32_t all = s.controllerCount >= 32 ? ~0u : (1u << s.controllerCount) - 1;
            InstanceControllers ic{sizeof(ic), s.instanceControllers[head.instance],
                                   all & ~(s.instanceControllers[0] | s.instanceControllers[1])};
            return answer(&ic, sizeof(ic));
        }
        case VSLESC_ADAPTER_GET_REGISTRY_PATH: {
            if (!roomFor(sizeof(SettingRecord))) return kVslShortOutput;
            // Only the size word and the name are VSL's; length and data stay as sent.
            auto* out = static_cast<uint8_t*>(reply);
            uint32_t size = sizeof(SettingRecord);
            char name[256] = {};
            registryPath(h, name);
            std::memcpy(out, &size, 4);
            std::memcpy(out + offsetof(SettingRecord, name), name, sizeof(name));
            return kVslOk;
        }
        case VSLESC_ADAPTER_GET_CLOCK_INFO: {
            if (!roomFor(sizeof(ClockInfo))) return kVslShortOutput;
            // Without a device extension both clocks are reported as 0.
            const HwDeviceExtension* e = h->handle ? h->handle->extension : nullptr;
            uint32_t memory = e ? e->f.memoryClock : 0, engine = e ? e->f.engineClock : 0;
            auto* out = static_cast<uint8_t*>(reply);
            const uint32_t relation = 0;
            std::memcpy(out + offsetof(ClockInfo, sourceRelation), &relation, 4);
            // All four slots of each array get the same clock. Bytes of the reply outside these
            // arrays and sourceRelation keep what the caller put there.
            for (uint32_t i = 0; i < 4; ++i) {
                std::memcpy(out + offsetof(ClockInfo, memoryClock) + 4 * i, &memory, 4);
                std::memcpy(out + offsetof(ClockInfo, engineClock) + 4 * i, &engine, 4);
            }
            return kVslOk;
        }
        case VSLESC_DISPLAY_GET_INFO: {
            if (head.index >= s.displayCount) return kVslBadIndex;
            DisplayInfo info{32, head.index, 1280, 1024, 0, 0, 0, 0};
            return answer(&info, sizeof(info));
        }
        case VSLESC_CONTROLLER_GET_DISPLAY_INFO: {
            // The limit of 2 holds even if the script sets a larger controllerCount, since
            // head.index goes on to pick a scripted view. The record size is reported along with
            // the bad index.
            if (head.index >= s.controllerCount || head.index >= 2) {
                if (replyLengthOut) *replyLengthOut = sizeof(ControllerDisplayInfo);
                return kVslBadIndex;
            }
            uint32_t other = s.instanceControllers[head.instance ^ 1];
            if (other & (1u << head.index)) return kVslBadIndex;  // the other instance's controller
            ControllerDisplayInfo info{};
            controllerDisplayInfo(head.index, &info);
            return answer(&info, sizeof(info));
        }
        case VSLESC_ADAPTER_GET_DISPLAY_SELECTION: {
            uint32_t words[2] = {8, 1};
            return answer(words, sizeof(words));
        }
        case VSLESC_ADAPTER_GET_NEXT_SETTING: {
            // A caller lists the settings by raising the index from 0 until this result comes
            // back.
            if (head.index >= s.settings.size()) return kVslOutOfRange;  // no setting left
            const auto& [name, data] = s.settings[head.index];
            SettingRecord r{};
            r.size = sizeof(r);
            // One byte fewer than the field is copied, so the zeroed record leaves a terminator
            // after a name that had to be cut.
            std::memcpy(r.name, name.data(), std::min(name.size(), sizeof(r.name) - 1));
            r.length = static_cast<uint32_t>(data.size());
            std::memcpy(r.data, data.data(), std::min(data.size(), sizeof(r.data)));
            return answer(&r, sizeof(r));
        }
        case VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP: {
            if (requestLength < sizeof(SavedDisplayMapRequest)) return kVslShortInput;
            if (!roomFor(sizeof(SavedDisplayMapReply))) return kVslShortOutput;
            if (head.index >= s.controllerCount || head.index >= 2) return kVslBadIndex;
            SavedDisplayMapRequest q{};
            std::memcpy(&q, request, sizeof(q));
            // Logged only once all the checks have passed, so the list holds just the queries that
            // were answered.
            s.savedMapQueries.push_back({head.index, q.displays});
            SavedDisplayMapReply r{sizeof(r), s.savedDisplayMap[head.index]};
            return answer(&r, sizeof(r));
        }
        case VSLESC_CONTROLLER_SET_DISPLAYS: {
            constexpr uint32_t kLeast = sizeof(VslEscapeHeader) + sizeof(DisplayAssignEntry);
            if (requestLength < kLeast) return kVslShortInput;
            if (!roomFor(4 + sizeof(DisplayAssignResult))) return kVslShortOutput;
            // The division drops an incomplete entry at the end, and the length check above
            // guarantees at least one whole entry. The entries are copied out before the reply is
            // written.
            std::vector<DisplayAssignEntry> entries((requestLength - sizeof(VslEscapeHeader)) / sizeof(DisplayAssignEntry));
            std::memcpy(entries.data(), static_cast<const uint8_t*>(request) + sizeof(VslEscapeHeader),
                        entries.size() * sizeof(DisplayAssignEntry));
            // Every entry is checked before anything is recorded, so one bad controller leaves the
            // previous lastAssignment untouched.
            for (const auto& a : entries)
                if (a.controller >= s.controllerCount) return kVslBadIndex;
            s.lastAssignment = entries;
            // The mode each controller would show: the stand-in keeps its current one.
            uint32_t results = std::min<uint32_t>(static_cast<uint32_t>(entries.size()), (replyLength - 4) / 24);
            auto* out = static_cast<uint8_t*>(reply);
            for (uint32_t i = 0; i < results; ++i) {
                // The mask keeps the lookup within the first two views when controllerCount is
                // higher; the result still carries the controller number as sent.
                const VslControllerView& v = s.controllers[entries[i].controller & 1];
                DisplayAssignResult r{sizeof(r), entries[i].controller, v.width, v.height, v.refresh, 0};
                std::memcpy(out + 4 + i * sizeof(r), &r, sizeof(r));
            }
            uint32_t size = 4 + results * sizeof(DisplayAssignResult);
            std::memcpy(out, &size, 4);
            // Replaces the one-result minimum that roomFor stored with the size actually written.
            if (replyLengthOut) *replyLengthOut = size;
            return kVslOk;
        }
        case VSLESC_CONTROLLER_SET_CONFIG: {
            if (requestLength < sizeof(VslEscapeHeader) + sizeof(VslConfigEntry)) return kVslShortInput;
            if (!roomFor(sizeof(SetConfigReply))) return kVslShortOutput;
            std::vector<VslConfigEntry> entries((requestLength - sizeof(VslEscapeHeader)) / sizeof(VslConfigEntry));
            std::memcpy(entries.data(), static_cast<const uint8_t*>(request) + sizeof(VslEscapeHeader),
                        entries.size() * sizeof(VslConfigEntry));
            // The entries are recorded as sent, without checking their contents; the reply carries
            // the controller mask of the calling instance.
            s.lastConfig = entries;
            s.setConfigCalls++;
            SetConfigReply r{sizeof(r), s.instanceControllers[head.instance]};
            return answer(&r, sizeof(r));
        }
        default:
            return kVslUnsupported;
    }
}

}  // namespace hlxqm
