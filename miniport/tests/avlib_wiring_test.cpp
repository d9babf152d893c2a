// The core's side of AVLib: the library starts with the adapter, its context
// lives in the extension, its memory is summed and placed, and the core's
// paths (interrupt, notifications, the private IOCTL, the services) reach it.
#include <cstdint>
#include <vector>

#include "miniport/avlib/context.h"
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

class AvlibWiring : public MiniportTest {};

uint32_t granules(uint32_t bytes) { return (bytes + 4095u) / 4096u * 4096u; }

TEST_F(AvlibWiring, TheLibraryStartsWithTheAdapter) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    EXPECT_FALSE(HasAny(e, ff::DisableAVLIB));
    EXPECT_TRUE(e->f.adapterFlags & af::kAvlibChained);
    EXPECT_EQ(e->f.avMemory.avlibRunning, 1u);
    ASSERT_NE(e->avlibMemory.context, nullptr);
    EXPECT_EQ(e->avlib.context, e->avlibMemory.context);
    EXPECT_NE(e->avlib.main, nullptr);
    EXPECT_NE(e->avlib.child, nullptr);
    EXPECT_NE(e->avlib.power, nullptr);
    EXPECT_NE(e->avlib.interrupt, nullptr);
    EXPECT_NE(e->avlib.privateRequest, nullptr);
    // The context follows the two VSL areas inside the one allocation.
    auto* context = reinterpret_cast<uint8_t*>(e->avlibMemory.context);
    EXPECT_GE(context, e->vslArea[1] + hooks_->driver->vslContextTotal);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(context) % 8, 0u);
    const AVLibContext* ctx = e->avlibMemory.context;
    EXPECT_EQ(ctx->hwDeviceExtension, e);
    EXPECT_EQ(ctx->registers, e->f.regsMapped);
    EXPECT_EQ(ctx->started, 1u);
    // The two system areas handed over at start, aligned inside what detection allocated.
    EXPECT_GE(ctx->descriptorArea, e->avlibMemory.areas[0]);
    EXPECT_LT(ctx->descriptorArea, e->avlibMemory.areas[0] + 16);
    EXPECT_GE(ctx->physicalListArea, e->avlibMemory.areas[1]);
    EXPECT_LT(ctx->physicalListArea, e->avlibMemory.areas[1] + 16);
}

// The sums per placement are the library's list, each entry rounded up to
// the granularity; both are kept as initial and current value.
TEST_F(AvlibWiring, MemoryNeedsAreTheListSummedPerPlacement) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    uint32_t agp = 0, common = 0, kinds = 0;
    for (const AVLibMemoryDescriptor* d = e->avlibMemory.list; d; d = d->next) {
        if (d->placement & kAvPlaceAgp) agp += granules(d->byteCount);
        if (d->placement & kAvPlaceCommonBuffer) common += granules(d->byteCount);
        kinds |= 1u << d->kind;
    }
    EXPECT_EQ(kinds & 0x26u, 0x26u);  // kinds 1, 2 and 5 with the DMA engine on
    const kvl::AVMemoryState& s = e->f.avMemory;
    EXPECT_EQ(common, granules(345600));
    EXPECT_EQ(s.commonSumInitial, common);
    EXPECT_EQ(s.commonSum, common);
    EXPECT_EQ(s.agpSumInitial, agp);
    EXPECT_EQ(s.agpSum, agp);
    EXPECT_EQ(s.agpPlaced, 0u);
    EXPECT_EQ(s.commonPlaced, 0u);
}

// The display driver's memory state places the loop-back buffer in the
// common block; the library takes it aligned to 16 and both parts count as
// placed.
TEST_F(AvlibWiring, TheMemoryStatePlacesTheCommonBuffer) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    e->f.busCaps.pending = 0;
    e->f.busCaps.applied = 1;
    uint32_t in[13] = {};
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_SET_AV_MEMORY_STATE, in, 52, 0).status, 0u);
    const kvl::AVMemoryState& s = e->f.avMemory;
    EXPECT_EQ(s.commonPlaced, 1u);
    EXPECT_EQ(s.agpPlaced, 1u);
    ASSERT_NE(e->avlibMemory.commonBlock, nullptr);
    EXPECT_EQ(s.commonBlock, PtrToUlong32(e->avlibMemory.commonBlock));
    const AvPlacement& loopback = e->avlibMemory.context->placements[kAvMemLoopback - 1];
    ASSERT_NE(loopback.address, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(loopback.address) % 16, 0u);
    EXPECT_GE(loopback.address, e->avlibMemory.commonBlock);
    EXPECT_LE(loopback.address + loopback.size, e->avlibMemory.commonBlock + s.commonSum);
    EXPECT_GE(loopback.size, 345600u - 15u);
    // Nothing AGP without an AGP base.
    EXPECT_EQ(e->avlibMemory.context->agpDescriptorArea, nullptr);
}

std::vector<uint32_t> g_notices;
uint32_t recordNotice(void*, uint32_t code) {
    g_notices.push_back(code);
    return 0;
}

struct Notification {
    uint32_t size = 68, reserved1 = 0, controller = 0, type = 0, reserved4 = 0, flags = 0;
    uint32_t vsl[11] = {};
};
static_assert(sizeof(Notification) == 68);

