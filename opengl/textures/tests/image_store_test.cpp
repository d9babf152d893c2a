// The texture objects' store procedures and the image procedures behind
// them: a client image goes to the context's convert word with option 1; a
// copied image announces a depth read to the back end in rows from the
// top, then reads under the drawable's lock. The converter moves images
// between layouts and refuses pairs no chain converts. Contexts that share
// textures share one heap client.
#include "opengl/textures/image_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "opengl/core/tests/core_fixture.h"
#include "opengl/shell/make_current.h"
#include "opengl/shell/texture_residency.h"
#include "opengl/tests/recording_textures.h"
#include "opengl/textures/image_procs.h"
#include "opengl/textures/pixel_xfer.h"
#include "platform/opengl32/gl_thread.h"

namespace {

// The hooks in the tests below capture nothing, so they record into this one namespace-scope list.
// It outlives a test and a table row, so each user clears it right before the call it checks and
// then compares the whole sequence, order included.
std::vector<std::string> g_events;

// Fields without a parameter, such as the skips, swapBytes and the strides, start at zero. A test
// that needs skips or swapping sets them after this call and before pixStoreAddress.
PixelImageSide Side(GLenum format, GLenum type, uint8_t* base, int32_t rowLength, int32_t imageHeight,
                    int32_t alignment) {
    PixelImageSide s{};
    s.format = format;
    s.type = type;
    s.base = base;
    s.rowLength = rowLength;
    s.imageHeight = imageHeight;
    s.alignment = alignment;
    return s;
}

}  // namespace

TEST(ImageStore, AClientImageGoesToTheConvertWordWithOptionOne) {
    BareContext c;
    pixConvertLog().clear();
    // The recorder stands in for the converter, so the descriptor needs no pixel memory and its
    // base pointers can stay null.
    c->imageProcs.convertImageProc = &recordingConvertImage;
    PixelXferDesc d{};
    d.width = 4;
    d.height = 2;
    // Set by hand, with no address step run. Finding 20 again in the log shows that the store
    // hands the descriptor on without working the stride out anew.
    d.source.rowStride = 20;
    texStoreImageDefault(c.get(), &d, nullptr, 3);
    ASSERT_EQ(pixConvertLog().size(), 1u);
    // A reference into the log, so the final clear has to come after its last use.
    const PixConvertCall& call = pixConvertLog()[0];
    EXPECT_EQ(call.context, c.get());
    EXPECT_EQ(call.option, 1);
    EXPECT_EQ(call.descriptor.width, 4);
    EXPECT_EQ(call.descriptor.source.rowStride, 20u) << "the descriptor as prepared";
    pixConvertLog().clear();
}

TEST(ImageStore, FirstMakeCurrentInstallsTheImageProcedures) {
    BareContext c;
    // Called directly, with no make-current around it. The converter and the framebuffer reader
    // are reached through these slots, which is what lets other tests here put a recorder in their
    // place.
    pixInstallImageProcs(c.get());
    EXPECT_EQ(c->imageProcs.convertImageProc, &pixConvertImage);
    EXPECT_EQ(c->imageProcs.convertImageStoreProc, &pixConvertImageStore);
    EXPECT_EQ(c->imageProcs.convertImageFetchProc, &pixConvertImageFetch);
    EXPECT_EQ(c->imageProcs.readFramebufferImageProc, &pixReadFramebufferImage);
}

