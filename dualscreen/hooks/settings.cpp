// The hooks' settings under HLXQHOOKS, read once when a hook is installed.
#include <cstring>
#include <strings.h>

#include "dualscreen/hooks/hooks.h"

namespace dualscreen {
namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\NORVELCO\\HLXQHOOKS";
constexpr DWORD kValueNameChars = 100;

}  // namespace

// `target` is written only when the name is found, so on failure it keeps the caller's value.
LONG ReadHookSetting(HKEY root, const char* key, const char* name, DWORD* target) {
    HKEY k = 0;
    LONG status = RegOpenKeyExA(root, key, 0, KEY_READ, &k);
    if (status != ERROR_SUCCESS) return status;
    for (DWORD index = 0;; ++index) {
        char valueName[kValueNameChars] = {};
        // The call overwrites both lengths with what it read, so they are set again for each
        // value.
        DWORD nameChars = kValueNameChars;
        BYTE data[sizeof(DWORD)] = {};
        DWORD dataBytes = sizeof data;
        DWORD type = 0;
        status = RegEnumValueA(k, index, valueName, &nameChars, nullptr, &type, data, &dataBytes);
        if (status == ERROR_MORE_DATA) continue;
        // Running out of values ends the loop with an error status, which becomes the answer for a
        // name that is not there.
        if (status != ERROR_SUCCESS) break;
        if (strcasecmp(valueName, name) == 0) {
            // All four bytes are copied. The buffer starts as zeros, so a shorter value is filled
            // up with them; its type is not checked.
            std::memcpy(target, data, sizeof data);
            break;
        }
    }
    RegCloseKey(k);
    return status;
}

int ReadPlacementSettings() {
    // Not tested for null here: initHooks and GetPlacement check the mapping before calling.
    SharedHookData* s = Process().shared;
    struct Setting {
        const char* name;
        uint32_t* field;
    };
    // The order matters: the last row, SwapScreens, decides the function's answer.
    const Setting settings[] = {
        {"Reports", &s->reports}, {"Windows", &s->windows}, {"FullScreen", &s->fullScreen},
        {"SwapScreens", &s->swapScreens},
    };
    LONG last = ERROR_SUCCESS;
    for (const Setting& setting : settings) {
        DWORD value = 0;
        last = ReadHookSetting(HKEY_LOCAL_MACHINE, kSettingsKey, setting.name, &value);
        *setting.field = last == ERROR_SUCCESS ? value : 0;
    }
    return last == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace dualscreen
