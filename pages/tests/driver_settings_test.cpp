// Keeping the display driver's settings: every setting the miniport hands
// out lands in its key as REG_BINARY, and a reply that claims more than its
// fields hold is skipped, not read past.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "include/kvl_escape.h"
#include "include/vsl_escape.h"
#include "pages/common/driver_settings.h"
#include "platform/core/win32.h"
#include "platform/testing/test_machine.h"
#include "platform/user/escape.h"

namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\NORVELCO\\SETTINGSTEST";

// The claimed length is separate from the data so that a reply can lie: TooLong carries 1024 bytes
// and claims 5000.
struct Setting {
    std::string name;   // copied without its terminator when `unterminated`
    std::vector<uint8_t> data;
    uint32_t length;    // as the reply claims it
    bool unterminated;
};

// Answers the settings key and then each setting in turn; then refuses.
struct SettingsDriver : platform::EscapeService {
    std::string key = kSettingsKey;
    // Returned for the path request after the name has been filled in, so a test can combine a
    // usable name with a refusal.
    int keyAnswer = 0;
    std::vector<Setting> settings;
    // Counts the settings handed out. The tests read it to see how far the caller went, and reset
    // it when they reuse the driver.
    size_t next = 0;
    int escape(uint32_t, HDC, int code, int inputSize, const void* input, int outputSize, void* output) override {
        if (code != kEscPrivate || inputSize < int(sizeof(EscapeHeader))) return -1;
        // Both requests are answered in the same record type, so one exact size check covers them
        // and protects the writes below.
        if (outputSize != int(sizeof(vslesc::SettingRecord))) return 6;
        EscapeHeader h;
        // Copied rather than cast, because the input is plain bytes with no promise of alignment
        // for the header.
        std::memcpy(&h, input, sizeof h);
        auto* reply = static_cast<vslesc::SettingRecord*>(output);
        if (h.function == vslesc::VSLESC_ADAPTER_GET_REGISTRY_PATH) {
            std::snprintf(reply->name, sizeof reply->name, "%s", key.c_str());
            return keyAnswer;
        }
        // Once the list is used up the answer is nonzero, which is the caller's sign to stop
        // asking.
        if (h.function != vslesc::VSLESC_ADAPTER_GET_NEXT_SETTING || next == settings.size()) return 7;
        const Setting& s = settings[next++];
        // Fills the name to its last byte, leaving no zero for a reader to stop at.
        if (s.unterminated) {
            std::memset(reply->name, 'n', sizeof reply->name);
        } else {
            std::snprintf(reply->name, sizeof reply->name, "%s", s.name.c_str());
        }
        reply->length = s.length;
        // The copy is bounded by the field and does not touch the claimed length, so a false claim
        // reaches the caller unchanged. An empty vector is passed over because its data pointer
        // may be null.
        if (!s.data.empty()) std::memcpy(reply->data, s.data.data(), std::min(s.data.size(), sizeof reply->data));
        return 0;
    }
};

TEST(DriverSettings, EachSettingLandsAndBadRepliesAreSkipped) {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    SettingsDriver driver;
    // The two bad replies stand between good ones, so Full and Empty land only if a bad reply is
    // skipped and does not end the loop. Full shows that a claim of 1024 bytes is still accepted,
    // and Empty that a length of 0 makes a value and not a gap.
    driver.settings = {
        {"First", {1, 2, 3}, 3, false},
        {"TooLong", std::vector<uint8_t>(1024, 0xAA), 5000, false},
        {"", {9}, 1, true},
        {"Full", std::vector<uint8_t>(1024, 0x5A), 1024, false},
        {"Empty", {}, 0, false},
    };
    platform::SetEscapeService(0, &driver);
    process.run([&] {
        EXPECT_TRUE(pages::PersistDriverSettings("\\\\.\\DISPLAY1"));
        // Every reply was asked for, up to the refusal.
        EXPECT_EQ(driver.next, driver.settings.size());
        HKEY key = 0;
        // An ASSERT inside this lambda leaves only the lambda, so the driver is still withdrawn at
        // the end of the test.
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        struct Want {
            const char* name;
            LONG result;
            DWORD size;
            uint8_t first;
        };
        const Want wants[] = {
            {"First", ERROR_SUCCESS, 3, 1},
            {"TooLong", ERROR_FILE_NOT_FOUND, 0, 0},
            {"Full", ERROR_SUCCESS, 1024, 0x5A},
            {"Empty", ERROR_SUCCESS, 0, 0},
        };
        for (const Want& w : wants) {
            SCOPED_TRACE(w.name);
            // Twice the largest good value, so a value stored too long shows up as a wrong size
            // and not as a failed query.
            uint8_t data[2048] = {};
            DWORD size = sizeof data, type = 0;
            EXPECT_EQ(RegQueryValueExA(key, w.name, nullptr, &type, data, &size), w.result);
            if (w.result != ERROR_SUCCESS) continue;
            EXPECT_EQ(type, DWORD(REG_BINARY));
            EXPECT_EQ(size, w.size);
            if (size) {
                EXPECT_EQ(data[0], w.first);
            }
        }
        // The unterminated name wrote nothing: only the three good values are there.
        char name[300];
        DWORD count = 0;
        // RegEnumValueA overwrites length with the length of the name it found, so it is set back
        // to the buffer size before each call. Otherwise a longer name after a short one would end
        // the count early.
        for (DWORD length = sizeof name; RegEnumValueA(key, count, name, &length, nullptr, nullptr, nullptr, nullptr) ==
                                         ERROR_SUCCESS;
             length = sizeof name)
            ++count;
        EXPECT_EQ(count, 3u);
        RegCloseKey(key);
    });
    // The service was registered by address, so it is withdrawn before the local driver goes out
    // of scope.
    platform::SetEscapeService(0, nullptr);
}

// Two ways to have no key: a successful answer with an empty name, and a refusal (7) that still
// fills in a usable name. The second shows that the answer is checked and not just the text.
TEST(DriverSettings, NoKeyNoSettings) {
    platform::testing::TestMachine machine;
    platform::testing::TestProcess process;
    SettingsDriver driver;
    driver.settings = {{"First", {1}, 1, false}};
    struct Case {
        const char* key;
        int answer;
    };
    for (const Case& c : {Case{"", 0}, Case{kSettingsKey, 7}}) {
        SCOPED_TRACE(c.answer);
        driver.key = c.key;
        driver.keyAnswer = c.answer;
        // The driver is shared by both cases, so its count starts again for each.
        driver.next = 0;
        platform::SetEscapeService(0, &driver);
        process.run([&] {
            EXPECT_FALSE(pages::PersistDriverSettings("\\\\.\\DISPLAY1"));
            EXPECT_EQ(driver.next, 0u);  // no setting asked for
        });
        platform::SetEscapeService(0, nullptr);
    }
}

}  // namespace
