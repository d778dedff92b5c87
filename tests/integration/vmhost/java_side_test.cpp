// The plug-in's Java side in the real Java VM that the library starts: what initEnvironment
// receives and keeps, the library loaded into Java by its own file, the native methods called
// from Java threads, Java sides that lack classes, the start-up class missing, and the Java
// console and About dialog with and without a display. Every VM runs with -Xcheck:jni, and
// any warning it prints fails the test. Each test runs in a process of its own, since a process
// holds one VM for good.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/desktop/desktop_shell.h"
#include "scoped_env.h"
#include "test_files.h"
#include "vmhost/plugin_home.h"

namespace lmx::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kJavaRunTime[] = "orvane/plugin/JavaRunTime";
constexpr char kUIFactory[] = "com/orvane/deploy/ui/UIFactory";
constexpr char kProbe[] = "LmxJavaSideProbe";
constexpr char kStringResult[] = "()Ljava/lang/String;";
// Every VM of these tests checks the JNI calls made of it; its text is UTF-8 whatever the
// locale, so that characters beyond ASCII can be followed.
constexpr char kCheckedOptions[] = "-Xcheck:jni -Dfile.encoding=UTF-8";
constexpr char kHeadless[] = "-Djava.awt.headless=true";
constexpr char kRuntimePathKey[] = "deployment.lumx.jre.1.6.0_04.path";
constexpr int kPrimaryButton = 1;    // java.awt.event.MouseEvent.BUTTON1
constexpr int kSecondaryButton = 3;  // BUTTON3


size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// ---- JNI calls of the tests. Each runs in a local frame of its own and takes any exception
// it raised, so that -Xcheck:jni has nothing to say about the tests' own calls.

// The pending exception as its toString, cleared; empty when none is pending.
std::string takeException(JNIEnv* env) {
    jthrowable thrown = env->ExceptionOccurred();
    if (thrown == nullptr) return std::string();
    env->ExceptionClear();
    std::string text = "an exception";
    jclass object = env->FindClass("java/lang/Object");
    jmethodID toString = object == nullptr ? nullptr : env->GetMethodID(object, "toString", "()Ljava/lang/String;");
    if (toString != nullptr) {
        auto described = static_cast<jstring>(env->CallObjectMethod(thrown, toString));
        if (!env->ExceptionCheck()) text = utf8Text(env, described);
        env->ExceptionClear();
        if (described != nullptr) env->DeleteLocalRef(described);
    }
    env->ExceptionClear();
    if (object != nullptr) env->DeleteLocalRef(object);
    env->DeleteLocalRef(thrown);
    return text;
}

// An argument of a static call: boolean, int, String (null allowed), String[] or int[].
using JavaArg = std::variant<bool, int, const char*, std::vector<const char*>, std::vector<int>>;

jvalue toJava(JNIEnv* env, const JavaArg& arg) {
    jvalue value{};
    if (const bool* flag = std::get_if<bool>(&arg)) {
        value.z = *flag ? JNI_TRUE : JNI_FALSE;
    } else if (const int* number = std::get_if<int>(&arg)) {
        value.i = *number;
    } else if (const char* const* text = std::get_if<const char*>(&arg)) {
        value.l = *text == nullptr ? nullptr : env->NewStringUTF(*text);
    } else if (const auto* texts = std::get_if<std::vector<const char*>>(&arg)) {
        jclass string = env->FindClass("java/lang/String");
        jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts->size()), string, nullptr);
        for (jsize i = 0; array != nullptr && i < static_cast<jsize>(texts->size()); ++i) {
            jstring item = (*texts)[i] == nullptr ? nullptr : env->NewStringUTF((*texts)[i]);
            env->SetObjectArrayElement(array, i, item);
            if (item != nullptr) env->DeleteLocalRef(item);
        }
        env->DeleteLocalRef(string);
        value.l = array;
    } else if (const auto* numbers = std::get_if<std::vector<int>>(&arg)) {
        jintArray array = env->NewIntArray(static_cast<jsize>(numbers->size()));
        std::vector<jint> items(numbers->begin(), numbers->end());
        if (array != nullptr) env->SetIntArrayRegion(array, 0, static_cast<jsize>(items.size()), items.data());
        value.l = array;
    }
    return value;
}

struct JavaResult {
    std::string exception;  // what the call threw, as its toString; empty when nothing
    std::string value;      // a String result, or "true"/"false"
};

