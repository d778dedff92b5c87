#include "diagnosis/diagnosis.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "config/absolute_path.h"
#include "config/deployment_properties.h"
#include "config/product_settings.h"
#include "config/property_keys.h"
#include "config/tray_settings.h"
#include "config/user_folders.h"
#include "platform/ascii.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/layout.h"
#include "platform/registry.h"
#include "config/runtime_selection.h"
#include "vmhost/message_texts.h"
#include "vmhost/messages.h"
#include "vmhost/option_assembly.h"
#include "vmhost/vm_library.h"

namespace lmx::diagnosis {

namespace {

using Line = SelectionObserver::Line;
using Source = OptionObserver::Source;

constexpr char kMachineHive[] = "HKEY_LOCAL_MACHINE\\";
constexpr char kUserHive[] = "HKEY_CURRENT_USER\\";
constexpr std::string_view kMachineHiveName = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kUserHiveName = "HKEY_CURRENT_USER";

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// An unknown key that would be one of the five without its blanks: the commonest slip in a file
// written by hand, as blanks around "=" belong to the key.
bool isKeyWithBlank(std::string_view key) {
    std::string_view trimmed = trimBlanks(key);
    if (trimmed.size() == key.size()) return false;
    for (std::string_view known : kPropertyKeys)
        if (platform::equalsIgnoringAsciiCase(trimmed, known)) return true;
    return false;
}

class SelectionCollector : public SelectionObserver {
public:
    explicit SelectionCollector(Report& report) : report_(report) {}

    void propertiesFile(std::string_view path, bool opened) override {
        report_.propertiesPath = path;
        report_.propertiesRead = opened;
        // Only the name is looked at: a pipe or device is never opened.
        report_.propertiesIrregular = !opened && !path.empty() && platform::fileExists(report_.propertiesPath.c_str()) &&
                                      !platform::isRegularFile(report_.propertiesPath.c_str());
    }
    void propertiesCut(uint64_t limit) override {
        report_.propertiesCut = true;
        report_.propertiesLimit = limit;
    }
    void propertyLine(uint32_t number, std::string_view text, std::string_view key, std::string_view value,
                      Line outcome) override {
        constexpr size_t kShownLines = 10000;
        PropertiesLine line;
        line.number = number;
        line.text = text;
        line.key = key;
        line.value = value;
        line.outcome = outcome;
        line.keyWithBlank = outcome == Line::UnknownKey && isKeyWithBlank(key);
        line.relativePath =
            (outcome == Line::PathWithoutClientVm || outcome == Line::PathWithoutPluginHome) && !isAbsolutePath(value);
        line.piece = number == lastNumber_ ? lastPiece_ + 1 : 0;
        lastNumber_ = number;
        lastPiece_ = line.piece;
        if (SelectionObserver::stopsReading(outcome)) report_.stoppedAtLine = number;
        // A file of millions of lines would make a report of gigabytes.
        if (report_.lines.size() >= kShownLines) {
            ++report_.linesNotShown;
            return;
        }
        report_.lines.push_back(std::move(line));
    }
    void runtimeHome(std::string_view home, Home reason, std::string_view candidate) override {
        report_.runtimeHome = home;
        report_.homeReason = reason;
        report_.homeCandidate = candidate;
    }

private:
    Report& report_;
    uint32_t lastNumber_ = 0;
    uint32_t lastPiece_ = 0;
};

class OptionCollector : public OptionObserver {
public:
    explicit OptionCollector(Report& report) : report_(report) {}

