// The console component against the in-memory platform: its tray thread and hidden window, the
// icon and balloon it shows, the menu and the commands that reach it through the shell, and the
// interface a host calls directly.
#include "tray/java_console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "module/exports.h"
#include "module/module_state.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/notification_area.h"
#include "platform/window.h"
#include "support/platform_fixture.h"
#include "web_site.h"

namespace lmx::testing {
namespace {

using desktop::EventKind;
using platform::WindowHandle;

// Limit handed to the waits on the tray thread, which works beside the test's own thread. Where
// the result of a wait is checked, running out of time becomes a test failure rather than a hang.
constexpr uint32_t kWait = 10000;
// The message the icon is expected to carry as its callback. The same number is also tried as a
// command further down, where it must count as unknown: callback messages and command numbers are
// separate ranges.
constexpr uint32_t kCallback = 3005;
// Looked up under the current user's hive, unlike kProductKey, which the tests read from the
// machine's hive.
constexpr char kBalloonKey[] = "SOFTWARE\\Tessaly\\Java Runtime Environment\\1.6.0_04";
// The recorder's marks are compared as whole strings, so the padding after END in the second
// marker counts as well.
constexpr char kStartMarker[] = "START - Native - JVM - Java console initialization";
constexpr char kEndMarker[] = "END   - Native - JVM - Java console initialization";
constexpr char kJavaRunTime[] = "orvane/plugin/JavaRunTime";
// The fake VM records a static call as class, method and arguments in one string. The list of
// throwing methods takes the same name without the parentheses.
constexpr char kIsVisibleCall[] = "orvane/plugin/JavaRunTime.isJavaConsoleVisible()";
constexpr char kShowCall[] = "orvane/plugin/JavaRunTime.showJavaConsole(true)";
constexpr char kHideCall[] = "orvane/plugin/JavaRunTime.showJavaConsole(false)";
constexpr char kAboutCall[] = "com/orvane/deploy/ui/UIFactory.showAboutJavaDialog()";

using Calls = std::vector<std::string>;

// A VM manager that only hands out the fake VM's JNIEnv (or none, as a VM that does not run).
class FakeManager final : public IJavaVMManager {
public:
    // Clears the out pointer before refusing, as COM asks, so a caller never goes on with a stale
    // value.
    HRESULT LMX_STDCALL QueryInterface(const IID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Constant, because nothing is counted: the manager is a plain member of the fixture, and a
    // Release by the component must not destroy it.
    ULONG LMX_STDCALL AddRef() override { return 1; }
    ULONG LMX_STDCALL Release() override { return 1; }
    HRESULT LMX_STDCALL StartVM() override { return S_OK; }
    HRESULT LMX_STDCALL StopVM() override { return S_OK; }
    // Counts before it looks at env, so an attach that yields no JNIEnv is counted too. The test
    // of failed starts relies on this when it expects exactly one attempt.
    JNIEnv* LMX_STDCALL AttachThread() override {
        ++attachCalls;
        return env.load();
    }
    HRESULT LMX_STDCALL DetachThread() override { return S_OK; }
    // Says yes even while env is null. A VM that does not run therefore shows itself to the
    // component only through the null result of AttachThread.
    HRESULT LMX_STDCALL IsVMRunning() override { return S_OK; }
    HRESULT LMX_STDCALL ReservedStatus() override { return E_FAIL; }
    HRESULT LMX_STDCALL ReservedText(char*) override { return S_OK; }
    HRESULT LMX_STDCALL ReservedTwoArgs(int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT LMX_STDCALL ReservedOneArg(int32_t) override { return E_NOTIMPL; }

    // Atomic, like the counter, because the tray thread attaches for menu commands while the
    // test's thread may exchange the environment or read the count.
    std::atomic<JNIEnv*> env{nullptr};
    std::atomic<int> attachCalls{0};
};

// The class name carries the module handle in hexadecimal without a 0x prefix, so a handle of
// 0x1000 would give "CJavaConsole 1000". The 13 fixed characters, 16 digits of a 64-bit handle and
// the NUL make 30, well within the 64 bytes.
std::string consoleClassName() {
    char name[64];
    std::snprintf(name, sizeof name, "CJavaConsole %" PRIxPTR, reinterpret_cast<uintptr_t>(module::moduleHandle()));
    return name;
}

// Filters the desktop's windows by class name, so windows of other classes are not counted. An
// empty result is how endConsole recognizes that the component's window has ended.
std::vector<desktop::WindowInfo> consoleWindows() {
    std::vector<desktop::WindowInfo> found;
    for (const desktop::WindowInfo& window : desktop::windows())
        if (window.className == consoleClassName()) found.push_back(window);
    return found;
}

// Asks for one particular handle instead of the class, for tests that follow the end of a window
// they have noted.
bool windowExists(WindowHandle handle) {
    for (const desktop::WindowInfo& window : desktop::windows())
        if (window.window == handle) return true;
    return false;
}

// Gives the events of one kind that came after the sequence number, in their recorded order.
// Callers take desktop::lastEventSequence() before the action, so that events of earlier steps are
// left out.
std::vector<desktop::Event> eventsOf(EventKind kind, uint64_t after) {
    std::vector<desktop::Event> found;
    for (const desktop::Event& event : desktop::events(after))
        if (event.kind == kind) found.push_back(event);
    return found;
}

// A text field of a notification record, up to its first NUL and never past its end.
template <size_t N>
std::string field(const char (&text)[N]) {
    // strnlen stops at N, so a field that is filled completely and has no NUL still gives exactly
    // N characters instead of reading into the next field.
    return std::string(text, strnlen(text, N));
}

// One line per menu item, so that a whole menu compares and prints as one list.
std::vector<std::string> describe(const desktop::MenuSnapshot& menu) {
    std::vector<std::string> lines;
    for (const desktop::MenuItem& item : menu.items) {
        if (item.separator) {
            lines.push_back("----");
            continue;
        }
        // An item with command 3003 and the text "&About Java Technology" that is the default
        // becomes "3003 &About Java Technology [default]"; the ampersand that marks the access key
        // stays in.
        lines.push_back(std::to_string(item.command) + " " + item.text + (item.isDefault ? " [default]" : ""));
    }
    return lines;
}

// Looks for one exact call, all four arguments equal, anywhere in the record. It tells neither how
// often the call was made nor when.
bool calledDefaultProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    for (const fake::DefaultProcedureCall& call : fake::defaultProcedureCalls())
        if (call.window == window && call.message == message && call.first == first && call.second == second)
            return true;
    return false;
}

// Creates the component anew for each test but does not initialize it; tests call start() for
// that, so they can also look at the state before it. TearDown terminates whatever is still
// running, which works because Terminate also succeeds on a component that was never started or
// has already stopped.
class JavaConsoleTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        home = defaultPluginHome();
        setJavaHome(home);  // the product key exists, and the markers find the recorder through it
        installRecorder(home, &recorder);
        fake::setEnv("DEPLOY_PERF_ENABLED", "true");
        // Without an environment AttachThread gives null and Initialize fails, so the fake VM's
        // must be in place before start().
        manager.env = &jvm().env;
        // Obtains the component as a COM host does, through the exported class object and its
        // factory, so each test passes through that path as well.
        IClassFactory* classObject = nullptr;
        ASSERT_EQ(DllGetClassObject(kCLSID_JavaConsole, kIID_IClassFactory, reinterpret_cast<void**>(&classObject)),
                  S_OK);
        ASSERT_EQ(classObject->CreateInstance(nullptr, kIID_IJavaConsole, reinterpret_cast<void**>(&console)), S_OK);
        // Only the factory's reference is given back here. The one to the component is held in
        // console until TearDown.
        classObject->Release();
    }

