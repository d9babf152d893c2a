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
