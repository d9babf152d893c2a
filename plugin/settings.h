// The plug-in's display settings: one set per process, shared by every
// window, kept in "hlxrogl.ini" beside the host's executable and edited in
// the "Configure OpenGL" dialog.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"

class GfxWindow;

// The settings file's name and section.
constexpr const char* kSettingsFileName = "hlxrogl.ini";
constexpr const char* kSettingsSection = "Settings";
// The host's module path is read into a buffer of this many characters; a
// path (or the settings file beside it) that does not fit leaves the
// settings at their defaults and the file untouched.
constexpr size_t kSettingsPathSize = 256;

// The settings file's full name: the host executable's folder and the file
// name. False when that does not fit in `size` characters.
bool SettingsFilePath(char* path, size_t size);

// Reads every setting from the file (its default when the key is missing,
// 0 for text that is no number). "MultiTexture" and "TexCompositing" hold
// only when the probe found their extensions. Runs after the probe.
void ReadProfile();
// Writes the settings to the file, dropping the keys no longer used.
void WriteProfile();

// Capability entry 16: strips are turned off for wireframe on boards of
// class 2 and up when "WireStrips" is on.
void UpdateWireStripsAnswer(int32_t boardClass);

// The "Configure OpenGL" dialog's procedure; its parameter is the window
// whose board class the OK button uses.
intptr_t ConfigureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
