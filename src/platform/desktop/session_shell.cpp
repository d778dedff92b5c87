// The session bus's desktop as the external shell of the notification area: the bus thread,
// the StatusNotifierItem of each icon, its registration with the watcher, and the balloon as a
// desktop notification. Linux only.
#include "platform/desktop/session_shell.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <thread>

#include "icon_resource.h"
#include "platform/notification_area.h"
#include "web_site.h"

namespace lmx::desktop {

namespace bus {

namespace {

// How long an add or a removal waits for the bus thread: a bus that does not answer by then
// shows no icon, and the program goes on without one.
constexpr auto kAnswerWait = std::chrono::seconds(5);
// How long a removal waits for the number of a notification still being shown (microseconds).
constexpr uint64_t kNotifyAnswerWait = 1000000;

constexpr char kNotificationsInterface[] = "org.freedesktop.Notifications";
constexpr char kApplicationName[] = "Lumiox";
constexpr char kItemId[] = "lmxcore";
constexpr char kDefaultAction[] = "default";
// The reason of NotificationClosed when the notification expired.
constexpr uint32_t kClosedExpired = 1;

constexpr char kOwnerChangedRule[] =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='";
// The notification server's signals; whose they are is checked against the server that took
// the notification, by its unique name.
constexpr char kNotificationSignalsRule[] =
    "type='signal',interface='org.freedesktop.Notifications',path='/org/freedesktop/Notifications'";

constexpr char kItemIntrospection[] =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.kde.StatusNotifierItem\">\n"
    "  <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
    "  <property name=\"IconThemePath\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
    "  <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
    "  <method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>\n"
    "  <signal name=\"NewTitle\"/>\n"
    "  <signal name=\"NewIcon\"/>\n"
    "  <signal name=\"NewAttentionIcon\"/>\n"
    "  <signal name=\"NewOverlayIcon\"/>\n"
    "  <signal name=\"NewToolTip\"/>\n"
    "  <signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>\n"
    " </interface>\n"
    "</node>\n";

std::atomic<uint32_t> lastItemNumber{0};

// The product icon's images, made once.
const std::vector<Pixmap>& productPixmaps() {
    static const std::vector<Pixmap>* pixmaps = [] {
        const resources::IconFile file = resources::iconFile(resources::kProductIconId);
        return new std::vector<Pixmap>(iconPixmaps(file.data, file.size));
    }();
    return *pixmaps;
}

Writer& writePixmaps(Writer& writer, const std::vector<Pixmap>& pixmaps) {
    writer.open('a', "(iiay)");
    for (const Pixmap& pixmap : pixmaps)
        writer.open('r', "iiay").i32(pixmap.width).i32(pixmap.height).bytes(pixmap.argb).close();
    return writer.close();
}

// Writes the item's property as a variant; false for a property the item does not have.
bool writeItemProperty(Writer& writer, const Item& item, const std::string& name) {
    const std::vector<Pixmap> none;
    const auto text = [&](const std::string& value) { writer.open('v', "s").string(value).close(); };
    if (name == "Category") {
        text("ApplicationStatus");
    } else if (name == "Id") {
        text(kItemId);
    } else if (name == "Title") {
        text(busText(item.icon.tip));
    } else if (name == "Status") {
        text("Active");
    } else if (name == "WindowId") {
        writer.open('v', "i").i32(0).close();
    } else if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
               name == "AttentionIconName" || name == "AttentionMovieName") {
        text("");
    } else if (name == "IconPixmap") {
        writer.open('v', "a(iiay)");
        writePixmaps(writer, item.icon.icon != nullptr ? productPixmaps() : none).close();
    } else if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
        writer.open('v', "a(iiay)");
        writePixmaps(writer, none).close();
    } else if (name == "ToolTip") {
        writer.open('v', "(sa(iiay)ss)").open('r', "sa(iiay)ss").string("");
        writePixmaps(writer, none).string(busText(item.icon.tip)).string("").close().close();
    } else if (name == "ItemIsMenu") {
        writer.open('v', "b").boolean(false).close();
    } else if (name == "Menu") {
        writer.open('v', "o").objectPath(kMenuPath).close();
    } else {
        return false;
    }
    return true;
}

constexpr const char* kItemProperties[] = {
    "Category",        "Id",                "Title",          "Status",     "WindowId",   "IconThemePath",
    "IconName",        "IconPixmap",        "OverlayIconName", "OverlayIconPixmap", "AttentionIconName",
    "AttentionIconPixmap", "AttentionMovieName", "ToolTip",   "ItemIsMenu", "Menu"};

}  // namespace


