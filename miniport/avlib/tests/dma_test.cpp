// The DMA engine on the simulated board: request checks, the queues, the
// descriptor tables the board walks, completion, cancellation, the refused
// starts and the places the tables live.
#include <cstdint>
#include <cstring>
#include <vector>

#include "miniport/avlib/dma.h"
#include "miniport/avlib/tests/avlib_fixture.h"
#include "platform/board/dma_engine.h"
#include "platform/core/lowmem.h"

namespace avlib_testing {
namespace {

using namespace avlib;
namespace pb = platform::board;
// Sizes and aligns the test buffers, and is also the unit the expected descriptors are cut at: a
// piece of system memory never runs past a page end.
constexpr uint32_t kPage = 4096;
// The completion source of channel 0, the channel that moves data between video and system memory.
// Finish uses it unless a test names a FIFO source.
constexpr uint32_t kVideoSource = 0x8;

// The interrupt engine's short-form door as the DMA engine sees it: answers
// the available-id words and registrations, and keeps what was asked.
struct Door {
    // Filled in call order with a copy of each request as it arrived, so a test can compare the
    // whole list of registrations.
    std::vector<AVLibInterruptRequest> requests;
    // Returned as the status of operation 1; any value but 0 plays an interrupt engine that
    // refuses the registration.
    uint32_t registerStatus = 0;
    // The answers to operations 3 and 4 in that order. Each holds the bits the capability check
    // needs (0x8, and 0x2000000F for the four FIFO sources) plus one more bit, 0x2 and 0x200,
    // which must not disturb the check.
    uint32_t words[2] = {0x8 | 0x2, 0x2000000F | 0x200};
};
// DoorRequest is a plain function that gets only the context and the request, so it finds its Door
// here. SetUp must set this before the engine asks anything, because DoorRequest uses it without a
// null check.
Door* gDoor = nullptr;
uint32_t DoorRequest(AVLibContext*, AVLibInterruptRequest* r) {
    // The copy is taken before the answer is written, so the list shows what was asked and not
    // what was replied.
    gDoor->requests.push_back(*r);
    r->status = 0;
    // Operation 3 takes words[0] and operation 4 takes words[1]. The answer goes back in sourceId,
    // the field that carries the source in a registration.
    if (r->operation == 3 || r->operation == 4) r->sourceId = gDoor->words[r->operation - 3];
    if (r->operation == 1) r->status = gDoor->registerStatus;
    // The return value is 0 even for a refused registration; the refusal travels in r->status
    // alone.
    return 0;
}

// Completion and start routines record the ids they were called with.
struct Calls {
    // Start and completion calls share this one list, so a request that runs to its end normally
    // appears twice. Tests clear the list when they care about one phase only.
    std::vector<uint32_t> ids;
};
// Serves as both the start and the completion routine. The user pointer must be a Calls, which
// FromLocal supplies through userContext.
void Record(void* user, uint32_t* id) { static_cast<Calls*>(user)->ids.push_back(*id); }

// System memory the engine can reach (page aligned, below 4 GiB).
struct Pages {
    // One page more than asked for is allocated, so that count whole pages still fit after the
    // base is rounded up.
    explicit Pages(uint32_t count) : raw(static_cast<uint8_t*>(lowmem::Alloc((count + 1) * kPage, "test:dma"))) {
        // Rounds up to the next page start: a raw address of 0x12345010 plus 0xFFF is 0x1234600F,
        // and clearing the low twelve bits gives 0x12346000. An address already on a page start
        // stays as it is.
        base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + kPage - 1) & ~uintptr_t{kPage - 1});
        // Zeroed so that a test can tell an untouched byte next to a transfer from a written one.
        std::memset(base, 0, count * kPage);
    }
    // The allocation is released through raw, since base may point some way into it.
    ~Pages() { lowmem::Free(raw); }
    uint8_t* raw;
    uint8_t* base;
};

