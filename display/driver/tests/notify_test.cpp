// Client notification slots as a kernel client sees them: it registers
// through the private escape from kernel mode, and its call-backs record
// the 64-byte record and the buffer they were handed.
#include <vector>

#include "display/driver/notify.h"
#include "display/driver/offscreen.h"
#include "display/driver/tests/driver_fixture.h"
#include "include/display_services.h"
#include "include/vsl_escape.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/routines.h"

namespace hlxq::testing {
namespace {

using namespace dsvc;

struct Heard {
    uint32_t routine;
    NotifyRecord record;
    std::vector<uint32_t> buffer;  // 24 words of word 4's buffer, when given
    std::vector<uint32_t> bufferB;
};
std::vector<Heard>& Log() {
    static std::vector<Heard> log;
    return log;
}
std::vector<uint32_t> Snapshot(uint32_t address) {
    if (!address) return {};
    const auto* w = Ulong32ToPtr<uint32_t>(address);
    return std::vector<uint32_t>(w, w + 24);
}
template <int N>
uint32_t Client(void* argument) {
    Heard h{static_cast<uint32_t>(N), *static_cast<NotifyRecord*>(argument), {}, {}};
    h.buffer = Snapshot(h.record.buffer);
    h.bufferB = Snapshot(h.record.descriptionBuffer);
    Log().push_back(h);
    return 0;
}
template <int... N>
std::vector<uint32_t> Routines(std::integer_sequence<int, N...>) {
    return {kern::KeRoutineAddress(&Client<N>)...};
}

class NotifySlots : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        Log().clear();
        routines_ = Routines(std::make_integer_sequence<int, 17>{});
    }
    void TearDown() override {
        for (void* b : buffers_) lowmem::Free(b);
        DisplayDriverTest::TearDown();
    }
    // A client buffer whose size word is `size`, the rest 0xAB.
    uint32_t Buffer(uint32_t size, uint32_t bytes = 128) {
        auto* b = static_cast<uint32_t*>(lowmem::Alloc(bytes, "test:notify", 0));
        std::memset(b, 0xAB, bytes);
        b[0] = size;
        buffers_.push_back(b);
        return PtrToUlong32(b);
    }
    // The payload of 0x400405/0x400406.
    static std::vector<uint32_t> Slot(uint32_t callback, uint32_t mask, uint32_t buffer = 0, uint32_t bufferB = 0,
                                      uint32_t context = 0, uint32_t flags = 2, uint32_t size = 64) {
        std::vector<uint32_t> p(16, 0);
        p[0] = size, p[1] = flags, p[3] = callback, p[5] = buffer, p[6] = mask, p[7] = bufferB, p[8] = context;
        return p;
    }
    // From kernel code, as the external image calls the driver.
    int Kernel(uint32_t function, const std::vector<uint32_t>& payload) {
        std::vector<uint32_t> in = {static_cast<uint32_t>(16 + payload.size() * 4), function, 0, 0};
        in.insert(in.end(), payload.begin(), payload.end());
        return Direct(kEscPrivate, in.data(), static_cast<uint32_t>(in.size() * 4), nullptr, 0);
    }
    // The controller's VSL state: height and width differ per controller;
    // displays 1 (a kind-1 display) and 2 (kind 3, 480 lines) are listed.
    void ScriptControllers() {
        Script(kvl::IOCTL_KVL_VSL_ESCAPE, [](const uint8_t* in, uint32_t, uint32_t) {
            uint32_t h[4];
            std::memcpy(h, in, 16);
            if (h[1] == vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO) {
                std::vector<uint32_t> r(19, 0);
                r[0] = 76, r[2] = 1000 + h[2], r[3] = 700 + h[2], r[10] = 0x6, r[16] = 0x4;
                return Words(r);
            }
            if (h[1] == vslesc::VSLESC_DISPLAY_GET_INFO)
                return Words({32, h[2] == 2 ? 3u : 1u, 640, 480 + h[2], 0, 0, 0, 0});
            return Status(1);
        });
    }
    std::vector<uint32_t> routines_;
    std::vector<void*> buffers_;
};

