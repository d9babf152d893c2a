// A recording stand-in for the display driver's escape service: it answers the
// OpenGL driver's escapes as the display driver does (sizes checked, queue
// statuses XOR 0x7FFFFFFF, buffers below 4 GiB, rising submit stamps), lets a
// test override any function, and records every escape it sees.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "include/kvl_escape.h"
#include "platform/core/types.h"
#include "platform/user/escape.h"

namespace hlxtest {

// One escape as the service received it.
struct EscapeCall {
    uint32_t display = 0;
    HDC dc = 0;
    int code = 0;
    // 0x7306: the header's function; 0x1100: the sub-command; others: the code.
    uint32_t function = 0;
    uint32_t operation = 0;  // 0x10016: the operation word
    std::vector<uint8_t> input;
    int outputSize = 0;
    int result = 0;

    template <typename T>
    T inputAs(size_t offset = 0) const {
        T value{};
        if (offset + sizeof(T) <= input.size()) std::memcpy(&value, input.data() + offset, sizeof(T));
        return value;
    }
    uint32_t word(size_t index) const { return inputAs<uint32_t>(4 * index); }
    const EscapeHeader header() const { return inputAs<EscapeHeader>(); }
};

class FakeEscapeService : public platform::EscapeService {
public:
    // Installs itself on every display of the machine in force.
    FakeEscapeService();
    ~FakeEscapeService() override;
    FakeEscapeService(const FakeEscapeService&) = delete;
    FakeEscapeService& operator=(const FakeEscapeService&) = delete;

    int escape(uint32_t displayIndex, HDC hdc, int code, int inputSize, const void* input, int outputSize,
               void* output) override;

    // Recording.
    std::vector<EscapeCall> calls() const;
    std::vector<uint32_t> functions() const;  // the function of every call, in order
    size_t count(uint32_t function) const;
    void clear();

    // An override answers a function instead of the default; it returns the raw
    // ExtEscape result, or nullopt to fall through to the default answer.
    using Override = std::function<std::optional<int>(const EscapeCall& call, void* output, int outputSize)>;
    void setOverride(uint32_t function, Override fn);
    // Queue/memory functions: answer `status` (XORed on the wire). Others: `status` as the result.
    void setStatus(uint32_t function, uint32_t status);
    // Fail the next `times` calls of the function with ExtEscape result 0 (a stale DC).
    void failNext(uint32_t function, int times = 1);
    void clearOverrides();
    // Answer the next calls of a function with these statuses, one per call, before any override.
    void answerNext(uint32_t function, std::initializer_list<uint32_t> statuses);

    // Video-memory heaps (0x600400/0x600401), as the display driver keeps
    // them: a create shares a heap of the same process, display and flags
    // and counts a reference; the blocks go when the last reference does.
    struct Heap {
        uint32_t process;
        uint32_t display;  // stands for the memory client's owner key
        uint32_t flags;
        uint32_t references;
        bool ownView;  // shared with later creates; lost at the last release
    };
    const Heap* heap(uint32_t handle) const;
    size_t liveHeaps() const;  // heaps with references left

    // Video-memory blocks (0x600402-0x600406): block 0 is a screen-sized
    // primary, made on first describe; others live in the low arena, each in
    // the heap it was allocated through.
    struct Block {
        rqm::RqmAllocRequest request;
        rqm::RqmBlockDescription reply;
        uint32_t lostAnswer;  // what describe answers: 0, or 202/205 for lost contents
        uint32_t heap;        // the handle of the heap that owns it
    };
    const Block* block(uint32_t id) const;
    size_t liveBlocks() const;  // not counting block 0
    void loseBlock(uint32_t id, uint32_t answer = kQsMemBlockLost);
    // Client memory locks (0x60040B, 0x60040C) get GPU addresses from
    // 0x40000000 up. The CPU address of `bytes` at a GPU address in a video
    // block or a locked client range; null when neither holds them.
    void* cpuAt(uint32_t gpu, uint32_t bytes) const;
    size_t liveClientLocks() const;

    // The client overlay (0x400500-0x400503), answered as the display
    // driver does when `overlayPlane` is set: the first allocation makes a
    // screen-sized 16-bit surface and two 8-bit client buffers, a second
    // describes the same three and counts a reference; the last free
    // releases them. Without it every overlay function answers 1.
    bool overlayPlane = false;
    uint32_t overlayReferences() const { return overlayRefs_; }
    uint32_t overlayBlock(int index) const { return overlayBlocks_[index]; }

    // Device state the default answers use.
    QsCaps caps{};
    uint32_t interfaceVersion = 0x10000;
    uint32_t serviceVersion = kQsInterfaceVersion;
    bool queuesRunning = true;
    uint16_t deviceId = 0x6B21;
    uint32_t boardValue = 1;
    uint32_t videoMemory = 128u << 20;
    uint32_t memoryType = 256;
    uint32_t screenWidth = 1280, screenHeight = 1024, bytesPerPixel = 4;
    uint32_t controllerWidth[2] = {1280, 0}, controllerHeight[2] = {1024, 0}, controllerState[2] = {1, 0};
    uint32_t displayMask = 1;
    uint32_t miniportCaps = 0x7;
    uint32_t deviceInfoA = 0x11, deviceInfoB = 0x22;
    uint32_t adapterVersion = kAdapterVersionAccepted;
    std::string registryPath = "SYSTEM\\CurrentControlSet\\Control\\Video\\{7D2C3E10-5B1A-4F5E-9C3B-4B564C000001}\\0000";
    std::string driverName = "hlxqgl";
    uint32_t desktopClass = 5;
    // 0x10014: with `countFastSwap` every answer is the number of windows
    // registered (by any process) and not unregistered; without it, 0.
    bool countFastSwap = false;
    std::vector<uint32_t> fastSwapWindows;

