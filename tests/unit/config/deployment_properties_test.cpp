/*
 * Checks how properties text is split into lines and how the escapes in a value are undone.
 * TextModeLineReader takes a read function and a source pointer, so made-up sources can hand it
 * bytes in awkward portions, fail partway or pose as a file larger than the limit, while recording
 * how far it read. One test gives it a file opened through the platform layer instead.
 * UnescapeValue is tested apart from the reader, on a string it changes in place.
 */
#include "config/deployment_properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

// Bytes in memory, handed out a few at a time as a slow file or pipe would, so that line ends
// fall across reads. After `failAfter` bytes a read fails instead of giving more.
struct ChunkedSource {
    std::string data;
    size_t chunk;
    // The default never wins the min() in read(), so a source fails only when a test sets this.
    size_t failAfter = std::string::npos;
    size_t position = 0;
    // Counts each read made once the bytes are used up, whether it reports the end or a failure.
    int readsAfterEnd = 0;

    static int64_t read(void* source, char* buffer, uint32_t size) {
        auto& self = *static_cast<ChunkedSource*>(source);
        size_t limit = std::min(self.data.size(), self.failAfter);
        if (self.position == limit) {
            ++self.readsAfterEnd;
            // Stopping at the data's own size is a plain end, 0; stopping earlier, because of
            // failAfter, is a failure, -1.
            return limit == self.data.size() ? 0 : -1;
        }
        // With a chunk of 3 and 5 bytes to give, the reads return 3 and then 2.
        size_t count = std::min({self.chunk, static_cast<size_t>(size), limit - self.position});
        std::memcpy(buffer, self.data.data() + self.position, count);
        self.position += count;
        return static_cast<int64_t>(count);
    }
};

// Collects lines until next() returns false. Each view is copied into a string before the next
// call, so the result does not depend on what the view points at.
std::vector<std::string> readLines(ChunkedSource& source) {
    TextModeLineReader reader(&ChunkedSource::read, &source);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line)) lines.emplace_back(line);
    // The end stays the end.
    EXPECT_FALSE(reader.next(line));
    // A next() that returns false must also clear the view, not leave it on an earlier line.
    EXPECT_TRUE(line.empty());
    return lines;
}

// A chunk of 1 splits every "\r\n" across two reads; 8192 is more than the longest case in the
// table below, 4098 bytes, so there the source never splits the data itself.
const size_t kChunkSizes[] = {1, 2, 3, 7, 8192};

TEST(TextModeLineReaderTest, SplitsLinesAsTextModeReadsThem) {
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::string> lines;
    };
    // 2048 characters is the longest piece handed out at once, and a line feed counts toward it.
    // After 2047 characters the line feed still fits and ends the piece; after 2048 it falls into
    // the next one.
    const std::string piece(2048, 'x');
    // The literals are broken after \x1a because a hexadecimal escape takes in every hex digit
    // that follows: "\x1ab" would be one escape, not Ctrl-Z and a b.
    const Case cases[] = {
        {"nothing", "", {}},
        {"one line without a line feed", "a=b", {"a=b"}},
        {"one line", "a=b\n", {"a=b"}},
        {"an empty line", "a\n\nb\n", {"a", "", "b"}},
        {"CRLF", "a\r\nb\r\n", {"a", "b"}},
        {"CRLF only", "\r\n", {""}},
        {"a lone carriage return", "a\rb\n", {"a\rb"}},
        {"a carriage return at the end", "a\r", {"a\r"}},
        {"two carriage returns before a line feed", "a\r\r\n", {"a\r"}},
        {"a carriage return before a lone one", "a\r\rb", {"a\r\rb"}},
        {"Ctrl-Z ends the stream", "a\n\x1a" "b\n", {"a"}},
        {"Ctrl-Z within a line", "ab\x1a" "cd\n", {"ab"}},
        {"Ctrl-Z first", "\x1a" "a\n", {}},
        {"Ctrl-Z after a carriage return", "a\r\x1a\n", {"a\r"}},
        {"a line of 2048 characters", piece, {piece}},
        {"a line of 2049 characters", piece + "y", {piece, "y"}},
        {"a line of 4097 characters", piece + piece + "y\n", {piece, piece, "y"}},
        // The line feed after a full piece ends a piece of its own, an empty one, which the
        // reader's users skip as they skip every line without "=".
        {"2048 characters and a line feed", piece + "\nb", {piece, "", "b"}},
        {"2048 characters and CRLF", piece + "\r\nb", {piece, "", "b"}},
        {"2047 characters and CRLF", piece.substr(1) + "\r\nb", {piece.substr(1), "b"}},
        {"a carriage return as character 2048", piece.substr(1) + "\rb", {piece.substr(1) + "\r", "b"}},
        {"Ctrl-Z as character 2049", piece + "\x1a" "b", {piece}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk);
            ChunkedSource source{c.data, chunk};
            EXPECT_EQ(readLines(source), c.lines);
        }
    }
}

TEST(TextModeLineReaderTest, FailedReadEndsTheStream) {
    for (size_t chunk : kChunkSizes) {
        SCOPED_TRACE(chunk);
        // The read fails after 5 of the 10 bytes, just behind the c. What arrived before the
        // failure still comes out as a last line, "c".
        ChunkedSource source{"ab\r\ncd\nef\n", chunk, 5};
        EXPECT_EQ(readLines(source), (std::vector<std::string>{"ab", "c"}));
        // Once failed, the source is not asked again.
        EXPECT_EQ(source.readsAfterEnd, 1);
    }
}

