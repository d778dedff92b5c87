// The real lmxcore.dll under Wine, loaded with LoadLibraryA and driven through its exports the
// way a host drives it, against the stand-in VM library. A process loads the library once and
// a successful start is final, so every scenario runs in a process of its own: CMake adds one
// CTest test per scenario, each naming its scenario with --gtest_filter.
#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "message_box_watcher.h"
#include "platform/layout.h"
#include "standin_jvm/standin_control.h"
#include "wine_support.h"

namespace lmx::wine {
namespace {

constexpr char kFatalTitle[] = "Lumiox(TM) Fatal Error";
constexpr char kCannotBeLoaded[] = "The Java Runtime Environment cannot be loaded";
constexpr char kCannotBeLoadedFrom[] = "The Java Runtime Environment cannot be loaded from <";
constexpr char kSeveralVms[] = "Several Java Virtual Machines running in the same process caused an error";
constexpr char kAttachFailed[] = "Attachment to a running Virtual Machine failed";
constexpr char kCannotBeLocated[] =
    "Lumiox 1.6.0_04 cannot be located because values in the registry key "
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04 is not found or is no longer valid.";

constexpr char kVmOptionsVariable[] = "_LMX_VM_OPTIONS";
constexpr char kUserProfileVariable[] = "USER_LMX_PROFILE";
// Below the user's folder (LocalLow, or the folder USER_LMX_PROFILE names).
constexpr char kDeploymentFile[] = "\\Orvane\\Java\\Deployment\\deployment.properties";
// Below the Windows directory.
constexpr char kTrustedFolder[] = "\\Orvane\\Java\\Deployment\\Lib\\Trusted";
// The osarch line of a properties file written for this build's width.
const std::string kOsArchLine = std::string("deployment.lumx.jre.1.6.0_04.osarch=") + platform::kBuildOsArch + "\r\n";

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
           "#Tue Dec 22 18:24:15 GMT 2026\r\n" +
           kOsArchLine +
           "deployment.lumx.jre.1.6.0_04.osname=Windows\r\n"
           "deployment.lumx.jre.1.6.0_04.args=" +
           escaped + "\r\n";
}

// A memory figure in whole MiB as a 32-bit process is told it: capped at 4 GiB - 1. A 64-bit
// process is told the whole figure, which the library caps the same way.
uint32_t cappedMiB(SIZE_T bytes) {
    const unsigned long long capped = std::min<unsigned long long>(bytes, 0xFFFFFFFFull);
    return static_cast<uint32_t>(capped / 1048576);
}

// The heap limit for this machine, from the same memory figures the library reads.
int expectedHeapMiB() {
    MEMORYSTATUS status;
    ZeroMemory(&status, sizeof status);
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    const uint32_t physical = cappedMiB(status.dwTotalPhys);
    const uint32_t virtualSpace = cappedMiB(status.dwAvailVirtual);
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

using standin::recordedOptions;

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

    // A DLL of this process's width: PE32 for i386 in the 32-bit build, PE32+ for x86-64 in the
    // 64-bit one.
    const auto* image = reinterpret_cast<const BYTE*>(core.module());
    const auto* headers =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
    const bool wide = sizeof(void*) == 8;
    EXPECT_EQ(headers->FileHeader.Machine, wide ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(headers->OptionalHeader.Magic, wide ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_NE(headers->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);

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
    // The abort hook's entry follows the list, so the VM can tell the library that it ends the
    // process.
    expected.push_back("option abort +hook");
    for (const std::string& line : {std::string("version 0x00010002"), std::string("ignoreUnrecognized 1"),
                                    "count " + std::to_string(options.size() + 1), std::string("create 0")})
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
    // The profile folder's file is held open for writing meanwhile, as the Java side of a
    // running plug-in holds it.
    bool profileFileHeld = false;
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
    {"user_profile_file_held", nullptr, "-Dwine.held=1", nullptr, false, false, {"-Dwine.held=1"}, true},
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
    std::string profileFile;
    if (c.profileArgs != nullptr) {
        const std::string profile = temp.makeFolder("user profile");
        profileFile = profile + kDeploymentFile;
        profileProperties = std::make_unique<PlacedFile>(profileFile, deploymentProperties(c.profileArgs));
        ASSERT_TRUE(profileProperties->written());
        profileVariable = std::make_unique<EnvironmentSetting>(kUserProfileVariable, profile.c_str());
        extra.push_back("-Dlumiox.user.profile=" + profile);
    }
    // Closed before the file goes: declared after it.
    std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> writer(nullptr, &CloseHandle);
    if (c.profileFileHeld) {
        ASSERT_FALSE(profileFile.empty());
        HANDLE opened = CreateFileA(profileFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(opened, INVALID_HANDLE_VALUE) << GetLastError();
        writer.reset(opened);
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

enum class Home {
    WithoutVmLibrary,
    NoCreate,
    Good,
    TooLong,
    // A runtime home whose bin\server\jvm.dll is no library this process can load.
    TruncatedVmLibrary,
    TextVmLibrary,
    OtherWidthVmLibrary,
    // "JavaHome" as a REG_DWORD whose four bytes spell a drive that does not exist.
    JavaHomeDword,
    // "JavaHome" behind a key that the user may not read; the deployment properties file names
    // the runtime, so the VM library is found and only the plug-in home is missing.
    JavaHomeUnreadable,
    // "JavaHome" empty, or relative to the current folder, with the runtime named as above: as
    // good as no value.
    JavaHomeEmpty,
    JavaHomeRelative,
};
enum class Join { No, LoadOnly, LoadAndCreate };
enum class Expected {
    None,
    CannotBeLoadedFromServerPath,
    CannotBeLoaded,
    SeveralVms,
    AttachFailed,
    StartupClassMissing,
    CannotBeLocated,
};

struct FailureCase {
    const char* name;
    Home home;
    Join join;
    const char* failSwitch;
    Expected message;
    // The box of a second StartVM in the same process; None: no second start is made.
    Expected again = Expected::None;
};

// The bytes 'Q', ':', '\', 'x' with no terminator after them: read as text, the value names
// Q:\x.
constexpr DWORD kDwordJavaHome = 0x785c3a51;
constexpr char kDwordJavaHomeText[] = "Q:\\x";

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
    // A VM library that the loader refuses leaves nothing loaded: the next start meets the same
    // file and says the same.
    {"vm_library_truncated", Home::TruncatedVmLibrary, Join::No, "", Expected::CannotBeLoadedFromServerPath,
     Expected::CannotBeLoadedFromServerPath},
    {"vm_library_text", Home::TextVmLibrary, Join::No, "", Expected::CannotBeLoadedFromServerPath,
     Expected::CannotBeLoadedFromServerPath},
    {sizeof(void*) == 8 ? "vm_library_32_bit" : "vm_library_64_bit", Home::OtherWidthVmLibrary, Join::No, "",
     Expected::CannotBeLoadedFromServerPath, Expected::CannotBeLoadedFromServerPath},
    // The value's type is not examined: its bytes are the home, a folder without a VM library.
    {"java_home_dword", Home::JavaHomeDword, Join::No, "", Expected::CannotBeLoadedFromServerPath,
     Expected::CannotBeLoadedFromServerPath},
    // The VM library was loaded before the plug-in home was asked for, and stays loaded: the
    // next start takes it for a VM library already in the process and finds no VM to join.
    {"java_home_unreadable", Home::JavaHomeUnreadable, Join::No, "", Expected::CannotBeLocated, Expected::SeveralVms},
    // Nothing is looked for below the root of the current drive or the current folder: the
    // start ends as without the value.
    {"java_home_empty", Home::JavaHomeEmpty, Join::No, "", Expected::CannotBeLocated, Expected::SeveralVms},
    {"java_home_relative", Home::JavaHomeRelative, Join::No, "", Expected::CannotBeLocated, Expected::SeveralVms},
};

// The whole content of a file; empty when it cannot be read.
std::string fileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A VM library of the other width, the wrong kind for this process. For a 64-bit process, the
// stand-in built as a 32-bit DLL; for a 32-bit one, the good stand-in with its header's machine
// type changed to x86-64. Empty when the file is not the PE image expected.
std::string otherWidthLibrary() {
    const std::string thirtyTwoBit = LMX_STANDIN_X86_LIBRARY;
    if (!thirtyTwoBit.empty()) {
        std::string image = fileContent(windowsPath(thirtyTwoBit));
        return image.compare(0, 2, "MZ") == 0 ? image : std::string();
    }
    std::string image = fileContent(standinHome(standin::kGoodHome) + "\\" + standin::kServerLibrary);
    if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0) return {};
    uint32_t header = 0;
    std::memcpy(&header, &image[0x3C], sizeof header);
    if (image.size() < header + 6u || image.compare(header, 4, std::string("PE\0\0", 4)) != 0) return {};
    const uint16_t machine = IMAGE_FILE_MACHINE_AMD64;
    std::memcpy(&image[header + 4], &machine, sizeof machine);
    return image;
}

// A deployment properties file that names the runtime folder, escaped as the Java side writes it.
std::string deploymentPropertiesNaming(const std::string& runtimePath) {
    std::string escaped;
    for (char c : runtimePath) {
        if (c == '\\' || c == ':') escaped += '\\';
        escaped += c;
    }
    return kOsArchLine +
           "deployment.lumx.jre.1.6.0_04.osname=Windows\r\n"
           "deployment.lumx.jre.1.6.0_04.path=" +
           escaped + "\r\n";
}

// For the life of the object, nobody may query the key's values or list its subkeys (a deny
// entry for everyone ahead of one that allows all else, so the key can still be changed and
// removed); afterwards the key's former access list is back. applied() is false when the list
// could not be set.
class KeyReadDenied {
public:
    KeyReadDenied(HKEY root, const char* path) {
        if (RegOpenKeyExA(root, path, 0, READ_CONTROL | WRITE_DAC, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        DWORD size = 0;
        RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
        former_.resize(size);
        if (size == 0 || RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, former_.data(), &size) != ERROR_SUCCESS)
            return;
        PSECURITY_DESCRIPTOR denied = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(D;;0x19;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                  &denied, nullptr))
            return;
        applied_ = RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, denied) == ERROR_SUCCESS;
        LocalFree(denied);
    }
    ~KeyReadDenied() {
        if (applied_) RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, former_.data());
        if (key_ != nullptr) RegCloseKey(key_);
    }
    KeyReadDenied(const KeyReadDenied&) = delete;
    KeyReadDenied& operator=(const KeyReadDenied&) = delete;

    bool applied() const { return applied_; }

private:
    HKEY key_ = nullptr;
    std::vector<BYTE> former_;
    bool applied_ = false;
};

class WineFailure : public WineScenario, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WineFailure, ShowsOneFatalErrorBox) {
    const FailureCase& c = GetParam();
    std::string javaHome;
    // The runtime home as the library sees it: the short form of JavaHome, or nothing when
    // the value is refused.
    std::string runtimeHome;
    // A broken VM library placed below a runtime home of its own.
    std::string brokenLibrary;
    bool brokenLibraryText = false;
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
        case Home::TruncatedVmLibrary:
            // The headers are whole, the sections they announce are cut off.
            brokenLibrary = fileContent(standinHome(standin::kGoodHome) + "\\" + standin::kServerLibrary);
            ASSERT_GT(brokenLibrary.size(), 16384u);
            brokenLibrary.resize(4096);
            break;
        case Home::TextVmLibrary:
            brokenLibrary = "This is a text file, not a library.\r\n";
            brokenLibraryText = true;
            break;
        case Home::OtherWidthVmLibrary:
            brokenLibrary = otherWidthLibrary();
            ASSERT_FALSE(brokenLibrary.empty()) << "the stand-in VM library is not the PE image expected";
            break;
        case Home::JavaHomeDword:
            runtimeHome = kDwordJavaHomeText;
            break;
        case Home::JavaHomeUnreadable:
            javaHome = standinHome(standin::kGoodHome);
            break;
        case Home::JavaHomeEmpty:
            break;
        case Home::JavaHomeRelative:
            javaHome = "Lumiox";
            break;
    }
    const bool runtimeConfigured =
        c.home == Home::JavaHomeUnreadable || c.home == Home::JavaHomeEmpty || c.home == Home::JavaHomeRelative;
    std::unique_ptr<PlacedFile> placedLibrary;
    if (!brokenLibrary.empty()) {
        ASSERT_GT(brokenLibrary.size(), brokenLibraryText ? 0u : 1024u);
        javaHome = temp.makeFolder("Lumiox runtime with a broken VM");
        runtimeHome = shortPath(javaHome);
        ASSERT_FALSE(runtimeHome.empty());
        placedLibrary = std::make_unique<PlacedFile>(javaHome + "\\" + standin::kServerLibrary, brokenLibrary);
        ASSERT_TRUE(placedLibrary->written());
    }

