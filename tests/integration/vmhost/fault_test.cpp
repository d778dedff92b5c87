// Faults on the way to a running VM and around it, with the real library and the machine's real
// Java VM: VM libraries that cannot serve, a VM that refuses its options, a recorder library
// without its export, a registry file that cannot be read, and web browsers that cannot open a
// link from Java. Each fault must end in its message (or in silence where none is shown), never
// in a crash, and must leave the process able to answer the next call. Each test runs in a
// process of its own, since a process holds one VM for good.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/desktop_shell.h"
#include "platform/error_codes.h"
#include "platform/posix/program_posix.h"
#include "platform/registry.h"
#include "scoped_env.h"
#include "test_files.h"
#include "vmhost/plugin_home.h"

extern char** environ;

namespace lmx::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kTitleLine[] = "[Lumiox(TM) Fatal Error]\n";
constexpr char kCannotBeLoaded[] = "The Java Runtime Environment cannot be loaded";
constexpr char kSeveralVms[] = "Several Java Virtual Machines running in the same process caused an error";
constexpr char kCannotBeLocated[] =
    "Lumiox 1.6.0_04 cannot be located because values in the registry key "
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04 is not found or is no longer valid.";
constexpr char kProductKey[] = "SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04";
constexpr char kHeadless[] = "-Djava.awt.headless=true";
constexpr char kProbe[] = "LmxJavaSideProbe";

// A message box as the posix backend shows it: its title line, then its text on a line of its
// own.
std::string shownMessage(const std::string& text) { return kTitleLine + text + "\n"; }

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Whether the process maps the file (its canonical path) anywhere.
bool mapped(const std::string& file) { return readFile("/proc/self/maps").find(file) != std::string::npos; }

// True when this process has no child left, waited for or not: nothing it started lingers as a
// zombie.
// Looks without collecting anything: the library's own collection is what is tested.
bool noChildLeft() {
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

// How long a browser program of a test may take to record its address and end.
constexpr uint32_t kBrowserWait = 10000;

// A plug-in home for the test, the library loaded from it as a host loads it, and an environment
// that names the test's own folders for everything the library and the VM read.
class FaultTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (manager != nullptr) manager->Release();
    }

    void prepare(const std::string& vmLibrary, const HomeLayout& layout = HomeLayout(),
                 const std::string& userOptions = kHeadless) {
        home.emplace(vmLibrary, layout);
        root = canonicalPath(home->root());
        pluginHome = canonicalPath(home->home());
        ASSERT_FALSE(root.empty());
        ASSERT_FALSE(pluginHome.empty());
        setVariable("_LMX_VM_OPTIONS", userOptions.c_str());
        setVariable("USER_LMX_PROFILE", nullptr);
        setVariable("XDG_CONFIG_HOME", (root + "/config").c_str());
        setVariable("USERPROFILE", root.c_str());
        setVariable("JAVA_TOOL_OPTIONS", nullptr);
        setVariable("_JAVA_OPTIONS", nullptr);
        setVariable("JDK_JAVA_OPTIONS", nullptr);
        setVariable("DEPLOY_PERF_ENABLED", nullptr);
        // The messages in English, whatever the machine's language.
        setVariable("LC_ALL", "C.UTF-8");
        library.emplace(home->libraryPath());
        ASSERT_TRUE(library->loaded()) << dlerror();
        manager = library->createManager();
        ASSERT_NE(manager, nullptr);
    }

    void setVariable(const char* name, const char* value) {
        variables.push_back(std::make_unique<ScopedEnv>(name, value));
    }

    std::string vmLibraryLink() const { return home->home() + "/lib/server/libjvm.so"; }
    std::string systemRegistry() const { return home->root() + "/registry/system.reg"; }

    // StartVM with the process's standard error captured: the library's messages and whatever
    // the VM prints.
    HRESULT startCapturing(std::string& err) {
        ::testing::internal::CaptureStderr();
        HRESULT result = manager->StartVM();
        err = ::testing::internal::GetCapturedStderr();
        return result;
    }

    // A runtime folder of the test's own whose client VM library is the JDK's, named by the
    // deployment properties, so that the VM library is found without the plug-in home.
    void configureRuntime() {
        const std::string runtime = root + "/runtime";
        fs::create_directories(runtime + "/lib/client");
        fs::create_symlink(jdkVmLibrary(), runtime + "/lib/client/libjvm.so");
        fs::create_directories(root + "/config/Orvane/Java/Deployment");
        std::ofstream(root + "/config/Orvane/Java/Deployment/deployment.properties")
            << "deployment.lumx.jre.1.6.0_04.path=" << runtime << "\n";
    }

    std::optional<PluginHome> home;
    std::string root;
    std::string pluginHome;
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    std::optional<LoadedLibrary> library;
    IJavaVMManager* manager = nullptr;
};