// Runs the DMA engine with real descriptor tables in reachable memory, but with Door in place of
// the interrupt engine. The board therefore never reports a completion to the library by itself: a
// test advances the board and then calls the completion entry, which lets it look at the state
// between the two.
class AvDma : public AvlibTest {
protected:
    void SetUp() override {
        AvlibTest::SetUp();
        gDoor = &door_;
    }
    void TearDown() override {
        // The areas are null when a test never called StartDma or has already freed them itself.
        if (descriptors_) lowmem::Free(descriptors_);
        if (lists_) lowmem::Free(lists_);
        gDoor = nullptr;
        AvlibTest::TearDown();
    }
    // The library started on the loaded adapter's board, with the board's
    // registers and video memory and system areas the engine can reach.
    AVLibContext* StartDma(uint32_t featureWord = 0) {
        Load();
        // Load fills the base class's board_, which the member of the same name in this class
        // hides, so the pointer used by these tests has to be set separately.
        board_ = pb::CurrentBoard();
        // The board reads the descriptor tables from this area while a transfer runs, so it must
        // stay allocated until the last transfer has ended. A test that calls StartDma more than
        // once must free both areas between the calls.
        descriptors_ = static_cast<uint8_t*>(lowmem::Alloc(kAvDescriptorAreaBytes, "test:dma-tables"));
        lists_ = static_cast<uint8_t*>(lowmem::Alloc(kAvPhysicalListAreaBytes, "test:dma-lists"));
        ctx_ = std::make_unique<AVLibContext>();
        std::memset(ctx_.get(), 0, sizeof(AVLibContext));
        init_ = AVLibInitRecord{};
        init_.size = 32;
        init_.hwDeviceExtension = Extension();
        init_.registers = static_cast<volatile uint32_t*>(board_->registerAperture());
        init_.frameBuffer = board_->frameBuffer();
        init_.osVersion = 0x510;
        EXPECT_EQ(AVLibInitialize(&init_, ctx_.get(), featureWord, descriptors_, lists_), kAvOk);
        // Set once initialization is done and before a test submits anything, so the registrations
        // and source queries of its requests land in door_.
        ctx_->dma.requestInterrupt = &DoorRequest;
        return ctx_.get();
    }
    // Gives the simulated engine itself, whose log shows the descriptors it really read,
    // independent of what the library believes it wrote.
    pb::DmaEngine& Engine() { return *board_->dmaEngine(); }
    // A report value the library wrote (4 bytes under "AVLIB"); -1 when absent.
    int64_t Report(const std::string& name) {
        // The result is 64 bits wide so that -1 for an absent value cannot be confused with a
        // stored 0xFFFFFFFF.
        auto bytes = platform::RegistryGetBinary(HKEY_LOCAL_MACHINE, DeviceKey(), "AVLIB\\" + name);
        if (!bytes || bytes->size() != 4) return -1;
        uint32_t v;
        std::memcpy(&v, bytes->data(), 4);
        return v;
    }
    // A transfer of video memory at `offset` into `system` (kind 2).
    DmaRequest FromLocal(uint32_t offset, uint8_t* system, uint32_t bytes, uint32_t extraFlags = 0) {
        // Starts from an all-zero request, so there is no list and no line geometry unless the
        // test adds them. To use a list, pass a null system pointer and set mdl, because a
        // destination together with a list is refused.
        DmaRequest r{};
        r.operation = kDmaSubmit;
        r.kind = kDmaFromLocal;
        r.flags = kDmaUsualFlags | extraFlags;
        r.completion = &Record;
        r.start = &Record;
        r.userContext = &calls_;
        r.source = offset;
        r.destination = reinterpret_cast<uintptr_t>(system);
        r.byteCount = bytes;
        return r;
    }
    // The outcome comes back in two places: the return value, and r.status with r.requestId. They
    // can disagree, as a refused interrupt registration returns success with a failing status, so
    // tests check both.
    uint32_t Submit(DmaRequest& r) { return AVLibDmaRequest(ctx_.get(), &r); }
    // Operation 8: the state word, or the status when the id is gone.
    uint32_t StateOf(uint32_t id) {
        // The state comes back in the request's flags field. 0xFFFFFFFF stands for every status
        // other than kDmaDone, which is how a test sees that a record has been freed.
        DmaRequest r{};
        r.operation = kDmaState;
        r.requestId = id;
        AVLibDmaRequest(ctx_.get(), &r);
        return r.status == kDmaDone ? r.flags : 0xFFFFFFFFu;
    }
    // The board finishes what it runs; then the completion interrupt.
    void Finish(uint32_t source = kVideoSource) {
        // The bytes have to be moved before the library hears of the completion, because the
        // completion releases the table and starts the next queued request on the channel.
        board_->advance(20000);
        AvDmaSourceCompleted(ctx_.get(), source);
    }
    void FillVideoMemory(uint32_t offset, uint32_t bytes) {
        // The value is cut to a byte, so it repeats every 256 bytes: with offset 0x20000, byte 1
        // is 13 and byte 20 is 260 - 256 = 4. As 13 is odd, the 256 values within one repeat all
        // differ, and a shift of less than 256 bytes shows up in a compare.
        for (uint32_t i = 0; i < bytes; ++i) board_->frameBuffer()[offset + i] = static_cast<uint8_t>(i * 13 + offset);
    }

    Door door_;
    Calls calls_;
    // Hides the base class's pointer of the same name; StartDma sets it.
    pb::Board* board_ = nullptr;
    uint8_t* descriptors_ = nullptr;
    uint8_t* lists_ = nullptr;
};

TEST_F(AvDma, BadSubmitsAreRefusedAndQueueNothing) {
    Pages pages(2);
    uint8_t* buffer = pages.base;
    // Covers 100 bytes while each bad request asks for 200, so it fails on length. The second list
    // covers 4096 bytes and is long enough, so the rows that use it fail only because an address
    // is given as well.
    PMDL shortList = IoAllocateMdl(buffer, 100, FALSE, FALSE, nullptr);
    PMDL list = IoAllocateMdl(buffer, 4096, FALSE, FALSE, nullptr);
    const auto b = reinterpret_cast<uintptr_t>(buffer);
    struct Case {
        const char* name;
        uint32_t kind, flags;
        uintptr_t source, destination;
        PMDL mdl;
        uint32_t status, result;
    };
    // A kind must be a single known bit, so 3 fails as 1 and 2 together. In the flag rows 0x10001
    // lacks the 0x10 bit and 0x00011 lacks the 0x10000 bit, each with the other groups filled. The
    // remaining rows give a side neither, or both, of an address and a list, or leave out the
    // video memory offset.
    const Case cases[] = {
        {"kind 4 is no kind", 4, kDmaUsualFlags, 0x1000, b, nullptr, kDmaBadRequest, kStatusInvalidParameter},
        {"kind 3 is two kinds", 3, kDmaUsualFlags, 0x1000, b, nullptr, kDmaBadRequest, kStatusInvalidParameter},
        {"no bit of the second group", 2, 0x10001, 0x1000, b, nullptr, kDmaBadRequest, kStatusInvalidParameter},
        {"no bit of the third group", 2, 0x00011, 0x1000, b, nullptr, kDmaBadRequest, kStatusInvalidParameter},
        {"kind 2 without a source", 2, kDmaUsualFlags, 0, b, nullptr, kDmaBadRequest, kStatusInvalidParameter},
        {"kind 2 with destination and list", 2, kDmaUsualFlags, 0x1000, b, list, kDmaBadRequest,
         kStatusInvalidParameter},
        {"kind 1 with source and list", 1, kDmaUsualFlags, b, 0x1000, list, kDmaBadRequest, kStatusInvalidParameter},
        {"kind 1 without a destination", 1, kDmaUsualFlags, b, 0, nullptr, kDmaBadRequest, kStatusInvalidParameter},
        {"FIFO write with neither side", 4096, kDmaUsualFlags, 0, 0, nullptr, kDmaBadRequest,
         kStatusInvalidParameter},
        {"FIFO read with destination and list", 256, kDmaUsualFlags, 0, b, list, kDmaBadRequest,
         kStatusInvalidParameter},
        {"a list shorter than the count", 2, kDmaUsualFlags, 0x1000, 0, shortList, kDmaBadRequest,
         kStatusInvalidParameter},
    };
    StartDma();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DmaRequest r{};
        r.operation = kDmaSubmit;
        r.kind = c.kind;
        r.flags = c.flags;
        r.source = c.source;
        r.destination = c.destination;
        r.mdl = c.mdl;
        r.byteCount = 200;
        EXPECT_EQ(Submit(r), c.result);
        EXPECT_EQ(r.status, c.status);
    }
    // A refused submit must not leave a half-filled slot behind on any channel, or a later
    // completion could try to start it.
    for (const AvDmaChannel& ch : ctx_->dma.channels)
        for (const AvDmaSlot& s : ch.slots) EXPECT_EQ(s.flags, 0u);
    // Writing a table address to register 0x7A0 is what starts channel 0. The board counts
    // registers in 32-bit words, hence the division by 4.
    EXPECT_TRUE(board_->writesTo(0x7A0 / 4).empty());
    // The same request with a list that covers it goes.
    DmaRequest good = FromLocal(0x1000, nullptr, 4096);
    good.destination = 0;
    good.mdl = list;
    EXPECT_EQ(Submit(good), kStatusSuccess);
    EXPECT_EQ(good.status, kDmaDone);
    IoFreeMdl(shortList);
    IoFreeMdl(list);
}

