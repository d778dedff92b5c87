// Opens a web address in a new window of the system's web browser. Used by the tray and by
// Java through the native launchLink; keeps no state and reports nothing: a page that cannot
// be opened is dropped.
#pragma once

namespace lmx {

class WebPageLauncher {
public:
    // The address is a text in the system code page; null does nothing. COM is initialised
    // on the calling thread for the call and uninitialised again; a thread whose COM runs in
    // the multithreaded model opens nothing. Blocks until the browser has taken the address.
    static void OpenWebPage(const char* address);
};

}  // namespace lmx