    // Timestamps: each submission gets the next stamp; waits and allocations
    // report `completedStamp`, which the test sets (autoComplete makes a wait
    // on a stamp complete it).
    uint64_t completedStamp = 0;
    uint64_t lastSubmitStamp = 0;
    bool autoComplete = true;

    // The memory of a command buffer the service gave out (null when none).
    const uint32_t* bufferWords(uint32_t handle) const;

    // The lock area the process registered with 0x10016 operation 0 (null when none).
    DriverLockRecord* registeredLock() const;
    uint32_t lockWord() const;
    uint32_t lockRecursion() const;
    uint32_t registrations() const { return liveRegistrations_; }
    uint32_t liveOwnerIds() const { return liveOwnerIds_; }
    uint32_t liveContexts() const { return static_cast<uint32_t>(contexts_.size()); }
    std::vector<uint32_t> trackedWindows() const;

    // The shared areas 0x6003F0 registers, with a "GPU" a test steps by
    // hand: the control record (lock word, ring indexes, slot words), the
    // completed stamps, the register view and the ring. The grant (0x6003F2)
    // takes the lock for the client as the display driver does.
    uint32_t sharedLockId = 2;
    uint32_t sharedSlotCount = 0;  // slots of sharedSlotBytes each
    uint32_t sharedSlotBytes = 65536;
    uint32_t grantRingSize = 0x2000;
    uint32_t grantAlignMask = 7;
    uint32_t grantFastSwapState = 0;
    volatile uint32_t* sharedControl() const { return static_cast<volatile uint32_t*>(sharedAreas_); }
    volatile uint32_t* sharedRegisters() const;  // the register view, by byte offset / 4
    uint32_t* sharedRing() const;
    void setCompletedStamps(uint64_t first, uint64_t second);
    uint8_t* slotBuffer(uint32_t index) const { return index < slotBuffers_.size() ? slotBuffers_[index] : nullptr; }

private:
    int answer(EscapeCall& call, const void* input, int inputSize, void* output, int outputSize);
    int answerPrivate(EscapeCall& call, const uint8_t* payload, uint32_t payloadBytes, void* output,
                      int outputSize);
    int answerQueue(EscapeCall& call, const uint8_t* payload, uint32_t payloadBytes, void* output,
                    int outputSize);
    int answerMemory(EscapeCall& call, uint32_t payloadBytes, void* output, int outputSize);
    uint32_t createHeap(const EscapeCall& call, rqm::RqmHeapRecord* reply);
    uint32_t destroyHeap(const EscapeCall& call);
    Heap* callerHeap(uint32_t handle);
    uint32_t allocateBlock(const rqm::RqmAllocRequest& request, uint32_t* reply);
    uint32_t answerBlock(const EscapeCall& call, uint32_t operation, void* out);
    void makePrimaryBlock();
    void freeBlock(std::map<uint32_t, Block>::iterator b);
    int answerOpenGL(EscapeCall& call, const void* input, int inputSize, void* output, int outputSize);
    int answerOverlay(const EscapeCall& call, uint32_t payloadBytes, void* output, int outputSize);

    mutable std::recursive_mutex mutex_;
    std::vector<EscapeCall> calls_;
    std::map<uint32_t, Override> overrides_;
    std::map<uint32_t, int> failures_;
    std::map<uint32_t, std::deque<uint32_t>> queued_;
    std::map<uint32_t, Heap> heaps_;
    uint32_t nextHeap_ = 0x4EA0;
    std::map<uint32_t, Block> blocks_;
    struct ClientLock {
        uint32_t id, clientAddress, bytes, gpu;
    };
    std::vector<ClientLock> locks_;
    uint32_t nextLockId_ = 0x900;
    uint32_t nextLockGpu_ = 0x40000000;
    uint32_t nextBlock_ = 0x500;
    uint32_t nextGpuOffset_ = 0x1000000;
    uint32_t displays_ = 0;

    uint32_t nextHandle_ = 0x100;
    std::map<uint32_t, uint32_t> contexts_;  // context -> window
    std::map<uint32_t, void*> buffers_;      // buffer handle -> memory
    std::vector<uint32_t> windows_;          // tracked by 0x1102
    DriverLockRecord* lock_ = nullptr;
    uint32_t liveRegistrations_ = 0;
    uint32_t liveOwnerIds_ = 0;
    uint32_t nextOwnerId_ = 2;  // 1 is the display driver's own id
    void* sharedAreas_ = nullptr;
    uint32_t overlayRefs_ = 0;
    uint32_t overlayBlocks_[3] = {};  // the surface, client buffer 1, client buffer 2
    std::vector<uint8_t*> slotBuffers_;
};

}  // namespace hlxtest
