/*
 * Tests the store that keeps one registry hive and its text form. parse applies a text to what the
 * store already holds, or changes nothing if a line is malformed; serialize writes the content
 * back as sorted sections. Paths inside the store leave out the hive name, which is passed to both
 * calls and decides which sections are visible. Many tests therefore go from text to lookup or
 * from values to text, and the round trips require that every type and byte survives and that
 * writing a second time gives the same text.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace lmx::platform {

// Failures show the type and the bytes.
static void PrintTo(const RegistryValue& value, std::ostream* os) {
    *os << "type " << value.type << " [";
    // One byte makes two hex digits, which with the ending NUL fit into hex.
    for (size_t i = 0; i < value.data.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", value.data[i]);
        *os << (i ? " " : "") << hex;
    }
    *os << "]";
}

namespace {

using namespace std::string_literals;

// Parse strips this name from the section lines and serialize puts it back, so the paths used with
// the store go without it.
constexpr char kHive[] = "HKEY_LOCAL_MACHINE";
constexpr char kKey[] = "SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04";
const std::string kHeader = "Windows Registry Editor Version 5.00\n";

// Takes a std::string so that bytes may include NUL. A plain literal would end at its first NUL,
// hence the s suffix on those that contain one.
RegistryValue raw(uint32_t type, const std::string& bytes) {
    RegistryValue value;
    value.type = type;
    value.data.assign(bytes.begin(), bytes.end());
    return value;
}

// Puts the line under kKey, so a test can look the value up there whatever the line holds.
std::string textWithValueLine(const std::string& line) {
    return kHeader + "\n[HKEY_LOCAL_MACHINE\\" + kKey + "]\n" + line + "\n";
}

// A line of text with the name and value it must give. The name is the one looked up, without
// quotes or escapes.
struct ValueLine {
    std::string line;
    std::string name;
    RegistryValue expected;
};

TEST(RegistryStoreParse, ReadsEachKindOfValueLine) {
    // hex(2) and hex(7) hold little-endian UTF-16 in the text and UTF-8 in the store:
    // 25,00,48,00,00,00 becomes the two characters %H and a NUL. A surrogate pair becomes one
    // character of four bytes, and a lone surrogate becomes the replacement character EF BF BD.
    // Other hex types, hex(1) included, keep their bytes unchanged. The number in brackets is
    // itself hexadecimal, so hex(b) is type 11.
    const ValueLine cases[] = {
        {R"("JavaHome"="/opt/lumiox")", "JavaHome", RegistryValue::string("/opt/lumiox")},
        {R"(@="default value")", "", RegistryValue::string("default value")},
        {R"("@"="a value named @")", "@", RegistryValue::string("a value named @")},
        {R"("Path"="C:\\Program Files\\\"x\"")", "Path", RegistryValue::string(R"(C:\Program Files\"x")")},
        {R"("Name \"quoted\" \\ too"="v")", R"(Name "quoted" \ too)", RegistryValue::string("v")},
        {R"("Empty"="")", "Empty", RegistryValue::string("")},
        {"\"Utf8\"=\"Gr\xC3\xBC\xC3\x9F" "e\"", "Utf8", RegistryValue::string("Gr\xC3\xBC\xC3\x9F" "e")},
        {R"("Semi"="a ; not a comment")", "Semi", RegistryValue::string("a ; not a comment")},
        {"\"HideSystemTrayIcon\"=dword:00000000", "HideSystemTrayIcon", RegistryValue::dword(0)},
        {"\"D\"=dword:DeadBeef", "D", RegistryValue::dword(0xDEADBEEF)},
        {"\"Short\"=dword:1a", "Short", RegistryValue::dword(0x1A)},
        {"\"Upper\"=DWORD:00000001", "Upper", RegistryValue::dword(1)},
        {"\"Bin\"=hex:01,02,ff", "Bin", raw(3, "\x01\x02\xff")},
        {"\"NoBytes\"=hex:", "NoBytes", raw(3, "")},
        {"\"Loose\"=hex: 1 , A ,", "Loose", raw(3, "\x01\x0a")},
        {"\"Exp\"=hex(2):25,00,48,00,00,00", "Exp", raw(2, "%H\0"s)},
        {"\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00", "Multi", raw(7, "a\0b\0\0"s)},
        {"\"Latin\"=hex(2):e9,00,00,00", "Latin", raw(2, "\xC3\xA9\0"s)},
        {"\"Cjk\"=hex(7):2d,4e,00,00,00,00", "Cjk", raw(7, "\xE4\xB8\xAD\0\0"s)},
        {"\"Pair\"=hex(2):3d,d8,00,de,00,00", "Pair", raw(2, "\xF0\x9F\x98\x80\0"s)},
        {"\"Lone\"=hex(2):00,d8,41,00", "Lone", raw(2, "\xEF\xBF\xBD" "A")},
        {"\"Raw\"=hex(1):61,00,62", "Raw", raw(1, "a\0b"s)},
        {"\"Qword\"=hex(b):01,00,00,00,00,00,00,80", "Qword", raw(11, "\x01\0\0\0\0\0\0\x80"s)},
        {"\"None\"=HEX(0):", "None", raw(0, "")},
        {"\"Big\"=hex(12345678):aa", "Big", raw(0x12345678, "\xaa")},
        {"  \"Blanks\"  =  \"x\"  ", "Blanks", RegistryValue::string("x")},
        {"\t@ =dword:00000002", "", RegistryValue::dword(2)},
    };
    for (const ValueLine& c : cases) {
        SCOPED_TRACE(c.line);
        // A new store for each line, as some cases share a name and would otherwise find an
        // earlier value.
        RegistryStore store;
        std::string error;
        ASSERT_TRUE(store.parse(textWithValueLine(c.line), kHive, &error)) << error;
        const RegistryValue* value = store.findValue(kKey, c.name);
        // Stops here on a missing value, since the next line dereferences the pointer.
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, c.expected);
    }
}

TEST(RegistryStoreParse, ReadsAHandWrittenFile) {
    // Brings together what an editor or a person may leave in a file: a byte order mark, a comment
    // before the header, indented comments, blanks after a section, CRLF line ends, and a last
    // line without one.
    const std::string text =
        "\xEF\xBB\xBF; written by hand\r\n"
        "\r\n"
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "   ; the runtime\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]  \r\n"
        "\"JavaHome\"=\"/opt/lumiox\"\r\n"
        "\"Bin\"=hex:01,02,\\\r\n"
        "    03,04, \\  \r\n"
        "\t05\r\n"
        "\"After\"=dword:00000001\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
        "\"Last\"=\"no line end\"";
    RegistryStore store;
    std::string error;
    ASSERT_TRUE(store.parse(text, kHive, &error)) << error;
    EXPECT_EQ(*store.findValue(kKey, "JavaHome"), RegistryValue::string("/opt/lumiox"));
    // Three lines make one value. A backslash at the end of a line continues it even with blanks
    // after it, and blanks before the next bytes are skipped, which gives 01 to 05.
    EXPECT_EQ(*store.findValue(kKey, "Bin"), raw(3, "\x01\x02\x03\x04\x05"));
    EXPECT_EQ(*store.findValue(kKey, "After"), RegistryValue::dword(1));
    EXPECT_EQ(*store.findValue("SOFTWARE\\Other", "Last"), RegistryValue::string("no line end"));
}

TEST(RegistryStoreParse, ReadsUtf16FileAsWindowsExportsIt) {
    // The header ends its line with a bare LF and the rest uses CRLF; both must be accepted in one
    // text.
    const std::string ascii = kHeader + "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n\"Name\"=\"caf\xE9\"\r\n";
    // The byte order mark of little-endian UTF-16, so each character below is its own byte
    // followed by a zero byte.
    std::string text = "\xFF\xFE";
    for (char c : ascii) {
        text += c;  // Latin-1 characters are their own UTF-16 code units
        text += '\0';
    }
    RegistryStore store;
    std::string error;
    ASSERT_TRUE(store.parse(text, kHive, &error)) << error;
    // E9 followed by 00 is one UTF-16 unit, stored as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(*store.findValue("SOFTWARE\\X", "Name"), RegistryValue::string("caf\xC3\xA9"));
}

TEST(RegistryStoreParse, KeysAndNamesIgnoreLetterCaseAndKeepFirstSpelling) {
    RegistryStore store;
    ASSERT_TRUE(store.parse(kHeader +
                                "\n[hkey_local_machine\\SOFTWARE\\Tessaly\\Lumiox]\n\"JavaHome\"=\"first\"\n"
                                "[HKEY_LOCAL_MACHINE\\software\\TESSALY\\lumiox]\n\"JAVAHOME\"=\"second\"\n\"Other\"=\"o\"\n",
                            kHive));
    EXPECT_TRUE(store.hasKey("software"));
    EXPECT_TRUE(store.hasKey("Software\\Tessaly"));
    // A beginning of a key's name is not a key; whole path components must match.
    EXPECT_FALSE(store.hasKey("Software\\Tess"));
    // Both sections name the same key, so the later value replaces the earlier one.
    EXPECT_EQ(*store.findValue("SOFTWARE\\TESSALY\\LUMIOX", "javahome"), RegistryValue::string("second"));
    // The data is that of the second section, but key and value names keep the spelling that came
    // first. The hive name is written as passed in, not in the lower case that was read.
    EXPECT_EQ(store.serialize(kHive), kHeader +
                                          "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox]\n"
                                          "\"JavaHome\"=\"second\"\n\"Other\"=\"o\"\n\n");
}

// Keys whose names share a beginning with the deleted one ("AB", "A B") must survive it.
TEST(RegistryStoreParse, DeletionsApplyToWhatTheStoreHolds) {
    RegistryStore store;
    // In plain byte order the key with the blank falls between A and the keys below A, so a
    // deletion that relied on such an order would miss some or take too many.
    for (const char* path : {"A", "A\\B", "A\\B\\C", "AB", "A B"}) store.setValue(path, "v", RegistryValue::dword(1));
    store.setValue("Keep", "gone", RegistryValue::dword(2));
    store.setValue("Keep", "kept", RegistryValue::dword(3));
    store.setValue("Again", "old", RegistryValue::dword(4));

    // Parsing adds to the store and does not replace its content. Deleting a key or value that is
    // not there is no error. Lines take effect in order: Again is deleted first and then made
    // anew, so it ends up with the new value alone.
    ASSERT_TRUE(store.parse(kHeader +
                                "\n[-HKEY_LOCAL_MACHINE\\a]\n"
                                "[-HKEY_LOCAL_MACHINE\\Missing\\Key]\n"
                                "[HKEY_LOCAL_MACHINE\\Keep]\n\"gone\"=-\n\"never there\"=-\n"
                                "[-HKEY_LOCAL_MACHINE\\Again]\n[HKEY_LOCAL_MACHINE\\Again]\n\"new\"=dword:00000005\n",
                            kHive));
    EXPECT_FALSE(store.hasKey("A"));
    EXPECT_FALSE(store.hasKey("A\\B"));
    EXPECT_FALSE(store.hasKey("A\\B\\C"));
    EXPECT_NE(store.findValue("AB", "v"), nullptr);
    EXPECT_NE(store.findValue("A B", "v"), nullptr);
    EXPECT_EQ(store.findValue("Keep", "gone"), nullptr);
    EXPECT_NE(store.findValue("Keep", "kept"), nullptr);
    EXPECT_EQ(store.findValue("Again", "old"), nullptr);
    EXPECT_EQ(*store.findValue("Again", "new"), RegistryValue::dword(5));
}

TEST(RegistryStoreParse, KeysOfOtherHivesAreKeptButNotSeen) {
    RegistryStore store;
    ASSERT_TRUE(store.parse(kHeader +
                                "\n[HKEY_CURRENT_USER\\Software\\X]\n\"User\"=\"u\"\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Y]\n\"Machine\"=\"m\"\n",
                            kHive));
    EXPECT_FALSE(store.hasKey("Software\\X"));
    // A path that includes the hive name does not reach the foreign section either.
    EXPECT_EQ(store.findValue("HKEY_CURRENT_USER\\Software\\X", "User"), nullptr);
    EXPECT_NE(store.findValue("Software\\Y", "Machine"), nullptr);

    const std::string text = store.serialize(kHive);
    // Sections of other hives are written back, so a file shared by several hives loses nothing
    // when one of them is saved.
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\X]\n\"User\"=\"u\"\n"), std::string::npos) << text;
    RegistryStore other;
    // Read for the other hive, the same text shows the opposite halves: X is now visible and Y is
    // not.
    ASSERT_TRUE(other.parse(text, "HKEY_CURRENT_USER"));
    EXPECT_NE(other.findValue("Software\\X", "User"), nullptr);
    EXPECT_EQ(other.findValue("Software\\Y", "Machine"), nullptr);
}

// A text that must be refused and a label for the trace. The second field is not compared with the
// error message. The first holds a single line in one test and a whole text in the other.
struct Malformed {
    std::string badLine;
    std::string why;
};

// Each bad line follows lines that would change the store, which must all be undone.
TEST(RegistryStoreParse, RefusesMalformedTextAndKeepsTheStoreAsItWas) {
    // Each case is close to a line that is accepted elsewhere: eight digits are allowed for a
    // dword but nine are not, a trailing comma is allowed but an empty byte between two is not,
    // and a backslash in a string must precede a quote or another backslash.
    const Malformed cases[] = {
        {R"("a"="unterminated)", "string without closing quote"},
        {R"("a"="C:\temp")", "lone backslash"},
        {R"("a"="x" trailing)", "text after the string"},
        {R"("a"=dword:123456789)", "nine digits"},
        {R"("a"=dword:xyz)", "not hex"},
        {R"("a"=dword:)", "no digits"},
        {R"("a"=hex:01,,02)", "empty byte"},
        {R"("a"=hex:,01)", "leading comma"},
        {R"("a"=hex:123)", "three digits"},
        {R"("a"=hex:0g)", "not hex"},
        {R"("a"=hex(2):41,00,42)", "odd UTF-16"},
        {R"("a"=hex(zz):00)", "type not hex"},
        {R"("a"=hex(2)00)", "no colon"},
        {R"("a"=str:"x")", "unknown data"},
        {R"("a"=)", "no data"},
        {R"("a" "b")", "no ="},
        {R"("a")", "name only"},
        {R"(a=1)", "unquoted name"},
        {R"([HKEY_LOCAL_MACHINE\X)", "no ]"},
        {R"([HKEY_LOCAL_MACHINE\X] junk)", "text after ]"},
        {R"([])", "no key name"},
        // Written back, "[-..." would delete the key instead.
        {R"([\-HKEY_LOCAL_MACHINE\X])", "key name beginning with a dash"},
        {R"([\-])", "key name of a dash"},
        {"\"a\"=hex:01,\\", "continued past the end"},
    };
    const std::string prefix = kHeader +
                               "[HKEY_LOCAL_MACHINE\\New]\n"
                               "\"v\"=\"1\"\n"
                               "[-HKEY_LOCAL_MACHINE\\Existing]\n"
                               "[HKEY_LOCAL_MACHINE\\Other]\n";  // the bad line is line 6
    // One store serves all cases, so a change left behind by one of them would also show in those
    // after it.
    RegistryStore store;
    store.setValue("Existing", "e", RegistryValue::dword(7));
    const std::string before = store.serialize(kHive);
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.why + ": " + c.badLine);
        std::string error;
        EXPECT_FALSE(store.parse(prefix + c.badLine + "\n", kHive, &error));
        // Searching from position 0 backwards can match nowhere but at the start, so this checks
        // that the message begins with the line number.
        EXPECT_EQ(error.rfind("line 6: ", 0), 0u) << error;
        EXPECT_EQ(store.serialize(kHive), before);
    }
}

TEST(RegistryStoreParse, RefusesTextThatIsNotAVersion5Export) {
    // A value needs a section that can hold it, which a deleted key is not. In the last case the
    // byte order mark is followed by one whole UTF-16 unit and a single leftover byte.
    const Malformed cases[] = {
        {"[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"b\"\n", "no header"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\X]\n", "older format"},
        {"Windows Registry Editor Version 4.00\n", "other version"},
        {kHeader + "\"a\"=\"b\"\n", "value before the first key"},
        {kHeader + "[-HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"b\"\n", "value in a deleted section"},
        {"\xFF\xFE" "W\0x"s, "UTF-16 of odd length"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.why);
        RegistryStore store;
        std::string error;
        EXPECT_FALSE(store.parse(c.badLine, kHive, &error));
        EXPECT_FALSE(error.empty());
        // The header or section read before the failing line must leave nothing behind.
        EXPECT_TRUE(store.empty());
    }
}

TEST(RegistryStoreParse, EmptyTextIsAnEmptyHive) {
    // A header is required only once there is content: nothing at all, a lone byte order mark, or
    // blank lines and comments pass without it.
    for (const std::string& text : {""s, "\xEF\xBB\xBF"s, "\n\n; nothing yet\n"s, kHeader}) {
        RegistryStore store;
        EXPECT_TRUE(store.parse(text, kHive));
        EXPECT_TRUE(store.empty());
    }
}

TEST(RegistryStoreSerialize, WritesSortedKeysWithTheirValues) {
    RegistryStore store;
    // The first key sets the spelling of Software for those that follow; likewise the a of the
    // next call stays in lower case when A is used later.
    store.setValue("Software\\b", "Z", RegistryValue::string("z"));
    store.setValue("SOFTWARE\\a", "", RegistryValue::string("default"));
    store.setValue("Software\\A", "x", RegistryValue::dword(0x12));
    store.setValue("Software\\A", "Path", RegistryValue::string(R"(C:\Lumiox "1.6")"));
    // Without an ending NUL the quoted form would not give the same bytes back, so this string is
    // expected as hex(1).
    store.setValue("Software\\a b", "NoNul", raw(1, "ab"));
    store.setValue("Software\\A\\Sub", "Exp", RegistryValue::string("%H", 2));
    // The empty path is the hive itself, written as a section with the bare hive name.
    store.setValue("", "AtRoot", raw(3, "\x01\xfe"));
    // Keys sort without regard to case and by path component, so a and its subkey come before the
    // key with the blank, although a blank is the lower character. The default value comes first
    // in its key, then Path before x. The UTF-8 data of type 2 is written as UTF-16.
    EXPECT_EQ(store.serialize(kHive), kHeader +
                                          "\n"
                                          "[HKEY_LOCAL_MACHINE]\n"
                                          "\"AtRoot\"=hex:01,fe\n"
                                          "\n"
                                          "[HKEY_LOCAL_MACHINE\\Software\\a]\n"
                                          "@=\"default\"\n"
                                          "\"Path\"=\"C:\\\\Lumiox \\\"1.6\\\"\"\n"
                                          "\"x\"=dword:00000012\n"
                                          "\n"
                                          "[HKEY_LOCAL_MACHINE\\Software\\a\\Sub]\n"
                                          "\"Exp\"=hex(2):25,00,48,00,00,00\n"
                                          "\n"
                                          "[HKEY_LOCAL_MACHINE\\Software\\a b]\n"
                                          "\"NoNul\"=hex(1):61,62\n"
                                          "\n"
                                          "[HKEY_LOCAL_MACHINE\\Software\\b]\n"
                                          "\"Z\"=\"z\"\n"
                                          "\n");
}

TEST(RegistryStoreSerialize, LongHexDataIsContinuedOverLines) {
    std::string bytes;
    // Each byte value once, which at three characters a byte makes about 768 characters of hex.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    RegistryStore store;
    store.setValue("K", "Bin", raw(3, bytes));
    const std::string text = store.serialize(kHive);
    size_t start = 0;
    int lines = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The limit counts the continuation mark but not the line end.
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
        start = end + 1;
        ++lines;
    }
    // 768 characters at no more than 80 a line need at least ten lines, to which header, section
    // and blank lines are added.
    EXPECT_GT(lines, 10);
    // A continued line ends in a comma and a backslash, and the next one is indented by two
    // blanks.
    EXPECT_NE(text.find(",\\\n  "), std::string::npos);
}

// Every type, and the data that a plain form could not carry, comes back exactly.
TEST(RegistryStoreSerialize, ParseGivesBackEveryValue) {
    struct Entry {
        std::string path;
        std::string name;
        RegistryValue value;
    };
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
    // Many entries look like a simple form but do not fit it: strings without an ending NUL, with
    // a NUL inside or with line breaks, and a dword of three bytes. The entry that is not UTF-8
    // holds an overlong sequence, an encoded surrogate and a code point above 10FFFF, which a
    // plain conversion to UTF-16 would lose. Other entries have names with characters that mean
    // something in the text: an at sign, a semicolon, quotes, brackets, and a dash at the start of
    // a path.
    const std::vector<Entry> entries = {
        {"", "", RegistryValue::string("root default")},
        {"Software\\T", "plain", RegistryValue::string("/opt/lumiox")},
        {"Software\\T", "escapes", RegistryValue::string(R"(a\b "c" \\ "")")},
        {"Software\\T", "empty", RegistryValue::string("")},
        {"Software\\T", "no nul", raw(1, "abc")},
        {"Software\\T", "inner nul", raw(1, "in\0ner\0"s)},
        {"Software\\T", "no data", raw(1, "")},
        {"Software\\T", "line break", raw(1, "one\ntwo\r\0"s)},
        {"Software\\T", "utf8", RegistryValue::string("Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD \xF0\x9F\x98\x80")},
        {"Software\\T", "latin1", RegistryValue::string("caf\xE9")},
        {"Software\\T", "expand", RegistryValue::string("%JAVA_HOME%\\bin", 2)},
        {"Software\\T", "expand no nul", raw(2, "abc")},
        {"Software\\T", "expand not utf8", raw(2, "\xff\xfe \xC3 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80\0"s)},
        {"Software\\T", "expand pair", raw(2, "\xF0\x9F\x98\x80\0"s)},
        {"Software\\T", "multi", raw(7, "a\0bc\0\xC3\xA9\0\0"s)},
        {"Software\\T", "multi empty", raw(7, "")},
        {"Software\\T", "dword", RegistryValue::dword(0xFFFFFFFF)},
        {"Software\\T", "short dword", raw(4, "\x01\x02\x03")},
        {"Software\\T", "binary", raw(3, allBytes)},
        {"Software\\T", "binary empty", raw(3, "")},
        {"Software\\T", "none", raw(0, "")},
        {"Software\\T", "qword", raw(11, "\x01\x02\x03\x04\x05\x06\x07\x08")},
        {"Software\\T", "odd type", raw(0x12345678, "x\0"s)},
        {"Software\\T", "@", RegistryValue::string("not the default")},
        {"Software\\T", "quote\" and \\ in name", RegistryValue::dword(1)},
        {"Software\\T", ";semicolon", RegistryValue::dword(2)},
        {"Software\\T", "Gr\xC3\xBC\xC3\x9F" "e", RegistryValue::dword(3)},
        {"Odd]Key [x]", "v", RegistryValue::dword(4)},
        {"-dash\\Sub", "v", RegistryValue::dword(5)},
    };
    RegistryStore store;
    for (const Entry& e : entries) store.setValue(e.path, e.name, e.value);
    // A key without values has nothing but its section line to carry it through the text.
    store.createKey("Software\\Empty\\Key");

    const std::string text = store.serialize(kHive);
    RegistryStore back;
    std::string error;
    ASSERT_TRUE(back.parse(text, kHive, &error)) << error << "\n" << text;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.path + " / " + e.name);
        const RegistryValue* value = back.findValue(e.path, e.name);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, e.value);
    }
    EXPECT_TRUE(back.hasKey("Software\\Empty\\Key"));
    // Writing what was read gives the same text, so saving repeatedly changes neither order,
    // spelling nor form.
    EXPECT_EQ(back.serialize(kHive), text);
}

TEST(RegistryStore, CreatesKeysWithTheirParents) {
    RegistryStore store;
    EXPECT_TRUE(store.empty());
    // The hive's root exists even in an empty store and does not count as content.
    EXPECT_TRUE(store.hasKey(""));
    store.createKey("SOFTWARE\\Tessaly\\Lumiox");
    EXPECT_FALSE(store.empty());
    EXPECT_TRUE(store.hasKey("SOFTWARE"));
    EXPECT_TRUE(store.hasKey("software\\tessaly"));
    // Leading, trailing and doubled backslashes are ignored by the store itself. Refusing a
    // leading one is left to the checks made when a key is opened by handle.
    EXPECT_TRUE(store.hasKey("\\SOFTWARE\\\\Tessaly\\Lumiox\\"));
    EXPECT_FALSE(store.hasKey("SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04"));
    EXPECT_EQ(store.findValue("SOFTWARE\\Tessaly\\Lumiox", "JavaHome"), nullptr);
    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_FALSE(store.hasKey("SOFTWARE"));
}

// The section lines of a text form.
std::vector<std::string> sections(const std::string& text) {
    std::vector<std::string> found;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // A last line without a line end reaches to the end of the text. Left at npos, end + 1
        // would wrap to 0 and the loop would start over.
        if (end == std::string::npos) end = text.size();
        // Only the first character decides, so brackets inside a value line are not taken for a
        // section.
        if (text[start] == '[') found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

// The keys above a key exist, but only the keys read, created or given a value are written,
// each in the spelling of the nearest key above it; deleting a key keeps its parent.
TEST(RegistryStore, KeysAboveAKeyAreImpliedAndNotWritten) {
    RegistryStore store;
    ASSERT_TRUE(store.parse(kHeader + "\n[HKEY_LOCAL_MACHINE\\Software\\Tessaly\\Lumiox]\n\"v\"=dword:00000001\n", kHive));
    EXPECT_TRUE(store.hasKey("SOFTWARE"));
    EXPECT_TRUE(store.hasKey("software\\tessaly"));
    EXPECT_FALSE(store.hasKey("Software\\Tess"));
    EXPECT_FALSE(store.hasKey("Software\\Tessaly\\Lumiox\\Sub"));
    // Spelled in capitals on purpose: the new key must be written below the existing Software and
    // Tessaly in their first spelling.
    store.createKey("SOFTWARE\\TESSALY\\Other");
    store.setValue("software\\x", "w", RegistryValue::dword(2));
    // Software and Tessaly exist for lookups but get no sections of their own, as the sections
    // below them already imply them.
    EXPECT_EQ(sections(store.serialize(kHive)),
              (std::vector<std::string>{"[HKEY_LOCAL_MACHINE\\Software\\Tessaly\\Lumiox]",
                                        "[HKEY_LOCAL_MACHINE\\Software\\Tessaly\\Other]", "[HKEY_LOCAL_MACHINE\\Software\\x]"}));

    // Takes away both keys that implied Tessaly. It still has to exist afterwards.
    ASSERT_TRUE(store.parse(kHeader + "[-HKEY_LOCAL_MACHINE\\software\\tessaly\\lumiox]\n"
                                      "[-HKEY_LOCAL_MACHINE\\software\\tessaly\\other]\n",
                            kHive));
    EXPECT_TRUE(store.hasKey("Software\\Tessaly"));
    EXPECT_FALSE(store.hasKey("Software\\Tessaly\\Lumiox"));
    // With no key left below it, Tessaly now needs its own section, or it would be lost when the
    // text is read again. Software is still implied by x.
    EXPECT_EQ(sections(store.serialize(kHive)),
              (std::vector<std::string>{"[HKEY_LOCAL_MACHINE\\Software\\Tessaly]", "[HKEY_LOCAL_MACHINE\\Software\\x]"}));
}

// A key thousands of levels deep is one section, read and written back at the size it had.
TEST(RegistryStore, DeepKeyIsOneSectionOfItsOwnSize) {
    std::string path = "SOFTWARE";
    for (int level = 0; level < 5000; ++level) path += "\\K" + std::to_string(level);
    const std::string text = kHeader + "\n[HKEY_LOCAL_MACHINE\\" + path + "]\n\"Deep\"=dword:00000001\n\n";
    RegistryStore store;
    ASSERT_TRUE(store.parse(text, kHive));
    // Cuts the path just before K2500, so it ends in K2499, a parent halfway down.
    EXPECT_TRUE(store.hasKey(path.substr(0, path.find("\\K2500\\"))));
    // Three characters more add a backslash and K2, which is how K2500 begins but is no key below
    // K2499.
    EXPECT_FALSE(store.hasKey(path.substr(0, path.find("\\K2500\\") + 3)));
    // Adds a second branch below SOFTWARE, so the deep key is no longer the only one.
    store.setValue(kKey, "HideSystemTrayIcon", RegistryValue::dword(0));

    const std::string written = store.serialize(kHive);
    EXPECT_EQ(sections(written).size(), 2u);
    // The second section adds 91 characters. Writing a section for each of the thousands of
    // parents would exceed the limit many times over.
    EXPECT_LT(written.size(), text.size() + 200);
    RegistryStore back;
    ASSERT_TRUE(back.parse(written, kHive));
    EXPECT_EQ(*back.findValue(path, "Deep"), RegistryValue::dword(1));
    EXPECT_EQ(back.serialize(kHive), written);
}

TEST(RegistryStore, SetAndDeleteValuesByNameOfAnyCase) {
    RegistryStore store;
    store.setValue(kKey, "JavaHome", RegistryValue::string("/old"));
    // The same key and value in other letter case, so this replaces the data and adds no second
    // entry.
    store.setValue("software\\tessaly\\lumiox\\1.6.0_04", "JAVAHOME", RegistryValue::string("/new"));
    EXPECT_EQ(*store.findValue(kKey, "javahome"), RegistryValue::string("/new"));
    // The data is new, but the name stays as it was first set.
    EXPECT_NE(store.serialize(kHive).find("\"JavaHome\"=\"/new\""), std::string::npos);
    EXPECT_TRUE(store.hasKey("SOFTWARE\\Tessaly"));

    EXPECT_FALSE(store.deleteValue(kKey, "Missing"));
    // A missing key is answered like a missing value, with false, and is no error.
    EXPECT_FALSE(store.deleteValue("No\\Such\\Key", "JavaHome"));
    EXPECT_TRUE(store.deleteValue(kKey, "JAVAhome"));
    EXPECT_EQ(store.findValue(kKey, "JavaHome"), nullptr);
    EXPECT_TRUE(store.hasKey(kKey));  // the key stays, only the value goes
}

}  // namespace
}  // namespace lmx::platform
