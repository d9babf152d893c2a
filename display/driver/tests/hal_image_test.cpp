// The external Direct3D/DirectDraw image: which image a chip family loads,
// the service table and queue interfaces it is handed, the memory-service
// entry, the DirectDraw hooks and the unload.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/driver/hal_image.h"
#include "display/driver/offscreen.h"
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/client_api.h"
#include "display/rqm/pool.h"
#include "include/hal_image.h"
#include "platform/kernel/module.h"
#include "platform/kernel/routines.h"

namespace hlxq::testing {
namespace {

class HalImage : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        BringUp();
        eng::ClearImageRecord();
    }
    uint32_t Bind(uint32_t family) {
        Pdev()->ulFamily = family;
        return static_cast<uint32_t>(Direct(kEscBindImage, nullptr, 0, nullptr, 0));
    }
    uint32_t Unload() { return static_cast<uint32_t>(Direct(kEscUnloadImage, nullptr, 0, nullptr, 0)); }
    // A service-table entry as the image calls it.
    template <typename Fn>
    Fn Slot(uint32_t slot) {
        eng::ImageRecord r = eng::Image();
        uint32_t index = r.tableWithoutSize ? slot - 1 : slot;
        return index < r.table.size() ? reinterpret_cast<Fn>(r.table[index]) : nullptr;
    }
    BOOL GetInfo(DD_HALINFO* info) {
        auto hook = reinterpret_cast<decltype(&DrvGetDirectDrawInfo)>(eng::Hook(INDEX_DrvGetDirectDrawInfo));
        uint32_t heaps = 7, fourCC = 0;
        return hook(Pdev(), info, &heaps, nullptr, &fourCC, nullptr);
    }
    BOOL Enable(DD_CALLBACKS* cb) {
        auto hook = reinterpret_cast<decltype(&DrvEnableDirectDraw)>(eng::Hook(INDEX_DrvEnableDirectDraw));
        DD_SURFACECALLBACKS surfaces{};
        DD_PALETTECALLBACKS palettes{};
        return hook(Pdev(), cb, &surfaces, &palettes);
    }
    void Disable() {
        reinterpret_cast<decltype(&DrvDisableDirectDraw)>(eng::Hook(INDEX_DrvDisableDirectDraw))(Pdev());
    }
};

// The image by chip family, and the common image when the family's is missing.
TEST_F(HalImage, FamilyChoosesTheImage) {
    struct Case {
        uint32_t family;
        uint32_t names;  // the names the image answers to
        std::vector<std::u16string> tried;
        std::u16string loaded;
    };
    const Case cases[] = {
        {44, 0xF, {u"kvl3d3ag.dll"}, u"kvl3d3ag.dll"},
        {44, 0xB, {u"kvl3d3ag.dll", u"kvl3duag.dll"}, u"kvl3duag.dll"},
        {8, 0xF, {u"kvl3d2ag.dll"}, u"kvl3d2ag.dll"},
        {24, 0xF, {u"kvl3d1ag.dll"}, u"kvl3d1ag.dll"},
        {43, 0x7, {u"kvl3d1ag.dll"}, u"kvl3d1ag.dll"},
        {48, 0x0, {u"kvl3d2ag.dll", u"kvl3duag.dll"}, u""},
        {9, 0xF, {}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "family " << c.family << " names " << c.names);
        eng::Settings().image.names = c.names;
        eng::ClearImageRecord();
        EXPECT_EQ(Bind(c.family), c.loaded.empty() ? 0u : 1u);
        eng::ImageRecord r = eng::Image();
        EXPECT_EQ(r.loadsTried, c.tried);
        EXPECT_EQ(r.loaded, c.loaded);
        Unload();
        EXPECT_EQ(eng::Image().loaded, u"");
        EXPECT_EQ(Pdev()->pHalBinding, nullptr);
    }
}

// The table arrives with its size word through the Ex entry (version 4), or
// without it through the older entry; a refusal unloads the image.
TEST_F(HalImage, ServiceTableHandOver) {
    ASSERT_EQ(Bind(44), 1u);
    eng::ImageRecord r = eng::Image();
    EXPECT_EQ(r.tableVersion, 4u);
    EXPECT_FALSE(r.tableWithoutSize);
    ASSERT_EQ(r.table.size(), 36u);
    EXPECT_EQ(r.table[0], 140u);
    EXPECT_EQ(r.table[3], 0u);  // offsets 12 and 16 stay 0
    EXPECT_EQ(r.table[4], 0u);
    EXPECT_NE(r.table[22], 0u);  // the pools' device-address lookup
    Unload();

    eng::Settings().image.oldStyleOnly = true;
    ASSERT_EQ(Bind(44), 1u);
    r = eng::Image();
    EXPECT_TRUE(r.tableWithoutSize);
    ASSERT_EQ(r.table.size(), 35u);
    // Offset 56 (flHalStatus) is the old-style table's 13th entry.
    auto status = reinterpret_cast<hal::HalStatusFn>(r.table[13]);
    EXPECT_EQ(status(Pdev()), Pdev()->flStatus);
    Unload();

    eng::Settings().image.oldStyleOnly = false;
    eng::Settings().image.refusesTable = true;
    EXPECT_EQ(Bind(44), 0u);
    EXPECT_EQ(eng::Image().loaded, u"");
    ASSERT_NE(Pdev()->pHalBinding, nullptr);
    EXPECT_EQ(static_cast<HalBinding*>(Pdev()->pHalBinding)->entry[kHalInitDD], 0u);
    Unload();

    eng::Settings().image.refusesTable = false;
    eng::Settings().image.noInitDD = true;
    eng::ClearImageRecord();
    EXPECT_EQ(Bind(44), 0u);
    EXPECT_EQ(eng::ImageCalls(hal::kSetDriverCallsEx), 0u);
}

