#!/usr/bin/env python3
"""Compiles the library's string table.

Reads one UTF-8 file per language from resources/strings/ (format in strings/README.md) and
writes any of:

  --cpp FILE     the C++ table and its lookups, behind resources/string_table.h (Linux build
                 and the in-memory test platform);
  --rc FILE      a Win32 resource script with one STRINGTABLE per language, for windres;
  --header FILE  a C++ header with the web site settings, for code that must give the same
                 address and name as the texts (kWebSiteAddress, kWebSiteName).

The texts may name build settings, {web_site_address} and {web_site_name}, which are replaced
by the values of --web-site-address and --web-site-name. The outputs are plain ASCII: every
other character is escaped, so neither the C++ compiler nor windres needs to know a code page.
English is the reference: a language that lacks one of its ids, has an id it lacks, or whose
printf conversions or settings differ from its own stops the build, with every problem listed;
so does a setting that is missing or that no text could carry unchanged.

Standard library only.
"""

import argparse
import os
import re
import sys
import tempfile
from collections import namedtuple

# file name (without .txt), enumerator of lmx::resources::Language, Win32 LANGUAGE statement.
# The order is that of the enumeration and of the blocks in the resource script.
LanguageInfo = namedtuple("LanguageInfo", "code enumerator lang sublang")
LANGUAGES = [
    LanguageInfo("en", "English", "LANG_ENGLISH", "SUBLANG_ENGLISH_US"),
    LanguageInfo("de", "German", "LANG_GERMAN", "SUBLANG_GERMAN"),
    LanguageInfo("es", "Spanish", "LANG_SPANISH", "SUBLANG_SPANISH_MODERN"),
    LanguageInfo("fr", "French", "LANG_FRENCH", "SUBLANG_FRENCH"),
    LanguageInfo("it", "Italian", "LANG_ITALIAN", "SUBLANG_ITALIAN"),
    LanguageInfo("sv", "Swedish", "LANG_SWEDISH", "SUBLANG_SWEDISH"),
    LanguageInfo("zh_TW", "TraditionalChinese", "LANG_CHINESE", "SUBLANG_CHINESE_TRADITIONAL"),
    LanguageInfo("ja", "Japanese", "LANG_JAPANESE", "SUBLANG_JAPANESE_JAPAN"),
    LanguageInfo("ko", "Korean", "LANG_KOREAN", "SUBLANG_KOREAN"),
    LanguageInfo("zh_CN", "SimplifiedChinese", "LANG_CHINESE", "SUBLANG_CHINESE_SIMPLIFIED"),
]
REFERENCE = LANGUAGES[0]

# The values of those names, for the resource script: winresrc.h does not define them all
# (MinGW's lacks SUBLANG_JAPANESE_JAPAN).
WIN32_LANGUAGE_VALUES = {
    "LANG_CHINESE": 0x04, "LANG_ENGLISH": 0x09, "LANG_FRENCH": 0x0C, "LANG_GERMAN": 0x07,
    "LANG_ITALIAN": 0x10, "LANG_JAPANESE": 0x11, "LANG_KOREAN": 0x12, "LANG_SPANISH": 0x0A,
    "LANG_SWEDISH": 0x1D,
    "SUBLANG_CHINESE_SIMPLIFIED": 0x02, "SUBLANG_CHINESE_TRADITIONAL": 0x01,
    "SUBLANG_ENGLISH_US": 0x01, "SUBLANG_FRENCH": 0x01, "SUBLANG_GERMAN": 0x01,
    "SUBLANG_ITALIAN": 0x01, "SUBLANG_JAPANESE_JAPAN": 0x01, "SUBLANG_KOREAN": 0x01,
    "SUBLANG_SPANISH_MODERN": 0x03, "SUBLANG_SWEDISH": 0x01,
}

MAX_ID = 0xFFFF  # string resource ids are 16-bit

ESCAPES = {"t": "\t", "n": "\n", "r": "\r", "\\": "\\", '"': '"'}

# The build settings a text may name, {name}, with the command-line option that gives each.
SETTINGS = {"web_site_address": "--web-site-address", "web_site_name": "--web-site-name"}
PLACEHOLDER = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)\}")

