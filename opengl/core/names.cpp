// Object name spaces: a 2-3 tree keyed by each subtree's largest name, whose
// leaves are runs of names. Runs that touch are merged so that thousands of
// generated names stay a handful of leaves, and object arrays exist only
// around bound names.
#include "opengl/core/names.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "opengl/core/errors.h"
#include "opengl/core/object_buffer.h"
#include "opengl/core/occlusion_query.h"
#include "opengl/shell/glcontext.h"
#include "opengl/textures/textures.h"

namespace {

constexpr uint32_t kMaxMergedArray = 1024;  // slots; keeps sparse binding from building huge arrays
constexpr uint32_t kBindWindow = 16;

// Returns the value after the addition: fetch_add yields the old count, so delta is added again.
// Callers compare that result with zero to learn whether they dropped the last reference.
int32_t AtomicAdd(int32_t& word, int32_t delta) {
    return std::atomic_ref<int32_t>(word).fetch_add(delta) + delta;
}

// Records that a deletion releases. While the space is shared they are
// released only after its lock is dropped, because freeObject may take other
// locks (a texture's release procedure) or re-enter the space.
class FreeSink {
public:
    // With defer false, Add releases a record at once and the buffers stay empty. With defer true,
    // records wait for Flush, the first 32 inline and later ones in a heap array of 64 slots that
    // doubles when full.
    FreeSink(GLContext* context, const NameTypeDesc* type, bool defer)
        : context_(context), type_(type), defer_(defer) {}
    FreeSink(const FreeSink&) = delete;
    FreeSink& operator=(const FreeSink&) = delete;
    // Frees just the buffer, not records still queued in it, so Flush has to run first;
    // SpaceGuard's destructor does that.
    ~FreeSink() {
        if (heap_) context_->ws.free(heap_);
    }

    void Add(NamedObject* record) {
        if (!defer_) return Release(record);
        if (count_ < kInline) {
            inline_[count_++] = record;
            return;
        }
        // Index into the heap part: with 32 inline slots, the record that arrives when count_ is
        // 32 goes to heap_[0], and the one at 96 needs the first doubling.
        uint32_t k = count_ - kInline;
        if (k == heapCapacity_ && !Grow()) return Release(record);  // last resort under the lock
        heap_[k] = record;
        ++count_;
    }

    void Flush() {
        for (uint32_t i = 0; i < count_; ++i)
            Release(i < kInline ? inline_[i] : heap_[i - kInline]);
        count_ = 0;
    }

private:
    static constexpr uint32_t kInline = 32;

    void Release(NamedObject* record) {
        if (type_->freeObject) type_->freeObject(context_, record);
    }
    bool Grow() {
        // A null context is possible because the walks over lost objects build a guard without
        // testing theirs. Reporting failure here makes Add release the record immediately.
        if (!context_ || !context_->ws.realloc) return false;
        uint32_t capacity = heapCapacity_ ? heapCapacity_ * 2 : 64;
        void* block = context_->ws.realloc(heap_, capacity * sizeof(NamedObject*));
        if (!block) return false;
        heap_ = static_cast<NamedObject**>(block);
        heapCapacity_ = capacity;
        return true;
    }