// Every refusal of the add, in the order the checks run, and the slot count.
TEST_F(NotifySlots, RegistrationRulesAndSlotIdentity) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const uint32_t a96 = Buffer(96), a95 = Buffer(95), b16 = Buffer(16), b15 = Buffer(15), b31 = Buffer(31);
    struct Row {
        const char* what;
        std::vector<uint32_t> payload;
        int result;
    };
    const Row kRows[] = {
        {"size word 60", Slot(routines_[0], 0x20, 0, 0, 0, 2, 60), 3},
        {"flags without bit 1", Slot(routines_[0], 0x20, 0, 0, 0, 1), 2},
        {"mask with 0x800", Slot(routines_[0], 0x20 | 0x800), 2},
        {"mask with 0x200", Slot(routines_[0], 0x200), 2},
        {"descriptions with 0x4000", Slot(routines_[0], 0x4 | 0x4000, a96), 2},
        {"descriptions without buffer A", Slot(routines_[0], 0x40), 5},
        {"buffer A of 95 bytes", Slot(routines_[0], 0x40, a95), 3},
        {"buffer B of 95 bytes", Slot(routines_[0], 0x40, a96, a95), 3},
        {"0x2000 with 0x4000", Slot(routines_[0], 0x6000, b16), 2},
        {"0x2000 without buffer", Slot(routines_[0], 0x2000), 5},
        {"0x2000 buffer of 15 bytes", Slot(routines_[0], 0x2000, b15), 3},
        {"0x4000 buffer of 31 bytes", Slot(routines_[0], 0x4000, b31), 3},
        {"buffer at an address nobody owns", Slot(routines_[0], 0x4000, 0x10), 5},
    };
    for (const Row& r : kRows) EXPECT_EQ(Kernel(kDsAddNotifySlot, r.payload), r.result) << r.what;
    for (const ClientNotifySlot& s : Pdev()->NotifySlots) EXPECT_EQ(s.mask, 0u) << "a refusal changes no slot";

    // The same call-back twice is one slot with both masks.
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[0], 0x20, 0, 0, 7)), 0);
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[0], 0x2000, b16, 0, 9)), 0);
    EXPECT_EQ(Pdev()->NotifySlots[0].mask, 0x2020u);
    EXPECT_EQ(Pdev()->NotifySlots[0].context, 9u);
    EXPECT_EQ(Pdev()->NotifySlots[1].mask, 0u);
    for (int i = 1; i < 16; ++i) ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[i], 0x20)), 0) << i;
    EXPECT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[16], 0x20)), 1) << "a seventeenth call-back";

    EXPECT_EQ(Kernel(kDsRemoveNotifySlot, Slot(routines_[16], 0)), 1) << "never registered";
    EXPECT_EQ(Kernel(kDsRemoveNotifySlot, Slot(routines_[3], 0, 0, 0, 0, 2, 63)), 3);
    EXPECT_EQ(Kernel(kDsRemoveNotifySlot, Slot(routines_[3], 0)), 0);
    EXPECT_EQ(Pdev()->NotifySlots[3].mask, 0u);
    EXPECT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[16], 0x20)), 0) << "the freed slot is taken";
    EXPECT_EQ(Pdev()->NotifySlots[3].callback, routines_[16]);
}

// A user process must not name a routine the kernel would call.
TEST_F(NotifySlots, UserProcessesCannotRegister) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[0], 0x20)), 0);
    std::vector<uint32_t> in = {80, kDsAddNotifySlot, 0, 0};
    for (uint32_t w : Slot(routines_[1], 0x20)) in.push_back(w);
    EXPECT_EQ(Escape(kEscPrivate, in.data(), 80, nullptr, 0), 2);
    in[1] = kDsRemoveNotifySlot;
    in[4 + 3] = routines_[0];
    EXPECT_EQ(Escape(kEscPrivate, in.data(), 80, nullptr, 0), 2);
    EXPECT_EQ(Pdev()->NotifySlots[0].mask, 0x20u);
    EXPECT_EQ(Pdev()->NotifySlots[1].mask, 0u);
}

