// VIP FIFO streams end to end: the transport hands a stream to the DMA
// engine, the board's FIFO engine moves the bytes through the VIP host's
// channel to or from the decoder's FIFO port, and the completion interrupt
// reaches the caller's routine.
#include <cstdint>
#include <cstring>
#include <vector>

#include "miniport/avlib/tests/avlib_fixture.h"
#include "miniport/avlib/vip.h"
#include "platform/core/lowmem.h"

namespace avlib_testing {
namespace {

using namespace avlib;
namespace pb = platform::board;

constexpr uint32_t kDecoder = 0x1C4E << 16 | 0x4D54;

struct Completion {
    uint32_t id;
    uint32_t reason, bytes;
};
std::vector<Completion> g_done;
void OnStream(uint32_t id, void*, uint32_t reason, uint32_t bytes) { g_done.push_back({id, reason, bytes}); }

BOOLEAN RunIsr(PVOID context) { return AVLibServiceInterrupt(static_cast<AVLibContext*>(context)); }

class VipStreamTest : public AvlibTest {
protected:
    void SetUp() override {
        AvlibTest::SetUp();
        g_done.clear();
    }
    void TearDown() override {
        ctx_.reset();
        for (void* p : owned_) lowmem::Free(p);
        owned_.clear();
        AvlibTest::TearDown();
    }
    uint8_t* Low(uint32_t bytes, const char* tag) {
        void* p = lowmem::Alloc(bytes, tag);
        owned_.push_back(p);
        std::memset(p, 0, bytes);
        return static_cast<uint8_t*>(p);
    }
    // The whole library on a board with the decoder on device 0, its tables
    // naming the VIP bus.
    AVLibContext* StartOnBoard() {
        auto config = DefaultBoard();
        config.vip.devices[0] = pb::kVipDecoder;
        Load(config);
        NameAVipBus();
        StartOnAreas(0, Low(kAvDescriptorAreaBytes, "test:vip-tables"), Low(kAvPhysicalListAreaBytes, "test:vip-lists"));
        EXPECT_EQ(ctx_->featureFlags & (kAvOffVip | kAvOffVipFifoDma | kAvOffDma), 0u);
        return ctx_.get();
    }
    void Interrupt() {
        VideoPortSynchronizeExecution(Extension(), 1, &RunIsr, ctx_.get());
        platform::vport::RunDpcs();
    }
    uint32_t OpenDecoder() {
        AVLibVipRequest r{};
        r.type = 2;
        r.identity = kDecoder;
        r.address = 0;
        EXPECT_EQ(AVLibVipDirectory(ctx_.get(), &r), 0u);
        return r.handle;
    }
    AVLibVipRequest Stream(uint32_t handle, uint32_t type, uint32_t port, PMDL mdl, uint32_t count) {
        AVLibVipRequest r{};
        r.type = type;
        r.handle = handle;
        r.flags = kVipFifoPort;
        r.address = port;
        r.data = mdl;
        r.byteCount = count;
        r.routine = &OnStream;
        return r;
    }

    std::vector<void*> owned_;
};

TEST_F(VipStreamTest, FifoStreamsMoveRealBytesBetweenHostPagesAndTheDecoder) {
    StartOnBoard();
    const uint32_t h = OpenDecoder();
    ASSERT_NE(h, 0u);
    pb::VipHost& host = *board_->vip();

    // Device to host: what the decoder's port 2 sends lands in the pages.
    std::vector<uint8_t> sent(5000);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 31 + 7);
    host.feedPort(0, 2, sent);
    uint8_t* in = Low(3 * 4096, "test:vip-in") + 100;
    PMDL inList = IoAllocateMdl(in, 5000, FALSE, FALSE, nullptr);
    AVLibVipRequest read = Stream(h, 5, 2, inList, 5000);
    ASSERT_EQ(AVLibVipTransport(ctx_.get(), &read), 0u);
    board_->advance(20000);
    Interrupt();
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].id, read.transferId);
    EXPECT_EQ(g_done[0].reason, 1u);
    EXPECT_EQ(g_done[0].bytes, 5000u);
    EXPECT_EQ(std::memcmp(in, sent.data(), sent.size()), 0);
    EXPECT_EQ(in[5000], 0) << "nothing past the stream";
    EXPECT_EQ(board_->peekRegister(0xA10 / 4) & 0x0F000000u, 0u) << "every channel idle again";

    // Host to device: the pages reach the decoder's port 3, and only they.
    uint8_t* out = Low(2 * 4096, "test:vip-out") + 4000;
    for (uint32_t i = 0; i < 3000; ++i) out[i] = static_cast<uint8_t>(i ^ 0x5A);
    PMDL outList = IoAllocateMdl(out, 3000, FALSE, FALSE, nullptr);
    AVLibVipRequest write = Stream(h, 6, 3, outList, 3000);
    ASSERT_EQ(AVLibVipTransport(ctx_.get(), &write), 0u);
    board_->advance(20000);
    Interrupt();
    ASSERT_EQ(g_done.size(), 2u);
    EXPECT_EQ(g_done[1].id, write.transferId);
    EXPECT_EQ(g_done[1].bytes, 3000u);
    EXPECT_EQ(host.portBytes(0, 3), std::vector<uint8_t>(out, out + 3000));
    EXPECT_TRUE(host.portBytes(0, 2).empty());
    IoFreeMdl(inList);
    IoFreeMdl(outList);
}

}  // namespace
}  // namespace avlib_testing
