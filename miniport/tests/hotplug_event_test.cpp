// Hot-plug and software events reach the display driver through AVLib's
// interrupt clients: one client per source, the sense registers armed for
// the opposite transition, and the event set from the client's DPC.
#include <cstdint>
#include <vector>

#include "miniport/avlib/context.h"
#include "miniport/tests/miniport_fixture.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kInternal = 0x10000000, kExternal = 0x20020000, kSoftwareEvent = 0x20000400;
constexpr uint32_t kInternalMask = 0x10, kExternalMask = 0x8000000, kSoftwareEventMask = 0x2000000;  // bank 0

class HotplugEvents : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        CloseHandle(event_);
        MiniportTest::TearDown();
    }
    // Loads the adapter with the hot-plug and software-event paths allowed.
    HwDeviceExtension* LoadWithHotplug() {
        SetDword("DisableHotPlugDFP", 0);
        SetDword("DisableSwInterrupt", 0);
        EXPECT_EQ(Load(), 0u);
        HwDeviceExtension* e = Extension();
        EXPECT_TRUE(e->f.adapterFlags & af::kAvlibChained);
        EXPECT_FALSE(HasAny(e, ff::DisableHotPlugDFP));
        EXPECT_FALSE(HasAny(e, ff::DisableSwInterrupt));
        return e;
    }
    uint32_t Register(uint32_t source, uint32_t inLength = 8) {
        uint32_t in[2] = {EngineEvent(event_), source};
        return Ioctl(kvl::IOCTL_KVL_REGISTER_HOTPLUG_EVENT, in, inLength, 0).status;
    }
    bool Signalled() { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }
    // References the library holds on a source's enable bit.
    uint32_t References(uint32_t source) {
        auto* ctx = static_cast<AVLibContext*>(Extension()->avlib.context);
        for (const AvSourceRecord& r : ctx->interrupts.sources)
            if (r.sourceId == source) return r.references;
        ADD_FAILURE() << "no source " << std::hex << source;
        return 0;
    }

    HANDLE event_ = 0;
};

// The internal transmitter's sense sits in bit 8 of register 161, the
// external one's in bit 25 of register 100; the arm bits (9, 26) are set
// while nothing is attached so the next interrupt is the attach.
TEST_F(HotplugEvents, RegistrationReadsTheSenseAndArmsTheOppositeTransition) {
    struct Row {
        uint32_t source, mask;
        uint32_t reg, arm;
        bool gpioSense;
    } rows[] = {
        {kInternal, kInternalMask, 161, 1u << 9, false},
        {kExternal, kExternalMask, 100, 1u << 26, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.source);
        HwDeviceExtension* e = LoadWithHotplug();
        board_->setHotPlug(row.gpioSense, false);
        ASSERT_EQ(Register(row.source), 0u);
        ASSERT_EQ(e->hotplug.count, 1u);
        const auto& h = e->hotplug.entries[0];
        EXPECT_EQ(h.source, row.source);
        EXPECT_NE(h.client, 0u);
        EXPECT_EQ(h.state, 0u);
        EXPECT_NE(board_->peekRegister(row.reg) & row.arm, 0u) << "armed for the attach";
        EXPECT_NE(board_->peekRegister(16) & row.mask, 0u) << "the library enabled the source";
        EXPECT_FALSE(Signalled());

        // The attach: the interrupt reaches the client, which re-reads the
        // sense, arms for the detach and sets the event.
        board_->setHotPlug(row.gpioSense, true);
        board_->raiseStatus(row.mask);
        EXPECT_TRUE(Signalled());
        EXPECT_EQ(h.state, 1u);
        EXPECT_EQ(board_->peekRegister(row.reg) & row.arm, 0u) << "armed for the detach";

        // A second registration of the source replaces the event only.
        ASSERT_EQ(Register(row.source), 0u);
        EXPECT_EQ(e->hotplug.count, 1u);
        EXPECT_EQ(References(row.source), 1u);
        vp::Unload();
    }
}

TEST_F(HotplugEvents, TheSoftwareEventHasItsOwnSlot) {
    HwDeviceExtension* e = LoadWithHotplug();
    ASSERT_EQ(Register(kSoftwareEvent), 0u);
    EXPECT_EQ(e->hotplug.count, 0u);
    EXPECT_EQ(e->hotplug.softwareEvent.source, kSoftwareEvent);
    ASSERT_EQ(Register(kSoftwareEvent), 0u);
    EXPECT_EQ(References(kSoftwareEvent), 1u) << "one client however often it is registered";
    board_->clearLog();
    board_->raiseStatus(kSoftwareEventMask);
    EXPECT_TRUE(Signalled());
    const std::vector<uint32_t> writes = board_->writesTo(17);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), kSoftwareEventMask);
    EXPECT_FALSE(board_->interruptPending());
}

TEST_F(HotplugEvents, RequestsThatCannotBeServed) {
    // Without the library nothing can be registered.
    SetDword("DisableAVLIB", 1);
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(Register(kInternal), 87u);
    vp::Unload();
    SetDword("DisableAVLIB", 0);

    HwDeviceExtension* e = LoadWithHotplug();
    EXPECT_EQ(Register(kInternal, 4), 87u) << "no source word";
    EXPECT_EQ(Register(0x20), 87u) << "a source without a hardware bit";
    EXPECT_EQ(Register(0x3), 87u) << "not a source";
    EXPECT_EQ(e->hotplug.count, 0u);
    // Seven sources take the seven entries; an eighth finds none.
    const uint32_t sources[] = {kInternal, kExternal, 0x1, 0x2, 0x4, 0x10, 0x40};
    for (uint32_t s : sources) EXPECT_EQ(Register(s), 0u) << std::hex << s;
    EXPECT_EQ(e->hotplug.count, 7u);
    EXPECT_EQ(Register(0x80), 87u);
    EXPECT_EQ(References(0x80), 0u) << "no client left behind";
    vp::Unload();

    // Switched-off paths accept and do nothing (the display driver carries on).
    SetDword("DisableHotPlugDFP", 1);
    SetDword("DisableSwInterrupt", 1);
    ASSERT_EQ(Load(), 0u);
    e = Extension();
    EXPECT_EQ(Register(kInternal), 0u);
    EXPECT_EQ(Register(kSoftwareEvent), 0u);
    EXPECT_EQ(e->hotplug.count, 0u);
    EXPECT_EQ(e->hotplug.softwareEvent.client, 0u);
    EXPECT_EQ(References(kInternal), 0u);
}

}  // namespace
}  // namespace hlxqm::testing
