#include "class_sharing.h"

#include <jni.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "com/ijava_vm_manager.h"
#include "com/iunknown.h"
#include "config/buffer_sizes.h"
#include "config/product_settings.h"
#include "config/property_keys.h"
#include "config/runtime_selection.h"
#include "config/user_folders.h"
#include "diagnosis/runtime_facts.h"
#include "platform/environment.h"
#include "platform/layout.h"
#include "platform/module.h"
#include "platform/text_encoding.h"
#include "vmhost/option_assembly.h"

namespace lmx::diagnosis {

namespace fs = std::filesystem;

namespace {

// The archive is written under this suffix and renamed once it is known to be whole, so that a
// failed run leaves the previous archive in place.
constexpr char kPartialSuffix[] = ".new";
// The VM's last words are the reason when no archive appears; a start-up can print far more.
constexpr size_t kDetailLines = 30;
// What the child says once the VM runs, before it ends it.
constexpr char kChildVmRuns[] = "the Java VM runs; System.exit(0) ends it";

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last lines of the text, without the line end after the last.
std::string lastLines(const std::string& text, size_t count) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        out += (out.empty() ? "" : "\n") + lines[i];
    return out;
}

std::string indented(const std::string& text) {
    std::string out = "  ";
    for (char c : text) {
        out += c;
        if (c == '\n') out += "  ";
    }
    return out + "\n";
}

std::string folderOf(const std::string& path) {
    size_t cut = path.find_last_of(platform::kPathSeparator);
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string ownProgramPath() {
    char path[1024];
    return platform::moduleFileName(nullptr, path, sizeof path) == 0 ? std::string() : std::string(path);
}

// A group of the user option text: [begin, end) of the text, its first token starting it.
struct Group {
    size_t begin;
    size_t end;
};

// The groups as the launcher forms them: a token beginning with "-" starts one, others join the
// group before; the first token starts one whatever it begins with; runs of blanks separate.
std::vector<Group> groupsOf(const std::string& text) {
    std::vector<Group> groups;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (groups.empty() || text[at] == '-')
            groups.push_back({at, end});
        else
            groups.back().end = end;
        at = end;
    }
    return groups;
}

// The VM library the runtime home holds: the client one, else the server one, as the launcher
// looks for them. Empty when there is neither.
std::string vmLibraryOf(const std::string& runtimeHome) {
    for (const char* format : {platform::kClientVmPathFormat, platform::kServerVmPathFormat}) {
        char path[1024];
        std::snprintf(path, sizeof path, format, runtimeHome.c_str(), platform::kVmLibraryFileName);
        std::error_code error;
        if (fs::is_regular_file(path, error)) return path;
    }
    return std::string();
}

// The home of the VM library the runtime loads, its links followed; empty when it has none.
// <home>/lib/server/libjvm.so, <home>\bin\client\jvm.dll: the home is three levels up.
std::string realVmHome(const std::string& runtimeHome) {
    const std::string vmLibrary = vmLibraryOf(runtimeHome);
    if (vmLibrary.empty()) return std::string();
    std::error_code error;
    const fs::path real = fs::canonical(vmLibrary, error);
    return error ? std::string() : real.parent_path().parent_path().parent_path().string();
}

const char* statusText(ArchiveStatus status) {
    switch (status) {
        case ArchiveStatus::Made: return "made";
        case ArchiveStatus::RuntimeTooOld: return "not made: the runtime cannot make one";
        case ArchiveStatus::StartFailed: return "not made: the Java VM did not start";
        case ArchiveStatus::NoArchiveWritten: return "not made: the Java VM wrote no archive";
    }
    return "?";
}

// One line of the report: the labels are padded to one width so that the values form a column.
void addLine(std::string& report, const char* label, const std::string& value) {
    char start[64];
    std::snprintf(start, sizeof start, "%-23s", (std::string(label) + ":").c_str());
    report += start + value + "\n";
}

// A file in a folder made for it, both removed when this goes; no folder when the path is
// empty. Only the one file is removed, never what else may be found there: nothing below the
// folder is followed.
struct TemporaryFile {
    TemporaryFile(std::string madeFolder, const char* name)
        : folder(std::move(madeFolder)), path(folder.empty() ? std::string() : folder + platform::kPathSeparator + name) {}
    ~TemporaryFile() {
        std::error_code ignored;
        if (folder.empty()) return;
        fs::remove(path, ignored);
        fs::remove(folder, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string folder;
    const std::string path;
};

ArchiveResult& finish(ArchiveResult& result, ArchiveStatus status, const std::string& reason,
                      const std::string& detail = std::string(), uintmax_t size = 0) {
    result.status = status;
    result.detail = detail;
    if (status != ArchiveStatus::Made) {
        result.usageTarget.clear();
        result.usageLine.clear();
    }
    std::string& text = result.report;
    text.clear();
    addLine(text, "Class-sharing archive", result.archivePath.empty() ? "(none)" : result.archivePath);
    std::string runtime = result.runtimeHome.empty() ? "(none)" : result.runtimeHome;
    if (result.featureVersion > 0) runtime += " (Java " + std::to_string(result.featureVersion) + ")";
    addLine(text, "Runtime", runtime);
    addLine(text, "Result",
            status == ArchiveStatus::Made ? "made, " + std::to_string(size) + " bytes" : statusText(status));
    if (!reason.empty()) text += reason + "\n";
    if (!detail.empty()) text += indented(detail);
    if (status == ArchiveStatus::Made)
        text += "To use it, add this line to " + result.usageTarget + ":\n" + result.usageLine + "\n";
    return result;
}

}  // namespace

int exitStatusOf(ArchiveStatus status) {
    switch (status) {
        case ArchiveStatus::Made: return 0;
        case ArchiveStatus::RuntimeTooOld: return 4;
        case ArchiveStatus::StartFailed: return 5;
        case ArchiveStatus::NoArchiveWritten: return 6;
    }
    return 5;
}

UserOptions readUserOptions(RuntimeSelection& selection) {
    char variable[kUserOptionTextSize];
    if (readVMOptionsVariable(variable)) return {variable, true};
    char args[kRuntimeTextSize];
    selection.GetRuntimeArgs(args);
    return {args, false};
}

int runtimeFeatureVersion(const std::string& runtimeHome, bool jdk) {
    if (runtimeHome.empty()) return 0;
    const RuntimeRelease own = readRuntimeRelease(runtimeHome, jdk);
    if (own.feature > 0) return own.feature;
    const std::string vmHome = realVmHome(runtimeHome);
    if (vmHome.empty()) return 0;
    // A link into an old JDK's own runtime ends in its jre folder; the release file is above.
    return readRuntimeRelease(vmHome, fs::path(vmHome).filename() == "jre").feature;
}

std::string withArchiveOption(const std::string& options, const std::string& option) {
    const std::vector<Group> groups = groupsOf(options);
    std::string kept;
    bool removed = false;
    size_t gapBegin = 0;  // where the blanks before the next kept group begin
    for (const Group& group : groups) {
        const std::string text = options.substr(group.begin, group.end - group.begin);
        if (startsWith(text, kArchiveAtExitOption) || startsWith(text, kSharedArchiveOption)) {
            removed = true;
            gapBegin = group.end;
            continue;
        }
        if (!kept.empty())
            kept += options.substr(gapBegin, group.end - gapBegin);
        else  // blanks that led the whole text stay; those after a removed group go with it
            kept = (&group == &groups.front() ? options.substr(0, group.begin) : std::string()) + text;
        gapBegin = group.end;
    }
    if (!removed) kept = options;
    if (kept.find_first_not_of(' ') == std::string::npos) return option;
    return kept + (kept.back() == ' ' ? "" : " ") + option;
}

bool survivesOptionSplitting(const std::string& option) {
    UserOptionGroups groups(option.c_str());
    if (groups.count() != 1 || option != groups[0]) return false;
    const UserOptionEntry entry = userOptionEntry(groups[0]);
    return entry.kept && entry.text == option;
}

std::string escapePropertyValue(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::u16string characters = platform::fromSystemCodePage(value.c_str());
    std::string out;
    for (size_t i = 0; i < characters.size(); ++i) {
        const char16_t c = characters[i];
        switch (c) {
            case u'\\': out += "\\\\"; continue;
            case u'\t': out += "\\t"; continue;
            case u'\n': out += "\\n"; continue;
            case u'\r': out += "\\r"; continue;
            case u'\f': out += "\\f"; continue;
            case u'=': case u':': case u'#': case u'!':
                out += '\\';
                out += static_cast<char>(c);
                continue;
            case u' ':
                // Only a leading blank would be lost by a reader that trims the value.
                out += i == 0 ? "\\ " : " ";
                continue;
            default: break;
        }
        if (c < 0x20 || c > 0x7E) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

std::string archiveUsageLine(const UserOptions& options, const std::string& archivePath) {
    const std::string value = withArchiveOption(options.text, kSharedArchiveOption + archivePath);
    if (options.fromVariable) return std::string(kVmOptionsVariable) + "=" + value;
    return std::string(kArgsKey) + "=" + escapePropertyValue(value);
}

std::string defaultArchivePath(int featureVersion) {
    char properties[kPathBufferSize];
    if (!GetDeploymentPropertiesPath(properties, sizeof properties)) return std::string();
    const std::string folder = folderOf(properties);
    if (folder.empty()) return std::string();
    return folder + platform::kPathSeparator + "lumiox-" + std::to_string(featureVersion) + ".jsa";
}

ArchiveResult makeClassSharingArchive(const ArchiveRequest& request) {
    ArchiveResult result;
    result.archivePath = request.archivePath;
    RuntimeSelection selection;
    char runtimeHome[kPathBufferSize];
    selection.GetRuntimeHome(runtimeHome);
    result.runtimeHome = runtimeHome;
    result.featureVersion = runtimeFeatureVersion(result.runtimeHome, selection.isJdk());
    if (result.featureVersion == 0)
        return finish(result, ArchiveStatus::RuntimeTooOld,
                      "Its version cannot be told: no release file names a JAVA_VERSION. An archive needs Java " +
                          std::to_string(kOldestArchivingFeatureVersion) + " or later.");
    if (result.featureVersion < kOldestArchivingFeatureVersion)
        return finish(result, ArchiveStatus::RuntimeTooOld,
                      "A dynamic archive needs Java " + std::to_string(kOldestArchivingFeatureVersion) +
                          " or later; nothing was started.");

    if (result.archivePath.empty()) {
        result.archivePath = defaultArchivePath(result.featureVersion);
        if (result.archivePath.empty())
            return finish(result, ArchiveStatus::StartFailed,
                          "No folder for the archive: the deployment properties file has none. Name a file.");
        std::error_code ignored;
        fs::create_directories(folderOf(result.archivePath), ignored);
    }
    const std::string partial = result.archivePath + kPartialSuffix;
    if (!survivesOptionSplitting(kSharedArchiveOption + result.archivePath) ||
        !survivesOptionSplitting(kArchiveAtExitOption + partial))
        return finish(result, ArchiveStatus::StartFailed,
                      "The path cannot be given as a VM option: the options are split at blanks, so it may hold "
                      "neither two blanks in a row nor a blank before \"-\", nor begin or end with a blank.");

    // The line must be one the library takes: it refuses over-long options whole.
    const UserOptions options = readUserOptions(selection);
    const size_t limit = options.fromVariable ? kUserOptionTextSize : kRuntimeTextSize;
    const std::string inUse = withArchiveOption(options.text, kSharedArchiveOption + result.archivePath);
    const std::string making = withArchiveOption(options.text, kArchiveAtExitOption + partial);
    if (inUse.size() >= limit || making.size() >= kUserOptionTextSize)
        return finish(result, ArchiveStatus::StartFailed,
                      "The options with the archive would be too long: the library takes at most " +
                          std::to_string(limit - 1) + " characters " +
                          (options.fromVariable ? "of \"_LMX_VM_OPTIONS\"." : "of runtime arguments."));
    result.usageLine = archiveUsageLine(options, result.archivePath);
    if (options.fromVariable) {
        result.usageTarget = "the environment, in place of the present \"_LMX_VM_OPTIONS\"";
    } else {
        char properties[kPathBufferSize];
        GetDeploymentPropertiesPath(properties, sizeof properties);
        result.usageTarget = std::string("the deployment properties file ") + properties +
                             " (after its other args line of this runtime, if it has one)";
    }

    const std::string program = request.childProgram.empty() ? ownProgramPath() : request.childProgram;
    const std::string library = request.libraryPath.empty()
                                    ? folderOf(ownProgramPath()) + platform::kPathSeparator + platform::kLibraryFileName
                                    : request.libraryPath;
    // Not beside the archive: a folder that is missing or may not be written is the VM's to
    // report, in this output. In a folder of its own: in the shared temporary folder, a name
    // known in advance could already be another user's link.
    std::string error;
    const TemporaryFile output(detail::makePrivateFolder(error), "archive.log");
    if (output.folder.empty())
        return finish(result, ArchiveStatus::StartFailed, "No temporary folder for the archive's output: " + error);
    std::error_code ignored;
    fs::remove(partial, ignored);
    const int status = detail::runChildProcess(program, {kArchiveChildSwitch, partial, library}, output.path, error);
    if (status == -1) return finish(result, ArchiveStatus::StartFailed, "Cannot start " + program + ": " + error);
    const std::string said = readWholeFile(output.path);
    std::error_code sizeError;
    const uintmax_t size = fs::file_size(partial, sizeError);
    if (status != 0 || sizeError || size == 0) {
        fs::remove(partial, ignored);
        const std::string how =
            status == 0 ? "ended through System.exit" : "ended with status " + std::to_string(status);
        // The VM reports a failed archive as an error at its exit: only the child's word tells
        // whether it ever ran.
        if (said.find(kChildVmRuns) == std::string::npos)
            return finish(result, ArchiveStatus::StartFailed, "The archive's process " + how + "; it said:",
                          lastLines(said, kDetailLines));
        return finish(result, ArchiveStatus::NoArchiveWritten,
                      "The Java VM ran and " + how + " but left " + (sizeError ? "no archive" : "an empty archive") +
                          "; it said:",
                      lastLines(said, kDetailLines));
    }
    std::error_code renameError;
    fs::rename(partial, result.archivePath, renameError);
    if (renameError) {
        fs::remove(partial, ignored);
        return finish(result, ArchiveStatus::NoArchiveWritten,
                      "The archive was written but cannot take its name: " + renameError.message());
    }
    return finish(result, ArchiveStatus::Made, "", "", size);
}

namespace {

typedef HRESULT(LMX_STDCALL* DllGetClassObjectFunction)(const CLSID&, const IID&, void**);

// Ends the process through Java's System.exit(0). Returns only when Java threw instead.
void exitThroughJava(JNIEnv* env) {
    jclass system = env->FindClass("java/lang/System");
    jmethodID exit = system == nullptr ? nullptr : env->GetStaticMethodID(system, "exit", "(I)V");
    if (exit != nullptr) {
        std::fflush(stdout);
        std::fflush(stderr);
        env->CallStaticVoidMethod(system, exit, 0);
    }
    if (env->ExceptionCheck()) env->ExceptionDescribe();
}

}  // namespace

int runArchiveChild(int count, char** arguments) {
    if (count != 2) {
        std::fprintf(stderr, "usage: lmxpanel %s ARCHIVE LIBRARY\n", kArchiveChildSwitch);
        return kChildUsage;
    }
    const std::string archive = arguments[0];
    const char* libraryPath = arguments[1];
    // Its lines and the VM's reach the one output file in the order they were written.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    // Setting the variable hides the file's arguments from the library: they are carried over.
    RuntimeSelection selection;
    const UserOptions options = readUserOptions(selection);
    const std::string text = withArchiveOption(options.text, kArchiveAtExitOption + archive);
    if (text.size() >= kUserOptionTextSize || !platform::setEnvironmentVariable(kVmOptionsVariable, text.c_str())) {
        std::fprintf(stderr, "the VM options with the archive are too long for \"%s\"\n", kVmOptionsVariable);
        return kChildOptionsTooLong;
    }
    std::printf("%s=%s\n", kVmOptionsVariable, text.c_str());

    platform::ModuleHandle library = platform::loadLibrary(libraryPath);
    auto getClassObject =
        library == nullptr ? nullptr : platform::findExport<DllGetClassObjectFunction>(library, "DllGetClassObject");
    if (getClassObject == nullptr) {
        std::fprintf(stderr, "cannot load the library %s (error %u)\n", libraryPath, platform::lastError());
        return kChildNoLibrary;
    }
    IClassFactory* factory = nullptr;
    IJavaVMManager* manager = nullptr;
    if (SUCCEEDED(getClassObject(kCLSID_JavaVMManager, kIID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
        factory->CreateInstance(nullptr, kIID_IJavaVMManager, reinterpret_cast<void**>(&manager));
        factory->Release();
    }
    if (manager == nullptr) {
        std::fprintf(stderr, "the library %s gives no VM manager\n", libraryPath);
        return kChildNoLibrary;
    }
    const HRESULT started = manager->StartVM();
    if (FAILED(started)) {
        std::fprintf(stderr, "StartVM failed (0x%08X)\n", static_cast<unsigned>(started));
        return kChildStartFailed;
    }
    JNIEnv* env = manager->AttachThread();
    if (env != nullptr) {
        std::printf("%s\n", kChildVmRuns);
        exitThroughJava(env);
    }
    std::fprintf(stderr, "System.exit did not end the Java VM\n");
    return kChildExitFailed;
}

}  // namespace lmx::diagnosis