    GLContext* context_;
    const NameTypeDesc* type_;
    bool defer_;
    NamedObject* inline_[kInline] = {};
    NamedObject** heap_ = nullptr;
    uint32_t heapCapacity_ = 0;
    uint32_t count_ = 0;
};

// A count of one means the caller is the sole holder, so no other context can reach the tree and
// locking is skipped.
bool IsShared(NameSpace* space) {
    return std::atomic_ref<int32_t>(space->refCount).load() > 1;
}

// Takes the space's lock while it is shared (always the last lock taken)
// and releases freed records once the lock is dropped.
class SpaceGuard {
public:
    // The sharing test is made once and kept in locked_, so the destructor unlocks exactly when
    // the constructor locked, even if the reference count changes in between. sink_ is initialised
    // from locked_, so locked_ must stay declared before it.
    SpaceGuard(GLContext* context, NameSpace* space)
        : space_(space), locked_(IsShared(space)), sink_(context, space->typeDesc, locked_) {
        if (locked_) space_->lock.lock();
    }
    // Unlocking has to precede Flush: a freeObject that re-enters the space would otherwise wait
    // on a lock its own thread holds.
    ~SpaceGuard() {
        if (locked_) space_->lock.unlock();
        sink_.Flush();
    }
    FreeSink& sink() { return sink_; }

private:
    NameSpace* space_;
    bool locked_;
    FreeSink sink_;
};

// ---- tree helpers (no allocation, no errors) ----

NameBranch* AsBranch(NameNode* node) { return static_cast<NameBranch*>(node); }
// An unchecked cast, like AsBranch. The caller must already know the kind of node, from isLeaf or
// from having descended exactly depth levels. Null passes through as null.
NameLeaf* AsLeaf(NameNode* node) { return static_cast<NameLeaf*>(node); }

// Follows the last child at each level down to a leaf, whose lastName is the maximum because
// children are kept in ascending order. It reads no stored keys, so it is right even while maxName
// values are stale.
uint32_t NodeMax(const NameNode* node) {
    while (!node->isLeaf) {
        auto* b = static_cast<const NameBranch*>(node);
        node = b->child[2] ? b->child[2] : b->child[1] ? b->child[1] : b->child[0];
    }
    return static_cast<const NameLeaf*>(node)->lastName;
}

// Relies on children being packed from slot 0 with no holes; AddChild and RemoveChild keep them
// so.
int ChildCount(const NameBranch* b) { return b->child[2] ? 3 : b->child[1] ? 2 : b->child[0] ? 1 : 0; }

int ChildIndex(const NameBranch* parent, const NameNode* child) {
    for (int i = 0; i < 3; ++i)
        if (parent->child[i] == child) return i;
    return -1;
}

// Only the first two maxima are stored. A third child's maximum is not needed to choose a path,
// and it has to be read with NodeMax.
void RefreshKeys(NameBranch* b) {
    b->maxName[0] = b->child[0] ? NodeMax(b->child[0]) : 0;
    b->maxName[1] = b->child[1] ? NodeMax(b->child[1]) : 0;
}

// Carries a node's new largest name up to the first ancestor that stores it
// for a child that is not its last.
void PropagateMax(NameNode* node) {
    uint32_t value = NodeMax(node);
    while (NameBranch* p = node->parent) {
        int i = ChildIndex(p, node);
        if (i == 0) {
            p->maxName[0] = value;
            if (p->child[1]) return;
        } else if (i == 1) {
            p->maxName[1] = value;
            if (p->child[2]) return;
        }
        node = p;
    }
}

// The caller passes a and c in ascending order. b's own parent link is left alone, which lets
// Split reuse a branch in its place in the tree.
void SetChildren(NameBranch* b, NameNode* a, NameNode* c) {
    b->child[0] = a;
    b->child[1] = c;
    b->child[2] = nullptr;
    a->parent = b;
    c->parent = b;
    RefreshKeys(b);
}

// Inserts node into a branch of one or two children at its place by largest name.
void AddChild(NameBranch* b, NameNode* node) {
    // Example: children with maxima 10 and 30 receive 20. The 30 moves to slot 2, 20 takes slot 1
    // and the keys become 10 and 20. The branch's maximum is still 30, so ancestors need no
    // update; they do only when the node lands last.
    uint32_t m = NodeMax(node);
    int n = ChildCount(b);
    int pos = n;
    while (pos > 0 && NodeMax(b->child[pos - 1]) > m) --pos;
    for (int j = n; j > pos; --j) b->child[j] = b->child[j - 1];
    b->child[pos] = node;
    node->parent = b;
    RefreshKeys(b);
    if (pos == n) PropagateMax(b);
}

// node must be a child of b, since the index is not checked. Losing the third child lowers b's
// maximum, so that is carried up. Losing the second of two leaves a one-child branch, and the keys
// above it are put right when TreeRemove moves the survivor into a sibling.
void RemoveChild(NameBranch* b, NameNode* node) {
    int i = ChildIndex(b, node);
    for (int j = i; j < 2; ++j) b->child[j] = b->child[j + 1];
    b->child[2] = nullptr;
    RefreshKeys(b);
    if (i == 2) PropagateMax(b);
}

NameLeaf* LeftmostLeaf(NameNode* node) {
    while (node && !node->isLeaf) node = AsBranch(node)->child[0];
    return AsLeaf(node);
}

// Unlike NodeMax, this assumes every branch has at least two children, so it must not run in the
// middle of a TreeRemove.
NameLeaf* RightmostLeaf(NameNode* node) {
    while (!node->isLeaf) {
        NameBranch* b = AsBranch(node);
        node = b->child[2] ? b->child[2] : b->child[1];
    }
    return AsLeaf(node);
}

// Leaves are not linked to each other. The walk climbs until some ancestor has a sibling to the
// right, then drops to that subtree's leftmost leaf; reaching a null parent means the run was the
// last.
NameLeaf* NextLeaf(const NameLeaf* leaf) {
    const NameNode* node = leaf;
    while (NameBranch* p = node->parent) {
        int i = ChildIndex(p, node);
        if (i < 2 && p->child[i + 1]) return LeftmostLeaf(p->child[i + 1]);
        node = p;
    }
    return nullptr;
}

NameLeaf* PrevLeaf(const NameLeaf* leaf) {
    const NameNode* node = leaf;
    while (NameBranch* p = node->parent) {
        int i = ChildIndex(p, node);
        if (i > 0) return RightmostLeaf(p->child[i - 1]);
        node = p;
    }
    return nullptr;
}

// The first leaf whose run ends at or after name, or null past the last.
NameLeaf* Descend(const NameSpace* space, uint32_t name) {
    NameNode* node = space->root;
    for (int32_t level = 0; node && level < space->depth; ++level) {
        NameBranch* b = AsBranch(node);
        // The number of keys below name is the child index: with keys 10 and 20, name 15 gives 1
        // and name 25 gives 2. With two children, index 2 is null and ends the loop. A third
        // child's maximum is not compared, so a name beyond every run can still return the last
        // leaf; callers therefore check the leaf's bounds.
        node = b->child[(b->maxName[0] < name) + (b->maxName[1] < name)];
    }
    return AsLeaf(node);
}

bool Covers(const NameLeaf* leaf, uint32_t name) {
    return leaf && leaf->firstName <= name && name <= leaf->lastName;
}

// Computed in 64 bits because a run from 0 to UINT32_MAX holds 2^32 names, which would wrap to
// zero in 32.
uint64_t RunLength(const NameLeaf* leaf) { return uint64_t(leaf->lastName) - leaf->firstName + 1; }

// Overwrites whatever count the record had. gcNamesLockObject and gcNamesUnlockObject then move
// the count up and down from this base of one.
void SetBound(NamedObject* record) { std::atomic_ref<int32_t>(record->refCount).store(1); }

// ---- operations on one space, with its context's allocator ----

class SpaceOps {
public:
    SpaceOps(GLContext* context, NameSpace* space, FreeSink& sink)
        : ws_(context->ws), space_(space), sink_(sink) {}