// The table's small services, called as the image calls them.
TEST_F(HalImage, ServiceTableEntries) {
    ASSERT_EQ(Bind(44), 1u);
    PDEV* pdev = Pdev();
    EXPECT_EQ(Slot<hal::HalStatusFn>(hal::kSlotHalStatus)(pdev), pdev->flStatus);
    EXPECT_EQ(Slot<hal::HalStatusFn>(hal::kSlotHalStatus)(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(Slot<hal::HalDriverFn>(hal::kSlotHalDriver)(pdev), pdev->hDriver);

    auto setVpe = Slot<hal::SetVpeWordFn>(hal::kSlotSetVpeWord);
    auto getVpe = Slot<hal::GetVpeWordFn>(hal::kSlotGetVpeWord);
    setVpe(pdev, 0x1234);
    setVpe(pdev, 0);  // zero leaves the word
    EXPECT_EQ(getVpe(pdev), 0x1234u);

    uint32_t words[5] = {9, 9, 9, 9, 9};
    reinterpret_cast<void (*)(uint32_t, uint32_t, uint32_t*)>(Slot<void*>(hal::kSlotStub2))(1, 2, words);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 9u);
    std::fill(std::begin(words), std::end(words), 9u);
    auto stub8 = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                               void*)>(Slot<void*>(hal::kSlotStub8));
    EXPECT_EQ(stub8(1, 2, 3, 4, 5, 6, 7, words), 0u);
    EXPECT_EQ(words[3], 0u);
    EXPECT_EQ(words[4], 9u);

    const auto* primary = static_cast<const OffscreenBlock*>(pdev->primary->storage);
    EXPECT_EQ(Slot<hal::PrimaryAddressFn>(hal::kSlotPrimaryAddress)(pdev), primary->cpu);
    EXPECT_EQ(Slot<hal::PrimaryAddressFn>(hal::kSlotPrimaryAddress2)(pdev), primary->cpu);

    void* memory = Slot<hal::HalAllocFn>(hal::kSlotHalAlloc)(pdev, 100);
    EXPECT_NE(memory, nullptr);
    EXPECT_EQ(Slot<hal::HalAllocFn>(hal::kSlotHalAlloc)(nullptr, 100), nullptr);
    EXPECT_FALSE(Slot<hal::HalFreeFn>(hal::kSlotHalFree)(pdev, nullptr));
    EXPECT_TRUE(Slot<hal::HalFreeFn>(hal::kSlotHalFree)(pdev, memory));

    // DrvEscape through the table: the support query of the private escape.
    uint32_t asked = kEscPrivate;
    EXPECT_EQ(Slot<hal::HalEscapeFn>(hal::kSlotHalEscape)(pdev, kEscQuerySupport, 4, &asked, 0, nullptr), 1u);
}

// The device address behind a pointer: the engine's view of memory in the
// PDEV's pools, nothing for memory the engine cannot reach.
TEST_F(HalImage, PoolDeviceAddress) {
    ASSERT_EQ(Bind(44), 1u);
    PDEV* pdev = Pdev();
    auto lookup = Slot<hal::PoolDeviceAddressFn>(hal::kSlotPoolDeviceAddress);
    ASSERT_NE(lookup, nullptr);
    const auto* primary = static_cast<const OffscreenBlock*>(pdev->primary->storage);
    auto* cpu = static_cast<const uint8_t*>(primary->cpu);
    EXPECT_EQ(lookup(pdev, cpu), primary->gpu);
    EXPECT_EQ(lookup(pdev, cpu + 0x1234), primary->gpu + 0x1234);

    // Pageable pool memory has no device address; engine memory and a
    // pointer outside every pool are not the pools'. (This program's copy
    // of the memory manager allocates as the loaded driver's does.)
    BindRqmServices();
    void* pageable = rqm::RqmAllocMem(pdev->rqmClient, pdev->adapter, &pdev->ownerWord, 0, 64, 0);
    ASSERT_NE(pageable, nullptr);
    void* engine = Slot<hal::HalAllocFn>(hal::kSlotHalAlloc)(pdev, 64);
    ASSERT_NE(engine, nullptr);
    uint32_t local = 0;
    EXPECT_EQ(lookup(pdev, pageable), 0u);
    EXPECT_EQ(lookup(pdev, engine), 0u);
    EXPECT_EQ(lookup(pdev, &local), 0u);
    EXPECT_EQ(lookup(nullptr, cpu), 0u);
    EXPECT_EQ(lookup(pdev, nullptr), 0u);
    EXPECT_TRUE(Slot<hal::HalFreeFn>(hal::kSlotHalFree)(pdev, engine));
    EXPECT_EQ(rqm::RqmFreeMem(pdev->rqmClient, pdev->adapter, &pdev->ownerWord, pageable, 0), 1u);
}

