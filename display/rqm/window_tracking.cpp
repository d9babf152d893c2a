// Window clip tracking. A record per tracked window hangs on the memory
// state's list; the engine calls back on each region change, and the lists
// that submissions read change only with the hardware lock taken.
#include "display/rqm/window_tracking.h"

#include <algorithm>
#include <cstring>

#include "display/rqm/client_api.h"
#include "display/rqm/display_surface.h"
#include "display/rqm/heap.h"
#include "display/rqm/hwlock.h"
#include "display/rqm/rqm_os.h"
#include "display/rqm/submit.h"

namespace rqm {
namespace {

// These flags choose which events the engine reports to RqmWndObjCallback. Client region changes
// rebuild the two clip lists that RqmBuildClipLists keeps on the record, and sprite notices set or
// clear kWindowSprites. Surface changes matter to the client overlay: the callback forwards them
// for a window object that has no record yet.
constexpr uint32_t kTrackFlags = WO_RGN_CLIENT_DELTA | WO_RGN_CLIENT | WO_RGN_SURFACE_DELTA | WO_RGN_SURFACE |
                                 WO_SPRITE_NOTIFY;
constexpr uint32_t kAttachOverlay = kQsWindowOverlay;
// Window object creation can fail with this value as well as with null, so MakeRecord tests for
// both before it uses the pointer.
WNDOBJ* const kRefusedWnd = reinterpret_cast<WNDOBJ*>(intptr_t(-1));

// Returns a reference to the list head inside the memory state, so callers can relink through it,
// as Forget does when the first record goes.
RqmWindowRecord*& Tracked(RqmAdapter* a) {
    return *reinterpret_cast<RqmWindowRecord**>(&MemState(a)->windows);
}
RqmWindowRecord*& Deleted(RqmAdapter* a) {
    return *reinterpret_cast<RqmWindowRecord**>(&MemState(a)->deletedWindows);
}

// The lock that submissions take before they read a window's lists.
void TakeLock(RqmAdapter* a) {
    // With no device, or with queue 0 not running, nothing is taken and the caller goes on with
    // its change.
    RqmDevice* d = RqmQsDevice(a);
    if (d && RqmQsQueueRunning(d->queues[0])) RqmQsAcquireLock(d->queues[0]);
}

RqmClipNode* NewNode() { return static_cast<RqmClipNode*>(RqmQsAllocRecord(sizeof(RqmClipNode))); }

// Accepts null. The link is read before the node is released, because the node's memory must not
// be touched afterwards.
void FreeChain(RqmClipNode* n) {
    while (n) {
        RqmClipNode* next = n->next;
        RqmQsFreeRecord(n);
        n = next;
    }
}

// The head node stays because a record owns one head per list for its whole tracked life, and
// RqmBuildClipLists refuses to work without both.
void FreeAllButFirst(RqmClipNode* first) {
    if (!first) return;
    FreeChain(first->next);
    first->next = nullptr;
}

// Right and bottom edges are exclusive, so rectangles that merely touch do not intersect: spans 0
// to 10 and 10 to 20 give left 10, right 10 and the answer false. The result is written even then,
// so a caller must check the answer before using it.
bool Intersect(const RqmClipRect& a, const RqmClipRect& b, RqmClipRect* out) {
    RqmClipRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom)};
    *out = r;
    return r.left < r.right && r.top < r.bottom;
}

RqmClipRect FromRectl(const RECTL& r) { return {r.left, r.top, r.right, r.bottom}; }

// Releases the records that Forget parked. RqmTrackWindow calls this before it purges anything, so
// a record retired during that same call survives until the next one.
void FreeDeleted(RqmAdapter* a) {
    while (RqmWindowRecord* w = Deleted(a)) {
        Deleted(a) = w->next;
        RqmQsFreeRecord(w);
    }
}

// Ends the owner's driver object without its callback.
void DropOwnerObject(RqmWindowRecord* w) {
    if (w->ownerObject && RqmOs().deleteDriverObj) RqmOs().deleteDriverObj(w->ownerObject);
    w->ownerObject = 0;
}

