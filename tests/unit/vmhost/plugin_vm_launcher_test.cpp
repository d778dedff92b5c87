/*
 * Checks what the launcher does with Java once the VM runs: it registers the native methods, calls
 * initEnvironment with the runtime home, plug-in home and profile, and has Java load this library.
 * The fake VM records registrations and static calls as text, and a recorder keeps the performance
 * marks, so order and arguments can be compared as lists. The fixture builds a whole installation
 * for each case and keeps the launcher in a pointer, because it must go before the fakes are
 * reset. Later tests cover missing classes, a joined VM, a Java exception and repeated starts.
 */
#include "vmhost/plugin_vm_launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/user_folders.h"
#include "perf/perf_marker.h"
#include "platform/module.h"
#include "support/platform_fixture.h"
#include "vmhost/native_methods.h"

namespace lmx::testing {
namespace {

using Calls = std::vector<std::string>;

constexpr char kFatalTitle[] = "Lumiox(TM) Fatal Error";
constexpr uint32_t kSetForeground = 0x00010000;
constexpr char kJavaRunTime[] = "orvane/plugin/JavaRunTime";
constexpr char kWVexilUtil[] = "orvane/plugin/WVexilUtil";
constexpr char kLinkMouseListener[] = "com/orvane/deploy/util/LinkMouseListener";

// Message 2003 (the class is not in the installation) and 2002 (no installation known), as
// formatted with the package prefix and the plug-in home.
std::string classNotThere(const std::string& pluginHome) {
    return "\t\tCannot load class orvane/plugin/JavaRunTime.\n\n\tThe Bridge was installed at <" + pluginHome +
           "> but the class is not there\n\t\tModify the registry key to reflect the new bridge location\n"
           "The key is HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\n"
           "\t\tor change your CLASSPATH to include the new directory\n\n"
           "\t\tPlease consult the documentation for more information";
}

// Differs from the text above in two places: it speaks of Lumiox instead of the Bridge, and of the
// support jar file instead of the class. The test passes an empty home, which leaves "<>" in the
// message.
std::string supportJarNotThere(const std::string& pluginHome) {
    return "\t\tCannot load class orvane/plugin/JavaRunTime.\n\n\tThe Lumiox was installed at <" + pluginHome +
           "> but the support jar file is not there\n\t\tModify the registry key to reflect the new bridge location\n"
           "The key is HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\n"
           "\t\tor change your CLASSPATH to include the new directory\n\n"
           "\t\tPlease consult the documentation for more information";
}

// Builds the form in which the fake VM records a static call: class, method and arguments in call
// order. Swapped arguments therefore show up as a different string.
std::string initEnvironmentCall(const std::string& runtimeHome, const std::string& pluginHome,
                                const std::string& profile) {
    return "orvane/plugin/JavaRunTime.initEnvironment(" + runtimeHome + ", " + pluginHome + ", " + profile + ")";
}

class PluginLauncherTest : public PlatformTest {
protected:
    void SetUp() override {
        // The previous launcher gives its library back to the machine it was started on.
        launcher.reset();
        PlatformTest::SetUp();
        // The cached version outlives a single test, so without this a case could see what an
        // earlier one had read.
        config::resetVersionCacheForTesting();
        const bool windows = platform::kPathSeparator == '\\';
        home = defaultPluginHome();
        // The registry names the home in its long form; the launcher hands on the short one.
        pluginHome = windows ? "C:\\PROGRA~1\\Lumiox" : "/srv/lumiox";
        setJavaHome(home);
        fake::setShortPath(home, pluginHome);
        // The VM library is installed under the short path, since that is the form of the home the
        // launcher works with. Under the long path alone it would not be where the launcher looks.
        installVmLibrary(pluginHome, "server");
        profile = windows ? "C:\\Users\\user" : "/home/user";
        fake::setEnv("USERPROFILE", profile);
        // The recorder's marks are wanted by several tests, so performance marking is switched on
        // before any launcher is made.
        fake::setEnv("DEPLOY_PERF_ENABLED", "true");
        // The recorder is emptied by assignment, which keeps its address, before that address is
        // handed out again. Marks of an earlier row would otherwise spoil the counts.
        recorder = RecordingRecorder();
        installRecorder(home, &recorder);
        // This library, as the VM manager hands its own module to start.
        library = path({home, "bin", platform::kLibraryFileName});
        fake::addModule(library);
        // The module must be known to the fake machine before it can be loaded. Its handle goes to
        // start, which finds the library's path from it for System.load.
        module = platform::loadLibrary(library.c_str());
        launcher = std::make_unique<PluginVMLauncher>();
    }

