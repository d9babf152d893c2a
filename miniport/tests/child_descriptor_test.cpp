// The video port's walk of the display children: by index with the
// identification block's bit, by type through an ACPI id, the partner's
// controller bit, AVLib's children after the displays, DisableMultiAdapter's
// single child, and the walk a reset asks the port for.
#include "miniport/core/extension.h"
#include "miniport/tests/miniport_fixture.h"
#include "miniport/vsl/context.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kMore = 1246, kRefused = 123, kNoMore = 1248;
constexpr uint32_t kMonitor = 1;

// Two instances of the default board; the first's layer holds four
// displays, of VSL types 0 (CRT), 2 (DFP), 0 and 3, and blocks come only
// from the displays the case marks.
class ChildDescriptorTest : public MiniportTest {
protected:
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        ASSERT_EQ(vp::Instances().size(), 2u);
        e_ = Extension(0);
        partner_ = Extension(1);
        for (size_t i = 0; i < 2; ++i) {
            startChildren_[i] = vp::Children(i);
            startDisplays_[i] = Extension(i)->f.displayCount;
        }
        hvsl_ = static_cast<Hvsl*>(e_->f.hvsl[0]);
        ASSERT_NE(hvsl_, nullptr);
        ASSERT_GE(sizeof(hvsl_->displays) / sizeof(hvsl_->displays[0]), 4u);
        savedCount_ = hvsl_->displayCount;
        savedState_ = hvsl_->stateFlags;
        savedRules3_ = hvsl_->rules3;
        savedSelected_ = hvsl_->selectedMask;
        hvsl_->selectedMask = 0;  // no substitute blocks
        for (uint32_t d = 0; d < 4; ++d) savedFlags_[d] = hvsl_->displays[d].flags;
        hvsl_->displayCount = 4;
        hvsl_->stateFlags |= vslstate::kNoModeSetYet;
        hvsl_->rules3 &= ~vslrule::kNoEdidToOs3;
        for (HwDeviceExtension* x : {e_, partner_}) {
            for (uint32_t& m : x->f.displayTypeMasks) m = 0;
            x->f.displayTypeMasks[0] = 0x5;
            x->f.displayTypeMasks[2] = 0x2;
            x->f.displayTypeMasks[3] = 0x8;
            x->f.displayCount = 4;
            x->f.connectedMask = 0;
            x->enumeratedTypes = 0;
            x->oneChildReported = 0;
            x->f.hvsl[0] = hvsl_;
        }
        Clear(e_, ff::DisableMultiAdapter);
        Clear(e_, ff::DisableTinker);
        WithEdid(0);
    }
    void TearDown() override {
        hvsl_->displayCount = savedCount_;
        hvsl_->stateFlags = savedState_;
        hvsl_->rules3 = savedRules3_;
        hvsl_->selectedMask = savedSelected_;
        for (uint32_t d = 0; d < 4; ++d) hvsl_->displays[d].flags = savedFlags_[d];
        MiniportTest::TearDown();
    }
    // Displays whose bit is set in `mask` hand out a block whose first byte is 0xA0 + index.
    void WithEdid(uint32_t mask) {
        for (uint32_t d = 0; d < 4; ++d) {
            VslDisplayRecord& r = hvsl_->displays[d];
            r.flags &= ~(dspflag::kEdidParsed | dspflag::kEdidFixed);
            if (mask & (1u << d)) {
                r.flags |= dspflag::kEdidParsed;
                r.edid.bytes[0] = static_cast<uint8_t>(0xA0 + d);
            }
        }
    }
    static std::vector<uint32_t> Ids(const std::vector<vp::Child>& children) {
        std::vector<uint32_t> ids;
        for (const auto& c : children) ids.push_back(c.uid);
        return ids;
    }

    HwDeviceExtension* e_ = nullptr;
    HwDeviceExtension* partner_ = nullptr;
    Hvsl* hvsl_ = nullptr;
    std::vector<vp::Child> startChildren_[2];
    uint32_t startDisplays_[2] = {};
    uint32_t savedCount_ = 0, savedState_ = 0, savedRules3_ = 0, savedSelected_ = 0, savedFlags_[4] = {};
};

