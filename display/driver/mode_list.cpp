// The modes the engine may offer: the miniport's list, less the depths the
// desktop cannot run and the modes whose primary would not fit local memory.
#include <cstring>

#include "display/driver/driver.h"
#include "display/rqm/block.h"
#include "display/rqm/pool.h"

namespace hlxq {

namespace {

using kvl::ModeRecord;

constexpr uint32_t kModeListTag = 0x800;
constexpr uint32_t kDevModeBytes = sizeof(DEVMODEW);
constexpr uint32_t kDevModeFields = 0x7C0000;  // depth, width, height, display flags, frequency
constexpr uint16_t kDevModeVersion = 0x401;
constexpr char kDeviceName[] = "KVL2DVAG";

// The desktop depths; any other entry of the miniport's list is dropped.
constexpr uint32_t kDesktopDepths[] = {8, 15, 16, 32};

bool desktopDepth(uint32_t bits) {
    for (uint32_t d : kDesktopDepths)
        if (d == bits) return true;
    return false;
}

// A rotated desktop runs only at 16 and 32 bits per pixel.
bool rotatedDepth(uint32_t bits) { return bits == 16 || bits == 32; }

void fillDevMode(DEVMODEW* dm, const ModeRecord& m, bool exchange) {
    for (uint32_t i = 0; kDeviceName[i]; ++i) dm->dmDeviceName[i] = static_cast<char16_t>(kDeviceName[i]);
    dm->dmSpecVersion = kDevModeVersion;
    dm->dmDriverVersion = kDevModeVersion;
    dm->dmSize = kDevModeBytes;
    dm->dmDriverExtra = 0;
    dm->dmFields = kDevModeFields;
    dm->dmBitsPerPel = m.bitsPerPixel;
    dm->dmPelsWidth = exchange ? m.height : m.width;
    dm->dmPelsHeight = exchange ? m.width : m.height;
    dm->dmDisplayFlags = 0;
    dm->dmDisplayFrequency = m.frequency;
}

}  // namespace

uint32_t ulBuildModeList(HANDLE hDriver, ModeRecord** list, uint32_t* entrySize) {
    *list = nullptr;
    *entrySize = sizeof(ModeRecord);
    uint32_t count = 0;
    if (Ioctl(hDriver, kvl::IOCTL_KVL_VSL_GET_MODE_COUNT, nullptr, 0, &count, sizeof count) != 0 || !count) return 0;
    if (count > 0xFFFFFFFFu / sizeof(ModeRecord)) return 0;
    const uint32_t bytes = count * uint32_t(sizeof(ModeRecord));
    auto* modes = static_cast<ModeRecord*>(rqm::RqmAllocMem(nullptr, nullptr, &hDriver, 1, bytes, kModeListTag));
    if (!modes) return 0;
    std::memset(modes, 0, bytes);
    if (Ioctl(hDriver, kvl::IOCTL_KVL_VSL_GET_MODE_LIST, &count, sizeof count, modes, bytes) != 0) {
        rqm::RqmFreeMem(nullptr, nullptr, &hDriver, modes, kModeListTag);
        return 0;
    }
    // Without the instance's memory record no entry can be weighed against
    // local memory; all of the desktop depths stay.
    uint32_t instance[2] = {};
    rqm::RqmAdapter* adapter = nullptr;
    if (Ioctl(hDriver, kvl::IOCTL_KVL_QUERY_INSTANCE, nullptr, 0, instance, sizeof instance) == 0)
        adapter = Ulong32ToPtr<rqm::RqmAdapter>(instance[0]);
    for (uint32_t i = 0; i < count; ++i) {
        ModeRecord& m = modes[i];
        bool keep = desktopDepth(m.bitsPerPixel) &&
                    (!adapter || rqm::RqmFitsLocal(adapter, instance[1], m.width, m.height, m.bitsPerPixel));
        if (!keep) m.bitsPerPixel = 0;
    }
    *list = modes;
    return count;
}

}  // namespace hlxq

using namespace hlxq;

// The engine asks twice: without an array for the bytes it must offer, then
// with one. Every entry counts in the first answer, also those dropped later,
// so the engine's buffer is never short.
uint32_t DrvGetModes(HANDLE hDriver, uint32_t cjSize, DEVMODEW* pdm) {
    kvl::MiniportInfo info{};
    if (!bHandshakeMiniport(hDriver, nullptr, &info)) return 0;
    uint32_t capacity = cjSize / kDevModeBytes;
    ModeRecord* list = nullptr;
    uint32_t entrySize = 0;
    uint32_t count = ulBuildModeList(hDriver, &list, &entrySize);
    if (!count) return 0;
    uint32_t written = 0;
    if (uint64_t(count) * kDevModeBytes > 0xFFFFFFFFu) count = 0;  // the answer could not say it
    if (!count) {
    } else if (!pdm) {
        written = count * kDevModeBytes;
    } else {
        std::memset(pdm, 0, cjSize);
        const bool rotated = info.displayChangeState || info.rotationAngle;
        const bool exchange = info.rotationAngle == 1 || info.rotationAngle == 3;
        DEVMODEW* out = pdm;
        for (uint32_t i = 0; i < count && capacity; ++i) {
            const ModeRecord& m = list[i];
            if (!m.bitsPerPixel || (rotated && !rotatedDepth(m.bitsPerPixel))) continue;
            fillDevMode(out++, m, exchange);
            --capacity;
            written += kDevModeBytes;
        }
    }
    rqm::RqmFreeMem(nullptr, nullptr, &hDriver, list, kModeListTag);
    return written;
}
