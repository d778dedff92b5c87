/*
 * Drives the VM manager through its COM interface against a fake platform and a fake JVM, and
 * checks result codes together with outside effects: performance marks, message boxes, library
 * frees and COM initialisations. Each test gets a fresh manager from the module's class factory. A
 * start succeeds only after a VM library has been installed under the Java home, so tests leave it
 * out to make the start fail. A second fixture adds a recording console component, served from a
 * library in the home's bin directory, to show what starts and stops ask of it.
 */
#include "vmhost/java_vm_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "module/exports.h"
#include "module/module_state.h"
#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

class ManagerTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        home = defaultPluginHome();
        setJavaHome(home);
        installRecorder(home, &recorder);
        fake::setEnv("DEPLOY_PERF_ENABLED", "true");
        IClassFactory* classObject = nullptr;
        ASSERT_EQ(DllGetClassObject(kCLSID_JavaVMManager, kIID_IClassFactory, reinterpret_cast<void**>(&classObject)), S_OK);
        ASSERT_EQ(classObject->CreateInstance(nullptr, kIID_IJavaVMManager, reinterpret_cast<void**>(&manager)), S_OK);
        classObject->Release();
    }
    void TearDown() override {
        // The pointer is null when an assertion in SetUp failed early, or when a test cleared it
        // because the module had already taken the reference.
        if (manager != nullptr) manager->Release();
        PlatformTest::TearDown();
    }

    std::string home;
    RecordingRecorder recorder;
    IJavaVMManager* manager = nullptr;
};

TEST_F(ManagerTest, NewManagerHasNoVm) {
    EXPECT_EQ(manager->IsVMRunning(), E_FAIL);
    EXPECT_EQ(manager->AttachThread(), nullptr);
    EXPECT_EQ(manager->DetachThread(), S_OK);
    // The one sum covers both counters: without a VM, neither call reaches JNI, although detaching
    // still answers S_OK.
    EXPECT_EQ(jvm().attachCalls + jvm().detachCalls, 0);
}

TEST_F(ManagerTest, ReservedSlotsAnswerTheirFixedResults) {
    // A writable array, so that a slot that did write to its argument would be caught by the
    // comparison below.
    char text[] = "unchanged";
    EXPECT_EQ(manager->ReservedStatus(), E_FAIL);
    EXPECT_EQ(manager->ReservedText(text), S_OK);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(manager->ReservedTwoArgs(1, 2), E_NOTIMPL);
    EXPECT_EQ(manager->ReservedOneArg(3), E_NOTIMPL);
}

TEST_F(ManagerTest, SuccessfulStartRunsTheVmAndMarksEveryPhase) {
    installVmLibrary(home, "server");
    ASSERT_EQ(manager->StartVM(), S_OK);
    EXPECT_EQ(manager->IsVMRunning(), S_OK);
    EXPECT_EQ(manager->AttachThread(), &jvm().env);
    EXPECT_EQ(manager->DetachThread(), S_OK);
    EXPECT_EQ(jvm().detachCalls, 1);
    // The marks nest. PATH, library load, VM creation and method registration lie inside the
    // startup phase, while initEnvironment runs after startup has ended but still inside the outer
    // initialization phase.
    const std::vector<std::string> expected = {
        "START - Native - JVM - Plug-in Java VM initialization phase",
        "START - Native - JVM - Plug-in Java VM startup",
        "START - Native - JVM - adding Java home and current directory to PATH",
        "END   - Native - JVM - adding Java home and current directory to PATH",
        "START - Native - JVM - load Java VM library (jvm.dll)",
        "END   - Native - JVM - load Java VM library (jvm.dll)",
        "START - Native - JVM - call JNI function JNI_CreateJavaVM",
        "END   - Native - JVM - call JNI function JNI_CreateJavaVM",
        "START - Native - JVM - register common JNI methods",
        "END   - Native - JVM - register common JNI methods",
        "END   - Native - JVM - Plug-in Java VM startup",
        "START - Native - JVM - invoke JavaRunTime.initEnvironment",
        "END   - Native - JVM - invoke JavaRunTime.initEnvironment",
        "END   - Native - JVM - Plug-in Java VM initialization phase",
    };
    EXPECT_EQ(recorder.marks, expected);
}

// No VM library is installed here, which is what makes the start fail. The outer END mark must
// still be written, so the phases stay paired on the failure path.
TEST_F(ManagerTest, FailedStartAnswersFailAndStillMarksTheOuterPhase) {
    EXPECT_EQ(manager->StartVM(), E_FAIL);
    EXPECT_EQ(manager->IsVMRunning(), E_FAIL);
    EXPECT_EQ(manager->AttachThread(), nullptr);
    // Asserted rather than expected, because front() and back() on an empty vector are undefined.
    ASSERT_GE(recorder.marks.size(), 2u);
    EXPECT_EQ(recorder.marks.front(), "START - Native - JVM - Plug-in Java VM initialization phase");
    EXPECT_EQ(recorder.marks.back(), "END   - Native - JVM - Plug-in Java VM initialization phase");
    EXPECT_EQ(fake::messageBoxes().size(), 1u);
}

