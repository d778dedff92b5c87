// The VM manager and its console component called from many host threads at once, while the
// tray thread handles its menu and one more thread stops the VM: the calls must neither race
// nor crash, and each must answer as the manager's state allows at the time it is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "com/ijava_console.h"
#include "module/exports.h"
#include "module/module_state.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/window.h"
#include "support/platform_fixture.h"
#include "vmhost/java_vm_manager.h"

namespace lmx::testing {
namespace {

constexpr uint32_t kWait = 10000;
constexpr uint32_t kCommandOpenConsole = 3001;
constexpr uint32_t kCommandHideConsole = 3002;
constexpr char kShowCall[] = "orvane/plugin/JavaRunTime.showJavaConsole(true)";
constexpr char kHideCall[] = "orvane/plugin/JavaRunTime.showJavaConsole(false)";
constexpr char kIsVisibleCall[] = "orvane/plugin/JavaRunTime.isJavaConsoleVisible()";

std::string consoleClassName() {
    char name[64];
    std::snprintf(name, sizeof name, "CJavaConsole %" PRIxPTR, reinterpret_cast<uintptr_t>(module::moduleHandle()));
    return name;
}

bool consoleWindowExists() {
    for (const desktop::WindowInfo& window : desktop::windows())
        if (window.className == consoleClassName()) return true;
    return false;
}

// What one host thread saw.
struct HostRecord {
    int shown = 0;           // ShowConsole(1) calls that answered S_OK
    int visibleAnswers = 0;  // IsConsoleVisible calls that answered S_OK
    int calls = 0;
    std::vector<std::string> faults;
};

// A running VM with the tray icon enabled, so that StartVM brings up this module's own console
// component (the runtime's copy of the library is this very module) and its tray thread.
class ManagerThreadsTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        home = defaultPluginHome();
        setJavaHome(home);
        fake::registry(platform::Hive::LocalMachine)
            .setValue(kProductKey, "HideSystemTrayIcon", platform::RegistryValue::dword(0));
        vmLibrary = &installVmLibrary(home, "server");
        fake::addModule(path({home, "bin", platform::kLibraryFileName}),
                        {{"DllGetClassObject", reinterpret_cast<void*>(&DllGetClassObject)}});
        IClassFactory* classObject = nullptr;
        ASSERT_EQ(DllGetClassObject(kCLSID_JavaVMManager, kIID_IClassFactory, reinterpret_cast<void**>(&classObject)), S_OK);
        ASSERT_EQ(classObject->CreateInstance(nullptr, kIID_IJavaVMManager, reinterpret_cast<void**>(&manager)), S_OK);
        classObject->Release();
        ASSERT_EQ(manager->StartVM(), S_OK);
        managerConsoleReferences = 1;
        // The component the manager obtained is the module's one, reached here as a host would.
        ASSERT_EQ(DllGetClassObject(kCLSID_JavaConsole, kIID_IClassFactory, reinterpret_cast<void**>(&classObject)), S_OK);
        ASSERT_EQ(classObject->CreateInstance(nullptr, kIID_IJavaConsole, reinterpret_cast<void**>(&console)), S_OK);
        classObject->Release();
        std::vector<desktop::IconInfo> icons = desktop::notificationIcons();
        ASSERT_EQ(icons.size(), 1u) << "the console component did not start";
        trayWindow = icons[0].window;
    }

    void TearDown() override {
        desktop::setMenuChooser(nullptr);
        // The tray thread must be done with the component before the module lets it go.
        EXPECT_TRUE(desktop::waitUntil([] { return !consoleWindowExists(); }, kWait));
        // Every successful start took a reference to the component that the manager never gives
        // back (it lasts as long as the process); the test returns them, so that the component
        // goes with the module as every other object does.
        if (console != nullptr) {
            for (int i = 0; i < managerConsoleReferences; ++i) console->Release();
            console->Release();
        }
        if (manager != nullptr) manager->Release();
        PlatformTest::TearDown();
    }

    std::string home;
    fake::Module* vmLibrary = nullptr;
    IJavaVMManager* manager = nullptr;
    IJavaConsole* console = nullptr;
    platform::WindowHandle trayWindow = nullptr;
    int managerConsoleReferences = 0;
};

