// The system's web browser.
#pragma once

namespace lmx::platform {

// Opens the address, a text in the system code page, in a new window of the web browser and
// waits until the browser has taken it; false when nothing was opened.
// Win32: the browser's automation object (the Internet Explorer application class, created
// with CLSCTX_ALL and put in its running state), Navigate2 and then Visible; COM must be
// initialised on the calling thread. Linux: the first entry of $BROWSER (colon-separated),
// else xdg-open, started without a shell with the address as its one argument; a non-zero
// exit is a failed navigation. Only http and https addresses are handed over there, since
// xdg-open also opens local files and runs desktop entries, and no address that begins with
// "-", which the program would read as an option.
bool openInBrowser(const char* address);

}  // namespace lmx::platform
