// Hot-plug and software events: registered through the library's interrupt
// clients, each source's event is signalled by its interrupt, and a hot-plug
// source re-arms its sense register for the opposite transition.
#include <vector>

#include "miniport/avlib/context.h"
#include "miniport/tests/miniport_fixture.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"

namespace hlxqm::testing {
namespace {

class AvlibHotplug : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        // Both are off unless the device key switches them on.
        SetDword("DisableHotPlugDFP", 0);
        SetDword("DisableSwInterrupt", 0);
        ASSERT_EQ(Load(), 0u);
        e_ = Extension();
        if (HasAny(e_, ff::DisableAVLIB) || e_->avlib.context == nullptr) GTEST_SKIP() << "AVLib does not run";
        ctx_ = static_cast<AVLibContext*>(e_->avlib.context);
    }
    void TearDown() override {
        for (HANDLE h : events_) CloseHandle(h);
        MiniportTest::TearDown();
    }
    HANDLE NewEvent() {
        events_.push_back(CreateEventA(nullptr, FALSE, FALSE, nullptr));
        return events_.back();
    }
    uint32_t Register(HANDLE event, uint32_t source) {
        uint32_t in[2] = {EngineEvent(event), source};
        return Ioctl(kvl::IOCTL_KVL_REGISTER_HOTPLUG_EVENT, in, sizeof in, 0).status;
    }
    uint32_t References(uint32_t source) {
        for (const AvSourceRecord& r : ctx_->interrupts.sources)
            if (r.sourceId == source) return r.references;
        return 0;
    }
    static bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    HwDeviceExtension* e_ = nullptr;
    AVLibContext* ctx_ = nullptr;
    std::vector<HANDLE> events_;
};

// Each hot-plug source: its sense bit read at registration, its event
// signalled by its interrupt, the state following the line both ways.
TEST_F(AvlibHotplug, HotplugSourcesSignalAndRearmTheOppositeTransition) {
    ASSERT_FALSE(HasAny(e_, ff::DisableDFP) || HasAny(e_, ff::DisableHotPlugDFP));
    struct Row {
        uint32_t source, reg, sense, polarity, statusBit;
        bool gpioSense;  // which of the board's two sense lines
    };
    const Row rows[] = {
        {0x10000000, 161, 1u << 8, 1u << 9, 0x10, false},
        {0x20020000, 100, 1u << 25, 1u << 26, 0x8000000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        HANDLE event = NewEvent();
        board_->setHotPlug(row.gpioSense, true);
        board_->pokeRegister(row.reg, board_->peekRegister(row.reg) | row.polarity);
        ASSERT_EQ(Register(event, row.source), 0u);
        EXPECT_EQ(board_->peekRegister(row.reg) & (row.sense | row.polarity), row.sense)
            << "connected: the next interrupt is the unplug";
        EXPECT_EQ(References(row.source), 1u);
        // A second registration of the source replaces the event, not the client.
        HANDLE second = NewEvent();
        ASSERT_EQ(Register(second, row.source), 0u);
        EXPECT_EQ(References(row.source), 1u);

        board_->setHotPlug(row.gpioSense, false);
        board_->raiseStatus(row.statusBit);
        EXPECT_TRUE(Signalled(second));
        EXPECT_FALSE(Signalled(event));
        EXPECT_NE(board_->peekRegister(row.reg) & row.polarity, 0u) << "unplugged: the next interrupt is the plug";
        EXPECT_FALSE(board_->interruptPending());
    }
}

TEST_F(AvlibHotplug, SoftwareEventIsSignalledAndMarkedInTheStatusRegister) {
    ASSERT_FALSE(HasAny(e_, ff::DisableSwInterrupt));
    HANDLE event = NewEvent();
    ASSERT_EQ(Register(event, 0x20000400), 0u);
    EXPECT_EQ(References(0x20000400), 1u);
    board_->clearLog();
    board_->raiseStatus(0x2000000);
    EXPECT_TRUE(Signalled(event));
    bool marked = false;
    for (uint32_t w : board_->writesTo(17)) marked = marked || (w & 0x2000000);
    EXPECT_TRUE(marked);
    EXPECT_FALSE(board_->interruptPending());
}

// Seven sources at most; a source the library cannot serve takes no place.
TEST_F(AvlibHotplug, TheListHoldsSevenSourcesAndRefusesWhatTheLibraryRefuses) {
    ASSERT_FALSE(HasAny(e_, ff::DisableDFP) || HasAny(e_, ff::DisableHotPlugDFP));
    HANDLE event = NewEvent();
    EXPECT_EQ(Register(event, 0x20), 87u) << "a source without a hardware bit";
    EXPECT_EQ(Register(event, 0x3), 87u) << "not one source";
    EXPECT_EQ(References(0x20), 0u);
    const uint32_t sources[] = {0x10000000, 0x20020000, 0x1, 0x2, 0x4, 0x10, 0x40};
    for (uint32_t s : sources) EXPECT_EQ(Register(event, s), 0u) << s;
    for (uint32_t s : sources) EXPECT_GE(References(s), 1u) << s;
    EXPECT_EQ(Register(event, 0x80), 87u);
    EXPECT_EQ(References(0x80), 0u);
    EXPECT_EQ(Register(event, 0x40), 0u) << "a known source still takes a new event";
}

}  // namespace
}  // namespace hlxqm::testing