TEST_F(AvlibWiring, NotificationsReachTheLibraryAsStateCodes) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    auto saved = e->avlib;
    e->avlib.power = &recordNotice;
    g_notices.clear();
    struct Row {
        uint32_t type, code;
    };
    constexpr Row kRows[] = {{1, 1}, {2, 2}, {3, 2}, {4, 1}, {5, 5}, {6, 6}};
    for (const Row& r : kRows) {
        Notification n;
        n.type = r.type;
        hooks_->handleVslNotification(&e->f.cells[0], &n);
    }
    Notification unknown;
    unknown.type = 7;
    hooks_->handleVslNotification(&e->f.cells[0], &unknown);
    ASSERT_EQ(g_notices.size(), std::size(kRows));
    for (size_t i = 0; i < std::size(kRows); ++i) EXPECT_EQ(g_notices[i], kRows[i].code) << "type " << kRows[i].type;
    e->avlib = saved;
}

struct SeenRequest {
    uint32_t calls, code, inputLength;
    void* context;
};
SeenRequest g_request;
int32_t recordRequest(void* context, uint32_t code, VIDEO_REQUEST_PACKET* packet) {
    g_request.calls++;
    g_request.code = code;
    g_request.context = context;
    g_request.inputLength = packet->InputBufferLength;
    return 5;
}

TEST_F(AvlibWiring, TheNotifyClientRequestGoesToTheLibrary) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    auto saved = e->avlib;
    e->avlib.privateRequest = &recordRequest;
    g_request = {};
    uint32_t block[5] = {};
    auto r = Ioctl(kvl::IOCTL_KVL_NOTIFY_CLIENT, block, 20, 20);
    EXPECT_EQ(r.status, 5u);
    EXPECT_EQ(g_request.calls, 1u);
    EXPECT_EQ(g_request.code, 0x23212Cu);
    EXPECT_EQ(g_request.context, e->avlibMemory.context);
    EXPECT_EQ(g_request.inputLength, 20u);
    // Without a request callback the answer is 1; with the library off, 0.
    e->avlib.privateRequest = nullptr;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_NOTIFY_CLIENT, block, 20, 20).status, 1u);
    e->f.adapterFlags &= ~af::kAvlibChained;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_NOTIFY_CLIENT, block, 20, 20).status, 0u);
    e->f.adapterFlags |= af::kAvlibChained;
    e->avlib = saved;
}

uint32_t g_interrupts = 0;
BOOLEAN claimInterrupt(void*) {
    ++g_interrupts;
    return TRUE;
}

TEST_F(AvlibWiring, TheInterruptRoutineIsOfferedEveryInterrupt) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    auto saved = e->avlib;
    e->avlib.interrupt = &claimInterrupt;
    g_interrupts = 0;
    EXPECT_TRUE(vp::DeliverInterrupt());  // claimed by the library alone
    EXPECT_EQ(g_interrupts, 1u);
    e->f.adapterFlags &= ~af::kAvlibChained;
    EXPECT_FALSE(vp::DeliverInterrupt());
    EXPECT_EQ(g_interrupts, 1u);
    e->f.adapterFlags |= af::kAvlibChained;
    e->avlib = saved;
}

TEST_F(AvlibWiring, ServicesFindTheContextAndToggleTheWord) {
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    EXPECT_EQ(hooks_->getAssociatedAvLibContext(e), e->avlibMemory.context);
    EXPECT_EQ(hooks_->getAssociatedAvLibContext(nullptr), nullptr);
    struct Row {
        uint32_t flag, before, after;
    };
    constexpr Row kRows[] = {{1, 0, 1}, {1, 1, 0}, {1, 7, 0}, {0, 1, 1}, {0, 0, 0}};
    for (const Row& r : kRows) {
        uint32_t word = r.before;
        EXPECT_EQ(hooks_->toggleWord(e, r.flag, &word), 1u);
        EXPECT_EQ(word, r.after) << r.flag << " " << r.before;
    }
    // The service door answers 1 only for a non-negative result: an unknown
    // class is refused by the library, and nothing reaches it when it is off.
    uint32_t request[12] = {1};
    EXPECT_EQ(hooks_->callAVLibService(&e->f.cells[0], 3, request), 0u);
    e->f.adapterFlags &= ~af::kAvlibChained;
    EXPECT_EQ(hooks_->callAVLibService(&e->f.cells[0], 2, request), 0u);
    e->f.adapterFlags |= af::kAvlibChained;
}

TEST_F(AvlibWiring, SwitchedOffTheLibraryNeverStarts) {
    SetDword("DisableAVLIB", 1);
    ASSERT_EQ(Load(), 0u);
    HwDeviceExtension* e = Extension();
    EXPECT_FALSE(e->f.adapterFlags & af::kAvlibChained);
    EXPECT_EQ(e->f.avMemory.avlibRunning, 0u);
    EXPECT_EQ(e->avlib.main, nullptr);
    ASSERT_NE(e->avlibMemory.context, nullptr);
    EXPECT_EQ(e->avlibMemory.context->started, 0u);
}

}  // namespace
}  // namespace hlxqm::testing
