// The VSL pass-through IOCTLs, the escape functions clients send through
// them at load, the rotation setting and the DPMS request.
#include "include/vsl_escape.h"
#include "miniport/tests/miniport_fixture.h"
#include "platform/board/scanout.h"
#include "platform/core/lowmem.h"
#include "platform/kernel/process.h"

namespace hlxqm::testing {
namespace {

// Drives the miniport's VSL-related IOCTLs against a scripted layer instead of a real one. A test
// sets the answers the script is to give, sends a request through Ioctl, then checks the returned
// status and bytes, what the script recorded, and the effects left in the device extension, the
// shared record, the registry or the board. The script is reached through the hooks that loading
// the miniport provides, so Load has to succeed before a test can touch it. The mode-set and
// reservation tests further down build on the same fixture.
class VslPassThroughTest : public MiniportTest {
protected:
    // Loading comes after the base set-up and before the hooks are read, because hooks_ and its
    // script are used straight afterwards. A failed ASSERT here makes GoogleTest skip the test
    // body, so bodies can use vsl_ without checking it.
    void SetUp() override {
        MiniportTest::SetUp();
        ASSERT_EQ(Load(), 0u);
        ASSERT_NE(hooks_, nullptr);
        vsl_ = hooks_->vsl;
        saved_ = *vsl_;
    }
    // The script is copied back before the base fixture tears down, so answers a test changed are
    // no longer in force when that code runs.
    void TearDown() override {
        *vsl_ = saved_;
        MiniportTest::TearDown();
    }
    // One VSL escape through the IOCTL: header {16, code, index, instance}.
    vp::IoctlResult Escape(uint32_t code, uint32_t outLength, uint32_t index = 0, uint32_t instance = 0,
                           uint32_t inLength = 16) {
        // The buffer is exactly inLength bytes, so the copy is cut to what fits: with 15 the last
        // byte of the instance word is lost, and with more than 16 the rest stays zero. The size
        // word in the header stays 16 either way.
        std::vector<uint8_t> in(inLength, 0);
        uint32_t head[4] = {16, code, index, instance};
        std::memcpy(in.data(), head, std::min<size_t>(inLength, sizeof(head)));
        return Ioctl(kvl::IOCTL_KVL_VSL_ESCAPE, in.data(), inLength, outLength);
    }
    VslScript* vsl_ = nullptr;
    // A full copy of the script as it stood right after loading. Tests can therefore change its
    // fields freely without undoing each change themselves.
    VslScript saved_;
};

// The request itself is well formed and has room for its reply, so the status that comes back is
// decided by the scripted one. VSL's numbers are not passed on as they are: 4 becomes 122, for
// instance, and both 7 and 2 become 1.
TEST_F(VslPassThroughTest, EscapeStatusesMapToIoctlStatusesWithNoData) {
    struct Row { uint32_t vsl, ioctl; };
    constexpr Row kRows[] = {{0, 0}, {1, 1164}, {3, 55}, {4, 122}, {5, 123}, {6, 87}, {7, 1}, {2, 1}};
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.vsl);
        vsl_->escapeStatus = r.vsl;
        auto res = Escape(vslesc::VSLESC_ADAPTER_GET_VERSION, 8);
        EXPECT_EQ(res.status, r.ioctl);
        EXPECT_EQ(res.information, 0u);  // the scripted answer writes no reply
    }
}

// Each reply whose first word is read here starts with its own length, which has to agree with the
// byte count the IOCTL reports. A client can therefore check a record from either side.
TEST_F(VslPassThroughTest, LoadTimeFunctionsAnswerTheirRecords) {
    auto version = Escape(vslesc::VSLESC_ADAPTER_GET_VERSION, 8);
    ASSERT_EQ(version.status, 0u);
    EXPECT_EQ(version.information, 8u);
    EXPECT_EQ(Word(version.bytes, 0), 8u);
    EXPECT_EQ(Word(version.bytes, 4), 0x00010007u);

    // The 1288 bytes are a 4-byte length followed by the path as a terminated string, so the name
    // is read from byte 4 up to its first zero byte.
    auto path = Escape(vslesc::VSLESC_ADAPTER_GET_REGISTRY_PATH, 1288);
    ASSERT_EQ(path.status, 0u);
    EXPECT_EQ(path.information, 1288u);
    EXPECT_EQ(Word(path.bytes, 0), 1288u);
    // Relative to HKEY_LOCAL_MACHINE, so a client can open it as it stands.
    std::string name(reinterpret_cast<const char*>(path.bytes.data() + 4));
    EXPECT_EQ(name, DeviceKey());
    EXPECT_TRUE(platform::RegistryKeyExists(HKEY_LOCAL_MACHINE, name));

    // Words 1 and 2 are bit masks, not controller numbers: 1 is bit 0, controller 0 driven by the
    // instance, and 2 is bit 1, controller 1 left free.
    auto controllers = Escape(vslesc::VSLESC_ADAPTER_GET_INSTANCE_CONTROLLERS, 12);
    ASSERT_EQ(controllers.status, 0u);
    EXPECT_EQ(Word(controllers.bytes, 0), 12u);
    EXPECT_EQ(Word(controllers.bytes, 4), 1u);  // instance 0 drives controller 0
    EXPECT_EQ(Word(controllers.bytes, 8), 2u);  // controller 1 is free

    // Both clocks are compared with the extension's own fields, so no fixed frequency is assumed.
    // The last check keeps the engine clock comparison from passing merely because both sides are
    // zero.
    auto clocks = Escape(vslesc::VSLESC_ADAPTER_GET_CLOCK_INFO, 80);
    ASSERT_EQ(clocks.status, 0u);
    EXPECT_EQ(clocks.information, 80u);
    EXPECT_EQ(Word(clocks.bytes, 8), Extension()->f.memoryClock);
    EXPECT_EQ(Word(clocks.bytes, 40), Extension()->f.engineClock);
    EXPECT_NE(Word(clocks.bytes, 40), 0u);
}

