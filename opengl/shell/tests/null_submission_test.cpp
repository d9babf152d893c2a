// The null-submission service as a context with the option set sees it:
// the pool of real blocks filled when the table is installed, blocks handed
// out and taken back without reaching the GPU, and the busy answers.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "opengl/shell/command_buffer.h"
#include "opengl/shell/null_submission.h"
#include "opengl/shell/tests/context_fixture.h"
#include "platform/registry/registry.h"

namespace {

QsRequest RequestOf(const hlxtest::EscapeCall& call) { return call.inputAs<QsRequest>(sizeof(EscapeHeader)); }

class NullSubmission : public hlxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, fake().registryPath + "\\OpenGL\\Private",
                                   optname::kNullSubmission, 1);
        fake().clear();
    }
    std::vector<hlxtest::EscapeCall> callsOf(uint32_t function) {
        std::vector<hlxtest::EscapeCall> out;
        for (const hlxtest::EscapeCall& c : fake().calls())
            if (c.function == function) out.push_back(c);
        return out;
    }
    // allocBuffer through the context's table, as the flush asks for a block.
    uint32_t take(uint32_t bytes, QsRequest* reply) {
        *reply = QsRequest{};
        reply->bytes = bytes;
        return icdServiceCall(&context()->device, reply);
    }
};

}  // namespace

// The service context exists before the table is substituted, so the pool is
// filled at installation: five 128 KB blocks of that context, every one
// handed out with an address, and a sixth request is busy.
TEST_F(NullSubmission, PoolIsFilledAtInstallationAndTheSixthRequestIsBusy) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(icdNullSubmissionInstalled(&context()->device));
    const std::vector<hlxtest::EscapeCall> allocs = callsOf(kQsAllocBuffer);
    ASSERT_EQ(allocs.size(), kNullPoolSlots);
    for (const hlxtest::EscapeCall& call : allocs) {
        const QsRequest r = RequestOf(call);
        EXPECT_EQ(r.size, 64u);
        EXPECT_EQ(r.flags, 0u);
        EXPECT_EQ(r.context, context()->device.context);
        EXPECT_EQ(r.buffer, 0u);
        EXPECT_EQ(r.newBuffer, 0u);
        EXPECT_EQ(r.bytes, 0x20000u);
    }
    fake().clear();
    std::set<uint32_t> handles, addresses;
    for (uint32_t i = 0; i < kNullPoolSlots; ++i) {
        QsRequest r;
        ASSERT_EQ(take(0x10000, &r), 0u) << i;
        EXPECT_NE(r.address, 0u) << i;
        EXPECT_EQ(r.bytes, 0x20000u) << "the pool block's own size";
        handles.insert(r.newBuffer);
        addresses.insert(r.address);
    }
    EXPECT_EQ(handles.size(), kNullPoolSlots);
    EXPECT_EQ(addresses.size(), kNullPoolSlots);
    QsRequest sixth;
    EXPECT_EQ(take(0x10000, &sixth), kQsBusy);
    EXPECT_TRUE(fake().calls().empty()) << "nothing reaches the display driver";
}

// One row per reason the service answers busy.
struct BusyCase {
    const char* what;
    uint32_t refusedAtInstall;  // pool blocks the kernel refuses
    uint32_t takenFirst;        // requests that succeed before the one tried
    uint32_t bytes;
};
const BusyCase kBusyCases[] = {
    {"a request above 128 KB with every slot free", 0, 0, 0x20001},
    {"all five slots handed out", 0, 5, 0x10000},
    {"slots whose real allocation failed are never handed out", 2, 3, 0x10000},
    {"no slot could be filled", 5, 0, 4},
};

TEST_F(NullSubmission, BusyAnswers) {
    for (const BusyCase& c : kBusyCases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < c.refusedAtInstall; ++i) fake().answerNext(kQsAllocBuffer, {kQsUnavailable});
        ASSERT_TRUE(Build());
        QsRequest r;
        for (uint32_t i = 0; i < c.takenFirst; ++i) {
            ASSERT_EQ(take(0x10000, &r), 0u) << i;
            EXPECT_NE(r.address, 0u);
        }
        EXPECT_EQ(take(c.bytes, &r), kQsBusy);
        ASSERT_TRUE(icdDestroyBackendContext(&record_));
        fake().clearOverrides();
    }
}

