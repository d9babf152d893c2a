// The display-list commands: opening and storing a list, reserving,
// deleting and testing names, the list base, calling lists, the error record
// compile routines append, and the call cache that turns a frame's list
// lookups into compares in the following frames.
#include <cmath>
#include <cstring>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/display_lists.h"
#include "opengl/dispatch/dlist/list_internal.h"
#include "opengl/dispatch/dlist/list_store.h"
#include "opengl/dispatch/dlist/optimizer.h"
#include "opengl/dispatch/dlist/record_writer.h"
#include "opengl/dispatch/dlist/records.h"
#include "opengl/dispatch/dlist/replay_table.h"
#include "opengl/shell/glcontext.h"

namespace {

// The low half of a short header is the opcode and the high half the payload bytes after it:
// 0x000800D2 is opcode 0xD2 with 8 bytes, the code and the flags.
constexpr uint32_t kHeaderCallList = 0x00040000u;
constexpr uint32_t kHeaderListBase = 0x00040002u;
// A long header: the payload size is in the second word, because an array of names can outgrow 16
// bits.
constexpr uint32_t kHeaderCallLists = 0x80000001u;
constexpr uint32_t kHeaderError = 0x000400D2u;
constexpr uint32_t kHeaderFlaggedError = 0x000800D2u;
constexpr uint32_t kChainLimit = 8;
constexpr uint32_t kCacheStep = 128;
// The most name bytes a compiled glCallLists stores: its byte count must stay
// a positive 32-bit value with the record around it.
constexpr uint64_t kMaxCallListsBytes = 0x7FFFFFF0u;

// Fetches a command from the context's immediate table. F must be the exact signature of the
// slot's command, as the cast checks nothing.
template <typename F>
F Imm(GLContext* c, uint32_t slot) {
    return reinterpret_cast<F>(c->immediateTable.cells[slot]);
}

// One past the last name, in 64 bits: a range that holds name 0xFFFFFFFF ends at 0x100000000,
// which would wrap to 0 in 32 bits.
uint64_t RangeEnd(const UsedNameRange* r) { return uint64_t{r->first} + r->count; }

// Sets the forward link alone; the caller hooks the range in behind its predecessor, or gets null
// when the allocation fails.
UsedNameRange* NewRange(GLContext* c, uint32_t first, uint32_t count, UsedNameRange* next) {
    auto* r = static_cast<UsedNameRange*>(c->ws.allocZeroed(sizeof(UsedNameRange)));
    if (!r) return nullptr;
    r->first = first;
    r->count = count;
    r->next = next;
    return r;
}

// Marks `name` used, merging it into a touching range.
void MarkUsed(GLContext* c, ListNamespace* ns, uint32_t name) {
    // The ranges are kept in ascending order, and neighbours always have a gap between them. The
    // early exits of the lookups and the merges below rely on it.
    UsedNameRange* r = ns->ranges;
    // The name lies before the first range without touching it, so it becomes a new head.
    if (!r || uint64_t{name} + 1 < r->first) {
        if (UsedNameRange* fresh = NewRange(c, name, 1, r)) ns->ranges = fresh;
        return;
    }
    while (r->next && name > RangeEnd(r) && uint64_t{name} + 1 >= r->next->first) r = r->next;
    if (name >= r->first && name < RangeEnd(r)) return;
    // The name sits right below the range, which grows downward; its end does not move.
    if (uint64_t{name} + 1 == r->first) {
        r->first -= 1;
        r->count += 1;
    } else if (name == RangeEnd(r)) {
        r->count += 1;
        // The grown range may now touch its successor. With 1..3 and 5..6 used, marking 4 makes
        // the first range end at 5, so it takes over the other's 2 names and becomes 1..6.
        if (UsedNameRange* next = r->next; next && next->first == RangeEnd(r)) {
            r->count += next->count;
            r->next = next->next;
            c->ws.free(next);
        }
    } else if (UsedNameRange* fresh = NewRange(c, name, 1, r->next)) {
        // The name touches neither neighbour and gets a range of its own between them.
        r->next = fresh;
    }
}

// Takes the list of `name` out of its chain; null when there is none.
DisplayList* Unlink(ListNamespace* ns, uint32_t name) {
    // Table heads are pointers while the links between lists are 32-bit heap words, so removing
    // the first list of a chain needs a different store. A null link marks that case.
    uint32_t* link = nullptr;
    DisplayList** head = &ns->table[name & ns->mask];
    for (DisplayList* list = *head; list; list = dlAt<DisplayList>(list->next)) {
        if (list->name == name) {
            if (link) *link = list->next;
            else *head = dlAt<DisplayList>(list->next);
            return list;
        }
        link = &list->next;
    }
    return nullptr;
}

// Grows the hash table fourfold; on failure the old table stays.
void GrowTable(GLContext* c, ListNamespace* ns) {
    // Keeps the mask one below a power of two, so it still works as a bit mask: 15 becomes 63, for
    // 64 chains.
    const uint32_t mask = ns->mask * 4 + 3;
    auto* table = static_cast<DisplayList**>(c->ws.allocZeroed((size_t{mask} + 1) * sizeof(DisplayList*)));
    if (!table) return;
    for (uint32_t chain = 0; chain <= ns->mask; ++chain) {
        for (DisplayList* list = ns->table[chain]; list;) {
            // Read before the list is moved, because its link is overwritten with the new chain's
            // head.
            DisplayList* next = dlAt<DisplayList>(list->next);
            DisplayList*& head = table[list->name & mask];
            list->next = dlWordOf(head);
            head = list;
            list = next;
        }
    }
    c->ws.free(ns->table);
    ns->table = table;
    ns->mask = mask;
}

// Pushes the list to the front of its chain. A list of the same name must have been unlinked
// first, or it would stay in the table hidden behind the new one.
void Insert(GLContext* c, ListNamespace* ns, DisplayList* list) {
    DisplayList*& head = ns->table[list->name & ns->mask];
    list->next = dlWordOf(head);
    head = list;
    uint32_t length = 0;
    for (DisplayList* l = head; l; l = dlAt<DisplayList>(l->next)) ++length;
    // Growth is set off by one chain passing the limit, not by the total number of lists. It can
    // free the old table, so `head` must not be used after this call.
    if (length > kChainLimit) GrowTable(c, ns);
}

// Frees the storage of the records but not the DisplayList itself, which can stay in the table as
// an empty list.
void FreeBlocks(GLContext* c, DisplayList* list) {
    for (uint32_t b = list->first; b;) {
        ListBlock* block = dlAt<ListBlock>(b);
        // The link is read before its block goes back to the heap.
        b = block->next;
        dlHeapFree(c->listNamespace->heap, block);
    }
    list->first = list->current = 0;
}

void DeleteName(GLContext* c, ListNamespace* ns, uint32_t name) {
    // The call cache holds list pointers, so it is dropped before a list can be freed. The next
    // clear starts counting again.
    c->listCallCache.state = kListCacheOff;
    if (DisplayList* list = Unlink(ns, name)) dlFreeList(c, list);
}

// Deletes every list named lo .. hi - 1: by name for a narrow range, by a
// walk of the table when the range is wider than the table.
void DeleteNames(GLContext* c, ListNamespace* ns, uint32_t lo, uint64_t hi) {
    if (hi - lo <= uint64_t{ns->mask} + 1) {
        // The counter is 64 bits wide so that the loop ends when hi is 0x100000000.
        for (uint64_t name = lo; name < hi; ++name) DeleteName(c, ns, static_cast<uint32_t>(name));
        return;
    }
    c->listCallCache.state = kListCacheOff;
    for (uint32_t chain = 0; chain <= ns->mask; ++chain) {
        uint32_t* link = nullptr;
        for (DisplayList* list = ns->table[chain]; list;) {
            DisplayList* next = dlAt<DisplayList>(list->next);
            if (list->name >= lo && list->name < hi) {
                if (link) *link = list->next;
                else ns->table[chain] = next;
                dlFreeList(c, list);
            } else {
                // The link moves on past kept lists alone. After a deletion it still points at the
                // last survivor, so a run of deleted lists is unhooked correctly.
                link = &list->next;
            }
            list = next;
        }
    }
}

// The name of element `k` of a glCallLists array over `base`.
uint32_t NameAt(GLenum type, const uint8_t* p, uint32_t k, uint32_t base) {
    switch (type) {
        // Sign-extended and then added modulo 2^32, so a negative element counts down from the
        // base: base 10 with byte 0xFF gives 9.
        case GL_BYTE: return base + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[k])));
        case GL_UNSIGNED_BYTE: return base + p[k];
        case GL_SHORT: {
            int16_t v;
            // Copied bytewise because the caller's array need not be aligned for its element type.
            std::memcpy(&v, p + 2 * k, 2);
            return base + static_cast<uint32_t>(static_cast<int32_t>(v));
        }
        case GL_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p + 2 * k, 2);
            return base + v;
        }
        case GL_INT:
        case GL_UNSIGNED_INT: {
            uint32_t v;
            std::memcpy(&v, p + 4 * k, 4);
            return base + v;
        }
        case GL_FLOAT: {
            float v;
            std::memcpy(&v, p + 4 * k, 4);
            // The base is rounded to float before the addition and the sum is truncated toward
            // zero: base 100 with 2.7 gives 102.
            const long double sum =
                static_cast<long double>(static_cast<float>(base)) + static_cast<long double>(v);
            // Beyond the 64-bit integers (and NaN) the name is 0, as the
            // hardware conversion's out-of-range answer truncates to.
            if (!(sum > -9.2e18L && sum < 9.2e18L)) return 0;
            return static_cast<uint32_t>(static_cast<int64_t>(sum));
        }
        // The multi-byte forms are read with the highest byte first, whatever the host's order:
        // bytes 1, 2 give 258.
        case GL_2_BYTES: return base + (uint32_t{p[2 * k]} << 8 | p[2 * k + 1]);
        case GL_3_BYTES:
            return base + (uint32_t{p[3 * k]} << 16 | uint32_t{p[3 * k + 1]} << 8 | p[3 * k + 2]);
        case GL_4_BYTES:
            return base + (uint32_t{p[4 * k]} << 24 | uint32_t{p[4 * k + 1]} << 16 | uint32_t{p[4 * k + 2]} << 8 |
                           p[4 * k + 3]);
        default: return 0;
    }
}