TEST(ImageConvert, ConvertsBetweenLayoutsAndRefusesWhatNoChainConverts) {
    struct Row {
        const char* name;
        GLenum sourceFormat, sourceType, destType;
        uint32_t swap;
        int32_t rowLength;  // of the source
        GLenum error;
    };
    const Row rows[] = {
        {"same layout", GL_RGBA, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, 0, 5, GL_NO_ERROR},
        {"bytes into shorts", GL_RGBA, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, 0, 5, GL_NO_ERROR},
        {"shorts with their bytes swapped", GL_RGBA, GL_UNSIGNED_SHORT, GL_UNSIGNED_SHORT, 1, 5, GL_NO_ERROR},
        {"depth into colour", GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, 0, 5, GL_INVALID_OPERATION},
        {"rows no word can step over", GL_RGBA, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, 0, 0, GL_OUT_OF_MEMORY},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BareContext c;
        // The pair has to match: a block handed out by calloc goes back through std::free.
        c->ws.alloc = [](size_t n, size_t size) { return std::calloc(n, size); };
        c->ws.free = [](void* p) { std::free(p); };
        // Source: 3 rows of 5 pixels (aligned to 4), the image starts one
        // row and one pixel in; element k of the block holds k.
        const uint32_t sourceElement = r.sourceType == GL_UNSIGNED_SHORT ? 2 : 1;
        const uint32_t destElement = r.destType == GL_UNSIGNED_SHORT ? 2 : 1;
        const uint32_t components = r.sourceFormat == GL_RGBA ? 4 : 1;
        // An RGBA row is 5 x 4 = 20 bytes, or 40 as shorts. Both are multiples of the alignment of
        // 4, so no padding separates the rows and element numbers run straight on from row to row.
        std::vector<uint8_t> source(3 * 5 * components * sourceElement);
        // The largest k is 59, so one byte holds each value. With swap set, that byte is the
        // second of the short: a little-endian read gives k << 8 until the bytes are exchanged,
        // and k afterwards.
        for (size_t k = 0; k < source.size() / sourceElement; ++k) {
            if (sourceElement == 1) source[k] = static_cast<uint8_t>(k);
            else source[2 * k + (r.swap ? 1 : 0)] = static_cast<uint8_t>(k);  // the other byte 0
        }
        // Two rows of four RGBA pixels, then a band the transfer must not touch.
        const size_t destBytes = 2 * 4 * 4 * destElement;
        // No converted value can pass for the fill: the elements transferred are 24 to 59, and
        // widening to a short repeats that byte, while 0xEE is 238.
        std::vector<uint8_t> dest(destBytes + 8, 0xEE);
        PixelXferDesc d{};
        d.width = 4;
        d.height = 2;
        d.depth = 1;
        d.zoomX = d.zoomY = 1.0f;
        d.source = Side(r.sourceFormat, r.sourceType, source.data(), r.rowLength, 3, 4);
        // The skips must be in place before pixStoreAddress. They move the start by one row of 20
        // elements and one pixel of 4, to element 24 of an RGBA block.
        d.source.skipRows = 1;
        d.source.skipPixels = 1;
        d.source.swapBytes = r.swap;
        d.dest = Side(GL_RGBA, r.destType, dest.data(), 4, 2, 1);
        pixStoreAddress(&d);
        pixDestAddress(&d);
        // A row length of 0 marks the case with an unusable stride. The value goes in after both
        // address calls, so that neither can replace it.
        if (r.rowLength == 0) d.source.rowStride = kPixUnaddressable;
        pixConvertImage(c.get(), &d, 0);
        EXPECT_EQ(c->pendingError, r.error);
        if (r.error != GL_NO_ERROR) {
            // The whole buffer is checked, guard band included, and ASSERT ends the test at the
            // first changed byte instead of reporting every one.
            for (uint8_t b : dest) ASSERT_EQ(b, 0xEE) << "nothing is stored";
            continue;
        }
        for (int y = 0; y < 2; ++y) {
            for (int i = 0; i < 16; ++i) {
                // The first element is 20 + 4 = 24 and the last is 40 + 4 + 15 = 59, the end of
                // the source block. The destination rows are 16 elements apart, since four RGBA
                // pixels at alignment 1 leave no gap.
                const uint32_t k = 20 * (y + 1) + 4 + i;  // the source element's number
                if (destElement == 1) {
                    EXPECT_EQ(dest[y * 16 + i], k) << y << " " << i;
                    continue;
                }
                uint16_t v;
                // Copied out because the buffer is an array of bytes. Source byte 24, for
                // instance, must arrive as 24 x 257 = 6168, which is 0x1818.
                std::memcpy(&v, &dest[2 * (y * 16 + i)], 2);
                // A byte b is b / 255, which is b x 257 in a short; a short keeps its value.
                EXPECT_EQ(v, sourceElement == 1 ? k * 257 : k) << y << " " << i;
            }
        }
        for (size_t i = destBytes; i < dest.size(); ++i) EXPECT_EQ(dest[i], 0xEE) << "past the level";
    }
}

