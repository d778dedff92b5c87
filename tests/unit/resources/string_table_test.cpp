/*
 * Checks a table of translated texts looked up by language and id, and the choice of a language
 * from a locale name or from the environment. English is the reference: its ids are found by
 * scanning, and the other languages must answer each with the same printf conversions and the same
 * tabs and line breaks. Small parsers reduce a text to the one property compared, so wording is
 * free to differ. Other tests pin some texts byte for byte. The tests of userLanguage change the
 * process environment, so their fixture clears the locale variables first and restores them
 * afterwards.
 */
#include "string_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "web_site.h"

namespace lmx::resources {
namespace {

// The tests loop over this list, so a language added to the enumeration goes unchecked until it is
// added here as well.
constexpr Language kAllLanguages[] = {
    Language::English, Language::German,   Language::Spanish,
    Language::French,  Language::Italian,  Language::Swedish,
    Language::TraditionalChinese, Language::Japanese, Language::Korean,
    Language::SimplifiedChinese,
};

// Every id English has, found by scanning the whole 16-bit range of string resource ids, so
// that ids added later are checked as well.
std::vector<uint32_t> englishIds() {
    std::vector<uint32_t> ids;
    // The counter is 32 bits wide so that the loop can end: a 16-bit one would wrap from 0xFFFF to
    // 0 and never exceed the bound.
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        if (findString(Language::English, id) != nullptr) ids.push_back(id);
    }
    return ids;
}

// The printf conversions of a text, "%%" left out.
std::vector<std::string> conversions(const std::string& text) {
    // Conversions are kept in order, as written: "5%% of %s at %-5ld" gives {"%s", "%-5ld"}.
    std::vector<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        // Passes over flags, width, precision and length modifiers to the conversion letter: in
        // "%-5ld" end stops at index 4 and five characters are taken. With a '%' at the very end,
        // substr cuts the count to what is there and "%" itself is recorded.
        std::size_t end = i + 1;
        while (end < text.size() && std::string("-+ #0123456789.*hlLzjt").find(text[end]) != std::string::npos) ++end;
        found.push_back(text.substr(i, end + 1 - i));
        i = end;
    }
    return found;
}

// Per line of a text, the number of tabs it starts with.
std::vector<std::size_t> layout(const std::string& text) {
    // "\t\tA\n\n\tB" gives {2, 0, 1}: an empty line counts with 0 tabs, so the size of the result
    // is the number of lines. An empty text gives {0}, and a final line break adds a last 0.
    std::vector<std::size_t> tabs;
    std::size_t start = 0;
    while (true) {
        std::size_t n = 0;
        while (start + n < text.size() && text[start + n] == '\t') ++n;
        tabs.push_back(n);
        std::size_t next = text.find('\n', start);
        if (next == std::string::npos) return tabs;
        start = next + 1;
    }
}

bool isValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte such as 0x80 fits no pattern and gets 0, which the next line rejects.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // 0xC0 and 0xC1 could only start an overlong form of an ASCII character. The length test
        // must come before the loop below, which reads up to text[i + length - 1].
        if (length == 0 || (length == 2 && lead < 0xC2) || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox";

TEST(StringTable, EnglishHasTheKnownIdsAndNoOthersInTheirRange) {
    // The gap from 2005 to 2007 is part of the expectation; ids outside 2000 to 2019 may come and
    // go without failing this test.
    const std::vector<uint32_t> expected = {2000, 2001, 2002, 2003, 2004, 2008, 2009, 2010, 2011,
                                            2012, 2013, 2014, 2015, 2016, 2017, 2018, 2019};
    std::vector<uint32_t> inRange;
    for (uint32_t id : englishIds()) {
        if (id >= 2000 && id <= 2019) inRange.push_back(id);
    }
    EXPECT_EQ(inRange, expected);
}

TEST(StringTable, ExactEnglishTexts) {
    EXPECT_STREQ(findString(Language::English, 2004), "Lumiox(TM) Fatal Error");
    EXPECT_STREQ(findString(Language::English, 2000), "Attachment to a running Virtual Machine failed");
    EXPECT_STREQ(findString(Language::English, 2008),
                 "The Java Runtime Environment cannot be loaded from <%s>");
    EXPECT_STREQ(findString(Language::English, 2002),
                 "\t\tCannot load class %sJavaRunTime.\n\n\tThe Lumiox was installed at <%s> but the "
                 "support jar file is not there\n\t\tModify the registry key to reflect the new bridge "
                 "location\nThe key is HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\n\t\tor change "
                 "your CLASSPATH to include the new directory\n\n\t\tPlease consult the documentation "
                 "for more information");
    EXPECT_STREQ(findString(Language::English, 2003),
                 "\t\tCannot load class %sJavaRunTime.\n\n\tThe Bridge was installed at <%s> but the "
                 "class is not there\n\t\tModify the registry key to reflect the new bridge "
                 "location\nThe key is HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\n\t\tor change "
                 "your CLASSPATH to include the new directory\n\n\t\tPlease consult the documentation "
                 "for more information");
}

// The tray's texts, with the build's web site settings put in.
TEST(StringTable, ExactEnglishTrayTexts) {
    struct Case {
        uint32_t id;
        std::string text;
    };
    const Case kCases[] = {
        {2010, "Open &Console"},
        {2011, "Hide &Console"},
        {2012, "&About Java Technology"},
        {2013, "Exit"},
        {2014, "Quorvane"},
        {2015, "&Hide Icon"},
        {2016, "Quorvane"},
        {2017, std::string("Visit us for more information at:\r\n") + kWebSiteAddress},
        {2018, "&Open Control Panel"},
        {2019, std::string("&Go to ") + kWebSiteName},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        const char* text = findString(Language::English, c.id);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text, c.text);
    }
}