// Properties.Get and GetAll for one interface: the writer of one property as a variant.
int answerProperties(SdBusMessage* call, const char* interface, const char* const* names, size_t count,
                     const std::function<bool(Writer&, const std::string&)>& writeProperty) {
    const SdBusApi& api = *sdBus();
    std::string asked;
    Reader reader(call);
    if (api.isMethodCall(call, kPropertiesInterface, "Get") > 0) {
        std::string name;
        if (!reader.string(asked).string(name).ok()) return replyError(call, kInvalidArgs, "bad arguments");
        if (asked != interface) return replyError(call, kInvalidArgs, "no such interface");
        UniqueMessage reply = newReturn(call);
        if (!reply) return -1;
        Writer writer(reply.get());
        if (!writeProperty(writer, name)) return replyError(call, kInvalidArgs, "no such property");
        return writer.ok() && sendMessage(reply.get()) ? 1 : -1;
    }
    if (api.isMethodCall(call, kPropertiesInterface, "GetAll") > 0) {
        if (!reader.string(asked).ok()) return replyError(call, kInvalidArgs, "bad arguments");
        UniqueMessage reply = newReturn(call);
        if (!reply) return -1;
        Writer writer(reply.get());
        writer.open('a', "{sv}");
        // Another interface of the object has no properties.
        for (size_t i = 0; asked == interface && i < count; ++i) {
            writer.open('e', "sv").string(names[i]);
            writeProperty(writer, names[i]);
            writer.close();
        }
        writer.close();
        return writer.ok() && sendMessage(reply.get()) ? 1 : -1;
    }
    if (api.isMethodCall(call, kPropertiesInterface, "Set") > 0)
        return replyError(call, "org.freedesktop.DBus.Error.PropertyReadOnly", "the properties are read-only");
    return 0;
}

int answerIntrospection(SdBusMessage* call, const char* xml) {
    UniqueMessage reply = newReturn(call);
    if (!reply) return -1;
    Writer writer(reply.get());
    writer.string(xml);
    return writer.ok() && sendMessage(reply.get()) ? 1 : -1;
}