void RunLists(GLContext* c, GLsizei n, GLenum type, const void* lists) {
    ListNamespace* ns = c->listNamespace;
    // Without a name space there are no lists to run, but a bad type still raises its error.
    if (!ns) {
        if (!dlCallListsElementSize(type)) gcSetError(GL_INVALID_ENUM);
        return;
    }
    // A call from outside starts a new nesting count. The read lock then covers the whole
    // sequence, so no list can be replaced or deleted between two of its elements.
    c->listDepth = 0;
    dlReadLock(ns);
    dlCallListsBody(c, n, type, lists);
    dlReadUnlock(ns);
}

}  // namespace

// Bytes per element, or 0 for an unknown type, which callers use as their type check. The ten
// enums are consecutive from GL_BYTE, so GL_3_BYTES is index 8 and gives 3.
uint32_t dlCallListsElementSize(GLenum type) {
    static constexpr uint8_t kSizes[10] = {1, 1, 2, 2, 4, 4, 4, 2, 3, 4};
    return type >= GL_BYTE && type <= GL_4_BYTES ? kSizes[type - GL_BYTE] : 0;
}

// ---------------------------------------------------------------- compile

void dlNewList(GLuint list, GLenum mode) {
    GLContext* c = gcCurrentContext();
    // The order of these checks decides which error is raised when several apply; none of them
    // changes any state.
    if (c->beginState == kBeginInside || c->compilingList) return gcSetError(GL_INVALID_OPERATION);
    if (list == 0) return gcSetError(GL_INVALID_VALUE);
    if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) return gcSetError(GL_INVALID_ENUM);
    ListNamespace* ns = c->listNamespace;
    // The name space could not be made with the context: nothing can be stored.
    if (!ns) return gcSetError(GL_OUT_OF_MEMORY);
    c->listMode = mode;
    auto* dl = static_cast<DisplayList*>(dlHeapAlloc(ns->heap, sizeof(DisplayList)));
    if (!dl) return;
    auto* block = static_cast<ListBlock*>(dlHeapAlloc(ns->heap, kListBlockHead + kListBlockPayload));
    if (!block) {
        // Nothing refers to the new list yet, so giving it back restores the state before the
        // call.
        dlHeapFree(ns->heap, dl);
        return;
    }
    block->next = 0;
    block->used = 0;
    block->capacity = kListBlockPayload;
    *dl = DisplayList{0, dlWordOf(block), dlWordOf(block), list, 0, 0};
    c->compilingList = dl;
    // Records are written from the start of the still empty first block.
    c->listCursor = reinterpret_cast<uint32_t*>(dlBlockPayload(block));
    // From here on the application's commands reach the compile routines. It comes last, when the
    // list and the cursor they write through are set.
    gcInstallDispatch(c, &c->compileTable);
}