// Calls a static method returning void, boolean or String.
JavaResult callStatic(JNIEnv* env, const char* className, const char* method, const char* signature,
                      const std::vector<JavaArg>& args = {}) {
    JavaResult result;
    if (env->PushLocalFrame(32) != JNI_OK) {
        result.exception = "no local frame: " + takeException(env);
        return result;
    }
    jclass type = env->FindClass(className);
    jmethodID id = type == nullptr ? nullptr : env->GetStaticMethodID(type, method, signature);
    std::vector<jvalue> values;
    for (const JavaArg& arg : args)
        if (id != nullptr) values.push_back(toJava(env, arg));
    result.exception = takeException(env);
    if (id == nullptr && result.exception.empty()) result.exception = std::string("no method ") + method;
    if (result.exception.empty()) {
        switch (std::strchr(signature, ')')[1]) {
            case 'V':
                env->CallStaticVoidMethodA(type, id, values.data());
                result.exception = takeException(env);
                break;
            case 'Z': {
                jboolean answer = env->CallStaticBooleanMethodA(type, id, values.data());
                result.exception = takeException(env);
                result.value = answer ? "true" : "false";
                break;
            }
            default: {
                auto answer = static_cast<jstring>(env->CallStaticObjectMethodA(type, id, values.data()));
                result.exception = takeException(env);
                if (result.exception.empty()) result.value = utf8Text(env, answer);
                break;
            }
        }
    }
    env->PopLocalFrame(nullptr);
    return result;
}

std::string javaRunTimeText(JNIEnv* env, const char* getter) {
    JavaResult result = callStatic(env, kJavaRunTime, getter, kStringResult);
    return result.exception.empty() ? result.value : "threw " + result.exception;
}

// Prints on System.out or System.err ("out", "err"): println(text), or write(byte) for each
// byte when asBytes, which hands a character over in pieces.
std::string printOn(JNIEnv* env, const char* stream, const std::string& text, bool asBytes = false) {
    if (env->PushLocalFrame(16) != JNI_OK) return "no local frame: " + takeException(env);
    jclass system = env->FindClass("java/lang/System");
    jfieldID field = system == nullptr ? nullptr : env->GetStaticFieldID(system, stream, "Ljava/io/PrintStream;");
    jobject printStream = field == nullptr ? nullptr : env->GetStaticObjectField(system, field);
    jclass printStreamClass = printStream == nullptr ? nullptr : env->GetObjectClass(printStream);
    jmethodID println =
        printStreamClass == nullptr ? nullptr : env->GetMethodID(printStreamClass, "println", "(Ljava/lang/String;)V");
    jmethodID endLine = println == nullptr ? nullptr : env->GetMethodID(printStreamClass, "println", "()V");
    jmethodID write = endLine == nullptr ? nullptr : env->GetMethodID(printStreamClass, "write", "(I)V");
    std::string failure = takeException(env);
    if (write != nullptr && failure.empty()) {
        if (asBytes) {
            for (unsigned char byte : text) {
                env->CallVoidMethod(printStream, write, static_cast<jint>(byte));
                if (!(failure = takeException(env)).empty()) break;
            }
            if (failure.empty()) {
                env->CallVoidMethod(printStream, endLine);
                failure = takeException(env);
            }
        } else {
            jstring line = env->NewStringUTF(text.c_str());
            env->CallVoidMethod(printStream, println, line);
            failure = takeException(env);
        }
    } else if (failure.empty()) {
        failure = "no PrintStream";
    }
    env->PopLocalFrame(nullptr);
    return failure;
}

// ---- The environment of a test.

struct Output {
    std::string out;
    std::string err;
};

// Runs work with the process's standard output and error captured: whatever the VM, Java code
// and the library print meanwhile, the JNI checker's warnings included.
template <typename Work>
Output captured(Work&& work) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    work();
    Output output;
    output.out = ::testing::internal::GetCapturedStdout();
    output.err = ::testing::internal::GetCapturedStderr();
    return output;
}

// A warning of the JNI checker is followed by the Java stack of the thread; when its top frame
// is a native method of the JDK's own modules ("at sun.font...(java.desktop@17.0.15/Native
// Method)"), the faulty call is the JDK's (JDK 17's font scaler warns as soon as a window draws
// text), not the library's, nor the tests'. Warnings on threads without Java frames (the
// library's calls on the thread that starts the VM) have no stack and always count.
bool raisedByTheJdk(const std::string& nextLine) {
    const size_t at = nextLine.find("\tat ");
    const size_t module = nextLine.find('@');
    return at == 0 && module != std::string::npos && nextLine.find("/Native Method)", module) != std::string::npos;
}

