// Monitor identification blocks (E-EDID 1.3 layout) for the simulated
// monitors on the board's DDC buses: our own fixtures, built field by field,
// so a test states what a monitor claims rather than copying a dump.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::board {

// One detailed timing as the 18-byte descriptor carries it; clock in 10 kHz units.
struct EdidDetailedTiming {
    uint16_t pixelClock;
    uint16_t hActive, hBlank, vActive, vBlank;
    uint16_t hSyncOffset, hSyncWidth, vSyncOffset, vSyncWidth;
    uint16_t widthMm = 0, heightMm = 0;
    uint8_t hBorder = 0, vBorder = 0;
    uint8_t flags = 0x1E;  // byte 17: digital separate sync, both polarities positive
};

// Builds one 128-byte base block; extension blocks follow with their own checksums.
class EdidBuilder {
public:
    // Header, version 1.3, analog input, no timings, no descriptors.
    EdidBuilder();
    EdidBuilder& version(uint8_t major, uint8_t minor);
    // Bytes 8-9 as the three-letter code packs them, bytes 10-11 little-endian.
    EdidBuilder& ids(const char manufacturer[3], uint16_t product);
    EdidBuilder& digital(bool on);
    EdidBuilder& sizeCm(uint8_t width, uint8_t height);
    // Bit n of byte 36 << 8 | byte 35.
    EdidBuilder& established(uint16_t bits);
    // Standard timing `slot` 0-7: aspect 0 16:10 (1:1 before 1.3), 1 4:3, 2 5:4, 3 16:9.
    EdidBuilder& standard(uint32_t slot, uint32_t width, uint32_t aspect, uint32_t refresh);
    EdidBuilder& detailed(uint32_t slot, const EdidDetailedTiming& t);
    // Range limits: vertical Hz, horizontal kHz, highest pixel clock in MHz (a multiple of 10).
    EdidBuilder& rangeLimits(uint32_t slot, uint8_t minV, uint8_t maxV, uint8_t minH, uint8_t maxH, uint32_t maxClockMHz);
    // Up to 13 characters; shorter names end in 0x0A and spaces.
    EdidBuilder& name(uint32_t slot, const std::string& text);
    // A display descriptor with any tag and the 13 bytes after its header.
    EdidBuilder& descriptor(uint32_t slot, uint8_t tag, const std::vector<uint8_t>& payload);
    // An extension block (its tag byte first); byte 126 counts them.
    EdidBuilder& extension(const std::vector<uint8_t>& block);
    EdidBuilder& raw(uint32_t offset, uint8_t value);
    // The blocks with their checksums.
    std::vector<uint8_t> bytes() const;

private:
    uint8_t* slotAt(uint32_t slot);
    std::vector<uint8_t> base_;
    std::vector<std::vector<uint8_t>> extensions_;
};

// The board's scripted monitors.
// An analog monitor: established and standard timings, range limits
// 50-85 Hz / 30-96 kHz / 230 MHz, the name "HLX CRT 21".
std::vector<uint8_t> AnalogMonitorEdid();
// A digital flat panel: one detailed timing, 1280 x 1024 at 60 Hz, and its name.
std::vector<uint8_t> DigitalPanelEdid();

}  // namespace platform::board