TEST_F(AvDma, FifoKindsAreRefusedWithoutTheFifoChannels) {
    Pages pages(1);
    // Feature bit 0x40 takes the FIFO channels away but leaves the video memory channel working.
    StartDma(0x40);
    DmaRequest r{};
    r.operation = kDmaCapabilities;
    EXPECT_EQ(AVLibDmaRequest(ctx_.get(), &r), kStatusSuccess);
    EXPECT_EQ(r.flags, 0x30013u);
    // Only kinds 1 and 2 remain, 1 + 2 = 3. With the FIFO channels present the same query answers
    // 0x7F83.
    EXPECT_EQ(r.kind, 3u);
    DmaRequest fifo{};
    fifo.operation = kDmaSubmit;
    // Flags, source and count are in order, so the refusal can only come from the missing
    // channels.
    fifo.kind = 2048;
    fifo.flags = kDmaUsualFlags;
    fifo.source = reinterpret_cast<uintptr_t>(pages.base);
    fifo.byteCount = 64;
    EXPECT_EQ(Submit(fifo), kStatusInvalidParameter);
    EXPECT_EQ(fifo.status, kDmaBadRequest);
}

TEST_F(AvDma, CapabilitiesNeedEveryCompletionSource) {
    struct Case {
        uint32_t group0, group1;
        uint32_t status;
    };
    // The second row lacks source 0x8 of the video memory channel. The third has 0x20000007, which
    // lacks the 0x8 bit of FIFO channel 4. One missing source is enough to deny the whole engine.
    const Case cases[] = {
        {0x8, 0x2000000F, kDmaDone},
        {0x4, 0x2000000F, kDmaNoInterrupt},
        {0x8, 0x20000007, kDmaNoInterrupt},
    };
    StartDma();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group1);
        // The answers change between calls on the same context, so the engine has to ask again for
        // every capability query and cannot keep the first result.
        door_.words[0] = c.group0;
        door_.words[1] = c.group1;
        DmaRequest r{};
        r.operation = kDmaCapabilities;
        // The call itself succeeds even when a source is missing; only the status tells.
        EXPECT_EQ(AVLibDmaRequest(ctx_.get(), &r), kStatusSuccess);
        EXPECT_EQ(r.status, c.status);
        if (c.status == kDmaDone) {
            EXPECT_EQ(r.flags, 0x30013u);
            // 0x7F83 is kinds 1 and 2 plus the eight FIFO bits from 128 to 16384.
            EXPECT_EQ(r.kind, 0x7F83u);
        }
    }
}

TEST_F(AvDma, EverythingIsOffWithTheDmaFeatureBit) {
    StartDma(0x80);
    // The off status comes before any look at the operation or the id: an empty submit and an
    // unknown id get the same answer as a valid query.
    for (uint32_t op : {kDmaCapabilities, kDmaSubmit, kDmaCancel, kDmaState, 3u}) {
        DmaRequest r{};
        r.operation = op;
        EXPECT_EQ(AVLibDmaRequest(ctx_.get(), &r), kStatusSuccess);
        EXPECT_EQ(r.status, kDmaOff);
    }
}

// Each completion source gets the engine as its client once, before the
// first request of its kind queues; a refused registration queues nothing.
TEST_F(AvDma, CompletionSourcesAreRegisteredOnce) {
    Pages pages(1);
    StartDma();
    // Two requests on the same channel, so a second registration of source 0x8 would show in the
    // list.
    DmaRequest a = FromLocal(0x1000, pages.base, 16), b = FromLocal(0x1010, pages.base + 16, 16);
    ASSERT_EQ(Submit(a), kStatusSuccess);
    ASSERT_EQ(Submit(b), kStatusSuccess);
    DmaRequest fifo{};
    fifo.operation = kDmaSubmit;
    // A write into FIFO 3. The source of FIFO n is 0x20000000 with bit n - 1 set, so channel 3
    // completes on 0x20000004.
    fifo.kind = 8192;
    fifo.flags = kDmaUsualFlags;
    fifo.source = reinterpret_cast<uintptr_t>(pages.base);
    fifo.byteCount = 32;
    ASSERT_EQ(Submit(fifo), kStatusSuccess);
    std::vector<uint32_t> sources;
    for (const auto& q : door_.requests) {
        EXPECT_EQ(q.operation, 1u);
        EXPECT_EQ(q.kind, 2u);
        EXPECT_EQ(q.userContext, ctx_.get());
        sources.push_back(q.sourceId);
    }
    EXPECT_EQ(sources, (std::vector<uint32_t>{0x8, 0x20000004}));
    // The FIFO write went to channel 3's table register.
    EXPECT_EQ(board_->writesTo(0xA40 / 4).size(), 1u);

    // Channels 0 and 3 are already registered and would not ask again, so the refusal is tried
    // with kind 128, which belongs to the still unregistered channel 1.
    door_.registerStatus = 3;
    DmaRequest other{};
    other.operation = kDmaSubmit;
    other.kind = 128;
    other.flags = kDmaUsualFlags;
    other.destination = reinterpret_cast<uintptr_t>(pages.base);
    other.byteCount = 32;
    // Unlike a malformed request, a refused registration returns success, and only the status
    // reports it.
    EXPECT_EQ(Submit(other), kStatusSuccess);
    EXPECT_EQ(other.status, kDmaNoInterrupt);
    for (const AvDmaSlot& s : ctx_->dma.channels[1].slots) EXPECT_EQ(s.flags, 0u);
}