// The new list enters the table here, not in dlNewList. Until then a call of the same name still
// runs the old list, even from the list being compiled.
void dlEndListOf(GLContext* c) {
    DisplayList* list = c->compilingList;
    ListNamespace* ns = c->listNamespace;
    // Exclusive, because other contexts sharing the name space may be walking the chains and
    // blocks changed below.
    dlWriteLock(ns);
    // The old list goes before the new one is inserted, so a name has at most one list in the
    // table.
    if (DisplayList* old = Unlink(ns, list->name)) dlFreeList(c, old);
    // The cache may hold the freed list, or a null result for a name that now has a list.
    c->listCallCache.state = kListCacheOff;
    MarkUsed(c, ns, list->name);
    Insert(c, ns, list);
    dlOptimizeList(c, list);
    // An empty list gives back its blocks but stays in the table with its name in use.
    // dlExecuteList checks total before it touches a block.
    if (list->total == 0) FreeBlocks(c, list);
    dlWriteUnlock(ns);
    c->compilingList = nullptr;
    c->listCursor = nullptr;
    // Commands go to the backend's table again instead of being recorded.
    gcInstallDispatch(c, c->backendDispatch);
}

void dlEndList() {
    GLContext* c = gcCurrentContext();
    if (c->beginState == kBeginInside || !c->compilingList) return gcSetError(GL_INVALID_OPERATION);
    dlEndListOf(c);
}

