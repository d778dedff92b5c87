// lmxhost as the desktop shell of the library's tray icon, on Linux: the icon, its menu and its
// balloon are those of the desktop library that the host and the library share.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop/desktop_shell.h"
#include "tray_shell.h"

namespace lmxhost {

namespace {

namespace desktop = lmx::desktop;

// One limit of five seconds serves the waits for the icon, for its window to fall idle and for a
// menu to open.
constexpr uint32_t kIconWaitMs = 5000;

// Set once, before the library is loaded.
bool trayOnDesktop = false;

// The menu open on the tray thread, handed to the terminal and answered from it.
class MenuExchange {
public:
    // Runs on the tray thread and blocks it without a time limit, so each menu that waitForMenu
    // hands out must be followed by a call of answer().
    uint32_t choose(const desktop::MenuSnapshot& menu) {
        std::unique_lock<std::mutex> lock(mutex_);
        open_ = menu;
        // An answer left from the previous menu would satisfy the wait below at once and choose
        // for the user.
        answer_.reset();
        changed_.notify_all();
        changed_.wait(lock, [this] { return answer_.has_value(); });
        // Emptied so that the next waitForMenu waits for a new menu instead of taking this one.
        open_.reset();
        return *answer_;
    }

    // The menu once the tray thread has opened it; false after the time.
    bool waitForMenu(desktop::MenuSnapshot& menu, uint32_t timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return open_.has_value(); }))
            return false;
        // Copied under the lock, so the terminal can print the menu while choose() goes on
        // waiting.
        menu = *open_;
        return true;
    }

    void answer(uint32_t command) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = command;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<desktop::MenuSnapshot> open_;
    // Optional because 0 is itself an answer (no item chosen) and must differ from "not answered
    // yet".
    std::optional<uint32_t> answer_;
};

void printIcon(const desktop::IconInfo& icon) {
    std::printf("%-34s %s\n", "Tray icon", icon.tip.c_str());
    if (icon.balloonShowing) {
        std::string text = icon.balloonText;
        // Line breaks become spaces to keep the balloon on one output line; a CR LF pair gives two
        // spaces.
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        std::printf("%-34s %s: %s\n", "Tray balloon", icon.balloonTitle.c_str(), text.c_str());
    }
}

// The menu as a person reads it: numbered items, the default one marked.
void printMenu(const desktop::MenuSnapshot& menu) {
    int number = 0;
    for (const desktop::MenuItem& item : menu.items) {
        // Separators take no number, in step with commandOfChoice: for Open, separator, Exit the
        // numbers are 1 and 2.
        if (item.separator) {
            std::printf("    ----\n");
            continue;
        }
        std::string text;
        for (char c : item.text)
            if (c != '&') text += c;
        std::printf("    %d) %s%s\n", ++number, text.c_str(), item.isDefault ? "  (default)" : "");
    }
}

// Counts as printMenu does: with Open, separator, Exit, choice 2 passes Open as 1, skips the
// separator without counting and returns Exit's command. Counting starts at 1, so 0, a negative
// number or one past the last item gives 0.
uint32_t commandOfChoice(const desktop::MenuSnapshot& menu, int choice) {
    int number = 0;
    for (const desktop::MenuItem& item : menu.items)
        if (!item.separator && ++number == choice) return item.command;
    return 0;
}

void reportEvents(uint64_t& seen) {
    for (const desktop::Event& event : desktop::events(seen)) {
        // Moves the caller's position on for every event, also for kinds that print nothing, so
        // the next call continues after it.
        seen = event.sequence;
        if (event.kind == desktop::EventKind::ProgramStarted)
            std::printf("shell: started %s%s\n", event.program.file.c_str(), event.program.started ? "" : " (failed)");
        else if (event.kind == desktop::EventKind::IconDelete)
            std::printf("shell: the icon was removed\n");
        else if (event.kind == desktop::EventKind::BalloonShown)
            printIcon(event.icon);
    }
}