    bool Insert(uint32_t name, NamedObject* record);
    uint32_t AllocRange(uint32_t count);
    void DeleteRange(uint32_t first, uint32_t last);

private:
    bool TopUp();
    NameLeaf* NewLeaf(uint32_t first, uint32_t last);
    NameBranch* NewBranch();
    void FreeLeaf(NameLeaf* leaf);
    NamedObject** NewArray(uint64_t slots) {
        return static_cast<NamedObject**>(ws_.allocZeroed(slots * sizeof(NamedObject*)));
    }
    void Shrink(NameLeaf* leaf);
    void TreeInsert(NameLeaf* leaf);
    void TreeRemove(NameLeaf* leaf);
    NameBranch* Split(NameBranch* b, NameNode* node);
    void NewRoot(NameNode* a, NameNode* c);
    void Merge(NameLeaf* leaf);
    bool MergeNext(NameLeaf* leaf);
    bool MergePrev(NameLeaf* leaf);
    bool BindInReservedRun(NameLeaf* leaf, uint32_t name, NamedObject* record);

    const WindowSystemProcs& ws_;
    NameSpace* space_;
    FreeSink& sink_;
};

// Fills the pools before a change; a failure records GL_OUT_OF_MEMORY with
// the tree untouched. Two leaf insertions can each split every level.
bool SpaceOps::TopUp() {
    // One insertion can split depth branches and add a root. At depth 3 that is 4 branches, and a
    // second insertion at depth 4 could take 5 more, so 9 are covered by the 10 this formula gives
    // before clamping.
    uint32_t target = std::clamp<uint32_t>(2 * uint32_t(space_->depth) + 4, kNameBranchPoolFull, kNameBranchPoolMax);
    while (space_->freeBranchCount < target) {
        void* node = ws_.allocZeroed(sizeof(NameBranch));
        if (!node) {
            gcSetError(GL_OUT_OF_MEMORY);
            return false;
        }
        space_->branchPool[space_->freeBranchCount++] = static_cast<NameBranch*>(node);
    }
    while (space_->freeLeafCount < kNameLeafPoolFull) {
        void* node = ws_.allocZeroed(sizeof(NameLeaf));
        if (!node) {
            gcSetError(GL_OUT_OF_MEMORY);
            return false;
        }
        space_->leafPool[space_->freeLeafCount++] = static_cast<NameLeaf*>(node);
    }
    return true;
}

// A change allocates afresh and falls back on the pool, so it never fails
// once begun.
NameLeaf* SpaceOps::NewLeaf(uint32_t first, uint32_t last) {
    // The allocator is tried first so that the pool stays full for later failures. Callers that
    // use the result unchecked depend on an earlier TopUp in the same operation.
    void* block = ws_.allocZeroed(sizeof(NameLeaf));
    if (!block && space_->freeLeafCount) block = space_->leafPool[--space_->freeLeafCount];
    if (!block) return nullptr;
    auto* leaf = new (block) NameLeaf{};
    leaf->isLeaf = true;
    leaf->firstName = first;
    leaf->lastName = last;
    // Each leaf carries the type, so a walk or a teardown can reach its procedures without the
    // space.
    leaf->typeDesc = space_->typeDesc;
    return leaf;
}

NameBranch* SpaceOps::NewBranch() {
    void* block = ws_.allocZeroed(sizeof(NameBranch));
    if (!block && space_->freeBranchCount) block = space_->branchPool[--space_->freeBranchCount];
    return block ? new (block) NameBranch{} : nullptr;
}

// Records in the array are not released. Callers must have moved them to another leaf or handed
// them to the sink beforehand.
void SpaceOps::FreeLeaf(NameLeaf* leaf) {
    if (leaf->objects) ws_.free(leaf->objects);
    ws_.free(leaf);
}

// After a run narrowed: fit the array to it; a failed realloc keeps the old one.
void SpaceOps::Shrink(NameLeaf* leaf) {
    // The run's bounds must already be the new ones, since the size comes from them. realloc keeps
    // the front of the array, so surviving slots have to be moved to the start first.
    if (!leaf->objects) return;
    void* block = ws_.realloc(leaf->objects, RunLength(leaf) * sizeof(NamedObject*));
    if (block) leaf->objects = static_cast<NamedObject**>(block);
}

void SpaceOps::NewRoot(NameNode* a, NameNode* c) {
    NameBranch* root = NewBranch();
    if (NodeMax(a) > NodeMax(c)) std::swap(a, c);
    SetChildren(root, a, c);
    root->parent = nullptr;
    space_->root = root;
    // The one place where the tree grows taller. All leaves sink by one level together, which
    // keeps them at equal depth, as Descend's level count requires.
    ++space_->depth;
}

// A full branch and one more node become two branches of two; returns the
// upper one, not yet in the tree.
NameBranch* SpaceOps::Split(NameBranch* b, NameNode* node) {
    NameNode* four[4] = {b->child[0], b->child[1], b->child[2], node};
    // Example: maxima 10, 20, 30 and a new 25 sort to 10, 20, 25, 30. b keeps 10 and 20, and the
    // returned branch takes 25 and 30.
    std::sort(four, four + 4, [](NameNode* x, NameNode* y) { return NodeMax(x) < NodeMax(y); });
    NameBranch* upper = NewBranch();
    SetChildren(b, four[0], four[1]);
    SetChildren(upper, four[2], four[3]);
    // b's maximum may have dropped, from 30 to 20 in such a case, so its key above must drop
    // before the caller adds the upper half beside it.
    PropagateMax(b);
    return upper;
}

void SpaceOps::TreeInsert(NameLeaf* leaf) {
    if (!space_->root) {
        leaf->parent = nullptr;
        space_->root = leaf;
        space_->depth = 0;
        return;
    }
    // The descent looks for a neighbour to insert beside, so a key beyond the maximum follows the
    // last child rather than ending in null as Descend can. The new leaf must not overlap an
    // existing run or share its lastName.
    uint32_t key = leaf->lastName;
    NameNode* node = space_->root;
    for (int32_t level = 0; level < space_->depth; ++level) {
        NameBranch* b = AsBranch(node);
        if (key <= b->maxName[0]) node = b->child[0];
        else if (key > b->maxName[1] && b->child[2]) node = b->child[2];
        else node = b->child[1];
    }
    NameBranch* parent = node->parent;
    NameNode* carry = leaf;
    if (!parent) return NewRoot(node, carry);
    // Each full parent splits and hands its upper half to the level above, until a branch has room
    // or the root itself splits and NewRoot takes both halves.
    while (parent->child[2]) {
        carry = Split(parent, carry);
        if (!parent->parent) return NewRoot(parent, carry);
        parent = parent->parent;
    }
    AddChild(parent, carry);
}

// Unlinks the leaf without freeing it, so the caller can still read its run and array. Other
// leaves stay at their addresses; only branches are freed or regrouped, and leaf pointers saved
// beforehand remain usable.
void SpaceOps::TreeRemove(NameLeaf* leaf) {
    NameBranch* p = leaf->parent;
    leaf->parent = nullptr;
    if (!p) {
        space_->root = nullptr;
        space_->depth = 0;
        return;
    }
    RemoveChild(p, leaf);
    // A branch left with one child breaks the two-to-three rule, so it is dissolved and its
    // remaining child moves into a neighbour. That may leave the grandparent short in turn, and
    // the loop climbs.
    while (!p->child[1]) {
        NameNode* only = p->child[0];
        NameBranch* g = p->parent;
        if (!g) {
            // The root had one child left, so that child becomes the root and the tree loses a
            // level.
            only->parent = nullptr;
            space_->root = only;
            --space_->depth;
            ws_.free(p);
            return;
        }
        RemoveChild(g, p);
        ws_.free(p);
        // p is already out of g, so g has one or two children. The survivor goes to the neighbour
        // it borders in name order: the second if it lies above the first's maximum, otherwise the
        // first.
        NameBranch* sibling =
            AsBranch(g->child[1] && NodeMax(only) > g->maxName[0] ? g->child[1] : g->child[0]);
        // A full neighbour plus the survivor makes four nodes, which Split turns into two pairs. g
        // lost a child just above, so it has room for the extra branch and the climb ends.
        if (sibling->child[2]) {
            AddChild(g, Split(sibling, only));
            return;
        }
        AddChild(sibling, only);
        if (g->child[1]) return;
        p = g;
    }
}

bool Mergeable(const NameLeaf* lo, const NameLeaf* hi) {
    // The first test keeps lastName + 1 from wrapping to 0 and matching a run that starts there.
    if (lo->lastName == UINT32_MAX || lo->lastName + 1 != hi->firstName) return false;
    // Two purely reserved runs join at any length, as they cost no slots. A reserved run next to
    // one with an array stays apart, since joining would need empty slots for all its names. For
    // two arrays the difference of the ends is one less than the slot count, so 1 to 1024 is
    // allowed and 1 to 1025 is not.
    if (!lo->objects && !hi->objects) return true;
    return lo->objects && hi->objects && hi->lastName - lo->firstName < kMaxMergedArray;
}

// Returns false only when the array could not grow; having nothing to merge counts as success. The
// realloc comes before any tree change, so a failure leaves two separate but valid runs.
bool SpaceOps::MergeNext(NameLeaf* leaf) {
    NameLeaf* next = NextLeaf(leaf);
    if (!next || !Mergeable(leaf, next)) return true;
    if (leaf->objects) {
        uint64_t have = RunLength(leaf);
        void* block = ws_.realloc(leaf->objects, (have + RunLength(next)) * sizeof(NamedObject*));
        if (!block) return false;
        leaf->objects = static_cast<NamedObject**>(block);
        std::memcpy(leaf->objects + have, next->objects, RunLength(next) * sizeof(NamedObject*));
    }
    // next leaves the tree before leaf takes over its lastName, otherwise two leaves would briefly
    // have the same key.
    TreeRemove(next);
    leaf->lastName = next->lastName;
    PropagateMax(leaf);
    FreeLeaf(next);
    return true;
}

// The lower run is absorbed into leaf rather than the reverse, so the caller's pointer stays
// valid. leaf's lastName does not change, so no key needs updating.
bool SpaceOps::MergePrev(NameLeaf* leaf) {
    NameLeaf* prev = PrevLeaf(leaf);
    if (!prev || !Mergeable(prev, leaf)) return true;
    if (prev->objects) {
        uint64_t have = RunLength(prev);
        void* block = ws_.realloc(prev->objects, (have + RunLength(leaf)) * sizeof(NamedObject*));
        if (!block) return false;
        // prev's slots must come first, so its array is the one extended, and leaf adopts it.
        // Clearing prev->objects keeps FreeLeaf from freeing the array leaf now owns.
        auto* joined = static_cast<NamedObject**>(block);
        std::memcpy(joined + have, leaf->objects, RunLength(leaf) * sizeof(NamedObject*));
        ws_.free(leaf->objects);
        leaf->objects = joined;
        prev->objects = nullptr;
    }
    TreeRemove(prev);
    leaf->firstName = prev->firstName;
    FreeLeaf(prev);
    return true;
}

void SpaceOps::Merge(NameLeaf* leaf) {
    if (MergeNext(leaf)) MergePrev(leaf);
}

// Binding inside a run that only reserves names gives an array to a window
// of 16 names around it, widened to the run's end when less than 16 names
// would be left over.
bool SpaceOps::BindInReservedRun(NameLeaf* leaf, uint32_t name, NamedObject* record) {
    uint64_t first = leaf->firstName, last = leaf->lastName, n = name;
    // In a run of 1 to 1000, binding 500 gives a window of 492 to 507 and splits the run in three.
    // Binding 20 starts at 12 to 27, but only 11 names would remain below, so the window becomes 1
    // to 27. The 64-bit values keep the window's end from wrapping near UINT32_MAX.
    uint64_t b = (n >= 8 && n - 8 >= first) ? n - 8 : first;
    uint64_t d = std::min<uint64_t>(b + kBindWindow - 1, last);
    if (b - first < kBindWindow) b = first;
    if (last - d < kBindWindow) d = last;

    if (b == first && d == last) {
        // The window covers the whole run, so the leaf gets its array in place and the tree is
        // untouched. The merge follows because neighbours with arrays may now be joined to it.
        NamedObject** slots = NewArray(RunLength(leaf));
        if (!slots) {
            gcSetError(GL_OUT_OF_MEMORY);
            return false;
        }
        slots[n - first] = record;
        leaf->objects = slots;
        SetBound(record);
        Merge(leaf);
        return true;
    }
    // Narrow the old leaf before inserting beside it, so no two leaves ever
    // share a largest name in the tree.
    if (b == first) {
        // The old leaf keeps the part above the window. Its lastName is unchanged, so its key and
        // position still hold.
        leaf->firstName = uint32_t(d + 1);
    } else {
        leaf->lastName = uint32_t(b - 1);
        PropagateMax(leaf);
        if (d < last) TreeInsert(NewLeaf(uint32_t(d + 1), uint32_t(last)));
    }
    NameLeaf* window = NewLeaf(uint32_t(b), uint32_t(d));
    window->objects = NewArray(d - b + 1);
    if (window->objects) {
        window->objects[n - b] = record;
        SetBound(record);
    }
    // The window goes in even without an array, because its names were cut out of the old run and
    // must stay reserved. Without an array it can merge straight back into the reserved runs
    // beside it, and the call then reports failure.
    TreeInsert(window);
    bool bound = window->objects != nullptr;
    Merge(window);
    if (!bound) gcSetError(GL_OUT_OF_MEMORY);
    return bound;
}

// A null record reserves the name, or unbinds it if it has one, while the name stays in use. A
// false return means the record was not bound and its count was not set.
bool SpaceOps::Insert(uint32_t name, NamedObject* record) {
    NameLeaf* leaf = Descend(space_, name);
    bool covered = Covers(leaf, name);
    if (covered && leaf->objects) {
        NamedObject*& slot = leaf->objects[name - leaf->firstName];
        if (slot == record) return true;  // rebinding the same record must not free it
        if (NamedObject* old = slot) {
            // The slot is emptied before the record goes to the sink, which may release it at
            // once, so a lookup made from freeObject does not find it.
            slot = nullptr;
            sink_.Add(old);
        }
        if (record) {
            slot = record;
            SetBound(record);
        }
        return true;
    }
    // Slots in an existing array needed no allocation; from here the tree may change, so the pools
    // are filled first.
    if (!TopUp()) return false;
    if (!covered) {
        // An unreserved name becomes a run of its own. The array is attached before the leaf
        // enters the tree, so failing to get it just discards the leaf. Merge then joins it to any
        // touching run of the same kind.
        NameLeaf* fresh = NewLeaf(name, name);
        if (record) {
            fresh->objects = NewArray(1);
            if (!fresh->objects) {
                FreeLeaf(fresh);
                gcSetError(GL_OUT_OF_MEMORY);
                return false;
            }
            fresh->objects[0] = record;
            SetBound(record);
        }
        TreeInsert(fresh);
        Merge(fresh);
        return true;
    }
    // The name is already reserved and has no record, so there is nothing to do.
    if (!record) return true;
    return BindInReservedRun(leaf, name, record);
}

// Returns the first of count consecutive names, or 0 when nodes or names run out. count must be at
// least 1. Numbering starts at 1, so 0 can stand for failure.
uint32_t SpaceOps::AllocRange(uint32_t count) {
    if (!TopUp()) return 0;
    if (!space_->root) {
        TreeInsert(NewLeaf(1, count));
        return 1;
    }
    NameLeaf* leaf = LeftmostLeaf(space_->root);
    // The gap below the first run is 1 to firstName - 1. If the first run starts at 11, a count of
    // 10 just fits; a count of 4 extends a reserved run down to 7 and returns 7. A run with an
    // array is not extended, so a new leaf takes 1 to count.
    if (leaf->firstName > count) {
        if (!leaf->objects) {
            leaf->firstName -= count;  // the top of the gap, so the run grows
            return leaf->firstName;
        }
        TreeInsert(NewLeaf(1, count));
        return 1;
    }
    // The lowest gap that fits wins, so deleted names come back first.
    for (NameLeaf* next = NextLeaf(leaf); next; leaf = next, next = NextLeaf(next)) {
        // Runs ending at 10 and starting at 15 leave a gap of 4, names 11 to 14. Touching runs
        // give 0, which no valid count fits.
        uint64_t gap = uint64_t(next->firstName) - (uint64_t(leaf->lastName) + 1);
        if (gap < count) continue;
        uint32_t start = leaf->lastName + 1;
        if (!leaf->objects) {
            leaf->lastName += count;
            PropagateMax(leaf);
            // The gap closed exactly, so two reserved runs now touch and can become one leaf.
            if (gap == count && !next->objects) Merge(leaf);
            return start;
        }
        if (!next->objects) {
            // The lower run has an array but the upper one is reserved, so the upper one grows
            // downward. No key changes, and no merge is possible with the array below.
            next->firstName -= count;
            return next->firstName;
        }
        TreeInsert(NewLeaf(start, start + count - 1));
        return start;
    }
    // leaf is now the last run, and the range must end at or below UINT32_MAX. The 64-bit sum
    // keeps the test itself from wrapping.
    if (uint64_t(leaf->lastName) + count > UINT32_MAX) return 0;  // names exhausted: no error
    uint32_t start = leaf->lastName + 1;
    if (!leaf->objects) {
        leaf->lastName += count;
        PropagateMax(leaf);
    } else {
        TreeInsert(NewLeaf(start, start + count - 1));
    }
    return start;
}

void SpaceOps::DeleteRange(uint32_t first, uint32_t last) {
    NameLeaf* leaf = Descend(space_, first);
    // Descend may return the last leaf for a name beyond it, so its end is checked here.
    if (!leaf || leaf->lastName < first) return;
    while (leaf && leaf->firstName <= last) {
        // Fetched first, because leaf may be removed and freed below. Removing one leaf does not
        // move another, so next stays valid.
        NameLeaf* next = NextLeaf(leaf);
        uint32_t c = std::max(first, leaf->firstName);
        uint32_t e = std::min(last, leaf->lastName);
        if (leaf->objects) {
            // k is 64 bits wide so the loop ends when e is UINT32_MAX.
            for (uint64_t k = c; k <= e; ++k) {
                NamedObject*& slot = leaf->objects[k - leaf->firstName];
                if (NamedObject* old = slot) {
                    slot = nullptr;
                    sink_.Add(old);
                }
            }
        }
        if (c == leaf->firstName && e == leaf->lastName) {
            TreeRemove(leaf);
            FreeLeaf(leaf);
        } else if (c == leaf->firstName) {
            if (leaf->objects) {
                // Deleting 5 to 12 from a run of 10 to 20 cuts names 10 to 12, so drop is 3. The
                // eight slots for 13 to 20 move to the front before the bounds change and the
                // array shrinks.
                uint64_t drop = uint64_t(e) + 1 - leaf->firstName;
                std::memmove(leaf->objects, leaf->objects + drop,
                             (RunLength(leaf) - drop) * sizeof(NamedObject*));
            }
            leaf->firstName = e + 1;
            Shrink(leaf);
        } else if (e == leaf->lastName) {
            leaf->lastName = c - 1;
            PropagateMax(leaf);
            Shrink(leaf);
        } else {
            // A hole in the middle splits the run in two.
            if (!TopUp()) return;
            NameLeaf* upper = NewLeaf(e + 1, leaf->lastName);
            if (leaf->objects) {
                upper->objects = NewArray(RunLength(upper));
                if (!upper->objects) {
                    FreeLeaf(upper);
                    gcSetError(GL_OUT_OF_MEMORY);
                    return;
                }
                // The tail is copied out before Shrink cuts it off. Deleting 40 to 50 from 1 to
                // 100 leaves 1 to 39 here and 51 to 100 in upper.
                std::memcpy(upper->objects, leaf->objects + (uint64_t(e) + 1 - leaf->firstName),
                            RunLength(upper) * sizeof(NamedObject*));
            }
            // The lower part gives up the old lastName before upper enters with it, so the two do
            // not share a key. The range ended inside this run, so no later leaf is affected.
            leaf->lastName = c - 1;
            PropagateMax(leaf);
            Shrink(leaf);
            TreeInsert(upper);
            return;
        }
        leaf = next;
    }
}

template <typename Visit>
void ForEachBound(NameSpace* space, Visit visit) {
    for (NameLeaf* leaf = LeftmostLeaf(space->root); leaf; leaf = NextLeaf(leaf)) {
        if (!leaf->objects) continue;
        for (uint64_t k = 0; k < RunLength(leaf); ++k)
            if (NamedObject* record = leaf->objects[k]) visit(leaf, record);
    }
}

// Frees children before their branch. Records are released directly rather than through a sink, as
// no lock is held during teardown.
void FreeSubtree(GLContext* context, NameNode* node) {
    if (!node->isLeaf) {
        NameBranch* b = AsBranch(node);
        for (int i = 2; i >= 0; --i)
            if (b->child[i]) FreeSubtree(context, b->child[i]);
        context->ws.free(b);
        return;
    }
    NameLeaf* leaf = AsLeaf(node);
    if (leaf->objects) {
        for (uint64_t k = 0; k < RunLength(leaf); ++k) {
            if (NamedObject* record = leaf->objects[k]) {
                leaf->objects[k] = nullptr;
                if (leaf->typeDesc->freeObject) leaf->typeDesc->freeObject(context, record);
            }
        }
        context->ws.free(leaf->objects);
    }
    context->ws.free(leaf);
}

// level counts down to 0 at the leaves, so a leaf reached early or a branch reached late shows
// unequal depth. Returns the first broken rule as text, or null when the subtree holds.
const char* CheckSubtree(const NameNode* node, int32_t level, const NameSpace* space) {
    if (level == 0) {
        if (!node->isLeaf) return "branch where a leaf belongs";
        auto* leaf = static_cast<const NameLeaf*>(node);
        if (leaf->firstName > leaf->lastName) return "leaf run is empty";
        if (leaf->typeDesc != space->typeDesc) return "leaf of another type";
        return nullptr;
    }
    if (node->isLeaf) return "leaf above the leaf level";
    auto* b = static_cast<const NameBranch*>(node);
    if (!b->child[0] || !b->child[1]) return "branch with fewer than two children";
    for (int i = 0; i < 3 && b->child[i]; ++i) {
        if (b->child[i]->parent != b) return "child's parent is wrong";
        if (i > 0 && NodeMax(b->child[i - 1]) >= NodeMax(b->child[i])) return "children out of order";
        if (const char* fault = CheckSubtree(b->child[i], level - 1, space)) return fault;
    }
    if (b->maxName[0] != NodeMax(b->child[0]) || b->maxName[1] != NodeMax(b->child[1]))
        return "stale largest-name key";
    return nullptr;
}

}  // namespace