void expectNoWarnings(const Output& output) {
    for (const std::string* stream : {&output.out, &output.err}) {
        std::istringstream lines(*stream);
        std::string line;
        bool more = static_cast<bool>(std::getline(lines, line));
        while (more) {
            std::string next;
            more = static_cast<bool>(std::getline(lines, next));
            if (line.find("WARNING") != std::string::npos && !(more && raisedByTheJdk(next)))
                ADD_FAILURE() << "the VM printed: " << line << "\n" << next;
            line = next;
        }
    }
}

// A plug-in home laid out for the test, the library loaded from it, and an environment that
// names folders of the test's own for everything the library and the VM would read: the
// deployment properties, the user profile, and the web browser, a script that records each
// address it is given in a file of its own.
class JavaSideTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (manager != nullptr) manager->Release();
    }

    // userOptions follow kCheckedOptions in "_LMX_VM_OPTIONS".
    void prepare(const HomeLayout& layout, const std::string& userOptions = kHeadless,
                 const std::string& vmLibrary = jdkVmLibrary()) {
        home.emplace(vmLibrary, layout);
        root = canonicalPath(home->root());
        pluginHome = canonicalPath(home->home());
        ASSERT_FALSE(root.empty());
        ASSERT_FALSE(pluginHome.empty());
        profileFolder = root + "/profile";
        fs::create_directories(profileFolder);
        fs::create_directories(root + "/links");
        const std::string browser = root + "/browser";
        std::ofstream(browser) << "#!/bin/sh\n"
                               << "printf '%s\\n%s' \"$#\" \"$1\" > \"$(mktemp " << root << "/links/link.XXXXXX)\"\n";
        fs::permissions(browser, fs::perms::owner_all);
        const std::string options = std::string(kCheckedOptions) + " " + userOptions;
        setVariable("_LMX_VM_OPTIONS", options.c_str());
        setVariable("USER_LMX_PROFILE", nullptr);
        setVariable("XDG_CONFIG_HOME", (root + "/config").c_str());
        setVariable("JAVA_TOOL_OPTIONS", nullptr);
        setVariable("_JAVA_OPTIONS", nullptr);
        setVariable("USERPROFILE", profileFolder.c_str());
        setVariable("BROWSER", browser.c_str());
        library.emplace(home->libraryPath());
        ASSERT_TRUE(library->loaded()) << dlerror();
        manager = library->createManager();
        ASSERT_NE(manager, nullptr);
    }

    void setVariable(const char* name, const char* value) {
        variables.push_back(std::make_unique<ScopedEnv>(name, value));
    }

    // A runtime folder of the test's own whose client VM library is the JDK's, named by the
    // deployment properties path line.
    std::string configureRuntime() {
        const std::string runtime = root + "/runtime";
        fs::create_directories(runtime + "/lib/client");
        fs::create_symlink(jdkVmLibrary(), runtime + "/lib/client/libjvm.so");
        fs::create_directories(root + "/config/Orvane/Java/Deployment");
        std::ofstream(root + "/config/Orvane/Java/Deployment/deployment.properties")
            << kRuntimePathKey << "=" << runtime << "\n";
        return runtime;
    }

    // StartVM, then the env of the calling thread with what was pending on it taken.
    struct Started {
        HRESULT result = E_FAIL;
        JNIEnv* env = nullptr;
        std::string pendingException;
    };
    Started start() {
        Started started;
        started.result = manager->StartVM();
        started.env = started.result == S_OK ? manager->AttachThread() : nullptr;
        if (started.env != nullptr && started.env->ExceptionCheck())
            started.pendingException = takeException(started.env);
        return started;
    }

    // The recorded calls of the browser, each as its argument count, a line break and its
    // first argument; sorted.
    std::vector<std::string> recordedLinks() const {
        std::vector<std::string> links;
        for (const fs::directory_entry& entry : fs::directory_iterator(root + "/links"))
            links.push_back(readFile(entry.path().string()));
        std::sort(links.begin(), links.end());
        return links;
    }

    // The recorded calls once they are what is expected, or after a while what they are then:
    // the browser is not waited for, so it records in its own time.
    std::vector<std::string> recordedLinksOnceThere(const std::vector<std::string>& expected) const {
        desktop::waitUntil([&] { return recordedLinks() == expected; }, 10000);
        return recordedLinks();
    }

    std::optional<PluginHome> home;
    std::string root;
    std::string pluginHome;
    std::string profileFolder;
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    std::optional<LoadedLibrary> library;
    IJavaVMManager* manager = nullptr;
};

