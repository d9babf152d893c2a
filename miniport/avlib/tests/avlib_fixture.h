// A machine with the simulated board and the miniport's test build loaded, so
// the video port knows the adapter; the tests then run this program's own
// copy of the library on a context of their own, with the loaded adapter's
// extension as the one the library names.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

class AvlibTest : public ::testing::Test {
protected:
    void SetUp() override {
        vp::Unload();
        vp::ResetSettings();
        platform::board::RemoveBoard();
    }
    void TearDown() override {
        vp::Unload();
        vp::ResetSettings();
        platform::board::RemoveBoard();
    }
    static platform::board::BoardConfig DefaultBoard() {
        return platform::board::BoardBuilder().with([](auto& c) { c.bios.lengthBlocks = 16; }).config();
    }
    // Installs the board and loads the miniport's test build.
    void Load(const platform::board::BoardConfig& config = DefaultBoard()) {
        platform::board::InstallBoard(config);
        ASSERT_EQ(vp::Load("hlxqm_test"), 0u);
    }
    void* Extension() { return vp::Instances().at(0).extension; }
    // An AVLib value "AVLIB\<name>" in the adapter's device key.
    void SetOption(const std::string& name, uint32_t value) {
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, DeviceKey(), "AVLIB\\" + name, value);
    }
    std::optional<uint32_t> Option(const std::string& name) {
        return platform::RegistryGetDword(HKEY_LOCAL_MACHINE, DeviceKey(), "AVLIB\\" + name);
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
        EXPECT_EQ(AVLibInitialize(&init_, ctx_.get(), featureWord, areas_.data() + 3,
                                  areas_.data() + kAvDescriptorAreaBytes + 7),
                  kAvOk);
        return ctx_.get();
    }

    platform::testing::TestMachine machine_;
    std::unique_ptr<AVLibContext> ctx_;
    AVLibInitRecord init_{};
    volatile uint32_t* registers_ = nullptr;
    std::vector<uint8_t> areas_ = std::vector<uint8_t>(kAvDescriptorAreaBytes + kAvPhysicalListAreaBytes + 64);
};

}  // namespace avlib_testing
