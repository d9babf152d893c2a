// Object name spaces: the map from the 32-bit names applications use for
// texture objects, object buffers and occlusion queries to the driver's
// records. A 2-3 tree whose leaves hold runs of consecutive names; a run
// either only reserves its names or carries one object slot per name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "include/gl_dispatch.h"

struct GLContext;

// Every record bound in a name space starts with its reference count.
struct NamedObject {
    int32_t refCount;
};

using NameObjectProc = void (*)(GLContext* context, NamedObject* record);
using NameObjectTest = int (*)(GLContext* context, NamedObject* record);

struct NameTypeDesc {
    uint32_t typeId;
    uintptr_t emptySlot;
    uint32_t objectSize;
    NameObjectProc freeObject;
    uint32_t reserved;
    NameObjectTest isObjectLost;    // null: the type never loses its records
    NameObjectProc restoreObject;
};

constexpr uint32_t kNameTypeTexture = 0;
constexpr uint32_t kNameTypeObjectBuffer = 1;
constexpr uint32_t kNameTypeQuery = 2;
constexpr uint32_t kNameTypeCount = 3;
extern const NameTypeDesc kNameTypeDescs[kNameTypeCount];

struct NameBranch;

// Leaves and branches share their head so a child word can hold either.
struct NameNode {
    NameBranch* parent;
    bool isLeaf;
};

struct NameLeaf : NameNode {
    uint32_t firstName, lastName;   // inclusive run
    NamedObject** objects;          // lastName - firstName + 1 slots, or null
    const NameTypeDesc* typeDesc;
};

struct NameBranch : NameNode {
    uint32_t maxName[2];            // largest name under child[0], child[1]; maxName[1] 0 without child[1]
    NameNode* child[3];             // ascending; child[2] null for two children
};

// The spare-node pools let a change that has begun finish without checking
// each allocation. A leaf insertion splits at most one branch per level, and
// a bind can insert two leaves, so the branch pool grows with the depth.
constexpr uint32_t kNameLeafPoolFull = 3;
constexpr uint32_t kNameBranchPoolFull = 16;
constexpr uint32_t kNameBranchPoolMax = 72;

struct NameSpace {
    NameNode* root;
    int32_t depth;                  // branch levels above the leaves
    int32_t refCount;               // contexts using the space
    const NameTypeDesc* typeDesc;
    uint32_t freeBranchCount;
    uint32_t freeLeafCount;
    NameBranch* branchPool[kNameBranchPoolMax];
    NameLeaf* leafPool[kNameLeafPoolFull];
    // Serialises operations while more than one context shares the space.
    std::mutex lock;
};

// An empty space of the given type with refCount 1 and full pools; null with
// GL_OUT_OF_MEMORY when the record cannot be allocated, null for an unknown type.
NameSpace* gcNewNameSpace(GLContext* context, uint32_t typeId);
// The same for a type description the caller supplies (it must outlive the space).
NameSpace* gcNewNameSpaceOf(GLContext* context, const NameTypeDesc* typeDesc);
// Frees the tree, every bound record through freeObject, and the space,
// whatever refCount says.
void gcFreeNameSpace(GLContext* context, NameSpace* space);
// Another context starts using the space.
void gcNamesAddRef(NameSpace* space);
// A context stops using the space; the last one frees it. True when freed.
bool gcNamesRelease(GLContext* context, NameSpace* space);

// Binds record to name (refCount 1), or only reserves name when record is
// null; a record already bound there goes to freeObject. False after
// GL_OUT_OF_MEMORY.
bool gcNamesInsert(GLContext* context, NameSpace* space, GLuint name, NamedObject* record);
// The record bound to name with one more reference, or null.
NamedObject* gcNamesLockObject(NameSpace* space, GLuint name);
// Drops one reference; the record is freed with the context's free at zero.
void gcNamesUnlockObject(GLContext* context, NamedObject* record);
// True when name is reserved or bound.
bool gcNamesIsUsed(NameSpace* space, GLuint name);
// First of count newly reserved consecutive names; 0 when count <= 0, after
// GL_OUT_OF_MEMORY, or (without an error) when the names would pass 2^32 - 1.
GLuint gcNamesAllocRange(GLContext* context, NameSpace* space, GLsizei count);
// Reserves count names and writes them to names; when none could be
// reserved every entry receives 0. count <= 0 or null names: nothing.
void gcNamesGenerate(GLContext* context, NameSpace* space, GLsizei count, GLuint* names);
// Unbinds and unreserves first .. first + count - 1 (clipped at 2^32 - 1).
void gcNamesDeleteRange(GLContext* context, NameSpace* space, GLuint first, GLsizei count);
// Deletes the listed names, one range per run of consecutive values.
void gcNamesDeleteList(GLContext* context, NameSpace* space, GLsizei count, const GLuint* names);
// Calls the type's isObjectLost for every bound record; returns how many
// reported lost.
uint32_t gcNamesCheckLost(GLContext* context, NameSpace* space);
// Calls the type's restoreObject for every bound record.
void gcNamesRestoreLost(GLContext* context, NameSpace* space);

// Shape of a space, for tests and benchmarks.
struct NameSpaceStats {
    uint32_t leaves;
    uint32_t branches;
    int32_t depth;
};
NameSpaceStats gcNamesStats(const NameSpace* space);
// Visits the leaves in name order; stops early when visit returns false.
template <typename Visit>
void gcNamesForEachLeaf(const NameSpace* space, Visit visit);
// Checks every structural invariant; null when sound, else what is wrong.
const char* gcNamesCheckTree(const NameSpace* space);

// Leaf walking, in name order.
const NameLeaf* gcNamesFirstLeaf(const NameSpace* space);
const NameLeaf* gcNamesNextLeaf(const NameLeaf* leaf);

template <typename Visit>
void gcNamesForEachLeaf(const NameSpace* space, Visit visit) {
    for (const NameLeaf* leaf = gcNamesFirstLeaf(space); leaf; leaf = gcNamesNextLeaf(leaf))
        if (!visit(*leaf)) return;
}
