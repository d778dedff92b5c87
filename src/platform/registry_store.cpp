#include "platform/registry_store.h"

#include "platform/ascii.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/error_codes.h"
#include "platform/utf8.h"

namespace lmx::platform {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr uint32_t kTypeSz = 1;
constexpr uint32_t kTypeExpandSz = 2;
constexpr uint32_t kTypeBinary = 3;
constexpr uint32_t kTypeDword = 4;
constexpr uint32_t kTypeMultiSz = 7;


bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) { return trimRight(trimLeft(s)); }

// The path with its empty components dropped: "\A\\B\" is "A\B".
std::string canonicalPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            if (!out.empty()) out += '\\';
            out.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One to eight hex digits, nothing else.
bool parseHex32(std::string_view s, uint32_t& value) {
    if (s.empty() || s.size() > 8) return false;
    value = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0) return false;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return true;
}

void appendHexByte(std::string& out, uint8_t b) {
    static const char kDigits[] = "0123456789abcdef";
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
}

std::string hex32(uint32_t value, bool padded) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int shift = 28; shift >= 0; shift -= 4) {
        char d = kDigits[(value >> shift) & 0xF];
        if (!padded && out.empty() && d == '0' && shift > 0) continue;
        out += d;
    }
    return out;
}

// --- UTF-16 <-> 8-bit text ---------------------------------------------------------------------
// The store holds UTF-8. Bytes that are not part of a well-formed UTF-8 sequence travel as the
// lone surrogates U+DC80..U+DCFF and come back as the same bytes, so any 8-bit data survives
// the UTF-16 form of hex(2) and hex(7). Other lone surrogates have no 8-bit form: U+FFFD.