    void userOptionText(std::string_view text, bool fromVariable) override {
        report_.userOptionText = text;
        report_.userOptionsFromVariable = fromVariable;
    }
    void heapRule(uint32_t physicalMiB, uint32_t availableVirtualMiB, int limitMiB) override {
        report_.physicalMiB = physicalMiB;
        report_.availableVirtualMiB = availableVirtualMiB;
        report_.heapMiB = limitMiB;
    }
    void extensionFolders(std::string_view trusted, bool trustedExists, std::string_view jss, bool jssExists,
                          bool skippedForUserOption) override {
        report_.trustedFolder = trusted;
        report_.trustedExists = trustedExists;
        report_.jssFolder = jss;
        report_.jssExists = jssExists;
        report_.extensionFoldersSkipped = skippedForUserOption;
    }
    void userOption(std::string_view asWritten, const UserOptionEntry& entry) override {
        UserOption option;
        option.asWritten = asWritten;
        option.kept = entry.kept;
        option.text = entry.text;
        option.translated = entry.kept && entry.text != asWritten;
        option.wantsConsole = entry.wantsConsole;
        report_.userOptions.push_back(std::move(option));
    }
    void option(std::string_view text, Source source) override {
        report_.options.push_back({std::string(text), source, std::string()});
    }

private:
    Report& report_;
};

// Why each entry is there, in a few words, once the whole report is known.
void describeOptions(Report& report) {
    size_t userOption = 0;
    for (OptionEntry& entry : report.options) {
        switch (entry.source) {
            case Source::ClassPath:
                entry.detail = report.userOptionText.find("-classpath") != std::string::npos ||
                                       report.userOptionText.find("-cp") != std::string::npos
                                   ? "the runtime's classes folder and the user's class path"
                                   : "the runtime's classes folder";
                break;
            case Source::BootClassPath:
                entry.detail = report.jdk ? "the plug-in's jars and the JDK's tools.jar" : "the plug-in's jars";
                break;
            case Source::HeapRule:
                entry.detail = "heap rule: P " + std::to_string(report.physicalMiB) + " MiB, V " +
                               std::to_string(report.availableVirtualMiB) + " MiB";
                break;
            case Source::Fixed: entry.detail = "fixed"; break;
            case Source::UserProfile: entry.detail = kUserProfileOverrideVariable; break;
            case Source::ExtensionFolders: {
                std::string found;
                if (report.trustedExists) found = "the Trusted folder";
                if (report.jssExists) found += std::string(found.empty() ? "" : " and ") + "the jss folder";
                entry.detail = found + " exists";
                break;
            }
            case Source::UserOption: {
                // The kept user options, in their order.
                while (userOption < report.userOptions.size() && !report.userOptions[userOption].kept) ++userOption;
                const bool known = userOption < report.userOptions.size();
                entry.detail = known && report.userOptions[userOption].translated
                                   ? "user option, written " + report.userOptions[userOption].asWritten
                                   : "user option";
                if (known) ++userOption;
                break;
            }
            case Source::Summary: entry.detail = "every option above, repeated"; break;
        }
    }
}

std::string dwordText(const std::vector<uint8_t>& data) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i) value |= static_cast<uint32_t>(data[i]) << (8 * i);
    return std::to_string(value);
}

}  // namespace

RegistrySetting readSetting(platform::Hive hive, const char* key, const char* name) {
    RegistrySetting setting;
    setting.name = name;
    setting.key = std::string(hive == platform::Hive::LocalMachine ? kMachineHive : kUserHive) + key;
    setting.location = platform::registryLocation(hive);
    const std::optional<settings::StoredValue> stored = settings::readStoredValue(hive, key, name);
    if (!stored) return setting;
    setting.present = true;
    setting.type = stored->type;
    setting.data = stored->data;
    if (stored->type == platform::kRegDword && stored->data.size() == 4) {
        setting.value = dwordText(stored->data);
    } else {
        std::string text(stored->data.begin(), stored->data.end());
        if (!text.empty() && text.back() == '\0') text.pop_back();
        setting.value = text;
    }
    return setting;
}

bool balloonWasShown(const RegistrySetting& balloon) { return balloon.present && balloonShownWord(balloon.data) != 0; }

