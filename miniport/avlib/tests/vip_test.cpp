// The VIP host bus on the board's VIP host: start and enumeration, bus
// reads and writes with their bounded waits, the directory and transport
// handles, the access handles and the ownership protocol, and FIFO streams
// handed to a recording DMA engine.
#include <cstdint>
#include <vector>

#include "miniport/avlib/frame.h"
#include "miniport/avlib/tests/avlib_fixture.h"
#include "miniport/avlib/vip.h"

namespace avlib_testing {
namespace {

using namespace avlib;
using platform::board::VipHost;
using platform::board::VipSpec;

// A bus with the decoder on device 0.
VipSpec WithDecoder() {
    VipSpec vipSetup;
    vipSetup.devices[0] = platform::board::kVipDecoder;
    return vipSetup;
}

constexpr uint32_t kDecoder = 0x1C4E << 16 | 0x4D54;  // vendor << 16 | device
constexpr uint32_t kTuner = 0x1234 << 16 | 0x5678;
constexpr uint32_t kNoSuchDevice = 0xC000000E, kInvalid = 0xC000000D, kBusResult = 0x80000011;

// The DMA engine and interrupt sources as the VIP engine sees them: submits
// are recorded and started at once; tests finish them.
struct DmaRecord {
    AvVipDmaSubmit request;
    uint32_t id;
    uint32_t state;  // 0x1000000 queued, 0x2000000 running
    bool cancelled;
};
struct Recorder {
    bool answers = true;
    bool startAtSubmit = true;  // the channel was idle: the table goes to the chip at once
    uint32_t kinds = 0x7F83;
    std::vector<DmaRecord> submits;
    std::vector<uint32_t> completed;  // ids run through completion processing
    uint32_t nextId = 0x544F11;
    int clients = 0;
    uint32_t registered = 0, unregistered = 0;
};
Recorder* gRecorder = nullptr;

bool RecCapabilities(AVLibContext*, uint32_t* capability, uint32_t* kinds) {
    *capability = 0x30013;
    *kinds = gRecorder->kinds;
    return gRecorder->answers;
}
bool RecSubmit(AVLibContext*, const AvVipDmaSubmit& r, uint32_t* id) {
    *id = gRecorder->nextId;
    gRecorder->nextId += 0x100;
    gRecorder->submits.push_back({r, *id, 0x2000000, false});
    if (gRecorder->startAtSubmit) r.start(r.user, id);
    return true;
}
DmaRecord* Find(uint32_t id) {
    for (DmaRecord& d : gRecorder->submits)
        if (d.id == id) return &d;
    return nullptr;
}
bool RecState(AVLibContext*, uint32_t id, uint32_t* state) {
    DmaRecord* d = Find(id);
    if (d) *state = d->state;
    return d != nullptr;
}
void RecCancel(AVLibContext*, uint32_t id) {
    if (DmaRecord* d = Find(id)) d->cancelled = true;
}
void RecComplete(AVLibContext*, uint32_t id) { gRecorder->completed.push_back(id); }
bool RecRegister(AVLibContext*, uint32_t source, uint32_t* handle) {
    if (source != 0x80) return false;
    ++gRecorder->clients;
    ++gRecorder->registered;
    *handle = 0x544F;
    return true;
}
bool RecUnregister(AVLibContext*, uint32_t, uint32_t handle) {
    if (handle != 0x544F) return false;
    --gRecorder->clients;
    ++gRecorder->unregistered;
    return true;
}
constexpr AvVipLinks kRecordingLinks = {&RecCapabilities, &RecSubmit,   &RecState,     &RecCancel,
                                        &RecComplete,     &RecRegister, &RecUnregister};

// A stream's completion as the caller sees it.
struct Completion {
    uint32_t id;
    void* context;
    uint32_t reason, bytes;
};
std::vector<Completion> gCompletions;
void OnStream(uint32_t id, void* context, uint32_t reason, uint32_t bytes) {
    gCompletions.push_back({id, context, reason, bytes});
}

class VipTest : public AvlibTest {
protected:
    void SetUp() override {
        AvlibTest::SetUp();
        gRecorder = &recorder_;
        gCompletions.clear();
    }
    void TearDown() override {
        gRecorder = nullptr;
        AvlibTest::TearDown();
    }
    // Loads the board, starts the library, then starts the VIP engine with
    // the hardware table naming a VIP bus (kind 2) and the given core clock.
    AVLibContext* StartVip(const VipSpec& vipSetup = WithDecoder(), uint32_t busKind = 2, uint32_t coreClock = 166000,
                           const AvVipLinks* links = &kRecordingLinks) {
        auto config = DefaultBoard();
        config.vip = vipSetup;
        Load(config);
        registers_ = static_cast<volatile uint32_t*>(platform::board::CurrentBoard()->registerAperture());
        AVLibContext* ctx = Start();
        ctx->hardwareTable[3] = static_cast<uint8_t>(busKind);
        ctx->hardwareTableLength = 4;
        ctx->coreClock = coreClock;
        ctx->featureFlags &= ~kAvOffVip;
        ctx->vip.links = links;
        AvStartVip(ctx);
        return ctx;
    }
    VipHost& Host() { return *platform::board::CurrentBoard()->vip(); }
    uint32_t Reg(uint32_t offset) { return platform::board::CurrentBoard()->peekRegister(offset / 4); }

