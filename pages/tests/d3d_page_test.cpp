// The Direct3D page through the package's registration: the six options
// read with their allowed sets and defaults, the defaults button, Apply
// writing all six texts after any change, and the help topics.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pages/tests/page_sheet.h"
#include "platform/registry/registry_proxy.h"
#include "platform/testing/test_machine.h"
#include "platform/user/message_box.h"

namespace {

using pages::testing::kDisplay1Key;
using pages::testing::PageSheet;

// Each test sets up an emulated machine, stores option texts under the first display's key, then
// opens the page as a sheet inside a test process and works it by control id. Texts go in with
// SetText before the sheet is built, since the page's first state is checked against them, and
// come back through Stored after Apply. The tables pair stored texts with the ids expected to be
// checked, or clicks with the texts expected afterwards. The help tests send messages to the page
// and read the log of help requests, which is cleared before each question.
constexpr char kTitle[] = "Direct3D";
constexpr const char* kValues[] = {"VSync", "ExportCompressedTex", "ExportWBuffer", "PixelCenter", "ZFormats",
                                   "DitherAlpha"};

void SetText(const char* name, const char* text) {
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kDisplay1Key, name, text);
}
// A missing value gives nullopt, while a stored empty text gives an empty string, so callers can
// tell "never written" from "written as empty".
std::optional<std::string> Stored(const char* name) {
    auto v = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, kDisplay1Key, name);
    if (!v) return std::nullopt;
    EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ)) << name;
    EXPECT_FALSE(v->data.empty());
    if (!v->data.empty()) {
        EXPECT_EQ(v->data.back(), 0) << name << ": stored with its zero";
    }
    // The last byte is the terminator and is left out: '1', '5', 0 comes back as "15". With no
    // data at all nothing is subtracted, which keeps the end from falling before the beginning.
    return std::string(v->data.begin(), v->data.end() - (v->data.empty() ? 0 : 1));
}

struct D3DPageTest : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the process begins after the
    // machine and ends before it.
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
};

// What the page shows for what is stored: the checked controls of the page.
TEST_F(D3DPageTest, ReadsAllowedValuesOnly) {
    struct Case {
        const char* name;
        // The keys are compared as pointers, not as text. That is enough here because the map is
        // only walked through; a lookup by name would need std::string keys.
        std::map<const char*, const char*> stored;
        std::vector<int> checked;  // every checked box and radio button
    };
    // 1041 and 1042 are the boxes for VSync and ExportCompressedTex, 1046 is ZFormats 7 and 1051
    // is DitherAlpha 0. The boxes 1043 (ExportWBuffer) and 1044 (PixelCenter) are off by default
    // and so are not listed.
    const std::vector<int> kDefaults = {1041, 1042, 1046, 1051};
    const Case kCases[] = {
        {"nothing stored: the defaults", {}, kDefaults},
        {"every option away from its default",
         {{"VSync", "0"}, {"ExportCompressedTex", "0"}, {"ExportWBuffer", "1"}, {"PixelCenter", "1"},
          {"ZFormats", "15"}, {"DitherAlpha", "2"}},
         {1043, 1044, 1047, 1053}},
        {"ZFormats 1 and 7", {{"ZFormats", "1"}, {"DitherAlpha", "1"}}, {1041, 1042, 1045, 1052}},
        {"ZFormats 7", {{"ZFormats", "7"}}, kDefaults},
        {"numbers outside the allowed sets are ignored",
         {{"VSync", "2"}, {"ExportWBuffer", "-1"}, {"ZFormats", "3"}, {"DitherAlpha", "3"}},
         kDefaults},
        {"texts that are no number read as 0", {{"VSync", "on"}, {"PixelCenter", "yes"}}, {1042, 1046, 1051}},
        {"empty texts are ignored", {{"VSync", ""}, {"ZFormats", ""}}, kDefaults},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::testing::TestMachine fresh;
        for (const auto& [name, text] : c.stored) SetText(name, text);
        process.run([&] {
            PageSheet sheet(kTitle);
            // A failed ASSERT returns from the lambda only, so the loop still goes on to the
            // remaining cases.
            ASSERT_NE(sheet.page(), 0u);
            // All ten ids are asked, not just the expected ones, so a control that is wrongly
            // checked fails too. In a radio group this also shows that the other buttons are off:
            // ZFormats "15" expects 1047 and neither 1045 nor 1046.
            for (int id : {1041, 1042, 1043, 1044, 1045, 1046, 1047, 1051, 1052, 1053}) {
                bool expected = std::find(c.checked.begin(), c.checked.end(), id) != c.checked.end();
                EXPECT_EQ(sheet.Checked(id), expected) << id;
            }
            EXPECT_FALSE(sheet.ApplyEnabled()) << "reading marks nothing changed";
        });
    }
}

