#include "vmhost/java_vm_launcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jni/plugin_exception.h"
#include "support/platform_fixture.h"
#include "vmhost/plugin_vm_launcher.h"

namespace lmx::testing {
namespace {

constexpr char kFatalTitle[] = "Lumiox(TM) Fatal Error";

// The general launcher alone: the plug-in's Java steps are tested with the plug-in launcher.
class TestLauncher : public JavaVMLauncher {
public:
    void requestConsole() { consoleOutput = 1; }
    platform::ModuleHandle library() const { return vmLibrary().handle(); }
    bool joined() const { return vmLibrary().joined(); }

    void registerNatives(JNIEnv* env) override {
        ++registerCalls;
        clearsBeforeRegister = FakeJvm::instance().exceptionClears;
    }
    int registerCalls = 0;
    int clearsBeforeRegister = -1;
};

class LauncherTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        home = defaultPluginHome();
        setJavaHome(home);
        fake::setEnv("PATH", "first" LMX_LIST_SEP "second");
    }

    const fake::MessageBoxRecord& onlyMessage() {
        EXPECT_EQ(fake::messageBoxes().size(), 1u);
        return fake::messageBoxes().front();
    }

    std::string home;
    TestLauncher launcher;
};

TEST_F(LauncherTest, CreatesVmWithItsArgumentBlockAndRegistersNatives) {
    installVmLibrary(home, "server");
    ASSERT_TRUE(launcher.start(nullptr));

    EXPECT_TRUE(launcher.isStarted());
    EXPECT_EQ(launcher.getJavaVM(), &jvm().vm);
    EXPECT_EQ(jvm().version, 0x00010002);
    EXPECT_EQ(jvm().ignoreUnrecognized, JNI_TRUE);
    EXPECT_EQ(jvm().defaultArgsCalls, 1);
    // The plain case's eleven entries, then the abort hook; what each entry holds is the option
    // assembly's business.
    ASSERT_EQ(jvm().options.size(), 12u);
    EXPECT_EQ(jvm().options.back(), "abort");
    EXPECT_EQ(jvm().extraInfos.back(), reinterpret_cast<void*>(&vmAbortHook));
    EXPECT_EQ(launcher.optionList().count(), 0);
    EXPECT_EQ(launcher.registerCalls, 1);
    EXPECT_EQ(launcher.clearsBeforeRegister, 1);
    EXPECT_EQ(jvm().exceptionClears, 2);
    EXPECT_TRUE(fake::messageBoxes().empty());
    EXPECT_EQ(fake::consoleAllocations(), 0);
}

TEST_F(LauncherTest, PutsTheRuntimeBinFolderFirstOnPathWithoutTheCurrentFolder) {
    installVmLibrary(home, "server");
    ASSERT_TRUE(launcher.start(nullptr));
    EXPECT_EQ(fake::env("PATH"), home + platform::kRuntimeBinSuffix + LMX_LIST_SEP "first" LMX_LIST_SEP "second");
}

TEST_F(LauncherTest, UnsetPathBecomesTheBinFolderAlone) {
    fake::unsetEnv("PATH");
    installVmLibrary(home, "server");
    ASSERT_TRUE(launcher.start(nullptr));
    EXPECT_EQ(fake::env("PATH"), home + platform::kRuntimeBinSuffix);
}

// Without the system's own folders after the bin folder, the programs that the library and the
// VM start would not be found.
TEST_F(LauncherTest, UnsetOrEmptyPathGainsTheSystemsSearchPath) {
    const std::string system = "sys1" LMX_LIST_SEP "sys2";
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty" : "unset");
        PlatformTest::TearDown();
        SetUp();
        if (empty)
            fake::setEnv("PATH", "");
        else
            fake::unsetEnv("PATH");
        fake::setDefaultSearchPath(system);
        installVmLibrary(home, "server");
        TestLauncher fresh;
        ASSERT_TRUE(fresh.start(nullptr));
        EXPECT_EQ(fake::env("PATH"), home + platform::kRuntimeBinSuffix + LMX_LIST_SEP + system);
    }
    // A PATH of its own is kept as it is, without the system's folders.
    PlatformTest::TearDown();
    SetUp();
    fake::setDefaultSearchPath(system);
    installVmLibrary(home, "server");
    TestLauncher fresh;
    ASSERT_TRUE(fresh.start(nullptr));
    EXPECT_EQ(fake::env("PATH"), home + platform::kRuntimeBinSuffix + LMX_LIST_SEP "first" LMX_LIST_SEP "second");
}

