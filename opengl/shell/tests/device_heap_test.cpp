// The video-memory heap of a process's devices as the display driver keeps
// it: every device of the process on one display opens the same heap and
// holds a reference; its blocks go only with the last reference, and a block
// function naming a heap that does not hold the block is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/kvl_escape.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/tests/drawable_fixture.h"

namespace {

class DeviceHeap : public hlxtest::DrawableTest {
protected:
    // One memory function as the display driver receives it; the answer
    // after the wire's XOR.
    uint32_t Memory(uint32_t function, const void* payload, uint32_t bytes, void* out = nullptr,
                    uint32_t outBytes = 0) {
        std::vector<uint8_t> in(sizeof(EscapeHeader) + bytes);
        const EscapeHeader header{static_cast<uint32_t>(in.size()), function, 0, 0};
        std::memcpy(in.data(), &header, sizeof(header));
        std::memcpy(in.data() + sizeof(header), payload, bytes);
        const int result = fake().escape(0, dc_, kEscPrivate, static_cast<int>(in.size()), in.data(),
                                         static_cast<int>(outBytes), out);
        return static_cast<uint32_t>(result) ^ kQsResultXor;
    }
    // A heap of its own (never shared), as another client of the display would hold.
    uint32_t NewHeap() {
        rqm::RqmHeapRecord request{sizeof(request), kMemHeapOpenFlags | kMemHeapAlwaysNew, 0, 0, {}};
        rqm::RqmHeapRecord reply{};
        reply.size = sizeof(reply);
        EXPECT_EQ(Memory(kQsMemCreateHeap, &request, sizeof(request), &reply, sizeof(reply)), kQsOk);
        return reply.handle;
    }
    uint32_t NewBlock(uint32_t heap) {
        rqm::RqmAllocRequest request{};
        request.size = sizeof(request);
        request.heap = heap;
        request.type = 1;
        request.bpp = 32;
        request.width = request.height = 16;
        rqm::RqmBlockDescription reply{};
        EXPECT_EQ(Memory(kQsMemAllocBlock, &request, sizeof(request), &reply, sizeof(reply)), kQsOk);
        return reply.handle;
    }
};

// A context and its drawable open one heap between them: destroying the
// context drops its reference and leaves the drawable's buffers in place;
// releasing the drawable drops the last one.
TEST_F(DeviceHeap, DestroyingAContextKeepsTheDrawablesBuffers) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    const uint32_t heap = context()->device.heapHandle;
    ASSERT_NE(heap, 0u);
    EXPECT_EQ(priv().device.heapHandle, heap) << "one heap per process and display";
    const uint32_t held = fake().heap(heap)->references;
    ASSERT_GE(held, 2u);
    const auto colour = static_cast<uint32_t>(priv().back->memoryHandle);
    const auto depth = static_cast<uint32_t>(priv().depth->memoryHandle);
    ASSERT_NE(fake().block(colour), nullptr);
    ASSERT_NE(fake().block(depth), nullptr);
    EXPECT_EQ(fake().block(colour)->heap, heap);

    ASSERT_TRUE(icdDestroyBackendContext(&record_));
    EXPECT_EQ(fake().heap(heap)->references, held - 1);
    EXPECT_NE(fake().block(colour), nullptr) << "the drawable's back buffer went with the context";
    EXPECT_NE(fake().block(depth), nullptr) << "the drawable's depth buffer went with the context";

    EXPECT_TRUE(icdReleaseDrawable(record_.drawable));
    record_.drawable = nullptr;
    EXPECT_EQ(fake().liveBlocks(), 0u);
    EXPECT_EQ(fake().liveHeaps(), 0u) << "every reference the driver took was dropped";
}

// A block function names a heap: an unknown one gets "no such heap" and the
// block stays; the handle finds its block through any heap.
TEST_F(DeviceHeap, BlockNamedThroughAnotherHeap) {
    const uint32_t owner = NewHeap();
    const uint32_t other = NewHeap();
    ASSERT_NE(owner, other);
    const uint32_t block = NewBlock(owner);
    ASSERT_NE(fake().block(block), nullptr);
    struct Row {
        const char* name;
        uint32_t function;
        uint32_t heap;
        uint32_t replyBytes;
        uint32_t answer;
    };
    const Row rows[] = {
        {"describe through no heap", kQsMemQueryBlock, 0, 144, kQsMemNoHeap},
        {"move back through an unknown heap", kQsMemBlockRequest406, 0x7777, 144, kQsMemNoHeap},
        {"free through no heap", kQsMemFreeBlock, 0, 0, kQsMemNoHeap},
        {"free through an unknown heap", kQsMemFreeBlock, 0x7777, 0, kQsMemNoHeap},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rqm::RqmBlockOp request{};
        request.size = sizeof(request);
        request.flags = kMemFreeNow;
        request.heap = row.heap;
        request.block = block;
        rqm::RqmBlockDescription reply{};
        EXPECT_EQ(Memory(row.function, &request, sizeof(request), row.replyBytes ? &reply : nullptr,
                         row.replyBytes),
                  row.answer);
        EXPECT_NE(fake().block(block), nullptr) << "the block is still its heap's";
    }
    // A handle names its block whichever heap the request names: a free
    // finds it through every heap, so any process gives back memory another
    // booked. A handle that names no block is refused.
    const uint32_t second = NewBlock(owner);
    rqm::RqmBlockOp describe{};
    describe.size = sizeof(describe);
    describe.heap = other;
    describe.block = second;
    rqm::RqmBlockDescription reply{};
    EXPECT_EQ(Memory(kQsMemQueryBlock, &describe, sizeof(describe), &reply, sizeof(reply)), kQsOk);
    EXPECT_EQ(reply.handle, second);
    rqm::RqmBlockOp free{};
    free.size = sizeof(free);
    free.flags = kMemFreeNow;
    free.heap = other;
    free.block = second;
    EXPECT_EQ(Memory(kQsMemFreeBlock, &free, sizeof(free)), kQsOk);
    EXPECT_EQ(fake().block(second), nullptr);
    EXPECT_EQ(Memory(kQsMemFreeBlock, &free, sizeof(free)), kQsMemNoBlock);
    // Its own heap's last reference takes it; the other heap's does not.
    rqm::RqmHeapRecord close{sizeof(close), 0, other, 0, {}};
    EXPECT_EQ(Memory(kQsMemDestroyHeap, &close, sizeof(close)), kQsOk);
    EXPECT_NE(fake().block(block), nullptr);
    close.handle = owner;
    EXPECT_EQ(Memory(kQsMemDestroyHeap, &close, sizeof(close)), kQsOk);
    EXPECT_EQ(fake().block(block), nullptr);
}

}  // namespace
