// The mode list the engine offers: the size query, the DEVMODEs written from
// the miniport's list, what rotation and local memory take away, and the
// engine's display settings enumeration reaching it.
#include <string>

#include "display/driver/tests/driver_fixture.h"
#include "platform/user/display.h"

namespace hlxq::testing {
namespace {

using kvl::ModeRecord;

constexpr uint32_t kEntry = 220;  // one DEVMODE

// Width, height, depth, frequency of one offered DEVMODE.
struct Offered {
    uint32_t bits, width, height, frequency;
    bool operator==(const Offered&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Offered& m) {
    return o << m.width << "x" << m.height << "x" << m.bits << "@" << m.frequency;
}

// Every depth the miniport may list; only 8, 15, 16 and 32 make a desktop.
const std::vector<ModeRecord> kMixed = {
    {0, 640, 480, 8, 60},    {0, 800, 600, 15, 75},   {0, 1024, 768, 16, 85},
    {0, 1280, 1024, 24, 60}, {0, 1280, 1024, 32, 75}, {0, 1600, 1200, 4, 60},
};

class ModeList : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        StartMiniport();
        ASSERT_TRUE(eng::LoadDriver("hlxq"));
    }
    // The miniport's list: the count query and the list itself.
    void ListModes(std::vector<ModeRecord> modes) {
        Script(kvl::IOCTL_KVL_VSL_GET_MODE_COUNT, [n = uint32_t(modes.size())](auto...) { return Words({n}); });
        Script(kvl::IOCTL_KVL_VSL_GET_MODE_LIST, [modes](const uint8_t*, uint32_t, uint32_t outSize) {
            Answer a{0, 0, std::vector<uint8_t>(modes.size() * sizeof(ModeRecord))};
            std::memcpy(a.bytes.data(), modes.data(), a.bytes.size());
            a.returned = std::min<uint32_t>(outSize, uint32_t(a.bytes.size()));
            return a;
        });
    }
    uint32_t GetModes(uint32_t bytes, void* out) {
        auto getModes = reinterpret_cast<PFN_DrvGetModes>(eng::Hook(INDEX_DrvGetModes));
        return getModes(eng::MiniportHandle(0), bytes, static_cast<DEVMODEW*>(out));
    }
    // The modes written into room for `entries` DEVMODEs; each written one is
    // checked for the fixed fields the engine relies on.
    std::vector<Offered> Offer(uint32_t entries) {
        std::vector<DEVMODEW> out(entries);
        std::memset(out.data(), 0xAB, entries * kEntry);
        uint32_t bytes = GetModes(entries * kEntry, out.data());
        EXPECT_EQ(bytes % kEntry, 0u);
        std::vector<Offered> offered;
        for (uint32_t i = 0; i < entries; ++i) {
            const DEVMODEW& d = out[i];
            if (i >= bytes / kEntry) {
                EXPECT_EQ(d.dmSize, 0) << "entry " << i << " beyond the answer is not zeroed";
                continue;
            }
            std::u16string name(d.dmDeviceName);
            EXPECT_EQ(name, u"KVL2DVAG");
            EXPECT_EQ(d.dmSpecVersion, 0x401);
            EXPECT_EQ(d.dmDriverVersion, 0x401);
            EXPECT_EQ(d.dmSize, kEntry);
            EXPECT_EQ(d.dmDriverExtra, 0);
            EXPECT_EQ(d.dmFields, 0x7C0000u);  // bits, width, height, display flags, frequency
            EXPECT_EQ(d.dmDisplayFlags, 0u);
            EXPECT_EQ(d.dmPositionX, 0);
            EXPECT_EQ(d.dmLogPixels, 0);
            offered.push_back({d.dmBitsPerPel, d.dmPelsWidth, d.dmPelsHeight, d.dmDisplayFrequency});
        }
        return offered;
    }
};

TEST_F(ModeList, SizeCountsEveryEntryAndTheListKeepsDesktopDepths) {
    ListModes(kMixed);
    EXPECT_EQ(GetModes(0, nullptr), 6 * kEntry);
    const std::vector<Offered> kept = {{8, 640, 480, 60}, {15, 800, 600, 75}, {16, 1024, 768, 85}, {32, 1280, 1024, 75}};
    EXPECT_EQ(Offer(6), kept);
    auto lists = Sent(kvl::IOCTL_KVL_VSL_GET_MODE_LIST);
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back().inputSize, 4u);
    EXPECT_EQ(lists.back().outputSize, 6 * sizeof(ModeRecord));
    uint32_t asked = 0;
    std::memcpy(&asked, lists.back().input.data(), 4);
    EXPECT_EQ(asked, 6u);
}

