// EngDeviceIoControl: the display driver's one door to its miniport. The
// request is buffered as the video port buffers it, so the miniport sees the
// same system buffer whether a test's door or the real miniport answers.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/lowmem.h"
#include "platform/core/current.h"
#include "platform/engine/engine_state.h"
#include "platform/videoport/vport.h"

using namespace platform;
using namespace platform::engine;

namespace {

// A handle is this base plus the display index, so display 2 gets 0x4D500012. Zero stays free to
// mean no such display.
constexpr HANDLE kMiniportHandleBase = 0x4D500010;
using platform::engine::detail::kMaxDisplays;

struct Door {
    std::mutex lock;
    IoctlDoor door;
};
Door& D() {
    // Allocated once and not deleted, so the door and its lock stay usable while other statics are
    // being destroyed.
    static Door* d = new Door();
    return *d;
}

}  // namespace

namespace platform::engine {

void SetIoctlDoor(IoctlDoor door) {
    std::lock_guard<std::mutex> g(D().lock);
    D().door = std::move(door);
}

HANDLE MiniportHandle(uint32_t index) { return index < kMaxDisplays ? kMiniportHandleBase + index : 0; }

namespace detail {
int DisplayOfHandle(HANDLE device) {
    if (device < kMiniportHandleBase || device >= kMiniportHandleBase + kMaxDisplays) return -1;
    return static_cast<int>(device - kMiniportHandleBase);
}
}  // namespace detail

}  // namespace platform::engine

extern "C" DWORD EngDeviceIoControl(HANDLE device, DWORD code, void* input, DWORD inputSize, void* output,
                                    DWORD outputSize, DWORD* bytesReturned) {
    IoctlRecord rec{};
    rec.code = code;
    rec.inputSize = inputSize;
    rec.outputSize = outputSize;
    int display = detail::DisplayOfHandle(device);
    // A null pointer is accepted only with a size of zero. A refused request is still logged, with
    // device 0xFFFFFFFF.
    if (display < 0 || (inputSize && !input) || (outputSize && !output)) {
        rec.device = 0xFFFFFFFF;
        rec.status = display < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER;
        detail::LogIoctl(rec);
        if (bytesReturned) *bytesReturned = 0;
        return rec.status;
    }
    rec.device = static_cast<uint32_t>(display);
    // Recorded before anyone answers, because input and output may be the same memory.
    if (inputSize) rec.input.assign(static_cast<uint8_t*>(input), static_cast<uint8_t*>(input) + inputSize);

    IoctlDoor door;
    {
        // The door is copied out and called without the lock, so it may itself call SetIoctlDoor
        // or issue another request without deadlocking.
        std::lock_guard<std::mutex> g(D().lock);
        door = D().door;
    }
    // One buffer serves both directions: 8 bytes in and 32 out give 32 bytes, the first 8 holding
    // the input and the rest zero.
    uint32_t bufferSize = inputSize > outputSize ? inputSize : outputSize;
    std::vector<uint8_t> buffer(bufferSize, 0);
    if (inputSize) std::memcpy(buffer.data(), input, inputSize);
    uint32_t status = 0, returned = 0;
    // A door that returns false passes the request on to the miniport, which is sent the caller's
    // input rather than this buffer.
    if (door && door(rec.device, code, buffer.data(), inputSize, outputSize, &status, &returned)) {
        // answered by the test's door
    } else if (vport::Loaded() && rec.device < vport::InstanceCount()) {
        vport::IoctlResult r = vport::SendIoctl(rec.device, code, input, inputSize, outputSize);
        status = r.status;
        returned = r.information;
        size_t n = std::min<size_t>(r.bytes.size(), buffer.size());
        if (n) std::memcpy(buffer.data(), r.bytes.data(), n);
    } else {
        status = ERROR_DEV_NOT_EXIST;
    }
    // The clamp keeps the copy inside the caller's output: 40 bytes reported against an outputSize
    // of 32 copies 32. With outputSize zero nothing is copied, so a null output is not touched.
    if (returned > outputSize) returned = outputSize;
    // Like the I/O manager, only the bytes the miniport reports come back.
    if (returned) std::memcpy(output, buffer.data(), returned);
    rec.status = status;
    rec.returned = returned;
    detail::LogIoctl(rec);
    if (bytesReturned) *bytesReturned = returned;
    return status;
}
