// The OpenGL driver's pixel and swap commands of escape 0x1100, as a client
// process sends them: the colour table as the ring shows it, the readback
// into the client's own memory, the desktop format class and the swap
// clients the queue server reports.
#include <cstdio>
#include <vector>

#include "display/driver/gl_pixel_commands.h"
#include "display/driver/swap_clients.h"
#include "display/driver/tiling.h"
#include "display/driver/offscreen.h"
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/block.h"
#include "display/rqm/client_api.h"
#include "display/rqm/heap.h"
#include "display/rqm/queue.h"
#include "platform/board/tiling.h"
#include "platform/core/lowmem.h"

namespace hlxq::testing {
namespace {

class GlCommand : public DisplayDriverTest {
protected:
    int Send(platform::testing::TestProcess& p, const std::vector<uint32_t>& in, void* out = nullptr,
             int outSize = 0) {
        int r = 0;
        p.run([&] {
            HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
            r = ExtEscape(dc, kEscOpenGLCommand, static_cast<int>(in.size() * 4),
                          reinterpret_cast<const char*>(in.data()), outSize, static_cast<char*>(out));
            DeleteDC(dc);
        });
        return r;
    }
    int Send(const std::vector<uint32_t>& in, void* out = nullptr, int outSize = 0) {
        return Send(client_, in, out, outSize);
    }
    rqm::RqmQueue* Queue() { return Pdev()->rqmQueues[0]; }

    // A heap of process `p` (function 0x600400 from that process) holding one
    // w x h block of local memory at 32 bpp.
    rqm::RqmMemBlock* BlockOf(platform::testing::TestProcess& p, uint32_t w, uint32_t h, uint32_t* heapHandle) {
        rqm::RqmHeapRecord reply{};
        uint32_t in[12] = {48, kQsMemCreateHeap, 0, 0, 32, 0x200, 0, 0, 0, 0, 0, 0};
        int r = 0;
        rqm::RqmMemBlock* block = nullptr;
        p.run([&] {
            HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
            r = ExtEscape(dc, kEscPrivate, sizeof(in), reinterpret_cast<const char*>(in), sizeof(reply),
                          reinterpret_cast<char*>(&reply));
            DeleteDC(dc);
            rqm::RqmAdapter* adapter = Pdev()->adapter;
            rqm::RqmHeap* heap = rqm::RqmLookupHeap(adapter, nullptr, reply.handle);
            if (r != 0x7FFFFFFF || !heap) return;
            rqm::RqmBlockRequest req{0x101, heap->handle, 0, 0, 32, w, h, 0, 0, 0, 0};
            uint32_t error = 0;
            block = rqm::RqmAllocBlockMemory(adapter, rqm::RqmQsClientOf(adapter, Pdev()->rqmClient), heap, nullptr,
                                             1u << rqm::kKindLocal | rqm::kAllocBottom, req, &error);
        });
        *heapHandle = reply.handle;
        return block;
    }
};

// ---------------------------------------------------------------------------
// Colour table.

class ColorTable : public GlCommand {
protected:
    // The 1,056-byte request: header, then words 4-7 and 256 entries.
    static std::vector<uint32_t> Request(uint32_t command, uint32_t w5, uint32_t w6, uint32_t w7,
                                         std::vector<uint32_t> entries) {
        std::vector<uint32_t> r(sizeof(ColorTableRequest) / 4, 0);
        r[0] = command;
        r[5] = w5, r[6] = w6, r[7] = w7;
        std::copy(entries.begin(), entries.end(), r.begin() + 8);
        return r;
    }
    // Sends and returns the colour-table packet the ring received (header
    // first), or nothing when no packet was written.
    std::vector<uint32_t> Loaded(const std::vector<uint32_t>& request, int* result = nullptr) {
        rqm::RqmQueue* q = Queue();
        uint32_t from = *q->writeIndex;
        int r = Send(request);
        if (result) *result = r;
        uint32_t to = *q->writeIndex;
        for (uint32_t i = from; i < to; ++i) {
            uint32_t h = q->ringBase[i];
            if ((h & 0xC000FFFF) != kColorTablePacket) continue;
            uint32_t body = ((h >> 16) & 0x3FFF) + 1;
            return std::vector<uint32_t>(q->ringBase + i, q->ringBase + i + 1 + body);
        }
        return {};
    }
};

TEST(ColorTableEntry, FiveSixFiveFromEachByte) {
    struct Row {
        uint32_t entry, value;
    };
    constexpr Row kRows[] = {{0x00FF0000, 0x001F}, {0x000000FF, 0xF800}, {0x0000FF00, 0x07E0},
                             {0x00FFFFFF, 0xFFFF}, {0x00000000, 0x0000}, {0x00080408, 0x0821}};
    for (const Row& r : kRows) EXPECT_EQ(ulColorTableEntry(r.entry), r.value) << std::hex << r.entry;
}

// The packet header counts exactly the dwords that follow it: the first
// word and count - start entries taken from entry 0 on.
TEST_F(ColorTable, HeaderCountsTheBodyWritten) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const std::vector<uint32_t> entries = {0x00FF0000, 0x000000FF, 0x0000FF00};
    struct Row {
        const char* what;
        uint32_t start, count;
        std::vector<uint32_t> packet;
    };
    const Row kRows[] = {
        {"all three", 0, 3, {0xC0032C00, 2, 0x1F, 0xF800, 0x07E0}},
        {"start 1 of 3", 1, 3, {0xC0022C00, 2, 0x1F, 0xF800}},
        {"start equal to count", 3, 3, {0xC0002C00, 2}},
        {"start past count", 5, 3, {0xC0002C00, 2}},
    };
    for (const Row& r : kRows) {
        int result = 0;
        EXPECT_EQ(Loaded(Request(kGlCmdColorTable, 1, r.start, r.count, entries), &result), r.packet) << r.what;
        EXPECT_EQ(result, 1) << r.what;
    }
    // The layer-palette form loads its count from entry 0.
    EXPECT_EQ(Loaded(Request(kGlCmdLayerPalette, 1, 2, 0, entries)),
              (std::vector<uint32_t>{0xC0022C00, 2, 0x1F, 0xF800}));
}

TEST_F(ColorTable, UnusableRequestsWriteNoPacket) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    struct Row {
        const char* what;
        std::vector<uint32_t> request;
        int result;
    };
    auto shortRequest = Request(kGlCmdColorTable, 1, 0, 1, {0xFF});
    shortRequest.pop_back();
    const Row kRows[] = {
        {"selector 2", Request(kGlCmdColorTable, 2, 0, 1, {0xFF}), 1},
        {"negative start", Request(kGlCmdColorTable, 1, 0xFFFFFFFF, 1, {0xFF}), 1},
        {"count 0", Request(kGlCmdColorTable, 1, 0, 0, {0xFF}), 1},
        {"negative count", Request(kGlCmdColorTable, 1, 0, 0x80000000, {0xFF}), 1},
        {"more entries than the request holds", Request(kGlCmdColorTable, 1, 0, 257, {0xFF}), 1},
        {"layer palette of 300 entries", Request(kGlCmdLayerPalette, 1, 300, 0, {0xFF}), 1},
        {"1,052-byte request", shortRequest, 0},
    };
    for (const Row& r : kRows) {
        int result = -1;
        EXPECT_TRUE(Loaded(r.request, &result).empty()) << r.what;
        EXPECT_EQ(result, r.result) << r.what;
    }
}

