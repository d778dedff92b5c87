// The console component in the real Java VM with the plug-in's real jars: StartVM with the tray
// icon enabled makes the tray window and its icon, the icon's menu reaches the real Java side's
// console, "Hide Icon" stores the choice, StopVM ends the tray thread, and the console
// interface stands calls from many threads while the tray handles its menu. The test program
// shares the library's desktop (liblmxdesktop.so), so it acts as the shell. Every VM runs
// headless with -Xcheck:jni, and any warning it prints fails the test. Each test runs in a
// process of its own, since a process holds one VM for good.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "com/ijava_console.h"
#include "platform/desktop/desktop_shell.h"
#include "scoped_env.h"
#include "test_files.h"
#include "vmhost/plugin_home.h"

namespace lmx::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kVmOptions[] = "-Xcheck:jni -Dfile.encoding=UTF-8 -Djava.awt.headless=true";
constexpr char kClassPrefix[] = "CJavaConsole ";
constexpr uint32_t kWait = 20000;
constexpr uint32_t kOpenConsole = 3001;
constexpr uint32_t kHideConsole = 3002;
constexpr uint32_t kHideIcon = 3006;
// The console item's place in the menu, separators counted.
constexpr size_t kConsoleItem = 4;

std::vector<desktop::WindowInfo> trayWindows() {
    std::vector<desktop::WindowInfo> found;
    for (const desktop::WindowInfo& window : desktop::windows())
        if (window.className.rfind(kClassPrefix, 0) == 0) found.push_back(window);
    return found;
}

// Every line of the VM's output that holds "WARNING" fails the test.
void expectNoWarnings(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("WARNING") != std::string::npos) ADD_FAILURE() << "the VM printed: " << line;
}

