// The web page launcher on real Win32 under Wine: the launcher and the real backend, linked into
// this program, drive the recording browser (recording_browser.dll), which is registered as the
// in-process server of the Internet Explorer application class for the length of a scenario, so
// that the browser's own program is never started. Each call runs on a thread of its own, set
// up in the COM model the scenario needs, and what happens there is collected on that thread and
// checked afterwards. The calls of this program to CoInitialize, CoUninitialize and
// CoCreateInstance go through counting stand-ins, put into its import table, so that a scenario
// sees how often the launcher initialised COM, with what result, and whether the browser was
// gone by the time COM was uninitialised. Every scenario writes to the registry, so each runs in
// a process of its own, chosen by its filter.
#include <windows.h>

#include <ole2.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "com/web_page_launcher.h"
#include "message_box_watcher.h"
#include "recording_browser.h"
#include "wine_support.h"

namespace lmx::wine {
namespace {

// {0002DF01-0000-0000-C000-000000000046}, spelled out here rather than taken from the code under test.
const CLSID kBrowserClass = {0x0002DF01, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// A class that nothing registers, for the browser class to be treated as.
const CLSID kUnregisteredClass = {0x6A3F2C19, 0x5B7E, 0x4D21, {0x9C, 0x84, 0x2E, 0x71, 0xB0, 0x3D, 0x58, 0xA6}};

constexpr char kAddress[] = "https://www.example.org/lumiox?a=1&b=2";
constexpr wchar_t kAddressWide[] = L"https://www.example.org/lumiox?a=1&b=2";

// --- counting stand-ins for the COM runtime's entry points --------------------------------------

typedef HRESULT(WINAPI* CoInitializeFunction)(LPVOID);
typedef void(WINAPI* CoUninitializeFunction)();
typedef HRESULT(WINAPI* CoCreateInstanceFunction)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);

CoInitializeFunction gRealCoInitialize = nullptr;
CoUninitializeFunction gRealCoUninitialize = nullptr;
CoCreateInstanceFunction gRealCoCreateInstance = nullptr;
RecordingBrowserReadFunction gReadRecord = nullptr;

// What this program's calls into COM did while one call of the launcher ran.
struct ComCalls {
    int initializeCalls = 0;
    HRESULT initializeResult = E_UNEXPECTED;  // of the last call
    int uninitializeCalls = 0;
    // The most browser objects alive at any CoUninitialize; -1 when there was none.
    LONG objectsAliveAtUninitialize = -1;
    int createCalls = 0;
    // The last call's request and result.
    CLSID createClass = GUID_NULL;
    DWORD createContext = 0;
    IID createInterface = GUID_NULL;
    HRESULT createResult = E_UNEXPECTED;
};

ComCalls gComCalls;
bool gCounting = false;

HRESULT WINAPI countingCoInitialize(LPVOID reserved) {
    const HRESULT result = gRealCoInitialize(reserved);
    if (gCounting) {
        ++gComCalls.initializeCalls;
        gComCalls.initializeResult = result;
    }
    return result;
}

void WINAPI countingCoUninitialize() {
    if (gCounting) {
        ++gComCalls.uninitializeCalls;
        BrowserRecord record;
        gReadRecord(&record);
        if (record.objectsAlive > gComCalls.objectsAliveAtUninitialize)
            gComCalls.objectsAliveAtUninitialize = record.objectsAlive;
    }
    gRealCoUninitialize();
}

HRESULT WINAPI countingCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* result) {
    const HRESULT answer = gRealCoCreateInstance(clsid, outer, context, iid, result);
    if (gCounting) {
        ++gComCalls.createCalls;
        gComCalls.createClass = clsid;
        gComCalls.createContext = context;
        gComCalls.createInterface = iid;
        gComCalls.createResult = answer;
    }
    return answer;
}

// Points this program's import of the function at the replacement; answers the function it
// pointed at, or null when the program does not import it by name.
void* replaceImport(const char* library, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
         ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
        if (entry->OriginalFirstThunk == 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
                return nullptr;
            void* original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return original;
        }
    }
    return nullptr;
}