// Little-endian UTF-16 code units (an even number of bytes) to UTF-8.
std::string utf16leToUtf8(const uint8_t* bytes, size_t size) {
    std::string out;
    out.reserve(size / 2);
    size_t count = size / 2;
    auto unit = [bytes](size_t i) { return static_cast<uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out += static_cast<char>(u - 0xDC00);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

void appendUnit(std::vector<uint8_t>& out, uint32_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
}

std::vector<uint8_t> utf8ToUtf16le(const std::vector<uint8_t>& s) {
    std::vector<uint8_t> out;
    out.reserve(s.size() * 2);
    size_t i = 0;
    while (i < s.size()) {
        uint8_t b0 = s[i];
        if (b0 < 0x80) {
            appendUnit(out, b0);
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t cp = 0;
        uint32_t least = 0;
        if ((b0 & 0xE0) == 0xC0) {
            length = 2, cp = b0 & 0x1F, least = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            length = 3, cp = b0 & 0x0F, least = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            length = 4, cp = b0 & 0x07, least = 0x10000;
        }
        bool wellFormed = length != 0 && i + length <= s.size();
        for (size_t k = 1; wellFormed && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) wellFormed = false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        wellFormed = wellFormed && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!wellFormed) {
            appendUnit(out, 0xDC00 + b0);
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            appendUnit(out, cp);
        } else {
            appendUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
            appendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        i += length;
    }
    return out;
}

// --- reading -----------------------------------------------------------------------------------

class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // The next line without its "\n" or "\r\n"; false at the end of the text.
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number_;
        return true;
    }
    int number() const { return number_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    int number_ = 0;
};

// A quoted string at s[pos] (which is '"'), with its \\ and \" escapes undone. On success pos
// is just past the closing quote and the result is null; otherwise the reason.
const char* readQuoted(std::string_view s, size_t& pos, std::string& out) {
    ++pos;
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"') return nullptr;
        if (c == '\\') {
            // Only these two escapes exist; a lone backslash (as in "C:\temp") is a mistake
            // that regedit would not read the same way either, so it is refused.
            if (pos == s.size()) break;
            char escaped = s[pos++];
            if (escaped != '\\' && escaped != '"') return "unknown escape in a quoted string (write \\\\ for a backslash)";
            c = escaped;
        }
        out += c;
    }
    return "quoted string without its closing quote";
}

// "01,02,ff": bytes of one or two hex digits, separated by commas; a final comma is allowed.
bool readHexBytes(std::string_view list, std::vector<uint8_t>& out) {
    list = trim(list);
    if (list.empty()) return true;
    size_t start = 0;
    while (true) {
        size_t comma = list.find(',', start);
        std::string_view item = trim(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        bool last = comma == std::string_view::npos;
        if (item.empty()) return last && start > 0;
        uint32_t value = 0;
        if (item.size() > 2 || !parseHex32(item, value)) return false;
        out.push_back(static_cast<uint8_t>(value));
        if (last) return true;
        start = comma + 1;
    }
}

bool fail(std::string* error, int line, const std::string& reason) {
    if (error != nullptr) *error = line > 0 ? "line " + std::to_string(line) + ": " + reason : reason;
    return false;
}

// --- writing -----------------------------------------------------------------------------------

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// A REG_SZ that "..." carries exactly: its one NUL at the end, and no line break.
bool quotable(const std::vector<uint8_t>& data) {
    if (data.empty() || data.back() != 0) return false;
    return std::none_of(data.begin(), data.end() - 1, [](uint8_t b) { return b == 0 || b == '\r' || b == '\n'; });
}

// "hex(N):" and the bytes, continued with "\" before a line grows past 80 characters.
void appendHex(std::string& out, size_t lineStart, std::string_view prefix, const std::vector<uint8_t>& data) {
    out += prefix;
    for (size_t i = 0; i < data.size(); ++i) {
        appendHexByte(out, data[i]);
        if (i + 1 == data.size()) break;
        out += ',';
        if (out.size() - lineStart > 76) {
            out += "\\\n  ";
            lineStart = out.size() - 2;
        }
    }
}

// --- key paths ---------------------------------------------------------------------------------

// Whether the stored path is the key itself or lies below it.
bool isAtOrBelow(std::string_view stored, std::string_view path) {
    return stored.size() >= path.size() && equalsIgnoringAsciiCase(stored.substr(0, path.size()), path) &&
           (stored.size() == path.size() || stored[path.size()] == '\\');
}

// The length of the longest beginning of path that names a key which the stored path is at or
// below: the whole path, a key above it (up to a "\\"), or 0.
size_t sharedKeyLength(std::string_view stored, std::string_view path) {
    size_t shared = 0;
    size_t i = 0;
    for (; i < stored.size() && i < path.size() && lowerAscii(stored[i]) == lowerAscii(path[i]); ++i) {
        if (path[i] == '\\') shared = i;
    }
    const bool storedEnds = i == stored.size() || stored[i] == '\\';
    const bool pathEnds = i == path.size() || path[i] == '\\';
    return storedEnds && pathEnds ? i : shared;
}

}  // namespace

RegistryValue RegistryValue::string(std::string_view text, uint32_t type) {
    RegistryValue value;
    value.type = type;
    value.data.reserve(text.size() + 1);
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return value;
}

RegistryValue RegistryValue::dword(uint32_t number) {
    RegistryValue value;
    value.type = kTypeDword;
    value.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number >> 16),
                  static_cast<uint8_t>(number >> 24)};
    return value;
}

bool RegistryStore::Less::operator()(std::string_view a, std::string_view b) const {
    auto order = [](char c) { return c == '\\' ? -1 : static_cast<int>(static_cast<unsigned char>(lowerAscii(c))); };
    // Raw characters: most of two paths or names is a shared prefix, passed at the cost of
    // one comparison a character.
    const char* x = a.data();
    const char* y = b.data();
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (x[i] == y[i]) continue;
        int left = order(x[i]);
        int right = order(y[i]);
        if (left != right) return left < right;
    }
    return a.size() < b.size();
}

bool RegistryStore::containsIn(const KeyMap& keys, std::string_view path) {
    // "\\" orders before every other character, so the key, or else the first key below it,
    // is the first entry not before it.
    auto it = keys.lower_bound(path);
    return it != keys.end() && isAtOrBelow(it->first, path);
}

