/*
 * Builds 256-sample tables of x^n and shares them between users of the same exponent. A lookup
 * searches an array sorted by exponent and, on a miss, builds a table and inserts it in place. A
 * cached table carries one reference for the cache and one per user, and only a table with no user
 * is evicted. Growing can move the cache, so callers pass the address of their pointer. The counts
 * are plain integers, so threads sharing a cache need a lock.
 */
#include "opengl/core/power_tables.h"

#include <cmath>
#include <cstring>

#include "opengl/shell/glcontext.h"

namespace {

constexpr double kPowerFloor = 0.0007;
constexpr int32_t kCacheGrowth = 6;

size_t BlockSize(int32_t capacity) { return sizeof(PowerTableCache) + size_t(capacity) * sizeof(PowerTableEntry); }

// Position of n, or where it belongs (found false).
int32_t Search(PowerTableCache* cache, float n, bool* found) {
    // The answer stays within lo to hi. For exponents 2, 8, 32 and n = 10, lo moves to 2, then hi
    // to 2, and 2 is the insertion point.
    int32_t lo = 0, hi = cache->count;
    PowerTableEntry* e = cache->entries();
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2;
        if (n < e[mid].exponent) {
            hi = mid;
        } else if (n == e[mid].exponent) {
            *found = true;
            return mid;
        } else {
            lo = mid + 1;
        }
    }
    *found = false;
    return lo;
}

// Drops the lowest-exponent table only the cache still holds.
void EvictOne(GLContext* context, PowerTableCache* cache) {
    PowerTableEntry* e = cache->entries();
    for (int32_t i = 0; i < cache->count; ++i) {
        // When every table is in use nothing is dropped, and the cache grows past
        // kPowerTablesKept.
        if (e[i].table->refCount != 1) continue;
        context->ws.free(e[i].table);
        std::memmove(&e[i], &e[i + 1], size_t(cache->count - i - 1) * sizeof(PowerTableEntry));
        --cache->count;
        return;
    }
}

PowerTable* BuildTable(GLContext* context, float n) {
    auto* table = static_cast<PowerTable*>(context->ws.allocZeroed(sizeof(PowerTable)));
    if (!table) return nullptr;
    // Solves e^n = 0.0007: n = 2 gives about 0.0265. Zero is set apart to avoid dividing by it;
    // its entries all come out as 1.
    double e = n == 0.0f ? 0.0 : std::pow(kPowerFloor, 1.0 / n);
    double g = 255.0 / (1.0 - e);
    double h = e;
    for (float& entry : table->entries) {
        entry = float(std::pow(h, double(n)));
        h += 1.0 / g;
    }
    table->e = float(e);
    table->g = float(g);
    table->n = n;
    table->refCount = 1;
    return table;
}

}  // namespace

bool gcInitPowerTables(GLContext* context, PowerTableCache** cache) {
    auto* block = static_cast<PowerTableCache*>(context->ws.allocZeroed(BlockSize(1)));
    *cache = block;
    if (!block) return false;
    block->count = 0;
    block->capacity = 1;
    return true;
}

PowerTable* gcFindPowerTable(GLContext* context, PowerTableCache** cachePtr, float n) {
    PowerTableCache* cache = *cachePtr;
    bool found = false;
    int32_t at = cache ? Search(cache, n, &found) : 0;
    if (found) {
        PowerTable* table = cache->entries()[at].table;
        ++table->refCount;
        return table;
    }
    PowerTable* table = BuildTable(context, n);
    if (!table) return nullptr;
    if (!cache) return table;  // uncached: the caller's reference is the only one
    if (cache->count >= kPowerTablesKept) {
        EvictOne(context, cache);
        // Eviction may have shifted the entries down, so the earlier position is stale.
        at = Search(cache, n, &found);
    }
    if (cache->count + 1 > cache->capacity) {
        int32_t capacity = cache->capacity + kCacheGrowth;
        // On failure *cachePtr keeps the old block, and the table goes out with the caller's
        // reference alone.
        void* grown = context->ws.realloc(cache, BlockSize(capacity));
        if (!grown) return table;  // still usable, just not shared
        cache = *cachePtr = static_cast<PowerTableCache*>(grown);
        cache->capacity = capacity;
    }
    PowerTableEntry* e = cache->entries();
    std::memmove(&e[at + 1], &e[at], size_t(cache->count - at) * sizeof(PowerTableEntry));
    e[at] = {n, table};
    ++cache->count;
    table->refCount = 2;  // the cache's and the caller's
    return table;
}

void gcReleasePowerTable(GLContext* context, PowerTable* table) {
    if (!table) return;
    if (table->refCount-- <= 1) context->ws.free(table);
}

void gcFreePowerTables(GLContext* context, PowerTableCache** cache) {
    if (!*cache) return;
    PowerTableEntry* e = (*cache)->entries();
    // A table still in use outlives the cache, and its last user frees it.
    for (int32_t i = 0; i < (*cache)->count; ++i) gcReleasePowerTable(context, e[i].table);
    context->ws.free(*cache);
    *cache = nullptr;
}