# A text that carries a setting must reach its reader whole: the smallest buffer such a text is
# loaded into is the tray balloon's, 255 characters and a NUL. UTF-8 bytes are counted, which is
# never fewer than the characters of any 8-bit code page the text is converted to.
MAX_SETTING_TEXT_BYTES = 255
# Callers of GetWebSiteAddress pass 260 characters, the NUL included.
MAX_ADDRESS_LENGTH = 259
MAX_NAME_LENGTH = 64
WEB_SCHEMES = ("http://", "https://")

# A printf conversion, as the C runtimes of both builds read them. "%%" is a literal percent
# sign and is left out of the comparison.
CONVERSION = re.compile(
    r"%(?:%|[-+ #0']*(?:\*|[0-9]+)?(?:\.(?:\*|[0-9]+))?"
    r"(?:hh|h|ll|l|L|q|j|z|t|I64|I32|I)?[diouxXeEfFgGaAcCsSpn])")


class SourceError(Exception):
    pass


def conversions(text):
    return [c for c in CONVERSION.findall(text) if c != "%%"]


def placeholders(text):
    return sorted(PLACEHOLDER.findall(text))


def parse_text(path, text):
    """The entries of one language file, as {id: text}; the errors found, as a list."""
    entries = {}
    errors = []
    current = None  # [id, line, pieces] of the entry being read

    def finish():
        if current is None:
            return
        ident, line, pieces = current
        if not pieces:
            errors.append(f"{path}:{line}: id {ident} has no text")
            return
        value = "".join(pieces)
        if not value:
            errors.append(f"{path}:{line}: id {ident} has an empty text")
        elif ident in entries:
            errors.append(f"{path}:{line}: id {ident} appears twice")
        else:
            entries[ident] = value

    for number, line in enumerate(text.split("\n"), start=1):
        if line.endswith("\r"):
            line = line[:-1]
        i = 0
        while i < len(line):
            c = line[i]
            if c in " \t":
                i += 1
            elif c == "#":
                break
            elif c.isdigit() and c.isascii():
                j = i
                while j < len(line) and line[j].isascii() and line[j].isdigit():
                    j += 1
                ident = int(line[i:j])
                if ident > MAX_ID:
                    errors.append(f"{path}:{number}: id {ident} is above {MAX_ID}")
                finish()
                current = [ident, number, []]
                i = j
            elif c == '"':
                piece, i, problems = read_piece(line, i + 1)
                errors.extend(f"{path}:{number}: {p}" for p in problems)
                if current is None:
                    errors.append(f"{path}:{number}: text with no id before it")
                else:
                    current[2].append(piece)
            else:
                errors.append(f"{path}:{number}: unexpected {c!r} (an entry is an id and "
                              f"quoted text)")
                break
    finish()
    return entries, errors


def read_piece(line, i):
    """Reads a quoted piece whose text starts at line[i]; returns (text, index after the
    closing quote, problems)."""
    out = []
    problems = []
    while True:
        if i >= len(line):
            problems.append("unterminated text (a piece ends on its own line)")
            return "".join(out), i, problems
        c = line[i]
        if c == '"':
            return "".join(out), i + 1, problems
        if c == "\\":
            escape = line[i + 1] if i + 1 < len(line) else ""
            if escape in ESCAPES:
                out.append(ESCAPES[escape])
                i += 2
                continue
            problems.append(f"unknown escape '\\{escape}' (use \\t, \\n, \\r, \\\\ or \\\")")
            i += 2
            continue
        if c == "\t":
            problems.append("raw tab in a text (write \\t)")
        elif ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0:
            problems.append(f"control character U+{ord(c):04X} in a text")
        out.append(c)
        i += 1


# The characters of a URI (RFC 3986) other than "%": a percent-encoded address is refused, since
# "%" starts a printf conversion in the table's texts and the generator checks those against
# English; and written as "%%" the text would no longer show the address GetWebSiteAddress gives.
ADDRESS_CHARACTERS = re.compile(r"[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=]+")


