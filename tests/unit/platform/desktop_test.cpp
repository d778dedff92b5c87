// The desktop of the in-memory platform: message windows on threads of their own, their
// queues, popup menus through the shell's chooser, the notification area and program start.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop_shell.h"
#include "platform/fake/fake_platform.h"
#include "platform/notification_area.h"
#include "platform/shell_execute.h"
#include "platform/window.h"

namespace lmx::platform {
namespace {

constexpr char kClassName[] = "Lmx Desktop Test";
// The limit for waits on other threads. Their results are asserted, so a window that stays busy
// fails the test.
constexpr uint32_t kWait = 10000;
constexpr uint32_t kCallback = 3005;
// Not constexpr, because a reinterpret_cast is not allowed in a constant expression.
const ModuleHandle kModule = reinterpret_cast<ModuleHandle>(0x4000);
// Holds the window's thread until the recorder opens, so that messages queue up behind it.
constexpr uint32_t kHold = kWmUser + 99;
// The MinGW-w64 runtime gives the desktop no sign of a thread's end (see its thread records).
#if defined(__MINGW32__)
constexpr bool kThreadEndSeen = false;
#else
// Where this is false, the case in which the owner thread ends without destroying its window is
// skipped.
constexpr bool kThreadEndSeen = true;
#endif

// One call of a window's procedure with the thread it ran on, so that tests can check where a
// message was handled as well as what it carried.
struct Received {
    uint32_t thread;
    uint32_t message;
    uintptr_t first;
    intptr_t second;
};

bool operator==(const Received& a, const Received& b) {
    return a.thread == b.thread && a.message == b.message && a.first == b.first && a.second == b.second;
}

// What a window's procedure saw, found through the window's user data.
class Recorder {
public:
    // Answers for a message, or nothing for the usual handling.
    using Reaction = std::function<std::optional<intptr_t>(WindowHandle, uint32_t, uintptr_t, intptr_t)>;
    // Called without lock_ held, so a reaction may itself ask the recorder what it has seen. The
    // member is not guarded, so set it before another thread's window can receive messages.
    Reaction react;
    // WM_DESTROY ends the loop of the window's thread: not for a window of the test's own thread.
    bool quitOnDestroy = true;

    // The window's thread adds while the test's thread reads, hence the lock here and in both
    // readers.
    void add(const Received& received) {
        std::lock_guard<std::mutex> guard(lock_);
        received_.push_back(received);
    }
    // A copy of the matching calls in the order they came, which stays valid while the window's
    // thread adds more.
    std::vector<Received> received(uint32_t message) {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<Received> of;
        for (const Received& r : received_)
            if (r.message == message) of.push_back(r);
        return of;
    }
    // Call it at most once for a recorder: setting a promise a second time throws.
    void open() { gate_.set_value(); }
    // Returns at once when the gate is already open. A kHold message without a matching open()
    // would block the window's thread for good.
    void waitAtGate() { opened_.wait(); }

    // Message numbers alone, over all kinds, for tests that care about the order between different
    // messages.
    std::vector<uint32_t> messages() {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<uint32_t> list;
        for (const Received& r : received_) list.push_back(r.message);
        return list;
    }

private:
    std::mutex lock_;
    std::vector<Received> received_;
    std::promise<void> gate_;
    // Must stay below gate_: members are initialized in the order of their declaration, and this
    // one takes its future from the gate.
    std::shared_future<void> opened_ = gate_.get_future().share();
};

// Global, because a window without user data has no recorder to count in. No test sets it back, so
// compare it with an earlier reading.
std::atomic<int> createsWithoutUserData{0};

// The procedure of the registered test windows. It records first, then holds, then handles
// WM_DESTROY, and lastly asks the reaction; what is left goes to the default procedure.
intptr_t LMX_STDCALL recordingProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    auto* recorder = static_cast<Recorder*>(windowUserData(window));
    if (recorder == nullptr) {
        if (message == desktop::kWmCreate) ++createsWithoutUserData;
        return defaultWindowProcedure(window, message, first, second);
    }
    // Recorded before it is acted on, so a reaction that destroys its window finds its own message
    // in the list, followed by WM_DESTROY.
    recorder->add({currentThread(), message, first, second});
    if (message == kHold) recorder->waitAtGate();
    // Answered here, so WM_DESTROY reaches neither the reaction nor the default procedure.
    if (message == kWmDestroy) {
        if (recorder->quitOnDestroy) postQuitMessage(0);
        return 0;
    }
    if (recorder->react)
        if (std::optional<intptr_t> answer = recorder->react(window, message, first, second)) return *answer;
    return defaultWindowProcedure(window, message, first, second);
}

// A thread that makes a window of the test class, gives it the recorder and runs its loop.
class WindowThread {
public:
    // Returns only after window_ and id_ are written. The future orders those writes before the
    // accessors' reads, so the two members need no lock. The recorder must outlive this object, so
    // declare it first.
    explicit WindowThread(Recorder& recorder, const char* title = "Test Window") {
        std::promise<void> ready;
        std::future<void> made = ready.get_future();
        thread_ = std::thread([this, &recorder, title, &ready] {
            window_ = createOverlappedWindow(kClassName, title, kModule);
            // Set on the owner's thread before the constructor returns, so every message the test
            // sends through window() finds the recorder.
            setWindowUserData(window_, &recorder);
            id_ = currentThread();
            ready.set_value();
            runMessageLoop();
            loopEnded_ = true;
        });
        made.wait();
    }
    // Closes a window whose test did not end it. A std::thread destroyed while still joinable
    // would terminate the program.
    ~WindowThread() { end(); }