    // Declared in this order, so the key is readable again before its value goes.
    std::unique_ptr<JavaHomeSetting> setting;
    std::unique_ptr<RegistryValueSetting> dwordSetting;
    std::unique_ptr<PlacedFile> profileProperties;
    std::unique_ptr<EnvironmentSetting> profileVariable;
    std::unique_ptr<KeyReadDenied> readDenied;
    if (c.home == Home::JavaHomeDword) {
        dwordSetting = std::make_unique<RegistryValueSetting>(HKEY_LOCAL_MACHINE, kProductKey, "JavaHome",
                                                              kDwordJavaHome);
        ASSERT_EQ(dwordSetting->result(), ERROR_SUCCESS);
        ASSERT_FALSE(fileExists("Q:\\")) << "the prefix has a drive Q:";
    } else {
        setting = std::make_unique<JavaHomeSetting>(javaHome);
        ASSERT_EQ(setting->result(), ERROR_SUCCESS);
    }
    if (runtimeConfigured) {
        const std::string clientHome = standinHome(standin::kClientHome);
        runtimeHome = shortPath(clientHome);
        ASSERT_FALSE(runtimeHome.empty());
        const std::string profile = temp.makeFolder("user profile");
        profileProperties =
            std::make_unique<PlacedFile>(profile + kDeploymentFile, deploymentPropertiesNaming(clientHome));
        ASSERT_TRUE(profileProperties->written());
        profileVariable = std::make_unique<EnvironmentSetting>(kUserProfileVariable, profile.c_str());
    }
    if (c.home == Home::JavaHomeUnreadable) {
        readDenied = std::make_unique<KeyReadDenied>(HKEY_LOCAL_MACHINE, kProductKey);
        if (!readDenied->applied()) GTEST_SKIP() << "Wine would not set the key's access list";
        HKEY key = nullptr;
        const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key);
        if (key != nullptr) RegCloseKey(key);
        if (opened != ERROR_ACCESS_DENIED)
            GTEST_SKIP() << "Wine lets the user read a key that denies it (" << opened << ")";
    }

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

    auto expectedText = [&](Expected message) -> std::string {
        switch (message) {
            case Expected::None:
                break;
            case Expected::CannotBeLoadedFromServerPath:
                return kCannotBeLoadedFrom + runtimeHome + "\\bin\\server\\jvm.dll>";
            case Expected::CannotBeLoaded:
                return kCannotBeLoaded;
            case Expected::SeveralVms:
                return kSeveralVms;
            case Expected::AttachFailed:
                return kAttachFailed;
            case Expected::StartupClassMissing:
                return "\t\tCannot load class orvane/plugin/JavaRunTime.\n\n\tThe Bridge was installed at <" +
                       shortPath(javaHome) +
                       "> but the class is not there\n"
                       "\t\tModify the registry key to reflect the new bridge location\n"
                       "The key is HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\n"
                       "\t\tor change your CLASSPATH to include the new directory\n\n"
                       "\t\tPlease consult the documentation for more information";
            case Expected::CannotBeLocated:
                return kCannotBeLocated;
        }
        return {};
    };

    IJavaVMManager* manager = core.createManager();
    ASSERT_NE(manager, nullptr);
    // A start that failed only in the Java side's set-up leaves its VM running.
    const bool vmRuns = c.message == Expected::StartupClassMissing;
    auto expectOneBox = [&](Expected message) {
        std::vector<ShownBox> shown;
        EXPECT_EQ(startWatched(manager, shown), E_FAIL);
        ASSERT_EQ(shown.size(), 1u);
        const ShownBox& box = shown.front();
        EXPECT_EQ(box.text, expectedText(message));
        EXPECT_EQ(box.title, kFatalTitle);
        EXPECT_FALSE(box.hasOwner);
        if (box.textControlId != 0xFFFF)
            std::printf("note: the box's text was in static control 0x%X, not 0xFFFF\n", box.textControlId);
        EXPECT_EQ(manager->IsVMRunning(), vmRuns ? S_OK : E_FAIL);
        JNIEnv* env = manager->AttachThread();
        EXPECT_EQ(env != nullptr, vmRuns);
        if (env != nullptr) manager->DetachThread();
    };
    {
        SCOPED_TRACE("first start");
        expectOneBox(c.message);
    }
    if (c.again != Expected::None) {
        SCOPED_TRACE("second start");
        expectOneBox(c.again);
    }
    // A VM library that could not be loaded is not left half-loaded in the process.
    if (!brokenLibrary.empty()) {
        EXPECT_EQ(GetModuleHandleA("jvm.dll"), nullptr);
    }
    EXPECT_EQ(manager->StopVM(), S_OK);
    manager->Release();
    if (vmRuns) {
        // The VM that still runs holds the library's code: the host's last reference given
        // back, the library stays mapped. The reference is taken again for the fixture's own.
        ASSERT_TRUE(FreeLibrary(core.module()));
        EXPECT_EQ(GetModuleHandleA("lmxcore.dll"), core.module()) << "the library was unloaded under its VM";
        EXPECT_EQ(LoadLibraryA(windowsPath(LMX_LIBRARY_FILE).c_str()), core.module());
    }
    SetEnvironmentVariableA(standin::kFailVariable, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Failures, WineFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Without a runtime home there is no folder to look for the VM library in: a jvm.dll below the
// root of the current drive (\bin\client\jvm.dll, a folder any user may make) must not be loaded
// in its place.
class WineVmLibraryPlacement : public WineScenario {};

TEST_F(WineVmLibraryPlacement, LoadsNoVmLibraryFromTheDriveRootWithoutARuntimeHome) {
    // The home is refused (too long for the library's buffer), so the runtime home is empty.
    JavaHomeSetting setting("C:\\" + std::string(257, 'x'));
    ASSERT_EQ(setting.result(), ERROR_SUCCESS);
    // The current folder is on the prefix's drive C:, whose root is ours to write.
    char oldFolder[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(sizeof oldFolder, oldFolder), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(temp.path().c_str())) << temp.path();
    struct RestoreFolder {
        const char* folder;
        ~RestoreFolder() { SetCurrentDirectoryA(folder); }
    } restore{oldFolder};
    ASSERT_EQ(temp.path().compare(0, 3, "C:\\"), 0) << temp.path();
    // Left by an earlier run that failed with the file loaded.
    DeleteFileA("C:\\bin\\client\\jvm.dll");
    RemoveDirectoryA("C:\\bin\\client");
    RemoveDirectoryA("C:\\bin");
    ASSERT_FALSE(fileExists("C:\\bin")) << "C:\\bin holds other files";
    PlacedFile planted("C:\\bin\\client\\jvm.dll",
                       fileContent(standinHome(standin::kClientHome) + "\\" + standin::kClientLibrary));
    ASSERT_TRUE(planted.written());

    IJavaVMManager* manager = core.createManager();
    ASSERT_NE(manager, nullptr);
    std::vector<ShownBox> shown;
    EXPECT_EQ(startWatched(manager, shown), E_FAIL);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().text, std::string(kCannotBeLoadedFrom) + "\\bin\\server\\jvm.dll>");
    EXPECT_EQ(GetModuleHandleA("jvm.dll"), nullptr) << loadedVmLibraryFile();
    EXPECT_EQ(record(), std::vector<std::string>{}) << joined(record());
    manager->Release();
}

