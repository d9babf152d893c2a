// The reservation lists the display driver keeps per controller through the
// miniport: values under keys the layer hands out, of which the largest counts.
#include "miniport/vsl/context.h"

namespace hlxqm {

namespace {

// Null for a null handle or a controller out of range. Both limits count: the array bound keeps
// the index inside the record, the controller count refuses lists of absent controllers.
VslReservation* listOf(Hvsl* h, uint32_t controller) {
    if (h == nullptr || controller >= kMaxControllers || controller >= h->controllerCount) return nullptr;
    return h->reservations[controller];
}

// Key 0 marks a free slot, so it is refused here; otherwise a lookup of 0 would match the first
// free slot and a change would write into it.
VslReservation* entryOf(Hvsl* h, uint32_t controller, uint32_t key) {
    VslReservation* list = listOf(h, controller);
    if (list == nullptr || key == 0) return nullptr;
    for (uint32_t i = 0; i < kReservationSlots; ++i)
        if (list[i].key == key) return &list[i];
    return nullptr;
}

// Searches the lists of every controller, so a key is unique across the whole layer and not just
// within one list.
bool keyInUse(const Hvsl* h, uint32_t key) {
    for (const auto& list : h->reservations)
        for (const VslReservation& r : list)
            if (r.key == key) return true;
    return false;
}

}  // namespace

uint32_t VslAddReservation(Hvsl* h, uint32_t controller, uint32_t value, uint32_t* key) {
    VslReservation* list = listOf(h, controller);
    if (list == nullptr || key == nullptr) return 0;
    for (uint32_t i = 0; i < kReservationSlots; ++i) {
        if (list[i].key != 0) continue;
        // Keys are never 0 and never one still held, also after the counter wraps.
        uint32_t next = h->lastReservationKey;
        // From 0xFFFFFFFF the counter wraps to 0, which is skipped, and continues at 1. The loop
        // ends because the lists hold far fewer keys than 32 bits can number.
        do ++next;
        while (next == 0 || keyInUse(h, next));
        h->lastReservationKey = next;
        list[i] = {next, value};
        *key = next;
        return 1;
    }
    // Every slot is taken: `*key` and the counter are left as they were.
    return 0;
}

uint32_t VslRemoveReservation(Hvsl* h, uint32_t controller, uint32_t key) {
    VslReservation* r = entryOf(h, controller, key);
    if (r == nullptr) return 0;
    *r = {};
    return 1;
}

uint32_t VslChangeReservation(Hvsl* h, uint32_t controller, uint32_t key, uint32_t value) {
    VslReservation* r = entryOf(h, controller, key);
    if (r == nullptr) return 0;
    r->value = value;
    return 1;
}

// Scans the list on each call, so adding, changing or removing needs no stored maximum; an empty
// list gives 0.
uint32_t VslGetLargestReservation(const Hvsl* h, uint32_t controller) {
    if (h == nullptr || controller >= kMaxControllers || controller >= h->controllerCount) return 0;
    uint32_t largest = 0;
    for (const VslReservation& r : h->reservations[controller])
        if (r.key != 0 && r.value > largest) largest = r.value;
    return largest;
}

}  // namespace hlxqm