// Interface A's version and size rules; interface B's record checks and its
// choice of context kind.
TEST_F(HalImage, QueueInterfaceRequests) {
    ASSERT_EQ(Bind(44), 1u);
    struct ACase {
        uint32_t size, version, answer;
    };
    for (const ACase& c : {ACase{64, 0x11001, 0}, ACase{64, 0x11000, 0x40}, ACase{64, 0x11002, 0x30},
                           ACase{60, 0x11001, 0x1000}}) {
        SCOPED_TRACE(::testing::Message() << c.size << " " << std::hex << c.version);
        hal::QueueInterfaceA a{};
        a.slot[0] = c.size;
        EXPECT_EQ(ulGetQueueInterfaceA(&a, c.version), c.answer);
        EXPECT_EQ(ulGetQueueInterfaceA1(&a, c.version), c.answer);
        EXPECT_EQ(a.slot[1] != 0, c.answer == 0);
    }

    EXPECT_EQ(ulGetQueueInterfaceB(Pdev(), nullptr, 0x10000), 0x1000u);
    struct BCase {
        uint32_t size, flags, version, answer, flagsAfter;
    };
    for (const BCase& c : {BCase{76, 0, 0x10000, 0x20000, 0}, BCase{80, 0, 0x20000, 0x40, 0},
                           BCase{80, 0x8, 0x10000, 0, 9}, BCase{80, 0x10, 0x1FFFF, 0, 9},
                           BCase{80, 0x4, 0x10000, 0, 5}}) {
        SCOPED_TRACE(::testing::Message() << c.size << " " << c.flags << " " << std::hex << c.version);
        hal::QueueInterfaceB b{};
        b.slot[0] = c.size;
        b.slot[1] = c.flags;
        EXPECT_EQ(ulGetQueueInterfaceB(Pdev(), &b, c.version), c.answer);
        EXPECT_EQ(b.slot[1], c.flagsAfter);
    }
}

// Flags 8 give the image kernel contexts, which belong to no process.
TEST_F(HalImage, QueueInterfaceBKernelContext) {
    ASSERT_EQ(Bind(44), 1u);
    hal::QueueInterfaceB b{};
    b.slot[0] = 80;
    b.slot[1] = 0x8;
    ASSERT_EQ(ulGetQueueInterfaceB(Pdev(), &b, 0x10001), 0u);
    auto create = reinterpret_cast<hal::QueueEntryBFn>(b.slot[hal::kQueueBFirstSlot + hal::kQueueCreateContext]);
    uint32_t handle = 0;
    ASSERT_EQ(create(Pdev(), &handle, 4), 0u);
    auto* ctx = Ulong32ToPtr<rqm::RqmContext>(handle);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->process, rqm::kKernelProcess);
    auto destroy = reinterpret_cast<hal::QueueEntryBFn>(b.slot[hal::kQueueBFirstSlot + hal::kQueueDestroyContext]);
    EXPECT_EQ(destroy(Pdev(), &handle, 4), 0u);
}

// Interface A names no device: its entries find it through the request's
// context; a context no bound device holds finds none.
TEST_F(HalImage, QueueInterfaceAFindsTheDeviceByContext) {
    ASSERT_EQ(Bind(44), 1u);
    hal::QueueInterfaceA a{};
    a.slot[0] = 64;
    // Through the table the image holds: the driver's own copy knows the binding.
    ASSERT_EQ(Slot<hal::GetQueueInterfaceAFn>(hal::kSlotGetQueueInterfaceA1)(&a, 0x11001), 0u);
    auto entry = [&a](hal::QueueEntry e) { return reinterpret_cast<hal::QueueEntryAFn>(a.slot[1 + e]); };
    uint32_t handle = 0;
    ASSERT_EQ(entry(hal::kQueueCreateContext)(&handle, 4), 0u);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(Ulong32ToPtr<rqm::RqmContext>(handle)->process, rqm::kKernelProcess);
    uint32_t stranger = handle + 64;
    EXPECT_EQ(entry(hal::kQueueDestroyContext)(&stranger, 4), 0x1000u);
    EXPECT_EQ(entry(hal::kQueueDestroyContext)(&handle, 4), 0u);
}