TEST_F(ManagerThreadsTest, CallsFromManyThreadsWhileAnotherStopsTheVm) {
    constexpr int kHosts = 32;
    // Calls made before the stop: enough that the stop lands among the calls, not before them.
    constexpr int kCallsBeforeStop = kHosts * 8;
    std::atomic<bool> go{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> calls{0};
    std::vector<HostRecord> records(kHosts);
    JNIEnv* const env = &jvm().env;

    // The user opens the tray menu over and over; each time the tray thread asks Java whether
    // the console shows and the user chooses the console item: "hide" while Java answers that
    // it is visible, "open" once the component has stopped (a command it then drops).
    std::atomic<int> hideChoices{0};
    desktop::setMenuChooser([&](const desktop::MenuSnapshot& menu) -> uint32_t {
        for (const desktop::MenuItem& item : menu.items) {
            if (item.command == kCommandHideConsole) ++hideChoices;
            if (item.command == kCommandOpenConsole || item.command == kCommandHideConsole) return item.command;
        }
        return 0;
    });

    std::vector<std::thread> hosts;
    for (int h = 0; h < kHosts; ++h) {
        hosts.emplace_back([&, h] {
            HostRecord& record = records[h];
            auto fault = [&record](const std::string& what) {
                if (record.faults.size() < 5) record.faults.push_back(what);
            };
            while (!go.load()) std::this_thread::yield();
            bool consoleEnded = false;
            // Goes on until it has seen the stop finished, then makes one more round, which
            // must find the component stopped.
            for (bool last = false; !last;) {
                last = stopped.load();
                // The VM is never destroyed: a thread is attached before and after the stop.
                if (manager->AttachThread() != env) fault("AttachThread gave no JNIEnv");
                if (manager->IsVMRunning() != S_OK) fault("IsVMRunning did not answer S_OK");
                HRESULT show = console->ShowConsole(1);
                HRESULT visible = console->IsConsoleVisible();
                if (manager->DetachThread() != S_OK) fault("DetachThread did not answer S_OK");
                for (HRESULT answer : {show, visible}) {
                    if (answer != S_OK && answer != E_FAIL) fault("unexpected answer " + std::to_string(answer));
                    // A stopped component stays stopped.
                    if (answer == S_OK && consoleEnded) fault("the console answered after it had ended");
                    if (answer == E_FAIL) consoleEnded = true;
                }
                if (last && (show != E_FAIL || visible != E_FAIL)) fault("the console answered after StopVM returned");
                record.shown += show == S_OK;
                record.visibleAnswers += visible == S_OK;
                ++record.calls;
                ++calls;
            }
        });
    }
    std::thread shell([&] {
        while (!go.load()) std::this_thread::yield();
        while (!stopped.load()) {
            // After the stop the icon and the window are gone; then this ends.
            if (!desktop::deliverIconNotification(trayWindow, 0, platform::kWmRButtonUp)) break;
            desktop::waitUntilIdle(trayWindow, kWait);
        }
    });
    HRESULT stopResult = E_NOTIMPL;  // anything StopVM never answers
    bool busyBeforeStop = false;
    std::thread stopper([&] {
        while (!go.load()) std::this_thread::yield();
        // The second menu opens only after the first one's command was handled: by then the
        // tray thread has reached Java too.
        busyBeforeStop =
            desktop::waitUntil([&] { return calls.load() >= kCallsBeforeStop && hideChoices.load() >= 2; }, kWait);
        stopResult = manager->StopVM();
        stopped.store(true);
    });
    go.store(true);
    for (std::thread& host : hosts) host.join();
    stopper.join();
    shell.join();

    EXPECT_TRUE(busyBeforeStop) << "the hosts and the tray were not all at work when the VM stopped";
    EXPECT_EQ(stopResult, S_OK);
    int shown = 0;
    int visibleAnswers = 0;
    for (int h = 0; h < kHosts; ++h) {
        SCOPED_TRACE("host thread " + std::to_string(h));
        EXPECT_EQ(records[h].faults, std::vector<std::string>());
        EXPECT_GE(records[h].calls, 1);
        shown += records[h].shown;
        visibleAnswers += records[h].visibleAnswers;
    }
    EXPECT_GT(shown, 0) << "no console call ran before the stop";

    // The tray window goes, and with it the icon; nothing answers any more.
    EXPECT_TRUE(desktop::waitUntil([] { return !consoleWindowExists(); }, kWait));
    EXPECT_TRUE(desktop::notificationIcons().empty());
    EXPECT_EQ(console->ShowConsole(1), E_FAIL);
    EXPECT_EQ(console->IsConsoleVisible(), E_FAIL);
    EXPECT_EQ(vmLibrary->freesEver, 1);

    // Every console call that answered S_OK reached Java exactly once, and nothing else did:
    // the hosts only show the console, the tray menu only hides it (a choice that arrives
    // after the stop is dropped).
    std::vector<std::string> javaCalls = jvm().staticCalls;
    EXPECT_EQ(std::count(javaCalls.begin(), javaCalls.end(), kShowCall), shown);
    const auto hidden = std::count(javaCalls.begin(), javaCalls.end(), kHideCall);
    EXPECT_GE(hidden, 1);
    EXPECT_LE(hidden, hideChoices.load());
    // The menu asks too, once for each time it opened.
    EXPECT_GE(std::count(javaCalls.begin(), javaCalls.end(), kIsVisibleCall), visibleAnswers);
    for (const std::string& call : javaCalls) {
        bool known = call == kShowCall || call == kHideCall || call == kIsVisibleCall ||
                     call.rfind("orvane/plugin/JavaRunTime.initEnvironment(", 0) == 0 ||
                     call.rfind("java/lang/System.load(", 0) == 0;
        EXPECT_TRUE(known) << call;
    }
}

// Hosts that start the VM again and again (each start initialises the console component
// once more, while its tray thread may be building the menu) while others call the console
// and the user opens the tray menu: one VM, one tray window with one icon, and every call
// answers as for a running VM.
TEST_F(ManagerThreadsTest, RepeatedStartsWhileTheConsoleIsInUse) {
    constexpr int kStarters = 4;
    constexpr int kCallers = 4;
    constexpr int kMenus = 40;
    std::atomic<int> ready{0};
    std::atomic<int> faults{0};
    std::atomic<int> starts{0};
    std::atomic<bool> menusDone{false};
    desktop::setMenuChooser([](const desktop::MenuSnapshot&) -> uint32_t { return 0; });
    auto together = [&ready] {
        ++ready;
        while (ready.load() < kStarters + kCallers + 1) std::this_thread::yield();
    };
    // The starters and callers go on for as long as the user opens menus.
    std::vector<std::thread> threads;
    for (int i = 0; i < kStarters; ++i)
        threads.emplace_back([&] {
            together();
            while (!menusDone.load()) {
                if (manager->StartVM() != S_OK) ++faults;
                ++starts;
            }
        });
    for (int i = 0; i < kCallers; ++i)
        threads.emplace_back([&] {
            together();
            while (!menusDone.load())
                if (console->ShowConsole(1) != S_OK || console->IsConsoleVisible() != S_OK) ++faults;
        });
    threads.emplace_back([&] {
        together();
        for (int n = 0; n < kMenus; ++n) {
            if (!desktop::deliverIconNotification(trayWindow, 0, platform::kWmRButtonUp)) ++faults;
            if (!desktop::waitUntilIdle(trayWindow, kWait)) ++faults;
        }
        menusDone.store(true);
    });
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(starts.load(), 0);
    if (faults.load() == 0) managerConsoleReferences += starts.load();
    EXPECT_EQ(jvm().createCalls, 1);
    std::vector<desktop::IconInfo> icons = desktop::notificationIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, trayWindow);
    int consoleWindows = 0;
    for (const desktop::WindowInfo& window : desktop::windows()) consoleWindows += window.className == consoleClassName();
    EXPECT_EQ(consoleWindows, 1);
    EXPECT_EQ(manager->StopVM(), S_OK);
}

}  // namespace
}  // namespace lmx::testing
