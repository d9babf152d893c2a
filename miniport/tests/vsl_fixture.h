// The display abstraction layer's own context, built by the test build's
// copy of the layer over a loaded miniport: its services, enable lists and
// board are the real ones.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "miniport/tests/miniport_fixture.h"
#include "miniport/vsl/context.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"

namespace hlxqm::testing {

class VslTest : public MiniportTest {
protected:
    void TearDown() override {
        if (event_) CloseHandle(event_);
        if (area_) lowmem::Free(area_);
        MiniportTest::TearDown();
    }
    // Display-driver messages are queued once a display driver listens.
    void ListenForMessages() {
        event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        uint32_t engineEvent = EngineEvent(event_);
        ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_REGISTER_MESSAGE_EVENT, &engineEvent, 4, 0).status, 0u);
    }
    // The display-driver messages posted since the last call, oldest first.
    std::vector<uint32_t> Messages() {
        std::vector<uint32_t> codes;
        for (;;) {
            uint8_t request[32] = {};
            uint32_t capacity = 256;
            std::memcpy(request + offsetof(kvl::DisplayDriverMessage, capacity), &capacity, 4);
            auto r = Ioctl(kvl::IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE, request, 32, 28 + capacity);
            if (r.status != 0 || r.information < 28) break;
            codes.push_back(Word(r.bytes, 4));
        }
        return codes;
    }
    LibraryCell* Handle() { return &Extension()->f.cells[0]; }
    // Sizes, places and initialises a fresh HVSL and its object blocks in low
    // memory (block addresses are 32-bit words).
    uint32_t Initialize() {
        uint32_t hvslSize = 0;
        list_ = VslMemoryRequirements{};
        list_.size = sizeof(list_);
        uint32_t total = hooks_->vslContextSize(&hvslSize, &list_);
        if (area_ == nullptr) area_ = static_cast<uint8_t*>(lowmem::Alloc(total, "vsl test"));
        std::memset(area_, 0xCD, total);
        uint8_t* next = area_ + hvslSize;
        for (uint32_t i = 0; i < list_.count; ++i) {
            list_.entries[i].address = PtrToUlong32(next);
            next += list_.entries[i].size;
        }
        VslInitArgs args{area_, Handle(), 1, &list_};
        return hooks_->vslInitialize(&args);
    }
    Hvsl& H() { return *reinterpret_cast<Hvsl*>(area_); }
    // What enabling a driver instance leaves: the instance owns `controller`,
    // which drives `displays`.
    void Give(uint32_t instance, uint32_t controller, uint32_t displays) {
        Hvsl& h = H();
        h.instances[instance].flags |= 0x10;
        h.enabledInstances++;
        h.instanceControllers[instance] |= 1u << controller;
        h.controllers[controller].displays = displays;
        for (uint32_t k = 0; k < h.displayCount; ++k)
            if (displays >> k & 1) h.displays[k].controller = controller;
    }

    uint8_t* area_ = nullptr;
    VslMemoryRequirements list_{};
    HANDLE event_ = 0;
};

// A timing value as an installer writes it: 15 fields of eight packed
// decimal digits after the big-endian flag word, then the checksum of the
// sixteen decoded words (ones'-complement of their ones'-complement sum).
inline std::vector<uint8_t> DtmValue(const VslCrtcTiming& t, bool corrupt = false) {
    uint16_t words[16];
    std::memcpy(words, &t, sizeof(words));
    std::vector<uint8_t> v(68, 0);
    v[2] = words[0] >> 8, v[3] = words[0] & 0xFF;
    for (int f = 0; f < 15; ++f) {
        uint32_t n = words[f + 1];
        for (int b = 3; b >= 0; --b, n /= 100) v[4 + 4 * f + b] = static_cast<uint8_t>((n % 100 / 10) << 4 | n % 10);
    }
    uint32_t sum = 0;
    for (uint16_t w : words) sum += w;
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    uint16_t check = static_cast<uint16_t>(~sum);
    if (corrupt) check ^= 0x0100;
    v[66] = check >> 8, v[67] = check & 0xFF;
    return v;
}

// A board whose outputs are fitted and attached as given (display-type masks).
inline platform::board::BoardConfig BoardWithOutputs(uint32_t fitted, uint32_t attached,
                                                     const std::string& profile = "HLX 5300") {
    return platform::board::BoardBuilder(profile)
        .with([&](auto& c) {
            c.bios.lengthBlocks = 16;
            c.outputsFitted = fitted;
            c.outputsAttached = attached;
        })
        .config();
}

}  // namespace hlxqm::testing
