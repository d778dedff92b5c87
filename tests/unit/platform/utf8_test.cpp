// What counts as one UTF-8 character, for the system code page and the session bus alike.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace lmx::platform {
namespace {

TEST(Utf8Test, OnlyWholeShortestFormsOfCharactersAreDecoded) {
    struct Case {
        const char* name;
        std::string text;
        char32_t code;  // when length is not 0
        size_t length;  // 0: no character
    };
    const Case kCases[] = {
        {"ASCII", "A", U'A', 1},
        {"two bytes", "\xC3\xA9", U'\u00E9', 2},
        {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3},
        {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"the last character", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
        {"overlong slash", "\xC0\xAF", 0, 0},
        {"overlong in three bytes", "\xE0\x80\xAF", 0, 0},
        {"overlong in four bytes", "\xF0\x80\x80\xAF", 0, 0},
        {"a surrogate", "\xED\xA0\x80", 0, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"a lead byte never used", "\xF5\x80\x80\x80", 0, 0},
        {"a stray continuation byte", "\x80", 0, 0},
        {"cut short", "\xE2\x82", 0, 0},
        {"continuation missing", "\xE2\x41\xAC", 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Utf8Character character = decodeUtf8(c.text, 0);
        EXPECT_EQ(character.length, c.length);
        if (c.length != 0) {
            EXPECT_EQ(character.code, c.code);
        }
    }
    // A character further in is read where it stands, and ends where the text ends.
    EXPECT_EQ(decodeUtf8("a\xC3\xA9", 1).length, 2u);
    EXPECT_EQ(decodeUtf8("a\xC3", 1).length, 0u);
}

}  // namespace
}  // namespace lmx::platform
