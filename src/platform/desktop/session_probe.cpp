// The probe of the session's desktop for the diagnosis: a connection of its own, a few calls
// each waited for with a time limit, then closed. Linux only.
#include "platform/desktop/session_probe.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/session_shell.h"

namespace lmx::desktop::bus {

namespace {

// Cuts the text to fit: a 64-byte field takes at most 63 characters. The last byte is set by hand
// because strncpy writes no NUL when the text fills the space it is given.
void copyText(char* field, size_t size, const std::string& text) {
    std::strncpy(field, text.c_str(), size - 1);
    field[size - 1] = '\0';
}

// A synchronous call; the reply, or null on any failure.
UniqueMessage callAndWait(SdBus* bus, const char* destination, const char* path, const char* interface,
                          const char* member, const std::function<void(Writer&)>& arguments, uint64_t usec) {
    // Dereferenced without a check, so callers must first know that the library was found; probe
    // returns early when it was not.
    const SdBusApi& api = *sdBus();
    UniqueMessage call = newMethodCall(bus, destination, path, interface, member);
    if (!call) return UniqueMessage();
    Writer writer(call.get());
    arguments(writer);
    if (!writer.ok()) return UniqueMessage();
    SdBusError error{nullptr, nullptr, 0};
    SdBusMessage* reply = nullptr;
    const int result = api.call(bus, call.get(), usec, &error, &reply);
    // Runs on success too, where the error is still empty and there is nothing to free.
    api.errorFree(&error);
    return result < 0 ? UniqueMessage() : UniqueMessage(reply);
}

bool nameHasOwner(SdBus* bus, const char* name, uint64_t usec) {
    UniqueMessage reply = callAndWait(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "NameHasOwner", [&](Writer& writer) { writer.string(name); }, usec);
    // An int rather than a bool, because sd-bus stores a 'b' value as a whole int.
    int owned = 0;
    return reply && sdBus()->readBasic(reply.get(), 'b', &owned) > 0 && owned != 0;
}

// True when the daemon can start the name's owner on demand, so a server that is not running yet
// still counts.
bool activatable(SdBus* bus, const char* name, uint64_t usec) {
    UniqueMessage reply = callAndWait(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "ListActivatableNames", [](Writer&) {}, usec);
    std::vector<std::string> names;
    if (!reply || !Reader(reply.get()).strings(names).ok()) return false;
    for (const std::string& candidate : names)
        if (candidate == name) return true;
    return false;
}

// Fills the facts in stages. An early return leaves the later facts as the caller reset them, so
// false means "not found" or "never reached".
void probe(SessionDesktopFacts& facts, uint64_t usec) {
    const SdBusApi* api = sdBus();
    facts.clientLibrary = api != nullptr;
    const std::string address = sessionBusAddress();
    copyText(facts.address, sizeof facts.address, address);
    if (api == nullptr || address.empty()) return;
    SdBus* raw = nullptr;
    if (api->busNew(&raw) < 0) return;
    UniqueBus bus(raw);
    // Being a bus client makes the library say Hello to the daemon, which must come before other
    // calls; it has to be set before start.
    if (api->setAddress(bus.get(), address.c_str()) < 0 || api->setBusClient(bus.get(), 1) < 0 ||
        api->start(bus.get()) < 0)
        return;
    // The daemon's own name always has an owner: the bus answers.
    facts.bus = nameHasOwner(bus.get(), "org.freedesktop.DBus", usec);
    if (!facts.bus) return;

    facts.watcher = nameHasOwner(bus.get(), kWatcherName, usec);
    // A missing watcher does not end the probe, since the notification server is independent of
    // it.
    if (facts.watcher) {
        UniqueMessage reply = callAndWait(
            bus.get(), kWatcherName, kWatcherPath, kPropertiesInterface, "Get",
            [](Writer& writer) { writer.string(kWatcherName).string("IsStatusNotifierHostRegistered"); },
            usec);
        int host = 0;
        // Properties.Get wraps its value in a variant, which has to be entered before the boolean
        // can be read.
        facts.host = reply && api->enterContainer(reply.get(), 'v', "b") > 0 &&
                     api->readBasic(reply.get(), 'b', &host) > 0 && host != 0;
    }

    const char* server = kNotificationsName;
    // The activatable names are only asked for when nobody owns the name now.
    facts.server = nameHasOwner(bus.get(), server, usec) || activatable(bus.get(), server, usec);
    if (!facts.server) return;
    UniqueMessage capabilities = callAndWait(bus.get(), server, kNotificationsPath, server,
                                             "GetCapabilities", [](Writer&) {}, usec);
    std::vector<std::string> names;
    if (capabilities && Reader(capabilities.get()).strings(names).ok())
        for (const std::string& name : names)
            if (name == "actions") facts.actions = true;
    UniqueMessage information = callAndWait(bus.get(), server, kNotificationsPath, server,
                                            "GetServerInformation", [](Writer&) {}, usec);
    std::string name;
    // Only the first string of the reply, the server's name, is read.
    if (information && Reader(information.get()).string(name).ok())
        copyText(facts.serverName, sizeof facts.serverName, busText(name));
}

}  // namespace

}  // namespace lmx::desktop::bus

extern "C" LMX_DESKTOP_API bool lmxProbeSessionDesktop(lmx::desktop::SessionDesktopFacts* facts, uint32_t timeoutMs) {
    if (facts == nullptr || facts->size != sizeof(lmx::desktop::SessionDesktopFacts)) return false;
    // Kept aside because the reset on the next line zeroes it.
    const uint32_t size = facts->size;
    *facts = lmx::desktop::SessionDesktopFacts{};
    facts->size = size;
    // Milliseconds become microseconds, widened first so that a large limit does not overflow 32
    // bits. The limit holds for each call: with 1000 ms, seven unanswered calls in a row could not
    // occur, but several slow answers can add up to more than a second.
    lmx::desktop::bus::probe(*facts, static_cast<uint64_t>(timeoutMs) * 1000u);
    return true;
}
