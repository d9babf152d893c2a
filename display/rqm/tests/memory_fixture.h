// An adapter of the fake miniport with its memory state and one active
// client of display 1: what the memory manager's own tests start from.
#pragma once

#include <gtest/gtest.h>

#include "display/rqm/adapter.h"
#include "display/rqm/block.h"
#include "display/rqm/heap.h"
#include "display/rqm/heap_escape.h"
#include "display/rqm/pool.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/tests/fake_miniport.h"

namespace rqm::testing {

// SetUp builds the memory state by hand: a pageable pool block, filled in and then published
// through the adapter's memState word as a 32-bit address. The client is created only after that,
// and the helpers below pass the adapter and this client to each call.
struct MemoryFixture : ::testing::Test {
    static constexpr HANDLE kDev = FakeMiniport::kDevice;

    void SetUp() override {
        RqmAdapter* a = nullptr;
        ASSERT_NE(RqmCreateAdapter(&a, kDev, 4096), 0u);
        adapter = a;
        auto* s = static_cast<RqmMemState*>(
            RqmPoolAlloc(a, kDev, 0x90000010, sizeof(RqmMemState), 32, nullptr, nullptr, nullptr));
        ASSERT_NE(s, nullptr);
        s->nextHeapHandle = 1;
        s->sharedView.references = 1;
        s->views = &s->sharedView;
        s->defaultAlignment = 4096;
        ASSERT_TRUE(RqmCreateLock(s));
        Words(a).memState = PtrToUlong32(s);
        state = s;
        HANDLE devices[2] = {kDev, 0};
        void* handle = nullptr;
        ASSERT_TRUE(RqmCreateClient(a, devices, 7, 1, &creator, nullptr, &handle));
        client = RqmFindClient(a, handle);
        ASSERT_NE(client, nullptr);
        // Taken last, so the state block and whatever the client took are already counted; a test
        // that cleans up can compare its usage with this figure.
        pageableBaseline = RqmPoolUsedBytes(a, kKindPageable);
    }

    // The leading 32 in the record is its size in bytes and matches the length passed beside it.
    // The reply is cleared first, so a refused call cannot show an earlier answer.
    uint32_t create(uint32_t flags, RqmHeapRecord* reply, uint32_t viewAddress = 0) {
        RqmHeapRecord in{32, flags, viewAddress, 0, {}};
        *reply = {};
        return RqmCreateHeap(adapter, client, &in, 32, reply, 32);
    }
    uint32_t destroy(uint32_t handle) {
        RqmHeapRecord in{32, 0, handle, 0, {}};
        return RqmDestroyHeap(adapter, client, &in, 32);
    }
    // The kind goes in as a mask bit, not as the kind's number, joined with the placement flag.
    RqmMemBlock* localBlock(RqmHeap* heap) {
        RqmBlockRequest req{0x101, heap->handle, 0, 0, 32, 64, 64, 0, 0, 0, 0};
        uint32_t error = 0;
        return RqmAllocBlockMemory(adapter, client, heap, nullptr, 1u << kKindLocal | kAllocBottom, req, &error);
    }

    FakeMiniport m;
    RqmAdapter* adapter = nullptr;
    RqmMemState* state = nullptr;
    RqmMemClient* client = nullptr;
    uint32_t creator = 0;
    uint32_t pageableBaseline = 0;
};

}  // namespace rqm::testing
