// The frame: sizes, callbacks, start-up and the areas handed over.
#include <cstdint>
#include <vector>

#include "include/avlib.h"
#include "miniport/avlib/frame.h"

#include "miniport/avlib/tests/avlib_fixture.h"

namespace avlib_testing {
namespace {

// Drives the AV library through its exported entry points and checks what they return and what
// they leave in the context. Tests on the AvlibTest fixture call Load first and, except for the
// failed identification, take their context from Start; registry options that steer a start are
// set before it. Memory is settled in two steps: a list request yields linked descriptors, then
// the caller fills in addresses and hands the same descriptors back to be accepted. The plain TEST
// cases need no started context and cover sizes, callbacks, null arguments and device ids.
TEST(AvlibSizes, ContextAndAreasAreReported) {
    // The three zeroed fields must be filled by the call, while callerWord has to keep the 16 it
    // came with.
    AVLibRequirements r{16, 0, 0, 0};
    AVLibGetContextSize(&r);
    EXPECT_EQ(r.callerWord, 16u);
    EXPECT_EQ(r.contextSize, sizeof(AVLibContext));
    EXPECT_EQ(r.descriptorAreaSize, 160016u);
    EXPECT_EQ(r.physicalListAreaSize, 80016u);
    AVLibGetContextSize(nullptr);  // ignored
}

TEST(AvlibCallbacks, OnlyTheGivenOutPointersAreFilled) {
    AVLibQueryInterfaceFn q = nullptr;
    AVLibNotifyStateFn n = nullptr;
    // The two calls ask for complementary halves of the five slots, so each slot is seen once with
    // a pointer and once with null, which must simply be skipped.
    AVLibGetCallbacks(&q, nullptr, nullptr, &n, nullptr);
    EXPECT_EQ(q, &AVLibQueryInterface);
    EXPECT_EQ(n, &AVLibNotifyState);
    AVLibInterruptFn i = nullptr;
    AVLibChildDescriptorFn c = nullptr;
    AVLibPrivateRequestFn p = nullptr;
    AVLibGetCallbacks(nullptr, &i, &c, nullptr, &p);
    EXPECT_EQ(i, &AVLibInterrupt);
    EXPECT_EQ(c, &AVLibGetChildDescriptor);
    EXPECT_EQ(p, &AVLibPrivateRequest);
}

TEST_F(AvlibTest, AreasAreAlignedUpTo16WithTheirSizesReduced) {
    Load();
    AVLibContext* ctx = Start();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx->descriptorArea) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx->physicalListArea) % 16, 0u);
    // Bytes lost to alignment. The cast is unsigned, so a used pointer lying before the given one
    // would wrap to a huge number and fail the checks against 16.
    auto skipped = [](const uint8_t* given, const uint8_t* used) { return static_cast<uint32_t>(used - given); };
    uint32_t d = skipped(areas_.data() + 3, ctx->descriptorArea);
    uint32_t p = skipped(areas_.data() + kAvDescriptorAreaBytes + 7, ctx->physicalListArea);
    EXPECT_LT(d, 16u);
    EXPECT_LT(p, 16u);
    // What alignment skips comes off the size, so the end of the area stays where the caller put
    // it. If areas_ itself begins on a 16-byte boundary, the start at +3 moves to +16, d is 13 and
    // 160003 bytes remain.
    EXPECT_EQ(ctx->descriptorAreaSize, 160016u - d);
    EXPECT_EQ(ctx->physicalListAreaSize, 80016u - p);
    EXPECT_EQ(ctx->started, 1u);
}

TEST(AvlibEntries, NullContextsAreRefused) {
    AVLibInitRecord init{};
    uint32_t word = 32;
    AVLibMemoryRequest request{sizeof(AVLibMemoryRequest), 1, 0, nullptr};
    // Null areas are not the reason for this refusal: the failed-identification test passes them
    // as well and gets kAvOk. Only the null context differs.
    EXPECT_EQ(AVLibInitialize(&init, nullptr, 0, nullptr, nullptr), kAvInvalidParameter);
    EXPECT_EQ(AVLibNegotiateMemory(&word, nullptr, &request), kAvInvalidParameter);
    EXPECT_EQ(AVLibMemoryPlaced(&word, nullptr), kAvInvalidParameter);
    EXPECT_FALSE(AVLibInterrupt(nullptr));
}

