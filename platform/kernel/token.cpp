/*
 * Models the small part of Windows security that a program needs to query its user's groups and
 * ask for a shutdown. A token holds just a process id and the access it was opened with; enabled
 * privileges live in one mutex-guarded state keyed by process id, so all tokens of a process act
 * on the same set. For a shutdown to be recorded, the process opens a token with
 * TOKEN_ADJUST_PRIVILEGES, enables LUID 19 through AdjustTokenPrivileges, then calls
 * ExitWindowsEx, which checks that set and appends to the request list. Group SIDs are built anew
 * for each query from the machine's configuration.
 */
#include "platform/kernel/token.h"

#include <cstdlib>
#include <strings.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/core/current.h"
#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/kernel/process.h"
#include "platform/machine/machine.h"

namespace platform {
namespace {

struct TokenObject : KObject {
    TokenObject(uint32_t p, DWORD a) : KObject(ObjectType::Other), pid(p), access(a) {}
    uint32_t pid;
    // Stored as requested at open; the query and adjust calls test their own bit in it later.
    DWORD access;
};

// The privileges the machine knows, by LUID.
struct Privilege {
    const char* name;
    DWORD luid;
};
// LUIDs are given by their low part, the high part being 0. ExitWindowsEx tests for 19 literally,
// so that entry and the test must change together.
constexpr Privilege kPrivileges[] = {
    {"SeShutdownPrivilege", 19},
    {"SeDebugPrivilege", 20},
    {"SeSystemtimePrivilege", 12},
    {"SeRemoteShutdownPrivilege", 24},
};

struct State {
    std::mutex lock;
    std::map<uint32_t, std::set<DWORD>> enabled;  // privileges each process enabled
    std::vector<ExitWindowsRequest> requests;
};

// Allocated on first use and never freed, so static initialisers in any order, and code running
// during exit, can still use it.
State& state() {
    static auto* s = new State();
    return *s;
}

// Exists for its side effect: the initialiser registers the hook, and the comma expression then
// yields true. The hook empties both containers, so no privilege or request carries over a machine
// initialisation.
[[maybe_unused]] const bool kCleared = (AddMachineInitHook([](const MachineConfig&) {
                                            std::lock_guard<std::mutex> g(state().lock);
                                            state().enabled.clear();
                                            state().requests.clear();
                                        }),
                                        true);

// ObjectType::Other does not identify a token by itself, so the cast decides. Null tells the
// callers to report ERROR_INVALID_HANDLE.
std::shared_ptr<TokenObject> tokenOf(HANDLE h) {
    return std::dynamic_pointer_cast<TokenObject>(HandleLookup(h, ObjectType::Other));
}

// A SID's bytes: revision, count, the authority, the sub-authorities.
std::vector<BYTE> sidBytes(const SID_IDENTIFIER_AUTHORITY& authority, std::initializer_list<DWORD> rids) {
    std::vector<BYTE> sid{1, static_cast<BYTE>(rids.size())};
    sid.insert(sid.end(), authority.Value, authority.Value + 6);
    // Each sub-authority adds four bytes in host order. Two of them, as in {0x20, 0x221}, give 8 +
    // 2 * 4 = 16 bytes.
    for (DWORD r : rids) {
        BYTE b[4];
        std::memcpy(b, &r, 4);
        sid.insert(sid.end(), b, b + 4);
    }
    return sid;
}

// Byte 1 is the sub-authority count, so a count of 2 means 16 bytes. The pointer must lead to a
// complete SID.
size_t sidLength(const void* sid) { return 8 + 4 * size_t(static_cast<const BYTE*>(sid)[1]); }

}  // namespace

std::vector<ExitWindowsRequest> ExitWindowsRequests() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().requests;
}

void ClearExitWindowsRequests() {
    std::lock_guard<std::mutex> g(state().lock);
    state().requests.clear();
}

}  // namespace platform

using namespace platform;

extern "C" BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
    KObjectRef p = ResolveHandle(process, ObjectType::Process);
    if (!p || !token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // When GetProcessId gives 0 for the handle, the token is tied to the calling process instead.
    HANDLE h = HandleCreate(std::make_shared<TokenObject>(GetProcessId(process) ? GetProcessId(process) : CurrentPid(),
                                                          access));
    if (!h) return FALSE;
    *token = h;
    return TRUE;
}