    void TearDown() override {
        // First, because a chooser may hold references to locals of the test body, and those are
        // gone by now.
        desktop::setMenuChooser(nullptr);
        // Null when SetUp failed before the component was made; googletest runs TearDown in that
        // case too.
        if (console != nullptr) {
            // Must come before Release: the window's user data points at the component, so the
            // component has to outlive the window and the tray thread that serves it.
            endConsole();
            console->Release();
        }
        PlatformTest::TearDown();
    }

    // Reaches members of the concrete class, such as EnsureTrayIcon. The cast is valid because the
    // object was created under the component's own class ID.
    CJavaConsole* component() { return static_cast<CJavaConsole*>(console); }

    // Initialize with the fake manager; the one window of the component is then `window`.
    void start() {
        // A failed ASSERT leaves only this function, not the test. Callers therefore wrap start()
        // in ASSERT_NO_FATAL_FAILURE; without it they would go on with an old or null window.
        ASSERT_EQ(console->Initialize(&manager), S_OK);
        // Read without waiting, which holds Initialize to a rule: the window already exists when
        // it returns, although another thread makes it.
        std::vector<desktop::WindowInfo> made = consoleWindows();
        ASSERT_EQ(made.size(), 1u);
        window = made.front().window;
    }

    // Terminate, then wait until the tray thread has ended the window.
    void endConsole() {
        EXPECT_EQ(console->Terminate(), S_OK);
        // The window ends on the tray thread and may outlast the call to Terminate. Tests that
        // start the component again in a loop need it gone, since start() insists on finding
        // exactly one window.
        EXPECT_TRUE(desktop::waitUntil([] { return consoleWindows().empty(); }, kWait));
    }

    // The shell delivers the icon's notification; returns once the tray thread has handled it
    // and everything it led to (a chosen menu command, for one).
    void notify(uint32_t notification) {
        // The id 0 is the one under which the component adds its icon.
        ASSERT_TRUE(desktop::deliverIconNotification(window, 0, notification));
        ASSERT_TRUE(desktop::waitUntilIdle(window, kWait));
    }

    // Posts to the window's queue, so the message is handled on the tray thread, and returns once
    // that thread is idle again. Results can then be checked without a further wait.
    void post(uint32_t message, uintptr_t first, intptr_t second) {
        ASSERT_TRUE(platform::postMessage(window, message, first, second));
        ASSERT_TRUE(desktop::waitUntilIdle(window, kWait));
    }

    // Opens the menu with a right-click and chooses the command (0: closes it); gives the
    // menu as it was shown.
    desktop::Event chooseFromMenu(uint32_t command) {
        desktop::setMenuChooser([command](const desktop::MenuSnapshot&) { return command; });
        // Taken before the click, so that the wait below finds this menu and not one shown earlier
        // in the test.
        uint64_t before = desktop::lastEventSequence();
        notify(platform::kWmRButtonUp);
        desktop::Event shown{};
        EXPECT_TRUE(desktop::waitForEvent(EventKind::MenuShown, before, 0, &shown));
        // Removed at once, so that a later menu in the same test is not answered with this
        // command.
        desktop::setMenuChooser(nullptr);
        return shown;
    }

    platform::RegistryStore& machine() { return fake::registry(platform::Hive::LocalMachine); }
    platform::RegistryStore& user() { return fake::registry(platform::Hive::CurrentUser); }

