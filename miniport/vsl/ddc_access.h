// Raw access to a display's DDC lines for the escape interface: line reads
// and writes and whole I2C transactions, and the message a component-video
// adapter needs at each mode set.
#pragma once

#include <cstdint>

#include "miniport/vsl/context.h"

namespace hlxqm {

// Transaction types.
namespace ddcop {
constexpr uint32_t kReadClock = 1, kWriteClock = 2, kReadData = 3, kWriteData = 4, kTransfer = 5;
constexpr uint32_t kResetBus = 0x1;  // flags: reset the bus before the transfer
constexpr uint32_t kMaxBytes = 256;
}  // namespace ddcop

// Whether the display object lets VSL read and drive both lines.
uint32_t VslDdcLinesAvailable(const VslDisplayRecord* d);
// 1 success with `*readCount` bytes read, 0 failure (read count 0). Lengths
// above 256 bytes fail before any bus traffic.
uint32_t VslDdcTransaction(Hvsl* h, VslDisplayRecord* d, uint32_t type, uint32_t flags, uint32_t writeLength,
                           const uint8_t* writeBytes, uint32_t* readCount, uint8_t* readBuffer);
void VslSendAdapterMessage(Hvsl* h, VslDisplayRecord* d);

}  // namespace hlxqm