TEST_F(AvDma, OffsetBufferGetsPageSizedDescriptorsAndTheBoardMovesEveryByte) {
    Pages pages(3);
    StartDma();
    FillVideoMemory(0x20000, 8192);
    // Starting 100 bytes into a page makes 8192 bytes touch three pages. It also leaves room to
    // check the byte before the buffer.
    uint8_t* dst = pages.base + 100;
    DmaRequest r = FromLocal(0x20000, dst, 8192);
    ASSERT_EQ(Submit(r), kStatusSuccess);
    ASSERT_EQ(r.status, kDmaDone);
    // An id is the sequence number shifted left by 8, the descriptor kind in bits 4 to 7 and the
    // channel in the low four bits. The first request of a fresh context is therefore 0x544F10.
    EXPECT_EQ(r.requestId, 0x544Fu << 8 | 1u << 4 | 0u);
    EXPECT_EQ(StateOf(r.requestId), kDmaRunning);
    EXPECT_EQ(calls_.ids, (std::vector<uint32_t>{r.requestId})) << "the start routine";
    board_->advance(20000);
    const auto runs = Engine().log();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].fault, "");
    ASSERT_EQ(runs[0].descriptors.size(), 3u);
    // The first page has 4096 - 100 = 3996 bytes left, the second is filled whole, and 8192 - 3996
    // - 4096 = 100 bytes go to the third.
    const uint32_t counts[3] = {3996, 4096, 100};
    const uint32_t local = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(board_->frameBuffer())) + 0x20000;
    uint32_t moved = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const pb::DmaDescriptor& d = runs[0].descriptors[i];
        // The control word carries the byte count, and its top bit marks the last descriptor,
        // where the engine stops reading.
        EXPECT_EQ(d.control, counts[i] | (i == 2 ? 0x80000000u : 0)) << i;
        EXPECT_EQ(d.local, local + moved) << i;
        // The engine works with physical addresses, which are looked up for each piece because
        // neighbouring virtual pages need not be neighbours in physical memory.
        EXPECT_EQ(d.system, static_cast<uint32_t>(MmGetPhysicalAddress(dst + moved).QuadPart)) << i;
        EXPECT_EQ(d.reserved, 0u);
        moved += counts[i];
    }
    EXPECT_EQ(std::memcmp(dst, board_->frameBuffer() + 0x20000, 8192), 0);
    // The bytes just before and just after the buffer must still be zero.
    EXPECT_EQ(dst[-1], 0);
    EXPECT_EQ(dst[8192], 0);
    AvDmaSourceCompleted(ctx_.get(), kVideoSource);
    EXPECT_EQ(calls_.ids, (std::vector<uint32_t>{r.requestId, r.requestId})) << "the completion routine";
    EXPECT_EQ(StateOf(r.requestId), 0xFFFFFFFFu) << "freed after its routine";
    EXPECT_EQ(ctx_->dma.outstanding, 0u);
}

TEST_F(AvDma, EleventhSubmitToABusyChannelFindsNoSlot) {
    Pages pages(1);
    StartDma();
    std::vector<uint32_t> ids;
    // This request starts at once and leaves its slot, so the channel can hold ten more behind it.
    DmaRequest running = FromLocal(0x1000, pages.base, 64);
    ASSERT_EQ(Submit(running), kStatusSuccess);
    for (uint32_t i = 0; i < 10; ++i) {
        DmaRequest r = FromLocal(0x1000 + 64 * (i + 1), pages.base + 64 * (i + 1), 64);
        ASSERT_EQ(Submit(r), kStatusSuccess);
        EXPECT_EQ(StateOf(r.requestId), kDmaQueued);
        ids.push_back(r.requestId);
    }
    DmaRequest eleventh = FromLocal(0x1000, pages.base, 64);
    EXPECT_EQ(Submit(eleventh), kStatusInvalidParameter);
    // A full queue returns the same failure as a bad request; the status tells them apart, and the
    // id stays 0.
    EXPECT_EQ(eleventh.status, kDmaNoSlot);
    EXPECT_EQ(eleventh.requestId, 0u);
    // Each completion starts the oldest queued request, one table at a time.
    for (uint32_t i = 0; i < 10; ++i) {
        // Ends the request in front and starts ids[i], so exactly one table runs at each step and
        // the order of submission is kept.
        Finish();
        EXPECT_EQ(StateOf(ids[i]), kDmaRunning) << i;
        if (i + 1 < 10) {
            EXPECT_EQ(StateOf(ids[i + 1]), kDmaQueued) << i;
        }
    }
    Finish();
    // One start for the first request and ten for the queued ones; the refused one never reached
    // the register.
    EXPECT_EQ(board_->writesTo(0x7A0 / 4).size(), 11u);
    for (const pb::DmaRun& run : Engine().log()) EXPECT_EQ(run.fault, "");
}