    // Closes the window (the default procedure destroys it, WM_DESTROY quits) and joins.
    void end() {
        // Makes a second call, or the destructor after join(), do nothing.
        if (!thread_.joinable()) return;
        // Posted, not destroyed directly, because only the thread that made the window may destroy
        // it.
        postMessage(window_, kWmClose, 0, 0);
        thread_.join();
    }
    // Waits without closing, for tests in which something else ends the loop; without that it
    // would not return.
    void join() { thread_.join(); }

    WindowHandle window() const { return window_; }
    uint32_t id() const { return id_; }
    bool loopEnded() const { return loopEnded_; }

private:
    // Started in the constructor's body, not in the initializer list: the thread writes the
    // members declared below, which must be initialized before it runs.
    std::thread thread_;
    WindowHandle window_ = nullptr;
    uint32_t id_ = 0;
    std::atomic<bool> loopEnded_{false};
};

class DesktopTest : public ::testing::Test {
protected:
    // The reset makes the class name free again, so the registration must succeed. If it fails,
    // the fatal assertion here keeps the test's body from running.
    void SetUp() override {
        fake::reset();
        ASSERT_TRUE(registerWindowClass(kClassName, kModule, &recordingProcedure));
    }
    void TearDown() override { fake::reset(); }
};

TEST_F(DesktopTest, PostedMessagesFromOtherThreadsArriveInOrderOnTheOwnerThread) {
    Recorder recorder;
    WindowThread owner(recorder);
    constexpr int kPosters = 3;
    constexpr uintptr_t kEach = 200;
    std::vector<std::thread> posters;
    for (int poster = 0; poster < kPosters; ++poster)
        posters.emplace_back([&, poster] {
            // The message number tells the poster and the first parameter its count, so each
            // poster's order can be checked. How the three posters mix is left open.
            for (uintptr_t i = 0; i < kEach; ++i) postMessage(owner.window(), kWmUser + poster, i, poster);
        });
    for (std::thread& poster : posters) poster.join();
    // All posters are joined by now, so the 200 messages of each are already queued and idle means
    // that they have been handled.
    ASSERT_TRUE(desktop::waitUntilIdle(owner.window(), kWait));

    for (int poster = 0; poster < kPosters; ++poster) {
        SCOPED_TRACE(poster);
        std::vector<Received> got = recorder.received(kWmUser + poster);
        ASSERT_EQ(got.size(), kEach);
        for (uintptr_t i = 0; i < kEach; ++i) EXPECT_EQ(got[i], (Received{owner.id(), kWmUser + poster, i, poster}));
    }
    EXPECT_NE(owner.id(), currentThread());
    EXPECT_EQ(windowThread(owner.window()), owner.id());
}

TEST_F(DesktopTest, SendMessageRunsOnTheOwnerThreadWhileTheSenderHandlesWhatIsSentToIt) {
    // The main thread owns a window too; the other window's procedure sends back to it while
    // the main thread still waits in its own sendMessage.
    Recorder mainRecorder;
    // A quit posted here would stay in the queue of the test's own thread, which runs no loop to
    // take it out.
    mainRecorder.quitOnDestroy = false;
    WindowHandle mainWindow = createOverlappedWindow(kClassName, "Main", kModule);
    ASSERT_NE(mainWindow, nullptr);
    setWindowUserData(mainWindow, &mainRecorder);
    mainRecorder.react = [](WindowHandle, uint32_t message, uintptr_t first, intptr_t) -> std::optional<intptr_t> {
        if (message == kWmUser + 2) return static_cast<intptr_t>(first) + 1;
        return std::nullopt;
    };
    Recorder recorder;
    recorder.react = [&](WindowHandle, uint32_t message, uintptr_t first, intptr_t) -> std::optional<intptr_t> {
        if (message != kWmUser + 1) return std::nullopt;
        // This send runs while the main thread waits for the outer one. With 21 it sends 42, the
        // main window answers 43, and the outer answer becomes 430.
        return sendMessage(mainWindow, kWmUser + 2, first * 2, 0) * 10;
    };
    WindowThread owner(recorder);

    EXPECT_EQ(sendMessage(owner.window(), kWmUser + 1, 21, 0), 430);
    EXPECT_EQ(recorder.received(kWmUser + 1), (std::vector<Received>{{owner.id(), kWmUser + 1, 21, 0}}));
    // Recorded on the main thread although that thread was inside sendMessage at the time: it
    // handled the inner message while waiting.
    EXPECT_EQ(mainRecorder.received(kWmUser + 2), (std::vector<Received>{{currentThread(), kWmUser + 2, 42, 0}}));
    // On the window's own thread the procedure is simply called.
    EXPECT_EQ(sendMessage(mainWindow, kWmUser + 2, 1, 0), 2);
    // The window has no thread object to close it, and its user data points to mainRecorder, which
    // goes out of scope here.
    EXPECT_TRUE(destroyWindow(mainWindow));
}

// A sender must not wait forever for a window that can no longer answer; it gets 0, whether the
// window was destroyed or its thread ended.
TEST_F(DesktopTest, ASenderIsAnsweredWhenItsMessageCanNeverBeHandled) {
    struct Case {
        const char* name;
        bool destroy;  // the owner destroys the window; else its thread just ends
    };
    const Case kCases[] = {{"the window is destroyed", true}, {"the owner thread ends", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (!c.destroy && !kThreadEndSeen) continue;
        // The owner never runs a loop, so nothing it is sent is handled.
        std::promise<WindowHandle> made;
        std::promise<void> finish;
        std::thread owner([&] {
            WindowHandle window = createOverlappedWindow(kClassName, "No Loop", kModule);
            made.set_value(window);
            // Keeps the window and its thread alive until the test has seen the sender blocked.
            finish.get_future().wait();
            if (c.destroy) destroyWindow(window);
        });
        WindowHandle window = made.get_future().get();
        // Launched on a thread of its own; a deferred call would not send anything until get() was
        // called.
        std::future<intptr_t> answer =
            std::async(std::launch::async, [window] { return sendMessage(window, kWmUser, 0, 0); });
        // The timeout is the expected result: the window exists but nothing handles its messages,
        // so the sender is still waiting.
        EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        finish.set_value();
        owner.join();
        EXPECT_EQ(answer.get(), 0);
        // The system destroys a thread's windows when it ends.
        EXPECT_EQ(findWindow(kClassName, "No Loop"), nullptr);
    }
}

TEST_F(DesktopTest, OnlyTheOwnerThreadDestroysAWindowAndLaterMessagesAreDropped) {
    Recorder recorder;
    std::atomic<bool> destroyedSynchronously{false};
    recorder.react = [&](WindowHandle window, uint32_t message, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (message != kWmUser) return std::nullopt;
        bool destroyed = destroyWindow(window);
        // Read inside the reaction, right after destroyWindow returned: WM_DESTROY as the newest
        // entry shows that the call ran the procedure itself and did not post the message.
        destroyedSynchronously = destroyed && recorder.messages().back() == kWmDestroy;
        return 0;
    };
    WindowThread owner(recorder);
    WindowHandle window = owner.window();

    // The test's thread is not the owner, so the call fails and the window stays findable without
    // having seen WM_DESTROY.
    EXPECT_FALSE(destroyWindow(window));
    EXPECT_EQ(findWindow(kClassName, nullptr), window);
    EXPECT_EQ(recorder.received(kWmDestroy).size(), 0u);

    // Both are queued, behind a message that holds the thread, before the window goes; the
    // second then finds no window.
    ASSERT_TRUE(postMessage(window, kHold, 0, 0));
    ASSERT_TRUE(postMessage(window, kWmUser, 0, 0));
    ASSERT_TRUE(postMessage(window, kWmUser + 1, 0, 0));
    recorder.open();
    owner.join();  // WM_DESTROY posted the quit
    EXPECT_TRUE(destroyedSynchronously.load());
    EXPECT_TRUE(owner.loopEnded());
    // The message kWmUser + 1 was accepted when posted, yet it is missing here because its window
    // went before its turn came.
    EXPECT_EQ(recorder.messages(), (std::vector<uint32_t>{kHold, kWmUser, kWmDestroy}));

    // The old handle is now refused throughout: posting and destroying fail, sending answers 0,
    // and the lookups give null or 0.
    EXPECT_FALSE(postMessage(window, kWmUser, 0, 0));
    EXPECT_EQ(sendMessage(window, kWmUser, 0, 0), 0);
    EXPECT_FALSE(destroyWindow(window));
    EXPECT_EQ(windowUserData(window), nullptr);
    EXPECT_EQ(windowThread(window), 0u);
    EXPECT_EQ(findWindow(kClassName, nullptr), nullptr);
}

TEST_F(DesktopTest, CloseGoesThroughTheDefaultProcedureToDestroyTheWindow) {
    Recorder recorder;
    WindowThread owner(recorder);
    WindowHandle window = owner.window();
    owner.end();
    // WM_CREATE is not in the list, since it came before the window had a recorder.
    EXPECT_EQ(recorder.messages(), (std::vector<uint32_t>{kWmClose, kWmDestroy}));
    std::vector<fake::DefaultProcedureCall> calls = fake::defaultProcedureCalls();
    // The third message, WM_DESTROY, is absent because recordingProcedure answers it without
    // calling the default procedure.
    ASSERT_EQ(calls.size(), 2u);  // WM_CREATE, before the user data was set, and WM_CLOSE
    EXPECT_EQ(calls[0].message, desktop::kWmCreate);
    EXPECT_EQ(calls[1].window, window);
    EXPECT_EQ(calls[1].message, kWmClose);
}

// postQuitMessage does not cut the queue short: kWmUser + 2 was posted before the quit and is
// still handled.
TEST_F(DesktopTest, TheQuitEndsTheLoopAfterTheMessagesQueuedBeforeIt) {
    Recorder recorder;
    recorder.react = [](WindowHandle, uint32_t message, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (message == kWmUser + 1) postQuitMessage(0);
        return std::nullopt;
    };
    WindowThread owner(recorder);
    for (uint32_t message : {kHold, kWmUser, kWmUser + 1, kWmUser + 2})
        ASSERT_TRUE(postMessage(owner.window(), message, 0, 0));
    // The held first message ensures that all four are queued before the one that quits is
    // handled.
    recorder.open();
    owner.join();
    // The loop ended without WM_DESTROY.
    EXPECT_TRUE(owner.loopEnded());
    EXPECT_EQ(recorder.messages(), (std::vector<uint32_t>{kHold, kWmUser, kWmUser + 1, kWmUser + 2}));
}

TEST_F(DesktopTest, UserDataReachesTheProcedureForMessagesAfterItIsSet) {
    // The counter covers the whole run of the program, so only the difference belongs to this
    // test.
    int before = createsWithoutUserData.load();
    Recorder recorder;
    WindowThread owner(recorder);
    // WM_CREATE came while createOverlappedWindow ran, before the data existed.
    EXPECT_EQ(createsWithoutUserData.load(), before + 1);
    EXPECT_EQ(windowUserData(owner.window()), &recorder);

    Recorder other;
    // Changed from a thread that does not own the window. The next message goes to the new
    // recorder and the old one gets nothing.
    setWindowUserData(owner.window(), &other);
    ASSERT_TRUE(postMessage(owner.window(), kWmUser, 7, 0));
    ASSERT_TRUE(desktop::waitUntilIdle(owner.window(), kWait));
    EXPECT_EQ(other.received(kWmUser).size(), 1u);
    EXPECT_EQ(recorder.received(kWmUser).size(), 0u);
    // Needed before the test ends: other is declared after owner and so destroyed first, while
    // owner's destructor still sends its window through the procedure.
    setWindowUserData(owner.window(), &recorder);

    // A null window is ignored when setting and gives null when read.
    setWindowUserData(nullptr, &other);
    EXPECT_EQ(windowUserData(nullptr), nullptr);
}

TEST_F(DesktopTest, ClassesAreRegisteredOnceAndWindowsFoundByClassAndTitle) {
    struct Registration {
        const char* name;
        WindowProcedure procedure;
        bool registered;
    };
    // The order counts: kClassName is taken since SetUp, and "Lmx Other" succeeds in its first row
    // and is refused in its second.
    const Registration kRegistrations[] = {
        {kClassName, &recordingProcedure, false},
        {"LMX DESKTOP TEST", &recordingProcedure, false},  // class names ignore letter case
        {"Lmx Other", &recordingProcedure, true},
        {"Lmx Other", &recordingProcedure, false},
        {"", &recordingProcedure, false},
        {nullptr, &recordingProcedure, false},
        {"Lmx No Procedure", nullptr, false},
    };
    for (const Registration& r : kRegistrations) {
        SCOPED_TRACE(r.name != nullptr ? r.name : "<null>");
        EXPECT_EQ(registerWindowClass(r.name, kModule, r.procedure), r.registered);
    }
    EXPECT_EQ(createOverlappedWindow("Lmx Never Registered", "x", kModule), nullptr);

    WindowHandle one = createOverlappedWindow(kClassName, "One", kModule);
    WindowHandle two = createOverlappedWindow(kClassName, "Two", kModule);
    WindowHandle other = createOverlappedWindow("Lmx Other", "One", kModule);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(other, nullptr);
    // The first rectangle is the taskbar's and the second the notification area's within it, which
    // windowRect must give back below.
    desktop::Taskbar taskbar = desktop::createTaskbar({0, 740, 1024, 768}, {900, 740, 1024, 768});
    struct Search {
        const char* className;
        const char* title;
        WindowHandle found;
    };
    // Created in the order one, two, other. So a search by class alone finds two, and a search for
    // the title "One" alone finds other, not the older one. Titles ignore letter case as well.
    const Search kSearches[] = {
        {kClassName, "One", one},
        {"lmx desktop test", "one", one},
        {kClassName, nullptr, two},  // the newest first
        {kClassName, "Three", nullptr},
        {"Lmx Other", nullptr, other},
        {nullptr, "One", other},
        {"Shell_TrayWnd", nullptr, taskbar.taskbar},
        {"TrayNotifyWnd", nullptr, nullptr},  // a child, not a top-level window
        {"Lmx Never Registered", nullptr, nullptr},
    };
    for (const Search& s : kSearches) {
        SCOPED_TRACE(std::string(s.className != nullptr ? s.className : "<any>") + " / " +
                     (s.title != nullptr ? s.title : "<any>"));
        EXPECT_EQ(findWindow(s.className, s.title), s.found);
    }
    EXPECT_EQ(findChildWindow(taskbar.taskbar, "TrayNotifyWnd"), taskbar.notificationArea);
    EXPECT_EQ(findChildWindow(one, "TrayNotifyWnd"), nullptr);
    Rect area{};
    ASSERT_TRUE(windowRect(taskbar.notificationArea, area));
    EXPECT_EQ(area.left, 900);
    EXPECT_EQ(area.bottom, 768);
    // The shell's windows are no program's to destroy.
    EXPECT_FALSE(destroyWindow(taskbar.taskbar));
    // Takes the notification area along, whose handle then has no rectangle any more.
    desktop::destroyTaskbar();
    EXPECT_EQ(findWindow("Shell_TrayWnd", nullptr), nullptr);
    EXPECT_FALSE(windowRect(taskbar.notificationArea, area));

    // These windows belong to the test's own thread and have no user data, so their WM_DESTROY
    // goes to the default procedure and no quit is posted.
    for (WindowHandle window : {one, two, other}) EXPECT_TRUE(destroyWindow(window));
}

// A menu as the tray builds it, opened on the window's thread at a user message.
class MenuTest : public DesktopTest {
protected:
    static constexpr uint32_t kOpenMenu = kWmUser + 10;

    void SetUp() override {
        // The base comes first, because the window made below needs the class that it registers.
        DesktopTest::SetUp();
        recorder.react = [this](WindowHandle window, uint32_t message, uintptr_t,
                                intptr_t) -> std::optional<intptr_t> {
            if (message != kOpenMenu) return std::nullopt;
            MenuHandle menu = createPopupMenu();
            appendMenuString(menu, kMfDefault, 3003, "&About Java Technology");
            appendMenuString(menu, 0, 3008, "&Go to example.org");
            appendMenuSeparator(menu);
            appendMenuString(menu, 0, 3007, "&Open Control Panel");
            appendMenuSeparator(menu);
            appendMenuString(menu, 0, 3006, "&Hide Icon");
            // Marks a second default item through its state, where the first item got the mark
            // from its append flag; the chooser must see both.
            setMenuItemState(menu, 3006, kMfsDefault);
            tracked = trackPopupMenu(menu, kTpmRightButton, 610, 720, window);
            // Counted before the procedure returns to its loop: a command that was sent would be
            // here already, one that was posted is not.
            commandsWhenTrackReturned = recorder.received(kWmCommand).size();
            destroyMenu(menu);
            return 0;
        };
        // Started only after the reaction is set, since the window's thread reads it without a
        // lock.
        owner.emplace(recorder);
    }
    void TearDown() override {
        // Ends the window's thread while the desktop still exists and before the members that the
        // reaction uses are destroyed.
        owner.reset();
        DesktopTest::TearDown();
    }

    // Returns when the window has also handled the command that a choice posts, so tests may look
    // for it at once. A failed assertion in here leaves this helper but not the calling test.
    void openMenu() {
        ASSERT_TRUE(postMessage(owner->window(), kOpenMenu, 0, 0));
        ASSERT_TRUE(desktop::waitUntilIdle(owner->window(), kWait));
    }

    Recorder recorder;
    std::optional<WindowThread> owner;
    std::atomic<bool> tracked{false};
    // Starts at a value that cannot pass for the expected 0 if the menu was not opened at all.
    std::atomic<size_t> commandsWhenTrackReturned{99};
};

TEST_F(MenuTest, TheChooserSeesTheMenuAndTheChoiceArrivesAsACommandAfterwards) {
    std::optional<desktop::MenuSnapshot> seen;
    uint32_t chooserThread = 0;
    // Runs on the window's thread and writes to locals of the test, which is sound because
    // openMenu waits before they are read.
    desktop::setMenuChooser([&](const desktop::MenuSnapshot& menu) {
        seen = menu;
        chooserThread = currentThread();
        return 3003u;
    });
    openMenu();

    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(chooserThread, owner->id());
    EXPECT_EQ(seen->owner, owner->window());
    EXPECT_EQ(seen->thread, owner->id());
    EXPECT_EQ(seen->flags, kTpmRightButton);
    EXPECT_EQ(seen->x, 610);
    EXPECT_EQ(seen->y, 720);
    struct Item {
        bool separator;
        uint32_t command;
        const char* text;
        bool isDefault;
    };
    // Separators carry command 0 and no text. The ampersands are kept, so the chooser gets the
    // labels as they were appended.
    const Item kItems[] = {
        {false, 3003, "&About Java Technology", true},
        {false, 3008, "&Go to example.org", false},
        {true, 0, "", false},
        {false, 3007, "&Open Control Panel", false},
        {true, 0, "", false},
        {false, 3006, "&Hide Icon", true},
    };
    ASSERT_EQ(seen->items.size(), std::size(kItems));
    for (size_t i = 0; i < std::size(kItems); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen->items[i].separator, kItems[i].separator);
        EXPECT_EQ(seen->items[i].command, kItems[i].command);
        EXPECT_EQ(seen->items[i].text, kItems[i].text);
        EXPECT_EQ(seen->items[i].isDefault, kItems[i].isDefault);
    }

    EXPECT_TRUE(tracked.load());
    EXPECT_EQ(commandsWhenTrackReturned.load(), 0u);
    // The command id is the first parameter and the second is 0; exactly one command came.
    EXPECT_EQ(recorder.received(kWmCommand), (std::vector<Received>{{owner->id(), kWmCommand, 3003, 0}}));
    desktop::Event shown{};
    ASSERT_TRUE(desktop::waitForEvent(desktop::EventKind::MenuShown, 0, 0, &shown));
    EXPECT_EQ(shown.chosen, 3003u);
    EXPECT_EQ(shown.menu.items.size(), std::size(kItems));
}

TEST_F(MenuTest, AMenuClosedWithoutAValidChoiceSendsNoCommand) {
    struct Case {
        const char* name;
        bool installChooser;
        uint32_t answer;
    };
    const Case kCases[] = {
        {"no chooser", false, 0},
        {"nothing chosen", true, 0},
        {"a command the menu lacks", true, 9999},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.installChooser)
            desktop::setMenuChooser([answer = c.answer](const desktop::MenuSnapshot&) { return answer; });
        else
            desktop::setMenuChooser(nullptr);
        // Limits the later search to events of this row, since the menus of earlier rows are still
        // in the log.
        uint64_t before = desktop::lastEventSequence();
        openMenu();
        EXPECT_FALSE(tracked.load());
        desktop::Event shown{};
        ASSERT_TRUE(desktop::waitForEvent(desktop::EventKind::MenuShown, before, 0, &shown));
        // The refused answer 9999 is logged as 0 too, the same as when nothing was chosen.
        EXPECT_EQ(shown.chosen, 0u);
    }
    EXPECT_EQ(recorder.received(kWmCommand).size(), 0u);
}

