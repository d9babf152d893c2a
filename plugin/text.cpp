// Text through GDI into the window's one-bit bitmap, drawn with glBitmap.
#include "plugin/text.h"

#include "plugin/window_lines.h"

bool CreateTextBitmap(GfxWindow*) { return false; }
void DestroyTextBitmap(GfxWindow*) {}
TextGlyph BuildTextBitmap(GfxWindow*, const char*) { return {0, 0}; }

void DrawWindowTextGL(GfxWindow* w, const IPoint3*, const char*) { MakeCurrent(w); }
void GfxWindow::DrawText(const Point3*, const char*) {}