bool installCountingImports() {
    if (gRealCoInitialize == nullptr)
        gRealCoInitialize = reinterpret_cast<CoInitializeFunction>(
            replaceImport("ole32.dll", "CoInitialize", reinterpret_cast<void*>(countingCoInitialize)));
    if (gRealCoUninitialize == nullptr)
        gRealCoUninitialize = reinterpret_cast<CoUninitializeFunction>(
            replaceImport("ole32.dll", "CoUninitialize", reinterpret_cast<void*>(countingCoUninitialize)));
    if (gRealCoCreateInstance == nullptr)
        gRealCoCreateInstance = reinterpret_cast<CoCreateInstanceFunction>(
            replaceImport("ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(countingCoCreateInstance)));
    return gRealCoInitialize != nullptr && gRealCoUninitialize != nullptr && gRealCoCreateInstance != nullptr;
}

// One call of the launcher, with this program's calls into COM counted.
ComCalls openCounted(const char* address) {
    gComCalls = ComCalls();
    gCounting = true;
    WebPageLauncher::OpenWebPage(address);
    gCounting = false;
    return gComCalls;
}

// --- the calling thread's COM ---------------------------------------------------------------

enum class Apartment { kNone, kSingleThreaded, kMultithreaded, kUnknown };

std::ostream& operator<<(std::ostream& out, Apartment apartment) {
    switch (apartment) {
        case Apartment::kNone: return out << "no COM";
        case Apartment::kSingleThreaded: return out << "single-threaded";
        case Apartment::kMultithreaded: return out << "multithreaded";
        case Apartment::kUnknown: break;
    }
    return out << "unknown";
}

// The calling thread's apartment, asked without changing it: a request for the multithreaded
// model answers S_OK on a thread without COM, S_FALSE in that model and RPC_E_CHANGED_MODE in
// the single-threaded one; a successful request is given back at once.
Apartment currentApartment() {
    const HRESULT probe = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (probe == S_OK || probe == S_FALSE) CoUninitialize();
    if (probe == S_OK) return Apartment::kNone;
    if (probe == S_FALSE) return Apartment::kMultithreaded;
    if (probe == RPC_E_CHANGED_MODE) return Apartment::kSingleThreaded;
    return Apartment::kUnknown;
}

// Puts the calling thread into the apartment; S_OK, or what COM answered.
HRESULT enterApartment(Apartment apartment) {
    if (apartment == Apartment::kSingleThreaded) return CoInitialize(nullptr);
    if (apartment == Apartment::kMultithreaded) return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return S_OK;
}

// One call of the launcher on a new thread in the apartment, and what the thread saw.
struct ThreadOutcome {
    bool ran = false;
    DWORD threadId = 0;
    HRESULT enterResult = E_UNEXPECTED;
    ComCalls calls;
    Apartment afterCall = Apartment::kUnknown;
    // After the thread's own CoUninitialize, when it had entered an apartment.
    Apartment afterLeaving = Apartment::kUnknown;
};

ThreadOutcome openOnNewThread(const char* address, Apartment apartment) {
    ThreadOutcome outcome;
    runOnNewThread([&] {
        outcome.ran = true;
        outcome.threadId = GetCurrentThreadId();
        outcome.enterResult = enterApartment(apartment);
        outcome.calls = openCounted(address);
        outcome.afterCall = currentApartment();
        if (apartment != Apartment::kNone && SUCCEEDED(outcome.enterResult)) CoUninitialize();
        outcome.afterLeaving = currentApartment();
    });
    return outcome;
}

// --- the registry -----------------------------------------------------------------------------

// One string value (the key's default value for an empty name) set for the life of the object,
// with the keys it needs; afterwards the value is as it was, or gone, and so are the keys made
// for it. Several of them are undone in the reverse order of their making.
class RegistryValue {
public:
    RegistryValue(HKEY root, const std::string& key, const std::string& name, const std::string& value)
        : root_(root), key_(key), name_(name) {
        std::string path;
        for (size_t start = 0; start <= key.size() && result_ == ERROR_SUCCESS;) {
            size_t end = key.find('\\', start);
            if (end == std::string::npos) end = key.size();
            path = key.substr(0, end);
            HKEY handle = nullptr;
            if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
                result_ = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
                if (result_ == ERROR_SUCCESS) createdKeys_.push_back(path);
            }
            if (handle != nullptr) RegCloseKey(handle);
            start = end + 1;
        }
        if (result_ != ERROR_SUCCESS) return;
        HKEY handle = nullptr;
        result_ = RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | KEY_WRITE, &handle);
        if (result_ != ERROR_SUCCESS) return;
        DWORD size = 0;
        if (RegQueryValueExA(handle, name_.c_str(), nullptr, &oldType_, nullptr, &size) == ERROR_SUCCESS) {
            oldData_.resize(size);
            hadValue_ = RegQueryValueExA(handle, name_.c_str(), nullptr, &oldType_, oldData_.data(), &size) ==
                        ERROR_SUCCESS;
            oldData_.resize(size);
        }
        result_ = RegSetValueExA(handle, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1));
        RegCloseKey(handle);
    }

    ~RegistryValue() {
        HKEY handle = nullptr;
        if (RegOpenKeyExA(root_, key_.c_str(), 0, KEY_WRITE, &handle) == ERROR_SUCCESS) {
            if (hadValue_)
                RegSetValueExA(handle, name_.c_str(), 0, oldType_, oldData_.data(),
                               static_cast<DWORD>(oldData_.size()));
            else
                RegDeleteValueA(handle, name_.c_str());
            RegCloseKey(handle);
        }
        for (auto key = createdKeys_.rbegin(); key != createdKeys_.rend(); ++key) RegDeleteKeyA(root_, key->c_str());
    }

    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;

    LONG result() const { return result_; }