    std::string home;
    // The recorder and the manager are handed out by address. As members of the fixture they stay
    // alive through TearDown, in which the component is terminated.
    RecordingRecorder recorder;
    FakeManager manager;
    IJavaConsole* console = nullptr;
    // Set by start() and not cleared by endConsole(), so after a stop it still holds the old
    // handle. A later start() overwrites it; tests that need the old one copy it first.
    WindowHandle window = nullptr;
};

// --- Initialize and Terminate --------------------------------------------------------------------

TEST_F(JavaConsoleTest, InitializeWithoutManagerOrWithoutRunningVmFailsAndStartsNothing) {
    // A missing manager is noticed after the start marker is written but before anything is
    // attached. The end marker is left out on failure, so the marks show a start without its end.
    EXPECT_EQ(console->Initialize(nullptr), E_FAIL);
    EXPECT_EQ(recorder.marks, Calls{kStartMarker});
    EXPECT_EQ(manager.attachCalls, 0);

    // Now there is a manager but no JNIEnv: exactly one attach is tried, and the failure leaves a
    // second start marker after the first.
    manager.env = nullptr;
    EXPECT_EQ(console->Initialize(&manager), E_FAIL);
    EXPECT_EQ(manager.attachCalls, 1);
    EXPECT_EQ(recorder.marks, (Calls{kStartMarker, kStartMarker}));

    // Neither failure may have got as far as the tray thread: no window, no icon, and no event of
    // any kind on the desktop.
    EXPECT_TRUE(consoleWindows().empty());
    EXPECT_TRUE(desktop::notificationIcons().empty());
    EXPECT_TRUE(desktop::events().empty());
    // The balloon must not be noted as shown when it was not, or the user would never get to see
    // it.
    EXPECT_EQ(user().findValue(kBalloonKey, "BalloonShown"), nullptr);

    // A failed start is left by a later one.
    manager.env = &jvm().env;
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(desktop::notificationIcons().size(), 1u);
}

TEST_F(JavaConsoleTest, InitializeMakesAHiddenWindowOnATrayThreadAndAddsTheIcon) {
    ASSERT_NO_FATAL_FAILURE(start());
    desktop::WindowInfo made = consoleWindows().front();
    EXPECT_EQ(made.title, "Java Sys Tray");
    EXPECT_NE(made.thread, 0u);
    // The window belongs to the thread that created it, so this tells that Initialize did not make
    // it on the caller's thread.
    EXPECT_NE(made.thread, platform::currentThread());
    EXPECT_EQ(made.parent, nullptr);
    // The window carries the component's address in its user data, compared here as the address of
    // the interface pointer.
    EXPECT_EQ(made.userData, static_cast<void*>(console));
    // The caller's thread is attached to the VM once; the tray thread is not, until a command
    // needs Java.
    EXPECT_EQ(manager.attachCalls, 1);
    EXPECT_EQ(recorder.marks, (Calls{kStartMarker, kEndMarker}));

    std::vector<desktop::IconInfo> icons = desktop::notificationIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, window);
    EXPECT_EQ(icons[0].id, 0u);
    EXPECT_TRUE(icons[0].hasCallback);
    EXPECT_EQ(icons[0].callbackMessage, kCallback);
    EXPECT_NE(icons[0].icon, nullptr);
    EXPECT_EQ(icons[0].tip, "Quorvane");
    EXPECT_TRUE(desktop::waitUntilIdle(window, kWait)) << "the tray thread waits for messages";
}

TEST_F(JavaConsoleTest, BalloonIsShownOnceAfterTheIconUntilTheUserHasSeenIt) {
    const std::string kBalloonText = std::string("Visit us for more information at:\r\n") + resources::kWebSiteAddress;
    struct Case {
        const char* name;
        bool present;
        platform::RegistryValue stored;
        bool balloon;
    };
    // Only a readable value that is not 0 counts as seen. The last case has 1 as its first byte,
    // but five bytes do not fit a DWORD, so it is treated like a missing value and the balloon
    // comes again.
    const Case kCases[] = {
        {"never shown", false, {}, true},
        {"shown", true, platform::RegistryValue::dword(1), false},
        {"stored as 0", true, platform::RegistryValue::dword(0), true},
        {"unreadable, more than 4 bytes", true, {platform::kRegBinary, {1, 0, 0, 0, 0}}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case ends with the flag stored as 1, so without clearing the hive the balloon would
        // be missing from the cases after the first.
        user().clear();
        if (c.present) user().setValue(kBalloonKey, "BalloonShown", c.stored);
        uint64_t before = desktop::lastEventSequence();
        ASSERT_NO_FATAL_FAILURE(start());

        // Collects both kinds of request in one list to keep their order: the icon has to be added
        // before it can be modified.
        std::vector<desktop::Event> requests;
        for (const desktop::Event& event : desktop::events(before))
            if (event.kind == EventKind::IconAdd || event.kind == EventKind::IconModify) requests.push_back(event);
        // With the value stored as 0 there are two requests, an add and then a modify that carries
        // the balloon; with 1 there is the add alone.
        ASSERT_EQ(requests.size(), c.balloon ? 2u : 1u);
        const desktop::Event& add = requests[0];
        EXPECT_EQ(add.kind, EventKind::IconAdd);
        EXPECT_TRUE(add.accepted);
        // The add carries no balloon, as the empty info text and the zero timeout below confirm.
        // The balloon travels in a request of its own.
        EXPECT_EQ(add.record.flags, platform::kNifMessage | platform::kNifIcon | platform::kNifTip);
        EXPECT_EQ(field(add.record.tip), "Quorvane");
        EXPECT_EQ(field(add.record.info), "");
        EXPECT_EQ(add.record.timeout, 0u);
        if (c.balloon) {
            const desktop::Event& modify = requests[1];
            EXPECT_EQ(modify.kind, EventKind::IconModify);
            EXPECT_EQ(modify.record.flags, 0x17u);
            EXPECT_EQ(modify.record.timeout, 15000u);
            EXPECT_EQ(field(modify.record.infoTitle), "Quorvane");
            EXPECT_EQ(field(modify.record.info), kBalloonText);
        }
        EXPECT_EQ(eventsOf(EventKind::BalloonShown, before).size(), c.balloon ? 1u : 0u);
        // Expected in every case, so an old 0 or a value of the wrong size is replaced by a DWORD
        // 1. The ASSERT protects the next line, which dereferences the result.
        ASSERT_NE(user().findValue(kBalloonKey, "BalloonShown"), nullptr);
        EXPECT_EQ(*user().findValue(kBalloonKey, "BalloonShown"), platform::RegistryValue::dword(1));
        endConsole();
    }
}

TEST_F(JavaConsoleTest, RepeatedInitializeKeepsTheOneWindowAndIcon) {
    ASSERT_NO_FATAL_FAILURE(start());
    uint64_t before = desktop::lastEventSequence();
    // A second call succeeds and writes both markers again, yet it keeps the window, the icon and
    // the thread of the first.
    EXPECT_EQ(console->Initialize(&manager), S_OK);
    std::vector<desktop::WindowInfo> made = consoleWindows();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].window, window);
    EXPECT_EQ(desktop::notificationIcons().size(), 1u);
    EXPECT_TRUE(desktop::events(before).empty()) << "no icon request, no balloon";
    EXPECT_EQ(recorder.marks, (Calls{kStartMarker, kEndMarker, kStartMarker, kEndMarker}));
    // The icon still reaches the one tray thread.
    notify(platform::kWmLButtonDblClk);
    // One double-click gives one call, so the notification is handled once and not once per
    // Initialize.
    EXPECT_EQ(jvm().staticCalls, Calls{kAboutCall});
}