def check_settings(settings):
    """The problems of the given settings ({name: value}, None for one not given), as a list."""
    errors = []
    address = settings.get("web_site_address")
    if address is not None:
        option = SETTINGS["web_site_address"]
        scheme = next((s for s in WEB_SCHEMES if address.lower().startswith(s)), None)
        if scheme is None or len(address) == len(scheme):
            errors.append(f"{option} {address!r}: not a web address (http://... or https://...)")
        if "%" in address:
            errors.append(f"{option} {address!r}: '%' is not allowed (it would read as a printf "
                          f"conversion); write the address without percent-encoding")
        elif not ADDRESS_CHARACTERS.fullmatch(address):
            bad = sorted({c for c in address if not ADDRESS_CHARACTERS.fullmatch(c)})
            errors.append(f"{option} {address!r}: {' '.join(map(repr, bad))} cannot stand in a web "
                          f"address")
        if len(address) > MAX_ADDRESS_LENGTH:
            errors.append(f"{option}: {len(address)} characters, more than the {MAX_ADDRESS_LENGTH} "
                          f"that GetWebSiteAddress's callers can take")
    name = settings.get("web_site_name")
    if name is not None:
        option = SETTINGS["web_site_name"]
        if not name or name != name.strip(" "):
            errors.append(f"{option} {name!r}: empty, or blanks at either end")
        if any(not (0x20 <= ord(c) < 0x7F) for c in name):
            errors.append(f"{option} {name!r}: only printable ASCII is allowed (the name goes "
                          f"into every language's texts, whatever its code page)")
        if "%" in name:
            errors.append(f"{option} {name!r}: '%' is not allowed (it would read as a printf "
                          f"conversion)")
        if "&" in name:
            errors.append(f"{option} {name!r}: '&' is not allowed (in a menu item it marks a "
                          f"mnemonic)")
        if len(name) > MAX_NAME_LENGTH:
            errors.append(f"{option}: {len(name)} characters, more than {MAX_NAME_LENGTH}")
    return errors


def substitute(tables, settings):
    """The tables with every {setting} replaced by its value; the errors found, as a list. A
    value is put in as it is, never read again for placeholders."""
    errors = []
    missing = {}  # setting -> ids of the reference that name it
    for ident, text in tables.get(REFERENCE.code, {}).items():
        for name in placeholders(text):
            if name in SETTINGS and settings.get(name) is None:
                missing.setdefault(name, set()).add(ident)
    for name, ids in sorted(missing.items()):
        errors.append(f"id(s) {', '.join(map(str, sorted(ids)))} name {{{name}}} but no "
                      f"{SETTINGS[name]} was given")
    if errors:
        return tables, errors

    result = {}
    for code, entries in tables.items():
        result[code] = {}
        for ident, text in entries.items():
            value = PLACEHOLDER.sub(lambda m: settings.get(m.group(1)) or m.group(0), text)
            if value != text and len(value.encode("utf-8")) > MAX_SETTING_TEXT_BYTES:
                errors.append(f"{code}.txt: id {ident} is {len(value.encode('utf-8'))} bytes with the "
                              f"settings put in; more than {MAX_SETTING_TEXT_BYTES} would cut it")
            result[code][ident] = value
    return result, errors


