// The single chip's second command fetcher: its window (register byte
// 0x8000 on) banks only the fetcher's own registers; every other dword is the
// chip's, and a board built without the fetcher answers all ones there.
#include <gtest/gtest.h>

#include "platform/board/board.h"
#include "platform/board/command_processor.h"
#include "platform/testing/test_machine.h"

namespace {

using namespace platform::board;

class SecondFetcher : public ::testing::Test {
protected:
    void SetUp() override { board = InstallBoard(BoardBuilder().config()); }
    void TearDown() override { RemoveBoard(); }
    platform::testing::TestMachine machine;
    Board* board = nullptr;
};

TEST_F(SecondFetcher, BanksOnlyTheFetchersRegisters) {
    ASSERT_TRUE(CommandProcessorOf(board)->secondFetcher()) << "the default board has it";
    struct Case { uint32_t index; bool banked; };
    constexpr Case kCases[] = {
        {cp::kWriteIndex, true},  {cp::kScratchMask, true},          {cp::kScratchFirst + 1, true},
        {reg::kInterruptEnable, false}, {0x130 / 4, false},          {0x1724 / 4, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.index);
        board->writeRegister(c.index, 0);
        board->writeRegister(cp::kSecondFetcherBank + c.index, 0x40000000u);
        EXPECT_EQ(board->readRegister(c.index), c.banked ? 0u : 0x40000000u);
        EXPECT_EQ(board->readRegister(cp::kSecondFetcherBank + c.index), 0x40000000u);
    }
}

TEST_F(SecondFetcher, ABoardWithoutItAnswersAllOnes) {
    CommandProcessorOf(board)->setSecondFetcher(false);
    board->writeRegister(cp::kSecondFetcherBank + reg::kInterruptEnable, 0x40000000u);
    EXPECT_EQ(board->readRegister(reg::kInterruptEnable) & 0x40000000u, 0u);
    EXPECT_EQ(board->readRegister(cp::kSecondFetcherBank + cp::kWriteIndex), 0xFFFFFFFFu);
}

}  // namespace
