// Interrupt sources and clients. The interrupt routine walks lists 0-2
// without locks, so every list change runs synchronised with it; the list
// DPC walks lists 3-5 under each list's spin lock; slot changes and
// reference switches take the global one.
#include "miniport/avlib/interrupts.h"

#include <cstring>

#include "miniport/avlib/context.h"
#include "miniport/avlib/frame.h"

using namespace avlib;

// Source ids: bits 29-31 the group (0 or 1), one set bit b in bits 0-28;
// index b + 29 x group.
const AvSourceRow kAvSourceTable[kAvSourceCount] = {
    {0x1, 0, 0x1},
    {0x2, 0, 0x2},
    {0x4, 0, 0x8},
    {0x8, 0, 0x80000000u},
    {0x10, 0, 0x20000},
    {0x20, 0, 0},
    {0x40, 0, 0x80000},
    {0x80, 0, 0x1000000},
    {0x100, 1, 0x1},
    {0x200, 1, 0x2},
    {0x400, 1, 0x4},
    {0x800, 1, 0x8},
    {0x1000, 1, 0x10},
    {0x2000, 1, 0x20},
    {0x4000, 1, 0x40},
    {0x8000, 1, 0x80},
    {0x10000, 1, 0x100},
    {0x20000, 0, 0},
    {0x40000, 0, 0},
    {0x80000, 0, 0},
    {0x100000, 0, 0},
    {0x200000, 0, 0},
    {0x400000, 0, 0},
    {0x800000, 0, 0},
    {0x1000000, 0, 0},
    {0x2000000, 0, 0},
    {0x4000000, 0, 0},
    {0x8000000, 0, 0x4},
    {0x10000000, 0, 0x10},
    {0x20000001, 0, 0x1000},
    {0x20000002, 0, 0x2000},
    {0x20000004, 0, 0x4000},
    {0x20000008, 0, 0x8000},
    {0x20000010, 1, 0x200},
    {0x20000020, 1, 0x400},
    {0x20000040, 1, 0x800},
    {0x20000080, 1, 0x1000},
    {0x20000100, 0, 0x100},
    {0x20000200, 0, 0x40000000},
    {0x20000400, 0, 0x2000000},
    {0x20000800, 0, 0x20},
    {0x20001000, 0, 0x40},
    {0x20002000, 0, 0x80},
    {0x20004000, 0, 0x200},
    {0x20008000, 0, 0x400},
    {0x20010000, 0, 0x800},
    {0x20020000, 0, 0x8000000},
    {0x20040000, 0, 0x10000000},
    {0x20080000, 0, 0x20000000},
};

