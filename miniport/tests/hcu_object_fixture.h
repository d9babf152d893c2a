// The controller object enabled by itself on a loaded board: the adapter
// record filled from the board's registers and ROM as VSL fills it, then the
// first enable function of the miniport's list.
#pragma once

#include <cstdint>
#include <vector>

#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {

class HcuObjectTest : public VslTest {
protected:
    // Loads `config` and enables the object for `familyCode` with a memory
    // bus of `busWidth` bits (0: unknown).
    void EnableObject(const platform::board::BoardConfig& config, uint32_t familyCode, uint32_t busWidth) {
        ASSERT_EQ(Load(config), 0u);
        const std::vector<uint8_t>& rom = board_->romImage();
        adapter_ = HcuAdapterRecord{};
        adapter_.chipFamily = familyCode;
        adapter_.deviceId = 0x6B21;
        adapter_.revision = 2;
        adapter_.memoryBusWidth = busWidth;
        adapter_.registers = static_cast<volatile uint32_t*>(board_->registerAperture());
        adapter_.rom = rom.data();
        adapter_.romLength = static_cast<uint32_t>(rom.size());
        uint32_t header = rom[vbios::kBiosHeaderPointer] | rom[vbios::kBiosHeaderPointer + 1] << 8;
        adapter_.biosTable = rom[header + vbios::kHeaderTableWord] | rom[header + vbios::kHeaderTableWord + 1] << 8;
        uint32_t count = 0;
        const HcuEnableFn* list = hooks_->getHcuEnableList(Handle(), &count);
        ASSERT_NE(list, nullptr);
        context_ = HcuContext{};
        object_ = VslControllerObject{};
        object_.Size = 384;
        ASSERT_EQ(list[0](Handle(), &context_, &adapter_, &object_), 1u);
    }
    // Enables the object again on the loaded board for `familyCode` (the
    // registry read anew); the board keeps its registers.
    void Reenable(uint32_t familyCode) {
        uint32_t count = 0;
        const HcuEnableFn* list = hooks_->getHcuEnableList(Handle(), &count);
        ASSERT_NE(list, nullptr);
        adapter_.chipFamily = familyCode;
        context_ = HcuContext{};
        object_ = VslControllerObject{};
        object_.Size = 384;
        ASSERT_EQ(list[0](Handle(), &context_, &adapter_, &object_), 1u);
    }
    HcuAdapterRecord adapter_{};
    HcuContext context_{};
    VslControllerObject object_{};
};

}  // namespace hlxqm::testing
