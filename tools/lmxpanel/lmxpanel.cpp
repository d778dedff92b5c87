// lmxpanel: the control panel that the tray menu's "Open Control Panel" starts. It shows what
// the library would do for this user on this machine: where the deployment properties file
// is, which runtime it would start with which arguments, which VM library it would load, and
// whether the tray icon is shown; --enable-tray-icon and --disable-tray-icon change that last
// setting. Every answer comes from the library's own code, so the panel cannot disagree with
// what the library does.
//
// --diagnose reports everything the library would do and why: each properties line and what it
// did, the registry values and environment variables with where they came from, the runtime
// and VM library chosen, every VM option with its source, and warnings for what that runtime
// refuses; --json gives the same to tools. --make-cds-archive [FILE] makes a class-data-sharing
// archive of what the plug-in's start-up loads, by starting the VM through the library in a
// child of this program, and prints the line that makes later starts use it.
//
// Exit status: 0 on success, 1 when the tray icon setting could not be stored, 2 for a wrong
// command line, 3 when --diagnose finds that the VM would not start, 4 to 6 when no archive
// could be made (the runtime is too old or of an unknown version; the start failed; the VM
// wrote none).
#include <cstdio>
#include <cstring>
#include <string>

#include "config/buffer_sizes.h"
#include "config/product_settings.h"
#include "config/runtime_selection.h"
#include "config/tray_settings.h"
#include "config/user_folders.h"
#include "diagnosis/class_sharing.h"
#include "diagnosis/diagnosis.h"
#include "platform/files.h"
#include "platform/layout.h"
#include "platform/registry.h"
#include "report.h"

