// The library's own localised strings, as compiled from resources/strings/*.txt by
// resources/gen_strings.py. The same texts go into lmxcore.dll as Win32 string resources; this
// table serves the Linux build and the in-memory test platform.
#pragma once

#include <cstdint>

namespace lmx::resources {

// The languages of the table, in this order (the generator maps each to its file).
enum class Language {
    English,
    German,
    Spanish,
    French,
    Italian,
    Swedish,
    TraditionalChinese,
    Japanese,
    Korean,
    SimplifiedChinese,
};

// The UTF-8 text of the string id in that language. Falls back to English when the language
// lacks the id (or is no Language at all); null when English lacks it too. The text lives as
// long as the program.
const char* findString(Language language, uint32_t id);

// The language of a POSIX locale name, language[_territory][.codeset][@modifier], as found in
// LC_ALL, LC_MESSAGES or LANG: "de_DE.UTF-8" and "de" are German, "sv_SE" Swedish and so on.
// Chinese is Traditional for the territories TW, HK and MO and for the script Hant
// ("zh_Hant_TW"), Simplified otherwise ("zh_CN", "zh_SG", "zh"). Case does not matter and '-'
// may stand for '_'. Null, "", "C", "POSIX" and any language without texts give English.
Language languageFromLocaleName(const char* name);

// The user's language: that of the first of LC_ALL, LC_MESSAGES and LANG that is set and not
// empty; English when none is.
Language userLanguage();

}  // namespace lmx::resources