TEST_F(MenuTest, MenuCallsOnMissingMenusOrWindowsFail) {
    MenuHandle menu = createPopupMenu();
    ASSERT_NE(menu, nullptr);
    // The menu exists but is still empty, so there is no item 3003 to change.
    EXPECT_FALSE(setMenuItemState(menu, 3003, kMfsDefault));
    EXPECT_FALSE(trackPopupMenu(menu, kTpmRightButton, 0, 0, nullptr));
    destroyMenu(menu);
    // From here on the handle names a destroyed menu; even with a valid window it cannot be shown.
    EXPECT_FALSE(appendMenuString(menu, 0, 1, "x"));
    EXPECT_FALSE(appendMenuSeparator(menu));
    EXPECT_FALSE(trackPopupMenu(menu, kTpmRightButton, 0, 0, owner->window()));
}

// Fills every field whatever the flags say, and leaves it to the flags which of them count in a
// request.
NotifyIconRecord iconRecord(WindowHandle window, uint32_t flags, const char* tip = "", const char* title = "",
                            const char* text = "") {
    NotifyIconRecord record{};
    record.window = window;
    record.iconId = 0;
    record.flags = flags;
    record.callbackMessage = kCallback;
    record.icon = reinterpret_cast<IconHandle>(0x7700);
    // The record starts zeroed and the copy stops one byte short, so even a text that is too long
    // stays terminated. The same holds for the two texts below.
    std::strncpy(record.tip, tip, sizeof record.tip - 1);
    std::strncpy(record.infoTitle, title, sizeof record.infoTitle - 1);
    std::strncpy(record.info, text, sizeof record.info - 1);
    record.timeout = (flags & kNifInfo) != 0 ? 15000 : 0;
    return record;
}

