// Dual-chip boards: the second chip on bus 1 is found by its pairing ids,
// mapped, brought up beside the first, and serves the register and frame
// buffer requests its options route to it. Anything that goes wrong on the
// second chip leaves the board running on the first alone.
#include "miniport/tests/miniport_fixture.h"

#include <functional>
#include <vector>

namespace hlxqm::testing {
namespace {

using platform::board::BoardBuilder;
using platform::board::BoardConfig;

constexpr uint64_t kFirstFrameBuffer = 0xD0000000u, kSecondFrameBuffer = 0xC0000000u;
constexpr uint64_t kFirstRegisters = 0xCFFF0000u, kSecondRegisters = 0xCFFE0000u;
constexpr uint32_t kSecondChipSlot = 1;  // bus 1, device 1, function 0

class DualChip : public MiniportTest {
protected:
    static BoardConfig Board(const std::function<void(BoardConfig&)>& change = {}) {
        BoardBuilder b("HLX 5300 DC");
        b.with([](BoardConfig& c) { c.bios.lengthBlocks = 16; });
        if (change) b.with(change);
        return b.config();
    }
    // Pairing ids of the two chips: the first chip's subsystem id, the second's device and subsystem id.
    static std::function<void(BoardConfig&)> Ids(uint16_t first, uint16_t second) {
        return [=](BoardConfig& c) {
            c.subSystemId = first;
            c.secondChipDeviceId = second;
            c.secondChipSubSystemId = second;
        };
    }
    // Loads with the VSL script set before start-up; the library stays loaded
    // across the port's loads so the script survives.
    uint32_t LoadScripted(const BoardConfig& config, const std::function<void(VslScript&)>& script) {
        {
            platform::ScopedProcess sp(platform::kSystemPid);
            pin_ = LoadLibraryA("hlxqm_test");
        }
        if (pin_ == 0) return 0xFFFFFFFFu;
        script(*Hooks()->vsl);
        return Load(config);
    }
    void TearDown() override {
        if (pin_ && hooks_) *hooks_->vsl = VslScript{};
        hooks_ = nullptr;
        MiniportTest::TearDown();
        if (pin_) {
            platform::ScopedProcess sp(platform::kSystemPid);
            FreeLibrary(pin_);
            pin_ = 0;
        }
    }
    bool Borealis() { return !HasAny(Extension(), ff::DisableBorealis); }
    static uint32_t ReadAt(uint32_t address, uint32_t index) {
        return VideoPortReadRegisterUlong(static_cast<volatile ULONG*>(Ulong32ToPtr(address)) + index);
    }
    uint32_t SecondChipBar() {
        uint32_t bar = 0;
        board_->pciRead(1, kSecondChipSlot, 0x10, &bar, 4);
        return bar;
    }