// gcNewNameSpace indexes this table by type id, so rows must stay in id order. A null lost or
// restore procedure makes the walks skip that type's records.
const NameTypeDesc kNameTypeDescs[kNameTypeCount] = {
    // Units hold references on textures: the last one releases.
    {kNameTypeTexture, 0, 352, &texNameRelease, 0, nullptr, nullptr},
    // Array descriptors hold references on buffers: the last one destroys.
    {kNameTypeObjectBuffer, 0, 88, &gcFreeObjectBuffer, 0, &gcObjectBufferIsLost, &gcObjectBufferRestore},
    {kNameTypeQuery, 0, 12, &gcFreeOcclusionQueryObject, 0, nullptr, nullptr},
};

NameSpace* gcNewNameSpace(GLContext* context, uint32_t typeId) {
    if (typeId >= kNameTypeCount) return nullptr;
    return gcNewNameSpaceOf(context, &kNameTypeDescs[typeId]);
}

NameSpace* gcNewNameSpaceOf(GLContext* context, const NameTypeDesc* typeDesc) {
    if (!context || !typeDesc) return nullptr;
    void* block = context->ws.allocZeroed(sizeof(NameSpace));
    if (!block) {
        gcSetError(GL_OUT_OF_MEMORY);
        return nullptr;
    }
    auto* space = new (block) NameSpace{};
    // The creator holds this first reference and gives it up through gcNamesRelease.
    space->refCount = 1;
    space->typeDesc = typeDesc;
    // A short pool is topped up before the first change; the space stands.
    while (space->freeBranchCount < kNameBranchPoolFull) {
        void* node = context->ws.allocZeroed(sizeof(NameBranch));
        if (!node) break;
        space->branchPool[space->freeBranchCount++] = static_cast<NameBranch*>(node);
    }
    while (space->freeLeafCount < kNameLeafPoolFull) {
        void* node = context->ws.allocZeroed(sizeof(NameLeaf));
        if (!node) break;
        space->leafPool[space->freeLeafCount++] = static_cast<NameLeaf*>(node);
    }
    return space;
}