TEST_F(DesktopTest, TheNotificationAreaKeepsEachWindowsIconsAndLogsEveryRequest) {
    Recorder recorder;
    WindowThread owner(recorder);
    WindowHandle window = owner.window();
    constexpr uint32_t kBasic = kNifMessage | kNifIcon | kNifTip;
    struct Step {
        const char* name;
        uint32_t request;
        NotifyIconRecord record;
        bool accepted;
        size_t icons;
    };
    // Same window, other id: an icon is known by both together, so this one can be added beside
    // the first.
    NotifyIconRecord other = iconRecord(window, kBasic, "Second");
    other.iconId = 1;
    NotifyIconRecord unterminated = iconRecord(window, kNifTip);
    std::memset(unterminated.tip, 'x', sizeof unterminated.tip);  // no NUL: the whole field counts
    // The rows build on one another. Each runs against the icons left by those before it, so
    // moving a row changes the expected counts.
    const Step kSteps[] = {
        {"add", kNimAdd, iconRecord(window, kBasic, "Quorvane"), true, 1},
        {"add again", kNimAdd, iconRecord(window, kBasic, "Again"), false, 1},
        {"add for no window", kNimAdd, iconRecord(reinterpret_cast<WindowHandle>(0x8), kBasic), false, 1},
        {"second icon", kNimAdd, other, true, 2},
        {"balloon", kNimModify, iconRecord(window, kBasic | kNifInfo, "Quorvane", "Title", "Text"), true, 2},
        {"tip without NUL", kNimModify, unterminated, true, 2},
        {"modify no icon", kNimModify, iconRecord(nullptr, kBasic), false, 2},
        {"delete second", kNimDelete, other, true, 1},
        {"delete again", kNimDelete, other, false, 1},
        {"set version", 4, other, false, 1},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(shellNotifyIcon(step.request, step.record), step.accepted);
        EXPECT_EQ(desktop::notificationIcons().size(), step.icons);
    }

    desktop::IconInfo icon{};
    // What is left after several requests: the tip from the last modification and the balloon from
    // the one before, because a request changes only the parts its flags name.
    ASSERT_TRUE(desktop::findNotificationIcon(window, 0, icon));
    EXPECT_TRUE(icon.hasCallback);
    EXPECT_EQ(icon.callbackMessage, kCallback);
    EXPECT_EQ(icon.icon, reinterpret_cast<IconHandle>(0x7700));
    EXPECT_EQ(icon.tip, std::string(128, 'x'));
    EXPECT_EQ(icon.balloonTitle, "Title");
    EXPECT_EQ(icon.balloonText, "Text");
    EXPECT_EQ(icon.balloonTimeout, 15000u);
    EXPECT_TRUE(icon.balloonShowing);

    // Every request of the table, in order, with the balloon after the request that showed it.
    struct Logged {
        desktop::EventKind kind;
        bool accepted;
    };
    using Kind = desktop::EventKind;
    // A balloon entry is no request, so its accepted flag stays false. The request numbered 4
    // leaves no entry: nine requests and one balloon make ten.
    const Logged kLogged[] = {{Kind::IconAdd, true},     {Kind::IconAdd, false},    {Kind::IconAdd, false},
                              {Kind::IconAdd, true},     {Kind::IconModify, true},  {Kind::BalloonShown, false},
                              {Kind::IconModify, true},  {Kind::IconModify, false}, {Kind::IconDelete, true},
                              {Kind::IconDelete, false}};
    std::vector<desktop::Event> log = desktop::events();
    ASSERT_EQ(log.size(), std::size(kLogged));
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].kind, kLogged[i].kind);
        EXPECT_EQ(log[i].accepted, kLogged[i].accepted);
        if (i > 0) {
            // Sequence numbers rise by one without gaps, so a lost entry would show.
            EXPECT_EQ(log[i].sequence, log[i - 1].sequence + 1);
        }
    }
    // Entry 4 is the request that carried the balloon and entry 5 the balloon it caused.
    EXPECT_EQ(log[4].record.flags, kBasic | kNifInfo);
    EXPECT_EQ(log[5].icon.balloonTitle, "Title");

    // A balloon request without text takes the balloon away; removal takes the icon.
    EXPECT_TRUE(shellNotifyIcon(kNimModify, iconRecord(window, kNifInfo)));
    ASSERT_TRUE(desktop::findNotificationIcon(window, 0, icon));
    EXPECT_FALSE(icon.balloonShowing);
    EXPECT_TRUE(shellNotifyIcon(kNimDelete, iconRecord(window, kBasic)));
    EXPECT_TRUE(desktop::notificationIcons().empty());
}