extern "C" BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size,
                                    LPDWORD needed) {
    auto t = tokenOf(token);
    if (!t || !(t->access & TOKEN_QUERY)) {
        SetLastError(t ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (kind != TokenGroups) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    constexpr SID_IDENTIFIER_AUTHORITY world = {{0, 0, 0, 0, 0, 1}};
    std::vector<std::vector<BYTE>> groups = {
        sidBytes(world, {SECURITY_WORLD_RID}),
        sidBytes(SECURITY_NT_AUTHORITY_VALUE, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}),
        sidBytes(SECURITY_NT_AUTHORITY_VALUE, {SECURITY_AUTHENTICATED_USER_RID}),
    };
    if (Machine().userIsAdmin)
        groups.push_back(sidBytes(SECURITY_NT_AUTHORITY_VALUE, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}));
    // The SIDs start right after the last array element. With 8-byte pointers and three groups,
    // head is 8 + 3 * 16 = 56, and SIDs of 12, 16 and 12 bytes bring the total to 96.
    const size_t head = offsetof(TOKEN_GROUPS, Groups) + groups.size() * sizeof(SID_AND_ATTRIBUTES);
    size_t total = head;
    for (const auto& g : groups) total += g.size();
    // Set before the size test, so a first call with a null buffer learns how much to allocate.
    if (needed) *needed = DWORD(total);
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* out = static_cast<TOKEN_GROUPS*>(buffer);
    out->GroupCount = DWORD(groups.size());
    BYTE* sids = static_cast<BYTE*>(buffer) + head;
    for (size_t i = 0; i < groups.size(); ++i) {
        std::memcpy(sids, groups[i].data(), groups[i].size());
        // Points into the caller's own buffer: the SID lives only as long as that buffer and must
        // not go to FreeSid.
        out->Groups[i].Sid = sids;
        out->Groups[i].Attributes = 7;  // mandatory, enabled by default, enabled
        sids += groups[i].size();
    }
    return TRUE;
}

extern "C" BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1,
                                         DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
    if (!authority || !sid || count == 0 || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD rids[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    // Comes from calloc because FreeSid releases it with free.
    auto* bytes = static_cast<BYTE*>(std::calloc(1, 8 + 4 * size_t(count)));
    if (!bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    bytes[0] = 1;
    bytes[1] = count;
    std::memcpy(bytes + 2, authority->Value, 6);
    // Copies the first `count` values; the remaining arguments are ignored.
    std::memcpy(bytes + 8, rids, 4 * size_t(count));
    *sid = bytes;
    return TRUE;
}

extern "C" BOOL EqualSid(PSID a, PSID b) {
    if (!a || !b) return FALSE;
    // Equal lengths are required first, so the comparison covers the same n bytes of both SIDs.
    const size_t n = sidLength(a);
    return n == sidLength(b) && std::memcmp(a, b, n) == 0;
}

extern "C" PSID FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

extern "C" BOOL LookupPrivilegeValueA(LPCSTR system, LPCSTR name, LUID* luid) {
    // A null or empty system name means the local machine, the one case supported.
    if (system && *system) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const Privilege& p : kPrivileges) {
        if (name && luid && strcasecmp(name, p.name) == 0) {
            *luid = LUID{p.luid, 0};
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

extern "C" BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* privileges, DWORD,
                                      TOKEN_PRIVILEGES*, LPDWORD needed) {
    auto t = tokenOf(token);
    if (!t || !(t->access & TOKEN_ADJUST_PRIVILEGES)) {
        SetLastError(t ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (needed) *needed = 0;
    std::lock_guard<std::mutex> g(state().lock);
    // Creates an empty set on the process's first adjustment. The set belongs to the process id,
    // so it outlives the token handle.
    auto& enabled = state().enabled[t->pid];
    // Takes precedence over the list, which may then be null.
    if (disableAll) {
        enabled.clear();
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!privileges) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool all = true;
    for (DWORD i = 0; i < privileges->PrivilegeCount && i < 64; ++i) {
        const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
        bool held = false;
        for (const Privilege& k : kPrivileges) held |= k.luid == p.Luid.LowPart && p.Luid.HighPart == 0;
        // An unknown LUID is skipped while the others still take effect: with 19 and 99 enabled
        // together, 19 is set and the call returns TRUE with ERROR_NOT_ALL_ASSIGNED.
        if (!held) {
            all = false;
            continue;
        }
        if (p.Attributes & SE_PRIVILEGE_ENABLED)
            enabled.insert(p.Luid.LowPart);
        else
            enabled.erase(p.Luid.LowPart);
    }
    // Success with ERROR_NOT_ALL_ASSIGNED when some were not held, as Windows answers.
    SetLastError(all ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

extern "C" BOOL ExitWindowsEx(UINT flags, DWORD reason) {
    // Held across both the check and the append, so another thread cannot disable the privilege in
    // between.
    std::lock_guard<std::mutex> g(state().lock);
    // EWX_LOGOFF is 0 and EWX_FORCE is not in the mask, so a plain or forced log-off needs no
    // privilege, while EWX_REBOOT | EWX_FORCE does.
    if (flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) {
        auto it = state().enabled.find(CurrentPid());
        if (it == state().enabled.end() || !it->second.count(19)) {
            SetLastError(ERROR_PRIVILEGE_NOT_HELD);
            return FALSE;
        }
    }
    state().requests.push_back(ExitWindowsRequest{flags, reason});
    return TRUE;
}
