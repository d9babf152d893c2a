// The DirectX transport on the simulated board: each operation's answers and
// refusals, the capture interrupt clients, the flips, and transfers from a
// captured field in video memory into a capture driver's pages through the
// board's DMA engine, with the ten-line limit, the field wait, cancellation
// and a mode change in the middle.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "miniport/avlib/tests/avlib_fixture.h"
#include "platform/board/capture_engine.h"
#include "platform/board/dma_engine.h"
#include "platform/core/lowmem.h"

namespace avlib_testing {
namespace {

using namespace avlib;
namespace pb = platform::board;

constexpr uint32_t kOk = 0;
// Page size used for alignment. Pages rounds its base to it, and several tests multiply list
// offsets by it so that lists start on page boundaries.
constexpr uint32_t kPage = 4096;
// Enable register of the second interrupt bank. The client tests mask it with 0x3F because the
// capture events 0x100 to 0x2000 are bits 0 to 5: event 0x100 shifted left by n shows here as bit
// n.
constexpr uint32_t kEnable1 = 0x908;

// Slots of the transport's operation table.
enum Slot : uint32_t {
    // The order matters, not just the names: Op uses these values as indexes into dx_.operations,
    // so a name inserted in the middle would send the later ones to a different operation.
    kGetIrqInfo, kEnableIrq, kSkipNextField, kBobNextField, kSetState, kLock, kFlipOverlay, kFlipVideoPort,
    kGetPolarity, kGetCurrentAutoflip, kGetPreviousAutoflip, kTransfer, kGetTransferStatus
};

// The DirectX client's callback: the flags it found, one entry per call.
std::vector<uint32_t> g_dxCalls;
// A plain function with no fixture to reach, so the record goes into a global that SetUp clears.
// The flags are zeroed after they are copied; the tests compare g_dxCalls with exact lists, and a
// bit left in the record could turn up again in a later entry.
void DxCallback(DxIrqData* data) {
    g_dxCalls.push_back(data->flags);
    data->flags = 0;
}

// Gives the library's interrupt routine the one-pointer signature that
// VideoPortSynchronizeExecution calls, so Interrupt can run it at device level.
BOOLEAN RunIsr(PVOID context) { return AVLibServiceInterrupt(static_cast<AVLibContext*>(context)); }

// System memory the engine can reach (page aligned, below 4 GiB), with an MDL over a part of it.
struct Pages {
    // Takes one page more than asked for, so that rounding the start up still leaves count whole
    // pages behind base. An allocation at 0x12345010 gives base 0x12346000; one that is already
    // aligned keeps its address and leaves the extra page unused.
    explicit Pages(uint32_t count) : bytes(count * kPage) {
        raw = static_cast<uint8_t*>(lowmem::Alloc((count + 1) * kPage, "test:dx"));
        base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + kPage - 1) & ~uintptr_t{kPage - 1});
        // Zeroes are what the tests later look for in gaps and after the last line, as proof that
        // the engine wrote nothing there.
        std::memset(base, 0, bytes);
    }
    // The lists go before the memory they describe, and Free takes raw because base may have been
    // rounded up. A Pages object must outlive the transfers that use it, which is why the tests
    // drain the board before one leaves scope.
    ~Pages() {
        for (PMDL m : lists) IoFreeMdl(m);
        lowmem::Free(raw);
    }
    // The returned list stays owned by this object, so callers must not free it. The offset lets
    // several transfers use separate parts of one allocation; the caller keeps offset plus length
    // within bytes.
    PMDL List(uint32_t length, uint32_t offset = 0) {
        lists.push_back(IoAllocateMdl(base + offset, length, FALSE, FALSE, nullptr));
        return lists.back();
    }
    uint32_t bytes;
    uint8_t* raw;
    uint8_t* base;
    std::vector<PMDL> lists;
};

// Fixture that plays both the capture driver and the board. StartDx has to come first, because dx_
// holds no operations until the interface query fills it. After that Op and its wrappers make the
// driver's calls, while Interrupt, Finish and Field bring on the hardware's side of the exchange.
class DxTest : public AvlibTest {
protected:
    void SetUp() override {
        AvlibTest::SetUp();
        // The record is a global and outlives the fixture object, so calls from an earlier test
        // would otherwise be counted in this one.
        g_dxCalls.clear();
    }
    void TearDown() override {
        if (tables_) lowmem::Free(tables_);
        if (lists_) lowmem::Free(lists_);
        AvlibTest::TearDown();
    }
    // The library on the loaded adapter with the board's video memory,
    // system areas the engine can reach and its own interrupt and DMA
    // engines; the transport's table as a capture driver gets it.
    AVLibContext* StartDx(uint32_t featureWord = 0) {
        Load();
        tables_ = static_cast<uint8_t*>(lowmem::Alloc(kAvDescriptorAreaBytes, "test:dx-tables"));
        lists_ = static_cast<uint8_t*>(lowmem::Alloc(kAvPhysicalListAreaBytes, "test:dx-lists"));
        StartOnAreas(featureWord, tables_, lists_);
        GUID guid = kDxapiInterfaceGuid;
        QueryInterfaceRecord q{&guid, kDxapiInterfaceSize, kDxapiInterfaceVersion, &dx_, nullptr};
        // An EXPECT and not an ASSERT: the fatal form returns without a value and does not compile
        // in a function that returns a pointer.
        EXPECT_EQ(AVLibQueryInterface(ctx_.get(), &q), kAvOk);
        return ctx_.get();
    }
    // Supplies the context that came with the table. The test of foreign extensions has to go
    // around this helper and call dx_.operations itself.
    uint32_t Op(Slot slot, void* in, void* out) { return dx_.operations[slot](dx_.context, in, out); }
    // The capture port as the private request sets it.
    void Port(uint32_t flags, uint32_t videoCount, uint32_t vbiCount, uint32_t start) {
        AvCapturePort& p = ctx_->capture.port;
        p.flags = flags;
        p.videoCount = videoCount;
        p.vbiCount = vbiCount;
        p.start = start;
        // The last buffer counts as current, so three buffers start at index 2. A count of zero
        // wraps to 0xFFFFFFFF in unsigned arithmetic.
        p.currentVideo = videoCount - 1;
        p.currentVbi = vbiCount - 1;
        // Comes after the fields are stored, so the library registers its clients from the
        // complete new port and not from a mixture of old and new values.
        AvCapturePortChanged(ctx_.get());
    }
    // The argument is the whole wanted set, not an addition to the current one: passing 0 drops
    // the clients registered before. The record handed over is a fixture member, so it is still
    // there when a later interrupt calls DxCallback, while the request itself lives only for this
    // call.
    uint32_t EnableIrq(uint32_t sources) {
        DxEnableIrqIn in{sources, 0, &DxCallback, &irqData_};
        return Op(kEnableIrq, &in, nullptr);
    }
    // The interrupt routine at device level when the board raises its line,
    // then the DPCs it queued.
    void Interrupt() {
        if (board_->interruptPending()) VideoPortSynchronizeExecution(Extension(), 1, &RunIsr, ctx_.get());
        // Runs even if the line was low, so a DPC queued by an earlier step is delivered here as
        // well.
        platform::vport::RunDpcs();
    }
    // The board runs what the engine has; its completion interrupt follows.
    void Finish() {
        board_->advance(20000);
        Interrupt();
    }
    // A field for capture event `event` lands in video memory (capture running).
    void Field(uint32_t event, bool field, bool polarity = false) {
        // Sets the capture bit and keeps the others. Without it CaptureField returns false, as the
        // mode change test shows for parked capture.
        Poke(0x950, Reg(0x950) | 0x10);
        // No pixel data is given, so the event arrives while video memory keeps what StartCapture
        // put there. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(pb::CaptureField(*board_, event, field, polarity, nullptr, 0));
        Interrupt();
    }
    uint32_t Physical(uint32_t offset) {
        // The simulated board's video memory is addressed by its host pointer, cut to the 32 bits
        // that registers and descriptors hold. The result is the real address only while the
        // buffer lies below 4 GiB.
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(board_->frameBuffer()) + offset);
    }
    static DxSurface Surface(uint32_t offset, uint32_t widthPixels, uint32_t height, int32_t pitch, uint32_t bpp = 16) {
        // Fields that are not set here stay zero, which makes this an ordinary surface on video
        // port 0. Tests that need a VBI surface or overlay flags add them afterwards.
        DxSurface s{};
        s.surfaceOffset = offset;
        s.width = widthPixels;
        s.height = height;
        s.pitch = pitch;
        s.bitCount = bpp;
        return s;
    }
    // Both line numbers are inclusive: 0 and 9 ask for ten lines. The status is returned, and the
    // polarity is copied out whether or not the transfer was accepted.
    uint32_t Transfer(DxSurface* s, uint32_t first, uint32_t last, uint32_t id, PMDL list, uint32_t* polarity = nullptr,
                      uint32_t flags = 0) {
        DxTransferIn in{s, first, last, id, flags, list};
        // Preset to a value that is no polarity, so an answer the transport did not write stands
        // out in a comparison.
        DxTransferOut out{0xEEEEEEEEu};
        const uint32_t st = Op(kTransfer, &in, &out);
        if (polarity) *polarity = out.bufferPolarity;
        return st;
    }
    uint32_t Cancel(uint32_t id) {
        // A cancel is a transfer call with the cancel flag, found by its id alone, so neither
        // surface nor list is given.
        DxTransferIn in{nullptr, 0, 0, id, kDxTransferCancel, nullptr};
        DxTransferOut out{};
        return Op(kTransfer, &in, &out);
    }
    // Every transfer id reported done, in order.
    std::vector<uint32_t> Reported() {
        std::vector<uint32_t> ids;
        // A successful read consumes the entry it returns, so the loop ends when nothing finished
        // is left and a second call lists only later completions. Reading also frees the entry, so
        // the tests call this to make room as well as to check.
        DxTransferStatusOut out{};
        while (Op(kGetTransferStatus, nullptr, &out) == kOk) ids.push_back(out.transferId);
        return ids;
    }
    // Video memory with a pattern that names each byte's place.
    void Pattern(uint32_t offset, uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; ++i)
            board_->frameBuffer()[offset + i] = static_cast<uint8_t>(i * 7 + (i >> 9) * 13 + 1);
    }
    pb::DmaEngine& Engine() { return *board_->dmaEngine(); }

    DxapiInterface dx_{};
    DxIrqData irqData_{};
    uint8_t* tables_ = nullptr;
    uint8_t* lists_ = nullptr;
};