TEST_F(JavaConsoleTest, TerminateRemovesTheIconEndsTheWindowAndForgetsTheManager) {
    EXPECT_EQ(console->Terminate(), S_OK) << "before Initialize";
    EXPECT_TRUE(desktop::events().empty());

    ASSERT_NO_FATAL_FAILURE(start());
    uint64_t before = desktop::lastEventSequence();
    EXPECT_EQ(console->Terminate(), S_OK);
    // Read without waiting: the icon must be gone when Terminate returns, while the window may end
    // a little later and is waited for below.
    std::vector<desktop::Event> deletes = eventsOf(EventKind::IconDelete, before);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_TRUE(deletes[0].accepted);
    EXPECT_TRUE(desktop::notificationIcons().empty());
    // Kept aside because the start() at the end of this test overwrites window.
    WindowHandle ended = window;
    EXPECT_TRUE(desktop::waitUntil([&] { return !windowExists(ended); }, kWait));

    EXPECT_EQ(console->Terminate(), S_OK) << "a second time";
    // The count must not move in the two calls that follow. They have to fail before they reach
    // the manager, since a terminated component no longer holds one it may use.
    const int attached = manager.attachCalls;
    EXPECT_EQ(console->ShowConsole(1), E_FAIL);
    EXPECT_EQ(console->IsConsoleVisible(), E_FAIL);
    EXPECT_EQ(manager.attachCalls, attached);
    EXPECT_TRUE(jvm().staticCalls.empty());
    // Counts from before the first Terminate, so the second one must not have asked for another
    // delete.
    EXPECT_EQ(eventsOf(EventKind::IconDelete, before).size(), 1u);

    // A later start makes a new window and icon.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_NE(window, ended);
    std::vector<desktop::IconInfo> icons = desktop::notificationIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, window);
    EXPECT_EQ(console->ShowConsole(1), S_OK);
}

// A new desktop knows no window class, while the library has already registered its own in an
// earlier start: the tray thread must register it again rather than trust that it did.
TEST_F(JavaConsoleTest, InitializeMakesItsWindowAfterTheDesktopForgotTheClass) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Ends the first window and waits for it, so that the reset does not pull the desktop from
    // under a tray thread that is still at work.
    endConsole();
    fake::reset();
    EXPECT_EQ(console->Initialize(&manager), S_OK);
    EXPECT_EQ(consoleWindows().size(), 1u);
    EXPECT_EQ(desktop::notificationIcons().size(), 1u);
}

// Holds a menu open on the tray thread while the test's thread runs Terminate, and only then lets
// the command be chosen. The command therefore arrives at a component that has already stopped and
// must leave no trace.
TEST_F(JavaConsoleTest, MenuStillOpenWhenTerminateRunsActsOnNothing) {
    // Each command has its own trace that must be missing below: a browser request for 3008, the
    // stored setting for 3006, a Java call for 3001 and 3003, a started program or a message box
    // for 3007.
    const uint32_t kCommands[] = {3008, 3006, 3001, 3003, 3007};
    for (uint32_t command : kCommands) {
        SCOPED_TRACE(command);
        ASSERT_NO_FATAL_FAILURE(start());
        // Shared between the test's thread and the chooser, which runs while the menu is open,
        // hence atomic. The chooser holds them by reference, so it is removed before they go out
        // of scope at the end of the loop body.
        std::atomic<int> menusOpened{0};
        std::atomic<bool> terminated{false};
        desktop::setMenuChooser([&](const desktop::MenuSnapshot& menu) -> uint32_t {
            if (++menusOpened > 1) return 0;  // a menu opened after Terminate: the test fails, not hangs
            // Keeps the menu open until Terminate has returned. Should Terminate itself wait for
            // the open menu, the limit ends this wait and neither side blocks forever.
            desktop::waitUntil([&] { return terminated.load(); }, kWait);
            // Whatever reaches the window now finds the component stopped: the command itself
            // and the icon's notifications.
            platform::sendMessage(menu.owner, platform::kWmCommand, command, 0);
            platform::sendMessage(menu.owner, kCallback, 0, platform::kWmRButtonUp);
            platform::sendMessage(menu.owner, kCallback, 0, platform::kWmLButtonDblClk);
            platform::sendMessage(menu.owner, kCallback, 0, platform::kNinBalloonUserClick);
            return command;
        });
        // Not notify(), which waits until the tray thread is idle; that cannot happen while the
        // chooser holds the menu open.
        ASSERT_TRUE(desktop::deliverIconNotification(window, 0, platform::kWmRButtonUp));
        // Once the chooser has been entered, the menu is built and Java has been asked for the
        // console's state. The attach count taken next thus includes that question and must stay
        // as it is.
        ASSERT_TRUE(desktop::waitUntil([&] { return menusOpened.load() > 0; }, kWait));
        const int attached = manager.attachCalls;
        uint64_t before = desktop::lastEventSequence();
        EXPECT_EQ(console->Terminate(), S_OK);
        terminated = true;
        WindowHandle ended = window;
        EXPECT_TRUE(desktop::waitUntil([&] { return !windowExists(ended); }, kWait));
        desktop::setMenuChooser(nullptr);

        // The right-click sent after Terminate must not have opened a second menu.
        EXPECT_EQ(menusOpened, 1);
        EXPECT_EQ(manager.attachCalls, attached);
        EXPECT_EQ(jvm().staticCalls, Calls{kIsVisibleCall}) << "only the menu's own question";
        EXPECT_TRUE(fake::browserRequests().empty());
        EXPECT_EQ(fake::comInitializations(), 0);
        EXPECT_TRUE(fake::shellExecutions().empty());
        EXPECT_TRUE(fake::messageBoxes().empty());
        EXPECT_EQ(machine().findValue(kProductKey, "HideSystemTrayIcon"), nullptr);
        EXPECT_TRUE(eventsOf(EventKind::IconAdd, before).empty());
        EXPECT_TRUE(eventsOf(EventKind::IconModify, before).empty());
        EXPECT_EQ(eventsOf(EventKind::IconDelete, before).size(), 1u) << "Terminate's own";
        EXPECT_TRUE(desktop::notificationIcons().empty());
        // The next command again expects the one visibility question and nothing else.
        jvm().staticCalls.clear();
    }
}

// --- the menu ----------------------------------------------------------------------------------

