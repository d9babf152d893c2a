// Display surfaces on the board: binding one asks the controller, paints the
// key and programs the display registers of queue 0's window, the window
// spanning the client's primary surface.
#include <initializer_list>

#include "display/rqm/block.h"
#include "display/rqm/display_surface.h"
#include "display/rqm/heap.h"
#include "display/rqm/tests/queue_fixture.h"

namespace rqm {
namespace {

using testing::QueueServerTest;

class DisplaySurface : public QueueServerTest {
protected:
    uint32_t displayRegister(uint32_t byteOffset) { return board->peekRegister(byteOffset / 4); }
};

// A client without a primary surface has no window to show the surface in:
// the binding is refused before the controller is asked or a display
// register is written (an empty description would wrap the extents to
// all ones). With the primary's description the window spans it.
TEST_F(DisplaySurface, BindingNeedsThePrimarysDescription) {
    RqmMemClient* mc = RqmFindClient(adapter, client);
    ASSERT_NE(mc, nullptr);
    RqmBlockRequest req{0x101, mc->heap.handle, 0, 1, 32, 128, 64, 0, 0, 0, 0};
    uint32_t error = 0;
    RqmMemBlock* b =
        RqmAllocBlockMemory(adapter, mc, &mc->heap, nullptr, 1u << kKindLocal | kAllocBottom, req, &error);
    ASSERT_NE(b, nullptr);
    constexpr uint32_t kWindowRegisters[] = {0x400, 0x404, 0x420, 0x430, 0x434, 0x494, 0x498, 0x49C};
    constexpr uint32_t kUntouched = 0x5A5A0000;
    for (uint32_t reg : kWindowRegisters) board->pokeRegister(reg / 4, kUntouched);

    EXPECT_EQ(RqmBindDisplaySurface(adapter, mc, b, 0xFF00), 0u);
    EXPECT_EQ(mini->count(kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND), 0u);
    EXPECT_EQ(mc->surfaceBinding.block, nullptr);
    for (uint32_t reg : kWindowRegisters) EXPECT_EQ(displayRegister(reg), kUntouched) << std::hex << reg;

    RqmSetPrimaryBlock(adapter, client, b, nullptr);
    ASSERT_EQ(RqmBindDisplaySurface(adapter, mc, b, 0xFF00), 1u);
    EXPECT_EQ(displayRegister(0x400), 0u);
    EXPECT_EQ(displayRegister(0x404), (64u << 16) | 128u);
    EXPECT_EQ(displayRegister(0x430), (63u << 16) | 0xFFFu);
    EXPECT_EQ(displayRegister(0x494), 127u);
    EXPECT_TRUE(displayRegister(0x420) & (1u << 30)) << "enabled";
    RqmUnbindDisplaySurface(adapter, mc, b);
    RqmSetPrimaryBlock(adapter, client, nullptr, nullptr);
}

}  // namespace
}  // namespace rqm