private:
    HKEY root_;
    std::string key_;
    std::string name_;
    std::vector<std::string> createdKeys_;  // outermost first
    bool hadValue_ = false;
    DWORD oldType_ = 0;
    std::vector<BYTE> oldData_;
    LONG result_ = ERROR_SUCCESS;
};

// Where a class is registered for the current user, which Windows lays over the machine's
// registration, and the machine's own place, which is the only one Wine 8 reads for COM
// classes. A registration goes to both.
struct ClassesRoot {
    HKEY root;
    const char* name;
};
const ClassesRoot kClassesRoots[] = {{HKEY_CURRENT_USER, "HKCU"}, {HKEY_LOCAL_MACHINE, "HKLM"}};

std::string browserClassKey() { return "Software\\Classes\\CLSID\\" + guidText(kBrowserClass); }

// Values of the browser class's key, in each classes root, for the life of the object.
class ClassSettings {
public:
    ClassSettings() = default;
    ~ClassSettings() {
        while (!values_.empty()) values_.pop_back();
    }
    ClassSettings(const ClassSettings&) = delete;
    ClassSettings& operator=(const ClassSettings&) = delete;

    // Below the class's key ("" for the key itself); an empty name is the default value.
    LONG set(const std::string& subkey, const std::string& name, const std::string& value) {
        LONG result = ERROR_SUCCESS;
        for (const ClassesRoot& root : kClassesRoots) {
            const std::string key = subkey.empty() ? browserClassKey() : browserClassKey() + "\\" + subkey;
            values_.push_back(std::make_unique<RegistryValue>(root.root, key, name, value));
            if (values_.back()->result() != ERROR_SUCCESS) result = values_.back()->result();
        }
        return result;
    }

private:
    std::vector<std::unique_ptr<RegistryValue>> values_;
};

// --- what the prefix runs ----------------------------------------------------------------

// Processes whose program is named so (iexplore.exe, the browser's own program).
int processesNamed(const char* program) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (lstrcmpiA(entry.szExeFile, program) == 0) ++count;
    CloseHandle(snapshot);
    return count;
}

std::string text(const wchar_t* wide, size_t length) {
    std::string narrow;
    for (size_t i = 0; i < length; ++i) {
        char unit[12];
        if (wide[i] >= 0x20 && wide[i] < 0x7F)
            narrow += static_cast<char>(wide[i]);
        else
            narrow += (std::snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned>(wide[i])), unit);
    }
    return narrow;
}

// MultiByteToWideChar with the ANSI code page, the conversion the address is to get.
std::wstring fromAnsiCodePage(const std::string& address) {
    const int size = MultiByteToWideChar(CP_ACP, 0, address.c_str(), -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, address.c_str(), -1, &wide[0], size);
    wide.resize(static_cast<size_t>(size) - 1);
    return wide;
}

// --- the fixture --------------------------------------------------------------------------