// Does not look at the reference count or take the lock, so the caller must be the last holder.
// The pools hold bare nodes that were not in the tree, so they are simply freed.
void gcFreeNameSpace(GLContext* context, NameSpace* space) {
    if (!context || !space) return;
    for (uint32_t i = 0; i < space->freeBranchCount; ++i) context->ws.free(space->branchPool[i]);
    for (uint32_t i = 0; i < space->freeLeafCount; ++i) context->ws.free(space->leafPool[i]);
    if (space->root) FreeSubtree(context, space->root);
    // The space was built by placement new in allocator memory, so its destructor is called by
    // hand before the block is returned.
    space->~NameSpace();
    context->ws.free(space);
}

void gcNamesAddRef(NameSpace* space) {
    if (space) AtomicAdd(space->refCount, 1);
}

bool gcNamesRelease(GLContext* context, NameSpace* space) {
    // True means this call destroyed the space and the pointer must not be used again. A null
    // space gives false.
    if (!space || AtomicAdd(space->refCount, -1) > 0) return false;
    gcFreeNameSpace(context, space);
    return true;
}

bool gcNamesInsert(GLContext* context, NameSpace* space, GLuint name, NamedObject* record) {
    if (!context || !space) return false;
    SpaceGuard guard(context, space);
    // The result is computed before the guard is destroyed, so on a shared space a replaced record
    // is released after the new one is in place and the lock is dropped.
    return SpaceOps(context, space, guard.sink()).Insert(name, record);
}

