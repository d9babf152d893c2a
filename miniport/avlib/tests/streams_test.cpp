// The capture stream on the simulated board: handles, the capability query,
// event routines over the capture port's interrupt sources, the events they
// receive, and transfers through DMA channel 0.
#include <cstdint>
#include <cstring>
#include <vector>

#include "miniport/avlib/streams.h"
#include "miniport/avlib/tests/avlib_fixture.h"
#include "platform/core/lowmem.h"

namespace avlib_testing {
namespace {

using namespace avlib;
namespace pb = platform::board;

// Register offsets are in bytes for Poke and Reg, but peekRegister takes a word index, hence the
// division by 4. In this register interrupt source s appears as bit s >> 8: 0x100 is 0x1, 0x2000
// is 0x20 and 0x4000 is 0x40.
constexpr uint32_t kEnable1 = 0x908 / 4;

// One delivered event, copied out of the callback's argument. The `who` string is the context
// given at registration, so a test can tell which registration was called and not only that
// something was.
struct Event {
    const char* who;
    uint32_t flags, address;
};
std::vector<Event> g_events;
void VideoRoutine(void* who, AVLibStreamEvent* e) {
    EXPECT_EQ(e->size, 20u);
    g_events.push_back({static_cast<const char*>(who), e->flags, e->address});
}
void VbiRoutine(void* who, AVLibStreamEvent* e) { g_events.push_back({static_cast<const char*>(who), e->flags, e->address}); }

std::vector<uint32_t> g_completed;
// The id is stored so that a test can look at its low byte later. The string check ties the call
// to the context the transfer request carried.
void Completed(void* who, uint32_t* id) {
    EXPECT_STREQ(static_cast<const char*>(who), "mine");
    g_completed.push_back(*id);
}

// Adapts the library's interrupt entry to the untyped callback signature that
// VideoPortSynchronizeExecution expects; the context passed there must therefore be the
// AVLibContext itself.
BOOLEAN RunIsr(PVOID context) { return AVLibServiceInterrupt(static_cast<AVLibContext*>(context)); }

class AvStream : public AvlibTest {
protected:
    // The two logs are file globals and outlive the fixture object, so they are emptied here;
    // otherwise one test, or one table row, would count the events of the one before.
    void SetUp() override {
        AvlibTest::SetUp();
        g_events.clear();
        g_completed.clear();
    }
    // The context goes first because it was started on the two areas freed after it. The pointers
    // are nulled because table tests call TearDown and SetUp by hand between rows, and the
    // framework then calls TearDown once more; stale pointers would be freed twice.
    void TearDown() override {
        ctx_.reset();
        if (descriptors_) lowmem::Free(descriptors_);
        if (lists_) lowmem::Free(lists_);
        descriptors_ = lists_ = nullptr;
        AvlibTest::TearDown();
    }
    // The library on the board's registers and video memory, with system
    // areas the DMA engine can reach; the capture port as a capture-port
    // command would leave it.
    AVLibContext* StartStreams(uint32_t featureWord = 0, uint32_t portFlags = 0x11, uint32_t startWord = 0) {
        Load();
        descriptors_ = static_cast<uint8_t*>(lowmem::Alloc(kAvDescriptorAreaBytes, "test:stream-tables"));
        lists_ = static_cast<uint8_t*>(lowmem::Alloc(kAvPhysicalListAreaBytes, "test:stream-lists"));
        StartOnAreas(featureWord, descriptors_, lists_);
        // As the tests below use the flags, 0x1 lets the port take events, 0x10 is single field,
        // 0x20 admits VBI and 0x40 selects field source mode, so the default 0x11 serves video
        // only. In the start word, bits 0, 8 and 16 start the buffers behind sources 0x100, 0x200
        // and 0x400. Both must be set before an event request, which checks them.
        ctx_->capture.port.flags = portFlags;
        ctx_->capture.port.start = startWord;
        return ctx_.get();
    }
    uint32_t Open(uint32_t operation, uint32_t stream = 0, uint32_t handle = 0, AVLibStreamOpenRequest* out = nullptr) {
        // The fourth word starts as 0xEEEE and not as zero, so a zero found there afterwards must
        // have been written by the library. The request is copied out whatever the status, which
        // lets tests inspect refused calls too.
        AVLibStreamOpenRequest r{20, operation, stream, 0xEEEE, handle};
        const uint32_t status = AVLibStreamOpen(ctx_.get(), &r);
        if (out) *out = r;
        return status;
    }
    uint32_t OpenStream() {
        AVLibStreamOpenRequest r{};
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed open is
        // recorded here and the caller carries on with whatever handle the request holds.
        EXPECT_EQ(Open(kStreamOpen, 0, 0, &r), kStatusSuccess);
        return r.handle;
    }
    AVLibStreamRequest Events(uint32_t handle, uint32_t flags, AVLibStreamEventRoutine routine, const char* who) {
        AVLibStreamRequest r{};
        r.size = 40;
        r.operation = kStreamEvents;
        r.flags = flags;
        r.handle = handle;
        // The routine field is untyped because transfers use it too, for a completion routine with
        // another signature. A null routine turns the request into a removal of the one
        // registered.
        r.routine = reinterpret_cast<void (*)()>(routine);
        r.context = const_cast<char*>(who);
        return r;
    }
    // The request is taken by value, so whatever the library writes into it is lost and the
    // caller's copy can be changed and sent again.
    uint32_t Control(AVLibStreamRequest r) { return AVLibStreamControl(ctx_.get(), &r); }
    // The interrupt routine at device level, then the DPCs it queued.
    void Interrupt() {
        VideoPortSynchronizeExecution(Extension(), 1, &RunIsr, ctx_.get());
        platform::vport::RunDpcs();
    }
    uint32_t Enabled1() { return board_->peekRegister(kEnable1); }

