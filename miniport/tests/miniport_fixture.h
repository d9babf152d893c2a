// A machine with the simulated board and the miniport's test build loaded
// through the video-port stand-in, with a send-IOCTL helper and the test
// build's hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "include/kvl_ioctl.h"
#include "miniport/tests/support/test_hooks.h"
#include "platform/board/board.h"
#include "platform/core/current.h"
#include "platform/engine/engine.h"
#include "platform/kernel/module.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_machine.h"
#include "platform/videoport/vport.h"

namespace hlxqm::testing {

namespace vp = platform::vport;

// The device key of instance 0, below HKEY_LOCAL_MACHINE.
inline std::string DeviceKey(size_t index = 0) {
    std::u16string path = vp::DeviceKeyPath(index);
    std::string narrow(path.begin(), path.end());
    if (narrow.empty()) {
        narrow = platform::Machine().displays.at(0).deviceKey;
    }
    const std::string prefix = "\\Registry\\Machine\\";
    return narrow.rfind(prefix, 0) == 0 ? narrow.substr(prefix.size()) : narrow;
}

class MiniportTest : public ::testing::Test {
protected:
    void SetUp() override {
        vp::Unload();
        vp::ResetSettings();
        platform::board::RemoveBoard();
        std::memset(vp::CmosBytes(), 0, 256);
    }
    void TearDown() override {
        for (PEVENT_ENG m : mappedEvents_) EngUnmapEvent(m);
        mappedEvents_.clear();
        vp::Unload();
        vp::ResetSettings();
        platform::board::RemoveBoard();
    }

    // The default board, with a video BIOS long enough to pass the ROM
    // length check (more than three 512-byte blocks) whose TMDS table holds
    // the digital panel's transmitter to the panel's 1280 x 1024 at 60 Hz
    // (108 MHz).
    static platform::board::BoardConfig DefaultBoard() {
        return platform::board::BoardBuilder()
            .with([](auto& c) {
                c.bios.lengthBlocks = 16;
                c.bios.hasTmdsTable = true;
                c.bios.tmdsMaxPixelClock = 10800;
            })
            .config();
    }
    // Installs the board (profile plus overrides) and loads the test build.
    uint32_t Load(const platform::board::BoardConfig& config = DefaultBoard()) {
        board_ = platform::board::InstallBoard(config);
        uint32_t st = vp::Load("hlxqm_test");
        hooks_ = Hooks();
        return st;
    }
    // Sets a DWORD value in the adapter's device key (before Load).
    void SetDword(const std::string& name, uint32_t value) {
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, DeviceKey(), name, value);
    }
    void SetBinary(const std::string& name, const std::vector<uint8_t>& bytes) {
        platform::RegistrySetBinary(HKEY_LOCAL_MACHINE, DeviceKey(), name, bytes);
    }

    vp::IoctlResult Ioctl(uint32_t code, const void* in, uint32_t inLength, uint32_t outLength, size_t instance = 0) {
        return vp::SendIoctl(instance, code, in, inLength, outLength);
    }
    vp::IoctlResult Ioctl(uint32_t code, uint32_t inLength, uint32_t outLength, size_t instance = 0) {
        std::vector<uint8_t> zeros(inLength, 0);
        return vp::SendIoctl(instance, code, zeros.data(), inLength, outLength);
    }
    kvl::MiniportInfo Info(size_t instance = 0, uint32_t* status = nullptr) {
        kvl::MiniportInfo in{};
        in.version = 1;
        auto r = Ioctl(kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, &in, sizeof(in), sizeof(in), instance);
        if (status) *status = r.status;
        kvl::MiniportInfo out{};
        if (r.bytes.size() >= sizeof(out)) std::memcpy(&out, r.bytes.data(), sizeof(out));
        return out;
    }
    HwDeviceExtension* Extension(size_t i = 0) {
        return static_cast<HwDeviceExtension*>(vp::Instances().at(i).extension);
    }
    static const MiniportTestHooks* Hooks() {
        platform::ScopedProcess sp(platform::kSystemPid);
        HMODULE m = GetModuleHandleA("hlxqm_test");
        auto fn = reinterpret_cast<const MiniportTestHooks* (*)()>(GetProcAddress(m, "HlxqmTestHooks"));
        return fn ? fn() : nullptr;
    }
    static uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
        uint32_t v = 0;
        if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }

    // What the display driver sends for a client's event from OS version
    // 0x510 on: the engine's record of it, mapped in the calling process.
    uint32_t EngineEvent(HANDLE event) {
        PEVENT_ENG m = EngMapEvent(1, event, nullptr, nullptr, nullptr);
        if (m) mappedEvents_.push_back(m);
        return PtrToUlong32(m);
    }

    platform::testing::TestMachine machine_;
    std::vector<PEVENT_ENG> mappedEvents_;
    platform::board::Board* board_ = nullptr;
    const MiniportTestHooks* hooks_ = nullptr;
};

}  // namespace hlxqm::testing
