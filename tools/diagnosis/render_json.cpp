// The diagnosis for tools: one JSON object, the same facts as the text with stable names.
#include <cstdio>
#include <string>

#include "diagnosis/describe.h"
#include "diagnosis/diagnosis.h"
#include "platform/text_encoding.h"
#include "platform/utf8.h"

namespace lmx::diagnosis {

namespace {

// Builds one JSON text; members and elements are separated as they are added.
class JsonWriter {
public:
    // A null name is for the root object and for array elements; inside an object a name is
    // required, since it becomes the key. Each begin call needs its matching end call from the
    // caller, because the writer keeps no record of which brackets are open.
    void beginObject(const char* name = nullptr) { open(name, '{'); }
    void endObject() { close('}'); }
    void beginArray(const char* name = nullptr) { open(name, '['); }
    void endArray() { close(']'); }
    // Both the key and the value pass through quoted(), so a value may hold quotes, backslashes or
    // line breaks and the output stays valid JSON.
    void string(const char* name, const std::string& value) {
        member(name);
        quoted(value);
    }
    void number(const char* name, long long value) {
        member(name);
        text_ += std::to_string(value);
    }
    void boolean(const char* name, bool value) {
        member(name);
        text_ += value ? "true" : "false";
    }
    // Moves the text out instead of copying it, so this is the last call on a writer, made after
    // the root object is closed.
    std::string take() { return std::move(text_) + "\n"; }

private:
    // Runs before anything is written at the current level, brackets included. For two booleans in
    // a fresh object, the first call finds needsComma_ false and gives {"a":true, the second finds
    // it true and gives ,"b":false.
    void member(const char* name) {
        if (needsComma_) text_ += ',';
        needsComma_ = true;
        if (name != nullptr) {
            quoted(name);
            text_ += ':';
        }
    }
    void open(const char* name, char bracket) {
        member(name);
        text_ += bracket;
        // The first member or element after an opening bracket must have no comma before it.
        needsComma_ = false;
    }
    void close(char bracket) {
        text_ += bracket;
        // The container just closed is itself a member or element of its parent, so whatever
        // follows it there needs a comma. This also holds after an empty container, and it is why
        // one flag is enough at any nesting depth, without a stack.
        needsComma_ = true;
    }
    // JSON is UTF-8: the texts are in the system code page (the ANSI one on Windows), so they
    // are converted; what JSON forbids in a string is escaped.
    void quoted(const std::string& value) {
        text_ += '"';
        const std::u16string wide = platform::fromSystemCodePage(value.c_str());
        for (size_t i = 0; i < wide.size(); ++i) {
            char32_t c = wide[i];
            // UTF-16 stores characters above U+FFFF as a high and a low half, which are joined
            // here: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hex. The ++i in the
            // sum consumes the low half so that the loop does not visit it again. The size check
            // comes before the look at the next unit, and a half without its partner becomes
            // U+FFFD, because UTF-8 cannot encode surrogates.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
            else if (c >= 0xD800 && c < 0xE000)
                c = 0xFFFD;
            appendCharacter(c);
        }
        text_ += '"';
    }
    void appendCharacter(char32_t c) {
        // These characters have short escapes in JSON; the quote and the backslash must be
        // escaped, or they would end the string early or alter what follows.
        switch (c) {
            case '"': text_ += "\\\""; return;
            case '\\': text_ += "\\\\"; return;
            case '\n': text_ += "\\n"; return;
            case '\r': text_ += "\\r"; return;
            case '\t': text_ += "\\t"; return;
            default: break;
        }
        if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            text_ += escaped;
        } else {
            platform::appendUtf8(text_, c);
        }
    }

