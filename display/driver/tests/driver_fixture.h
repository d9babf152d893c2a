// A machine with the simulated board, the miniport loaded through the video
// port, and the engine stand-in in front of the display driver. The engine's
// miniport door answers the requests a test scripts and passes every other
// one to the miniport; the engine's IOCTL log shows what the driver sent.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "display/driver/driver.h"
#include "display/driver/offscreen.h"
#include "include/kvl_escape.h"
#include "include/kvl_ioctl.h"
#include "platform/board/board.h"
#include "platform/board/command_processor.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/miniport_info.h"
#include "platform/testing/test_machine.h"
#include "platform/user/gdi.h"
#include "platform/videoport/board_link.h"
#include "platform/videoport/vport.h"

namespace hlxq::testing {

namespace eng = platform::engine;
namespace vp = platform::vport;

// A scripted answer: fills the system buffer, returns the status and the
// bytes returned.
struct Answer {
    uint32_t status = 0;
    uint32_t returned = 0;
    std::vector<uint8_t> bytes;
};
using Script = std::function<Answer(const uint8_t* input, uint32_t inputSize, uint32_t outputSize)>;

inline Answer Status(uint32_t status) { return {status, 0, {}}; }
inline Answer Words(std::vector<uint32_t> words, uint32_t status = 0) {
    Answer a{status, static_cast<uint32_t>(words.size() * 4), {}};
    a.bytes.resize(words.size() * 4);
    std::memcpy(a.bytes.data(), words.data(), a.bytes.size());
    return a;
}

class DisplayDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::UnloadDriver();
        eng::ResetSettings();
        vp::Unload();
        vp::ResetSettings();
        platform::board::RemoveBoard();
        installDefaults();
        eng::SetIoctlDoor([this](uint32_t display, uint32_t code, uint8_t* buffer, uint32_t in, uint32_t out,
                                 uint32_t* status, uint32_t* returned) {
            auto it = scripts_.find(code);
            if (it == scripts_.end()) return false;
            Answer a = it->second(buffer, in, out);
            (void)display;
            size_t n = std::min<size_t>(a.bytes.size(), std::max(in, out));
            if (n) std::memcpy(buffer, a.bytes.data(), n);
            *status = a.status;
            *returned = a.returned;
            return true;
        });
    }
    void TearDown() override {
        eng::UnloadDriver();
        eng::SetIoctlDoor(nullptr);
        eng::ResetSettings();
        vp::Unload();
        platform::board::RemoveBoard();
    }

    // Answers the miniport does not give yet: the mode is valid, rotation
    // and power requests succeed, the bridge work-around is off, and the
    // feature words carry no hook-removing bits.
    void installDefaults() {
        Script(kvl::IOCTL_KVL_VSL_VALIDATE_MODE, [](auto...) { return Status(0); });
        Script(kvl::IOCTL_KVL_SET_ROTATION, [](auto...) { return Status(0); });
        Script(kvl::IOCTL_VIDEO_SET_POWER_MANAGEMENT, [](auto...) { return Status(0); });
        Script(kvl::IOCTL_KVL_ADJUST_AGP_BRIDGE, [](auto...) { return Words({0}); });
        Script(kvl::IOCTL_VIDEO_SET_COLOR_REGISTERS, [](auto...) { return Status(0); });
        Script(kvl::IOCTL_KVL_QUERY_FEATURE_FLAGS, [](auto...) { return Words({0, 0, 0, 0}); });
        Script(kvl::IOCTL_KVL_QUERY_CLOCK_DIVIDERS, [](auto...) { return Words(std::vector<uint32_t>(8, 0)); });
        auto registers = [](auto...) { return Words({0, 0, 0, 0, 0, RegisterAperture()}); };
        Script(kvl::IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, registers);
        Script(kvl::IOCTL_KVL_MAP_REGISTERS, registers);
    }
    // The address at which the miniport mapped the register aperture.
    static uint32_t RegisterAperture() {
        for (const vp::MapRecord& m : vp::Record().maps) {
            bool registers = false;
            if (m.live && vp::link::Translate(m.physical, m.length, &registers) && registers)
                return m.address;
        }
        return 0;
    }
    void Script(uint32_t ioctl, hlxq::testing::Script s) { scripts_[ioctl] = std::move(s); }
    void Unscript(uint32_t ioctl) { scripts_.erase(ioctl); }

    // The miniport's handshake reply with a change applied.
    void ChangeMiniportInfo(std::function<void(kvl::MiniportInfo&)> change) {
        Script(kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, [change](const uint8_t* in, uint32_t inSize, uint32_t outSize) {
            platform::testing::MiniportReply r = platform::testing::ChangedMiniportInfo(in, inSize, outSize, change);
            return Answer{r.status, r.returned, std::move(r.bytes)};
        });
    }

    // The board and the miniport.
    void StartMiniport() {
        platform::board::InstallBoard(
            platform::board::BoardBuilder().with([](auto& c) { c.bios.lengthBlocks = 16; }).config());
        ASSERT_EQ(vp::Load("hlxqm"), 0u);
        ASSERT_GE(vp::InstanceCount(), 1u);
    }
    // Miniport, driver and display 0 (the engine's default version).
    void BringUp(uint32_t displays = 1) {
        StartMiniport();
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
        for (uint32_t i = 0; i < displays; ++i) ASSERT_TRUE(eng::EnableDisplay(i)) << "display " << i << LogText();
    }
    static std::string LogText() {
        std::string all = "\n";
        for (auto& l : eng::CallLog()) all += l + "\n";
        return all;
    }
    PDEV* Pdev(uint32_t display = 0) {
        const eng::DisplayState* d = eng::Display(display);
        return d ? static_cast<PDEV*>(d->pdev) : nullptr;
    }
    std::vector<eng::IoctlRecord> Sent(uint32_t ioctl) {
        std::vector<eng::IoctlRecord> out;
        for (auto& r : eng::IoctlLog())
            if (r.code == ioctl) out.push_back(r);
        return out;
    }

    // ExtEscape on the screen DC, from a simulated client process.
    int Escape(int escape, const void* in, int inSize, void* out, int outSize) {
        return EscapeAs(client_, escape, in, inSize, out, outSize);
    }
    int EscapeAs(platform::testing::TestProcess& process, int escape, const void* in, int inSize, void* out,
                 int outSize) {
        int result = 0;
        process.run([&] {
            HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
            result = ExtEscape(dc, escape, inSize, static_cast<const char*>(in), outSize, static_cast<char*>(out));
            DeleteDC(dc);
        });
        return result;
    }
    // A pixel of display 0's primary surface once the 2D engine is idle.
    uint32_t PrimaryPixel(int x, int y) {
        platform::board::CurrentCommandProcessor()->waitIdle();
        const auto* b = static_cast<const OffscreenBlock*>(Pdev()->primary->storage);
        uint32_t v;
        std::memcpy(&v, b->cpu + ptrdiff_t(y) * b->pitch + 4 * x, 4);
        return v;
    }
    // DrvEscape called as the engine calls it, on the caller's own buffers
    // (ExtEscape hands the driver a zeroed copy, which hides stray writes).
    int Direct(uint32_t escape, void* in, uint32_t inSize, void* out, uint32_t outSize) {
        auto drvEscape = reinterpret_cast<PFN_DrvEscape>(eng::Hook(INDEX_DrvEscape));
        SURFOBJ so{};
        so.dhpdev = Pdev();
        return static_cast<int>(drvEscape(&so, escape, inSize, in, outSize, out));
    }
    // A private escape: header {16, function, 0, flag} and a payload.
    int Private(uint32_t function, std::vector<uint32_t> payload, void* out, int outSize, uint32_t flag = 0xEE) {
        std::vector<uint32_t> in = {16, function, 0, flag};
        in.insert(in.end(), payload.begin(), payload.end());
        return Escape(kEscPrivate, in.data(), static_cast<int>(in.size() * 4), out, outSize);
    }

    // The queue server's 64-byte record as the payload of a private escape.
    static std::vector<uint32_t> RecordWords(const QsRequest& r) {
        std::vector<uint32_t> v(sizeof r / 4);
        std::memcpy(v.data(), &r, sizeof r);
        return v;
    }
    // A 4 KB command buffer of `context` (function 0x600301), filled with
    // fillers so that any part of it runs; the allocation's reply.
    QsRequest FillerBuffer(uint32_t context) {
        QsRequest r{};
        r.size = sizeof r;
        r.context = context;
        r.bytes = 4096;
        EXPECT_EQ(Private(kQsAllocBuffer, RecordWords(r), &r, sizeof r), 0x7FFFFFFF);
        if (auto* body = Ulong32ToPtr<uint32_t>(r.address))
            for (uint32_t i = 0; i < r.bytes / 4; ++i) body[i] = 0x80000000u;
        return r;
    }

    platform::testing::TestMachine machine_;
    platform::testing::TestProcess client_{"C:\\apps\\viewer.exe"};
    std::map<uint32_t, hlxq::testing::Script> scripts_;
};

}  // namespace hlxq::testing