TEST_F(ManagerTest, RunningOutOfMemoryOnTheWayFailsTheStartAndNotTheHost) {
    installVmLibrary(home, "server");
    // The first marker reads the registry before anything else.
    fake::setRegistryOutOfMemory(true);
    EXPECT_EQ(manager->StartVM(), E_FAIL);
    // The failure comes before JNI_CreateJavaVM is reached, so the later start can still make the
    // first and only VM.
    EXPECT_EQ(jvm().createCalls, 0);
    EXPECT_EQ(manager->IsVMRunning(), E_FAIL);
    // Nothing is left half done: the lock is free and the next start goes as usual.
    fake::setRegistryOutOfMemory(false);
    EXPECT_EQ(manager->StartVM(), S_OK);
    EXPECT_EQ(jvm().createCalls, 1);
}

TEST_F(ManagerTest, SecondStartChangesNothing) {
    installVmLibrary(home, "server");
    ASSERT_EQ(manager->StartVM(), S_OK);
    // A first start leaves 14 marks. The second adds an outer START, the initEnvironment pair and
    // an outer END, making 18, so index 14 + 1 is the initEnvironment START.
    const size_t marks = recorder.marks.size();
    ASSERT_EQ(manager->StartVM(), S_OK);
    EXPECT_EQ(jvm().createCalls, 1);
    // The outer phase is marked again, and the Java side is told where it lives again.
    EXPECT_EQ(recorder.marks.size(), marks + 4);
    EXPECT_EQ(recorder.marks[marks + 1], "START - Native - JVM - invoke JavaRunTime.initEnvironment");
}

TEST_F(ManagerTest, StopTwiceGivesTheLibraryUpOnce) {
    fake::Module& library = installVmLibrary(home, "server");
    ASSERT_EQ(manager->StartVM(), S_OK);
    EXPECT_EQ(manager->StopVM(), S_OK);
    EXPECT_EQ(manager->StopVM(), S_OK);
    EXPECT_EQ(library.freesEver, 1);
    // The library's own detach stops once more, and takes the reference a host never gave back.
    module::processDetach();
    // processDetach has released the manager, so TearDown must not release it again.
    manager = nullptr;
    EXPECT_EQ(library.freesEver, 1);
    EXPECT_EQ(module::activeVMManager(), nullptr);
}

TEST_F(ManagerTest, AttachWaitsWhileAnotherThreadHoldsTheLock) {
    installVmLibrary(home, "server");
    ASSERT_EQ(manager->StartVM(), S_OK);
    JNIEnv* fromThread = nullptr;
    std::thread other([&] { fromThread = manager->AttachThread(); });
    // Joining first makes the other thread's write to fromThread complete and visible before it is
    // read.
    other.join();
    EXPECT_EQ(fromThread, &jvm().env);
}


// --- the console component ----------------------------------------------------------------------

