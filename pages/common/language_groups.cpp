/*
 * Turns a language code into a library suffix by searching the group texts in order for the
 * lower-cased code as a substring.
 */
#include "pages/common/language_groups.h"

#include <cctype>
#include <cstring>

namespace pages {

const char* const kLanguageGroups[kLanguageGroupCount] = {
    "enu eng ena enc enz eni",
    "deu des dea dec del",
    "fra frb frc frs frl",
    "esp esm esn ess esb esl eso esc esd esf ese esh esi esa esz esr esu esy esv",
    "ita its",
    "jpn",
    "nld nlb",
    "sve svf",
    "dan",
    "fin",
    "nor",
    "sch chs",
    "tch cht",
    "kor",
};

void LanguageSuffix(const char* code, char suffix[4]) {
    char lower[8] = {};
    for (int i = 0; code && code[i] && i < 7; ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(code[i])));
    const char* group = kLanguageGroups[0];
    for (const char* text : kLanguageGroups) {
        // "DES" becomes "des", is found in the second text and gives "deu"; a null or empty code
        // stops at the first text, since strstr finds an empty string anywhere.
        if (std::strstr(text, lower)) {
            group = text;
            break;
        }
    }
    std::memcpy(suffix, group, 3);
    suffix[3] = 0;
}

}  // namespace pages