constexpr uint32_t kSurfaceOffset = 0x100000;
// 720 pixels at 16 bits are 1440 bytes, so 96 bytes of each 1536-byte pitch lie outside the
// picture. That gap lets the tests tell a packed destination from one that keeps the surface
// pitch.
constexpr uint32_t kWidth = 720, kLineBytes = 1440, kPitch = 1536, kHeight = 480;

// ---- operations without state ----

TEST_F(DxTest, EveryOperationRefusesAMissingRecordOrAForeignExtension) {
    StartDx();
    DxSurface s = Surface(kSurfaceOffset, kWidth, kHeight, kPitch);
    DxVideoPortData port{};
    uint8_t any[64] = {};
    DxSetStateIn setState{&s, &port};
    DxLockIn lock{&s};
    DxFlipOverlayIn overlay{&s, &s, 0};
    DxFlipVideoPortIn flip{&port, &s, &s, kDxFlipVideo};
    DxVideoPortIn videoPort{&port};
    DxTransferIn transfer{&s, 0, 0, 1, 0, nullptr};
    // needsIn and needsOut say which record the operation insists on. Where one is false, that
    // null pointer is not tried.
    struct Case {
        Slot slot;
        void* in;
        bool needsIn, needsOut;
    };
    const Case cases[] = {
        {kGetIrqInfo, any, false, true},         {kEnableIrq, any, true, false},
        {kSkipNextField, any, true, false},      {kBobNextField, any, true, false},
        {kSetState, &setState, true, true},      {kLock, &lock, true, true},
        {kFlipOverlay, &overlay, true, false},   {kFlipVideoPort, &flip, true, false},
        {kGetPolarity, &videoPort, true, true},  {kGetCurrentAutoflip, &videoPort, true, true},
        {kGetPreviousAutoflip, &videoPort, true, true}, {kTransfer, &transfer, true, true},
        {kGetTransferStatus, any, false, true},
    };
    // Set after the input records were built, which works because they hold a pointer to s. With
    // flags of zero kSetState fails anyway, as the state cases in the next test show, and the null
    // record would not be what caused the refusal.
    s.overlayFlags = kDxOverlayAutoflipKnown;
    // Only its address is used. It is no context, so an operation has to turn it down before it
    // reads a context's fields through it.
    int stranger = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        uint8_t out[64] = {};
        // Calls the table directly, since Op would pass the right context.
        EXPECT_EQ(dx_.operations[c.slot](nullptr, c.in, out), kDxFailure) << "no extension";
        EXPECT_EQ(dx_.operations[c.slot](&stranger, c.in, out), kDxFailure) << "another adapter's extension";
        if (c.needsIn) {
            EXPECT_EQ(Op(c.slot, nullptr, out), kDxFailure);
        }
        if (c.needsOut) {
            EXPECT_EQ(Op(c.slot, c.in, nullptr), kDxFailure);
        }
    }
}

// Covers the operations that need no running capture: the skip and bob requests are simply
// accepted, a lock hands back the surface's own lockPointer, and kSetState answers from the
// overlay flags.
TEST_F(DxTest, SimpleOperationsAnswerFromTheirRecords) {
    StartDx();
    DxGetIrqInfoOut info{0};
    EXPECT_EQ(Op(kGetIrqInfo, nullptr, &info), kOk);
    EXPECT_EQ(info.flags, 1u);
    DxVideoPortData port{};
    DxSkipNextFieldIn skip{&port, 0};
    DxBobNextFieldIn bob{&port};
    EXPECT_EQ(Op(kSkipNextField, &skip, nullptr), kOk);
    EXPECT_EQ(Op(kBobNextField, &bob, nullptr), kOk);

    DxSurface s = Surface(kSurfaceOffset, kWidth, kHeight, kPitch);
    int pixels = 0;
    s.lockPointer = &pixels;
    DxLockIn lock{&s};
    DxLockOut locked{nullptr};
    EXPECT_EQ(Op(kLock, &lock, &locked), kOk);
    EXPECT_EQ(locked.surfacePointer, &pixels);

    struct StateCase {
        uint32_t overlayFlags, result, softwareAutoflip;
    };
    // Bit 0x200000 decides whether there is an answer at all, and bit 0x100000 is the answer. So
    // 0x300000 gives 1 and 0x200000 gives 0, while 0x100000 alone is refused and leaves the preset
    // 0xEE in the output.
    constexpr StateCase kStates[] = {
        {0x300000, kOk, 1},
        {0x200000, kOk, 0},
        {0x100000, kDxFailure, 0xEEu},
        {0, kDxFailure, 0xEEu},
    };
    for (const StateCase& c : kStates) {
        SCOPED_TRACE(c.overlayFlags);
        s.overlayFlags = c.overlayFlags;
        DxSetStateIn in{&s, &port};
        DxSetStateOut out{0xEEu, 0, 0};
        EXPECT_EQ(Op(kSetState, &in, &out), c.result);
        EXPECT_EQ(out.softwareAutoflip, c.softwareAutoflip);
    }
}

TEST_F(DxTest, PolarityFollowsTheFieldStatusOnPortZeroOnly) {
    StartDx();
    DxVideoPortData port{};
    DxVideoPortIn in{&port};
    DxPolarityOut out{};
    // The polarity comes from the status register at the time of the call: 0x20 reads as 0 and,
    // further down, 0x10 as 1.
    Poke(0x970, 0x20);
    EXPECT_EQ(Op(kGetPolarity, &in, &out), kOk);
    EXPECT_EQ(out.polarity, 0u);
    Poke(0x970, 0x10);
    EXPECT_EQ(Op(kGetPolarity, &in, &out), kOk);
    EXPECT_EQ(out.polarity, 1u);
    port.id = 1;
    // 7 is neither polarity, so finding it again after three refusals shows that a refused call
    // leaves the output record alone.
    out.polarity = 7;
    EXPECT_EQ(Op(kGetPolarity, &in, &out), kDxFailure);
    EXPECT_EQ(Op(kGetCurrentAutoflip, &in, &out), kDxFailure);
    EXPECT_EQ(Op(kGetPreviousAutoflip, &in, &out), kDxFailure);
    EXPECT_EQ(out.polarity, 7u);
}