TEST_F(VslPassThroughTest, ControllerDisplayInfoReportsEachController) {
    // The script's fields run width, height, refresh, displays, while the Row below puts displays
    // before refresh. Controller 0 is not set here; its expected 1280 x 1024 at 60 is what the
    // script holds after loading.
    vsl_->controllers[1] = {1024, 768, 75, 0x4};
    // Instance 0 has to own both controllers (bits 0 and 1), or the request for controller 1 would
    // be refused as it is at the end of this test.
    vsl_->instanceControllers[0] = 0x3;
    struct Row { uint32_t c, width, height, displays, refresh; };
    constexpr Row kRows[] = {{0, 1280, 1024, 0x1, 60}, {1, 1024, 768, 0x4, 75}};
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.c);
        auto res = Escape(vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, 76, r.c);
        ASSERT_EQ(res.status, 0u);
        EXPECT_EQ(res.information, 76u);
        EXPECT_EQ(Word(res.bytes, 0), 76u);
        EXPECT_EQ(Word(res.bytes, 4), r.c);
        EXPECT_EQ(Word(res.bytes, 8), r.width);
        EXPECT_EQ(Word(res.bytes, 12), r.height);
        EXPECT_EQ(Word(res.bytes, 40), r.displays);
        EXPECT_EQ(Word(res.bytes, 44), r.refresh);
    }
    // A controller the other instance owns is refused.
    vsl_->instanceControllers[0] = 0x1;
    // Controller 1 now belongs to instance 1 while Escape still asks as instance 0, its default.
    // The same request that succeeded in the loop therefore gets 87.
    vsl_->instanceControllers[1] = 0x2;
    EXPECT_EQ(Escape(vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, 76, 1).status, 87u);
}

// Each row breaks one thing and leaves the rest valid, so its status can be tied to that one
// fault. Several lengths are a single byte short, such as 1287 for a 1288-byte reply. A short
// request gives 122 and a short reply buffer 123, so the two can be told apart.
TEST_F(VslPassThroughTest, BadRequestsGetTheirStatusAndNoData) {
    struct Row { const char* what; uint32_t code, out, index, instance, in, status; };
    const Row kRows[] = {
        {"short input", vslesc::VSLESC_ADAPTER_GET_VERSION, 8, 0, 0, 15, 122},
        {"short version reply", vslesc::VSLESC_ADAPTER_GET_VERSION, 4, 0, 0, 16, 123},
        {"short path reply", vslesc::VSLESC_ADAPTER_GET_REGISTRY_PATH, 1287, 0, 0, 16, 123},
        {"short clock reply", vslesc::VSLESC_ADAPTER_GET_CLOCK_INFO, 79, 0, 0, 16, 123},
        {"instance 2", vslesc::VSLESC_ADAPTER_GET_VERSION, 8, 0, 2, 16, 87},
        {"controller 2", vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO, 76, 2, 0, 16, 87},
        {"unknown code", 0x110008, 64, 0, 0, 16, 1},
    };
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.what);
        auto res = Escape(r.code, r.out, r.index, r.instance, r.in);
        EXPECT_EQ(res.status, r.status);
        EXPECT_EQ(res.information, 0u);
    }
}

TEST_F(VslPassThroughTest, ValidateModeChecksTheModeTableAndEnablesTheController) {
    // Bit 0x2 of pairState marks the controller as enabled. It is cleared first so that finding it
    // set after the loop shows that validating did it.
    Extension()->f.pairState &= ~0x2u;
    struct Row { uint32_t width, height, depth, refresh, status; };
    // A refresh of 0 is accepted for a size and depth the table holds, while a depth of 24 or a
    // width of 1000 is refused even though the other values match.
    constexpr Row kRows[] = {{1024, 768, 32, 60, 0}, {1024, 768, 32, 0, 0}, {1024, 768, 24, 60, 87},
                             {1000, 768, 32, 60, 87}};
    for (const auto& r : kRows) {
        SCOPED_TRACE(::testing::Message() << r.width << "x" << r.height << "x" << r.depth << "@" << r.refresh);
        uint32_t mode[5] = {0, r.width, r.height, r.depth, r.refresh};
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_VALIDATE_MODE, mode, 20, 0).status, r.status);
    }
    EXPECT_TRUE(Extension()->f.pairState & 0x2u);
    // With the table emptied, a mode that passed a moment ago is refused, so an enabled controller
    // alone is not enough. The 19-byte request still answers 122 rather than 87, which shows that
    // the length is checked before the table.
    vsl_->modes.clear();
    uint32_t mode[5] = {0, 1024, 768, 32, 60};
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_VALIDATE_MODE, mode, 20, 0).status, 87u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_VALIDATE_MODE, mode, 19, 0).status, 122u);
}

// The first validation enables the controller through VSL and keeps VSL's
// settings; a controller VSL refuses stays disabled and the mode is refused.
TEST_F(VslPassThroughTest, TheFirstValidationEnablesTheControllerOnce) {
    // Validation goes through VSL's enable step only while this bit is clear, so the test has to
    // start from a disabled controller.
    Extension()->f.pairState &= ~0x2u;
    uint32_t mode[5] = {0, 1024, 768, 32, 60};
    // enableResults is a queue of answers. Its single 4 is used up by the first attempt, so the
    // second attempt finds the queue empty and succeeds without any further set-up.
    vsl_->enableResults = {4};
    vsl_->settings = {{"VslFirstSetting", {1, 2, 3, 4}}};
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_VALIDATE_MODE, mode, 20, 0).status, 87u);
    EXPECT_FALSE(Extension()->f.pairState & 0x2u);
    // The setting was already on offer when the enable failed. Its absence shows that settings are
    // written only after VSL has accepted the controller.
    EXPECT_FALSE(platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VslFirstSetting").has_value());

    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_VALIDATE_MODE, mode, 20, 0).status, 0u);
    EXPECT_TRUE(Extension()->f.pairState & 0x2u);
    EXPECT_TRUE(platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VslFirstSetting").has_value());

    // A new setting and another refusal are put in place as traps. If the third validation enabled
    // the controller again it would fail with 87, and if it saved settings again the new value
    // would appear in the registry.
    vsl_->settings = {{"VslLaterSetting", {5, 6, 7, 8}}};
    vsl_->enableResults = {4};
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_VALIDATE_MODE, mode, 20, 0).status, 0u) << "already enabled";
    EXPECT_FALSE(platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VslLaterSetting").has_value());
}

