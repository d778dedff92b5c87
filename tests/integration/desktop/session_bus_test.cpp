// The library's tray icon on a desktop of the session bus: a private dbus-daemon per test and
// the tests' own watcher, host and notification server (test_desktop.py). The real library
// starts the real Java VM with the plug-in's jars, as a host does; the icon becomes a
// StatusNotifierItem with its dbusmenu menu, and the balloon a desktop notification. Each test
// runs in a process of its own (one VM per process). The VM runs headless, so the About dialog
// prints its text.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/session_desktop.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/notification_area.h"
#include "platform/window.h"
#include "scoped_env.h"
#include "test_files.h"
#include "com/ijava_console.h"
#include "vmhost/plugin_home.h"

namespace lmx::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kVmOptions[] = "-Xcheck:jni -Dfile.encoding=UTF-8 -Djava.awt.headless=true";
constexpr char kWebSite[] = "https://www.quorvane.example/lumiox";
constexpr uint32_t kWait = 20000;
constexpr int32_t kFirstSeparator = 0x10000;

// How many threads of this process carry the bus thread's name.
int busThreads() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::string name = readFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
        if (name.rfind("lmx-session-bus", 0) == 0) ++count;
    }
    closedir(tasks);
    return count;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::string jsonText(const std::string& text) { return "\"" + text + "\""; }

