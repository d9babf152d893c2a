// A recording controller object for the layer's tests: slots installed
// into the layer's operation table log each call with what they were given,
// and answer as the test sets them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "miniport/vsl/context.h"

namespace hlxqm::testing {

struct ControllerCall {
    std::string slot;
    uint32_t controller;
    std::vector<uint8_t> in;  // the first bytes the slot was handed
};

struct ControllerRecorder {
    std::vector<ControllerCall> calls;
    uint32_t answer = 1;
    // What the range getters report, by slot name.
    AdjustmentRange range{0, 0, 0, 0};

    static ControllerRecorder& Get() {
        static ControllerRecorder r;
        return r;
    }
    std::vector<ControllerCall> Of(const std::string& slot) const {
        std::vector<ControllerCall> out;
        for (const auto& c : calls)
            if (c.slot == slot) out.push_back(c);
        return out;
    }
};

// A logging slot that copies `Bytes` bytes of its input.
template <const char* Name, uint32_t Bytes>
uint32_t RecordingSlot(HcuContext*, uint32_t controller, const void* in, void* out) {
    ControllerRecorder& r = ControllerRecorder::Get();
    ControllerCall call{Name, controller, {}};
    if (in != nullptr && Bytes) {
        call.in.resize(Bytes);
        std::memcpy(call.in.data(), in, Bytes);
    }
    r.calls.push_back(call);
    if (out != nullptr && std::string(Name).find("Range") != std::string::npos)
        std::memcpy(out, &r.range, sizeof(r.range));
    return r.answer;
}

// Display-object slots that log {slot, display context, argument}.
struct DisplayCall {
    std::string slot;
    const DisplayContext* context;
    int64_t value;
};
inline std::vector<DisplayCall>& DisplayCalls() {
    static std::vector<DisplayCall> calls;
    return calls;
}
template <const char* Name>
uint32_t RecordingDisplaySlot(DisplayContext* c, uint32_t value) {
    DisplayCalls().push_back({Name, c, value});
    return 1;
}
template <const char* Name>
uint32_t RecordingDisplaySetter(DisplayContext* c, int32_t value, int32_t) {
    DisplayCalls().push_back({Name, c, value});
    return 1;
}

// Three power states, the third suiting every display; the adapter starts at full power.
inline uint32_t ThreeEcodriveStates(HcuContext*, uint32_t, const void*, void* out) {
    auto* t = static_cast<HcuEcodriveTable*>(out);
    t->current = 1;
    t->count = 3;
    t->states[2].kind = 0x10;
    return 1;
}

// The adapter's answer for a state: 7 (does not fit) for any 32-bpp mode.
inline uint32_t RefuseDeepModes(HcuContext*, uint32_t, const void* in, void*) {
    return static_cast<const HcuEcodriveQuery*>(in)->mode.bitsPerPixel == 32 ? 7 : 1;
}

// The display-object calls so far as "slot value".
inline std::vector<std::string> DisplaySlotLog() {
    std::vector<std::string> s;
    for (const auto& c : DisplayCalls()) s.push_back(c.slot + " " + std::to_string(c.value));
    return s;
}

inline uint32_t InWord(const ControllerCall& c, size_t i) {
    uint32_t v = 0;
    if (c.in.size() >= 4 * i + 4) std::memcpy(&v, c.in.data() + 4 * i, 4);
    return v;
}

}  // namespace hlxqm::testing
