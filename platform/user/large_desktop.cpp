/*
 * Remembers for each display whether its last controller configuration joins it with the display
 * numbered after it, and works out desktop rectangles from that. NoteControllerConfiguration
 * stores the flag and announces a change of it; DesktopRectOf reads it afresh on each call and
 * merges the two rectangles only while the next display is detached. The window lock guards the
 * flags, which a machine init clears.
 */
#include "platform/user/large_desktop.h"

#include <cstring>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

// The controller record of the configuration: 76 bytes, the display mask
// (one bit per display number) at byte 40 (0: the controller drives nothing).
constexpr size_t kRecordBytes = 76;
constexpr size_t kDisplayMaskOffset = 40;

std::vector<bool>& joined() {
    static auto* j = new std::vector<bool>();
    return *j;
}

[[maybe_unused]] const bool kReset = [] {
    AddMachineInitHook([](const MachineConfig&) {
        Guard g(Lock());
        joined().clear();
    });
    return true;
}();

uint32_t maskOf(const uint8_t* record) {
    uint32_t mask;
    std::memcpy(&mask, record + kDisplayMaskOffset, sizeof mask);
    return mask;
}

}  // namespace

void NoteControllerConfiguration(uint32_t display, const void* records, size_t bytes) {
    const auto* r = static_cast<const uint8_t*>(records);
    // The length is tested before either mask is read: 152 bytes are needed, and a null or shorter
    // buffer counts as separate.
    const bool both = r && bytes >= 2 * kRecordBytes && maskOf(r) && maskOf(r + kRecordBytes);
    bool changed;
    {
        Guard g(Lock());
        auto& j = joined();
        if (j.size() <= display) j.resize(display + 1, false);
        changed = j[display] != both;
        j[display] = both;
    }
    // Called after the guard's scope has ended, and only when the flag flips, so repeating a
    // configuration costs nothing.
    if (changed) RegionsChanged();
}

bool DesktopRectOf(uint32_t display, RECT* rect, RECT* work) {
    Guard g(Lock());
    const auto& displays = Machine().displays;
    if (display >= displays.size() || !displays[display].attached) return false;
    const DisplayConfig& d = displays[display];
    RECT r = d.rect, w = d.work;
    const auto& j = joined();
    const bool spans = display < j.size() && j[display] && display + 1 < displays.size() &&
                       !displays[display + 1].attached;
    if (spans) {
        const RECT other = displays[display + 1].rect;
        if (other.top >= d.rect.bottom) {
            // One below the other: the task bar stays at the desktop's bottom.
            const LONG taskBar = d.rect.bottom - d.work.bottom;
            // With a 768-line display whose work area ends at 740, and another 768 lines below,
            // the bar is 28, the desktop ends at 1536 and the work area at 1508.
            r.bottom += other.bottom - other.top;
            w.bottom = r.bottom - taskBar;
        } else {
            r.right += other.right - other.left;
            w.right += other.right - other.left;
        }
    }
    if (rect) *rect = r;
    if (work) *work = w;
    return true;
}

}  // namespace platform::user