// Events without data: one call each, no buffer; the unregistrable events
// reach nobody.
TEST_F(NotifySlots, EventsWithoutData) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[0], 0x20 | 0x10, 0, 0, 0x5A)), 0);
    vNotifyClients(Pdev(), 0x20, 3);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].record.size, 64u);
    EXPECT_EQ(Log()[0].record.events, 0x20u);
    EXPECT_EQ(Log()[0].record.buffer, 0u);
    EXPECT_EQ(Log()[0].record.descriptionBuffer, 0u);
    EXPECT_EQ(Log()[0].record.context, 0x5Au);
    vNotifyClients(Pdev(), 0x800 | 0x1000, 3);
    EXPECT_EQ(vNotifyClients(Pdev(), 0x40, 3), 1u);
    EXPECT_EQ(Log().size(), 1u);
}

// The client event state reaches its slot once, with the state block, as
// 0x400117 changes it; the 0x2000 buffer gets zeros.
TEST_F(NotifySlots, EventBlocksReachTheirBuffers) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const uint32_t state = Buffer(32), unprepared = Buffer(16);
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[0], 0x4000, state)), 0);
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[1], 0x2000, unprepared)), 0);
    EXPECT_EQ(Ulong32ToPtr<uint32_t>(state)[1], 0u) << "filled at registration";

    std::vector<uint32_t> q(16, 0);
    q[0] = 64, q[1] = 6, q[2] = 0x33;  // value 6, expiry 0x33, plain arm
    std::vector<uint32_t> in = {80, kDsClientEventState, 0, 0};
    in.insert(in.end(), q.begin(), q.end());
    ASSERT_EQ(Escape(kEscPrivate, in.data(), 80, nullptr, 0), 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].routine, 0u);
    EXPECT_EQ(Log()[0].record.events, 0x4000u);
    EXPECT_EQ(Log()[0].record.buffer, state);
    EXPECT_EQ(Log()[0].buffer[0], 32u);
    EXPECT_EQ(Log()[0].buffer[1], 6u);
    EXPECT_EQ(Log()[0].buffer[2], 0x4u) << "the flags with bit 2";

    Log().clear();
    vNotifyClients(Pdev(), 0x2000, 1);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].record.buffer, unprepared);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Log()[0].buffer[i], 0u) << "word " << i;
}

// Descriptions of 0x284: with both controllers B receives the second
// (spanning or not); with the second alone A receives it.
TEST_F(NotifySlots, ControllerDescriptionsChooseTheirBuffer) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const uint32_t a = Buffer(96), b = Buffer(96);
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[0], 0x4, a, b, 0x77)), 0);
    ScriptControllers();
    PDEV* pdev = Pdev();
    pdev->flControllers = 3;
    const uint32_t savedStatus = pdev->flStatus;
    for (uint32_t spanning : {0x10000u, 0u}) {
        SCOPED_TRACE(spanning);
        Log().clear();
        pdev->flStatus = (savedStatus & ~0x30000u) | spanning;
        vNotifyClients(pdev, 0x284, 3);
        ASSERT_EQ(Log().size(), 1u);
        const Heard& h = Log()[0];
        EXPECT_EQ(h.record.events, 0x4u) << "0x284 reaches the slot through bit 0x4";
        EXPECT_EQ(h.record.buffer, a);
        EXPECT_EQ(h.record.descriptionBuffer, b);
        EXPECT_EQ(h.record.context, 0x77u);
        const uint32_t first[] = {96, 0, 0, 700, 0, 0, 1, 0, 482};
        for (uint32_t w = 0; w < 9; ++w) EXPECT_EQ(h.buffer[w], first[w]) << "A word " << w;
        EXPECT_EQ(h.buffer[10], 1u);
        EXPECT_EQ(h.buffer[11], 3u);
        EXPECT_EQ(h.buffer[15], 1000u);
        EXPECT_EQ(h.buffer[16], pdev->cBytesPerPixel * 8);
        EXPECT_EQ(h.buffer[17], pdev->cxScreen);
        EXPECT_EQ(h.bufferB[3], 701u);
        EXPECT_EQ(h.bufferB[10], 2u);
        EXPECT_EQ(h.bufferB[15], 1001u);
    }
    Log().clear();
    pdev->flStatus = savedStatus & ~0x30000u;
    vNotifyClients(pdev, 0x284, 2);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].record.descriptionBuffer, 0u);
    EXPECT_EQ(Log()[0].buffer[10], 2u) << "the second controller lands in A";
    EXPECT_EQ(Log()[0].buffer[3], 701u);
    pdev->flStatus = savedStatus;
}

