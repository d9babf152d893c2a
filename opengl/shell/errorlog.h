// The driver's diagnostic log: every line goes to the debugger; with the
// "ErrorLog" switch on it also goes to "OGLError.txt" in the current directory.
#pragma once

#include <cstdint>

// Writes "OGL ERR:<message>\n" (message cut at 246 characters).
void icdLogError(const char* message);
// printf-style convenience over icdLogError.
void icdLogErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads the switch once at process attach; resets the file state.
void icdInitErrorLog();
// Process detach: closes the log file if one was created.
void icdCloseErrorLog();
bool icdErrorLogEnabled();

// DWORD under HKLM "Software\Generic\OpenGL", read-only access; `fallback`
// when the key, the value or its type does not fit.
uint32_t icdReadOpenGLRegistryDword(const char* name, uint32_t fallback);
