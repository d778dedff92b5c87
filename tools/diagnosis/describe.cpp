/*
 * Turns the outcomes, reasons and flags gathered in a Report into wording for people and short
 * fixed names for tools. A properties line's words come from one table, reached through wordsOf,
 * after the line's own flags have had their say; the other enums are worded by a switch each.
 * Nothing here reads a file or keeps state, so the calls may come in any order, but the Report
 * must already be filled in.
 */
#include "diagnosis/describe.h"

#include "platform/layout.h"

namespace lmx::diagnosis {

namespace {

using Line = SelectionObserver::Line;
using Home = SelectionObserver::Home;

// One row ties an outcome to both of its wordings, so that lineOutcomeName and lineOutcomeText
// draw on the same entry.
struct LineWords {
    Line outcome;
    const char* name;
    // For the two architecture rows this is only the end of the sentence; elsewhere it is the
    // whole of it.
    const char* text;
};

// The first row doubles as the fallback of wordsOf, so a row put before it changes what an outcome
// without a row is called.
constexpr LineWords kLineWords[] = {
    {Line::Blank, "blank", "blank"},
    {Line::Comment, "comment", "comment"},
    {Line::NoEquals, "no-equals", "ignored: no \"=\""},
    {Line::UnknownKey, "unknown-key", "ignored: not a key the library reads"},
    {Line::Path, "path", "the runtime folder"},
    {Line::PathWithoutClientVm, "path-refused", "refused: the folder has no VM library a path line may name; the plug-in home serves"},
    {Line::PathWithoutPluginHome, "path-refused-no-home",
     "refused: no VM library a path line may name, and JavaHome cannot be read; the reading stops here"},
    {Line::Args, "args", "the runtime's VM arguments"},
    {Line::ArgsTooLong, "args-too-long", "ignored: over 1023 characters; an earlier args line stays"},
    {Line::JdkType, "jdk-type", "the runtime is a JDK: its jre folder serves"},
    {Line::OtherType, "other-type", "no effect: only JDK counts"},
    // The architecture is this build's own (platform::kBuildOsArch), put in by lineOutcomeText.
    {Line::OsArchMatches, "osarch", ": the reading goes on"},
    {Line::OsArchStops, "osarch-stops", ": the reading stops here"},
    {Line::OsNameMatches, "osname", "Windows: the reading goes on"},
    {Line::OsNameStops, "osname-stops", "not Windows: the reading stops here"},
};

const LineWords& wordsOf(Line outcome) {
    for (const LineWords& words : kLineWords)
        if (words.outcome == outcome) return words;
    // An outcome without a row is worded as a blank line instead of failing.
    return kLineWords[0];
}

}  // namespace

// A refused path line counts too, since it still decides the home: the plug-in home serves, or the
// reading stops. An args line that is too long does not, as an earlier one stays in force. An
// outcome not listed here counts as a setting.
bool countsAsSetting(const PropertiesLine& line) {
    switch (line.outcome) {
        case Line::Blank:
        case Line::Comment:
        case Line::NoEquals:
        case Line::UnknownKey:
        case Line::ArgsTooLong:
        case Line::OtherType: return false;
        default: return true;
    }
}

std::string lineOutcomeText(const PropertiesLine& line) {
    // The collector sets this flag only for unknown keys, so it must be tested before the table,
    // whose general text would hide the blank as the cause.
    if (line.keyWithBlank) return "ignored: the key has a blank before \"=\", which belongs to the key";
    // The table's text for these outcomes blames a missing VM library; for a relative path the
    // cause is the path itself, so it is worded apart.
    if (line.relativePath)
        return line.outcome == Line::PathWithoutPluginHome
                   ? "refused: not an absolute folder, and JavaHome cannot be read; the reading stops here"
                   : "refused: not an absolute folder; the plug-in home serves";
    if (line.outcome == Line::OsArchMatches) return platform::kBuildOsArch + std::string(wordsOf(line.outcome).text);
    if (line.outcome == Line::OsArchStops)
        return "not " + std::string(platform::kBuildOsArch) + wordsOf(line.outcome).text;
    return wordsOf(line.outcome).text;
}

// Tests the flags in the same order as lineOutcomeText, so name and text describe the same case.
// The architecture needs no special handling, as it is not part of the name.
const char* lineOutcomeName(const PropertiesLine& line) {
    if (line.keyWithBlank) return "key-with-blank";
    if (line.relativePath)
        return line.outcome == Line::PathWithoutPluginHome ? "path-relative-no-home" : "path-relative";
    return wordsOf(line.outcome).name;
}

std::string homeReasonText(const Report& report) {
    switch (report.homeReason) {
        case Home::PluginHome: return "the plug-in home: the properties file names no usable runtime";
        case Home::NoPluginHome: return "none: no usable path line, and JavaHome cannot be read";
        case Home::Configured: return "the path line of the deployment properties";
        case Home::InsteadOfRefusedPath:
            return "the plug-in home: the path line's folder has no VM library a path line may name";
        case Home::ConfiguredJdkRuntime: return "the jre folder of the JDK the path line names";
        case Home::TooLong: return "none: the configured folder's path is too long";
        // One reason covers two cases, told apart by the JDK flag; homeReasonName sees only the
        // reason and gives both the same name.
        case Home::NoShortForm:
            return report.jdk ? "none: the JDK has no jre folder (" + report.homeCandidate + ")"
                              : "none: the configured folder does not exist (" + report.homeCandidate + ")";
    }
    return std::string();
}

const char* homeReasonName(Home reason) {
    switch (reason) {
        case Home::PluginHome: return "plug-in-home";
        case Home::NoPluginHome: return "none-no-plug-in-home";
        case Home::Configured: return "path-line";
        case Home::InsteadOfRefusedPath: return "plug-in-home-for-refused-path";
        case Home::ConfiguredJdkRuntime: return "jdk-jre-folder";
        case Home::TooLong: return "none-too-long";
        case Home::NoShortForm: return "none-missing-folder";
    }
    return "";
}

// Builds up from the kind, for example "server; <machine>, 64-bit, cut short". Machine and bits
// are given only when the file is a library.
std::string vmLibraryText(const Report& report) {
    std::string text = report.vmLibraryKind;
    const VmLibraryKind& file = report.vmLibraryFile;
    if (!file.isLibrary) return text + "; not a library";
    text += "; " + file.machineName + ", " + std::to_string(file.bits) + "-bit";
    if (file.cutShort) text += ", cut short";
    if (!file.fitsThisBuild) text += ", not for this build";
    return text;
}

const char* sourceName(OptionObserver::Source source) {
    switch (source) {
        case OptionObserver::Source::ClassPath: return "class-path";
        case OptionObserver::Source::BootClassPath: return "boot-class-path";
        case OptionObserver::Source::HeapRule: return "heap-rule";
        case OptionObserver::Source::Fixed: return "fixed";
        case OptionObserver::Source::UserProfile: return "user-profile";
        case OptionObserver::Source::ExtensionFolders: return "extension-folders";
        case OptionObserver::Source::UserOption: return "user-option";
        case OptionObserver::Source::Summary: return "summary";
    }
    return "";
}

const char* effectName(Warning::Effect effect) {
    switch (effect) {
        case Warning::Effect::Refused: return "refused";
        case Warning::Effect::Ignored: return "ignored";
        case Warning::Effect::Advice: return "advice";
    }
    return "";
}

const char* effectMark(Warning::Effect effect) { return effect == Warning::Effect::Refused ? "!" : "-"; }

std::string shortened(const std::string& text, size_t width) {
    // A width below 8 leaves the text whole, so the result can then be longer than the width. The
    // test also keeps the unsigned width - 3 below from wrapping round.
    if (text.size() <= width || width < 8) return text;
    // Three places go to the dots and an odd one left over goes to the tail: with width 10, head
    // is 3 and tail 4, so "abcdefghijkl" becomes "abc...ijkl".
    const size_t head = (width - 3) / 2;
    const size_t tail = width - 3 - head;
    return text.substr(0, head) + "..." + text.substr(text.size() - tail);
}

}  // namespace lmx::diagnosis