// What is checked is the number of saves: one for the validation that enables the controller, and
// none for the next, which finds it enabled already.
TEST_F(VslPassThroughTest, TheFirstValidationSavesTheDisplayMappingBeforeTheSettings) {
    Extension()->f.pairState &= ~0x2u;
    uint32_t mode[5] = {0, 1024, 768, 32, 60};
    vsl_->saveMappingCalls = 0;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_VALIDATE_MODE, mode, 20, 0).status, 0u);
    EXPECT_EQ(vsl_->saveMappingCalls, 1u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_VALIDATE_MODE, mode, 20, 0).status, 0u);
    EXPECT_EQ(vsl_->saveMappingCalls, 1u);
}

// The display driver's overlay requests reach controller 0's stream.
TEST_F(VslPassThroughTest, ControllerCommandsReserveQueryAndReleaseTheOverlay) {
    const uint32_t surface[3] = {4096, 768, 8};  // pitch in bytes, lines, the 32-bpp format code
    // Starting with nothing reserved gives the first query a known answer. That IOCTL replies
    // through its status alone: 0 while the overlay is reserved and 87 while it is not.
    vsl_->overlayReserved = false;
    vsl_->overlayRequests.clear();
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_QUERY_CONTROLLER_STATE, 0, 0).status, 87u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND, surface, 12, 4).status, 0u);
    ASSERT_EQ(vsl_->overlayRequests.size(), 1u);
    EXPECT_EQ(vsl_->overlayRequests[0], (std::vector<uint32_t>{0, 4096, 768, 8}));
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_QUERY_CONTROLLER_STATE, 0, 0).status, 0u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE, 0, 0).status, 0u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_QUERY_CONTROLLER_STATE, 0, 0).status, 87u);
    // A result of 0 is VSL declining the reservation, which the caller sees as 87. The request is
    // still recorded, because VSL was asked.
    vsl_->reserveOverlayResult = 0;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND, surface, 12, 4).status, 87u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND, surface, 11, 4).status, 122u);
    // The count of two is the accepted request and the one VSL declined. The 11-byte request adds
    // nothing, since it is turned away before VSL sees it.
    EXPECT_EQ(vsl_->overlayRequests.size(), 2u) << "a short request reaches no stream";
}

TEST_F(VslPassThroughTest, ControllerFlagOneSetsExclusiveModeAnythingElseClears) {
    struct Row {
        uint32_t word, exclusive;
    };
    // A 1 stands before each clearing word, so 0, 2 and 0xFFFFFFFF are each tried with exclusive
    // mode on. Without that, a word that had no effect would look the same as one that clears.
    constexpr Row kRows[] = {{1, 1}, {0, 0}, {1, 1}, {2, 0}, {1, 1}, {0xFFFFFFFF, 0}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.word);
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG, &r.word, 4, 0).status, 0u);
        EXPECT_EQ(vsl_->exclusive[0], r.exclusive);
    }
    // This shorter form of Ioctl takes only the input and output lengths, which is enough here
    // because the request is refused for having 3 bytes instead of 4.
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_SET_CONTROLLER_FLAG, 3, 0).status, 122u);
}

// The display driver's tilings 1-4 reach VSL as 0-3 for the device's
// instance; anything else, or VSL refusing, is an invalid parameter.
TEST_F(VslPassThroughTest, TilingModeReachesVslCountedFromZero) {
    struct Row {
        uint32_t word, vslAnswer, status;
        int32_t tiling;  // -1: VSL is not asked
    };
    // Two kinds of failure share status 87. Words 0, 5 and 0xFFFFFFFF are stopped by the range
    // check and never reach VSL, while the last row is a valid 2 that VSL receives as 1 and then
    // refuses by answering 0.
    constexpr Row kRows[] = {{1, 1, 0, 0}, {2, 1, 0, 1}, {3, 1, 0, 2}, {4, 1, 0, 3},
                             {0, 1, 87, -1}, {5, 1, 87, -1}, {0xFFFFFFFF, 1, 87, -1}, {2, 0, 87, 1}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << r.word << " answered " << r.vslAnswer);
        // Clearing the log for every row lets the checks below speak of this row's request alone,
        // including the rows where none may arrive.
        vsl_->tilingRequests.clear();
        vsl_->tilingResult = r.vslAnswer;
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_SET_TILING_MODE, &r.word, 4, 0).status, r.status);
        if (r.tiling < 0) {
            EXPECT_TRUE(vsl_->tilingRequests.empty());
        } else {
            ASSERT_EQ(vsl_->tilingRequests.size(), 1u);
            EXPECT_EQ(vsl_->tilingRequests[0], (std::vector<uint32_t>{0, uint32_t(r.tiling)}));
        }
    }
}

TEST_F(VslPassThroughTest, CurrentModeIsVslsRecord) {
    // The size, depth and refresh words all differ, so a reply with two of them swapped would fail
    // the word-by-word comparison.
    const uint32_t mode[5] = {0, 1280, 1024, 32, 85};
    std::memcpy(vsl_->currentMode, mode, sizeof(mode));
    auto res = Ioctl(kvl::IOCTL_KVL_VSL_GET_CURRENT_MODE, 0, 20);
    ASSERT_EQ(res.status, 0u);
    EXPECT_EQ(res.information, 20u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Word(res.bytes, 4 * i), mode[i]) << i;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_GET_CURRENT_MODE, 0, 19).status, 122u);
}