TEST_F(AvDma, CancelledRunningTableIsFreedByItsCompletionWithoutItsRoutine) {
    Pages pages(1);
    StartDma();
    DmaRequest running = FromLocal(0x1000, pages.base, 64), queued = FromLocal(0x1040, pages.base + 64, 64),
               dropped = FromLocal(0x1080, pages.base + 128, 64);
    ASSERT_EQ(Submit(running), kStatusSuccess);
    // Queued ahead of the third request, so that cancelling it also shows the queue closing the
    // gap.
    ASSERT_EQ(Submit(dropped), kStatusSuccess);
    ASSERT_EQ(Submit(queued), kStatusSuccess);
    for (uint32_t id : {running.requestId, dropped.requestId}) {
        DmaRequest cancel{};
        cancel.operation = kDmaCancel;
        cancel.requestId = id;
        EXPECT_EQ(AVLibDmaRequest(ctx_.get(), &cancel), kStatusSuccess);
        EXPECT_EQ(cancel.status, kDmaDone);
    }
    // The engine is still reading this table, so its record cannot be freed yet. It is only
    // marked, and the completion does the rest.
    EXPECT_EQ(StateOf(running.requestId), kDmaCancelRequested);
    EXPECT_EQ(StateOf(dropped.requestId), 0xFFFFFFFFu) << "a queued request goes at once";
    // Drops the start call already recorded for the running request, leaving only what the
    // completion causes.
    calls_.ids.clear();
    Finish();
    EXPECT_EQ(StateOf(running.requestId), 0xFFFFFFFFu);
    // Only the next request's start routine ran: the cancelled one's
    // completion routine did not, and the dropped one never started.
    EXPECT_EQ(calls_.ids, (std::vector<uint32_t>{queued.requestId}));
    EXPECT_EQ(StateOf(queued.requestId), kDmaRunning);
    DmaRequest again{};
    again.operation = kDmaCancel;
    again.requestId = running.requestId;
    // For an id that is gone, the return value and the status carry different codes.
    EXPECT_EQ(AVLibDmaRequest(ctx_.get(), &again), kDmaIdNotFound);
    EXPECT_EQ(again.status, kDmaBadRequest);
}

TEST_F(AvDma, RequestSequenceWrapsBackTo0x544F) {
    Pages pages(1);
    StartDma();
    // The sequence has 24 bits, as the low 8 bits of an id hold kind and channel. After 0xFFFFFF
    // it starts again at 0x544F and not at 0, so the ids go from 0xFFFFFF10 to 0x544F10.
    ctx_->dma.sequence = 0xFFFFFF;
    DmaRequest last = FromLocal(0x1000, pages.base, 16), next = FromLocal(0x1010, pages.base + 16, 16);
    ASSERT_EQ(Submit(last), kStatusSuccess);
    ASSERT_EQ(Submit(next), kStatusSuccess);
    EXPECT_EQ(last.requestId, 0xFFFFFF10u);
    EXPECT_EQ(next.requestId, 0x544F10u);
}

// A table refused at its start (a line longer than 4,096 bytes, a line wider
// than the system pitch) leaves nothing behind: its id is gone and the next
// request on the channel runs.
TEST_F(AvDma, RefusedGeometryFreesTheRecordAndTheChannel) {
    struct Case {
        const char* name;
        uint32_t width, systemPitch;
    };
    // Each row breaks one limit only: 4097 is over the line limit but fits its pitch of 8192,
    // while 512 is an allowed width but wider than its pitch of 256.
    const Case cases[] = {{"line of 4,097 bytes", 4097, 8192}, {"line wider than the pitch", 512, 256}};
    Pages pages(4);
    StartDma();
    FillVideoMemory(0x1000, 4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(pages.base, 0, 4 * kPage);
        // Keeps the channel busy so that the bad request is queued. Its geometry is judged only
        // when its turn comes, which is why its submit still succeeds.
        DmaRequest first = FromLocal(0x1000, pages.base, 256);
        DmaRequest bad = FromLocal(0x1000, pages.base + kPage, 2 * c.width, kDmaSystemLines);
        bad.lineWidth = c.width;
        bad.systemPitch = c.systemPitch;
        bad.localPitch = c.width;
        DmaRequest good = FromLocal(0x1200, pages.base + 3 * kPage, 256);
        ASSERT_EQ(Submit(first), kStatusSuccess);
        ASSERT_EQ(Submit(bad), kStatusSuccess);
        ASSERT_EQ(Submit(good), kStatusSuccess);
        // One completion does three things here: it ends the first request, tries and drops the
        // bad one, and goes on to start the good one. Without that last step the channel would
        // stall, as no interrupt follows a table that never ran.
        Finish();
        EXPECT_EQ(StateOf(bad.requestId), 0xFFFFFFFFu);
        EXPECT_EQ(StateOf(good.requestId), kDmaRunning);
        Finish();
        EXPECT_EQ(StateOf(good.requestId), 0xFFFFFFFFu);
        EXPECT_EQ(std::memcmp(pages.base + 3 * kPage, board_->frameBuffer() + 0x1200, 256), 0);
        EXPECT_EQ(pages.base[kPage], 0) << "the refused request moved nothing";
        EXPECT_EQ(ctx_->dma.channels[0].idle, 1u);
        EXPECT_EQ(ctx_->dma.outstanding, 0u);
        // State 0 is a free table. A table kept by the refused start would be lost to later
        // requests.
        for (const AvDmaTable& t : ctx_->dma.tables) EXPECT_EQ(t.state, 0u);
    }
}

