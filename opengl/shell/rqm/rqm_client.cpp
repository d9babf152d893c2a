/*
 * Runs the ownership tree behind the public calls: a device holds its clients and the stores they
 * share, and a client holds its state objects. Creation links a new item into its owner's list,
 * and teardown empties that list before freeing the owner. A bind looks up a packet set, builds
 * one on a miss, perhaps from the client's default object, and hands it to the emitter. Blob calls
 * go to the device's store, so clients of one device share ids.
 */
#include "opengl/shell/rqm/rqm_client.h"

#include "opengl/shell/rqm/client_records.h"

const char kRqmLibraryVersion[] = "[KVL LIB=RQM ring0 client.LIB,4.13.1.0009]";

namespace {

// stateCopied is not required here, because rqmCopyStateInto tests it before the call.
bool Complete(const RqmHostRecord* host) {
    return host && host->host && host->hookA && host->allocHost && host->freeHost;
}

RqmMemory MemoryOf(const RqmHostRecord& host) { return RqmMemory{host.host, host.allocHost, host.freeHost}; }

// Goes in reverse order of creation, because the binder was given the record tables and the
// emitter. After a failed CreateDevice some of these pointers are null.
void DestroyDeviceParts(RqmDevice* device) {
    rqmBinderDestroy(device->binder);
    rqmEmitterDestroy(device->emitter);
    rqmBlobStoreDestroy(device->blobStore);
    rqmRecordTablesDestroy(device->recordTables);
}

RqmDevice* CreateDevice(const RqmHostRecord* host) {
    if (!Complete(host)) return nullptr;
    auto* device = static_cast<RqmDevice*>(host->allocHost(host->host, sizeof(RqmDevice)));
    if (!device) return nullptr;
    device->host = *host;
    device->owner = host;
    device->ownedByClient = 1;
    device->blobBlockSize = kRqmPoolBlock;
    device->layout = rqmStateLayout();
    RqmMemory memory = MemoryOf(*host);
    // Each part is attempted only if the one before it was made, so a null binder below stands for
    // a failure at any step.
    device->clients = rqmListCreate(memory, kRqmPoolBlock);
    device->recordTables = device->clients ? rqmRecordTablesCreate(memory) : nullptr;
    device->blobStore = device->recordTables ? rqmBlobStoreCreate(memory, device->blobBlockSize) : nullptr;
    device->emitter = device->blobStore ? rqmEmitterCreate(*host) : nullptr;
    device->binder = device->emitter ? rqmBinderCreate(memory, device->recordTables, device->emitter) : nullptr;
    if (!device->binder) {
        DestroyDeviceParts(device);
        rqmListDestroy(device->clients);
        host->freeHost(host->host, device);
        return nullptr;
    }
    return device;
}

// Frees the client's state objects, its list and the client itself.
void FreeClient(RqmClient* client) {
    RqmList* objects = client->objects;
    while (objects->count != 0) {
        auto* object = static_cast<RqmStateObject*>(objects->sentinel.next->value);
        rqmListRemoveValue(objects, object);
        rqmFreeStateObject(object);
    }
    rqmListDestroy(objects);
    client->host.freeHost(client->host.host, client);
}

// Clients still listed are freed along with the device, so pointers to them end here too. The
// device's own copy of the host record supplies the last free.
void DestroyDevice(RqmDevice* device) {
    RqmList* clients = device->clients;
    while (clients->count != 0) {
        auto* client = static_cast<RqmClient*>(clients->sentinel.next->value);
        rqmListRemoveValue(clients, client);
        FreeClient(client);
    }
    rqmListDestroy(clients);
    DestroyDeviceParts(device);
    device->host.freeHost(device->host.host, device);
}

// Made on first use and entered in the client's object list, so FreeClient releases it like the
// others.
RqmStateObject* DefaultObject(RqmClient* client) {
    if (!client->defaultObject) client->defaultObject = rqmCreateStateObject(client, kRqmKindDefaultObject);
    return client->defaultObject;
}

}  // namespace

