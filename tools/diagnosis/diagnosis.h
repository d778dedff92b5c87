// The diagnosis: what the library would do for this user on this machine, and why. Every answer
// comes from the library's own code (the runtime selection, the option assembly and the VM
// library search, told to observers while they run), so the report cannot disagree with what a
// start does. Nothing is loaded or started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/selection_observer.h"
#include "diagnosis/option_warnings.h"
#include "diagnosis/runtime_facts.h"
#include "platform/registry.h"
#include "vmhost/option_observer.h"

namespace lmx::diagnosis {

struct PropertiesLine {
    uint32_t number = 0;
    std::string text;
    std::string key;
    std::string value;
    SelectionObserver::Line outcome = SelectionObserver::Line::Blank;
    // For an unknown key that is one of the five once its blanks are taken away.
    bool keyWithBlank = false;
    // For a path line: its folder is not absolute, so it is not looked in.
    bool relativePath = false;
    // Which piece of its line of the file this is, from 0: a line longer than the line size is
    // read as several.
    uint32_t piece = 0;
};

struct RegistrySetting {
    std::string name;
    std::string key;       // "HKEY_LOCAL_MACHINE\SOFTWARE\..."
    std::string location;  // the file that holds the hive, where there is one
    bool present = false;
    uint32_t type = platform::kRegNone;
    std::string value;     // as text: a string, or a number in decimal
    std::vector<uint8_t> data;  // as stored
    std::string meaning;   // what the library makes of it
};

// One value read without creating or writing anything, where the library's own readers may
// create its key; meaning is left empty.
RegistrySetting readSetting(platform::Hive hive, const char* key, const char* name);

// Whether the "BalloonShown" value read so says that this user was shown the balloon.
bool balloonWasShown(const RegistrySetting& balloon);

// A hive's file, where the registry is kept in files.
struct RegistryFile {
    std::string hive;     // "HKEY_LOCAL_MACHINE"
    std::string path;     // empty when there is no folder for it
    std::string ignored;  // environment values passed over in finding it, and why
    std::string refusal;  // why its text is refused; empty when it reads (or is missing)
};

struct EnvironmentSetting {
    std::string name;
    bool set = false;
    std::string value;
    std::string use;  // what the library takes it for
};

struct OptionEntry {
    std::string text;
    OptionObserver::Source source = OptionObserver::Source::Fixed;
    std::string detail;  // why it is there, in a few words
};

struct UserOption {
    std::string asWritten;
    bool kept = true;
    std::string text;  // as the VM receives it
    bool translated = false;
    bool wantsConsole = false;
};

struct DesktopFacts {
    bool probed = false;  // false where the system shows the icon itself, or no probe exists
    bool clientLibrary = false;
    bool bus = false;
    std::string address;
    bool watcher = false;
    bool host = false;
    bool server = false;
    bool actions = false;
    std::string serverName;

    // A host shows the icon; a server shows the balloon.
    bool iconWillBeSeen() const { return bus && watcher && host; }
    bool balloonWillBeSeen() const { return bus && server; }
};

// The session's desktop, asked now; not probed on Windows and in programs without the desktop.
DesktopFacts probeDesktop();

struct Report {
    // The deployment properties file.
    std::string propertiesPath;  // empty when no per-user folder was found
    bool propertiesRead = false;
    bool propertiesIrregular = false;  // it exists but is no regular file, so it is not read
    bool propertiesCut = false;        // it goes on beyond the most that is read
    uint64_t propertiesLimit = 0;      // that most, in bytes
    std::vector<PropertiesLine> lines;  // the first 10,000 pieces
    uint32_t linesNotShown = 0;         // the pieces read after those
    uint32_t stoppedAtLine = 0;  // the line that ended the reading, 0 when it read to the end

    std::vector<RegistrySetting> registry;
    std::vector<RegistryFile> registryFiles;
    std::vector<EnvironmentSetting> environment;

    // The runtime.
    std::string runtimeHome;
    SelectionObserver::Home homeReason = SelectionObserver::Home::PluginHome;
    std::string homeCandidate;
    bool jdk = false;
    bool jreFolderExists = true;  // for a JDK type: whether its jre folder exists
    std::string pluginHome;
    bool pluginHomeKnown = false;
    RuntimeRelease release;

    // The VM library.
    std::string vmLibrary;  // the path a start would load, or the one its message names
    std::string vmLibraryKind;  // "client", "server", or empty when there is none
    VmLibraryKind vmLibraryFile;

    // The options.
    bool optionsBuilt = false;
    std::string optionsFailure;  // the message a start would show, when they cannot be built
    std::string userOptionText;
    bool userOptionsFromVariable = false;
    uint32_t physicalMiB = 0;
    uint32_t availableVirtualMiB = 0;
    int heapMiB = 0;
    std::string trustedFolder;
    bool trustedExists = false;
    std::string jssFolder;
    bool jssExists = false;
    bool extensionFoldersSkipped = false;
    std::vector<UserOption> userOptions;
    std::vector<OptionEntry> options;

    std::vector<Warning> warnings;
    // Folders of the registry and the environment that count as not set, gathered while they
    // are read and put first among the warnings.
    std::vector<Warning> homeWarnings;

    // Where the system has no notification area of its own (Linux): what the session's desktop
    // offers the tray icon and its balloon.
    DesktopFacts desktop;

    // The verdict: whether a start would get the VM running, and if not, why (in the words the
    // start itself would show where there are any).
    bool wouldStart = false;
    std::string reason;
};

Report diagnose();

// For people: aligned, short, one section after the other.
std::string renderText(const Report& report);
// For tools: one JSON object.
std::string renderJson(const Report& report);

}  // namespace lmx::diagnosis