// ---------------------------------------------------------------------------
// Desktop format class.

TEST_F(GlCommand, DesktopFormatClassFollowsThePrimaryFormat) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t out[5] = {};
    ASSERT_EQ(Send({kGlCmdDesktopFormat, 0, 0, 0, 0}, out, 20), 1);
    EXPECT_EQ(out[4], 5u) << "the default desktop is 32 bpp";
    struct Row {
        uint32_t format, red, cls;
    };
    constexpr Row kRows[] = {{BMF_8BPP, 0, 1},          {BMF_16BPP, 0x7C00, 2}, {BMF_16BPP, 0xF800, 3},
                             {BMF_24BPP, 0xFF0000, 4},  {BMF_32BPP, 0xFF0000, 5}, {BMF_4BPP, 0, 0}};
    PDEV* pdev = Pdev();
    uint32_t format = pdev->iBitmapFormat, red = pdev->flRed;
    for (const Row& r : kRows) {
        pdev->iBitmapFormat = r.format;
        pdev->flRed = r.red;
        out[4] = 0xEE;
        EXPECT_EQ(Send({kGlCmdDesktopFormat, 0, 0, 0, 0}, out, 20), 1);
        EXPECT_EQ(out[4], r.cls) << "format " << r.format << " red " << std::hex << r.red;
    }
    pdev->iBitmapFormat = format;
    pdev->flRed = red;
    EXPECT_EQ(Send({kGlCmdDesktopFormat, 0, 0, 0, 0}, out, 16), 0);
    EXPECT_EQ(Send({kGlCmdDesktopFormat, 0, 0, 0}, out, 20), 0);
}

// ---------------------------------------------------------------------------
// Readback.