TEST_F(VslPassThroughTest, CurrentModeFailsWhenVslHasNone) {
    // The record is given a width even though the query is going to fail, so the test also shows
    // that leftover contents are not handed out with an error.
    vsl_->currentMode[1] = 1024;
    vsl_->currentModeFails = true;
    auto res = Ioctl(kvl::IOCTL_KVL_VSL_GET_CURRENT_MODE, 0, 20);
    EXPECT_EQ(res.status, 87u);
    EXPECT_EQ(res.information, 0u);
}

// The client word names the display driver's scratch buffer; only one that
// lies wholly in the frame buffer or the PCI GART pool is taken.
TEST_F(VslPassThroughTest, ClientWordMustLieInTheBoardsMemory) {
    const FixedPart& f = Extension()->f;
    ASSERT_NE(f.fbMapped, nullptr);
    // The rows need room for two buffers: one starting at base + 0x1000 and 4,096 bytes long ends
    // at base + 8,192, which must not pass the end of the mapping.
    ASSERT_GE(f.fbMappedLength, 2 * kvl::kEscapeScratchBytes);
    const uint32_t base = PtrToUlong32(f.fbMapped), end = base + f.fbMappedLength;
    struct Row {
        const char* what;
        uint32_t word, status;
        bool registered;
    };
    // The buffer's whole length counts, not just its first byte: starting one byte after the last
    // valid place is refused. A word of 0 is accepted with status 0 and registers nothing.
    const Row kRows[] = {
        {"inside", base + 0x1000, 0, true},
        {"the last 4,096 bytes", end - kvl::kEscapeScratchBytes, 0, true},
        {"running past the end", end - kvl::kEscapeScratchBytes + 1, 87, false},
        {"below the frame buffer", base - 4, 87, false},
        {"far away", 0x1000, 87, false},
        {"none", 0, 0, false},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        // The pointer is emptied before each row. What is found afterwards was therefore stored by
        // this request and not left over from an accepted row.
        Extension()->escapeScratch = nullptr;
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_SET_CLIENT_WORD, &r.word, 4, 0).status, r.status);
        EXPECT_EQ(Extension()->escapeScratch, r.registered ? Ulong32ToPtr<uint8_t>(r.word) : nullptr);
    }
}

// The display driver's reserved areas, its scratch buffer among them, may
// live in the PCI GART pool (here a pool of 8 KB put in place by hand).
TEST_F(MiniportTest, ClientWordMayLieInThePciGartPool) {
    ASSERT_EQ(Load(), 0u);
    // This is a reference into the live descriptor, so the assignments below change what the
    // miniport sees. The copy in saved is needed to undo them.
    kvl::GartBlock& gart = Extension()->f.descriptor->pools[kvl::kPoolPciGart];
    const kvl::GartBlock saved = gart;
    void* pool = ::lowmem::Alloc(2 * kvl::kEscapeScratchBytes, "test:gart");
    ASSERT_NE(pool, nullptr);
    gart.virtualAddress = PtrToUlong32(pool);
    gart.size = 2 * kvl::kEscapeScratchBytes;
    // With 8,192 bytes in the pool and a 4,096-byte buffer, the last valid start is 4,096 bytes
    // in. Starting 4 bytes later would run 4 bytes past the pool, hence the 87 in the third row.
    const uint32_t last = gart.virtualAddress + gart.size - kvl::kEscapeScratchBytes;
    struct Row {
        uint32_t word, status;
    };
    const Row kRows[] = {{gart.virtualAddress, 0}, {last, 0}, {last + 4, 87}};
    for (const Row& r : kRows) {
        Extension()->escapeScratch = nullptr;
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_SET_CLIENT_WORD, &r.word, 4, 0).status, r.status) << std::hex << r.word;
        EXPECT_EQ(Extension()->escapeScratch, r.status ? nullptr : Ulong32ToPtr<uint8_t>(r.word));
    }
    // The registered pointer and the descriptor are both reset before the pool is freed, so that
    // neither goes on naming released memory.
    Extension()->escapeScratch = nullptr;
    gart = saved;
    ::lowmem::Free(pool);
}

