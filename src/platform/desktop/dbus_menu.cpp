// The icon's menu as com.canonical.dbusmenu: the layout of the menu that the window built last,
// its items' properties, and the hosts' events. Every method that some host calls is here: a
// host that lacks GetGroupProperties would show an empty menu, one that lacks EventGroup would
// lose its clicks. Linux only.
#include <algorithm>

#include "platform/desktop/session_shell.h"
#include "platform/window.h"

namespace lmx::desktop::bus {

namespace {

// The root has no MenuEntry of its own: the functions below stand for it with a null entry, and
// look its id up separately from the items.
constexpr int32_t kRootId = 0;
constexpr uint32_t kMenuVersion = 3;

// The answer to Introspect. Its signatures describe what the handlers below read and write, so a
// change to a handler's arguments or reply has to be made here too.
constexpr char kMenuIntrospection[] =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"com.canonical.dbusmenu\">\n"
    "  <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
    "  <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n"
    "  <method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
    "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>"
    "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
    "<arg type=\"u\" name=\"revision\" direction=\"out\"/>"
    "<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>\n"
    "  <method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
    "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
    "<arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>\n"
    "  <method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"s\" name=\"name\" direction=\"in\"/><arg type=\"v\" name=\"value\" direction=\"out\"/></method>\n"
    "  <method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"s\" name=\"eventId\" direction=\"in\"/><arg type=\"v\" name=\"data\" direction=\"in\"/>"
    "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>\n"
    "  <method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>"
    "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>\n"
    "  <method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>\n"
    "  <method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
    "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>"
    "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>\n"
    "  <signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\" name=\"updatedProps\"/>"
    "<arg type=\"a(ias)\" name=\"removedProps\"/></signal>\n"
    "  <signal name=\"LayoutUpdated\"><arg type=\"u\" name=\"revision\"/><arg type=\"i\" name=\"parent\"/></signal>\n"
    "  <signal name=\"ItemActivationRequested\"><arg type=\"i\" name=\"id\"/><arg type=\"u\" name=\"timestamp\"/>"
    "</signal>\n"
    " </interface>\n"
    "</node>\n";

// The names handed to answerProperties along with writeMenuProperty; each one listed here needs
// its branch there.
constexpr const char* kMenuProperties[] = {"Version", "TextDirection", "Status", "IconThemePath"};

// Writes the value as a variant. For an unknown name it writes nothing and returns false.
bool writeMenuProperty(Writer& writer, const std::string& name) {
    if (name == "Version") {
        writer.open('v', "u").u32(kMenuVersion).close();
    } else if (name == "TextDirection") {
        writer.open('v', "s").string("ltr").close();
    } else if (name == "Status") {
        writer.open('v', "s").string("normal").close();
    } else if (name == "IconThemePath") {
        writer.open('v', "as").strings({}).close();
    } else {
        return false;
    }
    return true;
}

// The pointer leads into item.menu, so it holds only until that vector changes. Null means no such
// item, but other functions here read null as the root: check the id with knownId before passing
// the result on.
const MenuEntry* findEntry(const Item& item, int32_t id) {
    auto found = std::find_if(item.menu.begin(), item.menu.end(), [&](const MenuEntry& entry) { return entry.id == id; });
    return found == item.menu.end() ? nullptr : &*found;
}

bool knownId(const Item& item, int32_t id) { return id == kRootId || findEntry(item, id) != nullptr; }

// One property of the root (entry null) or an item as a variant; false when it has none of that
// name. Properties at their default value are sent only when asked for by name.
bool writeItemProperty(Writer& writer, const MenuEntry* entry, const std::string& name) {
    // The root's one property tells the host that it has children to show.
    if (entry == nullptr) {
        if (name != "children-display") return false;
        writer.open('v', "s").string("submenu").close();
        return true;
    }
    // A separator has no label, so asking for it ends in the false branch. Each branch writes one
    // complete variant, and the false return comes before anything is written.
    if (name == "type") {
        writer.open('v', "s").string(entry->separator ? "separator" : "standard").close();
    } else if (name == "label" && !entry->separator) {
        writer.open('v', "s").string(entry->label).close();
    } else if (name == "enabled") {
        writer.open('v', "b").boolean(entry->enabled).close();
    } else if (name == "visible") {
        writer.open('v', "b").boolean(true).close();
    } else {
        return false;
    }
    return true;
}

// The properties that differ from dbusmenu's defaults.
std::vector<std::string> presentProperties(const MenuEntry* entry) {
    // An absent property means its default: type "standard", enabled true, visible true. So an
    // enabled item sends its label alone and a disabled one adds "enabled". Every name returned
    // here must be one that writeItemProperty can write for the same entry, because
    // writeProperties has already written the key by then and does not look at the result.
    if (entry == nullptr) return {"children-display"};
    if (entry->separator) return {"type"};
    if (!entry->enabled) return {"label", "enabled"};
    return {"label"};
}

// The a{sv} of the root or an item; with names, only those of them that it has.
void writeProperties(Writer& writer, const MenuEntry* entry, const std::vector<std::string>& names) {
    writer.open('a', "{sv}");
    for (const std::string& name : presentProperties(entry)) {
        // An empty list of names asks for everything. For a disabled item, the names "enabled" and
        // "visible" yield "enabled" alone, since "visible" is at its default.
        if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
        writer.open('e', "sv").string(name);
        writeItemProperty(writer, entry, name);
        writer.close();
    }
    writer.close();
}

// Writes one layout node: id, properties, and the children as variants that each hold a node of
// the same shape. The menu is flat, so the recursion goes one level down at most.
void writeNode(Writer& writer, const Item& item, const MenuEntry* entry, int32_t depth,
               const std::vector<std::string>& names) {
    writer.open('r', "ia{sv}av").i32(entry == nullptr ? kRootId : entry->id);
    writeProperties(writer, entry, names);
    writer.open('a', "v");
    // Depth 0 asks for no children and -1 for all levels. With a single level, -1 and 1 give the
    // same layout; the -2 that a child then receives has no effect, because its entry is not null.
    if (entry == nullptr && depth != 0) {
        for (const MenuEntry& child : item.menu) {
            writer.open('v', "(ia{sv}av)");
            writeNode(writer, item, &child, depth - 1, names);
            writer.close();
        }
    }
    // The children array is closed even when empty, since the signature requires it; the second
    // close ends the node.
    writer.close().close();
}

// A host's "clicked" on an item that can be chosen reaches the window as the menu's choice.
void click(const Item& item, int32_t id, const std::string& event) {
    const MenuEntry* entry = findEntry(item, id);
    // Hosts also report events such as "hovered" or "opened", which choose nothing. The item's
    // state is checked again here because the host may act on an older layout, where the item was
    // still enabled.
    if (event != "clicked" || entry == nullptr || entry->separator || !entry->enabled) return;
    // The id travels as the command in the low 16 bits, with the high word zero as WM_COMMAND has
    // it for a menu. It is posted, so the host's call does not wait for the window to act on it.
    platform::postMessage(item.icon.window, platform::kWmCommand, static_cast<uint32_t>(id) & 0xFFFF, 0);
}

// The host is about to show the menu: the window builds it again, and LayoutUpdated follows
// when it differs from the one the host has.
void refresh(const Item& item) { postIconNotification(item.icon, platform::kWmRButtonUp); }

int getLayout(const Item& item, SdBusMessage* call) {
    int32_t parent = 0, depth = 0;
    std::vector<std::string> names;
    // The reads are chained and ok() is asked once at the end, so one test covers all three
    // arguments.
    if (!Reader(call).i32(parent).i32(depth).strings(names).ok()) return replyError(call, kInvalidArgs, "bad arguments");
    if (!knownId(item, parent)) return replyError(call, kInvalidArgs, "no such item");
    UniqueMessage reply = newReturn(call);
    // The handlers return 1 once their reply is sent and -1 when it cannot be made or sent.
    if (!reply) return -1;
    Writer writer(reply.get());
    // The same number that emitLayoutUpdated announces, so a host can tell which layout it holds.
    writer.u32(item.revision);
    // The knownId test above matters here: without it an unknown parent would give a null entry
    // and be written as the root.
    writeNode(writer, item, parent == kRootId ? nullptr : findEntry(item, parent), depth, names);
    return writer.ok() && sendMessage(reply.get()) ? 1 : -1;
}

int getGroupProperties(const Item& item, SdBusMessage* call) {
    std::vector<int32_t> ids;
    std::vector<std::string> names;
    if (!Reader(call).i32s(ids).strings(names).ok()) return replyError(call, kInvalidArgs, "bad arguments");
    // No ids: every item.
    if (ids.empty())
        for (const MenuEntry& entry : item.menu) ids.push_back(entry.id);
    UniqueMessage reply = newReturn(call);
    if (!reply) return -1;
    Writer writer(reply.get());
    writer.open('a', "(ia{sv})");
    for (int32_t id : ids) {
        // A host may still ask for items of an earlier menu. Those ids are left out and the rest
        // are answered: with items 5 and 6, asking for 0, 5 and 99 returns the root and item 5.
        if (!knownId(item, id)) continue;
        writer.open('r', "ia{sv}").i32(id);
        writeProperties(writer, id == kRootId ? nullptr : findEntry(item, id), names);
        writer.close();
    }
    writer.close();
    return writer.ok() && sendMessage(reply.get()) ? 1 : -1;
}

int getProperty(const Item& item, SdBusMessage* call) {
    int32_t id = 0;
    std::string name;
    if (!Reader(call).i32(id).string(name).ok()) return replyError(call, kInvalidArgs, "bad arguments");
    if (!knownId(item, id)) return replyError(call, kInvalidArgs, "no such item");
    UniqueMessage reply = newReturn(call);
    if (!reply) return -1;
    Writer writer(reply.get());
    // On false no variant has been written; the unfinished reply is never sent, and the error
    // answers the call instead.
    if (!writeItemProperty(writer, id == kRootId ? nullptr : findEntry(item, id), name))
        return replyError(call, kInvalidArgs, "no such property");
    return writer.ok() && sendMessage(reply.get()) ? 1 : -1;
}

int event(const Item& item, SdBusMessage* call) {
    int32_t id = 0;
    std::string name;
    // The event's data and timestamp are not needed, but they are still read past, so that a call
    // with other arguments is refused.
    if (!Reader(call).i32(id).string(name).skip("vu").ok()) return replyError(call, kInvalidArgs, "bad arguments");
    // An unknown id is ignored by click and the host still gets its empty reply; only eventGroup
    // has a place to report such ids.
    click(item, id, name);
    return replyEmpty(call);
}

int eventGroup(const Item& item, SdBusMessage* call) {
    std::vector<int32_t> unknown;
    Reader reader(call);
    reader.enter('a', "(isvu)");
    // Each pass enters one event's struct, and the exit at the end of the reads leaves it again so
    // that next can find the following one.
    while (reader.next('r', "isvu")) {
        int32_t id = 0;
        std::string name;
        reader.i32(id).string(name).skip("vu").exit();
        // The id and name count only after a good read; the loop ends here and the test after it
        // sends the error.
        if (!reader.ok()) break;
        if (knownId(item, id))
            click(item, id, name);
        else
            unknown.push_back(id);
    }
    reader.exit();
    if (!reader.ok()) return replyError(call, kInvalidArgs, "bad arguments");
    UniqueMessage reply = newReturn(call);
    if (!reply) return -1;
    Writer writer(reply.get());
    writer.open('a', "i");
    // Only ids that the menu lacks are errors. A click on a separator or a disabled item does
    // nothing and is not listed.
    for (int32_t id : unknown) writer.i32(id);
    writer.close();
    return writer.ok() && sendMessage(reply.get()) ? 1 : -1;
}

int aboutToShow(const Item& item, SdBusMessage* call) {
    int32_t id = 0;
    if (!Reader(call).i32(id).ok()) return replyError(call, kInvalidArgs, "bad arguments");
    // Only the root opens a menu, so other ids, known or not, cause no rebuild.
    if (id == kRootId) refresh(item);
    // Answered at once: a layout that changes comes with LayoutUpdated.
    UniqueMessage reply = newReturn(call);
    if (!reply) return -1;
    Writer writer(reply.get());
    writer.boolean(false);
    return writer.ok() && sendMessage(reply.get()) ? 1 : -1;
}

int aboutToShowGroup(const Item& item, SdBusMessage* call) {
    std::vector<int32_t> ids;
    if (!Reader(call).i32s(ids).ok()) return replyError(call, kInvalidArgs, "bad arguments");
    // The window is asked to rebuild at most once, however often the root is in the list.
    if (std::find(ids.begin(), ids.end(), kRootId) != ids.end()) refresh(item);
    UniqueMessage reply = newReturn(call);
    if (!reply) return -1;
    Writer writer(reply.get());
    // The first array, the updates needed, stays empty for the same reason that aboutToShow
    // answers false. The second collects the ids that the menu lacks.
    writer.open('a', "i").close().open('a', "i");
    for (int32_t id : ids)
        if (!knownId(item, id)) writer.i32(id);
    writer.close();
    return writer.ok() && sendMessage(reply.get()) ? 1 : -1;
}

}  // namespace

// Sends a call on the menu object to its handler by interface and method name. Introspection comes
// next, and whatever is left goes to answerProperties.
int handleMenuCall(Item& item, SdBusMessage* call) {
    const SdBusApi& api = *sdBus();
    struct Method {
        const char* name;
        int (*answer)(const Item& item, SdBusMessage* call);
    };
    // A new method needs a row here and its description in kMenuIntrospection, or hosts that read
    // the introspection will not know of it.
    static const Method kMethods[] = {
        {"GetLayout", &getLayout},     {"GetGroupProperties", &getGroupProperties},
        {"GetProperty", &getProperty}, {"Event", &event},
        {"EventGroup", &eventGroup},   {"AboutToShow", &aboutToShow},
        {"AboutToShowGroup", &aboutToShowGroup},
    };
    for (const Method& method : kMethods)
        if (api.isMethodCall(call, kMenuInterface, method.name) > 0) return method.answer(item, call);
    if (api.isMethodCall(call, kIntrospectableInterface, "Introspect") > 0)
        return answerIntrospection(call, kMenuIntrospection);
    return answerProperties(call, kMenuInterface, kMenuProperties, sizeof kMenuProperties / sizeof *kMenuProperties,
                            [](Writer& writer, const std::string& name) { return writeMenuProperty(writer, name); });
}

// Tells hosts about items whose label or state changed while the layout stayed the same. The
// entries must not be separators: writeItemProperty writes no label for one, and its dictionary
// entry would lack a value.
void emitPropertiesUpdated(Item& item, const std::vector<MenuEntry>& changed) {
    UniqueMessage signal = newSignal(item.bus.get(), kMenuPath, kMenuInterface, "ItemsPropertiesUpdated");
    if (!signal) return;
    Writer writer(signal.get());
    writer.open('a', "(ia{sv})");
    for (const MenuEntry& entry : changed) {
        writer.open('r', "ia{sv}").i32(entry.id).open('a', "{sv}");
        // Both properties are sent even at their defaults, unlike in writeProperties: a host that
        // shows an item as disabled has to be told that "enabled" is true again.
        for (const char* name : {"label", "enabled"}) {
            writer.open('e', "sv").string(name);
            writeItemProperty(writer, &entry, name);
            writer.close();
        }
        writer.close().close();
    }
    // The second argument, the removed properties, is required by the signature and stays empty.
    writer.close().open('a', "(ias)").close();
    if (writer.ok()) sendMessage(signal.get());
}

// Announces item.revision as it stands, so the new number must be set before the call. Naming the
// root as parent makes hosts fetch the whole menu again.
void emitLayoutUpdated(Item& item) {
    UniqueMessage signal = newSignal(item.bus.get(), kMenuPath, kMenuInterface, "LayoutUpdated");
    if (!signal) return;
    Writer writer(signal.get());
    writer.u32(item.revision).i32(kRootId);
    if (writer.ok()) sendMessage(signal.get());
}

}  // namespace lmx::desktop::bus
