// Display children and dual view as the operating system asks about them:
// child states by type and by index, validating and setting a display
// configuration, the dual-view attach and detach, and the reset that gives
// the displays back.
#include "include/vsl_escape.h"
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

struct Answer {
    uint32_t status, information, word;
};

class ChildStateTest : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        ASSERT_NE(hooks_, nullptr);
        vsl_ = hooks_->vsl;
        saved_ = *vsl_;
        ASSERT_EQ(vp::Instances().size(), 2u) << "the default board has two functions";
        e_ = Extension(0);
        partner_ = Extension(1);
        ASSERT_EQ(e_->f.partner, partner_);
        ASSERT_NE(e_->f.shared, nullptr);
        // Display index d is of VSL display type d on both heads.
        for (HwDeviceExtension* x : {e_, partner_})
            for (uint32_t t = 0; t < 7; ++t) x->f.displayTypeMasks[t] = 1u << t;
    }
    void TearDown() override {
        *vsl_ = saved_;
        MiniportTest::TearDown();
    }
    Answer Send(uint32_t code, const std::vector<uint32_t>& words, uint32_t out = 4, size_t instance = 0) {
        auto r = Ioctl(code, words.data(), static_cast<uint32_t>(4 * words.size()), out, instance);
        return {r.status, r.information, Word(r.bytes, 0)};
    }
    Answer State(uint32_t id) { return Send(kvl::IOCTL_VIDEO_GET_CHILD_STATE, {id}); }
    // A configuration: the count word, then {id, state} pairs.
    static std::vector<uint32_t> Config(const std::vector<kvl::ChildStatePair>& pairs) {
        std::vector<uint32_t> w{static_cast<uint32_t>(pairs.size())};
        for (const auto& c : pairs) {
            w.push_back(c.id);
            w.push_back(c.state);
        }
        if (w.size() < 3) w.resize(3);  // the request is at least 12 bytes
        return w;
    }
    Answer Validate(const std::vector<kvl::ChildStatePair>& pairs) {
        return Send(kvl::IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, Config(pairs));
    }
    uint32_t SetConfig(const std::vector<kvl::ChildStatePair>& pairs) {
        return Send(kvl::IOCTL_VIDEO_SET_CHILD_STATE_CONFIGURATION, Config(pairs), 0).status;
    }
    void DualView(bool on) {
        if (on) e_->f.shared->sharedFlags |= 0x4;
        else e_->f.shared->sharedFlags &= ~0x4u;
    }
    uint32_t Validated() const { return e_->f.shared->switchValidated; }

    VslScript* vsl_ = nullptr;
    VslScript saved_;
    HwDeviceExtension* e_ = nullptr;
    HwDeviceExtension* partner_ = nullptr;
};

TEST_F(ChildStateTest, ChildStateFollowsTheConnectedOrForcedDisplays) {
    e_->f.connectedMask = 0x1;
    struct Row {
        const char* what;
        uint32_t forcing, forced, id, state;
    };
    const Row kRows[] = {
        {"type 0 connected", 0, 0, kvl::kChildType0, 1},
        {"type 1 not connected", 0, 0, kvl::kChildType1, 0},
        {"display 0 by index", 0, 0, kvl::kChildByIndex | 0, 1},
        {"display 1 by index", 0, 0, kvl::kChildByIndex | 1, 0},
        {"an accepted id", 0, 0, 0x80000004, 0},
        {"another accepted id", 0, 0, 0x8000000C, 0},
        {"an unknown id", 0, 0, 0x300, 0},
        {"forced: type 0 off", 1, 0x6, kvl::kChildType0, 0},
        {"forced: type 1 on", 1, 0x6, kvl::kChildType1, 1},
        {"forced: type 2 on", 1, 0x6, kvl::kChildType2, 1},
        {"forced: display 2 by index", 1, 0x6, kvl::kChildByIndex | 2, 1},
        {"forced: type 3 off", 1, 0x6, kvl::kChildType3, 0},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        e_->f.forcing = r.forcing;
        e_->f.forcedMask = r.forced;
        Answer a = State(r.id);
        EXPECT_EQ(a.status, 0u);
        EXPECT_EQ(a.information, 4u);
        EXPECT_EQ(a.word, r.state);
    }
}

