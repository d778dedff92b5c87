// The tray icon's two registry settings: whether this user was shown the balloon, and whether
// the icon is hidden on this machine. Every failure is silent and has a safe reading: an
// unreadable balloon flag counts as not shown, an unreadable icon setting as hidden.
#pragma once

#include <cstdint>
#include <vector>

#include "config/product_settings.h"

namespace lmx {

// "BalloonShown" under HKEY_CURRENT_USER "SOFTWARE\Tessaly\Java Runtime Environment\1.6.0_04"
// (the key is created when missing): the value's data of up to 4 bytes, of any type, in a zeroed
// 4-byte word; 0 when it cannot be read.
uint32_t ReadBalloonShown();
// The word that the stored data of "BalloonShown" gives, by ReadBalloonShown's rule: up to 4
// bytes in a zeroed word (in the machine's order); 0 for more, which no 4-byte read takes. For
// a reader that must not create the key.
uint32_t balloonShownWord(const std::vector<uint8_t>& data);
// Sets "BalloonShown" to the value as REG_DWORD; the key is created when missing.
void WriteBalloonShown(uint32_t value);

// True only when HKEY_LOCAL_MACHINE "SOFTWARE\Tessaly\Lumiox\1.6.0_04" holds
// "HideSystemTrayIcon" as a REG_DWORD equal to 0. Nothing is created or written.
bool IsTrayIconEnabled();
// Stores "HideSystemTrayIcon" (0 for shown, 1 for hidden) when the version key exists and may
// be written; true when it could be opened for writing. No key is created.
bool SetTrayIconEnabled(bool shown);

}  // namespace lmx