// --- a host that loads and unloads the library again and again ---------------------------------

// The bytes in use in every heap of the process.
size_t heapBytesInUse() {
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    size_t used = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) used += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return used;
}

// One host's use of the library without a start: loaded, its class object and VM manager
// taken and given back, unloaded.
void loadUseAndUnload() {
    {
        CoreLibrary core;
        ASSERT_NE(core.module(), nullptr) << core.loadError();
        IJavaVMManager* manager = core.createManager();
        ASSERT_NE(manager, nullptr);
        manager->Release();
        EXPECT_EQ(core.canUnloadNow(), S_OK);
    }
    EXPECT_EQ(GetModuleHandleA("lmxcore.dll"), nullptr) << "the library is still loaded";
}

// What the library's copy of the C++ runtime keeps until the program ends (the emergency pool
// for exceptions: 19 KB in the 32-bit build, 74 KB in the 64-bit one) goes when the library is
// unloaded, so a host that loads and unloads it again and again does not grow by that much
// each time. What remains is the thread library's data for the loading thread, about 400
// bytes a load, which the library cannot reach.
TEST(WineUnload, LoadingAndUnloadingLeavesNothingBehind) {
    // The loader's and the runtime's own first allocations are made by the first rounds.
    for (int round = 0; round < 5; ++round) ASSERT_NO_FATAL_FAILURE(loadUseAndUnload());
    constexpr int kRounds = 200;
    const size_t before = heapBytesInUse();
    for (int round = 0; round < kRounds; ++round) ASSERT_NO_FATAL_FAILURE(loadUseAndUnload());
    const size_t after = heapBytesInUse();
    EXPECT_LT(after, before + kRounds * 1024) << "grew by " << (after - before) << " bytes in " << kRounds << " rounds";
}

