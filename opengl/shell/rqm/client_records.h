// The library's client and device records. A client belongs to one host (a
// context or a drawable); the device holds what the clients of one device
// share: the blob store, the packet caches and the emitter.
#pragma once

#include <cstdint>

#include "opengl/shell/rqm/bind.h"
#include "opengl/shell/rqm/containers.h"
#include "opengl/shell/rqm/rqm_client.h"
#include "opengl/shell/rqm/state_object.h"

struct RqmClient {
    RqmHostRecord host;
    RqmDevice* device;
    RqmList* objects;  // keys 1, 2, ... in creation order
    uint32_t objectCount;  // the last key used
    RqmStateObject* defaultObject;  // made at the first bind that needs it
};

struct RqmDevice {
    RqmHostRecord host;
    const RqmHostRecord* owner;
    uint32_t ownedByClient;
    RqmList* clients;
    uint32_t clientCount;
    RqmRecordTables* recordTables;
    RqmBlobStore* blobStore;
    RqmEmitter* emitter;
    RqmBinder* binder;
    const RqmStateLayout* layout;
    uint32_t blobBlockSize;
};

// The library's version text, kept in its read-only data.
extern const char kRqmLibraryVersion[];
