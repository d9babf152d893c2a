// Engine services without objects of their own: memory, secured ranges,
// semaphores, the processor and the clock; settings and the call log.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/board/board.h"
#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/engine/engine_state.h"

namespace platform::engine {

namespace {

// Serves the engine's memory, locking, processor and clock calls, with results steered by the
// settings. One shared record holds the settings, logs, clock and handle tables. Its mutex is not
// recursive and Log takes it, so a function must log before locking or after its guard has gone.
// Allocations, secured ranges and semaphores enter a table when made, and the matching free,
// unsecure or delete call looks them up there.
struct Globals {
    std::mutex lock;
    EngineSettings settings;
    std::vector<std::string> log;
    std::vector<IoctlRecord> ioctls;
    int64_t counter = 0;
    std::map<uintptr_t, uint32_t> blocks;  // EngAllocMem block -> tag
    std::map<uint32_t, std::shared_ptr<std::recursive_mutex>> semaphores;
    std::map<HANDLE, std::pair<uintptr_t, uint32_t>> secured;
    std::atomic<uint32_t> nextHandle{0x00E10000};
};
// Made on first use and never deleted, so static destructors can still log through it.
Globals& G() {
    static Globals* g = new Globals();
    return *g;
}

constexpr uint32_t kFloatStamp = 0x46505553;  // marks a saved state

}  // namespace

namespace detail {

// Formats on the stack before taking the lock; text beyond 511 characters is cut off.
void Log(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::lock_guard<std::mutex> g(G().lock);
    G().log.emplace_back(line);
}

void LogIoctl(const IoctlRecord& record) {
    Log("EngDeviceIoControl(display=%u, code=0x%X, in=%u, out=%u) = %u, returned %u", record.device, record.code,
        record.inputSize, record.outputSize, record.status, record.returned);
    std::lock_guard<std::mutex> g(G().lock);
    G().ioctls.push_back(record);
}

// The atomic returns the old value and steps on without the lock, so the first two handles are
// 0x00E10000 and 0x00E10001. Surfaces and palettes draw from the same sequence.
uint32_t NextHandle() { return G().nextHandle.fetch_add(1); }

}  // namespace detail

EngineSettings& Settings() { return G().settings; }

// Keeps the blocks, semaphores, secured ranges and handle counter, so handles already given out
// still resolve. The two Clear calls below run under the lock and therefore must not log.
void ResetSettings() {
    std::lock_guard<std::mutex> g(G().lock);
    G().settings = EngineSettings{};
    G().counter = 0;
    G().log.clear();
    G().ioctls.clear();
    ClearBltLog();
    ClearImageRecord();
}

void SetPerformanceCounter(int64_t count) {
    std::lock_guard<std::mutex> g(G().lock);
    G().counter = count;
}

// The clock moves only through the setter, this function and a reset: set to 1000 and advanced by
// 250, it reads 1250 until the next change.
void AdvancePerformanceCounter(int64_t ticks) {
    std::lock_guard<std::mutex> g(G().lock);
    G().counter += ticks;
}

std::vector<std::string> CallLog() {
    std::lock_guard<std::mutex> g(G().lock);
    return G().log;
}

void ClearCallLog() {
    std::lock_guard<std::mutex> g(G().lock);
    G().log.clear();
    G().ioctls.clear();
}

bool CallLogHas(const std::string& text) {
    std::lock_guard<std::mutex> g(G().lock);
    return std::any_of(G().log.begin(), G().log.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

std::vector<IoctlRecord> IoctlLog() {
    std::lock_guard<std::mutex> g(G().lock);
    return G().ioctls;
}

size_t IoctlCount(uint32_t code) {
    std::lock_guard<std::mutex> g(G().lock);
    return std::count_if(G().ioctls.begin(), G().ioctls.end(), [&](const IoctlRecord& r) { return r.code == code; });
}

ControlRegisters ReadControlRegisters() { return Settings().controlRegisters; }

}  // namespace platform::engine

using namespace platform;
using namespace platform::engine;
using platform::engine::detail::Log;

extern "C" void* EngAllocMem(uint32_t flags, uint32_t bytes, uint32_t tag) {
    // The low arena always hands out zeroed pages, so FL_ZERO_MEMORY costs nothing.
    const bool refused = tag != 0 && tag == Settings().allocMemFailTag;
    // Zero bytes gives null, as does a tag equal to the configured failing tag; tag zero is never
    // refused this way.
    void* p = bytes && !refused ? lowmem::Alloc(bytes, "eng:mem", kSystemPid) : nullptr;
    Log("EngAllocMem(flags=%u, bytes=%u, tag=0x%X) = 0x%X", flags, bytes, tag, PtrToUlong32(p));
    if (p) {
        std::lock_guard<std::mutex> g(G().lock);
        G().blocks[reinterpret_cast<uintptr_t>(p)] = tag;
    }
    return p;
}

extern "C" void EngFreeMem(void* p) {
    Log("EngFreeMem(0x%X)", PtrToUlong32(p));
    if (!p) return;
    {
        std::lock_guard<std::mutex> g(G().lock);
        auto it = G().blocks.find(reinterpret_cast<uintptr_t>(p));
        if (it == G().blocks.end()) return;  // not ours: refuse rather than corrupt the arena
        // The entry goes before the memory does. Were the block freed first, another thread could
        // receive the same address and record it, and this erase would drop the new entry.
        G().blocks.erase(it);
    }
    lowmem::Free(p);
}

// Only records the range; a null address or zero length gives handle 0 and no record.
extern "C" HANDLE EngSecureMem(void* address, uint32_t length) {
    HANDLE h = (address && length) ? detail::NextHandle() : 0;
    Log("EngSecureMem(0x%X, %u) = 0x%X", PtrToUlong32(address), length, h);
    if (h) {
        std::lock_guard<std::mutex> g(G().lock);
        G().secured[h] = {reinterpret_cast<uintptr_t>(address), length};
    }
    return h;
}

extern "C" void EngUnsecureMem(HANDLE secure) {
    Log("EngUnsecureMem(0x%X)", secure);
    std::lock_guard<std::mutex> g(G().lock);
    G().secured.erase(secure);
}

extern "C" HSEMAPHORE EngCreateSemaphore() {
    HSEMAPHORE h = detail::NextHandle();
    {
        std::lock_guard<std::mutex> g(G().lock);
        G().semaphores[h] = std::make_shared<std::recursive_mutex>();
    }
    Log("EngCreateSemaphore() = 0x%X", h);
    return h;
}

namespace {
// Hands back shared ownership, so the mutex survives for the caller even if the semaphore is
// deleted from the table meanwhile. Unknown handles give null.
std::shared_ptr<std::recursive_mutex> semaphoreOf(HSEMAPHORE sem) {
    std::lock_guard<std::mutex> g(G().lock);
    auto it = G().semaphores.find(sem);
    return it == G().semaphores.end() ? nullptr : it->second;
}
}  // namespace

extern "C" void EngAcquireSemaphore(HSEMAPHORE sem) {
    Log("EngAcquireSemaphore(0x%X)", sem);
    // The table lock is already released here. Waiting with it held would keep the owner from
    // looking up its semaphore to release it. The mutex is recursive: a thread that acquires twice
    // must release twice.
    if (auto m = semaphoreOf(sem)) m->lock();
}

extern "C" void EngReleaseSemaphore(HSEMAPHORE sem) {
    Log("EngReleaseSemaphore(0x%X)", sem);
    if (auto m = semaphoreOf(sem)) m->unlock();
}

extern "C" void EngDeleteSemaphore(HSEMAPHORE sem) {
    Log("EngDeleteSemaphore(0x%X)", sem);
    std::lock_guard<std::mutex> g(G().lock);
    G().semaphores.erase(sem);
}

// Returns the needed size when the buffer is null or too small, otherwise 1. With floatSaveBytes
// at 512, a 100-byte buffer gets 512 back and is not written.
extern "C" uint32_t EngSaveFloatingPointState(void* buffer, uint32_t bytes) {
    uint32_t need = Settings().floatSaveBytes;
    if (buffer == nullptr || bytes < need) {
        Log("EngSaveFloatingPointState(0x%X, %u) = %u (size)", PtrToUlong32(buffer), bytes, need);
        return need;
    }
    uint32_t stamp = kFloatStamp;
    std::memcpy(buffer, &stamp, sizeof(stamp));
    Log("EngSaveFloatingPointState(0x%X, %u) = 1", PtrToUlong32(buffer), bytes);
    return TRUE;
}

extern "C" BOOL EngRestoreFloatingPointState(void* buffer) {
    uint32_t stamp = 0;
    // A null buffer leaves the stamp at 0, which fails the comparison below and gives FALSE.
    if (buffer) std::memcpy(&stamp, buffer, sizeof(stamp));
    BOOL ok = stamp == kFloatStamp;
    Log("EngRestoreFloatingPointState(0x%X) = %d", PtrToUlong32(buffer), ok);
    return ok;
}

// Writes the value only when it returns TRUE; a null pointer, an attribute not handled here or the
// failure setting gives FALSE.
extern "C" BOOL EngQuerySystemAttribute(ENG_SYSTEM_ATTRIBUTE attribute, DWORD* value) {
    BOOL ok = FALSE;
    if (value) {
        if (attribute == EngProcessorFeature && !Settings().processorFeatureFails) {
            *value = Settings().processorFeatures;
            ok = TRUE;
        } else if (attribute == EngNumberOfProcessors) {
            *value = 1;
            ok = TRUE;
        }
    }
    Log("EngQuerySystemAttribute(%u) = %d", static_cast<uint32_t>(attribute), ok);
    return ok;
}

extern "C" void EngQueryPerformanceCounter(LONGLONG* count) {
    std::lock_guard<std::mutex> g(G().lock);
    if (count) *count = G().counter;
}

extern "C" void EngQueryPerformanceFrequency(LONGLONG* frequency) {
    Log("EngQueryPerformanceFrequency()");
    if (frequency) *frequency = static_cast<LONGLONG>(Settings().performanceFrequency);
}

extern "C" BOOL EngControlSprites(void* window, uint32_t flags) {
    Log("EngControlSprites(0x%X, 0x%X)", PtrToUlong32(window), flags);
    return TRUE;
}

extern "C" ULONG READ_REGISTER_ULONG(volatile ULONG* address) {
    return platform::board::ReadRegisterAt(address, sizeof(ULONG));
}

extern "C" void WRITE_REGISTER_ULONG(volatile ULONG* address, ULONG value) {
    platform::board::WriteRegisterAt(address, value, sizeof(ULONG));
}
