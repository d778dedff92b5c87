// lmxhost's view of the library's tray icon: where the system has a notification area of its
// own (Windows), the icon is there; on Linux lmxhost plays the desktop shell from the terminal.
#pragma once

namespace lmxhost {

// Reports the library's tray icon (its tooltip and balloon) once it is there; with interactive,
// reads commands from the terminal and delivers them to the icon as the shell would: open the
// menu and choose an item, double-click, click the balloon. Returns when the user quits (or at
// once after the report).
void showTray(bool interactive);

}  // namespace lmxhost