// Autoflip positions: the index after the current one, wrapping at the
// count while the count is small enough; an index of none is not reported.
TEST_F(DxTest, AutoflipPositionsWrapAtSmallCountsAndSkipMissingIndexes) {
    StartDx();
    constexpr uint32_t kNone = kAvNoIndex, kUntouched = 0xAAAAAAAAu;
    // The input half is the port's state, the output half what kGetCurrentAutoflip should return.
    // kUntouched there means the operation must not write that field.
    struct Case {
        const char* name;
        uint32_t videoCount, vbiCount, currentVideo, currentVbi;
        uint32_t nextVideo, nextVbi;
    };
    // How far VBI wraps depends on video. With three video buffers, index 1 of 2 goes to 0 but
    // index 2 of 3 goes on to 3; with no video buffers, index 3 of 4 goes to 0. Video index 2 of 3
    // wraps, while index 5 of 6 goes on to 6.
    constexpr Case kCases[] = {
        {"3 buffers, index 2 wraps", 3, 0, 2, kNone, 0, kUntouched},
        {"3 buffers, index 1", 3, 0, 1, kNone, 2, kUntouched},
        {"6 buffers do not wrap", 6, 0, 5, kNone, 6, kUntouched},
        {"VBI wraps at 2 beside video", 3, 2, 0, 1, 1, 0},
        {"VBI count 3 beside video does not wrap", 3, 3, 0, 2, 1, 3},
        {"VBI count 4 alone wraps", 0, 4, kNone, 3, kUntouched, 0},
        {"nothing current", 0, 0, kNone, kNone, kUntouched, kUntouched},
    };
    DxVideoPortData port{};
    DxVideoPortIn in{&port};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Written straight into the port, since the Port helper would derive the current indexes
        // from the counts and these cases need free combinations.
        AvCapturePort& p = ctx_->capture.port;
        p.videoCount = c.videoCount;
        p.vbiCount = c.vbiCount;
        p.currentVideo = c.currentVideo;
        p.currentVbi = c.currentVbi;
        DxAutoflipOut next{kUntouched, kUntouched}, previous{kUntouched, kUntouched};
        EXPECT_EQ(Op(kGetCurrentAutoflip, &in, &next), kOk);
        EXPECT_EQ(next.videoIndex, c.nextVideo);
        EXPECT_EQ(next.vbiIndex, c.nextVbi);
        EXPECT_EQ(Op(kGetPreviousAutoflip, &in, &previous), kOk);
        // Despite its name the previous position is the port's current index, unchanged. When
        // there is none, the preset stays.
        EXPECT_EQ(previous.videoIndex, c.currentVideo == kNone ? kUntouched : c.currentVideo);
        EXPECT_EQ(previous.vbiIndex, c.currentVbi == kNone ? kUntouched : c.currentVbi);
    }
}

// ---- flips ----

TEST_F(DxTest, OverlayFlipReplacesTheBufferHoldingTheCurrentSurface) {
    StartDx();
    // expect lists the four buffer registers from 0x440 to 0x44C after the flip.
    struct Case {
        const char* name;
        uint32_t targetFlags;
        uint32_t currentOffset;
        uint32_t expect[4];
    };
    constexpr Case kCases[] = {
        {"third buffer", 0, 0x3000, {0x1000, 0x2000, 0x9000, 0x3000}},
        {"first match only", 0, 0x3000, {0x1000, 0x2000, 0x9000, 0x3000}},
        {"no buffer holds it", 0, 0x5000, {0x1000, 0x2000, 0x3000, 0x3000}},
        {"target flag bit 2", 0x4, 0x3000, {0x1000, 0x2000, 0x3000, 0x3000}},
        {"target flag bit 4", 0x10, 0x3000, {0x1000, 0x2000, 0x3000, 0x3000}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // 0x3000 stands in two registers on purpose: a flip that went on after its first match
        // would change the fourth register too.
        const uint32_t preset[4] = {0x1000, 0x2000, 0x3000, 0x3000};
        for (uint32_t i = 0; i < 4; ++i) Poke(0x440 + 4 * i, preset[i]);
        DxSurface current = Surface(0, 0, 0, 0), target = Surface(0, 0, 0, 0);
        // Both surfaces have a surfaceOffset of 0, so a match can come only from overlayOffset.
        current.overlayOffset = c.currentOffset;
        target.overlayOffset = 0x9000;
        target.overlayFlags = c.targetFlags;
        DxFlipOverlayIn in{&current, &target, 0};
        // Success is returned even when nothing is replaced, either because no register holds the
        // current surface or because the target has flag 0x4 or 0x10. The registers are the only
        // sign of what happened.
        EXPECT_EQ(Op(kFlipOverlay, &in, nullptr), kOk);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Reg(0x440 + 4 * i), c.expect[i]) << i;
    }
}

