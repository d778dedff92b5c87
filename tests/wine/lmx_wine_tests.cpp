// The real lmxcore.dll under Wine, loaded with LoadLibraryA and driven through its exports the
// way a host drives it, against the stand-in VM library. A process loads the library once and
// a successful start is final, so every scenario runs in a process of its own: CMake adds one
// CTest test per scenario, each naming its scenario with --gtest_filter.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "message_box_watcher.h"
#include "standin_jvm/standin_control.h"
#include "wine_support.h"

namespace lmx::wine {
namespace {

constexpr char kFatalTitle[] = "Lumiox(TM) Fatal Error";
constexpr char kCannotBeLoaded[] = "The Java Runtime Environment cannot be loaded";
constexpr char kCannotBeLoadedFrom[] = "The Java Runtime Environment cannot be loaded from <";
constexpr char kSeveralVms[] = "Several Java Virtual Machines running in the same process caused an error";
constexpr char kAttachFailed[] = "Attachment to a running Virtual Machine failed";

constexpr char kVmOptionsVariable[] = "_LMX_VM_OPTIONS";
constexpr char kUserProfileVariable[] = "USER_LMX_PROFILE";
// Below the user's folder (LocalLow, or the folder USER_LMX_PROFILE names).
constexpr char kDeploymentFile[] = "\\Orvane\\Java\\Deployment\\deployment.properties";
// Below the Windows directory.
constexpr char kTrustedFolder[] = "\\Orvane\\Java\\Deployment\\Lib\\Trusted";

typedef jint(JNICALL* CreateJavaVMFunction)(JavaVM**, void**, void*);

std::string standinHome(const char* variant) { return windowsPath(LMX_STANDIN_DIR) + "\\" + variant; }

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

size_t countStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
}

// The deployment properties file the library looks for when USER_LMX_PROFILE is unset: below
// the LocalLow folder, as Wine's shell knows it (empty when it knows none).
std::string localLowDeploymentFile() {
    const std::string localLow = knownFolder(FOLDERID_LocalAppDataLow);
    return localLow.empty() ? localLow : localLow + kDeploymentFile;
}

std::string trustedFolder() { return windowsDirectory() + kTrustedFolder; }
std::string jssFolder() { return executableFolder() + "\\jss"; }

// A deployment properties file as the plug-in's Java side stores it: a comment and a date line
// first, CR LF line ends, and "=" and ":" in values escaped with a backslash.
std::string deploymentProperties(const std::string& args) {
    std::string escaped;
    for (char c : args) {
        if (c == '=' || c == ':') escaped += '\\';
        escaped += c;
    }
    return "#deployment.properties\r\n"
           "#Tue Dec 22 18:24:15 GMT 2026\r\n"
           "deployment.lumx.jre.1.6.0_04.osarch=x86\r\n"
           "deployment.lumx.jre.1.6.0_04.osname=Windows\r\n"
           "deployment.lumx.jre.1.6.0_04.args=" +
           escaped + "\r\n";
}

// The heap limit for this machine, from the same memory figures the library reads.
int expectedHeapMiB() {
    MEMORYSTATUS status;
    ZeroMemory(&status, sizeof status);
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    const uint32_t physical = static_cast<uint32_t>(status.dwTotalPhys) / 1048576;
    const uint32_t virtualSpace = static_cast<uint32_t>(status.dwAvailVirtual) / 1048576;
    return physical < virtualSpace && physical > 32 && (physical > 64 || virtualSpace >= 128) ? 96 : 64;
}

// The whole option list of a start whose plug-in home and runtime home are both `home` (its
// short form), with no JDK: the library's own options, then `extra` (user profile, extension
// folders, the user's options) as given, then the summary of all of them.
std::vector<std::string> expectedOptions(const std::string& home, const std::vector<std::string>& extra) {
    const std::string heap = std::to_string(expectedHeapMiB()) + "m";
    std::vector<std::string> options = {
        "-Djava.class.path=" + home + "\\classes",
        "-Xbootclasspath/a:" + home + "\\lib\\deploy.jar;" + home + "\\lib\\plugin.jar",
        "-Xmx" + heap,
        "-Dlumiox.maxHeapSize=" + heap,
        "-Xverify:remote",
        "-Dlumiox.version=1.6.0_04",
        "-Dlumiox.nodotversion=160_04",
        "-Dbrowser=orvane.plugin",
        "-DtrustProxy=true",
        "-Dapplication.home=" + home,
    };
    options.insert(options.end(), extra.begin(), extra.end());
    std::string summary = "-Dlumiox.vm.options=";
    for (const std::string& option : options) summary += option + " ";
    options.push_back(summary);
    return options;
}

// The options of the record's VM creation, without their "option " prefix.
std::vector<std::string> recordedOptions(const std::vector<std::string>& lines) {
    const std::string prefix = "option ";
    std::vector<std::string> options;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) options.push_back(line.substr(prefix.size()));
    return options;
}

