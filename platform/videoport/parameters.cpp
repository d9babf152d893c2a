// Registry parameters of each instance's device key.
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/videoport/port_state.h"

namespace {

// Reads and writes values under a device's registry key for the miniport. Both calls find the
// device from its extension and pass the name through narrow, which keeps the low byte of each
// character and turns null into an empty string. Reads deliver the data through a callback before
// returning.
std::string narrow(const WCHAR* name) {
    std::string out;
    for (; name && *name; ++name) out.push_back(static_cast<char>(*name));
    return out;
}

}  // namespace

using namespace platform::vport;

extern "C" VP_STATUS VideoPortGetRegistryParameters(PVOID ext, const WCHAR* parameterName, UCHAR,
                                                    PMINIPORT_GET_REGISTRY_ROUTINE callback, PVOID context) {
    Device* d = DeviceOf(ext);
    if (d == nullptr || parameterName == nullptr || callback == nullptr) return ERROR_INVALID_PARAMETER;
    auto value = platform::RegistryGetValue(HKEY_LOCAL_MACHINE, d->keyPath, narrow(parameterName));
    // A missing value returns here, without running the callback.
    if (!value) return ERROR_FILE_NOT_FOUND;
    // The callback sees a private copy, as the port's own buffer.
    std::vector<uint8_t> data = value->data;
    // An empty value arrives as null with length 0, and the callback's status becomes the result.
    return callback(ext, context, parameterName, data.empty() ? nullptr : data.data(),
                    static_cast<ULONG>(data.size()));
}

extern "C" VP_STATUS VideoPortSetRegistryParameters(PVOID ext, const WCHAR* valueName, PVOID valueData,
                                                    ULONG valueLength) {
    Device* d = DeviceOf(ext);
    // Null data is accepted with length 0 and stores an empty value.
    if (d == nullptr || valueName == nullptr || (valueData == nullptr && valueLength)) return ERROR_INVALID_PARAMETER;
    const auto* b = static_cast<const uint8_t*>(valueData);
    std::string name = narrow(valueName);
    if (!platform::RegistrySetBinary(HKEY_LOCAL_MACHINE, d->keyPath, name, std::vector<uint8_t>(b, b + valueLength)))
        return ERROR_INVALID_PARAMETER;
    // Reached only after a successful write.
    Record().registryWrites.push_back(name);
    return 0;
}