// The video-port flip: which register the current surface is found in, and
// what it receives with and without the software flip fix.
TEST_F(DxTest, VideoPortFlipWritesTheRegisterTheCurrentSurfaceHolds) {
    StartDx();
    constexpr uint32_t kOrigin = 0x40, kCurrent = 0x200000, kTarget = 0x300000;
    // The search compares a register with the surface offset plus the origin, while a write adds
    // the base of video memory. So the presets leave fb out and the expected values include it.
    const uint32_t fb = Physical(0);
    // 0x920, 0x924, 0x928, 0x92C, 0x93C, 0x940 before the flip.
    const uint32_t preset[6] = {0x11, kCurrent + kOrigin, kCurrent + kOrigin, 0x44, 0x55, kCurrent + kOrigin};
    constexpr uint32_t kRegs[6] = {0x920, 0x924, 0x928, 0x92C, 0x93C, 0x940};
    enum : uint32_t { kSame = 0xFFFFFFFFu };
    struct Case {
        const char* name;
        uint32_t portFlags, field, flags, vbiHeight;
        uint32_t result;
        uint32_t expect[6];  // kSame: unchanged; else the value
    };
    // t is the target and c the current surface as registers receive them. A plain flip writes t;
    // with the flip fix, bit 0x1000 of the port flags, the pair is written from c.
    const uint32_t t = kTarget + kOrigin + fb, c = kCurrent + kOrigin + fb;
    // Without pair flags the register holding the current surface is replaced, and 0x928 wins over
    // 0x924 when both hold it. With 0x200000 or 0x400000 the field picks the register whatever it
    // holds. The fix keeps a video pair's distance: 0x920 held 0x11 and 0x928 held 0x200040, so
    // 0x928 gets c plus 0x20002F. A VBI pair lies vbiHeight lines apart, here 240 * 1536 bytes;
    // 241 lines exceed half of the 480-line surface and are refused.
    const Case kCases[] = {
        {"first holder in 0x920, 0x928, 0x924 order", 0, 0, kDxFlipVideo, 0, kOk, {kSame, kSame, t, kSame, kSame, kSame}},
        {"video pairs, field set", 0x200000, 1, kDxFlipVideo, 0, kOk, {t, kSame, kSame, kSame, kSame, kSame}},
        {"video pairs, field none", 0x200000, 0, kDxFlipVideo, 0, kOk, {kSame, kSame, t, kSame, kSame, kSame}},
        {"VBI holder", 0, 0, kDxFlipVbi, 0, kOk, {kSame, kSame, kSame, kSame, kSame, t}},
        {"VBI pairs, field set", 0x400000, 1, kDxFlipVbi, 0, kOk, {kSame, kSame, kSame, kSame, t, kSame}},
        {"fix, video pairs", 0x201000, 1, kDxFlipVideo, 0, kOk,
         {c, kSame, c + (kCurrent + kOrigin - 0x11), kSame, kSame, kSame}},
        {"fix, VBI pairs", 0x401000, 1, kDxFlipVbi, 240, kOk, {kSame, kSame, kSame, kSame, c, c + 240 * kPitch}},
        {"fix, VBI taller than half the surface", 0x401000, 1, kDxFlipVbi, 241, kDxFailure,
         {kSame, kSame, kSame, kSame, kSame, kSame}},
        {"fix without the pair flag writes nothing", 0x1000, 0, kDxFlipVideo | kDxFlipVbi, 0, kOk,
         {kSame, kSame, kSame, kSame, kSame, kSame}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        for (uint32_t i = 0; i < 6; ++i) Poke(kRegs[i], preset[i]);
        ctx_->capture.port.flags = k.portFlags;
        ctx_->capture.port.currentField = k.field;
        // The third value is the origin added to the surface offset, the last one the VBI height
        // that the fix compares with half the surface.
        DxVideoPortData port{0, 0, kOrigin, 0, k.vbiHeight};
        DxSurface current = Surface(kCurrent, kWidth, kHeight, kPitch), target = Surface(kTarget, kWidth, kHeight, kPitch);
        DxFlipVideoPortIn in{&port, &current, &target, k.flags};
        EXPECT_EQ(Op(kFlipVideoPort, &in, nullptr), k.result);
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(Reg(kRegs[i]), k.expect[i] == kSame ? preset[i] : k.expect[i]) << std::hex << kRegs[i];
    }
}

TEST_F(DxTest, VideoPortFlipRefusesOtherPortsAndAddressesOutsideVideoMemory) {
    StartDx();
    ctx_->capture.port.flags = 0x201000;
    DxVideoPortData port{};
    DxSurface current = Surface(0x200000, kWidth, kHeight, kPitch), target = Surface(0x300000, kWidth, kHeight, kPitch);
    DxFlipVideoPortIn in{&port, &current, &target, kDxFlipVideo};
    port.id = 1;
    EXPECT_EQ(Op(kFlipVideoPort, &in, nullptr), kDxFailure);
    port.id = 0;
    // The first offset past the end of video memory, the smallest one that is out of range.
    target.surfaceOffset = ctx_->localMemorySize;
    // A known value, so that the check after the refusal can tell an untouched register from a
    // written one.
    Poke(0x920, 0x11);
    EXPECT_EQ(Op(kFlipVideoPort, &in, nullptr), kDxFailure);
    EXPECT_EQ(Reg(0x920), 0x11u) << "nothing written";
    // The option switches the fix off: the plain write of the target, translated or not.
    ctx_->options.disableSwFlipFix = 1;
    // With the fix off the video pair flag still applies, and a set field selects 0x920 as the
    // register to be written.
    ctx_->capture.port.currentField = 1;
    EXPECT_EQ(Op(kFlipVideoPort, &in, nullptr), kOk);
    EXPECT_EQ(Reg(0x920), static_cast<uint32_t>(ctx_->localMemorySize + Physical(0)));
}

// ---- interrupts ----

// The clients the transport keeps on the capture sources, as the second
// bank's enable bits show them (0x100-0x2000 are its bits 0-5).
TEST_F(DxTest, CaptureClientsFollowTheVideoPortVsyncAndThePort) {
    StartDx();
    struct Case {
        const char* name;
        uint32_t sources, portFlags, vbiCount, start;
        uint32_t enabled;  // bank 1 bits 0-5
    };
    // The low bit of each start byte stands for one buffer, so 0x10001 enables bits 0 and 2. Once
    // a buffer is started the VBI settings play no part. While stopped, one VBI buffer gives bit
    // 4, three give bits 4 and 5, four give none, and VBI pairs give bit 5 whatever the count.
    constexpr Case kCases[] = {
        {"video-port vsync off", kDxIrqDisplayVsync, 0, 2, 0x1010101, 0},
        {"started buffers 0 and 2", kDxIrqVideoPortVsync, 0, 2, 0x10001, 0x5},
        {"every buffer", kDxIrqVideoPortVsync, 0, 0, 0x1010101, 0xF},
        {"stopped, one VBI buffer", kDxIrqVideoPortVsync, 0, 1, 0, 0x10},
        {"stopped, three VBI buffers", kDxIrqVideoPortVsync, 0, 3, 0, 0x30},
        {"stopped, four VBI buffers", kDxIrqVideoPortVsync, 0, 4, 0, 0},
        {"stopped, VBI pairs", kDxIrqVideoPortVsync, 0x400000, 4, 0, 0x20},
        {"started, VBI pairs ignored", kDxIrqVideoPortVsync, 0x400000, 1, 0x100, 0x2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The video count is 3 in each case, yet 0x1010101 enables four bits: the start word
        // decides, not the count.
        Port(c.portFlags, 3, c.vbiCount, c.start);
        ASSERT_EQ(EnableIrq(c.sources), kOk);
        EXPECT_EQ(Reg(kEnable1) & 0x3F, c.enabled);
        // Dropping the clients between cases keeps one row's enable bits out of the next.
        ASSERT_EQ(EnableIrq(0), kOk);
        EXPECT_EQ(Reg(kEnable1) & 0x3F, 0u) << "every client gone with the vsync bit";
    }
}

TEST_F(DxTest, ACapturePortCommandReRegistersTheClientsWhileSourcesAreEnabled) {
    StartDx();
    const uint32_t caller = platform::CreateSimProcess("C:\\tools\\capture.exe");
    // The request carries the block's address in 32 bits, so the memory has to come from the low
    // range. It is reserved in the caller's name, to be read in that process.
    auto* block = static_cast<uint32_t*>(lowmem::Reserve(lowmem::kGranularity, lowmem::RegionKind::Private, "av", caller));
    lowmem::Commit(block, lowmem::kPageSize);
    auto send = [&](uint32_t start) {
        // Word 3 is the number of video buffers and word 7 the start bytes. A count of 3 is why
        // currentVideo reads 2 further down.
        const uint32_t words[8] = {0, 0, 0, 3, 0, 0, 0, start};
        std::memcpy(block, words, sizeof words);
        PrivateRequestBlock request{0x4B564CF0, sizeof words, PtrToUlong32(block), 0, 0};
        STATUS_BLOCK status{};
        VIDEO_REQUEST_PACKET packet{0x23212C, &status, &request, sizeof request, &request, sizeof request};
        // The library is called as the process that owns the block, for as long as this object
        // lives.
        platform::ScopedProcess as(caller);
        return AVLibPrivateRequest(ctx_.get(), 0x23212C, &packet);
    };
    ASSERT_EQ(send(0x100), 0);
    EXPECT_EQ(Reg(kEnable1) & 0x3F, 0u) << "no DirectX sources: no clients";
    ASSERT_EQ(EnableIrq(kDxIrqVideoPortVsync), kOk);
    EXPECT_EQ(Reg(kEnable1) & 0x3F, 0x2u);
    // No EnableIrq comes between this command and the check, so the move from bit 1 to bits 0 and
    // 3 is the command's own work.
    ASSERT_EQ(send(0x1000001), 0);
    EXPECT_EQ(Reg(kEnable1) & 0x3F, 0x9u) << "buffers 0 and 3";
    EXPECT_EQ(ctx_->capture.port.currentVideo, 2u);
    lowmem::Release(block);
    platform::EndSimProcess(caller);
}

// Enabling the same source twice must not count twice. If it did, the single EnableIrq(0) at the
// end would leave one reference behind and the enable bit set.
TEST_F(DxTest, DisplayVsyncHasOneClientAndTheCallbackGoesWithTheLastSource) {
    StartDx();
    ASSERT_EQ(EnableIrq(kDxIrqDisplayVsync), kOk);
    ASSERT_EQ(EnableIrq(kDxIrqDisplayVsync), kOk);
    EXPECT_EQ(Reg(0x40) & 0x1, 0x1u);
    EXPECT_EQ(ctx_->interrupts.sources[AvSourceIndex(0x1)].references, 1u) << "enabled twice, one client";
    board_->raiseStatus(0x1);
    Interrupt();
    EXPECT_EQ(g_dxCalls, (std::vector<uint32_t>{kDxIrqDisplayVsync}));
    // A source enabled with no callback to call is refused.
    DxEnableIrqIn noCallback{kDxIrqDisplayVsync, 0, nullptr, &irqData_};
    EXPECT_EQ(Op(kEnableIrq, &noCallback, nullptr), kDxFailure);
    ASSERT_EQ(EnableIrq(0), kOk);
    EXPECT_EQ(Reg(0x40) & 0x1, 0u);
    // The callback is forgotten together with the last source, so a later interrupt has no stale
    // pointer to call.
    EXPECT_EQ(ctx_->capture.dxCallback, nullptr);
    EXPECT_EQ(ctx_->interrupts.sources[AvSourceIndex(0x1)].references, 0u);
}

// A capture event moves the port's field and buffer indexes and tells the
// DirectX client with flag 0x4.
TEST_F(DxTest, CaptureEventsSetTheFieldAndTheIndexes) {
    StartDx();
    // The first half is the port and the event, the second the indexes and field the port should
    // hold once the interrupt was served.
    struct Case {
        const char* name;
        uint32_t portFlags, start, event, mode958, statusField;
        uint32_t field, video, vbi;
    };
    constexpr uint32_t kNone = kAvNoIndex, kAll = 0x1010101;
    // An odd buffer sets the field and an even one clears it, whatever the status says, unless
    // 0x958 holds 0x80; then the status decides. Flag 0x1000 or 0x2000 makes two buffers share one
    // video index, so buffer 2 gives 1 and buffer 1 gives 0. The VBI events of a stopped port
    // carry no video index.
    constexpr Case kCases[] = {
        {"buffer 1, single field", 0x10, kAll, 0x200, 0, 0, 1, 1, 1},
        {"buffer 1 with the flip fix", 0x1010, kAll, 0x200, 0, 0, 1, 0, 1},
        {"buffer 2, single field", 0x10, kAll, 0x400, 0, 1, 0, 2, 0},
        {"buffer 2 with a field mode", 0x2010, kAll, 0x400, 0, 1, 0, 1, 0},
        {"buffer 3, both fields", 0, kAll, 0x800, 0, 0, 1, kNone, 3},
        {"buffer 0 from the status when 0x958 says so", 0x10, kAll, 0x100, 0x80, 1, 1, 0, 0},
        {"second VBI field, single field", 0x10, 0, 0x2000, 0, 0, 1, kNone, 1},
        {"first VBI field from the status", 0x10, 0, 0x1000, 0x80, 0, 0, kNone, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Leaves currentVideo at 3, so a case that expects no index proves that the event cleared
        // it.
        Port(c.portFlags, 4, 2, c.start);
        ASSERT_EQ(EnableIrq(kDxIrqVideoPortVsync), kOk);
        Poke(0x958, c.mode958);
        // Cleared right before the event, so that the comparison below proves exactly one callback
        // for one event.
        g_dxCalls.clear();
        Field(c.event, c.statusField != 0);
        EXPECT_EQ(ctx_->capture.port.currentField, c.field);
        EXPECT_EQ(ctx_->capture.port.currentVideo, c.video);
        EXPECT_EQ(ctx_->capture.port.currentVbi, c.vbi);
        EXPECT_EQ(g_dxCalls, (std::vector<uint32_t>{kDxIrqVideoPortVsync}));
        ASSERT_EQ(EnableIrq(0), kOk);
    }
}

// ---- transfers ----

class DxTransfer : public DxTest {
protected:
    // The library with a started port (buffer 0's event) whose client has
    // video-port vsync on, and a captured field at the surface.
    void StartCapture(uint32_t portFlags = 0, uint32_t featureWord = 0) {
        StartDx(featureWord);
        // The start word 0x1 starts buffer 0 alone, whose event is 0x100. Tests that need buffer 1
        // as well call Port again with 0x101.
        Port(portFlags, 3, 0, 0x1);
        ASSERT_EQ(EnableIrq(kDxIrqVideoPortVsync), kOk);
        // Where the board writes buffer 0's field. The register takes a physical address, while
        // surface_ describes the same place by its offset.
        Poke(0x920, Physical(kSurfaceOffset));
        Poke(0x950, 0x10);
        field_.resize(uint64_t{kPitch} * kHeight);
        // The line term is needed: 1536 is a multiple of 256, so i * 7 alone would give the same
        // bytes in each line and a transfer from the wrong line would still compare equal. With
        // it, two lines differ unless they are a multiple of 256 apart.
        for (uint32_t i = 0; i < field_.size(); ++i) field_[i] = static_cast<uint8_t>(i * 7 + (i / kPitch) * 13 + 1);
        ASSERT_TRUE(pb::CaptureField(*board_, 0x100, false, false, field_.data(), static_cast<uint32_t>(field_.size())));
        Interrupt();
        // Drops the vsync call that the setup field caused, so tests count only their own.
        g_dxCalls.clear();
        surface_ = Surface(kSurfaceOffset, kWidth, kHeight, kPitch);
    }
    // Runs the board until the engine has nothing left, with the interrupts.
    void Drain() {
        // Repeats because an interrupt can start the next queued transfer, which needs the board
        // to run again. The limit of 12 rounds keeps a test from hanging if work never finishes;
        // the checks that follow then fail instead.
        for (int i = 0; i < 12 && (Engine().inFlight() || ctx_->dma.outstanding); ++i) Finish();
    }
    // Line `line` of the captured field.
    const uint8_t* Line(uint32_t line) const { return field_.data() + uint64_t{line} * kPitch; }
    std::vector<uint8_t> field_;
    DxSurface surface_{};
};

TEST_F(DxTransfer, CapturedLinesReachTheCallersPagesThroughTheBoardsEngine) {
    StartCapture();
    struct Case {
        const char* name;
        uint32_t listBytes, destinationPitch;
    };
    constexpr uint32_t kLines = 40, kFirst = 10;
    // The length of the caller's list chooses the spacing: 40 * 1440 = 57600 bytes give packed
    // lines, 40 * 1536 = 61440 give lines a pitch apart, and 61439 fall back to packed because the
    // last full pitch no longer fits.
    const Case kCases[] = {
        {"packed lines", kLines * kLineBytes, kLineBytes},
        {"lines a surface pitch apart", kLines * kPitch, kPitch},
        {"a buffer between the two packs the lines", kLines * kPitch - 1, kLineBytes},
    };
    // Raised for each case, so a status left from an earlier transfer could not pass for the
    // current one.
    uint32_t id = 70;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Pages pages(20);
        Engine().clearLog();
        g_dxCalls.clear();
        uint32_t polarity = 9;
        ASSERT_EQ(Transfer(&surface_, kFirst, kFirst + kLines - 1, ++id, pages.List(c.listBytes), &polarity), kOk);
        EXPECT_EQ(polarity, 0u) << "buffer 0's event leaves the field unset";
        EXPECT_TRUE(Reported().empty()) << "nothing is done before the engine ran";
        Drain();
        EXPECT_EQ(g_dxCalls, (std::vector<uint32_t>{kDxIrqTransferDone}));
        EXPECT_EQ(Reported(), (std::vector<uint32_t>{id}));
        for (uint32_t i = 0; i < kLines; ++i) {
            ASSERT_EQ(std::memcmp(pages.base + i * c.destinationPitch, Line(kFirst + i), kLineBytes), 0) << "line " << i;
            if (c.destinationPitch > kLineBytes && i + 1 < kLines) {
                EXPECT_EQ(pages.base[i * c.destinationPitch + kLineBytes], 0) << "the gap after line " << i;
            }
        }
        EXPECT_EQ(pages.base[(kLines - 1) * c.destinationPitch + kLineBytes], 0) << "nothing past the last line";
        const auto runs = Engine().log();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].fault, "");
        // 57600 bytes whichever spacing is used: the gap is skipped in the destination, not
        // transferred.
        EXPECT_EQ(runs[0].bytes, uint64_t{kLines} * kLineBytes);
        // The start line counts in surface pitches: 0x100000 + 10 * 1536 = 0x103C00.
        EXPECT_EQ(runs[0].descriptors[0].local, Physical(kSurfaceOffset + kFirst * kPitch));
    }
}