RegistryStore::Key& RegistryStore::createIn(KeyMap& keys, std::string_view path) {
    auto it = keys.lower_bound(path);
    if (it != keys.end() && it->first.size() == path.size() && equalsIgnoringAsciiCase(it->first, path)) return it->second;
    // A new key takes the spelling of the nearest key above it that exists. The stored path
    // that shares the most with it is one of the two beside its place in the order.
    size_t shared = 0;
    const std::string* spelling = nullptr;
    auto consider = [&](KeyMap::const_iterator neighbour) {
        size_t length = sharedKeyLength(neighbour->first, path);
        if (length > shared) {
            shared = length;
            spelling = &neighbour->first;
        }
    };
    if (it != keys.end()) consider(it);
    if (it != keys.begin()) consider(std::prev(it));
    std::string spelled = spelling != nullptr ? spelling->substr(0, shared) : std::string();
    spelled.append(path.substr(shared));
    return keys.emplace_hint(it, std::move(spelled), Key{})->second;
}

void RegistryStore::deleteTreeIn(KeyMap& keys, std::string_view path) {
    if (path.empty()) {
        keys.clear();
        return;
    }
    // The parent may exist only through the keys being deleted; it stays, in their spelling.
    const size_t separator = path.rfind('\\');
    std::string parent;
    auto it = keys.lower_bound(path);
    if (separator != std::string_view::npos && it != keys.end() && isAtOrBelow(it->first, path)) {
        parent = it->first.substr(0, separator);
    }
    // The key's subtree follows it directly.
    while (it != keys.end() && isAtOrBelow(it->first, path)) it = keys.erase(it);
    if (!parent.empty() && !containsIn(keys, parent)) keys.emplace(std::move(parent), Key{});
}

bool RegistryStore::hasKey(std::string_view path) const {
    std::string canonical = canonicalPath(path);
    return canonical.empty() || containsIn(keys_, canonical);
}

void RegistryStore::createKey(std::string_view path) {
    std::string canonical = canonicalPath(path);
    // The root always exists; storing it would only add an empty section to the text.
    if (!canonical.empty()) createIn(keys_, canonical);
}

const RegistryValue* RegistryStore::findValue(std::string_view path, std::string_view name) const {
    auto key = keys_.find(canonicalPath(path));
    if (key == keys_.end()) return nullptr;
    auto value = key->second.values.find(name);
    return value == key->second.values.end() ? nullptr : &value->second;
}

void RegistryStore::setValue(std::string_view path, std::string_view name, RegistryValue value) {
    Key& key = createIn(keys_, canonicalPath(path));
    auto it = key.values.find(name);
    if (it != key.values.end()) {
        it->second = std::move(value);  // the name keeps its first spelling
    } else {
        key.values.emplace(std::string(name), std::move(value));
    }
}

bool RegistryStore::deleteValue(std::string_view path, std::string_view name) {
    auto key = keys_.find(canonicalPath(path));
    if (key == keys_.end()) return false;
    auto value = key->second.values.find(name);
    if (value == key->second.values.end()) return false;
    key->second.values.erase(value);
    return true;
}

void RegistryStore::clear() {
    keys_.clear();
    others_.clear();
}

bool RegistryStore::empty() const { return keys_.empty() && others_.empty(); }

