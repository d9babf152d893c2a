// A machine with the simulated board and the miniport's test build loaded, so
// the video port knows the adapter; the tests then run this program's own
// copy of the library on a context of their own, with the loaded adapter's
// extension as the one the library names.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "miniport/avlib/avlib.h"
#include "miniport/avlib/context.h"
#include "platform/board/board.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"

namespace avlib_testing {

namespace vp = platform::vport;

inline std::string DeviceKey() {
    std::u16string path = vp::DeviceKeyPath(0);
    std::string narrow(path.begin(), path.end());
    const std::string prefix = "\\Registry\\Machine\\";
    return narrow.rfind(prefix, 0) == 0 ? narrow.substr(prefix.size()) : narrow;
}

// The core's hooks as the tests give them: the context check finds the
// test's own context, and the toggle follows the core's rule.
inline AVLibContext*& CurrentContext() {
    static AVLibContext* c = nullptr;
    return c;
}
inline void ToggleForTest(void*, uint32_t on, uint32_t* word) {
    if (on && word) *word = !*word;
}
inline AVLibContext* ContextOfForTest(void*) { return CurrentContext(); }
inline AVLibContext* AssociatedForTest(void*) { return CurrentContext(); }
constexpr AVLibCoreHooks kTestHooks = {&ToggleForTest, &AssociatedForTest, &ContextOfForTest, nullptr};

class AvlibTest : public ::testing::Test {
protected:
    void SetUp() override {
        vp::Unload();
        vp::ResetSettings();
        platform::board::RemoveBoard();
    }
    void TearDown() override {
        CurrentContext() = nullptr;
        vp::Unload();
        vp::ResetSettings();
        platform::board::RemoveBoard();
    }
    static platform::board::BoardConfig DefaultBoard() {
        return platform::board::BoardBuilder().with([](auto& c) { c.bios.lengthBlocks = 16; }).config();
    }
    // Installs the board and loads the miniport's test build.
    void Load(const platform::board::BoardConfig& config = DefaultBoard()) {
        board_ = platform::board::InstallBoard(config);
        ASSERT_EQ(vp::Load("hlxqm_test"), 0u);
        registers_ = static_cast<volatile uint32_t*>(board_->registerAperture());
    }
    // The register at a byte offset, as the board holds it.
    uint32_t Reg(uint32_t offset) { return board_->readRegister(offset / 4); }
    void Poke(uint32_t offset, uint32_t value) { board_->pokeRegister(offset / 4, value); }
    // Simulated microseconds since boot, from the system time.
    static uint64_t NowMicroseconds() {
        LARGE_INTEGER t{};
        KeQuerySystemTime(&t);
        return static_cast<uint64_t>(t.QuadPart) / 10;
    }
    void* Extension() { return vp::Instances().at(0).extension; }
    // An AVLib value "AVLIB\<name>" in the adapter's device key.
    void SetOption(const std::string& name, uint32_t value) {
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, DeviceKey(), "AVLIB\\" + name, value);
    }
    // The board's tables name a VIP bus (hardware-table byte 3 = 2) through
    // the virtual tables, so the VIP engine finds its host at the next start;
    // without them the default board has no bus and the engine switches off.
    void NameAVipBus() {
        const std::string config = kAvConfigKey, hardware = kAvHardwareInfoKey;
        platform::RegistrySetBinary(HKEY_LOCAL_MACHINE, DeviceKey(), hardware + "\\Virtual Hardware Table Data",
                                    {0x02, 0x34, 0x01, 0x02});
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, DeviceKey(), hardware + "\\Virtual Hardware Table Revision", 2);
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, DeviceKey(), config + "\\EnableVirtualTables", 1);
    }
    // A 4-byte value under "AVLIB", whatever its registry type.
    std::optional<uint32_t> Option(const std::string& name) {
        auto v = platform::RegistryGetBinary(HKEY_LOCAL_MACHINE, DeviceKey(), "AVLIB\\" + name);
        if (!v || v->size() != 4) return std::nullopt;
        uint32_t value = 0;
        std::memcpy(&value, v->data(), 4);
        return value;
    }
    // A fresh zero-filled context started on the loaded adapter with the
    // board's video memory mapped and the given system areas (ones the
    // board's DMA engine can reach), no BIOS image.
    AVLibContext* StartOnAreas(uint32_t featureWord, uint8_t* tables, uint8_t* lists) {
        ctx_ = std::make_unique<AVLibContext>();
        std::memset(ctx_.get(), 0, sizeof(AVLibContext));
        init_ = AVLibInitRecord{};
        init_.size = 32;
        init_.hwDeviceExtension = Extension();
        init_.registers = registers_;
        init_.frameBuffer = board_->frameBuffer();
        init_.osVersion = 0x510;
        init_.hooks = &kTestHooks;
        CurrentContext() = ctx_.get();
        EXPECT_EQ(AVLibInitialize(&init_, ctx_.get(), featureWord, tables, lists), kAvOk);
        return ctx_.get();
    }
    // A fresh zero-filled context started on the loaded adapter.
    AVLibContext* Start(uint32_t featureWord = 0, uint32_t secondary = 0) {
        ctx_ = std::make_unique<AVLibContext>();
        std::memset(ctx_.get(), 0, sizeof(AVLibContext));
        init_ = AVLibInitRecord{};
        init_.size = 32;
        init_.hwDeviceExtension = Extension();
        init_.registers = registers_;
        init_.secondary = secondary;
        init_.osVersion = 0x510;
        init_.hooks = &kTestHooks;
        init_.biosImage = bios_.data();
        init_.biosLength = static_cast<uint32_t>(bios_.size());
        CurrentContext() = ctx_.get();
        EXPECT_EQ(AVLibInitialize(&init_, ctx_.get(), featureWord, areas_.data() + 3,
                                  areas_.data() + kAvDescriptorAreaBytes + 7),
                  kAvOk);
        return ctx_.get();
    }

    platform::testing::TestMachine machine_;
    platform::board::Board* board_ = nullptr;
    std::vector<uint8_t> bios_ = std::vector<uint8_t>(100, 0xA5);
    std::unique_ptr<AVLibContext> ctx_;
    AVLibInitRecord init_{};
    volatile uint32_t* registers_ = nullptr;
    std::vector<uint8_t> areas_ = std::vector<uint8_t>(kAvDescriptorAreaBytes + kAvPhysicalListAreaBytes + 64);
};

}  // namespace avlib_testing
