// Names for the codes and flags the main job prints, so a reader sees what
// was refused or granted rather than a bare number.
#pragma once

#include <cstdint>
#include <string>

namespace hlxsim {

// "IOCTL_KVL_QUERY_MINIPORT_INFO", or "IOCTL 0x..." for a code without a name.
std::string IoctlName(uint32_t code);
// A Win32 status: "ERROR_INVALID_PARAMETER (87)".
std::string StatusName(uint32_t status);
// A queue-server status after the client undoes the XOR: "kQsBadSize (0x800)".
std::string QueueStatusName(uint32_t status);
// DrvEnableSurface's hook flags: "HOOK_BITBLT HOOK_TEXTOUT ...".
std::string HookNames(uint32_t hooks);
// The queue server's capability bits: "second queue, heap, ...".
std::string CapabilityNames(uint32_t caps);
std::string Hex(uint32_t value);

}  // namespace hlxsim
