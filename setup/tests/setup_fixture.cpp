/*
 * Gives the setup tests a disposable machine, replaceable system calls, a user who works dialogs
 * from a second thread, and compressed input files. SetupMachine points the platform's file system
 * at a fresh temporary folder for as long as it lives, and its file helpers map Windows paths into
 * that folder. DisplaySettingsStandIn and RegistryRefusals each install a changed copy of the
 * co-installer's call table and withdraw it on destruction. There is one table in use and one
 * global pointer per kind, so a test may have only one of these two objects alive at a time.
 */
#include "setup/tests/setup_fixture.h"

#include <strings.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/user/input.h"

namespace setup::testing {

SetupMachine::SetupMachine(const platform::MachineConfig& config)
    : previousRoot_(platform::FileSystemRoot()), machine_(config) {
    char folder[] = "/tmp/hlx-setup-XXXXXX";
    // mkdtemp fills in the X's in place, which is why the name is a writable array. Each machine
    // gets a folder of its own.
    root_ = mkdtemp(folder) ? folder : "";
    platform::SetFileSystemRoot(root_);
}

SetupMachine::~SetupMachine() {
    // The earlier root comes back before the folder is deleted, so the platform is not left
    // pointing at a removed folder. Errors in the cleanup go into `ignored`, because a destructor
    // must not throw.
    platform::SetFileSystemRoot(previousRoot_);
    std::error_code ignored;
    // Read-only files and folders go as well.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
}

// Creates missing parent folders and replaces an existing file. Binary mode keeps the bytes as
// given, which the compressed files need.
void SetupMachine::writeFile(const std::string& windowsPath, const std::string& bytes) {
    const std::string real = platform::MapWindowsPath(windowsPath);
    std::filesystem::create_directories(std::filesystem::path(real).parent_path());
    std::ofstream(real, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, so use fileExists where the difference matters.
std::string SetupMachine::readFile(const std::string& windowsPath) const {
    std::ifstream in(platform::MapWindowsPath(windowsPath), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool SetupMachine::fileExists(const std::string& windowsPath) const {
    return std::filesystem::exists(platform::MapWindowsPath(windowsPath));
}

// ---- display settings ----

namespace {
DisplaySettingsStandIn* g_display = nullptr;
RegistryRefusals* g_refusals = nullptr;

// Ignores letter case, as registry key names do. An empty tail matches nothing, so a
// RegistryRefusals given only one name leaves the other operation alone.
bool endsWith(const char* path, const std::string& tail) {
    const size_t n = std::strlen(path);
    return !tail.empty() && n >= tail.size() && strcasecmp(path + n - tail.size(), tail.c_str()) == 0;
}
}  // namespace

DisplaySettingsStandIn::DisplaySettingsStandIn(std::vector<ModeRow> modes, bool hasCurrent, ModeRow current)
    : modes_(std::move(modes)), hasCurrent_(hasCurrent), current_(current) {
    // Starts from the machine's own table, so calls that are not replaced here still reach the
    // platform. The table is a member, and its address stays in use until the destructor withdraws
    // it.
    table_ = kMachineSystem;
    table_.enumDisplaySettings = enumSettings;
    table_.changeDisplaySettingsEx = changeSettings;
    g_display = this;
    UseCoInstallerSystem(&table_);
}

DisplaySettingsStandIn::~DisplaySettingsStandIn() {
    UseCoInstallerSystem(nullptr);
    g_display = nullptr;
}

// Numbers below modes_.size() give a mode, and the first one beyond ends the enumeration: with two
// modes, 0 and 1 succeed and 2 returns FALSE. The current mode has its own special number and
// fails if the test gave none.
BOOL DisplaySettingsStandIn::enumSettings(LPCSTR, DWORD modeNumber, DEVMODEA* mode) {
    DisplaySettingsStandIn& d = *g_display;
    ModeRow row;
    if (modeNumber == ENUM_CURRENT_SETTINGS) {
        if (!d.hasCurrent_) return FALSE;
        row = d.current_;
    } else if (modeNumber < d.modes_.size()) {
        row = d.modes_[modeNumber];
    } else {
        return FALSE;
    }
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmPelsWidth = row.width;
    mode->dmPelsHeight = row.height;
    mode->dmBitsPerPel = row.bits;
    mode->dmDisplayFrequency = row.frequency;
    return TRUE;
}

LONG DisplaySettingsStandIn::changeSettings(LPCSTR device, DEVMODEA* mode, HWND, DWORD flags, LPVOID) {
    DisplaySettingsStandIn& d = *g_display;
    // Without a mode the fields stay zero, and the second flag tells such a call from one that
    // really asked for zeros.
    ModeCall call{device != nullptr, mode != nullptr, 0, 0, 0, 0, 0, 0, 0, flags};
    if (mode) {
        call.fields = mode->dmFields;
        call.x = mode->dmPosition.x;
        call.y = mode->dmPosition.y;
        call.width = mode->dmPelsWidth;
        call.height = mode->dmPelsHeight;
        call.bits = mode->dmBitsPerPel;
        call.frequency = mode->dmDisplayFrequency;
    }
    // Recorded before the refusal is decided, so tests see the refused attempts as well. A call
    // without a mode is never refused.
    d.calls_.push_back(call);
    for (DWORD w : d.refusedWidths_)
        if (mode && mode->dmPelsWidth == w) return DISP_CHANGE_BADMODE;
    return DISP_CHANGE_SUCCESSFUL;
}

// ---- registry refusals ----

RegistryRefusals::RegistryRefusals(std::string refuseCreate, std::string refuseDelete)
    : refuseCreate_(std::move(refuseCreate)), refuseDelete_(std::move(refuseDelete)) {
    table_ = kMachineSystem;
    table_.createKey = createKey;
    table_.deleteKey = deleteKey;
    g_refusals = this;
    UseCoInstallerSystem(&table_);
}

RegistryRefusals::~RegistryRefusals() {
    UseCoInstallerSystem(nullptr);
    g_refusals = nullptr;
}

LONG RegistryRefusals::createKey(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                                 void* security, PHKEY result, LPDWORD disposition) {
    // Compares only the subkey as passed, not the full path behind `key`. Other calls go on to the
    // real registry function.
    if (subKey && endsWith(subKey, g_refusals->refuseCreate_)) return ERROR_ACCESS_DENIED;
    return RegCreateKeyExA(key, subKey, reserved, keyClass, options, access,
                           static_cast<LPSECURITY_ATTRIBUTES>(security), result, disposition);
}

LONG RegistryRefusals::deleteKey(HKEY key, LPCSTR subKey) {
    if (subKey && endsWith(subKey, g_refusals->refuseDelete_)) return ERROR_ACCESS_DENIED;
    return RegDeleteKeyA(key, subKey);
}

// ---- the user at a dialog ----

namespace {
BOOL findDialog(HWND window, LPARAM data) {
    char name[32] = {};
    GetClassNameA(window, name, sizeof name);
    // "#32770" is the system's class for dialogs. Hidden ones are passed over, since a user could
    // not click them yet. Returning FALSE stops the enumeration at the first match.
    if (std::strcmp(name, "#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

// The thread must be running before the code under test opens its dialog, because that call does
// not return until the dialog ends. It looks every 5 ms for at most 20 seconds and acts on one
// dialog only.
DialogUser::DialogUser(std::function<void(HWND dialog)> act) {
    thread_ = std::thread([this, act] {
        HWND dialog = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop_ && !dialog && std::chrono::steady_clock::now() < until) {
            EnumWindows(findDialog, reinterpret_cast<LPARAM>(&dialog));
            if (!dialog) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!dialog) return;
        saw_ = true;
        act(dialog);
    });
}

DialogUser::~DialogUser() {
    // Ends the search at once where no dialog came. An `act` already under way is not interrupted,
    // and join waits for it.
    stop_ = true;
    thread_.join();
}

// Aims at the middle of the control in screen coordinates: edges at 100 and 180 give 140. The
// click goes in as user input, so a disabled control does not react.
void DialogUser::click(HWND dialog, int control) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, control), &r);
    platform::user::UserClicks((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Tests the condition before sleeping, so a settled state costs no time. False after 3 seconds is
// a usable answer too, as when a dialog is meant to stay open.
bool DialogUser::waitFor(const std::function<bool()>& settled) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!settled()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void DialogUser::pressOk(HWND dialog) {
    // Tries up to five times, waiting as long as 2 seconds after each click, and checks the window
    // before clicking again. It returns without a sign if the dialog is still there.
    for (int attempt = 0; attempt < 5 && IsWindow(dialog); ++attempt) {
        click(dialog, IDOK);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (IsWindow(dialog) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// ---- compressed files ----

std::string CompressedFile(const std::string& text) {
    std::string out = std::string("SZDD\x88\xF0\x27\x33", 8) + "A" + '\0';
    // The length of the unpacked text, lowest byte first: 42 characters give 2A 00 00 00. The
    // header is then 14 bytes long.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    // The window starts filled with blanks and is written from 4096 - 16.
    int position = 4096 - 16;
    size_t i = 0;
    while (i < text.size()) {
        // One control byte describes up to eight items and stands before them, so the items are
        // collected in `group` until all its bits are known. A set bit means a literal byte, a
        // clear one a back-reference.
        unsigned char control = 0;
        std::string group;
        for (int bit = 0; bit < 8 && i < text.size(); ++bit) {
            // The three bytes before repeat here: one back-reference of three.
            if (i >= 3 && i + 3 <= text.size() && text.compare(i, 3, text, i - 3, 3) == 0) {
                // The reference is a place in the 4096-byte window, not a distance. After 17
                // characters the position has wrapped from 4080 to 1, so three back is 4094, or
                // FFE, stored as FE F0.
                const int from = (position - 3) & 0xFFF;
                group += static_cast<char>(from & 0xFF);
                // The high half carries the top four bits of the place, the low half the length
                // less three, here always 0.
                group += static_cast<char>(((from >> 4) & 0xF0) | (3 - 3));
                position = (position + 3) & 0xFFF;
                i += 3;
            } else {
                control |= static_cast<unsigned char>(1u << bit);
                group += text[i++];
                position = (position + 1) & 0xFFF;
            }
        }
        // The last group may hold fewer than eight items. Its spare bits stay clear, and the
        // length in the header marks the end.
        out += static_cast<char>(control);
        out += group;
    }
    return out;
}

}  // namespace setup::testing
