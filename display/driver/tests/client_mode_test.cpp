// The full-screen client mode's display side: the back block a client
// draws into, the turned desktop's words of the display description, and
// the cursors a panning desktop hides while the client runs.
#include "display/driver/pointer.h"
#include "display/driver/tests/driver_fixture.h"
#include "include/display_services.h"
#include "platform/board/command_processor.h"
#include "platform/core/win32.h"
#include "platform/user/gdi_draw.h"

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

// The client gets a back block of the mode's rows turned as the desktop
// is (a quarter turn: the mode's height across, its width down), macro-tiled;
// leaving gives the desktop its primary-sized block back.
TEST_F(ClientMode, TheBackBlockFollowsTheClientMode) {
    ASSERT_NO_FATAL_FAILURE(BringUpTurned(1));
    Script(kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG, [](auto...) { return Status(0); });
    PDEV* pdev = Pdev();
    const uint32_t bpp = pdev->cBytesPerPixel;
    ASSERT_EQ(Service(kDsScanoutTiling, {8, 1}, nullptr, 0), 0);
    const OffscreenBlock* client = pdev->pRotShadow;
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->flags & 0x3008000u, 0x3008000u) << std::hex << client->flags;
    EXPECT_GE(client->pitch, pdev->cySurface * bpp);
    EXPECT_GE(client->height, pdev->cxSurface);
    uint32_t reply[24] = {};
    ASSERT_EQ(Service(kDsBackBlock, {}, reply, 96), 0);
    EXPECT_EQ(reply[2], client->gpu);
    // The desktop's fallbacks no longer fit the client's block: they turn
    // their pixels in buffers of their own, and the board draws nothing amiss.
    pdev->ulFamily = 42;
    auto* cp = platform::board::CurrentCommandProcessor();
    cp->clearLog();
    client_.run([] {
        HDC screen = GetDC(0);
        HBRUSH band = CreateSolidBrush(0x00C08020);
        SelectObject(screen, band);
        EXPECT_TRUE(PatBlt(screen, 10, 20, 300, 200, PATCOPY));
        EXPECT_TRUE(PatBlt(screen, 30, 30, 200, 10, DSTINVERT));
        EXPECT_TRUE(BitBlt(screen, 300, 100, 120, 90, screen, 5, 15, SRCCOPY));
        DeleteObject(band);
        ReleaseDC(0, screen);
    });
    ASSERT_TRUE(cp->waitIdle());
    EXPECT_TRUE(cp->faults().empty());

    ASSERT_EQ(Service(kDsScanoutTiling, {8, 0}, nullptr, 0), 0);
    const OffscreenBlock* desktop = pdev->pRotShadow;
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->flags & 0x2000000u, 0u) << "not tiled";
    EXPECT_GE(desktop->pitch, (static_cast<uint32_t>(pdev->primary->cx) * bpp + 255) & ~255u);
    EXPECT_GE(desktop->height, static_cast<uint32_t>(pdev->primary->cy));
    ASSERT_EQ(Service(kDsBackBlock, {}, reply, 96), 0);
    EXPECT_EQ(reply[2], desktop->gpu);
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
