// The texts and icon images that the session-bus shell puts on the bus.
#include <gtest/gtest.h>

#include <string>

#include "icon_resource.h"
#include "platform/desktop/bus_text.h"

namespace lmx::desktop::bus {
namespace {

TEST(BusTextTest, TextsAreValidUtf8AndACutNeverSplitsACharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // A character cut off at the end is dropped without a trace, but broken bytes elsewhere each
    // become one question mark. The encoded surrogate has three such bytes and so gives three
    // marks before the x.
    const Case cases[] = {
        {"plain", "Quorvane", "Quorvane"},
        {"whole characters", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"two-byte character cut", "Men\xC3", "Men"},
        {"three-byte character cut after two", "ab\xE2\x82", "ab"},
        {"four-byte character cut after three", "ab\xF0\x9F\x98", "ab"},
        {"a stray continuation byte", "a\x80z", "a?z"},
        {"an incomplete character inside", "a\xC3z", "a?z"},
        {"an overlong form", "\xC0\xAF", "??"},
        {"an encoded surrogate", "\xED\xA0\x80x", "???x"},
        {"Latin-1, not UTF-8", "caf\xE9!", "caf?!"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(busText(c.text), c.expected);
    }
}

TEST(BusTextTest, MnemonicsBecomeUnderscores) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // An underscore is the mark of the output, so one already in the text is doubled, and a
    // doubled ampersand becomes a plain one. "snake_case &file" shows both: "snake__case _file".
    const Case cases[] = {
        {"&About Java Technology", "_About Java Technology"},
        {"Open &Console", "Open _Console"},
        {"Save && Quit", "Save & Quit"},
        {"snake_case &file", "snake__case _file"},
        {"trailing &", "trailing _"},
        {"no marks", "no marks"},
    };
    for (const Case& c : cases) EXPECT_EQ(menuLabel(c.text), c.expected) << c.text;
}

TEST(BusTextTest, NotificationBodiesHaveLineFeedsAndEscapedMarkup) {
    const std::string text = "Visit <us> & \"them\":\r\nhttps://a.example/?x='1'\rend";
    // A carriage return with its line feed becomes one line feed, and so does the lone carriage
    // return before "end".
    EXPECT_EQ(notificationBody(text, false), "Visit <us> & \"them\":\nhttps://a.example/?x='1'\nend");
    // With markup the ampersand of the text is escaped once, and those that the escaping itself
    // brings in are left alone.
    EXPECT_EQ(notificationBody(text, true),
              "Visit &lt;us&gt; &amp; &quot;them&quot;:\nhttps://a.example/?x=&apos;1&apos;\nend");
}

TEST(BusTextTest, TheProductIconGivesItsFour32BitImagesTopRowFirst) {
    const resources::IconFile file = resources::iconFile(resources::kProductIconId);
    const std::vector<Pixmap> pixmaps = iconPixmaps(file.data, file.size);
    // The count is asserted first, because the loop below would pass without checking anything on
    // an empty list.
    ASSERT_EQ(pixmaps.size(), 4u);
    for (const Pixmap& pixmap : pixmaps) {
        SCOPED_TRACE(pixmap.width);
        EXPECT_EQ(pixmap.width, pixmap.height);
        ASSERT_EQ(pixmap.argb.size(), static_cast<size_t>(pixmap.width * pixmap.height * 4));
        // Corners of the rounded square are transparent, its middle is opaque.
        EXPECT_EQ(pixmap.argb[0], 0);
        // Index of the middle pixel's alpha byte, four bytes to a pixel: a 16 by 16 image gives (8
        // * 16 + 8) * 4 = 544.
        const size_t middle = (static_cast<size_t>(pixmap.height / 2) * pixmap.width + pixmap.width / 2) * 4;
        EXPECT_EQ(pixmap.argb[middle], 0xFF);
    }
}

TEST(BusTextTest, AMalformedIconFileGivesWhatItCanAndNeverReadsPastItsEnd) {
    const resources::IconFile file = resources::iconFile(resources::kProductIconId);
    const std::vector<unsigned char> whole(file.data, file.data + file.size);
    EXPECT_TRUE(iconPixmaps(nullptr, 0).empty());
    // Five bytes are less than the six-byte header of an icon file. Of the sizes below, 6 is the
    // header alone and 22 the header with one directory entry of 16 bytes.
    EXPECT_TRUE(iconPixmaps(whole.data(), 5).empty());
    // Cut anywhere, the file gives only images that lie wholly inside what is left.
    for (size_t size : {size_t{6}, size_t{22}, file.size / 2, file.size - 1}) {
        SCOPED_TRACE(size);
        // Copied into a vector of just this size, so that a read past the cut leaves the
        // allocation, where a memory checker can notice it.
        const std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        for (const Pixmap& pixmap : iconPixmaps(cut.data(), cut.size()))
            EXPECT_EQ(pixmap.argb.size(), static_cast<size_t>(pixmap.width * pixmap.height * 4));
    }
}

}  // namespace
}  // namespace lmx::desktop::bus
