// The static class: text, pictures (SS_BITMAP, SS_ICON), rectangles and
// frames.
#include "platform/user/control_internal.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_text.h"
#include "platform/user/message_loop.h"
#include "platform/user/resources.h"

namespace platform::user {
namespace {

// Shows text or a picture and takes no input beyond a click, choosing what to draw from the type
// bits of the window style at each paint. The only state kept per window is one image handle,
// which the set messages swap and painting reads; text is fetched from the window when it is
// needed. StaticProc passes each message, with the handler table and the per-window states, to
// RunMessageTable. A handler that changes the picture only invalidates the window, so the drawing
// itself waits for WM_PAINT.
struct Static {
    HGDIOBJ image = 0;  // SS_BITMAP: a bitmap; SS_ICON: an icon
};
// Never destroyed: windows may still go while the program exits.
ControlStates<Static>& gStatics = *new ControlStates<Static>();

// The type is one number in the low style bits, not a set of flags, so it is compared whole.
// SS_CENTERIMAGE and SS_NOTIFY lie outside the mask and are tested on the full style.
DWORD typeOf(HWND window) { return StyleOf(window) & SS_TYPEMASK; }

std::string textOf(HWND window) {
    char buf[512];
    GetWindowTextA(window, buf, sizeof buf);
    return buf;
}

// Copies the bitmap at its own size, never stretched. Centring halves the spare room: a 40 pixel
// wide bitmap in a 100 pixel client starts at x = 30. A bitmap larger than the client gets a
// negative offset, so its middle is what shows.
void blitBitmap(HDC dc, HBITMAP bitmap, const RECT& client, bool centre) {
    BITMAP info{};
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) return;
    const HDC source = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(source, bitmap);
    int x = client.left, y = client.top;
    if (centre) {
        x += (client.right - client.left - info.bmWidth) / 2;
        y += (client.bottom - client.top - info.bmHeight) / 2;
    }
    BitBlt(dc, x, y, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory DC before the DC goes: it belongs to someone else, and
    // GDI will not delete a bitmap that is still selected.
    SelectObject(source, old);
    DeleteDC(source);
}

void paint(HWND window, HDC dc, const RECT& client, const Static& s) {
    const DWORD type = typeOf(window);
    const COLORREF ink = Disabled(window) ? DisabledTextColour() : TextColour();
    switch (type) {
    case SS_BITMAP:
        FillBox(dc, client, FaceColour());
        blitBitmap(dc, static_cast<HBITMAP>(s.image), client, (StyleOf(window) & SS_CENTERIMAGE) != 0);
        return;
    case SS_ICON: {
        FillBox(dc, client, FaceColour());
        // The icon becomes a bitmap for this one paint, so it is deleted right after the copy;
        // otherwise each repaint would leave one behind. With no icon set, only the background is
        // drawn.
        const HBITMAP picture = s.image ? IconBitmap(static_cast<HICON>(s.image)) : 0;
        blitBitmap(dc, picture, client, true);
        if (picture) DeleteObject(picture);
        return;
    }
    case SS_BLACKRECT: FillBox(dc, client, TextColour()); return;
    case SS_GRAYRECT: FillBox(dc, client, ShadowColour()); return;
    case SS_WHITERECT: FillBox(dc, client, HighlightColour()); return;
    case SS_BLACKFRAME: FrameBox(dc, client, TextColour()); return;
    case SS_GRAYFRAME: FrameBox(dc, client, ShadowColour()); return;
    case SS_WHITEFRAME: FrameBox(dc, client, HighlightColour()); return;
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT:
    case SS_ETCHEDFRAME: Edge3D(dc, client, false); return;
    case SS_OWNERDRAW: {
        DRAWITEMSTRUCT d{};
        d.CtlType = ODT_STATIC;
        d.CtlID = static_cast<UINT>(IdOf(window));
        d.itemAction = ODA_DRAWENTIRE;
        d.hwndItem = window;
        d.hDC = dc;
        d.rcItem = client;
        // The send returns only after the parent has drawn, so the record on the stack and the DC
        // stay valid for as long as the parent uses them.
        SendMessageA(GetParent(window), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
        return;
    }
    default: {
        FillBox(dc, client, FaceColour());
        const int align = type == SS_CENTER ? 1 : type == SS_RIGHT ? 2 : 0;
        const std::string text = textOf(window);
        const SIZE size = TextSize(dc, text);
        int x = client.left;
        if (align == 1) x += (client.right - client.left - size.cx) / 2;
        if (align == 2) x = client.right - size.cx;
        const int y = (StyleOf(window) & SS_CENTERIMAGE) ? (client.bottom - client.top - size.cy) / 2 : client.top;
        Text(dc, x, y, text, ink, client);
        return;
    }
    }
}

// A picture static takes its picture's size, as its template row cannot know it.
void fitToBitmap(HWND window, HBITMAP bitmap) {
    BITMAP info{};
    // SS_CENTERIMAGE keeps the window's size and centres the picture in it, so only a bitmap
    // without that style resizes the window.
    if (!bitmap || (StyleOf(window) & SS_CENTERIMAGE) || !GetObjectA(bitmap, sizeof info, &info)) return;
    SetWindowPos(window, 0, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT onSetImage(HWND window, Static& s, WPARAM type, LPARAM image) {
    const DWORD style = typeOf(window);
    // An image is accepted only by a static of the matching type; a mismatch returns 0 and leaves
    // the current image in place.
    if ((type == IMAGE_BITMAP && style != SS_BITMAP) || (type == IMAGE_ICON && style != SS_ICON) || type > IMAGE_ICON)
        return 0;
    const HGDIOBJ previous = s.image;
    s.image = static_cast<HGDIOBJ>(image);
    if (type == IMAGE_BITMAP) fitToBitmap(window, static_cast<HBITMAP>(image));
    InvalidateRect(window, nullptr, TRUE);
    // The old handle goes back to the caller and is not deleted here: the control never owns the
    // image it shows.
    return previous;
}

LRESULT onGetImage(HWND window, Static& s, WPARAM type, LPARAM) {
    const DWORD style = typeOf(window);
    return (type == IMAGE_BITMAP && style == SS_BITMAP) || (type == IMAGE_ICON && style == SS_ICON) ? s.image : 0;
}

LRESULT onSetIcon(HWND window, Static& s, WPARAM icon, LPARAM) { return onSetImage(window, s, IMAGE_ICON, static_cast<LPARAM>(icon)); }
LRESULT onGetIcon(HWND window, Static& s, WPARAM, LPARAM) { return onGetImage(window, s, IMAGE_ICON, 0); }

LRESULT onButtonUp(HWND window, Static&, WPARAM, LPARAM) {
    // Clicks are silent unless the style asks for them with SS_NOTIFY.
    if ((StyleOf(window) & SS_NOTIFY) && !Disabled(window)) NotifyCommand(window, STN_CLICKED);
    return 0;
}

LRESULT onDlgCode(HWND, Static&, WPARAM, LPARAM) { return DLGC_STATIC; }

LRESULT onPaint(HWND window, Static& s, WPARAM, LPARAM) {
    Paint(window, [&](HDC dc, const RECT& client) { paint(window, dc, client, s); });
    return 0;
}

constexpr ControlMessage<Static> kStaticMessages[] = {
    {STM_SETIMAGE, onSetImage}, {STM_GETIMAGE, onGetImage}, {STM_SETICON, onSetIcon},   {STM_GETICON, onGetIcon},
    {WM_LBUTTONUP, onButtonUp}, {WM_GETDLGCODE, onDlgCode}, {WM_PAINT, onPaint},
};

}  // namespace

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunMessageTable(kStaticMessages, gStatics, window, message, wParam, lParam);
}

}  // namespace platform::user
