/*
 * Fills the caller's record step by step: the window comes first, its DC second, and the pixel
 * formats are then asked for through that DC. Closing reads both handles back from the same
 * record.
 */
#include "opengl/shell/tests/context_window.h"

#include "opengl/shell/pixel_format.h"
#include "platform/core/win32.h"

namespace hlxtest {

namespace {
LRESULT CALLBACK noOp(HWND, UINT, WPARAM, LPARAM) { return 0; }
}  // namespace

void OpenContextWindow(const char* className, RenderingContextRecord* record) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &noOp;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    record->window = CreateWindowExA(0, className, "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
    record->dc = GetDC(record->window);
    record->ownerThread = -1;
    const int32_t count = icdDescribePixelFormat(record->dc, nullptr, -1);
    // Formats count from 0 here. If none is double-buffered, the record keeps the last one
    // described.
    for (int32_t i = 0; i < count; ++i) {
        icdDescribePixelFormat(record->dc, &record->pfd, i);
        if (record->pfd.dwFlags & PFD_DOUBLEBUFFER) break;
    }
}

void CloseContextWindow(RenderingContextRecord* record) {
    ReleaseDC(record->window, record->dc);
    DestroyWindow(record->window);
}

}  // namespace hlxtest