// The two sides have different image heights, 3 rows in the source and 2 in the destination, so a
// converter that used one image stride for both would misplace the second image.
TEST(ImageConvert, ImagesOfABlockFollowTheirImageStrides) {
    BareContext c;
    c->ws.alloc = [](size_t n, size_t size) { return std::calloc(n, size); };
    c->ws.free = [](void* p) { std::free(p); };
    uint8_t source[2 * 3 * 2];  // two images of 3 rows of 2 bytes; the transfer takes 2 rows of each
    for (int i = 0; i < 12; ++i) source[i] = static_cast<uint8_t>(i + 1);
    uint8_t dest[8] = {};
    PixelXferDesc d{};
    d.width = 2;
    d.height = 2;
    d.depth = 2;
    d.source = Side(GL_LUMINANCE, GL_UNSIGNED_BYTE, source, 2, 3, 1);
    d.dest = Side(GL_LUMINANCE, GL_UNSIGNED_BYTE, dest, 2, 2, 1);
    pixStoreAddress(&d);
    pixDestAddress(&d);
    // Option 1 is the value a client image store passes. The zoom factors stay 0 here, and the
    // pixels are still expected one for one.
    pixConvertImage(c.get(), &d, 1);
    // The second source image starts 3 x 2 = 6 bytes in, at value 7, and lands at byte 4 of the
    // destination. Values 5, 6, 11 and 12 belong to the third rows, which the transfer leaves out.
    const uint8_t expected[8] = {1, 2, 3, 4, 7, 8, 9, 10};
    EXPECT_EQ(std::memcmp(dest, expected, 8), 0);
}

TEST(ImageStore, ACopiedDepthImageIsAnnouncedInRowsFromTheTop) {
    struct Row {
        const char* name;
        bool topDown;
        int32_t originY;
        GLenum format;
        float readY;
        bool announced;
        int32_t y;
    };
    // The origin is taken off first: 210 - 200 = 10. Bottom-up, the row counted from the top is
    // then 480 - 1 - 10 = 469. It is the row the read starts on, and the height of 8 does not
    // enter into it.
    const Row rows[] = {
        {"bottom-up, 480 high, read y 10", false, 0, GL_DEPTH_COMPONENT, 10.0f, true, 469},
        {"bottom-up with a window origin", false, 200, GL_DEPTH_COMPONENT, 210.0f, true, 469},
        {"top-down rows are already from the top", true, 200, GL_DEPTH_COMPONENT, 210.0f, true, 10},
        {"colour never", false, 0, GL_RGBA, 10.0f, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BareContext c;
        DrawablePrivate drawable{};
        drawable.bufferWidth = 640;
        drawable.bufferHeight = 480;
        // With flipY set, rows already count from the top, so the 10 left after removing the
        // origin is announced unchanged.
        drawable.flipY = r.topDown;
        drawable.lock = [](GLContext*) { g_events.push_back("lock"); };
        drawable.unlock = [](GLContext*) { g_events.push_back("unlock"); };
        c->drawable = &drawable;
        // The read x of 107 less this bias gives the 7 expected in the hook's record.
        c->windowBiasXf = 100.0f;
        c->windowBiasYf = static_cast<float>(r.originY);
        c->backend.depthRegionHook = [](GLContext*, int32_t x, int32_t y, int32_t width, int32_t height) {
            g_events.push_back("hook " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) +
                               " " + std::to_string(height));
        };
        c->imageProcs.readFramebufferImageProc = [](GLContext*, TexObject*, PixelXferDesc*) {
            g_events.push_back("read");
        };
        g_events.clear();
        PixelXferDesc d{};
        d.readX = 107.0f;
        d.readY = r.readY;
        d.width = 16;
        d.height = 8;
        d.dest.format = r.format;
        texStoreCopiedImage(c.get(), &d, nullptr, 0);
        std::vector<std::string> expected;
        // The announcement has to come before the lock. The lock, read and unlock follow whether
        // or not there was one.
        if (r.announced) expected.push_back("hook 7 " + std::to_string(r.y) + " 16 8");
        for (const char* e : {"lock", "read", "unlock"}) expected.push_back(e);
        EXPECT_EQ(g_events, expected);
    }
}

