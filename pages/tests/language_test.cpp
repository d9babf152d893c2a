// The choice of a page library's language library.
#include <gtest/gtest.h>

#include <cstring>

#include "pages/common/framework.h"
#include "platform/testing/test_machine.h"

namespace {

TEST(LanguageSuffix, FirstGroupHoldingTheCode) {
    struct Case {
        const char* code;
        const char* suffix;
    };
    const Case cases[] = {
        {"eng", "enu"}, {"ENU", "enu"}, {"chs", "sch"}, {"CHT", "tch"}, {"deu", "deu"}, {"dea", "deu"},
        {"esv", "esp"}, {"kor", "kor"}, {"xyz", "enu"}, {"", "enu"},
        // Any substring of a group counts, as the groups' text is searched.
        {"h", "esp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        char suffix[4];
        pages::LanguageSuffix(c.code, suffix);
        EXPECT_STREQ(suffix, c.suffix);
    }
}

// The test build has two language libraries for the base "hlxqtst":
// "hlxqtst.enu" and "hlxqtst.sch".
TEST(LoadLanguageLibrary, UserLanguageThenEnglish) {
    struct Case {
        const char* language;
        const char* loaded;  // the library's own answer; null when none loads
        const char* base;
    };
    const Case cases[] = {
        {"CHS", "sch", "hlxqtst"},
        {"ENG", "enu", "hlxqtst"},
        {"XYZ", "enu", "hlxqtst"},
        // No German library: the English one serves.
        {"DEU", "enu", "hlxqtst"},
        {"ENU", nullptr, "hlxqnone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        platform::MachineConfig config = platform::DefaultMachineConfig();
        config.language = c.language;
        platform::testing::TestMachine machine(config);
        platform::testing::TestProcess process;
        process.run([&] {
            HMODULE module = pages::LoadLanguageLibraryOf(c.base);
            if (!c.loaded) {
                EXPECT_EQ(module, 0u);
                return;
            }
            ASSERT_NE(module, 0u);
            auto which = reinterpret_cast<const char* (*)()>(GetProcAddress(module, "LanguageOfLibrary"));
            ASSERT_NE(which, nullptr);
            EXPECT_STREQ(which(), c.loaded);
            FreeLibrary(module);
        });
    }
}

}  // namespace