def load(strings_dir, settings=None):
    """{language code: {id: text}} for every language, with the settings ({name: value}) put
    in; raises SourceError listing every problem."""
    settings = settings or {}
    errors = check_settings(settings)
    tables = {}
    known = {info.code + ".txt" for info in LANGUAGES}
    try:
        present = set(os.listdir(strings_dir))
    except OSError as e:
        raise SourceError([f"{strings_dir}: {e.strerror}"])
    for name in sorted(present):
        if name.endswith(".txt") and name not in known:
            errors.append(f"{os.path.join(strings_dir, name)}: no such language "
                          f"(known: {', '.join(sorted(known))})")

    for info in LANGUAGES:
        path = os.path.join(strings_dir, info.code + ".txt")
        try:
            with open(path, "rb") as f:
                raw = f.read()
        except OSError as e:
            errors.append(f"{path}: {e.strerror}")
            continue
        try:
            text = raw.decode("utf-8-sig")
        except UnicodeDecodeError as e:
            errors.append(f"{path}: not UTF-8 (byte {e.start})")
            continue
        entries, problems = parse_text(path, text)
        errors.extend(problems)
        for ident in sorted(entries):
            unknown = [n for n in placeholders(entries[ident]) if n not in SETTINGS]
            if unknown:
                errors.append(f"{path}: id {ident} names unknown setting(s) "
                              f"{' '.join('{' + n + '}' for n in unknown)} "
                              f"(known: {' '.join('{' + n + '}' for n in SETTINGS)})")
        tables[info.code] = entries

    reference = tables.get(REFERENCE.code)
    if reference is not None:
        for info in LANGUAGES[1:]:
            entries = tables.get(info.code)
            if entries is None:
                continue
            path = os.path.join(strings_dir, info.code + ".txt")
            missing = sorted(set(reference) - set(entries))
            extra = sorted(set(entries) - set(reference))
            if missing:
                errors.append(f"{path}: lacks id(s) {', '.join(map(str, missing))} "
                              f"that {REFERENCE.code}.txt has")
            if extra:
                errors.append(f"{path}: has id(s) {', '.join(map(str, extra))} "
                              f"that {REFERENCE.code}.txt lacks")
            for ident in sorted(set(entries) & set(reference)):
                # Compared before the settings go in, which hold no "%" (check_settings).
                want = conversions(reference[ident])
                got = conversions(entries[ident])
                if got != want:
                    errors.append(
                        f"{path}: id {ident} has {got.count('%s')} %s "
                        f"(conversions: {' '.join(got) or 'none'}) where "
                        f"{REFERENCE.code}.txt has {want.count('%s')} "
                        f"(conversions: {' '.join(want) or 'none'})")
                want = placeholders(reference[ident])
                got = placeholders(entries[ident])
                if got != want:
                    errors.append(
                        f"{path}: id {ident} names {' '.join('{' + n + '}' for n in got) or 'no setting'}"
                        f" where {REFERENCE.code}.txt names "
                        f"{' '.join('{' + n + '}' for n in want) or 'none'}")
    if errors:
        raise SourceError(errors)
    tables, errors = substitute(tables, settings)
    if errors:
        raise SourceError(errors)
    return tables


# --- C++ ---------------------------------------------------------------------------------------

def cpp_literal(text):
    """An ASCII C++ string literal of the UTF-8 of text, split after each line feed."""
    pieces = []
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c == "\n":
            out.append("\\n")
            pieces.append("".join(out))
            out = []
        elif c == "\t":
            out.append("\\t")
        elif c == "\r":
            out.append("\\r")
        elif c in '\\"?':
            out.append("\\" + c)  # '?' so that no trigraph can form
        elif 0x20 <= byte < 0x7F:
            out.append(c)
        else:
            out.append(f"\\{byte:03o}")  # always three digits: the next digit stays a digit
    if out or not pieces:
        pieces.append("".join(out))
    return ['"' + p + '"' for p in pieces]


