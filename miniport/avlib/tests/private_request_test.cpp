// The private request channel: the request block, each command's sizes, the
// caller's memory checked before it is touched, and the test group.
#include <cstdint>
#include <cstring>
#include <vector>

#include "include/avlib.h"
#include "miniport/avlib/tests/avlib_fixture.h"
#include "platform/core/current.h"
#include "platform/core/lowmem.h"

namespace avlib_testing {
namespace {

constexpr uint32_t kConfigure = 0x4B564CF0, kRefused = 0x4B564CF1, kCaptureByte = 0x4B564CF2, kTest = 0x4B564CF3,
                   kRead = 0x4B564CF4, kWrite = 0x4B564CF5;
constexpr uint32_t kFill = 0xCCCCCCCCu;

class AvlibPrivate : public AvlibTest {
protected:
    void SetUp() override {
        AvlibTest::SetUp();
        Load();
        caller_ = platform::CreateSimProcess("C:\\tools\\capture.exe");
        other_ = platform::CreateSimProcess("C:\\tools\\other.exe");
        mine_ = commit(caller_);
        theirs_ = commit(other_);
        ctx_ = Start();
    }
    void TearDown() override {
        lowmem::Release(mine_);
        lowmem::Release(theirs_);
        platform::EndSimProcess(caller_);
        platform::EndSimProcess(other_);
        AvlibTest::TearDown();
    }
    static uint8_t* commit(uint32_t pid) {
        auto* p = static_cast<uint8_t*>(lowmem::Reserve(lowmem::kGranularity, lowmem::RegionKind::Private, "av", pid));
        lowmem::Commit(p, lowmem::kPageSize);
        std::memset(p, 0xCC, lowmem::kPageSize);
        return p;
    }
    // The caller's input at the start of its page, its output at +0x800.
    uint8_t* In() { return mine_; }
    uint8_t* Out() { return mine_ + 0x800; }
    uint32_t OutWord(uint32_t i) {
        uint32_t v = 0;
        std::memcpy(&v, Out() + 4 * i, 4);
        return v;
    }
    void SetIn(std::initializer_list<uint32_t> words) {
        uint32_t i = 0;
        for (uint32_t w : words) std::memcpy(In() + 4 * i++, &w, 4);
    }
    // Sends a block as the caller process; the status block's information is kept.
    int32_t Send(uint32_t command, uint32_t inSize, const void* in, uint32_t outSize, void* out) {
        avlib::PrivateRequestBlock block{command, inSize, PtrToUlong32(in), outSize, PtrToUlong32(out)};
        STATUS_BLOCK status{};
        status.Information = 0xBAD;
        VIDEO_REQUEST_PACKET packet{0x23212C, &status, &block, sizeof(block), &block, sizeof(block)};
        platform::ScopedProcess sp(caller_);
        int32_t r = AVLibPrivateRequest(ctx_, 0x23212C, &packet);
        information_ = static_cast<uint32_t>(status.Information);
        return r;
    }
    int32_t Send(uint32_t command, uint32_t inSize, uint32_t outSize) {
        return Send(command, inSize, inSize ? In() : nullptr, outSize, outSize ? Out() : nullptr);
    }