// A plug-in home with the tray icon enabled and no user.reg yet, the library loaded from it,
// the VM started, and the library's console component obtained through its class object. The
// process's output is captured from before the start to the end of the test.
class TrayVmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This program is the shell: the icon stays in the process, off any session bus.
        desktop::claimShell();
        HomeLayout layout;
        layout.showTrayIcon = true;
        home.emplace(jdkVmLibrary(), layout);
        for (const char* name : {"USER_LMX_PROFILE", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"}) setVariable(name, nullptr);
        setVariable("_LMX_VM_OPTIONS", kVmOptions);
        setVariable("XDG_CONFIG_HOME", (home->root() + "/config").c_str());
        setVariable("USERPROFILE", (home->root() + "/profile").c_str());
        fs::create_directories(home->root() + "/profile");
        ASSERT_FALSE(fs::exists(userRegistry()));
        library.emplace(home->libraryPath());
        ASSERT_TRUE(library->loaded()) << dlerror();
        manager = library->createManager();
        ASSERT_NE(manager, nullptr);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        capturing = true;
        ASSERT_EQ(manager->StartVM(), S_OK);
        started = true;
        // The real VM of the JDK runs in this process, not a stand-in.
        JNIEnv* env = manager->AttachThread();
        ASSERT_NE(env, nullptr);
        ASSERT_NE(systemProperty(env, "java.vm.name").find("OpenJDK"), std::string::npos);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(library->getClassObject(kCLSID_JavaConsole, kIID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->CreateInstance(nullptr, kIID_IJavaConsole, reinterpret_cast<void**>(&console)), S_OK);
        factory->Release();
        ASSERT_NE(console, nullptr);
        ASSERT_TRUE(desktop::waitForIcon(icon, kWait));
        std::vector<desktop::WindowInfo> windows = trayWindows();
        ASSERT_EQ(windows.size(), 1u);
        window = windows[0];
    }

    void TearDown() override {
        desktop::setMenuChooser(nullptr);
        if (started && !stopped) manager->StopVM();
        if (console != nullptr) console->Release();
        if (manager != nullptr) manager->Release();
        if (capturing) {
            const std::string out = ::testing::internal::GetCapturedStdout();
            const std::string err = ::testing::internal::GetCapturedStderr();
            expectNoWarnings(out);
            expectNoWarnings(err);
        }
    }

    void setVariable(const char* name, const char* value) {
        variables.push_back(std::make_unique<ScopedEnv>(name, value));
    }

    std::string userRegistry() const { return home->root() + "/registry/user.reg"; }
    std::string systemRegistry() const { return home->root() + "/registry/system.reg"; }

    // A right-click on the icon with the chooser answering choose(menu); the menu as the
    // chooser saw it. Returns once the menu closed and the tray thread handled what followed
    // (the chosen command among it).
    template <typename Choose>
    desktop::MenuSnapshot rightClick(Choose choose) {
        desktop::MenuSnapshot seen{};
        desktop::setMenuChooser([&](const desktop::MenuSnapshot& menu) {
            seen = menu;
            return choose(menu);
        });
        const uint64_t before = desktop::lastEventSequence();
        EXPECT_TRUE(desktop::deliverIconNotification(icon.window, icon.id, platform::kWmRButtonUp));
        EXPECT_TRUE(desktop::waitForEvent(desktop::EventKind::MenuShown, before, kWait));
        EXPECT_TRUE(desktop::waitUntilIdle(icon.window, kWait));
        desktop::setMenuChooser(nullptr);
        return seen;
    }

    std::optional<PluginHome> home;
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    std::optional<LoadedLibrary> library;
    IJavaVMManager* manager = nullptr;
    IJavaConsole* console = nullptr;
    desktop::IconInfo icon{};
    desktop::WindowInfo window{};
    bool capturing = false;
    bool started = false;
    bool stopped = false;
};

uint32_t chooseNothing(const desktop::MenuSnapshot&) { return 0; }

TEST_F(TrayVmTest, StartShowsTheTrayWindowTheIconAndTheBalloonOnce) {
    EXPECT_EQ(window.title, "Java Sys Tray");
    const std::string suffix = window.className.substr(sizeof kClassPrefix - 1);
    EXPECT_FALSE(suffix.empty()) << window.className;
    for (char c : suffix) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << window.className;
    // The window belongs to the tray thread, not to the thread that started the VM.
    EXPECT_NE(window.thread, 0u);
    EXPECT_NE(window.thread, platform::currentThread());

    const std::vector<desktop::IconInfo> icons = desktop::notificationIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, window.window);
    EXPECT_TRUE(icons[0].hasCallback);
    EXPECT_EQ(icons[0].tip, "Quorvane");
    EXPECT_EQ(icons[0].balloonTitle, "Quorvane");
    EXPECT_FALSE(icons[0].balloonText.empty());
    EXPECT_TRUE(icons[0].balloonShowing);
    EXPECT_NE(readFile(userRegistry()).find("\"BalloonShown\"=dword:00000001"), std::string::npos)
        << readFile(userRegistry());
}

TEST_F(TrayVmTest, MenuOpensTheJavaConsoleAndThenOffersToHideIt) {
    ASSERT_EQ(console->IsConsoleVisible(), S_FALSE);
    const desktop::MenuSnapshot first = rightClick([](const desktop::MenuSnapshot&) { return kOpenConsole; });
    ASSERT_GT(first.items.size(), kConsoleItem);
    EXPECT_EQ(first.owner, window.window);
    EXPECT_EQ(first.thread, window.thread);
    EXPECT_EQ(first.items[kConsoleItem].text, "Open &Console");
    EXPECT_EQ(first.items[kConsoleItem].command, kOpenConsole);
    // The command went to the real Java side.
    EXPECT_EQ(console->IsConsoleVisible(), S_OK);

    const desktop::MenuSnapshot second = rightClick(chooseNothing);
    ASSERT_GT(second.items.size(), kConsoleItem);
    EXPECT_EQ(second.items[kConsoleItem].text, "Hide &Console");
    EXPECT_EQ(second.items[kConsoleItem].command, kHideConsole);
    EXPECT_EQ(console->IsConsoleVisible(), S_OK);
}

