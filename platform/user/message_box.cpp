// Message boxes answered by the machine's user, and help requests, logged.
#include "platform/user/message_box.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/core/lasterror.h"
#include "platform/machine/machine.h"

namespace platform::user {
namespace {

// The buttons of each MB_ type, left to right; MB_DEFBUTTONn picks the nth.
struct ButtonSet {
    UINT type;
    int buttons[3];
    // Slots past the count are zero-filled, so searches stop here and a queued 0 never matches a
    // button.
    int count;
};
constexpr ButtonSet kButtonSets[] = {
    {MB_OK, {IDOK}, 1},
    {MB_OKCANCEL, {IDOK, IDCANCEL}, 2},
    {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, 3},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, 3},
    {MB_YESNO, {IDYES, IDNO}, 2},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, 2},
    {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, 3},
};

// Icon and default-button bits are masked off first: MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is
// 0x124, and its low four bits give 4, MB_YESNO. Values 7 to 15 have no row and yield null.
const ButtonSet* buttonSetOf(UINT type) {
    for (const ButtonSet& s : kButtonSets)
        if (s.type == (type & MB_TYPEMASK)) return &s;
    return nullptr;
}

struct UserLog {
    // Guards the three containers below; it is not recursive, so a holder must not call the public
    // log functions.
    std::mutex lock;
    std::deque<int> answers;
    std::vector<MessageBoxShown> boxes;
    std::vector<HelpRequest> help;
};

UserLog& userLog() {
    // Built on first use, so start-up code in other files can call in early, and never deleted, so
    // it outlives static destructors.
    static auto* l = new UserLog();
    return *l;
}

[[maybe_unused]] const bool kHookInstalled = [] {
    AddMachineInitHook([](const MachineConfig&) { ClearUserLog(); });
    return true;
}();

// The pairs a HELP_WM_HELP or HELP_CONTEXTMENU request points at, to the
// closing 0; a list without its end is cut at a bound.
std::vector<DWORD> helpIds(ULONG_PTR data) {
    constexpr size_t kMostPairs = 256;
    std::vector<DWORD> ids;
    const auto* at = reinterpret_cast<const DWORD*>(data);
    if (!at) return ids;
    // Only a zero in the control position ends the list; a zero topic is kept. {10, 100, 11, 0, 0}
    // gives 10, 100, 11, 0.
    for (size_t i = 0; i < kMostPairs && at[2 * i]; ++i) {
        ids.push_back(at[2 * i]);
        ids.push_back(at[2 * i + 1]);
    }
    return ids;
}

}  // namespace

void QueueMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> g(userLog().lock);
    userLog().answers.push_back(answer);
}

size_t QueuedMessageBoxAnswers() {
    std::lock_guard<std::mutex> g(userLog().lock);
    return userLog().answers.size();
}

std::vector<MessageBoxShown> MessageBoxesShown() {
    std::lock_guard<std::mutex> g(userLog().lock);
    return userLog().boxes;
}

std::vector<HelpRequest> HelpRequests() {
    std::lock_guard<std::mutex> g(userLog().lock);
    return userLog().help;
}

void ClearUserLog() {
    std::lock_guard<std::mutex> g(userLog().lock);
    userLog().answers.clear();
    userLog().boxes.clear();
    userLog().help.clear();
}

}  // namespace platform::user

using namespace platform::user;

extern "C" {

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const ButtonSet* set = buttonSetOf(type);
    // Rejected before the queue is touched, so a bad type neither uses up an answer nor logs a
    // box.
    if (!set) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A default button past the last one falls back to the first, as Windows does.
    const int defaultIndex = int((type & MB_DEFMASK) >> 8);
    // MB_YESNO with MB_DEFBUTTON3 gives index 2, not below the count of 2, so the answer is IDYES.
    int answer = set->buttons[defaultIndex < set->count ? defaultIndex : 0];
    // Held from taking the answer to logging the box, so concurrent boxes are logged in the order
    // they took answers.
    std::lock_guard<std::mutex> g(userLog().lock);
    if (!userLog().answers.empty()) {
        const int wanted = userLog().answers.front();
        userLog().answers.pop_front();
        if (std::find(set->buttons, set->buttons + set->count, wanted) != set->buttons + set->count) answer = wanted;
    }
    // Only a null caption becomes "Error"; an empty one stays empty.
    userLog().boxes.push_back(MessageBoxShown{owner, text ? text : "", caption ? caption : "Error", type, answer});
    return answer;
}

BOOL WinHelpA(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data) {
    if (!helpFile && command != HELP_QUIT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HelpRequest request{window, helpFile ? helpFile : "", command, data, {}};
    // The pairs are copied during the call, since the caller's array may be gone when the log is
    // read.
    if (command == HELP_WM_HELP || command == HELP_CONTEXTMENU) request.ids = helpIds(data);
    std::lock_guard<std::mutex> g(userLog().lock);
    userLog().help.push_back(std::move(request));
    return TRUE;
}

}  // extern "C"
