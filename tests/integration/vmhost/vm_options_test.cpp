// The option list as the real Java VM receives it: read back from inside the VM that the
// library started, with the user options taken from the environment or from the deployment
// properties file, the runtime chosen by that file, and the extension folders that a modern VM
// refuses. Each test runs in a process of its own, since a process holds one VM for good.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "scoped_env.h"
#include "test_files.h"
#include "vmhost/plugin_home.h"

extern char** environ;

namespace lmx::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kRuntimeArgsKey[] = "deployment.lumx.jre.1.6.0_04.args";
constexpr char kRuntimePathKey[] = "deployment.lumx.jre.1.6.0_04.path";


std::string canonical(const std::string& path) {
    char resolved[4096];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// A folder of its own below /tmp, named by its canonical path, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/lmx-options-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made != nullptr) path_ = canonical(made);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The deployment properties file below a per-user folder, as the library looks for it there.
void writeDeploymentProperties(const std::string& userFolder, const std::string& text) {
    const std::string folder = userFolder + "/Orvane/Java/Deployment";
    fs::create_directories(folder);
    std::ofstream(folder + "/deployment.properties") << text;
}

// The heap limit the library must choose here, when it can be known from outside: without an
// address-space limit the process has all of 32 bits free, against the physical memory capped
// at 32 bits. Under a limit the free space depends on what the process has mapped meanwhile.
std::optional<int> expectedHeapMiB() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return std::nullopt;
    std::ifstream meminfo("/proc/meminfo");
    std::string word;
    unsigned long long kib = 0;
    while (meminfo >> word)
        if (word == "MemTotal:" && meminfo >> kib) break;
    if (kib == 0) return std::nullopt;
    const unsigned long long kMaximum32 = 0xFFFFFFFFull;
    unsigned long long bytes = kib * 1024;
    unsigned physical = static_cast<unsigned>((bytes > kMaximum32 ? kMaximum32 : bytes) / 1048576);
    unsigned available = static_cast<unsigned>(kMaximum32 / 1048576);
    bool roomy = physical < available && physical > 32 && (physical > 64 || available >= 128);
    return roomy ? 96 : 64;
}

// The list the VM must receive, summary apart, in order.
struct ExpectedList {
    std::string runtimeHome;
    std::string pluginHome;
    int heapMiB = 0;
    std::string userProfile;    // empty: no profile property
    std::string classPathTail;  // what the user's class path adds after the runtime's classes
    std::vector<std::string> userEntries;

    std::vector<std::string> entries() const {
        const std::string heap = std::to_string(heapMiB) + "m";
        std::vector<std::string> list = {
            "-Djava.class.path=" + runtimeHome + "/classes" + classPathTail,
            "-Xbootclasspath/a:" + pluginHome + "/lib/deploy.jar:" + pluginHome + "/lib/plugin.jar",
            "-Xmx" + heap,
            "-Dlumiox.maxHeapSize=" + heap,
            "-Xverify:remote",
            "-Dlumiox.version=1.6.0_04",
            "-Dlumiox.nodotversion=160_04",
            "-Dbrowser=orvane.plugin",
            "-DtrustProxy=true",
            "-Dapplication.home=" + runtimeHome,
        };
        if (!userProfile.empty()) list.push_back("-Dlumiox.user.profile=" + userProfile);
        list.insert(list.end(), userEntries.begin(), userEntries.end());
        return list;
    }
};

// What the VM that the library started says about itself.
struct VmReport {
    std::string classPath;
    std::string summary;
    std::string maxHeapSize;
    std::string javaVersion;
    std::string javaHome;
    std::vector<std::string> inputArguments;
    std::string output;  // what was printed on standard output meanwhile (the JNI checker's warnings)
};