    uint32_t Open(AVLibContext* ctx, uint32_t device, uint32_t identity, uint32_t previous, AVLibVipRequest* r) {
        *r = AVLibVipRequest{};
        r->type = 2;
        r->identity = identity;
        r->address = device;
        r->handle = previous;
        return AVLibVipDirectory(ctx, r);
    }
    uint32_t OpenDecoder(AVLibContext* ctx) {
        AVLibVipRequest r{};
        EXPECT_EQ(Open(ctx, 0, kDecoder, 0, &r), 0u);
        return r.handle;
    }
    AVLibVipRequest Single(uint32_t handle, uint32_t type, uint32_t address, uint32_t width, uint32_t value = 0) {
        AVLibVipRequest r{};
        r.type = type;
        r.handle = handle;
        r.flags = kVipRegister | width;
        r.address = address;
        r.value = value;
        return r;
    }

    Recorder recorder_;
};

TEST_F(VipTest, StartProgramsTheHostWithTheBusDividerAndFindsTheDevices) {
    struct Case {
        uint32_t coreClock, divider;
    };
    constexpr Case kClocks[] = {{0, 5}, {132000, 3}, {132004, 5}, {166000, 5}, {300000, 9}};
    VipSpec vipSetup = WithDecoder();
    vipSetup.devices[2] = {true, 0x56781234, 0x00400007};
    for (const Case& c : kClocks) {
        SCOPED_TRACE(testing::Message() << "core clock " << c.coreClock);
        AVLibContext* ctx = StartVip(vipSetup, 2, c.coreClock);
        EXPECT_EQ(ctx->vip.divider, c.divider);
        EXPECT_EQ(Reg(0xC40) & 0xFFFFDFFF, c.divider | 0x3F0000);
        EXPECT_EQ(Reg(0xC44), 0x444400FFu);
        EXPECT_NE(Reg(0xC50) & (1u << 24), 0u);
        EXPECT_EQ(ctx->vip.capability, 0x13u);
        const AvVipDevice& d0 = ctx->vip.devices[0];
        EXPECT_EQ(d0.vendorId, 0x1C4E);
        EXPECT_EQ(d0.deviceId, 0x4D54);
        EXPECT_EQ(d0.configHigh, 0x0020);
        EXPECT_EQ(d0.configLow, 0x0001);
        EXPECT_EQ(ctx->vip.devices[2].vendorId, 0x1234);
        EXPECT_EQ(ctx->vip.devices[2].configHigh, 0x0040);
        EXPECT_EQ(ctx->vip.devices[1].vendorId | ctx->vip.devices[3].deviceId, 0);
        EXPECT_EQ(Host().collisions(), 0u);
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

TEST_F(VipTest, AMissingBusSwitchesTheEngineOff) {
    struct Case {
        const char* what;
        uint32_t busKind;
        bool host;
        bool dmaAnswers;
        bool on;
        uint32_t capability;
    };
    const Case kCases[] = {
        {"VIP board", 2, true, true, true, 0x13},
        {"VIP board without the DMA engine", 2, true, false, true, 0},
        {"another input bus", 1, true, true, false, 0},
        {"no host in the chip", 2, false, true, false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        VipSpec vipSetup = WithDecoder();
        vipSetup.host = c.host;
        recorder_.answers = c.dmaAnswers;
        AVLibContext* ctx = StartVip(vipSetup, c.busKind);
        AVLibVipRequest r{};
        r.type = 1;
        const uint32_t result = AVLibVipDirectory(ctx, &r);
        EXPECT_EQ(result, c.on ? 0u : kInvalid);
        EXPECT_EQ(r.status, c.on ? 0u : kVipAbsent);
        EXPECT_EQ((ctx->featureFlags & kAvOffVip) != 0, !c.on);
        EXPECT_EQ(ctx->vip.capability, c.capability);
        AVLibVipAccessRequest a{};
        a.identity = kDecoder;
        EXPECT_EQ(AVLibVipOpen(ctx, &a), c.on ? 0u : kInvalid);
        EXPECT_EQ(a.status, c.on ? 0u : 1u);
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

TEST_F(VipTest, SingleAccessesRoundTripThroughTheDeviceAtEachWidth) {
    AVLibContext* ctx = StartVip();
    const uint32_t h = OpenDecoder(ctx);
    Host().setDeviceRegister(0, 0x30, 0x11223344);
    struct Case {
        uint32_t width, written, stored, readBack;
    };
    constexpr Case kWidths[] = {
        {1, 0xAA, 0x112233AA, 0xAA}, {2, 0xBBCC, 0x1122BBCC, 0xBBCC}, {4, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF}};
    for (const Case& c : kWidths) {
        SCOPED_TRACE(testing::Message() << "width " << c.width);
        AVLibVipRequest w = Single(h, 4, 0x30, c.width, c.written);
        EXPECT_EQ(AVLibVipTransport(ctx, &w), 0u);
        EXPECT_EQ(w.status, 1u);
        EXPECT_EQ(Host().deviceRegister(0, 0x30), c.stored);
        AVLibVipRequest rd = Single(h, 3, 0x30, c.width);
        EXPECT_EQ(AVLibVipTransport(ctx, &rd), 0u);
        EXPECT_EQ(rd.value, c.readBack);
    }
    AVLibVipRequest bad = Single(h, 3, 0x30, 3);
    EXPECT_EQ(AVLibVipTransport(ctx, &bad), kBusResult);
    EXPECT_EQ(bad.status, kVipBadRequest);
    uint32_t v = 7;
    EXPECT_EQ(AVLibVipRead(ctx, 0, 0, 0, 3, &v), kVipBadRequest);
    EXPECT_EQ(AVLibVipWrite(ctx, 0, 0, 0x30, 0, 1), kVipBadRequest);
    EXPECT_EQ(Host().collisions(), 0u);
}

TEST_F(VipTest, AHeldBusyBitEndsEachAccessAfter100Milliseconds) {
    AVLibContext* ctx = StartVip();
    const uint32_t h = OpenDecoder(ctx);
    Host().holdBusy(true);
    const uint32_t before = AvMilliseconds(ctx);
    uint32_t v = 0;
    EXPECT_EQ(AVLibVipRead(ctx, 0, 0, 0, 4, &v), kVipTimedOut);
    const uint32_t waited = AvMilliseconds(ctx) - before;
    EXPECT_GE(waited, 100u);
    EXPECT_LE(waited, 110u);
    EXPECT_EQ(AVLibVipWrite(ctx, 0, 0, 0x30, 4, 1), kVipTimedOut);
    AVLibVipRequest r = Single(h, 3, 0, 4);
    EXPECT_EQ(AVLibVipTransport(ctx, &r), kBusResult);
    EXPECT_EQ(r.status, kVipTimedOut);
    // The bus was released: once the host lets go the next request runs.
    Host().holdBusy(false);
    r = Single(h, 3, 0, 4);
    EXPECT_EQ(AVLibVipTransport(ctx, &r), 0u);
    EXPECT_EQ(r.value, 0x4D541C4Eu);
}

TEST_F(VipTest, TransportHandlesStartAt105AndSixAreOpenAtMost) {
    AVLibContext* ctx = StartVip();
    AVLibVipRequest r{};
    struct Case {
        uint32_t previous, handle;
    };
    constexpr Case kOpens[] = {{0, 105}, {105, 106}, {0xFFFFFFFF, 105}, {7, 8}, {0, 105}, {200, 201}};
    for (const Case& c : kOpens) {
        SCOPED_TRACE(testing::Message() << "previous " << c.previous);
        EXPECT_EQ(Open(ctx, 0, kDecoder, c.previous, &r), 0u);
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.handle, c.handle);
        EXPECT_EQ(r.flags, 0x13u);
    }
    EXPECT_EQ(Open(ctx, 0, kDecoder, 0, &r), kBusResult);
    EXPECT_EQ(r.status, kVipBusBusy);
    // Closing one frees its slot for the next open.
    AVLibVipRequest close{};
    close.type = 10;
    close.identity = kDecoder;
    close.handle = 106;
    EXPECT_EQ(AVLibVipDirectory(ctx, &close), 0u);
    EXPECT_EQ(AVLibVipDirectory(ctx, &close), kNoSuchDevice);
    EXPECT_EQ(close.status, kVipAbsent);
    EXPECT_EQ(Open(ctx, 0, kDecoder, 300, &r), 0u);
    EXPECT_EQ(r.handle, 301u);
}

TEST_F(VipTest, DirectoryRequestsCheckTheDeviceAndItsIdentity) {
    AVLibContext* ctx = StartVip();
    AVLibVipRequest r{};
    r.type = 1;
    EXPECT_EQ(AVLibVipDirectory(ctx, &r), 0u);
    EXPECT_EQ(r.identity, kDecoder);
    EXPECT_EQ(r.value, 0x00010020u);  // register 4 with its halves swapped
    struct Case {
        const char* what;
        uint32_t type, device, identity;
        uint32_t result, status;
    };
    const Case kCases[] = {
        {"find an empty position", 1, 1, 0, kNoSuchDevice, kVipAbsent},
        {"find past the last device", 1, 4, 0, kInvalid, kVipBadRequest},
        {"open with another identity", 2, 0, kTuner, kNoSuchDevice, kVipAbsent},
        {"open an empty position", 2, 3, kDecoder, kNoSuchDevice, kVipAbsent},
        {"open past the last device", 2, 4, kDecoder, kInvalid, kVipBadRequest},
        {"close an unknown handle", 10, 0, kDecoder, kNoSuchDevice, kVipAbsent},
        {"unknown type", 11, 0, kDecoder, kInvalid, kVipBadRequest},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        r = AVLibVipRequest{};
        r.type = c.type;
        r.address = c.device;
        r.identity = c.identity;
        r.handle = 105;
        EXPECT_EQ(AVLibVipDirectory(ctx, &r), c.result);
        EXPECT_EQ(r.status, c.status);
    }
    EXPECT_EQ(AVLibVipDirectory(ctx, nullptr), kInvalid);
    // The core's service entry reaches the same directory.
    r = AVLibVipRequest{};
    r.type = 2;
    r.identity = kDecoder;
    EXPECT_EQ(AVLibService(ctx, 2, &r), 0u);
    EXPECT_EQ(r.handle, 105u);
}

TEST_F(VipTest, TransportRefusesBadHandlesPortsAndABusyBus) {
    AVLibContext* ctx = StartVip();
    const uint32_t h = OpenDecoder(ctx);
    struct Case {
        const char* what;
        uint32_t handle, flags, address;
        uint32_t result, status;
    };
    const Case kCases[] = {
        {"handle 0", 0, kVipRegister | 4, 0, kInvalid, kVipBadRequest},
        {"handle never opened", 999, kVipRegister | 4, 0, kInvalid, kVipAbsent},
        {"FIFO port 17", h, kVipFifoPort | 1, 17, kInvalid, kVipBadRequest},
        {"neither FIFO nor register", h, 4, 0, kInvalid, kVipBadRequest},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        AVLibVipRequest r{};
        r.type = 3;
        r.handle = c.handle;
        r.flags = c.flags;
        r.address = c.address;
        EXPECT_EQ(AVLibVipTransport(ctx, &r), c.result);
        EXPECT_EQ(r.status, c.status);
    }
    ctx->vip.busy = 1;  // another request holds the bus
    AVLibVipRequest r = Single(h, 3, 0, 4);
    EXPECT_EQ(AVLibVipTransport(ctx, &r), kBusResult);
    EXPECT_EQ(r.status, kVipBusBusy);
    ctx->vip.busy = 0;
    // During a mode change with the option on, a chip whose configuration
    // mirror does not answer is left alone.
    ctx->options.noVipDuringModeChange = 1;
    ctx->power.saveCount = 1;
    platform::board::CurrentBoard()->forceBits(0xF00 / 4, 0xFFFF, 0);
    r = Single(h, 3, 0, 4);
    EXPECT_EQ(AVLibVipTransport(ctx, &r), kInvalid);
    EXPECT_EQ(r.status, kVipBadRequest);
    platform::board::CurrentBoard()->forceBits(0xF00 / 4, 0, 0);
    r = Single(h, 3, 0, 4);
    EXPECT_EQ(AVLibVipTransport(ctx, &r), 0u);
}

TEST_F(VipTest, ATimeOutFindsTheDevicesAgainAndMovesHandlesToTheDecoder) {
    VipSpec vipSetup = WithDecoder();
    vipSetup.devices[0] = {true, 0x56781234, 0};
    vipSetup.devices[2] = {true, 0x4D541C4E, 0x00200001};
    AVLibContext* ctx = StartVip(vipSetup);
    AVLibVipRequest r{};
    ASSERT_EQ(Open(ctx, 0, kTuner, 0, &r), 0u);
    const uint32_t h = r.handle;
    Host().setDevicePresent(0, false);
    r = Single(h, 3, 0, 4);
    EXPECT_EQ(AVLibVipTransport(ctx, &r), kBusResult);
    EXPECT_EQ(r.status, kVipTimedOut);
    EXPECT_EQ(ctx->vip.devices[0].vendorId, 0);
    r = Single(h, 3, 0, 4);
    EXPECT_EQ(AVLibVipTransport(ctx, &r), 0u);
    EXPECT_EQ(r.value, 0x4D541C4Eu);  // device 2 answers now
}

TEST_F(VipTest, BlockAccessMovesOneByteAtATime) {
    AVLibContext* ctx = StartVip();
    const uint32_t h = OpenDecoder(ctx);
    uint8_t out[3] = {0x10, 0x20, 0x30};
    AVLibVipRequest w{};
    w.type = 4;
    w.handle = h;
    w.flags = kVipBlock | kVipFifoPort;
    w.address = 6;
    w.data = out;
    w.byteCount = 3;
    EXPECT_EQ(AVLibVipTransport(ctx, &w), 0u);
    EXPECT_EQ(w.byteCount, 3u);
    EXPECT_EQ(Host().portBytes(0, 6), (std::vector<uint8_t>{0x10, 0x20, 0x30}));

    Host().setDeviceRegister(0, 0x40, 0xA1);
    Host().setDeviceRegister(0, 0x41, 0xB2);
    uint8_t in[2] = {};
    AVLibVipRequest rd = w;
    rd.type = 3;
    rd.flags = kVipBlock | kVipRegister;
    rd.address = 0x40;
    rd.data = in;
    rd.byteCount = 2;
    EXPECT_EQ(AVLibVipTransport(ctx, &rd), 0u);
    EXPECT_EQ(in[0], 0xA1);
    EXPECT_EQ(in[1], 0xB2);

    // A failure part-way reports the bytes done.
    Host().holdBusy(true);
    rd.byteCount = 2;
    EXPECT_EQ(AVLibVipTransport(ctx, &rd), kBusResult);
    EXPECT_EQ(rd.byteCount, 0u);
    EXPECT_EQ(rd.status, kVipTimedOut);
    Host().holdBusy(false);
    rd.data = nullptr;
    EXPECT_EQ(AVLibVipTransport(ctx, &rd), kInvalid);
}

TEST_F(VipTest, AccessHandlesAndTheOwnershipProtocol) {
    AVLibContext* ctx = StartVip();
    AVLibVipAccessRequest a{};
    a.operation = 0;
    a.identity = kDecoder;
    EXPECT_EQ(AVLibVipOpen(ctx, &a), 0u);
    EXPECT_EQ(a.deviceIndex, 0u);
    EXPECT_EQ(a.config, 0x0020u);
    uint32_t handles[4] = {};
    for (uint32_t i = 0, previous = 0; i < 4; ++i) {
        a = AVLibVipAccessRequest{1, kDecoder, previous, 0xFFFF, 0, 9, 0, 0};
        EXPECT_EQ(AVLibVipOpen(ctx, &a), 0u);
        EXPECT_EQ(a.cleared, 0u);
        handles[i] = previous = a.handle;
    }
    EXPECT_EQ(handles[0], 105u);
    EXPECT_EQ(handles[3], 108u);
    a = AVLibVipAccessRequest{1, kDecoder, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(AVLibVipOpen(ctx, &a), kBusResult);
    EXPECT_EQ(a.status, 2u);

    struct Step {
        uint32_t handle, command;
        uint32_t status, stateBefore, result;
    };
    const uint32_t A = handles[0], B = handles[1];
    const Step kSteps[] = {
        {A, 3, 0, 0, 0},        // A takes the bus: state 1, word kept
        {B, 3, 5, 1, 0},        // word taken
        {B, 4, 3, 1, 0},        // not the owner
        {A, 5, 0, 1, 0},        // state 2, word released
        {B, 3, 5, 2, 0},        // refused in state 2
        {B, 7, 0, 2, 0},        // any known handle may take state 2
        {A, 8, 3, 2, 0},        // B owns it now
        {A, 6, 3, 2, 0},        // word still taken
        {B, 8, 0, 2, 0},        // released
        {A, 6, 0, 2, 0},        // back to state 0
        {A, 9, 0, 0, 0},
        {A, 12, 3, 0, kInvalid},
        {999, 9, 1, 0, kInvalid},
        {0, 9, 3, 0, kInvalid},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(testing::Message() << "handle " << s.handle << " command " << s.command);
        AVLibVipLockRequest l{};
        l.command = s.command;
        l.handle = s.handle;
        l.stateBefore = 77;
        EXPECT_EQ(AVLibVipLock(ctx, &l), s.result);
        EXPECT_EQ(l.status, s.status);
        if (s.result == 0) {
            EXPECT_EQ(l.stateBefore, s.stateBefore);
        }
    }
    AVLibVipLockRequest take{3, 0, A, 0, 0, 0, {}};
    AVLibVipLock(ctx, &take);
    AVLibVipLockRequest ask{9, 0, B, 0, 0, 0, {}};
    EXPECT_EQ(AVLibVipLock(ctx, &ask), 0u);
    EXPECT_EQ(ask.ownership, 1u);

    a = AVLibVipAccessRequest{2, kTuner, A, 0, 0, 0, 0, 0};
    EXPECT_EQ(AVLibVipOpen(ctx, &a), kNoSuchDevice);
    a = AVLibVipAccessRequest{2, kDecoder, A, 0, 0, 0, 0, 0};
    EXPECT_EQ(AVLibVipOpen(ctx, &a), 0u);
    AVLibVipLockRequest gone{9, 0, A, 0, 0, 0, {}};
    EXPECT_EQ(AVLibVipLock(ctx, &gone), kInvalid);
    EXPECT_EQ(gone.status, 1u);
}

// A stream request over a buffer of `bytes` bytes.
struct StreamBuffer {
    explicit StreamBuffer(uint32_t bytes) : data(bytes) {
        for (uint32_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
        mdl = IoAllocateMdl(data.data(), bytes, FALSE, FALSE, nullptr);
    }
    ~StreamBuffer() { IoFreeMdl(mdl); }
    std::vector<uint8_t> data;
    PMDL mdl;
};

AVLibVipRequest StreamRequest(uint32_t handle, uint32_t type, uint32_t port, StreamBuffer& b, uint32_t count) {
    AVLibVipRequest r{};
    r.type = type;
    r.handle = handle;
    r.flags = kVipFifoPort;
    r.address = port;
    r.data = b.mdl;
    r.byteCount = count;
    r.routine = &OnStream;
    r.context = &b;
    return r;
}

TEST_F(VipTest, StreamsTakeAChannelByTheirCodeAndCompleteThroughTheRoutine) {
    VipSpec vipSetup = WithDecoder();
    vipSetup.devices[1] = {true, 0x56781234, 0};
    AVLibContext* ctx = StartVip(vipSetup);
    AVLibVipRequest o{};
    ASSERT_EQ(Open(ctx, 1, kTuner, 0, &o), 0u);
    StreamBuffer b(4096);
    struct Case {
        uint32_t type, port, count;
        uint32_t code, channel, kind;
    };
    // Device 1: codes carry 1 << 6.
    constexpr Case kStreams[] = {
        {5, 2, 1000, 2 | 0x30 | 0x40, 0, 128},
        {6, 3, 2000, 3 | 0x10 | 0x40, 1, 4096},
        {5, 2, 3000, 2 | 0x30 | 0x40, 0, 128},  // same code, same channel
    };
    uint32_t ids[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        const Case& c = kStreams[i];
        SCOPED_TRACE(testing::Message() << "stream " << i);
        AVLibVipRequest r = StreamRequest(o.handle, c.type, c.port, b, c.count);
        EXPECT_EQ(AVLibVipTransport(ctx, &r), 0u);
        EXPECT_EQ(r.status, 3u);
        ids[i] = r.transferId;
        const DmaRecord& d = recorder_.submits.back();
        EXPECT_EQ(d.id, r.transferId);
        EXPECT_EQ(d.request.kind, c.kind);
        EXPECT_EQ(d.request.flags, 0x10011u);
        EXPECT_EQ(d.request.mdl, b.mdl);
        EXPECT_EQ(d.request.byteCount, c.count);
        EXPECT_EQ(Reg(0xC10 + 4 * c.channel), c.code);
    }
    EXPECT_EQ(ctx->vip.channelUse[0], 2u);
    EXPECT_EQ(ctx->vip.channelUse[1], 1u);
    // The start routine armed the channel with the byte count.
    EXPECT_EQ(Reg(0xC20), 3000u);
    EXPECT_EQ(Reg(0xC24), 2000u);
    // A fourth stream of the device finds no entry.
    AVLibVipRequest full = StreamRequest(o.handle, 5, 2, b, 10);
    EXPECT_EQ(AVLibVipTransport(ctx, &full), kBusResult);
    EXPECT_EQ(full.status, kVipNoResource);

    // Completion: the routine gets (id, context, 1, count) and the entry is free again.
    const DmaRecord first = recorder_.submits[0];
    uint32_t id = first.id;
    first.request.complete(first.request.user, &id);
    ASSERT_EQ(gCompletions.size(), 1u);
    EXPECT_EQ(gCompletions[0].id, ids[0]);
    EXPECT_EQ(gCompletions[0].context, &b);
    EXPECT_EQ(gCompletions[0].reason, 1u);
    EXPECT_EQ(gCompletions[0].bytes, 1000u);
    EXPECT_EQ(ctx->vip.channelUse[0], 1u);
    AVLibVipRequest again = StreamRequest(o.handle, 5, 2, b, 10);
    EXPECT_EQ(AVLibVipTransport(ctx, &again), 0u);
}

TEST_F(VipTest, StreamRequestsNeedACapableEngineAndAGoodBuffer) {
    StreamBuffer b(256);
    StreamBuffer big(0x100000);
    struct Case {
        const char* what;
        bool dmaAnswers;
        uint32_t kinds;
        uint32_t flags, port, count;
        uint32_t result, status;
    };
    const Case kCases[] = {
        {"no DMA engine", false, 0x7F83, kVipFifoPort, 1, 100, kInvalid, kVipNotCapable},
        {"register flag", true, 0x7F83, kVipFifoPort | kVipRegister, 1, 100, kInvalid, kVipBadRequest},
        {"port 17", true, 0x7F83, kVipFifoPort, 17, 100, kInvalid, kVipBadRequest},
        {"count past the buffer", true, 0x7F83, kVipFifoPort, 1, 257, kInvalid, kVipBadRequest},
        {"count past the channel's counter", true, 0x7F83, kVipFifoPort, 1, 0x100000, kInvalid, kVipBadRequest},
        {"not a FIFO request", true, 0x7F83, 0, 1, 100, kInvalid, kVipBadRequest},
        {"engine without FIFO kinds", true, 0x3, kVipFifoPort, 1, 100, kBusResult, kVipNoResource},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        recorder_.answers = c.dmaAnswers;
        recorder_.kinds = c.kinds;
        AVLibContext* ctx = StartVip();
        const uint32_t h = OpenDecoder(ctx);
        AVLibVipRequest r = StreamRequest(h, 5, c.port, c.count > 0xFFFFF ? big : b, c.count);
        r.flags = c.flags;
        EXPECT_EQ(AVLibVipTransport(ctx, &r), c.result);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(recorder_.submits.empty());
        for (const auto& device : ctx->vip.streams)
            for (const AvVipStream& s : device) EXPECT_EQ(s.state, kAvVipStreamFree);
        EXPECT_EQ(ctx->vip.busy, 0u);
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

TEST_F(VipTest, StoppingARunningStreamReportsTheBytesMovedAndFlushesItsChannel) {
    AVLibContext* ctx = StartVip();
    const uint32_t h = OpenDecoder(ctx);
    StreamBuffer b(4096);
    AVLibVipRequest r = StreamRequest(h, 6, 4, b, 1000);
    r.status = kVipStreamNoCompletionMark;
    ASSERT_EQ(AVLibVipTransport(ctx, &r), 0u);
    EXPECT_EQ(recorder_.submits[0].request.flags, 0x10010011u);
    // The engine has moved 600 bytes into the channel.
    std::vector<uint8_t> bytes(600, 0x5A);
    EXPECT_EQ(Host().channelWrite(0, bytes.data(), 600), 600u);
    EXPECT_EQ(Reg(0xC10), 4u | 0x10);

    AVLibVipRequest stop{};
    stop.type = 8;
    stop.handle = h;
    stop.flags = kVipCallOnStop;
    stop.transferId = r.transferId;
    EXPECT_EQ(AVLibVipTransport(ctx, &stop), kInvalid);  // the outcome is in the status
    EXPECT_EQ(stop.status, 0u);
    EXPECT_EQ(stop.byteCount, 600u);
    EXPECT_EQ(stop.timeout, 0u);  // the channel was still busy
    EXPECT_TRUE(recorder_.submits[0].cancelled);
    EXPECT_EQ(recorder_.completed, (std::vector<uint32_t>{r.transferId}));
    EXPECT_EQ(Host().flushes(0), 1u);
    EXPECT_EQ(ctx->vip.channelUse[0], 0u);
    ASSERT_EQ(gCompletions.size(), 1u);
    EXPECT_EQ(gCompletions[0].reason, 2u);
    EXPECT_EQ(gCompletions[0].bytes, 600u);
    // A completion that arrives after the stop finds nothing to report.
    uint32_t late = r.transferId;
    recorder_.submits[0].request.complete(recorder_.submits[0].request.user, &late);
    EXPECT_EQ(gCompletions.size(), 1u);
    // Gone: neither a second stop nor a status finds it.
    EXPECT_EQ(AVLibVipTransport(ctx, &stop), kInvalid);
    EXPECT_EQ(stop.status, kVipBadRequest);
    AVLibVipRequest status = stop;
    status.type = 9;
    EXPECT_EQ(AVLibVipTransport(ctx, &status), kInvalid);
}

TEST_F(VipTest, StreamsWithoutARoutineAreCollectedThroughTheirStatus) {
    AVLibContext* ctx = StartVip();
    const uint32_t h = OpenDecoder(ctx);
    StreamBuffer b(4096);
    AVLibVipRequest r = StreamRequest(h, 5, 1, b, 800);
    r.routine = nullptr;
    ASSERT_EQ(AVLibVipTransport(ctx, &r), 0u);
    AVLibVipRequest status{};
    status.type = 9;
    status.handle = h;
    status.transferId = r.transferId;
    EXPECT_EQ(AVLibVipTransport(ctx, &status), 0u);
    EXPECT_EQ(status.status, 3u);  // running
    EXPECT_EQ(status.byteCount, 0u);
    const DmaRecord d = recorder_.submits[0];
    uint32_t id = d.id;
    d.request.complete(d.request.user, &id);
    // A stop after completion reports the whole count; the status then finds nothing.
    AVLibVipRequest stop = status;
    stop.type = 8;
    EXPECT_EQ(AVLibVipTransport(ctx, &stop), kInvalid);
    EXPECT_EQ(stop.status, 0u);
    EXPECT_EQ(stop.byteCount, 800u);
    EXPECT_EQ(AVLibVipTransport(ctx, &status), kInvalid);

    // A completed stream collected by its status: done once, then gone.
    r = StreamRequest(h, 5, 1, b, 900);
    r.routine = nullptr;
    ASSERT_EQ(AVLibVipTransport(ctx, &r), 0u);
    const DmaRecord d2 = recorder_.submits[1];
    id = d2.id;
    d2.request.complete(d2.request.user, &id);
    status.transferId = r.transferId;
    EXPECT_EQ(AVLibVipTransport(ctx, &status), 0u);
    EXPECT_EQ(status.status, 1u);
    EXPECT_EQ(AVLibVipTransport(ctx, &status), kInvalid);
}

TEST_F(VipTest, WaitingForAStreamEndsWhenItsChannelIsIdleOrTheTimeRunsOut) {
    AVLibContext* ctx = StartVip();
    const uint32_t h = OpenDecoder(ctx);
    StreamBuffer b(64);
    // The engine never moves the bytes: the channel stays busy for the whole wait.
    AVLibVipRequest r = StreamRequest(h, 6, 0, b, 64);
    r.flags |= kVipWaitForStream;
    r.timeout = 20 * 10000;  // 20 ms
    const uint32_t before = AvMilliseconds(ctx);
    ASSERT_EQ(AVLibVipTransport(ctx, &r), 0u);
    EXPECT_EQ(r.status, 3u);
    EXPECT_GE(AvMilliseconds(ctx) - before, 20u);
    EXPECT_LE(AvMilliseconds(ctx) - before, 25u);
    // A channel the engine has not armed yet is idle: the wait ends at once.
    recorder_.startAtSubmit = false;
    AVLibVipRequest second = StreamRequest(h, 6, 1, b, 64);
    second.flags |= kVipWaitForStream;
    second.timeout = 20 * 10000;
    const uint32_t again = AvMilliseconds(ctx);
    ASSERT_EQ(AVLibVipTransport(ctx, &second), 0u);
    EXPECT_EQ(second.status, 1u);
    EXPECT_EQ(AvMilliseconds(ctx) - again, 0u);
}

TEST_F(VipTest, AStreamStartedDuringAModeChangeClearsTheCaptureControl) {
    struct Case {
        const char* what;
        uint32_t saveCount, reduced;
        uint32_t a1c;
    };
    const Case kCases[] = {
        {"no mode change", 0, 0, 0xFFu},
        {"mode change", 1, 0, 0u},
        {"mode change on a reduced device", 1, kAvReduced, 0xFFu},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        AVLibContext* ctx = StartVip();
        const uint32_t h = OpenDecoder(ctx);
        ctx->power.saveCount = c.saveCount;
        ctx->featureFlags |= c.reduced;
        platform::board::CurrentBoard()->pokeRegister(0xA1C / 4, 0xFF);
        StreamBuffer b(64);
        AVLibVipRequest r = StreamRequest(h, 5, 0, b, 64);
        EXPECT_EQ(AVLibVipTransport(ctx, &r), 0u);
        EXPECT_EQ(Reg(0xA1C), c.a1c);
        vp::Unload();
        platform::board::RemoveBoard();
    }
}

TEST_F(VipTest, WriteStreamsSendFromTheirSpdifCopyBuffer) {
    AVLibContext* ctx = StartVip();
    std::vector<uint8_t> area(614400 + 16);
    ctx->options.useAgpMemcpyForSpdif = 1;
    ctx->placements[2] = AvPlacement{area.data(), 614400};
    AvVipBuildSpdifBuffers(ctx);
    for (uint32_t i = 0; i < kAvVipDevices; ++i)
        for (uint32_t j = 0; j < kAvVipStreamsPerDevice; ++j)
            EXPECT_EQ(ctx->vip.streams[i][j].copyBuffer, area.data() + i * 153600 + j * 51200);
    const uint32_t h = OpenDecoder(ctx);
    StreamBuffer b(1024);
    AVLibVipRequest r = StreamRequest(h, 6, 2, b, 1000);
    ASSERT_EQ(AVLibVipTransport(ctx, &r), 0u);
    const AvVipDmaSubmit& sent = recorder_.submits[0].request;
    EXPECT_EQ(sent.source, area.data());
    EXPECT_EQ(sent.mdl, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 1000),
              std::vector<uint8_t>(b.data.begin(), b.data.begin() + 1000));
    // Read streams keep the caller's descriptor list.
    AVLibVipRequest rd = StreamRequest(h, 5, 2, b, 1000);
    ASSERT_EQ(AVLibVipTransport(ctx, &rd), 0u);
    EXPECT_EQ(recorder_.submits[1].request.mdl, b.mdl);
    // Without the area nobody gets a buffer; the report value says which.
    auto reported = [&] {
        uint32_t v = 0xEE;
        AvReadRegistryDword(ctx, "AVLIB", "ROUsingAGPMemcpyForSPDIF", &v);
        return v;
    };
    ctx->options.outDebugRegistry = 1;
    AvVipBuildSpdifBuffers(ctx);
    EXPECT_EQ(reported(), 1u);
    ctx->placements[2] = AvPlacement{};
    AvVipBuildSpdifBuffers(ctx);
    EXPECT_EQ(ctx->vip.streams[3][2].copyBuffer, nullptr);
    EXPECT_EQ(reported(), 0u);
}

TEST_F(VipTest, NotificationRoutinesShareOneInterruptClient) {
    AVLibContext* ctx = StartVip();
    AVLibVipRequest o{};
    ASSERT_EQ(Open(ctx, 0, kDecoder, 0, &o), 0u);
    const uint32_t h1 = o.handle;
    ASSERT_EQ(Open(ctx, 0, kDecoder, h1, &o), 0u);
    const uint32_t h2 = o.handle;
    struct Step {
        uint32_t handle;
        bool routine;
        uint32_t result, status;  // status 0xEE: left as it was
        int clients;
    };
    const Step kSteps[] = {
        {h1, true, 0, 0, 1},             // first routine registers the client
        {h2, true, kInvalid, 0xEE, 1},   // second one shares it
        {h1, false, kInvalid, 0xEE, 1},  // another slot still holds a routine
        {h1, false, kInvalid, 0xEE, 1},  // clearing an empty slot unregisters nothing
        {h2, false, 0, 0, 0},            // the last one goes
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(testing::Message() << "handle " << s.handle << (s.routine ? " set" : " clear"));
        AVLibVipRequest r{};
        r.type = 7;
        r.handle = s.handle;
        r.status = 0xEE;
        r.routine = s.routine ? &OnStream : nullptr;
        EXPECT_EQ(AVLibVipTransport(ctx, &r), s.result);
        EXPECT_EQ(r.status, s.status);
        EXPECT_EQ(recorder_.clients, s.clients);
    }
}

}  // namespace
}  // namespace avlib_testing