// With a scratch buffer registered VSL reads a copy of the request there,
// never the buffer it writes its reply into; a longer request is read in place.
TEST_F(VslPassThroughTest, EscapesReadTheirRequestFromTheScratchBuffer) {
    uint8_t* scratch = Extension()->f.fbMapped + 0x2000;
    const uint32_t word = PtrToUlong32(scratch);
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_SET_CLIENT_WORD, &word, 4, 0).status, 0u);
    // The fill comes after registering and before the escape, so any byte that no longer reads
    // 0xAB was written by the escape.
    std::memset(scratch, 0xAB, kvl::kEscapeScratchBytes);

    auto version = Escape(vslesc::VSLESC_ADAPTER_GET_VERSION, 8);
    EXPECT_EQ(version.status, 0u);
    EXPECT_EQ(Word(version.bytes, 4), 0x00010007u);
    EXPECT_EQ(vsl_->lastEscapeRequest, scratch);
    EXPECT_EQ(vsl_->lastEscapeBytes.size(), 16u);
    uint32_t code = 0;
    // The code is the second word of the header, at byte 4. Finding it in the scratch buffer shows
    // that the request was copied there, beyond the pointer merely matching.
    std::memcpy(&code, scratch + 4, 4);
    EXPECT_EQ(code, vslesc::VSLESC_ADAPTER_GET_VERSION);
    EXPECT_EQ(scratch[16], 0xAB) << "only the request is copied";

    // The buffer is filled again because the first escape left its header there. If the 4,097-byte
    // request were copied, byte 0 would become 16, the header's size word, instead of staying
    // 0xAB.
    std::memset(scratch, 0xAB, kvl::kEscapeScratchBytes);
    auto big = Escape(vslesc::VSLESC_ADAPTER_GET_VERSION, 8, 0, 0, kvl::kEscapeScratchBytes + 1);
    EXPECT_EQ(big.status, 0u);
    EXPECT_NE(vsl_->lastEscapeRequest, scratch);
    EXPECT_EQ(vsl_->lastEscapeBytes.size(), kvl::kEscapeScratchBytes + 1);
    EXPECT_EQ(scratch[0], 0xAB);

    // This is the other side of the limit: a request of exactly 4,096 bytes fills the buffer
    // completely and is still copied.
    auto full = Escape(vslesc::VSLESC_ADAPTER_GET_VERSION, 8, 0, 0, kvl::kEscapeScratchBytes);
    EXPECT_EQ(full.status, 0u);
    EXPECT_EQ(vsl_->lastEscapeRequest, scratch);

    // Sending 0 withdraws the buffer, so the next escape is no longer read from it although the
    // memory itself is still mapped.
    const uint32_t none = 0;
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_SET_CLIENT_WORD, &none, 4, 0).status, 0u);
    Escape(vslesc::VSLESC_ADAPTER_GET_VERSION, 8);
    EXPECT_NE(vsl_->lastEscapeRequest, scratch);
}

TEST_F(VslPassThroughTest, TrackRotationIsKeptAndMarksThePairsRotation) {
    kvl::SharedStateRecord* s = Extension()->f.shared;
    ASSERT_NE(s, nullptr);
    // The flag bit and the display change state put the pair into the condition in which this
    // IOCTL marks a rotation. rotationPending starts at 0 so that the 1 found later must come from
    // the call.
    s->sharedFlags |= 0x4;
    Extension()->f.displayChangeState = 2;
    s->rotationPending = 0;
    const uint32_t track = 1;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_SET_TRACK_ROTATION, &track, 4, 0).status, 0u);
    auto stored = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "TrackRotation");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(Word(stored->data, 0), 1u);
    EXPECT_EQ(Info().trackRotation, 1u);
    EXPECT_EQ(s->rotationPending, 1u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_SET_TRACK_ROTATION, &track, 3, 0).status, 122u);
    s->sharedFlags &= ~0x4u;
    Extension()->f.displayChangeState = 0;
}

TEST_F(VslPassThroughTest, UnsupportedRotationsComeFromTheRegistryList) {
    const uint32_t code = 2;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_QUERY_ROTATION, &code, 4, 0).status, 0u);
    // The pair goes in words 1 and 2 of a 64-byte request. The answer reads the opposite way from
    // what one might expect: 0 means the pair is on the unsupported list, 87 that it is not, and 1
    // that there is no list.
    auto query = [&](uint32_t first, uint32_t second, uint32_t in = 64) {
        std::vector<uint32_t> words(16, 0);
        words[1] = first;
        words[2] = second;
        return Ioctl(kvl::IOCTL_KVL_QUERY_UNSUPPORTED_ROTATIONS, words.data(), in, 0).status;
    };
    EXPECT_EQ(query(0, 90), 1u) << "no list";
    // {a, b, c, d}: the pair (a x 100 + b, c x 100 + d).
    platform::RegistrySetBinary(HKEY_LOCAL_MACHINE, DeviceKey(), "NotSupportedRotationModes",
                                {0, 90, 1, 80, 2, 70, 0, 0});
    struct Row {
        uint32_t first, second, status;
    };
    // The stored bytes give (0 x 100 + 90, 1 x 100 + 80) = (90, 180) and (2 x 100 + 70, 0) = (270,
    // 0). Order matters, so (180, 90) is not found, and neither is (90, 0), which mixes halves of
    // the two entries.
    constexpr Row kRows[] = {{90, 180, 0}, {270, 0, 0}, {90, 0, 87}, {180, 90, 87}, {0, 0, 87}};
    for (const Row& r : kRows) EXPECT_EQ(query(r.first, r.second), r.status) << r.first << "," << r.second;
    EXPECT_EQ(query(90, 180, 32), 87u);
    // A list longer than 256 bytes is read for its first 64 entries.
    std::vector<uint8_t> longList(300, 0);
    // At four bytes an entry, byte 252 starts entry 63, the last one read: {1, 0, 2, 0} is (100,
    // 200). Byte 296 starts entry 74 with {3, 0, 0, 0}, or (300, 0), which lies past the limit and
    // is therefore not found.
    longList[252] = 1;
    longList[254] = 2;
    longList[296] = 3;
    platform::RegistrySetBinary(HKEY_LOCAL_MACHINE, DeviceKey(), "NotSupportedRotationModes", longList);
    EXPECT_EQ(query(100, 200), 0u);
    EXPECT_EQ(query(300, 0), 87u);
}

TEST_F(VslPassThroughTest, RotationOutsideQuarterTurnsRestoresTheDisplayChangeState) {
    Extension()->f.displayChangeState = 1;
    struct Row { uint32_t sent, stored; };
    // Values 0 and 3 are stored as sent. For 7 and 255 the display change state, set to 1 above,
    // is stored instead, and the request still succeeds, so a caller cannot learn from the status
    // that its value was replaced.
    constexpr Row kRows[] = {{0, 0}, {3, 3}, {7, 1}, {255, 1}};
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.sent);
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_SET_ROTATION, &r.sent, 4, 0).status, 0u);
        auto stored = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "RotationAngle");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(Word(stored->data, 0), r.stored);
        EXPECT_EQ(stored->data.size(), 4u);
        EXPECT_EQ(Info().rotationAngle, r.stored);
    }
}