// The recording browser registered for the browser class and loaded into this process, and
// this program's COM calls counted. Afterwards the registry is as it was before.
class WineWebPage : public ::testing::Test {
protected:
    void SetUp() override {
        for (const ClassesRoot& root : kClassesRoots)
            treesBefore_.push_back(registryTree(root.root, browserClassKey()));
        ASSERT_TRUE(installCountingImports()) << "this program imports CoInitialize, CoUninitialize and "
                                                 "CoCreateInstance from ole32.dll by name";
        const std::string library = windowsPath(LMX_RECORDING_BROWSER_FILE);
        recorder_ = LoadLibraryA(library.c_str());
        ASSERT_NE(recorder_, nullptr) << library << ": error " << GetLastError();
        reset_ = reinterpret_cast<RecordingBrowserResetFunction>(
            reinterpret_cast<void*>(GetProcAddress(recorder_, "recordingBrowserReset")));
        gReadRecord = reinterpret_cast<RecordingBrowserReadFunction>(
            reinterpret_cast<void*>(GetProcAddress(recorder_, "recordingBrowserRead")));
        ASSERT_NE(reset_, nullptr);
        ASSERT_NE(gReadRecord, nullptr);
        reset_(static_cast<int>(BrowserFault::kNone));
        registration_ = std::make_unique<ClassSettings>();
        ASSERT_EQ(registration_->set("InprocServer32", "", library), ERROR_SUCCESS);
        ASSERT_EQ(registration_->set("InprocServer32", "ThreadingModel", "Apartment"), ERROR_SUCCESS);
        browserProcessesBefore_ = processesNamed("iexplore.exe");
    }

    void TearDown() override {
        EXPECT_EQ(processesNamed("iexplore.exe"), browserProcessesBefore_)
            << "the browser's own program was started: the recording browser did not answer for its class";
        registration_.reset();
        for (size_t i = 0; i < treesBefore_.size(); ++i) {
            SCOPED_TRACE(kClassesRoots[i].name);
            EXPECT_EQ(registryTree(kClassesRoots[i].root, browserClassKey()), treesBefore_[i]);
        }
        if (recorder_ != nullptr) FreeLibrary(recorder_);
    }

    void resetBrowser(BrowserFault fault) { reset_(static_cast<int>(fault)); }

    static BrowserRecord record() {
        BrowserRecord seen;
        gReadRecord(&seen);
        return seen;
    }

    // Every browser object made is gone, and so is every class object; so it was when COM was
    // uninitialised.
    static void expectAllReleased(const ComCalls& calls) {
        const BrowserRecord seen = record();
        EXPECT_EQ(seen.objectsAlive, 0);
        EXPECT_EQ(seen.addRefs, seen.releases);
        EXPECT_EQ(seen.factoriesAlive, 0);
        EXPECT_EQ(calls.objectsAliveAtUninitialize, 0) << "COM was uninitialised while the browser was held";
    }

    // The browser took the address, as a BSTR of exactly these characters, with each optional
    // argument marked missing, on the calling thread, and was then made visible.
    static void expectOpened(const std::wstring& address, DWORD callingThread) {
        const BrowserRecord seen = record();
        EXPECT_EQ(std::string(seen.calls), "Navigate2\nput_Visible\n");
        EXPECT_EQ(seen.objectsMade, 1);
        EXPECT_EQ(seen.urlType, VT_BSTR);
        EXPECT_EQ(text(seen.url, seen.urlLength), text(address.c_str(), address.size()));
        EXPECT_EQ(seen.urlLength, address.size()) << "the BSTR's own length";
        for (int i = 0; i < kRecordedArguments; ++i) {
            SCOPED_TRACE("optional argument " + std::to_string(i + 1));
            EXPECT_EQ(seen.optional[i].type, VT_ERROR);
            EXPECT_EQ(seen.optional[i].scode, DISP_E_PARAMNOTFOUND);
        }
        EXPECT_EQ(seen.visible, VARIANT_TRUE);
        EXPECT_EQ(seen.navigatingThread, callingThread) << "the browser is driven on the calling thread";
    }

    static void expectNothingMade() {
        const BrowserRecord seen = record();
        EXPECT_EQ(seen.factoriesMade, 0);
        EXPECT_EQ(seen.createRequests, 0);
        EXPECT_EQ(seen.objectsMade, 0);
        EXPECT_EQ(std::string(seen.calls), "");
    }

private:
    HMODULE recorder_ = nullptr;
    RecordingBrowserResetFunction reset_ = nullptr;
    std::unique_ptr<ClassSettings> registration_;
    std::vector<std::vector<std::string>> treesBefore_;
    int browserProcessesBefore_ = 0;
};

// --- the calling thread's COM model ---------------------------------------------------------

struct ThreadCase {
    const char* name;
    Apartment apartment;  // the thread's, before the call
    HRESULT initializeResult;  // the launcher's CoInitialize
    bool opens;
};

const ThreadCase kThreadCases[] = {
    // The launcher's initialisation is an extra one, balanced by its own uninitialisation.
    {"single_threaded", Apartment::kSingleThreaded, S_FALSE, true},
    // CoInitialize asks for the single-threaded model, which this thread cannot have.
    {"multithreaded", Apartment::kMultithreaded, RPC_E_CHANGED_MODE, false},
    {"without_com", Apartment::kNone, S_OK, true},
};