void dlRecordError(GLenum code) {
    GLContext* c = gcCurrentContext();
    // If no record can be reserved the error is not stored, but it is still raised below when the
    // list also executes.
    if (uint32_t* r = dlReserveRecord(c, 8)) {
        r[0] = kHeaderError;
        r[1] = code;
    }
    // In GL_COMPILE_AND_EXECUTE the command runs now too: it raises the
    // error it recorded.
    if (dlExecutesToo(c)) dlRaiseRecordedError(c, code, 0);
}

namespace {

void RecordFlaggedError(GLenum code, uint32_t flags) {
    GLContext* c = gcCurrentContext();
    // 12 bytes with the header leave a payload of 8, the size by which dlReplayError knows that a
    // flags word is present.
    if (uint32_t* r = dlReserveRecord(c, 12)) {
        r[0] = kHeaderFlaggedError;
        r[1] = code;
        r[2] = flags;
    }
    if (dlExecutesToo(c)) dlRaiseRecordedError(c, code, flags);
}

}  // namespace

// Carries no error of its own. Outside glBegin its replay does nothing; inside, it raises
// GL_INVALID_OPERATION and makes the executor skip up to and including the next kDlEnd record.
void dlRecordDrawGuard() { RecordFlaggedError(GL_NO_ERROR, kDlErrorDrawGuard); }

// Stores the name, not the contents, so the replay runs whatever list has that name at that time.
void dlCallList(GLuint list) {
    GLContext* c = gcCurrentContext();
    if (uint32_t* r = dlReserveRecord(c, 8)) {
        r[0] = kHeaderCallList;
        r[1] = list;
    }
    // Runs whether or not a record could be reserved.
    if (c->listMode == GL_COMPILE_AND_EXECUTE) Imm<void (*)(GLuint)>(c, kSlot_CallList)(list);
}

// Recorded without touching the context's base, unless the list also executes. Names in a compiled
// glCallLists are stored without the base, which is added at replay.
void dlListBase(GLuint base) {
    GLContext* c = gcCurrentContext();
    if (uint32_t* r = dlReserveRecord(c, 8)) {
        r[0] = kHeaderListBase;
        r[1] = base;
    }
    if (c->listMode == GL_COMPILE_AND_EXECUTE) Imm<void (*)(GLuint)>(c, kSlot_ListBase)(base);
}