// A file of `size` bytes, made up as it is read: `tail` at its end, blanks before it, each run
// of 100 ended by a line feed. Nothing is held in memory, so it can be larger than the limit.
struct MadeUpFile {
    uint64_t size;
    std::string tail;
    uint64_t position = 0;

    static int64_t read(void* source, char* buffer, uint32_t size) {
        auto& self = *static_cast<MadeUpFile*>(source);
        uint32_t count = 0;
        for (; count < size && self.position < self.size; ++count, ++self.position) {
            // The last byte has fromEnd 1 and gets the tail's last character. With the six
            // characters of "\nk=end", fromEnd 6 picks the line feed.
            const uint64_t fromEnd = self.size - self.position;
            buffer[count] = fromEnd <= self.tail.size() ? self.tail[self.tail.size() - fromEnd]
                            : self.position % 100 == 99 ? '\n'
                                                        : ' ';
        }
        return count;
    }
};

TEST(TextModeLineReaderTest, StopsAtTheSizeLimitAndTellsWhetherMoreFollowed) {
    struct Case {
        const char* name;
        uint64_t size;
        bool cut;
    };
    const uint64_t limit = kPropertiesFileLimit;
    const Case cases[] = {
        {"ending just at the limit", limit, false},
        {"one byte beyond the limit", limit + 1, true},
        {"far beyond: the rest is never read", limit * 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The leading line feed closes the run of blanks, so "k=end" is a line of its own wherever
        // the size makes the tail fall.
        MadeUpFile file{c.size, "\nk=end"};
        TextModeLineReader reader(&MadeUpFile::read, &file);
        std::string_view line;
        std::string last;
        while (reader.next(line)) last = line;
        EXPECT_EQ(reader.cutAtLimit(), c.cut);
        // That one byte is what tells a file ending at the limit from one that goes on.
        EXPECT_LE(file.position, limit + 1) << "nothing beyond the limit is read but one byte";
        // The line that the limit cuts ends there: it is whatever came before, never the tail.
        if (c.cut) {
            // With limit + 1 bytes only the final d lies beyond the limit, so this case catches a
            // reader that goes a single byte too far.
            EXPECT_NE(last, "k=end");
        } else {
            EXPECT_EQ(last, "k=end");
        }
    }
}

class TextModeFileTest : public PlatformTest {};

TEST_F(TextModeFileTest, ReadsAnOpenFile) {
    const std::string file = path({defaultPluginHome(), "deployment.properties"});
    // Ctrl-Z must end a real file as it ends a made-up source: the second line is "b=2", and "c=3"
    // is never seen.
    fake::setFileContent(file, "a=1\r\nb=2\x1a" "c=3\n");
    {
        // The inner block ends the life of `opened`, so the count of open files after it shows
        // whether the file was closed.
        platform::OpenFile opened = platform::openFileForReading(file.c_str());
        ASSERT_TRUE(static_cast<bool>(opened));
        TextModeLineReader reader(opened.get());
        std::vector<std::string> lines;
        std::string_view line;
        while (reader.next(line)) lines.emplace_back(line);
        EXPECT_EQ(lines, (std::vector<std::string>{"a=1", "b=2"}));
    }
    EXPECT_EQ(fake::filesOpenNow(), 0);
}

TEST(UnescapeValueTest, ReplacesTheEscapesOfJavaProperties) {
    struct Case {
        const char* name;
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing", "", ""},
        {"no escape", "-Xmx64m -Da=b", "-Xmx64m -Da=b"},
        {"a Windows folder as Java writes it", "C\\:\\\\Program Files\\\\Lumiox", "C:\\Program Files\\Lumiox"},
        {"a Linux folder with escaped slashes", "\\/opt\\/lumiox", "/opt/lumiox"},
        {"control characters", "a\\tb\\rc\\nd\\fe", "a\tb\rc\nd\fe"},
        {"any other character stands for itself", "\\a\\=\\ \\#\\!\\\"", "a= #!\""},
        {"an escaped backslash before u", "\\\\u0041", "\\u0041"},
        {"a u escape", "\\u0041\\u0062", "Ab"},
        {"hexadecimal digits in both cases", "\\u00e9\\u00C9\\u00Ff", "\xE9\xC9\xFF"},
        {"a character the code page lacks", "\\u4e2d\\u4E2D", "??"},
        {"four digits only", "\\u004100", "A00"},
        {"capital U is no u escape", "\\U0041", "U0041"},
        {"raw Latin-1 bytes", "Ren\xE9 \xFF", "Ren\xE9 \xFF"},
        {"a backslash at the end", "-Xa\\", "-Xa"},
        {"a lone backslash", "\\", ""},
        {"an escaped backslash at the end", "-Xa\\\\", "-Xa\\"},
        // A malformed u escape leaves the value exactly as read, the escapes before it too.
        {"a u escape with a letter past F", "\\t\\:\\u12G4", "\\t\\:\\u12G4"},
        {"a u escape with a blank", "\\u 123", "\\u 123"},
        {"a u escape cut by the end", "\\u00e9 \\u12", "\\u00e9 \\u12"},
        {"a u escape at the very end", "ab\\u", "ab\\u"},
        {"a malformed u escape keeps raw bytes", "Ren\xE9\\u00e", "Ren\xE9\\u00e"},
        {"an escaped backslash before a malformed u escape", "a\\\\\\uzz", "a\\\\\\uzz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string value = c.value;
        UnescapeValue(value);
        EXPECT_EQ(value, c.expected);
    }
}

}  // namespace
}  // namespace lmx::testing
