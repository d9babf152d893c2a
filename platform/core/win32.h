// The Windows-shaped surface of the platform stand-ins: one include for the
// deliverables' code, so that it reads with the Windows names.
#pragma once

#include "platform/core/types.h"
#include "platform/core/lasterror.h"
#include "platform/core/debuglog.h"
#include "platform/core/memory.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/process.h"
#include "platform/kernel/file.h"
#include "platform/kernel/filemap.h"
#include "platform/kernel/locale.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/module.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/global_memory.h"
#include "platform/kernel/resource.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