// Index 1-14 reach the memory functions (12: 0x60040D, 13: 0x60040B, 14:
// 0x60040C); 0 and 15 call nothing and answer the plain "unknown" code 2.
TEST_F(HalImage, MemoryServiceIndexes) {
    ASSERT_EQ(Bind(44), 1u);
    constexpr uint32_t kByIndex[] = {0,        0x600400, 0x600401, 0x600402, 0x600403, 0x600404, 0x600405, 0x600406,
                                     0x600407, 0x600408, 0x600409, 0x60040A, 0x60040D, 0x60040B, 0x60040C};
    PDEV* pdev = Pdev();
    for (uint32_t index = 0; index <= 15; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(ulHalMemoryFunction(index), index < 15 ? kByIndex[index] : 0u);
        if (index == 0 || index == 15) continue;
        uint32_t in[64] = {}, out[64] = {}, in2[64] = {}, out2[64] = {};
        uint32_t viaThunk = ulHalMemoryService(pdev, index, sizeof(in), in, sizeof(out), out);
        auto direct = static_cast<uint32_t>(
            rqm::RqmEscape(pdev->adapter, pdev->rqmClient, kByIndex[index], sizeof(in2), in2, sizeof(out2), out2));
        EXPECT_EQ(viaThunk, direct ^ 0x7FFFFFFFu);
        EXPECT_EQ(std::memcmp(out, out2, sizeof(out)), 0);
    }
    for (uint32_t index : {0u, 15u}) {
        uint32_t out[4] = {5, 5, 5, 5};
        EXPECT_EQ(ulHalMemoryService(pdev, index, 0, nullptr, sizeof(out), out), 2u);
        EXPECT_EQ(out[0], 5u);
    }
}

// A family without an image still answers the information request, with
// DirectDraw switched off from then on; the description follows the mode.
TEST_F(HalImage, DirectDrawInfoWithoutAnImage) {
    Pdev()->ulFamily = 9;
    DD_HALINFO info{};
    info.ddCaps.dwCaps = 0x2000 | DDCAPS_BLT;
    EXPECT_TRUE(GetInfo(&info));
    EXPECT_EQ(Pdev()->flCaps & 0xA000, 0xA000u);
    EXPECT_EQ(info.ddCaps.dwCaps, DDCAPS_BLT);
    const VIDEOMEMORYINFO& v = info.vmiData;
    const auto* primary = static_cast<const OffscreenBlock*>(Pdev()->primary->storage);
    EXPECT_EQ(v.pvPrimary, PtrToUlong32(primary->cpu));
    EXPECT_EQ(v.fpPrimary, primary->gpu);
    EXPECT_EQ(v.dwDisplayWidth, 1280u);
    EXPECT_EQ(v.dwDisplayHeight, 1024u);
    EXPECT_EQ(v.lDisplayPitch, int32_t(primary->pitch));
    EXPECT_EQ(v.ddpfDisplay.dwSize, 32u);
    EXPECT_EQ(v.ddpfDisplay.dwFlags, 0x40u);
    EXPECT_EQ(v.ddpfDisplay.dwRGBBitCount, 32u);
    EXPECT_EQ(v.ddpfDisplay.dwRBitMask, 0xFF0000u);
    EXPECT_EQ(v.dwOffscreenAlign, Pdev()->ulPitchMask + 1);
    EXPECT_EQ(v.dwTextureAlign, 32u);
    EXPECT_EQ(v.dwZBufferAlign, 4096u);
    EXPECT_EQ(v.dwOverlayAlign, 16u);
    // Off for good: the next request is refused at once.
    EXPECT_FALSE(GetInfo(&info));
}

// The whole DirectDraw life on family 44: the image initialises (and takes a
// context and queue interface B), the call-backs gain MapMemory, the enable
// marks the primary, and the unload waits for the disable.
TEST_F(HalImage, DirectDrawLifeAndUnload) {
    Pdev()->ulFamily = 44;
    DD_HALINFO info{};
    ASSERT_TRUE(GetInfo(&info));
    EXPECT_EQ(Pdev()->flCaps & 0xA000, 0u);
    EXPECT_NE(Pdev()->pvHalContext, nullptr);
    EXPECT_EQ(eng::Image().queueAnswer, 0u);
    EXPECT_EQ(eng::Image().queueFlagsAnswer, 9u);

    DD_CALLBACKS cb{};
    ASSERT_TRUE(Enable(&cb));
    EXPECT_EQ(cb.dwFlags, 0x80000001u);
    EXPECT_NE(cb.MapMemory, nullptr);
    EXPECT_EQ(Pdev()->flStatus & 0x10000200, 0x10000200u);
    auto* primary = static_cast<OffscreenBlock*>(Pdev()->primary->storage);
    EXPECT_TRUE(primary->flags & 0x10000);
    EXPECT_EQ(Pdev()->ulDdPrimary[0], primary->gpu);
    EXPECT_EQ(Pdev()->ulDdPrimary2[0], primary->gpu);
    EXPECT_EQ(eng::ImageCalls("vDVDHSLUpdatePDEV"), 1u);

    // The image is shared: while DirectDraw is on it stays.
    EXPECT_EQ(Unload(), 0u);
    EXPECT_EQ(eng::Image().loaded, u"kvl3d3ag.dll");
    EXPECT_EQ(eng::ImageCalls("vDD4DISPExitDD"), 0u);

    Disable();
    EXPECT_EQ(Pdev()->flStatus & 0x10000600, 0u);
    EXPECT_FALSE(primary->flags & 0x10000);
    EXPECT_EQ(Pdev()->pvHalContext, nullptr);
    EXPECT_EQ(eng::ImageCalls("vDD4DISPExitDD"), 1u);
    EXPECT_EQ(Unload(), 1u);
    EXPECT_EQ(eng::Image().loaded, u"");
    EXPECT_EQ(Unload(), 0u);  // nothing left to unload
}

