// AVLib's interfaces by GUID: the video port's interface query (the
// published I2C, GPIO and DirectX transport interfaces) and the private door
// with its root table and the small operations it hands out.
#pragma once

#include <cstdint>

#include "include/avlib.h"

struct AVLibContext;

struct AvInterfacesState {
    uint32_t transferLineLimit;  // 1: DirectX transfers move ten lines at most
    uint32_t fieldMode;          // the capture field mode, 1 from start
};

// AVLibQueryInterface (declared in avlib.h) lives here.

// The private door: answers the private GUIDs into the record's buffer, or
// clears the record's word.
void AVLibQueryPrivateInterface(void* deviceObject, const GUID* guid, avlib::PrivateQueryRecord* record);

// Root table entries.
uint32_t AVLibGetMultimediaTableByDevice(void* deviceObject, uint8_t* buffer, uint32_t* size);
uint32_t AVLibRootNoOp(void*, void*, void*);
// The root table the root interface hands out.
const avlib::RootTable* AvRootTable();

// Table readers: null buffer asks the length; else min(*size, length) bytes.
uint32_t AVLibGetMultimediaTable(void* context, uint8_t* buffer, uint32_t* size);
uint32_t AVLibGetHardwareTable(void* context, uint8_t* buffer, uint32_t* size);
uint32_t AVLibReadTable(void* context, uint32_t which, uint8_t* buffer, uint32_t* size);
uint32_t AVLibGetTableRevision(void* context, uint32_t which, uint32_t* revision);

// Words set and read by a child's device object.
uint32_t AVLibSetTransferLineLimit(void* deviceObject, uint32_t on);
uint32_t AVLibGetTransferLineLimit(void* deviceObject, uint32_t* out);
uint32_t AVLibSetFieldMode(void* deviceObject, uint32_t value);
uint32_t AVLibGetFieldMode(void* deviceObject, uint32_t* out);

// The reserved pair: argument checks, then "not supported".
uint32_t AVLibReservedOpA(void* context, uint32_t a, void* request, uint32_t b);
uint32_t AVLibReservedOpB(void* context, uint32_t a, uint32_t b, void* request);
