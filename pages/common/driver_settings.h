// Making the display driver's current settings survive a restart: the
// miniport names its registry key and hands out its settings one by one, and
// the page writes each into that key, since the miniport itself may not
// write the registry while the desktop runs.
#pragma once

namespace pages {

// Asks the display named `deviceName` (on a DC of its own) for its settings
// key under HKEY_LOCAL_MACHINE and its settings, and writes each setting as
// REG_BINARY. A setting whose reply claims more than 1,024 bytes of data or
// whose name is not terminated inside its field is skipped. False when the
// DC, the key's name or the key cannot be had.
bool PersistDriverSettings(const char* deviceName);

}  // namespace pages