// The record lines of the natives' registration, as every start that made or joined a VM gives
// them.
std::vector<std::string> registrationLines() {
    return {"findClass orvane/plugin/WVexilUtil", "registerNatives orvane/plugin/WVexilUtil dumpVexilData ()Z",
            "findClass com/orvane/deploy/util/LinkMouseListener",
            "registerNatives com/orvane/deploy/util/LinkMouseListener launchLink (Ljava/lang/String;)V"};
}

// The record lines of the Java side's set-up after every successful start: the launcher's
// attach, initEnvironment with the runtime home, the plug-in home and the user's profile
// folder, then System.load of the library's own file.
std::vector<std::string> javaSetUpLines(const std::string& runtimeHome, const std::string& pluginHome,
                                        HMODULE library) {
    char profile[MAX_PATH] = "";
    if (GetEnvironmentVariableA("USERPROFILE", profile, sizeof profile) == 0) GetWindowsDirectoryA(profile, MAX_PATH);
    char libraryFile[MAX_PATH] = "";
    GetModuleFileNameA(library, libraryFile, sizeof libraryFile);
    return {"attach", "findClass orvane/plugin/JavaRunTime",
            "call orvane/plugin/JavaRunTime.initEnvironment(" + runtimeHome + ", " + pluginHome + ", " + profile + ")",
            "findClass java/lang/System", "call java/lang/System.load(" + std::string(libraryFile) + ")"};
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

std::string loadedVmLibraryFile() {
    HMODULE jvm = GetModuleHandleA("jvm.dll");
    char path[MAX_PATH];
    DWORD length = jvm == nullptr ? 0 : GetModuleFileNameA(jvm, path, sizeof path);
    return std::string(path, length);
}

// The base of every scenario: the library loaded, the stand-in's record file in a scratch
// folder, its failure switches off. A second scenario in the same process would meet the
// library (and the stand-in's VM) as the first one left them, so it is refused.
class WineScenario : public ::testing::Test {
protected:
    void SetUp() override {
        static bool scenarioRan = false;
        ASSERT_FALSE(scenarioRan) << "each scenario needs a process of its own: choose one with --gtest_filter";
        scenarioRan = true;

        ASSERT_FALSE(temp.path().empty());
        recordFile = temp.path() + "\\record.txt";
        SetEnvironmentVariableA(standin::kRecordVariable, recordFile.c_str());
        SetEnvironmentVariableA(standin::kFailVariable, nullptr);
        // The user's settings from the caller's environment would change the option list.
        SetEnvironmentVariableA(kVmOptionsVariable, nullptr);
        SetEnvironmentVariableA(kUserProfileVariable, nullptr);
        ASSERT_NE(core.module(), nullptr) << "LoadLibraryA(" << windowsPath(LMX_LIBRARY_FILE)
                                          << ") failed with error " << core.loadError();
    }

    std::vector<std::string> record() const { return standin::readRecord(recordFile); }

    // StartVM with a watcher that closes whatever box it shows, so that no box can hang the
    // test; answers StartVM's result and leaves the boxes in `shown`.
    HRESULT startWatched(IJavaVMManager* manager, std::vector<ShownBox>& shown) {
        MessageBoxWatcher watcher;
        EXPECT_TRUE(watcher.started());
        HRESULT result = manager->StartVM();
        watcher.stop();
        EXPECT_FALSE(watcher.timedOut()) << "StartVM returned, yet no box was seen within the watch";
        shown = watcher.boxes();
        return result;
    }

    // StartVM that must succeed without any box.
    void expectCleanStart(IJavaVMManager* manager) {
        std::vector<ShownBox> shown;
        EXPECT_EQ(startWatched(manager, shown), S_OK);
        for (const ShownBox& box : shown) ADD_FAILURE() << "box shown: [" << box.title << "] " << box.text;
    }

    TempFolder temp;
    std::string recordFile;
    CoreLibrary core;
};

// --- exports and class objects ----------------------------------------------------------------

class WineModule : public WineScenario {};

TEST_F(WineModule, ExportsAndClassObjects) {
    // Hosts find the four exports by their plain names; the decorated ones stay inside.
    const struct {
        const char* name;
        bool exported;
    } exports[] = {
        {"DllGetClassObject", true},     {"DllCanUnloadNow", true},      {"DllRegisterServer", true},
        {"DllUnregisterServer", true},   {"DllGetClassObject@12", false}, {"DllCanUnloadNow@0", false},
        {"DllRegisterServer@0", false}, {"DllUnregisterServer@0", false},
    };
    for (const auto& e : exports)
        EXPECT_EQ(GetProcAddress(core.module(), e.name) != nullptr, e.exported) << e.name;
    ASSERT_TRUE(core.complete());

    // Registration answers S_OK and leaves the registry alone: no product key, no class key.
    const std::string classKey = "CLSID\\" + guidText(kCLSID_JavaVMManager);
    const std::vector<std::string> vendorTree = registryTree(HKEY_LOCAL_MACHINE, kVendorKey);
    const bool classKeyExisted = registryKeyExists(HKEY_CLASSES_ROOT, classKey);
    for (PlainExportFunction registration : {core.registerServer, core.unregisterServer}) {
        EXPECT_EQ(registration(), S_OK);
        EXPECT_EQ(registryTree(HKEY_LOCAL_MACHINE, kVendorKey), vendorTree);
        EXPECT_EQ(registryKeyExists(HKEY_CLASSES_ROOT, classKey), classKeyExisted) << classKey;
    }

    // DllGetClassObject.
    char sentinel;
    EXPECT_EQ(core.getClassObject(kCLSID_JavaVMManager, kIID_IClassFactory, nullptr), E_POINTER);
    void* out = &sentinel;
    EXPECT_EQ(core.getClassObject(kIID_IJavaVMManager, kIID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    out = &sentinel;
    EXPECT_EQ(core.getClassObject(kCLSID_JavaVMManager, kIID_IJavaVMManager, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    void* unknown = nullptr;
    void* factoryOut = nullptr;
    ASSERT_EQ(core.getClassObject(kCLSID_JavaVMManager, kIID_IUnknown, &unknown), S_OK);
    ASSERT_EQ(core.getClassObject(kCLSID_JavaVMManager, kIID_IClassFactory, &factoryOut), S_OK);
    EXPECT_EQ(unknown, factoryOut);
    auto* factory = static_cast<IClassFactory*>(factoryOut);

    // The one instance: every CreateInstance hands out the same object, and each reference
    // outside the class object's own keeps the library loaded.
    EXPECT_EQ(core.canUnloadNow(), S_OK);
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kIID_IJavaVMManager, &first), S_OK);
    EXPECT_EQ(core.canUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->CreateInstance(nullptr, kIID_IJavaVMManager, &second), S_OK);
    EXPECT_EQ(first, second);
    auto* manager = static_cast<IJavaVMManager*>(first);
    EXPECT_EQ(manager->AddRef(), 4u);
    EXPECT_EQ(manager->Release(), 3u) << "the class object's reference and the two handed out";
    EXPECT_EQ(core.canUnloadNow(), S_FALSE);
    manager->Release();
    EXPECT_EQ(core.canUnloadNow(), S_FALSE);
    manager->Release();
    EXPECT_EQ(core.canUnloadNow(), S_OK);

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(core.canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(core.canUnloadNow(), S_OK);

    out = &sentinel;
    EXPECT_EQ(factory->CreateInstance(static_cast<IUnknown*>(factory), kIID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(core.canUnloadNow(), S_OK);

    static_cast<IUnknown*>(unknown)->Release();
    factory->Release();
}

// --- successful starts ------------------------------------------------------------------------

class WineStart : public WineScenario {};

TEST_F(WineStart, StartsTheStandinVm) {
    const std::string home = standinHome(standin::kGoodHome);
    JavaHomeSetting javaHome(home);
    ASSERT_EQ(javaHome.result(), ERROR_SUCCESS);
    const std::string runtimeHome = shortPath(home);
    ASSERT_FALSE(runtimeHome.empty()) << home;
    const std::string oldPath = environmentValue("PATH");
    // Nothing of the user's: no deployment properties, no extension folders.
    const std::string deploymentFile = localLowDeploymentFile();
    ASSERT_FALSE(deploymentFile.empty());
    for (const std::string& stray : {deploymentFile, trustedFolder(), jssFolder()})
        ASSERT_FALSE(fileExists(stray)) << stray << " is left from an earlier run: remove it";

    IJavaVMManager* manager = core.createManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->IsVMRunning(), E_FAIL);
    EXPECT_EQ(manager->AttachThread(), nullptr);
    expectCleanStart(manager);
    EXPECT_EQ(manager->IsVMRunning(), S_OK);

    // The runtime's bin folder comes first, then PATH as it was: no current-folder entry.
    const std::string path = environmentValue("PATH");
    EXPECT_EQ(path, runtimeHome + "\\bin;" + oldPath);
    EXPECT_FALSE(path.size() >= 2 && path.compare(path.size() - 2, 2, ";.") == 0) << path;

    JNIEnv* otherEnv = nullptr;
    jint otherVersion = 0;
    HRESULT detached = E_FAIL;
    runOnNewThread([&] {
        otherEnv = manager->AttachThread();
        if (otherEnv != nullptr) otherVersion = otherEnv->GetVersion();
        detached = manager->DetachThread();
    });
    EXPECT_NE(otherEnv, nullptr);
    EXPECT_EQ(otherVersion, standin::kEnvVersion);
    EXPECT_EQ(detached, S_OK);

    // A second start makes no second VM and leaves PATH as the first start left it; it tells
    // the Java side where it lives once more.
    expectCleanStart(manager);
    EXPECT_EQ(environmentValue("PATH"), path);

    EXPECT_EQ(manager->StopVM(), S_OK);
    EXPECT_EQ(manager->StopVM(), S_OK);
    // The VM library stays mapped after the stop: the VM's threads run its code.
    EXPECT_NE(GetModuleHandleA("jvm.dll"), nullptr);

    // One VM made with the library's own options and nothing else (no output hook: no console
    // was asked for), the natives registered and the Java side set up, then the second
    // thread's attach and detach, the second start's set-up, and nothing from the stops.
    const std::vector<std::string> options = expectedOptions(runtimeHome, {});
    std::vector<std::string> expected = {"defaultArgs"};
    for (const std::string& option : options) expected.push_back("option " + option);
    for (const std::string& line : {std::string("version 0x00010002"), std::string("ignoreUnrecognized 1"),
                                    "count " + std::to_string(options.size()), std::string("create 0")})
        expected.push_back(line);
    append(expected, registrationLines());
    append(expected, javaSetUpLines(runtimeHome, runtimeHome, core.module()));
    append(expected, {"attach", "detach"});
    append(expected, javaSetUpLines(runtimeHome, runtimeHome, core.module()));
    EXPECT_EQ(record(), expected) << joined(record());

    manager->Release();
    EXPECT_EQ(core.canUnloadNow(), S_OK);
}

TEST_F(WineStart, PrefersTheClientVmLibrary) {
    // Both folders hold a jvm.dll; the server one cannot create a VM.
    const std::string home = windowsPath(LMX_WINE_BOTH_HOME);
    ASSERT_TRUE(fileExists(home + "\\bin\\client\\jvm.dll"));
    ASSERT_TRUE(fileExists(home + "\\bin\\server\\jvm.dll"));
    JavaHomeSetting javaHome(home);
    ASSERT_EQ(javaHome.result(), ERROR_SUCCESS);
    // The folder's name is long, so the runtime home the library uses is its short form.
    const std::string runtimeHome = shortPath(home);
    ASSERT_FALSE(runtimeHome.empty());
    ASSERT_NE(runtimeHome, home);

    IJavaVMManager* manager = core.createManager();
    ASSERT_NE(manager, nullptr);
    expectCleanStart(manager);
    EXPECT_EQ(manager->IsVMRunning(), S_OK);
    EXPECT_EQ(shortPath(loadedVmLibraryFile()), shortPath(home + "\\bin\\client\\jvm.dll"));
    const std::string path = environmentValue("PATH");
    EXPECT_EQ(path.compare(0, runtimeHome.size() + 5, runtimeHome + "\\bin;"), 0) << path;
    EXPECT_EQ(countStartingWith(record(), "create "), 1u) << joined(record());
    manager->Release();
}

// --- the user's VM options and extension folders -----------------------------------------------

struct OptionCase {
    const char* name;
    const char* localLowArgs;  // the args line of the file below LocalLow; null: no file there
    const char* profileArgs;   // USER_LMX_PROFILE names a folder whose file has these; null: unset
    const char* vmOptions;     // _LMX_VM_OPTIONS; null: unset
    bool trustedFolder;        // below the Windows directory
    bool jssFolder;            // beside the test program
    std::vector<std::string> userOptions;  // as the VM must receive them, last in the list
};

const OptionCase kOptionCases[] = {
    {"locallow_args", "-Dwine.args=1 -mx128m", nullptr, nullptr, false, false, {"-Dwine.args=1", "-Xmx128m"}},
    // The profile folder's file is read instead of LocalLow's, and the folder is passed on.
    {"user_profile_file", "-Dwine.args=1 -mx128m", "-Dwine.profile=a  b -ss512k -server", nullptr, false, false,
     {"-Dwine.profile=a b", "-Xss512k"}},
    // The variable hides the file's args for every builder: no class path entry from them, and
    // their -Djava.ext.dirs does not stop the library's own.
    {"vm_options_variable", "-cp=file.jar -Djava.ext.dirs=none -Dwine.args=1", nullptr, "-Dwine.variable=1 -ms16m",
     true, false, {"-Dwine.variable=1", "-Xms16m"}},
    {"trusted_folder", nullptr, nullptr, nullptr, true, false, {}},
    {"trusted_and_jss_folders", nullptr, nullptr, nullptr, true, true, {}},
};

class WineOptions : public WineScenario, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(WineOptions, PassesTheConfiguredOptions) {
    const OptionCase& c = GetParam();
    const std::string home = standinHome(standin::kGoodHome);
    JavaHomeSetting javaHome(home);
    ASSERT_EQ(javaHome.result(), ERROR_SUCCESS);
    const std::string runtimeHome = shortPath(home);
    ASSERT_FALSE(runtimeHome.empty()) << home;

    // The LocalLow folder serves on NT 6 only; elsewhere the roaming one would be read.
    OSVERSIONINFOA version;
    ZeroMemory(&version, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    ASSERT_EQ(version.dwMajorVersion, 6u) << "the prefix must report Windows Vista, 7 or 8";

    const std::string localLowFile = localLowDeploymentFile();
    ASSERT_FALSE(localLowFile.empty());
    std::unique_ptr<PlacedFile> localLowProperties;
    if (c.localLowArgs != nullptr) {
        localLowProperties = std::make_unique<PlacedFile>(localLowFile, deploymentProperties(c.localLowArgs));
        ASSERT_TRUE(localLowProperties->written()) << localLowFile << " (left from an earlier run?)";
    } else {
        ASSERT_FALSE(fileExists(localLowFile)) << localLowFile << " is left from an earlier run: remove it";
    }

    std::vector<std::string> extra;
    std::unique_ptr<PlacedFile> profileProperties;
    std::unique_ptr<EnvironmentSetting> profileVariable;
    if (c.profileArgs != nullptr) {
        const std::string profile = temp.makeFolder("user profile");
        profileProperties =
            std::make_unique<PlacedFile>(profile + kDeploymentFile, deploymentProperties(c.profileArgs));
        ASSERT_TRUE(profileProperties->written());
        profileVariable = std::make_unique<EnvironmentSetting>(kUserProfileVariable, profile.c_str());
        extra.push_back("-Dlumiox.user.profile=" + profile);
    }
    std::unique_ptr<EnvironmentSetting> vmOptions;
    if (c.vmOptions != nullptr) vmOptions = std::make_unique<EnvironmentSetting>(kVmOptionsVariable, c.vmOptions);

    std::unique_ptr<FolderChain> trusted;
    std::unique_ptr<FolderChain> jss;
    std::string extDirs = "-Djava.ext.dirs=" + runtimeHome + "\\lib\\ext";
    for (auto [wanted, folder, made] : {std::make_tuple(c.trustedFolder, trustedFolder(), &trusted),
                                        std::make_tuple(c.jssFolder, jssFolder(), &jss)}) {
        ASSERT_FALSE(fileExists(folder)) << folder << " is left from an earlier run: remove it";
        if (!wanted) continue;
        *made = std::make_unique<FolderChain>(folder);
        ASSERT_TRUE((*made)->made()) << folder;
        extDirs += ";" + folder;
    }
    if (c.trustedFolder || c.jssFolder) extra.push_back(extDirs);
    extra.insert(extra.end(), c.userOptions.begin(), c.userOptions.end());

    IJavaVMManager* manager = core.createManager();
    ASSERT_NE(manager, nullptr);
    expectCleanStart(manager);
    EXPECT_EQ(manager->IsVMRunning(), S_OK);
    EXPECT_EQ(recordedOptions(record()), expectedOptions(runtimeHome, extra)) << joined(record());
    manager->Release();
}

INSTANTIATE_TEST_SUITE_P(Options, WineOptions, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// --- joining the VM the process made itself ---------------------------------------------------

class WineJoin : public WineScenario {};

TEST_F(WineJoin, JoinsTheVmTheProcessCreated) {
    const std::string home = standinHome(standin::kGoodHome);
    JavaHomeSetting javaHome(home);
    ASSERT_EQ(javaHome.result(), ERROR_SUCCESS);

    HMODULE jvm = LoadLibraryA((home + "\\" + standin::kServerLibrary).c_str());
    ASSERT_NE(jvm, nullptr) << GetLastError();
    auto create = reinterpret_cast<CreateJavaVMFunction>(reinterpret_cast<void*>(GetProcAddress(jvm, "JNI_CreateJavaVM")));
    ASSERT_NE(create, nullptr);
    JavaVMOption option{const_cast<char*>("-Dcreated.by=test"), nullptr};
    JavaVMInitArgs arguments{JNI_VERSION_1_8, 1, &option, JNI_FALSE};
    JavaVM* ours = nullptr;
    JNIEnv* ourEnv = nullptr;
    ASSERT_EQ(create(&ours, reinterpret_cast<void**>(&ourEnv), &arguments), JNI_OK);

    IJavaVMManager* manager = core.createManager();
    ASSERT_NE(manager, nullptr);
    expectCleanStart(manager);
    EXPECT_EQ(manager->IsVMRunning(), S_OK);

    JNIEnv* otherEnv = nullptr;
    runOnNewThread([&] {
        otherEnv = manager->AttachThread();
        manager->DetachThread();
    });
    EXPECT_NE(otherEnv, nullptr);

    // Stopping a joined VM detaches the calling thread and leaves the library to its owner.
    EXPECT_EQ(manager->StopVM(), S_OK);
    EXPECT_EQ(GetModuleHandleA("jvm.dll"), jvm);

    // Only the test's own create: the library asked for the VM, attached to it, registered its
    // natives and set the Java side up.
    std::vector<std::string> expected = {
        "option -Dcreated.by=test", "version 0x00010008", "ignoreUnrecognized 0", "count 1", "create 0",
        "getCreated 1",             "attach",
    };
    append(expected, registrationLines());
    const std::string runtimeHome = shortPath(home);
    append(expected, javaSetUpLines(runtimeHome, runtimeHome, core.module()));
    append(expected, {"attach", "detach", "detach"});
    EXPECT_EQ(record(), expected) << joined(record());

    // The stand-in stays loaded, as in a host that made its own VM: the library still holds
    // that VM and detaches from it once more when it is unloaded at the end.
    manager->Release();
}

// --- failures: one fatal-error box each -------------------------------------------------------

enum class Home { WithoutVmLibrary, NoCreate, Good, TooLong };
enum class Join { No, LoadOnly, LoadAndCreate };
enum class Expected { CannotBeLoadedFromServerPath, CannotBeLoaded, SeveralVms, AttachFailed, StartupClassMissing };

struct FailureCase {
    const char* name;
    Home home;
    Join join;
    const char* failSwitch;
    Expected message;
};

const FailureCase kFailureCases[] = {
    {"missing_vm_library", Home::WithoutVmLibrary, Join::No, "", Expected::CannotBeLoadedFromServerPath},
    {"no_create_export", Home::NoCreate, Join::No, "", Expected::CannotBeLoaded},
    {"create_fails", Home::Good, Join::No, standin::kFailCreate, Expected::CannotBeLoaded},
    {"join_without_vm", Home::Good, Join::LoadOnly, "", Expected::SeveralVms},
    {"join_attach_refused", Home::Good, Join::LoadAndCreate, standin::kFailAttach, Expected::SeveralVms},
    {"join_list_fails", Home::Good, Join::LoadOnly, standin::kFailCreated, Expected::AttachFailed},
    {"home_too_long", Home::TooLong, Join::No, "", Expected::CannotBeLoadedFromServerPath},
    // The VM runs, but the plug-in's Java side is not there.
    {"java_side_missing", Home::Good, Join::No, standin::kFailJavaSide, Expected::StartupClassMissing},
};

class WineFailure : public WineScenario, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WineFailure, ShowsOneFatalErrorBox) {
    const FailureCase& c = GetParam();
    std::string javaHome;
    // The runtime home as the library sees it: the short form of JavaHome, or nothing when
    // the value is refused.
    std::string runtimeHome;
    switch (c.home) {
        case Home::WithoutVmLibrary:
            javaHome = temp.makeFolder("Lumiox runtime without a VM");
            runtimeHome = shortPath(javaHome);
            ASSERT_FALSE(runtimeHome.empty());
            ASSERT_NE(runtimeHome, javaHome) << "the message must show the short form, which is the same here";
            break;
        case Home::NoCreate:
            javaHome = standinHome(standin::kNoCreateHome);
            break;
        case Home::Good:
            javaHome = standinHome(standin::kGoodHome);
            break;
        case Home::TooLong:
            // 260 characters: with its terminator the value does not fit the library's buffer.
            javaHome = "C:\\" + std::string(257, 'x');
            break;
    }
    JavaHomeSetting setting(javaHome);
    ASSERT_EQ(setting.result(), ERROR_SUCCESS);

    HMODULE jvm = nullptr;
    if (c.join != Join::No) {
        jvm = LoadLibraryA((javaHome + "\\" + standin::kServerLibrary).c_str());
        ASSERT_NE(jvm, nullptr) << GetLastError();
    }
    if (c.join == Join::LoadAndCreate) {
        auto create =
            reinterpret_cast<CreateJavaVMFunction>(reinterpret_cast<void*>(GetProcAddress(jvm, "JNI_CreateJavaVM")));
        ASSERT_NE(create, nullptr);
        JavaVMInitArgs arguments{JNI_VERSION_1_2, 0, nullptr, JNI_TRUE};
        JavaVM* vm = nullptr;
        JNIEnv* env = nullptr;
        ASSERT_EQ(create(&vm, reinterpret_cast<void**>(&env), &arguments), JNI_OK);
    }
    if (*c.failSwitch != '\0') SetEnvironmentVariableA(standin::kFailVariable, c.failSwitch);

    std::string expected;
    switch (c.message) {
        case Expected::CannotBeLoadedFromServerPath:
            expected = kCannotBeLoadedFrom + runtimeHome + "\\bin\\server\\jvm.dll>";
            break;
        case Expected::CannotBeLoaded:
            expected = kCannotBeLoaded;
            break;
        case Expected::SeveralVms:
            expected = kSeveralVms;
            break;
        case Expected::AttachFailed:
            expected = kAttachFailed;
            break;
        case Expected::StartupClassMissing:
            expected = "\t\tCannot load class orvane/plugin/JavaRunTime.\n\n\tThe Bridge was installed at <" +
                       shortPath(javaHome) +
                       "> but the class is not there\n"
                       "\t\tModify the registry key to reflect the new bridge location\n"
                       "The key is HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\n"
                       "\t\tor change your CLASSPATH to include the new directory\n\n"
                       "\t\tPlease consult the documentation for more information";
            break;
    }

    IJavaVMManager* manager = core.createManager();
    ASSERT_NE(manager, nullptr);
    std::vector<ShownBox> shown;
    EXPECT_EQ(startWatched(manager, shown), E_FAIL);
    ASSERT_EQ(shown.size(), 1u);
    const ShownBox& box = shown.front();
    EXPECT_EQ(box.text, expected);
    EXPECT_EQ(box.title, kFatalTitle);
    EXPECT_FALSE(box.hasOwner);
    if (box.textControlId != 0xFFFF)
        std::printf("note: the box's text was in static control 0x%X, not 0xFFFF\n", box.textControlId);

    // A start that failed only in the Java side's set-up leaves its VM running.
    const bool vmRuns = c.message == Expected::StartupClassMissing;
    EXPECT_EQ(manager->IsVMRunning(), vmRuns ? S_OK : E_FAIL);
    JNIEnv* env = manager->AttachThread();
    EXPECT_EQ(env != nullptr, vmRuns);
    if (env != nullptr) manager->DetachThread();
    manager->Release();
    SetEnvironmentVariableA(standin::kFailVariable, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Failures, WineFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmx::wine