class Readback : public GlCommand {
protected:
    void SetUp() override {
        GlCommand::SetUp();
        ASSERT_NO_FATAL_FAILURE(BringUp());
        // The desktop is the primary surface's block.
        ASSERT_NE(Pdev()->primary, nullptr);
        const auto* primary = static_cast<const OffscreenBlock*>(Pdev()->primary->storage);
        ASSERT_NE(primary, nullptr);
        screen = primary->cpu;
        gpu = primary->gpu;
        pitch = primary->pitch;
        ASSERT_EQ(gpu & 1023, 0u);
        // Pixel (x, y) of the desktop holds the bytes {x, y, 0xA0 + x, 0xB0 + y}.
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                uint8_t* p = screen + y * pitch + x * 4;
                p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y);
                p[2] = static_cast<uint8_t>(0xA0 + x), p[3] = static_cast<uint8_t>(0xB0 + y);
            }
        dest = static_cast<uint8_t*>(lowmem::Alloc(4096, "readback", client_.pid()));
        std::memset(dest, 0xEE, 4096);
    }
    uint32_t PitchOffset(uint32_t offsetGpu, uint32_t bytes) const { return offsetGpu >> 10 | (bytes / 64) << 22; }
    // The copy's control word as the OpenGL driver sends it: a source copy
    // of 4-byte pixels, or of bytes for the byte layout.
    static uint32_t CopyControl(uint32_t layout) { return layout & 0x1000 ? 0x00CC02F3 : 0x00CC06F3; }
    std::vector<uint32_t> Request(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t layout, uint32_t to,
                                  uint32_t toPitch) const {
        return {kGlCmdPixelTransfer, 0, 0, 0, x, y, w, h, layout, to, toPitch, CopyControl(layout),
                PitchOffset(gpu, pitch)};
    }
    bool Untouched() const {
        for (int i = 0; i < 4096; ++i)
            if (dest[i] != 0xEE) return false;
        return true;
    }
    uint8_t* screen = nullptr;
    uint32_t gpu = 0, pitch = 0;
    uint8_t* dest = nullptr;
};

TEST_F(Readback, LayoutsAndRowOrder) {
    struct Row {
        const char* what;
        uint32_t layout;
        uint32_t bytes;                  // destination bytes per pixel
        std::vector<uint8_t> firstRow;   // destination row 0 for a 2 x 2 read at (1, 1)
    };
    const Row kRows[] = {
        {"top-down copy", 0x2000, 4, {1, 1, 0xA1, 0xB1, 2, 1, 0xA2, 0xB1}},
        {"bottom-up copy", 0x400, 4, {1, 2, 0xA1, 0xB2, 2, 2, 0xA2, 0xB2}},
        {"bytes 0 and 2 exchanged", 0x100, 4, {0xA1, 2, 1, 0xB2, 0xA2, 2, 2, 0xB2}},
        {"three bytes 2, 1, 0", 0x200, 3, {0xA1, 2, 1, 0xA2, 2, 2}},
        {"three bytes 0, 1, 2", 0x800, 3, {1, 2, 0xA1, 2, 2, 0xA2}},
    };
    for (const Row& r : kRows) {
        std::memset(dest, 0xEE, 4096);
        ASSERT_EQ(Send(Request(1, 1, 2, 2, r.layout | 0x3, PtrToUlong32(dest), 64)), 1) << r.what;
        EXPECT_EQ(std::vector<uint8_t>(dest, dest + r.firstRow.size()), r.firstRow) << r.what;
        EXPECT_EQ(dest[2 * r.bytes], 0xEE) << r.what << ": nothing past the row";
        EXPECT_EQ(dest[64 + 2 * r.bytes], 0xEE) << r.what << ": nothing past the second row";
    }
    // Byte pixels: x counts bytes, so (1, 1) starts one byte into the row; bottom-up.
    std::memset(dest, 0xEE, 4096);
    ASSERT_EQ(Send(Request(1, 1, 3, 2, 0x1000, PtrToUlong32(dest), 16)), 1);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{2, 0xA0, 0xB2, 0xEE}));
    EXPECT_EQ(std::vector<uint8_t>(dest + 16, dest + 20), (std::vector<uint8_t>{1, 0xA0, 0xB1, 0xEE}));
}

// The caller names the desktop by place and pitch only: the rows come out
// the same whichever layout the desktop lies in (the word the engine copies
// with takes the desktop's tiling).
TEST_F(Readback, TheDesktopsLayoutIsTheDriversToName) {
    constexpr uint32_t kLayouts[] = {kStatusMacroTiled, 0, kStatusMicroTiled, kStatusTiling, kStatusMacroTiled};
    const std::vector<uint8_t> firstRow = {1, 1, 0xA1, 0xB1, 2, 1, 0xA2, 0xB1};
    for (uint32_t layout : kLayouts) {
        SCOPED_TRACE(::testing::Message() << std::hex << layout);
        BindRqmServices();
        vSwitchTiling(Pdev(), layout);
        ASSERT_TRUE(platform::board::CurrentCommandProcessor()->waitIdle());
        ASSERT_EQ(Pdev()->flStatus & kStatusTiling, layout);
        std::memset(dest, 0xEE, 4096);
        ASSERT_EQ(Send(Request(1, 1, 2, 2, 0x2000 | 0x3, PtrToUlong32(dest), 64)), 1);
        EXPECT_EQ(std::vector<uint8_t>(dest, dest + 8), firstRow);
        EXPECT_EQ(std::vector<uint8_t>(dest + 64, dest + 72), (std::vector<uint8_t>{1, 2, 0xA1, 0xB2, 2, 2, 0xA2, 0xB2}));
    }
}