// With the line limit on, an ordinary surface moves ten lines at most; VBI
// surfaces always move what was asked.
TEST_F(DxTransfer, TheLineLimitMovesTenLinesOfOrdinarySurfaces) {
    StartCapture();
    int child = 0;  // a child's device object
    struct Case {
        const char* name;
        uint32_t limit, fourCC, lines, moved;
    };
    constexpr Case kCases[] = {
        {"limit on, 30 lines", 1, 0, 30, 10},
        {"limit on, 10 lines", 1, 0, 10, 10},
        {"limit on, 11 lines", 1, 0, 11, 10},
        {"limit off, 30 lines", 0, 0, 30, 30},
        {"limit on, VBI surface", 1, kDxFourCCVbi, 30, 30},
    };
    uint32_t id = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(AVLibSetTransferLineLimit(&child, c.limit), kStatusSuccess);
        surface_.fourCC = c.fourCC;
        Pages pages(12);
        Engine().clearLog();
        // The list has room for the full number of lines asked for, so a shorter move comes from
        // the limit and not from the buffer. The caller still gets an ordinary success.
        ASSERT_EQ(Transfer(&surface_, 0, c.lines - 1, ++id, pages.List(c.lines * kLineBytes)), kOk);
        Drain();
        EXPECT_EQ(Reported(), (std::vector<uint32_t>{id}));
        ASSERT_EQ(Engine().log().size(), 1u);
        EXPECT_EQ(Engine().log()[0].bytes, uint64_t{c.moved} * kLineBytes);
        EXPECT_EQ(std::memcmp(pages.base + (c.moved - 1) * kLineBytes, Line(c.moved - 1), kLineBytes), 0);
        EXPECT_EQ(pages.base[c.moved * kLineBytes], 0) << "nothing past the limit";
    }
    // Laying out the copy buffers clears the limit.
    ASSERT_EQ(AVLibSetTransferLineLimit(&child, 1), kStatusSuccess);
    uint32_t word = 16;
    ASSERT_EQ(AVLibMemoryPlaced(&word, ctx_.get()), kAvOk);
    // Preset to a value other than 0 and 1, so the 0 below must have come from the getter.
    uint32_t limit = 7;
    ASSERT_EQ(AVLibGetTransferLineLimit(&child, &limit), kStatusSuccess);
    EXPECT_EQ(limit, 0u);
}

