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
#include "platform/user/control_messages.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/resources.h"
