/*
 * Copies a display's settings from the miniport into the registry: one escape names the key, then
 * a second is repeated until it returns nonzero, and each usable reply becomes one binary value.
 */
#include "pages/common/driver_settings.h"

#include <cstring>

#include "include/vsl_escape.h"
#include "pages/common/framework.h"
#include "pages/common/registry_client.h"

namespace pages {

namespace {

// A reply's fields are the miniport's word; nothing past them is read.
bool settingFits(const vslesc::SettingRecord& s) {
    return s.length <= sizeof s.data && std::memchr(s.name, 0, sizeof s.name) != nullptr;
}

}  // namespace

bool PersistDriverSettings(const char* deviceName) {
    HDC dc = CreateDCA(nullptr, deviceName, nullptr, nullptr);
    if (!dc) return false;
    vslesc::SettingRecord reply{};
    reply.size = sizeof reply;
    RegistryKey key(HKEY_LOCAL_MACHINE);
    if (SendDisplayEscape(dc, vslesc::VSLESC_ADAPTER_GET_REGISTRY_PATH, 0, 0, nullptr, sizeof reply, &reply) != 0 ||
        !std::memchr(reply.name, 0, sizeof reply.name) || reply.name[0] == 0 || key.Create(reply.name) == 0) {
        DeleteDC(dc);
        return false;
    }
    for (;;) {
        // The record is cleared for each request so that nothing of the previous setting remains
        // in a shorter reply; that also wipes size, which is therefore set again.
        reply = vslesc::SettingRecord{};
        reply.size = sizeof reply;
        if (SendDisplayEscape(dc, vslesc::VSLESC_ADAPTER_GET_NEXT_SETTING, 0, 0, nullptr, sizeof reply, &reply) != 0) break;
        if (!settingFits(reply)) continue;
        key.SetBinary(reply.name, reply.data, reply.length);
    }
    DeleteDC(dc);
    return true;
}

}  // namespace pages