// ---- VM libraries that cannot serve

enum class VmLibraryFault { Missing, Truncated, NotALibrary, WithoutCreate };

struct VmLibraryCase {
    const char* name;
    VmLibraryFault fault;
    bool namesPath;  // the message names the file tried (message 2008), else it is message 2009
    // Whether a later start with the JDK's VM library in place succeeds. A library that was
    // loaded stays loaded under the VM library's name, and the next start joins it instead.
    bool recovers;
};

const VmLibraryCase kVmLibraryCases[] = {
    {"Missing", VmLibraryFault::Missing, true, true},
    {"NotALibrary", VmLibraryFault::NotALibrary, true, true},
    {"WithoutCreate", VmLibraryFault::WithoutCreate, false, false},
};

void PrintTo(const VmLibraryCase& c, std::ostream* os) { *os << c.name; }

// Puts the faulty VM library of the case where the home's server VM library goes.
void plantVmLibrary(VmLibraryFault fault, const std::string& target) {
    switch (fault) {
        case VmLibraryFault::Missing: break;
        case VmLibraryFault::Truncated: {
            // The real library's first 8 KiB: its ELF and program headers, but not the segments
            // they describe.
            std::ifstream whole(jdkVmLibrary(), std::ios::binary);
            std::vector<char> head(8192);
            whole.read(head.data(), static_cast<std::streamsize>(head.size()));
            ASSERT_EQ(whole.gcount(), static_cast<std::streamsize>(head.size()));
            std::ofstream(target, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
            break;
        }
        case VmLibraryFault::NotALibrary: std::ofstream(target) << "not a library\n"; break;
        case VmLibraryFault::WithoutCreate:
            fs::create_symlink(std::string(LMX_STANDIN_DIR) + "/nocreate/lib/server/libjvm.so", target);
            break;
    }
}

// What the failed start shows, for a plug-in home whose canonical path is home.
std::string vmLibraryMessage(const VmLibraryCase& c, const std::string& home) {
    return shownMessage(c.namesPath ? std::string(kCannotBeLoaded) + " from <" + home + "/lib/server/libjvm.so>"
                                    : std::string(kCannotBeLoaded));
}

// A copy of the real VM library cut to its first few KiB.
const VmLibraryCase kTruncatedCase = {"Truncated", VmLibraryFault::Truncated, true, true};

class VmLibraryFaultTest : public FaultTest, public ::testing::WithParamInterface<VmLibraryCase> {
protected:
    void expectFailureAndRecovery(const VmLibraryCase& c);
};

void VmLibraryFaultTest::expectFailureAndRecovery(const VmLibraryCase& c) {
    ASSERT_NO_FATAL_FAILURE(prepare(""));
    ASSERT_NO_FATAL_FAILURE(plantVmLibrary(c.fault, vmLibraryLink()));
    const std::string expected = vmLibraryMessage(c, pluginHome);

    std::string err;
    EXPECT_EQ(startCapturing(err), E_FAIL);
    EXPECT_EQ(occurrences(err, expected), 1u) << err;
    EXPECT_EQ(manager->IsVMRunning(), E_FAIL);
    EXPECT_EQ(manager->AttachThread(), nullptr);

    // The whole sequence runs again: the same message, or, once a library of the VM's name is
    // in the process, the message of a VM that cannot be joined.
    EXPECT_EQ(startCapturing(err), E_FAIL);
    EXPECT_EQ(occurrences(err, c.recovers ? expected : shownMessage(kSeveralVms)), 1u) << err;
    EXPECT_EQ(manager->IsVMRunning(), E_FAIL);

    // The faulty file replaced by the JDK's VM library.
    fs::remove(vmLibraryLink());
    fs::create_symlink(jdkVmLibrary(), vmLibraryLink());
    EXPECT_EQ(startCapturing(err), c.recovers ? S_OK : E_FAIL) << err;
    EXPECT_EQ(manager->IsVMRunning(), c.recovers ? S_OK : E_FAIL);
    if (c.recovers) {
        EXPECT_EQ(err.find("Fatal Error"), std::string::npos) << err;
        EXPECT_NE(manager->AttachThread(), nullptr);
    }
}

TEST_P(VmLibraryFaultTest, FailsWithItsMessageAndTheNextStartStillAnswers) { expectFailureAndRecovery(GetParam()); }

// A cut file must fail the load: the system loader would map its segments as the program
// headers describe them and write past the end of the file, ending the host with SIGBUS.
TEST_F(VmLibraryFaultTest, TruncatedFailsWithItsMessageAndTheNextStartStillAnswers) {
    expectFailureAndRecovery(kTruncatedCase);
}

INSTANTIATE_TEST_SUITE_P(Faults, VmLibraryFaultTest, ::testing::ValuesIn(kVmLibraryCases),
                         [](const ::testing::TestParamInfo<VmLibraryCase>& info) { return info.param.name; });

// What a host program of its own did: how it ended, and its standard output and error in one.
struct HostRun {
    int status = -1;  // the exit status, 128 and the signal's number for one a signal ended
    std::string shown;
};

// Runs lmxhost on the home's library with an environment of the home's own folders and the
// variables given.
HostRun runHost(const PluginHome& home, std::vector<std::string> variables) {
    HostRun run;
    const std::string output = home.root() + "/host-output";
    const std::string library = home.libraryPath();
    for (const std::string& variable : std::vector<std::string>{
             "LC_ALL=C.UTF-8", "LMX_REGISTRY_DIR=" + home.root() + "/registry",
             "XDG_CONFIG_HOME=" + home.root() + "/config", "PATH=/usr/bin:/bin", "HOME=" + home.root()})
        variables.push_back(variable);
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(&variable[0]);
    environment.push_back(nullptr);
    std::vector<char*> arguments = {const_cast<char*>(LMX_HOST_FILE), const_cast<char*>("--library"),
                                    const_cast<char*>(library.c_str()), nullptr};
    platform::posix::ProgramOptions options;
    options.outputFile = output.c_str();
    options.errorFile = output.c_str();
    options.environment = environment.data();
    std::string failure;
    run.status = platform::posix::executeAndWait(LMX_HOST_FILE, arguments.data(), options, &failure);
    EXPECT_NE(run.status, -1) << "cannot run " << LMX_HOST_FILE << ": " << failure;
    run.shown = readFile(output);
    return run;
}

// The same faults in a host program of their own, which ends normally after the failed start:
// under AddressSanitizer its leak checker runs at exit (no VM was created, so it can), and the
// failure paths must leave nothing behind.
TEST(VmLibraryFaultHostTest, FailedStartsEndTheHostCleanly) {
    // Not the truncated library, which kills the host (see the disabled test above).
    for (const VmLibraryCase& c : kVmLibraryCases) {
        SCOPED_TRACE(c.name);
        PluginHome home("");
        ASSERT_NO_FATAL_FAILURE(plantVmLibrary(c.fault, home.home() + "/lib/server/libjvm.so"));
        const HostRun run = runHost(home, {"ASAN_OPTIONS=detect_leaks=1"});
        const std::string& shown = run.shown;
        // 1: the library loaded and answered, but the VM did not start.
        EXPECT_EQ(run.status, 1) << shown;
        EXPECT_EQ(occurrences(shown, vmLibraryMessage(c, canonicalPath(home.home()))), 1u) << shown;
        EXPECT_EQ(shown.find("Sanitizer"), std::string::npos) << shown;
    }
}

// ---- Values that make the VM end the process while it is created

struct VmAbortCase {
    const char* name;
    const char* options;   // the user's options
    const char* lastLine;  // what the message adds of the VM's output; empty: nothing
};

// Without a console the VM prints its reason itself, and the message adds nothing; with one
// (-verbose:gc asks for it) the reason comes through the library and the message ends with it.
const VmAbortCase kVmAbortCases[] = {
    {"heap beyond the address space", "-Xmx100000g -verbose:gc", "Could not reserve enough space for"},
    // The library's own -Xmx64m or -Xmx96m comes first.
    {"initial heap above the library's maximum", "-Xms256m -verbose:gc",
     "Initial heap size set to a larger value than the maximum heap size"},
    {"initial heap above the maximum, no console", "-Xms2g -Xmx1g", ""},
    {"metaspace below the floor", "-XX:MaxMetaspaceSize=1k -verbose:gc", "OutOfMemoryError: Metaspace"},
};

// The VM ends the host's process and StartVM never returns, but the user is told first: the
// message box (on Linux its title and text on standard error) comes before the end. On the
// configured JDK and on a JDK 25 when the machine has one.
TEST(VmAbortHostTest, ValuesThatEndTheProcessShowTheMessageFirst) {
    std::vector<std::string> vmLibraries = {jdkVmLibrary()};
    if (!otherJdkHome().empty()) vmLibraries.push_back(otherJdkHome() + "/lib/server/libjvm.so");
    for (const std::string& vmLibrary : vmLibraries) {
        for (const VmAbortCase& c : kVmAbortCases) {
            SCOPED_TRACE(vmLibrary + ": " + c.name);
            PluginHome home(vmLibrary);
            const HostRun run =
                runHost(home, {"ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0",
                               std::string("_LMX_VM_OPTIONS=") + kHeadless + " " + c.options});
            const std::string& shown = run.shown;
            // The VM ended the process: lmxhost never saw StartVM answer.
            EXPECT_NE(run.status, 0) << shown;
            EXPECT_EQ(shown.find("StartVM"), std::string::npos) << shown;
            const size_t box = shown.find(std::string(kTitleLine) + kCannotBeLoaded + "\n");
            ASSERT_NE(box, std::string::npos) << shown;
            EXPECT_EQ(occurrences(shown, kTitleLine), 1u) << shown;
            const std::string after = shown.substr(box + std::strlen(kTitleLine) + std::strlen(kCannotBeLoaded) + 1);
            if (*c.lastLine == '\0')
                EXPECT_EQ(after.rfind("\n", 0), std::string::npos) << shown;
            else
                EXPECT_EQ(after.rfind(std::string("\n") + c.lastLine, 0), 0u) << shown;
        }
    }
}

// ---- Options the VM does not take

struct VmOptionCase {
    const char* name;
    const char* option;    // the user's option, after the headless one
    bool starts;
    const char* vmOutput;  // what the VM prints of a refused option
};

const VmOptionCase kVmOptionCases[] = {
    // The VM is asked to skip options it does not know, so an unknown flag reaches it and is
    // ignored.
    {"UnknownFlagIsIgnored", "-XX:+NoSuchFlag", true, ""},
    // A known flag with a value it cannot read is refused whatever it was asked to skip: the
    // VM answers an error (it does not end the process) and the library says so.
    {"MalformedValueIsRefused", "-XX:MaxHeapSize=lots", false, "Invalid maximum heap size: -XX:MaxHeapSize=lots"},
};

void PrintTo(const VmOptionCase& c, std::ostream* os) { *os << c.name; }

class VmOptionFaultTest : public FaultTest, public ::testing::WithParamInterface<VmOptionCase> {};

// The phases of the start are marked as far as they went: a failed VM creation ends its own
// phase, but not the start-up around it.
TEST_P(VmOptionFaultTest, StartsOrFailsWithTheMessageOfAVmThatCannotBeCreated) {
    const VmOptionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(prepare(jdkVmLibrary(), HomeLayout(), std::string(kHeadless) + " " + c.option));
    setVariable("DEPLOY_PERF_ENABLED", "true");

    std::string err;
    EXPECT_EQ(startCapturing(err), c.starts ? S_OK : E_FAIL) << err;
    EXPECT_EQ(manager->IsVMRunning(), c.starts ? S_OK : E_FAIL);
    EXPECT_NE(err.find(c.vmOutput), std::string::npos) << err;
    EXPECT_EQ(occurrences(err, shownMessage(kCannotBeLoaded)), c.starts ? 0u : 1u) << err;
    for (const char* marker : {"START - Native - JVM - Plug-in Java VM startup",
                               "START - Native - JVM - call JNI function JNI_CreateJavaVM",
                               "END   - Native - JVM - call JNI function JNI_CreateJavaVM"})
        EXPECT_EQ(occurrences(err, marker), 1u) << marker << "\n" << err;
    EXPECT_EQ(occurrences(err, "END   - Native - JVM - Plug-in Java VM startup"), c.starts ? 1u : 0u) << err;

    if (c.starts) {
        JNIEnv* env = manager->AttachThread();
        ASSERT_NE(env, nullptr);
        const std::vector<std::string> arguments = inputArgumentList(env);
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), c.option), arguments.end()) << inputArguments(env);
        return;
    }
    EXPECT_EQ(manager->AttachThread(), nullptr);
    // The VM library stays in the process, and it lists no VM to join: the next start answers
    // too, with the message of a VM that cannot be joined.
    EXPECT_EQ(startCapturing(err), E_FAIL);
    EXPECT_EQ(occurrences(err, shownMessage(kSeveralVms)), 1u) << err;
    EXPECT_EQ(manager->IsVMRunning(), E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Options, VmOptionFaultTest, ::testing::ValuesIn(kVmOptionCases),
                         [](const ::testing::TestParamInfo<VmOptionCase>& info) { return info.param.name; });