// The menu of a right-click lives until the next one replaces it, and Terminate destroys the
// last one. A menu that is gone takes no item.
TEST_F(JavaConsoleTest, EachMenuIsDestroyedByTheNextOrByTerminate) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Uses an append as a probe, as it fails on a menu that has been destroyed. On a living menu
    // it adds a separator, which no later step looks at.
    auto exists = [](platform::MenuHandle menu) { return platform::appendMenuSeparator(menu); };
    const platform::MenuHandle first = chooseFromMenu(0).menu.menu;
    const platform::MenuHandle second = chooseFromMenu(0).menu.menu;
    // Waits because menus are destroyed on the tray thread, possibly after the click that opened
    // the second one has been answered.
    EXPECT_TRUE(desktop::waitUntil([&] { return !exists(first); }, kWait));
    EXPECT_EQ(console->Terminate(), S_OK);
    EXPECT_TRUE(desktop::waitUntil([&] { return !exists(second); }, kWait));
}

TEST_F(JavaConsoleTest, MenuListsTheCommandsAtTheCursorWithTheConsoleItemAsJavaAnswers) {
    const std::string kWebSiteItem = std::string("3008 &Go to ") + resources::kWebSiteName;
    struct Case {
        const char* name;
        bool visible;
        bool javaRunTimeKnown;
        bool visibilityThrows;
        const char* consoleItem;
    };
    // When Java cannot answer, because the class is missing or the method throws, the item falls
    // back to "Open". Those two cases set visible to true, so the text must come from the failure
    // and not from the answer.
    const Case kCases[] = {
        {"console hidden", false, true, false, "3001 Open &Console"},
        {"console visible", true, true, false, "3002 Hide &Console"},
        {"no JavaRunTime", true, false, false, "3001 Open &Console"},
        {"isJavaConsoleVisible throws", true, true, true, "3001 Open &Console"},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    // Both coordinates must come back in the snapshot, which shows that the menu opens where the
    // cursor is and not at a place taken from the message.
    desktop::setCursorPosition({321, 654});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        jvm().booleanResult = c.visible ? JNI_TRUE : JNI_FALSE;
        if (!c.javaRunTimeKnown) jvm().classes.erase(kJavaRunTime);
        if (c.visibilityThrows) jvm().throwingMethods.insert("orvane/plugin/JavaRunTime.isJavaConsoleVisible");
        desktop::Event shown = chooseFromMenu(0);

        const std::vector<std::string> kExpected = {
            "3003 &About Java Technology [default]", kWebSiteItem, "----", "3007 &Open Control Panel",
            c.consoleItem, "----", "3006 &Hide Icon",
        };
        EXPECT_EQ(describe(shown.menu), kExpected);
        for (const desktop::MenuItem& item : shown.menu.items) EXPECT_NE(item.text, "Exit");
        EXPECT_EQ(shown.menu.flags, platform::kTpmRightButton);
        EXPECT_EQ(shown.menu.x, 321);
        EXPECT_EQ(shown.menu.y, 654);
        EXPECT_EQ(shown.menu.owner, window);
        // The menu has to run on the thread that owns the window.
        EXPECT_EQ(shown.menu.thread, consoleWindows().front().thread);
        EXPECT_EQ(shown.chosen, 0u);
        // On Windows the menu of a notification icon does not close on a click elsewhere unless
        // its owner is the foreground window.
        EXPECT_EQ(desktop::foregroundWindow(), window);
        // An attached native thread does not return to Java after a command, so local references
        // left over would pile up until it detaches.
        EXPECT_EQ(jvm().liveLocalReferences(), 0u);
        EXPECT_TRUE(fake::messageBoxes().empty());
        // Brings back the erased class and forgets the throwing method for the next case. The
        // environment is fetched again afterwards, since the manager hands out a pointer into the
        // fake VM.
        FakeJvm::reset();
        manager.env = &jvm().env;
    }
}

TEST_F(JavaConsoleTest, ConsoleAndAboutCommandsCallJava) {
    struct Case {
        const char* name;
        bool visible;
        uint32_t command;      // chosen from the menu; 0: the notification instead
        uint32_t notification;
        Calls calls;
    };
    // Opening the menu asks Java whether the console is visible, so the calls of a menu command
    // begin with that question. A double-click opens no menu and goes straight to the about
    // dialog.
    const Case kCases[] = {
        {"Open Console", false, 3001, 0, {kIsVisibleCall, kShowCall}},
        {"Hide Console", true, 3002, 0, {kIsVisibleCall, kHideCall}},
        {"About", false, 3003, 0, {kIsVisibleCall, kAboutCall}},
        {"double-click", false, 0, platform::kWmLButtonDblClk, {kAboutCall}},
        {"single click", false, 0, platform::kWmLButtonUp, {}},
        {"mouse move", false, 0, platform::kWmMouseMove, {}},
        {"left button down", false, 0, platform::kWmLButtonDown, {}},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        jvm().staticCalls.clear();
        jvm().booleanResult = c.visible ? JNI_TRUE : JNI_FALSE;
        uint64_t before = desktop::lastEventSequence();
        if (c.command != 0) {
            EXPECT_EQ(chooseFromMenu(c.command).chosen, c.command);
        } else {
            notify(c.notification);
            EXPECT_TRUE(eventsOf(EventKind::MenuShown, before).empty());
        }
        EXPECT_EQ(jvm().staticCalls, c.calls);
        // Notifications the component does not act on must be passed to the default procedure and
        // must cause no event on the desktop, so a single left click opens nothing.
        if (c.calls.empty()) {
            EXPECT_TRUE(calledDefaultProcedure(window, kCallback, 0, c.notification)) << "default processing";
            EXPECT_TRUE(desktop::events(before).empty());
        }
        EXPECT_EQ(jvm().liveLocalReferences(), 0u);
    }
    EXPECT_TRUE(fake::browserRequests().empty());
    EXPECT_TRUE(fake::messageBoxes().empty());
    EXPECT_EQ(desktop::notificationIcons().size(), 1u);
}

