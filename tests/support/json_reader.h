// A small JSON reader for tests that check what a tool printed: objects, arrays, strings (with
// every escape, \uXXXX and surrogate pairs given back as UTF-8), numbers, booleans and null.
// A missing member or element reads as null, so a test of a wrong report fails on a value
// instead of stopping on an exception.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/utf8.h"

namespace lmx::testing {

// One value of the tree, with a slot for every kind of content and kind_ telling which slot
// counts. In a parsed tree the slots a kind does not use keep their empty defaults, so text() of a
// number is "" and elements() of an object has nothing in it. parse() fills the tree through the
// nested Parser, which writes these private fields directly.
class JsonValue {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool boolean() const { return kind_ == Kind::Boolean && boolean_; }
    // Nothing is converted: the string "5" gives 0 here, as does a missing member, so check the
    // kind where that difference matters.
    double number() const { return kind_ == Kind::Number ? number_ : 0; }
    // Empty for anything but a string.
    const std::string& text() const { return text_; }
    // The elements of an array; empty for anything else.
    const std::vector<JsonValue>& elements() const { return elements_; }
    // Kinds without children give 0, a string too, whatever its length.
    size_t size() const { return kind_ == Kind::Object ? members_.size() : elements_.size(); }

    // Lookups chain, because the shared null has no members or elements either: v["a"]["b"] is
    // null when "a" is missing. The reference points into this tree or at that null, so it must
    // not be kept longer than the tree.
    const JsonValue& operator[](const std::string& name) const {
        auto found = members_.find(name);
        return found == members_.end() ? null() : found->second;
    }
    const JsonValue& operator[](size_t index) const { return index < elements_.size() ? elements_[index] : null(); }
    bool has(const std::string& name) const { return members_.count(name) != 0; }

    // The whole text as one value with nothing but blanks after it; nothing when it is not JSON.
    static std::optional<JsonValue> parse(const std::string& text) {
        Parser parser{text, 0};
        JsonValue value;
        if (!parser.value(value, 0)) return std::nullopt;
        // value() skips blanks only before what it reads, so those at the end are skipped here.
        // For "{} x" the cursor then stands on the x, short of the end, and the text is refused.
        parser.blanks();
        if (parser.at != text.size()) return std::nullopt;
        return value;
    }

private:
    static const JsonValue& null() {
        static const JsonValue kNull;
        return kNull;
    }

    // Recursive descent with `at` as the single cursor. A rule that succeeds leaves it just past
    // what it read. A rule that fails may leave it anywhere and the output half filled, so false
    // must be passed straight up; only literal() can be tried and followed by another rule, since
    // it does not move on a mismatch.
    struct Parser {
        const std::string& text;
        size_t at;

        // Deep enough for any report; a limit keeps a broken text from exhausting the stack.
        static constexpr int kMaxDepth = 64;