std::vector<uint8_t> startOrder(const AVLibContext* ctx) {
    // Only the first startCount entries of the array are meaningful; copying them into a vector
    // lets a test compare length and order at once.
    return std::vector<uint8_t>(ctx->startOrder, ctx->startOrder + ctx->startCount);
}

// Which engines start, in which order, by the feature word and the adapter.
struct StartCase {
    const char* what;
    uint32_t featureWord, secondary;
    // The flags expected in the context after the start. They can differ from featureWord: with a
    // word of 0, a secondary adapter ends up with kAvSecondary and kAvOffCapture set.
    uint32_t flagsAfter;
    std::vector<uint8_t> order;
};

TEST_F(AvlibTest, EnginesStartInOrderUnlessSwitchedOff) {
    Load();
    NameAVipBus();
    const std::vector<StartCase> cases = {
        {"everything on", 0, 0, 0,
         {kAvEngineTables, kAvEngineI2c, kAvEngineGpio, kAvEngineInterrupts, kAvEngineDma, kAvEngineVip,
          kAvEngineStreams, kAvEngineCapture, kAvEngineLoopback}},
        {"secondary: no capture", 0, 1, kAvSecondary | kAvOffCapture,
         {kAvEngineTables, kAvEngineI2c, kAvEngineGpio, kAvEngineInterrupts, kAvEngineDma, kAvEngineVip,
          kAvEngineStreams, kAvEngineLoopback}},
        {"no I2C, no GPIO", kAvOffI2c | kAvOffGpio, 0, kAvOffI2c | kAvOffGpio,
         {kAvEngineTables, kAvEngineInterrupts, kAvEngineDma, kAvEngineVip, kAvEngineStreams, kAvEngineCapture,
          kAvEngineLoopback}},
        {"interrupts, DMA, VIP, streams off", kAvOffInterrupts | kAvOffDma | kAvOffVip | kAvOffStreams, 0,
         kAvOffInterrupts | kAvOffDma | kAvOffVip | kAvOffStreams,
         {kAvEngineTables, kAvEngineI2c, kAvEngineGpio, kAvEngineCapture, kAvEngineLoopback}},
        {"bit 31: only what always starts", kAvOffAll, 0, kAvOffAll, {kAvEngineTables, kAvEngineLoopback}},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        AVLibContext* ctx = Start(c.featureWord, c.secondary);
        // The kAvOffAll row expects that bit alone, so it is kept as given and not expanded into
        // the separate off bits, although it stops the same engines.
        EXPECT_EQ(ctx->featureFlags, c.flagsAfter);
        EXPECT_EQ(startOrder(ctx), c.order);
        EXPECT_EQ(ctx->deviceId, 0x6B21u);
    }
}

TEST_F(AvlibTest, AFailedIdentificationStartsNothingAndStillSucceeds) {
    Load();
    // The context is built by hand because the init record must carry an unknown device extension.
    // It is zeroed first, so the 1 later found in started can only come from AVLibInitialize.
    ctx_ = std::make_unique<AVLibContext>();
    std::memset(ctx_.get(), 0, sizeof(AVLibContext));
    AVLibInitRecord init{};
    uint32_t stranger = 0;
    init.hwDeviceExtension = &stranger;  // the port knows no such adapter: PCI reads fail
    EXPECT_EQ(AVLibInitialize(&init, ctx_.get(), 0, nullptr, nullptr), kAvOk);
    EXPECT_EQ(ctx_->started, 1u);
    EXPECT_EQ(ctx_->startCount, 0u);
    EXPECT_EQ(ctx_->deviceId, 0u);
}

TEST(AvlibReducedDevices, FourDevicesHaveNoVipBus) {
    for (uint16_t id : {0x6E59, 0x6E5A, 0x7D31, 0x7D3B}) EXPECT_TRUE(AvIsReducedDevice(id)) << std::hex << id;
    // 0x6E58 sits just below a listed id and 0x7D32 lies between two of them, so a range test in
    // place of exact matches would fail here.
    for (uint16_t id : {0x6B21, 0x6E58, 0x7D32, 0x0000}) EXPECT_FALSE(AvIsReducedDevice(id)) << std::hex << id;
}