    // A runtime named by the properties file's path line, with its own VM library.
    std::string runtimeFromProperties(const std::string& propertiesFolder) {
        const std::string runtime = path({platform::kPathSeparator == '\\' ? "C:" : "/opt", "jre6"});
        fake::addFolder(runtime);
        fake::addModule(vmLibraryPath(runtime, "client"), jvm().exports());
        // Backslashes are doubled because a properties file uses them as an escape: C:\jre6 has to
        // be written as C:\\jre6 to be read back correctly.
        std::string escaped;
        for (char c : runtime) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        fake::setFileContent(path({propertiesFolder, "Orvane", "Java", "Deployment", "deployment.properties"}),
                             "deployment.lumx.jre.1.6.0_04.path=" + escaped + "\n");
        return runtime;
    }

    void TearDown() override {
        // The launcher goes first, while the fake machine holding its library still exists.
        launcher.reset();
        PlatformTest::TearDown();
    }

    // The library is loaded by the long path it was registered under, unlike the homes passed to
    // initEnvironment, which use the short form.
    std::string loadCall() const { return "java/lang/System.load(" + library + ")"; }

    int marks(const char* text) const {
        return static_cast<int>(std::count(recorder.marks.begin(), recorder.marks.end(), text));
    }

    // The registrations as "Class.name signature".
    Calls registered() const {
        Calls names;
        for (const FakeJvm::Registration& r : jvm().registrations)
            names.push_back(r.className + "." + r.name + " " + r.signature);
        return names;
    }

    FakeJvm& jvm() const { return FakeJvm::instance(); }