// The names are copied into the record now, so the application may change or free its array
// afterwards. Bad arguments are recorded as errors and so are raised at replay.
void dlCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
    GLContext* c = gcCurrentContext();
    if (n < 0) return dlRecordError(GL_INVALID_VALUE);
    const uint32_t size = dlCallListsElementSize(type);
    if (!size) return dlRecordError(GL_INVALID_ENUM);
    // In 64 bits: a count whose names pass the record's reach is refused like
    // a negative one, instead of wrapping to a small record.
    const uint64_t named = uint64_t(uint32_t(n)) * size;
    // Rounded up to whole words so the next record stays aligned: five byte names take 8 bytes.
    const uint64_t bytes = (named + 3) & ~uint64_t{3};
    if (bytes > kMaxCallListsBytes) return dlRecordError(GL_INVALID_VALUE);
    if (uint32_t* r = dlReserveRecord(c, static_cast<uint32_t>(bytes) + 16)) {
        r[0] = kHeaderCallLists;
        // Counts what follows the two header words: the count, the type and the padded names. Five
        // byte names give 8 + 8 = 16, in a record of 24 bytes.
        r[1] = static_cast<uint32_t>(bytes) + 8;
        r[2] = static_cast<uint32_t>(n);
        r[3] = type;
        auto* names = reinterpret_cast<uint8_t*>(r + 4);
        // A null array stores names 0, so the replay reads defined words.
        if (lists) std::memcpy(names, lists, named);
        else std::memset(names, 0, named);
        // Clears the padding after the names, 3 bytes in the case of five byte names.
        std::memset(names + named, 0, bytes - named);
    }
    if (c->listMode == GL_COMPILE_AND_EXECUTE)
        Imm<void (*)(GLsizei, GLenum, const GLvoid*)>(c, kSlot_CallLists)(n, type, lists);
}

// ---------------------------------------------------------------- names

GLuint dlGenLists(GLsizei range) {
    GLContext* c = gcCurrentContext();
    if (c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return 0;
    }
    if (range < 0) {
        gcSetError(GL_INVALID_VALUE);
        return 0;
    }
    ListNamespace* ns = c->listNamespace;
    if (range == 0 || !ns) return 0;
    GLuint result = 0;
    dlWriteLock(ns);
    // The first block handed out starts at 1. Name 0 is never returned as a block, since 0 is the
    // answer for failure.
    if (!ns->ranges) {
        if ((ns->ranges = NewRange(c, 1, static_cast<uint32_t>(range), nullptr))) result = 1;
    } else {
        // First fit: a block is placed right behind an existing range, in the first gap wide
        // enough. Names below the first range are not considered.
        for (UsedNameRange* r = ns->ranges; r; r = r->next) {
            const uint64_t end = RangeEnd(r);
            // Names run to 0xFFFFFFFF; a block that would pass it is refused
            // (and so is every one after it).
            if (end + static_cast<uint64_t>(range) > 0x100000000ull) break;
            UsedNameRange* next = r->next;
            if (!next || end + range < next->first) {
                r->count += static_cast<uint32_t>(range);
                result = static_cast<GLuint>(end);
                break;
            }
            // The block fills the gap exactly, so both ranges become one. With 1..3 and 10..12
            // used, a request for 6 returns 4 and leaves a single range of 3 + 6 + 3 = 12 names.
            if (end + range == next->first) {
                r->count += static_cast<uint32_t>(range) + next->count;
                r->next = next->next;
                c->ws.free(next);
                result = static_cast<GLuint>(end);
                break;
            }
        }
    }
    dlWriteUnlock(ns);
    return result;
}

void dlDeleteLists(GLuint list, GLsizei range) {
    GLContext* c = gcCurrentContext();
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    if (range < 0) return gcSetError(GL_INVALID_VALUE);
    ListNamespace* ns = c->listNamespace;
    if (range == 0 || !ns) return;
    dlWriteLock(ns);
    // 64 bits, so a range running past the last name is not wrapped round to the low ones.
    const uint64_t end = uint64_t{list} + static_cast<uint64_t>(range);
    // Points at the pointer that leads to the current range, so the head and later ranges are
    // removed the same way.
    UsedNameRange** link = &ns->ranges;
    while (UsedNameRange* r = *link) {
        const uint64_t rend = RangeEnd(r);
        // The ranges ascend, so no later one can overlap either.
        if (end <= r->first) break;
        if (list >= rend) {
            link = &r->next;
            continue;
        }
        // The part of this range to delete. For 1..10 and a request for 3 names from 4, lo is 4
        // and hi is 7; the range shrinks to 1..3 and a tail 7..10 is made.
        const uint32_t lo = list > r->first ? list : r->first;
        const uint64_t hi = end < rend ? end : rend;
        DeleteNames(c, ns, lo, hi);
        if (lo > r->first) {
            r->count = lo - r->first;
            if (hi < rend) {
                if (UsedNameRange* tail = NewRange(c, static_cast<uint32_t>(hi), static_cast<uint32_t>(rend - hi), r->next))
                    r->next = tail;
            }
            link = &r->next;
        } else if (hi < rend) {
            // The front is cut off, so the range keeps its place in the order and starts later.
            r->first = static_cast<uint32_t>(hi);
            r->count = static_cast<uint32_t>(rend - hi);
            link = &r->next;
        } else {
            *link = r->next;
            // The range is gone entirely. The link is not advanced, because it already leads to
            // the successor.
            c->ws.free(r);
        }
    }
    dlWriteUnlock(ns);
}