namespace {

// The hive's file: where it is, and why its text is refused, if it is.
RegistryFile readRegistryFile(platform::Hive hive) {
    platform::RegistryFileStatus status = platform::registryFileStatus(hive);
    const std::string_view name = hive == platform::Hive::LocalMachine ? kMachineHiveName : kUserHiveName;
    return {std::string(name), std::move(status.path), std::move(status.ignored), std::move(status.refusal)};
}

// What a setting of the hive means when its file is refused: nothing can be read from it.
std::string refusedMeaning(const RegistryFile& file) {
    return file.refusal.empty() ? std::string() : "unknown: " + file.path + " is refused";
}

void readRegistry(Report& report) {
    report.registryFiles = {readRegistryFile(platform::Hive::LocalMachine), readRegistryFile(platform::Hive::CurrentUser)};
    const std::string machineRefused = refusedMeaning(report.registryFiles[0]);
    const std::string userRefused = refusedMeaning(report.registryFiles[1]);

    RegistrySetting javaHome = readSetting(platform::Hive::LocalMachine, kProductRegistryKey, kJavaHomeValue);
    // Read as the plug-in home is read.
    const std::optional<std::string> homeText = settings::javaHomeText();
    const bool readable = homeText.has_value();
    const std::string home = homeText.value_or(std::string());
    if (!readable)
        javaHome.meaning = javaHome.present ? "cannot be used: longer than 259 characters" : "not set";
    else if (home.empty())
        javaHome.meaning = "not set: the value is empty";
    else if (!isAbsolutePath(home)) {
        javaHome.meaning = "cannot be used: not an absolute folder, so it counts as not set";
        // A start fails as without the value; nothing is looked for below the current folder.
        Warning warning;
        warning.effect = Warning::Effect::Refused;
        warning.subject = kJavaHomeValue;
        warning.problem = "is " + home +
                          ", not an absolute folder: it counts as not set, and nothing is loaded from it";
        warning.origin = "from " + javaHome.key + (javaHome.location.empty() ? "" : " in " + javaHome.location);
        warning.advice = std::string("set ") + kJavaHomeValue + " to the plug-in home's full path";
        report.homeWarnings.push_back(std::move(warning));
    } else {
        javaHome.meaning = "the plug-in home";
    }
    if (!machineRefused.empty()) javaHome.meaning = machineRefused;
    report.registry.push_back(std::move(javaHome));

    RegistrySetting hide = readSetting(platform::Hive::LocalMachine, kProductRegistryKey, kHideSystemTrayIconValue);
    hide.meaning = IsTrayIconEnabled() ? "the tray icon shows while the VM runs" : "the tray icon is hidden";
    if (!machineRefused.empty()) hide.meaning = machineRefused + ": " + hide.meaning;
    report.registry.push_back(std::move(hide));

    RegistrySetting balloon = readSetting(platform::Hive::CurrentUser, kBalloonRegistryKey, kBalloonShownValue);
    balloon.meaning =
        balloonWasShown(balloon) ? "the balloon was shown to this user" : "the balloon shows with the next icon";
    if (!userRefused.empty()) balloon.meaning = userRefused + ": " + balloon.meaning;
    report.registry.push_back(std::move(balloon));
}

struct ConsultedVariable {
    const char* name;
    const char* use;
    // For a folder: what serves when its value is not absolute (and so counts as unset).
    const char* whenRelative = nullptr;
};

constexpr ConsultedVariable kConsultedVariables[] = {
    {kVmOptionsVariable, "the user's VM options; when set, the file's args line is not used"},
    {kUserProfileOverrideVariable, "the deployment properties folder, and the VM's lumiox.user.profile",
     "the deployment properties are looked for in the application data folder"},
    {kUserProfileVariable, "the user's profile folder, the last fall-back for the deployment folder",
     "the profile folder is the Windows directory"},
#if !defined(_WIN32)
    {"HOME", "the profile folder when USERPROFILE is unset",
     "no folder below it is used: without USERPROFILE the profile folder is /etc, and without XDG_CONFIG_HOME "
     "and XDG_DATA_HOME there is no application data folder"},
    {"XDG_CONFIG_HOME", "the roaming application data folder", "$HOME/.config serves"},
    {"XDG_DATA_HOME", "the LocalLow application data folder", "$HOME/.local/share serves"},
    {"LMX_REGISTRY_DIR", "the folder of system.reg and user.reg"},
    {"BROWSER", "the web browser for links from Java"},
#endif
    {kPathVariable, "the runtime's bin folder is put in front of it"},
    {kDeployPerfEnabledVariable, "start-up markers reach the recorder unless unset or false"},
};

// A folder variable that is set but not absolute counts as unset: the library takes nothing
// from below the host's current folder.
void relativeFolderWarning(Report& report, const ConsultedVariable& variable, const std::string& value) {
    if (variable.whenRelative == nullptr || value.empty() || isAbsolutePath(value)) return;
    Warning warning;
    warning.effect = Warning::Effect::Ignored;
    warning.subject = variable.name;
    warning.problem = "is " + value + ", not an absolute folder: it counts as unset, and " + variable.whenRelative;
    warning.origin = "from the environment";
    warning.advice = std::string("set ") + variable.name + " to a full path, or unset it";
    report.homeWarnings.push_back(std::move(warning));
}

void readEnvironment(Report& report) {
    for (const ConsultedVariable& variable : kConsultedVariables) {
        EnvironmentSetting setting;
        setting.name = variable.name;
        setting.use = variable.use;
        const std::optional<std::string> value = settings::readEnvironment(variable.name);
        setting.set = value.has_value();
        if (setting.set) {
            setting.value = *value;
            relativeFolderWarning(report, variable, setting.value);
        }
        report.environment.push_back(std::move(setting));
    }
}

std::string loadedMessage(const MessageTexts& messages, uint32_t id, const std::string& argument = std::string()) {
    std::string text = messages.text(id);
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

// The VM library a start would load, found as a start finds it (nothing is loaded); failure is
// the message a start would show when there is none.
void findVmLibrary(Report& report, RuntimeSelection& runtime, const MessageTexts& messages, std::string& failure) {
    char runtimeHome[kPathBufferSize];
    runtime.GetRuntimeHome(runtimeHome);
    char found[kVmLibraryPathSize];
    found[0] = '\0';
    const bool located =
        runReportingFailure(messages, failure, [&] { VmLibrary::locate(runtimeHome, messages, found); });
    report.vmLibrary = found;
    if (!located) return;
    char client[1024];
    std::snprintf(client, sizeof client, platform::kClientVmPathFormat, report.runtimeHome.c_str(),
                  platform::kVmLibraryFileName);
    report.vmLibraryKind = report.vmLibrary == client ? "client" : "server";
    report.vmLibraryFile = inspectVmLibrary(report.vmLibrary);
}

// Where a warned-about option came from: the library's own extension folders option (then the
// folder is what to change, not the user's options), or the user's options, named by the line
// of the properties file or the variable they were read from.
void explainOrigin(const Report& report, Warning& warning) {
    for (const OptionEntry& entry : report.options) {
        if (entry.text != warning.subject) continue;
        if (entry.source == Source::ExtensionFolders) {
            std::string folders;
            if (report.trustedExists) folders = report.trustedFolder;
            if (report.jssExists) folders += (folders.empty() ? "" : " and ") + report.jssFolder;
            warning.origin = "added by the library, as " + folders + " exists";
            warning.advice = "remove " + folders + ", or use a runtime of Java 8 or older";
            return;
        }
        if (entry.source != Source::UserOption) continue;
        std::string removal;
        if (report.userOptionsFromVariable) {
            warning.origin = "from _LMX_VM_OPTIONS";
            removal = "remove it from _LMX_VM_OPTIONS";
        } else {
            uint32_t argsLine = 0;
            for (const PropertiesLine& line : report.lines)
                if (line.outcome == SelectionObserver::Line::Args) argsLine = line.number;
            warning.origin = "from the args line, line " + std::to_string(argsLine) + " of " + report.propertiesPath;
            removal = "remove it from line " + std::to_string(argsLine) + " of the deployment properties file";
        }
        // The user wrote it: the folders that make the library add it are beside the point.
        if (warning.subject.rfind("-Djava.ext.dirs=", 0) == 0)
            warning.advice = removal + ", or use a runtime of Java 8 or older";
        const size_t at = warning.advice.find(kRemoveUserOption);
        if (at != std::string::npos) warning.advice.replace(at, sizeof kRemoveUserOption - 1, removal);
        return;
    }
}

// The file itself, when it is not read as a whole.
void propertiesFileWarnings(Report& report) {
    Warning warning;
    warning.effect = Warning::Effect::Ignored;
    warning.subject = report.propertiesPath;
    if (report.propertiesIrregular) {
        warning.problem = "is not a regular file (a folder, pipe or device), so it is not read: no runtime and "
                          "no VM arguments of the user's apply";
        warning.advice = "replace it by a regular file, or remove it";
    } else if (report.propertiesCut) {
        warning.problem = "is larger than " + std::to_string(report.propertiesLimit >> 20) +
                          " MiB: only that much of it is read, and nothing after it counts";
        warning.advice = "remove what does not belong in it: the file the Java side writes is a few kilobytes";
    } else {
        return;
    }
    report.warnings.push_back(std::move(warning));
}

// A piece of an over-long line that the reader takes as a line of its own, and that sets one
// of the keys the library reads: a comment, or a value, can then set something it only shows.
void splitLineWarning(Report& report, const PropertiesLine& line, const PropertiesLine& first) {
    if (line.piece == 0 || line.key.empty() || line.outcome == Line::UnknownKey) return;
    Warning warning;
    warning.effect = Warning::Effect::Advice;
    warning.subject = "line " + std::to_string(line.number) + " of " + report.propertiesPath;
    warning.problem = "is longer than " + std::to_string(kPropertiesLineSize) + " characters: its text from character " +
                      std::to_string(line.piece * kPropertiesLineSize + 1) + " on is read as a line of its own and sets " +
                      line.key + (first.outcome == Line::Comment ? ", though the line is a comment" : "");
    warning.advice = "shorten the line to " + std::to_string(kPropertiesLineSize) + " characters";
    report.warnings.push_back(std::move(warning));
}

// Lines of the properties file that did not do what they were surely written for.
void propertiesWarnings(Report& report) {
    const std::string file = " of " + report.propertiesPath;
    const PropertiesLine* first = nullptr;
    for (const PropertiesLine& line : report.lines) {
        if (line.piece == 0) first = &line;
        if (first != nullptr) splitLineWarning(report, line, *first);
        Warning warning;
        warning.effect = Warning::Effect::Advice;
        warning.subject = "line " + std::to_string(line.number) + file;
        if (line.relativePath) {
            warning.problem = "names " + line.value + ", which is not an absolute folder, so that runtime is not used";
            warning.advice = "name the runtime folder by its full path";
        } else if (line.keyWithBlank) {
            warning.problem = "\"" + line.key + "\" is not a key the library reads: blanks before \"=\" belong to the key";
            warning.advice = "remove the blanks before \"=\"";
        } else if (line.outcome == Line::PathWithoutClientVm || line.outcome == Line::PathWithoutPluginHome) {
            // The VM libraries a path line's folder may hold, in the order they are looked for.
            std::string wanted;
            for (const char* format : platform::kPathLineVmPathFormats) {
                char vmLibrary[1024];
                std::snprintf(vmLibrary, sizeof vmLibrary, format, line.value.c_str(), platform::kVmLibraryFileName);
                wanted += (wanted.empty() ? "" : " nor ") + std::string(vmLibrary);
            }
            warning.problem = "names " + line.value + ", which has no " + wanted + ", so that runtime is not used";
            warning.advice = std::size(platform::kPathLineVmPathFormats) > 1
                                 ? "name a runtime folder that holds its client or server VM library"
                                 : "name a runtime folder that holds its client VM library";
        } else if (line.outcome == Line::OsArchStops || line.outcome == Line::OsNameStops) {
            warning.problem = "names another " + std::string(line.outcome == Line::OsArchStops ? "machine" : "system") +
                              " and ends the reading: no line after it counts";
            warning.advice = "move the lines for this runtime above it, or remove it";
        } else if (line.outcome == Line::ArgsTooLong) {
            warning.problem = "holds more than 1023 characters of VM arguments and is ignored";
            warning.advice = "shorten the arguments";
        } else {
            continue;
        }
        report.warnings.push_back(std::move(warning));
    }
}

// A hive whose text is refused: every value in it counts as missing, and no write to it
// succeeds. Without the machine's hive there is no "JavaHome", and so no start.
void registryFileWarnings(Report& report) {
    for (const RegistryFile& file : report.registryFiles) {
        if (file.refusal.empty()) continue;
        Warning warning;
        warning.effect = file.hive == kMachineHiveName ? Warning::Effect::Refused : Warning::Effect::Advice;
        warning.subject = file.path;
        warning.problem = "is refused, " + file.refusal + ": every value in it counts as missing";
        warning.advice = file.refusal.rfind("line ", 0) == 0
                             ? "correct that line"
                             : "put a regular file of the registry export format there (at most 64 MiB), or remove it";
        report.warnings.push_back(std::move(warning));
    }
}

// The runtime folder that the VM library file really lies in: its canonical path with the
// library's place below a runtime taken off; empty when it does not lie in such a place.
std::string runtimeOfVmLibrary(const Report& report) {
    char canonical[1024];
    const uint32_t length = platform::shortPathName(report.vmLibrary.c_str(), canonical, sizeof canonical);
    if (length == 0 || length >= sizeof canonical) return std::string();
    const char* format = report.vmLibraryKind == "client" ? platform::kClientVmPathFormat : platform::kServerVmPathFormat;
    char suffix[256];
    std::snprintf(suffix, sizeof suffix, format, "", platform::kVmLibraryFileName);
    const std::string path(canonical, length);
    const size_t tail = std::strlen(suffix);
    if (path.size() <= tail || path.compare(path.size() - tail, tail, suffix) != 0) return std::string();
    return path.substr(0, path.size() - tail);
}

void decide(Report& report, const MessageTexts& messages, const std::string& libraryFailure,
            const std::string& optionsFailure) {
    report.wouldStart = false;
    // A refused machine hive is why "JavaHome" is missing, whatever a start then shows.
    for (const RegistryFile& file : report.registryFiles) {
        if (file.hive != kMachineHiveName || file.refusal.empty()) continue;
        report.reason = "The registry file " + file.path + " is refused, " + file.refusal +
                        ": \"JavaHome\" and every other value in it count as missing";
        return;
    }
    if (!libraryFailure.empty()) {
        report.reason = libraryFailure;
        return;
    }
    if (!report.vmLibraryFile.isLibrary || !report.vmLibraryFile.fitsThisBuild || report.vmLibraryFile.cutShort) {
        report.reason = loadedMessage(messages, messages::kRuntimeCannotBeLoadedFrom, report.vmLibrary);
        return;
    }
    if (!report.optionsBuilt) {
        report.reason = optionsFailure;
        return;
    }
    for (const Warning& warning : report.warnings) {
        if (warning.effect != Warning::Effect::Refused) continue;
        report.reason = loadedMessage(messages, messages::kRuntimeCannotBeLoaded) + ": " + warning.subject + " " +
                        warning.problem;
        return;
    }
    // The VM would run; the plug-in's start-up class comes from the jars in the plug-in home.
    const std::string pluginJar = report.pluginHome + LMX_SEP "lib" LMX_SEP "plugin.jar";
    if (!report.pluginHomeKnown || !platform::fileExists(pluginJar.c_str())) {
        report.reason = loadedMessage(messages, report.pluginHomeKnown ? messages::kStartupClassMissing
                                                                       : messages::kSupportJarMissing);
        size_t at = report.reason.find("%s");
        if (at != std::string::npos) report.reason.replace(at, 2, "orvane/plugin/");
        at = report.reason.find("%s");
        if (at != std::string::npos) report.reason.replace(at, 2, report.pluginHome);
        return;
    }
    report.wouldStart = true;
}

}  // namespace

Report diagnose() {
    Report report;
    readRegistry(report);
    readEnvironment(report);

    const MessageTexts messages;
    RuntimeSelection runtime;
    SelectionCollector selection(report);
    OptionCollector options(report);
    // The options as a start would build them, every step told to the collector; the
    // selection tells its own collector what it decides.
    runtime.setObserver(&selection);
    report.optionsBuilt = runReportingFailure(messages, report.optionsFailure,
                                              [&] { OptionAssembly(runtime, options).assemble(); });
    runtime.setObserver(nullptr);
    // What the selection settled on, asked again from its memory: nothing is read twice.
    char pluginHome[kPathBufferSize];
    report.pluginHomeKnown = runtime.GetPluginHome(pluginHome);
    report.pluginHome = report.pluginHomeKnown ? pluginHome : "";
    report.jdk = runtime.isJdk();
    describeOptions(report);
    if (report.jdk && !report.homeCandidate.empty())
        report.jreFolderExists = platform::fileExists(report.homeCandidate.c_str());

    std::string libraryFailure;
    findVmLibrary(report, runtime, messages, libraryFailure);
    if (!libraryFailure.empty() && report.optionsBuilt) {
        // A start builds the options only once the VM library is loaded: without one, the VM
        // receives none.
        report.optionsBuilt = false;
        report.optionsFailure = libraryFailure;
        report.options.clear();
        report.userOptions.clear();
    }
    report.release = readRuntimeRelease(report.runtimeHome, report.jdk);
    if (!report.release.found && !report.vmLibraryKind.empty()) {
        // A VM library that is a link to another runtime's (as a plug-in home on Linux may hold)
        // is that runtime: its own folder has the release file.
        const std::string owner = runtimeOfVmLibrary(report);
        if (!owner.empty() && owner != report.runtimeHome) {
            RuntimeRelease linked = readRuntimeRelease(owner, false);
            if (linked.found) report.release = linked;
        }
    }

    std::vector<std::string> entries;
    for (const OptionEntry& entry : report.options) entries.push_back(entry.text);
    report.warnings = runtimeWarnings(report.release, report.vmLibraryFile, report.runtimeHome, report.jdk,
                                      report.jreFolderExists);
    for (Warning& warning : optionWarnings(entries, report.release.feature)) {
        explainOrigin(report, warning);
        report.warnings.push_back(std::move(warning));
    }
    // Settings that count as not set come first: they explain much of what follows.
    report.warnings.insert(report.warnings.begin(), report.homeWarnings.begin(), report.homeWarnings.end());
    propertiesFileWarnings(report);
    propertiesWarnings(report);
    registryFileWarnings(report);
    decide(report, messages, libraryFailure, report.optionsFailure);
    report.desktop = probeDesktop();
    return report;
}

}  // namespace lmx::diagnosis