// Starts the VM and reads it back. Standard output is captured from before the start to after
// the last JNI call, so that -Xcheck:jni's warnings about the library's and this test's calls
// are seen.
bool startAndReport(IJavaVMManager* manager, VmReport& report) {
    ::testing::internal::CaptureStdout();
    bool started = manager->StartVM() == S_OK;
    JNIEnv* env = started ? manager->AttachThread() : nullptr;
    if (env != nullptr) {
        report.classPath = systemProperty(env, "java.class.path");
        report.summary = systemProperty(env, "lumiox.vm.options");
        report.maxHeapSize = systemProperty(env, "lumiox.maxHeapSize");
        report.javaVersion = systemProperty(env, "java.version");
        report.javaHome = systemProperty(env, "java.home");
        report.inputArguments = inputArgumentList(env);
    }
    report.output = ::testing::internal::GetCapturedStdout();
    return env != nullptr;
}

// The heap size the VM was given, as the number both heap entries must carry.
int reportedHeapMiB(const VmReport& report) {
    std::optional<int> expected = expectedHeapMiB();
    if (expected) {
        EXPECT_EQ(report.maxHeapSize, std::to_string(*expected) + "m");
        return *expected;
    }
    EXPECT_TRUE(report.maxHeapSize == "64m" || report.maxHeapSize == "96m") << report.maxHeapSize;
    return std::atoi(report.maxHeapSize.c_str());
}

// The whole list, compared whole: the class path as the VM's property (the VM keeps it out
// of its input arguments), every other entry in order in the input arguments, and the summary
// repeating every entry, the class path included, each followed by one blank. The abort hook's
// entry comes last, as the VM lists every option it was given.
void expectReceived(const VmReport& report, const ExpectedList& expected) {
    const std::vector<std::string> entries = expected.entries();
    EXPECT_EQ("-Djava.class.path=" + report.classPath, entries.front());
    std::string summary;
    for (const std::string& entry : entries) summary += entry + " ";
    EXPECT_EQ(report.summary, summary);
    std::vector<std::string> arguments(entries.begin() + 1, entries.end());
    arguments.push_back("-Dlumiox.vm.options=" + summary);
    arguments.push_back("abort");
    EXPECT_EQ(report.inputArguments, arguments);
}

void expectNoJniWarnings(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << "the VM printed: " << line;
}

// A plug-in home whose VM is the configured JDK, the library loaded from it, and an
// environment that names per-user folders of the test's own and nothing else that the
// library or the VM would read.
class VmOptionsTest : public ::testing::Test {
protected:
    VmOptionsTest() : home(jdkVmLibrary()), library(home.libraryPath()) {}

    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        ASSERT_TRUE(library.loaded()) << dlerror();
        manager = library.createManager();
        ASSERT_NE(manager, nullptr);
        pluginHome = canonical(home.home());
        ASSERT_FALSE(pluginHome.empty());
    }

    void TearDown() override {
        if (manager != nullptr) manager->Release();
    }

    std::string configFolder() const { return scratch.path() + "/config"; }

    ScratchFolder scratch;
    ScopedEnv vmOptions{"_LMX_VM_OPTIONS", nullptr};
    ScopedEnv profile{"USER_LMX_PROFILE", nullptr};
    ScopedEnv config{"XDG_CONFIG_HOME", (scratch.path() + "/config").c_str()};
    // Options that the VM would add of its own accord.
    ScopedEnv toolOptions{"JAVA_TOOL_OPTIONS", nullptr};
    ScopedEnv javaOptions{"_JAVA_OPTIONS", nullptr};
    PluginHome home;
    LoadedLibrary library;
    IJavaVMManager* manager = nullptr;
    std::string pluginHome;
};

struct OptionCase {
    const char* name;
    const char* vmOptions;  // "_LMX_VM_OPTIONS"; null: unset
    const char* fileArgs;   // the runtime arguments line of the deployment properties; null: none
    bool profileOverride;   // the file lies below USER_LMX_PROFILE, a decoy below XDG_CONFIG_HOME
    const char* classPathTail;
    std::vector<std::string> userEntries;
};