TEST_F(VslPassThroughTest, PowerManagementSetsTheDpmsState) {
    uint32_t off = 4;
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_POWER_MANAGEMENT, &off, 4, 0).status, 0u);
    EXPECT_EQ(vsl_->dpmsState[0], 4u);
    uint32_t bogus = 9;
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_POWER_MANAGEMENT, &bogus, 4, 0).status, 87u);
    // From here VSL refuses power changes. The state has to remain at the earlier 4, and the
    // 3-byte request still answers 122, so its length is checked before VSL is asked.
    vsl_->dpmsFails = true;
    uint32_t on = 1;
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_POWER_MANAGEMENT, &on, 4, 0).status, 87u);
    EXPECT_EQ(vsl_->dpmsState[0], 4u);
    EXPECT_EQ(Ioctl(kvl::IOCTL_VIDEO_SET_POWER_MANAGEMENT, &on, 3, 0).status, 122u);
}

}  // namespace
}  // namespace hlxqm::testing

namespace hlxqm::testing {
namespace {

using SetModeExTest = VslPassThroughTest;

// The display driver's mode set: the reply is the controller mask, and the
// first controller then scans the given surface out at the given pitch.
TEST_F(SetModeExTest, ProgramsTheScanOutAndAnswersTheControllers) {
    // The surface lies 0x200000 above 0xD0000000, which must come out as the scan-out offset. The
    // pitch of 1024 is in pixels: at 32 bits each that makes the 4,096 bytes checked below.
    kvl::VslModeRequest m{0, 1024, 768, 32, 60, 0xD0000000u + 0x200000, 1024, 1};
    auto r = Ioctl(kvl::IOCTL_KVL_VSL_SET_MODE_EX, &m, sizeof m, 4);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 4u);
    EXPECT_EQ(Word(r.bytes, 0), 1u);
    // The picture is read back from the simulated board rather than from the script, so these
    // checks cover what was actually programmed.
    platform::board::ScanoutPicture p = platform::board::ReadScanout(*platform::board::CurrentBoard());
    ASSERT_TRUE(p.on) << p.why;
    EXPECT_EQ(p.width, 1024u);
    EXPECT_EQ(p.height, 768u);
    EXPECT_EQ(p.bitsPerPixel, 32u);
    EXPECT_EQ(p.offset, 0x200000u);
    EXPECT_EQ(p.pitchBytes, 4096u);

    struct Row {
        const char* what;
        kvl::VslModeRequest mode;
        uint32_t in, out, status;
    } const kRows[] = {
        {"a mode the table lacks", {0, 1000, 700, 32, 60, 0, 1000, 1}, 32, 4, 87},
        {"a short request", m, 28, 4, 122},
        {"no room for the reply", m, 32, 0, 122},
    };
    for (const Row& row : kRows)
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_SET_MODE_EX, &row.mode, row.in, row.out).status, row.status) << row.what;
}

// An enabled controller is not enabled again; a disabled one is, and VSL's
// refusal, or a dual-view attach still waiting, fails the mode set.
TEST_F(SetModeExTest, EnablesTheControllerOnlyWhenNotEnabled) {
    kvl::VslModeRequest m{0, 1024, 768, 32, 60, 0xD0000000u, 1024, 1};
    HwDeviceExtension* e = Extension();
    ASSERT_TRUE(e->f.pairState & 0x2);
    // The queued refusal acts as a trap: a mode set that tried to enable the controller would
    // consume it and fail. It stays queued for the next step, where the controller really is
    // disabled.
    vsl_->enableResults = {4};
    vsl_->saveMappingCalls = 0;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_SET_MODE_EX, &m, sizeof m, 4).status, 0u);
    EXPECT_EQ(vsl_->saveMappingCalls, 0u);
    EXPECT_EQ(vsl_->enableResults.size(), 1u) << "VSL was not asked";

    e->f.pairState &= ~0x2u;
    // The mode set that just succeeded may have set this field, so it is zeroed to show that the
    // refused requests below leave it alone.
    e->modeSet = 0;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_SET_MODE_EX, &m, sizeof m, 4).status, 87u);
    EXPECT_FALSE(e->f.pairState & 0x2);
    EXPECT_EQ(e->modeSet, 0u);

    // VSL's only queued refusal was used up by the previous request, so this 87 comes from the
    // waiting attach and not from VSL.
    e->f.attachPending = 1;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_SET_MODE_EX, &m, sizeof m, 4).status, 87u);
    EXPECT_TRUE(vsl_->enableResults.empty()) << "the first refusal took the answer";
    EXPECT_EQ(e->modeSet, 0u);

    e->f.attachPending = 0;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_SET_MODE_EX, &m, sizeof m, 4).status, 0u);
    EXPECT_TRUE(e->f.pairState & 0x2);
    // One save in total: neither the mode set on the enabled controller nor the two refused ones
    // saved a mapping.
    EXPECT_EQ(vsl_->saveMappingCalls, 1u);
    EXPECT_EQ(e->modeSet, 1u);
}