namespace console {

// A console component of the runtime's copy of the library, recording what the manager asks.
struct RecordingConsole : IJavaConsole {
    HRESULT LMX_STDCALL QueryInterface(const IID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // References are only counted. The component is a static object, so a count of zero destroys
    // nothing.
    ULONG LMX_STDCALL AddRef() override { return ++references; }
    ULONG LMX_STDCALL Release() override { return --references; }
    HRESULT LMX_STDCALL Initialize(IJavaVMManager* manager) override {
        initializedWith.push_back(manager);
        // Initialisations minus uninitialisations gives the COM initialisations still open at this
        // moment: 1 when the manager has entered COM around the call, 0 when it has not.
        comDuringInitialize = fake::comInitializations() - fake::comUninitializations();
        return S_OK;
    }
    HRESULT LMX_STDCALL Terminate() override {
        ++terminations;
        return S_OK;
    }
    HRESULT LMX_STDCALL ShowConsole(int32_t) override { return S_OK; }
    HRESULT LMX_STDCALL IsConsoleVisible() override { return S_FALSE; }
    HRESULT LMX_STDCALL GetWebSiteAddress(char*, int32_t) override { return S_OK; }

    ULONG references = 0;
    std::vector<IJavaVMManager*> initializedWith;
    // Starts at -1 so that "Initialize never ran" differs from 0, "ran without COM".
    int comDuringInitialize = -1;
    int terminations = 0;
};

RecordingConsole component;

struct ConsoleFactory : IClassFactory {
    HRESULT LMX_STDCALL QueryInterface(const IID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG LMX_STDCALL AddRef() override { return 2; }
    ULONG LMX_STDCALL Release() override { return 1; }
    HRESULT LMX_STDCALL CreateInstance(IUnknown*, const IID& iid, void** out) override {
        if (!sameGuid(iid, kIID_IJavaConsole)) return E_NOINTERFACE;
        // The caller receives its own reference, so the final count tells how many components were
        // handed out and not given back.
        component.AddRef();
        *out = static_cast<IJavaConsole*>(&component);
        return S_OK;
    }
    HRESULT LMX_STDCALL LockServer(int) override { return S_OK; }
};

ConsoleFactory factory;

// Takes the place of the library's DllGetClassObject export. It knows the console class alone and
// hands out the static factory, whose reference counts are fixed.
HRESULT LMX_STDCALL getClassObject(const CLSID& clsid, const IID&, void** out) {
    if (!sameGuid(clsid, kCLSID_JavaConsole)) {
        *out = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    *out = static_cast<IClassFactory*>(&factory);
    return S_OK;
}

}  // namespace console

class ManagerConsoleTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // The component outlives each test, so its records are reset here; otherwise one test's
        // counts would leak into the next.
        console::component = console::RecordingConsole();
        installVmLibrary(home, "server");
        fake::addModule(path({home, "bin", platform::kLibraryFileName}),
                        {{"DllGetClassObject", reinterpret_cast<void*>(&console::getClassObject)}});
    }
    void setTrayIcon(platform::RegistryValue value) {
        fake::registry(platform::Hive::LocalMachine).setValue(kProductKey, "HideSystemTrayIcon", value);
    }
};

TEST_F(ManagerConsoleTest, EveryStartInitialisesTheConsoleUnderComAndStopTerminatesIt) {
    // Zero means the icon is not hidden. The value has to be written, since a missing setting also
    // leaves the console out.
    setTrayIcon(platform::RegistryValue::dword(0));
    ASSERT_EQ(manager->StartVM(), S_OK);
    ASSERT_EQ(console::component.initializedWith, std::vector<IJavaVMManager*>({manager}));
    EXPECT_EQ(console::component.comDuringInitialize, 1);
    EXPECT_EQ(fake::comInitializations(), fake::comUninitializations());
    ASSERT_EQ(manager->StartVM(), S_OK);
    // Unlike VM creation, console initialisation is repeated by a start that finds the VM running.
    EXPECT_EQ(console::component.initializedWith.size(), 2u);
    EXPECT_EQ(manager->StopVM(), S_OK);
    // Two initialisations are answered by a single Terminate.
    EXPECT_EQ(console::component.terminations, 1);
    // The manager keeps its references: the component is told to end instead.
    EXPECT_EQ(console::component.references, 2u);
}

// Each row takes away one condition for the console and leaves the others in place. Only the
// missing VM makes the start itself fail; a component that cannot be loaded is tolerated.
TEST_F(ManagerConsoleTest, NoConsoleWhenTheIconIsHiddenTheVmFailsOrTheComponentCannotBeHad) {
    struct Case {
        const char* name;
        bool iconSetting;
        uint32_t hide;
        bool vmLibrary;
        bool componentLibrary;
        HRESULT start;
    };
    const Case kCases[] = {
        {"no icon setting", false, 0, true, true, S_OK},
        {"icon hidden", true, 1, true, true, S_OK},
        {"VM fails", true, 0, false, true, E_FAIL},
        {"component library missing", true, 0, true, false, S_OK},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        // The framework has already run SetUp once, so each row first tears that state down and
        // builds a new one. The last row's state is left for the framework's own TearDown.
        TearDown();
        SetUp();
        if (row.iconSetting) setTrayIcon(platform::RegistryValue::dword(row.hide));
        // The library is both removed from the file system and made to fail on loading, so neither
        // a file check nor a load attempt can find a VM.
        if (!row.vmLibrary) fake::removeFile(vmLibraryPath(home, "server"));
        if (!row.vmLibrary) fake::module(vmLibraryPath(home, "server"))->loadError = 126;
        if (!row.componentLibrary) fake::module(path({home, "bin", platform::kLibraryFileName}))->loadError = 126;
        EXPECT_EQ(manager->StartVM(), row.start);
        EXPECT_TRUE(console::component.initializedWith.empty());
        // Stopping answers S_OK even in the row where no VM ever started.
        EXPECT_EQ(manager->StopVM(), S_OK);
        EXPECT_EQ(console::component.terminations, 0);
        // Holds on the failure rows too: whatever COM initialisation a start made has been undone.
        EXPECT_EQ(fake::comInitializations(), fake::comUninitializations());
    }
}

}  // namespace
}  // namespace lmx::testing