// ---- initEnvironment

struct InitEnvironmentCase {
    const char* name;
    bool configuredRuntime;  // a runtime of its own, so that all three folders differ
    bool profileVariable;    // USERPROFILE set; otherwise only HOME names the profile folder
};

const InitEnvironmentCase kInitEnvironmentCases[] = {
    {"ConfiguredRuntimeAndProfileVariable", true, true},
    {"PluginHomeServesAndHomeNamesTheProfile", false, false},
};

// Names the row in the test list.
void PrintTo(const InitEnvironmentCase& c, std::ostream* os) { *os << c.name; }

class InitEnvironmentTest : public JavaSideTest, public ::testing::WithParamInterface<InitEnvironmentCase> {};

TEST_P(InitEnvironmentTest, ReceivesRuntimeHomePluginHomeAndProfileInThatOrder) {
    const InitEnvironmentCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(prepare(HomeLayout()));
    const std::string runtimeHome = c.configuredRuntime ? canonicalPath(configureRuntime()) : pluginHome;
    const std::string userHome = root + "/user-home";
    std::optional<ScopedEnv> unsetProfile;
    std::optional<ScopedEnv> homeVariable;
    if (!c.profileVariable) {
        unsetProfile.emplace("USERPROFILE", nullptr);
        homeVariable.emplace("HOME", userHome.c_str());
    }
    const std::string expectedProfile = c.profileVariable ? profileFolder : userHome;

    Started started;
    std::vector<std::string> getters;
    std::vector<std::string> properties;
    Output output = captured([&] {
        started = start();
        if (started.env == nullptr) return;
        for (const char* getter : {"getRuntimeHome", "getPluginHome", "getUserProfile"})
            getters.push_back(javaRunTimeText(started.env, getter));
        for (const char* property : {"lumiox.runtime.home", "lumiox.plugin.home", "lumiox.user.home"})
            properties.push_back(systemProperty(started.env, property));
    });
    ASSERT_EQ(started.result, S_OK) << output.err;
    EXPECT_EQ(started.pendingException, "");
    const std::vector<std::string> expected = {runtimeHome, pluginHome, expectedProfile};
    EXPECT_EQ(getters, expected);
    EXPECT_EQ(properties, expected);
    expectNoWarnings(output);
}

INSTANTIATE_TEST_SUITE_P(Folders, InitEnvironmentTest, ::testing::ValuesIn(kInitEnvironmentCases),
                         [](const ::testing::TestParamInfo<InitEnvironmentCase>& info) { return info.param.name; });

// A second StartVM runs initEnvironment again (the profile folder changed meanwhile is taken
// up), and the output is still captured once: each line reaches the process and the console
// once.
TEST_F(JavaSideTest, SecondStartInitialisesAgainWithoutCapturingTheOutputTwice) {
    ASSERT_NO_FATAL_FAILURE(prepare(HomeLayout()));
    const std::string laterProfile = root + "/later-profile";
    Started first;
    Started second;
    std::vector<std::string> profiles;
    std::string consoleText;
    std::vector<std::string> printFailures;
    Output output = captured([&] {
        first = start();
        if (first.env == nullptr) return;
        profiles.push_back(javaRunTimeText(first.env, "getUserProfile"));
        printFailures.push_back(printOn(first.env, "out", "line before the second start"));
        ScopedEnv profile("USERPROFILE", laterProfile.c_str());
        second = start();
        if (second.env == nullptr) return;
        profiles.push_back(javaRunTimeText(second.env, "getUserProfile"));
        printFailures.push_back(printOn(second.env, "out", "line after the second start"));
        printFailures.push_back(printOn(second.env, "err", "on System.err after the second start"));
        consoleText = javaRunTimeText(second.env, "getJavaConsoleText");
    });
    ASSERT_EQ(first.result, S_OK) << output.err;
    ASSERT_EQ(second.result, S_OK) << output.err;
    EXPECT_EQ(second.pendingException, "");
    EXPECT_EQ(printFailures, std::vector<std::string>(3, ""));
    EXPECT_EQ(profiles, (std::vector<std::string>{profileFolder, laterProfile}));
    for (const char* line : {"line before the second start", "line after the second start"}) {
        EXPECT_EQ(occurrences(output.out, line), 1u) << line << "\n" << output.out;
        EXPECT_EQ(occurrences(consoleText, line), 1u) << line << "\n" << consoleText;
    }
    EXPECT_EQ(occurrences(output.err, "on System.err after the second start"), 1u) << output.err;
    EXPECT_EQ(occurrences(consoleText, "on System.err after the second start\n"), 1u) << consoleText;
    expectNoWarnings(output);
}