// A plug-in home with the icon enabled, a private session bus, $BROWSER a script that notes
// each address it is given, and the library loaded from the home. The test chooses its desktop
// and then starts the VM.
class SessionBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        HomeLayout layout;
        layout.showTrayIcon = true;
        home.emplace(jdkVmLibrary(), layout);
        for (const char* name : {"USER_LMX_PROFILE", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "LC_ALL", "LC_MESSAGES"})
            setVariable(name, nullptr);
        setVariable("LANG", "C");
        setVariable("_LMX_VM_OPTIONS", kVmOptions);
        setVariable("XDG_CONFIG_HOME", (home->root() + "/config").c_str());
        setVariable("USERPROFILE", (home->root() + "/profile").c_str());
        fs::create_directories(home->root() + "/profile");
        fs::create_directories(home->root() + "/runtime");
        fs::create_directories(home->root() + "/bus");
        setVariable("XDG_RUNTIME_DIR", (home->root() + "/runtime").c_str());
        browserLog = home->root() + "/browser.log";
        const std::string browser = home->root() + "/browser";
        std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << browserLog << "'\n";
        fs::permissions(browser, fs::perms::owner_all);
        setVariable("BROWSER", browser.c_str());
        library.emplace(home->libraryPath());
        ASSERT_TRUE(library->loaded()) << dlerror();
    }

    void TearDown() override {
        if (started && !stopped) manager->StopVM();
        if (console != nullptr) console->Release();
        if (manager != nullptr) manager->Release();
        if (savedStdout >= 0) {
            std::fflush(stdout);
            dup2(savedStdout, 1);
            close(savedStdout);
            // The failures were reported into the captured output: shown with it.
            if (HasFailure()) std::fprintf(stderr, "%s\n", capturedOutput().c_str());
        }
    }

    void useBus() {
        bus = std::make_unique<PrivateBus>(home->root() + "/bus");
        ASSERT_TRUE(bus->running());
        setVariable("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str());
    }

    void startDesktop(const DesktopSetup& setup = DesktopSetup()) {
        desktop = std::make_unique<TestDesktop>(setup);
        ASSERT_TRUE(desktop->ready());
    }

    void startVm() {
        manager = library->createManager();
        ASSERT_NE(manager, nullptr);
        // Standard output goes to a file for the rest of the test, the VM's with it.
        std::fflush(stdout);
        outputFile = home->root() + "/output.txt";
        const int file = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        savedStdout = dup(1);
        dup2(file, 1);
        close(file);
        ASSERT_EQ(manager->StartVM(), S_OK);
        started = true;
        IClassFactory* factory = nullptr;
        ASSERT_EQ(library->getClassObject(kCLSID_JavaConsole, kIID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, kIID_IJavaConsole, reinterpret_cast<void**>(&console)), S_OK);
        factory->Release();
        ASSERT_NE(console, nullptr);
    }

    // The VM started with the item registered with the watcher.
    void startRegistered() {
        startVm();
        ASSERT_TRUE(desktop::waitForIcon(icon, kWait));
        const JsonValue items = desktop->waitFor(R"({"cmd": "items"})", [](const JsonValue& a) { return a["items"].size() == 1; });
        ASSERT_EQ(items["items"].size(), 1u);
        service = items["items"][0].text();
        // A host reads the menu before anyone clicks in it: it is there before the first
        // right-click.
        const JsonValue menu = desktop->waitFor(layoutCommand(), [](const JsonValue& a) { return a["result"][1][2].size() == 7; });
        ASSERT_EQ(menu["result"][1][2].size(), 7u);
    }

    // The notification server's list once it holds the one notification of the balloon.
    JsonValue notificationsWithTheBalloon() {
        return desktop->waitFor(R"({"cmd": "notifications"})",
                                [](const JsonValue& a) { return a["notifications"].size() == 1; });
    }

    std::string layoutCommand() const {
        return R"({"cmd": "call", "service": )" + jsonText(service) +
               R"(, "path": "/MenuBar", "interface": "com.canonical.dbusmenu", "method": "GetLayout", "signature": "iias", "args": [0, -1, []]})";
    }

    // The process's standard output since the VM's start.
    std::string capturedOutput() const { return outputFile.empty() ? std::string() : readFile(outputFile); }

    JsonValue call(const char* path, const char* interface, const std::string& method, const std::string& signature,
                   const std::string& arguments) {
        return desktop->command(R"({"cmd": "call", "service": )" + jsonText(service) + R"(, "path": )" + jsonText(path) +
                                R"(, "interface": )" + jsonText(interface) + R"(, "method": )" + jsonText(method) +
                                R"(, "signature": )" + jsonText(signature) + R"(, "args": )" + arguments + "}");
    }
    JsonValue callMenu(const std::string& method, const std::string& signature, const std::string& arguments) {
        return call("/MenuBar", "com.canonical.dbusmenu", method, signature, arguments);
    }
    void click(int32_t id) {
        const JsonValue answer = callMenu("Event", "isvu", "[" + std::to_string(id) + R"(, "clicked", "", 0])");
        EXPECT_TRUE(answer.has("result")) << answer["error"].text();
    }
    // Waits until the menu's console item (the fifth) carries the command, after asking the host
    // to show the menu.
    JsonValue layoutWithConsoleItem(int32_t command) {
        callMenu("AboutToShow", "i", "[0]");
        return desktop->waitFor(layoutCommand(),
                                [&](const JsonValue& a) { return a["result"][1][2][4][0].number() == command; });
    }

    std::string browserOpened() const { return fs::exists(browserLog) ? readFile(browserLog) : std::string(); }
    std::string systemRegistry() const { return home->root() + "/registry/system.reg"; }

    void setVariable(const char* name, const char* value) {
        variables.push_back(std::make_unique<ScopedEnv>(name, value));
    }

    std::optional<PluginHome> home;
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<TestDesktop> desktop;
    std::optional<LoadedLibrary> library;
    IJavaVMManager* manager = nullptr;
    IJavaConsole* console = nullptr;
    desktop::IconInfo icon{};
    std::string service;
    std::string browserLog;
    std::string outputFile;
    int savedStdout = -1;
    bool started = false;
    bool stopped = false;
};

