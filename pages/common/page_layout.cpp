#include "pages/common/page_layout.h"

#include <cstdio>
#include <utility>

namespace pages {

RECT ControlClientRect(HWND page, int id) {
    RECT r{};
    HWND control = GetDlgItem(page, id);
    if (!control || !GetWindowRect(control, &r)) return RECT{};
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(page, &corners[0]);
    ScreenToClient(page, &corners[1]);
    r = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    if (static_cast<DWORD>(GetWindowLongA(page, GWL_EXSTYLE)) & kExLayoutRtl) std::swap(r.left, r.right);
    return r;
}

void MoveControlTo(HWND page, int id, const RECT& rect) {
    HWND control = GetDlgItem(page, id);
    if (!control) return;
    int left = rect.left < rect.right ? rect.left : rect.right;
    int width = rect.right - rect.left;
    if (width < 0) width = -width;
    MoveWindow(control, left, rect.top, width, rect.bottom - rect.top, FALSE);
}

void PageHelpFile(HINSTANCE resources, UINT nameString, char* path, size_t size) {
    if (!path || size == 0) return;
    path[0] = '\0';
    char windows[MAX_PATH] = {};
    char name[MAX_PATH] = {};
    UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    if (length == 0 || length >= sizeof windows) return;
    if (LoadStringA(resources, nameString, name, sizeof name) <= 0) return;
    int written = std::snprintf(path, size, "%s\\Help\\%s", windows, name);
    OFSTRUCT of{};
    of.cBytes = sizeof of;
    if (written < 0 || static_cast<size_t>(written) >= size || OpenFile(path, &of, OF_EXIST) == HFILE_ERROR)
        path[0] = '\0';
}

}  // namespace pages
