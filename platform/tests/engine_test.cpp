// The graphics-engine stand-in's services: the buffered miniport door, engine
// events the miniport can set, per-process driver objects, memory and the
// floating-point save size.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/test_machine.h"
#include "platform/kernel/sync.h"
#include "platform/videoport/videoport.h"

namespace {

namespace eng = platform::engine;

// Resets the engine's settings on both sides of a test, so a test may change them freely without
// affecting the next one.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { eng::ResetSettings(); }
    void TearDown() override {
        // A test's door captures its locals by reference, and those are gone once the body
        // returns, so the door must not stay installed.
        eng::SetIoctlDoor(nullptr);
        eng::ResetSettings();
    }
    platform::testing::TestMachine machine_;
};

TEST_F(EngineTest, IoctlSharesOneBufferAndReturnsOnlyTheReportedBytes) {
    uint32_t seenIn = 0, seenOut = 0;
    eng::SetIoctlDoor([&](uint32_t, uint32_t code, uint8_t* buffer, uint32_t in, uint32_t out, uint32_t* status,
                          uint32_t* returned) {
        // Returning false leaves any other control code unhandled by this door.
        if (code != 0x232000) return false;
        seenIn = in;
        seenOut = out;
        EXPECT_EQ(buffer[0], 0x11) << "the input is in the system buffer";
        // Writes eight bytes although the input had four, so the shared buffer must be as large as
        // the longer of the two.
        std::memset(buffer, 0x22, 8);
        *status = 0;
        *returned = 2;
        return true;
    });
    uint8_t input[4] = {0x11, 0x11, 0x11, 0x11};
    uint8_t output[8];
    // The fill differs from the door's 0x22, which shows where copying stopped: with 2 bytes
    // reported, output[1] is 0x22 and output[2] keeps 0x77.
    std::memset(output, 0x77, sizeof(output));
    DWORD returned = 99;
    EXPECT_EQ(EngDeviceIoControl(eng::MiniportHandle(0), 0x232000, input, 4, output, 8, &returned), 0u);
    EXPECT_EQ(seenIn, 4u);
    EXPECT_EQ(seenOut, 8u);
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(output[1], 0x22);
    EXPECT_EQ(output[2], 0x77) << "bytes the miniport did not report stay the caller's";
    ASSERT_EQ(eng::IoctlLog().size(), 1u);
    EXPECT_EQ(eng::IoctlLog()[0].code, 0x232000u);
}

TEST_F(EngineTest, IoctlRefusesABadHandleAndMissingBuffers) {
    DWORD returned = 5;
    EXPECT_EQ(EngDeviceIoControl(0x1234, 0x232000, nullptr, 0, nullptr, 0, &returned), ERROR_INVALID_HANDLE);
    // A refused call still clears the count, which started at 5.
    EXPECT_EQ(returned, 0u);
    // The handle is good this time; a length of 4 with a null input is what gets refused.
    EXPECT_EQ(EngDeviceIoControl(eng::MiniportHandle(0), 0x232000, nullptr, 4, nullptr, 0, &returned),
              ERROR_INVALID_PARAMETER);
}

TEST_F(EngineTest, EventsWakeThroughTheirKernelCell) {
    PEVENT_ENG e = nullptr;
    ASSERT_TRUE(EngCreateEvent(&e));
    // The cell is a 32-bit address, turned back into a pointer below, so zero would mean there is
    // no kernel event.
    ASSERT_NE(e->kernelEvent, 0u);
    // A zero timeout polls: the wait returns at once, and false means the event was not signalled.
    LARGE_INTEGER zero{};
    EXPECT_FALSE(EngWaitForSingleObject(e, &zero));
    // The miniport's DPC sets the event by the record's first word.
    KeSetEvent(Ulong32ToPtr<KEVENT>(e->kernelEvent), 0, FALSE);
    EXPECT_TRUE(EngWaitForSingleObject(e, &zero));
    EXPECT_FALSE(EngWaitForSingleObject(e, &zero)) << "auto-reset";
    EXPECT_FALSE(EngUnmapEvent(e)) << "a created event is deleted, not unmapped";
    EXPECT_TRUE(EngDeleteEvent(e));
}