bool RegistryStore::parse(std::string_view text, std::string_view hiveName, std::string* error) {
    std::string decoded;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    } else if (text.substr(0, 2) == "\xFF\xFE") {
        // A file as regedit writes it: UTF-16LE throughout.
        text.remove_prefix(2);
        if (text.size() % 2 != 0) return fail(error, 0, "UTF-16 text of an odd number of bytes");
        decoded = utf16leToUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        text = decoded;
    }

    // Work on a copy, so that a text refused halfway leaves nothing behind.
    RegistryStore result(*this);
    LineReader lines(text);
    bool sawHeader = false;
    KeyMap* keys = nullptr;  // the map of the section being read, null before one or after [-...]
    std::string path;        // its path in that map
    Key* section = nullptr;  // its key, once a value line has made sure it exists
    bool deletedSection = false;
    std::string_view line;
    while (lines.next(line)) {
        std::string_view t = trim(line);
        if (t.empty() || t.front() == ';') continue;

        if (!sawHeader) {
            if (equalsIgnoringAsciiCase(t, "REGEDIT4")) return fail(error, lines.number(), "REGEDIT4 files are not read, only version 5.00");
            if (!equalsIgnoringAsciiCase(t, kHeader)) return fail(error, lines.number(), "the text does not begin with \"" + std::string(kHeader) + "\"");
            sawHeader = true;
            continue;
        }

        if (t.front() == '[') {
            section = nullptr;
            size_t close = t.rfind(']');
            if (close == std::string_view::npos) return fail(error, lines.number(), "key line without its closing ']'");
            if (close + 1 != t.size()) return fail(error, lines.number(), "text after the ']' of a key line");
            std::string_view inner = t.substr(1, close - 1);
            bool remove = !inner.empty() && inner.front() == '-';
            if (remove) inner.remove_prefix(1);
            std::string full = canonicalPath(inner);
            if (full.empty()) return fail(error, lines.number(), "key line without a key name");
            // "[-" opens a deletion, so a key whose own name begins with "-" could not be
            // written back as itself.
            if (full.front() == '-') return fail(error, lines.number(), "key name beginning with '-'");
            size_t slash = full.find('\\');
            std::string_view root = std::string_view(full).substr(0, slash);
            if (equalsIgnoringAsciiCase(root, hiveName)) {
                keys = &result.keys_;
                path = slash == std::string::npos ? std::string() : full.substr(slash + 1);
            } else {
                keys = &result.others_;
                path = full;
            }
            if (remove) {
                deleteTreeIn(*keys, path);
                keys = nullptr;
                deletedSection = true;
            } else if (!path.empty()) {
                createIn(*keys, path);
            }
            continue;
        }

        if (t.front() != '"' && t.front() != '@') return fail(error, lines.number(), "neither a key, a value nor a comment");
        std::string name;
        size_t pos = 1;
        if (t.front() == '"') {
            pos = 0;
            if (const char* reason = readQuoted(t, pos, name)) return fail(error, lines.number(), reason);
        }
        // Blanks around "=" are not written by regedit, but they cannot mean anything else.
        while (pos < t.size() && isBlank(t[pos])) ++pos;
        if (pos == t.size() || t[pos] != '=') return fail(error, lines.number(), "value name without '=' after it");
        std::string_view data = trimLeft(t.substr(pos + 1));
        if (keys == nullptr) {
            return fail(error, lines.number(), deletedSection ? "value in the section of a deleted key" : "value before the first key");
        }

        if (data == "-") {
            auto key = keys->find(path);
            if (key != keys->end()) {
                auto it = key->second.values.find(name);
                if (it != key->second.values.end()) key->second.values.erase(it);
            }
            continue;
        }

        RegistryValue value;
        if (data.empty()) {
            return fail(error, lines.number(), "value without data");
        } else if (data.front() == '"') {
            std::string textValue;
            size_t end = 0;
            if (const char* reason = readQuoted(data, end, textValue)) return fail(error, lines.number(), reason);
            if (end != data.size()) return fail(error, lines.number(), "text after a quoted string");
            value = RegistryValue::string(textValue);
        } else if (startsWithIgnoreCase(data, "dword:")) {
            uint32_t number = 0;
            if (!parseHex32(trimLeft(data.substr(6)), number)) return fail(error, lines.number(), "dword data is not 1 to 8 hex digits");
            value = RegistryValue::dword(number);
        } else if (startsWithIgnoreCase(data, "hex")) {
            std::string_view rest = data.substr(3);
            value.type = kTypeBinary;
            if (!rest.empty() && rest.front() == '(') {
                size_t close = rest.find(')');
                if (close == std::string_view::npos || !parseHex32(rest.substr(1, close - 1), value.type)) {
                    return fail(error, lines.number(), "hex(N) without a hex type number N");
                }
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != ':') return fail(error, lines.number(), "hex data without ':'");
            rest.remove_prefix(1);

            // A trailing "\" continues the bytes on the next line, after its leading blanks.
            std::string list(rest);
            int firstLine = lines.number();
            while (!list.empty() && list.back() == '\\') {
                list.pop_back();
                std::string_view more;
                if (!lines.next(more)) return fail(error, firstLine, "hex data continued past the end of the text");
                list.append(trimRight(trimLeft(more)));
            }
            std::vector<uint8_t> bytes;
            if (!readHexBytes(list, bytes)) return fail(error, lines.number(), "hex data is not a comma-separated list of bytes");
            if (value.type == kTypeExpandSz || value.type == kTypeMultiSz) {
                if (bytes.size() % 2 != 0) return fail(error, lines.number(), "UTF-16 string data of an odd number of bytes");
                std::string converted = utf16leToUtf8(bytes.data(), bytes.size());
                value.data.assign(converted.begin(), converted.end());
            } else {
                value.data = std::move(bytes);
            }
        } else {
            return fail(error, lines.number(), "data is neither \"...\", dword:, hex: nor hex(N):, nor - to delete");
        }

        // Map nodes stay put while other keys are added, and nothing deletes keys until the
        // next section line.
        if (section == nullptr) section = &createIn(*keys, path);
        // A name already there keeps its first spelling.
        section->values.try_emplace(std::move(name)).first->second = std::move(value);
    }

    *this = std::move(result);
    return true;
}

