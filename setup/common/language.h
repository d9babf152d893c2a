// The setup tools' language groups: the user's language abbreviation picks
// a group, whose first code names the language library (".enu", ".deu", ...)
// and whose texts the uninstaller shows.
#pragma once

#include "pages/common/language_groups.h"

#include "platform/core/win32.h"

namespace setup {

constexpr int kLanguageGroupCount = pages::kLanguageGroupCount;

// The group of the user default locale's LOCALE_SABBREVLANGNAME, lower-cased
// and looked up as a substring of each group's list in order; 0 when none.
int UserLanguageGroup();
// The group's first code, three letters ("enu", "deu", ...).
void LanguageGroupCode(int group, char code[4]);
// Loads "<base>.<code>" of the user's group, else "<base>.enu"; 0 when neither loads.
HMODULE LoadToolLanguageLibrary(const char* base);

}  // namespace setup