        void blanks() {
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
                ++at;
        }
        bool literal(const char* word) {
            const std::string w(word);
            // Near the end compare() sees fewer characters, so a cut "tru" is simply unequal. What
            // follows the word is not looked at: in "truex" the x is refused later, by the caller
            // that wants a comma, a closing bracket or the end.
            if (text.compare(at, w.size(), w) != 0) return false;
            at += w.size();
            return true;
        }
        bool value(JsonValue& out, int depth) {
            // The outermost value has depth 0 and each array or object adds one: a number inside
            // 64 arrays is still read, inside 65 it is refused.
            if (depth > kMaxDepth) return false;
            blanks();
            if (at >= text.size()) return false;
            const char c = text[at];
            if (c == '{') return object(out, depth);
            if (c == '[') return array(out, depth);
            if (c == '"') {
                out.kind_ = Kind::String;
                return string(out.text_);
            }
            if (literal("true") || literal("false")) {
                out.kind_ = Kind::Boolean;
                // c was taken before literal() moved the cursor, so it still holds the word's
                // first letter.
                out.boolean_ = c == 't';
                return true;
            }
            // Nothing is set, which relies on the caller passing a fresh JsonValue whose kind is
            // still Null.
            if (literal("null")) return true;
            return number(out);
        }
        bool object(JsonValue& out, int depth) {
            out.kind_ = Kind::Object;
            ++at;
            blanks();
            // An empty object is settled before the loop, because inside it a name is required
            // every time: {"a":1,} fails for want of a name after the comma.
            if (at < text.size() && text[at] == '}') return ++at, true;
            for (;;) {
                blanks();
                std::string name;
                if (at >= text.size() || text[at] != '"' || !string(name)) return false;
                blanks();
                if (at >= text.size() || text[at++] != ':') return false;
                JsonValue member;
                if (!value(member, depth + 1)) return false;
                // Assignment lets the last of two equal names win: {"a":1,"a":2} has size 1 and
                // holds 2.
                out.members_[name] = std::move(member);
                blanks();
                if (at >= text.size()) return false;
                if (text[at] == '}') return ++at, true;
                if (text[at++] != ',') return false;
            }
        }
        bool array(JsonValue& out, int depth) {
            out.kind_ = Kind::Array;
            ++at;
            blanks();
            // As with objects, only here may the bracket close without an element. In [1,] the
            // value after the comma starts with "]", which number() refuses.
            if (at < text.size() && text[at] == ']') return ++at, true;
            for (;;) {
                JsonValue element;
                if (!value(element, depth + 1)) return false;
                out.elements_.push_back(std::move(element));
                blanks();
                if (at >= text.size()) return false;
                if (text[at] == ']') return ++at, true;
                if (text[at++] != ',') return false;
            }
        }
        // Gathers every character a number may contain, in any order, and leaves the judging to
        // strtod: for "1-2" it stops after the 1, short of the token's end, and the number is
        // refused.
        bool number(JsonValue& out) {
            const size_t begin = at;
            if (at < text.size() && text[at] == '-') ++at;
            const size_t digits = at;
            while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.' ||
                                        text[at] == 'e' || text[at] == 'E' || text[at] == '+' || text[at] == '-'))
                ++at;
            // The first test also guards the index: after a "-" that ends the text, `digits`
            // equals text.size().
            if (at == digits || !std::isdigit(static_cast<unsigned char>(text[digits]))) return false;
            // The copy confines strtod to the gathered characters. In "0x10" the token is just
            // "0", where strtod on the text itself would read a hexadecimal number.
            const std::string token = text.substr(begin, at - begin);
            char* end = nullptr;
            out.number_ = std::strtod(token.c_str(), &end);
            out.kind_ = Kind::Number;
            return end == token.c_str() + token.size();
        }
        bool hex4(unsigned& code) {
            if (at + 4 > text.size()) return false;
            code = 0;
            for (int i = 0; i < 4; ++i) {
                const char h = text[at++];
                code <<= 4;
                if (h >= '0' && h <= '9') code |= h - '0';
                else if (h >= 'a' && h <= 'f') code |= h - 'a' + 10;
                else if (h >= 'A' && h <= 'F') code |= h - 'A' + 10;
                else return false;
            }
            return true;
        }
        bool string(std::string& out) {
            ++at;  // the opening quote
            while (at < text.size()) {
                // Unsigned matters for the check below: as a signed char, a UTF-8 byte such as
                // 0xC3 would be negative and be refused as a control character.
                const unsigned char c = static_cast<unsigned char>(text[at++]);
                if (c == '"') return true;
                if (c < 0x20) return false;  // JSON wants control characters escaped
                if (c != '\\') {
                    out += static_cast<char>(c);
                    continue;
                }
                if (at >= text.size()) return false;
                const char e = text[at++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        unsigned code = 0;
                        if (!hex4(code)) return false;
                        // A high surrogate is one half of a pair: the low half must follow.
                        if (code >= 0xD800 && code < 0xDC00) {
                            unsigned low = 0;
                            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
                            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 +
                            // 0x200, which is 0x1F600.
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        } else if (code >= 0xDC00 && code < 0xE000) {
                            return false;
                        }
                        platform::appendUtf8(out, code);
                        break;
                    }
                    default: return false;
                }
            }
            return false;
        }
    };

    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    double number_ = 0;
    std::string text_;
    std::vector<JsonValue> elements_;
    // Sorted by name, so the order in which the text gave its members is lost.
    std::map<std::string, JsonValue> members_;
};

}  // namespace lmx::testing