// The kernel writes only into the caller's own memory, and reads only the
// desktop: any other request writes nothing and answers 0.
TEST_F(Readback, RefusedRequestsWriteNothing) {
    platform::testing::TestProcess other{"C:\\apps\\other.exe"};
    auto* foreign = static_cast<uint8_t*>(lowmem::Alloc(4096, "foreign", other.pid()));
    std::memset(foreign, 0xEE, 4096);
    uint32_t to = PtrToUlong32(dest);
    uint32_t cx = Pdev()->cxScreen, cy = Pdev()->cyScreen;
    auto beyond = Request(0, 0, 2, 2, 0x400, to, 64);
    beyond[12] = PitchOffset(gpu + pitch * cy, pitch);
    struct Row {
        const char* what;
        std::vector<uint32_t> request;
    };
    const Row kRows[] = {
        {"destination in another process", Request(0, 0, 2, 2, 0x400, PtrToUlong32(foreign), 64)},
        {"rows x pitch past the caller's pages", Request(0, 0, 2, 3, 0x400, to + 4096 - 64, 64)},
        {"pitch shorter than a row", Request(0, 0, 32, 2, 0x400, to, 64)},
        {"no destination", Request(0, 0, 2, 2, 0x400, 0, 64)},
        {"rows below the desktop", Request(0, cy - 1, 2, 2, 0x400, to, 64)},
        {"a row wider than the pitch", Request(pitch / 4 - 1, 0, 2, 1, 0x400, to, 64)},
        {"a surface past the desktop", beyond},
        {"zero rows", Request(0, 0, 2, 0, 0x400, to, 64)},
        {"zero width", Request(0, 0, 0, 2, 0x400, to, 64)},
    };
    for (const Row& r : kRows) {
        EXPECT_EQ(Send(r.request), 0) << r.what;
        EXPECT_TRUE(Untouched()) << r.what;
    }
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(foreign[i], 0xEE) << "foreign byte " << i;
    // An unnamed layout still downloads its rows into the scratch, and writes nothing.
    std::memset(Pdev()->pvScratch, 0xEE, 8);
    EXPECT_EQ(Send(Request(0, 0, 2, 2, 0x4000, to, 64)), 1) << "an unnamed layout";
    EXPECT_TRUE(Untouched()) << "an unnamed layout writes nothing";
    EXPECT_EQ(std::vector<uint8_t>(Pdev()->pvScratch, Pdev()->pvScratch + 8),
              (std::vector<uint8_t>{0, 0, 0xA0, 0xB0, 1, 0, 0xA1, 0xB0}));
    // The desktop's last pixel is inside.
    EXPECT_EQ(Send(Request(cx - 1, cy - 1, 1, 1, 0x400, to, 64)), 1);
    EXPECT_FALSE(Untouched());
    EXPECT_EQ(Send({kGlCmdPixelTransfer, 0, 0, 0, 0, 0, 2, 2, 0x400, to, 64, 0}), 0) << "a 48-byte request";
}

// A client's own block is a source as good as the desktop; another
// process's block is not.
TEST_F(Readback, FromTheCallersOwnBlockOnly) {
    uint32_t heap = 0;
    rqm::RqmMemBlock* own = BlockOf(client_, 64, 8, &heap);
    ASSERT_NE(own, nullptr);
    platform::testing::TestProcess other{"C:\\apps\\other.exe"};
    rqm::RqmMemBlock* foreign = BlockOf(other, 64, 8, &heap);
    ASSERT_NE(foreign, nullptr);
    ASSERT_EQ(own->gpu & 1023, 0u);
    ASSERT_EQ(foreign->gpu & 1023, 0u);
    static_cast<uint8_t*>(own->cpu)[own->pitch + 4] = 0x5A;
    auto request = Request(1, 1, 1, 1, 0x2000, PtrToUlong32(dest), 64);
    request[12] = PitchOffset(own->gpu, own->pitch);
    ASSERT_EQ(Send(request), 1);
    EXPECT_EQ(dest[0], 0x5A);
    std::memset(dest, 0xEE, 4096);
    request[12] = PitchOffset(foreign->gpu, foreign->pitch);
    EXPECT_EQ(Send(request), 0);
    EXPECT_TRUE(Untouched());
    request[12] = PitchOffset(own->gpu, own->pitch);
    request[5] = 8;  // the row past the block
    EXPECT_EQ(Send(request), 0);
    EXPECT_TRUE(Untouched());
}

// A read taller than the scratch buffer goes through it in passes; every
// row lands in its place.
TEST_F(Readback, TallReadsRunInPasses) {
    Pdev()->ulScratchSize = std::min(Pdev()->ulScratchSize, 0x10000u);
    uint32_t rows = Pdev()->ulScratchSize / 256 * 2 + 3;
    ASSERT_LE(rows, Pdev()->cyScreen);
    for (uint32_t y = 0; y < rows; ++y) screen[y * pitch] = static_cast<uint8_t>(y * 7);
    auto* big = static_cast<uint8_t*>(lowmem::Alloc(rows * 4, "tall", client_.pid()));
    ASSERT_EQ(Send(Request(0, 0, 64, rows, 0x2000, PtrToUlong32(big), 4)) , 0) << "pitch below the row";
    auto* wide = static_cast<uint8_t*>(lowmem::Alloc(rows * 256, "tall", client_.pid()));
    ASSERT_EQ(Send(Request(0, 0, 64, rows, 0x2000, PtrToUlong32(wide), 256)), 1);
    for (uint32_t y = 0; y < rows; ++y) ASSERT_EQ(wide[y * 256], static_cast<uint8_t>(y * 7)) << "row " << y;
}