// In dual view a display the partner shows is reported as the partner's
// (3), but only at 0x510 and above and not on a two-function board.
TEST_F(ChildStateTest, InDualViewThePartnersDisplaysAnswerThree) {
    e_->f.connectedMask = 0x1;
    partner_->f.connectedMask = 0x4;
    DualView(true);
    e_->f.adapterFlags &= ~af::kTwoFunctionBoard;
    EXPECT_EQ(State(kvl::kChildType0).word, 1u);
    EXPECT_EQ(State(kvl::kChildType2).word, 3u);
    EXPECT_EQ(State(kvl::kChildByIndex | 2).word, 3u);
    EXPECT_EQ(State(kvl::kChildType3).word, 0u);
    EXPECT_EQ(State(0x80000004).word, 0u);

    DualView(false);
    EXPECT_EQ(State(kvl::kChildType2).word, 0u);
    DualView(true);
    hooks_->driver->osVersion = kOs2000;
    EXPECT_EQ(State(kvl::kChildType2).word, 0u);
    hooks_->driver->osVersion = kOsXp;
    e_->f.adapterFlags |= af::kTwoFunctionBoard;
    EXPECT_EQ(State(kvl::kChildType2).word, 0u);
}

// With every child enumerated by the partner's rules, a child is this head's
// (1) unless the partner shows it (3).
TEST_F(ChildStateTest, EnumeratingAllChildsAsksThePartner) {
    Set(e_, ff::DisableEnumAllChilds);
    partner_->f.connectedMask = 0x4;
    ASSERT_EQ(partner_->f.controllerIndex, 1u);
    EXPECT_EQ(State(kvl::kChildType2).word, 1u) << "a two-function board";
    e_->f.adapterFlags &= ~af::kTwoFunctionBoard;
    struct Row {
        uint32_t id, state;
    };
    constexpr Row kRows[] = {
        {kvl::kChildByIndex | 0x10 | 2, 3},  // controller 1 is the partner's
        {kvl::kChildByIndex | 2, 1},
        {kvl::kChildType2, 3},
        {kvl::kChildType0, 1},
        {0x80000004, 1},
    };
    for (const Row& r : kRows) EXPECT_EQ(State(r.id).word, r.state) << std::hex << r.id;
    hooks_->driver->osVersion = kOs2000;
    EXPECT_EQ(State(kvl::kChildType2).word, 1u);
    hooks_->driver->osVersion = kOsXp;
}

// Once a mode is set VSL's display selection says what is connected; a
// configuration that activates anything else is not acceptable.
TEST_F(ChildStateTest, ValidationChecksTheConnectedDisplays) {
    e_->modeSet = 1;
    vsl_->displaySelection = 0x5;  // types 0 and 2
    struct Row {
        const char* what;
        std::vector<kvl::ChildStatePair> pairs;
        uint32_t status, answer, validated;
    };
    const Row kRows[] = {
        {"connected types", {{kvl::kChildType0, 1}, {kvl::kChildType2, 1}, {kvl::kChildType1, 0}}, 0, 1, 1},
        {"a display by index", {{kvl::kChildByIndex | 2, 1}}, 0, 1, 1},
        {"an unconnected type", {{kvl::kChildType0, 1}, {kvl::kChildType1, 1}}, 0, 0, 1},
        {"an unconnected index", {{kvl::kChildByIndex | 3, 1}}, 0, 0, 1},
        {"accepted ids only", {{0x80000004, 1}}, 0, 1, 1},
        {"everything off", {{kvl::kChildType0, 0}, {kvl::kChildType2, 0}}, 0, 1, 0},
        {"an unlisted id", {{kvl::kChildType0, 1}, {0x300, 1}}, 87, 0, 0},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        e_->f.shared->switchValidated = 0;
        Answer a = Validate(r.pairs);
        EXPECT_EQ(a.status, r.status);
        if (r.status == 0) {
            EXPECT_EQ(a.information, 4u);
            EXPECT_EQ(a.word, r.answer);
        }
        EXPECT_EQ(Validated(), r.validated);
    }
}