TEST_F(ChildDescriptorTest, StartWalksTheDisplaysOfEachInstance) {
    // What the port found while starting: one monitor per display the layer
    // reports, by index, the second instance's with its controller bit.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(startDisplays_[i], 1u);
        ASSERT_EQ(startChildren_[i].size(), startDisplays_[i]);
        for (uint32_t d = 0; d < startDisplays_[i]; ++d) {
            EXPECT_EQ(startChildren_[i][d].type, kMonitor);
            EXPECT_EQ(startChildren_[i][d].uid & ~0x80u, 0x10000000u | (i ? 0x10u : 0u) | d);
        }
    }
}

// Index ids: 0x10000000 | index, 0x80 with a block, 0x10 on the partner's
// controller (never on a two-function board, always on the second instance).
TEST_F(ChildDescriptorTest, DisplaysAreReportedByIndexWithTheirBlockAndController) {
    struct Case {
        const char* what;
        uint32_t edid, connected, partnerConnected;
        bool twoFunctions;
        size_t instance;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"no blocks", 0x0, 0x1, 0x0, true, 0, {0x10000000, 0x10000001, 0x10000002, 0x10000003}},
        {"blocks on 0 and 3", 0x9, 0x1, 0x0, true, 0, {0x10000080, 0x10000001, 0x10000002, 0x10000083}},
        {"display 1 on the partner", 0x2, 0x1, 0x2, false, 0, {0x10000000, 0x10000091, 0x10000002, 0x10000003}},
        {"two functions: the partner's are ours", 0x2, 0x1, 0x2, true, 0,
         {0x10000000, 0x10000081, 0x10000002, 0x10000003}},
        {"second instance", 0x1, 0x0, 0x0, true, 1, {0x10000090, 0x10000011, 0x10000012, 0x10000013}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WithEdid(c.edid);
        e_->f.connectedMask = c.connected;
        partner_->f.connectedMask = c.partnerConnected;
        for (HwDeviceExtension* x : {e_, partner_}) {
            if (c.twoFunctions) x->f.adapterFlags |= af::kTwoFunctionBoard;
            else x->f.adapterFlags &= ~af::kTwoFunctionBoard;
            x->enumeratedTypes = 0;
            x->f.childEnumerationComplete = 0;
        }
        std::vector<vp::Child> children = vp::EnumerateChildren(c.instance);
        EXPECT_EQ(Ids(children), c.ids);
        for (const auto& child : children) {
            EXPECT_EQ(child.type, kMonitor);
            uint32_t d = child.uid & 0xF;
            if (child.uid & 0x80) {
                EXPECT_EQ(child.descriptor.at(0), 0xA0 + d);
            }
        }
        EXPECT_EQ(Extension(c.instance)->f.childEnumerationComplete, 1u);
    }
}

TEST_F(ChildDescriptorTest, ATypeQueriedByIdIsNotReportedAgainByIndex) {
    WithEdid(0x2);
    vp::Child dfp;
    EXPECT_EQ(vp::QueryChildById(0, 0x110, &dfp), kMore);
    EXPECT_EQ(dfp.uid, 0x110u);
    EXPECT_EQ(dfp.type, kMonitor);
    EXPECT_EQ(dfp.descriptor.at(0), 0xA1);
    EXPECT_EQ(e_->poweredMask & 0x2u, 0x2u);
    // Display 1 (the DFP) was reported through its type.
    EXPECT_EQ(Ids(vp::EnumerateChildren(0)), (std::vector<uint32_t>{0x10000000, 0x10000002, 0x10000003}));

    struct Row {
        uint32_t id;
        bool tinker;
        uint32_t connected, status;
    } rows[] = {
        {0x200, false, 0x0, kRefused},   // type 1: no display of it
        {0x300, false, 0x1, kRefused},   // not a type id
        {0x100, false, 0x0, kMore},      // two CRTs, none connected
        {0x100, true, 0x0, kRefused},    // DisableTinker asks for a connected one
        {0x100, true, 0x4, kMore},
        {0x210, true, 0x0, kRefused},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.id << (r.tinker ? " tinker" : ""));
        if (r.tinker) Set(e_, ff::DisableTinker);
        else Clear(e_, ff::DisableTinker);
        e_->f.connectedMask = r.connected;
        EXPECT_EQ(vp::QueryChildById(0, r.id, nullptr), r.status);
    }
}