TEST_F(EngineTest, MappedClientEventsAreTheClientsObject) {
    platform::testing::TestProcess client;
    HANDLE h = 0;
    PEVENT_ENG e = nullptr;
    // Handles belong to a process, so the event is created and mapped while the client is the
    // current one.
    client.run([&] {
        h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        e = EngMapEvent(1, h, nullptr, nullptr, nullptr);
    });
    ASSERT_NE(e, nullptr);
    // The result is the event's previous state, 0 because it was created unsignalled.
    EXPECT_EQ(EngSetEvent(e), 0);
    DWORD r = 0;
    // The client waits on its own handle, so success shows that both names reach one object and
    // not a copy.
    client.run([&] { r = WaitForSingleObject(h, 0); });
    EXPECT_EQ(r, WAIT_OBJECT_0);
    EXPECT_TRUE(EngUnmapEvent(e));
    EXPECT_EQ(EngMapEvent(1, 0x4444, nullptr, nullptr, nullptr), nullptr);
}

int gCleanups = 0;
// Adds the number the object points to. With 1 for one process and 100 for the other, the sum
// tells whose callback ran.
BOOL countCleanup(DRIVEROBJ* obj) {
    gCleanups += *static_cast<int*>(obj->pvObj);
    return TRUE;
}

TEST_F(EngineTest, DriverObjectsDieWithTheirProcess) {
    gCleanups = 0;
    // Declared before the processes, so the values the callbacks read outlive both of them.
    int one = 1, hundred = 100;
    platform::testing::TestProcess a, b;
    HDRVOBJ ha = 0, hb = 0;
    a.run([&] { ha = EngCreateDriverObj(&one, countCleanup, 1); });
    b.run([&] { hb = EngCreateDriverObj(&hundred, countCleanup, 1); });
    a.end();
    EXPECT_EQ(gCleanups, 1);
    EXPECT_FALSE(EngDeleteDriverObj(ha, TRUE, FALSE)) << "already gone";
    // The second argument decides whether the callback runs; with FALSE the hundred is not added,
    // and b's end finds nothing left to clean up.
    EXPECT_TRUE(EngDeleteDriverObj(hb, FALSE, FALSE));
    b.end();
    EXPECT_EQ(gCleanups, 1) << "deleted without its callback";
}

TEST_F(EngineTest, MemoryIsLowZeroedAndOnlyOursIsFreed) {
    auto* p = static_cast<uint8_t*>(EngAllocMem(FL_ZERO_MEMORY, 100, 0x41424344));
    ASSERT_NE(p, nullptr);
    // Below 4 GiB, so the address fits in 32 bits.
    EXPECT_LT(reinterpret_cast<uintptr_t>(p), 1ull << 32);
    EXPECT_EQ(p[99], 0);
    void* foreign = lowmem::Alloc(64, "test");
    EngFreeMem(foreign);  // not the engine's: left alone
    lowmem::RegionInfo region{};
    EXPECT_TRUE(lowmem::Query(foreign, &region)) << "still allocated";
    lowmem::Free(foreign);
    EngFreeMem(p);
    EXPECT_TRUE(eng::CallLogHas("EngAllocMem(flags=1, bytes=100, tag=0x41424344)"));
}

TEST_F(EngineTest, FloatingPointStateAsksItsSizeWithANullBuffer) {
    eng::Settings().floatSaveBytes = 136;
    // The return value has two meanings: the size needed when the buffer is null, and 1 for
    // success when state is saved.
    EXPECT_EQ(EngSaveFloatingPointState(nullptr, 0), 136u);
    uint8_t buffer[136] = {};
    EXPECT_EQ(EngSaveFloatingPointState(buffer, sizeof(buffer)), 1u);
    EXPECT_TRUE(EngRestoreFloatingPointState(buffer));
    // Restoring depends on what an earlier save left in the buffer, so an all-zero one of the
    // right size is refused.
    uint8_t blank[136] = {};
    EXPECT_FALSE(EngRestoreFloatingPointState(blank)) << "nothing was saved there";
}