TEST_F(ChildStateTest, ValidationRefusalsAndShortcuts) {
    e_->modeSet = 1;
    vsl_->displaySelection = 0x1;
    // A count beyond the pairs the input holds.
    EXPECT_EQ(Send(kvl::IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, {2, kvl::kChildType0, 1}).status, 87u);
    // VSL cannot say what is connected.
    vsl_->failingEscapes.insert(vslesc::VSLESC_ADAPTER_GET_DISPLAY_SELECTION);
    EXPECT_EQ(Validate({{kvl::kChildType0, 1}}).status, 87u);
    EXPECT_EQ(Validated(), 0u);
    // Without the check any configuration is acceptable and waits for the mode set.
    Set(e_, ff::DisableVslValidateChild);
    Answer a = Validate({{0x300, 1}});
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.word, 1u);
    EXPECT_EQ(Validated(), 1u);
    // Dual view on a pair keeps the displays where they are.
    e_->f.shared->switchValidated = 0;
    DualView(true);
    a = Validate({{kvl::kChildType0, 1}});
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.information, 4u);
    EXPECT_EQ(a.word, 0u);
    EXPECT_EQ(Validated(), 0u);
}

// Below 0x510 the layer says whether the displays may be switched now (not
// while a desktop spans the controllers); from 0x510 on dual view decides.
TEST_F(ChildStateTest, BeforeXpTheLayerDecidesWhetherASwitchMayHappen) {
    e_->modeSet = 1;
    vsl_->displaySelection = 0x1;
    struct Row {
        const char* what;
        uint32_t os, allowed, dualView, answer, validated;
        size_t questions;
    } const kRows[] = {
        {"2000, switch allowed", kOs2000, 1, 0, 1, 1, 1},
        {"2000, switch refused", kOs2000, 0, 0, 0, 0, 1},
        {"2000, dual view is not asked", kOs2000, 1, 1, 1, 1, 1},
        {"XP, the layer is not asked", kOsXp, 0, 0, 1, 1, 0},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        hooks_->driver->osVersion = r.os;
        vsl_->childSwitchAllowed = r.allowed;
        vsl_->childStateQuestions.clear();
        DualView(r.dualView != 0);
        e_->f.shared->switchValidated = 0;
        Answer a = Validate({{kvl::kChildType0, 1}});
        EXPECT_EQ(a.status, 0u);
        EXPECT_EQ(a.information, 4u);
        EXPECT_EQ(a.word, r.answer);
        EXPECT_EQ(Validated(), r.validated);
        ASSERT_EQ(vsl_->childStateQuestions.size(), r.questions);
        if (r.questions) {
            EXPECT_EQ(vsl_->childStateQuestions[0], e_->f.controllerIndex);
        }
    }
    hooks_->driver->osVersion = kOsXp;
    DualView(false);
}

// Before the first mode set the video BIOS reports the displays; the board's
// BIOS reports none, so any display asked for is not connected.
TEST_F(ChildStateTest, BeforeAModeSetTheBiosIsAsked) {
    ASSERT_EQ(e_->modeSet, 0u);
    ASSERT_TRUE(e_->f.legacyDecode);
    uint32_t calls = vp::Record().int10Calls;
    Answer a = Validate({{kvl::kChildType0, 1}});
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.word, 0u);
    EXPECT_EQ(vp::Record().int10Calls, calls + 1);
    vp::Settings().int10Status = ERROR_INVALID_FUNCTION;
    EXPECT_EQ(Validate({{kvl::kChildType0, 1}}).status, 87u);
}

TEST_F(ChildStateTest, SettingAConfigurationForcesItsDisplays) {
    e_->modeSet = 1;
    e_->f.connectedMask = 0x1;
    uint32_t calls = vp::Record().int10Calls;
    EXPECT_EQ(SetConfig({{kvl::kChildType1, 1}, {kvl::kChildByIndex | 3, 1}, {0x80000004, 1}}), 0u);
    EXPECT_EQ(e_->f.forcedMask, 0xAu);
    EXPECT_EQ(e_->f.forcing, 1u);
    EXPECT_EQ(State(kvl::kChildType1).word, 1u);
    EXPECT_EQ(State(kvl::kChildType0).word, 0u) << "connected, but not in the configuration";
    EXPECT_EQ(SetConfig({{kvl::kChildType1, 0}}), 0u);
    EXPECT_EQ(e_->f.forcedMask, 0x8u);
    // An unlisted id refuses the whole request.
    EXPECT_EQ(SetConfig({{kvl::kChildType0, 1}, {0x300, 1}}), 87u);
    EXPECT_EQ(e_->f.forcedMask, 0x8u);
    EXPECT_EQ(Send(kvl::IOCTL_VIDEO_SET_CHILD_STATE_CONFIGURATION, {3, kvl::kChildType0, 1}, 0).status, 87u);
    EXPECT_EQ(vp::Record().int10Calls, calls) << "after a mode set the BIOS is not told";

    // Before a mode set the BIOS switches the displays and the forcing ends.
    e_->modeSet = 0;
    EXPECT_EQ(SetConfig({{kvl::kChildType0, 1}}), 0u);
    EXPECT_EQ(e_->f.forcedMask, 0x9u);
    EXPECT_EQ(e_->f.forcing, 0u);
    EXPECT_EQ(vp::Record().int10Calls, calls + 1);
}