// Called with the record when the tracking process ends. The record stays on the list; the flag
// lets RqmTrackWindow hand the window to another process. Clearing ownerObject keeps
// DropOwnerObject from deleting an object that is already ending.
BOOL OwnerEnded(void* record) {
    static_cast<RqmWindowRecord*>(record)->flags |= kWindowOwnerEnded;
    static_cast<RqmWindowRecord*>(record)->ownerObject = 0;
    return TRUE;
}

// Touches nothing in the record itself. Unlinking happens in Forget, when the engine answers the
// deletion with WOC_DELETE.
void DeleteWndObj(RqmWindowRecord* w) {
    if (w->wndobj && RqmOs().deleteWnd) RqmOs().deleteWnd(w->wndobj);
}

// WOC_DELETE: the record leaves the tracked list and every context; it is
// freed at the next tracking call, after the engine is done with it.
void Forget(RqmWindowRecord* w) {
    RqmAdapter* a = w->adapter;
    for (RqmWindowRecord** p = &Tracked(a); *p; p = &(*p)->next) {
        if (*p == w) {
            *p = w->next;
            break;
        }
    }
    if (RqmServer* s = RqmQsServer(RqmQsDevice(a))) {
        for (RqmContext* c = s->contexts; c; c = c->next) {
            // Contexts keep a bare pointer to the record, so each one that names it must be
            // cleared before the record can be freed.
            if (c->window != w) continue;
            c->window = nullptr;
            // The next submission looks the handle up again and learns that
            // the window must be tracked anew.
            if (c->windowHandle) c->state |= kCtxWindowPending;
        }
    }
    // Without this, OwnerEnded could later be called with a record that has been freed.
    DropOwnerObject(w);
    w->wndobj = nullptr;
    w->window = 0;
    w->next = nullptr;
    w->flags &= ~kWindowValid;
    FreeChain(w->visible);
    FreeChain(w->subtractive);
    w->visible = w->subtractive = nullptr;
    w->next = Deleted(a);
    Deleted(a) = w;
}

// The first list from the window object's client region, clipped to `area`.
void BuildVisible(RqmWindowRecord* w, const RqmClipRect& area) {
    // The caller has set the head's count to 0 and freed the nodes behind it, so the paths that
    // store nothing leave an empty list.
    RqmClipNode* node = w->visible;
    const CLIPOBJ& co = w->wndobj->coClient;
    if (co.iDComplexity == DC_TRIVIAL) {
        node->rects[0] = area;
        node->count = 1;
        return;
    }
    if (co.iDComplexity == DC_RECT) {
        RqmClipRect r;
        // For an empty intersection the rectangle stored below is meaningless, and the count of 0
        // keeps readers away from it.
        node->count = Intersect(area, FromRectl(co.rclBounds), &r) ? 1 : 0;
        node->rects[0] = r;
        return;
    }
    if (!RqmOs().wndEnumStart || !RqmOs().wndEnum) return;
    RqmOs().wndEnumStart(w->wndobj, CT_RECTANGLES, CD_ANY, 0);
    struct {
        uint32_t count;
        RECTL rects[kClipNodeRects];
    } batch;
    // The buffer is one count and 24 rectangles, 4 + 24 * 16 = 388 bytes. It matches a node's
    // capacity, so one batch fits one node: 30 rectangles arrive as 24 and then 6.
    static_assert(sizeof(batch) == 388);
    for (bool more = true; more;) {
        batch.count = 0;
        more = RqmOs().wndEnum(w->wndobj, sizeof(batch), &batch.count) != FALSE;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < std::min<uint32_t>(batch.count, kClipNodeRects); ++i) {
            RqmClipRect r;
            // Rectangles outside the area are dropped and the rest packed together, so a node in
            // the middle of the list may hold fewer than 24, or none.
            if (Intersect(area, FromRectl(batch.rects[i]), &r)) node->rects[kept++] = r;
        }
        node->count = kept;
        if (!more) break;
        RqmClipNode* next = NewNode();
        if (!next) break;
        node->next = next;
        node = next;
    }
}