// Answers from the used ranges, not the table, so a name reserved by dlGenLists counts as a list
// before anything is stored under it.
GLboolean dlIsList(GLuint list) {
    GLContext* c = gcCurrentContext();
    if (c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return GL_FALSE;
    }
    ListNamespace* ns = c->listNamespace;
    if (!ns) return GL_FALSE;
    // Read under the lock: a sharing context may be merging or freeing ranges.
    GLboolean answer = GL_FALSE;
    dlReadLock(ns);
    for (const UsedNameRange* r = ns->ranges; r; r = r->next) {
        // In ascending ranges, a name below this one lies in a gap.
        if (list < r->first) break;
        if (list < RangeEnd(r)) {
            answer = GL_TRUE;
            break;
        }
    }
    dlReadUnlock(ns);
    return answer;
}

// ---------------------------------------------------------------- execute

void dlExecListBase(GLuint base) {
    GLContext* c = gcCurrentContext();
    if (gcRefuseInsideBegin(c)) return;
    c->listBase = base;
}

void dlExecCallList(GLuint list) {
    GLContext* c = gcCurrentContext();
    ListNamespace* ns = c->listNamespace;
    if (!ns) return;
    // There is no check for glBegin here: a list may be called inside a primitive. The depth
    // restarts because this is an outermost call.
    c->listDepth = 0;
    dlReadLock(ns);
    dlExecuteList(c, list);
    dlReadUnlock(ns);
}

void dlExecCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
    if (n < 0) return gcSetError(GL_INVALID_VALUE);
    if (n == 0) return;
    RunLists(gcCurrentContext(), n, type, lists);
}

// Shared by the immediate command and the replay of a recorded one. The caller holds the read lock
// and has already dealt with a count of zero or less.
void dlCallListsBody(GLContext* context, GLsizei n, GLenum type, const void* lists) {
    if (!dlCallListsElementSize(type)) return gcSetError(GL_INVALID_ENUM);
    // Read once, so a list in the sequence that sets another base does not change the names of the
    // elements after it.
    const uint32_t base = context->listBase;
    // A null array names base + 0 each time, as a compiled one stores.
    static constexpr uint8_t kZeros[4] = {};
    const auto* p = static_cast<const uint8_t*>(lists);
    for (uint32_t k = 0; k < static_cast<uint32_t>(n); ++k)
        dlExecuteList(context, p ? NameAt(type, p, k, base) : NameAt(type, kZeros, 0, base));
}

// ---------------------------------------------------------------- call cache

namespace {

// True while the cache may replay: the name space is the context's alone and
// no context joined it since recording began. Another context's thread
// changes both counts; this thread only reads them.
bool CacheStillValid(const ListCallCache& k, ListNamespace* ns) {
    // The count of joins catches a context that joined and left again: refs would be back at 1,
    // yet that context may have changed lists meanwhile.
    return ns && std::atomic_ref<uint32_t>(ns->refs).load(std::memory_order_acquire) == 1 &&
           ns->joins.load(std::memory_order_acquire) == k.joinsSeen;
}

}  // namespace