// Sends a list request and returns the kinds in list order, which the callers compare exactly. It
// also checks that the count reported in the request agrees with the chain.
std::vector<uint32_t> listedKinds(AVLibContext* ctx, uint32_t* result = nullptr) {
    uint32_t reserved = 32;
    AVLibMemoryRequest r{sizeof(AVLibMemoryRequest), kAvMemListRequirements, 0, nullptr};
    uint32_t st = AVLibNegotiateMemory(&reserved, ctx, &r);
    if (result) *result = st;
    std::vector<uint32_t> kinds;
    uint32_t n = 0;
    // The limit of 8 ends the walk if the chain loops; the count check below then reports the
    // mismatch instead of the test hanging.
    for (const AVLibMemoryDescriptor* d = r.first; d && n < 8; d = d->next, ++n) kinds.push_back(d->kind);
    EXPECT_EQ(n, r.count);
    return kinds;
}

struct ListCase {
    const char* what;
    uint32_t featureWord, secondary;
    // Whether EnableUseAGPMemcpyForVidCap is set for the row. The capture copies, kind 4, also
    // need the capture engine, so a secondary adapter lists none even with the option on.
    bool vidCap;
    std::vector<uint32_t> kinds;
};

TEST_F(AvlibTest, RequirementListsFollowTheEnginesAndOptions) {
    Load();
    NameAVipBus();
    const std::vector<ListCase> cases = {
        {"defaults: SPDIF copy buffers, no capture copies", 0, 0, false, {1, 2, 5, 3}},
        {"capture copies on", 0, 0, true, {1, 2, 5, 3, 4}},
        {"secondary: no capture copies", 0, 1, true, {1, 2, 5, 3}},
        {"VIP off: no SPDIF", kAvOffVip, 0, true, {1, 2, 5, 4}},
        {"DMA off: nothing", kAvOffDma, 0, true, {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.vidCap) SetOption("EnableUseAGPMemcpyForVidCap", 1);
        AVLibContext* ctx = Start(c.featureWord, c.secondary);
        EXPECT_EQ(listedKinds(ctx), c.kinds);
        // Removes the option so that it cannot leak into the next row or into the plain start
        // after the loop.
        platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, DeviceKey(), "AVLIB\\EnableUseAGPMemcpyForVidCap");
    }
    AVLibContext* ctx = Start();
    listedKinds(ctx);
    // Both tables are indexed by kind, not by list position, since the list runs 1, 2, 5, 3. Kinds
    // begin at 1, so slot 0 is only a filler.
    const uint32_t sizes[] = {0, 160016, 80016, 614400, 2764800, 345600};
    const uint32_t places[] = {0, kAvPlaceAgp, kAvPlaceAgp, kAvPlaceAgp, kAvPlaceAgp, kAvPlaceCommonBuffer};
    for (uint32_t i = 0; i < ctx->memoryCount; ++i) {
        const AVLibMemoryDescriptor& d = ctx->memory[i];
        EXPECT_EQ(d.size, sizeof(AVLibMemoryDescriptor));
        EXPECT_EQ(d.byteCount, sizes[d.kind]) << d.kind;
        EXPECT_EQ(d.placement, places[d.kind]) << d.kind;
    }
}