// Builds the subtractive list: groups of one band rectangle and G gaps
// (zero rectangles fill unused gaps), each group a whole number of slots.
class SubtractiveBuilder {
public:
    // Starts in the head node the record already owns and discards its old contents. The area must
    // stay the same for the whole build, since every band and gap is measured against its edges.
    SubtractiveBuilder(RqmClipNode* first, const RqmClipRect& area, uint32_t gaps)
        : node_(first), area_(area), maxGaps_(gaps) {
        node_->count = 0;
    }

    // Expects rectangles band by band downwards, and left to right within a band. Take an area of
    // 0,0,100,100 with two gaps allowed: 0,0,100,50 opens a group without gaps, then 0,50,60,100
    // adds the gap 60,50,100,100 and stretches the group to bottom 100. Closing writes the group,
    // that gap and one zero rectangle.
    void add(const RqmClipRect& r) {
        if (!open_) return start(r);
        if (r.top == bandTop_ && r.bottom == group_.bottom) {
            // A further rectangle of the band: the open right gap stops at it.
            const bool rightGap = r.right != area_.right;
            if (rightGap && count_ == maxGaps_) {
                close();
                return start(r);
            }
            // With an area 100 wide, a first rectangle from 0 to 30 leaves a gap from 30 to 100. A
            // second one from 50 to 100 trims that gap to 30 to 50 and adds none.
            if (count_) gaps_[count_ - 1].right = r.left;
            if (rightGap) gaps_[count_++] = {r.right, r.top, area_.right, r.bottom};
            return;
        }
        // A new band needs up to three gaps: the full-width strip between the bands if they do not
        // touch, then the parts left and right of the rectangle.
        RqmClipRect need[3];
        uint32_t n = 0;
        if (r.top != group_.bottom) need[n++] = {area_.left, group_.bottom, area_.right, r.top};
        if (r.left != area_.left) need[n++] = {area_.left, r.top, r.left, r.bottom};
        if (r.right != area_.right) need[n++] = {r.right, r.top, area_.right, r.bottom};
        // The gaps are gathered first and stored only if all fit. Otherwise the group closes as it
        // was and the rectangle opens a new one, so no band is half described.
        if (count_ + n > maxGaps_) {
            close();
            return start(r);
        }
        for (uint32_t i = 0; i < n; ++i) gaps_[count_++] = need[i];
        group_.bottom = r.bottom;
        bandTop_ = r.top;
    }

    void finish() {
        // The last group is still held in members at this point and would be missing from the list
        // without this.
        if (open_) close();
    }

private:
    void start(const RqmClipRect& r) {
        // A group's slots never straddle two nodes.
        if (node_->count + 1 + maxGaps_ > kClipNodeRects) {
            RqmClipNode* next = NewNode();
            if (!next) {
                failed_ = true;
                return;
            }
            node_->next = next;
            node_ = next;
        }
        open_ = !failed_;
        // The group spans the full width of the area whatever the rectangle's width; the gaps
        // beside it cut out the rest.
        group_ = {area_.left, r.top, area_.right, r.bottom};
        bandTop_ = r.top;
        count_ = 0;
        if (r.left != area_.left) gaps_[count_++] = {area_.left, r.top, r.left, r.bottom};
        if (r.right != area_.right) gaps_[count_++] = {r.right, r.top, area_.right, r.bottom};
    }

    void close() {
        node_->rects[node_->count++] = group_;
        // Unused gaps are written as zero rectangles, so each group takes 1 + maxGaps_ slots and a
        // reader can step through the list at a fixed stride.
        for (uint32_t i = 0; i < maxGaps_; ++i) node_->rects[node_->count++] = i < count_ ? gaps_[i] : RqmClipRect{};
        open_ = false;
    }

    RqmClipNode* node_;
    RqmClipRect area_;
    uint32_t maxGaps_;
    RqmClipRect group_{};
    int32_t bandTop_ = 0;
    RqmClipRect gaps_[kClipNodeRects]{};
    uint32_t count_ = 0;
    bool open_ = false;
    bool failed_ = false;
};

