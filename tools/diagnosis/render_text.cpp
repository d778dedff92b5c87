// The diagnosis for people: a verdict first, then one section per source of the settings, each
// line a label, a value and where it came from, in columns.
#include <cstdio>
#include <string>

#include "diagnosis/diagnosis.h"
#include "diagnosis/describe.h"

namespace lmx::diagnosis {

namespace {

// Turns a finished Report into plain text for people. renderText passes one TextReport through a
// function per section; each appends to the same growing string, so the order of the calls is the
// order on the page, and take() hands the string over at the end. The sections look nothing up
// themselves: they pick words from the facts in the Report, with placeholders such as "none" or
// "not set" where a fact is missing. The label width below fixes the value column: two blanks plus
// 22 characters put values at column 25.
constexpr int kLabelWidth = 22;

class TextReport {
public:
    void section(const std::string& title) {
        // The blank line goes between sections, so the first title starts the text without one.
        if (!text_.empty()) text_ += '\n';
        text_ += title + "\n";
    }
    // "  label   value   (note)"
    void row(const std::string& label, const std::string& value, const std::string& note = std::string()) {
        char start[64];
        // The width only pads: a label of 22 or more characters is followed by its value without a
        // gap. The buffer holds 63 characters, so a label is cut after 61.
        std::snprintf(start, sizeof start, "  %-*s", kLabelWidth, label.c_str());
        text_ += start;
        text_ += value;
        // With an empty value the three blanks are dropped and the note itself starts in the value
        // column. The std::string makes the pieces concatenate, as two literals could not be
        // added.
        if (!note.empty()) text_ += (value.empty() ? "" : "   ") + std::string("(") + note + ")";
        text_ += '\n';
    }
    void line(const std::string& text) { text_ += "  " + text + "\n"; }
    // Moves the text out, so it is the last call on a report.
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

void verdict(TextReport& out, const Report& report) {
    if (report.wouldStart)
        out.section("The Java VM would start.");
    else
        out.section("The Java VM would not start: " + report.reason);
}

void properties(TextReport& out, const Report& report) {
    out.section("Deployment properties");
    if (report.propertiesPath.empty()) {
        out.row("file", "none", "no per-user folder could be found");
        return;
    }
    // The first match wins, so the order matters: an irregular file gets its own note rather than
    // "missing or unreadable", and the size limit is mentioned only for a file that was read.
    const char* note = report.propertiesIrregular ? "not a regular file: not read"
                       : !report.propertiesRead   ? "missing or unreadable"
                       : report.propertiesCut     ? "read up to its size limit; the rest is ignored"
                                                  : "read";
    out.row("file", report.propertiesPath, note);
    int ignored = 0;
    for (const PropertiesLine& line : report.lines) {
        if (!countsAsSetting(line)) {
            // Blank lines and comments are what a file is made of: only slips are shown.
            if (line.outcome == SelectionObserver::Line::Blank || line.outcome == SelectionObserver::Line::Comment)
                continue;
            ++ignored;
        }
        // The label carries the line's own number, so skipped blanks and comments show as gaps in
        // the numbering.
        out.row("line " + std::to_string(line.number), shortened(line.text, 60), lineOutcomeText(line));
    }
    if (report.linesNotShown != 0) out.line(std::to_string(report.linesNotShown) + " more lines not shown");
    if (report.stoppedAtLine != 0)
        out.line("the lines after line " + std::to_string(report.stoppedAtLine) + " do not count");
}

void registry(TextReport& out, const Report& report) {
    out.section("Registry");
    for (const RegistrySetting& setting : report.registry) {
        out.row(setting.name, setting.present ? setting.value : "not set", setting.meaning);
        // An empty label and value put the key under the value of the row above, as a second line
        // of the same setting.
        out.row("", "", setting.key + (setting.location.empty() ? "" : " in " + setting.location));
    }
    // Where the registry is kept in files: each hive's file, and what kept it from being used.
    for (const RegistryFile& file : report.registryFiles) {
        if (file.path.empty() && file.ignored.empty()) continue;
        std::string note = file.refusal.empty() ? "" : "refused, " + file.refusal;
        // Both causes can apply; they are then joined as "refused, X; Y".
        if (!file.ignored.empty()) note += (note.empty() ? "" : "; ") + file.ignored;
        out.row(file.hive, file.path.empty() ? "none" : file.path, note);
    }
}

void environment(TextReport& out, const Report& report) {
    out.section("Environment");
    for (const EnvironmentSetting& setting : report.environment)
        out.row(setting.name, setting.set ? shortened(setting.value, 60) : "not set", setting.use);
}

void runtime(TextReport& out, const Report& report) {
    out.section("Runtime");
    out.row("runtime home", report.runtimeHome.empty() ? "none" : report.runtimeHome, homeReasonText(report));
    out.row("type", report.jdk ? "JDK" : "JRE");
    out.row("plug-in home", report.pluginHomeKnown ? report.pluginHome : "none", "the registry's JavaHome");
    // A release file without JAVA_VERSION still counts as found; its version is empty, and the row
    // shows only the path.
    if (report.release.found)
        out.row("version", report.release.version, report.release.path);
    else
        out.row("version", "unknown", "no release file");
    // An empty kind means no VM library was found; the note tells a missing home from a home
    // without the library.
    if (report.vmLibraryKind.empty())
        out.row("VM library", "none",
                report.runtimeHome.empty() ? "there is no runtime home to look in"
                                           : "neither the client nor the server library exists");
    else
        out.row("VM library", report.vmLibrary, vmLibraryText(report));
}

void options(TextReport& out, const Report& report) {
    if (!report.optionsBuilt) {
        out.section("VM options");
        out.line("not built: " + report.optionsFailure);
        return;
    }
    // The number counts report.options alone; dropped user options come from a separate list below
    // and do not change it.
    out.section("VM options (" + std::to_string(report.options.size()) + ")");
    out.row("user options", report.userOptionText.empty() ? "none" : shortened(report.userOptionText, 60),
            report.userOptionsFromVariable ? "_LMX_VM_OPTIONS" : "the runtime's args line");
    for (const OptionEntry& entry : report.options) out.line(entry.text + "   (" + entry.detail + ")");
    for (const UserOption& option : report.userOptions)
        if (!option.kept) out.line("dropped: " + option.asWritten + "   (an old VM choice)");
    if (!report.extensionFoldersSkipped) {
        out.row("Trusted folder", report.trustedFolder, report.trustedExists ? "exists" : "absent");
        // A start looks beside its host program, which is this program only when the host runs
        // the diagnosis itself (lmxhost --diagnose).
        out.row("jss folder", report.jssFolder,
                std::string(report.jssExists ? "exists" : "absent") + " beside this program; a start looks beside its host");
    } else {
        out.line("extension folders: not looked for, the user's options name them");
    }
}

void warnings(TextReport& out, const Report& report) {
    // Without warnings even the title is left out, so renderText can call this unconditionally.
    if (report.warnings.empty()) return;
    out.section("Warnings");
    for (const Warning& warning : report.warnings) {
        out.line(std::string(effectMark(warning.effect)) + " " + warning.subject + ": " + warning.problem);
        if (!warning.origin.empty()) out.line("    " + warning.origin);
        if (!warning.advice.empty()) out.line("    " + warning.advice);
    }
}

// Whether the icon and the balloon will be seen, and why not.
void desktop(TextReport& out, const Report& report) {
    const DesktopFacts& facts = report.desktop;
    // Each early return ends the section at the first missing link: no probe gives no section, no
    // client library or no bus gives a single row, since the later facts depend on the bus.
    if (!facts.probed) return;
    out.section("Desktop");
    if (!facts.clientLibrary) {
        out.row("session bus", "not reached", "libsystemd.so.0 is missing: no icon, no balloon");
        return;
    }
    out.row("session bus", facts.address.empty() ? "none" : facts.address,
            facts.bus ? "found" : "not found: no icon, no balloon");
    if (!facts.bus) return;
    out.row("tray icon", facts.watcher ? (facts.host ? "watcher with a host" : "watcher without a host") : "no watcher",
            facts.iconWillBeSeen() ? "the icon will be seen" : "the icon will not be seen");
    const std::string server = facts.server ? (facts.serverName.empty() ? "found" : facts.serverName) : "none";
    // A nameless server with actions reads "found, with actions". The note tests visibility first,
    // because a click matters only for a balloon that is seen.
    out.row("notifications", server + (facts.server ? (facts.actions ? ", with actions" : ", without actions") : ""),
            !facts.balloonWillBeSeen() ? "the balloon will not be seen"
            : facts.actions ? "the balloon will be seen, and its click opens the web site"
                            : "the balloon will be seen, but a click on it opens nothing");
}

}  // namespace

// The verdict comes first and the warnings right after it, ahead of the facts that explain them.
std::string renderText(const Report& report) {
    TextReport out;
    verdict(out, report);
    warnings(out, report);
    runtime(out, report);
    options(out, report);
    properties(out, report);
    registry(out, report);
    environment(out, report);
    desktop(out, report);
    return out.take();
}

}  // namespace lmx::diagnosis