// Moves the cache one step per clear: off, counting, capturing, replaying. One interval measures
// how many lookups occur, the next stores their results, and later ones compare against them.
void dlAdvanceCallCacheAtClear(GLContext* context) {
    ListCallCache& k = context->listCallCache;
    ListNamespace* ns = context->listNamespace;
    // A share since recording began counts as a reset: counting starts again.
    if (k.state >= kListCacheCapturing && !CacheStillValid(k, ns)) k.state = kListCacheOff;
    switch (k.state) {
        case kListCacheOff:
            k.count = 0;
            k.state = kListCacheCounting;
            break;
        case kListCacheCounting: {
            // With no lookups yet, or while the name space is shared, the cache just goes on
            // counting.
            if (k.count == 0 || !ns || std::atomic_ref<uint32_t>(ns->refs).load(std::memory_order_acquire) != 1) break;
            if (k.count != k.capacity) {
                // Rounded up to a multiple of 128: 300 lookups get 384 entries, and exactly 128
                // stay 128.
                const uint32_t capacity = (k.count + kCacheStep - 1) / kCacheStep * kCacheStep;
                context->ws.free(k.entries);
                // One entry more than the capacity, so the closing entry with name 0 fits even
                // when the count fills the array.
                k.entries = static_cast<ListCallPair*>(context->ws.allocZeroed((size_t{capacity} + 1) * sizeof(ListCallPair)));
                k.capacity = k.entries ? capacity : 0;
                if (!k.entries) {
                    // Without an array the cache stays off until the next frames.
                    k.state = kListCacheOff;
                    break;
                }
            }
            k.entries[k.count].name = 0;
            k.cursor = k.entries;
            // Noted as the capture begins; a later join makes the number differ and invalidates
            // what was recorded.
            k.joinsSeen = ns->joins.load(std::memory_order_acquire);
            k.state = kListCacheCapturing;
            break;
        }
        case kListCacheCapturing:
            k.cursor = k.entries;
            k.state = kListCacheReplaying;
            break;
        default:
            // Already replaying: the comparison starts again from the first recorded lookup.
            k.cursor = k.entries;
            break;
    }
}

DisplayList* dlLookupList(GLContext* context, uint32_t name) {
    ListCallCache& k = context->listCallCache;
    ListNamespace* ns = context->listNamespace;
    // Checked at each lookup as well as at the clear, since another context can join in between
    // and then free lists the entries point to.
    if (k.state >= kListCacheCapturing && !CacheStillValid(k, ns)) k.state = kListCacheOff;
    switch (k.state) {
        case kListCacheOff: return dlFindList(ns, name);
        case kListCacheCounting: k.count += 1; return dlFindList(ns, name);
        case kListCacheCapturing: {
            DisplayList* list = dlFindList(ns, name);
            // Lookups beyond the counted number are not stored. A null result is kept too; it
            // stays right because storing a new list turns the cache off.
            if (static_cast<uint32_t>(k.cursor - k.entries) < k.count) *k.cursor++ = ListCallPair{name, list};
            return list;
        }
        default: {
            const bool inside = static_cast<uint32_t>(k.cursor - k.entries) < k.count;
            // A hit costs one compare, with no hashing or chain walk. It needs the same names in
            // the same order as in the recorded interval.
            if (inside && k.cursor->name == name) return (k.cursor++)->list;
            DisplayList* list = dlFindList(ns, name);
            // A different name is looked up and replaces the entry, keeping the rest in step. With
            // 5, 6, 7 recorded and 5, 9, 7 called, 9 takes the place of 6 and 7 still hits.
            if (inside) *k.cursor++ = ListCallPair{name, list};
            else k.state = kListCacheOff;
            return list;
        }
    }
}

// ---------------------------------------------------------------- tables

void dlFillListDispatch(DispatchTable& table) {
    table.cells[kSlot_NewList] = dispCell(&dlNewList);
    table.cells[kSlot_EndList] = dispCell(&dlEndList);
    table.cells[kSlot_CallList] = dispCell(&dlExecCallList);
    table.cells[kSlot_CallLists] = dispCell(&dlExecCallLists);
    table.cells[kSlot_DeleteLists] = dispCell(&dlDeleteLists);
    table.cells[kSlot_GenLists] = dispCell(&dlGenLists);
    table.cells[kSlot_ListBase] = dispCell(&dlExecListBase);
    table.cells[kSlot_IsList] = dispCell(&dlIsList);
}

// Replaces the three list commands that are recorded into a list; the cells of the other list
// commands are left as the table has them.
void dlFillListCompileDispatch(DispatchTable& table) {
    table.cells[kSlot_CallList] = dispCell(&dlCallList);
    table.cells[kSlot_CallLists] = dispCell(&dlCallLists);
    table.cells[kSlot_ListBase] = dispCell(&dlListBase);
}
