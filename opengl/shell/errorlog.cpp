// The diagnostic log. Lines always reach the debugger; with "ErrorLog" set
// they also go to "OGLError.txt", created by the first line of the process.
#include "opengl/shell/errorlog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/core/win32.h"

namespace {

constexpr size_t kLineBytes = 256;
// "OGL ERR:" + message + "\n" + zero must fit the line buffer.
constexpr size_t kMaxMessage = kLineBytes - 8 - 1 - 1;
static_assert(kMaxMessage == 246);

uint32_t g_errorLogEnabled = 0;
HANDLE g_errorLogFile = INVALID_HANDLE_VALUE;
// Two threads logging their first line at once must not both create the file.
std::mutex g_fileMutex;

}  // namespace

uint32_t icdReadOpenGLRegistryDword(const char* name, uint32_t fallback) {
    HKEY key = 0;
    // Read access only: a user without administrator rights can open it too.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Generic\\OpenGL", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return fallback;
    DWORD type = 0, value = 0, bytes = sizeof(value);
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof(value)) return fallback;
    return value;
}

void icdInitErrorLog() {
    std::lock_guard<std::mutex> guard(g_fileMutex);
    g_errorLogEnabled = icdReadOpenGLRegistryDword("ErrorLog", 0);
    g_errorLogFile = INVALID_HANDLE_VALUE;
}

void icdCloseErrorLog() {
    std::lock_guard<std::mutex> guard(g_fileMutex);
    if (g_errorLogFile != INVALID_HANDLE_VALUE) CloseHandle(g_errorLogFile);
    g_errorLogFile = INVALID_HANDLE_VALUE;
}

bool icdErrorLogEnabled() { return g_errorLogEnabled != 0; }

void icdLogError(const char* message) {
    char line[kLineBytes];
    int n = std::snprintf(line, sizeof(line), "OGL ERR:%.*s\n", static_cast<int>(kMaxMessage),
                          message ? message : "");
    if (n < 0) return;
    OutputDebugStringA(line);
    if (!g_errorLogEnabled) return;

    std::lock_guard<std::mutex> guard(g_fileMutex);
    if (g_errorLogFile == INVALID_HANDLE_VALUE) {
        SECURITY_ATTRIBUTES sa{12, nullptr, FALSE};
        // The name stays relative (current directory) and CREATE_ALWAYS empties
        // it, but a planted link must not redirect the write: only a regular
        // file is created or truncated.
        g_errorLogFile = CreateFileA("OGLError.txt", GENERIC_WRITE, 0, &sa, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, 0);
    }
    if (g_errorLogFile != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(g_errorLogFile, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    }
}

void icdLogErrorF(const char* format, ...) {
    char message[kLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    icdLogError(message);
}