// The icon is on the session's desktop: a person uses it there, and lmxhost reports what the
// library asked the desktop for until Enter is pressed.
void useOnDesktop() {
    std::printf("use the icon on the desktop; press Enter here to stop the VM\n");
    uint64_t seen = desktop::lastEventSequence();
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // Reading blocks, so it has its own thread while this one keeps reporting. The result of
    // getline is not tested: end of input stops the wait just as Enter does.
    std::thread reader([&] {
        std::string line;
        std::getline(std::cin, line);
        std::lock_guard<std::mutex> guard(mutex);
        done = true;
        ended.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    // Gives false after 200 ms without Enter, which leads to a round of reporting, and true once
    // done is set, even if the notification came while the lock was released.
    while (!ended.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; })) {
        lock.unlock();
        reportEvents(seen);
        lock.lock();
    }
    lock.unlock();
    // The reader uses this function's locals by reference and must have ended before they go.
    reader.join();
    // Picks up what happened since the last round.
    reportEvents(seen);
}

}  // namespace

void chooseTrayShell(bool onDesktop) {
    trayOnDesktop = onDesktop;
    if (!onDesktop) desktop::claimShell();
}

void showTray(bool interactive) {
    desktop::IconInfo icon;
    if (!desktop::waitForIcon(icon, kIconWaitMs)) {
        std::printf("%-34s %s\n", "Tray icon",
                    trayOnDesktop ? "none (the session bus took no icon; see --diagnose)" : "none (no console component)");
        return;
    }
    // Read again once the window is idle, so that the report shows the settled tooltip and
    // balloon, not those of the icon's first appearance.
    desktop::waitUntilIdle(icon.window, kIconWaitMs);
    desktop::findNotificationIcon(icon.window, icon.id, icon);
    printIcon(icon);
    if (!interactive) return;
    if (trayOnDesktop) {
        useOnDesktop();
        return;
    }

    MenuExchange exchange;
    // The chooser refers to the local exchange, so it has to be removed before this function
    // returns.
    desktop::setMenuChooser([&exchange](const desktop::MenuSnapshot& menu) { return exchange.choose(menu); });
    uint64_t seen = desktop::lastEventSequence();
    std::printf("commands: menu, double-click, balloon, quit\n");
    // The comma operator prints the prompt before each read, and getline alone decides whether the
    // loop goes on.
    for (std::string line; std::printf("tray> "), std::getline(std::cin, line);) {
        if (line == "quit" || line == "q") break;
        if (line == "menu") {
            desktop::deliverIconNotification(icon.window, icon.id, lmx::platform::kWmRButtonUp);
            desktop::MenuSnapshot menu;
            if (!exchange.waitForMenu(menu, kIconWaitMs)) {
                std::printf("no menu opened\n");
                continue;
            }
            printMenu(menu);
            std::printf("choose (number, empty to close): ");
            std::string choice;
            std::getline(std::cin, choice);
            // An empty line, text that is no number or end of input becomes 0, so the waiting tray
            // thread is answered in each case. This has to precede waitUntilIdle below, since the
            // tray thread stays in choose() until then.
            exchange.answer(commandOfChoice(menu, std::atoi(choice.c_str())));
        } else if (line == "double-click") {
            desktop::deliverIconNotification(icon.window, icon.id, lmx::platform::kWmLButtonDblClk);
        } else if (line == "balloon") {
            desktop::deliverIconNotification(icon.window, icon.id, lmx::platform::kNinBalloonUserClick);
        } else if (!line.empty()) {
            std::printf("commands: menu, double-click, balloon, quit\n");
            continue;
        }
        // Lets the tray thread finish the action first, so that its events appear before the next
        // prompt.
        desktop::waitUntilIdle(icon.window, kIconWaitMs);
        reportEvents(seen);
    }
    desktop::setMenuChooser(nullptr);
}

}  // namespace lmxhost
