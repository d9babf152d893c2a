// hlxqdel, the package's uninstaller: removes the device nodes of the
// display driver and of the utility service, deletes the driver's copied
// INF files, runs the uninstall command it was given and offers to switch
// the computer off so that the board can be taken out. When the package's
// setup program is installed, it hands over to it instead.
#pragma once

#include <string>

#include "platform/core/win32.h"

namespace setup {

// The program's run; its exit code is always 1.
int RunUninstaller(const char* commandLine);

// Whether the process's user is a member of BUILTIN\Administrators.
bool IsAdministrator();
// Removes every device (present or not) whose service is `name`, any case.
void RemoveDevicesByService(const char* name);
// Deletes the files of `folder` matching `pattern` that mention `marker` on
// some line (any case), with their ".PNF" twins.
void DeleteInfFiles(const char* folder, const char* pattern, const char* marker);
// The restart prompt's caption and text of a language group.
struct RestartTexts {
    const char* caption;
    const char* text1;
    const char* text2;
};
RestartTexts RestartPromptTexts(int group);
void RestartPrompt();

}  // namespace setup
