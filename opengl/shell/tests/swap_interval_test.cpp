// wglSwapIntervalEXT and wglGetSwapIntervalEXT: the clamp, the two places the
// value lives, and the answers without a context or drawable.
#include <gtest/gtest.h>

#include "include/gl_dispatch.h"
#include "opengl/dispatch/entry_stubs.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/swap_interval.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/tests/wgl_window_fixture.h"

namespace {

class SwapInterval : public hlxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        icdProcessSwapInterval = 1;
        ASSERT_TRUE(Build());
        ASSERT_TRUE(MakeCurrent());
    }
    void TearDown() override {
        icdProcessSwapInterval = 1;
        ContextTest::TearDown();
    }
    DrawablePrivate* drawable() { return context()->drawable; }
};

// Through the entry point the context's table holds for the slot.
BOOL SetThroughTable(int interval) {
    using Set = BOOL (*)(int);
    return reinterpret_cast<Set>(dispEntryStub(kSlot_wglSwapIntervalEXT))(interval);
}
int GetThroughTable() {
    using Get = int (*)();
    return reinterpret_cast<Get>(dispEntryStub(kSlot_wglGetSwapIntervalEXT))();
}

}  // namespace

TEST_F(SwapInterval, ClampsAndStoresInBothPlaces) {
    struct Row {
        int asked;
        int32_t stored;
    };
    for (const Row& r : {Row{5, 1}, Row{-3, 0}, Row{1, 1}, Row{0, 0}, Row{2, 1}}) {
        SCOPED_TRACE(r.asked);
        drawable()->flipReprogram = 0;
        icdProcessSwapInterval = 1 - r.stored;
        drawable()->swapInterval = 1 - r.stored;
        EXPECT_EQ(SetThroughTable(r.asked), TRUE);
        EXPECT_EQ(icdProcessSwapInterval, r.stored);
        EXPECT_EQ(drawable()->swapInterval, r.stored);
        EXPECT_EQ(drawable()->flipReprogram, 1);
        EXPECT_EQ(GetThroughTable(), r.stored);
    }
}

// The getter reads the process's value while the drawable page-flips and
// the drawable's own value otherwise: a second drawable that set the
// process's value changes what this one's flips use, not its own word.
TEST_F(SwapInterval, GetterFollowsFlipMode) {
    drawable()->swapInterval = 1;
    icdProcessSwapInterval = 0;
    drawable()->flipEnabled = 0;
    EXPECT_EQ(icdWglGetSwapIntervalEXT(), 1);
    drawable()->flipEnabled = 1;
    EXPECT_EQ(icdWglGetSwapIntervalEXT(), 0);
    drawable()->flipEnabled = 0;
}

TEST_F(SwapInterval, NoContextRecordNoDrawableOrNoContext) {
    GLContext* own = context();
    DrawablePrivate* kept = own->drawable;

    own->drawable = nullptr;
    icdProcessSwapInterval = 1;
    EXPECT_EQ(icdWglSwapIntervalEXT(0), FALSE);
    EXPECT_EQ(icdProcessSwapInterval, 1) << "nothing stored";
    EXPECT_EQ(icdWglGetSwapIntervalEXT(), 0);
    own->drawable = kept;

    platform::SetGlThreadContext(icdProcess().noContextRecord);
    EXPECT_EQ(SetThroughTable(0), FALSE);
    EXPECT_EQ(GetThroughTable(), 0);
    EXPECT_EQ(icdProcessSwapInterval, 1);

    platform::SetGlThreadContext(nullptr);
    EXPECT_EQ(SetThroughTable(0), FALSE);
    EXPECT_EQ(GetThroughTable(), 1) << "a thread the driver never attached";
    platform::SetGlThreadContext(own);
}

// As an application reaches them, in the shipped driver.
using SwapIntervalExports = hlxtest::WglWindowTest;

TEST_F(SwapIntervalExports, SetAndGetThroughProcAddress) {
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    using Set = BOOL (*)(int);
    using Get = int (*)();
    auto set = reinterpret_cast<Set>(wglGetProcAddress("wglSwapIntervalEXT"));
    auto get = reinterpret_cast<Get>(wglGetProcAddress("wglGetSwapIntervalEXT"));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get(), 1) << "a new drawable's interval";
    EXPECT_EQ(set(-3), TRUE);
    EXPECT_EQ(get(), 0);
    EXPECT_EQ(set(5), TRUE);
    EXPECT_EQ(get(), 1);
    ASSERT_TRUE(wglMakeCurrent(0, 0));
    EXPECT_EQ(set(0), FALSE);
    EXPECT_EQ(get(), 0) << "the no-context record is current";
}

// The process's interval belongs to one load of the driver: a new attach
// starts at 1 again, whatever the previous load was set to.
using SwapIntervalLoad = hlxtest::ShellTest;

TEST_F(SwapIntervalLoad, NewAttachStartsAtOne) {
    icdProcessSwapInterval = 0;
    ASSERT_TRUE(attach());
    EXPECT_EQ(icdProcessSwapInterval, 1);
}
