// The session's desktop as the diagnosis sees it, Linux only: the desktop library's probe, from
// the copy the program has, else from the one its search path finds (lmxpanel's, beside it in
// the plug-in home's bin folder), so that a program without the desktop library (the unit
// tests) reports none.
#include <dlfcn.h>

#include "diagnosis/diagnosis.h"
#include "platform/desktop/desktop_entry_points.h"
#include "platform/desktop/session_probe.h"

namespace lmx::diagnosis {

namespace {

// Enough for a bus and a server that are slow but there; a missing one answers at once.
constexpr uint32_t kProbeWaitMs = 3000;

using Probe = bool (*)(desktop::SessionDesktopFacts*, uint32_t);

Probe findProbe() {
    if (void* probe = dlsym(RTLD_DEFAULT, LMX_PROBE_SESSION_DESKTOP)) return reinterpret_cast<Probe>(probe);
    // Found through the program's own search path: beside it in a plug-in home, as liblmxcore.so
    // finds its desktop. Kept loaded; it is built never to unload.
    void* library = dlopen(LMX_DESKTOP_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    return library != nullptr ? reinterpret_cast<Probe>(dlsym(library, LMX_PROBE_SESSION_DESKTOP)) : nullptr;
}

}  // namespace

DesktopFacts probeDesktop() {
    const Probe probe = findProbe();
    DesktopFacts facts;
    desktop::SessionDesktopFacts found{};
    found.size = sizeof found;
    if (probe == nullptr || !probe(&found, kProbeWaitMs)) return facts;
    facts.probed = true;
    facts.clientLibrary = found.clientLibrary;
    facts.bus = found.bus;
    facts.address = found.address;
    facts.watcher = found.watcher;
    facts.host = found.host;
    facts.server = found.server;
    facts.actions = found.actions;
    facts.serverName = found.serverName;
    return facts;
}

}  // namespace lmx::diagnosis