void BuildSubtractive(RqmWindowRecord* w, const RqmClipRect& area) {
    RqmDevice* d = RqmQsDevice(w->adapter);
    // A missing device or a zero parameter gives groups of three: one band and two gaps.
    const uint32_t perGroup = d && d->params[kClipPerSubtractive] ? d->params[kClipPerSubtractive] : 3;
    // The cap keeps a whole group within one node: a setting of 30 yields 23 gaps, which with the
    // band make 24 slots.
    const uint32_t gaps = std::min(perGroup - 1, kClipNodeRects - 1);
    SubtractiveBuilder b(w->subtractive, area, gaps);
    for (const RqmClipNode* n = w->visible; n; n = n->next)
        for (uint32_t i = 0; i < n->count; ++i) b.add(n->rects[i]);
    b.finish();
}

void ChoosePreferred(RqmWindowRecord* w, bool subtractiveBuilt) {
    // The comparison counts slots, zero rectangles included. Ten visible rectangles against three
    // groups of three, 9 slots, choose the subtractive list; at nine against nine the visible list
    // wins. The flag is needed because an unbuilt subtractive list counts 0 and would otherwise
    // look shorter.
    const bool second = subtractiveBuilt && RqmClipListCount(w->subtractive) < RqmClipListCount(w->visible);
    w->visible->preferred = second ? 0 : 1;
    w->subtractive->preferred = second ? 1 : 0;
}

RqmWindowRecord* MakeRecord(RqmAdapter* a, void* client, uint32_t window, uint32_t process) {
    RqmMemClient* mc = RqmQsClientOf(a, client);
    if (!mc || !RqmOs().createWnd) return nullptr;
    auto* w = static_cast<RqmWindowRecord*>(RqmQsAllocRecord(sizeof(RqmWindowRecord)));
    if (!w) return nullptr;
    w->visible = NewNode();
    w->subtractive = NewNode();
    // The window object is requested only once both list heads exist, so a failed allocation
    // leaves nothing in the engine to undo.
    WNDOBJ* wo = w->visible && w->subtractive ? RqmOs().createWnd(mc->pdev, window, RqmWndObjCallback, kTrackFlags)
                                              : nullptr;
    if (!wo || wo == kRefusedWnd) {
        FreeChain(w->visible);
        FreeChain(w->subtractive);
        RqmQsFreeRecord(w);
        return nullptr;
    }
    w->wndobj = wo;
    w->flags = kWindowValid | kWindowRefreshBounds;
    w->adapter = a;
    w->window = window;
    w->owner = process;
    w->key = mc->key;
    w->visible->preferred = 1;
    // The callback finds its record through this pointer. Until it is set, the callback treats the
    // window object as one without a record.
    if (RqmOs().setConsumer) RqmOs().setConsumer(wo, w);
    RqmWindowRecord** tail = &Tracked(a);
    while (*tail) tail = &(*tail)->next;
    *tail = w;
    w->bounds = {0, 0, static_cast<int32_t>(mc->primaryDesc[2]), static_cast<int32_t>(mc->primaryDesc[3])};
    w->flags &= ~kWindowRefreshBounds;
    // The owner's end is what lets another process take the window over.
    RqmCreateDriverObj(&w->ownerObject, OwnerEnded, mc, w);
    return w;
}

// A display surface shows through the key painted where the window is
// visible: a changed region gets the key again in each of its rectangles.
void RepaintKey(const RqmWindowRecord* w) {
    // A record whose display went to another client no longer names it.
    if (!(w->flags & kWindowValid)) return;
    // Rectangles are handed over a node at a time, so this fixed array is enough for a list of any
    // length.
    RqmKeyRect rects[kClipNodeRects];
    for (const RqmClipNode* n = w->visible; n; n = n->next) {
        const uint32_t count = std::min(n->count, kClipNodeRects);
        for (uint32_t i = 0; i < count; ++i) {
            const RqmClipRect& r = n->rects[i];
            // The key rectangles are unsigned, so a negative coordinate is raised to 0 first; -5
            // would otherwise turn into a huge value.
            rects[i] = {uint32_t(std::max(r.left, 0)), uint32_t(std::max(r.top, 0)), uint32_t(std::max(r.right, 0)),
                        uint32_t(std::max(r.bottom, 0))};
        }
        if (count) RqmRepaintColourKey(w->adapter, w->key, rects, count);
    }
}