TEST_F(HalImage, RefusedEnableSwitchesDirectDrawOff) {
    Pdev()->ulFamily = 44;
    eng::Settings().image.refusesEnable = true;
    DD_HALINFO info{};
    ASSERT_TRUE(GetInfo(&info));
    DD_CALLBACKS cb{};
    EXPECT_FALSE(Enable(&cb));
    EXPECT_EQ(Pdev()->flCaps & 0xA000, 0xA000u);
    EXPECT_EQ(Pdev()->flStatus & 0x10000200, 0u);
    Disable();
}

// Function 0x140016 reaches the image's video-port entry with the PDEV's
// word; without an image it answers 5, mapped as every private result.
TEST_F(HalImage, VideoPortAccess) {
    uint32_t out[4] = {};
    EXPECT_EQ(Private(kDlVpeAccess, {1, 2}, out, sizeof(out)), 7);
    ASSERT_EQ(Bind(44), 1u);
    EXPECT_EQ(Private(kDlVpeAccess, {1, 2}, out, sizeof(out)), 0);
    EXPECT_EQ(eng::ImageCalls("VPEAccessCallback"), 1u);
}

// The PDEV's end takes the image with it.
TEST_F(HalImage, DisablePdevUnloadsTheImage) {
    ASSERT_EQ(Bind(44), 1u);
    eng::DisableDisplay(0);
    EXPECT_EQ(eng::Image().loaded, u"");
    EXPECT_EQ(eng::ImageCalls("vDD4DISPExitDD"), 1u);
}

// The map-memory call-back: the miniport's shared view of the heap, or, where
// the memory manager maps views itself, a refusal for an OpenGL process when
// the device's capabilities ask for it.
TEST_F(HalImage, MapMemoryThroughTheMiniport) {
    PDEV* pdev = Pdev();
    pdev->heapRecord[1] &= ~0x1000u;
    pdev->heapRecord[2] = 0x800000;
    std::vector<uint32_t> sent;
    Script(kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, [&](const uint8_t* in, uint32_t, uint32_t) {
        sent.assign(reinterpret_cast<const uint32_t*>(in), reinterpret_cast<const uint32_t*>(in) + 4);
        return Words({0x30000000, 0, 0x800000});
    });
    Script(kvl::IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, [&](const uint8_t* in, uint32_t, uint32_t) {
        sent.assign(reinterpret_cast<const uint32_t*>(in), reinterpret_cast<const uint32_t*>(in) + 4);
        return Status(0);
    });
    DD_DIRECTDRAW_GLOBAL dd{pdev};
    DD_MAPMEMORYDATA d{&dd, TRUE, 0x44, 0, -1};
    EXPECT_EQ(ulDdMapMemory(&d), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(d.ddRVal, DD_OK);
    EXPECT_EQ(d.fpProcess, 0x30000000u);
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x44, 0, 0x800000, 0}));
    d.bMap = FALSE;
    EXPECT_EQ(ulDdMapMemory(&d), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x44, 0, 0, 0x30000000}));

    Script(kvl::IOCTL_VIDEO_SHARE_VIDEO_MEMORY, [](auto...) { return Words({0, 0, 0}); });
    d.bMap = TRUE;
    ulDdMapMemory(&d);
    EXPECT_EQ(d.ddRVal, DD_E_FAIL);
}

TEST_F(HalImage, MapMemoryRefusedToOpenGLProcesses) {
    PDEV* pdev = Pdev();
    pdev->heapRecord[1] |= 0x1000;
    uint32_t capabilities = 1u << 27;
    Script(kvl::IOCTL_KVL_READ_REGISTRY, [&](const uint8_t* in, uint32_t, uint32_t) {
        kvl::RegistryRequest r;
        std::memcpy(&r, in, sizeof(r));
        EXPECT_STREQ(Ulong32ToPtr<const char>(r.name), "Capabilities");
        std::memcpy(Ulong32ToPtr<void>(r.data), &capabilities, 4);
        return Words({r.name, r.data, 4});
    });
    DD_DIRECTDRAW_GLOBAL dd{pdev};
    platform::testing::TestProcess gl{"C:\\apps\\glview.exe"};
    gl.run([&] {
        ASSERT_NE(LoadLibraryA("opengl32.dll"), 0u);
        EXPECT_TRUE(bCallerLoadsOpenGL());
        DD_MAPMEMORYDATA d{&dd, TRUE, 0, 0, 0};
        ulDdMapMemory(&d);
        EXPECT_EQ(d.ddRVal, DD_E_FAIL);
        EXPECT_EQ(d.fpProcess, 0u);
    });
    platform::testing::TestProcess plain{"C:\\apps\\plain.exe"};
    plain.run([&] { EXPECT_FALSE(bCallerLoadsOpenGL()); });
}