namespace {

// Indexed by bank, as is the status array below; a source's bank comes from its kAvSourceTable
// row, not from the group in its id.
constexpr uint32_t kEnableRegister[2] = {0x40, 0x908};
constexpr uint32_t kStatusRegister[2] = {0x44, 0x90C};
constexpr uint32_t kProbeRegister = 0x200;  // reads all ones too when the chip does not answer
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr uint32_t kStartAcknowledge = 0x10;
constexpr ULONG kMediumPriority = 1;
constexpr uint32_t kUnusedMode = 255;
// The sources AVLibReplayDmaSources calls. Each must be a valid id, because its index is used
// there without testing for -1.
constexpr uint32_t kDmaSources[] = {0x8, 0x20000001, 0x20000002, 0x20000004, 0x20000008};

bool IrqOff(const AVLibContext* ctx) { return AvFeatureOff(ctx, kAvOffInterrupts); }

// Interrupt-routine clients take lists 0-2, DPC clients 3-5, by level 3, 2, 1.
uint32_t ListOf(uint32_t kind, uint32_t level) { return (kind == 2 ? 3 : 0) + (3 - level); }

// Handles come from one counter for slots and nodes alike. AddSlot and AddNode hold different spin
// locks, but both run synchronised with the interrupt routine, and that keeps the counter
// consistent. After 0xFFFFFFFF it restarts at kAvFirstHandle, so it does not pass through 0.
uint32_t NextHandle(AvInterruptState& st) {
    uint32_t h = st.handleCounter;
    st.handleCounter = h == 0xFFFFFFFFu ? kAvFirstHandle : h + 1;
    return h;
}

// Chains the fixed nodes in array order, all unused. The rule every list routine relies on is that
// used nodes come first and free points to the first unused one; a null free means the list is
// full.
void InitList(AvClientList& l) {
    for (uint32_t i = 0; i < kAvListNodes; ++i) {
        l.nodes[i] = AvClientNode{};
        l.nodes[i].previous = i ? &l.nodes[i - 1] : nullptr;
        l.nodes[i].next = i + 1 < kAvListNodes ? &l.nodes[i + 1] : nullptr;
    }
    l.first = &l.nodes[0];
    l.last = &l.nodes[kAvListNodes - 1];
    l.free = &l.nodes[0];
}

// ---- enable bits ----

// Writes a bank's new enable value, first acknowledging any pending bit
// whose enable state changes, so that a source switched on does not fire
// for an event that happened while it was off.
void WriteEnable(AVLibContext* ctx, uint32_t bank, uint32_t oldValue, uint32_t newValue) {
    // The exclusive or picks the bits that change. With old 0x3, new 0x1 and status 0x6, only 0x2
    // changes and is pending, so only 0x2 is acknowledged; 0x4 is left alone.
    const uint32_t stale = AvReadRegister(ctx, kStatusRegister[bank]) & (oldValue ^ newValue);
    if (stale) AvWriteRegister(ctx, kStatusRegister[bank], stale);
    AvWriteRegister(ctx, kEnableRegister[bank], newValue);
}

// SwitchReference's arguments, packed because a synchronised routine receives a single pointer.
struct Switch {
    AVLibContext* ctx;
    uint32_t index;
    bool raise;
};

// Counts the users of one source and touches the hardware only when the first arrives or the last
// leaves. It runs under the global lock and synchronised with the interrupt routine, since it
// reads, changes and writes a register shared by all sources of the bank.
BOOLEAN SwitchReference(void* argument) {
    auto* s = static_cast<Switch*>(argument);
    AvInterruptState& st = s->ctx->interrupts;
    AvSourceRecord& src = st.sources[s->index];
    bool on;
    if (s->raise) {
        if (src.references++ > 0) return TRUE;
        on = true;
    } else {
        // The test for zero keeps the unsigned count from wrapping on a surplus drop; such a drop
        // goes on and clears the bit again.
        if (src.references > 0 && --src.references > 0) return TRUE;
        on = false;
    }
    // Before the context has started only the count changes; neither enabledMask nor the register
    // is touched.
    if (!s->ctx->started) return TRUE;
    const AvSourceRow& row = kAvSourceTable[s->index];
    const uint32_t current = AvReadRegister(s->ctx, kEnableRegister[row.bank]);
    // For mask 0x8 and a register of 0x3, raising writes 0xB and dropping writes 0x3 again. The
    // other sources' bits pass through unchanged.
    const uint32_t next = on ? (current | row.mask) : (current & ~row.mask);
    // The wanted state is kept apart from the register, so AVLibMaskInterrupts can zero the
    // register and later restore it from here. The interrupt routine also filters by this mask.
    if (on) st.enabledMask[row.bank] |= row.mask;
    else st.enabledMask[row.bank] &= ~row.mask;
    WriteEnable(s->ctx, row.bank, current, next);
    return TRUE;
}

// Raises or drops a source's reference, then tells the core when the
// library's interrupts as a whole go on or off.
void ChangeReference(AVLibContext* ctx, uint32_t index, bool raise) {
    Switch s{ctx, index, raise};
    AvLockedRequest r{ctx, &s, &SwitchReference, 1, nullptr, 0, 1};
    AVLibRunLocked(&r);
    AvInterruptState& st = ctx->interrupts;
    const bool any = (st.enabledMask[0] | st.enabledMask[1]) != 0;
    if (ctx->hooks.toggleWord == nullptr) return;
    // The hook receives the address of interruptsOn, and this function does not write the word
    // itself. The hook is called after the lock has been released, and only at the change from no
    // enabled source to some, or back.
    if (raise && st.interruptsOn == 0 && any) ctx->hooks.toggleWord(ctx->hwDeviceExtension, 1, &st.interruptsOn);
    if (!raise && st.interruptsOn != 0 && !any) ctx->hooks.toggleWord(ctx->hwDeviceExtension, 0, &st.interruptsOn);
}

// ---- DPC slots (short form) ----

struct SlotChange {
    AVLibContext* ctx;
    AVLibInterruptRequest* request;
    uint32_t index;
    bool created;
    bool found;
};

// A callback already registered on this source gets its existing handle back and created stays
// false, so a repeated registration adds no second reference. Only the callback is compared; a
// different userContext does not make a new slot and is not stored.
BOOLEAN AddSlot(void* argument) {
    auto* c = static_cast<SlotChange*>(argument);
    AvSourceRecord& src = c->ctx->interrupts.sources[c->index];
    AVLibInterruptRequest* q = c->request;
    for (AvDpcSlot& slot : src.slots)
        if (slot.callback == q->callback) {
            q->handle = slot.handle;
            q->status = kIrqDone;
            return TRUE;
        }
    AvDpcSlot* free = nullptr;
    for (AvDpcSlot& slot : src.slots)
        if (slot.callback == nullptr) {
            free = &slot;
            break;
        }
    // A slot takes kind 1 or 2. Both bits together are refused with the same status as a full
    // source.
    if (free == nullptr || (q->kind & 3) == 3) {
        q->status = kIrqNoRoom;
        return TRUE;
    }
    free->kind = q->kind & 3;
    free->handle = NextHandle(c->ctx->interrupts);
    free->userContext = q->userContext;
    free->count = 1;
    // Written last: a slot counts as free while its callback is null, and CallSlots takes no lock,
    // so the other fields must be ready by now.
    free->callback = q->callback;
    q->handle = free->handle;
    q->status = kIrqDone;
    c->created = true;
    return TRUE;
}

BOOLEAN RemoveSlot(void* argument) {
    auto* c = static_cast<SlotChange*>(argument);
    AvSourceRecord& src = c->ctx->interrupts.sources[c->index];
    // Free slots are skipped by their null callback, so a request with handle 0 cannot match one
    // of them.
    for (AvDpcSlot& slot : src.slots)
        if (slot.callback && slot.handle == c->request->handle) {
            // This alone frees the slot; kind, context and count stay behind until AddSlot
            // overwrites them.
            slot.callback = nullptr;
            slot.handle = 0;
            c->found = true;
            return TRUE;
        }
    return TRUE;
}

void CallSlots(AvSourceRecord& src) {
    for (AvDpcSlot& slot : src.slots) {
        // Read once, so the pointer tested is the pointer called even if the client removes its
        // own slot during the call.
        AVLibInterruptCallback callback = slot.callback;
        if (callback == nullptr) continue;
        // The count starts at 1 on registration and rises afterwards, so a client's first call
        // reports 1.
        AVLibInterruptInfo info{src.sourceId, slot.handle, slot.count++};
        callback(slot.userContext, &info);
    }
}

// ---- client lists (registration form) ----

struct NodeChange {
    AVLibContext* ctx;
    AvClientList* list;
    uint32_t kind;
    AVLibInterruptCallback callback;
    AVLibInterruptRegistration* record;
    uint32_t handle;  // the handle a new node gets (0: a new one); the one to remove
    AvClientNode* node = nullptr;
    bool created = false;
    bool found = false;
};

// Finds the callback among the used nodes or takes the first unused one. With the callback already
// present, node is set and created stays false; with a full list node stays null, which the caller
// reads as no room.
BOOLEAN AddNode(void* argument) {
    auto* c = static_cast<NodeChange*>(argument);
    AvClientList& l = *c->list;
    AvClientNode* n = l.first;
    for (uint32_t i = 0; i < kAvListNodes && n; ++i, n = n->next) {
        // Everything from the free node on is unused, so the search ends here.
        if (n == l.free) break;
        if (n->callback == c->callback) {
            c->node = n;
            c->handle = n->handle;
            return TRUE;
        }
    }
    if (l.free == nullptr) return TRUE;
    n = l.free;
    n->kind = c->kind;
    // A handle passed in comes from the same request's other kind, so one handle covers both
    // nodes.
    n->handle = c->handle ? c->handle : NextHandle(c->ctx->interrupts);
    n->userContext = c->record->userContext;
    n->count = 1;
    n->mode = c->record->mode;
    n->disabled = 0;
    n->callback = c->callback;  // last: the interrupt routine may look at it at once
    // Taking the last node sets free to null, which is the mark of a full list.
    l.free = n->next;
    c->node = n;
    c->created = true;
    return TRUE;
}

// Moves a node out of use: unlinked, appended after the last node and
// cleared; in a full list it becomes the free node.
void RetireNode(AvClientList& l, AvClientNode* n) {
    // Taken before the links change. With A, B, C all used, removing A gives B, C, A and A becomes
    // free. With A and B used and C free, removing A gives B, C, A and free stays at C, ahead of
    // A.
    const bool wasFull = l.free == nullptr;
    // The last node is already in place. For any other, next is not null, so the relinking below
    // can follow it.
    if (n != l.last) {
        if (n == l.first) l.first = n->next;
        else n->previous->next = n->next;
        n->next->previous = n->previous;
        l.last->next = n;
        n->previous = l.last;
        n->next = nullptr;
        l.last = n;
    }
    n->callback = nullptr;
    n->handle = 0;
    n->disabled = 0;
    n->count = 0;
    // Unlike 0 to 3, this value cannot come from a registration, as ValidateRegistration admits
    // modes 1 to 3 only.
    n->mode = kUnusedMode;
    if (wasFull) l.free = n;
}

BOOLEAN RemoveNode(void* argument) {
    auto* c = static_cast<NodeChange*>(argument);
    AvClientList& l = *c->list;
    AvClientNode* n = l.first;
    // Stopping at the free node keeps the cleared nodes, whose handle is 0, out of the search.
    for (uint32_t i = 0; i < kAvListNodes && n && n != l.free; ++i, n = n->next)
        if (n->handle == c->handle) {
            RetireNode(l, n);
            c->found = true;
            return TRUE;
        }
    return TRUE;
}

// Undoes one AddNode by its node pointer. A search by handle is not needed, and the caller uses
// this only for nodes whose created flag is set.
BOOLEAN RemoveCreated(void* argument) {
    auto* c = static_cast<NodeChange*>(argument);
    RetireNode(*c->list, c->node);
    return TRUE;
}

// Runs one list: at most three nodes, up to the free node.
void RunList(AvSourceRecord& src, AvClientList& l) {
    // Used for lists 0-2 from the interrupt routine and for lists 3-5 from ListDpc under that
    // list's lock. The loop bound ends the walk even when the list is full and free is null.
    AvClientNode* n = l.first;
    for (uint32_t i = 0; i < kAvListNodes && n && n != l.free; ++i, n = n->next) {
        AVLibInterruptCallback callback = n->callback;
        if (callback == nullptr || n->disabled) continue;
        AVLibInterruptInfo info{src.sourceId, n->handle, n->count++};
        callback(n->userContext, &info);
        // A one-shot client is disarmed after its call from the interrupt routine.
        if (n->mode != 1 && KeGetCurrentIrql() > DISPATCH_LEVEL) n->disabled = 1;
    }
}

struct ListWalk {
    AvSourceRecord* source;
    uint32_t list;
};

// Fits RunList to the routine signature AVLibRunLocked expects.
BOOLEAN WalkList(void* argument) {
    auto* w = static_cast<ListWalk*>(argument);
    RunList(*w->source, w->source->lists[w->list]);
    return TRUE;
}

// ---- DPCs ----

uint32_t TakePending(AvBankDpc* d) { return __atomic_exchange_n(&d->pending, 0u, __ATOMIC_ACQ_REL); }

struct SlotWalk {
    AVLibContext* ctx;
    uint32_t bank;
    uint32_t pending;
};

// Calls the slots of every source whose bit is pending in this bank. The bank has to match too,
// because the same mask value occurs in both banks for different sources.
BOOLEAN WalkSlots(void* argument) {
    auto* w = static_cast<SlotWalk*>(argument);
    AvInterruptState& st = w->ctx->interrupts;
    for (uint8_t index : st.order) {
        const AvSourceRow& row = kAvSourceTable[index];
        if (row.bank == w->bank && (row.mask & w->pending)) CallSlots(st.sources[index]);
    }
    return TRUE;
}

// The slots are walked without the global lock: their clients (the DMA
// completions) register and unregister from inside their calls, which takes
// that lock. A slot change from below dispatch level cannot run beside this
// DPC anyway (the spin lock holds DPCs off).
void SlotDpc(PVOID, PVOID context) {
    auto* d = static_cast<AvBankDpc*>(context);
    // Takes and clears the collected bits in one step. Bits the interrupt routine adds after this
    // stay for the next run, and a run that finds none does nothing.
    SlotWalk w{d->ctx, d->bank, TakePending(d)};
    if (w.pending) WalkSlots(&w);
}

void ListDpc(PVOID, PVOID context) {
    auto* d = static_cast<AvBankDpc*>(context);
    // The list DPC has its own pending word, so taking its bits does not rob SlotDpc of them.
    const uint32_t pending = TakePending(d);
    AvInterruptState& st = d->ctx->interrupts;
    for (uint8_t index : st.order) {
        const AvSourceRow& row = kAvSourceTable[index];
        if (row.bank != d->bank || !(row.mask & pending)) continue;
        // Each list gets its own lock for the length of its walk. The lock is not recursive, so a
        // client must not register or unregister on the same list from inside its call.
        for (uint32_t list = 3; list < kAvClientLists; ++list) {
            ListWalk w{&st.sources[index], list};
            AvLockedRequest r{d->ctx, &w, &WalkList, 0, &st.sources[index], list, 0};
            AVLibRunLocked(&r);
        }
    }
}

// Runs in the interrupt routine. The bits are merged before the DPC is queued, so a DPC that is
// still waiting from an earlier interrupt picks up the new ones as well, and none is lost if
// queueing it again has no effect.
void QueueBankDpcs(AVLibContext* ctx, uint32_t bank, uint32_t pending) {
    AvInterruptState& st = ctx->interrupts;
    __atomic_fetch_or(&st.listDpc[bank].pending, pending, __ATOMIC_ACQ_REL);
    __atomic_fetch_or(&st.slotDpc[bank].pending, pending, __ATOMIC_ACQ_REL);
    VideoPortQueueDpc(ctx->hwDeviceExtension, &ListDpc, &st.listDpc[bank]);
    VideoPortQueueDpc(ctx->hwDeviceExtension, &SlotDpc, &st.slotDpc[bank]);
}

// ---- registration steps ----

uint32_t ValidateRegistration(const AVLibContext*, const AVLibInterruptRegistration* r, int* index) {
    *index = AvSourceIndex(r->sourceId);
    if (*index < 0) return kIrqBadSource;
    if (r->size != kIrqRegistrationSize) return kIrqBadRequest;
    // The type must be a single bit from 1 to 128: 64 passes, while 96 fails because 96 & 95 is
    // 64.
    if (r->type == 0 || r->type > 128 || (r->type & (r->type - 1))) return kIrqBadTypeModeLevel;
    if (kAvSourceTable[*index].mask == 0) return kIrqNoHardwareBit;
    const uint32_t present = r->callbacksPresent;
    // Bit 0 announces the interrupt-routine callback, bit 1 the DPC one; each announced callback
    // must be given.
    if (present < 1 || present > 3 || ((present & 1) && !r->isrCallback) || ((present & 2) && !r->dpcCallback))
        return kIrqMissingCallback;
    if (r->mode < 1 || r->mode > 3) return kIrqBadTypeModeLevel;
    if (r->level < 1 || r->level > 3) return kIrqBadTypeModeLevel;
    return kIrqDone;
}

// Takes the list's own lock and also synchronises with the interrupt routine, even for the DPC
// lists. NextHandle's counter depends on this.
bool ChangeNode(AVLibContext* ctx, AvSourceRecord& src, NodeChange& c, BOOLEAN (*routine)(void*), uint32_t list) {
    AvLockedRequest r{ctx, &c, routine, 0, &src, list, 1};
    return AVLibRunLocked(&r) != 0;
}

// Adds a node for each announced kind and then raises the source once for the whole request. With
// both kinds at level 2, the nodes go to lists 1 and 4.
uint32_t RegisterClient(AVLibContext* ctx, AVLibInterruptRegistration* r, uint32_t index) {
    AvSourceRecord& src = ctx->interrupts.sources[index];
    // One request, one handle: a client named for both kinds unregisters
    // both nodes with the handle it got.
    uint32_t handle = 0;
    NodeChange done[2]{};
    uint32_t count = 0;
    bool created = false;
    for (uint32_t kind = 1; kind <= 2; ++kind) {
        if (!(r->callbacksPresent & kind)) continue;
        const uint32_t list = ListOf(kind, r->level);
        NodeChange c{ctx, &src.lists[list], kind, kind == 1 ? r->isrCallback : r->dpcCallback, r, handle};
        ChangeNode(ctx, src, c, &AddNode, list);
        // The reference has not been raised yet at this point, so taking back the nodes is the
        // whole undo. Nodes that existed before the request have created false and stay.
        if (c.node == nullptr) {
            // No room: what this request created goes again.
            for (uint32_t i = 0; i < count; ++i)
                if (done[i].created) ChangeNode(ctx, src, done[i], &RemoveCreated, ListOf(done[i].kind, r->level));
            r->status = kIrqNoRoom;
            return kStatusSuccess;
        }
        created = created || c.created;
        handle = c.node->handle;
        r->handle = handle;
        done[count++] = c;
    }
    r->status = kIrqDone;
    // Comes after the nodes are in place, so the source is not switched on before its client can
    // be called. If every callback was already registered, the count does not change.
    if (created) ChangeReference(ctx, index, true);
    return kStatusSuccess;
}

// Nodes are looked up by handle in the lists the request's kinds and level select, so these must
// be the same as at registration.
uint32_t UnregisterClient(AVLibContext* ctx, AVLibInterruptRegistration* r, uint32_t index) {
    AvSourceRecord& src = ctx->interrupts.sources[index];
    bool missing = false;
    for (uint32_t kind = 1; kind <= 2; ++kind) {
        if (!(r->callbacksPresent & kind)) continue;
        const uint32_t list = ListOf(kind, r->level);
        NodeChange c{ctx, &src.lists[list], kind, nullptr, r, r->handle};
        ChangeNode(ctx, src, c, &RemoveNode, list);
        missing = missing || !c.found;
    }
    if (missing) {
        r->status = kIrqBadRequest;
        return kStatusInvalidHandle;
    }
    r->handle = 0;
    r->status = kIrqDone;
    // One drop for the request, however many kinds it names, to match the single raise in
    // RegisterClient.
    ChangeReference(ctx, index, false);
    return kStatusSuccess;
}

}  // namespace