    std::string text_;
    // True once something has been written at the current level; false at the very start and right
    // after an opening bracket.
    bool needsComma_ = false;
};

void properties(JsonWriter& out, const Report& report) {
    out.beginObject("deploymentProperties");
    out.string("path", report.propertiesPath);
    out.boolean("read", report.propertiesRead);
    out.boolean("notRegularFile", report.propertiesIrregular);
    out.boolean("cutAtLimit", report.propertiesCut);
    out.number("stoppedAtLine", report.stoppedAtLine);
    out.number("linesNotShown", report.linesNotShown);
    out.beginArray("lines");
    for (const PropertiesLine& line : report.lines) {
        out.beginObject();
        out.number("number", line.number);
        out.number("piece", line.piece);
        out.string("text", line.text);
        out.string("key", line.key);
        out.string("value", line.value);
        out.string("outcome", lineOutcomeName(line));
        // Computed from the line, like the outcome above it, so that a reader of the JSON need not
        // work out from the outcome name whether the line takes effect.
        out.boolean("counts", countsAsSetting(line));
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

void registry(JsonWriter& out, const Report& report) {
    // Written even when there are no settings, as an empty array, so readers can rely on the key.
    out.beginArray("registry");
    for (const RegistrySetting& setting : report.registry) {
        out.beginObject();
        out.string("name", setting.name);
        out.string("key", setting.key);
        out.string("location", setting.location);
        out.boolean("present", setting.present);
        out.string("value", setting.value);
        out.string("meaning", setting.meaning);
        out.endObject();
    }
    out.endArray();
    out.beginArray("registryFiles");
    for (const RegistryFile& file : report.registryFiles) {
        // An entry with neither a path nor an ignored text is left out, even if its hive or
        // refusal is filled; either one of the two is enough to keep it.
        if (file.path.empty() && file.ignored.empty()) continue;
        out.beginObject();
        out.string("hive", file.hive);
        out.string("path", file.path);
        out.string("ignored", file.ignored);
        out.string("refusal", file.refusal);
        out.endObject();
    }
    out.endArray();
}

void environment(JsonWriter& out, const Report& report) {
    out.beginArray("environment");
    for (const EnvironmentSetting& setting : report.environment) {
        out.beginObject();
        out.string("name", setting.name);
        out.boolean("set", setting.set);
        out.string("value", setting.value);
        out.string("use", setting.use);
        out.endObject();
    }
    out.endArray();
}

void runtime(JsonWriter& out, const Report& report) {
    out.beginObject("runtime");
    out.string("home", report.runtimeHome);
    out.string("reason", homeReasonName(report.homeReason));
    out.string("candidate", report.homeCandidate);
    out.boolean("jdk", report.jdk);
    out.string("pluginHome", report.pluginHome);
    out.boolean("pluginHomeKnown", report.pluginHomeKnown);
    out.string("releaseFile", report.release.path);
    out.string("version", report.release.version);
    out.number("featureVersion", report.release.feature);
    out.endObject();
    // A sibling of "runtime", not nested in it.
    out.beginObject("vmLibrary");
    out.string("path", report.vmLibrary);
    out.string("kind", report.vmLibraryKind);
    out.boolean("isLibrary", report.vmLibraryFile.isLibrary);
    out.string("machine", report.vmLibraryFile.machineName);
    out.number("bits", report.vmLibraryFile.bits);
    out.boolean("fitsThisBuild", report.vmLibraryFile.fitsThisBuild);
    out.boolean("cutShort", report.vmLibraryFile.cutShort);
    out.endObject();
}

void options(JsonWriter& out, const Report& report) {
    out.beginObject("vmOptions");
    // The lists below are written whether or not this is true, so a reader should check it and
    // "failure" before relying on "entries".
    out.boolean("built", report.optionsBuilt);
    out.string("failure", report.optionsFailure);
    out.string("userOptionText", report.userOptionText);
    // Turns the flag into one of two fixed words, which name the place the user's option text was
    // taken from.
    out.string("userOptionsFrom", report.userOptionsFromVariable ? "_LMX_VM_OPTIONS" : "args-line");
    out.beginObject("heapRule");
    out.number("physicalMiB", report.physicalMiB);
    out.number("availableVirtualMiB", report.availableVirtualMiB);
    out.number("limitMiB", report.heapMiB);
    out.endObject();
    out.beginObject("extensionFolders");
    out.string("trusted", report.trustedFolder);
    out.boolean("trustedExists", report.trustedExists);
    out.string("jss", report.jssFolder);
    out.boolean("jssExists", report.jssExists);
    out.boolean("skippedForUserOption", report.extensionFoldersSkipped);
    out.endObject();
    out.beginArray("userOptions");
    for (const UserOption& option : report.userOptions) {
        out.beginObject();
        out.string("asWritten", option.asWritten);
        out.boolean("kept", option.kept);
        out.string("text", option.text);
        out.boolean("translated", option.translated);
        out.boolean("opensConsole", option.wantsConsole);
        out.endObject();
    }
    out.endArray();
    out.beginArray("entries");
    for (const OptionEntry& entry : report.options) {
        out.beginObject();
        out.string("text", entry.text);
        out.string("source", sourceName(entry.source));
        out.string("detail", entry.detail);
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

void warnings(JsonWriter& out, const Report& report) {
    out.beginArray("warnings");
    for (const Warning& warning : report.warnings) {
        out.beginObject();
        // The enum is written as a name, not a number, so reordering its values does not change
        // the output.
        out.string("effect", effectName(warning.effect));
        out.string("subject", warning.subject);
        out.string("problem", warning.problem);
        out.string("advice", warning.advice);
        out.string("origin", warning.origin);
        out.endObject();
    }
    out.endArray();
}

void desktop(JsonWriter& out, const Report& report) {
    const DesktopFacts& facts = report.desktop;
    // With no probe the whole key is missing, which lets a reader tell "not examined" from facts
    // that were examined and found false. The other sections always write their keys.
    if (!facts.probed) return;
    out.beginObject("desktop");
    out.boolean("clientLibrary", facts.clientLibrary);
    out.boolean("sessionBus", facts.bus);
    out.string("address", facts.address);
    out.boolean("watcher", facts.watcher);
    out.boolean("host", facts.host);
    out.boolean("notificationServer", facts.server);
    out.string("serverName", facts.serverName);
    out.boolean("actions", facts.actions);
    // This and the next value are worked out by DesktopFacts from its own data, not stored as
    // plain fields.
    out.boolean("iconSeen", facts.iconWillBeSeen());
    out.boolean("balloonSeen", facts.balloonWillBeSeen());
    out.endObject();
}

}  // namespace

// The root object stays open while each section adds its own named members to it through the
// shared writer. A section must close everything it opens, or the sections after it would end up
// nested inside it.
std::string renderJson(const Report& report) {
    JsonWriter out;
    out.beginObject();
    out.boolean("wouldStart", report.wouldStart);
    out.string("reason", report.reason);
    runtime(out, report);
    options(out, report);
    properties(out, report);
    registry(out, report);
    environment(out, report);
    warnings(out, report);
    desktop(out, report);
    out.endObject();
    return out.take();
}

}  // namespace lmx::diagnosis