// ---- The recorder library without its export

TEST_F(FaultTest, RecorderLibraryWithoutItsExportIsUnloadedAndTheVmStarts) {
    ASSERT_NO_FATAL_FAILURE(prepare(jdkVmLibrary()));
    const std::string recorder = canonicalPath(LMX_RECORDER_WITHOUT_EXPORT_FILE);
    ASSERT_FALSE(recorder.empty());
    fs::remove(home->home() + "/bin/libdeploy.so");
    fs::create_symlink(recorder, home->home() + "/bin/libdeploy.so");
    const std::string log = root + "/recorder.log";
    setVariable("LMX_FAULT_RECORDER_LOG", log.c_str());
    setVariable("DEPLOY_PERF_ENABLED", "true");

    std::string err;
    EXPECT_EQ(startCapturing(err), S_OK) << err;
    EXPECT_EQ(manager->IsVMRunning(), S_OK);
    EXPECT_EQ(err.find("[lmx perf]"), std::string::npos) << err;
    EXPECT_EQ(err.find("Fatal Error"), std::string::npos) << err;
    // Tried once, and given back at once: its code is no longer mapped.
    EXPECT_EQ(readFile(log), "loaded\nunloaded\n");
    EXPECT_FALSE(mapped(recorder));
    EXPECT_EQ(manager->StopVM(), S_OK);
    EXPECT_EQ(readFile(log), "loaded\nunloaded\n") << "the library is not tried again";
}