namespace {

// A plain int is enough because the fixture's tests run on one thread; the threaded test keeps its
// own atomic counter.
int g_frees;

// Each of the three contexts starts with a client of its own at one reference, so a test can tell
// from g_frees exactly when sharing or releasing gives one up.
class HeapClients : public testing::Test {
protected:
    void SetUp() override {
        g_frees = 0;
        for (BareContext* c : {&a_, &b_, &c_}) {
            (*c)->ws.allocZeroed = [](size_t size) { return std::calloc(1, size); };
            (*c)->ws.free = [](void* block) {
                // Null is not counted, so g_frees stands for blocks really given back.
                if (block) ++g_frees;
                std::free(block);
            };
            // A fatal failure here skips the test body, but TearDown still runs for all three
            // contexts.
            ASSERT_TRUE(icdOpenSharedHeapClient(c->get()));
            ASSERT_EQ((*c)->heapClient->refCount.load(), 1);
        }
    }
    void TearDown() override {
        // Tests may already have released some or all contexts, so this relies on
        // icdTextureFreeShared accepting a context whose heapClient is null, as a release leaves
        // it.
        for (BareContext* c : {&a_, &b_, &c_}) icdTextureFreeShared(c->get());
    }
    BareContext a_, b_, c_;
};

}  // namespace

TEST_F(HeapClients, SharingAdoptsTheOthersClientAndFreesTheLastReference) {
    // A raw pointer that holds no reference. It may be read only while some context still holds
    // the client, so nothing reads it after c's release.
    SharedHeapClient* shared = a_->heapClient;
    ASSERT_TRUE(icdShareLists(b_.get(), a_.get())) << "b takes a's";
    EXPECT_EQ(b_->heapClient, shared);
    EXPECT_EQ(shared->refCount.load(), 2);
    EXPECT_EQ(g_frees, 1) << "b held the last reference to its own";

    // c shares with b, which by now holds a's client, so c must end up on that same client and
    // drop its own.
    texShareHeapRecord(c_.get(), b_.get());
    EXPECT_EQ(c_->heapClient, shared);
    EXPECT_EQ(shared->refCount.load(), 3);
    EXPECT_EQ(g_frees, 2);

    texShareHeapRecord(c_.get(), a_.get());
    // An extra reference counted for either repeat would keep the count above zero after the three
    // releases, and the client would never be freed.
    texShareHeapRecord(a_.get(), a_.get());
    EXPECT_EQ(shared->refCount.load(), 3) << "sharing again changes nothing";
    EXPECT_EQ(g_frees, 2);

    icdTextureFreeShared(a_.get());
    icdTextureFreeShared(b_.get());
    EXPECT_EQ(a_->heapClient, nullptr);
    EXPECT_EQ(shared->refCount.load(), 1);
    EXPECT_EQ(g_frees, 2) << "c still holds it";
    icdTextureFreeShared(c_.get());
    // Three clients were opened and three are freed: b's and c's own when they shared, and a's
    // with the last holder.
    EXPECT_EQ(g_frees, 3);
}

TEST(HeapClientThreads, TheLastOfManyHoldersOnAnyThreadFreesOnce) {
    constexpr int kContexts = 16;
    // Static so that the captureless free hook can reach it, and atomic because the hook may run
    // on any of the threads. It keeps its value if the test is repeated, hence the reset that
    // follows.
    static std::atomic<int> frees;
    frees = 0;
    std::vector<std::unique_ptr<GLContext>> contexts;
    for (int i = 0; i < kContexts; ++i) {
        contexts.emplace_back(new GLContext{});
        GLContext* c = contexts.back().get();
        c->ws.allocZeroed = [](size_t size) { return std::calloc(1, size); };
        c->ws.free = [](void* block) {
            ++frees;
            std::free(block);
        };
        ASSERT_TRUE(icdOpenSharedHeapClient(c));
        // Each context after the first swaps its own client for that of context 0, which accounts
        // for the 15 frees expected before the threads start.
        if (i > 0) texShareHeapRecord(c, contexts[0].get());
    }
    ASSERT_EQ(contexts[0]->heapClient->refCount.load(), kContexts);
    ASSERT_EQ(frees.load(), kContexts - 1);
    // From here only the threads' releases count.
    frees = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kContexts; ++i)
        threads.emplace_back([c = contexts[i].get()] { icdTextureFreeShared(c); });
    // All threads must be done before the counter is read and before the contexts they point to
    // are destroyed.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(frees.load(), 1);
}

