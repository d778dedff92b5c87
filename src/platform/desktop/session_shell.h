// The desktop of the session bus as the notification area's external shell: every icon is a
// StatusNotifierItem with a com.canonical.dbusmenu menu on a private connection of its own,
// and its balloon an org.freedesktop.Notifications notification. Linux only.
//
// One bus thread owns the connections; it waits on them and on a wake-up descriptor, and it
// ends when the last icon goes (the next icon starts it again). Other threads queue requests
// for it; an add waits for its answer with a time limit. The bus thread never waits for a
// window's thread or for a lock of the library: what the desktop sends back is posted to the
// icon's window as the shell's notifications and menu commands.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/bus_message.h"
#include "platform/desktop/bus_text.h"
#include "platform/desktop/desktop_state.h"

namespace lmx::desktop::bus {

// The bus thread's name, as the process's thread list shows it.
constexpr char kBusThreadName[] = "lmx-session-bus";

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kNotificationsName[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";
constexpr char kIntrospectableInterface[] = "org.freedesktop.DBus.Introspectable";
constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";

// One entry of a captured menu: its dbusmenu id (the command number; separators have fixed
// ids above every command number), its label and whether it can be chosen.
struct MenuEntry {
    int32_t id;
    bool separator;
    std::string label;
    bool enabled;
    bool operator==(const MenuEntry& other) const {
        return id == other.id && separator == other.separator && label == other.label && enabled == other.enabled;
    }
};

// The entries of a popup menu as the program built it.
std::vector<MenuEntry> menuEntries(const MenuSnapshot& menu);

// A balloon waiting for the server's capabilities.
struct Balloon {
    std::string title;
    std::string text;
    int32_t timeout;
};

// One icon on the bus; only the bus thread touches it.
struct Item {
    IconInfo icon;
    std::string name;  // the well-known name
    UniqueBus bus;
    std::vector<UniqueSlot> slots;
    std::vector<MenuEntry> menu;
    uint32_t revision = 1;

    // The notification server and the balloon.
    bool capabilitiesKnown = false;
    bool capabilitiesAsked = false;
    bool serverHasActions = false;
    bool serverHasMarkup = false;
    bool haveBalloon = false;
    Balloon balloon;
    bool notifyPending = false;
    bool closeWhenNotified = false;
    uint32_t notificationId = 0;
    std::string notificationServer;  // the unique name that answered Notify
};

// A dbusmenu method call on the item's menu path; answers as sd-bus object callbacks do
// (1: handled, 0: not ours, negative: failed).
int handleMenuCall(Item& item, SdBusMessage* call);
// Tells the hosts that the menu's layout changed, or only the properties of the items given.
void emitLayoutUpdated(Item& item);
void emitPropertiesUpdated(Item& item, const std::vector<MenuEntry>& changed);
// Answers Properties.Get, GetAll and Set for the interface whose properties are named: the
// writer puts one property as a variant and answers false for a name it does not know.
// 0 for any other call.
int answerProperties(SdBusMessage* call, const char* interface, const char* const* names, size_t count,
                     const std::function<bool(Writer&, const std::string&)>& writeProperty);
// Answers Introspect with the document.
int answerIntrospection(SdBusMessage* call, const char* xml);
// Posts the icon's notification (a mouse message) to its window, as a shell would.
void postIconNotification(const IconInfo& icon, uint32_t notification);

class SessionShell final : public detail::ExternalShell {
public:
    bool addIcon(const IconInfo& icon) override;
    void changeIcon(const IconInfo& icon, const platform::NotifyIconRecord& record) override;
    void removeIcon(const IconInfo& icon) override;
    bool captureMenu(const MenuSnapshot& menu) override;

private:
    enum class Kind { Add, Change, Remove, Menu };
    struct Answer {
        bool done = false;
        bool ok = false;
        bool abandoned = false;
    };
    struct Request {
        Kind kind;
        IconInfo icon;
        platform::NotifyIconRecord record;
        std::vector<MenuEntry> menu;
        std::shared_ptr<Answer> answer;
    };

    // Queues the request, starting the bus thread when none runs; false when none can start.
    bool submit(Request request);
    // Waits for the request's answer; false after the time.
    bool await(const std::shared_ptr<Answer>& answer);
    void finish(const std::shared_ptr<Answer>& answer, bool ok);

    static void threadMain(SessionShell* shell, int wake);
    void run(int wake);
    void handle(Request& request);
    bool add(const IconInfo& icon);
    void change(Item& item, const IconInfo& icon, const platform::NotifyIconRecord& record);
    void remove(std::list<Item>::iterator item);
    Item* find(const IconInfo& icon);

    std::mutex lock_;
    std::condition_variable answered_;
    std::deque<Request> queue_;
    bool running_ = false;
    int wake_ = -1;  // the running bus thread's wake-up descriptor
    std::multiset<WindowHandle> windows_;  // the windows of the icons on the bus

    // The bus thread's own.
    std::list<Item> items_;
};

// The session bus's address: $DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in
// $XDG_RUNTIME_DIR when it is there; empty when there is none.
std::string sessionBusAddress();

}  // namespace lmx::desktop::bus
