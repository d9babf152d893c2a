// AVLib's hardware tables, clocks, detection and child devices. The tables
// and the detected-hardware word themselves are frame fields of the context:
// every engine reads them.
#pragma once

#include <cstdint>

struct AVLibContext;

// Video-input bus kinds (hardware-table byte 3).
constexpr uint32_t kAvBusNone = 0, kAvBusOther = 1, kAvBusVip = 2;

// Detected-hardware bits.
constexpr uint32_t kAvHwTuner = 0x2, kAvHwDecoder = 0x4, kAvHwDecoder6 = 0x20, kAvHwDecoderOption = 0x40,
                   kAvHwCompanion = 0x80, kAvHwAudio = 0x100, kAvHwListedTuner = 0x200, kAvHwOtherTuner = 0x400;

// Registry keys under the device key.
constexpr const char* kAvConfigKey = "KVL WDM Configurations";
constexpr const char* kAvHardwareInfoKey = "KVL WDM Configurations\\Hardware Info";
constexpr const char* kAvMultimediaKey = "KVL WDM Configurations\\Multimedia Table";
constexpr const char* kAvFrequencyKey = "KVL WDM Configurations\\Frequency Table";

constexpr uint32_t kAvDefaultReferenceClock = 15000;  // 10 kHz units
constexpr uint32_t kAvPhilipsNameChars = 16;           // 32 bytes of UTF-16

struct AvTablesState {
    uint32_t vipKind;  // kAvBus*
    // What start detection found (also written to the registry).
    uint32_t detectionCode, decoderType, tunerType, audioType;
    // The Philips decoder child's name, zero-padded.
    uint16_t philipsName[kAvPhilipsNameChars];
};

// Data a caller supplies in place of the probe and the context's table (the
// private request's detection test).
struct AvDetectionInput {
    const uint8_t* table;
    uint32_t tableBytes;  // bytes readable at table
    uint32_t length, revision;
    uint8_t code, probe;
};

struct AvDetection {
    uint32_t detected, code, decoderType, tunerType, audioType;
};

// Reads the tables and clocks (always started).
uint32_t AvStartTables(AVLibContext* ctx);
// Tables, registry overrides, clocks, the registry report.
void AVLibReadTables(AVLibContext* ctx);
// Start detection: writes "Hardware Detection" or "Decoder Type" and keeps
// the detected word.
void AVLibDetectHardware(AVLibContext* ctx);
// One detection from supplied data (or, when null, the probe and the
// context's multimedia table): 1 when something was detected, else 0.
uint32_t AVLibDetectHardware(AVLibContext* ctx, const AvDetectionInput* supplied, AvDetection* out);
// The 5-byte reference-clock text: upper-case hex, a 0, "?" filler.
void AvReferenceClockText(uint32_t clock, char (&text)[5]);
// AVLibGetChildDescriptor (declared in avlib.h) lives with the tables.

