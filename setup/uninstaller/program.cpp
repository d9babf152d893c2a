// hlxqdel's program entry.
#include "setup/uninstaller/uninstaller.h"

// C linkage and default visibility export the entry under its plain name; its result becomes the
// exit code.
extern "C" __attribute__((visibility("default"))) int WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    return setup::RunUninstaller(commandLine);
}

HLX_VERSION_RESOURCE("6.14.10.6343", 6, 14, 10, 6343, "KVL Systems Inc.", "Package uninstaller", "HLX Q",
                     "6.14.10.6343");