// The VM's own library log names each file that System.load handed it. The library in the home
// is a copy, so the file the library names as its own is that copy and nothing else: not the
// build's file, not the host program.
TEST_F(JavaSideTest, SystemLoadReceivesTheLibrarysOwnFile) {
    HomeLayout layout;
    layout.copyLibrary = true;
    ASSERT_NO_FATAL_FAILURE(prepare(layout));
    const std::string log = root + "/library.log";
    const std::string options = std::string(kCheckedOptions) + " " + kHeadless + " -Xlog:library=info:file=" + log;
    setVariable("_LMX_VM_OPTIONS", options.c_str());
    Started started;
    Output output = captured([&] { started = start(); });
    const std::string loaded = readFile(log);
    ASSERT_EQ(started.result, S_OK) << output.err;
    const std::string ownFile = pluginHome + "/bin/liblmxcore.so";
    EXPECT_NE(loaded.find("Loaded library " + ownFile + ","), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find(canonicalPath(LMX_LIBRARY_FILE)), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find(canonicalPath("/proc/self/exe")), std::string::npos) << loaded;
    expectNoWarnings(output);
}

// ---- The native methods

struct LinkCase {
    const char* name;
    const char* address;
    int button;
    bool reaches;  // the browser is started with exactly this address
};

const LinkCase kLinkCases[] = {
    {"a web address", "https://www.example.org/lumiox", kPrimaryButton, true},
    {"the same address from another thread at once", "https://www.example.org/lumiox", kPrimaryButton, true},
    {"plain http with a query", "http://www.example.org/a?b=1&c=%20d#top", kPrimaryButton, true},
    {"blanks and shell characters stay one argument", "https://www.example.org/a b;$(id) `x` | y", kPrimaryButton,
     true},
    {"characters beyond ASCII arrive as their UTF-8 bytes", "https://www.example.org/gr\xC3\xBC\xC3\x9F" "e",
     kPrimaryButton, true},
    {"a null address", nullptr, kPrimaryButton, false},
    {"a file address", "file:///etc/passwd", kPrimaryButton, false},
    {"an address that reads as an option", "-https://www.example.org/", kPrimaryButton, false},
    {"an option", "--help", kPrimaryButton, false},
    {"no scheme", "www.example.org", kPrimaryButton, false},
    {"a script address", "javascript:alert(1)", kPrimaryButton, false},
    {"the secondary button opens nothing", "https://www.example.org/secondary", kSecondaryButton, false},
};

// Every link label is clicked on a Java thread of its own, all at once; each click returns
// once the browser program has started.
TEST_F(JavaSideTest, LinksClickedOnJavaThreadsReachTheBrowserUnchanged) {
    HomeLayout layout;
    layout.probeClasses = true;
    ASSERT_NO_FATAL_FAILURE(prepare(layout));
    std::vector<const char*> addresses;
    std::vector<int> buttons;
    std::vector<std::string> expected;
    for (const LinkCase& c : kLinkCases) {
        addresses.push_back(c.address);
        buttons.push_back(c.button);
        if (c.reaches) expected.push_back(std::string("1\n") + c.address);
    }
    const char kOpened[] = "https://www.example.org/lumiox/opened";
    expected.push_back(std::string("1\n") + kOpened);
    std::sort(expected.begin(), expected.end());

    Started started;
    JavaResult clicks;
    JavaResult opened;
    JavaResult openedNull;
    Output output = captured([&] {
        started = start();
        if (started.env == nullptr) return;
        clicks = callStatic(started.env, kProbe, "clickLinks", "([Ljava/lang/String;[I)Ljava/lang/String;",
                            {addresses, buttons});
        opened = callStatic(started.env, kProbe, "openLink", "(Ljava/lang/String;)Ljava/lang/String;", {kOpened});
        openedNull = callStatic(started.env, kProbe, "openLink", "(Ljava/lang/String;)Ljava/lang/String;",
                                {static_cast<const char*>(nullptr)});
    });
    ASSERT_EQ(started.result, S_OK) << output.err;
    for (const JavaResult* call : {&clicks, &opened, &openedNull}) {
        EXPECT_EQ(call->exception, "");
        EXPECT_EQ(call->value, "") << "on a Java thread";
    }
    // Compared whole: each address that reaches the browser once per click, as its one
    // argument, and nothing else.
    EXPECT_EQ(recordedLinksOnceThere(expected), expected);
    expectNoWarnings(output);
}