    std::string home;
    std::string pluginHome;
    std::string profile;
    std::string library;
    platform::ModuleHandle module = nullptr;
    RecordingRecorder recorder;
    // Held by pointer so that SetUp and TearDown can destroy it at a chosen moment instead of at
    // the end of the fixture.
    std::unique_ptr<PluginVMLauncher> launcher;
};

TEST_F(PluginLauncherTest, StartRegistersTheNativesThenTellsJavaWhereItLivesAndLoadsThisLibrary) {
    ASSERT_TRUE(launcher->start(module));

    ASSERT_EQ(jvm().registrations.size(), 2u);
    EXPECT_EQ(jvm().registrations[0].className, kWVexilUtil);
    EXPECT_EQ(jvm().registrations[0].function, reinterpret_cast<void*>(&dumpVexilData));
    EXPECT_EQ(jvm().registrations[1].className, kLinkMouseListener);
    EXPECT_EQ(jvm().registrations[1].function, reinterpret_cast<void*>(&launchLink));
    EXPECT_EQ(registered(), (Calls{"orvane/plugin/WVexilUtil.dumpVexilData ()Z",
                                   "com/orvane/deploy/util/LinkMouseListener.launchLink (Ljava/lang/String;)V"}));
    // Without a runtime of its own the plug-in home is the runtime home.
    EXPECT_EQ(jvm().staticCalls, (Calls{initEnvironmentCall(pluginHome, pluginHome, profile), loadCall()}));
    EXPECT_TRUE(fake::messageBoxes().empty());
    EXPECT_FALSE(jvm().exceptionPending());
    EXPECT_EQ(jvm().liveLocalReferences(), 0u);

    // Only the marks of these two phases are kept, so marks from other parts of the start don't
    // disturb the comparison.
    Calls phases;
    for (const std::string& mark : recorder.marks)
        if (mark.find("register common JNI methods") != std::string::npos ||
            mark.find("JavaRunTime.initEnvironment") != std::string::npos)
            phases.push_back(mark);
    EXPECT_EQ(phases, (Calls{markers::kStartRegisterNatives, markers::kEndRegisterNatives,
                             markers::kStartInitEnvironment, markers::kEndInitEnvironment}));
}

TEST_F(PluginLauncherTest, ClassesMissingFromTheJavaSideAreSkippedSilently) {
    struct Case {
        const char* name;
        std::vector<std::string> missing;
        Calls expected;
    };
    const Case kCases[] = {
        {"without WVexilUtil", {kWVexilUtil},
         {"com/orvane/deploy/util/LinkMouseListener.launchLink (Ljava/lang/String;)V"}},
        {"without LinkMouseListener", {kLinkMouseListener}, {"orvane/plugin/WVexilUtil.dumpVexilData ()Z"}},
        {"without either", {kWVexilUtil, kLinkMouseListener}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The plug-in's launcher, then the general one: after the latter's start nothing else
        // has cleared what the failed look-ups left pending.
        for (bool plugin : {true, false}) {
            SCOPED_TRACE(plugin ? "plug-in launcher" : "general launcher");
            // Reset inside the inner loop, so each kind of launcher starts on its own machine and
            // the registrations and marks count for one start.
            SetUp();
            for (const std::string& name : c.missing) jvm().classes.erase(name);
            std::unique_ptr<JavaVMLauncher> started =
                plugin ? std::unique_ptr<JavaVMLauncher>(std::make_unique<PluginVMLauncher>())
                       : std::make_unique<JavaVMLauncher>();
            EXPECT_TRUE(started->start(module));
            EXPECT_EQ(registered(), c.expected);
            EXPECT_EQ(marks(markers::kStartRegisterNatives), 1);
            EXPECT_EQ(marks(markers::kEndRegisterNatives), 1);
            EXPECT_TRUE(fake::messageBoxes().empty());
            // A failed class look-up in JNI leaves an exception pending. The launcher has to clear
            // it, or the next JNI calls would run with it still set.
            EXPECT_FALSE(jvm().exceptionPending());
            EXPECT_EQ(jvm().liveLocalReferences(), 0u);
            // The general launcher registers the natives but calls nothing in Java, while the
            // plug-in's makes two calls: initEnvironment and System.load.
            EXPECT_EQ(jvm().staticCalls.size(), plugin ? 2u : 0u);
        }
    }
}

TEST_F(PluginLauncherTest, InitEnvironmentReceivesRuntimeHomePluginHomeAndProfileInThatOrder) {
    // Each value changes one source of the three arguments. In the rows with a separate runtime
    // the first two arguments differ, so an exchange of the two homes would be noticed.
    enum class Setup { Plain, ProfileUnset, ProfileBeyondAscii, OwnRuntime, JoinedWithoutJavaHome };
    struct Case {
        const char* name;
        Setup setup;
    };
    const Case kCases[] = {
        {"plain", Setup::Plain},
        {"profile unset", Setup::ProfileUnset},
        {"profile beyond ASCII", Setup::ProfileBeyondAscii},
        {"runtime of the properties file", Setup::OwnRuntime},
        {"joined VM, JavaHome unreadable", Setup::JoinedWithoutJavaHome},
    };
    const std::string windowsDirectory = platform::kPathSeparator == '\\' ? "D:\\WINNT" : "/etc/alt";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::string runtimeHome = pluginHome;
        std::string expectedPluginHome = pluginHome;
        std::string expectedProfile = profile;
        switch (c.setup) {
            case Setup::Plain:
                break;
            case Setup::ProfileUnset:
                fake::unsetEnv("USERPROFILE");
                // With the profile variable unset, the Windows directory takes its place. It is
                // moved to an unusual folder so that a match cannot come from a default.
                fake::setWindowsDirectory(windowsDirectory);
                expectedProfile = windowsDirectory;
                break;
            case Setup::ProfileBeyondAscii:
                // Latin-1 "é" on the way in; the fake VM shows Java's strings as UTF-8.
                fake::setEnv("USERPROFILE", profile + "\xE9");
                expectedProfile = profile + "\xC3\xA9";
                break;
            case Setup::OwnRuntime:
                runtimeHome = runtimeFromProperties(profile);
                break;
            case Setup::JoinedWithoutJavaHome:
                // Creating a VM would need the plug-in home for the boot class path; joining
                // the host's VM does not.
                runtimeHome = runtimeFromProperties(profile);
                fake::registry(platform::Hive::LocalMachine).deleteValue(kProductKey, "JavaHome");
                // The VM library counts as already loaded in the process and a VM exists in it, so
                // the launcher joins that one. The unreadable plug-in home is then passed on as an
                // empty string instead of failing the start.
                fake::preload(vmLibraryPath(runtimeHome, "client"));
                jvm().vmExists = true;
                expectedPluginHome = "";
                break;
        }
        ASSERT_TRUE(launcher->start(module));
        EXPECT_EQ(jvm().staticCalls,
                  (Calls{initEnvironmentCall(runtimeHome, expectedPluginHome, expectedProfile), loadCall()}));
        EXPECT_TRUE(fake::messageBoxes().empty());
        EXPECT_EQ(jvm().liveLocalReferences(), 0u);
    }
}

TEST_F(PluginLauncherTest, MissingStartupClassOrMethodShowsWhereTheInstallationIsAndFailsTheStart) {
    struct Case {
        const char* name;
        bool classPresent;
        std::set<std::string> methods;
        // Methods are listed as name and signature, so a method with the right name and another
        // signature counts as missing.
        bool javaHomeReadable;
        bool pluginHomeShown;  // 2003 with the plug-in home; else 2002 with none
    };
    const Case kCases[] = {
        {"no JavaRunTime", false, {}, true, true},
        {"no initEnvironment", true, {"showJavaConsole (Z)V"}, true, true},
        {"initEnvironment of another signature", true, {"initEnvironment (Ljava/lang/String;)V"}, true, true},
        {"no JavaRunTime, JavaHome unreadable", false, {}, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.classPresent)
            jvm().classes[kJavaRunTime] = c.methods;
        else
            jvm().classes.erase(kJavaRunTime);
        // Without JavaHome no VM could be created and the start would fail earlier for another
        // reason. Joining an existing VM gets the test as far as the missing class.
        if (!c.javaHomeReadable) {
            runtimeFromProperties(profile);
            fake::registry(platform::Hive::LocalMachine).deleteValue(kProductKey, "JavaHome");
            // Must name the same folder that runtimeFromProperties set up, or the VM would not be
            // found as loaded.
            fake::preload(vmLibraryPath(path({platform::kPathSeparator == '\\' ? "C:" : "/opt", "jre6"}), "client"));
            jvm().vmExists = true;
        }

        // The start reports failure although the VM itself is running, so isStarted and getJavaVM
        // still answer for a live VM.
        EXPECT_FALSE(launcher->start(module));
        EXPECT_TRUE(launcher->isStarted());
        EXPECT_NE(launcher->getJavaVM(), nullptr);
        ASSERT_EQ(fake::messageBoxes().size(), 1u);
        EXPECT_EQ(fake::messageBoxes()[0].text, c.pluginHomeShown ? classNotThere(pluginHome) : supportJarNotThere(""));
        EXPECT_EQ(fake::messageBoxes()[0].title, kFatalTitle);
        EXPECT_EQ(fake::messageBoxes()[0].flags, kSetForeground);
        // Java is asked for nothing more, not even to load this library.
        EXPECT_TRUE(jvm().staticCalls.empty());
        EXPECT_EQ(jvm().liveLocalReferences(), 0u);
        if (c.javaHomeReadable) {
            // The failure falls between the two marks: the phase has begun, but its end is not
            // reported.
            EXPECT_EQ(marks(markers::kStartInitEnvironment), 1);
            EXPECT_EQ(marks(markers::kEndInitEnvironment), 0);
        }
    }
}

TEST_F(PluginLauncherTest, AJavaExceptionFromInitEnvironmentIsNotExamined) {
    jvm().throwingMethods = {"orvane/plugin/JavaRunTime.initEnvironment"};
    EXPECT_TRUE(launcher->start(module));
    // The library is still loaded after initEnvironment has thrown, so the start goes on and
    // returns true.
    EXPECT_EQ(jvm().staticCalls, (Calls{initEnvironmentCall(pluginHome, pluginHome, profile), loadCall()}));
    // Left for Java: the launcher neither clears nor reports it.
    EXPECT_TRUE(jvm().exceptionPending());
    EXPECT_TRUE(fake::messageBoxes().empty());
    EXPECT_EQ(marks(markers::kEndInitEnvironment), 1);
}

TEST_F(PluginLauncherTest, EveryStartOfARunningVmInitialisesTheJavaEnvironmentAgain) {
    ASSERT_TRUE(launcher->start(module));
    ASSERT_TRUE(launcher->start(module));
    const std::string init = initEnvironmentCall(pluginHome, pluginHome, profile);
    // The second start repeats both Java calls in the same order. The counts below show that
    // creating the VM and registering the natives are done once, in the first start.
    EXPECT_EQ(jvm().staticCalls, (Calls{init, loadCall(), init, loadCall()}));
    EXPECT_EQ(jvm().createCalls, 1);
    EXPECT_EQ(jvm().registrations.size(), 2u);
    EXPECT_EQ(marks(markers::kStartVmStartup), 1);
    EXPECT_EQ(marks(markers::kStartInitEnvironment), 2);
    EXPECT_EQ(marks(markers::kEndInitEnvironment), 2);
    EXPECT_EQ(jvm().liveLocalReferences(), 0u);
    EXPECT_FALSE(jvm().exceptionPending());
}

TEST_F(PluginLauncherTest, StartAfterAFailedJavaSetUpTriesTheSetUpAgain) {
    jvm().classes.erase(kJavaRunTime);
    EXPECT_FALSE(launcher->start(module));
    // The class comes back with the full signature of three strings, since a look-up by name alone
    // would not find the method.
    jvm().classes[kJavaRunTime] = {"initEnvironment (Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"};
    EXPECT_TRUE(launcher->start(module));
    EXPECT_EQ(jvm().staticCalls, (Calls{initEnvironmentCall(pluginHome, pluginHome, profile), loadCall()}));
    // The second attempt reuses the VM of the first one. The single message box belongs to the
    // failed start; the successful one adds none.
    EXPECT_EQ(jvm().createCalls, 1);
    EXPECT_EQ(fake::messageBoxes().size(), 1u);
}

}  // namespace
}  // namespace lmx::testing