TEST_F(DesktopTest, TheShellDeliversIconNotificationsAsCallbackMessages) {
    Recorder recorder;
    WindowThread owner(recorder);
    WindowHandle window = owner.window();
    // The icon appears from another thread, as the console's Initialize adds it.
    std::thread adder([&] {
        shellNotifyIcon(kNimAdd, iconRecord(window, kNifMessage | kNifIcon | kNifTip, "Quorvane"));
        shellNotifyIcon(kNimModify, iconRecord(window, kNifMessage | kNifInfo, "", "Title", "Text"));
    });
    desktop::IconInfo icon{};
    // The icon comes from a thread that may not have run yet, so the test waits for it and does
    // not look just once.
    ASSERT_TRUE(desktop::waitForIcon(icon, kWait));
    adder.join();
    ASSERT_TRUE(desktop::waitForEvent(desktop::EventKind::BalloonShown, 0, kWait));

    for (uint32_t notification : {kWmRButtonUp, kWmLButtonDblClk, kNinBalloonUserClick})
        EXPECT_TRUE(desktop::deliverIconNotification(icon.window, icon.id, notification));
    ASSERT_TRUE(desktop::waitUntilIdle(window, kWait));
    // The icon's id comes as the first parameter and the notification as the second, on the thread
    // of the window and not on the one that added the icon.
    EXPECT_EQ(recorder.received(kCallback), (std::vector<Received>{{owner.id(), kCallback, 0, kWmRButtonUp},
                                                                   {owner.id(), kCallback, 0, kWmLButtonDblClk},
                                                                   {owner.id(), kCallback, 0, kNinBalloonUserClick}}));
    ASSERT_TRUE(desktop::findNotificationIcon(window, 0, icon));
    // The click on the balloon, delivered last, also took it off the screen.
    EXPECT_FALSE(icon.balloonShowing);

    // The window is there but has no icon with id 5.
    EXPECT_FALSE(desktop::deliverIconNotification(window, 5, kWmRButtonUp));
    // Without NIF_MESSAGE an icon tells its window nothing.
    NotifyIconRecord silent = iconRecord(window, kNifIcon);
    silent.iconId = 2;
    ASSERT_TRUE(shellNotifyIcon(kNimAdd, silent));
    EXPECT_FALSE(desktop::deliverIconNotification(window, 2, kWmRButtonUp));
    // An icon whose window is gone has no one to tell.
    owner.end();
    EXPECT_FALSE(desktop::deliverIconNotification(window, 0, kWmRButtonUp));
}