TEST_F(AvDma, BufferWithAPageAbove4GiBIsRefusedAtSubmit) {
    Pages pages(3);
    StartDma();
    FillVideoMemory(0x1000, 3 * kPage);
    // Only the middle page is marked, so checking just the first or last page of a buffer would
    // miss it.
    vp::Settings().pagesAbove4G.insert(reinterpret_cast<uintptr_t>(pages.base + kPage));
    PMDL list = IoAllocateMdl(pages.base, 3 * kPage, FALSE, FALSE, nullptr);
    // Starting at byte 10, two pages of data reach into the third page and cross the marked one.
    DmaRequest byAddress = FromLocal(0x1000, pages.base + 10, 2 * kPage);
    DmaRequest byList = FromLocal(0x1000, nullptr, 3 * kPage);
    byList.destination = 0;
    byList.mdl = list;
    for (DmaRequest* r : {&byAddress, &byList}) {
        EXPECT_EQ(Submit(*r), kStatusInvalidParameter);
        EXPECT_EQ(r->status, kDmaBadRequest);
    }
    // Gives the engine time to run anything that was started by mistake before the log is checked.
    board_->advance(20000);
    EXPECT_TRUE(Engine().log().empty());
    EXPECT_TRUE(board_->writesTo(0x7A0 / 4).empty());
    EXPECT_EQ(pages.base[10], 0);
    // The same count in the pages below 4 GiB goes.
    DmaRequest low = FromLocal(0x1000, pages.base + 2 * kPage, 64);
    EXPECT_EQ(Submit(low), kStatusSuccess);
    EXPECT_EQ(low.status, kDmaDone);
    IoFreeMdl(list);
}

// With "EnableBMFixOverride" a channel-0 start waits for the command
// processor and then for the engines; each wait ends after 100 ms of
// machine time. A processor that never idles refuses the start.
TEST_F(AvDma, EngineWaitsAreBoundedAndABusyProcessorRefusesTheStart) {
    struct Case {
        const char* name;
        uint32_t heldRegister, clear, set;
        bool started;
    };
    const Case cases[] = {
        {"engine status 0xE40 busy", 0xE40 / 4, 0, 0x80000000u, false},
        {"video DMA status never idle", 0x7B0 / 4, 0x1F, 0x19, true},
        {"GUI DMA status never idle", 0x790 / 4, 0x1F, 0x13, true},
    };
    Pages pages(1);
    StartDma();
    ctx_->options.bmFixOverride = 0x80000001u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the bits against the simulation, so each poll sees a busy value until forceBits is
        // called with two zeros.
        board_->forceBits(c.heldRegister, c.clear, c.set);
        const uint64_t before = board_->now();
        const size_t writes = board_->writesTo(0x7A0 / 4).size();
        DmaRequest r = FromLocal(0x1000, pages.base, 64);
        // The channel is idle, so the start and its waits happen inside this call, and the submit
        // succeeds even when the start is then refused.
        ASSERT_EQ(Submit(r), kStatusSuccess);
        const uint64_t waited = board_->now() - before;
        EXPECT_GE(waited, 100000u);
        // Machine time counts in microseconds here, 100000 being the 100 ms limit. Staying under
        // 110000 shows that only the held register's wait ran out; two full waits would take
        // 200000.
        EXPECT_LT(waited, 110000u);
        EXPECT_EQ(board_->writesTo(0x7A0 / 4).size(), writes + (c.started ? 1 : 0));
        // A start that goes ahead after a timed-out engine wait runs normally, while a busy
        // processor leaves no record at all.
        EXPECT_EQ(StateOf(r.requestId), c.started ? kDmaRunning : 0xFFFFFFFFu);
        board_->forceBits(c.heldRegister, 0, 0);
        if (c.started) {
            Finish();
        }
        EXPECT_EQ(ctx_->dma.channels[0].idle, 1u);
    }
}

TEST_F(AvDma, MemcpyBMLetsTheProcessorCopyAndTheEngineMove64Bytes) {
    Pages pages(2);
    StartDma();
    ctx_->options.memcpyBM = 1;
    FillVideoMemory(0x3000, 5000);
    DmaRequest r = FromLocal(0x3000, pages.base, 5000);
    ASSERT_EQ(Submit(r), kStatusSuccess);
    // The board has not been advanced yet, so the engine cannot have moved these bytes.
    EXPECT_EQ(std::memcmp(pages.base, board_->frameBuffer() + 0x3000, 5000), 0) << "copied at the start";
    board_->advance(20000);
    const auto runs = Engine().log();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].descriptors.size(), 1u) << "the first descriptor is the last the engine reads";
    // 5000 bytes would need two descriptors, 4096 and 904. The first is cut to 64 bytes and marked
    // as the last, so the engine still makes a short run.
    EXPECT_EQ(runs[0].descriptors[0].control, 64u | 0x80000000u);
    EXPECT_EQ(runs[0].bytes, 64u);
}

// Line modes: the system side in lines a pitch apart, or the local side in
// lines a pitch apart; a line that a page end splits continues in the next
// descriptor, and every byte lands where its line says.
TEST_F(AvDma, LinesFollowTheirPitchesOnEitherSide) {
    Pages pages(3);
    StartDma();
    FillVideoMemory(0x40000, 3 * 4096);
    const uint8_t* fb = board_->frameBuffer() + 0x40000;
    {
        SCOPED_TRACE("system lines 1,500 wide, 3,000 apart");
        DmaRequest r = FromLocal(0x40000, pages.base, 3 * 1500, kDmaSystemLines);
        r.lineWidth = 1500;
        r.systemPitch = 3000;
        r.localPitch = 1500;
        ASSERT_EQ(Submit(r), kStatusSuccess);
        Finish();
        for (uint32_t line = 0; line < 3; ++line)
            EXPECT_EQ(std::memcmp(pages.base + 3000 * line, fb + 1500 * line, 1500), 0) << line;
        EXPECT_EQ(pages.base[1500], 0);
        EXPECT_EQ(pages.base[4500], 0);
        const auto runs = Engine().log();
        ASSERT_EQ(runs.size(), 1u);
        std::vector<uint32_t> counts;
        for (const auto& d : runs[0].descriptors) counts.push_back(d.control & 0xFFFFF);
        EXPECT_EQ(counts, (std::vector<uint32_t>{1500, 1096, 404, 1500}));
    }
    // Empties the log so that the second block again finds its own run at index 0.
    Engine().clearLog();
    std::memset(pages.base, 0, 3 * kPage);
    {
        SCOPED_TRACE("local lines 3,000 wide, 4,096 apart");
        DmaRequest r = FromLocal(0x40000, pages.base, 2 * 3000, kDmaLocalLines);
        r.lineWidth = 3000;
        // A system pitch equal to the line width packs the lines without gaps.
        r.systemPitch = 3000;
        r.localPitch = 4096;
        ASSERT_EQ(Submit(r), kStatusSuccess);
        Finish();
        EXPECT_EQ(std::memcmp(pages.base, fb, 3000), 0);
        EXPECT_EQ(std::memcmp(pages.base + 3000, fb + 4096, 3000), 0);
        const auto runs = Engine().log();
        ASSERT_EQ(runs.size(), 1u);
        ASSERT_EQ(runs[0].descriptors.size(), 3u);
        const uint32_t base = runs[0].descriptors[0].local;
        EXPECT_EQ(runs[0].descriptors[1].local, base + 4096);
        EXPECT_EQ(runs[0].descriptors[2].local, base + 4096 + 1096);
    }
}