// A field-wise surface: more lines than one field holds wait for a field;
// a field's worth goes at once, reading every other line.
TEST_F(DxTransfer, FieldWiseTransfersWaitForAFieldOrReadEveryOtherLine) {
    StartCapture(kAvPortFlipFix | kAvPortSingleField);
    // Starts buffer 1 beside buffer 0, so that event 0x200 has a client when the waiting transfer
    // needs it.
    Port(kAvPortFlipFix | kAvPortSingleField, 3, 0, 0x101);
    ctx_->capture.port.currentField = 0;
    Pages big(200), half(100);
    Engine().clearLog();
    uint32_t polarity = 9;
    // 300 lines are more than the 240 that one field of a 480-line surface holds. The call still
    // succeeds and reports a polarity at once, although nothing moves yet.
    ASSERT_EQ(Transfer(&surface_, 0, 299, 1, big.List(300 * kLineBytes), &polarity), kOk);
    EXPECT_EQ(polarity, 0u);
    board_->advance(20000);
    EXPECT_TRUE(Engine().log().empty()) << "300 lines wait for a field";

    // 240 lines are exactly one field, so this transfer goes ahead while number 1 is still
    // waiting: a waiting transfer does not hold up later ones.
    ASSERT_EQ(Transfer(&surface_, 0, 239, 2, half.List(240 * kLineBytes)), kOk);
    Drain();
    EXPECT_EQ(Reported(), (std::vector<uint32_t>{2}));
    const auto runs = Engine().log();
    ASSERT_EQ(runs.size(), 1u);
    const auto& d = runs[0].descriptors;
    EXPECT_EQ(d[0].local, Physical(kSurfaceOffset));
    EXPECT_EQ(d[1].local, Physical(kSurfaceOffset + 2 * kPitch)) << "the local pitch doubled";
    EXPECT_EQ(std::memcmp(half.base + kLineBytes, Line(2), kLineBytes), 0);

    // Buffer 1's event sets the field: the waiting transfer goes.
    Poke(0x924, Physical(kSurfaceOffset));
    Engine().clearLog();
    Field(0x200, true);
    EXPECT_EQ(ctx_->capture.port.currentField, 1u);
    Drain();
    EXPECT_EQ(Reported(), (std::vector<uint32_t>{1}));
    ASSERT_EQ(Engine().log().size(), 1u);
    EXPECT_EQ(std::memcmp(big.base + 299 * kLineBytes, Line(299), kLineBytes), 0);

    // With the field set (polarity 1) and field mode 1 the odd lines are read.
    Engine().clearLog();
    ASSERT_EQ(Transfer(&surface_, 0, 9, 3, half.List(10 * kLineBytes), &polarity), kOk);
    EXPECT_EQ(polarity, 1u);
    Drain();
    ASSERT_EQ(Engine().log().size(), 1u);
    EXPECT_EQ(Engine().log()[0].descriptors[0].local, Physical(kSurfaceOffset + kPitch));
    EXPECT_EQ(std::memcmp(half.base + kLineBytes, Line(3), kLineBytes), 0);
}

TEST_F(DxTransfer, VbiSurfacesReportTheOtherFieldUnlessThreeBuffersShareBothFields) {
    StartCapture();
    struct Case {
        const char* name;
        uint32_t portFlags, videoCount, field, fourCC, polarity;
    };
    // A VBI surface reports the opposite of the current field, so 1 gives 0 and 0 gives 1. With
    // three buffers and no single-field flag it reports the field unchanged, as an ordinary
    // surface does.
    constexpr Case kCases[] = {
        {"VBI, single field", 0x10, 3, 1, kDxFourCCVbi, 0},
        {"VBI, two buffers", 0, 2, 1, kDxFourCCVbi, 0},
        {"VBI, three buffers", 0, 3, 1, kDxFourCCVbi, 1},
        {"VBI, field unset", 0x10, 3, 0, kDxFourCCVbi, 1},
        {"ordinary, single field", 0x10, 3, 1, 0, 1},
    };
    uint32_t id = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Set directly, without AvCapturePortChanged, so the interrupt clients from StartCapture
        // stay in place while the cases vary the port.
        ctx_->capture.port.flags = c.portFlags;
        ctx_->capture.port.videoCount = c.videoCount;
        ctx_->capture.port.currentField = c.field;
        surface_.fourCC = c.fourCC;
        Pages pages(1);
        uint32_t polarity = 9;
        ASSERT_EQ(Transfer(&surface_, 0, 1, ++id, pages.List(2 * kLineBytes), &polarity), kOk);
        EXPECT_EQ(polarity, c.polarity);
        Drain();
        EXPECT_EQ(Reported(), (std::vector<uint32_t>{id}));
    }
}