TEST_F(JavaConsoleTest, CommandNumberIsTheLowWordAndUnknownCommandsGoToTheDefaultProcedure) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The value is 65536 + 3003 = 68539. Windows puts a notification code into the high word, so
    // only the low word, 3003, may select the command.
    post(platform::kWmCommand, (1u << 16) | 3003u, 0);
    EXPECT_EQ(jvm().staticCalls, Calls{kAboutCall});

    jvm().staticCalls.clear();
    uint64_t before = desktop::lastEventSequence();
    // Numbers beside and between the known commands. Each must reach the default procedure with
    // its arguments unchanged and do nothing else.
    const uint32_t kUnknown[] = {3000, 3004, 3005, 2013};
    for (uint32_t command : kUnknown) {
        SCOPED_TRACE(command);
        post(platform::kWmCommand, command, 0);
        EXPECT_TRUE(calledDefaultProcedure(window, platform::kWmCommand, command, 0));
    }
    EXPECT_TRUE(jvm().staticCalls.empty());
    EXPECT_TRUE(desktop::events(before).empty());
    EXPECT_TRUE(fake::browserRequests().empty());
}

TEST_F(JavaConsoleTest, WithoutJavaRunTimeOpenConsoleChangesAndShowsNothing) {
    // Erased before the start, yet Initialize still succeeds: the class is first needed when a
    // menu or a command asks for it.
    jvm().classes.erase(kJavaRunTime);
    ASSERT_NO_FATAL_FAILURE(start());
    desktop::Event shown = chooseFromMenu(3001);
    EXPECT_EQ(shown.chosen, 3001u);
    // Neither the menu's question nor the command gets as far as a method call. The user is not
    // told either, as the missing message box shows.
    EXPECT_TRUE(jvm().staticCalls.empty());
    EXPECT_EQ(jvm().liveLocalReferences(), 0u);
    EXPECT_TRUE(fake::messageBoxes().empty());
    EXPECT_EQ(desktop::notificationIcons().size(), 1u);
}

TEST_F(JavaConsoleTest, HideIconStoresTheSettingRemovesTheIconAndKeepsTheConsoleWorking) {
    struct Case {
        const char* name;
        bool productKey;
        bool outOfMemory;  // the registry runs out of memory as the setting is written
    };
    const Case kCases[] = {
        {"with the product key", true, false},
        {"without the product key", false, false},
        {"out of memory", true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start());
        // Removed between the start and the command, so that it is the command itself that meets
        // the missing key.
        if (!c.productKey) fake::resetRegistry();
        // Remembered to prove later that hiding removes the icon from the desktop but not the
        // object behind it.
        TrayIcon* icon = component()->EnsureTrayIcon();
        ASSERT_NE(icon, nullptr);
        uint64_t before = desktop::lastEventSequence();
        // Switched on only around the command and off again before the checks below use the
        // registry.
        fake::setRegistryOutOfMemory(c.outOfMemory);
        EXPECT_EQ(chooseFromMenu(3006).chosen, 3006u);
        fake::setRegistryOutOfMemory(false);
        EXPECT_EQ(jvm().staticCalls, Calls{kIsVisibleCall}) << "only the menu's question";

        if (c.outOfMemory) {
            // Not stored, so the next run shows the icon again; this run's icon still goes.
            EXPECT_EQ(machine().findValue(kProductKey, "HideSystemTrayIcon"), nullptr);
        } else if (c.productKey) {
            ASSERT_NE(machine().findValue(kProductKey, "HideSystemTrayIcon"), nullptr);
            EXPECT_EQ(*machine().findValue(kProductKey, "HideSystemTrayIcon"), platform::RegistryValue::dword(1));
        } else {
            EXPECT_FALSE(machine().hasKey(kProductKey)) << "no key is created";
        }
        // The delete is expected in each case. Failing to store the setting must not keep the icon
        // on the screen.
        std::vector<desktop::Event> deletes = eventsOf(EventKind::IconDelete, before);
        ASSERT_EQ(deletes.size(), 1u);
        EXPECT_TRUE(deletes[0].accepted);
        EXPECT_TRUE(desktop::notificationIcons().empty());

        // The icon stays gone for this run; the component, its window and thread stay.
        EXPECT_EQ(component()->EnsureTrayIcon(), icon);
        EXPECT_TRUE(eventsOf(EventKind::IconAdd, before).empty());
        EXPECT_EQ(consoleWindows().size(), 1u);
        jvm().staticCalls.clear();
        EXPECT_EQ(console->ShowConsole(1), S_OK);
        EXPECT_EQ(jvm().staticCalls, Calls{kShowCall});
        // A command that the tray thread still receives works too.
        jvm().staticCalls.clear();
        // Posted directly, because without an icon there is no menu to choose from. That is also
        // why the visibility question is missing from the expected calls.
        post(platform::kWmCommand, 3001, 0);
        EXPECT_EQ(jvm().staticCalls, Calls{kShowCall});
        endConsole();
        jvm().staticCalls.clear();
    }
}

TEST_F(JavaConsoleTest, ControlPanelStartsBesideTheLibraryOrExplainsWhyNot) {
    const std::string kLibrary = path({home, "bin", platform::kLibraryFileName});
    fake::setMainExecutablePath(kLibrary);
    char modulePath[260];
    ASSERT_NE(platform::moduleFileName(module::moduleHandle(), modulePath, sizeof modulePath), 0u);
    // Takes the characters up to the last separator, without it: a library in "home/bin" gives
    // "home/bin" as the folder. The expected program path is then built with the platform's own
    // format.
    std::string folder(modulePath, std::strrchr(modulePath, platform::kPathSeparator));
    char program[300];
    std::snprintf(program, sizeof program, platform::kControlPanelFormat, folder.c_str());
    struct Case {
        const char* name;
        bool starts;
    };
    const Case kCases[] = {{"started", true}, {"cannot be started", false}};
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fake::setShellExecuteResult(c.starts);
        // Both records go on growing from case to case, so each case compares with the counts from
        // before its command.
        size_t boxes = fake::messageBoxes().size();
        size_t starts = fake::shellExecutions().size();
        EXPECT_EQ(chooseFromMenu(3007).chosen, 3007u);
        std::vector<fake::ShellExecution> started = fake::shellExecutions();
        ASSERT_EQ(started.size(), starts + 1);
        EXPECT_EQ(started.back().file, program);
        EXPECT_EQ(started.back().parameters, "") << "an empty text, not none";
        EXPECT_EQ(started.back().show, 5);
        if (c.starts) {
            EXPECT_EQ(fake::messageBoxes().size(), boxes);
            continue;
        }
        ASSERT_EQ(fake::messageBoxes().size(), boxes + 1);
        const fake::MessageBoxRecord& box = fake::messageBoxes().back();
        EXPECT_EQ(box.title, "Unable to Start Lumiox(TM) Control Panel");
        // The box names the full path that could not be started. The next test expects the bare
        // file name instead, because there no folder is known.
        EXPECT_EQ(box.text, program);
        EXPECT_EQ(box.flags, 0x10u);
    }
    EXPECT_EQ(jvm().staticCalls, (Calls{kIsVisibleCall, kIsVisibleCall})) << "only the two menus' questions";
}

