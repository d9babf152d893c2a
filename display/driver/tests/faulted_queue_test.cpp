// A client's buffer that stops the command processor: the fault ends the
// work the context still owed, so ending the context returns within a
// bound, and the next client shakes hands, submits and waits as usual.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/client_api.h"
#include "platform/board/command_processor.h"

namespace hlxq::testing {
namespace {

constexpr uint32_t kX = 0x7FFFFFFF;
constexpr uint32_t kWait = 0x10000;
// The processor reports its fault, so nothing waits for the driver's stall
// time (5 s, kept for a chip that stops without saying so): a call that
// takes that long waited it out instead of seeing the fault.
constexpr std::chrono::seconds kBound{5};

class FaultedQueue : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        BringUp();
    }
    uint32_t CreateContext() {
        uint32_t context = 0;
        EXPECT_EQ(Private(kQsCreateContext, {0}, &context, 4) ^ kX, 0);
        return context;
    }
    // Submits the first `bytes` of a buffer of `context` whose first words
    // are `words` (fillers after them); the submission's reply.
    QsRequest Submit(uint32_t context, std::vector<uint32_t> words, uint32_t bytes) {
        QsRequest buffer = FillerBuffer(context);
        auto* body = Ulong32ToPtr<uint32_t>(buffer.address);
        EXPECT_NE(body, nullptr);
        if (body)
            for (size_t i = 0; i < words.size(); ++i) body[i] = words[i];
        QsRequest r{};
        r.size = sizeof r;
        r.context = context;
        r.buffer = buffer.newBuffer;
        r.bytes = bytes;
        EXPECT_EQ(Private(kQsSubmitBuffer, RecordWords(r), &r, sizeof r) ^ kX, 0);
        return r;
    }
    // Runs `call` on a thread of its own; false when it did not return
    // within `bound`. A call that never returns cannot be taken back: the
    // program then ends here, as a failure, instead of hanging the run.
    template <typename Call>
    bool ReturnsWithin(std::chrono::seconds bound, Call call) {
        struct Done {
            std::mutex lock;
            std::condition_variable cv;
            bool done = false;
        };
        auto done = std::make_shared<Done>();
        std::thread([done, call] {
            call();
            std::lock_guard<std::mutex> g(done->lock);
            done->done = true;
            done->cv.notify_all();
        }).detach();
        std::unique_lock<std::mutex> g(done->lock);
        if (done->cv.wait_for(g, bound, [&] { return done->done; })) return true;
        std::fprintf(stderr, "the call did not return within %lld s; ending the test program\n",
                     static_cast<long long>(bound.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
};

// A type-3 header that claims 0x3FFF + 2 dwords, 12 bytes submitted: the
// board reports the packet running past the buffer and stops. Destroying the
// context then returns within the bound, and the next client's buffer runs
// and is waited for as usual.
TEST_F(FaultedQueue, DestroyingAContextAfterAFaultReturnsAndTheNextClientRuns) {
    platform::board::CommandProcessor* cp = platform::board::CurrentCommandProcessor();
    const uint32_t context = CreateContext();
    Submit(context, {0xC0000000u | 0x3FFFu << 16 | 0x1000u, 0, 0}, 12);
    bool faulted = false;
    for (int i = 0; i < 500 && !faulted; ++i) {
        for (const auto& f : cp->faults()) faulted |= f.what == "indirect packet runs past the buffer";
        if (!faulted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(faulted) << "the board reported the packet";
    int destroyed = 0;
    EXPECT_TRUE(ReturnsWithin(kBound, [&] { destroyed = Private(kQsDestroyContext, {context}, nullptr, 0); }));
    EXPECT_EQ(destroyed ^ kX, 0);

    const uint32_t next = CreateContext();
    const QsRequest s = Submit(next, {0x80000000u, 0x80000000u, 0x80000000u}, 12);
    int waited = 0;
    EXPECT_TRUE(ReturnsWithin(kBound, [&] {
        waited = Private(kQsWaitTimestamp2, {next, kWait, s.stampLow, s.stampHigh}, nullptr, 0);
    }));
    EXPECT_EQ(waited ^ kX, 0);
    EXPECT_EQ(Private(kQsDestroyContext, {next}, nullptr, 0) ^ kX, 0);
}

}  // namespace
}  // namespace hlxq::testing
