/*
 * Checks the handles given to rendering contexts, the order of the live list and the separate list
 * of bound contexts. A handle holds its slot's use count in the high 16 bits and the slot index in
 * the low 16, so a slot used again gives a different handle. The fixture owns the records, while
 * the list only links them behind contextListHead.
 */
#include "opengl/shell/context_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "opengl/tests/process_state.h"

namespace {

// A fresh list and handle numbering per test; records live in the fixture.
class ContextList : public testing::Test {
protected:
    void SetUp() override { hlxtest::ResetContextList(); }
    // Runs before records_ is destroyed, so the list is reset while the records it links still
    // exist.
    void TearDown() override { hlxtest::ResetContextList(); }
    RenderingContextRecord* Add() {
        records_.push_back(std::make_unique<RenderingContextRecord>());
        EXPECT_TRUE(icdAddContext(records_.back().get()));
        return records_.back().get();
    }
    std::vector<std::unique_ptr<RenderingContextRecord>> records_;
};

}  // namespace

TEST_F(ContextList, HandlesCountReusesPerSlot) {
    RenderingContextRecord* a = Add();
    RenderingContextRecord* b = Add();
    EXPECT_EQ(a->handle, 0x10000u);
    EXPECT_EQ(b->handle, 0x10001u);
    icdRemoveContext(a);
    EXPECT_EQ(Add()->handle, 0x20000u);
    EXPECT_EQ(icdFindContext(0x10000), nullptr) << "a stale handle names no record";
}

TEST_F(ContextList, SlotFreedLastIsTriedFirst) {
    RenderingContextRecord* a = Add();
    RenderingContextRecord* b = Add();
    icdRemoveContext(a);
    icdRemoveContext(b);
    // Slot 1 was freed last and returns first with count 2, then slot 0; with no freed slot left,
    // slot 2 starts at count 1.
    EXPECT_EQ(Add()->handle, 0x20001u);
    EXPECT_EQ(Add()->handle, 0x20000u);
    EXPECT_EQ(Add()->handle, 0x10002u);
}

TEST_F(ContextList, ReuseCountWrapsToOneNeverToZero) {
    RenderingContextRecord* a = Add();
    // The count after 0xFFFF skips 0: slot 0 with count 0 would give handle 0, which finds the
    // list head.
    hlxtest::SetSlotReuseCount(0, 0xFFFF);
    icdRemoveContext(a);
    RenderingContextRecord* again = Add();
    EXPECT_EQ(again->handle, 0x10000u);
    EXPECT_NE(again->handle & 0xFFFF0000u, 0u);
}

TEST_F(ContextList, FindWalksFromTheHead) {
    RenderingContextRecord* a = Add();
    RenderingContextRecord* b = Add();
    EXPECT_EQ(icdFindContext(0), &contextListHead);
    EXPECT_EQ(icdFindContext(a->handle), a);
    EXPECT_EQ(icdFindContext(b->handle), b);
    EXPECT_EQ(contextListHead.next, b) << "new records go to the front";
    EXPECT_EQ(b->prev, &contextListHead);
    EXPECT_EQ(icdLiveContextCount(), 2u);
}

TEST_F(ContextList, NextContextOfWindowVisitsEachMatch) {
    RenderingContextRecord* a = Add();
    Add()->window = 7;
    a->window = 5;
    RenderingContextRecord* c = Add();
    c->window = 5;
    // The newest record comes first, and the one with window 7 between the two matches is passed
    // over.
    EXPECT_EQ(icdNextContextOfWindow(5, nullptr), c);
    EXPECT_EQ(icdNextContextOfWindow(5, c), a);
    EXPECT_EQ(icdNextContextOfWindow(5, a), nullptr);
}

TEST_F(ContextList, BoundListPushAndRemove) {
    RenderingContextRecord* a = Add();
    RenderingContextRecord* b = Add();
    RenderingContextRecord* c = Add();
    RenderingContextRecord* bound = nullptr;
    icdBindContext(a, &bound);
    icdBindContext(b, &bound);
    icdBindContext(c, &bound);
    // The bound list is c, b, a at this point, so removing b has to join c to a.
    icdUnbindContext(b, &bound);
    EXPECT_EQ(bound, c);
    EXPECT_EQ(c->nextBound, a);
    EXPECT_EQ(b->nextBound, nullptr);
    RenderingContextRecord stranger{};
    icdUnbindContext(&stranger, &bound);
    EXPECT_EQ(bound, c);
}
