// Client notification slots: kernel-mode clients register a call-back for
// groups of display events and receive a 64-byte record, with the event's
// data copied into a buffer they registered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/driver/driver.h"

namespace hlxq {

// Event bits.
constexpr uint32_t kNotifyDisplayChangeBefore = 0x284;
constexpr uint32_t kNotifyDisplayChangeAfter = 0x488;
// With bit 0x2: the change was not announced before it happened.
constexpr uint32_t kNotifyFullChangeAfter = 0x48A;
constexpr uint32_t kNotifyModeSwitch = 0x10;
constexpr uint32_t kNotifyModeSwitchDone = 0x20;
constexpr uint32_t kNotifyPointer = 0x40;
constexpr uint32_t kNotifyClientModeEnter = 0x800;
constexpr uint32_t kNotifyClientModeLeave = 0x1000;
constexpr uint32_t kNotifyUnprepared = 0x2000;  // no event of this driver carries it
constexpr uint32_t kNotifyClientEventState = 0x4000;
constexpr uint32_t kNotifySecondSurface = 0x10000;
constexpr uint32_t kNotifyOverlayTv = 0x20000;
// Any of these makes an event carry controller descriptions.
constexpr uint32_t kNotifyDescriptionGroup = 0x100CF;
// Bits no slot may register.
constexpr uint32_t kNotifyUnregistrable = 0x200 | 0x400 | 0x800 | 0x1000;

// The 64-byte record a call-back receives.
struct NotifyRecord {
    uint32_t size;  // 64
    uint32_t reserved1;
    uint32_t events;
    uint32_t reserved3;
    uint32_t buffer;             // this call's data buffer, or 0
    uint32_t descriptionBuffer;  // buffer B when it received data, else 0
    uint32_t context;
    uint32_t reserved7[9];
};
static_assert(sizeof(NotifyRecord) == 64);
static_assert(offsetof(NotifyRecord, context) == 24);

// A controller description, 96 bytes.
constexpr uint32_t kControllerDescriptionWords = 24;

// Tells every slot whose mask meets `events`; `controllers` (bit 0 first,
// bit 1 second) chooses the descriptions that go out. Always 1.
uint32_t vNotifyClients(PDEV* pdev, uint32_t events, uint32_t controllers);

// Functions 0x400405 and 0x400406 on a payload of at least 64 bytes.
uint32_t ulAddNotifySlot(PDEV* pdev, const void* payload);
uint32_t ulRemoveNotifySlot(PDEV* pdev, const void* payload);

// Describes the first controller (selector bit 0), else the second (bit 1)
// into `buffer`, zeroed first with its size word set; false when the
// selector names neither or the controller's state cannot be read.
bool bDescribeController(PDEV* pdev, uint32_t selector, uint32_t buffer[kControllerDescriptionWords]);

// Every slot stops hearing events (the external image is going away).
void vClearNotifySlots(PDEV* pdev);

// Surface enable, before the mode set: a mode a head saved for a later
// announcement that no longer matches this surface (bytes per pixel, size,
// refresh) is dropped and announced as a full change now. True when the
// pair's other head is running and must hear that this head takes
// controllers from it.
bool bCheckSavedDisplayState(PDEV* pdev);
// Surface enable, once the surface runs: after a mode set that changed the
// mode, the other head (when `tellOther`) hears 0x10000 without this head's
// controllers, then this head's clients hear the change (0x488 while the
// saved mode is still valid, which uses it up, else 0x48A).
void vNotifySurfaceEnabled(PDEV* pdev, bool modeChanged, bool tellOther);

}  // namespace hlxq