// The build's settings as GetWebSiteAddress and the menu use them: an address the browser
// launcher accepts and its callers' 260 characters hold, and neither with anything a printf
// format or a menu's mnemonics would read.
TEST(StringTable, WebSiteSettingsAreUsable) {
    const std::string address = kWebSiteAddress;
    EXPECT_TRUE(address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0) << address;
    EXPECT_EQ(address.find('%'), std::string::npos) << address;
    EXPECT_LE(address.size(), 259u);
    const std::string name = kWebSiteName;
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_of("%&"), std::string::npos) << name;
}

// Every language: the product name stays, the balloon ends with the address on a line of its
// own and fits the balloon's 255 characters whole, and the "Go to" item names the site.
TEST(StringTable, EveryLanguageCarriesTheWebSiteAndTheProductName) {
    const std::string addressLine = std::string("\r\n") + kWebSiteAddress;
    for (Language language : kAllLanguages) {
        SCOPED_TRACE("language " + std::to_string(static_cast<int>(language)));
        EXPECT_STREQ(findString(language, 2014), "Quorvane");
        EXPECT_STREQ(findString(language, 2016), "Quorvane");
        const std::string balloon = findString(language, 2017);
        // Stops here if the text is too short: the unsigned difference below would wrap to a huge
        // position and substr would throw.
        ASSERT_GT(balloon.size(), addressLine.size()) << balloon;
        EXPECT_EQ(balloon.substr(balloon.size() - addressLine.size()), addressLine) << balloon;
        // find gives the first '\r', so equality means that no carriage return comes before the
        // one in front of the address.
        EXPECT_EQ(balloon.find('\r'), balloon.size() - addressLine.size()) << "one line break only: " << balloon;
        // size() counts UTF-8 bytes, and a text never has more UTF-16 units than UTF-8 bytes, so
        // this bound holds for wide characters too, if more strictly than needed for non-ASCII
        // text.
        EXPECT_LE(balloon.size(), 255u) << balloon;
        EXPECT_NE(std::string(findString(language, 2019)).find(kWebSiteName), std::string::npos);
    }
}

// The mnemonic of a menu text: the letter after its one single '&' ("&&" is a literal
// ampersand), lower-cased; '\0' when there is none or more than one, or it marks no ASCII
// letter or digit (one that some keyboard could not type).
char mnemonic(const std::string& text) {
    char found = '\0';
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (i + 1 < text.size() && text[i + 1] == '&') {
            ++i;
            continue;
        }
        ++count;
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const bool alphanumeric = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                                  (next >= '0' && next <= '9');
        // Setting bit 0x20 turns 'C' (0x43) into 'c' (0x63) and leaves digits, 0x30 to 0x39, as
        // they are, since they have it already.
        found = alphanumeric ? static_cast<char>(next | 0x20) : '\0';
    }
    // "Open &Console" gives 'c', "Exit" has no '&' and gives '\0', and so does a text with two
    // marks, whatever letters they stand before.
    return count == 1 ? found : '\0';
}

TEST(StringTable, TrayMenuItemsHaveOneMnemonicEachAndNoTwoAlike) {
    // The two menus the tray can show: with "Open Console" or with "Hide Console" as item 5.
    const std::vector<uint32_t> kMenus[] = {{2012, 2019, 2018, 2010, 2015}, {2012, 2019, 2018, 2011, 2015}};
    for (Language language : kAllLanguages) {
        for (const std::vector<uint32_t>& menu : kMenus) {
            // Letters are compared within one menu only, so 2010 and 2011, which never appear
            // together, may share one. The English menus both collect a, g, o, c, h.
            std::string seen;
            for (uint32_t id : menu) {
                SCOPED_TRACE("language " + std::to_string(static_cast<int>(language)) + ", id " + std::to_string(id));
                const std::string text = findString(language, id);
                const char letter = mnemonic(text);
                ASSERT_NE(letter, '\0') << text;
                EXPECT_EQ(seen.find(letter), std::string::npos) << "'" << letter << "' twice, in " << text;
                seen += letter;
            }
        }
    }
}

