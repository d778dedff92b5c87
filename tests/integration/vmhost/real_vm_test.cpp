// The real library starting the machine's real Java VM. Each test runs in a process of its
// own, since a process holds one VM for good.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "file_open_counter.h"
#include "scoped_env.h"
#include "vmhost/plugin_home.h"

namespace lmx::testing {
namespace {

class RealVmTest : public ::testing::Test {
protected:
    RealVmTest() : home(jdkVmLibrary()), library(home.libraryPath()) {}

    void SetUp() override {
        ASSERT_TRUE(library.loaded()) << dlerror();
        manager = library.createManager();
        ASSERT_NE(manager, nullptr);
    }

    PluginHome home;
    LoadedLibrary library;
    IJavaVMManager* manager = nullptr;
};

TEST_F(RealVmTest, StartsTheVmOfTheConfiguredRuntime) {
    ASSERT_EQ(manager->StartVM(), S_OK);
    EXPECT_EQ(manager->IsVMRunning(), S_OK);
    JNIEnv* env = manager->AttachThread();
    ASSERT_NE(env, nullptr);
    // The VM library reached through the home's link runs as the JDK it belongs to.
    char jdk[4096];
    ASSERT_NE(realpath(LMX_JDK_HOME, jdk), nullptr);
    EXPECT_EQ(systemProperty(env, "java.home"), jdk);
    EXPECT_NE(inputArguments(env).find("-Dlumiox.vm.options="), std::string::npos);
    // The runtime's bin folder leads PATH, and no current-folder entry was added.
    const std::string path = getenv("PATH");
    char canonicalHome[4096];
    ASSERT_NE(realpath(home.home().c_str(), canonicalHome), nullptr);
    EXPECT_EQ(path.rfind(std::string(canonicalHome) + "/bin:", 0), 0u) << path;
    EXPECT_EQ(path.find(":."), std::string::npos) << path;
    manager->Release();
}

// A start reads the machine's hive for the recorder, the plug-in home, the tray settings (one
// level at a time) and, with the icon shown, the console component's home: the file is parsed
// once for all of them.
TEST(RealVmRegistry, OneStartParsesTheMachinesHiveOnce) {
    for (const bool trayShown : {true, false}) {
        SCOPED_TRACE(trayShown ? "tray icon shown" : "tray icon hidden");
        if (trayShown) {
            // A process holds one VM for good: the second start runs in a child of its own.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child != 0) {
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's start, status " << status;
                continue;
            }
        }
        HomeLayout layout;
        layout.showTrayIcon = trayShown;
        PluginHome home(jdkVmLibrary(), layout);
        LoadedLibrary library(home.libraryPath());
        ASSERT_TRUE(library.loaded()) << dlerror();
        IJavaVMManager* manager = library.createManager();
        ASSERT_NE(manager, nullptr);
        FileOpenCounter machineHive(home.root() + "/registry/system.reg");
        ASSERT_TRUE(machineHive.watching());
        ASSERT_EQ(manager->StartVM(), S_OK);
        const int opens = machineHive.take();
        if (trayShown) _exit(opens == 1 ? 0 : 10 + opens);
        EXPECT_EQ(opens, 1);
        manager->Release();
    }
}

// The programs that the library and the VM start are found without a PATH of the host's: the
// system's own search path follows the runtime's bin folder.
TEST_F(RealVmTest, UnsetPathBecomesTheBinFolderAndTheSystemsSearchPath) {
    ScopedEnv path("PATH", nullptr);
    ASSERT_EQ(manager->StartVM(), S_OK);
    char canonicalHome[4096];
    ASSERT_NE(realpath(home.home().c_str(), canonicalHome), nullptr);
    char system[4096];
    const size_t length = confstr(_CS_PATH, system, sizeof system);
    ASSERT_TRUE(length > 1 && length <= sizeof system);
    const char* now = getenv("PATH");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(std::string(now), std::string(canonicalHome) + "/bin:" + system);
    manager->Release();
}

// The VM's own logging takes an answer of 0 from the output hook for a failed write: it would
// print "Could not write log: stdout" and leave its decorations off every later line.
TEST_F(RealVmTest, VerboseClassOutputThroughTheConsoleKeepsItsDecorations) {
    ScopedEnv options("_LMX_VM_OPTIONS", "-verbose:class");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const HRESULT started = manager->StartVM();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(started, S_OK) << err;
    EXPECT_EQ((out + err).find("Could not write log"), std::string::npos) << err;
    // Every class loaded while the VM was created is listed with the decorations of its line.
    size_t loads = 0;
    for (size_t at = out.find(" source: "); at != std::string::npos; at = out.find(" source: ", at + 1)) {
        const size_t line = out.rfind('\n', at) + 1;
        EXPECT_NE(out.find("[info][class,load]", line), std::string::npos);
        EXPECT_LT(out.find("[info][class,load]", line), at) << out.substr(line, at - line);
        ++loads;
    }
    EXPECT_GT(loads, 100u) << out.substr(0, 2000);
    manager->Release();
}

TEST_F(RealVmTest, SecondStartChangesNothing) {
    ASSERT_EQ(manager->StartVM(), S_OK);
    const std::string path = getenv("PATH");
    JNIEnv* env = manager->AttachThread();
    JavaVM* vm = nullptr;
    ASSERT_EQ(env->GetJavaVM(&vm), JNI_OK);
    EXPECT_EQ(manager->StartVM(), S_OK);
    EXPECT_EQ(getenv("PATH"), path);
    JavaVM* again = nullptr;
    manager->AttachThread()->GetJavaVM(&again);
    EXPECT_EQ(again, vm);
    manager->Release();
}

TEST_F(RealVmTest, AttachesAnotherThread) {
    ASSERT_EQ(manager->StartVM(), S_OK);
    jint version = 0;
    std::string vmName;
    std::thread other([&] {
        JNIEnv* env = manager->AttachThread();
        if (env == nullptr) return;
        version = env->GetVersion();
        vmName = systemProperty(env, "java.vm.name");
        manager->DetachThread();
    });
    other.join();
    EXPECT_GE(version, JNI_VERSION_1_2);
    EXPECT_FALSE(vmName.empty());
    manager->Release();
}

typedef jint(JNICALL* CreateJavaVMFunction)(JavaVM**, void**, void*);

TEST_F(RealVmTest, JoinsAVmTheProcessCreatedItself) {
    void* jvm = dlopen(jdkVmLibrary().c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(jvm, nullptr) << dlerror();
    auto create = reinterpret_cast<CreateJavaVMFunction>(dlsym(jvm, "JNI_CreateJavaVM"));
    // A VM that already runs the plug-in, as a browser's would: its jars are on the boot
    // class path.
    const std::string jars = "-Xbootclasspath/a:" + home.home() + "/lib/deploy.jar:" + home.home() + "/lib/plugin.jar";
    JavaVMOption options[] = {{const_cast<char*>("-Dcreated.by=test"), nullptr},
                              {const_cast<char*>(jars.c_str()), nullptr}};
    JavaVMInitArgs arguments{JNI_VERSION_1_8, 2, options, JNI_FALSE};
    JavaVM* ours = nullptr;
    JNIEnv* ourEnv = nullptr;
    ASSERT_EQ(create(&ours, reinterpret_cast<void**>(&ourEnv), &arguments), JNI_OK);

    ASSERT_EQ(manager->StartVM(), S_OK);
    std::string joinedArguments;
    JavaVM* joined = nullptr;
    std::thread other([&] {
        JNIEnv* env = manager->AttachThread();
        if (env == nullptr) return;
        env->GetJavaVM(&joined);
        joinedArguments = inputArguments(env);
        manager->DetachThread();
    });
    other.join();
    EXPECT_EQ(joined, ours);
    // No option of the library's: the VM was joined, not created.
    EXPECT_NE(joinedArguments.find("-Dcreated.by=test"), std::string::npos);
    EXPECT_EQ(joinedArguments.find("-Dlumiox.vm.options"), std::string::npos);
    manager->Release();
}

TEST_F(RealVmTest, StopTwiceThenUnloadWhileTheVmRunsOn) {
    ASSERT_EQ(manager->StartVM(), S_OK);
    JavaVM* vm = nullptr;
    manager->AttachThread()->GetJavaVM(&vm);
    EXPECT_EQ(manager->StopVM(), S_OK);
    EXPECT_EQ(manager->StopVM(), S_OK);
    manager->Release();
    EXPECT_EQ(library.canUnloadNow(), S_OK);
    library.unload();

    // The VM and its threads go on: use it from a fresh thread after the library is gone.
    std::string version;
    std::thread later([&] {
        JNIEnv* env = nullptr;
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
        jclass system = env->FindClass("java/lang/System");
        env->CallStaticVoidMethod(system, env->GetStaticMethodID(system, "gc", "()V"));
        version = systemProperty(env, "java.version");
        vm->DetachCurrentThread();
    });
    later.join();
    EXPECT_FALSE(version.empty());
}

TEST(RealVmFailureTest, RuntimeWithoutVmLibraryShowsItsMessage) {
    PluginHome home("");
    LoadedLibrary library(home.libraryPath());
    ASSERT_TRUE(library.loaded());
    IJavaVMManager* manager = library.createManager();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(manager->StartVM(), E_FAIL);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    char canonicalHome[4096];
    ASSERT_NE(realpath(home.home().c_str(), canonicalHome), nullptr);
    EXPECT_NE(shown.find("[Lumiox(TM) Fatal Error]"), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string("The Java Runtime Environment cannot be loaded from <") + canonicalHome +
                         "/lib/server/libjvm.so>"),
              std::string::npos)
        << shown;
    EXPECT_EQ(manager->IsVMRunning(), E_FAIL);
    manager->Release();
}

}  // namespace
}  // namespace lmx::testing