TEST_F(JavaConsoleTest, ControlPanelWithoutTheLibrarysFolderStartsNothing) {
    struct Case {
        const char* name;
        std::string libraryPath;
    };
    // Three ways to have no folder: a path that does not fit, an empty one, and one without a
    // separator. Each must end in the message box, and nothing may be started from a guessed or
    // cut path.
    const Case kCases[] = {
        // 260 characters and more cannot be had as the library's path.
        {"path too long", path({home, std::string(260, 'x'), platform::kLibraryFileName})},
        {"no path at all", ""},
        {"no folder in the path", platform::kLibraryFileName},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Changed after the start, so the component has to ask for its path when the command runs.
        fake::setMainExecutablePath(c.libraryPath);
        size_t boxes = fake::messageBoxes().size();
        EXPECT_EQ(chooseFromMenu(3007).chosen, 3007u);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(fake::shellExecutions().empty()) << fake::shellExecutions().front().file;
        ASSERT_EQ(fake::messageBoxes().size(), boxes + 1);
        const fake::MessageBoxRecord& box = fake::messageBoxes().back();
        EXPECT_EQ(box.title, "Unable to Start Lumiox(TM) Control Panel");
        EXPECT_EQ(box.text, platform::kControlPanelFileName);
        EXPECT_EQ(box.flags, 0x10u);
    }
}

TEST_F(JavaConsoleTest, GoToOpensTheWebSiteWithComBalanced) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(chooseFromMenu(3008).chosen, 3008u);
    EXPECT_EQ(fake::browserRequests(), Calls{resources::kWebSiteAddress});
    // COM is initialized for the command itself; a start and a menu alone leave the count at 0.
    // Each initialization on a thread needs its own uninitialization.
    EXPECT_EQ(fake::comInitializations(), 1);
    EXPECT_EQ(fake::comUninitializations(), 1);
    EXPECT_TRUE(fake::messageBoxes().empty());
}

TEST_F(JavaConsoleTest, BalloonClickOpensTheWebSiteUnlessTheCursorIsOnTheNotificationArea) {
    const platform::Rect kTaskbar = {0, 700, 1024, 740};
    const platform::Rect kArea = {900, 700, 1024, 740};
    struct Case {
        const char* name;
        bool taskbar;
        platform::Point cursor;
        bool opens;
    };
    // The edges belong to the area on all four sides: 1024 is still inside and 1025 is not, unlike
    // PtInRect in Windows, which leaves out the right and bottom edges. A place on the taskbar but
    // left of 900 counts as outside.
    const Case kCases[] = {
        {"inside", true, {950, 720}, false},
        {"top left corner", true, {900, 700}, false},
        {"bottom right corner", true, {1024, 740}, false},
        {"bottom left corner", true, {900, 740}, false},
        {"top right corner", true, {1024, 700}, false},
        {"left of it", true, {899, 720}, true},
        {"above it", true, {950, 699}, true},
        {"right of it", true, {1025, 720}, true},
        {"below it", true, {950, 741}, true},
        {"on the taskbar beside it", true, {500, 720}, true},
        {"no taskbar", false, {950, 720}, true},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.taskbar)
            desktop::createTaskbar(kTaskbar, kArea);
        else
            desktop::destroyTaskbar();
        desktop::setCursorPosition(c.cursor);
        size_t opened = fake::browserRequests().size();
        notify(platform::kNinBalloonUserClick);
        EXPECT_EQ(fake::browserRequests().size(), opened + (c.opens ? 1 : 0));
        if (c.opens) {
            EXPECT_EQ(fake::browserRequests().back(), resources::kWebSiteAddress);
        }
        // Expected in both outcomes: the balloon click goes on to the default procedure whether or
        // not the site was opened.
        EXPECT_TRUE(calledDefaultProcedure(window, kCallback, 0, platform::kNinBalloonUserClick));
    }
    EXPECT_EQ(fake::comInitializations(), fake::comUninitializations());
    EXPECT_TRUE(jvm().staticCalls.empty());
}

// --- the interface from a host's thread --------------------------------------------------------

TEST_F(JavaConsoleTest, ShowConsoleAndIsConsoleVisibleAnswerAsJavaDoes) {
    // Called before start(). Both must report the missing manager as a failure instead of using a
    // null pointer.
    EXPECT_EQ(console->ShowConsole(1), E_FAIL) << "no manager yet";
    EXPECT_EQ(console->IsConsoleVisible(), E_FAIL) << "no manager yet";
    EXPECT_TRUE(jvm().staticCalls.empty());

    // The two calls are expected separately, as they can differ within one case. A hidden console
    // is reported as S_FALSE, which is a success code too, so callers must compare with S_OK and
    // not merely test for success.
    struct Case {
        const char* name;
        bool vmRuns;
        bool javaRunTimeKnown;
        std::string throwing;  // "Class.method" that throws
        bool visible;
        int32_t flag;
        HRESULT shown;
        HRESULT visibility;
        Calls calls;
    };
    const std::string kShowMethod = std::string(kJavaRunTime) + ".showJavaConsole";
    const std::string kVisibleMethod = std::string(kJavaRunTime) + ".isJavaConsoleVisible";
    // Any flag other than 0 reaches Java as true, so -2 gives the same call as 1. When the VM is
    // gone or the class is missing, both methods fail and no call is recorded.
    const Case kCases[] = {
        {"hidden", true, true, "", false, 1, S_OK, S_FALSE, {kShowCall, kIsVisibleCall}},
        {"visible", true, true, "", true, 0, S_OK, S_OK, {kHideCall, kIsVisibleCall}},
        {"any nonzero flag shows", true, true, "", true, -2, S_OK, S_OK, {kShowCall, kIsVisibleCall}},
        {"VM gone", false, true, "", true, 1, E_FAIL, E_FAIL, {}},
        {"no JavaRunTime", true, false, "", true, 1, E_FAIL, E_FAIL, {}},
        {"isJavaConsoleVisible throws", true, true, kVisibleMethod, true, 1, S_OK, E_FAIL, {kShowCall, kIsVisibleCall}},
        // The exception stays pending and the next call clears it before it asks Java.
        {"showJavaConsole throws", true, true, kShowMethod, true, 1, S_OK, S_OK, {kShowCall, kIsVisibleCall}},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeJvm::reset();
        manager.env = c.vmRuns ? &jvm().env : nullptr;
        if (!c.javaRunTimeKnown) jvm().classes.erase(kJavaRunTime);
        if (!c.throwing.empty()) jvm().throwingMethods.insert(c.throwing);
        jvm().booleanResult = c.visible ? JNI_TRUE : JNI_FALSE;
        // The order matters for the case in which showJavaConsole throws: IsConsoleVisible then
        // runs with that exception still pending and must nevertheless give Java's answer.
        EXPECT_EQ(console->ShowConsole(c.flag), c.shown);
        EXPECT_EQ(console->IsConsoleVisible(), c.visibility);
        EXPECT_EQ(jvm().staticCalls, c.calls);
        EXPECT_EQ(jvm().liveLocalReferences(), 0u);
    }
    EXPECT_TRUE(fake::messageBoxes().empty());
    manager.env = &jvm().env;
}

