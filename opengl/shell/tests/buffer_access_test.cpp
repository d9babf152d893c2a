#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "opengl/shell/buffer_access.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"

namespace {

// Each buffer's bracket operations append to one log: "b<name>", "e<name>".
std::string g_log;
void Begin(DrawableBuffer* b, DrawablePrivate*) { g_log += "b" + std::to_string(b->width) + " "; }
void End(DrawableBuffer* b, DrawablePrivate*) { g_log += "e" + std::to_string(b->width) + " "; }
void LockD(GLContext*) { g_log += "L "; }
void UnlockD(GLContext*) { g_log += "U "; }
void After(GLContext*) { g_log += "A "; }

// A context with front (1), back (4) and depth (32) buffers that bracket,
// named by their width.
class Brackets : public ::testing::Test {
protected:
    void SetUp() override {
        c_ = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        for (DrawableBuffer* b : {&front_, &back_, &depth_}) {
            b->beginAccess = &Begin;
            b->endAccess = &End;
        }
        front_.width = 1;
        back_.width = 4;
        depth_.width = 32;
        d_.front = &front_;
        d_.back = &back_;
        d_.depth = &depth_;
        d_.lock = &LockD;
        d_.unlock = &UnlockD;
        c_->drawable = &d_;
        c_->swr.front.head.surface = &front_;
        c_->swr.back.head.surface = &back_;
        c_->swr.depth.head.surface = &depth_;
        c_->swr.draw = &c_->swr.back;
        c_->afterAccessProc = &After;
        g_log.clear();
    }
    void TearDown() override { std::free(c_); }

    GLContext* c_ = nullptr;
    DrawablePrivate d_{};
    DrawableBuffer front_{}, back_{}, depth_{}, resolve_{};
};

}  // namespace

// However many brackets open, a buffer's begin runs once until the masks
// are cleared; the second bracket only locks.
TEST_F(Brackets, EachBeginRunsOncePerClearing) {
    c_->accessMask = kAccessFront | kAccessBack | kAccessDepth;
    icdBeginColorBuffersAccess(c_);
    icdBeginColorBuffersAccess(c_);
    EXPECT_EQ(g_log, "L b1 b4 b32 A L ");
    g_log.clear();
    icdEndColorBuffersAccess(c_);
    icdEndColorBuffersAccess(c_);
    EXPECT_EQ(g_log, "e1 e4 e32 U U ");
    icdClearAccessMasks(c_);
    g_log.clear();
    icdBeginColorBuffersAccess(c_);
    EXPECT_EQ(g_log, "L b1 b4 b32 A ");
}

// Under supersampling the resolve target (named 2) opens and closes with the
// back's bracket: once per clearing, however many brackets open; without
// supersampling it is left alone.
TEST_F(Brackets, ResolveTargetFollowsTheBacksBracket) {
    struct Row {
        int32_t fsaaMode;
        uint8_t supersampled;
        const char* begins;
        const char* ends;
    };
    const Row rows[] = {
        {4, 1, "L b4 b2 A L ", "e4 e2 U U "},
        {0, 1, "L b4 A L ", "e4 U U "},
        {4, 0, "L b4 A L ", "e4 U U "},
    };
    resolve_.width = 2;
    resolve_.beginAccess = &Begin;
    resolve_.endAccess = &End;
    d_.resolve = &resolve_;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fsaaMode << " " << int(row.supersampled));
        d_.fsaaMode = row.fsaaMode;
        d_.supersampled = row.supersampled;
        icdClearAccessMasks(c_);
        g_log.clear();
        icdBeginBufferAccess(c_, kAccessBack);
        icdBeginBufferAccess(c_, kAccessBack);
        EXPECT_EQ(g_log, row.begins);
        g_log.clear();
        icdEndBufferAccess(c_, kAccessBack);
        icdEndBufferAccess(c_, kAccessBack);
        EXPECT_EQ(g_log, row.ends);
    }
}

// On a flipped drawable the draw mask's single colour bit is exchanged, and
// front and back use each other's bits.
TEST_F(Brackets, FlippedDrawableExchangesTheColourBits) {
    d_.flipped = 1;
    c_->drawAccessMask = kAccessBack;
    icdBeginDrawBufferAccess(c_);
    EXPECT_EQ(c_->accessBegun, int32_t(kAccessFront));
    icdClearAccessMasks(c_);
    icdBeginBufferAccess(c_, kAccessFront);
    EXPECT_EQ(c_->accessBegun, int32_t(kAccessBack));
}

// A buffer without a begin operation still counts as begun in the
// draw-buffer brackets, but not in the general one.
TEST_F(Brackets, BufferWithoutBeginCountsOnlyInDrawBrackets) {
    back_.beginAccess = nullptr;
    c_->drawAccessMask = kAccessBack;
    icdBeginBufferAccess(c_, kAccessBack);
    EXPECT_EQ(c_->accessBegun, 0);
    icdBeginDrawAndDepthAccess(c_);
    EXPECT_EQ(c_->accessBegun, int32_t(kAccessBack | kAccessDepth));
    EXPECT_EQ(g_log, "L L b32 A ");
}

// Double precision asked while in double precision changes nothing and
// answers the word as it was.
TEST(FpuPrecision, SwitchAndRestore) {
    const uint16_t original = icdSetFpuPrecision(3);
    const uint16_t extended = icdSetFpuPrecision(2);
    EXPECT_EQ(extended & 0x300, 0x300);
    const uint16_t doubled = icdSetFpuPrecision(2);
    EXPECT_EQ(doubled & 0x300, 0x200);
    EXPECT_EQ(icdSetFpuPrecision(2), doubled);
    icdRestoreFpuControl(original);
    EXPECT_EQ(icdSetFpuPrecision(3), original);
    icdRestoreFpuControl(original);
}

// The compressed-image quality limits by level; a level outside 1-3 fails.
TEST(ThresholdTest, LimitsByLevel) {
    struct Row {
        uint32_t level, third, first, second;
        bool passes;
    };
    const Row rows[] = {
        {2, 2, 10, 5, true}, {2, 2, 11, 5, false}, {2, 3, 10, 5, false},
        {1, 2, 5, 2, true},  {3, 5, 12, 13, true}, {0, 0, 0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        uint32_t stats[7] = {0, 0, r.first, 0, r.second, 100, r.third};
        EXPECT_EQ(icdThresholdTest(stats, r.level), r.passes);
    }
    uint32_t none[7] = {};
    icdThresholdTest(none, 1);
    EXPECT_EQ(none[5], 1u) << "no blocks counts as one";
}