TEST_F(TrayVmTest, HideIconStoresTheChoiceAndRemovesTheIcon) {
    ASSERT_EQ(readFile(systemRegistry()).find("\"HideSystemTrayIcon\"=dword:00000001"), std::string::npos);
    const desktop::MenuSnapshot menu = rightClick([](const desktop::MenuSnapshot&) { return kHideIcon; });
    ASSERT_FALSE(menu.items.empty());
    EXPECT_EQ(menu.items.back().text, "&Hide Icon");
    EXPECT_EQ(menu.items.back().command, kHideIcon);
    EXPECT_TRUE(desktop::waitUntil([] { return desktop::notificationIcons().empty(); }, kWait));
    EXPECT_NE(readFile(systemRegistry()).find("\"HideSystemTrayIcon\"=dword:00000001"), std::string::npos)
        << readFile(systemRegistry());
    // The tray window stays until the VM stops.
    EXPECT_EQ(trayWindows().size(), 1u);
}

TEST_F(TrayVmTest, StopVMEndsTheTrayThreadAndItsWindow) {
    ASSERT_EQ(manager->StopVM(), S_OK);
    stopped = true;
    const desktop::WindowHandle tray = window.window;
    EXPECT_TRUE(desktop::waitUntil(
        [tray] {
            for (const desktop::WindowInfo& info : desktop::windows())
                if (info.window == tray) return false;
            return true;
        },
        kWait));
    EXPECT_TRUE(trayWindows().empty());
    EXPECT_TRUE(desktop::notificationIcons().empty());
}

// Host threads show, hide and ask about the console through the interface (each attached to
// the VM by the library) while the shell right-clicks the icon and the tray thread carries out
// the console commands from its menu.
TEST_F(TrayVmTest, ConsoleCallsFromManyThreadsWhileTheTrayHandlesItsMenu) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    constexpr int kMenus = 10;
    std::atomic<int> failures{0};
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const HRESULT shown = console->ShowConsole((round + t) % 2);
                const HRESULT visible = console->IsConsoleVisible();
                if (shown != S_OK || (visible != S_OK && visible != S_FALSE)) ++failures;
                calls += 2;
            }
            manager->DetachThread();
        });
    }
    // The menu's console item follows whatever state the host threads left: the chooser takes
    // it, open or hide, so the tray's commands race with theirs.
    int consoleItems = 0;
    for (int menu = 0; menu < kMenus; ++menu) {
        const desktop::MenuSnapshot seen = rightClick([](const desktop::MenuSnapshot& m) {
            return m.items.size() > kConsoleItem ? m.items[kConsoleItem].command : 0u;
        });
        if (seen.items.size() > kConsoleItem &&
            (seen.items[kConsoleItem].command == kOpenConsole || seen.items[kConsoleItem].command == kHideConsole))
            ++consoleItems;
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(calls.load(), kThreads * kRounds * 2);
    EXPECT_EQ(consoleItems, kMenus);

    // The Java side is left consistent: it follows the last request, and the menu agrees.
    ASSERT_EQ(console->ShowConsole(1), S_OK);
    EXPECT_EQ(console->IsConsoleVisible(), S_OK);
    desktop::MenuSnapshot menu = rightClick(chooseNothing);
    ASSERT_GT(menu.items.size(), kConsoleItem);
    EXPECT_EQ(menu.items[kConsoleItem].command, kHideConsole);
    ASSERT_EQ(console->ShowConsole(0), S_OK);
    EXPECT_EQ(console->IsConsoleVisible(), S_FALSE);
    menu = rightClick(chooseNothing);
    ASSERT_GT(menu.items.size(), kConsoleItem);
    EXPECT_EQ(menu.items[kConsoleItem].command, kOpenConsole);
    EXPECT_EQ(desktop::notificationIcons().size(), 1u);
}

}  // namespace
}  // namespace lmx::testing