    HMODULE pin_ = 0;
};

TEST_F(DualChip, SecondChipIsFoundMappedAndBroughtUp) {
    ASSERT_EQ(Load(Board()), 0u);
    ASSERT_TRUE(vp::Instances().at(0).initResult);
    const FixedPart& f = Extension()->f;
    EXPECT_EQ(f.adapterFlags & 0x48u, 0x48u);
    EXPECT_TRUE(Borealis());
    // 0x7D11 is the partner, so the primary function's chip leads.
    EXPECT_EQ(f.frameBuffer.start, kFirstFrameBuffer);
    EXPECT_EQ(f.registers.start, kFirstRegisters);
    EXPECT_EQ(f.frameBuffer2.start, kSecondFrameBuffer);
    EXPECT_EQ(f.registers2.start, kSecondRegisters);
    EXPECT_EQ(f.fb2Mapped, board_->frameBuffer(1));
    EXPECT_EQ(f.fb2MappedLength, 16u << 20);  // half of its 32 MB
    EXPECT_EQ(ReadAt(PtrToUlong32(const_cast<uint32_t*>(f.regs2Mapped)), 960), 0x7D111C4Eu);
    uint16_t command = 0;
    board_->pciRead(1, kSecondChipSlot, 4, &command, 2);
    EXPECT_TRUE(command & 0x2) << "memory decoding enabled";
    // BIL brought the second chip's memory up at its own frame buffer.
    EXPECT_FALSE(board_->writesTo(62, 1).empty());
    EXPECT_EQ(board_->peekRegister(143, 1), kSecondFrameBuffer);
    EXPECT_EQ(board_->peekRegister(143, 0), kFirstFrameBuffer);
    // Two VSL instances: the second chip's first.
    EXPECT_EQ(hooks_->vsl->initializeCalls, 2u);
    EXPECT_TRUE(vp::Record().log.empty());
}

TEST_F(DualChip, TvIsNotOfferedOnADualChipBoard) {
    ASSERT_EQ(Load(Board()), 0u);
    const auto& list = hooks_->vsl->displayList;
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(std::count(list.begin(), list.end(), hooks_->displayEnables[2]), 0);
    EXPECT_EQ(list.front(), hooks_->displayEnables[0]);  // CRT still leads
}

TEST_F(DualChip, PairingIdsInEitherOrder) {
    const std::pair<uint16_t, uint16_t> pairs[] = {
        {0x7D10, 0x7D11}, {0x7D11, 0x7D10}, {0x7D18, 0x7D19}, {0x7D19, 0x7D18}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(::testing::Message() << std::hex << first << "/" << second);
        ASSERT_EQ(Load(Board(Ids(first, second))), 0u);
        EXPECT_TRUE(Borealis());
        TearDown();
        SetUp();
    }
}

// A board that looks dual-chip but whose second chip cannot be used runs on
// the first chip alone: nothing of the second stays mapped, MAP_REGISTERS
// answers as on a single-chip board.
struct ProbeCase {
    const char* what;
    std::function<void(BoardConfig&)> change;
};

TEST_F(DualChip, NoUsableSecondChipLeavesTheFirstAlone) {
    const ProbeCase cases[] = {
        {"no second chip on bus 1", [](BoardConfig& c) { c.secondChip = false; }},
        {"ROM says dual-chip but not pairable", [](BoardConfig& c) { c.bios.markers = {".BOR"}; }},
        {"ids of no pair", Ids(0x7D10, 0x7D12)},
        {"ids of two different pairs", Ids(0x7D10, 0x7D19)},
        {"both chips claim the same role", Ids(0x7D10, 0x7D10)},
        {"same frame-buffer BAR as ours: our own chip",
         [](BoardConfig& c) { c.secondChipFbPhysical = kFirstFrameBuffer; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Load(Board(c.change)), 0u);
        ASSERT_TRUE(vp::Instances().at(0).initResult);
        const FixedPart& f = Extension()->f;
        EXPECT_TRUE(f.adapterFlags & 0x8u);
        EXPECT_FALSE(Borealis());
        EXPECT_EQ(f.fb2Mapped, nullptr);
        EXPECT_EQ(f.regs2Mapped, nullptr);
        EXPECT_EQ(f.registers.start, kFirstRegisters);
        EXPECT_EQ(hooks_->vsl->initializeCalls, 1u) << "no second VSL instance";
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_MAP_REGISTERS, 0, 24).status, 55u);
        for (const auto& m : vp::Record().maps) EXPECT_NE(m.physical, kSecondRegisters);
        TearDown();
        SetUp();
    }
}

TEST_F(DualChip, SecondFrameBufferOnOursMovesSixtyFourMegabytesLower) {
    // Differs from ours only in the BAR's flag bits: another chip at our address.
    ASSERT_EQ(Load(Board([](BoardConfig& c) {
                  c.secondChipFbPhysical = kFirstFrameBuffer;
                  c.secondChipFbBarFlags = 0;
              })),
              0u);
    ASSERT_TRUE(Borealis());
    const FixedPart& f = Extension()->f;
    EXPECT_EQ(f.frameBuffer2.start, kFirstFrameBuffer - (64u << 20));
    EXPECT_EQ(SecondChipBar(), 0xCC000000u);
    // The second chip decodes at its new address: its mapping is its own memory.
    ASSERT_NE(f.fb2Mapped, nullptr);
    EXPECT_EQ(f.fb2Mapped, board_->frameBuffer(1));
    EXPECT_EQ(f.fbMapped, board_->frameBuffer(0));
}

TEST_F(DualChip, MapFailureOnTheSecondChipIsLoggedAndUndone) {
    struct Case {
        uint64_t failing;
        uint32_t unique;
    };
    const Case cases[] = {{kSecondFrameBuffer, 21}, {kSecondRegisters, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unique);
        vp::Settings().failMapsAt = {c.failing};
        ASSERT_EQ(Load(Board()), 0u);
        EXPECT_TRUE(vp::Instances().at(0).initResult);
        EXPECT_FALSE(Borealis());
        ASSERT_EQ(vp::Record().log.size(), 1u);
        EXPECT_EQ(vp::Record().log[0].code, kvl::MSG_MAP_RANGES_FAILED);
        EXPECT_EQ(vp::Record().log[0].unique, c.unique);
        for (const auto& m : vp::Record().maps) {
            bool secondChip = m.physical == kSecondFrameBuffer || m.physical == kSecondRegisters;
            EXPECT_FALSE(secondChip && m.live) << std::hex << m.physical;
        }
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_MAP_REGISTERS, 0, 24).status, 55u);
        TearDown();
        SetUp();
    }
}