TEST_F(DxTransfer, RefusedTransfersQueueNothing) {
    StartCapture();
    Pages pages(4);
    PMDL list = pages.List(10 * kLineBytes);
    struct Case {
        // Changes one thing in a request that is otherwise acceptable, so the refusal can be laid
        // to that change.
        const char* name;
        std::function<void(DxSurface&, DxTransferIn&)> spoil;
    };
    // The values sit just past what is accepted. An end line of 10 asks for eleven lines from a
    // ten-line list, a pitch of 1438 is two bytes short of a line, 4 bits per pixel come to zero
    // whole bytes, and the last surface has room for its first line only before video memory ends.
    const Case kCases[] = {
        {"no list", [](DxSurface&, DxTransferIn& in) { in.destination = nullptr; }},
        {"no surface", [](DxSurface&, DxTransferIn& in) { in.surface = nullptr; }},
        {"video port 1", [](DxSurface& s, DxTransferIn&) { s.videoPortId = 1; }},
        {"list one byte short", [&](DxSurface&, DxTransferIn& in) { in.endLine = 10; }},
        {"end before start", [](DxSurface&, DxTransferIn& in) { in.startLine = 5, in.endLine = 4; }},
        {"end past the surface", [](DxSurface& s, DxTransferIn& in) { in.startLine = s.height - 1, in.endLine = s.height; }},
        {"pitch narrower than a line", [](DxSurface& s, DxTransferIn&) { s.pitch = kLineBytes - 2; }},
        {"no bytes per pixel", [](DxSurface& s, DxTransferIn&) { s.bitCount = 4; }},
        {"surface outside video memory", [&](DxSurface& s, DxTransferIn&) { s.surfaceOffset = ctx_->localMemorySize - kPitch; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        DxSurface s = surface_;
        DxTransferIn in{&s, 0, 9, 5, 0, list};
        c.spoil(s, in);
        DxTransferOut out{};
        EXPECT_EQ(Op(kTransfer, &in, &out), kDxFailure);
    }
    Drain();
    EXPECT_TRUE(Engine().log().empty());
    EXPECT_TRUE(Reported().empty());

    // A piece of the engine's list per line: 1,100 lines would not fit its
    // list and the engine would drop the table, so the transport refuses it.
    Pages many(40);
    // 50 pixels are 100 bytes per line, and the surface has 1200 lines. Both requests fit the
    // surface and their lists, so the number of pieces is what separates the refused 1,100 lines
    // from the accepted 900.
    DxSurface narrow = Surface(kSurfaceOffset, 50, 1200, 128);
    EXPECT_EQ(Transfer(&narrow, 0, 1099, 6, many.List(1100 * 100)), kDxFailure);
    ASSERT_EQ(Transfer(&narrow, 0, 899, 7, many.List(900 * 100)), kOk);
    Drain();
    EXPECT_EQ(Reported(), (std::vector<uint32_t>{7}));
}

TEST_F(DxTransfer, WithoutTheDmaEngineEveryTransferFails) {
    // The feature word reaches the library when it starts. Capture itself still works, so the
    // setup passes and only transfers are affected.
    StartCapture(0, kAvOffDma);
    Pages pages(4);
    EXPECT_EQ(Transfer(&surface_, 0, 0, 1, pages.List(kLineBytes)), kDxFailure);
    EXPECT_EQ(ctx_->capture.dmaAvailable, 0u) << "asked once";
    EXPECT_EQ(Cancel(1), kDxFailure);
}

// Four transfers run (one in the engine, three queued behind it), the
// next four wait in the queue and a ninth finds no room.
TEST_F(DxTransfer, CancelRemovesATransferFromWhicheverTableHoldsIt) {
    StartCapture(kAvPortFlipFix);
    Port(kAvPortFlipFix, 3, 0, 0x101);  // buffers 0 and 1 report
    ctx_->capture.port.currentField = 0;
    Pages pages(40);
    std::vector<PMDL> lists;
    // Four lines take 5760 bytes, and the lists start four pages apart, so no two transfers write
    // to the same page.
    for (uint32_t i = 0; i < 9; ++i) lists.push_back(pages.List(4 * kLineBytes, i * 4 * kPage));
    for (uint32_t id = 1; id <= 8; ++id) ASSERT_EQ(Transfer(&surface_, 0, 3, id, lists[id - 1]), kOk) << id;
    EXPECT_EQ(Transfer(&surface_, 0, 3, 9, lists[8]), kDxFailure) << "a full queue";
    // Two that wait for a field (more lines than one field holds), a third finds no room.
    Pages tall(200);
    ASSERT_EQ(Transfer(&surface_, 0, 299, 20, tall.List(300 * kLineBytes)), kOk);
    ASSERT_EQ(Transfer(&surface_, 0, 299, 21, tall.List(300 * kLineBytes)), kOk);
    EXPECT_EQ(Transfer(&surface_, 0, 299, 22, tall.List(300 * kLineBytes)), kDxFailure) << "a full wait table";

    // Read before the cancels, because a cancelled entry may be freed and its DMA number lost.
    // Entry 0 holds transfer 1, entry 2 transfer 3.
    const uint32_t runningDma = ctx_->capture.inDma[0].dmaId;
    const uint32_t queuedDma = ctx_->capture.inDma[2].dmaId;
    EXPECT_EQ(Cancel(1), kOk) << "in the engine";
    EXPECT_EQ(Cancel(3), kOk) << "queued in the engine";
    EXPECT_EQ(Cancel(6), kOk) << "in the transfer queue";
    EXPECT_EQ(Cancel(20), kOk) << "waiting for a field";
    EXPECT_EQ(Cancel(6), kDxFailure) << "gone";
    EXPECT_EQ(Cancel(99), kDxFailure) << "never given";
    DmaRequest state{};
    state.operation = kDmaState;
    state.requestId = runningDma;
    AVLibDmaRequest(ctx_.get(), &state);
    // The engine is already working on this request, so it is marked and stays until the board is
    // done with it.
    EXPECT_EQ(state.flags, kDmaCancelRequested);
    state.requestId = queuedDma;
    AVLibDmaRequest(ctx_.get(), &state);
    EXPECT_EQ(state.status, kDmaBadRequest) << "a queued request is freed at once";

    // Done transfers hold their entries until reported; each report lets the next one go.
    std::vector<uint32_t> reported;
    // Buffer 1's event releases transfer 21, the one still waiting for a field.
    Field(0x200, true);
    for (int round = 0; round < 4; ++round) {
        Drain();
        for (uint32_t id : Reported()) reported.push_back(id);
    }
    std::sort(reported.begin(), reported.end());
    // Ten transfers were accepted, 1 to 8 with 20 and 21. Taking away the cancelled 1, 3, 6 and 20
    // leaves these six, and the callback count below shows that a cancelled transfer raises no
    // completion call.
    EXPECT_EQ(reported, (std::vector<uint32_t>{2, 4, 5, 7, 8, 21}));
    EXPECT_EQ(std::count(g_dxCalls.begin(), g_dxCalls.end(), kDxIrqTransferDone), 6);
    EXPECT_EQ(Cancel(2), kDxFailure) << "reported transfers are gone";
}

// Submits and cancels from one thread race the board's completions and the
// status reads of another: each transfer ends exactly once, reported or cancelled.
TEST_F(DxTransfer, RacingCancelsAndCompletionsEndEachTransferOnce) {
    StartCapture();
    Pages pages(8);
    constexpr uint32_t kTransfers = 1500;
    std::vector<PMDL> lists;
    // The transfers take turns with four lists and may write to the same pages, which does no harm
    // as this test compares no contents.
    for (uint32_t i = 0; i < 4; ++i) lists.push_back(pages.List(2 * kLineBytes, i * 2 * kPage));
    // Counts endings by transfer id. Ids start at 1, hence the extra element. Both threads add to
    // it, so the additions hold endedLock until the other thread is joined.
    std::vector<int> ended(kTransfers + 1, 0);
    std::atomic<bool> submitting{true};
    std::mutex endedLock;
    std::thread completer([&] {
        while (submitting.load() || ctx_->dma.outstanding) {
            // Small steps, so that completions fall between and inside the submits instead of
            // arriving in one burst.
            board_->advance(3);
            Interrupt();
            DxTransferStatusOut out{};
            while (Op(kGetTransferStatus, nullptr, &out) == kOk) {
                std::lock_guard<std::mutex> g(endedLock);
                ++ended[out.transferId];
            }
        }
    });
    std::vector<uint32_t> accepted;
    for (uint32_t id = 1; id <= kTransfers; ++id) {
        if (Transfer(&surface_, 0, 1, id, lists[id % 4]) == kOk) accepted.push_back(id);
        // Cancel one just submitted, one likely in the engine, and read a status from this side too.
        for (uint32_t back : {1u, 3u}) {
            // On even ids it tries to cancel the two odd ones at distance 1 and 3: id 6 tries 5
            // and 3, and id 8 tries 5 again. Even ids can therefore end only by a report. The test
            // id > back keeps the subtraction from wrapping below zero at id 2.
            if (id % 2 == 0 && id > back && Cancel(id - back) == kOk) {
                std::lock_guard<std::mutex> g(endedLock);
                ++ended[id - back];
            }
        }
        DxTransferStatusOut out{};
        if (Op(kGetTransferStatus, nullptr, &out) == kOk) {
            std::lock_guard<std::mutex> g(endedLock);
            ++ended[out.transferId];
        }
    }
    // The other thread loops until this is false, so it has to be cleared before the join.
    submitting = false;
    completer.join();
    Drain();
    // Collects what finished after the last status read of either thread. No lock is needed now
    // that the other thread has ended.
    for (uint32_t id : Reported()) ++ended[id];
    // Without an accepted transfer the loop below would check nothing and pass.
    ASSERT_FALSE(accepted.empty());
    for (uint32_t id : accepted) EXPECT_EQ(ended[id], 1) << "transfer " << id;
}

// Two callers that read statuses at the same moment, each round from a
// start line both spin on, while four transfers wait to be reported: each
// transfer is reported to one of them.
TEST_F(DxTransfer, TwoStatusReadersAtOnceTakeEachTransferOnce) {
    StartCapture();
    Pages pages(8);
    std::vector<PMDL> lists;
    // One list for each entry of the DMA table, so a round fills the table and leaves nothing
    // queued behind it.
    for (uint32_t i = 0; i < kAvTransfersInDma; ++i) lists.push_back(pages.List(2 * kLineBytes, i * 2 * kPage));
    std::atomic<int> arrived{0};
    std::atomic<bool> go{false};
    // One vector per reader, so the threads need no lock for their results and the transport's own
    // locking is what gets tested.
    std::vector<uint32_t> taken[2];
    auto reader = [&](int side) {
        arrived.fetch_add(1);
        // Spins instead of sleeping, so both readers start their first status call as close
        // together as possible. The acquire load pairs with the release store that opens the gate.
        while (!go.load(std::memory_order_acquire)) {
        }
        DxTransferStatusOut out{};
        while (Op(kGetTransferStatus, nullptr, &out) == kOk) taken[side].push_back(out.transferId);
    };
    uint32_t id = 0;
    for (int round = 0; round < 100; ++round) {
        std::vector<uint32_t> given;
        for (PMDL list : lists) {
            ASSERT_EQ(Transfer(&surface_, 0, 1, ++id, list), kOk);
            given.push_back(id);
        }
        // The four transfers are finished before the readers start, so they compete for reports
        // alone.
        Drain();
        taken[0].clear();
        taken[1].clear();
        // Both gate variables are reset before the threads exist. A go left true from the last
        // round would let the first reader run ahead.
        arrived = 0;
        go = false;
        std::thread a(reader, 0), b(reader, 1);
        while (arrived.load() < 2) {
        }
        go.store(true, std::memory_order_release);
        a.join();
        b.join();
        std::vector<uint32_t> all = taken[0];
        all.insert(all.end(), taken[1].begin(), taken[1].end());
        std::sort(all.begin(), all.end());
        // Ids are handed out in ascending order, so given is already sorted. Equality rules out a
        // transfer that was lost as well as one that both readers took.
        ASSERT_EQ(all, given) << "round " << round;
    }
}

// The seam for stepping in while a transfer's submit is inside the DMA
// engine, with the transfer lock let go: the test program links the
// library's calls of MmGetMdlByteCount to this one (-Wl,--wrap), and the
// engine's submit asks for the list's size before it takes a slot.
struct SubmitStepIn {
    // ctx and id name the transfer whose submit is to be interrupted, and step is what the other
    // caller does at that moment.
    AVLibContext* ctx = nullptr;
    uint32_t id = 0;
    std::function<void()> step;
};
// Null means the hook is off. It is set for one submit and cleared when the step runs.
SubmitStepIn* g_stepIn = nullptr;

}  // namespace
}  // namespace avlib_testing