// A context that leaves a client others still hold leaves its bookings
// booked but no longer its own: a later context at its address could not
// drop them.
TEST_F(HeapClients, BookingsOfAContextThatLeavesFirstStayButAreNoLongerItsOwn) {
    ASSERT_TRUE(icdShareLists(b_.get(), a_.get()));
    // Taken while a still holds the client, because a's heapClient pointer is cleared by its
    // release. b's reference keeps the heap alive for the rest of the test.
    SharedHeap* heap = &a_->heapClient->heap;
    // icdSharedHeapAddEntry is given no context, so the booking gets its owner from the thread's
    // current one.
    platform::SetGlThreadContext(a_.get());
    SharedHeapEntry* entry = nullptr;
    ASSERT_TRUE(icdSharedHeapAddEntry(heap, nullptr, nullptr, nullptr, &entry));
    platform::SetGlThreadContext(nullptr);
    // The list head stores an offset into the heap rather than a pointer, so the entry is
    // converted for the comparison.
    const int32_t at = icdSharedHeapOffset(heap, entry);

    icdTextureFreeShared(a_.get());
    auto* head = reinterpret_cast<SharedHeapHead*>(heap->view);
    EXPECT_EQ(head->usedHead, at) << "b still holds the client";
    // a's pointer serves only as an address to match, as if a later context had been created in
    // the same place.
    icdSharedHeapDropContext(heap, a_.get());
    EXPECT_EQ(head->usedHead, at) << "no longer a's";
    // The entry can still be removed by hand, which leaves the used list empty.
    icdSharedHeapRemoveEntry(heap, entry);
    EXPECT_EQ(head->usedHead, kSharedHeapNone);
}

// A copy brings the hardware to rest before the CPU reads (cache flush,
// then finish) and locks only the buffer it reads: the depth buffer for a
// depth level, else the read colour buffer.
TEST(ImageStore, ACopySynchronisesThenLocksTheBufferItReads) {
    struct Row {
        const char* name;
        GLenum format;
        uint32_t readCode;
        const char* surface;
    };
    // The depth row keeps the back buffer's read code, so locking the depth buffer there must
    // follow from the format and not from readCode.
    const Row rows[] = {
        {"colour from the back buffer", GL_RGBA, 0x4, "back"},
        {"colour from the front buffer", GL_RGBA, 0x1, "front"},
        {"depth", GL_DEPTH_COMPONENT, 0x4, "depth"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BareContext c;
        DrawablePrivate drawable{};
        DrawableBuffer front{}, back{}, depth{};
        // One pair of hooks serves all three buffers. They tell them apart by comparing with the
        // drawable's front and back pointers, so those must be set before the copy, and whatever
        // matches neither is logged as depth.
        auto hooks = [](DrawableBuffer& b) {
            b.beginAccess = [](DrawableBuffer* s, DrawablePrivate* d) {
                g_events.push_back(std::string("begin ") + (s == d->front ? "front" : s == d->back ? "back" : "depth"));
            };
            b.endAccess = [](DrawableBuffer* s, DrawablePrivate* d) {
                g_events.push_back(std::string("end ") + (s == d->front ? "front" : s == d->back ? "back" : "depth"));
            };
        };
        hooks(front), hooks(back), hooks(depth);
        drawable.front = &front;
        drawable.back = &back;
        drawable.depth = &depth;
        drawable.lock = [](GLContext*) { g_events.push_back("lock"); };
        drawable.unlock = [](GLContext*) { g_events.push_back("unlock"); };
        c->drawable = &drawable;
        c->swr.readCode = r.readCode;
        c->backend.flushRenderCaches = [](GLContext*) { g_events.push_back("flush"); };
        c->backend.finish = [](GLContext*) { g_events.push_back("finish"); };
        c->imageProcs.readFramebufferImageProc = [](GLContext*, TexObject*, PixelXferDesc*) {
            g_events.push_back("read");
        };
        g_events.clear();
        PixelXferDesc d{};
        d.width = d.height = 1;
        d.dest.format = r.format;
        texStoreCopiedImage(c.get(), &d, nullptr, 0);
        const std::string s = r.surface;
        // The whole list has to match, so access begun on a second buffer, or a finish ahead of
        // the flush, fails the row.
        EXPECT_EQ(g_events, (std::vector<std::string>{"flush", "finish", "lock", "begin " + s, "read", "end " + s,
                                                      "unlock"}));
    }
}