CPP_LOOKUPS = r"""
struct Table {
    const Entry* begin;
    const Entry* end;
};

template <std::size_t N>
constexpr Table tableOf(const Entry (&entries)[N]) {
    return {entries, entries + N};
}

// The table of a language; English for a value that names none.
Table tableOf(Language language) {
    switch (language) {
@SWITCH@
    }
    return tableOf(kEnglish);
}

const char* lookUp(const Table& table, uint32_t id) {
    const Entry* entry = std::lower_bound(
        table.begin, table.end, id, [](const Entry& e, uint32_t wanted) { return e.id < wanted; });
    return entry != table.end && entry->id == id ? entry->text : nullptr;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the n characters at text are word (lowercase), ignoring their case.
bool sameWord(const char* text, std::size_t n, const char* word) {
    for (std::size_t i = 0; i < n; ++i) {
        if (word[i] == '\0' || lowerAscii(text[i]) != word[i]) return false;
    }
    return word[n] == '\0';
}

bool endsSubtag(char c) {
    return c == '\0' || c == '_' || c == '-' || c == '.' || c == '@';
}

struct LanguageCode {
    const char* code;
    Language language;
};

// Chinese is told apart by what follows the language code.
constexpr LanguageCode kLanguageCodes[] = {
    {"en", Language::English}, {"de", Language::German},   {"es", Language::Spanish},
    {"fr", Language::French},  {"it", Language::Italian},  {"sv", Language::Swedish},
    {"ja", Language::Japanese}, {"ko", Language::Korean},
};

// rest follows "zh": "_subtag" or "-subtag" runs up to the codeset or modifier. The script
// (Hant, Hans) decides; without one, the territories TW, HK and MO write Traditional.
Language chineseOf(const char* rest) {
    bool traditionalTerritory = false;
    while (*rest == '_' || *rest == '-') {
        const char* subtag = rest + 1;
        std::size_t n = 0;
        while (!endsSubtag(subtag[n])) ++n;
        if (sameWord(subtag, n, "hant")) return Language::TraditionalChinese;
        if (sameWord(subtag, n, "hans")) return Language::SimplifiedChinese;
        if (sameWord(subtag, n, "tw") || sameWord(subtag, n, "hk") || sameWord(subtag, n, "mo")) {
            traditionalTerritory = true;
        }
        rest = subtag + n;
    }
    return traditionalTerritory ? Language::TraditionalChinese : Language::SimplifiedChinese;
}

}  // namespace

const char* findString(Language language, uint32_t id) {
    if (const char* text = lookUp(tableOf(language), id)) return text;
    return lookUp(tableOf(Language::English), id);
}

Language languageFromLocaleName(const char* name) {
    if (name == nullptr) return Language::English;
    std::size_t n = 0;
    while (isAsciiLetter(name[n])) ++n;
    if (!endsSubtag(name[n])) return Language::English;
    if (sameWord(name, n, "zh")) return chineseOf(name + n);
    for (const LanguageCode& code : kLanguageCodes) {
        if (sameWord(name, n, code.code)) return code.language;
    }
    return Language::English;
}

Language userLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return languageFromLocaleName(value);
    }
    return Language::English;
}

}  // namespace lmx::resources
"""


def table_name(info):
    return "k" + info.enumerator


def generate_cpp(tables):
    lines = [
        "// Generated by resources/gen_strings.py from resources/strings/*.txt: change the texts",
        "// there, not here. ASCII only; the texts are UTF-8 through octal escapes.",
        '#include "string_table.h"',
        "",
        "#include <algorithm>",
        "#include <cstddef>",
        "#include <cstdint>",
        "#include <cstdlib>",
        "",
        "#if defined(__GNUC__)",
        "// A Language the generator does not know must not build.",
        '#pragma GCC diagnostic error "-Wswitch"',
        "#endif",
        "",
        "namespace lmx::resources {",
        "namespace {",
        "",
        "struct Entry {",
        "    uint32_t id;",
        "    const char* text;",
        "};",
        "",
        "// Each table is sorted by id.",
    ]
    for info in LANGUAGES:
        lines.append(f"constexpr Entry {table_name(info)}[] = {{")
        entries = tables[info.code]
        for ident in sorted(entries):
            literal = cpp_literal(entries[ident])
            if len(literal) == 1:
                lines.append(f"    {{{ident}, {literal[0]}}},")
            else:
                lines.append(f"    {{{ident},")
                lines.extend(f"     {piece}" for piece in literal[:-1])
                lines.append(f"     {literal[-1]}}},")
        lines.append("};")
        lines.append("")
    switch = "\n".join(
        f"        case Language::{info.enumerator}: return tableOf({table_name(info)});"
        for info in LANGUAGES)
    body = CPP_LOOKUPS.replace("@SWITCH@", switch)
    return "\n".join(lines) + body


# --- resource script ---------------------------------------------------------------------------

def rc_literal(text):
    """An ASCII wide literal of text for windres: printable ASCII as itself, everything else
    (tab, line feed, backslash and quote included) a four-digit \\x escape of its UTF-16 unit.
    Four digits is what windres and rc read for L"" strings, so a following hex digit is safe."""
    out = []
    data = text.encode("utf-16-le")
    for k in range(0, len(data), 2):
        unit = data[k] | (data[k + 1] << 8)
        if 0x20 <= unit < 0x7F and chr(unit) not in '\\"':
            out.append(chr(unit))
        else:
            out.append(f"\\x{unit:04X}")
    return 'L"' + "".join(out) + '"'


