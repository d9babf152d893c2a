#include "pages/common/driver_key.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace pages {
namespace {

constexpr char kVideoDeviceMap[] = "HARDWARE\\DEVICEMAP\\VIDEO";
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr char kControlSetKey[] = "SYSTEM\\CurrentControlSet";
constexpr char kClassMarker[] = "\\CONTROL\\VIDEO\\";
constexpr DWORD kTextSize = 1000;  // the lookup's value buffers

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A string value read into a buffer of kTextSize bytes; empty when the key
// or the value cannot be read (or the value does not fit).
std::string readText(HKEY key, const char* name) {
    char buffer[kTextSize];
    DWORD size = kTextSize - 1;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return {};
    buffer[size] = '\0';
    return buffer;
}

bool passesFilter(const DriverKeyForm& form, DWORD stateFlags, int nonPrimary) {
    const bool primary = stateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE;
    switch (form.filter) {
        case DisplayFilter::PrimaryOnly: return primary;
        case DisplayFilter::ByNonPrimary: return nonPrimary == 0 ? primary : !primary;
        default: return true;
    }
}

// The upper-cased device key of the display device named exactly
// "\\.\DISPLAY<index + 1>" that passes the form's filter; empty when none.
std::string deviceKeyOf(const DriverKeyForm& form, int displayIndex, int nonPrimary, int* deviceOrdinal) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "\\\\.\\DISPLAY%d", displayIndex + 1);
    for (DWORD n = 0; form.maxDevices == 0 || n < form.maxDevices; ++n) {
        DISPLAY_DEVICEA device{};
        device.cb = sizeof device;
        if (!EnumDisplayDevicesA(nullptr, n, &device, 0)) break;
        device.DeviceName[sizeof device.DeviceName - 1] = '\0';
        device.DeviceKey[sizeof device.DeviceKey - 1] = '\0';
        // Equality, not containment: \\.\DISPLAY1 must not take \\.\DISPLAY12.
        if (upper(device.DeviceName) != wanted || !passesFilter(form, device.StateFlags, nonPrimary)) continue;
        if (form.reportsOrdinal && deviceOrdinal) *deviceOrdinal = static_cast<int>(n);
        return upper(device.DeviceKey);
    }
    return {};
}

// The XP layout: the device key lies under the video class key, and it is
// the service's when instance 0000 of the same class GUID carries the same
// "drv" text as the service's Device0 key.
std::string classLayoutKey(const std::string& work, const std::string& service) {
    const size_t at = work.find(kClassMarker);
    if (at == std::string::npos) return {};
    std::string serviceText;
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kServicesKey + service + "\\Device0").c_str(), 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        serviceText = upper(readText(key, "drv"));
        RegCloseKey(key);
    }
    const std::string own = kControlSetKey + work.substr(at);
    const std::string first = own.substr(0, own.size() - 4) + "0000";
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, first.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char buffer[kTextSize];
    DWORD size = kTextSize - 1;
    LONG r = RegQueryValueExA(key, "drv", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return {};
    buffer[size] = '\0';
    // An absent or empty service text names no driver, so it matches nothing.
    if (serviceText.empty() || upper(buffer) != serviceText) return {};
    return own;
}

std::string lookup(const DriverKeyForm& form, int displayIndex, const std::string& service, int nonPrimary,
                   int* deviceOrdinal) {
    const std::string work = deviceKeyOf(form, displayIndex, nonPrimary, deviceOrdinal);
    if (work.empty()) return {};
    // The 2000 layout: the device key lies under the service's own key.
    if (size_t at = work.find(service); at != std::string::npos) return kServicesKey + work.substr(at);
    return classLayoutKey(work, service);
}

}  // namespace

int FindDriverKey(DriverKeyFormId formId, int displayIndex, char* keyPath, size_t keyPathSize,
                  const char* serviceName, int nonPrimary, int* deviceOrdinal) {
    if (!keyPath || keyPathSize == 0) return 0;
    keyPath[0] = '\0';
    const auto formIndex = static_cast<size_t>(formId);
    if (formIndex >= std::size(kDriverKeyForms) || displayIndex < -1) return 0;
    const DriverKeyForm& form = kDriverKeyForms[formIndex];
    const char* name = form.service ? form.service : serviceName;
    if (!name || !*name) return 0;
    const std::string service = upper(name);

    HKEY video = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVideoDeviceMap, 0, KEY_READ, &video) != ERROR_SUCCESS) return 0;
    if (displayIndex == -1) {
        // Video device i is looked up as display ordinal i, until a device is missing.
        for (int i = 0;; ++i) {
            char valueName[32];
            std::snprintf(valueName, sizeof valueName, "\\Device\\Video%d", i);
            char value[kTextSize];
            DWORD size = kTextSize;
            LONG r = RegQueryValueExA(video, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
            if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) break;
            if (FindDriverKey(formId, i, keyPath, keyPathSize, serviceName, nonPrimary, deviceOrdinal)) break;
        }
    } else {
        const std::string found = lookup(form, displayIndex, service, nonPrimary, deviceOrdinal);
        if (!found.empty() && found.size() < keyPathSize) std::memcpy(keyPath, found.c_str(), found.size() + 1);
    }
    RegCloseKey(video);
    return keyPath[0] != '\0' ? 1 : 0;
}

int DisplayOrdinalOf(const char* deviceName) {
    if (!deviceName) return kNoDisplayOrdinal;
    const std::string name = upper(deviceName);
    const size_t at = name.rfind("DISPLAY");
    if (at == std::string::npos) return kNoDisplayOrdinal;
    const char* digits = name.c_str() + at + 7;
    if (!*digits) return kNoDisplayOrdinal;
    int number = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9' || number > 9999) return kNoDisplayOrdinal;
        number = number * 10 + (*p - '0');
    }
    return number >= 1 ? number - 1 : kNoDisplayOrdinal;
}

}  // namespace pages