// A Java side that lacks the classes declaring the native methods still starts, and leaves no
// Java exception behind; what it has is registered.
struct NativesCase {
    const char* name;
    JavaSide javaSide;
    const char* dumpVexilData;  // what the probe answers, or the start of the error it reports
    bool linkOpens;
};

const NativesCase kNativesCases[] = {
    // A modern VM has no profiler interface of either version.
    {"Complete", JavaSide::Complete, "false", true},
    {"WithoutVexilUtil", JavaSide::WithoutVexilUtil, "java.lang.NoClassDefFoundError: orvane/plugin/WVexilUtil", true},
    {"WithoutNativesClasses", JavaSide::WithoutNativesClasses,
     "java.lang.NoClassDefFoundError: orvane/plugin/WVexilUtil", false},
};

void PrintTo(const NativesCase& c, std::ostream* os) { *os << c.name; }

class NativesClassesTest : public JavaSideTest, public ::testing::WithParamInterface<NativesCase> {};

TEST_P(NativesClassesTest, StartsAndRegistersWhatTheJavaSideHas) {
    const NativesCase& c = GetParam();
    HomeLayout layout;
    layout.javaSide = c.javaSide;
    layout.probeClasses = true;
    ASSERT_NO_FATAL_FAILURE(prepare(layout));
    const char kAddress[] = "https://www.example.org/lumiox/natives";
    Started started;
    std::string pluginHomeProperty;
    JavaResult dumped;
    JavaResult opened;
    Output output = captured([&] {
        started = start();
        if (started.env == nullptr) return;
        pluginHomeProperty = systemProperty(started.env, "lumiox.plugin.home");
        dumped = callStatic(started.env, kProbe, "dumpVexilData", kStringResult);
        opened = callStatic(started.env, kProbe, "openLink", "(Ljava/lang/String;)Ljava/lang/String;", {kAddress});
    });
    ASSERT_EQ(started.result, S_OK) << output.err;
    EXPECT_EQ(started.pendingException, "");
    EXPECT_EQ(output.err.find("Fatal Error"), std::string::npos) << output.err;
    EXPECT_EQ(pluginHomeProperty, pluginHome) << "initEnvironment ran";
    EXPECT_EQ(dumped.exception, "");
    EXPECT_EQ(dumped.value.rfind(c.dumpVexilData, 0), 0u) << dumped.value;
    EXPECT_EQ(opened.exception, "");
    if (c.linkOpens) {
        EXPECT_EQ(opened.value, "");
        const std::vector<std::string> expected{std::string("1\n") + kAddress};
        EXPECT_EQ(recordedLinksOnceThere(expected), expected);
    } else {
        EXPECT_EQ(opened.value.rfind("java.lang.NoClassDefFoundError: com/orvane/deploy/util/LinkMouseListener", 0), 0u)
            << opened.value;
        EXPECT_EQ(recordedLinks(), std::vector<std::string>{});
    }
    expectNoWarnings(output);
}

INSTANTIATE_TEST_SUITE_P(JavaSides, NativesClassesTest, ::testing::ValuesIn(kNativesCases),
                         [](const ::testing::TestParamInfo<NativesCase>& info) { return info.param.name; });

// ---- The start-up class missing

TEST_F(JavaSideTest, WithoutPluginJarTheStartFailsNamingThePluginHome) {
    HomeLayout layout;
    layout.javaSide = JavaSide::WithoutPluginJar;
    ASSERT_NO_FATAL_FAILURE(prepare(layout));
    Started started;
    HRESULT running = E_FAIL;
    Output output = captured([&] {
        started = start();
        running = manager->IsVMRunning();
    });
    EXPECT_EQ(started.result, E_FAIL);
    EXPECT_EQ(running, S_OK) << "the VM stays running";
    EXPECT_NE(output.err.find("[Lumiox(TM) Fatal Error]\n\t\tCannot load class orvane/plugin/JavaRunTime.\n"),
              std::string::npos)
        << output.err;
    EXPECT_NE(output.err.find("\tThe Bridge was installed at <" + pluginHome + "> but the class is not there\n"),
              std::string::npos)
        << output.err;
    expectNoWarnings(output);
}

