// A dynamic class-data-sharing archive of the classes the plug-in's start-up loads, made for the
// runtime the library would choose, by starting that runtime through the library itself. The
// VM writes such an archive when it ends through System.exit with -XX:ArchiveClassesAtExit
// among its options, so the archive is made in a child process of its own: the panel starts
// itself with kArchiveChildSwitch, the child starts the VM and ends it, and the parent checks
// what was left behind and says which line puts the archive to use.
//
//   parent: makeClassSharingArchive(request)  ->  child: <program> kArchiveChildSwitch ARCHIVE LIBRARY
//                                                  runArchiveChild(2, {ARCHIVE, LIBRARY})
#pragma once

#include <string>
#include <vector>

namespace lmx {
class RuntimeSelection;
}

namespace lmx::diagnosis {

// The switch that makes the panel the archive's child process; not meant for people.
constexpr char kArchiveChildSwitch[] = "--make-cds-archive-child";

// The first feature version whose VM can write a dynamic archive at its exit.
constexpr int kOldestArchivingFeatureVersion = 13;

// The VM options that make and use an archive.
constexpr char kArchiveAtExitOption[] = "-XX:ArchiveClassesAtExit=";
constexpr char kSharedArchiveOption[] = "-XX:SharedArchiveFile=";

enum class ArchiveStatus {
    Made,              // the archive exists and is not empty
    RuntimeTooOld,     // older than 13, or of a version that cannot be read: nothing was started
    StartFailed,       // the child, the library or the VM did not start, or the options cannot be given
    NoArchiveWritten,  // the VM ran and ended but left no archive, or an empty one
};

// The panel's exit status for each outcome: 0, 4, 5 and 6 (1 to 3 are the panel's own).
int exitStatusOf(ArchiveStatus status);

// The user's VM options as the launcher chooses them: "_LMX_VM_OPTIONS" when it gives a value,
// else the selected runtime's args line from the deployment properties file.
struct UserOptions {
    std::string text;
    bool fromVariable = false;
};
UserOptions readUserOptions(RuntimeSelection& selection);

// The runtime's feature version from its release file (readRuntimeRelease): that of the runtime
// home, else that of the home of the VM library the runtime really loads, since a runtime whose
// VM library is a link into a JDK runs that JDK. 0 when no release file names a version.
int runtimeFeatureVersion(const std::string& runtimeHome, bool jdk);

// The user option text with `option` appended. Groups of the same option (name up to and with
// its "=") are taken out first, and so are those of the other archive option: a VM given an
// archive to use refuses to make one, and the last of two archives to use would win anyway. The
// rest of the text is kept as written.
std::string withArchiveOption(const std::string& options, const std::string& option);

// Whether the option reaches the VM as one entry: the launcher splits user options at blanks,
// so a path with two blanks in a row, or with a blank before "-", would be cut.
bool survivesOptionSplitting(const std::string& option);

// A value escaped as java.util.Properties.store writes it: "\\", "\:", "\=", "\#", "\!", the
// control characters' escapes, a leading blank as "\ ", and every character outside printable
// ASCII as \uXXXX of the text read in the system code page.
std::string escapePropertyValue(const std::string& value);

// The line that puts the archive to use. When the options come from the properties file: the
// whole new args line of the product's runtime, escaped for the file; when they come from
// "_LMX_VM_OPTIONS": "_LMX_VM_OPTIONS=" with the variable's new value.
std::string archiveUsageLine(const UserOptions& options, const std::string& archivePath);

// The archive's path when none is given: lumiox-<feature version>.jsa in the deployment
// properties file's folder; empty when that file has no folder.
std::string defaultArchivePath(int featureVersion);

struct ArchiveRequest {
    // Where the archive goes; empty: defaultArchivePath (its folder is made when missing).
    std::string archivePath;
    // The program started with kArchiveChildSwitch; empty: this process's own program.
    std::string childProgram;
    // The library the child starts the VM through; empty: the one beside this program.
    std::string libraryPath;
};

struct ArchiveResult {
    ArchiveStatus status = ArchiveStatus::StartFailed;
    std::string archivePath;  // the archive made, or the one that was meant
    std::string runtimeHome;  // the runtime the library would choose
    int featureVersion = 0;   // that runtime's feature version; 0 when unknown
    // Why nothing was made: the library's message, or what the VM printed last.
    std::string detail;
    // Made: where usageLine goes ("the deployment properties file <path>", "the environment").
    std::string usageTarget;
    std::string usageLine;  // Made: see archiveUsageLine
    std::string report;     // all of it, as the text for the panel to show
};

// Makes the archive for the runtime the library would choose. Never throws; every outcome is
// in the result. A previous archive at the path stays as it was unless a new one was made.
ArchiveResult makeClassSharingArchive(const ArchiveRequest& request);

// The child process: `arguments` are the archive's path and the library's path (what follows
// kArchiveChildSwitch). Puts the user's options and -XX:ArchiveClassesAtExit into
// "_LMX_VM_OPTIONS", starts the VM through the library, and ends the process through Java's
// System.exit(0), so that the VM writes the archive. Just before, it prints a line of its own,
// by which the parent tells a VM that ran from one that never started: a VM that fails to write
// the archive ends the process with status 1, as one that fails to start does. Returns only when
// something failed, with a status of kChild* below, having said why on standard error.
int runArchiveChild(int count, char** arguments);

// The child's own exit statuses. 0 is System.exit's, after which the archive should be there.
constexpr int kChildUsage = 2;
constexpr int kChildOptionsTooLong = 3;
constexpr int kChildNoLibrary = 4;
constexpr int kChildStartFailed = 5;
constexpr int kChildExitFailed = 6;

namespace detail {

// Starts the program with the arguments, its standard output and standard error going to
// outputFile, which must not exist yet (nothing that lies at the name is followed or
// truncated), and waits for it to end. Its exit status, or -1 when it could not be started,
// with the system's reason in `error`.
int runChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& outputFile, std::string& error);

// A new folder in the system's temporary folder that only this process made and that no one
// else may have prepared, for files whose names are known in advance; empty, with the reason
// in `error`, when none could be made. The caller removes it.
std::string makePrivateFolder(std::string& error);

}  // namespace detail

}  // namespace lmx::diagnosis