// With DisableMultiAdapter the system sees the first child that has a block
// or a connected display, and no other, until the walk ends.
TEST_F(ChildDescriptorTest, DisableMultiAdapterReportsOneChildPerWalk) {
    Set(e_, ff::DisableMultiAdapter);
    e_->f.connectedMask = 0x4;
    WithEdid(0x8);
    EXPECT_EQ(Ids(vp::EnumerateChildren(0)), (std::vector<uint32_t>{0x10000002}));
    // The flag is cleared at the end of the walk: the next walk reports again.
    EXPECT_EQ(Ids(vp::EnumerateChildren(0)), (std::vector<uint32_t>{0x10000002}));
    Clear(e_, ff::DisableMultiAdapter);
    EXPECT_EQ(vp::EnumerateChildren(0).size(), 4u);
}

uint32_t g_avlibCalls = 0;
uint32_t avlibChild(void*, void* request, uint32_t* type, uint8_t*, uint32_t* uid) {
    ++g_avlibCalls;
    auto* info = static_cast<VIDEO_CHILD_ENUM_INFO*>(request);
    if (info->ChildIndex != 5) return kNoMore;
    *type = 4;
    *uid = 0x5A5A;
    return kMore;
}

TEST_F(ChildDescriptorTest, ChildrenBeyondTheDisplaysAreAvlibsWhileItRuns) {
    e_->f.displayCount = 2;
    // Without AVLib the third child ends the walk.
    EXPECT_EQ(vp::EnumerateChildren(0).size(), 2u);
    e_->f.displayCount = 4;
    auto saved = e_->avlib;
    e_->avlib.child = &avlibChild;
    Clear(e_, ff::DisableAVLIB);
    g_avlibCalls = 0;
    std::vector<vp::Child> children = vp::EnumerateChildren(0);
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(children[4].uid, 0x5A5Au);
    EXPECT_EQ(children[4].type, 4u);
    EXPECT_EQ(g_avlibCalls, 2u);  // child 5, then child 6 ends the walk
    EXPECT_EQ(e_->f.childEnumerationComplete, 1u);
    e_->avlib = saved;
    Set(e_, ff::DisableAVLIB);
}

// A reset after a display change asks the port for a new walk, which finds
// the displays VSL reports now.
TEST_F(ChildDescriptorTest, ResetAfterADisplayChangeWalksTheChildrenAgain) {
    hooks_->vsl->controllers[0].displays = 0x3;
    e_->f.pairState |= 0x2;
    e_->f.shared->sharedFlags |= 0x2;
    uint32_t before = vp::Record().enumerateChildren;
    e_->f.childEnumerationComplete = 0;
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_RESET_DEVICE, 0, 0).status, 0u);
    EXPECT_EQ(vp::Record().enumerateChildren, before + 1);
    EXPECT_EQ(e_->f.childEnumerationComplete, 1u);
    // Without a display change the reset leaves the children alone.
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_RESET_DEVICE, 0, 0).status, 0u);
    EXPECT_EQ(vp::Record().enumerateChildren, before + 1);
}

}  // namespace
}  // namespace hlxqm::testing