// FIFO channels: reads fill the caller's pages from the FIFO, writes empty
// them into it; both carry the page address on the local side and their
// direction bit, and complete on their own source.
TEST_F(AvDma, FifoTransfersMoveBetweenTheFifoAndTheCallersPages) {
    Pages pages(2);
    StartDma();
    std::vector<uint8_t> fed(6000);
    for (size_t i = 0; i < fed.size(); ++i) fed[i] = static_cast<uint8_t>(i * 7);
    Engine().feedFifo(2, fed);
    PMDL readList = IoAllocateMdl(pages.base + 50, 6000, FALSE, FALSE, nullptr);
    DmaRequest read{};
    read.operation = kDmaSubmit;
    read.kind = 256;  // FIFO 2 into system memory
    read.flags = kDmaUsualFlags;
    // A FIFO read names only its system side, here as a list; the kind says which FIFO feeds it.
    read.mdl = readList;
    read.byteCount = 6000;
    read.completion = &Record;
    read.userContext = &calls_;
    ASSERT_EQ(Submit(read), kStatusSuccess);
    EXPECT_EQ(read.requestId & 0xFF, 0x92u) << "descriptor kind 9, channel 2";
    Finish(0x20000002);
    EXPECT_EQ(std::memcmp(pages.base + 50, fed.data(), fed.size()), 0);
    EXPECT_EQ(calls_.ids, (std::vector<uint32_t>{read.requestId}));
    auto runs = Engine().log();
    ASSERT_EQ(runs.size(), 1u);
    for (const pb::DmaDescriptor& d : runs[0].descriptors) {
        // A FIFO has no address in video memory, so the page address is repeated on the local
        // side.
        EXPECT_EQ(d.local, d.system);
        // Of these two bits, a read from a FIFO sets 0x4000000 alone.
        EXPECT_EQ(d.control & 0x0C000000u, 0x4000000u);
    }
    DmaRequest write{};
    write.operation = kDmaSubmit;
    write.kind = 16384;  // system memory into FIFO 4
    write.flags = kDmaUsualFlags;
    // Sends back the bytes the read has just placed, so the FIFO's output can be compared with the
    // original data. No completion routine is set.
    write.source = reinterpret_cast<uintptr_t>(pages.base + 50);
    write.byteCount = 6000;
    ASSERT_EQ(Submit(write), kStatusSuccess);
    // Descriptor kind 15 on channel 4. Its table register 0xA50 lies 0x10 above that of channel 3.
    EXPECT_EQ(write.requestId & 0xFF, 0xF4u);
    Finish(0x20000008);
    EXPECT_EQ(Engine().fifoWritten(4), fed);
    EXPECT_EQ(board_->writesTo(0xA50 / 4).size(), 1u);
    // Without a completion routine the done table waits for its owner to free it.
    EXPECT_EQ(StateOf(write.requestId), kDmaFinished);
    IoFreeMdl(readList);
}

// Completions that do not belong: none outstanding, or an id that is not
// the cancelled one in flight, change no table.
TEST_F(AvDma, StrayCompletionsChangeNothing) {
    Pages pages(1);
    StartDma();
    // Nothing has been submitted yet; the channel must stay idle.
    AvDmaSourceCompleted(ctx_.get(), kVideoSource);
    EXPECT_EQ(ctx_->dma.channels[0].idle, 1u);
    DmaRequest running = FromLocal(0x1000, pages.base, 64), queued = FromLocal(0x1040, pages.base + 64, 64);
    ASSERT_EQ(Submit(running), kStatusSuccess);
    ASSERT_EQ(Submit(queued), kStatusSuccess);
    AvDmaSourceCompleted(ctx_.get(), 0x20000001);  // channel 1 has nothing running
    // Completion by id acts only on a transfer that was cancelled while running. For any other id
    // it must not free a table the engine may still be reading.
    AVLibDmaComplete(ctx_.get(), running.requestId);  // not cancelled
    EXPECT_EQ(StateOf(running.requestId), kDmaRunning);
    EXPECT_EQ(StateOf(queued.requestId), kDmaQueued);
    // Cancelled and in flight: the direct completion frees it and starts the next.
    DmaRequest cancel{};
    cancel.operation = kDmaCancel;
    cancel.requestId = running.requestId;
    AVLibDmaRequest(ctx_.get(), &cancel);
    calls_.ids.clear();
    // The board is not advanced here: the call alone releases the cancelled table and starts the
    // next request, without running the cancelled one's completion routine.
    AVLibDmaComplete(ctx_.get(), running.requestId);
    EXPECT_EQ(StateOf(running.requestId), 0xFFFFFFFFu);
    EXPECT_EQ(StateOf(queued.requestId), kDmaRunning);
    EXPECT_EQ(calls_.ids, (std::vector<uint32_t>{queued.requestId}));
}