// --- a performance library without the recorder's export ---------------------------------------

class WinePerf : public WineScenario {};

TEST_F(WinePerf, UnloadsADeployLibraryWithoutTheRecordersExport) {
    const std::string home = windowsPath(LMX_WINE_DEPLOY_HOME);
    ASSERT_TRUE(fileExists(home + "\\bin\\deploy.dll"));
    JavaHomeSetting javaHome(home);
    ASSERT_EQ(javaHome.result(), ERROR_SUCCESS);
    EnvironmentSetting perf("DEPLOY_PERF_ENABLED", "true");
    ASSERT_EQ(GetModuleHandleA("deploy.dll"), nullptr);

    IJavaVMManager* manager = core.createManager();
    ASSERT_NE(manager, nullptr);
    expectCleanStart(manager);
    EXPECT_EQ(manager->IsVMRunning(), S_OK);
    EXPECT_EQ(GetModuleHandleA("deploy.dll"), nullptr) << "the library without the export is still loaded";
    // The recorder is looked for once per process: a second start does not load the library again.
    expectCleanStart(manager);

    // Loaded on the first marker, before anything of the VM, and let go at once; the export's
    // decorated spelling is not taken for the recorder.
    const std::vector<std::string> lines = record();
    ASSERT_GE(lines.size(), 3u) << joined(lines);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"deploy.dll attach", "deploy.dll detach", "defaultArgs"}))
        << joined(lines);
    EXPECT_EQ(countStartingWith(lines, "deploy.dll "), 2u) << joined(lines);
    EXPECT_EQ(countStartingWith(lines, "create "), 1u) << joined(lines);
    EXPECT_EQ(manager->StopVM(), S_OK);
    manager->Release();
}