TEST_F(SessionBusTest, TheItemRegistersWithItsPropertiesAndEveryImageOfTheIcon) {
    useBus();
    startDesktop();
    startRegistered();
    EXPECT_EQ(service, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1");

    const JsonValue properties = desktop->command(R"({"cmd": "get_all", "service": )" + jsonText(service) + "}")["properties"];
    EXPECT_EQ(properties["Category"].text(), "ApplicationStatus");
    EXPECT_EQ(properties["Id"].text(), "lmxcore");
    EXPECT_EQ(properties["Title"].text(), "Quorvane");
    EXPECT_EQ(properties["Status"].text(), "Active");
    EXPECT_FALSE(properties["ItemIsMenu"].boolean());
    EXPECT_EQ(properties["ItemIsMenu"].kind(), JsonValue::Kind::Boolean);
    EXPECT_EQ(properties["Menu"].text(), "/MenuBar");
    EXPECT_EQ(properties["ToolTip"][2].text(), "Quorvane");
    EXPECT_EQ(properties["ToolTip"][3].text(), "");

    // The four 32-bit images, ARGB in network order: the rounded square's corner is
    // transparent, its middle opaque.
    std::vector<int> sizes;
    for (const JsonValue& image : properties["IconPixmap"].elements()) {
        const int width = static_cast<int>(image[0].number());
        const int height = static_cast<int>(image[1].number());
        const std::string& argb = image[2].text();
        sizes.push_back(width);
        EXPECT_EQ(width, height);
        ASSERT_EQ(argb.size(), static_cast<size_t>(width * height * 4 * 2)) << width;
        EXPECT_EQ(argb.substr(0, 2), "00") << width;
        const size_t middle = (static_cast<size_t>(height / 2) * width + width / 2) * 8;
        EXPECT_EQ(argb.substr(middle, 2), "ff") << width;
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48}));

    const JsonValue version =
        call("/MenuBar", "org.freedesktop.DBus.Properties", "Get", "ss", R"(["com.canonical.dbusmenu", "Version"])");
    EXPECT_EQ(version["result"][0].number(), 3);
}