// Word 13 of a description is its controller's DirectDraw primary; the
// display-state refresh points the second controller's word of the second
// pair at the primary's block.
TEST_F(NotifySlots, DescriptionsCarryTheDirectDrawPrimary) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ScriptControllers();
    PDEV* pdev = Pdev();
    pdev->ulDdPrimary[0] = 0x11000;
    pdev->ulDdPrimary[1] = 0x22000;
    uint32_t d[kControllerDescriptionWords];
    ASSERT_TRUE(bDescribeController(pdev, 0x1, d));
    EXPECT_EQ(d[13], 0x11000u);
    ASSERT_TRUE(bDescribeController(pdev, 0x2, d));
    EXPECT_EQ(d[13], 0x22000u);

    const uint32_t saved = pdev->flControllers;
    pdev->flControllers = 0x3;
    pdev->ulDdPrimary2[1] = 0;
    vReadDisplayState(pdev);
    EXPECT_EQ(pdev->ulDdPrimary2[1], static_cast<const OffscreenBlock*>(pdev->primary->storage)->gpu);
    pdev->flControllers = saved;
}

// The overlay and TV-out slot takes the miniport's settings at registration.
TEST_F(NotifySlots, OverlayTvSlotReadsTheSettings) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    Script(kvl::IOCTL_KVL_GET_OVERLAY_TV_SETTINGS, [](auto...) { return Words({32, 9, 5, 8, 11, 12, 13, 14}); });
    const uint32_t buffer = Buffer(32);
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[0], 0x20000, buffer)), 0);
    const uint32_t expected[] = {32, 3, 5, 0, 11, 12};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Pdev()->OverlayTvState[i], expected[i]) << "word " << i;
        EXPECT_EQ(Ulong32ToPtr<uint32_t>(buffer)[i], expected[i]) << "buffer word " << i;
    }
}

// Unloading the image takes its call-backs' masks with it.
TEST_F(NotifySlots, UnloadingTheImageClearsEverySlot) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[0], 0x20)), 0);
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[1], 0x4000, Buffer(32))), 0);
    Direct(kEscUnloadImage, nullptr, 0, nullptr, 0);
    for (const ClientNotifySlot& s : Pdev()->NotifySlots) EXPECT_EQ(s.mask, 0u);
    vNotifyClients(Pdev(), 0x20 | 0x4000, 1);
    EXPECT_TRUE(Log().empty());
}

// The surface enable's own announcements, on a PDEV whose mode is not set
// yet (as at its first enable): the mode set's 0x284/0x285, then 0x488
// while the pair's saved mode is valid or 0x48A; a saved mode that no
// longer matches is announced as a full change first.
class SurfaceEnableNotices : public NotifySlots {
protected:
    void Reenable() {
        auto disable = reinterpret_cast<PFN_DrvDisableSurface>(eng::Hook(INDEX_DrvDisableSurface));
        auto enable = reinterpret_cast<PFN_DrvEnableSurface>(eng::Hook(INDEX_DrvEnableSurface));
        disable(Pdev());
        Pdev()->flStatus &= ~kStatusModeSet;
        ASSERT_NE(enable(Pdev()), 0u) << LogText();
    }
    std::vector<uint32_t> Events() {
        std::vector<uint32_t> v;
        for (const Heard& h : Log()) v.push_back(h.record.events);
        return v;
    }
};