RqmContext* CallerContext(RqmAdapter* a, void* client, uint32_t handle) {
    RqmDevice* d = RqmQsDevice(a);
    // The lookup takes the calling process along with the handle, so the handle alone does not
    // select a context.
    return d ? RqmQsFindContext(d, handle, RqmQsCallerProcess(a, client)) : nullptr;
}

}  // namespace

uint32_t RqmClipListCount(const RqmClipNode* list) {
    uint32_t n = 0;
    for (; list; list = list->next) n += list->count;
    return n;
}

RqmWindowRecord* RqmFindWindow(RqmAdapter* adapter, uint32_t window, bool purge) {
    if (!adapter || !window) return nullptr;
    RqmWindowRecord* found = nullptr;
    for (RqmWindowRecord* w = Tracked(adapter); w;) {
        // Forget reuses the link for the deleted list, so reading it after a purge would continue
        // the walk there.
        RqmWindowRecord* next = w->next;  // a purge may unlink it
        if (w->window == window) {
            if (w->flags & kWindowValid) {
                // The first valid match wins, but the walk goes on so that a purge reaches every
                // stale record of the handle.
                if (!found) found = w;
            } else if (purge) {
                DeleteWndObj(w);
            }
        }
        w = next;
    }
    return found;
}

RqmWindowRecord* RqmTrackWindow(RqmAdapter* adapter, void* client, uint32_t window) {
    if (!adapter || !window) return nullptr;
    // Comes first so that no pointer obtained below can refer to a record freed here.
    FreeDeleted(adapter);
    const uint32_t process = RqmQsCallerProcess(adapter, client);
    RqmWindowRecord* w = RqmFindWindow(adapter, window, true);
    // Repeated calls from the tracking process are harmless and return the existing record.
    if (w && w->owner == process) return w;
    if (w) {
        // A window another process still tracks stays with it: replacing the
        // record would pull the window from under that process's contexts.
        if (!(w->flags & kWindowOwnerEnded)) return nullptr;
        DeleteWndObj(w);
        // A window object the engine would not delete leaves the record; its
        // lists must not be shared with a second record.
        if (RqmFindWindow(adapter, window, false) == w) return nullptr;
    }
    return MakeRecord(adapter, client, window, process);
}

uint32_t RqmWndObjSetup(RqmAdapter* adapter, void* client, uint32_t window) {
    return RqmTrackWindow(adapter, client, window) ? 1 : 0;
}

void RqmBuildClipLists(RqmWindowRecord* w) {
    if (!w || !w->wndobj || !w->visible || !w->subtractive) return;
    // The memory manager's update of an overlay window's surface (flag 0x10) is not built yet.
    w->visible->count = 0;
    // The surface size is read again only while the window object names its surface; until then
    // the flag stays set and the old bounds serve.
    if ((w->flags & kWindowRefreshBounds) && w->wndobj->psoOwner) {
        w->bounds = {0, 0, w->wndobj->psoOwner->sizlBitmap[0], w->wndobj->psoOwner->sizlBitmap[1]};
        w->flags &= ~kWindowRefreshBounds;
    }
    RqmClipRect area;
    // Everything outside either the surface or the client rectangle is cut here, so both lists lie
    // within this area.
    if (!Intersect(w->bounds, FromRectl(w->wndobj->rclClient), &area)) return;
    FreeAllButFirst(w->visible);
    FreeAllButFirst(w->subtractive);
    // Must run before BuildSubtractive, which takes its rectangles from the visible list.
    BuildVisible(w, area);
    const bool complex = w->wndobj->coClient.iDComplexity == DC_COMPLEX;
    if (complex) BuildSubtractive(w, area);
    else w->subtractive->count = 0;
    ChoosePreferred(w, complex);
}

// Region changes of a window that shows the client overlay go to it too.
void ToOverlay(const RqmWindowRecord* w, WNDOBJ* wndobj, uint32_t change) {
    if ((w->flags & kWindowOverlay) && RqmOs().overlayWndObjChange)
        RqmOs().overlayWndObjChange(wndobj, change, w->window);
}

