// Device installation: the machine's device list and the device-installation
// driver that calls a device's co-installer.
//
// A device is a key "System\CurrentControlSet\Enum\<instance path>" (three
// levels: enumerator, device, instance) of HKEY_LOCAL_MACHINE holding a
// "Service" value; it is present when that key has a "Control" subkey, as
// the system keeps it for started devices. At boot each display adapter is
// such a device (DisplayInstancePath, service "kvlhlxq", with its class key
// in "Driver"), and so is the utility service's root device
// "ROOT\LEGACY_HLXQUTIL\0000". A configuration adds devices that are known
// but not present by writing their Enum keys without "Control".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/types.h"

using HDEVINFO = void*;
#define INVALID_HANDLE_VALUE_DEVINFO (reinterpret_cast<HDEVINFO>(static_cast<intptr_t>(-1)))

struct SP_DEVINFO_DATA {
    DWORD cbSize;  // sizeof(SP_DEVINFO_DATA)
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
static_assert(sizeof(SP_DEVINFO_DATA) == 32);
static_assert(offsetof(SP_DEVINFO_DATA, DevInst) == 20);

constexpr DWORD DIGCF_DEFAULT = 0x1;
constexpr DWORD DIGCF_PRESENT = 0x2;
constexpr DWORD DIGCF_ALLCLASSES = 0x4;
constexpr DWORD DIGCF_PROFILE = 0x8;

constexpr DWORD SPDRP_DEVICEDESC = 0x00;
constexpr DWORD SPDRP_HARDWAREID = 0x01;
constexpr DWORD SPDRP_SERVICE = 0x04;
constexpr DWORD SPDRP_CLASS = 0x07;
constexpr DWORD SPDRP_CLASSGUID = 0x08;
constexpr DWORD SPDRP_DRIVER = 0x09;

// Device-installation functions (DI_FUNCTION).
using DI_FUNCTION = UINT;
constexpr DI_FUNCTION DIF_SELECTDEVICE = 1;
constexpr DI_FUNCTION DIF_INSTALLDEVICE = 2;
constexpr DI_FUNCTION DIF_ASSIGNRESOURCES = 3;
constexpr DI_FUNCTION DIF_PROPERTIES = 4;
constexpr DI_FUNCTION DIF_REMOVE = 5;
constexpr DI_FUNCTION DIF_FIRSTTIMESETUP = 6;
constexpr DI_FUNCTION DIF_SELECTBESTCOMPATDRV = 0x17;
constexpr DI_FUNCTION DIF_INSTALLDEVICEFILES = 0x15;
constexpr DI_FUNCTION DIF_REGISTER_COINSTALLERS = 0x22;
constexpr DI_FUNCTION DIF_INSTALLINTERFACES = 0x20;
constexpr DI_FUNCTION DIF_NEWDEVICEWIZARD_FINISHINSTALL = 0x1E;

constexpr DWORD ERROR_DI_POSTPROCESSING_REQUIRED = 0xE0000226;
constexpr DWORD ERROR_DI_DO_DEFAULT = 0xE000020E;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;
constexpr DWORD ERROR_INVALID_REG_PROPERTY = 0xE0000209;

struct COINSTALLER_CONTEXT_DATA {
    BOOL PostProcessing;
    DWORD InstallResult;
    void* PrivateData;
};
static_assert(offsetof(COINSTALLER_CONTEXT_DATA, PrivateData) == 8);

using CoInstallerProc = DWORD (*)(DI_FUNCTION function, HDEVINFO set, SP_DEVINFO_DATA* device,
                                  COINSTALLER_CONTEXT_DATA* context);

extern "C" {
// The devices of the machine: every class with DIGCF_ALLCLASSES (else those
// of `classGuid`, NULL meaning none), only present ones with DIGCF_PRESENT.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND parent, DWORD flags);
// Device `index` of the list; FALSE with ERROR_NO_MORE_ITEMS past the end.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device);
// A registry property of the device (SPDRP_SERVICE, SPDRP_DRIVER,
// SPDRP_DEVICEDESC, SPDRP_CLASSGUID as REG_SZ). ERROR_INVALID_DATA when the
// device has none, ERROR_INSUFFICIENT_BUFFER with the size when it does not fit.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, DWORD* type,
                                       BYTE* buffer, DWORD size, DWORD* needed);
// Removes the device: its Enum key goes and the removal is logged.
BOOL SetupDiRemoveDevice(HDEVINFO set, SP_DEVINFO_DATA* device);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
}

namespace platform {

// The display class.
constexpr char kDisplayClassGuid[] = "{4D36E968-E325-11CE-BFC1-08002BE10318}";
// The instance path of display adapter `index` (0-based), below
// "System\CurrentControlSet\Enum".
std::string DisplayInstancePath(size_t index);
// The removals since the machine started or the log was cleared: instance paths.
std::vector<std::string> RemovedDevices();
void ClearRemovedDevices();

// One run of a device-installation function through a co-installer.
struct CoInstallerCall {
    DI_FUNCTION function;
    BOOL postProcessing;
    DWORD result;
};
// The device-installation driver: runs `function` for the device with
// instance path `instance` through the export `exportName` of the
// co-installer module `module`, as the system does: first before the
// class installer's work; when the co-installer answers
// ERROR_DI_POSTPROCESSING_REQUIRED, again afterwards with PostProcessing
// TRUE and the install result. DIF_REMOVE removes the device between the
// two. The calls as made; empty when the module or export is missing.
std::vector<CoInstallerCall> RunDeviceInstallFunction(const std::string& module, const std::string& exportName,
                                                      DI_FUNCTION function, const std::string& instance);

}  // namespace platform