// Non-ASCII texts survive generation byte for byte.
TEST(StringTable, ExactTranslatedTexts) {
    // A u8 literal is UTF-8 whatever the compiler's execution character set. It is made of char
    // only up to C++17; from C++20 on its type is char8_t and these comparisons would not compile.
    EXPECT_STREQ(findString(Language::Japanese, 2004), u8"Lumiox(TM) 致命的なエラー");
    EXPECT_STREQ(findString(Language::German, 2009), "Das Java Runtime Environment kann nicht geladen werden");
    const std::string german = findString(Language::German, 2002);
    EXPECT_NE(german.find(u8"\t\tÄndern Sie den Registrierungsschlüssel"), std::string::npos) << german;
    EXPECT_STREQ(findString(Language::TraditionalChinese, 2009), u8"無法載入 Java Runtime Environment");
    EXPECT_STREQ(findString(Language::SimplifiedChinese, 2009), u8"无法加载 Java Runtime Environment");
    EXPECT_STREQ(findString(Language::German, 2010), u8"&Konsole öffnen");
    EXPECT_STREQ(findString(Language::Japanese, 2012), u8"Java テクノロジについて(&A)");
    EXPECT_EQ(findString(Language::Korean, 2019), std::string(kWebSiteName) + u8"(으)로 이동(&G)");
}

TEST(StringTable, EveryLanguageHasEveryIdWithTheEnglishConversionsAndLayout) {
    const std::vector<uint32_t> ids = englishIds();
    ASSERT_FALSE(ids.empty());
    for (Language language : kAllLanguages) {
        for (uint32_t id : ids) {
            SCOPED_TRACE("language " + std::to_string(static_cast<int>(language)) + ", id " + std::to_string(id));
            const std::string english = findString(Language::English, id);
            const char* text = findString(language, id);
            ASSERT_NE(text, nullptr);
            EXPECT_NE(text[0], '\0');
            EXPECT_TRUE(isValidUtf8(text));
            // Order counts as well as kind: printf takes its arguments in the order they are
            // passed, so a translation that swapped "%s" and "%d" would read the wrong ones.
            EXPECT_EQ(conversions(text), conversions(english));
            EXPECT_EQ(layout(text), layout(english));
            if (english.find(kKey) != std::string::npos) {
                EXPECT_NE(std::string(text).find(kKey), std::string::npos);
            }
        }
    }
}

// Each language answers with its own texts: none silently serves another's table.
TEST(StringTable, LanguagesHaveTheirOwnTexts) {
    // Only ids whose texts have to differ can serve here; 2014, for one, is the same product name
    // in each language.
    for (uint32_t id : {2000u, 2004u}) {
        for (Language a : kAllLanguages) {
            for (Language b : kAllLanguages) {
                if (a == b) continue;
                EXPECT_STRNE(findString(a, id), findString(b, id))
                    << "id " << id << ", languages " << static_cast<int>(a) << " and " << static_cast<int>(b);
            }
        }
    }
}

TEST(StringTable, UnknownIdsAreNullInEveryLanguage) {
    for (Language language : kAllLanguages) {
        // Covers the id just below the range, the gap inside it, and 0x10000 + 2000, which would
        // find the text of 2000 if the id were cut to 16 bits.
        for (uint32_t id : {0u, 1999u, 2005u, 2006u, 2007u, 0xFFFFu, 0x10000u + 2000u, 0xFFFFFFFFu}) {
            EXPECT_EQ(findString(language, id), nullptr) << "id " << id;
        }
    }
}

TEST(StringTable, ANonLanguageFallsBackToEnglish) {
    const auto bogus = static_cast<Language>(42);
    EXPECT_STREQ(findString(bogus, 2004), findString(Language::English, 2004));
    EXPECT_EQ(findString(bogus, 2005), nullptr);
}

struct LocaleCase {
    const char* name;
    Language language;
};