// Turns an id into its position in kAvSourceTable, or -1. For 0x20000010 the group is 1 and the
// one bit is bit 4, so the index is 4 + 29 = 33, the row with that id.
int AvSourceIndex(uint32_t sourceId) {
    const uint32_t group = sourceId >> 29;
    const uint32_t bits = sourceId & 0x1FFFFFFFu;
    // Rejects groups above 1, an empty bit field and more than one bit, since an id names exactly
    // one source.
    if (group > 1 || bits == 0 || (bits & (bits - 1))) return -1;
    const uint32_t index = static_cast<uint32_t>(__builtin_ctz(bits)) + 29 * group;
    // Group 1 does not fill its 29 bits in the table, so a high bit there would point past the
    // end.
    return index < kAvSourceCount ? static_cast<int>(index) : -1;
}

// Brings every source, list and lock to its empty state and only then sets started, which the
// entry points test before they use any of it.
uint32_t AvStartInterrupts(AVLibContext* ctx) {
    AvInterruptState& st = ctx->interrupts;
    st.handleCounter = kAvFirstHandle;
    st.availableIds[0] = st.availableIds[1] = 0;
    st.enabledMask[0] = st.enabledMask[1] = 0;
    for (uint32_t i = 0; i < kAvSourceCount; ++i) {
        AvSourceRecord& src = st.sources[i];
        for (AvDpcSlot& slot : src.slots) slot = AvDpcSlot{};
        src.references = 0;
        src.sourceId = kAvSourceTable[i].sourceId;
        // Only sources with a hardware bit are announced. The whole id is merged in, so the group
        // 1 word also carries the group's own bit 29.
        if (kAvSourceTable[i].mask) st.availableIds[src.sourceId >> 29] |= src.sourceId;
        for (uint32_t l = 0; l < kAvClientLists; ++l) {
            KeInitializeSpinLock(&src.locks[l]);
            InitList(src.lists[l]);
        }
    }
    KeInitializeSpinLock(&st.globalLock);
    // Sources are served in table order. The interrupt routine and both DPCs walk this array
    // instead of the table, so it must hold valid indexes.
    for (uint32_t i = 0; i < kAvSourceCount; ++i) st.order[i] = static_cast<uint8_t>(i);
    for (uint32_t bank = 0; bank < 2; ++bank) {
        st.slotDpc[bank] = AvBankDpc{ctx, bank, 0};
        st.listDpc[bank] = AvBankDpc{ctx, bank, 0};
    }
    AvWriteRegister(ctx, kStatusRegister[0], kStartAcknowledge);
    st.started = 1;
    return kAvStarted;
}

