// Shared tables of x^n sampled at 256 points, for specular and spot
// exponents: computed once per distinct exponent and held by reference.
#pragma once

#include <cstdint>

struct GLContext;

struct PowerTable {
    int32_t refCount;
    float e;            // below e the power is under 0.0007: treated as 0
    float g;            // entry i is (e + i / g)^n; entry 255 is 1.0
    float n;
    float entries[256];
};
static_assert(sizeof(PowerTable) == 1040);

struct PowerTableEntry {
    float exponent;
    PowerTable* table;
};

// One block: the header, then `capacity` entries sorted by exponent.
struct PowerTableCache {
    int32_t count;
    int32_t capacity;
    PowerTableEntry* entries() { return reinterpret_cast<PowerTableEntry*>(this + 1); }
};
static_assert(sizeof(PowerTableCache) % alignof(PowerTableEntry) == 0);

// Unused tables kept for reuse before the cache starts dropping them.
constexpr int32_t kPowerTablesKept = 32;

// Creates an empty cache in *cache; false when it cannot be allocated.
bool gcInitPowerTables(GLContext* context, PowerTableCache** cache);
// The table for exponent n with a reference taken; null when out of memory.
PowerTable* gcFindPowerTable(GLContext* context, PowerTableCache** cache, float n);
// Drops one reference; the last one frees the table. Null is accepted.
void gcReleasePowerTable(GLContext* context, PowerTable* table);
// Drops the cache's reference on every table and frees the cache.
void gcFreePowerTables(GLContext* context, PowerTableCache** cache);
