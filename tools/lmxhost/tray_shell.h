// lmxhost's view of the library's tray icon: where the system has a notification area of its
// own (Windows), the icon is there; on Linux lmxhost plays the desktop shell from the terminal.
#pragma once

namespace lmxhost {

// Decides, before the library is loaded, who shows its icon: with onDesktop the desktop of the
// session (on Linux, the session bus's notification area and notification server), otherwise
// lmxhost itself from the terminal.
void chooseTrayShell(bool onDesktop);

// Reports the library's tray icon (its tooltip and balloon) once it is there; with interactive,
// lets a person use it: from the terminal, where lmxhost is the shell (open the menu and choose
// an item, double-click, click the balloon), or on the desktop until Enter is pressed. Returns
// when the user quits (or at once after the report).
void showTray(bool interactive);

}  // namespace lmxhost