TEST_F(ModeList, ARotatedDesktopOffersOnly16And32BitsTurnedAQuarter) {
    struct Case {
        uint32_t displayChange, rotation;
        std::vector<Offered> offered;
    };
    const Case kCases[] = {
        {0, 0, {{8, 640, 480, 60}, {15, 800, 600, 75}, {16, 1024, 768, 85}, {32, 1280, 1024, 75}}},
        {1, 0, {{16, 1024, 768, 85}, {32, 1280, 1024, 75}}},
        {0, 1, {{16, 768, 1024, 85}, {32, 1024, 1280, 75}}},
        {0, 2, {{16, 1024, 768, 85}, {32, 1280, 1024, 75}}},
        {0, 3, {{16, 768, 1024, 85}, {32, 1024, 1280, 75}}},
    };
    ListModes(kMixed);
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "display change " << c.displayChange << ", rotation " << c.rotation);
        ChangeMiniportInfo([&](kvl::MiniportInfo& i) {
            i.displayChangeState = c.displayChange;
            i.rotationAngle = c.rotation;
        });
        EXPECT_EQ(GetModes(0, nullptr), 6 * kEntry);
        EXPECT_EQ(Offer(6), c.offered);
    }
}

TEST_F(ModeList, ASmallArrayTakesTheFirstModesAndIsZeroedBeyond) {
    ListModes(kMixed);
    const std::vector<Offered> first = {{8, 640, 480, 60}, {15, 800, 600, 75}};
    EXPECT_EQ(Offer(2), first);
    // A size that is not a whole number of entries: the partial entry is
    // zeroed but never written, and nothing past the size is touched.
    std::vector<uint8_t> out(kEntry + 100 + 16, 0xAB);
    EXPECT_EQ(GetModes(kEntry + 100, out.data()), kEntry);
    for (uint32_t i = kEntry; i < kEntry + 100; ++i) ASSERT_EQ(out[i], 0) << i;
    for (uint32_t i = kEntry + 100; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << i;
    EXPECT_EQ(GetModes(kEntry - 1, out.data()), 0u);
}

TEST_F(ModeList, MiniportFailuresGiveNoModes) {
    struct Case {
        const char* what;
        uint32_t code;
        Answer answer;
    };
    const Case kCases[] = {
        {"handshake refused", kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, Status(87)},
        {"count refused", kvl::IOCTL_KVL_VSL_GET_MODE_COUNT, Status(122)},
        {"count of 0", kvl::IOCTL_KVL_VSL_GET_MODE_COUNT, Words({0})},
        {"list refused", kvl::IOCTL_KVL_VSL_GET_MODE_LIST, Status(122)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ListModes(kMixed);
        Unscript(kvl::IOCTL_KVL_QUERY_MINIPORT_INFO);
        Script(c.code, [a = c.answer](auto...) { return a; });
        EXPECT_EQ(GetModes(0, nullptr), 0u);
        std::vector<DEVMODEW> out(6);
        EXPECT_EQ(GetModes(6 * kEntry, out.data()), 0u);
    }
}

// Once the memory manager runs, a mode whose primary cannot fit local memory
// (128 MiB on this board) is left out; without the instance's memory record
// nothing can be weighed and it stays.
TEST_F(ModeList, ModesBeyondLocalMemoryAreLeftOutOnceTheMemoryManagerRuns) {
    ASSERT_TRUE(eng::EnableDisplay(0)) << LogText();
    ListModes({{0, 1280, 1024, 32, 75}, {0, 4000, 9000, 32, 60}, {0, 1600, 1200, 16, 60}});
    EXPECT_EQ(GetModes(0, nullptr), 3 * kEntry);
    const std::vector<Offered> fitting = {{32, 1280, 1024, 75}, {16, 1600, 1200, 60}};
    EXPECT_EQ(Offer(3), fitting);

    Script(kvl::IOCTL_KVL_QUERY_INSTANCE, [](auto...) { return Status(87); });
    const std::vector<Offered> all = {{32, 1280, 1024, 75}, {32, 4000, 9000, 60}, {16, 1600, 1200, 60}};
    EXPECT_EQ(Offer(3), all);
}

TEST_F(ModeList, DisplaySettingsEnumerateTheDriversModes) {
    ListModes(kMixed);
    const std::vector<Offered> kept = {{8, 640, 480, 60}, {15, 800, 600, 75}, {16, 1024, 768, 85}, {32, 1280, 1024, 75}};
    std::vector<Offered> seen;
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    for (DWORD n = 0; EnumDisplaySettingsA(nullptr, n, &dm) && n < 100; ++n)
        seen.push_back({dm.dmBitsPerPel, dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency});
    EXPECT_EQ(seen, kept);
    EXPECT_TRUE(eng::CallLogHas("DrvGetModes(display 0) = 4 modes"));
}

}  // namespace
}  // namespace hlxq::testing
