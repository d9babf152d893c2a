// A two-function board pairs its heads whichever function the port offers
// first: a second function found before its owner records itself, and the
// owner's later scan links both.
#include "include/pci.h"
#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

TEST_F(MiniportTest, TwoFunctionBoardPairsInEitherOfferOrder) {
    for (bool secondFirst : {false, true}) {
        SCOPED_TRACE(secondFirst ? "function 1 offered first" : "function 0 offered first");
        auto config = DefaultBoard();
        config.secondFunctionFirst = secondFirst;
        ASSERT_EQ(Load(config), 0u);
        const auto& instances = vp::Instances();
        ASSERT_EQ(instances.size(), 2u);
        const size_t owner = secondFirst ? 1 : 0, second = 1 - owner;
        ASSERT_EQ(pci::SlotFunction(instances[owner].slot), 0u);
        ASSERT_EQ(pci::SlotFunction(instances[second].slot), 1u);
        EXPECT_EQ(instances[owner].findStatus, 0u);
        EXPECT_EQ(instances[second].findStatus, 0u);

        HwDeviceExtension* o = Extension(owner);
        HwDeviceExtension* s = Extension(second);
        EXPECT_TRUE(hooks_->driver->secondFunctionSeen);
        EXPECT_TRUE(hooks_->driver->pairComplete);
        EXPECT_EQ(o->f.partner, s);
        EXPECT_EQ(s->f.partner, o);
        EXPECT_EQ(o->f.pairState & 0x80000001u, 0x80000001u);
        EXPECT_TRUE(o->f.adapterFlags & af::kPaired);
        EXPECT_TRUE(instances[owner].initResult) << "a complete pair lets the owner start";
        // The owner's start hands the second function its copy.
        EXPECT_TRUE(s->f.adapterFlags & af::kPaired);
        EXPECT_TRUE(s->f.adapterFlags & af::kSecondFunction);
        EXPECT_EQ(s->f.regsMapped, o->f.regsMapped);
        EXPECT_EQ(Word(Ioctl(kvl::IOCTL_KVL_QUERY_INSTANCE, 0, 8, owner).bytes, 4), 1u);
        EXPECT_EQ(Word(Ioctl(kvl::IOCTL_KVL_QUERY_INSTANCE, 0, 8, second).bytes, 4), 2u);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace hlxqm::testing
