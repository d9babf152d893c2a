// The language groups the package's language libraries follow: the user's
// language code picks a group, and the group's first code names the
// library (hlxqadj.enu, kvrimxgl.deu, ...). The pages and the setup tools
// share them.
#pragma once

namespace pages {

constexpr int kLanguageGroupCount = 14;
// The codes each group answers to, in the order the groups are searched.
extern const char* const kLanguageGroups[kLanguageGroupCount];
// The language library suffix ("enu", "sch", ...) for a three-letter code in
// any case: the first three characters of the first group whose text holds
// the code; group 0 when none does.
void LanguageSuffix(const char* code, char suffix[4]);

}  // namespace pages
