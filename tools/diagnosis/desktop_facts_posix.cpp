// The session's desktop as the diagnosis sees it, Linux only: the desktop library's probe,
// found by name in the program, so that a program without the desktop library (the unit tests)
// reports none.
#include <dlfcn.h>

#include "diagnosis/diagnosis.h"
#include "platform/desktop/session_probe.h"

namespace lmx::diagnosis {

namespace {

// Enough for a bus and a server that are slow but there; a missing one answers at once.
constexpr uint32_t kProbeWaitMs = 3000;

}  // namespace

DesktopFacts probeDesktop() {
    using Probe = bool (*)(desktop::SessionDesktopFacts*, uint32_t);
    auto probe = reinterpret_cast<Probe>(dlsym(RTLD_DEFAULT, LMX_PROBE_SESSION_DESKTOP));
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