// A submission or a free hands the block whose handle it names back to the
// pool and sends nothing; waits, window operations and flushes of the
// queues succeed at once; the record service answers "unsupported".
TEST_F(NullSubmission, SubmissionsReturnTheirBlockAndWaitsSucceedAtOnce) {
    ASSERT_TRUE(Build());
    DeviceRecord& device = context()->device;
    std::vector<QsRequest> taken(kNullPoolSlots);
    for (QsRequest& r : taken) ASSERT_EQ(take(0x10000, &r), 0u);
    fake().clear();

    QsRequest submit{};
    submit.buffer = taken[2].newBuffer;
    submit.bytes = 4096;
    EXPECT_EQ(icdSubmitToKernel(&device, &submit), 0u);
    QsRequest again;
    ASSERT_EQ(take(0x10000, &again), 0u);
    EXPECT_EQ(again.newBuffer, taken[2].newBuffer);
    EXPECT_EQ(again.address, taken[2].address);

    QsRequest freed{};
    freed.buffer = taken[4].newBuffer;
    EXPECT_EQ(icdServiceCallAlt(&device, &freed), 0u);
    ASSERT_EQ(take(0x10000, &again), 0u);
    EXPECT_EQ(again.newBuffer, taken[4].newBuffer);

    QsRequest unknown{};
    unknown.buffer = 0xBAD;
    EXPECT_EQ(icdSubmitToKernel(&device, &unknown), 0u) << "answered 0 whatever it names";
    EXPECT_EQ(take(0x10000, &again), kQsBusy) << "and it returned no block";

    EXPECT_EQ(icdWaitForTimestamp(&device, 0, 0x1234567890ull), 0u);
    QsWindowRecord window{};
    EXPECT_EQ(icdServiceQuery32(&device, &window), 0u);
    EXPECT_EQ(icdServiceNotify(&device), 0u);
    EXPECT_EQ(device.serviceProcs.flushQueues(device.primaryDC), 0u);
    EXPECT_EQ(device.serviceProcs.waitTimestamp(device.primaryDC, device.context, 1, 2), 0u);
    EXPECT_EQ(device.serviceProcs.waitTimestamp2(device.primaryDC, device.context, 0, 5, 0), 0u);
    QsClipStateSelector selector{};
    selector.selector = 1;
    EXPECT_EQ(device.serviceProcs.recordService(device.primaryDC, &selector), 4u);
    EXPECT_TRUE(fake().calls().empty());
}

// Drawing and flushing runs unchanged above the table: the batch lands in a
// pool block and is dropped, and the next block comes from the pool again.
TEST_F(NullSubmission, FlushesNeverReachTheQueue) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    fake().clear();
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(context()->cb.start, nullptr);
        *context()->cb.cursor++ = 0x12340000u + i;
        EXPECT_EQ(icdFlushCommandBuffer(context()), 0u);
        EXPECT_TRUE(context()->cb.fromKernel) << "a pool block, not host memory";
    }
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 0u);
    EXPECT_EQ(fake().count(kQsAllocBuffer), 0u);
}

// The pool's blocks go back to the kernel with the service context, each by
// its own handle, before the context itself.
TEST_F(NullSubmission, DestroyingTheContextFreesThePoolFirst) {
    ASSERT_TRUE(Build());
    std::set<uint32_t> handles;
    QsRequest r;
    for (uint32_t i = 0; i < kNullPoolSlots; ++i) {
        ASSERT_EQ(take(0x10000, &r), 0u);
        handles.insert(r.newBuffer);
    }
    const uint32_t serviceContext = context()->device.context;
    fake().clear();
    ASSERT_TRUE(icdDestroyBackendContext(&record_));
    std::vector<uint32_t> order;
    std::set<uint32_t> freed;
    for (const hlxtest::EscapeCall& call : fake().calls()) {
        if (call.function == kQsFreeBuffer) {
            const QsRequest f = RequestOf(call);
            EXPECT_EQ(f.context, serviceContext);
            EXPECT_EQ(f.bytes, 0x20000u);
            freed.insert(f.buffer);
        }
        if (call.function == kQsFreeBuffer || call.function == kQsDestroyContext) order.push_back(call.function);
    }
    EXPECT_EQ(freed, handles);
    ASSERT_EQ(order.size(), kNullPoolSlots + 1);
    EXPECT_EQ(order.back(), kQsDestroyContext);
}