// Takes a reference to the record; the space's lock is not held on return. Returns null for a name
// that is merely reserved as well as for an unused one. Pair a non-null result with
// gcNamesUnlockObject.
NamedObject* gcNamesLockObject(NameSpace* space, GLuint name) {
    if (!space) return nullptr;
    bool shared = IsShared(space);
    if (shared) space->lock.lock();
    NamedObject* record = nullptr;
    NameLeaf* leaf = Descend(space, name);
    if (Covers(leaf, name) && leaf->objects) {
        record = leaf->objects[name - leaf->firstName];
        // The count rises before the lock is dropped, so a deletion in another context cannot come
        // between finding the record and holding it.
        if (record) AtomicAdd(record->refCount, 1);
    }
    if (shared) space->lock.unlock();
    return record;
}

void gcNamesUnlockObject(GLContext* context, NamedObject* record) {
    if (!record) return;
    // Whoever brings the count to zero returns the block straight to the allocator, without
    // calling the type's freeObject.
    if (AtomicAdd(record->refCount, -1) <= 0 && context) context->ws.free(record);
}

bool gcNamesIsUsed(NameSpace* space, GLuint name) {
    if (!space) return false;
    bool shared = IsShared(space);
    if (shared) space->lock.lock();
    // Being inside a run is enough: a generated name counts as used before anything is bound to
    // it.
    bool used = Covers(Descend(space, name), name);
    if (shared) space->lock.unlock();
    return used;
}