TEST_F(LauncherTest, PathLongerThanTheUsualBufferIsKeptWhole) {
    std::string longPath(9000, 'p');
    fake::setEnv("PATH", longPath);
    installVmLibrary(home, "server");
    ASSERT_TRUE(launcher.start(nullptr));
    EXPECT_EQ(fake::env("PATH"), home + platform::kRuntimeBinSuffix + LMX_LIST_SEP + longPath);
}

TEST_F(LauncherTest, NoRuntimeHomeLeavesPathAlone) {
    fake::registry(platform::Hive::LocalMachine).clear();
    EXPECT_FALSE(launcher.start(nullptr));
    EXPECT_EQ(fake::env("PATH"), "first" LMX_LIST_SEP "second");
    EXPECT_EQ(onlyMessage().text,
              std::string("The Java Runtime Environment cannot be loaded from <") + vmLibraryPath("", "server") + ">");
}

TEST_F(LauncherTest, PrefersTheClientVmLibrary) {
    installVmLibrary(home, "server");
    fake::Module& client = installVmLibrary(home, "client");
    ASSERT_TRUE(launcher.start(nullptr));
    EXPECT_EQ(launcher.library(), &client);
    EXPECT_EQ(fake::module(vmLibraryPath(home, "server"))->loadsEver, 0);
}

TEST_F(LauncherTest, MissingVmLibraryNamesTheServerPath) {
    EXPECT_FALSE(launcher.start(nullptr));
    const fake::MessageBoxRecord& box = onlyMessage();
    EXPECT_EQ(box.text, "The Java Runtime Environment cannot be loaded from <" + vmLibraryPath(home, "server") + ">");
    EXPECT_EQ(box.title, kFatalTitle);
    EXPECT_EQ(box.flags, 0x00010000u);
    EXPECT_FALSE(launcher.isStarted());
    EXPECT_EQ(launcher.library(), nullptr);
}

TEST_F(LauncherTest, UnloadableVmLibraryNamesItsPath) {
    installVmLibrary(home, "client").loadError = 193;
    EXPECT_FALSE(launcher.start(nullptr));
    EXPECT_EQ(onlyMessage().text,
              "The Java Runtime Environment cannot be loaded from <" + vmLibraryPath(home, "client") + ">");
    EXPECT_EQ(launcher.library(), nullptr);
}