void PrintTo(const ThreadCase& c, std::ostream* out) { *out << c.name; }

class WineWebPageThread : public WineWebPage, public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(WineWebPageThread, OpensThePageWhereComCanBeInitialised) {
    const ThreadCase& c = GetParam();
    const ThreadOutcome outcome = openOnNewThread(kAddress, c.apartment);
    ASSERT_TRUE(outcome.ran);
    ASSERT_EQ(outcome.enterResult, S_OK);

    EXPECT_EQ(outcome.calls.initializeCalls, 1);
    EXPECT_EQ(outcome.calls.initializeResult, c.initializeResult);
    // Uninitialised exactly when the initialisation succeeded.
    EXPECT_EQ(outcome.calls.uninitializeCalls, c.opens ? 1 : 0);
    // The thread's COM is as the launcher found it, and the thread's own uninitialisation
    // (if it had one) is the last one it needs.
    EXPECT_EQ(outcome.afterCall, c.apartment);
    EXPECT_EQ(outcome.afterLeaving, Apartment::kNone);

    if (c.opens) {
        EXPECT_EQ(outcome.calls.createCalls, 1);
        EXPECT_EQ(guidText(outcome.calls.createClass), guidText(kBrowserClass));
        // The browser's own program is a local server: without that context it is never reached.
        EXPECT_EQ(outcome.calls.createContext, static_cast<DWORD>(CLSCTX_ALL));
        EXPECT_EQ(guidText(outcome.calls.createInterface), guidText(IID_IUnknown));
        expectOpened(kAddressWide, outcome.threadId);
        expectAllReleased(outcome.calls);
    } else {
        EXPECT_EQ(outcome.calls.createCalls, 0);
        expectNothingMade();
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadModels, WineWebPageThread, ::testing::ValuesIn(kThreadCases),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) { return std::string(info.param.name); });

// --- a null address ---------------------------------------------------------------------------

TEST_F(WineWebPage, NullAddressLeavesComAlone) {
    const ThreadOutcome outcome = openOnNewThread(nullptr, Apartment::kNone);
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.calls.initializeCalls, 0);
    EXPECT_EQ(outcome.calls.uninitializeCalls, 0);
    EXPECT_EQ(outcome.calls.createCalls, 0);
    EXPECT_EQ(outcome.afterCall, Apartment::kNone);
    expectNothingMade();
}

// --- addresses that are no web pages ----------------------------------------------------------

TEST_F(WineWebPage, AddressesThatAreNoWebPagesReachNoBrowser) {
    for (const char* address : {"file:///C:/windows/win.ini", "javascript:alert(1)", "-https://www.example.org/",
                                "C:\\windows\\notepad.exe"}) {
        SCOPED_TRACE(address);
        const ThreadOutcome outcome = openOnNewThread(address, Apartment::kNone);
        ASSERT_TRUE(outcome.ran);
        EXPECT_EQ(outcome.calls.initializeCalls, 0);
        EXPECT_EQ(outcome.calls.createCalls, 0);
        expectNothingMade();
    }
}

// --- the address's characters -----------------------------------------------------------------

struct AddressCase {
    const char* name;
    std::string address;
    // The ANSI code page reads the address otherwise than as ISO 8859-1 would: the case tells
    // a conversion with the code page from one that widens each byte.
    bool beyondLatin1;
};