// The short form: one callback in a source's slots, called from SlotDpc. Many refusals return
// success and put the reason in the request's status, so a caller has to look at both.
uint32_t AVLibRequestInterrupt(AVLibContext* ctx, AVLibInterruptRequest* q) {
    if (ctx == nullptr) return kStatusNoContext;
    if (q == nullptr) return kStatusInvalidParameter;
    if (IrqOff(ctx) || !ctx->interrupts.started) {
        q->status = kIrqSwitchedOff;
        return kStatusSuccess;
    }
    if (q->operation < kIrqRegister || q->operation > kIrqReadGroup1) {
        q->status = kIrqBadRequest;
        return kStatusInvalidParameter;
    }
    if (q->operation == kIrqReadGroup0 || q->operation == kIrqReadGroup1) {
        // The two read operations return a mask of available ids in the sourceId field and so
        // overwrite what the caller had there.
        q->sourceId = ctx->interrupts.availableIds[q->operation - kIrqReadGroup0];
        q->status = kIrqDone;
        return kStatusSuccess;
    }
    const int index = AvSourceIndex(q->sourceId);
    if (index < 0) {
        q->status = kIrqBadSource;
        return kStatusSuccess;
    }
    SlotChange c{ctx, q, static_cast<uint32_t>(index), false, false};
    if (q->operation == kIrqRegister) {
        // A source without a mask bit could never be switched on or found pending.
        if (kAvSourceTable[index].mask == 0) {
            q->status = kIrqNoHardwareBit;
            return kStatusSuccess;
        }
        if (q->callback == nullptr || (q->kind & 3) == 0) {
            q->status = kIrqMissingCallback;
            return kStatusSuccess;
        }
        AvLockedRequest r{ctx, &c, &AddSlot, 1, nullptr, 0, 1};
        AVLibRunLocked(&r);
        // Called after AVLibRunLocked has returned, because it takes the global lock again for
        // itself.
        if (c.created) ChangeReference(ctx, c.index, true);
        return kStatusSuccess;
    }
    // What remains after the range check, the reads and the registration is the unregistration. It
    // goes by source and handle; the callback is not looked at.
    AvLockedRequest r{ctx, &c, &RemoveSlot, 1, nullptr, 0, 1};
    AVLibRunLocked(&r);
    if (!c.found) {
        q->status = kIrqBadRequest;
        return kStatusInvalidHandle;
    }
    q->handle = 0;
    q->status = kIrqDone;
    ChangeReference(ctx, c.index, false);
    return kStatusSuccess;
}

