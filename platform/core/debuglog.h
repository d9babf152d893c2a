// Debugger output. OutputDebugStringA lines go to one sink that tests read and
// the main job prints; nothing reaches a real debugger.
#pragma once

#include <string>
#include <vector>

#include "platform/core/types.h"

extern "C" void OutputDebugStringA(LPCSTR text);

namespace platform {

// Everything written since the last clear, one string per call.
std::vector<std::string> DebugLog();
// Joined text of the log, for substring checks.
std::string DebugLogText();
void DebugLogClear();
// Echo each line to stderr as it arrives (the main job's --verbose).
void DebugLogEcho(bool on);
// Whether lines are echoed: a line meant for standard error anyway is then
// written once, through the log.
bool DebugLogEchoes();

}  // namespace platform