const AddressCase kAddressCases[] = {
    // 0xE9 is é in the Western code page; 0x80 and 0x9C are € and œ there, control
    // characters in ISO 8859-1, and no character at all in UTF-8.
    {"above_127", "https://example.org/caf\xE9/\x80\x9C?q=\xE9", true},
    // Longer than any fixed path or message buffer of the library.
    {"long", "https://example.org/" + std::string(3000, 'a') + "?end", false},
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class WineWebPageAddress : public WineWebPage, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(WineWebPageAddress, ReachesTheBrowserInTheAnsiCodePage) {
    const AddressCase& c = GetParam();
    const std::wstring expected = fromAnsiCodePage(c.address);
    ASSERT_FALSE(expected.empty());
    if (c.beyondLatin1) {
        const std::wstring widenedBytes = [&] {
            std::wstring bytes;
            for (char byte : c.address) bytes += static_cast<wchar_t>(static_cast<unsigned char>(byte));
            return bytes;
        }();
        ASSERT_NE(expected, widenedBytes) << "code page " << GetACP() << " reads these bytes as ISO 8859-1 does";
    }
    const ThreadOutcome outcome = openOnNewThread(c.address.c_str(), Apartment::kNone);
    ASSERT_TRUE(outcome.ran);
    expectOpened(expected, outcome.threadId);
    expectAllReleased(outcome.calls);
    EXPECT_EQ(outcome.afterCall, Apartment::kNone);
}

INSTANTIATE_TEST_SUITE_P(Addresses, WineWebPageAddress, ::testing::ValuesIn(kAddressCases),
                         [](const ::testing::TestParamInfo<AddressCase>& info) {
                             return std::string(info.param.name);
                         });

// --- a browser that fails ---------------------------------------------------------------------

struct FaultCase {
    const char* name;
    BrowserFault fault;
    HRESULT createResult;  // the launcher's CoCreateInstance
    LONG objectsMade;
    const char* calls;  // what the browser object saw
};

const FaultCase kFaultCases[] = {
    {"create_fails", BrowserFault::kCreateFails, E_OUTOFMEMORY, 0, ""},
    // The object is asked for IRunnableObject, and the browser is not used when it will not run.
    {"run_fails", BrowserFault::kRunFails, S_OK, 1, "Run\n"},
    {"no_web_browser2", BrowserFault::kNoWebBrowser2, S_OK, 1, ""},
    // A navigation that failed leaves the window hidden.
    {"navigate_fails", BrowserFault::kNavigateFails, S_OK, 1, "Navigate2\n"},
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class WineWebPageFault : public WineWebPage, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WineWebPageFault, DropsThePageAndReleasesEverything) {
    const FaultCase& c = GetParam();
    resetBrowser(c.fault);
    const ThreadOutcome outcome = openOnNewThread(kAddress, Apartment::kNone);
    ASSERT_TRUE(outcome.ran);

    const BrowserRecord seen = record();
    EXPECT_EQ(outcome.calls.createCalls, 1);
    EXPECT_EQ(outcome.calls.createResult, c.createResult);
    EXPECT_EQ(seen.createRequests, 1);
    EXPECT_EQ(seen.objectsMade, c.objectsMade);
    EXPECT_EQ(std::string(seen.calls), c.calls);
    expectAllReleased(outcome.calls);
    EXPECT_EQ(outcome.calls.initializeCalls, 1);
    EXPECT_EQ(outcome.calls.uninitializeCalls, 1);
    EXPECT_EQ(outcome.afterCall, Apartment::kNone);
}

INSTANTIATE_TEST_SUITE_P(Faults, WineWebPageFault, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// --- no browser class -------------------------------------------------------------------------

// The browser class treated as one that nothing registers: for COM, the class is not there, in
// any context, while its real registration (the browser's own program) stays untouched. An
// in-process registration that names a missing file would not do: asked with CLSCTX_ALL, COM
// goes on to the class's local server, which is the browser's own program.
TEST_F(WineWebPage, OpensNothingWhenTheClassIsNotRegistered) {
    ClassSettings treatAs;
    ASSERT_EQ(treatAs.set("TreatAs", "", guidText(kUnregisteredClass)), ERROR_SUCCESS);
    HRESULT direct = E_UNEXPECTED;
    runOnNewThread([&] {
        if (FAILED(CoInitialize(nullptr))) return;
        IUnknown* object = nullptr;
        direct = CoCreateInstance(kBrowserClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
        if (object != nullptr) object->Release();
        CoUninitialize();
    });
    ASSERT_EQ(direct, REGDB_E_CLASSNOTREG) << "the class is still registered";

    MessageBoxWatcher watcher;
    const ThreadOutcome outcome = openOnNewThread(kAddress, Apartment::kNone);
    watcher.stop();
    ASSERT_TRUE(outcome.ran);
    EXPECT_TRUE(watcher.boxes().empty()) << watcher.boxes().front().title << ": " << watcher.boxes().front().text;
    EXPECT_EQ(outcome.calls.createCalls, 1);
    EXPECT_EQ(outcome.calls.createResult, REGDB_E_CLASSNOTREG);
    expectNothingMade();
    EXPECT_EQ(outcome.calls.initializeCalls, 1);
    EXPECT_EQ(outcome.calls.uninitializeCalls, 1);
    EXPECT_EQ(outcome.afterCall, Apartment::kNone);
}

}  // namespace
}  // namespace lmx::wine
