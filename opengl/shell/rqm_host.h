// The command-queue host records of contexts and drawables. Only the fourth
// chip generation drives its commands through the command-queue client
// library; the other generations need no host record. The library reaches
// the driver only through the callback words filled here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "opengl/shell/rqm/rqm_client.h"

struct DrawablePrivate;
struct GLContext;

// The host record: the client, the 16 words the library copies, and the
// state object last bound through it.
struct RqmHostCallbacks {
    RqmClient* client;  // null when there is none
    RqmHostRecord record;
    RqmStateObject* boundState;  // cleared when the client is released
};
static_assert(offsetof(RqmHostCallbacks, record) == sizeof(void*));
static_assert(sizeof(RqmHostCallbacks) == 2 * sizeof(void*) + sizeof(RqmHostRecord));

// Values of the record's identity words.
constexpr uint32_t kRqmHostFamily = 50;
constexpr uint32_t kRqmHostTag = 6;

// Fills the record for a fourth-generation context and creates its client;
// false for any other generation or when no client could be made.
bool icdCreateRqmInterface(GLContext* context, RqmHostCallbacks* record);
// The same for a drawable; true without doing anything on generations 1-3.
bool icdCreateDrawableRqmInterface(DrawablePrivate* drawable);
// Destroys the record's client and clears `client` and `boundState`; true
// when the library answered non-zero (there was no client).
bool icdRqmRelease(RqmHostCallbacks* record);

// Forwarders of the fourth generation's back end: the record's client in
// front of the caller's arguments, the library's answer back.
uint32_t icdRqmNoop(RqmHostCallbacks* record, uint32_t word1, uint32_t word2, uint32_t word3, uint32_t word4);
uint32_t icdRqmInternBlob(RqmHostCallbacks* record, const uint32_t* words, uint32_t bytes);
uint32_t icdRqmReleaseBlob(RqmHostCallbacks* record, uint32_t id);
RqmStateObject* icdRqmCreateStateObject(RqmHostCallbacks* record, uint32_t kind);
uint32_t icdRqmDestroyStateObject(RqmHostCallbacks* record, RqmStateObject* object);

// Clears a list-head word (the display-list state's initialisation).
void icdClearListHead(uint32_t* word);
