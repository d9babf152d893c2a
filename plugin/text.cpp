// Text through GDI into the window's one-bit bitmap, drawn with glBitmap.
#include "plugin/text.h"

#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/core/win32.h"
#include "platform/user/gdi_text.h"
#include "plugin/render_state.h"
#include "plugin/window_lines.h"

namespace {

int TextLength(const char* text) { return static_cast<int>(std::min<size_t>(std::strlen(text), INT_MAX)); }

// An identity modelview and the window's orthographic projection, as the
// window polylines draw in.
void PushWindowPass(GfxWindow* w) {
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w->viewportRight, 0, w->viewportBottom, 0, 2.0 * w->depthScale);
}

void PopWindowPass() {
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// The glyph of `text` at the raster position just set (in the text colour,
// which the raster position took); the line colour comes back afterwards
// for the lines that follow.
void DrawGlyph(GfxWindow* w, const char* text) {
    const TextGlyph g = BuildTextBitmap(w, text);
    glBitmap(g.width, g.height, 0, 0, 0, 0, w->glyphBuffer);
    glColor4fv(w->lineColor);
}

}  // namespace

bool CreateTextBitmap(GfxWindow* w) {
    if (w->memoryDc) return true;
    w->memoryDc = CreateCompatibleDC(w->dc);
    if (!w->memoryDc) return false;
    w->textBitmap = CreateBitmap(kTextBitmapWidth, kTextBitmapHeight, 1, 1, nullptr);
    if (w->textBitmap) w->replacedObject = SelectObject(w->memoryDc, w->textBitmap);
    return w->textBitmap != 0;
}

void DestroyTextBitmap(GfxWindow* w) {
    if (w->memoryDc && w->replacedObject) SelectObject(w->memoryDc, w->replacedObject);
    if (w->textBitmap) DeleteObject(w->textBitmap);
    if (w->memoryDc) DeleteDC(w->memoryDc);
    w->memoryDc = 0;
    w->textBitmap = 0;
    w->replacedObject = 0;
}

TextGlyph BuildTextBitmap(GfxWindow* w, const char* text) {
    if (!text || !w->memoryDc || !w->textBitmap || !w->textBuffer || !w->glyphBuffer) return {0, 0};
    const int length = TextLength(text);
    // Unset pixels are white (1 bits); the default text colour is black.
    std::memset(w->textBuffer, 0xFF, kTextImageBytes);
    PatBlt(w->memoryDc, 0, 0, kTextBitmapWidth, kTextBitmapHeight, WHITENESS);
    TextOutA(w->memoryDc, 0, 0, text, length);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kTextBitmapWidth;
    info.bmiHeader.biHeight = -kTextBitmapHeight;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 1;
    GetDIBits(w->memoryDc, w->textBitmap, 0, kTextBitmapHeight, w->textBuffer, &info, DIB_RGB_COLORS);
    SIZE extent{};
    if (!GetTextExtentPoint32A(w->memoryDc, text, length, &extent)) return {0, 0};
    // The bitmap holds no more: longer or taller text is cut.
    const int32_t cx = std::clamp<int32_t>(extent.cx, 0, kTextBitmapWidth);
    const int32_t cy = std::clamp<int32_t>(extent.cy, 0, kTextBitmapHeight);
    const int32_t rowBytes = (cx + 7) / 8;
    // OpenGL takes the rows bottom first, and draws the 1 bits.
    for (int32_t k = 0; k < cy; ++k) {
        const uint8_t* source = w->textBuffer + static_cast<size_t>(cy - 1 - k) * kTextBitmapRowBytes;
        uint8_t* glyph = w->glyphBuffer + static_cast<size_t>(k) * rowBytes;
        for (int32_t j = 0; j < rowBytes; ++j) glyph[j] = static_cast<uint8_t>(~source[j]);
    }
    return {cx, cy};
}

void DrawWindowTextGL(GfxWindow* w, const IPoint3* at, const char* text) {
    MakeCurrent(w);
    if (!at || !text) return;
    SetShadingState(w, 0, 0);
    const int32_t fog = w->fogOn;
    if (fog) glDisable(GL_FOG);
    PushWindowPass(w);
    glColor3fv(w->textColor);
    const GLint position[2] = {at->x, at->y};
    glRasterPos2iv(position);
    DrawGlyph(w, text);
    PopWindowPass();
    if (fog) glEnable(GL_FOG);
}

void GfxWindow::DrawText(const Point3* at, const char* text) {
    MakeCurrent(this);
    if (!at || !text) return;
    SetShadingState(this, 0, 0);
    const int32_t fog = fogOn;
    if (fog) glDisable(GL_FOG);
    glColor3fv(textColor);
    glRasterPos3fv(&at->x);
    DrawGlyph(this, text);
    if (fog) glEnable(GL_FOG);
}