// Descriptor tables go to the placed AGP area, else (by option) to the top
// of video memory, else stay in the system area; physical lists to the AGP
// area when placed.
TEST_F(AvDma, TablesLiveWhereTheOptionsAndPlacementsSay) {
    struct Case {
        const char* name;
        bool agpPlaced, agpOption, frameOption;
        uint32_t home;
    };
    const Case cases[] = {
        {"AGP placed and allowed", true, true, true, kAvDmaTablesInAgp},
        {"AGP placed, not allowed, frame allowed", true, false, true, kAvDmaTablesInLocal},
        {"nothing placed, frame allowed", false, true, true, kAvDmaTablesInLocal},
        {"nothing placed, frame not allowed", false, true, false, kAvDmaTablesInSystem},
    };
    // 60 pages are 245760 bytes, enough for 160000 bytes of tables followed by 80000 bytes of
    // lists.
    Pages agp(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads the miniport again, so the one from the case before has to go first.
        vp::Unload();
        StartDma();
        ctx_->options.useAgpMemForDescriptor = c.agpOption;
        ctx_->options.useAgpMemForPhysicalList = c.agpOption;
        ctx_->options.useFrameForDescriptor = c.frameOption;
        ctx_->options.outDebugRegistry = 1;
        if (c.agpPlaced) {
            ctx_->agpDescriptorArea = agp.base;
            ctx_->agpDescriptorAreaSize = 160000;
            ctx_->agpPhysicalListArea = agp.base + 160000;
            ctx_->agpPhysicalListAreaSize = 80000;
        }
        // The place is chosen from the options and placements set above, so the layout has to be
        // built after them.
        AvDmaBuildLayouts(ctx_.get());
        EXPECT_EQ(ctx_->dma.tableHome, c.home);
        const uint8_t* expected = c.home == kAvDmaTablesInAgp ? agp.base
                                  : c.home == kAvDmaTablesInLocal
                                      ? board_->frameBuffer() + ctx_->localMemorySize - 160000
                                      : ctx_->descriptorArea;
        // Looking at table 9 checks the start of the area and the 16000-byte step together: it
        // lies 144000 bytes in, and ten tables fill the 160000 bytes. In video memory the area is
        // the last 160000 bytes.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx_->dma.tables[9].descriptors), expected + 9 * 16000);
        // The lists need both the placement and the option. They have no video memory choice, so
        // the frame option does not matter to them.
        const bool listsInAgp = c.agpPlaced && c.agpOption;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx_->dma.tables[0].physicalList),
                  listsInAgp ? agp.base + 160000 : ctx_->physicalListArea);
        EXPECT_EQ(Report("ROUsingAGPMemForDescriptor"), c.home == kAvDmaTablesInAgp ? 1u : 0u);
        EXPECT_EQ(Report("ROUsingVidMemForDescriptor"), c.home == kAvDmaTablesInLocal ? 1u : 0u);
        EXPECT_EQ(Report("ROUsingSysMemForDescriptor"), c.home == kAvDmaTablesInSystem ? 1u : 0u);
        EXPECT_EQ(Report("ROUsingAGPMemForPhysicalList"), listsInAgp ? 1u : 0u);
        EXPECT_EQ(Report("ROUsingSysMemForPhysicalList"), listsInAgp ? 0u : 1u);
        // A transfer runs from wherever the tables are.
        Pages pages(1);
        FillVideoMemory(0x100, 256);
        DmaRequest r = FromLocal(0x100, pages.base, 256);
        ASSERT_EQ(Submit(r), kStatusSuccess);
        Finish();
        EXPECT_EQ(std::memcmp(pages.base, board_->frameBuffer() + 0x100, 256), 0);
        // The next StartDma overwrites these pointers, so the areas are freed here, after the
        // transfer has ended. Clearing them keeps TearDown from freeing them again.
        lowmem::Free(descriptors_);
        lowmem::Free(lists_);
        descriptors_ = lists_ = nullptr;
    }
}

// The test tools' loop-back: channel 0 copies video memory from 4096 into
// the placed loop-back buffer again after every completion, and a stop lets
// the transfer in flight end without another.
TEST_F(AvDma, TheLoopBackResubmitsUntilStoppedAndNeedsItsBuffer) {
    constexpr uint32_t kBytes = 345600;
    // 345600 bytes are a little over 84 pages, so 85 are allocated, which also makes the byte just
    // past the transfer readable for the check below.
    Pages pages(kBytes / kPage + 1);
    AVLibContext* ctx = StartDma();
    // A failed start must leave the running flag at 0 and submit nothing.
    EXPECT_FALSE(AVLibLoopbackStart(ctx)) << "no buffer placed";
    EXPECT_EQ(ctx->privateRequest.loopbackRunning, 0u);
    EXPECT_TRUE(Engine().log().empty());

    // Placement kinds count from 1 and the array from 0.
    ctx->placements[kAvMemLoopback - 1] = AvPlacement{pages.base, kBytes};
    FillVideoMemory(4096, kBytes);
    ASSERT_TRUE(AVLibLoopbackStart(ctx));
    EXPECT_EQ(ctx->privateRequest.loopbackRunning, 1u);
    // The second transfer has already been submitted when this returns, yet the log shows one run,
    // because a run appears there only once the board advances.
    Finish();  // moved, completed, submitted again
    ASSERT_EQ(Engine().log().size(), 1u);
    EXPECT_EQ(Engine().log()[0].fault, "");
    EXPECT_EQ(std::memcmp(pages.base, board_->frameBuffer() + 4096, kBytes), 0);
    EXPECT_EQ(pages.base[kBytes], 0);
    Finish();
    EXPECT_EQ(Engine().log().size(), 2u);

    // The third transfer is already in flight from the completion before, so clearing the flag
    // only prevents a fourth.
    ctx->privateRequest.loopbackRunning = 0;  // what the stop test code does
    Finish();  // the one in flight ends
    // Gives a wrongly submitted fourth transfer the time to show up in the log, which must stay at
    // three runs.
    board_->advance(20000);
    EXPECT_EQ(Engine().log().size(), 3u);
    EXPECT_EQ(ctx->dma.outstanding, 0u);
}

}  // namespace
}  // namespace avlib_testing
