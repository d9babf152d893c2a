/*
 * These tests bring up an adapter and its device against a fake miniport and check what the set-up
 * derives from the options, the engine level and the device family. Options are planted in the
 * fake first, since creating the adapter and initialising the device is what reads them; the
 * results are then read from the option record, the capability word, the queues and the shared
 * control record. Further tests refuse single miniport requests to see that a failed set-up
 * reports 0. One test replaces the system call itself to inspect what the wrappers send.
 */
#include <gtest/gtest.h>

#include "display/rqm/adapter.h"
#include "display/rqm/device.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/tests/fake_miniport.h"

namespace rqm {
namespace {

using testing::FakeMiniport;
constexpr HANDLE kDev = FakeMiniport::kDevice;

// Holds what one test needs and runs the set-up in its required order: engine level, adapter,
// device. The level is global state, so the destructor puts 0x510 back for the tests that follow.
// A test that changes options does so between construction and init.
struct DeviceSetUp {
    explicit DeviceSetUp(uint32_t ddi = 0x510) { RqmSetDdiLevel(ddi); }
    ~DeviceSetUp() { RqmSetDdiLevel(0x510); }
    RqmDevice* init(bool secondQueue = false, uint32_t family = 44) {
        RqmAdapter* a = nullptr;
        // The checks here are EXPECT because gtest's fatal ASSERT forms can be used only in
        // functions returning void. A missing adapter is therefore handled by the explicit null
        // return, and callers test the result.
        EXPECT_NE(RqmCreateAdapter(&a, kDev, 4096), 0u);
        adapter = a;
        if (!a) return nullptr;
        EXPECT_EQ(RqmInitDevice(a, kDev, secondQueue, family, 0x5E48, 0, queues), 1u);
        return Device(a);
    }
    FakeMiniport m;
    RqmAdapter* adapter = nullptr;
    RqmQueue* queues[2] = {};
};

TEST(RqmDevice, CommandAreaAndRingSizesFollowTheOptions) {
    struct Case {
        uint32_t area;   // WmAgpPK3BufferSize
        uint32_t ring;   // QSringBufferSizeBytes
        uint32_t ringOut;
        uint32_t indirectOut;
    };
    // In the first case the 16 MB area gives the pool all but 0x180000 bytes, and only then is the
    // ring cut to the power of two below, 0x100000; the difference goes to neither. The last case
    // does the same with 0x30000 and 0x20000. A ring size of 0, or one that is not below the area,
    // falls back to 0x100000 before the pool is computed: a request of 5 yields a 4 MB area, which
    // a 4 MB ring would fill.
    constexpr Case kCases[] = {
        {16, 0x180000, 0x100000, (16u << 20) - 0x180000},  // rounded down after the pool took the rest
        {0, 0, 0x100000, (8u << 20) - 0x100000},
        {5, 0x400000, 0x100000, (4u << 20) - 0x100000},    // not below the area
        {2, 0x30000, 0x20000, (2u << 20) - 0x30000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.area);
        DeviceSetUp s;
        s.m.setDword(2, c.area);
        s.m.setDword(0, c.ring);
        ASSERT_NE(s.init(), nullptr);
        RqmOptions* o = Options(s.adapter);
        EXPECT_EQ(o->ringSize, c.ringOut);
        EXPECT_EQ(o->indirectPoolSize, c.indirectOut);
    }
}

TEST(RqmDevice, CommandAreaMegabytes) {
    // Sizes go down to a power of two between 2 and 16: 7 becomes 4 and 15 becomes 8, 1 is raised
    // to 2 and 100 is capped at 16. Zero selects 8.
    constexpr uint32_t kIn[] = {0, 1, 3, 4, 5, 7, 8, 15, 16, 100};
    constexpr uint32_t kOut[] = {8, 2, 2, 4, 4, 4, 8, 8, 16, 16};
    for (size_t i = 0; i < std::size(kIn); ++i) EXPECT_EQ(RqmCommandAreaMegabytes(kIn[i]), kOut[i]) << kIn[i];
}

TEST(RqmDevice, CapabilityWordFromOptionsQueuesAndEngineLevel) {
    {
        DeviceSetUp s;
        RqmDevice* d = s.init(false);
        ASSERT_NE(d, nullptr);
        // Defaults, queue 1 off, no second queue: lock protocol stays.
        EXPECT_EQ(d->caps, 0x01000004u | kOptDisableQSBorealis);
        EXPECT_EQ(s.queues[1], nullptr);
    }
    {
        DeviceSetUp s;
        RqmDevice* d = s.init(true);
        EXPECT_TRUE(d->caps & 0x2000000);
        EXPECT_FALSE(d->caps & kOptDisableQSBorealis);
        ASSERT_NE(s.queues[1], nullptr);
        // Both queues must point at the same lock word, the one in the shared control record;
        // separate words would not exclude one another.
        EXPECT_EQ(s.queues[1]->lockWord, &d->sharedControl->lockWord);
    }
    {
        DeviceSetUp s(0x500);
        s.m.setDword(43, 0);  // interrupt waits wanted, but the engine is too old
        RqmDevice* d = s.init(false);
        EXPECT_TRUE(d->caps & 0x1000000);
    }
    {
        DeviceSetUp s;
        // Both options are set together before init, and the capability word must then carry the
        // bit that turns the queues off entirely.
        s.m.setDword(11, 1);
        s.m.setDword(12, 1);
        EXPECT_TRUE(s.init()->caps & kOptDisableQSEntirely);
    }
    {
        DeviceSetUp s;
        RqmDevice* d = s.init(false, 7);  // not family 44/45: short timestamp sequence
        EXPECT_TRUE(d->caps & kOptDisableCpResync);
    }
    {
        DeviceSetUp s;
        s.m.setDword(33, 1);  // DisableAGPPK3
        s.init();
        EXPECT_EQ(Options(s.adapter)->ringLocation, 2u);
        EXPECT_EQ(Options(s.adapter)->indirectLocation, 2u);
    }
}

TEST(RqmDevice, SharedControlRecordAndLockWord) {
    DeviceSetUp s;
    RqmDevice* d = s.init(true);
    ASSERT_NE(d, nullptr);
    RqmQueueControl* c = d->sharedControl;
    ASSERT_EQ(c, s.queues[0]->control);
    EXPECT_EQ(c->lockWord, 1u);
    auto* base = reinterpret_cast<uint8_t*>(c);
    // The shared buffers' bookkeeping lives inside the control record at fixed offsets. Owners are
    // 4 bytes each from 112, so entry 5 is at 132; timestamps are 8 bytes each from 368, so entry
    // 5 is at 408. The 256 bytes between the two bases leave room for 64 owners.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(d->sharedBuffers[5].owner) - base, 112 + 4 * 5);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(d->sharedBuffers[5].timestamp) - base, 368 + 8 * 5);
    // One lock word, but each ring its own write index.
    EXPECT_EQ(s.queues[1]->lockWord, &c->lockWord);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(s.queues[0]->writeIndex) - base, 68);
    // The second queue has a control record of its own, and its write index lies there, while the
    // lock word checked above stays in the first queue's record.
    EXPECT_NE(s.queues[1]->control, c);
    EXPECT_EQ(s.queues[1]->writeIndex, &s.queues[1]->control->writeIndex);
    EXPECT_EQ(s.queues[0]->flags & kQueueRegistersMapped, kQueueRegistersMapped);
    EXPECT_EQ(d->waitTemplate.slices, 4u);
    EXPECT_EQ(d->timeout, 0x7FFFFFFFFFFFFFFFull);
    // Two queues were set up, yet the address ranges are queried and the registers mapped once for
    // the whole device.
    EXPECT_EQ(s.m.count(kvl::IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES), 1u);
    EXPECT_EQ(s.m.count(kvl::IOCTL_KVL_MAP_REGISTERS), 1u);
}

TEST(RqmDevice, FailedRegisterMappingFailsTheSetUp) {
    DeviceSetUp s;
    // Only the register mapping is refused, so the adapter is still created and the failure falls
    // in the device set-up.
    s.m.refuse = [](uint32_t code, const uint32_t*) { return code == kvl::IOCTL_KVL_MAP_REGISTERS; };
    RqmAdapter* a = nullptr;
    ASSERT_NE(RqmCreateAdapter(&a, kDev, 4096), 0u);
    RqmQueue* q[2] = {};
    EXPECT_EQ(RqmInitDevice(a, kDev, true, 44, 0, 0, q), 0u);
}

TEST(RqmDevice, ResetSwitchesTheLockProtocolOffWithoutWriteBacks) {
    DeviceSetUp s;
    s.m.setDword(24, 1);  // DisableRptrWriteBack
    RqmDevice* d = s.init();
    // The bit is cleared by hand so that the check below can pass only if the reset sets it again.
    d->caps &= ~0x2000000u;
    RqmResetDevice(s.adapter);
    EXPECT_TRUE(RqmQueryCaps(s.adapter) & 0x2000000);
}

// The controller's two requests as the miniport sees them: the command
// carries its three words and expects nothing back; the clear hands back the
// miniport's own status, where every other wrapper folds it to 1 or 0.
struct ControllerDoor {
    // The members are static because the replaced service is a plain function pointer and has no
    // object to write to. They hold the last call only, so they are read straight after each
    // request.
    static inline uint32_t code, inSize, outSize, status;
    static inline bool outBuffer;
    static inline std::vector<uint32_t> words;
    static DWORD door(HANDLE, DWORD c, void* in, DWORD inBytes, void* out, DWORD outBytes, DWORD*) {
        code = c;
        inSize = inBytes;
        outSize = outBytes;
        outBuffer = out != nullptr;
        auto* w = static_cast<const uint32_t*>(in);
        // A request without input gives a null pointer and zero bytes, which makes an empty range
        // and leaves the list empty.
        words.assign(w, w + inBytes / 4);
        return status;
    }
};

TEST(RqmOsWrappers, ControllerCommandAndClearReachTheMiniport) {
    RqmOsServices services = RqmOs();
    // The table is copied from the current services and one entry is replaced, so the others keep
    // working. The copy is local to this test, so the previous table has to be put back before it
    // goes out of scope.
    services.deviceIoControl = &ControllerDoor::door;
    const RqmOsServices* previous = RqmSetOsServices(&services);
    HANDLE device = kDev;
    const uint32_t words[3] = {5120, 1024, 8};
    // Status 87 separates the two wrappers: the command folds it to 0, while the clear returns 87
    // itself. With status 0 the command returns 1 and the clear 0.
    for (uint32_t status : {0u, 87u}) {
        ControllerDoor::status = status;
        EXPECT_EQ(RqmControllerCommand(&device, words), status == 0 ? 1u : 0u);
        EXPECT_EQ(ControllerDoor::code, kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND);
        EXPECT_EQ(ControllerDoor::words, (std::vector<uint32_t>{5120, 1024, 8}));
        EXPECT_EQ(ControllerDoor::outSize, 0u);
        EXPECT_FALSE(ControllerDoor::outBuffer);
        EXPECT_EQ(RqmClearControllerState(&device), status);
        EXPECT_EQ(ControllerDoor::code, kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE);
        EXPECT_EQ(ControllerDoor::inSize, 0u);
    }
    RqmSetOsServices(previous);
}

TEST(RqmAdapter, NoPoolDescriptorNoAdapter) {
    FakeMiniport m;
    m.refuse = [](uint32_t code, const uint32_t*) { return code == kvl::IOCTL_KVL_QUERY_POOL_DESCRIPTOR; };
    // The pointer starts as a non-null dummy, so finding null afterwards proves that the failed
    // creation wrote it.
    RqmAdapter* a = reinterpret_cast<RqmAdapter*>(1);
    EXPECT_EQ(RqmCreateAdapter(&a, kDev, 4096), 0u);
    EXPECT_EQ(a, nullptr);
}

TEST(RqmAdapter, FailedPageableGrowthTearsThePoolsDown) {
    FakeMiniport m;
    int pagedAsks = 0;
    // Node pools, spare items and region records succeed; the growth does not.
    m.refuse = [&](uint32_t code, const uint32_t* in) {
        // The count rises only for paged requests above 0x10000, as the earlier conditions cut the
        // expression short. It is then at least 1, so each such request is refused, and the final
        // check confirms that the growth was really attempted.
        return code == kvl::IOCTL_KVL_ALLOCATE_PAGED_BLOCK && in[0] > 0x10000 && ++pagedAsks > 0;
    };
    RqmAdapter* a = nullptr;
    EXPECT_EQ(RqmCreateAdapter(&a, kDev, 4096), 0u);
    // The adapter's words must be zero again, so that no pointer to the pools or options that were
    // torn down stays behind.
    EXPECT_EQ(Words(m.adapter).poolParams, 0u);
    EXPECT_EQ(Words(m.adapter).options, 0u);
    EXPECT_GT(pagedAsks, 0);
}

}  // namespace
}  // namespace rqm
