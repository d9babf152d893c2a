// AVLib's bus-master DMA engine: channel 0 moves video memory to and from
// system memory, channels 1-4 serve the four VIP FIFOs. Requests queue per
// channel, each channel runs one descriptor table at a time, and the
// completion interrupt of a channel frees its table and starts the next.
#pragma once

#include <cstdint>

#include "include/avlib.h"
#include "miniport/avlib/interrupts.h"

struct AVLibContext;

constexpr uint32_t kAvDmaChannels = 5;
constexpr uint32_t kAvDmaTables = 10;
constexpr uint32_t kAvDmaSlots = 10;
constexpr uint32_t kAvDmaTableBytes = 16000;          // 1,000 descriptors
constexpr uint32_t kAvDmaListBytes = 8000;            // 999 entries and the end mark
constexpr uint32_t kAvDmaMaxDescriptors = kAvDmaTableBytes / 16;
constexpr uint32_t kAvDmaMaxListEntries = kAvDmaListBytes / 8 - 1;
constexpr uint32_t kAvDmaFirstSequence = 0x544F;
constexpr uint32_t kAvDmaLocalTop = 160000;           // tables in video memory: its top bytes

// Descriptor (hardware format) and physical-list entry.
struct AvDmaDescriptor {
    uint32_t local;    // local-memory address, or the page address (FIFO kinds)
    uint32_t system;   // system page physical address
    uint32_t control;  // byte count (bits 0-19) | direction; bit 31 on the last
    uint32_t reserved;
};
static_assert(sizeof(AvDmaDescriptor) == 16);
struct AvDmaListEntry {
    uint32_t page;     // physical address
    uint32_t count;    // 0 ends the list
};
static_assert(sizeof(AvDmaListEntry) == 8);
constexpr uint32_t kAvDmaLast = 0x80000000u;
constexpr uint32_t kAvDmaCountMask = 0xFFFFF;

struct AvDmaTable {
    uint32_t state;  // 0 free; running / done / cancel requested with the request flags
    uint32_t id;
    avlib::DmaRoutine start;
    avlib::DmaRoutine completion;
    void* userContext;
    AvDmaListEntry* physicalList;
    AvDmaDescriptor* descriptors;
    uint64_t descriptorsPhysical;
};

struct AvDmaSlot {
    uint32_t id;
    uintptr_t local;     // the local side, or the FIFO data port
    uintptr_t system;    // the system side's linear address, or 0 with a list
    void* mdl;
    uint32_t byteCount;
    avlib::DmaRoutine start;
    avlib::DmaRoutine completion;
    void* userContext;
    uint32_t flags;      // kDmaQueued while it holds a request
    uint32_t localPitch;
    uint32_t lineWidth;
    uint32_t systemPitch;
    uint32_t number;
};

struct AvDmaChannel {
    uint32_t idle;       // 1: free for a table
    uint32_t inFlight;   // id of the table the engine runs, 0 for none
    AvDmaSlot slots[kAvDmaSlots];
    uint32_t submitted;
    uint32_t started;
};

// Where the tables went (the report values name it).
enum AvDmaTableHome : uint32_t { kAvDmaTablesInSystem, kAvDmaTablesInAgp, kAvDmaTablesInLocal };

struct AvDmaState {
    uint32_t sequence;
    uint32_t capability;
    uint32_t kinds;
    uint32_t outstanding;
    uint32_t startGuard;  // 1: starting allowed
    AvDmaTable tables[kAvDmaTables];
    AvDmaChannel channels[kAvDmaChannels];
    // A start that found the guard taken asks its holder to look again.
    uint32_t startAgain;
    uint32_t tableHome;
    uint32_t listsInAgp;
    // The interrupt engine's short-form door (tests put a recorder here).
    uint32_t (*requestInterrupt)(AVLibContext* ctx, AVLibInterruptRequest* request);
    // Completion sources that have the engine as a client, by channel.
    uint32_t sourceRegistered[kAvDmaChannels];
};

// Sets the engine up on the system areas: kAvStarted.
uint32_t AvStartDma(AVLibContext* ctx);
// The descriptor tables and physical lists in the placed (or system) areas.
void AvDmaBuildLayouts(AVLibContext* ctx);
// The command routine: 0, 0xC000000D or 0xC0000008 (status in the request).
uint32_t AVLibDmaRequest(AVLibContext* ctx, avlib::DmaRequest* request);
// Completion processing for one source (the engine's interrupt client).
void AvDmaSourceCompleted(AVLibContext* ctx, uint32_t sourceId);
// Completion of one id outside the interrupt path (the VIP streams).
void AVLibDmaComplete(AVLibContext* ctx, uint32_t id);

// Physical list of a system range, page by page: an entry never crosses a
// 4 KB page nor holds more than 4,096 bytes; with a line width (line mode)
// no entry crosses a line end either, and with a pitch each line starts a
// pitch after the previous one. The entries written (the end mark not
// counted), or -1 when a page lies above 4 GiB or `capacity` is too small.
int32_t AvDmaListPages(const uint8_t* system, uint32_t byteCount, uint32_t lineWidth, uint32_t systemPitch,
                       AvDmaListEntry* list, uint32_t capacity);
// One descriptor per list entry: the local address (descriptor kinds 0-5)
// or the page address (FIFO kinds), the page, the count with the direction;
// bit 31 on the last. With a local line width the local address moves on by
// the pitch after each line, else by each entry's count.
void AvDmaFillDescriptors(AvDmaDescriptor* out, const AvDmaListEntry* list, int32_t entries, uint32_t descriptorKind,
                          uint64_t local, uint32_t direction, uint32_t localLineWidth, uint32_t localPitch);
