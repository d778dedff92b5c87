// The system's web browser.
#pragma once

namespace lmx::platform {

// Opens the address, a text in the system code page, in a new window of the web browser; false
// when nothing was opened. Which addresses may be opened at all is the caller's decision.
// Win32: the browser's automation object (the Internet Explorer application class, created
// with CLSCTX_ALL and put in its running state), Navigate2 and then Visible, waiting until the
// browser has taken the address; COM must be initialised on the calling thread. Linux: the
// first entry of $BROWSER (colon-separated), else xdg-open, started without a shell with the
// address as its one argument and not waited for; only a program that cannot be started is a
// failed navigation.
bool openInBrowser(const char* address);

}  // namespace lmx::platform