// The engine copies with the request's control word: a source-inverting
// copy reads back inverted.
TEST_F(Readback, TheCopyTakesTheRequestsControlWord) {
    auto request = Request(1, 1, 1, 1, 0x2000, PtrToUlong32(dest), 64);
    request[11] = 0x00330600 | 0xF3;
    ASSERT_EQ(Send(request), 1);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{0xFE, 0xFE, 0x5E, 0x4E}));
}

// 100 rows whose stride (256 bytes) times 100 exceeds a scratch of 60 rows
// but times 50 fits: two passes of 50, bottom-up across both.
TEST_F(Readback, PassesHalveTheHeightUntilTheScratchHoldsThem) {
    for (uint32_t y = 0; y < 100; ++y) screen[y * pitch] = static_cast<uint8_t>(y + 1);
    Pdev()->ulScratchSize = 256 * 60;
    auto* out = static_cast<uint8_t*>(lowmem::Alloc(100 * 256, "passes", client_.pid()));
    ASSERT_EQ(Send(Request(0, 0, 64, 100, 0x400, PtrToUlong32(out), 256)), 1);
    for (uint32_t row = 0; row < 100; ++row) ASSERT_EQ(out[row * 256], 100 - row) << "row " << row;
    // A scratch smaller than one row's stride moves nothing.
    Pdev()->ulScratchSize = 255;
    std::memset(out, 0xEE, 100 * 256);
    EXPECT_EQ(Send(Request(0, 0, 64, 100, 0x400, PtrToUlong32(out), 256)), 1);
    for (uint32_t i = 0; i < 100 * 256; ++i) ASSERT_EQ(out[i], 0xEE) << "byte " << i;
}

// ---------------------------------------------------------------------------
// Swap clients.

class SwapClients : public GlCommand {
protected:
    uint32_t Op(platform::testing::TestProcess& p, uint32_t op, uint32_t client, uint32_t block = 0,
                uint32_t heap = 0, uint32_t* count = nullptr) {
        uint32_t out[9] = {};
        out[8] = 0xEE;
        int r = Send(p, {kGlCmdFastSwap, 0, 0, 0, op, block, heap, client, 0}, out, 36);
        if (count) *count = out[8];
        return static_cast<uint32_t>(r);
    }
    uint32_t ServerCount() { return rqm::RqmQsServer(rqm::RqmQsDevice(Pdev()->adapter))->swapClients; }
};

TEST_F(SwapClients, CountReachesTheQueueServer) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t count = 0;
    struct Row {
        const char* what;
        uint32_t op, client, result, count;
    };
    constexpr Row kRows[] = {
        {"register a", 0, 0x101, 1, 1}, {"register b", 0, 0x102, 1, 2}, {"state only", 2, 0, 1, 2},
        {"unknown operation", 7, 0, 0, 2}, {"unregister a", 1, 0x101, 1, 1}, {"unregister a again", 1, 0x101, 1, 1},
        {"unregister b", 1, 0x102, 1, 0},
    };
    for (const Row& r : kRows) {
        EXPECT_EQ(Op(client_, r.op, r.client, 0, 0, &count), r.result) << r.what;
        EXPECT_EQ(count, r.count) << r.what;
        EXPECT_EQ(ServerCount(), r.count) << r.what;
    }
    uint32_t out[9];
    EXPECT_EQ(Send({kGlCmdFastSwap, 0, 0, 0, 0, 0, 0, 1}, out, 36), 0) << "a 32-byte request";
    EXPECT_EQ(Send({kGlCmdFastSwap, 0, 0, 0, 0, 0, 0, 1, 0}, out, 32), 0) << "a 32-byte reply";
    EXPECT_EQ(ServerCount(), 0u);
}

// With a bound image, a sole client reports the image's primary-surface
// count when it is not 0; two clients report their own count.
TEST_F(SwapClients, ASoleClientReportsTheImagesSurfaceCount) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    auto* imageCount = static_cast<uint32_t*>(lowmem::Alloc(4, "image count", 0));
    Pdev()->pulPrimarySurfaceCount = imageCount;
    struct Row {
        const char* what;
        uint32_t op, client, imageValue, count;
    };
    constexpr Row kRows[] = {
        {"one client, image count 3", 0, 0x101, 3, 3},
        {"one client, image count 0", 2, 0, 0, 1},
        {"two clients", 0, 0x102, 3, 2},
    };
    uint32_t count = 0;
    for (const Row& r : kRows) {
        *imageCount = r.imageValue;
        EXPECT_EQ(Op(client_, r.op, r.client, 0, 0, &count), 1u) << r.what;
        EXPECT_EQ(count, r.count) << r.what;
    }
    Pdev()->pulPrimarySurfaceCount = nullptr;
    lowmem::Free(imageCount);
}

