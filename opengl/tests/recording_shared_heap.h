// A shared heap for tests, wrapped around the shipped one at link time: a
// model of the heap's bookings over two scripted pools (local and AGP
// bytes), logging every call. Until a test enables it, every call reaches
// the shipped heap.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "opengl/shell/shared_heap.h"

namespace hlxtest {

struct RecordingSharedHeap {
    struct Booking {
        SharedHeapEntry entry;
        SharedHeapEvictProc evict;
        SharedHeapRemoveProc remove;
        void* argument;
        GLContext* context;  // current when it was booked
        bool foreign;        // another process's: its procedures are never run here
    };
    // Script.
    bool enabled = false;
    uint32_t freeBytes[2] = {};  // local, AGP
    bool refuseAdd = false;
    // Log, in call order: "add", "resident K N" (kind, bytes), "release",
    // "remove", "drop", "handOver", "evictOwn", "evictIdle", "evictOwnBytes N", "evictOther N".
    std::vector<std::string> calls;
    std::list<Booking> bookings;
    uint32_t nextBlock = 1;

    // Enables the model with the given pools and an empty log.
    void Start(uint32_t localBytes, uint32_t agpBytes);
    // Books memory for another process.
    SharedHeapEntry* AddForeign(uint32_t bytes, uint32_t pool, uint32_t contentState, bool pinned);
    // Back to the shipped heap; the bookings are forgotten.
    void Reset();
    uint32_t Count(const std::string& call) const;
    Booking* Find(const SharedHeapEntry* entry);
};

RecordingSharedHeap& recordingSharedHeap();

}  // namespace hlxtest
