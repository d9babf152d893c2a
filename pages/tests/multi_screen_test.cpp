// The multi-screen page's logic on a two-display machine whose display
// driver is a scripted escape service: which displays it takes for its own,
// what it reads of the controllers, the exact ChangeDisplaySettingsExA calls
// of each layout change (the machine has no display driver, so every call
// that would put a display on the desktop is refused, which is how the
// fall-backs run), the values it leaves for the dual-screen hooks and the
// layout request the driver gets. Then the library itself in the Display
// control panel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "include/kvl_escape.h"
#include "include/vsl_escape.h"
#include "pages/hlxqmul/screens.h"
#include "platform/shell/control_panel.h"
#include "platform/shell/propsheet.h"
#include "platform/testing/test_machine.h"
#include "platform/kernel/file.h"
#include "platform/user/display_changes.h"
#include "platform/user/message_box.h"
#include "platform/user/escape.h"

namespace {

namespace mul = pages::mul;
using Record = vslesc::ControllerDisplayInfo;

// Runs the multi-screen logic against a scripted driver that records every private request and
// answers from fields the test sets. A test builds a machine with start, scripts the driver, calls
// QueryScreens to read the controllers into a Screens structure and then ApplyScreenLayout to
// change the layout. The results are read from three places: the logged display settings calls,
// the hooks' registry values and the requests the driver saw. Logs are cleared between the two
// steps, so that only the layout change is compared. The last tests go through the Display control
// panel and use the same driver and logs to watch the page.
constexpr char kFirst[] = "\\\\.\\DISPLAY1";
constexpr char kSecond[] = "\\\\.\\DISPLAY2";
// The driver's refusal. The scripted driver reports success as 0, and this is simply a different
// value.
constexpr uint32_t kFail = 7;

// One private-escape request as the scripted driver saw it.
struct Request {
    uint32_t display, function, index;
    // The bytes after the escape header, copied, since the caller's buffer is gone by the time a
    // test looks at them.
    std::vector<uint8_t> payload;
};

// Answers the page's requests on every display: the display selection, each
// controller's record, and a queue of answers for the layout request.
struct ScriptedDriver : platform::EscapeService {
    uint32_t selection[2] = {0x9, 0x9};   // word 1 of 0x110002, per display
    Record controller[2] = {};            // 0x120002's record per controller
    // Belongs to the controller and not to the display: a nonzero value refuses that controller on
    // whichever display it is asked.
    int controllerAnswer[2] = {0, 0};
    std::vector<int> layoutAnswers;       // 0x120003, in turn; then 0
    std::vector<Request> seen;
    int escape(uint32_t display, HDC, int code, int inputSize, const void* input, int outputSize,
               void* output) override {
        // Requests that are not private ones, or are too short to hold a header, are turned away
        // before they are recorded and so do not show up in seen.
        if (code != kEscPrivate || inputSize < int(sizeof(EscapeHeader))) return -1;
        EscapeHeader h;
        std::memcpy(&h, input, sizeof h);
        const auto* bytes = static_cast<const uint8_t*>(input);
        // Recorded before the answer is chosen, so refused requests are in the list as well. The
        // tests on retries depend on that.
        seen.push_back({display, h.function, h.index, std::vector<uint8_t>(bytes + sizeof h, bytes + inputSize)});
        switch (h.function) {
            case vslesc::VSLESC_ADAPTER_GET_DISPLAY_SELECTION:
                // The selection goes into the second 32-bit word of the answer. Masking the
                // display number keeps the index inside the two entries.
                if (outputSize >= 8) std::memcpy(static_cast<uint8_t*>(output) + 4, &selection[display & 1], 4);
                return 0;
            case vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO:
                // The index is tested first, so the two-entry array is not read beyond its end:
                // index 2 gives kFail, while index 0 gives its own scripted answer if that is not
                // 0.
                if (h.index > 1 || controllerAnswer[h.index]) return h.index > 1 ? kFail : controllerAnswer[h.index];
                if (outputSize >= int(sizeof(Record))) std::memcpy(output, &controller[h.index], sizeof(Record));
                return 0;
            case vslesc::VSLESC_CONTROLLER_SET_CONFIG: {
                // An empty queue means success. A test scripts just the refusals it wants, and a
                // request beyond the script would be accepted but still counted in seen.
                if (layoutAnswers.empty()) return 0;
                const int answer = layoutAnswers.front();
                layoutAnswers.erase(layoutAnswers.begin());
                return answer;
            }
            default:
                return kFail;  // no driver settings to keep
        }
    }
    // Returns copies in the order of arrival, so the result stays valid when seen is cleared.
    std::vector<Request> of(uint32_t function) const {
        std::vector<Request> r;
        for (const Request& q : seen)
            if (q.function == function) r.push_back(q);
        return r;
    }
};

// Two displays of 1024 x 768 side by side. The second keeps its rectangle even when it is not
// attached, and the code under test tries that place first when it brings the display back. Depth
// and refresh are left at their defaults, which appear in the expected calls as 32 bits and 75 Hz.
platform::MachineConfig twoDisplays(bool secondAttached, const char* firstDescription = "HLX 5300") {
    platform::MachineConfig config = platform::DefaultMachineConfig();
    platform::DisplayConfig first, second;
    first.rect = RECT{0, 0, 1024, 768};
    first.deviceString = firstDescription;
    second.rect = RECT{1024, 0, 2048, 768};
    second.attached = secondAttached;
    config.displays = {first, second};
    return config;
}

// The size 640 x 480 and the expansion 77 differ from what a layout request must carry, so a field
// that was passed on without being replaced is noticed.
Record controllerRecord(uint32_t displays, uint32_t refresh) {
    Record r{};
    r.size = sizeof r;
    r.width = 640;
    r.height = 480;
    r.displays = displays;
    r.refresh = refresh;
    r.expansion = 77;
    return r;
}

struct MultiScreen : ::testing::Test {
    std::unique_ptr<platform::testing::TestMachine> machine;
    // A plain pointer because its life is set by hand: it is created after the machine and deleted
    // before it.
    platform::testing::TestProcess* process = nullptr;
    ScriptedDriver driver;
    // Replaces the driver's script with a fresh one, so answers and masks have to be set after
    // this call. The driver is attached to each display before the process starts.
    void start(const platform::MachineConfig& config) {
        driver = ScriptedDriver{};
        machine = std::make_unique<platform::testing::TestMachine>(config);
        for (uint32_t i = 0; i < config.displays.size(); ++i) platform::SetEscapeService(i, &driver);
        process = new platform::testing::TestProcess;
    }
    // Tests with several rows call this at the end of each row, and gtest calls it once more at
    // the end. The second run is harmless, as the process pointer is null by then and the machine
    // is already released.
    void TearDown() override {
        delete process;
        process = nullptr;
        // Clears both numbers whatever the machine had, so the driver of this fixture is not left
        // attached when the fixture goes away.
        for (uint32_t i = 0; i < 2; ++i) platform::SetEscapeService(i, nullptr);
        machine.reset();
    }
    // The page's state at dialog start: both devices, as the ownership test found them.
    mul::Screens screens() {
        // The rest starts as zero, including restoreLargeDesktop; QueryScreens fills in the
        // devices and the records.
        mul::Screens s{};
        s.deviceIndex[0] = 0;
        s.deviceIndex[1] = 1;
        return s;
    }
};

// ---- ownership ----

TEST_F(MultiScreen, OwnershipNeedsTwoDisplaysDrivingBothGroups) {
    struct Case {
        const char* name;
        int displays;
        uint32_t selection[2];
        bool firstPrimary;
        bool own;
    };
    // Bits 0x1 and 0x4 form one group, 0x2 and 0x8 the other, and the low byte must hold a bit of
    // both. 0xC is 0x4 with 0x8 and passes; 0x5 and 0xA stay within one group and fail; 0x900 has
    // an empty low byte and fails, while 0x3F09 counts as 0x09.
    const Case cases[] = {
        {"CRT and DFP", 2, {0x9, 0}, true, true},
        {"CRT and LCD", 2, {0x3, 0}, true, true},
        {"the fourth type and the DFP", 2, {0xC, 0}, true, true},
        {"CRT only", 2, {0x1, 0}, true, false},
        {"CRT and the fourth type, one group", 2, {0x5, 0}, true, false},
        {"LCD and DFP, one group", 2, {0xA, 0}, true, false},
        {"only the low byte counts", 2, {0x900, 0}, true, false},
        {"above the low byte is ignored", 2, {0x3F09, 0}, true, true},
        // The second display is the primary one: its answer decides.
        {"the primary display answers", 2, {0x0, 0x9}, false, true},
        {"the primary display's answer is too narrow", 2, {0x9, 0x1}, false, false},
        {"one display", 1, {0x9, 0x9}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MachineConfig config = twoDisplays(true);
        config.displays.resize(size_t(c.displays));
        if (c.displays == 2) {
            // Exactly one of the two displays is primary. The rows with the second one as primary
            // give the two displays different answers, so asking the wrong one turns the result
            // round.
            config.displays[0].primary = c.firstPrimary;
            config.displays[1].primary = !c.firstPrimary;
        }
        start(config);
        driver.selection[0] = c.selection[0];
        driver.selection[1] = c.selection[1];
        process->run([&] {
            // Values that no device index can have, so the checks below prove that both entries
            // were written, even when the pair is refused.
            int indexes[2] = {-5, -5};
            EXPECT_EQ(mul::IsOwnScreenPair(indexes), c.own);
            if (c.displays == 2) {
                EXPECT_EQ(indexes[0], 0);
                EXPECT_EQ(indexes[1], 1);
            }
        });
        TearDown();
    }
}

TEST_F(MultiScreen, AnotherDriversSecondDisplayIsNotAPair) {
    // Display 2 hangs on another adapter, whose driver is not this one.
    constexpr char kOtherAdapter[] = "System\\CurrentControlSet\\Control\\Video\\{5B0E2A40-1C2D-4E3F-8A9B-0C1D2E3F4A5B}\\0000";
    platform::MachineConfig config = twoDisplays(true);
    // The device key carries the kernel's prefix for the local machine hive; the registry call
    // below names the same key relative to HKEY_LOCAL_MACHINE.
    config.displays[1].deviceKey = std::string("\\Registry\\Machine\\") + kOtherAdapter;
    start(config);
    // Written after start, since the registry belongs to the machine that start creates.
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kOtherAdapter, "drv", "other");
    process->run([&] {
        int indexes[2] = {-5, -5};
        EXPECT_FALSE(mul::IsOwnScreenPair(indexes));
        EXPECT_TRUE(driver.seen.empty());  // nothing asked of a lone display
    });
}

// ---- what the page reads at start ----

TEST_F(MultiScreen, QueryScreensReadsBothControllers) {
    struct Sent {
        uint32_t display, index;
    };
    struct Case {
        const char* name;
        bool secondAttached;
        int firstControllerAnswer;
        uint32_t masks[2];
        int restoreBefore;
        // The result is 1 for a large desktop and 0 otherwise.
        int result, restoreAfter;
        std::vector<Sent> sent;  // the 0x120002 requests in order
    };
    // A large desktop needs both signs: display B off the desktop and a nonzero mask from
    // controller 1. With mask 0 the result is 0 and the restore flag drops from 1 to 0; with both
    // displays on the desktop the flag rises from 0 to 1.
    const Case cases[] = {
        // Display B on the desktop: two separate displays, whatever the masks say.
        {"separate displays", true, 0, {0x1, 0x8}, 0, 0, 1, {{0, 0}, {1, 1}}},
        // B off the desktop: controller 1 is asked on A.
        {"large desktop", false, 0, {0x1, 0x8}, 1, 1, 1, {{0, 0}, {0, 1}}},
        {"large desktop, no second picture", false, 0, {0x1, 0x0}, 1, 0, 0, {{0, 0}, {0, 1}}},
        // Controller 0 does not answer on A: controller 1 into the first record on A, controller 0 on B.
        {"first controller refuses", true, kFail, {0x1, 0x8}, 0, 0, 1, {{0, 0}, {0, 1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(twoDisplays(c.secondAttached));
        driver.controller[0] = controllerRecord(c.masks[0], 60);
        driver.controller[1] = controllerRecord(c.masks[1], 75);
        driver.controllerAnswer[0] = c.firstControllerAnswer;
        process->run([&] {
            mul::Screens s = screens();
            // Set before the query, which takes the old value as input and may replace it.
            s.restoreLargeDesktop = c.restoreBefore;
            EXPECT_EQ(mul::QueryScreens(&s), c.result);
            EXPECT_EQ(s.restoreLargeDesktop, c.restoreAfter);
            EXPECT_STREQ(s.a.DeviceName, kFirst);
            EXPECT_STREQ(s.b.DeviceName, kSecond);
            // The query sends other requests too, so the list is narrowed to the controller
            // records before order and count are compared.
            const std::vector<Request> sent = driver.of(vslesc::VSLESC_CONTROLLER_GET_DISPLAY_INFO);
            ASSERT_EQ(sent.size(), c.sent.size());
            for (size_t i = 0; i < sent.size(); ++i) {
                EXPECT_EQ(sent[i].display, c.sent[i].display) << i;
                EXPECT_EQ(sent[i].index, c.sent[i].index) << i;
                uint32_t size;
                // The record's size field comes first in the payload, and the caller has to fill
                // it in before asking: 76 bytes.
                std::memcpy(&size, sent[i].payload.data(), 4);
                EXPECT_EQ(size, 76u);
            }
            // When controller 0 refuses, it does so on both displays. The third request fails as
            // well, and there is no answer of its own to compare.
            if (c.firstControllerAnswer == 0) {
                EXPECT_EQ(s.records.controller[0].displays, c.masks[0]);
                EXPECT_EQ(s.records.controller[1].displays, c.masks[1]);
            } else {
                // Record 0 holds controller 1's answer, record 1 controller 0's refusal left it as it was.
                EXPECT_EQ(s.records.controller[0].displays, c.masks[1]);
            }
        });
        TearDown();
    }
}

// ---- layout changes ----

struct Call {
    const char* device;  // "" for none
    // Names the DEVMODE members that are valid. 0x180020 is position, width and height, and with a
    // size of 0 x 0 it takes a display off the desktop. 0x5C0000 is depth, width, height and
    // refresh.
    DWORD fields;        // 0: no mode
    LONG x, y;
    DWORD width, height, bits, frequency;  // compared only where `fields` names them
    // 0x10000001 stores the settings without applying them (CDS_NORESET with CDS_UPDATEREGISTRY).
    // The calls without device and mode that follow make the stored settings take effect.
    DWORD flags;
};

// Compares the whole log, so a missing call, an extra one or a changed order fails. The ASSERT on
// the count ends this helper alone; the calling test goes on.
void expectCalls(const std::vector<Call>& want) {
    const std::vector<platform::user::DisplaySettingsCall> got = platform::user::DisplaySettingsCalls();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const Call& w = want[i];
        EXPECT_EQ(got[i].device, w.device);
        EXPECT_EQ(got[i].flags, w.flags);
        EXPECT_EQ(got[i].hasMode, w.fields != 0);
        // A call without a mode has nothing further to compare.
        if (!w.fields) continue;
        const DEVMODEA& m = got[i].mode;
        EXPECT_EQ(m.dmSize, 156u);
        EXPECT_EQ(m.dmFields, w.fields);
        // Members not named in the fields may hold anything, so each one is compared only when its
        // bit is set.
        if (w.fields & DM_POSITION) {
            EXPECT_EQ(m.dmPosition.x, w.x);
            EXPECT_EQ(m.dmPosition.y, w.y);
        }
        if (w.fields & DM_PELSWIDTH) {
            EXPECT_EQ(m.dmPelsWidth, w.width);
        }
        if (w.fields & DM_PELSHEIGHT) {
            EXPECT_EQ(m.dmPelsHeight, w.height);
        }
        if (w.fields & DM_BITSPERPEL) {
            EXPECT_EQ(m.dmBitsPerPel, w.bits);
        }
        if (w.fields & DM_DISPLAYFREQUENCY) {
            EXPECT_EQ(m.dmDisplayFrequency, w.frequency);
        }
    }
}

DWORD hooksValue(const char* name) {
    // 0xDEAD stands for a value that is not there, which keeps absent apart from a stored 0.
    return platform::RegistryGetDword(HKEY_LOCAL_MACHINE, mul::kHooksKey, name).value_or(0xDEAD);
}

void setHooks(std::initializer_list<std::pair<const char*, DWORD>> values) {
    for (const auto& [name, value] : values) platform::RegistrySetDword(HKEY_LOCAL_MACHINE, mul::kHooksKey, name, value);
}


TEST_F(MultiScreen, LargeDesktopFromTwoDisplaysDetachesTheSecond) {
    start(twoDisplays(true));
    driver.controller[0] = controllerRecord(0x1, 0);    // no refresh: A's current one
    driver.controller[1] = controllerRecord(0x8, 200);  // out of range: A's current one
    process->run([&] {
        mul::Screens s = screens();
        // Two separate displays are the starting point; with another result the expected calls
        // would not apply.
        ASSERT_EQ(mul::QueryScreens(&s), 0);
        // Drops whatever was logged before, so that the comparison covers ApplyScreenLayout alone.
        platform::user::ClearDisplaySettingsCalls();
        mul::ApplyScreenLayout(&s, true);
        // Display B is stored with size 0 x 0 at its old position, and the second call applies
        // that. The machine carries out a detach, which is why B is seen to be gone below.
        expectCalls({
            {kSecond, 0x180020, 1024, 0, 0, 0, 0, 0, 0x10000001},
            {"", 0, 0, 0, 0, 0, 0, 0, 0},
        });
        // Remembers that the large desktop is in force.
        EXPECT_EQ(hooksValue("RestoreLargeDesktop"), 1u);
        EXPECT_EQ(hooksValue("SwitchPrimary"), 0u);
        EXPECT_EQ(hooksValue("CX1"), 0xDEADu);  // nothing switched, no modes kept
        // Display B left the desktop.
        EXPECT_FALSE(platform::Machine().displays[1].attached);
    });
}

TEST_F(MultiScreen, LargeDesktopSwitchesTheSecondaryOutputBackToPrimary) {
    // Display A runs on the board's secondary output; B is off the desktop.
    platform::MachineConfig config = twoDisplays(false, "HLX 5300 SECONDARY");
    // Display A is made 800 wide while B keeps its place at 1024. That leaves a gap, so B's old
    // place and the place right of A are different positions.
    config.displays[0].rect = RECT{0, 0, 800, 600};
    config.displays[1].frequency = 60;
    start(config);
    driver.controller[0] = controllerRecord(0x1, 75);
    // No second picture, so the query reports 0 and leaves the restore flag at 0, although B is
    // off the desktop.
    driver.controller[1] = controllerRecord(0x0, 75);
    process->run([&] {
        mul::Screens s = screens();
        ASSERT_EQ(mul::QueryScreens(&s), 0);
        ASSERT_EQ(s.restoreLargeDesktop, 0);
        platform::user::ClearDisplaySettingsCalls();
        mul::ApplyScreenLayout(&s, true);
        // B is tried at 1024 and then at 800, the right edge of A. The switch itself is first
        // tried out for both displays (bit 0x2, CDS_TEST), then stored with B as primary (bit
        // 0x10) and applied. The last two calls repeat one mode with 75 and then 60 Hz, since the
        // first is refused.
        expectCalls({
            // B onto the desktop at its place, refused, then right of A.
            {kSecond, DM_POSITION, 1024, 0, 0, 0, 0, 0, 0x10000001},
            {kSecond, DM_POSITION, 800, 0, 0, 0, 0, 0, 0x10000001},
            {"", 0, 0, 0, 0, 0, 0, 0, 0},
            {kSecond, 0, 0, 0, 0, 0, 0, 0, 0x52},
            {kFirst, 0, 0, 0, 0, 0, 0, 0, 0x42},
            {kSecond, 0, 0, 0, 0, 0, 0, 0, 0x10000051},
            {kFirst, 0, 0, 0, 0, 0, 0, 0, 0x10000041},
            {"", 0, 0, 0, 0, 0, 0, 0, 0x40},
            // B takes A's mode; refused, again at 60 Hz.
            {kSecond, 0x5C0000, 0, 0, 800, 600, 32, 75, CDS_UPDATEREGISTRY},
            {kSecond, 0x5C0000, 0, 0, 800, 600, 32, 60, CDS_UPDATEREGISTRY},
        });
        EXPECT_EQ(hooksValue("SwitchPrimary"), 1u);
        EXPECT_EQ(hooksValue("RestoreLargeDesktop"), 0u);
        // The modes before the switch: 1 is A's, 2 is B's.
        const std::pair<const char*, DWORD> kept[] = {{"CX1", 800}, {"CY1", 600}, {"PEL1", 32}, {"F1", 75},
                                                      {"X1", 0},     {"Y1", 0},    {"CX2", 1024}, {"CY2", 768},
                                                      {"PEL2", 32},  {"F2", 60},   {"X2", 1024},  {"Y2", 0}};
        // These are the modes from before the switch, so A still has its 800 x 600 at 75 Hz and B
        // its 1024 x 768 at 60 Hz.
        for (const auto& [name, value] : kept) EXPECT_EQ(hooksValue(name), value) << name;
    });
}

TEST_F(MultiScreen, SeparateDisplaysUndoThePrimarySwitch) {
    start(twoDisplays(false));
    // The two kept modes differ in size, depth, refresh and horizontal position, so using the
    // wrong set for a display shows up in the calls.
    setHooks({{"SwitchPrimary", 1}, {"CX1", 800}, {"CY1", 600}, {"PEL1", 16}, {"F1", 60}, {"X1", 0}, {"Y1", 0},
              {"CX2", 1280}, {"CY2", 1024}, {"PEL2", 32}, {"F2", 75}, {"X2", 800}, {"Y2", 0}});
    // Scripted after start, which resets the driver; setHooks also has to wait for start, because
    // it writes to the new machine's registry.
    driver.controller[0] = controllerRecord(0x1, 75);
    driver.controller[1] = controllerRecord(0x8, 75);
    process->run([&] {
        mul::Screens s = screens();
        ASSERT_EQ(mul::QueryScreens(&s), 1);
        // Set after QueryScreens, which can write this field itself. The value 0 is what makes B
        // leave the desktop again at the end.
        s.restoreLargeDesktop = 0;
        platform::user::ClearDisplaySettingsCalls();
        mul::ApplyScreenLayout(&s, false);
        // A gets the modes kept as 2, B those kept as 1; then, the large
        // desktop not being restored, B off again and A at the origin.
        expectCalls({
            {kFirst, 0x7C0020, 800, 0, 1280, 1024, 32, 75, 0x42},
            {kSecond, 0x7C0020, 0, 0, 800, 600, 16, 60, 0x52},
            {kFirst, 0x7C0020, 800, 0, 1280, 1024, 32, 75, 0x10000041},
            {kSecond, 0x7C0020, 0, 0, 800, 600, 16, 60, 0x10000051},
            {"", 0, 0, 0, 0, 0, 0, 0, 0x40},
            {kSecond, 0x7C0020, 1024, 0, 0, 0, 32, 75, 0x10000001},
            {kFirst, 0x7C0020, 0, 0, 1024, 768, 32, 75, 0x10000001},
            {"", 0, 0, 0, 0, 0, 0, 0, 0},
        });
    });
}

TEST_F(MultiScreen, SeparateDisplaysBringTheSecondBack) {
    struct Case {
        const char* name;
        int restore;
        std::vector<Call> calls;
    };
    // A is 1024 wide and B's old place starts at 1024, so both attempts carry the same position
    // and differ in their flags. The first has CDS_RESET (0x40000000) in addition. The two rows
    // share their first three calls; the restore flag decides whether B is then detached again.
    const Case cases[] = {
        // Refused where it was, B goes right of A; it then leaves again as the large desktop is not restored.
        {"large desktop not restored", 0,
         {{kSecond, 0x5C0020, 1024, 0, 1024, 768, 32, 75, 0x50000001},
          {kSecond, 0x5C0020, 1024, 0, 1024, 768, 32, 75, 0x10000001},
          {"", 0, 0, 0, 0, 0, 0, 0, 0},
          {kSecond, 0x180020, 1024, 0, 0, 0, 0, 0, 0x10000001},
          {"", 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"large desktop restored", 1,
         {{kSecond, 0x5C0020, 1024, 0, 1024, 768, 32, 75, 0x50000001},
          {kSecond, 0x5C0020, 1024, 0, 1024, 768, 32, 75, 0x10000001},
          {"", 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(twoDisplays(false));
        driver.controller[0] = controllerRecord(0x1, 75);
        driver.controller[1] = controllerRecord(0x8, 75);
        process->run([&] {
            mul::Screens s = screens();
            ASSERT_EQ(mul::QueryScreens(&s), 1);
            // Overrides what the query left, so that both branches can be reached from the same
            // starting layout.
            s.restoreLargeDesktop = c.restore;
            platform::user::ClearDisplaySettingsCalls();
            mul::ApplyScreenLayout(&s, false);
            expectCalls(c.calls);
        });
        // The next row starts another machine, and the process of this one must be gone before
        // that.
        TearDown();
    }
}

// ---- the layout request ----

TEST_F(MultiScreen, LayoutRequestCarriesBothRecords) {
    struct Case {
        const char* name;
        uint32_t selection;
        uint32_t masks[2];       // as the controllers answered
        uint32_t sentMasks[2];   // as the request carries them
    };
    // The selection splits into the groups 0x5 and 0xA: 0x9 gives 0x1 and 0x8, 0xF gives 0x5 and
    // 0xA. If the first mask matches one part, the second record gets the other. Otherwise the
    // second mask decides: {0x2, 0x1} becomes {0x8, 0x1}. If neither matches, both masks go out
    // unchanged.
    const Case cases[] = {
        {"first keeps its group", 0x9, {0x1, 0x0}, {0x1, 0x8}},
        {"first has the other group", 0x9, {0x8, 0x0}, {0x8, 0x1}},
        {"second has the first group", 0x9, {0x2, 0x1}, {0x8, 0x1}},
        {"second has the other group", 0x9, {0x2, 0x8}, {0x1, 0x8}},
        {"neither matches", 0x9, {0x2, 0x2}, {0x2, 0x2}},
        {"both groups of two", 0xF, {0x5, 0x0}, {0x5, 0xA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(twoDisplays(true));
        // Display 0 is the one the masks are taken from here; the second display keeps its default
        // selection.
        driver.selection[0] = c.selection;
        driver.controller[0] = controllerRecord(c.masks[0], 60);
        driver.controller[1] = controllerRecord(c.masks[1], 0);
        process->run([&] {
            mul::Screens s = screens();
            mul::QueryScreens(&s);
            // Forgets the requests of the query, so the index and payload checks below concern the
            // layout change.
            driver.seen.clear();
            mul::ApplyScreenLayout(&s, true);
            const std::vector<Request> sent = driver.of(vslesc::VSLESC_CONTROLLER_SET_CONFIG);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].display, 0u);
            EXPECT_EQ(sent[0].index, 0u);
            // Two records of 76 bytes each, one after the other, in a single request.
            ASSERT_EQ(sent[0].payload.size(), 152u);
            Record r[2];
            std::memcpy(r, sent[0].payload.data(), sizeof r);
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(r[i].size, 76u);
                EXPECT_EQ(r[i].width, 1024u);  // A's current mode, not the controllers' 640 x 480
                EXPECT_EQ(r[i].height, 768u);
                EXPECT_EQ(r[i].displays, c.sentMasks[i]);
                // Tells the records apart: the first carries 1 and the second 0, in place of the
                // 77 that the controllers reported.
                EXPECT_EQ(r[i].expansion, i == 0 ? 1u : 0u);
            }
            EXPECT_EQ(r[0].refresh, 60u);  // in range: kept
            EXPECT_EQ(r[1].refresh, 75u);  // 0: A's current refresh
        });
        TearDown();
    }
}

TEST_F(MultiScreen, RefusedLayoutIsRetriedOnTheOtherIndexThenAt60Hz) {
    struct Case {
        // Used up one per request. The last row has four refusals and expects exactly four
        // requests, so the page gives up after that and does not go on trying.
        std::vector<int> answers;
        std::vector<uint32_t> indexes;
        std::vector<uint32_t> secondRefresh;
    };
    // With two refusals the requests go to index 0 and index 1 at 75 Hz, then to index 0 again at
    // 60 Hz, which is accepted and ends the series.
    const Case cases[] = {
        {{0}, {0}, {75}},
        {{kFail, 0}, {0, 1}, {75, 75}},
        {{kFail, kFail, 0}, {0, 1, 0}, {75, 75, 60}},
        {{kFail, kFail, kFail, kFail}, {0, 1, 0, 1}, {75, 75, 60, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.size());
        start(twoDisplays(true));
        driver.controller[0] = controllerRecord(0x1, 75);
        driver.controller[1] = controllerRecord(0x8, 75);
        // Must follow start, which replaces the driver and would empty the queue.
        driver.layoutAnswers = c.answers;
        process->run([&] {
            mul::Screens s = screens();
            mul::QueryScreens(&s);
            driver.seen.clear();
            mul::ApplyScreenLayout(&s, true);
            const std::vector<Request> sent = driver.of(vslesc::VSLESC_CONTROLLER_SET_CONFIG);
            // The count also shows that nothing is sent after a success: a further request would
            // get the empty queue's 0, yet it would still be recorded.
            ASSERT_EQ(sent.size(), c.indexes.size());
            for (size_t i = 0; i < sent.size(); ++i) {
                EXPECT_EQ(sent[i].index, c.indexes[i]) << i;
                Record r[2];
                std::memcpy(r, sent[i].payload.data(), sizeof r);
                EXPECT_EQ(r[1].refresh, c.secondRefresh[i]) << i;
            }
        });
        TearDown();
    }
}

// ---- pictures ----

TEST(MultiScreenPictures, LayoutAndChoice) {
    struct Place {
        RECT tab;
        int checkBottom;
        mul::PictureLayout want;
    };
    // Each picture is 166 wide, 332 for both, and a third of what the tab has left over is the
    // gap. For the first tab: left is 10 + 22 = 32, right is 32 + 166 + 22 = 220. For the third:
    // 402 - 332 = 70, gap 23, so 6 + 23 = 29 and 29 + 166 + 23 = 218. The top is 20 below the
    // check box.
    const Place places[] = {
        {{10, 30, 410, 300}, 50, {70, 32, 220}},    // gaps of (400 - 332) / 3 = 22
        {{0, 0, 332, 200}, 10, {30, 0, 166}},        // no room for gaps
        {{6, 0, 408, 200}, 0, {20, 29, 218}},        // 70 / 3 rounds down
    };
    for (const Place& p : places) {
        const mul::PictureLayout got = mul::LayoutPictures(p.tab, p.checkBottom);
        EXPECT_EQ(got.top, p.want.top);
        EXPECT_EQ(got.leftX, p.want.leftX);
        EXPECT_EQ(got.rightX, p.want.rightX);
    }
    struct Choice {
        int wish, restore;
        WORD picture;
    };
    // A wish for the large desktop gives 165 whatever the restore value is. Without the wish just
    // the exact value 1 gives 166, and 0 as well as 2 fall through to 167.
    const Choice choices[] = {{1, 0, 165}, {1, 1, 165}, {0, 1, 166}, {0, 0, 167}, {0, 2, 167}};
    for (const Choice& c : choices) EXPECT_EQ(mul::RightPicture(c.wish, c.restore), c.picture);
}

// ---- the library in the control panel ----

constexpr char kMultiScreenClsid[] = "{3F6C21A3-7D44-4E19-A2B7-51C09E3D7710}";

// Returns a pointer into the panel's own list of handlers, or null if the library is not among
// them. The tests later compare this address with the entries while they walk the list, so it must
// not be replaced by a copy.
const platform::shell::HandlerReport* multiScreenHandler(const platform::shell::DisplayPanel* panel) {
    for (const auto& h : platform::shell::DisplayPanelHandlers(panel))
        if (h.clsid == kMultiScreenClsid) return &h;
    return nullptr;
}

TEST_F(MultiScreen, OneDisplayGetsNoPage) {
    start(platform::DefaultMachineConfig());
    process->run([&] {
        HWND sheet = 0;
        platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel(kFirst, 0, &sheet);
        ASSERT_NE(panel, nullptr);
        const platform::shell::HandlerReport* h = multiScreenHandler(panel);
        ASSERT_NE(h, nullptr);
        // The library is still listed: it was loaded and asked, and turned the display down
        // itself.
        EXPECT_EQ(h->stage, platform::shell::HandlerStage::Declined);
        platform::shell::CloseDisplayPanel(panel);
    });
}

TEST_F(MultiScreen, PageAppliesTheLargeDesktopAndClosesTheSheet) {
    start(twoDisplays(true));
    driver.controller[0] = controllerRecord(0x1, 75);
    driver.controller[1] = controllerRecord(0x8, 75);
    process->run([&] {
        HWND sheet = 0;
        platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel(kFirst, 0, &sheet);
        ASSERT_NE(panel, nullptr);
        const platform::shell::HandlerReport* h = multiScreenHandler(panel);
        ASSERT_NE(h, nullptr);
        // The handler must have added its page before the page's position can be worked out below.
        ASSERT_EQ(h->stage, platform::shell::HandlerStage::Added);
        // Show the page: the other handlers' pages come first.
        int index = 0;
        for (const auto& other : platform::shell::DisplayPanelHandlers(panel)) {
            if (&other == h) break;
            // A handler may add several pages or none, so the page's position is the sum of the
            // pages added before it and not the handler's place in the list.
            index += other.pagesAdded;
        }
        // Selecting the page comes before asking for its window, so that the handle returned is
        // this page's and not that of the page shown before.
        SendMessageA(sheet, PSM_SETCURSEL, WPARAM(index), 0);
        HWND page = HWND(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        ASSERT_NE(page, 0u);
        // Two displays on the desktop: no large desktop at start.
        EXPECT_EQ(IsDlgButtonChecked(page, 1064), BST_UNCHECKED);
        // Applying without a change does nothing.
        platform::user::ClearDisplaySettingsCalls();
        // Opening the panel made the library query the driver, and those requests must not count
        // in the checks below.
        driver.seen.clear();
        SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDC_SHEET_APPLY, BN_CLICKED), 0);
        EXPECT_TRUE(platform::user::DisplaySettingsCalls().empty());
        // Checked twice: back where it started, nothing to do.
        SendMessageA(GetDlgItem(page, 1064), BM_CLICK, 0, 0);
        SendMessageA(GetDlgItem(page, 1064), BM_CLICK, 0, 0);
        // The two clicks cancel out, so this apply compares the wish with the layout in force and
        // not with the number of changes made.
        SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDC_SHEET_APPLY, BN_CLICKED), 0);
        EXPECT_TRUE(platform::user::DisplaySettingsCalls().empty());
        EXPECT_TRUE(driver.of(vslesc::VSLESC_CONTROLLER_SET_CONFIG).empty());

        // The third click leaves the box checked, which is the first real difference from the
        // layout at start.
        SendMessageA(GetDlgItem(page, 1064), BM_CLICK, 0, 0);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDC_SHEET_APPLY)));
        SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDC_SHEET_APPLY, BN_CLICKED), 0);
        // The same two calls as when ApplyScreenLayout is run directly with two attached displays,
        // so the page adds none of its own.
        expectCalls({
            {kSecond, 0x180020, 1024, 0, 0, 0, 0, 0, 0x10000001},
            {"", 0, 0, 0, 0, 0, 0, 0, 0},
        });
        EXPECT_EQ(driver.of(vslesc::VSLESC_CONTROLLER_SET_CONFIG).size(), 1u);
        // The page asks the sheet to close (Cancel) once it is done.
        MSG msg;
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        // True only after the waiting messages were handled: the request to close is not carried
        // out inside the apply itself.
        EXPECT_FALSE(platform::shell::DisplayPanelOpen(panel));
        // Still needed after the sheet has closed, because the panel was opened by the test and is
        // separate from its window.
        platform::shell::CloseDisplayPanel(panel);
    });
}