void RqmWndObjCallback(WNDOBJ* wndobj, uint32_t change) {
    auto* w = wndobj ? static_cast<RqmWindowRecord*>(wndobj->pvConsumer) : nullptr;
    if (!w) {
        // Without a record only the client overlay listens, to surface changes.
        if (wndobj && (change == WOC_RGN_SURFACE || change == WOC_RGN_SURFACE_DELTA) && RqmOs().overlayWndObjChange)
            RqmOs().overlayWndObjChange(wndobj, change, 0);
        return;
    }
    switch (change) {
        case WOC_DELETE:
            // The overlay is told first because ToOverlay passes on the window handle, which
            // Forget clears.
            ToOverlay(w, wndobj, change);
            Forget(w);
            break;
        case WOC_RGN_CLIENT:
            TakeLock(w->adapter);
            // The rebuild must precede RepaintKey, which paints the rectangles of the new visible
            // list.
            RqmBuildClipLists(w);
            RepaintKey(w);
            ToOverlay(w, wndobj, change);
            if (RqmOs().updateSwapClip) RqmOs().updateSwapClip(wndobj, w->window);
            break;
        case WOC_RGN_CLIENT_DELTA:
            RqmBuildClipLists(w);
            ToOverlay(w, wndobj, change);
            break;
        case WOC_SPRITE_OVERLAP:
            TakeLock(w->adapter);
            w->flags |= kWindowSprites;
            break;
        case WOC_SPRITE_NO_OVERLAP: w->flags &= ~kWindowSprites; break;
        default: break;
    }
}

uint32_t RqmQsAttachWindow(RqmAdapter* adapter, void* client, QsWindowRecord* r) {
    if (!r || r->size != sizeof(QsWindowRecord) || !r->context || !r->window) return kQsBadRecord;
    RqmContext* ctx = CallerContext(adapter, client, r->context);
    if (!ctx || ctx->window || ctx->process == kKernelProcess) return kQsInvalid;
    // The handle is stored before the lookup, so a context whose window is not tracked yet keeps
    // it, marked pending, for a later attempt.
    ctx->windowHandle = r->window;
    RqmWindowRecord* w = RqmFindWindow(adapter, r->window, false);
    if (!w) {
        ctx->state |= kCtxWindowPending;
        return kQsInvalid;
    }
    TakeLock(adapter);
    ctx->window = w;
    ctx->state &= ~kCtxWindowPending;
    if (r->flags & kAttachOverlay) w->flags |= kWindowOverlay;
    if (w->owner != RqmQsCallerProcess(adapter, client)) return kQsInvalid;
    ctx->state |= kCtxWindowAttached;
    if (r->flags & kQsAttachAlways) ctx->state |= kCtxWindowUsed;
    return kQsOk;
}

uint32_t RqmQsDetachWindow(RqmAdapter* adapter, void* client, uint32_t context) {
    if (!client) return kQsBadRecord;
    if (!context) return kQsNoContext;
    RqmContext* ctx = CallerContext(adapter, client, context);
    // A context holding only a handle, left by an attach that found no record, can be detached
    // too.
    if (!ctx || (!ctx->window && !ctx->windowHandle)) return kQsInvalid;
    TakeLock(adapter);
    ctx->state &= ~(kCtxWindowAttached | kCtxWindowPending);
    ctx->windowHandle = 0;
    ctx->window = nullptr;
    return kQsOk;
}

// Clears the flag and leaves the records linked with their window objects. The next RqmTrackWindow
// for such a window purges the stale record through RqmFindWindow and makes a new one.
void RqmInvalidateWindows(RqmAdapter* adapter, uint32_t key) {
    RqmMemState* state = adapter ? MemState(adapter) : nullptr;
    if (!state) return;
    for (RqmWindowRecord* w = Tracked(adapter); w; w = w->next)
        if (w->key == key) w->flags &= ~kWindowValid;
}

void RqmQsMarkWindowsChanged(RqmAdapter* adapter) {
    RqmServer* s = RqmQsServer(RqmQsDevice(adapter));
    if (!s) return;
    TakeLock(adapter);
    // Contexts without a window are marked as well.
    for (RqmContext* c = s->contexts; c; c = c->next) c->state |= kCtxWindowChanged;
}

}  // namespace rqm