GLuint gcNamesAllocRange(GLContext* context, NameSpace* space, GLsizei count) {
    if (!context || !space || count <= 0) return 0;  // an empty run would corrupt the tree
    SpaceGuard guard(context, space);
    return SpaceOps(context, space, guard.sink()).AllocRange(uint32_t(count));
}

// The names are consecutive: a first name of 7 and a count of 3 give 7, 8, 9.
void gcNamesGenerate(GLContext* context, NameSpace* space, GLsizei count, GLuint* names) {
    if (!names || count <= 0) return;
    GLuint first = gcNamesAllocRange(context, space, count);
    // No range reserved: every entry reads 0, never names that are not ours.
    for (GLsizei i = 0; i < count; ++i) names[i] = first ? first + GLuint(i) : 0;
}

void gcNamesDeleteRange(GLContext* context, NameSpace* space, GLuint first, GLsizei count) {
    if (!context || !space || count <= 0) return;
    // A range running past the top is cut at UINT32_MAX rather than wrapping to low names:
    // starting at UINT32_MAX - 1 with a count of 5 deletes just two.
    uint64_t last = std::min<uint64_t>(uint64_t(first) + uint32_t(count) - 1, UINT32_MAX);
    SpaceGuard guard(context, space);
    SpaceOps(context, space, guard.sink()).DeleteRange(first, uint32_t(last));
}

