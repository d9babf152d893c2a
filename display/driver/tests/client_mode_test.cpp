// The full-screen client mode's display side: the back block a client
// draws into, the turned desktop's words of the display description, and
// the cursors a panning desktop hides while the client runs.
#include "display/driver/pointer.h"
#include "display/driver/tests/driver_fixture.h"
#include "include/display_services.h"

namespace hlxq::testing {
namespace {

using namespace dsvc;

class ClientMode : public DisplayDriverTest {
protected:
    void BringUpTurned(uint32_t code) {
        ChangeMiniportInfo([code](kvl::MiniportInfo& info) { info.rotationAngle = code; });
        ASSERT_NO_FATAL_FAILURE(BringUp());
    }
    int Service(uint32_t function, std::vector<uint32_t> payload, void* out, int outSize) {
        std::vector<uint32_t> in = {static_cast<uint32_t>(16 + payload.size() * 4), function, 0, 0};
        in.insert(in.end(), payload.begin(), payload.end());
        return Escape(kEscPrivate, in.data(), static_cast<int>(in.size() * 4), out, outSize);
    }
};

// On a turned desktop the rotation shadow is the back block: the reply
// names its GPU offset, CPU address and handle.
TEST_F(ClientMode, TheBackBlockIsTheRotationShadow) {
    ASSERT_NO_FATAL_FAILURE(BringUpTurned(1));
    const OffscreenBlock* shadow = Pdev()->pRotShadow;
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(shadow, reinterpret_cast<const OffscreenBlock*>(Pdev()->rotShadowPseudo)) << "a video block";
    uint32_t reply[24];
    std::memset(reply, 0xAB, sizeof(reply));
    ASSERT_EQ(Service(kDsBackBlock, {}, reply, 96), 0);
    EXPECT_EQ(reply[0], 96u);
    EXPECT_EQ(reply[1], 7u);
    EXPECT_EQ(reply[2], shadow->gpu);
    EXPECT_EQ(reply[3], PtrToUlong32(shadow->cpu));
    EXPECT_EQ(reply[4], shadow->handle);
    for (int i = 5; i < 24; ++i) EXPECT_EQ(reply[i], 0u) << "word " << i;
}

// The display description marks a turned desktop (flag 0x40, word 13 the
// code) unless rotation support is off.
TEST_F(ClientMode, DisplayDescriptionOfATurnedDesktop) {
    ASSERT_NO_FATAL_FAILURE(BringUpTurned(3));
    uint32_t reply[24] = {};
    ASSERT_EQ(Service(kDsDisplayDescription, {}, reply, 96), 0);
    EXPECT_EQ(reply[1], 0x78u);
    EXPECT_EQ(reply[13], 3u);
    Pdev()->flCaps |= kCapsNoRotation;
    ASSERT_EQ(Service(kDsDisplayDescription, {}, reply, 96), 0);
    EXPECT_EQ(reply[1], 0x38u);
    EXPECT_EQ(reply[13], 0u);
    Pdev()->flCaps &= ~kCapsNoRotation;
}

// Entering the client mode on a panning desktop hides each shown cursor of
// a driven controller and keeps its view; an unpanned desktop's cursor stays.
TEST_F(ClientMode, APanningDesktopHidesItsCursors) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    PDEV* pdev = Pdev();
    ASSERT_NE(pdev->pInstanceWord, nullptr);
    ASSERT_NE(pdev->rqmQueues[0], nullptr);
    *pdev->pInstanceWord = 0x1;
    Script(kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG, [](auto...) { return Status(0); });
    auto* board = platform::board::CurrentBoard();
    for (bool panning : {false, true}) {
        SCOPED_TRACE(panning);
        pdev->flStatus &= ~(kStatusClientMode | 0x80000080u);
        if (panning) pdev->flStatus |= 0x80;
        pdev->rqmQueues[0]->flags |= kQueueCursorOn;
        pdev->rclView[0] = RECT{400, 304, 1200, 904};
        pdev->rclView2[0] = RECT{0, 0, 1600, 1200};
        board->pokeRegister(cursor_reg::kPosition[0] / 4, 0x00100010);
        ASSERT_EQ(Service(kDsScanoutTiling, {8, 1}, nullptr, 0), 0);
        EXPECT_EQ(board->peekRegister(cursor_reg::kPosition[0] / 4), panning ? cursor_reg::kHidePosition : 0x00100010u);
        if (panning) {
            const uint32_t saved[4] = {400, 304, 1200, 904};
            for (int i = 0; i < 4; ++i) EXPECT_EQ(pdev->CursorSave[0][i], saved[i]) << i;
        }
        ASSERT_EQ(Service(kDsScanoutTiling, {8, 0}, nullptr, 0), 0);
    }
    pdev->flStatus &= ~(kStatusClientMode | 0x80000080u);
}

}  // namespace
}  // namespace hlxq::testing