TEST(LanguageFromLocaleName, Table) {
    // Case is ignored, '-' separates as well as '_', and what follows '.' or '@' plays no part.
    // The language code must match whole, so "deu" is not German. For Chinese a script outranks
    // the region: zh_HK is Traditional but zh_Hans_HK Simplified, and with neither script nor
    // region it is Simplified.
    const LocaleCase cases[] = {
        {nullptr, Language::English},
        {"", Language::English},
        {"C", Language::English},
        {"POSIX", Language::English},
        {"C.UTF-8", Language::English},
        {"en", Language::English},
        {"en_US.UTF-8", Language::English},
        {"de", Language::German},
        {"de_DE.UTF-8", Language::German},
        {"de_AT@euro", Language::German},
        {"DE_de", Language::German},
        {"de-CH", Language::German},
        {"es", Language::Spanish},
        {"es_MX.ISO-8859-1", Language::Spanish},
        {"fr", Language::French},
        {"fr_CA", Language::French},
        {"it", Language::Italian},
        {"it_IT.UTF-8", Language::Italian},
        {"sv", Language::Swedish},
        {"sv_SE", Language::Swedish},
        {"sv_FI.UTF-8", Language::Swedish},
        {"ja", Language::Japanese},
        {"ja_JP.eucJP", Language::Japanese},
        {"ko", Language::Korean},
        {"ko_KR.UTF-8", Language::Korean},
        {"zh_TW", Language::TraditionalChinese},
        {"zh_TW.Big5", Language::TraditionalChinese},
        {"zh_HK.UTF-8", Language::TraditionalChinese},
        {"zh_MO", Language::TraditionalChinese},
        {"zh_Hant", Language::TraditionalChinese},
        {"zh_Hant_TW.UTF-8", Language::TraditionalChinese},
        {"zh-Hant-HK", Language::TraditionalChinese},
        {"zh_tw", Language::TraditionalChinese},
        {"zh_Hans_HK", Language::SimplifiedChinese},
        {"zh_CN", Language::SimplifiedChinese},
        {"zh_CN.GB18030", Language::SimplifiedChinese},
        {"zh_SG", Language::SimplifiedChinese},
        {"zh", Language::SimplifiedChinese},
        {"zh.UTF-8", Language::SimplifiedChinese},
        {"zh_Hans", Language::SimplifiedChinese},
        // Languages without texts, and names that only start like a known one.
        {"pt_BR.UTF-8", Language::English},
        {"nl_NL", Language::English},
        {"deu", Language::English},
        {"d", Language::English},
        {"de1", Language::English},
        {"dex_DE", Language::English},
        {"zhx_TW", Language::English},
        {"_DE", Language::English},
        {"German", Language::English},
    };
    for (const LocaleCase& c : cases) {
        EXPECT_EQ(languageFromLocaleName(c.name), c.language) << (c.name ? c.name : "(null)");
    }
}

// Sets or removes the locale variables for one test and puts the old values back after it.
class UserLanguage : public ::testing::Test {
protected:
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // An optional tells a variable that was unset from one that was set but empty. The
            // value is copied before set() runs, because the pointer from getenv need not survive
            // a change to the environment.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            set(name, nullptr);
        }
    }
    void TearDown() override {
        // saved_ holds its values in the order of kVariables; an empty optional removes the
        // variable again instead of setting it to an empty text.
        for (std::size_t i = 0; i < saved_.size(); ++i) set(kVariables[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }

    // A null value removes the variable. (On Windows an empty one does as well.)
    static void set(const char* name, const char* value) {
#ifdef _WIN32
        _putenv_s(name, value ? value : "");
#else
        if (value) {
            // The 1 lets setenv replace an existing value; with 0 it would keep the old one and
            // still report success.
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
#endif
    }

private:
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(UserLanguage, NoVariablesMeanEnglish) {
    EXPECT_EQ(userLanguage(), Language::English);
}

TEST_F(UserLanguage, LangAlone) {
    set("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(userLanguage(), Language::Japanese);
}

TEST_F(UserLanguage, LcAllComesFirstThenLcMessages) {
    set("LANG", "fr_FR.UTF-8");
    set("LC_MESSAGES", "sv_SE.UTF-8");
    // LC_ALL is added while the other two stay set, so each step shows one variable outranking
    // those below it. The second call must see the change, so userLanguage may not keep its first
    // answer.
    EXPECT_EQ(userLanguage(), Language::Swedish);
    set("LC_ALL", "zh_TW.UTF-8");
    EXPECT_EQ(userLanguage(), Language::TraditionalChinese);
}

TEST_F(UserLanguage, EmptyVariablesAreSkipped) {
    set("LC_ALL", "");
    set("LC_MESSAGES", "");
    set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(userLanguage(), Language::German);
}

// A set variable decides even when its language has no texts; it does not defer to the next.
TEST_F(UserLanguage, TheFirstSetVariableDecides) {
    set("LC_ALL", "C");
    set("LANG", "ko_KR.UTF-8");
    EXPECT_EQ(userLanguage(), Language::English);
}

}  // namespace
}  // namespace lmx::resources
