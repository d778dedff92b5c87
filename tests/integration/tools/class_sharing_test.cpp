// The class-sharing archive of the plug-in's start-up. The line it prints is read back through
// the library's own readers; the archive is made by a child process that starts the machine's
// real JDK through the library, and a later start through the library must load the plug-in's
// classes from it. Every VM runs in a child process: this program is its own archive child.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/runtime_selection.h"
#include "diagnosis/class_sharing.h"
#include "diagnosis/runtime_facts.h"
#include "scoped_env.h"
#include "test_files.h"
#include "vmhost/plugin_home.h"

namespace {

namespace fs = std::filesystem;
using lmx::diagnosis::ArchiveRequest;
using lmx::diagnosis::ArchiveResult;
using lmx::diagnosis::ArchiveStatus;
using lmx::testing::readFile;
using lmx::testing::ScopedEnv;
using lmx::testing::writeFile;

constexpr char kArgsKey[] = "deployment.lumx.jre.1.6.0_04.args=";
constexpr char kVariablePrefix[] = "_LMX_VM_OPTIONS=";
// Below USER_LMX_PROFILE.
constexpr char kDeploymentFile[] = "Orvane/Java/Deployment/deployment.properties";

void appendLine(const fs::path& path, const std::string& line) {
    std::ofstream(path, std::ios::binary | std::ios::app) << line << "\n";
}

std::string ownProgram() { return fs::read_symlink("/proc/self/exe").string(); }

// A temporary folder with a registry folder and a profile of its own, the variables the
// library reads its settings from pointed at them. Removed with all it holds.
class ScratchFolder {
public:
    ScratchFolder()
        : root_(makeRoot()),
          registry_("LMX_REGISTRY_DIR", (root_ + "/registry").c_str()),
          profile_("USER_LMX_PROFILE", (root_ + "/profile").c_str()),
          variable_("_LMX_VM_OPTIONS", nullptr) {
        fs::create_directories(root_ + "/registry");
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const std::string& root() const { return root_; }
    std::string properties() const { return root_ + "/profile/" + kDeploymentFile; }

private:
    static std::string makeRoot() {
        char pattern[] = "/tmp/lmx-cds-XXXXXX";
        return mkdtemp(pattern);
    }

    std::string root_;
    ScopedEnv registry_;
    ScopedEnv profile_;
    ScopedEnv variable_;
};

// --- the printed line, read back by the library ---------------------------------------------

struct UsageCase {
    const char* name;
    const char* fileArgs;  // the args line's value as the file holds it, escaped; null: no line
    const char* variable;  // "_LMX_VM_OPTIONS"; null: unset
    const char* archive;
    const char* line;      // what is printed
    const char* intended;  // the user options the library must read after the line is used
};

const UsageCase kUsageCases[] = {
    {"no_options_yet", nullptr, nullptr, "/home/u/.config/lumiox-17.jsa",
     "deployment.lumx.jre.1.6.0_04.args=-XX\\:SharedArchiveFile\\=/home/u/.config/lumiox-17.jsa",
     "-XX:SharedArchiveFile=/home/u/.config/lumiox-17.jsa"},
    // The user's text stays as written, double blank included; only its escapes are Java's own.
    {"options_kept_as_written", "-Xmx256m  -Dpair\\=a\\:b", nullptr, "/p/a.jsa",
     "deployment.lumx.jre.1.6.0_04.args=-Xmx256m  -Dpair\\=a\\:b -XX\\:SharedArchiveFile\\=/p/a.jsa",
     "-Xmx256m  -Dpair=a:b -XX:SharedArchiveFile=/p/a.jsa"},
    {"earlier_archive_replaced", "-XX\\:SharedArchiveFile\\=/old.jsa -Xss2m", nullptr, "/new.jsa",
     "deployment.lumx.jre.1.6.0_04.args=-Xss2m -XX\\:SharedArchiveFile\\=/new.jsa",
     "-Xss2m -XX:SharedArchiveFile=/new.jsa"},
    {"path_with_escaped_characters", "-Xss2m", nullptr, "/home/\xC3\xBC b/C:\\x#!=.jsa",
     "deployment.lumx.jre.1.6.0_04.args=-Xss2m -XX\\:SharedArchiveFile\\=/home/\\u00FC b/C\\:\\\\x\\#\\!\\=.jsa",
     "-Xss2m -XX:SharedArchiveFile=/home/\xC3\xBC b/C:\\x#!=.jsa"},
    // A character beyond 16 bits is written as its two halves.
    {"path_beyond_16_bits", nullptr, nullptr, "/a\xF0\x9F\x98\x80.jsa",
     "deployment.lumx.jre.1.6.0_04.args=-XX\\:SharedArchiveFile\\=/a\\uD83D\\uDE00.jsa",
     "-XX:SharedArchiveFile=/a\xF0\x9F\x98\x80.jsa"},
    // A reader that trims values would lose a leading blank: store escapes it.
    {"leading_blank", "\\ -Xss2m", nullptr, "/a.jsa",
     "deployment.lumx.jre.1.6.0_04.args=\\ -Xss2m -XX\\:SharedArchiveFile\\=/a.jsa",
     " -Xss2m -XX:SharedArchiveFile=/a.jsa"},
    // The variable hides the file's arguments: its own value is what changes.
    {"from_the_variable", "-Xss2m", "-Xmx64m -XX:SharedArchiveFile=/old.jsa", "/new.jsa",
     "_LMX_VM_OPTIONS=-Xmx64m -XX:SharedArchiveFile=/new.jsa", "-Xmx64m -XX:SharedArchiveFile=/new.jsa"},
};

TEST(ArchiveUsageLine, ReadsBackThroughTheLibraryAsTheIntendedOptions) {
    for (const UsageCase& c : kUsageCases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        writeFile(folder.properties(), "# other settings\ndeployment.lumx.jre.1.6.0_04.osarch=x86\n");
        if (c.fileArgs != nullptr) appendLine(folder.properties(), std::string(kArgsKey) + c.fileArgs);
        std::unique_ptr<ScopedEnv> variable;
        if (c.variable != nullptr) variable = std::make_unique<ScopedEnv>("_LMX_VM_OPTIONS", c.variable);

        lmx::RuntimeSelection before;
        const std::string line = lmx::diagnosis::archiveUsageLine(lmx::diagnosis::readUserOptions(before), c.archive);
        EXPECT_EQ(line, c.line);

        // Used as told: the line added to the file, or the variable given its new value.
        variable.reset();
        if (c.variable != nullptr)
            variable = std::make_unique<ScopedEnv>("_LMX_VM_OPTIONS", line.substr(sizeof kVariablePrefix - 1).c_str());
        else
            appendLine(folder.properties(), line);
        lmx::RuntimeSelection after;
        const lmx::diagnosis::UserOptions read = lmx::diagnosis::readUserOptions(after);
        EXPECT_EQ(read.text, c.intended);
        EXPECT_EQ(read.fromVariable, c.variable != nullptr);
    }
}

TEST(ArchiveOption, ReplacesEarlierArchiveOptionsAndKeepsTheRest) {
    struct Case {
        const char* name;
        const char* options;
        const char* option;
        const char* expected;
    };
    const Case kCases[] = {
        {"empty", "", "-XX:ArchiveClassesAtExit=/a", "-XX:ArchiveClassesAtExit=/a"},
        {"only_blanks", "   ", "-XX:ArchiveClassesAtExit=/a", "-XX:ArchiveClassesAtExit=/a"},
        {"trailing_blank", "-Xss2m ", "-XX:SharedArchiveFile=/a", "-Xss2m -XX:SharedArchiveFile=/a"},
        // A VM asked to make an archive refuses to when it is also given one to use.
        {"use_removed_when_making", "-XX:SharedArchiveFile=/old -Xss2m", "-XX:ArchiveClassesAtExit=/a",
         "-Xss2m -XX:ArchiveClassesAtExit=/a"},
        {"making_removed_when_using", "-Xss2m -XX:ArchiveClassesAtExit=/x -Dk=v", "-XX:SharedArchiveFile=/a",
         "-Xss2m -Dk=v -XX:SharedArchiveFile=/a"},
        // The token after a blank belongs to the group before it, so it goes with it.
        {"group_removed_whole", "-XX:SharedArchiveFile=/a b.jsa -Xss2m", "-XX:SharedArchiveFile=/c",
         "-Xss2m -XX:SharedArchiveFile=/c"},
        {"every_earlier_one", "-XX:SharedArchiveFile=/1  -Xss2m   -XX:SharedArchiveFile=/2", "-XX:SharedArchiveFile=/3",
         "-Xss2m -XX:SharedArchiveFile=/3"},
        {"first_token_without_dash", "verbose -XX:SharedArchiveFile=/1", "-XX:SharedArchiveFile=/2",
         "verbose -XX:SharedArchiveFile=/2"},
        // Names are matched whole: a longer option of the same start is the user's own.
        {"similar_name_kept", "-XX:SharedArchiveFileX=1", "-XX:SharedArchiveFile=/2",
         "-XX:SharedArchiveFileX=1 -XX:SharedArchiveFile=/2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lmx::diagnosis::withArchiveOption(c.options, c.option), c.expected);
    }
}

TEST(ArchiveOption, RefusesPathsTheLauncherWouldCut) {
    struct Case {
        const char* path;
        bool survives;
    };
    const Case kCases[] = {
        {"/home/a b/x.jsa", true}, {"/home/a\tb/x.jsa", true},  {"/home/a  b/x.jsa", false},
        {"/home/a -b/x.jsa", false}, {"/home/x.jsa ", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lmx::diagnosis::survivesOptionSplitting(std::string("-XX:SharedArchiveFile=") + c.path), c.survives);
    }
}

// --- the runtime's version -------------------------------------------------------------------

TEST(RuntimeVersion, FindsTheReleaseFileOfTheRuntimeReallyLoaded) {
    ScratchFolder folder;
    const std::string root = folder.root();
    // A JDK, and a runtime whose VM library is a link to that JDK's.
    writeFile(root + "/jdk/release", "JAVA_VERSION=\"21.0.2\"\n");
    writeFile(root + "/jdk/lib/server/libjvm.so", "");
    fs::create_directories(root + "/linked/lib/server");
    fs::create_symlink(root + "/jdk/lib/server/libjvm.so", root + "/linked/lib/server/libjvm.so");
    // An old JDK's own runtime, and a runtime with its own release file beside a linked VM.
    writeFile(root + "/old/release", "JAVA_VERSION=\"1.8.0_40\"\n");
    writeFile(root + "/old/jre/lib/server/libjvm.so", "");
    fs::create_directories(root + "/own/lib/server");
    fs::create_symlink(root + "/jdk/lib/server/libjvm.so", root + "/own/lib/server/libjvm.so");
    writeFile(root + "/own/release", "JAVA_VERSION=\"19\"\n");
    fs::create_directories(root + "/linked-old/lib/server");
    fs::create_symlink(root + "/old/jre/lib/server/libjvm.so", root + "/linked-old/lib/server/libjvm.so");
    fs::create_directories(root + "/bare");

    struct Case {
        const char* home;
        bool jdk;
        int version;
    };
    const Case kCases[] = {
        {"/linked", false, 21},
        {"/old/jre", true, 8},
        // Through a link to an old JDK's own runtime, whatever the selection says.
        {"/linked-old", false, 8},
        {"/own", false, 19},
        {"/bare", false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.home);
        EXPECT_EQ(lmx::diagnosis::runtimeFeatureVersion(root + c.home, c.jdk), c.version);
    }
    EXPECT_EQ(lmx::diagnosis::runtimeFeatureVersion("", false), 0);
}

// --- the archive, made and used on the real JDK ----------------------------------------------

// A plug-in home on the machine's JDK, with the profile the deployment properties file lies in.
// Its VM starts happen in child processes, which must be able to run a VM under the address
// sanitizer too.
class RealHome {
public:
    explicit RealHome(const std::string& vmLibrary = lmx::testing::jdkVmLibrary())
        : keepRegistry_("LMX_REGISTRY_DIR", std::getenv("LMX_REGISTRY_DIR")),
          home_(vmLibrary, trayShown()),
          profile_("USER_LMX_PROFILE", (home_.root() + "/profile").c_str()),
          variable_("_LMX_VM_OPTIONS", nullptr),
          display_("DISPLAY", nullptr),
          toolOptions_("JAVA_TOOL_OPTIONS", nullptr),
          sanitizer_("ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0") {}

    const lmx::testing::PluginHome& home() const { return home_; }
    std::string properties() const { return home_.root() + "/profile/" + kDeploymentFile; }
    std::string deploymentFolder() const { return fs::path(properties()).parent_path().string(); }
    void setArgs(const std::string& escaped) const { writeFile(properties(), std::string(kArgsKey) + escaped + "\n"); }

    ArchiveResult make(const std::string& archivePath, const std::string& childProgram = ownProgram(),
                       const std::string& library = std::string()) const {
        ArchiveRequest request;
        request.archivePath = archivePath;
        request.childProgram = childProgram;
        request.libraryPath = library.empty() ? home_.libraryPath() : library;
        return lmx::diagnosis::makeClassSharingArchive(request);
    }

    // lmxhost through the home's library: what it and the VM printed.
    std::string runHost() const {
        const std::string output = home_.root() + "/host.out";
        std::string error;
        const int status = lmx::diagnosis::detail::runChildProcess(LMX_HOST_FILE, {"--library", home_.libraryPath()},
                                                                   output, error);
        EXPECT_EQ(status, 0) << error << readFile(output);
        return readFile(output);
    }

private:
    // lmxhost looks for the tray icon and waits a while when there is none.
    static lmx::testing::HomeLayout trayShown() {
        lmx::testing::HomeLayout layout;
        layout.showTrayIcon = true;
        return layout;
    }

    ScopedEnv keepRegistry_;  // the home points it at its own registry; put back afterwards
    lmx::testing::PluginHome home_;
    ScopedEnv profile_;
    ScopedEnv variable_;
    ScopedEnv display_;
    ScopedEnv toolOptions_;
    ScopedEnv sanitizer_;
};

int jdkFeatureVersion() { return lmx::diagnosis::readRuntimeRelease(LMX_JDK_HOME, false).feature; }

TEST(ClassSharingArchive, TheNextStartThroughTheLibraryLoadsThePluginClassesFromIt) {
    ASSERT_GE(jdkFeatureVersion(), lmx::diagnosis::kOldestArchivingFeatureVersion);
    RealHome real;
    // The file's arguments reach the archiving VM and the later one alike; the class loading
    // log says where each class came from.
    real.setArgs("-Xss2m -Xlog\\:class+load\\=info");

    const ArchiveResult made = real.make("");

    const std::string archive =
        real.deploymentFolder() + "/lumiox-" + std::to_string(jdkFeatureVersion()) + ".jsa";
    ASSERT_EQ(made.status, ArchiveStatus::Made) << made.report;
    EXPECT_EQ(lmx::diagnosis::exitStatusOf(made.status), 0);
    EXPECT_EQ(made.archivePath, archive);
    EXPECT_EQ(made.featureVersion, jdkFeatureVersion());
    EXPECT_GT(fs::file_size(archive), 0u);
    // The temporary folder's path needs no escapes.
    EXPECT_EQ(made.usageLine,
              std::string(kArgsKey) + "-Xss2m -Xlog\\:class+load\\=info -XX\\:SharedArchiveFile\\=" + archive);
    EXPECT_NE(made.report.find(made.usageLine), std::string::npos) << made.report;
    // Nothing but the archive is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(real.deploymentFolder()), fs::directory_iterator()), 2)
        << "the archive and deployment.properties";

    appendLine(real.properties(), made.usageLine);
    const std::string output = real.runHost();
    EXPECT_NE(output.find("orvane.plugin.JavaRunTime source: shared objects file (top)"), std::string::npos) << output;
    EXPECT_NE(output.find("-XX:SharedArchiveFile=" + archive), std::string::npos) << "VM options: " << output;
}

struct RefusalCase {
    const char* name;
    const char* release;   // the home's own release file; null: none
    bool linkedVm;         // lib/server/libjvm.so links to the JDK's
    const char* fileArgs;  // escaped; null: no args line
    const char* archive;   // below the case's archives/ folder, where a previous archive lies
    const char* childProgram;  // null: this program
    const char* library;       // null: the home's
    ArchiveStatus status;
    const char* inReport;
};

const RefusalCase kRefusalCases[] = {
    {"runtime_too_old", "JAVA_VERSION=\"1.8.0_292\"\n", true, nullptr, "a.jsa", "/nonexistent/child", nullptr,
     ArchiveStatus::RuntimeTooOld,
     "Runtime:               {home} (Java 8)\nResult:                not made: the runtime cannot make one\n"
     "A dynamic archive needs Java 13 or later"},
    {"runtime_version_unknown", nullptr, false, nullptr, "a.jsa", "/nonexistent/child", nullptr,
     ArchiveStatus::RuntimeTooOld, "Its version cannot be told"},
    {"path_the_launcher_would_cut", nullptr, true, nullptr, "two  blanks.jsa", "/nonexistent/child", nullptr,
     ArchiveStatus::StartFailed, "cannot be given as a VM option"},
    {"child_cannot_start", nullptr, true, nullptr, "a.jsa", "/nonexistent/child", nullptr, ArchiveStatus::StartFailed,
     "Cannot start /nonexistent/child: No such file or directory"},
    {"no_library", nullptr, true, nullptr, "a.jsa", nullptr, "/nonexistent/liblmxcore.so", ArchiveStatus::StartFailed,
     "cannot load the library /nonexistent/liblmxcore.so"},
    // JNI_CreateJavaVM refuses the option, and the library says so. Had the child not carried
    // the file's arguments over (its variable hides them), the VM would have started.
    {"vm_refuses_an_option", nullptr, true, "-Djava.ext.dirs\\=/x", "a.jsa", nullptr, nullptr,
     ArchiveStatus::StartFailed, "Lumiox(TM) Fatal Error"},
    // Here the VM ends the process itself while it starts: without its base archive it cannot
    // make a dynamic one.
    {"vm_ends_while_starting", nullptr, true, "-Xshare\\:off", "a.jsa", nullptr, nullptr, ArchiveStatus::StartFailed,
     "  Error occurred during initialization of VM"},
    // The VM runs, and fails only when it writes the archive at its exit.
    {"vm_cannot_write_there", nullptr, true, nullptr, "missing/a.jsa", nullptr, nullptr,
     ArchiveStatus::NoArchiveWritten, "The Java VM ran and ended with status 1 but left no archive"},
};

TEST(ClassSharingArchive, SaysWhyNoneWasMadeAndKeepsThePreviousOne) {
    for (const RefusalCase& c : kRefusalCases) {
        SCOPED_TRACE(c.name);
        RealHome real(c.linkedVm ? lmx::testing::jdkVmLibrary() : std::string());
        const std::string& home = real.home().home();
        if (c.release != nullptr) writeFile(home + "/release", c.release);
        if (c.fileArgs != nullptr) real.setArgs(c.fileArgs);
        const std::string archives = real.home().root() + "/archives";
        const std::string previous = archives + "/previous.jsa";
        writeFile(previous, "previous");
        const std::string archive = archives + "/" + c.archive;
        if (fs::exists(fs::path(archive).parent_path())) fs::copy_file(previous, archive);

        const ArchiveResult result =
            real.make(archive, c.childProgram != nullptr ? c.childProgram : ownProgram(), c.library ? c.library : "");

        EXPECT_EQ(result.status, c.status) << result.report;
        EXPECT_NE(lmx::diagnosis::exitStatusOf(result.status), 0);
        std::string expected = c.inReport;
        const size_t at = expected.find("{home}");
        if (at != std::string::npos) expected.replace(at, 6, home);
        EXPECT_NE(result.report.find(expected), std::string::npos) << result.report;
        EXPECT_EQ(result.usageLine, "");
        // What was there stays, and nothing is left beside it.
        fs::remove(previous);
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(archives)) left.push_back(entry.path().string());
        EXPECT_EQ(left, fs::exists(fs::path(archive).parent_path()) ? std::vector<std::string>{archive}
                                                                     : std::vector<std::string>{});
        if (fs::exists(archive)) {
            EXPECT_EQ(readFile(archive), "previous");
        }
    }
}

// The child's output goes to a file of a folder made for the run, never to a name known in
// advance in the shared temporary folder, where another user's link could lead anywhere.
TEST(ClassSharingArchive, KeepsTheChildsOutputInAFolderOfItsOwn) {
    RealHome real;
    const std::string temp = real.home().root() + "/tmp";
    fs::create_directories(temp);
    const ScopedEnv tmpdir("TMPDIR", temp.c_str());
    const std::string victim = real.home().root() + "/victim";
    writeFile(victim, "keep");
    // The name the output had once: lmx-cds-archive-<pid>.log.
    const std::string planted = temp + "/lmx-cds-archive-" + std::to_string(getpid()) + ".log";
    fs::create_symlink(victim, planted);

    // A child that says its arguments and ends: no VM, no archive.
    const ArchiveResult result = real.make(real.home().root() + "/a.jsa", "/bin/echo");

    EXPECT_EQ(result.status, ArchiveStatus::StartFailed) << result.report;
    EXPECT_NE(result.report.find("  " + std::string(lmx::diagnosis::kArchiveChildSwitch) + " "), std::string::npos)
        << result.report;
    EXPECT_EQ(readFile(victim), "keep");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp)) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{planted}) << "the run's folder is removed";
}

}  // namespace

// The program's main: the archive's child process when started with its switch, as the panel
// would be, else the tests.
int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], lmx::diagnosis::kArchiveChildSwitch) == 0)
        return lmx::diagnosis::runArchiveChild(argc - 2, argv + 2);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