namespace {

int itemCall(SdBusMessage* call, void* data, SdBusError*) {
    Item& item = *static_cast<Item*>(data);
    const SdBusApi& api = *sdBus();
    // A left click (a double click on some hosts) runs the menu's default item, as a double
    // click on the icon does.
    if (api.isMethodCall(call, kItemInterface, "Activate") > 0) {
        postIconNotification(item.icon, platform::kWmLButtonDblClk);
        return replyEmpty(call);
    }
    if (api.isMethodCall(call, kItemInterface, "ContextMenu") > 0) {
        postIconNotification(item.icon, platform::kWmRButtonUp);
        return replyEmpty(call);
    }
    if (api.isMethodCall(call, kItemInterface, "SecondaryActivate") > 0 ||
        api.isMethodCall(call, kItemInterface, "Scroll") > 0)
        return replyEmpty(call);
    if (api.isMethodCall(call, kIntrospectableInterface, "Introspect") > 0)
        return answerIntrospection(call, kItemIntrospection);
    return answerProperties(call, kItemInterface, kItemProperties, sizeof kItemProperties / sizeof *kItemProperties,
                            [&](Writer& writer, const std::string& name) {
                                return writeItemProperty(writer, item, name);
                            });
}

int menuCall(SdBusMessage* call, void* data, SdBusError*) { return handleMenuCall(*static_cast<Item*>(data), call); }

int ignoreReply(SdBusMessage*, void*, SdBusError*) { return 0; }

// Calls the method without waiting; the reply goes to the handler (or nowhere).
bool callAsync(Item& item, const char* destination, const char* path, const char* interface, const char* member,
               const std::function<void(Writer&)>& arguments, MessageHandler handler = &ignoreReply) {
    UniqueMessage call = newMethodCall(item.bus.get(), destination, path, interface, member);
    if (!call) return false;
    Writer writer(call.get());
    arguments(writer);
    return writer.ok() && sdBus()->callAsync(item.bus.get(), nullptr, call.get(), handler, &item, 0) >= 0;
}

void emitSignal(Item& item, const char* path, const char* interface, const char* member) {
    UniqueMessage signal = newSignal(item.bus.get(), path, interface, member);
    sendMessage(signal.get());
}

void registerWithWatcher(Item& item) {
    // No watcher yet is no failure: the item registers when one appears.
    callAsync(item, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
              [&](Writer& writer) { writer.string(item.name); });
}

void notify(Item& item);

int capabilitiesReply(SdBusMessage* reply, void* data, SdBusError*) {
    Item& item = *static_cast<Item*>(data);
    item.capabilitiesAsked = false;
    item.capabilitiesKnown = true;
    item.serverHasActions = false;
    item.serverHasMarkup = false;
    std::vector<std::string> capabilities;
    // A server that fails the call is taken as one without capabilities.
    if (sdBus()->isMethodError(reply, nullptr) <= 0 && Reader(reply).strings(capabilities).ok()) {
        for (const std::string& capability : capabilities) {
            if (capability == "actions") item.serverHasActions = true;
            if (capability == "body-markup") item.serverHasMarkup = true;
        }
    }
    if (item.haveBalloon) notify(item);
    return 0;
}

void closeNotification(Item& item);

int notifyReply(SdBusMessage* reply, void* data, SdBusError*) {
    Item& item = *static_cast<Item*>(data);
    item.notifyPending = false;
    uint32_t id = 0;
    if (sdBus()->isMethodError(reply, nullptr) > 0 || !Reader(reply).u32(id).ok()) return 0;
    const char* server = sdBus()->getSender(reply);
    item.notificationId = id;
    item.notificationServer = server != nullptr ? server : "";
    if (item.closeWhenNotified) {
        item.closeWhenNotified = false;
        closeNotification(item);
    }
    return 0;
}

void notify(Item& item) {
    item.haveBalloon = false;
    const Balloon balloon = item.balloon;
    const bool sent = callAsync(
        item, kNotificationsName, kNotificationsPath, kNotificationsInterface, "Notify",
        [&](Writer& writer) {
            writer.string(kApplicationName).u32(item.notificationId).string("").string(busText(balloon.title));
            writer.string(notificationBody(busText(balloon.text), item.serverHasMarkup));
            std::vector<std::string> actions;
            if (item.serverHasActions) actions = {kDefaultAction, busText(resources::kWebSiteName)};
            writer.strings(actions).open('a', "{sv}").close().i32(balloon.timeout);
        },
        &notifyReply);
    item.notifyPending = sent;
}

void showBalloon(Item& item, Balloon balloon) {
    item.balloon = std::move(balloon);
    item.haveBalloon = true;
    item.closeWhenNotified = false;
    if (item.capabilitiesKnown) {
        notify(item);
        return;
    }
    if (!item.capabilitiesAsked)
        item.capabilitiesAsked = callAsync(item, kNotificationsName, kNotificationsPath, kNotificationsInterface,
                                           "GetCapabilities", [](Writer&) {}, &capabilitiesReply);
    // Without an answer the balloon cannot go out.
    if (!item.capabilitiesAsked) item.haveBalloon = false;
}

void closeNotification(Item& item) {
    item.haveBalloon = false;
    if (item.notifyPending) {
        item.closeWhenNotified = true;
        return;
    }
    if (item.notificationId == 0) return;
    const uint32_t id = item.notificationId;
    item.notificationId = 0;
    callAsync(item, kNotificationsName, kNotificationsPath, kNotificationsInterface, "CloseNotification",
              [&](Writer& writer) { writer.u32(id); });
}

// What the server says about our notification, from that server only: a click on it (its
// default action) is the balloon click, its closing the balloon's time-out or hide.
int notificationSignal(SdBusMessage* signal, void* data, SdBusError*) {
    Item& item = *static_cast<Item*>(data);
    const SdBusApi& api = *sdBus();
    const char* sender = api.getSender(signal);
    if (item.notificationId == 0 || sender == nullptr || item.notificationServer != sender) return 0;
    uint32_t id = 0;
    Reader reader(signal);
    if (api.isSignal(signal, kNotificationsInterface, "ActionInvoked") > 0) {
        std::string action;
        if (!reader.u32(id).string(action).ok() || id != item.notificationId || action != kDefaultAction) return 0;
        item.notificationId = 0;
        deliverIconNotification(item.icon.window, item.icon.id, platform::kNinBalloonUserClick);
    } else if (api.isSignal(signal, kNotificationsInterface, "NotificationClosed") > 0) {
        uint32_t reason = 0;
        if (!reader.u32(id).u32(reason).ok() || id != item.notificationId) return 0;
        item.notificationId = 0;
        deliverIconNotification(item.icon.window, item.icon.id,
                                reason == kClosedExpired ? platform::kNinBalloonTimeout : platform::kNinBalloonHide);
    }
    return 0;
}

// A watcher that starts later or again: the item registers with it.
int watcherOwnerChanged(SdBusMessage* signal, void* data, SdBusError*) {
    Item& item = *static_cast<Item*>(data);
    std::string name, before, after;
    if (Reader(signal).string(name).string(before).string(after).ok() && !after.empty()) registerWithWatcher(item);
    return 0;
}

// Another notification server: its capabilities are asked again, and a notification of the
// server that went is gone with it.
int serverOwnerChanged(SdBusMessage* signal, void* data, SdBusError*) {
    Item& item = *static_cast<Item*>(data);
    std::string name, before, after;
    if (!Reader(signal).string(name).string(before).string(after).ok()) return 0;
    if (!item.capabilitiesAsked) item.capabilitiesKnown = false;
    if (!before.empty() && before == item.notificationServer) {
        item.notificationId = 0;
        item.notificationServer.clear();
    }
    return 0;
}

bool addMatch(Item& item, const std::string& rule, MessageHandler handler) {
    SdBusSlot* slot = nullptr;
    if (sdBus()->addMatch(item.bus.get(), &slot, rule.c_str(), handler, &item) < 0) return false;
    item.slots.emplace_back(slot);
    return true;
}

bool addObject(Item& item, const char* path, MessageHandler handler) {
    SdBusSlot* slot = nullptr;
    if (sdBus()->addObject(item.bus.get(), &slot, path, handler, &item) < 0) return false;
    item.slots.emplace_back(slot);
    return true;
}

// The value of an address key as the D-Bus address syntax escapes it.
std::string escapeAddressValue(const std::string& value) {
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    for (unsigned char c : value) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xF];
        }
    }
    return escaped;
}

uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace

namespace {

// The window built its menu again: hosts learn what changed, the properties of the same items
// or, when items came or went (Open Console became Hide Console), the whole layout.
void updateMenu(Item& item, const std::vector<MenuEntry>& menu) {
    if (item.menu == menu) return;
    const auto sameId = [](const MenuEntry& a, const MenuEntry& b) { return a.id == b.id; };
    const bool sameItems = item.menu.size() == menu.size() &&
                           std::equal(menu.begin(), menu.end(), item.menu.begin(), sameId);
    if (sameItems) {
        std::vector<MenuEntry> changed;
        for (size_t i = 0; i < menu.size(); ++i)
            if (!(menu[i] == item.menu[i])) changed.push_back(menu[i]);
        item.menu = menu;
        emitPropertiesUpdated(item, changed);
        return;
    }
    item.menu = menu;
    ++item.revision;
    emitLayoutUpdated(item);
}

}  // namespace

void postIconNotification(const IconInfo& icon, uint32_t notification) {
    if (icon.hasCallback) platform::postMessage(icon.window, icon.callbackMessage, icon.id, notification);
}

std::vector<MenuEntry> menuEntries(const MenuSnapshot& menu) {
    // Separators have no command: theirs are fixed ids above every 16-bit command number.
    constexpr int32_t kFirstSeparatorId = 0x10000;
    std::vector<MenuEntry> entries;
    int32_t separators = 0;
    for (const MenuItem& item : menu.items) {
        if (item.separator)
            entries.push_back({kFirstSeparatorId + separators++, true, "", true});
        else
            entries.push_back({static_cast<int32_t>(item.command & 0xFFFF), false, menuLabel(busText(item.text)),
                               (item.state & platform::kMfsGrayed) == 0});
    }
    return entries;
}

std::string sessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return std::string();
    const std::string socket = std::string(runtime) + "/bus";
    struct stat status {};
    if (stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return std::string();
    return "unix:path=" + escapeAddressValue(socket);
}

// --- the requests of other threads ----------------------------------------------------------

bool SessionShell::addIcon(const IconInfo& icon) {
    // No client library or no bus: no icon, and no thread for nothing.
    if (sdBus() == nullptr || sessionBusAddress().empty()) return false;
    auto answer = std::make_shared<Answer>();
    Request request{Kind::Add, icon, {}, {}, answer};
    return submit(std::move(request)) && await(answer);
}

void SessionShell::changeIcon(const IconInfo& icon, const platform::NotifyIconRecord& record) {
    submit({Kind::Change, icon, record, {}, nullptr});
}