    uint8_t* descriptors_ = nullptr;
    uint8_t* lists_ = nullptr;
};

TEST_F(AvStream, HandlesFollowTheCounterAndOneStreamIsOpenAtATime) {
    StartStreams();
    const uint32_t first = OpenStream();
    EXPECT_EQ(first, 0x696Cu);
    AVLibStreamOpenRequest r{};
    EXPECT_EQ(Open(kStreamOpen, 0, 0, &r), kStatusNoContext) << "already open";
    EXPECT_EQ(r.handle, 0u);
    // first + 2 is 0x696E, the handle the next successful open hands out. It is still refused now,
    // and neither this call nor the refused open above uses up a number.
    EXPECT_EQ(Open(kStreamClose, 0, first + 2), kStatusInvalidHandle);
    EXPECT_EQ(ctx_->streams.handle, first) << "a wrong handle closes nothing";
    ASSERT_EQ(Open(kStreamClose, 0, first, &r), kStatusSuccess);
    EXPECT_EQ(r.handle, 0u);
    EXPECT_EQ(Open(kStreamClose, 0, first), kStatusInvalidHandle) << "closed twice";
    EXPECT_EQ(OpenStream(), first + 2);

    // The counter wraps to 0x696B from its last two values.
    for (uint32_t counter : {0xFFFFFFFFu, 0xFFFFFFFEu}) {
        ASSERT_EQ(Open(kStreamClose, 0, ctx_->streams.handle), kStatusSuccess);
        // Handles advance by two, so 0xFFFFFFFE would overflow to 0, the value that marks no open
        // stream, and 0xFFFFFFFF to 1. Both must restart at 0x696B instead.
        ctx_->streams.handleCounter = counter;
        EXPECT_EQ(OpenStream(), 0x696Bu) << std::hex << counter;
    }
    EXPECT_EQ(Open(9), kStatusSuccess) << "other operations do nothing";
    EXPECT_EQ(ctx_->streams.handle, 0x696Bu);
}

TEST_F(AvStream, RefusalsOfTheOpenDoor) {
    struct Row {
        const char* name;
        uint32_t feature, operation, stream, expected;
    } rows[] = {
        {"query of stream 1", 0, kStreamQuery, 1, kStatusNoContext},
        {"open of stream 1", 0, kStreamOpen, 1, kStatusNoContext},
        {"streams off", kAvOffStreams, kStreamOpen, 0, kStatusUnsuccessful},
        {"everything off", kAvOffAll, kStreamQuery, 0, kStatusUnsuccessful},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartStreams(row.feature);
        AVLibStreamOpenRequest r{};
        EXPECT_EQ(Open(row.operation, row.stream, 0, &r), row.expected);
        EXPECT_EQ(ctx_->streams.handle, 0u);
        // 0x696C is what a first open would have returned, so a refusal here also shows that the
        // failed call did not quietly open a stream.
        AVLibStreamRequest c = Events(0x696C, kStreamFlagVideo, nullptr, nullptr);
        EXPECT_NE(Control(c), kStatusSuccess) << "nothing is open";
        // The feature word is given when the library starts, so each row needs a library of its
        // own. The closing SetUp leaves the fixture ready for the next row or for the final
        // TearDown.
        TearDown();
        SetUp();
    }
    StartStreams();
    AVLibStreamOpenRequest r{};
    EXPECT_EQ(AVLibStreamOpen(nullptr, &r), kStatusInvalidHandle);
    EXPECT_EQ(AVLibStreamOpen(ctx_.get(), nullptr), kStatusInvalidHandle);
    EXPECT_EQ(AVLibStreamControl(ctx_.get(), nullptr), kStatusInvalidHandle);
}

TEST_F(AvStream, QueryReportsWhatTheEnginesCanDo) {
    // Bit 0 of the capability survives without DMA and stands for events; bit 1 needs DMA as well
    // as interrupts and stands for transfers. The query itself succeeds even when the answer is 0.
    struct Row {
        const char* name;
        uint32_t feature, capability;
    } rows[] = {
        {"everything on", 0, 0x3},
        {"no DMA", kAvOffDma, 0x1},
        {"no interrupts: nor DMA completions", kAvOffInterrupts, 0x0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartStreams(row.feature);
        AVLibStreamOpenRequest r{};
        EXPECT_EQ(Open(kStreamQuery, 0, 0, &r), kStatusSuccess);
        EXPECT_EQ(r.capability, row.capability);
        TearDown();
        SetUp();
    }
}

// One row per source and port mode: the flags the event carries and who hears it.
TEST_F(AvStream, EventsCarryTheFieldKindAndTheBufferRegister) {
    // Event flags combine the side (0x1 video, 0x2 VBI), the field kind (0x10, 0x20 or 0x40) and
    // 0x200 for a reported address. For instance 0x312 is a VBI event of kind 0x10 with an
    // address. Port flags 0x1000, 0x2000 and 0x4000 form the field mode, which can change the kind
    // a source reports.
    struct Row {
        uint32_t source, portFlags, fieldStatus;
        uint32_t reg, flags;
        const char* who;
    } rows[] = {
        {0x100, 0x11, 0, 0x920, 0x321, "video"},  // single field, no field mode
        {0x100, 0x1011, 0, 0x920, 0x341, "video"},
        {0x100, 0x2011, 0, 0x920, 0x311, "video"},
        {0x100, 0x01, 0, 0x920, 0x322, "vbi"},  // not single field: a VBI-side event
        {0x200, 0x11, 0, 0x928, 0x311, "video"},
        {0x200, 0x4011, 0, 0x928, 0x321, "video"},
        {0x400, 0x2011, 0, 0x924, 0x311, "video"},
        {0x400, 0x11, 0, 0x924, 0x321, "video"},
        {0x800, 0x4011, 0, 0x924, 0x321, "video"},
        {0x800, 0x1011, 0, 0x924, 0x341, "video"},
        {0x1000, 0x11, 0, 0x93C, 0x322, "vbi"},
        {0x2000, 0x11, 0, 0x940, 0x312, "vbi"},
        {0x4000, 0x11, 0x20, 0x96C, 0x321, "video"},
        {0x4000, 0x11, 0x00, 0x96C, 0x311, "video"},
        {0x4000, 0x2011, 0x20, 0x96C, 0x311, "video"},
        {0x4000, 0x6011, 0x00, 0x96C, 0x321, "video"},
        {0x4000, 0x7011, 0x00, 0x96C, 0x341, "video"},
    };
    StartStreams();
    // The routines are put straight into the context because a registration would refuse some of
    // these ports: the row with flags 0x01 lacks single field, which video events require.
    ctx_->streams.videoRoutine = &VideoRoutine;
    ctx_->streams.videoContext = const_cast<char*>("video");
    ctx_->streams.vbiRoutine = &VbiRoutine;
    ctx_->streams.vbiContext = const_cast<char*>("vbi");
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.source << " port " << row.portFlags);
        ctx_->capture.port.flags = row.portFlags;
        // Only the 0x4000 rows depend on this register. With no field mode, bit 0x20 set gives
        // kind 0x20 and clear gives 0x10; mode 0x2000 turns the set bit into 0x10, and mode 0x6000
        // turns the clear one into 0x20.
        Poke(0x970, row.fieldStatus);
        Poke(row.reg, 0x123000);
        g_events.clear();
        AVLibInterruptInfo info{row.source, 1, 0};
        AvStreamInterruptClient(ctx_.get(), &info);
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_STREQ(g_events[0].who, row.who);
        EXPECT_EQ(g_events[0].flags, row.flags);
        EXPECT_EQ(g_events[0].address, 0x123000u);
        // A zero register reports no address.
        Poke(row.reg, 0);
        g_events.clear();
        AvStreamInterruptClient(ctx_.get(), &info);
        ASSERT_EQ(g_events.size(), 1u);
        // Only the address bit drops out, so 0x321 becomes 0x121; the event is still delivered
        // with its side and field kind.
        EXPECT_EQ(g_events[0].flags, row.flags & ~0x200u);
        EXPECT_EQ(g_events[0].address, 0u);
    }
    // Without the routine the event's side asks for, nobody is called.
    ctx_->capture.port.flags = 0x11;
    ctx_->streams.videoRoutine = nullptr;
    g_events.clear();
    AVLibInterruptInfo info{0x100, 1, 0};
    AvStreamInterruptClient(ctx_.get(), &info);
    EXPECT_TRUE(g_events.empty()) << "a video event does not fall through to the VBI routine";
}

TEST_F(AvStream, VideoRoutinesRegisterTheStartedBuffersAndHearTheirInterrupts) {
    StartStreams(0, 0x11, 0x0101);  // buffer-0 and buffer-1 events
    const uint32_t h = OpenStream();
    ASSERT_EQ(Control(Events(h, kStreamFlagVideo, &VideoRoutine, "video")), kStatusSuccess);
    EXPECT_EQ(Enabled1(), 0x1u | 0x2u) << "sources 0x100 and 0x200";
    // Slots 1 and 2 hold the registrations for the two started buffers. Slot 3 stays zero because
    // start word 0x0101 leaves bit 16 clear.
    EXPECT_NE(ctx_->streams.videoHandles[1], 0u);
    EXPECT_NE(ctx_->streams.videoHandles[2], 0u);
    EXPECT_EQ(ctx_->streams.videoHandles[3], 0u);
    EXPECT_EQ(Control(Events(h, kStreamFlagVideo, &VideoRoutine, "video")), kStatusNoContext) << "already there";

    // The buffer register is read when the event is served, not at registration, so it must hold
    // the address before the interrupt is run.
    Poke(0x920, 0x40000);
    board_->raiseStatus1(0x1);
    Interrupt();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_STREQ(g_events[0].who, "video");
    EXPECT_EQ(g_events[0].flags, 0x321u);
    EXPECT_EQ(g_events[0].address, 0x40000u);

    // Removal needs neither routine nor context, although a registration without a context is
    // refused. It must also come before any new registration, since a second one is turned down
    // even with the same routine.
    ASSERT_EQ(Control(Events(h, kStreamFlagVideo, nullptr, nullptr)), kStatusSuccess);
    EXPECT_EQ(Enabled1(), 0u);
    EXPECT_EQ(ctx_->streams.videoRoutine, nullptr);
    board_->raiseStatus1(0x1);
    Interrupt();
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(AvStream, FieldSourceModeUsesSource0x4000AndSetsTheCaptureControl) {
    StartStreams(0, 0x51, 0x0101);
    // Seeding the register with other bits shows that registration changes only its low part:
    // 0xF0F2 becomes 0xF0F1, with 0xF0F0 kept.
    Poke(0x950, 0xF0F2);
    const uint32_t h = OpenStream();
    ASSERT_EQ(Control(Events(h, kStreamFlagVideo, &VideoRoutine, "video")), kStatusSuccess);
    EXPECT_EQ(Enabled1(), 0x40u) << "only 0x4000; the start word is not read";
    EXPECT_EQ(Reg(0x950), 0xF0F1u);
    EXPECT_EQ(Control(Events(h, kStreamFlagVideo, &VideoRoutine, "video")), kStatusNoContext);
    ASSERT_EQ(Control(Events(h, kStreamFlagVideo, nullptr, nullptr)), kStatusSuccess);
    EXPECT_EQ(Enabled1(), 0u);
}

TEST_F(AvStream, EventRequestsThePortCannotServeAreRefused) {
    struct Row {
        const char* name;
        uint32_t portFlags, flags;
        bool context;
    } rows[] = {
        {"no context", 0x31, kStreamFlagVideo, false},
        {"port takes no events", 0x30, kStreamFlagVideo, true},
        {"video without single field", 0x21, kStreamFlagVideo, true},
        {"VBI without the VBI flag", 0x11, kStreamFlagVbi, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All three buffers are started, so no row can be refused merely for want of a video
        // source; the row's own defect has to be the cause.
        StartStreams(0, row.portFlags, 0x10101);
        const uint32_t h = OpenStream();
        AVLibStreamRequest r = Events(h, row.flags, &VideoRoutine, "x");
        if (!row.context) r.context = nullptr;
        EXPECT_EQ(Control(r), kStatusNoContext);
        EXPECT_EQ(Enabled1(), 0u);
        EXPECT_EQ(ctx_->streams.videoRoutine, nullptr);
        EXPECT_EQ(ctx_->streams.vbiRoutine, nullptr);
        TearDown();
        SetUp();
    }
}

// A third party holding every DPC slot of 0x2000 makes the VBI pair fail:
// 0x1000, registered first, goes again with the routine.
void Other1(void*, AVLibInterruptInfo*) {}
void Other2(void*, AVLibInterruptInfo*) {}
void Other3(void*, AVLibInterruptInfo*) {}
TEST_F(AvStream, TheVbiPairIsRegisteredTogetherOrNotAtAll) {
    StartStreams(0, 0x31, 0);
    const uint32_t h = OpenStream();
    // One request names both sides and port flags 0x31 admit both, but start word 0 gives video no
    // source. Only the VBI pair is enabled.
    ASSERT_EQ(Control(Events(h, kStreamFlagVbi | kStreamFlagVideo, &VbiRoutine, "vbi")), kStatusSuccess);
    EXPECT_EQ(Enabled1(), 0x10u | 0x20u) << "0x1000 and 0x2000; no started video buffers";
    EXPECT_EQ(ctx_->streams.vbiRoutine, &VbiRoutine);
    Poke(0x940, 0x5000);
    board_->raiseStatus1(0x20);
    Interrupt();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_STREQ(g_events[0].who, "vbi");
    EXPECT_EQ(g_events[0].flags, 0x312u);
    // The VBI routine has to leave first: it occupies a slot of 0x2000 that the three callbacks
    // below need, and while it stayed a new registration would be refused for that reason instead.
    ASSERT_EQ(Control(Events(h, kStreamFlagVbi, nullptr, nullptr)), kStatusSuccess);
    EXPECT_EQ(Enabled1(), 0u);

    AVLibInterruptCallback others[] = {&Other1, &Other2, &Other3};
    for (AVLibInterruptCallback cb : others) {
        AVLibInterruptRequest q{kIrqRegister, 0, 0, 0x2000, 1, cb, nullptr};
        ASSERT_EQ(AVLibRequestInterrupt(ctx_.get(), &q), kStatusSuccess);
        ASSERT_EQ(q.status, kIrqDone);
    }
    EXPECT_EQ(Control(Events(h, kStreamFlagVbi, &VbiRoutine, "vbi")), kStatusNoContext);
    EXPECT_EQ(Enabled1(), 0x20u) << "0x1000 gone again; 0x2000 is the others'";
    EXPECT_EQ(ctx_->streams.vbiRoutine, nullptr);
    EXPECT_EQ(ctx_->streams.vbiHandles[0], 0u);
}

TEST_F(AvStream, ClosingTakesTheRoutinesDown) {
    StartStreams(0, 0x31, 0x10000);
    const uint32_t h = OpenStream();
    ASSERT_EQ(Control(Events(h, kStreamFlagVideo, &VideoRoutine, "video")), kStatusSuccess);
    ASSERT_EQ(Control(Events(h, kStreamFlagVbi, &VbiRoutine, "vbi")), kStatusSuccess);
    EXPECT_EQ(Enabled1(), 0x4u | 0x10u | 0x20u);
    // The close is issued with both routines still registered, so it has to remove the video
    // source 0x400 and the VBI pair by itself.
    ASSERT_EQ(Open(kStreamClose, 0, h), kStatusSuccess);
    EXPECT_EQ(Enabled1(), 0u);
    board_->raiseStatus1(0x4);
    Interrupt();
    EXPECT_TRUE(g_events.empty());
}

TEST_F(AvStream, TransfersMoveVideoMemoryThroughChannelZero) {
    StartStreams();
    const uint32_t h = OpenStream();
    uint8_t* raw = static_cast<uint8_t*>(lowmem::Alloc(3 * 4096, "test:stream-dst"));
    // The offset leaves zeroed bytes on both sides of the target to reveal a copy that strays. At
    // 6000 bytes the transfer must cross at least one 4096-byte page boundary.
    uint8_t* dst = raw + 300;
    std::memset(raw, 0, 3 * 4096);
    // The pattern runs 5, 16, 27 and so on modulo 256, so neighbouring bytes differ and a copy
    // shifted by a few bytes fails the comparison.
    for (uint32_t i = 0; i < 6000; ++i) board_->frameBuffer()[0x30000 + i] = static_cast<uint8_t>(i * 11 + 5);

    AVLibStreamRequest t{};
    t.operation = kStreamTransfer;
    t.flags = kStreamFlagTransfer;
    t.handle = h;
    t.routine = reinterpret_cast<void (*)()>(&Completed);
    t.context = const_cast<char*>("mine");
    t.source = 0x30000;
    t.destination = reinterpret_cast<uintptr_t>(dst);
    t.byteCount = 6000;

    // Each missing piece refuses the transfer before anything moves.
    struct Missing {
        const char* name;
        void (*spoil)(AVLibStreamRequest&);
    } missing[] = {
        {"transfer flag", [](AVLibStreamRequest& r) { r.flags = 0x11; }},
        {"routine", [](AVLibStreamRequest& r) { r.routine = nullptr; }},
        {"context", [](AVLibStreamRequest& r) { r.context = nullptr; }},
        {"byte count", [](AVLibStreamRequest& r) { r.byteCount = 0; }},
        {"source", [](AVLibStreamRequest& r) { r.source = 0; }},
        {"destination", [](AVLibStreamRequest& r) { r.destination = 0; }},
        {"handle", [](AVLibStreamRequest& r) { r.handle += 2; }},
        {"operation", [](AVLibStreamRequest& r) { r.operation = 7; }},
    };
    for (const Missing& m : missing) {
        AVLibStreamRequest bad = t;
        m.spoil(bad);
        EXPECT_EQ(Control(bad), kStatusNoContext) << m.name;
    }
    EXPECT_EQ(ctx_->dma.channels[0].submitted, 0u);

    ASSERT_EQ(Control(t), kStatusSuccess);
    // Success from the request only means that the transfer was accepted. The simulated board has
    // to advance before the data has moved, and the completion routine runs only once the
    // interrupt and its DPCs have been run.
    board_->advance(20000);
    Interrupt();
    ASSERT_EQ(g_completed.size(), 1u);
    EXPECT_EQ(g_completed[0] & 0xFF, 0x10u) << "kind 2 on channel 0";
    EXPECT_EQ(std::memcmp(dst, board_->frameBuffer() + 0x30000, 6000), 0);
    EXPECT_EQ(dst[-1], 0);
    EXPECT_EQ(dst[6000], 0);

    lowmem::Free(raw);
}

// Without interrupts the engine has no completion source and refuses the
// request in its status word only: the stream still reports the refusal,
// as no completion will ever come.
TEST_F(AvStream, ATransferTheEngineRefusesIsRefused) {
    StartStreams(kAvOffInterrupts);
    const uint32_t h = OpenStream();
    // Ordinary heap memory is enough here, because the request is refused before the engine is
    // given anything to write.
    std::vector<uint8_t> dst(4096);
    AVLibStreamRequest t{};
    t.operation = kStreamTransfer;
    t.flags = kStreamFlagTransfer;
    t.handle = h;
    t.routine = reinterpret_cast<void (*)()>(&Completed);
    t.context = const_cast<char*>("mine");
    t.source = 0x30000;
    t.destination = reinterpret_cast<uintptr_t>(dst.data());
    t.byteCount = 4096;
    EXPECT_EQ(Control(t), kStatusNoContext);
    EXPECT_EQ(ctx_->dma.channels[0].submitted, 0u);
}

TEST_F(AvStream, PointerAdjustHasNothingToAdjustAgainst) {
    StartStreams();
    const uint32_t h = OpenStream();
    AVLibStreamRequest r{};
    r.operation = kStreamAdjust;
    r.flags = kStreamFlagAdjustA;
    r.handle = h;
    r.source = 0x1000;
    r.destination = 0x2000;
    // With both pointers present the request passes its argument check and is answered as
    // unsupported; with the destination zero it fails that check first and gets the other status.
    EXPECT_EQ(Control(r), kStatusNotSupported);
    r.destination = 0;
    EXPECT_EQ(Control(r), kStatusNoContext);
}

}  // namespace
}  // namespace avlib_testing