typedef jint(JNICALL* CreateJavaVMFunction)(JavaVM**, void**, void*);

// "JavaHome" cannot be read, so only a VM already in the process can serve: the library joins
// the VM the test created (with no plug-in jars), through the runtime that the deployment
// properties name, and cannot name a plug-in home in its message.
TEST_F(JavaSideTest, JoinedVmWithoutPluginHomeShowsTheSupportJarMessage) {
    HomeLayout layout;
    layout.registerHome = false;
    ASSERT_NO_FATAL_FAILURE(prepare(layout, kHeadless, ""));
    configureRuntime();
    void* jvm = dlopen(jdkVmLibrary().c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(jvm, nullptr) << dlerror();
    auto create = reinterpret_cast<CreateJavaVMFunction>(dlsym(jvm, "JNI_CreateJavaVM"));
    ASSERT_NE(create, nullptr);
    JavaVMOption options[] = {{const_cast<char*>("-Xcheck:jni"), nullptr},
                              {const_cast<char*>("-Djava.awt.headless=true"), nullptr}};
    JavaVMInitArgs arguments{JNI_VERSION_1_8, 2, options, JNI_FALSE};
    jint created = JNI_ERR;
    Started started;
    Output output = captured([&] {
        JavaVM* ours = nullptr;
        JNIEnv* ourEnv = nullptr;
        created = create(&ours, reinterpret_cast<void**>(&ourEnv), &arguments);
        if (created == JNI_OK) started = start();
    });
    ASSERT_EQ(created, JNI_OK);
    EXPECT_EQ(started.result, E_FAIL);
    EXPECT_NE(output.err.find("[Lumiox(TM) Fatal Error]\n\t\tCannot load class orvane/plugin/JavaRunTime.\n"),
              std::string::npos)
        << output.err;
    EXPECT_NE(output.err.find("\tThe Lumiox was installed at <> but the support jar file is not there\n"),
              std::string::npos)
        << output.err;
    expectNoWarnings(output);
}

// ---- The Java console and the About dialog

TEST_F(JavaSideTest, ConsoleWithoutDisplayKeepsItsStateAndTheOutput) {
    ASSERT_NO_FATAL_FAILURE(prepare(HomeLayout()));
    Started started;
    std::vector<std::string> visible;
    std::vector<std::string> failures;
    std::string text;
    std::string textAfterClear;
    // "ü" written byte by byte: the console must join its two bytes into one character.
    const std::string kSplit = "split \xC3\xBC";
    const std::string kOut = "printed on System.out: gr\xC3\xBC\xC3\x9F" "e";
    const std::string kErr = "printed on System.err";
    Output output = captured([&] {
        started = start();
        if (started.env == nullptr) return;
        JNIEnv* env = started.env;
        for (bool show : {true, false, true}) {
            failures.push_back(callStatic(env, kJavaRunTime, "showJavaConsole", "(Z)V", {show}).exception);
            visible.push_back(callStatic(env, kJavaRunTime, "isJavaConsoleVisible", "()Z").value);
        }
        failures.push_back(printOn(env, "out", kOut));
        failures.push_back(printOn(env, "err", kErr));
        failures.push_back(printOn(env, "out", kSplit, true));
        text = javaRunTimeText(env, "getJavaConsoleText");
        failures.push_back(callStatic(env, kJavaRunTime, "clearJavaConsole", "()V").exception);
        textAfterClear = javaRunTimeText(env, "getJavaConsoleText");
    });
    ASSERT_EQ(started.result, S_OK) << output.err;
    EXPECT_EQ(failures, std::vector<std::string>(7, ""));
    EXPECT_EQ(visible, (std::vector<std::string>{"true", "false", "true"}));
    EXPECT_NE(text.find(kOut + "\n" + kErr + "\n" + kSplit + "\n"), std::string::npos) << text;
    EXPECT_EQ(textAfterClear, "");
    // The process's own output gets every byte as before.
    EXPECT_NE(output.out.find(kOut + "\n" + kSplit + "\n"), std::string::npos) << output.out;
    EXPECT_NE(output.err.find(kErr + "\n"), std::string::npos) << output.err;
    expectNoWarnings(output);
}

TEST_F(JavaSideTest, AboutDialogWithoutDisplayPrintsItsText) {
    ASSERT_NO_FATAL_FAILURE(prepare(HomeLayout()));
    Started started;
    JavaResult shown;
    std::string javaVersion;
    std::string javaVendor;
    Output output = captured([&] {
        started = start();
        if (started.env == nullptr) return;
        shown = callStatic(started.env, kUIFactory, "showAboutJavaDialog", "()V");
        javaVersion = systemProperty(started.env, "java.version");
        javaVendor = systemProperty(started.env, "java.vendor");
    });
    ASSERT_EQ(started.result, S_OK) << output.err;
    EXPECT_EQ(shown.exception, "");
    ASSERT_FALSE(javaVersion.empty());
    for (const std::string& line :
         {std::string("Lumiox version 1.6.0_04\n"), "Java version " + javaVersion + " from " + javaVendor + "\n",
          "Runtime home: " + pluginHome + "\n", "Plug-in home: " + pluginHome + "\n"})
        EXPECT_NE(output.out.find(line), std::string::npos) << line << "\n" << output.out;
    expectNoWarnings(output);
}

// An X server of the test's own (Xvfb), ended when the test process ends.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        pid_t child = fork();
        if (child == 0) {
            // SIGTERM, not SIGKILL, when the test process ends: the server then removes its lock file.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (child < 0) {
            close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }

    // Empty when no server could be started.
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// With a display, the console is a real window that follows the visible state and shows the
// output, and the About dialog is a window of its own; neither call waits for the user.
TEST_F(JavaSideTest, ConsoleAndAboutDialogAreWindowsOnADisplay) {
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to give the VM a display";
    HomeLayout layout;
    layout.probeClasses = true;
    ASSERT_NO_FATAL_FAILURE(prepare(layout, ""));
    setVariable("DISPLAY", display.name().c_str());
    Started started;
    std::vector<std::string> answers;
    const std::string kBefore = "printed before the console was shown";
    const std::string kAfter = "printed while the console is shown";
    Output output = captured([&] {
        started = start();
        if (started.env == nullptr) return;
        JNIEnv* env = started.env;
        auto answer = [&](const JavaResult& result) { answers.push_back(result.exception + result.value); };
        auto probe = [&](const char* method, const char* title) {
            answer(callStatic(env, kProbe, method, "(Ljava/lang/String;)Ljava/lang/String;", {title}));
        };
        answer(callStatic(env, kProbe, "isHeadless", "()Z"));
        printOn(env, "out", kBefore);
        answer(callStatic(env, kJavaRunTime, "showJavaConsole", "(Z)V", {true}));
        answer(callStatic(env, kJavaRunTime, "isJavaConsoleVisible", "()Z"));
        probe("windowState", "Java Console");
        printOn(env, "out", kAfter);
        probe("windowText", "Java Console");
        answer(callStatic(env, kJavaRunTime, "showJavaConsole", "(Z)V", {false}));
        answer(callStatic(env, kJavaRunTime, "isJavaConsoleVisible", "()Z"));
        probe("windowState", "Java Console");
        answer(callStatic(env, kUIFactory, "showAboutJavaDialog", "()V"));
        probe("windowState", "About Java");
        probe("windowText", "About Java");
    });
    ASSERT_EQ(started.result, S_OK) << output.err;
    ASSERT_EQ(answers.size(), 11u);
    EXPECT_EQ(answers[0], "false") << "the VM sees the display";
    EXPECT_EQ(answers[1], "");
    EXPECT_EQ(answers[2], "true");
    EXPECT_EQ(answers[3], "shown");
    EXPECT_NE(answers[4].find(kBefore + "\n" + kAfter + "\n"), std::string::npos) << answers[4];
    EXPECT_EQ(answers[5], "");
    EXPECT_EQ(answers[6], "false");
    EXPECT_EQ(answers[7], "hidden");
    EXPECT_EQ(answers[8], "");
    EXPECT_EQ(answers[9], "shown");
    EXPECT_NE(answers[10].find("Lumiox version 1.6.0_04\n"), std::string::npos) << answers[10];
    EXPECT_NE(answers[10].find("Plug-in home: " + pluginHome), std::string::npos) << answers[10];
    expectNoWarnings(output);
}

}  // namespace
}  // namespace lmx::testing
