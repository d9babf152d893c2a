// VSL's display-configuration notification: the connected-display words of
// the shared record follow VSL, a change re-enumerates the children, and the
// display driver's display-change event is set when VSL asks for it.
#include "miniport/tests/miniport_fixture.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"

namespace hlxqm::testing {
namespace {

// Seventeen 32-bit words make the 68 bytes that size announces by default: six named fields, then
// eleven in vsl that these tests leave zero.
struct Notification {
    uint32_t size = 68, reserved1 = 0, controller = 0, type = 0, reserved4 = 0, flags = 0;
    uint32_t vsl[11] = {};
};
static_assert(sizeof(Notification) == 68);

class VslNotifications : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        // Auto-reset and initially unset, so one successful wait consumes the signal and the next
        // check starts clean.
        event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        uint32_t engineEvent = EngineEvent(event_);
        ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_REGISTER_DISPLAY_CHANGE_EVENT, &engineEvent, 4, 0).status, 0u);
    }
    void TearDown() override {
        CloseHandle(event_);
        MiniportTest::TearDown();
    }
    // Calls the handler directly on the first cell, with a full-size record whose controller stays
    // 0.
    void Notify(uint32_t type, uint32_t flags) {
        Notification n;
        n.type = type;
        n.flags = flags;
        hooks_->handleVslNotification(&Extension()->f.cells[0], &n);
    }
    // Polls without blocking. A true result also resets the event, so a second call for the same
    // notification would return false.
    bool Signalled() { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }
    kvl::SharedStateRecord* Shared() { return Extension()->f.shared; }

    HANDLE event_ = 0;
};

struct ChangeCase {
    const char* what;
    uint32_t sharedFlags;  // before: 0x40 once the second head's modes were revalidated
    uint32_t type, flags;
    uint32_t displays;  // controller 0's display mask in VSL after the change
    uint32_t connectedWord;
    bool enumerated, signalled;
};
// The connected word and the extension's mask are separate expectations. With displays going from
// 0x1 to 0x4, the word stays 0x1 while the mask becomes 0x4 if the children are enumerated; after
// revalidation (0x40) neither moves. The signal depends on type and flags rather than on a change:
// type 6 with 0x2 sets the event even when the displays stay 0x1.
constexpr ChangeCase kChanges[] = {
    {"second display plugged, driver told", 0, 6, 0x2, 0x3, 0x3, true, true},
    {"display moved, flag bit 2", 0, 6, 0x4, 0x4, 0x1, true, true},
    {"change the driver need not hear of", 0, 6, 0x1, 0x3, 0x3, true, false},
    {"no change", 0, 6, 0x2, 0x1, 0x1, false, true},
    {"other notification types leave the words", 0, 1, 0x2, 0x3, 0x1, false, false},
    // After revalidation a single display moving needs no new enumeration.
    {"revalidated, one display moved", 0x40, 6, 0x2, 0x4, 0x1, false, true},
    {"revalidated, second display plugged", 0x40, 6, 0x2, 0x3, 0x3, true, true},
};

TEST_F(VslNotifications, DisplayChangeUpdatesTheConnectedWords) {
    auto& vsl = *hooks_->vsl;
    const uint32_t before = vsl.controllers[0].displays;
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.what);
        // Each row starts again from one connected display, since the row before may have changed
        // the mask, the word and the flags.
        vsl.controllers[0].displays = 0x1;
        Extension()->f.connectedMask = 0x1;
        Shared()->connectedDisplays[0] = 0x1;
        Shared()->sharedFlags = (Shared()->sharedFlags & ~0x41u) | c.sharedFlags;
        // Discards any signal still pending, which would otherwise count as this row's.
        WaitForSingleObject(event_, 0);
        // The record's count carries over from row to row, so only a difference from this snapshot
        // shows a new enumeration.
        uint32_t enumerations = vp::Record().enumerateChildren;

        vsl.controllers[0].displays = c.displays;
        Notify(c.type, c.flags);
        EXPECT_EQ(Shared()->connectedDisplays[0], c.connectedWord);
        EXPECT_EQ(Extension()->f.connectedMask, c.enumerated ? c.displays : 0x1u);
        EXPECT_EQ(vp::Record().enumerateChildren != enumerations, c.enumerated);
        EXPECT_EQ(Shared()->sharedFlags & 0x1u, 0u) << "the change flag is consumed";
        EXPECT_EQ(Signalled(), c.signalled);
    }
    vsl.controllers[0].displays = before;
}

// The second controller's display word is cleared with the connected-display
// words before VSL is asked again.
TEST_F(VslNotifications, ConfigurationChangeClearsTheSecondControllerWord) {
    // Both words of controller 1 start nonzero, so the zeros expected below can only come from the
    // notification.
    hooks_->vsl->controllers[0].displays = 0x3;
    Shared()->secondControllerDisplays = 0x5;
    Shared()->connectedDisplays[1] = 0x3;
    Notify(6, 0);
    EXPECT_EQ(Shared()->secondControllerDisplays, 0u);
    EXPECT_EQ(Shared()->connectedDisplays[0], 0x3u);
    EXPECT_EQ(Shared()->connectedDisplays[1], 0u) << "controller 1 drives nothing";
    hooks_->vsl->controllers[0].displays = 0x1;
}

// Type 6, flag 0x2 and displays 0x3 would change the mask and set the event in a full record, so
// an unchanged mask and a silent event show that the 64-byte size, the null record and the null
// cell were each rejected.
TEST_F(VslNotifications, ShortOrMissingRecordsAreIgnored) {
    hooks_->vsl->controllers[0].displays = 0x3;
    const uint32_t mask = Extension()->f.connectedMask;
    Notification n;
    n.type = 6;
    n.flags = 2;
    n.size = 64;
    hooks_->handleVslNotification(&Extension()->f.cells[0], &n);
    hooks_->handleVslNotification(&Extension()->f.cells[0], nullptr);
    hooks_->handleVslNotification(nullptr, &n);
    EXPECT_EQ(Extension()->f.connectedMask, mask);
    EXPECT_FALSE(Signalled());
    hooks_->vsl->controllers[0].displays = 0x1;
}

}  // namespace
}  // namespace hlxqm::testing
