// Opens a web address in a new window of the system's web browser. Used by the tray and by
// Java through the native launchLink; keeps no state and reports nothing: a page that cannot
// be opened is dropped.
#pragma once

namespace lmx {

class WebPageLauncher {
public:
    // The address is a text in the system code page. Null does nothing, and so does any
    // address that is not an http or https page: COM is not touched then. Otherwise COM is
    // initialised on the calling thread for the call and uninitialised again; a thread whose
    // COM runs in the multithreaded model opens nothing. On win32 the call returns once the
    // browser has taken the address, on Linux once the browser program has started.
    static void OpenWebPage(const char* address);
};

}  // namespace lmx