TEST_F(ChildStateTest, AttachWaitsForAValidatedSwitchAndDetachNeedsAnEnabledController) {
    ASSERT_TRUE(e_->f.adapterFlags & af::kPaired);
    auto sw = [&](uint32_t word) { return Send(kvl::IOCTL_VIDEO_SWITCH_DUALVIEW, {word}, 0).status; };
    struct Row {
        const char* what;
        uint32_t validated;
        bool dualView;
        uint32_t pending;
    };
    const Row kRows[] = {
        {"validated", 1, false, 1},
        {"not validated", 0, false, 0},
        {"dual view already on", 1, true, 0},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        e_->f.attachPending = 1 - r.pending;
        e_->f.shared->switchValidated = r.validated;
        DualView(r.dualView);
        EXPECT_EQ(sw(kvl::kDualViewAttach), 0u);
        EXPECT_EQ(e_->f.attachPending, r.pending);
    }
    DualView(false);

    e_->f.pairState |= 0x2;
    e_->f.pairState &= ~0x4u;
    EXPECT_EQ(sw(0), 0u);
    EXPECT_EQ(e_->f.pairState & 0x4, 0x4u);
    e_->f.pairState &= ~0x6u;
    EXPECT_EQ(sw(2), 0u);
    EXPECT_EQ(e_->f.pairState & 0x4, 0u) << "no enabled controller to detach";
}

TEST_F(ChildStateTest, DualViewStateIsTheDualViewModeWord) {
    Answer a = Send(kvl::IOCTL_KVL_QUERY_DUALVIEW_STATE, {}, 4);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.information, 4u);
    EXPECT_EQ(a.word, 3u);
    e_->f.busCaps.dualViewMode = 2;
    EXPECT_EQ(Send(kvl::IOCTL_KVL_QUERY_DUALVIEW_STATE, {}, 4).word, 2u);
    EXPECT_EQ(Send(kvl::IOCTL_KVL_QUERY_DUALVIEW_STATE, {}, 8).status, 87u);
}

// A reset after a display change gives the controller back: the partner's
// mapping and VSL's settings are kept while the partner stays enabled, the
// connected mask is VSL's again and the pair's rotation words are cleared.
TEST_F(ChildStateTest, ResetAfterADisplayChangeKeepsThePartnersMapping) {
    kvl::SharedStateRecord* s = e_->f.shared;
    vsl_->controllers[0].displays = 0x3;
    vsl_->settings = {{"VslResetSetting", {1, 2, 3, 4}}};
    for (bool partnerEnabled : {false, true}) {
        SCOPED_TRACE(partnerEnabled ? "partner enabled" : "partner disabled");
        vsl_->saveMappingCalls = 0;
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VslResetSetting");
        if (partnerEnabled) partner_->f.pairState |= 0x2;
        else partner_->f.pairState &= ~0x2u;
        e_->f.connectedMask = 0;
        e_->f.pairState |= 0x2;
        s->sharedFlags |= 0x2 | 0x4;
        s->rotationPending = 1;
        s->stateMismatch = 1;
        EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_RESET_DEVICE, 0, 0).status, 0u);
        EXPECT_EQ(vsl_->saveMappingCalls, partnerEnabled ? 1u : 0u);
        EXPECT_EQ(platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VslResetSetting").has_value(),
                  partnerEnabled);
        EXPECT_EQ(e_->f.connectedMask, 0x3u);
        EXPECT_EQ(s->connectedDisplays[0], 0x3u);
        EXPECT_EQ(e_->f.pairState & 0x6, 0u);
        EXPECT_EQ(s->sharedFlags & 0x6, 0u);
        EXPECT_EQ(s->rotationPending, 0u);
        EXPECT_EQ(s->stateMismatch, 0u);
    }
}

}  // namespace
}  // namespace hlxqm::testing