TEST_F(LauncherTest, CreationFailuresShowTheRuntimeMessage) {
    struct Case {
        const char* name;
        std::string missingExport;
        jint createResult;
    };
    const Case cases[] = {
        {"export missing", "JNI_CreateJavaVM", JNI_OK},
        {"creation refused", "", JNI_ERR},
        {"unsupported version", "", JNI_EVERSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        TestLauncher fresh;
        installVmLibrary(home, "server", c.missingExport);
        jvm().createResult = c.createResult;
        EXPECT_FALSE(fresh.start(nullptr));
        EXPECT_EQ(onlyMessage().text, "The Java Runtime Environment cannot be loaded");
        EXPECT_NE(fresh.library(), nullptr);
        EXPECT_EQ(fresh.optionList().count(), 0);
        EXPECT_EQ(fresh.registerCalls, 0);
    }
}

TEST_F(LauncherTest, JoinsTheVmOfAnAlreadyLoadedLibrary) {
    installVmLibrary(home, "server");
    fake::preload(vmLibraryPath(home, "server"));
    jvm().vmExists = true;
    ASSERT_TRUE(launcher.start(nullptr));
    EXPECT_TRUE(launcher.joined());
    EXPECT_EQ(jvm().createCalls, 0);
    EXPECT_EQ(jvm().getCreatedCalls, 1);
    EXPECT_EQ(jvm().attachCalls, 1);
    EXPECT_EQ(launcher.getJavaVM(), &jvm().vm);
    EXPECT_EQ(fake::module(vmLibraryPath(home, "server"))->loadsEver, 0);
    EXPECT_EQ(launcher.registerCalls, 1);
}

TEST_F(LauncherTest, JoinFailuresShowTheirMessages) {
    struct Case {
        const char* name;
        std::string missingExport;
        jint getCreatedResult;
        jint attachResult;
        const char* message;
        bool vmKept;
    };
    const Case cases[] = {
        {"list of VMs missing", "JNI_GetCreatedJavaVMs", JNI_OK, JNI_OK, "Attachment to a running Virtual Machine failed",
         false},
        {"list of VMs failing", "", JNI_ERR, JNI_OK, "Attachment to a running Virtual Machine failed", false},
        {"attach refused", "", JNI_OK, JNI_ERR,
         "Several Java Virtual Machines running in the same process caused an error", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        TestLauncher fresh;
        installVmLibrary(home, "server", c.missingExport);
        fake::preload(vmLibraryPath(home, "server"));
        jvm().vmExists = true;
        jvm().getCreatedResult = c.getCreatedResult;
        jvm().attachResult = c.attachResult;
        EXPECT_FALSE(fresh.start(nullptr));
        EXPECT_EQ(onlyMessage().text, c.message);
        EXPECT_EQ(fresh.getJavaVM() != nullptr, c.vmKept);
    }
}

TEST_F(LauncherTest, RepeatedStartAfterSuccessRunsNothingAgain) {
    installVmLibrary(home, "server");
    ASSERT_TRUE(launcher.start(nullptr));
    const std::string pathAfterStart = fake::env("PATH");
    const int loads = fake::loadAttempts();
    EXPECT_TRUE(launcher.start(nullptr));
    EXPECT_EQ(fake::env("PATH"), pathAfterStart);
    EXPECT_EQ(fake::loadAttempts(), loads);
    EXPECT_EQ(jvm().createCalls, 1);
}

TEST_F(LauncherTest, RepeatedStartAfterFailureRunsEveryStepAgain) {
    EXPECT_FALSE(launcher.start(nullptr));
    installVmLibrary(home, "server");
    EXPECT_TRUE(launcher.start(nullptr));
    const std::string bin = home + platform::kRuntimeBinSuffix;
    EXPECT_EQ(fake::env("PATH"), bin + LMX_LIST_SEP + bin + LMX_LIST_SEP "first" LMX_LIST_SEP "second");
}

TEST_F(LauncherTest, ConsoleOutputAddsTheHookAndOpensAConsoleReleasedOnce) {
    installVmLibrary(home, "server");
    launcher.requestConsole();
    ASSERT_TRUE(launcher.start(nullptr));
    ASSERT_EQ(jvm().options.size(), 13u);
    EXPECT_EQ(jvm().options[11], "abort");
    EXPECT_EQ(jvm().options.back(), "vfprintf");
    EXPECT_EQ(jvm().extraInfos.back(), reinterpret_cast<void*>(&consoleVfprintf));
    EXPECT_EQ(jvm().extraInfos.front(), nullptr);
    EXPECT_EQ(fake::consoleAllocations(), 1);
    launcher.shutdown();
    launcher.shutdown();
    EXPECT_EQ(fake::consoleReleases(), 1);
}

// A VM that ends the process while it is created runs its abort hook first: the user is told,
// with the last line the VM printed when its output came through the library.
TEST_F(LauncherTest, AbortWhileCreatingShowsTheRuntimeMessageWithTheVmsLastLine) {
    const std::string message = "The Java Runtime Environment cannot be loaded";
    struct Case {
        const char* name;
        bool console;
        std::vector<std::string> output;
        std::string shown;
    };
    const Case kCases[] = {
        {"no output hook", false, {"Error occurred\n"}, message},
        {"the last line that holds more than blanks", true,
         {"Error occurred during initialization of VM\n", "Too small ", "initial heap\n", "\n  \n"},
         message + "\n\nToo small initial heap"},
        {"a line without its line feed", true, {"first\nlast"}, message + "\n\nlast"},
        {"nothing printed", true, {}, message},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PlatformTest::TearDown();
        SetUp();
        installVmLibrary(home, "server");
        jvm().createOutput = c.output;
        jvm().abortWhileCreating = true;
        jvm().createResult = JNI_ERR;
        TestLauncher fresh;
        if (c.console) fresh.requestConsole();
        EXPECT_FALSE(fresh.start(nullptr));
        // The hook's box, then the failed call's own (a real VM never returns to show it).
        ASSERT_EQ(fake::messageBoxes().size(), 2u);
        EXPECT_EQ(fake::messageBoxes()[0].text, c.shown);
        EXPECT_EQ(fake::messageBoxes()[0].title, kFatalTitle);
        EXPECT_EQ(fake::messageBoxes()[0].flags, 0x00010000u);
        EXPECT_EQ(fake::messageBoxes()[1].text, message);
    }
}

// System.exit and crashes of a running VM reach the hook too: they show nothing.
TEST_F(LauncherTest, AbortOutsideTheCreationShowsNothing) {
    installVmLibrary(home, "server");
    launcher.requestConsole();
    jvm().createOutput = {"loaded\n"};
    ASSERT_TRUE(launcher.start(nullptr));
    vmAbortHook();
    EXPECT_TRUE(fake::messageBoxes().empty());
    EXPECT_EQ(fake::consoleOutput(), "loaded\n");
}

// Once a VM holds the library's code (the hooks it was created with, the natives), the library
// stays mapped whatever its host does; a start that made or joined no VM leaves it as it was.
TEST_F(LauncherTest, TheLibraryIsPinnedOnceAVmHoldsItsCode) {
    enum class Vm { Created, Joined, CreationFails, NoLibrary };
    const struct {
        const char* name;
        Vm vm;
        bool pinned;
    } kCases[] = {
        {"created", Vm::Created, true},
        {"joined", Vm::Joined, true},
        {"creation fails", Vm::CreationFails, false},
        {"no VM library", Vm::NoLibrary, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::Module& own = fake::addModule(home + "/bin/" + platform::kLibraryFileName);
        const platform::ModuleHandle module = platform::loadLibrary(own.path.c_str());
        ASSERT_NE(module, nullptr);
        if (c.vm != Vm::NoLibrary) {
            fake::Module& library = installVmLibrary(home, "server");
            if (c.vm == Vm::Joined) {
                fake::preload(library.path);
                jvm().vmExists = true;
            }
        }
        if (c.vm == Vm::CreationFails) jvm().createResult = JNI_ERR;
        TestLauncher fresh;
        EXPECT_EQ(fresh.start(module), c.pinned);
        EXPECT_EQ(own.pinned, c.pinned);
        platform::freeLibrary(module);
    }
}

TEST_F(LauncherTest, ShutdownGivesTheLoadedLibraryUpOnceAndLeavesItMapped) {
    fake::Module& library = installVmLibrary(home, "server");
    ASSERT_TRUE(launcher.start(nullptr));
    EXPECT_TRUE(library.pinned);
    launcher.shutdown();
    launcher.shutdown();
    EXPECT_EQ(library.loadsEver, 1);
    EXPECT_EQ(library.freesEver, 1);
    EXPECT_EQ(jvm().detachCalls, 0);
    EXPECT_TRUE(launcher.isStarted());
}

TEST_F(LauncherTest, ShutdownOfAJoinedVmDetachesTheThreadOnly) {
    fake::Module& library = installVmLibrary(home, "server");
    fake::preload(library.path);
    jvm().vmExists = true;
    ASSERT_TRUE(launcher.start(nullptr));
    launcher.shutdown();
    EXPECT_EQ(jvm().detachCalls, 1);
    EXPECT_EQ(library.freesEver, 0);
}

TEST_F(LauncherTest, AttachAndDetachNeedAVm) {
    EXPECT_EQ(launcher.attachThread(), nullptr);
    launcher.detachThread();
    EXPECT_EQ(jvm().attachCalls + jvm().detachCalls, 0);
    installVmLibrary(home, "server");
    ASSERT_TRUE(launcher.start(nullptr));
    EXPECT_EQ(launcher.attachThread(), &jvm().env);
    jvm().attachResult = JNI_ERR;
    EXPECT_EQ(launcher.attachThread(), nullptr);
}

TEST_F(LauncherTest, PluginHomeThatCannotBeReadThrowsTheLocationMessage) {
    fake::registry(platform::Hive::LocalMachine).clear();
    char buffer[260];
    try {
        launcher.getPluginHome(buffer);
        FAIL() << "no exception";
    } catch (const PluginException& failure) {
        char text[1024];
        failure.getMessage(text, sizeof text);
        EXPECT_STREQ(text,
                     "Lumiox 1.6.0_04 cannot be located because values in the registry key "
                     "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04 is not found or is no longer valid.");
    }
}

}  // namespace
}  // namespace lmx::testing