// The registration form, also reached through the private interface. It differs from
// AVLibRequestInterrupt in using the client lists, where a client may run in the interrupt routine
// itself and chooses a level.
uint32_t AVLibRegisterInterrupt(AVLibContext* ctx, void* registration) {
    auto* r = static_cast<AVLibInterruptRegistration*>(registration);
    if (ctx == nullptr || r == nullptr) return kStatusNoContext;
    if (IrqOff(ctx) || !ctx->interrupts.started) {
        r->status = kIrqSwitchedOff;
        return kStatusSuccess;
    }
    if (r->operation < kIrqRegister || r->operation > kIrqReadGroup1) {
        r->status = kIrqBadRequest;
        return kStatusInvalidParameter;
    }
    if (r->operation == kIrqReadGroup0 || r->operation == kIrqReadGroup1) {
        r->sourceId = ctx->interrupts.availableIds[r->operation - kIrqReadGroup0];
        r->status = kIrqDone;
        return kStatusSuccess;
    }
    int index = -1;
    if (uint32_t bad = ValidateRegistration(ctx, r, &index); bad != kIrqDone) {
        r->status = bad;
        return kStatusSuccess;
    }
    const uint32_t source = r->sourceId;
    const uint32_t result = r->operation == kIrqRegister ? RegisterClient(ctx, r, static_cast<uint32_t>(index))
                                                   : UnregisterClient(ctx, r, static_cast<uint32_t>(index));
    r->sourceId = source;
    return result;
}

