// Access tokens, security identifiers and privileges, from the machine's
// user (`userIsAdmin`: a member of BUILTIN\Administrators or not), and
// ExitWindowsEx, which only records its request.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/types.h"

constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_READ = 0x00020008;

enum TOKEN_INFORMATION_CLASS : DWORD { TokenUser = 1, TokenGroups = 2, TokenPrivileges = 3 };

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY_VALUE = {{0, 0, 0, 0, 0, 5}};
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 0x20;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 0x220;
constexpr DWORD DOMAIN_ALIAS_RID_USERS = 0x221;
constexpr DWORD SECURITY_AUTHENTICATED_USER_RID = 0x0B;
constexpr DWORD SECURITY_WORLD_RID = 0;

// A SID's bytes: revision 1, the count, the authority, then the sub-authorities.
using PSID = void*;

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};
struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
};

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
static_assert(sizeof(LUID_AND_ATTRIBUTES) == 12);
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x2;
constexpr char SE_SHUTDOWN_NAME[] = "SeShutdownPrivilege";
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;

constexpr UINT EWX_LOGOFF = 0;
constexpr UINT EWX_SHUTDOWN = 0x1;
constexpr UINT EWX_REBOOT = 0x2;
constexpr UINT EWX_FORCE = 0x4;
constexpr UINT EWX_POWEROFF = 0x8;
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;

extern "C" {
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// TokenGroups: the groups of the machine's user (Everyone, Users,
// Authenticated Users, and Administrators for an administrator), SIDs laid
// out after the array in the caller's buffer. FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size needed when it does not fit.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size, LPDWORD needed);
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid);
BOOL EqualSid(PSID a, PSID b);
PSID FreeSid(PSID sid);
// The privileges the machine knows ("SeShutdownPrivilege", ...); NULL system only.
BOOL LookupPrivilegeValueA(LPCSTR system, LPCSTR name, LUID* luid);
// Enables or disables privileges of a token opened with
// TOKEN_ADJUST_PRIVILEGES. The machine's user holds the shutdown privilege
// (a member of Users may shut down a workstation).
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state, DWORD size,
                           TOKEN_PRIVILEGES* previous, LPDWORD needed);
// Recorded; the machine keeps running. FALSE with ERROR_PRIVILEGE_NOT_HELD
// for a shutdown, restart or power-off unless the calling process enabled
// the shutdown privilege.
BOOL ExitWindowsEx(UINT flags, DWORD reason);
}

namespace platform {

struct ExitWindowsRequest {
    UINT flags;
    DWORD reason;
};
std::vector<ExitWindowsRequest> ExitWindowsRequests();
void ClearExitWindowsRequests();

}  // namespace platform