const OptionCase kOptionCases[] = {
    {"VariableIsGroupedTranslatedAndFiltered",
     "-Dlmx.test=a  b -mx200m -server -cp=/x.jar -Xcheck:jni",
     nullptr,
     false,
     ":/x.jar",
     {"-Dlmx.test=a b", "-Xmx200m", "-cp=/x.jar", "-Xcheck:jni"}},
    // The value is unescaped as a Java properties value; the quoted class path with a blank
    // comes back together, without its quotes, while the option itself passes on as written.
    {"FileArgsServeBelowTheProfileOverride",
     nullptr,
     "-Dlmx.from=file -ms16m -Xcheck:jni -client -Dlmx.escaped=C\\:\\\\x -classpath=\"/my jars/a.jar\"",
     true,
     ":/my jars/a.jar",
     {"-Dlmx.from=file", "-Xms16m", "-Xcheck:jni", "-Dlmx.escaped=C:\\x", "-classpath=\"/my jars/a.jar\""}},
    // Were the file's arguments used, the class path would gain /file.jar and the VM would
    // refuse its extension folders.
    {"VariableHidesTheFileArgs",
     "-Xcheck:jni -Dlmx.from=variable",
     "-classpath=/file.jar -Djava.ext.dirs=/nowhere -Dlmx.from=file",
     false,
     "",
     {"-Xcheck:jni", "-Dlmx.from=variable"}},
    {"EmptyVariableCountsAsUnset", "", "-Dlmx.from=file -Xcheck:jni", false, "", {"-Dlmx.from=file", "-Xcheck:jni"}},
};

// The row of the table that the running test is named after.
const OptionCase* currentOptionCase() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const OptionCase& c : kOptionCases)
        if (name == c.name) return &c;
    return nullptr;
}

// Each row is a test of its own, named as the row, since each needs a VM of its own.
class VmOptionsListTest : public VmOptionsTest {
protected:
    void expectTheRowReachesTheVm() {
        const OptionCase* row = currentOptionCase();
        ASSERT_NE(row, nullptr) << "no row of that name";
        const OptionCase& c = *row;
        std::optional<ScopedEnv> variable;
        if (c.vmOptions != nullptr) variable.emplace("_LMX_VM_OPTIONS", c.vmOptions);
        const std::string profileFolder = scratch.path() + "/profile";
        std::optional<ScopedEnv> profileOverride;
        if (c.profileOverride) {
            profileOverride.emplace("USER_LMX_PROFILE", profileFolder.c_str());
            writeDeploymentProperties(configFolder(), std::string(kRuntimeArgsKey) + "=-Dlmx.from=decoy\n");
        }
        std::string file = "# written by the test\n";
        if (c.fileArgs != nullptr) file += std::string(kRuntimeArgsKey) + "=" + c.fileArgs + "\n";
        writeDeploymentProperties(c.profileOverride ? profileFolder : configFolder(), file);

        VmReport report;
        ASSERT_TRUE(startAndReport(manager, report)) << report.output;
        ExpectedList expected;
        expected.runtimeHome = pluginHome;
        expected.pluginHome = pluginHome;
        expected.heapMiB = reportedHeapMiB(report);
        if (c.profileOverride) expected.userProfile = profileFolder;
        expected.classPathTail = c.classPathTail;
        expected.userEntries = c.userEntries;
        expectReceived(report, expected);
        expectNoJniWarnings(report.output);
    }
};

TEST_F(VmOptionsListTest, VariableIsGroupedTranslatedAndFiltered) { expectTheRowReachesTheVm(); }
TEST_F(VmOptionsListTest, FileArgsServeBelowTheProfileOverride) { expectTheRowReachesTheVm(); }
TEST_F(VmOptionsListTest, VariableHidesTheFileArgs) { expectTheRowReachesTheVm(); }
TEST_F(VmOptionsListTest, EmptyVariableCountsAsUnset) { expectTheRowReachesTheVm(); }