void SessionShell::removeIcon(const IconInfo& icon) {
    auto answer = std::make_shared<Answer>();
    // Waited for, so that a host that ends right after it leaves no notification behind.
    if (submit({Kind::Remove, icon, {}, {}, answer})) await(answer);
}

bool SessionShell::captureMenu(const MenuSnapshot& menu) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (windows_.count(menu.owner) == 0) return false;
    }
    IconInfo owner{};
    owner.window = menu.owner;
    return submit({Kind::Menu, owner, {}, menuEntries(menu), nullptr});
}

bool SessionShell::submit(Request request) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_) {
        // Only an add has something to do on a bus that no thread serves.
        if (request.kind != Kind::Add) return false;
        const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) return false;
        try {
            std::thread(&SessionShell::threadMain, this, wake).detach();
        } catch (const std::exception&) {
            close(wake);
            return false;
        }
        running_ = true;
        wake_ = wake;
    }
    queue_.push_back(std::move(request));
    const uint64_t one = 1;
    // A full counter already wakes the thread.
    (void)!write(wake_, &one, sizeof one);
    return true;
}

bool SessionShell::await(const std::shared_ptr<Answer>& answer) {
    std::unique_lock<std::mutex> lock(lock_);
    if (!answered_.wait_for(lock, kAnswerWait, [&] { return answer->done; })) {
        answer->abandoned = true;
        return false;
    }
    return answer->ok;
}

void SessionShell::finish(const std::shared_ptr<Answer>& answer, bool ok) {
    if (answer == nullptr) return;
    std::lock_guard<std::mutex> guard(lock_);
    answer->done = true;
    answer->ok = ok;
    answered_.notify_all();
}

// --- the bus thread ---------------------------------------------------------------------------

void SessionShell::threadMain(SessionShell* shell, int wake) {
    // Named, so that a look at the process's threads tells which one serves the bus.
    pthread_setname_np(pthread_self(), kBusThreadName);
    try {
        shell->run(wake);
    } catch (const std::exception&) {
        // Out of memory on the bus thread: what it served is gone with it.
    }
    close(wake);
}

void SessionShell::run(int wake) {
    const SdBusApi& api = *sdBus();
    for (;;) {
        std::deque<Request> work;
        {
            std::lock_guard<std::mutex> guard(lock_);
            work.swap(queue_);
            if (work.empty() && items_.empty()) {
                // The last icon went: the thread ends, and the next icon starts another.
                running_ = false;
                wake_ = -1;
                return;
            }
        }
        for (Request& request : work) handle(request);
        if (items_.empty()) continue;

        std::vector<pollfd> descriptors{{wake, POLLIN, 0}};
        uint64_t deadline = UINT64_MAX;
        for (Item& item : items_) {
            if (!item.bus) continue;
            int result;
            while ((result = api.process(item.bus.get(), nullptr)) > 0) {
            }
            if (result < 0) {
                // The bus went away: the item stays without it until its icon goes.
                item.slots.clear();
                item.bus.reset();
                continue;
            }
            descriptors.push_back({api.getFd(item.bus.get()), static_cast<short>(api.getEvents(item.bus.get())), 0});
            uint64_t timeout = UINT64_MAX;
            if (api.getTimeout(item.bus.get(), &timeout) >= 0 && timeout < deadline) deadline = timeout;
        }
        int waitMs = -1;
        if (deadline != UINT64_MAX) {
            const uint64_t now = monotonicMicroseconds();
            waitMs = deadline <= now ? 0 : static_cast<int>(std::min<uint64_t>((deadline - now + 999) / 1000, INT_MAX));
        }
        poll(descriptors.data(), descriptors.size(), waitMs);
        uint64_t count = 0;
        (void)!read(wake, &count, sizeof count);
    }
}

void SessionShell::handle(Request& request) {
    switch (request.kind) {
        case Kind::Add: {
            bool ok = add(request.icon);
            bool abandoned;
            {
                std::lock_guard<std::mutex> guard(lock_);
                abandoned = request.answer->abandoned;
            }
            // The program stopped waiting and went on without the icon: none is left on the bus.
            if (ok && abandoned) {
                remove(std::prev(items_.end()));
                ok = false;
            }
            finish(request.answer, ok);
            return;
        }
        case Kind::Change:
            if (Item* item = find(request.icon)) change(*item, request.icon, request.record);
            return;
        case Kind::Remove:
            for (auto it = items_.begin(); it != items_.end(); ++it) {
                if (it->icon.window == request.icon.window && it->icon.id == request.icon.id) {
                    remove(it);
                    break;
                }
            }
            finish(request.answer, true);
            return;
        case Kind::Menu:
            for (Item& item : items_)
                if (item.icon.window == request.icon.window) updateMenu(item, request.menu);
            return;
    }
}