TEST_F(SwapClients, AProcessThatEndsLeavesNoClient) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    platform::testing::TestProcess dying{"C:\\apps\\dying.exe"};
    EXPECT_EQ(Op(client_, 0, 0x201), 1u);
    EXPECT_EQ(Op(dying, 0, 0x301), 1u);
    EXPECT_EQ(Op(dying, 0, 0x302), 1u);
    EXPECT_EQ(ServerCount(), 3u);
    dying.end();
    EXPECT_EQ(Pdev()->cSwapClients, 1u);
    EXPECT_EQ(ServerCount(), 1u);
    ASSERT_NE(Pdev()->pSwapClients, nullptr);
    EXPECT_EQ(Pdev()->pSwapClients->clientId, 0x201u);
    EXPECT_EQ(Pdev()->pSwapClients->next, nullptr);
}

// A second page that is not a block of the caller's own heaps gets no
// shadow surface; the handles are still kept, and a second client drops them.
TEST_F(SwapClients, AForeignSecondPageGetsNoShadow) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    EXPECT_EQ(Op(client_, 0, 0x401), 1u);
    EXPECT_EQ(Op(client_, 3, 0x401, 0x12345678, 0x9), 1u);
    EXPECT_EQ(Pdev()->psoSwapShadow, nullptr);
    EXPECT_EQ(Pdev()->ulShadowHandle, 0x12345678u);
    EXPECT_EQ(Op(client_, 0, 0x402), 1u);
    EXPECT_EQ(Pdev()->ulShadowHandle, 0u);
    EXPECT_EQ(Pdev()->ulShadowHeap, 0u);
    EXPECT_EQ(Op(client_, 3, 0x401, 0, 0x9), 1u) << "a zero block handle changes nothing";
    EXPECT_EQ(Pdev()->ulShadowHeap, 0u);
}


// The shadow surface: over the sole client's own desktop-sized second page;
// a second client or operation 4 removes it.
TEST_F(SwapClients, ShadowSurfaceOverTheSoleClientsPage) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    const PDEV* pdev = Pdev();
    uint32_t heap = 0, otherHeap = 0;
    rqm::RqmMemBlock* page = BlockOf(client_, pdev->cxScreen, pdev->cyScreen, &heap);
    ASSERT_NE(page, nullptr);
    platform::testing::TestProcess other{"C:\\apps\\other.exe"};
    rqm::RqmMemBlock* foreign = BlockOf(other, pdev->cxScreen, pdev->cyScreen, &otherHeap);
    ASSERT_NE(foreign, nullptr);
    uint32_t small = 0;
    rqm::RqmMemBlock* tooSmall = BlockOf(client_, 64, 64, &small);
    ASSERT_NE(tooSmall, nullptr);

    ASSERT_EQ(Op(client_, 0, 0x501), 1u);
    EXPECT_EQ(Op(client_, 3, 0x501, PtrToUlong32(foreign), otherHeap), 1u);
    EXPECT_EQ(pdev->psoSwapShadow, nullptr) << "another process's page";
    EXPECT_EQ(Op(client_, 3, 0x501, PtrToUlong32(tooSmall), small), 1u);
    EXPECT_EQ(pdev->psoSwapShadow, nullptr) << "a page smaller than the desktop";

    ASSERT_EQ(Op(client_, 3, 0x501, PtrToUlong32(page), heap), 1u);
    ASSERT_NE(pdev->psoSwapShadow, nullptr);
    EXPECT_EQ(pdev->psoSwapShadow->pvScan0, page->cpu);
    EXPECT_EQ(pdev->psoSwapShadow->lDelta, static_cast<int32_t>(page->pitch));
    EXPECT_EQ(pdev->psoSwapShadow->dhsurf, pdev->primary);
    EXPECT_EQ(pdev->ulShadowOffset, page->gpu);

    ASSERT_EQ(Op(client_, 0, 0x502), 1u);
    EXPECT_EQ(pdev->psoSwapShadow, nullptr) << "a second client";
    ASSERT_EQ(Op(client_, 1, 0x502), 1u);
    ASSERT_EQ(Op(client_, 3, 0x501, PtrToUlong32(page), heap), 1u);
    ASSERT_NE(pdev->psoSwapShadow, nullptr);
    ASSERT_EQ(Op(client_, 4, 0x501), 1u);
    EXPECT_EQ(pdev->psoSwapShadow, nullptr);
    EXPECT_EQ(pdev->ulShadowHeap, 0u);
}