TEST_F(JavaConsoleTest, GetWebSiteAddressCopiesAsMuchAsTheBufferHolds) {
    const std::string kAddress = resources::kWebSiteAddress;
    // The first case needs an address longer than its buffer. Otherwise nothing would be cut and
    // the case would prove nothing.
    ASSERT_GT(kAddress.size(), 8u);
    // Asked without start(): the address does not depend on a manager or a VM.
    EXPECT_EQ(console->GetWebSiteAddress(nullptr, 260), E_POINTER);
    struct Case {
        const char* name;
        int32_t capacity;
        bool written;
        std::string text;
    };
    const int32_t kWhole = static_cast<int32_t>(kAddress.size()) + 1;
    // The capacity includes the NUL, so 8 gives 7 characters and 1 gives the empty text. With 0 or
    // less there is no room even for the NUL, and the buffer stays untouched although the call
    // still succeeds.
    const Case kCases[] = {
        {"8", 8, true, kAddress.substr(0, 7)},
        {"one short", kWhole - 1, true, kAddress.substr(0, kAddress.size() - 1)},
        {"exactly", kWhole, true, kAddress},
        {"260", 260, true, kAddress},
        {"1", 1, true, ""},
        {"0", 0, false, ""},
        {"negative", -1, false, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        char buffer[300];
        // Filled with a mark so that any byte written beyond the text can be seen afterwards.
        std::memset(buffer, '#', sizeof buffer);
        // The capacity is where the component must stop; past it the guard stays.
        const size_t limit = c.capacity > 0 ? static_cast<size_t>(c.capacity) : 0;
        EXPECT_EQ(console->GetWebSiteAddress(buffer, c.capacity), S_OK);
        if (c.written) {
            EXPECT_EQ(std::string(buffer), c.text);
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
        // Starts right after the NUL, or at byte 0 when nothing may be written, and runs to the
        // end of the buffer. Padding the rest with zeros would therefore fail too, even within the
        // capacity.
        for (size_t i = c.written ? c.text.size() + 1 : 0; i < sizeof buffer; ++i) {
            if (buffer[i] != '#') {
                ADD_FAILURE() << "byte " << i << " written beyond the text (capacity " << limit << ")";
                break;
            }
        }
    }
}

// --- free operations -----------------------------------------------------------------------------

TEST(GetParentFolderTest, KeepsThePartBeforeTheLastSeparator) {
    // The platform's own separator, so the cases hold wherever the tests are built.
    const std::string s(1, platform::kPathSeparator);
    struct Case {
        const char* name;
        std::string path;
        bool written;
        std::string folder;
    };
    // Only the last separator counts, and it is cut off with what follows. A trailing one thus
    // removes nothing but itself, and a doubled one leaves its first half in the folder.
    const Case kCases[] = {
        {"file in folders", "a" + s + "b" + s + "lib", true, "a" + s + "b"},
        {"file at the root", s + "lib", true, ""},
        {"ends in a separator", "a" + s + "b" + s, true, "a" + s + "b"},
        {"doubled separator", "a" + s + s + "b", true, "a" + s},
        {"only a separator", s, true, ""},
        {"no separator", "lib", false, ""},
        {"empty", "", false, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        char output[64];
        std::memset(output, '#', sizeof output);
        GetParentFolder(c.path.c_str(), output);
        if (!c.written) {
            // Without a separator the function writes nothing, not even a NUL. A caller must set
            // the output beforehand if it wants to read it afterwards.
            EXPECT_EQ(std::string(output, sizeof output), std::string(sizeof output, '#')) << "output untouched";
            continue;
        }
        // For a "lib" inside "a" and "b" the folder has 3 characters and fills bytes 0 to 3 with
        // its NUL; the remaining 60 must still hold the mark.
        EXPECT_EQ(std::string(output), c.folder);
        // The characters after the separator are not copied.
        EXPECT_EQ(std::string(output + c.folder.size() + 1, sizeof output - c.folder.size() - 1),
                  std::string(sizeof output - c.folder.size() - 1, '#'));
    }
}

using FindNotificationAreaTest = PlatformTest;

TEST_F(FindNotificationAreaTest, FindsTheTaskbarsNotificationAreaOrNothing) {
    EXPECT_EQ(FindNotificationArea(), nullptr) << "no taskbar";
    desktop::Taskbar taskbar = desktop::createTaskbar({0, 700, 1024, 740}, {900, 700, 1024, 740});
    ASSERT_NE(taskbar.notificationArea, nullptr);
    EXPECT_EQ(FindNotificationArea(), taskbar.notificationArea);
    desktop::destroyTaskbar();
    // The same function found the area a moment ago and must not return the old handle now, so the
    // search has to be made anew at each call.
    EXPECT_EQ(FindNotificationArea(), nullptr) << "taskbar gone";
}

}  // namespace
}  // namespace lmx::testing