// The loader list lies in the caller's memory, which the caller can spoil: a
// link or a path into memory nothing maps, or a last module linking back to
// the first. The walk answers FALSE instead of faulting or running on.
TEST_F(HalImage, CallerLoadsOpenGLAnswersFalseForAWalkThatWouldFault) {
    using List = eng::EngineSettings::LoaderList;
    const struct {
        const char* what;
        List list;
    } cases[] = {{"a link into unmapped memory", List::LinkUnmapped},
                 {"a path in unmapped memory", List::PathUnmapped},
                 {"a list without end", List::Endless}};
    platform::testing::TestProcess plain{"C:\\apps\\plain.exe"};
    plain.run([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            eng::Settings().loaderList = c.list;
            EXPECT_FALSE(bCallerLoadsOpenGL());
        }
    });
    // In a process that loads the library a walk that would fault on the
    // first module's path answers FALSE too; the list intact, TRUE.
    platform::testing::TestProcess gl{"C:\\apps\\glview.exe"};
    gl.run([&] {
        ASSERT_NE(LoadLibraryA("opengl32.dll"), 0u);
        eng::Settings().loaderList = List::PathUnmapped;
        EXPECT_FALSE(bCallerLoadsOpenGL());
        eng::Settings().loaderList = List::Intact;
        EXPECT_TRUE(bCallerLoadsOpenGL());
    });
}

// ---- surfaces derived from the image's DirectDraw surfaces ----

class DerivedSurface : public HalImage {
protected:
    void SetUp() override {
        HalImage::SetUp();
        DD_HALINFO info{};
        ASSERT_TRUE(GetInfo(&info));
        ASSERT_NE(Pdev()->pvHalContext, nullptr);
        dd_.dhpdev = Pdev();
    }
    // A 64 x 32 surface the image made in the driver's bitmap heap, through
    // its table's block allocation; `type` is its access mode (tiling).
    void MakeSurface(uint32_t bits = 32, uint32_t type = 1) {
        auto alloc = Slot<hal::BlockFunctionFn>(hal::kSlotFirstBlockFunction + 2);
        ASSERT_NE(alloc, nullptr);
        rqm::RqmAllocRequest r{};
        r.size = sizeof r;
        r.flags = 0x4010C21;
        r.heap = Pdev()->hBitmapHeap;
        r.type = type;
        r.bpp = 32;
        r.width = 64;
        r.height = 32;
        block_ = {};
        block_.size = sizeof block_;
        ASSERT_EQ(alloc(Pdev(), sizeof r, &r, sizeof block_, &block_), 0u);
        global_ = {};
        global_.fpVidMem = block_.gpu;
        global_.lPitch = int32_t(block_.pitch);
        global_.wWidth = 64;
        global_.wHeight = 32;
        global_.ddpfSurface.dwSize = sizeof(DDPIXELFORMAT);
        global_.ddpfSurface.dwFlags = DDPF_RGB;
        global_.ddpfSurface.dwRGBBitCount = bits;
        global_.ddpfSurface.dwRBitMask = 0xFF0000;
        global_.dwReserved1 = Pdev()->hBitmapHeap;
        global_.dwReserved2 = block_.handle;
        local_ = {&global_, 0, 0};
    }
    uint32_t Derive() {
        return reinterpret_cast<decltype(&DrvDeriveSurface)>(eng::Hook(INDEX_DrvDeriveSurface))(&dd_, &local_);
    }
    static DeviceSurface* SurfaceOf(uint32_t h) {
        SURFOBJ* so = EngLockSurface(h);
        auto* ds = so ? static_cast<DeviceSurface*>(so->dhsurf) : nullptr;
        if (so) EngUnlockSurface(so);
        return ds;
    }
    void Delete(uint32_t h) {
        reinterpret_cast<PFN_DrvDeleteDeviceBitmap>(eng::Hook(INDEX_DrvDeleteDeviceBitmap))(SurfaceOf(h));
        EngDeleteSurface(h);
    }
    // The image's block as the memory manager sees it now.
    uint32_t QueryImageBlock() {
        auto query = Slot<hal::BlockFunctionFn>(hal::kSlotFirstBlockFunction + 4);
        rqm::RqmBlockOp op{};
        op.size = sizeof op;
        op.heap = Pdev()->hBitmapHeap;
        op.block = block_.handle;
        rqm::RqmBlockDescription reply{};
        reply.size = sizeof reply;
        return query(Pdev(), sizeof op, &op, sizeof reply, &reply);
    }
    DD_DIRECTDRAW_GLOBAL dd_{};
    DD_SURFACE_GLOBAL global_{};
    DD_SURFACE_LOCAL local_{};
    rqm::RqmBlockDescription block_{};
};

