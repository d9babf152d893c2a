// The capture-port command through the miniport's private IOCTL: while the
// DirectX client has its sources on, the capture clients follow each new
// port configuration; without it the command only stores the port.
#include <cstdint>
#include <cstring>

#include "include/avlib.h"
#include "miniport/tests/miniport_fixture.h"
#include "platform/core/lowmem.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kNotifyClient = 0x23212C, kConfigurePort = 0x4B564CF0;
constexpr uint32_t kEnable1 = 0x908 / 4;
// Bank-1 bits of the capture sources 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000.
constexpr uint32_t kBuffer0 = 0x1, kBuffer1 = 0x2, kVbi0 = 0x10, kVbi1 = 0x20;

void DxCallback(avlib::DxIrqData*) {}

class CapturePortCommand : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        ASSERT_TRUE(Extension()->f.adapterFlags & af::kAvlibChained);
        avlib::QueryInterfaceRecord q{&avlib::kDxapiInterfaceGuid, avlib::kDxapiInterfaceSize,
                                      avlib::kDxapiInterfaceVersion, &dx_, nullptr};
        ASSERT_EQ(vp::QueryInterface(0, &q), 0u);
        page_ = static_cast<uint8_t*>(lowmem::Reserve(lowmem::kGranularity, lowmem::RegionKind::Private, "test:cf0"));
        lowmem::Commit(page_, lowmem::kPageSize);
    }
    void TearDown() override {
        lowmem::Release(page_);
        MiniportTest::TearDown();
    }
    // The DirectX client's interrupt sources (slot 2: enable IRQ).
    void DxSources(uint32_t sources) {
        avlib::DxEnableIrqIn in{sources, 0, sources ? &DxCallback : nullptr, sources ? &data_ : nullptr};
        ASSERT_EQ(dx_.operations[1](dx_.context, &in, nullptr), 0u);
    }
    // Capture port 0: flags, counts and start word, as the capture driver sends them.
    uint32_t Port(uint32_t flags, uint32_t videoCount, uint32_t vbiCount, uint32_t start) {
        const uint32_t words[8] = {0, 0, flags, videoCount, vbiCount, 0, 0, start};
        std::memcpy(page_, words, sizeof words);
        avlib::PrivateRequestBlock block{kConfigurePort, sizeof words, PtrToUlong32(page_), 0, 0};
        return Ioctl(kNotifyClient, &block, sizeof block, sizeof block).status;
    }
    uint32_t Enabled1() { return board_->peekRegister(kEnable1) & 0x3F; }

    avlib::DxapiInterface dx_{};
    avlib::DxIrqData data_{};
    uint8_t* page_ = nullptr;
};

TEST_F(CapturePortCommand, CaptureClientsFollowThePortWhileTheDirectXClientListens) {
    // Without the video-port vsync the command stores the port only.
    ASSERT_EQ(Port(0x11, 2, 2, 0x101), 0u);
    EXPECT_EQ(Enabled1(), 0u);

    DxSources(0x4);
    EXPECT_EQ(Enabled1(), kBuffer0 | kBuffer1) << "the stored port's start word";
    struct Row {
        const char* name;
        uint32_t flags, vbiCount, start, enabled;
    } rows[] = {
        {"buffer-1 event only", 0x11, 2, 0x100, kBuffer1},
        {"not started, one VBI buffer", 0x11, 1, 0, kVbi0},
        {"not started, two VBI buffers", 0x11, 2, 0, kVbi0 | kVbi1},
        {"not started, no VBI buffer, VBI pairs", 0x400011, 0, 0, kVbi1},
        {"buffers 0 and 1 again", 0x11, 2, 0x101, kBuffer0 | kBuffer1},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(Port(row.flags, 2, row.vbiCount, row.start), 0u) << row.name;
        EXPECT_EQ(Enabled1(), row.enabled) << row.name;
    }
    DxSources(0);
    EXPECT_EQ(Enabled1(), 0u);
    ASSERT_EQ(Port(0x11, 2, 2, 0x10101), 0u);
    EXPECT_EQ(Enabled1(), 0u) << "nobody listens any more";
}

}  // namespace
}  // namespace hlxqm::testing