// The page's context help: topic 3 wherever asked, and only when its help
// file is in the Windows directory's Help folder.
TEST_F(MultiScreen, ContextHelpNeedsTheHelpFile) {
    const std::string helpFile = "C:\\WINDOWS\\Help\\hlxqmul.hlp";
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present);
        start(twoDisplays(true));
        // Worked out anew in each round and after start, since the path has to belong to the
        // machine that is running.
        const std::string host = platform::MapWindowsPath(helpFile);
        if (present) {
            // The Help folder may not exist on the host yet, and opening the file would not create
            // it.
            std::filesystem::create_directories(std::filesystem::path(host).parent_path());
            // The stream is a temporary and closes at the end of the statement, so the file is
            // complete before the page looks for it.
            std::ofstream(host) << "help";
        } else {
            // Makes sure that the round without the file does not find one left behind. A file
            // that is already absent is no error here.
            std::remove(host.c_str());
        }
        process->run([&] {
            HWND sheet = 0;
            platform::shell::DisplayPanel* panel = platform::shell::OpenDisplayPanel(kFirst, 0, &sheet);
            ASSERT_NE(panel, nullptr);
            const platform::shell::HandlerReport* h = multiScreenHandler(panel);
            ASSERT_NE(h, nullptr);
            int index = 0;
            for (const auto& other : platform::shell::DisplayPanelHandlers(panel)) {
                if (&other == h) break;
                index += other.pagesAdded;
            }
            SendMessageA(sheet, PSM_SETCURSEL, WPARAM(index), 0);
            HWND page = HWND(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            ASSERT_NE(page, 0u);
            // Clears the log after the panel was opened, so that the list below holds nothing but
            // the answer to the message sent next.
            platform::user::ClearUserLog();
            // Sent to the page with the page itself as the window asked about, not one of its
            // controls; topic 3 is expected for that as well.
            SendMessageA(page, WM_CONTEXTMENU, WPARAM(page), MAKELPARAM(40, 40));
            const std::vector<platform::user::HelpRequest> asked = platform::user::HelpRequests();
            if (!present) {
                // Without the file no help request may be made at all, not even one that then
                // fails.
                EXPECT_TRUE(asked.empty());
            } else {
                ASSERT_EQ(asked.size(), 1u);
                EXPECT_EQ(asked[0].window, page);
                EXPECT_EQ(asked[0].file, helpFile);
                EXPECT_EQ(asked[0].command, HELP_CONTEXTPOPUP);
                EXPECT_EQ(asked[0].data, 3u);
            }
            platform::shell::CloseDisplayPanel(panel);
        });
        // Outside the lambda, so the file is removed even if an ASSERT ended the lambda early.
        if (present) std::remove(host.c_str());
        TearDown();
    }
}

}  // namespace