// ---- The registry file that cannot be read

struct UnreadableRegistryCase {
    const char* name;
    // A runtime named by the deployment properties: the VM library is found, and the start ends
    // where the plug-in home is needed. Otherwise the runtime home is unknown and no VM library
    // can be found.
    bool configuredRuntime;
};

const UnreadableRegistryCase kUnreadableRegistryCases[] = {
    {"ConfiguredRuntime", true},
    {"DefaultRuntime", false},
};

void PrintTo(const UnreadableRegistryCase& c, std::ostream* os) { *os << c.name; }

class UnreadableRegistryTest : public FaultTest, public ::testing::WithParamInterface<UnreadableRegistryCase> {};

// system.reg is a folder: root reads any file whatever its mode, but no one reads a folder.
TEST_P(UnreadableRegistryTest, StartFailsWithItsMessageAndLaterWritesReplaceNothing) {
    const UnreadableRegistryCase& c = GetParam();
    if (!c.configuredRuntime && fs::exists("/lib/server/libjvm.so"))
        GTEST_SKIP() << "this machine has a VM library where an unknown runtime home points";
    ASSERT_NO_FATAL_FAILURE(prepare(jdkVmLibrary()));
    if (c.configuredRuntime) configureRuntime();
    // A handle opened for writing while the file could still be read, as a writer that was
    // already running would hold it.
    platform::RegistryKey held;
    ASSERT_EQ(platform::openRegistryKey(platform::Hive::LocalMachine, kProductKey, platform::kKeyAllAccess, held),
              platform::kErrorSuccess);
    fs::remove(systemRegistry());
    fs::create_directory(systemRegistry());

    std::string err;
    EXPECT_EQ(startCapturing(err), E_FAIL);
    const std::string expected =
        c.configuredRuntime ? kCannotBeLocated : std::string(kCannotBeLoaded) + " from </lib/server/libjvm.so>";
    EXPECT_EQ(occurrences(err, shownMessage(expected)), 1u) << err;
    EXPECT_EQ(manager->IsVMRunning(), E_FAIL);

    // The tray's write of its icon setting, and a new key, both refused; the folder stays as it
    // is, with nothing written into it or beside it.
    const uint32_t hidden = 1;
    EXPECT_EQ(platform::setRegistryValue(held, "HideSystemTrayIcon", platform::kRegDword, &hidden, sizeof hidden),
              platform::kErrorAccessDenied);
    platform::RegistryKey created;
    EXPECT_EQ(platform::createRegistryKey(platform::Hive::LocalMachine, kProductKey, platform::kKeyAllAccess, created),
              platform::kErrorAccessDenied);
    EXPECT_TRUE(fs::is_directory(systemRegistry()));
    EXPECT_TRUE(fs::is_empty(systemRegistry()));
    EXPECT_FALSE(fs::exists(systemRegistry() + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Runtimes, UnreadableRegistryTest, ::testing::ValuesIn(kUnreadableRegistryCases),
                         [](const ::testing::TestParamInfo<UnreadableRegistryCase>& info) { return info.param.name; });

// ---- A "JavaHome" that names no folder of its own

struct UnusableHomeCase {
    const char* name;
    bool relative;  // relative to the host's current folder; else empty
};

const UnusableHomeCase kUnusableHomeCases[] = {{"Empty", false}, {"Relative", true}};

void PrintTo(const UnusableHomeCase& c, std::ostream* os) { *os << c.name; }

class UnusableJavaHomeTest : public FaultTest, public ::testing::WithParamInterface<UnusableHomeCase> {};

// The runtime is configured, so the VM library is found; the start ends where the plug-in home
// is needed, with the message of a missing value. The relative home names the real home from
// the current folder, and its canonical path would be absolute: only the stored value tells.
// Nothing is loaded from it, the recorder included.
TEST_P(UnusableJavaHomeTest, StartFailsAsWithoutTheValueAndLoadsNothingFromIt) {
    const UnusableHomeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(prepare(jdkVmLibrary()));
    configureRuntime();
    const std::string value = c.relative ? fs::relative(pluginHome, root).string() : std::string();
    std::ofstream(systemRegistry()) << "Windows Registry Editor Version 5.00\n\n"
                                    << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]\n"
                                    << "\"JavaHome\"=\"" << value << "\"\n";
    const fs::path before = fs::current_path();
    fs::current_path(root);

    std::string err;
    const HRESULT started = startCapturing(err);
    fs::current_path(before);
    EXPECT_EQ(started, E_FAIL);
    EXPECT_EQ(occurrences(err, shownMessage(kCannotBeLocated)), 1u) << err;
    EXPECT_FALSE(mapped(canonicalPath(LMX_DEPLOY_FILE))) << "the recorder was loaded from the home";
}

INSTANTIATE_TEST_SUITE_P(Values, UnusableJavaHomeTest, ::testing::ValuesIn(kUnusableHomeCases),
                         [](const ::testing::TestParamInfo<UnusableHomeCase>& info) { return info.param.name; });

// ---- Web browsers that cannot open a link from Java

struct BrowserCase {
    const char* name;
    const char* program;  // below the test folder when it starts with "@"
    bool runs;            // the program starts (and records its address) before it fails
};

const BrowserCase kBrowserCases[] = {
    {"a program that does not exist", "/nonexistent/lmx-browser", false},
    {"a name found nowhere on PATH", "lmx-no-such-browser", false},
    {"a file that may not be run", "@not-executable", false},
    {"a folder", "@links", false},
    {"a program that fails", "@failing", true},
    {"a program that is killed", "@killed", true},
};

// launchLink reports nothing: whatever the browser program does, Java's LinkMouseListener.open
// returns normally on its Java thread with no exception, and no child is left behind. A working
// browser afterwards still gets its address.
TEST_F(FaultTest, BrowserThatCannotOpenALinkLeavesJavaUndisturbed) {
    HomeLayout layout;
    layout.probeClasses = true;
    ASSERT_NO_FATAL_FAILURE(prepare(jdkVmLibrary(), layout, std::string(kHeadless) + " -Xcheck:jni"));
    fs::create_directories(root + "/links");
    auto script = [&](const char* name, const char* ending) {
        std::ofstream(root + "/" + name) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$(mktemp " << root
                                         << "/links/link.XXXXXX)\"\n"
                                         << ending << "\n";
        fs::permissions(root + "/" + name, fs::perms::owner_all);
    };
    script("failing", "exit 3");
    script("killed", "kill -KILL $$");
    script("working", "exit 0");
    std::ofstream(root + "/not-executable") << "#!/bin/sh\nexit 0\n";
    auto links = [&] {
        std::vector<std::string> recorded;
        for (const fs::directory_entry& entry : fs::directory_iterator(root + "/links"))
            recorded.push_back(readFile(entry.path().string()));
        return recorded;
    };

    std::string err;
    ASSERT_EQ(startCapturing(err), S_OK) << err;
    JNIEnv* env = manager->AttachThread();
    ASSERT_NE(env, nullptr);
    ::testing::internal::CaptureStderr();
    jclass probe = env->FindClass(kProbe);
    jmethodID openLink = probe == nullptr || env->ExceptionCheck()
                             ? nullptr
                             : env->GetStaticMethodID(probe, "openLink", "(Ljava/lang/String;)Ljava/lang/String;");
    env->ExceptionClear();
    // What Java saw: the probe's answer ("" when open returned normally), or what it threw here.
    auto open = [&](const char* address) {
        if (openLink == nullptr) return std::string("no probe");
        jstring text = env->NewStringUTF(address);
        if (env->ExceptionCheck() || text == nullptr) {
            env->ExceptionClear();
            return std::string("no string");
        }
        auto answer = static_cast<jstring>(env->CallStaticObjectMethod(probe, openLink, text));
        std::string seen = env->ExceptionCheck() ? "the probe threw" : utf8Text(env, answer);
        env->ExceptionClear();
        env->DeleteLocalRef(text);
        if (answer != nullptr) env->DeleteLocalRef(answer);
        return seen;
    };

    for (const BrowserCase& c : kBrowserCases) {
        SCOPED_TRACE(c.name);
        const std::string program = c.program[0] == '@' ? root + "/" + (c.program + 1) : c.program;
        ScopedEnv browser("BROWSER", program.c_str());
        const std::string address = std::string("https://www.example.org/") + (c.program + 1);
        EXPECT_EQ(open(address.c_str()), "");
        // The browser is not waited for: what it records, and its end, come in their own time.
        const std::vector<std::string> expected = c.runs ? std::vector<std::string>{address} : std::vector<std::string>{};
        desktop::waitUntil([&] { return links() == expected; }, kBrowserWait);
        EXPECT_EQ(links(), expected);
        EXPECT_TRUE(desktop::waitUntil(noChildLeft, kBrowserWait));
        fs::remove_all(root + "/links");
        fs::create_directories(root + "/links");
    }
    const std::string working = root + "/working";
    ScopedEnv browser("BROWSER", working.c_str());
    EXPECT_EQ(open("https://www.example.org/after"), "");
    desktop::waitUntil([&] { return !links().empty(); }, kBrowserWait);
    EXPECT_EQ(links(), std::vector<std::string>{"https://www.example.org/after"});
    err += ::testing::internal::GetCapturedStderr();
    EXPECT_NE(openLink, nullptr) << "the probe's class is on the runtime's class path";
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << "the JNI checker warned:\n" << err;
    EXPECT_EQ(err.find("Fatal Error"), std::string::npos) << err;
}

}  // namespace
}  // namespace lmx::testing
