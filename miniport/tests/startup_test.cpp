// Start-up, detection and the build handshake on the simulated board.
#include <algorithm>

#include "miniport/tests/miniport_fixture.h"
#include "platform/core/lowmem.h"

namespace hlxqm::testing {
namespace {

using platform::board::BoardBuilder;
using platform::board::BoardConfig;

TEST_F(MiniportTest, DefaultBoardBringsUpBothFunctions) {
    ASSERT_EQ(Load(), 0u);
    const auto& inst = vp::Instances();
    ASSERT_EQ(inst.size(), 2u);
    // Load answers for the driver's entry alone. Each function's find and initialize results are
    // kept per instance and have to be checked separately.
    for (const auto& i : inst) {
        EXPECT_EQ(i.findStatus, 0u);
        EXPECT_TRUE(i.initResult);
    }
    // Starts at a value that is not a success, so the check fails if the query never sets it.
    uint32_t status = 99;
    kvl::MiniportInfo f0 = Info(0, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(f0.version, 1u);
    EXPECT_EQ(f0.chipFamily, 44u);
    EXPECT_EQ(f0.deviceId, 0x6B21u);
    EXPECT_EQ(f0.pairState, 0x80000003u);
    EXPECT_EQ(f0.controllerIndex, 0u);
    EXPECT_EQ(f0.osVersion, 0x512u);
    // The bits are tested one at a time so that the trace names the one missing; other bits may be
    // set without failing the test.
    for (uint32_t bit : {0x1u, 0x800u, 0x1000u, 0x20000u, 0x80000u, 0x200000u, 0x800000u}) {
        SCOPED_TRACE(::testing::Message() << std::hex << bit);
        EXPECT_TRUE(f0.adapterFlags & bit);
    }
    EXPECT_NE(f0.sharedState, 0u);
    kvl::MiniportInfo f1 = Info(1);
    EXPECT_EQ(f1.pairState, 0x80000000u);
    EXPECT_EQ(f1.controllerIndex, 1u);
    EXPECT_TRUE(f1.adapterFlags & 0x100000u);
    // Both functions report the same address because they work on one shared record, not on a copy
    // each.
    EXPECT_EQ(f1.sharedState, f0.sharedState);
    EXPECT_TRUE(vp::Record().log.empty());
}

TEST_F(MiniportTest, Windows2000PortTakesTheOlderRecord) {
    // With the first record refused, the driver offers the second one. The port then sees version
    // 80, and the reported system version is 0x500 instead of the default board's 0x512.
    vp::Settings().accept84 = false;
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(vp::OsVersionSeen(), 80u);
    EXPECT_EQ(Info(0).osVersion, 0x500u);
    // Codes of the XP path answer 1 and leave the buffer alone.
    for (uint32_t code : {kvl::IOCTL_VIDEO_SWITCH_DUALVIEW, kvl::IOCTL_KVL_VSL_GET_GAMMA_TABLE}) {
        // The buffers are a full 4096 bytes each way, and the 0x5A pattern has to come back whole,
        // which shows that the refused codes wrote nothing.
        std::vector<uint8_t> in(4096, 0x5A);
        auto r = Ioctl(code, in.data(), 4096, 4096);
        EXPECT_EQ(r.status, 1u);
        EXPECT_EQ(r.information, 0u);
        EXPECT_EQ(r.bytes, std::vector<uint8_t>(4096, 0x5A));
    }
}

TEST_F(MiniportTest, PortRefusingBothRecordsFailsDriverEntry) {
    vp::Settings().accept84 = false;
    vp::Settings().accept80 = false;
    // This failure comes out of Load itself, unlike the find failures in the tests below, where
    // the driver's entry still succeeds and the status sits in the instance.
    EXPECT_EQ(Load(), 55u);
    EXPECT_EQ(Hooks()->driver->osVersion, 0x400u);
}

TEST_F(MiniportTest, Windows2000PathNeedsEveryKernelExport) {
    vp::Settings().accept84 = false;
    // One missing export is enough. The entry still returns 0, but the find step of each function
    // fails with 55 and leaves no mapping behind.
    vp::Settings().withheldKernelExports = {"HalFreeCommonBuffer"};
    ASSERT_EQ(Load(), 0u);
    for (const auto& i : vp::Instances()) EXPECT_EQ(i.findStatus, 55u);
    EXPECT_EQ(vp::LiveMaps(), 0u);
}

TEST_F(MiniportTest, ShortConfigurationRecordIsRefused) {
    vp::Settings().configInfoLength = 108;
    ASSERT_EQ(Load(), 0u);
    for (const auto& i : vp::Instances()) EXPECT_EQ(i.findStatus, 87u);
    // The size is checked before the entries are indexed. Two are expected because each function's
    // find step meets the short record and logs it for itself.
    ASSERT_EQ(vp::Record().log.size(), 2u);  // one per function
    EXPECT_EQ(vp::Record().log[0].code, kvl::MSG_INSUFFICIENT_BUFFER);
    EXPECT_EQ(vp::Record().log[0].unique, 12u);
    // A refused find must end with nothing held: no mapping, no claimed range and no allocation,
    // whether it stopped early or had to undo its work.
    EXPECT_EQ(vp::LiveMaps(), 0u);
    EXPECT_EQ(vp::LiveClaims(), 0u);
    EXPECT_EQ(vp::LiveAllocations(), 0);
}

TEST_F(MiniportTest, UnsupportedBoardsAreRefusedCleanly) {
    struct Case {
        const char* profile;
        void (*change)(BoardConfig&);
    };
    // The first row takes a profile and changes its revision alone, so that revision is what gets
    // it refused. The other two rows are refused as the profile stands and need no change, hence
    // the null pointer.
    const Case cases[] = {
        {"HLX 5300", [](BoardConfig& c) { c.revision = 0x81; }},
        {"HLX 1500", nullptr},
        {"HLX 2500", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        // The board of the previous row has to go first; otherwise the live counts below would
        // include what it holds.
        vp::Unload();
        BoardBuilder b(c.profile);
        b.with([](BoardConfig& cfg) { cfg.bios.lengthBlocks = 16; });
        if (c.change) b.with(c.change);
        // With the second function off, the counts at the end concern the first function alone.
        b.with([](BoardConfig& cfg) { cfg.secondFunction = false; });
        ASSERT_EQ(Load(b.config()), 0u);
        ASSERT_FALSE(vp::Instances().empty());
        EXPECT_EQ(vp::Instances()[0].findStatus, 55u);
        EXPECT_EQ(vp::LiveMaps(), 0u);
        EXPECT_EQ(vp::LiveClaims(), 0u);
        EXPECT_EQ(vp::LiveAllocations(), 0);
    }
}

TEST_F(MiniportTest, FrameBufferMapIsHalvedUntilItFits) {
    // The simulated port refuses larger mappings of the frame buffer. A driver that begins at 256
    // MB, for instance, would try 256, then 128, and succeed at 64.
    vp::Settings().frameBufferMapLimit = 64u << 20;
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(vp::Instances()[0].findStatus, 0u);
    EXPECT_EQ(Extension()->f.fbMappedLength, 64u << 20);
    bool writeCombined = false;
    // Attempts that failed are in the record too, so the search wants a live mapping of exactly
    // the length that fitted. Bit 8 of inIoSpace is the write-combining request, which must
    // survive the retries at smaller sizes.
    for (const auto& m : vp::Record().maps)
        if (m.live && m.length == (64u << 20)) writeCombined = (m.inIoSpace & 8) != 0;
    EXPECT_TRUE(writeCombined);
}

TEST_F(MiniportTest, RomWithLengthByteThreeIsRefused) {
    struct Case {
        bool legacy;
        uint32_t unique;
    };
    // The status is 55 either way, but the logged unique value tells the two configurations apart:
    // 26 with legacy decoding and 3074 without.
    for (Case c : {Case{true, 26}, Case{false, 3074}}) {
        SCOPED_TRACE(c.legacy);
        vp::Unload();
        // Resetting the record after the unload drops the previous pass's log, so an old entry
        // cannot satisfy the search below.
        vp::Record() = {};
        BoardBuilder b;
        if (!c.legacy) b.noLegacyDecoding();
        // (lengthBlocks 3 set below)
        b.with([](BoardConfig& cfg) { cfg.bios.lengthBlocks = 3; });
        ASSERT_EQ(Load(b.config()), 0u);
        EXPECT_EQ(vp::Instances()[0].findStatus, 55u);
        bool logged = false;
        // The matches are accumulated, so the entry may stand anywhere in the log and others may
        // surround it. Code and unique value must both agree in the same entry.
        for (const auto& e : vp::Record().log) logged |= e.code == kvl::MSG_MAP_RANGES_FAILED && e.unique == c.unique;
        EXPECT_TRUE(logged);
        EXPECT_EQ(vp::LiveMaps(), 0u);
        EXPECT_EQ(vp::LiveClaims(), 0u);
        EXPECT_EQ(vp::LiveAllocations(), 0);
    }
}

TEST_F(MiniportTest, SecondFunctionAloneMapsNothing) {
    ASSERT_EQ(Load(), 0u);
    // The second function's find step itself maps nothing; only the owner does.
    const auto& maps = vp::Record().maps;
    size_t before = maps.size();
    EXPECT_EQ(vp::Instances()[1].findStatus, 0u);
    EXPECT_EQ(before, vp::Record().maps.size());
    EXPECT_TRUE(Extension(1)->f.adapterFlags & 0x100000u);
}

// ---- handshake and crash dump ----

TEST_F(MiniportTest, HandshakeMismatchesAreLoggedAndLeaveOutputAlone) {
    ASSERT_EQ(Load(), 0u);
    vp::Record().log.clear();
    struct Case {
        uint32_t version, in, out, unique;
    };
    // Each row departs from version 1 with 72 bytes in and 72 out in a single value. A wrong
    // version logs 30, an output of 80 logs 29, and either length one byte short logs 28.
    const Case cases[] = {{2, 72, 72, 30}, {1, 72, 80, 29}, {1, 71, 72, 28}, {1, 72, 71, 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.version << " " << c.in << " " << c.out);
        vp::Record().log.clear();
        // Sized for the longer direction, so the request fits whichever of the two lengths is
        // greater.
        std::vector<uint8_t> in(std::max(c.in, c.out), 0xEE);
        // The first four bytes carry the version and the next four are zero. The rest keeps the
        // 0xEE fill, which is what the comparison at the end looks for.
        std::memcpy(in.data(), &c.version, 4);
        std::memset(in.data() + 4, 0, 4);
        auto r = Ioctl(kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, in.data(), c.in, c.out);
        EXPECT_EQ(r.status, 1u);
        EXPECT_EQ(r.information, 0u);
        ASSERT_EQ(vp::Record().log.size(), 1u);
        EXPECT_EQ(vp::Record().log[0].code, kvl::MSG_DRIVER_BUILD_MISMATCH);
        EXPECT_EQ(vp::Record().log[0].unique, c.unique);
        // Only bytes that were both sent and returned can be compared. For 72 in and 80 out these
        // are bytes 8 to 71; the first eight are left out.
        size_t sent = std::min(c.in, c.out);
        EXPECT_TRUE(std::equal(r.bytes.begin() + 8, r.bytes.begin() + sent, in.begin() + 8));
    }
}

TEST_F(MiniportTest, CrashDumpFillsTheRecordOnlyWhenItFits) {
    ASSERT_EQ(Load(), 0u);
    EXPECT_EQ(vp::BugCheckDataSize(), 1168u);
    // The buffer is exactly the size the driver announced, and the record's third word repeats
    // that size.
    auto full = vp::BugCheck(0xEA, 1168);
    ASSERT_EQ(full.size(), 1168u);
    EXPECT_EQ(Word(full, 0), 0x4B564C42u);
    EXPECT_EQ(Word(full, 4), 0x424C4B30u);
    EXPECT_EQ(Word(full, 8), 1168u);
    EXPECT_EQ(Word(full, 12), 0x00010001u);
    EXPECT_EQ(Word(full, 32), 1020u);
    // One byte less and nothing is written, not even a partial record: all 1167 bytes keep the
    // 0xCD fill.
    auto shortBuffer = vp::BugCheck(0xEA, 1167);
    EXPECT_EQ(shortBuffer, std::vector<uint8_t>(1167, 0xCD));
}

// The ring length belongs to the fixed head of the record on every family;
// only the register and ring capture is left to the families that have it.
TEST_F(MiniportTest, CrashDumpNamesTheRingLengthWithoutCapturingOnMt61) {
    ASSERT_EQ(Load(), 0u);
    // The entries are not zero, so one that was captured by mistake would break the all-zero check
    // on the rest of the dump.
    std::vector<uint32_t> ring(4096, 0x77777777u);
    kvl::SharedStateRecord* shared = Extension()->f.shared;
    ASSERT_NE(shared, nullptr);
    // The shared record holds the ring's address in 32 bits, so the ring is copied from the vector
    // into low memory: 4096 entries of 4 bytes, 16384 bytes in all.
    auto* lowRing = static_cast<uint32_t*>(lowmem::Alloc(ring.size() * 4));
    ASSERT_NE(lowRing, nullptr);
    std::memcpy(lowRing, ring.data(), ring.size() * 4);
    shared->ringBase = PtrToUlong32(lowRing);
    shared->ringLength = 4096;
    // Cleared after the load, so that the accesses examined below are those of the crash dump and
    // not of start-up.
    board_->clearLog();
    auto dump = vp::BugCheck(0xEA, 1168);
    ASSERT_EQ(dump.size(), 1168u);
    // The ring length at offset 56 is the last word filled in; from byte 60 to the end the record
    // stays zero.
    EXPECT_EQ(Word(dump, 56), 4096u);
    EXPECT_TRUE(std::all_of(dump.begin() + 60, dump.end(), [](uint8_t b) { return b == 0; }));
    for (const auto& a : board_->accessLog()) EXPECT_TRUE(a.index != 452 && a.index != 453) << a.index;
    // The shared record must stop naming the ring before its memory is freed, or later code could
    // follow a dead address.
    shared->ringBase = shared->ringLength = 0;
    lowmem::Free(lowRing);
}

TEST_F(MiniportTest, RingCaptureTakesTheEntriesEndingAtTheReadPointer) {
    ASSERT_EQ(Load(), 0u);
    std::vector<uint32_t> ring(4096);
    // Each entry holds its own index, so a captured value tells directly where in the ring it came
    // from.
    for (uint32_t i = 0; i < ring.size(); ++i) ring[i] = i;
    uint32_t out[256] = {};
    EXPECT_EQ(hooks_->captureRing(ring.data(), 4096, 10, 20, out), 0u);
    // The 256 entries end with entry 10, the read pointer. The first is 10 - 255 = -245, which
    // wraps to 4096 - 245 = 3851. Entries 3851 to 4095 fill places 0 to 244, and entries 0 to 10
    // fill places 245 to 255.
    EXPECT_EQ(out[0], 3851u);
    EXPECT_EQ(out[244], 4095u);
    EXPECT_EQ(out[245], 0u);
    EXPECT_EQ(out[255], 10u);

    uint32_t untouched[256] = {};
    // Index 4096 is one past the last entry. A read pointer out of range sets bit 0 of the result
    // and nothing is copied.
    EXPECT_EQ(hooks_->captureRing(ring.data(), 4096, 4096, 20, untouched) & 1u, 1u);
    EXPECT_EQ(std::count(std::begin(untouched), std::end(untouched), 0u), 256);
    // The other pointer out of range is reported in bit 1, so with a good read pointer the result
    // is exactly 2.
    EXPECT_EQ(hooks_->captureRing(ring.data(), 4096, 5, 4096, out), 2u);
}

}  // namespace
}  // namespace hlxqm::testing

namespace hlxqm::testing {
namespace {

TEST_F(MiniportTest, BringUpSummaryNamesWhatWasFound) {
    // The board is installed without Load, since the summary is handed no loaded driver and has to
    // do the bring-up itself.
    board_ = platform::board::InstallBoard(DefaultBoard());
    bool ok = false;
    std::string text = vp::BringUpSummary(&ok);
    EXPECT_TRUE(ok) << text;
    // Each part is searched for separately, so their order and the text between them are free to
    // change. A miss prints the whole summary.
    for (const char* part : {"HLX 5300", "0x6B21", "MT61 (44)", "pair state 0x80000003", "pair state 0x80000000",
                             "0x8086:0x2550", "event log: (none)"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

}  // namespace
}  // namespace hlxqm::testing

namespace hlxqm::testing {
namespace {

// On a two-function board the second head's mode is settled after start-up:
// VSL's adjustment answers are worked through, and a settled pair is marked
// in the shared record. The script is set on a first load and read by the
// second, which runs against the same library, kept loaded in between.
struct RevalidateCase {
    const char* what;
    std::deque<uint32_t> enableResults;  // after the first head's own enable
    // Escape codes the scripted library is to fail.
    std::set<uint32_t> failingEscapes;
    // Whether the first function's initialization succeeds on the second load.
    bool initialized;
    // Whether bit 0x40 is set in the shared flags, the mark of a settled pair.
    bool revalidated;
    size_t left;  // answers not consumed
};

TEST_F(MiniportTest, SecondHeadModesAreRevalidatedAfterStartUp) {
    // Once the mode holds, one more answer is used to enable this head again. So {2, 1, 1} reads
    // as adjust, holds, enabled. A refusal or a failed adjustment ends the work before that step
    // and leaves the final 1 unused, yet initialization succeeds. Eight answers of 2 are used up
    // before the driver gives up, leaving 1 of 9. Only a failure to enable this head again, the 5
    // in the last row, fails initialization.
    const RevalidateCase cases[] = {
        {"holds at once", {1, 1}, {}, true, true, 0},
        {"adjust the first controller, then holds", {2, 1, 1}, {}, true, true, 0},
        {"defaults for all, then holds", {7, 3, 1, 1}, {}, true, true, 0},
        {"VSL refuses the mode", {4, 1}, {}, true, false, 1},
        {"the adjustment cannot be written", {2, 1}, {0x120003}, true, false, 1},
        {"VSL never settles", {2, 2, 2, 2, 2, 2, 2, 2, 1}, {}, true, false, 1},
        {"this head cannot be enabled again", {1, 5}, {}, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Load(), 0u);
        VslScript& script = *hooks_->vsl;
        script.enableResults = c.enableResults;
        // Goes in front of the row's answers, because the first head's enable takes its answer
        // before the second head is looked at.
        script.enableResults.push_front(1);  // the first head's own enable
        script.failingEscapes = c.failingEscapes;
        HMODULE pin = 0;
        {
            // A second reference keeps the library (and its script) loaded across the port's unload.
            platform::ScopedProcess sp(platform::kSystemPid);
            // Taken before the unload below. Taken afterwards it could get a newly loaded library,
            // whose script would be empty.
            pin = LoadLibraryA("hlxqm_test");
        }
        ASSERT_NE(pin, 0u);
        vp::Unload();
        ASSERT_EQ(Load(), 0u);
        // Also guards the reference: had the library been loaded anew, script would refer to
        // memory that is gone, and the lines below use it.
        ASSERT_EQ(hooks_->vsl, &script) << "the library stayed loaded";
        EXPECT_EQ(vp::Instances().at(0).initResult, c.initialized);
        // The shared flags are looked at only when initialization succeeded; the failing row is
        // judged by its result and its leftover answers.
        if (c.initialized) {
            EXPECT_EQ((Extension()->f.shared->sharedFlags & 0x40u) != 0, c.revalidated);
        }
        EXPECT_EQ(script.enableResults.size(), c.left);
        // The script lives in the library, so it is emptied while the pin still holds that library
        // in memory.
        script.enableResults.clear();
        script.failingEscapes.clear();
        {
            platform::ScopedProcess sp(platform::kSystemPid);
            // Released in the same process that took it, since a library's references are counted
            // per process.
            FreeLibrary(pin);
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace hlxqm::testing

namespace hlxqm::testing {
namespace {

// Memory configuration flags by family and stepping code; AGP left off by the
// system BIOS adds 0x40000000 on every family.
TEST_F(MiniportTest, MemoryConfigFlagsFollowFamilyAndStepping) {
    struct Case {
        uint32_t family, stepping;
        bool agpByBios;
        uint32_t flags;
    };
    // The last row shows the two parts adding up: 0x26808000 for the family and stepping plus
    // 0x40000000 for AGP left off gives 0x66808000. The same family with stepping 3 yields
    // 0x20800000, so the stepping code matters as much as the family.
    const Case cases[] = {
        {family::MT61, 3, true, 0},
        {family::MT61, 3, false, 0x40000000},
        {family::LT40, 1, true, 0x3196C800},
        {family::LT40, 2, true, 0x3197A000},
        {family::LT40, 3, true, 0x319FA000},
        {family::LT40, 4, true, 0x3187A000},
        {family::LT40, 0xFF, true, 0x31832000},
        {family::LT41, 1, true, 0x31A00000},
        {family::LT41, 2, true, 0x31800000},
        {family::PZ1, 1, true, 0x31800000},
        {family::LT42, 0, true, 0x30800080},
        {family::PZ2, 1, true, 0x36800080},
        {family::IX1, 1, true, 0x20800000},
        {family::KT51, 1, true, 0xA0800000},
        {family::KT52, 128, true, 0x26808000},
        {family::PZ3, 3, true, 0x20800000},
        {family::PZ3, 129, false, 0x66808000},
    };
    // The load is needed for the hook table; family and stepping are passed as arguments, so one
    // board serves all the rows.
    ASSERT_EQ(Load(), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "family " << c.family << " stepping " << c.stepping);
        EXPECT_EQ(hooks_->memoryConfigFlags(c.family, c.stepping, c.agpByBios ? af::kAgpEnabledByBios : 0), c.flags);
    }
    // The loaded board is an MT61 itself, and its own stored word is still 0 after the calls
    // above, as in the first row.
    EXPECT_EQ(Extension()->f.memoryConfigFlags, 0u);
}

}  // namespace
}  // namespace hlxqm::testing