// --- a host that ends its process right after StopVM -------------------------------------------

// The library the child loads, as a Windows path.
constexpr char kExitLibraryVariable[] = "LMX_WINE_EXIT_LIBRARY";
// When set, the VM library the child loads and creates its own VM with before the library
// joins it.
constexpr char kExitOwnVmVariable[] = "LMX_WINE_EXIT_OWN_VM";
constexpr char kExitChildFilter[] = "WineExitChild.DISABLED_StartsStopsReleasesAndExitsAtOnce";
// The child's exit codes when it does not get as far as its own exit.
constexpr UINT kChildNoLibrary = 10;
constexpr UINT kChildNoManager = 11;
constexpr UINT kChildStartFailed = 12;
constexpr UINT kChildOwnVmFailed = 13;
constexpr DWORD kChildTimeoutMs = 20000;
constexpr int kExitRuns = 3;

constexpr char kBalloonKey[] = "SOFTWARE\\Tessaly\\Java Runtime Environment\\1.6.0_04";

// Ends the process with the code of a fault raised anywhere in it. Wine catches a fault in a
// library's process detach and goes on with the exit, so without this a crash in the library's
// detach would still end the process with 0.
LONG WINAPI endWithFault(EXCEPTION_POINTERS* exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_IN_PAGE_ERROR:
        case STATUS_HEAP_CORRUPTION:
            TerminateProcess(GetCurrentProcess(), code);
            break;
        default:
            break;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// The host's part, run only as a child of WineHostExit (GoogleTest leaves disabled tests out
// unless told otherwise): start, stop, release, and end the process at once with the library
// still loaded, so that its process detach runs inside ExitProcess, after Wine has ended every
// other thread (the tray thread among them). Nothing is torn down by the test itself.
TEST(WineExitChild, DISABLED_StartsStopsReleasesAndExitsAtOnce) {
    const std::string ownVm = environmentValue(kExitOwnVmVariable);
    if (!ownVm.empty()) {
        HMODULE jvm = LoadLibraryA(ownVm.c_str());
        auto create = jvm == nullptr ? nullptr
                                     : reinterpret_cast<CreateJavaVMFunction>(
                                           reinterpret_cast<void*>(GetProcAddress(jvm, "JNI_CreateJavaVM")));
        JavaVMInitArgs arguments{JNI_VERSION_1_2, 0, nullptr, JNI_TRUE};
        JavaVM* vm = nullptr;
        JNIEnv* env = nullptr;
        if (create == nullptr || create(&vm, reinterpret_cast<void**>(&env), &arguments) != JNI_OK)
            ExitProcess(kChildOwnVmFailed);
    }
    const std::string library = environmentValue(kExitLibraryVariable);
    auto* core = new CoreLibrary(library);
    if (library.empty() || core->module() == nullptr) ExitProcess(kChildNoLibrary);
    IJavaVMManager* manager = core->createManager();
    if (manager == nullptr) ExitProcess(kChildNoManager);
    // A failed start shows its box: closed here, so the child ends with its code and not by
    // the parent's timeout.
    MessageBoxWatcher watcher(2000);
    const HRESULT started = manager->StartVM();
    watcher.stop();
    if (started != S_OK) ExitProcess(kChildStartFailed);
    manager->StopVM();
    manager->Release();
    AddVectoredExceptionHandler(1, &endWithFault);
    ExitProcess(0);
}

struct ExitCase {
    const char* name;
    bool trayIcon;  // the console component runs, from the tray home's copy of the library
    bool ownVm;     // the host made its VM itself, and the library joins it
};

const ExitCase kExitCases[] = {
    {"without_tray", false, false},
    {"with_tray", true, false},
    // The library's process detach detaches its thread from the host's VM once more, after
    // the VM library has had its own detach.
    {"joined", false, true},
};

class WineHostExit : public WineScenario, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(WineHostExit, EndsCleanlyRightAfterStopVM) {
    const ExitCase& c = GetParam();
    const std::string home = c.trayIcon ? windowsPath(LMX_WINE_TRAY_HOME) : standinHome(standin::kGoodHome);
    JavaHomeSetting javaHome(home);
    ASSERT_EQ(javaHome.result(), ERROR_SUCCESS);
    RegistryValueSetting hideIcon(HKEY_LOCAL_MACHINE, kProductKey, "HideSystemTrayIcon",
                                  c.trayIcon ? std::optional<DWORD>(0) : std::nullopt);
    ASSERT_EQ(hideIcon.result(), ERROR_SUCCESS);
    // The balloon counts as seen: no child waits for one.
    RegistryValueSetting balloon(HKEY_CURRENT_USER, kBalloonKey, "BalloonShown", 1);
    ASSERT_EQ(balloon.result(), ERROR_SUCCESS);
    // A child that crashes ends with its exception code instead of waiting in Wine's crash dialog.
    RegistryValueSetting crashDialog(HKEY_CURRENT_USER, "Software\\Wine\\WineDbg", "ShowCrashDialog", 0);
    ASSERT_EQ(crashDialog.result(), ERROR_SUCCESS);
    std::string library = windowsPath(LMX_LIBRARY_FILE);
    if (c.trayIcon) {
        // The component comes from <JavaHome>\bin\lmxcore.dll: the child loads that very file.
        library = home + "\\bin\\lmxcore.dll";
        ASSERT_TRUE(fileExists(library)) << library;
        // Wine starts its shell when the desktop window is first asked for; the taskbar that
        // takes the icon comes up a moment later.
        GetDesktopWindow();
        const DWORD begin = GetTickCount();
        while (FindWindowA("Shell_TrayWnd", nullptr) == nullptr && GetTickCount() - begin < 10000) Sleep(20);
        ASSERT_NE(FindWindowA("Shell_TrayWnd", nullptr), nullptr) << "Wine runs no taskbar on this display";
    }
    EnvironmentSetting libraryVariable(kExitLibraryVariable, library.c_str());
    const std::string ownVm = home + "\\" + standin::kServerLibrary;
    EnvironmentSetting ownVmVariable(kExitOwnVmVariable, c.ownVm ? ownVm.c_str() : nullptr);

    char program[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    const std::string commandLine =
        std::string("\"") + program + "\" --gtest_also_run_disabled_tests --gtest_filter=" + kExitChildFilter;
    for (int run = 1; run <= kExitRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        STARTUPINFOA startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child;
        std::vector<char> line(commandLine.begin(), commandLine.end());
        line.push_back('\0');
        ASSERT_TRUE(
            CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
            << GetLastError();
        CloseHandle(child.hThread);
        const DWORD waited = WaitForSingleObject(child.hProcess, kChildTimeoutMs);
        if (waited != WAIT_OBJECT_0) {
            TerminateProcess(child.hProcess, 99);
            WaitForSingleObject(child.hProcess, 5000);
        }
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hProcess);
        EXPECT_EQ(waited, WAIT_OBJECT_0) << "the child did not end within " << kChildTimeoutMs << " ms";
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
        EXPECT_EQ(code, 0u) << "the child ended with " << hex << " (10: no library, 11: no manager, "
                            << "12: StartVM failed, 13: no VM of its own, 0xC...: an exception)";
    }

    // Every child made its VM; the console component attached its thread too, and joining took
    // an attach of its own.
    const std::vector<std::string> lines = record();
    EXPECT_EQ(countStartingWith(lines, "create 0"), static_cast<size_t>(kExitRuns)) << joined(lines);
    EXPECT_EQ(countStartingWith(lines, "getCreated 1"), static_cast<size_t>(c.ownVm ? kExitRuns : 0)) << joined(lines);
    const int attachesPerRun = 1 + (c.trayIcon ? 1 : 0) + (c.ownVm ? 1 : 0);
    EXPECT_EQ(countStartingWith(lines, "attach"), static_cast<size_t>(kExitRuns * attachesPerRun)) << joined(lines);
    if (c.ownVm) {
        // The host's StopVM and the one of the process detach, inside the exit.
        EXPECT_EQ(countStartingWith(lines, "detach"), static_cast<size_t>(kExitRuns * 2)) << joined(lines);
    }
}

INSTANTIATE_TEST_SUITE_P(HostExit, WineHostExit, ::testing::ValuesIn(kExitCases),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// --- a VM that ends the process while it is created --------------------------------------------

constexpr char kAbortChildFilter[] = "WineAbortChild.DISABLED_StartsAVmThatEndsTheProcess";
constexpr UINT kChildStartReturned = 14;

// The host's part, run only as a child of WineAbort: StartVM, inside which the stand-in VM ends
// the process. The box it shows is closed by the parent.
TEST(WineAbortChild, DISABLED_StartsAVmThatEndsTheProcess) {
    const std::string library = environmentValue(kExitLibraryVariable);
    auto* core = new CoreLibrary(library);
    if (library.empty() || core->module() == nullptr) ExitProcess(kChildNoLibrary);
    IJavaVMManager* manager = core->createManager();
    if (manager == nullptr) ExitProcess(kChildNoManager);
    manager->StartVM();
    ExitProcess(kChildStartReturned);
}

struct AbortCase {
    const char* name;
    const char* userOptions;  // null: none
    const char* shown;
};

const AbortCase kAbortCases[] = {
    {"without_console", nullptr, "The Java Runtime Environment cannot be loaded"},
    // The VM's output comes through the library, which names the VM's last line.
    {"with_console", "-verbose:gc", "The Java Runtime Environment cannot be loaded\n\nstandin VM: ending the process"},
};

class WineAbort : public WineScenario, public ::testing::WithParamInterface<AbortCase> {};

// The VM runs its abort hook on its way to ending the process: the user sees why first.
TEST_P(WineAbort, ShowsTheMessageBeforeTheVmEndsTheProcess) {
    const AbortCase& c = GetParam();
    JavaHomeSetting javaHome(standinHome(standin::kGoodHome));
    ASSERT_EQ(javaHome.result(), ERROR_SUCCESS);
    EnvironmentSetting libraryVariable(kExitLibraryVariable, windowsPath(LMX_LIBRARY_FILE).c_str());
    EnvironmentSetting fail(standin::kFailVariable, standin::kFailAbort);
    EnvironmentSetting options(kVmOptionsVariable, c.userOptions);

    char program[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    const std::string commandLine =
        std::string("\"") + program + "\" --gtest_also_run_disabled_tests --gtest_filter=" + kAbortChildFilter;
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        << GetLastError();
    CloseHandle(child.hThread);
    MessageBoxWatcher watcher(kChildTimeoutMs, 20, child.dwProcessId);
    const DWORD waited = WaitForSingleObject(child.hProcess, kChildTimeoutMs);
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 99);
        WaitForSingleObject(child.hProcess, 5000);
    }
    watcher.stop();
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);

    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the child did not end within " << kChildTimeoutMs << " ms";
    // 1: the stand-in ended the process, as a VM does; 14 would be a StartVM that returned.
    EXPECT_EQ(code, 1u);
    ASSERT_EQ(watcher.boxes().size(), 1u);
    EXPECT_EQ(watcher.boxes()[0].title, kFatalTitle);
    EXPECT_EQ(watcher.boxes()[0].text, c.shown);
    const std::vector<std::string> lines = record();
    EXPECT_EQ(countStartingWith(lines, "option abort +hook"), 1u) << joined(lines);
    EXPECT_EQ(countStartingWith(lines, "abort"), 1u) << joined(lines);
}

INSTANTIATE_TEST_SUITE_P(Abort, WineAbort, ::testing::ValuesIn(kAbortCases),
                         [](const ::testing::TestParamInfo<AbortCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmx::wine