// Several window threads, each with its window and icon, served by several other threads at
// once: each posts to every window, sends to it and waits for the answer, changes its icon,
// has the shell deliver a click on it, and makes and destroys a window of its own meanwhile.
// Each window must get every message on its own thread, each sender's posts in order.
TEST_F(DesktopTest, SeveralThreadsUseSeveralWindowsAndIconsAtOnce) {
    constexpr int kWindows = 4;
    constexpr int kClients = 4;
    constexpr uintptr_t kEach = 40;
    constexpr uint32_t kSend = kWmUser + 50;
    Recorder recorders[kWindows];
    std::vector<std::unique_ptr<WindowThread>> owners;
    for (int w = 0; w < kWindows; ++w) {
        recorders[w].react = [](WindowHandle, uint32_t message, uintptr_t first, intptr_t second)
            -> std::optional<intptr_t> {
            if (message != kSend) return std::nullopt;
            // Packs client and round into one answer that the sender can verify: client 2 in round
            // 7 expects 2007. With 40 rounds no two pairs give the same number.
            return static_cast<intptr_t>(first) * 1000 + second;
        };
        owners.push_back(std::make_unique<WindowThread>(recorders[w]));
        NotifyIconRecord record = iconRecord(owners[w]->window(), kNifMessage | kNifIcon | kNifTip, "Start");
        ASSERT_TRUE(shellNotifyIcon(kNimAdd, record));
    }
    // Taken after the four icons were added, so the log read later holds what the clients caused.
    const uint64_t before = desktop::lastEventSequence();

    std::atomic<int> ready{0};
    // The clients only count what went wrong; the test reports the sum once they are joined.
    std::atomic<int> faults{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            // The clients wait for one another here, so that they start together and really
            // compete.
            ++ready;
            while (ready.load() < kClients) std::this_thread::yield();
            const std::string tip = "Client " + std::to_string(c);
            for (uintptr_t i = 0; i < kEach; ++i) {
                // Has no user data, so its messages go to the default procedure and into none of
                // the recorders.
                WindowHandle own = createOverlappedWindow(kClassName, tip.c_str(), kModule);
                if (own == nullptr) ++faults;
                for (int w = 0; w < kWindows; ++w) {
                    WindowHandle window = owners[w]->window();
                    if (!postMessage(window, kWmUser + c, i, w)) ++faults;
                    // Waits for the answer, so each client has at most one sent message open,
                    // while its posts may pile up in the four queues.
                    if (sendMessage(window, kSend, c, static_cast<intptr_t>(i)) != c * 1000 + static_cast<intptr_t>(i))
                        ++faults;
                    if (!shellNotifyIcon(kNimModify, iconRecord(window, kNifTip, tip.c_str()))) ++faults;
                    if (!desktop::deliverIconNotification(window, 0, kWmLButtonDblClk)) ++faults;
                }
                // On the thread that made it, as destroying a window requires.
                if (own != nullptr && !destroyWindow(own)) ++faults;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(faults.load(), 0);

    for (int w = 0; w < kWindows; ++w) {
        SCOPED_TRACE("window " + std::to_string(w));
        // The clients have ended, so no more messages come in; what is still queued has to be
        // handled before the recorders are read.
        ASSERT_TRUE(desktop::waitUntilIdle(owners[w]->window(), kWait));
        const uint32_t owner = owners[w]->id();
        for (int c = 0; c < kClients; ++c) {
            std::vector<Received> posted = recorders[w].received(kWmUser + c);
            ASSERT_EQ(posted.size(), kEach) << "client " << c;
            for (uintptr_t i = 0; i < kEach; ++i)
                EXPECT_EQ(posted[i], (Received{owner, kWmUser + static_cast<uint32_t>(c), i, w})) << "client " << c;
        }
        std::vector<Received> sent = recorders[w].received(kSend);
        // Four clients with 40 rounds each make 160 sends to every window, and as many clicks.
        EXPECT_EQ(sent.size(), kClients * kEach);
        for (const Received& received : sent) EXPECT_EQ(received.thread, owner);
        std::vector<Received> clicks = recorders[w].received(kCallback);
        EXPECT_EQ(clicks.size(), kClients * kEach);
        for (const Received& click : clicks) EXPECT_EQ(click, (Received{owner, kCallback, 0, kWmLButtonDblClk}));
    }
    // The clients' own windows are gone; every window kept its one icon with a client's tip.
    EXPECT_EQ(findWindow(kClassName, nullptr), owners.back()->window());
    std::vector<desktop::IconInfo> icons = desktop::notificationIcons();
    ASSERT_EQ(icons.size(), static_cast<size_t>(kWindows));
    for (int w = 0; w < kWindows; ++w) {
        // The icons are listed in the order they were added, whichever client changed them last.
        EXPECT_EQ(icons[w].window, owners[w]->window());
        // Searching backwards from position 0 tests for a prefix. Which client wrote last is left
        // open, but the "Start" tip must be gone.
        EXPECT_EQ(icons[w].tip.rfind("Client ", 0), 0u) << icons[w].tip;
    }
    // Every request was logged once, in one order.
    std::vector<desktop::Event> log = desktop::events(before);
    size_t modifies = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        // Adds 1 for a modification and 0 for other kinds, such as the clicks that were delivered.
        modifies += log[i].kind == desktop::EventKind::IconModify;
        if (i > 0) {
            EXPECT_EQ(log[i].sequence, log[i - 1].sequence + 1);
        }
    }
    // 4 windows * 4 clients * 40 rounds = 640, none lost and none logged twice.
    EXPECT_EQ(modifies, static_cast<size_t>(kWindows * kClients * kEach));
}

TEST_F(DesktopTest, CursorAndForegroundAreTheShells) {
    // Starts outside the expected result, so the zeros below must have been written by the call.
    Point cursor{-1, -1};
    ASSERT_TRUE(cursorPosition(cursor));
    EXPECT_EQ(cursor.x, 0);
    EXPECT_EQ(cursor.y, 0);
    desktop::setCursorPosition({950, 750});
    ASSERT_TRUE(cursorPosition(cursor));
    EXPECT_EQ(cursor.x, 950);
    EXPECT_EQ(cursor.y, 750);

    WindowHandle window = createOverlappedWindow(kClassName, "Front", kModule);
    EXPECT_FALSE(setForegroundWindow(nullptr));
    EXPECT_TRUE(setForegroundWindow(window));
    EXPECT_EQ(desktop::foregroundWindow(), window);
    EXPECT_TRUE(destroyWindow(window));
    // Destroying the front window leaves no window in front, and no stale handle.
    EXPECT_EQ(desktop::foregroundWindow(), nullptr);
}

TEST_F(DesktopTest, ShellExecuteIsRecordedAndAnswersAsTheTestSays) {
    EXPECT_TRUE(shellExecute("/opt/lumiox/bin/lmxpanel", "", kSwShow));
    // Changes only the answer of later calls; a refused start is still recorded with its file and
    // parameters.
    fake::setShellExecuteResult(false);
    EXPECT_FALSE(shellExecute("/opt/lumiox/bin/lmxpanel", "-x", kSwShow));
    std::vector<fake::ShellExecution> executions = fake::shellExecutions();
    ASSERT_EQ(executions.size(), 2u);
    EXPECT_EQ(executions[0].file, "/opt/lumiox/bin/lmxpanel");
    EXPECT_EQ(executions[0].parameters, "");
    EXPECT_EQ(executions[0].show, kSwShow);
    EXPECT_EQ(executions[1].parameters, "-x");
    std::vector<desktop::Event> log = desktop::events();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].kind, desktop::EventKind::ProgramStarted);
    EXPECT_EQ(log[1].program.file, "/opt/lumiox/bin/lmxpanel");
    // The event carries the outcome, so a program that failed to start can be told from one that
    // ran.
    EXPECT_FALSE(log[1].program.started);
}

