// The OpenGL driver's process-shared lock: the display driver keeps each
// client process's lock area and each client thread's owner id with its
// event, so that a process ending while it holds the lock leaves it free.
#pragma once

#include <cstdint>

#include "display/driver/driver.h"
#include "include/kvl_escape.h"

namespace hlxq {

struct LockOwnerRecord {
    uint32_t eventObject;  // the kernel event the miniport referenced
    uint32_t ownerId;      // slot + 1
    HDRVOBJ driverObj;
    uint32_t pid;
    PDEV* pdev;
};

struct LockAreaRecord {
    uint32_t address;  // the lock area in its process
    uint32_t areaId;   // slot + 1
    HDRVOBJ driverObj;
    uint32_t pid;
    PDEV* pdev;
};

// Command 0x10016: 1 or 0.
uint32_t ulSharedMutexEscape(PDEV* pdev, const LockRegistrationRequest* request, LockRegistrationRequest* reply);
void vFreeSharedMutexes(PDEV* pdev);
void vMoveSharedMutexes(PDEV* from, PDEV* to);

}  // namespace hlxq