// While the sole swap client flips pages, a drawing on the primary that its
// window does not wholly cover is drawn on the second page first, with the
// engine's surface base moved to the page and back; one inside is not.
TEST_F(SwapClients, DrawingOutsideTheWindowAlsoReachesTheSecondPage) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    PDEV* pdev = Pdev();
    uint32_t heap = 0;
    rqm::RqmMemBlock* page = BlockOf(client_, pdev->cxScreen, pdev->cyScreen, &heap);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(Op(client_, 0, 0x701), 1u);
    ASSERT_EQ(Op(client_, 3, 0x701, PtrToUlong32(page), heap), 1u);
    ASSERT_NE(pdev->psoSwapShadow, nullptr);
    pdev->pSwapClients->rects[0] = {0, 0, 640, 480};
    pdev->pSwapClients->rectCount = 1;

    const auto* primary = static_cast<const OffscreenBlock*>(pdev->primary->storage);
    // Pages tiled as the primary is: ((pitch & 0x3FC0) << 16) | (offset >> 10),
    // bit 30 when macro-tiled. The CPU sees the primary's rows (a surface
    // register shows it linear), the page's bytes as they lie.
    const bool macro = primary->flags & kObMacroTiled;
    const uint32_t tiling = macro ? 0x40000000 : 0;
    const uint32_t pageWord = ((page->pitch & 0x3FC0) << 16) | (page->gpu >> 10) | tiling;
    const uint32_t primaryWord = ((primary->pitch & 0x3FC0) << 16) | (primary->gpu >> 10) | tiling;
    auto pixel = [](const void* base, uint32_t pitch, int x, int y) {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(base) + size_t(y) * pitch + 4 * size_t(x), 4);
        return v;
    };
    auto pagePixel = [&](int x, int y) {
        if (!macro) return pixel(page->cpu, page->pitch, x, y);
        uint32_t v;
        std::memcpy(&v,
                    static_cast<const uint8_t*>(page->cpu) +
                        platform::board::TiledOffset(platform::board::TileLayout::Macro, page->pitch, 4 * x, y),
                    4);
        return v;
    };
    SURFOBJ* screen = EngLockSurface(eng::Display(0)->surface);
    EngUnlockSurface(screen);
    BRUSHOBJ* brush = eng::CreateSolidBrush(0x00336699);
    CLIPOBJ* clip = EngCreateClip();
    auto* cp = platform::board::CurrentCommandProcessor();
    auto blit = reinterpret_cast<PFN_DrvBitBlt>(eng::Hook(INDEX_DrvBitBlt));

    struct Case {
        const char* what;
        RECTL rect;
        std::vector<RECTL> clip;  // empty: none
        bool mirrored;
    };
    const Case kCases[] = {
        {"inside the window", {100, 100, 200, 200}, {}, false},
        {"across its edge", {600, 400, 700, 500}, {}, true},
        {"clip rectangles all inside", {100, 100, 400, 400}, {{100, 100, 200, 200}, {300, 300, 400, 400}}, false},
        {"a clip rectangle partly outside", {100, 100, 700, 200}, {{100, 100, 200, 200}, {620, 100, 700, 200}},
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(cp->waitIdle());
        std::memset(page->cpu, 0, size_t(page->pitch) * pdev->cyScreen);
        cp->clearLog();
        if (!c.clip.empty()) eng::SetClipRects(clip, c.clip);
        RECTL r = c.rect;
        POINTL origin{0, 0};
        EXPECT_TRUE(blit(screen, nullptr, nullptr, c.clip.empty() ? nullptr : clip, nullptr, &r, nullptr, nullptr,
                         brush, &origin, 0xF0F0));
        ASSERT_TRUE(cp->waitIdle());
        const RECTL drawn = c.clip.empty() ? c.rect : c.clip.back();
        const int x = drawn.right - 1, y = drawn.bottom - 1;
        EXPECT_EQ(pixel(primary->cpu, primary->pitch, x, y) & 0xFFFFFF, 0x336699u);
        EXPECT_EQ(pagePixel(x, y) & 0xFFFFFF, c.mirrored ? 0x336699u : 0u);
        std::vector<uint32_t> bases;
        for (const auto& p : cp->packets())
            if (p.header == 0x5B8 && p.words.size() == 1) bases.push_back(p.words[0]);
        const std::vector<uint32_t> moved = {pageWord, primaryWord};
        EXPECT_EQ(bases, c.mirrored ? moved : std::vector<uint32_t>());
        EXPECT_EQ(r.left, c.rect.left) << "the caller's rectangle is kept";
    }
    EXPECT_EQ(pdev->psoSwapShadow->pvScan0, page->cpu);
    EXPECT_EQ(primary->gpu, static_cast<uint32_t>(primaryWord & 0x3FFFFF) << 10) << "the primary block is restored";
    EngDeleteClip(clip);
    eng::DeleteBrush(brush);
}

