// The build handshake with the display driver, the crash-dump record and the
// event-log entries that go with them.
#include <cstring>

#include "miniport/core/detect.h"
#include "miniport/core/handshake.h"

namespace hlxqm {

namespace {

namespace uv {
// Passed to LogError as the unique value, so the log entry tells which check refused the
// handshake.
constexpr uint32_t ShortBuffer = 28, LengthsDiffer = 29, WrongVersion = 30;
}

// A family not named here gets no ring, register or queue capture in the crash dump.
bool familyWithRingCapture(uint32_t f) {
    return f != family::MT61 && (f == family::LT40 || f == family::LT41 || f == family::PZ1 || f == family::KT51 ||
                                 f == family::IX1 || f == family::LT44 || f == family::LT42 || f == family::PZ2 ||
                                 f == family::KT52 || f == family::PZ3);
}

}  // namespace

uint32_t QueryMiniportInfo(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    constexpr uint32_t size = sizeof(kvl::MiniportInfo);
    uint32_t failure = 0;
    kvl::MiniportInfo info{};
    // The lengths are checked before the input is touched. Buffers longer than the record pass if
    // both have the same length.
    if (p->InputBufferLength < size || p->OutputBufferLength < size) {
        failure = uv::ShortBuffer;
    } else if (p->InputBufferLength != p->OutputBufferLength) {
        failure = uv::LengthsDiffer;
    } else {
        // The caller's record is the base of the reply: fields not assigned below go back as they
        // came in. Working on a copy also keeps this correct when input and output share one
        // buffer.
        std::memcpy(&info, p->InputBuffer, size);
        if (info.version != kvl::kMiniportInfoVersion || info.reserved != 0) failure = uv::WrongVersion;
    }
    if (failure) {
        // A refused handshake leaves the output buffer unwritten.
        LogError(e, kvl::MSG_DRIVER_BUILD_MISMATCH, failure);
        return ERROR_INVALID_FUNCTION;
    }
    const FixedPart& f = e->f;
    info.chipFamily = f.chipFamily;
    info.deviceId = f.deviceId;
    info.stepping = f.stepping;
    info.revisionStrap = f.revisionStrap;
    info.memoryType = f.memoryType;
    info.memoryWord2 = f.memoryWord2;
    info.memoryConfigFlags = f.memoryConfigFlags;
    info.adapterFlags = f.adapterFlags;
    info.displayChangeState = f.displayChangeState;
    info.rotationAngle = f.dwordOptions1[dw1::RotationAngle];
    info.trackRotation = f.dwordOptions1[dw1::TrackRotation];
    // Without a pair, the caller gets its own pairState value back.
    if (f.adapterFlags & af::kPaired) info.pairState = f.pairState;
    info.controllerIndex = f.controllerIndex;
    info.osVersion = Driver().osVersion;
    info.sharedState = PtrToUlong32(f.shared);
    std::memcpy(p->OutputBuffer, &info, size);
    p->StatusBlock->Information = size;
    return 0;
}

uint32_t CaptureRing(const uint32_t* ring, uint32_t length, uint32_t readPointer, uint32_t writePointer,
                     uint32_t out[256]) {
    uint32_t flags = 0;
    // A write pointer outside the ring is just flagged; the copy depends on the read pointer
    // alone.
    if (writePointer >= length) flags |= 0x2;
    // Returns with out unfilled. It also catches a length of 0, which would otherwise divide by
    // zero in the modulo below.
    if (readPointer >= length) return flags | 0x1;
    // The 256 entries ending at the read pointer, oldest first.
    uint64_t start = (uint64_t{readPointer} + length * 256ull - 255) % length;
    // With length 1024 and read pointer 10, start is 779 and the last index is (779 + 255) % 1024
    // = 10. Adding 256 lengths keeps the subtraction from going below zero. A ring shorter than
    // 256 entries repeats: at length 64 each entry appears four times.
    for (uint32_t i = 0; i < 256; ++i) out[i] = ring[(start + i) % length];
    return flags;
}

// Runs while the system stops: no allocation, no locks, register reads only.
void CrashDumpCallback(PVOID ext, ULONG, PUCHAR buffer, ULONG size) {
    auto* e = static_cast<HwDeviceExtension*>(ext);
    if (e == nullptr || buffer == nullptr || size < sizeof(kvl::CrashDumpRecord)) return;
    // Zeroed, so the parts skipped below read as 0 in the dump.
    kvl::CrashDumpRecord r{};
    const FixedPart& f = e->f;
    r.tag0 = kvl::kCrashDumpTag0;
    r.tag1 = kvl::kCrashDumpTag1;
    r.size = sizeof(r);
    r.version = kvl::kCrashDumpVersion;
    r.revisionStrap = f.revisionStrap;
    r.agpRate = f.agpRate;
    r.agpMode = f.agpMode;
    r.deviceId = f.deviceId;
    r.subsystemVendorId = f.subVendorId;
    r.subsystemId = f.subSystemId;
    r.hostBridgeVendorId = f.hostBridgeVendor;
    r.hostBridgeDeviceId = f.hostBridgeDevice;
    r.buildNumber = kvl::kDriverBuildNumber;
    r.systemMemorySize = Driver().systemMemory;
    r.videoMemorySize = f.memorySize;
    r.memoryClock = f.memoryClock;
    r.engineClock = f.engineClock;
    if (f.shared) r.ringLength = f.shared->ringLength;
    // Without mapped registers ReadReg has nothing to read, so the dump keeps just the fields from
    // memory.
    if (familyWithRingCapture(f.chipFamily) && f.regsMapped) {
        r.ringRead = ReadReg(e, 452);
        r.engineStatus = ReadReg(e, 912);
        r.ringWrite = ReadReg(e, 453);
        const kvl::SharedStateRecord* s = f.shared;
        if (s && s->ringBase && s->ringLength) {
            r.ringFlags = CaptureRing(Ulong32ToPtr<const uint32_t>(s->ringBase), s->ringLength, r.ringRead,
                                      r.ringWrite, r.ring);
        }
        r.reg463 = ReadReg(e, 463);
        r.reg510 = ReadReg(e, 510);
        // A nonzero register 463 selects bits 16-23 of register 510 as the starting index,
        // otherwise bits 0-7.
        uint32_t index = r.reg463 ? (r.reg510 >> 16) & 0xFF : r.reg510 & 0xFF;
        // Fills from the last slot back, four index steps at a time, wrapping within 8 bits: from
        // index 8, slots 15 to 12 get entries 8, 4, 0 and 252.
        for (int i = 15; i >= 0; --i) {
            // Register 508 selects what 509 returns, so this write must come before the read.
            WriteReg(e, 508, index * 4);
            r.queue[i] = ReadReg(e, 509);
            index = (index - 4) & 0xFF;
        }
    }
    // The one write to the caller's buffer, made when the record is complete.
    std::memcpy(buffer, &r, sizeof(r));
}

}  // namespace hlxqm
