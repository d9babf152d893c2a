// Message boxes and help requests. Nobody sits at the simulated machine, so
// a message box shows nothing: it takes the next answer the machine's user
// has queued (or, with none queued, the box's default button) and every box
// and help request is kept in a log that tests and the main job read.
#pragma once

#include <string>
#include <vector>

#include "platform/core/types.h"

// MessageBoxA types: buttons, icon, default button.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONSTOP = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFBUTTON4 = 0x00000300;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

// Dialog and message-box answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// WinHelpA commands.
constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_INDEX = 0x0003;
constexpr UINT HELP_CONTENTS = 0x0003;
constexpr UINT HELP_HELPONHELP = 0x0004;
constexpr UINT HELP_SETINDEX = 0x0005;
constexpr UINT HELP_CONTEXTPOPUP = 0x0008;
constexpr UINT HELP_FINDER = 0x000B;
constexpr UINT HELP_WM_HELP = 0x000C;
constexpr UINT HELP_CONTEXTMENU = 0x000A;
constexpr UINT HELP_SETPOPUP_POS = 0x000D;

extern "C" {
// Answers the button the user chose (IDOK ...); 0 with
// ERROR_INVALID_PARAMETER for a button set outside MB_OK..MB_CANCELTRYCONTINUE.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Records the request; TRUE unless the file is null (commands other than
// HELP_QUIT need one).
BOOL WinHelpA(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data);
}

namespace platform::user {

// One message box as it was shown and answered.
struct MessageBoxShown {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    int answer;
};

// One WinHelpA call. For HELP_WM_HELP and HELP_CONTEXTMENU, `ids` holds the
// (control, topic) pairs `data` pointed at, up to the closing 0.
struct HelpRequest {
    HWND window;
    std::string file;
    UINT command;
    ULONG_PTR data;
    std::vector<DWORD> ids;
};

// The user's next answer to a message box, first queued first used. An
// answer that is not one of the box's buttons is used up and the box takes
// its default button instead.
void QueueMessageBoxAnswer(int answer);
size_t QueuedMessageBoxAnswers();
// What was shown and asked since the machine started or the log was cleared.
std::vector<MessageBoxShown> MessageBoxesShown();
std::vector<HelpRequest> HelpRequests();
// Empties both logs and the answer queue (a new machine does too).
void ClearUserLog();

}  // namespace platform::user