// The last swap client leaving while the display shows another page than
// the primary gives the display back: through the queue, after the engine is
// idle, the base written three times. Nothing is written while a client
// remains or when the display already shows the primary.
TEST_F(SwapClients, TheLastClientLeavingShowsThePrimaryAgain) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    PDEV* pdev = Pdev();
    auto* board = platform::board::CurrentBoard();
    auto* cp = platform::board::CurrentCommandProcessor();
    const uint32_t kDisplayBase = 0x224 / 4;
    const uint32_t primary = board->peekRegister(kDisplayBase);
    ASSERT_EQ(pdev->ulPrimaryDisplayOffset, primary) << "the mode set's display base";
    ASSERT_NE(primary, 0u);
    // The single-register writes from the first base-update request on
    // (the queue's own waits before it are not the restore's).
    auto baseWrites = [&] {
        EXPECT_TRUE(cp->waitIdle());
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& p : cp->packets())
            if (p.header >> 30 == 0 && p.words.size() == 1 && (p.header == 0xC97 || !out.empty()))
                out.push_back({p.header, p.words[0]});
        return out;
    };
    const std::vector<std::pair<uint32_t, uint32_t>> restore = {
        {0xC97, 3}, {0x5C8, 0x30000}, {kDisplayBase, primary}, {kDisplayBase, primary}, {kDisplayBase, primary},
        {0x5C8, 1}};

    ASSERT_EQ(Op(client_, 0, 0x801), 1u);
    ASSERT_EQ(Op(client_, 0, 0x802), 1u);
    board->pokeRegister(kDisplayBase, primary + 0x100000);  // a page flip
    cp->clearLog();
    ASSERT_EQ(Op(client_, 1, 0x801), 1u);
    EXPECT_TRUE(baseWrites().empty()) << "a client remains";
    ASSERT_EQ(Op(client_, 1, 0x802), 1u);
    auto written = baseWrites();
    written.resize(std::min(written.size(), restore.size()));
    EXPECT_EQ(written, restore);
    EXPECT_EQ(board->peekRegister(kDisplayBase), primary);

    ASSERT_EQ(Op(client_, 0, 0x803), 1u);
    cp->clearLog();
    ASSERT_EQ(Op(client_, 1, 0x803), 1u);
    EXPECT_TRUE(baseWrites().empty()) << "the display shows the primary";
}

// A client reads the swap-client count as the fast-swap state of its
// submission's reply (QsRequest offset 56).
TEST_F(SwapClients, SubmissionsReportTheCount) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t version = kQsInterfaceVersion, context = 0;
    ASSERT_EQ(static_cast<uint32_t>(Private(kQsVersionCheck, {version}, nullptr, 0)), 0x7FFFFFFFu);
    ASSERT_EQ(static_cast<uint32_t>(Private(kQsCreateContext, {0}, &context, 4)), 0x7FFFFFFFu);
    auto submit = [&] {
        QsRequest r{};
        r.size = sizeof r;
        r.context = context;
        r.bytes = 4096;
        uint32_t head[4] = {16 + 64, kQsAllocBuffer, 0, 0};
        std::vector<uint8_t> in(16 + 64);
        std::memcpy(in.data(), head, 16);
        std::memcpy(in.data() + 16, &r, 64);
        EXPECT_EQ(static_cast<uint32_t>(Escape(kEscPrivate, in.data(), 80, &r, 64)), 0x7FFFFFFFu);
        auto* words = Ulong32ToPtr<uint32_t>(r.address);
        for (int i = 0; i < 4; ++i) words[i] = 0x80000000;
        r.buffer = r.newBuffer;
        r.bytes = 16;
        r.fastSwapState = 0xEE;
        head[1] = kQsSubmitBuffer;
        std::memcpy(in.data(), head, 16);
        std::memcpy(in.data() + 16, &r, 64);
        EXPECT_EQ(static_cast<uint32_t>(Escape(kEscPrivate, in.data(), 80, &r, 64)), 0x7FFFFFFFu);
        return r.fastSwapState;
    };
    EXPECT_EQ(submit(), 0u);
    ASSERT_EQ(Op(client_, 0, 0x601), 1u);
    EXPECT_EQ(submit(), 1u);
    ASSERT_EQ(Op(client_, 0, 0x602), 1u);
    EXPECT_EQ(submit(), 2u);
    ASSERT_EQ(Op(client_, 1, 0x601), 1u);
    EXPECT_EQ(submit(), 1u);
}

// A display that goes away takes its swap clients and shadow with it; the
// clients' process ending later touches nothing of the old PDEV.
TEST_F(SwapClients, DisablingTheDisplayEndsItsClients) {
    ASSERT_NO_FATAL_FAILURE(BringUp());
    uint32_t heap = 0;
    rqm::RqmMemBlock* page = BlockOf(client_, Pdev()->cxScreen, Pdev()->cyScreen, &heap);
    ASSERT_NE(page, nullptr);
    platform::testing::TestProcess owner{"C:\\apps\\owner.exe"};
    ASSERT_EQ(Op(owner, 0, 0x701), 1u);
    ASSERT_EQ(Op(client_, 0, 0x702), 1u);
    ASSERT_EQ(Op(client_, 1, 0x702), 1u);
    ASSERT_EQ(Op(client_, 3, 0x701, PtrToUlong32(page), heap), 1u) << "named by the sole client's process";
    ASSERT_NE(Pdev()->psoSwapShadow, nullptr);
    char shadow[64], client[64];
    std::snprintf(shadow, sizeof shadow, "EngDeleteSurface(0x%X) = 1", Pdev()->psoSwapShadow->hsurf);
    std::snprintf(client, sizeof client, "EngDeleteDriverObj(0x%X, callBack=1) = 1", Pdev()->pSwapClients->driverObj);
    eng::ClearCallLog();
    eng::DisableDisplay(0);
    EXPECT_TRUE(eng::CallLogHas(shadow)) << LogText();
    EXPECT_TRUE(eng::CallLogHas(client)) << LogText();
    owner.end();
}

}  // namespace
}  // namespace hlxq::testing