// The menu as the host reads it: the core's seven positions with their labels in the user's
// language, mnemonics in dbusmenu's form, the default item first, the separators as such, and
// the console item following the console's state.
TEST_F(SessionBusTest, TheMenuInTheUsersLanguageFollowsTheConsole) {
    useBus();
    startDesktop();
    startRegistered();
    struct Case {
        const char* locale;
        std::vector<std::string> labels;  // positions 1, 2, 4, 5 (console hidden), 7
        std::string hideConsole;
    };
    const Case cases[] = {
        {"C", {"_About Java Technology", "_Go to Quorvane", "_Open Control Panel", "Open _Console", "_Hide Icon"},
         "Hide _Console"},
        {"de_DE.UTF-8",
         {"_Info über Java-Technologie", "_Gehe zu Quorvane", "_Systemsteuerung öffnen", "_Konsole öffnen",
          "Symbol _ausblenden"},
         "_Konsole ausblenden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        ScopedEnv language("LC_ALL", c.locale);
        ASSERT_EQ(console->ShowConsole(0), S_OK);
        callMenu("AboutToShow", "i", "[0]");
        JsonValue answer = desktop->waitFor(
            layoutCommand(), [&](const JsonValue& a) { return a["result"][1][2][0][1]["label"].text() == c.labels[0]; });
        const JsonValue& root = answer["result"][1];
        EXPECT_EQ(root[0].number(), 0);
        EXPECT_EQ(root[1]["children-display"].text(), "submenu");
        const JsonValue& items = root[2];
        ASSERT_EQ(items.size(), 7u);
        const int32_t ids[] = {3003, 3008, kFirstSeparator, 3007, 3001, kFirstSeparator + 1, 3006};
        const size_t labelled[] = {0, 1, 3, 4, 6};
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(items[i][0].number(), ids[i]) << i;
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(items[labelled[i]][1]["label"].text(), c.labels[i]) << i;
        for (size_t separator : {2u, 5u}) {
            EXPECT_EQ(items[separator][1]["type"].text(), "separator");
            EXPECT_FALSE(items[separator][1].has("label"));
        }

        // The console shown from the menu: the layout is built again and offers to hide it.
        const double revision = answer["result"][0].number();
        click(3001);
        ASSERT_TRUE(desktop::waitUntil([&] { return console->IsConsoleVisible() == S_OK; }, kWait));
        answer = layoutWithConsoleItem(3002);
        EXPECT_EQ(answer["result"][1][2][4][1]["label"].text(), c.hideConsole);
        EXPECT_GT(answer["result"][0].number(), revision);
    }
    // Hosts that ask for a group of items, or one property, read the same (the last language's).
    const JsonValue group = callMenu("GetGroupProperties", "aias", R"([[3003, 65536], ["label", "type"]])");
    ASSERT_EQ(group["result"][0].size(), 2u);
    EXPECT_EQ(group["result"][0][0][1]["label"].text(), "_Info über Java-Technologie");
    EXPECT_EQ(group["result"][0][1][1]["type"].text(), "separator");
    EXPECT_EQ(callMenu("GetProperty", "is", R"([3006, "label"])")["result"][0].text(), "Symbol _ausblenden");
    EXPECT_TRUE(callMenu("GetProperty", "is", R"([4242, "label"])").has("error"));
    // The new layouts were announced.
    const JsonValue signals = desktop->command(R"({"cmd": "signals"})")["signals"];
    int layoutUpdates = 0;
    for (const JsonValue& signal : signals.elements())
        if (signal[0].text() == "LayoutUpdated" && signal[1].text() == "/MenuBar") ++layoutUpdates;
    EXPECT_GE(layoutUpdates, 2);
}

TEST_F(SessionBusTest, ActivateAndEveryMenuCommandReachTheirActions) {
    useBus();
    startDesktop();
    startRegistered();
    // Activate runs the default item: the About dialog, which prints its text headless.
    EXPECT_TRUE(call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", "ii", "[0, 0]").has("result"));
    ASSERT_TRUE(desktop::waitUntil([&] { return occurrences(capturedOutput(), "Lumiox version") == 1; }, kWait));
    // SecondaryActivate and Scroll do nothing, and say so without an error.
    EXPECT_TRUE(call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "SecondaryActivate", "ii", "[0, 0]").has("result"));
    EXPECT_TRUE(call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll", "is", R"([1, "vertical"])").has("result"));

    click(3003);
    ASSERT_TRUE(desktop::waitUntil([&] { return occurrences(capturedOutput(), "Lumiox version") == 2; }, kWait));
    click(3001);
    ASSERT_TRUE(desktop::waitUntil([&] { return console->IsConsoleVisible() == S_OK; }, kWait));
    layoutWithConsoleItem(3002);
    // EventGroup, as other hosts send clicks: unknown ids come back as errors and do nothing.
    const JsonValue errors =
        callMenu("EventGroup", "a(isvu)", R"([[[3002, "clicked", "", 0], [4242, "clicked", "", 0]]])");
    EXPECT_EQ(errors["result"][0].size(), 1u);
    EXPECT_EQ(errors["result"][0][0].number(), 4242);
    ASSERT_TRUE(desktop::waitUntil([&] { return console->IsConsoleVisible() == S_FALSE; }, kWait));

    const uint64_t before = desktop::lastEventSequence();
    click(3007);
    desktop::Event panel{};
    ASSERT_TRUE(desktop::waitForEvent(desktop::EventKind::ProgramStarted, before, kWait, &panel));
    EXPECT_EQ(fs::path(panel.program.file).filename(), "lmxpanel");

    click(kFirstSeparator);
    click(3008);
    ASSERT_TRUE(desktop::waitUntil([&] { return !browserOpened().empty(); }, kWait));
    EXPECT_EQ(browserOpened(), std::string(kWebSite) + "\n");

    // Hide Icon writes its setting, and the item leaves the watcher.
    click(3006);
    EXPECT_TRUE(desktop->waitFor(R"({"cmd": "items"})", [](const JsonValue& a) { return a["items"].size() == 0; })["items"]
                    .size() == 0);
    EXPECT_NE(readFile(systemRegistry()).find("\"HideSystemTrayIcon\"=dword:00000001"), std::string::npos);
    EXPECT_TRUE(desktop::notificationIcons().empty());
    EXPECT_EQ(occurrences(capturedOutput(), "Lumiox version"), 2u);
}

TEST_F(SessionBusTest, TheBalloonIsANotificationWhoseDefaultActionOpensTheWebSite) {
    useBus();
    startDesktop();
    startRegistered();
    const JsonValue shown = notificationsWithTheBalloon();
    ASSERT_EQ(shown["notifications"].size(), 1u);
    const JsonValue& notification = shown["notifications"][0];
    EXPECT_EQ(notification["app"].text(), "Lumiox");
    EXPECT_EQ(notification["summary"].text(), "Quorvane");
    EXPECT_EQ(notification["body"].text(), std::string("Visit us for more information at:\n") + kWebSite);
    ASSERT_EQ(notification["actions"].size(), 2u);
    EXPECT_EQ(notification["actions"][0].text(), "default");
    EXPECT_EQ(notification["actions"][1].text(), "Quorvane");
    EXPECT_EQ(notification["timeout"].number(), 15000);
    const std::string id = std::to_string(static_cast<int>(notification["id"].number()));
    const std::string otherId = std::to_string(static_cast<int>(notification["id"].number()) + 1);

    // Signals that are not about our notification, or not from its server, change nothing.
    for (const std::string& ignored : {R"({"cmd": "invoke", "id": )" + otherId + R"(, "action": "default"})",
                                       R"({"cmd": "invoke", "id": )" + id + R"(, "action": "default", "other": true})",
                                       R"({"cmd": "invoke", "id": )" + id + R"(, "action": "other"})",
                                       R"({"cmd": "close", "id": )" + otherId + R"(, "reason": 1})"}) {
        SCOPED_TRACE(ignored);
        EXPECT_TRUE(desktop->command(ignored)["sent"].boolean());
    }
    EXPECT_TRUE(desktop->command(R"({"cmd": "invoke", "id": )" + id + R"(, "action": "default"})")["sent"].boolean());
    ASSERT_TRUE(desktop::waitUntil([&] { return !browserOpened().empty(); }, kWait));
    EXPECT_TRUE(desktop::waitUntilIdle(icon.window, kWait));
    // Opened once: the ignored signals came first and opened nothing.
    EXPECT_EQ(browserOpened(), std::string(kWebSite) + "\n");
    desktop::IconInfo now{};
    ASSERT_TRUE(desktop::findNotificationIcon(icon.window, icon.id, now));
    EXPECT_FALSE(now.balloonShowing);
}

TEST_F(SessionBusTest, AServerWithoutActionsGetsNoneAndStopClosesTheNotification) {
    useBus();
    DesktopSetup setup;
    setup.capabilities = "body,body-markup";
    startDesktop(setup);
    startRegistered();
    const JsonValue shown = notificationsWithTheBalloon();
    ASSERT_EQ(shown["notifications"].size(), 1u);
    EXPECT_EQ(shown["notifications"][0]["actions"].size(), 0u);
    const double id = shown["notifications"][0]["id"].number();
    EXPECT_EQ(busThreads(), 1);

    // Deleting the icon closes what is still open and takes the item off the watcher; the bus
    // thread ends with the last icon.
    ASSERT_EQ(manager->StopVM(), S_OK);
    stopped = true;
    const JsonValue closed =
        desktop->waitFor(R"({"cmd": "closed"})", [](const JsonValue& a) { return a["closed"].size() == 1; });
    ASSERT_EQ(closed["closed"].size(), 1u);
    EXPECT_EQ(closed["closed"][0].number(), id);
    EXPECT_EQ(desktop->waitFor(R"({"cmd": "items"})", [](const JsonValue& a) { return a["items"].size() == 0; })["items"]
                  .size(),
              0u);
    EXPECT_TRUE(desktop::waitUntil([] { return busThreads() == 0; }, kWait));
}

TEST_F(SessionBusTest, TheServersTimeoutReachesTheWindowAsTheBalloonsTimeout) {
    useBus();
    startDesktop();
    startRegistered();
    const JsonValue shown = notificationsWithTheBalloon();
    ASSERT_EQ(shown["notifications"].size(), 1u);
    const std::string id = std::to_string(static_cast<int>(shown["notifications"][0]["id"].number()));
    EXPECT_TRUE(desktop->command(R"({"cmd": "close", "id": )" + id + R"(, "reason": 1})")["sent"].boolean());
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            desktop::IconInfo now{};
            return desktop::findNotificationIcon(icon.window, icon.id, now) && !now.balloonShowing;
        },
        kWait));
    // A click on a notification that has gone opens nothing.
    desktop->command(R"({"cmd": "invoke", "id": )" + id + R"(, "action": "default"})");
    click(3008);
    ASSERT_TRUE(desktop::waitUntil([&] { return !browserOpened().empty(); }, kWait));
    EXPECT_TRUE(desktop::waitUntilIdle(icon.window, kWait));
    EXPECT_EQ(browserOpened(), std::string(kWebSite) + "\n");
}