TEST_F(DesktopTest, SharedIconsExistForTheDeclaredIdsWithOneHandleEach) {
    const ModuleHandle kOther = reinterpret_cast<ModuleHandle>(0x5000);
    IconHandle icon = loadSharedIcon(kModule, 3001);
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(loadSharedIcon(kModule, 3001), icon);
    EXPECT_NE(loadSharedIcon(kOther, 3001), nullptr);
    // The handle depends on the module as well as on the id, so two modules do not share one.
    EXPECT_NE(loadSharedIcon(kOther, 3001), icon);
    EXPECT_EQ(loadSharedIcon(kModule, 3002), nullptr);
    // Replaces the set of ids: 3001 stops loading although a handle for it was given out before.
    fake::setIconIds({3002});
    EXPECT_EQ(loadSharedIcon(kModule, 3001), nullptr);
    EXPECT_NE(loadSharedIcon(kModule, 3002), nullptr);
}

TEST_F(DesktopTest, ResetLeavesThreadsOfAnEarlierTestNothingToActOn) {
    Recorder recorder;
    WindowThread leftover(recorder);
    ASSERT_TRUE(shellNotifyIcon(kNimAdd, iconRecord(leftover.window(), kNifMessage)));
    desktop::setMenuChooser([](const desktop::MenuSnapshot&) { return 1u; });
    // Called while the window's thread is still in its loop, as if an earlier test had left it
    // running.
    fake::reset();
    leftover.join();  // its loop ended: nothing could reach it again
    EXPECT_TRUE(leftover.loopEnded());
    EXPECT_EQ(findWindow(kClassName, nullptr), nullptr);
    EXPECT_TRUE(desktop::notificationIcons().empty());
    EXPECT_TRUE(desktop::events().empty());
    // SetUp had registered this name already, so success here shows that the reset forgot the
    // classes too.
    EXPECT_TRUE(registerWindowClass(kClassName, kModule, &recordingProcedure));
}

}  // namespace
}  // namespace lmx::platform