TEST_F(AvlibTest, PlacementsAreAlignedAndTakenByKind) {
    Load();
    NameAVipBus();
    AVLibContext* ctx = Start();
    ASSERT_EQ(listedKinds(ctx).size(), 4u);
    std::vector<uint8_t> memory(0x200000);
    // Steps 1 to 16 bytes forward to a 16-byte boundary, so the offsets added below fix exactly
    // how much each address is misaligned.
    uint8_t* base = memory.data() + (16 - reinterpret_cast<uintptr_t>(memory.data()) % 16);
    AVLibMemoryDescriptor* d = ctx->memory;
    d[0].placement = kAvPlaceAgp, d[0].address = base + 3;                // descriptor tables in AGP memory
    d[1].placement = kAvPlaceCommonBuffer, d[1].address = base + 0x40000;  // not AGP: not taken
    d[2].placement = kAvPlaceCommonBuffer, d[2].address = base + 0x80009;  // loop-back
    d[3].placement = kAvPlaceAgp, d[3].address = nullptr;                  // nothing given
    uint32_t reserved = 32;
    // Five descriptors are claimed where four were listed. The whole request must be refused
    // before any placement is taken.
    AVLibMemoryRequest tooMany{sizeof(AVLibMemoryRequest), kAvMemAcceptPlacements, 5, d};
    EXPECT_EQ(AVLibNegotiateMemory(&reserved, ctx, &tooMany), kAvInvalidParameter);
    EXPECT_EQ(d[0].address, base + 3);  // nothing changed
    EXPECT_EQ(ctx->agpDescriptorArea, nullptr);
    AVLibMemoryRequest request{sizeof(AVLibMemoryRequest), kAvMemAcceptPlacements, 4, d};
    ASSERT_EQ(AVLibNegotiateMemory(&reserved, ctx, &request), kAvOk);
    EXPECT_EQ(ctx->agpDescriptorArea, base + 16);
    // base + 3 is rounded up to base + 16, which costs 13 bytes and leaves 160003.
    EXPECT_EQ(ctx->agpDescriptorAreaSize, 160016u - 13u);
    EXPECT_EQ(ctx->agpPhysicalListArea, nullptr);
    // Placements are stored at kind - 1. Unlike the physical list, the loop-back buffer is
    // accepted from a common buffer; 0x80009 rounds up to 0x80010, losing 7 bytes.
    EXPECT_EQ(ctx->placements[kAvMemLoopback - 1].address, base + 0x80010);
    EXPECT_EQ(ctx->placements[kAvMemLoopback - 1].size, 345600u - 7u);
    EXPECT_EQ(ctx->placements[kAvMemSpdif - 1].address, nullptr);
    // Malformed requests.
    AVLibMemoryRequest badOperation{sizeof(AVLibMemoryRequest), 3, 0, nullptr};
    EXPECT_EQ(AVLibNegotiateMemory(&reserved, ctx, &badOperation), kAvInvalidParameter);
    AVLibMemoryRequest badSize{sizeof(AVLibMemoryRequest) - 1, kAvMemListRequirements, 0, nullptr};
    EXPECT_EQ(AVLibNegotiateMemory(&reserved, ctx, &badSize), kAvInvalidParameter);
    AVLibMemoryRequest list{sizeof(AVLibMemoryRequest), kAvMemListRequirements, 0, nullptr};
    // Negotiation insists on the first pointer, whereas AVLibMemoryPlaced below accepts null for
    // it as long as the context is present.
    EXPECT_EQ(AVLibNegotiateMemory(nullptr, ctx, &list), kAvInvalidParameter);
    EXPECT_EQ(AVLibMemoryPlaced(nullptr, ctx), kAvOk);
}

// n > 1000 waits whole milliseconds on the clock; the rest below 50 is one
// stall, otherwise stalls of 50 for r/50 + 1 times.
TEST_F(AvlibTest, DelaysFollowTheMillisecondAndStallRule) {
    Load();
    AVLibContext* ctx = Start();
    struct Row {
        uint32_t n;
        uint64_t elapsed;
    };
    // 2500 splits into 2 whole milliseconds and r = 500, which takes 500/50 + 1 = 11 stalls of 50:
    // 2000 + 550 = 2550. 3049 leaves r = 49, a single stall of exactly that length.
    constexpr Row kRows[] = {{0, 0},       {30, 30},     {49, 49},       {50, 100},     {120, 150},
                             {999, 1000},  {1000, 0},    {1001, 1001},   {2500, 2550},  {3049, 3049}};
    for (const Row& r : kRows) {
        uint64_t before = NowMicroseconds();
        AvDelay(ctx, r.n);
        // Exact equality requires a clock that moves only with the waits, not with real time.
        EXPECT_EQ(NowMicroseconds() - before, r.elapsed) << r.n;
    }
    LARGE_INTEGER t{};
    KeQuerySystemTime(&t);
    // System time counts units of 100 ns, so dividing by 10000 gives milliseconds. Only the low 32
    // bits are kept, and the result wraps after about 49.7 days.
    EXPECT_EQ(AvMilliseconds(ctx), static_cast<uint32_t>(t.QuadPart / 10000));
}