// The derived surface wraps the image's block; deleting it leaves the
// block to the image.
TEST_F(DerivedSurface, WrapsTheImagesBlock) {
    ASSERT_NO_FATAL_FAILURE(MakeSurface());
    const uint32_t h = Derive();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(eng::ImageCalls("pDD4DISPDeriveSurface"), 1u);
    DeviceSurface* ds = SurfaceOf(h);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->flags, 0x21u);
    EXPECT_EQ(ds->cx, 64);
    EXPECT_EQ(ds->cy, 32);
    EXPECT_EQ(ds->pdev, Pdev());
    auto* b = static_cast<OffscreenBlock*>(ds->storage);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->gpu, block_.gpu);
    EXPECT_NE(b->cpu, nullptr);
    EXPECT_EQ(b->handle, block_.handle);
    EXPECT_EQ(b->flags & (kObSecondHeap | kObInUse), kObSecondHeap | kObInUse);
    EXPECT_EQ(b->flags & (kObMacroTiled | kObMicroTiled), 0u);
    EXPECT_EQ(b->bytesPerPixel, 4u);
    EXPECT_EQ(b->pitchPixels, block_.pitch / 4);
    EXPECT_EQ(b->width, 64u);
    EXPECT_EQ(b->height, 32u);
    EXPECT_EQ(b->formatCode, 6);
    EXPECT_EQ(b->owner, ds);
    SURFOBJ* so = EngLockSurface(h);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->sizlBitmap[0], 64);
    EXPECT_EQ(so->sizlBitmap[1], 32);
    EngUnlockSurface(so);
    Delete(h);
    EXPECT_EQ(QueryImageBlock(), 0u) << "the image's block outlives the derived surface";
}

// The primary's own block gives the primary surface record back, and
// deleting it only clears the in-use mark.
TEST_F(DerivedSurface, ThePrimarysBlockIsThePrimary) {
    ASSERT_NO_FATAL_FAILURE(MakeSurface());
    auto* primary = static_cast<OffscreenBlock*>(Pdev()->primary->storage);
    global_.dwReserved2 = primary->handle;
    const uint32_t h = Derive();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(SurfaceOf(h), Pdev()->primary);
    EXPECT_TRUE(primary->flags & kObInUse);
    Delete(h);
    EXPECT_FALSE(primary->flags & kObInUse);
    EXPECT_EQ(Pdev()->primary->storage, primary);
    EXPECT_EQ(primary->state, kObValid);
}

// The reply's tiling word gives the wrapper's tiled layout, so packets and
// CPU access name the image's block as it lies.
TEST_F(DerivedSurface, TilingOfTheImagesBlock) {
    struct Row {
        uint32_t type, flags;
    };
    const Row kRows[] = {{1, 0}, {2, kObMacroTiled}, {3, kObMicroTiled}, {4, kObMacroTiled | kObMicroTiled}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.type);
        ASSERT_NO_FATAL_FAILURE(MakeSurface(32, r.type));
        const uint32_t h = Derive();
        ASSERT_NE(h, 0u);
        auto* b = static_cast<OffscreenBlock*>(SurfaceOf(h)->storage);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->flags & (kObMacroTiled | kObMicroTiled), r.flags);
        Delete(h);
    }
}

// The wrapper sits on the PDEV's block list like any non-primary block:
// deleting its surface takes it off the list (the other records stay
// linked), eviction of device bitmaps passes it over, and the image keeps
// its block.
TEST_F(DerivedSurface, WrapperOnTheBlockList) {
    ASSERT_NO_FATAL_FAILURE(MakeSurface());
    std::vector<OffscreenBlock*> before;
    for (OffscreenBlock* b = Pdev()->pBlockList; b && before.size() < 64; b = b->next) before.push_back(b);
    auto create = reinterpret_cast<PFN_DrvCreateDeviceBitmap>(eng::Hook(INDEX_DrvCreateDeviceBitmap));
    const uint32_t first = create(Pdev(), SIZEL{40, 20}, BMF_32BPP);
    ASSERT_NE(first, 0u);
    const uint32_t derived = Derive();
    ASSERT_NE(derived, 0u);
    const uint32_t last = create(Pdev(), SIZEL{40, 20}, BMF_32BPP);
    ASSERT_NE(last, 0u);
    auto* wrapper = static_cast<OffscreenBlock*>(SurfaceOf(derived)->storage);
    auto* firstBlock = static_cast<OffscreenBlock*>(SurfaceOf(first)->storage);
    auto* lastBlock = static_cast<OffscreenBlock*>(SurfaceOf(last)->storage);
    // The list walked forwards, each record's back link checked on the way.
    auto listed = [this] {
        std::vector<OffscreenBlock*> out;
        OffscreenBlock* prev = nullptr;
        for (OffscreenBlock* b = Pdev()->pBlockList; b && out.size() < 64; b = b->next) {
            EXPECT_EQ(b->prev, prev);
            out.push_back(b);
            prev = b;
        }
        return out;
    };
    // Records listed before (a rotation shadow) stay at the tail.
    auto then = [&](std::vector<OffscreenBlock*> head) {
        head.insert(head.end(), before.begin(), before.end());
        return head;
    };
    EXPECT_EQ(listed(), then({lastBlock, wrapper, firstBlock}));

    // This program's copy of the eviction allocates the DIBs through the
    // loaded driver's memory services (the miniport's paged blocks).
    BindRqmServices();
    ASSERT_TRUE(bEvictDeviceBitmaps(Pdev()));
    EXPECT_EQ(SurfaceOf(derived)->storage, wrapper);
    EXPECT_TRUE(SurfaceOf(derived)->flags & kDsVideo);
    EXPECT_FALSE(SurfaceOf(first)->flags & kDsVideo);
    EXPECT_EQ(listed(), then({wrapper}));
    ASSERT_TRUE(bMoveToVideoMemory(Pdev(), SurfaceOf(first)));
    firstBlock = static_cast<OffscreenBlock*>(SurfaceOf(first)->storage);
    EXPECT_EQ(listed(), then({firstBlock, wrapper}));

    Delete(derived);
    EXPECT_EQ(listed(), then({firstBlock}));
    EXPECT_EQ(QueryImageBlock(), 0u);
    Delete(first);
    Delete(last);
    EXPECT_EQ(listed(), before);
}