TEST_F(SessionBusTest, AWatcherThatStartsLateRestartsOrVanishesMidCallGetsTheItemAgain) {
    useBus();
    DesktopSetup setup;
    setup.watcher = false;
    startDesktop(setup);
    startVm();
    // No watcher: the icon is taken all the same and waits on the bus.
    ASSERT_TRUE(desktop::waitForIcon(icon, kWait));
    EXPECT_TRUE(desktop->items().empty());

    EXPECT_TRUE(desktop->command(R"({"cmd": "start_watcher"})")["started"].boolean());
    const auto registered = [](const JsonValue& a) { return a["items"].size() == 1; };
    JsonValue items = desktop->waitFor(R"({"cmd": "items"})", registered);
    ASSERT_EQ(items["items"].size(), 1u);
    service = items["items"][0].text();

    EXPECT_TRUE(desktop->command(R"({"cmd": "stop_watcher"})")["stopped"].boolean());
    EXPECT_TRUE(desktop->command(R"({"cmd": "vanish_on_register"})")["armed"].boolean());
    EXPECT_TRUE(desktop->command(R"({"cmd": "start_watcher"})")["started"].boolean());
    // The watcher went while the item's call was open; the next one gets the item again.
    const JsonValue state = desktop->waitFor(R"({"cmd": "watcher_state"})",
                                             [](const JsonValue& a) { return a["vanished"].number() == 1; });
    ASSERT_EQ(state["vanished"].number(), 1);
    EXPECT_FALSE(state["owned"].boolean());
    EXPECT_TRUE(desktop->command(R"({"cmd": "start_watcher"})")["started"].boolean());
    items = desktop->waitFor(R"({"cmd": "items"})", registered);
    ASSERT_EQ(items["items"].size(), 1u);
    EXPECT_EQ(items["items"][0].text(), service);
    // The item still answers after all that.
    click(3003);
    EXPECT_TRUE(desktop::waitUntil([&] { return occurrences(capturedOutput(), "Lumiox version") == 1; }, kWait));
}

