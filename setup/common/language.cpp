/*
 * Turns the user's locale abbreviation into an index in the shared language table, the index into
 * a three-letter suffix and the suffix into a loaded library, with group 0 or "enu" standing in
 * when a step finds nothing.
 */
#include "setup/common/language.h"

#include "pages/common/language_groups.h"

#include <cctype>
#include <cstring>
#include <string>

namespace setup {

int UserLanguageGroup() {
    char code[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, code, sizeof code) <= 0 || !code[0]) return 0;
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < kLanguageGroupCount; ++i)
        if (std::strstr(pages::kLanguageGroups[i], code)) return i;
    return 0;
}

void LanguageGroupCode(int group, char code[4]) {
    const char* text = pages::kLanguageGroups[group >= 0 && group < kLanguageGroupCount ? group : 0];
    // Takes three letters without their terminator, so each list must begin with a three-letter
    // code.
    std::memcpy(code, text, 3);
    code[3] = 0;
}

HMODULE LoadToolLanguageLibrary(const char* base) {
    char code[4];
    LanguageGroupCode(UserLanguageGroup(), code);
    const std::string name = std::string(base) + ".";
    if (HMODULE m = LoadLibraryA((name + code).c_str())) return m;
    return LoadLibraryA((name + "enu").c_str());
}

}  // namespace setup