// Reads and acknowledges both banks first, then runs lists 0-2 directly and leaves lists 3-5 and
// the slots to the DPCs.
BOOLEAN AVLibServiceInterrupt(AVLibContext* ctx) {
    if (ctx == nullptr || !ctx->started || !ctx->interrupts.started) return FALSE;
    AvInterruptState& st = ctx->interrupts;
    uint32_t pending[2] = {0, 0};
    for (uint32_t bank = 0; bank < 2; ++bank) {
        // A bank with nothing enabled is not read at all.
        const uint32_t enabled = st.enabledMask[bank];
        if (enabled == 0) continue;
        const uint32_t status = AvReadRegister(ctx, kStatusRegister[bank]);
        // All ones is what a read returns when the chip does not answer, but a status could in
        // theory look the same. A second register with all ones settles it, and the bank is then
        // skipped without writing to it.
        if (status == kAllOnes && AvReadRegister(ctx, kProbeRegister) == kAllOnes) {
            AVLibTrace("Reg Read not ready!");
            continue;
        }
        pending[bank] = status & enabled;
        // Acknowledged before the clients run, so an event arriving during their calls sets its
        // bit anew. Pending bits that are not enabled are not written back.
        if (pending[bank]) AvWriteRegister(ctx, kStatusRegister[bank], pending[bank]);
    }
    // FALSE tells the system that this interrupt was not the library's, which matters on a shared
    // line.
    if ((pending[0] | pending[1]) == 0) return FALSE;
    for (uint32_t bank = 0; bank < 2; ++bank) {
        if (pending[bank] == 0) continue;
        for (uint8_t index : st.order) {
            const AvSourceRow& row = kAvSourceTable[index];
            if (row.bank != bank || !(row.mask & pending[bank])) continue;
            for (uint32_t list = 0; list < 3; ++list) RunList(st.sources[index], st.sources[index].lists[list]);
        }
        QueueBankDpcs(ctx, bank, pending[bank]);
    }
    return TRUE;
}

