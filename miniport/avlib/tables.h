// AVLib's hardware tables, clocks, detection and child devices. The tables
// and the detected-hardware word themselves are frame fields of the context:
// every engine reads them.
#pragma once

#include <cstdint>

struct AVLibContext;

struct AvTablesState {
    uint32_t reserved;
};

// Reads the tables and clocks (always started).
uint32_t AvStartTables(AVLibContext* ctx);
// Detects the decoder and the other multimedia parts, after the engines.
void AVLibDetectHardware(AVLibContext* ctx);
// AVLibGetChildDescriptor (declared in avlib.h) lives with the tables.

// Detection from supplied data (the private request's test): the multimedia
// table bytes, their length and revision, the detection code and probe byte.
// 1 when a detection succeeded, with the detected word; the adapter's own
// detection result is left alone.
struct AvSuppliedDetection {
    const uint8_t* table;
    uint32_t length, revision;
    uint8_t code, probe;
};
uint32_t AvDetectFromSupplied(AVLibContext* ctx, const AvSuppliedDetection* data, uint32_t* detected);