extern "C" ULONG __real_MmGetMdlByteCount(PMDL mdl);
// C linkage, because the linker's wrap option matches plain symbol names. The function runs on the
// submitting thread, in the middle of its call.
extern "C" ULONG __wrap_MmGetMdlByteCount(PMDL mdl) {
    using namespace avlib_testing;
    if (SubmitStepIn* s = g_stepIn) {
        for (const auto& slot : s->ctx->capture.inDma) {
            // The list's size may be asked for at other moments too. Only a submit in progress
            // with the wanted id triggers the step; other calls pass straight through.
            if (slot.state == kAvTransferSubmitting && slot.id == s->id) {
                // Cleared before the step runs, so that a size query made inside the step cannot
                // start it again. The test also reads the null as proof that the hook was reached.
                g_stepIn = nullptr;
                s->step();
                break;
            }
        }
    }
    // The submit gets the true size whatever the step did, so it carries on as it would have
    // without the hook.
    return __real_MmGetMdlByteCount(mdl);
}

namespace avlib_testing {
namespace {

// What another caller does while a transfer is in the engine's submit, the
// one moment the transfer belongs to no table under the lock: it still ends
// exactly once, and the library goes on to the next transfer.
TEST_F(DxTransfer, ACallInTheMiddleOfASubmitEndsTheTransferOnce) {
    struct Case {
        const char* what;
        std::function<void()> step;
        std::vector<uint32_t> reported;  // after the board ran, sorted
    };
    // A cancel made inside the submit takes effect, so transfer 1 is not reported later. A status
    // read at that moment finds nothing, as the transfer has not finished, and must not use up its
    // report.
    const Case kCases[] = {
        {"its cancel", [this] { EXPECT_EQ(Cancel(1), kOk); }, {2}},
        {"a status read", [this] { EXPECT_TRUE(Reported().empty()); }, {1, 2}},
        {"a cancel and a status read",
         [this] {
             EXPECT_EQ(Cancel(1), kOk);
             EXPECT_TRUE(Reported().empty());
             EXPECT_EQ(Cancel(1), kDxFailure) << "already gone";
         },
         {2}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        StartCapture();
        Pages pages(4);
        SubmitStepIn stepIn{ctx_.get(), 1, c.step};
        g_stepIn = &stepIn;
        // The submitter is told kOk even if the step cancelled the transfer meanwhile; the
        // cancel's own result is what tells its caller.
        ASSERT_EQ(Transfer(&surface_, 0, 1, 1, pages.List(2 * kLineBytes)), kOk);
        // Without this check a submit that never asked for the size would pass without testing
        // anything. It also ensures that no pointer to the local stepIn is left behind.
        ASSERT_EQ(g_stepIn, nullptr) << "the submit asked for the list's size";
        // A second transfer, to pages of its own, shows that the interrupted submit did not block
        // the way for later ones.
        ASSERT_EQ(Transfer(&surface_, 0, 1, 2, pages.List(2 * kLineBytes, 2 * kPage)), kOk);
        Drain();
        std::vector<uint32_t> reported = Reported();
        std::sort(reported.begin(), reported.end());
        EXPECT_EQ(reported, c.reported);
        // One completion call per reported transfer, so the cancelled one raised none.
        EXPECT_EQ(std::count(g_dxCalls.begin(), g_dxCalls.end(), kDxIrqTransferDone),
                  static_cast<std::ptrdiff_t>(c.reported.size()));
        for (const auto& slot : ctx_->capture.inDma) EXPECT_EQ(slot.state, 0u) << "every entry free";
        TearDown();
        SetUp();
    }
}

// A mode change in the middle: the completion that came while the
// library's interrupts were masked is delivered at the end, and capture
// parked for the change runs again afterwards.
TEST_F(DxTransfer, AModeChangeParksCaptureAndDeliversTheTransferAfterwards) {
    StartCapture();
    Pages pages(4);
    ASSERT_EQ(Transfer(&surface_, 0, 9, 44, pages.List(10 * kLineBytes)), kOk);
    // State 5 begins the change and state 6 below ends it. The transfer is already with the
    // engine, so its completion falls between the two.
    AVLibNotifyState(ctx_.get(), 5);
    EXPECT_EQ(Reg(0x950) & 0x10, 0u) << "capture parked";
    EXPECT_FALSE(pb::CaptureField(*board_, 0x100, false, false, nullptr, 0)) << "no field while parked";
    // The board finishes the transfer in the middle of the change, and the interrupt is given its
    // chance, yet no status may appear.
    board_->advance(20000);
    Interrupt();
    EXPECT_TRUE(Reported().empty()) << "the completion waits for the end of the change";
    AVLibNotifyState(ctx_.get(), 6);
    // Only the DPCs are run, with no new board interrupt, so the delivery must come from what the
    // end of the change queued.
    platform::vport::RunDpcs();
    EXPECT_EQ(Reported(), (std::vector<uint32_t>{44}));
    EXPECT_EQ(std::memcmp(pages.base + 9 * kLineBytes, Line(9), kLineBytes), 0);
    EXPECT_EQ(Reg(0x950) & 0x10, 0x10u) << "the started port captures again";
    EXPECT_TRUE(pb::CaptureField(*board_, 0x100, false, false, nullptr, 0));
}

// With the capture copy buffers the engine fills a copy buffer and the
// completion copies it into the caller's pages.
TEST_F(DxTransfer, CopyBuffersCarryTheLinesWhenPlaced) {
    StartCapture();
    // Both options are set before AVLibMemoryPlaced, which lays out the copy buffers from the
    // placement given below.
    ctx_->options.useAgpMemcpyForVidCap = 0x80000001u;
    ctx_->options.outDebugRegistry = 1;
    // One copy buffer for each entry of the DMA table, laid one after the other; the check on
    // copyBuffers[1] confirms the spacing.
    const uint32_t areaBytes = kAvCopyBufferBytes * kAvTransfersInDma;
    auto* area = static_cast<uint8_t*>(lowmem::Alloc(areaBytes, "test:dx-copy"));
    ctx_->placements[kAvMemCapture - 1] = AvPlacement{area, areaBytes};
    uint32_t word = 16;
    ASSERT_EQ(AVLibMemoryPlaced(&word, ctx_.get()), kAvOk);
    EXPECT_EQ(Option("ROUsingAGPMemcpyForVidCap"), 0x80000001u);
    ASSERT_EQ(ctx_->capture.copyBuffers[1], area + kAvCopyBufferBytes);

    Pages pages(20);
    Engine().clearLog();
    ASSERT_EQ(Transfer(&surface_, 4, 43, 5, pages.List(40 * kPitch)), kOk);
    Drain();
    EXPECT_EQ(Reported(), (std::vector<uint32_t>{5}));
    ASSERT_EQ(Engine().log().size(), 1u);
    // The engine's destination is the start of the first copy buffer, not the caller's pages. The
    // lines found in those pages below were therefore put there by the completion's copy.
    EXPECT_EQ(Engine().log()[0].descriptors[0].system, static_cast<uint32_t>(MmGetPhysicalAddress(area).QuadPart));
    for (uint32_t i = 0; i < 40; ++i)
        ASSERT_EQ(std::memcmp(pages.base + i * kPitch, Line(4 + i), kLineBytes), 0) << "line " << i;
    EXPECT_EQ(pages.base[kLineBytes], 0) << "the gaps between lines stay the caller's";
    // A transfer larger than one copy buffer is refused.
    Pages tall(200);
    EXPECT_EQ(Transfer(&surface_, 0, 479, 6, tall.List(480 * kPitch)), kDxFailure);
    lowmem::Free(area);
}

}  // namespace
}  // namespace avlib_testing