TEST_F(DualChip, MasterChipLeads) {
    struct Case {
        uint16_t first, second;
        bool swapped;
    };
    const Case cases[] = {
        {0x7D10, 0x7D11, false}, {0x7D11, 0x7D10, true}, {0x7D18, 0x7D19, false}, {0x7D19, 0x7D18, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.second);
        ASSERT_EQ(Load(Board(Ids(c.first, c.second))), 0u);
        ASSERT_TRUE(vp::Instances().at(0).initResult);
        const FixedPart& f = Extension()->f;
        EXPECT_EQ(f.registers.start, c.swapped ? kSecondRegisters : kFirstRegisters);
        EXPECT_EQ(f.registers2.start, c.swapped ? kFirstRegisters : kSecondRegisters);
        EXPECT_EQ(f.frameBuffer.start, c.swapped ? kSecondFrameBuffer : kFirstFrameBuffer);
        EXPECT_EQ(f.fbMapped, board_->frameBuffer(c.swapped ? 1 : 0));
        EXPECT_EQ(ReadAt(PtrToUlong32(const_cast<uint32_t*>(f.regsMapped)), 960) >> 16,
                  c.swapped ? c.second : uint32_t{0x6B21});
        TearDown();
        SetUp();
    }
}

TEST_F(DualChip, RegisterRequestsPickTheChipTheOptionsName) {
    struct Case {
        bool agpOnPrimaryOff;  // DisableBorealisAgpOnPrimary
        uint64_t mapRegisters, publicRanges;
    };
    const Case cases[] = {{false, kSecondRegisters, kFirstRegisters}, {true, kFirstRegisters, kSecondRegisters}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agpOnPrimaryOff);
        if (c.agpOnPrimaryOff) SetDword("DisableBorealisAgpOnPrimary", 1);
        ASSERT_EQ(Load(Board()), 0u);
        for (const auto& [code, expected] :
             {std::pair{kvl::IOCTL_KVL_MAP_REGISTERS, c.mapRegisters},
              std::pair{kvl::IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, c.publicRanges}}) {
            SCOPED_TRACE(::testing::Message() << std::hex << code);
            auto r = Ioctl(code, 0, 24);
            ASSERT_EQ(r.status, 0u);
            EXPECT_EQ(r.information, 24u);
            EXPECT_EQ(Word(r.bytes, 8), 0u);
            EXPECT_EQ(Word(r.bytes, 12), 0u);
            uint32_t chipId = ReadAt(Word(r.bytes, 20), 960) >> 16;
            EXPECT_EQ(chipId, expected == kSecondRegisters ? 0x7D11u : 0x6B21u);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(DualChip, SecondChipThatFailsToStartIsDropped) {
    // The second chip's memory never reports ready, so BIL cannot bring it up.
    board_ = platform::board::InstallBoard(Board());
    ASSERT_NE(board_, nullptr);
    board_->forceBits(84, 0x1F, 0, 1);
    ASSERT_EQ(vp::Load("hlxqm_test"), 0u);
    hooks_ = Hooks();
    EXPECT_TRUE(vp::Instances().at(0).initResult);
    EXPECT_FALSE(Borealis());
    EXPECT_EQ(hooks_->vsl->initializeCalls, 1u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_MAP_REGISTERS, 0, 24).status, 55u);
}

TEST_F(DualChip, SecondVslInstanceRefusingItsControllerIsDropped) {
    for (uint32_t answer : {2u, 3u, 4u, 7u}) {
        SCOPED_TRACE(answer);
        // The second instance is enabled first; the first instance's own enable holds.
        ASSERT_EQ(LoadScripted(Board(), [&](VslScript& s) { s.enableResults = {answer, 1}; }), 0u);
        EXPECT_TRUE(vp::Instances().at(0).initResult);
        EXPECT_FALSE(Borealis());
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_MAP_REGISTERS, 0, 24).status, 55u);
        TearDown();
        SetUp();
    }
}

