// The VSL stand-in: builds no display state of its own; it takes the enable
// lists and the adapter record from the miniport's services as the real
// layer does, and answers what the core asks.
#include <cstring>

#include "include/vsl_escape.h"
#include "miniport/core/services.h"
#include "miniport/vsl/script.h"
#include "miniport/vsl/vsl.h"

namespace hlxqm {

VslScript& Script() {
    static VslScript s;
    return s;
}

namespace {

// The part of the HVSL the stand-in uses.
struct Hvsl {
    LibraryCell* handle;
    AdapterResourceRecord adapter;
    uint32_t displays;
};
static_assert(sizeof(Hvsl) <= kHvslSize);

}  // namespace

uint32_t VslGetLibraryVersion() { return 1; }

uint32_t VslGetContextSize(uint32_t* hvslSize, VslMemoryRequirements* list) {
    if (hvslSize) *hvslSize = kHvslSize;
    if (list) {
        list->count = 9;
        for (uint32_t i = 0; i < 9; ++i) list->entries[i].size = i < 2 ? kVslControllerBlock : kVslDisplayBlock;
    }
    return kHvslSize + 2 * kVslControllerBlock + 7 * kVslDisplayBlock;
}

uint32_t VslInitialize(const VslInitArgs* args) {
    VslScript& s = Script();
    s.initializeCalls++;
    if (args == nullptr || args->hvsl == nullptr || s.initializeFails) return 0;
    auto* h = static_cast<Hvsl*>(args->hvsl);
    std::memset(h, 0, kHvslSize);
    h->handle = static_cast<LibraryCell*>(args->deviceHandle);
    GetAdapterResourceInfo(h->handle, &h->adapter);
    uint32_t controllers = 0, displays = 0;
    const ObjectEnable* hcu = GetHcuEnableList(h->handle, &controllers);
    const ObjectEnable* list = GetDisplayObjectEnableList(h->handle, &displays);
    if (hcu == nullptr || controllers == 0 || list == nullptr || displays == 0) return 0;
    if (hcu[0](h->handle, &h->adapter, nullptr) == 0) return 0;
    s.displayList.clear();
    for (uint32_t i = 0; i < displays && i < 7; ++i) {
        s.displayList.push_back(reinterpret_cast<const void*>(list[i]));
        h->displays += list[i](h->handle, &h->adapter, nullptr);
    }
    return 1;
}

uint32_t VslEnableController(void* hvsl, uint32_t) {
    VslScript& s = Script();
    if (hvsl == nullptr) return 4;
    if (s.enableResults.empty()) return 1;
    uint32_t r = s.enableResults.front();
    s.enableResults.pop_front();
    return r;
}

void VslDisableController(void*, uint32_t, uint32_t) {}

uint32_t VslGetCurrentMode(void*, uint32_t, uint32_t mode[5]) {
    std::memcpy(mode, Script().currentMode, sizeof(Script().currentMode));
    return 1;
}

uint32_t VslSetModeTable(void*, const void*, uint32_t) { return 1; }

uint32_t VslEscape(void* hvsl, const void* request, uint32_t requestLength, void* reply, uint32_t replyLength,
                   uint32_t* replyLengthOut) {
    using namespace vslesc;
    if (hvsl == nullptr || request == nullptr || requestLength < sizeof(VslEscapeHeader)) return kVslShortInput;
    VslEscapeHeader head{};
    std::memcpy(&head, request, sizeof(head));
    VslScript& s = Script();
    if (s.failingEscapes.count(head.code)) return 1;
    auto answer = [&](const void* data, uint32_t size) {
        if (reply == nullptr || replyLength < size) return kVslShortOutput;
        std::memcpy(reply, data, size);
        if (replyLengthOut) *replyLengthOut = size;
        return kVslOk;
    };
    switch (head.code) {
        case VSLESC_ADAPTER_GET_INFO: {
            AdapterInfo info{32, PtrToUlong32(hvsl), s.controllerCount, s.displayCount, 1, 3, {}};
            return answer(&info, sizeof(info));
        }
        case VSLESC_DISPLAY_GET_INFO: {
            if (head.controller >= s.displayCount) return kVslBadIndex;
            DisplayInfo info{32, head.controller, 1280, 1024, 0, 0, 0, 0};
            return answer(&info, sizeof(info));
        }
        case VSLESC_CONTROLLER_GET_DISPLAY_INFO: {
            if (head.controller >= 2) return kVslBadIndex;
            ControllerDisplayInfo info{};
            info.size = 76;
            info.displayMask = head.controller == 0 ? 1 : 0;
            return answer(&info, sizeof(info));
        }
        case VSLESC_ADAPTER_GET_DISPLAY_SELECTION: {
            uint32_t words[2] = {8, 1};
            return answer(words, sizeof(words));
        }
        case VSLESC_ADAPTER_GET_NEXT_SETTING:
            return 1;  // no setting left
        case VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP:
        case VSLESC_CONTROLLER_SET_CONFIG:
        case VSLESC_CONTROLLER_SET_DISPLAYS:
            if (replyLengthOut) *replyLengthOut = 0;
            return kVslOk;
        default:
            return 1;
    }
}

}  // namespace hlxqm
