// The message table the event log formats the miniport's entries with.
#include <iterator>

#include "miniport/tests/miniport_fixture.h"

namespace hlxqm::testing {
namespace {

// Checks the event log's message table from two sides. One test holds its own copy of the codes
// and texts and compares the table with it. The other provokes logging, gathers the codes from the
// port's record into a set, and looks each of them up in the table.
struct MessageCase {
    uint32_t code;
    const char* text;
};
constexpr MessageCase kMessages[] = {
    {0xC1010001, "Insufficient buffer size, unable to proceed.\r\n"},
    {0xC1010002, "Unable to map required address ranges for graphics card.\r\n"},
    {0xC1010003, "Unable to obtain configuration information for graphics card.\r\n"},
    {0xC1010004,
     "You are running different builds of the miniport and display driver.\r\nPlease use a matched pair.\r\n"},
    {0x81010005,
     "You are using an unrecognized (designed after this version of the driver\r\nwas built) KVL accelerator. "
     "Please install an updated driver.\r\n"},
    {0x81010006, "LFB Aperture conflict, disabling aperture.\r\n"},
    {0x41010007,
     "The KVLOEM registry entry was found but was not used to configure the adapter.\r\nThe registry entry is "
     "either obsolete or invalid.\r\n"},
};

TEST(EventLog, MessageTableCarriesEveryText) {
    // The loop walks only the expected rows, so an extra table entry would show up only here.
    EXPECT_EQ(std::size(kvl::kEventMessages), std::size(kMessages));
    for (const auto& c : kMessages) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code);
        const kvl::EventMessage* m = kvl::FindEventMessage(c.code);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->text, c.text);
    }
    // A code outside the table yields null, not a fallback text.
    EXPECT_EQ(kvl::FindEventMessage(0xC1010008), nullptr);
}

// Whatever the miniport logs, the event log has a text for.
TEST_F(MiniportTest, LoggedCodesAreInTheMessageTable) {
    std::set<uint32_t> logged;
    // Called after each stage, so no code depends on the log surviving the next load; the set
    // absorbs repeats.
    auto collect = [&] {
        for (const auto& entry : vp::Record().log) logged.insert(entry.code);
    };
    vp::Settings().configInfoLength = 108;
    ASSERT_EQ(Load(), 0u);
    collect();
    vp::ResetSettings();
    vp::Settings().failMapsAt = {0xCFFF0000u};  // the registers
    // The load still returns 0 with the registers unmappable, so the failure is looked for in the
    // log.
    ASSERT_EQ(Load(), 0u);
    collect();
    vp::ResetSettings();
    ASSERT_EQ(Load(), 0u);
    kvl::MiniportInfo wrong{};
    wrong.version = 2;
    Ioctl(kvl::IOCTL_KVL_QUERY_MINIPORT_INFO, &wrong, sizeof(wrong), sizeof(wrong));
    collect();
    // Exact equality also fails on an unexpected fourth code.
    EXPECT_EQ(logged, (std::set<uint32_t>{kvl::MSG_INSUFFICIENT_BUFFER, kvl::MSG_MAP_RANGES_FAILED,
                                          kvl::MSG_DRIVER_BUILD_MISMATCH}));
    for (uint32_t code : logged) EXPECT_NE(kvl::FindEventMessage(code), nullptr) << std::hex << code;
}

}  // namespace
}  // namespace hlxqm::testing