TEST_F(SurfaceEnableNotices, SavedModeDecidesTheAnnouncement) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    PDEV* pdev = Pdev();
    kvl::SharedStateRecord& s = *pdev->pShared;
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[0], 0x1 | 0x2 | 0x8, Buffer(96))), 0);
    struct Row {
        const char* what;
        uint32_t modeChange;
        bool savedHere;
        uint32_t bppDelta;
        std::vector<uint32_t> events;
        uint32_t activeAfter;  // 1: still this PDEV
    };
    // 0x285 reaches the slot as 0x1, 0x48A as 0xA, 0x488 as 0x8, 0x284 not.
    const Row kRows[] = {
        {"no saved mode", 0, false, 0, {0x1, 0xA}, 0},
        {"mode change pending, nobody saved", 1, false, 0, {0x8}, 0},
        {"saved mode matches", 1, true, 0, {0x8}, 1},
        {"saved mode of another depth", 1, true, 1, {0x1, 0xA, 0x1, 0xA}, 0},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        s.modeChange = r.modeChange;
        s.activeDevice = r.savedHere ? PtrToUlong32(pdev) : 0;
        s.deferredBytesPerPixel = pdev->cBytesPerPixel + r.bppDelta;
        s.deferredWidth = pdev->cxScreen;
        s.deferredHeight = pdev->cyScreen;
        s.deferredFrequency = pdev->ulFrequency;
        Log().clear();
        ASSERT_NO_FATAL_FAILURE(Reenable());
        EXPECT_EQ(Events(), r.events);
        EXPECT_EQ(s.modeChange, 0u) << "the mark is used up";
        EXPECT_EQ(s.activeDevice, r.activeAfter ? PtrToUlong32(pdev) : 0u);
    }
    s.activeDevice = 0;
}

// With the pair's second head running, it loses this head's controllers
// and hears 0x10000 before this head's own clients hear the change.
TEST_F(SurfaceEnableNotices, TheOtherHeadHearsFirst) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    PDEV* pdev = Pdev();
    kvl::SharedStateRecord& s = *pdev->pShared;
    ASSERT_EQ(Kernel(kDsAddNotifySlot, Slot(routines_[0], 0x2, Buffer(96))), 0);
    // The shared record names heads by 32-bit address.
    auto* other = static_cast<PDEV*>(lowmem::Alloc(sizeof(PDEV), "test:other head", 0));
    buffers_.push_back(other);
    std::memcpy(static_cast<void*>(other), pdev, sizeof(PDEV));
    for (ClientNotifySlot& slot : other->NotifySlots) slot = {};
    const uint32_t a = Buffer(96);
    other->NotifySlots[0] = {0x10000, 0x99, routines_[1], a, 0, 0, 0, 0};
    other->flControllers = 0x3;
    other->flStatus |= kStatusSurfaceEnabled;
    const uint32_t otherSlot = pdev->sharedSlot ? 0 : 1;
    const uint32_t savedState = s.state;
    s.modeChange = 0;
    s.pdevSlots[otherSlot] = PtrToUlong32(other);
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "second head enabled" : "second head not enabled");
        s.state = running ? savedState | 0x4 : savedState & ~0x4u;
        other->flControllers = 0x3;
        Log().clear();
        ASSERT_NO_FATAL_FAILURE(Reenable());
        ASSERT_NE(pdev->flControllers, 0u);
        if (!running) {
            EXPECT_EQ(other->flControllers, 0x3u);
            ASSERT_EQ(Log().size(), 1u);
            EXPECT_EQ(Log()[0].routine, 0u);
            continue;
        }
        EXPECT_EQ(other->flControllers, 0x3u & ~pdev->flControllers);
        ASSERT_EQ(Log().size(), 2u);
        EXPECT_EQ(Log()[0].routine, 1u);
        EXPECT_EQ(Log()[0].record.events, 0x10000u);
        EXPECT_EQ(Log()[0].record.buffer, a);
        EXPECT_EQ(Log()[0].record.context, 0x99u);
        EXPECT_EQ(Log()[1].routine, 0u);
        EXPECT_EQ(Log()[1].record.events, 0x2u);
    }
    s.pdevSlots[otherSlot] = 0;
    s.state = savedState;
}

}  // namespace
}  // namespace hlxq::testing
