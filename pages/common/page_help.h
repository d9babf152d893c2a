// Context help of a page: its help file and topic base, the topic of the
// control under a point and the topic's pop-up.
#pragma once

#include <cstddef>

#include "platform/core/win32.h"

namespace pages {

struct PageHelp {
    char file[MAX_PATH];  // empty: the page offers no help
    int base;             // added to every topic
};

// The help file of a page: the Windows directory, "\Help\" and string
// `nameString` of `resources`; empty when no such file exists.
void PageHelpFile(HINSTANCE resources, UINT nameString, char* path, size_t size);
// The help file (PageHelpFile with string `fileString`) and, for a
// `baseString` other than 0, the base that string holds as a number.
void PageHelpInit(PageHelp* help, HINSTANCE resources, UINT fileString, UINT baseString);

// A control with its topic. `label`, when not 0, is the control's caption
// window; where captions join (HelpTopicAt), its rectangle counts as the
// control's.
struct HelpArea {
    int control;
    int topic;
    int label = 0;
};
// The topic of the first area whose control holds the screen point, else
// `otherwise`.
int HelpTopicAt(HWND page, POINT screen, const HelpArea* areas, size_t count, int otherwise, bool joinLabels);
// Pops up topic plus base from the help file; nothing for a negative topic
// or without a file.
void ShowHelpTopic(HWND page, const PageHelp& help, int topic);
// The screen point of WM_CONTEXTMENU's lParam (signed coordinates).
POINT ContextMenuPoint(LPARAM lParam);

}  // namespace pages
