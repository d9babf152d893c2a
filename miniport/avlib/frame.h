// The frame's small services every engine uses: register access, registry,
// PCI configuration, BIOS image, time, delays and the trace hook.
#pragma once

#include <cstdint>

struct AVLibContext;

// Register access by byte offset in the mapped register block.
uint32_t AvReadRegister(const AVLibContext* ctx, uint32_t offset);
void AvWriteRegister(AVLibContext* ctx, uint32_t offset, uint32_t value);

// Reads "<key>\<name>" of the device key into buffer (up to *size bytes); on
// success *size receives the length. A value longer than the buffer fails
// with its prefix copied. With asString the UTF-16 text is narrowed in place
// and its length halved. True on success.
bool AvReadRegistry(AVLibContext* ctx, const char* key, const char* name, void* buffer, uint32_t* size,
                    bool asString);
bool AvWriteRegistry(AVLibContext* ctx, const char* key, const char* name, const void* data, uint32_t length);
// A DWORD value; false (and *value untouched) when absent or not 4 bytes.
bool AvReadRegistryDword(AVLibContext* ctx, const char* key, const char* name, uint32_t* value);
bool AvWriteRegistryDword(AVLibContext* ctx, const char* key, const char* name, uint32_t value);

// The adapter's own PCI configuration space; true when all of it was read.
bool AvReadPciConfig(AVLibContext* ctx, uint32_t offset, void* buffer, uint32_t length);
// Copies from the mapped BIOS image; false (nothing copied) past its end.
bool AvReadBios(const AVLibContext* ctx, uint32_t offset, void* buffer, uint32_t length);

// System time in milliseconds (low 32 bits).
uint32_t AvMilliseconds(const AVLibContext* ctx);
// Waits n microseconds: whole milliseconds on the clock, the rest in stalls.
void AvDelay(AVLibContext* ctx, uint32_t microseconds);

// The trace hook: takes a text and emits nothing.
void AVLibTrace(const char* text);

// True when the extension the context names holds this same context.
bool AvContextValid(const AVLibContext* ctx);
// The context a device extension holds, through the core's hook, or null.
AVLibContext* AvContextOfExtension(void* hwDeviceExtension);
// The context of a child's device object through the core's hook, or null.
AVLibContext* AvAssociatedContext(void* deviceObject);
// Feature bits 0x8 and 0x20 at start: the four devices without a VIP bus.
bool AvIsReducedDevice(uint16_t deviceId);