// Switches the hardware enables off or back on without touching references or enabledMask. Turning
// everything off and on again therefore restores exactly the sources that have users.
void AVLibMaskInterrupts(AVLibContext* ctx, uint32_t allOff) {
    if (ctx == nullptr || !ctx->interrupts.started) return;
    for (uint32_t bank = 0; bank < 2; ++bank) {
        if (allOff) {
            AvWriteRegister(ctx, kEnableRegister[bank], 0);
        } else {
            const uint32_t current = AvReadRegister(ctx, kEnableRegister[bank]);
            // Goes through WriteEnable so that events which became pending while the source was
            // off are acknowledged, not delivered late.
            WriteEnable(ctx, bank, current, ctx->interrupts.enabledMask[bank]);
        }
    }
}

namespace {
struct Replay {
    AVLibContext* ctx;
};
BOOLEAN ReplaySlots(void* argument) {
    AVLibContext* ctx = static_cast<Replay*>(argument)->ctx;
    // Calls every slot of these sources without looking at a status register, so clients must cope
    // with a call that no interrupt caused.
    for (uint32_t source : kDmaSources) CallSlots(ctx->interrupts.sources[AvSourceIndex(source)]);
    return TRUE;
}
}  // namespace

void AVLibReplayDmaSources(AVLibContext* ctx) {
    if (ctx == nullptr || !ctx->interrupts.started) return;
    Replay replay{ctx};
    ReplaySlots(&replay);  // as the slot DPC: no lock around the clients
}