// A display switch the system validated takes effect with the next mode set:
// each controller gets what VSL's saved map holds for the forced displays,
// VSL's settings are kept and the switch is done.
TEST_F(SetModeExTest, AValidatedDisplaySwitchIsAppliedOnce) {
    kvl::VslModeRequest m{0, 1024, 768, 32, 60, 0xD0000000u, 1024, 1};
    HwDeviceExtension* e = Extension();
    kvl::SharedStateRecord* s = e->f.shared;
    ASSERT_NE(s, nullptr);
    // forcedMask says which displays are wanted and switchValidated triggers the switch. The mask
    // has to turn up as the second half of the first saved-map query.
    e->f.forcedMask = 0x2;
    s->switchValidated = 1;
    vsl_->savedMapQueries.clear();
    vsl_->setConfigCalls = 0;
    vsl_->settings = {{"VslSwitchSetting", {9, 9, 9, 9}}};
    auto r = Ioctl(kvl::IOCTL_KVL_VSL_SET_MODE_EX, &m, sizeof m, 4);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 4u);
    EXPECT_EQ(Word(r.bytes, 0), vsl_->instanceControllers[0]);
    ASSERT_FALSE(vsl_->savedMapQueries.empty());
    EXPECT_EQ(vsl_->savedMapQueries[0].second, 0x2u);
    EXPECT_EQ(vsl_->lastAssignment.at(0).displays, vsl_->savedDisplayMap[0]);
    EXPECT_EQ(vsl_->setConfigCalls, 1u);
    EXPECT_TRUE(platform::RegistryGetValue(HKEY_LOCAL_MACHINE, DeviceKey(), "VslSwitchSetting").has_value());
    EXPECT_EQ(s->switchValidated, 0u);

    // Nothing is validated again before this mode set. The empty query list shows that the first
    // one used up the request.
    vsl_->savedMapQueries.clear();
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_SET_MODE_EX, &m, sizeof m, 4).status, 0u);
    EXPECT_TRUE(vsl_->savedMapQueries.empty()) << "no second switch";

    // A switch VSL refuses still ends; the mode set stands.
    s->switchValidated = 1;
    // The saved-map escape is made to fail. The flag must still be cleared, or every later mode
    // set would try the same failing switch again.
    vsl_->failingEscapes.insert(vslesc::VSLESC_ADAPTER_GET_SAVED_DISPLAY_MAP);
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_SET_MODE_EX, &m, sizeof m, 4).status, 0u);
    EXPECT_EQ(s->switchValidated, 0u);
}


// Before the mode set the displays are looked at again: after a resume with
// the instances dual view counts, after full-screen text mode on a board that
// decodes the legacy ranges; each request is taken once.
TEST_F(SetModeExTest, LooksAtTheDisplaysAgainAfterAResumeOrFullScreenText) {
    kvl::VslModeRequest m{0, 1024, 768, 32, 60, 0xD0000000u, 1024, 1};
    HwDeviceExtension* e = Extension();
    kvl::SharedStateRecord* s = e->f.shared;
    ASSERT_NE(s, nullptr);
    using Calls = std::vector<std::pair<uint32_t, uint32_t>>;
    // In the rows, flag 0x20 stands for a resume, 0x80 for full-screen text and 0x4 for dual view,
    // which raises the redetect count from 1 to 2. When 0x20 and 0x80 are both set, only the
    // resume look is made, yet both bits are cleared. Without legacy decoding or a display state,
    // 0x80 is not acted on and stays set.
    struct Row {
        const char* what;
        uint32_t flags, legacy, state;
        Calls redetect, fullScreen;
        uint32_t flagsAfter;
    } const kRows[] = {
        {"resumed", 0x20 | 0x80, 1, 1, {{0, 1}}, {}, 0},
        {"resumed in dual view", 0x20 | 0x4, 1, 1, {{0, 2}}, {}, 0x4},
        {"back from full-screen text", 0x80, 1, 1, {}, {{0, e->f.controllerIndex}}, 0},
        {"no legacy decoding", 0x80, 0, 1, {}, {}, 0x80},
        {"no display state", 0x80, 1, 0, {}, {}, 0x80},
        {"nothing asked", 0, 1, 1, {}, {}, 0},
    };
    // These fields belong to the extension and the shared record, which the script's saved copy
    // does not cover, so they are kept here and put back after the loop.
    const uint32_t legacy = e->f.legacyDecode, state = s->state, flags = s->sharedFlags;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        vsl_->redetectCalls.clear();
        vsl_->fullScreenDetectCalls.clear();
        s->sharedFlags = r.flags;
        s->state = r.state;
        e->f.legacyDecode = r.legacy;
        ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_SET_MODE_EX, &m, sizeof m, 4).status, 0u);
        EXPECT_EQ(vsl_->redetectCalls, r.redetect);
        EXPECT_EQ(vsl_->fullScreenDetectCalls, r.fullScreen);
        EXPECT_EQ(s->sharedFlags & (0x20 | 0x80 | 0x4), r.flagsAfter);
    }
    e->f.legacyDecode = legacy;
    s->state = state;
    s->sharedFlags = flags;
}

// The first instance of a board that decodes the legacy ranges tells the
// layer; the second instance, or another board, does not.
TEST_F(VslPassThroughTest, SecondInstanceNoticeReachesTheLayerOnlyFromTheFirst) {
    HwDeviceExtension* e = Extension();
    const uint32_t legacy = e->f.legacyDecode, index = e->f.controllerIndex;
    // The IOCTL answers 0 in all three rows, so the status does not tell whether the layer was
    // told; only the recorded notices do.
    struct Row {
        uint32_t legacy, index;
        size_t notices;
    } const kRows[] = {{1, 0, 1}, {1, 1, 0}, {0, 0, 0}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << r.legacy << "/" << r.index);
        vsl_->secondInstanceNotices.clear();
        e->f.legacyDecode = r.legacy;
        e->f.controllerIndex = r.index;
        EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_NOTIFY_SECOND_INSTANCE, 0, 0).status, 0u);
        ASSERT_EQ(vsl_->secondInstanceNotices.size(), r.notices);
        if (r.notices) {
            EXPECT_EQ(vsl_->secondInstanceNotices[0], std::make_pair(0u, r.index));
        }
    }
    e->f.legacyDecode = legacy;
    e->f.controllerIndex = index;
}


