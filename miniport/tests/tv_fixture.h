// The TV object's tests: enabling it on an adapter record of any family
// over the loaded miniport's board, and a recorder of the timing requests it
// hands VSL.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "miniport/displays/shared.h"
#include "miniport/tests/vsl_fixture.h"
#include "platform/board/bios_builder.h"

namespace hlxqm::testing {

constexpr uint32_t kMt61 = 44, kKt51 = 8, kLt41 = 6;

// What the timing callback was asked.
struct TimingRequests {
    std::vector<TimingAdjustmentRecord> records;
    std::vector<uint32_t> controllers;
};
inline uint32_t RecordTiming(void* vsl, uint32_t controller, const TimingAdjustmentRecord* r) {
    auto* a = static_cast<TimingRequests*>(vsl);
    a->records.push_back(*r);
    a->controllers.push_back(controller);
    return 1;
}

class TvObjectTest : public VslTest {
protected:
    struct Instance {
        DisplayContext context{};
        VslDisplayObject object{};
    };
    DisplayEnableFn Tv() { return reinterpret_cast<DisplayEnableFn>(const_cast<void*>(hooks_->displayEnables[2])); }
    HcuAdapterRecord Adapter(uint32_t family = kMt61, uint32_t deviceId = 0x6B21) {
        AdapterResourceRecord r{};
        hooks_->getAdapterResourceInfo(Handle(), &r);
        HcuAdapterRecord a{};
        a.chipFamily = family;
        a.deviceId = deviceId;
        a.revision = 2;
        a.registers = r.registers;
        a.rom = r.romImage;
        a.romLength = r.romLength;
        a.biosTable = r.biosTable;
        return a;
    }
    uint32_t Enable(const HcuAdapterRecord& a, Instance* tv) {
        tv->object.Size = kDisplayObjectStamp;
        return Tv()(Handle(), &tv->context, &a, &tv->object);
    }
    // The options the TV object reads, removed.
    void ClearOptions() {
        for (const char* name : {"TVSettings", "TVForceStandard", "TVEnableOverscan", "TVPZ1Flag", "TVKT51Flag",
                                 "TVDisableModes", "TVLastStandardSet", "TVNTSCJFlagStatus", "TVContrastDefaultNTSC",
                                 "TVContrastDefaultNTSCJ", "TVContrastDefaultPAL", "LT41_QB7M", "LT41_9+1"})
            platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), name);
    }
    void Unload() {
        vp::Unload();
        vp::ResetSettings();
        platform::board::RemoveBoard();
    }
    // A 4-byte value the object wrote to the device key.
    std::optional<uint32_t> Stored(const char* name) {
        auto v = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), name);
        if (!v || v->data.size() != 4) return std::nullopt;
        uint32_t word = 0;
        std::memcpy(&word, v->data.data(), 4);
        return word;
    }
    uint32_t Reg(uint32_t dword) { return board_->peekRegister(dword); }
    void Poke(uint32_t dword, uint32_t v) { board_->pokeRegister(dword, v); }
    // Writes the log holds to the encoder core's block (dwords 512-574 and 35).
    size_t EncoderWrites() {
        size_t n = 0;
        for (const auto& a : board_->writeLog())
            if ((a.index >= 512 && a.index <= 574) || a.index == 35) ++n;
        return n;
    }
};

}  // namespace hlxqm::testing
