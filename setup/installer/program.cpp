// kvlimxgl's program entry.
#include "setup/installer/installer.h"

// The command line arrives without the program name, which lets the whole-string comparison with
// "FirstInstall" succeed.
extern "C" __attribute__((visibility("default"))) int WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    return setup::RunPluginInstaller(commandLine);
}

HLX_VERSION_RESOURCE("6.14.10.6343", 6, 14, 10, 6343, "KVL Systems Inc.", "3D host plug-in installer", "HLX Q",
                     "6.14.10.6343");