TEST_F(VmOptionsTest, RuntimePathLineSelectsAnotherJdk) {
    const std::string jdk = otherJdkHome();
    if (jdk.empty()) GTEST_SKIP() << "no JDK 25 in /usr/lib/jvm";
    // A runtime folder of the test's own whose client VM library is that JDK's.
    const std::string runtime = scratch.path() + "/runtime";
    fs::create_directories(runtime + "/lib/client");
    fs::create_symlink(jdk + "/lib/server/libjvm.so", runtime + "/lib/client/libjvm.so");
    writeDeploymentProperties(configFolder(), std::string(kRuntimePathKey) + "=" + runtime + "\n");
    ScopedEnv variable("_LMX_VM_OPTIONS", "-Xcheck:jni");

    VmReport report;
    ASSERT_TRUE(startAndReport(manager, report)) << report.output;
    EXPECT_EQ(report.javaVersion.rfind("25", 0), 0u) << report.javaVersion;
    EXPECT_EQ(report.javaHome, canonical(jdk));
    ExpectedList expected;
    expected.runtimeHome = canonical(runtime);
    // The plug-in's own jars still come from the plug-in home.
    expected.pluginHome = pluginHome;
    expected.heapMiB = reportedHeapMiB(report);
    expected.userEntries = {"-Xcheck:jni"};
    expectReceived(report, expected);
    expectNoJniWarnings(report.output);
}

struct ChildResult {
    int status = -1;  // exit status; -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with the test's environment, its standard output and error kept in files.
ChildResult runChild(const std::vector<std::string>& arguments, const std::string& folder) {
    ChildResult result;
    const std::string outFile = folder + "/stdout.txt";
    const std::string errFile = folder + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
}

// A modern VM refuses extension folders (JNI_CreateJavaVM answers -6), so a jss folder beside
// the host program's executable makes the start fail with its message. The host runs from a
// copy in a folder of its own, so nothing is put beside any other program.
TEST(VmOptionsHostTest, JssBesideTheHostProgramFailsTheStart) {
    PluginHome home(jdkVmLibrary());
    const std::string pluginHome = canonical(home.home());
    ASSERT_FALSE(pluginHome.empty());
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    ScopedEnv vmOptions("_LMX_VM_OPTIONS", nullptr);
    ScopedEnv profile("USER_LMX_PROFILE", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", (scratch.path() + "/config").c_str());
    ScopedEnv language("LC_ALL", "C");

    enum class Jss { Folder, File, None };
    struct Case {
        const char* name;
        Jss jss;
    };
    const Case kCases[] = {
        {"a jss folder", Jss::Folder},
        // The existence test takes any entry of that name.
        {"a jss file", Jss::File},
        {"no jss: the same host starts the VM", Jss::None},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch.path() + "/host-" + std::to_string(static_cast<int>(c.jss));
        fs::create_directories(folder);
        const std::string host = folder + "/lmxhost";
        fs::copy_file(LMX_HOST_FILE, host);
        const std::string jss = folder + "/jss";
        if (c.jss == Jss::Folder) fs::create_directories(jss);
        if (c.jss == Jss::File) std::ofstream(jss) << "not a folder\n";

        ChildResult result = runChild({host, "--library", home.libraryPath()}, folder);
        const std::string shown = result.out + result.err;
        if (c.jss == Jss::None) {
            EXPECT_EQ(result.status, 0) << shown;
            EXPECT_NE(result.out.find("lmxhost: the Java VM ran"), std::string::npos) << shown;
            EXPECT_EQ(result.err.find("Fatal Error"), std::string::npos) << shown;
            continue;
        }
        EXPECT_EQ(result.status, 1) << shown;
        EXPECT_NE(result.out.find("StartVM"), std::string::npos) << shown;
        EXPECT_NE(result.out.find("E_FAIL", result.out.find("StartVM")), std::string::npos) << shown;
        EXPECT_NE(result.out.find("lmxhost: the Java VM did not start"), std::string::npos) << shown;
        // The message box: its title, then the text of the message without a library path.
        EXPECT_NE(result.err.find("[Lumiox(TM) Fatal Error]\nThe Java Runtime Environment cannot be loaded\n"),
                  std::string::npos)
            << shown;
        // The VM names the option it refused: the runtime's own lib/ext first, then the jss entry.
        EXPECT_NE(shown.find("-Djava.ext.dirs=" + pluginHome + "/lib/ext:" + jss + " "), std::string::npos) << shown;
    }
}

}  // namespace
}  // namespace lmx::testing