TEST_F(EngineTest, ProcessorFeaturesAreConfigurable) {
    DWORD v = 0;
    eng::Settings().processorFeatures = 1u << 14;
    EXPECT_TRUE(EngQuerySystemAttribute(EngProcessorFeature, &v));
    EXPECT_EQ(v, 1u << 14);
    // The feature mask is still set, so the failure comes from this switch alone.
    eng::Settings().processorFeatureFails = true;
    EXPECT_FALSE(EngQuerySystemAttribute(EngProcessorFeature, &v));
}

TEST_F(EngineTest, PerformanceCounterMovesOnlyWhenTold) {
    LONGLONG a = -1, b = -1;
    eng::SetPerformanceCounter(1000);
    EngQueryPerformanceCounter(&a);
    // The second read must equal the first, which shows that reading does not advance the counter.
    EngQueryPerformanceCounter(&b);
    EXPECT_EQ(a, 1000);
    EXPECT_EQ(b, 1000);
    eng::AdvancePerformanceCounter(5);
    EngQueryPerformanceCounter(&b);
    EXPECT_EQ(b, 1005);
}

TEST_F(EngineTest, SurfacesAndPalettes) {
    int record = 0;
    HSURF dev = EngCreateDeviceSurface(&record, 640, 480, BMF_32BPP);
    ASSERT_NE(dev, 0u);
    // A device of 0 is refused; the nonzero 7 below is accepted, and its hooks can be read back.
    EXPECT_FALSE(EngAssociateSurface(dev, 0, 0x1)) << "no device";
    EXPECT_TRUE(EngAssociateSurface(dev, 7, 0x3857B));
    eng::SurfaceInfo info;
    ASSERT_TRUE(eng::QuerySurface(dev, &info));
    EXPECT_EQ(info.hooks, 0x3857Bu);
    // Compares addresses: the surface keeps the caller's own pointer, so the record must outlive
    // it.
    EXPECT_EQ(info.dhsurf, &record);
    SURFOBJ* so = EngLockSurface(dev);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->sizlBitmap[0], 640);
    EngUnlockSurface(so);
    EXPECT_TRUE(EngDeleteSurface(dev));
    EXPECT_FALSE(EngDeleteSurface(dev));

    // Ten pixels of four bytes make a 40-byte row, the smallest stride that passes; 39 is refused
    // below.
    HSURF bmp = EngCreateBitmap(10, 4, 40, BMF_32BPP, BMF_TOPDOWN, nullptr);
    ASSERT_NE(bmp, 0u);
    so = EngLockSurface(bmp);
    // In a top-down bitmap the first scan line is also the first in memory, so the stride is
    // positive and pvScan0 equals pvBits.
    EXPECT_EQ(so->lDelta, 40);
    EXPECT_EQ(so->pvScan0, so->pvBits);
    EngUnlockSurface(so);
    EXPECT_TRUE(EngDeleteSurface(bmp));
    EXPECT_EQ(EngCreateBitmap(10, 4, 39, BMF_32BPP, 0, nullptr), 0u) << "stride shorter than a row";

    uint32_t colours[2] = {1, 2};
    HENGPALETTE pal = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
    eng::PaletteInfo p;
    ASSERT_TRUE(eng::QueryPalette(pal, &p));
    EXPECT_EQ(p.colors, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(EngDeletePalette(pal));
    EXPECT_FALSE(EngDeletePalette(pal));
    // An indexed palette that claims two colours needs a colour array.
    EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 2, nullptr, 0, 0, 0), 0u);
}

}  // namespace
