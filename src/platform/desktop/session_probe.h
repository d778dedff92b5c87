// What the session's desktop offers the tray icon, as the diagnosis reports it: a session bus,
// a StatusNotifierWatcher with a host (the icon will be seen), a notification server and its
// actions (the balloon will be seen, and its click will open the web site). The desktop
// library exports the probe as one C function, found by name, so that a program that links
// no desktop library simply has no probe. Linux only.
#pragma once

#include <cstdint>

#include "platform/desktop/desktop_export.h"

namespace lmx::desktop {

struct SessionDesktopFacts {
    uint32_t size;              // sizeof(SessionDesktopFacts), set by the caller
    bool clientLibrary;         // libsystemd.so.0 with sd-bus was found
    bool bus;                   // a session bus answered
    bool watcher;               // org.kde.StatusNotifierWatcher has an owner
    bool host;                  // ... and says a host (a panel that shows the icons) is registered
    bool server;                // org.freedesktop.Notifications has an owner or can be started
    bool actions;               // ... and lists the "actions" capability
    char address[256];          // the bus address tried, cut to fit
    char serverName[64];        // the server's own name (GetServerInformation), when it gave one
};

}  // namespace lmx::desktop

#define LMX_PROBE_SESSION_DESKTOP "lmxProbeSessionDesktop"

// Fills the facts; false when they are of another size. Waits for each answer at most the time.
extern "C" LMX_DESKTOP_API bool lmxProbeSessionDesktop(lmx::desktop::SessionDesktopFacts* facts, uint32_t timeoutMs);