// The reservation requests carry addresses in the caller's memory: the
// record (20 readable bytes) and the key word (4 writable ones).
class ReservationTest : public VslPassThroughTest {
protected:
    // The base set-up must come first, because it provides vsl_. The page is allocated as the
    // client's own, and the second process exists so that a page can belong to somebody other than
    // the caller.
    void SetUp() override {
        VslPassThroughTest::SetUp();
        client_ = platform::CreateSimProcess("C:\\app\\client.exe");
        other_ = platform::CreateSimProcess("C:\\app\\other.exe");
        page_ = static_cast<uint32_t*>(lowmem::Alloc(lowmem::kPageSize, "test:client", client_));
        vsl_->reservationCalls.clear();
    }
    // The page is released while the process that owns it still exists, and the base fixture,
    // which restores the script, goes last.
    void TearDown() override {
        lowmem::Free(page_);
        platform::EndSimProcess(client_);
        platform::EndSimProcess(other_);
        VslPassThroughTest::TearDown();
    }
    // Sends {-, -, -, record, -, result} as the client with the record's
    // words {-, -, function, value, key} at the start of its page.
    vp::IoctlResult Send(uint32_t function, uint32_t value, uint32_t key, uint32_t record, uint32_t result,
                         uint32_t inLength = 24) {
        // The record is always written to the client's own page, even when the request points
        // elsewhere. Rows with a bad record address thus differ from a good request in that
        // address alone.
        const uint32_t words[5] = {0, 0, function, value, key};
        std::memcpy(page_, words, sizeof(words));
        // The array has seven words, but the default length of 24 sends only six, ending with the
        // result address at bytes 20 to 23. A length of 23 therefore cuts that address short.
        uint32_t request[7] = {0, 0, 0, record, 0, result, 0};
        // The client is made the current process for the duration of the call, because the two
        // addresses are judged by whether they belong to the caller.
        platform::ScopedProcess sp(client_);
        return Ioctl(kvl::IOCTL_KVL_VSL_RESERVATION, request, inLength, 0);
    }
    uint32_t Own() const { return PtrToUlong32(page_); }
    uint32_t client_ = 0, other_ = 0;
    uint32_t* page_ = nullptr;
};

TEST_F(ReservationTest, SubFunctionsReachTheControllersListAndAnswerItsResult) {
    const uint32_t c = Extension()->f.controllerIndex;
    // Sixty-four bytes into the page is word 16, so page_[16] below is the key word. It lies well
    // clear of the record in words 0 to 4.
    const uint32_t key = Own() + 64;
    page_[16] = 0xEEEEEEEE;
    EXPECT_EQ(Send(0, 300, 0, Own(), key).status, 1u);
    EXPECT_EQ(page_[16], 7u) << "the new key";
    EXPECT_EQ(Send(1, 0, 7, Own(), key).status, 1u);
    EXPECT_EQ(Send(2, 400, 7, Own(), key).status, 1u);
    // Each recorded call reads {0, function, controller, value, key}: Send(2, 400, 7, ...) becomes
    // {0, 2, c, 400, 7}. The status of these requests is the list's own result, so 1 is success
    // here and not an error.
    EXPECT_EQ(vsl_->reservationCalls, (std::vector<std::vector<uint32_t>>{
                                          {0, 0, c, 300, 0}, {0, 1, c, 0, 7}, {0, 2, c, 400, 7}}));
    // When the list answers 0 the key word is still written, and the 7 from the first reservation
    // is replaced by 0.
    vsl_->reservationResult = 0;
    EXPECT_EQ(Send(0, 300, 0, Own(), key).status, 0u);
    EXPECT_EQ(page_[16], 0u);

    // The size is returned as the status itself. It is recorded as function 3, a number that the
    // reservation IOCTL refuses to take from a client.
    vsl_->largestReservation = 0x500;
    EXPECT_EQ(Ioctl(kvl::IOCTL_KVL_VSL_QUERY_RESERVATION, 0, 0).status, 0x500u);
    EXPECT_EQ(vsl_->reservationCalls.back(), (std::vector<uint32_t>{0, 3, c, 0, 0}));
}

TEST_F(ReservationTest, ShortRequestsUnknownFunctionsAndForeignAddressesNeverReachTheList) {
    auto* foreign = static_cast<uint8_t*>(lowmem::Alloc(lowmem::kPageSize, "test:other", other_));
    auto* kernel = static_cast<uint8_t*>(lowmem::Alloc(lowmem::kPageSize, "test:kernel", 0));
    const uint32_t end = Own() + lowmem::kPageSize;
    // The edge rows miss by a few bytes: a 20-byte record at end - 16 runs 4 bytes over, and a
    // 4-byte key word at end - 2 runs 2 over. Bad addresses answer 87, while short requests and
    // the unknown function answer 0.
    struct Row {
        const char* what;
        uint32_t function, record, result, inLength, status;
    } const kRows[] = {
        {"20 bytes", 0, Own(), Own() + 64, 20, 0},
        {"23 bytes", 0, Own(), Own() + 64, 23, 0},
        {"sub-function 3", 3, Own(), Own() + 64, 24, 0},
        {"record in another process", 0, PtrToUlong32(foreign), Own() + 64, 24, 87},
        {"record in the kernel", 0, PtrToUlong32(kernel), Own() + 64, 24, 87},
        {"record running off the page", 0, end - 16, Own() + 64, 24, 87},
        {"no record", 1, 0, Own() + 64, 24, 87},
        {"key word in the kernel", 0, Own(), PtrToUlong32(kernel), 24, 87},
        {"key word running off the page", 0, Own(), end - 2, 24, 87},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        // The kernel page is refilled for each row, so the check after the call shows that a
        // refused key address was not written through.
        std::memset(kernel, 0xAB, 16);
        EXPECT_EQ(Send(r.function, 300, 0, r.record, r.result, r.inLength).status, r.status);
        EXPECT_EQ(kernel[0], 0xAB);
    }
    // Status 0 is also what a declined reservation returns, so for the short and unknown requests
    // only this empty log proves that the list was never reached.
    EXPECT_TRUE(vsl_->reservationCalls.empty());
    lowmem::Free(foreign);
    lowmem::Free(kernel);
}

}  // namespace
}  // namespace hlxqm::testing
