/*
 * Turns the raw bytes of a file into lines, and separately decodes the escapes in a value already
 * cut from one. Bytes pass from fill, which loads chunk_, through peekByte and nextByte to next,
 * which gathers them in line_. Once ended_ is set no more is loaded, and nothing clears it, so a
 * reader serves a single pass.
 */
#include "config/deployment_properties.h"

#include "platform/text_encoding.h"

namespace lmx {

namespace {

constexpr int kEndOfFile = 26;  // Ctrl-Z

int64_t readFromFile(void* file, char* buffer, uint32_t size) {
    return platform::readFile(static_cast<platform::FileHandle>(file), buffer, size);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

TextModeLineReader::TextModeLineReader(platform::FileHandle file) : read_(&readFromFile), source_(file) {}

bool TextModeLineReader::fill() {
    if (ended_) return false;
    const uint64_t room = kPropertiesFileLimit - consumed_;
    if (room == 0) {
        // One byte more tells whether anything lies beyond the limit.
        cutAtLimit_ = read_(source_, chunk_, 1) > 0;
        // position_ and end_ are still equal here, so the probed byte is never handed out as text.
        ended_ = true;
        return false;
    }
    const uint32_t wanted = static_cast<uint32_t>(room < sizeof chunk_ ? room : sizeof chunk_);
    int64_t got = read_(source_, chunk_, wanted);
    if (got <= 0) {
        ended_ = true;
        return false;
    }
    if (static_cast<uint64_t>(got) > wanted) got = wanted;  // never more than was asked for
    consumed_ += static_cast<uint64_t>(got);
    position_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
}

int TextModeLineReader::peekByte() {
    if (position_ == end_ && !fill()) return -1;
    // Unsigned, so that byte 255 does not become -1 and pass for the end.
    int byte = static_cast<unsigned char>(chunk_[position_]);
    if (byte == kEndOfFile) {
        ended_ = true;
        // Skipping the rest of the chunk makes every later call reach fill, which ended_ stops.
        position_ = end_;
        return -1;
    }
    return byte;
}

int TextModeLineReader::nextByte() {
    int byte = peekByte();
    if (byte < 0) return -1;
    ++position_;
    // The peek may load a new chunk, so a pair split across two chunks still joins; a carriage
    // return without a line feed is kept.
    if (byte == '\r' && peekByte() == '\n') {
        ++position_;
        return '\n';
    }
    return byte;
}

bool TextModeLineReader::next(std::string_view& line) {
    size_t length = 0;
    bool any = false;
    endedLine_ = false;
    // A line of exactly 2048 bytes fills the buffer before its line feed is read: the next call
    // then gives an empty piece that ends it.
    while (length < kPropertiesLineSize) {
        int byte = nextByte();
        if (byte < 0 || byte == '\n') {
            endedLine_ = true;
            any = any || byte == '\n';
            break;
        }
        any = true;
        line_[length++] = static_cast<char>(byte);
    }
    line = std::string_view(line_, length);
    return any;
}

void UnescapeValue(std::string& value) {
    std::u16string characters;
    characters.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char16_t c = static_cast<unsigned char>(value[i]);
        if (c != u'\\') {
            characters += c;
            continue;
        }
        if (++i == value.size()) break;  // a backslash at the end: the value ends there
        switch (value[i]) {
            case 'u': {
                char16_t code = 0;
                for (int k = 1; k <= 4; ++k) {
                    int digit = i + k < value.size() ? hexDigit(value[i + k]) : -1;
                    // No escape of this value is taken: it stays exactly as read.
                    if (digit < 0) return;
                    code = static_cast<char16_t>(code * 16 + digit);
                }
                characters += code;
                i += 4;
                break;
            }
            case 't': characters += u'\t'; break;
            case 'r': characters += u'\r'; break;
            case 'n': characters += u'\n'; break;
            case 'f': characters += u'\f'; break;
            default: characters += static_cast<char16_t>(static_cast<unsigned char>(value[i])); break;
        }
    }
    value = platform::toSystemCodePage(characters.data(), characters.size());
}

}  // namespace lmx