// A mode set reaches both chips' VSL instances; the surface registers of
// both register sets follow, the primary's first, and DAC recalibration
// turns into no calibration at all.
TEST_F(DualChip, ModeSetAndResetReachBothChips) {
    ASSERT_EQ(Load(Board()), 0u);
    ASSERT_TRUE(Borealis());
    std::vector<uint8_t> record(80, 0);
    record[4] = 2;  // ModeIndex
    ASSERT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_CURRENT_MODE, record.data(), 80, 0).status, 0u);
    const VslScript& s = *hooks_->vsl;
    ASSERT_EQ(s.setModeCalls.size(), 2u);
    EXPECT_EQ(s.setModeCalls[0].vsl, 0u);
    EXPECT_EQ(s.setModeCalls[1].vsl, 1u);
    EXPECT_EQ(s.setModeCalls[1].index, 2u);
    const FixedPart& f = Extension()->f;
    auto reg = [](volatile uint32_t* set, uint32_t i) {
        return VideoPortReadRegisterUlong(const_cast<volatile ULONG*>(set + i));
    };
    EXPECT_EQ(reg(f.regsMapped, 103), 132u);
    EXPECT_EQ(reg(f.regs2Mapped, 103), 128u);
    for (volatile uint32_t* set : {f.regsMapped, f.regs2Mapped}) {
        EXPECT_EQ(reg(set, 102) & 0x3FF, 0x3FFu);
        EXPECT_EQ(reg(set, 104) & 0x3FF, 0x3FEu);
        EXPECT_EQ(reg(set, 106) & 0xFF, 0xFFu);
        EXPECT_EQ(reg(set, 108) & 0xFF, 0u);
    }
    EXPECT_TRUE(HasAny(Extension(), FeatureBit{3, 0x1}));  // DisableDacCalibration

    ASSERT_EQ(Ioctl(kvl::IOCTL_VIDEO_RESET_DEVICE, 0, 0).status, 0u);
    EXPECT_EQ(s.resetCalls[0], 1u);
    EXPECT_EQ(s.resetCalls[1], 1u);
}

}  // namespace
}  // namespace hlxqm::testing