// Any change makes Apply write all six options; without one Apply writes
// nothing, and the defaults button changes nothing when all are defaults.
TEST_F(D3DPageTest, ApplyWritesAllSixAfterAChange) {
    struct Case {
        const char* name;
        std::map<const char*, const char*> stored;
        std::vector<int> clicks;
        // Tells both whether Apply must be enabled after the clicks and whether it must write.
        bool writes;
        // Keyed by std::string because the test looks names up with at(), which has to compare
        // text. A case with writes set must list all six names, or at() throws.
        std::map<std::string, std::string> written;
    };
    // Options that are not clicked are written with what the page shows. For "one box" nothing is
    // stored and only 1043 is clicked, yet ExportWBuffer "1" is written along with the five other
    // defaults.
    const Case kCases[] = {
        {"no change", {}, {}, false, {}},
        {"defaults while all are defaults", {{"ZFormats", "7"}}, {1054}, false, {}},
        {"one box",
         {},
         {1043},
         true,
         {{"VSync", "1"}, {"ExportCompressedTex", "1"}, {"ExportWBuffer", "1"}, {"PixelCenter", "0"},
          {"ZFormats", "7"}, {"DitherAlpha", "0"}}},
        {"radio groups",
         {{"VSync", "0"}},
         {1047, 1052},
         true,
         {{"VSync", "0"}, {"ExportCompressedTex", "1"}, {"ExportWBuffer", "0"}, {"PixelCenter", "0"},
          {"ZFormats", "15"}, {"DitherAlpha", "1"}}},
        {"the first depth format",
         {},
         {1045},
         true,
         {{"VSync", "1"}, {"ExportCompressedTex", "1"}, {"ExportWBuffer", "0"}, {"PixelCenter", "0"},
          {"ZFormats", "1"}, {"DitherAlpha", "0"}}},
        {"defaults after stored changes",
         {{"VSync", "0"}, {"ZFormats", "15"}, {"DitherAlpha", "2"}, {"PixelCenter", "1"}},
         {1054},
         true,
         {{"VSync", "1"}, {"ExportCompressedTex", "1"}, {"ExportWBuffer", "0"}, {"PixelCenter", "0"},
          {"ZFormats", "7"}, {"DitherAlpha", "0"}}},
        {"a box clicked twice is still a change",
         {},
         {1041, 1041},
         true,
         {{"VSync", "1"}, {"ExportCompressedTex", "1"}, {"ExportWBuffer", "0"}, {"PixelCenter", "0"},
          {"ZFormats", "7"}, {"DitherAlpha", "0"}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::testing::TestMachine fresh;
        for (const auto& [name, text] : c.stored) SetText(name, text);
        // Taken before the page opens. Values that do not exist are kept as nullopt, so the cases
        // without writes also show that Apply creates nothing.
        std::map<std::string, std::optional<std::string>> before;
        for (const char* name : kValues) before[name] = Stored(name);
        process.run([&] {
            PageSheet sheet(kTitle);
            ASSERT_NE(sheet.page(), 0u);
            for (int id : c.clicks) sheet.Click(id);
            // Checked before Apply, because Apply clears the changed state and the button is
            // disabled afterwards in every case.
            EXPECT_EQ(sheet.ApplyEnabled(), c.writes);
            sheet.Apply();
            EXPECT_FALSE(sheet.ApplyEnabled());
            for (const char* name : kValues) {
                if (c.writes) {
                    EXPECT_EQ(Stored(name), c.written.at(name)) << name;
                } else {
                    EXPECT_EQ(Stored(name), before[name]) << name << " left alone";
                }
            }
            // A second Apply without a change writes nothing more.
            platform::RegistryDeleteValue(HKEY_LOCAL_MACHINE, kDisplay1Key, "VSync");
            // With VSync just deleted, a repeated write would bring the value back, even if the
            // text were the same as before.
            sheet.Apply();
            EXPECT_FALSE(Stored("VSync").has_value());
        });
    }
}

// Context help names the topic of the control under the point, when the
// help file is there.
TEST_F(D3DPageTest, HelpTopics) {
    // Topics do not follow the order of the ids: 1042 has topic 3 and 1043 has topic 2. The depth
    // format radios 1045 and 1047 share topic 6.
    const std::pair<int, ULONG_PTR> kTopics[] = {
        {1041, 1}, {1042, 3}, {1043, 2}, {1044, 4}, {1045, 6}, {1047, 6}, {1054, 7},
    };
    process.run([&] {
        pages::testing::HelpFile helpFile("hlxq3d.hlp");
        PageSheet sheet(kTitle);
        ASSERT_NE(sheet.page(), 0u);
        // GetWindowRect answers in screen coordinates, which is also what both help messages
        // carry, so the point needs no conversion.
        auto centre = [&](int id) {
            RECT r{};
            GetWindowRect(GetDlgItem(sheet.page(), id), &r);
            return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        };
        // Puts the same question by either route and returns only the requests it caused, since
        // the log is emptied first.
        auto askAt = [&](POINT at, bool contextMenu) {
            platform::user::ClearUserLog();
            if (contextMenu) {
                SendMessageA(sheet.page(), WM_CONTEXTMENU, static_cast<WPARAM>(sheet.page()),
                             MAKELPARAM(at.x, at.y));
            } else {
                // The control id and item handle stay zero, so the mouse position is the only
                // thing that tells the page which control is meant.
                HELPINFO info{};
                info.cbSize = sizeof info;
                info.iContextType = HELPINFO_WINDOW;
                info.MousePos = at;
                SendMessageA(sheet.page(), WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
            }
            return platform::user::HelpRequests();
        };
        for (bool contextMenu : {false, true}) {
            for (const auto& [id, topic] : kTopics) {
                SCOPED_TRACE(testing::Message() << id << (contextMenu ? " context menu" : " F1"));
                auto requests = askAt(centre(id), contextMenu);
                // Must be an ASSERT, because the lines below index the first request.
                ASSERT_EQ(requests.size(), 1u);
                EXPECT_EQ(requests[0].command, HELP_CONTEXTPOPUP);
                EXPECT_EQ(requests[0].data, topic);
                EXPECT_EQ(requests[0].file, "C:\\WINDOWS\\Help\\hlxq3d.hlp");
            }
            // Inside the rendering frame but on none of its boxes: the frame's topic.
            RECT frame{};
            GetWindowRect(GetDlgItem(sheet.page(), 31), &frame);
            // The right and bottom of a window rectangle lie just outside it, so three pixels back
            // is a point within the frame near its corner.
            auto requests = askAt(POINT{frame.right - 3, frame.bottom - 3}, contextMenu);
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].data, 5u);
            // The dithering radios lie in no help area.
            EXPECT_TRUE(askAt(centre(1052), contextMenu).empty());
        }
    });
}

// Asks at the centre of 1041, which gives topic 1 in HelpTopics; here no HelpFile is set up and
// the log must stay empty.
TEST_F(D3DPageTest, NoHelpWithoutTheHelpFile) {
    process.run([&] {
        PageSheet sheet(kTitle);
        ASSERT_NE(sheet.page(), 0u);
        RECT r{};
        GetWindowRect(GetDlgItem(sheet.page(), 1041), &r);
        HELPINFO info{};
        info.cbSize = sizeof info;
        info.MousePos = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        platform::user::ClearUserLog();
        SendMessageA(sheet.page(), WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_TRUE(platform::user::HelpRequests().empty());
    });
}

}  // namespace

namespace {

// A user who may not write the machine's registry: Apply goes through the
// registry pipe.
TEST(D3DPageProxy, WritesThroughTheRegistryPipe) {
    // The machine needs its configuration when it is built, so this test makes its own instead of
    // using the fixture.
    platform::MachineConfig config = platform::DefaultMachineConfig();
    config.userIsAdmin = false;
    platform::testing::TestMachine machine(config);
    ASSERT_TRUE(platform::RegistryProxyStart());
    // 2 is not the default, so finding 1053 checked shows that the stored text reached the page.
    SetText("DitherAlpha", "2");
    platform::testing::TestProcess process;
    process.run([&] {
        PageSheet sheet(kTitle);
        ASSERT_NE(sheet.page(), 0u);
        EXPECT_TRUE(sheet.Checked(1053)) << "read through the pipe";
        sheet.Click(1044);
        sheet.Apply();
    });
    EXPECT_EQ(Stored("PixelCenter"), "1");
    EXPECT_EQ(Stored("DitherAlpha"), "2");
    // ZFormats was neither stored nor clicked; its default appears because one click on 1044 makes
    // Apply write the whole set.
    EXPECT_EQ(Stored("ZFormats"), "7");
    platform::RegistryProxyStop();
}

}  // namespace