TEST_F(SessionBusTest, StopVMDuringClicksEndsEverything) {
    useBus();
    startDesktop();
    startRegistered();
    // The host keeps clicking and opening the menu while the VM stops.
    std::thread host([&] {
        for (int round = 0; round < 20; ++round) {
            callMenu("EventGroup", "a(isvu)", R"([[[3001, "clicked", "", 0], [3002, "clicked", "", 0]]])");
            callMenu("AboutToShow", "i", "[0]");
        }
    });
    ASSERT_EQ(manager->StopVM(), S_OK);
    stopped = true;
    host.join();
    EXPECT_TRUE(desktop::notificationIcons().empty());
    EXPECT_TRUE(desktop::waitUntil([] { return busThreads() == 0; }, kWait));
    EXPECT_EQ(desktop->waitFor(R"({"cmd": "items"})", [](const JsonValue& a) { return a["items"].size() == 0; })["items"]
                  .size(),
              0u);
}

// With no session bus the icon is refused, as a shell that takes no icon refuses it: the VM
// runs, the tray window is there, and no bus thread is left.
TEST_F(SessionBusTest, WithoutASessionBusTheIconIsRefusedAndNothingIsLeftBehind) {
    setVariable("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home->root() + "/bus/nobody-listens").c_str());
    startVm();
    EXPECT_EQ(manager->IsVMRunning(), S_OK);
    bool trayWindow = false;
    for (const desktop::WindowInfo& window : desktop::windows())
        if (window.title == "Java Sys Tray") trayWindow = true;
    EXPECT_TRUE(trayWindow);
    EXPECT_TRUE(desktop::notificationIcons().empty());
    EXPECT_TRUE(desktop::waitUntil([] { return busThreads() == 0; }, kWait));
    ASSERT_EQ(manager->StopVM(), S_OK);
    stopped = true;
}

intptr_t LMX_STDCALL quietProcedure(platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

// The bus thread serves icons only: it ends with the last one and starts again with the next,
// whose item has a name of its own. A changed tip is announced; a request without balloon text
// closes the notification.
TEST_F(SessionBusTest, TheBusThreadEndsWithTheLastIconAndStartsAgainWithTheNext) {
    useBus();
    DesktopSetup setup;
    setup.capabilities = "actions,body,body-markup";
    startDesktop(setup);
    ASSERT_TRUE(platform::registerWindowClass("Lmx Bus Thread Test", nullptr, &quietProcedure));
    const platform::WindowHandle window = platform::createOverlappedWindow("Lmx Bus Thread Test", "", nullptr);
    ASSERT_NE(window, nullptr);
    platform::NotifyIconRecord record{};
    record.window = window;
    record.flags = platform::kNifMessage | platform::kNifTip;
    record.callbackMessage = 3005;
    std::snprintf(record.tip, sizeof record.tip, "%s", "Quorvane");
    const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
    for (const char* number : {"1", "2"}) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(platform::shellNotifyIcon(platform::kNimAdd, record));
        EXPECT_EQ(busThreads(), 1);
        const JsonValue items = desktop->waitFor(R"({"cmd": "items"})", [](const JsonValue& a) { return a["items"].size() == 1; });
        EXPECT_EQ(items["items"][0].text(), prefix + number);
        service = items["items"][0].text();
        // A new tip, cut inside its last character by its buffer: the hosts hear of it, and read
        // it without the broken character.
        platform::NotifyIconRecord changed = record;
        std::snprintf(changed.tip, sizeof changed.tip, "%s", "Ge\xC3\xA4ndert \xC3");
        ASSERT_TRUE(platform::shellNotifyIcon(platform::kNimModify, changed));
        const auto tipSignals = [](const JsonValue& answer) {
            int found = 0;
            for (const JsonValue& signal : answer["signals"].elements())
                if (signal[1].text() == "/StatusNotifierItem" &&
                    (signal[0].text() == "NewTitle" || signal[0].text() == "NewToolTip"))
                    ++found;
            return found;
        };
        const int expected = 2 * std::atoi(number);
        EXPECT_EQ(tipSignals(desktop->waitFor(R"({"cmd": "signals"})",
                                              [&](const JsonValue& a) { return tipSignals(a) == expected; })),
                  expected);
        const JsonValue properties =
            desktop->command(R"({"cmd": "get_all", "service": )" + jsonText(service) + "}")["properties"];
        EXPECT_EQ(properties["Title"].text(), "Ge\xC3\xA4ndert ");
        EXPECT_EQ(properties["ToolTip"][2].text(), "Ge\xC3\xA4ndert ");

        // A balloon for a server that reads markup, then a request without balloon text, which
        // closes it.
        platform::NotifyIconRecord balloon = changed;
        balloon.flags |= platform::kNifInfo;
        balloon.timeout = 15000;
        std::snprintf(balloon.infoTitle, sizeof balloon.infoTitle, "%s", "Quorvane");
        std::snprintf(balloon.info, sizeof balloon.info, "%s", "Fish & <chips>\r\nnow");
        ASSERT_TRUE(platform::shellNotifyIcon(platform::kNimModify, balloon));
        const size_t count = std::atoi(number);
        const JsonValue shown = desktop->waitFor(R"({"cmd": "notifications"})",
                                                 [&](const JsonValue& a) { return a["notifications"].size() == count; });
        ASSERT_EQ(shown["notifications"].size(), count);
        EXPECT_EQ(shown["notifications"][count - 1]["body"].text(), "Fish &amp; &lt;chips&gt;\nnow");
        ASSERT_TRUE(platform::shellNotifyIcon(platform::kNimModify, changed));
        const JsonValue closed =
            desktop->waitFor(R"({"cmd": "closed"})", [&](const JsonValue& a) { return a["closed"].size() == count; });
        ASSERT_EQ(closed["closed"].size(), count);
        EXPECT_EQ(closed["closed"][count - 1].number(), shown["notifications"][count - 1]["id"].number());
        ASSERT_TRUE(platform::shellNotifyIcon(platform::kNimDelete, record));
        EXPECT_TRUE(desktop::waitUntil([] { return busThreads() == 0; }, kWait));
        EXPECT_EQ(desktop->waitFor(R"({"cmd": "items"})", [](const JsonValue& a) { return a["items"].size() == 0; })["items"]
                      .size(),
                  0u);
    }
    platform::destroyWindow(window);
}

// lmxpanel --diagnose says what the session's desktop offers: whether the icon and the balloon
// will be seen.
TEST_F(SessionBusTest, TheDiagnosisTellsWhetherTheIconAndTheBalloonWillBeSeen) {
    useBus();
    struct Case {
        const char* name;
        bool desktop;
        DesktopSetup setup;
        bool watcher, server, actions;
    };
    const Case cases[] = {
        {"a whole desktop", true, {true, true, "actions,body"}, true, true, true},
        {"no watcher, a server without actions", true, {false, true, "body"}, false, true, false},
        {"a bare bus", false, {}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.desktop) startDesktop(c.setup);
        ChildProcess panel({LMX_PANEL_FILE, "--diagnose", "--json"});
        ASSERT_TRUE(panel.started());
        std::string text;
        while (std::optional<std::string> line = panel.readLine(kWait)) text += *line;
        std::optional<JsonValue> report = JsonValue::parse(text);
        ASSERT_TRUE(report.has_value()) << text;
        const JsonValue& facts = (*report)["desktop"];
        EXPECT_TRUE(facts["sessionBus"].boolean());
        EXPECT_EQ(facts["address"].text(), bus->address());
        EXPECT_EQ(facts["watcher"].boolean(), c.watcher);
        EXPECT_EQ(facts["iconSeen"].boolean(), c.watcher);
        EXPECT_EQ(facts["notificationServer"].boolean(), c.server);
        EXPECT_EQ(facts["balloonSeen"].boolean(), c.server);
        EXPECT_EQ(facts["actions"].boolean(), c.actions);
        EXPECT_EQ(facts["serverName"].text(), c.server ? "lmx-test-desktop" : "");
        desktop.reset();
    }
}

// The desktop library, and sd-bus through it, load at the desktop's first use: a start with the
// tray hidden maps neither; one that shows it maps both (the check sees them when they are there).
TEST(DesktopLoadingTest, AStartWithTheTrayHiddenMapsNothingOfTheDesktop) {
    struct Case {
        bool showTrayIcon;
        const char* expected;
    };
    const Case cases[] = {
        {false, "desktop: not mapped\nsd-bus: not mapped\n"},
        {true, "desktop: mapped\nsd-bus: mapped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showTrayIcon ? "tray shown" : "tray hidden");
        HomeLayout layout;
        layout.showTrayIcon = c.showTrayIcon;
        PluginHome home(jdkVmLibrary(), layout);
        ScopedEnv options("_LMX_VM_OPTIONS", kVmOptions);
        ScopedEnv config("XDG_CONFIG_HOME", (home.root() + "/config").c_str());
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.root() + "/nobody-listens").c_str());
        ChildProcess host({LMX_MAPPINGS_HOST, home.libraryPath()});
        ASSERT_TRUE(host.started());
        std::string report;
        while (std::optional<std::string> line = host.readLine(kWait)) report += *line + "\n";
        EXPECT_EQ(report, c.expected);
    }
}

}  // namespace
}  // namespace lmx::testing
