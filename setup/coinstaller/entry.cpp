// hlxqco's one export, which the system's device installation calls for
// every installation function of the display adapter.
#include "setup/coinstaller/coinstaller.h"

extern "C" __attribute__((visibility("default"))) DWORD HLXQCoInstaller(DI_FUNCTION function, HDEVINFO set,
                                                                         SP_DEVINFO_DATA* device,
                                                                         COINSTALLER_CONTEXT_DATA* context) {
    return setup::CoInstallerEntry(function, set, device, context);
}

HLX_VERSION_RESOURCE("6.14.10.6343", 6, 14, 10, 6343, "KVL Systems Inc.", "Display device co-installer", "HLX Q",
                     "6.14.10.6343");