def generate_rc(tables):
    lines = [
        "// Generated by resources/gen_strings.py from resources/strings/*.txt: change the texts",
        "// there, not here. ASCII only: every other character is an escape of its UTF-16 unit,",
        "// so no code page is involved.",
        "#include <winresrc.h>",
        "",
        "// In case the headers lack some.",
    ]
    names = []
    for info in LANGUAGES:
        names += [n for n in (info.lang, info.sublang) if n not in names]
    for name in names:
        lines += [f"#ifndef {name}", f"#define {name} 0x{WIN32_LANGUAGE_VALUES[name]:02X}",
                  "#endif"]
    for info in LANGUAGES:
        lines += [
            "",
            f"// {info.enumerator} ({info.code})",
            f"LANGUAGE {info.lang}, {info.sublang}",
            "STRINGTABLE",
            "BEGIN",
        ]
        entries = tables[info.code]
        lines += [f"    {ident}, {rc_literal(entries[ident])}" for ident in sorted(entries)]
        lines.append("END")
    return "\n".join(lines) + "\n"


# --- web site header ---------------------------------------------------------------------------

def generate_header(settings):
    def literal(text):
        # The settings are printable ASCII (check_settings); '?' is escaped so no trigraph forms.
        return "".join("\\" + c if c in '\\"?' else c for c in text)

    return "\n".join([
        "// Generated by resources/gen_strings.py from the build settings LMX_WEB_SITE_ADDRESS and",
        "// LMX_WEB_SITE_NAME: change them there, not here.",
        "#pragma once",
        "",
        "namespace lmx::resources {",
        "",
        "// The product web site: the address that ends string 2017 (the balloon text) in every",
        "// language and that GetWebSiteAddress gives, and the name that string 2019 (the menu item",
        "// that opens the site) shows. Printable ASCII, without '%'.",
        f'constexpr char kWebSiteAddress[] = "{literal(settings["web_site_address"])}";',
        f'constexpr char kWebSiteName[] = "{literal(settings["web_site_name"])}";',
        "",
        "}  // namespace lmx::resources",
        ""])


# --- main --------------------------------------------------------------------------------------

def write_file(path, content):
    """Replaces path in one step, so a failed or concurrent run never leaves half a file."""
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    fd, temporary = tempfile.mkstemp(dir=directory, prefix=".gen_strings.")
    try:
        with os.fdopen(fd, "w", encoding="ascii", newline="\n") as f:
            f.write(content)
        os.chmod(temporary, 0o644)  # mkstemp makes it private; it is an ordinary build output
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--strings", default=os.path.join(os.path.dirname(__file__), "strings"),
                        help="folder of the language files (default: strings/ beside this script)")
    parser.add_argument("--cpp", help="C++ source to write")
    parser.add_argument("--rc", help="Win32 resource script to write")
    parser.add_argument("--header", help="C++ header of the web site settings to write")
    parser.add_argument(SETTINGS["web_site_address"], dest="web_site_address",
                        help="the product web site's address, put in for {web_site_address}")
    parser.add_argument(SETTINGS["web_site_name"], dest="web_site_name",
                        help="the web site's name, put in for {web_site_name}")
    args = parser.parse_args(argv)
    settings = {name: getattr(args, name) for name in SETTINGS}

    try:
        if args.header:
            absent = [option for name, option in SETTINGS.items() if settings[name] is None]
            if absent:
                raise SourceError([f"--header needs {' and '.join(absent)}"])
        tables = load(args.strings, settings)
    except SourceError as e:
        for error in e.args[0]:
            print(f"gen_strings.py: error: {error}", file=sys.stderr)
        print(f"gen_strings.py: {len(e.args[0])} error(s) in the string table or its settings; "
              f"nothing written", file=sys.stderr)
        return 1
    if args.cpp:
        write_file(args.cpp, generate_cpp(tables))
    if args.rc:
        write_file(args.rc, generate_rc(tables))
    if args.header:
        write_file(args.header, generate_header(settings))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
