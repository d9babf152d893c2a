/*
 * Turns string resources into a help file path and a topic base, finds the topic for the control
 * under a screen point, and shows that topic as a pop-up. PageHelpInit fills the PageHelp that
 * ShowHelpTopic later reads, and an empty file name is the sign between them that there is nothing
 * to show.
 */
#include "pages/common/page_help.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pages {

void PageHelpFile(HINSTANCE resources, UINT nameString, char* path, size_t size) {
    if (!path || size == 0) return;
    path[0] = '\0';
    char windows[MAX_PATH] = {};
    char name[MAX_PATH] = {};
    UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    // When the buffer is too small the call returns the size it needs, so a length at or above the
    // buffer size is a failure too; path is already empty here.
    if (length == 0 || length >= sizeof windows) return;
    if (LoadStringA(resources, nameString, name, sizeof name) <= 0) return;
    int written = std::snprintf(path, size, "%s\\Help\\%s", windows, name);
    OFSTRUCT of{};
    of.cBytes = sizeof of;
    // Truncation is tested before OpenFile, so a shortened name is never probed. OF_EXIST closes
    // the file again, leaving no handle to release.
    if (written < 0 || static_cast<size_t>(written) >= size || OpenFile(path, &of, OF_EXIST) == HFILE_ERROR)
        path[0] = '\0';
}

void PageHelpInit(PageHelp* help, HINSTANCE resources, UINT fileString, UINT baseString) {
    PageHelpFile(resources, fileString, help->file, sizeof help->file);
    help->base = 0;
    if (baseString == 0) return;
    char text[64] = {};
    LoadStringA(resources, baseString, text, sizeof text);
    help->base = std::atoi(text);
}

namespace {

// Right and bottom are exclusive, as in Win32 rectangles: between left 10 and right 20, x 19 is
// inside and 20 is not.
bool holds(const RECT& r, POINT at) { return at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom; }

}  // namespace

int HelpTopicAt(HWND page, POINT screen, const HelpArea* areas, size_t count, int otherwise, bool joinLabels) {
    for (size_t i = 0; i < count; ++i) {
        RECT r{};
        HWND control = GetDlgItem(page, areas[i].control);
        if (!control || !GetWindowRect(control, &r)) continue;
        RECT label{};
        HWND caption = joinLabels && areas[i].label ? GetDlgItem(page, areas[i].label) : 0;
        if (caption && GetWindowRect(caption, &label)) {
            // The union covers the gap as well: a caption at 10 to 50 and a control at 60 to 100
            // give 10 to 100, so x 55 counts.
            r = RECT{std::min(r.left, label.left), std::min(r.top, label.top), std::max(r.right, label.right),
                     std::max(r.bottom, label.bottom)};
        }
        if (holds(r, screen)) return areas[i].topic;
    }
    return otherwise;
}

void ShowHelpTopic(HWND page, const PageHelp& help, int topic) {
    if (!help.file[0] || topic < 0) return;
    WinHelpA(page, help.file, HELP_CONTEXTPOPUP, static_cast<ULONG_PTR>(topic + help.base));
}

POINT ContextMenuPoint(LPARAM lParam) {
    // The casts keep the sign for monitors left of or above the primary one: a word of 0xFFF6
    // becomes -10, not 65526.
    return POINT{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
}

}  // namespace pages
