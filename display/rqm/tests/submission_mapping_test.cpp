// A submission or a grant of the hardware lock looks the context's heap up
// again when the heap has lookup work pending, and so brings the process view
// up to date: a region that a pool gained since the context was made gets
// mapped into the client's process before the client's commands run.
#include "display/rqm/hwlock.h"
#include "display/rqm/pool_growth.h"
#include "display/rqm/queue.h"
#include "display/rqm/submit.h"
#include "display/rqm/tests/queue_fixture.h"

namespace rqm {
namespace {

using testing::QueueServerTest;

class SubmissionMapping : public QueueServerTest {
protected:
    // The last region of a kind's chain.
    RqmRegion* lastRegion(uint32_t kind) {
        RqmRegion* r = &adapter->pools[kind];
        while (NextRegion(r)) r = NextRegion(r);
        return r;
    }
};

// The submission and the grant of the hardware lock both hand the client the
// ring; both refresh a flagged heap's view first.
TEST_F(SubmissionMapping, AFlaggedHeapMapsTheRegionsItsPoolGained) {
    struct Case {
        const char* what;
        uint32_t heapFlags;
        bool mapsTheNewRegion;
    } const cases[] = {
        {"unlocks wait on the heap", kHeapUnlocksWaiting, true},
        {"the heap's lookup has nothing to do", 0, false},
    };
    enum class Entry { Submission, LockGrant };
    for (Entry entry : {Entry::Submission, Entry::LockGrant}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (entry == Entry::Submission ? ", submission" : ", lock grant"));
            build({});
            uint32_t context = createContext();
            ASSERT_NE(context, 0u);
            QsRequest buffer = request(context);
            ASSERT_EQ(alloc(buffer, 4096), 0x7FFFFFFF);
            *Ulong32ToPtr<uint32_t>(PtrToUlong32(Ulong32ToPtr<RqmContext>(context)->slots[buffer.newBuffer].cpu)) =
                kFiller;
            LockRegisterRequest lock{};
            lock.size = sizeof lock;
            lock.context = context;
            lock.lockEvent = 0x44;
            ASSERT_EQ(escape(kQsClientAreasFn, &lock, sizeof lock, &lock, sizeof lock), 0x7FFFFFFF);

            ASSERT_EQ(RqmPoolGrow(kDev, adapter, kKindPciGart, 0x100000), 1u);
            RqmRegion* grown = lastRegion(kKindPciGart);
            ASSERT_NE(grown, &adapter->pools[kKindPciGart]);
            RqmContext* ctx = Ulong32ToPtr<RqmContext>(context);
            ASSERT_NE(ctx->heap, nullptr);
            ctx->heap->flags |= c.heapFlags;
            size_t mapsBefore = mini->sentOf(kvl::IOCTL_KVL_MAP_BUFFER_TO_USER).size();

            if (entry == Entry::Submission) {
                QsRequest r = request(context, 0x1);
                r.buffer = buffer.newBuffer;
                r.bytes = 4;
                ASSERT_EQ(escape(kQsSubmitBuffer, &r, 64, &r, 64), 0x7FFFFFFF);
            } else {
                QsClipState g{};
                g.size = sizeof g;
                g.context = context;
                ASSERT_EQ(escape(kQsClipStateFn, &g, sizeof g, &g, sizeof g), 0x7FFFFFFF);
                EXPECT_EQ(*q->lockWord, 0x80000000u | lock.lockId);
            }

            auto maps = mini->sentOf(kvl::IOCTL_KVL_MAP_BUFFER_TO_USER);
            ASSERT_EQ(maps.size() - mapsBefore, c.mapsTheNewRegion ? 1u : 0u);
            if (c.mapsTheNewRegion) {
                // The client's process, the region's offset from the kind's first region, its size.
                uint32_t offset = RegionGpu(grown) - RegionGpu(&adapter->pools[kKindPciGart]);
                ASSERT_GE(maps.back().in.size(), 3u);
                EXPECT_EQ(std::vector<uint32_t>(maps.back().in.begin(), maps.back().in.begin() + 3),
                          (std::vector<uint32_t>{mini->pid, offset, grown->size}));
            }
            teardown();
        }
    }
}

}  // namespace
}  // namespace rqm