    uint32_t caller_ = 0, other_ = 0;
    uint8_t* mine_ = nullptr;
    uint8_t* theirs_ = nullptr;
    AVLibContext* ctx_ = nullptr;
    uint32_t information_ = 0;
};

TEST_F(AvlibPrivate, PortZeroTakesItsConfiguration) {
    SetIn({0, 1, 0x11, 4, 2, 0x100, 0x200, 1});
    EXPECT_EQ(Send(kConfigure, 32, 0), -1);  // only port 0 exists
    EXPECT_EQ(ctx_->capture.port.start, 0u);
    SetIn({0, 0, 0x11, 4, 2, 0x100, 0x200, 1});
    ASSERT_EQ(Send(kConfigure, 32, 0), 0);
    const AvCapturePort& p = ctx_->capture.port;
    EXPECT_EQ(p.flags, 0x11u);
    EXPECT_EQ(p.videoCount, 4u);
    EXPECT_EQ(p.vbiCount, 2u);
    EXPECT_EQ(p.config[0], 0x100u);
    EXPECT_EQ(p.config[1], 0x200u);
    EXPECT_EQ(p.start, 1u);
    EXPECT_EQ(p.currentVideo, 3u);
    EXPECT_EQ(p.currentVbi, 1u);
}

TEST_F(AvlibPrivate, ValuesAreReadAndWrittenBySelector) {
    SetIn({3, 0});
    ASSERT_EQ(Send(kRead, 8, 12), 0);
    EXPECT_EQ(information_, 12u);
    EXPECT_EQ(OutWord(0), 0u);  // selector 3: not valid
    SetIn({1, 0x42, 0});
    ASSERT_EQ(Send(kWrite, 12, 8), 0);
    EXPECT_EQ(information_, 8u);
    EXPECT_EQ(OutWord(0), 1u);
    EXPECT_EQ(ctx_->options.forceOneField, 0x42u);
    SetIn({2, 0x7, 0});
    ASSERT_EQ(Send(kWrite, 12, 8), 0);
    SetIn({2, 0});
    ASSERT_EQ(Send(kRead, 8, 12), 0);
    EXPECT_EQ(OutWord(0), 1u);
    EXPECT_EQ(OutWord(1), 0x7u);
    EXPECT_EQ(OutWord(2), 0u);
}

TEST_F(AvlibPrivate, TheCaptureByteIsTheHardwareTablesThird) {
    ctx_->hardwareTable[2] = 0x5A;
    ASSERT_EQ(Send(kCaptureByte, 0, 4), 0);
    EXPECT_EQ(information_, 4u);
    EXPECT_EQ(OutWord(0), 0x5Au);
    ctx_ = Start(0, 1);  // a secondary adapter has no capture
    ctx_->hardwareTable[2] = 0x5A;
    ASSERT_EQ(Send(kCaptureByte, 0, 4), 0);
    EXPECT_EQ(OutWord(0), 0u);
}

// Wrong commands and sizes are refused before anything is written.
TEST_F(AvlibPrivate, CommandsAndSizesAreChecked) {
    struct Row {
        uint32_t command, in, out;
        uint32_t information;  // 0xBAD: untouched
    };
    constexpr Row kRows[] = {
        {kRefused, 0, 0, 0xBAD},         {0x4B564CEF, 0, 0, 0xBAD},   {0x4B564CF6, 0, 0, 0xBAD},
        {kConfigure, 31, 0, 0xBAD},      {kConfigure, 33, 0, 0xBAD},  {kCaptureByte, 0, 3, 0xBAD},
        {kCaptureByte, 0, 8, 0xBAD},     {kRead, 7, 12, 0},           {kRead, 8, 16, 0},
        {kWrite, 12, 7, 0},              {kWrite, 16, 8, 0},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.command << " " << r.in << " " << r.out);
        std::memset(Out(), 0xCC, 64);
        EXPECT_EQ(Send(r.command, r.in, r.out), -1);
        EXPECT_EQ(information_, r.information);
        EXPECT_EQ(OutWord(0), kFill);
    }
}

// The block's pointers must name the calling process's committed memory:
// readable for the input, writable for the output.
TEST_F(AvlibPrivate, CallerPointersMustBeTheCallersMemory) {
    uint8_t* unmapped = mine_ + 2 * lowmem::kPageSize;  // reserved, never committed
    SetIn({1, 0});
    struct Row {
        const char* what;
        uint8_t* in;
        uint8_t* out;
    };
    const Row rows[] = {
        {"output in another process", In(), theirs_},
        {"output not committed", In(), unmapped},
        {"output running off the page", In(), mine_ + lowmem::kPageSize - 8},
        {"input in another process", theirs_, Out()},
        {"input not committed", unmapped, Out()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::memcpy(theirs_, In(), 8);
        EXPECT_EQ(Send(kRead, 8, r.in, 12, r.out), -1);
        EXPECT_EQ(OutWord(0), kFill);
        uint32_t theirs = 0;
        std::memcpy(&theirs, theirs_ + 8, 4);
        EXPECT_EQ(theirs, kFill);  // nothing written into the other process
    }
    // Sizes without pointers, or no status block, are refused as well.
    EXPECT_EQ(Send(kRead, 8, nullptr, 12, Out()), -1);
    EXPECT_EQ(Send(kRead, 8, In(), 12, nullptr), -1);
    avlib::PrivateRequestBlock block{kRead, 8, PtrToUlong32(In()), 12, PtrToUlong32(Out())};
    VIDEO_REQUEST_PACKET noStatus{0x23212C, nullptr, &block, sizeof(block), &block, sizeof(block)};
    EXPECT_EQ(AVLibPrivateRequest(ctx_, 0x23212C, &noStatus), -1);
    STATUS_BLOCK status{};
    VIDEO_REQUEST_PACKET shortBlock{0x23212C, &status, &block, sizeof(block) - 1, &block, sizeof(block)};
    EXPECT_EQ(AVLibPrivateRequest(ctx_, 0x23212C, &shortBlock), -1);
    EXPECT_EQ(OutWord(0), kFill);
}

TEST_F(AvlibPrivate, TheVersionTestAnswersItsText) {
    SetIn({0, 0x54430000, 0});
    ASSERT_EQ(Send(kTest, 12, 64), 0);
    // The reply names its own size; the information word stops at the
    // request's 20-byte buffer, which is all the video port copies back.
    EXPECT_EQ(information_, 20u);
    EXPECT_EQ(OutWord(0), 0x54430000u);
    EXPECT_EQ(OutWord(1), 64u);
    EXPECT_EQ(OutWord(2), 0x54530000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(Out() + 12), "4.12.0072");
    EXPECT_EQ(Out()[63], 0u);
    EXPECT_EQ(Out()[64], 0xCCu);  // nothing past the reply
}

// The test group reads no more than its input and writes no more than its
// output: a short buffer of either kind is refused with nothing written.
TEST_F(AvlibPrivate, ShortTestBuffersAreRefused) {
    struct Row {
        uint32_t code, in, out;
    };
    constexpr Row kRows[] = {
        {0x54430000, 12, 63}, {0x54430000, 11, 64}, {0x54430001, 45, 16}, {0x54430001, 46, 15},
        {0x54430005, 12, 11}, {0x54430006, 11, 12}, {0x54430002, 12, 64}, {0x54430000, 4, 64},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.code << std::dec << " " << r.in << " " << r.out);
        std::memset(Out(), 0xCC, 128);
        SetIn({0, r.code, 0});
        EXPECT_EQ(Send(kTest, r.in, r.out), -1);
        EXPECT_EQ(OutWord(0), kFill);
    }
}

TEST_F(AvlibPrivate, TheLoopBackStopsOnlyWhenRunning) {
    SetIn({0, 0x54430006, 0});
    EXPECT_EQ(Send(kTest, 12, 12), -1);
    EXPECT_EQ(OutWord(2), 0x5453F000u);  // the failure is still answered
    EXPECT_EQ(information_, 12u);
    ctx_->privateRequest.loopbackRunning = 1;
    ASSERT_EQ(Send(kTest, 12, 12), 0);
    EXPECT_EQ(OutWord(2), 0x54530000u);
    EXPECT_EQ(ctx_->privateRequest.loopbackRunning, 0u);
    // Starting while it runs fails.
    ctx_->privateRequest.loopbackRunning = 1;
    SetIn({0, 0x54430005, 0});
    EXPECT_EQ(Send(kTest, 12, 12), -1);
    EXPECT_EQ(OutWord(2), 0x5453F000u);
}

// The video port copies the information word's count back into the
// request's output buffer: a request whose output buffer is shorter than the
// reply never claims more than it holds, answered or refused.
TEST_F(AvlibPrivate, InformationNeverExceedsTheRequestsOutputBuffer) {
    struct Case { uint32_t code; int32_t answer; };
    constexpr Case kCases[] = {{0x54430000, 0}, {0x54430006, -1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        SetIn({0, c.code, 0});
        avlib::PrivateRequestBlock block{kTest, 12, PtrToUlong32(In()), 64, PtrToUlong32(Out())};
        STATUS_BLOCK status{};
        status.Information = 0xBAD;
        VIDEO_REQUEST_PACKET packet{0x23212C, &status, &block, sizeof(block), nullptr, 0};
        platform::ScopedProcess sp(caller_);
        EXPECT_EQ(AVLibPrivateRequest(ctx_, 0x23212C, &packet), c.answer);
        EXPECT_EQ(status.Information, 0u);
    }
}

TEST_F(AvlibPrivate, AContextTheExtensionDoesNotHoldIsRefused) {
    CurrentContext() = nullptr;  // the core names no such context
    SetIn({1, 0});
    EXPECT_EQ(Send(kRead, 8, 12), -1);
    EXPECT_EQ(OutWord(0), kFill);
}

}  // namespace
}  // namespace avlib_testing
