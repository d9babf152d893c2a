// The display-list compile routines as the test build links them: the
// element routines record their call in a log instead of a list block; the
// list state's entry points and the error record are logged, then run.
#pragma once

#include <atomic>
#include <cstdint>

#include "include/gl_dispatch.h"
#include "platform/core/types.h"

#include "opengl/dispatch/display_lists.h"

enum class DlOp : uint8_t { Begin, End, Error, Element };
struct DlRecord {
    DlOp op;
    uint32_t value;       // mode, error code or slot
    uint32_t argument;
    const void* address;
};
struct DlLog {
    static constexpr uint32_t kCapacity = 256;
    uint32_t count;       // every call, also those past the capacity
    DlRecord records[kCapacity];
    void clear() { count = 0; }
};
DlLog& dlLog();

// Where compiled records go while a test holds it open (no list needed).
struct DlSink {
    static constexpr uint32_t kWords = 16384;
    bool open;
    GLenum mode;  // GL_COMPILE or GL_COMPILE_AND_EXECUTE
    uint32_t used;  // words
    uint32_t words[kWords];
};
DlSink& dlSink();

// What the context held when its list state was set up.
struct DlInitNote {
    const GLContext* context;
    bool bufferSpaceMade;  // the object-buffer set-up had already run
};
DlInitNote& dlInitNote();

// What the geometry restore answers: unless scripted, the context it was given.
struct DlRestoreAnswer {
    bool scripted;
    GLContext* context;
};
DlRestoreAnswer& dlRestoreAnswer();

// HeapAlloc as the test link sees it: while armed, every call on `heap` (on
// any heap when it is null) is refused and counted.
struct HeapRefusal {
    std::atomic<bool> armed;
    std::atomic<HANDLE> heap;
    std::atomic<uint32_t> refused;
};
HeapRefusal& heapRefusal();

// HeapCreate as the test link sees it: while armed, every new heap is
// refused and counted.
struct HeapCreateRefusal {
    std::atomic<bool> armed;
    std::atomic<uint32_t> refused;
};
HeapCreateRefusal& heapCreateRefusal();
