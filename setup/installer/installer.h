// kvlimxgl, the host plug-in installer: copies the graphics-window plug-in
// build that fits each 3D host found on the machine into the host's folder
// and points the host's ini file at it. Runs as a program (WinMain); with
// the command line "FirstInstall" from the RunOnce entry the co-installer
// writes, otherwise started by hand.
#pragma once

#include <string>

#include "platform/core/win32.h"

namespace setup {

constexpr char kInstallerKey[] = "SOFTWARE\\NORVELCO\\hqymxins";
constexpr int kNotifyDialog = 101;
constexpr int kRadioInstall = 1000;
constexpr int kRadioSkip = 1001;
constexpr int kCheckDoNotNotify = 1002;
constexpr int kTextMessage = 1003;
constexpr int kTextAdapter = 1004;

// The program's run: the exit code (1 when the start checks stop it).
int RunPluginInstaller(const char* commandLine);

// The major version of an executable from its version resource's
// FileVersion text (its first digit); 0 when it cannot be read.
int HostMajorVersion(const char* file);
// The installed name of the plug-in build for a host major version, or
// nullptr below 3.
const char* PluginForVersion(int major);
// Copies `source` to `target`, expanding a compressed source, with the
// source's file times; a failed copy leaves no target.
bool ExpandCopy(const char* source, const char* target);

}  // namespace setup