void gcNamesDeleteList(GLContext* context, NameSpace* space, GLsizei count, const GLuint* names) {
    if (!context || !space || !names || count <= 0) return;
    // One guard spans the whole list, so a shared space is locked once and the records are
    // released together at the end.
    SpaceGuard guard(context, space);
    SpaceOps ops(context, space, guard.sink());
    for (GLsizei i = 0; i < count;) {
        GLuint start = names[i];
        // Consecutive ascending names are joined into one range: 5, 6, 7, 9 becomes 5 to 7, then
        // 9. A repeated name starts a new range that finds nothing left to delete. Comparing in 64
        // bits keeps 0 from continuing a run that ended at UINT32_MAX.
        GLsizei run = 1;
        while (i + run < count && uint64_t(names[i + run]) == uint64_t(start) + uint32_t(run)) ++run;
        ops.DeleteRange(start, uint32_t(uint64_t(start) + uint32_t(run) - 1));
        i += run;
    }
}

// Counts bound records whose type reports them lost. The procedure runs with the lock held when
// the space is shared, so it must not re-enter the space.
uint32_t gcNamesCheckLost(GLContext* context, NameSpace* space) {
    if (!space) return 0;
    SpaceGuard guard(context, space);
    uint32_t lost = 0;
    ForEachBound(space, [&](NameLeaf* leaf, NamedObject* record) {
        if (leaf->typeDesc->isObjectLost && leaf->typeDesc->isObjectLost(context, record)) ++lost;
    });
    return lost;
}

void gcNamesRestoreLost(GLContext* context, NameSpace* space) {
    if (!space) return;
    SpaceGuard guard(context, space);
    ForEachBound(space, [&](NameLeaf* leaf, NamedObject* record) {
        if (leaf->typeDesc->restoreObject) leaf->typeDesc->restoreObject(context, record);
    });
}

// This and gcNamesNextLeaf take no lock, so the caller must keep the space from changing during
// the walk.
const NameLeaf* gcNamesFirstLeaf(const NameSpace* space) {
    return space && space->root ? LeftmostLeaf(space->root) : nullptr;
}

const NameLeaf* gcNamesNextLeaf(const NameLeaf* leaf) { return NextLeaf(leaf); }

NameSpaceStats gcNamesStats(const NameSpace* space) {
    NameSpaceStats stats{0, 0, space ? space->depth : 0};
    if (!space || !space->root) return stats;
    // Popping a branch and pushing up to three children adds at most two entries per level. With
    // at least two children per branch, 32-bit names cannot need more than 32 levels, or 65
    // entries.
    NameNode* stack[128];
    int top = 0;
    stack[top++] = space->root;
    while (top) {
        NameNode* node = stack[--top];
        if (node->isLeaf) {
            ++stats.leaves;
            continue;
        }
        ++stats.branches;
        for (NameNode* child : AsBranch(node)->child)
            if (child) stack[top++] = child;
    }
    return stats;
}

// Returns null for a sound tree, otherwise the first fault as text. space must not be null.
const char* gcNamesCheckTree(const NameSpace* space) {
    if (!space->root) return space->depth == 0 ? nullptr : "empty tree with depth";
    if (space->root->parent) return "root has a parent";
    if (const char* fault = CheckSubtree(space->root, space->depth, space)) return fault;
    const NameLeaf* prev = nullptr;
    // CheckSubtree compares largest names alone, so runs such as 1 to 10 and 5 to 20 would pass
    // it. This walk also compares each run's start with the end of the one before.
    for (const NameLeaf* leaf = gcNamesFirstLeaf(space); leaf; leaf = NextLeaf(leaf)) {
        if (prev && prev->lastName >= leaf->firstName) return "leaves overlap or out of order";
        prev = leaf;
    }
    return nullptr;
}