namespace {

using lmxpanel::Severity;

constexpr char kUsage[] =
    "usage: lmxpanel [--enable-tray-icon | --disable-tray-icon | --diagnose [--json] |\n"
    "                 --make-cds-archive [FILE] | --help]\n"
    "Shows where the deployment properties file is, which runtime the Lumiox plug-in would start\n"
    "with which arguments, which VM library it would load, and whether its tray icon is shown.\n"
    "  --enable-tray-icon   show the tray icon from the next Java VM start on\n"
    "  --disable-tray-icon  hide the tray icon from the next Java VM start on\n"
    "  --diagnose           why the Java VM would or would not start: every setting, where it\n"
    "                       came from, the VM options with their sources, and warnings;\n"
    "                       exit status 3 when the VM would not start\n"
    "  --json               with --diagnose: the same as one JSON object\n"
    "  --make-cds-archive   make a class-sharing archive of the plug-in's start-up for the\n"
    "                       runtime it would start (Java 13 or later), at FILE or beside the\n"
    "                       deployment properties file, and print the line that puts it to use\n"
    "  --help               show this text\n"
    "Changing the tray icon setting needs write access to HKEY_LOCAL_MACHINE\\";

// The labels are padded to one width so that the values form a column.
constexpr int kLabelWidth = 23;

void addLine(std::string& report, const char* label, const std::string& value) {
    char start[64];
    std::snprintf(start, sizeof start, "%-*s", kLabelWidth, (std::string(label) + ":").c_str());
    report += start;
    report += value;
    report += '\n';
}

std::string orNone(const char* text) { return text[0] == '\0' ? std::string("(none)") : std::string(text); }

std::string deploymentPropertiesLine() {
    char path[lmx::kPathBufferSize];
    if (!lmx::GetDeploymentPropertiesPath(path, sizeof path) || path[0] == '\0')
        return "(none: no per-user folder could be found)";
    return std::string(path) + (lmx::platform::fileExists(path) ? " (exists)" : " (missing)");
}

// The VM library the launcher would load from the runtime home: the client one, else the
// server one, tested on the same paths the launcher forms.
std::string vmLibraryLine(const char* runtimeHome) {
    struct Choice {
        const char* format;
        const char* kind;
    };
    const Choice kChoices[] = {{lmx::platform::kClientVmPathFormat, "client"},
                               {lmx::platform::kServerVmPathFormat, "server"}};
    std::string tried;
    for (const Choice& choice : kChoices) {
        char path[1024];
        std::snprintf(path, sizeof path, choice.format, runtimeHome, lmx::platform::kVmLibraryFileName);
        if (lmx::platform::fileExists(path)) return std::string(path) + " (" + choice.kind + ")";
        tried += (tried.empty() ? "neither " : " nor ") + std::string(path);
    }
    return "none (" + tried + " exists)";
}

std::string report() {
    // Each hive is parsed once for the whole report, as for a start.
    lmx::platform::RegistryReadScope registryReading;
    // A selection of its own, made as the launcher makes it: the first question reads the file.
    lmx::RuntimeSelection selection;
    char runtimeHome[lmx::kPathBufferSize];
    char runtimeArgs[lmx::kRuntimeTextSize];
    char pluginHome[lmx::kPathBufferSize];
    selection.GetRuntimeHome(runtimeHome);
    selection.GetRuntimeArgs(runtimeArgs);
    const bool pluginHomeKnown = selection.GetPluginHome(pluginHome);

    std::string text;
    addLine(text, "Deployment properties", deploymentPropertiesLine());
    addLine(text, "Runtime home", orNone(runtimeHome));
    addLine(text, "Runtime arguments", orNone(runtimeArgs));
    addLine(text, "Runtime type", selection.isJdk() ? "JDK" : "JRE");
    addLine(text, "Plug-in home", pluginHomeKnown ? orNone(pluginHome) : "(not set: \"JavaHome\" cannot be read)");
    addLine(text, "VM library", vmLibraryLine(runtimeHome));
    addLine(text, "Tray icon", lmx::IsTrayIconEnabled() ? "enabled" : "disabled");
    // Read as the diagnosis reads it: the library's own reader creates the key, and a report
    // must leave the user's hive as it was.
    const lmx::diagnosis::RegistrySetting balloon =
        lmx::diagnosis::readSetting(lmx::platform::Hive::CurrentUser, lmx::kBalloonRegistryKey, lmx::kBalloonShownValue);
    addLine(text, "Balloon shown", lmx::diagnosis::balloonWasShown(balloon) ? "yes" : "no");
    return text;
}

enum class TrayRequest { None, Enable, Disable };

constexpr int kExitWouldNotStart = 3;

int diagnose(bool json) {
    const lmx::diagnosis::Report report = lmx::diagnosis::diagnose();
    const std::string text = json ? lmx::diagnosis::renderJson(report) : lmx::diagnosis::renderText(report);
    lmxpanel::showText(text, report.wouldStart ? Severity::Information : Severity::Warning);
    return report.wouldStart ? 0 : kExitWouldNotStart;
}

// Whether "HideSystemTrayIcon" now holds what SetTrayIconEnabled(shown) writes, read back from
// the hive. SetTrayIconEnabled answers whether the key could be opened for writing; the write
// itself can still fail (a full disk, a file-size limit, a hive file that cannot be replaced).
bool trayIconSettingStored(bool shown) {
    const lmx::diagnosis::RegistrySetting stored = lmx::diagnosis::readSetting(
        lmx::platform::Hive::LocalMachine, lmx::kProductRegistryKey, lmx::kHideSystemTrayIconValue);
    return stored.present && stored.type == lmx::platform::kRegDword && stored.value == (shown ? "0" : "1");
}

std::string notStoredLine() {
    std::string line = std::string("could not store the setting: writing to HKEY_LOCAL_MACHINE\\") +
                       lmx::kProductRegistryKey + " failed";
    const std::string location = lmx::platform::registryLocation(lmx::platform::Hive::LocalMachine);
    if (!location.empty()) line += " (" + location + ")";
    return line;
}

int run(TrayRequest request) {
    std::string text;
    bool stored = true;
    if (request != TrayRequest::None) {
        const bool shown = request == TrayRequest::Enable;
        const bool opened = lmx::SetTrayIconEnabled(shown);
        stored = opened && trayIconSettingStored(shown);
        if (stored)
            addLine(text, "Tray icon setting", std::string("stored: ") + (shown ? "enabled" : "disabled"));
        else if (!opened)
            addLine(text, "Tray icon setting",
                    std::string("could not store the setting: HKEY_LOCAL_MACHINE\\") + lmx::kProductRegistryKey +
                        " is missing or may not be written");
        else
            addLine(text, "Tray icon setting", notStoredLine());
    }
    text += report();
    lmxpanel::showText(text, stored ? Severity::Information : Severity::Warning);
    return stored ? 0 : 1;
}

}  // namespace