// The image keeps its second page in a kernel heap and names it through its
// table's escape: the shadow surface covers the image's block. The same
// page named by a process is not the process's own and gets none.
TEST_F(DerivedSurface, TheImageNamesItsSecondPage) {
    PDEV* pdev = Pdev();
    auto alloc = Slot<hal::BlockFunctionFn>(hal::kSlotFirstBlockFunction + 2);
    rqm::RqmAllocRequest r{};
    r.size = sizeof r;
    r.flags = 0x4010C21;
    r.heap = pdev->hBitmapHeap;
    r.type = 1;
    r.bpp = pdev->cBytesPerPixel * 8;
    r.width = static_cast<uint32_t>(pdev->cxScreen);
    r.height = static_cast<uint32_t>(pdev->cyScreen);
    rqm::RqmBlockDescription page{};
    page.size = sizeof page;
    ASSERT_EQ(alloc(pdev, sizeof r, &r, sizeof page, &page), 0u);
    auto escape = Slot<hal::HalEscapeFn>(hal::kSlotHalEscape);
    auto send = [&](uint32_t op, uint32_t block, uint32_t heap) {
        FastSwapRequest req{};
        req.header.command = kGlCmdFastSwap;
        req.operation = op;
        req.firstArgument = block;
        req.value = heap;
        req.secondArgument = 0x601;
        FastSwapRequest reply{};
        return escape(pdev, kEscOpenGLCommand, sizeof req, &req, sizeof reply, &reply);
    };
    ASSERT_EQ(send(kFastSwapRegister, 0, 0), 1u);
    {
        kern::PreviousModeScope user(kern::UserMode);
        EXPECT_EQ(send(kFastSwapSetPage, page.handle, pdev->hBitmapHeap), 1u);
        EXPECT_EQ(pdev->psoSwapShadow, nullptr) << "a process naming a kernel heap's block";
    }
    EXPECT_EQ(send(kFastSwapSetPage, page.handle, pdev->hBitmapHeap), 1u);
    ASSERT_NE(pdev->psoSwapShadow, nullptr);
    EXPECT_EQ(pdev->ulShadowOffset, page.gpu);
    BindRqmServices();
    EXPECT_EQ(rqm::RqmPoolDeviceAddress(pdev->adapter, 0xFFFFFFFF, pdev->psoSwapShadow->pvScan0), page.gpu)
        << "the shadow's bits are the image's block";
    EXPECT_EQ(pdev->psoSwapShadow->lDelta, static_cast<int32_t>(page.pitch));
    EXPECT_EQ(send(kFastSwapClearPage, 0, 0), 1u);
    EXPECT_EQ(pdev->psoSwapShadow, nullptr);
    EXPECT_EQ(send(kFastSwapUnregister, 0, 0), 1u);
    EXPECT_EQ(pdev->cSwapClients, 0u);
}

TEST_F(DerivedSurface, Refusals) {
    ASSERT_NO_FATAL_FAILURE(MakeSurface());
    struct Row {
        const char* what;
        uint32_t bits, handle;
        bool asksImage;
        uint32_t caps2 = 0;
    };
    const uint32_t caps2 = Pdev()->flCaps2;
    const Row kRows[] = {
        {"16-bit surface on a 32-bit desktop", 16, block_.handle, false},
        {"the image names no block", 32, 0, true},
        {"the memory manager knows no such block", 32, 0x7777, true},
        {"derived surfaces switched off by the feature flags", 32, block_.handle, false, kCaps2DisableDeriveSurface},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        Pdev()->flCaps2 = caps2 | r.caps2;
        global_.ddpfSurface.dwRGBBitCount = r.bits;
        global_.dwReserved2 = r.handle;
        eng::ClearImageRecord();
        EXPECT_EQ(Derive(), 0u);
        EXPECT_EQ(eng::ImageCalls("pDD4DISPDeriveSurface"), r.asksImage ? 1u : 0u);
    }
    Pdev()->flCaps2 = caps2;
}

}  // namespace
}  // namespace hlxq::testing
