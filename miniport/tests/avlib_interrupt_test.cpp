// The software interrupt while AVLib owns the interrupt registers: the core
// is one of the library's DPC clients, and the display driver's event still
// wakes on every timestamp interrupt.
#include "miniport/avlib/context.h"
#include "miniport/tests/miniport_fixture.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kSoftwareInterruptIndex = 38;  // source 0x20000200
constexpr uint32_t kCoreList = 3;                 // DPC clients of level 3

TEST_F(MiniportTest, SoftwareInterruptWakesTheEventThroughTheLibrarysClient) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    if (HasAny(e, ff::DisableAVLIB) || e->avlib.context == nullptr) GTEST_SKIP() << "AVLib does not run in this build";
    auto* ctx = static_cast<AVLibContext*>(e->avlib.context);
    const AvSourceRecord& source = ctx->interrupts.sources[kSoftwareInterruptIndex];
    ASSERT_EQ(source.sourceId, 0x20000200u);
    const AvClientList& list = source.lists[kCoreList];
    ASSERT_NE(list.free, list.first) << "the core's client is in the list";
    EXPECT_EQ(list.first->handle, e->f.softwareInterruptHandle);
    EXPECT_EQ(list.first->userContext, e);
    EXPECT_EQ(source.references, 1u);
    EXPECT_NE(board_->peekRegister(16) & (1u << 30), 0u);

    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    auto* record = static_cast<uint32_t*>(lowmem::Alloc(16));
    record[0] = vp::KernelEventFromHandle(event);
    uint32_t request[3] = {12, PtrToUlong32(record), 2};
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_REGISTER_INTERRUPT_EVENT, request, 12, 0).status, 0u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        board_->clearLog();
        board_->raiseStatus(1u << 30);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(board_->writesTo(17), (std::vector<uint32_t>{0x40000000u})) << "one acknowledge, by the library";
        EXPECT_FALSE(board_->interruptPending());
    }
    CloseHandle(event);
    lowmem::Free(record);
}

}  // namespace
}  // namespace hlxqm::testing