int makeArchive(const char* file) {
    lmx::diagnosis::ArchiveRequest request;
    if (file != nullptr) request.archivePath = file;
    const lmx::diagnosis::ArchiveResult result = lmx::diagnosis::makeClassSharingArchive(request);
    const bool made = result.status == lmx::diagnosis::ArchiveStatus::Made;
    lmxpanel::showText(result.report, made ? Severity::Information : Severity::Warning);
    return lmx::diagnosis::exitStatusOf(result.status);
}

int main(int argc, char** argv) {
    // This program is its own archive child: started so, it starts the VM and ends through Java.
    if (argc >= 2 && std::strcmp(argv[1], lmx::diagnosis::kArchiveChildSwitch) == 0)
        return lmx::diagnosis::runArchiveChild(argc - 2, argv + 2);
    const std::string usage = std::string(kUsage) + lmx::kProductRegistryKey + "\n";
    if (argc >= 2 && std::strcmp(argv[1], "--make-cds-archive") == 0) {
        if (argc > 3) {
            lmxpanel::showText("lmxpanel: --make-cds-archive takes one file at most\n" + usage, Severity::Error);
            return 2;
        }
        if (argc == 3 && argv[2][0] == '\0') {
            lmxpanel::showText("lmxpanel: --make-cds-archive: the FILE given is empty; name a file, or give none\n" +
                                   usage,
                               Severity::Error);
            return 2;
        }
        return makeArchive(argc == 3 ? argv[2] : nullptr);
    }
    TrayRequest request = TrayRequest::None;
    bool diagnosis = false;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--diagnose") == 0 || std::strcmp(argv[i], "--json") == 0) {
            (argv[i][2] == 'd' ? diagnosis : json) = true;
            continue;
        }
        const TrayRequest given = std::strcmp(argv[i], "--enable-tray-icon") == 0    ? TrayRequest::Enable
                                  : std::strcmp(argv[i], "--disable-tray-icon") == 0 ? TrayRequest::Disable
                                                                                     : TrayRequest::None;
        if (std::strcmp(argv[i], "--help") == 0) {
            lmxpanel::showText(usage, Severity::Information);
            return 0;
        }
        if (given == TrayRequest::None) {
            lmxpanel::showText("lmxpanel: unknown option " + std::string(argv[i]) + "\n" + usage, Severity::Error);
            return 2;
        }
        if (request != TrayRequest::None && request != given) {
            lmxpanel::showText("lmxpanel: --enable-tray-icon and --disable-tray-icon exclude each other\n" + usage,
                               Severity::Error);
            return 2;
        }
        request = given;
    }
    if (json && !diagnosis) {
        lmxpanel::showText("lmxpanel: --json goes with --diagnose\n" + usage, Severity::Error);
        return 2;
    }
    if (diagnosis && request != TrayRequest::None) {
        lmxpanel::showText("lmxpanel: --diagnose changes nothing; give the tray icon setting on its own\n" + usage,
                           Severity::Error);
        return 2;
    }
    if (diagnosis) return diagnose(json);
    return run(request);
}