std::string RegistryStore::serialize(std::string_view hiveName) const {
    std::vector<std::pair<std::string, const Key*>> sections;
    sections.reserve(keys_.size() + others_.size());
    for (const auto& [path, key] : keys_) {
        std::string full(hiveName);
        if (!path.empty()) full += '\\' + path;
        sections.emplace_back(std::move(full), &key);
    }
    for (const auto& [full, key] : others_) sections.emplace_back(full, &key);
    std::sort(sections.begin(), sections.end(), [](const auto& a, const auto& b) { return Less()(a.first, b.first); });

    std::string out(kHeader);
    out += "\n\n";
    for (const auto& [full, key] : sections) {
        out += '[';
        out += full;
        out += "]\n";
        for (const auto& [name, value] : key->values) {
            size_t lineStart = out.size();
            if (name.empty()) {
                out += '@';
            } else {
                appendQuoted(out, name);
            }
            out += '=';
            const std::vector<uint8_t>& data = value.data;
            if (value.type == kTypeSz && quotable(data)) {
                appendQuoted(out, std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
            } else if (value.type == kTypeDword && data.size() == 4) {
                uint32_t number = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
                out += "dword:" + hex32(number, true);
            } else if (value.type == kTypeBinary) {
                appendHex(out, lineStart, "hex:", data);
            } else if (value.type == kTypeExpandSz || value.type == kTypeMultiSz) {
                appendHex(out, lineStart, "hex(" + hex32(value.type, false) + "):", utf8ToUtf16le(data));
            } else {
                appendHex(out, lineStart, "hex(" + hex32(value.type, false) + "):", data);
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

uint32_t RegistryValue::copyOut(uint32_t* type, void* target, uint32_t* size) const {
    const uint32_t length = static_cast<uint32_t>(data.size());
    if (type != nullptr) *type = this->type;
    if (target == nullptr) {
        if (size != nullptr) *size = length;
        return kErrorSuccess;
    }
    const uint32_t capacity = *size;
    *size = length;
    if (capacity < length) return kErrorMoreData;
    if (length > 0) std::memcpy(target, data.data(), length);
    return kErrorSuccess;
}

}  // namespace lmx::platform
