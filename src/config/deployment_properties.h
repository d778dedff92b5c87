// Reading the deployment properties file: its lines as the C runtime's text mode gives them,
// and the escapes of the Java properties format in its values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace lmx {

// The longest line piece: a longer line is taken as several lines of this many characters,
// the last one shorter.
constexpr size_t kPropertiesLineSize = 2048;

// The most of a properties file that is read. The file the Java side writes is a few
// kilobytes; this keeps a huge file, or an endless one, from holding up the start.
constexpr uint64_t kPropertiesFileLimit = uint64_t{64} << 20;

// Splits a byte stream into lines the way text mode reads a file: a carriage return before a
// line feed is dropped, a Ctrl-Z byte ends the stream, and a line ends at a line feed (not
// part of it) or at the end. Reads in chunks; a failed read ends the stream, and so does the
// size limit: the stream is taken as if it ended there.
class TextModeLineReader {
public:
    // Fills the buffer and gives the number of bytes, 0 at the end, below 0 on failure.
    using ReadFunction = int64_t (*)(void* source, char* buffer, uint32_t size);

    TextModeLineReader(ReadFunction read, void* source) : read_(read), source_(source) {}
    explicit TextModeLineReader(platform::FileHandle file);

    // The next line, valid until the next call; false at the end of the stream.
    bool next(std::string_view& line);
    // Whether the line last given ended its line of the file: false for every piece of a long
    // line but its last, so that a reader can count the file's own lines.
    bool endedLine() const { return endedLine_; }
    // Whether the stream went on beyond the size limit, so that its rest was not read.
    bool cutAtLimit() const { return cutAtLimit_; }

private:
    // The next byte, or -1 at the end of the stream.
    int nextByte();
    int peekByte();
    bool fill();

    ReadFunction read_;
    void* source_;
    char chunk_[8192];
    size_t position_ = 0;
    size_t end_ = 0;
    uint64_t consumed_ = 0;
    bool ended_ = false;
    bool endedLine_ = true;
    bool cutAtLimit_ = false;
    char line_[kPropertiesLineSize];
};

// Replaces the escapes of the Java properties format in the value (\uXXXX, \t, \r, \n, \f, and
// a backslash before any other character, which stands for that character) and converts the
// result to the system code page; bytes 128 to 255 are Latin-1 characters. A backslash at the
// end is dropped. A \u without four hexadecimal digits leaves the whole value as it was read.
void UnescapeValue(std::string& value);

}  // namespace lmx