TEST_F(AvlibTest, RegistryValuesLiveUnderTheirKey) {
    Load();
    AVLibContext* ctx = Start();
    ASSERT_TRUE(AvWriteRegistryDword(ctx, "AVLIB", "Probe", 0x1234));
    EXPECT_EQ(Option("Probe"), 0x1234u);
    // A value longer than the buffer fails with its prefix copied.
    platform::RegistrySetBinary(HKEY_LOCAL_MACHINE, DeviceKey(), "AVLIB\\Long", {1, 2, 3, 4, 5, 6});
    uint8_t buffer[4] = {};
    uint32_t size = sizeof(buffer);
    EXPECT_FALSE(AvReadRegistry(ctx, "AVLIB", "Long", buffer, &size, false));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[3], 4u);
    // Strings are UTF-16 and come back narrowed, their length halved.
    platform::RegistrySetBinary(HKEY_LOCAL_MACHINE, DeviceKey(), "AVLIB\\Text", {'a', 0, 'b', 0, 'c', 0, 0, 0});
    char text[16] = {};
    size = sizeof(text);
    ASSERT_TRUE(AvReadRegistry(ctx, "AVLIB", "Text", text, &size, true));
    // The stored 8 bytes are four UTF-16 units including the terminator, so the returned length of
    // 4 counts the terminator too.
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(text, "abc");
    uint32_t value = 7;
    EXPECT_FALSE(AvReadRegistryDword(ctx, "AVLIB", "Missing", &value));
    // A missing value leaves the output untouched, so a caller can preset its default.
    EXPECT_EQ(value, 7u);
}

TEST_F(AvlibTest, BiosReadsStayInsideTheImage) {
    Load();
    AVLibContext* ctx = Start();
    struct Row {
        uint32_t offset, length;
        bool ok;
    };
    // The image is 100 bytes long: 96 + 4 just fits, 97 + 4 does not, and an empty read at the
    // very end is allowed. In the last two rows a 32-bit sum would wrap to 1 and 2 and seem to
    // fit, so the check must not rely on offset + length.
    constexpr Row kRows[] = {{0, 100, true}, {96, 4, true}, {97, 4, false}, {100, 0, true},
                             {101, 0, false}, {0xFFFFFFFFu, 2, false}, {4, 0xFFFFFFFEu, false}};
    for (const Row& r : kRows) {
        // Refused rows get 8 bytes whatever their length, which avoids allocating nearly 4 GB and
        // leaves an out[0] to inspect.
        std::vector<uint8_t> out(r.ok ? r.length : 8, 0);
        EXPECT_EQ(AvReadBios(ctx, r.offset, out.data(), r.length), r.ok) << r.offset << "+" << r.length;
        if (!r.ok) {
            EXPECT_EQ(out[0], 0u);  // nothing copied
        }
    }
}

TEST_F(AvlibTest, TheServiceDoorTakesClassTwoVipRequests) {
    Load();
    AVLibContext* ctx = Start();
    uint32_t request[12] = {};
    EXPECT_EQ(AVLibService(ctx, 1, request), avlib::kStatusNotSupported);
    for (uint32_t type : {0u, 11u, 0xFFFFFFFFu}) {
        // The first word of the request selects its type; 0 and 11 lie just outside the accepted
        // values tried below.
        request[0] = type;
        EXPECT_EQ(AVLibService(ctx, 2, request), avlib::kStatusNotSupported) << type;
    }
    for (uint32_t type : {1u, 2u, 3u, 9u, 10u}) {
        request[0] = type;
        // Only the refusal code is ruled out. The rest of the request is zero, so a type that is
        // recognised may still return some other status.
        EXPECT_NE(AVLibService(ctx, 2, request), avlib::kStatusNotSupported) << type;
    }
}

TEST_F(AvlibTest, TheSecondaryFlagIsReportedWhenAsked) {
    Load();
    SetOption("OutDebugRegistry", 1);
    Start(0, 1);
    EXPECT_EQ(Option("ROAVLibIsThisSecondaryAdapter"), 1u);
    // The primary start comes second, so a 1 left over from the secondary start would be noticed.
    Start(0, 0);
    EXPECT_EQ(Option("ROAVLibIsThisSecondaryAdapter"), 0u);
}

}  // namespace
}  // namespace avlib_testing
