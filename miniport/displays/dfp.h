// The digital flat-panel object: a panel on the chip's own TMDS transmitter
// ("V9 DFP") and one on an external transmitter ("V9 DFPx"). Its state lives
// in the display context VSL supplies.
#pragma once

#include <cstdint>

namespace hlxqm {

// The digital object's part of the display context.
struct DfpState {
    uint32_t familyFlags;   // dfpfamily::
    uint32_t capability;    // dfpcap::
    uint32_t capability2;   // dfpcap2::
    uint32_t maxClock;      // 10 kHz, 0 for no limit
    uint32_t frameModulation;
    uint32_t connectorItem, hasConnectorItem;  // the first connector entry's digital item
    uint32_t emulatedEdid;  // ROM offset of the BIOS's emulated identification block, 0 for none
    // The external transmitter's BIOS record: its second and third words are
    // the ROM offsets of the power-on and power-off sequences.
    uint8_t externalRecord[6];
    uint8_t hasExternalRecord;
};

namespace dfpfamily {
constexpr uint32_t kLt40 = 0x1, kConnectorTable = 0x2, kBiosEdid = 0x4;
}
namespace dfpcap {
constexpr uint32_t kNewTransmitter = 0x10, kSourceBits = 0x10000;
}
namespace dfpcap2 {
constexpr uint32_t kExtraControl = 0x4, kKeepCoherent = 0x40, kExternalPower = 0x80;
}

}  // namespace hlxqm
