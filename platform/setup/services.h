// The service control manager. A service is a key below
// HKLM "SYSTEM\CurrentControlSet\Services" (so the machine's boot-time
// drivers are services too); CreateServiceA writes its values there.
// Services do not run here: StartServiceA marks one running and logs the
// start.
#pragma once

#include <string>
#include <vector>

#include "platform/core/types.h"

using SC_HANDLE = void*;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_KERNEL_DRIVER = 0x001;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x010;
constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x100;
constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;

constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
constexpr DWORD ERROR_INVALID_SERVICE_NAME = 1123;

extern "C" {
// The local machine's manager only (machine and database NULL). An
// administrator gets any access; another user only SC_MANAGER_CONNECT
// (else ERROR_ACCESS_DENIED).
SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);
// ERROR_SERVICE_EXISTS when the service's key is there already.
SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD access, DWORD type,
                         DWORD startType, DWORD errorControl, LPCSTR binaryPath, LPCSTR loadOrderGroup,
                         LPDWORD tagId, LPCSTR dependencies, LPCSTR account, LPCSTR password);
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);
// ERROR_SERVICE_ALREADY_RUNNING for a started one, ERROR_SERVICE_DISABLED
// for a disabled one.
BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, LPCSTR* arguments);
BOOL CloseServiceHandle(SC_HANDLE handle);
}

namespace platform {

// A service as the manager holds it.
struct ServiceRecord {
    std::string name;
    std::string displayName;
    DWORD type = 0;
    DWORD startType = 0;
    DWORD errorControl = 0;
    std::string binaryPath;
    std::string account;
};
// The service's values; false when there is none.
bool FindService(const std::string& name, ServiceRecord* record);
// The services started since the machine started or the log was cleared, in order.
std::vector<std::string> StartedServices();
void ClearStartedServices();

}  // namespace platform
