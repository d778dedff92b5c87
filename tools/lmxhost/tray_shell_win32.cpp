// lmxhost and the library's tray icon on Windows: the system's own notification area shows it,
// and a person uses it there.
#include <cstdio>
#include <iostream>
#include <string>

#include "tray_shell.h"

namespace lmxhost {

// The system's own notification area is the only shell there is.
void chooseTrayShell(bool) {}

void showTray(bool interactive) {
    std::printf("%-34s %s\n", "Tray icon", "in the notification area of the Windows taskbar");
    if (!interactive) return;
    std::printf("use the icon in the taskbar; press Enter here to stop the VM\n");
    std::string line;
    std::getline(std::cin, line);
}

}  // namespace lmxhost