// The one place that takes the library's interrupt locks. It returns 0 when the request is
// incomplete or the IRQL does not fit, and the routine has then not run.
uint32_t AVLibRunLocked(const AvLockedRequest* q) {
    if (q == nullptr || q->ctx == nullptr || q->routine == nullptr) return 0;
    // The global lock also serves requests without a source. The modulo keeps the lock index in
    // range.
    KSPIN_LOCK* lock = q->useGlobalLock || q->source == nullptr ? &q->ctx->interrupts.globalLock
                                                                 : &q->source->locks[q->list % kAvClientLists];
    const KIRQL irql = KeGetCurrentIrql();
    KIRQL old = PASSIVE_LEVEL;
    // Each level needs its own acquire call and the matching release below. At passive level the
    // old IRQL is saved and restored; at dispatch level it is already right. Other levels are
    // refused, which includes the interrupt routine's.
    if (irql == PASSIVE_LEVEL) KeAcquireSpinLock(lock, &old);
    else if (irql == DISPATCH_LEVEL) KeAcquireSpinLockAtDpcLevel(lock);
    else return 0;
    uint32_t result = 1;
    // The spin lock alone does not hold off the interrupt routine, so changes to data it reads ask
    // for this as well. The result is then the routine's own return value; without it the result
    // is 1.
    if (q->synchronise)
        result = VideoPortSynchronizeExecution(q->ctx->hwDeviceExtension, kMediumPriority, q->routine, q->argument);
    else
        q->routine(q->argument);
    if (irql == PASSIVE_LEVEL) KeReleaseSpinLock(lock, old);
    else KeReleaseSpinLockFromDpcLevel(lock);
    return result;
}
