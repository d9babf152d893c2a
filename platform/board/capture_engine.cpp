// Capture port 0: fields into video memory, field status and events.
#include "platform/board/capture_engine.h"

#include <cstring>

#include "platform/board/board.h"
#include "platform/videoport/vport.h"

namespace platform::board {
namespace {

// Ties an event to the register, given as a byte offset, that holds the destination address of its
// field.
struct EventRow {
    uint32_t event;
    uint32_t bufferRegister;
};
constexpr EventRow kEvents[] = {
    {capture::kBuffer0, capture::kVideoBuffer0},         {capture::kBuffer1, capture::kVideoBuffer1},
    {capture::kBuffer0Even, capture::kVideoBuffer0Even}, {capture::kBuffer1Even, capture::kVideoBuffer1Even},
    {capture::kVbi0, capture::kVbiBuffer0},              {capture::kVbi1, capture::kVbiBuffer1},
};

// Video memory behind a buffer address: the board's own frame-buffer range,
// or the driver's view of it by the address the port reports for it.
uint8_t* VideoMemoryAt(Board& board, uint64_t physical, uint32_t length, uint32_t chip) {
    RangeKind kind{};
    // The kind is checked because the address may also resolve to another range, such as the
    // registers, which must not receive picture data.
    if (void* p = board.translate(physical, length, false, &kind); p && kind == RangeKind::FrameBuffer)
        return static_cast<uint8_t*>(p);
    auto* p = static_cast<uint8_t*>(vport::PhysicalToCpu(physical, length));
    uint8_t* fb = board.frameBuffer(chip);
    const uint64_t installed = board.installedBytes(chip);
    // Testing p < fb first keeps the unsigned difference from wrapping; the whole length must then
    // end within installed memory.
    if (p == nullptr || fb == nullptr || p < fb || uint64_t(p - fb) + length > installed) return nullptr;
    return p;
}

}  // namespace

bool CaptureField(Board& board, uint32_t event, bool field, bool polarity, const uint8_t* bytes, uint32_t length,
                  uint32_t chip) {
    const EventRow* row = nullptr;
    // The match is exact, so several events combined in one value find no row and the call returns
    // false.
    for (const EventRow& r : kEvents)
        if (r.event == event) row = &r;
    if (row == nullptr || !(board.peekRegister(capture::kControl / 4, chip) & capture::kRunning)) return false;
    // A zero length skips the copy and the address check, yet still updates the field status and
    // raises the event.
    if (length) {
        uint8_t* at = VideoMemoryAt(board, board.peekRegister(row->bufferRegister / 4, chip), length, chip);
        if (at == nullptr) return false;
        std::memcpy(at, bytes, length);
    }
    uint32_t status = board.peekRegister(capture::kFieldStatus / 4, chip) & ~(capture::kCurrentField | capture::kPolarity);
    if (field) status |= capture::kCurrentField;
    if (polarity) status |= capture::kPolarity;
    board.pokeRegister(capture::kFieldStatus / 4, status, chip);
    // Raised last, so an interrupt handler finds the bytes and field status already in place. The
    // shift turns event 0x100, for instance, into status bit 0.
    board.raiseStatus1(event >> 8, chip);
    return true;
}

}  // namespace platform::board