Item* SessionShell::find(const IconInfo& icon) {
    for (Item& item : items_)
        if (item.icon.window == icon.window && item.icon.id == icon.id) return &item;
    return nullptr;
}

bool SessionShell::add(const IconInfo& icon) {
    const SdBusApi& api = *sdBus();
    const std::string address = sessionBusAddress();
    SdBus* raw = nullptr;
    if (address.empty() || api.busNew(&raw) < 0) return false;
    UniqueBus bus(raw);
    if (api.setAddress(bus.get(), address.c_str()) < 0 || api.setBusClient(bus.get(), 1) < 0 ||
        api.start(bus.get()) < 0)
        return false;
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                             std::to_string(++lastItemNumber);
    if (api.requestName(bus.get(), name.c_str(), kNameDoNotQueue) < 0) return false;

    items_.emplace_back();
    Item& item = items_.back();
    item.icon = icon;
    item.name = name;
    item.bus = std::move(bus);
    const bool ready = addObject(item, kItemPath, &itemCall) && addObject(item, kMenuPath, &menuCall) &&
                       addMatch(item, std::string(kOwnerChangedRule) + kWatcherName + "'", &watcherOwnerChanged) &&
                       addMatch(item, std::string(kOwnerChangedRule) + kNotificationsName + "'",
                                &serverOwnerChanged) &&
                       addMatch(item, kNotificationSignalsRule, &notificationSignal);
    if (!ready) {
        items_.pop_back();
        return false;
    }
    registerWithWatcher(item);
    {
        std::lock_guard<std::mutex> guard(lock_);
        windows_.insert(icon.window);
    }
    // The menu is there before the first right-click: the window builds it now, and the
    // desktop captures it where it would open.
    postIconNotification(icon, platform::kWmRButtonUp);
    return true;
}

void SessionShell::change(Item& item, const IconInfo& icon, const platform::NotifyIconRecord& record) {
    const bool tipChanged = (record.flags & platform::kNifTip) != 0 && icon.tip != item.icon.tip;
    const bool iconChanged = (record.flags & platform::kNifIcon) != 0 && icon.icon != item.icon.icon;
    item.icon = icon;
    if (tipChanged) {
        emitSignal(item, kItemPath, kItemInterface, "NewTitle");
        emitSignal(item, kItemPath, kItemInterface, "NewToolTip");
    }
    if (iconChanged) emitSignal(item, kItemPath, kItemInterface, "NewIcon");
    // A request with balloon text shows it; one without closes what is still open.
    if ((record.flags & platform::kNifInfo) != 0 && !icon.balloonText.empty())
        showBalloon(item, {icon.balloonTitle, icon.balloonText, static_cast<int32_t>(record.timeout)});
    else
        closeNotification(item);
}

void SessionShell::remove(std::list<Item>::iterator item) {
    // A notification that the server has not numbered yet can only be closed once it has: the
    // answer is awaited for a short while, on this connection only.
    const uint64_t deadline = monotonicMicroseconds() + kNotifyAnswerWait;
    const SdBusApi& api = *sdBus();
    while (item->notifyPending && item->bus) {
        const int processed = api.process(item->bus.get(), nullptr);
        if (processed < 0) break;
        if (processed > 0) continue;
        const uint64_t now = monotonicMicroseconds();
        if (now >= deadline) break;
        pollfd descriptor{api.getFd(item->bus.get()), static_cast<short>(api.getEvents(item->bus.get())), 0};
        poll(&descriptor, 1, static_cast<int>((deadline - now + 999) / 1000));
    }
    closeNotification(*item);
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto window = windows_.find(item->icon.window);
        if (window != windows_.end()) windows_.erase(window);
    }
    // Closing the connection flushes the last messages and gives up the name, which takes the
    // item off the watcher.
    items_.erase(item);
}

}  // namespace bus

detail::ExternalShell* detail::externalShell() {
    // Made on first use and never destroyed: a bus thread may still run while the process ends.
    static bus::SessionShell* shell = new bus::SessionShell();
    return shell;
}

}  // namespace lmx::desktop