RqmClient* rqmCreateClient(RqmDevice* device, const RqmHostRecord* host, uint32_t version) {
    // The host record is checked before a device is made for it, so a
    // refused client leaves nothing behind.
    if (!Complete(host) || version != kRqmInterfaceVersion) return nullptr;
    bool ownDevice = device == nullptr;
    if (ownDevice && !(device = CreateDevice(host))) return nullptr;
    auto* client = static_cast<RqmClient*>(host->allocHost(host->host, sizeof(RqmClient)));
    if (client) {
        client->host = *host;
        client->device = device;
        client->objects = rqmListCreate(MemoryOf(*host), kRqmPoolBlock);
    }
    // List keys are the count plus 1, so the first is 1. If the append fails, the client is in no
    // list and must be freed here; DestroyDevice would not find it.
    if (!client || !client->objects || rqmListAppend(device->clients, device->clientCount + 1, client) == 0) {
        if (client) {
            rqmListDestroy(client->objects);
            host->freeHost(host->host, client);
        }
        if (ownDevice) DestroyDevice(device);
        return nullptr;
    }
    ++device->clientCount;
    return client;
}

uint32_t rqmDestroyClient(RqmClient* client) {
    if (!client) return kRqmNullClient;
    // Read before FreeClient releases the client that holds it.
    RqmDevice* device = client->device;
    rqmListRemoveValue(device->clients, client);
    FreeClient(client);
    if (device->ownedByClient) DestroyDevice(device);
    return kRqmOk;
}

RqmStateObject* rqmCreateStateObject(RqmClient* client, uint32_t kind) {
    if (!client) return nullptr;
    RqmStateObject* object = rqmNewStateObject(client->host, kind);
    if (!object) return nullptr;
    if (rqmListAppend(client->objects, client->objectCount + 1, object) == 0) {
        rqmFreeStateObject(object);
        return nullptr;
    }
    ++client->objectCount;
    return object;
}

uint32_t rqmDestroyStateObject(RqmClient* client, RqmStateObject* object) {
    // An object of another client, or one already destroyed, stays with
    // whoever holds it.
    if (!client || !object || !rqmListRemoveValue(client->objects, object)) return kRqmOk;
    // Forgetting the default object makes the next bind that needs it create a new one instead of
    // using freed memory.
    if (client->defaultObject == object) client->defaultObject = nullptr;
    rqmFreeStateObject(object);
    return kRqmOk;
}

uint32_t rqmInternBlob(RqmClient* client, const uint32_t* words, uint32_t bytes) {
    if (!client || !words || bytes == 0) return 0;
    return rqmBlobIntern(client->device->blobStore, words, bytes);
}

uint32_t rqmReleaseBlob(RqmClient* client, uint32_t id) {
    if (!client) return kRqmOk;
    return rqmBlobRelease(client->device->blobStore, id);
}

uint32_t rqmBindStateObject(RqmClient* client, RqmStateObject* object) {
    if (!client) return kRqmNullBindClient;
    if (!object) return kRqmNullStateObject;
    RqmBinder* binder = client->device->binder;
    RqmInternedSet* set = rqmLookUpSet(binder, object);
    if (!set) {
        const RqmStateObject* source = object;
        // Kind 5 (0x1 | 0x4) first copies the object's words over the default object's; kind 1
        // takes the default object's words as they stand. Either way rqmEmit below still receives
        // the bound object.
        if (object->kind & kRqmKindViaDefault) {
            RqmStateObject* target = DefaultObject(client);
            if (!target) return kRqmOutOfMemory;
            rqmCopyStateInto(object, target);
            source = target;
        }
        set = rqmCacheSet(binder, object, source);
        if (!set) return kRqmOutOfMemory;
    }
    return rqmEmit(binder->emitter, set->entries, object) ? kRqmOk : kRqmOutOfMemory;
}

uint32_t rqmNoop(RqmClient*, uint32_t, uint32_t, uint32_t, uint32_t) { return kRqmOk; }
