// USER and GDI: windows, device contexts, display devices, monitors and the
// routing of ExtEscape to the display drivers.
#pragma once

#include "platform/core/types.h"
#include "platform/user/display.h"
#include "platform/user/escape.h"
#include "platform/user/gdi.h"
#include "platform/user/message.h"
#include "platform/user/region.h"
#include "platform/user/window.h"
#include "platform/user/message_loop.h"
#include "platform/user/paint.h"
#include "platform/user/system_events.h"
#include "platform/user/notify.h"
#include "platform/user/input.h"
#include "platform/user/sys_color.h"
#include "platform/user/message_box.h"
#include "platform/user/clipboard.h"
#include "platform/user/display_changes.h"
#include "platform/user/window_region.h"
